// The software off-screen buffer: its making in the order a bitmap-backed context is made, and
// the read into the image when drawing ends.
#include "win32/software_buffer.h"

#include <GL/gl.h>

#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/text_2d_renderer.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "win32/dib.h"
#include "win32/gl_surface.h"
#include "win32/gl_window.h"
#include "win32/pixel_format.h"

namespace {

KxUComponent g_software_buffer_component;
// GL_MAX_VIEWPORT_DIMS of OSMesa's rasteriser.
constexpr int32_t kLargestSide = 16384;

}  // namespace

void KxOwSoftwareOpenGLBuffer::Init() {
    if (!KxUComponent::Init(&g_software_buffer_component, "KxOwSoftwareOpenGLBuffer")) return;
    KxOglOpenGLGraphics::Init();
    quenlith::windows::Text2DRenderer::Init();
}

void KxOwSoftwareOpenGLBuffer::Term() {
    if (!KxUComponent::Term(&g_software_buffer_component)) return;
    quenlith::windows::Text2DRenderer::Term();
    KxOglOpenGLGraphics::Term();
}

int32_t KxOwSoftwareOpenGLBuffer::IsInitialised() {
    return g_software_buffer_component.initCount;
}

KxOwSoftwareOpenGLBuffer::KxOwSoftwareOpenGLBuffer() = default;

KxOwSoftwareOpenGLBuffer::~KxOwSoftwareOpenGLBuffer() {
    Release();
}

int32_t KxOwSoftwareOpenGLBuffer::Create(int32_t requestedWidth, int32_t requestedHeight, bool image,
                                         bool accumulation) {
    Release();  // a buffer made again keeps nothing of its first making
    if (requestedWidth <= 0 || requestedHeight <= 0) return 0;
    // OSMesa takes larger sizes and then allocates buffers it never draws into in full.
    if (requestedWidth > kLargestSide || requestedHeight > kLargestSide) return 0;
    // At most 1 GiB, well inside INT32_MAX.
    const int64_t surfaceBytes = int64_t(requestedWidth) * requestedHeight * 4;
    // The memory device context. A refusal gives no surface rather than the allocator's stop.
    m_surface = static_cast<uint8_t*>(KxUMemory::MallocTracked(size_t(surfaceBytes), 1));
    if (!m_surface) return 0;
    const KxOwPixelDevice device = KxOwPixelDevice::Generic();
    const int32_t format =
        KxOmGLWnd::ScorePixelFormat(device, kKxOwPfdDrawToBitmap, eAccelSoftware, eColor24, eDepthBestQuality,
                                    eBufferSingle, accumulation ? eAccumBestQuality : eAccumNone, false);
    KxOwPixelFormatDescriptor descriptor;
    if (format == 0 || !device.Describe(format, &descriptor)) {
        Release();
        return 0;
    }
    if (image) {
        m_image = std::make_unique<KxOwDIB>();
        if (!m_image->Create(requestedWidth, requestedHeight)) {
            Release();
            return 0;
        }
    }
    m_context = KxOwCreateOsMesaContext(descriptor, nullptr);
    if (!m_context) {
        Release();
        return 0;
    }
    // Kept before making current: the surface's size is part of the binding.
    width = requestedWidth;
    height = requestedHeight;
    if (!MakeCurrent()) {
        Release();
        return 0;
    }
    graphics.Make(2, 16);
    ReleaseCurrent();
    m_pixelFormat = format;
    return format;
}

void KxOwSoftwareOpenGLBuffer::Release() {
    m_pixelFormat = 0;
    // The graphics restores GL state as it goes, so it goes in its own context.
    if (graphics.Get() && MakeCurrent()) {
        graphics.Release();
        ReleaseCurrent();
    }
    graphics.Release();
    KxOwDestroyOsMesaContext(m_context);
    m_context = nullptr;
    KxUMemory::FreeMalloc(m_surface);
    m_surface = nullptr;
    m_image.reset();
}

bool KxOwSoftwareOpenGLBuffer::End() {
    if (m_image) {
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, m_image->GetPixels());
    }
    return ReleaseCurrent();
}

bool KxOwSoftwareOpenGLBuffer::MakeCurrent() {
    return KxOwMakeOsMesaCurrent(m_context, m_surface, width, height);
}

KxOwDIB* KxOwSoftwareOpenGLBuffer::GetImage() {
    return m_image.get();
}

int32_t KxOwSoftwareOpenGLBuffer::GetPixelFormat() {
    return m_pixelFormat;
}
