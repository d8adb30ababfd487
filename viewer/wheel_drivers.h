#pragma once
#include "viewer/driver.h"

// Component "KxNvWheelDriver": the wheel drivers' prototypes; the first registration brings up the
// navigator's driver component.
class KX_API KxNvWheelDriver {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// One wheel step towards the focal point (positive delta) or away from it: the distance to it
// times 2^(-2 delta), 2.5 times the delta with Shift. A step that would make the scene smaller
// than 1e-4 of the window is undone; a focal distance of 0 counts as 1e-10.
class KX_API KxNvDollyLocalWheelDriver
    : public KxNvClonedDriver<KxNvDollyLocalWheelDriver, KxNvBaseWheelDriver> {
public:
    KxNvDollyLocalWheelDriver() : KxNvClonedDriver(eMotionDolly) {}
    static KxNvDollyLocalWheelDriver* Instance();
    void Wheel(KxNvNavDriver* nav, const KxLVec2f& position, double delta, double t) override;
};

// The same step, with a focal distance of 0 kept as it is.
class KX_API KxNvRevDollyLocalWheelDriver
    : public KxNvClonedDriver<KxNvRevDollyLocalWheelDriver, KxNvBaseWheelDriver> {
public:
    KxNvRevDollyLocalWheelDriver() : KxNvClonedDriver(eMotionDolly) {}
    static KxNvRevDollyLocalWheelDriver* Instance();
    void Wheel(KxNvNavDriver* nav, const KxLVec2f& position, double delta, double t) override;
};

// Tilts down by a quarter turn per unit of delta, within the tilt limits.
class KX_API KxNvTiltWorldWheelDriver
    : public KxNvClonedDriver<KxNvTiltWorldWheelDriver, KxNvBaseWheelDriver> {
public:
    KxNvTiltWorldWheelDriver() : KxNvClonedDriver(eMotionTilt) {}
    static KxNvTiltWorldWheelDriver* Instance();
    void Wheel(KxNvNavDriver* nav, const KxLVec2f& position, double delta, double t) override;
};
