// Input dispatch of the navigator: the binding tables, the drag state machine and its ticks.
#include "viewer/navigator.h"

#include <cmath>
#include <utility>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/timer.h"
#include "viewer/driver.h"
#include "viewer/key_drivers.h"
#include "viewer/mouse_drivers.h"
#include "viewer/wheel_drivers.h"

namespace {

KxUComponent g_nav_driver_component;
KxUComponent g_navigator_component;

double SaneTime(double time) {
    return std::isfinite(time) ? time : 0.0;
}

}  // namespace

void KxNvNavDriver::Init() {
    if (!KxUComponent::Init(&g_nav_driver_component, "KxNvNavDriver")) return;
    KxNvNavBase::Initialise();
    KxUTime::Init();
    KxUMemory::Init();
}

void KxNvNavDriver::Term() {
    if (!KxUComponent::Term(&g_nav_driver_component)) return;
    KxUMemory::Terminate();
    KxUTime::Term();
    KxNvNavBase::Terminate();
}

int32_t KxNvNavDriver::IsInitialised() {
    return g_nav_driver_component.initCount;
}

// The clone of a running drag gets its End while the tables and the rest of this object still
// exist. The tables are freed without their drivers: those are shared prototypes, not owned here.
KxNvNavDriver::~KxNvNavDriver() {
    if (active) {
        active->End(this, 0.0);
        delete active;
    }
    for (KxNvDriver* retired : m_retired) delete retired;
    for (KxNvBindingTable* table : tables) delete table;
}

// Packs 8 bits of kind, 8 of modifiers and 16 of code. Ctrl+left button, with kind 1, modifiers 2
// and code 1, gives 0x01020001. Higher bits are cut, so code 0x10001 shares the key of code 1.
uint32_t KxNvNavDriver::InputKey(uint32_t kind, uint32_t modifiers, uint32_t code) {
    return (kind & 0xFFu) << 24 | (modifiers & 0xFFu) << 16 | (code & 0xFFFFu);
}

// A null driver removes the binding, a second one for the same input replaces the first, and an
// index out of range is ignored. The pointer is stored as it is, so the driver must outlive the
// binding.
void KxNvNavDriver::Bind(int32_t toolIndex, uint32_t kind, uint32_t modifiers, uint32_t code,
                         KxNvDriver* driver) {
    if (toolIndex < 0 || toolIndex >= kToolCount) return;
    KxNvBindingTable*& table = tables[toolIndex];
    const uint32_t key = InputKey(kind, modifiers, code);
    if (!driver) {
        if (table) table->erase(key);
        return;
    }
    if (!table) table = new KxNvBindingTable();
    (*table)[key] = driver;
}

KxNvDriver* KxNvNavDriver::Lookup(int32_t toolIndex, uint32_t kind, uint32_t modifiers, uint32_t code) const {
    if (toolIndex < 0 || toolIndex >= kToolCount || !tables[toolIndex]) return nullptr;
    const auto found = tables[toolIndex]->find(InputKey(kind, modifiers, code));
    return found == tables[toolIndex]->end() ? nullptr : found->second;
}

KxNvDriver* KxNvNavDriver::LookupCurrent(uint32_t kind, uint32_t modifiers, uint32_t code) const {
    return Lookup(KxNvToolIndex(viewPoint.tool), kind, modifiers, code);
}

// Calls a driver as the type the input needs. A null target or a driver of another type is
// skipped, so callers need not check active first.
template <class Driver, class Operation>
void KxNvNavDriver::Run(KxNvDriver* target, Operation operation) {
    Driver* driver = dynamic_cast<Driver*>(target);
    if (!driver) return;
    ++m_driverDepth;
    operation(driver);
    // A driver's code may end its own drag through a callback. Its clone is then parked in
    // m_retired and deleted here, when the outermost call has returned, so that no running method
    // loses its object.
    if (--m_driverDepth > 0 || m_retired.empty()) return;
    std::vector<KxNvDriver*> gone;
    gone.swap(m_retired);
    for (KxNvDriver* retired : gone) delete retired;
}

void KxNvNavDriver::Notify(KxNvDriver* driver) {
    if (driverChanged) driverChanged(driver, this, driverChangedData);
}

// Clears the drag's state before calling End, so that code reached from End or Notify sees an idle
// navigator and the same clone cannot be ended twice.
void KxNvNavDriver::EndDrag(double time) {
    KxNvDriver* clone = active;
    binding = nullptr;
    active = nullptr;
    animating = nullptr;
    state = eIdle;
    inputKind = 0;
    if (clone) {
        Run<KxNvDriver>(clone, [&](KxNvDriver* d) { d->End(this, time); });
        if (m_driverDepth > 0)
            m_retired.push_back(clone);
        else
            delete clone;
    }
    Notify(nullptr);
}

// Returns false when the input merely repeats the one held, such as key auto-repeat, and true when
// it was handled as new, even if nothing is bound to it. In that last case active is null and the
// caller's Run does nothing.
bool KxNvNavDriver::Dispatch(uint32_t kind, uint32_t newModifiers, uint32_t newCode, double time) {
    KxNvDriver* found = LookupCurrent(kind, newModifiers, newCode);
    if (binding) {
        if (found == binding && state == eHeld && int32_t(kind) == inputKind &&
            uint8_t(newModifiers) == modifiers && uint16_t(newCode) == code)
            return false;
        // Any other input ends the current drag, an animating one included: the same key pressed
        // again then starts afresh.
        EndDrag(time);
    }
    modifiers = uint8_t(newModifiers);
    code = uint16_t(newCode);
    if (!found) return true;
    binding = found;
    // Each drag works on its own clone, so its state does not leak into the shared prototype.
    // binding keeps the prototype for comparisons with the tables.
    active = found->Clone();
    inputKind = int32_t(kind);
    state = eHeld;
    Run<KxNvDriver>(active, [&](KxNvDriver* d) { d->Begin(this, time); });
    Notify(binding);
    return true;
}

// After release a drag lives on only if the tool's bit is set in animatedTools and its driver has
// a request outstanding. Tool index 4, for instance, needs bit 0x10.
void KxNvNavDriver::Finish(double time) {
    if (!binding) return;
    const uint32_t bit = 1u << KxNvToolIndex(viewPoint.tool);
    if ((animatedTools & bit) && animating == binding) {
        if (state == eAnimating) return;
        state = eAnimating;
        Notify(binding);
        return;
    }
    EndDrag(time);
}

// Input arriving from inside another input call is not run. It just sets pending, and Leave ends
// the drag once the outer call is done.
bool KxNvNavDriver::Enter() {
    if (busy) {
        pending = 1;
        return false;
    }
    busy = 1;
    return true;
}

void KxNvNavDriver::Leave() {
    // Cleared before EndDrag, so that the host can start new input from the final notification.
    busy = 0;
    if (!pending) return;
    pending = 0;
    if (binding) EndDrag(0.0);
}

// One bad coordinate discards the whole point, so x and y come from the same event.
KxLVec2f KxNvNavDriver::Sane(const KxLVec2f& position) const {
    return std::isfinite(position.x) && std::isfinite(position.y) ? position : lastPosition;
}

void KxNvNavDriver::KeyDown(uint32_t newModifiers, uint32_t key, double time) {
    time = SaneTime(time);
    if (!Enter()) return;
    const bool started = Dispatch(eKey, newModifiers, key, time);
    Run<KxNvBaseKeyDriver>(active, [&](KxNvBaseKeyDriver* d) {
        if (started)
            d->KeyDown(this, time);
        else
            d->KeyRepeat(this, time, time);
    });
    Leave();
}

// If the held key means another driver under the new modifiers, the drag is replaced: at tool
// index 1, adding Ctrl to a held left arrow goes from turning to rolling. Otherwise the same drag
// carries on with a repeat.
void KxNvNavDriver::OnModifiersChanged(uint32_t newModifiers, double time, double time2) {
    time = SaneTime(time);
    time2 = SaneTime(time2);
    if (!Enter()) return;
    if (state == eHeld && uint8_t(newModifiers) != modifiers &&
        LookupCurrent(eKey, newModifiers, code) != binding) {
        Dispatch(eKey, newModifiers, code, time);
        Run<KxNvBaseKeyDriver>(active, [&](KxNvBaseKeyDriver* d) { d->KeyDown(this, time); });
    } else {
        modifiers = uint8_t(newModifiers);
        if (state == eHeld && inputKind == eKey)
            Run<KxNvBaseKeyDriver>(active, [&](KxNvBaseKeyDriver* d) { d->KeyRepeat(this, time, time2); });
    }
    Leave();
}

void KxNvNavDriver::KeyUp(uint32_t newModifiers, uint32_t key, double time) {
    time = SaneTime(time);
    if (!Enter()) return;
    modifiers = uint8_t(newModifiers);
    if (state == eHeld && uint16_t(key) == code && inputKind == eKey) {
        Run<KxNvBaseKeyDriver>(active, [&](KxNvBaseKeyDriver* d) { d->KeyUp(this, time, time); });
        Finish(time);
    }
    Leave();
}

void KxNvNavDriver::ButtonDown(uint32_t newModifiers, uint32_t button, const KxLVec2f& position,
                               double time) {
    time = SaneTime(time);
    const KxLVec2f at = Sane(position);
    if (!Enter()) return;
    const bool started = Dispatch(eButton, newModifiers, button, time);
    // Set after Dispatch, so the old drag's End and the new one's Begin still find the previous
    // position here.
    lastPosition = at;
    Run<KxNvBaseMouseDriver>(active, [&](KxNvBaseMouseDriver* d) {
        if (started)
            d->ButtonDown(this, at, time);
        else
            d->Move(this, at, time);
    });
    Leave();
}

// The button argument is unused; the held code decides. A modifier change that leads to another
// driver restarts the drag at this point: at tool index 2, adding Shift to the left button goes
// from examining to the reverse dolly.
void KxNvNavDriver::Move(uint32_t newModifiers, uint32_t, const KxLVec2f& position, double time) {
    time = SaneTime(time);
    const KxLVec2f at = Sane(position);
    if (!Enter()) return;
    if (state == eHeld && uint8_t(newModifiers) != modifiers &&
        LookupCurrent(eButton, newModifiers, code) != binding) {
        Dispatch(eButton, newModifiers, code, time);
        Run<KxNvBaseMouseDriver>(active, [&](KxNvBaseMouseDriver* d) { d->ButtonDown(this, at, time); });
    } else {
        modifiers = uint8_t(newModifiers);
        lastPosition = at;
        if (state == eHeld && inputKind == eButton)
            Run<KxNvBaseMouseDriver>(active, [&](KxNvBaseMouseDriver* d) { d->Move(this, at, time); });
    }
    Leave();
}

void KxNvNavDriver::ButtonUp(uint32_t newModifiers, uint32_t button, const KxLVec2f& position, double time) {
    time = SaneTime(time);
    const KxLVec2f at = Sane(position);
    if (!Enter()) return;
    modifiers = uint8_t(newModifiers);
    lastPosition = at;
    if (state == eHeld && inputKind == eButton && uint16_t(button) == code) {
        Run<KxNvBaseMouseDriver>(active, [&](KxNvBaseMouseDriver* d) { d->ButtonUp(this, at, time); });
        Finish(time);
    }
    Leave();
}

// A wheel step is a whole drag in one call: begin, wheel, finish. A non-finite delta skips the
// motion but still finishes, so the step does not stay held.
void KxNvNavDriver::Wheel(uint32_t newModifiers, const KxLVec2f& position, uint32_t wheelCode, double delta,
                          double time) {
    time = SaneTime(time);
    const KxLVec2f at = Sane(position);
    if (!Enter()) return;
    Dispatch(eWheel, newModifiers, wheelCode, time);
    if (binding) {
        if (std::isfinite(delta))
            Run<KxNvBaseWheelDriver>(active,
                                     [&](KxNvBaseWheelDriver* d) { d->Wheel(this, at, delta, time); });
        Finish(time);
    }
    Leave();
}

void KxNvNavDriver::Cancel(double time) {
    time = SaneTime(time);
    if (!Enter()) return;
    if (binding) EndDrag(time);
    Leave();
}

// Consumes the outstanding request, then runs the driver, which has to ask again to go on. If it
// does not, an animating drag ends in Finish, while a held one waits for more input.
void KxNvNavDriver::Tick(double time) {
    if (busy) return;
    time = SaneTime(time);
    if (!binding || binding != animating) {
        animating = nullptr;
        return;
    }
    animating = nullptr;
    Run<KxNvDriver>(active, [&](KxNvDriver* d) { d->Tick(this, time); });
    if (state == eAnimating) Finish(time);
}

// The clone makes the request, but animating records its prototype, which Finish and Tick compare
// with binding. Repeated requests before the next tick reach the host once. Without a host
// callback the request is dropped.
void KxNvNavDriver::RequestAnimation(KxNvDriver* driver) {
    if (!driver || driver != active) return;
    if (!requestAnimation) {
        animating = nullptr;
        return;
    }
    if (animating == binding) return;
    animating = binding;
    requestAnimation(requestAnimationData);
}

KxNvDriver* KxNvNavDriver::TakeAnimationRequest() {
    KxNvDriver* request = animating;
    if (request == binding) animating = nullptr;
    return request;
}

// A drag still held carries on from the new view; one running on by itself ends.
void KxNvNavDriver::OnViewPointReplaced() {
    if (state == eAnimating && binding) EndDrag(0.0);
}

// Maps view coordinates to a ball centred in the view. With radius 0.4, (0.8, 0.6) gives z =
// sqrt(0.16 - 0.09 - 0.01), about 0.245. Outside the ball's outline z is 0 and the point keeps its
// x and y, so it is longer than the radius.
KxLVec3f KxNvNavDriver::GetTrackballPoint(const KxLVec2f& position, double radius) {
    const double x = position.x - 0.5, y = position.y - 0.5;
    const double rest = radius * radius - x * x - y * y;
    return {x, y, rest > 0 ? std::sqrt(rest) : 0.0};
}

void KxNvNavigator::Init() {
    if (!KxUComponent::Init(&g_navigator_component, "KxNvNavigator")) return;
    KxNvKeyDriver::Init();
    KxNvMouseDriver::Init();
    KxNvWheelDriver::Init();
}

void KxNvNavigator::Term() {
    if (!KxUComponent::Term(&g_navigator_component)) return;
    KxNvWheelDriver::Term();
    KxNvMouseDriver::Term();
    KxNvKeyDriver::Term();
}

int32_t KxNvNavigator::IsInitialised() {
    return g_navigator_component.initCount;
}

// The default tables, apart from other files' names in unity builds.
namespace kx_default_bindings {
namespace {

using Prototype = KxNvDriver* (*)();

// Gives the Instance functions a common type, so that the tables below can be constants: the
// drivers are fetched when SetDefaultBindings runs, not when the tables are set up.
template <class Driver>
KxNvDriver* P() {
    return Driver::Instance();
}

// The mouse and wheel columns: kind, modifiers, code.
struct Column {
    uint32_t kind, modifiers, code;
};
// The order is that of the cells in kMouseBindings: the third entry is Ctrl+left, for example.
// Rows there with fewer cells are filled up with null.
constexpr Column kColumns[] = {
    {1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 0, 2},
    {1, 1, 2}, {1, 2, 2}, {1, 0, 3}, {1, 2, 3}, {3, 0, 0},
};
constexpr int32_t kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

constexpr Prototype Swivel = P<KxNvSwivelMouseDriver>, RollLocal = P<KxNvRollLocalMouseDriver>,
                    Examine = P<KxNvExamineMouseDriver>, RevDollyLocal = P<KxNvRevDollyLocalMouseDriver>,
                    PanLocal = P<KxNvPanLocalMouseDriver>, OrbitWorld = P<KxNvOrbitWorldMouseDriver>,
                    PanWorldAbs = P<KxNvPanWorldAbsMouseDriver>, Walk = P<KxNvWalkMouseDriver>,
                    Fly = P<KxNvFlyMouseDriver>, RollFly = P<KxNvRollFlyMouseDriver>,
                    Turntable = P<KxNvTurntableMouseDriver>, DollyLocal = P<KxNvDollyLocalMouseDriver>,
                    SwivelWorld = P<KxNvSwivelWorldMouseDriver>, ZoomBox = P<KxNvZoomBoxMouseDriver>,
                    WheelDolly = P<KxNvDollyLocalWheelDriver>,
                    WheelRevDolly = P<KxNvRevDollyLocalWheelDriver>, WheelTilt = P<KxNvTiltWorldWheelDriver>;

// By tool index: Left, Shift+Left, Ctrl+Left, Shift+Ctrl+Left, Middle, Shift+Middle, Ctrl+Middle,
// Right, Ctrl+Right, Wheel.
const Prototype kMouseBindings[KxNvNavDriver::kToolCount][kColumnCount] = {
    {},
    {Swivel, Swivel, RollLocal, nullptr, RollLocal},
    {Examine, RevDollyLocal, PanLocal, nullptr, OrbitWorld, PanWorldAbs, nullptr, PanWorldAbs, nullptr,
     WheelRevDolly},
    {Walk, Walk, PanWorldAbs, PanWorldAbs, OrbitWorld, PanWorldAbs, nullptr, PanWorldAbs, nullptr, WheelTilt},
    {Fly, Fly, RollFly, RollFly, RollFly, RollFly},
    {Turntable, RevDollyLocal, PanWorldAbs, PanWorldAbs, OrbitWorld, PanWorldAbs, nullptr, PanWorldAbs,
     nullptr, WheelDolly},
    {OrbitWorld, nullptr, nullptr, nullptr, PanWorldAbs, nullptr, OrbitWorld, PanWorldAbs, OrbitWorld,
     WheelDolly},
    {DollyLocal, DollyLocal, nullptr, nullptr, OrbitWorld, PanWorldAbs, nullptr, PanWorldAbs, nullptr,
     WheelDolly},
    {PanLocal, DollyLocal, nullptr, nullptr, OrbitWorld, PanLocal, nullptr, PanLocal, nullptr, WheelDolly},
    {PanWorldAbs, DollyLocal, nullptr, nullptr, OrbitWorld, PanWorldAbs, nullptr, PanWorldAbs, nullptr,
     WheelDolly},
    {SwivelWorld, SwivelWorld},
    {OrbitWorld, DollyLocal, nullptr, nullptr, PanWorldAbs, RollLocal, nullptr, PanWorldAbs, nullptr,
     WheelDolly},
    {ZoomBox, DollyLocal, nullptr, nullptr, OrbitWorld, PanWorldAbs, nullptr, PanWorldAbs, nullptr,
     WheelDolly},
};

// One arrow key's cell: a motion and the sign of its factor; sign 0 binds nothing.
struct KeyCell {
    int32_t motion, sign;
};
// kPlain, 0x3, covers sets 0 and 1, so Shift alone makes no difference to the arrow keys; kCtrl,
// 0xC, covers sets 2 and 3, Ctrl without and with Shift.
enum Modifiers : uint32_t { kPlain = 0x3, kCtrl = 0xC, kAny = 0xF };  // bit m: modifier set m
struct KeyRow {
    int32_t tool;
    uint32_t modifierSets;
    KeyCell up, down, left, right;
};
// The sign gives the direction and also marks empty cells, as {} has sign 0: at index 7 left and
// right stay unbound.
const KeyRow kKeyBindings[] = {
    {1, kPlain, {eKeyPitch, 1}, {eKeyPitch, -1}, {eKeyTurn, 1}, {eKeyTurn, -1}},
    {1, kCtrl, {}, {}, {eKeyRoll, 1}, {eKeyRoll, -1}},
    {2,
     kPlain,
     {eKeyOrbitAboutRight, -1},
     {eKeyOrbitAboutRight, 1},
     {eKeyOrbitAboutUp, 1},
     {eKeyOrbitAboutUp, -1}},
    {2, kCtrl, {eKeyPanUp, -1}, {eKeyPanUp, 1}, {eKeyPanRight, 1}, {eKeyPanRight, -1}},
    {3, kPlain, {eKeyDollyWorld, 1}, {eKeyDollyWorld, -1}, {eKeyTurnWorld, 1}, {eKeyTurnWorld, -1}},
    {3, kCtrl, {eKeyPanUpWorld, 1}, {eKeyPanUpWorld, -1}, {eKeyPanRightWorld, -1}, {eKeyPanRightWorld, 1}},
    {4, kPlain, {eKeyDolly, 1}, {eKeyDolly, -1}, {eKeyTurn, 1}, {eKeyTurn, -1}},
    {4, kCtrl, {eKeyPitch, 1}, {eKeyPitch, -1}, {eKeyRoll, 1}, {eKeyRoll, -1}},
    {5,
     kPlain,
     {eKeyOrbitAboutHorizontalRight, -1},
     {eKeyOrbitAboutHorizontalRight, 1},
     {eKeyOrbitAboutWorldUp, 1},
     {eKeyOrbitAboutWorldUp, -1}},
    {5, kCtrl, {eKeyPanUpWorld, -1}, {eKeyPanUpWorld, 1}, {eKeyPanRightWorld, 1}, {eKeyPanRightWorld, -1}},
    {7, kAny, {eKeyDolly, 1}, {eKeyDolly, -1}, {}, {}},
    {12, kAny, {eKeyDolly, 1}, {eKeyDolly, -1}, {}, {}},
    {8, kPlain, {eKeyPanUp, -1}, {eKeyPanUp, 1}, {eKeyPanRight, 1}, {eKeyPanRight, -1}},
    {8, kCtrl, {eKeyDolly, 1}, {eKeyDolly, -1}, {}, {}},
    {9, kPlain, {eKeyPanUpWorld, -1}, {eKeyPanUpWorld, 1}, {eKeyPanRightWorld, 1}, {eKeyPanRightWorld, -1}},
    {9, kCtrl, {eKeyDolly, 1}, {eKeyDolly, -1}, {}, {}},
    {10, kAny, {eKeyTilt, 1}, {eKeyTilt, -1}, {eKeyTurnWorld, 1}, {eKeyTurnWorld, -1}},
    {11,
     kPlain,
     {eKeyOrbitAboutHorizontalRight, 1},
     {eKeyOrbitAboutHorizontalRight, -1},
     {eKeyOrbitAboutWorldUp, -1},
     {eKeyOrbitAboutWorldUp, 1}},
    {11, kCtrl, {eKeyPanUpWorld, 1}, {eKeyPanUpWorld, -1}, {eKeyPanRightWorld, -1}, {eKeyPanRightWorld, 1}},
};

}  // namespace
}  // namespace kx_default_bindings

// Adds to the tables and replaces what is bound to the same inputs; empty cells are skipped, so
// bindings made there before stay.
void KxNvNavigator::SetDefaultBindings(uint32_t upKey, uint32_t downKey, uint32_t leftKey,
                                       uint32_t rightKey) {
    using namespace kx_default_bindings;
    for (int32_t tool = 0; tool < kToolCount; ++tool) {
        for (int32_t c = 0; c < kColumnCount; ++c) {
            if (const Prototype prototype = kMouseBindings[tool][c])
                Bind(tool, kColumns[c].kind, kColumns[c].modifiers, kColumns[c].code, prototype());
        }
    }
    for (const KeyRow& row : kKeyBindings) {
        // The four key codes must differ, as Bind keeps the last driver given for a code.
        const std::pair<uint32_t, KeyCell> cells[] = {
            {upKey, row.up}, {downKey, row.down}, {leftKey, row.left}, {rightKey, row.right}};
        for (uint32_t set = 0; set < 4; ++set) {
            if (!(row.modifierSets & (1u << set))) continue;
            for (const auto& [key, cell] : cells) {
                if (cell.sign != 0)
                    Bind(row.tool, eKey, set, key, KxNvModKeyDriver::Instance(cell.motion, cell.sign));
            }
        }
    }
}
