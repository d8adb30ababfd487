/*
 * Counts mentions in a dictionary keyed by node address, with a vector beside it holding each node
 * once in first-mention order.
 */
#include "scene/node_tally.h"

void KxOaNodeTally::Add(KxOaNode* node) {
    void** slot = m_counts.SlotOfInt(reinterpret_cast<uintptr_t>(node));
    if (!*slot) m_seen.PushBack(node);
    *slot = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(*slot) + 1);
}

KxOaNode* KxOaNodeTally::GetMost() const {
    KxOaNode* best = nullptr;
    uintptr_t most = 0;
    for (int32_t i = 0; i < m_seen.GetLength(); ++i) {
        void* count = nullptr;
        m_counts.FindInt(reinterpret_cast<uintptr_t>(m_seen.GetAt(i)), &count);
        // With counts 2, 3, 3 the second node wins, as 3 > 3 fails.
        if (reinterpret_cast<uintptr_t>(count) > most) {
            most = reinterpret_cast<uintptr_t>(count);
            best = m_seen.GetAt(i);
        }
    }
    return best;
}
