/*
 * Turns event ages into time stamps, and the seconds between successive stamps into the motion
 * steps of held keys, so speed does not depend on how often repeats or ticks arrive.
 */
#include "viewer/driver.h"

#include <cmath>

#include "runtime/timer.h"
#include "viewer/navigator.h"

int64_t KxNvDriver::Stamp(double t) {
    int64_t stamp;
    KxUTime::Now(&stamp);
    if (std::isfinite(t)) KxUTime::AddSeconds(&stamp, -t);
    return stamp;
}

double KxNvDriver::SecondsBetween(int64_t later, int64_t earlier) {
    return KxUTime::SecondsBetween(later, earlier);
}

double KxNvDriver::FastFactor(const KxNvNavDriver* nav) {
    return (nav->modifiers & KxNvNavDriver::eShift) ? kFastFactor : 1.0;
}

void KxNvDragKeyDriver::KeyDown(KxNvNavDriver* nav, double t) {
    m_lastStamp = Stamp(t);
    nav->RequestAnimation(this);
}

void KxNvDragKeyDriver::KeyRepeat(KxNvNavDriver* nav, double t, double) {
    const int64_t stamp = Stamp(t);
    const double dt = SecondsBetween(stamp, m_lastStamp);
    // Stamps can come out of order, since each is now minus the event's age; a zero or negative
    // interval moves nothing, yet the stamp is still replaced.
    if (dt > 0) Apply(nav, dt);
    m_lastStamp = stamp;
    nav->RequestAnimation(this);
}

void KxNvDragKeyDriver::Tick(KxNvNavDriver* nav, double t) {
    KeyRepeat(nav, t, t);
}

void KxNvDragKeyDriver::KeyUp(KxNvNavDriver* nav, double t, double) {
    nav->TakeAnimationRequest();
    const double dt = SecondsBetween(Stamp(t), m_lastStamp);
    if (dt > 0) Apply(nav, dt);
}
