/*
 * Implements two attribute classes that store optional entries, each a name with a list of typed
 * parameters, and registers them with the type registry. The material attribute reads past its
 * entries and keeps nothing of them, while the texture space attribute keeps a mapping number and,
 * for named mappings, the entry's name. Both go through one entry reader, which must consume
 * exactly what was stored so that the stream stays in step.
 */
#include "scene/atelier_attribute.h"

#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/attribute_family.h"
#include "scene/property.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaAtelierMaterialAttribute::s_type = 0;
int32_t KxOaAtelierTextureSpaceAttribute::s_type = 0;

namespace {

KxUComponent g_atelier_attribute_component;

constexpr int32_t kAtelierPropertyFormVersion = 40;
// The slot count is not stored. Writing and skipping both rely on this constant, so a change would
// put existing data out of step.
constexpr int32_t kAtelierMaterialSlots = 5;

// Holds addresses, not type numbers, because the numbers are still 0 when the table is built.
const KxOaClassEntry kAtelierClasses[] = {
    {&KxOaAtelierMaterialAttribute::s_type, "KxOaAtelierMaterialAttribute", &KxOaPassiveAttribute::s_type,
     KxOaAtelierMaterialAttribute::Create},
    {&KxOaAtelierTextureSpaceAttribute::s_type, "KxOaAtelierTextureSpaceAttribute",
     &KxOaPassiveAttribute::s_type, KxOaAtelierTextureSpaceAttribute::Create},
};
constexpr int32_t kAtelierClassCount = int32_t(sizeof(kAtelierClasses) / sizeof(kAtelierClasses[0]));

// Parameter kinds of the stored entries.
enum AtelierParameterKind : uint32_t {
    // These values are found in stored data and cannot be renumbered. 4 has no entry and is
    // refused like any unknown kind.
    eAtelierInt32 = 1,
    eAtelierUInt32 = 2,
    eAtelierReal = 3,
    eAtelierWord = 5,
    eAtelierBool = 6,
    eAtelierTripleA = 7,
    eAtelierTripleB = 8,
    eAtelierTripleC = 9,
    eAtelierString = 10,
};

}  // namespace

void KxOaAtelierAttribute::Initialise() {
    if (!KxUComponent::Init(&g_atelier_attribute_component, "KxOaAtelierAttribute")) return;
    // Must come before the registration, as the table names the passive attribute as parent.
    KxOaPassiveAttribute::Initialise();
    KxOaRegisterClasses(kAtelierClasses, kAtelierClassCount);
    for (const KxOaClassEntry& entry : kAtelierClasses)
        KxOaAddWriteConverter(*entry.type, KxOaAttributeToPropertyConverterByClass,
                              kAtelierPropertyFormVersion);
}

void KxOaAtelierAttribute::Terminate() {
    if (!KxUComponent::Term(&g_atelier_attribute_component)) return;
    // The classes go before their parent, the reverse of Initialise.
    KxOaUnregisterClasses(kAtelierClasses, kAtelierClassCount);
    KxOaPassiveAttribute::Terminate();
}

int32_t KxOaAtelierAttribute::IsInitialised() {
    return g_atelier_attribute_component.initCount;
}

void KxOaSkipAtelierParameter(KxUReadStream* stream) {
    KxUString8 text;
    stream->ReadString(text);
    const uint32_t kind = stream->ReadKind11Word();
    // After a failed read the kind means nothing, and the switch could replace the first error
    // with 16.
    if (stream->error) return;
    switch (kind) {
        case eAtelierInt32:
            stream->ReadInt32();
            break;
        case eAtelierUInt32:
            stream->ReadUInt32();
            break;
        case eAtelierReal:
            stream->ReadReal();
            break;
        case eAtelierWord:
            stream->ReadKind11Word();
            break;
        case eAtelierBool: {
            bool value = false;
            stream->ReadBool(value);
            break;
        }
        case eAtelierTripleA:
        case eAtelierTripleB:
        case eAtelierTripleC: {
            double values[3];
            stream->ReadRealArray(values, 3);
            break;
        }
        case eAtelierString:
            stream->ReadString(text);
            break;
        default:
            // The length of an unknown kind cannot be told, so nothing after it could be read.
            stream->SetError(16);
            break;
    }
}

// The name is consumed even when the caller passes null. The loop ends at the first error, so a
// damaged count cannot keep it running.
void KxOaReadAtelierEntry(KxUReadStream* stream, KxUString8* name) {
    KxUString8 text;
    stream->ReadString(name ? *name : text);
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) KxOaSkipAtelierParameter(stream);
}

// Each slot starts with a flag, and an entry follows only when it is set; five empty slots are
// just five flags.
void KxOaSkipAtelierSlots(KxUReadStream* stream) {
    for (int32_t slot = 0; slot < kAtelierMaterialSlots && !stream->error; ++slot) {
        bool present = false;
        stream->ReadBool(present);
        if (present && !stream->error) KxOaReadAtelierEntry(stream, nullptr);
    }
}

KxOaBase* KxOaAtelierMaterialAttribute::Create() {
    return new KxOaAtelierMaterialAttribute;
}

void KxOaAtelierMaterialAttribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    // Slot contents are not kept in memory, so each slot is written as absent.
    const bool empty = false;
    for (int32_t slot = 0; slot < kAtelierMaterialSlots; ++slot) stream->WriteBool(&empty);
}

void KxOaAtelierMaterialAttribute::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    KxOaSkipAtelierSlots(stream);
}

KxOaBase* KxOaAtelierTextureSpaceAttribute::Create() {
    return new KxOaAtelierTextureSpaceAttribute;
}

KxOaAtelierTextureSpaceAttribute::~KxOaAtelierTextureSpaceAttribute() {
    KxUStrFree(m_name);
}

void KxOaAtelierTextureSpaceAttribute::SetMapping(uint32_t mapping, const char* name) {
    m_mapping = mapping;
    // The attribute owns its copy of the name, and a mapping that takes no name clears any earlier
    // one.
    KxUStrAssign(&m_name, IsNamedMapping(mapping) ? name : nullptr);
}

void KxOaAtelierTextureSpaceAttribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    stream->WriteKind11Word(m_mapping);
    if (!IsNamedMapping(m_mapping)) return;
    stream->WriteString(m_name ? m_name : "");
    // A parameter count of 0, which ends the entry for KxOaReadAtelierEntry.
    stream->WriteInt32Value(0);
}

void KxOaAtelierTextureSpaceAttribute::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    const uint32_t mapping = stream->ReadKind11Word();
    if (stream->error) return;
    // Checked before anything is assigned, so a mapping out of range leaves the attribute
    // unchanged.
    if (mapping > kMaxMapping) {
        stream->SetError(16);
        return;
    }
    KxUString8 name;
    if (IsNamedMapping(mapping)) KxOaReadAtelierEntry(stream, &name);
    SetMapping(mapping, name.GetData());
}

void KxOaAtelierTextureSpaceAttribute::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t) {
    KxUString8 valueKey;
    KxUNameFormatNumbered("KxOaAtelierTextureSpaceMappingEnum", int32_t(m_mapping), &valueKey);
    KxUName* name = KxOaMakePropertyName("KxOaAtelierTextureSpaceMapping", names);
    KxUName* value = KxOaMakePropertyName(valueKey.GetData(), names);
    // Both names are held across AddName and let go afterwards, so they stay alive during the
    // call.
    name->AddRef();
    value->AddRef();
    out->AddName(name, value);
    KxUName::Release(value);
    KxUName::Release(name);
}
