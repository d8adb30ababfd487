#pragma once
#include <cstdarg>

#include "runtime/api.h"

// The engine's printf-style formatter for 8-bit and UTF-16 targets, in "C" number conventions.
// Bounded forms write at most count - 1 units and a terminator and return the unit count, or -1
// when the text needs count units or more (the cut text is still terminated).
// Dialect: %s/%c take the format's own width, %S/%C the other, %hs/%hc 8-bit, %ls/%lc/%ws wide;
// 8-bit text decodes as UTF-8 into a wide target, wide text encodes as UTF-8 (pairs joined) into an
// 8-bit one. "l" on integers is 32 bits, "ll" and "I64" 64, "I32" 32, "I" and "z" pointer size;
// %p is 16 upper-case hex digits. %n and unknown conversions are copied as they stand.
KX_API int32_t KxUSysVsnprintf(char* buffer, size_t count, const char* format, va_list args);
KX_API int32_t KxUSysVsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args);
// The same writing forms that answer the number of units the whole text needs, so that a caller
// whose buffer was too small can size the next one at once.
KX_API size_t KxUSysVsnprintfCounted(char* buffer, size_t count, const char* format, va_list args);
KX_API size_t KxUSysVsnwprintfCounted(char16_t* buffer, size_t count, const char16_t* format, va_list args);
// The end of the written text (its terminator); none when nothing was written or it did not fit.
KX_API char* KxUSysSnprintf(char* buffer, size_t count, const char* format, ...);
KX_API char16_t* KxUSysSnwprintf(char16_t* buffer, size_t count, const char16_t* format, ...);
// The end of the written text; none only when it did not fit.
KX_API char16_t* KxUSysSwprintf(char16_t* buffer, size_t count, const char16_t* format, ...);

// The number of units the text needs, terminator not counted (INT32_MAX at most).
KX_API int32_t KxUSysFormatLength(const char* format, va_list args);
KX_API int32_t KxUSysFormatLengthW(const char16_t* format, va_list args);

// Wide formatting to standard output as UTF-8; returns the units formatted.
KX_API int32_t KxUSysWPrintf(const char16_t* format, ...);
KX_API int32_t KxUSysVWPrintf(const char16_t* format, va_list args);
