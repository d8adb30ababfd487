#pragma once
#include "runtime/string.h"

// A path text as the operating system takes it: UTF-8 with every "\" made "/". false (out
// empty) for none or an empty text. A Linux name that holds "\" cannot be reached this way.
bool KxUSysToOsPath(const char16_t* path, KxUString8* out);
