// The Embedded OpenType header reader: little-endian words and sized UTF-16 names.
#include "geometry/embedded_font_record.h"

namespace {

// Read checks the fixed header first, then lets ReadNames walk the variable-length names, and
// finally uses namesEnd to prove that the font data do not overlap them. Fields are filled along
// the way, so they mean something only after a true result.
constexpr uint16_t kMagic = 0x504C;
constexpr size_t kMagicAt = 34;

uint32_t Little(const uint8_t* at, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = value << 8 | at[i];
    return value;
}

}  // namespace

bool KxPlEotRecord::ReadNames(const uint8_t* bytes, size_t size) {
    size_t at = kNamesAt;
    longName = false;
    for (int32_t i = 0; i < 4; ++i) {
        if (i > 0) at += 2;  // the padding before each later name
        if (at + 2 > size) return false;
        const size_t length = Little(bytes + at, 2);
        at += 2;
        if (at + length > size) return false;
        names[i].clear();
        // A long name is flagged but still stepped over, so the later names are found; Read then
        // rejects the record.
        if (length > kLongestName) {
            longName = true;
        } else {
            for (size_t u = 0; u + 1 < length && names[i].size() < 127; u += 2) {
                const char16_t c = char16_t(Little(bytes + at + u, 2));
                if (c == 0) break;
                names[i].push_back(c);
            }
        }
        at += length;
    }
    namesEnd = at;
    return true;
}

bool KxPlEotRecord::Read(const uint8_t* bytes, size_t size) {
    if (!bytes || size < kNamesAt) return false;
    eotSize = Little(bytes, 4);
    fontDataSize = Little(bytes + 4, 4);
    version = Little(bytes + 8, 4);
    flags = Little(bytes + 12, 4);
    if (version != 0x00010000 && version != 0x00020001 && version != 0x00020002) return false;
    if (Little(bytes + kMagicAt, 2) != kMagic) return false;
    if (!ReadNames(bytes, size) || longName || names[0].empty()) return false;
    // The order matters: fontDataSize must not exceed eotSize before the unsigned subtraction.
    // With eotSize 1000 and fontDataSize 800, the names must end by byte 200.
    if (eotSize > size || fontDataSize == 0 || fontDataSize > eotSize || eotSize - fontDataSize < namesEnd)
        return false;
    fontDataAt = eotSize - fontDataSize;
    return true;
}
