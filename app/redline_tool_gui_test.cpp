// The redline tool in the program's frame: a host makes it through the kernel's factory and sets
// each mode; the pointer reaches it through the render window as a user's would.
#include "win32/redline_tool.h"

#include <gtest/gtest.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "app/quarlo_doc.h"
#include "app/quarlo_view.h"
#include "app/usage_server_testing.h"
#include "app/view_pixels_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "kernel/auto_lock.h"
#include "kernel/comment.h"
#include "kernel/comment_element.h"
#include "kernel/kernel_tool.h"
#include "math/rotation.h"
#include "runtime/resource.h"
#include "runtime/sys_error.h"
#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "testing/x_window_pixels.h"
#include "tools/redline.h"
#include "tools/redline_element.h"
#include "viewer/navigator.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"
#include "views/view_watcher.h"
#include "win32/mfc_callback.h"
#include "win32/nav_wnd.h"
#include "win32/render_window.h"
#include "win32/win32_kernel_ex.h"

namespace redline_tool_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;

using view_pixels_testing::Near;

// Every log line holding the text.
int32_t LogCount(const char* text) {
    // The parts are joined before the search, so a text split between two parts is still found.
    // The search resumes one character past the last match, so a text occurring twice in one line
    // counts twice.
    std::string log;
    KxUSysError::ForEachLogPart(
        [](const char* part, void* data) { static_cast<std::string*>(data)->append(part); }, &log);
    int32_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// The frame's table with a Request that, as a comment dialog would, adds one comment to the document.
class CommentingCallback : public KxOwMfcCB {
public:
    // The object's lifetime is the period of the swap: it becomes the current callback table here
    // and its destructor puts the frame's table back. Both pointers are borrowed, so the frame and
    // the document must outlive it.
    CommentingCallback(KxOwMfcCB* frame, KxOpKernel* document) : m_frame(frame), m_document(document) {
        KxOwMfcCB::SetCurrent(this);
    }
    ~CommentingCallback() override { KxOwMfcCB::SetCurrent(m_frame); }

    KxOpProgress* CreateProgress(const char16_t* text, const char16_t* title) override {
        return m_frame->CreateProgress(text, title);
    }
    void ReleaseProgress(KxOpProgress* progress) override { m_frame->ReleaseProgress(progress); }
    uintptr_t Request(uintptr_t, uintptr_t, uintptr_t) override {
        ++requests;
        // Passing true takes the id, while the tests pass false to read the next id without using
        // it up. That is why a tag's commentId plus one later equals the id read with false.
        const auto id = int64_t(m_document->AllocateCommentId(true));
        KxOpElementClass* record = KxOpCommentElement::GetClass();
        // The edit below needs this lock's registration, so the lock comes first and is held until
        // the function returns, after the comment is in the list.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, m_document, 0, nullptr);
        // If the element has another type or is absent, no comment is added, yet the call has
        // already been counted in requests.
        if (auto* comments = dynamic_cast<KxOpCommentElement*>(
                m_document->GetElementForEdit(record->index, lock.GetRegistration())))
            comments->comments.Append(new KxOpComment(u"check this", 0, u"tester", id));
        return 0;
    }
    void Notify(uintptr_t a, uintptr_t b, uintptr_t c) override { m_frame->Notify(a, b, c); }
    void BeginLongUpdate(KxOpKernelViewer* viewer) override { m_frame->BeginLongUpdate(viewer); }
    void EndLongUpdate(KxOpKernelViewer* viewer) override { m_frame->EndLongUpdate(viewer); }
    void OnViewerHook(KxOpKernelViewer* viewer, int32_t a, int32_t b) override {
        m_frame->OnViewerHook(viewer, a, b);
    }
    int32_t ShouldInterrupt(KxOpKernelViewer* viewer) override { return m_frame->ShouldInterrupt(viewer); }
    void SetStatusText(KxOpKernelViewer* viewer, const char16_t* text, KxOpKernelViewer* source) override {
        m_frame->SetStatusText(viewer, text, source);
    }
    void OnRightButtonDown(uint32_t keyState, int32_t x, int32_t y) override {
        m_frame->OnRightButtonDown(keyState, x, y);
    }
    void ShowContextMenu(int32_t x, int32_t y) override { m_frame->ShowContextMenu(x, y); }
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}

    // Counts calls, whether or not a comment was added.
    int32_t requests = 0;

private:
    KxOwMfcCB* m_frame;
    KxOpKernel* m_document;
};

// What a popup menu showed.
struct ShownMenu {
    // The two vectors run in parallel: entry i of both describes the same item. Separators are
    // left out of both, so the indexes are not those of the wxMenu.
    std::vector<std::string> labels;
    std::vector<bool> enabled;
};

// Every popup menu that opens is noted and closed at once, as a user's Escape closes it.
class MenuWatcher : public wxEventFilter {
public:
    // wxWidgets holds the bare pointer in a filter list for the whole program, so the destructor
    // has to take it out again.
    MenuWatcher() { wxEvtHandler::AddFilter(this); }
    ~MenuWatcher() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() != wxEVT_MENU_OPEN) return Event_Skip;
        wxMenu* menu = static_cast<wxMenuEvent&>(event).GetMenu();
        // A submenu has a parent and is passed over, so one popup adds one entry however many
        // submenus it holds.
        if (!menu || menu->GetParent()) return Event_Skip;
        ShownMenu shown;
        // The labels and states are copied now because the menu may be gone by the time a test
        // looks at them.
        for (const wxMenuItem* item : menu->GetMenuItems()) {
            if (item->IsSeparator()) continue;
            shown.labels.push_back(item->GetItemLabelText().utf8_string());
            shown.enabled.push_back(item->IsEnabled());
        }
        menus.push_back(shown);
        // The event arrives before the menu can take keys, so the Escape is put off until the
        // event loop runs again. The lambda uses this object, so the watcher has to live until
        // then.
        wxTheApp->CallAfter([this] { m_simulator.Char(WXK_ESCAPE); });
        return Event_Skip;
    }

    std::vector<ShownMenu> menus;

private:
    wxUIActionSimulator m_simulator;
};

// Counts the document's outermost edits as they end.
class EditCounter : public KxOpStateWatcher {
public:
    // Counting starts when the object is made, so a test makes it after setting the mode and right
    // before the gesture it measures.
    explicit EditCounter(KxOpKernel* kernel) : KxOpStateWatcher(kernel, 0) {
        AddObjectWatch(kernel->GetEndEditEvent());
    }
    void Notify(uint32_t, int32_t) override { ++ended; }
    int32_t ended = 0;
};

// Starts the program, opens a freshly written document in it and makes the tool for that
// document's kernel. Members are declared in order of dependence, as C++ destroys them in reverse:
// the app goes before the environment and the stored viewpoint, and the runtime scope goes last.
// The helpers drive the real pointer and let the program settle after each step, so a test can
// look at the result straight away.
class RedlineToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        app->SetArguments({"Quarlo"});
        ASSERT_TRUE(app->OnInit());
        ASSERT_NE(QuarloMainFrame::Get(), nullptr);
        const std::string path = environment.Work().File("boxes.zor");
        {
            // The inner block ends the components and the model before the program opens the file.
            // The model only points to the stored viewpoint, which is a member and so outlives it.
            zor_testing::Components components;
            zor_testing::Model model;
            model.colouredBoxes = true;
            model.viewpoint = &stored;
            ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        }
        document = dynamic_cast<QuarloDoc*>(
            app->GetDocManager()->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT));
        ASSERT_NE(document, nullptr);
        auto* view = dynamic_cast<QuarloView*>(document->GetFirstView());
        ASSERT_NE(view, nullptr);
        viewer = view->GetViewer();
        ASSERT_NE(viewer, nullptr);
        kernel = dynamic_cast<KxOmWin32KernelEx*>(viewer->GetToolKernel());
        ASSERT_NE(kernel, nullptr);
        window = viewer->GetRenderWindow();
        ASSERT_NE(window, nullptr);
        // Pointer positions are taken from the window's place on the screen, so nothing may be
        // clicked before it is laid out.
        ASSERT_TRUE(KxTestWaitFor("the render window on the screen and laid out", [&] {
            return window->IsShownOnScreen() && window->GetClientSize().x > 300;
        }));
        // Colour and width are set on the class, before the tool exists. Pure green at these
        // settings is the 0x00ff00 that the pixel checks look for.
        KxOpRedlineTool::SetColour(0.0, 1.0, 0.0);
        KxOpRedlineTool::SetLineWidth(3);
        // The factory's result is owned by the fixture from here on, so a test may drop the tool
        // early with reset.
        tool.reset(dynamic_cast<KxOmWin32RedlineTool*>(kernel->CreateRedlineTool()));
        ASSERT_NE(tool, nullptr);
        watcher = std::make_unique<MenuWatcher>();
        // The program registers its texts once per process; an earlier start in this process took them.
        KxUResource::SetText("ID_WIN32_REDLINE_TEXT_MENU_MOVE", u"移动");
        KxUResource::SetText("ID_WIN32_REDLINE_TEXT_MENU_EDIT", u"编辑");
        KxUResource::SetText("ID_WIN32_REDLINE_MENU_DELETE", u"删除红线批注");
        // The number in the format is the tag's redline id: a tag with id 7 gets a view named with
        // the text, a space and 7.
        KxUResource::SetText("IDS_WIN32_REDLINE_TAG_VIEW_FMT", u"标记视图 %I64u");
    }
    // This also runs when an assertion stopped SetUp halfway. The resets are harmless on pointers
    // that were not set yet. The tool and the event filter go first, while the frame and its
    // kernel still exist.
    void TearDown() override {
        watcher.reset();
        tool.reset();
        EXPECT_TRUE(app.CloseFrameAndExit());
    }

    // The camera moved as a user's drag moves it: the navigator inside an interaction.
    void MoveCamera(const KxNvViewPoint& moved) {
        // The calls nest: the navigator's edit is opened inside the progressive phase and closed
        // before it ends. The viewpoint is set between them, so it counts as part of an
        // interaction.
        viewer->BeginProgressive();
        viewer->navigator->BeginEdit();
        viewer->navigator->SetViewPoint(moved);
        viewer->navigator->EndEdit(1);
        viewer->EndProgressive();
        Settle();
    }
    // The user's choice of the command in the menu just shown: its item's event on the render window.
    void Choose(int32_t command) {
        // The wx id is the tool's command less the offset, so a command of offset plus 5 is sent
        // as 5. The watcher has already closed the menu with Escape, so the choice is sent to the
        // window directly.
        wxCommandEvent chosen(wxEVT_MENU, command - kKxOmWin32MenuIdOffset);
        chosen.SetEventObject(window);
        window->ProcessWindowEvent(chosen);
        Settle();
    }
    // The mode goes through the kernel and not through the tool pointer, so this also works after
    // the tool has been dropped.
    void SetMode(int32_t mode) { kernel->SetCurrentTool(mode, nullptr, nullptr); }
    wxPoint Screen(int x, int y) { return window->ClientToScreen(wxPoint(x, y)); }
    void Settle() { KxTestSettle(); }
    // The simulator clicks wherever the pointer is, so the move is made first and settled, which
    // also lets the tool handle it before the button goes down.
    void Click(int x, int y, int button = wxMOUSE_BTN_LEFT) {
        simulator.MouseMove(Screen(x, y));
        Settle();
        simulator.MouseClick(button);
        Settle();
    }
    // Press, MoveTo and Release together make a drag. A Press must be followed by a Release, or
    // the button stays down for the steps that come after.
    void Press(int x, int y) {
        simulator.MouseMove(Screen(x, y));
        Settle();
        simulator.MouseDown();
        Settle();
    }
    void MoveTo(int x, int y) {
        simulator.MouseMove(Screen(x, y));
        Settle();
    }
    void Release() {
        simulator.MouseUp();
        Settle();
    }
    // Null when the kernel has no redline element, which ShapeCount reports as 0. A test that must
    // tell a missing element from an empty one has to ask here.
    KxOpRedlineElement* Element() { return KxOpRedlineElement::Of(kernel); }
    int32_t ShapeCount() { return Element() ? Element()->redlines.GetCount() : 0; }
    // Waits for the exact number, so a gesture that makes too many shapes fails just as one that
    // makes too few.
    bool WaitForShapes(int32_t count) {
        return KxTestWaitFor("the redline shapes", [&] { return ShapeCount() == count; });
    }
    // Needs an existing element and a valid index, so tests wait for the shapes first. The pointer
    // is borrowed from the element and is of no use once the shape has been removed.
    KxOpRedline* Shape(int32_t index) { return Element()->redlines.GetAt(index); }
    // A whole frame drawn after now.
    void Paint() { view_pixels_testing::PaintNow(viewer); }
    // Whether a pixel within one of (x, y) on the surface has the colour.
    bool ColourNear(int x, int y, uint32_t colour) {
        // Nine pixels are tried, which allows for a line rounded to the neighbouring pixel. The
        // colour itself may differ by the tolerance of 40 given to Near.
        wxWindow* surface = viewer->GetNavWnd()->GetSurfaceWindow();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Near(KxTestXWindowPixel(surface, x + dx, y + dy), colour, 40)) return true;
        return false;
    }
    // The saved views' root children.
    int32_t SavedViewCount() {
        KxOpFolderItem* root = kernel->GetSavedViewsRoot();
        return root ? root->GetChildCount() : 0;
    }
    // A saved view of what is shown, made current, so that shapes can be hovered.
    KxOpView* ShowNewView() {
        // The view is added behind the root's last child, or at index 0 when there is no root yet,
        // and only then made current. Later code finds it again as the root's last child.
        KxOpView* view = KxOpViewWatcher::NewViewOfCurrent(kernel);
        view->SetName(u"Shown");
        KxOpFolderItem* root = kernel->GetSavedViewsRoot();
        EXPECT_EQ(KxOpSavedItemsElement::InsertItem(kernel, nullptr, KxOpSavedViewsElement::GetClass()->index,
                                                    root, root ? root->GetChildCount() : 0, view),
                  KxOpSavedItemsElement::eDone);
        kernel->GetViewWatcher()->SetCurrent(view, -1, KxOpViewWatcher::eAll);
        return view;
    }

    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    Environment environment;
    const KxNvViewPoint stored = zor_testing::ColouredBoxesViewpoint();
    ScopedApp app;
    // These four are borrowed from the open document. Opening another document makes them stale,
    // so the test that does so fetches them all again.
    QuarloDoc* document = nullptr;
    KxOwViewer* viewer = nullptr;
    KxOmWin32KernelEx* kernel = nullptr;
    QuarloRenderWindow* window = nullptr;
    std::unique_ptr<KxOmWin32RedlineTool> tool;
    wxUIActionSimulator simulator;
    std::unique_ptr<MenuWatcher> watcher;
};

}  // namespace

TEST_F(RedlineToolTest, ClicksAndDragsMakeShapesInTheirModes) {
    SetMode(KxOmWin32RedlineTool::eLine);
    // The first click leaves one point waiting, the repeated one is ignored, and the click on
    // another pixel completes the line and empties the list.
    Click(100, 100);
    Click(100, 100);
    EXPECT_EQ(ShapeCount(), 0) << "a second click on the first pixel adds nothing";
    EXPECT_EQ(tool->GetPoints().size(), 1u);
    Click(300, 160);
    ASSERT_TRUE(WaitForShapes(1));
    EXPECT_EQ(Shape(0)->GetType(), KxOpRedline::eLine);
    EXPECT_TRUE(tool->GetPoints().empty());
    Paint();
    for (int x : {150, 200, 250}) {
        // The same slope as the drawn line, 60 down over 200 across: x of 150, 200 and 250 give y
        // of 115, 130 and 145.
        const int y = 100 + (x - 100) * 60 / 200;
        EXPECT_TRUE(ColourNear(x, y, 0x00ff00)) << "the line in the option colour at " << x << " " << y;
    }
    EXPECT_FALSE(ColourNear(200, 40, 0x00ff00)) << "away from the line";

    SetMode(KxOmWin32RedlineTool::eConnectedLines);
    // Three clicks make two lines, since the middle point ends one and starts the next. With the
    // single line from before that gives three shapes.
    Click(80, 200);
    Click(160, 220);
    Click(240, 200);
    ASSERT_TRUE(WaitForShapes(3));
    const auto* first = static_cast<KxOpRedlineLine*>(Shape(1));
    const auto* second = static_cast<KxOpRedlineLine*>(Shape(2));
    EXPECT_EQ(first->end.x, second->start.x);
    EXPECT_EQ(first->end.y, second->start.y);
    EXPECT_EQ(tool->GetPoints().size(), 1u) << "the end waits as the next start";
    // In this mode the right button ends the chain: it drops the waiting point and is used up by
    // that, so no menu opens.
    Click(240, 200, wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(tool->GetPoints().empty());
    EXPECT_TRUE(watcher->menus.empty()) << "no context menu";

    SetMode(KxOmWin32RedlineTool::eCloud);
    const int cloud[4][2] = {{60, 60}, {140, 60}, {140, 120}, {60, 120}};
    for (const auto& p : cloud) Click(p[0], p[1]);
    ASSERT_NE(tool->GetPreview(), nullptr) << "a preview through the points";
    // Each vertex takes two entries, so vertex k starts at index 2k. Four clicks give 8 entries in
    // the preview. The right click adds a copy of the first vertex, which makes 10 and puts the
    // copy at index 8.
    EXPECT_EQ(static_cast<const KxOpRedlineCloud*>(tool->GetPreview())->points.size(), 8u);
    Click(100, 90, wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(WaitForShapes(4));
    EXPECT_EQ(tool->GetPreview(), nullptr);
    const auto* closed = static_cast<KxOpRedlineCloud*>(Shape(3));
    ASSERT_EQ(closed->GetType(), KxOpRedline::eCloud);
    ASSERT_EQ(closed->points.size(), 10u) << "five vertices, the first repeated";
    EXPECT_EQ(closed->points[0].x, closed->points[8].x);
    EXPECT_EQ(closed->points[0].y, closed->points[8].y);
    EXPECT_TRUE(watcher->menus.empty());
    // The same outline 200 pixels to the right, this time left open without a closing right click,
    // so that the change of mode has something to commit.
    for (const auto& p : cloud) Click(p[0] + 200, p[1]);
    ASSERT_NE(tool->GetPreview(), nullptr);
    SetMode(KxOmWin32RedlineTool::eEllipse);
    MoveTo(10, 10);
    ASSERT_TRUE(WaitForShapes(5)) << "a mode change commits the cloud";
    EXPECT_EQ(Shape(4)->GetType(), KxOpRedline::eCloud);

    for (int32_t mode : {KxOmWin32RedlineTool::eEllipse, KxOmWin32RedlineTool::eErase}) {
        SetMode(mode);
        // A drag without extent must add no ellipse and erase nothing, and must also drop the
        // point taken at the press, or the next gesture would begin with it.
        Press(120, 120);
        Release();
        EXPECT_EQ(ShapeCount(), 5) << mode << ": press and release on one pixel";
        EXPECT_TRUE(tool->GetPoints().empty());
    }
    SetMode(KxOmWin32RedlineTool::eEllipse);
    Press(300, 250);
    MoveTo(360, 300);
    Release();
    ASSERT_TRUE(WaitForShapes(6));
    EXPECT_EQ(Shape(5)->GetType(), KxOpRedline::eEllipse);

    // The trace is switched on only for the stroke, because the points are counted from the lines
    // it writes.
    KxUSysError::EnableTrace(1);
    KxUSysError::SetTraceLevel(1);
    // The log may already hold such lines, so the count up to here is taken off afterwards.
    const int32_t logged = LogCount("s_add_point");
    SetMode(KxOmWin32RedlineTool::eFreehand);
    EditCounter edits(kernel);
    Press(40, 260);
    for (int step = 1; step <= 6; ++step) MoveTo(40 + 20 * step, 260 + 5 * step);
    Release();
    KxUSysError::EnableTrace(0);
    // How many pointer moves become points is not fixed, so the expected number of lines is worked
    // out from the log. Seven points, for example, make six lines, and with the six earlier shapes
    // that is twelve.
    const int32_t points = LogCount("s_add_point") - logged;
    EXPECT_GE(points, 2);
    ASSERT_TRUE(WaitForShapes(6 + points - 1)) << points << " points make one line fewer";
    EXPECT_EQ(edits.ended, 1) << "the stroke is one edit";
}

TEST_F(RedlineToolTest, TheEraserTakesWhatItEnclosesAndTextsComeFromTheInputBox) {
    SetMode(KxOmWin32RedlineTool::eLine);
    // Line mode starts afresh after every second click, so these are two separate lines. Both ends
    // of the first lie within the eraser's drag from (90, 90) to (200, 170). The second starts
    // inside at (150, 120) but ends outside at (320, 200), so it must stay.
    Click(100, 100);
    Click(160, 140);
    Click(150, 120);
    Click(320, 200);
    ASSERT_TRUE(WaitForShapes(2));
    // Kept to show by identity that the survivor is the second line itself and not just some
    // shape.
    KxOpRedline* kept = Shape(1);
    SetMode(KxOmWin32RedlineTool::eErase);
    EditCounter edits(kernel);
    Press(90, 90);
    MoveTo(200, 170);
    Release();
    ASSERT_TRUE(WaitForShapes(1)) << "only the line with both ends inside goes";
    EXPECT_EQ(Shape(0), kept);
    EXPECT_EQ(edits.ended, 1) << "one edit";

    // The text press goes on to the navigator and the box takes its release, so the next pointer
    // move drags the camera away: the cancelled box comes first, checked before anything moves.
    SetMode(KxOmWin32RedlineTool::eText);
    {
        // The box's second button cancels it, whatever the language of its caption.
        KxTestOnNextModal cancel([](const KxTestDialog& dialog) {
            const std::vector<std::string> labels = dialog.ButtonLabels();
            ASSERT_EQ(labels.size(), 2u);
            EXPECT_TRUE(dialog.Click(labels.back())) << labels.back();
        });
        Click(220, 80);
        EXPECT_TRUE(cancel.Acted());
    }
    EXPECT_EQ(ShapeCount(), 1) << "a cancelled box adds nothing";
    EXPECT_TRUE(tool->GetPoints().empty());
    {
        KxTestOnNextModal answer(
            [](const KxTestDialog& dialog) { EXPECT_TRUE(dialog.TypeAndReturn("Look here")); });
        Click(200, 60);
        EXPECT_TRUE(answer.Acted());
    }
    // The last shape's type is awaited and not a total, because a camera moved by the pointer can
    // drop the line that was there before.
    ASSERT_TRUE(KxTestWaitFor("the text added", [&] {
        return ShapeCount() > 0 && Shape(ShapeCount() - 1)->GetType() == KxOpRedline::eText;
    }));
    const auto* text = static_cast<KxOpRedlineText*>(Shape(ShapeCount() - 1));
    EXPECT_EQ(std::u16string(text->text.GetData()), u"Look here");
    EXPECT_GT(text->scale, 0.0);
    EXPECT_TRUE(tool->GetPoints().empty());
}

TEST_F(RedlineToolTest, ATagIsKeptWithItsViewOnlyWhenTheHostAddedAComment) {
    const int32_t views = SavedViewCount();
    // Read without taking it. After the abandoned tag the same value must come back, which shows
    // that no id was used up.
    const uint64_t tagId = kernel->AllocateRedlineId(false);
    SetMode(KxOmWin32RedlineTool::eTag);
    Click(200, 150);
    Click(260, 100);
    EXPECT_EQ(ShapeCount(), 0) << "the frame's own Request adds no comment";
    EXPECT_EQ(SavedViewCount(), views) << "the tag's view went with it";
    EXPECT_EQ(kernel->AllocateRedlineId(false), tagId);

    // From here to the end of the test this table answers the tool's Request. The same two clicks
    // now find a new comment in the document, and the tag and its view are kept.
    CommentingCallback commenting(QuarloMainFrame::Get(), kernel);
    Click(200, 150);
    Click(260, 100);
    EXPECT_EQ(commenting.requests, 1);
    ASSERT_TRUE(WaitForShapes(1));
    const auto* tag = static_cast<KxOpRedlineTag*>(Shape(0));
    ASSERT_EQ(tag->GetType(), KxOpRedline::eTag);
    EXPECT_EQ(tag->id, tagId);
    EXPECT_EQ(tag->commentId + 1, kernel->AllocateCommentId(false));
    EXPECT_EQ(kernel->AllocateRedlineId(false), tagId + 1);
    ASSERT_EQ(SavedViewCount(), views + 1);
    KxOpFolderItem* root = kernel->GetSavedViewsRoot();
    KxOpSavedItem* last = root->GetChild(root->GetChildCount() - 1);
    // Decimal digits are plain ASCII, so they can be widened one character at a time.
    const std::string digits = std::to_string(tagId);
    EXPECT_EQ(std::u16string(last->GetName()), u"标记视图 " + std::u16string(digits.begin(), digits.end()));
    EXPECT_EQ(kernel->GetViewWatcher()->GetCurrentItem(), last);

    // Erasing the tag takes its comment along; its label is hit once drawn.
    Paint();
    SetMode(KxOmWin32RedlineTool::eErase);
    // The drag encloses both clicked points, (200, 150) and (260, 100), with at least 50 pixels to
    // spare on every side.
    Press(150, 40);
    MoveTo(320, 200);
    Release();
    ASSERT_TRUE(WaitForShapes(0));
    const KxOpCommentList* comments = KxOpCommentElement::GetComments(kernel);
    for (int32_t i = 0; i < comments->GetCount(); ++i)
        EXPECT_NE(uint64_t(comments->GetAt(i)->id), tag->commentId);
}

TEST_F(RedlineToolTest, ContextMenusOverHoveredShapesMoveEditAndDelete) {
    // A tag, made current with its view, offers only the delete item.
    {
        // The block puts the frame's own table back as soon as the tag is made, so the menus below
        // work with the frame itself.
        CommentingCallback commenting(QuarloMainFrame::Get(), kernel);
        SetMode(KxOmWin32RedlineTool::eTag);
        Click(100, 200);
        Click(200, 240);
    }
    ASSERT_TRUE(WaitForShapes(1));
    Paint();
    SetMode(KxOmWin32RedlineTool::eEllipse);
    // Making the tag may have left entries in the list, so the tag's menu is recognised by one
    // more than this number.
    const size_t shown = watcher->menus.size();
    MoveTo(204, 236);
    // What the menu offers depends on the hovered shape, so the hover has to be established before
    // the right click.
    ASSERT_TRUE(KxTestWaitFor("the tag hovered", [&] { return tool->GetHovered() == Shape(0); }));
    Click(204, 236, wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(KxTestWaitFor("the tag's menu", [&] { return watcher->menus.size() == shown + 1; }));
    EXPECT_EQ(watcher->menus.back().labels, (std::vector<std::string>{"删除红线批注"}));
    Choose(KxOmWin32RedlineTool::eDeleteShape);
    ASSERT_TRUE(WaitForShapes(0));

    SetMode(KxOmWin32RedlineTool::eText);
    {
        KxTestOnNextModal answer(
            [](const KxTestDialog& dialog) { EXPECT_TRUE(dialog.TypeAndReturn("Note")); });
        Click(150, 120);
    }
    ASSERT_TRUE(WaitForShapes(1));
    Paint();
    SetMode(KxOmWin32RedlineTool::eEllipse);
    MoveTo(156, 114);
    ASSERT_TRUE(KxTestWaitFor("the text hovered", [&] { return tool->GetHovered() == Shape(0); }));
    // Emptied so that the entries can be named by index: 0 is the full menu, 1 the greyed one, 2
    // the frame's own and 3 the one used for editing.
    watcher->menus.clear();
    Click(156, 114, wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(KxTestWaitFor("the text's menu", [&] { return watcher->menus.size() == 1; }));
    EXPECT_EQ(watcher->menus[0].labels, (std::vector<std::string>{"移动", "编辑", "删除红线批注"}));
    EXPECT_EQ(watcher->menus[0].enabled, (std::vector<bool>{true, true, true}));

    // The flag belongs to the registry and not to this document, so it is set back to 0 below to
    // keep it from greying later menus.
    KxOpPluginRegistry::SetHostFlag(1);
    Click(156, 114, wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(KxTestWaitFor("the greyed menu", [&] { return watcher->menus.size() == 2; }));
    EXPECT_EQ(watcher->menus[1].enabled, (std::vector<bool>{false, false, false}));
    KxOpPluginRegistry::SetHostFlag(0);

    // Without the resource library the frame's own menu comes instead.
    KxUString8 folder;
    KxUString8::FromWideUtf8(KxOpPluginRegistry::GetPluginFolder(), &folder, false);
    const std::string library = folder.GetData() ? folder.GetData() : "";
    std::vector<std::pair<std::string, std::string>> moved;
    for (const char* language : {"zh-CN", "en-US"}) {
        const std::string file = library + "/" + language + "/kxodwinres.dll";
        // Only files that were really renamed are noted, so the way back touches just those. A
        // language that is not installed is passed over.
        if (std::rename(file.c_str(), (file + ".away").c_str()) == 0)
            moved.emplace_back(file, file + ".away");
    }
    ASSERT_FALSE(moved.empty());
    Click(156, 114, wxMOUSE_BTN_RIGHT);
    // The result is stored and asserted later: a failed ASSERT returns at once and would leave the
    // libraries renamed for whatever runs next.
    const bool frameMenu = KxTestWaitFor("the frame's menu", [&] { return watcher->menus.size() == 3; });
    for (const auto& [file, away] : moved) std::rename(away.c_str(), file.c_str());
    ASSERT_TRUE(frameMenu);
    EXPECT_NE(watcher->menus[2].labels, watcher->menus[0].labels);
    EXPECT_FALSE(watcher->menus[2].labels.empty());

    Click(156, 114, wxMOUSE_BTN_RIGHT);
    ASSERT_EQ(watcher->menus.size(), 4u);
    {
        KxTestOnNextModal answer(
            [](const KxTestDialog& dialog) { EXPECT_TRUE(dialog.TypeAndReturn("Changed")); });
        Choose(KxOmWin32RedlineTool::eEditText);
    }
    EXPECT_EQ(std::u16string(static_cast<KxOpRedlineText*>(Shape(0))->text.GetData()), u"Changed");
    Paint();
    // The pointer already rests at (156, 114), where a click would cause no motion. Going one
    // pixel aside first makes the click move it back, so the hover is worked out anew for the
    // changed text.
    MoveTo(157, 114);
    Click(156, 114, wxMOUSE_BTN_RIGHT);
    Choose(KxOmWin32RedlineTool::eDeleteShape);
    ASSERT_TRUE(WaitForShapes(0)) << "delete removes the shape";
}

TEST_F(RedlineToolTest, CameraChangesDropTheShapesThatNoLongerBelong) {
    KxNvViewPoint ortho = viewer->navigator->viewPoint;
    ortho.camera.projection = 1;
    MoveCamera(ortho);
    Paint();
    SetMode(KxOmWin32RedlineTool::eLine);
    Click(100, 100);
    Click(200, 160);
    ASSERT_TRUE(WaitForShapes(1));
    {
        // The block ends the lock before the camera moves. The shape is put in by hand because the
        // test needs one marked world3d beside the clicked line, and the list holds it from Append
        // on.
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpRedlineElement::GetClass(), kernel, 0, nullptr);
        auto* element = dynamic_cast<KxOpRedlineElement*>(
            kernel->GetElementForEdit(KxOpRedlineElement::GetClass()->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        auto* world = new KxOpRedlineLine;
        world->start = {-0.1, -0.1};
        world->end = {0.1, 0.1};
        world->world3d = true;
        element->redlines.Append(world);
    }
    ASSERT_EQ(ShapeCount(), 2);
    // Along the view line: the world shape stays and is drawn.
    KxNvViewPoint moved = viewer->navigator->viewPoint;
    // The direction has unit length, so the camera travels exactly 0.5 along its own line of
    // sight. Looking down (0, 0, -1), for instance, only z changes, by -0.5. The rotation stays as
    // it was.
    const KxLVec3f dir = KxLVec3fUnitOf(moved.GetEffectiveCamera().GetViewDir());
    moved.camera.position = {moved.camera.position.x + dir.x * 0.5, moved.camera.position.y + dir.y * 0.5,
                             moved.camera.position.z + dir.z * 0.5};
    MoveCamera(moved);
    ASSERT_TRUE(KxTestWaitFor("the screen shape dropped", [&] { return ShapeCount() == 1; }));
    EXPECT_TRUE(Shape(0)->world3d);
    // Any other change: the element goes.
    KxNvViewPoint turned = viewer->navigator->viewPoint;
    const KxLVec3f axis{0.0, 1.0, 0.0};
    KxLRotationSetAxisAngle(&turned.camera.rotation, &axis, 0.3);
    MoveCamera(turned);
    // Asks for the element itself, as ShapeCount would give 0 for an empty element too.
    EXPECT_TRUE(KxTestWaitFor("the element deleted", [&] { return Element() == nullptr; }));
}

// The viewpoints pane shows a saved view through the view watcher's SetCurrent; that call stands for
// the pane's click here.
TEST_F(RedlineToolTest, ALineDrawnOverAShownViewIsKeptWithItThroughSaveAndOpen) {
    ShowNewView();
    Paint();
    SetMode(KxOmWin32RedlineTool::eLine);
    Click(120, 90);
    Click(320, 190);
    ASSERT_TRUE(WaitForShapes(1));
    KxOpFolderItem* root = kernel->GetSavedViewsRoot();
    ASSERT_NE(root, nullptr);
    auto* view = dynamic_cast<KxOpView*>(root->GetChild(root->GetChildCount() - 1));
    ASSERT_NE(view, nullptr);
    // The line must reach the view's own list besides the kernel's element, since the saved view
    // is what carries it into the file.
    ASSERT_TRUE(KxTestWaitFor("the line in the view's redlines",
                              [&] { return view->GetRedlines().GetCount() == 1; }));
    Paint();
    // The middle of the line: (120 + 320) / 2 is 220 and (90 + 190) / 2 is 140. The same pixel is
    // checked again after opening and after the camera turns.
    ASSERT_TRUE(ColourNear(220, 140, 0x00ff00));

    // The tool belongs with the kernel of the document that is about to be replaced, so it goes
    // first and the kernel is switched to another mode.
    tool.reset();
    SetMode(1);
    const std::string path = environment.Work().File("boxes.zor");
    wxCommandEvent save(wxEVT_MENU, 57603);
    ASSERT_TRUE(QuarloMainFrame::Get()->ProcessWindowEvent(save));
    {
        // Set up ahead of the command, as the file dialog is modal and is answered while the
        // command is still being processed.
        KxTestOnNextModal open([&](const KxTestDialog& dialog) { EXPECT_TRUE(dialog.TypeAndReturn(path)); });
        wxCommandEvent command(wxEVT_MENU, 57601);
        QuarloMainFrame::Get()->ProcessWindowEvent(command);
        EXPECT_TRUE(open.Acted());
    }
    ASSERT_TRUE(KxTestWaitFor("the document open again", [&] {
        // The poll also runs while the document is still loading, so each link from document to
        // saved views is checked before the next one is followed.
        auto* doc = dynamic_cast<QuarloDoc*>(app->GetDocManager()->GetCurrentDocument());
        auto* shown = doc ? dynamic_cast<QuarloView*>(doc->GetFirstView()) : nullptr;
        return shown && shown->GetViewer() && shown->GetViewer()->GetToolKernel() &&
               shown->GetViewer()->GetToolKernel()->GetSavedViewsRoot() &&
               shown->GetViewer()->GetToolKernel()->GetSavedViewsRoot()->GetChildCount() > 0;
    }));
    // The fixture's pointers still refer to the earlier document and are replaced one from the
    // other: viewer from document, kernel and window from viewer.
    document = dynamic_cast<QuarloDoc*>(app->GetDocManager()->GetCurrentDocument());
    viewer = dynamic_cast<QuarloView*>(document->GetFirstView())->GetViewer();
    kernel = dynamic_cast<KxOmWin32KernelEx*>(viewer->GetToolKernel());
    window = viewer->GetRenderWindow();
    ASSERT_TRUE(KxTestWaitFor("the render window on the screen", [&] { return window->IsShownOnScreen(); }));
    root = kernel->GetSavedViewsRoot();
    view = dynamic_cast<KxOpView*>(root->GetChild(root->GetChildCount() - 1));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetRedlines().GetCount(), 1);
    // A new tool is made for the new kernel before the view is shown. Making the view current then
    // fills the kernel's element from the view's list, which is why one shape is expected without
    // a click.
    tool.reset(dynamic_cast<KxOmWin32RedlineTool*>(kernel->CreateRedlineTool()));
    kernel->GetViewWatcher()->SetCurrent(view, -1, KxOpViewWatcher::eAll);
    ASSERT_EQ(ShapeCount(), 1);
    Paint();
    EXPECT_TRUE(ColourNear(220, 140, 0x00ff00)) << "drawn at the same pixels";

    KxNvViewPoint orbited = viewer->navigator->viewPoint;
    const KxLVec3f axis{0.0, 1.0, 0.0};
    KxLRotationSetAxisAngle(&orbited.camera.rotation, &axis, 0.4);
    MoveCamera(orbited);
    Paint();
    EXPECT_FALSE(ColourNear(220, 140, 0x00ff00)) << "no longer drawn";
    // The turn takes the line off the screen, but the view's list is separate from what is shown,
    // so showing the view again can bring the line back.
    EXPECT_EQ(view->GetRedlines().GetCount(), 1) << "the view keeps it";
}

}  // namespace redline_tool_gui_test
