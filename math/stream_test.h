#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// Headerless object streams for the math stream forms: the layout starts at byte 0, so a prefix
// of the bytes is the same stream cut short.
struct KxLTestStreamMode {
    int32_t typed;
    int32_t doubles;
};

inline const KxLTestStreamMode kKxLTestStreamModes[] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};

class KxLTestStreamScope {
public:
    KxLTestStreamScope() { KxUStream::Init(); }
    ~KxLTestStreamScope() { KxUStream::Term(); }
    KxLTestStreamScope(const KxLTestStreamScope&) = delete;
    KxLTestStreamScope& operator=(const KxLTestStreamScope&) = delete;
};

inline std::vector<uint8_t> KxLTestWrite(KxLTestStreamMode mode,
                                         const std::function<void(KxUWriteStream&)>& write) {
    KxUStreamBuffer buffer;
    KxUWriteStream w(&buffer);
    w.typed = mode.typed;
    w.doubles = mode.doubles;
    if (!w.Begin(false, false)) return {};
    write(w);
    if (!w.End()) return {};
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// Reads the first length bytes; returns the stream's error.
inline int32_t KxLTestRead(const std::vector<uint8_t>& bytes, size_t length, KxLTestStreamMode mode,
                           const std::function<void(KxUReadStream&)>& read) {
    KxUStreamBuffer buffer;
    buffer.SetBuffer(bytes.data(), length, 1);
    KxUReadStream r(&buffer);
    r.typed = mode.typed;
    r.doubles = mode.doubles;
    if (!r.Begin(false, false)) return -1;
    read(r);
    const int32_t error = r.error;
    r.End(true);
    return error;
}

// A real as it travels in the mode's precision.
inline double KxLTestStreamed(double value, KxLTestStreamMode mode) {
    return mode.doubles ? value : double(float(value));
}
