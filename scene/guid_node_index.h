#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxOaNode;
class KxOaPartition;

// The nodes of a partition by GUID store index: one list per store entry, each node once, in the
// pre-order of the partition's instance tree. Built in one pass into a single array, so a look-up
// is a slice of it.
class KX_API KxOaGuidNodeIndex {
public:
    // Replaces the lists by those of the partition's instance tree and GUID store (none without a
    // store). A partition below it with a store of its own numbers its nodes in that store, so its
    // links are left out.
    void Build(KxOaPartition* partition);

    uint32_t GetListCount() const { return m_listCount; }
    // The nodes of a 1-based store index; none (count 0) for 0 and indices beyond the store.
    KxOaNode* const* GetList(uint32_t index, int32_t* count) const;

private:
    uint32_t m_listCount = 0;
    KxUIntVector m_starts;  // m_listCount + 1 offsets into m_nodes
    KxUPtrVector<KxOaNode> m_nodes;
};
