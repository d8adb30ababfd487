// The texture-space element: its value protocol, its class and component.
#include "views/texture_space_element.h"

#include "runtime/component.h"
#include "runtime/resource.h"
#include "storage/object_stream.h"
#include "views/texture_space.h"

namespace {

KxUComponent g_texture_space_component;
KxOpElementClass* g_texture_space_class;
KxOpTextureSpaceProtocol* g_texture_space_protocol;

KxOpElement* CreateTextureSpaceElement() {
    return new KxOpTextureSpaceElement;
}

}  // namespace

// The element's constructor passes this pointer on to its base, so an element has to be made after
// Init and be gone before the last Term.
KxOpTextureSpaceProtocol* KxOpTextureSpaceProtocol::Get() {
    return g_texture_space_protocol;
}

// The virtual destructor lets one delete serve every form.
void KxOpTextureSpaceProtocol::Release(void* value) {
    delete static_cast<KxOpTextureSpace*>(value);
}

// The value must not be null. Below 428 the fields are dropped without an error, so a changed box
// written at 425 comes back with the default fields.
void KxOpTextureSpaceProtocol::WriteValue(KxUWriteStream* stream, void* value) {
    const auto* space = static_cast<const KxOpTextureSpace*>(value);
    stream->WriteKind11Word(uint32_t(space->GetKind()));
    if (stream->schemaVersion >= KxOpTextureSpace::eFormVersion) space->Write(stream);
}

void* KxOpTextureSpaceProtocol::ReadValue(KxUReadStream* stream) {
    // The word is unsigned in the stream; as a signed kind 0xFFFFFFFF becomes -1, which no form
    // has.
    const int32_t kind = int32_t(stream->ReadKind11Word());
    if (stream->error) return nullptr;
    const bool withForm = stream->schemaVersion >= KxOpTextureSpace::eFormVersion;
    KxOpTextureSpace* space = CreateTextureSpace(kind);
    if (!space) {
        if (withForm) stream->SetError(16);
        return nullptr;
    }
    if (withForm) space->Read(stream);
    // A form cut short is already allocated and partly filled, so it is freed here and never
    // reaches the dictionary.
    if (stream->error) {
        delete space;
        return nullptr;
    }
    return space;
}

void* KxOpTextureSpaceProtocol::Clone(void* value) {
    return value ? static_cast<const KxOpTextureSpace*>(value)->Clone() : nullptr;
}

void KxOpTextureSpaceElement::Init() {
    // Only the first of several nested calls gets past this line; later ones just raise the count.
    if (!KxUComponent::Init(&g_texture_space_component, kClassName)) return;
    KxUResource::Init();
    KxOpElement::Init();
    KxOpPathDictElement::Init();
    g_texture_space_class = KxOpElementClass::Register(kClassName, u"KxOpTextureSpaceElement", eClassFlags,
                                                       CreateTextureSpaceElement, 0, 3);
    KxOpElementClass::SetVersions(g_texture_space_class, eMinVersion, eMaxVersion);
    g_texture_space_protocol = new KxOpTextureSpaceProtocol;
}

// Undoes Init in reverse, and only on the last call: protocol, class, then the modules they were
// built on. The globals are cleared so that Get and GetClass return null afterwards.
void KxOpTextureSpaceElement::Term() {
    if (!KxUComponent::Term(&g_texture_space_component)) return;
    delete g_texture_space_protocol;
    g_texture_space_protocol = nullptr;
    KxOpElementClass::Unregister(g_texture_space_class);
    g_texture_space_class = nullptr;
    KxOpPathDictElement::Term();
    KxOpElement::Term();
    KxUResource::Term();
}

int32_t KxOpTextureSpaceElement::IsInitialised() {
    return g_texture_space_component.initCount;
}

KxOpElementClass* KxOpTextureSpaceElement::GetClass() {
    return g_texture_space_class;
}

const KxOpTextureSpace* KxOpTextureSpaceElement::Find(const KxOaInstanceLink* link) const {
    return static_cast<const KxOpTextureSpace*>(m_dict.FindLink(link));
}
