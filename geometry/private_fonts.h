#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/api.h"

// The process's private fonts: each a counted copy of font bytes under a family name, seen only
// by this process's text device. Removing one hides its family at once; faces already opened
// from it keep their bytes through their own count.
using KxPlPrivateFontBytes = std::shared_ptr<const std::vector<uint8_t>>;

// The handle of the new private font (never 0); 0 for no bytes or no family name.
KX_API uint64_t KxPlAddPrivateFont(const uint8_t* bytes, size_t count, const char16_t* family);
// False for a handle that names no private font.
KX_API bool KxPlRemovePrivateFont(uint64_t handle);
// The bytes of the newest private font of family (compared without case), or null.
KX_API KxPlPrivateFontBytes KxPlFindPrivateFont(const char16_t* family);
