#pragma once
// The colour a window shows on the X server, for GUI tests that compare drawn pixels.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/window.h>

#include <cstdint>

// The pixel at (x, y) of the window's client area as 0xRRGGBB; 0xDEADBEEF when it cannot be read.
inline uint32_t KxTestXWindowPixel(wxWindow* window, int x, int y) {
    GdkWindow* gdkWindow = window ? gtk_widget_get_window(window->GetHandle()) : nullptr;
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return 0xDEADBEEF;
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XSync(display, False);
    XImage* image = XGetImage(display, gdk_x11_window_get_xid(gdkWindow), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}
