/*
 * Pumps wx events by hand; the timed wait tests its condition before the clock, so a late success
 * still counts.
 */
#include "testing/gui_pump.h"

#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

void KxTestPump() {
    if (wxTheApp) wxTheApp->Yield(true);
}

bool KxTestPumpUntil(const std::function<bool()>& done, int32_t timeoutMs) {
    wxStopWatch clock;
    for (;;) {
        KxTestPump();
        if (done()) return true;
        if (clock.Time() > timeoutMs) return false;
        wxMilliSleep(2);
    }
}
