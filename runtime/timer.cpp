// Time stamps and timers over the two clocks of the system-time component.
#include "runtime/timer.h"

#include <cmath>
#include <limits>

#include "runtime/error.h"
#include "runtime/option_set.h"
#include "runtime/sys_time.h"

namespace {

KxUComponent g_timer_component;

constexpr const char* kPreferCounterOption = "model.performance.timing.prefer_performance_counter_timing";
// The phases are bits, since a long counter timer holds both at once: ticks first, then the
// counter.
constexpr uint32_t kTickPhase = 1;
constexpr uint32_t kCounterPhase = 2;
constexpr int64_t kDefaultInterval = 10000;

double g_tickLength;
bool g_counterAvailable;
double g_counterLength;
bool g_preferCounter;
int64_t g_clockInterval;
double g_tolerance;
// Seconds per stamp unit, zero until Init has run. Stamps taken under one choice of clock mean
// nothing under the other.
double g_stampUnit;

// value × multiplier / 1000000 without overflow on the way; results beyond int64 stop at its end.
int64_t Scale(int64_t value, int64_t multiplier) {
    // The product of two 64-bit values always fits 128 bits. The division drops the fraction
    // toward zero: 84375 microseconds at 1000 ticks a second give 84.
    const __int128 scaled = __int128(value) * multiplier / 1000000;
    if (scaled > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (scaled < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return int64_t(scaled);
}

int64_t Saturated(bool positive) {
    return positive ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

// Everything past the first line is skipped when the component call returns false. The option is
// defined only after KxUOption::Init, and the clock is read only after KxUSysTime::Init.
void KxUTime::Init() {
    if (!KxUComponent::Init(&g_timer_component, "KxUTime")) return;
    KxUError::Init();
    KxUSysTime::Init();
    KxUOption::Init();
    // Read once: a stored preference applies from the next start.
    const bool prefer = KxUOptionSet::DefineAndGetBool(kPreferCounterOption, false, 1, 8, nullptr, nullptr);
    g_tickLength = 1.0 / 1000.0;
    const int64_t frequency = KxUSysTime::GetPerformanceFrequency();
    // The check for a positive frequency also protects the division on the next line.
    g_counterAvailable = KxUSysTime::UsesPerformanceCounter() && frequency > 0;
    g_counterLength = g_counterAvailable ? 1.0 / double(frequency) : 0.0;
    g_preferCounter = prefer && g_counterAvailable;
    const int32_t interval = KxUSysTime::GetTickResolution();
    // A clock that reports no usable resolution counts as 10000 microseconds.
    g_clockInterval = interval > 0 ? interval : kDefaultInterval;
    g_tolerance = double(g_clockInterval) * g_tickLength;
    g_stampUnit = g_preferCounter ? g_counterLength : g_tickLength;
}

// Undoes Init in reverse, removing the option while the option component is still held.
void KxUTime::Term() {
    if (!KxUComponent::Term(&g_timer_component)) return;
    KxUOptionSet::RemoveGlobalOption(kPreferCounterOption);
    KxUOption::Term();
    KxUSysTime::Term();
    KxUError::Term();
}

int32_t KxUTime::IsInitialised() {
    return g_timer_component.initCount;
}

void KxUTime::Now(int64_t* stamp) {
    if (stamp) *stamp = g_preferCounter ? KxUSysTime::GetPerformanceCounter() : KxUSysTime::GetTickCount();
}

double KxUTime::SecondsBetween(int64_t a, int64_t b) {
    int64_t difference;
    // Subtracting in integers first keeps small differences between large stamps exact; doubles
    // serve only when the integer difference would overflow.
    if (__builtin_sub_overflow(a, b, &difference)) return (double(a) - double(b)) * g_stampUnit;
    return double(difference) * g_stampUnit;
}

void KxUTime::AddSeconds(int64_t* stamp, double seconds) {
    if (!stamp || std::isnan(seconds)) return;
    const double units = std::trunc(seconds / g_stampUnit);
    // Zero seconds before Init divides zero by zero, and the stamp is then left alone.
    if (std::isnan(units)) return;
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // The test comes before the cast, because converting a double outside int64 is undefined.
    // Infinities end here too, while -2^63 itself still fits.
    if (units >= kLimit || units < -kLimit) {
        *stamp = Saturated(units > 0);
        return;
    }
    const int64_t delta = int64_t(units);
    // A sum can overflow only in the direction of delta, so the sign of delta picks the end to
    // stop at.
    int64_t sum;
    *stamp = __builtin_add_overflow(*stamp, delta, &sum) ? Saturated(delta > 0) : sum;
}

bool KxUTime::IsCounterAvailable() {
    return g_counterAvailable;
}

bool KxUTime::PrefersCounter() {
    return g_preferCounter;
}

int64_t KxUTime::GetClockInterval() {
    return g_clockInterval;
}

double KxUTime::GetTickLength() {
    return g_tickLength;
}

double KxUTime::GetCounterLength() {
    return g_counterLength;
}

double KxUTime::GetAgreementTolerance() {
    return g_tolerance;
}

double KxUTime::GetStampUnit() {
    return g_stampUnit;
}

void KxUTimer::Start(int64_t duration, int64_t precision) {
    const int64_t interval = g_clockInterval;
    // The counter serves a timer when it is preferred or when the wanted precision is finer than
    // one clock interval; otherwise ticks alone decide.
    if (g_counterAvailable && (g_preferCounter || precision < interval)) {
        m_counterStart = KxUSysTime::GetPerformanceCounter();
        m_mode = kCounterPhase;
        m_counterDuration = Scale(duration, KxUSysTime::GetPerformanceFrequency());
        m_tickStart = KxUSysTime::GetTickCount();
        // With an interval of 15625, a duration of 100000 waits 84 ticks before the counter is
        // read and is cut off at 131. A duration of 5000 has no tick phase and a guard of 31
        // ticks.
        if (interval < duration) {
            m_tickDuration = Scale(duration - interval, 1000);
            m_mode |= kTickPhase;
            m_tickGuard = Scale(duration + 2 * interval, 1000);
        } else {
            m_tickGuard = Scale(2 * interval, 1000);
        }
        return;
    }
    m_tickStart = KxUSysTime::GetTickCount();
    m_mode = kTickPhase;
    m_tickDuration = Scale(duration, 1000);
}

// Polling moves the timer from one phase to the next, so the call changes state. When the tick
// phase ends, the same call goes on to the counter.
bool KxUTimer::HasExpired() {
    if (m_mode & kTickPhase) {
        if (KxUSysTime::GetTickCount() - m_tickStart < m_tickDuration) return false;
        m_mode &= ~kTickPhase;
    }
    if (!(m_mode & kCounterPhase)) return true;
    // Waiting goes on only while both limits are unreached, so a counter that stands still cannot
    // hold the timer past its guard.
    if (KxUSysTime::GetTickCount() - m_tickStart < m_tickGuard &&
        KxUSysTime::GetPerformanceCounter() - m_counterStart < m_counterDuration)
        return false;
    // With no phase left, later polls return true at once and the elapsed time reads zero until
    // the next Start.
    m_mode = 0;
    return true;
}

double KxUTimer::GetElapsedSeconds() const {
    const double ticks =
        (m_mode & kTickPhase) ? double(KxUSysTime::GetTickCount() - m_tickStart) * g_tickLength : 0.0;
    if (!(m_mode & kCounterPhase)) return ticks;
    const double counter = double(KxUSysTime::GetPerformanceCounter() - m_counterStart) * g_counterLength;
    const double band = 2 * g_tolerance;
    // The two clocks are compared only during the tick phase. Once it is over, or if there was
    // none, the counter's reading is returned unchecked.
    if ((m_mode & kTickPhase) && !(ticks - band < counter && counter < ticks + band)) return ticks;
    return counter;
}
