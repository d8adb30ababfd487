// The installed driver's surface: a wxGLCanvas made for exactly one framebuffer configuration
// (glXChooseFBConfig ignores every other attribute beside GLX_FBCONFIG_ID) and a GLX context made
// on it by us, so that the share context can be given at creation. X errors of the GLX calls are
// trapped and answered as codes.
#include <GL/glx.h>
#include <GL/osmesa.h>
#include <gdk/gdkx.h>
#include <wx/dcclient.h>
#include <wx/glcanvas.h>
#include <wx/log.h>
#include <wx/weakref.h>

#include "graphics/opengl/gl_entry_points.h"
#include "win32/gl_surface.h"
#include "win32/gl_surface_events.h"
#include "win32/window_x11.h"
#include "win32/x_error_trap.h"

namespace {

Display* XDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

class GlxSurface : public KxOwGLSurface {
public:
    explicit GlxSurface(wxGLCanvas* canvas) : m_canvas(canvas) {}
    ~GlxSurface() override {
        if (m_context) {
            KxOwXErrorTrap trap;
            if (glXGetCurrentContext() == m_context) glXMakeCurrent(XDisplay(), None, nullptr);
            glXDestroyContext(XDisplay(), m_context);
        }
        if (m_canvas) m_canvas->Destroy();
    }

    Kind GetKind() const override { return eGlx; }
    wxWindow* GetWindow() const override { return m_canvas.get(); }
    uintptr_t GetDrawable() const override { return m_canvas ? uintptr_t(m_canvas->GetXWindow()) : 0; }

    bool CreateContext(void* shareContext, int32_t* errorCode) override {
        *errorCode = 0;
        if (m_context) return true;
        if (!m_canvas || !m_canvas->GetGLXFBConfig()) return false;
        // OSMesa's lookup serves GLX contexts as well: its entry points go through Mesa's shared
        // dispatch, while glvnd's reach nothing under OSMesa.
        KxOglEntryPoints::SetLookup(&OSMesaGetProcAddress);
        KxOwXErrorTrap trap;
        m_context = glXCreateNewContext(XDisplay(), m_canvas->GetGLXFBConfig()[0], GLX_RGBA_TYPE,
                                        static_cast<GLXContext>(shareContext), True);
        XSync(XDisplay(), False);
        *errorCode = trap.Pop();
        if (m_context && *errorCode != 0) {
            glXDestroyContext(XDisplay(), m_context);
            m_context = nullptr;
        }
        return m_context != nullptr;
    }

    void* GetContext() const override { return m_context; }

    bool MakeCurrent(int32_t* errorCode) override {
        *errorCode = 0;
        const Window window = m_canvas ? Window(m_canvas->GetXWindow()) : None;
        if (!m_context || window == None) return false;
        KxOwXErrorTrap trap;
        const bool made = glXMakeCurrent(XDisplay(), window, m_context);
        XSync(XDisplay(), False);
        *errorCode = trap.Pop();
        return made && *errorCode == 0;
    }

    void ReleaseCurrent() override {
        KxOwXErrorTrap trap;
        glXMakeCurrent(XDisplay(), None, nullptr);
    }

    void SwapBuffers() override {
        const Window window = m_canvas ? Window(m_canvas->GetXWindow()) : None;
        if (window == None) return;
        KxOwXErrorTrap trap;
        glXSwapBuffers(XDisplay(), window);
    }

private:
    wxWeakRef<wxGLCanvas> m_canvas;
    GLXContext m_context = nullptr;
};

}  // namespace

std::unique_ptr<KxOwGLSurface> KxOwCreateGlxSurface(wxWindow* parent, int32_t fbConfigId) {
    if (!parent || !KxOwHasDisplay()) return nullptr;
    wxLogNull quiet;  // a configuration the canvas cannot take is our failure to report, not wx's
    wxGLAttributes attributes;
    attributes.AddAttribute(GLX_FBCONFIG_ID);
    attributes.AddAttribute(fbConfigId);
    attributes.EndList();
    auto* canvas = new wxGLCanvas(parent, attributes, wxID_ANY, wxPoint(0, 0), parent->GetClientSize(), 0,
                                  kKxOwGLSurfaceName);
    if (!canvas->GetGLXFBConfig() || KxOwRealiseWindow(canvas) == 0 || canvas->GetXWindow() == 0) {
        canvas->Destroy();
        return nullptr;
    }
    canvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
    KxOwForwardSurfaceEvents(canvas);
    canvas->Bind(wxEVT_PAINT, [canvas](wxPaintEvent& event) {
        { wxPaintDC dc(canvas); }
        KxOwHandOnEvent(canvas, event);
    });
    return std::make_unique<GlxSurface>(canvas);
}
