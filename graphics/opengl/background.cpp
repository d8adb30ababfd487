/*
 * Turns background requests into calls on KxOglPrim, by two parallel routes. The drawer's
 * operations go to the Forward functions, which reach the installed renderer, while the OpenGL
 * class calls the drawing functions directly. The two meet only in KxOglPrim, and no method here
 * issues a GL call itself. A single file-level pointer holds the context being drawn for; the
 * drawing methods neither read nor change it, so whoever starts a drawing sets it before and
 * clears it afterwards.
 */
#include "graphics/opengl/background.h"

namespace {

// Borrowed, not owned: setting or clearing it takes no reference and frees nothing, so the context
// must outlive the drawing. One pointer serves the whole process, so a nested Set replaces the
// outer context.
KxOglGraphicsContext* g_backgroundContext = nullptr;

}  // namespace

void KxOglBackgroundDrawer::SetCurrentContext(KxOglGraphicsContext* context) {
    g_backgroundContext = context;
}

void KxOglBackgroundDrawer::ClearCurrentContext() {
    g_backgroundContext = nullptr;
}

KxOglGraphicsContext* KxOglBackgroundDrawer::GetCurrentContext() {
    return g_backgroundContext;
}

// The rectangle is not passed on: a plain background is a clear to one colour.
void KxOglBackgroundDrawer::DrawPlain(const KxLVec3f& colour, const KxOglViewportRect&) {
    KxOglPrim::ForwardClearToColour(colour);
}

void KxOglBackgroundDrawer::DrawGradient(const KxLVec3f& top, const KxLVec3f& bottom,
                                         const KxOglViewportRect& rect) {
    KxOglPrim::ForwardDrawGradientBackground(top, bottom, rect);
}

void KxOglBackgroundDrawer::DrawHorizon(const KxLVec3f& skyTop, const KxLVec3f& skyBottom,
                                        const KxLVec3f& groundTop, const KxLVec3f& groundBottom,
                                        const KxOglViewportRect& rect, const KxLVec3f& view, const KxLLine3f&,
                                        const KxNvCamera& camera) {
    KxOglPrim::ForwardDrawHorizonBackground(skyTop, skyBottom, groundTop, groundBottom, rect, view, camera);
}

void KxOglBackgroundDrawer::DrawCustom(const KxOglBackground& background, const KxOglViewportRect& rect,
                                       const KxLVec3f&, const KxNvCamera& camera) {
    KxOglPrim::ForwardDrawBackground(background, rect, camera);
}

void KxOglBackgroundOpenGL::DrawPlain(const KxLVec3f& colour) {
    KxOglPrim::ClearToColour(colour);
}

void KxOglBackgroundOpenGL::DrawGradient(const KxLVec3f& top, const KxLVec3f& bottom,
                                         const KxOglViewportRect& rect) {
    KxOglPrim::DrawGradientBackground(top, bottom, rect);
}

void KxOglBackgroundOpenGL::DrawHorizon(const KxLVec3f& skyTop, const KxLVec3f& skyBottom,
                                        const KxLVec3f& groundTop, const KxLVec3f& groundBottom,
                                        const KxOglViewportRect& rect, const KxLVec3f& up,
                                        const KxNvCamera& camera) {
    KxOglPrim::DrawHorizonBackground(skyTop, skyBottom, groundTop, groundBottom, rect, up, camera);
}
