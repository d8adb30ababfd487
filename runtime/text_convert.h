#pragma once
#include <cstdint>

#include "runtime/api.h"

// Conversions into wide heap strings (through a scratch string, so a failure leaves its failure
// text in the heap string) and number parsing. The member conversions live on KxUString and
// KxUString8. A null source frees the heap string and leaves null.
KX_API bool KxUWcsAssignFromAscii(char16_t** text, const char* source);
KX_API bool KxUWcsAssignFrom8(char16_t** text, const char* source);  // the ANSI code page (UTF-8)
KX_API bool KxUWcsAssignFromUtf8(char16_t** text, const char* source);

// True for pure ASCII (null counts as ASCII) and for UTF-8 that decodes without a replacement.
KX_API bool KxUStrIsUtf8(const char* text);

// One number after optional white space, in "C" conventions; what follows it is ignored.
KX_API bool KxUStrScanDouble(const char* text, double* value);
KX_API bool KxUWcsScanDouble(const char16_t* text, double* value);
// Strict: the whole text, white space at both ends aside, must be the number. Doubles follow the
// thread's current locale and are stored whatever the outcome; integers are base 10 and saturate
// beyond the 32-bit range. The wide integer form refuses "+0" and "-0".
KX_API bool KxUStrToDouble(const char* text, double* value);
KX_API bool KxUWcsToDouble(const char16_t* text, double* value);
KX_API bool KxUStrToInt(const char* text, int32_t* value);
KX_API bool KxUWcsToInt(const char16_t* text, int32_t* value);
