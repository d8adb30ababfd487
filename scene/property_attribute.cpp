// Property groups and their text form. Streams before version 4 know no property attribute: there
// a group travels as a text attribute whose text holds one "user text:value" line per record and
// whose class user name carries "KxOaPropertyProxy__", the type name and per record the kind digit
// and internal name.
#include "scene/property_attribute.h"

#include <algorithm>
#include <cstring>

#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/attribute_family.h"
#include "scene/name_attribute.h"
#include "scene/object_io.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

// Keeps groups of property records, reads and writes them, and converts them to and from a text
// attribute for older streams. For writing, the converter has EncodeProxy build two parallel
// texts, the visible lines and the name list, and packs both into the substitute. For reading, the
// other converter recognises the prefix and lets DecodeProxy walk both texts in step, one entry
// and one line per record. Initialise has to run first, because it registers the classes and
// installs both converters.
int32_t KxOaPropertyAttribute::s_type = 0;
int32_t KxOaExPropertyAttribute::s_type = 0;

namespace {

KxUComponent g_property_attribute_component;

// Caps only the space reserved up front, since the count comes from the stream. A count of 5000
// reserves 100 entries and the list grows as records really arrive.
constexpr int32_t kReservedRecords = 100;
constexpr int32_t kReservedGroups = 100000;

// text up to its first CR LF (the whole text without one) appended to out.
template <typename Char, typename String>
void AppendCutAtLineEnd(const Char* text, String* out) {
    if (!text) return;
    // Only the pair CR LF ends the scan; a lone CR or LF is kept, so "a\nb\r\nc" gives "a\nb".
    const Char* p = text;
    while (*p && !(p[0] == Char('\r') && p[1] == Char('\n'))) ++p;
    out->AppendN(text, int32_t(p - text));
}

// The entries hold the addresses of the type numbers, not their values. The plain class has no
// create function; only the concrete one can be made through this table.
const KxOaClassEntry kPropertyClasses[] = {
    {&KxOaPropertyAttribute::s_type, "KxOaPropertyAttribute", &KxOaPassiveAttribute::s_type, nullptr},
    {&KxOaExPropertyAttribute::s_type, "KxOaExPropertyAttribute", &KxOaPropertyAttribute::s_type,
     KxOaExPropertyAttribute::Create},
};
constexpr int32_t kPropertyClassCount = int32_t(sizeof(kPropertyClasses) / sizeof(kPropertyClasses[0]));

// The proxy's class user name: this prefix, then the proxy name list.
constexpr const char* kProxyPrefix = "KxOaPropertyProxy__";
// The prefix length without its closing zero. It must match the prefix text, because the reader
// compares this many characters and then skips them to reach the name list.
constexpr size_t kProxyPrefixLength = 19;
constexpr int32_t kProxyVersion = 4;

KxOaAttribute* MakeExProperty() {
    return new KxOaExPropertyAttribute;
}

// Hands the records over by swapping, so none is duplicated. Both arguments must be property
// attributes, as the casts are unchecked.
void MoveList(KxOaAttribute* source, KxOaAttribute* copy) {
    static_cast<KxOaPropertyAttribute*>(source)->Properties().Swap(
        static_cast<KxOaPropertyAttribute*>(copy)->Properties());
}

// Stands in for a property attribute in streams before version 4: a text attribute holding the
// proxy text, whose class user name carries the prefix and the proxy name list.
int32_t KxOaPropertyProxyWriteConverter(KxUWriteStream* stream, KxOaBase* object, KxOaBase** substitute) {
    // The context supplies the name table for interning; without one the converter returns 1 and
    // leaves substitute untouched.
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    if (!context) return 1;
    auto* group = static_cast<KxOaPropertyAttribute*>(object);
    KxUString text;
    KxUString8 nameList;
    // The prefix goes in first because EncodeProxy only appends.
    nameList.Assign(kProxyPrefix);
    KxOaPropertyAttribute::EncodeProxy(*group, &text, &nameList);
    auto* proxy = new KxOaExTextAttribute(group->UserName().GetData(), text.GetData() ? text.GetData() : u"");
    // The class name's user text is kept; its internal name is what carries the prefix and the
    // list.
    const KxUName* className = group->GetClassName();
    proxy->SetClassUserName(
        context->names.Intern(className ? className->GetUserName() : nullptr, nameList.GetData()));
    *substitute = proxy;
    return 0;
}

// Turns a text attribute of a stream before version 4 back into the property attribute it stands
// for; other text attributes stay what they are.
int32_t KxOaPropertyProxyReadConverter(KxUReadStream* stream, KxOaBase* object, KxOaBase** substitute) {
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    if (!context) return 1;
    auto* proxy = static_cast<KxOaTextAttribute*>(object);
    const KxUName* className = proxy->GetClassName();
    const char* internalName = className ? className->GetInternalName() : nullptr;
    // An ordinary text attribute leaves here with 1 and no substitute.
    if (!internalName || std::strncmp(internalName, kProxyPrefix, kProxyPrefixLength) != 0) return 1;
    auto* group = new KxOaExPropertyAttribute(proxy->UserName().GetData());
    KxUString8 typeName;
    KxOaPropertyAttribute::DecodeProxy(group, proxy->GetText(), internalName + kProxyPrefixLength,
                                       &context->names, &typeName);
    // The decoded type name becomes the internal name again, next to the user text that travelled
    // unchanged.
    group->SetClassUserName(context->names.Intern(className->GetUserName(), typeName.GetData()));
    *substitute = group;
    return 0;
}

}  // namespace

void KxOaPropertyAttribute::Initialise() {
    if (!KxUComponent::Init(&g_property_attribute_component, "KxOaPropertyAttribute")) return;
    // The text attribute first: old streams bring property groups as text attributes.
    KxOaNameAttribute::Initialise();
    KxOaProperty::Initialise();
    // Must come before the converters are added, because those calls take the type number by
    // value.
    KxOaRegisterClasses(kPropertyClasses, kPropertyClassCount);
    KxOaAddWriteConverter(KxOaExPropertyAttribute::s_type, KxOaPropertyProxyWriteConverter, kProxyVersion);
    KxOaAddReadConverter(KxOaExTextAttribute::GetClassType(), KxOaPropertyProxyReadConverter, kProxyVersion);
}

void KxOaPropertyAttribute::Terminate() {
    if (!KxUComponent::Term(&g_property_attribute_component)) return;
    // This converter is attached to the text attribute's type, so it is removed before
    // KxOaNameAttribute is terminated.
    KxOaRemoveReadConverter(KxOaExTextAttribute::GetClassType(), KxOaPropertyProxyReadConverter);
    KxOaUnregisterClasses(kPropertyClasses, kPropertyClassCount);
    KxOaProperty::Terminate();
    KxOaNameAttribute::Terminate();
}

int32_t KxOaPropertyAttribute::IsInitialised() {
    return g_property_attribute_component.initCount;
}

// Takes a non-null source. The base part is default constructed, so the class user name is not
// copied here.
KxOaPropertyAttribute::KxOaPropertyAttribute(const KxOaPropertyAttribute* source) {
    m_userName.Assign(source->m_userName.GetData());
    m_properties.AppendCopies(source->m_properties, 0, source->m_properties.GetLength());
}

uint64_t KxOaPropertyAttribute::GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const {
    (void)visited;
    if (typeFilter != 0 && !KxOaTypeIsKindOf(GetType(), typeFilter)) return 0;
    const uint64_t records = uint64_t(m_properties.GetLength());
    if (flags & 4) return records * sizeof(KxOaProperty);
    uint64_t total = 0;
    for (int32_t i = 0; i < m_properties.GetLength(); ++i) {
        total += sizeof(KxOaProperty);
        // Two bytes per unit plus two for the closing zero: a value "abc" adds 8 bytes to its
        // record's size.
        if (const char16_t* text = m_properties.GetAt(i)->Value().GetWString())
            total += 2 * KxUWcsLen(text) + 2;
    }
    return total;
}

void KxOaPropertyAttribute::WriteList(KxUWriteStream* stream) {
    stream->WriteInt32Value(m_properties.GetLength());
    for (int32_t i = 0; i < m_properties.GetLength() && !stream->error; ++i)
        m_properties.GetAt(i)->Write(stream);
}

// Clearing first means that a failed count leaves an empty list, while an error in a later record
// keeps the ones read before it.
void KxOaPropertyAttribute::ReadList(KxUReadStream* stream) {
    m_properties.Clear();
    const int32_t count = stream->ReadCount();
    if (stream->error) return;
    m_properties.Reserve(std::min(count, kReservedRecords));
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        auto* record = new KxOaProperty;
        record->Read(stream);
        // The list does not own this half-read record yet, so it is deleted here.
        if (stream->error) {
            delete record;
            break;
        }
        m_properties.PushBack(record);
    }
}

void KxOaPropertyAttribute::Write(KxUWriteStream* stream) {
    KxOaWriteAttributeUserNameBefore22(this, stream);
    WriteList(stream);
}

void KxOaPropertyAttribute::Read(KxUReadStream* stream) {
    KxOaReadAttributeUserNameBefore22(this, stream);
    ReadList(stream);
}

// The name table and selector have no influence. Since out is emptied before copying, it must not
// be this group's own list.
void KxOaPropertyAttribute::GetProperties(KxOaPropertyVector* out, KxUNameTable*, int32_t) {
    out->Clear();
    out->AppendCopies(m_properties, 0, m_properties.GetLength());
}

bool KxOaPropertyAttribute::Equals(const KxOaPropertyAttribute& a, const KxOaPropertyAttribute& b) {
    return KxUWcsEqual(a.m_userName.GetData(), b.m_userName.GetData()) &&
           KxOaPropertyVector::Equals(a.m_properties, b.m_properties);
}

// As the lists are swapped, the records target had before end up in this group.
void KxOaPropertyAttribute::MoveInto(KxOaCopyContext* context, KxOaPropertyAttribute* target) {
    CopyTo(context, target);
    m_properties.Swap(target->m_properties);
}

KxOaSceneBase* KxOaPropertyAttribute::CloneAsEx(KxOaCopyContext* context) {
    return KxOaCloneAsEx(this, context, MakeExProperty, MoveList);
}

// Record i gives line i of text and the entry after the type name in nameList. If EncodeText
// yields "12.5" for user text "Width" and internal name "w", text gains "Width:2.5" and nameList
// gains "1w", each with CR LF.
void KxOaPropertyAttribute::EncodeProxy(const KxOaPropertyAttribute& attribute, KxUString* text,
                                        KxUString8* nameList) {
    AppendCutAtLineEnd(attribute.GetTypeName(), nameList);
    nameList->Append("\r\n");
    KxUString typed;
    KxUData shown;
    for (int32_t i = 0; i < attribute.m_properties.GetLength(); ++i) {
        const KxOaProperty* record = attribute.m_properties.GetAt(i);
        const char16_t* userText = record->GetUserName();
        // The reader splits a line at its first colon, so the user text is cut there: "Size:
        // outer" travels as "Size".
        const char16_t* colon = userText;
        while (*colon && *colon != u':') ++colon;
        text->AppendN(userText, int32_t(colon - userText));
        text->AppendChar(u':');
        const KxUData* value = &record->Value();
        if (value->GetType() == KxUData::eName) {
            // Enumeration names travel as their user text.
            const KxUName* name = value->GetName();
            // The value now counts as text, so its kind digit is that of a text and it decodes as
            // one, not as a name.
            shown.SetWString(name && name->GetUserName() ? name->GetUserName() : u"");
            value = &shown;
        }
        value->EncodeText(&typed);
        char16_t* units = typed.GetBuffer();
        // A CR LF inside the value would end the line early and shift all later records. Replacing
        // CR by a space turns "a\r\nb" into "a \nb"; index 0 is the kind digit and is left alone.
        for (int32_t k = 1; k < typed.GetLength(); ++k)
            if (units[k] == u'\r') units[k] = u' ';
        text->Append(typed.GetData() + 1);
        text->Append(u"\r\n");
        nameList->AppendChar(char(typed.GetData()[0]));
        AppendCutAtLineEnd(record->GetInternalName(), nameList);
        nameList->Append("\r\n");
    }
}

void KxOaPropertyAttribute::DecodeProxy(KxOaPropertyAttribute* attribute, const char16_t* text,
                                        const char* nameList, KxUNameTable* names, KxUString8* typeName) {
    typeName->Assign("");
    if (!nameList) return;
    AppendCutAtLineEnd(nameList, typeName);
    const char* entry = nameList + typeName->GetLength();
    if (!*entry) return;  // a list without CR LF holds the type name alone
    // The cut stops only at the closing zero or at CR LF, and the zero has just been ruled out, so
    // two characters can be skipped.
    entry += 2;
    const char16_t* line = text ? text : u"";
    KxUString8 internalName;
    KxUString userText, valueText, typed;
    // The name list decides how many records are made. Surplus text lines are ignored, and missing
    // ones give an empty user text and value.
    while (*entry) {
        char kind = 0;
        entry = KxOaProxyNextName(entry, &internalName, &kind);
        userText.Assign(u"");
        valueText.Assign(u"");
        if (*line) line = KxOaProxyNextLine(line, kind, &userText, &valueText);
        typed.Assign(u"");
        // Puts the digit back in front, so "1" and "2.5" become "12.5", the form DecodeText takes.
        // The cast through uint8_t prevents sign extension of a negative char.
        if (kind) typed.AppendChar(char16_t(uint8_t(kind)));
        typed.Append(valueText.GetData());
        auto* record = new KxOaProperty;
        record->SetName(KxUName::Create(userText.GetData() ? userText.GetData() : u"",
                                        internalName.GetData() ? internalName.GetData() : "", names));
        record->Value().DecodeText(typed.GetData());
        attribute->m_properties.PushBack(record);
    }
}

const char* KxOaProxyNextName(const char* position, KxUString8* internalName, char* kindDigit) {
    internalName->Assign("");
    *kindDigit = 0;
    // Tested before the digit is taken, or the CR of an empty entry would be read as its kind. The
    // position moves on unless it is at the end, so the caller's loop finishes.
    if (!*position || (position[0] == '\r' && position[1] == '\n'))
        return *position ? position + 2 : position;
    *kindDigit = *position++;
    AppendCutAtLineEnd(position, internalName);
    position += internalName->GetLength();
    return *position ? position + 2 : position;
}

const char16_t* KxOaProxyNextLine(const char16_t* position, char kindDigit, KxUString* userText,
                                  KxUString* valueText) {
    userText->Assign(u"");
    valueText->Assign(u"");
    const char16_t* end = position;
    while (*end && !(end[0] == u'\r' && end[1] == u'\n')) ++end;
    // The search stops at the line's end, so a colon in the next line is not taken. "A:b:c" gives
    // "A" and "b:c"; a line without a colon is all user text.
    const char16_t* colon = position;
    while (colon < end && *colon != u':') ++colon;
    userText->AppendN(position, int32_t(colon - position));
    if (colon < end && kindDigit != '0') valueText->AppendN(colon + 1, int32_t(end - colon - 1));
    return *end ? end + 2 : end;
}

KxOaBase* KxOaExPropertyAttribute::Create() {
    return new KxOaExPropertyAttribute;
}

KxOaExPropertyAttribute::KxOaExPropertyAttribute(const char16_t* userName) {
    m_userName.Assign(userName);
}

// The class name part follows the list, and Read must take them in the same order.
void KxOaExPropertyAttribute::Write(KxUWriteStream* stream) {
    KxOaPropertyAttribute::Write(stream);
    WriteClassNameBefore22(stream);
}

void KxOaExPropertyAttribute::Read(KxUReadStream* stream) {
    KxOaPropertyAttribute::Read(stream);
    ReadClassNameBefore22(stream);
}

KxOaSceneBase* KxOaExPropertyAttribute::Clone(KxOaCopyContext* context) {
    // An object of exactly the stored class is returned itself, with no new reference; other types
    // go through CloneAsEx.
    if (GetType() == s_type) return this;
    return CloneAsEx(context);
}

KxOaPropertyAttributeVector::~KxOaPropertyAttributeVector() {
    ReleaseAll();
}

// Gives back the reference Read took on each non-null entry before the pointers are dropped.
void KxOaPropertyAttributeVector::ReleaseAll() {
    for (int32_t i = 0; i < GetLength(); ++i)
        if (KxOaExPropertyAttribute* group = GetAt(i)) KxOaBase::Release(group);
    EraseRange(0, GetLength());
}

void KxOaPropertyAttributeVector::Read(KxUReadStream* stream) {
    ReleaseAll();
    const int32_t count = stream->ReadCount();
    if (stream->error) return;
    Reserve(std::min(count, kReservedGroups));
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        // Fetched before the object is read, while it is still the next number; KxOaDropUnclaimed
        // needs it if the object is refused.
        const int32_t number = stream->NextObjectNumber();
        KxOaBase* object = KxOaReadObject(stream);
        KxOaExPropertyAttribute* group = nullptr;
        if (object && KxOaTypeIsKindOf(object->GetType(), KxOaExPropertyAttribute::s_type)) {
            group = static_cast<KxOaExPropertyAttribute*>(object);
            group->AddRef();
        } else if (object) {
            // A later entry may name it again: it must then read as null, not as freed memory.
            KxOaDropUnclaimed(stream, number, object, KxOaGetStreamTypeOf(object->GetType()));
        }
        // Null is stored too, so the entries keep their positions from the stream.
        PushBack(group);
    }
}
