// The Win32 document's standard tools: the engine's tooltip and overlay tools come from its
// factories, and the tooltip tool's smart tags show over a cube drawn in a real window.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <memory>

#include "formats/native/zor_testing.h"
#include "kernel/global_props.h"
#include "kernel/global_props_testing.h"
#include "kernel/scene_record.h"
#include "scene/data_display.h"
#include "scene/property_attribute.h"
#include "testing/gui_pump.h"
#include "testing/held_names.h"
#include "testing/osmesa_viewer.h"
#include "tools/overlay_tool.h"
#include "tools/render_handler_list.h"
#include "tools/tooltip_tool.h"
#include "win32/select_tool.h"
#include "win32/tooltip_window.h"
#include "win32/win32_handler.h"
#include "win32/win32_kernel_ex.h"
#include "win32/win32_kernel_testing.h"
#include "win32/win32_kernel_viewer.h"

namespace win32_kernel_tools_gui_test {

// Takes over the base class's constructors and drops status text, which no test here looks at.
class CubeViewer : public KxOmWin32KernelViewerEx {
public:
    using KxOmWin32KernelViewerEx::KxOmWin32KernelViewerEx;
    void ShowStatusText(const char16_t*) override {}
};
using Viewer = KxTestOSMesaHost<CubeViewer>;

// A Win32 document with its standard tools over a red cube whose "Element Material" is "Steel".
class KxOmWin32KernelTools : public global_props_testing::GlobalPropsTest {
protected:
    // The document comes last, on top of the attribute, data and kernel components; TearDown takes
    // them apart in the reverse order.
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxOaPropertyAttribute::Initialise();
        KxOaData::Initialise();
        KxOmWin32KernelEx::Init();
        document = std::make_unique<KxOmWin32KernelEx>(nullptr, false);
        document->CreateStandardTools();
    }
    void TearDown() override {
        // The viewer goes first, while the window it is set on and the document it shows still
        // exist. Its destructor also destroys the tooltip window.
        viewer.reset();
        if (frame) {
            frame->Destroy();
            // Destroy only schedules the deletion of a top-level window, so events are pumped
            // until the frame has left wx's list. The pointer is merely looked up there, not
            // followed.
            KxTestWaitFor("the frame destroyed", [this] { return !wxTopLevelWindows.Find(frame); });
        }
        // A test may have released the tools already, so this call has to work a second time.
        document->ReleaseTools();
        document.reset();
        // The names are held until the document is gone, since the attribute in its model and the
        // smart tag definitions refer to them.
        m_names.Release();
        KxOmWin32KernelEx::Term();
        KxOaData::Terminate();
        KxOaPropertyAttribute::Terminate();
        GlobalPropsTest::TearDown();
    }
    void LoadCube() {
        KxUName* element = m_names.Make(u"Element", "Element");
        KxUName* material = m_names.Make(u"Material", "Material");
        auto* model = new KxOaPartition(2);
        // The cube spans -0.5 to 0.5 on each axis, so it is centred on the origin and appears in
        // the middle of the view.
        KxOaExGroup* red = zor_testing::ColouredBox(u"Red", {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, {1, 0, 0});
        auto* group = new KxOaExPropertyAttribute(u"Group");
        group->SetClassUserName(element);
        group->Properties().AddWString(material, u"Steel");
        // The property goes on the box's first child and not on the box group itself, so the smart
        // tag lookup has to find it from the part under the pointer.
        red->Children()[0]->AddAttribute(group);
        model->AddChild(red);
        win32_kernel_testing::ShowModel(document.get(), model);
        // The entry pairs the class name with the property name. With the value added above they
        // make up the tip's text, "Element Material: Steel".
        const KxOpSmartTagEntry entry{element, material};
        ASSERT_TRUE(KxOpGlobalProps::ReplaceSmartTagDefinitions(&entry, 1, nullptr));
        ASSERT_TRUE(KxOpGlobalProps::SetSmartTagsEnabled(true));
    }

    zor_testing::Components m_components;
    KxTestHeldNames m_names;
    std::unique_ptr<KxOmWin32KernelEx> document;
    wxFrame* frame = nullptr;
    std::unique_ptr<Viewer> viewer;
};

TEST_F(KxOmWin32KernelTools, TheStandardToolsAreTheSelectTooltipAndOverlayToolsUntilReleased) {
    auto* select = dynamic_cast<KxOmWin32SelectTool*>(document->GetSelectTool());
    ASSERT_NE(select, nullptr);
    // Each tool joins a different list: select the second input handlers, tooltip the first,
    // overlay the render handlers. A viewer looking for a tip asks the first list before the
    // second.
    EXPECT_GE(document->GetSecondHandlers()->IndexOf(select), 0);
    auto* tooltip = dynamic_cast<KxOpTooltipTool*>(document->GetTooltipTool());
    auto* overlay = dynamic_cast<KxOpOverlayTool*>(document->GetOverlayTool());
    ASSERT_NE(tooltip, nullptr);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(tooltip->GetKernel(), document.get());
    EXPECT_EQ(overlay->owner, document.get());
    EXPECT_GE(document->GetFirstHandlers()->IndexOf(tooltip), 0);
    EXPECT_GE(document->GetRenderHandlers()->IndexOf(overlay), 0);
    document->ReleaseTools();
    EXPECT_EQ(document->GetSelectTool(), nullptr);
    EXPECT_EQ(document->GetTooltipTool(), nullptr);
    EXPECT_EQ(document->GetOverlayTool(), nullptr);
    // The tools have been released, so the old pointers serve only as addresses to search for and
    // must not be followed.
    EXPECT_EQ(document->GetSecondHandlers()->IndexOf(select), -1);
    EXPECT_EQ(document->GetFirstHandlers()->IndexOf(tooltip), -1);
    EXPECT_EQ(document->GetRenderHandlers()->IndexOf(overlay), -1);
}

TEST_F(KxOmWin32KernelTools, HoveringTheCubeShowsItsSmartTagsAfterTheDelayAndTheBackgroundHidesThem) {
    LoadCube();
    frame = new wxFrame(nullptr, wxID_ANY, "cube", wxPoint(40, 40), wxSize(260, 160));
    wxWindow* window = new wxWindow(frame, wxID_ANY, wxPoint(10, 10), wxSize(200, 100));
    frame->Show();
    // The pointer is moved to screen positions worked out from this window, so it has to be on the
    // screen first.
    ASSERT_TRUE(
        KxTestWaitFor("the viewer's window on the screen", [window] { return window->IsShownOnScreen(); }));
    // The size equals that of the wx window, so a client pixel of the window is the same place in
    // the drawn picture.
    viewer = std::make_unique<Viewer>(200, 100, document.get());
    viewer->SetWindow(window);
    viewer->SetScene(document->GetRootPartition());
    viewer->LookUnlit({0, 0, 10.5}, 0.1);
    viewer->renderTraversal.frameBudget = 1000;
    viewer->RequestRedraw(2);
    viewer->Paint(0);
    // This binding is the only way in for the pointer: each wx motion becomes a Win32 message, and
    // the viewer makes its tooltip window when the first one arrives. That is why the test waits
    // for the window before it reads it.
    window->Bind(wxEVT_MOTION, [this, window](wxMouseEvent& event) {
        viewer->OnWindowMessage(KxOmWin32MakeMouseMessage(window, event));
    });
    wxUIActionSimulator simulator;
    // (100, 50) is the middle of the 200 by 100 window and so lies on the cube; (5, 5), used
    // further down, is a corner with only background.
    simulator.MouseMove(window->ClientToScreen(wxPoint(100, 50)));
    ASSERT_TRUE(
        KxTestWaitFor("the tooltip window", [this] { return viewer->GetTooltipWindow() != nullptr; }));
    KxOmWin32TooltipWindow* tip = viewer->GetTooltipWindow();
    ASSERT_TRUE(KxTestWaitFor("the cube's tip shown after the delay", [tip] { return tip->IsTipShown(); }));
    EXPECT_EQ(tip->GetTipText(), "Element Material: Steel");
    simulator.MouseMove(window->ClientToScreen(wxPoint(5, 5)));
    KxTestWaitFor("the tip hidden over the background", [tip] { return !tip->IsTipShown(); });
    // Hiding is not enough: the move also starts a new delay, which could still bring up a tip
    // when it runs out. Only after that does the last check mean anything.
    KxTestWaitFor("the delay over the background to end", [tip] { return !tip->IsWaiting(); });
    EXPECT_FALSE(tip->IsTipShown());
}

}  // namespace win32_kernel_tools_gui_test
