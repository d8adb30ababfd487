/*
 * Checks the camera from its raw fields up to the operations that move it. The first tests settle
 * the defaults, validity, window, projection and view volume; the framing, derived and turning
 * tests then use those results, for example by reading a zoom back through GetScreenRect or a turn
 * through GetViewDir. Perspective reads height as a view angle and orthographic as a length, so
 * many cases run in both. A recurring rule is that unusable input or an invalid camera leaves the
 * camera or the output as it was, which is checked by comparing with a copy taken before.
 */
#include "viewer/camera.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/transform.h"
#include "math/view_volume.h"
#include "testing/gl_context.h"

namespace camera_test {

namespace {

// Half the window's height at distance 1 for the default view angle, about 0.4142. At distance d
// the half height is d times this, which the expected values below build on.
const double kHalfAngleTan = std::tan(0.785398 / 2.0);

// A tolerance of 0 demands equal components, which suits values that are stored and not computed.
void ExpectVecNear(const KxLVec3f& a, const KxLVec3f& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Here height is a length, not an angle, and the window's width is height times aspect. near and
// far keep their defaults of 1 and 10.
KxNvCamera Orthographic(double height, double aspect) {
    KxNvCamera c;
    c.projection = 1;
    c.height = height;
    c.aspect = aspect;
    return c;
}

TEST(KxNvCamera, DefaultsLookDownMinusZFromZOne) {
    const KxNvCamera c;
    EXPECT_EQ(c.projection, 0);
    EXPECT_EQ(c.height, 0.785398);  // the decimal, not pi / 4
    EXPECT_EQ(c.aspect, 1.0);
    EXPECT_EQ(c.near, 1.0);
    EXPECT_EQ(c.far, 10.0);
    EXPECT_EQ(c.verticalShift, 0.0);
    EXPECT_EQ(c.horizontalShift, 0.0);
    ExpectVecNear(c.position, {0, 0, 1}, 0);
    ExpectVecNear(c.GetViewDir(), {0, 0, -1}, 1e-15);
    ExpectVecNear(c.GetUpDir(), {0, 1, 0}, 1e-15);
    ExpectVecNear(c.GetRightDir(), {1, 0, 0}, 1e-15);
}

TEST(KxNvCamera, EqualityComparesEveryFieldExactly) {
    const KxNvCamera a;
    EXPECT_TRUE(a == KxNvCamera());
    const struct {
        const char* name;
        void (*change)(KxNvCamera&);
    } changes[] = {
        {"projection", [](KxNvCamera& c) { c.projection = 1; }},
        {"position", [](KxNvCamera& c) { c.position.y = 1e-300; }},
        {"rotation", [](KxNvCamera& c) { c.rotation.w = -1; }},
        {"aspect", [](KxNvCamera& c) { c.aspect = 1.5; }},
        {"height", [](KxNvCamera& c) { c.height = 0.5; }},
        {"near", [](KxNvCamera& c) { c.near = 2; }},
        {"far", [](KxNvCamera& c) { c.far = 20; }},
        {"vertical shift", [](KxNvCamera& c) { c.verticalShift = 0.1; }},
        {"horizontal shift", [](KxNvCamera& c) { c.horizontalShift = 0.1; }},
        {"not a number", [](KxNvCamera& c) { c.far = std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        KxNvCamera b;
        change.change(b);
        EXPECT_FALSE(a == b);
    }
    KxNvCamera unknown;
    unknown.near = std::numeric_limits<double>::quiet_NaN();
    // Both sides are the same object, yet NaN differs from itself, so a shortcut that returns true
    // for equal addresses would fail here.
    const KxNvCamera& same = unknown;
    EXPECT_FALSE(unknown == same);
}

TEST(KxNvCamera, DirectionsFollowTheRotation) {
    KxNvCamera c;
    const KxLVec3f yAxis = {0, 1, 0};
    // By the right-hand rule the turn about +Y takes -Z to -X and +X to -Z, while up lies on the
    // axis and stays.
    KxLRotationSetAxisAngle(&c.rotation, &yAxis, M_PI / 2);  // a quarter turn to the left
    ExpectVecNear(c.GetViewDir(), {-1, 0, 0}, 1e-12);
    ExpectVecNear(c.GetUpDir(), {0, 1, 0}, 1e-12);
    ExpectVecNear(c.GetRightDir(), {0, 0, -1}, 1e-12);
}

TEST(KxNvCamera, ValidityNeedsADepthRangeAspectHeightAndPerspectiveNear) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int32_t projection;
        double near, far, aspect, height, givenAspect;
        bool valid;
    };
    // A given aspect of 0 means the camera's own is used; another value replaces it, good or bad.
    // Only projection 0 needs a positive near, since an orthographic range may start behind the
    // eye. The NaN rows fail unless the checks are written so that a comparison with NaN counts as
    // invalid.
    const Case cases[] = {
        {"default", 0, 1, 10, 1, 0.785398, 0, true},
        {"far equals near", 0, 2, 2, 1, 0.785398, 0, false},
        {"far below near", 0, 3, 2, 1, 0.785398, 0, false},
        {"own aspect zero", 0, 1, 10, 0, 0.785398, 0, false},
        {"given aspect replaces a bad own one", 0, 1, 10, 0, 0.785398, 1.5, true},
        {"given aspect negative", 0, 1, 10, 1, 0.785398, -1, false},
        {"zero height", 0, 1, 10, 1, 0, 0, false},
        {"perspective near zero", 0, 0, 10, 1, 0.785398, 0, false},
        {"orthographic near negative", 1, -5, 10, 1, 3, 0, true},
        {"orthographic kind 7", 7, -5, 10, 1, 3, 0, true},
        {"NaN far", 0, 1, nan, 1, 0.785398, 0, false},
        {"NaN height", 1, 1, 10, 1, nan, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvCamera camera;
        camera.projection = c.projection;
        camera.near = c.near;
        camera.far = c.far;
        camera.aspect = c.aspect;
        camera.height = c.height;
        EXPECT_EQ(camera.IsValid(c.givenAspect), c.valid);
        // Marker values: a GetWindow that fails must not write to its outputs, so their sum stays
        // 4 * 7 = 28.
        double l = 7, r = 7, b = 7, t = 7;
        // Each of these getters has to agree with IsValid, so a caller may test the getter's own
        // result instead of asking first.
        EXPECT_EQ(camera.GetWindow(&l, &r, &b, &t, c.givenAspect), c.valid);
        KxLViewVolume volume;
        EXPECT_EQ(camera.GetViewVolume(&volume, c.givenAspect), c.valid);
        EXPECT_EQ(camera.GetWorldViewVolume(&volume, c.givenAspect), c.valid);
        KxLMatrix4f m;
        EXPECT_EQ(camera.GetProjectionMatrix(&m, c.givenAspect), c.valid);
        if (!c.valid) {
            EXPECT_EQ(l + r + b + t, 28.0);  // left alone
        }
    }
}

TEST(KxNvCamera, WindowOfPerspectiveAndOrthographicCamerasWithShifts) {
    struct Case {
        const char* name;
        KxNvCamera camera;
        double aspect;
        double left, right, bottom, top;
    };
    KxNvCamera shifted;
    shifted.verticalShift = 0.5;
    shifted.horizontalShift = -0.25;
    KxNvCamera nearer;
    nearer.near = 0.5;
    const double h = kHalfAngleTan;
    // Shifts are fractions of the full window size. The default window is 2h high, so a vertical
    // shift of 0.5 moves it up by h, from -h..h to 0..2h; a horizontal shift of -0.25 moves it
    // left by h / 2. In the last row the height 4 stays and the aspect 0.5 makes the width 2.
    const Case cases[] = {
        {"default", KxNvCamera(), 0, -h, h, -h, h},
        {"given aspect 2", KxNvCamera(), 2, -2 * h, 2 * h, -h, h},
        {"near 0.5", nearer, 0, -h / 2, h / 2, -h / 2, h / 2},
        {"shifted up half a height, left a quarter width", shifted, 0, -1.5 * h, 0.5 * h, 0, 2 * h},
        {"orthographic height 4 aspect 2", Orthographic(4, 2), 0, -4, 4, -2, 2},
        {"orthographic with its aspect overridden", Orthographic(4, 2), 0.5, -1, 1, -2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double l, r, b, t;
        ASSERT_TRUE(c.camera.GetWindow(&l, &r, &b, &t, c.aspect));
        EXPECT_NEAR(l, c.left, 1e-15);
        EXPECT_NEAR(r, c.right, 1e-15);
        EXPECT_NEAR(b, c.bottom, 1e-15);
        EXPECT_NEAR(t, c.top, 1e-15);
    }
}

// Mesa keeps its matrices in floats.
void ExpectMatrixNear(const KxLMatrix4f& a, const KxLMatrix4f& b) {
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Relative for entries above 1 in size, so large entries are not failed by float rounding
        // alone.
        EXPECT_NEAR(a.m[i], b.m[i], 1e-6 * std::fmax(1.0, std::fabs(b.m[i])));
    }
}

TEST(KxNvCamera, ProjectionMatrixIsOpenGLsFrustumOrOrtho) {
    KxTestGLContext gl;
    // The GL calls below need a current context; without one, the matrix read back would mean
    // nothing, so the test stops here.
    ASSERT_TRUE(gl.IsCurrent());
    KxNvCamera shifted;
    shifted.verticalShift = 0.1;
    shifted.near = 0.25;
    shifted.far = 500;
    KxNvCamera ortho = Orthographic(6, 1.5);
    // A negative near is legal for glOrtho but not for glFrustum, so only the orthographic camera
    // gets one.
    ortho.near = -3;
    for (const KxNvCamera& camera : {KxNvCamera(), shifted, ortho}) {
        SCOPED_TRACE(camera.projection);
        double l, r, b, t;
        ASSERT_TRUE(camera.GetWindow(&l, &r, &b, &t, 0));
        glMatrixMode(GL_PROJECTION);
        // glFrustum and glOrtho multiply the current matrix, so what the previous camera left has
        // to be cleared first.
        glLoadIdentity();
        if (camera.projection == 0)
            glFrustum(l, r, b, t, camera.near, camera.far);
        else
            glOrtho(l, r, b, t, camera.near, camera.far);
        KxLMatrix4f expected, actual;
        glGetDoublev(GL_PROJECTION_MATRIX, expected.m);
        ASSERT_TRUE(camera.GetProjectionMatrix(&actual, 0));
        ExpectMatrixNear(actual, expected);
    }
}

TEST(KxNvCamera, WorldViewVolumeIsTheCameraSpaceOneRotatedAndMoved) {
    KxNvCamera c;
    c.position = {10, 20, 30};
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&c.rotation, &axis, M_PI / 2);
    KxLViewVolume local, world;
    ASSERT_TRUE(c.GetViewVolume(&local, 0));
    ASSERT_TRUE(c.GetWorldViewVolume(&world, 0));
    // In camera space the eye is the origin; in the world volume it has moved to the camera's
    // position.
    ExpectVecNear(local.projectionPoint, {0, 0, 0}, 0);
    ExpectVecNear(world.projectionPoint, c.position, 1e-12);
    KxLVec3f localDir, worldDir;
    KxLViewVolumeViewDirection(&local, &localDir);
    KxLViewVolumeViewDirection(&world, &worldDir);
    // The directions are brought to unit length first because the comparison is about where they
    // point, not how long the volume makes them.
    ExpectVecNear(KxLVec3fUnitOf(localDir), {0, 0, -1}, 1e-12);
    ExpectVecNear(KxLVec3fUnitOf(worldDir), c.GetViewDir(), 1e-12);
    // The camera's right, +X, is world +Y after a quarter turn about z.
    ExpectVecNear(KxLVec3fUnitOf(world.width), {0, 1, 0}, 1e-12);
}

TEST(KxNvCamera, ScreenRectOfABoxInUnitWindowCoordinates) {
    const double t = kHalfAngleTan;
    KxNvCamera turned;
    turned.position = {5, 0, 0};
    const KxLVec3f yAxis = {0, 1, 0};
    KxLRotationSetAxisAngle(&turned.rotation, &yAxis, M_PI / 2);  // looks along -X at the origin
    struct Case {
        const char* name;
        KxNvCamera camera;
        KxLBox3f box;
        double aspect;
        KxLBox2f rect;
    };
    // Unit coordinates run from 0 to 1 with the centre at 0.5, and y grows upwards. The first
    // square reaches t where the half height is 2t, so it covers the middle half, 0.25 to 0.75.
    // For the turned camera, 0.5t against 5t is a tenth of the half window, hence 0.05 either side
    // of the centre. Where there is no rectangle, the result has its minimum above its maximum.
    const Case cases[] = {
        // At distance 2 the window's half height is 2t.
        {"centred square", KxNvCamera(), {{-t, -t, -1}, {t, t, -1}}, 0, {{0.25, 0.25}, {0.75, 0.75}}},
        {"wider window halves x",
         KxNvCamera(),
         {{-t, -t, -1}, {t, t, -1}},
         2,
         {{0.375, 0.25}, {0.625, 0.75}}},
        {"box filling the window",
         KxNvCamera(),
         {{-2 * t, -2 * t, -1}, {2 * t, 2 * t, -1}},
         0,
         {{0, 0}, {1, 1}}},
        {"orthographic height 4", Orthographic(4, 1), {{0, 0, -3}, {1, 2, 0}}, 0, {{0.5, 0.5}, {0.75, 1}}},
        // The face nearest the eye, at distance 5, spans the most.
        {"turned and moved camera",
         turned,
         {{-1, -0.5 * t, -0.5 * t}, {0, 0.5 * t, 0.5 * t}},
         0,
         {{0.45, 0.45}, {0.55, 0.55}}},
        {"empty box", KxNvCamera(), {{1, 1, 1}, {0, 0, 0}}, 0, {{1, 1}, {0.5, 0.5}}},
        {"invalid aspect", KxNvCamera(), {{-t, -t, -1}, {t, t, -1}}, -1, {{1, 1}, {0.5, 0.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxLBox2f r = c.camera.GetScreenRect(c.box, c.aspect);
        EXPECT_NEAR(r.min.x, c.rect.min.x, 1e-12);
        EXPECT_NEAR(r.min.y, c.rect.min.y, 1e-12);
        EXPECT_NEAR(r.max.x, c.rect.max.x, 1e-12);
        EXPECT_NEAR(r.max.y, c.rect.max.y, 1e-12);
    }
}

TEST(KxNvCamera, ScreenRayRunsFromTheNearPlaneTowardsTheFarOne) {
    KxNvCamera camera;  // at (0, 0, 1) looking down -z, near 1 and far 10
    KxLLine3f ray = {{9, 9, 9}, {9, 9, 9}};
    // Screen coordinates here run from -1 to 1 with (0, 0) at the centre, unlike the 0 to 1 of
    // GetScreenRect.
    ASSERT_TRUE(KxNvCamera::ScreenToWorldRay(camera, &ray, {0.0, 0.0}));
    EXPECT_NEAR(ray.origin.x, 0.0, 1e-12);
    // The eye is at z = 1 and near is 1, so the ray starts on the near plane at z = 0.
    EXPECT_NEAR(ray.origin.z, 0.0, 1e-12);
    EXPECT_NEAR(ray.direction.z, -1.0, 1e-12);
    // Off centre the ray leans out through the window's edge.
    ASSERT_TRUE(KxNvCamera::ScreenToWorldRay(camera, &ray, {1.0, 0.0}));
    double left, right, bottom, top;
    ASSERT_TRUE(camera.GetWindow(&left, &right, &bottom, &top, 0.0));
    EXPECT_NEAR(ray.origin.x, right, 1e-12);
    // The slope is compared as a ratio, so it holds whatever length the direction has.
    EXPECT_NEAR(ray.direction.x / -ray.direction.z, right / camera.near, 1e-12);
    // An empty depth range makes the camera invalid; the call then returns false and must leave
    // the previous ray alone.
    camera.far = camera.near;
    const KxLLine3f kept = ray;
    EXPECT_FALSE(KxNvCamera::ScreenToWorldRay(camera, &ray, {0.0, 0.0}));
    EXPECT_EQ(ray.origin.x, kept.origin.x);
}

TEST(KxNvCamera, ComponentCountsItsRegistrations) {
    const int32_t matrixBefore = KxLMatrix::IsInitialised();
    // The component keeps a count: the first registration returns true and also registers the
    // matrix component, while later ones just add to the count. This needs the count to be zero
    // when the test starts.
    EXPECT_TRUE(KxNvCamera::Initialise());
    EXPECT_FALSE(KxNvCamera::Initialise());
    EXPECT_EQ(KxNvCamera::IsInitialised(), 2);
    EXPECT_EQ(KxLMatrix::IsInitialised(), matrixBefore + 1);
    // The first Terminate leaves one registration, so the matrix component stays registered until
    // the second one. Each Initialise therefore has to be matched by a Terminate, or the counts
    // leak into other tests.
    KxNvCamera::Terminate();
    EXPECT_EQ(KxLMatrix::IsInitialised(), matrixBefore + 1);
    KxNvCamera::Terminate();
    EXPECT_EQ(KxNvCamera::IsInitialised(), 0);
    EXPECT_EQ(KxLMatrix::IsInitialised(), matrixBefore);
}

TEST(KxNvCameraFraming, SetOrientationLooksAlongTheDirectionWithUpAsCloseAsItGoes) {
    KxNvCamera c;
    // Neither vector has unit length, so the method has to normalise both. Right is view cross up:
    // (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    c.SetOrientation({2, 0, 0}, {0, 0, 3});
    ExpectVecNear(c.GetViewDir(), {1, 0, 0}, 1e-12);
    ExpectVecNear(c.GetUpDir(), {0, 0, 1}, 1e-12);
    ExpectVecNear(c.GetRightDir(), {0, -1, 0}, 1e-12);
    // An up that leans along the view keeps only its perpendicular part.
    c.SetOrientation({0, 0, -1}, {0, 1, 1});
    ExpectVecNear(c.GetViewDir(), {0, 0, -1}, 1e-12);
    ExpectVecNear(c.GetUpDir(), {0, 1, 0}, 1e-12);
    // A rotation that drifts from unit length would scale the vectors it turns, so the sum of
    // squares is checked too.
    const KxLRotation& q = c.rotation;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12);
}

TEST(KxNvCameraFraming, DepthIsMeasuredAlongTheViewDirection) {
    KxNvCamera c;
    // The eye is at z = 1, so z = -2 has depth 3; the sideways offset of 5 adds nothing. A point
    // behind the eye has a negative depth.
    EXPECT_DOUBLE_EQ(c.GetDepth({5, 5, -2}), 3.0);
    EXPECT_DOUBLE_EQ(c.GetDepth({0, 0, 2}), -1.0);
    double nearest, farthest;
    c.GetCornerDepths({{-1, -1, -1}, {1, 1, 1}}, &nearest, &farthest);
    EXPECT_DOUBLE_EQ(nearest, 0.0);
    EXPECT_DOUBLE_EQ(farthest, 2.0);
}

TEST(KxNvCameraFraming, CentreOnPutsThePointAtTheWindowCentre) {
    KxNvCamera c;
    // The camera slides across its view and keeps its distance: the point stays at depth 5 while
    // the eye moves to x = 1, y = 2.
    c.CentreOn({1, 2, -4}, 0);
    ExpectVecNear(c.position, {1, 2, 1}, 1e-12);
    // With a shifted window the centre is off the view axis, and the point still lands on it.
    c.verticalShift = 0.5;
    c.horizontalShift = -0.25;
    c.CentreOn({1, 2, -4}, 2.0);
    KxLVec3f seen;
    ASSERT_TRUE(c.GetWindowPointAt(0, 0, 5, 2.0, &seen));
    ExpectVecNear(seen, {1, 2, -4}, 1e-12);
    // At depth 5 the window is 10t high, and a shift of 0.5 puts its centre 5t above the view
    // axis. The eye has to sit 5t below the point to make up for it.
    EXPECT_NEAR(c.position.y, 2 - 5 * kHalfAngleTan, 1e-12);
    // A point behind the eye, or an invalid camera, changes nothing.
    const KxLVec3f before = c.position;
    c.CentreOn({0, 0, 9}, 0);
    // Far is now below near, so the next call meets an invalid camera, while the call above had a
    // valid one and a point behind it.
    c.far = 0.5;
    c.CentreOn({7, 7, -7}, 0);
    ExpectVecNear(c.position, before, 0);
}

TEST(KxNvCameraFraming, ZoomToBoxFitsTheNearestFaceWithAMargin) {
    KxNvCamera c;
    c.ZoomToBox({{-1, -1, -1}, {1, 1, 1}}, 0);
    // Backed off to r / sin(h / 2), then moved so that the near face fills the view up to 1 %.
    ExpectVecNear(c.position, {0, 0, 1 + 1.01 / kHalfAngleTan}, 1e-9);
    const KxLBox2f rect = c.GetScreenRect({{-1, -1, -1}, {1, 1, 1}}, 0);
    EXPECT_NEAR(rect.min.x, 0.5 - 0.5 / 1.01, 1e-9);
    EXPECT_NEAR(rect.max.y, 0.5 + 0.5 / 1.01, 1e-9);
}

TEST(KxNvCameraFraming, ZoomToBoxOrthographicSetsTheHeight) {
    KxNvCamera c = Orthographic(1.0, 1.0);
    c.ZoomToBox({{-1, -1, -1}, {1, 1, 1}}, 0);
    // 2r, then the box's share of the window (2 / 2r of it) plus the margin.
    EXPECT_NEAR(c.height, 2.02, 1e-12);
    ExpectVecNear(c.position, {0, 0, std::sqrt(3.0)}, 1e-12);
    // A wide box in a tall window: the width decides.
    KxNvCamera tall = Orthographic(1.0, 0.5);
    tall.ZoomToBox({{-4, -1, -1}, {4, 1, 1}}, 0);
    const KxLBox2f rect = tall.GetScreenRect({{-4, -1, -1}, {4, 1, 1}}, 0);
    // The box is 8 wide, so the window must be 8.08 wide, and with aspect 0.5 it becomes 16.16
    // high. Checking the width share shows that the height did not decide.
    EXPECT_NEAR(rect.max.x - rect.min.x, 1.0 / 1.01, 1e-9);
}

TEST(KxNvCameraFraming, ZoomToAPointOnlySlidesTheCamera) {
    KxNvCamera c;
    c.ZoomToBox({{3, 4, -5}, {3, 4, -5}}, 0);
    // A point has no size to fit, so the zoom comes down to centring: x and y follow the point,
    // and z keeps its value.
    ExpectVecNear(c.position, {3, 4, 1}, 1e-12);
    EXPECT_EQ(c.height, 0.785398);
    // An empty box, or an invalid camera, changes nothing.
    c.ZoomToBox({{1, 1, 1}, {0, 0, 0}}, 0);
    // A negative near is invalid in perspective, so zooming to a box with real size must still do
    // nothing.
    c.near = -1;
    c.ZoomToBox({{-1, -1, -1}, {1, 1, 1}}, 0);
    ExpectVecNear(c.position, {3, 4, 1}, 0);
}

TEST(KxNvCameraFraming, FitRectangleMovesAlongTheAxisThenCentres) {
    KxNvCamera c;
    // The right half of the window, content at depth 4: the eye moves in front of its centre.
    c.FitRectangle({{0.5, 0.25}, {1.0, 0.75}}, 4, 4, 0);
    const double t = kHalfAngleTan;
    // H = 1 of the -1..1 span: the rectangle is 4t high at depth 4, and 1 % more fills the view.
    const double move = (1.0 * 4 * t) * 0.5 / t * 1.01 - 4;
    EXPECT_NEAR(c.position.z, 1 + move, 1e-12);
    // The rectangle's centre is at 0.75 of the width, halfway from the middle to the right edge,
    // and the half width at depth 4 is 4t.
    EXPECT_NEAR(c.position.x, 0.5 * 4 * t, 1e-12);
    EXPECT_NEAR(c.position.y, 0.0, 1e-12);
}

TEST(KxNvCameraDerived, SizesPlanesAndFrame) {
    KxNvCamera c;
    EXPECT_DOUBLE_EQ(c.GetViewHeightAt(2), 4 * std::tan(0.392699));
    EXPECT_DOUBLE_EQ(c.GetViewWidthAt(2), 4 * std::tan(0.392699));
    c.aspect = 1.5;
    c.verticalShift = 0.25;
    c.horizontalShift = -0.5;
    // The view's height at distance 3. The vertical shift is a fraction of this height, but the
    // horizontal one is a fraction of the width, hence the extra factor 1.5 below.
    const double h = 2 * 3 * kHalfAngleTan;
    EXPECT_DOUBLE_EQ(c.GetViewWidthAt(3), h * 1.5);
    EXPECT_DOUBLE_EQ(c.GetVerticalShiftAt(3), h * 0.25);
    EXPECT_DOUBLE_EQ(c.GetHorizontalShiftAt(3), h * 1.5 * -0.5);
    const KxNvCamera ortho = Orthographic(6, 2);
    // An orthographic view has the same size at every distance, so the distance passed in must not
    // matter.
    EXPECT_EQ(ortho.GetViewHeightAt(100), 6.0);
    EXPECT_EQ(ortho.GetViewWidthAt(0.5), 12.0);

    KxNvCamera turned;
    turned.position = {1, 2, 3};
    const KxLVec3f axis = KxLVec3fUnitOf({1, 1, 0});
    KxLRotationSetAxisAngle(&turned.rotation, &axis, 0.7);
    turned.near = 0.5;
    turned.far = 40;
    // The stored distance is normal dot x for a point x on the plane, measured from the world
    // origin. It is not the camera's near or far, which is the distance from the eye.
    const struct {
        KxLPlane3f plane;
        double distance;
    } planes[] = {{turned.GetNearPlane(), 0.5}, {turned.GetFarPlane(), 40}};
    const KxLVec3f view = turned.GetViewDir(), side = turned.GetRightDir();
    for (const auto& p : planes) {
        SCOPED_TRACE(p.distance);
        ExpectVecNear(p.plane.normal, view, 1e-15);
        // A point off the axis at that distance along the view lies on the plane.
        const KxLVec3f x = {1 + view.x * p.distance + 7 * side.x, 2 + view.y * p.distance + 7 * side.y,
                            3 + view.z * p.distance + 7 * side.z};
        EXPECT_NEAR(KxLVec3fDot(&p.plane.normal, &x), p.plane.distance, 1e-12);
    }
    KxNvCameraFrame frame;
    // A rotation with w = 2 still stands for no turn, but using it without normalising would
    // stretch the directions.
    turned.rotation = {0, 0, 0, 2};  // not unit: the frame's directions are
    turned.GetFrame(&frame);
    ExpectVecNear(frame.position, {1, 2, 3}, 0);
    ExpectVecNear(frame.view, {0, 0, -1}, 1e-15);
    ExpectVecNear(frame.up, {0, 1, 0}, 1e-15);
}

TEST(KxNvCameraDerived, ViewSizeAndShifts) {
    KxNvCamera c;
    // The arguments are distance, width and height. Half the height over the distance is 1 / 4, so
    // the angle is 2 * atan(0.25), and the aspect is 3 / 2. Orthographic stores the height as it
    // is.
    c.SetViewSize(4, 3, 2);
    EXPECT_DOUBLE_EQ(c.height, 2 * std::atan(2.0 / 8.0));
    EXPECT_DOUBLE_EQ(c.aspect, 1.5);
    EXPECT_NEAR(c.GetViewHeightAt(4), 2, 1e-12);
    KxNvCamera ortho = Orthographic(1, 1);
    ortho.SetViewSize(4, 3, 2);
    EXPECT_EQ(ortho.height, 2.0);
    EXPECT_EQ(ortho.aspect, 1.5);
    // A zero height leaves an invalid camera behind, not a crash.
    ortho.SetViewSize(4, 3, 0);
    EXPECT_FALSE(ortho.IsValid(0));

    // The shift is given as a length at that distance and stored as a fraction of the view's size
    // there, which the call returns. The view is 3 wide at distance 4, so 0.5 is stored as 0.5 /
    // 3; the height of 2 turns -0.25 into -0.125.
    const double w = c.SetHorizontalShift(4, 0.5);
    EXPECT_DOUBLE_EQ(w, c.GetViewWidthAt(4));
    EXPECT_DOUBLE_EQ(c.horizontalShift, 0.5 / w);
    const double h = c.SetVerticalShift(4, -0.25);
    EXPECT_DOUBLE_EQ(h, c.GetViewHeightAt(4));
    EXPECT_DOUBLE_EQ(c.verticalShift, -0.25 / h);
    EXPECT_NEAR(c.GetHorizontalShiftAt(4), 0.5, 1e-12);
    EXPECT_NEAR(c.GetVerticalShiftAt(4), -0.25, 1e-12);
}

// A camera off the origin with a rotation of its own, so that a method which forgets either one
// shows up. The axis is normalised here, so callers may pass one of any length but zero.
KxNvCamera Turned(double angle, const KxLVec3f& axis) {
    KxNvCamera c;
    c.position = {1, -2, 5};
    const KxLVec3f unit = KxLVec3fUnitOf(axis);
    KxLRotationSetAxisAngle(&c.rotation, &unit, angle);
    return c;
}

TEST(KxNvCameraTurns, TurnRollAndLookAt) {
    KxNvCamera c = Turned(0.4, {1, 2, 3});
    // A zero vector has no direction to turn to, so the rotation must stay exactly as it was.
    c.TurnToDirection({0, 0, 0});
    EXPECT_TRUE(c == Turned(0.4, {1, 2, 3}));
    c.TurnToDirection({3, -4, 0});
    ExpectVecNear(c.GetViewDir(), {0.6, -0.8, 0}, 1e-12);

    const KxLVec3f up = {0, 0, 1};
    c.RollToUp(up);
    ExpectVecNear(c.GetViewDir(), {0.6, -0.8, 0}, 1e-12);
    const KxLVec3f right = c.GetRightDir(), cameraUp = c.GetUpDir();
    EXPECT_NEAR(KxLVec3fDot(&right, &up), 0.0, 1e-12);
    // The right vector is level even when the camera hangs upside down, so this check is needed to
    // rule that out.
    EXPECT_GT(KxLVec3fDot(&cameraUp, &up), 0.999999);
    // Looking along up there is no roll to make.
    KxNvCamera straight = Turned(0, {0, 0, 1});
    // The view is along -Z and so is the given up, which leaves no perpendicular part to roll
    // towards.
    straight.RollToUp({0, 0, -1});
    EXPECT_TRUE(straight == Turned(0, {0, 0, 1}));

    const KxLVec3f point = {4, 7, -1};
    c.LookAt(point);
    // The eye is at (1, -2, 5), so the expected direction is the point minus that.
    const KxLVec3f toPoint = KxLVec3fUnitOf({point.x - 1, point.y + 2, point.z - 5});
    ExpectVecNear(c.GetViewDir(), toPoint, 1e-12);
    const KxNvCamera before = c;
    // The camera's own position gives no direction to look in, so neither call may change the
    // rotation.
    c.LookAt(c.position);
    c.LookAtCentred(c.position);
    EXPECT_TRUE(c == before);
}

TEST(KxNvCameraTurns, LookAtCentredPutsThePointAtTheShiftedWindowCentre) {
    // The third point starts behind the camera, which looks mostly along -Z from z = 5; the other
    // two start in front.
    const KxLVec3f points[] = {{4, 7, -1}, {1, -2, -30}, {-3, 0, 9}};
    for (const KxLVec3f& point : points) {
        SCOPED_TRACE(point.z);
        KxNvCamera c = Turned(0.3, {0, 1, 0});
        c.verticalShift = 0.1;
        c.horizontalShift = 0.1;
        const bool behind = c.GetDepth(point) < 0;
        c.LookAtCentred(point);
        // A point behind the eye is found from the inverse rotation, and ends in front all the same.
        EXPECT_GT(c.GetDepth(point), 0) << behind;
        // A box whose corners are both the point gives a rectangle of no size, so its minimum is
        // where the point lands on the screen. With both shifts at 0.1 the view axis misses the
        // centre, and LookAt alone would fail here.
        const KxLBox2f rect = c.GetScreenRect({point, point}, 0);
        EXPECT_NEAR(rect.min.x, 0.5, 1e-9);
        EXPECT_NEAR(rect.min.y, 0.5, 1e-9);
        // Without shifts it is LookAt.
        KxNvCamera plain = Turned(0.3, {0, 1, 0}), looked = plain;
        plain.LookAtCentred(point);
        looked.LookAt(point);
        EXPECT_TRUE(plain == looked);
    }
}

TEST(KxNvCameraTurns, OrientationFromStoredDirectionsNeverBreaks) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const KxNvCamera start = Turned(0.5, {1, 0, 0});
    struct Case {
        const char* name;
        KxLVec3f direction, up;
        bool changes;
    };
    // The two inputs fail differently. Without a usable direction nothing changes; with a usable
    // direction and an up that is zero, NaN or parallel to it, the camera still turns and keeps
    // the roll that TurnToDirection gives it.
    const Case cases[] = {
        {"zero direction", {0, 0, 0}, {0, 1, 0}, false},
        {"infinite direction", {inf, 0, 0}, {0, 1, 0}, false},
        {"NaN direction", {1, nan, 0}, {0, 1, 0}, false},
        {"zero up only turns", {1, 0, 0}, {0, 0, 0}, true},
        {"up along the direction only turns", {0, 2, 0}, {0, 5, 0}, true},
        {"up against the direction only turns", {0, 2, 0}, {0, -1, 0}, true},
        {"NaN up only turns", {1, 0, 0}, {nan, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvCamera camera = start;
        camera.SetOrientation(c.direction, c.up);
        const KxLRotation& q = camera.rotation;
        // A NaN that slipped into the rotation would fail this check as well.
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12);
        if (c.changes) {
            KxNvCamera turned = start;
            turned.TurnToDirection(c.direction);
            EXPECT_TRUE(camera == turned);
            ExpectVecNear(camera.GetViewDir(), KxLVec3fUnitOf(c.direction), 1e-12);
        } else {
            EXPECT_TRUE(camera == start);
        }
    }
}

TEST(KxNvCameraTurns, TransformMovesTheFrameAndScalesOnlyOrthographicDepths) {
    KxLTransform3f scale;
    KxLMatrix3f twice;
    KxLMatrix3fSetUniformScale(&twice, 2);
    KxLTransform3f::MultiplyLinear(&scale, &twice, eKxLTraitsUniformScale);
    const KxLVec3f shift = {10, 0, 0};
    // The shift comes after the scaling and is not doubled: (1, -2, 5) becomes (2, -4, 10) and
    // then (12, -4, 10).
    KxLTransform3f::Translate(&scale, &shift);
    for (int32_t projection : {0, 1}) {
        SCOPED_TRACE(projection);
        KxNvCamera c = Turned(0.5, {0, 1, 0});
        c.projection = projection;
        c.height = projection ? 6 : 0.785398;
        const KxNvCamera before = c;
        c.Transform(scale);
        ExpectVecNear(c.position, {12, -4, 10}, 1e-12);
        EXPECT_NEAR(c.rotation.y, before.rotation.y, 1e-15);
        EXPECT_NEAR(c.rotation.w, before.rotation.w, 1e-15);
        // Lengths double with the scene, so orthographic height 6 becomes 12 and near and far
        // double too. A perspective height is an angle that scaling does not change, and its
        // depths are expected to stay.
        const double s = projection ? 2 : 1;
        EXPECT_NEAR(c.height, before.height * s, 1e-12);
        EXPECT_NEAR(c.near, before.near * s, 1e-12);
        EXPECT_NEAR(c.far, before.far * s, 1e-12);
    }
    // A quarter turn about z turns the view with it.
    KxLTransform3f turn;
    KxLMatrix3f quarter;
    const KxLVec3f z = {0, 0, 1};
    KxLRotation q;
    KxLMatrix3fSetRotation(&quarter, KxLRotationSetAxisAngle(&q, &z, M_PI / 2));
    KxLTransform3f::MultiplyLinear(&turn, &quarter, eKxLTraitsRotation);
    KxNvCamera c;
    c.position = {1, 0, 0};
    // The camera looks along +X with +Z up. The turn about z takes the view and the position from
    // +X to +Y, and leaves up alone because it lies on the axis.
    c.SetOrientation({1, 0, 0}, {0, 0, 1});
    c.Transform(turn);
    ExpectVecNear(c.GetViewDir(), {0, 1, 0}, 1e-12);
    ExpectVecNear(c.GetUpDir(), {0, 0, 1}, 1e-12);
    ExpectVecNear(c.position, {0, 1, 0}, 1e-12);
}

// Infinite values make no window: the camera is invalid and framing leaves it alone.
TEST(KxNvCameraTurns, InfiniteValuesMakeTheCameraInvalid) {
    const struct {
        const char* name;
        void (*spoil)(KxNvCamera&);
    } spoils[] = {
        {"far", [](KxNvCamera& c) { c.far = INFINITY; }},
        {"height",
         [](KxNvCamera& c) {
             c.projection = 1;
             c.height = INFINITY;
         }},
        {"aspect", [](KxNvCamera& c) { c.aspect = INFINITY; }},
        {"orthographic near",
         [](KxNvCamera& c) {
             c.projection = 1;
             c.near = -INFINITY;
         }},
    };
    for (const auto& spoil : spoils) {
        SCOPED_TRACE(spoil.name);
        KxNvCamera c;
        c.verticalShift = 0.1;
        spoil.spoil(c);
        // Infinity equals itself, so a plain comparison with this copy still works; a NaN field
        // would make the two differ.
        const KxNvCamera before = c;
        EXPECT_FALSE(c.IsValid(0));
        c.ZoomToBox({{-1, -1, -1}, {1, 1, 1}}, 0);
        c.CentreOn({1, 2, -4}, 0);
        c.LookAtCentred({3, 2, -4});
        c.FitRectangle({{0.25, 0.25}, {0.5, 0.5}}, 2, 4, 0);
        EXPECT_TRUE(c == before);
        double l, r, b, t;
        EXPECT_FALSE(c.GetWindow(&l, &r, &b, &t, 0));
    }
}

TEST(KxNvCameraFraming, ZoomToBoxTreatsAnInvalidBoxAsEmpty) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One box has a NaN in its minimum and the other an infinity in its maximum, so checking a
    // single corner would not be enough.
    for (const KxLBox3f& box :
         {KxLBox3f{{-1, nan, -1}, {1, 1, 1}}, KxLBox3f{{-1, -1, -1}, {1, 1, INFINITY}}}) {
        KxNvCamera c;
        c.ZoomToBox(box, 0);
        // Comparing with a fresh camera covers position, height and the rest at once: a NaN that
        // reached one of the fields would break the equality.
        EXPECT_TRUE(c == KxNvCamera());
    }
}

}  // namespace

}  // namespace camera_test
