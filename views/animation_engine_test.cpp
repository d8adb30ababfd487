// The animation engine over a test model of plain values: repeat modes and end actions, the
// view-animation rule, playback transitions, removals during updates and key-frame capture.
#include "views/animation_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/element_item_path.h"
#include "math/transform_components.h"
#include "testing/runtime_scope.h"
#include "views/animation.h"
#include "views/animation_testing.h"
#include "views/key_frame.h"
#include "views/view.h"

namespace animation_engine_test {

namespace {

using animation_testing::NewHeld;
using animation_testing::TestModel;

// Logs every notification as text.
class LoggingObserver : public KxOpAnimationObserver {
public:
    // Entries share one log in the order they arrive, so a test can compare the whole sequence,
    // such as an end before the time change.
    void OnTimeChanged(double time) override { log.push_back("time " + Number(time)); }
    void OnSetAdded(KxOpAnimSet*) override { log.push_back("set added"); }
    void OnAnimationAdded(KxOpAnimation* a) override { log.push_back("added " + Name(a)); }
    void OnAnimationEnded(KxOpAnimation* a, double time, double endTime) override {
        log.push_back("ended " + Name(a) + " " + Number(time) + " " + Number(endTime));
    }
    void OnAnimationRemoved(KxOpAnimation* a) override { log.push_back("removed " + Name(a)); }
    void OnSetRemoved(KxOpAnimSet*) override { log.push_back("set removed"); }

    // An animation without a name has null data, which a std::string cannot be built from, so it
    // logs as "?".
    static std::string Name(const KxOpAnimation* a) { return a->name.GetData() ? a->name.GetData() : "?"; }
    static std::string Number(double v) {
        char text[32];
        // The %g form drops trailing zeros, so 2.0 logs as "2". The expected strings in the tests
        // rely on that short form.
        snprintf(text, sizeof text, "%g", v);
        return text;
    }
    std::vector<std::string> log;
};

// Logs its Restore into the model.
class RestoredAnimation : public KxOpAnimation {
public:
    void Restore(KxOpModelInterface* model) override {
        // The cast holds because the fixture gives the engine no other kind of model. The name
        // must be set beforehand, since null data cannot be appended to a string; Make does that.
        static_cast<TestModel*>(model)->log.push_back(std::string("restore ") + name.GetData());
    }
};

// An engine over a test model, observed; the animations it made are released at the end.
class KxOpAnimationEngineTest : public testing::Test {
protected:
    void SetUp() override {
        // The model is set before any animation exists, so even the first "start" lands in its
        // log.
        engine.SetModel(&model);
        engine.AddObserver(&observer);
    }
    void TearDown() override {
        // Taken apart in order: the observer goes first and hears nothing of the clean-up, then
        // the model, so the removals have none to write to. The references in held go last, once
        // the engine has let go of the animations.
        engine.RemoveObserver(&observer);
        engine.SetModel(nullptr);
        engine.RemoveAll();
        for (KxOpAnimation* a : held) a->Release();
    }
    template <typename Kind = KxOpAnimation>
    Kind* Make(const char* name, std::initializer_list<double> times = {0, 4}) {
        Kind* a = NewHeld<Kind>(times);
        a->name.Assign(name);
        // This reference lasts until TearDown, so a test can still read the state and times of an
        // animation that the engine has already dropped.
        held.push_back(a);
        return a;
    }
    // Plays the animation from the raw time given, at the engine's present time.
    void StartAt(KxOpAnimation* a, double raw) {
        engine.AddAnimation(a);
        // The time is set on the animation itself after it has joined, so its local time can
        // differ from the engine's. With raw 3 at engine time 0, an engine step to 2 brings it to
        // 5 before any repeat mode acts.
        a->SetTime(raw);
    }

    // Declared first and so destroyed last, after the engine, the model and the observer that may
    // need the runtime.
    const KxTestRuntimeScope runtime;
    TestModel model;
    LoggingObserver observer;
    KxOpAnimationEngine engine;
    std::vector<KxOpAnimation*> held;
};

KxLTransform3f Placement(double angle, KxLVec3f axis, KxLVec3f translation) {
    KxLTransformComponents c;
    // The axis is the function's own copy, so normalising it in place leaves the caller's value
    // alone, and callers may pass axes of any length above zero, such as {1, 2, 3}.
    KxLVec3fNormalise(&axis);
    KxLRotationSetAxisAngle(&c.rotation, &axis, angle);
    c.translation = translation;
    KxLTransform3f t;
    KxLTransform3f::SetFromComponents(&c, &t);
    return t;
}

// The result applies a first and b second. The capture tests write their chains in this order, so
// swapping the operands would break each of them where the parts do not commute.
KxLTransform3f Then(const KxLTransform3f& a, const KxLTransform3f& b) {
    KxLTransform3f out;
    KxLTransform3f::Product(&out, &a, &b);
    return out;
}

KxLTransform3f Inverse(const KxLTransform3f& t) {
    KxLTransform3f out;
    KxLTransform3f::Inverse(&t, &out);
    return out;
}

// Matrices are compared instead of the transforms' own fields, so two transforms that place things
// alike match even if they hold their parts differently. A failure names the element that is off.
void ExpectNear(KxLTransform3f a, KxLTransform3f b, double tolerance) {
    KxLMatrix4f ma, mb;
    KxLTransform3f::GetMatrix4f(&a, &ma);
    KxLTransform3f::GetMatrix4f(&b, &mb);
    const double* pa = ma.m;
    const double* pb = mb.m;
    for (int32_t i = 0; i < 16; ++i) EXPECT_NEAR(pa[i], pb[i], tolerance) << "element " << i;
}

}  // namespace

TEST_F(KxOpAnimationEngineTest, BoundedAnimationsOverrunByTheirRepeatMode) {
    // Here raw is the local time before the step and after the one it must hold afterwards. When
    // reversed, time still counts upwards and the key time is the length minus it: time 1 of 4
    // gives key time 3.
    struct Case {
        const char* name;
        int32_t mode;
        double raw, step;
        double after;
        bool reversed;
        double keyTime;
    };
    // Worked through with length 4: a loop at 3 + 6 = 9 drops two lengths to 1, but 3 + 5 = 8
    // stays at the end, 4, rather than wrapping to 0. A ping-pong cycle is 8 long: 9 leaves 1
    // going forward, 12 leaves 4 at the far end, and 104 is 13 whole cycles, so it shows the end
    // of the way back, at key time 0.
    const Case cases[] = {
        {"loop past two ends", 1, 3, 6, 1, false, 1},
        {"loop onto an exact end shows the end", 1, 3, 5, 4, false, 4},
        {"once: the end, playing on", 0, 3, 6, 9, false, 4},
        {"there and back turns", 2, 3, 2, 1, true, 3},
        {"ping-pong loop turns", 3, 3, 2, 1, true, 3},
        {"ping-pong loop over a whole cycle and more", 3, 3, 6, 1, false, 1},
        {"ping-pong loop onto the far end of a cycle", 3, 3, 9, 4, false, 4},
        {"ping-pong loop far beyond, at the start", 3, 1, 103, 4, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpAnimation* a = Make(c.name);
        a->repeatMode = c.mode;
        StartAt(a, c.raw);
        // The engine's time carries over from case to case, so the step is added to the present
        // time instead of being set outright.
        engine.SetTime(engine.GetTime() + c.step);
        EXPECT_DOUBLE_EQ(a->time, c.after);
        EXPECT_EQ(a->reversed != 0, c.reversed);
        EXPECT_DOUBLE_EQ(a->keyTime, c.keyTime);
        EXPECT_EQ(a->state, KxOpAnimation::ePlaying);
        // Without this, the animations of earlier cases would go on playing and writing to the
        // same model.
        engine.RemoveAnimation(a, true);
    }
}

// A single key frame at 0 makes the length 0, so folding the time by the length would divide by
// zero. Both looping modes must hold at 0 instead.
TEST_F(KxOpAnimationEngineTest, LoopsOfNoLengthHoldAtZero) {
    for (int32_t mode : {1, 3}) {
        SCOPED_TRACE(mode);
        KxOpAnimation* a = Make("still", {0});
        a->repeatMode = mode;
        engine.AddAnimation(a);
        engine.SetTime(engine.GetTime() + 2.5);
        EXPECT_EQ(a->time, 0);
        EXPECT_EQ(a->keyTime, 0);
        // Both sides of the entry are the one frame at 0, so the animation is still applied
        // although it cannot move.
        EXPECT_EQ(model.log.back(), "0>0 0.00");
        engine.RemoveAnimation(a, true);
    }
}

TEST_F(KxOpAnimationEngineTest, APingPongLoopKeepsMovingAfterALongStall) {
    KxOpAnimation* a = Make("swing");
    a->repeatMode = KxOpAnimation::ePingPongLoop;
    StartAt(a, 3);
    // From 3 the time reaches 9; less a cycle of 8 that is 1, going forward again.
    engine.SetTime(6);  // a stall twice the rest of the cycle
    EXPECT_EQ(a->time, 1);
    EXPECT_FALSE(a->reversed);
    EXPECT_EQ(a->keyTime, 1);
    engine.SetTime(7);
    EXPECT_EQ(a->time, 2) << "not frozen at an end";
    // Three more seconds take the time from 2 to 5, which is 1 past the turn: reversed, with key
    // time 4 - 1 = 3.
    engine.SetTime(10);
    EXPECT_EQ(a->time, 1);
    EXPECT_TRUE(a->reversed);
    EXPECT_EQ(a->keyTime, 3) << "on its way back";
}

TEST_F(KxOpAnimationEngineTest, ThereAndBackReversesThenPausesAtTheStart) {
    KxOpAnimation* a = Make("back");
    a->repeatMode = KxOpAnimation::eThereAndBack;
    a->endAction = KxOpAnimation::ePauseAtEnd;
    StartAt(a, 3);
    // The time passes 4 by 1 here, which turns the animation round but does not end it; the end
    // action waits for the end of the way back.
    engine.SetTime(2);
    EXPECT_EQ(a->time, 1);
    EXPECT_TRUE(a->reversed);
    EXPECT_EQ(a->keyTime, 3);
    // Both logs are emptied so that the exact comparisons below cover just the update in which the
    // animation ends.
    observer.log.clear();
    model.log.clear();
    engine.SetTime(6);
    EXPECT_EQ(a->state, KxOpAnimation::ePaused);
    EXPECT_EQ(a->keyTime, 0) << "at the start of its path";
    EXPECT_EQ(observer.log, (std::vector<std::string>{"ended back 4 5", "time 6"}));
    // The last position is applied before playback stops, so the model is left showing the start
    // of the path and not the place of the previous update.
    EXPECT_EQ(model.log, (std::vector<std::string>{"0>0 0.00", "stop"}));
}

TEST_F(KxOpAnimationEngineTest, EndActions) {
    struct Case {
        int32_t action;
        double raw, keyTime;
        int32_t state;
        bool ended;
    };
    // A stopped one is neither moved nor applied again: its key time stays at 3.
    const Case cases[] = {{0, 6, 4, 0, false}, {1, 4, 4, 1, true}, {2, 0, 0, 1, true}, {3, 3, 3, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        KxOpAnimation* a = Make("end");
        a->endAction = c.action;
        StartAt(a, 3);
        observer.log.clear();
        engine.SetTime(engine.GetTime() + 3);
        EXPECT_EQ(a->time, c.raw);
        EXPECT_EQ(a->keyTime, c.keyTime);
        EXPECT_EQ(a->state, c.state);
        // Searching backwards from position 0 tests for a prefix. The emptiness test must come
        // first, since log[0] does not exist in an empty log; the end also has to be the first
        // thing reported.
        EXPECT_EQ(!observer.log.empty() && observer.log[0].rfind("ended", 0) == 0, c.ended);
        EXPECT_EQ(engine.IndexOf(a) < 0, c.action == 3) << "a stopped one leaves at once";
        // For action 3 the animation has already left, so this call must also cope with one that
        // is no longer there.
        engine.RemoveAnimation(a, true);
    }
}

TEST_F(KxOpAnimationEngineTest, EndActionZeroKeepsPlayingForEver) {
    KxOpAnimation* a = Make("forever");
    engine.AddAnimation(a);
    // The steps go far beyond the length of 4. The key time is held at the last frame, the
    // animation is still applied, and playback neither stops nor starts a second time.
    for (double t : {1.0, 5.0, 50.0, 500.0}) engine.SetTime(t);
    EXPECT_EQ(a->state, KxOpAnimation::ePlaying);
    EXPECT_EQ(a->keyTime, 4);
    EXPECT_EQ(model.log.back(), "4>4 0.00");
    EXPECT_EQ(std::count(model.log.begin(), model.log.end(), "stop"), 0);
    EXPECT_EQ(std::count(model.log.begin(), model.log.end(), "start"), 1);
}

TEST_F(KxOpAnimationEngineTest, AnExplicitEndAndAnUnboundedReversedStartEndToo) {
    KxOpAnimation* a = Make("ends");
    a->endAction = KxOpAnimation::ePauseAtEnd;
    engine.AddAnimation(a);
    // The explicit end comes before the natural one at 4, so an update to 3 brings the time back
    // to 2 and pauses there.
    engine.SetEnd(a, 2);
    engine.SetTime(3);
    EXPECT_EQ(a->state, KxOpAnimation::ePaused);
    EXPECT_EQ(a->time, 2);
    KxOpAnimation* b = Make("endless");
    b->SetUnbounded();
    b->endAction = KxOpAnimation::ePauseAtEnd;
    engine.AddAnimation(b);
    engine.SetTime(4);
    // Added at engine time 3, b stands at 1 by now. It has no length to subtract from, so
    // reversing negates the time instead; -1 then counts up to 0, the start of the path, which is
    // its end in this direction.
    engine.SetReverse(b, true);
    EXPECT_EQ(b->time, -1) << "the same point, travelled back";
    // Two seconds would take the time from -1 to 1, so it is held at 0 and paused.
    engine.SetTime(6);
    EXPECT_EQ(b->state, KxOpAnimation::ePaused);
    EXPECT_EQ(b->time, 0);
}

TEST_F(KxOpAnimationEngineTest, ViewAnimationsReplaceTheirFamilyAndGoFirst) {
    KxOpAnimation* tour = Make<KxOpSavedViewAnimation>("tour");
    KxOpAnimation* object = Make<KxOpSelectionAnimation>("object");
    engine.AddAnimation(object);
    // The view animation is added second and still comes first, ahead of the selection animation.
    engine.AddAnimation(tour);
    ASSERT_EQ(engine.GetAnimationCount(), 2);
    EXPECT_EQ(engine.GetAnimation(0), tour);
    observer.log.clear();
    KxOpAnimation* camera = Make<KxOpCameraAnimation>("camera");
    engine.AddAnimation(camera);
    // The replaced animation is reported as ended before anything else about the newcomer,
    // although it never reached its own end.
    EXPECT_EQ(observer.log.front(), "ended tour 0 0");
    EXPECT_NE(std::find(observer.log.begin(), observer.log.end(), "removed tour"), observer.log.end());
    EXPECT_EQ(tour->state, KxOpAnimation::eStopped);
    ASSERT_EQ(engine.GetAnimationCount(), 2);
    EXPECT_EQ(engine.GetAnimation(0), camera);
    EXPECT_EQ(engine.GetAnimation(1), object);

    KxOpAnimation* planes = Make<KxOpSectionAnimation>("planes");
    engine.AddAnimation(planes);
    ASSERT_EQ(engine.GetAnimationCount(), 3) << "clip planes and a camera play together";
    EXPECT_EQ(engine.GetAnimation(0), planes);
    EXPECT_EQ(engine.GetAnimation(1), camera);
    EXPECT_EQ(camera->state, KxOpAnimation::ePlaying);
    // The camera to be replaced is now second in the list, so the search for one of the same
    // family has to look past the front. The newcomer goes to the front and the planes move back.
    KxOpAnimation* camera2 = Make<KxOpCameraAnimation>("camera2");
    engine.AddAnimation(camera2);
    ASSERT_EQ(engine.GetAnimationCount(), 3) << "the camera behind the planes is replaced";
    EXPECT_EQ(engine.GetAnimation(0), camera2);
    EXPECT_EQ(engine.GetAnimation(1), planes);
    EXPECT_EQ(engine.IndexOf(camera), -1);
}

TEST_F(KxOpAnimationEngineTest, PlaybackStartsAndStopsOnTransitionsOnly) {
    KxOpAnimation* a = Make("only");
    engine.AddAnimation(a);
    // Playback starts before the first application, so "start" heads the log.
    EXPECT_EQ(model.log.front(), "start");
    model.log.clear();
    engine.Pause(a);
    engine.Pause(a);
    EXPECT_EQ(model.log, (std::vector<std::string>{"stop"})) << "no re-application on a pause";
    engine.Resume(a);
    // The second resume finds the animation already playing. The counts cover the pauses too: four
    // calls give one stop and one start.
    engine.Resume(a);
    EXPECT_EQ(std::count(model.log.begin(), model.log.end(), "start"), 1);
    EXPECT_EQ(std::count(model.log.begin(), model.log.end(), "stop"), 1);
    EXPECT_TRUE(engine.IsPlaybackStarted());
    engine.Pause(Make("stranger"));
    EXPECT_TRUE(engine.IsPlaybackStarted()) << "an animation not in the engine changes nothing";
}

TEST_F(KxOpAnimationEngineTest, NextEndAndKeyTimes) {
    KxOpAnimation* loop = Make("loop");
    loop->repeatMode = KxOpAnimation::eLoop;
    KxOpAnimation* pingPong = Make("pingPong");
    pingPong->repeatMode = KxOpAnimation::ePingPongLoop;
    KxOpAnimation* endless = Make("endless");
    endless->SetUnbounded();
    for (KxOpAnimation* a : {loop, pingPong, endless}) engine.AddAnimation(a);
    engine.SetTime(1);
    // Set to a real animation beforehand, so the null check below proves that the call clears it
    // when nothing has an end.
    KxOpAnimation* which = loop;
    EXPECT_EQ(engine.GetNextEndTime(&which), -1);
    EXPECT_EQ(which, nullptr);
    EXPECT_FALSE(engine.IsAnimationAtEnd(&which));
    // At engine time 1 all three have a local time of 1, with 3 seconds left to the frame at 4, so
    // the answer in engine time is 1 + 3 = 4.
    EXPECT_EQ(engine.GetNextKeyTime(), 4) << "every one heads for its frame at 4 s";

    KxOpAnimation* once = Make("once", {0, 2, 6});
    // Local and engine time are both 1, so the frame at 2 is due at engine time 2 and the last
    // one, at 6, at engine time 6. The three others have no end to compete with it.
    StartAt(once, 1);
    EXPECT_EQ(engine.GetNextEndTime(&which), 6);
    EXPECT_EQ(which, once);
    EXPECT_EQ(engine.GetNextKeyTime(), 2);
    engine.SetTime(6);
    // With end action 0 the animation goes on playing at its end and stays in the engine, so it
    // can still be found and named.
    EXPECT_TRUE(engine.IsAnimationAtEnd(&which));
    EXPECT_EQ(which, once);
}

// Calls RemoveAll when it hears the notification it waits for.
class RemovingObserver : public KxOpAnimationObserver {
public:
    RemovingObserver(KxOpAnimationEngine* engine, const char* when) : m_engine(engine), m_when(when) {}
    void OnTimeChanged(double) override { Maybe("time"); }
    void OnAnimationEnded(KxOpAnimation*, double, double) override { Maybe("ended"); }
    void OnAnimationRemoved(KxOpAnimation* a) override {
        // The name is recorded before RemoveAll may run, because the removals inside that call
        // come back to this method and add names of their own.
        removed.push_back(a->name.GetData());
        Maybe("removed");
    }
    std::vector<std::string> removed;

private:
    void Maybe(const char* what) {
        // The stored side is a std::string, so this compares the text and not two pointers.
        if (armed && m_when == what) {
            // Disarmed before the call, since RemoveAll reports removals to this same observer and
            // would otherwise be called again from within itself.
            armed = false;
            m_engine->RemoveAll();
        }
    }
    KxOpAnimationEngine* m_engine;
    std::string m_when;

public:
    // Starts off so that notifications from adding the animations do not set off the removal; the
    // test arms it just before the update.
    bool armed = false;
};

TEST_F(KxOpAnimationEngineTest, ARemoveAllDuringAnUpdateRestoresRemovesAndReportsEveryAnimation) {
    // The three moments fall at different points of one update. Whichever it is, an animation must
    // be neither missed nor handled twice, including the first one, which is leaving by itself.
    for (const char* when : {"time", "ended", "removed"}) {
        SCOPED_TRACE(when);
        RemovingObserver remover(&engine, when);
        engine.AddObserver(&remover);
        KxOpAnimation* first = Make<RestoredAnimation>("first");
        KxOpAnimation* second = Make<RestoredAnimation>("second");
        KxOpAnimation* third = Make<RestoredAnimation>("third");
        first->endAction = KxOpAnimation::eStop;  // ends and leaves in the next update
        for (KxOpAnimation* a : {first, second, third}) engine.AddAnimation(a);
        model.log.clear();
        remover.armed = true;
        // Ten seconds pass the end at 4, so the first animation ends and is removed within this
        // update, which produces all three notifications.
        engine.SetTime(engine.GetTime() + 10);
        // Proves that the awaited notification did arrive; otherwise a pass could succeed without
        // testing anything.
        EXPECT_FALSE(remover.armed);
        EXPECT_EQ(engine.GetAnimationCount(), 0);
        std::vector<std::string> names = remover.removed;
        // The order of removal may depend on the moment of the call, so the names are compared
        // sorted. A duplicate or a missing name still fails.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third"}));
        for (const char* name : {"first", "second", "third"})
            EXPECT_EQ(std::count(model.log.begin(), model.log.end(), std::string("restore ") + name), 1)
                << name;
        EXPECT_EQ(std::count(model.log.begin(), model.log.end(), "stop"), 1);
        EXPECT_FALSE(engine.HasPlaying());
        // The remover is a local of this pass and the engine holds a pointer to it, so it has to
        // be taken off before it goes out of scope.
        engine.RemoveObserver(&remover);
    }
}

TEST_F(KxOpAnimationEngineTest, RemoveAllOutsideAnUpdateEmptiesTheEngineAndItsSets) {
    auto* set = new KxOpAnimSet;
    // The test's own reference keeps the set alive after the engine lets go, so its count can
    // still be read.
    set->AddRef();
    KxOpAnimation* a = Make<RestoredAnimation>("a");
    KxOpAnimation* b = Make<RestoredAnimation>("b");
    set->Add(a);
    set->Add(b);
    engine.AddSet(set);
    engine.AddSet(set);
    EXPECT_EQ(engine.GetSetCount(), 1);
    // One reference is the test's and one the engine's: adding the same set a second time takes
    // neither another entry nor another reference.
    EXPECT_EQ(set->referenceCount, 2);
    engine.SetTime(2);
    model.log.clear();
    observer.log.clear();
    engine.RemoveAll();
    EXPECT_EQ(engine.GetAnimationCount(), 0);
    EXPECT_EQ(engine.GetSetCount(), 0);
    EXPECT_EQ(engine.GetTime(), 0);
    EXPECT_EQ(set->referenceCount, 1);
    // The model is put back while playback is still on, in the order the animations were added,
    // and the stop comes last.
    EXPECT_EQ(model.log, (std::vector<std::string>{"restore a", "restore b", "stop"}));
    // The animations leave before the set that held them, and the return of the time to 0 is
    // reported at the end.
    EXPECT_EQ(observer.log, (std::vector<std::string>{"removed a", "removed b", "set removed", "time 0"}));
    set->Release();
}

// Logs its deletion into a shared log.
class DeletedAnimation : public KxOpAnimation {
public:
    explicit DeletedAnimation(std::vector<std::string>* log) : m_log(log) { name.Assign("only"); }
    // Writing to the observer's own log places the deletion among the notifications, which makes
    // their order visible.
    ~DeletedAnimation() override { m_log->push_back("deleted"); }

private:
    std::vector<std::string>* m_log;
};

TEST_F(KxOpAnimationEngineTest, ObserversHearOfARemovalBeforeTheEngineLetsGo) {
    for (int32_t how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        observer.log.clear();
        // The pointer is no longer valid once the engine lets go, so nothing below reads through
        // it. It is not added to held either, which would release it a second time.
        auto* a = new DeletedAnimation(&observer.log);  // the engine holds the only reference
        // With a stop at its end the animation leaves during the update itself, the third way out
        // beside the two explicit removals.
        if (how == 2) a->endAction = KxOpAnimation::eStop;
        engine.AddAnimation(a);
        observer.log.clear();
        if (how == 0) engine.RemoveAnimation(a, true);
        if (how == 1) engine.RemoveAll();
        if (how == 2) engine.SetTime(engine.GetTime() + 5);
        const auto removed = std::find(observer.log.begin(), observer.log.end(), "removed only");
        const auto deleted = std::find(observer.log.begin(), observer.log.end(), "deleted");
        // Both entries must exist before the positions are compared; a missing one would give
        // end(), and the order would mean nothing.
        ASSERT_NE(removed, observer.log.end());
        ASSERT_NE(deleted, observer.log.end());
        EXPECT_LT(removed, deleted);
    }
}

TEST_F(KxOpAnimationEngineTest, ABatchAppliesOnceAtItsEnd) {
    KxOpAnimation* a = Make("a");
    KxOpAnimation* b = Make("b");
    engine.BeginBatch();
    engine.BeginBatch();
    engine.AddAnimation(a);
    engine.AddAnimation(b);
    engine.SetEnd(b, 1);
    // Closes the inner of two batches, so the depth falls from 2 to 1 and the application still
    // waits. The start of playback does not wait for the outer end.
    engine.EndBatch(true);
    EXPECT_EQ(model.log, (std::vector<std::string>{"start"})) << "nothing applied inside the batch";
    EXPECT_EQ(engine.GetBatchDepth(), 1);
    engine.EndBatch(true);
    // Three changes lead to one application for each of the two animations, once the outer batch
    // closes.
    EXPECT_EQ(model.log, (std::vector<std::string>{"start", "0>0 0.00", "0>0 0.00"}));
    EXPECT_TRUE(b->hasEnd);
    model.log.clear();
    engine.BeginBatch();
    engine.Refresh(true);
    engine.Pause(a);
    engine.Pause(b);
    // False drops the refresh asked for inside the batch. The model still hears that nothing is
    // playing any more.
    engine.EndBatch(false);
    EXPECT_EQ(model.log, (std::vector<std::string>{"stop"})) << "only the playback follows";
    engine.EndBatch(true);  // no batch open: the depth stays at 0
    EXPECT_EQ(engine.GetBatchDepth(), 0);
}

TEST_F(KxOpAnimationEngineTest, PlayFindAndNotify) {
    KxOpAnimation* a = Make<KxOpSelectionAnimation>("moving");
    a->displayName.Assign(u"Moving");
    a->id.PushBack(3);
    // The animation is not in the engine yet, so Play adds it as well as setting its time.
    engine.Play(a, 2);
    EXPECT_EQ(a->state, KxOpAnimation::ePlaying);
    EXPECT_EQ(a->time, 2);
    EXPECT_TRUE(engine.HasPlayingSelectionAnimation());
    EXPECT_TRUE(engine.Contains(a));
    engine.Pause(a);
    EXPECT_FALSE(engine.HasPlayingSelectionAnimation());
    engine.Play(a, 1);
    EXPECT_EQ(a->time, 1) << "a paused one plays from the time given";
    engine.Play(a, 3);
    EXPECT_EQ(a->time, 1) << "a playing one is left alone";
    EXPECT_EQ(engine.FindAnimation("moving", u"Moving"), a);
    // Both names have to match, and the case of letters counts.
    EXPECT_EQ(engine.FindAnimation("moving", u"moving"), nullptr);
    KxUIntVector id;
    id.PushBack(3);
    EXPECT_EQ(engine.FindAnimationById(id), a);
    struct Counting : KxOpAnimation {
        void Notify(void* argument) override { seen = argument; }
        void* seen = nullptr;
    };
    auto* counting = new Counting;
    // Made without Make, so it needs a reference of its own to outlive the removal, given back at
    // the end of the test.
    counting->AddRef();
    engine.AddAnimation(counting);
    int32_t token = 0;
    engine.NotifyAnimations(&token);
    // The argument is passed through unchanged, so comparing the address is enough.
    EXPECT_EQ(counting->seen, &token);
    engine.RemoveAnimation(counting, true);
    counting->Release();
}

TEST_F(KxOpAnimationEngineTest, SetsPlayPauseSeekAndLeaveAsOne) {
    auto* set = new KxOpAnimSet;
    set->AddRef();
    KxOpAnimation* a = Make("a");
    KxOpAnimation* b = Make("b", {0, 8});
    set->Add(a);
    set->Add(b);
    engine.AddSet(set);
    engine.SetTime(1);
    engine.PauseSet(set);
    EXPECT_EQ(set->GetState(), KxOpAnimation::ePaused);
    engine.SeekSet(set, 3);
    // Four seconds pass while the set is paused. They are not made up later: after the resume the
    // time runs on from where it stood.
    engine.SetTime(5);
    EXPECT_EQ(a->time, 3) << "paused ones stay";
    engine.SetSetEnd(set, 7);
    EXPECT_TRUE(a->hasEnd && b->hasEnd);
    EXPECT_EQ(b->end, 7);
    // Each member turns within its own length: from 3, the one of length 4 goes to 1 and the one
    // of length 8 to 5. The point shown stays at 3 for both.
    engine.SetSetReverse(set, true);
    EXPECT_EQ(a->time, 1);
    EXPECT_EQ(b->time, 5);
    EXPECT_EQ(a->keyTime, 3) << "at the same place";
    engine.ResumeSet(set);
    // One second after the resume b goes from 5 to 6.
    engine.SetTime(6);
    EXPECT_EQ(b->time, 6);
    engine.RemoveSet(set);
    EXPECT_EQ(engine.GetAnimationCount(), 0);
    EXPECT_EQ(engine.GetSetCount(), 0);
    EXPECT_EQ(std::count(observer.log.begin(), observer.log.end(), "set removed"), 1);
    set->Release();
}

TEST_F(KxOpAnimationEngineTest, WithoutAModelTimeStatesAndNotificationsGoOn) {
    // Takes away the model that SetUp gave, before anything is added.
    engine.SetModel(nullptr);
    KxOpAnimation* a = Make("timed");
    engine.AddAnimation(a);
    engine.SetTime(2);
    EXPECT_EQ(a->time, 2);
    EXPECT_TRUE(engine.IsPlaybackStarted());
    EXPECT_TRUE(model.log.empty());
    // False although the animation was added and moves: without a model this question is not
    // answered from the list alone.
    EXPECT_FALSE(engine.Contains(a));
    EXPECT_EQ(engine.CaptureCameraKeyFrame(a), nullptr);
    EXPECT_EQ(observer.log.back(), "time 2");
}

// Sets the engine's time again from inside an update.
class ReenteringObserver : public KxOpAnimationObserver {
public:
    explicit ReenteringObserver(KxOpAnimationEngine* engine) : m_engine(engine) {}
    void OnTimeChanged(double time) override {
        ++calls;
        // Without a guard in the engine each call would notify again and set the time again,
        // without end. The nested call is dropped, so the time stays 3 and one notification is
        // heard.
        m_engine->SetTime(time + 100);
    }
    int32_t calls = 0;

private:
    KxOpAnimationEngine* m_engine;
};

TEST_F(KxOpAnimationEngineTest, ANestedSetTimeIsIgnored) {
    ReenteringObserver reentering(&engine);
    engine.AddObserver(&reentering);
    engine.SetTime(3);
    EXPECT_EQ(engine.GetTime(), 3);
    EXPECT_EQ(reentering.calls, 1);
    engine.RemoveObserver(&reentering);
    engine.RemoveObserver(&reentering);  // absent: nothing
}

TEST_F(KxOpAnimationEngineTest, ACameraCaptureTakesTheViewAtTheLocalTime) {
    auto* camera = Make<KxOpCameraAnimation>("camera", {});
    engine.AddAnimation(camera);
    // The engine's own time is still 0, so a frame at 1.5 shows that the capture uses the
    // animation's local time.
    camera->SetTime(1.5);
    model.view.GetViewPoint().camera.position = {3, 4, 5};
    // The mask marks the camera part of the view point as present, beside the position written
    // above.
    model.view.GetViewPoint().mask |= KxNvViewPoint::eCamera;
    KxOpCameraKeyFrame* frame = engine.CaptureCameraKeyFrame(camera);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->time, 1.5);
    EXPECT_EQ(frame->camera.position.y, 4);
    EXPECT_EQ(frame->GetFocalDistance(), 0);
    EXPECT_EQ(camera->GetKeyFrameCount(), 1);
    EXPECT_EQ(engine.CaptureKeyFrame(camera, nullptr)->time, 1.5) << "the same through the class";
    auto* planes = Make<KxOpSectionAnimation>("planes", {});
    engine.AddAnimation(planes);
    model.view.GetClipPlanes().SetEnabled(true);
    auto* section = static_cast<KxOpSectionKeyFrame*>(engine.CaptureKeyFrame(planes, nullptr));
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->clipPlanes.IsEnabled());
    // This animation and the one below are made but never added to the engine, and a capture for
    // them gives null.
    EXPECT_EQ(engine.CaptureKeyFrame(Make<KxOpSavedViewAnimation>("tour"), nullptr), nullptr);
    EXPECT_EQ(engine.CaptureCameraKeyFrame(Make<KxOpCameraAnimation>("outside")), nullptr);
}

// One occurrence moved by three selection animations; the middle one is captured.
class KxOpAnimationCaptureTest : public KxOpAnimationEngineTest {
protected:
    // With a null transform the animation has no key frame and so moves nothing until a capture
    // gives it one.
    KxOpSelectionAnimation* Moving(const char* name, const KxLTransform3f* transform) {
        auto* a = Make<KxOpSelectionAnimation>(name, {});
        a->selection.PushBack(&link);
        if (transform) {
            auto* frame = new KxOpSelectionKeyFrame;
            // Just the transform channel is set, so these animations leave the occurrence's colour
            // alone.
            frame->channels = KxOpSelectionKeyFrame::eTransform;
            KxLTransformComponents::SetFromTransform(&frame->components, transform);
            a->AddKeyFrame(frame);
        }
        return a;
    }
    // Declared before the link, which points to it. Both outlast the animations that select the
    // link, since TearDown releases those before the fixture's members are destroyed.
    KxOaInstanceLink root{nullptr, nullptr};
    KxOaInstanceLink link{nullptr, &root};
};

TEST_F(KxOpAnimationCaptureTest, ASelectionCaptureStoresTheAnimationsOwnPart) {
    const KxLTransform3f before = Placement(0.7, {1, 2, 3}, {1, 0, -2});
    const KxLTransform3f after = Placement(-0.4, {0, 1, 1}, {0, 5, 1});
    KxOpSelectionAnimation* b = Moving("before", &before);
    KxOpSelectionAnimation* own = Moving("own", nullptr);
    KxOpSelectionAnimation* a = Moving("after", &after);
    // The order of adding is the order in which the transforms combine, so the captured animation
    // has one mover before it and one after. It has no frame yet, so the result is those two
    // alone.
    for (KxOpAnimation* x : {b, own, a}) engine.AddAnimation(x);
    ExpectNear(model.transforms[&link], Then(before, after), 1e-12);

    // The user moves the object to C; the capture finds the part T with B T A = C.
    const KxLTransform3f c = Placement(1.1, {3, -1, 2}, {7, 8, 9});
    // Written straight into the model, past the engine, as a drag by the user would be. The next
    // update would overwrite it unless the capture accounts for it.
    model.transforms[&link] = c;
    model.colours[&link] = {0.5, 0.25, 1};
    KxOpSelectionCaptureOptions options;
    // Three channels are asked for, but the model has a value for two of them here, so the frame's
    // mask must be narrower than the request.
    options.channels = KxOpSelectionKeyFrame::eTransform | KxOpSelectionKeyFrame::eColour |
                       KxOpSelectionKeyFrame::eTransparency;
    // Read just before the capture, so the difference below counts its updates alone.
    const int32_t updates = model.updates;
    KxOpSelectionKeyFrame* frame = engine.CaptureSelectionKeyFrame(own, options);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->channels, uint32_t(KxOpSelectionKeyFrame::eTransform | KxOpSelectionKeyFrame::eColour))
        << "no transparency to take";
    EXPECT_EQ(frame->colour.y, 0.25);
    EXPECT_FALSE(frame->hasPivot);
    EXPECT_EQ(frame->components.centre.x, 0);
    ExpectNear(Then(Then(before, frame->GetTransform()), after), c, 1e-9);
    EXPECT_EQ(model.updates, updates + 2) << "the capture's bracket, then the update";
    {
        SCOPED_TRACE("the object stays where the user put it");
        ExpectNear(model.transforms[&link], c, 1e-9);
    }

    KxOpSelectionKeyFrame* frame2 = engine.CaptureSelectionKeyFrame(b, options);
    ASSERT_NE(frame2, nullptr) << "the first animation has nothing before it";
    EXPECT_EQ(engine.CaptureSelectionKeyFrame(Moving("outside", nullptr), options), nullptr);
    // The animation is still in the engine, so it is the empty selection and nothing else that
    // makes this capture fail.
    own->selection.Resize(0);
    EXPECT_EQ(engine.CaptureSelectionKeyFrame(own, options), nullptr) << "an empty selection";
}

TEST_F(KxOpAnimationCaptureTest, APivotCaptureAndWhereThePivotIsNow) {
    const KxLTransform3f before = Placement(0.3, {0, 0, 1}, {2, 0, 0});
    const KxLTransform3f after = Placement(0.5, {1, 0, 0}, {0, 0, 3});
    KxOpSelectionAnimation* b = Moving("before", &before);
    KxOpSelectionAnimation* own = Moving("own", nullptr);
    KxOpSelectionAnimation* a = Moving("after", &after);
    for (KxOpAnimation* x : {b, own, a}) engine.AddAnimation(x);
    const KxLTransform3f c = Placement(0.9, {1, 1, 0}, {4, -1, 2});
    model.transforms[&link] = c;
    KxOpSelectionCaptureOptions options;
    options.channels = KxOpSelectionKeyFrame::eTransform;
    options.hasPivot = true;
    options.pivot = Placement(0.25, {0, 1, 0}, {1, 2, 3});
    KxOpSelectionKeyFrame* frame = engine.CaptureSelectionKeyFrame(own, options);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->hasPivot);
    // From before, T, after = C it follows that T is the inverse of before, then C, then the
    // inverse of after. The pivot is undone through the later animation in the same way, which
    // gives Q, its place right after T.
    const KxLTransform3f t = Then(Then(Inverse(before), c), Inverse(after));
    const KxLTransform3f q = Then(options.pivot, Inverse(after));
    ExpectNear(frame->GetTransform(), t, 1e-9);
    // The components turn about the point that T takes to Q's origin.
    KxLTransform3f rest = Then(q, Inverse(t));
    KxLVec3f qOrigin, restOrigin, pivotPoint;
    KxLTransform3f qCopy = q;
    KxLTransform3f::GetTranslation(&qCopy, &qOrigin);
    KxLTransform3f::GetTranslation(&rest, &restOrigin);
    // The centre is the point before T and the pivot the same point after it, so the pivot has to
    // match Q's origin and the centre the origin of the frame before T.
    KxLTransformComponents::GetPivot(&frame->components, &pivotPoint);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR((&pivotPoint.x)[i], (&qOrigin.x)[i], 1e-9);
        EXPECT_NEAR((&frame->components.centre.x)[i], (&restOrigin.x)[i], 1e-9);
    }
    KxLRotation expected;
    KxLTransform3f::GetRotation(&rest, &expected);
    EXPECT_TRUE(KxLRotationSameWithin(&frame->pivotRotation, &expected, 1e-12));

    // The pivot now: its frame, then this animation and those after it.
    KxLTransform3f now;
    ASSERT_TRUE(engine.GetSelectionAnimationTransform(own, &now));
    KxLTransformComponents pivot;
    pivot.rotation = frame->pivotRotation;
    // The stored rotation and centre are put together again as a transform, so the checks below
    // use what the key frame holds and not the values worked out above.
    pivot.translation = frame->components.centre;
    KxLTransform3f pivotFrame;
    KxLTransform3f::SetFromComponents(&pivot, &pivotFrame);
    ExpectNear(now, Then(Then(pivotFrame, frame->GetTransform()), after), 1e-9);
    {
        SCOPED_TRACE("at the captured frame the pivot is where the user placed it");
        // The chain closes: Q with T undone, then T, then the later animation, gives the placed
        // pivot again. The animation before this one has no part in it.
        ExpectNear(now, options.pivot, 1e-9);
    }
    engine.Pause(a);
    ASSERT_TRUE(engine.GetSelectionAnimationTransform(own, &now));
    {
        SCOPED_TRACE("paused ones count");
        ExpectNear(now, Then(Then(pivotFrame, frame->GetTransform()), after), 1e-9);
    }
    // With the later animation gone its transform drops out of the product, leaving the pivot's
    // frame and this animation's own part.
    engine.RemoveAnimation(a, true);
    ASSERT_TRUE(engine.GetSelectionAnimationTransform(own, &now));
    ExpectNear(now, Then(pivotFrame, frame->GetTransform()), 1e-9);
    EXPECT_FALSE(engine.GetSelectionAnimationTransform(b, &now)) << "no pivot";
}

TEST(KxOpAnimationEngineComponent, BringsUpTheSavedViewsAndItemPaths) {
    const KxTestRuntimeScope runtime;
    // Checked first, so that finding the views up later proves that the engine's Init brought them
    // up.
    ASSERT_FALSE(KxOpView::IsInitialised());
    KxOpAnimationEngine::Init();
    // Init calls are counted: after two of them the first Term leaves everything up, and the
    // second takes it down.
    KxOpAnimationEngine::Init();
    EXPECT_TRUE(KxOpAnimationEngine::IsInitialised());
    EXPECT_TRUE(KxOpView::IsInitialised());
    EXPECT_TRUE(KxOpElementItemPath::IsInitialised());
    KxOpAnimationEngine::Term();
    EXPECT_TRUE(KxOpView::IsInitialised());
    KxOpAnimationEngine::Term();
    EXPECT_FALSE(KxOpAnimationEngine::IsInitialised());
    EXPECT_FALSE(KxOpView::IsInitialised());
}

TEST(KxOpAnimationEngineCenterModel, CollectsTheTransformsThatReachItsOccurrence) {
    const KxTestRuntimeScope runtime;
    KxOaInstanceLink root(nullptr, nullptr), centre(nullptr, &root), other(nullptr, &root);
    KxOpAnimationEngineCenterModel model(&centre);
    // A plain shift by 1 along x, so the accumulated x directly counts how often it was applied.
    const KxLTransform3f move = Placement(0, {0, 0, 1}, {1, 0, 0});
    KxUPtrVector<KxOaInstanceLink> paths;
    paths.PushBack(&other);
    model.ApplyTransform(paths, true, move);
    EXPECT_EQ(model.accumulated.traits, 0u) << "a sibling's move does not reach it";
    paths.PushBack(&root);
    paths.PushBack(&centre);
    // The list now holds the sibling, the parent and the occurrence itself. Two of them reach it,
    // yet one call moves it once, so two calls give 2 and not 4.
    model.ApplyTransform(paths, true, move);
    model.ApplyTransform(paths, true, move);
    KxLVec3f at;
    KxLTransform3f::GetTranslation(&model.accumulated, &at);
    EXPECT_EQ(at.x, 2) << "once per call, through the first path that reaches it";
    // Starts as the shift and not as the identity, so the check below shows that the call
    // overwrites it.
    KxLTransform3f given = move;
    model.GetTransform(paths, &given);
    EXPECT_EQ(given.traits, 0u);
    KxLVec3f colour;
    double value;
    // This model has no colour or transparency to give; the outputs are left unread, as they are
    // never set here.
    EXPECT_FALSE(model.GetColour(paths, &colour));
    EXPECT_FALSE(model.GetTransparency(paths, &value));
    model.ResetTransforms();
    EXPECT_EQ(model.accumulated.traits, 0u);
}

}  // namespace animation_engine_test
