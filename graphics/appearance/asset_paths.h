#pragma once
#include "runtime/api.h"

// Whether a text stored in a material asset names a file on this machine: its URL protocol is
// local, or remote while the text is an absolute path. Such texts go through the stream's
// cross-reference table.
KX_API bool KxOglAssetNamesLocalFile(const char16_t* text);
KX_API bool KxOglAssetNamesLocalFile8(const char* text);  // UTF-8
