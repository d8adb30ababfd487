/*
 * Appends each log part to one string, passed to the callback as its out pointer.
 */
#include "testing/log_text.h"

#include "runtime/sys_error.h"

std::string KxTestLogText() {
    std::string text;
    KxUSysError::ForEachLogPart(
        [](const char* part, void* out) { static_cast<std::string*>(out)->append(part); }, &text);
    return text;
}
