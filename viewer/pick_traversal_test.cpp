#include "viewer/pick_traversal.h"

#include <gtest/gtest.h>

#include "viewer/culling_hierarchy.h"
#include "viewer/culling_testing.h"
#include "viewer/hierarchy_builder.h"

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
        {&first, {1, 1, 0}, 5.0, 0, 1, &first},                         // the first hit
        {&second, {1, 1, 0}, 5.0, 0, 0, &first},                        // not nearer: refused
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
            builder.AddShape(new CountingShape(inside ? 0.5 * (i % 3) : 10.0 + i, inside ? &pickedInside : &pickedOutside));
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

}  // namespace

}  // namespace pick_traversal_test
