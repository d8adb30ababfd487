#include <GL/osmesa.h>

#include <cstddef>

#include "graphics/opengl/gl_entry_points.h"
#include "testing/gl_context.h"

KxTestGLContext::KxTestGLContext(int width, int height) : m_buffer(static_cast<size_t>(width) * height * 4) {
    // The maker of contexts installs its platform's lookup of extension entry points.
    KxOglEntryPoints::SetLookup(&OSMesaGetProcAddress);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    m_context = context;
    if (context) m_current = OSMesaMakeCurrent(context, m_buffer.data(), GL_UNSIGNED_BYTE, width, height);
}

KxTestGLContext::~KxTestGLContext() {
    if (!m_context) return;
    // Released first: the framebuffer Mesa made for the buffer goes with the binding.
    if (m_current) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(static_cast<OSMesaContext>(m_context));
}

// Mesa keeps a few small records of every context for the life of the process; the leak checker
// of the sanitizer build is told to leave Mesa's own allocations alone.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\n";
}
