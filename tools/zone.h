#pragma once
#include <cstdint>

#include "math/box.h"
#include "math/matrix.h"
#include "runtime/api.h"

class KxOaPartition;
class KxOaPathSet;
class KxUReadStream;
class KxUWriteStream;

// A named volume of the model: its zone-local to world placement (an affine of nine linear doubles
// in storage order and a translation), its colour, fill alpha and line width, and two flag bits
// (0x1 hidden unless selected, 0x2 selected). Drawing, hit tests and editing belong to the zone
// tool; what is here stores a zone and collects the objects inside it.
class KX_API KxOpZone {
public:
    enum : uint32_t { eHiddenUnlessSelected = 0x1, eSelected = 0x2 };
    enum : int32_t { eKindNone = 0, eKindCuboid = 1 };
    // Streams above this version carry the flags; older ones read back with flags 0.
    enum : int32_t { eFlagsVersion = 443 };
    // Containment modes of CollectObjects.
    enum : int32_t { eInside = 1, eInsideOrTouching = 2 };

    // The component "KxOpZone".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Identity placement, colour (0, 1, 1), alpha 0.22 as single precision, width 1, flags 0.
    KxOpZone();
    virtual ~KxOpZone() = default;

    virtual KxOpZone* Clone() const = 0;
    virtual int32_t GetKind() const = 0;
    // The world bounds; the local ones when the placement is exactly the identity.
    virtual void GetBounds(KxLBox3f* out) const = 0;
    virtual void GetCentre(KxLVec3f* out) const = 0;
    // Out is emptied, then receives the parents of the occurrences the zone holds: in mode 1 those
    // whose every child lies inside, in mode 2 those with a child inside or touching. False
    // without a scene.
    virtual bool CollectObjects(KxOaPartition* scene, int32_t mode, KxOaPathSet* out) const = 0;
    // The six common values, the flags above version 443; kinds append theirs.
    virtual void Write(KxUWriteStream& stream) const;
    virtual void Read(KxUReadStream& stream);

    bool IsIdentity() const;
    // The placement followed by other (world to world).
    void Append(const KxLAffine3f& other);

    KxLAffine3f transform;
    double colour[3];
    double alpha;
    double lineWidth = 1.0;
    uint32_t flags = 0;
};

// The box zone: a local box (left empty until set or read) under the zone's placement.
class KX_API KxOpZoneCuboid : public KxOpZone {
public:
    KxOpZoneCuboid() = default;
    KxOpZoneCuboid(const KxLBox3f& box) : box(box) {}

    KxOpZone* Clone() const override { return new KxOpZoneCuboid(*this); }
    int32_t GetKind() const override { return eKindCuboid; }
    void GetBounds(KxLBox3f* out) const override;
    void GetCentre(KxLVec3f* out) const override;
    bool CollectObjects(KxOaPartition* scene, int32_t mode, KxOaPathSet* out) const override;
    void Write(KxUWriteStream& stream) const override;
    void Read(KxUReadStream& stream) override;
    void SetTransform(const KxLAffine3f& affine) { transform = affine; }

    KxLBox3f box = {{1, 1, 1}, {0, 0, 0}};
};

// An empty zone of a kind read from a file: kind 1 gives a default box zone; any other none.
KX_API KxOpZone* KxOpZoneCreateByKind(int32_t kind);
