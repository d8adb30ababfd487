// The software depth buffer on one thread, each raster forced: occluder meshes of 8, 32 and 512
// pixel triangles in four layers, each nearer than the last, at 1920 x 1080 and 960 x 540, against a
// plain scanline loop over the same points; box tests behind and in front of a full-view occluder;
// and the projection of 100,000 points. Counters are per second; "allocations" counts the engine
// allocator's and the heap's allocations inside the timed loop, which should stay 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/counting_new.h"
#include "graphics/occlusion/depth_raster_scalar.h"
#include "graphics/occlusion/depth_raster_sse2.h"
#include "graphics/occlusion/depth_raster_sse4.h"
#include "graphics/occlusion/software_depth_buffer.h"
#include "math/rotation.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "runtime/sys_info.h"

namespace {

// Times each depth raster by feeding it synthetic geometry directly, without a scene or a culler.
// Every benchmark first asks whether its raster can run, then has a buffer built with that raster
// installed and its frame begun, and does one untimed pass so that stores have grown before
// allocations are read. Meshes then go through a fixed sequence of projecting the points,
// beginning the shape, drawing triangles by index and flushing. The scanline baseline uses the
// same meshes, matrix and depth storage but bypasses that sequence. The enumerators double as
// benchmark arguments and as indices into the label table.
enum Kind { kScalar, kSSE2, kSSE4, kBaseline };
// Indexed by Kind, so the order must follow the enumerators.
const char* const kKindNames[] = {"Scalar", "SSE2", "SSE4", "Baseline"};
constexpr int32_t kLayers = 4;

// Ask this before MakeBuffer: in a build without the vector rasters, MakeBuffer installs no
// implementation for kSSE2 or kSSE4, and the benchmarks use buffer->impl straight away. The scalar
// raster and the baseline run in any build.
bool Runs(Kind kind) {
#if KX_DEPTH_RASTER_VECTOR
    if (kind == kSSE2) return KxUSysInfo::HasSSE2();
    if (kind == kSSE4) return KxUSysInfo::HasSSE41();
    return true;
#else
    return kind == kScalar || kind == kBaseline;
#endif
}

// A buffer over a width x height view, orthographic so that a point (x, y) lands on pixel
// (x, height - y), with the raster of kind (the scalar one for the baseline, which only borrows
// the storage and the frame set-up).
std::unique_ptr<KxOglSoftwareDepthBuffer> MakeBuffer(Kind kind, int32_t width, int32_t height) {
    auto buffer = std::make_unique<KxOglSoftwareDepthBuffer>();
#if KX_DEPTH_RASTER_VECTOR
    if (kind == kSSE2) buffer->SetImplementation(new KxOglSoftwareDepthBufferSSE2(buffer.get()));
    if (kind == kSSE4) buffer->SetImplementation(new KxOglSoftwareDepthBufferSSE4(buffer.get()));
#endif
    if (kind == kScalar || kind == kBaseline)
        buffer->SetImplementation(new KxOglSoftwareDepthBufferScalar(buffer.get()));
    // The view size has to be in place before Resize, which is given no size of its own.
    buffer->viewWidth = width;
    buffer->viewHeight = height;
    buffer->SetOrthographic(0, width, 0, height, 1, 100);
    // An identity rotation at the origin makes world and view coordinates the same, so meshes can
    // be given in pixels, with depths from -1 (near) to -100 (far).
    const KxLRotation level = {0, 0, 0, 1};
    const KxLVec3f origin = {0, 0, 0};
    buffer->SetCamera(&level, &origin);
    buffer->Resize();
    buffer->Clear();
    buffer->BeginFrame();
    return buffer;
}

// A regular mesh of square quads of side `side` pixels, two front-facing triangles each, over the
// whole view at depth z.
struct Mesh {
    std::vector<float> points;
    std::vector<int32_t> triangles;
};

// Points are shared between neighbouring quads and run row by row from the top of the view.
// Triangles index them in threes, and both triangles of a quad turn the same way.
Mesh MakeMesh(int32_t width, int32_t height, int32_t side, float z) {
    Mesh mesh;
    // Rounds up, plus one for the closing line of points, so the mesh may overhang the view but
    // never falls short. For 1920 x 1080 and side 32 this gives 61 columns and 35 rows, the last
    // row lying at y = -8.
    const int32_t columns = (width + side - 1) / side + 1, rows = (height + side - 1) / side + 1;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            mesh.points.insert(mesh.points.end(), {float(c * side), float(height - r * side), z});
    for (int32_t r = 0; r + 1 < rows; ++r)
        for (int32_t c = 0; c + 1 < columns; ++c) {
            // The quad's top left point. With 3 columns, the quad at r = 1, c = 0 has i = 3 and
            // gives triangles 3, 4, 7 and 3, 7, 6, which share the diagonal from 3 to 7.
            const int32_t i = r * columns + c;
            mesh.triangles.insert(mesh.triangles.end(),
                                  {i, i + 1, i + columns + 1, i, i + columns + 1, i + columns});
        }
    return mesh;
}

// The baseline: project with the same combined matrix, then per triangle order by y, walk rows at
// their centres between the two active edges and step the plane's depth along the span.
class ScanlineBaseline {
public:
    // Needs a raster whose frame has begun, since it reads the combined matrix from it. Writes
    // straight into samples, taken as rows of width floats.
    void Draw(const KxOglSoftwareDepthBufferScalar& raster, float* samples, int32_t width, int32_t height,
              const Mesh& mesh) {
        const size_t count = mesh.points.size() / 3;
        // Keeps its capacity between calls, so only the first draw of the largest mesh allocates.
        projected.resize(count * 3);
        const float* m = raster.combined;
        for (size_t i = 0; i < count; ++i) {
            const float* p = &mesh.points[3 * i];
            // Points are row vectors: the translation sits in m[12] to m[14], and w comes from
            // every fourth element.
            const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
            projected[3 * i] = (p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12]) / w;
            projected[3 * i + 1] = (p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13]) / w;
            projected[3 * i + 2] = (p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]) / w;
        }
        for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
            Triangle(&projected[3 * size_t(mesh.triangles[t])], &projected[3 * size_t(mesh.triangles[t + 1])],
                     &projected[3 * size_t(mesh.triangles[t + 2])], samples, width, height);
    }

private:
    static void Triangle(const float* a, const float* b, const float* c, float* samples, int32_t width,
                         int32_t height) {
        // Three compare-and-swaps sort the corners so that a.y <= b.y <= c.y. This may reverse the
        // winding, so area can have either sign; the depth slopes divide by it and come out the
        // same.
        if (a[1] > b[1]) std::swap(a, b);
        if (b[1] > c[1]) std::swap(b, c);
        if (a[1] > b[1]) std::swap(a, b);
        const float area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
        // Degenerate triangles leave here, before the divisions by area and by the height of the
        // edge from a to c.
        if (area == 0.0f || c[1] == a[1]) return;
        // The depth plane z = a.z + dzdx (x - a.x) + dzdy (y - a.y).
        const float dzdx = ((b[2] - a[2]) * (c[1] - a[1]) - (c[2] - a[2]) * (b[1] - a[1])) / area;
        const float dzdy = ((c[2] - a[2]) * (b[0] - a[0]) - (b[2] - a[2]) * (c[0] - a[0])) / area;
        // Takes the rows whose centre lies in [a.y, c.y), clamped to the buffer. For a.y = 2.5 and
        // c.y = 4.5 these are rows 2 and 3; row 4, centred on 4.5, is left to the triangle below,
        // so a shared edge is not drawn twice.
        const int32_t y0 = std::max(int32_t(std::ceil(a[1] - 0.5f)), 0);
        const int32_t y1 = std::min(int32_t(std::ceil(c[1] - 0.5f)), height);
        for (int32_t y = y0; y < y1; ++y) {
            const float yc = float(y) + 0.5f;
            // The long edge from a to c bounds every row. The other bound is a to b above the
            // middle corner and b to c from there on.
            const float xl = a[0] + (c[0] - a[0]) * (yc - a[1]) / (c[1] - a[1]);
            const float* s0 = yc < b[1] ? a : b;
            const float* s1 = yc < b[1] ? b : c;
            const float xs =
                s1[1] == s0[1] ? s1[0] : s0[0] + (s1[0] - s0[0]) * (yc - s0[1]) / (s1[1] - s0[1]);
            // The middle corner may lie on either side of the long edge, hence the ordering.
            // Columns follow the same centre rule as rows.
            const float left = std::min(xl, xs), right = std::max(xl, xs);
            const int32_t x0 = std::max(int32_t(std::ceil(left - 0.5f)), 0);
            const int32_t x1 = std::min(int32_t(std::ceil(right - 0.5f)), width);
            // Evaluated at the centre of x0 after clamping, so a span cut off at the left border
            // still starts with the right depth.
            float z = a[2] + dzdx * (float(x0) + 0.5f - a[0]) + dzdy * (yc - a[1]);
            float* row = samples + size_t(y) * size_t(width);
            // A larger value is nearer, and a tie keeps the sample already there.
            for (int32_t x = x0; x < x1; ++x, z += dzdx)
                if (z > row[x]) row[x] = z;
        }
    }

    std::vector<float> projected;
};

// A figure in bytes rather than a number of allocations, so callers only compare two readings and
// add 1 if they differ.
uint64_t EngineAllocations() {
    return KxUMemory::GetAllocatedBytes();
}

void Occluders(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    const int32_t width = int32_t(state.range(1)), height = width * 9 / 16;
    const int32_t pixels = int32_t(state.range(2));
    if (!Runs(kind)) {
        state.SkipWithError("the processor lacks this raster");
        return;
    }
    // Half a square of this side holds the wanted number of pixels: 8, 32 and 512 pixels give
    // sides of 4, 8 and 32.
    const int32_t side = int32_t(std::lround(std::sqrt(2.0 * pixels)));
    std::vector<Mesh> layers;
    // Depths -50, -40, -30 and -20, drawn far to near, so each layer overwrites the whole view and
    // no work is saved by an earlier one.
    for (int32_t l = 0; l < kLayers; ++l) layers.push_back(MakeMesh(width, height, side, -50.0f + 10.0f * l));
    auto buffer = MakeBuffer(kind, width, height);
    KxOglSoftwareDepthBufferImpl* raster = buffer->impl;
    ScanlineBaseline baseline;
    auto frame = [&] {
        // Without this, later rounds would meet the nearest layer's depths from the round before
        // and the depth test would turn every sample away.
        buffer->Clear();
        for (const Mesh& mesh : layers) {
            if (kind == kBaseline) {
                // The cast holds because MakeBuffer installs the scalar raster for the baseline
                // too.
                baseline.Draw(*static_cast<KxOglSoftwareDepthBufferScalar*>(raster), buffer->depth,
                              buffer->bufferWidth, buffer->bufferHeight, mesh);
                continue;
            }
            // DrawTriangle takes indices into the points projected last, so each mesh must be
            // projected before its own triangles are drawn.
            raster->TransformVertices(mesh.points.data(), int32_t(mesh.points.size() / 3));
            buffer->BeginShape();
            const int32_t* t = mesh.triangles.data();
            for (size_t i = 0; i + 2 < mesh.triangles.size(); i += 3)
                raster->DrawTriangle(t[i], t[i + 1], t[i + 2]);
            raster->Flush();
        }
    };
    frame();  // the stores grow to the largest shape here
    const long heapBefore = g_allocations.load();
    const uint64_t engineBefore = EngineAllocations();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(buffer->depth[0]);
    }
    const double allocations =
        double(g_allocations.load() - heapBefore) + double(EngineAllocations() != engineBefore);
    // All layers have the same number of triangles. At 1920 wide with 512 pixel triangles that is
    // 60 * 34 * 2 = 4080 each, 16,320 a frame.
    const double triangles = double(layers[0].triangles.size() / 3) * kLayers;
    // The value is for one iteration; this flag multiplies it by the iterations and divides by the
    // time.
    state.counters["triangles"] =
        benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["samples"] =
        benchmark::Counter(double(buffer->bufferWidth) * buffer->bufferHeight * kLayers,
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocations"] = allocations;
    state.SetLabel(kKindNames[kind]);
}

void BoxTests(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    const bool hidden = state.range(1) != 0;
    if (!Runs(kind)) {
        state.SkipWithError("the processor lacks this raster");
        return;
    }
    constexpr int32_t kWidth = 1920, kHeight = 1080, kBoxes = 10000;
    auto buffer = MakeBuffer(kind, kWidth, kHeight);
    KxOglSoftwareDepthBufferImpl* raster = buffer->impl;
    // Side 960 gives 2 x 2 quads, so eight large triangles cover the view at depth -50.
    const Mesh occluder = MakeMesh(kWidth, kHeight, 960, -50);
    raster->TransformVertices(occluder.points.data(), int32_t(occluder.points.size() / 3));
    buffer->BeginShape();
    for (size_t i = 0; i + 2 < occluder.triangles.size(); i += 3)
        raster->DrawTriangle(occluder.triangles[i], occluder.triangles[i + 1], occluder.triangles[i + 2]);
    raster->Flush();
    // The triangles went straight to the raster, so the buffer's empty mark is cleared by hand
    // before the tests.
    buffer->empty = false;
    std::vector<float> boxes;
    // Hidden boxes span depths -63 to -60, behind the occluder at -50; visible ones span -43 to
    // -40, in front of it.
    const float z = hidden ? -60.0f : -40.0f;
    for (int32_t i = 0; i < kBoxes; ++i) {
        // Spreads the boxes over the view while keeping each wholly inside: x stays below 1880 and
        // the box is 32 wide, so it ends before 1920. The fractions keep the edges off pixel
        // borders.
        const float x = float((i * 37) % (kWidth - 40)) + 0.3f, y = float((i * 53) % (kHeight - 40)) + 0.7f;
        boxes.insert(boxes.end(), {x, y, z - 3, x + 32, y + 32, z});
    }
    int32_t visible = 0;
    const long heapBefore = g_allocations.load();
    for (auto _ : state) {
        visible = 0;
        for (int32_t i = 0; i < kBoxes; ++i) visible += raster->TestBox(&boxes[6 * size_t(i)]);
        benchmark::DoNotOptimize(visible);
    }
    const double allocations = double(g_allocations.load() - heapBefore);
    // Checks the last round's count, so a raster that answers wrongly is reported as an error
    // instead of a speed.
    if (visible != (hidden ? 0 : kBoxes)) state.SkipWithError("the boxes were not answered as placed");
    state.counters["boxes"] = benchmark::Counter(kBoxes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocations"] = allocations;
    state.SetLabel(std::string(kKindNames[kind]) + (hidden ? " hidden" : " visible"));
}

void Projection(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    if (!Runs(kind)) {
        state.SkipWithError("the processor lacks this raster");
        return;
    }
    constexpr int32_t kPoints = 100000;
    auto buffer = MakeBuffer(kind, 1920, 1080);
    std::vector<float> points;
    // The points stay within the view and between the near and far planes: x up to 1899, y up to
    // 884 and z from -5 to -94.
    for (int32_t i = 0; i < kPoints; ++i)
        points.insert(points.end(), {float(i % 1900), float((i / 1900) * 17 % 1080), -5.0f - float(i % 90)});
    // An untimed call first, so that the store for the projected points has already grown when the
    // counters are read.
    buffer->impl->TransformVertices(points.data(), kPoints);
    const long heapBefore = g_allocations.load();
    const uint64_t engineBefore = EngineAllocations();
    for (auto _ : state) {
        buffer->impl->TransformVertices(points.data(), kPoints);
        // Makes the compiler treat the projected points as read, so the repeated calls are not
        // dropped.
        benchmark::ClobberMemory();
    }
    const double allocations =
        double(g_allocations.load() - heapBefore) + double(EngineAllocations() != engineBefore);
    state.counters["points"] = benchmark::Counter(kPoints, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocations"] = allocations;
    state.SetLabel(kKindNames[kind]);
}

// The lists follow the order of state.range: raster, view width, pixels per triangle.
BENCHMARK(Occluders)
    ->ArgsProduct({{kBaseline, kScalar, kSSE2, kSSE4}, {1920, 960}, {8, 32, 512}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BoxTests)
    ->ArgsProduct({{kScalar, kSSE2, kSSE4}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// No baseline here: it is set up with the scalar raster, so it would time the same projection
// twice.
BENCHMARK(Projection)
    ->ArgsProduct({{kScalar, kSSE2, kSSE4}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the string runtime is up before any benchmark runs
// and is taken down after the last.
int main(int argc, char** argv) {
    KxUString::Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KxUString::Term();
    return 0;
}
