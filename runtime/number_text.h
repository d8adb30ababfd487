#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUString;

// Numbers at the start of wide texts, as the C scanner reads "%d" and "%lg": white space first,
// then the longest number. The answer is the count of units used, 0 when no number was read (an
// integer beyond the 32-bit range is none).
KX_API int32_t KxUScanInt32Prefix(const char16_t* text, int32_t* value);
KX_API int32_t KxUScanDoublePrefix(const char16_t* text, double* value);          // "C" conventions
KX_API int32_t KxUScanDoublePrefixInLocale(const char16_t* text, double* value);  // the thread's locale
// The shortest "C" text that reads back to the same double ("0.1", "1e-07", "inf", "nan").
KX_API void KxUFormatShortestDouble(double value, KxUString* out);
