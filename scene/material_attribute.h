#pragma once
#include <cstddef>
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/attribute.h"

class KxOglAppearance;
class KxOglMaterial;

// A render attribute that gives the nodes below it their surface colours. Evaluate writes the
// material into the graphics material bound for one evaluation, through the bound-target setters
// (doubles narrowed to floats, shininess clamped, a transparency of at most 0.1 stored as 0).
class KX_API KxOaMaterial : public KxOaRenderAttribute {
public:
    // Component "KxOaMaterial": the attribute bases, the two classes and "KxOaMaterialImpl".
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    // The node flag that keeps a material from replacing the inherited one.
    static constexpr int32_t kOverrideFlag = 0x100;

    KxOaMaterial();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaMaterial); }
    uint32_t GetStateMask() const override { return 2; }
    // The record becomes the state's material record unless the state's node flags carry
    // kOverrideFlag.
    void ApplyToState(KxOaGraphBaseData* record, KxOaGraphState* state) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneAsEx(context); }

    virtual void Evaluate() = 0;

    // Evaluates the attribute into target (not counted here).
    void EvaluateInto(KxOglMaterial* target);
    // A new KxOaExMaterial with the names, the flag word and the evaluated values, once per copy
    // context.
    KxOaSceneBase* CloneAsEx(KxOaCopyContext* context);

    static int32_t s_type;

protected:
    void SetAmbient(const KxLVec3f& colour) { SetAmbient(colour.x, colour.y, colour.z); }
    void SetAmbient(double r, double g, double b);
    void SetDiffuse(const KxLVec3f& colour) { SetDiffuse(colour.x, colour.y, colour.z); }
    void SetDiffuse(double r, double g, double b);
    void SetSpecular(const KxLVec3f& colour) { SetSpecular(colour.x, colour.y, colour.z); }
    void SetSpecular(double r, double g, double b);
    void SetEmissive(const KxLVec3f& colour) { SetEmissive(colour.x, colour.y, colour.z); }
    void SetEmissive(double r, double g, double b);
    void SetShininess(double value);
    void SetTransparency(double value);

private:
    KxOglMaterial* m_target = nullptr;  // only during EvaluateInto
};

// The fourteen values of a stored material; colour components are meant in [0, 1].
struct KxOaMaterialValues {
    double ambient[3];
    double diffuse[3];
    double specular[3];
    double emissive[3];
    double shininess;
    double transparency;
};

// The stored material, its values in double precision; all 0 when created.
class KX_API KxOaExMaterial : public KxOaMaterial {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaExMaterial() = default;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExMaterial); }
    // Up to version 21 the user name and class user name follow the flag word.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // The four colours as "%d, %d, %d" of the evaluated components times 255, then shininess and
    // transparency as evaluated.
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;
    void Evaluate() override;

    KxOaMaterialValues& Values() { return m_values; }
    const KxOaMaterialValues& Values() const { return m_values; }

    static int32_t s_type;

private:
    KxOaMaterialValues m_values = {};
};

KX_API KxOaBase* KxOaExMaterialCreate();

// A new graphics material (count 1, for the caller) that evaluations start from: the defaults
// with black ambient and diffuse colours and the smallest shininess.
KX_API KxOglMaterial* KxOaNewEvaluationMaterial();
// Evaluates the attribute into a new evaluation material and gives it to the appearance.
KX_API void KxOaAppearanceSetMaterialFrom(KxOglAppearance* appearance, KxOaMaterial* material);
// A new appearance (count 0) from the material and material-asset attributes in order, a later
// one replacing an earlier one; other attributes are ignored. Null for an empty vector.
KX_API KxOglAppearance* KxOaMaterialAttributesToAppearance(const KxUPtrVector<KxOaAttribute>& attributes);
