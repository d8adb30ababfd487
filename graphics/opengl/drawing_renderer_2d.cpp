// The one installed 2D drawing renderer, reached through static forwarding calls.
#include "graphics/opengl/drawing_renderer_2d.h"

namespace {

// Not owned: Install only stores the pointer, so a renderer has to be uninstalled before it is
// destroyed.
KxOgl2DDrawingRenderer* g_drawing_renderer_2d = nullptr;

}  // namespace

void KxOgl2DDrawingRenderer::Install(KxOgl2DDrawingRenderer* renderer) {
    g_drawing_renderer_2d = renderer;
}

KxOgl2DDrawingRenderer* KxOgl2DDrawingRenderer::Get() {
    return g_drawing_renderer_2d;
}

bool KxOgl2DDrawingRenderer::Begin(const double unitRecord[4], KxPlDrawing* drawing) {
    // Without a renderer the test stops before the call and the answer is false.
    return g_drawing_renderer_2d && g_drawing_renderer_2d->OnBegin(unitRecord, drawing);
}

void KxOgl2DDrawingRenderer::End() {
    if (g_drawing_renderer_2d) g_drawing_renderer_2d->OnEnd();
}
