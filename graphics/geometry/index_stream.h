#pragma once
#include <cstdint>

// The first bytes of the index stream's tokens. The coding itself is part of KxOglCompressAlg
// (graphics/geometry/compress.h): WriteIndexStream, ReadIndexStream and ReadIndexToken.
inline constexpr uint8_t kKxOglTokenNewRun = 0x00;         // 00nnnnnn: n + 1 new indices
inline constexpr uint8_t kKxOglTokenBackReference = 0x40;  // 01dddddd: d back, 1 to 63
inline constexpr uint8_t kKxOglTokenRepeatRun = 0x80;      // 10nnnnnn: n + 1 repeats
inline constexpr uint8_t kKxOglTokenAxis = 0xD0;           // 1101jjjj: axis entry j
inline constexpr uint8_t kKxOglTokenLongReference = 0xE0;  // 1110hhhh + 1 byte: up to 4,095 back
inline constexpr uint8_t kKxOglTokenExplicit16 = 0xF0;     // + 2 bytes, high first
inline constexpr uint8_t kKxOglTokenExplicit32 = 0xF1;     // + 4 bytes, high first
inline constexpr int32_t kKxOglLongestReference = 4095;
