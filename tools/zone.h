#pragma once
#include <cstdint>

#include "math/box.h"
#include "math/matrix.h"
#include "runtime/api.h"

class KxOaPartition;
class KxOaPathSet;
class KxOglGraphics;
struct KxLPickFrustum;
struct KxLPickQuery;
struct KxOpZoneFootprint;
class KxUReadStream;
class KxUWriteStream;

// A named volume of the model: its zone-local to world placement (an affine of nine linear doubles
// in storage order and a translation), its colour, fill alpha and line width, and two flag bits
// (0x1 hidden unless selected, 0x2 selected). A zone draws itself, answers picks, is stored in
// object streams and collects the objects inside it.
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
    // Filled at its alpha, then outlined opaque at the line width, under its placement; nothing
    // when hidden unless selected and not selected. Selected zones take the override's colour
    // and alpha.
    virtual void Render(KxOglGraphics* graphics, const KxLVec3f& overrideColour,
                        double overrideAlpha) const = 0;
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
    // The nearest hit (by the record's distance; ties keep the earlier face triangle): true with
    // the record and the world point of the hit.
    virtual bool HitTest(const KxLPickFrustum& frustum, KxLPickQuery* record, KxLVec3f* point) const = 0;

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
    void Render(KxOglGraphics* graphics, const KxLVec3f& overrideColour, double overrideAlpha) const override;
    void GetBounds(KxLBox3f* out) const override;
    void GetCentre(KxLVec3f* out) const override;
    bool CollectObjects(KxOaPartition* scene, int32_t mode, KxOaPathSet* out) const override;
    void Write(KxUWriteStream& stream) const override;
    void Read(KxUReadStream& stream) override;  // a damaged record is error 16
    bool HitTest(const KxLPickFrustum& frustum, KxLPickQuery* record, KxLVec3f* point) const override;
    // The world volume CollectObjects picks in: the box's six faces, grown by 1e-6 for mode 1.
    void GetPickVolume(int32_t mode, KxLPickFrustum* out) const;
    // The placed top face: W(max, max, max), W(min, max, max), W(min, min, max), W(max, min, max);
    // the frame from the placement, the heights along its normal.
    void GetFootprint(KxOpZoneFootprint* out) const;
    // Local corner i: c0 the minimum, c1 max x, c2 max x and y, c3 max y; c4 to c7 the same at
    // max z.
    KxLVec3f GetCorner(int32_t i) const;
    void SetTransform(const KxLAffine3f& affine) { transform = affine; }

    KxLBox3f box = {{1, 1, 1}, {0, 0, 0}};
};

// The colour (0, 1, 1) and the fill alpha 0.22 as single precision of new zones and drawn aids.
KX_API KxLVec3f KxOpZoneGetDefaultColour();
KX_API double KxOpZoneGetDefaultAlpha();

// An empty zone of a kind read from a file: kind 1 gives a default box zone; any other none.
KX_API KxOpZone* KxOpZoneCreateByKind(int32_t kind);
