// The select tool in the program's render window, in process: three cubes written by our writer,
// clicks, drags and keys simulated on the display, the document's selection and camera read back;
// and picked cubes dragged out onto a test window whose drop target takes the program's own format.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "app/quarlo_doc.h"
#include "app/quarlo_view.h"
#include "app/usage_server_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel_tool.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "selection/selection.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "viewer/navigator.h"
#include "win32/drag_drop_data.h"
#include "win32/drag_drop_testing.h"
#include "win32/render_window.h"

// Last: Xlib's macros.
#include "testing/x_drag_script.h"

namespace quarlo_view_select_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;

constexpr int kBound = 20000;

// Three cubes of side 0.8 at x 0, 1 and 2, seen from in front with the select tool.
KxNvViewPoint CubesView() {
    KxNvViewPoint view;
    view.mask =
        KxNvViewPoint::eCamera | KxNvViewPoint::eLighting | KxNvViewPoint::eRender | KxNvViewPoint::eTool;
    view.camera.position = {1.4, 0.4, 9};
    view.camera.height = 2.0 * std::atan(0.25);
    view.lighting = KxNvViewPoint::eNoLights;
    view.render = KxNvViewPoint::eShaded;
    view.tool = 1;
    return view;
}

class SelectInViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app->SetArguments({"Quarlo"});
        ASSERT_TRUE(app->OnInit());
        const std::string path = environment.Work().File("cubes.zor");
        {
            zor_testing::Components components;
            zor_testing::Model model;
            model.nodes = 3;
            model.geometries = 3;
            model.boxColumns = 3;
            model.viewpoint = &view;
            ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        }
        document = dynamic_cast<QuarloDoc*>(
            app->GetDocManager()->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT));
        ASSERT_NE(document, nullptr);
        auto* quarloView = dynamic_cast<QuarloView*>(document->GetFirstView());
        ASSERT_NE(quarloView, nullptr);
        viewer = quarloView->GetViewer();
        ASSERT_NE(viewer, nullptr);
        window = viewer->GetRenderWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(KxTestWaitFor("the render window laid out and drawn", [&] {
            return window->IsShownOnScreen() && window->GetClientSize().x > 300 && viewer->IsFirstFrameDone();
        }));
        ASSERT_EQ(viewer->GetToolKernel()->GetCurrentTool(), 1);
        // The stored view drawn.
        ASSERT_TRUE(Steady());
        for (int i = 0; i < 3; ++i) cubes[i] = At({i + 0.4, 0.4, 0.8});
        // Around the front faces of the first two cubes.
        firstTwo[0] = At({-0.05, 0.85, 0.8});
        firstTwo[1] = At({1.85, -0.05, 0.8});
    }
    void TearDown() override { EXPECT_TRUE(app.CloseFrameAndExit()); }

    // The screen point of cube i's front face centre.
    // True once a frame was drawn with the camera of the frame before.
    bool Steady() {
        KxNvCamera last = viewer->navigator->viewPoint.GetEffectiveCamera();
        uint32_t painted = viewer->GetLastPaintTick();
        viewer->Redraw(1);
        return KxTestWaitFor("the camera at rest", [&] {
            if (viewer->GetLastPaintTick() == painted) return false;
            painted = viewer->GetLastPaintTick();
            viewer->Redraw(1);
            const KxNvCamera now = viewer->navigator->viewPoint.GetEffectiveCamera();
            const bool same = now.position.x == last.position.x && now.position.y == last.position.y &&
                              now.position.z == last.position.z && now.height == last.height;
            last = now;
            if (!same) return false;
            KxTestSettle();
            return true;
        });
    }
    // The screen point where the last frame showed the point (the viewer's window counts y up). A
    // pick leaves its own projection behind: the points are taken before the first press.
    wxPoint At(const KxLVec3f& point) {
        KxLVec3f at;
        EXPECT_TRUE(viewer->WorldToWindow(point, &at, false, false));
        return window->ClientToScreen(wxPoint(int(at.x), window->GetClientSize().y - 1 - int(at.y)));
    }
    wxPoint Cube(int i) { return cubes[i]; }
    // Points of empty space along the window's top, far enough apart that two clicks in a row make
    // no double click.
    wxPoint Empty(int k) {
        return window->ClientToScreen(wxPoint(window->GetClientSize().x - 5 - 40 * k, 5));
    }
    // The names of the selected paths' nodes, in selection order.
    std::vector<std::u16string> Selected() {
        std::vector<std::u16string> names;
        if (KxOpSelection* selection = document->GetSelection())
            for (KxOaInstanceLink* const* link = selection->Begin(); link != selection->End(); ++link)
                names.emplace_back(*link && (*link)->node ? (*link)->node->UserName().GetData() : u"");
        return names;
    }
    bool Has(const char16_t* name) {
        const std::vector<std::u16string> names = Selected();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    void ClickAt(const wxPoint& at, int modifier = 0) {
        input.MouseMove(at);
        KxTestSettle();
        if (modifier) input.KeyDown(modifier);
        input.MouseClick();
        if (modifier) input.KeyUp(modifier);
        KxTestSettle();
    }
    void EscapeKey() {
        input.Char(WXK_ESCAPE);
        KxTestSettle();
    }

    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    Environment environment;
    const KxNvViewPoint view = CubesView();
    ScopedApp app;
    QuarloDoc* document = nullptr;
    KxOwViewer* viewer = nullptr;
    QuarloRenderWindow* window = nullptr;
    wxUIActionSimulator input;
    wxPoint cubes[3];
    wxPoint firstTwo[2];
};

}  // namespace

// Clicks, small moves, rectangles of both drawing directions, a double click and Escape.
TEST_F(SelectInViewTest, ClicksDoubleClicksEscapeAndRectanglesSelectInTheRenderWindow) {
    ClickAt(Cube(0));
    ASSERT_EQ(Selected(), std::vector<std::u16string>{u"Node 0"});
    ClickAt(Empty(0), WXK_SHIFT);
    EXPECT_EQ(Selected(), std::vector<std::u16string>{u"Node 0"}) << "Shift keeps it";
    ClickAt(Empty(1), WXK_CONTROL);
    EXPECT_EQ(Selected(), std::vector<std::u16string>{u"Node 0"}) << "Ctrl keeps it";
    ClickAt(Empty(2));
    EXPECT_TRUE(Selected().empty()) << "a click on empty space empties it";

    // A press on a cube, a move of one pixel and the release leave the selection; with Shift the
    // release selects (Shift steps along the cube's path). Each press on a cube of its own, so that
    // no two make a double click.
    ClickAt(Cube(0));
    for (int shift : {0, 1}) {
        const std::vector<std::u16string> pressed = Selected();
        SCOPED_TRACE(shift ? "with Shift" : "plain");
        const wxPoint at = Cube(1 + shift);
        input.MouseMove(at);
        KxTestSettle();
        if (shift) input.KeyDown(WXK_SHIFT);
        input.MouseDown();
        KxTestSettle();
        input.MouseMove(at + wxPoint(1, 0));
        KxTestSettle();
        input.MouseUp();
        if (shift) input.KeyUp(WXK_SHIFT);
        KxTestSettle();
        EXPECT_EQ(Selected() != pressed, shift == 1);
    }

    // The same rectangle drawn both ways selects the same paths: around the front faces of the first
    // two cubes.
    viewer->GetToolKernel()->SetCurrentTool(100, nullptr, nullptr);
    const wxPoint low = firstTwo[0], high = firstTwo[1];
    std::vector<std::vector<std::u16string>> seen;
    for (const auto& [from, to] : {std::pair{low, high}, std::pair{high, low}}) {
        EscapeKey();
        input.MouseMove(from);
        KxTestSettle();
        input.MouseDown();
        KxTestSettle();
        for (int step = 1; step <= 5; ++step) {
            input.MouseMove(from + (to - from) * step / 5);
            KxTestSettle();
        }
        input.MouseUp();
        KxTestSettle();
        seen.push_back(Selected());
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<std::u16string>{u"Node 0", u"Node 1"}));
    EXPECT_EQ(seen[0], seen[1]);

    // A double click zooms to the selection and selects nothing new.
    viewer->GetToolKernel()->SetCurrentTool(1, nullptr, nullptr);
    ClickAt(Cube(2));
    ASSERT_EQ(Selected(), std::vector<std::u16string>{u"Node 2"});
    const KxNvCamera camera = viewer->navigator->viewPoint.GetEffectiveCamera();
    input.MouseDblClick();
    ASSERT_TRUE(KxTestWaitFor("the camera moved to the selection", [&] {
        const KxNvCamera now = viewer->navigator->viewPoint.GetEffectiveCamera();
        return now.position.x != camera.position.x || now.position.y != camera.position.y ||
               now.position.z != camera.position.z || now.height != camera.height;
    }));
    KxTestSettle();
    EXPECT_EQ(Selected(), std::vector<std::u16string>{u"Node 2"});

    // Escape empties it. (Under a navigation tool such as 611 the kernel gives keys to navigation
    // alone, so no select tool sees them there.)
    EscapeKey();
    EXPECT_TRUE(Selected().empty());
}

// A press on an unselected cube and a move past the drag threshold select it and start a drag of
// the program's own format: released over a test window, its target gets this process's id and 0
// with the effect move, or copy with Ctrl held; Escape during the drag drops nothing.
TEST_F(SelectInViewTest, APickedCubeDragsOutAsTheProgramsOwnData) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "drop here", window->ClientToScreen(wxPoint(20, 20)),
                                 wxSize(160, 120));
    auto* area = new wxWindow(frame, wxID_ANY);
    frame->Show();
    ASSERT_TRUE(KxTestWaitFor("the test window on the screen", [&] { return area->IsShownOnScreen(); }));
    KxTestSettle();
    {
        KxTestDropOwner owner({*KxOmWin32DragDropData::GetFormat()});
        owner.Register(area);
        const wxPoint to = area->ClientToScreen(wxPoint(80, 60));
        const uint32_t words[2] = {uint32_t(getpid()), 0};
        const std::string payload(reinterpret_cast<const char*>(words), sizeof words);
        struct Case {
            const char* name;
            int cube;
            KeySym key;  // held from the press on; NoSymbol: none
            bool escape;
            size_t drops;
            uint32_t effect;
        };
        const Case cases[] = {
            {"plain", 0, NoSymbol, false, 1, eKxOmEffectMove},
            {"Ctrl held", 1, XK_Control_L, false, 2, eKxOmEffectCopy},
            {"Escape", 2, NoSymbol, true, 2, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_FALSE(Has(c.cube == 0 ? u"Node 0" : c.cube == 1 ? u"Node 1" : u"Node 2"));
            const wxPoint from = Cube(c.cube);
            const int evaluated = owner.evaluations;
            KxTestDragScript script;
            script.MoveTo(from.x, from.y);
            if (c.key != NoSymbol) script.Key(c.key, true);
            script.Button(true);
            script.MoveTo(to.x, to.y);
            script.WaitFor([&] { return owner.evaluations > evaluated + 1; });
            if (c.escape) {
                script.Key(XK_Escape, true);
                script.Key(XK_Escape, false);
                script.WaitFor([&] { return !owner.IsEntering() && owner.GetChosenIndex() < 0; });
            }
            script.Button(false);
            if (c.key != NoSymbol) script.Key(c.key, false);
            script.Start(kBound);
            ASSERT_TRUE(KxTestWaitFor("the drag's script", [&] { return script.Finished(); }));
            EXPECT_FALSE(script.TimedOut()) << "waiting at step " << script.StoppedAt();
            KxTestSettle();
            const char16_t* name = c.cube == 0 ? u"Node 0" : c.cube == 1 ? u"Node 1" : u"Node 2";
            EXPECT_TRUE(Has(name)) << "selected when the drag started";
            ASSERT_EQ(owner.drops.size(), c.drops);
            if (!c.escape) {
                EXPECT_EQ(owner.drops.back().format, "Quarlo.BuiltInData.1");
                EXPECT_EQ(owner.drops.back().bytes, payload);
                EXPECT_EQ(owner.drops.back().effect, c.effect);
            }
        }
    }
    frame->Destroy();
    KxTestWaitFor("the test window destroyed", [&] { return !wxTopLevelWindows.Find(frame); });
}

}  // namespace quarlo_view_select_gui_test
