#pragma once
#include "runtime/api.h"

// Time stamps for measuring intervals: counts of one unit, the performance counter's period when
// the counter is preferred (chosen once, at Init), else milliseconds of the tick count.
class KX_API KxUTime {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static void Now(int64_t* stamp);
    static double SecondsBetween(int64_t a, int64_t b);  // a - b
    // A NaN changes nothing; a result beyond the stamp's range stops at its largest or smallest value.
    static void AddSeconds(int64_t* stamp, double seconds);

    static bool IsCounterAvailable();
    static bool PrefersCounter();
    static int64_t GetClockInterval();  // microseconds
    static double GetTickLength();      // seconds
    static double GetCounterLength();
    static double GetAgreementTolerance();
    static double GetStampUnit();
};

// A deadline polled cheaply: a counter timer waits on the tick count until one clock interval before
// its end, then decides on the counter, and never waits longer than its tick guard. A reset or
// expired timer is stopped and reports expired.
class KX_API KxUTimer {
public:
    void Reset() { m_mode = 0; }
    void Start(int64_t durationMicroseconds, int64_t precisionMicroseconds);
    bool HasExpired();
    double GetElapsedSeconds() const;

private:
    int64_t m_tickStart = 0;
    int64_t m_tickDuration = 0;
    int64_t m_counterStart = 0;
    int64_t m_counterDuration = 0;
    int64_t m_tickGuard = 0;
    uint32_t m_mode = 0;  // bit 0 tick phase, bit 1 counter phase
};
