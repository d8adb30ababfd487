/*
 * Maps a node to an icon number by testing partition, geometry and group in that order, so the
 * cast to KxOaGroup is reached only after IsGroup has passed.
 */
#include "selection/node_kind_icon.h"

#include "scene/group.h"
#include "scene/node.h"

int32_t KxOpNodeKindIcon(const KxOaNode* node) {
    if (!node) return 0;
    if (node->IsPartition()) return 1;
    if (node->IsGeometry()) return 8;
    if (!node->IsGroup()) return 0;
    switch (node->GetCollapseCode()) {
        case 1: {
            const auto* group = static_cast<const KxOaGroup*>(node);
            // The null check covers an empty child slot, which gives 6.
            const bool singleGeometry = group->GetChildCount() == 1 && group->GetChild(0) &&
                                        group->GetChild(0)->IsGeometry();
            return singleGeometry ? 7 : 6;
        }
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
            return 5;
        default:
            return 4;
    }
}
