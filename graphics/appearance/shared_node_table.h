#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

class KxOglNode;
class KxUReadStream;
class KxUWriteStream;

// Numbers graphics nodes so that a document stores each shared node once and refers to it by its
// index. Every node occurs once, counted by the table, at the index the dictionary maps it to.
class KX_API KxOglSharedNodeTable {
public:
    KxOglSharedNodeTable() = default;
    ~KxOglSharedNodeTable();  // releases every node
    KxOglSharedNodeTable(const KxOglSharedNodeTable&) = delete;
    KxOglSharedNodeTable& operator=(const KxOglSharedNodeTable&) = delete;

    // The node's index, appending (and counting) a node not yet known; -1 for null.
    int32_t IndexOf(KxOglNode* node);
    KxOglNode* Get(int32_t index) const;  // null outside 0 .. count - 1
    int32_t GetCount() const { return m_nodes.GetLength(); }
    void Clear();

    // The count, then each node as a typed reference in index order.
    void Write(KxUWriteStream* stream) const;
    // Replaces the table by a stored one; null references and repeats are skipped, and reading
    // ends at the first stream error.
    void Read(KxUReadStream* stream);

private:
    KxUDict m_indexOf;  // node -> index
    KxUPtrVector<KxOglNode> m_nodes;
};
