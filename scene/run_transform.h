#pragma once
#include <cstddef>
#include <cstdint>

#include "math/frame.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/api.h"
#include "scene/base.h"

struct KxLBox3f;
struct KxLPickFrustum;
class KxOglRenderState;
class KxOglSoftwareDepthBuffer;

// The placement of one core shape in model space, in the cheapest of five forms (chosen by
// Create). Every apply operation takes the offset of the frame's camera-relative origin, added to
// the translation in double precision before anything reaches single-precision graphics. Objects
// come from a pool of their own class size; they are immutable once shared, except the dynamic
// form, which its shape rewrites in place. A run transform never mirrors: GetTransform is false.
class KX_API KxOaRunTransform : public KxOaRunBase {
public:
    static void RegisterType();
    static bool IsRegistered();
    static int32_t GetClassType() { return s_type; }

    // A new form for t (validated with tolerance 1e-5 first); null for the identity and when the
    // pool has no memory.
    static KxOaRunTransform* Create(const KxLTransform3f* t);

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaRunTransform); }

    // Multiplies the current GL matrix; true when normals need renormalising.
    virtual bool ApplyToGL(const KxLVec3f* offset) = 0;
    virtual void ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) = 0;
    // The shape's placement into the occlusion raster, relative to the buffer's origin.
    virtual void ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) = 0;
    virtual bool GetTransform(KxLTransform3f* out) = 0;
    // Six floats (minimum corner, maximum corner) into a model-space box.
    virtual void TransformBounds(const float* bounds, KxLBox3f* out) = 0;
    virtual void InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) = 0;
    virtual void InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) = 0;

    static int32_t s_type;
};

// Drops the abstract class and the run base registered by the first RegisterType.
KX_API void KxOaRunTypeTerminate();

// Six single-precision bounds (minimum, maximum) as a double box.
KX_API KxLBox3f* KxOaConvertFloatBounds(const float* bounds, KxLBox3f* out);

class KX_API KxOaRunTranslation : public KxOaRunTransform {
public:
    static void RegisterType();
    static void UnregisterType();
    static bool IsRegistered();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size);

    KxOaRunTranslation() = default;
    explicit KxOaRunTranslation(const KxLVec3f& t) : m_translation(t) {}

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaRunTranslation); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    bool ApplyToGL(const KxLVec3f* offset) override;
    void ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) override;
    void ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) override;
    bool GetTransform(KxLTransform3f* out) override;
    void TransformBounds(const float* bounds, KxLBox3f* out) override;
    void InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) override;
    void InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) override;

    const KxLVec3f& GetTranslation() const { return m_translation; }

    static int32_t s_type;

protected:
    KxLVec3f m_translation = {0, 0, 0};
};

// A rotation, then the translation. The GL form (angle in degrees, axis) follows the rotation: it
// is derived whenever the rotation is set and after every clean read, and never stored.
class KX_API KxOaRunTransRot : public KxOaRunTranslation {
public:
    static void RegisterType();
    static void UnregisterType();
    static bool IsRegistered();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size);

    KxOaRunTransRot() = default;
    KxOaRunTransRot(const KxLVec3f& t, const KxLRotation& rotation);

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaRunTransRot); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    bool ApplyToGL(const KxLVec3f* offset) override;
    void ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) override;
    void ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) override;
    bool GetTransform(KxLTransform3f* out) override;
    void TransformBounds(const float* bounds, KxLBox3f* out) override;
    void InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) override;
    void InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) override;

    void SetRotation(const KxLRotation& rotation);
    const KxLRotation& GetRotation() const { return m_rotation; }
    float GetGLAngle() const { return m_glAngle; }  // degrees
    const float* GetGLAxis() const { return m_glAxis; }

    static int32_t s_type;

protected:
    void ReadRotationBody(KxUReadStream* stream);
    KxLMatrix3f RotationMatrix() const;

    KxLRotation m_rotation = {0, 0, 0, 1};
    float m_glAngle = 0;
    float m_glAxis[3] = {0, 0, 0};
};

// A uniform scale, the rotation, then the translation.
class KX_API KxOaRunTransRotScale : public KxOaRunTransRot {
public:
    static void RegisterType();
    static void UnregisterType();
    static bool IsRegistered();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size);

    KxOaRunTransRotScale() = default;
    KxOaRunTransRotScale(const KxLVec3f& t, const KxLRotation& rotation, double scale);

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaRunTransRotScale); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    bool ApplyToGL(const KxLVec3f* offset) override;
    void ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) override;
    void ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) override;
    bool GetTransform(KxLTransform3f* out) override;
    void TransformBounds(const float* bounds, KxLBox3f* out) override;
    void InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) override;
    void InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) override;

    double GetScale() const { return m_scale; }

    static int32_t s_type;

private:
    // Scale, rotation unless its angle is 0, then translation.
    void Compose(const KxLVec3f* translation, KxLTransform3f* out) const;

    double m_scale = 1;
};

// A general placement: a 4x4 in single precision in GL element order, and the translation in
// double precision. Elements 12-14 are scratch, rewritten from the double translation plus the
// offset each time the matrix goes to GL.
class KX_API KxOaRunMatrix : public KxOaRunTransform {
public:
    static void RegisterType();
    static void UnregisterType();
    static bool IsRegistered();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size);

    KxOaRunMatrix();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaRunMatrix); }
    void Write(KxUWriteStream* stream) override;
    // Version 0 streams hold 16 reals: 0-11 the matrix, 12-14 the translation, 15 the corner.
    void Read(KxUReadStream* stream) override;
    bool ApplyToGL(const KxLVec3f* offset) override;
    void ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) override;
    void ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) override;
    bool GetTransform(KxLTransform3f* out) override;
    void TransformBounds(const float* bounds, KxLBox3f* out) override;
    void InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) override;
    void InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) override;

    // 3x3 from elements 0-2, 4-6, 8-10, translation from the doubles.
    KxLAffine3f* GetAffine(KxLAffine3f* out) const;
    // Elements 0-11 and 15 widened, 12-14 the double translation.
    KxLMatrix4f* GetMatrix4(KxLMatrix4f* out) const;
    // Elements 0-11 and 15 narrowed; 12-14 kept as the double translation.
    void SetMatrix4(const KxLMatrix4f* m);
    const float* GetElements() const { return m_elements; }
    const KxLVec3f& GetTranslation() const { return m_translation; }

    static int32_t s_type;

private:
    float m_elements[16];
    KxLVec3f m_translation = {0, 0, 0};
};

// The form of shapes whose placement changes at run time: a complete transform, rewritten in place.
class KX_API KxOaRunDynamicTransform : public KxOaRunTransform {
public:
    static void RegisterType();
    static void UnregisterType();
    static bool IsRegistered();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size);

    KxOaRunDynamicTransform() = default;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaRunDynamicTransform); }
    void Write(KxUWriteStream* stream) override;
    // A traits word no operation makes is error 16 and leaves the identity.
    void Read(KxUReadStream* stream) override;
    bool ApplyToGL(const KxLVec3f* offset) override;
    void ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) override;
    void ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) override;
    bool GetTransform(KxLTransform3f* out) override;
    void TransformBounds(const float* bounds, KxLBox3f* out) override;
    void InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) override;
    void InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) override;

    KxLTransform3f& Transform() { return m_transform; }

    static int32_t s_type;

private:
    KxLTransform3f m_transform;
};
