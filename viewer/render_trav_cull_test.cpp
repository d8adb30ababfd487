/*
 * Runs the render cull test on hand-made boxes under one fixed view and checks the verdict, the
 * screen rectangle, the plane mask, the priority and the rejection counters. The fixture builds
 * the frustum, transform and cull records from the traversal's settings, so a test that changes
 * the clip planes or the detail scale has to call Rebuild before it evaluates. Size limits,
 * priority settings and maxDistance are changed without a rebuild. Evaluations in one test share
 * the traversal's counters and the fixture's result, so a test resets or reads them before the
 * next call. One test at the start checks the default context by itself.
 */
#include "viewer/render_trav_cull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "testing/runtime_scope.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/culling_testing.h"
#include "viewer/prioritized_traversal.h"

namespace render_trav_cull_test {

namespace {

constexpr uint32_t kKind0 = 1u << 16, kKind1 = 1u << 17, kKind2 = 1u << 18;

// Smallest corner first. The view looks down -z, so z0 is the far side and z1 the side nearest the
// eye.
KxLBox3f Box(double x0, double y0, double z0, double x1, double y1, double z1) {
    return {{x0, y0, z0}, {x1, y1, z1}};
}

// A perspective view (1 radian, aspect 1, near 1, far 1000, eye at the origin looking down -z)
// through a 1024 x 1024 recording context, with the records of one walk.
class KxOcRenderTravCullTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOcPrioritizedTraversal::Init();
        traversal = std::make_unique<KxOcPrioritizedTraversal>(&context);
        // Any value but 0 would do: the culling test tells a marked node, whose drawnFrame is 7,
        // from an untouched one, whose drawnFrame is 0.
        traversal->frameNumber = 7;
        Rebuild();
    }
    void TearDown() override {
        // The traversal has to go before Term, which undoes the Init made before it was created.
        traversal.reset();
        KxOcPrioritizedTraversal::Term();
    }
    // Records from the traversal's current view and clip planes.
    void Rebuild() {
        frustum = std::make_unique<KxOcTravFrustum>(&traversal->viewVolume, &context, traversal->detailScale);
        KxLAffine3f identity;
        KxLMatrix3fSetIdentity(&identity.linear);
        identity.translation = {0, 0, 0};
        transform =
            std::make_unique<KxOcTravTransform>(&identity, traversal->clipPlanes, traversal->clipPlaneCount);
        cull = std::make_unique<KxOcTravCull>(frustum.get(), transform.get(), 0.0);
        cull->Setup();
    }
    // The fixture owns the node. The vector holds pointers, so a node stays at its address when
    // later calls make the vector grow. The default count of 10 is what a rejected node adds to a
    // counter.
    KxOcTraversable* Node(const KxLBox3f& box, uint32_t flags = kKind0, uint32_t count = 10) {
        nodes.push_back(std::make_unique<KxOcStaticGroup>());
        KxOcTraversable* n = nodes.back().get();
        n->bounds = box;
        n->flags = flags;
        n->primitiveCount = count;
        return n;
    }
    // Mask 7 sets all three plane bits, so by default no plane is taken as clear. Each call writes
    // to the same result.
    int32_t Evaluate(KxOcTraversable* node, int32_t mark = 1, uint32_t mask = 7) {
        return KxOcRenderTravCull::EvaluateNode(cull.get(), traversal.get(), mark, node, mask, &result);
    }

    // Declared first so that it is destroyed last, after the nodes and the records below it.
    KxTestRuntimeScope runtime;
    KxOcTestClock clock;
    KxOcRecordingContext context;
    std::unique_ptr<KxOcPrioritizedTraversal> traversal;
    std::unique_ptr<KxOcTravFrustum> frustum;
    std::unique_ptr<KxOcTravTransform> transform;
    std::unique_ptr<KxOcTravCull> cull;
    std::vector<std::unique_ptr<KxOcTraversable>> nodes;
    KxOcEvaluation result{};
};

}  // namespace

TEST(KxOcContext, DefaultsReportAThousandSquareViewportAndMakeNoQueries) {
    KxOcContext context;
    int32_t w = 0, h = 0;
    context.GetViewportSize(&w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 1000);
    const KxLBox3f box = Box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(context.BeginOcclusionQuery(&box, 5), nullptr);
    EXPECT_EQ(context.IsQueryReady(nullptr), 1);
    EXPECT_EQ(context.GetQueryResult(nullptr), 0u);
    EXPECT_EQ(context.FinishFrame(), 1.0);
    EXPECT_EQ(context.ShouldStartProgressive(), 0);
    EXPECT_EQ(context.ShouldInterrupt(), 0);
    EXPECT_EQ(context.BeginTraversal(), 0);
}

TEST_F(KxOcRenderTravCullTest, FrustumTakesTheViewportFromTheContext) {
    // SetUp built one frustum, and building it asks for the viewport once.
    EXPECT_EQ(context.Count("GetViewportSize"), 1);
    // Screen coordinates run from -1 to 1, so 1024 pixels over a width of 2 give 512 pixels per
    // unit.
    EXPECT_DOUBLE_EQ(frustum->pixelScaleX, 512.0);
    EXPECT_DOUBLE_EQ(frustum->pixelScaleY, 512.0);
    EXPECT_DOUBLE_EQ(frustum->pixelArea, 512.0 * 512.0);
    // The near window is 2 tan(0.5) wide at distance 1.
    EXPECT_NEAR(frustum->pixelSize, 2.0 * std::tan(0.5) / 1024.0, 1e-15);
    traversal->detailScale = 2.0;
    Rebuild();
    // A detail scale of 2 halves the pixels per unit, 512 to 256, and doubles the size of a pixel,
    // so the same box counts as smaller on screen.
    EXPECT_DOUBLE_EQ(frustum->pixelScaleX, 256.0);
    EXPECT_NEAR(frustum->pixelSize, 2.0 * 2.0 * std::tan(0.5) / 1024.0, 1e-15);
}

TEST_F(KxOcRenderTravCullTest, CulledBoxesAreCountedAndMarkedOnlyWhenAsked) {
    struct Case {
        const char* name;
        KxLBox3f box;
        uint32_t flags;
        int32_t mark;
        int32_t visible;
        uint32_t drawnFrame;
    };
    traversal->clipPlaneCount = 1;
    traversal->clipPlanes[0] = {{1, 0, 0}, 0};  // keeps x >= 0
    Rebuild();
    // The boxes at x -3 to -2 lie inside the view: at depth 9 it reaches 9 tan(0.5), about 4.9, to
    // each side. So the clip plane alone can reject them, and with eIgnoreClip they are visible.
    // The last two rows ask for marking and still expect drawnFrame 0, because a side or top plane
    // rejects without marking.
    const Case cases[] = {
        {"behind the eye, marked", Box(1, 0, 5, 2, 1, 6), kKind0, 1, 0, 7},
        {"behind the eye, unmarked", Box(1, 0, 5, 2, 1, 6), kKind0, 0, 0, 0},
        {"outside the clip plane, marked", Box(-3, 0, -10, -2, 1, -9), kKind0, 1, 0, 7},
        {"outside the clip plane, unmarked", Box(-3, 0, -10, -2, 1, -9), kKind0, 0, 0, 0},
        {"outside the clip plane, ignoring clip", Box(-3, 0, -10, -2, 1, -9),
         kKind0 | KxOcBaseTraversable::eIgnoreClip, 1, 1, 0},
        {"outside a side plane", Box(100, 0, -10, 101, 1, -9), kKind0, 1, 0, 0},
        {"above the top plane", Box(0, 100, -10, 1, 101, -9), kKind0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOcTraversable* node = Node(c.box, c.flags, 10);
        traversal->primitivesCulled = 0;
        EXPECT_EQ(Evaluate(node, c.mark), c.visible);
        EXPECT_EQ(traversal->primitivesCulled, c.visible ? 0u : 10u);
        EXPECT_EQ(node->drawnFrame, c.drawnFrame);
    }
    // One test per row: the visible box is counted just like the rejected ones.
    EXPECT_EQ(traversal->cullTests, 7u);
}

TEST_F(KxOcRenderTravCullTest, BoxAcrossTheEyePlaneReachesTheScreenEdgeOnItsSide) {
    ASSERT_EQ(Evaluate(Node(Box(1, -0.5, -10, 2, 0.5, 5))), 1);
    // The part of the box near the eye plane has no finite projection, so the rectangle is
    // extended to the edge. The box lies wholly at x > 0, so only the right edge is reached; in y
    // it spans both signs and reaches both edges. The second box mirrors this on the left.
    EXPECT_EQ(result.screenMaxX, 1.0);
    EXPECT_GT(result.screenMinX, 0.0);
    EXPECT_EQ(result.screenMinY, -1.0);
    EXPECT_EQ(result.screenMaxY, 1.0);
    EXPECT_EQ(result.mask & KxOcEvaluation::eEyePlane, KxOcEvaluation::eEyePlane);
    ASSERT_EQ(Evaluate(Node(Box(-2, -0.5, -10, -1, 0.5, 5))), 1);
    EXPECT_EQ(result.screenMinX, -1.0);
    EXPECT_LT(result.screenMaxX, 0.0);
}

TEST_F(KxOcRenderTravCullTest, BoxInsideTheViewClearsEveryPlaneAndGetsItsExactRectangle) {
    ASSERT_EQ(Evaluate(Node(Box(-1, -1, -10, 1, 1, -10))), 1);
    EXPECT_EQ(result.mask, 0u);
    // f projects x at depth d to x * f / d: 1 * 1.83 / 10 is about 0.183.
    const double f = 1.0 / std::tan(0.5);
    EXPECT_NEAR(result.screenMinX, -f / 10.0, 1e-12);
    EXPECT_NEAR(result.screenMaxX, f / 10.0, 1e-12);
    EXPECT_NEAR(result.screenMaxY, f / 10.0, 1e-12);
    // Distance counts from the near window, not from the eye: depth 10 minus near 1 is 9. The
    // default mode takes the priority from it.
    EXPECT_NEAR(result.distance, 9.0, 1e-12);
    EXPECT_NEAR(result.priority, 9.0, 1e-12);
    EXPECT_EQ(traversal->boxesAccepted, 1u);
}

TEST_F(KxOcRenderTravCullTest, SizeTestFollowsTheKindBits) {
    const KxLBox3f small = Box(0, 0, -10, 0.01, 0.01, -10);
    // The box is about 0.94 pixels wide and 0.88 square pixels in area, so the default minimum
    // area of 1 would reject it before it could be measured.
    traversal->minScreenArea = 0.0;
    ASSERT_EQ(Evaluate(Node(small)), 1);
    const double area = (result.screenMaxX - result.screenMinX) * (result.screenMaxY - result.screenMinY) *
                        frustum->pixelArea;
    const double side = (result.screenMaxX - result.screenMinX) * frustum->pixelScaleX;
    struct Case {
        const char* name;
        uint32_t kind;
        double minArea;
        double minSize;
        int32_t visible;
    };
    // Kind 0 compares the area and kind 1 the side length, and a value equal to the limit passes.
    // Kind 2 lets the node through whatever the other bits say. In the second row the size limit
    // of 1 is above the side of 0.94, which shows that kind 0 ignores it.
    const Case cases[] = {
        {"kind 0, just under the area", kKind0, std::nextafter(area, 1e9), 1.0, 0},
        {"kind 0, exactly the area", kKind0, area, 1.0, 1},
        {"kind 2, under the area", kKind2, area * 2.0, 1.0, 1},
        {"kind 0 and 2, under the area", kKind0 | kKind2, area * 2.0, 1.0, 1},
        {"kind 1, under the area but not the size", kKind1, area * 2.0, side, 1},
        {"kind 1, size above width and height", kKind1, 0.0, side * 1.5, 0},
        {"kind 1 and 2, size above", kKind1 | kKind2, 0.0, side * 1.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traversal->minScreenArea = c.minArea;
        traversal->minScreenSize = c.minSize;
        traversal->primitivesTooSmall = 0;
        EXPECT_EQ(Evaluate(Node(small, c.kind, 4)), c.visible);
        EXPECT_EQ(traversal->primitivesTooSmall, c.visible ? 0u : 4u);
    }
}

TEST_F(KxOcRenderTravCullTest, PriorityByDepthAreaBandsAndAge) {
    traversal->minScreenArea = 0.0;
    // Distance mode: a box reaching before the near window comes before every box beyond it.
    ASSERT_EQ(Evaluate(Node(Box(-0.1, -0.1, -5, 0.1, 0.1, -0.5))), 1);
    // The nearest depth 0.5 minus near 1 gives -0.5, which is scaled by 1e-10: still negative, but
    // tiny.
    EXPECT_NEAR(result.priority, -0.5e-10, 1e-22);
    EXPECT_LT(result.priority, 0.0);
    const double before = result.priority;
    ASSERT_EQ(Evaluate(Node(Box(-0.1, -0.1, -1.001, 0.1, 0.1, -1.0005))), 1);
    EXPECT_GT(result.priority, 0.0);
    EXPECT_LT(before, result.priority);
    // Wholly in front of the near window: not visible, not counted.
    EXPECT_EQ(Evaluate(Node(Box(-0.1, -0.1, -0.9, 0.1, 0.1, -0.5))), 0);
    EXPECT_EQ(traversal->primitivesCulled + traversal->primitivesTooSmall, 0u);
    // Beyond maxDistance: not visible, not counted.
    traversal->maxDistance = 50.0;
    EXPECT_EQ(Evaluate(Node(Box(-1, -1, -60, 1, 1, -55))), 0);
    // The band rows below reach distance 100, which a limit of 50 would reject.
    traversal->maxDistance = std::numeric_limits<double>::max();

    ASSERT_EQ(Evaluate(Node(Box(-1, -1, -10, 1, 1, -10), kKind0 | KxOcBaseTraversable::eDrawFirst)), 1);
    // A fixed value, lower than the tiny negative ones above, so such a node also comes before
    // boxes that reach in front of the near window.
    EXPECT_EQ(result.priority, -2.0);

    // Area mode: zero area gets the pixel area; otherwise the inverse of the rectangle's area.
    traversal->priorityMode = 0;
    ASSERT_EQ(Evaluate(Node(Box(0, -1, -10, 0, 1, -10), kKind2)), 1);
    // The box has no width, so an inverse area would divide by zero.
    EXPECT_EQ(result.priority, frustum->pixelArea);
    ASSERT_EQ(Evaluate(Node(Box(-1, -1, -10, 1, 1, -10))), 1);
    EXPECT_NEAR(result.priority,
                1.0 / ((result.screenMaxX - result.screenMinX) * (result.screenMaxY - result.screenMinY)),
                1e-9);

    traversal->priorityMode = 1;
    traversal->priorityOptions = 1;
    const double thresholds[] = {10, 100}, factors[] = {2, 3};
    traversal->SetDistanceBands(thresholds, factors, 2);
    struct Band {
        double z;
        double factor;
    };
    // Distances are 5, 9.5, 10, 99.5 and 100. The first threshold greater than the distance picks
    // the factor, so exactly 10 already gets 3, and 100, with no threshold above it, keeps factor
    // 1.
    for (const Band& b : {Band{-6, 2}, Band{-10.5, 2}, Band{-11, 3}, Band{-100.5, 3}, Band{-101, 1}}) {
        SCOPED_TRACE(b.z);
        ASSERT_EQ(Evaluate(Node(Box(-0.5, -0.5, b.z, 0.5, 0.5, b.z))), 1);
        EXPECT_NEAR(result.priority, result.distance * b.factor, 1e-9);
    }

    // Replaces the option bits, so the distance bands set above no longer apply.
    traversal->priorityOptions = 4;
    KxOcTraversable* scaled = Node(Box(-1, -1, -10, 1, 1, -10));
    scaled->priorityScale = 0.25;
    ASSERT_EQ(Evaluate(scaled), 1);
    EXPECT_NEAR(result.priority, 9.0 * 0.25, 1e-12);

    traversal->priorityOptions = 8;
    const double ages[] = {0.5, 0.25, 0.125};
    traversal->SetAgeFactors(ages, 3);
    traversal->frameNumber = 10;
    struct Age {
        int32_t visited;
        double factor;
    };
    // The age is 10 minus the visited frame, and age 1 takes the first factor. Ages 0 and -10 take
    // the first one too, while age 4 is past the three factors and leaves the priority as it is.
    for (const Age& a : {Age{9, 0.5}, Age{8, 0.25}, Age{7, 0.125}, Age{10, 0.5}, Age{20, 0.5}, Age{6, 1.0}}) {
        SCOPED_TRACE(a.visited);
        KxOcTraversable* n = Node(Box(-1, -1, -10, 1, 1, -10));
        n->visitedFrame = a.visited;
        ASSERT_EQ(Evaluate(n), 1);
        EXPECT_NEAR(result.priority, 9.0 * a.factor, 1e-12);
    }
}

TEST_F(KxOcRenderTravCullTest, PriorityCallbackDecides) {
    struct Seen {
        KxOcTraversable* node = nullptr;
        double priority = 0;
        int32_t answer = 0;
    } seen;
    // A plain function pointer cannot capture, so the recorded values and the answer travel
    // through the data pointer.
    traversal->priorityCallback = [](KxOcTraversable* node, KxOcEvaluation* e, void* data) -> int32_t {
        Seen* s = static_cast<Seen*>(data);
        s->node = node;
        s->priority = e->priority;
        return s->answer;
    };
    traversal->priorityCallbackData = &seen;
    KxOcTraversable* node = Node(Box(-1, -1, -10, 1, 1, -10));
    EXPECT_EQ(Evaluate(node), 0);
    EXPECT_EQ(seen.node, node);
    // The callback sees the finished priority, and its zero answer then rejects a node that passed
    // every other test.
    EXPECT_NEAR(seen.priority, 9.0, 1e-12);
    seen.answer = 1;
    EXPECT_EQ(Evaluate(node), 1);
}

TEST_F(KxOcRenderTravCullTest, ClearPlaneBitsAreNotTestedAgain) {
    // A box outside the side planes is still accepted when the caller says those planes are clear.
    KxOcTraversable* node = Node(Box(100, 0, -10, 101, 1, -9));
    // Only the eye plane bit is set, so x = 100 is not compared with the side planes, although the
    // view is only about 5.5 wide to each side at depth 10.
    EXPECT_EQ(Evaluate(node, 1, KxOcEvaluation::eEyePlane), 1);
    EXPECT_EQ(traversal->primitivesCulled, 0u);
}

}  // namespace render_trav_cull_test
