/*
 * Translates enumeration values to names and back as they pass through an XML attribute. Add fills
 * a list of pairs, and Serialise searches it by value when the archive writes and by name when it
 * reads. Searches are linear and the first match wins, so of duplicate entries the earlier one
 * counts.
 */
#include "runtime/enum_table.h"

#include "storage/xml_stream.h"

KxUEnumTable::KxUEnumTable(const KxUEnumTable& other) : m_errorCode(other.m_errorCode) {
    m_message.Assign(other.m_message.GetData());
    m_entries.reserve(other.m_entries.size());
    // Each table frees its names in its destructor, so a copy needs its own duplicates.
    for (const Entry& e : other.m_entries) m_entries.push_back({e.value, KxUWcsDup(e.name)});
}

KxUEnumTable::~KxUEnumTable() {
    for (Entry& e : m_entries) KxUWcsFree(e.name);
}

void KxUEnumTable::Add(int32_t value, const char16_t* name) {
    m_entries.push_back({value, KxUWcsDup(name)});
}

bool KxUEnumTable::FindValueByName(const char16_t* name, int32_t* value) const {
    for (const Entry& e : m_entries)
        if (KxUWcsCompare(e.name, name) == 0 && name) {
            *value = e.value;
            return true;
        }
    return false;
}

bool KxUEnumTable::Serialise(const char16_t* attribute, int32_t* value, KxUXMLStream* archive,
                             int32_t defaultValue) {
    if (archive->IsWriting()) {
        for (const Entry& e : m_entries)
            if (e.value == *value) {
                KxUString name;
                name.Assign(e.name);
                return archive->TextAttribute(attribute, &name);
            }
        // When writing, an unknown value leaves *value as it is; a failed read replaces it with
        // defaultValue.
        m_message.Format(u"Enum serialisation error: (\"%ls\") %d is unrecognised.", attribute, *value);
        m_errorCode = 16;
        return false;
    }
    KxUString text;
    if (archive->TextAttribute(attribute, &text)) {
        // Success leaves an earlier message and code in place, so go by the return value first.
        if (FindValueByName(text.GetData(), value)) return true;
        m_message.Format(u"Enum serialisation error: (\"%ls\") \"%ls\" is unrecognised.", attribute,
                         text.GetData() ? text.GetData() : u"");
        m_errorCode = 15;
    } else {
        m_message.Format(u"Enum serialisation error: attribute \"%ls\" was not found.", attribute);
        m_errorCode = 17;
    }
    *value = defaultValue;
    return false;
}
