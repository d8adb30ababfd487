/*
 * Turns wx mouse events and command ids into messages with Win32 kinds and packed words. A mouse
 * event gets its kind from a table search, then its button and modifier state and its position are
 * packed into wParam and lParam. Init and Term share one component record, which also decides when
 * the error component is brought up and released.
 */
#include "win32/win32_handler.h"

#include <wx/event.h>

#include "runtime/component.h"
#include "runtime/error.h"

namespace {

KxUComponent g_win32_handler_component;

struct MouseKind {
    wxEventType type;
    uint32_t kind;
};

uint32_t KindOfMouseEvent(wxEventType type) {
    // The wx event types are run-time values, so they cannot be switch labels. A local static is
    // built on the first call, not during static initialisation, when wx may not have numbered
    // them yet.
    static const MouseKind kKinds[] = {
        {wxEVT_MOTION, KxOmWin32Message::eMouseMove},
        {wxEVT_LEFT_DOWN, KxOmWin32Message::eLeftButtonDown},
        {wxEVT_LEFT_UP, KxOmWin32Message::eLeftButtonUp},
        {wxEVT_LEFT_DCLICK, KxOmWin32Message::eLeftButtonDoubleClick},
        {wxEVT_RIGHT_DOWN, KxOmWin32Message::eRightButtonDown},
        {wxEVT_RIGHT_UP, KxOmWin32Message::eRightButtonUp},
        {wxEVT_RIGHT_DCLICK, KxOmWin32Message::eRightButtonDoubleClick},
        {wxEVT_MIDDLE_DOWN, KxOmWin32Message::eMiddleButtonDown},
        {wxEVT_MIDDLE_UP, KxOmWin32Message::eMiddleButtonUp},
        {wxEVT_MIDDLE_DCLICK, KxOmWin32Message::eMiddleButtonDoubleClick},
        {wxEVT_MOUSEWHEEL, KxOmWin32Message::eMouseWheel},
        {wxEVT_LEAVE_WINDOW, KxOmWin32Message::eMouseLeave},
    };
    for (const MouseKind& k : kKinds) {
        if (k.type == type) return k.kind;
    }
    // An event without an entry, such as wxEVT_ENTER_WINDOW, still yields a message with its flags
    // and point.
    return 0;
}

}  // namespace

void KxOmWin32Handler::Init() {
    if (!KxUComponent::Init(&g_win32_handler_component, "KxOmWin32Handler")) return;
    KxUError::Init();
}

void KxOmWin32Handler::Term() {
    if (!KxUComponent::Term(&g_win32_handler_component)) return;
    KxUError::Term();
}

int32_t KxOmWin32Handler::IsInitialised() {
    return g_win32_handler_component.initCount;
}

KxOmWin32Message KxOmWin32MakeMouseMessage(wxWindow* window, const wxMouseEvent& event) {
    KxOmWin32Message message;
    message.window = window;
    message.kind = KindOfMouseEvent(event.GetEventType());
    uint32_t flags = 0;
    // The flags add up: a move with the left button and Shift held gives 0x1 | 0x4 = 0x5.
    if (event.LeftIsDown()) flags |= KxOmWin32Message::eLeftButton;
    if (event.RightIsDown()) flags |= KxOmWin32Message::eRightButton;
    if (event.ShiftDown()) flags |= KxOmWin32Message::eShift;
    if (event.ControlDown()) flags |= KxOmWin32Message::eControl;
    if (event.MiddleIsDown()) flags |= KxOmWin32Message::eMiddleButton;
    // Cutting the rotation to 16 bits before the shift keeps its sign within the high word: -120
    // becomes 0xff88 and adds 0xff880000, leaving the flags below untouched.
    if (message.kind == KxOmWin32Message::eMouseWheel)
        flags |= uint32_t(uint16_t(event.GetWheelRotation())) << 16;
    message.wParam = flags;
    // Negative positions survive the packing: x = -5 is stored as 0xfffb and GetX reads it back as
    // -5.
    message.lParam = KxOmWin32Message::MakePoint(event.GetX(), event.GetY());
    return message;
}

KxOmWin32Message KxOmWin32MakeCommandMessage(wxWindow* window, int32_t id) {
    KxOmWin32Message message;
    message.window = window;
    message.kind = KxOmWin32Message::eCommand;
    // Only the low 16 bits of the id are kept, so 0x8001 passes unchanged but 0x10001 would arrive
    // as 1.
    message.wParam = uint16_t(id);
    return message;
}
