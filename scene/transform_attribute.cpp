/*
 * Evaluates placement attributes and hands the result to GL, graph records, boxes, pick frustums,
 * property lists, copies and streams. These consumers call EvaluateInto, which resets a result
 * object, binds it to the attribute, runs the virtual Evaluate and unbinds it again. Evaluate
 * composes into that bound result through operations such as Translate and MultiplyAffine. Three
 * concrete classes hold a translation, a rotation with translation, or a general affine with a
 * mirroring flag. KxOaCreateTransformAttribute picks among them by the traits of a transform, and
 * CloneAsEx uses it to turn other attributes into one of the three.
 */
#include "scene/transform_attribute.h"

#include <GL/gl.h>

#include "math/box.h"
#include "math/matrix.h"
#include "math/matrix_inverse.h"
#include "math/pick_frustum.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "scene/attribute_family.h"
#include "scene/property.h"
#include "storage/object_stream.h"

int32_t KxOaTransform::s_type = 0;
int32_t KxOaExBaseTransform::s_type = 0;
int32_t KxOaExTrans::s_type = 0;
int32_t KxOaExTransRot::s_type = 0;
int32_t KxOaExTransform::s_type = 0;

namespace {

KxUComponent g_transform_attribute_component;

// Streams up to this version keep the class bit out of the stored flag word.
constexpr int32_t kLastVersionWithoutClassBit = 3;

// Parents come before the classes that name them: a row points at its parent's s_type by address,
// so the parent can be registered in the same pass. The first row has no create function because
// that class leaves Evaluate pure and cannot be instantiated.
const KxOaClassEntry kStoredClasses[] = {
    {&KxOaExBaseTransform::s_type, "KxOaExBaseTransform", &KxOaTransform::s_type, nullptr},
    {&KxOaExTransform::s_type, "KxOaExTransform", &KxOaExBaseTransform::s_type, KxOaExTransform::Create},
    {&KxOaExTrans::s_type, "KxOaExTrans", &KxOaExBaseTransform::s_type, KxOaExTrans::Create},
    {&KxOaExTransRot::s_type, "KxOaExTransRot", &KxOaExBaseTransform::s_type, KxOaExTransRot::Create},
};
constexpr int32_t kStoredClassCount = int32_t(sizeof(kStoredClasses) / sizeof(kStoredClasses[0]));

// Kind selects the call: 6 adds a linear value, 7 an angle, and other kinds, such as the 1 passed
// for scales and axis parts, a plain float. The name is held by a reference of its own while it is
// added, so the release at the end balances only that one.
void AddProperty(KxOaPropertyVector* out, KxUNameTable* names, const char* key, int32_t kind, double value) {
    KxUName* name = KxOaMakePropertyName(key, names);
    name->AddRef();
    switch (kind) {
        case 6:
            out->AddLinear(name, value);
            break;
        case 7:
            out->AddAngle(name, value);
            break;
        default:
            out->AddFloat(name, value);
            break;
    }
    KxUName::Release(name);
}

}  // namespace

void KxOaTransform::Initialise() {
    if (!KxUComponent::Init(&g_transform_attribute_component, "KxOaTransform")) return;
    KxOaRenderAttribute::Initialise();
    // The parent type is passed by value here, so the render attribute base has to be initialised
    // first. The table follows, since its first row names this class as parent.
    KxOaRegisterClass(&s_type, "KxOaTransform", KxOaRenderAttribute::GetClassType(), nullptr);
    KxLMatrix::Initialise();
    KxOaRegisterClasses(kStoredClasses, kStoredClassCount);
}

void KxOaTransform::Terminate() {
    if (!KxUComponent::Term(&g_transform_attribute_component)) return;
    // Undoes Initialise from the derived classes up: the stored classes go before the class they
    // derive from, and that one before its own base.
    KxOaUnregisterClasses(kStoredClasses, kStoredClassCount);
    KxOaUnregisterClass(&s_type);
    KxOaRenderAttribute::Terminate();
    KxLMatrix::Terminate();
}

int32_t KxOaTransform::IsInitialised() {
    return g_transform_attribute_component.initCount;
}

KxOaTransform::KxOaTransform() : KxOaRenderAttribute(1) {
    m_flags |= kClassBit;
}

void KxOaTransform::Write(KxUWriteStream* stream) {
    const uint32_t kept = m_flags;
    // The base class writes m_flags itself, so the bit is taken out of the member for the length
    // of that call and put back afterwards. A version 3 stream gets the word without the bit, a
    // version 4 stream the full word.
    if (stream->schemaVersion <= kLastVersionWithoutClassBit) m_flags &= ~kClassBit;
    KxOaRenderAttribute::Write(stream);
    m_flags = kept;
    if (stream->schemaVersion != 0) return;
    // Version 0 readers take the placement from here.
    KxOaEvaluatedTransform evaluated;
    // The twelve numbers written here, nine linear and three translation, come before the fields
    // of the derived class. Read has to consume the same twelve in the same place.
    EvaluateInto(&evaluated);
    KxLAffine3f affine;
    KxLTransform3f::GetAffineMatrix(&evaluated.transform, &affine);
    stream->WriteRealArray(affine.linear.m, 9);
    stream->WriteRealArray(&affine.translation.x, 3);
}

void KxOaTransform::Read(KxUReadStream* stream) {
    KxOaRenderAttribute::Read(stream);
    // Set again after the base read because the flag word of streams up to version 3 was written
    // without it.
    m_flags |= kClassBit;
    if (stream->dataVersion != 0) return;
    // The values go unused, since the derived class reads its own fields next, but reading them
    // moves the stream on to those fields. The second read reuses the first three slots.
    double dropped[9];
    stream->ReadRealArray(dropped, 9);
    stream->ReadRealArray(dropped, 3);
}

// Only the traits are reset, not the matrix storage: traits 0 already stands for the identity. The
// binding lives in the attribute, so one attribute can serve only one evaluation at a time, and
// target must outlive the call.
void KxOaTransform::EvaluateInto(KxOaEvaluatedTransform* target) {
    target->transform.traits = 0;
    target->reverses = 0;
    m_target = target;
    Evaluate();
    m_target = nullptr;
}

int32_t KxOaTransform::GetTransform3f(KxOaTransform* attribute, KxLTransform3f* out) {
    KxOaEvaluatedTransform evaluated;
    attribute->EvaluateInto(&evaluated);
    KxLTransform3f::Copy(out, &evaluated.transform);
    return evaluated.reverses;
}

// Like the other operations down to MarkReverses, this dereferences m_target, which is null
// outside EvaluateInto. Call them from Evaluate only.
void KxOaTransform::Translate(const KxLVec3f* v) {
    KxLTransform3f::Translate(&m_target->transform, v);
}

void KxOaTransform::Rotate(const KxLRotation* rotation) {
    KxLMatrix3f m;
    KxLMatrix3fSetRotation(&m, rotation);
    // The trait passed along says what kind of matrix this is. ApplyToGL relies on it to answer 0
    // for rigid transforms, while Scale passes a wider trait because it changes lengths.
    KxLTransform3f::MultiplyLinear(&m_target->transform, &m, eKxLTraitsRotation);
}

void KxOaTransform::Scale(const KxLVec3f* s) {
    KxLMatrix3f m;
    KxLMatrix3fSetScale(&m, s);
    KxLTransform3f::MultiplyLinear(&m_target->transform, &m, eKxLTraitsGeneralLinear);
}

void KxOaTransform::Scale(double s) {
    const KxLVec3f v = {s, s, s};
    Scale(&v);
}

void KxOaTransform::MultiplyLinear(const KxLMatrix3f* m) {
    KxLTransform3f::MultiplyLinear(&m_target->transform, m, eKxLTraitsLinear);
}

void KxOaTransform::MultiplyAffine(const KxLAffine3f* affine) {
    KxLTransform3f::MultiplyAffine(&m_target->transform, affine, eKxLTraitsLinear | eKxLTraitsTranslation);
}

void KxOaTransform::MultiplyAffine(const KxLMatrix4f* m) {
    KxLAffine3f affine;
    KxLAffine3fFromMatrix4f(&affine, m);
    MultiplyAffine(&affine);
}

void KxOaTransform::Multiply(const KxLTransform3f* t) {
    KxLTransform3f::Multiply(&m_target->transform, t);
}

// Sets the flag rather than toggling it. An Evaluate that composes two mirroring parts must work
// out their parity itself, because calling this twice still leaves 1.
void KxOaTransform::MarkReverses() {
    m_target->reverses = 1;
}

// The record holds a snapshot: changing the attribute later does not alter a record already made.
KxOaGraphAttribData* KxOaTransform::CreateGraphData() {
    auto* record = new KxOaGraphTransformData(this);
    EvaluateInto(&record->evaluated);
    return record;
}

void KxOaTransform::ApplyToState(KxOaGraphBaseData* record, KxOaGraphState* state) {
    // The cast is unchecked, so the record has to be one made by CreateGraphData of a transform
    // attribute.
    auto* transformRecord = static_cast<KxOaGraphTransformData*>(record);
    state->transformRecord = transformRecord;
    KxLTransform3f::PreMultiply(&state->transform, &transformRecord->evaluated.transform);
    // Nested mirrors cancel: two mirroring records take the state from 0 to 1 and back to 0.
    if (transformRecord->evaluated.reverses) state->mirrored ^= 1;
}

// Multiplies whichever GL matrix is current, so the caller selects the matrix mode and does any
// push and pop. The offset is composed after the attribute's own transform.
int32_t KxOaTransform::ApplyToGL(const KxLVec3f* offset, int32_t* handedness) {
    KxOaEvaluatedTransform evaluated;
    EvaluateInto(&evaluated);
    if (evaluated.reverses) *handedness ^= 1;
    KxLTransform3f& t = evaluated.transform;
    KxLTransform3f::Translate(&t, offset);
    if (t.traits & eKxLTraitsGeneralMatrix) {
        glMultMatrixd(t.matrix.m);
        return 1;
    }
    // An exact match, not a bit test: a rotation with a translation also has this bit but needs
    // the full matrix below.
    if (t.traits == eKxLTraitsTranslation) {
        glTranslated(t.affine.translation.x, t.affine.translation.y, t.affine.translation.z);
        return 0;
    }
    // Saved before MakeGeneral, which may change the traits the answer depends on. Masking out
    // rotation and translation leaves 0 for a rigid transform, and a non-zero rest when a scale or
    // other linear part was composed.
    const uint32_t traits = t.traits;
    KxLTransform3f::MakeGeneral(&t);
    KxLMatrix4f m;
    KxLMatrix4fFromMatrix3f(&m, &t.affine);
    glMultMatrixd(m.m);
    return int32_t(traits & ~uint32_t(eKxLTraitsRotation | eKxLTraitsTranslation));
}

KxLBox3f* KxOaTransform::TransformBox(KxLBox3f* out, const KxLBox3f* source) {
    KxOaEvaluatedTransform evaluated;
    EvaluateInto(&evaluated);
    return KxLBox3fTransformBy(source, out, &evaluated.transform);
}

KxLPickFrustum* KxOaTransform::TransformPickFrustum(KxLPickFrustum* out, const KxLPickFrustum* source) {
    KxOaEvaluatedTransform evaluated;
    EvaluateInto(&evaluated);
    *out = *source;
    // Works in place on the copy made above, which leaves source unchanged. It applies the inverse
    // because the frustum moves from the space above the attribute to the one below.
    return KxLPickFrustumTransformByInverting(out, &evaluated.transform);
}

void KxOaTransform::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t) {
    KxOaEvaluatedTransform evaluated;
    EvaluateInto(&evaluated);
    KxLAffine3f affine;
    KxLTransform3f::GetAffineMatrix(&evaluated.transform, &affine);
    KxLVec3f scale;
    KxLMatrix3f orientation, rotationMatrix;
    // Splits the linear part into scale factors, the orientation they act in, and a rotation. The
    // orientation is not listed among the properties.
    KxLMatrix3fFactor(&affine.linear, &scale, &orientation, &rotationMatrix);
    KxLRotation rotation;
    KxLMatrix3fToRotation(&rotationMatrix, &rotation);
    KxLVec3f axis;
    const double angle = KxLRotationGetAxisAngle(&rotation, &axis);

    // Emptied first, so the list ends up with exactly the eleven entries added below, in this
    // order.
    out->Clear();
    AddProperty(out, names, "KxOaTransformScale0", 1, scale.x);
    AddProperty(out, names, "KxOaTransformScale1", 1, scale.y);
    AddProperty(out, names, "KxOaTransformScale2", 1, scale.z);
    AddProperty(out, names, "KxOaTransformRotationAngle", 7, angle);
    AddProperty(out, names, "KxOaTransformRotationAxis0", 1, axis.x);
    AddProperty(out, names, "KxOaTransformRotationAxis1", 1, axis.y);
    AddProperty(out, names, "KxOaTransformRotationAxis2", 1, axis.z);
    AddProperty(out, names, "KxOaTransformTranslation0", 6, affine.translation.x);
    AddProperty(out, names, "KxOaTransformTranslation1", 6, affine.translation.y);
    AddProperty(out, names, "KxOaTransformTranslation2", 6, affine.translation.z);
    KxUName* reverses = KxOaMakePropertyName("KxOaTransformReverses", names);
    reverses->AddRef();
    out->AddBool(reverses, evaluated.reverses ? 1 : 0);
    KxUName::Release(reverses);
}

KxOaSceneBase* KxOaTransform::CloneAsEx(KxOaCopyContext* context) {
    // An attribute shared by several nodes is converted once per context; later calls get the copy
    // recorded at the end of this method.
    if (KxOaBase* known = context->FindCopy(this)) return static_cast<KxOaSceneBase*>(known);
    KxOaEvaluatedTransform evaluated;
    EvaluateInto(&evaluated);
    KxOaTransform* copy = KxOaCreateTransformAttribute(&evaluated.transform, evaluated.reverses);
    // Null means the identity without mirroring. A default KxOaExTrans, with translation 0, 0, 0,
    // stands in for it so the caller still gets an object.
    if (!copy) copy = new KxOaExTrans;
    CopyTo(context, copy);
    context->AddCopy(this, copy);
    return copy;
}

void KxOaExBaseTransform::Write(KxUWriteStream* stream) {
    KxOaTransform::Write(stream);
    // The names sit between the base data and the fields of the derived class, so Read and the
    // derived methods have to keep this order.
    WriteNamesBefore22(stream);
}

void KxOaExBaseTransform::Read(KxUReadStream* stream) {
    KxOaTransform::Read(stream);
    ReadNamesBefore22(stream);
}

KxOaSceneBase* KxOaExBaseTransform::Clone(KxOaCopyContext* context) {
    return CloneOwnClass(context, s_type);
}

// An exact type match returns this object itself, not a copy, so a later SetTranslation or
// SetAffine on the result changes the original too. A subclass with its own type number is
// converted by CloneAsEx instead.
KxOaSceneBase* KxOaExBaseTransform::CloneOwnClass(KxOaCopyContext* context, int32_t own) {
    const int32_t type = GetType();
    if (type == own || type == s_type) return this;
    return CloneAsEx(context);
}

KxOaBase* KxOaExTrans::Create() {
    return new KxOaExTrans;
}

void KxOaExTrans::Write(KxUWriteStream* stream) {
    KxOaExBaseTransform::Write(stream);
    stream->WriteRealArray(&m_translation.x, 3);
}

void KxOaExTrans::Read(KxUReadStream* stream) {
    KxOaExBaseTransform::Read(stream);
    stream->ReadRealArray(&m_translation.x, 3);
}

void KxOaExTrans::Evaluate() {
    Translate(&m_translation);
}

KxOaBase* KxOaExTransRot::Create() {
    return new KxOaExTransRot;
}

void KxOaExTransRot::Write(KxUWriteStream* stream) {
    KxOaExBaseTransform::Write(stream);
    stream->WriteRealArray(&m_translation.x, 3);
    stream->WriteRealArray(&m_rotation.x, 4);
}

void KxOaExTransRot::Read(KxUReadStream* stream) {
    KxOaExBaseTransform::Read(stream);
    stream->ReadRealArray(&m_translation.x, 3);
    stream->ReadRealArray(&m_rotation.x, 4);
}

void KxOaExTransRot::Evaluate() {
    // The rotation must come first. With a quarter turn about z and translation (1, 0, 0), the
    // point (1, 0, 0) goes to (0, 1, 0) and then (1, 1, 0); the other order would give (0, 2, 0).
    Rotate(&m_rotation);
    Translate(&m_translation);
}

KxOaBase* KxOaExTransform::Create() {
    return new KxOaExTransform;
}

KxOaExTransform::KxOaExTransform() {
    // m_linear has no initialiser of its own, unlike the other members, so the identity is set
    // here.
    KxLMatrix3fSetIdentity(&m_linear);
}

KxOaExTransform::KxOaExTransform(const KxLAffine3f& affine, int32_t reverses)
    : m_linear(affine.linear), m_translation(affine.translation), m_reverses(reverses) {}

void KxOaExTransform::Write(KxUWriteStream* stream) {
    KxOaExBaseTransform::Write(stream);
    stream->WriteRealArray(m_linear.m, 9);
    stream->WriteRealArray(&m_translation.x, 3);
    // Stored as a bool, so any non-zero flag comes back from Read as 1.
    const bool reverses = m_reverses != 0;
    stream->WriteBool(&reverses);
}

void KxOaExTransform::Read(KxUReadStream* stream) {
    KxOaExBaseTransform::Read(stream);
    stream->ReadRealArray(m_linear.m, 9);
    stream->ReadRealArray(&m_translation.x, 3);
    bool reverses = false;
    stream->ReadBool(reverses);
    m_reverses = reverses ? 1 : 0;
}

void KxOaExTransform::SetAffine(const KxLAffine3f& affine) {
    m_linear = affine.linear;
    m_translation = affine.translation;
}

void KxOaExTransform::Evaluate() {
    const KxLAffine3f affine = {m_linear, m_translation};
    MultiplyAffine(&affine);
    if (m_reverses) MarkReverses();
}

KxOaTransform* KxOaCreateTransformAttribute(const KxLTransform3f* transform, int32_t reverses) {
    KxLTransform3f t;
    // Validate works on this copy, which keeps the caller's transform unchanged. The result is a
    // new object on which no reference is taken here.
    KxLTransform3f::Copy(&t, transform);
    KxLTransform3f::Validate(&t, KxLMathsLengthEpsilon());
    KxLAffine3f affine;
    // Only KxOaExTransform can store the flag, so a mirroring transform takes this class whatever
    // its traits, even for an identity matrix.
    if (reverses) return new KxOaExTransform(*KxLTransform3f::GetAffineMatrix(&t, &affine), reverses);
    const KxLVec3f zero = {0, 0, 0};
    KxLRotation rotation;
    switch (t.traits) {
        case 0:
            return nullptr;
        case eKxLTraitsTranslation:
            return new KxOaExTrans(t.affine.translation);
        case eKxLTraitsRotation:
            // Without the translation trait the stored translation is not consulted; an explicit
            // zero is passed.
            return new KxOaExTransRot(zero, *KxLMatrix3fToRotation(&t.affine.linear, &rotation));
        case eKxLTraitsRotation | eKxLTraitsTranslation:
            return new KxOaExTransRot(t.affine.translation,
                                      *KxLMatrix3fToRotation(&t.affine.linear, &rotation));
        // Anything beyond rotation and translation, such as a scale by 2, lands here and is kept
        // as a full 3x3 part plus translation.
        default:
            return new KxOaExTransform(*KxLTransform3f::GetAffineMatrix(&t, &affine), 0);
    }
}
