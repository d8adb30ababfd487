// The software occlusion worker against the same work done on the posting thread, at 1024 x 768:
// 10,000 occluders of 512 triangles posted in batches the channel takes, against rasterising the
// same shapes into the same depth buffer directly (target within 1.2x); 100,000 box queries posted
// and read back once the worker has run them, against TestBox on the same buffer (target within
// 1.5x). Wall time, since two threads work; the fastest of the rounds, the two sides taking turns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/geometry/geometry.h"
#include "math/box.h"
#include "runtime/string.h"
#include "runtime/thread.h"
#include "scene/core_shape.h"
#include "viewer/camera.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/software_occlusion.h"
#include "viewer/software_occlusion_testing.h"

namespace {

using Worker = KxOaSoftwareOcclusionCuller;

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kOccluders = 10000;
constexpr int32_t kTriangles = 512;
constexpr int32_t kGeometries = 100;
constexpr int32_t kQueries = 100000;
constexpr int32_t kBatch = int32_t(Worker::kChannelCapacity / 2);

double WallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A microsecond without a lock: looking at the worker's results takes the lock it appends
// under, so that looking in a tight loop would slow the worker down.
void Pause() {
    const double until = WallNow() + 1e-6;
    while (WallNow() < until) {
    }
}

struct WallFastest {
    void Keep(double start) { seconds = std::min(seconds, WallNow() - start); }
    double seconds = 1e300;
};

// The occluders: 100 geometries, each placed 100 times over the view at depths 60 to 150; and the
// worker with its camera.
class Scene {
public:
    Scene() {
        KxUString::Init();
        KxUThread::Init();
        KxOglGeometry::Init();
        KxOcTraversable::Init();
        KxOaCoreShape::Initialise();
        camera.position = {0, 0, 0};
        camera.aspect = double(kWidth) / kHeight;
        camera.height = 1.0;
        camera.near = 1;
        camera.far = 1000;
        for (int32_t i = 0; i < kOccluders; ++i) {
            const int32_t kind = i % kGeometries;
            const KxLVec3f at = {-60.0 + 120.0 * double(i % 100) / 100.0,
                                 -45.0 + 90.0 * double(i / 100) / 100.0, -60.0 - 10.0 * double((i * 7) % 10)};
            KxOaCoreShape* shape;
            if (i < kGeometries) {
                const float half = 2.0f + 0.05f * float(kind);
                shape = occlusion_test::MakeGridShape(-half, -half, half, half, 0, kTriangles, at);
            } else {
                shape = new KxOaCoreShape;
                shape->SetGeometryRefFrom(occluders[size_t(kind)]);
                KxLTransform3f placement;
                KxLTransform3f::Translate(&placement, &at);
                shape->SetTransform(&placement);
            }
            occluders.push_back(shape);
        }
        wall = occlusion_test::MakeGridShape(-200, -200, 0, 200, -50, 2, {0, 0, 0});
        boxes.reserve(kQueries);
        for (int64_t i = 0; i < kQueries; ++i) {
            const double x = -70.0 + 140.0 * double((i * 7919) % 1000) / 1000.0;
            const double y = -50.0 + 100.0 * double((i * 104729) % 1000) / 1000.0;
            const double z = -60.0 - 90.0 * double((i * 31) % 100) / 100.0;
            boxes.push_back({{x - 1, y - 1, z - 1}, {x + 1, y + 1, z + 1}});
        }
        Worker::StartFrame(&worker, kWidth, kHeight, 1.0, &camera);
        worker->EndFrame();
    }
    ~Scene() {
        delete worker;
        delete wall;
        for (KxOaCoreShape* shape : occluders) delete shape;
        KxOaCoreShape::Terminate();
        KxOcTraversable::Term();
        KxOglGeometry::Term();
        KxUThread::Term();
        KxUString::Term();
    }

    // Returns once the worker has run everything posted and sleeps on the empty channel. With
    // nothing left queued the reader's waiting flag is current, so the wait cannot end early.
    void WaitUntilRun() {
        while (worker->jobs.GetCount() != 0) std::this_thread::yield();
        worker->jobs.WaitForReader();
    }

    // Direct rasterisation into the worker's own buffer, outside a frame (the worker is idle).
    void PrepareDirect() {
        KxOglSoftwareDepthBuffer& buffer = worker->depthBuffer;
        buffer.Resize();
        buffer.Clear();
        buffer.BeginFrame();
    }

    KxNvCamera camera;
    Worker* worker = nullptr;
    std::vector<KxOaCoreShape*> occluders;
    KxOaCoreShape* wall = nullptr;
    std::vector<KxLBox3f> boxes;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_OccludersOnTheWorkerAgainstDirect(benchmark::State& state) {
    Scene& scene = TheScene();
    Worker* worker = scene.worker;
    WallFastest posted, direct;
    int64_t round = 0;
    int32_t visibleWorker = 0, visibleDirect = 0, refused = 0;
    for (auto _ : state) {
        auto posting = [&] {
            const double start = WallNow();
            Worker::StartFrame(&worker, kWidth, kHeight, 1.0, &scene.camera);
            for (int32_t i = 0; i < kOccluders; ++i) {
                // A full batch waits until the worker has taken half the channel.
                if (i % kBatch == 0 && i > 0)
                    while (worker->jobs.GetCount() > uint32_t(kBatch)) std::this_thread::yield();
                worker->PostOccluder(scene.occluders[size_t(i)]);
            }
            scene.WaitUntilRun();
            worker->WaitIdle();
            visibleWorker = worker->occludersVisible;
            refused = worker->occludersRefused;
            worker->EndFrame();
            posted.Keep(start);
        };
        auto rasterising = [&] {
            const double start = WallNow();
            scene.PrepareDirect();
            int32_t visible = 0;
            for (KxOaCoreShape* shape : scene.occluders)
                visible +=
                    shape->RenderOcclusion(&worker->depthBuffer, shape->GetGeometryRef()->PeekGeometry());
            visibleDirect = visible;
            direct.Keep(start);
        };
        TakeTurns(&round, posting, rasterising);
    }
    state.counters["worker_ms"] = 1e3 * posted.seconds;
    state.counters["direct_ms"] = 1e3 * direct.seconds;
    state.counters["worker_x_direct"] = posted.seconds / direct.seconds;
    state.counters["visible_worker"] = visibleWorker;
    state.counters["visible_direct"] = visibleDirect;
    state.counters["refused"] = refused;
    Target(state, "within_1.2x", posted.seconds <= 1.2 * direct.seconds);
}

void BM_BoxQueriesOnTheWorkerAgainstDirect(benchmark::State& state) {
    Scene& scene = TheScene();
    Worker* worker = scene.worker;
    std::vector<KxOaSoftwareOcclusionQuery*> inFlight;
    inFlight.reserve(kQueries);
    WallFastest posted, direct;
    int64_t round = 0;
    int32_t visibleWorker = 0, visibleDirect = 0;
    for (auto _ : state) {
        auto posting = [&] {
            Worker::StartFrame(&worker, kWidth, kHeight, 1.0, &scene.camera);
            worker->PostOccluder(scene.wall);
            scene.WaitUntilRun();
            const double start = WallNow();
            // As many in flight as the channel holds: each result is read once its completion has
            // come back with a later post, so that the worker never runs dry.
            int32_t visible = 0;
            size_t read = 0;
            for (int32_t i = 0; i < kQueries; ++i) {
                while (inFlight.size() - read == Worker::kChannelCapacity) {
                    if (worker->IsDone(inFlight[read]))
                        visible += worker->TakeResult(inFlight[read++]);
                    else
                        Pause();
                }
                inFlight.push_back(worker->PostBoxQuery(&scene.boxes[size_t(i)]));
                while (read < inFlight.size() && inFlight[read]->done)
                    visible += worker->TakeResult(inFlight[read++]);
            }
            scene.WaitUntilRun();
            for (; read < inFlight.size(); ++read) visible += worker->TakeResult(inFlight[read]);
            inFlight.clear();
            posted.Keep(start);
            visibleWorker = visible;
            worker->EndFrame();
        };
        auto testing = [&] {
            scene.PrepareDirect();
            KxOglSoftwareDepthBuffer& buffer = worker->depthBuffer;
            scene.wall->RenderOcclusion(&buffer, scene.wall->GetGeometryRef()->PeekGeometry());
            const double start = WallNow();
            int32_t visible = 0;
            for (const KxLBox3f& box : scene.boxes) {
                buffer.SetTranslation(&box.min);
                const float size[6] = {0,
                                       0,
                                       0,
                                       float(box.max.x - box.min.x),
                                       float(box.max.y - box.min.y),
                                       float(box.max.z - box.min.z)};
                visible += buffer.impl->TestBox(size);
            }
            direct.Keep(start);
            visibleDirect = visible;
        };
        TakeTurns(&round, posting, testing);
    }
    state.counters["worker_ms"] = 1e3 * posted.seconds;
    state.counters["direct_ms"] = 1e3 * direct.seconds;
    state.counters["worker_x_direct"] = posted.seconds / direct.seconds;
    state.counters["visible_worker"] = visibleWorker;
    state.counters["visible_direct"] = visibleDirect;
    Target(state, "within_1.5x", posted.seconds <= 1.5 * direct.seconds);
}

}  // namespace

BENCHMARK(BM_OccludersOnTheWorkerAgainstDirect)->Unit(benchmark::kMillisecond)->Iterations(16);
BENCHMARK(BM_BoxQueriesOnTheWorkerAgainstDirect)->Unit(benchmark::kMillisecond)->Iterations(40);

BENCHMARK_MAIN();
