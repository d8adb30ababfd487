#pragma once
#include <cstdarg>

// The debug print's body, shared with the level-filtered log functions: formats into the error
// component's scratch string under its error-output lock and writes the text with KxUSysError::Log,
// or LogProblem for a problem's text.
namespace kx_error {

void LogFormatted(const char* format, va_list args);
void LogFormattedW(const char16_t* format, va_list args, bool problem = false);

}  // namespace kx_error
