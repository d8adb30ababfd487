// GDK's own X error trap, so that an X error of a GLX call comes back as a code.
#include <gdk/gdkx.h>

#include "win32/window_x11.h"
#include "win32/x_error_trap.h"

KxOwXErrorTrap::KxOwXErrorTrap() {
    if (!KxOwHasDisplay()) return;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    m_pushed = true;
}

KxOwXErrorTrap::~KxOwXErrorTrap() {
    Pop();
}

int32_t KxOwXErrorTrap::Pop() {
    if (!m_pushed) return 0;
    m_pushed = false;
    return gdk_x11_display_error_trap_pop(gdk_display_get_default());
}
