/*
 * Searches the child lists below a group depth first, with a stack of groups still to open and a
 * set of those already met.
 */
#include "scene/node_contains.h"

#include "runtime/dict.h"
#include "runtime/vector.h"
#include "scene/group.h"

bool KxOaNodeContainsNode(KxOaNode* a, const KxOaNode* b) {
    if (!a || !b) return false;
    if (a == b) return true;
    if (!a->IsGroup()) return false;
    KxUPtrVector<KxOaGroup> pending;
    KxUDict visited;
    pending.PushBack(static_cast<KxOaGroup*>(a));
    visited.AddInt(reinterpret_cast<uintptr_t>(a), nullptr);
    while (!pending.IsEmpty()) {
        KxOaGroup* group = pending.GetAt(pending.GetLength() - 1);
        pending.Resize(pending.GetLength() - 1);
        const int32_t count = group->GetChildCount();
        for (int32_t i = 0; i < count; ++i) {
            KxOaNode* child = group->GetChild(i);
            // Tested before the group and visited checks, so a leaf, which is never recorded,
            // still matches.
            if (child == b) return true;
            if (!child || !child->IsGroup()) continue;
            // A group already recorded is not stacked again.
            if (!visited.AddInt(reinterpret_cast<uintptr_t>(child), nullptr)) continue;
            pending.PushBack(static_cast<KxOaGroup*>(child));
        }
    }
    return false;
}
