#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUWriteStream;
class KxUReadStream;
class KxUStreamSchema;
struct KxUStreamClass;

// Lets a schema accept a header name other than its own (an older version, say) and set the
// version of the data being read.
using KxUStreamSchemaMatch = bool (*)(KxUStreamSchema* schema, const char* name, int32_t* version);
// Writes the values of object; false stops the stream with error 23.
using KxUStreamWriteFunction = bool (*)(KxUWriteStream* stream, int32_t classIndex, void* object);
// Makes an empty object of classIndex for data of dataClass and stores the class it made in
// created; null stops the stream with error 21.
using KxUStreamCreateFunction = void* (*)(KxUReadStream* stream, int32_t classIndex, int32_t dataClass,
                                          int32_t* created);
// Reads the values of object; false stops the stream with error 22.
using KxUStreamReadFunction = bool (*)(KxUReadStream* stream, int32_t classIndex, void* object);
// Called for every object read, in reading order, when the stream ends.
using KxUStreamFinishFunction = void (*)(KxUReadStream* stream, int32_t classIndex, void* object,
                                         KxUStreamClass* entry);

// One class of a schema: how its objects are written, made, read and finished.
struct KX_API KxUStreamClass {
    void SetName(const char* text);  // keeps a copy

    KxUStreamWriteFunction write = nullptr;
    KxUStreamCreateFunction create = nullptr;
    KxUStreamReadFunction read = nullptr;
    KxUStreamFinishFunction finish = nullptr;
    char* name = nullptr;  // owned; may be null
    // -1 a class of the schema itself, at a fixed index; 0 or more the parent of a class that a
    // stream declared; -3 an empty slot.
    int32_t parent = -3;
    // -1 read by its own functions; 0 or more a declared class read as that ancestor; -2 a
    // declared class without a usable ancestor.
    int32_t alias = -1;
};

// The named, versioned class table that object streams write and recreate objects through.
// Streams only read a schema; a reader that must extend one works on its own deep copy.
class KX_API KxUStreamSchema {
public:
    KxUStreamSchema(const char* name, int8_t classTable) : name(name), classTable(classTable) {}
    KxUStreamSchema(const KxUStreamSchema& other);
    KxUStreamSchema& operator=(const KxUStreamSchema& other);
    ~KxUStreamSchema();

    // New entries are empty slots; shrinking frees the dropped names. False without memory.
    bool Resize(int32_t count);
    int32_t GetClassCount() const { return m_count; }
    KxUStreamClass* GetClass(int32_t index) { return &m_classes[index]; }
    const KxUStreamClass* GetClass(int32_t index) const { return &m_classes[index]; }
    int32_t FindClass(const char* className) const;  // exact and case-sensitive; -1 when absent

    const char* name;  // not owned
    int32_t version = 0;
    KxUStreamSchemaMatch match = nullptr;
    int8_t classTable;  // 1: streams with a header carry the declared classes

private:
    void Clear();

    KxUStreamClass* m_classes = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// The values of an object of an unknown class that its ancestor's read function left: typed
// binary object-stream data, written back after the ancestor's own values. Made with count 0;
// its holders count, and Release frees it when the count drops to 0.
struct KX_API KxUStreamRemainder {
    static KxUStreamRemainder* Create(int32_t classIndex, uint8_t* bytes, int64_t length);  // takes bytes
    void AddRef() { ++count; }
    void Release();

    int32_t count = 0;
    int32_t classIndex = -1;   // in the data it came from
    uint8_t* bytes = nullptr;  // owned, from the tracked heap
    int64_t length = 0;
};
