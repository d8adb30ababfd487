#pragma once
#include "viewer/camera.h"
#include "viewer/driver.h"

// Component "KxNvMouseDriver": the mouse drivers' prototypes; the first registration brings up the
// navigator's driver component.
class KX_API KxNvMouseDriver {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// Absolute drivers: the camera follows from the press state and the pointer's position alone, so
// the path the pointer took does not matter.
class KX_API KxNvAbsMouseDriver : public KxNvBaseMouseDriver {
public:
    using KxNvBaseMouseDriver::KxNvBaseMouseDriver;
    void ButtonDown(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void Move(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    virtual void BeginDrag(KxNvNavDriver*, const KxLVec2f&, double) {}
    virtual void Drag(KxNvNavDriver* nav, const KxLVec2f& position, double t) = 0;

protected:
    KxLVec2f m_press = {0, 0};
    KxNvCamera m_snapshot;  // the camera at the press
};

// Pans so that the point grabbed at the press stays under the pointer, along the camera's axes.
class KX_API KxNvPanLocalMouseDriver : public KxNvClonedDriver<KxNvPanLocalMouseDriver, KxNvAbsMouseDriver> {
public:
    KxNvPanLocalMouseDriver() : KxNvClonedDriver(eMotionPan) {}
    static KxNvPanLocalMouseDriver* Instance();
    void BeginDrag(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void Drag(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;

private:
    KxLVec2f m_grab = {0, 0};  // camera-space x and y of the grabbed point
    double m_depth = 0;
};

// The same pan along the horizontal right and the world up.
class KX_API KxNvPanWorldAbsMouseDriver
    : public KxNvClonedDriver<KxNvPanWorldAbsMouseDriver, KxNvAbsMouseDriver> {
public:
    KxNvPanWorldAbsMouseDriver() : KxNvClonedDriver(eMotionPan) {}
    static KxNvPanWorldAbsMouseDriver* Instance();
    void BeginDrag(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void Drag(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;

private:
    KxLVec2f m_grab = {0, 0};
    double m_depth = 0;
};

// Moves the eye towards or away from the focal point: a quarter of the window height up doubles
// the distance, down halves it. A step that would make the scene smaller than 1e-4 of the window
// is undone.
class KX_API KxNvDollyLocalMouseDriver
    : public KxNvClonedDriver<KxNvDollyLocalMouseDriver, KxNvAbsMouseDriver> {
public:
    KxNvDollyLocalMouseDriver() : KxNvClonedDriver(eMotionDolly) {}
    static KxNvDollyLocalMouseDriver* Instance();
    void BeginDrag(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void Drag(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;

protected:
    explicit KxNvDollyLocalMouseDriver(int32_t kind) : KxNvClonedDriver(kind) {}

private:
    KxLVec3f m_focalPoint = {0, 0, 0};
    KxLVec3f m_viewDir = {0, 0, -1};
    double m_focalDistance = 0;
};

// The dolly with the vertical motion mirrored about the press.
class KX_API KxNvRevDollyLocalMouseDriver
    : public KxNvClonedDriver<KxNvRevDollyLocalMouseDriver, KxNvDollyLocalMouseDriver> {
public:
    KxNvRevDollyLocalMouseDriver() : KxNvClonedDriver(eMotionDolly) {}
    static KxNvRevDollyLocalMouseDriver* Instance();
    void Move(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
};

// Rolls by the angle the pointer has turned about the window centre since the press; a press at
// the centre makes the gesture a no-op.
class KX_API KxNvRollLocalMouseDriver
    : public KxNvClonedDriver<KxNvRollLocalMouseDriver, KxNvAbsMouseDriver> {
public:
    KxNvRollLocalMouseDriver() : KxNvClonedDriver(eMotionRollPointer) {}
    static KxNvRollLocalMouseDriver* Instance();
    void Drag(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
};

// Drivers that move at a rate while the button is held; they ask for ticks on every event.
class KX_API KxNvDragMouseDriver : public KxNvBaseMouseDriver {
public:
    using KxNvBaseMouseDriver::KxNvBaseMouseDriver;

protected:
    int64_t m_lastStamp = 0;
};

// Rate drivers whose speed grows with the square of the pointer's offset from the press.
class KX_API KxNvRelMouseDriver : public KxNvDragMouseDriver {
public:
    using KxNvDragMouseDriver::KxNvDragMouseDriver;
    void Tick(KxNvNavDriver* nav, double t) override;
    void ButtonDown(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void Move(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    virtual void Drag(KxNvNavDriver* nav, const KxLVec2f& position, double dt);
    // offset from the press, dt seconds since the last step.
    virtual void Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) = 0;

    // 16 v² dt with the sign of v: half the window width for one second gives 4.
    static double Rate(double v, double dt) { return 16.0 * v * (v < 0 ? -v : v) * dt; }

protected:
    KxLVec2f m_press = {0, 0};
};

class KX_API KxNvSwivelMouseDriver : public KxNvClonedDriver<KxNvSwivelMouseDriver, KxNvRelMouseDriver> {
public:
    KxNvSwivelMouseDriver() : KxNvClonedDriver(eMotionSwivel) {}
    static KxNvSwivelMouseDriver* Instance();
    void Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) override;
};

class KX_API KxNvSwivelWorldMouseDriver
    : public KxNvClonedDriver<KxNvSwivelWorldMouseDriver, KxNvRelMouseDriver> {
public:
    KxNvSwivelWorldMouseDriver() : KxNvClonedDriver(eMotionSwivelWorld) {}
    static KxNvSwivelWorldMouseDriver* Instance();
    void Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) override;
};

class KX_API KxNvWalkMouseDriver : public KxNvClonedDriver<KxNvWalkMouseDriver, KxNvRelMouseDriver> {
public:
    KxNvWalkMouseDriver() : KxNvClonedDriver(eMotionWalk) {}
    static KxNvWalkMouseDriver* Instance();
    void Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) override;
};

// Flies forward at the linear speed even with the pointer at the press point.
class KX_API KxNvFlyMouseDriver : public KxNvClonedDriver<KxNvFlyMouseDriver, KxNvRelMouseDriver> {
public:
    KxNvFlyMouseDriver() : KxNvClonedDriver(eMotionFly) {}
    static KxNvFlyMouseDriver* Instance();
    void Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) override;
};

class KX_API KxNvRollFlyMouseDriver : public KxNvClonedDriver<KxNvRollFlyMouseDriver, KxNvRelMouseDriver> {
public:
    KxNvRollFlyMouseDriver() : KxNvClonedDriver(eMotionRollPointer) {}
    static KxNvRollFlyMouseDriver* Instance();
    void Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) override;
};

class KX_API KxNvPanWorldMouseDriver : public KxNvClonedDriver<KxNvPanWorldMouseDriver, KxNvRelMouseDriver> {
public:
    KxNvPanWorldMouseDriver() : KxNvClonedDriver(eMotionPanWorld) {}
    static KxNvPanWorldMouseDriver* Instance();
    void Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) override;
};

// Orbit drivers: each move turns the camera about the pivot; a fast, recent last motion at the
// release asks for ticks, which spin on at the measured velocity.
class KX_API KxNvAnimatedOrbitMouseDriver : public KxNvBaseMouseDriver {
public:
    using KxNvBaseMouseDriver::KxNvBaseMouseDriver;
    void Tick(KxNvNavDriver* nav, double t) override;
    void ButtonDown(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void Move(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    virtual void BeginDrag(KxNvNavDriver* nav, const KxLVec2f& position) = 0;
    // The step's angle (0 for none) and its world axis.
    virtual double ComputeRotation(KxNvNavDriver* nav, const KxLVec2f& position, KxLVec3f* axis) = 0;
    virtual void AfterRotate(KxNvNavDriver*) {}

    double GetSpinVelocity() const { return m_velocity; }

private:
    // One step in its own bracket; answers the angle.
    double Step(KxNvNavDriver* nav, const KxLVec2f& position);

    struct Sample {
        double angle;
        double duration;
    };
    Sample m_samples[2] = {{0, 0}, {0, 0}};
    int32_t m_sampleCount = 0;
    int32_t m_ringIndex = 0;
    double m_velocity = 0;  // radians per second
    int64_t m_lastStamp = 0;
    KxLVec3f m_lastAxis = {0, 1, 0};
};

// A virtual trackball of radius 0.4 about the window centre.
class KX_API KxNvExamineMouseDriver
    : public KxNvClonedDriver<KxNvExamineMouseDriver, KxNvAnimatedOrbitMouseDriver> {
public:
    KxNvExamineMouseDriver() : KxNvClonedDriver(eMotionExamine) {}
    static KxNvExamineMouseDriver* Instance();
    void BeginDrag(KxNvNavDriver* nav, const KxLVec2f& position) override;
    double ComputeRotation(KxNvNavDriver* nav, const KxLVec2f& position, KxLVec3f* axis) override;

protected:
    explicit KxNvExamineMouseDriver(int32_t kind) : KxNvClonedDriver(kind) {}

private:
    KxLVec3f m_previousPoint = {0, 0, 0};
    KxLVec3f m_previousDir = {0, 0, 0};
};

// The trackball turned the other way, kept upright: a held step that would turn the camera upside
// down is undone, any other loses its roll.
class KX_API KxNvOrbitWorldMouseDriver
    : public KxNvClonedDriver<KxNvOrbitWorldMouseDriver, KxNvExamineMouseDriver> {
public:
    KxNvOrbitWorldMouseDriver() : KxNvClonedDriver(eMotionOrbitWorld) {}
    static KxNvOrbitWorldMouseDriver* Instance();
    void Begin(KxNvNavDriver* nav, double t) override;
    double ComputeRotation(KxNvNavDriver* nav, const KxLVec2f& position, KxLVec3f* axis) override;
    void AfterRotate(KxNvNavDriver* nav) override;

private:
    int32_t m_reverse = 0;
};

// Turns about the world up by the pointer's horizontal motion along a circle; vertical motion
// does nothing.
class KX_API KxNvTurntableMouseDriver
    : public KxNvClonedDriver<KxNvTurntableMouseDriver, KxNvAnimatedOrbitMouseDriver> {
public:
    KxNvTurntableMouseDriver() : KxNvClonedDriver(eMotionTurntable) {}
    static KxNvTurntableMouseDriver* Instance();
    void BeginDrag(KxNvNavDriver* nav, const KxLVec2f& position) override;
    double ComputeRotation(KxNvNavDriver* nav, const KxLVec2f& position, KxLVec3f* axis) override;

private:
    KxLVec3f m_previousPoint = {0, 0, 0};
};

// Frames the rectangle spanned by press and release; the host draws the rubber band meanwhile.
class KX_API KxNvZoomBoxMouseDriver : public KxNvClonedDriver<KxNvZoomBoxMouseDriver, KxNvBaseMouseDriver> {
public:
    KxNvZoomBoxMouseDriver() : KxNvClonedDriver(eMotionZoomBox) {}
    static KxNvZoomBoxMouseDriver* Instance();
    void ButtonDown(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;
    void Move(KxNvNavDriver*, const KxLVec2f&, double) override {}
    void ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) override;

private:
    KxLVec2f m_press = {0, 0};
};
