// The walk collision of viewpoint edits: swept moves with sliding, gravity, crouching, standing up
// and the third-person camera's pull-in.
#include "viewer/walk_collider.h"

#include <algorithm>
#include <cmath>

#include "scene/partition.h"
#include "viewer/collision_volume.h"
#include "viewer/navigator.h"
#include "viewer/viewer.h"
#include "viewer/viewpoint.h"

namespace {

KxLVec3f Add(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

KxLVec3f Subtract(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

KxLVec3f Scale(const KxLVec3f& v, double s) {
    return {v.x * s, v.y * s, v.z * s};
}

double VectorLength(const KxLVec3f& v) {
    return std::sqrt(KxLVec3fDot(&v, &v));
}

// A usable up: finite and longer than the shortest length with a direction, made unit.
bool UnitUp(const KxLVec3f& v, KxLVec3f* out) {
    // Finite components can still give a length that is not finite, so the length is checked again
    // below. Callers use out only when the answer is true.
    if (!KxLVec3fIsFinite(&v)) return false;
    const double length = KxLVec3fSetNormalised(out, v.x, v.y, v.z);
    return std::isfinite(length) && length > KxLMathsLengthEpsilon();
}

bool HasFiniteBody(const KxNvViewPoint& viewpoint) {
    const KxNvViewerSettings& v = viewpoint.viewer;
    return KxLVec3fIsFinite(&viewpoint.camera.position) && std::isfinite(v.radius) &&
           std::isfinite(v.height) && std::isfinite(v.eyeHeight);
}

bool IsCrouching(const KxNvViewerSettings& v) {
    // A body still lower than its full height counts as crouching even with autoCrouch off, so a
    // walker held down by a ceiling stays on the crouched path until there is room.
    return v.autoCrouch || v.actualHeight < v.height;
}

}  // namespace

KxOaWalkCollider::KxOaWalkCollider(KxOcContext* context, KxNvNavigator* navigator,
                                   KxOaViewCollisionNotify* notify)
    : navigator(navigator), sweepTraversal(context, true), notify(notify) {}

KxLVec3f KxOaWalkCollider::GetUp(const KxNvViewPoint& viewpoint) const {
    KxLVec3f up;
    // The viewpoint's own up wins if its bit is set and it has a direction, then the navigator's
    // default, then plain Y; the result is thus a unit vector whatever a document holds.
    if (viewpoint.Has(KxNvViewPoint::eUp) && UnitUp(viewpoint.up, &up)) return up;
    if (navigator && UnitUp(navigator->defaultUp, &up)) return up;
    return {0.0, 1.0, 0.0};
}

void KxOaWalkCollider::GetBodyVolume(const KxNvViewPoint& viewpoint, KxOaVolumeShape* out) const {
    const KxNvViewerSettings& v = viewpoint.viewer;
    double height;
    if (IsCrouching(v)) {
        out->shapeMode = 0;
        // A crouched body is never lower than the ball it is swept as, two radii.
        height = std::max(v.actualHeight, 2.0 * v.radius);
    } else {
        out->shapeMode = 1;
        height = v.height;
    }
    out->radius = v.radius;
    out->height = height;
    out->axis = GetUp(viewpoint);
    // The eye sits eyeHeight below the top of the body. With height 1.8 and eyeHeight 0.15 the
    // centre is 0.9 - 0.15 = 0.75 below the camera.
    out->centre = Subtract(viewpoint.camera.position, Scale(out->axis, height / 2.0 - v.eyeHeight));
}

bool KxOaWalkCollider::HasSceneToSweep() const {
    // A hierarchy that still needs an update counts as no scene, and Step then leaves the move
    // uncollided.
    return scene && !scene->NeedsHierarchyUpdate() && scene->GetHierarchy();
}

bool KxOaWalkCollider::Sweep(const Volume& volume, const KxLVec3f& start, const KxLVec3f& motion) {
    // There is one sweep record, and each call overwrites it: contact, slide and distance must be
    // read before the next Sweep.
    KxLPickSweep* sweep = &sweepTraversal.sweep;
    if (volume.ellipsoid) {
        KxLPickSweep::SetOrientedEllipsoid(sweep, &start, &volume.halfExtents, &volume.orientation, &motion);
    } else {
        KxLPickSweep::SetSphere(sweep, &start, volume.radius, &motion);
    }
    if (scene) scene->Traverse(&sweepTraversal);
    return sweep->hit != 0;
}

double KxOaWalkCollider::ReachedDistance(const KxLVec3f& start) {
    KxLVec3f reached;
    // Measures the latest sweep, so start must be the point that sweep began from.
    KxLPickSweep::GetReachedPosition(&sweepTraversal.sweep, &reached);
    return VectorLength(Subtract(reached, start));
}

KxLVec3f KxOaWalkCollider::SweepSlide(double radius, const Volume& volume, const KxLVec3f& start,
                                      const KxLVec3f& target) {
    // Without motion nothing is swept, so stuck is not set here either.
    if (KxLVec3fEquals(&start, &target)) return target;
    KxLPickSweep* sweep = &sweepTraversal.sweep;
    KxLVec3f from = start;
    KxLVec3f to = target;
    KxLPlane3f plane = {{0.0, 0.0, 0.0}, 0.0};
    // At most six sweeps: the first five contacts may each add a slide, and the sixth ends the
    // move at its contact, which bounds the work in a tight corner.
    for (int32_t i = 0;; ++i) {
        if (!Sweep(volume, from, Subtract(to, from))) break;
        if (KxLPickSweep::IsBlockedAtStart(sweep)) {
            // A body that already overlaps something is let through to its current goal, so it can
            // walk out again; the flag tells the callers to skip the steps that need a free start.
            stuck = 1;
            break;
        }
        KxLVec3f contact;
        KxLPickSweep::GetReachedPosition(sweep, &contact);
        if (notify) notify->Notify(sweep, 1);
        if (i == 5) {
            to = contact;
            break;
        }
        KxLVec3f slide;
        if (i == 0) {
            KxLPickSweep::GetSlideVector(sweep, &slide, &plane);
        } else {
            // The plane filled in at the first contact is handed on, so later slides take the
            // earlier surface into account as well.
            KxLPickSweep::GetSlideVectorWithPlane(sweep, &slide, &plane);
        }
        // Slides under a thousandth of the radius, 0.0003 for 0.3, end the move. The negated test
        // also stops on a NaN length.
        if (!(VectorLength(slide) >= radius * 0.001)) {
            to = contact;
            break;
        }
        from = contact;
        to = Add(contact, slide);
    }
    return to;
}

double KxOaWalkCollider::Fall(const Volume& volume, const StepState& state, const KxNvViewPoint& viewpoint,
                              double extraDrop, KxLVec3f* position) {
    const KxNvViewerSettings& v = viewpoint.viewer;
    double drop = extraDrop;
    // A gravity or a frame time that is no usable number pulls nothing down this step.
    const bool pulled = v.gravity && state.gravity && std::isfinite(v.gravityValue) && timeStep > 0.0 &&
                        std::isfinite(timeStep);
    double t = 0.0;
    double d = 0.0;
    if (pulled) {
        t = state.fallTime + timeStep;
        // The drop is the growth of the total fall since the last step. With gravity 9.8 and steps
        // of 0.1 the totals are 0.049 and 0.196, so the second step drops 0.147.
        d = v.gravityValue * 0.5 * t * t;
        drop += d - state.fallDistance;
    }
    // Catches zero, negative and NaN drops; the position stays and the fall sums remain cleared.
    if (!(drop > 0.0) || !std::isfinite(drop)) return 0.0;
    const KxLVec3f motion = Scale(GetUp(viewpoint), -drop);
    if (Sweep(volume, *position, motion)) {
        KxLPickSweep* sweep = &sweepTraversal.sweep;
        if (KxLPickSweep::IsBlockedAtStart(sweep)) stuck = 1;
        const double moved = ReachedDistance(*position);
        KxLPickSweep::GetReachedPosition(sweep, position);
        if (notify) notify->Notify(sweep, 0);
        // A landing leaves the sums at the 0 that Step set, so the next fall starts from rest.
        return moved;
    }
    *position = Add(*position, motion);
    // Only the pull of gravity is remembered; extraDrop moves the body but is no part of the fall.
    if (pulled) {
        fallTime = t;
        fallDistance = d;
    }
    return drop;
}

void KxOaWalkCollider::StepStanding(const StepState& state, const KxNvViewPoint& oldViewpoint,
                                    KxNvViewPoint* viewpoint, const KxLVec3f& up) {
    const KxNvViewerSettings& v = viewpoint->viewer;
    const double h = v.height;
    if (!(h > 0.0)) return;
    // An ellipsoid as tall as the body and one radius wide, built along Y and then turned so that
    // its long axis follows up.
    Volume body = {true, v.radius, {v.radius, h / 2.0, v.radius}, {}};
    const KxLVec3f yAxis = {0.0, 1.0, 0.0};
    KxLRotationFromTo(&body.orientation, &yAxis, &up);
    const KxLVec3f offset = Scale(up, h / 2.0 - v.eyeHeight);
    // Old and new centre use the same offset, so a change of height between the viewpoints does
    // not show up as motion.
    KxLVec3f centre = SweepSlide(v.radius, body, Subtract(oldViewpoint.camera.position, offset),
                                 Subtract(viewpoint->camera.position, offset));
    if (!stuck) Fall(body, state, *viewpoint, 0.0, &centre);
    viewpoint->camera.position = Add(centre, offset);
}

void KxOaWalkCollider::StepCrouched(const StepState& state, const KxNvViewPoint& oldViewpoint,
                                    KxNvViewPoint* viewpoint, const KxLVec3f& up) {
    KxNvViewerSettings& v = viewpoint->viewer;
    const double r = v.radius;
    const double a = state.actualHeight;
    const double h = v.height;
    const Volume ball = {false, r, {r, r, r}, {0.0, 0.0, 0.0, 1.0}};
    // Sweeps the ball one radius above its place at the feet, which lets it pass over low
    // obstacles; a body of three radii or less starts with the ball at its top. With radius 0.3
    // and actual height 1.8, k is 1.2 where the feet would need 1.5.
    const double k = a > 3.0 * r ? a - 2.0 * r : r;
    const KxLVec3f below = Scale(up, k - v.eyeHeight);
    KxLVec3f centre = SweepSlide(r, ball, Subtract(oldViewpoint.camera.position, below),
                                 Subtract(viewpoint->camera.position, below));
    double f = h - 2.0 * r;
    double g = 0.0;
    if (3.0 * r < h) {
        // g is the extra drop that takes the raised ball back down, limited to the room a low body
        // has; f is how far the ball's centre can rise from feet to head.
        g = r;
    } else if (2.0 * r < h) {
        g = h - 2.0 * r;
    } else {
        f = 0.0;
    }
    if (stuck) {
        centre = Subtract(centre, Scale(up, g));
    } else {
        const KxLVec3f beforeFall = centre;
        const double o = Fall(ball, state, *viewpoint, g, &centre);
        // Looks for a ceiling above the point before the fall, as the ball has just come down
        // through the rest. With radius 0.3, height 1.8 and a fall of 0.3, f is 1.2 and 0.9 is
        // swept; a hit after 0.5 gives f = 0.8 and an actual height of 1.4.
        if (f > o && Sweep(ball, beforeFall, Scale(up, f - o))) f = ReachedDistance(beforeFall) + o;
    }
    v.actualHeight = 2.0 * r + f;
    viewpoint->camera.position = Add(centre, Scale(up, f + r - v.eyeHeight));
}

void KxOaWalkCollider::StandUp(KxNvViewPoint* viewpoint, int32_t oldAutoCrouch) {
    KxNvViewerSettings& v = viewpoint->viewer;
    const double r = v.radius;
    const double h = v.height;
    // Goes on only for the edit that turns autoCrouch on, and only if the body is taller than its
    // ball.
    if (oldAutoCrouch || !v.autoCrouch || !(r > 0.0) || !(h > 2.0 * r) || !HasFiniteBody(*viewpoint)) return;
    const KxLVec3f up = GetUp(*viewpoint);
    const Volume ball = {false, r, {r, r, r}, {0.0, 0.0, 0.0, 1.0}};
    const KxLVec3f centre = Subtract(viewpoint->camera.position, Scale(up, h / 2.0 - v.eyeHeight));
    // Measures the room from the middle of the body, first down, then up by whatever is left. With
    // radius 0.3 and height 1.8, a floor after 0.4 instead of 0.6 leaves 0.8 to rise: if that is
    // free the height stays 1.8 and the camera moves up 0.2.
    double d = (h - 2.0 * r) / 2.0;
    if (Sweep(ball, centre, Scale(up, -d))) d = ReachedDistance(centre);
    double l = h - 2.0 * r - d;
    if (Sweep(ball, centre, Scale(up, l))) l = ReachedDistance(centre);
    v.actualHeight = l + d + 2.0 * r;
    viewpoint->camera.position = Add(Add(centre, Scale(up, l)), Scale(up, r - v.eyeHeight));
}

void KxOaWalkCollider::ClampThirdPerson(KxNvViewPoint* viewpoint, const StepState& state) {
    KxNvViewerSettings& v = viewpoint->viewer;
    const KxLRotation& q = viewpoint->camera.rotation;
    // On an early return the parameter stays at the 1.0 Step has set, the full distance. Summing
    // the rotation's components finds a NaN or infinity in any of them with one test.
    if (!v.thirdPersonCorrection || stuck || v.cameraMode != KxNvViewerSettings::eThirdPerson ||
        !(v.thirdPersonDistance > 0.0) || !std::isfinite(v.thirdPersonDistance) ||
        !std::isfinite(v.thirdPersonAngle) || !std::isfinite(q.x + q.y + q.z + q.w))
        return;
    // Backwards along the view turned about the camera's right by minus the angle.
    const KxLVec3f back = {0.0, std::sin(v.thirdPersonAngle), std::cos(v.thirdPersonAngle)};
    KxLVec3f worldBack;
    KxLRotationRotateVector(&worldBack, &back, &q);
    const Volume ball = {false, v.radius / 2.0, {}, {0.0, 0.0, 0.0, 1.0}};
    const double c = Sweep(ball, viewpoint->camera.position, Scale(worldBack, v.thirdPersonDistance))
                         ? sweepTraversal.sweep.contactParameter
                         : 1.0;
    const double p = state.thirdPersonParam;
    // The distance eases towards the free fraction c by at most a tenth per step: from 1.0 with c
    // = 0.5 it goes to 0.9, then 0.81. Outward it grows by 1/0.9, so 0.5 becomes about 0.556.
    v.thirdPersonParam = p > c ? std::max(0.9 * p, c) : std::min(p * 1.1111111111111112, c);
}

void KxOaWalkCollider::ApplyCollision(const KxNvViewPoint& saved, const KxNvViewPoint& current,
                                      int32_t reason, void* data) {
    KxOaViewer* viewer = static_cast<KxOaViewer*>(data);
    KxOaWalkCollider* collider = viewer->walkCollider;
    // The navigator hands over its own viewpoint, which the step edits in place.
    if (!collider || !viewer->navigator || &current != &viewer->navigator->viewPoint) return;
    collider->scene = viewer->scene;
    const KxOcRenderTraversal& render = viewer->renderTraversal;
    // The step takes the smaller of budget and interval, so a slow frame cannot cause a long fall;
    // an interval of 0 leaves the budget.
    collider->timeStep = render.frameBudget;
    if (render.frameInterval > 0.0 && render.frameInterval < collider->timeStep)
        collider->timeStep = render.frameInterval;
    const uint32_t flags = viewer->GetNavigationFlags();
    collider->Step(saved, &viewer->navigator->viewPoint, (flags & 1) != 0, (flags & 2) != 0, reason);
}

void KxOaWalkCollider::Step(const KxNvViewPoint& oldViewpoint, KxNvViewPoint* newViewpoint, bool collision,
                            bool gravity, int32_t reason) {
    KxNvViewerSettings& v = newViewpoint->viewer;
    const bool bothHaveViewer =
        oldViewpoint.Has(KxNvViewPoint::eViewer) && newViewpoint->Has(KxNvViewPoint::eViewer);
    // Collision has just been switched off: the body returns to full height at once, without a
    // sweep, and the camera rises by the same amount so that the feet stay put. From 1.4 to 1.8
    // that is 0.4.
    if (bothHaveViewer && oldViewpoint.viewer.collisionDetection && !v.collisionDetection) {
        fallDistance = 0.0;
        fallTime = 0.0;
        if (v.actualHeight != v.height) {
            const double lift = v.height - v.actualHeight;
            v.actualHeight = v.height;
            if (std::isfinite(lift))
                newViewpoint->camera.position =
                    Add(newViewpoint->camera.position, Scale(GetUp(*newViewpoint), lift));
        }
        v.thirdPersonParam = 1.0;
        return;
    }
    // An unmoved camera neither falls nor slides, and the fall sums are kept for the next move.
    if (KxLVec3fEquals(&oldViewpoint.camera.position, &newViewpoint->camera.position)) {
        if (collision && bothHaveViewer && oldViewpoint.viewer.collisionDetection && v.collisionDetection)
            StandUp(newViewpoint, oldViewpoint.viewer.autoCrouch);
        return;
    }
    // Saves the fall before the members are cleared. Each return below therefore ends the fall,
    // and only an unblocked Fall writes the sums back.
    StepState state = {fallDistance, fallTime, 0.0, 0.0, gravity};
    fallDistance = 0.0;
    fallTime = 0.0;
    if (!newViewpoint->Has(KxNvViewPoint::eViewer)) return;
    // Must be asked before actualHeight is reset below, or a lowered body would look upright.
    const bool crouching = IsCrouching(v);
    if (reason != 0) return;
    state.thirdPersonParam = v.thirdPersonParam;
    state.actualHeight = v.actualHeight;
    // Defaults for the returns that follow: full distance and full height, with the previous
    // values kept in state for the steps to work from.
    v.thirdPersonParam = 1.0;
    v.actualHeight = v.height;
    stuck = 0;
    if (!collision || !v.collisionDetection || !HasSceneToSweep() || !(v.radius > 0.0)) return;
    // Viewpoints come from documents: a body that is no set of numbers is not moved.
    if (!HasFiniteBody(*newViewpoint) || !KxLVec3fIsFinite(&oldViewpoint.camera.position)) return;
    const KxLVec3f up = GetUp(*newViewpoint);
    if (crouching) {
        StepCrouched(state, oldViewpoint, newViewpoint, up);
    } else {
        StepStanding(state, oldViewpoint, newViewpoint, up);
    }
    // Comes last because it sweeps from the final camera position and depends on whether the step
    // got stuck.
    ClampThirdPerson(newViewpoint, state);
}
