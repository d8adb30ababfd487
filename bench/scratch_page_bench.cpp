// The scratch page file and the document's geometry page-out against plain work on the same
// objects in the same run: 10^5 small geometries written to a scratch page file, one page each,
// and read back page by page, against the same typed objects written through one archive (one
// zlib stream) into a file and read back in one go; and the geometry page-out's passes 3 and 6
// over a static culling tree of 10^6 leaves of one shape each against one plain visitor walk of it that reads
// each shape's geometry reference. Times are the thread's CPU time, the fastest of the rounds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "kernel/kernel_page_out.h"
#include "kernel/kernel_tool_testing.h"
#include "kernel/scratch_geom_page_file.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/partition.h"
#include "storage/file_url.h"
#include "storage/stream_file.h"
#include "viewer/culling_testing.h"

namespace {

constexpr int32_t kGeometries = 100000;
constexpr int32_t kShapes = 1000000;

std::vector<KxOglGeometry*>& Geometries() {
    static std::vector<KxOglGeometry*> geometries = [] {
        std::vector<KxOglGeometry*> made;
        for (int32_t i = 0; i < kGeometries; ++i) {
            const double x = double(i % 1000), y = double(i / 1000);
            KxOglGeometry* geometry =
                graphics_test::MakeBoxStrips({{x, y, 0}, {x + 0.5, y + 0.5, 1 + 0.001 * i}});
            geometry->AddRef();
            made.push_back(geometry);
        }
        return made;
    }();
    return geometries;
}

// Every page written, then every page read back; the number of geometries that came back.
int32_t ScratchRoundTrip() {
    auto* pageFile = new KxOpScratchGeomPageFile;
    pageFile->AddReference();
    for (KxOglGeometry* geometry : Geometries()) pageFile->WriteNode(geometry);
    int32_t back = 0;
    for (int32_t page = 1; page <= pageFile->GetPageCount(); ++page) {
        int32_t status = 0;
        if (auto* node = static_cast<KxOglNode*>(pageFile->LoadItem(page, 0, &status))) {
            ++back;
            KxOglNode::ReleaseIfUnreferenced(node);
        }
    }
    pageFile->Release();
    return back;
}

// The same objects through one archive over a plain file: one stream out, one stream in.
int32_t StreamRoundTrip(const KxUString& path) {
    int32_t back = 0;
    {
        KxUStreamFile file(path.GetData());
        KxOaArchive archive(&file, nullptr, nullptr);
        archive.BeginWrite(0);
        for (KxOglGeometry* geometry : Geometries())
            KxOglNode::WriteTyped(&archive.GetWriteStream(), geometry);
        archive.EndWrite();
        std::vector<KxOglNode*> read;
        read.reserve(size_t(kGeometries));
        archive.BeginRead(0);
        for (int32_t i = 0; i < kGeometries; ++i) {
            KxOglNode* node = KxOglNode::ReadTyped(&archive.GetReadStream(), KxOglGeometry::GetClassType());
            if (!node) break;
            read.push_back(node);
        }
        archive.EndRead(1);
        back = int32_t(read.size());
        for (KxOglNode* node : read) KxOglNode::ReleaseIfUnreferenced(node);
    }
    KxUSysFile::DeleteFile(path.GetData(), true);
    return back;
}

void BM_ScratchPagesAgainstOneStream(benchmark::State& state) {
    KxOpKernelTool::Init();
    KxUFileURL::Init();
    KxOpZavUtils::Init();
    KxUString path;
    KxUSysFile::MakeUniqueName(nullptr, u"kxbench", u"bin", &path);
    Geometries();
    Fastest scratch, stream;
    int32_t scratchBack = 0, streamBack = 0;
    TimeTakingTurns(
        state, &scratch, &stream, [&] { scratchBack = ScratchRoundTrip(); },
        [&] { streamBack = StreamRoundTrip(path); });
    state.counters["scratch_ms"] = 1e3 * scratch.seconds;
    state.counters["stream_ms"] = 1e3 * stream.seconds;
    state.counters["ratio"] = scratch.seconds / stream.seconds;
    Target(state, "all_back", scratchBack == kGeometries && streamBack == kGeometries);
    Target(state, "within_1.3x", scratch.seconds <= 1.3 * stream.seconds);
    KxOpZavUtils::Term();
    KxUFileURL::Terminate();
    KxOpKernelTool::Term();
}

// Counts the shapes a walk reaches and those whose geometry reference holds geometry: the same
// memory a geometry page-out must read, so that the difference is what the page-out adds.
class CountingVisitor : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override {
        ++shapes;
        const KxOglGeomRef* reference = static_cast<KxOaCoreShape*>(shape)->geometryRef;
        if (reference && reference->PeekGeometry()) ++resident;
    }
    int64_t shapes = 0;
    int64_t resident = 0;
};

// Never satisfied, so that every shape is offered.
class NeverEnough : public KxUPageOutProgress {
public:
    int32_t Check(int32_t freed) override {
        checks += 1 + freed;
        return 0;
    }
    int64_t checks = 0;
};

void BM_GeometryPageOutAgainstOneWalk(benchmark::State& state) {
    KxOpKernelTool::Init();
    {
        KxTestCullingScope culling;
        std::vector<KxOaCoreShape*> shapes;
        for (const KxLBox3f& box : KxTestScatteredBoxes(kShapes, 1000.0, 1.0, 43))
            shapes.push_back(KxTestMakeShape(box));
        // One shape a leaf: 10^6 leaves.
        KxOcHierarchyBuilder builder(1);
        for (KxOaCoreShape* shape : shapes) builder.AddShape(shape);
        KxOcStaticBase* root = builder.BuildStatic();
        root->Update(root->flags);
        KxOpTestToolKernel kernel(nullptr);
        auto* scene = new KxOaPartition(2);
        kernel.SetCurrentPartition(scene);
        scene->SetHierarchy(root);
        KxOpKernelGeomPageOut pageOut(&kernel);
        Fastest passes, walk;
        NeverEnough progress;
        CountingVisitor counter;
        TimeTakingTurns(
            state, &passes, &walk,
            [&] {
                benchmark::DoNotOptimize(pageOut.PageOut(0, 0, 0, 3, &progress));
                benchmark::DoNotOptimize(pageOut.PageOut(0, 0, 0, 6, &progress));
            },
            [&] { root->Accept(&counter, 0, nullptr); });
        state.counters["passes_ms"] = 1e3 * passes.seconds;
        state.counters["walk_ms"] = 1e3 * walk.seconds;
        state.counters["ratio"] = passes.seconds / walk.seconds;
        state.counters["depth"] = KxOpKernelGeomPageOutVisitor::GetCullingDepth(root);
        NeverEnough coarse;
        pageOut.PageOut(0, 0, 0, 3, &coarse);
        state.counters["pass3_shapes"] = double(coarse.checks);
        Target(state, "every_shape_offered", progress.checks >= kShapes && counter.shapes >= kShapes);
        Target(state, "within_1.5x", passes.seconds <= 1.5 * walk.seconds);
        kernel.SetCurrentPartition(nullptr);
    }
    KxOpKernelTool::Term();
}

}  // namespace

BENCHMARK(BM_ScratchPagesAgainstOneStream)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeometryPageOutAgainstOneWalk)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
