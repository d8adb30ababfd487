// The render context drawing a complete frame: 100,000 instanced 12-triangle boxes in a static
// hierarchy on a 1024 by 768 OSMesa viewer, one frame that is not progressive, against a plain loop
// issuing the same draws (push, translate, glDrawArrays, pop) of the same vertices; and, with a
// render hook that draws nothing, the heap allocations of a frame after the first.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/counting_new.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/opengl/context.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "scene/run_transform.h"
#include "testing/osmesa_viewer.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/navigator.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_context.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The grid's size: 400 columns by 250 rows make the 100,000 boxes, and the camera's place and the
// box positions derive from the same two constants. The camera's height of 310 does not, so it has
// to be revisited when these change.
constexpr int32_t kColumns = 400;
constexpr int32_t kRows = 250;
constexpr int32_t kShapes = kColumns * kRows;

// A unit cube as one strip of 14 vertices: 12 triangles.
constexpr float kCubeStrip[14][3] = {{0, 1, 1}, {1, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                                     {1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {0, 0, 1},
                                     {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
// Less than the grid's spacing of 1, which leaves a gap of 0.2 between neighbours, so no two boxes
// touch or overlap.
constexpr double kBoxSize = 0.8;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Answers true for every shape without a GL call, which leaves the cost of reaching the shapes.
// The benchmark that uses it still expects the frame to count each shape as drawn.
class NothingDrawn : public KxOaRenderHook {
public:
    void OnFrameBegin(KxOaGLContext*) override {}
    void OnFrameEnd(KxOaGLContext*, int32_t) override {}
    bool DrawShape(KxOaGLContext*, KxOaCoreShape*, KxOglDrawRequest*) override { return true; }
};

// The boxes on a grid of unit spacing in the plane z = 0, seen from above by an orthographic
// camera that frames them all.
class Scene {
public:
    // Builds one strip that all the shapes share through a single geometry reference, and keeps
    // each position twice, in the shape's transform and in m_positions, so that both ways of
    // drawing place the same boxes.
    Scene() : viewer(kWidth, kHeight) {
        float vertices[14 * 3];
        for (int32_t i = 0; i < 14; ++i)
            for (int32_t k = 0; k < 3; ++k) vertices[3 * i + k] = float(kCubeStrip[i][k] * kBoxSize);
        m_vertices.assign(vertices, vertices + 14 * 3);
        auto* strips = new KxOglTriStripSet;
        auto* coords = new KxOglCoordSet3f;
        coords->points.Resize(KxOglElement::kFloat3, 14);
        std::copy(vertices, vertices + 14 * 3, coords->points.Floats());
        strips->SetCoordSet(coords);
        strips->stripLengths.Resize(KxOglElement::kUInt16, 1);
        strips->stripLengths.UShorts()[0] = 14;
        reference = new KxOglGeomRef;
        // The scene's own reference, given back in the destructor.
        reference->AddRef();
        // The corners nearest to and farthest from the origin, matching the scaled vertices, which
        // run from 0 to 0.8 on each axis.
        const float box[6] = {0, 0, 0, float(kBoxSize), float(kBoxSize), float(kBoxSize)};
        for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
        reference->SetGeometry(strips);

        KxOcHierarchyBuilder builder(1000);
        for (int32_t i = 0; i < kShapes; ++i) {
            auto* shape = new KxOaCoreShape;
            shape->SetGeometryRef(reference);
            // The division is between integers, so it yields whole rows: shape 401 lands at (1, 1,
            // 0) and the last, 99,999, at (399, 249, 0).
            const KxLVec3f at = {double(i % kColumns), double(i / kColumns), 0};
            m_positions.push_back(at);
            shape->SetRunTransform(new KxOaRunTranslation(at));
            // Has to agree with the strip: 14 vertices give 14 - 2 = 12 triangles.
            shape->primitiveCount = 12;
            shape->SetKindBits(2);
            builder.AddShape(shape);
        }
        partition = new KxOaPartition(2);
        partition->AddRef();
        partition->SetHierarchy(builder.BuildStatic());

        camera.projection = eKxNvOrthographic;
        // At (200, 125, 10), over the middle of the grid. The boxes reach from z = 0 to 0.8, so
        // they lie 9.2 to 10 away, well between near and far.
        camera.position = {kColumns / 2.0, kRows / 2.0, 10};
        camera.aspect = double(kWidth) / kHeight;
        // The rows span 249.8, and 310 times the aspect of 4/3 is about 413, more than the 399.8
        // that the columns span.
        camera.height = 310;
        camera.near = 1;
        camera.far = 20;
        viewer.navigator->viewPoint.camera = camera;
        KxOcPrioritizedTraversal& traversal = viewer.renderTraversal;
        traversal.progressiveMode = 0;  // never interrupted: one complete frame
        // No box may be dropped for being small: one is only about two pixels wide here, and the
        // benchmarks fail when the count falls short of kShapes.
        traversal.minScreenArea = 0;
        traversal.minScreenSize = 0;
    }
    // Runs before the members are destroyed, so the partition and the geometry are released while
    // the viewer still exists.
    ~Scene() {
        KxOaBase::Release(partition);
        KxOglNode::Release(reference);
    }

    // The start both ways of drawing share, so its cost falls on each alike. The modelview matrix
    // stays the identity, without the camera's position; Frame and PlainLoop each subtract that
    // themselves. It also stays the current matrix, which PlainLoop's push and pop rely on.
    void Begin() {
        viewer.BeginFrame(1);
        viewer.GetOglContext()->Reset(1);
        viewer.DrawBackground();
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        double left, right, bottom, top;
        camera.GetWindow(&left, &right, &bottom, &top, camera.aspect);
        glOrtho(left, right, bottom, top, camera.near, camera.far);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // One frame of the render context; the shapes it drew.
    uint32_t Frame() {
        Begin();
        viewer.renderContext->originShift = {-camera.position.x, -camera.position.y, -camera.position.z};
        camera.GetWorldViewVolume(&viewer.renderTraversal.viewVolume, camera.aspect);
        partition->Render(&viewer.renderTraversal, viewer.graphics);
        viewer.GetOglContext()->Release();
        return viewer.renderContext->shapesDrawn;
    }

    // The same draws by hand.
    void PlainLoop() {
        Begin();
        glEnableClientState(GL_VERTEX_ARRAY);
        // GL reads this array from the vector's own memory at each draw, so m_vertices must not be
        // resized before the loop ends.
        glVertexPointer(3, GL_FLOAT, 0, m_vertices.data());
        for (const KxLVec3f& at : m_positions) {
            glPushMatrix();
            // The counterpart of Frame's originShift: box 0 is drawn at (-200, -125, -10).
            glTranslated(at.x - camera.position.x, at.y - camera.position.y, at.z - camera.position.z);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 14);
            glPopMatrix();
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
        viewer.GetOglContext()->Release();
    }

    KxTestOSMesaViewer viewer;
    KxNvCamera camera;
    KxOglGeomRef* reference;
    KxOaPartition* partition;

private:
    std::vector<float> m_vertices;
    std::vector<KxLVec3f> m_positions;
};

// Draws once each way before the timed rounds, to keep first-use work out of the averages, then
// alternates the two so that a change in the machine's load touches both.
void CompleteFrame(benchmark::State& state) {
    Scene scene;
    const uint32_t drawn = scene.Frame();
    scene.PlainLoop();
    double frameSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(scene.Frame());
        frameSeconds += Seconds(start);
        start = std::chrono::steady_clock::now();
        scene.PlainLoop();
        plainSeconds += Seconds(start);
    }
    const double frames = double(state.iterations());
    const double ratio = frameSeconds / plainSeconds;
    state.counters["ms_per_frame"] = 1e3 * frameSeconds / frames;
    state.counters["ms_per_plain_loop"] = 1e3 * plainSeconds / frames;
    // For example, 5 frames taking 0.5 s together give 1000 ns per shape.
    state.counters["ns_per_shape"] = 1e9 * frameSeconds / (frames * kShapes);
    state.counters["ratio"] = ratio;
    if (drawn != uint32_t(kShapes)) state.SkipWithError("the frame did not draw every box");
    if (ratio > 1.5) {
        const std::string message = "the frame takes " + std::to_string(ratio) + "x the plain loop (" +
                                    std::to_string(1e3 * frameSeconds / frames) + " ms against " +
                                    std::to_string(1e3 * plainSeconds / frames) + " ms), more than 1.5x";
        state.SkipWithError(message.c_str());
    }
}

void FrameThroughAHookThatDrawsNothing(benchmark::State& state) {
    Scene scene;
    NothingDrawn hook;
    scene.viewer.SetRenderHook(&hook);
    // The first frame is left uncounted, since what it allocates may be kept for later frames.
    scene.Frame();
    double seconds = 0;
    long allocations = 0;
    bool complete = true;
    for (auto _ : state) {
        const long before = g_allocations.load();
        const auto start = std::chrono::steady_clock::now();
        // After a frame that falls short, the && skips the remaining ones, and the run ends in an
        // error.
        complete = complete && scene.Frame() == uint32_t(kShapes);
        seconds += Seconds(start);
        allocations += g_allocations.load() - before;
    }
    // The hook is a local declared after the scene and so destroyed before it; the viewer must not
    // keep a pointer to it.
    scene.viewer.SetRenderHook(nullptr);
    const double frames = double(state.iterations());
    state.counters["ns_per_shape"] = 1e9 * seconds / (frames * kShapes);
    state.counters["allocations_per_frame"] = double(allocations) / frames;
    if (!complete) state.SkipWithError("the frame did not visit every box");
    // The limit is one allocation per hundred shapes: 1000 a frame, so 5 frames fail from 5000 on.
    // One per shape would make 500,000.
    if (allocations >= int64_t(state.iterations()) * kShapes / 100)
        state.SkipWithError("a frame allocates from the heap per shape");
}

}  // namespace

// A fixed count spares the library's trial runs, each of which would build the 100,000 shapes
// again.
BENCHMARK(CompleteFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(FrameThroughAHookThatDrawsNothing)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
