// The partition's traversal hierarchy: building it from the node graph, from a container's
// children or from the fragments kept aside, attaching and discarding it, its box, and taking it
// apart again.
#include "scene/partition_hierarchy.h"

#include <algorithm>
#include <cfloat>
#include <unordered_set>
#include <vector>

#include "geometry/geometry_piece.h"
#include "kernel/progress.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/plot_shapes.h"
#include "scene/type_registry.h"
#include "viewer/dynamic_group.h"

namespace {

// Change bits of a partition node: a node added (0x4), children changed below (0x400), and the
// changes below that an update pass cannot apply to fragments (every descendant bit but 0x400).
constexpr uint32_t kHierarchyNewNode = 0x4;
constexpr uint32_t kHierarchyChildrenChanged = 0x400;
constexpr uint32_t kHierarchyFullBuildChanges = 0xFB00;
// What a build tells the partition's parents.
constexpr uint32_t kHierarchyBuiltNotice = 0xEF;
// The weight change bit an empty hierarchy carries until committed.
constexpr uint32_t kHierarchyWeightChanged = 2;
// The shape flags that came from its piece.
constexpr uint32_t kHierarchyPieceFlags = 0x1F;

bool HierarchyIsContainerNode(const KxOaNode* node) {
    return node->IsPartition() && static_cast<const KxOaPartition*>(node)->IsContainer();
}

// The geometry nodes a build will make, each once.
class HierarchyProgressCounter {
public:
    explicit HierarchyProgressCounter(bool changedOnly) : m_changedOnly(changedOnly) {}

    int32_t Count(KxOaNode* top) {
        std::vector<KxOaNode*> pending{top};
        while (!pending.empty()) {
            KxOaNode* node = pending.back();
            pending.pop_back();
            if (!m_seen.insert(node).second) continue;
            if (node->IsGeometry()) {
                ++m_count;
                continue;
            }
            if (!node->IsGroup()) continue;
            if (m_changedOnly && node != top && !(node->GetFlagWord() & (kHierarchyNewNode | 0x4400u))) continue;
            const auto* group = static_cast<const KxOaGroup*>(node);
            for (int32_t i = 0; i < group->GetChildCount(); ++i) {
                KxOaNode* child = group->GetChild(i);
                if (m_changedOnly && child->IsGeometry() && !(child->GetFlagWord() & kHierarchyNewNode)) continue;
                pending.push_back(child);
            }
        }
        return m_count;
    }

private:
    std::unordered_set<const KxOaNode*> m_seen;
    int32_t m_count = 0;
    bool m_changedOnly;
};

struct HierarchyProgress {
    KxUProgress* progress;
    int32_t total;
};

bool HierarchyReportProgress(int32_t count, void* data) {
    const auto* report = static_cast<const HierarchyProgress*>(data);
    const double fraction = report->total < 1 ? 1.0 : std::min(1.0, double(count) / double(report->total));
    return report->progress->Update(fraction);
}

// The shape's piece goes back into its node: an attribute already over its geometry only takes
// the extra byte, else a new one carries the geometry (a sheet's as plot geometry).
void HierarchyKeepAsAttribute(KxOaExGeometry* node, KxOaCoreShape* shape, uint8_t extra, bool plot) {
    const int32_t attributeType = KxOaExGeometryAttribute::GetClassType();
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        if (node->IsPagedOutAt(i)) continue;
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (!KxOaTypeIsKindOf(attribute->GetType(), attributeType)) continue;
        const KxOaGeometryPiece* item = static_cast<KxOaExGeometryAttribute*>(attribute)->GetItem();
        if (!item || item->geometryRef != shape->geometryRef) continue;
        attribute->SetExtraByte(extra);
        return;
    }
    if (plot) {
        KxOaPlotShapeKeepAsAttribute(node, shape);
        return;
    }
    auto* attribute = new KxOaExGeometryAttribute;
    attribute->SetItem(new KxOaGeometryPiece(shape->geometryRef, int32_t(shape->primitiveCount),
                                             int32_t(shape->shapeFlags & kHierarchyPieceFlags),
                                             int32_t(shape->GetKindBits())));
    attribute->SetExtraByte(extra);
    node->AddAttribute(attribute);
}

}  // namespace

void KxOaTravSensor::MarkDirty(uint32_t mask) {
    if (partition->GetBuildDepth() == 0) partition->TellSensors(mask >> 8);
}

void KxOaHierarchyBuilder::AddShape(KxOaCoreShape* shape) {
    m_builder.AddShape(shape);
}

KxOcTraversable* KxOaHierarchyBuilder::TakeHierarchy(uint32_t kind) {
    if (kind == 2) {
        KxUVoidPtrVector leaves;
        m_builder.BuildLeaves(&leaves);
        return KxOcHierarchyBuilder::BuildDynamicTree(&leaves, kDynamicFanOut);
    }
    KxOcStaticBase* built = m_builder.BuildStatic();
    if (!built) {
        // An empty model still draws through a hierarchy; its weight never wins a priority.
        auto* empty = new KxOcStaticGroup;
        empty->priorityScale = DBL_MAX;
        empty->MarkDirty(kHierarchyWeightChanged);
        return empty;
    }
    if (!built->IsLeafLevel()) return built;
    KxOcBaseTraversable* only = built;
    return new KxOcStaticGroup(&only, 1);
}

KxOaPartition* KxOaPartition::GetOutermostPartition() {
    KxOaPartition* at = this;
    while (KxOaInstanceLink* first = at->GetFirstLink()) {
        if (!first->parent) break;
        KxOaNode* above = first->parent->node;
        if (!HierarchyIsContainerNode(above)) return nullptr;
        at = static_cast<KxOaPartition*>(above);
    }
    return at;
}

int32_t KxOaPartition::UpdateHierarchy(int32_t mode, KxUProgress* progress) {
    KxOaPartition* outermost = GetOutermostPartition();
    if (!outermost) return 0;
    if (!progress) return outermost->BuildHierarchy(mode, nullptr, nullptr);
    HierarchyProgressCounter counter(mode == 1 && outermost->m_hierarchy);
    HierarchyProgress report = {progress, counter.Count(outermost)};
    return outermost->BuildHierarchy(mode, HierarchyReportProgress, &report);
}

bool KxOaPartition::NeedsHierarchyUpdate() const {
    return GetChangeWord() != 0 || !m_hierarchy || m_hierarchy->GetDirtyWord() != 0;
}

int32_t KxOaPartition::BuildHierarchy(int32_t mode, KxOaGraphReader::ProgressCallback callback, void* data) {
    if (mode == 1 && GetChangeWord() == 0 && m_hierarchy && m_hierarchy->GetDirtyWord() == 0) return 1;
    if ((IsContainer() && GetAttributeCount() > 0) || m_buildBlocked) return 0;
    ++m_buildDepth;
    if (mode == 0) {
        InvalidateHierarchy();
    } else if (IsContainer() && (GetChangeWord() & kHierarchyChildrenChanged)) {
        for (int32_t i = 0; i < GetChildCount(); ++i)
            if (GetChild(i)->GetFlagWord() & kHierarchyNewNode) {
                InvalidateHierarchy();
                break;
            }
    }
    int32_t result = 0;
    if (m_hierarchy) {
        result = BuildInPlace(mode, callback, data);
    } else {
        KxOcTraversable* built =
            IsContainer() ? BuildContainerHierarchy(mode, callback, data) : BuildFromGraph(mode, callback, data);
        if (built) {
            SetHierarchy(built);
            result = 1;
        }
    }
    --m_buildDepth;
    NotifyParents(kHierarchyBuiltNotice);
    return result;
}

int32_t KxOaPartition::BuildInPlace(int32_t mode, KxOaGraphReader::ProgressCallback callback, void* data) {
    int32_t result = 1;
    if (GetChangeWord() == 0) {
        // Nothing of its own changed: only the hierarchy's own changes are committed.
    } else if (IsContainer()) {
        for (int32_t i = 0; i < GetChildCount() && result; ++i) {
            if (!GetChild(i)->IsPartition()) {
                result = 0;
                break;
            }
            auto* child = static_cast<KxOaPartition*>(GetChild(i));
            result = child->BuildHierarchy(mode, callback, data);
            child->m_flags &= ~0xFFu;
        }
    } else {
        if (GetChangeWord() & kHierarchyChildrenChanged) {
            KxOaInstanceLink* first = GetFirstLink();
            RelinkNewNodes(first ? first->parent : nullptr, 0, this);
        }
        KxOaGraphWriter writer;
        writer.SetHierarchy(m_hierarchy);
        KxOaGraphReader reader;
        reader.SetProgress(callback, data);
        reader.Run(this, KxOaGraphReader::kUpdatePass, &writer);
        if (reader.IsCancelled()) result = 0;
    }
    if (m_hierarchy->GetDirtyWord() != 0) m_hierarchy->Update(m_hierarchy->flags);
    return result;
}

KxOcTraversable* KxOaPartition::BuildContainerHierarchy(int32_t mode, KxOaGraphReader::ProgressCallback callback,
                                                        void* data) {
    // The container's own links are made anew over the children's trees.
    if (GetFirstLink()) InvalidateHierarchy();
    auto* delegate = new KxOaDelegateTraversable(GetChildCount());
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        auto* child = GetChild(i)->IsPartition() ? static_cast<KxOaPartition*>(GetChild(i)) : nullptr;
        if (!child || !child->BuildHierarchy(mode, callback, data) || !child->m_hierarchy) {
            delete delegate;
            return nullptr;
        }
        // Linked at once, so that a delegate given up lets go of exactly what it holds.
        delegate->children[i] = child->m_hierarchy;
        child->m_hierarchy->AddParent(delegate);
        child->m_flags &= ~0xFFu;
    }
    delegate->LinkChildren();
    delegate->Update(delegate->flags);
    ClearFlags();
    LinkChildTrees();
    return delegate;
}

void KxOaPartition::LinkChildTrees() {
    auto* root = new KxOaInstanceLink(this, nullptr);
    root->nextInstance = GetFirstLink();
    SetFirstLink(root);
    for (int32_t i = GetChildCount() - 1; i >= 0; --i) {
        KxOaInstanceLink* child = GetChild(i)->GetFirstLink();
        child->parent = root;
        child->nextSibling = root->firstChild;
        root->firstChild = child;
    }
}

KxOcTraversable* KxOaPartition::BuildFromGraph(int32_t mode, KxOaGraphReader::ProgressCallback callback,
                                               void* data) {
    KxOaHierarchyBuilder builder;
    KxOaGraphWriter writer;
    writer.SetBuilder(&builder);
    KxOaGraphReader reader;
    reader.SetProgress(callback, data);
    if (!m_pendingRootLink || (GetChangeWord() & kHierarchyFullBuildChanges)) {
        // A tree left from an earlier build names the old shapes: the graph makes it anew.
        InvalidateHierarchy();
        BuildInstanceLinks(nullptr, this, mode == 1);
        reader.Run(this, mode != 0 ? KxOaGraphReader::kFullPassWithFragments : KxOaGraphReader::kFullPass, &writer);
    } else {
        const bool childrenChanged = (GetChangeWord() & kHierarchyChildrenChanged) != 0;
        RestorePending(&builder);
        if (childrenChanged) {
            if (GetFlagWord() & kHierarchyNewNode) {
                ClearInstanceLinks(true);
                BuildInstanceLinks(nullptr, this, true);
            } else {
                KxOaInstanceLink* root = GetFirstLink();
                while (root && root->parent) root = root->nextInstance;
                for (int32_t i = GetChildCount() - 1; i >= 0 && root; --i) RelinkNewNodes(root, i, GetChild(i));
            }
            reader.Run(this, KxOaGraphReader::kUpdatePass, &writer);
        }
    }
    KxOcTraversable* built = builder.TakeHierarchy(m_kind);
    if (!reader.IsCancelled()) return built;
    // The shapes made so far go with the unfinished hierarchy, the tree with them.
    delete built;
    InvalidateHierarchy();
    return nullptr;
}

void KxOaPartition::RestorePending(KxOaHierarchyBuilder* builder) {
    for (int32_t i = 0; i < m_fragments.GetLength(); ++i) {
        KxOaCoreShape* fragment = m_fragments.GetAt(i);
        fragment->flags &= ~KxOcBaseTraversable::ePinned;
        builder->AddShape(fragment);
    }
    m_fragments.Resize(0);
    KxOaInstanceLink* root = m_pendingRootLink;
    m_pendingRootLink = nullptr;
    KxOaReattachLinkTree(root);
}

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

KxOaInstanceLink* KxOaPartition::CutOwnTree() {
    KxOaInstanceLink* root = GetFirstLink();
    if (!root || !root->parent) return root;
    // A tree inside a container's is cut loose by throwing the container's away; inside any other
    // tree it is not this partition's to take apart.
    KxOaNode* above = root->parent->node;
    if (!HierarchyIsContainerNode(above)) return nullptr;
    static_cast<KxOaPartition*>(above)->InvalidateHierarchy();
    root = GetFirstLink();
    return root && !root->parent ? root : nullptr;
}

void KxOaPartition::KeepTreeAside(int32_t fragmentsComplete) {
    KxOaInstanceLink* root = CutOwnTree();
    if (!root) return;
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

void KxOaPartition::SyncHierarchy(int32_t mode, int32_t value) {
    if (!m_hierarchy) return;
    if (GetChangeWord() != 0 || m_hierarchy->GetDirtyWord() != 0) UpdateHierarchy(1, nullptr);
    if (!m_hierarchy || !GetFirstLink()) return;
    if (mode == 1) {
        KeepTreeAside(value);
        return;
    }
    KxOaInstanceLink* root = CutOwnTree();
    if (!root) return;
    const int32_t geometryType = KxOaExGeometry::GetClassType();
    const bool plot = GetPlotMode() != 0;
    for (KxOaInstanceLink* own = root; own; own = own->nextInstance) {
        for (KxOaLeafIterator leaves(own); leaves.current; leaves.Next()) {
            KxOaNode* node = leaves.current->node;
            if (!KxOaTypeIsKindOf(node->GetType(), geometryType)) continue;
            const KxUPtrVector<KxOaCoreShape>& shapes = KxOaLinkAsGeometry(leaves.current)->shapes;
            for (int32_t i = 0; i < shapes.GetLength(); ++i)
                HierarchyKeepAsAttribute(static_cast<KxOaExGeometry*>(node), shapes.GetAt(i), uint8_t(value), plot);
        }
    }
    ClearInstanceLinks(true);
    DiscardHierarchy();
}
