// Font byte work: the obfuscation key and copy, and in-place big-endian field conversion.
#include "geometry/plot_font_bytes.h"

#include <algorithm>
#include <bit>

namespace {

// Turns a part name's hexadecimal digits into a 16-byte key, XORs the start of a font with it
// while copying, and measures or byte-swaps structures described by layout strings. Measuring and
// swapping share one table of field sizes, so they agree on every layout.
int32_t HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

size_t FieldSize(char code) {
    switch (code) {
        case 'L':
            return 8;
        case 'l':
            return 4;
        case 's':
            return 2;
        default:
            return 1;
    }
}

}  // namespace

bool KxPlParseObfuscationKey(uint8_t key[16], const char16_t* partName) {
    if (!partName) return false;
    int32_t digits = 0;
    for (const char16_t* c = partName; *c && digits < 32; ++c) {
        const int32_t value = HexValue(*c);
        if (value < 0) continue;
        // Digits 0 and 1 land in byte 15, digits 30 and 31 in byte 0: "0F1E" gives key[15] = 0x0F
        // and key[14] = 0x1E. The even digit overwrites the byte, so the key needs no clearing
        // beforehand.
        uint8_t& byte = key[15 - digits / 2];
        byte = digits % 2 == 0 ? uint8_t(value << 4) : uint8_t(byte | value);
        ++digits;
    }
    return digits == 32;
}

void KxPlCopyDeobfuscated(const uint8_t* source, size_t count, KxPlGrowBuffer* destination,
                          const uint8_t key[16]) {
    uint8_t block[32];
    for (size_t done = 0; done < count;) {
        const size_t take = std::min<size_t>(32, count - done);
        std::copy(source + done, source + done + take, block);
        // Only the first block is changed: of 40 bytes, 32 are combined and 8 copied as they are.
        if (done == 0)
            for (size_t i = 0; i < take; ++i) block[i] ^= key[i % 16];
        destination->Append(block, take);
        done += take;
    }
}

size_t KxPlLayoutSize(const char* layout) {
    size_t size = 0;
    for (const char* c = layout; *c; ++c) size += FieldSize(*c);
    return size;
}

size_t KxPlSwapFields(uint8_t* bytes, const char* layout) {
    size_t at = 0;
    for (const char* c = layout; *c; ++c) {
        const size_t size = FieldSize(*c);
        // There is no length check, so bytes must hold KxPlLayoutSize(layout) bytes.
        if constexpr (std::endian::native == std::endian::little) std::reverse(bytes + at, bytes + at + size);
        at += size;
    }
    return at;
}
