// The pbuffer's component and the operations that are plain OpenGL in its context.
#include "win32/hardware_buffer.h"

#include <GL/gl.h>

#include "runtime/component.h"
#include "win32/dib.h"
#include "win32/wgl_extensions.h"

namespace {

KxUComponent g_buffer_component;

}  // namespace

void KxOwHardwareOpenGLBuffer::Init() {
    KxUComponent::Init(&g_buffer_component, "KxOwHardwareOpenGLBuffer");
}

void KxOwHardwareOpenGLBuffer::Term() {
    KxUComponent::Term(&g_buffer_component);
}

KxUComponent* KxOwHardwareOpenGLBuffer::GetComponent() {
    return &g_buffer_component;
}

// Only borrows the table, which must outlive the buffer because Release reads it.
KxOwHardwareOpenGLBuffer::KxOwHardwareOpenGLBuffer(const KxOwWGLExtensions* extensions)
    : m_extensions(extensions) {}

KxOwHardwareOpenGLBuffer::~KxOwHardwareOpenGLBuffer() {
    Release();
}

void KxOwHardwareOpenGLBuffer::InitGraphics() {
    // Skipped when the graphics exist already; making them needs this buffer's context current.
    if (graphics.Get() || !MakeCurrent()) return;
    graphics.Make(2, 16);
    ReleaseCurrent();
}

bool KxOwHardwareOpenGLBuffer::End() {
    if (m_image) {
        // Read while the context is still current. The pbuffer is single-buffered, so the drawing
        // is in the front.
        glReadBuffer(GL_FRONT);
        // Each row starts on a multiple of 4 bytes: 5 pixels take 15 bytes and 1 of padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, m_image->GetPixels());
    }
    return ReleaseCurrent();
}

int32_t KxOwHardwareOpenGLBuffer::GetPixelFormat() {
    return m_extensions->pixelFormat;
}
