// Controllers over a real engine and a model of plain values: answers without a set, entering
// paused through SetTime, direction changes in place, steps at the end and the engine controller.
#include "views/animation_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/runtime_scope.h"
#include "views/animation.h"
#include "views/animation_testing.h"

namespace animation_controller_test {

namespace {

using animation_testing::NewHeld;
using animation_testing::TestModel;

// Logs what the controller reports, with its state at the time.
class LoggingObserver : public KxOpAnimationControllerObserver {
public:
    explicit LoggingObserver(KxOpAnimationControllerBase* c) : controller(c) {}
    void OnControllerTimeChanged() override {
        // Reads the live value, not the cached one; std::to_string prints six decimals, so 2.5 is
        // logged as "time 2.500000".
        log.push_back("time " + std::to_string(controller->GetTime()));
    }
    void OnControllerStateChanged() override {
        log.push_back("state " + std::to_string(controller->GetState()));
    }
    KxOpAnimationControllerBase* controller;
    std::vector<std::string> log;
};

// Controllers are locals of the tests, so they unregister from the engine before TearDown runs and
// before the engine member is destroyed.
class KxOpAnimationControllerTest : public testing::Test {
protected:
    void SetUp() override { engine.SetModel(&model); }
    void TearDown() override {
        // The engine lets go of the animations before the references kept in held are dropped.
        engine.RemoveAll();
        for (KxOpAnimation* a : held) a->Release();
    }
    KxOpAnimation* Make(std::initializer_list<double> times) {
        KxOpAnimation* a = NewHeld(times);
        held.push_back(a);
        return a;
    }
    void Elapse(double seconds) { engine.SetTime(engine.GetTime() + seconds); }

    // Members are destroyed in reverse order: the engine goes before the model it was given, and
    // the runtime scope goes last.
    const KxTestRuntimeScope runtime;
    TestModel model;
    KxOpAnimationEngine engine;
    std::vector<KxOpAnimation*> held;
};

}  // namespace

TEST_F(KxOpAnimationControllerTest, WithoutASetEveryAnswerIsFalseZeroOrStopped) {
    KxOpAnimationController controller(&engine);
    // Starts true and is set back to true before each query that takes it, so false proves that
    // the query wrote it.
    bool out = true;
    EXPECT_EQ(controller.GetTime(), 0.0);
    EXPECT_EQ(controller.GetState(), 2);
    EXPECT_EQ(controller.GetDuration(), 0.0);
    EXPECT_FALSE(controller.IsActive());
    EXPECT_FALSE(controller.CanPlay(&out));
    EXPECT_FALSE(out);
    out = true;
    EXPECT_FALSE(controller.CanPlayBackward(&out));
    EXPECT_FALSE(out);
    out = true;
    EXPECT_FALSE(controller.IsStarted(&out));
    EXPECT_FALSE(out);
    EXPECT_FALSE(controller.CanStepBack());
    EXPECT_FALSE(controller.CanStepForward());
    EXPECT_FALSE(controller.CanPause());
    EXPECT_FALSE(controller.CanRewind());
    EXPECT_FALSE(controller.CanGoToEnd());
    // Without a set the commands return before they touch the engine, so both counts below stay 0.
    controller.Play();
    controller.SetTime(1.0);
    controller.StepForward();
    controller.GoToEnd();
    controller.TogglePause();
    controller.Stop();
    EXPECT_EQ(engine.GetAnimationCount(), 0);
    EXPECT_EQ(engine.GetSetCount(), 0);
}

TEST_F(KxOpAnimationControllerTest, ASetOutsideTheEngineIsStoppedAtZeroAndMayOnlyPlayForward) {
    KxOpAnimationController controller(&engine);
    // The set is held but not yet in the engine, which makes it stopped. Forward play is then
    // possible, so CanPlay is true while its out value is false, and CanGoToEnd also needs the
    // duration, 5, not to be negative.
    controller.SetAnimation(Make({0, 5}));
    bool playing = true;
    EXPECT_EQ(controller.GetTime(), 0.0);
    EXPECT_EQ(controller.GetState(), 2);
    EXPECT_EQ(controller.GetDuration(), 5.0);
    EXPECT_TRUE(controller.CanPlay(&playing));
    EXPECT_FALSE(playing);
    EXPECT_FALSE(controller.CanRewind());
    EXPECT_FALSE(controller.CanPlayBackward(nullptr));
    EXPECT_TRUE(controller.CanGoToEnd());
}

TEST_F(KxOpAnimationControllerTest, SetTimeWhenStoppedEntersPausedAndTellsTimeThenState) {
    KxOpAnimationController controller(&engine);
    controller.SetAnimation(Make({0, 5}));
    LoggingObserver observer(&controller);
    controller.AddControllerObserver(&observer);
    controller.SetTime(2.5);
    EXPECT_EQ(controller.GetState(), 1);
    EXPECT_EQ(controller.GetTime(), 2.5);
    // Refresh tells time before state, so the state line is last. The time line is only searched
    // for, which leaves room for other messages while the set is added, paused and moved.
    ASSERT_FALSE(observer.log.empty());
    EXPECT_EQ(observer.log.back(), "state 1");
    EXPECT_NE(std::find(observer.log.begin(), observer.log.end(), "time 2.500000"), observer.log.end());
    EXPECT_EQ(controller.GetCachedTime(), 2.5);
    EXPECT_EQ(controller.GetCachedState(), 1);
    bool paused = false;
    EXPECT_TRUE(controller.IsStarted(&paused));
    EXPECT_TRUE(paused);
    controller.RemoveControllerObserver(&observer);
    observer.log.clear();
    controller.SetTime(1.0);
    EXPECT_TRUE(observer.log.empty());
}

TEST_F(KxOpAnimationControllerTest, PlayBackwardWhilePlayingForwardTurnsInPlace) {
    KxOpAnimationController controller(&engine);
    controller.SetAnimation(Make({0, 5}));
    controller.Play();
    EXPECT_EQ(controller.GetState(), 0);
    Elapse(2.0);
    EXPECT_DOUBLE_EQ(controller.GetTime(), 2.0);
    bool forward = false;
    EXPECT_TRUE(controller.CanPlay(&forward));
    EXPECT_TRUE(forward);
    // keyTime is the place on the path, so it can show that the turn moved nothing, while local
    // time follows the play direction.
    const KxOpAnimation* animation = controller.GetAnimSet()->animations[0];
    const double before = animation->keyTime;
    controller.PlayBackward();
    EXPECT_EQ(controller.GetState(), 0);
    EXPECT_DOUBLE_EQ(animation->keyTime, before);
    bool backward = false;
    EXPECT_TRUE(controller.CanPlayBackward(&backward));
    EXPECT_TRUE(backward);
    // CanPlay may be true here, because turning forward again is possible; what must not hold is
    // that it reports forward play as running.
    EXPECT_FALSE(controller.CanPlay(&forward) && forward);
    Elapse(1.0);
    // Two seconds forward and one back leave the key time at 1.
    EXPECT_DOUBLE_EQ(animation->keyTime, 1.0);
    controller.TogglePause();
    EXPECT_EQ(controller.GetState(), 1);
    controller.TogglePause();
    EXPECT_EQ(controller.GetState(), 0);
    controller.Stop();
    EXPECT_EQ(controller.GetState(), 2);
}

TEST_F(KxOpAnimationControllerTest, StepsStopAtTheEndsAndRewindGoesToZero) {
    KxOpAnimationController controller(&engine);
    controller.SetAnimation(Make({0, 5}));
    controller.SetTime(4.5);
    EXPECT_TRUE(controller.CanStepForward());
    // The default step is 1: 4.5 + 1 = 5.5 is cut to the duration, 5. There both forward queries
    // turn false, since local time equals duration.
    controller.StepForward();
    EXPECT_DOUBLE_EQ(controller.GetTime(), 5.0);
    EXPECT_FALSE(controller.CanStepForward());
    EXPECT_FALSE(controller.CanGoToEnd());
    controller.StepBack();
    EXPECT_DOUBLE_EQ(controller.GetTime(), 4.0);
    controller.SetTime(0.5);
    // 0.5 - 1 is below zero and is raised to 0, where neither stepping back nor rewinding is
    // offered.
    controller.StepBack();
    EXPECT_DOUBLE_EQ(controller.GetTime(), 0.0);
    EXPECT_FALSE(controller.CanStepBack());
    EXPECT_FALSE(controller.CanRewind());
    controller.GoToEnd();
    EXPECT_DOUBLE_EQ(controller.GetTime(), 5.0);
    EXPECT_TRUE(controller.CanRewind());
    controller.Rewind();
    EXPECT_DOUBLE_EQ(controller.GetTime(), 0.0);
}

TEST_F(KxOpAnimationControllerTest, GoToEndOfAnUnboundedSetDoesNothing) {
    KxOpAnimationController controller(&engine);
    KxOpAnimation* animation = Make({0, 5});
    // Makes the set's duration negative, which GoToEnd checks before it seeks, so the time stays
    // at 1. GetDuration shows the same value as 0.
    animation->SetUnbounded();
    controller.SetAnimation(animation);
    controller.SetTime(1.0);
    EXPECT_FALSE(controller.CanGoToEnd());
    controller.GoToEnd();
    EXPECT_DOUBLE_EQ(controller.GetTime(), 1.0);
    EXPECT_EQ(controller.GetDuration(), 0.0);
}

TEST_F(KxOpAnimationControllerTest, TheSameSetGivenAgainStaysAliveAndTheDestructorLeavesTheEngine) {
    auto* set = new KxOpAnimSet;
    set->Add(Make({0, 5}));
    // The test's own reference keeps the set readable after the controller is gone.
    set->AddRef();
    {
        KxOpAnimationController controller(&engine);
        controller.SetAnimSet(set);
        // One reference is the test's and one the controller's. Giving the set again adds one
        // before it drops one, so the count comes back to 2.
        EXPECT_EQ(set->referenceCount, 2);
        controller.SetAnimSet(set);
        EXPECT_EQ(set->referenceCount, 2);
        controller.Play();
        EXPECT_EQ(engine.GetSetCount(), 1);
    }
    // The set keeps playing without its controller, which no longer hears the engine.
    EXPECT_EQ(engine.GetSetCount(), 1);
    Elapse(1.0);
    EXPECT_DOUBLE_EQ(set->GetLocalTime(), 1.0);
    engine.RemoveAll();
    EXPECT_EQ(set->referenceCount, 1);
    set->Release();
}

TEST_F(KxOpAnimationControllerTest, ObserversHearTheEngineMoveTheSet) {
    KxOpAnimationController controller(&engine);
    controller.SetAnimation(Make({0, 5}));
    LoggingObserver observer(&controller);
    // Added after SetAnimation, whose two unconditional notifications would otherwise open the
    // log.
    controller.AddControllerObserver(&observer);
    controller.Play();
    Elapse(1.0);
    // Play leaves the time at 0, equal to the cached value, so only the state is told; the elapsed
    // second then changes only the time. The exact match also rules out repeated messages.
    const std::vector<std::string> expected = {"state 0", "time 1.000000"};
    EXPECT_EQ(observer.log, expected);
}

TEST_F(KxOpAnimationControllerTest, TheEngineControllerShowsTheEngineTimeAndHasNoPlayCommands) {
    KxOpAnimationEngineController controller(&engine, 10.0);
    EXPECT_EQ(controller.GetDuration(), 10.0);
    EXPECT_TRUE(controller.IsActive());
    EXPECT_EQ(controller.GetState(), 2);
    bool out = true;
    EXPECT_FALSE(controller.CanPlay(&out));
    EXPECT_FALSE(out);
    out = true;
    EXPECT_FALSE(controller.IsStarted(&out));
    EXPECT_FALSE(out);
    KxOpAnimation* animation = Make({0, 5});
    // Added straight to the engine, without a controller's set; one playing animation is enough
    // for state 0.
    engine.AddAnimation(animation);
    EXPECT_EQ(controller.GetState(), 0);
    controller.Play();
    controller.Stop();
    controller.GoToEnd();
    // Stop is empty in this controller, so the animation is still in the engine.
    EXPECT_EQ(engine.GetAnimationCount(), 1);
    controller.SetTime(3.0);
    EXPECT_EQ(engine.GetTime(), 3.0);
    EXPECT_EQ(controller.GetTime(), 3.0);
    // The engine still has its animation but none plays, so the state is 1 and not 2.
    engine.Pause(animation);
    EXPECT_EQ(controller.GetState(), 1);
    EXPECT_TRUE(controller.IsActive());
    EXPECT_EQ(controller.GetDuration(), 10.0);
}

}  // namespace animation_controller_test
