// The main frame in process: its ribbon, quick access tools, status bar and panes around the view
// of an opened coloured-box document, and the routing of ribbon clicks to the view.
#include "app/main_frame.h"

#include <gtest/gtest.h>

#include <wx/aui/framemanager.h>
#include <wx/clrpicker.h>
#include <wx/config.h>
#include <wx/menu.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/import_paths.h"
#include "app/quarlo_doc.h"
#include "app/quarlo_view.h"
#include "app/ribbon_layout.h"
#include "app/usage_server_testing.h"
#include "app/view_points_wnd.h"
#include "kernel/kernel_selection_testing.h"
#include "kernel/kernel_tool.h"
#include "kernel/node_overrides_element.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "selection/selection.h"
#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "viewer/navigator.h"
#include "win32/render_window.h"

namespace main_frame_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;

// A menu as "id text" lines, "-" for a separator; ids as they are or by the function given.
std::vector<std::string> MenuLines(const wxMenu& menu, int32_t (*idOf)(int32_t) = nullptr) {
    std::vector<std::string> lines;
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        // A separator's id is worked out too but then dropped, so idOf must accept whatever id a
        // separator carries.
        const int32_t id = idOf ? idOf(item->GetId()) : item->GetId();
        lines.push_back(item->IsSeparator() ? "-"
                                            : std::to_string(id) + " " + item->GetItemLabel().utf8_string());
    }
    return lines;
}

// A bitmap's colours and transparency, byte by byte.
std::string Pixels(const wxBitmap& bitmap) {
    // The image keeps colours as three bytes a pixel and transparency as a separate plane of one
    // byte a pixel, so a 16 by 16 icon gives 768 bytes, or 1024 with alpha. The size is not part
    // of the string, so callers check it separately before they compare.
    const wxImage image = bitmap.ConvertToImage();
    std::string bytes(reinterpret_cast<const char*>(image.GetData()),
                      size_t(image.GetWidth() * image.GetHeight() * 3));
    if (image.HasAlpha())
        bytes.append(reinterpret_cast<const char*>(image.GetAlpha()),
                     size_t(image.GetWidth() * image.GetHeight()));
    return bytes;
}

// Runs the whole program in process for each test, with one saved document open. SetUp starts the
// program and opens the file, the tests send commands and update events straight to the frame, and
// Exit shuts everything down once, either from a test or from TearDown.
class MainFrameTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test's body, but TearDown still runs, so Exit has to cope
    // with a program that is only partly started.
    void SetUp() override {
        app->SetArguments({"Quarlo"});
        ASSERT_TRUE(app->OnInit());
        frame = QuarloMainFrame::Get();
        ASSERT_NE(frame, nullptr);
        const std::string path = environment.Work().File("boxes.zor");
        {
            // The inner scope destroys the components before the program opens the file, so
            // writing and opening do not overlap.
            zor_testing::Components components;
            zor_testing::Model model;
            model.colouredBoxes = true;
            ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        }
        // The path is given and the silent flag set, so no file chooser appears. The cast gives
        // null both for a failed open and for a document of another class, and the assertion below
        // catches either.
        document = dynamic_cast<QuarloDoc*>(
            app->GetDocManager()->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT));
        ASSERT_NE(document, nullptr);
        view = dynamic_cast<QuarloView*>(document->GetFirstView());
        ASSERT_NE(view, nullptr);
        // The host window may not exist yet while events are being pumped, so it is tested for
        // null before it is asked whether it is on the screen.
        ASSERT_TRUE(KxTestWaitFor("the main frame and the view's window on the screen", [this] {
            return frame->IsShownOnScreen() && view->GetHostWindow() &&
                   view->GetHostWindow()->IsShownOnScreen();
        }));
        KxTestSettle();
    }
    void TearDown() override { Exit(); }
    // The program's end, after which the usage events are on the server.
    void Exit() {
        // Tests that read the usage events call this themselves and TearDown calls it again; the
        // flag makes the second call do nothing. It is set before closing, so a failed close is
        // not tried twice.
        if (m_exited) return;
        m_exited = true;
        EXPECT_TRUE(app.CloseFrameAndExit());
        EXPECT_EQ(KxOwMfcCB::GetCurrent(), nullptr);
    }
    // The link of the coloured boxes' group of that name.
    KxOaInstanceLink* Cube(const char16_t* name) {
        // Walks the scene's links and returns the first whose node has the wanted user name and
        // which has a child. The child test passes over a leaf of the same name, and an unnamed
        // node gives null text, which must not reach the string view. Null means no such group.
        for (KxOaLinkIterator it(document->GetScene()->GetFirstLink()); it.current; it.Next())
            if (const char16_t* text = it.current->node->UserName().GetData();
                text && std::u16string_view(text) == name && it.current->firstChild)
                return it.current;
        return nullptr;
    }
    double Transparency(KxOaInstanceLink* link) {
        // Asks through a selection made just for this link, so the result does not depend on the
        // document's current selection and does not change it.
        KxOpSelection one;
        one.AddPath(link);
        return document->GetSelectionTransparency(&one);
    }
    // Sends the update event the toolkit would send when idle and reads the answer at once. A
    // handler that sets no check state counts as unchecked; having no handler at all fails the
    // test.
    bool Checked(int id) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(frame);
        EXPECT_TRUE(frame->ProcessWindowEvent(update)) << id;
        return update.GetSetChecked() && update.GetChecked();
    }
    // A handler that leaves the enabled state alone counts as enabled, because the toolkit then
    // leaves the control as it is. Only an explicit disable gives false.
    bool Enabled(int id) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(frame);
        EXPECT_TRUE(frame->ProcessWindowEvent(update)) << id;
        return !update.GetSetEnabled() || update.GetEnabled();
    }
    // Runs the handler before returning, so tests can check the effects on the next line. The
    // result is false when nothing handled the command or the handler skipped it, which is why
    // callers assert it.
    bool Command(int id) {
        wxCommandEvent command(wxEVT_MENU, id);
        return frame->ProcessWindowEvent(command);
    }

    // Members are built in this order and destroyed in reverse: the app goes first, then its
    // environment, then the usage server, and the runtime scope last. Keep the app after the
    // things it runs on.
    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    Environment environment;
    ScopedApp app;
    // These three are borrowed from the running program and not deleted here. Do not use them once
    // Exit has closed the frame.
    QuarloMainFrame* frame = nullptr;
    QuarloDoc* document = nullptr;
    QuarloView* view = nullptr;

private:
    bool m_exited = false;
};

}  // namespace

TEST_F(MainFrameTest, TheRibbonHoldsTheHomePageWithItsPanelsAndButtonsInOrder) {
    wxRibbonBar* ribbon = frame->GetRibbon();
    ASSERT_NE(ribbon, nullptr);
    ASSERT_EQ(ribbon->GetPageCount(), 1u);
    wxRibbonPage* page = ribbon->GetPage(0);
    EXPECT_EQ(page->GetLabel().utf8_string(), "主页");

    // The page is flattened into one list, a line for each panel, button and divider, so a single
    // comparison checks the order, the grouping and the labels together.
    std::vector<std::string> found;
    for (const wxWindow* child : page->GetChildren()) {
        const auto* panel = dynamic_cast<const wxRibbonPanel*>(child);
        if (!panel) continue;
        found.push_back("panel " + panel->GetLabel().utf8_string());
        for (const wxWindow* inner : panel->GetChildren()) {
            const auto* bar = dynamic_cast<const wxRibbonButtonBar*>(inner);
            // Whatever child of a panel is not a button bar is recorded as a divider. A new kind
            // of control in a panel would therefore show up as an extra "|" in the list.
            if (!bar) {
                found.push_back("|");
                continue;
            }
            for (size_t i = 0; i < bar->GetButtonCount(); ++i) {
                wxRibbonButtonBarButtonBase* button = bar->GetItem(i);
                // The cast is unchecked: each button must carry its layout entry as client data.
                // The assertion finds a missing entry but not one of another type.
                const auto* entry = static_cast<const RibbonEntry*>(bar->GetItemClientData(button));
                ASSERT_NE(entry, nullptr);
                found.push_back(std::to_string(bar->GetItemId(button)) + " " + entry->text);
                // The kind is added as a suffix, so a toggle turned into a plain button fails the
                // comparison even though its id and text stay the same.
                if (entry->kind == RibbonEntryKind::eToggle) found.back() += " (toggle)";
                if (entry->kind == RibbonEntryKind::eDropDown) found.back() += " (menu)";
            }
        }
    }
    const std::vector<std::string> expected = {
        "panel 选择",
        "12774 选择",
        "12775 窗选",
        "12817 选择同类型",
        "12808 反向选择",
        "12807 清除选择",
        "panel 可见性",
        "12804 隐藏",
        "12805 隔离",
        "12810 显示",
        "12806 显示所有",
        "panel 导航",
        "12779 全模型",
        "12811 聚焦选择集",
        "12776 平移",
        "12777 旋转",
        "12778 放大",
        "12780 窗口放大",
        "|",
        "12816 视角切换 (menu)",
        "panel 渲染",
        "12849 视图模式 (menu)",
        "|",
        "12850 渲染模式 (menu)",
        "panel 工具",
        "12803 搜索",
        "12851 视点",
        "panel 窗口",
        "12771 模型树 (toggle)",
        "12772 属性框 (toggle)",
        "12844 输出区 (toggle)",
    };
    EXPECT_EQ(found, expected);

    // The menu is built from the id of its drop-down button, and the unique pointer frees it since
    // no window takes it over.
    std::unique_ptr<wxMenu> directions(CreateRibbonDropDownMenu(12816));
    EXPECT_EQ(MenuLines(*directions),
              (std::vector<std::string>{"12787 顶视图", "12788 底视图", "12789 左视图", "12790 右视图",
                                        "12791 前视图", "12792 后视图", "-", "12784 西南视角",
                                        "12783 东南视角", "12785 西北视角", "12786 东北视角"}));
    std::unique_ptr<wxMenu> rendering(CreateRibbonDropDownMenu(12850));
    EXPECT_EQ(MenuLines(*rendering), (std::vector<std::string>{"12795 着色", "12796 线框"}));
    std::unique_ptr<wxMenu> projection(CreateRibbonDropDownMenu(12849));
    EXPECT_EQ(MenuLines(*projection), (std::vector<std::string>{"12793 透视视图", "12794 平行视图"}));
    // The modes' updates mark the current one, so their entries are check items; the views' are not.
    for (const wxMenu* menu : {rendering.get(), projection.get()})
        for (const wxMenuItem* item : menu->GetMenuItems()) EXPECT_TRUE(item->IsCheck()) << item->GetId();
    // IsCheckable covers radio items as well as check items, so this is stricter than a negated
    // IsCheck. The separator passes too.
    for (const wxMenuItem* item : directions->GetMenuItems())
        EXPECT_FALSE(item->IsCheckable()) << item->GetId();
}

TEST_F(MainFrameTest, TheBarsHoldTheFileMenuQuickToolsAndStatusPanes) {
    ASSERT_NE(frame->GetFileMenu(), nullptr);
    // The menu's items carry ids of their own, so each is mapped back to its file command before
    // it is compared.
    std::vector<std::string> file = MenuLines(*frame->GetFileMenu(), QuarloMainFrame::FileCommandOfMenuItem);
    // Fatal on purpose: the entry at index 6 is written just below and would be out of range in a
    // shorter menu.
    ASSERT_EQ(file.size(), 9u);
    // The sub-menu entry is replaced by a marker that tells whether it really opens a sub-menu;
    // its label is checked separately further down.
    file[6] = frame->GetFileMenu()->FindItemByPosition(6)->GetSubMenu() ? "recent" : "not a sub-menu";
    EXPECT_EQ(file, (std::vector<std::string>{"57600 新建(&N)", "57601 打开(&O)...", "57603 保存(&S)",
                                              "57604 另存为(&A)...", "-", "57602 关闭(&C)", "recent", "-",
                                              "57665 退出(&X)"}));
    EXPECT_EQ(frame->GetFileMenu()->FindItemByPosition(6)->GetItemLabel().utf8_string(), "最近使用的文档");
    const wxMenu* recent = frame->GetFileMenu()->FindItemByPosition(6)->GetSubMenu();
    ASSERT_EQ(recent->GetMenuItemCount(), 1u) << "the opened document";
    EXPECT_NE(recent->FindItemByPosition(0)->GetItemLabel().Find("boxes.zor"), wxNOT_FOUND);
    for (int id : {57600, 57601, 57603}) EXPECT_NE(frame->GetToolBar()->FindById(id), nullptr) << id;

    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->GetFieldsCount(), 2);
    EXPECT_EQ(status->GetStatusText(0).utf8_string(), "窗格 1");
    EXPECT_EQ(status->GetStatusText(1).utf8_string(), "窗格 2");
    wxRect second;
    ASSERT_TRUE(status->GetFieldRect(1, second));
    // The pane's width is bounded from both sides, relative to the measured text so that the font
    // does not matter. With a text of 40 pixels and a bar 24 high, widths from 40 to 94 pass.
    const int text = status->GetTextExtent(status->GetStatusText(1)).GetWidth();
    EXPECT_GE(second.GetWidth(), text) << "the field holds its text";
    EXPECT_LE(second.GetWidth(), text + 30 + status->GetSize().GetHeight())
        << "and its margins and the size grip";
    EXPECT_EQ(KxOwMfcCB::GetCurrent(), static_cast<KxOwMfcCB*>(frame));
}

TEST_F(MainFrameTest, TheViewIsTheCentrePaneAndFourPanesDockAtTheSides) {
    wxAuiManager& aui = frame->GetAuiManager();
    ASSERT_NE(view->GetHostWindow(), nullptr);
    EXPECT_EQ(frame->GetCentreWindow(), view->GetHostWindow());
    EXPECT_EQ(aui.GetPane(view->GetHostWindow()).dock_direction, wxAUI_DOCK_CENTER);
    // The layout may still be pending after SetUp, and the window sits at y 0 until then. Reading
    // the rectangles earlier would compare positions from before the layout.
    ASSERT_TRUE(KxTestWaitFor("the view's window laid out below the ribbon",
                              [&] { return view->GetHostWindow()->GetPosition().y > 0; }));
    const wxRect host = view->GetHostWindow()->GetRect();
    const wxRect ribbonRect = frame->GetRibbon()->GetRect();
    EXPECT_GE(host.GetTop(), ribbonRect.GetBottom()) << "below the ribbon";
    EXPECT_GT(host.GetLeft(), 200) << "right of the left panes";
    EXPECT_LT(host.GetRight(), frame->GetClientSize().x - 150) << "left of the right panes";
    EXPECT_GT(host.GetWidth(), 100);
    EXPECT_GT(host.GetHeight(), 100);
    const wxAuiPaneInfo& ribbon = aui.GetPane(frame->GetRibbon());
    EXPECT_EQ(ribbon.dock_direction, wxAUI_DOCK_TOP);
    EXPECT_FALSE(ribbon.HasCaption());
    EXPECT_FALSE(ribbon.IsFloatable());
    EXPECT_FALSE(ribbon.IsMovable());
    // The names are the keys by which the layout manager finds a pane, while the captions are what
    // the user sees; both are checked, with the window id and the docking side.
    const struct {
        const char* name;
        const char* caption;
        int id;
        int side;
    } panes[] = {{"ModelTreeWnd", "模型树", 133, wxAUI_DOCK_LEFT},
                 {"ViewPointsWnd", "视点", 319, wxAUI_DOCK_LEFT},
                 {"CPropertiesWnd", "属性", 150, wxAUI_DOCK_RIGHT},
                 {"COutputWnd", "输出", 149, wxAUI_DOCK_RIGHT}};
    std::vector<std::string> icons;
    for (const auto& pane : panes) {
        const wxAuiPaneInfo& info = aui.GetPane(pane.name);
        ASSERT_TRUE(info.IsOk()) << pane.name;
        EXPECT_EQ(info.caption.utf8_string(), pane.caption);
        EXPECT_EQ(info.window->GetId(), pane.id);
        EXPECT_EQ(info.dock_direction, pane.side) << pane.name;
        EXPECT_TRUE(info.IsShown());
        ASSERT_TRUE(info.icon.IsOk()) << pane.name;
        // The size check matters for the comparison after the loop: pixel strings tell icons apart
        // reliably only when the icons have the same dimensions.
        const wxBitmap icon = info.icon.GetBitmap(wxDefaultSize);
        EXPECT_EQ(icon.GetSize(), wxSize(16, 16));
        icons.push_back(Pixels(icon));
    }
    // Sorting puts equal icons next to each other, which std::unique needs. It returns the end
    // only if it found no duplicate.
    std::sort(icons.begin(), icons.end());
    EXPECT_EQ(std::unique(icons.begin(), icons.end()), icons.end()) << "each pane its own icon";

    // The same command hides and then shows the pane, and its check mark must follow each time.
    // The pane ends up shown, as it began.
    EXPECT_TRUE(Checked(12771));
    ASSERT_TRUE(Command(12771));
    EXPECT_FALSE(aui.GetPane("ModelTreeWnd").IsShown());
    EXPECT_FALSE(Checked(12771));
    ASSERT_TRUE(Command(12771));
    EXPECT_TRUE(aui.GetPane("ModelTreeWnd").IsShown());
    EXPECT_TRUE(Checked(12771));

    // Hiding only marks the pane; the layout manager applies it in Update. The pane has to be
    // hidden first, or the command below would have nothing to show.
    aui.GetPane("ViewPointsWnd").Hide();
    aui.Update();
    ASSERT_TRUE(Command(12851));
    EXPECT_TRUE(aui.GetPane("ViewPointsWnd").IsShown());
    // The pane hands its focus on to its list.
    EXPECT_TRUE(KxTestWaitFor("the focus on the viewpoints pane's list", [&] {
        wxWindow* focus = wxWindow::FindFocus();
        return focus && focus->GetParent() == aui.GetPane("ViewPointsWnd").window &&
               focus->GetId() == CViewTree::eWindowId;
    }));
}

TEST_F(MainFrameTest, RibbonClicksReachTheViewAndTheContextMenuShowsItsImages) {
    // This event is sent by hand later in the test, after the click through the pointer has been
    // tried, so both ways into the view are covered.
    wxRibbonButtonBarEvent click(wxEVT_RIBBONBUTTONBAR_CLICKED, 12777);
    wxRibbonButtonBar* source = nullptr;
    for (wxWindow* child : frame->GetRibbon()->GetPage(0)->GetChildren())
        for (wxWindow* inner : child->GetChildren())
            if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(inner); bar && bar->GetItemById(12777))
                source = bar;
    ASSERT_NE(source, nullptr);
    KxOpKernelTool* tools = view->GetViewer()->GetToolKernel();
    ASSERT_NE(tools, nullptr);
    // Choosing another tool first makes sure the later change to 611 comes from the click and not
    // from an earlier state.
    ASSERT_TRUE(Command(12774));
    ASSERT_NE(tools->GetCurrentTool(), 611);
    // A real click on the button's face, through the X server.
    ASSERT_TRUE(KxTestWaitFor("the ribbon's button bar on the screen with a face for 12777", [&] {
        return source->IsShownOnScreen() && !source->GetItemRect(12777).IsEmpty();
    }));
    // The rectangle is in the bar's own coordinates, so its centre is converted to screen
    // coordinates for the simulated pointer.
    const wxRect face = source->GetItemRect(12777);
    wxUIActionSimulator input;
    input.MouseMove(source->ClientToScreen(face.GetPosition() + wxSize(face.width / 2, face.height / 2)));
    // Lets the bar handle the pointer's move before the press arrives, so that the button is
    // already hovered when it is clicked.
    KxTestSettle();
    input.MouseClick();
    EXPECT_TRUE(
        KxTestWaitFor("the tool 611 after a click on 旋转", [&] { return tools->GetCurrentTool() == 611; }));
    // Moves away from tool 611 again; otherwise the check after the hand-sent event would pass on
    // the result of the first click.
    ASSERT_TRUE(Command(12774));
    ASSERT_NE(tools->GetCurrentTool(), 611);
    click.SetEventObject(source);
    // The handlers run inside this call, so the tool is checked straight away with no wait, unlike
    // after the simulated click.
    source->ProcessWindowEvent(click);
    EXPECT_EQ(tools->GetCurrentTool(), 611);

    // The right view of the boxes, whose document names no up (y up): along -x.
    ASSERT_TRUE(Command(12790));
    // The direction is scaled to unit length, so the camera's distance does not matter: (-5, 0, 0)
    // becomes (-1, 0, 0). For a unit vector, x within 1e-6 of -1 also keeps y and z below about
    // 0.0015, so checking x alone is enough.
    const KxLVec3f direction =
        KxLVec3fUnitOf(view->GetViewer()->navigator->viewPoint.GetEffectiveCamera().GetViewDir());
    EXPECT_NEAR(direction.x, -1.0, 1e-6);

    EXPECT_TRUE(Enabled(12837));
    std::unique_ptr<wxMenu> menu(QuarloMainFrame::CreateViewerContextMenu());
    EXPECT_EQ(MenuLines(*menu),
              (std::vector<std::string>{"12811 聚焦", "-", "12805 隔离", "12804 隐藏", "12810 显示"}));
    std::vector<std::string> images;
    for (const wxMenuItem* item : menu->GetMenuItems()) {
        // Separators have no image and would fail the assertion below.
        if (item->IsSeparator()) continue;
        ASSERT_TRUE(item->GetBitmap().IsOk()) << item->GetId();
        EXPECT_EQ(item->GetBitmap().GetSize(), wxSize(16, 16));
        images.push_back(Pixels(item->GetBitmap()));
    }
    std::sort(images.begin(), images.end());
    EXPECT_EQ(std::unique(images.begin(), images.end()), images.end()) << "each command its own image";
}

// A panel drawn hovered whose leave went unheard (the pointer left it while a menu was letting the
// pointer go) is drawn unhovered once the pointer moves or presses in another panel's bar.
TEST_F(MainFrameTest, APanelLeftUnheardIsUnhoveredByThePointerInAnotherBar) {
    // Finds the button bar that holds a given button, or null if no panel on the page has it.
    const auto barOf = [&](int32_t id) -> wxRibbonButtonBar* {
        for (wxWindow* child : frame->GetRibbon()->GetPage(0)->GetChildren())
            for (wxWindow* inner : child->GetChildren())
                if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(inner); bar && bar->GetItemById(id))
                    return bar;
        return nullptr;
    };
    wxRibbonButtonBar* rendering = barOf(12849);
    wxRibbonButtonBar* navigation = barOf(12816);
    ASSERT_TRUE(rendering && navigation);
    ASSERT_TRUE(KxTestPumpUntil(
        [&] { return rendering->IsShownOnScreen() && !rendering->GetItemRect(12849).IsEmpty(); }));
    // The real pointer in the middle of the frame, on the view, away from the ribbon.
    wxUIActionSimulator input;
    // If the pointer rested on the ribbon, its own enter and motion events would mix with those
    // sent below and change the hover state.
    input.MouseMove(frame->GetScreenPosition() + frame->GetSize() / 2);
    // The condition is never true, so this simply pumps events until the time limit and uses up
    // what the pointer's move caused.
    KxTestPumpUntil([] { return false; }, 100);
    const auto* panel = dynamic_cast<wxRibbonPanel*>(rendering->GetParent());
    ASSERT_NE(panel, nullptr);
    // Each pass hovers the panel afresh, so the motion and the press are each shown to clear the
    // hover on their own.
    for (wxEventType type : {wxEVT_MOTION, wxEVT_LEFT_DOWN}) {
        const wxRect face = rendering->GetItemRect(12849);
        // Only the entering is sent and no leave follows, which reproduces the lost leave. The
        // panel must count as hovered first, or the final check would prove nothing.
        wxMouseEvent enter(wxEVT_ENTER_WINDOW);
        enter.SetPosition(face.GetPosition() + wxSize(face.width / 2, face.height / 2));
        enter.SetEventObject(rendering);
        rendering->GetEventHandler()->ProcessEvent(enter);
        ASSERT_TRUE(panel->IsHovered()) << "the pointer heard entering";
        // At the bar's corner, on none of its buttons.
        wxMouseEvent pointer(type);
        pointer.SetPosition(wxPoint(0, 0));
        pointer.SetEventObject(navigation);
        navigation->GetEventHandler()->ProcessEvent(pointer);
        EXPECT_FALSE(panel->IsHovered()) << type;
    }
}

// Without the fuller layout's slider and colour button, half transparency and the reset act on the
// selected cube, the slider and colour commands only record their events; hide reaches the document.
TEST_F(MainFrameTest, AppearanceAndHideCommandsActOnTheSelectedCube) {
    KxOaInstanceLink* red = Cube(u"Red");
    KxOaInstanceLink* blue = Cube(u"Blue");
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    EXPECT_TRUE(Enabled(12812));
    // The two commands differ here: with an empty selection the transparency command stays enabled
    // while the colour command is disabled.
    EXPECT_FALSE(Enabled(12813)) << "nothing selected";
    kernel_testing::SelectLinks(document, {red});
    EXPECT_TRUE(Enabled(12813));
    // Sets the selected cube to half transparency. Blue is checked too, to show that the change
    // stays within the selection.
    ASSERT_TRUE(Command(12827));
    EXPECT_DOUBLE_EQ(Transparency(red), 0.5);
    EXPECT_DOUBLE_EQ(Transparency(blue), 0.0);
    double before[3] = {}, after[3] = {};
    ASSERT_TRUE(document->GetSelectionColour(&document->GetCurrentSelection(), before));
    // With no slider or colour button present there is no value to take, so red must keep 0.5 and
    // its colour. The commands still have to be handled, because their events are expected at the
    // end.
    ASSERT_TRUE(Command(12812));
    ASSERT_TRUE(Command(12813));
    EXPECT_DOUBLE_EQ(Transparency(red), 0.5);
    ASSERT_TRUE(document->GetSelectionColour(&document->GetCurrentSelection(), after));
    EXPECT_EQ(std::vector<double>(before, before + 3), std::vector<double>(after, after + 3));
    // The reset brings the transparency from 0.5 back to 0, which shows that it undoes the
    // override set above.
    ASSERT_TRUE(Command(12814));
    EXPECT_DOUBLE_EQ(Transparency(red), 0.0);

    ASSERT_TRUE(Command(12804));
    EXPECT_TRUE(KxOpNodeOverridesElement::HasFlags(document, red, 0x1));
    EXPECT_FALSE(KxOpNodeOverridesElement::HasFlags(document, blue, 0x1));
    // The events reach the server only when the program ends, so it is closed before they are
    // read. The link pointers must not be used after this.
    Exit();
    // The list follows the order of the commands above: half transparency, slider, colour, reset,
    // hide. Adding or moving a command in this test changes it.
    EXPECT_EQ(usage.PlainEvents(),
              (std::vector<std::string>{"Change Object Translucent", "Change Object Transparency",
                                        "Change Object Color", "Reset Object Appearence", "Hide Selection"}));
}

// A slider and a colour button of the commands' ids, as the fuller layout has them: the commands take
// their values, and a change of selection shows the selection's.
TEST_F(MainFrameTest, ASliderAndColourButtonOfTheirIdsDriveAndFollowTheSelection) {
    // Both controls are children of the frame and carry the command ids, which is how the commands
    // find them. The slider counts percent, from 0 to 100.
    auto* slider = new wxSlider(frame, 12812, 0, 0, 100);
    auto* colour = new wxColourPickerCtrl(frame, 12813, *wxWHITE);
    KxOaInstanceLink* red = Cube(u"Red");
    KxOaInstanceLink* blue = Cube(u"Blue");
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    kernel_testing::SelectLinks(document, {red});
    EXPECT_EQ(colour->GetColour(), wxColour(255, 0, 0)) << "the selection's own colour";
    ASSERT_TRUE(Command(12827));
    // The command changes the document and the slider follows: 0.5 is shown as 50.
    EXPECT_EQ(slider->GetValue(), 50);
    slider->SetValue(20);
    ASSERT_TRUE(Command(12812));
    // The slider's 20 of 100 becomes 0.2, compared with a tolerance because it passes through
    // floating point.
    EXPECT_NEAR(Transparency(red), 0.2, 1e-6);
    colour->SetColour(wxColour(0, 255, 0));
    ASSERT_TRUE(Command(12813));
    double shown[3] = {};
    ASSERT_TRUE(document->GetSelectionColour(&document->GetCurrentSelection(), shown));
    // Channels go from 0..255 to 0..1. Only the end values are used here, 0 to 0 and 255 to 1, so
    // the exact comparison holds.
    EXPECT_EQ(std::vector<double>(shown, shown + 3), (std::vector<double>{0, 1, 0}));

    // Selecting blue must replace the values just set for red, and selecting red again must bring
    // back 20 and green. This shows that the values are read from the selection and not merely
    // left standing in the controls.
    kernel_testing::SelectLinks(document, {blue});
    EXPECT_EQ(slider->GetValue(), 0);
    EXPECT_EQ(colour->GetColour(), wxColour(0, 0, 255));
    kernel_testing::SelectLinks(document, {red});
    EXPECT_EQ(slider->GetValue(), 20);
    EXPECT_EQ(colour->GetColour(), wxColour(0, 255, 0));
    // Removes the added controls while the frame is still alive, before TearDown closes the
    // program.
    slider->Destroy();
    colour->Destroy();
}

TEST_F(MainFrameTest, LooksSetStyleDockingAndWindows7AndAreRemembered) {
    EXPECT_EQ(app->GetApplicationLook(), 210) << "the default without a value";
    EXPECT_TRUE(frame->IsSmartDocking());
    // The rows run in order on one frame, so a row can lean on the one before it: 217 gives style
    // 3 and 205 after it still expects 3, while 206 after 218 expects 2. Take care when reordering
    // or inserting rows.
    const struct {
        int id;
        int style;
        bool smart;
        bool windows7;
    } cases[] = {{215, 0, true, false}, {217, 3, true, false},  {205, 3, false, false},
                 {218, 2, true, false}, {206, 2, false, false}, {207, 2, false, false},
                 {216, 1, true, false}, {999, 1, true, false},  {219, 1, true, true},
                 {208, 1, true, false}};
    for (const auto& c : cases) {
        // Ids up to 219 go through the menu command; 999 is passed straight to the handler, and
        // its check mark is not asked for. It is still remembered as the look, though style and
        // docking stay as 216 left them.
        if (c.id <= 219) {
            ASSERT_TRUE(Command(c.id)) << c.id;
        } else {
            frame->OnApplicationLook(c.id);
        }
        EXPECT_EQ(frame->GetOffice2007Style(), c.style) << c.id;
        EXPECT_EQ(frame->IsSmartDocking(), c.smart) << c.id;
        EXPECT_EQ(frame->IsWindows7Look(), c.windows7) << c.id;
        EXPECT_EQ(app->GetApplicationLook(), c.id);
        if (c.id <= 219) {
            EXPECT_TRUE(Checked(c.id)) << c.id;
        }
    }
    // The last row chose 208, so the mark must have left 219.
    EXPECT_FALSE(Checked(219));
    ASSERT_TRUE(Command(217));
    // Passing false keeps the toolkit from creating a configuration on demand, so this checks that
    // the program set one up itself.
    ASSERT_NE(wxConfigBase::Get(false), nullptr);
    // The default of 0 differs from 217, so a value that was never written fails the check.
    EXPECT_EQ(wxConfigBase::Get(false)->ReadLong("ApplicationLook", 0), 217);
}

TEST_F(MainFrameTest, ImportOfATypedPathAppendsAModelAndACancelledOneNothing) {
    const std::string second = environment.Work().File("second.zor");
    ASSERT_TRUE(app_testing::WriteDocument(second));
    ASSERT_EQ(document->GetModelCount(), 1);
    {
        // The action is set up before the command because the command does not return until its
        // dialog closes. Each block's scope limits the action to its own dialog.
        KxTestOnNextModal escape([](const KxTestDialog& chooser) { chooser.PressKeyToClose(WXK_ESCAPE); });
        ASSERT_TRUE(Command(QuarloMainFrame::eImportIfc));
        // Shows that a chooser really opened; without it, an unchanged model count could also mean
        // that the command did nothing.
        EXPECT_TRUE(escape.Acted());
    }
    EXPECT_EQ(document->GetModelCount(), 1);
    {
        KxTestOnNextModal type([&](const KxTestDialog& chooser) { chooser.TypeAndReturn(second); });
        ASSERT_TRUE(Command(QuarloMainFrame::eImportIfc));
        EXPECT_TRUE(type.Acted());
    }
    EXPECT_EQ(document->GetModelCount(), 2);
}

TEST(ImportPaths, DoubledSeparatorsCollapseAfterTheFirstTwoCharacters) {
    // The first two characters are kept as they are, so a leading "//" survives: "//net//x"
    // becomes "//net/x". After them a run of any length shrinks to one, as the three slashes in
    // the last row do. That row also has a character outside the basic plane, which must come
    // through whole, and the empty path stays empty.
    const struct {
        const char* path;
        const char* collapsed;
    } cases[] = {{"\\\\server\\\\share\\a.ifc", "\\\\server\\share\\a.ifc"},
                 {"/a//b.ifc", "/a/b.ifc"},
                 {"a\\\\b", "a\\b"},
                 {"//net//x", "//net/x"},
                 {"", ""},
                 {"c:/my files///\xf0\x9f\x99\x82.ifc", "c:/my files/\xf0\x9f\x99\x82.ifc"}};
    for (const auto& c : cases)
        EXPECT_EQ(CollapseImportPath(wxString::FromUTF8(c.path)).utf8_string(), c.collapsed) << c.path;
    wxArrayString three;
    for (const char* path : {"a", "b", "c"}) three.push_back(path);
    EXPECT_EQ(JoinImportPaths(three), "a|b|c");
    wxArrayString many;
    // Every third entry is empty, including the first and the last since 9999 is a multiple of 3.
    // That makes the joined text begin and end with a separator, where entries are most easily
    // lost.
    for (int i = 0; i < 10000; ++i) many.push_back(i % 3 == 0 ? wxString() : wxString::Format("p %d", i));
    const wxString joined = JoinImportPaths(many);
    // The escape character 0 turns off escaping in the split; the default is a backslash, which
    // would join entries when it stands before a separator.
    const wxArrayString back = wxSplit(joined, '|', 0);
    // A wrong count stops here, before the comparison below would print two lists of thousands of
    // entries.
    ASSERT_EQ(back.size(), many.size());
    EXPECT_EQ(back, many);
}

}  // namespace main_frame_gui_test
