#pragma once
#include <cstdint>
#include <ctime>

// What the portable clock and calendar code asks of the operating system.
namespace kx_sys_time {

bool ReadCounterFrequency(int64_t* frequency);
int64_t ReadCounter();
int64_t ReadTickCount();       // milliseconds since system start
int32_t ReadTickResolution();  // microseconds, 0 when unknown
// The date (or the time) of a breakdown in the user's locale format, as UTF-8.
bool FormatInUserLocale(const tm* breakdown, bool date, char* buffer, size_t size);

}  // namespace kx_sys_time
