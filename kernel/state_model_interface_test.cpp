// The kernel's engine with the document as its model: a tour of saved views moves the current-view
// element, redlines land in the redline element under the engine's name, updates are kernel edits
// and playback brackets the primary viewer's progressive drawing.
#include "kernel/state_model_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_ex_testing.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/node_overrides_testing.h"
#include "kernel/view_settings.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "tools/redline_element.h"
#include "viewer/viewpoint.h"
#include "views/anim_view.h"
#include "views/animation.h"
#include "views/animation_testing.h"
#include "views/shadow_elements.h"
#include "views/view.h"

namespace state_model_interface_test {

namespace {

using animation_testing::NewView;

using KxOpStateModelInterfaceTest = KxOpKernelExComponentsTest;

// An empty scene whose current view element exists.
void GiveScene(KxOpKernelEx& kernel) {
    // The partition is set before the element is asked for, since the current view element is made
    // in the scene the kernel holds at that moment.
    kernel.SetCurrentPartition(new KxOaPartition(2));
    KxOpElementClass* viewClass = KxOpCurrentViewElement::GetClass();
    // The edit needs this lock's registration, and the lock object lives until the function
    // returns, so the element is fetched for edit while the lock is held.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(viewClass, &kernel, 0, nullptr);
    kernel.GetElementForEdit(viewClass->index, lock.GetRegistration());
}

// A tour the test holds a reference on.
struct Tour {
    // The member initialiser at the bottom runs before this body, so the animation exists when the
    // reference is taken. The destructor gives back that one reference.
    Tour() { animation->AddRef(); }
    ~Tour() { animation->Release(); }
    KxOpSavedViewAnimation* animation = new KxOpSavedViewAnimation;
};

}  // namespace

// Steps the engine through a two-second tour and compares the kernel's current viewpoint with two
// sources: the view the animation itself computes, and a position worked out by hand.
TEST_F(KxOpStateModelInterfaceTest, TheKernelsEngineMovesTheCurrentViewAlongATour) {
    KxOpKernelEx kernel(nullptr, false);
    GiveScene(kernel);
    KxOpKernelAnimationEngine* engine = kernel.GetAnimationEngine();
    ASSERT_EQ(engine->GetModel(), engine->GetStateModel());
    KxOpAnimView item;
    // The two views lie 10 units and a quarter turn apart. At 5 units per second the move takes 10
    // / 5 = 2 seconds and the turn takes (pi/2) / (pi/2) = 1 second, so the longer one sets the
    // duration of 2.
    item.AppendChild(NewView({0, 0, 0}, 0));
    item.AppendChild(NewView({10, 0, 0}, M_PI / 2));
    Tour tour;
    tour.animation->Build(item, 5, M_PI / 2);
    ASSERT_EQ(tour.animation->duration, 2);
    engine->AddAnimation(tour.animation);
    // The engine's clock need not stand at zero, so the sample times are offsets from this
    // reading.
    const double start = engine->GetTime();
    for (double t : {0.0, 0.5, 1.0, 1.5, 2.0}) {
        SCOPED_TRACE(t);
        engine->SetTime(start + t);
        std::unique_ptr<KxOpView> expected;
        // The expected view is taken at the key time the engine has just set on the animation, so
        // this checks that the kernel received what the tour yields for that time.
        ASSERT_TRUE(tour.animation->GetViewAt(tour.animation->keyTime, &expected));
        const KxNvViewPoint* current = kernel.GetCurrentViewpoint();
        ASSERT_NE(current, nullptr);
        const KxNvCamera& want = expected->GetValue().GetViewPoint().camera;
        EXPECT_NEAR(current->camera.position.x, want.position.x, 1e-9);
        // This check doesn't depend on GetViewAt: at t = 0.5 the camera must stand at 2.5, at t =
        // 2 at the far end, 10.
        EXPECT_NEAR(current->camera.position.x, 5.0 * t, 1e-9) << "10 units at 5 per second";
        // A quaternion and its negative are the same rotation, so the absolute value of their dot
        // product is compared with 1 instead of the components one by one.
        EXPECT_NEAR(std::fabs(current->camera.rotation.x * want.rotation.x +
                              current->camera.rotation.y * want.rotation.y +
                              current->camera.rotation.z * want.rotation.z +
                              current->camera.rotation.w * want.rotation.w),
                    1.0, 1e-9);
    }
    // The tour is taken off the engine while both still exist; the local tour is destroyed before
    // the kernel.
    engine->RemoveAll();
}

// Shows a list of two redlines, checks what the element took over, then shows an empty list and
// checks that the same element is emptied.
TEST_F(KxOpStateModelInterfaceTest, RedlinesGoToTheRedlineElementUnderTheEnginesName) {
    KxOpKernelEx kernel(nullptr, false);
    GiveScene(kernel);
    KxOpStateModelInterface* model = kernel.GetAnimationEngine()->GetStateModel();
    KxNvViewPoint* viewpoint = kernel.GetCurrentViewpoint();
    ASSERT_NE(viewpoint, nullptr);
    // The mask bit is set along with the position, so the viewpoint carries a camera of its own.
    // Its uneven coordinates make the camera comparison below tell it from one left at the origin.
    viewpoint->mask |= KxNvViewPoint::eCamera;
    viewpoint->camera.position = {3, 4, 5};
    KxOpRedlineList redlines;
    redlines.Append(KxOpRedline::Create(KxOpRedline::eLine));
    redlines.Append(KxOpRedline::Create(KxOpRedline::eText));
    redlines.world3d = 1;
    model->ShowRedlines(redlines);
    KxOpRedlineElement* element = KxOpRedlineElement::Of(&kernel);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->redlines.GetCount(), 2);
    // Different pointers prove that the element owns separate redlines, so the local list can go
    // away without touching the document.
    EXPECT_NE(element->redlines.GetAt(0), redlines.GetAt(0)) << "a copy";
    EXPECT_EQ(element->redlines.world3d, 1);
    EXPECT_STREQ(element->owner.GetData(), "KxOpKernelAnimationEngine");
    EXPECT_EQ(element->camera, viewpoint->GetEffectiveCamera());
    // An empty list is how redlines are taken away: the element stays in place and its pointer
    // remains usable, just with no entries.
    model->ShowRedlines(KxOpRedlineList());
    EXPECT_EQ(element->redlines.GetCount(), 0);
}

TEST_F(KxOpStateModelInterfaceTest, UpdatesAreOneEditAndPlaybackIsProgressiveDrawing) {
    // The viewer is declared before the kernel and so outlives it, because locals are destroyed in
    // reverse order.
    KxTestOSMesaHost<KxOpKernelViewerEx> viewer(16, 16, nullptr);
    KxOpKernelEx kernel(nullptr, false);
    GiveScene(kernel);
    viewer.AttachKernel(&kernel);
    kernel.SetPrimaryViewer(&viewer);
    KxOpStateModelInterface* model = kernel.GetAnimationEngine()->GetStateModel();
    // Depth is compared with this starting value rather than with zero, so the test holds whatever
    // edits are already open.
    const int32_t depth = kernel.GetEditDepth();
    model->BeginUpdate(0.0);
    EXPECT_EQ(kernel.GetEditDepth(), depth + 1);
    model->EndUpdate();
    EXPECT_EQ(kernel.GetEditDepth(), depth);
    EXPECT_EQ(viewer.renderTraversal.progressiveFramesLeft, 0);
    model->StartPlayback();
    // One progressive frame stays pending for as long as playback runs, and stopping brings the
    // count back to 0.
    EXPECT_EQ(viewer.renderTraversal.progressiveFramesLeft, 1);
    model->StopPlayback();
    EXPECT_EQ(viewer.renderTraversal.progressiveFramesLeft, 0);
    // Without a primary viewer there is nothing to bracket. The two calls have no expectations:
    // they pass by returning.
    kernel.SetPrimaryViewer(nullptr);
    model->StartPlayback();
    model->StopPlayback();
}

}  // namespace state_model_interface_test

namespace state_model_interface_test {

namespace {

using Links = KxOpModelInterface::Links;

KxLTransform3f Moved(double x) {
    KxLTransform3f move;
    const KxLVec3f by{x, 0, 0};
    KxLTransform3f::Translate(&move, &by);
    return move;
}

// The document over a scene of 2^2 leaf occurrences with a core shape each: two groups of two.
class KxOpStateModelInterfaceSceneTest : public KxOpKernelExComponentsTest {
protected:
    // The order matters: the components come up before the tree that uses them, and the kernel is
    // made last because it is given the tree's partition as both its partition and its scene root.
    void SetUp() override {
        KxOpKernelExComponentsTest::SetUp();
        components = std::make_unique<node_overrides_testing::Components>();
        KxOpShadowElements::Init();
        tree = std::make_unique<node_overrides_testing::SharedTree>(2, 1, true);
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        kernel->SetCurrentPartition(tree->partition);
        kernel->SetCurrentSceneRoot(tree->partition);
        model = kernel->GetAnimationEngine()->GetStateModel();
        // The group holds one path, the root's first child, while each entry of single holds the
        // path of one leaf. Tests write through the group and read back leaf by leaf.
        group.PushBack(tree->Root()->firstChild);
        for (KxOaInstanceLink* leaf : tree->leaves) {
            Links one;
            one.PushBack(leaf);
            single.push_back(std::move(one));
        }
    }
    void TearDown() override {
        // The kernel goes first because it still refers to the tree's partition; the rest follows
        // in the reverse order of SetUp. The model pointer is stale from here on.
        kernel.reset();
        tree.reset();
        KxOpShadowElements::Term();
        components.reset();
        KxOpKernelExComponentsTest::TearDown();
    }
    // Whether the leaf lies below the first group.
    bool InGroup(size_t leaf) const {
        // The walk starts at the leaf itself and climbs the parents, so the group's own link would
        // count as inside too.
        for (KxOaInstanceLink* up = tree->leaves[leaf]; up; up = up->parent)
            if (up == group[0]) return true;
        return false;
    }
    template <typename Edit>
    void Update(Edit edit) {
        // Runs the edit between BeginUpdate and EndUpdate, so that everything the callable does
        // belongs to one kernel edit.
        model->BeginUpdate(0);
        edit();
        model->EndUpdate();
    }

    std::unique_ptr<node_overrides_testing::Components> components;
    std::unique_ptr<node_overrides_testing::SharedTree> tree;
    std::unique_ptr<KxOpKernelEx> kernel;
    // Borrowed from the kernel's animation engine, not owned.
    KxOpStateModelInterface* model = nullptr;
    Links group;
    std::vector<Links> single;
};

}  // namespace

TEST_F(KxOpStateModelInterfaceSceneTest, TemporaryMovesColoursAndHidingReachTheLeavesBelowEachPath) {
    ASSERT_EQ(tree->leaves.size(), 4u);
    // The loops below use InGroup as the expected result, so the split into leaves 0 and 1 inside
    // and 2 and 3 outside is pinned first.
    ASSERT_TRUE(InGroup(0) && InGroup(1) && !InGroup(2) && !InGroup(3));
    // The move is set once on the group's path and read per leaf: leaves 0 and 1 must report x =
    // 3, leaves 2 and 3 must report 0.
    Update([&] { model->ApplyTransform(group, true, Moved(3)); });
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        KxLTransform3f got;
        model->GetTransform(single[i], &got);
        KxLVec3f by;
        EXPECT_EQ(KxLTransform3f::GetTranslation(&got, &by)->x, InGroup(i) ? 3 : 0)
            << "moved only below the path";
    }
    Update([&] { model->ResetTransforms(); });
    KxLTransform3f after;
    model->GetTransform(single[0], &after);
    KxLVec3f by;
    EXPECT_EQ(KxLTransform3f::GetTranslation(&after, &by)->x, 0);

    // The colour goes to the group and the transparency to a leaf outside it, so no leaf has both.
    // Leaf 3 must report a transparency but no colour, leaf 2 neither.
    Update([&] {
        model->SetColour(group, {1, 0.5, 0});
        model->SetTransparency(single[3], 0.25);
    });
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        KxLVec3f colour{0, 0, 0};
        // The return value tells whether an override exists; the colour is looked at only where
        // one is expected.
        EXPECT_EQ(model->GetColour(single[i], &colour), InGroup(i));
        if (InGroup(i)) {
            EXPECT_EQ(colour.y, 0.5);
        }
        double transparency = 0;
        EXPECT_EQ(model->GetTransparency(single[i], &transparency), i == 3);
    }
    Update([&] { model->ResetColours(); });
    KxLVec3f colour;
    EXPECT_FALSE(model->GetColour(single[0], &colour));
    double transparency = 0;
    EXPECT_TRUE(model->GetTransparency(single[3], &transparency)) << "colours alone were reset";
    EXPECT_EQ(transparency, 0.25);
    // ResetAppearances also takes off the transparency that ResetColours left in place.
    Update([&] { model->ResetAppearances(); });
    EXPECT_FALSE(model->GetTransparency(single[3], &transparency));

    model->SetHidden(group, true);
    // Hiding is observed through the shapes: those below the group gain a dynamic transform, and
    // showing the group again must remove it.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(tree->shapes[i]->HasDynamicTransform(), InGroup(i)) << i;
    model->SetHidden(group, false);
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(tree->shapes[i]->HasDynamicTransform()) << i;
}

}  // namespace state_model_interface_test
