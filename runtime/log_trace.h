#pragma once
#include "runtime/api.h"

// Level-filtered writes to the log: each is false, with nothing formatted, unless
// KxUSysError::IsLogLevelEnabled(level); else the text is formatted like the debug print and logged
// exactly as given (no line break added). The two context arguments are accepted and not used.
KX_API bool KxULogPrintf(int32_t level, const void* context1, const void* context2, const char* format, ...);
KX_API bool KxULogPrintfW(int32_t level, const void* context1, const void* context2, const char16_t* format,
                          ...);
KX_API bool KxULogLevelPrintf(int32_t level, const char* format, ...);
KX_API bool KxULogLevelPrintfW(int32_t level, const char16_t* format, ...);
KX_API bool KxULogWriteW(int32_t level, const char16_t* text);

// Whether one trace line is wanted, decided once when it is made; callers test it and then write
// each operand with KxUSysError::Log or the debug print.
class KX_API KxULogLine {
public:
    KxULogLine() = default;  // disabled
    explicit KxULogLine(int32_t level);
    bool IsEnabled() const { return m_enabled; }
    explicit operator bool() const { return m_enabled; }

private:
    bool m_enabled = false;
};
