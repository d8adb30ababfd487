// Tours built from saved animation items: travel times from the speeds, pauses of cut views, the
// extra frame where one motion arrives first, smoothing and looping; the views played back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "testing/osmesa_viewer.h"
#include "testing/runtime_scope.h"
#include "viewer/navigator.h"
#include "views/anim_view.h"
#include "views/animation.h"
#include "views/animation_interpolate.h"
#include "views/animation_testing.h"
#include "views/cut_view.h"
#include "views/group_item.h"
#include "views/key_frame.h"
#include "views/view.h"

namespace saved_view_animation_test {

namespace {

using animation_testing::NewView;
using animation_testing::TestModel;

// Builds small tours in memory, lets KxOpSavedViewAnimation turn them into key frames and compares
// frame times, view indices and duration with values worked out from distance over speed. Tour
// holds one reference to the animation for the length of a test, and the small helpers read its
// frames back. Playback is checked in two ways: SetTime followed by Apply on a TestModel, or
// GetViewAt, which remembers the frame it gave last.
KxOpCutView* NewCut(double delay) {
    auto* cut = new KxOpCutView;
    cut->delay = delay;
    return cut;
}

// One vector comparison then checks the number of frames, their order and their times together.
std::vector<double> Times(const KxOpAnimation& a) {
    std::vector<double> out;
    for (int32_t i = 0; i < a.GetKeyFrameCount(); ++i) out.push_back(a.GetKeyFrame(i)->time);
    return out;
}

// The cast is unchecked. It holds because Build adds KxOpSavedViewKeyFrame objects and the tests
// assert the list of times before they ask for a frame by index.
const KxOpSavedViewKeyFrame& FrameAt(const KxOpAnimation& a, int32_t i) {
    return static_cast<const KxOpSavedViewKeyFrame&>(*a.GetKeyFrame(i));
}

const KxNvCamera& CameraOf(const KxOpSavedViewKeyFrame& frame) {
    return frame.view.GetValue().GetViewPoint().camera;
}

// An animation held by the test.
struct Tour {
    Tour() { animation->AddRef(); }
    ~Tour() { animation->Release(); }
    KxOpSavedViewAnimation* operator->() const { return animation; }
    // This initializer runs before the constructor body, so AddRef already has an object to count.
    KxOpSavedViewAnimation* animation = new KxOpSavedViewAnimation;
};

}  // namespace

// The move takes 10 / 5 = 2 s and the turn 1 s, so the tour lasts 2 s. Unsmoothed, a frame at 1 s
// holds the finished turn with the position 1 / 2 of the way, x = 5. Smoothing stretches the turn
// to 2 s as well, and no middle frame is made.
TEST(KxOpSavedViewAnimation, ATourOfTwoViewsWaitsForTheSlowerMotion) {
    const KxTestRuntimeScope runtime;
    for (uint32_t smooth : {0u, 1u}) {
        SCOPED_TRACE(smooth);
        KxOpAnimView item;
        item.smooth = smooth;
        item.AppendChild(NewView({0, 0, 0}, 0));
        item.AppendChild(NewView({10, 0, 0}, M_PI / 2));
        Tour tour;
        tour->Build(item, 5, M_PI / 2);
        EXPECT_EQ(tour->duration, 2);
        EXPECT_FALSE(tour->loop);
        EXPECT_EQ(tour->state, KxOpAnimation::eStopped);
        if (smooth) {
            EXPECT_EQ(Times(*tour.animation), (std::vector<double>{0, 2}));
            continue;
        }
        ASSERT_EQ(Times(*tour.animation), (std::vector<double>{0, 1, 2}));
        const KxNvCamera& middle = CameraOf(FrameAt(*tour.animation, 1));
        EXPECT_DOUBLE_EQ(middle.position.x, 5) << "halfway";
        const KxNvCamera& last = CameraOf(FrameAt(*tour.animation, 2));
        EXPECT_TRUE(KxLRotationSameWithin(&middle.rotation, &last.rotation, 1e-12)) << "the turn has arrived";
        // A middle frame carries the index of the view being left, so index 0 occurs twice and the
        // lookup below has to pick the earlier one.
        EXPECT_EQ(FrameAt(*tour.animation, 1).viewIndex, 0);
        EXPECT_EQ(FrameAt(*tour.animation, 2).viewIndex, 1);
        EXPECT_EQ(tour->FindViewKeyFrame(0), tour->GetKeyFrame(0)) << "the first of the view's frames";
        EXPECT_EQ(tour->FindViewKeyFrame(1), tour->GetKeyFrame(2));
        EXPECT_EQ(tour->FindViewKeyFrame(2), nullptr);
        EXPECT_TRUE(tour->HasValidKeys());
    }
}

// The move takes 2 / 2 = 1 s and the turn (pi / 2) / (pi / 8) = 4 s. The middle frame is a copy of
// the second view, with its rotation set back to 1 / 4 of the turn, which is pi / 8.
TEST(KxOpSavedViewAnimation, ATurnSlowerThanTheMoveGetsItsOwnFrame) {
    const KxTestRuntimeScope runtime;
    KxOpAnimView item;
    item.smooth = 0;
    item.AppendChild(NewView({0, 0, 0}, 0));
    item.AppendChild(NewView({2, 0, 0}, M_PI / 2));
    Tour tour;
    tour->Build(item, 2, M_PI / 8);  // a second to move, four to turn
    ASSERT_EQ(Times(*tour.animation), (std::vector<double>{0, 1, 4}));
    const KxNvCamera& middle = CameraOf(FrameAt(*tour.animation, 1));
    EXPECT_EQ(middle.position.x, 2) << "the position has arrived";
    // The tour starts unrotated, so the angle from this rotation is the amount turned so far.
    const KxLRotation start = {0, 0, 0, 1};
    EXPECT_NEAR(KxLRotationAngleBetween(&start, &middle.rotation, nullptr), M_PI / 8, 1e-12);
}

// The flattened items are a view, a cut and a view. The cut adds 3 to the running time and the
// view after it gets that same time, so the 50 units of distance cost nothing. The pair of cut and
// last view has no length and adds no frame.
TEST(KxOpSavedViewAnimation, ACutViewHoldsTheViewBeforeItUntilThePauseEnds) {
    const KxTestRuntimeScope runtime;
    KxOpAnimView item;
    item.AppendChild(NewView({0, 0, 0}, 0));
    item.AppendChild(NewCut(3));
    auto* folder = new KxOpFolderItem;  // folders open in place
    folder->AppendChild(NewView({50, 0, 0}, 1));
    item.AppendChild(folder);
    Tour tour;
    tour->Build(item, 1, 1);
    ASSERT_EQ(Times(*tour.animation), (std::vector<double>{0, 3}));
    EXPECT_EQ(tour->duration, 3);
    EXPECT_FALSE(FrameAt(*tour.animation, 0).interpolate);
    // The index counts the flattened items, cut view included, so the view in the folder is 2.
    EXPECT_EQ(FrameAt(*tour.animation, 1).viewIndex, 2);
    TestModel model;
    // The last time lies just short of the jump, where a blended frame would already show x close
    // to 50.
    for (double t : {0.0, 1.5, 2.999}) {
        tour->SetTime(t);
        tour->Apply(&model);
        EXPECT_EQ(model.view.GetViewPoint().camera.position.x, 0) << t;
    }
    tour->SetTime(3);
    tour->Apply(&model);
    EXPECT_EQ(model.view.GetViewPoint().camera.position.x, 50);
}

// Distance, turn and plane travel all come to 0, so Build falls back on one second. Otherwise both
// views would have time 0 and the pair would be skipped.
TEST(KxOpSavedViewAnimation, IdenticalViewsAreOneSecondApart) {
    const KxTestRuntimeScope runtime;
    KxOpAnimView item;
    item.AppendChild(NewView({1, 2, 3}, 0.5));
    item.AppendChild(NewView({1, 2, 3}, 0.5));
    Tour tour;
    tour->Build(item, 5, 5);
    EXPECT_EQ(Times(*tour.animation), (std::vector<double>{0, 1}));
    EXPECT_EQ(tour->duration, 1);
}

TEST(KxOpSavedViewAnimation, MovingClipPlanesSetTheTimeWhenTheCameraStays) {
    const KxTestRuntimeScope runtime;
    KxOpAnimView item;
    KxOpView* a = NewView({0, 0, 0}, 0);
    KxOpView* b = NewView({0, 0, 0}, 0);
    // Both planes have the same normal, which ClipPlaneTravel needs, as it skips pairs that face
    // different ways. The distances differ by 7 - 1 = 6, and 6 / 2 gives 3 s.
    a->GetValue().GetClipPlanes().SetPlane(0, {0, 1, 0}, {0, 1, 0}, eKxOaClipAlignTop, true);
    b->GetValue().GetClipPlanes().SetPlane(0, {0, 1, 0}, {0, 7, 0}, eKxOaClipAlignTop, true);
    a->GetValue().GetClipPlanes().SetEnabled(true);
    b->GetValue().GetClipPlanes().SetEnabled(true);
    item.AppendChild(a);
    item.AppendChild(b);
    Tour tour;
    tour->Build(item, 2, 1);
    EXPECT_EQ(tour->duration, 3) << "6 units of plane travel at 2 units a second";
}

TEST(KxOpSavedViewAnimation, AViewsOwnSpeedsWin) {
    const KxTestRuntimeScope runtime;
    KxOpAnimView item;
    KxOpView* a = NewView({0, 0, 0}, 0);
    // The mask bit makes the speed count; the value alone would be ignored. The speed comes from
    // the view being left, so the time is 20 / 10 = 2 s instead of 20 s at the given speed of 1.
    a->GetValue().GetViewPoint().mask |= KxNvViewPoint::eLinear;
    a->GetValue().GetViewPoint().linear = 10;
    item.AppendChild(a);
    item.AppendChild(NewView({20, 0, 0}, 0));
    Tour tour;
    tour->Build(item, 1, 1);
    EXPECT_EQ(tour->duration, 2);
    tour->Build(item, nullptr);  // no viewer: 1.0 each, but the view's own speed holds
    EXPECT_EQ(tour->duration, 2);
}

TEST(KxOpSavedViewAnimation, LoopingAndEmptyItems) {
    const KxTestRuntimeScope runtime;
    KxOpAnimView looping;
    looping.loop = 1;
    looping.AppendChild(NewView({0, 0, 0}, 0));
    looping.AppendChild(NewView({4, 0, 0}, 0));
    Tour tour;
    tour->Build(looping, 1, 1);
    // Looping replaces the end time 4 with -1, but the frames stay at 0 and 4. Time 5 is therefore
    // one second into the second round.
    EXPECT_EQ(tour->duration, -1);
    EXPECT_TRUE(tour->loop);
    tour->SetTime(5);
    EXPECT_EQ(tour->keyTime, 1) << "the time line repeats";

    struct Case {
        const char* name;
        std::vector<KxOpSavedItem*> children;
    };
    // None of these flattens to a list with a view in it, so Build returns right after clearing
    // the animation.
    Case cases[] = {
        {"no children", {}},
        {"only a cut view", {NewCut(2)}},
        {"an empty folder", {new KxOpFolderItem}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpAnimView item;
        for (KxOpSavedItem* child : c.children) item.AppendChild(child);
        // The state is set to playing in each round, and the first round also inherits the
        // duration -1 of the looping tour. The checks show that both are reset even when there is
        // nothing to build.
        tour->state = KxOpAnimation::ePlaying;
        tour->Build(item, 1, 1);
        EXPECT_EQ(tour->GetKeyFrameCount(), 0);
        EXPECT_EQ(tour->duration, 0);
        EXPECT_EQ(tour->state, KxOpAnimation::eStopped);
        std::unique_ptr<KxOpView> out;
        EXPECT_FALSE(tour->GetViewAt(1, &out));
        EXPECT_EQ(out, nullptr) << "left untouched";
    }
    // A single view has no travel: it gets one frame at 0, and the duration is left as Clear set
    // it.
    KxOpAnimView single;
    single.AppendChild(NewView({3, 0, 0}, 0));
    tour->Build(single, 1, 1);
    EXPECT_EQ(Times(*tour.animation), (std::vector<double>{0}));
    EXPECT_EQ(tour->duration, 0);
}

// The move takes 10 / 5 = 2 s and smoothing stretches the 1 s turn to match, so the frames lie at
// 0 and 2. Time 1 is halfway, x = 5. Times outside the tour stop at its ends: -1 gives the first
// view and 9 the last.
TEST(KxOpSavedViewAnimation, ViewsAtTimesBlendAndGiveTheirRecordsOnce) {
    const KxTestRuntimeScope runtime;
    KxOpAnimView item;
    item.smooth = 1;
    item.AppendChild(NewView({0, 0, 0}, 0));
    item.AppendChild(NewView({10, 0, 0}, 1));
    Tour tour;
    tour->Build(item, 5, 1);
    std::unique_ptr<KxOpView> view;
    ASSERT_TRUE(tour->GetViewAt(-1, &view));
    EXPECT_EQ(view->GetValue().GetViewPoint().camera.position.x, 0);
    ASSERT_TRUE(tour->GetViewAt(1, &view));
    EXPECT_DOUBLE_EQ(view->GetValue().GetViewPoint().camera.position.x, 5);
    // The frame that begins the span is remembered, not the one being approached.
    EXPECT_EQ(tour->lastViewKeyFrame, tour->GetKeyFrame(0));
    ASSERT_TRUE(tour->GetViewAt(9, &view));
    EXPECT_EQ(view->GetValue().GetViewPoint().camera.position.x, 10);

    // Restoring puts the first view back.
    TestModel model;
    tour->Restore(&model);
    EXPECT_EQ(model.view.GetViewPoint().camera.position.x, 0);
    // Restore runs the first frame against itself, which counts as one arrival.
    EXPECT_EQ(model.recordsApplied.size(), 1u);
}

TEST(KxOpSavedViewAnimation, AViewerGivesItsCurrentSpeedsElseItsNavigatorsDefaults) {
    KxTestOSMesaViewer viewer(16, 16);
    ASSERT_NE(viewer.navigator, nullptr);
    KxOpAnimView item;
    item.AppendChild(NewView({0, 0, 0}, 0));
    item.AppendChild(NewView({20, 0, 0}, 1));
    KxNvViewPoint& current = viewer.navigator->viewPoint;
    current.mask |= KxNvViewPoint::eLinear;
    current.linear = 10;
    // With the bit cleared, Build takes the navigator's default whatever number the viewpoint
    // still holds in angular.
    current.mask &= ~uint32_t(KxNvViewPoint::eAngular);
    viewer.navigator->defaultLinearSpeed = 4;
    viewer.navigator->defaultAngularSpeed = 0.25;
    Tour tour;
    tour->Build(item, &viewer);
    EXPECT_DOUBLE_EQ(tour->duration, 4) << "a turn of 1 at the default 0.25 outlasts 2 s of travel";
    // The viewpoint still holds 10, but without its bit the default 4 applies: 20 / 4 = 5 s of
    // travel against a turn of 1 s.
    current.mask &= ~uint32_t(KxNvViewPoint::eLinear);
    viewer.navigator->defaultAngularSpeed = 1;
    tour->Build(item, &viewer);
    EXPECT_DOUBLE_EQ(tour->duration, 5) << "20 at the default 4";
}

TEST(KxOpSavedViewKeyFrame, KeepsTheCurrentSpeedsAndAppliesRecordsOnlyOnArrival) {
    const KxTestRuntimeScope runtime;
    KxOpAnimView item;
    item.smooth = 1;
    KxOpView* first = NewView({0, 0, 0}, 0);
    KxOpView* second = NewView({10, 0, 0}, 0);
    // One override on the first view and two on the second, so the numbers in recordsApplied tell
    // which frame gave them.
    first->GetOverrides().PushBack(new KxOpOverrideHandle);
    second->GetOverrides().PushBack(new KxOpOverrideHandle);
    second->GetOverrides().PushBack(new KxOpOverrideHandle);
    second->GetRedlines().Append(KxOpRedline::Create(KxOpRedline::eLine));
    item.AppendChild(first);
    item.AppendChild(second);
    Tour tour;
    tour->Build(item, 10, 1);
    TestModel model;
    // Neither view has a speed of its own, so the model's angular speed must survive each Apply
    // while the camera is added to the mask.
    model.view.GetViewPoint().mask = KxNvViewPoint::eAngular;
    model.view.GetViewPoint().angular = 0.5;
    // The frames lie at 0 and 1. Times 0.2 and 0.5 share the first frame, so its override is
    // handed over once; 1.0 reaches the second.
    for (double t : {0.2, 0.5, 1.0}) {
        tour->SetTime(t);
        tour->Apply(&model);
    }
    EXPECT_EQ(model.recordsApplied, (std::vector<int32_t>{1, 2})) << "once per frame reached";
    EXPECT_EQ(model.redlinesShown, (std::vector<int32_t>{0, 0, 0})) << "a blending frame shows none";
    const KxNvViewPoint& vp = model.view.GetViewPoint();
    EXPECT_TRUE(vp.Has(KxNvViewPoint::eAngular | KxNvViewPoint::eCamera));
    EXPECT_EQ(vp.angular, 0.5);
    EXPECT_EQ(vp.camera.position.x, 10);

    // GetViewAt drops the records of a frame it gave before.
    std::unique_ptr<KxOpView> view;
    // Times 0.1 and 0.3 both fall in the first frame's span. The first call gives its override,
    // the second finds the frame remembered and releases it from the new view. Time 2 reaches the
    // last frame, whose two overrides come through.
    ASSERT_TRUE(tour->GetViewAt(0.1, &view));
    EXPECT_EQ(view->GetOverrides().GetLength(), 1);
    ASSERT_TRUE(tour->GetViewAt(0.3, &view));
    EXPECT_EQ(view->GetOverrides().GetLength(), 0);
    ASSERT_TRUE(tour->GetViewAt(2, &view));
    EXPECT_EQ(view->GetOverrides().GetLength(), 2);
    EXPECT_EQ(view->GetRedlines().GetCount(), 0) << "the last frame blends: no redlines";
}

TEST(KxOpViewAnimation, CameraAndClipPlanesComeBackWhenTheyLeave) {
    const KxTestRuntimeScope runtime;
    TestModel model;
    model.view.GetViewPoint().mask = KxNvViewPoint::eCamera;
    model.view.GetViewPoint().camera.position = {1, 2, 3};
    model.view.GetClipPlanes().SetEnabled(true);
    auto* camera = new KxOpCameraAnimation;
    camera->AddRef();
    camera->Prepare(&model);
    model.view.GetViewPoint().camera.position = {9, 9, 9};
    camera->Restore(&model);
    EXPECT_EQ(model.view.GetViewPoint().camera.position.y, 2);
    // The camera stored by Prepare is still {1, 2, 3}, so staying at 9 shows that the flag alone
    // stops Restore.
    camera->SetRestoreCamera(false);
    EXPECT_FALSE(camera->GetRestoreCamera());
    model.view.GetViewPoint().camera.position = {9, 9, 9};
    camera->Restore(&model);
    EXPECT_EQ(model.view.GetViewPoint().camera.position.y, 9) << "told not to";
    camera->Release();

    // The section animation has no such switch: Restore puts the stored planes back, their enabled
    // state included, whenever it has a model.
    auto* section = new KxOpSectionAnimation;
    section->AddRef();
    section->Prepare(&model);
    model.view.GetClipPlanes().SetEnabled(false);
    section->Restore(&model);
    EXPECT_TRUE(model.view.GetClipPlanes().IsEnabled());
    section->Release();
}

}  // namespace saved_view_animation_test
