// The render context of an OSMesa viewer: draw order through a recording render hook, hardware and
// software occlusion over a partition, continued frames, later passes and the right eye.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "graphics/geometry/tri_strip_set.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "runtime/page_out.h"
#include "runtime/sys_info.h"
#include "scene/core_shape_testing.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "viewer/culling_testing.h"
#include "viewer/navigator.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_context.h"
#include "viewer/software_occlusion.h"

namespace render_context_gl_test {

namespace {

constexpr int kSize = 256;

// Records what the context tells and asks it; draws each shape through its GL path unless told
// not to, and refuses one shape when asked.
class RecordingHook : public KxOaRenderHook {
public:
    void OnFrameBegin(KxOaGLContext*) override { ++begins; }
    void OnFrameEnd(KxOaGLContext*, int32_t phase) override { phases.push_back(phase); }
    bool DrawShape(KxOaGLContext* context, KxOaCoreShape* shape, KxOglDrawRequest*) override {
        drawn.push_back(shape);
        if (shape == refused) return false;
        if (drawsGL) shape->RenderGL(context);
        // Long enough for the walk's millisecond timers to run out between two shapes.
        if (clock) clock->Advance(0.002);
        if (viewer && int32_t(drawn.size()) == interruptAfter)
            viewer->interruptAfter = viewer->interruptQuestions;
        return true;
    }

    int32_t begins = 0;
    std::vector<int32_t> phases;
    std::vector<KxOaCoreShape*> drawn;
    KxOaCoreShape* refused = nullptr;
    bool drawsGL = false;
    KxOcTestClock* clock = nullptr;  // when set, each shape takes 2 ms of it
    KxTestOSMesaViewer* viewer = nullptr;
    int32_t interruptAfter = -1;  // the viewer interrupts from the next question after this many
};

// Triangle strips over parallelograms (corner, u, v), each of the same even number of triangles.
KxOglTriStripSet* Strips(const std::vector<std::array<KxLVec3f, 3>>& faces, int32_t triangles) {
    std::vector<float> xyz;
    for (const std::array<KxLVec3f, 3>& face : faces) {
        for (int32_t i = 0; i < triangles + 2; ++i) {
            const double s = double(i / 2) / double(triangles / 2);
            const double t = (i % 2 == 0) ? 1.0 : 0.0;
            xyz.push_back(float(face[0].x + s * face[1].x + t * face[2].x));
            xyz.push_back(float(face[0].y + s * face[1].y + t * face[2].y));
            xyz.push_back(float(face[0].z + s * face[1].z + t * face[2].z));
        }
    }
    auto* set = new KxOglTriStripSet;
    set->SetCoordSet(graphics_test::MakeCoords(xyz));
    set->stripLengths.Resize(KxOglElement::kUInt16, int32_t(faces.size()));
    for (size_t k = 0; k < faces.size(); ++k) set->stripLengths.UShorts()[k] = uint16_t(triangles + 2);
    return set;
}

// A panel facing the camera over the box's x and y at its largest z.
KxOglTriStripSet* Panel(const KxLBox3f& box, int32_t triangles) {
    const KxLVec3f corner = {box.min.x, box.min.y, box.max.z};
    return Strips({{corner, KxLVec3f{box.max.x - box.min.x, 0, 0}, KxLVec3f{0, box.max.y - box.min.y, 0}}},
                  triangles);
}

// The six faces of the box, 8 triangles each.
KxOglTriStripSet* Box48(const KxLBox3f& b) {
    const KxLVec3f d = {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
    const KxLVec3f x = {d.x, 0, 0}, y = {0, d.y, 0}, z = {0, 0, d.z};
    const KxLVec3f lo = b.min, hi = b.max;
    return Strips({{lo, x, y},
                   {KxLVec3f{lo.x, lo.y, hi.z}, x, y},
                   {lo, y, z},
                   {KxLVec3f{hi.x, lo.y, lo.z}, y, z},
                   {lo, x, z},
                   {KxLVec3f{lo.x, hi.y, lo.z}, x, z}},
                  8);
}

// A viewer of 256 by 256 pixels whose camera looks down -z from (0, 0, 10) at a 10 by 10 window,
// near 1 and far 20; frames are drawn with the viewer's render traversal.
class KxOaGLContextView : public ::testing::Test {
protected:
    KxOaGLContextView() : viewer(kSize, kSize) {
        camera.projection = eKxNvOrthographic;
        camera.position = {0, 0, 10};
        camera.height = 10;
        camera.aspect = 1;
        camera.near = 1;
        camera.far = 20;
        viewer.navigator->viewPoint.camera = camera;
        context = viewer.renderContext;
        viewer.background[0] = 40;
        viewer.background[1] = 40;
        viewer.background[2] = 40;
    }
    ~KxOaGLContextView() override {
        KxOaGLContext::SetProcessorCount(KxUSysInfo::GetProcessorCount());
        if (partition) KxOaBase::Release(partition);
        m_shapes.clear();
    }

    // Kind 2 by default: a kind the walk's kind mask keeps, and no good occluder.
    KxOaCoreShape* Shape(KxOglGeometry* geometry, const KxLBox3f& box, uint32_t triangles,
                         uint32_t kind = 2) {
        KxOaCoreShape* shape = KxTestMakeShape(box, triangles, kind);
        shape->geometryRef->SetGeometry(geometry);
        return shape;
    }
    KxOaCoreShape* Owned(KxOaCoreShape* shape) {
        m_shapes.emplace_back(shape);
        return shape;
    }
    KxOaCoreShape* Transparent(const KxLBox3f& box) {
        KxOaCoreShape* shape = Owned(Shape(scene_test::MakeTriangleStrip(0, 0, 0), box, 1));
        shape->SetShapeFlag(KxOaCoreShape::kTransparent, true);
        return shape;
    }
    KxOaCoreShape* Opaque(const KxLBox3f& box) {
        return Owned(Shape(scene_test::MakeTriangleStrip(0, 0, 0), box, 1));
    }

    // The partition holds the shapes in a static hierarchy.
    void MakePartition(const std::vector<KxOaCoreShape*>& shapes) {
        KxOcHierarchyBuilder builder(4);
        for (KxOaCoreShape* shape : shapes) builder.AddShape(shape);
        partition = new KxOaPartition(2);
        partition->AddRef();
        partition->SetHierarchy(builder.BuildStatic());
    }

    // The frame's GL set-up as the viewer's camera gives it: the projection of the window, the
    // model-view left with the camera rotation (none), the origin shifted by minus the eye.
    void BeginGL(bool clear = true) {
        ASSERT_TRUE(viewer.BeginFrame(1));
        viewer.GetOglContext()->Reset(1);
        if (clear) viewer.DrawBackground();
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-5, 5, -5, 5, 1, 20);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        context->originShift = {-camera.position.x, -camera.position.y, -camera.position.z};
        ASSERT_TRUE(camera.GetWorldViewVolume(&viewer.renderTraversal.viewVolume, 1.0));
    }
    void EndGL() { viewer.GetOglContext()->Release(); }

    std::vector<uint8_t> RenderPartition(bool clear = true) {
        BeginGL(clear);
        partition->Render(&viewer.renderTraversal, viewer.graphics);
        EndGL();
        return viewer.ReadImage();
    }

    // A frame of the shapes visited in order, as a walk would hand them over.
    double VisitFrame(const std::vector<KxOaCoreShape*>& shapes) {
        KxOcPrioritizedTraversal& traversal = viewer.renderTraversal;
        ++traversal.frameNumber;
        traversal.SetupFrame();
        EXPECT_TRUE(camera.GetWorldViewVolume(&traversal.viewVolume, 1.0));
        context->BeginTraversal();
        for (KxOaCoreShape* shape : shapes) context->VisitShape(shape);
        context->EndTraversal(0, 0, 0);
        return context->FinishFrame();
    }

    KxTestOSMesaViewer viewer;
    KxNvCamera camera;
    KxOaGLContext* context;
    KxOaPartition* partition = nullptr;
    std::vector<std::unique_ptr<KxOaCoreShape>> m_shapes;
};

TEST_F(KxOaGLContextView, TransparentShapesFollowTheTransparencyMode) {
    KxOaCoreShape* o1 = Opaque(KxTestBox(-1, -1, 6, 1, 1, 7));
    KxOaCoreShape* t1 = Transparent(KxTestBox(-1, -1, 7, 1, 1, 8));  // 1 beyond the near plane
    KxOaCoreShape* o2 = Opaque(KxTestBox(-1, -1, 3, 1, 1, 4));
    KxOaCoreShape* t2 = Transparent(KxTestBox(-1, -1, 1, 1, 1, 2));  // 7
    KxOaCoreShape* t3 = Transparent(KxTestBox(-1, -1, 4, 1, 1, 5));  // 4
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KxOaCoreShape* tn = Transparent(KxTestBox(nan, nan, nan, nan, nan, nan));
    const std::vector<KxOaCoreShape*> visited = {o1, t1, o2, t2, t3, tn};
    struct Case {
        int32_t mode;
        uint32_t renderFlags;
        std::vector<KxOaCoreShape*> drawn;
    };
    const Case cases[] = {
        {0, 0, {o1, o2}},
        {1, 0, {o1, o2, tn, t3, t2, t1}},
        {2, 0, {o1, o2, tn, t2, t3, t1}},
        {3, 0, {o1, t1, o2, t2, t3, tn}},
        {2, KxOaGLContext::kNoTransparentPass, {o1, o2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.renderFlags);
        RecordingHook hook;
        viewer.SetRenderHook(&hook);
        viewer.transparencyMode = c.mode;
        context->renderFlags = c.renderFlags;
        EXPECT_EQ(VisitFrame(visited), 1.0);
        EXPECT_EQ(hook.drawn, c.drawn);
        EXPECT_EQ(hook.begins, 1);
        EXPECT_EQ(hook.phases, (std::vector<int32_t>{0, 1, 2}));
    }
    viewer.SetRenderHook(nullptr);
}

TEST_F(KxOaGLContextView, AShapeTheHookRefusesInterruptsTheTraversal) {
    KxOaCoreShape* a = Opaque(KxTestBox(-1, -1, 6, 1, 1, 7));
    KxOaCoreShape* b = Opaque(KxTestBox(-1, -1, 5, 1, 1, 6));
    RecordingHook hook;
    hook.refused = b;
    viewer.SetRenderHook(&hook);
    KxOcPrioritizedTraversal& traversal = viewer.renderTraversal;
    traversal.SetupFrame();
    context->BeginTraversal();
    context->VisitShape(a);
    EXPECT_EQ(traversal.interrupted, 0u);
    context->VisitShape(b);
    EXPECT_EQ(traversal.interrupted, 1u);
    context->EndTraversal(0, 0, 0);
    // Not progressive: the frame is left for a continuation.
    EXPECT_EQ(context->FinishFrame(), -1.0);
    viewer.SetRenderHook(nullptr);
}

TEST_F(KxOaGLContextView, ACompleteFrameRequestInterruptsUntilTheNextFrameWhichIsNotProgressive) {
    EXPECT_EQ(context->ShouldInterrupt(), 0);
    EXPECT_EQ(context->ShouldStartProgressive(), 0);
    EXPECT_EQ(viewer.RequestCompleteFrame(), context);
    EXPECT_NE(context->ShouldInterrupt(), 0);
    EXPECT_NE(context->ShouldStartProgressive(), 0);
    KxOcPrioritizedTraversal& traversal = viewer.renderTraversal;
    traversal.progressiveMode = 3;
    traversal.SetupFrame();
    EXPECT_EQ(traversal.progressive, 1u);
    context->BeginTraversal();
    EXPECT_EQ(context->frameRecord->progressive, 0u);
    EXPECT_EQ(context->drawRecord->progressive, 0u);
    EXPECT_EQ(context->completeFrames, 0u);
    EXPECT_EQ(context->ShouldInterrupt(), 0);
    context->EndTraversal(0, 0, 0);
    EXPECT_EQ(context->FinishFrame(), 1.0);
}

TEST_F(KxOaGLContextView, HardwareQueriesStartForShapesOfMoreThan24TrianglesOnceTheCountsAllow) {
    viewer.hardwareOcclusion = 1;
    RecordingHook hook;
    hook.drawsGL = true;
    viewer.SetRenderHook(&hook);
    BeginGL();
    ASSERT_TRUE(viewer.graphics->SupportsOcclusionQueries());
    KxOcPrioritizedTraversal& traversal = viewer.renderTraversal;
    ++traversal.frameNumber;
    traversal.SetupFrame();
    context->BeginTraversal();
    ASSERT_EQ(context->hardwareOcclusion, 1);
    EXPECT_EQ(context->triangleThreshold, 2000u);
    // The walk is expanding an entry beyond the near window.
    KxOcTravCull cull(nullptr, nullptr, 0.0);
    KxOcQueueEntry entry = {};
    entry.cull = &cull;
    entry.evaluation.distance = 5.0;
    traversal.currentEntry = &entry;
    // Drawn shapes at one place; the queried one beside them, so that its box is not hidden.
    auto far = [&](uint32_t triangles, double x = -4) {
        const KxLBox3f box = KxTestBox(x, -4, -2, x + 1, -3, -1);
        return Owned(Shape(Box48(box), box, triangles));
    };
    for (int32_t i = 0; i < 9; ++i) context->VisitShape(far(250));
    KxOaCoreShape* early = far(25);
    context->VisitShape(early);  // nine shapes drawn: not yet
    EXPECT_EQ(context->boxesDrawn, 0u);
    KxOaCoreShape* small = far(24);
    context->VisitShape(small);
    EXPECT_EQ(context->boxesDrawn, 0u);
    KxOaCoreShape* queried = far(25, 0);
    context->VisitShape(queried);
    EXPECT_EQ(context->boxesDrawn, 1u);
    ASSERT_NE(context->pendingHardware.head, nullptr);
    EXPECT_EQ(context->pendingHardware.head->shape, queried);
    // A shape with a kind bit whose query box covers the whole view: 65,536 samples or more, whose
    // square does not fit 32 bits, and it is drawn.
    KxOaCoreShape* cover =
        Owned(Shape(Panel(KxTestBox(-6, -6, 8, 6, 6, 8.5), 40), KxTestBox(-6, -6, 8, 6, 6, 8.5), 40, 1));
    context->VisitShape(cover);
    EXPECT_EQ(context->boxesDrawn, 2u);
    traversal.currentEntry = nullptr;
    context->EndTraversal(0, 0, 0);
    EXPECT_EQ(context->FinishFrame(), 1.0);
    EndGL();
    EXPECT_EQ(std::count(hook.drawn.begin(), hook.drawn.end(), early), 1);
    EXPECT_EQ(std::count(hook.drawn.begin(), hook.drawn.end(), small), 1);
    EXPECT_EQ(std::count(hook.drawn.begin(), hook.drawn.end(), queried), 1);
    EXPECT_EQ(std::count(hook.drawn.begin(), hook.drawn.end(), cover), 1);
    EXPECT_EQ(context->shapesCulled, 0u);
    viewer.SetRenderHook(nullptr);
}

// Ten 250-triangle wall tiles hide twenty 48-triangle boxes behind them; ten 250-triangle shapes
// nearer than the wall and beside it hide nothing.
class KxOaGLContextOcclusion : public KxOaGLContextView {
protected:
    void SetUp() override {
        std::vector<KxOaCoreShape*> shapes;
        for (int32_t i = 0; i < 10; ++i) {
            const KxLBox3f tile = KxTestBox(-5, -5 + i, 0, 1, -4 + i, 0.01);
            shapes.push_back(Shape(Panel(tile, 250), tile, 250, 1));  // kind bit 0: a good occluder
        }
        for (int32_t i = 0; i < 20; ++i) {
            const KxLBox3f box = KxTestBox(-4.5 + 0.25 * (i % 10), -4 + 4 * (i / 10), -3,
                                           -4.3 + 0.25 * (i % 10), -3.5 + 4 * (i / 10), -2);
            shapes.push_back(Shape(Box48(box), box, 48, 2));
        }
        for (int32_t i = 0; i < 10; ++i) {
            // Smaller on screen than a tile, so that the walk draws the whole wall first.
            const KxLBox3f plain = KxTestBox(2, -5 + i, 2, 3.5, -4.5 + i, 2.01);
            shapes.push_back(Shape(Panel(plain, 250), plain, 250, 2));
        }
        MakePartition(shapes);
        reference = RenderPartition();
        referenceTriangles = context->trianglesTotal;
    }

    std::vector<uint8_t> reference;
    uint32_t referenceTriangles = 0;
};

TEST_F(KxOaGLContextOcclusion, HardwareQueriesCullHiddenBoxesAndLeaveTheImage) {
    const uint8_t background[3] = {40, 40, 40};
    ASSERT_LT(viewer.CountPixelsNear(background, 2), kSize * kSize / 2);
    EXPECT_EQ(referenceTriangles, 5960u);
    viewer.hardwareOcclusion = 1;
    const std::vector<uint8_t> image = RenderPartition();
    EXPECT_EQ(context->hardwareOcclusion, 1);
    EXPECT_GE(context->shapesCulled + viewer.renderTraversal.primitivesOccluded, 1u);
    EXPECT_LT(context->trianglesTotal, 5960u);
    EXPECT_EQ(image, reference);
}

TEST_F(KxOaGLContextOcclusion, SoftwareQueriesCullHiddenBoxesAndLeaveTheImage) {
    KxOaGLContext::SetProcessorCount(2);
    viewer.softwareOcclusion = 1;
    const std::vector<uint8_t> image = RenderPartition();
    EXPECT_EQ(context->softwareOcclusion, 1);
    ASSERT_NE(context->occlusionWorker, nullptr);
    const KxOaSoftwareOcclusionCuller* worker = context->occlusionWorker;
    const int64_t hiddenOccluders =
        int64_t(worker->occludersPosted) - worker->occludersVisible - worker->occludersRefused;
    EXPECT_GE(int64_t(context->shapesCulled) + viewer.renderTraversal.primitivesOccluded + hiddenOccluders,
              1);
    EXPECT_LT(context->trianglesTotal, 5960u);
    EXPECT_EQ(image, reference);
}

TEST_F(KxOaGLContextView, AnInterruptedFrameIsCompletedByAContinuationOfTheSameFrame) {
    std::vector<KxOaCoreShape*> shapes;
    for (int32_t i = 0; i < 12; ++i) {
        const KxLBox3f box = KxTestBox(-4.5 + 0.75 * i, -4, -1 - 0.1 * i, -4 + 0.75 * i, 4, -0.9 - 0.1 * i);
        shapes.push_back(Shape(Panel(box, 2), box, 2));
    }
    for (int32_t i = 0; i < 3; ++i) {
        // Larger on screen than the opaque ones, so that the walk reaches them first.
        const KxLBox3f box = KxTestBox(-4.5 + 3 * i, -1.5, 3 + i, -1.5 + 3 * i, 1.5, 3.1 + i);
        KxOaCoreShape* shape = Shape(Panel(box, 2), box, 2);
        shape->SetShapeFlag(KxOaCoreShape::kTransparent, true);
        shapes.push_back(shape);
    }
    MakePartition(shapes);
    RecordingHook hook;
    hook.drawsGL = true;
    viewer.SetRenderHook(&hook);
    // The reference frame must not meet the default budget of 0.1 s on a loaded machine.
    KxOcPrioritizedTraversal& traversal = viewer.renderTraversal;
    traversal.frameBudget = 100.0;
    const std::vector<uint8_t> whole = RenderPartition();
    ASSERT_EQ(hook.drawn.size(), 15u);

    // Every check past the tiny budget asks the viewer, which says stop after the eighth shape.
    traversal.frameBudget = 1e-9;
    hook.drawn.clear();
    hook.viewer = &viewer;
    hook.interruptAfter = 8;
    {
        KxOcTestClock clock;
        hook.clock = &clock;
        BeginGL();
        partition->Render(&traversal, viewer.graphics);
        EndGL();
        hook.clock = nullptr;
    }
    EXPECT_EQ(traversal.progressive, 0u);
    EXPECT_EQ(traversal.interrupted, 1u);
    EXPECT_EQ(hook.drawn.size(), 8u);
    EXPECT_GT(context->deferred.GetLength(), 0);
    const uint32_t frame = traversal.frameNumber;
    ASSERT_FALSE(viewer.redrawRequests.empty());
    EXPECT_EQ(viewer.redrawRequests.back(), 4u);

    viewer.interruptAfter = -1;
    hook.interruptAfter = -1;
    traversal.frameBudget = 100.0;
    traversal.loadMode = 2;
    const std::vector<uint8_t> continued = RenderPartition(false);
    EXPECT_EQ(traversal.frameNumber, frame);
    EXPECT_EQ(traversal.interrupted, 0u);
    EXPECT_EQ(hook.drawn.size(), 15u);
    EXPECT_EQ(continued, whole);
    EXPECT_EQ(context->deferred.GetLength(), 0);
    traversal.loadMode = 0;
    viewer.SetRenderHook(nullptr);
}

TEST_F(KxOaGLContextView, TheHiddenLineStyleDrawsTwoPasses) {
    KxNvViewPoint& viewpoint = viewer.navigator->viewPoint;
    viewpoint.render = KxNvViewPoint::eHiddenLine;
    viewpoint.mask |= KxNvViewPoint::eRender;
    KxOaCoreShape* a = Opaque(KxTestBox(-1, -1, 6, 1, 1, 7));
    KxOaCoreShape* b = Transparent(KxTestBox(-1, -1, 5, 1, 1, 6));
    KxOaCoreShape* c = Opaque(KxTestBox(-1, -1, 4, 1, 1, 5));
    RecordingHook hook;
    viewer.SetRenderHook(&hook);
    BeginGL();
    context->renderFlags = viewer.GetRenderStyle(0);
    EXPECT_NE(context->renderFlags & KxOaGLContext::kAnotherPassFollows, 0u);
    EXPECT_EQ(VisitFrame({a, b, c}), 1.0);
    EndGL();
    EXPECT_EQ(context->passes, 2u);
    // The transparent shape waits for the replay; the second pass draws all three in order.
    EXPECT_EQ(hook.drawn, (std::vector<KxOaCoreShape*>{a, c, a, b, c}));
    context->renderFlags = 0;
    viewer.SetRenderHook(nullptr);
}

// A viewer with stereo buffers whose right eye replays the left eye's shapes, as the viewer's render
// pass does for eye 2.
class StereoViewer : public KxTestOSMesaViewer {
public:
    StereoViewer() : KxTestOSMesaViewer(kSize, kSize) { stereoAvailable = 1; }
    void RenderScene(int32_t eye) override {
        if (eye == 2) renderContext->ReplayRightEye(passResult);
    }
};

TEST(KxOaGLContextStereo, TheRightEyeDrawsTheCollectedShapesAgainInOrder) {
    StereoViewer viewer;
    KxOaGLContext* context = viewer.renderContext;
    std::vector<std::unique_ptr<KxOaCoreShape>> shapes;
    std::vector<KxOaCoreShape*> order;
    for (int32_t i = 0; i < 4; ++i) {
        KxOaCoreShape* shape = KxTestMakeShape(KxTestCubeAt(i, 0, 0), 1, 0);
        shape->geometryRef->SetGeometry(scene_test::MakeTriangleStrip(0, 0, 0));
        shapes.emplace_back(shape);
        order.push_back(shape);
    }
    RecordingHook hook;
    viewer.SetRenderHook(&hook);
    KxOcPrioritizedTraversal& traversal = viewer.renderTraversal;
    ASSERT_TRUE(viewer.BeginFrame(1));
    traversal.SetupFrame();
    context->collecting = 1;
    context->BeginTraversal();
    for (KxOaCoreShape* shape : order) context->VisitShape(shape);
    context->EndTraversal(0, 0, 0);
    EXPECT_EQ(context->replay.GetLength(), 4);
    EXPECT_EQ(context->FinishFrame(), 1.0);
    std::vector<KxOaCoreShape*> twice = order;
    twice.insert(twice.end(), order.begin(), order.end());
    EXPECT_EQ(hook.drawn, twice);
    EXPECT_EQ(context->collecting, 0u);
    EXPECT_EQ(context->eyeState, 0u);
    viewer.SetRenderHook(nullptr);
}

// Frees a unit at a time, each taking a millisecond of the test clock, and asks the progress
// after each; never runs out.
class EndlessPageOut : public KxUPageOut {
public:
    int32_t PageOut(int32_t, int32_t, int32_t, int32_t, KxUPageOutProgress* progress) override {
        while (!(progress->satisfied = progress->Check(1))) {
            ++units;
            clock.Advance(0.001);
        }
        return 0;
    }
    KxOcTestClock clock;
    int64_t units = 0;
};

// Memory above the page-out marks, below the limit: 97 of 100 MiB allocated.
class HighMemory {
public:
    HighMemory() {
        KxUPageOut::Init();
        memory = {64ull << 20, 8ull << 30, 8ull << 30, 97ull << 20, 0};
        KxUPageOut::SetTestMemory(&memory);
        KxUPageOut::SetAllocLimit(100ull << 20);
        KxUPageOut::Register(&pageOut);
    }
    ~HighMemory() {
        KxUPageOut::Unregister(&pageOut);
        KxUPageOut::SetAllocLimit(0);
        KxUPageOut::SetTestMemory(nullptr);
        KxUPageOut::Term();
    }
    KxUPageOutTestMemory memory;
    EndlessPageOut pageOut;
};

TEST_F(KxOaGLContextView, PageOutBeforeAProgressiveFrameStopsWithinATenthOfTheBudget) {
    HighMemory high;
    ASSERT_TRUE(KxUPageOut::IsMemoryLow(1));
    ASSERT_TRUE(KxUPageOut::IsAboveThreshold(0));
    KxOcPrioritizedTraversal& traversal = viewer.renderTraversal;
    traversal.progressiveMode = 1;
    traversal.frameBudget = 0.5;
    traversal.SetupFrame();
    ASSERT_EQ(traversal.progressive, 1u);
    context->BeginTraversal();
    // The page-out's own clock: a tenth of the budget, within the timer's accuracy of a tenth of that.
    const double seconds = double(high.pageOut.units) * 0.001;
    EXPECT_GE(seconds, 0.9 * 0.05);
    EXPECT_LE(seconds, 1.1 * 0.05);
    EXPECT_EQ(viewer.interruptQuestions, 0);
    context->EndTraversal(0, 0, 0);
    context->FinishFrame();

    // A frame that is not progressive pages out until the viewer has input waiting.
    traversal.progressiveMode = 0;
    traversal.SetupFrame();
    viewer.interruptAfter = 2;
    high.pageOut.units = 0;
    context->BeginTraversal();
    EXPECT_EQ(viewer.interruptQuestions, 3);
    EXPECT_GT(high.pageOut.units, 0);
    context->EndTraversal(0, 0, 0);
    context->FinishFrame();
}

// A host window with a zero side.
class ZeroSidedViewer : public KxTestOSMesaViewer {
public:
    ZeroSidedViewer() : KxTestOSMesaViewer(kSize, kSize) {}
    void GetWindowSize(int32_t* width, int32_t* height) override {
        *width = 0;
        *height = 1000;
    }
};

TEST(KxOaGLContextZeroSided, AZeroSidedViewCountsAsOnePixelWide) {
    ZeroSidedViewer viewer;
    KxOaGLContext* context = viewer.renderContext;
    viewer.renderTraversal.SetupFrame();
    context->BeginTraversal();
    EXPECT_EQ(context->drawRecord->viewWidth, 1);
    EXPECT_EQ(context->drawRecord->viewHeight, 1000);
    // One pixel is 4 / 1000 of the normalised view.
    double threshold = 0.016;
    for (int32_t i = 0; i < 7; ++i, threshold *= 4.0)
        EXPECT_NEAR(context->buckets[i].threshold, threshold, 1e-12);
    context->EndTraversal(0, 0, 0);
    EXPECT_EQ(context->FinishFrame(), 1.0);
}

}  // namespace

}  // namespace render_context_gl_test
