// Box zones made from picked points and reshaped through their footprint, on the plan frame
// (centre 0, axes x and y, normal +z) with the top at 3 and the bottom at 0.
#include "tools/zone_creator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "math/pick_frustum.h"
#include "math/view_volume.h"
#include "tools/zone.h"
#include "tools/zone_editor.h"

namespace zone_creator_test {
namespace {

// Coordinates that went through a projection or a turn carry rounding, so they are compared within
// this tolerance. Untouched whole numbers are compared exactly elsewhere.
constexpr double kNear = 1e-9;

// The frame and both heights are set before a point is added, because points are kept on the top
// plane, here z = 3. The points still have to be added by the caller.
KxOpZoneCuboidCreator PlanCreator(int32_t mode) {
    KxOpZoneCuboidCreator creator;
    creator.mode = mode;
    creator.SetFrame({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    creator.SetTop(3);
    creator.SetBottom(0);
    return creator;
}

// Gives null when the points make no zone; the cast leaves a null pointer null, so callers can
// test the result. The unique_ptr takes over the new zone, which belongs to whoever called
// CreateZone.
std::unique_ptr<KxOpZoneCuboid> Create(int32_t mode, const std::vector<KxLVec3f>& points) {
    KxOpZoneCuboidCreator creator = PlanCreator(mode);
    for (const KxLVec3f& p : points) creator.AddPoint(p);
    return std::unique_ptr<KxOpZoneCuboid>(static_cast<KxOpZoneCuboid*>(creator.CreateZone()));
}

void ExpectBox(const KxLBox3f& box, const KxLBox3f& expected) {
    EXPECT_NEAR(box.min.x, expected.min.x, kNear);
    EXPECT_NEAR(box.min.y, expected.min.y, kNear);
    EXPECT_NEAR(box.min.z, expected.min.z, kNear);
    EXPECT_NEAR(box.max.x, expected.max.x, kNear);
    EXPECT_NEAR(box.max.y, expected.max.y, kNear);
    EXPECT_NEAR(box.max.z, expected.max.z, kNear);
}

double Dot(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

KxLVec3f Sub(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Every corner's two edges meet at a right angle.
void ExpectRectangle(const std::vector<KxLVec3f>& c) {
    ASSERT_EQ(c.size(), 4u);
    // The neighbours of corner i are i + 1 and i + 3, both modulo 4, so corner 0 is measured
    // against corners 1 and 3. The corners must therefore be listed round the outline, not
    // crosswise.
    for (size_t i = 0; i < 4; ++i) {
        const KxLVec3f a = Sub(c[(i + 1) % 4], c[i]);
        const KxLVec3f b = Sub(c[(i + 3) % 4], c[i]);
        EXPECT_NEAR(Dot(a, b), 0, 1e-9) << "corner " << i;
        // An edge of length zero would also give a dot product of 0, so the right angle alone does
        // not prove a rectangle. The limit is on the squared length: edges must be longer than
        // 0.001.
        EXPECT_GT(Dot(a, a), 1e-6) << "corner " << i;
    }
}

// An orthographic frustum looking down -z through the square of half-size h around (x, y).
KxLPickFrustum DownAt(double x, double y, double h = 0.05) {
    KxLViewVolume at;
    KxLViewVolumeOrtho(&at, x - h, x + h, y - h, y + h, 1, 100);
    // The volume reaches from 1 to 100 below its eye. Raised by 50 it covers z = 49 down to z =
    // -50, which takes in the top face at z = 3.
    const KxLAffine3f raise = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 50}};
    KxLViewVolume volume;
    KxLViewVolumeTransformAffine(&at, &volume, &raise);
    KxLPickFrustum frustum;
    KxLPickFrustumInit(&frustum, &volume);
    return frustum;
}

}  // namespace

TEST(KxOpZoneCuboidCreator, PointsOnThePlanFrameMakeTheBoxesOfTheirRectangles) {
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<KxLVec3f> points;
        bool made;
        KxLBox3f bounds;
    };
    // The turned rectangle has a first edge from (0, 0) to (3, 4); the step on to (7, 1) is (4,
    // -3), at a right angle to it. The fourth corner is (4, -3), hence bounds of 0 to 7 in x and
    // -3 to 4 in y. With (5, 3) as third point the box still ends at x = 4, since that point gives
    // just the distance from the first edge.
    const Case cases[] = {
        {"two clicks at one point", 0, {{1, 1, 0}, {1, 1, 0}}, false, {}},
        {"two clicks 1e-7 apart", 0, {{1, 1, 0}, {1 + 1e-7, 1, 0}}, false, {}},
        {"two corners", 0, {{0, 0, 0}, {4, 3, 0}}, true, {{0, 0, 0}, {4, 3, 3}}},
        {"two corners given at another height", 0, {{4, 3, 7}, {0, 0, -2}}, true, {{0, 0, 0}, {4, 3, 3}}},
        {"three points along the axes", 1, {{0, 0, 0}, {4, 0, 0}, {5, 3, 0}}, true, {{0, 0, 0}, {4, 3, 3}}},
        {"three points of a turned rectangle",
         1,
         {{0, 0, 0}, {3, 4, 0}, {7, 1, 0}},
         true,
         {{0, -3, 0}, {7, 4, 3}}},
        {"three points, the first two one", 1, {{0, 0, 0}, {0, 0, 0}, {5, 3, 0}}, false, {}},
        {"three points, the third on the first edge's line", 1, {{0, 0, 0}, {4, 0, 0}, {6, 0, 0}}, false, {}},
        {"two points in the three-point mode", 1, {{0, 0, 0}, {4, 3, 0}}, false, {}},
        {"two points before a mode is set", 2, {{0, 0, 0}, {4, 3, 0}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxOpZoneCuboid> zone = Create(c.mode, c.points);
        ASSERT_EQ(zone != nullptr, c.made);
        // Cases that expect no zone end here, after the assertion has confirmed the null; there
        // are no bounds to read.
        if (!zone) continue;
        KxLBox3f bounds;
        zone->GetBounds(&bounds);
        ExpectBox(bounds, c.bounds);
    }
}

TEST(KxOpZoneCuboidCreator, AxisAlignedCornersKeepTheIdentityAndATurnedEdgeTurnsThePlacement) {
    std::unique_ptr<KxOpZoneCuboid> plain = Create(0, {{0, 0, 0}, {4, 3, 0}});
    ASSERT_NE(plain, nullptr);
    // With an identity placement the box itself holds world coordinates, so it can be compared
    // directly with the picked corners and the two heights.
    EXPECT_TRUE(plain->IsIdentity());
    ExpectBox(plain->box, {{0, 0, 0}, {4, 3, 3}});

    // The edge at the middle point nearer +x runs along (0.8, -0.6): the placement turns +x onto it.
    std::unique_ptr<KxOpZoneCuboid> turned = Create(1, {{0, 0, 0}, {3, 4, 0}, {7, 1, 0}});
    ASSERT_NE(turned, nullptr);
    const KxLVec3f x = {1, 0, 0};
    KxLVec3f image;
    // Only the linear part is applied, because a direction must not pick up the translation. The
    // expected image is (7, 1) - (3, 4) = (4, -3) divided by its length 5.
    KxLMatrix3fTransformVector(&image, &x, &turned->transform.linear);
    EXPECT_NEAR(image.x, 0.8, kNear);
    EXPECT_NEAR(image.y, -0.6, kNear);
    EXPECT_NEAR(image.z, 0, kNear);
    // The starting box has its minimum above its maximum, so it holds no point of its own. The
    // eight placed corners then give the world bounds independently of GetBounds, which is checked
    // against them.
    KxLBox3f corners = {{1, 1, 1}, {0, 0, 0}};
    for (int32_t i = 0; i < 8; ++i) {
        const KxLVec3f local = turned->GetCorner(i);
        KxLVec3f world;
        KxLAffine3fTransformPoint(&world, &local, &turned->transform);
        KxLBox3fExtendByPoint(&corners, &world);
    }
    KxLBox3f bounds;
    turned->GetBounds(&bounds);
    ExpectBox(bounds, corners);
}

TEST(KxOpZoneCuboidEditor, FootprintsFollowTheBoxAndHandlesComeFromTheHitFeature) {
    KxOpZoneCuboid zone({{0, 0, 0}, {4, 3, 3}});
    KxOpZoneFootprint footprint;
    zone.GetFootprint(&footprint);
    ASSERT_EQ(footprint.corners.size(), 4u);
    // The order starts at the largest x and y and runs counterclockwise seen from above. The
    // handle numbers in the cases below index this order.
    const KxLVec3f expected[4] = {{4, 3, 3}, {0, 3, 3}, {0, 0, 3}, {4, 0, 3}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(footprint.corners[i].x, expected[i].x);
        EXPECT_EQ(footprint.corners[i].y, expected[i].y);
        EXPECT_EQ(footprint.corners[i].z, expected[i].z);
    }
    EXPECT_EQ(footprint.top, 3);
    EXPECT_EQ(footprint.bottom, 0);

    KxOpZoneCuboidEditor editor;
    ASSERT_TRUE(editor.SetZone(&zone));
    struct Case {
        const char* name;
        double x, y;
        int32_t kind, first, second;
    };
    // The edge point (2, 0) lies between corners 2 (0, 0) and 3 (4, 0). The face point is chosen
    // clear of the diagonal from corner 0 to corner 2, where the two picked triangles meet: at x =
    // 1.5 that diagonal is at y = 1.125, not 2. A second handle of -1 means there is none.
    const Case cases[] = {
        {"a corner", 4, 3, KxOpZoneCuboidEditor::eCorner, 0, -1},
        {"the middle of an outer edge", 2, 0, KxOpZoneCuboidEditor::eEdge, 2, 3},
        {"the face", 1.5, 2, KxOpZoneCuboidEditor::eMove, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxLVec3f hit;
        ASSERT_TRUE(editor.HitHandle(DownAt(c.x, c.y), &hit));
        EXPECT_EQ(editor.kind, c.kind);
        EXPECT_EQ(editor.handles[0], c.first);
        EXPECT_EQ(editor.handles[1], c.second);
        // The frustum starts far above the box, so a hit at 3 shows that the top face was picked.
        EXPECT_NEAR(hit.z, 3, 1e-9);
    }
    KxLVec3f hit;
    EXPECT_FALSE(editor.HitHandle(DownAt(9, 9), &hit)) << "beside the footprint";

    KxOpZoneFootprint three = footprint;
    // A footprint without exactly four corners is refused, and the zone held until then is dropped
    // rather than kept.
    three.corners.pop_back();
    EXPECT_FALSE(editor.SetZone(&zone, &three));
    EXPECT_EQ(editor.GetZone(), nullptr);
}

TEST(KxOpZoneCuboidEditor, DragsKeepRectanglesAndCommitMakesTheZoneOfTheFootprint) {
    KxOpZoneCuboid zone({{0, 0, 0}, {4, 3, 3}});
    KxOpZoneCuboidEditor editor;
    ASSERT_TRUE(editor.SetZone(&zone));
    ASSERT_TRUE(editor.BeginEdit());

    // Corner 0 (4, 3) dragged over the opposite edge x = 0: the neighbours trade places.
    ASSERT_TRUE(editor.HitHandle(DownAt(4, 3), nullptr));
    ASSERT_EQ(editor.kind, KxOpZoneCuboidEditor::eCorner);
    // Corner 2 at (0, 0) stays fixed. Dropping (-2, 1) onto the two sides through it gives (0, 1)
    // and (-2, 0), and because one side was crossed, corner 1 takes (-2, 0) and corner 3 takes (0,
    // 1).
    editor.DragTo({-2, 1, 0});
    ASSERT_TRUE(editor.changed);
    ExpectRectangle(editor.footprint.corners);
    EXPECT_NEAR(editor.footprint.corners[0].x, -2, kNear);
    EXPECT_NEAR(editor.footprint.corners[0].y, 1, kNear);
    EXPECT_NEAR(editor.footprint.corners[0].z, 3, kNear) << "kept on the top plane";
    // Unswapped, corner 1 would sit at (0, 1) and corner 3 at (-2, 0).
    EXPECT_NEAR(editor.footprint.corners[1].x, -2, kNear) << "the neighbours swapped";
    EXPECT_NEAR(editor.footprint.corners[1].y, 0, kNear);
    EXPECT_NEAR(editor.footprint.corners[3].x, 0, kNear);
    EXPECT_NEAR(editor.footprint.corners[3].y, 1, kNear);
    const std::vector<KxLVec3f> before = editor.footprint.corners;
    editor.DragTo({-2, 1, 0});
    EXPECT_EQ(editor.footprint.corners[0].x, before[0].x) << "a drag onto the last point changes nothing";
    // The target is the fixed corner itself, so the rectangle would have no area. The drag is
    // refused before a corner is written.
    editor.DragTo({0, 0, 0});
    EXPECT_EQ(editor.footprint.corners[1].x, before[1].x) << "onto a neighbour's line: no change";
    EXPECT_TRUE(editor.Reset());
    EXPECT_FALSE(editor.busy);

    // The edge between corners 2 (0, 0) and 3 (4, 0) moves parallel through the cursor.
    ASSERT_TRUE(editor.SetZone(&zone));
    ASSERT_TRUE(editor.HitHandle(DownAt(2, 0), nullptr));
    // The edge runs along x, so the cursor's x of 1 has no effect and the two corners take just
    // its y of -2.
    editor.DragTo({1, -2, 0});
    EXPECT_NEAR(editor.footprint.corners[2].x, 0, kNear);
    EXPECT_NEAR(editor.footprint.corners[2].y, -2, kNear);
    EXPECT_NEAR(editor.footprint.corners[3].x, 4, kNear);
    EXPECT_NEAR(editor.footprint.corners[3].y, -2, kNear);
    ExpectRectangle(editor.footprint.corners);

    // A move of the whole footprint, committed.
    ASSERT_TRUE(editor.SetZone(&zone));
    EXPECT_EQ(editor.Commit(), nullptr) << "nothing changed yet";
    KxLVec3f grip;
    ASSERT_TRUE(editor.HitHandle(DownAt(1.5, 2), &grip));
    // The footprint follows the cursor by (10, 5) from where it was gripped.
    editor.DragTo({grip.x + 10, grip.y + 5, 0});
    editor.SetTop(3 + 1e-7);
    EXPECT_EQ(editor.kind, KxOpZoneCuboidEditor::eMove) << "within the tolerance the height stays";
    // A real change of height replaces the move as the current kind, but the moved corners stay,
    // so the commit below carries both changes.
    editor.SetBottom(-1);
    EXPECT_EQ(editor.kind, KxOpZoneCuboidEditor::eBottom);
    const KxOpZoneFootprint moved = editor.footprint;
    // The caller owns the committed zone while the editor goes on pointing to it, so it has to
    // stay alive as long as the editor uses it.
    std::unique_ptr<KxOpZone> made(editor.Commit());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(editor.GetZone(), made.get());
    EXPECT_FALSE(editor.changed);
    KxOpZoneFootprint from;
    static_cast<KxOpZoneCuboid*>(made.get())->GetFootprint(&from);
    ASSERT_EQ(from.corners.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(from.corners[i].x, moved.corners[i].x, kNear);
        EXPECT_NEAR(from.corners[i].y, moved.corners[i].y, kNear);
        EXPECT_NEAR(from.corners[i].z, moved.corners[i].z, kNear);
    }
    EXPECT_NEAR(from.bottom, -1, kNear);
    EXPECT_NEAR(from.top, 3, kNear);
    // The corners (0, 0) and (4, 3) moved by (10, 5) become (10, 5) and (14, 8); the height runs
    // from the new bottom -1 to the unchanged top 3.
    ExpectBox(static_cast<KxOpZoneCuboid*>(made.get())->box, {{10, 5, -1}, {14, 8, 3}});
}

}  // namespace zone_creator_test
