#pragma once
// Names and GUIDs numbered for the saved-item benchmarks' trees.
#include <cstdint>
#include <string>

#include "storage/guid.h"

// The prefix followed by the number in decimal.
inline std::u16string NameOf(const char* prefix, int32_t i) {
    std::u16string name;
    for (const char* p = prefix; *p; ++p) name += char16_t(*p);
    for (char c : std::to_string(i)) name += char16_t(c);
    return name;
}

// A distinct GUID for each number.
inline KxUGuid GuidOf(uint32_t i) {
    KxUGuid guid;
    const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    guid.FromFields(i + 1, 7, 7, tail);
    return guid;
}
