// Calendar and clocks over the C library and clock_gettime. Ticks come from CLOCK_BOOTTIME so
// they keep counting through suspend, as a tick count since system start does; the counter is
// CLOCK_MONOTONIC in nanoseconds. Locale texts use a locale object, never the process locale.
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include "runtime/sys_time.h"
#include "runtime/sys_time_internal.h"

namespace {

int64_t Fail(bool* ok) {
    if (ok) *ok = false;
    return -1;
}

int64_t Succeed(bool* ok, int64_t value) {
    if (ok) *ok = true;
    return value;
}

}  // namespace

int64_t KxUSysTime::Now() {
    return int64_t(time(nullptr));
}

bool KxUSysTime::ToUtc(tm* out, int64_t t, bool* ok) {
    const time_t value = time_t(t);
    const bool done = out && gmtime_r(&value, out) != nullptr;
    if (ok) *ok = done;
    return done;
}

bool KxUSysTime::ToLocal(tm* out, int64_t t, bool* ok) {
    const time_t value = time_t(t);
    const bool done = out && localtime_r(&value, out) != nullptr;
    if (ok) *ok = done;
    return done;
}

int64_t KxUSysTime::FromUtcFields(const int32_t fields[6], bool* ok) {
    tm breakdown = {};
    breakdown.tm_year = fields[0] - 1900;
    breakdown.tm_mon = fields[1] - 1;
    breakdown.tm_mday = fields[2];
    breakdown.tm_hour = fields[3];
    breakdown.tm_min = fields[4];
    breakdown.tm_sec = fields[5];
    return FromUtc(&breakdown, ok);
}

int64_t KxUSysTime::FromUtc(const tm* breakdown, bool* ok) {
    if (!breakdown) return Fail(ok);
    tm copy = *breakdown;
    const time_t value = timegm(&copy);
    if (value < 0) return Fail(ok);
    return Succeed(ok, int64_t(value));
}

int64_t KxUSysTime::FromLocal(const tm* breakdown, bool* ok) {
    if (!breakdown) return Fail(ok);
    tm copy = *breakdown;
    const time_t value = mktime(&copy);
    if (value < 0) return Fail(ok);
    return Succeed(ok, int64_t(value));
}

namespace kx_sys_time {

int64_t ReadTickCount() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool ReadCounterFrequency(int64_t* frequency) {
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return false;
    *frequency = 1000000000;
    return true;
}

int64_t ReadCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int32_t ReadTickResolution() {
    // The tick count is kept in whole milliseconds, however fine the clock below it.
    timespec resolution{};
    return clock_getres(CLOCK_BOOTTIME, &resolution) == 0 ? 1000 : 0;
}

bool FormatInUserLocale(const tm* breakdown, bool date, char* buffer, size_t size) {
    locale_t user = newlocale(LC_ALL_MASK, "", locale_t(0));
    if (!user) user = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (!user) return false;
    const char* format = nl_langinfo_l(date ? D_FMT : T_FMT, user);
    const size_t n = format && *format ? strftime_l(buffer, size, format, breakdown, user) : 0;
    freelocale(user);
    return n > 0;
}

}  // namespace kx_sys_time
