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

const char16_t* const kTypeNames[] = {nullptr,   u"float", u"int32", u"bool",   u"wstring", u"time",
                                      u"linear", u"angle", u"name",  u"string", u"area",    u"volume"};

void FillTypeTable(KxUEnumTable* table) {
    for (int32_t kind = 1; kind < int32_t(sizeof(kTypeNames) / sizeof(kTypeNames[0])); ++kind)
        table->Add(kind, kTypeNames[kind]);
}

bool ParseInt64(const char16_t* text, int64_t* value) {
    KxUString8 utf8;
    KxUString8::FromWideUtf8(text, &utf8, true);
    const char* p = utf8.GetData() ? utf8.GetData() : "";
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return std::from_chars(p, p + std::strlen(p), *value).ec == std::errc();
}

}  // namespace

bool KxUData::Serialise(KxUXMLStream* archive) {
    const bool writing = archive->IsWriting();
    const int32_t version = archive->GetVersion();
    const KxUSysCLocaleScope cLocale;
    KxUString content;
    bool hasContent = true;
    if (writing) {
        switch (m_type) {
            case eInt32:
                content.Format(u"%d", m_value.integer);
                break;
            case eBool:
                content.Assign(m_value.integer ? u"true" : u"false");
                break;
            case eWString:
                content.Assign(m_value.wide ? m_value.wide : u"");
                break;
            case eTime:
                content.Format(u"%I64d", m_value.bits);
                break;
            case eName:
                hasContent = version <= 90 && m_value.name;
                if (hasContent) {
                    KxUString internal;
                    KxUString::FromUtf8(m_value.name->GetInternalName(), -1, &internal);
                    content.Format(u"%ls:%ls",
                                   m_value.name->GetUserName() ? m_value.name->GetUserName() : u"",
                                   internal.GetData() ? internal.GetData() : u"");
                }
                break;
            case eString:
                KxUString::FromUtf8(m_value.narrow ? m_value.narrow : "", -1, &content);
                break;
            case eNone:
            case ePoint3:
            case ePoint2:
                hasContent = false;
                break;
            default:
                KxUFormatShortestDouble(m_value.real, &content);
        }
    } else {
        Clear();
    }
    if (!archive->BeginElement(u"data", false)) return false;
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
        return archive->EndElement(u"data");
    }
    const bool found = archive->Text(&content) && content.GetLength() > 0;
    const char16_t* text = content.GetData();
    if (kind == eName && version > 90) {
        KxUName* name = nullptr;
        archive->SerialiseName(&name, KxUName::GetArchiveNameTable(), false);
        SetName(name);
    } else if (!found) {
        if (kind != ePoint3 && kind != ePoint2) {
            m_type = kind;
            m_value.bits = 0;
        }
    } else if (IsDoubleKind(kind)) {
        double value = 0;
        KxUWcsScanDouble(text, &value);
        m_type = kind;
        m_value.real = value;
    } else {
        switch (kind) {
            case eInt32: {
                int32_t value = 0;
                KxUScanInt32Prefix(text, &value);
                SetInt32(value);
                break;
            }
            case eBool:
                SetBool(KxUWcsEqual(text, u"true"));
                break;
            case eWString:
                SetWString(text);
                break;
            case eTime: {
                int64_t value = 0;
                ParseInt64(text, &value);
                SetTime(value);
                break;
            }
            case eName: {
                const char16_t* colon = KxUWcsStr(text, u":");
                KxUString user;
                user.AssignN(text, colon ? int32_t(colon - text) : content.GetLength());
                KxUString8 internal;
                KxUString8::FromWideUtf8(colon && colon[1] ? colon + 1 : u"", &internal, true);
                KxUName* name = KxUName::Create(user.GetData() ? user.GetData() : u"",
                                                internal.GetData() ? internal.GetData() : "",
                                                KxUName::GetArchiveNameTable());
                SetName(name);
                break;
            }
            case eString: {
                KxUString8 utf8;
                KxUString8::FromWideUtf8(text, &utf8, true);
                SetString(utf8.GetData() ? utf8.GetData() : "");
                break;
            }
            default:
                break;
        }
    }
    return archive->EndElement(u"data");
}
