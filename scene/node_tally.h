#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

class KxOaNode;

// How often each node was named by a list of references, in the order the nodes were first named:
// the readers of node references that name a node by several of its occurrences take the node
// most of them name.
class KX_API KxOaNodeTally {
public:
    void Add(KxOaNode* node);
    // The node named most often, the first named of a tie; null when none was.
    KxOaNode* GetMost() const;
    int32_t GetNodeCount() const { return m_seen.GetLength(); }

private:
    KxUPtrVector<KxOaNode> m_seen;
    KxUDict m_counts;  // node -> how often
};
