#include "graphics/geometry/render_state.h"

float KxOglUniformScaleOf(const KxLTransform3f* transform) {
    const uint32_t traits = transform->traits;
    if (traits & (eKxLTraitsGeneralLinear | eKxLTraitsGeneralMatrix)) return 0.0f;
    if (!(traits & eKxLTraitsUniformScale)) return 1.0f;
    if (traits & eKxLTraitsRotation) return 0.0f;
    return float(transform->affine.linear.m[0]);
}

void KxOglRenderState::SetModelTransform(const KxLTransform3f* transform) {
    KxLTransform3f::Copy(&m_modelTransform, transform);
    m_uniformScale = KxOglUniformScaleOf(transform);
}
