#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/vertex_array_generator.h"
#include "scene/core_shape.h"
#include "scene/graph_testing.h"
#include "scene/instance_link.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "testing/recording_graphics.h"
#include "viewer/prioritized_traversal.h"

namespace partition_render_test {

namespace {

// A view context that writes what the walk asks of it into the graphics' call list, so the
// order of the walk and the graphics calls shows in one list.
class LoggingContext : public KxOcContext {
public:
    explicit LoggingContext(std::vector<std::string>* calls) : m_calls(calls) {}
    int32_t BeginTraversal() override {
        m_calls->push_back("BeginTraversal");
        return 0;
    }
    double FinishFrame() override {
        m_calls->push_back("FinishFrame");
        return 1.0;
    }
    void VisitShape(KxOcShape*) override { ++shapesVisited; }
    int32_t shapesVisited = 0;

private:
    std::vector<std::string>* m_calls;
};

class PartitionRenderTest : public scene_test::GraphPassTest {
protected:
    void SetUp() override {
        GraphPassTest::SetUp();
        KxOcPrioritizedTraversal::Init();
    }
    void TearDown() override {
        KxOcPrioritizedTraversal::Term();
        GraphPassTest::TearDown();
    }
    // A traversal whose view sees the whole model (every box within 120 units of the origin).
    static void ViewModel(KxOcPrioritizedTraversal* traversal) {
        KxLViewVolumeOrtho(&traversal->viewVolume, -200, 200, -200, 200, -200, 200);
    }
};

TEST_F(PartitionRenderTest, DrawingBlockedDoesNothing) {
    MakeModel();
    P->SetDrawingBlocked(1);
    KxTestRecordingGraphics graphics;
    LoggingContext context(&graphics.calls);
    KxOcPrioritizedTraversal traversal(&context);
    traversal.frameNumber = 77;
    P->Render(&traversal, &graphics);
    P->Traverse(&traversal);
    EXPECT_TRUE(graphics.calls.empty());
    EXPECT_EQ(P->GetHierarchy(), nullptr);  // not even built
    EXPECT_EQ(P->GetFrameCounter(), 0);
    EXPECT_EQ(traversal.frameNumber, 77u);
}

TEST_F(PartitionRenderTest, AFrameRaisesTheCounterWalksWithItThenReadsTheError) {
    MakeModel();
    KxTestRecordingGraphics graphics;
    LoggingContext context(&graphics.calls);
    KxOcPrioritizedTraversal traversal(&context);
    ViewModel(&traversal);
    struct Case {
        uint32_t loadMode;
        int32_t counter;  // after the frame
        int32_t shapes;
    };
    // The first frame builds the hierarchy; a continued frame (2) keeps the frame's number, so
    // it finds every shape drawn in that frame already.
    for (const Case& c : {Case{0, 1, 6}, Case{1, 2, 6}, Case{2, 2, 0}, Case{0, 3, 6}}) {
        SCOPED_TRACE(c.loadMode);
        graphics.Clear();
        context.shapesVisited = 0;
        traversal.loadMode = c.loadMode;
        P->Render(&traversal, &graphics);
        ASSERT_NE(P->GetHierarchy(), nullptr);
        EXPECT_EQ(P->GetFrameCounter(), c.counter);
        EXPECT_EQ(traversal.frameNumber, uint32_t(c.counter));
        EXPECT_EQ(P->GetHierarchy()->visitedFrame, c.counter);
        EXPECT_EQ(context.shapesVisited, c.shapes);
        EXPECT_EQ(graphics.calls, (std::vector<std::string>{"BeginTraversal", "FinishFrame", "GetError()"}));
    }
}

// A generator of nothing: the circle then keeps an empty strip set for the level drawn.
class NoArrays : public KxOglVertexArrayGenerator {
public:
    KxOglVertexArray* GetVertexArray() override { return nullptr; }
};

// Every shape of both occurrences lets go of what drawing made for it: the devices' data on its
// geometry reference and the tessellation its geometry keeps. The geometry stays loaded, and the
// next draw makes its tessellation again.
TEST_F(PartitionRenderTest, ReleasingRenderDataKeepsTheGeometryAndItsPlacement) {
    MakeModel();
    P->UpdateHierarchy(1, nullptr);
    auto* circle = new KxOglParametricCircle;
    p1->SetGeometry(circle);
    NoArrays generator;
    int32_t level = -1;
    KxOglVertexArray* drawn = circle->GetVertexArray(&generator, &level);
    ASSERT_NE(drawn, nullptr);
    drawn->AddRef();
    ASSERT_EQ(circle->GetVertexArray(&generator, &level), drawn);
    const int32_t vertexData = KxOglCacheVertexData::GetClassType();
    for (KxOglGeomRef* reference : {p1, p2, p3})
        reference->SetCacheNode(new KxOglCacheVertexData, vertexData);
    const KxOaCoreShape* moved = ShapeOn(OccurrenceUnder(A2), p2);
    ASSERT_NE(moved, nullptr);
    const KxLBox3f before = BoxOf(moved);

    P->ReleaseRenderData();
    for (KxOglGeomRef* reference : {p1, p2, p3}) EXPECT_EQ(reference->GetCacheList(), nullptr);
    EXPECT_EQ(drawn->GetRefCount(), 1);  // ours alone
    EXPECT_EQ(p1->PeekGeometry(), circle);
    const KxLBox3f after = BoxOf(moved);
    EXPECT_EQ(
        (std::vector<double>{after.min.x, after.min.y, after.min.z, after.max.x, after.max.y, after.max.z}),
        (std::vector<double>{before.min.x, before.min.y, before.min.z, before.max.x, before.max.y,
                             before.max.z}));
    KxOglVertexArray* again = circle->GetVertexArray(&generator, &level);
    EXPECT_NE(again, nullptr);
    EXPECT_NE(again, drawn);
    KxOglNode::Release(drawn);
    // A partition without occurrences has nothing to let go of.
    KxOaPartition* empty = Hold(new KxOaPartition(2));
    empty->ReleaseRenderData();
}

TEST_F(PartitionRenderTest, TraverseRunsAnyWalkOverTheHierarchyOrNone) {
    MakeModel();
    KxTestRecordingGraphics graphics;
    LoggingContext context(&graphics.calls);
    KxOcPrioritizedTraversal traversal(&context);
    ViewModel(&traversal);
    traversal.frameNumber = 5;
    P->Traverse(&traversal);
    ASSERT_NE(P->GetHierarchy(), nullptr);
    EXPECT_EQ(context.shapesVisited, 6);
    EXPECT_EQ(P->GetFrameCounter(), 0);  // only Render counts frames
    EXPECT_EQ(traversal.frameNumber, 5u);
    EXPECT_EQ(graphics.calls, (std::vector<std::string>{"BeginTraversal", "FinishFrame"}));

    // A partition whose build is refused has no hierarchy: the walk still begins and ends.
    KxOaPartition* refused = Hold(new KxOaPartition(2));
    refused->SetBuildBlocked(1);
    graphics.Clear();
    context.shapesVisited = 0;
    refused->Traverse(&traversal);
    EXPECT_EQ(refused->GetHierarchy(), nullptr);
    EXPECT_EQ(context.shapesVisited, 0);
    EXPECT_EQ(graphics.calls, (std::vector<std::string>{"BeginTraversal", "FinishFrame"}));
    // Render without a hierarchy draws nothing and reads no error.
    graphics.Clear();
    refused->Render(&traversal, &graphics);
    EXPECT_TRUE(graphics.calls.empty());
    EXPECT_EQ(refused->GetFrameCounter(), 0);
}

class PartitionLightsTest : public scene_test::GraphPassTest {
protected:
    // A partition with one light per entry, switched on as given.
    KxOaPartition* Lit(std::initializer_list<bool> on, double ambient) {
        auto* partition = Hold(new KxOaPartition(2));
        double direction = 1.0;
        for (bool switchedOn : on) {
            auto* light = new KxOaDistantLight({0, 0, direction});
            direction += 1.0;
            light->on = switchedOn ? 1 : 0;
            partition->AddLight(light);
        }
        const double settings[3] = {ambient, ambient / 2, ambient / 4};
        partition->SetLightSettings(settings);
        return partition;
    }
    // What SetupLights must say for source: its switched-on lights between the reset and the
    // ambient settings.
    static std::vector<std::string> Expected(KxOaPartition* source) {
        KxTestRecordingGraphics expected;
        expected.BeginLights();
        for (int32_t i = 0; i < source->Lights().GetLength(); ++i) {
            KxOaLight* light = source->Lights().GetAt(i);
            if (light->on) light->Apply(&expected);
        }
        const double* s = source->GetLightSettings();
        expected.AddAmbientLight({s[0], s[1], s[2]});
        expected.EndLights();
        return expected.calls;
    }
};

TEST_F(PartitionLightsTest, APartitionHandsOverItsSwitchedOnLightsAndItsAmbientSettings) {
    KxOaPartition* partition = Lit({true, false, true}, 0.5);
    KxTestRecordingGraphics graphics;
    partition->SetupLights(&graphics);
    EXPECT_EQ(graphics.calls, Expected(partition));
    EXPECT_EQ(graphics.Count("AddDirectionalLight"), 2);
    EXPECT_EQ(graphics.calls.front(), "BeginLights()");
    EXPECT_EQ(graphics.calls.back(), "EndLights()");
}

TEST_F(PartitionLightsTest, AContainerTakesItsFirstChildThatHasALight) {
    KxOaPartition* dark = Lit({}, 0.1);
    KxOaPartition* first = Lit({false, true}, 0.2);
    KxOaPartition* second = Lit({true, true}, 0.3);
    KxOaPartition* container = Lit({true}, 0.4);
    container->SetKind(KxOaPartition::kContainer, nullptr);
    container->AddChild(dark);
    container->AddChild(first);
    container->AddChild(second);
    KxTestRecordingGraphics graphics;
    container->SetupLights(&graphics);
    EXPECT_EQ(graphics.calls, Expected(first));
    EXPECT_EQ(graphics.Count("AddDirectionalLight"), 1);

    // Without a child that has lights the container's own are used.
    KxOaPartition* lonely = Lit({true}, 0.6);
    lonely->SetKind(KxOaPartition::kContainer, nullptr);
    lonely->AddChild(Lit({}, 0.7));
    graphics.Clear();
    lonely->SetupLights(&graphics);
    EXPECT_EQ(graphics.calls, Expected(lonely));
}

}  // namespace

}  // namespace partition_render_test
