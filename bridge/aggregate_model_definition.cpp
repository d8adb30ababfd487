/*
 * Holds the values of an aggregate model and of the model instances placed in it, with presence
 * bits saying which optional values count. Setters store a value and raise its bit, while clearing
 * mostly just drops bits and leaves the old value behind, so readers must test GetFlags() before
 * trusting a getter. The aggregate owns its instances through raw pointers: copying clones each
 * one, and assignment, Clear and the destructor all free them through DeleteInstances.
 */
#include "bridge/aggregate_model_definition.h"

namespace {

// The braces zero all nine linear entries and the translation, so only the diagonal (0, 4 and 8)
// is left to set.
KxLAffine3f Identity() {
    KxLAffine3f affine{};
    affine.linear.m[0] = affine.linear.m[4] = affine.linear.m[8] = 1;
    return affine;
}

// Exact test: a tiny vector such as (1e-20, 0, 0) still counts as a direction, and negative zero
// counts as zero.
bool IsZero(const KxLVec3f& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

}  // namespace

KxOpModelInstance::KxOpModelInstance() : m_transform(Identity()) {}

KxOpModelInstance::KxOpModelInstance(const KxOpModelInstance& other) : m_transform(Identity()) {
    *this = other;
}

KxOpModelInstance& KxOpModelInstance::operator=(const KxOpModelInstance& other) {
    if (this == &other) return *this;
    m_flags = other.m_flags;
    m_media.Assign(other.m_media.GetData());
    m_instanceId = other.m_instanceId;
    m_transform = other.m_transform;
    m_reverses = other.m_reverses;
    m_units = other.m_units;
    m_modelUnits = other.m_modelUnits;
    return *this;
}

// The id, units and transform keep their old values, hidden by the cleared bits; the model units
// have no bit, so they must be zeroed themselves.
void KxOpModelInstance::Reset() {
    m_media.SetEmpty();
    m_flags = 0;
    m_modelUnits = 0;
}

void KxOpModelInstance::SetInstanceId(const KxUGuid& id) {
    if (id.IsNull()) {
        m_flags &= ~eHasInstanceId;
        return;
    }
    m_instanceId = id;
    m_flags |= eHasInstanceId;
}

void KxOpModelInstance::SetUnits(int32_t units) {
    m_units = units;
    m_flags |= eHasUnits;
}

void KxOpModelInstance::SetTransform(const KxLAffine3f& transform, int32_t reverses) {
    m_transform = transform;
    m_reverses = reverses;
    m_flags |= eHasTransform;
}

void KxOpModelInstance::GetTransform(KxLAffine3f* transform, int32_t* reverses) const {
    if (transform) *transform = m_transform;
    if (reverses) *reverses = m_reverses;
}

// No tolerance: a last-digit rounding difference counts, and a NaN entry differs even from itself.
bool KxOpModelInstance::TransformDiffers(const KxLAffine3f& a, const KxLAffine3f& b) {
    for (int32_t i = 0; i < 9; ++i)
        if (a.linear.m[i] != b.linear.m[i]) return true;
    return a.translation.x != b.translation.x || a.translation.y != b.translation.y ||
           a.translation.z != b.translation.z;
}

KxOpAggregateModelDefinition::KxOpAggregateModelDefinition() = default;

KxOpAggregateModelDefinition::KxOpAggregateModelDefinition(const KxOpAggregateModelDefinition& other) {
    *this = other;
}

KxOpAggregateModelDefinition& KxOpAggregateModelDefinition::operator=(
    const KxOpAggregateModelDefinition& other) {
    // Without this check, self-assignment would delete the instances it is about to copy.
    if (this == &other) return *this;
    m_flags = other.m_flags;
    DeleteInstances();
    m_instances.Reserve(other.m_instances.GetLength());
    // Cloned in order, so an index means the same model in both records, and neither deletes the
    // other's instances.
    for (int32_t i = 0; i < other.m_instances.GetLength(); ++i)
        m_instances.PushBack(new KxOpModelInstance(*other.m_instances.GetAt(i)));
    m_aggregateId = other.m_aggregateId;
    m_worldUnits = other.m_worldUnits;
    m_up = other.m_up;
    m_north = other.m_north;
    m_front = other.m_front;
    return *this;
}

KxOpAggregateModelDefinition::~KxOpAggregateModelDefinition() {
    DeleteInstances();
}

void KxOpAggregateModelDefinition::Clear() {
    m_flags = 0;
    DeleteInstances();
}

void KxOpAggregateModelDefinition::DeleteInstances() {
    for (int32_t i = 0; i < m_instances.GetLength(); ++i) delete m_instances.GetAt(i);
    // Emptied so that no deleted pointer stays reachable or is deleted again by a later call.
    m_instances.Resize(0);
}

void KxOpAggregateModelDefinition::SetAggregateId(const KxUGuid& id) {
    if (id.IsNull()) {
        m_flags &= ~eHasAggregateId;
        return;
    }
    m_aggregateId = id;
    m_flags |= eHasAggregateId;
}

void KxOpAggregateModelDefinition::SetWorldUnits(int32_t units) {
    m_worldUnits = units;
    m_flags |= eHasWorldUnits;
}

void KxOpAggregateModelDefinition::SetDirection(KxLVec3f* target, const KxLVec3f& direction, uint32_t bit) {
    if (IsZero(direction)) {
        // Only this direction's bit goes: with flags 0x18, a zero up vector (bit 0x8) leaves 0x10,
        // north alone.
        m_flags &= ~bit;
        return;
    }
    *target = direction;
    m_flags |= bit;
}

void KxOpAggregateModelDefinition::SetWorldUpDirection(const KxLVec3f& direction) {
    SetDirection(&m_up, direction, eHasWorldUp);
}

void KxOpAggregateModelDefinition::SetWorldNorthDirection(const KxLVec3f& direction) {
    SetDirection(&m_north, direction, eHasWorldNorth);
}

void KxOpAggregateModelDefinition::SetWorldFrontDirection(const KxLVec3f& direction) {
    SetDirection(&m_front, direction, eHasWorldFront);
}

void KxOpAggregateModelDefinition::AddModelInstance(KxOpModelInstance* instance) {
    // Dropping null here lets the copy and the id search dereference every entry unchecked.
    if (instance) m_instances.PushBack(instance);
}

int32_t KxOpAggregateModelDefinition::FindInstanceById(const KxUGuid& id) const {
    for (int32_t i = 0; i < m_instances.GetLength(); ++i) {
        const KxOpModelInstance* instance = m_instances.GetAt(i);
        // The bit is tested first because an instance whose id was cleared still holds the old
        // GUID.
        if ((instance->GetFlags() & KxOpModelInstance::eHasInstanceId) &&
            instance->GetInstanceId().Equals(id))
            return i;
    }
    return -1;
}
