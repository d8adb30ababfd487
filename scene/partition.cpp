// The partition's own fields, its observers and sensors, and its instance tree: links are made
// here with plain new and freed here, a geometry link (the link of any node that is no group) as
// its own class. Every walk over a tree or a node graph keeps its own stack, so depth is bounded
// by memory, not by the call stack.
#include "scene/partition.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "graphics/opengl/context.h"
#include "kernel/unit.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "scene/archive.h"
#include "scene/atelier_attribute.h"
#include "scene/attribute.h"
#include "scene/binary_attribute.h"
#include "scene/core_shape.h"
#include "scene/data_display.h"
#include "scene/fragment.h"
#include "scene/geometry.h"
#include "scene/global_props.h"
#include "scene/graph_reader.h"
#include "scene/graph_writer.h"
#include "scene/guid_attribute.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/light.h"
#include "scene/lustre_material_attribute.h"
#include "scene/material_attribute.h"
#include "scene/name_attribute.h"
#include "scene/name_stream.h"
#include "scene/nat64_attribute.h"
#include "scene/path.h"
#include "scene/property_attribute.h"
#include "scene/publish_attribute.h"
#include "scene/schema_property_attribute.h"
#include "scene/semantic_priority.h"
#include "scene/sensor.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "scene/url_attribute.h"
#include "viewer/dynamic_group.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/render_traversal.h"

int32_t KxOaPartition::s_type = 0;

namespace {

KxUComponent g_partition_component;

// The link's class follows its node's: a group (or partition) link, else a geometry link.
void DeleteLink(KxOaInstanceLink* link, const KxOaNode* node) {
    if (node->IsGroup())
        delete link;
    else
        delete static_cast<KxOaGeometryLink*>(link);
}

// Takes link out of its parent's child list.
void DetachFromParent(KxOaInstanceLink* link) {
    if (!link->parent) return;
    KxOaInstanceLink** slot = &link->parent->firstChild;
    while (*slot && *slot != link) slot = &(*slot)->nextSibling;
    if (*slot) *slot = link->nextSibling;
    link->nextSibling = nullptr;
}

// Every link at or below root, root first.
void CollectTree(KxOaInstanceLink* root, std::vector<KxOaInstanceLink*>* out) {
    const size_t first = out->size();
    out->push_back(root);
    for (size_t i = first; i < out->size(); ++i)
        for (KxOaInstanceLink* child = (*out)[i]->firstChild; child; child = child->nextSibling)
            out->push_back(child);
}

}  // namespace

// Starting the partition starts the whole scene graph with its geometry and traversal modules, so a
// program needs this one call; the rest stop in reverse order.
void KxOaPartition::Initialise() {
    if (!KxUComponent::Init(&g_partition_component, "KxOaPartition")) return;
    KxUPageOut::Init();
    KxOaBase::Initialise();
    KxOaGroup::Initialise();
    KxOaRegisterClass(&s_type, "KxOaPartition", KxOaGroup::s_type, nullptr);
    KxOaFragment::InitialiseExplicit();
    KxOaBasePath::Init();
    KxOaAttribute::Initialise();
    KxOaExGeometry::Initialise();
    KxOaTransform::Initialise();
    KxOaMaterial::Initialise();
    KxOaSemanticPriority::Initialise();
    KxOaNat64Attribute::Initialise();
    KxOaNameAttribute::Initialise();
    KxOaURLAttribute::Initialise();
    KxOaData::Initialise();
    KxOaName::Initialise();
    KxOaPropertyAttribute::Initialise();
    KxOaExPublishAttribute::Initialise();
    KxOaBinaryAttribute::Initialise();
    KxOaAtelierAttribute::Initialise();
    KxOaSensor::Initialise();
    KxOaCoreShape::Initialise();
    KxOaLight::Initialise();
    KxOaUnit::Initialise();
    KxOglContext::Init();
    KxOcRenderTraversal::Init();
    KxOaGraphReader::Initialise();
    KxOaGraphWriter::Initialise();
    KxOcHierarchyBuilder::Init();
    KxOcDynamicGroup::Init();
    KxOaArchive::Initialise();
    KxOaGlobalProps::Initialise();
    KxUOption::Init();
    KxOaGuidAttribute::Initialise();
    KxOaLustreMaterialAttribute::Initialise();
    KxOaSchemaPropertyAttribute::Initialise();
}

void KxOaPartition::Terminate() {
    if (!KxUComponent::Term(&g_partition_component)) return;
    KxOaSchemaPropertyAttribute::Terminate();
    KxOaLustreMaterialAttribute::Terminate();
    KxOaGuidAttribute::Terminate();
    KxUOption::Term();
    KxOaGlobalProps::Terminate();
    KxOaArchive::Terminate();
    KxOcDynamicGroup::Term();
    KxOcHierarchyBuilder::Term();
    KxOaGraphWriter::Terminate();
    KxOaGraphReader::Terminate();
    KxOcRenderTraversal::Term();
    KxOglContext::Term();
    KxOaUnit::Terminate();
    KxOaLight::Terminate();
    KxOaCoreShape::Terminate();
    KxOaSensor::Terminate();
    KxOaAtelierAttribute::Terminate();
    KxOaBinaryAttribute::Terminate();
    KxOaExPublishAttribute::Terminate();
    KxOaPropertyAttribute::Terminate();
    KxOaName::Terminate();
    KxOaData::Terminate();
    KxOaURLAttribute::Terminate();
    KxOaNameAttribute::Terminate();
    KxOaNat64Attribute::Terminate();
    KxOaSemanticPriority::Terminate();
    KxOaMaterial::Terminate();
    KxOaTransform::Terminate();
    KxOaExGeometry::Terminate();
    KxOaAttribute::Terminate();
    KxOaBasePath::Term();
    KxOaFragment::TerminateExplicit();
    KxOaUnregisterClass(&s_type);
    KxOaGroup::Terminate();
    KxOaBase::Terminate();
    KxUPageOut::Term();
}

int32_t KxOaPartition::IsInitialised() {
    return g_partition_component.initCount;
}

KxOaPartition::KxOaPartition(uint32_t kind) : m_kind(kind) {
    m_flags |= kPartitionBit;
    SetClassUserName(KxUName::ConstructInternalFirst("KxOaPartition", nullptr));
}

KxOaPartition::~KxOaPartition() {
    InvalidateHierarchy();
    ForgetObservers();
    for (int32_t i = 0; i < m_sensors.GetLength(); ++i) m_sensors.GetAt(i)->m_partition = nullptr;
    SetGuidStore(nullptr);
}

KxOaInstanceLink* KxOaPartition::FindGeometryLink(const KxOaPath& path) const {
    if (path.GetLength() == 0 || path.GetAt(0) != this || !path.GetLast()->IsGeometry()) return nullptr;
    KxOaInstanceLink* link = KxOaPathFindLink(path);
    return link && link->node->IsGeometry() ? link : nullptr;
}

void KxOaPartition::SetFlags(uint32_t flags) {
    KxOaNode::SetFlags(flags);
    // A callback may detach its own sensor; the one now at the same place is next.
    for (int32_t i = 0; i < m_sensors.GetLength(); ++i) {
        KxOaSensor* sensor = m_sensors.GetAt(i);
        sensor->SetFlags(flags);
        if (i < m_sensors.GetLength() && m_sensors.GetAt(i) != sensor) --i;
    }
}

void KxOaPartition::SetGuidStore(KxOaGuidStore* store) {
    if (store == m_guidStore) return;
    if (store) store->AddRef();
    KxOaGuidStore* old = m_guidStore;
    m_guidStore = store;
    if (old) old->Release();
}

const KxUGuid* KxOaPartition::GetGuidAt(uint32_t index) const {
    return m_guidStore ? m_guidStore->GetByIndex(index) : nullptr;
}

void KxOaPartition::AddSensor(KxOaSensor* sensor) {
    m_sensors.PushBack(sensor);
}

void KxOaPartition::RemoveSensor(KxOaSensor* sensor) {
    const int32_t index = m_sensors.IndexOf(sensor);
    if (index >= 0) m_sensors.EraseAt(index);
}

void KxOaPartition::AddObserver(KxOaPathLinkObserver* observer) {
    m_observers.PushBack(observer);
}

void KxOaPartition::RemoveObserver(KxOaPathLinkObserver* observer) {
    const int32_t index = m_observers.IndexOf(observer);
    if (index >= 0) m_observers.EraseAt(index);
}

int32_t KxOaPartition::ForgetObservers() {
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers.GetAt(i)->m_partition = nullptr;
    return m_observers.GetLength();
}

void KxOaPartition::TellObservers(KxOaInstanceLink* root) {
    // An observer may leave the list while it is told; the one now at the same place is next.
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) {
        KxOaPathLinkObserver* observer = m_observers.GetAt(i);
        observer->OnLinksDestroyed(root);
        if (i < m_observers.GetLength() && m_observers.GetAt(i) != observer) --i;
    }
}

void KxOaPartition::BuildInstanceLinks(KxOaInstanceLink* parent, KxOaNode* node, bool) {
    // Children are taken from the last to the first, each with its whole subtree before the
    // previous sibling, so that prepending leaves every child list in child order.
    std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> pending;
    pending.emplace_back(parent, node);
    while (!pending.empty()) {
        auto [above, at] = pending.back();
        pending.pop_back();
        const bool group = at->IsGroup();
        KxOaInstanceLink* link = group ? new KxOaInstanceLink(at, above) : new KxOaGeometryLink(at, above);
        link->nextInstance = at->GetFirstLink();
        at->SetFirstLink(link);
        if (above) {
            link->nextSibling = above->firstChild;
            above->firstChild = link;
        }
        if (!group) continue;
        const auto* children = static_cast<KxOaGroup*>(at);
        for (int32_t i = 0; i < children->GetChildCount(); ++i)
            pending.emplace_back(link, children->GetChild(i));
    }
}

void KxOaPartition::FreeTree(KxOaInstanceLink* root) {
    DetachFromParent(root);
    std::vector<KxOaInstanceLink*> links;
    CollectTree(root, &links);
    for (KxOaInstanceLink* link : links) DeleteLink(link, link->node);
}

void KxOaPartition::ClearInstanceLinks(bool free) {
    KxOaInstanceLink* root = GetFirstLink();
    std::vector<KxOaInstanceLink*> links;
    for (KxOaInstanceLink* own = root; own; own = own->nextInstance) CollectTree(own, &links);
    for (KxOaInstanceLink* link : links) link->node->SetFirstLink(nullptr);
    SetFirstLink(nullptr);
    if (!free || !root) return;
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
    for (KxOaInstanceLink* first = GetFirstLink(); first && first->parent;) {
        KxOaNode* above = first->parent->node;
        if (!above->IsPartition() || !static_cast<KxOaPartition*>(above)->IsContainer()) return;
        static_cast<KxOaPartition*>(above)->InvalidateHierarchy();
        KxOaInstanceLink* now = GetFirstLink();
        if (now == first && now->parent) return;  // the container's tree is not its own either
        first = now;
    }
    KxOaInstanceLink* root = GetFirstLink();
    if (!root) return;
    if (!IsContainer()) {
        ClearInstanceLinks(true);
        return;
    }
    // The child partitions keep their trees as trees of their own; anything else below the
    // container's root goes with it.
    TellObservers(root);
    std::vector<KxOaInstanceLink*> doomed;
    for (KxOaInstanceLink* child = root->firstChild; child;) {
        KxOaInstanceLink* next = child->nextSibling;
        child->parent = nullptr;
        child->nextSibling = nullptr;
        if (!child->node->IsPartition()) CollectTree(child, &doomed);
        child = next;
    }
    root->firstChild = nullptr;
    for (KxOaInstanceLink* link : doomed) link->node->SetFirstLink(nullptr);
    for (KxOaInstanceLink* link : doomed) DeleteLink(link, link->node);
    SetFirstLink(root->nextInstance);
    delete root;
}

void KxOaPartition::OnChildRemoved(KxOaGroup* parent, KxOaNode* child) {
    if (!GetFirstLink()) return;
    // Each occurrence of child under an occurrence of parent leaves its parent's child list, is
    // told, and marks everything below it dead by losing its node.
    std::vector<KxOaInstanceLink*> doomed;
    std::vector<KxOaNode*> nodes;
    for (KxOaInstanceLink* above = parent->GetFirstLink(); above; above = above->nextInstance) {
        KxOaInstanceLink* link = KxOaLinkFindChild(above, child);
        if (!link) continue;
        TellObservers(link);
        DetachFromParent(link);
        const size_t first = doomed.size();
        CollectTree(link, &doomed);
        for (size_t i = first; i < doomed.size(); ++i) {
            nodes.push_back(doomed[i]->node);
            doomed[i]->node = nullptr;
        }
    }
    if (doomed.empty()) return;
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
    for (const auto& [link, node] : dead) DeleteLink(link, node);
}

KxOaPartition* KxOaLinkGetTopPartition(KxOaInstanceLink* link) {
    while (link->parent) {
        KxOaNode* above = link->parent->node;
        if (above->IsPartition() && static_cast<KxOaPartition*>(above)->IsContainer()) break;
        link = link->parent;
    }
    return link->node->IsPartition() ? static_cast<KxOaPartition*>(link->node) : nullptr;
}

KxOaPathLinkObserver::KxOaPathLinkObserver(KxOaPartition* partition) : m_partition(partition) {
    if (partition) partition->AddObserver(this);
}

KxOaPathLinkObserver::~KxOaPathLinkObserver() {
    if (m_partition) m_partition->RemoveObserver(this);
}

void KxOaPathLinkObserver::SetTarget(KxOaPartition* partition) {
    if (partition == m_partition) return;
    if (m_partition) m_partition->RemoveObserver(this);
    m_partition = partition;
    if (partition) partition->AddObserver(this);
}
