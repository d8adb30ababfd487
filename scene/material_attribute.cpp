/*
 * Implements scene materials whose values come from an evaluation: Evaluate calls the setters,
 * which write into the graphics material that EvaluateInto has made current. The class with stored
 * values streams them as they are, while its property listing, the copying of a material into that
 * class and the conversion to an appearance work on the evaluated result. The setters need a
 * current target, so they may be called only while EvaluateInto runs.
 */
#include "scene/material_attribute.h"

#include <cmath>
#include <limits>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/attribute_family.h"
#include "scene/graph_data.h"
#include "scene/lustre_material_attribute.h"
#include "scene/property.h"
#include "storage/object_stream.h"

int32_t KxOaMaterial::s_type = 0;
int32_t KxOaExMaterial::s_type = 0;

namespace {

KxUComponent g_material_attribute_component;
KxUComponent g_implComponent;

constexpr double kTransparencyCut = 0.1;

// A colour component of 0..1 as the shown 0..255, truncated; NaN shows 0 and values beyond the
// 32-bit range their nearest bound.
int32_t ShownComponent(float value) {
    const double scaled = double(value) * 255.0;
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast.
    if (std::isnan(scaled)) return 0;
    if (scaled >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (scaled <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(scaled);
}

void SetColour(float* target, double r, double g, double b) {
    target[0] = float(r);
    target[1] = float(g);
    target[2] = float(b);
}

void Widen(const float* from, double* to) {
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

KxOaAttribute* MakeExMaterial() {
    return new KxOaExMaterial;
}

// The copy takes the source's evaluated values: the clamped shininess and the cut transparency.
void CopyEvaluated(KxOaAttribute* source, KxOaAttribute* copy) {
    // The source writes into a temporary material, so its own stored values stay untouched; a
    // transparency of 0.05 reaches the copy as 0.
    KxOglMaterial* evaluated = KxOaNewEvaluationMaterial();
    static_cast<KxOaMaterial*>(source)->EvaluateInto(evaluated);
    KxOaMaterialValues& values = static_cast<KxOaExMaterial*>(copy)->Values();
    Widen(evaluated->ambient, values.ambient);
    Widen(evaluated->diffuse, values.diffuse);
    Widen(evaluated->specular, values.specular);
    Widen(evaluated->emissive, values.emissive);
    values.shininess = evaluated->shininess;
    values.transparency = evaluated->transparency;
    KxOglNode::Release(evaluated);
}

void AddColour(KxOaPropertyVector* out, KxUNameTable* names, const char* key, const float* colour) {
    KxUString8 text;
    // The components 1, 0.5 and 0 are shown as "255, 127, 0", since 127.5 is truncated.
    text.Format("%d, %d, %d", ShownComponent(colour[0]), ShownComponent(colour[1]),
                ShownComponent(colour[2]));
    KxUName* name = KxOaMakePropertyName(key, names);
    name->AddRef();
    out->AddString(name, text.GetData());
    KxUName::Release(name);
}

void AddReal(KxOaPropertyVector* out, KxUNameTable* names, const char* key, double value) {
    KxUName* name = KxOaMakePropertyName(key, names);
    name->AddRef();
    out->AddFloat(name, value);
    KxUName::Release(name);
}

}  // namespace

void KxOaMaterial::Initialise() {
    if (!KxUComponent::Init(&g_material_attribute_component, "KxOaMaterial")) return;
    KxOaRenderAttribute::Initialise();
    // The null creator leaves this class without a factory; the derived class registered below has
    // one.
    KxOaRegisterClass(&s_type, "KxOaMaterial", KxOaRenderAttribute::GetClassType(), nullptr);
    KxUComponent::Init(&g_implComponent, "KxOaMaterialImpl");
    // Must follow the registration above, which sets the type passed here as the parent.
    KxOaRegisterClass(&KxOaExMaterial::s_type, "KxOaExMaterial", s_type, KxOaExMaterialCreate);
}

void KxOaMaterial::Terminate() {
    if (!KxUComponent::Term(&g_material_attribute_component)) return;
    // The derived class goes before its parent, the reverse of the registration.
    KxOaUnregisterClass(&KxOaExMaterial::s_type);
    KxUComponent::Term(&g_implComponent);
    KxOaUnregisterClass(&s_type);
    KxOaRenderAttribute::Terminate();
}

int32_t KxOaMaterial::IsInitialised() {
    return g_material_attribute_component.initCount;
}

KxOaMaterial::KxOaMaterial() : KxOaRenderAttribute(2) {}

// The target must not be null. It is borrowed for this call only: no reference is taken, and the
// pointer is cleared again afterwards.
void KxOaMaterial::EvaluateInto(KxOglMaterial* target) {
    m_target = target;
    Evaluate();
    m_target = nullptr;
}

void KxOaMaterial::SetAmbient(double r, double g, double b) {
    SetColour(m_target->ambient, r, g, b);
}

void KxOaMaterial::SetDiffuse(double r, double g, double b) {
    SetColour(m_target->diffuse, r, g, b);
}

void KxOaMaterial::SetSpecular(double r, double g, double b) {
    SetColour(m_target->specular, r, g, b);
}

void KxOaMaterial::SetEmissive(double r, double g, double b) {
    SetColour(m_target->emissive, r, g, b);
}

void KxOaMaterial::SetShininess(double value) {
    // Uses the material's own setter instead of writing the field as the colours do, so the
    // evaluated value can differ from the stored one.
    m_target->SetShininess(float(value));
}

void KxOaMaterial::SetTransparency(double value) {
    // The limit itself is cut as well: 0.05 and 0.1 become 0, while 0.25 is kept.
    m_target->transparency = value <= kTransparencyCut ? 0.0f : float(value);
}

void KxOaMaterial::ApplyToState(KxOaGraphBaseData* record, KxOaGraphState* state) {
    // With the override flag set, the material record already in the state stays in force.
    if (state->nodeFlags & kOverrideFlag) return;
    state->materialRecord = record;
}

KxOaSceneBase* KxOaMaterial::CloneAsEx(KxOaCopyContext* context) {
    return KxOaCloneAsEx(this, context, MakeExMaterial, CopyEvaluated);
}

KxOaBase* KxOaExMaterialCreate() {
    return new KxOaExMaterial;
}

KxOaBase* KxOaExMaterial::Create() {
    return KxOaExMaterialCreate();
}

void KxOaExMaterial::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    WriteNamesBefore22(stream);
    // The order is the stream format and must match Read: four colours of three reals, then two
    // single ones, 14 in all. The stored values are written, so a transparency of 0.05 survives
    // here although it evaluates to 0.
    stream->WriteRealArray(m_values.ambient, 3);
    stream->WriteRealArray(m_values.diffuse, 3);
    stream->WriteRealArray(m_values.specular, 3);
    stream->WriteRealArray(m_values.emissive, 3);
    stream->WriteReal(m_values.shininess);
    stream->WriteReal(m_values.transparency);
}

void KxOaExMaterial::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    // Stands between the base data and the values, at the same place as its counterpart in Write.
    ReadNamesBefore22(stream);
    stream->ReadRealArray(m_values.ambient, 3);
    stream->ReadRealArray(m_values.diffuse, 3);
    stream->ReadRealArray(m_values.specular, 3);
    stream->ReadRealArray(m_values.emissive, 3);
    m_values.shininess = stream->ReadReal();
    m_values.transparency = stream->ReadReal();
}

KxOaSceneBase* KxOaExMaterial::Clone(KxOaCopyContext* context) {
    // An object of exactly this class is shared instead of copied. One of a derived class becomes
    // a new object of this class holding its evaluated values.
    if (GetType() == s_type) return this;
    return CloneAsEx(context);
}

void KxOaExMaterial::Evaluate() {
    const KxOaMaterialValues& v = m_values;
    SetAmbient(v.ambient[0], v.ambient[1], v.ambient[2]);
    SetDiffuse(v.diffuse[0], v.diffuse[1], v.diffuse[2]);
    SetSpecular(v.specular[0], v.specular[1], v.specular[2]);
    SetEmissive(v.emissive[0], v.emissive[1], v.emissive[2]);
    SetShininess(v.shininess);
    SetTransparency(v.transparency);
}

void KxOaExMaterial::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t) {
    KxOglMaterial* evaluated = KxOaNewEvaluationMaterial();
    EvaluateInto(evaluated);
    // Entries already in the list are dropped, unlike in the lustre attribute's listing, which
    // appends.
    out->Clear();
    AddColour(out, names, "KxOaMaterialAmbient", evaluated->ambient);
    AddColour(out, names, "KxOaMaterialDiffuse", evaluated->diffuse);
    AddColour(out, names, "KxOaMaterialSpecular", evaluated->specular);
    AddColour(out, names, "KxOaMaterialEmissive", evaluated->emissive);
    AddReal(out, names, "KxOaMaterialShininess", evaluated->shininess);
    AddReal(out, names, "KxOaMaterialTransparency", evaluated->transparency);
    KxOglNode::Release(evaluated);
}

// Returns a material with one reference, which the caller must release. Ambient, diffuse and
// shininess start at zero; specular and emissive keep what the constructor gave them unless the
// evaluation sets them.
KxOglMaterial* KxOaNewEvaluationMaterial() {
    auto* material = new KxOglMaterial;
    material->AddRef();
    SetColour(material->ambient, 0, 0, 0);
    SetColour(material->diffuse, 0, 0, 0);
    material->SetShininess(0.0f);
    return material;
}

void KxOaAppearanceSetMaterialFrom(KxOglAppearance* appearance, KxOaMaterial* material) {
    KxOglMaterial* evaluated = KxOaNewEvaluationMaterial();
    material->EvaluateInto(evaluated);
    appearance->SetMaterial(evaluated);
    // Gives back only the reference that came with the new material.
    KxOglNode::Release(evaluated);
}

KxOglAppearance* KxOaMaterialAttributesToAppearance(const KxUPtrVector<KxOaAttribute>& attributes) {
    // Only an empty list gives null; a list holding nothing but null entries still yields a new
    // appearance. It is returned without a reference taken here.
    if (attributes.GetLength() == 0) return nullptr;
    auto* appearance = new KxOglAppearance;
    const int32_t lustreType = KxOaLustreMaterialAttribute::GetClassType();
    for (int32_t i = 0; i < attributes.GetLength(); ++i) {
        KxOaAttribute* attribute = attributes.GetAt(i);
        if (!attribute) continue;
        const int32_t type = attribute->GetType();
        if (KxOaTypeIsKindOf(type, KxOaMaterial::GetClassType())) {
            // Attributes are applied in list order, so of two materials the later one is set last.
            KxOaAppearanceSetMaterialFrom(appearance, static_cast<KxOaMaterial*>(attribute));
        } else if (lustreType != 0 && KxOaTypeIsKindOf(type, lustreType)) {
            appearance->SetAsset(static_cast<KxOaLustreMaterialAttribute*>(attribute)->GetAsset());
        }
    }
    return appearance;
}
