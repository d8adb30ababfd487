#pragma once
#include <cstddef>
#include <cstdint>

#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/api.h"
#include "scene/attribute.h"
#include "scene/graph_data.h"

struct KxLBox3f;
struct KxLPickFrustum;

// What evaluating a transform attribute writes: the transform, and 1 in reverses when it mirrors.
// Every evaluation starts from the identity and reverses 0.
class KX_API KxOaEvaluatedTransform {
public:
    KxLTransform3f transform;
    int32_t reverses = 0;
};

// The graph record of a transform attribute: the attribute evaluated when the record is made.
class KX_API KxOaGraphTransformData : public KxOaGraphAttribData {
public:
    using KxOaGraphAttribData::KxOaGraphAttribData;

    KxOaEvaluatedTransform evaluated;
};

// A render attribute that places the nodes below it. Evaluate composes the attribute into the
// target bound for one evaluation, through the bound-target operations. Every transform attribute
// carries the attribute class bit from construction and after every read.
class KX_API KxOaTransform : public KxOaRenderAttribute {
public:
    // Component "KxOaTransform": the attribute bases, the matrix module and the five classes.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxOaTransform();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaTransform); }
    uint32_t GetStateMask() const override { return 1; }
    // Below version 4 the class bit is left out of the stored flag word; version 0 streams carry the
    // evaluated linear part and translation after it.
    void Write(KxUWriteStream* stream) override;
    // Version 0 streams carry a matrix and a translation here, read and dropped.
    void Read(KxUReadStream* stream) override;
    // Scale, rotation angle and axis, translation and the reverses flag of the evaluation.
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;
    KxOaGraphAttribData* CreateGraphData() override;
    // The record becomes the state's transform record and is multiplied in front of its transform;
    // a mirroring record toggles the state's handedness.
    void ApplyToState(KxOaGraphBaseData* record, KxOaGraphState* state) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneAsEx(context); }

    virtual void Evaluate() = 0;
    // Multiplies the current GL matrix by the transform moved by offset; a mirroring transform
    // toggles *handedness. 0 for a pure translation, else non-zero when normals need rescaling
    // (1 for a general matrix).
    virtual int32_t ApplyToGL(const KxLVec3f* offset, int32_t* handedness);
    // The source frustum brought into the space below the transform.
    virtual KxLPickFrustum* TransformPickFrustum(KxLPickFrustum* out, const KxLPickFrustum* source);
    virtual KxLBox3f* TransformBox(KxLBox3f* out, const KxLBox3f* source);

    // Evaluates the attribute into target (reset first).
    void EvaluateInto(KxOaEvaluatedTransform* target);
    // Copies the evaluated transform out; answers the reverses flag.
    static int32_t GetTransform3f(KxOaTransform* attribute, KxLTransform3f* out);
    // The smallest stored class for the evaluated transform (KxOaExTrans for the identity), with
    // the names and flag word, once per copy context.
    KxOaSceneBase* CloneAsEx(KxOaCopyContext* context);

    static int32_t s_type;

protected:
    // Bound-target operations, for implementations of Evaluate.
    void Translate(const KxLVec3f* v);
    void Rotate(const KxLRotation* rotation);
    void Scale(const KxLVec3f* s);
    void Scale(double s);
    void MultiplyLinear(const KxLMatrix3f* m);
    void MultiplyAffine(const KxLAffine3f* affine);
    void MultiplyAffine(const KxLMatrix4f* m);  // its affine part
    void Multiply(const KxLTransform3f* t);
    void MarkReverses();

private:
    KxOaEvaluatedTransform* m_target = nullptr;  // only during EvaluateInto
};

// The common stored head of the three stored classes.
class KX_API KxOaExBaseTransform : public KxOaTransform {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExBaseTransform); }
    // Up to version 21 the user name and class user name follow the flag word.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;

    static int32_t s_type;

protected:
    // The object itself when its type is exactly own or KxOaExBaseTransform.
    KxOaSceneBase* CloneOwnClass(KxOaCopyContext* context, int32_t own);
};

// A pure translation.
class KX_API KxOaExTrans : public KxOaExBaseTransform {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaExTrans() = default;
    explicit KxOaExTrans(const KxLVec3f& translation) : m_translation(translation) {}

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExTrans); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneOwnClass(context, s_type); }
    void Evaluate() override;

    const KxLVec3f& GetTranslation() const { return m_translation; }
    void SetTranslation(const KxLVec3f& v) { m_translation = v; }

    static int32_t s_type;

private:
    KxLVec3f m_translation = {0, 0, 0};
};

// A rotation, then a translation.
class KX_API KxOaExTransRot : public KxOaExBaseTransform {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaExTransRot() = default;
    KxOaExTransRot(const KxLVec3f& translation, const KxLRotation& rotation)
        : m_translation(translation), m_rotation(rotation) {}

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExTransRot); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneOwnClass(context, s_type); }
    void Evaluate() override;

    const KxLVec3f& GetTranslation() const { return m_translation; }
    const KxLRotation& GetRotation() const { return m_rotation; }

    static int32_t s_type;

private:
    KxLVec3f m_translation = {0, 0, 0};
    KxLRotation m_rotation = {0, 0, 0, 1};
};

// A general 3x3 linear part, then a translation, with an explicit mirroring flag.
class KX_API KxOaExTransform : public KxOaExBaseTransform {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaExTransform();
    KxOaExTransform(const KxLAffine3f& affine, int32_t reverses);

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExTransform); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneOwnClass(context, s_type); }
    void Evaluate() override;

    const KxLMatrix3f& GetLinear() const { return m_linear; }
    const KxLVec3f& GetTranslation() const { return m_translation; }
    int32_t GetReverses() const { return m_reverses; }
    // The linear part and translation; the mirroring flag stays. Dependents are not told.
    void SetAffine(const KxLAffine3f& affine);

    static int32_t s_type;

private:
    KxLMatrix3f m_linear;
    KxLVec3f m_translation = {0, 0, 0};
    int32_t m_reverses = 0;
};

// The smallest stored class for transform and reverses; null for the identity without reverses.
KX_API KxOaTransform* KxOaCreateTransformAttribute(const KxLTransform3f* transform, int32_t reverses);
