/*
 * Checks the order in which a prioritized walk reaches the shapes of a hierarchy, and the rules by
 * which it culls, skips, queries, stops and resumes. A test builds a tree, hands it to SetRoot and
 * runs Frame, which calls Traverse and then Finish. During the walk the shape filter is called
 * back and fills drawn, leafDepths and the context's call list, on which the assertions rest. Time
 * is moved by hand, mostly from onDraw inside that callback, so a limit is crossed at a known
 * shape. Some tests also call RenderAll, a visitor or the cull test directly.
 */
#include "viewer/prioritized_traversal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>

#include "runtime/page_out.h"
#include "runtime/vector.h"
#include "testing/runtime_scope.h"
#include "viewer/culling_testing.h"
#include "viewer/render_trav_cull.h"

namespace prioritized_traversal_test {

namespace {

// The walk under the test clock through a 1024 x 1024 recording context; the shape filter stands
// for drawing time and for the render context's counting, and records the draw order.
class KxOcPrioritizedWalkTest : public ::testing::Test {
public:
    void SetUp() override {
        traversal = std::make_unique<KxOcPrioritizedTraversal>(&context);
        traversal->shapeFilter = &Filter;
        traversal->shapeFilterData = this;
    }
    void TearDown() override {
        // The tree goes before the traversal, and both go while the context and the runtime
        // scopes, which are members, are still alive.
        root.reset();
        traversal.reset();
    }
    // Reads currentEntry of the fixture's own traversal, so it may run only inside a walk of that
    // traversal. The counters are raised here, before onDraw, so a callback that looks at drawn or
    // at the counters already finds the present shape in them.
    static int32_t Filter(KxOcShape* shape, void* data) {
        KxOcPrioritizedWalkTest* self = static_cast<KxOcPrioritizedWalkTest*>(data);
        KxOcPrioritizedTraversal* t = self->traversal.get();
        self->drawn.push_back(shape);
        // The view looks down the negative z axis, so the nearest depth of a box is its largest z
        // with the sign turned: a leaf whose max.z is -9.5 lies at depth 9.5.
        self->leafDepths.push_back(-t->currentEntry->node->bounds.max.z);
        ++t->shapesDrawn;
        t->primitivesDrawn += shape->primitiveCount;
        self->context.calls.push_back("Draw " + std::to_string(shape->primitiveCount));
        if (self->onDraw) self->onDraw(shape);
        return 0;
    }
    // A unit shape centred on (x, 0, z).
    static KxOaCoreShape* Shape(double z, uint32_t count = 10, double x = 0.0, uint32_t kind = 1) {
        // The unit box around z = -10 reaches from -10.5 to -9.5, so the tests expect 9.5, not 10,
        // as its nearest depth.
        return KxTestMakeShape(KxTestBox(x - 0.5, -0.5, z - 0.5, x + 0.5, 0.5, z + 0.5), count, kind);
    }
    static KxOcStaticLeaf* Leaf(std::initializer_list<KxOcBaseTraversable*> shapes) {
        return new KxOcStaticLeaf(shapes.begin(), int32_t(shapes.size()));
    }
    static KxOcStaticGroup* Group(std::initializer_list<KxOcBaseTraversable*> nodes) {
        return new KxOcStaticGroup(nodes.begin(), int32_t(nodes.size()));
    }
    // Replacing the root deletes the previous tree, and shape pointers still in drawn then dangle.
    // Tests that set a second root clear drawn before they read it again.
    void SetRoot(KxOcTraversable* node) {
        root.reset(node);
        root->Update(root->flags);
    }
    // With advance false the frame number stays, so the drawnFrame marks of the pass before still
    // match and the walk takes up that same frame instead of beginning a new one.
    void Frame(bool advance = true) {
        if (advance) ++traversal->frameNumber;
        traversal->Traverse(root.get(), 0, 0);
        traversal->Finish(0, 0, 0);
    }
    // Takes the depths from the shapes' own boxes, whereas leafDepths holds those of the leaves;
    // the two differ once a leaf has several shapes.
    std::vector<double> DrawnDepths() const {
        std::vector<double> depths;
        for (KxOcShape* s : drawn) {
            KxLBox3f box;
            s->GetBounds(&box);
            depths.push_back(-box.max.z);
        }
        return depths;
    }
    // Finds the first matching call, or gives -1 if there is none, so a result of 0 or more means
    // that the call was made and two results can be compared for order.
    int Position(const std::string& line) const {
        const auto it = std::find(context.calls.begin(), context.calls.end(), line);
        return it == context.calls.end() ? -1 : int(it - context.calls.begin());
    }

    KxTestRuntimeScope runtime;
    KxOcTestClock clock;
    KxTestCullingScope culling;
    KxOcRecordingContext context;
    std::unique_ptr<KxOcPrioritizedTraversal> traversal;
    std::unique_ptr<KxOcTraversable> root;
    std::vector<KxOcShape*> drawn;
    std::vector<double> leafDepths;  // the nearest depth of the leaf of each shape drawn
    // Called for each shape after it has been recorded, so drawn.size() is 1 during the first
    // call.
    std::function<void(KxOcShape*)> onDraw;
};

}  // namespace

TEST_F(KxOcPrioritizedWalkTest, DrawsNearestFirst) {
    // The children are neither in ascending nor in descending depth, so the expected order cannot
    // come from the order of the children.
    SetRoot(Group({Leaf({Shape(-30)}), Leaf({Shape(-10)}), Leaf({Shape(-20)})}));
    Frame();
    EXPECT_EQ(DrawnDepths(), (std::vector<double>{9.5, 19.5, 29.5}));
    EXPECT_EQ(traversal->leavesVisited, 3u);
    EXPECT_EQ(traversal->shapesDrawn, 3u);
    EXPECT_EQ(context.Count("BeginTraversal"), 1);
    EXPECT_EQ(context.Count("EndTraversal"), 1);
    EXPECT_EQ(context.Count("FinishFrame"), 1);
    // The last shape drawn has its near face at depth 29.5, and its priority is one less than
    // that.
    EXPECT_NEAR(traversal->lastDrawnPriority, 28.5, 1e-9);
    for (KxOcShape* s : drawn) EXPECT_EQ(s->drawnFrame, 1u);
}

TEST_F(KxOcPrioritizedWalkTest, EqualPrioritiesDrawTheLaterChildFirstAndDrawFirstLeads) {
    // Both boxes lie at the same depth and mirror each other about x = 0, so neither is preferred
    // by distance or size and the order of the children decides.
    KxOcBaseTraversable* left = Shape(-10, 1, -2.0);
    KxOcBaseTraversable* right = Shape(-10, 2, 2.0);
    KxOcBaseTraversable* far = Shape(-50, 3);
    // Set before SetRoot, so that the Update made there already finds the flag on the shape.
    far->flags |= KxOcBaseTraversable::eDrawFirst;
    SetRoot(Group({Leaf({left}), Leaf({right}), Leaf({far})}));
    Frame();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], far);
    EXPECT_EQ(drawn[1], right);
    EXPECT_EQ(drawn[2], left);
}

TEST_F(KxOcPrioritizedWalkTest, EmptyRootDrawsNothing) {
    SetRoot(new KxOcStaticGroup());
    Frame();
    EXPECT_TRUE(drawn.empty());
    const KxOcPrioritizedTraversal& t = *traversal;
    // The counters are unsigned, so a sum of zero shows that not one of them was raised; none can
    // cancel another.
    EXPECT_EQ(t.cullTests + t.boxesAccepted + t.primitivesCulled + t.primitivesTooSmall +
                  t.primitivesFiltered + t.primitivesAlreadyDrawn + t.primitivesOccluded + t.leavesVisited +
                  t.shapesDrawn + t.primitivesDrawn,
              0u);
}

TEST_F(KxOcPrioritizedWalkTest, GroupWithEveryChildCulledIsMarkedDrawn) {
    // The primitive counts are chosen so that the sums name the shapes: 5 + 7 = 12 must come from
    // the two shapes far to the sides, and 11 from the hidden one.
    KxOcStaticGroup* outside = Group({Leaf({Shape(-10, 5, -100)}), Leaf({Shape(-10, 7, 100)})});
    KxOcBaseTraversable* hiddenShape = Shape(-15, 11);
    hiddenShape->flags |= KxOcBaseTraversable::eHidden;
    SetRoot(Group({outside, Leaf({Shape(-20)}), Leaf({hiddenShape})}));
    Frame();
    // The group is stamped although nothing below it was drawn: drawnFrame means that the frame is
    // done with the node, not that something became visible.
    EXPECT_EQ(outside->drawnFrame, 1u);
    EXPECT_EQ(traversal->primitivesCulled, 12u);
    EXPECT_EQ(traversal->primitivesFiltered, 11u);
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(KxOcPrioritizedWalkTest, ChainOfSingleChildrenCostsOneCullTest) {
    SetRoot(Group({Group({Group({Leaf({Shape(-10), Shape(-12)})})})}));
    Frame();
    // A group with one child has that child's bounds, so a further test would learn nothing. The
    // one test covers three groups and the leaf, and the leaf's two shapes add none.
    EXPECT_EQ(traversal->cullTests, 1u);
    EXPECT_EQ(drawn.size(), 2u);
}

TEST_F(KxOcPrioritizedWalkTest, InterruptedFrameIsContinuedByTheNextPass) {
    KxOcStaticLeaf* first = Leaf({Shape(-10, 3), Shape(-11, 4)});
    SetRoot(Group({Leaf({Shape(-30), Shape(-31)}), first, Leaf({Shape(-20), Shape(-21)})}));
    // Three things come together to stop this frame: the mode, a context that answers yes when
    // asked, and 0.2 seconds that pass while the first shape is drawn.
    traversal->progressiveMode = 4;
    context.interrupt = 1;
    uint32_t testsAtFirstShape = 0;
    onDraw = [&](KxOcShape*) {
        if (drawn.size() == 1) {
            clock.Advance(0.2);
            testsAtFirstShape = traversal->cullTests;
        }
    };
    Frame();
    // The leaf in hand is finished before the walk stops, so the shape at 10.5 is drawn too
    // although the time ran out during the one at 9.5.
    EXPECT_EQ(DrawnDepths(), (std::vector<double>{9.5, 10.5}));
    // No node was tested after the first shape, so the walk stopped without opening another one.
    EXPECT_EQ(traversal->cullTests, testsAtFirstShape);
    EXPECT_EQ(traversal->interrupted, 1u);
    EXPECT_EQ(traversal->FinishTraversal(), 0);
    EXPECT_EQ(traversal->lastFrameRatio, 2.0);
    EXPECT_EQ(context.Count("ReportFrameStatus 4"), 1);
    EXPECT_EQ(first->drawnFrame, 1u);
    // The root still has undrawn leaves below it and must stay unstamped, or the next pass would
    // skip the whole tree.
    EXPECT_EQ(root->drawnFrame, 0u);

    drawn.clear();
    onDraw = nullptr;
    context.interrupt = 0;
    // Load mode 2 marks the pass as a continuation. Together with the unchanged frame number it
    // lets the walk skip the leaf that is already stamped.
    traversal->loadMode = 2;
    Frame(false);
    EXPECT_EQ(DrawnDepths(), (std::vector<double>{19.5, 20.5, 29.5, 30.5}));
    // The leaf finished in the first pass holds 3 + 4 = 7 primitives, and they are counted as
    // already drawn instead of being drawn again.
    EXPECT_EQ(traversal->primitivesAlreadyDrawn, 7u);
    EXPECT_EQ(traversal->interrupted, 0u);
}

TEST_F(KxOcPrioritizedWalkTest, AlwaysProgressiveFrameStopsAtTheHardLimitAlone) {
    SetRoot(Group({Leaf({Shape(-10), Shape(-11)}), Leaf({Shape(-20)}), Leaf({Shape(-30)})}));
    traversal->progressiveMode = 1;
    onDraw = [&](KxOcShape*) {
        if (drawn.size() == 1) clock.Advance(0.2);
    };
    Frame();
    // The time runs out in the first shape, and the second one still comes because it belongs to
    // the same leaf.
    EXPECT_EQ(drawn.size(), 2u);
    EXPECT_EQ(traversal->interrupted, 1u);
    // The context is not even asked here: in this mode the passed time is enough to stop the walk.
    EXPECT_EQ(context.Count("ShouldInterrupt"), 0);
    EXPECT_EQ(context.Count("ReportFrameStatus 4"), 0);  // always progressive: no continuation
}

TEST_F(KxOcPrioritizedWalkTest, PlainFramesAreNotInterrupted) {
    SetRoot(Group({Leaf({Shape(-10)}), Leaf({Shape(-20)}), Leaf({Shape(-30)})}));
    context.interrupt = 1;
    // Each shape overruns the time and the context would say yes, yet all three are drawn, because
    // the default mode lets neither of them stop a frame.
    onDraw = [&](KxOcShape*) { clock.Advance(0.2); };
    Frame();
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_EQ(traversal->interrupted, 0u);
}

TEST_F(KxOcPrioritizedWalkTest, PageOutInProgressInterrupts) {
    SetRoot(Group({Leaf({Shape(-10)}), Leaf({Shape(-20)}), Leaf({Shape(-30)})}));
    KxUPageOut::Init();
    KxUPageOut::SetStressTest(1);
    struct Walker : KxUPageOut {
        KxOcPrioritizedWalkTest* test;
        int32_t PageOut(int32_t, int32_t, int32_t, int32_t pass, KxUPageOutProgress*) override {
            // The frame runs from inside the page-out callback, so that the walk finds a page-out
            // in progress. It is limited to pass 0, so further passes do not draw again.
            if (pass == 0) test->Frame();
            return 1;
        }
    } walker;
    walker.test = this;
    KxUPageOut::Register(&walker);
    onDraw = [&](KxOcShape*) { clock.Advance(0.2); };
    KxUPageOut::PageOutMemory(0, 0, nullptr);
    // The walker is a local object known to the page-out registry by its address, so it must be
    // taken out before it goes out of scope.
    KxUPageOut::Unregister(&walker);
    KxUPageOut::SetStressTest(0);
    KxUPageOut::Term();
    // Scene, mode and clock steps are those of the plain frame above, which draws all three
    // shapes; the page-out alone makes the difference.
    EXPECT_EQ(drawn.size(), 1u);
    EXPECT_EQ(traversal->interrupted, 1u);
}

TEST_F(KxOcPrioritizedWalkTest, OcclusionQueryRunsOneSiblingAhead) {
    struct Case {
        const char* name;
        KxOcRecordingContext::QueryAnswer answer;
        bool drawn;
    };
    const Case cases[] = {
        {"one sample is occluded", {1, 1}, false},
        {"two samples are visible", {1, 2}, true},
        {"not ready: released and drawn", {0, 0}, true},
        {"65536 samples are visible", {1, 65536}, true},
        {"no sample", {1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leaves are drawn in the order 100, 200, 300, so this one is the next-best sibling
        // while the nearest leaf is in hand, and the first answer in the list is for it.
        KxOcStaticLeaf* second = Leaf({Shape(-20, 200)});
        SetRoot(Group({Leaf({Shape(-30, 300)}), Leaf({Shape(-10, 100)}), second}));
        // Assigning in place clears the calls and queries of the previous case and keeps the
        // address, which the traversal holds.
        context = KxOcRecordingContext();
        context.queryAnswers = {c.answer, {1, 100}};
        drawn.clear();
        traversal->occlusionQueries = 1;
        traversal->minScreenArea = 1.0;
        Frame();
        const int begun = Position("BeginOcclusionQuery 200");
        ASSERT_GE(begun, 0);
        // The query is begun before the nearest leaf is drawn and looked at only afterwards, so
        // the drawing of one leaf covers the wait for the next one's answer.
        EXPECT_LT(begun, Position("Draw 100"));
        EXPECT_GT(Position("IsQueryReady 1"), Position("Draw 100"));
        EXPECT_EQ(context.queryBoxes[0].min.z, second->bounds.min.z);
        EXPECT_EQ(Position("Draw 200") >= 0, c.drawn);
        // An answer that is not ready is given up instead of waited for: its query is released,
        // its result is not read and the leaf is drawn.
        EXPECT_EQ(Position("ReleaseQuery 1") >= 0, c.answer.ready == 0);
        EXPECT_EQ(Position("GetQueryResult 1") >= 0, c.answer.ready != 0);
        EXPECT_EQ(traversal->primitivesOccluded, c.drawn ? 0u : 200u);
        // An occluded leaf is stamped as well, since the frame has decided about it just as for a
        // drawn one.
        EXPECT_EQ(second->drawnFrame, traversal->frameNumber);
        EXPECT_GE(Position("Draw 300"), 0);
    }
}

TEST_F(KxOcPrioritizedWalkTest, NoQueryWithoutPositiveDistance) {
    // The next-best sibling reaches before the near window: its depth is not positive.
    SetRoot(Group({Leaf({Shape(-10, 100)}), Leaf({Shape(-0.6, 200)})}));
    context.queryAnswers = {{1, 0}};
    traversal->occlusionQueries = 1;
    traversal->priorityMode = 0;  // by area: the large near box comes first anyway
    Frame();
    EXPECT_EQ(context.queryBoxes.size(), 1u);
}

TEST_F(KxOcPrioritizedWalkTest, StaticAndDynamicHierarchiesDrawInDepthOrder) {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> x(-20, 20), z(-200, -5);
    for (int dynamic = 0; dynamic < 2; ++dynamic) {
        SCOPED_TRACE(dynamic ? "dynamic" : "static");
        KxOcHierarchyBuilder builder(1000);
        for (int i = 0; i < 300; ++i) builder.AddShape(Shape(z(random), 1000, x(random)));
        if (dynamic) {
            KxUVoidPtrVector leaves;
            builder.BuildLeaves(&leaves);
            SetRoot(KxOcHierarchyBuilder::BuildDynamicTree(&leaves, 7));
        } else {
            SetRoot(builder.BuildStatic());
        }
        drawn.clear();
        leafDepths.clear();
        Frame();
        EXPECT_GT(drawn.size(), 100u);
        // Order is promised between leaves, not between shapes: the shapes of one leaf are drawn
        // together, so a far one may come before a nearer one of the next leaf.
        EXPECT_TRUE(std::is_sorted(leafDepths.begin(), leafDepths.end()));
        // Counts the draws of each shape, to show that none is reached twice in one frame.
        std::map<KxOcShape*, int> times;
        for (KxOcShape* s : drawn) ++times[s];
        for (auto& [shape, n] : times) EXPECT_EQ(n, 1);
    }
}

TEST_F(KxOcPrioritizedWalkTest, RenderAllCountsShownShapesAndStampsNodes) {
    KxOcBaseTraversable* hidden = Shape(-10, 100);
    hidden->flags |= KxOcBaseTraversable::eHidden;
    KxOcStaticLeaf* leaf = Leaf({Shape(-10, 1), hidden, Shape(-10, 10, 0, 2), Shape(-10, 1000, 0, 3)});
    KxOcStaticLeaf* otherKind = Leaf({Shape(-10, 10000, 0, 2)});
    SetRoot(Group({leaf, otherKind}));
    // A shape is shown if its kind shares a bit with the mask. With mask 1, kinds 1 and 3 pass and
    // kind 2 does not, so the counts 1 + 1000 = 1001 are expected; the hidden 100 and the 10 of
    // kind 2 are left out.
    traversal->kindMask = 1;
    traversal->frameNumber = 5;
    root->RenderAll(traversal.get());
    EXPECT_EQ(traversal->shapesDrawn, 2u);
    EXPECT_EQ(traversal->primitivesDrawn, 1001u);
    EXPECT_EQ(leaf->visitedFrame, 5);
    EXPECT_EQ(leaf->drawnFrame, 5u);
    // This leaf holds nothing of a shown kind, so it is passed over without either stamp.
    EXPECT_EQ(otherKind->visitedFrame, 0);
    EXPECT_EQ(otherKind->drawnFrame, 0u);

    KxUVoidPtrVector leaves;
    for (int i = 0; i < 9; ++i) leaves.PushBack(new KxOcSingleLeaf(Shape(-10 - i, 1)));
    KxOcDynamicGroup* tree = KxOcHierarchyBuilder::BuildDynamicTree(&leaves, 7);
    tree->Update(tree->flags);
    // Without this the two shapes counted in the first part would still stand in shapesDrawn.
    traversal->ResetCounters();
    tree->RenderAll(traversal.get());
    EXPECT_EQ(tree->visitedFrame, 5);
    // A single leaf's own RenderAll is empty: the walk reaches its groups, not its shape.
    EXPECT_EQ(traversal->shapesDrawn, 0u);
    for (int32_t i = 0; i < tree->childCount; ++i) EXPECT_EQ(tree->children[i]->drawnFrame, 5u);
    // This tree was never given to SetRoot, so the fixture does not own it.
    delete tree;
}

namespace {

class RecordingVisitor : public KxOcPrioritizedVisitor {
public:
    void VisitShape(KxOcShape* shape) override {
        seen.push_back(shape);
        // The size is at least 1 here, so the default stopAfter of 0 never matches and the visitor
        // runs to the end.
        if (seen.size() == stopAfter) stopRequested = 1;
    }
    std::vector<KxOcShape*> seen;
    size_t stopAfter = 0;
};

// Goes through the whole subtree and stops at the first stamped node. Shapes are sorted out before
// the cast, since only the other nodes have children to ask for.
bool NoDrawnMarks(KxOcBaseTraversable* node) {
    if (node->drawnFrame != 0) return false;
    if (node->IsShape()) return true;
    KxOcBaseTraversable** children = nullptr;
    const int32_t count = static_cast<KxOcTraversable*>(node)->GetChildren(&children);
    for (int32_t i = 0; i < count; ++i)
        if (!NoDrawnMarks(children[i])) return false;
    return true;
}

}  // namespace

TEST_F(KxOcPrioritizedWalkTest, VisitorMeetsShapesInTheRenderOrder) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(-20, 20), z(-200, -5);
    KxOcHierarchyBuilder builder(1000);
    for (int i = 0; i < 100; ++i) builder.AddShape(Shape(z(random), 400, x(random)));
    SetRoot(builder.BuildStatic());
    traversal->occlusionQueries = 1;
    traversal->frameNumber = 3;

    RecordingVisitor visitor;
    visitor.traversal.CopySettings(traversal.get());
    EXPECT_EQ(visitor.traversal.progressiveMode, 0u);
    EXPECT_EQ(visitor.traversal.shapeFilter, &Filter);
    // The copied filter would also read the fixture's traversal instead of the visitor's, and
    // would add the visited shapes to drawn.
    visitor.traversal.shapeFilter = nullptr;  // the visit does not count as drawing
    visitor.Walk(root.get());
    EXPECT_TRUE(NoDrawnMarks(root.get()));
    // Shapes have 400 primitives each, so these are the numbers with which a leaf of one, two or
    // three shapes would be queried.
    EXPECT_EQ(context.Count("BeginOcclusionQuery 400") + context.Count("BeginOcclusionQuery 800") +
                  context.Count("BeginOcclusionQuery 1200"),
              0);

    Frame();
    // Holds only because the visit left no stamps behind; stamped nodes would have been skipped by
    // this frame.
    EXPECT_EQ(visitor.seen, drawn);

    RecordingVisitor stopping;
    stopping.traversal.CopySettings(traversal.get());
    stopping.traversal.shapeFilter = nullptr;
    stopping.stopAfter = 5;
    stopping.Walk(root.get());
    ASSERT_GE(stopping.seen.size(), 5u);
    // If the fifth shape is the first of a leaf of three, two more follow it, which makes seven at
    // most.
    EXPECT_LT(stopping.seen.size(), 8u);  // the leaf in hand is finished, nothing after it
    EXPECT_TRUE(std::equal(stopping.seen.begin(), stopping.seen.end(), drawn.begin()));
}

TEST_F(KxOcPrioritizedWalkTest, BoxesWithNaNAndInfinitiesEndTheWalk) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> x(-50, 50), z(-500, 5), size(0.1, 10);
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    std::vector<KxLBox3f> boxes;
    for (int i = 0; i < 10000; ++i) {
        const double cx = x(random), cz = z(random), s = size(random);
        KxLBox3f b = KxTestBox(cx, -s, cz, cx + s, s, cz + s);
        // One box in ten, 1000 in all, gets a single bad coordinate. The write relies on the six
        // doubles of min and max lying in a row.
        if (i % 10 == 3) {
            double* v = &b.min.x;
            v[random() % 6] = bad[random() % 3];
        }
        boxes.push_back(b);
    }
    // The cull test alone.
    KxOcTravFrustum frustum(&traversal->viewVolume, &context, 1.0);
    KxLAffine3f identity;
    KxLMatrix3fSetIdentity(&identity.linear);
    identity.translation = {0, 0, 0};
    KxOcTravTransform transform(&identity, nullptr, 0);
    KxOcTravCull cull(&frustum, &transform, 0.0);
    cull.Setup();
    KxOcStaticGroup node;
    int32_t visible = 0;
    for (const KxLBox3f& b : boxes) {
        // One node is used again for every box, so only its bounds change from test to test.
        node.bounds = b;
        node.flags = 1u << 16;
        KxOcEvaluation e{};
        visible += KxOcRenderTravCull::EvaluateNode(&cull, traversal.get(), 1, &node, 7, &e);
    }
    EXPECT_GT(visible, 0);
    // A box with a bad coordinate is counted as a test like the others.
    EXPECT_EQ(traversal->cullTests, 10000u);

    for (int dynamic = 0; dynamic < 2; ++dynamic) {
        SCOPED_TRACE(dynamic ? "dynamic" : "static");
        KxOcHierarchyBuilder builder(1000);
        for (const KxLBox3f& b : boxes) {
            builder.AddShape(KxTestMakeShape(b, 300, 1));
        }
        if (dynamic) {
            KxUVoidPtrVector leaves;
            builder.BuildLeaves(&leaves);
            SetRoot(KxOcHierarchyBuilder::BuildDynamicTree(&leaves, 7));
        } else {
            SetRoot(builder.BuildStatic());
        }
        drawn.clear();
        // That this call returns is the main point: comparisons with NaN are false, and ordering
        // by such values must neither keep the walk going nor bring a shape up twice.
        Frame();
        std::map<KxOcShape*, int> times;
        for (KxOcShape* s : drawn) ++times[s];
        for (auto& [shape, n] : times) EXPECT_EQ(n, 1);
        EXPECT_LE(drawn.size(), boxes.size());
    }
}

TEST_F(KxOcPrioritizedWalkTest, BudgetNoticeOncePerFrameAndLateInterrupt) {
    SetRoot(Group({Leaf({Shape(-10)}), Leaf({Shape(-20)}), Leaf({Shape(-30)})}));
    traversal->progressiveMode = 3;
    traversal->notifyBudgetReached = 1;
    onDraw = [&](KxOcShape*) { clock.Advance(0.2); };
    Frame();
    EXPECT_EQ(drawn.size(), 3u);  // not progressive, and the context does not ask to stop
    EXPECT_EQ(traversal->progressive, 0u);
    // The number is that of the primitives drawn so far. The first shape of 10 already uses up the
    // time, so the notice comes at 10 and is not repeated at 20 or 30.
    EXPECT_EQ(context.Count("OnBudgetReached 10"), 1);
    EXPECT_EQ(context.Count("OnBudgetReached 20") + context.Count("OnBudgetReached 30"), 0);
    EXPECT_EQ(traversal->lateInterrupted, 1u);  // no time left after the walk

    // Time left after the walk: the late timer runs for it; once it has passed, the context decides.
    onDraw = nullptr;
    drawn.clear();
    Frame();
    EXPECT_EQ(traversal->lateInterrupted, 0u);
    // The clock has not moved since the frame, so the late timer is still running and this check
    // changes nothing, even before the context is asked.
    traversal->CheckLateInterrupt();
    EXPECT_EQ(traversal->lateInterrupted, 0u);
    clock.Advance(0.5);
    context.interrupt = 1;
    traversal->CheckLateInterrupt();
    EXPECT_EQ(traversal->lateInterrupted, 1u);
    // The second frame used no time while it walked, so its one notice comes from the late check,
    // when all 30 primitives of that frame are drawn.
    EXPECT_EQ(context.Count("OnBudgetReached 30"), 1);
}

TEST_F(KxOcPrioritizedWalkTest, ProgressiveFrameStopsAtItsPrimitiveBudgetAfterTheSoftLimit) {
    SetRoot(Group({Leaf({Shape(-10, 100)}), Leaf({Shape(-20, 100)}), Leaf({Shape(-30, 100)}),
                   Leaf({Shape(-40, 100)})}));
    traversal->progressiveMode = 1;
    traversal->softFraction = 0.5;
    traversal->primitiveEstimate = 150;
    // Before the soft limit the budget is raised past what was drawn; after it the walk stops.
    onDraw = [&](KxOcShape*) { clock.Advance(drawn.size() <= 2 ? 0.01 : 0.05); };
    Frame();
    EXPECT_EQ(traversal->primitiveBudget, 201u);
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_EQ(traversal->interrupted, 1u);
    EXPECT_EQ(traversal->lastFrameRatio, 2.0);
}

TEST_F(KxOcPrioritizedWalkTest, OverrunningWalkHalvesTheLoadFactor) {
    SetRoot(Group({Leaf({Shape(-10)}), Leaf({Shape(-20)})}));
    onDraw = [&](KxOcShape*) { clock.Advance(0.075); };
    // This time passes after the walk: lastTraversalTime is 2 x 0.075 = 0.15, while the whole
    // frame takes 0.2 seconds.
    context.onFinishFrame = [&] { clock.Advance(0.05); };
    Frame();
    EXPECT_EQ(drawn.size(), 2u);
    EXPECT_DOUBLE_EQ(traversal->lastTraversalTime, 0.15);
    EXPECT_DOUBLE_EQ(traversal->loadFactor, 0.5);
    EXPECT_DOUBLE_EQ(traversal->lastFrameRatio, 2.0);
    // The next frame's budget shrinks with it.
    onDraw = nullptr;
    context.onFinishFrame = nullptr;
    Frame();
    // The load factor of 0.5 set by the frame before cuts the limit to half of 0.1 seconds.
    EXPECT_DOUBLE_EQ(traversal->hardLimit, 0.05);
}

}  // namespace prioritized_traversal_test
