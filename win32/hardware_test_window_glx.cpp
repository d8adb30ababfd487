// The GLX test window: the visual is fixed when an X window is made, so the window is made for the
// configuration chosen before; it is never mapped.
#include <GL/glx.h>
#include <GL/osmesa.h>

#include "graphics/opengl/gl_entry_points.h"
#include "win32/hardware_test_window.h"
#include "win32/x_error_trap.h"

namespace {

// Owns the window, colormap and context, which the destructor frees. The display is only borrowed:
// it is never closed here, so it must outlive the object.
class GlxTestWindow : public KxOwTestWindow {
public:
    GlxTestWindow(Display* display, Window window, Colormap colourmap, GLXContext context)
        : m_display(display), m_window(window), m_colourmap(colourmap), m_context(context) {}
    ~GlxTestWindow() override {
        KxOwXErrorTrap trap;
        // GLX puts off destroying a context while it is current, so this one is released first.
        // Another context that is current is left alone.
        if (glXGetCurrentContext() == m_context) glXMakeCurrent(m_display, None, nullptr);
        glXDestroyContext(m_display, m_context);
        XDestroyWindow(m_display, m_window);
        XFreeColormap(m_display, m_colourmap);
        // X reports errors asynchronously. The sync makes the server answer these requests while
        // the trap is still in scope.
        XSync(m_display, False);
    }
    bool MakeCurrent() override {
        KxOwXErrorTrap trap;
        const Bool made = glXMakeCurrent(m_display, m_window, m_context);
        // Pop stands first so that it runs even when glXMakeCurrent returned False.
        return trap.Pop() == 0 && made;
    }
    void ReleaseCurrent() override {
        KxOwXErrorTrap trap;
        glXMakeCurrent(m_display, None, nullptr);
    }
    void* GetDisplay() const override { return m_display; }
    uintptr_t GetDrawable() const override { return m_window; }
    void* GetContext() const override { return m_context; }

private:
    Display* m_display;
    Window m_window;
    Colormap m_colourmap;
    GLXContext m_context;
};

}  // namespace

std::unique_ptr<KxOwTestWindow> KxOwCreateGlxTestWindow(void* xDisplay, int32_t fbConfigId) {
    auto* display = static_cast<Display*>(xDisplay);
    const int screen = DefaultScreen(display);
    const int attributes[] = {GLX_FBCONFIG_ID, fbConfigId, None};
    KxOwXErrorTrap trap;
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    if (!configs || count < 1) {
        if (configs) XFree(configs);
        return nullptr;
    }
    // The handle is copied out before XFree, which frees only the array.
    const GLXFBConfig config = configs[0];
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
    if (!visual) return nullptr;
    const Window root = RootWindow(display, screen);
    XSetWindowAttributes windowAttributes = {};
    // The visual may differ from the root's, so the window needs a colormap made for it and an
    // explicit border pixel. The inherited defaults can end in BadMatch.
    windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    windowAttributes.border_pixel = 0;
    const Window window = XCreateWindow(display, root, 0, 0, 1, 1, 0, visual->depth, InputOutput,
                                        visual->visual, CWColormap | CWBorderPixel, &windowAttributes);
    XFree(visual);
    // OSMesa's lookup serves GLX contexts too: its entry points go through Mesa's shared dispatch.
    KxOglEntryPoints::SetLookup(&OSMesaGetProcAddress);
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    XSync(display, False);
    // XCreateWindow hands out an id before the server has accepted the request, so a non-zero
    // window proves nothing without the error count taken after XSync.
    if (trap.Pop() != 0 || !window || !context) {
        // Clean-up may name an id the server refused to create, which raises further X errors,
        // hence a second trap.
        KxOwXErrorTrap cleanup;
        if (context) glXDestroyContext(display, context);
        if (window) XDestroyWindow(display, window);
        XFreeColormap(display, windowAttributes.colormap);
        return nullptr;
    }
    return std::make_unique<GlxTestWindow>(display, window, windowAttributes.colormap, context);
}
