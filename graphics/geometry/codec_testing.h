#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/geometry/array.h"
#include "graphics/geometry/compress.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// Untyped binary object streams over memory, as the geometry coder's tests, fuzz harness and
// seed writer drive it: bytes written by a function, a read stream over given bytes, the ten
// entry-point pairs, and a small mesh of every kind.
namespace codec_test {

using Bytes = std::vector<uint8_t>;
using Floats = std::vector<float>;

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
    Reader(const Bytes& bytes, int32_t version) : Reader(bytes.data(), bytes.size(), version) {}
    Reader(const uint8_t* bytes, size_t size, int32_t version) : stream(&m_sink) {
        m_sink.SetBuffer(bytes, size, 1);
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

inline void Fill(KxOglArray* array, KxOglElement kind, const Floats& values) {
    const int32_t components = KxOglGetElementInfo(kind).components;
    array->Resize(kind, int32_t(values.size()) / components);
    if (!values.empty()) std::memcpy(array->Floats(), values.data(), values.size() * sizeof(float));
}

template <typename T>
void FillValues(KxOglArray* array, KxOglElement kind, const std::vector<T>& values) {
    const int32_t components = KxOglGetElementInfo(kind).components;
    array->Resize(kind, int32_t(values.size()) / components);
    if (!values.empty()) std::memcpy(array->GetData(), values.data(), values.size() * sizeof(T));
}

using WriteEntry = void (KxOglCompressSettings::*)(KxUWriteStream*, const KxOglArray&) const;
using ReadEntry = void (KxOglCompressSettings::*)(KxUReadStream*, KxOglArray*) const;

struct EntryPair {
    const char* name;
    KxOglElement kind;
    WriteEntry write;
    ReadEntry read;
};

inline const EntryPair kEntries[] = {
    {"coordinates", KxOglElement::kFloat3, &KxOglCompressSettings::WriteCoords,
     &KxOglCompressSettings::ReadCoords},
    {"normals", KxOglElement::kFloat3, &KxOglCompressSettings::WriteNormals,
     &KxOglCompressSettings::ReadNormals},
    {"short normals", KxOglElement::kShort3, &KxOglCompressSettings::WriteShortNormals,
     &KxOglCompressSettings::ReadShortNormals},
    {"colours", KxOglElement::kFloat4, &KxOglCompressSettings::WriteColours,
     &KxOglCompressSettings::ReadColours},
    {"byte colours", KxOglElement::kUByte4, &KxOglCompressSettings::WriteByteColours,
     &KxOglCompressSettings::ReadByteColours},
    {"texture coordinates", KxOglElement::kFloat2, &KxOglCompressSettings::WriteTexCoords,
     &KxOglCompressSettings::ReadTexCoords},
    {"strip lengths", KxOglElement::kInt32, &KxOglCompressSettings::WriteStripLengths,
     &KxOglCompressSettings::ReadStripLengths},
    {"short strip lengths", KxOglElement::kUInt16, &KxOglCompressSettings::WriteShortStripLengths,
     &KxOglCompressSettings::ReadShortStripLengths},
    {"indices", KxOglElement::kInt32, &KxOglCompressSettings::WriteIndices,
     &KxOglCompressSettings::ReadIndices},
    {"short indices", KxOglElement::kUInt16, &KxOglCompressSettings::WriteShortIndices,
     &KxOglCompressSettings::ReadShortIndices},
};

// A small mesh of every kind, written one array after another in the order of kEntries.
inline Bytes SampleMesh(const KxOglCompressSettings& settings) {
    return WriteBytes(449, [&](KxUWriteStream& s) {
        KxOglArray array;
        Floats points;
        Floats normals;
        Floats colours;
        Floats tex;
        for (int32_t i = 0; i < 48; ++i) {
            const float x = float(i % 4);
            const float y = float(i / 4 % 4);
            points.insert(points.end(), {x * 0.5f, y * 0.5f, std::sin(x + y)});
            normals.insert(normals.end(), {i % 6 == 0 ? 1.0f : 0.6f, 0, i % 6 == 0 ? 0.0f : 0.8f});
            colours.insert(colours.end(), {float(i % 3) / 2, 0.25f, 1, 1});
            tex.insert(tex.end(), {x / 3, y / 3});
        }
        Fill(&array, KxOglElement::kFloat3, points);
        settings.WriteCoords(&s, array);
        Fill(&array, KxOglElement::kFloat3, normals);
        settings.WriteNormals(&s, array);
        FillValues<int16_t>(&array, KxOglElement::kShort3, {32767, 0, 0, 100, -200, 300, 32767, 0, 0});
        settings.WriteShortNormals(&s, array);
        Fill(&array, KxOglElement::kFloat4, colours);
        settings.WriteColours(&s, array);
        FillValues<uint8_t>(&array, KxOglElement::kUByte4, {1, 2, 3, 4, 255, 128, 0, 9, 1, 2, 3, 4});
        settings.WriteByteColours(&s, array);
        Fill(&array, KxOglElement::kFloat2, tex);
        settings.WriteTexCoords(&s, array);
        FillValues<int32_t>(&array, KxOglElement::kInt32, {3, 5, 4, 12});
        settings.WriteStripLengths(&s, array);
        FillValues<uint16_t>(&array, KxOglElement::kUInt16, {3, 5, 4});
        settings.WriteShortStripLengths(&s, array);
        FillValues<int32_t>(&array, KxOglElement::kInt32, {0, 1, 2, 2, 1, 3, 9000, 3, 3, 0});
        settings.WriteIndices(&s, array);
        FillValues<uint16_t>(&array, KxOglElement::kUInt16, {0, 1, 2, 1, 3, 4, 65535});
        settings.WriteShortIndices(&s, array);
    });
}

// Reads a mesh's arrays in order until the stream fails; the stream's error.
inline int32_t ReadMesh(const KxOglCompressSettings& settings, const uint8_t* bytes, size_t size) {
    Reader reader(bytes, size, 449);
    KxOglArray array;
    for (const EntryPair& e : kEntries) {
        (settings.*e.read)(&reader.stream, &array);
        if (reader.stream.error) break;
    }
    return reader.stream.error;
}

inline int32_t ReadMesh(const KxOglCompressSettings& settings, const Bytes& bytes) {
    return ReadMesh(settings, bytes.data(), bytes.size());
}

}  // namespace codec_test
