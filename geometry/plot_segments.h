#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_node.h"
#include "graphics/geometry/array.h"
#include "math/box.h"

// One piece of a path figure's outline. Bounds are 2D boxes that start empty (minimum (1, 1),
// maximum (0, 0)); the point count is what the piece flattens to.
class KX_API KxPlSegment : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxPlSegment); }

    virtual int32_t GetKind() const = 0;
    // Sets box to the segment's bounds; a null box does nothing.
    virtual void GetBounds(KxLBox2f* box) const = 0;
    virtual bool IsStroked() const = 0;
    virtual int32_t GetPointCount() const = 0;
    bool IsSameKind(const KxOglNode* other) const { return other && other->GetType() == GetType(); }
    bool IsOtherKind(const KxOglNode* other) const { return !IsSameKind(other); }
    KxPlSegment* AsSegment() { return this; }

    static int32_t s_type;
};

// A segment made of 2D float points (8 bytes each) with optional per-point colours. A point array
// the array reader refuses leaves the stream in error and no points.
class KX_API KxPlSegmentOfPoints : public KxPlSegment {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override { return IsEqualPoints(other); }
    size_t GetSize() const override { return sizeof(KxPlSegmentOfPoints); }
    // Stroked flag, the points, a colour count and the colours.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    bool IsStroked() const override { return stroked; }
    // The box of all points; kinds with control points compute their own.
    void GetBounds(KxLBox2f* box) const override;
    int32_t GetPointCount() const override { return GetPoints(); }
    // Same type and flag, equal point bytes, and colour lists both absent or equal word by word.
    virtual bool IsEqualPoints(const KxOglNode* other) const;

    int32_t GetPoints() const { return points.GetByteSize() / 8; }
    KxLVec2f GetPoint(int32_t index) const;
    void SetPoints(const float* xy, int32_t count);  // count points of two floats
    void AddColour(KxPlColor colour);                // makes the colour list present
    void ClearColours();
    bool HasColours() const { return m_hasColours; }
    const KxUIntVector& GetColours() const { return m_colours; }

    KxOglArray points;  // KxOglElement::kFloat2
    bool stroked = false;

    static int32_t s_type;

private:
    KxUIntVector m_colours;  // ARGB words
    bool m_hasColours = false;
};

// Kinds 1 (points), 2 (a poly-line) and 8 (triangles, three points each).
template <int32_t Kind>
class KxPlPlainPointsSegment : public KxPlSegmentOfPoints {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxPlPlainPointsSegment); }
    int32_t GetKind() const override { return Kind; }

    static inline int32_t s_type = 0;
};

using KxPlPointListSegment = KxPlPlainPointsSegment<1>;
using KxPlPolyLineSegment = KxPlPlainPointsSegment<2>;
using KxPlPolyTriangle = KxPlPlainPointsSegment<8>;

// A start point, then two control points and an end point per cubic piece.
class KX_API KxPlPolyBezierSegment : public KxPlSegmentOfPoints {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxPlPolyBezierSegment); }
    int32_t GetKind() const override { return 3; }
    // The end points and the true extremes of every piece; empty below four points.
    void GetBounds(KxLBox2f* box) const override;
    int32_t GetPointCount() const override;  // 32 per piece

    static int32_t s_type;
};

// A start point, then a control point and an end point per quadratic piece.
class KX_API KxPlPolyQuadraticBezierSegment : public KxPlSegmentOfPoints {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxPlPolyQuadraticBezierSegment); }
    int32_t GetKind() const override { return 4; }
    void GetBounds(KxLBox2f* box) const override;  // empty below three points
    int32_t GetPointCount() const override;        // 32 per piece

    static int32_t s_type;
};

// A circle of a centre and radius; flattens to 32 points.
class KX_API KxPlCircleSegment : public KxPlSegment {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlCircleSegment); }
    // Centre, radius, then the stroked flag as a word.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    int32_t GetKind() const override { return 5; }
    void GetBounds(KxLBox2f* box) const override;
    bool IsStroked() const override { return stroked; }
    int32_t GetPointCount() const override { return 32; }

    KxLVec2f centre = {0.0, 0.0};
    double radius = 0.0;
    bool stroked = true;

    static int32_t s_type;
};

// An ellipse of a centre, two radii and a rotation (radians); flattens to 32 points.
class KX_API KxPlEllipseSegment : public KxPlSegment {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlEllipseSegment); }
    // Centre, radii, rotation, then the stroked flag as a word.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    int32_t GetKind() const override { return 6; }
    // The four axis extremes (no box for both radii 0).
    void GetBounds(KxLBox2f* box) const override;
    bool IsStroked() const override { return stroked; }
    int32_t GetPointCount() const override { return 32; }

    KxLVec2f centre = {0.0, 0.0};
    KxLVec2f radius = {0.0, 0.0};
    double rotation = 0.0;
    bool stroked = true;

    static int32_t s_type;
};

// An elliptic arc from a start to an end angle (radians, about the rotated axes); direction 1
// runs with increasing angles, any other with decreasing ones, and equal angles make a full turn.
// An arc whose start or end angle is not finite flattens to nothing and bounds only its finite
// end points.
class KX_API KxPlArcSegment : public KxPlSegment {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlArcSegment); }
    // The seven reals, the direction as a word, then the stroked flag.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    int32_t GetKind() const override { return 7; }
    // The end points and the axis extremes that lie on the arc.
    void GetBounds(KxLBox2f* box) const override;
    bool IsStroked() const override { return stroked; }
    int32_t GetPointCount() const override;

    KxLVec2f centre = {0.0, 0.0};
    KxLVec2f radius = {0.0, 0.0};
    double startAngle = 0.0;
    double endAngle = 6.283185307179586;
    double rotation = 0.0;
    int32_t direction = 1;
    bool stroked = true;

    static int32_t s_type;
};

// Registers the segment types in their order (abstract first); counted by the caller's component.
KX_API void KxPlRegisterSegmentTypes();
KX_API void KxPlUnregisterSegmentTypes();
