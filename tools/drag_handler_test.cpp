// The drag handlers over frames and pick rays built by hand: no viewer takes part.
#include "tools/drag_handler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/matrix.h"
#include "math/rotation.h"

namespace drag_handler_test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

KxLVec3f Apply(const KxLTransform3f& t, const KxLVec3f& p) {
    KxLVec3f out;
    KxLTransform3f::TransformPoint(&out, &p, &t);
    return out;
}

::testing::AssertionResult Maps(const KxLTransform3f& t, const KxLVec3f& from, const KxLVec3f& to) {
    // The margin of 1e-9 on each coordinate absorbs rounding in the turns. A NaN coordinate fails
    // its comparison and so counts as a mismatch.
    const KxLVec3f got = Apply(t, from);
    if (std::fabs(got.x - to.x) < 1e-9 && std::fabs(got.y - to.y) < 1e-9 && std::fabs(got.z - to.z) < 1e-9)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << from.x << ", " << from.y << ", " << from.z << ") went to (" << got.x << ", " << got.y
           << ", " << got.z << "), not (" << to.x << ", " << to.y << ", " << to.z << ")";
}

// The turn goes in before the translation, so the frame's origin lands exactly on the translation.
// The other way round, a quarter turn would carry (1, 2, 3) to (-2, 1, 3).
KxLTransform3f Placement(double angleAboutZ, const KxLVec3f& translation) {
    KxLTransform3f t;
    if (angleAboutZ != 0.0) {
        KxLRotation q;
        const KxLVec3f z = {0, 0, 1};
        KxLRotationSetAxisAngle(&q, &z, angleAboutZ);
        KxLMatrix3f m;
        KxLMatrix3fSetRotation(&m, &q);
        KxLTransform3f::MultiplyLinear(&t, &m, eKxLTraitsRotation);
    }
    KxLTransform3f::Translate(&t, &translation);
    return t;
}

// A drag context whose frame stands at the placement with unit size; the pointer's ray comes down
// the z axis through (x, y) unless aimed otherwise.
struct Drag {
    explicit Drag(const KxLTransform3f& placement = KxLTransform3f()) { context.frame.placement = placement; }
    // The ray starts at z = 10 and meets the plane z = 0 at (x, y, 0), so pointer and world
    // coordinates agree there.
    void RayDown(double x, double y) { Aim({x, y, 10}, {0, 0, -1}); }
    void Aim(const KxLVec3f& origin, const KxLVec3f& direction) {
        KxLLine3fSetPointDirection(&context.pickFrustum.pickLine, &origin, &direction);
    }
    // The ray must be set before BeginDrag, which reads it from the context. The returned mode is
    // stored in the context, where MovesGizmo and MovesTarget look for it.
    int32_t Begin(KxOpDragHandler& handler, double x, double y, uint32_t flags = 0) {
        RayDown(x, y);
        return context.mode = handler.BeginDrag(context, {x, y}, flags);
    }
    // Without aimDown the ray set by Aim stays, and x and y reach the handler only as the pointer
    // position. The frame is not moved by the result, so successive steps are measured from the
    // same gizmo.
    KxLTransform3f Step(KxOpDragHandler& handler, double x, double y, bool aimDown = true) {
        if (aimDown) RayDown(x, y);
        KxLTransform3f t;
        handler.Drag(context, {x, y}, context.frame.placement, &t);
        return t;
    }
    KxOpGizmoDragContext context;
};

}  // namespace

TEST(KxOpGizmoFrameTest, AxesLinesAndPlanesFollowThePlacementAndSize) {
    KxOpGizmoFrame frame;
    frame.size = 2.0;
    frame.placement = Placement(kPi / 2, {1, 2, 3});
    // Half of size 2 along the gizmo's own x axis; the placement's quarter turn does not show in
    // this vector.
    const KxLVec3f a = frame.GetAxisVector(0, 0.5);
    EXPECT_DOUBLE_EQ(a.x, 1.0);
    EXPECT_DOUBLE_EQ(a.y, 0.0);
    const KxLVec3f o = frame.GetWorldOrigin();
    EXPECT_NEAR(o.x, 1, 1e-12);
    EXPECT_NEAR(o.y, 2, 1e-12);
    EXPECT_NEAR(o.z, 3, 1e-12);
    const KxLLine3f line = frame.GetAxisLine(0);  // the turned x axis is world y
    EXPECT_NEAR(line.direction.y, 1.0, 1e-12);
    // The line runs along y through (1, 2, 3), and its point nearest zero is (1, 0, 3).
    EXPECT_NEAR(line.origin.x, 1.0, 1e-12) << "stored as its point nearest the world's zero point";
    EXPECT_NEAR(line.origin.y, 0.0, 1e-12);
    const KxLPlane3f plane = frame.GetAxisPlane(0, 2);  // the turned x and z: world y and z
    // The absolute value leaves open which side the normal points to; the distance below is
    // checked against that same normal, so the pair must agree.
    EXPECT_NEAR(std::fabs(plane.normal.x), 1.0, 1e-12);
    EXPECT_NEAR(plane.distance, KxLVec3fDot(&plane.normal, &o), 1e-12);
    // Only the size is applied here: 1 becomes 2, with neither the turn nor the translation.
    const KxLVec3f local = frame.GetLocalPoint({1, 0, 0});
    EXPECT_DOUBLE_EQ(local.x, 2.0);
    // Without a viewer there is no scale to measure with, and the answer is -1.
    EXPECT_EQ(KxOpGizmoFrame::WorldLengthOfPixels(nullptr, o, 10), -1.0);
}

TEST(KxOpGizmoDragContextTest, ModesSayWhatMoves) {
    const struct {
        // The modes act as two bits, 1 for the gizmo and 2 for the target, so 3 moves both.
        int32_t mode;
        bool gizmo, target;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto& c : cases) {
        KxOpGizmoDragContext context;
        context.mode = c.mode;
        EXPECT_EQ(context.MovesGizmo(), c.gizmo) << c.mode;
        EXPECT_EQ(context.MovesTarget(), c.target) << c.mode;
    }
}

TEST(KxOpPlaneRotateDragHandlerTest, AnglesAboutTheGizmoOrigin) {
    // A centre away from the world's zero point shows which point the turn is about: a quarter
    // turn about zero would take (3, 3, 0) to (-3, 3, 0) instead of (2, 4, 0).
    const KxLVec3f centre = {2, 3, 0};
    const struct {
        const char* what;
        double x, y;    // the pointer, relative to the centre
        KxLVec3f from;  // relative to the centre
        KxLVec3f to;
    } cases[] = {
        {"back to the start: identity", 1, 0, {1, 0, 0}, {1, 0, 0}},
        {"the opposite side: a half turn", -1, 0, {1, 0, 0}, {-1, 0, 0}},
        {"a quarter turn counter-clockwise about +z", 0, 1, {1, 0, 0}, {0, 1, 0}},
        {"a quarter turn clockwise", 0, -2, {1, 0, 0}, {0, -1, 0}},
        {"the radius does not matter", 5, 5, {0, 1, 0}, {-std::sqrt(0.5), std::sqrt(0.5), 0}},
    };
    for (const auto& c : cases) {
        Drag drag(Placement(0, centre));
        KxOpPlaneRotateDragHandler handler(0, 1, 3);
        // The press lies along +x from the centre, so the pointer's own angle is the turn: (5, 5)
        // stands at 45 degrees and takes (0, 1) to about (-0.707, 0.707).
        EXPECT_EQ(drag.Begin(handler, centre.x + 1, centre.y), 3);
        const KxLTransform3f t = drag.Step(handler, centre.x + c.x, centre.y + c.y);
        EXPECT_TRUE(
            Maps(t, {centre.x + c.from.x, centre.y + c.from.y, 0}, {centre.x + c.to.x, centre.y + c.to.y, 0}))
            << c.what;
        EXPECT_TRUE(Maps(t, centre, centre)) << c.what << ": the centre stays";
    }
}

TEST(KxOpPlaneRotateDragHandlerTest, ThePointerOverTheCentreKeepsThePreviousTurn) {
    Drag drag;
    KxOpPlaneRotateDragHandler handler(0, 1, 3);
    drag.Begin(handler, 1, 0);
    EXPECT_TRUE(Maps(drag.Step(handler, 0, 0), {1, 0, 0}, {1, 0, 0})) << "no turn yet: the identity";
    // This step leaves a quarter turn as the stored result, which the next two checks must get
    // back.
    drag.Step(handler, 0, 1);
    EXPECT_TRUE(Maps(drag.Step(handler, 0, 0), {1, 0, 0}, {0, 1, 0})) << "no quarter-turn jump";
    // This tiny offset points along +x, the start direction, so using it would turn back to the
    // identity. The check needs it to count as too short to have a direction.
    EXPECT_TRUE(Maps(drag.Step(handler, 1e-12, 0), {1, 0, 0}, {0, 1, 0}));

    Drag atCentre;
    KxOpPlaneRotateDragHandler fromCentre(0, 1, 3);
    // The press succeeds and returns its mode, but no start vector is stored, so even the good
    // pointer position that follows is ignored.
    atCentre.Begin(fromCentre, 0, 0);
    EXPECT_TRUE(Maps(atCentre.Step(fromCentre, 0, 1), {1, 0, 0}, {1, 0, 0}))
        << "a press on the centre has no start direction: the identity for the drag";
}

TEST(KxOpPlaneRotateDragHandlerTest, ARayAlongThePlaneKeepsThePreviousTurn) {
    Drag drag;
    KxOpPlaneRotateDragHandler handler(0, 1, 3);
    drag.Begin(handler, 1, 0);
    drag.Step(handler, 0, 1);
    // The ray runs 5 above the plane and never meets it. Step is then told not to aim down, which
    // would replace this ray.
    drag.Aim({0, 0, 5}, {1, 0, 0});
    EXPECT_TRUE(Maps(drag.Step(handler, 0, 0, false), {1, 0, 0}, {0, 1, 0}));
}

TEST(KxOpPlaneRotateDragHandlerTest, SnapsToTheLowerMultipleFirstWithinTolerance) {
    // For 15 by 10 within 6, both 10 and 20 are 5 away and the lower wins. For 91 by 90 within 0,
    // the nearest multiple is 1 away, so the angle stays. A step of 0 turns snapping off whatever
    // the tolerance.
    const struct {
        double angle, step, tolerance, expected;  // degrees
    } cases[] = {
        {42, 45, 5, 45}, {39, 45, 5, 39}, {15, 10, 6, 10}, {-42, 45, 5, -45}, {44, 45, 5, 45},
        {0, 45, 5, 0},   {47, 45, 5, 45}, {30, 0, 5, 30},  {91, 90, 0, 91},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(
            KxOpPlaneRotateDragHandler::SnapAngle(c.angle * kDegree, c.step * kDegree, c.tolerance * kDegree),
            c.expected * kDegree, 1e-12)
            << c.angle << " by " << c.step << " within " << c.tolerance;
    // Only switching off is tried, which reads no global options.
    KxOpPlaneRotateDragHandler handler(0, 1, 3);
    EXPECT_EQ(handler.GetSnapStep(), 0.0) << "snapping is off when built";
    handler.SetSnapping(false);
    EXPECT_EQ(handler.GetSnapTolerance(), 0.0);
}

TEST(KxOpWindowScaleDragHandlerTest, FactorsAlongTheGizmosOwnAxesAboutItsOrigin) {
    const KxLVec3f origin = {5, 1, 2};
    // The sum of dx and dy decides: (30, -30) cancels to 0 and gives 1, (100, 100) gives 200 and
    // so 4, and (0, -200) gives 0.25.
    const struct {
        double dx, dy, factor;
    } moves[] = {{50, 50, 2}, {-100, 0, 0.5}, {30, -30, 1}, {100, 100, 4}, {0, -200, 0.25}};
    for (const auto& m : moves) {
        // Turned a quarter about z: the gizmo's x axis is the world's y axis.
        Drag drag(Placement(kPi / 2, origin));
        KxOpWindowAxisScaleDragHandler axis(0, 2);
        EXPECT_EQ(drag.Begin(axis, 10, 10), 2);
        const KxLTransform3f t = drag.Step(axis, 10 + m.dx, 10 + m.dy);
        EXPECT_TRUE(Maps(t, origin, origin));
        // The point lies one unit from the origin along the gizmo's x axis, so its y becomes 1
        // plus the factor. The next point lies along the gizmo's y axis and must stay.
        EXPECT_TRUE(Maps(t, {5, 2, 2}, {5, 1 + m.factor, 2})) << m.dx << ", " << m.dy;
        EXPECT_TRUE(Maps(t, {6, 1, 2}, {6, 1, 2})) << "across the axis nothing changes";

        // Axes 0 and 2 are the world's y and z here, so both offsets grow while the one along
        // world x stays. The same context serves again because the earlier drag left its frame
        // alone.
        KxOpWindowPlaneScaleDragHandler plane(0, 2, 2);
        drag.Begin(plane, 10, 10);
        const KxLTransform3f p = drag.Step(plane, 10 + m.dx, 10 + m.dy);
        EXPECT_TRUE(Maps(p, {5, 2, 3}, {5, 1 + m.factor, 2 + m.factor}));
        EXPECT_TRUE(Maps(p, {6, 1, 2}, {6, 1, 2}));

        // With three equal factors the placement's turn has no effect, and the offset (1, 1, 1)
        // from the origin becomes the factor in each coordinate.
        KxOpWindowUniformScaleDragHandler uniform(2);
        drag.Begin(uniform, 10, 10);
        const KxLTransform3f u = drag.Step(uniform, 10 + m.dx, 10 + m.dy);
        EXPECT_TRUE(Maps(u, {6, 2, 3}, {5 + m.factor, 1 + m.factor, 2 + m.factor}));
    }
}

TEST(KxOpWindowScaleDragHandlerTest, PointersFarOutsideTheWindowGiveFiniteFactors) {
    // Unclamped, 1e7 pixels would ask for 2 to the power 100000, which overflows to infinity, and
    // -1e7 would underflow to 0. NaN counts as no movement and gives 1.
    for (double d : {1e300, -1e300, 1e7, -1e7, std::nan("")}) {
        const double f = KxOpWindowScaleDragHandler::FactorOf(d);
        EXPECT_TRUE(std::isfinite(f)) << d;
        EXPECT_GT(f, 0.0) << d;
    }
}

TEST(KxOpLineTranslateDragHandlerTest, FollowsTheAxisAndKeepsItsResultWhenTheRayRunsAlongIt) {
    Drag drag(Placement(0, {0, 1, 0}));
    KxOpLineTranslateDragHandler handler(0, 3);
    EXPECT_EQ(drag.Begin(handler, 1, 1), 3);
    // The axis runs along x at y = 1. The nearest points for the press and this pointer have x = 1
    // and x = 3, so the 6 units across the axis are dropped and the move is 2.
    EXPECT_TRUE(Maps(drag.Step(handler, 3, 7), {0, 0, 0}, {2, 0, 0})) << "only the part along x counts";
    drag.Aim({0, 5, 10}, {1, 0, 0});
    EXPECT_TRUE(Maps(drag.Step(handler, 0, 0, false), {0, 0, 0}, {2, 0, 0})) << "parallel: the last result";

    Drag along;
    KxOpLineTranslateDragHandler zAxis(2, 3);
    along.Begin(zAxis, 0, 0);  // the ray runs along the z axis: no start point
    EXPECT_TRUE(Maps(along.Step(zAxis, 0, 0), {0, 0, 0}, {0, 0, 0}));
    // This ray does cross the z axis, so the identity below comes from the missing start point and
    // not from a parallel ray.
    along.Aim({0, 0, 0}, {1, 0, 0});
    EXPECT_TRUE(Maps(along.Step(zAxis, 0, 0, false), {0, 0, 0}, {0, 0, 0})) << "the identity for the drag";
}

TEST(KxOpPlaneTranslateDragHandlerTest, FollowsThePlaneAndKeepsItsResultWhenTheRayRunsAlongIt) {
    Drag drag;
    KxOpPlaneTranslateDragHandler handler(0, 1, 3);
    EXPECT_EQ(drag.Begin(handler, 1, 1), 3);
    // From (1, 1) to (4, -1) is a move by (3, -2), and the frame's origin goes along by that
    // amount.
    EXPECT_TRUE(Maps(drag.Step(handler, 4, -1), {0, 0, 0}, {3, -2, 0}));
    // One unit above the plane and parallel to it, the ray has no hit, so the earlier move must
    // come back.
    drag.Aim({0, 0, 1}, {0, 1, 0});
    EXPECT_TRUE(Maps(drag.Step(handler, 0, 0, false), {0, 0, 0}, {3, -2, 0}));
}

TEST(KxOpMultiDragHandlerTest, ControlAtThePressChoosesTheSecondForTheWholeDrag) {
    // The multi handler deletes both, so they are made with new and not deleted here. Their
    // different modes, 2 and 1, show which one answered the press.
    auto* scale = new KxOpWindowAxisScaleDragHandler(0, 2);
    auto* move = new KxOpLineTranslateDragHandler(0, 1);
    KxOpMultiDragHandler multi(scale, move);
    Drag drag;
    EXPECT_EQ(drag.Begin(multi, 1, 0, 4), 1);
    EXPECT_EQ(multi.GetActive(), move);
    // Control is released: drags carry no flags, and the move goes on.
    EXPECT_TRUE(Maps(drag.Step(multi, 3, 0), {0, 0, 0}, {2, 0, 0}));
    multi.EndDrag();
    EXPECT_EQ(multi.GetActive(), nullptr);
    // The choice is made afresh at this press: flag 1 lacks the Control bit, so the first handler
    // runs although the last drag used the second.
    EXPECT_EQ(drag.Begin(multi, 1, 0, 1), 2) << "Shift is not Control";
    EXPECT_EQ(multi.GetActive(), scale);

    // With nothing to forward to, the press reports mode 0, which moves neither gizmo nor target,
    // and Drag still writes an identity.
    KxOpMultiDragHandler empty(nullptr, nullptr);
    EXPECT_EQ(drag.Begin(empty, 0, 0), 0);
    EXPECT_TRUE(Maps(drag.Step(empty, 5, 5), {1, 2, 3}, {1, 2, 3}));
}

}  // namespace drag_handler_test
