/*
 * Registers the GUID attribute with the type registry and streams it. Writing and reading both
 * pass the base attribute's data first and the GUID after it, so the two must change together.
 */
#include "scene/guid_attribute.h"

#include "runtime/component.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaGuidAttribute::s_type = 0;

namespace {

KxUComponent g_guid_attribute_component;

}  // namespace

void KxOaGuidAttribute::Initialise() {
    if (!KxUComponent::Init(&g_guid_attribute_component, "KxOaGuidAttribute")) return;
    KxOaPassiveAttribute::Initialise();
    KxOaRegisterClass(&s_type, "KxOaGuidAttribute", KxOaPassiveAttribute::s_type, Create);
    KxUGuid::Init();
}

void KxOaGuidAttribute::Terminate() {
    // Undoes Initialise in reverse order, so the parent class outlives the registration that was
    // made with its type.
    if (!KxUComponent::Term(&g_guid_attribute_component)) return;
    KxUGuid::Term();
    KxOaUnregisterClass(&s_type);
    KxOaPassiveAttribute::Terminate();
}

int32_t KxOaGuidAttribute::IsInitialised() {
    return g_guid_attribute_component.initCount;
}

KxOaBase* KxOaGuidAttribute::Create() {
    return new KxOaGuidAttribute;
}

void KxOaGuidAttribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    m_guid.Write(*stream);
}

void KxOaGuidAttribute::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    m_guid.Read(*stream);
}
