// The document's tour player and recorder over a real extended kernel: the host's one-shot timers
// run from a queue the test drains, an OSMesa viewer counts its progressive brackets, and the
// recorder's clock is the test's.
#include "kernel/saved_view_animation_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_ex_testing.h"
#include "kernel/kernel_viewer_ex.h"
#include "runtime/timer.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "viewer/viewpoint.h"
#include "views/anim_view.h"
#include "views/animation.h"
#include "views/animation_testing.h"
#include "views/cut_view.h"
#include "views/group_item.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace saved_view_animation_controller_test {

namespace {

using animation_testing::NewView;

// One-shot timers kept in a queue until the test fires them.
class TimerKernel : public KxOpKernelEx {
public:
    TimerKernel() : KxOpKernelEx(nullptr, false) {}
    // Nothing is waited for and nobody is called back here: the request is only noted under a new
    // id, counted from 1. A started timer runs out when a test calls Fire, so playback advances in
    // steps the test chooses.
    int32_t StartTimer(double seconds, KxOpKernelTimerInterface*) override {
        intervals.push_back(seconds);
        pending.push_back(++m_lastId);
        return m_lastId;
    }
    // An id that is not pending is passed over, so stopping a timer that Fire has already taken
    // out changes nothing.
    void StopTimer(int32_t id, KxOpKernelTimerInterface*) override { std::erase(pending, id); }

    // Grows with each request and is never trimmed, so its last entry is the latest interval asked
    // for, even once that timer has fired or been stopped.
    std::vector<double> intervals;
    std::vector<int32_t> pending;

private:
    int32_t m_lastId = 0;
};

// Counts the brackets of progressive drawing.
class CountingViewer : public KxOpKernelViewerEx {
public:
    CountingViewer() : KxOpKernelViewerEx(nullptr) {}
    void BeginProgressive() override {
        ++begins;
        KxOpKernelViewerEx::BeginProgressive();
    }
    void EndProgressive() override {
        ++ends;
        KxOpKernelViewerEx::EndProgressive();
    }
    int32_t begins = 0;
    int32_t ends = 0;
};

// FakeNow receives nothing but the stamp to fill and has no fixture to read from, so the time
// lives outside the fixture. SetUp sets it anew for each test, and after that Elapse alone moves
// it.
int64_t g_now = 0;

// The recorder's clock: the test moves it.
void FakeNow(int64_t* stamp) {
    *stamp = g_now;
}

// Moves the recorder's time only. Playback is measured from the engine's last tick, which Fire
// shifts instead.
void Elapse(double seconds) {
    KxUTime::AddSeconds(&g_now, seconds);
}

class KxOpSavedViewAnimationControllerTest : public KxOpKernelExComponentsTest {
protected:
    void SetUp() override {
        KxOpKernelExComponentsTest::SetUp();
        KxOpSavedViewsElement::Init();
        kernel = std::make_unique<TimerKernel>();
        kernel->SetCurrentPartition(new KxOaPartition(2));
        KxOpElementClass* viewClass = KxOpCurrentViewElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(viewClass, kernel.get(), 0, nullptr);
        // The result is dropped because the call is made for its effect: the current view element
        // has to exist before Navigate dereferences GetCurrentViewpoint without a check.
        kernel->GetElementForEdit(viewClass->index, lock.GetRegistration());
        viewer.AttachKernel(kernel.get());
        kernel->SetPrimaryViewer(&viewer);
        controller = kernel->GetSavedViewController();
        KxUTime::Now(&g_now);
        // Set before any test can start recording, so that the frames' times come from Elapse and
        // not from the speed of the machine.
        controller->SetClock(FakeNow);
    }
    // Undoes SetUp from the outside in: the animations leave the engine while kernel and viewer
    // still exist, then the two let go of each other, and only then is the kernel deleted. The
    // viewer is a fixture member and outlives the kernel, so it must not stay attached to it.
    void TearDown() override {
        kernel->GetAnimationEngine()->RemoveAll();
        kernel->SetPrimaryViewer(nullptr);
        viewer.DetachKernel();
        kernel.reset();
        KxOpSavedViewsElement::Term();
        KxOpKernelExComponentsTest::TearDown();
    }
    // The current animation element takes a tour of three views 10 units apart at 10 per second,
    // a cut of one second in the middle; the controller rebuilds its tour from the change.
    void SetTour(int32_t endAction) {
        KxOpElementClass* record = KxOpCurrentAnimationElement::GetClass();
        {
            // The lock ends with this block, which lets the element's change reach the controller.
            // The assertion after the block depends on that: GetAnimSet is read only once the edit
            // is complete.
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel.get(), 0, nullptr);
            auto* element = static_cast<KxOpCurrentAnimationElement*>(
                kernel->GetElementForEdit(record->index, lock.GetRegistration()));
            KxOpAnimView& tour = element->GetAnimation();
            tour.SetName(u"Tour");
            tour.AppendChild(SpeedView({0, 0, 0}));
            tour.AppendChild(SpeedView({10, 0, 0}));
            auto* cut = new KxOpCutView;
            // From x 0 to 10 at 10 per second takes 1 s, the cut takes its delay of 1 s, and the
            // jump to x 20 takes no time: 2.0 s in all. Were the last ten units flown too, the
            // tour would last 3.0 s.
            cut->delay = 1.0;
            tour.AppendChild(cut);
            tour.AppendChild(SpeedView({20, 0, 0}));
        }
        ASSERT_NE(controller->GetAnimSet(), nullptr) << "rebuilt from the element's change";
        // The end action belongs to the set the controller has built, so it can only be given
        // after the rebuild above.
        controller->GetAnimSet()->SetEndAction(endAction);
    }
    static KxOpView* SpeedView(KxLVec3f position) {
        KxOpView* view = NewView(position, 0);
        KxNvViewPoint& vp = view->GetValue().GetViewPoint();
        vp.linear = 10;
        vp.angular = 1;
        // The two mask bits mark the speeds as given; they are added to the bits NewView has set,
        // so the camera position stays valid.
        vp.mask |= KxNvViewPoint::eLinear | KxNvViewPoint::eAngular;
        return view;
    }
    // The pending timer fires after the engine's clock moved on by seconds.
    void Fire(double seconds) {
        KxOpKernelAnimationEngine* engine = kernel->GetAnimationEngine();
        // Exactly one timer may be waiting: none would mean that playback has stalled, two that a
        // command started a second timer beside the first.
        ASSERT_EQ(kernel->pending.size(), 1u);
        const int32_t id = kernel->pending.back();
        // A one-shot timer is used up when its callback comes, so the id leaves the queue before
        // OnTimer. Whatever is pending afterwards was started by that callback.
        kernel->pending.pop_back();
        int64_t stamp = engine->GetLastTick();
        // The last tick is put back instead of waiting, so the engine finds about that many
        // seconds gone by. The real time spent in the test is added on top, hence the tolerances
        // where the tests compare times.
        KxUTime::AddSeconds(&stamp, -seconds);
        engine->SetLastTick(stamp);
        engine->OnTimer(kernel.get(), id);
    }
    int32_t Status(int32_t command) {
        // Starts at a value that no test expects, so a command that leaves the status unwritten
        // shows up as a failed comparison.
        int32_t status = -1;
        EXPECT_TRUE(controller->Command(command, &status, nullptr));
        return status;
    }
    // Moves the current view's camera (and planes) as a navigation of the user would.
    void Navigate(double x, const KxOaClipPlaneSet* planes, bool interacting) {
        if (interacting) viewer.BeginProgressive();
        {
            // The lock closes before EndProgressive, so an interactive change goes out while the
            // viewer is still inside its bracket. Null planes leave the planes of viewer and
            // kernel as they were; otherwise both get the same set.
            KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x100, nullptr);
            kernel->GetCurrentViewpoint()->mask |= KxNvViewPoint::eCamera;
            kernel->GetCurrentViewpoint()->camera.position = {x, 0, 0};
            if (planes) {
                viewer.clipPlanes = *planes;
                *kernel->GetClipPlanes() = *planes;
            }
        }
        if (interacting) viewer.EndProgressive();
    }

    // Declared before the kernel and therefore destroyed after it.
    KxTestOSMesaHost<CountingViewer> viewer{16, 16};
    std::unique_ptr<TimerKernel> kernel;
    KxOpSavedViewAnimationController* controller = nullptr;
};

KxOaClipPlaneSet PlaneAt(double z) {
    KxOaClipPlaneSet planes;
    // The plane faces along z and passes through height z, so two of these planes lie as far apart
    // as their arguments: PlaneAt(5) and PlaneAt(3) are 2 units from each other.
    planes.SetPlane(0, {0, 0, 1}, {0, 0, z}, KxOaClipPlaneSet::DefaultAlignment(0), true);
    planes.SetEnabled(true);
    return planes;
}

}  // namespace

TEST_F(KxOpSavedViewAnimationControllerTest, PlayingRunsOnTheHostsTimersUntilTheEnd) {
    SetTour(KxOpAnimation::ePauseAtEnd);
    const double duration = controller->GetDuration();
    EXPECT_DOUBLE_EQ(duration, 2.0) << "two legs of one second, the cut jumping";
    EXPECT_TRUE(controller->Command(2, nullptr, nullptr));
    ASSERT_EQ(kernel->pending.size(), 1u);
    EXPECT_LE(kernel->intervals.back(), 0.05);
    EXPECT_EQ(viewer.begins, 1);
    // In these tests a status of 10 goes with a command that cannot run now, 9 with one that can,
    // and 5 with one whose state is on.
    EXPECT_EQ(Status(16), 10) << "nothing to play backward at the start";
    Fire(0.5);
    EXPECT_NEAR(controller->GetTime(), 0.5, 0.05) << "the seconds measured since the last tick";
    // Compared with the controller's own time and not with 0.5, so the tight tolerance holds
    // although the real clock adds a little to each step.
    EXPECT_NEAR(kernel->GetCurrentViewpoint()->camera.position.x, 10.0 * controller->GetTime(), 1e-6);
    EXPECT_EQ(Status(12), 5) << "playing forward";
    EXPECT_EQ(Status(16), 9) << "may play backward";
    EXPECT_EQ(Status(14), 9) << "may pause";
    int32_t status = -1;
    EXPECT_TRUE(controller->Command(9, &status, nullptr));
    EXPECT_EQ(status, 0);
    Fire(0.3);
    EXPECT_NEAR(controller->GetTime(), 0.8, 0.1);
    // Pause (its timer runs out without a new one) and resume, then turn back in place.
    EXPECT_TRUE(controller->Command(4, nullptr, nullptr));
    EXPECT_EQ(controller->GetState(), 1);
    EXPECT_EQ(viewer.ends, 1);
    EXPECT_EQ(Status(14), 5) << "paused";
    // Pausing left the timer in the queue; it runs out here once and must not be followed by
    // another.
    Fire(0.1);
    EXPECT_TRUE(kernel->pending.empty()) << "nothing plays, no new timer";
    EXPECT_TRUE(controller->Command(4, nullptr, nullptr));
    EXPECT_EQ(controller->GetState(), 0);
    EXPECT_EQ(viewer.begins, 2);
    const double at = controller->GetTime();
    EXPECT_TRUE(controller->Command(6, nullptr, nullptr));
    EXPECT_NEAR(controller->GetTime(), at, 0.05);
    EXPECT_EQ(Status(16), 5) << "playing backward";
    EXPECT_TRUE(controller->Command(2, nullptr, nullptr));
    // Two changes of direction while playing must still leave a single timer, or the tour would
    // advance twice per interval.
    ASSERT_EQ(kernel->pending.size(), 1u);
    // Ten seconds are far more than the tour has left, so the time has to stop at 2.0 and not run
    // on past it.
    Fire(10.0);
    EXPECT_EQ(controller->GetState(), 1) << "paused at the end";
    EXPECT_DOUBLE_EQ(controller->GetTime(), duration);
    EXPECT_TRUE(kernel->pending.empty());
    // One bracket ran from the start to the pause and one from the resume to the end; turning
    // around opened none.
    EXPECT_EQ(viewer.ends, 2);
    EXPECT_EQ(viewer.begins, 2);
    EXPECT_NEAR(kernel->GetCurrentViewpoint()->camera.position.x, 20.0, 1e-9);
}

TEST_F(KxOpSavedViewAnimationControllerTest, WithEndActionZeroTheLastFrameKeepsPlayingUntilStopped) {
    SetTour(KxOpAnimation::eKeepPlaying);
    EXPECT_TRUE(controller->Command(2, nullptr, nullptr));
    // The same overshoot as in the pausing tour, but the state stays 0 and a new timer waits, with
    // the camera held at the last view, x 20.
    Fire(10.0);
    EXPECT_EQ(controller->GetState(), 0);
    EXPECT_EQ(kernel->pending.size(), 1u);
    EXPECT_NEAR(kernel->GetCurrentViewpoint()->camera.position.x, 20.0, 1e-9);
    EXPECT_TRUE(controller->Command(5, nullptr, nullptr));
    EXPECT_EQ(controller->GetState(), 2);
    EXPECT_TRUE(kernel->pending.empty());
    EXPECT_EQ(viewer.ends, 1);
}

TEST_F(KxOpSavedViewAnimationControllerTest, RecordingTakesFramesWithSpeedsAndNamesTheAnimation) {
    // A saved animation "P1" takes the first number.
    {
        KxOpElementClass* record = KxOpSavedViewsElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel.get(), 0, nullptr);
        auto* element = static_cast<KxOpSavedViewsElement*>(
            kernel->GetElementForEdit(record->index, lock.GetRegistration()));
        auto* taken = new KxOpAnimView;
        taken->SetName(u"P1");
        element->GetRoot()->AppendChild(taken);
    }
    controller->SetAnimationPrefix(u"P");
    EXPECT_EQ(Status(13), 9) << "may record";
    // Puts the camera at x 0 before recording starts, so the first frame has a known place from
    // which the first speed can be worked out.
    Navigate(0, nullptr, false);
    EXPECT_TRUE(controller->Command(3, nullptr, nullptr));
    EXPECT_EQ(Status(13), 5);
    ASSERT_TRUE(controller->IsRecording());
    Elapse(1.0);
    Navigate(10, nullptr, true);
    Elapse(1.0);
    const KxOaClipPlaneSet at5 = PlaneAt(5), at3 = PlaneAt(3);
    Navigate(10, &at5, true);
    Elapse(1.0);
    Navigate(10, &at3, true);
    Elapse(1.0);
    Navigate(10, &at5, true);
    Elapse(0.5);
    // A change outside a progressive bracket is a jump: it is recorded as the cut XXX0, whose
    // delay is the 0.5 s since the last frame, followed by Frame0005 at x 20.
    Navigate(20, &at5, false);
    // Nothing while no time has passed.
    Navigate(30, &at5, false);

    const KxOpAnimView* recording = controller->GetRecording();
    ASSERT_NE(recording, nullptr);
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < recording->GetChildCount(); ++i)
        names.emplace_back(recording->GetChild(i)->GetName());
    const std::vector<std::u16string> expected = {u"Frame0000", u"Frame0001", u"Frame0002", u"Frame0003",
                                                  u"Frame0004", u"XXX0",      u"Frame0005"};
    // An assertion that ends the test, because the lines below index the children and cast them by
    // position: 5 is the cut, the others are views.
    ASSERT_EQ(names, expected);
    const auto linear = [&](int32_t i) {
        return static_cast<KxOpView*>(recording->GetChild(i))->GetValue().GetViewPoint().linear;
    };
    // The speed of a leg is kept on the view where it starts: Frame0000 holds the 10 units flown
    // to Frame0001 in one second.
    EXPECT_DOUBLE_EQ(linear(0), 10.0) << "10 units in a second";
    EXPECT_DOUBLE_EQ(linear(2), 2.0) << "the plane from 5 to 3";
    EXPECT_DOUBLE_EQ(linear(3), 2.0) << "and back, a speed all the same";
    EXPECT_DOUBLE_EQ(static_cast<const KxOpCutView*>(recording->GetChild(5))->delay, 0.5);

    // Playback is refused while recording.
    EXPECT_FALSE(controller->Command(2, nullptr, nullptr));
    EXPECT_EQ(Status(12), 10);
    EXPECT_TRUE(controller->Command(5, nullptr, nullptr));
    EXPECT_FALSE(controller->IsRecording());
    KxOpAnimView* current = kernel->GetCurrentAnimation();
    ASSERT_NE(current, nullptr);
    // P1 is taken by the saved animation, so the prefix gets the next free number.
    EXPECT_EQ(std::u16string(current->GetName()), u"P2");
    EXPECT_EQ(current->GetChildCount(), 7);
    ASSERT_NE(controller->GetRecordingAnimation(), nullptr) << "rebuilt from the recording";
    EXPECT_TRUE(controller->Command(2, nullptr, nullptr));
    EXPECT_EQ(Status(13), 10) << "a recorded animation plays";
    EXPECT_FALSE(controller->Command(3, nullptr, nullptr));
}

}  // namespace saved_view_animation_controller_test
