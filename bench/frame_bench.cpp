// The render context's complete frame of a document of N boxes (12 triangles with a normal per
// face, one geometry node each; N = 10^4, 10^5, 10^6) written by the engine's writer, opened
// through the kernel and painted by an 816 by 822 OSMesa viewer under a headlight, every box in
// view, occlusion off, not progressive. Against a baseline in the same program that draws the same
// triangles from one buffer object per box, with the frame's own state and camera: it draws them
// all when the frame's traversal begins and stops that frame at its first shape. Reported per
// size: the ratio of the two (target 1.3x), the heap allocations of the frames after the one that
// compiles (target none), and the heap the compiling frames keep per box against the vertex bytes
// of a box (target 1.5x).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "bench/shape_recorder.h"
#include "bench/zor_bench_document.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/run_transform.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/tool_id.h"

namespace {

constexpr int kWidth = 816;
constexpr int kHeight = 822;
constexpr double kHalfHeightTangent = 0.4;

double WallSeconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// What the C heap holds: OpenGL's objects live there.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One box of the baseline: its buffer of positions, then normals as the geometry holds them.
struct BufferedBox {
    KxOaCoreShape* shape;
    uint32_t buffer;
    intptr_t normalOffset;
    uint32_t normalType;  // 0 without normals
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
};

// Draws every box from its buffer when the frame's traversal begins, with the state a shape of the
// frame sets, then stops the frame at its first shape.
class BufferBaseline : public KxOaRenderHook {
public:
    void OnFrameBegin(KxOaGLContext* frame) override {
        KxOglContext* gl = frame->openGLContext;
        gl->SetNormalize(false);
        gl->SetFrontFace(GL_CCW);
        gl->SetCurrentAppearance(nullptr);
        gl->ApplyAppearanceFeatures(eKxOglNormals, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        for (const BufferedBox& box : *boxes) {
            gl->ApplyCullMode((box.shape->shapeFlags & KxOaCoreShape::kClosed) != 0);
            glPushMatrix();
            Place(frame, box.shape);
            gl->BindBuffer(GL_ARRAY_BUFFER, box.buffer);
            glVertexPointer(3, GL_FLOAT, 0, nullptr);
            if (box.normalType) {
                glEnableClientState(GL_NORMAL_ARRAY);
                glNormalPointer(box.normalType, 0, reinterpret_cast<const void*>(box.normalOffset));
            } else {
                glDisableClientState(GL_NORMAL_ARRAY);
            }
            glMultiDrawArrays(GL_TRIANGLE_STRIP, box.firsts.data(), box.counts.data(),
                              GLsizei(box.counts.size()));
            glPopMatrix();
        }
        gl->BindBuffer(GL_ARRAY_BUFFER, 0);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    void OnFrameEnd(KxOaGLContext*, int32_t) override {}
    bool DrawShape(KxOaGLContext*, KxOaCoreShape*, KxOglDrawRequest*) override { return false; }

    // The shape's placement, as the shape puts it into OpenGL.
    static void Place(KxOaGLContext* frame, KxOaCoreShape* shape) {
        if (shape->runTransform) {
            shape->runTransform->ApplyToGL(&frame->originShift);
            return;
        }
        KxLVec3f t = frame->originShift;
        if (shape->HasOriginPlacement()) {
            const KxLVec3f origin = shape->GetOrigin();
            KxLVec3fAdd(&t, &t, &origin);
        }
        glTranslated(t.x, t.y, t.z);
    }

    const std::vector<BufferedBox>* boxes = nullptr;
};

// The document of n boxes written, opened and seen whole from above under a headlight.
class BoxDocument {
public:
    explicit BoxDocument(int32_t n) : m_engine(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        const int32_t columns = int32_t(std::ceil(std::sqrt(double(n))));
        zor_testing::Model model;
        model.nodes = n;
        model.geometries = n;
        model.boxColumns = columns;
        model.statistics = u"Frame benchmark";
        const std::string path = m_dir.File("boxes.zor");
        opened = zor_plugin_testing::WriteDocumentFile(path, model, {}) &&
                 kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) < 64 &&
                 kernel->GetRootPartition() != nullptr;
        viewer = std::make_unique<KxTestOSMesaViewer>(kWidth, kHeight);
        if (!opened) return;
        viewer->AttachGraphics(0, viewer->GetGraphics());
        viewer->SetScene(kernel->GetRootPartition());
        Look(columns);
        KxOcPrioritizedTraversal& traversal = viewer->renderTraversal;
        traversal.progressiveMode = 0;
        traversal.minScreenArea = 0;
        traversal.minScreenSize = 0;
        // The test host's records room enough, so that what the heap counter sees is the viewer's.
        for (auto* records : {&viewer->redrawRequests, &viewer->frameKinds}) records->reserve(100000);
        viewer->renderTargets.reserve(100000);
        viewer->presents.reserve(100000);
    }
    ~BoxDocument() {
        ReleaseBuffers();
        viewer.reset();
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // One complete paint of a new frame; the shapes it drew.
    uint32_t Paint() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
        glFinish();
        return viewer->GetShapesDrawn();
    }

    // The baseline's buffers of the shapes of a frame, each shape's loaded geometry copied once.
    // False when a shape's geometry is not a strip set of float coordinates.
    bool MakeBuffers() {
        KxBenchShapeRecorder recorder;
        viewer->SetRenderHook(&recorder);
        Paint();
        viewer->SetRenderHook(nullptr);
        KxOglContext* gl = viewer->GetOglContext();
        gl->Reset(1);
        for (KxOaCoreShape* shape : recorder.shapes) {
            KxOglGeomRef* reference = shape->geometryRef;
            auto* strips = reference ? static_cast<KxOglTriStripSet*>(reference->PeekGeometry()) : nullptr;
            KxOglCoordSet* coords = strips ? strips->GetCoordSet() : nullptr;
            if (!coords || coords->GetType() != KxOglCoordSet3f::GetClassType() || strips->IsIndexed()) {
                gl->Release();
                return false;
            }
            const KxOglArray& points = static_cast<KxOglCoordSet3f*>(coords)->points;
            const KxOglArray* normals = nullptr;
            BufferedBox box = {shape, gl->GenBuffer(), points.GetByteSize(), 0, {}, {}};
            if (KxOglNormalSet* set = strips->GetNormalSet()) {
                if (set->GetType() == KxOglNormalSet3f::GetClassType()) {
                    normals = &static_cast<KxOglNormalSet3f*>(set)->normals;
                    box.normalType = GL_FLOAT;
                } else {
                    normals = &static_cast<KxOglNormalSet3s*>(set)->normals;
                    box.normalType = GL_SHORT;
                }
            }
            const intptr_t bytes = points.GetByteSize() + (normals ? normals->GetByteSize() : 0);
            vertexBytes += uint64_t(bytes);
            gl->BindBuffer(GL_ARRAY_BUFFER, box.buffer);
            gl->BufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, points.GetByteSize(), points.GetData());
            if (normals)
                glBufferSubData(GL_ARRAY_BUFFER, box.normalOffset, normals->GetByteSize(),
                                normals->GetData());
            GLint p = 0;
            for (int32_t s = 0; s < strips->GetStripCount(); ++s) {
                const GLsizei length = strips->stripLengths.UShorts()[s];
                box.firsts.push_back(p);
                box.counts.push_back(length);
                p += length;
            }
            m_boxes.push_back(std::move(box));
        }
        gl->BindBuffer(GL_ARRAY_BUFFER, 0);
        gl->Release();
        return !m_boxes.empty();
    }

    // One paint that draws the boxes from their buffers.
    void PaintBaseline() {
        BufferBaseline baseline;
        baseline.boxes = &m_boxes;
        viewer->SetRenderHook(&baseline);
        Paint();
        viewer->SetRenderHook(nullptr);
    }

    size_t BoxCount() const { return m_boxes.size(); }

    std::unique_ptr<KxOpKernel> kernel;
    std::unique_ptr<KxTestOSMesaViewer> viewer;
    bool opened = false;
    uint64_t vertexBytes = 0;  // of the boxes' geometries, as they hold them

private:
    // The camera above the grid's centre looking down, the grid filling the view's height.
    void Look(int32_t columns) {
        const double half = 0.5 * columns;
        const double distance = 1.05 * half / kHalfHeightTangent;
        KxNvNavigator* navigator = viewer->navigator;
        navigator->SetNearClip(2, 0.5 * distance);
        navigator->SetFarClip(2, 2.0 * distance);
        KxNvViewPoint view;
        view.mask =
            KxNvViewPoint::eCamera | KxNvViewPoint::eTool | KxNvViewPoint::eLighting | KxNvViewPoint::eRender;
        view.camera.position = {half, half, distance};
        view.camera.height = 2.0 * std::atan(kHalfHeightTangent);
        view.camera.near = 0.5 * distance;
        view.camera.far = 2.0 * distance;
        view.tool = eKxNvToolNavigatorExamine;
        view.lighting = KxNvViewPoint::eHeadlight;
        view.render = KxNvViewPoint::eShaded;
        navigator->SetViewPoint(view);
    }

    void ReleaseBuffers() {
        if (m_boxes.empty() || !viewer) return;
        KxOglContext* gl = viewer->GetOglContext();
        viewer->StartFrame(1);
        for (const BufferedBox& box : m_boxes) gl->DeleteBuffer(box.buffer);
        m_boxes.clear();
    }

    KxTestTempDir m_dir;
    zor_plugin_testing::DocumentEngine m_engine;
    std::vector<BufferedBox> m_boxes;
};

// The fastest wall time of the rounds: the rasteriser's threads count as well.
struct FastestWall {
    void Keep(std::chrono::steady_clock::time_point start) {
        seconds = std::min(seconds, WallSeconds(start));
    }
    double seconds = 1e300;
};

void CompleteFrame(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    BoxDocument document(n);
    if (!document.opened) {
        state.SkipWithError("the document did not open");
        return;
    }
    // The first frame loads every geometry; the second compiles them; the third may still turn
    // what the second copied into buffers.
    document.Paint();
    const size_t heapBefore = HeapInUse();
    const long newBefore = g_allocations.load();
    document.Paint();
    const long compilingAllocations = g_allocations.load() - newBefore;
    document.Paint();
    const double compiledBytes = double(HeapInUse()) - double(heapBefore);
    if (!document.MakeBuffers()) {
        state.SkipWithError("a shape's geometry is not a strip set of float coordinates");
        return;
    }
    document.Paint();
    document.PaintBaseline();
    FastestWall frame, baseline;
    uint32_t drawn = 0;
    long allocations = 0;
    int64_t round = 0;
    for (auto _ : state) {
        TakeTurns(
            &round,
            [&] {
                const long before = g_allocations.load();
                const auto start = std::chrono::steady_clock::now();
                drawn = document.Paint();
                frame.Keep(start);
                allocations += g_allocations.load() - before;
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                document.PaintBaseline();
                baseline.Keep(start);
            });
    }
    const double boxes = double(document.BoxCount());
    const double ratio = frame.seconds / baseline.seconds;
    const double vertexBytesPerBox = double(document.vertexBytes) / boxes;
    const double compiledPerBox = compiledBytes / boxes;
    state.counters["frame_ms"] = 1e3 * frame.seconds;
    state.counters["baseline_ms"] = 1e3 * baseline.seconds;
    state.counters["us_per_box"] = 1e6 * frame.seconds / boxes;
    state.counters["frame_ratio"] = ratio;
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
    state.counters["compiling_frame_allocations"] = double(compilingAllocations);
    state.counters["compiled_bytes_per_box"] = compiledPerBox;
    state.counters["vertex_bytes_per_box"] = vertexBytesPerBox;
    state.counters["compiled_over_vertex_bytes"] = compiledPerBox / vertexBytesPerBox;
    Target(state, "within_1.3x_of_the_baseline", ratio <= 1.3);
    Target(state, "no_heap_allocation_per_frame", allocations == 0);
    Target(state, "compiled_within_1.5x_of_the_vertex_bytes", compiledPerBox <= 1.5 * vertexBytesPerBox);
    if (drawn != uint32_t(n) || document.BoxCount() != size_t(n))
        state.SkipWithError(("the frame drew " + std::to_string(drawn) + " shapes and noted " +
                             std::to_string(document.BoxCount()) + " boxes, not every box")
                                .c_str());
}

}  // namespace

BENCHMARK(CompleteFrame)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(6);

BENCHMARK_MAIN();
