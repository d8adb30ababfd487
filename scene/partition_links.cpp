// The partition's instance tree: links are made here with plain new and freed here, a geometry
// link (the link of any node that is no group) as its own class. Every walk over a tree or a node
// graph keeps its own stack, so depth is bounded by memory, not by the call stack.
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/partition_link_handle.h"
#include "scene/path.h"
#include "viewer/visitor.h"

namespace {

// Change bits of a node: added and not linked yet, and a child list changed below.
constexpr uint32_t kPartitionLinksNew = 0x4;
constexpr uint32_t kPartitionLinksChildrenChanged = 0x400;

// The link's class follows its node's: a group (or partition) link, else a geometry link.
void PartitionLinksDelete(KxOaInstanceLink* link, const KxOaNode* node) {
    if (node->IsGroup())
        delete link;
    else
        delete static_cast<KxOaGeometryLink*>(link);
}

// Takes link out of its parent's child list.
void PartitionLinksDetach(KxOaInstanceLink* link) {
    if (!link->parent) return;
    KxOaInstanceLink** slot = &link->parent->firstChild;
    while (*slot && *slot != link) slot = &(*slot)->nextSibling;
    if (*slot) *slot = link->nextSibling;
    link->nextSibling = nullptr;
}

// Every link at or below root, root first.
void PartitionLinksCollect(KxOaInstanceLink* root, std::vector<KxOaInstanceLink*>* out) {
    const size_t first = out->size();
    out->push_back(root);
    for (size_t i = first; i < out->size(); ++i)
        for (KxOaInstanceLink* child = (*out)[i]->firstChild; child; child = child->nextSibling)
            out->push_back(child);
}

// A new link of node at the head of its list and of the parent's child list.
KxOaInstanceLink* PartitionLinksMake(KxOaInstanceLink* parent, KxOaNode* node) {
    KxOaInstanceLink* link =
        node->IsGroup() ? new KxOaInstanceLink(node, parent) : new KxOaGeometryLink(node, parent);
    link->nextInstance = node->GetFirstLink();
    node->SetFirstLink(link);
    if (parent) {
        link->nextSibling = parent->firstChild;
        parent->firstChild = link;
    }
    return link;
}

// The links of node among parent's children, in child order.
std::vector<KxOaInstanceLink*> PartitionLinksOfNodeUnder(KxOaInstanceLink* parent, const KxOaNode* node) {
    std::vector<KxOaInstanceLink*> links;
    for (KxOaInstanceLink* child = parent->firstChild; child; child = child->nextSibling)
        if (child->node == node) links.push_back(child);
    return links;
}

// How often the child at index occurs after it in the group's child list.
int32_t PartitionLinksLaterOccurrences(const KxOaGroup* group, int32_t index) {
    const KxOaNode* child = group->GetChild(index);
    int32_t later = 0;
    for (int32_t i = index + 1; i < group->GetChildCount(); ++i)
        if (group->GetChild(i) == child) ++later;
    return later;
}

// The link under parent that stands for the child slot index of parent's group, counted from the
// end: the slots after it are linked already. Null when parent holds fewer links of that node.
KxOaInstanceLink* PartitionLinksOfSlot(KxOaInstanceLink* parent, int32_t index) {
    const auto* group = static_cast<const KxOaGroup*>(parent->node);
    const std::vector<KxOaInstanceLink*> links = PartitionLinksOfNodeUnder(parent, group->GetChild(index));
    const auto later = size_t(PartitionLinksLaterOccurrences(group, index));
    return later < links.size() ? links[links.size() - 1 - later] : nullptr;
}

// Moves link, a child of parent, to stand just before the link of the child slot after index.
void PartitionLinksPlaceInChildOrder(KxOaInstanceLink* parent, KxOaInstanceLink* link, int32_t index) {
    PartitionLinksDetach(link);
    const auto* group = static_cast<const KxOaGroup*>(parent->node);
    KxOaInstanceLink* before =
        index + 1 < group->GetChildCount() ? PartitionLinksOfSlot(parent, index + 1) : nullptr;
    KxOaInstanceLink** slot = &parent->firstChild;
    while (*slot && *slot != before) slot = &(*slot)->nextSibling;
    link->nextSibling = *slot;
    *slot = link;
}

// Removes shapes from the hierarchy they sit in.
class PartitionLinksShapeRemover : public KxOcVisitor {
public:
    explicit PartitionLinksShapeRemover(KxOcTraversable* hierarchy) : m_hierarchy(hierarchy) {}
    void VisitShape(KxOcShape* shape) override { m_hierarchy->RemoveChild(shape); }

private:
    KxOcTraversable* m_hierarchy;
};

}  // namespace

void KxOaReattachLinkTree(KxOaInstanceLink* root) {
    // The mirror of the order in which links are built: a parent, then its children from the
    // last to the first, each with its subtree. Prepending in that order leaves every node's list
    // in pre-order.
    std::vector<KxOaInstanceLink*> pending{root};
    while (!pending.empty()) {
        KxOaInstanceLink* link = pending.back();
        pending.pop_back();
        link->nextInstance = link->node->GetFirstLink();
        link->node->SetFirstLink(link);
        for (KxOaInstanceLink* child = link->firstChild; child; child = child->nextSibling)
            pending.push_back(child);
    }
}

void KxOaNodeClearLinks(KxOaNode* node) {
    // A node without links has been cleared already, or was never linked, and nor was anything
    // below it: the empty list marks the nodes visited.
    std::vector<KxOaNode*> pending{node};
    bool first = true;
    while (!pending.empty()) {
        KxOaNode* at = pending.back();
        pending.pop_back();
        if (!at->GetFirstLink() && !first) continue;
        first = false;
        at->SetFirstLink(nullptr);
        if (!at->IsGroup()) continue;
        const auto* group = static_cast<const KxOaGroup*>(at);
        for (int32_t i = 0; i < group->GetChildCount(); ++i) pending.push_back(group->GetChild(i));
    }
}

void KxOaPartition::TellObservers(KxOaInstanceLink* root) {
    // An observer may leave the list while it is told; the one now at the same place is next.
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) {
        KxOaPathLinkObserver* observer = m_observers.GetAt(i);
        observer->OnLinksDestroyed(root);
        if (i < m_observers.GetLength() && m_observers.GetAt(i) != observer) --i;
    }
}

void KxOaPartition::FreeTree(KxOaInstanceLink* root) {
    PartitionLinksDetach(root);
    std::vector<KxOaInstanceLink*> links;
    PartitionLinksCollect(root, &links);
    for (KxOaInstanceLink* link : links) PartitionLinksDelete(link, link->node);
}

void KxOaPartition::BuildInstanceLinks(KxOaInstanceLink* parent, KxOaNode* node, bool reuse) {
    // Children are taken from the last to the first, each with its whole subtree before the
    // previous sibling, so that prepending leaves every child list in child order.
    std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> pending;
    pending.emplace_back(parent, node);
    while (!pending.empty()) {
        auto [above, at] = pending.back();
        pending.pop_back();
        if (reuse && above && at->IsPartition()) {
            auto* placed = static_cast<KxOaPartition*>(at);
            if (placed->m_pendingRootLink && placed->m_fragmentsComplete && !placed->GetFirstLink()) {
                placed->TakeBackTree(above);
                continue;
            }
        }
        KxOaInstanceLink* link = PartitionLinksMake(above, at);
        if (!at->IsGroup()) continue;
        const auto* children = static_cast<KxOaGroup*>(at);
        for (int32_t i = 0; i < children->GetChildCount(); ++i)
            pending.emplace_back(link, children->GetChild(i));
    }
}

void KxOaPartition::TakeBackTree(KxOaInstanceLink* parent) {
    KxOaInstanceLink* root = m_pendingRootLink;
    m_pendingRootLink = nullptr;
    root->parent = parent;
    root->nextSibling = parent->firstChild;
    parent->firstChild = root;
    KxOaReattachLinkTree(root);
    KxOaPartition* owner = KxOaLinkGetTopPartition(parent);
    if (!owner || owner == this) return;
    owner->PrependLinkHandles(this);
    MoveObserversTo(owner);
}

void KxOaPartition::BuildInstanceLinksExceptNew(KxOaInstanceLink* parent, KxOaNode* node) {
    std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> pending;
    pending.emplace_back(parent, node);
    while (!pending.empty()) {
        auto [above, at] = pending.back();
        pending.pop_back();
        const uint32_t flags = at->GetFlagWord();
        if (flags & kPartitionLinksNew) continue;
        if (!(flags & kPartitionLinksChildrenChanged)) {
            BuildInstanceLinks(above, at, false);
            continue;
        }
        KxOaInstanceLink* link = PartitionLinksMake(above, at);
        if (!at->IsGroup()) continue;
        const auto* children = static_cast<KxOaGroup*>(at);
        for (int32_t i = 0; i < children->GetChildCount(); ++i)
            pending.emplace_back(link, children->GetChild(i));
    }
}

void KxOaPartition::RelinkNewNodes(KxOaInstanceLink* parent, int32_t index, KxOaNode* node) {
    // Children are visited from the last to the first, so that the slot after a new child is
    // linked when the child's link is put before it.
    struct Visit {
        KxOaInstanceLink* parent;
        int32_t index;
        KxOaNode* node;
    };
    std::vector<Visit> pending{{parent, index, node}};
    while (!pending.empty()) {
        const Visit visit = pending.back();
        pending.pop_back();
        const uint32_t flags = visit.node->GetFlagWord();
        if (flags & kPartitionLinksNew) {
            BuildInstanceLinks(visit.parent, visit.node, true);
            if (visit.parent)
                PartitionLinksPlaceInChildOrder(visit.parent, visit.node->GetFirstLink(), visit.index);
            continue;
        }
        if (!visit.node->IsGroup() || !(flags & kPartitionLinksChildrenChanged)) continue;
        KxOaInstanceLink* own = nullptr;
        if (visit.parent) {
            own = PartitionLinksOfSlot(visit.parent, visit.index);
        } else {
            for (own = visit.node->GetFirstLink(); own && own->parent; own = own->nextInstance) {
            }
        }
        if (!own) continue;
        const auto* group = static_cast<const KxOaGroup*>(visit.node);
        for (int32_t i = 0; i < group->GetChildCount(); ++i) pending.push_back({own, i, group->GetChild(i)});
    }
}

void KxOaPartition::ClearInstanceLinks(bool free) {
    KxOaInstanceLink* root = GetFirstLink();
    std::vector<KxOaInstanceLink*> links;
    for (KxOaInstanceLink* own = root; own; own = own->nextInstance) PartitionLinksCollect(own, &links);
    for (KxOaInstanceLink* link : links) link->node->SetFirstLink(nullptr);
    SetFirstLink(nullptr);
    if (!free || !root) return;
    ReleaseLinkHandles();
    // Each of the partition's own occurrences roots a tree of its own.
    for (KxOaInstanceLink* own = root; own;) {
        KxOaInstanceLink* next = own->nextInstance;
        TellObservers(own);
        FreeTree(own);
        own = next;
    }
}

void KxOaPartition::InvalidateHierarchy() {
    // A tree that a container holds is the container's to throw away; a partition placed inside
    // another partition's tree leaves that tree to its owner.
    bool ownTree = true;
    for (KxOaInstanceLink* first = GetFirstLink(); first && first->parent;) {
        KxOaNode* above = first->parent->node;
        if (!above->IsPartition() || !static_cast<KxOaPartition*>(above)->IsContainer()) {
            ownTree = false;
            break;
        }
        static_cast<KxOaPartition*>(above)->InvalidateHierarchy();
        KxOaInstanceLink* now = GetFirstLink();
        if (now == first && now->parent) {
            ownTree = false;  // the container's tree is not its own either
            break;
        }
        first = now;
    }
    if (ownTree && GetFirstLink()) {
        if (IsContainer())
            ReleaseContainerTree();
        else
            ClearInstanceLinks(true);
    }
    DiscardHierarchy();
    DiscardPending();
}

void KxOaPartition::ReleaseContainerTree() {
    // The child partitions keep their trees as trees of their own; anything else below the
    // container's root goes with it.
    KxOaInstanceLink* root = GetFirstLink();
    TellObservers(root);
    std::vector<KxOaInstanceLink*> doomed;
    for (KxOaInstanceLink* child = root->firstChild; child;) {
        KxOaInstanceLink* next = child->nextSibling;
        child->parent = nullptr;
        child->nextSibling = nullptr;
        if (!child->node->IsPartition()) PartitionLinksCollect(child, &doomed);
        child = next;
    }
    root->firstChild = nullptr;
    HandLinkHandlesToOwners(root);
    for (KxOaInstanceLink* link : doomed) link->node->SetFirstLink(nullptr);
    for (KxOaInstanceLink* link : doomed) PartitionLinksDelete(link, link->node);
    SetFirstLink(root->nextInstance);
    delete root;
}

void KxOaPartition::HandLinkHandlesToOwners(const KxOaInstanceLink* freedRoot) {
    // A handle whose link now belongs to a tree of its own goes to that tree's partition; the
    // handles of the tree about to be freed, and of links left in no partition's tree, are freed.
    KxOaLinkHandle* handle = m_linkHandles;
    m_linkHandles = nullptr;
    KxOaLinkHandle** kept = &m_linkHandles;
    while (handle) {
        KxOaLinkHandle* next = handle->next;
        KxOaPartition* owner = KxOaLinkGetTopPartition(handle->link);
        if (owner == this && (!freedRoot || KxOaLinkGetRoot(handle->link) != freedRoot)) {
            handle->next = nullptr;
            *kept = handle;
            kept = &handle->next;
        } else if (owner && owner != this) {
            handle->next = owner->m_linkHandles;
            owner->m_linkHandles = handle;
        } else {
            delete handle;
        }
        handle = next;
    }
}

void KxOaPartition::OnChildRemoved(KxOaGroup* parent, KxOaNode* child, int32_t index) {
    if (!GetFirstLink()) return;
    // The removed slot is the k-th occurrence of child in the child list, so under each
    // occurrence of parent its link is the k-th child link of that node.
    int32_t occurrence = 1;
    if (index >= 0 && index < parent->GetChildCount() && parent->GetChild(index) == child) {
        occurrence = 0;
        for (int32_t i = 0; i <= index; ++i)
            if (parent->GetChild(i) == child) ++occurrence;
    }
    // Each such link leaves its parent's child list, is told, has its shapes leave the hierarchy,
    // and marks everything below it dead by losing its node.
    std::vector<KxOaInstanceLink*> doomed;
    std::vector<KxOaNode*> nodes;
    for (KxOaInstanceLink* above = parent->GetFirstLink(); above; above = above->nextInstance) {
        const std::vector<KxOaInstanceLink*> links = PartitionLinksOfNodeUnder(above, child);
        if (size_t(occurrence) > links.size()) continue;
        KxOaInstanceLink* link = links[size_t(occurrence) - 1];
        TellObservers(link);
        PartitionLinksDetach(link);
        const size_t first = doomed.size();
        PartitionLinksCollect(link, &doomed);
        for (size_t i = first; i < doomed.size(); ++i) {
            if (!doomed[i]->node->IsGroup()) RemoveLinkShapes(doomed[i]);
            nodes.push_back(doomed[i]->node);
            doomed[i]->node = nullptr;
        }
    }
    if (doomed.empty()) return;
    FreeDeadLinkHandles();
    // Each node's list drops its dead links once; the node then tells the link's class.
    std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> dead(doomed.size());
    for (size_t i = 0; i < doomed.size(); ++i) dead[i] = {doomed[i], nodes[i]};
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    for (KxOaNode* node : nodes) {
        KxOaInstanceLink* kept = nullptr;
        KxOaInstanceLink** tail = &kept;
        for (KxOaInstanceLink* link = node->GetFirstLink(); link; link = link->nextInstance) {
            if (!link->node) continue;
            *tail = link;
            tail = &link->nextInstance;
        }
        *tail = nullptr;
        node->SetFirstLink(kept);
    }
    for (const auto& [link, node] : dead) PartitionLinksDelete(link, node);
}

void KxOaPartition::RemoveLinkShapes(KxOaInstanceLink* link) {
    // Without a hierarchy the shapes belong to whoever made them; they only lose their link.
    if (!m_hierarchy) {
        KxOaCoreShape::ClearLinkShapes(link);
        return;
    }
    PartitionLinksShapeRemover remover(m_hierarchy);
    KxOaCoreShape::DetachLinkShapes(link, &remover);
}

void KxOaPartition::RefreshLinkLists() {
    KxOaInstanceLink* root = GetFirstLink();
    if (!root) return;
    KxOaNodeClearLinks(this);
    KxOaReattachLinkTree(root);
}

void KxOaPartition::DiscardPending() {
    for (int32_t i = 0; i < m_fragments.GetLength(); ++i) {
        KxOaCoreShape* fragment = m_fragments.GetAt(i);
        if (fragment->link) KxOaCoreShape::ClearLinkShapes(fragment->link);
        delete fragment;
    }
    m_fragments.Resize(0);
    KxOaInstanceLink* root = m_pendingRootLink;
    if (!root) return;
    ReleaseLinkHandles();
    TellObservers(root);
    m_pendingRootLink = nullptr;
    FreeTree(root);
}

void KxOaPartition::DistributePendingToChildren() {
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        if (!GetChild(i)->IsPartition()) return;
        auto* child = static_cast<KxOaPartition*>(GetChild(i));
        child->DiscardPending();
        child->m_fragmentsComplete = m_fragmentsComplete;
    }
    // The container's fragments are the shapes of its children's occurrences: they go with them.
    m_fragments.Resize(0);
    if (KxOaInstanceLink* root = m_pendingRootLink) {
        // Links of anything but a partition stay below the root and go with it.
        KxOaInstanceLink** rest = &root->firstChild;
        for (KxOaInstanceLink* link = root->firstChild; link;) {
            KxOaInstanceLink* next = link->nextSibling;
            if (!link->node->IsPartition()) {
                *rest = link;
                rest = &link->nextSibling;
                link = next;
                continue;
            }
            link->parent = nullptr;
            link->nextSibling = nullptr;
            auto* owner = static_cast<KxOaPartition*>(link->node);
            owner->m_pendingRootLink = link;
            for (KxOaLeafIterator leaves(link); leaves.current; leaves.Next()) {
                const KxUPtrVector<KxOaCoreShape>& shapes = KxOaLinkAsGeometry(leaves.current)->shapes;
                for (int32_t i = 0; i < shapes.GetLength(); ++i) {
                    shapes.GetAt(i)->flags |= KxOcBaseTraversable::ePinned;
                    owner->m_fragments.PushBack(shapes.GetAt(i));
                }
            }
            link = next;
        }
        *rest = nullptr;
        HandLinkHandlesToOwners(root);
        TellObservers(root);
        m_pendingRootLink = nullptr;
        FreeTree(root);
    } else {
        HandLinkHandlesToOwners(nullptr);
    }
    if (GetChildCount() == 1) {
        MoveObserversTo(static_cast<KxOaPartition*>(GetChild(0)));
        return;
    }
    // Observers left with nobody cannot leave this list themselves any more.
    ForgetObservers();
    m_observers.Resize(0);
}

void KxOaPartition::ReleaseLinkHandles() {
    while (KxOaLinkHandle* handle = m_linkHandles) {
        m_linkHandles = handle->next;
        delete handle;
    }
}

void KxOaPartition::FreeDeadLinkHandles() {
    KxOaLinkHandle** slot = &m_linkHandles;
    while (KxOaLinkHandle* handle = *slot) {
        if (handle->link->node) {
            slot = &handle->next;
            continue;
        }
        *slot = handle->next;
        delete handle;
    }
}

void KxOaPartition::PrependLinkHandles(KxOaPartition* from) {
    KxOaLinkHandle* first = from->m_linkHandles;
    if (!first) return;
    from->m_linkHandles = nullptr;
    KxOaLinkHandle* last = first;
    while (last->next) last = last->next;
    last->next = m_linkHandles;
    m_linkHandles = first;
}

KxOaLinkHandle* KxOaPartition::GetLinkHandle(KxOaInstanceLink* link) {
    KxOaPartition* owner = KxOaLinkGetTopPartition(link);
    if (!owner) return nullptr;
    for (KxOaLinkHandle* handle = owner->m_linkHandles; handle; handle = handle->next) {
        if (!handle->IsFree()) continue;
        handle->link = link;
        return handle;
    }
    auto* handle = new KxOaLinkHandle(link);
    handle->next = owner->m_linkHandles;
    owner->m_linkHandles = handle;
    return handle;
}

void KxOaPartition::GetLinkHandles(KxOaInstanceLink* const* links, int32_t count, KxOaLinkHandle** out) {
    std::unordered_map<KxOaPartition*, std::vector<KxOaLinkHandle*>> freeHandles;
    for (int32_t i = 0; i < count; ++i) {
        KxOaPartition* owner = links[i] ? KxOaLinkGetTopPartition(links[i]) : nullptr;
        out[i] = nullptr;
        if (!owner) continue;
        auto [entry, added] = freeHandles.try_emplace(owner);
        std::vector<KxOaLinkHandle*>& reusable = entry->second;
        if (added)
            for (KxOaLinkHandle* handle = owner->m_linkHandles; handle; handle = handle->next)
                if (handle->IsFree()) reusable.push_back(handle);
        KxOaLinkHandle* handle = nullptr;
        if (!reusable.empty()) {
            handle = reusable.back();
            reusable.pop_back();
            handle->link = links[i];
        } else {
            handle = new KxOaLinkHandle(links[i]);
            handle->next = owner->m_linkHandles;
            owner->m_linkHandles = handle;
        }
        out[i] = handle;
    }
}

KxOaPartition* KxOaLinkGetTopPartition(KxOaInstanceLink* link) {
    while (link->parent) {
        KxOaNode* above = link->parent->node;
        if (above->IsPartition() && static_cast<KxOaPartition*>(above)->IsContainer()) break;
        link = link->parent;
    }
    return link->node->IsPartition() ? static_cast<KxOaPartition*>(link->node) : nullptr;
}

namespace {

// Nodes an object path passes through on its way to the object: partitions and groups that
// collapse into their parent.
bool PartitionLinksEnclosesObject(const KxOaNode* node) {
    const uint32_t collapse = node->GetCollapseCode();
    return node->IsPartition() || (node->IsGroup() && (collapse == 2 || collapse == 3));
}

}  // namespace

KxOaLinkHandle* KxOaPartition::GetObjectLinkHandle(KxOaLinkHandle* handle) {
    if (!handle || !handle->link) return nullptr;
    KxOaPath path;
    KxOaLinkGetNodePath(handle->link, &path, nullptr);
    for (int32_t i = 1; i < path.GetLength(); ++i) {
        if (PartitionLinksEnclosesObject(path.GetAt(i))) continue;
        path.SetLength(i + 1);
        break;
    }
    KxOaInstanceLink* link = KxOaPathFindLink(path);
    return link ? GetLinkHandle(link) : nullptr;
}
