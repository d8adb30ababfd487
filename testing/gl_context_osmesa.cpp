#include <GL/osmesa.h>

#include <cstddef>
#include <cstring>

#include "graphics/opengl/gl_entry_points.h"
#include "testing/gl_context.h"

KxTestGLContext::KxTestGLContext(int width, int height)
    : m_width(width), m_height(height), m_buffer(static_cast<size_t>(width) * height * 4) {
    // The maker of contexts installs its platform's lookup of extension entry points.
    KxOglEntryPoints::SetLookup(&OSMesaGetProcAddress);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    m_context = context;
    MakeCurrent();
}

KxTestGLContext::~KxTestGLContext() {
    if (!m_context) return;
    // Released first: the framebuffer Mesa made for the buffer goes with the binding.
    if (m_current) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(static_cast<OSMesaContext>(m_context));
}

bool KxTestGLContext::MakeCurrent() {
    m_current = m_context && OSMesaMakeCurrent(static_cast<OSMesaContext>(m_context), m_buffer.data(),
                                               GL_UNSIGNED_BYTE, m_width, m_height);
    return m_current;
}

std::vector<uint8_t> KxTestGLContext::ReadImage() const {
    if (m_current) glFinish();
    return std::vector<uint8_t>(m_buffer.begin(), m_buffer.end());
}

void KxTestGLContext::ReadColour(int x, int y, uint8_t rgba[4]) const {
    std::memset(rgba, 0, 4);
    if (!Inside(x, y)) return;
    if (m_current) glFinish();
    std::memcpy(rgba, &m_buffer[(static_cast<size_t>(y) * m_width + x) * 4], 4);
}

float KxTestGLContext::ReadDepth(int x, int y) const {
    if (!m_current || !Inside(x, y)) return -1.0f;
    float depth = -1.0f;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

void KxTestGLContext::WriteImage(const std::vector<uint8_t>& image) {
    if (image.size() != m_buffer.size()) return;
    if (m_current) glFinish();
    std::memcpy(m_buffer.data(), image.data(), image.size());
}

// Mesa keeps a few small records of every context for the life of the process; the leak checker
// of the sanitizer build is told to leave Mesa's own allocations alone.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\n";
}
