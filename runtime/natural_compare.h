#pragma once
#include "runtime/api.h"

// Orders wide texts so that embedded numbers compare by value (file2 before file10), ignoring case:
// -1, 0 or 1. A null text sorts first; a digit sorts after every unit that is neither digit nor
// letter. A digit run starting with '0' on either side compares left-aligned (a01 before a1).
KX_API int32_t KxUWcsCompareNatural(const char16_t* a, const char16_t* b);
