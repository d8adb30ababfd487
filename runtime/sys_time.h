#pragma once
#include <ctime>

#include "runtime/api.h"

class KxUString;

// A clock that tests set in place of the system's. A frequency of 0 offers no performance counter.
struct KxUSysTimeTestClock {
    int64_t tickCount;  // milliseconds
    int64_t counter;
    int64_t frequency;
    int32_t interval;  // the tick resolution, microseconds
};

// Calendar time (64-bit seconds since 1970-01-01 UTC), its breakdowns and texts, and the two
// clocks: the tick count in milliseconds and the high-resolution performance counter.
// Conversions that fail give -1 and clear the optional ok flag; they never raise.
class KX_API KxUSysTime {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static int64_t Now();
    static bool ToUtc(tm* out, int64_t time, bool* ok = nullptr);
    static bool ToLocal(tm* out, int64_t time, bool* ok = nullptr);
    // Times before 1970 fail, so that every time made here also has an ISO text.
    static int64_t FromUtc(const tm* breakdown, bool* ok = nullptr);
    // The same from year, month (1-12), day, hour, minute and second.
    static int64_t FromUtcFields(const int32_t fields[6], bool* ok = nullptr);
    static int64_t FromLocal(const tm* breakdown, bool* ok = nullptr);

    static bool FormatIso(int64_t time, KxUString* out);  // "YYYY-MM-DDTHH:MM:SS" in UTC
    static bool ParseIso(const char16_t* text, int64_t* timeOut);

    // Texts in the user's locale into buffer (count units with the terminator).
    static bool FormatDate(int64_t time, char16_t* buffer, int32_t count, bool local);
    static bool FormatTime(int64_t time, char16_t* buffer, int32_t count, bool local);
    static bool FormatDateTime(int64_t time, char16_t* buffer, int32_t count,
                               bool local);  // time, blank, date

    static int64_t FromFileTime(int64_t t);  // 100 ns since 1601-01-01
    static int64_t ToFileTime(int64_t t);
    static int64_t FromDotNetTicks(int64_t t);  // 100 ns since 0001-01-01
    static int64_t ToDotNetTicks(int64_t t);

    static int64_t GetTickCount();  // milliseconds since system start
    static int64_t GetTickFrequency() { return 1000; }
    static int32_t GetTickResolution();  // microseconds
    static double GetSecondsSinceStart();
    static bool UsesPerformanceCounter();
    static int64_t GetPerformanceCounter();  // 0 when the counter is not used
    static int64_t GetPerformanceFrequency();

    // For tests only: while set, the clocks read the given values (read afresh on every call, so
    // a test moves time by changing them); none gives the system's clocks back.
    static void SetTestClock(const KxUSysTimeTestClock* clock);
};
