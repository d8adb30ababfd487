#pragma once
#include <cstdint>
#include <vector>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// Untyped binary object streams over memory, as the geometry coder's tests, fuzz harness and
// benchmark drive it: bytes written by a function, and a read stream over given bytes.
namespace codec_test {

using Bytes = std::vector<uint8_t>;

// Writes through write(stream) at a format version; the bytes, and the stream's error in *error.
template <typename Write>
Bytes WriteBytes(int32_t version, Write write, int32_t* error = nullptr) {
    KxUStreamBuffer sink;
    KxUWriteStream stream(&sink);
    stream.schemaVersion = version;
    stream.Begin(false, false);
    write(stream);
    stream.End();
    if (error) *error = stream.error;
    return Bytes(sink.GetData(), sink.GetData() + sink.GetLength());
}

// A read stream over a copy of bytes, begun without header at a format version.
class Reader {
public:
    Reader(const Bytes& bytes, int32_t version) : stream(&m_sink) {
        m_sink.SetBuffer(bytes.data(), bytes.size(), 1);
        stream.Begin(false, false);
        stream.dataVersion = version;
    }
    ~Reader() { stream.End(false); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    KxUReadStream stream;

private:
    KxUStreamBuffer m_sink;
};

}  // namespace codec_test
