// Multiply-mix over 8-byte words: each step multiplies two 64-bit words, each xored with a key, into
// 128 bits and folds the halves together, so every input bit reaches every output bit within two
// steps. Inputs up to 16 bytes take one such step and a final one; longer inputs take one per 16
// bytes (three independent lanes per 48 bytes, so the multiplies overlap). Words are read with memcpy
// in the machine's byte order, never through a cast pointer, so any alignment is fine.
#include "runtime/text_hash.h"

#include <cstring>

namespace {

constexpr uint64_t kKey0 = 0x9e3779b97f4a7c15ull;
constexpr uint64_t kKey1 = 0xbf58476d1ce4e5b9ull;
constexpr uint64_t kKey2 = 0x94d049bb133111ebull;
constexpr uint64_t kKey3 = 0xc2b2ae3d27d4eb4full;

// The full 128-bit product of a and b.
constexpr void Multiply(uint64_t& a, uint64_t& b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    a = uint64_t(product);
    b = uint64_t(product >> 64);
#else
    const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh;
    const uint64_t highLow = aHigh * bLow, highHigh = aHigh * bHigh;
    const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    a = (lowLow & 0xFFFFFFFFu) | (middle << 32);
    b = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
#endif
}

constexpr uint64_t Mix(uint64_t a, uint64_t b) {
    Multiply(a, b);
    return a ^ b;
}

uint64_t Read64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t Read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t HashBytes(const unsigned char* p, size_t n, uint64_t seed) {
    uint64_t a = 0;
    uint64_t b = 0;
    if (n <= 16) {
        if (n >= 4) {
            // Two overlapping pairs of 4-byte reads cover every byte of 4 to 16.
            const size_t step = (n >> 3) << 2;
            a = (Read32(p) << 32) | Read32(p + step);
            b = (Read32(p + n - 4) << 32) | Read32(p + n - 4 - step);
        } else if (n > 0) {
            a = (uint64_t(p[0]) << 16) | (uint64_t(p[n >> 1]) << 8) | p[n - 1];
        }
    } else {
        size_t left = n;
        if (left > 48) {
            uint64_t lane1 = seed;
            uint64_t lane2 = seed;
            do {
                seed = Mix(Read64(p) ^ kKey1, Read64(p + 8) ^ seed);
                lane1 = Mix(Read64(p + 16) ^ kKey2, Read64(p + 24) ^ lane1);
                lane2 = Mix(Read64(p + 32) ^ kKey3, Read64(p + 40) ^ lane2);
                p += 48;
                left -= 48;
            } while (left > 48);
            seed ^= lane1 ^ lane2;
        }
        while (left > 16) {
            seed = Mix(Read64(p) ^ kKey1, Read64(p + 8) ^ seed);
            p += 16;
            left -= 16;
        }
        // The last 16 bytes, overlapping what came before when fewer remain.
        a = Read64(p + left - 16);
        b = Read64(p + left - 8);
    }
    a ^= kKey1;
    b ^= seed;
    Multiply(a, b);
    return Mix(a ^ kKey0 ^ n, b ^ kKey1);
}

// Different seeds for the two widths, each already mixed so that its bits are spread.
constexpr uint64_t kSeed8 = kKey0 ^ Mix(kKey0 ^ kKey1, kKey2);
constexpr uint64_t kSeed16 = kKey0 ^ Mix(kKey0 ^ kKey3, kKey2);

}  // namespace

uint64_t KxUTextHash(const char* text, size_t length) {
    return HashBytes(reinterpret_cast<const unsigned char*>(text), length, kSeed8);
}

uint64_t KxUTextHash(const char16_t* text, size_t length) {
    return HashBytes(reinterpret_cast<const unsigned char*>(text), length * sizeof(char16_t), kSeed16);
}
