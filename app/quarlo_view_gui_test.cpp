// The program's 3D view in process: a coloured-box document opened through the document manager,
// drawn in the frame's render window, and the view's camera and tool commands.
#include "app/quarlo_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "app/quarlo_doc.h"
#include "app/search_dialog.h"
#include "app/usage_server_testing.h"
#include "app/view_pixels_testing.h"
#include "kernel/kernel_tool.h"
#include "math/box.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "testing/x_window_pixels.h"
#include "viewer/navigator.h"
#include "win32/nav_wnd.h"
#include "win32/render_window.h"
#include "win32/window_x11.h"

namespace quarlo_view_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;

using view_pixels_testing::Near;

bool SameVector(const KxLVec3f& a, const KxLVec3f& b) {
    return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6 && std::fabs(a.z - b.z) < 1e-6;
}

class QuarloViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app->SetArguments({"Quarlo"});
        ASSERT_TRUE(app->OnInit());
        ASSERT_NE(QuarloMainFrame::Get(), nullptr);
        const std::string path = environment.Work().File("boxes.zor");
        {
            zor_testing::Components components;
            zor_testing::Model model;
            model.colouredBoxes = true;
            if (storedView) model.viewpoint = &stored;
            ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        }
        document = dynamic_cast<QuarloDoc*>(
            app->GetDocManager()->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT));
        ASSERT_NE(document, nullptr);
        view = dynamic_cast<QuarloView*>(document->GetFirstView());
        ASSERT_NE(view, nullptr);
        viewer = view->GetViewer();
        ASSERT_NE(viewer, nullptr);
    }
    void TearDown() override { Exit(); }
    // The program's end, after which the usage events are on the server.
    void Exit() {
        if (m_exited) return;
        m_exited = true;
        EXPECT_TRUE(app.CloseFrameAndExit());
    }
    bool Command(int id) {
        wxCommandEvent command(wxEVT_MENU, id);
        return QuarloMainFrame::Get()->ProcessWindowEvent(command);
    }
    bool Checked(int id) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(QuarloMainFrame::Get());
        EXPECT_TRUE(QuarloMainFrame::Get()->ProcessWindowEvent(update)) << id;
        return update.GetSetChecked() && update.GetChecked();
    }
    // The colour at the centre of the render window once a whole frame was drawn after now.
    uint32_t CentreAfterPaint() {
        wxWindow* surface = view_pixels_testing::Surface(viewer);
        EXPECT_NE(surface, nullptr);
        if (!viewer->GetRenderWindow() || !surface) return 0;
        view_pixels_testing::PaintNow(viewer);
        const wxSize size = surface->GetClientSize();
        return KxTestXWindowPixel(surface, size.x / 2, size.y / 2);
    }
    KxLVec3f ViewDir() { return viewer->navigator->viewPoint.GetEffectiveCamera().GetViewDir(); }
    KxLVec3f UpDir() { return viewer->navigator->viewPoint.GetEffectiveCamera().GetUpDir(); }
    // Every corner of the scene box lies in front of the perspective camera and inside its view.
    bool SceneInView() {
        KxLBox3f box;
        viewer->GetSceneBoxWithPaper(false, &box);
        const KxNvCamera camera = viewer->navigator->viewPoint.GetEffectiveCamera();
        const KxLVec3f view = KxLVec3fUnitOf(camera.GetViewDir());
        const KxLVec3f up = KxLVec3fUnitOf(camera.GetUpDir());
        const KxLVec3f right = KxLVec3fCrossOf(view, up);
        int32_t width = 0, height = 0;
        viewer->GetWindowSize(&width, &height);
        const double tangent = std::tan(camera.height / 2) * 1.0001;
        const double aspect = height > 0 ? double(width) / height : 1.0;
        for (int corner = 0; corner < 8; ++corner) {
            const KxLVec3f point = {corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                                    corner & 4 ? box.max.z : box.min.z};
            const KxLVec3f offset = {point.x - camera.position.x, point.y - camera.position.y,
                                     point.z - camera.position.z};
            const double depth = KxLVec3fDot(&offset, &view);
            if (depth <= 0) return false;
            if (std::fabs(KxLVec3fDot(&offset, &up)) > depth * tangent) return false;
            if (std::fabs(KxLVec3fDot(&offset, &right)) > depth * tangent * aspect) return false;
        }
        return true;
    }

    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    Environment environment;
    bool storedView = false;  // the document keeps the stored view as its current view
    const KxNvViewPoint stored = zor_testing::ColouredBoxesViewpoint();
    ScopedApp app;
    QuarloDoc* document = nullptr;
    QuarloView* view = nullptr;
    KxOwViewer* viewer = nullptr;

private:
    bool m_exited = false;
};

// The document's stored current view is the view the program opens it with.
class QuarloViewStoredTest : public QuarloViewTest {
protected:
    void SetUp() override {
        storedView = true;
        QuarloViewTest::SetUp();
    }
};

}  // namespace

TEST_F(QuarloViewStoredTest, TheOpenedDocumentIsDrawnInTheFramesRenderWindow) {
    QuarloRenderWindow* window = viewer->GetRenderWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetParent(), view->GetHostWindow());
    EXPECT_EQ(KxOwGetClassHint(window), "QuarloRenderWindow");
    ASSERT_TRUE(KxTestWaitFor("the render window on the screen and laid out",
                              [&] { return window->IsShownOnScreen() && window->GetClientSize().x > 100; }));
    EXPECT_EQ(window->GetClientSize(), view->GetHostWindow()->GetClientSize()) << "it covers the host";
    EXPECT_EQ(document->GetPrimaryViewer(), viewer);
    view->GetHostWindow()->SetFocus();
    KxTestWaitFor("the focus handed on from the host to the render window",
                  [&] { return wxWindow::FindFocus() == window; });
    const uint32_t centre = CentreAfterPaint();
    const KxNvCamera camera = viewer->navigator->viewPoint.GetEffectiveCamera();
    EXPECT_TRUE(SameVector(camera.position, stored.camera.position));
    EXPECT_TRUE(SameVector(camera.GetViewDir(), stored.camera.GetViewDir()));
    EXPECT_EQ(camera.height, stored.camera.height);
    EXPECT_TRUE(Near(centre, 0xff0000, 3))
        << std::hex << centre << std::dec << " eye " << camera.position.x << " " << camera.position.y << " "
        << camera.position.z << " h " << camera.height;
    // The viewer's own default eye at (0, 0, 1) sees red everywhere; from the stored eye the blue cube shows
    // beside the red one.
    EXPECT_EQ(camera.position.z, zor_testing::ColouredBoxesViewpoint().camera.position.z);
    KxLVec3f blue;
    ASSERT_TRUE(viewer->WorldToWindow({1.5, 0, -8.5}, &blue, true, false))
        << "the blue face's centre is in view";
    const uint32_t beside =
        KxTestXWindowPixel(viewer->GetNavWnd()->GetSurfaceWindow(), int(blue.x), int(blue.y));
    EXPECT_TRUE(Near(beside, 0x0000ff, 3)) << std::hex << beside;
}

// The document names no up, so y is its up and -z its front: the views follow those axes.
TEST_F(QuarloViewTest, ViewDirectionsTurnOnARepeatAndEachEndsWithTheSceneInView) {
    ASSERT_TRUE(Command(12790));
    EXPECT_TRUE(SameVector(KxLVec3fUnitOf(ViewDir()), {-1, 0, 0}));
    ASSERT_TRUE(Command(12791));
    EXPECT_TRUE(SameVector(KxLVec3fUnitOf(ViewDir()), {0, 0, -1}));
    EXPECT_TRUE(SameVector(KxLVec3fUnitOf(UpDir()), {0, 1, 0}));
    EXPECT_TRUE(SceneInView());
    ASSERT_TRUE(Command(12787));
    EXPECT_TRUE(SameVector(KxLVec3fUnitOf(ViewDir()), {0, -1, 0}));
    const KxLVec3f up = UpDir();
    ASSERT_TRUE(Command(12787));
    EXPECT_TRUE(SameVector(KxLVec3fUnitOf(ViewDir()), {0, 1, 0})) << "the shown view turns around";
    EXPECT_TRUE(SameVector(UpDir(), up));
    ASSERT_TRUE(Command(12787));
    EXPECT_TRUE(SameVector(KxLVec3fUnitOf(ViewDir()), {0, -1, 0}));
    EXPECT_TRUE(SameVector(KxLVec3fUnitOf(UpDir()), {0, 0, -1})) << "up is parallel: the front is up";
    EXPECT_TRUE(SceneInView());

    ASSERT_TRUE(Command(12794));
    EXPECT_EQ(viewer->navigator->viewPoint.camera.projection, 1);
    EXPECT_TRUE(Checked(12794));
    EXPECT_FALSE(Checked(12793));
    ASSERT_TRUE(Command(12796));
    EXPECT_EQ(viewer->navigator->viewPoint.render, 3);
    EXPECT_TRUE(Checked(12796));
    EXPECT_FALSE(Checked(12795));
}

TEST_F(QuarloViewTest, CameraCommandsRecordOneUsageEventEachAndToolCommandsNone) {
    const int ids[] = {12779, 12787, 12788, 12789, 12790, 12791, 12792, 12783, 12784,
                       12785, 12786, 12793, 12794, 12795, 12796, 12774, 12776, 12781};
    for (int id : ids) ASSERT_TRUE(Command(id)) << id;
    Exit();
    EXPECT_EQ(usage.PlainEvents(),
              (std::vector<std::string>{"Zoom All", "顶视图", "底视图", "左视图", "右视图", "前视图",
                                        "后视图", "东南视角", "西南视角", "西北视角", "东北视角", "透视视图",
                                        "正交视图", "着色视图", "线框视图"}));
}

TEST_F(QuarloViewTest, ToolCommandsSetTheToolAndCheckTheirButtons) {
    KxOpKernelTool* tools = viewer->GetToolKernel();
    ASSERT_NE(tools, nullptr);
    const struct {
        int id;
        int32_t tool;
    } cases[] = {{12774, 1},   {12775, 100}, {12776, 609}, {12777, 611},
                 {12778, 607}, {12780, 612}, {12781, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Command(c.id));
        EXPECT_EQ(tools->GetCurrentTool(), c.tool) << c.id;
        EXPECT_TRUE(Checked(c.id)) << c.id;
    }
    for (int id : {12779, 12781, 12782}) EXPECT_TRUE(Checked(id)) << id << " with tool 0";
    for (int id : {12816, 12849, 12850}) EXPECT_TRUE(Command(id)) << id << " keeps its drop-down enabled";
    EXPECT_FALSE(Checked(12774));
    ASSERT_TRUE(Command(12803));
    ASSERT_NE(view->GetSearchDialog(), nullptr);
    EXPECT_TRUE(view->GetSearchDialog()->IsShown());
    EXPECT_EQ(view->GetSearchDialog()->GetTitle(), wxString::FromUTF8("搜索"));
}

}  // namespace quarlo_view_gui_test
