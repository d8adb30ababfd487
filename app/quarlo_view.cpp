/*
 * Shows a document's kernel in a viewer and turns menu commands into camera, render style and tool
 * changes. OnCreate builds a host window in the main frame and, when the document has a kernel, a
 * viewer inside it; the handlers then reach the navigator or tool kernel through that viewer,
 * testing for it first. Check marks are read back from the viewer's state, so no second copy here
 * can drift from it. OnClose and the destructor share one teardown, DestroyViewer.
 */
#include "app/quarlo_view.h"

#include <wx/app.h>
#include <wx/display.h>

#include "app/main_frame.h"
#include "app/quarlo_doc.h"
#include "app/search_dialog.h"
#include "app/view_directions.h"
#include "kernel/kernel_tool.h"
#include "math/box.h"
#include "runtime/usage_report.h"
#include "viewer/navigator.h"
#include "win32/render_window.h"
#include "win32/window_x11.h"

namespace {

struct ToolCommand {
    int32_t id;
    int32_t tool;
};

// The ids 12774-12782 without zoom all; 12781 and 12782 choose no tool.
constexpr ToolCommand kToolCommands[] = {
    {12774, 1}, {12775, 100}, {12776, 609}, {12777, 611}, {12778, 607}, {12780, 612}, {12781, 0}, {12782, 0},
};

constexpr int32_t kEmptyCommands[] = {12816, 12849, 12850};
constexpr int32_t kShadedStyle = 2;
constexpr int32_t kWireframeStyle = 3;

// An id outside the table gives 0, the same as 12781 and 12782; 12776 gives 609.
int32_t ToolOf(int32_t id) {
    for (const ToolCommand& command : kToolCommands)
        if (command.id == id) return command.tool;
    return 0;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(QuarloView, wxView);

QuarloView::QuarloView() {
    // One menu range covers tools, zoom all and view directions, which OnViewDirection tells apart
    // by id. The check-mark range below stops at 12782.
    Bind(wxEVT_MENU, &QuarloView::OnViewDirection, this, eFirstToolCommand, eLastDirection);
    Bind(wxEVT_UPDATE_UI, &QuarloView::OnUpdateTool, this, eFirstToolCommand, 12782);
    Bind(wxEVT_MENU, &QuarloView::OnProjection, this, ePerspective, eOrthographic);
    Bind(wxEVT_UPDATE_UI, &QuarloView::OnUpdateProjection, this, ePerspective, eOrthographic);
    Bind(wxEVT_MENU, &QuarloView::OnShading, this, eShaded, eWireframe);
    Bind(wxEVT_UPDATE_UI, &QuarloView::OnUpdateShading, this, eShaded, eWireframe);
    Bind(wxEVT_MENU, &QuarloView::OnSearch, this, eSearch);
    // They keep the ribbon's drop-down parents enabled.
    for (const int32_t id : kEmptyCommands)
        Bind(
            wxEVT_MENU, [](wxCommandEvent&) {}, id);
}

QuarloView::~QuarloView() {
    DestroyViewer();
}

bool QuarloView::OnCreate(wxDocument* document, long) {
    QuarloMainFrame* frame = QuarloMainFrame::Get();
    // An existing main frame is reused; only the first view has to make one.
    if (!frame) {
        frame = new QuarloMainFrame(document->GetDocumentManager(), wxGetClientDisplayRect());
        // The view's windows are made inside the frame before it is shown, which needs its window.
        KxOwRealiseWindow(frame);
        wxTheApp->SetTopWindow(frame);
    }
    SetFrame(frame);
    m_host = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
    m_host->Bind(wxEVT_SET_FOCUS, &QuarloView::OnHostFocus, this);
    m_host->Bind(wxEVT_SIZE, &QuarloView::OnHostSize, this);
    // The host takes its place between the panes before the viewer takes its size: the first fit
    // of an opened document then frames it at the window's own aspect.
    frame->GetAuiManager().Update();
    // A document of another type, or one without a kernel, still gets its host window and a
    // successful return, but no viewer.
    auto* quarloDoc = dynamic_cast<QuarloDoc*>(document);
    if (quarloDoc && quarloDoc->GetKernel()) {
        m_viewer = std::make_unique<KxOwViewer>(quarloDoc->GetKernel(), m_host);
        m_viewer->Create();
        m_viewer->AttachKernel(quarloDoc->GetKernel());
        m_viewer->InstallNavigationState();
        m_viewer->Activate(nullptr);
        m_viewer->LayoutInParent();
    }
    Activate(true);
    return true;
}

// A refusal from the base class returns before teardown, so the view stays usable.
bool QuarloView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow)) return false;
    DestroyViewer();
    // The frame outlives its one view: without a document it carries the program's name alone.
    if (wxWindow* frame = GetFrame()) frame->SetLabel(wxTheApp->GetAppDisplayName());
    return true;
}

void QuarloView::DestroyViewer() {
    // Timers stop while the viewer still exists, and the viewer goes before the host window it was
    // built on.
    if (m_viewer) m_viewer->StopTimers();
    m_viewer.reset();
    if (m_search) m_search->Destroy();
    // Clearing the pointer keeps a second call, from the destructor after OnClose, from destroying
    // the dialog twice.
    m_search = nullptr;
    if (m_host) m_host->Destroy();
}

void QuarloView::OnChangeFilename() {
    wxWindow* frame = GetFrame();
    if (frame && GetDocument()) frame->SetLabel(GetDocumentManager()->MakeFrameTitle(GetDocument()));
}

void QuarloView::OnHostFocus(wxFocusEvent& event) {
    if (m_viewer && m_viewer->GetRenderWindow()) m_viewer->Activate(m_viewer->GetRenderWindow());
    // Skipping lets the default focus handling run as well.
    event.Skip();
}

void QuarloView::OnHostSize(wxSizeEvent& event) {
    if (m_viewer) m_viewer->LayoutInParent();
    event.Skip();
}

void QuarloView::ZoomAll() {
    KxNvNavigator* nav = m_viewer ? m_viewer->navigator : nullptr;
    if (!nav) return;
    KxLBox3f box;
    // The box is fetched on every call, so the fit follows the scene as it is now.
    m_viewer->GetSceneBoxWithPaper(false, &box);
    QuarloZoomToBox(nav, box);
}

void QuarloView::ShowStandardView(const QuarloViewDirection& view) {
    KxNvNavigator* nav = m_viewer ? m_viewer->navigator : nullptr;
    if (!nav) return;
    KxLBox3f box;
    m_viewer->GetSceneBoxWithPaper(false, &box);
    // The direction is applied relative to the model's own axes, read from its partition, and the
    // view is fitted to the scene box.
    QuarloShowStandardView(nav, QuarloModelAxes::Of(m_viewer->GetModelPartition()), view, box);
}

void QuarloView::OnViewDirection(wxCommandEvent& event) {
    const int32_t id = event.GetId();
    if (!m_viewer) return;
    if (id == eZoomAll) {
        ZoomAll();
        KxUUsageReport::RecordEvent(u"Zoom All");
        return;
    }
    if (const QuarloViewDirection* view = QuarloFindViewDirection(id)) {
        ShowStandardView(*view);
        KxUUsageReport::RecordEvent(view->event);
        return;
    }
    // Whatever is neither zoom all nor a direction is taken as a tool command: 12777 selects tool
    // 611, 12781 selects 0.
    if (KxOpKernelTool* tools = m_viewer->GetToolKernel())
        tools->SetCurrentTool(ToolOf(id), nullptr, nullptr);
}

void QuarloView::OnUpdateTool(wxUpdateUIEvent& event) {
    KxOpKernelTool* tools = m_viewer ? m_viewer->GetToolKernel() : nullptr;
    const int32_t id = event.GetId();
    // Testing for the tool kernel first keeps its absence from counting as tool 0. With tool 609
    // current, 12776 is checked and 12777 is not.
    event.Check(tools && tools->GetCurrentTool() == ToolOf(id));
}

void QuarloView::OnProjection(wxCommandEvent& event) {
    KxNvNavigator* nav = m_viewer ? m_viewer->navigator : nullptr;
    if (!nav) return;
    const bool perspective = event.GetId() == ePerspective;
    nav->SetProjection(perspective ? 0 : 1);
    // The refit comes after the switch, so it works with the new projection.
    ZoomAll();
    KxUUsageReport::RecordEvent(perspective ? u"透视视图" : u"正交视图");
}

void QuarloView::OnUpdateProjection(wxUpdateUIEvent& event) {
    KxNvNavigator* nav = m_viewer ? m_viewer->navigator : nullptr;
    // These values must match those OnProjection sets: 0 for perspective, 1 for orthographic.
    const int32_t projection = event.GetId() == ePerspective ? 0 : 1;
    event.Check(nav && nav->viewPoint.camera.projection == projection);
}

void QuarloView::OnShading(wxCommandEvent& event) {
    KxNvNavigator* nav = m_viewer ? m_viewer->navigator : nullptr;
    if (!nav) return;
    const bool shaded = event.GetId() == eShaded;
    nav->SetRenderStyle(shaded ? kShadedStyle : kWireframeStyle);
    KxUUsageReport::RecordEvent(shaded ? u"着色视图" : u"线框视图");
}

void QuarloView::OnUpdateShading(wxUpdateUIEvent& event) {
    KxNvNavigator* nav = m_viewer ? m_viewer->navigator : nullptr;
    const int32_t style = event.GetId() == eShaded ? kShadedStyle : kWireframeStyle;
    // If the navigator holds a style other than 2 or 3, neither command is checked.
    event.Check(nav && nav->viewPoint.render == style);
}

void QuarloView::OnSearch(wxCommandEvent&) {
    if (!m_host) return;
    // The dialog is made on first use as a child of the host, then reused; Raise brings forward
    // one that is already open.
    if (!m_search) m_search = new SearchDialog(m_host);
    m_search->Show();
    m_search->Raise();
}
