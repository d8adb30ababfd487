// Decoding the attribute arrays of a model load: every kind of a flat-shaded quad mesh over a wavy
// 128 x 128 grid (65,536 vertices, about 16,600 distinct points), and the 16-bit indices of 255
// row strips over a 256 x 256 grid, stored once with the document defaults plus quantised
// coordinates and once plain; the same mesh at 512 vertices. Each pass reads one array into the
// same, already sized, array. Baselines in the same run: memcpy of the decoded bytes, and the
// least loop a decoder of quantised coordinates can be: unpacking the table's fields through a
// 64-bit shift register into floats. Encoding: a quantised 256 x 256 grid against random points,
// and indices whose repeats lie out of reach against row strips.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/geometry/array.h"
#include "graphics/geometry/compress.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace {

// The runtime the arrays allocate from, up for the whole run.
const bool g_runtime = [] {
    KxUString::Init();
    return true;
}();

enum Kind { kCoords, kNormals, kColours, kTexCoords, kIndices, kKinds };

// Flags 63, 8 bits for normals, colours and texture coordinates, coordinates to 0.001.
KxOglCompressSettings Coded() {
    KxOglCompressSettings s;
    s.flags = 63;
    s.normalBits = s.colourBits = s.texCoordBits = 8;
    s.coordPrecision = s.coordPrecisionInUse = 0.001f;
    return s;
}

struct Mesh {
    KxOglArray arrays[kKinds];

    Mesh(int32_t quadsX, int32_t quadsY, int32_t stripGrid) {
        const int32_t vertices = quadsX * quadsY * 4;
        arrays[kCoords].Resize(KxOglElement::kFloat3, vertices);
        arrays[kNormals].Resize(KxOglElement::kShort3, vertices);
        arrays[kColours].Resize(KxOglElement::kUByte4, vertices);
        arrays[kTexCoords].Resize(KxOglElement::kFloat2, vertices);
        auto height = [](int32_t x, int32_t y) {
            return 0.5f * std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f);
        };
        int32_t v = 0;
        for (int32_t qy = 0; qy < quadsY; ++qy) {
            for (int32_t qx = 0; qx < quadsX; ++qx) {
                const int32_t corners[4][2] = {{qx, qy}, {qx + 1, qy}, {qx + 1, qy + 1}, {qx, qy + 1}};
                const int32_t quad = qy * quadsX + qx;
                // One quad in six lies flat: its face normal is an axis.
                const bool flat = quad % 6 == 0;
                float normal[3] = {0, 0, 1};
                if (!flat) {
                    const float dx = height(qx + 1, qy) - height(qx, qy);
                    const float dy = height(qx, qy + 1) - height(qx, qy);
                    const float length = std::sqrt(dx * dx + dy * dy + 1);
                    normal[0] = -dx / length;
                    normal[1] = -dy / length;
                    normal[2] = 1 / length;
                }
                for (const auto& c : corners) {
                    const float z = flat ? 0.0f : height(c[0], c[1]);
                    arrays[kCoords].SetFloat3(v, float(c[0]) * 0.1f, float(c[1]) * 0.1f, z);
                    arrays[kNormals].SetShort3(v, KxOglNormal(normal[0]), KxOglNormal(normal[1]),
                                               KxOglNormal(normal[2]));
                    const uint8_t shade = uint8_t((quad % 16) * 17);
                    arrays[kColours].SetUByte4(v, shade, uint8_t(255 - shade), 128, 255);
                    arrays[kTexCoords].SetFloat2(v, float(c[0]) / float(quadsX), float(c[1]) / float(quadsY));
                    ++v;
                }
            }
        }
        const int32_t rows = stripGrid - 1;
        arrays[kIndices].Resize(KxOglElement::kUInt16, rows * stripGrid * 2);
        int32_t i = 0;
        for (int32_t row = 0; row < rows; ++row) {
            for (int32_t column = 0; column < stripGrid; ++column) {
                arrays[kIndices].SetUInt16(i++, uint16_t(row * stripGrid + column));
                arrays[kIndices].SetUInt16(i++, uint16_t((row + 1) * stripGrid + column));
            }
        }
    }

    static int16_t KxOglNormal(float value) { return int16_t(value * 32767.0f); }
};

void WriteKind(const KxOglCompressSettings& s, KxUWriteStream* w, Kind kind, const KxOglArray& a) {
    switch (kind) {
        case kCoords:
            s.WriteCoords(w, a);
            break;
        case kNormals:
            s.WriteShortNormals(w, a);
            break;
        case kColours:
            s.WriteByteColours(w, a);
            break;
        case kTexCoords:
            s.WriteTexCoords(w, a);
            break;
        default:
            s.WriteShortIndices(w, a);
            break;
    }
}

void ReadKind(const KxOglCompressSettings& s, KxUReadStream* r, Kind kind, KxOglArray* a) {
    switch (kind) {
        case kCoords:
            s.ReadCoords(r, a);
            break;
        case kNormals:
            s.ReadShortNormals(r, a);
            break;
        case kColours:
            s.ReadByteColours(r, a);
            break;
        case kTexCoords:
            s.ReadTexCoords(r, a);
            break;
        default:
            s.ReadShortIndices(r, a);
            break;
    }
}

// One array of a mesh stored under some settings, in its own buffer.
struct Stored {
    KxOglCompressSettings settings;
    KxUStreamBuffer buffer;
    KxOglArray decoded;
};

Stored* Store(const Mesh& mesh, Kind kind, bool coded) {
    Stored* stored = new Stored;
    if (coded) stored->settings = Coded();
    KxUWriteStream w(&stored->buffer);
    w.schemaVersion = 449;
    w.Begin(false, false);
    WriteKind(stored->settings, &w, kind, mesh.arrays[kind]);
    w.End();
    return stored;
}

const Mesh& LargeMesh() {
    static const Mesh mesh(128, 128, 256);
    return mesh;
}

const Mesh& SmallMesh() {
    static const Mesh mesh(16, 8, 16);
    return mesh;
}

// Arguments: kind, coded (1) or plain (0), large (1) or small (0) mesh.
void BM_Decode(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    const Mesh& mesh = state.range(2) ? LargeMesh() : SmallMesh();
    Stored* stored = Store(mesh, kind, state.range(1) != 0);
    const int32_t bytes = mesh.arrays[kind].GetByteSize();
    stored->decoded.Resize(kind == kCoords ? KxOglElement::kFloat3 : KxOglElement::kUByte4, 0);
    {
        KxUReadStream r(&stored->buffer);
        r.Begin(false, false);
        r.dataVersion = 449;
        ReadKind(stored->settings, &r, kind, &stored->decoded);
        if (r.error || !stored->decoded.IsEqual(mesh.arrays[kind])) {
            // Quantised arrays differ from their source; only the size must agree.
            if (r.error || stored->decoded.GetByteSize() != bytes) state.SkipWithError("decoding failed");
        }
        r.End(false);
    }
    for (auto _ : state) {
        KxUReadStream r(&stored->buffer);
        r.Begin(false, false);
        r.dataVersion = 449;
        ReadKind(stored->settings, &r, kind, &stored->decoded);
        r.End(false);
        benchmark::DoNotOptimize(stored->decoded.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["stored"] = double(stored->buffer.GetLength());
    delete stored;
}
BENCHMARK(BM_Decode)
    ->ArgNames({"kind", "coded", "large"})
    ->ArgsProduct({{kCoords, kNormals, kColours, kTexCoords, kIndices}, {0, 1}, {1, 0}});

// The decoded bytes of the large mesh copied between two warm buffers.
void BM_MemcpyBaseline(benchmark::State& state) {
    const KxOglArray& source = LargeMesh().arrays[state.range(0)];
    std::vector<uint8_t> target(size_t(source.GetByteSize()));
    for (auto _ : state) {
        std::memcpy(target.data(), source.GetData(), target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * source.GetByteSize());
}
BENCHMARK(BM_MemcpyBaseline)->ArgName("kind")->DenseRange(kCoords, kIndices);

// The least a decoder of quantised coordinates does: count x 3 fields of the table's widths from
// plain words through a 64-bit shift register, written as q x step + minimum.
void BM_ReferenceUnpack(benchmark::State& state) {
    const int32_t count = LargeMesh().arrays[kCoords].GetCount(KxOglElement::kFloat3);
    const int32_t widths[3] = {14, 14, 10};
    std::vector<uint32_t> words(size_t(count) * 38 / 32 + 2);
    std::mt19937 random(3);
    for (uint32_t& word : words) word = uint32_t(random());
    std::vector<float> out(size_t(count) * 3);
    const float step[3] = {0.001f, 0.001f, 0.001f};
    const float minimum[3] = {0, 0, -0.5f};
    for (auto _ : state) {
        uint64_t reg = 0;
        int32_t held = 0;
        size_t next = 0;
        float* target = out.data();
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t c = 0; c < 3; ++c) {
                if (held < widths[c]) {
                    reg |= uint64_t(words[next++]) << (32 - held);
                    held += 32;
                }
                const uint32_t q = uint32_t(reg >> (64 - widths[c]));
                reg <<= widths[c];
                held -= widths[c];
                *target++ = float(q) * step[c] + minimum[c];
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * count * 12);
}
BENCHMARK(BM_ReferenceUnpack);

// Quantised points of a 256 x 256 grid (precision 1), or as many random points in the same box.
void BM_EncodePoints(benchmark::State& state) {
    const bool grid = state.range(0) != 0;
    KxOglArray points;
    points.Resize(KxOglElement::kFloat3, 65536);
    std::mt19937 random(11);
    for (int32_t i = 0; i < 65536; ++i) {
        if (grid) {
            points.SetFloat3(i, float(i % 256), float(i / 256), 0);
        } else {
            points.SetFloat3(i, float(random() % 256), float(random() % 256), float(random() % 256));
        }
    }
    KxOglCompressSettings s = Coded();
    s.coordPrecisionInUse = 1;
    KxUStreamBuffer buffer;
    for (auto _ : state) {
        KxUWriteStream w(&buffer);
        w.schemaVersion = 449;
        w.Begin(false, false);
        s.WriteCoords(&w, points);
        w.End();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_EncodePoints)->ArgName("grid")->Arg(1)->Arg(0);

// Indices whose repeats all lie more than 4,095 back, or the row strips of the large mesh.
void BM_EncodeIndices(benchmark::State& state) {
    const bool far = state.range(0) != 0;
    const KxOglArray& strips = LargeMesh().arrays[kIndices];
    const int32_t count = strips.GetCount(KxOglElement::kUInt16);
    KxOglArray indices;
    indices.Resize(KxOglElement::kUInt16, count);
    for (int32_t i = 0; i < count; ++i) {
        indices.SetUInt16(i, far ? uint16_t((i * 7 + 13) % 5000) : strips.UShorts()[i]);
    }
    const KxOglCompressSettings s = Coded();
    KxUStreamBuffer buffer;
    for (auto _ : state) {
        KxUWriteStream w(&buffer);
        w.schemaVersion = 449;
        w.Begin(false, false);
        s.WriteShortIndices(&w, indices);
        w.End();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_EncodeIndices)->ArgName("far")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
