#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/data.h"
#include "runtime/vector.h"

class KxUName;

// One property of a scene object: a shared name (internal key and user text) and a typed value.
// Records live in KxUMemory and belong to the list that holds them.
class KX_API KxOaProperty {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOaProperty() = default;
    // A new name of the two texts (the user text may be null), counted, and a copy of the value.
    KxOaProperty(const char* internalName, const char16_t* userText, const KxUData& value);
    ~KxOaProperty();
    KxOaProperty(const KxOaProperty&) = delete;
    KxOaProperty& operator=(const KxOaProperty&) = delete;

    // Releases the name and empties the value.
    void Clear();
    void SetName(KxUName* name);  // counted up; the old one released
    KxUName* GetName() const { return m_name; }
    KxUData& Value() { return m_value; }
    const KxUData& Value() const { return m_value; }

private:
    KxUName* m_name = nullptr;
    KxUData m_value;
};

// A list that owns its property records: erasing entries or destroying it frees them.
class KX_API KxOaPropertyVector : public KxUPtrVector<KxOaProperty> {
public:
    KxOaPropertyVector() = default;
    ~KxOaPropertyVector();
    KxOaPropertyVector(const KxOaPropertyVector&) = delete;
    KxOaPropertyVector& operator=(const KxOaPropertyVector&) = delete;

    void EraseRange(int32_t first, int32_t last);
    void Clear() { EraseRange(0, GetLength()); }
    // Each appends a record holding its own reference on the name and a copy of the value.
    void AddWString(KxUName* name, const char16_t* text);
    void AddValue(KxUName* name, const KxUData& value);

private:
    KxOaProperty* Append(KxUName* name);
};
