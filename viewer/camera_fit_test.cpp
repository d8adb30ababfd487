/*
 * Checks how near and far are chosen from a box or from the range a camera already holds, first on
 * the camera and then on a viewpoint that adds an avatar limit. The camera tests compare against
 * numbers worked out by hand. The viewpoint tests take the camera's own fit as their reference:
 * they pass it the modes and values the avatar limit should lead to and demand an exactly equal
 * camera. An error in the camera's fit would therefore show in the table test, not in the
 * viewpoint ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/runtime_scope.h"
#include "viewer/camera.h"
#include "viewer/viewpoint.h"

namespace camera_fit_test {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Its minimum lies above its maximum on each axis, which marks a box without content.
const KxLBox3f kEmpty = {{1, 1, 1}, {0, 0, 0}};
// Seen from the default camera at (0, 0, 1) looking along -Z: depths 2 to 10, -2 to 10 across the
// eye plane, and -10 to -2 behind the eye.
const KxLBox3f kAhead = {{-1, -1, -9}, {1, 1, -1}};
const KxLBox3f kAcross = {{-1, -1, -9}, {1, 1, 3}};
const KxLBox3f kBehind = {{-1, -1, 3}, {1, 1, 11}};

// The limits of one fit, near before far. A mode of 0 is automatic, 1 bounded and 2 fixed; the
// value beside an automatic mode does not affect the result.
struct Fit {
    int32_t nearMode;
    double nearValue;
    int32_t farMode;
    double farValue;
};

// The reference fit: a default camera with the ratio held at 0.001, so near may be no less than a
// thousandth of far unless a limit asks for it.
KxNvCamera Fitted(int32_t projection, const KxLBox3f& box, const Fit& fit) {
    KxNvCamera camera;
    camera.projection = projection;
    camera.FitNearFarToBox(box, fit.nearMode, fit.nearValue, fit.farMode, fit.farValue, 0.001);
    return camera;
}

TEST(KxNvCameraNearFar, FitTableOfModesAndBoxes) {
    const double n2 = 2 * 0.999, f10 = 10 * 1.001;  // the depths 2 and 10 widened
    struct Case {
        const char* name;
        int32_t projection;
        KxLBox3f box;
        Fit fit;
        double near, far;
    };
    // Most rows use the box across the eye plane, whose near depth of -2 can't serve in
    // perspective, so the ratio has to decide. Far widens to 10.01 and near becomes 0.01001. In
    // the halving row, far is fixed at 1.998, just where near lands, so near drops to 0.999.
    const Case cases[] = {
        {"empty, perspective: the defaults", 0, kEmpty, {0, 0, 0, 0}, 1, 10},
        {"empty, orthographic: -1 widened", 1, kEmpty, {0, 0, 0, 0}, -1.001, -0.999},
        {"a NaN corner counts as empty", 0, {{-1, -1, kNaN}, {1, 1, -1}}, {0, 0, 0, 0}, 1, 10},
        {"an infinite corner counts as empty",
         1,
         {{-1, -1, -INFINITY}, {1, 1, -1}},
         {0, 0, 0, 0},
         -1.001,
         -0.999},
        {"in front, automatic", 0, kAhead, {0, 0, 0, 0}, n2, f10},
        {"both fixed with far below near act as automatic", 0, kAhead, {2, 5, 2, 3}, n2, f10},
        {"both bounded with far equal to near act as automatic", 0, kAcross, {1, 5, 1, 5}, f10 * 0.001, f10},
        {"across the eye plane: near from far", 0, kAcross, {0, 0, 0, 0}, f10 * 0.001, f10},
        {"wholly behind: the defaults", 0, kBehind, {0, 0, 0, 0}, 1, 10},
        {"wholly behind, fixed: the values", 0, kBehind, {2, 0.5, 2, 50}, 0.5, 50},
        {"fixed near inside the range", 0, kAcross, {2, 0.5, 0, 0}, 0.5, f10},
        {"fixed far onto the near depth halves it", 0, kAhead, {0, 0, 2, n2}, n2 * 0.5, n2},
        {"fixed near beyond far, far automatic", 0, kAcross, {2, 20, 0, 0}, 20, 20 / 0.001},
        {"fixed near beyond far, far bounded", 0, kAcross, {2, 20, 1, 50}, 20, 20 / 0.001},
        {"both fixed, near below the ratio", 0, kAcross, {2, 0.001, 2, 30}, 0.001, 30},
        {"fixed far, near automatic", 0, kAcross, {0, 0, 2, 30}, 30 * 0.001, 30},
        {"fixed far, near bounded", 0, kAcross, {1, 0.01, 2, 30}, 0.01, 30},
        {"near automatic, far bounded", 0, kAcross, {0, 0, 1, 5}, f10 * 0.001, f10},
        {"both bounded, near bound below the ratio", 0, kAcross, {1, 0.004, 1, 5}, 0.004, 5},
        {"both bounded, near bound above the ratio", 0, kAcross, {1, 0.5, 1, 5}, f10 * 0.001, f10},
        {"near bounded below the ratio, far automatic", 0, kAcross, {1, 0.004, 0, 0}, 0.004, 0.004 / 0.001},
        {"near bounded above the ratio, far automatic", 0, kAcross, {1, 0.5, 0, 0}, f10 * 0.001, f10},
        {"a negative perspective value turns its mode automatic",
         0,
         kAcross,
         {2, -3, 0, 0},
         f10 * 0.001,
         f10},
        {"orthographic, automatic", 1, kAcross, {0, 0, 0, 0}, -2 * 1.001, f10},
        {"orthographic fixed near beyond far", 1, kAcross, {2, 20, 0, 0}, 20, 21},
        {"orthographic fixed far before near", 1, kAcross, {0, 0, 2, -5}, -6, -5},
        {"orthographic ignores bounds", 1, kAcross, {1, 0.5, 1, 5}, -2 * 1.001, f10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxNvCamera camera = Fitted(c.projection, c.box, c.fit);
        // The tolerance is relative above 1 and absolute below it, so that a far of 20000 and a
        // near of 0.001 are both held to a sensible error.
        EXPECT_NEAR(camera.near, c.near, 1e-12 * std::fmax(1.0, std::fabs(c.near)));
        EXPECT_NEAR(camera.far, c.far, 1e-12 * std::fmax(1.0, std::fabs(c.far)));
    }
}

TEST(KxNvCameraNearFar, AdjustStartsFromTheCurrentRange) {
    // A far below near means there is no usable range, so the defaults replace it. They are
    // assigned without the 0.1 % widening, which is why exact comparison works.
    KxNvCamera inverted;
    inverted.near = 5;
    inverted.far = 2;
    inverted.AdjustNearFar(0, 0, 0, 0, 0.001);
    EXPECT_EQ(inverted.near, 1.0);
    EXPECT_EQ(inverted.far, 10.0);

    struct Case {
        int32_t nearMode;
        double nearValue;
        int32_t farMode;
        double farValue;
        double near, far;
    };
    // The third row shows that a bounded far ignores its value 9 and becomes ten times near. In
    // the last row the unknown mode -1 leaves the starting 3 and 4 in place.
    const Case defaults[] = {
        {0, 7, 0, 9, 1, 10}, {1, 7, 2, 9, 7, 9}, {2, 7, 1, 9, 7, 70}, {-1, 7, -1, 9, 3, 4}};
    for (const Case& c : defaults) {
        SCOPED_TRACE(c.nearMode);
        KxNvCamera camera;
        camera.near = 3;
        camera.far = 4;
        camera.SetDefaultNearFar(c.nearMode, c.nearValue, c.farMode, c.farValue);
        EXPECT_EQ(camera.near, c.near);
        EXPECT_EQ(camera.far, c.far);
    }
}

// The mask has to name the viewer as well as the camera for the viewer's settings to count; the
// test below uses a viewpoint without that bit as its contrast.
KxNvViewPoint WithViewer(int32_t cameraMode, int32_t collision) {
    KxNvViewPoint vp;
    vp.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer;
    vp.viewer.cameraMode = cameraMode;
    vp.viewer.collisionDetection = collision;
    return vp;
}

// With the avatar limit off, the viewpoint fits as its camera does; with collision in first person
// automatic near is near bounded by half the radius.
TEST(KxNvViewPointNearFar, AvatarLimitOnAndOff) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint noViewer;
    noViewer.mask = KxNvViewPoint::eCamera;
    const KxNvViewPoint firstPerson = WithViewer(KxNvViewerSettings::eFirstPerson, 0);
    const KxNvViewPoint colliding = WithViewer(KxNvViewerSettings::eFirstPerson, 1);
    // The last box lies 0.05 to 0.1 in front of the eye, wholly nearer than the avatar limit of
    // 0.15.
    const KxLBox3f boxes[] = {kEmpty, kAhead, kAcross, kBehind, {{-1, -1, 0.9}, {1, 1, 0.95}}};
    for (int32_t projection : {0, 1}) {
        for (const KxLBox3f& box : boxes) {
            // Packs box and projection into one number: the five max.z values differ, and
            // orthographic adds 100.
            SCOPED_TRACE(box.max.z + 100 * projection);
            for (const Fit& fit : {Fit{0, 0, 0, 0}, Fit{0, 0, 2, 30}, Fit{1, 0.5, 0, 0}}) {
                const KxNvCamera own = Fitted(projection, box, fit);
                // The loop takes a copy, so each fit starts from an unfitted viewpoint.
                for (KxNvViewPoint vp : {noViewer, firstPerson}) {
                    vp.camera.projection = projection;
                    vp.FitNearFarToBox(box, fit.nearMode, fit.nearValue, fit.farMode, fit.farValue, 0.001);
                    EXPECT_TRUE(vp.camera == own);
                }
            }
            KxNvViewPoint vp = colliding;
            vp.camera.projection = projection;
            // The four fits below share one viewpoint. That works because a fit starts from the
            // box and not from the range left by the one before.
            vp.FitNearFarToBox(box, 0, 0, 0, 0, 0.001);
            EXPECT_TRUE(vp.camera == Fitted(projection, box, {1, 0.15, 0, 0}));
            // A bound below the limit stays; a fixed far at the limit leaves near automatic.
            vp.FitNearFarToBox(box, 1, 0.1, 0, 0, 0.001);
            EXPECT_TRUE(vp.camera == Fitted(projection, box, {1, 0.1, 0, 0}));
            vp.FitNearFarToBox(box, 0, 0, 2, 0.1, 0.001);
            EXPECT_TRUE(vp.camera == Fitted(projection, box, {0, 0.15, 2, 0.1}));
            vp.FitNearFarToBox(box, 0, 0, 1, 8, 0.001);
            EXPECT_TRUE(vp.camera == Fitted(projection, box, {1, 0.15, 1, 8}));
        }
    }
}

TEST(KxNvViewPointNearFar, ThirdPersonKeepsTheAvatarInsideTheRange) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint vp = WithViewer(KxNvViewerSettings::eThirdPerson, 0);
    vp.camera.near = 5;
    vp.camera.far = 6;
    vp.AdjustNearFar(0, 0, 0, 0, 0.001);
    // The limit is 3 - 0.3; near comes down to it, far already reaches past 3 + 1.8.
    const double limit = 3.0 - 0.3;
    KxNvCamera expected;
    // near 5 is beyond the limit 2.7 and comes down to it, while far 6 is already past 4.8. The
    // adjustment then widens these to 2.6973 and 6.006.
    expected.near = limit;
    expected.far = 6;
    expected.AdjustNearFar(1, limit, 0, 0, 0.001);
    EXPECT_TRUE(vp.camera == expected);

    vp.camera.near = 1;
    vp.camera.far = 2;
    vp.AdjustNearFar(0, 0, 0, 0, 0.001);
    // Here near 1 is already below the limit and stays, but far 2 would cut the avatar off and
    // rises to 4.8.
    expected.near = 1;
    expected.far = 3.0 + 1.8;
    expected.AdjustNearFar(1, limit, 0, 0, 0.001);
    EXPECT_TRUE(vp.camera == expected);

    // A short distance leaves half the radius as the limit; the box replaces the range at once.
    vp.viewer.thirdPersonParam = 0.1;
    vp.FitNearFarToBox(kAhead, 0, 0, 0, 0, 0.001);
    // The expected range is 1.998 to 10.01: a near bound of 0.15 does not pull near down to
    // itself.
    EXPECT_TRUE(vp.camera == Fitted(0, kAhead, {1, 0.15, 0, 0}));
}

}  // namespace

}  // namespace camera_fit_test
