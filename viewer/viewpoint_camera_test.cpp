/*
 * Checks the viewpoint's geometry against values worked out by hand: the third-person camera and
 * its inverse, the avatar's box, view sizes, transforms and the orthographic shift. Small builders
 * make a viewpoint with a known pose, and each test changes one thing and compares positions,
 * directions, part bits or whole objects. Exact comparisons are kept for values that must not be
 * touched, and tolerances for those that pass through trigonometry or rotation. A runtime scope
 * opens each test before any geometry is used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/runtime_scope.h"
#include "viewer/viewpoint.h"

namespace viewpoint_camera_test {

namespace {

void ExpectVecNear(const KxLVec3f& a, const KxLVec3f& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectBoxNear(const KxLBox3f& a, const KxLBox3f& b, double tol) {
    ExpectVecNear(a.min, b.min, tol);
    ExpectVecNear(a.max, b.max, tol);
}

// The eye is off the origin and turned about a slanted axis, so a mix-up of axes or of the order
// of transforms shows in the results. The distance keeps its default, which the tests count as 3.
KxNvViewPoint ThirdPerson(double angle) {
    KxNvViewPoint vp;
    vp.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer;
    vp.camera.position = {2, 3, 4};
    const KxLVec3f axis = KxLVec3fUnitOf({1, 2, 2});
    KxLRotationSetAxisAngle(&vp.camera.rotation, &axis, 0.8);
    vp.viewer.cameraMode = KxNvViewerSettings::eThirdPerson;
    vp.viewer.thirdPersonAngle = angle;
    return vp;
}

// The eye's own axes: the rendered camera's offset from the eye in those terms.
KxLVec3f InEyeFrame(const KxNvCamera& eye, const KxLVec3f& world) {
    // The dot products with the eye's right, up and backward directions give the offset in its own
    // frame. Expected values can then be written as if the eye stood at the origin without a turn.
    const KxLVec3f d = {world.x - eye.position.x, world.y - eye.position.y, world.z - eye.position.z};
    const KxLVec3f right = eye.GetRightDir(), up = eye.GetUpDir(),
                   back = {-eye.GetViewDir().x, -eye.GetViewDir().y, -eye.GetViewDir().z};
    return {KxLVec3fDot(&d, &right), KxLVec3fDot(&d, &up), KxLVec3fDot(&d, &back)};
}

TEST(KxNvViewPointCamera, ThirdPersonCameraSitsBehindTheEye) {
    KxTestRuntimeScope runtime;
    const KxNvViewPoint level = ThirdPerson(0);
    const KxNvCamera behind = level.GetEffectiveCamera();
    // At angle 0 the offset is straight back by the distance of 3, and the directions do not
    // change.
    ExpectVecNear(InEyeFrame(level.camera, behind.position), {0, 0, 3}, 1e-12);
    ExpectVecNear(behind.GetViewDir(), level.camera.GetViewDir(), 1e-12);
    ExpectVecNear(behind.GetUpDir(), level.camera.GetUpDir(), 1e-12);
    EXPECT_EQ(behind.near, level.camera.near);
    EXPECT_EQ(behind.height, level.camera.height);

    KxNvViewPoint restored = level;
    // The camera is reset and its bit cleared, so the pose found below can only come from
    // SetEffectiveCamera. The viewer bit stays, because the offset to undo is taken from it.
    restored.camera = KxNvCamera();
    restored.mask = KxNvViewPoint::eViewer;
    restored.SetEffectiveCamera(behind);
    EXPECT_TRUE(restored.Has(KxNvViewPoint::eCamera));
    ExpectVecNear(restored.camera.position, level.camera.position, 1e-12);
    ExpectVecNear(restored.camera.GetViewDir(), level.camera.GetViewDir(), 1e-12);
    ExpectVecNear(restored.camera.GetUpDir(), level.camera.GetUpDir(), 1e-12);

    // Pitched: above and behind the eye, looking down by the angle.
    const KxNvViewPoint pitched = ThirdPerson(0.3);
    const KxNvCamera above = pitched.GetEffectiveCamera();
    // The offset of length 3 is tipped up by 0.3, which splits it into 3 * sin(0.3), about 0.887,
    // up and 3 * cos(0.3), about 2.866, back.
    ExpectVecNear(InEyeFrame(pitched.camera, above.position), {0, 3 * std::sin(0.3), 3 * std::cos(0.3)},
                  1e-12);
    const KxLVec3f eyeView = pitched.camera.GetViewDir(), view = above.GetViewDir();
    EXPECT_NEAR(std::acos(KxLVec3fDot(&eyeView, &view)), 0.3, 1e-9);
    // Walks the distance of 3 forward from the rendered camera along its view; landing on the eye
    // proves that position and pitch agree.
    const KxLVec3f seen = {above.position.x + 3 * view.x, above.position.y + 3 * view.y,
                           above.position.z + 3 * view.z};
    ExpectVecNear(InEyeFrame(pitched.camera, seen), {0, 0, 0}, 1e-12);  // it looks at the eye
    KxNvViewPoint back = pitched;
    back.SetEffectiveCamera(above);
    ExpectVecNear(back.camera.position, pitched.camera.position, 1e-12);
    ExpectVecNear(back.camera.GetViewDir(), pitched.camera.GetViewDir(), 1e-12);
}

TEST(KxNvViewPointCamera, FirstPersonAndMissingViewerKeepTheCamera) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint first = ThirdPerson(0.3);
    first.viewer.cameraMode = KxNvViewerSettings::eFirstPerson;
    KxNvViewPoint noViewer = ThirdPerson(0.3);
    // The mode field still says third person, so this case shows that the missing viewer bit is
    // enough to keep the camera.
    noViewer.mask = 0;  // neither camera nor viewer part
    for (KxNvViewPoint* vp : {&first, &noViewer}) {
        // Compared exactly, since no transform may run here: even an offset and its inverse would
        // leave rounding behind.
        EXPECT_TRUE(vp->GetEffectiveCamera() == vp->camera);
        KxNvCamera other;
        other.position = {9, 9, 9};
        vp->SetEffectiveCamera(other);
        EXPECT_TRUE(vp->camera == other);
        EXPECT_TRUE(vp->Has(KxNvViewPoint::eCamera));
    }
}

TEST(KxNvViewPointCamera, AvatarBoxInTheEyesFrameAndTheWorld) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint vp;
    const KxLBox3f none = vp.GetAvatarBox();
    EXPECT_TRUE(KxLBox3fIsEmpty(&none));
    // The inverted corners are compared with a tolerance of 0, because they are constants and not
    // computed.
    ExpectBoxNear(none, {{1, 1, 1}, {0, 0, 0}}, 0);
    vp.mask = KxNvViewPoint::eViewer;
    // The bottom is 0.15 - 1.8 - 0.3 = -1.95 from the default eye height, actual height and
    // radius. Without the camera part the box stays in the eye's frame, equal to the local one.
    ExpectBoxNear(vp.GetAvatarBox(), {{-0.3, -1.95, -0.3}, {0.3, 0.15, 0.3}}, 1e-15);
    ExpectBoxNear(vp.viewer.GetLocalBox(), {{-0.3, -1.95, -0.3}, {0.3, 0.15, 0.3}}, 1e-15);
    // With the camera: turned a quarter about z (the feet toward +x) and moved to the eye.
    vp.mask |= KxNvViewPoint::eCamera;
    vp.camera.position = {10, 20, 30};
    const KxLVec3f z = {0, 0, 1};
    KxLRotationSetAxisAngle(&vp.camera.rotation, &z, M_PI / 2);
    // A quarter turn about z takes (x, y) to (-y, x). The y range -1.95 to 0.15 becomes x from
    // -0.15 to 1.95, and adding 10 gives 9.85 to 11.95; the x range of 0.3 to each side lands on y
    // from 19.7 to 20.3.
    ExpectBoxNear(vp.GetAvatarBox(), {{9.85, 19.7, 29.7}, {11.95, 20.3, 30.3}}, 1e-12);
}

TEST(KxNvViewPointCamera, ViewSizeSetsTheFieldOfViewWithinItsRange) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        double focal, height;
        double result;
        bool fov;
    };
    const double fiveDegrees = 5 * M_PI / 180;
    // Heights are chosen as 2 * focal * tan(angle / 2), which makes the angle known beforehand.
    // The 10 degree row is raised by a factor of 1 + 1e-15 so that rounding does not drop it below
    // the inclusive limit.
    const Case cases[] = {
        {"5 degrees is below 10", 1, 2 * std::tan(fiveDegrees / 2), fiveDegrees, false},
        {"90 degrees", 1, 2, M_PI / 2, true},
        {"10 degrees counts", 2, 4 * std::tan(10 * M_PI / 360) * (1 + 1e-15), 10 * M_PI / 180, true},
        {"no focal distance", 0, 2, 0, false},
        {"a negative focal distance", -1, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvViewPoint vp;
        vp.mask = KxNvViewPoint::eFocal;
        vp.focal = c.focal;
        // A value that no row yields, so an fov that was not stored can be told from one that was.
        vp.fov = 0.25;
        EXPECT_NEAR(vp.SetViewSize(3, c.height), c.result, 1e-12);
        EXPECT_EQ(vp.Has(KxNvViewPoint::eFov), c.fov);
        // The second call has the same input and returns the same angle, which allows an exact
        // comparison with the stored one. Where nothing is stored, the field must still be 0.25.
        EXPECT_EQ(vp.fov, c.fov ? vp.SetViewSize(3, c.height) : 0.25);
        EXPECT_EQ(vp.camera.aspect, 3 / c.height) << "the camera always takes the size";
    }
}

TEST(KxNvViewPointCamera, SizesAndShiftsAtTheFocalDistance) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint vp;
    vp.focal = 4;  // its bit clear: read all the same
    vp.camera.aspect = 2;
    EXPECT_DOUBLE_EQ(vp.GetViewHeight(), vp.camera.GetViewHeightAt(4));
    EXPECT_DOUBLE_EQ(vp.GetViewWidth(), vp.camera.GetViewWidthAt(4));
    // Setting a shift returns the size of the view at the focal distance, while the getters below
    // give back the shift itself.
    EXPECT_DOUBLE_EQ(vp.SetHorizontalShift(1), vp.camera.GetViewWidthAt(4));
    EXPECT_DOUBLE_EQ(vp.SetVerticalShift(-1), vp.camera.GetViewHeightAt(4));
    EXPECT_NEAR(vp.GetHorizontalShift(), 1, 1e-12);
    EXPECT_NEAR(vp.GetVerticalShift(), -1, 1e-12);
    // Neither the shifts nor the sizes make a part held.
    EXPECT_EQ(vp.mask, 0u);

    // These values have no part bit in the archive mask tests, so they are checked here by reading
    // each one back after all were set; a setter that wrote to a neighbour's field would show.
    vp.SetNearDistance(0.5);
    vp.SetNearDistanceType(KxNvViewPoint::eFixed);
    vp.SetFarDistance(90);
    vp.SetFarDistanceType(KxNvViewPoint::eConstrained);
    vp.SetImageFit(KxNvViewPoint::eOverscan);
    vp.SetHorizontalScale(1.5);
    vp.SetApertureDiameter(0.02);
    vp.SetShutterSpeed(0.004);
    EXPECT_EQ(vp.GetNearDistance(), 0.5);
    EXPECT_EQ(vp.GetNearDistanceType(), KxNvViewPoint::eFixed);
    EXPECT_EQ(vp.GetFarDistance(), 90.0);
    EXPECT_EQ(vp.GetFarDistanceType(), KxNvViewPoint::eConstrained);
    EXPECT_EQ(vp.GetImageFit(), KxNvViewPoint::eOverscan);
    EXPECT_EQ(vp.GetHorizontalScale(), 1.5);
    EXPECT_EQ(vp.GetApertureDiameter(), 0.02);
    EXPECT_EQ(vp.GetShutterSpeed(), 0.004);
}

// The trait passed along with the matrix matters as much as its numbers: Transform looks at the
// traits to decide whether lengths are scaled.
KxLTransform3f UniformScale(double s) {
    KxLMatrix3f m;
    KxLMatrix3fSetUniformScale(&m, s);
    KxLTransform3f t;
    KxLTransform3f::MultiplyLinear(&t, &m, eKxLTraitsUniformScale);
    return t;
}

TEST(KxNvViewPointGeometry, TransformScalesLengthsAndKeepsAngles) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint vp;
    vp.mask = KxNvViewPoint::eAllParts;
    // Given length 3 so that the test sees it come back as a unit vector after scaling, not as 6.
    vp.up = {0, 0, 3};
    vp.focal = 5;
    vp.linear = 2;
    vp.angular = 0.5;
    vp.tiltMin = -1;
    vp.tiltMax = 1;
    vp.fov = 0.7;
    vp.viewer.cameraMode = KxNvViewerSettings::eThirdPerson;
    KxNvViewPoint scaled = vp;
    scaled.Transform(UniformScale(2));
    const KxNvViewerSettings& a = vp.viewer;
    const KxNvViewerSettings& b = scaled.viewer;
    const double before[] = {
        a.radius,       a.height,           a.actualHeight, a.eyeHeight, a.thirdPersonDistance,
        a.gravityValue, a.terminalVelocity, vp.linear,      vp.focal};
    const double after[] = {
        b.radius,       b.height,           b.actualHeight, b.eyeHeight, b.thirdPersonDistance,
        b.gravityValue, b.terminalVelocity, scaled.linear,  scaled.focal};
    // Both arrays list the same fields in the same order, and the index printed on failure names
    // the pair. A new length in the viewer settings needs an entry in both.
    for (size_t i = 0; i < std::size(before); ++i) EXPECT_DOUBLE_EQ(after[i], 2 * before[i]) << i;
    EXPECT_EQ(b.thirdPersonAngle, a.thirdPersonAngle);
    EXPECT_EQ(b.thirdPersonParam, a.thirdPersonParam);
    // Angles and the pitch parameter must not follow the scale; the parameter is a factor on a
    // distance that has been doubled already.
    ExpectVecNear(scaled.up, {0, 0, 1}, 0);
    EXPECT_EQ(scaled.angular, 0.5);
    EXPECT_EQ(scaled.tiltMin, -1.0);
    EXPECT_EQ(scaled.tiltMax, 1.0);
    EXPECT_EQ(scaled.fov, 0.7);
    ExpectVecNear(scaled.camera.position, {0, 0, 2}, 1e-15);
    EXPECT_EQ(scaled.camera.height, vp.camera.height) << "perspective keeps its angle";

    // An uneven scale counts by its mean.
    KxLMatrix3f uneven;
    const KxLVec3f s = {1, 2, 3};
    KxLMatrix3fSetScale(&uneven, &s);
    KxLTransform3f stretch;
    KxLTransform3f::MultiplyLinear(&stretch, &uneven, eKxLTraitsGeneralLinear);
    KxNvViewPoint stretched = vp;
    stretched.mask = KxNvViewPoint::eLinear;
    stretched.Transform(stretch);
    // The mean of 1, 2 and 3 is 2, so a linear speed of 2 becomes 4. A tolerance is needed because
    // the factors come out of a decomposition.
    EXPECT_NEAR(stretched.linear, 4, 1e-12);

    // A transform that does not scale leaves the lengths alone; parts not held stay as they were.
    KxNvViewPoint moved = vp;
    moved.mask = KxNvViewPoint::eFocal | KxNvViewPoint::eLinear;
    KxLTransform3f shift;
    const KxLVec3f by = {1, 2, 3};
    KxLTransform3f::Translate(&shift, &by);
    // A pure translation has no scaling trait, so Transform returns before the lengths and focal
    // stays 5. The scale by 3 then makes it 15.
    moved.Transform(shift);
    EXPECT_EQ(moved.focal, 5.0);
    moved.Transform(UniformScale(3));
    EXPECT_EQ(moved.focal, 15.0);
    // The viewer, camera and up parts are not held in this copy, so their fields keep their old
    // values through both transforms.
    EXPECT_EQ(moved.viewer.radius, 0.3);
    EXPECT_TRUE(moved.camera == vp.camera);
    ExpectVecNear(moved.up, vp.up, 0);
}

// Near 1 and far 11 make the expected step 1 - (11 - 1) * 0.01 = 0.9, and the eye is far outside
// the sphere around the unit box, so each guard lets this viewpoint through.
KxNvViewPoint OrthographicEye() {
    KxNvViewPoint vp;
    vp.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eFocal;
    vp.camera.projection = 1;
    vp.camera.position = {0.5, 0.5, 100.5};  // 100 from the unit box's near face
    vp.camera.near = 1;
    vp.camera.far = 11;
    vp.focal = 5;
    return vp;
}

TEST(KxNvViewPointGeometry, NormaliseOrthographicEyeMovesItUpToItsNearPlane) {
    KxTestRuntimeScope runtime;
    const KxLBox3f unit = {{0, 0, 0}, {1, 1, 1}};
    KxNvViewPoint vp = OrthographicEye();
    vp.NormaliseOrthographicCamera(unit);
    // The eye moves down by 0.9 from 100.5 to 99.6 while near, far and focal each lose 0.9, so the
    // planes and the focal point do not move in the world.
    ExpectVecNear(vp.camera.position, {0.5, 0.5, 99.6}, 1e-12);
    EXPECT_NEAR(vp.camera.near, 0.1, 1e-12);
    EXPECT_NEAR(vp.camera.far, 10.1, 1e-12);
    EXPECT_NEAR(vp.focal, 4.1, 1e-12);
    EXPECT_TRUE(vp.Has(KxNvViewPoint::eFocal));

    KxNvViewPoint shortFocal = OrthographicEye();
    // Shorter than the step of 0.9: the focal point would end up behind the eye, so the bit must
    // go while the planes are still shifted.
    shortFocal.focal = 0.5;
    shortFocal.NormaliseOrthographicCamera(unit);
    EXPECT_FALSE(shortFocal.Has(KxNvViewPoint::eFocal));
    EXPECT_NEAR(shortFocal.camera.near, 0.1, 1e-12);

    // Each row changes the working viewpoint or box so that one guard stops the call. The
    // functions capture nothing, which is what lets them convert to plain function pointers.
    const struct {
        const char* name;
        void (*change)(KxNvViewPoint&, KxLBox3f&);
    } unchanged[] = {
        {"perspective", [](KxNvViewPoint& v, KxLBox3f&) { v.camera.projection = 0; }},
        {"no camera part", [](KxNvViewPoint& v, KxLBox3f&) { v.mask = KxNvViewPoint::eFocal; }},
        {"eye inside the sphere",
         [](KxNvViewPoint& v, KxLBox3f&) {
             // The eye is 0.8 from the centre, and 0.64 does not exceed the 0.75 that is a quarter
             // of the unit box's squared diagonal.
             v.camera.position = {0.5, 0.5, 1.3};
         }},
        {"empty box",
         [](KxNvViewPoint&, KxLBox3f& b) {
             b = {{1, 1, 1}, {0, 0, 0}};
         }},
        {"NaN box", [](KxNvViewPoint&, KxLBox3f& b) { b.max.y = std::numeric_limits<double>::quiet_NaN(); }},
        {"near already at the edge", [](KxNvViewPoint& v, KxLBox3f&) { v.camera.near = 1e-11; }},
        {"range so deep the step turns back", [](KxNvViewPoint& v, KxLBox3f&) { v.camera.far = 101; }},
    };
    // In the last two rows the step itself fails: near 1e-11 gives about -0.11, which does not
    // match a positive near, and far 101 gives 1 - 100 * 0.01 = 0, which is no step at all.
    for (const auto& u : unchanged) {
        SCOPED_TRACE(u.name);
        KxNvViewPoint v = OrthographicEye();
        KxLBox3f box = unit;
        u.change(v, box);
        const KxNvViewPoint before = v;
        const KxNvCamera camera = v.camera;  // a copy holds only the parts held
        v.NormaliseOrthographicCamera(box);
        EXPECT_TRUE(v.IsEqual(before, KxNvViewPoint::eAllParts));
        EXPECT_TRUE(v.camera == camera);
    }
}

}  // namespace

}  // namespace viewpoint_camera_test
