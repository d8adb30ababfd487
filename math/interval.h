#pragma once
#include "runtime/api.h"

// A range of doubles whose ends are each closed (0), open (1) or unbounded (2, read as -inf or +inf).
// The setters keep upper >= lower.
struct KxLInterval {
    double lower;
    double upper;
    uint8_t lowerKind;
    uint8_t upperKind;
};

static_assert(sizeof(KxLInterval) == 24, "two doubles and two kind bytes");

KX_API KxLInterval* KxLIntervalInit(KxLInterval* iv);
KX_API KxLInterval* KxLIntervalSet(KxLInterval* iv, double a, double b, int32_t closed);
KX_API KxLInterval* KxLIntervalSetWithKinds(KxLInterval* iv, double a, uint8_t lowerKind, double b,
                                            uint8_t upperKind);
KX_API KxLInterval* KxLIntervalSetEnds(KxLInterval* iv, double a, double b);
KX_API KxLInterval* KxLIntervalSetKinds(KxLInterval* iv, uint8_t lowerKind, uint8_t upperKind);
KX_API bool KxLIntervalContains(const KxLInterval* iv, double x);
// x when contained, else the nearer end (an open end clamps to its own value).
KX_API double KxLIntervalClamp(const KxLInterval* iv, double x);
KX_API double KxLIntervalLower(const KxLInterval* iv);
KX_API double KxLIntervalUpper(const KxLInterval* iv);
KX_API uint8_t KxLIntervalUpperKind(const KxLInterval* iv);
KX_API bool KxLIntervalIsClosed(const KxLInterval* iv);
KX_API bool KxLIntervalIsOpen(const KxLInterval* iv);
KX_API bool KxLIntervalIsHalfOpen(const KxLInterval* iv);
KX_API bool KxLIntervalIsPoint(const KxLInterval* iv);
