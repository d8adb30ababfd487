// The window layer's only contact with GDK and X11: whether there is an X display, and the X
// window behind a wx window for the code that needs one before the window is shown.
#include "win32/window_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

bool KxOwHasDisplay() {
    if (!wxTheApp || !gdk_display_get_default()) return false;
    return GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

void* KxOwGetXDisplay() {
    if (!KxOwHasDisplay()) return nullptr;
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

bool KxOwGetScreenSize(int32_t* width, int32_t* height) {
    Display* display = static_cast<Display*>(KxOwGetXDisplay());
    if (!display) return false;
    *width = XDisplayWidth(display, DefaultScreen(display));
    *height = XDisplayHeight(display, DefaultScreen(display));
    return true;
}

unsigned long KxOwRealiseWindow(wxWindow* window) {
    if (!window || !KxOwHasDisplay()) return 0;
    GtkWidget* widget = window->GetHandle();
    if (!widget) return 0;
    gtk_widget_realize(widget);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return 0;
    return gdk_x11_window_get_xid(gdkWindow);
}

namespace {

// The X window of the window's own area: a GTK widget without a window of its own answers its
// parent's, which a class hint must not be given.
unsigned long OwnXWindow(wxWindow* window) {
    if (!KxOwRealiseWindow(window)) return 0;
    GdkWindow* own = window->GTKGetDrawingWindow();
    if (own && GDK_IS_X11_WINDOW(own)) return gdk_x11_window_get_xid(own);
    return KxOwRealiseWindow(window);
}

}  // namespace

bool KxOwSetClassHint(wxWindow* window, const char* name) {
    const unsigned long xid = OwnXWindow(window);
    auto* display = static_cast<Display*>(KxOwGetXDisplay());
    if (!xid || !display) return false;
    XClassHint hint;
    hint.res_name = const_cast<char*>(name);
    hint.res_class = const_cast<char*>(name);
    XSetClassHint(display, xid, &hint);
    return true;
}

std::string KxOwGetClassHint(wxWindow* window) {
    const unsigned long xid = OwnXWindow(window);
    auto* display = static_cast<Display*>(KxOwGetXDisplay());
    if (!xid || !display) return {};
    XClassHint hint = {nullptr, nullptr};
    if (!XGetClassHint(display, xid, &hint)) return {};
    std::string answer = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return answer;
}

int32_t KxOwScreenPixelsPerInchY() {
    if (!KxOwHasDisplay()) return 0;
    return int32_t(wxGetDisplayPPI().y);
}
