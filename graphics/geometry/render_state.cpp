/*
 * Keeps the state for drawing geometry through OpenGL and passes cull mode, clip planes, front
 * face and appearance on to the context when there is one. Without a context the setters still
 * record their values, while Draw does nothing and returns 0. Draw combines the stored model
 * transform with the current matrix for the length of one geometry.
 */
#include "graphics/geometry/render_state.h"

#include <GL/gl.h>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/geometry/geometry.h"
#include "graphics/opengl/context.h"

float KxOglUniformScaleOf(const KxLTransform3f* transform) {
    const uint32_t traits = transform->traits;
    if (traits & (eKxLTraitsGeneralLinear | eKxLTraitsGeneralMatrix)) return 0.0f;
    if (!(traits & eKxLTraitsUniformScale)) return 1.0f;
    // With a rotation mixed in, the first diagonal element is no longer the scale itself, so 0
    // reports that none can be read.
    if (traits & eKxLTraitsRotation) return 0.0f;
    return float(transform->affine.linear.m[0]);
}

void KxOglRenderState::SetModelTransform(const KxLTransform3f* transform) {
    KxLTransform3f::Copy(&m_modelTransform, transform);
    m_uniformScale = KxOglUniformScaleOf(transform);
}

void KxOglRenderState::SetCullMode(bool closed) {
    m_cullClosed = closed;
    if (context) context->ApplyCullMode(closed);
}

void KxOglRenderState::SetClipPlanesOn(bool on) {
    m_clipPlanesOn = on;
    if (context) context->EnableClipPlanes(on);
}

void KxOglRenderState::SetFrontFaceCCW(bool ccw) {
    m_frontFaceCCW = ccw;
    if (context) context->SetFrontFace(ccw ? GL_CCW : GL_CW);
}

void KxOglRenderState::ClearStyleFlags() {
    m_styleAppearance = false;
    m_stylePass = false;
}

void KxOglRenderState::SetLocalEyeFrame(const KxLOrientedPoint3f* frame) {
    // A null frame only clears the flag; m_localEye keeps its last value, so the flag has to be
    // tested first.
    m_hasLocalEye = frame != nullptr;
    if (frame) m_localEye = *frame;
}

bool KxOglRenderState::IsAppearanceRelevant(const KxOglAppearance* appearance) const {
    return appearance != nullptr;
}

void KxOglRenderState::ApplyAppearance(KxOglAppearance* appearance) {
    if (context) context->SetCurrentAppearance(appearance);
}

bool KxOglRenderState::IsAppearanceTransparent(const KxOglAppearance* appearance) {
    return appearance && (appearance->flags & KxOglAppearance::kHasMaterial) && appearance->material &&
           appearance->material->transparency > 0.0f;
}

int32_t KxOglRenderState::Draw(KxOglGeometry* geometry) {
    if (!context || !geometry) return 0;
    KxLTransform3f model;
    KxLTransform3f::Copy(&model, &m_modelTransform);
    KxLMatrix4f matrix;
    KxLTransform3f::GetMatrix4f(&model, &matrix);
    // The push and pop confine the model transform to this geometry. Render has to leave the
    // matrix mode and stack depth as it found them, or the pop would restore the wrong matrix.
    glPushMatrix();
    glMultMatrixd(matrix.m);
    // A scale of 1 keeps unit normals; any other, or a shape that asks, needs normalising.
    context->SetNormalize(m_renormalise || m_uniformScale != 1.0f);
    geometry->Render(context);
    glPopMatrix();
    return 1;
}
