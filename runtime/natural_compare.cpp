// Natural order: one walk over both texts; digit runs compare as numbers, everything else unit by
// unit after upper-casing.
#include "runtime/natural_compare.h"

#include <cwctype>

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsLetter(char16_t c) {
    return std::iswalpha(wint_t(c)) != 0;
}

char16_t Upper(char16_t c) {
    return char16_t(std::towupper(wint_t(c)));
}

// Runs with a leading zero compare digit by digit from the left; a run that ends first is smaller.
int32_t CompareLeftAligned(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        const bool digitA = IsDigit(*a), digitB = IsDigit(*b);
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
        const bool digitA = IsDigit(*a), digitB = IsDigit(*b);
        if (!digitA && !digitB) return first;
        if (!digitA) return -1;
        if (!digitB) return 1;
        if (first == 0 && *a != *b) first = *a < *b ? -1 : 1;
    }
}

int32_t Compare(const char16_t* a, const char16_t* b, bool fold) {
    for (int32_t i = 0;;) {
        char16_t ca = a[i], cb = b[i];
        if (IsDigit(ca) && IsDigit(cb)) {
            const int32_t result = (ca == u'0' || cb == u'0') ? CompareLeftAligned(a + i, b + i)
                                                              : CompareRightAligned(a + i, b + i);
            if (result != 0) return result;
            // Equal runs are the same digits: walking them unit by unit would find nothing.
            while (IsDigit(a[i])) ++i;
            continue;
        }
        if (IsDigit(ca) && !IsLetter(cb)) return 1;
        if (IsDigit(cb) && !IsLetter(ca)) return -1;
        if (ca == 0 && cb == 0) return 0;
        if (fold) {
            ca = Upper(ca);
            cb = Upper(cb);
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
