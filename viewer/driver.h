#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"

class KxNvNavDriver;

// What kind of motion a driver makes, for the host; no driver reads it.
enum KxNvMotionKind : int32_t {
    eMotionPitch = 0,
    eMotionTilt = 1,
    eMotionRollPointer = 2,
    eMotionRollTurnKeys = 3,
    eMotionTurnWorld = 4,
    eMotionDolly = 5,
    eMotionWalkKeys = 6,
    eMotionPan = 7,
    eMotionPanWorld = 8,
    eMotionOrbit = 9,
    eMotionOrbitWorld = 10,
    eMotionSwivel = 11,
    eMotionSwivelWorld = 12,
    eMotionWalk = 13,
    eMotionFly = 14,
    eMotionExamine = 15,
    eMotionTurntable = 16,
    eMotionZoomBox = 17,
};

// One kind of input gesture turned into camera motion. The navigator binds shared prototypes and
// runs a fresh clone per gesture; every time value t is the event's age in seconds.
class KX_API KxNvDriver {
public:
    explicit KxNvDriver(int32_t kind) : motionKind(kind) {}
    KxNvDriver(const KxNvDriver&) = delete;
    KxNvDriver& operator=(const KxNvDriver&) = delete;
    virtual ~KxNvDriver() = default;

    // A new driver of the same class with its gesture state reset and motionKind copied.
    virtual KxNvDriver* Clone() const = 0;
    virtual void Tick(KxNvNavDriver*, double) {}
    virtual void Begin(KxNvNavDriver*, double) {}
    virtual void End(KxNvNavDriver*, double) {}

    // The event's time stamp: now, minus t seconds (a non-finite t counts as 0).
    static int64_t Stamp(double t);
    static double SecondsBetween(int64_t later, int64_t earlier);
    // 2.5 while the navigator's Shift bit is held, else 1.
    static double FastFactor(const KxNvNavDriver* nav);
    static constexpr double kFastFactor = 2.5;

    int32_t motionKind;
};

// Clone for a concrete driver class: a default-constructed one with motionKind copied.
template <class Derived, class Base>
class KxNvClonedDriver : public Base {
public:
    explicit KxNvClonedDriver(int32_t kind) : Base(kind) {}
    KxNvDriver* Clone() const override {
        Derived* clone = new Derived();
        clone->motionKind = this->motionKind;
        return clone;
    }
};

// Drivers of a held mouse button; positions are unit window coordinates.
class KX_API KxNvBaseMouseDriver : public KxNvDriver {
public:
    using KxNvDriver::KxNvDriver;
    virtual void ButtonDown(KxNvNavDriver* nav, const KxLVec2f& position, double t) = 0;
    virtual void Move(KxNvNavDriver* nav, const KxLVec2f& position, double t) = 0;
    virtual void ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) = 0;
};

// Drivers of one wheel step.
class KX_API KxNvBaseWheelDriver : public KxNvDriver {
public:
    using KxNvDriver::KxNvDriver;
    virtual void Wheel(KxNvNavDriver* nav, const KxLVec2f& position, double delta, double t) = 0;
};

// Drivers of a held key; the second time value of a repeat or release is the host's and unused.
class KX_API KxNvBaseKeyDriver : public KxNvDriver {
public:
    using KxNvDriver::KxNvDriver;
    virtual void KeyDown(KxNvNavDriver* nav, double t) = 0;
    virtual void KeyRepeat(KxNvNavDriver* nav, double t, double t2) = 0;
    virtual void KeyUp(KxNvNavDriver* nav, double t, double t2) = 0;
};

// A held key that moves in proportion to the time since its last step: the first step comes at
// the first repeat, tick or release after the press; ticks are asked for until the release.
class KX_API KxNvDragKeyDriver : public KxNvBaseKeyDriver {
public:
    using KxNvBaseKeyDriver::KxNvBaseKeyDriver;
    void Tick(KxNvNavDriver* nav, double t) override;
    void KeyDown(KxNvNavDriver* nav, double t) override;
    void KeyRepeat(KxNvNavDriver* nav, double t, double t2) override;
    void KeyUp(KxNvNavDriver* nav, double t, double t2) override;
    virtual void Apply(KxNvNavDriver* nav, double dt) = 0;

protected:
    int64_t m_lastStamp = 0;
};
