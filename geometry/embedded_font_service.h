#pragma once
#include <cstdint>

#include "runtime/api.h"

// The font-embedding service: Embedded OpenType records made private fonts. The loader reaches it
// through a table of its three entry points; a table without them acts as a missing service.

// Copies up to length bytes of the record being read into destination; the bytes copied.
using KxPlFontReadProc = uint32_t (*)(void* source, void* destination, uint32_t length);

inline constexpr int32_t kKxPlEmbedFontExists = 270;         // loaded privately already
inline constexpr int32_t kKxPlEmbedFontNameInstalled = 271;  // a font of the family is installed
inline constexpr int32_t kKxPlEmbedBadRecord = 5;            // unreadable, unsupported or compressed

struct KxPlEmbeddingService {
    // Loads the record as a private font, renamed to family when family is given (family8 is its
    // 8-bit copy); 0 and *reference on success.
    int32_t (*loadEmbeddedFont)(void** reference, uint32_t flags, uint32_t* status, uint32_t privileges,
                                KxPlFontReadProc read, void* source, const char16_t* family,
                                const char* family8) = nullptr;
    // Removes a font the load gave.
    int32_t (*deleteEmbeddedFont)(void* reference) = nullptr;
    // 270 when a font of the record's family was loaded privately, 271 when that family is
    // installed, else 0; an error code for a record that cannot be read.
    int32_t (*getEmbeddedFontInfo)(uint32_t flags, uint32_t* status, uint32_t privileges,
                                   KxPlFontReadProc read, void* source) = nullptr;

    bool IsComplete() const { return loadEmbeddedFont && deleteEmbeddedFont && getEmbeddedFontInfo; }
};

// The service's entry points.
KX_API KxPlEmbeddingService KxPlGetEmbeddingService();
