#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"

// Null-safe wrappers of the C runtime's text and memory functions over char and char16_t.
// A text of none is a null pointer. Lengths and counts are in units of the text's width.
// Bounded copies never write past the size they are given; a call they cannot serve goes to the
// invalid-parameter hook and returns none.

// Receives the name of the wrapper that was handed an invalid parameter. The default ends the
// process through KxUSysError::Abort; a hook that returns lets the wrapper return none.
using KxUSysInvalidParameterHook = void (*)(const char* function);
// Installs hook (none restores the default) and returns the previous one (none for the default).
KX_API KxUSysInvalidParameterHook KxUSysSetInvalidParameterHook(KxUSysInvalidParameterHook hook);
KX_API void KxUSysReportInvalidParameter(const char* function);

KX_API size_t KxUSysStrLen(const char* text);
KX_API size_t KxUSysWcsLen(const char16_t* text);
KX_API size_t KxUSysStrNLen(const char* text, size_t max);
KX_API size_t KxUSysWcsNLen(const char16_t* text, size_t max);

// -1, 0 or 1; the same pointer gives 0 and none sorts before any text. Units compare unsigned.
KX_API int32_t KxUSysStrCmp(const char* a, const char* b);
KX_API int32_t KxUSysWcsCmp(const char16_t* a, const char16_t* b);
KX_API int32_t KxUSysStrNCmp(const char* a, const char* b, size_t n);
KX_API int32_t KxUSysWcsNCmp(const char16_t* a, const char16_t* b, size_t n);
// Case-insensitive: 8-bit folds ASCII to lower case, wide folds each unit with KxUSysToWLower.
KX_API int32_t KxUSysStrICmp(const char* a, const char* b);
KX_API int32_t KxUSysWcsICmp(const char16_t* a, const char16_t* b);
KX_API int32_t KxUSysStrNICmp(const char* a, const char* b, size_t n);
KX_API int32_t KxUSysWcsNICmp(const char16_t* a, const char16_t* b, size_t n);

KX_API const char* KxUSysStrChr(const char* text, int32_t c);
KX_API const char* KxUSysStrRChr(const char* text, int32_t c);
KX_API const char16_t* KxUSysWcsChr(const char16_t* text, char16_t c);
KX_API const char16_t* KxUSysWcsRChr(const char16_t* text, char16_t c);
// The first occurrence of pattern; when either is none, text itself.
KX_API const char* KxUSysStrStr(const char* text, const char* pattern);
KX_API const char16_t* KxUSysWcsStr(const char16_t* text, const char16_t* pattern);

// Copy and append into a destination of size units (terminator included). On none, or when the
// result does not fit, the destination becomes "" (when it has room), the hook is told and none
// returned; otherwise the destination. The N forms take at most count units of source.
KX_API char* KxUSysStrCpy(char* destination, size_t size, const char* source);
KX_API char* KxUSysStrNCpy(char* destination, size_t size, const char* source, size_t count);
KX_API char* KxUSysStrCat(char* destination, size_t size, const char* source);
KX_API char* KxUSysStrNCat(char* destination, size_t size, const char* source, size_t count);
KX_API char16_t* KxUSysWcsCpy(char16_t* destination, size_t size, const char16_t* source);
KX_API char16_t* KxUSysWcsNCpy(char16_t* destination, size_t size, const char16_t* source, size_t count);
KX_API char16_t* KxUSysWcsCat(char16_t* destination, size_t size, const char16_t* source);
KX_API char16_t* KxUSysWcsNCat(char16_t* destination, size_t size, const char16_t* source, size_t count);

// A copy from the C heap (free with free()); none for none.
KX_API char* KxUSysStrDup(const char* text);

KX_API int32_t KxUSysMemCompare(const void* a, const void* b, size_t bytes);
KX_API void* KxUSysMemSet(void* destination, int32_t value, size_t bytes);
KX_API char16_t* KxUSysWMemSet(char16_t* destination, char16_t unit, size_t count);
// count 0 does nothing. None, or a destination smaller than count, zero-fills the destination
// (when there is one), tells the hook and returns none.
KX_API void* KxUSysMemCopy(void* destination, size_t destinationBytes, const void* source, size_t bytes);
KX_API char16_t* KxUSysWMemCopy(char16_t* destination, size_t destinationCount, const char16_t* source,
                                size_t count);
// Overlapping copy; the same failures tell the hook without filling.
KX_API void* KxUSysMemMove(void* destination, size_t destinationBytes, const void* source, size_t bytes);

// Number conversion with a base (0: by prefix, else 2 to 36). The 32-bit forms saturate beyond
// their range. True when at least one character was used; end (optional) follows the number.
KX_API bool KxUSysStrToLong(const char* text, int32_t* value, const char** end, int32_t base);
KX_API bool KxUSysStrToULong(const char* text, uint32_t* value, const char** end, int32_t base);
KX_API bool KxUSysStrToInt64(const char* text, int64_t* value, const char** end, int32_t base);
KX_API bool KxUSysStrToUInt64(const char* text, uint64_t* value, const char** end, int32_t base);
KX_API bool KxUSysWcsToLong(const char16_t* text, int32_t* value, const char16_t** end, int32_t base);

// Number to text in a radix of 2 to 36 (negative values carry '-' only in radix 10, otherwise the
// two's complement shows). None when the buffer of size units is too small or the radix bad.
KX_API char* KxUSysIToA(int32_t value, char* buffer, size_t size, int32_t radix);
KX_API char* KxUSysI64ToA(int64_t value, char* buffer, size_t size, int32_t radix);
KX_API char* KxUSysUIToA(uint32_t value, char* buffer, size_t size, int32_t radix);
KX_API char* KxUSysUI64ToA(uint64_t value, char* buffer, size_t size, int32_t radix);
KX_API char16_t* KxUSysIToW(int32_t value, char16_t* buffer, size_t size, int32_t radix);
// The shortest of fixed and exponent form with that many significant digits, "C" conventions.
KX_API char* KxUSysDoubleToText(double value, int32_t digits, char* buffer, size_t size);

// Classes in "C" conventions for bytes; for UTF-16 units the C library's wide classes of the
// UTF-8 "C" locale (surrogate units belong to no class).
KX_API bool KxUSysIsAlpha(int32_t c);
KX_API bool KxUSysIsDigit(int32_t c);
KX_API bool KxUSysIsSpace(int32_t c);
KX_API bool KxUSysIsWAlpha(char16_t c);
KX_API bool KxUSysIsWDigit(char16_t c);
KX_API bool KxUSysIsWSpace(char16_t c);
KX_API char16_t KxUSysToWLower(char16_t c);
KX_API char16_t KxUSysToWUpper(char16_t c);

KX_API bool KxUSysIsAscii(const char* text);  // true for none

// Unit-by-unit copies of ASCII text; -1 for none, a unit above 127 or a destination of count units
// too small; else the length plus 1. Without a destination only the length plus 1 is measured.
KX_API int32_t KxUSysAsciiToWide(char16_t* destination, size_t count, const char* source);
KX_API int32_t KxUSysWideToAscii(char* destination, size_t count, const char16_t* source);
// The system code page is UTF-8. Counts include the terminator; -1 on failure. Decoding fails on
// any invalid sequence; encoding joins pairs and writes an unpaired surrogate as U+FFFD.
KX_API int32_t KxUSysMbToWide(char16_t* destination, size_t count, const char* source);
KX_API int32_t KxUSysWideToMb(char* destination, size_t count, const char16_t* source);

// The C runtime's text for an error number into buffer; false when it has none or it does not fit.
KX_API bool KxUSysStrError(int32_t error, char* buffer, size_t size);
