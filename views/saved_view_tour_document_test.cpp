// A tour between saved views stored in a real document: written by the document writer, opened by
// an extended kernel with an OSMesa viewer, made current through the view watcher and played by
// the kernel's controller frame by frame; a recorded tour saved and opened again plays as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/auto_lock.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/saved_view_animation_controller.h"
#include "kernel/view_settings.h"
#include "math/rotation.h"
#include "runtime/timer.h"
#include "testing/marker_cube.h"
#include "testing/osmesa_viewer.h"
#include "viewer/navigator.h"
#include "views/anim_view.h"
#include "views/animation.h"
#include "views/animation_testing.h"
#include "views/cut_view.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"
#include "views/view_watcher.h"

namespace saved_view_tour_document_test {

namespace {

using animation_testing::NewView;
using zor_plugin_testing::Wide;

// Stores tours in document files, opens them with a KxOpKernelEx and an OSMesa viewer, and checks
// that the kernel's viewpoint follows the engine's time as GetViewAt predicts. The fixture owns
// kernel and viewer: OpenWithViewer replaces both, and Close takes them apart. One test writes its
// tour straight into the scene and also compares the painted picture with the projected marker
// cube. The other records a tour from camera drags under a clock it moves by hand, saves it and
// plays it after reopening.
constexpr int kSize = 200;
const uint8_t kRed[3] = {255, 0, 0};

class SavedViewTourDocument : public zor_plugin_testing::PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        KxOpCurrentViewElement::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpSavedViewsElement::Init();
        KxOpKernelAnimationEngine::Init();
        // Looked up after Init has set the class up. The first test needs the index to get or
        // create the saved views element while it writes its file.
        views = KxOpElementClass::FindIndex(KxOpSavedViewsElement::kClassName);
    }
    // Kernel and viewer go before the classes they work with are terminated, and the Term calls
    // then run in the reverse order of SetUp.
    void TearDown() override {
        Close();
        KxOpKernelAnimationEngine::Term();
        KxOpSavedViewsElement::Term();
        KxOpCurrentViewElement::Term();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        PluginFixture::TearDown();
    }
    // Also fine with nothing open, as the kernel calls are guarded and resetting an empty pointer
    // does nothing. The kernel lets go of the viewer before the viewer is destroyed, and the
    // viewer, built with a pointer to the kernel, goes before the kernel.
    void Close() {
        if (kernel) kernel->GetAnimationEngine()->RemoveAll();
        if (kernel) kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
    }
    // Closes what was open before, so items and controllers taken from the earlier kernel must not
    // be used after this call.
    void OpenWithViewer(const std::string& path) {
        Close();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
        viewer = std::make_unique<KxTestOSMesaHost<KxOpKernelViewerEx>>(kSize, kSize, kernel.get());
        kernel->SetPrimaryViewer(viewer.get());
        viewer->renderTraversal.frameBudget = 1000;
    }
    // Null when the document has no saved views root or no animation of that name.
    KxOpAnimView* Tour(const char16_t* name) {
        KxOpFolderItem* root = kernel->GetSavedViewsRoot();
        return root
                   ? dynamic_cast<KxOpAnimView*>(root->FindByTypeAndName(KxOpSavedItem::eTypeAnimation, name))
                   : nullptr;
    }
    // The user drags the camera to x: the navigator moves inside an interaction and the viewer
    // stores the current view.
    void DragTo(double x) {
        viewer->BeginProgressive();
        // Starts from a copy of the present viewpoint, so only the camera position changes and
        // rotation, speeds and mask stay as they are.
        KxNvViewPoint moved = viewer->navigator->viewPoint;
        moved.camera.position = {x, 0, 10.5};
        viewer->navigator->BeginEdit();
        viewer->navigator->SetViewPoint(moved);
        viewer->navigator->EndEdit(1);
        viewer->EndProgressive();
    }
    // The paint's own clock step is kept out: the tick is now, so the frame shows the time set.
    void PaintOnce() {
        int64_t now = 0;
        KxUTime::Now(&now);
        kernel->GetAnimationEngine()->SetLastTick(now);
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    int32_t views = -1;
    // Declared before the viewer, so plain destruction of the fixture also takes the viewer down
    // first.
    std::unique_ptr<KxOpKernelEx> kernel;
    std::unique_ptr<KxTestOSMesaHost<KxOpKernelViewerEx>> viewer;
};

// Kept outside the test because SetClock is given a plain function, which cannot capture a local.
// The recording clock moves only when the test adds seconds to this value.
int64_t g_now = 0;

void FakeNow(int64_t* stamp) {
    *stamp = g_now;
}

}  // namespace

TEST_F(SavedViewTourDocument, AStoredTourPlaysFrameByFrameInTheViewer) {
    zor_testing::Model model;
    model.colouredBoxes = true;
    const std::string path = m_temp.File("tour.zor");
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}, nullptr, 0, [&](KxOpSceneZav& scene) {
        auto* element =
            dynamic_cast<KxOpSavedItemsElement*>(KxOpElementTable::GetOrCreate(&scene.elements, views));
        // The lambda returns nothing, as ASSERT_NE needs: on failure it leaves the enclosing
        // function with a plain return.
        ASSERT_NE(element, nullptr);
        auto* tour = new KxOpAnimView;
        tour->SetName(u"Tour");
        tour->AppendChild(NewView({0, 0, 10.5}, 0));
        auto* cut = new KxOpCutView;
        cut->delay = 1;
        tour->AppendChild(cut);
        tour->AppendChild(NewView({2, 0, 10.5}, 0));
        tour->AppendChild(NewView({2, 1.5, 10.5}, 0.1));
        element->GetRoot()->AppendChild(tour);
    }));
    OpenWithViewer(path);
    KxOpAnimView* item = Tour(u"Tour");
    ASSERT_NE(item, nullptr);
    // Applying the item makes it current and passes it on; the checks below follow it through the
    // watcher, the kernel and the controller.
    kernel->ApplySavedView(item);
    KxOpViewWatcher* watcher = kernel->GetViewWatcher();
    EXPECT_EQ(kernel->GetCurrentViewItem(), item);
    EXPECT_EQ(watcher->GetCurrentAnimation(), item);
    ASSERT_NE(kernel->GetCurrentAnimation(), nullptr);
    EXPECT_EQ(std::u16string(kernel->GetCurrentAnimation()->GetName()), u"Tour");
    KxOpSavedViewAnimationController* controller = kernel->GetSavedViewController();
    EXPECT_EQ(controller->GetSourceItem(), item);
    // Nothing has been recorded here: the same call also gives the animation built from a stored
    // item.
    KxOpSavedViewAnimation* tour = controller->GetRecordingAnimation();
    ASSERT_NE(tour, nullptr);
    // The test sets no speed for the last leg, so the end time is read from the built tour. It
    // must lie beyond the pause of 1 s.
    const double duration = tour->duration;
    ASSERT_GT(duration, 1.0);
    ASSERT_TRUE(controller->Command(2, nullptr, nullptr));
    KxOpKernelAnimationEngine* engine = kernel->GetAnimationEngine();
    // Tour time 0 falls on the engine time read here, so each t below is added to it.
    const double start = engine->GetTime();
    // The cut jumps at 1 s; the table keeps clear of that instant.
    for (double t : {0.0, 0.5, 0.9, 1.1, 1.25, 0.5 * duration, duration - 0.25, duration}) {
        SCOPED_TRACE(t);
        engine->SetTime(start + t);
        std::unique_ptr<KxOpView> expected;
        // This also changes lastViewKeyFrame of the tour being played, which affects only the
        // overrides given out, not the cameras compared here.
        ASSERT_TRUE(tour->GetViewAt(t, &expected));
        const KxNvCamera& got = kernel->GetCurrentViewpoint()->camera;
        const KxNvCamera& want = expected->GetValue().GetViewPoint().camera;
        EXPECT_NEAR(got.position.x, want.position.x, 1e-9);
        EXPECT_NEAR(got.position.y, want.position.y, 1e-9);
        EXPECT_NEAR(got.position.z, want.position.z, 1e-9);
        EXPECT_TRUE(KxLRotationSameWithin(&got.rotation, &want.rotation, 1e-9));
        // Only the start, the middle and the end are painted. Comparing doubles exactly works
        // because the values come from the same expressions as the table.
        if (t != 0.0 && t != 0.5 * duration && t != duration) continue;
        PaintOnce();
        double x0, y0, x1, y1;
        ASSERT_TRUE(KxTestProjectedMarkerCube(viewer.get(), &x0, &y0, &x1, &y1));
        // The projected cube may reach past the picture while red pixels cannot, so its bounds are
        // cut to the picture first.
        x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
        x1 = std::min(x1, double(kSize)), y1 = std::min(y1, double(kSize));
        const KxTestPixelRect r = KxTestColourRegion(*viewer, kRed, 3);
        ASSERT_GE(r.x1, r.x0) << "nothing red";
        EXPECT_NEAR(r.x0, x0, 1.0);
        EXPECT_NEAR(r.y0, y0, 1.0);
        // r.x1 is the last red column itself, so one is added to get the edge: columns 40 to 59
        // end at 60.
        EXPECT_NEAR(r.x1 + 1, x1, 1.0);
        EXPECT_NEAR(r.y1 + 1, y1, 1.0);
        // Up to here only the kernel's viewpoint was compared; this is the viewer's own camera
        // after the paint.
        const KxNvCamera& shown = viewer->navigator->viewPoint.camera;
        EXPECT_NEAR(shown.position.x, want.position.x, 1e-9) << "the viewer follows";
        EXPECT_NEAR(shown.position.y, want.position.y, 1e-9);
        EXPECT_TRUE(KxLRotationSameWithin(&shown.rotation, &want.rotation, 1e-9));
    }
}

TEST_F(SavedViewTourDocument, ARecordedTourIsSavedWithTheDocumentAndPlaysAgain) {
    zor_testing::Model model;
    model.colouredBoxes = true;
    const std::string path = m_temp.File("record.zor");
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
    OpenWithViewer(path);
    KxOpSavedViewAnimationController* controller = kernel->GetSavedViewController();
    KxUTime::Now(&g_now);
    controller->SetClock(FakeNow);
    // The finished recording is named P1: this prefix followed by a number.
    controller->SetAnimationPrefix(u"P");
    {
        // The element is fetched for editing under a lock on its class, and the braces end the
        // lock before the drags begin. The drags need the current viewpoint checked right after.
        KxOpElementClass* viewClass = KxOpCurrentViewElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(viewClass, kernel.get(), 0, nullptr);
        kernel->GetElementForEdit(viewClass->index, lock.GetRegistration());
    }
    ASSERT_NE(kernel->GetCurrentViewpoint(), nullptr);
    DragTo(0.0);
    ASSERT_TRUE(controller->Command(3, nullptr, nullptr));
    // The clock moves one second before each drag of one unit, so every leg has speed 1. The view
    // at x = 0 and these three make the four children.
    for (double x : {1.0, 2.0, 3.0}) {
        KxUTime::AddSeconds(&g_now, 1.0);
        DragTo(x);
    }
    ASSERT_NE(controller->GetRecording(), nullptr);
    ASSERT_EQ(controller->GetRecording()->GetChildCount(), 4);
    ASSERT_TRUE(controller->Command(5, nullptr, nullptr));
    ASSERT_NE(kernel->GetCurrentAnimation(), nullptr);
    EXPECT_EQ(std::u16string(kernel->GetCurrentAnimation()->GetName()), u"P1");
    const std::string saved = m_temp.File("recorded.zor");
    ASSERT_TRUE(kernel->Save(Wide(saved).c_str(), nullptr));

    OpenWithViewer(saved);
    // No view is applied this time: the current animation comes back with the document.
    KxOpAnimView* reopened = kernel->GetCurrentAnimation();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(std::u16string(reopened->GetName()), u"P1");
    ASSERT_EQ(reopened->GetChildCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto* frame = dynamic_cast<const KxOpView*>(reopened->GetChild(i));
        ASSERT_NE(frame, nullptr);
        const KxNvViewPoint& vp = frame->GetValue().GetViewPoint();
        EXPECT_EQ(vp.camera.position.x, double(i));
        // A leg takes its speed from the view it leaves, so only the first three views have one to
        // check.
        if (i < 3) {
            EXPECT_DOUBLE_EQ(vp.linear, 1.0);
        }
    }
    // The earlier controller belonged to the kernel that was closed, so it is fetched anew.
    controller = kernel->GetSavedViewController();
    KxOpSavedViewAnimation* tour = controller->GetRecordingAnimation();
    ASSERT_NE(tour, nullptr) << "the controller took the stored tour";
    EXPECT_DOUBLE_EQ(tour->duration, 3.0);
    ASSERT_TRUE(controller->Command(2, nullptr, nullptr));
    KxOpKernelAnimationEngine* engine = kernel->GetAnimationEngine();
    // Three legs of one second make the 3 s; 1.5 is halfway through the second, between x = 1 and
    // x = 2.
    engine->SetTime(engine->GetTime() + 1.5);
    EXPECT_NEAR(kernel->GetCurrentViewpoint()->camera.position.x, 1.5, 1e-9);
}

}  // namespace saved_view_tour_document_test
