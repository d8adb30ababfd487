#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

// A record that a multi-dictionary owns: the dictionary deletes it through the virtual
// destructor. next links the owner's chain.
class KX_API KxOgMultiDictAttrib {
public:
    KxOgMultiDictAttrib() = default;
    virtual ~KxOgMultiDictAttrib();
    KxOgMultiDictAttrib(const KxOgMultiDictAttrib&) = delete;
    KxOgMultiDictAttrib& operator=(const KxOgMultiDictAttrib&) = delete;

    KxOgMultiDictAttrib* next = nullptr;
};

// Maps a combination of object pointers (equal when of the same length with the same pointers in
// the same order) to the records that all users of that combination share, and owns those records
// through a chain. Look-ups take the key as a plain array, so they allocate nothing.
class KX_API KxOgMultiDict {
public:
    using Values = KxUPtrVector<KxOgMultiDictAttrib>;

    static KxOgMultiDict* Create();  // an empty table and an empty chain

    KxOgMultiDict(const KxOgMultiDict&) = delete;
    KxOgMultiDict& operator=(const KxOgMultiDict&) = delete;

    // The value vector of the key, inserted empty when absent.
    Values* FindOrInsert(const void* const* key, int32_t length);
    Values* Find(const void* const* key, int32_t length) const;  // null when absent
    // Links a record stored in a value vector into the chain, so that Destroy deletes it.
    void Own(KxOgMultiDictAttrib* record);
    // Frees the table with its keys and value vectors, deletes every chained record, then itself.
    void Destroy();

    int32_t GetCount() const { return m_count; }

private:
    struct Entry;

    KxOgMultiDict() = default;
    ~KxOgMultiDict();
    void Grow();

    Entry** m_buckets = nullptr;
    int32_t m_bucketCount = 0;
    int32_t m_count = 0;
    KxOgMultiDictAttrib* m_chain = nullptr;
};
