#pragma once
#include <cstdint>
#include <vector>

#include "storage/stream_buffer.h"

// What a memory sink holds, as bytes the tests can compare.
using Bytes = std::vector<uint8_t>;

inline Bytes Contents(const KxUStreamBuffer& buffer) {
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}
