// The installed driver's formats: the X screen's GLX framebuffer configurations in the server's
// order, those a window can use directly (X-renderable, RGBA, TrueColor, single-sampled), so none
// needs a palette.
#include <GL/glx.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/window.h>

#include "win32/pixel_format.h"
#include "win32/window_x11.h"

namespace {

constexpr int32_t kFloatBits = GLX_RGBA_FLOAT_BIT_ARB | GLX_RGBA_UNSIGNED_FLOAT_BIT_EXT;

int32_t Attribute(Display* display, GLXFBConfig config, int attribute) {
    int value = 0;
    if (glXGetFBConfigAttrib(display, config, attribute, &value) != Success) return 0;
    return value;
}

uint8_t Bits(int32_t value) {
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

void KxOwPixelDevice::AddScreenFormats(void* xDisplay, int32_t screen) {
    auto* display = static_cast<Display*>(xDisplay);
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
    if (!configs) return;
    m_entries.reserve(size_t(count) + 8);
    for (int i = 0; i < count; ++i) {
        GLXFBConfig config = configs[i];
        if (!Attribute(display, config, GLX_X_RENDERABLE)) continue;
        const int32_t renderType = Attribute(display, config, GLX_RENDER_TYPE);
        if (!(renderType & GLX_RGBA_BIT) || (renderType & kFloatBits)) continue;
        if (Attribute(display, config, GLX_X_VISUAL_TYPE) != GLX_TRUE_COLOR) continue;
        if (Attribute(display, config, GLX_SAMPLE_BUFFERS) != 0) continue;
        KxOwPixelFormatDescriptor pfd;
        pfd.flags = kKxOwPfdSupportOpenGL;
        if (Attribute(display, config, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) pfd.flags |= kKxOwPfdDrawToWindow;
        if (Attribute(display, config, GLX_DOUBLEBUFFER)) pfd.flags |= kKxOwPfdDoubleBuffer;
        if (Attribute(display, config, GLX_STEREO)) pfd.flags |= kKxOwPfdStereo;
        if (Attribute(display, config, GLX_SWAP_METHOD_OML) == GLX_SWAP_COPY_OML)
            pfd.flags |= kKxOwPfdSwapCopy;
        pfd.pixelType = kKxOwPfdTypeRgba;
        pfd.redBits = Bits(Attribute(display, config, GLX_RED_SIZE));
        pfd.greenBits = Bits(Attribute(display, config, GLX_GREEN_SIZE));
        pfd.blueBits = Bits(Attribute(display, config, GLX_BLUE_SIZE));
        pfd.colorBits = Bits(pfd.redBits + pfd.greenBits + pfd.blueBits);
        pfd.alphaBits = Bits(Attribute(display, config, GLX_ALPHA_SIZE));
        pfd.accumBits = Bits(Attribute(display, config, GLX_ACCUM_RED_SIZE) +
                             Attribute(display, config, GLX_ACCUM_GREEN_SIZE) +
                             Attribute(display, config, GLX_ACCUM_BLUE_SIZE) +
                             Attribute(display, config, GLX_ACCUM_ALPHA_SIZE));
        pfd.depthBits = Bits(Attribute(display, config, GLX_DEPTH_SIZE));
        pfd.stencilBits = Bits(Attribute(display, config, GLX_STENCIL_SIZE));
        Add(pfd, Attribute(display, config, GLX_FBCONFIG_ID));
    }
    XFree(configs);
}

KxOwPixelDevice KxOwPixelDevice::OfWindow(wxWindow* window, bool* screenFound) {
    KxOwPixelDevice device;
    bool found = false;
    if (window && KxOwRealiseWindow(window) != 0) {
        GdkWindow* gdkWindow = gtk_widget_get_window(window->GetHandle());
        GdkDisplay* gdkDisplay = gdk_window_get_display(gdkWindow);
        device.AddScreenFormats(gdk_x11_display_get_xdisplay(gdkDisplay),
                                gdk_x11_screen_get_screen_number(gdk_window_get_screen(gdkWindow)));
        found = true;
    }
    device.AddGenericFormats();
    if (screenFound) *screenFound = found;
    return device;
}

KxOwPixelDevice KxOwPixelDevice::OfDisplay(void* xDisplay) {
    KxOwPixelDevice device;
    if (xDisplay) device.AddScreenFormats(xDisplay, DefaultScreen(static_cast<Display*>(xDisplay)));
    device.AddGenericFormats();
    return device;
}
