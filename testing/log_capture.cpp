/*
 * Copies the log's parts into strings; the callback captures nothing, so the vector reaches it
 * through the untyped out pointer.
 */
#include "testing/log_capture.h"

#include "runtime/sys_error.h"

std::vector<std::string> KxTestLogParts() {
    std::vector<std::string> parts;
    KxUSysError::ForEachLogPart(
        [](const char* part, void* out) { static_cast<std::vector<std::string>*>(out)->emplace_back(part); },
        &parts);
    return parts;
}

std::string KxTestLogText() {
    std::string text;
    for (const std::string& part : KxTestLogParts()) text += part;
    return text;
}
