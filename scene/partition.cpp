// The partition's own fields and lifecycle, its observers and sensors, and its small accessors.
#include "scene/partition.h"

#include <cmath>
#include <vector>

#include "graphics/opengl/context.h"
#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "scene/archive.h"
#include "scene/atelier_attribute.h"
#include "scene/attribute.h"
#include "scene/binary_attribute.h"
#include "scene/core_shape.h"
#include "scene/core_stream.h"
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
#include "scene/partition_link_handle.h"
#include "scene/partition_props.h"
#include "scene/path.h"
#include "scene/plot_geometry_attribute.h"
#include "scene/property_attribute.h"
#include "scene/publish_attribute.h"
#include "scene/schema_property_attribute.h"
#include "scene/semantic_priority.h"
#include "scene/sensor.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "scene/unit.h"
#include "scene/url_attribute.h"
#include "storage/schema.h"
#include "viewer/dynamic_group.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/render_context.h"
#include "viewer/render_traversal.h"

int32_t KxOaPartition::s_type = 0;

namespace {

KxUComponent g_partition_component;
uint32_t g_partition_default_kind = 2;

}  // namespace

// Starting the partition starts the whole scene graph with its geometry and traversal modules, so a
// program needs this one call; the rest stop in reverse order.
void KxOaPartition::Initialise() {
    // When the component's Init answers false, no module below is touched. Terminate has the same
    // gate on Term, which keeps the starts and stops of the modules paired.
    if (!KxUComponent::Init(&g_partition_component, "KxOaPartition")) return;
    KxUPageOut::Init();
    KxOaBase::Initialise();
    KxOaGroup::Initialise();
    // KxOaGroup has to be initialised before this line, because its type number is handed over
    // here as the parent type.
    KxOaRegisterClass(&s_type, "KxOaPartition", KxOaGroup::s_type, Create);
    KxOaFragment::InitialiseExplicit();
    KxOaBasePath::Init();
    KxOaCoreStream::Initialise();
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
    KxOaPlotGeometryAttribute::Initialise();
    KxOglContext::Init();
    KxOaGLContext::Init();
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
    // The calls below mirror Initialise exactly. A module added there needs its counterpart at the
    // mirrored place here, or it would stop after something it was started on top of.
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
    KxOaGLContext::Term();
    KxOglContext::Term();
    KxOaPlotGeometryAttribute::Terminate();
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
    KxOaCoreStream::Terminate();
    KxOaBasePath::Term();
    KxOaFragment::TerminateExplicit();
    KxOaUnregisterClass(&s_type);
    KxOaGroup::Terminate();
    KxOaBase::Terminate();
    KxUPageOut::Term();
}

int32_t KxOaPartition::IsInitialised() {
    // Answers the component's count rather than a plain yes or no, so callers test it for
    // non-zero.
    return g_partition_component.initCount;
}

uint32_t KxOaPartition::GetDefaultKind() {
    return g_partition_default_kind;
}

void KxOaPartition::SetDefaultKind(uint32_t kind) {
    g_partition_default_kind = kind;
}

KxOaBase* KxOaPartition::Create() {
    return new KxOaPartition(GetDefaultKind());
}

KxOaPartition::KxOaPartition(uint32_t kind) : m_kind(kind) {
    m_flags |= kPartitionBit;
    SetClassUserName(KxUName::ConstructInternalFirst("KxOaPartition", nullptr));
    // One sensor serves the partition for its whole life: hierarchies come and go, and the same
    // object is attached to whichever is current until the destructor deletes it.
    m_travSensor = new KxOaTravSensor(this);
}

KxOaPartition::~KxOaPartition() {
    // The record belongs to its chunk container and may outlive the partition, so the connection
    // is cut before anything else is taken down.
    if (m_pagingRecord) m_pagingRecord->Detach();
    // This has to come before the sensor is deleted and the observers are forgotten: the hierarchy
    // still has the sensor attached, and the observers must still be registered to hear that their
    // links go.
    InvalidateHierarchy();
    delete m_travSensor;
    ForgetObservers();
    // Sensors are not owned, so they are not deleted; they just lose the pointer to the partition
    // that is going away.
    for (int32_t i = 0; i < m_sensors.GetLength(); ++i) m_sensors.GetAt(i)->m_partition = nullptr;
    SetGuidStore(nullptr);
    m_weakTarget.Invalidate();
    ReleaseLights();
}

void KxOaPartition::ReleaseLights() {
    KxOaReleaseAll(&m_lights);
}

uint64_t KxOaPartition::GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const {
    uint64_t usage = KxOaGroup::GetMemoryUsage(visited, typeFilter, flags) +
                     KxOaListMemoryUsage(this, m_lights, visited, typeFilter, flags);
    if (typeFilter < 1) usage += KxOaCoreStream::GetMemoryUsage(m_hierarchy, visited, typeFilter, flags);
    return usage;
}

KxOaSceneBase* KxOaPartition::Clone(KxOaCopyContext* context) {
    // A partition already handled in this context is returned at once, so it is not copied a
    // second time.
    if (KxOaBase* copy = context->FindCopy(this)) return static_cast<KxOaSceneBase*>(copy);
    CopyTo(context, this);
    // The partition is recorded as its own copy because it was copied in place. A link that names
    // this partition therefore finds the partition itself in the loop below and goes on naming it.
    context->AddCopy(this, this);
    // Links name the copies of their nodes; a tree that hangs below another partition's is that
    // partition's to re-point.
    for (KxOaInstanceLink* root : {GetFirstLink(), m_pendingRootLink}) {
        if (!root || root->parent) continue;
        for (KxOaLinkIterator it(root); it.current; it.Next())
            if (KxOaBase* copy = context->FindCopy(it.current->node))
                it.current->node = static_cast<KxOaNode*>(copy);
    }
    return this;
}

void KxOaPartition::CloneAll() {
    // The copies take over shapes that are up to date.
    UpdateHierarchy(1, nullptr);
    KxOaCopyContext context;
    Clone(&context);
}

void KxOaPartition::SetFilename(const char16_t* name) {
    m_filename.Assign(name);
    // In a new partition the first call fills both names. After SetFilename(a) and then
    // SetFilename(b), the file name is b and the source name is still a.
    if (m_sourceFilename.GetLength() == 0) m_sourceFilename.Assign(name);
}

void KxOaPartition::SetLightSettings(const double settings[3]) {
    for (int32_t i = 0; i < 3; ++i) m_lightSettings[i] = settings[i];
}

void KxOaPartition::AddLight(KxOaLight* light) {
    // The list holds this reference until ReleaseLights. There is no test for duplicates: a light
    // added twice is listed twice and holds two references.
    light->AddRef();
    m_lights.PushBack(light);
}

// Walks down through last children until it meets a partition that is no container, and answers
// null when a container is empty or ends in a node that is no partition. For a container with
// children A and C, where C is a container ending in D, the answer is D. A partition that is no
// container answers itself.
KxOaPartition* KxOaPartition::FollowLastChild() const {
    const KxOaPartition* at = this;
    while (at->IsContainer()) {
        const int32_t count = at->GetChildCount();
        if (count == 0 || !at->GetChild(count - 1)->IsPartition()) return nullptr;
        at = static_cast<const KxOaPartition*>(at->GetChild(count - 1));
    }
    return const_cast<KxOaPartition*>(at);
}

uint32_t KxOaPartition::GetPlotMode() const {
    const KxOaPartition* source = FollowLastChild();
    return source ? source->m_plotMode : 0;
}

// Writes the mode into containers as well, although GetPlotMode reads the partition
// FollowLastChild finds and not a container's own field; GetStoredPlotMode is what returns that
// one. Children that are no partitions are passed over, and partitions below such a child are not
// reached.
void KxOaPartition::ApplyPlotMode(KxOaPartition* partition, uint32_t mode) {
    if (!partition) return;
    partition->m_plotMode = mode;
    if (!partition->IsContainer()) return;
    for (int32_t i = 0; i < partition->GetChildCount(); ++i) {
        KxOaNode* child = partition->GetChild(i);
        if (child->IsPartition()) ApplyPlotMode(static_cast<KxOaPartition*>(child), mode);
    }
}

uint32_t KxOaPartition::GetDisplayValue() const {
    const KxOaPartition* source = FollowLastChild();
    return source ? source->m_displayValue : 0;
}

bool KxOaPartition::IsDisplayValueSet() const {
    const KxOaPartition* source = FollowLastChild();
    return source && source->m_displayValueSet;
}

void KxOaPartition::SetDisplayValue(uint32_t value) {
    // The value goes to the same partition the two getters read, so a container reads back what
    // was set through it. Where the walk leads nowhere, the value is dropped.
    KxOaPartition* target = FollowLastChild();
    if (!target) return;
    target->m_displayValue = value;
    // The separate mark tells a value of 0 that was set from the 0 of a new partition.
    target->m_displayValueSet = 1;
}

// Goes down one level at most, unlike FollowLastChild: when the last child is itself a container,
// that container's own plan extent is the answer.
void KxOaPartition::GetUnitInfo(double out[4]) {
    KxOaPartition* source = this;
    if (IsContainer()) {
        const int32_t count = GetChildCount();
        source = count > 0 && GetChild(count - 1)->IsPartition()
                     ? static_cast<KxOaPartition*>(GetChild(count - 1))
                     : nullptr;
    }
    if (source) {
        source->GetPlanExtent(out);
        return;
    }
    const double empty[4] = {1.0, 1.0, 0.0, 0.0};
    for (int32_t i = 0; i < 4; ++i) out[i] = empty[i];
}

void KxOaPartition::GetPlanExtent(double out[4]) {
    // A minimum x above the maximum x marks the cache as empty, as in the initial (1, 1, 0, 0); y
    // is not looked at. Setting such an extent through SetPlanExtent makes the next call compute
    // again, while a filled cache stays as it is when the geometry changes.
    if (m_planExtent[0] > m_planExtent[2]) {
        KxLBox3f box;
        ComputeBoundingBox(false, &box);
        // An empty box leaves the cache empty, so the next call tries again. A box from (2, 3) to
        // (10, 7) in plan is stored as 2, 3, 10, 7.
        if (!KxLBox3fIsEmpty(&box)) {
            m_planExtent[0] = box.min.x;
            m_planExtent[1] = box.min.y;
            m_planExtent[2] = box.max.x;
            m_planExtent[3] = box.max.y;
        }
    }
    for (int32_t i = 0; i < 4; ++i) out[i] = m_planExtent[i];
}

void KxOaPartition::SetPlanExtent(const double extent[4]) {
    for (int32_t i = 0; i < 4; ++i) m_planExtent[i] = extent[i];
}

void KxOaPartition::GetTransformToUnitsOf(const KxOaPartition* other, KxLTransform3f* out) {
    GetLocalTransform(out);
    // Without another partition there is no unit to convert to, and the result is the local
    // transform alone.
    if (!other || other == this) return;
    const double factor = KxOaUnit::GetLinearConversion(int32_t(other->m_linearUnit), int32_t(m_linearUnit));
    KxLMatrix3f scale;
    KxLMatrix3fSetIdentity(&scale);
    // The index 4 * i gives 0, 4 and 8, the diagonal of the 3x3 matrix. All three elements take
    // the same factor, which is what the uniform scale trait in the call below states.
    for (int32_t i = 0; i < 3; ++i) scale.m[4 * i] = factor;
    KxLTransform3f::MultiplyLinear(out, &scale, eKxLTraitsUniformScale);
}

uint32_t KxOaPartition::GetHierarchyCount() const {
    return m_hierarchy ? m_hierarchy->primitiveCount : 0;
}

KxOaExPublishAttribute* KxOaPartition::GetPublishAttribute() {
    // The class type is asked for after this test, so a program that runs without the publish
    // module gets null and no search is made.
    if (!KxOaExPublishAttribute::IsInitialised()) return nullptr;
    return static_cast<KxOaExPublishAttribute*>(FindAttribute(KxOaExPublishAttribute::GetClassType()));
}

namespace {

// Appends the schemas of the node's schema property attributes that the list lacks.
void PartitionAddOwnSchemas(KxOaNode* node, KxUPtrVector<KxUSchema>* list) {
    if (!KxOaSchemaPropertyAttribute::IsInitialised()) return;
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        // A paged-out slot is passed over, so the list reflects the attributes that are in memory
        // when it is collected.
        if (node->IsPagedOutAt(i)) continue;
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (!KxOaTypeIsKindOf(attribute->GetType(), KxOaSchemaPropertyAttribute::GetClassType())) continue;
        const uint8_t* record = static_cast<KxOaSchemaPropertyAttribute*>(attribute)->GetRecord();
        KxUSchema* schema = record ? KxUSchema::SchemaOf(record) : nullptr;
        // The search keeps the first appearance of a schema and drops later ones, which gives the
        // list its order.
        if (schema && list->IndexOf(schema) < 0) list->PushBack(schema);
    }
}

}  // namespace

const KxUPtrVector<KxUSchema>& KxOaPartition::GetSchemaList() {
    if (m_schemaListValid) return m_schemaList;
    // Collected in a local list and swapped in at the end, so the member and its valid mark change
    // together once the walk is complete.
    KxUPtrVector<KxUSchema> list;
    PartitionAddOwnSchemas(this, &list);
    // Children in order, each group once; a child partition answers with its own list.
    KxUDict visited;
    std::vector<KxOaNode*> pending;
    // Pushed from last to first because the stack is popped at its back: children A, B, C go on as
    // C, B, A and come off as A, B, C. The children of a group are pushed the same way, so they
    // come before the group's next sibling.
    for (int32_t i = GetChildCount() - 1; i >= 0; --i) pending.push_back(GetChild(i));
    while (!pending.empty()) {
        KxOaNode* node = pending.back();
        pending.pop_back();
        if (node->IsPartition()) {
            // The child partition may answer from its own cache. Invalidating the list of this
            // partition does not invalidate the child's, so a change further down has to be marked
            // there too.
            const KxUPtrVector<KxUSchema>& inner = static_cast<KxOaPartition*>(node)->GetSchemaList();
            for (int32_t i = 0; i < inner.GetLength(); ++i)
                if (list.IndexOf(inner.GetAt(i)) < 0) list.PushBack(inner.GetAt(i));
            continue;
        }
        PartitionAddOwnSchemas(node, &list);
        // A group that hangs under several parents is descended into once. Other nodes may be
        // looked at again at each occurrence, which adds nothing because the list takes a schema
        // once.
        if (!node->IsGroup() || !visited.AddInt(reinterpret_cast<uintptr_t>(node), nullptr)) continue;
        const auto* group = static_cast<const KxOaGroup*>(node);
        for (int32_t i = group->GetChildCount() - 1; i >= 0; --i) pending.push_back(group->GetChild(i));
    }
    m_schemaList.Swap(list);
    m_schemaListValid = 1;
    return m_schemaList;
}

void KxOaPartition::FinishLoad() {
    InvalidateSchemaList();
    GetSchemaList();
}

bool KxOaPartition::HasLitLights() const {
    const KxOaPartition* source = this;
    if (IsContainer()) {
        for (int32_t i = 0; i < GetChildCount(); ++i) {
            const KxOaNode* child = GetChild(i);
            // The first child partition with any light at all decides, even when its lights are
            // all off; later children are not asked. If no child partition has lights, the
            // container's own list is used.
            if (child->IsPartition() && !static_cast<const KxOaPartition*>(child)->m_lights.IsEmpty()) {
                source = static_cast<const KxOaPartition*>(child);
                break;
            }
        }
    }
    for (int32_t i = 0; i < source->m_lights.GetLength(); ++i) {
        const KxOaLight* light = source->m_lights.GetAt(i);
        if (light->on && light->GetSource()) return true;
    }
    return false;
}

KxOaInstanceLink* KxOaPartition::FindGeometryLink(const KxOaPath& path) const {
    // The length is tested first because the other two tests need at least one element in the
    // path.
    if (path.GetLength() == 0 || path.GetAt(0) != this || !path.GetLast()->IsGeometry()) return nullptr;
    KxOaInstanceLink* link = KxOaPathFindLink(path);
    return link && link->node->IsGeometry() ? link : nullptr;
}

void KxOaPartition::SetFlags(uint32_t flags) {
    // The builder's own changes are not reported.
    if (m_buildDepth > 0) return;
    // The node's own change handling comes first, so a sensor that looks back at the partition
    // finds the new flags already applied.
    KxOaNode::SetFlags(flags);
    TellSensors(flags);
}

void KxOaPartition::TellSensors(uint32_t flags) {
    // A callback may detach its own sensor; the one now at the same place is next.
    for (int32_t i = 0; i < m_sensors.GetLength(); ++i) {
        KxOaSensor* sensor = m_sensors.GetAt(i);
        sensor->SetFlags(flags);
        // With sensors A, B, C, when B detaches itself at index 1, C moves to index 1; stepping
        // back to 0 lets the loop arrive at 1 again and tell C. The length test covers a last
        // sensor that detaches itself, where no entry is left at i. The length is read on each
        // pass, so a sensor appended by a callback is told as well.
        if (i < m_sensors.GetLength() && m_sensors.GetAt(i) != sensor) --i;
    }
}

void KxOaPartition::SetGuidStore(KxOaGuidStore* store) {
    if (store == m_guidStore) return;
    // The new store is counted and put in place before the old one is released, so the member does
    // not name a store that is being let go. The destructor passes null to give up the last one.
    if (store) store->AddRef();
    KxOaGuidStore* old = m_guidStore;
    m_guidStore = store;
    if (old) old->Release();
}

const KxUGuid* KxOaPartition::GetGuidAt(uint32_t index) const {
    return m_guidStore ? m_guidStore->GetByIndex(index) : nullptr;
}

void KxOaPartition::AddSensor(KxOaSensor* sensor) {
    // Neither a reference nor a duplicate test here: the sensor must take itself out before it
    // goes, and one added twice is told twice. RemoveSensor takes out one entry per call.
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
    // With its pointer null, an observer that is destroyed or given another target later does not
    // call RemoveObserver on this partition. The entries themselves stay in the list, so the
    // length can still be answered below.
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers.GetAt(i)->m_partition = nullptr;
    return m_observers.GetLength();
}

void KxOaPartition::MoveObserversTo(KxOaPartition* other) {
    // Moving to itself would append to the list the loop is running over, and as the length is
    // read on each pass the loop would not end.
    if (other == this) return;
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) {
        KxOaPathLinkObserver* observer = m_observers.GetAt(i);
        // The pointer is set directly instead of through SetTarget, which would erase the observer
        // from this list during the loop and make the index skip its neighbour. With a null target
        // the observers end up registered with nobody.
        observer->m_partition = other;
        if (other) other->m_observers.PushBack(observer);
    }
    m_observers.Resize(0);
}

KxOaPathLinkObserver::KxOaPathLinkObserver(KxOaPartition* partition) : m_partition(partition) {
    if (partition) partition->AddObserver(this);
}

KxOaPathLinkObserver::~KxOaPathLinkObserver() {
    // The pointer is null when the partition went first or none was given, and then there is no
    // list to leave.
    if (m_partition) m_partition->RemoveObserver(this);
}

void KxOaPathLinkObserver::SetTarget(KxOaPartition* partition) {
    // Returning on an unchanged target keeps the observer's place in the list.
    if (partition == m_partition) return;
    // Leaving the old list before joining the new one keeps the observer in the list of the
    // partition it points to and in no other, which its destructor relies on, since it leaves that
    // one list.
    if (m_partition) m_partition->RemoveObserver(this);
    m_partition = partition;
    if (partition) partition->AddObserver(this);
}
