#pragma once
// One unit per pixel from the lower left of a width x height viewport, identity model-view, for
// tests and benchmarks that draw in window pixels. Needs a current GL context.
#include <GL/gl.h>

inline void KxTestPixelProjection(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
