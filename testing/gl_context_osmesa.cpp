#include <GL/osmesa.h>

#include <cstddef>

#include "testing/gl_context.h"

KxTestGLContext::KxTestGLContext(int width, int height) : m_buffer(static_cast<size_t>(width) * height * 4) {
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    m_context = context;
    if (context) m_current = OSMesaMakeCurrent(context, m_buffer.data(), GL_UNSIGNED_BYTE, width, height);
}

KxTestGLContext::~KxTestGLContext() {
    if (m_context) OSMesaDestroyContext(static_cast<OSMesaContext>(m_context));
}
