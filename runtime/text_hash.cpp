// Eight bytes at a time through a multiply-and-fold step, then a final avalanche, so that every
// input bit reaches every output bit.
#include "runtime/text_hash.h"

#include <cstring>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

uint64_t Fold(uint64_t a, uint64_t b) {
    const unsigned __int128 product = (unsigned __int128)a * b;
    return uint64_t(product) ^ uint64_t(product >> 64);
}

uint64_t Avalanche(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

uint64_t HashBytes(const unsigned char* bytes, size_t length, uint64_t seed) {
    uint64_t h = Fold(length ^ seed, kMultiplier);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h = Fold(h ^ word, kMultiplier ^ 0x13198A2E03707344ull);
    }
    if (i < length) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, length - i);
        h = Fold(h ^ word, kMultiplier ^ 0xA4093822299F31D0ull);
    }
    return Avalanche(h);
}

}  // namespace

uint64_t KxUTextHash(const char* text, size_t length) {
    return text ? HashBytes(reinterpret_cast<const unsigned char*>(text), length, 0x243F6A8885A308D3ull) : 0;
}

uint64_t KxUTextHash(const char16_t* text, size_t length) {
    // The units' bytes as they lie in memory (little-endian here), under a seed of their own.
    return text ? HashBytes(reinterpret_cast<const unsigned char*>(text), length * 2, 0x5851F42D4C957F2Dull)
                : 0;
}
