#pragma once
#include <cstdint>
#include <memory>

#include <wx/weakref.h>
#include <wx/window.h>

#include "win32/gl_surface.h"

class KxOwPixelDevice;

// The option set of the GL window and its keys.
constexpr const char* kKxOmGLWndSet = "interface.display.opengl.window";
constexpr const char* kKxOmGLWndPixelFormatOption = "interface.display.opengl.window.pixel_format";
constexpr const char* kKxOmGLWndColorOption = "interface.display.opengl.window.color";
constexpr const char* kKxOmGLWndDepthOption = "interface.display.opengl.window.depth";

// The request modes of the pixel-format choice (the numbers of the numbered enumerations).
enum KxOmGLWndAccelMode : int32_t {
    eAccelAny = 0,
    eAccelFastest = 1,
    eAccelSoftware = 2,
    eAccelHardware = 3,
    eAccelMcd = 4,
    eAccelIcd = 5,
    eAccelBestQuality = 6
};
enum KxOmGLWndColorMode : int32_t {
    eColorAny = 0,
    eColorFastest = 1,
    eColor8 = 2,
    eColor16 = 3,
    eColor24 = 4,
    eColorBestQuality = 5
};
enum KxOmGLWndDepthMode : int32_t {
    eDepthNone = 0,
    eDepthAny = 1,
    eDepthFastest = 2,
    eDepth16 = 3,
    eDepth24 = 4,
    eDepth32 = 5,
    eDepthBestQuality = 6
};
enum KxOmGLWndBufferMode : int32_t { eBufferAny = 0, eBufferSingle = 1, eBufferDouble = 2 };
enum KxOmGLWndAccumMode : int32_t {
    eAccumNone = 0,
    eAccumAny = 1,
    eAccumFastest = 2,
    eAccum16 = 3,
    eAccum24 = 4,
    eAccum32 = 5,
    eAccum64 = 6,
    eAccumBestQuality = 7
};

// The OpenGL state of one window: the drawing surface made when its pixel format is set (the
// window's "device context"), the rendering context and a few flags. A window's format is set
// once: a new format needs a new window. Errors are raised with the component "KxOmGLWnd" and the
// operation answers false. User-interface thread only.
class KxOmGLWnd {
public:
    enum Flag : uint32_t {
        eInvalid = 0x1,  // a redraw is wanted (cleared by MakeCurrent)
        eDoubleBuffer = 0x2,
        eSwapCopy = 0x4,
        eDepth = 0x8,  // a depth buffer was asked for and the format has one
        eStereo = 0x10,
        eCreateContext = 0x20,  // make a rendering context when the format is set
        eRendering = 0x40,      // a paint may draw now (CanRender; cleared after the frame)
        eOwnDC = 0x80,          // keep the drawing surface for the window's whole life
    };

    // Component "KxOmGLWnd" (first call): the enumeration texts and the set
    // interface.display.opengl.window. TerminateOptions removes the set at the last end.
    static void RegisterOptions();
    static void TerminateOptions();

    static bool SetupPixelFormat(wxWindow* window, KxOmGLWnd* glWindow, bool accelerated, bool stereo);
    // 0 when none, or when the window has no device (no X display and no window).
    static int32_t ChoosePixelFormat(wxWindow* window, int32_t accel, int32_t colour, int32_t depth,
                                     bool stereo);
    // The best of the device's formats 1..n for the request; 0 when none qualifies.
    static int32_t ScorePixelFormat(const KxOwPixelDevice& device, uint32_t requiredFlags, int32_t accel,
                                    int32_t colour, int32_t depth, int32_t buffer, int32_t accum,
                                    bool stereo);

    explicit KxOmGLWnd(uint32_t flags = 0);
    virtual ~KxOmGLWnd();
    KxOmGLWnd(const KxOmGLWnd&) = delete;
    KxOmGLWnd& operator=(const KxOmGLWnd&) = delete;

    // False with the rendering flag unchanged while the window is not shown or its top-level
    // window is iconized; else sets the rendering flag.
    virtual bool CanRender();
    // Unless rendering: the invalid flag, and a refresh of the one pixel at the client centre.
    virtual void RequestRedraw();

    bool SetPixelFormat(wxWindow* window, int32_t format, bool depth);
    bool MakeCurrent();
    void Release();
    void ReleaseCurrent();  // no context current afterwards (wglMakeCurrent with none)
    void ReleaseDC();       // the drawing surface let go, unless the window keeps it (flag 0x80)
    void SwapBuffers();     // glXSwapBuffers, or glFinish and the memory rows drawn into the window

    // Display lists are shared only at context creation: the context made by SetPixelFormat
    // shares with this window's context when both are of the same kind (else no sharing).
    void SetShareWindow(const KxOmGLWnd* share) { m_share = share; }
    // The same with a context of no GL window (a renderer's test window), of the given kind, whose
    // lists live in listSpace (KxOglListSpaces).
    void SetShareContext(void* context, KxOwGLSurface::Kind kind, int32_t listSpace) {
        m_shareContext = context;
        m_shareKind = kind;
        m_shareSpace = listSpace;
    }
    // The display-list space of the window's context, held while the context lives: the space of
    // the context it shares with, else one of its own; 0 without a context.
    int32_t GetListSpace() const { return m_listSpace; }

    wxWindow* GetWindow() const { return m_window.get(); }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags |= flags; }
    void ClearFlags(uint32_t flags) { m_flags &= ~flags; }
    int32_t GetPixelFormat() const { return m_pixelFormat; }  // the device's number; 0 before
    int32_t GetDepthBits() const { return m_depthBits; }
    int32_t GetColourBits() const { return m_colourBits; }
    bool HasDeviceContext() const { return m_deviceContext != 0; }
    uintptr_t GetDeviceContext() const { return m_deviceContext; }  // the surface's drawable
    bool HasRenderingContext() const { return m_surface && m_surface->GetContext(); }
    void* GetRenderingContext() const { return m_surface ? m_surface->GetContext() : nullptr; }
    KxOwGLSurface* GetSurface() const { return m_surface.get(); }
    wxWindow* GetSurfaceWindow() const { return m_surface ? m_surface->GetWindow() : nullptr; }
    // The client size of the window (0 x 0 without one).
    void GetClientSize(int32_t* width, int32_t* height) const;

private:
    bool GetDC(wxWindow* window);
    void LogWindowClass();

    wxWeakRef<wxWindow> m_window;  // null again once the window is destroyed
    uint32_t m_flags = 0;
    uintptr_t m_deviceContext = 0;
    std::unique_ptr<KxOwGLSurface> m_surface;
    int32_t m_depthBits = 0;
    int32_t m_colourBits = 0;
    int32_t m_pixelFormat = 0;
    const KxOmGLWnd* m_share = nullptr;
    void* m_shareContext = nullptr;
    KxOwGLSurface::Kind m_shareKind = KxOwGLSurface::eGlx;
    int32_t m_shareSpace = 0;
    int32_t m_listSpace = 0;
};
