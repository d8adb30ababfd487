// Intervals with closed, open and unbounded ends.
#include "math/interval.h"

#include <limits>

namespace {

// These values are stored in the interval and passed in by callers as plain numbers, so
// renumbering them would change the meaning of existing calls.
constexpr uint8_t kClosed = 0;
constexpr uint8_t kOpen = 1;
constexpr uint8_t kUnbounded = 2;

}  // namespace

KxLInterval* KxLIntervalInit(KxLInterval* iv) {
    *iv = {0.0, 0.0, kClosed, kClosed};
    return iv;
}

// Gives both ends the same kind; mixed or unbounded ends need KxLIntervalSetWithKinds.
KxLInterval* KxLIntervalSet(KxLInterval* iv, double a, double b, int32_t closed) {
    const uint8_t kind = closed ? kClosed : kOpen;
    return KxLIntervalSetWithKinds(iv, a, kind, b, kind);
}

KxLInterval* KxLIntervalSetWithKinds(KxLInterval* iv, double a, uint8_t lowerKind, double b,
                                     uint8_t upperKind) {
    KxLIntervalSetEnds(iv, a, b);
    return KxLIntervalSetKinds(iv, lowerKind, upperKind);
}

// An upper end below the lower one is raised, not swapped: (5, 1) becomes (5, 5). The kinds are
// left alone.
KxLInterval* KxLIntervalSetEnds(KxLInterval* iv, double a, double b) {
    iv->lower = a;
    iv->upper = b > a ? b : a;
    return iv;
}

KxLInterval* KxLIntervalSetKinds(KxLInterval* iv, uint8_t lowerKind, uint8_t upperKind) {
    iv->lowerKind = lowerKind;
    iv->upperKind = upperKind;
    return iv;
}

// Each end's kind selects its comparison, and an unbounded end is skipped whatever number it
// stores.
bool KxLIntervalContains(const KxLInterval* iv, double x) {
    if (iv->lowerKind == kClosed && x < iv->lower) return false;
    if (iv->lowerKind == kOpen && x <= iv->lower) return false;
    if (iv->upperKind == kClosed && x > iv->upper) return false;
    if (iv->upperKind == kOpen && x >= iv->upper) return false;
    return true;
}

double KxLIntervalClamp(const KxLInterval* iv, double x) {
    if (KxLIntervalContains(iv, x)) return x;
    const double lo = KxLIntervalLower(iv);
    return x < lo ? lo : KxLIntervalUpper(iv);
}

// The stored number is hidden, not erased, so changing the kind back brings it into use again.
double KxLIntervalLower(const KxLInterval* iv) {
    return iv->lowerKind == kUnbounded ? -std::numeric_limits<double>::infinity() : iv->lower;
}

double KxLIntervalUpper(const KxLInterval* iv) {
    return iv->upperKind == kUnbounded ? std::numeric_limits<double>::infinity() : iv->upper;
}

uint8_t KxLIntervalUpperKind(const KxLInterval* iv) {
    return iv->upperKind;
}

// An unbounded end counts as closed here, so kinds (2, 2) are closed and (2, 1) are not.
bool KxLIntervalIsClosed(const KxLInterval* iv) {
    return iv->lowerKind != kOpen && iv->upperKind != kOpen;
}

bool KxLIntervalIsOpen(const KxLInterval* iv) {
    return iv->lowerKind == kOpen && iv->upperKind == kOpen;
}

// True when exactly one end is open; bounded really means "not open", so (1, 2) qualifies.
bool KxLIntervalIsHalfOpen(const KxLInterval* iv) {
    auto bounded = [](uint8_t kind) { return kind == kClosed || kind == kUnbounded; };
    return !(bounded(iv->lowerKind) && bounded(iv->upperKind)) && !KxLIntervalIsOpen(iv);
}

// Compares the stored ends exactly and ignores the kinds.
bool KxLIntervalIsPoint(const KxLInterval* iv) {
    return iv->lower == iv->upper;
}
