#pragma once
#include "math/transform.h"
#include "runtime/api.h"

// The state a shape is drawn with: its model transform and the uniform scale of that transform,
// which tells the drawing code whether normals keep their length (1), scale by a known factor, or
// must be renormalised (0).
class KX_API KxOglRenderState {
public:
    KxOglRenderState() = default;
    virtual ~KxOglRenderState() = default;
    KxOglRenderState(const KxOglRenderState&) = delete;
    KxOglRenderState& operator=(const KxOglRenderState&) = delete;

    // The transform copied, and its uniform scale derived by KxOglUniformScaleOf.
    void SetModelTransform(const KxLTransform3f* transform);

    // What the drawing of a shape asks for: the partition's length unit, back-face culling for a
    // closed shape, and the clip planes in use on or off. Stored for the device to apply.
    void SetUnit(int32_t unit) { m_unit = unit; }
    int32_t GetUnit() const { return m_unit; }
    void SetCullMode(bool closed) { m_cullClosed = closed; }
    bool GetCullMode() const { return m_cullClosed; }
    void SetClipPlanesOn(bool on) { m_clipPlanesOn = on; }
    bool GetClipPlanesOn() const { return m_clipPlanesOn; }

    KxLTransform3f& ModelTransform() { return m_modelTransform; }
    const KxLTransform3f& ModelTransform() const { return m_modelTransform; }
    float GetUniformScale() const { return m_uniformScale; }
    void SetUniformScale(float scale) { m_uniformScale = scale; }

private:
    KxLTransform3f m_modelTransform;
    float m_uniformScale = 1.0f;
    int32_t m_unit = 0;
    bool m_cullClosed = false;
    bool m_clipPlanesOn = true;
};

// The scale a placement applies to every length: 0 for a general linear part or a 4x4 (no single
// factor), 1 without a scale, 0 for a scale with a rotation, else the first diagonal element.
KX_API float KxOglUniformScaleOf(const KxLTransform3f* transform);
