#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"

// A well-mixing 64-bit hash of text units for placing keys in hash tables: texts that differ in
// any unit (numbered names among them) spread over all bits. The 8-bit form hashes bytes, the wide
// form 16-bit units, so one text in both widths need not hash alike.
KX_API uint64_t KxUTextHash(const char* text, size_t length);
KX_API uint64_t KxUTextHash(const char16_t* text, size_t length);
