#include "viewer/render_context.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "graphics/geometry/draw_request.h"
#include "scene/core_shape_testing.h"
#include "scene/level_provider.h"
#include "viewer/culling_testing.h"
#include "viewer/prioritized_traversal.h"

namespace render_context_test {

namespace {

// Without an OpenGL context the shapes draw nothing, but the walk still hands each visible one over:
// into the context's own counts and the draw counts of the context's traversal, which need not be
// the walking one.
TEST(KxOaGLContext, CountsTheShapesTheRenderTraversalHandsItIntoBothRecords) {
    KxOaGLContext::Init();
    KxTestCullingScope scope;
    {
        KxOaGLContext view;
        KxOcPrioritizedTraversal traversal(&view);
        KxOcPrioritizedTraversal apart(&view);
        KxLViewVolumeOrtho(&traversal.viewVolume, -5, 25, -5, 25, -10, 10);
        KxOcHierarchyBuilder builder(16);
        // Ten shapes of 3 primitives inside the view, ten far outside it.
        for (int32_t i = 0; i < 10; ++i) {
            builder.AddShape(KxTestMakeShape(KxTestCubeAt(2.0 * i, 0, 0), 3));
            builder.AddShape(KxTestMakeShape(KxTestCubeAt(1000.0 + 2.0 * i, 0, 0), 3));
        }
        std::unique_ptr<KxOcStaticBase> root(builder.BuildStatic());
        ASSERT_NE(root, nullptr);
        for (bool counted : {false, true}) {
            SCOPED_TRACE(counted);
            view.traversal = counted ? &traversal : &apart;
            apart.shapesDrawn = 0;
            apart.primitivesDrawn = 0;
            view.shapeCount = 0;
            view.primitiveCount = 0;
            ++traversal.frameNumber;
            traversal.Traverse(root.get(), 0, 0);
            traversal.Finish(0, 0, 0);
            EXPECT_EQ(view.shapeCount, 10u);
            EXPECT_EQ(view.primitiveCount, 30u);
            EXPECT_EQ(traversal.shapesDrawn, counted ? 10u : 0u);
            EXPECT_EQ(traversal.primitivesDrawn, counted ? 30u : 0u);
            EXPECT_EQ(apart.shapesDrawn, counted ? 0u : 10u);
            EXPECT_EQ(apart.primitivesDrawn, counted ? 0u : 30u);
        }
    }
    EXPECT_EQ(scope.Leaked(), 0);
    KxOaGLContext::Term();
}

}  // namespace

}  // namespace render_context_test

namespace render_context_test {

namespace {

struct LevelSpec {
    uint32_t kind;
    uint32_t triangles;
    double area;
};

// A level of one shape's chain that counts its deletions.
class TestLevel : public KxOglDrawRequest {
public:
    TestLevel(const LevelSpec& spec, size_t index, int32_t* deleted) : index(index), m_deleted(deleted) {
        kind = spec.kind;
        triangleCount = spec.triangles;
        screenArea = spec.area;
    }
    ~TestLevel() override { ++*m_deleted; }

    size_t index;

private:
    int32_t* m_deleted;
};

// Hands out each shape's chain of levels, coarse to fine, a new record at every call.
class TestLevelProvider : public KxOaLevelProvider {
public:
    KxOglDrawRequest* ChooseLevel(KxOaCoreShape* shape, KxOaGLContext*) override { return Make(shape, 0); }
    KxOglDrawRequest* NextLevel(KxOaCoreShape* shape, KxOglDrawRequest* level) override {
        return Make(shape, static_cast<TestLevel*>(level)->index + 1);
    }
    bool IsLevelReady(KxOaCoreShape*, KxOglDrawRequest*) override { return true; }

    std::map<KxOaCoreShape*, std::vector<LevelSpec>> chains;
    int32_t created = 0;
    int32_t deleted = 0;

private:
    KxOglDrawRequest* Make(KxOaCoreShape* shape, size_t index) {
        const std::vector<LevelSpec>& chain = chains[shape];
        if (index >= chain.size()) return nullptr;
        ++created;
        return new TestLevel(chain[index], index, &deleted);
    }
};

struct Components {
    Components() {
        KxOglGeometry::Init();
        KxOaCoreShape::Initialise();
        KxOaGLContext::Init();
    }
    ~Components() {
        KxOaGLContext::Term();
        KxOaCoreShape::Terminate();
        KxOglGeometry::Term();
    }
};

// A frame of a context without a viewer (a 1000 by 1000 view, no occlusion, no hook) whose shapes
// have loaded geometry but draw into no OpenGL context.
class KxOaGLContextFrame : public ::testing::Test {
protected:
    KxOaGLContextFrame() {
        context.traversal = &traversal;
        KxLViewVolumeOrtho(&traversal.viewVolume, -5, 25, -5, 25, -10, 10);
        traversal.frameNumber = 1;
    }

    KxOaCoreShape* LoadedShape(uint32_t triangles, TestLevelProvider* provider = nullptr,
                               std::vector<LevelSpec> chain = {}) {
        KxOaCoreShape* shape = KxTestMakeShape(KxTestCubeAt(0, 0, 0), triangles, 0);
        shape->geometryRef->SetGeometry(scene_test::MakeTriangleStrip(0, 0, 0));
        if (provider) {
            shape->geometryRef->levelProvider = provider;
            provider->chains[shape] = std::move(chain);
        }
        m_shapes.emplace_back(shape);
        return shape;
    }

    void BeginFrame() {
        context.BeginTraversal();
        traversal.predictedPrimitives = -1;
    }

    KxTestCullingScope scope;
    Components components;
    std::vector<std::unique_ptr<KxOaCoreShape>> m_shapes;
    KxOaGLContext context;
    KxOcPrioritizedTraversal traversal{&context};
};

TEST_F(KxOaGLContextFrame, CoarseLevelsWaitInTheBucketOfTheirAreaUntilTheWalkReachesTheirSize) {
    BeginFrame();
    const double thresholds[7] = {0.000016, 0.000064, 0.000256, 0.001024, 0.004096, 0.016384, 0.065536};
    for (int32_t i = 0; i < 7; ++i) EXPECT_NEAR(context.buckets[i].threshold, thresholds[i], 1e-15) << i;
    EXPECT_EQ(context.buckets[7].threshold, std::numeric_limits<double>::max());

    // Every shape draws a first coarse level of 10 triangles at once; the next one, of 1, waits.
    TestLevelProvider provider;
    KxOcQueueEntry edge = {};
    edge.evaluation = {7, 1.0, 1.0, -1.0, -0.5, 0.2, 0.5};  // touches the left edge of the view
    traversal.currentEntry = &edge;
    std::vector<KxOaCoreShape*> waiting;
    for (double area : thresholds) {
        waiting.push_back(LoadedShape(100, &provider, {{3, 10, 4.0}, {3, 1, area}}));
        context.VisitShape(waiting.back());
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    context.VisitShape(LoadedShape(100, &provider, {{3, 10, 4.0}, {2, 1, 0.0}}));
    context.VisitShape(LoadedShape(100, &provider, {{3, 10, 4.0}, {3, 1, nan}}));
    // While every entry touched the edge only bucket 7, with the kind-2 and the NaN level, drained.
    for (int32_t i = 0; i < 7; ++i) {
        ASSERT_NE(context.buckets[i].head, nullptr) << i;
        EXPECT_EQ(context.buckets[i].head->shape, waiting[size_t(i)]) << i;
        EXPECT_EQ(context.buckets[i].head->next, nullptr) << i;
    }
    EXPECT_EQ(context.buckets[7].head, nullptr);
    EXPECT_EQ(context.bucketCount, 7u);
    EXPECT_EQ(context.shapesDrawn, 2u);
    EXPECT_EQ(context.trianglesDrawn, 9u * 10u + 2u);

    // After the walk (no current entry) every bucket drains.
    traversal.currentEntry = nullptr;
    context.VisitShape(LoadedShape(5));
    EXPECT_EQ(context.bucketCount, 0u);
    for (const KxOaGLBucket& bucket : context.buckets) EXPECT_EQ(bucket.head, nullptr);
    EXPECT_EQ(context.shapesDrawn, 10u);
    EXPECT_EQ(context.trianglesDrawn, 9u * 10u + 9u + 5u);
    context.EndTraversal(0, 0, 0);
    EXPECT_EQ(context.FinishFrame(), 1.0);
    EXPECT_EQ(provider.deleted, provider.created);
}

TEST_F(KxOaGLContextFrame, ZeroTriangleLevelsAndGeometryThatCannotBeLoadedDrawNothing) {
    BeginFrame();
    TestLevelProvider provider;
    context.collecting = 1;  // drawn shapes and their levels are kept for a replay
    context.VisitShape(LoadedShape(100, &provider, {{2, 0, 0.0}}));
    KxOaCoreShape* unloadable = KxTestMakeShape(KxTestCubeAt(0, 0, 0), 50, 0);
    m_shapes.emplace_back(unloadable);
    context.VisitShape(unloadable);
    KxOaCoreShape* drawn = LoadedShape(100, &provider, {{3, 7, 4.0}});
    context.VisitShape(drawn);
    context.EndTraversal(0, 0, 0);
    EXPECT_EQ(context.shapesDrawn, 1u);
    EXPECT_EQ(context.trianglesDrawn, 7u);
    EXPECT_EQ(context.loadQueue.GetCount(), 0);
    ASSERT_EQ(context.replay.GetLength(), 1);
    EXPECT_EQ(context.replay[0], drawn);
    EXPECT_EQ(provider.created, 2);
    EXPECT_EQ(provider.deleted, 1);  // the kept level stays with the replay
    EXPECT_EQ(context.FinishFrame(), 1.0);
    EXPECT_EQ(provider.deleted, 2);
    EXPECT_EQ(context.replay.GetLength(), 0);
}

TEST_F(KxOaGLContextFrame, ThePayoffOfQueryBoxesAdaptsTheTriangleThreshold) {
    // Frames in which a query box saved 20 triangles: the average of the five-frame ring falls
    // below 25 in the fifth.
    const double after[] = {2000, 2000, 2000, 2000, 4000, 8000};
    for (double expected : after) {
        BeginFrame();
        context.boxesDrawn = 1;
        context.trianglesCulled = 20;
        context.EndTraversal(0, 0, 0);
        context.FinishFrame();
        EXPECT_EQ(context.adaptiveThreshold, expected);
    }
    BeginFrame();
    EXPECT_EQ(context.triangleThreshold, 8000u);
    context.EndTraversal(0, 0, 0);
    context.FinishFrame();
    EXPECT_EQ(context.adaptiveThreshold, 7000.0);
    for (double entry : context.payoffHistory) EXPECT_EQ(entry, 62.5);
    for (int32_t i = 0; i < 20; ++i) {
        BeginFrame();
        context.EndTraversal(0, 0, 0);
        context.FinishFrame();
    }
    EXPECT_EQ(context.adaptiveThreshold, 2000.0);
}

TEST_F(KxOaGLContextFrame, ACoarseShapeBeyondThePredictedCountIsSuppressed) {
    BeginFrame();
    traversal.predictedPrimitives = 15;
    TestLevelProvider provider;
    context.VisitShape(LoadedShape(100, &provider, {{3, 10, 4.0}}));
    EXPECT_EQ(traversal.ratioSuppressed, 0u);
    context.VisitShape(LoadedShape(100, &provider, {{3, 10, 4.0}}));
    EXPECT_EQ(traversal.ratioSuppressed, 1u);
    EXPECT_EQ(traversal.primitivesDrawn, 10u);
    EXPECT_EQ(context.trianglesDrawn, 10u);
    context.EndTraversal(0, 0, 0);
    context.FinishFrame();
    EXPECT_EQ(provider.deleted, provider.created);
}

}  // namespace

}  // namespace render_context_test
