#pragma once
#include <cstdint>

#include "math/rotation.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "viewer/pick_traversal.h"

class KxNvNavigator;
class KxNvViewPoint;
class KxOaPartition;
struct KxOaVolumeShape;

// What the host hears of the avatar's collisions: the sweep record of the contact, with kind 0
// for landing on the ground and 1 for a contact while moving.
class KX_API KxOaViewCollisionNotify {
public:
    virtual ~KxOaViewCollisionNotify() = default;
    virtual void Notify(const KxLPickSweep* contact, int32_t kind) = 0;
};

// Moves the avatar body of a viewpoint edit through the scene instead of letting the camera pass
// through geometry: the body slides along what it touches, falls under gravity, crouches under
// low obstacles and stands up where there is room, and a third-person camera is pulled in front
// of what lies between it and the avatar. The standing body is an ellipsoid with the half extents
// of the avatar's box (the sweep has no box), the crouching body a sphere of the radius.
class KX_API KxOaWalkCollider {
public:
    KxOaWalkCollider(KxOcContext* context, KxNvNavigator* navigator, KxOaViewCollisionNotify* notify);
    KxOaWalkCollider(const KxOaWalkCollider&) = delete;
    KxOaWalkCollider& operator=(const KxOaWalkCollider&) = delete;

    // The navigator's change callback, with the viewer as its data: edits the viewer navigator's
    // own viewpoint (which current is) with the viewer's scene, frame time and navigation flags.
    static void ApplyCollision(const KxNvViewPoint& saved, const KxNvViewPoint& current, int32_t reason,
                               void* viewer);
    // One step from oldViewpoint to newViewpoint, which is edited in place. reason 1: the view
    // was replaced as a whole.
    void Step(const KxNvViewPoint& oldViewpoint, KxNvViewPoint* newViewpoint, bool collision, bool gravity,
              int32_t reason);
    // The body for the avatar figure: a sphere form (0) of the actual height while crouching,
    // else a box form (1) of the height.
    void GetBodyVolume(const KxNvViewPoint& viewpoint, KxOaVolumeShape* out) const;
    // The viewpoint's up when held, finite and not zero, else the navigator's default up, else +y;
    // of unit length.
    KxLVec3f GetUp(const KxNvViewPoint& viewpoint) const;

    double timeStep = 0.1;  // seconds per step for gravity
    KxOaPartition* scene = nullptr;
    KxNvNavigator* navigator;
    KxOcPickSweepTraversal sweepTraversal;
    double fallDistance = 0.0;  // since the current fall began
    double fallTime = 0.0;
    int32_t stuck = 0;  // the last sweep started inside geometry
    KxOaViewCollisionNotify* notify;

private:
    // A sphere of radius, or an ellipsoid of halfExtents turned by orientation.
    struct Volume {
        bool ellipsoid;
        double radius;
        KxLVec3f halfExtents;
        KxLRotation orientation;
    };
    // What travels through one step: the fall taken from the members, the parameter and actual
    // height from before the step and the gravity flag.
    struct StepState {
        double fallDistance;
        double fallTime;
        double thirdPersonParam;
        double actualHeight;
        bool gravity;
    };

    // Sweeps the volume from start along motion; true on a contact.
    bool Sweep(const Volume& volume, const KxLVec3f& start, const KxLVec3f& motion);
    // The distance a sweep that made contact travelled before it.
    double ReachedDistance(const KxLVec3f& start);
    KxLVec3f SweepSlide(double radius, const Volume& volume, const KxLVec3f& start, const KxLVec3f& target);
    double Fall(const Volume& volume, const StepState& state, const KxNvViewPoint& viewpoint,
                double extraDrop, KxLVec3f* position);
    void StepStanding(const StepState& state, const KxNvViewPoint& oldViewpoint, KxNvViewPoint* viewpoint,
                      const KxLVec3f& up);
    void StepCrouched(const StepState& state, const KxNvViewPoint& oldViewpoint, KxNvViewPoint* viewpoint,
                      const KxLVec3f& up);
    void StandUp(KxNvViewPoint* viewpoint, int32_t oldAutoCrouch);
    void ClampThirdPerson(KxNvViewPoint* viewpoint, const StepState& state);
    bool HasSceneToSweep() const;
};
