#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/api.h"

// An Embedded OpenType record: the header words, the four names from byte 82 (family, style,
// version, full) and where the font data lie. Every position read is checked against the bytes.
struct KX_API KxPlEotRecord {
    static constexpr size_t kNamesAt = 82;
    static constexpr size_t kLongestName = 254;  // bytes; a longer one is held as empty
    static constexpr uint32_t kFlagCompressed = 0x4;
    static constexpr uint32_t kFlagXor = 0x10000000;

    // The names; false when the bytes end inside them.
    bool ReadNames(const uint8_t* bytes, size_t size);
    // The header and the names: a known version, the magic number, names within 254 bytes each,
    // a family, and font data that end the record inside the bytes.
    bool Read(const uint8_t* bytes, size_t size);

    uint32_t eotSize = 0;
    uint32_t fontDataSize = 0;
    uint32_t version = 0;
    uint32_t flags = 0;
    std::u16string names[4];
    bool longName = false;  // a name above 254 bytes
    size_t namesEnd = 0;
    size_t fontDataAt = 0;
};
