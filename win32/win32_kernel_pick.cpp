// Picking a viewer window with the mouse: the window captures the mouse and a nested event loop
// runs with an event filter in front of every handler, so that input other than the release that
// picks reaches no window while it runs.
#include <wx/cursor.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/window.h>

#include "win32/cursor_table.h"
#include "win32/win32_kernel.h"
#include "win32/win32_kernel_viewer.h"

namespace {

constexpr int32_t kPickCursor = 10;

class PickFilter : public wxEventFilter {
public:
    PickFilter(wxWindow* window, wxGUIEventLoop* loop) : m_window(window), m_loop(loop) {}

    bool IsPicked() const { return m_picked; }
    const wxPoint& GetScreenPoint() const { return m_screenPoint; }

    int FilterEvent(wxEvent& event) override {
        if (m_done) return Event_Skip;
        // Another window took the capture, whether or not wx told this one.
        if (wxWindow::GetCapture() != m_window) return Cancel(Event_Skip);
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_CLOSE_WINDOW) return Cancel(Event_Ignore);
        // The capture is gone already: nothing to release.
        if (type == wxEVT_MOUSE_CAPTURE_LOST || type == wxEVT_MOUSE_CAPTURE_CHANGED)
            return Cancel(Event_Processed);
        if (type == wxEVT_KEY_DOWN || type == wxEVT_CHAR_HOOK) {
            if (static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE) {
                Release();
                return Cancel(Event_Ignore);
            }
            return Event_Ignore;
        }
        if (type == wxEVT_KEY_UP || type == wxEVT_CHAR) return Event_Ignore;
        if (type == wxEVT_LEFT_UP) {
            auto& mouse = static_cast<wxMouseEvent&>(event);
            auto* source = wxDynamicCast(event.GetEventObject(), wxWindow);
            m_screenPoint = source ? source->ClientToScreen(mouse.GetPosition()) : wxGetMousePosition();
            Release();
            m_picked = true;
            return Cancel(Event_Ignore);
        }
        if (IsSwallowedMouseEvent(type)) return Event_Ignore;
        return Event_Skip;
    }

    // The capture, when the window still holds it.
    void Release() {
        if (m_window->HasCapture()) m_window->ReleaseMouse();
    }

private:
    static bool IsSwallowedMouseEvent(wxEventType type) {
        static const wxEventType kSwallowed[] = {
            wxEVT_MOTION,        wxEVT_LEFT_DOWN,  wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN,  wxEVT_MIDDLE_UP,
            wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,    wxEVT_RIGHT_DCLICK, wxEVT_MOUSEWHEEL,
            wxEVT_AUX1_DOWN,     wxEVT_AUX1_UP,    wxEVT_AUX1_DCLICK, wxEVT_AUX2_DOWN,    wxEVT_AUX2_UP,
            wxEVT_AUX2_DCLICK,   wxEVT_MAGNIFY,
        };
        for (wxEventType swallowed : kSwallowed) {
            if (type == swallowed) return true;
        }
        return false;
    }

    int Cancel(int answer) {
        m_done = true;
        m_loop->ScheduleExit();
        return answer;
    }

    wxWindow* m_window;
    wxGUIEventLoop* m_loop;
    bool m_done = false;
    bool m_picked = false;
    wxPoint m_screenPoint;
};

}  // namespace

KxOmWin32KernelViewer* KxOmWin32Kernel::PickViewerWindow(wxWindow* window, int32_t* x, int32_t* y) {
    if (!window) return nullptr;
    const wxCursor saved = window->GetCursor();
    const KxOmWin32CursorTable* table = KxOmWin32CursorTable::Get();
    if (const wxCursor* cursor = table ? table->GetCursor(kPickCursor) : nullptr) window->SetCursor(*cursor);
    window->CaptureMouse();
    wxGUIEventLoop loop;
    PickFilter filter(window, &loop);
    wxEvtHandler::AddFilter(&filter);
    loop.Run();
    wxEvtHandler::RemoveFilter(&filter);
    // A loop that ended for any other reason still holds the capture.
    filter.Release();
    window->SetCursor(saved);
    if (!filter.IsPicked()) return nullptr;

    const wxPoint point = filter.GetScreenPoint();
    KxUPtrVector<KxOpKernelViewer> viewers;
    GetViewers(&viewers);
    for (int32_t i = 0; i < viewers.GetLength(); ++i) {
        auto* viewer = dynamic_cast<KxOmWin32KernelViewer*>(viewers[i]);
        wxWindow* viewerWindow = viewer ? viewer->GetWindow() : nullptr;
        if (!viewerWindow) continue;
        const wxRect rect = viewerWindow->GetScreenRect();
        const int32_t dx = point.x - rect.x;
        const int32_t dy = point.y - rect.y;
        if (dx < 0 || dx > rect.width || dy < 0 || dy > rect.height) continue;
        *x = dx;
        *y = rect.height - dy - 1;
        return viewer;
    }
    return nullptr;
}
