// What the partition does with its traversal hierarchy without building one: attaching and
// discarding it, its box, and taking it apart into fragments while the tree is kept aside.
#include <vector>

#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/partition.h"

int32_t KxOaBBoxVisitor::Enter(KxOcTraversable* node, uint32_t, void*) {
    if (node->flags & KxOcBaseTraversable::eHidden) return 1;
    if (!node->IsLeafLevel()) return 0;
    // A leaf with a hidden shape has its shapes counted one by one.
    KxOcBaseTraversable** children = nullptr;
    const int32_t count = node->GetChildren(&children);
    for (int32_t i = 0; i < count; ++i)
        if (children[i] && (children[i]->flags & KxOcBaseTraversable::eHidden)) return 0;
    KxLBox3fExtendByBox(&box, &node->bounds);
    return 1;
}

void KxOaBBoxVisitor::VisitShape(KxOcShape* shape) {
    if (shape->flags & KxOcBaseTraversable::eHidden) return;
    KxLBox3f own;
    shape->GetBounds(&own);
    KxLBox3fExtendByBox(&box, &own);
}

void KxOaPartition::SetHierarchy(KxOcTraversable* hierarchy) {
    DiscardHierarchy();
    if (!hierarchy) return;
    if (hierarchy->GetDirtyWord() != 0) hierarchy->Update(hierarchy->flags);
    hierarchy->flags |= KxOcBaseTraversable::ePinned;
    KxOcTraversable::AddSensor(hierarchy, m_travSensor);
    m_hierarchy = hierarchy;
}

void KxOaPartition::DiscardHierarchy() {
    if (!m_hierarchy) return;
    KxOcTraversable::RemoveSensor(m_hierarchy, m_travSensor);
    delete m_hierarchy;
    m_hierarchy = nullptr;
}

void KxOaPartition::ComputeBoundingBox(bool skipHidden, KxLBox3f* out) {
    *out = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    if (!m_hierarchy) {
        for (int32_t i = 0; i < m_fragments.GetLength(); ++i) {
            const KxOaCoreShape* fragment = m_fragments.GetAt(i);
            if (skipHidden && (fragment->flags & KxOcBaseTraversable::eHidden)) continue;
            KxLBox3f own;
            fragment->GetBounds(&own);
            KxLBox3fExtendByBox(out, &own);
        }
        return;
    }
    if (!skipHidden) {
        *out = m_hierarchy->bounds;
        return;
    }
    KxOaBBoxVisitor visitor;
    m_hierarchy->Accept(&visitor, 0, nullptr);
    *out = visitor.box;
}

void KxOaPartition::KeepTreeAside(int32_t fragmentsComplete) {
    KxOaInstanceLink* root = GetFirstLink();
    if (!root) return;
    if (root->parent) {
        // A tree inside a container's is cut loose by throwing the container's away; inside any
        // other tree it is not this partition's to keep.
        KxOaNode* above = root->parent->node;
        if (!above->IsPartition() || !static_cast<KxOaPartition*>(above)->IsContainer()) return;
        static_cast<KxOaPartition*>(above)->InvalidateHierarchy();
        root = GetFirstLink();
        if (!root || root->parent) return;
    }
    // The shapes stay listed by their occurrences and pinned, so that no hierarchy deletes them.
    for (KxOaInstanceLink* own = root; own; own = own->nextInstance) {
        for (KxOaLeafIterator leaves(own); leaves.current; leaves.Next()) {
            const KxUPtrVector<KxOaCoreShape>& shapes = KxOaLinkAsGeometry(leaves.current)->shapes;
            for (int32_t i = 0; i < shapes.GetLength(); ++i) {
                shapes.GetAt(i)->flags |= KxOcBaseTraversable::ePinned;
                m_fragments.PushBack(shapes.GetAt(i));
            }
        }
    }
    m_pendingRootLink = root;
    KxOaNodeClearLinks(this);
    DiscardHierarchy();
    m_fragmentsComplete = fragmentsComplete;
}
