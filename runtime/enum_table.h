#pragma once
#include <vector>

#include "runtime/api.h"
#include "runtime/string.h"

class KxUXMLStream;

// Pairs of values and wide names through which an enumeration travels as an XML attribute. A
// failed Serialise leaves its message and code (15 unknown name, 16 unknown value, 17 missing).
class KX_API KxUEnumTable {
public:
    KxUEnumTable() = default;
    KxUEnumTable(const KxUEnumTable& other);
    ~KxUEnumTable();
    KxUEnumTable& operator=(const KxUEnumTable&) = delete;

    void Add(int32_t value, const char16_t* name);
    bool FindValueByName(const char16_t* name, int32_t* value) const;  // exact, case-sensitive
    bool Serialise(const char16_t* attribute, int32_t* value, KxUXMLStream* archive, int32_t defaultValue);

    const KxUString& GetErrorMessage() const { return m_message; }
    int32_t GetErrorCode() const { return m_errorCode; }

private:
    struct Entry {
        int32_t value;
        char16_t* name;  // a heap string
    };

    std::vector<Entry> m_entries;
    KxUString m_message;
    int32_t m_errorCode = 0;
};

// The name the archive forms of the camera and the viewpoint use for the same table.
using KxUEnumSerialiser = KxUEnumTable;
