// The GL window: the format is chosen from the device's numbered list, then set by making the
// drawing surface for it (a GLX canvas or an OSMesa memory surface), once per window, since an X
// window's visual is fixed when it is made.
#include "win32/gl_window.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#include "graphics/opengl/list_spaces.h"
#include "kernel/option_access.h"
#include "runtime/error.h"
#include "runtime/option_set.h"
#include "win32/driver_test.h"
#include "win32/gl_surface_events.h"
#include "win32/gl_window_component.h"
#include "win32/pixel_format.h"
#include "win32/window_x11.h"

namespace {

enum ErrorId : int32_t { eAlreadyInitialised = 0, eNoDC = 1, eBadPixelFormat = 2, eNoRenderContext = 3 };

// The class-style bits LogWindowClass reports, with their Windows values.
constexpr int32_t kCsVRedraw = 0x1;
constexpr int32_t kCsHRedraw = 0x2;
constexpr int32_t kCsOwnDC = 0x20;
// This bit and kCsParentDC are never set in the logged style, so their lines report 0.
constexpr int32_t kCsClassDC = 0x40;
constexpr int32_t kCsParentDC = 0x80;

// Without the generic flag the format belongs to an installed driver; the accelerated flag counts
// only beside it.
const char* AccelName(uint32_t flags) {
    if (!(flags & kKxOwPfdGenericFormat)) return "ICD";
    return (flags & kKxOwPfdGenericAccelerated) ? "MCD" : "Software";
}

void LogFormat(const KxOwPixelFormatDescriptor& pfd) {
    KxUDebugPrintf("KxOmGLWnd:   Flags(%x), Accel(%s), Buffer(%s), Stereo(%s), Pixel(%s)\n", pfd.flags,
                   AccelName(pfd.flags), (pfd.flags & kKxOwPfdDoubleBuffer) ? "Double" : "Single",
                   (pfd.flags & kKxOwPfdStereo) ? "Yes" : "No",
                   pfd.pixelType == kKxOwPfdTypeColorIndex ? "ColorIndex" : "RGBA");
    KxUDebugPrintf("KxOmGLWnd:   Color(%d), Alpha(%d), Accum(%d), Depth(%d), Stencil(%d)\n",
                   int32_t(pfd.colorBits), int32_t(pfd.alphaBits), int32_t(pfd.accumBits),
                   int32_t(pfd.depthBits), int32_t(pfd.stencilBits));
}

}  // namespace

// Makes up to two attempts. A non-zero global option names the format outright; 0 has one chosen
// from the options and arguments. If that fails, the fallback asks for the fastest format with
// best colour and depth and no stereo, whatever the caller wanted. A first choice of 0 is passed
// over silently, while a fallback of 0 still goes to SetPixelFormat, which raises an error.
bool KxOmGLWnd::SetupPixelFormat(wxWindow* window, KxOmGLWnd* glWindow, bool accelerated, bool stereo) {
    KxOwDriverTestBegin("OpenGL");
    int32_t format = KxUOptionSet::GetGlobalInt32(kKxOmGLWndPixelFormatOption);
    const int32_t colour = KxOpReadEnum(kKxOmGLWndColorOption);
    const int32_t depth = KxOpReadEnum(kKxOmGLWndDepthOption);
    if (format == 0)
        format =
            ChoosePixelFormat(window, accelerated ? eAccelFastest : eAccelSoftware, colour, depth, stereo);
    bool done = format != 0 && glWindow->SetPixelFormat(window, format, true);
    if (!done) {
        const int32_t fallback =
            ChoosePixelFormat(window, eAccelFastest, eColorBestQuality, eDepthBestQuality, false);
        done = glWindow->SetPixelFormat(window, fallback, true);
    }
    KxOwDriverTestEnd("OpenGL");
    return done;
}

int32_t KxOmGLWnd::ChoosePixelFormat(wxWindow* window, int32_t accel, int32_t colour, int32_t depth,
                                     bool stereo) {
    bool screenFound = false;
    const KxOwPixelDevice device = KxOwPixelDevice::OfWindow(window, &screenFound);
    // 0 is no format number, so SetupPixelFormat reads it as no choice.
    if (!screenFound) return 0;
    return ScorePixelFormat(device, kKxOwPfdDrawToWindow, accel, colour, depth, eBufferDouble, eAccumAny,
                            stereo);
}

KxOmGLWnd::KxOmGLWnd(uint32_t flags) : m_flags(flags) {}

KxOmGLWnd::~KxOmGLWnd() {
    Release();
}

// Before a surface exists the DC is the window's own X window; afterwards it is the surface's
// drawable.
bool KxOmGLWnd::GetDC(wxWindow* window) {
    if (m_surface) {
        m_deviceContext = m_surface->GetDrawable();
    } else {
        m_deviceContext = KxOwRealiseWindow(window);
    }
    return m_deviceContext != 0;
}

// A failure after GetDC has succeeded goes through Release, which zeroes the DC that GetDC stored.
// Otherwise the next attempt, such as SetupPixelFormat's fallback, would stop at the first check.
// The depth argument only decides whether eDepth may be set; it does not affect the format.
bool KxOmGLWnd::SetPixelFormat(wxWindow* window, int32_t format, bool depth) {
    KxUComponent* component = KxOmGLWndComponent();
    if (m_deviceContext) {
        KxUError::RaiseVW(eERROR, component, eAlreadyInitialised, nullptr, u"Already initialised");
        return false;
    }
    if (format <= 0) {
        KxUError::RaiseVW(eERROR, component, eBadPixelFormat, nullptr, u"Bad pixel format %d", format);
        return false;
    }
    if (!GetDC(window)) {
        KxUError::RaiseVW(eERROR, component, eNoDC, nullptr, u"Can't get DC");
        return false;
    }
    KxUDebugPrintf("KxOmGLWnd: Attempting to set pixel format %d on window\n", format);
    const KxOwPixelDevice device = KxOwPixelDevice::OfWindow(window, nullptr);
    const KxOwPixelDevice::Entry* entry = device.GetEntry(format);
    if (entry) LogFormat(entry->descriptor);
    // The window's format is fixed once its surface exists.
    std::unique_ptr<KxOwGLSurface> surface;
    // An unknown number, a format without OpenGL and a window that already has a surface child all
    // leave surface null and end in the same error. A non-zero fbConfigId selects GLX, 0 selects
    // OSMesa.
    if (entry && (entry->descriptor.flags & kKxOwPfdSupportOpenGL) && !KxOwHasGLSurface(window)) {
        surface = entry->fbConfigId != 0 ? KxOwCreateGlxSurface(window, entry->fbConfigId)
                                         : KxOwCreateOsMesaSurface(window, entry->descriptor);
    }
    if (!surface) {
        KxUError::RaiseVW(eERROR, component, eBadPixelFormat, nullptr, u"Bad pixel format %d", format);
        Release();
        return false;
    }
    m_surface = std::move(surface);
    m_window = window;
    if (m_flags & eCreateContext) {
        // The share context comes from m_share's surface if there is one, otherwise from the
        // stored m_shareContext. It is used only when its kind equals this surface's, because
        // CreateContext casts the pointer to its own context type. With a GLX m_share and an
        // OSMesa surface here, nothing is shared and the stored context is not tried.
        KxOwGLSurface* share = m_share ? m_share->m_surface.get() : nullptr;
        void* shareContext =
            share && share->GetKind() == m_surface->GetKind() ? share->GetContext() : nullptr;
        int32_t sharedSpace = shareContext ? m_share->m_listSpace : 0;
        if (!share && m_shareKind == m_surface->GetKind()) {
            shareContext = m_shareContext;
            sharedSpace = m_shareSpace;
        }
        int32_t errorCode = 0;
        if (!m_surface->CreateContext(shareContext, &errorCode)) {
            KxUError::RaiseVW(eERROR, component, eNoRenderContext, nullptr,
                              u"Can't create render context: %d", errorCode);
            Release();
            return false;
        }
        // The list space follows the context: contexts that share display lists hold the same
        // space, each with its own Retain. A context that shares nothing, or whose partner's space
        // is no longer live, gets a new one.
        KxOglListSpaces::Release(m_listSpace);
        if (shareContext && KxOglListSpaces::IsLive(sharedSpace)) {
            KxOglListSpaces::Retain(sharedSpace);
            m_listSpace = sharedSpace;
        } else {
            m_listSpace = KxOglListSpaces::Create();
        }
    }
    // entry cannot be null here, since a surface is made only from an entry.
    const uint32_t pfdFlags = entry->descriptor.flags;
    m_flags &= ~(eDoubleBuffer | eSwapCopy | eStereo | eDepth);
    if (pfdFlags & kKxOwPfdDoubleBuffer) m_flags |= eDoubleBuffer;
    if (pfdFlags & kKxOwPfdSwapCopy) m_flags |= eSwapCopy;
    if (pfdFlags & kKxOwPfdStereo) m_flags |= eStereo;
    if (depth && entry->descriptor.depthBits > 0) m_flags |= eDepth;
    m_depthBits = entry->descriptor.depthBits;
    m_colourBits = entry->descriptor.colorBits;
    m_pixelFormat = format;
    // Replaces the X window that GetDC stored. Without eOwnDC it stays 0 until MakeCurrent fetches
    // the drawable.
    m_deviceContext = (m_flags & eOwnDC) ? m_surface->GetDrawable() : 0;
    LogWindowClass();
    return true;
}

void KxOmGLWnd::LogWindowClass() {
    wxWindow* surface = m_surface->GetWindow();
    const bool fullRepaint = surface && surface->HasFlag(wxFULL_REPAINT_ON_RESIZE);
    // With eOwnDC and full repaint this is 0x20 | 0x2 | 0x1 = 0x23, logged in decimal as 35.
    const int32_t style = ((m_flags & eOwnDC) ? kCsOwnDC : 0) | (fullRepaint ? kCsHRedraw | kCsVRedraw : 0);
    if (surface) {
        const wxString name = surface->GetClassInfo()->GetClassName();
        KxUDebugPrintf("KxOmGLWnd WindowClass=%s\n", static_cast<const char*>(name.utf8_str()));
        KxUDebugPrintf("KxOmGLWnd wndcls.hbrBackground=%d\n", 0);
        KxUDebugPrintf("KxOmGLWnd wndcls.style=%d\n", style);
    }
    KxUDebugPrintf("KxOmGLWnd GCL_STYLE=%d\n", style);
    KxUDebugPrintf("KxOmGLWnd CS_OWNDC=%d\n", (style & kCsOwnDC) ? 1 : 0);
    KxUDebugPrintf("KxOmGLWnd CS_PARENTDC=%d\n", (style & kCsParentDC) ? 1 : 0);
    KxUDebugPrintf("KxOmGLWnd CS_CLASSDC=%d\n", (style & kCsClassDC) ? 1 : 0);
    KxUDebugPrintf("KxOmGLWnd CS_HREDRAW=%d\n", (style & kCsHRedraw) ? 1 : 0);
    KxUDebugPrintf("KxOmGLWnd CS_VREDRAW=%d\n", (style & kCsVRedraw) ? 1 : 0);
}

// Fetches the DC again if ReleaseDC dropped it. A missing DC only brings a warning, and a window
// without a rendering context counts as success because there is nothing to bind.
bool KxOmGLWnd::MakeCurrent() {
    if (!m_deviceContext && m_surface) m_deviceContext = m_surface->GetDrawable();
    if (!m_deviceContext)
        KxUError::RaiseFW(eWARNING, KxOmGLWndComponent(), u"GetDC failed, error code %d\n", 0);
    m_flags &= ~eInvalid;
    if (!HasRenderingContext()) return true;
    int32_t errorCode = 0;
    if (m_surface->MakeCurrent(&errorCode)) return true;
    KxUError::RaiseFW(eWARNING, KxOmGLWndComponent(), u"wglMakeCurrent failed, error code %d\n", errorCode);
    return false;
}

void KxOmGLWnd::ReleaseCurrent() {
    if (HasRenderingContext()) m_surface->ReleaseCurrent();
}

void KxOmGLWnd::ReleaseDC() {
    if (!(m_flags & eOwnDC)) m_deviceContext = 0;
}

void KxOmGLWnd::SwapBuffers() {
    // With an OSMesa surface, a paint of the child can run inside this call.
    if (m_surface) m_surface->SwapBuffers();
}

// The surface goes first, taking its context and child window with it, before the list space is
// given up. m_flags and the bit counts keep their values. The destructor calls this too, so it
// must stand being run on a window already released.
void KxOmGLWnd::Release() {
    m_surface.reset();
    KxOglListSpaces::Release(m_listSpace);
    m_listSpace = 0;
    m_deviceContext = 0;
    m_window.Release();
    m_pixelFormat = 0;
}

// A true answer also sets eRendering, and RequestRedraw does nothing while that flag is set.
// Iconized is tested separately because a minimised window can still count as shown.
bool KxOmGLWnd::CanRender() {
    if (!m_window || !m_window->IsShownOnScreen()) return false;
    const auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(m_window.get()));
    if (top && top->IsIconized()) return false;
    m_flags |= eRendering;
    return true;
}

void KxOmGLWnd::RequestRedraw() {
    if (m_flags & eRendering) return;
    m_flags |= eInvalid;
    wxWindow* surface = GetSurfaceWindow();
    if (!surface || !m_window) return;
    const wxSize size = m_window->GetClientSize();
    // One pixel is enough to bring a paint event; in an 800 x 600 client area it is the one at
    // 400, 300.
    surface->RefreshRect(wxRect(size.x / 2, size.y / 2, 1, 1), false);
}

void KxOmGLWnd::GetClientSize(int32_t* width, int32_t* height) const {
    // Gives 0 x 0 when there is no window.
    const wxSize size = m_window ? m_window->GetClientSize() : wxSize(0, 0);
    *width = size.x;
    *height = size.y;
}
