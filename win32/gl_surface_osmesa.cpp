// The generic surface: OSMesa draws into BGRA memory of the child's client size (made again when
// the size changes); a swap finishes the drawing and turns the rows, flipped to top-down, into the
// frame the child paints. A swap outside the child's paint asks for a paint that shows the frame
// without handing the paint on (which would draw the frame again).
#include <GL/osmesa.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <vector>

#include "graphics/opengl/gl_entry_points.h"
#include "win32/gl_surface.h"
#include "win32/gl_surface_events.h"
#include "win32/pixel_format.h"

// The attribute list is name and value pairs ended by 0. Nothing is bound here: the context needs
// KxOwMakeOsMesaCurrent with memory before it can draw.
void* KxOwCreateOsMesaContext(const KxOwPixelFormatDescriptor& format, void* shareContext) {
    const int attributes[] = {OSMESA_FORMAT,
                              OSMESA_BGRA,
                              OSMESA_DEPTH_BITS,
                              format.depthBits,
                              OSMESA_STENCIL_BITS,
                              format.stencilBits,
                              OSMESA_ACCUM_BITS,
                              format.accumBits,
                              OSMESA_PROFILE,
                              OSMESA_COMPAT_PROFILE,
                              0};
    KxOglEntryPoints::SetLookup(&OSMesaGetProcAddress);
    return OSMesaCreateContextAttribs(attributes, static_cast<OSMesaContext>(shareContext));
}

bool KxOwMakeOsMesaCurrent(void* context, void* pixels, int32_t width, int32_t height) {
    // A null context would mean a release to OSMesaMakeCurrent, so it is refused here, along with
    // memory and sizes that cannot be drawn on.
    if (!context || !pixels || width <= 0 || height <= 0) return false;
    return OSMesaMakeCurrent(static_cast<OSMesaContext>(context), pixels, GL_UNSIGNED_BYTE, width, height);
}

void KxOwDestroyOsMesaContext(void* context) {
    if (!context) return;
    // Unbound first, so that the thread is not left with a destroyed context as its current one.
    if (OSMesaGetCurrentContext() == context) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(static_cast<OSMesaContext>(context));
}

namespace {

class OsMesaSurface : public KxOwGLSurface {
public:
    OsMesaSurface(wxWindow* child, const KxOwPixelFormatDescriptor& format)
        : m_child(child), m_format(format) {
        // Sizes the memory before a context exists, so that GetDrawable is non-zero from the
        // start.
        Fit();
        child->Bind(wxEVT_PAINT, &OsMesaSurface::OnPaint, this);
    }
    ~OsMesaSurface() override {
        // The context goes while m_pixels, which it may still be bound to, is alive. The paint
        // handler is unbound because the child's destruction can be put off, and a late paint
        // would then reach a deleted object. The weak reference is null when the child went first.
        KxOwDestroyOsMesaContext(m_context);
        if (m_child) {
            m_child->Unbind(wxEVT_PAINT, &OsMesaSurface::OnPaint, this);
            m_child->Destroy();
        }
    }

    Kind GetKind() const override { return eOsMesa; }
    wxWindow* GetWindow() const override { return m_child.get(); }
    uintptr_t GetDrawable() const override { return reinterpret_cast<uintptr_t>(m_pixels.data()); }

    bool CreateContext(void* shareContext, int32_t* errorCode) override {
        *errorCode = 0;
        // A second call keeps the first context, and its shareContext has no effect.
        if (!m_context) m_context = KxOwCreateOsMesaContext(m_format, shareContext);
        return m_context != nullptr;
    }

    void* GetContext() const override { return m_context; }

    bool MakeCurrent(int32_t* errorCode) override {
        *errorCode = 0;
        if (!m_context || !m_child) return false;
        // Must come before the bind, since a changed client size can move the memory and changes
        // the dimensions passed on.
        Fit();
        return KxOwMakeOsMesaCurrent(m_context, m_pixels.data(), m_width, m_height);
    }

    void ReleaseCurrent() override {
        if (OSMesaGetCurrentContext() == m_context) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    }

    void SwapBuffers() override {
        if (!m_child || m_pixels.empty()) return;
        if (OSMesaGetCurrentContext() == m_context) glFinish();
        // Uses the size of the last Fit, not the present client size, because that is how the rows
        // in m_pixels are laid out. The image is left uncleared as the loops write every byte.
        wxImage image(m_width, m_height, false);
        unsigned char* rgb = image.GetData();
        for (int y = 0; y < m_height; ++y) {
            // With a height of 4, output row 0 reads memory row 3. Four bytes B, G, R, A become
            // three, R, G, B; alpha is dropped.
            const uint8_t* row = &m_pixels[size_t(m_height - 1 - y) * size_t(m_width) * 4];
            unsigned char* out = rgb + size_t(y) * size_t(m_width) * 3;
            for (int x = 0; x < m_width; ++x) {
                out[x * 3] = row[x * 4 + 2];
                out[x * 3 + 1] = row[x * 4 + 1];
                out[x * 3 + 2] = row[x * 4];
            }
        }
        m_frame = wxBitmap(image);
        // Within OnPaint the frame is drawn once the parent's handler returns, so no further paint
        // is asked for. Otherwise the flag must be set before Update, which can run OnPaint inside
        // this call.
        if (m_painting) return;
        m_showPending = true;
        m_child->Refresh(false);
        m_child->Update();
    }

private:
    void OnPaint(wxPaintEvent& event) {
        wxPaintDC dc(m_child.get());
        // An ordinary paint lets the parent draw and swap, which renews m_frame. A paint asked for
        // by SwapBuffers skips that and shows the frame already stored.
        if (!m_showPending) {
            m_painting = true;
            KxOwHandOnEvent(m_child.get(), event);
            m_painting = false;
        }
        m_showPending = false;
        if (m_frame.IsOk()) dc.DrawBitmap(m_frame, 0, 0);
    }

    // The memory follows the client size; an empty window still gets one pixel to draw into.
    void Fit() {
        const wxSize size = m_child ? m_child->GetClientSize() : wxSize(1, 1);
        const int width = std::max(size.x, 1);
        const int height = std::max(size.y, 1);
        if (width == m_width && height == m_height) return;
        // A current context still points at the old memory, which assign may free. MakeCurrent
        // binds the new memory after Fit.
        if (m_context && OSMesaGetCurrentContext() == m_context) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        m_pixels.assign(size_t(width) * size_t(height) * 4, 0);
        m_width = width;
        m_height = height;
    }

    wxWeakRef<wxWindow> m_child;
    KxOwPixelFormatDescriptor m_format;
    void* m_context = nullptr;
    std::vector<uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
    wxBitmap m_frame;
    bool m_painting = false;
    bool m_showPending = false;
};

}  // namespace

std::unique_ptr<KxOwGLSurface> KxOwCreateOsMesaSurface(wxWindow* parent,
                                                       const KxOwPixelFormatDescriptor& format) {
    if (!parent) return nullptr;
    auto* child = new wxWindow(parent, wxID_ANY, wxPoint(0, 0), parent->GetClientSize(),
                               wxFULL_REPAINT_ON_RESIZE, kKxOwGLSurfaceName);
    child->SetBackgroundStyle(wxBG_STYLE_PAINT);
    KxOwForwardSurfaceEvents(child);
    return std::make_unique<OsMesaSurface>(child, format);
}
