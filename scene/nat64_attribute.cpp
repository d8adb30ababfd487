/*
 * Implements 64-bit identifiers as scene attributes: streaming, display text, property listing and
 * cloning. The base class handles the number, while the two derived classes add the names that
 * streams before version 22 keep after it. On reading, old class names are translated and
 * anonymous ids are replaced by named ones through a converter. Initialise has to run first, since
 * it assigns the type numbers that streaming and cloning compare.
 */
#include "scene/nat64_attribute.h"

#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/attribute_family.h"
#include "scene/name_stream.h"
#include "scene/property.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"

int32_t KxOaNat64Attribute::s_type = 0;
int32_t KxOaExNat64Attribute::s_type = 0;
int32_t KxOaExAnonNat64Attribute::s_type = 0;

namespace {

KxUComponent g_nat64_attribute_component;

constexpr int32_t kNat64LegacyNamesVersion = 2;
constexpr int32_t kNamedIdVersion = 22;

// Rows hold the addresses of the type numbers because the values are known only once the classes
// are registered. The first row has no creator, as the base class is not meant to be created from
// a stream.
const KxOaClassEntry kNat64Classes[] = {
    {&KxOaNat64Attribute::s_type, "KxOaNat64Attribute", &KxOaPassiveAttribute::s_type, nullptr},
    {&KxOaExNat64Attribute::s_type, "KxOaExNat64Attribute", &KxOaNat64Attribute::s_type,
     KxOaExNat64Attribute::Create},
    {&KxOaExAnonNat64Attribute::s_type, "KxOaExAnonNat64Attribute", &KxOaNat64Attribute::s_type,
     KxOaExAnonNat64Attribute::Create},
};
constexpr int32_t kNat64ClassCount = int32_t(sizeof(kNat64Classes) / sizeof(kNat64Classes[0]));

// The identifiers that design applications number; every other one is a handle.
bool IsDecimalId(const char* typeName) {
    static const char* const kDecimal[] = {"KxDgnElementId", "KxAcDesignElementId", "KxDesignId"};
    for (const char* name : kDecimal) {
        if (KxUStrEqual(typeName, name)) return true;
    }
    return false;
}

KxOaAttribute* MakeEx() {
    return new KxOaExNat64Attribute;
}

void CopyValue(KxOaAttribute* source, KxOaAttribute* copy) {
    static_cast<KxOaNat64Attribute*>(copy)->SetValue(static_cast<KxOaNat64Attribute*>(source)->GetValue());
}

}  // namespace

void KxOaNat64Attribute::Initialise() {
    if (!KxUComponent::Init(&g_nat64_attribute_component, "KxOaNat64Attribute")) return;
    KxOaPassiveAttribute::Initialise();
    KxOaName::Initialise();
    KxOaRegisterClasses(kNat64Classes, kNat64ClassCount);
    // Follows the class registration, which gives the converter's type number its value.
    KxOaAddReadConverter(KxOaExAnonNat64Attribute::s_type, KxOaAnonNat64ReadConverter, kNamedIdVersion);
}

void KxOaNat64Attribute::Terminate() {
    if (!KxUComponent::Term(&g_nat64_attribute_component)) return;
    KxOaUnregisterClasses(kNat64Classes, kNat64ClassCount);
    KxOaName::Terminate();
    KxOaPassiveAttribute::Terminate();
}

int32_t KxOaNat64Attribute::IsInitialised() {
    return g_nat64_attribute_component.initCount;
}

void KxOaNat64Attribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    stream->WriteUInt64(m_value);
}

void KxOaNat64Attribute::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    m_value = stream->ReadUInt64();
}

// The same bits read differently by class: 255 gives "255" for "KxDesignId" and "FF" for a drawing
// handle. With only the top bit set, the decimal form is negative.
void KxOaNat64Attribute::GetValueText(KxUString* out) const {
    if (IsDecimalId(GetTypeName())) {
        out->Format(u"%lld", static_cast<long long>(m_value));
    } else {
        out->Format(u"%llX", static_cast<unsigned long long>(m_value));
    }
}

void KxOaNat64Attribute::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t) {
    out->Clear();
    KxUString text;
    GetValueText(&text);
    KxUName* name = KxOaMakePropertyName("KxOaNat64AttributeValue", names);
    // The extra reference keeps the name valid while the list takes it; the Release below gives
    // back just that reference.
    name->AddRef();
    out->AddWString(name, text.GetData() ? text.GetData() : u"");
    KxUName::Release(name);
}

KxOaSceneBase* KxOaNat64Attribute::CloneAsEx(KxOaCopyContext* context) {
    return KxOaCloneAsEx(this, context, MakeEx, CopyValue);
}

KxOaBase* KxOaExNat64Attribute::Create() {
    return new KxOaExNat64Attribute;
}

void KxOaExNat64Attribute::Write(KxUWriteStream* stream) {
    KxOaNat64Attribute::Write(stream);
    // Old names come after the value, so Read has to fetch the value first and then the names.
    WriteNamesBefore22(stream);
}

void KxOaExNat64Attribute::Read(KxUReadStream* stream) {
    KxOaNat64Attribute::Read(stream);
    ReadNamesBefore22(stream);
    // Newer data keeps its stored internal name. The class name is looked into only after
    // KxOaHasLegacyInternalName has accepted it.
    if (stream->dataVersion > kNat64LegacyNamesVersion || !KxOaHasLegacyInternalName(m_classUserName)) return;
    if (KxUWcsEqual(m_classUserName->GetUserName(), u"Entity Handle"))
        KxOaRenameLegacyClass(this, stream, "KxOpDwgEntityAttrib");
}

KxOaSceneBase* KxOaExNat64Attribute::Clone(KxOaCopyContext* context) {
    // Compares the actual type, so a class derived from this one is still copied into a
    // KxOaExNat64Attribute.
    if (GetType() == s_type) return this;
    return CloneAsEx(context);
}

KxOaBase* KxOaExAnonNat64Attribute::Create() {
    return new KxOaExAnonNat64Attribute;
}

void KxOaExAnonNat64Attribute::Write(KxUWriteStream* stream) {
    KxOaNat64Attribute::Write(stream);
    // Stores the class name but no user name, which is what sets this form apart from the named
    // one.
    WriteClassNameBefore22(stream);
}

void KxOaExAnonNat64Attribute::Read(KxUReadStream* stream) {
    KxOaNat64Attribute::Read(stream);
    ReadClassNameBefore22(stream);
}

KxOaSceneBase* KxOaExAnonNat64Attribute::Clone(KxOaCopyContext* context) {
    if (GetType() == s_type) return this;
    return CloneAsEx(context);
}

int32_t KxOaAnonNat64ReadConverter(KxUReadStream* stream, KxOaBase* object, KxOaBase** substitute) {
    // Returning 1 leaves substitute untouched, and the reader keeps the anonymous object. With a
    // context, the new object takes over class name, value and extra byte; its user name stays
    // empty.
    if (!KxOaStreamContext::Get(*stream)) return 1;
    auto* anonymous = static_cast<KxOaExAnonNat64Attribute*>(object);
    auto* named = new KxOaExNat64Attribute;
    named->SetClassUserName(anonymous->GetClassName());
    named->SetValue(anonymous->GetValue());
    named->SetExtraByte(anonymous->GetExtraByte());
    *substitute = named;
    return 0;
}
