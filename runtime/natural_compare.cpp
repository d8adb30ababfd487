// Natural order: one walk over both texts; digit runs compare as numbers, everything else unit by
// unit after upper-casing.
#include "runtime/natural_compare.h"

#include "runtime/sys_crt.h"

namespace {

// Runs with a leading zero compare digit by digit from the left; a run that ends first is smaller.
int32_t CompareLeftAligned(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        const bool digitA = KxUSysIsWDigit(*a), digitB = KxUSysIsWDigit(*b);
        if (!digitA && !digitB) return 0;
        if (!digitA) return -1;
        if (!digitB) return 1;
        if (*a != *b) return *a < *b ? -1 : 1;
    }
}

// Other runs compare as numbers: the longer is greater, equal lengths by their first differing digit.
int32_t CompareRightAligned(const char16_t* a, const char16_t* b) {
    int32_t first = 0;
    for (;; ++a, ++b) {
        const bool digitA = KxUSysIsWDigit(*a), digitB = KxUSysIsWDigit(*b);
        if (!digitA && !digitB) return first;
        if (!digitA) return -1;
        if (!digitB) return 1;
        if (first == 0 && *a != *b) first = *a < *b ? -1 : 1;
    }
}

int32_t Compare(const char16_t* a, const char16_t* b, bool fold) {
    for (int32_t i = 0;;) {
        char16_t ca = a[i], cb = b[i];
        if (KxUSysIsWDigit(ca) && KxUSysIsWDigit(cb)) {
            const int32_t result = (ca == u'0' || cb == u'0') ? CompareLeftAligned(a + i, b + i)
                                                              : CompareRightAligned(a + i, b + i);
            if (result != 0) return result;
            // Equal runs are the same digits: walking them unit by unit would find nothing.
            while (KxUSysIsWDigit(a[i])) ++i;
            continue;
        }
        if (KxUSysIsWDigit(ca) && !KxUSysIsWAlpha(cb)) return 1;
        if (KxUSysIsWDigit(cb) && !KxUSysIsWAlpha(ca)) return -1;
        if (ca == 0 && cb == 0) return 0;
        if (fold) {
            ca = KxUSysToWUpper(ca);
            cb = KxUSysToWUpper(cb);
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
    }
}

}  // namespace

int32_t KxUWcsCompareNatural(const char16_t* a, const char16_t* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    if (!*a && !*b) return 0;
    return Compare(a, b, true);
}
