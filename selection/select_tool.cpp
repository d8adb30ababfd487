// The select tool's resolution of a picked occurrence to the occurrence it selects.
#include "selection/select_tool.h"

#include "kernel/kernel.h"
#include "runtime/vector.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/path.h"

namespace {

uint32_t KindOf(const KxOaInstanceLink* link) {
    return link->node->GetCollapseCode();
}

bool IsPartition(const KxOaInstanceLink* link) {
    return link->node->IsPartition();
}

// The number of child occurrences below the link.
int32_t ChildCount(const KxOaInstanceLink* link) {
    int32_t count = 0;
    for (const KxOaInstanceLink* child = link->firstChild; child && count < 2; child = child->nextSibling)
        ++count;
    return count;
}

}  // namespace

KxOaInstanceLink* KxOpSelectTool::ResolveLink(KxOpKernel* kernel, KxOaInstanceLink* link,
                                              int32_t resolution) {
    if (!kernel || !link) return nullptr;
    KxOaPath path;
    KxOaLinkGetNodePath(link, &path, nullptr);
    const int32_t model = kernel->GetModelIndexOfPath(&path);
    if (model < 0) return nullptr;
    // The links of the path from the top (position 0) down to the picked one (position n).
    KxUPtrVector<KxOaInstanceLink> links;
    KxOaLinkGetLinkPath(link, &links, nullptr);
    const int32_t n = links.GetLength() - 1;
    const KxOaNode* modelNode = kernel->GetModelRoot(model);
    int32_t root = 0;
    while (root < n && links[root]->node != modelNode) ++root;
    if (links[root]->node != modelNode) return link;

    switch (resolution) {
        case eModelRoot:
            return links[root];
        case eFirstLayer:
            for (int32_t i = root + 1; i <= n; ++i)
                if (KindOf(links[i]) == 2) return links[i];
            for (int32_t i = root + 1; i <= n; ++i)
                if (!IsPartition(links[i])) return links[i];
            return link;
        case eFirstObject:
            for (int32_t i = root + 1; i <= n; ++i) {
                const uint32_t kind = KindOf(links[i]);
                if (kind != 2 && kind != 3 && !IsPartition(links[i])) return links[i];
            }
            return link;
        case eDeepestKindOne:
            for (int32_t i = n; i > root; --i)
                if (KindOf(links[i]) == 1) return links[i];
            return link;
        case eAboveShared:
            for (int32_t i = root + 1; i <= n; ++i)
                if (links[i]->node->GetRefCount() > 1) return links[i - 1];
            return link;
        case eSingleChildChain: {
            KxOaInstanceLink* top = link;
            while (top->parent && ChildCount(top->parent) < 2) top = top->parent;
            return top;
        }
        case eNone:
        case eDeepestKindFour:
            for (int32_t i = n - 1; i > root; --i)
                if (KindOf(links[i]) == 4) return links[i];
            return link;
        default:
            return link;
    }
}
