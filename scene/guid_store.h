#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "storage/guid.h"

class KxUReadStream;
class KxUWriteStream;

// The GUIDs of a partition's nodes, sorted by KxUGuid::Less once Sort has run; a node names its
// GUID by the 1-based store index (0: none). Counted by hand: every holder adds a reference and
// gives it back through Release. Duplicates are kept.
class KX_API KxOaGuidStore {
public:
    KxOaGuidStore() = default;
    KxOaGuidStore(const KxOaGuidStore& other);  // references 0, the same GUIDs in the same order
    KxOaGuidStore& operator=(const KxOaGuidStore&) = delete;

    void AddRef() { ++m_references; }
    // Frees the store unless another holder remains.
    void Release();
    // Gives up a reference without freeing: a store handed on at count 0, for its taker to own.
    void ReleaseWithoutDelete() { --m_references; }
    uint32_t GetReferences() const { return m_references; }

    void ClearAndReserve(uint32_t count);
    void Add(const KxUGuid& guid);
    void Sort();
    uint32_t GetCount() const { return m_count; }
    const KxUGuid* GetByIndex(uint32_t index) const;  // null for 0 and beyond the count
    uint32_t IndexOf(const KxUGuid& guid) const;      // 0 when absent
    bool Contains(const KxUGuid& guid) const;
    // The index in this store of other's GUID at index; 0 when it has none or this store lacks it.
    uint32_t TranslateIndex(const KxOaGuidStore* other, uint32_t index) const;
    // The union of the two sorted stores; a GUID in both is kept once.
    void Merge(const KxOaGuidStore* other);

    void Write(KxUWriteStream* stream) const;
    // Keeps the stored order. The count is not trusted: the array grows as GUIDs arrive and the
    // read stops at the stream's first error.
    void Read(KxUReadStream* stream);

private:
    ~KxOaGuidStore();
    void Reallocate(uint32_t capacity);
    const KxUGuid* LowerBound(const KxUGuid& guid) const;

    uint32_t m_references = 0;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    KxUGuid* m_guids = nullptr;
};
