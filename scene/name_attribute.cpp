/*
 * Implements two families of labels, one with only names and one that also carries a wide text. In
 * both, a base class defines the shared behaviour and an Ex class is the form that can be created
 * and stored. Cloning a plain Ex object returns the object itself, while other classes are
 * converted to a new Ex object. Stream bodies hold the attribute part, then names where the
 * version calls for them, then the text, and readers must follow that order.
 */
#include "scene/name_attribute.h"

#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/attribute_family.h"
#include "scene/name_stream.h"
#include "scene/property.h"
#include "storage/object_stream.h"

int32_t KxOaNameAttribute::s_type = 0;
int32_t KxOaExNameAttribute::s_type = 0;
int32_t KxOaTextAttribute::s_type = 0;
int32_t KxOaExTextAttribute::s_type = 0;

namespace {

KxUComponent g_name_attribute_component;

// The last version whose class names are repaired on reading; the bound is inclusive.
constexpr int32_t kNameLegacyNamesVersion = 2;

// Parents are given by address because the type numbers are still 0 when the table is built. Each
// parent stands above its child, and the two base classes have no factory.
const KxOaClassEntry kNameClasses[] = {
    {&KxOaNameAttribute::s_type, "KxOaNameAttribute", &KxOaPassiveAttribute::s_type, nullptr},
    {&KxOaExNameAttribute::s_type, "KxOaExNameAttribute", &KxOaNameAttribute::s_type,
     KxOaExNameAttribute::Create},
    {&KxOaTextAttribute::s_type, "KxOaTextAttribute", &KxOaPassiveAttribute::s_type, nullptr},
    {&KxOaExTextAttribute::s_type, "KxOaExTextAttribute", &KxOaTextAttribute::s_type,
     KxOaExTextAttribute::Create},
};
constexpr int32_t kNameClassCount = int32_t(sizeof(kNameClasses) / sizeof(kNameClasses[0]));

KxOaAttribute* MakeExName() {
    return new KxOaExNameAttribute;
}

KxOaAttribute* MakeExText() {
    return new KxOaExTextAttribute;
}

// Runs on a copy made by MakeExText, which the casts rely on. The new copy has no text, so the
// swap hands over the buffer without allocating and leaves the source with null.
void MoveText(KxOaAttribute* source, KxOaAttribute* copy) {
    static_cast<KxOaTextAttribute*>(copy)->SwapText(static_cast<KxOaTextAttribute*>(source));
}

// Labels that old drawing readers told apart by their user text alone.
void ApplyLegacyClassName(KxOaSceneBase* object, KxUReadStream* stream) {
    KxUName* name = object->GetClassName();
    // Names without a legacy internal name are left as they are, and so are user texts other than
    // the two below.
    if (!KxOaHasLegacyInternalName(name)) return;
    const char16_t* user = name->GetUserName();
    if (KxUWcsEqual(user, u"Plant Component")) {
        KxOaRenameLegacyClass(object, stream, "KxOpDwgComponentAttrib");
    } else if (KxUWcsEqual(user, u"KxOpDwgXrefAttrib")) {
        KxOaRenameLegacyClass(object, stream, "KxOpDwgXrefAttrib");
    }
}

}  // namespace

void KxOaNameAttribute::Initialise() {
    // One component guards both families, so repeated calls return here without registering the
    // classes again.
    if (!KxUComponent::Init(&g_name_attribute_component, "KxOaNameAttribute")) return;
    KxOaPassiveAttribute::Initialise();
    KxOaName::Initialise();
    KxOaRegisterClasses(kNameClasses, kNameClassCount);
}

// Reverse of Initialise: the classes go before the bases they derive from.
void KxOaNameAttribute::Terminate() {
    if (!KxUComponent::Term(&g_name_attribute_component)) return;
    KxOaUnregisterClasses(kNameClasses, kNameClassCount);
    KxOaName::Terminate();
    KxOaPassiveAttribute::Terminate();
}

int32_t KxOaNameAttribute::IsInitialised() {
    return g_name_attribute_component.initCount;
}

void KxOaNameAttribute::Write(KxUWriteStream* stream) {
    KxOaWriteAttributeUserNameBefore22(this, stream);
}

void KxOaNameAttribute::Read(KxUReadStream* stream) {
    KxOaReadAttributeUserNameBefore22(this, stream);
}

KxOaSceneBase* KxOaNameAttribute::CloneAsEx(KxOaCopyContext* context) {
    // No transfer function is needed, since a name label has nothing beyond its names and flag
    // word.
    return KxOaCloneAsEx(this, context, MakeExName, nullptr);
}

KxOaBase* KxOaExNameAttribute::Create() {
    return new KxOaExNameAttribute;
}

void KxOaExNameAttribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    WriteNamesBefore22(stream);
}

void KxOaExNameAttribute::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    ReadNamesBefore22(stream);
    // Must follow the names, because the repair looks at the class name just read.
    if (stream->dataVersion <= kNameLegacyNamesVersion) ApplyLegacyClassName(this, stream);
}

KxOaSceneBase* KxOaExNameAttribute::Clone(KxOaCopyContext* context) {
    // The test is for the exact type: a derived class has its own number and is converted instead.
    if (GetType() == s_type) return this;
    return CloneAsEx(context);
}

KxOaTextAttribute::~KxOaTextAttribute() {
    KxUWcsFree(m_text);
}

void KxOaTextAttribute::SetText(const char16_t* text) {
    KxUWcsAssign(&m_text, text);
}

void KxOaTextAttribute::SwapText(KxOaTextAttribute* other) {
    char16_t* text = m_text;
    m_text = other->m_text;
    other->m_text = text;
}

void KxOaTextAttribute::WriteText(KxUWriteStream* stream) {
    stream->WriteWideString(m_text);
}

// The local string owns what was read; SetText copies it, so nothing refers to it after return.
void KxOaTextAttribute::ReadText(KxUReadStream* stream) {
    KxUString text;
    stream->ReadWideString(text);
    SetText(text.GetData());
}

void KxOaTextAttribute::Write(KxUWriteStream* stream) {
    KxOaWriteAttributeUserNameBefore22(this, stream);
    WriteText(stream);
}

void KxOaTextAttribute::Read(KxUReadStream* stream) {
    KxOaReadAttributeUserNameBefore22(this, stream);
    ReadText(stream);
}

void KxOaTextAttribute::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t) {
    out->Clear();
    KxUName* name = KxOaMakePropertyName("KxOaTextAttributeText", names);
    // Holds the name while the list takes it; the matching Release follows. A missing text is
    // listed as an empty string.
    name->AddRef();
    out->AddWString(name, m_text ? m_text : u"");
    KxUName::Release(name);
}

KxOaSceneBase* KxOaTextAttribute::CloneAsEx(KxOaCopyContext* context) {
    return KxOaCloneAsEx(this, context, MakeExText, MoveText);
}

KxOaBase* KxOaExTextAttribute::Create() {
    return new KxOaExTextAttribute;
}

KxOaExTextAttribute::KxOaExTextAttribute(const char16_t* userName, const char16_t* text) {
    SetUserName(userName);
    SetText(text);
}

// Read must mirror this order, since the text starts right after the names, or after the attribute
// part when no names are stored.
void KxOaExTextAttribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    WriteNamesBefore22(stream);
    WriteText(stream);
}

void KxOaExTextAttribute::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    ReadNamesBefore22(stream);
    ReadText(stream);
}

KxOaSceneBase* KxOaExTextAttribute::Clone(KxOaCopyContext* context) {
    // Returning the object itself also means that its text is not moved away.
    if (GetType() == s_type) return this;
    return CloneAsEx(context);
}
