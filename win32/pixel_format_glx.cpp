// The installed driver's formats: the X screen's GLX framebuffer configurations in the server's
// order, those a window can use directly (X-renderable, RGBA, TrueColor, single-sampled), so none
// needs a palette.
#include <GL/glx.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/window.h>

#include <algorithm>
#include <mutex>
#include <vector>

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

// The usable ones of the screen's configurations, as the server describes them.
void ReadFormats(Display* display, const GLXFBConfig* configs, int count, KxOwPixelDevice* device) {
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
        device->Add(pfd, Attribute(display, config, GLX_FBCONFIG_ID));
    }
}

// The screen's formats as last read. A display's configurations stay what they are while it is
// open; they are read again for another display, screen or list of configurations (an address of
// a closed display may come back for a new one). A read costs a query per attribute and
// configuration (840 configurations on a software X server), and the renderer, its window and each
// pbuffer ask for them.
struct ScreenFormats {
    Display* display = nullptr;
    int screen = -1;
    std::vector<GLXFBConfig> configs;
    KxOwPixelDevice formats;
};

std::mutex g_screenMutex;
ScreenFormats g_screen;

}  // namespace

void KxOwPixelDevice::AddScreenFormats(void* xDisplay, int32_t screen) {
    auto* display = static_cast<Display*>(xDisplay);
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
    if (!configs) return;
    std::lock_guard<std::mutex> lock(g_screenMutex);
    if (g_screen.display != display || g_screen.screen != screen ||
        !std::equal(g_screen.configs.begin(), g_screen.configs.end(), configs, configs + count)) {
        g_screen = ScreenFormats{display, screen, std::vector<GLXFBConfig>(configs, configs + count), {}};
        ReadFormats(display, configs, count, &g_screen.formats);
    }
    XFree(configs);
    const std::vector<Entry>& entries = g_screen.formats.m_entries;
    m_entries.reserve(m_entries.size() + entries.size() + 8);
    m_entries.insert(m_entries.end(), entries.begin(), entries.end());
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
