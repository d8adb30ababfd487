/*
 * Sets up a navigator for tests and offers camera comparisons to go with it. The fixture starts
 * the navigator component before creating the object and ends it after deletion; it sets bindings
 * and speeds first and places the start view last. The navigator's callbacks carry the fixture's
 * address, through which requests are counted and driver changes logged. The helpers compare
 * cameras by turned axes and distances instead of raw quaternions.
 */
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "math/rotation.h"
#include "viewer/culling_testing.h"
#include "viewer/driver.h"
#include "viewer/navigator.h"

// The arrow keys as the window layer maps them.
constexpr uint32_t kKeyUp = 38, kKeyDown = 40, kKeyLeft = 37, kKeyRight = 39;
constexpr uint32_t kNvLeft = 1, kNvMiddle = 2;
constexpr uint32_t kNvShift = KxNvNavDriver::eShift, kNvCtrl = KxNvNavDriver::eControl;

// A navigator with its default bindings over a camera that sees the scene box (-1..1)³ from
// (0.5, 1, 8), slightly turned and tilted; the host's two callbacks record their calls, and the
// test clock stands still until a test moves it.
class KxNvTestNavigator {
public:
    // With withRequests false the request callback is left unset. RequestAnimation then drops what
    // a driver asks for, so Finish ends a drag on release instead of letting it animate.
    explicit KxNvTestNavigator(int32_t tool, bool withRequests = true) {
        KxNvNavigator::Init();
        nav = new KxNvNavigator();
        nav->SetDefaultBindings(kKeyUp, kKeyDown, kKeyLeft, kKeyRight);
        nav->SetSceneBoxAndSpeeds(KxTestBox(-1, -1, -1, 1, 1, 1));
        nav->defaultAngularSpeed = 0.1;
        if (withRequests) nav->requestAnimation = &KxNvTestNavigator::OnRequest;
        nav->requestAnimationData = this;
        nav->driverChanged = &KxNvTestNavigator::OnDriverChanged;
        nav->driverChangedData = this;
        KxNvViewPoint start;
        start.camera.position = {0.5, 1.0, 8.0};
        start.camera.SetOrientation({-0.05, -0.1, -1.0}, {0.0, 1.0, 0.0});
        start.tool = tool;
        start.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eTool;
        nav->SetViewPoint(start);
    }
    ~KxNvTestNavigator() {
        // Deleting may still call End on an active driver, so the component stays up until after
        // it.
        delete nav;
        KxNvNavigator::Term();
    }
    // A copy would delete the same navigator twice, and the callbacks would still point to the
    // first object.
    KxNvTestNavigator(const KxNvTestNavigator&) = delete;
    KxNvTestNavigator& operator=(const KxNvTestNavigator&) = delete;

    const KxNvCamera& Camera() const { return nav->viewPoint.camera; }

    static void OnRequest(void* data) { ++static_cast<KxNvTestNavigator*>(data)->requests; }
    static void OnDriverChanged(KxNvDriver* binding, KxNvNavDriver*, void* data) {
        KxNvTestNavigator* self = static_cast<KxNvTestNavigator*>(data);
        // Null stands for a drag that ended. The change is logged before the hook runs, so the
        // hook finds it as the last entry.
        self->changes.push_back(binding);
        if (self->onChange) self->onChange(binding);
    }

    // A member, so it is in place before the constructor's body creates the navigator.
    KxOcTestClock clock;
    KxNvNavigator* nav = nullptr;
    int32_t requests = 0;
    std::vector<KxNvDriver*> changes;
    std::function<void(KxNvDriver*)> onChange;
};

inline KxLVec3f KxNvTestRotated(const KxLRotation& q, const KxLVec3f& v) {
    KxLVec3f out;
    KxLRotationRotateVector(&out, &v, &q);
    return out;
}

// Position, orientation (as the turned axes, so that q and -q agree) and lens within tol.
inline void KxNvExpectSameCamera(const KxNvCamera& actual, const KxNvCamera& expected, double tol) {
    EXPECT_EQ(actual.projection, expected.projection);
    EXPECT_NEAR(actual.position.x, expected.position.x, tol);
    EXPECT_NEAR(actual.position.y, expected.position.y, tol);
    EXPECT_NEAR(actual.position.z, expected.position.z, tol);
    for (const KxLVec3f axis : {KxLVec3f{1, 0, 0}, KxLVec3f{0, 1, 0}, KxLVec3f{0, 0, 1}}) {
        const KxLVec3f a = KxNvTestRotated(actual.rotation, axis),
                       e = KxNvTestRotated(expected.rotation, axis);
        EXPECT_NEAR(a.x, e.x, tol);
        EXPECT_NEAR(a.y, e.y, tol);
        EXPECT_NEAR(a.z, e.z, tol);
    }
    EXPECT_NEAR(actual.height, expected.height, tol);
    // The tolerance grows with clip distances above 1: with tol 1e-9, an expected far of 1000 may
    // be off by 1e-6.
    EXPECT_NEAR(actual.near, expected.near, tol * std::fmax(1.0, expected.near));
    EXPECT_NEAR(actual.far, expected.far, tol * std::fmax(1.0, expected.far));
}

inline double KxNvTestDistance(const KxLVec3f& a, const KxLVec3f& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

inline bool KxNvTestIsFinite(const KxNvCamera& camera) {
    const double values[] = {camera.position.x, camera.position.y, camera.position.z, camera.rotation.x,
                             camera.rotation.y, camera.rotation.z, camera.rotation.w, camera.height,
                             camera.near,       camera.far};
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}
