// The portable half of the clock services: ISO texts, the joined date-time text, the epoch
// conversions and the choice of the performance counter made once at initialisation.
#include "runtime/sys_time.h"

#include <cstdio>

#include "runtime/error.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "runtime/sys_time_internal.h"

namespace {

KxUComponent g_sys_time_component;
// Init decides this flag and the frequency together, and Term clears both.
bool g_usePerformanceCounter;
int64_t g_performanceFrequency;
int32_t g_tickResolution;
// Not owned or copied: while it is set the clock getters read this object in place of the system,
// so it must stay alive until SetTestClock replaces it or passes none.
const KxUSysTimeTestClock* g_testClock;

constexpr const char* kAllowCounterOption = "model.performance.timing.allow_performance_counter_timing";
// File times and .NET ticks both count steps of 100 ns, from the years 1601 and 1; these are their
// values at the start of 1970, where the times used here are zero.
constexpr int64_t kFileTimeEpoch = 116444736000000000;
constexpr int64_t kDotNetEpoch = 621355968000000000;
// The length of a text such as 2024-01-31T23:59:59, without its terminator.
constexpr int32_t kIsoLength = 19;
constexpr int32_t kPartCapacity = 100;
constexpr int32_t kDefaultTickResolution = 10000;

bool Breakdown(tm* out, int64_t time, bool local) {
    return local ? KxUSysTime::ToLocal(out, time) : KxUSysTime::ToUtc(out, time);
}

// Writes into buffer only when the whole text fits, since count includes the terminator: 8 units
// need a count of at least 9. On any failure the buffer stays as it was.
bool FormatPart(int64_t time, char16_t* buffer, int32_t count, bool local, bool date) {
    if (!buffer || count <= 0) return false;
    tm breakdown{};
    if (!Breakdown(&breakdown, time, local)) return false;
    char text[256];
    if (!kx_sys_time::FormatInUserLocale(&breakdown, date, text, sizeof text)) return false;
    KxUString wide;
    KxUString::FromUtf8(text, -1, &wide);
    if (!wide.GetData() || wide.GetLength() + 1 > count) return false;
    for (int32_t i = 0; i <= wide.GetLength(); ++i) buffer[i] = wide.GetData()[i];
    return true;
}

}  // namespace

void KxUSysTime::Init() {
    if (!KxUComponent::Init(&g_sys_time_component, "KxUSysTime")) return;
    KxUError::Init();
    KxUOption::Init();
    KxUString::Init();
    // A stored value (the loaded option tree) may forbid the counter; the default allows it.
    const bool allowCounter =
        KxUOptionSet::DefineAndGetBool(kAllowCounterOption, true, 1, 0, nullptr, nullptr);
    int64_t frequency = 0;
    g_usePerformanceCounter = kx_sys_time::ReadCounterFrequency(&frequency) && allowCounter;
    g_performanceFrequency = g_usePerformanceCounter ? frequency : 0;
    const int32_t resolution = kx_sys_time::ReadTickResolution();
    g_tickResolution = resolution > 0 ? resolution : kDefaultTickResolution;
    // The counter is kept only if its step in microseconds is below the tick resolution. With a
    // resolution of 10000, a frequency of 100 gives 10000 and is dropped, while 1000000000 gives 0
    // and stays. The flag is tested first, so a frequency of 0 set above is never divided by.
    if (g_usePerformanceCounter && 1000000 / g_performanceFrequency >= g_tickResolution) {
        g_usePerformanceCounter = false;
        g_performanceFrequency = 0;
    }
}

void KxUSysTime::Term() {
    if (!KxUComponent::Term(&g_sys_time_component)) return;
    g_usePerformanceCounter = false;
    g_performanceFrequency = 0;
    // The option goes before the services it was defined through are taken down, and those end in
    // the reverse order of Init.
    KxUOptionSet::RemoveGlobalOption(kAllowCounterOption);
    KxUString::Term();
    KxUOption::Term();
    KxUError::Term();
}

int32_t KxUSysTime::IsInitialised() {
    return g_sys_time_component.initCount;
}

bool KxUSysTime::FormatIso(int64_t time, KxUString* out) {
    if (!out) return false;
    tm breakdown{};
    // Times before 1970 are refused, although ParseIso may accept a text for one.
    if (time < 0 || !ToUtc(&breakdown, time)) {
        out->SetEmpty();
        return false;
    }
    char text[kIsoLength + 1];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &breakdown);
    KxUString::FromUtf8(text, int32_t(n), out);
    // strftime returns 0 when the text does not fit, as for a five-digit year, so such a time
    // gives false.
    return n == size_t(kIsoLength);
}

bool KxUSysTime::ParseIso(const char16_t* text, int64_t* timeOut) {
    if (!text || !timeOut) return false;
    char narrow[kIsoLength + 1];
    int32_t n = 0;
    for (; text[n]; ++n) {
        // Stopping at a 20th character keeps narrow within bounds and leaves room for its
        // terminator.
        if (n == kIsoLength || text[n] > 0x7F) return false;
        narrow[n] = char(text[n]);
    }
    if (n != kIsoLength) return false;
    narrow[n] = 0;
    int year, month, day, hour, minute, second;
    if (std::sscanf(narrow, "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return false;
    // The lower bounds matter because %2d also reads a sign, so "-1" would pass as an hour.
    // Seconds may reach 61, the traditional tm allowance for leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 61)
        return false;
    tm breakdown{};
    breakdown.tm_year = year - 1900;
    breakdown.tm_mon = month - 1;
    breakdown.tm_mday = day;
    breakdown.tm_hour = hour;
    breakdown.tm_min = minute;
    breakdown.tm_sec = second;
    const int64_t time = FromUtc(&breakdown);
    // -1 serves as the failure mark, so the valid second 1969-12-31T23:59:59 is refused as well.
    if (time == -1) return false;
    *timeOut = time;
    return true;
}

bool KxUSysTime::FormatDate(int64_t time, char16_t* buffer, int32_t count, bool local) {
    return FormatPart(time, buffer, count, local, true);
}

bool KxUSysTime::FormatTime(int64_t time, char16_t* buffer, int32_t count, bool local) {
    return FormatPart(time, buffer, count, local, false);
}

// Puts the time before the date. One part may fail: the other is still written, together with the
// blank between them; only when both fail is the answer false.
bool KxUSysTime::FormatDateTime(int64_t time, char16_t* buffer, int32_t count, bool local) {
    char16_t timeText[kPartCapacity] = {};
    char16_t dateText[kPartCapacity] = {};
    const bool timeDone = FormatTime(time, timeText, kPartCapacity, local);
    const bool dateDone = FormatDate(time, dateText, kPartCapacity, local);
    if (!timeDone && !dateDone) return false;
    if (!timeDone) timeText[0] = 0;
    if (!dateDone) dateText[0] = 0;
    const int32_t timeLength = KxUWcsLen(timeText);
    const int32_t dateLength = KxUWcsLen(dateText);
    // Counts the blank and the terminator: 8 units of time and 10 of date need a count of 20.
    if (!buffer || timeLength + 1 + dateLength + 1 > count) return false;
    char16_t* p = buffer;
    for (int32_t i = 0; i < timeLength; ++i) *p++ = timeText[i];
    *p++ = u' ';
    for (int32_t i = 0; i < dateLength; ++i) *p++ = dateText[i];
    *p = 0;
    return true;
}

// Whole seconds only, as the division drops the fraction: 116444736000000000 gives 11644473600 -
// 11644473600 = 0.
int64_t KxUSysTime::FromFileTime(int64_t t) {
    return t / 10000000 - 11644473600;
}

int64_t KxUSysTime::ToFileTime(int64_t t) {
    return t * 10000000 + kFileTimeEpoch;
}

int64_t KxUSysTime::FromDotNetTicks(int64_t t) {
    return t / 10000000 - 62135596800;
}

int64_t KxUSysTime::ToDotNetTicks(int64_t t) {
    return t * 10000000 + kDotNetEpoch;
}

void KxUSysTime::SetTestClock(const KxUSysTimeTestClock* clock) {
    g_testClock = clock;
}

int64_t KxUSysTime::GetTickCount() {
    return g_testClock ? g_testClock->tickCount : kx_sys_time::ReadTickCount();
}

int32_t KxUSysTime::GetTickResolution() {
    return g_testClock ? g_testClock->interval : g_tickResolution;
}

// The tick count is in milliseconds, hence the division.
double KxUSysTime::GetSecondsSinceStart() {
    return double(GetTickCount()) / 1000.0;
}

bool KxUSysTime::UsesPerformanceCounter() {
    return g_testClock ? g_testClock->frequency > 0 : g_usePerformanceCounter;
}

// A test clock with a frequency of 0 plays a machine without a counter: this and
// GetPerformanceFrequency then give 0, and UsesPerformanceCounter false.
int64_t KxUSysTime::GetPerformanceCounter() {
    if (g_testClock) return g_testClock->frequency > 0 ? g_testClock->counter : 0;
    return g_usePerformanceCounter ? kx_sys_time::ReadCounter() : 0;
}

int64_t KxUSysTime::GetPerformanceFrequency() {
    if (g_testClock) return g_testClock->frequency > 0 ? g_testClock->frequency : 0;
    return g_usePerformanceCounter ? g_performanceFrequency : 0;
}
