// The XML form of typed values: element "data" with the kind's type name in "type" and the value
// as content; names above archive version 90 as a nested element "name". Doubles are written as
// the shortest text that reads back exactly and read as "C" numbers ("%f" texts still read).
#include <charconv>
#include <cstring>
#include <string>

#include "runtime/c_locale.h"
#include "runtime/data.h"
#include "runtime/enum_table.h"
#include "runtime/name.h"
#include "runtime/number_text.h"
#include "runtime/string.h"
#include "runtime/text_convert.h"
#include "storage/xml_stream.h"

namespace {

// Indexed by kind. Entry 0 is null because a value of no kind has no type name, and the point
// kinds 12 and 13 lie beyond the end, so they have none either.
const char16_t* const kTypeNames[] = {nullptr,   u"float", u"int32", u"bool",   u"wstring", u"time",
                                      u"linear", u"angle", u"name",  u"string", u"area",    u"volume"};

void FillTypeTable(KxUEnumTable* table) {
    // Starts at 1 to skip the null entry. The twelve entries give kinds 1 to 11, and a name
    // appended to the array is picked up here.
    for (int32_t kind = 1; kind < int32_t(sizeof(kTypeNames) / sizeof(kTypeNames[0])); ++kind)
        table->Add(kind, kTypeNames[kind]);
}

// Blanks are skipped by hand because from_chars skips none. It ignores the locale and stops at the
// first character that is no digit, so "12x" gives 12. On failure *value keeps what the caller put
// there.
bool ParseInt64(const char16_t* text, int64_t* value) {
    KxUString8 utf8;
    KxUString8::FromWideUtf8(text, &utf8, true);
    const char* p = utf8.GetData() ? utf8.GetData() : "";
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return std::from_chars(p, p + std::strlen(p), *value).ec == std::errc();
}

// The value's text content, false for a kind written without one (a name above version 90 is a
// nested element instead).
bool FormatContent(const KxUData& data, int32_t version, KxUString* content) {
    switch (data.GetType()) {
        case KxUData::eInt32:
            content->Format(u"%d", data.GetInt32());
            return true;
        case KxUData::eBool:
            content->Assign(data.GetInt32() ? u"true" : u"false");
            return true;
        case KxUData::eWString:
            content->Assign(data.GetWString() ? data.GetWString() : u"");
            return true;
        case KxUData::eTime:
            content->Format(u"%I64d", data.GetTime());
            return true;
        // The old form is the user name, a colon and the internal name, as in Anzeige:intern,
        // which is the reverse of the order in the encoded text. A null name has no content at any
        // version.
        case KxUData::eName: {
            KxUName* name = data.GetName();
            if (version > 90 || !name) return false;
            KxUString internal;
            KxUString::FromUtf8(name->GetInternalName(), -1, &internal);
            content->Format(u"%ls:%ls", name->GetUserName() ? name->GetUserName() : u"",
                            internal.GetData() ? internal.GetData() : u"");
            return true;
        }
        case KxUData::eString:
            KxUString::FromUtf8(data.GetString() ? data.GetString() : "", -1, content);
            return true;
        case KxUData::eNone:
        case KxUData::ePoint3:
        case KxUData::ePoint2:
            return false;
        // What is left are the double kinds: float, linear, angle, area and volume.
        default:
            KxUFormatShortestDouble(data.GetDouble(), content);
            return true;
    }
}

// A value of a kind other than the doubles from its non-empty text content.
void ReadContent(KxUData* data, int32_t kind, const KxUString& content) {
    // Not null here, since the caller has already found the length to be above zero.
    const char16_t* text = content.GetData();
    switch (kind) {
        case KxUData::eInt32: {
            int32_t value = 0;
            KxUScanInt32Prefix(text, &value);
            data->SetInt32(value);
            break;
        }
        case KxUData::eBool:
            // Anything but "true" reads as false, including "1".
            data->SetBool(KxUWcsEqual(text, u"true"));
            break;
        case KxUData::eWString:
            data->SetWString(text);
            break;
        case KxUData::eTime: {
            int64_t value = 0;
            // The result can be ignored: a text without a readable number leaves the 0 set above,
            // and the value becomes time 0.
            ParseInt64(text, &value);
            data->SetTime(value);
            break;
        }
        case KxUData::eName: {
            // Split at the first colon. Without one the whole text is the user name and the
            // internal name is empty.
            const char16_t* colon = KxUWcsStr(text, u":");
            KxUString user;
            user.AssignN(text, colon ? int32_t(colon - text) : content.GetLength());
            KxUString8 internal;
            KxUString8::FromWideUtf8(colon && colon[1] ? colon + 1 : u"", &internal, true);
            KxUName* name =
                KxUName::Create(user.GetData() ? user.GetData() : u"",
                                internal.GetData() ? internal.GetData() : "", KxUName::GetArchiveNameTable());
            data->SetName(name);
            break;
        }
        case KxUData::eString: {
            KxUString8 utf8;
            KxUString8::FromWideUtf8(text, &utf8, true);
            data->SetString(utf8.GetData() ? utf8.GetData() : "");
            break;
        }
        // A kind with no case here leaves the value as it came in, which is cleared when Serialise
        // calls.
        default:
            break;
    }
}

}  // namespace

// Reading and writing share the element and the type attribute and differ in the content. A read
// clears the value first, so an archive without the element returns false and leaves no kind
// behind.
bool KxUData::Serialise(KxUXMLStream* archive) {
    const bool writing = archive->IsWriting();
    const int32_t version = archive->GetVersion();
    // Held until the function returns, so that numbers are formatted and scanned with a decimal
    // point whatever the locale of the thread.
    const KxUSysCLocaleScope cLocale;
    KxUString content;
    bool hasContent = true;
    if (writing)
        hasContent = FormatContent(*this, version, &content);
    else
        Clear();
    if (!archive->BeginElement(u"data", false)) return false;
    // The kind to write or, after the Clear of a read, eNone as the starting point.
    int32_t kind = m_type;
    {
        // Kinds without a type name record the table's error, which is dropped with the table.
        KxUEnumTable types;
        FillTypeTable(&types);
        types.Serialise(u"type", &kind, archive, 0);
    }
    if (writing) {
        if (hasContent) archive->Text(&content);
        if (m_type == eName && version > 90)
            archive->SerialiseName(&m_value.name, KxUName::GetArchiveNameTable(), false);
        // Content and nested name must both be out before the element is closed.
        return archive->EndElement(u"data");
    }
    const bool found = archive->Text(&content) && content.GetLength() > 0;
    const char16_t* text = content.GetData();
    // Tested ahead of the content, because a name above version 90 sits in a nested element and
    // its text content is normally empty.
    if (kind == eName && version > 90) {
        KxUName* name = nullptr;
        archive->SerialiseName(&name, KxUName::GetArchiveNameTable(), false);
        SetName(name);
    } else if (!found) {
        if (kind != ePoint3 && kind != ePoint2) {
            // An element with a type but no content gives the zero of its kind: 0, false or a null
            // pointer, so an empty wide string reads back as null. The fields can be set directly
            // because Clear has already released the old value. Points are left out, as their kind
            // needs a block of coordinates.
            m_type = kind;
            m_value.bits = 0;
        }
    } else if (IsDoubleKind(kind)) {
        // The double is stored under the kind just read, so length, angle and the rest keep their
        // type.
        double value = 0;
        KxUWcsScanDouble(text, &value);
        m_type = kind;
        m_value.real = value;
    } else {
        ReadContent(this, kind, content);
    }
    return archive->EndElement(u"data");
}
