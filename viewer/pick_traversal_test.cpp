#include "viewer/pick_traversal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "math/pick_frustum.h"
#include "runtime/component.h"
#include "testing/runtime_scope.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/culling_testing.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_context.h"

namespace pick_traversal_test {

namespace {

// A shape that only has a box; the hit recording never looks into it.
class BoxShape : public KxOcShape {
public:
    void GetBounds(KxLBox3f* box) const override { *box = {{0, 0, 0}, {1, 1, 1}}; }
    void Update(uint32_t) override {}
};

TEST(KxOcPickTraversal, RecordHitKeepsTheFirstOrANearerHitAndNamesTheNearestEdge) {
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    BoxShape first, second, third;
    const KxLVec3f triangle[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    struct Case {
        KxOcShape* shape;
        KxLVec3f point;
        double distance;
        uint32_t options;
        uint32_t answer;
        KxOcShape* best;
    };
    const Case cases[] = {
        {&first, {1, 1, 0}, 5.0, 0, 1, &first},                             // the first hit
        {&second, {1, 1, 0}, 5.0, 0, 0, &first},                            // not nearer: refused
        {&second, {2, 0.1, 0}, 4.0, KxOcPickTraversal::eEdge, 1, &second},  // nearest v0v1
        {&third, {1.9, 1.9, 0}, 3.0, KxOcPickTraversal::eEdge, 2, &third},  // nearest v1v2
        {&first, {0.1, 2, 0}, 2.0, KxOcPickTraversal::eEdge, 4, &first},    // nearest v2v0
        {&second, {0.1, 2, 0}, 2.5, KxOcPickTraversal::eEdge, 0, &first},   // farther again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        pick.pickOptions = KxOcPickTraversal::eHitPoints | c.options;
        EXPECT_EQ(pick.RecordHit(c.shape, &c.point, c.distance, 0, 7, triangle), c.answer);
        EXPECT_EQ(pick.bestHit, c.best);
    }
    EXPECT_EQ(pick.bestDistance, 2.0);
    EXPECT_EQ(pick.hitPoint.y, 2.0);
    EXPECT_EQ(pick.hitDetail, 7u);
    // A line hit with edges asked answers its one edge.
    const KxLVec3f point = {0, 0, 0};
    EXPECT_EQ(pick.RecordHit(&third, &point, 1.0, 1, 0, triangle), 1u);
    EXPECT_EQ(pick.hitKind, 1u);
}

// Shapes in a built hierarchy: the walk reaches exactly those whose boxes meet the volume.
class CountingShape : public BoxShape {
public:
    CountingShape(double x, int32_t* picked) : m_x(x), m_picked(picked) { primitiveCount = 100; }
    void GetBounds(KxLBox3f* box) const override { *box = {{m_x, 0, 0}, {m_x + 1, 1, 1}}; }
    void PickFrustum(KxOcPickFrustumTraversal*) override { ++*m_picked; }

private:
    double m_x;
    int32_t* m_picked;
};

TEST(KxOcPickTraversal, TheBuiltHierarchyHandsTheShapesInsideTheVolumeToTheirPick) {
    KxTestCullingScope scope;
    int32_t pickedInside = 0;
    int32_t pickedOutside = 0;
    {
        // A small leaf size, so that groups sit over leaves; every tenth lies inside x <= 2.
        KxOcHierarchyBuilder builder(16);
        for (int32_t i = 0; i < 400; ++i) {
            const bool inside = i % 10 == 0;
            builder.AddShape(new CountingShape(inside ? 0.5 * (i % 3) : 10.0 + i,
                                               inside ? &pickedInside : &pickedOutside));
        }
        KxOcStaticBase* root = builder.BuildStatic();
        ASSERT_NE(root, nullptr);
        ASSERT_FALSE(root->IsLeafLevel());
        KxOcContext context;
        KxOcPickFrustumTraversal pick(&context);
        pick.pickVolume.planes[0] = {{-1, 0, 0}, -2};  // x <= 2
        pick.pickVolume.count = 1;
        pick.Traverse(root, 0, 0);
        delete root;
    }
    EXPECT_EQ(pickedInside, 40);
    EXPECT_EQ(pickedOutside, 0);
    EXPECT_EQ(scope.Leaked(), 0);
}

// A shape with a given box that notes each ask for its box and each pick that reaches it.
class AskedShape : public KxOcShape {
public:
    AskedShape(const KxLBox3f& box, int32_t id, std::vector<int32_t>* reached)
        : m_box(box), m_id(id), m_reached(reached) {
        primitiveCount = 100;
        SetKindBits(1);
    }
    void GetBounds(KxLBox3f* box) const override {
        ++asked;
        *box = m_box;
    }
    void Update(uint32_t) override {}
    void PickFrustum(KxOcPickFrustumTraversal*) override { m_reached->push_back(m_id); }

    mutable int32_t asked = 0;

private:
    KxLBox3f m_box;
    int32_t m_id;
    std::vector<int32_t>* m_reached;
};

TEST(KxOcPickTraversal, KeptBoxesSpareTheLoadOfShapesOutsideAndRefuseNoShapeInside) {
    KxTestCullingScope scope;
    // Planes at values no float holds; boxes whose faces lie one double step either side of them,
    // on them, and well inside or outside, so that the kept boxes (rounded outward) reach across.
    const double edge = 2.1;
    const double top = 0.7;
    const double offsets[] = {-1.0, -1e-13, -0x1p-51, 0.0, 0x1p-51, 1e-13, 1e-9, 5.0};
    std::vector<KxLBox3f> boxes;
    for (double dx : offsets) {
        for (double dy : offsets) {
            for (int32_t k = 0; k < 4; ++k) {
                const double x = edge + dx;
                const double y = top + dy;
                boxes.push_back({{x, y - 0.3 - 0.01 * k, 0.1 * k}, {x + 0.5, y, 0.1 * k + 0.3}});
            }
        }
    }
    KxLPickFrustum volume{};
    volume.planes[0] = {{1, 0, 0}, edge};   // x >= 2.1
    volume.planes[1] = {{0, -1, 0}, -top};  // y <= 0.7
    volume.count = 2;
    std::vector<int32_t> expected;
    for (size_t i = 0; i < boxes.size(); ++i) {
        uint32_t mask = 3;
        if (!KxLPickFrustumTestBox(&volume, &boxes[i], &mask)) expected.push_back(int32_t(i));
    }
    ASSERT_GT(expected.size(), 0u);
    ASSERT_LT(expected.size(), boxes.size());
    // One leaf that holds shapes inside and outside (the threshold counts primitives, 100 a shape),
    // and a tree of small leaves.
    for (int32_t threshold : {1 << 30, 800}) {
        SCOPED_TRACE(threshold);
        std::vector<int32_t> reached;
        std::vector<AskedShape*> shapes;
        KxOcHierarchyBuilder builder(threshold);
        for (size_t i = 0; i < boxes.size(); ++i) {
            shapes.push_back(new AskedShape(boxes[i], int32_t(i), &reached));
            builder.AddShape(shapes.back());
        }
        std::unique_ptr<KxOcStaticBase> root(builder.BuildStatic());
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->IsLeafLevel(), threshold > 800);
        root->Update(root->flags);
        KxOcContext context;
        KxOcPickFrustumTraversal pick(&context);
        pick.pickVolume = volume;
        for (AskedShape* shape : shapes) shape->asked = 0;
        pick.Traverse(root.get(), 0, 0);
        std::sort(reached.begin(), reached.end());
        EXPECT_EQ(reached, expected) << "the shapes whose own boxes meet the volume, no more and no fewer";
        // Shapes well outside are refused by their kept boxes alone.
        for (size_t i = 0; i < boxes.size(); ++i) {
            const bool far = boxes[i].max.x < edge - 0.4 || boxes[i].min.y > top + 1.0;
            if (far) {
                EXPECT_EQ(shapes[i]->asked, 0) << i;
            }
        }
        // A moved shape makes its leaf ask the shapes again until the next update.
        shapes[size_t(expected.front())]->MarkDirty(KxOcBaseTraversable::eBoundsDirty);
        reached.clear();
        pick.Traverse(root.get(), 0, 0);
        std::sort(reached.begin(), reached.end());
        EXPECT_EQ(reached, expected);
    }
    EXPECT_EQ(scope.Leaked(), 0);
}

// A unit cube at (x, y, y) of kind 1 that notes, in order, which picks reached it. Its sweep
// test is the real one against its face x = x, which faces a motion along +x.
class PickedCube : public KxOcShape {
public:
    PickedCube(double x, double y, std::vector<const PickedCube*>* reached)
        : x(x), m_y(y), m_reached(reached) {
        primitiveCount = 100;
        SetKindBits(1);
    }
    void GetBounds(KxLBox3f* box) const override { *box = {{x, m_y, m_y}, {x + 1, m_y + 1, m_y + 1}}; }
    void Update(uint32_t) override {}
    void PickFrustum(KxOcPickFrustumTraversal*) override { m_reached->push_back(this); }
    void PickSweep(KxOcPickSweepTraversal* traversal) override {
        m_reached->push_back(this);
        KxLPickSweep* sweep = &traversal->sweep;
        sweep->instanceTransform = KxLTransform3f();
        KxLPickSweep::BeginInstance(sweep, 0, 0, 63);
        const double z = m_y;
        const KxLVec3f a = {x, m_y, z}, b = {x, m_y + 1, z}, c = {x, m_y, z + 1}, d = {x, m_y + 1, z + 1};
        KxLPickSweep::TestTriangle(sweep, &a, &b, &c);
        KxLPickSweep::TestTriangle(sweep, &b, &d, &c);
    }

    double x;

private:
    double m_y;
    std::vector<const PickedCube*>* m_reached;
};

// A hierarchy built over cubes, each in a leaf of its own.
class PickFilterTest : public ::testing::Test {
protected:
    void Build(const std::vector<double>& xs, double y = 0.0) {
        KxOcHierarchyBuilder builder(16);
        for (double x : xs) {
            cubes.push_back(new PickedCube(x, y, &reached));
            builder.AddShape(cubes.back());
        }
        root.reset(builder.BuildStatic());
        ASSERT_NE(root, nullptr);
        root->Update(root->flags);
    }
    // Cubes at 0, 2, ... 18 inside the view of Render and as many at 1000 and beyond outside it.
    void BuildTwoClusters() {
        std::vector<double> xs;
        for (int32_t i = 0; i < 10; ++i) {
            xs.push_back(2.0 * i);
            xs.push_back(1000.0 + 2.0 * i);
        }
        Build(xs);
    }
    size_t PickAll(KxOcPickFrustumTraversal* pick) {
        reached.clear();
        pick->Traverse(root.get(), 0, 0);
        pick->Finish(0, 0, 0);
        return reached.size();
    }
    bool AllInside() const {
        return std::all_of(reached.begin(), reached.end(), [](const PickedCube* c) { return c->x < 100; });
    }

    KxTestCullingScope scope;
    std::vector<const PickedCube*> reached;
    std::vector<PickedCube*> cubes;  // owned by the hierarchy
    std::unique_ptr<KxOcStaticBase> root;
};

TEST_F(PickFilterTest, HiddenShapesOnlyWithIncludeHiddenAndUnpickableOnesNever) {
    Build({0, 2, 4});
    struct Case {
        uint32_t flag;
        uint32_t includeHidden;
        size_t reached;
    };
    const Case cases[] = {
        {0, 0, 3},
        {KxOcBaseTraversable::eHidden, 0, 2},
        {KxOcBaseTraversable::eHidden, 1, 3},
        {KxOcBaseTraversable::eUnpickable, 0, 2},
        {KxOcBaseTraversable::eUnpickable, 1, 2},
    };
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flag << " " << c.includeHidden);
        cubes[1]->flags =
            (cubes[1]->flags & ~uint32_t(KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eUnpickable)) |
            c.flag;
        pick.includeHidden = c.includeHidden;
        EXPECT_EQ(PickAll(&pick), c.reached);
        EXPECT_EQ(std::count(reached.begin(), reached.end(), cubes[1]), c.reached == 3 ? 1 : 0);
    }
}

TEST_F(PickFilterTest, WithARenderTraversalOnlyWhatItsFrameShowsCanBePicked) {
    BuildTwoClusters();
    KxOcContext context;
    KxOcPrioritizedTraversal render(&context);
    KxLViewVolumeOrtho(&render.viewVolume, -5, 25, -5, 25, -10, 10);
    render.frameNumber = 3;
    render.Traverse(root.get(), 0, 0);
    render.Finish(0, 0, 0);

    KxOcPickFrustumTraversal pick(&context);
    EXPECT_EQ(PickAll(&pick), 20u);  // without a render traversal: everything
    pick.renderTraversal = &render;
    struct Case {
        uint32_t visibleOnly;
        uint32_t frame;     // the render traversal's frame when picking
        uint32_t kindMask;  // the render traversal's
        size_t reached;
    };
    const Case cases[] = {
        {1, 3, 255, 10},  // nodes visited in frame 3
        {1, 4, 255, 0},   // a later frame visited nothing yet
        {0, 4, 255, 10},  // the cull test of the render view
        {0, 4, 2, 0},     // outside its kind mask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visibleOnly << " " << c.frame << " " << c.kindMask);
        pick.visibleOnly = c.visibleOnly;
        render.frameNumber = c.frame;
        render.kindMask = c.kindMask;
        EXPECT_EQ(PickAll(&pick), c.reached);
        EXPECT_TRUE(AllInside());
    }
    // A progressive frame also limits the pick to what it visited.
    pick.visibleOnly = 0;
    render.kindMask = 255;
    render.progressive = 1;
    EXPECT_EQ(PickAll(&pick), 0u);
    render.frameNumber = 3;
    EXPECT_EQ(PickAll(&pick), 10u);
}

TEST_F(PickFilterTest, SetPickRegionPicksInsideTheViewVolume) {
    BuildTwoClusters();
    KxLViewVolume view;
    KxLViewVolumeOrtho(&view, -5, 25, -5, 25, -10, 10);
    const KxLBox2f rect = {{0.25, 0.25}, {0.75, 0.75}};
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    pick.SetPickRegion(&view, 640, 480, &rect);
    KxLPickFrustum expected;
    KxLPickFrustumInit(&expected, &view);
    EXPECT_EQ(pick.pickVolume.count, expected.count);
    EXPECT_EQ(std::memcmp(pick.pickVolume.planes, expected.planes, sizeof(expected.planes)), 0);
    EXPECT_EQ(std::memcmp(&pick.view, &view, sizeof(view)), 0);
    EXPECT_EQ(pick.viewportWidth, 640u);
    EXPECT_EQ(pick.viewportHeight, 480u);
    EXPECT_EQ(pick.pickRect.max.x, 0.75);
    pick.pickOptions = KxOcPickTraversal::eCollect;
    EXPECT_EQ(PickAll(&pick), 10u);
    EXPECT_TRUE(AllInside());
}

class PickSweepTest : public PickFilterTest {
protected:
    // A ball of radius 0.25 from (-1, 0.5, 0.5) moving 60 along +x.
    static void Aim(KxOcPickSweepTraversal* pick) {
        const KxLVec3f start = {-1, 0.5, 0.5}, motion = {60, 0, 0};
        KxLPickSweep::SetSphere(&pick->sweep, &start, 0.25, &motion);
    }
    size_t Sweep(KxOcPickSweepTraversal* pick) {
        reached.clear();
        Aim(pick);
        pick->Traverse(root.get(), 0, 0);
        pick->Finish(0, 0, 0);
        return reached.size();
    }
};

TEST_F(PickSweepTest, TheVisitorEntersTheBoxNearestAlongTheMotionFirstAndStopsBehindAContact) {
    // Cubes along the path in scrambled order, each in its own leaf; one far off the path.
    Build({14, 2, 30, 6, 22, 10, 18, 26});
    KxOcContext context;
    KxOcPickSweepTraversal depthFirst(&context);
    KxOcPickSweepTraversal bestFirst(&context, true);
    ASSERT_NE(bestFirst.sweepVisitor, nullptr);
    EXPECT_EQ(bestFirst.sweepVisitor->initialMask, 63u);
    EXPECT_EQ(bestFirst.sweepVisitor->sweepTraversal, &bestFirst);
    // Both walks find the first wall at x = 2: the ball touches it after 2.75 of its 60.
    for (KxOcPickSweepTraversal* pick : {&depthFirst, &bestFirst}) {
        Sweep(pick);
        ASSERT_TRUE(pick->sweep.hit);
        EXPECT_NEAR(pick->sweep.contactParameter * 60.0, 2.75, 1e-6);
    }
    // Best first, the wall is the first box reached, and no box wholly behind it is entered.
    Sweep(&bestFirst);
    ASSERT_FALSE(reached.empty());
    EXPECT_EQ(reached.front()->x, 2.0);
    EXPECT_EQ(reached.size(), 1u);
    EXPECT_DOUBLE_EQ(bestFirst.sweepVisitor->direction.x, 1.0);
    EXPECT_DOUBLE_EQ(bestFirst.sweepVisitor->offset, -1.0);
}

TEST_F(PickSweepTest, WithoutAContactTheVisitorReachesTheBoxesInTheOrderOfTheMotion) {
    Build({14, 2, 30, 6, 22, 10, 18, 26}, 5.0);  // every cube diagonally beside the path
    KxOcContext context;
    KxOcPickSweepTraversal bestFirst(&context, true);
    // A ball whose swept box reaches the cubes' corners while the ball itself passes them.
    reached.clear();
    const KxLVec3f start = {-1, 0.5, 0.5}, motion = {60, 0, 0};
    KxLPickSweep::SetSphere(&bestFirst.sweep, &start, 4.6, &motion);
    bestFirst.Traverse(root.get(), 0, 0);
    bestFirst.Finish(0, 0, 0);
    std::vector<double> xs;
    for (const PickedCube* cube : reached) xs.push_back(cube->x);
    EXPECT_EQ(xs, (std::vector<double>{2, 6, 10, 14, 18, 22, 26, 30}));
}

// A shape of kind 1 or 0 on a given box whose exact tests record each call and, for the shapes
// set to hit, report a hit at a set depth: collected with option bit 5, else as a nearer hit.
// Each call also notes whether the pick's load timer was running.
class RecordingShape : public KxOcShape {
public:
    struct Record {
        std::vector<const RecordingShape*> frustumCalls;
        std::vector<const RecordingShape*> sweepCalls;
        int32_t timerStopped = 0;
        int32_t beyondBest = 0;  // tested while wholly beyond the nearest hit so far
    };
    RecordingShape(const KxLBox3f& box, double depth, bool hits, uint32_t kind, Record* record)
        : depth(depth), hits(hits), m_box(box), m_record(record) {
        primitiveCount = 100;
        SetKindBits(kind);
    }
    void GetBounds(KxLBox3f* box) const override { *box = m_box; }
    void Update(uint32_t) override {}
    void PickFrustum(KxOcPickFrustumTraversal* traversal) override {
        m_record->frustumCalls.push_back(this);
        if (traversal->loadTimer.HasExpired()) ++m_record->timerStopped;
        if (traversal->bestHit &&
            traversal->bestDistance < KxLPickFrustumBoxMinDepth(traversal->GetVolume(), &m_box))
            ++m_record->beyondBest;
        if (!hits) return;
        if (traversal->CollectsShapes()) {
            traversal->hits.PushBack(this);
            return;
        }
        const KxLVec3f point = {m_box.min.x, m_box.min.y, m_box.max.z};
        traversal->RecordHit(this, &point, depth, 0, 0, nullptr);
    }
    void PickSweep(KxOcPickSweepTraversal*) override { m_record->sweepCalls.push_back(this); }

    double depth;
    bool hits;

private:
    KxLBox3f m_box;
    Record* m_record;
};

// A 10 x 10 x 10 grid of unit boxes two apart, looked at along -z from z = 100: the depth of a
// box is 100 minus its top. Every third box hits; boxes at odd x have kind 0.
class PickPruningTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOcHierarchyBuilder builder(800);
        for (int32_t z = 0; z < 10; ++z)
            for (int32_t y = 0; y < 10; ++y)
                for (int32_t x = 0; x < 10; ++x) {
                    const KxLBox3f box = KxTestCubeAt(2.0 * x, 2.0 * y, 2.0 * z);
                    const int32_t index = int32_t(shapes.size());
                    shapes.push_back(
                        new RecordingShape(box, 100.0 - box.max.z, index % 3 == 0, 1u - (x & 1), &record));
                    builder.AddShape(shapes.back());
                }
        root.reset(builder.BuildStatic());
        ASSERT_NE(root, nullptr);
        ASSERT_FALSE(root->IsLeafLevel());
        root->Update(root->flags);
    }
    // The orthographic view of x, y in [x0, x1] x [y0, y1] from z = 100 down to z = -100.
    static void Aim(KxOcPickFrustumTraversal* pick, double x0, double x1, double y0, double y1) {
        KxLViewVolume view;
        KxLViewVolumeOrtho(&view, x0, x1, y0, y1, -100, 100);
        const KxLBox2f rect = {{0, 0}, {1, 1}};
        pick->SetPickRegion(&view, 100, 100, &rect);
    }
    void Pick(KxOcPickTraversal* pick) {
        record = {};
        pick->Traverse(root.get(), 0, 0);
        pick->Finish(0, 0, 0);
    }
    std::vector<const RecordingShape*> BoxesInside(const KxOcPickFrustumTraversal& pick) const {
        std::vector<const RecordingShape*> inside;
        for (const RecordingShape* shape : shapes) {
            KxLBox3f box;
            shape->GetBounds(&box);
            uint32_t mask = 63;
            if (!KxLPickFrustumTestBox(&pick.pickVolume, &box, &mask)) inside.push_back(shape);
        }
        return inside;
    }

    // A region over 5 x 4 columns of the grid.
    void AimInside() { Aim(&pick, 3.5, 12.5, -0.5, 6.5); }

    KxTestCullingScope scope;
    RecordingShape::Record record;
    std::vector<RecordingShape*> shapes;  // owned by the hierarchy
    std::unique_ptr<KxOcStaticBase> root;
    KxOcContext context;
    KxOcPickFrustumTraversal pick{&context};
};

TEST_F(PickPruningTest, CollectingTestsEveryShapeWhoseBoxPassesAndKeepsTheHitsInWalkOrder) {
    AimInside();
    pick.pickOptions = KxOcPickTraversal::eCollect;
    Pick(&pick);
    const std::vector<const RecordingShape*> inside = BoxesInside(pick);
    ASSERT_GT(inside.size(), 100u);
    EXPECT_EQ(record.frustumCalls.size(), inside.size());
    std::vector<const RecordingShape*> tested = record.frustumCalls;
    std::sort(tested.begin(), tested.end());
    std::vector<const RecordingShape*> expected = inside;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tested, expected);
    // The hits are the hitting shapes in the order the walk tested them.
    std::vector<const RecordingShape*> hitOrder;
    for (const RecordingShape* shape : record.frustumCalls)
        if (shape->hits) hitOrder.push_back(shape);
    ASSERT_EQ(pick.hits.GetLength(), int32_t(hitOrder.size()));
    for (int32_t i = 0; i < pick.hits.GetLength(); ++i)
        EXPECT_EQ(pick.hits[i], static_cast<const void*>(hitOrder[size_t(i)])) << i;
    EXPECT_EQ(pick.bestHit, nullptr);
}

TEST_F(PickPruningTest, WithoutCollectingBoxesWhollyBeyondTheNearestHitAreNotEntered) {
    AimInside();
    pick.pickOptions = KxOcPickTraversal::eCollect;
    Pick(&pick);
    const size_t collected = record.frustumCalls.size();
    pick.pickOptions = KxOcPickTraversal::eHitPoints;
    Pick(&pick);
    // The nearest hit is one of the hitting boxes of the top layer.
    const RecordingShape* nearest = nullptr;
    for (const RecordingShape* shape : BoxesInside(pick))
        if (shape->hits && (!nearest || shape->depth < nearest->depth)) nearest = shape;
    ASSERT_NE(nearest, nullptr);
    ASSERT_NE(pick.bestHit, nullptr);
    EXPECT_TRUE(static_cast<const RecordingShape*>(pick.bestHit)->hits);
    EXPECT_EQ(pick.bestDistance, nearest->depth);
    EXPECT_TRUE(pick.hits.IsEmpty());
    // No shape was tested once a hit in front of its box was known, and so fewer were tested.
    EXPECT_EQ(record.beyondBest, 0);
    EXPECT_LT(record.frustumCalls.size(), collected);
    for (const RecordingShape* shape : record.frustumCalls) EXPECT_GE(shape->depth, nearest->depth);
}

TEST_F(PickPruningTest, ARejectedRootMakesNoExactTestAndLeavesTheLoadTimerStopped) {
    Aim(&pick, 500, 510, 500, 510);
    pick.loadTimer.Reset();
    Pick(&pick);
    EXPECT_TRUE(record.frustumCalls.empty());
    EXPECT_TRUE(pick.loadTimer.HasExpired());
    // An accepted root starts the timer before the first exact test.
    AimInside();
    Pick(&pick);
    ASSERT_FALSE(record.frustumCalls.empty());
    EXPECT_EQ(record.timerStopped, 0);
}

TEST_F(PickPruningTest, ASweepNeverTestsAShapeWithoutKindBitZero) {
    for (bool withVisitor : {false, true}) {
        SCOPED_TRACE(withVisitor);
        KxOcPickSweepTraversal sweep(&context, withVisitor);
        // A ball along the row y = z = 0.5 through every x.
        const KxLVec3f start = {-2, 0.5, 0.5}, motion = {30, 0, 0};
        KxLPickSweep::SetSphere(&sweep.sweep, &start, 0.4, &motion);
        Pick(&sweep);
        std::vector<double> xs;
        for (const RecordingShape* shape : record.sweepCalls) {
            KxLBox3f box;
            shape->GetBounds(&box);
            xs.push_back(box.min.x);
        }
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs, (std::vector<double>{0, 4, 8, 12, 16}));
    }
}

TEST(KxOcPickTraversalComponents, InitialiseWhatTheyDependOn) {
    KxTestRuntimeScope runtime;
    KxOcPickFrustumTraversal::Init();
    for (const char* name : {"KxOcPickFrustumTraversal", "KxOcPickTraversal", "KxOcTraversal", "KxOcContext",
                             "KxOcTraversable"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(KxUComponent::Find(name), nullptr);
    }
    KxOcPickTraversal::Init();
    EXPECT_EQ(KxOcPickTraversal::IsInitialised(), 2);
    KxOcPickTraversal::Term();
    EXPECT_EQ(KxOcPickFrustumTraversal::IsInitialised(), 1);
    KxOcPickFrustumTraversal::Term();
    EXPECT_EQ(KxUComponent::Find("KxOcPickTraversal"), nullptr);
    EXPECT_EQ(KxUComponent::Find("KxOcTraversal"), nullptr);
}

}  // namespace

}  // namespace pick_traversal_test
