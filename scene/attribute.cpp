/*
 * Implements the flag word shared by all attributes, its translation to and from the stored
 * layout, and the list through which a render attribute reaches its dependents. Write and Read
 * rearrange the same bits in opposite directions and must be changed together. The render bit
 * comes from the KxOaRenderAttribute constructor, and the casts to that class rely on it.
 * Initialise and Terminate calls are meant to be paired, because the component decides which of
 * them really registers or unregisters the types.
 */
#include "scene/attribute.h"

#include "runtime/component.h"
#include "scene/graph_data.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaAttribute::s_type = 0;
int32_t KxOaRenderAttribute::s_type = 0;
int32_t KxOaPassiveAttribute::s_type = 0;

namespace {

KxUComponent g_attribute_component;

// The stored flag word moves the extra byte to the top and the class bit next to the content bit,
// which says whether a render attribute keeps a dependents list (always set before that was
// stored).
constexpr int32_t kContentBitVersion = 41;
constexpr uint32_t kStoredContentBit = 1u << 16;
constexpr uint32_t kStoredClassBit = 1u << 17;

}  // namespace

void KxOaAttribute::Initialise() {
    if (!KxUComponent::Init(&g_attribute_component, "KxOaAttribute")) return;
    // The scene base comes first because its type index is the parent passed to the registration
    // below, just as s_type must be set before the two derived classes use it.
    KxOaSceneBase::Initialise();
    const int32_t scene = KxOaSceneBase::GetClassType();
    KxOaRegisterClass(&s_type, "KxOaAttribute", scene, nullptr);
    KxOaRegisterClass(&KxOaRenderAttribute::s_type, "KxOaRenderAttribute", s_type, nullptr);
    KxOaRegisterClass(&KxOaPassiveAttribute::s_type, "KxOaPassiveAttribute", s_type, nullptr);
}

void KxOaAttribute::Terminate() {
    if (!KxUComponent::Term(&g_attribute_component)) return;
    KxOaUnregisterClass(&KxOaPassiveAttribute::s_type);
    KxOaUnregisterClass(&KxOaRenderAttribute::s_type);
    KxOaUnregisterClass(&s_type);
    KxOaSceneBase::Terminate();
}

int32_t KxOaAttribute::IsInitialised() {
    return g_attribute_component.initCount;
}

void KxOaAttribute::Write(KxUWriteStream* stream) {
    KxOaSceneBase::Write(stream);
    // For a render attribute with a dependents list, 0x03120005 in memory is stored as 0x12030005:
    // state 0x0005 stays, extra byte 0x12 moves to the top, and the class and content bits become
    // 0x30000.
    uint32_t word = (m_flags & kStateFlags) | (uint32_t(GetExtraByte()) << 24);
    if (HasClassBit()) word |= kStoredClassBit;
    const bool keepsList =
        IsRenderAttribute() && static_cast<const KxOaRenderAttribute*>(this)->GetDependents() != nullptr;
    if (stream->schemaVersion < kContentBitVersion || keepsList) word |= kStoredContentBit;
    stream->WriteKind12Word(word);
}

void KxOaAttribute::Read(KxUReadStream* stream) {
    KxOaSceneBase::Read(stream);
    const uint32_t word = stream->ReadKind12Word();
    // The render bit is kept from the object, since bit 24 of the stored word is the lowest bit of
    // the extra byte. Shifting down by 24 and up by 16 drops the stored class and content bits,
    // which a plain shift by 8 would leave among the state flags.
    m_flags = (m_flags & kRenderBit) | (word & kStateFlags) | ((word >> 24) << 16);
    if (word & kStoredClassBit) m_flags |= kClassBit;
    // Before version 41 the content bit is set for passive attributes too, so testing it there
    // would make them fail with error 16.
    if (stream->dataVersion < kContentBitVersion || !(word & kStoredContentBit)) return;
    if (IsRenderAttribute())
        static_cast<KxOaRenderAttribute*>(this)->EnableDependents(true);
    else
        stream->SetError(16);
}

void KxOaAttribute::GetProperties(KxOaPropertyVector*, KxUNameTable*, int32_t) {}

KxOaGraphAttribData* KxOaAttribute::CreateGraphData() {
    return new KxOaGraphAttribData(this);
}

void KxOaAttribute::ApplyToState(KxOaGraphBaseData*, KxOaGraphState*) {}

void KxOaAttribute::CopyTo(KxOaCopyContext* context, KxOaAttribute* target) const {
    CopyNamesTo(context, target);
    // The render bit is copied as well, so source and target must both be render attributes or
    // both not; otherwise the casts guarded by IsRenderAttribute would hit the wrong class. The
    // dependents list is not copied.
    target->m_flags = m_flags;
}

void KxOaRenderAttribute::Initialise() {
    KxOaAttribute::Initialise();
    KxOaRegisterClass(&s_type, "KxOaRenderAttribute", KxOaAttribute::s_type, nullptr);
}

void KxOaRenderAttribute::Terminate() {
    KxOaUnregisterClass(&s_type);
    KxOaAttribute::Terminate();
}

int32_t KxOaRenderAttribute::IsInitialised() {
    return s_type != 0 && KxOaIsRegisteredType(s_type);
}

KxOaRenderAttribute::KxOaRenderAttribute(uint32_t stateMask) {
    // Masking keeps a wide state mask out of the extra byte and the class bit.
    m_flags = (stateMask & kStateFlags) | kRenderBit;
}

KxOaRenderAttribute::~KxOaRenderAttribute() {
    // Frees the list only; the dependents in it are not owned.
    delete m_dependents;
}

uint64_t KxOaRenderAttribute::GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const {
    uint64_t usage = KxOaAttribute::GetMemoryUsage(visited, typeFilter, flags);
    if (m_dependents && (typeFilter == 0 || KxOaTypeIsKindOf(GetType(), typeFilter)))
        usage += 8u * uint64_t(m_dependents->GetLength());
    return usage;
}

// The attribute's own flag word is left alone, and without a list the call has no effect.
void KxOaRenderAttribute::SetFlags(uint32_t flags) {
    if (!m_dependents) return;
    for (int32_t i = 0; i < m_dependents->GetLength(); ++i) m_dependents->GetAt(i)->SetFlags(flags);
}

// Enabling twice keeps the existing list. A new list starts empty, so objects that already hold
// the attribute must be added by the caller.
void KxOaRenderAttribute::EnableDependents(bool on) {
    if (on && !m_dependents) m_dependents = new KxUPtrVector<KxOaSceneBase>;
    if (!on) {
        delete m_dependents;
        m_dependents = nullptr;
    }
}

void KxOaRenderAttribute::AddDependent(KxOaSceneBase* object) {
    // Duplicates are kept. An object added twice is notified twice and needs two RemoveDependent
    // calls, and since no reference is held it must be removed before it is destroyed.
    if (m_dependents) m_dependents->PushBack(object);
}

void KxOaRenderAttribute::RemoveDependent(KxOaSceneBase* object) {
    if (!m_dependents) return;
    const int32_t index = m_dependents->IndexOf(object);
    if (index >= 0) m_dependents->EraseAt(index);
}

void KxOaRenderAttribute::UpdateStateFlags() {
    const uint32_t mask = GetStateMask();
    // Needed separately because SetFlags reaches only the dependents.
    SetStateFlags(mask);
    SetFlags(mask);
}

void KxOaPassiveAttribute::Initialise() {
    KxOaAttribute::Initialise();
    KxOaRegisterClass(&s_type, "KxOaPassiveAttribute", KxOaAttribute::s_type, nullptr);
}

void KxOaPassiveAttribute::Terminate() {
    KxOaUnregisterClass(&s_type);
    KxOaAttribute::Terminate();
}

int32_t KxOaPassiveAttribute::IsInitialised() {
    return s_type != 0 && KxOaIsRegisteredType(s_type);
}
