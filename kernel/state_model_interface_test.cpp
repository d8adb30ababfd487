// The kernel's engine with the document as its model: a tour of saved views moves the current-view
// element, redlines land in the redline element under the engine's name, updates are kernel edits
// and playback brackets the primary viewer's progressive drawing.
#include "kernel/state_model_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kernel/auto_lock.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_ex_testing.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/view_settings.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "tools/redline_element.h"
#include "viewer/viewpoint.h"
#include "views/anim_view.h"
#include "views/animation.h"
#include "views/animation_testing.h"
#include "views/view.h"

namespace state_model_interface_test {

namespace {

using animation_testing::NewView;

using KxOpStateModelInterfaceTest = KxOpKernelExComponentsTest;

// An empty scene whose current view element exists.
void GiveScene(KxOpKernelEx& kernel) {
    kernel.SetCurrentPartition(new KxOaPartition(2));
    KxOpElementClass* viewClass = KxOpCurrentViewElement::GetClass();
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(viewClass, &kernel, 0, nullptr);
    kernel.GetElementForEdit(viewClass->index, lock.GetRegistration());
}

// A tour the test holds a reference on.
struct Tour {
    Tour() { animation->AddRef(); }
    ~Tour() { animation->Release(); }
    KxOpSavedViewAnimation* animation = new KxOpSavedViewAnimation;
};

}  // namespace

TEST_F(KxOpStateModelInterfaceTest, TheKernelsEngineMovesTheCurrentViewAlongATour) {
    KxOpKernelEx kernel(nullptr, false);
    GiveScene(kernel);
    KxOpKernelAnimationEngine* engine = kernel.GetAnimationEngine();
    ASSERT_EQ(engine->GetModel(), engine->GetStateModel());
    KxOpAnimView item;
    item.AppendChild(NewView({0, 0, 0}, 0));
    item.AppendChild(NewView({10, 0, 0}, M_PI / 2));
    Tour tour;
    tour.animation->Build(item, 5, M_PI / 2);
    ASSERT_EQ(tour.animation->duration, 2);
    engine->AddAnimation(tour.animation);
    const double start = engine->GetTime();
    for (double t : {0.0, 0.5, 1.0, 1.5, 2.0}) {
        SCOPED_TRACE(t);
        engine->SetTime(start + t);
        std::unique_ptr<KxOpView> expected;
        ASSERT_TRUE(tour.animation->GetViewAt(tour.animation->keyTime, &expected));
        const KxNvViewPoint* current = kernel.GetCurrentViewpoint();
        ASSERT_NE(current, nullptr);
        const KxNvCamera& want = expected->GetValue().GetViewPoint().camera;
        EXPECT_NEAR(current->camera.position.x, want.position.x, 1e-9);
        EXPECT_NEAR(current->camera.position.x, 5.0 * t, 1e-9) << "10 units at 5 per second";
        EXPECT_NEAR(std::fabs(current->camera.rotation.x * want.rotation.x +
                              current->camera.rotation.y * want.rotation.y +
                              current->camera.rotation.z * want.rotation.z +
                              current->camera.rotation.w * want.rotation.w),
                    1.0, 1e-9);
    }
    engine->RemoveAll();
}

TEST_F(KxOpStateModelInterfaceTest, RedlinesGoToTheRedlineElementUnderTheEnginesName) {
    KxOpKernelEx kernel(nullptr, false);
    GiveScene(kernel);
    KxOpStateModelInterface* model = kernel.GetAnimationEngine()->GetStateModel();
    KxNvViewPoint* viewpoint = kernel.GetCurrentViewpoint();
    ASSERT_NE(viewpoint, nullptr);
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
    EXPECT_NE(element->redlines.GetAt(0), redlines.GetAt(0)) << "a copy";
    EXPECT_EQ(element->redlines.world3d, 1);
    EXPECT_STREQ(element->owner.GetData(), "KxOpKernelAnimationEngine");
    EXPECT_EQ(element->camera, viewpoint->GetEffectiveCamera());
    model->ShowRedlines(KxOpRedlineList());
    EXPECT_EQ(element->redlines.GetCount(), 0);
}

TEST_F(KxOpStateModelInterfaceTest, UpdatesAreOneEditAndPlaybackIsProgressiveDrawing) {
    KxTestOSMesaHost<KxOpKernelViewerEx> viewer(16, 16, nullptr);
    KxOpKernelEx kernel(nullptr, false);
    GiveScene(kernel);
    viewer.AttachKernel(&kernel);
    kernel.SetPrimaryViewer(&viewer);
    KxOpStateModelInterface* model = kernel.GetAnimationEngine()->GetStateModel();
    const int32_t depth = kernel.GetEditDepth();
    model->BeginUpdate(0.0);
    EXPECT_EQ(kernel.GetEditDepth(), depth + 1);
    model->EndUpdate();
    EXPECT_EQ(kernel.GetEditDepth(), depth);
    EXPECT_EQ(viewer.renderTraversal.progressiveFramesLeft, 0);
    model->StartPlayback();
    EXPECT_EQ(viewer.renderTraversal.progressiveFramesLeft, 1);
    model->StopPlayback();
    EXPECT_EQ(viewer.renderTraversal.progressiveFramesLeft, 0);
    kernel.SetPrimaryViewer(nullptr);
    model->StartPlayback();
    model->StopPlayback();
}

}  // namespace state_model_interface_test
