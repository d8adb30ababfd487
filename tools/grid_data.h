#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/surface.h"
#include "math/box.h"
#include "math/frame.h"
#include "math/interval.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"

class KxOgCurve2d;
class KxOpGridLevel;
class KxOpGridLine;
class KxOpGridSystem;
struct KxLPickFrustum;
class KxLTransform3f;

// A grid name's text; "" for none.
inline const char16_t* KxOpGridNameText(const KxUString& name) {
    return name.GetData() ? name.GetData() : u"";
}

// Base of the grid records that holders share: made with no holder, freed with its last one.
class KX_API KxOpGridShared : public KxUWeakReferenceTarget {
public:
    KxOpGridShared() = default;
    KxOpGridShared(const KxOpGridShared&) = delete;
    KxOpGridShared& operator=(const KxOpGridShared&) = delete;
    virtual ~KxOpGridShared() = default;

    void AddRef() { ++m_holders; }
    void Release() {
        if (--m_holders <= 0) delete this;
    }
    int32_t GetHolderCount() const { return m_holders; }

private:
    int32_t m_holders = 0;
};

// One holder of a shared grid record.
template <typename T>
class KxOpGridRef {
public:
    KxOpGridRef() = default;
    KxOpGridRef(T* p) : m_p(p) {  // NOLINT: a new record is handed straight to its holder
        if (m_p) m_p->AddRef();
    }
    KxOpGridRef(const KxOpGridRef& o) : KxOpGridRef(o.m_p) {}
    KxOpGridRef(KxOpGridRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    KxOpGridRef& operator=(KxOpGridRef o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~KxOpGridRef() {
        if (m_p) m_p->Release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// One piece of a grid line in the system plane: a straight line (kind 5) or a circle (kind 2) and
// the parameter interval along it. A segment of any other kind holds no curve and draws nothing.
class KX_API KxOpGridSegment : public KxOpGridShared {
public:
    // The line from start to end.
    static KxOpGridSegment* MakeLine(const KxLVec2f& start, const KxLVec2f& end);
    // The arc of the circle about centre through start, counter-clockwise to the angle of end; an end
    // on the start's angle closes the circle.
    static KxOpGridSegment* MakeArc(const KxLVec2f& centre, const KxLVec2f& start, const KxLVec2f& end);
    // A segment of no known kind.
    static KxOpGridSegment* MakeOther(uint32_t kind);
    ~KxOpGridSegment() override;

    KxOpGridSegment* Clone() const;
    uint32_t GetKind() const { return m_kind; }
    const KxOgCurve2d* GetCurve() const { return m_curve; }
    const KxLInterval& GetInterval() const { return m_interval; }

    KxLVec2f GetStart() const;
    KxLVec2f GetMiddle() const;
    KxLVec2f GetEnd() const;
    KxLVec2f GetStartDirection() const;  // unit, pointing out of the segment
    KxLVec2f GetEndDirection() const;    // unit
    KxLVec2f GetCentre() const;          // a circle's; (0, 0) for other kinds
    // The closest point of the curve to q.
    KxLVec2f ClosestPoint(const KxLVec2f& q) const;
    // +1 or -1: which side of the segment q lies on, closest the curve point nearest q.
    int32_t Side(const KxLVec2f& q, const KxLVec2f& closest) const;
    // Lengths times s: a line's origin and interval, a circle's centre and radius.
    void Scale(double s);

private:
    KxOpGridSegment(uint32_t kind, KxOgCurve2d* curve, const KxLInterval& interval);

    uint32_t m_kind;
    KxOgCurve2d* m_curve;  // owned; null for other kinds
    KxLInterval m_interval;
};

// A named grid line: its pieces in the system plane and the elevations it exists on.
class KX_API KxOpGridLine : public KxOpGridShared {
public:
    KxOpGridLine() { KxLIntervalSetWithKinds(&elevation, 0, 2, 0, 2); }
    KxOpGridLine* Clone() const;

    void AppendSegment(KxOpGridSegment* segment) { segments.emplace_back(segment); }
    bool IsOnLevel(const KxOpGridLevel& level) const;
    // The distance of q from the nearest segment, signed by the side q lies on; 0 without segments.
    double SignedDistance(const KxLVec2f& q) const;
    const KxOpGridSegment* FirstSegment() const {
        return segments.empty() ? nullptr : segments.front().get();
    }
    const KxOpGridSegment* LastSegment() const { return segments.empty() ? nullptr : segments.back().get(); }
    // The label order of grid names: dotted parts compared in turn, lettered before numbered.
    bool SortsBefore(const KxOpGridLine& other) const;
    void Scale(double s);

    KxUString name;  // empty: the line gets no labels
    KxLInterval elevation;
    std::vector<KxOpGridRef<KxOpGridSegment>> segments;
};

// A crossing of two grid lines on a level.
class KX_API KxOpGridIntersection : public KxUWeakReferenceTarget {
public:
    KxOpGridIntersection(const KxOpGridLine* first, const KxOpGridLine* second, const KxOpGridLevel* level,
                         const KxLVec2f& position2)
        : first(first), second(second), level(level), position2(position2) {}

    // The level plane point of the position.
    KxLVec3f GetPosition() const;
    // "A-1 : L1".
    void GetLabel(KxUString* out) const;
    // Both names, each with "(offset)" of q from the line times scale where that is not 0.
    void GetOffsetLabel(const KxLVec2f& q, double scale, KxUString* out) const;
    // The offset label of p in the level plane, " : ", the level name and " (height)" above it.
    void GetLocationLabel(const KxLVec3f& p, double scale, KxUString* out) const;

    const KxOpGridLine* first;
    const KxOpGridLine* second;
    const KxOpGridLevel* level;
    KxLVec2f position2;  // in the system plane
};

// A named level of a system. The plane and the intersections are built on first use and kept
// until the level is scaled.
class KX_API KxOpGridLevel : public KxOpGridShared {
public:
    KxOpGridLevel(KxOpGridSystem* system, const char16_t* name, double elevation);
    ~KxOpGridLevel() override;

    const KxOgPlane& GetPlane() const;
    const std::vector<KxOpGridIntersection>& GetIntersections() const;
    KxLBox3f GetBounds() const;
    // The height of p above the level plane.
    double HeightOf(const KxLVec3f& p) const;
    // The intersection nearest p in the plane (the first of equals); null when there is none.
    const KxOpGridIntersection* NearestIntersection(const KxLVec3f& p) const;
    const KxOpGridIntersection* FindIntersectionInFrustum(const KxLPickFrustum& frustum) const;
    KxLVec2f ProjectPoint(const KxLVec3f& p) const;
    KxLVec3f PlanePoint(const KxLVec2f& q) const;
    void Scale(double s);
    void DropCaches() const;

    KxOpGridSystem* GetSystem() const { return m_system; }
    void SetSystem(KxOpGridSystem* system) { m_system = system; }

    KxUString name;
    double elevation;

private:
    KxOpGridSystem* m_system;  // the owner
    mutable KxOgPlane* m_plane = nullptr;
    mutable std::vector<KxOpGridIntersection>* m_intersections = nullptr;
};

// A grid system: a plane frame, lines in it and levels stacked along its normal by ascending
// elevation. A frame with a non-finite or zero axis makes a system that answers no query.
class KX_API KxOpGridSystem : public KxOpGridShared {
public:
    KxOpGridSystem();
    ~KxOpGridSystem() override;
    KxOpGridSystem* Clone() const;

    // Unit axes from origin, x and y; the normal x cross y, turned to the side of wanted when
    // that points the other way.
    void SetFrame(const KxLVec3f& origin, const KxLVec3f& x, const KxLVec3f& y, const KxLVec3f& wanted);
    const KxLFrame3f& GetFrame() const { return m_frame; }
    bool IsUsable() const { return m_usable; }

    void AppendLine(KxOpGridLine* line);
    // Keeps the levels in ascending elevation; a new level goes after equal ones.
    KxOpGridLevel* AppendLevel(const char16_t* name, double elevation);
    int32_t GetLineCount() const { return int32_t(m_lines.size()); }
    KxOpGridLine* GetLine(int32_t i) const;
    int32_t GetLevelCount() const { return int32_t(m_levels.size()); }
    KxOpGridLevel* GetLevel(int32_t i) const;
    int32_t IndexOfLevel(const KxOpGridLevel* level) const;

    int32_t LevelIndexBelow(const KxLVec3f& p) const;
    KxOpGridLevel* LevelBelow(const KxLVec3f& p) const;
    KxOpGridLevel* LevelAbove(const KxLVec3f& p) const;
    KxOpGridLevel* LevelAtOrBelow(const KxLVec3f& p) const;
    KxOpGridLevel* GetDisplayLevel() const { return GetLevel(displayLevel); }
    KxOpGridLevel* FindLevel(const char16_t* levelName) const;
    KxLBox3f GetBounds() const;
    void InvalidateBounds() { m_boundsValid = false; }

    // Frame by the affine part; lengths and elevations by |mean scale|; caches dropped.
    void ApplyTransform(const KxLTransform3f& transform);

    KxUString name;
    int32_t displayLevel = -1;

private:
    KxLFrame3f m_frame;
    bool m_usable = true;
    std::vector<KxOpGridRef<KxOpGridLine>> m_lines;
    std::vector<KxOpGridRef<KxOpGridLevel>> m_levels;
    mutable KxLBox3f m_bounds;
    mutable bool m_boundsValid = false;
};

// What a grid element holds: its systems, the active one and which levels are drawn.
struct KX_API KxOpGridElementData {
    enum RenderMode : int32_t { eAboveAndBelow = 0, eAbove = 1, eBelow = 2, eAll = 3, eLocked = 4 };
    static const char* GetRenderModeName(int32_t mode);  // null outside 0..4

    std::vector<KxOpGridRef<KxOpGridSystem>> systems;
    int32_t activeSystem = -1;
    int32_t renderMode = eAboveAndBelow;
};
