/*
 * Checks how a single clip plane and a set of six planes or one turned box decide which points are
 * cut away. A point is clipped when the dot product of a plane's normal with it falls below the
 * plane's distance, so normals point into the kept side. The helpers build rotations, placements
 * and enabled box sets, and the tests then drive a plane or set through its setters and compare
 * the resulting equations, origins and point tests with values worked out by hand. In the set
 * tests GetActivePlanes is the usual window onto the result, because it yields the same plane form
 * for both modes.
 */
#include "scene/clip_plane.h"

#include <gtest/gtest.h>

#include <cmath>

namespace clip_plane_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Compares component by component with an absolute tolerance. The default of 1e-12 leaves room
// only for rounding in double arithmetic on the small coordinates used here.
void ExpectVec(const KxLVec3f& v, const KxLVec3f& e, double tol = 1e-12) {
    EXPECT_NEAR(v.x, e.x, tol);
    EXPECT_NEAR(v.y, e.y, tol);
    EXPECT_NEAR(v.z, e.z, tol);
}

// A plane is the set of points p with dot(normal, p) equal to distance. The same geometric plane
// with the normal and distance both negated fails here, which is intended, since it keeps the
// opposite side.
void ExpectPlane(const KxLPlane3f& p, const KxLPlane3f& e, double tol = 1e-12) {
    ExpectVec(p.normal, e.normal, tol);
    EXPECT_NEAR(p.distance, e.distance, tol);
}

// Rotation about +z, counterclockwise: a quarter turn takes (x, y) to (-y, x). The result is
// returned by value, so nothing refers to the local q afterwards.
KxLRotation AboutZ(double angle) {
    KxLRotation q;
    const KxLVec3f z = {0, 0, 1};
    return *KxLRotationSetAxisAngle(&q, &z, angle);
}

// Builds the map p -> scale * R * p + move. Only the linear part is multiplied, so the move is
// applied unscaled; with scale 2 and move {1, -3, 2} the origin still lands on (1, -3, 2).
KxLTransform3f Placement(const KxLRotation& q, double scale, const KxLVec3f& move) {
    KxLAffine3f a;
    KxLMatrix3fSetRotation(&a.linear, &q);
    for (double& m : a.linear.m) m *= scale;
    a.translation = move;
    KxLTransform3f t;
    KxLTransform3f::SetAffine(&t, &a);
    return t;
}

// The box alone would clip nothing: the set must also be in box mode and enabled. The rotation
// turns the box about its own centre, not about the world origin.
KxOaClipPlaneSet BoxSet(const KxLBox3f& box, const KxLRotation& q) {
    KxOaClipPlaneSet set;
    set.SetMode(eKxOaClipModeBox);
    set.SetEnabled(true);
    set.SetBox(box, q);
    return set;
}

}  // namespace

// Covers the three states of a plane: default (not in use), disabled and enabled. Only the enabled
// state clips.
TEST(KxOaClipPlane, NewPlaneAndStates) {
    KxOaClipPlane plane;
    EXPECT_TRUE(plane.IsDefault());
    EXPECT_EQ(plane.GetAlignment(), eKxOaClipAlignNone);
    ExpectVec(plane.GetNormal(), {0, 1, 0});
    ExpectVec(plane.GetOrigin(), {0, 0, 0});

    // Set stores the frame but does not put the plane in use, so the distance reads 0 until
    // SetEnabled. It then reads 3, not 6, because the normal {0, 2, 0} is brought to unit length
    // before it is multiplied with the origin.
    plane.Set(eKxOaClipAlignView, {0, 3, 0}, {0, 2, 0}, nullptr);
    EXPECT_EQ(plane.GetDistance(), 0);  // not in use
    EXPECT_FALSE(plane.IsPointClipped({0, 0, 0}));
    EXPECT_EQ(plane.SetEnabled(true), eKxOaClipPlaneEnabled);
    EXPECT_EQ(plane.GetDistance(), 3);
    // The clip test is strict: 2.9 is below the distance 3 and is cut, while a point exactly on
    // the plane is kept.
    EXPECT_TRUE(plane.IsPointClipped({5, 2.9, 5}));
    EXPECT_FALSE(plane.IsPointClipped({5, 3, 5}));
    EXPECT_EQ(plane.SetEnabled(false), eKxOaClipPlaneDisabled);
    EXPECT_FALSE(plane.IsPointClipped({5, 2.9, 5}));
    // Clear resets the state only. The alignment stays, and so does the origin at y = 3, which is
    // why the copy below reaches y = 4 after an offset of 1.
    plane.Clear();
    EXPECT_TRUE(plane.IsDefault());
    EXPECT_EQ(plane.GetAlignment(), eKxOaClipAlignView);

    KxOaClipPlane copy(plane);
    EXPECT_TRUE(copy.Equals(plane));
    copy.OffsetAlongNormal(1);
    ExpectVec(copy.GetOrigin(), {0, 4, 0});
    EXPECT_FALSE(copy.Equals(plane));
    // Assigning a plane to itself must leave its fields intact.
    copy.Assign(copy);
    EXPECT_EQ(copy.GetOrigin().y, 4);

    KxOaClipPlane nan;
    // The comparison goes by value, and a NaN is unequal to itself, so a plane holding one does
    // not even equal itself.
    nan.SetOrigin({std::nan(""), 0, 0});
    EXPECT_FALSE(nan.Equals(nan));
}

TEST(KxOaClipPlane, EquationAndPlacementSetters) {
    KxOaClipPlane plane;
    plane.SetOrigin({1, 7, 2});
    // The origin is projected onto the new plane instead of being reset. From (1, 7, 2) the plane
    // z = 5 lies 3 away along the normal, which gives (1, 7, 5) and keeps x and y.
    plane.SetEquation({{0, 0, 1}, 5});
    ExpectVec(plane.GetOrigin(), {1, 7, 5});  // the nearest point of the plane
    ExpectVec(plane.GetNormal(), {0, 0, 1});

    // No earlier origin is used here: the new one is normal * distance, so (1, 0, 0) * -2. The
    // plane is now in use but does not clip yet.
    plane.SetFromNormalAndDistance(eKxOaClipAlignSurface, {1, 0, 0}, -2);
    EXPECT_EQ(plane.GetState(), eKxOaClipPlaneDisabled);
    EXPECT_EQ(plane.GetAlignment(), eKxOaClipAlignSurface);
    ExpectVec(plane.GetOrigin(), {-2, 0, 0});

    // Giving a direction by hand makes the alignment custom, and the vector is normalised.
    plane.SetCustomDirection({0, -3, 0});
    EXPECT_EQ(plane.GetAlignment(), eKxOaClipAlignCustom);
    ExpectVec(plane.GetNormal(), {0, -1, 0});
    // The x direction is made perpendicular to the normal, which itself stays. For {1, 1, 0} the
    // part along (0, -1, 0) is removed, leaving (1, 0, 0).
    plane.SetXDirection({1, 1, 0});
    ExpectVec(plane.GetXDirection(), {1, 0, 0});
    ExpectVec(plane.GetNormal(), {0, -1, 0});

    // The surface supplies origin and normal, so the distance is 9 * -1 = -9. The last argument
    // decides whether the plane ends up enabled.
    plane.SetFromSurface(eKxOaClipAlignLine, KxOgPlane({0, 0, 9}, {0, 0, -1}), true);
    EXPECT_TRUE(plane.IsEnabled());
    EXPECT_EQ(plane.GetEquation().distance, -9);
}

// The named sides take their normals from up and forward, pointing inwards: top looks down, bottom
// looks up. Left uses forward x up, here (0, 1, 0) x (0, 0, 1) = (1, 0, 0), and right uses its
// negative.
TEST(KxOaClipPlane, FaceFramesFromUpAndForward) {
    const KxLVec3f u = {0, 0, 1}, f = {0, 1, 0};  // z up, looking along y
    struct Case {
        int32_t alignment;
        KxLVec3f normal;
        KxLVec3f x;
    };
    // Each row gives an alignment with its expected normal and x direction. None yields the same
    // frame as front.
    const Case cases[] = {
        {eKxOaClipAlignBack, {0, -1, 0}, {-1, 0, 0}}, {eKxOaClipAlignLeft, {1, 0, 0}, {0, -1, 0}},
        {eKxOaClipAlignRight, {-1, 0, 0}, {0, 1, 0}}, {eKxOaClipAlignTop, {0, 0, -1}, {1, 0, 0}},
        {eKxOaClipAlignBottom, {0, 0, 1}, {1, 0, 0}}, {eKxOaClipAlignFront, {0, 1, 0}, {1, 0, 0}},
        {eKxOaClipAlignNone, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        KxOaClipPlane plane;
        plane.SetAxisAligned(c.alignment, u, f);
        EXPECT_EQ(plane.GetAlignment(), c.alignment);
        ExpectVec(plane.GetNormal(), c.normal);
        ExpectVec(plane.GetXDirection(), c.x);
    }

    KxOaClipPlane placed;
    const KxLVec3f x = {1, 0, 0};
    // For a named side the normal comes from up and forward, so the passed {9, 9, 9} must have no
    // effect.
    placed.SetFromAlignment(eKxOaClipAlignTop, {1, 2, 3}, u, f, {9, 9, 9}, &x);
    EXPECT_EQ(placed.GetState(), eKxOaClipPlaneDisabled);
    ExpectVec(placed.GetOrigin(), {1, 2, 3});
    ExpectVec(placed.GetNormal(), {0, 0, -1});
    // The view alignment is the opposite case: up and forward do not decide the normal, the passed
    // {0, 0, 2} does, after normalising.
    placed.SetFromAlignment(eKxOaClipAlignView, {0, 0, 0}, u, f, {0, 0, 2}, nullptr);
    EXPECT_EQ(placed.GetAlignment(), eKxOaClipAlignView);
    ExpectVec(placed.GetNormal(), {0, 0, 1});
    placed.SetFromAlignment(eKxOaClipAlignNone, {4, 4, 4}, u, f, {1, 0, 0}, nullptr);
    EXPECT_EQ(placed.GetAlignment(), eKxOaClipAlignView);  // none sets the origin only
    ExpectVec(placed.GetNormal(), {0, 0, 1});
    ExpectVec(placed.GetOrigin(), {4, 4, 4});
}

// Turns a plane into a placement and back, then moves it with three kinds of transform to see
// which of them keep the alignment.
TEST(KxOaClipPlane, TransformAndItsInverse) {
    KxOaClipPlane plane;
    plane.Set(eKxOaClipAlignFront, {1, 2, 3}, {0, 0, 1}, nullptr);
    const KxLTransform3f t = plane.GetTransform();
    // The third axis of the placement points against the normal; the origin is the translation.
    KxLVec3f z;
    const KxLVec3f uz = {0, 0, 1}, zero = {0, 0, 0};
    KxLTransform3f::TransformVector(&z, &uz, &t);
    ExpectVec(z, {0, 0, -1});
    KxLVec3f o;
    KxLTransform3f::TransformPoint(&o, &zero, &t);
    ExpectVec(o, {1, 2, 3});

    KxOaClipPlane back;
    // Origin, normal and x direction survive the round trip. The alignment is not part of a
    // transform, so it comes back as custom.
    back.SetFrameFromTransform(t);
    EXPECT_EQ(back.GetAlignment(), eKxOaClipAlignCustom);
    ExpectVec(back.GetOrigin(), plane.GetOrigin());
    ExpectVec(back.GetNormal(), plane.GetNormal());
    ExpectVec(back.GetXDirection(), plane.GetXDirection());

    // A translation keeps the alignment, a rotation makes it custom.
    KxLTransform3f move;
    const KxLVec3f v = {0, 0, 2};
    KxLTransform3f::Translate(&move, &v);
    plane.Transform(move);
    EXPECT_EQ(plane.GetAlignment(), eKxOaClipAlignFront);
    ExpectVec(plane.GetOrigin(), {1, 2, 5});
    // A general 4x4 (here a pure move) keeps the alignment too.
    KxLMatrix4f m;
    KxLMatrix4fSetIdentity(&m);
    // Element 14 holds the z part of the translation, so the origin goes from z = 5 to z = 6.
    m.m[14] = 1;
    KxLTransform3f general;
    KxLTransform3f::MultiplyMatrix4f(&general, &m);
    // Makes sure the transform really carries the general trait. Otherwise the next call might
    // take the same path as the plain translation above and prove nothing new.
    ASSERT_EQ(general.traits, uint32_t(eKxLTraitsGeneral));
    plane.Transform(general);
    EXPECT_EQ(plane.GetAlignment(), eKxOaClipAlignFront);
    ExpectVec(plane.GetOrigin(), {1, 2, 6});
    plane.Translate({0, 0, -1});
    // The Translate call has brought the origin back to (1, 2, 5). The quarter turn about the
    // world z axis moves it to (-2, 1, 5), and the change of direction ends the front alignment.
    plane.Transform(Placement(AboutZ(kPi / 2), 1, {0, 0, 0}));
    EXPECT_EQ(plane.GetAlignment(), eKxOaClipAlignCustom);
    ExpectVec(plane.GetOrigin(), {-2, 1, 5});
}

// In plane mode two switches must both be on before anything clips: the one of the set and the one
// of the plane.
TEST(KxOaClipPlaneSet, ActivePlanesOfPlaneMode) {
    KxOaClipPlaneSet set;
    KxLPlane3f planes[6];
    EXPECT_EQ(set.GetActivePlanes(planes), 0);
    EXPECT_EQ(set.GetCurrent(), 0);
    EXPECT_FALSE(set.IsLinked());
    EXPECT_TRUE(KxLBox3fIsEmpty(&set.GetBox()));
    // Each slot starts with an alignment fixed by its index, from top at 0 to right at 5. An index
    // past the end gives none.
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(set.GetPlane(i)->GetAlignment(), KxOaClipPlaneSet::DefaultAlignment(i));
    EXPECT_EQ(KxOaClipPlaneSet::DefaultAlignment(0), eKxOaClipAlignTop);
    EXPECT_EQ(KxOaClipPlaneSet::DefaultAlignment(5), eKxOaClipAlignRight);
    EXPECT_EQ(KxOaClipPlaneSet::DefaultAlignment(6), eKxOaClipAlignNone);

    set.SetEnabled(true);
    EXPECT_EQ(set.GetActivePlanes(planes), 0);
    // SetPlane takes the normal before the origin, while KxOaClipPlane::Set takes the origin
    // first. Here the normal is {2, 0, 0} and the plane passes through x = 3.
    EXPECT_TRUE(set.SetPlane(4, {2, 0, 0}, {3, 0, 0}, eKxOaClipAlignLeft, true));
    EXPECT_TRUE(set.SetPlane(1, {0, 0, 1}, {0, 0, -1}, eKxOaClipAlignBottom, true));
    EXPECT_TRUE(set.SetPlane(2, {0, 1, 0}, {0, 0, 0}, eKxOaClipAlignFront, false));
    // The result is packed in slot order, not in the order of the calls: slot 1 comes first, then
    // slot 4, and the disabled slot 2 leaves no gap.
    ASSERT_EQ(set.GetActivePlanes(planes), 2);
    ExpectPlane(planes[0], {{0, 0, 1}, -1});
    ExpectPlane(planes[1], {{1, 0, 0}, 3});  // normal normalised
    // One plane is enough to clip. The point passes z >= -1 but fails x >= 3; the next point
    // passes both.
    EXPECT_TRUE(set.IsPointClipped({2, 0, 0}));
    EXPECT_FALSE(set.IsPointClipped({4, -5, 0}));

    // A disabled set clips nothing, whatever its planes say.
    set.SetEnabled(false);
    EXPECT_FALSE(set.IsPointClipped({2, 0, 0}));
}

// A box becomes six planes in slot order, with normals pointing inwards.
TEST(KxOaClipPlaneSet, BoxFacesAndTheirTurn) {
    KxOaClipPlaneSet set = BoxSet({{0, 0, 0}, {2, 2, 2}}, {0, 0, 0, 1});
    KxLPlane3f planes[6];
    ASSERT_EQ(set.GetActivePlanes(planes), 6);
    // The top face y = 2 has normal -y and so distance -2. The centre gives -1, which is not below
    // -2, so it is kept. The faces come in opposite pairs along y, z and x.
    const KxLPlane3f expected[6] = {{{0, -1, 0}, -2}, {{0, 1, 0}, 0}, {{0, 0, -1}, -2},
                                    {{0, 0, 1}, 0},   {{1, 0, 0}, 0}, {{-1, 0, 0}, -2}};
    const KxLVec3f centre = {1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectPlane(planes[i], expected[i]);
        EXPECT_GE(KxLVec3fDot(&planes[i].normal, &centre), planes[i].distance);
    }
    EXPECT_FALSE(set.IsPointClipped(centre));
    EXPECT_TRUE(set.IsPointClipped({3, 1, 1}));

    // Turned about z, each face is the unturned face turned about the box centre.
    for (const KxLBox3f box : {KxLBox3f{{0, 0, 0}, {2, 2, 2}}, KxLBox3f{{0, 0, 0}, {4, 2, 2}}}) {
        // A quarter turn maps the cube onto itself, so only the order of its faces can go wrong
        // there. The 4 x 2 box also shows a wrong centre: turned about (2, 1, 1) it spans x from 1
        // to 3 and y from -1 to 3.
        const KxLRotation q = AboutZ(kPi / 2);
        KxOaClipPlaneSet turned = BoxSet(box, q);
        KxLPlane3f unturned[6], rotated[6];
        BoxSet(box, {0, 0, 0, 1}).GetActivePlanes(unturned);
        ASSERT_EQ(turned.GetActivePlanes(rotated), 6);
        // Both boxes run from 0 to 2 in z, so the centre's z is 1 for either.
        const KxLVec3f c = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, 1};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            KxLVec3f n, onPlane, rel, turnedPoint;
            KxLRotationRotateVector(&n, &unturned[i].normal, &q);
            // A point of the unturned face, turned about c.
            KxLPlane3fClosestPoint(&unturned[i], &c, &onPlane);
            // For the face x = 4 of the longer box the closest point to c is (4, 1, 1), so rel is
            // (2, 0, 0). It turns to (0, 2, 0), and adding c gives (2, 3, 1). With the normal now
            // (0, -1, 0) the expected distance is -3.
            KxLVec3fSubtract(&rel, &onPlane, &c);
            KxLRotationRotateVector(&turnedPoint, &rel, &q);
            KxLVec3fAdd(&turnedPoint, &turnedPoint, &c);
            ExpectPlane(rotated[i], {n, KxLVec3fDot(&n, &turnedPoint)});
        }
        KxLVec3f corners[8];
        EXPECT_EQ(turned.GetBoxCorners(corners), 8);
        // The corners must lie on or inside the turned faces. Cutting the signed distance off at 0
        // ignores how far inside a corner is, so only a corner outside a face can fail, with 1e-12
        // left for rounding.
        for (const KxLVec3f& corner : corners)
            for (const KxLPlane3f& p : rotated)
                EXPECT_NEAR(std::fmin(KxLVec3fDot(&p.normal, &corner) - p.distance, 0), 0, 1e-12);
    }

    // A minimum above the maximum marks the box as empty.
    set.SetBoxExtents({{1, 1, 1}, {0, 0, 0}});
    EXPECT_EQ(set.GetActivePlanes(planes), 0);  // an empty box never clips
}

// Planes are used from slot 0 upwards, and removal closes the gap.
TEST(KxOaClipPlaneSet, PlaneBookkeeping) {
    KxOaClipPlaneSet set;
    // The count is 1 even for a new set in which no plane has been touched.
    EXPECT_EQ(set.CountUsedPlanes(), 1);
    // Puts slots 0 to 3 in use as disabled planes and returns the slot after them. Index 5 has no
    // slot after it and index 6 is out of range, so both return null.
    EXPECT_EQ(set.UsePlanesUpTo(3), set.GetPlane(4));
    EXPECT_EQ(set.CountUsedPlanes(), 4);
    EXPECT_EQ(set.GetPlane(3)->GetState(), eKxOaClipPlaneDisabled);
    EXPECT_EQ(set.UsePlanesUpTo(5), nullptr);
    EXPECT_EQ(set.UsePlanesUpTo(6), nullptr);
    // Slots 4 and 5 return to the default state, so that the removal below starts with exactly
    // four planes in use.
    set.GetPlane(4)->Clear();
    set.GetPlane(5)->Clear();

    // Each origin records its old slot in x, which makes the shift visible after the removal.
    for (int32_t i = 0; i < 4; ++i) set.GetPlane(i)->SetOrigin({double(i), 0, 0});
    // The current index follows its plane: old slot 3 moves to slot 2 when slot 1 goes, so the
    // index drops by one as well.
    set.SetCurrent(3);
    EXPECT_TRUE(set.RemovePlane(1));
    EXPECT_EQ(set.CountUsedPlanes(), 3);
    EXPECT_EQ(set.GetCurrent(), 2);
    EXPECT_EQ(set.GetPlane(1)->GetOrigin().x, 2);  // old 2 and 3 moved down
    EXPECT_EQ(set.GetPlane(2)->GetOrigin().x, 3);
    EXPECT_TRUE(set.GetPlane(3)->IsDefault());
    EXPECT_EQ(set.GetCurrentPlane(), set.GetPlane(2));
    // A current index of -1 stands for no current plane.
    set.SetCurrent(-1);
    EXPECT_EQ(set.GetCurrentPlane(), nullptr);
}

// The copy taken before the refused calls is compared afterwards, so a call that returns false but
// has already changed something is caught.
TEST(KxOaClipPlaneSet, IndicesOutsideTheSixPlanesChangeNothing) {
    KxOaClipPlaneSet set;
    set.SetEnabled(true);
    set.SetPlane(0, {0, 1, 0}, {0, 0, 0}, eKxOaClipAlignTop, true);
    const KxOaClipPlaneSet before(set);
    // Its content does not matter, since it is passed only with indices that are refused.
    KxLTransform3f t;
    EXPECT_FALSE(set.SetPlane(6, {1, 0, 0}, {0, 0, 0}, eKxOaClipAlignLeft, true));
    EXPECT_FALSE(set.MoveBy({1, 1, 1}, -1));
    EXPECT_FALSE(set.RemovePlane(9));
    EXPECT_FALSE(set.GetPlaneTransform(6, &t));
    EXPECT_FALSE(set.SetPlaneTransform(-1, t));
    EXPECT_EQ(set.GetPlane(6), nullptr);
    EXPECT_EQ(set.GetPlane(-1), nullptr);
    EXPECT_TRUE(set.Equals(before));
    // Box mode checks the index as well, although no single plane is being moved.
    set.SetMode(eKxOaClipModeBox);
    EXPECT_FALSE(set.MoveBy({1, 1, 1}, 6));
}

// Covers which parts ApplyDefaults, Reset and Clear leave alone, and what SameClipping ignores.
TEST(KxOaClipPlaneSet, DefaultsResetsAndSameClipping) {
    KxOaClipPlaneSet set;
    set.SetEnabled(true);
    // The set is still in plane mode, so the box is not in use and ApplyDefaults empties it. The
    // enabled plane 1 survives, while the disabled plane 2 falls back to the alignment of its
    // slot.
    set.SetBox({{0, 0, 0}, {1, 1, 1}}, {0, 0, 0, 1});
    set.SetPlane(1, {0, 1, 0}, {0, 0, 0}, eKxOaClipAlignCustom, true);
    set.SetPlane(2, {0, 1, 0}, {0, 0, 0}, eKxOaClipAlignCustom, false);
    set.ApplyDefaults();
    EXPECT_TRUE(KxLBox3fIsEmpty(&set.GetBox()));
    EXPECT_EQ(set.GetPlane(1)->GetAlignment(), eKxOaClipAlignCustom);
    EXPECT_TRUE(set.GetPlane(1)->IsEnabled());
    EXPECT_TRUE(set.GetPlane(2)->IsDefault());
    EXPECT_EQ(set.GetPlane(2)->GetAlignment(), eKxOaClipAlignFront);

    KxOaClipPlaneSet box = BoxSet({{0, 0, 0}, {1, 1, 1}}, {0, 0, 0, 1});
    box.ApplyDefaults();
    EXPECT_FALSE(KxLBox3fIsEmpty(&box.GetBox()));  // an enabled box set keeps its box

    // Two enabled box sets count as the same clipping whatever their extents and rotation;
    // switching one off makes them differ.
    const KxOaClipPlaneSet a = BoxSet({{0, 0, 0}, {1, 1, 1}}, {0, 0, 0, 1});
    KxOaClipPlaneSet b = BoxSet({{5, 5, 5}, {9, 9, 9}}, AboutZ(1));
    EXPECT_TRUE(a.SameClipping(b));
    b.SetEnabled(false);
    EXPECT_FALSE(a.SameClipping(b));
    EXPECT_FALSE(a.SameClipping(KxOaClipPlaneSet()));

    // Neither set is enabled, yet their planes are still compared, by normal and by enabled state.
    KxOaClipPlaneSet p, q;
    p.SetPlane(0, {0, 1, 0}, {0, 0, 0}, eKxOaClipAlignTop, true);
    q.SetPlane(0, {0, 1, 0}, {0, 7, 0}, eKxOaClipAlignTop, true);
    EXPECT_TRUE(p.SameClipping(q));  // origins are not compared
    // Tilts the normal by about 0.57 degrees, which is already enough to count as different.
    q.SetPlane(0, {0, 1, 0.01}, {0, 7, 0}, eKxOaClipAlignTop, true);
    EXPECT_FALSE(p.SameClipping(q));
    q.SetPlane(0, {0, 1, 0}, {0, 7, 0}, eKxOaClipAlignTop, false);
    EXPECT_FALSE(p.SameClipping(q));

    // Reset restores mode, linking, current index and planes but leaves the set enabled. Clear
    // also switches it off and empties the range.
    set.SetMode(eKxOaClipModeBox);
    set.SetLinked(true);
    set.SetCurrent(2);
    set.Reset();
    EXPECT_EQ(set.GetMode(), eKxOaClipModePlanes);
    EXPECT_FALSE(set.IsLinked());
    EXPECT_EQ(set.GetCurrent(), 0);
    EXPECT_TRUE(set.GetPlane(1)->IsDefault());
    EXPECT_TRUE(set.IsEnabled());
    set.SetRange({{0, 0, 0}, {1, 1, 1}});
    set.Clear();
    EXPECT_FALSE(set.IsEnabled());
    EXPECT_TRUE(KxLBox3fIsEmpty(&set.GetRange()));
}

// The set stores axis-aligned extents plus a rotation about their centre, so a turn about the
// origin must also move the centre: the quarter turn takes (5, 0, 0) to (0, 5, 0).
TEST(KxOaClipPlaneSet, TransformCarriesTheBoxWithTheModel) {
    const KxLBox3f box = {{4, -2, -3}, {6, 2, 3}};  // centred on (5, 0, 0)
    struct Case {
        const char* name;
        KxLTransform3f t;
        KxLRotation start;
    };
    const Case cases[] = {
        {"quarter turn about the origin", Placement(AboutZ(kPi / 2), 1, {0, 0, 0}), {0, 0, 0, 1}},
        {"turn, scale and move", Placement(AboutZ(0.7), 2, {1, -3, 2}), {0, 0, 0, 1}},
        {"turn of a turned box", Placement(AboutZ(kPi / 3), 1, {0, 0, 0}), AboutZ(0.4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaClipPlaneSet set = BoxSet(box, c.start);
        const KxOaClipPlaneSet original(set);
        set.ApplyTransform(c.t);
        // Every sample point is clipped after the move exactly when it was clipped before.
        int inside = 0;
        // The odd starting values keep samples off the faces of the unturned box, where rounding
        // could flip the answer. Its volume is 48 and each sample stands for 0.125, so 4 * 8 * 12
        // = 384 samples fall inside.
        for (double x = 2.03; x < 8; x += 0.5)
            for (double y = -4.07; y < 4; y += 0.5)
                for (double z = -4.11; z < 4; z += 0.5) {
                    const KxLVec3f p = {x, y, z};
                    KxLVec3f moved;
                    KxLTransform3f::TransformPoint(&moved, &p, &c.t);
                    const bool clipped = original.IsPointClipped(p);
                    inside += clipped ? 0 : 1;
                    EXPECT_EQ(set.IsPointClipped(moved), clipped) << x << " " << y << " " << z;
                }
        // Guards against an empty success: if everything were clipped both before and after, the
        // comparison above would hold without testing the box.
        EXPECT_GT(inside, 100);
    }
}

// New extents keep the rotation but must turn about the new centre (11, 1, 1), not the old one.
// The mean of the eight corners gives that centre.
TEST(KxOaClipPlaneSet, BoxExtentsTurnAboutTheirNewCentre) {
    KxOaClipPlaneSet set = BoxSet({{0, 0, 0}, {2, 2, 2}}, AboutZ(kPi / 4));
    set.SetBoxExtents({{10, 0, 0}, {12, 2, 2}});
    KxLVec3f corners[8], sum = {0, 0, 0};
    set.GetBoxCorners(corners);
    for (const KxLVec3f& c : corners) KxLVec3fAdd(&sum, &sum, &c);
    ExpectVec({sum.x / 8, sum.y / 8, sum.z / 8}, {11, 1, 1});
    EXPECT_FALSE(set.IsPointClipped({11, 1, 1}));
    // The point is 1.3 from the centre along y. At 45 degrees a corner reaches sqrt(2), about
    // 1.41, in that direction, while the unturned box would end at y = 2.
    EXPECT_FALSE(set.IsPointClipped({11, 2.3, 1}));  // inside the turned box only
    EXPECT_TRUE(set.IsPointClipped({1, 1, 1}));
}

// Covers conversion to planes, fitting in both modes, the range limit and moving with and without
// linking.
TEST(KxOaClipPlaneSet, ConversionFitRangeAndMoves) {
    KxOaClipPlaneSet set = BoxSet({{0, 0, 0}, {2, 4, 6}}, AboutZ(1));
    // Conversion drops the box rotation: despite AboutZ(1), plane 0 becomes y = 4 seen from above.
    // The slots take their default alignments.
    set.ConvertBoxToPlanes();
    EXPECT_EQ(set.GetMode(), eKxOaClipModePlanes);
    KxLPlane3f planes[6];
    ASSERT_EQ(set.GetActivePlanes(planes), 6);
    ExpectPlane(planes[0], {{0, -1, 0}, -4});  // the unrotated faces
    ExpectPlane(planes[5], {{-1, 0, 0}, -2});
    EXPECT_EQ(set.GetPlane(2)->GetAlignment(), eKxOaClipAlignFront);

    // Fitting puts every plane in use on the far corner of its clipped side.
    set.FitToBox({{10, 10, 10}, {12, 12, 12}});
    set.GetActivePlanes(planes);
    ExpectPlane(planes[0], {{0, -1, 0}, -12});
    ExpectPlane(planes[1], {{0, 1, 0}, 10});
    for (const KxLPlane3f& p : planes) {
        const KxLVec3f c = {11, 11, 11};
        EXPECT_GE(KxLVec3fDot(&p.normal, &c), p.distance);
    }
    KxOaClipPlaneSet turned = BoxSet({{0, 0, 0}, {1, 1, 1}}, AboutZ(kPi / 4));
    // In box mode the rotation stays and the extents grow until the turned box holds the given
    // one. The half size 1 becomes (1 + 1) * cos(45 degrees) = sqrt(2) in x and y, while z is
    // untouched by a turn about z.
    turned.FitToBox({{0, 0, 0}, {2, 2, 2}});
    const double h = std::sqrt(2.0);
    ExpectVec(turned.GetBox().min, {1 - h, 1 - h, 0});
    ExpectVec(turned.GetBox().max, {1 + h, 1 + h, 2});

    // The range pulls the origins and the box centre into it.
    set.SetRange({{0, 0, 0}, {5, 5, 5}});
    for (int i = 0; i < 6; ++i) {
        const KxLVec3f o = set.GetPlane(i)->GetOrigin();
        EXPECT_LE(o.x, 5);
        EXPECT_LE(o.y, 5);
    }
    // The stored box is pulled in too, although the set is now in plane mode. Its centre ends on
    // the corner of the range nearest to it.
    const KxLBox3f& moved = set.GetBox();
    ExpectVec(
        {(moved.min.x + moved.max.x) / 2, (moved.min.y + moved.max.y) / 2, (moved.min.z + moved.max.z) / 2},
        {5, 5, 5});

    // Linked planes move together; a plane that is not enabled does not move.
    KxOaClipPlaneSet moving;
    moving.SetPlane(0, {0, 1, 0}, {0, 0, 0}, eKxOaClipAlignTop, true);
    moving.SetPlane(1, {0, 1, 0}, {0, 1, 0}, eKxOaClipAlignTop, true);
    moving.SetPlane(2, {0, 1, 0}, {0, 2, 0}, eKxOaClipAlignTop, false);
    // Naming a plane that is not enabled moves nothing and returns false. Without linking, the
    // next call moves plane 0 alone, to y = 5; once linked, planes 0 and 1 both go up by 1.
    EXPECT_FALSE(moving.MoveBy({0, 5, 0}, 2));
    EXPECT_TRUE(moving.MoveBy({0, 5, 0}, 0));
    EXPECT_EQ(moving.GetPlane(1)->GetOrigin().y, 1);
    moving.SetLinked(true);
    moving.MoveBy({0, 1, 0}, 0);
    EXPECT_EQ(moving.GetPlane(0)->GetOrigin().y, 6);
    EXPECT_EQ(moving.GetPlane(1)->GetOrigin().y, 2);
    EXPECT_EQ(moving.GetPlane(2)->GetOrigin().y, 2);
}

// In box mode the placement carries position, turn and size, enough to rebuild the box in another
// set.
TEST(KxOaClipPlaneSet, PlaneTransformOfTheBox) {
    KxOaClipPlaneSet set = BoxSet({{0, 0, 0}, {2, 4, 6}}, AboutZ(0.5));
    KxLTransform3f t;
    ASSERT_TRUE(set.GetPlaneTransform(0, &t));
    // Starting from an empty, unturned box shows that the extents and rotation compared below can
    // only have come from t.
    KxOaClipPlaneSet other = BoxSet({{1, 1, 1}, {0, 0, 0}}, {0, 0, 0, 1});
    ASSERT_TRUE(other.SetPlaneTransform(0, t));
    ExpectVec(other.GetBox().min, set.GetBox().min);
    ExpectVec(other.GetBox().max, set.GetBox().max);
    KxLPlane3f a[6], b[6];
    set.GetActivePlanes(a);
    other.GetActivePlanes(b);
    for (int i = 0; i < 6; ++i) ExpectPlane(b[i], a[i]);
}

}  // namespace clip_plane_test
