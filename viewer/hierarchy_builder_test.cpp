/*
 * Builds culling trees from test shapes in two ways and checks their structure. BuildStatic turns
 * the shapes added to a builder straight into static groups and leaves. BuildLeaves hands out
 * leaves, which BuildDynamicTree then packs under dynamic groups. A test adds shapes through
 * AddAll, builds, inspects the result by a census or a visitor, and deletes the root it got. The
 * fixture's scope then has to report nothing leaked.
 */
#include "viewer/hierarchy_builder.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

#include "viewer/culling_testing.h"
#include "viewer/dynamic_group.h"

namespace hierarchy_builder_test {

namespace {

using Node = KxOcBaseTraversable;

class KxOcHierarchyBuilding : public ::testing::Test {
protected:
    // Runs after the test body, so a tree has to be deleted inside the body. A failed ASSERT
    // returns before that delete, and a leak reported along with it may only be its consequence.
    void TearDown() override { EXPECT_EQ(scope.Leaked(), 0); }

    // As a fixture member it exists before the test body starts and outlives TearDown, so the
    // shapes and nodes of a test are made and destroyed within it.
    KxTestCullingScope scope;
};

struct Shape {
    KxLBox3f box;
    uint32_t primitives;
};

// The returned pointers match the input by index, made[i] for shapes[i]. The tests never delete
// them one by one, only the trees built from them.
std::vector<KxOaCoreShape*> AddAll(KxOcHierarchyBuilder* builder, const std::vector<Shape>& shapes) {
    std::vector<KxOaCoreShape*> made;
    for (const Shape& s : shapes) {
        made.push_back(KxTestMakeShape(s.box, s.primitives));
        builder->AddShape(made.back());
    }
    return made;
}

// The largest child count of a static group, and how often each shape sits in a leaf.
struct StaticCensus {
    int32_t widestGroup = 0;
    int32_t leaves = 0;
    int32_t groups = 0;
    std::map<const Node*, int32_t> shapeCount;

    // Descends depth first and stops at leaf level. The counts add up over calls, so each tree
    // needs a fresh census. A failed ASSERT leaves only the current call, and the walk goes on in
    // its callers.
    void Walk(const KxOcStaticBase* node) {
        if (node->IsLeafLevel()) {
            ++leaves;
            for (int32_t i = 0; i < node->childCount; ++i) ++shapeCount[node->children[i]];
            return;
        }
        ++groups;
        widestGroup = std::max(widestGroup, node->childCount);
        for (int32_t i = 0; i < node->childCount; ++i) {
            const KxOcStaticBase* child = dynamic_cast<const KxOcStaticBase*>(node->children[i]);
            ASSERT_NE(child, nullptr);
            // The link upwards has to agree with the one just followed downwards.
            ASSERT_EQ(child->GetSingleParent(), node);
            Walk(child);
        }
    }
};

// The two builds treat empty input differently: the static one returns null, the dynamic one a
// group without children that still has to be deleted.
TEST_F(KxOcHierarchyBuilding, NoShapesGiveNoStaticRootAndAnEmptyDynamicOne) {
    KxOcHierarchyBuilder builder(1000);
    EXPECT_EQ(builder.BuildStatic(), nullptr);
    KxUVoidPtrVector leaves;
    builder.BuildLeaves(&leaves);
    EXPECT_EQ(leaves.GetLength(), 0);
    KxOcDynamicGroup* root = KxOcHierarchyBuilder::BuildDynamicTree(&leaves, 7);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->childCount, 0);
    EXPECT_TRUE(KxOcDynamicGroup::IsWellFormed(root));
    delete root;
}

TEST_F(KxOcHierarchyBuilding, LightSetsBecomeOneLeaf) {
    struct Case {
        const char* name;
        std::vector<Shape> shapes;
    };
    std::vector<Shape> light;
    // Nine times 111 is one short of the 1000 given to the builder. The cubes stand 50 apart, so
    // it is their weight and not their position that keeps them together.
    for (int32_t i = 0; i < 9; ++i) light.push_back({KxTestCubeAt(50.0 * i, 0, 0), 111});  // 999
    std::vector<Shape> centred;
    // Box i reaches 0.5 * i from the origin in x, from 0.5 up to 25, with half that in y and twice
    // that in z. The total of 50000 is heavy, but all centres coincide and offer nothing to split
    // by.
    for (int32_t i = 1; i <= 50; ++i) {
        const double r = 0.5 * i;
        centred.push_back({KxTestBox(-r, -r * 0.5, -r * 2, r, r * 0.5, r * 2), 1000});
    }
    // Two cubes in opposite corners and four nested boxes that fill the middle on each axis: four
    // of six straddle, far above a quarter.
    std::vector<Shape> straddling = {
        {KxTestCubeAt(0, 0, 0), 1000},          {KxTestCubeAt(9, 9, 9), 1000},
        {KxTestBox(0, 0, 0, 10, 10, 10), 1000}, {KxTestBox(0.5, 0.5, 0.5, 9.5, 9.5, 9.5), 1000},
        {KxTestBox(1, 1, 1, 9, 9, 9), 1000},    {KxTestBox(0.2, 0.2, 0.2, 9.8, 9.8, 9.8), 1000},
    };
    const Case cases[] = {
        {"weights summing to 999", light},
        {"heavy shapes around one centre", centred},
        {"more than a quarter across the band on every axis", straddling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOcHierarchyBuilder builder(1000);
        AddAll(&builder, c.shapes);
        KxOcStaticBase* root = builder.BuildStatic();
        ASSERT_NE(root, nullptr);
        // The root itself is the leaf, not a group around a single leaf.
        EXPECT_NE(dynamic_cast<KxOcStaticLeaf*>(root), nullptr);
        EXPECT_EQ(root->childCount, int32_t(c.shapes.size()));
        // Building empties the builder, which is what lets later tests fill the same one again.
        EXPECT_EQ(builder.GetItemCount(), 0);
        delete root;
    }
}

// The counterpart of the straddling case above. The six corner cubes lie three and three on x, y
// and z alike, so whichever axis is tried, only the two middle boxes are in the way.
TEST_F(KxOcHierarchyBuilding, AQuarterAcrossTheBandStillSplits) {
    // Two of eight straddle: exactly a quarter, which is accepted.
    std::vector<Shape> shapes = {
        {KxTestCubeAt(0, 0, 0), 1000},          {KxTestCubeAt(0, 9, 0), 1000},
        {KxTestCubeAt(0, 0, 9), 1000},          {KxTestCubeAt(9, 9, 9), 1000},
        {KxTestCubeAt(9, 0, 9), 1000},          {KxTestCubeAt(9, 9, 0), 1000},
        {KxTestBox(0, 0, 0, 10, 10, 10), 1000}, {KxTestBox(1, 1, 1, 9, 9, 9), 1000},
    };
    KxOcHierarchyBuilder builder(1000);
    AddAll(&builder, shapes);
    KxOcStaticBase* root = builder.BuildStatic();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dynamic_cast<KxOcStaticLeaf*>(root), nullptr);
    StaticCensus census;
    census.Walk(root);
    EXPECT_EQ(census.shapeCount.size(), shapes.size());
    delete root;
}

// The total of 1200 exceeds the builder's 1000. The pair left by the first split weighs only 800,
// yet it is expected to be divided as well, and all three leaves hang directly under the root.
TEST_F(KxOcHierarchyBuilding, ThreeFarCubesGiveThreeOneShapeLeaves) {
    KxOcHierarchyBuilder builder(1000);
    std::vector<KxOaCoreShape*> made =
        AddAll(&builder,
               {{KxTestCubeAt(0, 0, 0), 400}, {KxTestCubeAt(10, 0, 0), 400}, {KxTestCubeAt(20, 0, 0), 400}});
    KxOcStaticBase* root = builder.BuildStatic();
    ASSERT_NE(dynamic_cast<KxOcStaticGroup*>(root), nullptr);
    ASSERT_EQ(root->childCount, 3);
    const KxOcTraversable* holders[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        const KxOcStaticBase* leaf = dynamic_cast<const KxOcStaticLeaf*>(root->children[i]);
        ASSERT_NE(leaf, nullptr);
        ASSERT_EQ(leaf->childCount, 1);
        holders[i] = leaf;
    }
    // The left cube is split off first, then the right pair in two.
    EXPECT_EQ(made[0]->parent, holders[0]);
    // Child order follows x, as the second cube sits in the second leaf.
    EXPECT_EQ(made[1]->parent, holders[1]);
    EXPECT_EQ(made[2]->parent, holders[2]);
    // The sums are read after an Update: 3 * 400 gives 1200, and the cube placed at 20 reaches x =
    // 21.
    root->Update(root->flags);
    EXPECT_EQ(root->primitiveCount, 1200u);
    EXPECT_EQ(root->bounds.max.x, 21.0);
    delete root;
}

// Seven leaves fill one group of width 7. An eighth needs a second level, and the leaves are then
// shared 4 and 4, not 7 and 1.
TEST_F(KxOcHierarchyBuilding, BulkTreeOfSevenAndOfEightLeaves) {
    for (int32_t count : {7, 8}) {
        SCOPED_TRACE(count);
        KxUVoidPtrVector leaves;
        for (int32_t i = 0; i < count; ++i) {
            Node* shape = KxTestMakeShape(KxTestCubeAt(2.0 * i, 0, 0));
            leaves.PushBack(new KxOcStaticLeaf(&shape, 1));
        }
        KxOcDynamicGroup* root = KxOcHierarchyBuilder::BuildDynamicTree(&leaves, 7);
        // The tree takes the leaves over and leaves the vector empty.
        EXPECT_EQ(leaves.GetLength(), 0);
        EXPECT_TRUE(KxOcDynamicGroup::IsWellFormed(root));
        // With no dirty bits set, the count below can be read without an Update. The shapes are
        // made without a primitive count and weigh one each, hence the sum equals count.
        EXPECT_EQ(root->GetDirtyWord(), 0u);
        EXPECT_EQ(root->primitiveCount, uint32_t(count));
        if (count == 7) {
            EXPECT_EQ(root->childCount, 7);
            EXPECT_EQ(root->Depth(), 1);
        } else {
            ASSERT_EQ(root->childCount, 2);
            EXPECT_EQ(root->Depth(), 2);
            for (int32_t g = 0; g < 2; ++g)
                EXPECT_EQ(static_cast<KxOcDynamicGroup*>(root->GetChild(g))->childCount, 4);
        }
        EXPECT_TRUE(KxTestBoxesNest(root));
        delete root;
    }
}

// The seeds are fixed, so each run sees the same boxes and the same weights, which range from 10
// to 309.
TEST_F(KxOcHierarchyBuilding, TenThousandShapesInBothBuilds) {
    const std::vector<KxLBox3f> boxes = KxTestScatteredBoxes(10000, 1000.0, 2.0, 41);
    std::mt19937 random(5);
    std::vector<Shape> shapes;
    for (const KxLBox3f& box : boxes) shapes.push_back({box, uint32_t(10 + random() % 300)});

    KxOcHierarchyBuilder builder(1000);
    std::vector<KxOaCoreShape*> made = AddAll(&builder, shapes);
    KxOcStaticBase* root = builder.BuildStatic();
    ASSERT_NE(root, nullptr);
    StaticCensus census;
    census.Walk(root);
    EXPECT_LE(census.widestGroup, 6);
    EXPECT_GT(census.groups, 100);
    // Has to come before the loop: operator[] on the map inserts a zero for a shape that was not
    // found, which would change the size.
    ASSERT_EQ(census.shapeCount.size(), made.size());
    for (KxOaCoreShape* shape : made) {
        EXPECT_EQ(census.shapeCount[shape], 1);
        EXPECT_EQ(shape->GetParentCount(), 1);
    }
    root->Update(root->flags);
    EXPECT_TRUE(KxTestBoxesNest(root));
    delete root;

    // The first shapes went with the static tree, so a new set is made for the same builder and
    // the old pointers are replaced.
    made = AddAll(&builder, shapes);
    KxUVoidPtrVector leaves;
    builder.BuildLeaves(&leaves);
    EXPECT_GT(leaves.GetLength(), 100);
    KxOcDynamicGroup* tree = KxOcHierarchyBuilder::BuildDynamicTree(&leaves, 7);
    EXPECT_TRUE(KxOcDynamicGroup::IsWellFormed(tree));
    EXPECT_TRUE(KxTestBoxesNest(tree));
    KxTestCollectVisitor visitor;
    tree->Accept(&visitor, 0, nullptr);
    std::map<KxOcShape*, int32_t> reached;
    // The visitor lists each visit, so a shape reachable by two paths would show up here with a
    // count of 2.
    for (KxOcShape* shape : visitor.shapes) ++reached[shape];
    EXPECT_EQ(reached.size(), made.size());
    for (auto& [shape, times] : reached) EXPECT_EQ(times, 1);

    // The bulk-loaded tree takes dynamic maintenance like any other.
    for (size_t i = 0; i < made.size(); i += 50)
        KxTestMoveShape(made[i], KxTestCubeAt(double(i % 997), 5, 5));
    // The loop moved every fiftieth shape, 200 in all. The tree is checked only after Update has
    // dealt with those moves.
    tree->Update(tree->flags);
    EXPECT_TRUE(KxOcDynamicGroup::IsWellFormed(tree));
    EXPECT_TRUE(KxTestBoxesNest(tree));
    delete tree;
}

TEST_F(KxOcHierarchyBuilding, BoxesWithNaNAndInfinitiesStillBuild) {
    std::vector<KxLBox3f> boxes = KxTestScatteredBoxes(10000, 500.0, 1.0, 77);
    std::mt19937 random(3);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    // Every tenth box, 1000 in all, gets one or two values that are not finite. The second write
    // may hit the same place as the first.
    for (size_t i = 0; i < boxes.size(); i += 10) {
        // Indices 0 to 2 reach min and 3 to 5 reach max, which relies on the six doubles lying
        // back to back.
        double* values = &boxes[i].min.x;
        values[random() % 6] = specials[random() % 3];
        if (random() % 2) values[random() % 6] = specials[random() % 3];
    }
    std::vector<Shape> shapes;
    for (const KxLBox3f& box : boxes) shapes.push_back({box, 100});

    KxOcHierarchyBuilder builder(1000);
    AddAll(&builder, shapes);
    KxOcStaticBase* root = builder.BuildStatic();
    ASSERT_NE(root, nullptr);
    StaticCensus census;
    census.Walk(root);
    // Structure and completeness are checked here, but not nesting, since a comparison with NaN is
    // false and containment loses its meaning.
    EXPECT_EQ(census.shapeCount.size(), shapes.size());
    EXPECT_LE(census.widestGroup, 6);
    root->Update(root->flags);
    delete root;

    AddAll(&builder, shapes);
    KxUVoidPtrVector leaves;
    builder.BuildLeaves(&leaves);
    KxOcDynamicGroup* tree = KxOcHierarchyBuilder::BuildDynamicTree(&leaves, 7);
    EXPECT_TRUE(KxOcDynamicGroup::IsWellFormed(tree));
    KxTestCollectVisitor visitor;
    tree->Accept(&visitor, 0, nullptr);
    EXPECT_EQ(visitor.shapes.size(), shapes.size());
    // With such bounds Update only has to finish; its result is not looked at.
    tree->Update(tree->flags);
    delete tree;
}

}  // namespace

}  // namespace hierarchy_builder_test
