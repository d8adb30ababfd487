// Schemas own their class entries and the entries' names; copies are deep, so a reader's copy
// can grow without touching the schema that other streams share.
#include "storage/stream_schema.h"

#include <new>

#include "runtime/memory.h"
#include "runtime/string.h"

void KxUStreamClass::SetName(const char* text) {
    KxUStrAssign(&name, text);
}

KxUStreamSchema::KxUStreamSchema(const KxUStreamSchema& other)
    : name(other.name), version(other.version), match(other.match), classTable(other.classTable) {
    *this = other;
}

KxUStreamSchema& KxUStreamSchema::operator=(const KxUStreamSchema& other) {
    if (this == &other) return *this;
    name = other.name;
    version = other.version;
    match = other.match;
    classTable = other.classTable;
    if (!Resize(0) || !Resize(other.m_count)) return *this;
    for (int32_t i = 0; i < m_count; ++i) {
        KxUStreamClass& entry = m_classes[i];
        const KxUStreamClass& source = other.m_classes[i];
        entry.write = source.write;
        entry.create = source.create;
        entry.read = source.read;
        entry.finish = source.finish;
        entry.SetName(source.name);
        entry.parent = source.parent;
        entry.alias = source.alias;
    }
    return *this;
}

KxUStreamSchema::~KxUStreamSchema() {
    Clear();
}

void KxUStreamSchema::Clear() {
    Resize(0);
    if (m_classes) KxUMemory::Free(m_classes, size_t(m_capacity) * sizeof(KxUStreamClass), 8);
    m_classes = nullptr;
    m_capacity = 0;
}

// Grows by doubling, since a class table read from a stream appends one entry at a time.
bool KxUStreamSchema::Resize(int32_t count) {
    if (count < 0) return false;
    for (int32_t i = count; i < m_count; ++i) KxUStrFree(m_classes[i].name);
    if (count > m_capacity) {
        const int32_t capacity = count > m_capacity * 2 ? count : m_capacity * 2;
        void* block = KxUMemory::Realloc(m_classes, size_t(m_capacity) * sizeof(KxUStreamClass),
                                         size_t(capacity) * sizeof(KxUStreamClass), 8);
        if (!block) {
            if (count < m_count) m_count = count;
            return false;
        }
        m_classes = static_cast<KxUStreamClass*>(block);
        m_capacity = capacity;
    }
    for (int32_t i = m_count; i < count; ++i) new (&m_classes[i]) KxUStreamClass();
    m_count = count;
    return true;
}

int32_t KxUStreamSchema::FindClass(const char* className) const {
    if (!className) return -1;
    for (int32_t i = 0; i < m_count; ++i) {
        if (KxUStrEqual(m_classes[i].name, className)) return i;
    }
    return -1;
}

KxUStreamRemainder* KxUStreamRemainder::Create(int32_t classIndex, uint8_t* bytes, int64_t length) {
    KxUStreamRemainder* remainder = new (std::nothrow) KxUStreamRemainder();
    if (!remainder) {
        KxUMemory::FreeMalloc(bytes);
        return nullptr;
    }
    remainder->classIndex = classIndex;
    remainder->bytes = bytes;
    remainder->length = length;
    return remainder;
}

void KxUStreamRemainder::Release() {
    if (--count > 0) return;
    KxUMemory::FreeMalloc(bytes);
    delete this;
}
