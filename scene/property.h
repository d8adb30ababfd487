#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/data.h"
#include "runtime/vector.h"

class KxUChecksum;
class KxUName;
class KxUReadStream;
class KxUString;
class KxUWriteStream;

// One property of a scene object: a shared name (internal key and user text) and a typed value.
// Records live in KxUMemory and belong to the list that holds them.
class KX_API KxOaProperty {
public:
    // Component "KxOaProperty": starts the scene data component.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOaProperty() = default;
    // A new name of the two texts (the user text may be null), counted, and a copy of the value.
    KxOaProperty(const char* internalName, const char16_t* userText, const KxUData& value);
    ~KxOaProperty();
    KxOaProperty(const KxOaProperty&) = delete;
    KxOaProperty& operator=(const KxOaProperty&) = delete;

    // The source's name shared (counted up) and its value copied.
    void CopyFrom(const KxOaProperty& source);
    // Releases the name and empties the value.
    void Clear();
    void SetName(KxUName* name);  // counted up; the old one released
    KxUName* GetName() const { return m_name; }
    const char* GetInternalName() const;  // "" without a name
    const char16_t* GetUserName() const;  // u"" without a name
    KxUData& Value() { return m_value; }
    const KxUData& Value() const { return m_value; }

    // Names both null or equal (the same object, or equal texts), and equal values.
    static bool Equals(const KxOaProperty& a, const KxOaProperty& b);
    void Write(KxUWriteStream* stream) const;  // the name object, then the value
    void Read(KxUReadStream* stream);
    // The user text's units, the internal name's bytes (a missing text adds one zero), the value.
    void AddToChecksum(KxUChecksum* checksum) const;
    // A value of this property's kind from text a user typed: measures through the display units,
    // an enumeration name by its translated user texts (numbers 0 to 49). Kind 0 when the text
    // does not parse. Returns out.
    KxUData* ParseValue(KxUData* out, const char16_t* text) const;
    // The registry string named by the internal name under key; a missing or empty one gives a
    // copy of def.
    void LoadFromRegistry(const char* key, const KxUData& def, uint32_t flags);

private:
    KxUName* m_name = nullptr;
    KxUData m_value;
};

// A list that owns its property records: erasing entries or destroying it frees them. Typed reads
// of an index outside the list or of an entry of another kind give 0, 0.0 or null.
class KX_API KxOaPropertyVector : public KxUPtrVector<KxOaProperty> {
public:
    KxOaPropertyVector() = default;
    ~KxOaPropertyVector();
    KxOaPropertyVector(const KxOaPropertyVector&) = delete;
    KxOaPropertyVector& operator=(const KxOaPropertyVector&) = delete;

    void EraseRange(int32_t first, int32_t last);
    void Clear() { EraseRange(0, GetLength()); }
    // Each appends a record holding its own reference on the name and a copy of the value.
    void AddFloat(KxUName* name, double value);
    void AddInt32(KxUName* name, int32_t value);
    void AddBool(KxUName* name, int32_t value);
    void AddWString(KxUName* name, const char16_t* text);
    void AddTime(KxUName* name, int64_t time);
    void AddLinear(KxUName* name, double value);
    void AddAngle(KxUName* name, double value);
    void AddName(KxUName* name, KxUName* value);
    void AddString(KxUName* name, const char* text);
    void AddArea(KxUName* name, double value);
    void AddVolume(KxUName* name, double value);
    void AddValue(KxUName* name, const KxUData& value);
    // Copies of the records [first, last) of another list.
    void AppendCopies(const KxOaPropertyVector& source, int32_t first, int32_t last);

    bool GetBool(int32_t index) const;
    int32_t GetInt32(int32_t index) const;
    KxUName* GetName(int32_t index) const;  // not counted for the caller
    int64_t GetTime(int32_t index) const;
    const char16_t* GetWString(int32_t index) const;  // the list's own text
    double GetReal(int32_t index) const;              // kinds 1, 6, 7, 10 and 11

    // The first matching record or null. Records without a name never match a name.
    KxOaProperty* FindByName(const KxUName* name) const;
    KxOaProperty* FindByUserName(const char16_t* userText) const;
    KxOaProperty* FindByInternalName(const char* internalName) const;

    // The same records in the same order.
    static bool Equals(const KxOaPropertyVector& a, const KxOaPropertyVector& b);
    // By user text in the collation of the user's locale; records without one come first.
    void SortByUserName();
    // One line per record: the user text, ": ", the value text and CR LF.
    void ToText(KxUString* out) const;
    void AddToChecksum(KxUChecksum* checksum) const;
    // Every record's value from the registry string named by its internal name (the current value
    // as the default), and back.
    void LoadFromRegistry(const char* key, uint32_t flags);
    void SaveToRegistry(const char* key, uint32_t flags) const;

private:
    KxOaProperty* Append(KxUName* name);
    const KxUData* ValueAt(int32_t index) const;
};

// A value of kind 8 holding the name (counted), and the empty value.
KX_API void KxOaMakeNameValue(KxUData* out, KxUName* name);
KX_API void KxOaMakeEmptyValue(KxUData* out);
