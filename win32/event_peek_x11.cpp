// The one place that peeks at the X event queue: GDK's own queue first (events it has already read
// from the connection), then the connection itself, flushed and read without removing anything.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <wx/app.h>

#include "win32/event_peek.h"
#include "win32/window_x11.h"

bool KxOwIsEventWaiting() {
    if (!wxTheApp) return false;
    if (wxTheApp->HasPendingEvents()) return true;
    if (!KxOwHasDisplay()) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (gdk_display_has_pending(display)) return true;
    return XPending(gdk_x11_display_get_xdisplay(display)) > 0;
}
