// Direct navigation input: window pixels to unit positions for the navigator, and the cursor of
// the navigation a press would start.
#include "kernel/nav_input.h"

#include "viewer/driver.h"
#include "viewer/navigator.h"
#include "viewer/viewer.h"

// Bits 1 and 2 pass straight through and ePointerControl is folded into Control; other bits are
// dropped. The parts are joined with OR, so both forms of Control together still give one bit:
// flags 6 give 2, flags 5 give 3.
uint32_t KxOpNavDirectInput::NavigatorModifiers(uint32_t flags) {
    return (flags & 3u) | ((flags & ePointerControl) ? uint32_t(eKeyControl) : 0u);
}

int32_t KxOpNavDirectInput::CursorOfDriverKind(int32_t kind) {
    switch (kind) {
        case eMotionPitch:
        case eMotionTilt:
        case eMotionRollTurnKeys:
        case eMotionSwivel:
        case eMotionSwivelWorld:
            return eCursorSwivel;
        case eMotionRollPointer:
            return eCursorRoll;
        case eMotionTurnWorld:
        case eMotionWalkKeys:
        case eMotionWalk:
            return eCursorWalk;
        case eMotionDolly:
            return eCursorZoom;
        case eMotionPan:
            return eCursorPan;
        case eMotionPanWorld:
            return eCursorPanWorld;
        case eMotionOrbit:
        case eMotionExamine:
            return eCursorExamine;
        case eMotionOrbitWorld:
            return eCursorOrbit;
        case eMotionFly:
            return eCursorFly;
        case eMotionTurntable:
            return eCursorTurntable;
        case eMotionZoomBox:
            return eCursorZoomBox;
        // A kind without a case gets the default cursor, so a new motion kind needs a line here to
        // show its own.
        default:
            return eCursorDefault;
    }
}

// Leaves u and v unwritten when it fails, so callers may read them after true alone. Nothing is
// clamped: a pixel outside the viewport gives a value below 0 or above 1.
bool KxOpNavDirectInput::Normalise(int32_t x, int32_t y, double* u, double* v) {
    int32_t width = 0, height = 0;
    // Asked on every call, so a resized window counts from the next event on.
    GetViewportSize(&width, &height);
    if (width < 1 || height < 1) return false;
    *u = double(x) / double(width);
    *v = double(y) / double(height);
    return true;
}

// A plain move means that no button is down, so it clears a hold whose release never arrived. The
// navigator is not told.
int32_t KxOpNavDirectInput::OnMouseMove(uint32_t, int32_t, int32_t, double) {
    m_buttonHeld = 0;
    return 1;
}

int32_t KxOpNavDirectInput::OnButtonDown(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) {
    // Set before the position is tested: a press that an empty viewport swallows still counts as
    // held, which GetCursor answers with the stop cursor.
    m_buttonHeld = 1;
    double u, v;
    if (Normalise(x, y, &u, &v)) m_navigator->ButtonDown(NavigatorModifiers(flags), button, {u, v}, time);
    return 1;
}

int32_t KxOpNavDirectInput::OnMouseDrag(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) {
    double u, v;
    if (Normalise(x, y, &u, &v)) m_navigator->Move(NavigatorModifiers(flags), button, {u, v}, time);
    return 1;
}

int32_t KxOpNavDirectInput::OnButtonUp(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) {
    m_buttonHeld = 0;
    double u, v;
    // A release is passed on even without a usable position, or the navigator's drag would stay
    // open.
    const KxLVec2f at = Normalise(x, y, &u, &v) ? KxLVec2f{u, v} : m_navigator->lastPosition;
    m_navigator->ButtonUp(NavigatorModifiers(flags), button, at, time);
    return 1;
}

int32_t KxOpNavDirectInput::OnKeyDown(uint32_t flags, uint32_t key, double time) {
    m_navigator->KeyDown(NavigatorModifiers(flags), key, time);
    return 1;
}

int32_t KxOpNavDirectInput::OnKeyModifiers(uint32_t flags, double time) {
    // The one host time fills both time arguments.
    m_navigator->OnModifiersChanged(NavigatorModifiers(flags), time, time);
    return 1;
}

int32_t KxOpNavDirectInput::OnKeyUp(uint32_t flags, uint32_t key, double time) {
    m_navigator->KeyUp(NavigatorModifiers(flags), key, time);
    return 1;
}

// Consumed without effect: the navigator learns of modifiers from the flags that come with the
// other events.
int32_t KxOpNavDirectInput::OnModifierDown(uint32_t, double) {
    return 1;
}

int32_t KxOpNavDirectInput::OnModifierUp(uint32_t, double) {
    return 1;
}

int32_t KxOpNavDirectInput::OnMouseWheel(uint32_t flags, int32_t x, int32_t y, int32_t wheel, double delta,
                                         double time) {
    double u, v;
    if (Normalise(x, y, &u, &v))
        m_navigator->Wheel(NavigatorModifiers(flags), {u, v}, uint32_t(wheel), delta, time);
    return 1;
}

int32_t KxOpNavDirectInput::GetCursor(uint32_t flags) {
    // A running drag decides the cursor by its own driver, whatever the modifiers are now. Without
    // one, the order of the tests matters: no navigation tool gives the default, a held button
    // that started nothing gives stop, and then the driver bound to a left press is looked up.
    const KxNvDriver* driver = m_navigator->active;
    if (!driver) {
        if (!IsNavigationTool(m_navigator->viewPoint.tool)) return eCursorDefault;
        if (m_buttonHeld) return eCursorStop;
        driver = m_navigator->LookupCurrent(KxNvNavDriver::eButton, NavigatorModifiers(flags), eLeft);
        if (!driver) return eCursorStop;
    }
    return CursorOfDriverKind(driver->motionKind);
}

void KxOpKernelToolViewerNavInput::GetViewportSize(int32_t* width, int32_t* height) {
    m_viewer->GetWindowSize(width, height);
}
