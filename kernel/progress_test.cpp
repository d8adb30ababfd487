/*
 * Checks the position arithmetic of nested steps, cancellation, password requests and the levels
 * of progress a state keeps. The step tests drive a subclass that logs its hook calls, and they
 * clear that log before the part whose hooks they compare. The state tests replace the created
 * progress with one that logs begun and ended steps, and count how often a progress is destroyed.
 * Each test opens its runtime scope first, so the scope is left last, after the progresses and
 * states declared below it are gone.
 */
#include "kernel/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel/state.h"
#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "runtime/timer.h"
#include "testing/runtime_scope.h"

namespace progress_test {

namespace {

// Records every hook call; answers OnProgress with `proceed`.
class RecordingProgress : public KxOpSimpleProgress {
public:
    void OnBegin(const char16_t*) override { hooks.push_back("begin"); }
    void OnEnd() override { hooks.push_back("end"); }
    bool OnProgress(double position, double) override {
        hooks.push_back("progress");
        positions.push_back(position);
        return proceed;
    }
    void OnText(const char16_t*) override { hooks.push_back("text"); }
    bool OnError(int32_t code, const char16_t* text, int32_t flag) override {
        hooks.push_back("error");
        errorCode = code;
        errorFlag = flag;
        errorText = text ? std::u16string(text) : std::u16string();
        // The base hook answers false, so an error reported to this class cancels it.
        return KxOpSimpleProgress::OnError(code, text, flag);
    }

    std::vector<std::string> hooks;
    std::vector<double> positions;
    bool proceed = true;
    // Starting at -1 keeps "no error seen" apart from the code 0 that a password request reports.
    int32_t errorCode = -1;
    int32_t errorFlag = -1;
    std::u16string errorText;
};

TEST(KxOpSimpleProgress, StepsShareOutWhatRemains) {
    const KxTestRuntimeScope runtime;
    // Every case runs on a fresh progress that has just begun, so the root is [0, 1] and the
    // position 0 when run is called.
    struct Case {
        const char* name;
        void (*run)(RecordingProgress&);
        double position;
    };
    const Case cases[] = {
        {"two half steps ended with success",
         [](RecordingProgress& p) {
             // The first step covers 0 to 0.5. Its success moves the root's start to 0.5, so the
             // second step takes half of the remaining 0.5 and ends at 0.75.
             p.BeginStep(0.5, u"a");
             p.EndStep(1);
             p.BeginStep(0.5, u"b");
             p.EndStep(1);
         },
         0.75},
        {"a failed step returns to its start",
         [](RecordingProgress& p) {
             // From 0.2 the step gets half of 0.8, so it runs from 0.2 to 0.6. Halfway is 0.4, and
             // the failed end goes back to 0.2.
             p.SetFraction(0.2, 0);
             p.BeginStep(0.5, u"a");
             p.SetFraction(0.5, 0);
             p.EndStep(0);
         },
         0.2},
        {"a fraction above 1 gives the step end",
         [](RecordingProgress& p) {
             // Clamped to 1, the fraction gives 0.5; unclamped, 1.7 of the step would give 0.85.
             p.BeginStep(0.5, u"a");
             p.SetFraction(1.7, 0);
         },
         0.5},
        {"a fraction below 0 gives the step start",
         [](RecordingProgress& p) {
             // The move to 0.25 comes first so that the negative fraction has a position to return
             // from.
             p.BeginStep(0.5, u"a");
             p.SetFraction(0.5, 0);
             p.SetFraction(-3.0, 0);
         },
         0.0},
        {"the parent is re-based onto the position",
         [](RecordingProgress& p) {
             // The step runs from 0.5 to 0.75. Ending it sets the root's start to (0.75 - 0.5) /
             // 0.5 = 0.5, so a fraction of 0.75 lands on 0.5 + 0.75 * 0.5 = 0.875.
             p.SetFraction(0.5, 0);
             p.BeginStep(0.5, u"a");
             p.EndStep(1);
             p.SetFraction(0.75, 0);
         },
         0.875},
        {"Update reports into the open step",
         [](RecordingProgress& p) {
             // Called through the storage base class, as a plain reader would do it: half of the
             // step [0, 0.5] is 0.25.
             p.BeginStep(0.5, u"a");
             static_cast<KxUProgress&>(p).Update(0.5);
         },
         0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProgress progress;
        progress.Begin(u"work");
        c.run(progress);
        EXPECT_DOUBLE_EQ(progress.GetPosition(), c.position);
        EXPECT_FALSE(progress.IsCancelled());
    }
}

TEST(KxOpSimpleProgress, EndMeasuresFromBegin) {
    const KxTestRuntimeScope runtime;
    KxUTime::Init();
    RecordingProgress idle;
    EXPECT_EQ(idle.End(), 0.0) << "never begun";
    EXPECT_TRUE(idle.hooks.empty());
    RecordingProgress progress;
    progress.Begin(u"work");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double seconds = progress.End();
    // The lower bound leaves 5 ms for the timer's granularity. The upper one would catch a result
    // in milliseconds, which would be about 30.
    EXPECT_GE(seconds, 0.025);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(progress.hooks, (std::vector<std::string>{"begin", "text", "progress", "end"}));
    KxUTime::Term();
}

TEST(KxOpSimpleProgress, EndWithAnOpenStepOnlyEndsTheStep) {
    const KxTestRuntimeScope runtime;
    RecordingProgress progress;
    progress.Begin(u"work");
    progress.BeginStep(0.5, u"step");
    // The first End finds an open inner step, closes it with success at 0.5 and answers 0. The
    // second finds only the root and runs the end hook.
    EXPECT_EQ(progress.End(), 0.0);
    EXPECT_DOUBLE_EQ(progress.GetPosition(), 0.5);
    progress.hooks.clear();
    EXPECT_GE(progress.End(), 0.0);
    EXPECT_EQ(progress.hooks, (std::vector<std::string>{"end"}));
}

TEST(KxOpSimpleProgress, BeginStepTakesTheParentTextWhenGivenNone) {
    const KxTestRuntimeScope runtime;
    RecordingProgress progress;
    progress.Begin(u"outer");
    // The cast selects the pointer overload. A null text there makes the step copy its parent's
    // text.
    progress.BeginStep(0.5, static_cast<const char16_t*>(nullptr));
    KxUString text;
    progress.GetText(&text);
    EXPECT_EQ(std::u16string(text.GetData()), u"outer");
    KxUString other;
    other.Assign(u"inner");
    progress.BeginStep(0.5, other);
    progress.GetText(&text);
    EXPECT_EQ(std::u16string(text.GetData()), u"inner");
}

TEST(KxOpSimpleProgress, AReportedErrorCancelsForGood) {
    const KxTestRuntimeScope runtime;
    RecordingProgress progress;
    progress.Begin(u"work");
    EXPECT_FALSE(progress.ReportError(5, u"broken", 0));
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_EQ(progress.errorCode, 5);
    progress.hooks.clear();
    EXPECT_FALSE(progress.SetFraction(0.5, 0));
    // The step is still opened and closed while cancelled, but both calls return before they reach
    // a hook.
    progress.BeginStep(0.5, u"more");
    progress.EndStep(1);
    EXPECT_TRUE(progress.hooks.empty()) << "no hook runs once cancelled";
}

TEST(KxOpSimpleProgress, AHookAnsweringFalseCancels) {
    const KxTestRuntimeScope runtime;
    RecordingProgress progress;
    progress.Begin(u"work");
    // Switched after Begin, because Begin already reports position 0 and would cancel on a false
    // answer.
    progress.proceed = false;
    EXPECT_FALSE(progress.SetFraction(0.1, 0));
    EXPECT_TRUE(progress.IsCancelled());
}

TEST(KxOpSimpleProgress, ExhaustedMemoryCancels) {
    const KxTestRuntimeScope runtime;
    RecordingProgress progress;
    progress.Begin(u"work");
    EXPECT_TRUE(progress.SetFraction(0.1, 0));
    KxUPageOut::SetOutOfMemory();
    const bool answer = progress.SetFraction(0.2, 0);
    // Lifted before the checks, so IsCancelled shows that the cancellation outlasts the exhausted
    // state that caused it.
    KxUPageOut::ClearOutOfMemory();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_EQ(progress.positions.back(), 0.2) << "the hook still saw the position";
}

TEST(KxOpProgress, PasswordRequestsWithoutAnImplementation) {
    const KxTestRuntimeScope runtime;
    // Inherits the base RequestPassword and stores what that passes to ReportError, which makes
    // the code and text readable afterwards.
    class Reporting : public KxOpDummyProgress {
    public:
        bool ReportError(int32_t code, const char16_t* text, int32_t flag) override {
            SetError(code, text);
            flag_ = flag;
            return true;
        }
        int32_t flag_ = -1;
    } dummy;
    KxUString password;
    // Without out nothing is reported, so the error code is still 0 on the next line.
    EXPECT_EQ(dummy.RequestPassword(nullptr, nullptr), 0);
    EXPECT_EQ(dummy.GetErrorCode(), 0);
    EXPECT_EQ(dummy.RequestPassword(nullptr, &password), 2);
    EXPECT_EQ(dummy.GetErrorCode(), KxOpProgress::ePasswordNotImplemented);
    EXPECT_EQ(dummy.flag_, 1);
    EXPECT_EQ(std::u16string(dummy.GetErrorText()), u"kxodp_password_required_and_no_impl")
        << "an untranslated key reads as the key";

    RecordingProgress simple;
    simple.Begin(u"work");
    EXPECT_EQ(simple.RequestPassword(nullptr, nullptr), 0);
    EXPECT_FALSE(simple.IsCancelled());
    EXPECT_EQ(simple.RequestPassword(nullptr, &password), 2);
    // The simple progress sends code 0 to its hook, where the base version reports 49.
    EXPECT_EQ(simple.errorCode, 0);
    EXPECT_EQ(simple.errorFlag, 1);
    EXPECT_TRUE(simple.IsCancelled());

    KxOpDummyProgress plain;
    // The dummy takes any fraction, even one above 1, and stays uncancelled after an error.
    EXPECT_TRUE(plain.SetFraction(2.0, 0));
    EXPECT_FALSE(plain.IsCancelled());
    EXPECT_TRUE(plain.ReportError(1, u"x", 0));
}

// A state that hands out recording progresses and counts what it destroys.
class ProgressState : public KxOpState {
public:
    // Writes into a vector owned by the state, so the log is still there once the progress has
    // been destroyed.
    class StepLog : public KxOpDummyProgress {
    public:
        explicit StepLog(std::vector<std::string>* log) : m_log(log) {}
        using KxOpDummyProgress::BeginStep;
        void BeginStep(double fraction, const char16_t*) override {
            // The text form has six decimals, so 0.3 becomes "0.300000" and is cut to "0.3". A
            // fraction of 0.35 would read the same, so tests need fractions with one decimal.
            m_log->push_back("begin " + std::to_string(fraction).substr(0, 3));
        }
        void EndStep(int32_t success) override { m_log->push_back("end " + std::to_string(success)); }

    private:
        std::vector<std::string>* m_log;
    };

    KxOpProgress* CreateProgress(const char16_t* text, const char16_t* title) override {
        created.push_back(std::u16string(text ? text : u"") + u"|" + std::u16string(title ? title : u""));
        return new StepLog(&steps);
    }
    void DestroyProgress(KxOpProgress* progress) override {
        ++destroyed;
        KxOpState::DestroyProgress(progress);
    }

    std::vector<std::u16string> created;
    std::vector<std::string> steps;
    int32_t destroyed = 0;
};

TEST(KxOpState, NestedProgressLevels) {
    const KxTestRuntimeScope runtime;
    ProgressState state;
    KxOpProgress* progress = state.BeginProgress(false, nullptr, nullptr);
    ASSERT_NE(progress, nullptr);
    // Null text and title fall back to two resource keys, which read as themselves while no
    // translation is loaded.
    EXPECT_EQ(state.created, (std::vector<std::u16string>{u"kxopstate_progress|kxopstate_progress_title"}));
    state.BeginProgressStep(0.3, u"step");
    // A level begun inside an explicit step takes all of that step, logged as 1.0; one begun
    // directly on an outer level takes half, logged as 0.5. In both cases the same progress comes
    // back.
    EXPECT_EQ(state.BeginProgress(false, u"inside a step", nullptr), progress);
    state.EndProgress();
    state.EndProgressStep();
    EXPECT_EQ(state.BeginProgress(false, u"nested", nullptr), progress);
    state.EndProgress();
    EXPECT_EQ(state.steps,
              (std::vector<std::string>{"begin 0.3", "begin 1.0", "end 1", "end 1", "begin 0.5", "end 1"}));
    EXPECT_EQ(state.destroyed, 0);
    state.EndProgress();
    EXPECT_EQ(state.destroyed, 1);
    EXPECT_EQ(state.GetProgress(), nullptr);
    state.EndProgress();
    state.EndProgressStep();
    EXPECT_EQ(state.destroyed, 1) << "an empty stack ignores further ends";
}

TEST(KxOpState, AKeptProgressSurvivesItsLastLevel) {
    const KxTestRuntimeScope runtime;
    ProgressState state;
    // The first argument asks to keep the progress, so ending the last level does not destroy it;
    // AbortProgress below does.
    KxOpProgress* progress = state.BeginProgress(true, u"text", u"title");
    state.EndProgress();
    EXPECT_EQ(state.destroyed, 0);
    EXPECT_EQ(state.GetProgress(), progress);
    EXPECT_EQ(state.BeginProgress(false, u"again", nullptr), progress);
    state.EndProgress();
    // The first level is the progress itself and logs no step; only the second begin does.
    EXPECT_EQ(state.steps, (std::vector<std::string>{"begin 0.5", "end 1"})) << "every begun step is ended";
    state.AbortProgress();
    EXPECT_EQ(state.destroyed, 1);
    EXPECT_EQ(state.GetProgressDepth(), 0);
}

TEST(KxOpState, TheBaseMakesADummyProgressAndTheCurrentStateDiesWithIt) {
    const KxTestRuntimeScope runtime;
    auto state = std::make_unique<KxOpState>();
    KxOpProgress* progress = state->BeginProgress(false, u"t", u"t");
    EXPECT_NE(dynamic_cast<KxOpDummyProgress*>(progress), nullptr);
    EXPECT_EQ(state->GetModelCount(), -1);
    EXPECT_EQ(state->GetModelIndexOfPath(nullptr), -1);
    EXPECT_NE(state->Release(nullptr), 0);
    KxOpState::SetCurrent(state.get());
    // The state is held by a pointer so that it can be destroyed before the check that no current
    // state remains.
    state.reset();
    EXPECT_EQ(KxOpState::GetCurrent(), nullptr);
}

}  // namespace

}  // namespace progress_test
