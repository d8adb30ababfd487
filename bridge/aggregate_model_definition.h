#pragma once
#include <cstdint>

#include "math/matrix.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/guid.h"

// One model file placed in an aggregate model: where it is, its identity, its transform into the
// world frame and its units. A value is present only while its bit is set; the model's own units
// carry no bit (they are filled in when an open document is described).
class KX_API KxOpModelInstance {
public:
    enum : uint32_t { eHasTransform = 0x1, eHasUnits = 0x2, eHasInstanceId = 0x4 };

    // No media, no bits, the identity transform (not reversing), units 0.
    KxOpModelInstance();
    KxOpModelInstance(const KxOpModelInstance& other);
    KxOpModelInstance& operator=(const KxOpModelInstance& other);
    ~KxOpModelInstance() = default;

    // Clears the media, the bits and the model units.
    void Reset();
    uint32_t GetFlags() const { return m_flags; }

    const char16_t* GetMedia() const { return m_media.GetLength() ? m_media.GetData() : nullptr; }
    void SetMedia(const char16_t* media) { m_media.Assign(media); }
    // The null GUID clears the bit instead of being stored.
    void SetInstanceId(const KxUGuid& id);
    const KxUGuid& GetInstanceId() const { return m_instanceId; }
    void SetUnits(int32_t units);
    int32_t GetUnits() const { return m_units; }
    void SetModelUnits(int32_t units) { m_modelUnits = units; }
    int32_t GetModelUnits() const { return m_modelUnits; }
    // reverses: whether the transform mirrors.
    void SetTransform(const KxLAffine3f& transform, int32_t reverses);
    void GetTransform(KxLAffine3f* transform, int32_t* reverses) const;
    // Exact comparison of the linear parts and translations.
    static bool TransformDiffers(const KxLAffine3f& a, const KxLAffine3f& b);

private:
    uint32_t m_flags = 0;
    KxUString m_media;
    KxUGuid m_instanceId;
    KxLAffine3f m_transform;
    int32_t m_reverses = 0;
    int32_t m_units = 0;
    int32_t m_modelUnits = 0;
};

// An aggregate model: the models it is assembled from, in order, and the world frame they share.
// The record owns its instances. Zero vectors and the null GUID are never stored: they clear
// their presence bits.
class KX_API KxOpAggregateModelDefinition {
public:
    enum : uint32_t {
        eHasWorldUnits = 0x4,
        eHasWorldUp = 0x8,
        eHasWorldNorth = 0x10,
        eHasWorldFront = 0x20,
        eHasAggregateId = 0x40,
    };

    // No bits, no instances, units 0, zero vectors.
    KxOpAggregateModelDefinition();
    // Copies the bits, vectors, id and units, and the instances one by one.
    KxOpAggregateModelDefinition(const KxOpAggregateModelDefinition& other);
    KxOpAggregateModelDefinition& operator=(const KxOpAggregateModelDefinition& other);
    ~KxOpAggregateModelDefinition();

    // Clears the bits and deletes every instance.
    void Clear();
    uint32_t GetFlags() const { return m_flags; }

    void SetAggregateId(const KxUGuid& id);
    const KxUGuid& GetAggregateId() const { return m_aggregateId; }
    void SetWorldUnits(int32_t units);
    int32_t GetWorldUnits() const { return m_worldUnits; }
    void SetWorldUpDirection(const KxLVec3f& direction);
    void SetWorldNorthDirection(const KxLVec3f& direction);
    void SetWorldFrontDirection(const KxLVec3f& direction);
    const KxLVec3f& GetWorldUpDirection() const { return m_up; }
    const KxLVec3f& GetWorldNorthDirection() const { return m_north; }
    const KxLVec3f& GetWorldFrontDirection() const { return m_front; }

    // The record takes the instance; null is ignored.
    void AddModelInstance(KxOpModelInstance* instance);
    int32_t GetModelInstanceCount() const { return m_instances.GetLength(); }
    KxOpModelInstance* GetModelInstance(int32_t index) const { return m_instances.GetAt(index); }
    // The first instance whose id is present and equal; -1 when none.
    int32_t FindInstanceById(const KxUGuid& id) const;

private:
    void DeleteInstances();
    void SetDirection(KxLVec3f* target, const KxLVec3f& direction, uint32_t bit);

    uint32_t m_flags = 0;
    KxUPtrVector<KxOpModelInstance> m_instances;
    KxUGuid m_aggregateId;
    int32_t m_worldUnits = 0;
    KxLVec3f m_up{0, 0, 0};
    KxLVec3f m_north{0, 0, 0};
    KxLVec3f m_front{0, 0, 0};
};
