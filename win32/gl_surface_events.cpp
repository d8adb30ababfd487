// The surface child stands in for its parent: same client area, and the parent's handler sees its
// input, paint and lost mouse capture as its own (with the parent as the event object).
#include "win32/gl_surface_events.h"

#include <wx/event.h>
#include <wx/weakref.h>
#include <wx/window.h>

bool KxOwHasGLSurface(wxWindow* window) {
    if (!window) return false;
    for (wxWindow* child : window->GetChildren())
        if (child->GetName() == kKxOwGLSurfaceName) return true;
    return false;
}

void KxOwHandOnEvent(wxWindow* child, wxEvent& event) {
    wxWindow* parent = child->GetParent();
    if (!parent) return;
    event.SetEventObject(parent);
    event.SetId(parent->GetId());
    parent->GetEventHandler()->ProcessEvent(event);
}

void KxOwForwardSurfaceEvents(wxWindow* child) {
    wxWindow* parent = child->GetParent();
    child->SetSize(parent->GetClientSize());
    wxWeakRef<wxWindow> weakChild(child);
    parent->Bind(wxEVT_SIZE, [parent, weakChild](wxSizeEvent& event) {
        if (weakChild) weakChild->SetSize(parent->GetClientSize());
        event.Skip();
    });
    const auto handOn = [child](wxEvent& event) { KxOwHandOnEvent(child, event); };
    for (const wxEventType type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
          wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
          wxEVT_MOUSEWHEEL, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_AUX1_DOWN, wxEVT_AUX1_UP,
          wxEVT_AUX2_DOWN, wxEVT_AUX2_UP})
        child->Bind(wxEventTypeTag<wxMouseEvent>(type), handOn);
    for (const wxEventType type : {wxEVT_KEY_DOWN, wxEVT_KEY_UP, wxEVT_CHAR})
        child->Bind(wxEventTypeTag<wxKeyEvent>(type), handOn);
    for (const wxEventType type : {wxEVT_SET_FOCUS, wxEVT_KILL_FOCUS})
        child->Bind(wxEventTypeTag<wxFocusEvent>(type), handOn);
    // The viewer takes the mouse for the child; a drag's own grab breaks it.
    child->Bind(wxEVT_MOUSE_CAPTURE_LOST, handOn);
}
