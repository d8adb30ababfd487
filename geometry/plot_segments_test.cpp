/*
 * Tests the geometry of the plot segments: how many points each kind flattens to, which box it
 * reports, and whether it survives a write and read unchanged. Two fixture helpers build arcs and
 * point-based segments, and most tests then run a table of named cases through GetPointCount and
 * GetBounds. The expected boxes come from hand-worked curves, so they hold for the true extremes
 * of a curve and not for its control points. Later tests send nodes through RoundTrip and compare
 * them with KxOglNode::IsEqual, first segment by segment and then as entries of a path figure,
 * where equality means something looser.
 */
#include "geometry/plot_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/plot_node_testing.h"
#include "geometry/plot_path.h"

namespace plot_segments_test {

namespace {

// Doubling this gives exactly the default endAngle of an arc, 6.283185307179586, so full turns can
// be written either way.
constexpr double kPi = 3.141592653589793;
constexpr double kInf = std::numeric_limits<double>::infinity();

void ExpectBox(const KxLBox2f& box, double minX, double minY, double maxX, double maxY,
               double tolerance = 1e-9) {
    EXPECT_NEAR(box.min.x, minX, tolerance);
    EXPECT_NEAR(box.min.y, minY, tolerance);
    EXPECT_NEAR(box.max.x, maxX, tolerance);
    EXPECT_NEAR(box.max.y, maxY, tolerance);
}

// Looking at x alone is enough for a box that was left in its starting state, because that state
// has minimum x 1 above maximum x 0. A box around a single point has equal minimum and maximum, so
// it does not count as empty.
void ExpectEmpty(const KxLBox2f& box) {
    EXPECT_GT(box.min.x, box.max.x) << "an empty box";
}

class KxPlSegmentsTest : public plot_test::NodeTest {
protected:
    // Centre, rotation and the stroked flag keep their defaults (origin, 0, true), so a test that
    // needs others sets them on the returned arc.
    KxPlArcSegment* Arc(double start, double end, int32_t direction, KxLVec2f radius = {1.0, 1.0}) {
        auto* arc = Hold(new KxPlArcSegment);
        arc->radius = radius;
        arc->startAngle = start;
        arc->endAngle = end;
        arc->direction = direction;
        return arc;
    }
    // Takes the coordinates flat, as x0, y0, x1, y1 and so on. The count is half the number of
    // floats, so {0, 0, 1, 2} makes two points and an unpaired last value is dropped.
    template <typename Segment>
    Segment* Points(std::vector<float> xy) {
        auto* segment = Hold(new Segment);
        segment->SetPoints(xy.data(), int32_t(xy.size() / 2));
        return segment;
    }
};

TEST_F(KxPlSegmentsTest, ArcPointCountsFollowTheSweepInItsDirection) {
    struct Case {
        const char* name;
        double start;
        double end;
        int32_t direction;
        int32_t count;
    };
    // A full turn is 32 steps and the count is the whole steps in the sweep plus one for the
    // start: a quarter gives 8 + 1 = 9, three quarters 24 + 1 = 25. From -7 one added turn still
    // leaves about -0.72, and two give 5.57; the sweep on to 1 is about 1.72, or 8.7 steps, hence
    // 9 for both spellings. The case for 1e300 takes its expected count from an arc whose start is
    // already reduced by fmod, so it checks that both agree, not a fixed number.
    const Case cases[] = {
        {"a quarter forwards", 0.0, kPi / 2, 1, 9},
        {"the other three quarters backwards", 0.0, kPi / 2, 0, 25},
        {"equal angles are a full turn", 1.0, 1.0, 1, 33},
        {"the default angles are a full turn", 0.0, 6.283185307179586, 1, 33},
        {"a start below minus two pi", -7.0, 1.0, 1, 9},
        {"that start plus four pi", -7.0 + 4 * kPi, 1.0, 1, 9},
        {"an infinite start", kInf, 1.0, 1, 0},
        {"a huge start", 1e300, 1.0, 1, Arc(std::fmod(1e300, 2 * kPi), 1.0, 1)->GetPointCount()},
        {"a NaN end", 0.0, std::nan(""), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Arc(c.start, c.end, c.direction)->GetPointCount(), c.count);
    }
}

TEST_F(KxPlSegmentsTest, ArcBoundsAreItsEndsAndTheExtremesItPasses) {
    struct Case {
        const char* name;
        KxPlArcSegment* arc;
        KxLBox2f box;
    };
    // With radii 2 and 1 this quarter runs from (12, 20) to (10, 21), so swapping the radii or
    // leaving out the centre would change the expected box.
    auto* moved = Arc(0.0, kPi / 2, 1, {2.0, 1.0});
    moved->centre = {10.0, 20.0};
    const Case cases[] = {
        {"a quarter forwards: its ends", Arc(0.0, kPi / 2, 1), {{0.0, 0.0}, {1.0, 1.0}}},
        {"three quarters backwards: three extremes", Arc(0.0, kPi / 2, 0), {{-1.0, -1.0}, {1.0, 1.0}}},
        {"a full turn", Arc(0.0, 6.283185307179586, 1), {{-1.0, -1.0}, {1.0, 1.0}}},
        // Forwards from 3pi/2 through 0 to pi/2 passes the extreme at angle 0 only.
        {"a sweep through angle 0", Arc(1.5 * kPi, kPi / 2, 1), {{0.0, -1.0}, {1.0, 1.0}}},
        {"radii and centre", moved, {{10.0, 20.0}, {12.0, 21.0}}},
        {"radius x 0 bounds its ends only", Arc(0.0, kPi, 1, {0.0, 1.0}), {{0.0, 0.0}, {0.0, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxLBox2f box;
        c.arc->GetBounds(&box);
        ExpectBox(box, c.box.min.x, c.box.min.y, c.box.max.x, c.box.max.y, 1e-6);
    }
    // A start angle outside the turn bounds as the same angle inside it.
    KxLBox2f low, high;
    // The wide sweep makes the extremes matter here: a start that is not brought into the turn
    // properly would pick other axis points, even though its own end point is the same.
    Arc(-7.0, 1.0, 1)->GetBounds(&low);
    Arc(-7.0 + 4 * kPi, 1.0, 1)->GetBounds(&high);
    ExpectBox(low, high.min.x, high.min.y, high.max.x, high.max.y, 1e-9);
    // Passes by returning normally, since a null box must be left alone.
    Arc(0.0, kPi, 1)->GetBounds(nullptr);
}

TEST_F(KxPlSegmentsTest, ArcsWithAngleThatNeverEndsBoundAtOnce) {
    // Taking 2 pi away from 1e300 leaves the same double, and infinity stays infinite, so reducing
    // such a start by repeated subtraction would loop forever. A regression of that sort shows as
    // a hanging test, not a failed expectation.
    for (const double start : {kInf, -kInf, std::nan(""), 1e300}) {
        SCOPED_TRACE(start);
        KxPlArcSegment* arc = Arc(start, kPi / 2, 1);
        KxLBox2f box;
        arc->GetBounds(&box);
        // The position of a start of 1e300 depends on how the angle is reduced, so only a
        // non-empty box is asked for.
        if (std::isfinite(start)) {
            EXPECT_LE(box.min.x, box.max.x);
        } else {
            // Only the end point at pi / 2.
            ExpectBox(box, 0.0, 1.0, 0.0, 1.0, 1e-12);
            EXPECT_EQ(arc->GetPointCount(), 0);
        }
    }
}

TEST_F(KxPlSegmentsTest, EllipsesAndCirclesBoundTheirExtremes) {
    auto* upright = Hold(new KxPlEllipseSegment);
    // One zero radius still leaves a line from (0, -2) to (0, 2), which must be bounded; only both
    // radii at zero give no box.
    upright->radius = {0.0, 2.0};
    auto* dot = Hold(new KxPlEllipseSegment);
    // A quarter turn swaps the half extents: radii 2 and 1 reach 1 in x and 2 in y, which around
    // (1, 1) gives x from 0 to 2 and y from -1 to 3.
    auto* turned = Hold(new KxPlEllipseSegment);
    turned->radius = {2.0, 1.0};
    turned->rotation = kPi / 2;
    turned->centre = {1.0, 1.0};
    KxLBox2f box;
    upright->GetBounds(&box);
    ExpectBox(box, 0.0, -2.0, 0.0, 2.0);
    // The box still holds the bounds of the previous ellipse, so GetBounds has to reset it and not
    // merely add to it.
    dot->GetBounds(&box);
    ExpectEmpty(box);
    turned->GetBounds(&box);
    // Single-precision rotation: cos(pi/2) is a float's rounding away from 0.
    ExpectBox(box, 0.0, -1.0, 2.0, 3.0, 1e-6);
    auto* circle = Hold(new KxPlCircleSegment);
    circle->centre = {1.0, -1.0};
    circle->radius = 0.5;
    circle->GetBounds(&box);
    ExpectBox(box, 0.5, -1.5, 1.5, -0.5);
    for (KxPlSegment* segment : {static_cast<KxPlSegment*>(upright), static_cast<KxPlSegment*>(circle)})
        EXPECT_EQ(segment->GetPointCount(), 32);
    EXPECT_EQ(upright->GetKind(), 6);
    EXPECT_EQ(circle->GetKind(), 5);
}

TEST_F(KxPlSegmentsTest, BezierCountsAndBoundsFollowTheirPieces) {
    struct Case {
        const char* name;
        KxPlSegmentOfPoints* segment;
        int32_t count;
        bool empty;
        KxLBox2f box;
    };
    // The single cubic has y values 0, 1, 1, 0, so y = 3t(1 - t) peaks at 0.75 for t = 0.5, below
    // its control points at 1. The second piece starts at the first one's end point, so two pieces
    // need 1 + 2 * 3 = 7 points, and its dip mirrors the peak at -0.75. The quadratic with y
    // values 0, 2, 0 is 4t(1 - t) and peaks at 1. Too few points for one piece must give a count
    // of 0 and an empty box.
    const Case cases[] = {
        {"a cubic of three points", Points<KxPlPolyBezierSegment>({0, 0, 0, 1, 1, 1}), 0, true, {}},
        {"one cubic piece",
         Points<KxPlPolyBezierSegment>({0, 0, 0, 1, 1, 1, 1, 0}),
         32,
         false,
         {{0, 0}, {1, 0.75}}},
        {"a cubic on one axis",
         Points<KxPlPolyBezierSegment>({0, 0, 1, 0, 2, 0, 3, 0}),
         32,
         false,
         {{0, 0}, {3, 0}}},
        {"two cubic pieces",
         Points<KxPlPolyBezierSegment>({0, 0, 0, 1, 1, 1, 1, 0, 1, -1, 2, -1, 2, 0}),
         64,
         false,
         {{0, -0.75}, {2, 0.75}}},
        {"a quadratic",
         Points<KxPlPolyQuadraticBezierSegment>({0, 0, 1, 2, 2, 0}),
         32,
         false,
         {{0, 0}, {2, 1}}},
        {"a quadratic of two points", Points<KxPlPolyQuadraticBezierSegment>({0, 0, 1, 2}), 0, true, {}},
        {"a poly-line", Points<KxPlPolyLineSegment>({0, 0, -1, 2, 3, 1}), 3, false, {{-1, 0}, {3, 2}}},
        {"triangles", Points<KxPlPolyTriangle>({0, 0, 1, 0, 0, 1}), 3, false, {{0, 0}, {1, 1}}},
        {"points", Points<KxPlPointListSegment>({5, 5}), 1, false, {{5, 5}, {5, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.segment->GetPointCount(), c.count);
        KxLBox2f box;
        c.segment->GetBounds(&box);
        if (c.empty) {
            ExpectEmpty(box);
        } else {
            ExpectBox(box, c.box.min.x, c.box.min.y, c.box.max.x, c.box.max.y);
        }
    }
}

TEST_F(KxPlSegmentsTest, ACubicOnAnAxisAddsNoInteriorPoint) {
    // x runs 0, 1, 2, 3: A is 0 and B is 0, so no root; y holds still.
    auto* cubic = Points<KxPlPolyBezierSegment>({0, 5, 1, 5, 2, 5, 3, 5});
    KxLBox2f box;
    cubic->GetBounds(&box);
    ExpectBox(box, 0.0, 5.0, 3.0, 5.0);
}

TEST_F(KxPlSegmentsTest, EverySegmentKindReadsBackEqualAndUnequalWhenChanged) {
    // Many fields are given values other than their defaults, because a field lost on the way
    // would otherwise read back as its default and go unnoticed.
    auto* arc = Arc(0.5, 2.0, 0, {3.0, 1.0});
    arc->rotation = 0.25;
    arc->stroked = false;
    auto* circle = Hold(new KxPlCircleSegment);
    circle->radius = 4.0;
    auto* ellipse = Hold(new KxPlEllipseSegment);
    ellipse->radius = {1.0, 2.0};
    ellipse->stroked = false;
    auto* coloured = Points<KxPlPolyLineSegment>({0, 0, 1, 1});
    coloured->AddColour(KxPlColor(0x80FF0000u));
    coloured->AddColour(KxPlColor(0xFF00FF00u));
    coloured->stroked = true;
    std::vector<KxOglNode*> nodes = {arc, circle, ellipse, coloured};
    nodes.push_back(Points<KxPlPointListSegment>({1, 2}));
    nodes.push_back(Points<KxPlPolyBezierSegment>({0, 0, 0, 1, 1, 1, 1, 0}));
    nodes.push_back(Points<KxPlPolyQuadraticBezierSegment>({0, 0, 1, 2, 2, 0}));
    nodes.push_back(Points<KxPlPolyTriangle>({0, 0, 1, 0, 0, 1}));
    for (KxOglNode* node : nodes) {
        SCOPED_TRACE(KxOglNode::GetTypeName(node->GetType()));
        // Starts at -1 so that the check for 0 passes only if RoundTrip really stores a result.
        int32_t error = -1;
        KxOglNode* read = RoundTrip(node, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(KxOglNode::IsEqual(node, read));
    }
    auto* plain = Points<KxPlPolyLineSegment>({0, 0, 1, 1});
    // The stroked flag has to match as well, so that the colours alone make the two lists unequal.
    plain->stroked = true;
    EXPECT_FALSE(KxOglNode::IsEqual(coloured, plain)) << "a colour list and none";
    plain->AddColour(KxPlColor(0x80FF0000u));
    // The first colour matches and the second differs in its lowest bit, so the comparison must go
    // past the first word and look at whole words.
    plain->AddColour(KxPlColor(0xFF00FF01u));
    EXPECT_FALSE(KxOglNode::IsEqual(coloured, plain)) << "one colour word differs";
    EXPECT_FALSE(coloured->IsEqualPoints(Points<KxPlPointListSegment>({0, 0, 1, 1}))) << "another kind";
    // Repeats every value of the first arc except the direction, 1 against 0.
    auto* other = Arc(0.5, 2.0, 1, {3.0, 1.0});
    other->rotation = 0.25;
    other->stroked = false;
    EXPECT_FALSE(KxOglNode::IsEqual(arc, other)) << "the direction";
    // Asking the registry for KxPlSegmentOfPoints therefore misses triangles, although they
    // inherit its C++ members.
    EXPECT_TRUE(KxOglNode::IsTypeDerivedFrom(KxPlPolyTriangle::GetClassType(), KxPlSegment::GetClassType()));
    EXPECT_FALSE(
        KxOglNode::IsTypeDerivedFrom(KxPlPolyTriangle::GetClassType(), KxPlSegmentOfPoints::GetClassType()))
        << "triangles are points in memory, a kind of their own in the registry";
}

TEST_F(KxPlSegmentsTest, FiguresCompareKindsAndBoundTheirSegments) {
    auto* figure = Hold(new KxPlPathFigure);
    figure->AddSegment(Points<KxPlPolyLineSegment>({0, 0, 1, 1}));
    figure->AddSegment(nullptr);
    figure->AddSegment(Arc(0.0, kPi / 2, 1, {1.0, 1.0}));
    // Point counts, coordinates, angles and radii all differ from the first figure; only the order
    // of kinds and the null in the middle agree, and that is what figure equality looks at.
    auto* same = Hold(new KxPlPathFigure);
    same->AddSegment(Points<KxPlPolyLineSegment>({5, 5, 9, 9, 7, 7}));
    same->AddSegment(nullptr);
    same->AddSegment(Arc(1.0, 2.0, 0, {4.0, 4.0}));
    auto* other = Hold(new KxPlPathFigure);
    other->AddSegment(Points<KxPlPointListSegment>({0, 0, 1, 1}));
    other->AddSegment(nullptr);
    other->AddSegment(Arc(0.0, kPi / 2, 1, {1.0, 1.0}));
    auto* holed = Hold(new KxPlPathFigure);
    holed->AddSegment(Points<KxPlPolyLineSegment>({0, 0, 1, 1}));
    holed->AddSegment(Points<KxPlPolyLineSegment>({0, 0, 1, 1}));
    holed->AddSegment(Arc(0.0, kPi / 2, 1, {1.0, 1.0}));
    EXPECT_TRUE(KxOglNode::IsEqual(figure, same)) << "equal kinds, other coordinates";
    EXPECT_FALSE(KxOglNode::IsEqual(figure, other)) << "another kind";
    EXPECT_FALSE(KxOglNode::IsEqual(figure, holed)) << "a null entry equals only a null entry";
    auto* moved = Arc(0.0, kPi / 2, 1, {1.0, 1.0});
    moved->centre = {10.0, 10.0};
    // Added only after the comparisons, which pair figures of three entries each. The arc spans
    // (10, 10) to (11, 11), so the joined box runs from the origin to (11, 11) and the null entry
    // adds nothing.
    figure->AddSegment(moved);
    KxLBox2f box;
    figure->GetBounds(&box);
    ExpectBox(box, 0.0, 0.0, 11.0, 11.0, 1e-12);
    int32_t error = -1;
    KxOglNode* read = RoundTrip(figure, &error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    auto* back = static_cast<KxPlPathFigure*>(read);
    ASSERT_EQ(back->GetSegmentCount(), 4);
    // The null must keep its slot through the stream, or the later segments would shift down by
    // one.
    EXPECT_EQ(back->GetSegment(1), nullptr);
    // Compares the segments directly, since comparing the figures would not notice changed
    // coordinates.
    EXPECT_TRUE(KxOglNode::IsEqual(back->GetSegment(3), moved));
}

}  // namespace

}  // namespace plot_segments_test
