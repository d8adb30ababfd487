// The partition's traversal hierarchy: building it from the node graph, from a container's
// children or from the fragments kept aside, attaching and discarding it, its box, and taking it
// apart again.
#include "scene/partition_hierarchy.h"

#include <algorithm>
#include <cfloat>
#include <unordered_set>
#include <vector>

#include "geometry/geometry_piece.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/guid_attribute.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/plot_shapes.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "storage/progress.h"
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
    // A sheet of plot mode 1 counts the 2D shapes it will turn into core shapes.
    HierarchyProgressCounter(bool changedOnly, bool plotItems)
        : m_changedOnly(changedOnly), m_plotItems(plotItems) {}

    int32_t Count(KxOaNode* top) {
        std::vector<KxOaNode*> pending{top};
        while (!pending.empty()) {
            KxOaNode* node = pending.back();
            pending.pop_back();
            if (!m_seen.insert(node).second) continue;
            if (node->IsGeometry()) {
                m_count += m_plotItems ? node->CountPlotShapes() : 1;
                continue;
            }
            if (!node->IsGroup()) continue;
            if (m_changedOnly && node != top && !(node->GetFlagWord() & (kHierarchyNewNode | 0x4400u)))
                continue;
            const auto* group = static_cast<const KxOaGroup*>(node);
            for (int32_t i = 0; i < group->GetChildCount(); ++i) {
                KxOaNode* child = group->GetChild(i);
                if (m_changedOnly && child->IsGeometry() && !(child->GetFlagWord() & kHierarchyNewNode))
                    continue;
                pending.push_back(child);
            }
        }
        return m_count;
    }

private:
    std::unordered_set<const KxOaNode*> m_seen;
    int32_t m_count = 0;
    bool m_changedOnly;
    bool m_plotItems;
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

// Where a node's GUID comes from while a partition gathers its store: the store of the nearest
// partition above its first link that has one, when the node's index names an entry there, else
// its GUID attribute.
struct HierarchyGuidSource {
    const KxUGuid* guid = nullptr;
    KxOaGuidStore* store = nullptr;
    KxOaPartition* storeOwner = nullptr;
    KxOaGuidAttribute* attribute = nullptr;
};

HierarchyGuidSource HierarchyGuidSourceOf(KxOaNode* node) {
    HierarchyGuidSource source;
    if (node->GetStoreIndex() != 0) {
        for (KxOaInstanceLink* link = node->GetFirstLink(); link; link = link->parent) {
            if (!link->node->IsPartition()) continue;
            auto* partition = static_cast<KxOaPartition*>(link->node);
            KxOaGuidStore* store = partition->GetGuidStore();
            if (!store) continue;
            source.guid = store->GetByIndex(node->GetStoreIndex());
            if (!source.guid) break;
            source.store = store;
            source.storeOwner = partition;
            return source;
        }
    }
    source.attribute =
        static_cast<KxOaGuidAttribute*>(node->FindAttribute(KxOaGuidAttribute::GetClassType()));
    if (source.attribute) source.guid = &source.attribute->GetGuid();
    return source;
}

// A partition's shapes follow a change of its placement: their transforms and bounds.
constexpr uint32_t kHierarchyPlacementChanges =
    KxOaCoreShape::kNodeTransformChange | KxOaCoreShape::kBoundsChange;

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
    HierarchyProgressCounter counter(mode == 1 && outermost->m_hierarchy, outermost->GetPlotMode() == 1);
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
        KxOcTraversable* built = IsContainer() ? BuildContainerHierarchy(mode, callback, data)
                                               : BuildFromGraph(mode, callback, data);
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

KxOcTraversable* KxOaPartition::BuildContainerHierarchy(int32_t mode,
                                                        KxOaGraphReader::ProgressCallback callback,
                                                        void* data) {
    // The container's own links are made anew over the children's trees; a tree it kept aside
    // is theirs to build back from.
    if (GetFirstLink()) InvalidateHierarchy();
    if (m_pendingRootLink) DistributePendingToChildren();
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
        // A child whose links were cleared keeps its hierarchy but has no tree to join.
        if (!child) continue;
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
        MakeGuidStore();
        if (GetPlotMode() != 0) {
            // A sheet's geometry is its plot attributes; a stop keeps the shapes made so far.
            KxLBox2f extent;
            BuildPlotShapes(&builder, callback, data, &extent);
            const double plan[4] = {extent.min.x, extent.min.y, extent.max.x, extent.max.y};
            SetPlanExtent(plan);
            return builder.TakeHierarchy(m_kind);
        }
        reader.Run(this, mode != 0 ? KxOaGraphReader::kFullPassWithFragments : KxOaGraphReader::kFullPass,
                   &writer);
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
                for (int32_t i = GetChildCount() - 1; i >= 0 && root; --i)
                    RelinkNewNodes(root, i, GetChild(i));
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
    if (hierarchy == m_hierarchy) return;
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
    // What still holds the tree is a container's delegate, which must not keep a freed child.
    while (m_hierarchy->GetParentCount() > 0) {
        KxOcTraversable* holder = m_hierarchy->GetParentAt(0);
        auto* group = dynamic_cast<KxOcStaticBase*>(holder);
        const int32_t index = group ? group->IndexOfChild(m_hierarchy) : -1;
        if (index >= 0)
            group->RemoveChildAt(index);
        else
            m_hierarchy->RemoveParent(holder);
    }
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
    // A container's children lose their trees with it: their hierarchies go too, to be built back
    // from the kept tree once the container hands it out.
    if (IsContainer())
        for (int32_t i = 0; i < GetChildCount(); ++i)
            if (GetChild(i)->IsPartition()) static_cast<KxOaPartition*>(GetChild(i))->DiscardHierarchy();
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
                HierarchyKeepAsAttribute(static_cast<KxOaExGeometry*>(node), shapes.GetAt(i), uint8_t(value),
                                         plot);
        }
    }
    ClearInstanceLinks(true);
    DiscardHierarchy();
}

void KxOaPartition::UpdateShapePlacements(KxOaNode* node, bool markOnly) {
    KxOaInstanceLink* first = node->GetFirstLink();
    if (!first) return;
    for (KxOaLeafIterator leaves(first); leaves.current; leaves.Next()) {
        if (!markOnly) KxOaCoreShape::UpdateFromNodes(leaves.current, KxOaCoreShape::kNodeTransformChange);
        // Recomputed or not, the hierarchy above must take the new boxes.
        KxOaLinkShapesInvalidate(leaves.current,
                                 markOnly ? kHierarchyPlacementChanges : KxOaCoreShape::kBoundsChange);
    }
}

void KxOaPartition::SetKind(uint32_t kind, KxUProgress* progress) {
    if (kind == m_kind) return;
    // Found before the tree is taken apart: afterwards a partition inside a container has no
    // links that lead to it.
    KxOaPartition* outermost = GetOutermostPartition();
    if (!outermost) return;
    SyncHierarchy(1, 1);
    m_kind = kind;
    outermost->UpdateHierarchy(1, progress);
}

void KxOaPartition::MakeGuidStore() {
    KxOaInstanceLink* root = GetFirstLink();
    if (m_guidStore || !m_guidStoreWanted || !root) return;
    // Each node once, at its first link; the store joins the partition only at the end, so that
    // the nodes' old indices still name the nested stores meanwhile.
    auto* store = new KxOaGuidStore;
    for (KxOaLinkIterator it(root); it.current; it.Next()) {
        KxOaNode* node = it.current->node;
        if (node->GetFirstLink() != it.current) continue;
        const HierarchyGuidSource source = HierarchyGuidSourceOf(node);
        if (source.guid) store->Add(*source.guid);
    }
    store->Sort();
    KxUPtrVector<KxOaPartition> nested;
    for (KxOaLinkIterator it(root); it.current; it.Next()) {
        KxOaNode* node = it.current->node;
        if (node->GetFirstLink() != it.current) continue;
        const HierarchyGuidSource source = HierarchyGuidSourceOf(node);
        if (source.store) {
            node->SetStoreIndex(store->TranslateIndex(source.store, node->GetStoreIndex()));
            if (nested.IndexOf(source.storeOwner) < 0) nested.PushBack(source.storeOwner);
        } else if (source.attribute) {
            node->SetStoreIndex(store->IndexOf(*source.guid));
            node->RemoveAttribute(source.attribute);
            node->ClearFlags();
        } else {
            node->SetStoreIndex(0);
        }
    }
    for (int32_t i = 0; i < nested.GetLength(); ++i) nested.GetAt(i)->SetGuidStore(nullptr);
    SetGuidStore(store);
}

void KxOaPartition::BuildTraversalState(KxOaGraphReader* reader, KxOaGraphNodeData* record,
                                        KxOaGraphState* state) {
    if (reader->GetMode() == KxOaGraphReader::kFullPassWithFragments && !m_fragments.IsEmpty()) {
        const bool output = reader->GetOutput() != nullptr;
        const bool changed = GetChangeWord() != 0;
        if (output && state->update == 0 && !changed) {
            EmitFragments(reader, state);
            return;
        }
        // Fragments of a changed partition are out of date; without an output nobody takes them.
        if (!output || changed) DiscardPending();
    }
    KxOaGroup::BuildTraversalState(reader, record, state);
}

void KxOaPartition::EmitFragments(KxOaGraphReader* reader, KxOaGraphState* state) {
    KxOaPath statePath;
    reader->GetStatePath(state, &statePath);
    reader->ForceFullState(state);
    KxOaGraphShapeRecord* placed = reader->GetFragmentRecord();
    reader->BuildShapeRecord(state, placed);
    if (!GetFirstLink() && statePath.GetLength() > 1) {
        KxOaPath above;
        for (int32_t i = 0; i + 1 < statePath.GetLength(); ++i) above.Append(statePath.GetAt(i));
        if (KxOaInstanceLink* parent = KxOaPathFindLink(above)) BuildInstanceLinks(parent, this, false);
    }
    // With the tree still kept aside the fragments stay this partition's: copies of them go to
    // the occurrences of the tree the pass walks.
    const bool copies = m_pendingRootLink != nullptr;
    KxOaGraphShapeRecord* shapes = reader->GetGeometryRecord();
    KxOaPath below;
    KxOaPath path;
    for (int32_t i = 0; i < m_fragments.GetLength(); ++i) {
        KxOaCoreShape* fragment = m_fragments.GetAt(i);
        reader->RecordFromShape(shapes, fragment, copies);
        reader->MergeRecords(placed, shapes);
        if (!copies) {
            fragment->flags &= ~KxOcBaseTraversable::ePinned;
        } else if (fragment->link) {
            KxOaLinkGetNodePath(fragment->link, &below, nullptr);
            path.SetLength(0);
            for (int32_t k = 0; k < statePath.GetLength(); ++k) path.Append(statePath.GetAt(k));
            // The kept tree's path starts at this partition, which ends the state path.
            for (int32_t k = 1; k < below.GetLength(); ++k) path.Append(below.GetAt(k));
            reader->AttachShapes(shapes, KxOaPathFindGeometryLink(path));
        }
        reader->GetOutput()->NewShapes(shapes);
    }
    if (!copies) {
        // The shapes themselves went to the output: a list that still named them would free them
        // under their new hierarchy.
        m_fragments.Resize(0);
        m_fragmentsComplete = 0;
    } else if (m_fragmentsComplete) {
        DiscardPending();
    }
}

int32_t KxOaNode::AccumulateTransform(KxOaPartition* partition, const KxLTransform3f* placement,
                                      int32_t reverses, KxOaPartition* update) {
    KxLTransform3f current;
    const int32_t reversed = partition->GetLocalTransform(&current);
    KxLTransform3f change;
    KxLTransform3f::Inverse(&current, &change);
    KxLTransform3f::Multiply(&change, placement);
    KxLTransform3f::Validate(&change, KxLMathsLengthEpsilon());
    if (change.traits == 0) return 0;
    // The shapes read the change while they follow it.
    partition->SetPlacementChange(&change, (reversed != 0) != (reverses != 0) ? 1u : 0u);
    KxOaAttribute* old =
        KxOaTransform::IsInitialised() ? partition->FindAttribute(KxOaTransform::GetClassType()) : nullptr;
    const bool told = old && static_cast<KxOaRenderAttribute*>(old)->GetDependents();
    if (old) partition->RemoveAttribute(old);
    if (!told) partition->SetFlags(eKxOaGraphTransformBit);
    KxLTransform3f target;
    KxLTransform3f::Copy(&target, placement);
    KxLTransform3f::Validate(&target, KxLMathsLengthEpsilon());
    if (target.traits != 0) {
        if (KxOaTransform* fresh = KxOaCreateTransformAttribute(&target, reverses)) {
            fresh->EnableDependents(true);
            partition->AddAttribute(fresh);
        }
    }
    if (update->GetChangeWord() != 0 || update->GetHierarchy() || update->Fragments().IsEmpty()) {
        update->UpdateHierarchy(1, nullptr);
    } else {
        // All are marked first: committing one shape brings every shape of its occurrence along
        // and clears their bits, so each follows the change once.
        const KxUPtrVector<KxOaCoreShape>& fragments = update->Fragments();
        for (int32_t i = 0; i < fragments.GetLength(); ++i)
            fragments.GetAt(i)->MarkDirty(kHierarchyPlacementChanges);
        for (int32_t i = 0; i < fragments.GetLength(); ++i) {
            KxOaCoreShape* fragment = fragments.GetAt(i);
            if (fragment->GetDirtyWord() != 0) fragment->Update(fragment->flags);
        }
        partition->m_flags &= ~kChangeFlags;
        update->m_flags &= ~kChangeFlags;
    }
    partition->SetPlacementChange(nullptr, 0);
    return 1;
}
