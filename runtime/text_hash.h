#pragma once
#include "runtime/api.h"

// The hash by which engine tables place text keys: 64 well-mixed bits, so that texts differing only
// in a few units (numbered names such as "Wall 1042", "Box (2)") still spread over every bucket of a
// table whose index is the hash masked with a power of two minus one. The 8-bit form hashes the
// bytes, the wide form the 16-bit units; the same text in the two widths need not hash alike. The
// values are the same in every run and on every machine of one byte order, but nothing stores them.
KX_API uint64_t KxUTextHash(const char* text, size_t length);      // length in bytes
KX_API uint64_t KxUTextHash(const char16_t* text, size_t length);  // length in units
