// The buffer operations that are plain OpenGL in the buffer's current context.
#include "win32/opengl_buffer.h"

#include <GL/gl.h>

#include "graphics/opengl/opengl_graphics.h"
#include "graphics/opengl/prim.h"
#include "kernel/background_element.h"

KxOglGraphics* KxOwOpenGLBuffer::GetGraphics() {
    return graphics.Get();
}

bool KxOwOpenGLBuffer::BeginPasses(int32_t passes) {
    passCount = passes;
    return MakeCurrent();
}

void KxOwOpenGLBuffer::SelectFrontBuffer() {
    glDrawBuffer(GL_FRONT);
}

void KxOwOpenGLBuffer::AccumulatePass(int32_t index) {
    glFinish();
    const int32_t n = passCount;
    // With four passes, index 0 loads its image at weight 0.25, replacing what the accumulation
    // buffer held, and indices 1 to 3 add theirs at 0.25, so the weights total 1.
    if (n > 1) glAccum(index <= 0 ? GL_LOAD : GL_ACCUM, 1.0f / float(n));
    // For a single pass index 0 equals n - 1, and index > 0 keeps it from returning an
    // accumulation buffer that nothing was loaded into.
    if (index == n - 1 && index > 0) glAccum(GL_RETURN, 1.0f);
}

void KxOwOpenGLBuffer::DrawBackground(const KxOpBackground& background, const KxNvCamera& camera,
                                      const KxLVec3f& view) {
    KxOglPrim::ClearToColour(KxLVec3f{0.0, 0.0, 0.0});
    glClear(GL_DEPTH_BUFFER_BIT);
    background.DrawOpenGL(width, height, camera, view);
}
