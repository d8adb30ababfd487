/*
 * Implements the forms a transform takes in the run-time scene: translation, rotation with
 * translation, the same with a uniform scale, a general matrix, and a dynamic form holding a whole
 * transform. KxOaRunTransform::Create validates a transform and picks the simplest of the first
 * four that can hold it. Each form can then apply itself to OpenGL, the render state or the
 * software depth buffer, carry bounds outwards, and bring an eye or pick frustum back through its
 * inverse. Points are row vectors, so scale comes first, then rotation, then translation, with the
 * translation in matrix elements 12 to 14.
 */
#include "scene/run_transform.h"

#include <GL/gl.h>

#include <cmath>
#include <new>

#include "graphics/geometry/render_state.h"
#include "graphics/occlusion/software_depth_buffer.h"
#include "math/box.h"
#include "math/matrix.h"
#include "math/pick_frustum.h"
#include "runtime/fixed_allocator.h"
#include "runtime/memory.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

// Zero means not registered; IsRegisteredSlot depends on it.
int32_t KxOaRunTransform::s_type = 0;
int32_t KxOaRunTranslation::s_type = 0;
int32_t KxOaRunTransRot::s_type = 0;
int32_t KxOaRunTransRotScale::s_type = 0;
int32_t KxOaRunMatrix::s_type = 0;
int32_t KxOaRunDynamicTransform::s_type = 0;

namespace {

constexpr double kCreateTolerance = 1e-5;
// 180 / pi, for glRotatef, which takes its angle in degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

// One pool per form, of exactly the form's size. A class derived elsewhere that does not bring its
// own allocation falls back to the scene allocator.
template <class T>
KxUFixedAllocator& Pool() {
    // A function-local static, so each form's pool is built at its first allocation and not at
    // program start.
    static KxUFixedAllocator pool(sizeof(T), alignof(T));
    return pool;
}

// Must stay noexcept: a new expression then yields null, without running the constructor, when the
// allocation returns null.
template <class T>
void* PoolAlloc(size_t size) noexcept {
    // The size is that of the object really being created. A derived class that inherits this
    // operator arrives with its own size, and a larger one would overrun a pool block.
    if (size != sizeof(T)) return KxUMemory::Alloc(size, 1, 0);
    return Pool<T>().Alloc();
}

template <class T>
void PoolFree(void* block, size_t size) {
    if (!block) return;
    // Has to repeat the size test of PoolAlloc exactly, so that a block returns to the allocator
    // it came from.
    if (size != sizeof(T)) {
        KxUMemory::Free(block, size, 1);
        return;
    }
    Pool<T>().Free(block);
}

bool IsRegisteredSlot(int32_t type) {
    return type != 0 && KxOaIsRegisteredType(type);
}

// Returns by value, so the result may be stored over either operand, as ShiftBox does.
KxLVec3f Sum(const KxLVec3f& a, const KxLVec3f* b) {
    return {a.x + b->x, a.y + b->y, a.z + b->z};
}

KxLVec3f Negated(const KxLVec3f& a) {
    return {-a.x, -a.y, -a.z};
}

// For a pure rotation the transpose is the inverse, which is how the rotating forms use it.
KxLMatrix3f Transposed(const KxLMatrix3f& m) {
    KxLMatrix3f out;
    KxLMatrix3fTranspose(&m, &out);
    return out;
}

// Point and both directions through a linear map, the directions renormalised.
void MapFrame(KxLOrientedPoint3f* frame, const KxLMatrix3f& m) {
    // Each product goes through v so that the input is not overwritten while it is being read. The
    // caller deals with any translation, since it applies to the point but not to the directions.
    KxLVec3f v;
    KxLMatrix3fTransformVector(&v, &frame->point, &m);
    frame->point = v;
    KxLMatrix3fTransformVector(&v, &frame->first, &m);
    frame->first = v;
    KxLVec3fNormalise(&frame->first);
    KxLMatrix3fTransformVector(&v, &frame->second, &m);
    frame->second = v;
    KxLVec3fNormalise(&frame->second);
}

void ShiftBox(KxLBox3f* box, const KxLVec3f& t) {
    box->min = Sum(box->min, &t);
    box->max = Sum(box->max, &t);
}

// Needs s > 0. With s = -1 the range 1 to 2 would become min -1 and max -2, an inverted box;
// callers send such scales through the general box transform.
void ScaleShiftBox(const float* bounds, double s, const KxLVec3f& t, KxLBox3f* out) {
    out->min = {bounds[0] * s + t.x, bounds[1] * s + t.y, bounds[2] * s + t.z};
    out->max = {bounds[3] * s + t.x, bounds[4] * s + t.y, bounds[5] * s + t.z};
}

// A validated uniform scale with rotation is s R exactly up to the tolerance: s is the signed cube
// root of the determinant (what the factorisation gives for such a matrix, without its iterations)
// and R the linear part divided by it. False when that does not hold a usable scale.
bool SplitUniformScale(const KxLTransform3f* t, double* scale, KxLMatrix3f* rotation) {
    const double* m = t->affine.linear.m;
    // Without rotation the linear part is s on the diagonal, so one element gives the scale.
    if ((t->traits & eKxLTraitsLinear) == eKxLTraitsUniformScale) {
        *scale = m[0];
        KxLMatrix3fSetIdentity(rotation);
        return true;
    }
    // The determinant of s R is s cubed: 8 gives s = 2, and a mirrored -8 gives s = -2. The sign
    // stays with the scale, so the quotient is a proper rotation in both cases. std::cbrt accepts
    // negative values, which std::pow with 1/3 does not.
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    const double s = std::cbrt(det);
    // Tested before dividing and before either output is written, so a false result leaves both
    // untouched for the fallback in Create.
    if (!std::isfinite(s) || std::fabs(s) < KxLMathsLengthEpsilon()) return false;
    for (int i = 0; i < 9; ++i) rotation->m[i] = m[i] / s;
    *scale = s;
    return true;
}

}  // namespace

// Gives a form its own pool, factory and registration test. The argument-free Create passed to the
// registry can return null, because the class's operator new is noexcept.
#define KX_RUN_POOLED(Class)                                \
    void* Class::operator new(size_t size) noexcept {       \
        return PoolAlloc<Class>(size);                      \
    }                                                       \
    void Class::operator delete(void* block, size_t size) { \
        PoolFree<Class>(block, size);                       \
    }                                                       \
    KxOaBase* Class::Create() {                             \
        return new Class;                                   \
    }                                                       \
    bool Class::IsRegistered() {                            \
        return IsRegisteredSlot(s_type);                    \
    }

// The base KxOaRunTransform is not in this list: it is registered with a null factory and defines
// IsRegistered by itself.
KX_RUN_POOLED(KxOaRunTranslation)
KX_RUN_POOLED(KxOaRunTransRot)
KX_RUN_POOLED(KxOaRunTransRotScale)
KX_RUN_POOLED(KxOaRunMatrix)
KX_RUN_POOLED(KxOaRunDynamicTransform)

#undef KX_RUN_POOLED

// ---- registration: each class brings its run base and ancestors first (counted).

void KxOaRunTransform::RegisterType() {
    // The base comes first because its type number is an argument of the registration below.
    KxOaRunBase::Initialise();
    KxOaRegisterClass(&s_type, "KxOaRunTransform", KxOaRunBase::GetClassType(), nullptr);
}

bool KxOaRunTransform::IsRegistered() {
    return IsRegisteredSlot(s_type);
}

// Undoes KxOaRunTransform::RegisterType in reverse order. Shared by the forms that derive directly
// from that class.
void KxOaRunTypeTerminate() {
    KxOaUnregisterClass(&KxOaRunTransform::s_type);
    KxOaRunBase::Terminate();
}

void KxOaRunTranslation::RegisterType() {
    KxOaRunTransform::RegisterType();
    KxOaRegisterClass(&s_type, "KxOaRunTranslation", KxOaRunTransform::s_type, Create);
}

void KxOaRunTranslation::UnregisterType() {
    KxOaUnregisterClass(&s_type);
    KxOaRunTypeTerminate();
}

// Registration follows the inheritance chain, so this also registers the translation form.
// UnregisterType walks the same chain from child to parent; the calls must be paired, or the
// counts of the ancestors drift.
void KxOaRunTransRot::RegisterType() {
    KxOaRunTranslation::RegisterType();
    KxOaRegisterClass(&s_type, "KxOaRunTransRot", KxOaRunTranslation::s_type, Create);
}

void KxOaRunTransRot::UnregisterType() {
    KxOaUnregisterClass(&s_type);
    KxOaRunTranslation::UnregisterType();
}

void KxOaRunTransRotScale::RegisterType() {
    KxOaRunTransRot::RegisterType();
    KxOaRegisterClass(&s_type, "KxOaRunTransRotScale", KxOaRunTransRot::s_type, Create);
}

void KxOaRunTransRotScale::UnregisterType() {
    KxOaUnregisterClass(&s_type);
    KxOaRunTransRot::UnregisterType();
}

// Hangs directly below KxOaRunTransform, so neither the translation nor the rotation form is
// registered along the way.
void KxOaRunMatrix::RegisterType() {
    KxOaRunTransform::RegisterType();
    KxOaRegisterClass(&s_type, "KxOaRunMatrix", KxOaRunTransform::s_type, Create);
}

void KxOaRunMatrix::UnregisterType() {
    KxOaUnregisterClass(&s_type);
    KxOaRunTypeTerminate();
}

void KxOaRunDynamicTransform::RegisterType() {
    KxOaRunTransform::RegisterType();
    KxOaRegisterClass(&s_type, "KxOaRunDynamicTransform", KxOaRunTransform::s_type, Create);
}

void KxOaRunDynamicTransform::UnregisterType() {
    KxOaUnregisterClass(&s_type);
    KxOaRunTypeTerminate();
}

// ---- creation

KxOaRunTransform* KxOaRunTransform::Create(const KxLTransform3f* t) {
    // Works on a copy, so that validation and MakeGeneral leave the caller's transform alone. The
    // traits are then tested from the most general to the simplest, and the first match decides
    // the form.
    KxLTransform3f copy;
    KxLTransform3f::Copy(&copy, t);
    KxLTransform3f::Validate(&copy, kCreateTolerance);
    const uint32_t traits = copy.traits;
    if (traits & eKxLTraitsGeneralLinear) {
        KxLMatrix4f m;
        // A full matrix is taken with its last column; otherwise the affine part is widened to
        // 4x4.
        if (traits & eKxLTraitsGeneralMatrix) {
            m = copy.matrix;
        } else {
            KxLTransform3f::MakeGeneral(&copy);
            KxLMatrix4fFromMatrix3f(&m, &copy.affine);
        }
        auto* form = new KxOaRunMatrix;
        // The pooled operator new may have returned null.
        if (form) form->SetMatrix4(&m);
        return form;
    }
    if (traits & eKxLTraitsUniformScale) {
        KxLVec3f scale, translation;
        KxLMatrix3f rotationMatrix;
        // The cube root covers the usual case; Decompose takes over when it gives no usable scale.
        // Just scale.x is used afterwards, since the scale is uniform.
        if (!SplitUniformScale(&copy, &scale.x, &rotationMatrix)) {
            KxLMatrix3f orientation;
            KxLTransform3f::Decompose(&copy, &scale, &orientation, &rotationMatrix, &translation);
        }
        // Replaces whatever Decompose returned. The stored translation is read only if its trait
        // is set, and zero is used otherwise.
        translation = (traits & eKxLTraitsTranslation) ? copy.affine.translation : KxLVec3f{0, 0, 0};
        KxLRotation rotation;
        KxLMatrix3fToRotation(&rotationMatrix, &rotation);
        return new KxOaRunTransRotScale(translation, rotation, scale.x);
    }
    if (traits & eKxLTraitsRotation) {
        KxLRotation rotation;
        KxLMatrix3fToRotation(&copy.affine.linear, &rotation);
        const KxLVec3f zero = {0, 0, 0};
        return new KxOaRunTransRot((traits & eKxLTraitsTranslation) ? copy.affine.translation : zero,
                                   rotation);
    }
    // Without traits the transform is the identity: no object is made and null is returned. A
    // failed allocation gives null as well, so the caller cannot tell the two apart.
    if (traits) return new KxOaRunTranslation(copy.affine.translation);
    return nullptr;
}

// The six floats are the minimum x, y, z followed by the maximum x, y, z.
KxLBox3f* KxOaConvertFloatBounds(const float* bounds, KxLBox3f* out) {
    out->min = {bounds[0], bounds[1], bounds[2]};
    out->max = {bounds[3], bounds[4], bounds[5]};
    return out;
}

// ---- translation

void KxOaRunTranslation::Write(KxUWriteStream* stream) {
    // Streams x, y and z as one array, so the three must stay adjacent and in this order.
    stream->WriteRealArray(&m_translation.x, 3);
}

void KxOaRunTranslation::Read(KxUReadStream* stream) {
    stream->ReadRealArray(&m_translation.x, 3);
}

// The offset is added for this call and not kept. False is returned because lengths are unchanged,
// while the scale and matrix forms return true.
bool KxOaRunTranslation::ApplyToGL(const KxLVec3f* offset) {
    const KxLVec3f t = Sum(m_translation, offset);
    glTranslated(t.x, t.y, t.z);
    return false;
}

void KxOaRunTranslation::ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) {
    KxLTransform3f& model = state->ModelTransform();
    // Only the translation trait is set, so the linear part is left unwritten and must not be read
    // without checking the traits.
    model.traits = eKxLTraitsTranslation;
    model.affine.translation = Sum(m_translation, offset);
    state->SetUniformScale(1.0f);
}

void KxOaRunTranslation::ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) {
    buffer->SetTranslation(&m_translation);
}

bool KxOaRunTranslation::GetTransform(KxLTransform3f* out) {
    out->traits = eKxLTraitsTranslation;
    out->affine.translation = m_translation;
    return false;
}

void KxOaRunTranslation::TransformBounds(const float* bounds, KxLBox3f* out) {
    KxOaConvertFloatBounds(bounds, out);
    ShiftBox(out, m_translation);
}

// The directions are copied unchanged, since a translation moves the point alone.
void KxOaRunTranslation::InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) {
    *out = *eye;
    KxLVec3fSubtract(&out->point, &eye->point, &m_translation);
}

void KxOaRunTranslation::InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) {
    *out = *frustum;
    // Going back into local space moves the frustum the opposite way: a translation of (5, 0, 0)
    // shifts it by -5 in x.
    const KxLVec3f back = Negated(m_translation);
    KxLPickFrustumTranslate(out, &back);
}

// ---- rotation and translation

KxOaRunTransRot::KxOaRunTransRot(const KxLVec3f& t, const KxLRotation& rotation) : KxOaRunTranslation(t) {
    SetRotation(rotation);
}

// Keeps the axis and the angle in degrees ready for glRotatef. m_rotation and these cached values
// must change together: drawing through OpenGL uses the cache, the other paths use m_rotation, and
// the scale form takes a zero angle to mean no rotation.
void KxOaRunTransRot::SetRotation(const KxLRotation& rotation) {
    m_rotation = rotation;
    KxLVec3f axis;
    const double angle = KxLRotationGetAxisAngle(&m_rotation, &axis);
    m_glAngle = float(angle * kDegreesPerRadian);
    m_glAxis[0] = float(axis.x);
    m_glAxis[1] = float(axis.y);
    m_glAxis[2] = float(axis.z);
}

KxLMatrix3f KxOaRunTransRot::RotationMatrix() const {
    KxLMatrix3f m;
    KxLMatrix3fSetRotation(&m, &m_rotation);
    return m;
}

void KxOaRunTransRot::Write(KxUWriteStream* stream) {
    KxOaRunTranslation::Write(stream);
    stream->WriteRealArray(&m_rotation.x, 4);
}

// Leaves the cached axis and angle out of date. It is separate from Read so that the scale form
// can read its own value before the error check and the SetRotation call.
void KxOaRunTransRot::ReadRotationBody(KxUReadStream* stream) {
    KxOaRunTranslation::Read(stream);
    stream->ReadRealArray(&m_rotation.x, 4);
}

void KxOaRunTransRot::Read(KxUReadStream* stream) {
    ReadRotationBody(stream);
    // After a stream error the rotation may be incomplete, so nothing is derived from it.
    if (stream->error == 0) SetRotation(m_rotation);
}

bool KxOaRunTransRot::ApplyToGL(const KxLVec3f* offset) {
    // OpenGL applies the call issued last to the vertices first, so translating before rotating
    // turns the shape about its own origin and then moves it.
    KxOaRunTranslation::ApplyToGL(offset);
    glRotatef(m_glAngle, m_glAxis[0], m_glAxis[1], m_glAxis[2]);
    return false;
}

void KxOaRunTransRot::ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) {
    KxLTransform3f& model = state->ModelTransform();
    model.traits = eKxLTraitsRotation | eKxLTraitsTranslation;
    model.affine.linear = RotationMatrix();
    model.affine.translation = Sum(m_translation, offset);
    state->SetUniformScale(1.0f);
}

void KxOaRunTransRot::ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) {
    buffer->SetRotationTransform(&m_rotation, &m_translation);
}

bool KxOaRunTransRot::GetTransform(KxLTransform3f* out) {
    out->traits = eKxLTraitsRotation | eKxLTraitsTranslation;
    out->affine.linear = RotationMatrix();
    out->affine.translation = m_translation;
    return false;
}

void KxOaRunTransRot::TransformBounds(const float* bounds, KxLBox3f* out) {
    KxLBox3f box;
    KxOaConvertFloatBounds(bounds, &box);
    // Rotates first and shifts second, the order in which points are mapped.
    const KxLMatrix3f r = RotationMatrix();
    KxLBox3fTransformInto(&box, out, &r);
    ShiftBox(out, m_translation);
}

void KxOaRunTransRot::InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) {
    // Undoes the steps backwards: the translation is subtracted first, then the transposed
    // rotation is applied. Swapping them would subtract a translation that is not in rotated
    // space.
    KxOaRunTranslation::InverseTransformEyeFrame(eye, out);
    MapFrame(out, Transposed(RotationMatrix()));
}

void KxOaRunTransRot::InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) {
    KxOaRunTranslation::InverseTransformFrustum(frustum, out);
    const KxLMatrix3f inverse = Transposed(RotationMatrix());
    KxLPickFrustumTransformLinear(out, &inverse);
}

// ---- scale, rotation and translation

KxOaRunTransRotScale::KxOaRunTransRotScale(const KxLVec3f& t, const KxLRotation& rotation, double scale)
    : KxOaRunTransRot(t, rotation), m_scale(scale) {}

// Eight reals in all: three for the translation, four for the rotation and one for the scale. Read
// takes them in the same order.
void KxOaRunTransRotScale::Write(KxUWriteStream* stream) {
    KxOaRunTransRot::Write(stream);
    stream->WriteReal(m_scale);
}

void KxOaRunTransRotScale::Read(KxUReadStream* stream) {
    ReadRotationBody(stream);
    m_scale = stream->ReadReal();
    if (stream->error == 0) SetRotation(m_rotation);
}

bool KxOaRunTransRotScale::ApplyToGL(const KxLVec3f* offset) {
    // The scale is issued last and so acts first on the vertices. True is returned even for a
    // scale of 1.
    KxOaRunTransRot::ApplyToGL(offset);
    const float s = float(m_scale);
    glScalef(s, s, s);
    return true;
}

void KxOaRunTransRotScale::Compose(const KxLVec3f* translation, KxLTransform3f* out) const {
    KxLMatrix3f scale;
    KxLMatrix3fSetUniformScale(&scale, m_scale);
    // Clearing the traits makes out an identity, whatever it held before, so the scale, rotation
    // and translation below build up from nothing. With a zero angle the rotation is skipped and
    // its trait stays off.
    out->traits = 0;
    KxLTransform3f::MultiplyLinear(out, &scale, eKxLTraitsUniformScale);
    if (m_glAngle != 0.0f) {
        const KxLMatrix3f r = RotationMatrix();
        KxLTransform3f::MultiplyLinear(out, &r, eKxLTraitsRotation);
    }
    KxLTransform3f::Translate(out, translation);
}

void KxOaRunTransRotScale::ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) {
    const KxLVec3f t = Sum(m_translation, offset);
    Compose(&t, &state->ModelTransform());
    state->SetUniformScale(float(m_scale));
}

void KxOaRunTransRotScale::ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) {
    buffer->SetScaledRotationTransform(m_scale, &m_rotation, &m_translation);
}

bool KxOaRunTransRotScale::GetTransform(KxLTransform3f* out) {
    Compose(&m_translation, out);
    return false;
}

void KxOaRunTransRotScale::TransformBounds(const float* bounds, KxLBox3f* out) {
    // Shortcut for an unrotated box. A negative scale goes the long way because it would swap the
    // minimum and maximum corners.
    if (m_scale > 0 && m_glAngle == 0.0f) {
        ScaleShiftBox(bounds, m_scale, m_translation, out);
        return;
    }
    KxLAffine3f affine;
    KxLMatrix3fSetUniformScale(&affine.linear, m_scale);
    if (m_glAngle != 0.0f) {
        const KxLMatrix3f r = RotationMatrix();
        KxLMatrix3f scaled;
        // Scale on the left, rotation on the right, as row vectors need.
        KxLMatrix3fMultiply(&scaled, &affine.linear, &r);
        affine.linear = scaled;
    }
    affine.translation = m_translation;
    KxLBox3f box;
    KxOaConvertFloatBounds(bounds, &box);
    KxLBox3fTransformed(&box, out, &affine);
}

void KxOaRunTransRotScale::InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) {
    KxOaRunTransRot::InverseTransformEyeFrame(eye, out);
    // The scale acts first on the way out and is undone last here. With scale 2, translation (5,
    // 0, 0) and no rotation, an eye at x = 9 goes to 4 and then 2. m_scale must not be zero, and
    // the directions keep the unit length MapFrame gave them.
    const double inverse = 1.0 / m_scale;
    out->point = {out->point.x * inverse, out->point.y * inverse, out->point.z * inverse};
}

void KxOaRunTransRotScale::InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) {
    KxOaRunTransRot::InverseTransformFrustum(frustum, out);
    KxLMatrix3f inverse;
    KxLMatrix3fSetUniformScale(&inverse, 1.0 / m_scale);
    KxLPickFrustumTransformLinear(out, &inverse);
}

// ---- general matrix

KxOaRunMatrix::KxOaRunMatrix() {
    // Multiples of 5 are the diagonal elements 0, 5, 10 and 15 of the 4x4 matrix.
    for (int i = 0; i < 16; ++i) m_elements[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// The translation comes from m_translation and not from elements 12 to 14, which are single
// precision and may still include the offset of the last ApplyToGL. Elements 3, 7, 11 and 15 have
// no place in an affine transform and are left out.
KxLAffine3f* KxOaRunMatrix::GetAffine(KxLAffine3f* out) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out->linear.m[3 * r + c] = m_elements[4 * r + c];
    out->translation = m_translation;
    return out;
}

KxLMatrix4f* KxOaRunMatrix::GetMatrix4(KxLMatrix4f* out) const {
    for (int i = 0; i < 12; ++i) out->m[i] = m_elements[i];
    out->m[12] = m_translation.x;
    out->m[13] = m_translation.y;
    out->m[14] = m_translation.z;
    out->m[15] = m_elements[15];
    return out;
}

// Fills the translation twice: in double precision as the value to calculate with, and in elements
// 12 to 14 as the floats OpenGL receives.
void KxOaRunMatrix::SetMatrix4(const KxLMatrix4f* m) {
    for (int i = 0; i < 12; ++i) m_elements[i] = float(m->m[i]);
    m_translation = {m->m[12], m->m[13], m->m[14]};
    m_elements[12] = float(m_translation.x);
    m_elements[13] = float(m_translation.y);
    m_elements[14] = float(m_translation.z);
    m_elements[15] = float(m->m[15]);
}

// Elements 12 to 14 are skipped, because they may hold an offset; the double translation follows
// instead.
void KxOaRunMatrix::Write(KxUWriteStream* stream) {
    stream->WriteFloatArray(m_elements, 12);
    stream->WriteFloat(m_elements[15]);
    stream->WriteRealArray(&m_translation.x, 3);
}

void KxOaRunMatrix::Read(KxUReadStream* stream) {
    // Data version 0 holds all sixteen elements as reals. The translation is taken from them
    // before they are narrowed, so it keeps its precision. Later data holds thirteen floats and
    // three reals, as Write produces.
    if (stream->dataVersion == 0) {
        double m[16] = {};
        stream->ReadRealArray(m, 16);
        for (int i = 0; i < 12; ++i) m_elements[i] = float(m[i]);
        m_translation = {m[12], m[13], m[14]};
        m_elements[15] = float(m[15]);
        return;
    }
    stream->ReadFloatArray(m_elements, 12);
    m_elements[15] = stream->ReadFloat();
    stream->ReadRealArray(&m_translation.x, 3);
}

bool KxOaRunMatrix::ApplyToGL(const KxLVec3f* offset) {
    // Adds in double precision and narrows afterwards. A translation of 16777217 with an offset of
    // -16777216 gives 1; narrowed first, the translation would round to 16777216 and the sum would
    // be 0.
    const KxLVec3f t = Sum(m_translation, offset);
    // Uses the elements as scratch space for this call. m_translation stays unchanged, so offsets
    // do not build up from one draw to the next.
    m_elements[12] = float(t.x);
    m_elements[13] = float(t.y);
    m_elements[14] = float(t.z);
    glMultMatrixf(m_elements);
    return true;
}

void KxOaRunMatrix::ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) {
    KxLTransform3f& model = state->ModelTransform();
    model.traits = eKxLTraitsGeneral;
    GetMatrix4(&model.matrix);
    const KxLVec3f t = Sum(m_translation, offset);
    model.matrix.m[12] = t.x;
    model.matrix.m[13] = t.y;
    model.matrix.m[14] = t.z;
    // Zero is passed in place of a factor, since a general matrix has no single scale.
    state->SetUniformScale(0.0f);
}

// The raster takes the first three rows of the single-precision matrix as they are.
void KxOaRunMatrix::ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) {
    // The translation is passed separately in double precision with the buffer's origin added, so
    // elements 12 to 14 are not needed.
    const double t[3] = {buffer->origin[0] + m_translation.x, buffer->origin[1] + m_translation.y,
                         buffer->origin[2] + m_translation.z};
    buffer->impl->SetTransform(m_elements, t);
}

bool KxOaRunMatrix::GetTransform(KxLTransform3f* out) {
    KxLAffine3f affine;
    KxLTransform3f::SetAffine(out, GetAffine(&affine));
    return false;
}

void KxOaRunMatrix::TransformBounds(const float* bounds, KxLBox3f* out) {
    KxLAffine3f affine;
    KxLBox3f box;
    KxOaConvertFloatBounds(bounds, &box);
    KxLBox3fTransformed(&box, out, GetAffine(&affine));
}

void KxOaRunMatrix::InverseTransformEyeFrame(const KxLOrientedPoint3f* eye, KxLOrientedPoint3f* out) {
    KxLAffine3f affine, inverse;
    KxLAffine3fInverse(GetAffine(&affine), &inverse);
    *out = *eye;
    // The inverse's linear part is applied to the whole frame, and its translation then to the
    // point alone, because directions do not move.
    MapFrame(out, inverse.linear);
    out->point = Sum(out->point, &inverse.translation);
}

void KxOaRunMatrix::InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) {
    KxLAffine3f affine, inverse;
    KxLAffine3fInverse(GetAffine(&affine), &inverse);
    *out = *frustum;
    KxLPickFrustumTransformAffine(out, &inverse);
}

// ---- dynamic

void KxOaRunDynamicTransform::Write(KxUWriteStream* stream) {
    KxLTransform3f::Write(&m_transform, stream);
}

void KxOaRunDynamicTransform::Read(KxUReadStream* stream) {
    KxLTransform3f::Read(stream, &m_transform);
}

bool KxOaRunDynamicTransform::ApplyToGL(const KxLVec3f* offset) {
    // The traits are compared for equality, so a shortcut is taken only when no other part is
    // present. With no traits the offset is all that remains to be applied.
    const uint32_t traits = m_transform.traits;
    if (traits == 0) {
        glTranslated(offset->x, offset->y, offset->z);
        return false;
    }
    if (traits == eKxLTraitsTranslation) {
        const KxLVec3f t = Sum(m_transform.affine.translation, offset);
        glTranslated(t.x, t.y, t.z);
        return false;
    }
    KxLTransform3f moved;
    KxLTransform3f::Copy(&moved, &m_transform);
    KxLMatrix4f m;
    KxLTransform3f::GetMatrix4f(&moved, &m);
    // Elements 12 to 14 hold the translation, so the offset is added after the transform's own
    // rotation and scale and is not affected by them.
    m.m[12] += offset->x;
    m.m[13] += offset->y;
    m.m[14] += offset->z;
    glMultMatrixd(m.m);
    // True as soon as a trait other than rotation and translation is present, in line with what
    // the fixed forms return.
    return (traits & ~uint32_t(eKxLTraitsRotation | eKxLTraitsTranslation)) != 0;
}

void KxOaRunDynamicTransform::ApplyToState(KxOglRenderState* state, const KxLVec3f* offset) {
    state->SetModelTransform(&m_transform);
    // Comes after the transform has been set, so the offset is a shift in the outer space, as in
    // the other forms.
    KxLTransform3f::Translate(&state->ModelTransform(), offset);
}

void KxOaRunDynamicTransform::ApplyToGraphics(KxOglSoftwareDepthBuffer* buffer) {
    buffer->SetTransform(&m_transform);
}

bool KxOaRunDynamicTransform::GetTransform(KxLTransform3f* out) {
    KxLTransform3f::Copy(out, &m_transform);
    return false;
}

void KxOaRunDynamicTransform::TransformBounds(const float* bounds, KxLBox3f* out) {
    const uint32_t traits = m_transform.traits;
    if (traits == 0) {
        KxOaConvertFloatBounds(bounds, out);
        return;
    }
    if (traits == eKxLTraitsTranslation) {
        KxOaConvertFloatBounds(bounds, out);
        ShiftBox(out, m_transform.affine.translation);
        return;
    }
    // Means a scale only when the traits say so, which the next condition checks before trusting
    // the value. A scale without translation does not match and takes the general route.
    const double s = m_transform.affine.linear.m[0];
    if (traits == (eKxLTraitsUniformScale | eKxLTraitsTranslation) && s > 0) {
        ScaleShiftBox(bounds, s, m_transform.affine.translation, out);
        return;
    }
    KxLBox3f box;
    KxOaConvertFloatBounds(bounds, &box);
    KxLBox3fTransformBy(&box, out, &m_transform);
}

// Moved shapes hold this form and are drawn and picked with a local eye, so the frame comes back
// through the transform as for the matrix form.
void KxOaRunDynamicTransform::InverseTransformEyeFrame(const KxLOrientedPoint3f* eye,
                                                       KxLOrientedPoint3f* out) {
    *out = *eye;
    const uint32_t traits = m_transform.traits;
    if (traits == 0) return;
    if (traits == eKxLTraitsTranslation) {
        KxLVec3fSubtract(&out->point, &eye->point, &m_transform.affine.translation);
        return;
    }
    // Inverting once serves the point and both directions. The point takes the full inverse with
    // its translation, the directions just the linear part, and they are renormalised because a
    // scale would change their length.
    KxLTransform3f inverse;
    KxLTransform3f::Inverse(&m_transform, &inverse);
    KxLTransform3f::TransformPoint(&out->point, &eye->point, &inverse);
    KxLMatrix3f linear;
    // A general inverse is held as a 4x4 matrix, so its linear part has to be extracted from
    // there.
    if (inverse.traits == eKxLTraitsGeneral) {
        KxLMatrix3fFromMatrix4f(&inverse.matrix, &linear);
    } else {
        linear = *KxLTransform3f::GetLinear(&inverse);
    }
    KxLVec3f v;
    KxLMatrix3fTransformVector(&v, &eye->first, &linear);
    out->first = v;
    KxLVec3fNormalise(&out->first);
    KxLMatrix3fTransformVector(&v, &eye->second, &linear);
    out->second = v;
    KxLVec3fNormalise(&out->second);
}

void KxOaRunDynamicTransform::InverseTransformFrustum(const KxLPickFrustum* frustum, KxLPickFrustum* out) {
    // No shortcut for simple traits here: the inverse is always calculated, and the frustum
    // transform receives it together with the forward transform.
    KxLTransform3f inverse;
    KxLTransform3f::Inverse(&m_transform, &inverse);
    *out = *frustum;
    KxLPickFrustumTransformBy(out, &inverse, &m_transform);
}
