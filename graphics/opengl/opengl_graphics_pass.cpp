// The OpenGL graphics object's passes: the state reset every pass begins with, the 3D, screen and
// overlay passes with their matrices, their end, and the hidden-line pass.
#include <GL/gl.h>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/opengl/opengl_graphics_internal.h"
#include "math/rotation.h"

// OpenGL state changed behind the context's shadow: while the context runs a frame, the values
// become unknown so that the next setter issues its call, and at the points that reset materials
// and colour material the context applies them afresh.
void KxOglOpenGLGraphics::AfterStateChange(uint32_t shadowValues, bool dirtyAppearance) {
    // Outside a frame there is nothing to invalidate and the call has no effect.
    if (!m_context->active) return;
    m_context->MarkUnknown(shadowValues);
    // Callers that touched a single value, such as the shade model, stop here and spare the
    // context from applying its materials again.
    if (!dirtyAppearance) return;
    m_context->materialDirty = 1;
    m_context->appearanceDirty = 1;
    m_context->colourMaterialDirty = 1;
}

// Sets OpenGL directly and not through the context's setters, so it has to finish by telling the
// context that its shadow no longer holds.
void KxOglOpenGLGraphics::ResetState() {
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    kx_opengl_graphics::Material(GL_AMBIENT, 1, 1, 1, 1);
    kx_opengl_graphics::Material(GL_DIFFUSE, 1, 1, 1, 1);
    kx_opengl_graphics::Material(GL_SPECULAR, 0, 0, 0, 1);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
    kx_opengl_graphics::Material(GL_EMISSION, 0, 0, 0, 1);
    glColor4f(1, 1, 1, 1);
    glPointSize(1.0f);
    glLineWidth(1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    glShadeModel(GL_SMOOTH);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_LESS);
    // Rows are taken as tightly packed from here on; code that reads padded rows has to raise the
    // alignment itself and put it back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (GLenum cap :
         {GL_LINE_STIPPLE, GL_POLYGON_STIPPLE, GL_LIGHTING, GL_COLOR_MATERIAL, GL_FOG, GL_TEXTURE_2D,
          GL_CULL_FACE, GL_ALPHA_TEST, GL_NORMALIZE, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T})
        glDisable(cap);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    // Must stay last: a value set after it would differ from what the context believes.
    AfterStateChange(KxOglContext::eShadowAll, true);
}

// Leaves the model-view matrix selected, so later transforms do not land in the projection.
void KxOglOpenGLGraphics::LoadProjectionIdentity() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::LoadModelViewIdentity() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void KxOglOpenGLGraphics::EnableCap(uint32_t cap, bool on) {
    if (on)
        glEnable(GLenum(cap));
    else
        glDisable(GLenum(cap));
}

void KxOglOpenGLGraphics::BeginPassCommon() {
    // Saved before the reset, so that glPopAttrib in EndPass returns the caller's attributes and
    // not the reset ones.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    PushFreshState();
    ResetState();
}

void KxOglOpenGLGraphics::DisableClipPlanes(int32_t count) {
    for (int32_t i = 0; i < count; ++i) glDisable(GLenum(GL_CLIP_PLANE0 + i));
}

// Leaves the given matrix selected. Each push is matched by a pop in EndPass, so a pass has to
// push the projection and the model-view matrix once each.
void KxOglOpenGLGraphics::PushIdentity(uint32_t matrixMode) {
    glMatrixMode(GLenum(matrixMode));
    glPushMatrix();
    glLoadIdentity();
}

void KxOglOpenGLGraphics::BeginPass3D() {
    BeginPassCommon();
    PushIdentity(GL_PROJECTION);
    PushIdentity(GL_MODELVIEW);
    // A camera without a window (an invalid one) keeps the identity projection.
    double left = 0, right = 0, bottom = 0, top = 0;
    if (camera.GetWindow(&left, &right, &bottom, &top, 0.0)) {
        if (camera.IsPerspective())
            SetPerspective(left, right, bottom, top, camera.near, camera.far);
        else
            SetOrtho(left, right, bottom, top, camera.near, camera.far);
    }
    KxLRotation toCamera;
    // The conjugate of a unit rotation is its inverse, which turns world directions into the
    // camera's.
    KxLRotationConjugate(&camera.rotation, &toCamera);
    RotateView(toCamera);
    // The camera's translation is kept out of the matrix and added to each point in double
    // precision before it is narrowed to float. With the camera at x = 100, a point at 101 is sent
    // as 1, which keeps precision far from the origin.
    m_currentState->offset = {-camera.position.x, -camera.position.y, -camera.position.z};
}

void KxOglOpenGLGraphics::BeginScreenPass() {
    BeginPassCommon();
    DisableClipPlanes(m_maxClipPlanes);
    PushIdentity(GL_MODELVIEW);
    PushIdentity(GL_PROJECTION);
    // One unit is one pixel, with the origin at the lower left. It multiplies the projection
    // pushed just before, so that push has to be the second one.
    glOrtho(0.0, double(viewportWidth), 0.0, double(viewportHeight), -1.0, 1.0);
    m_currentState->depth2D = 0.0;
    glShadeModel(GL_FLAT);
    // Only the shade model was changed since the full reset, so only that value is marked.
    AfterStateChange(KxOglContext::eShadowShadeModel, false);
    // Later shapes cover earlier ones whatever their depth. The depth test stays enabled, since
    // OpenGL writes no depth without it.
    glDepthFunc(GL_ALWAYS);
    glMatrixMode(GL_MODELVIEW);
}

// Both matrices stay at the identity; the caller sets a projection if it wants other units than -1
// to 1.
void KxOglOpenGLGraphics::BeginOverlayPass() {
    BeginPassCommon();
    DisableClipPlanes(m_maxClipPlanes);
    PushIdentity(GL_PROJECTION);
    PushIdentity(GL_MODELVIEW);
}

// The base record stays: an end without its begin does nothing.
void KxOglOpenGLGraphics::EndPass() {
    // With one record left no pass is open, and popping would unbalance the matrix and attribute
    // stacks.
    if (m_states.size() < 2) return;
    PopState();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Comes after the matrix pops because it also restores the matrix mode, which the lines above
    // have changed.
    glPopAttrib();
    AfterStateChange(KxOglContext::eShadowAll, true);
}

void KxOglOpenGLGraphics::EndPass3D() {
    EndPass();
}

void KxOglOpenGLGraphics::EndScreenPass() {
    EndPass();
}

void KxOglOpenGLGraphics::EndOverlayPass() {
    EndPass();
}

// Fills the depth buffer without showing anything. The offset pushes filled faces slightly back,
// so that lines drawn later on the same surface pass the depth test.
void KxOglOpenGLGraphics::BeginHiddenLinePass() {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Cleared along with switching lighting off; EndHiddenLinePass sets it again.
    m_context->lightingAllowed = 0;
    m_context->SetLighting(false);
    m_context->primitiveMask = 1;
}

// Sets fixed values and does not restore saved ones: the colour mask ends fully open whatever it
// was before, and lighting is allowed again but not switched on.
void KxOglOpenGLGraphics::EndHiddenLinePass() {
    m_context->lightingAllowed = 1;
    m_context->primitiveMask = 255;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_POLYGON_OFFSET_FILL);
}
