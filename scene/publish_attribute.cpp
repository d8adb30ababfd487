/*
 * Registers, copies, streams and lists the publishing data of a model, and owns the buffer of its
 * open password. Write and Read walk the texts in enum order with the two 64-bit times between
 * ePublisher and eCopyright, so both must change together. GetProperties keeps that order but
 * lists just the publish date between the two groups. The in-memory kNew bit tells an attribute
 * that was constructed from one that was read, and Write uses it to decide whether and how the
 * flags may be stored.
 */
#include "scene/publish_attribute.h"

#include <openssl/crypto.h>

#include <cstring>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "scene/attribute_family.h"
#include "scene/property.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaExPublishAttribute::s_type = 0;

namespace {

KxUComponent g_publish_attribute_component;

// Older streams store publishing data as a property attribute.
constexpr int32_t kPublishPropertyFormVersion = 13;

const char* const kTextKeys[KxOaExPublishAttribute::eTextCount] = {
    "KxOaPublishAttributeTitle",     "KxOaPublishAttributeSubject",   "KxOaPublishAttributeAuthor",
    "KxOaPublishAttributePublisher", "KxOaPublishAttributeCopyright", "KxOaPublishAttributePublishedFor",
    "KxOaPublishAttributeComments",  "KxOaPublishAttributeKeywords",
};

bool IsEmpty(const KxUString& text) {
    return !text.GetData() || !text.GetData()[0];
}

// The property name of a key, counted for the caller.
KxUName* PropertyName(const char* key, KxUNameTable* names) {
    KxUName* name = KxOaMakePropertyName(key, names);
    name->AddRef();
    return name;
}

void AddText(KxOaPropertyVector* out, KxUNameTable* names, const char* key, const KxUString& text) {
    if (IsEmpty(text)) return;
    KxUName* name = PropertyName(key, names);
    out->AddWString(name, text.GetData());
    KxUName::Release(name);
}

void AddFlag(KxOaPropertyVector* out, KxUNameTable* names, const char* key, bool on) {
    KxUName* name = PropertyName(key, names);
    out->AddBool(name, on ? 1 : 0);
    KxUName::Release(name);
}

}  // namespace

void KxOaExPublishAttribute::Initialise() {
    if (!KxUComponent::Init(&g_publish_attribute_component, "KxOaPublishAttribute")) return;
    KxOaRegisterClass(&s_type, "KxOaExPublishAttribute", KxOaPassiveAttribute::GetClassType(), Create);
    // The converter is keyed by s_type, so it can be added only once KxOaRegisterClass has filled
    // that in.
    KxOaAddWriteConverter(s_type, KxOaAttributeToPropertyConverter, kPublishPropertyFormVersion);
}

void KxOaExPublishAttribute::Terminate() {
    if (!KxUComponent::Term(&g_publish_attribute_component)) return;
    KxOaUnregisterClass(&s_type);
}

int32_t KxOaExPublishAttribute::IsInitialised() {
    return g_publish_attribute_component.initCount;
}

KxOaBase* KxOaExPublishAttribute::Create() {
    return new KxOaExPublishAttribute;
}

KxOaExPublishAttribute::KxOaExPublishAttribute() = default;

// Setting kNew lets a copy be written even when its source was read without kCanResave: 0x1
// becomes 0x5, and Write then stores 0x1.
KxOaExPublishAttribute::KxOaExPublishAttribute(const KxOaExPublishAttribute* source)
    : m_publishFlags(source->m_publishFlags | kNew),
      m_publishDate(source->m_publishDate),
      m_reservedTime(source->m_reservedTime) {
    for (int32_t i = 0; i < eTextCount; ++i) m_texts[i].Assign(source->m_texts[i].GetData());
    SetOpenPassword(source->m_password);
}

KxOaExPublishAttribute::~KxOaExPublishAttribute() {
    ClearOpenPassword();
}

void KxOaExPublishAttribute::SetOpenPassword(const char16_t* password) {
    ClearOpenPassword();
    if (!password) return;
    // The count includes the terminator: "abc" gives 4 units, hence 8 bytes.
    const int32_t units = KxUWcsLen(password) + 1;
    m_password = static_cast<char16_t*>(KxUMemory::Alloc(size_t(units) * 2, 2, 0));
    // After a failed allocation the attribute has no password, since the old one is already gone
    // and the count is 0.
    if (!m_password) return;
    std::memcpy(m_password, password, size_t(units) * 2);
    m_passwordUnits = units;
}

void KxOaExPublishAttribute::ClearOpenPassword() {
    if (!m_password) return;
    // Must come before Free. A plain memset on a buffer about to be freed may be optimised away;
    // this call is not.
    OPENSSL_cleanse(m_password, size_t(m_passwordUnits) * 2);
    KxUMemory::Free(m_password, size_t(m_passwordUnits) * 2, 2);
    m_password = nullptr;
    m_passwordUnits = 0;
}

void KxOaExPublishAttribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    uint32_t stored;
    // kNew is tested first, so a new attribute does not need kCanResave. Flags 0x5 are stored as
    // 0x1 and 0x40 as 0x60, while 0x1 sets error 16 with no publishing data written.
    if (m_publishFlags & kNew) {
        stored = m_publishFlags & ~kNew;
    } else if (m_publishFlags & kCanResave) {
        stored = m_publishFlags | kEdited;
    } else {
        // A document whose publisher did not allow saving it again.
        stream->SetError(16);
        return;
    }
    stream->WriteKind12Word(stored);
    for (int32_t i = eTitle; i <= ePublisher; ++i) stream->WriteWideString(m_texts[i].GetData());
    stream->WriteUInt64(uint64_t(m_publishDate));
    stream->WriteUInt64(m_reservedTime);
    for (int32_t i = eCopyright; i <= eKeywords; ++i) stream->WriteWideString(m_texts[i].GetData());
    WriteNamesBefore22(stream);
}

void KxOaExPublishAttribute::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    // Masking kNew keeps an attribute that was read subject to the re-save rule in Write, whatever
    // the stream held.
    m_publishFlags = stream->ReadKind12Word() & ~kNew;
    for (int32_t i = eTitle; i <= ePublisher; ++i) stream->ReadWideString(m_texts[i]);
    m_publishDate = int64_t(stream->ReadUInt64());
    m_reservedTime = stream->ReadUInt64();
    for (int32_t i = eCopyright; i <= eKeywords; ++i) stream->ReadWideString(m_texts[i]);
    ReadNamesBefore22(stream);
    // The stream carries no password, so one set earlier would belong to the replaced contents.
    ClearOpenPassword();
}

void KxOaExPublishAttribute::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t) {
    out->Clear();
    for (int32_t i = eTitle; i <= ePublisher; ++i) AddText(out, names, kTextKeys[i], m_texts[i]);
    // The date is listed even when it is 0, unlike a text, which AddText drops when empty.
    KxUName* date = PropertyName("KxOaPublishAttributePublishDate", names);
    out->AddTime(date, m_publishDate);
    KxUName::Release(date);
    for (int32_t i = eCopyright; i <= eKeywords; ++i) AddText(out, names, kTextKeys[i], m_texts[i]);
    AddFlag(out, names, "KxOaPublishAttributePasswordProtected", m_publishFlags & kPasswordProtected);
    AddFlag(out, names, "KxOaPublishAttributeCanResave", m_publishFlags & kCanResave);
    if (m_publishFlags & kCanResave)
        AddFlag(out, names, "KxOaPublishAttributeEdited", m_publishFlags & kEdited);
}
