// The key driver and its thirty prototypes, one per motion and direction.
#include "viewer/key_drivers.h"

#include <array>

#include "runtime/component.h"
#include "viewer/navigator.h"

namespace {

// Init and Term pass through this one counter, and the navigator's component is touched only when
// the counter's call returns true. Each Init therefore needs its own Term.
KxUComponent g_key_driver_component;

// The lambdas in the table capture nothing, so they convert to plain function pointers that clones
// can copy and compare.
struct KeyMotionEntry {
    int32_t kind;
    KxNvModKeyDriver::Operation operation;
};

// In the order of KxNvKeyMotion.
const KeyMotionEntry kKeyMotions[eKeyMotionCount] = {
    {eMotionDolly, [](KxNvNavBase* n, double v) { n->Dolly(v); }},
    {eMotionWalkKeys, [](KxNvNavBase* n, double v) { n->DollyWorld(v); }},
    {eMotionOrbit, [](KxNvNavBase* n, double v) { n->OrbitAboutUp(v); }},
    {eMotionOrbit, [](KxNvNavBase* n, double v) { n->OrbitAboutRight(v); }},
    {eMotionOrbitWorld, [](KxNvNavBase* n, double v) { n->OrbitAboutWorldUp(v); }},
    {eMotionOrbitWorld, [](KxNvNavBase* n, double v) { n->OrbitAboutHorizontalRight(v); }},
    {eMotionPan, [](KxNvNavBase* n, double v) { n->PanRight(v); }},
    {eMotionPan, [](KxNvNavBase* n, double v) { n->PanUp(v); }},
    {eMotionPanWorld, [](KxNvNavBase* n, double v) { n->PanRightWorld(v); }},
    {eMotionPanWorld, [](KxNvNavBase* n, double v) { n->PanUpWorld(v); }},
    {eMotionRollTurnKeys, [](KxNvNavBase* n, double v) { n->Roll(v); }},
    {eMotionRollTurnKeys, [](KxNvNavBase* n, double v) { n->Turn(v); }},
    {eMotionTurnWorld, [](KxNvNavBase* n, double v) { n->TurnWorld(v); }},
    {eMotionPitch, [](KxNvNavBase* n, double v) { n->Pitch(v); }},
    {eMotionTilt, [](KxNvNavBase* n, double v) { n->Tilt(v); }},
};

}  // namespace

void KxNvKeyDriver::Init() {
    if (KxUComponent::Init(&g_key_driver_component, "KxNvKeyDriver")) KxNvNavDriver::Init();
}

void KxNvKeyDriver::Term() {
    if (KxUComponent::Term(&g_key_driver_component)) KxNvNavDriver::Term();
}

int32_t KxNvKeyDriver::IsInitialised() {
    return g_key_driver_component.initCount;
}

KxNvModKeyDriver::KxNvModKeyDriver(int32_t kind, Operation operation, double factor, double fastFactor)
    : KxNvDragKeyDriver(kind), operation(operation), factor(factor), fastFactor(fastFactor) {}

// The prototypes are built on the first call, two per motion with the positive direction first.
// Motion 2 with sign -1 thus lands at index 5.
KxNvModKeyDriver* KxNvModKeyDriver::Instance(int32_t motion, int32_t sign) {
    using Prototypes = std::array<KxNvModKeyDriver*, 2 * eKeyMotionCount>;
    // Kept for the life of the process: bindings anywhere may point at them.
    static const Prototypes prototypes = [] {
        Prototypes made;
        for (int32_t i = 0; i < eKeyMotionCount; ++i) {
            made[2 * i] =
                new KxNvModKeyDriver(kKeyMotions[i].kind, kKeyMotions[i].operation, 1.0, kFastFactor);
            // Both factors are negated, so Shift speeds the motion up without turning it round.
            made[2 * i + 1] =
                new KxNvModKeyDriver(kKeyMotions[i].kind, kKeyMotions[i].operation, -1.0, -kFastFactor);
        }
        return made;
    }();
    // A sign other than 1 or -1, such as 0, also gives null.
    if (motion < 0 || motion >= eKeyMotionCount || (sign != 1 && sign != -1)) return nullptr;
    return prototypes[2 * motion + (sign < 0 ? 1 : 0)];
}

// The copy belongs to the caller, unlike the prototypes.
KxNvDriver* KxNvModKeyDriver::Clone() const {
    return new KxNvModKeyDriver(motionKind, operation, factor, fastFactor);
}

void KxNvModKeyDriver::Apply(KxNvNavDriver* nav, double dt) {
    operation(nav, dt * ((nav->modifiers & KxNvNavDriver::eShift) ? fastFactor : factor));
}
