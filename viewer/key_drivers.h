#pragma once
#include "viewer/driver.h"

class KxNvNavBase;

// Component "KxNvKeyDriver": the key drivers' prototypes; the first registration brings up the
// navigator's driver component.
class KX_API KxNvKeyDriver {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// The speed-scaled motions of the navigation base that a held key repeats.
enum KxNvKeyMotion : int32_t {
    eKeyDolly,
    eKeyDollyWorld,
    eKeyOrbitAboutUp,
    eKeyOrbitAboutRight,
    eKeyOrbitAboutWorldUp,
    eKeyOrbitAboutHorizontalRight,
    eKeyPanRight,
    eKeyPanUp,
    eKeyPanRightWorld,
    eKeyPanUpWorld,
    eKeyRoll,
    eKeyTurn,
    eKeyTurnWorld,
    eKeyPitch,
    eKeyTilt,
    eKeyMotionCount,
};

// A held key moving the camera by one motion of the navigation base at factor speeds per second,
// fastFactor while Shift is held.
class KX_API KxNvModKeyDriver : public KxNvDragKeyDriver {
public:
    using Operation = void (*)(KxNvNavBase* nav, double value);

    KxNvModKeyDriver(int32_t kind, Operation operation, double factor, double fastFactor);
    // The prototype of motion in the direction of sign (+1: (1.0, 2.5), -1: (-1.0, -2.5)); null
    // for a motion out of range.
    static KxNvModKeyDriver* Instance(int32_t motion, int32_t sign);

    KxNvDriver* Clone() const override;
    void Apply(KxNvNavDriver* nav, double dt) override;

    Operation operation;
    double factor;
    double fastFactor;
};
