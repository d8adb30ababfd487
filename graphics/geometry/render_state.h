#pragma once
#include "math/frame.h"
#include "math/transform.h"
#include "runtime/api.h"

class KxOglAppearance;
class KxOglContext;
class KxOglGeometry;
class KxOglGeomRef;

// The state a shape is drawn with: its model transform and the uniform scale of that transform,
// which tells the drawing code whether normals keep their length (1), scale by a known factor, or
// must be renormalised (0). Over an OpenGL context it also carries the shape's face, culling,
// clipping and appearance settings to that context and draws the geometry under the model
// transform; without one it only records them.
class KX_API KxOglRenderState {
public:
    KxOglRenderState() = default;
    explicit KxOglRenderState(KxOglContext* glContext) : context(glContext) {}
    virtual ~KxOglRenderState() = default;
    KxOglRenderState(const KxOglRenderState&) = delete;
    KxOglRenderState& operator=(const KxOglRenderState&) = delete;

    // The transform copied, and its uniform scale derived by KxOglUniformScaleOf.
    void SetModelTransform(const KxLTransform3f* transform);

    // What the drawing of a shape asks for: the partition's length unit, back-face culling for a
    // closed shape (by the context's face mode), and the clip planes in use on or off.
    void SetUnit(int32_t unit) { m_unit = unit; }
    int32_t GetUnit() const { return m_unit; }
    void SetCullMode(bool closed);
    bool GetCullMode() const { return m_cullClosed; }
    void SetClipPlanesOn(bool on);
    bool GetClipPlanesOn() const { return m_clipPlanesOn; }
    void SetFrontFaceCCW(bool ccw);
    bool IsFrontFaceCCW() const { return m_frontFaceCCW; }
    // The draw needs GL normalisation whatever its uniform scale says.
    void SetRenormalise(bool on) { m_renormalise = on; }

    // Pass and shape flags of the draw in progress.
    void SetTransparentPass(bool on) { m_transparentPass = on; }
    bool IsTransparentPass() const { return m_transparentPass; }
    void SetTransparent(bool on) { m_transparent = on; }
    bool IsTransparent() const { return m_transparent; }
    void SetStyleAppearance(bool on) { m_styleAppearance = on; }
    bool IsStyleAppearance() const { return m_styleAppearance; }
    void SetStylePass(bool on) { m_stylePass = on; }
    bool IsStylePass() const { return m_stylePass; }
    void ClearStyleFlags();

    // The eye frame in the coordinates of the geometry being drawn, or null; the frame is copied.
    void SetLocalEyeFrame(const KxLOrientedPoint3f* frame);
    const KxLOrientedPoint3f* GetLocalEyeFrame() const { return m_hasLocalEye ? &m_localEye : nullptr; }
    // Every draw gets a local eye frame, not only shapes that ask for one.
    bool WantsLocalEye() const { return m_wantsLocalEye; }
    void SetWantsLocalEye(bool on) { m_wantsLocalEye = on; }

    // The geometry reference and the shape of the draw in progress (the shape is opaque here).
    void SetGeometry(KxOglGeomRef* reference, const void* shape) {
        m_geometryRef = reference;
        m_shape = shape;
    }
    KxOglGeomRef* GetGeometryRef() const { return m_geometryRef; }
    const void* GetShape() const { return m_shape; }

    // Whether the appearance takes part in the draw (a null one does not).
    bool IsAppearanceRelevant(const KxOglAppearance* appearance) const;
    // Makes the appearance current on the context.
    virtual void ApplyAppearance(KxOglAppearance* appearance);
    // Transparent: a material whose transparency is above 0.
    virtual bool IsAppearanceTransparent(const KxOglAppearance* appearance);

    // The geometry under the model transform on the GL model-view, normalising where the
    // placement changes the length of normals; 1 when drawn, 0 without a context or geometry.
    int32_t Draw(KxOglGeometry* geometry);

    KxLTransform3f& ModelTransform() { return m_modelTransform; }
    const KxLTransform3f& ModelTransform() const { return m_modelTransform; }
    float GetUniformScale() const { return m_uniformScale; }
    void SetUniformScale(float scale) { m_uniformScale = scale; }

    KxOglContext* context = nullptr;  // not owned

private:
    KxLTransform3f m_modelTransform;
    KxLOrientedPoint3f m_localEye = {};
    KxOglGeomRef* m_geometryRef = nullptr;
    const void* m_shape = nullptr;
    float m_uniformScale = 1.0f;
    int32_t m_unit = 0;
    bool m_cullClosed = false;
    bool m_clipPlanesOn = true;
    bool m_frontFaceCCW = true;
    bool m_renormalise = false;
    bool m_transparentPass = false;
    bool m_transparent = false;
    bool m_styleAppearance = false;
    bool m_stylePass = false;
    bool m_hasLocalEye = false;
    bool m_wantsLocalEye = false;
};

// The scale a placement applies to every length: 0 for a general linear part or a 4x4 (no single
// factor), 1 without a scale, 0 for a scale with a rotation, else the first diagonal element.
KX_API float KxOglUniformScaleOf(const KxLTransform3f* transform);
