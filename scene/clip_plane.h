#pragma once
#include "geometry/surface.h"
#include "math/rotation.h"
#include "math/transform.h"

class KxUReadStream;
class KxUWriteStream;
class KxUXMLStream;

// Usage of a clip plane.
enum KxOaClipPlaneState : int32_t {
    eKxOaClipPlaneDefault = 0,   // not in use
    eKxOaClipPlaneEnabled = 1,   // clips
    eKxOaClipPlaneDisabled = 2,  // in use, not clipping
};

// How a clip plane was placed.
enum KxOaClipPlaneAlignment : int32_t {
    eKxOaClipAlignNone = 0,
    eKxOaClipAlignView = 1,
    eKxOaClipAlignBack = 2,
    eKxOaClipAlignFront = 3,
    eKxOaClipAlignLeft = 4,
    eKxOaClipAlignRight = 5,
    eKxOaClipAlignTop = 6,
    eKxOaClipAlignBottom = 7,
    eKxOaClipAlignSurface = 8,
    eKxOaClipAlignLine = 9,
    eKxOaClipAlignCustom = 10,
};

enum KxOaClipPlaneSetMode : int32_t {
    eKxOaClipModePlanes = 0,  // up to six independent planes
    eKxOaClipModeBox = 1,     // the six faces of the clip box
};

// One clipping plane: a usage state, an alignment tag and the plane's frame. A point p is clipped
// by an enabled plane when n . p < d, with n the frame's normal and d = n . origin. A new plane is
// not in use, unaligned, through the origin with normal (0, 1, 0).
class KX_API KxOaClipPlane {
public:
    KxOaClipPlane();
    KxOaClipPlane(const KxOgPlane& plane, bool enabled, int32_t alignment);
    KxOaClipPlane(const KxOaClipPlane& other) = default;
    KxOaClipPlane& operator=(const KxOaClipPlane& other) = default;
    ~KxOaClipPlane() = default;

    void Assign(const KxOaClipPlane& other) { *this = other; }
    // State, alignment and the twelve frame doubles exactly equal (a NaN differs).
    bool Equals(const KxOaClipPlane& other) const;

    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    int32_t SetEnabled(bool enabled);  // the new state
    bool IsEnabled() const { return m_state == eKxOaClipPlaneEnabled; }
    bool IsDefault() const { return m_state == eKxOaClipPlaneDefault; }
    void Clear() { m_state = eKxOaClipPlaneDefault; }  // alignment and frame kept
    int32_t GetAlignment() const { return m_alignment; }
    void SetAlignment(int32_t alignment) { m_alignment = alignment; }

    KxLVec3f GetOrigin() const { return m_plane.GetOrigin(); }
    KxLVec3f GetNormal() const { return m_plane.GetNormal(); }
    KxLVec3f GetXDirection() const { return m_plane.GetFirstAxis(); }
    const KxOgPlane& GetSurface() const { return m_plane; }
    KxLPlane3f GetEquation() const { return m_plane.GetEquation(); }
    double GetDistance() const;  // 0 while not in use
    // The frame turned over (second axis and normal negated) as a placement: its third axis
    // points against the normal. SetFrameFromTransform is its inverse.
    KxLTransform3f GetTransform() const;
    bool IsPointClipped(const KxLVec3f& p) const;

    void SetOrigin(const KxLVec3f& origin) { m_plane.SetOrigin(origin); }
    void SetXDirection(const KxLVec3f& direction) { m_plane.SetFirstAxis(direction); }
    void SetCustomDirection(const KxLVec3f& normal);
    void Set(int32_t alignment, const KxLVec3f& origin, const KxLVec3f& normal, const KxLVec3f* xDirection);
    // The origin moves to the point of the plane nearest to it; the normal is the plane's.
    void SetEquation(const KxLPlane3f& equation);
    void SetFromNormalAndDistance(int32_t alignment, const KxLVec3f& normal, double distance);
    void SetFromSurface(int32_t alignment, const KxOgPlane& surface, bool enabled);
    // Disabled, at origin; view, surface, line and custom take normal and x direction, the six
    // faces derive them from the up and forward directions u and f.
    void SetFromAlignment(int32_t alignment, const KxLVec3f& origin, const KxLVec3f& u, const KxLVec3f& f,
                          const KxLVec3f& normal, const KxLVec3f* xDirection);
    void SetAxisAligned(int32_t alignment, const KxLVec3f& u, const KxLVec3f& f);
    void SetFrameFromTransform(const KxLTransform3f& t);
    // A transform with a linear part makes the alignment custom.
    void Transform(const KxLTransform3f& t);
    void Translate(const KxLVec3f& v) { m_plane.Translate(v); }
    void OffsetAlongNormal(double distance);

    // Object stream form of format version 116 and later.
    void Write(KxUWriteStream* stream) const;
    void Read(KxUReadStream* stream);
    // The older form; version picks how alignments are written, asDisabled writes an enabled
    // plane as disabled.
    void WriteOld(KxUWriteStream* stream, int32_t version, bool asDisabled) const;
    void ReadOld(KxUReadStream* stream);
    // The attributes and "plane" child of an open "clipplane" element.
    void Serialise(KxUXMLStream* archive);

private:
    int32_t m_state = eKxOaClipPlaneDefault;
    int32_t m_alignment = eKxOaClipAlignNone;
    KxOgPlane m_plane;
};

// Six clip planes or a clip box whose faces clip, with a range box and the set-wide flags. The
// box is stored unrotated; its rotation turns it about its own centre, and the cached box
// transform is that turn. Indexed operations given an index outside 0-5 do nothing.
class KX_API KxOaClipPlaneSet {
public:
    // Plane mode, six unused planes with the default alignments, not linked, current 0, empty box,
    // identity rotation and transform, not enabled, empty range.
    KxOaClipPlaneSet();
    KxOaClipPlaneSet(const KxOaClipPlaneSet& other) = default;
    KxOaClipPlaneSet& operator=(const KxOaClipPlaneSet& other) = default;
    ~KxOaClipPlaneSet() = default;

    void CopyConstruct(const KxOaClipPlaneSet& other) { *this = other; }
    void Assign(const KxOaClipPlaneSet& other) { *this = other; }
    // Every stored field exactly; the cached transform is not compared.
    bool Equals(const KxOaClipPlaneSet& other) const;
    // Whether two sets clip alike enough to be blended.
    bool SameClipping(const KxOaClipPlaneSet& other) const;

    // Top, bottom, front, back, left, right for 0-5; none otherwise.
    static int32_t DefaultAlignment(int32_t index);

    int32_t GetMode() const { return m_mode; }
    void SetMode(int32_t mode) { m_mode = mode; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsLinked() const { return m_linked; }
    void SetLinked(bool linked) { m_linked = linked; }
    int32_t GetCurrent() const { return m_current; }
    void SetCurrent(int32_t current) { m_current = current; }
    KxOaClipPlane* GetCurrentPlane() { return GetPlane(m_current); }

    KxOaClipPlane* GetPlane(int32_t index);  // null outside 0-5
    const KxOaClipPlane* GetPlane(int32_t index) const;
    bool SetPlane(int32_t index, const KxLVec3f& normal, const KxLVec3f& origin, int32_t alignment,
                  bool enabled);
    // Puts the unused planes 0 to index in use (disabled); the plane after index, or null.
    KxOaClipPlane* UsePlanesUpTo(int32_t index);
    bool RemovePlane(int32_t index);  // the later planes move down one place
    int32_t CountUsedPlanes() const;  // 1 + the planes in use from index 1 on without a gap
    void SetDefaultAlignments();

    const KxLBox3f& GetBox() const { return m_box; }
    void GetBoxAndRotation(KxLBox3f* box, KxLRotation* rotation) const;
    void SetBox(const KxLBox3f& box, const KxLRotation& rotation);
    void SetBoxExtents(const KxLBox3f& box);
    int32_t GetBoxCorners(KxLVec3f* corners) const;  // eight, through the box transform
    const KxLBox3f& GetRange() const { return m_range; }
    void SetRange(const KxLBox3f& range);
    const KxLTransform3f& GetBoxTransform() const { return m_boxTransform; }
    void UpdateBoxTransform();

    void Reset();
    void Clear();
    void ApplyDefaults();  // before a saved view stores the set
    void ConvertBoxToPlanes();
    void FitToBox(const KxLBox3f& box);
    bool MoveBy(const KxLVec3f& v, int32_t index);
    void ApplyTransform(const KxLTransform3f& t);
    bool GetPlaneTransform(int32_t index, KxLTransform3f* out) const;
    bool SetPlaneTransform(int32_t index, const KxLTransform3f& t);

    // The equations that clip, at most six; 0 while the set is not enabled.
    int32_t GetActivePlanes(KxLPlane3f* planes) const;
    // True when an active plane clips p: a set that is not enabled clips nothing.
    bool IsPointClipped(const KxLVec3f& p) const;

    // The object stream form of the stream's format version: the read stream's data version, the
    // write stream's schema version.
    void Write(KxUWriteStream* stream) const;
    void Read(KxUReadStream* stream);
    void WriteOld(KxUWriteStream* stream, int32_t version) const;
    void ReadOld(KxUReadStream* stream, int32_t version);
    void WritePlaneOld(KxUWriteStream* stream, int32_t index, int32_t version) const;
    // Element "clipplaneset"; the archive version picks the older names below 116.
    bool Serialise(KxUXMLStream* archive);

private:
    int32_t m_mode = eKxOaClipModePlanes;
    KxOaClipPlane m_planes[6];
    bool m_linked = false;
    int32_t m_current = 0;
    KxLBox3f m_box;
    KxLRotation m_boxRotation;
    KxLTransform3f m_boxTransform;
    bool m_enabled = false;
    KxLBox3f m_range;
};
