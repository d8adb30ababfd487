#pragma once
#include <GL/gl.h>

#include <vector>

#include "graphics/geometry/geometry.h"
#include "graphics/opengl/context.h"

namespace graphics_test {

// The 16 x 16 colour buffer after draw() under an orthographic view of the unit square, seen
// along -z.
template <typename Draw>
std::vector<unsigned char> DrawFrameWith(Draw draw) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    draw();
    glFinish();
    std::vector<unsigned char> pixels(16 * 16 * 4);
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The frame of a shape's Render.
inline std::vector<unsigned char> DrawFrame(KxOglContext& context, KxOglGeometry* shape) {
    return DrawFrameWith([&] { shape->Render(&context); });
}

}  // namespace graphics_test
