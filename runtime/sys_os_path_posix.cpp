/*
 * Converts a path to UTF-8, then swaps backslashes bytewise, since multi-byte sequences never
 * contain that byte value.
 */
#include "runtime/sys_os_path.h"

bool KxUSysToOsPath(const char16_t* path, KxUString8* out) {
    out->SetEmpty();
    if (!path || !path[0]) return false;
    KxUString8::FromWideUtf8(path, out, true);
    char* bytes = out->GetBuffer();
    for (int32_t i = 0; bytes && i < out->GetLength(); ++i)
        if (bytes[i] == '\\') bytes[i] = '/';
    return out->GetLength() > 0;
}
