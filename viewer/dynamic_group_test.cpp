/*
 * Exercises the self-balancing shape tree through its public calls and through the static steps
 * that maintenance is built from. The tests build trees of small boxes, change them by inserting,
 * removing, moving or merging shapes, and compare the structure with what the rules on child
 * counts and depth demand. Boxes of moved shapes are refitted by Update, so checks that boxes nest
 * come after it. A root takes the shapes still in it along when deleted, while a removed shape
 * goes back to the test, which deletes it. The fixture counts leaked objects after each test, so
 * both sides of that ownership are checked throughout.
 */
#include "viewer/dynamic_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "viewer/culling_testing.h"

namespace dynamic_group_test {

namespace {

using Node = KxOcBaseTraversable;
using Group = KxOcDynamicGroup;

class KxOcDynamicGroups : public ::testing::Test {
protected:
    // Runs after the locals of the test body are gone, so roots on the stack have already released
    // their children when the count is taken. A test that forgets a removed shape or a probe leaf
    // fails here, not in its own body.
    void TearDown() override { EXPECT_EQ(scope.Leaked(), 0); }

    KxTestCullingScope scope;
};

// The shapes the visitor reaches, each with the number of times it was reached.
std::map<KxOcShape*, int32_t> Reached(Group* root) {
    KxTestCollectVisitor visitor;
    root->Accept(&visitor, 0, nullptr);
    std::map<KxOcShape*, int32_t> counts;
    for (KxOcShape* shape : visitor.shapes) ++counts[shape];
    return counts;
}

// Goes up two links, from shape to leaf and from leaf to group. The static_cast holds only while
// the leaf hangs directly under a dynamic group, as it does in the trees built with InsertChild.
Group* ParentGroupOf(const KxOcShape* shape) {
    const KxOcTraversable* leaf = shape->GetSingleParent();
    return leaf ? static_cast<Group*>(leaf->GetSingleParent()) : nullptr;
}

// The leaf is updated at once because its bounds are read right away by the calls under test. It
// belongs to the caller until AddChild hands it to a group, and its shape is deleted with it.
KxOcSingleLeaf* MakeLeaf(double x) {
    KxOcSingleLeaf* single = new KxOcSingleLeaf(KxTestMakeShape(KxTestCubeAt(x, 0, 0)));
    single->Update(single->flags);
    return single;
}

// Containment, not equality: a box that is too large passes as well, so this shows only that
// nothing sticks out.
bool HoldsBox(const KxOcTraversable* node, const KxLBox3f& box) {
    return KxLBox3fContainsBox(&node->bounds, &box);
}

// Unit cubes start at x = 0, 2, ... 14. Seven fit under the root and the eighth forces a split
// into two groups of 8 / 2 = 4, which adds a level.
TEST_F(KxOcDynamicGroups, EighthInsertSplitsTheRootIntoTwoGroupsOfFour) {
    Group* root = new Group();
    std::vector<KxOaCoreShape*> shapes;
    for (int32_t i = 0; i < 8; ++i) shapes.push_back(KxTestMakeShape(KxTestCubeAt(2.0 * i, 0, 0)));
    for (int32_t i = 0; i < 7; ++i) {
        root->InsertChild(shapes[size_t(i)]);
        EXPECT_EQ(root->Depth(), 1);
    }
    ASSERT_EQ(root->childCount, 7);
    for (int32_t i = 0; i < 7; ++i) EXPECT_NE(dynamic_cast<KxOcSingleLeaf*>(root->GetChild(i)), nullptr);
    // No Update has run yet, so inserting alone must have widened the root's box. The seventh cube
    // spans 12 to 13, hence the upper x of 13.
    EXPECT_TRUE(HoldsBox(root, KxTestBox(0, 0, 0, 13, 1, 1)));

    root->InsertChild(shapes[7]);
    EXPECT_EQ(root->Depth(), 2);
    ASSERT_EQ(root->childCount, 2);
    for (int32_t g = 0; g < 2; ++g) {
        Group* group = static_cast<Group*>(root->GetChild(g));
        ASSERT_EQ(group->childCount, 4);
        // The cubes at 0, 2, 4 and 6 lie below 8, those at 8, 10, 12 and 14 do not. The first
        // child fixes the side and the others must agree, since the order of the two groups is
        // left open.
        const bool left = group->GetChild(0)->bounds.min.x < 8;
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(group->GetChild(i)->bounds.min.x < 8, left);
        EXPECT_EQ(group->GetSingleParent(), root);
    }
    EXPECT_NE(root->GetChild(0)->bounds.min.x < 8, root->GetChild(1)->bounds.min.x < 8);
    EXPECT_TRUE(Group::IsWellFormed(root));
    root->Update(root->flags);
    EXPECT_TRUE(KxTestBoxesNest(root));
    EXPECT_EQ(root->primitiveCount, 8u);

    // One of the left four goes: its group of three is dissolved and the root shrinks.
    KxOaCoreShape* removed = shapes[0];
    // The left group falls to 3 children, below the minimum of 4. Its leaves are reinserted into
    // the right group, 4 + 3 = 7, and the root, left with a single group, takes over those 7
    // leaves and loses a level.
    root->RemoveChild(removed);
    EXPECT_EQ(removed->parent, nullptr);
    EXPECT_FALSE(removed->flags & Node::ePinned);
    EXPECT_EQ(root->Depth(), 1);
    ASSERT_EQ(root->childCount, 7);
    std::map<KxOcShape*, int32_t> reached = Reached(root);
    EXPECT_EQ(reached.size(), 7u);
    EXPECT_EQ(reached.count(removed), 0u);
    EXPECT_TRUE(Group::IsWellFormed(root));
    root->Update(root->flags);
    EXPECT_TRUE(KxTestBoxesNest(root));
    delete removed;
    delete root;
}

TEST_F(KxOcDynamicGroups, MergeRefusesATallerTree) {
    Group* tall = new Group();
    for (int32_t i = 0; i < 8; ++i) tall->InsertChild(KxTestMakeShape(KxTestCubeAt(2.0 * i, 0, 0)));
    Group* flat = new Group();
    flat->InsertChild(KxTestMakeShape(KxTestCubeAt(0, 5, 0)));
    ASSERT_EQ(tall->Depth(), 2);
    // Depth 2 cannot go into depth 1. The refusal must leave both trees intact, because the same
    // two are merged further down.
    EXPECT_THROW(flat->Merge(tall), Group::PreconditionException);
    // A pending dirty word on the consumed tree is refused too, even though its height now fits.
    // The receiving tree has not been updated since its inserts, and that does not stop the merge
    // below.
    flat->MarkDirty(1);
    EXPECT_THROW(tall->Merge(flat), Group::PreconditionException);
    flat->Update(flat->flags);
    tall->Merge(flat);  // consumed
    EXPECT_EQ(Reached(tall).size(), 9u);
    EXPECT_TRUE(Group::IsWellFormed(tall));
    delete tall;
}

// A box with min above max counts as empty, on either side of the call. The last case shows that a
// negative cost does not imply overlap: a ends at x = 2 and b starts at 3. Small whole numbers
// keep the arithmetic exact, so plain equality is enough.
TEST_F(KxOcDynamicGroups, EnlargementCostOfEmptyBoxesIsHalfTheLargestDouble) {
    const KxLBox3f empty = KxTestBox(1, 1, 1, 0, 0, 0);
    const KxLBox3f a = KxTestBox(0, 0, 0, 2, 1, 1);
    const KxLBox3f b = KxTestBox(3, 0, 0, 4, 1, 1);
    EXPECT_EQ(Group::EnlargementCost(&empty, &a), 8.988465674311579e307);
    EXPECT_EQ(Group::EnlargementCost(&a, &empty), 8.988465674311579e307);
    // Union 4 + 1 + 1, minus 4 and 3.
    EXPECT_EQ(Group::EnlargementCost(&a, &b), -1.0);
}

TEST_F(KxOcDynamicGroups, ChooseGroupOnAnEmptyGroupThrows) {
    Group root;
    Group* empty = new Group();
    root.AddChild(empty, 254);
    KxOcSingleLeaf* probe = MakeLeaf(9);
    // Without a limit the descent has to end at a group holding leaves, and the only child has
    // none. With a limit of 1 or 0 it stops after that many steps, so the empty group or the root
    // itself is a valid answer.
    EXPECT_THROW(Group::ChooseGroup(&root, probe, Group::kAllLevels), Group::PreconditionException);
    EXPECT_EQ(Group::ChooseGroup(&root, probe, 1), empty);
    EXPECT_EQ(Group::ChooseGroup(&root, probe, 0), &root);

    // An empty child is never chosen while a non-empty one exists.
    Group* full = new Group();
    full->AddChild(MakeLeaf(0), 254);
    // With a single leaf, its box is the whole box of the group, so copying it gives the group a
    // usable box without an Update.
    full->bounds = full->GetChild(0)->bounds;
    root.AddChild(full, 254);
    EXPECT_EQ(Group::ChooseGroup(&root, probe, Group::kAllLevels), full);
    // ChooseGroup only looks at the node and never links it, so the probe still belongs to the
    // test.
    delete probe;
}

TEST_F(KxOcDynamicGroups, PickSeedsTakesTheFarthestPairOut) {
    std::vector<KxOcSingleLeaf*> leaves;
    const double xs[] = {5, 0, 9, 3};
    for (double x : xs) {
        leaves.push_back(new KxOcSingleLeaf(KxTestMakeShape(KxTestCubeAt(x, 0, 0))));
        leaves.back()->Update(leaves.back()->flags);
    }
    // A separate array, because PickSeeds rearranges what it is given. The vector keeps the
    // original order for the comparisons and for deleting all four leaves afterwards.
    KxOcTraversable* nodes[4] = {leaves[0], leaves[1], leaves[2], leaves[3]};
    KxOcTraversable* first = nullptr;
    KxOcTraversable* second = nullptr;
    Group::PickSeeds(nodes, 4, &first, &second);
    // x = 9 has the largest min (index 2), x = 0 the smallest max (index 1): higher index first.
    EXPECT_EQ(first, leaves[2]);
    EXPECT_EQ(second, leaves[1]);
    EXPECT_EQ(nodes[0], leaves[0]);
    EXPECT_EQ(nodes[1], leaves[3]);
    for (KxOcSingleLeaf* leaf : leaves) delete leaf;
}

// A seeded mix of inserts, removals and moves, checked after every Update.
class Workload {
public:
    explicit Workload(uint32_t seed) : m_random(seed) {}

    // Rolls 0 to 3 insert, 4 and 5 remove, 6 to 9 move. Inserts outnumber removals by two in ten,
    // so 10000 steps leave roughly 2000 shapes. Below 20 live shapes it always inserts, which also
    // keeps the modulo by the live count away from zero.
    void Step(Group* root) {
        const uint32_t roll = m_random() % 10;
        if (m_live.size() < 20 || roll < 4) {
            KxOaCoreShape* shape = KxTestMakeShape(RandomBox(), 1 + m_random() % 5);
            root->InsertChild(shape);
            m_live.push_back(shape);
        } else if (roll < 6) {
            const size_t at = m_random() % m_live.size();
            KxOaCoreShape* shape = m_live[at];
            root->RemoveChild(shape);
            ASSERT_EQ(shape->parent, nullptr);
            delete shape;
            // Order in the list does not matter, so the last entry fills the gap. The deleted
            // pointer must leave the list, or a later step would move or remove a dead shape.
            m_live[at] = m_live.back();
            m_live.pop_back();
        } else {
            KxTestMoveShape(m_live[m_random() % m_live.size()], RandomBox());
        }
    }

    // Valid only right after an Update, since moved shapes leave stale boxes until then. Equal
    // sizes plus finding each live shape make the two sets identical, and the count of 1 rules out
    // a shape hanging in the tree twice.
    void Check(Group* root) const {
        ASSERT_TRUE(Group::IsWellFormed(root));
        ASSERT_TRUE(KxTestBoxesNest(root));
        const std::map<KxOcShape*, int32_t> reached = Reached(root);
        ASSERT_EQ(reached.size(), m_live.size());
        for (KxOaCoreShape* shape : m_live) {
            auto it = reached.find(shape);
            ASSERT_NE(it, reached.end());
            ASSERT_EQ(it->second, 1);
        }
    }

    size_t LiveCount() const { return m_live.size(); }

private:
    // Each side is at least 0.1 long, so the boxes are never empty. They start within 0 to 100 and
    // reach at most 103.
    KxLBox3f RandomBox() {
        std::uniform_real_distribution<double> position(0.0, 100.0);
        std::uniform_real_distribution<double> size(0.1, 3.0);
        const double x = position(m_random);
        const double y = position(m_random);
        const double z = position(m_random);
        return KxTestBox(x, y, z, x + size(m_random), y + size(m_random), z + size(m_random));
    }

    std::mt19937 m_random;
    std::vector<KxOaCoreShape*> m_live;
};

TEST_F(KxOcDynamicGroups, SeededWorkloadKeepsTheTreeSound) {
    Group* root = new Group();
    Workload work(41);
    for (int32_t step = 1; step <= 10000; ++step) {
        work.Step(root);
        // A failed ASSERT inside Step or Check returns only from that function, so the loop has to
        // ask for it and stop before working on a broken tree.
        if (HasFatalFailure()) break;
        // Ten changes pile up between Updates, so a refit meets several moved shapes along with
        // the results of inserts and removals.
        if (step % 10 != 0) continue;
        root->Update(root->flags);
        EXPECT_EQ(root->GetDirtyWord(), 0u);
        work.Check(root);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "after step " << step;
            break;
        }
    }
    EXPECT_GT(work.LiveCount(), 100u);
    // Follows from the count above: two group levels hold at most 7 * 7 = 49 leaves, so more than
    // 100 need a third.
    EXPECT_GT(root->Depth(), 2);
    delete root;
}

// A common shift changes no extents, so no group grows past the 0.1 % tolerance and every leaf
// must stay where it was.
TEST_F(KxOcDynamicGroups, TranslatingEveryShapeKeepsTheStructure) {
    Group* root = new Group();
    std::vector<KxOaCoreShape*> shapes;
    for (int32_t x = 0; x < 5; ++x) {
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t z = 0; z < 4; ++z) {
                shapes.push_back(KxTestMakeShape(KxTestCubeAt(3.0 * x, 3.0 * y, 3.0 * z)));
                root->InsertChild(shapes.back());
            }
        }
    }
    root->Update(root->flags);
    // Recorded after the first Update, so that any relocation left over from the inserts is not
    // mistaken for an effect of the shift.
    std::vector<const KxOcTraversable*> leafBefore;
    std::vector<const Group*> groupBefore;
    for (KxOaCoreShape* shape : shapes) {
        leafBefore.push_back(shape->GetSingleParent());
        groupBefore.push_back(ParentGroupOf(shape));
    }
    for (KxOaCoreShape* shape : shapes) {
        KxLBox3f box;
        shape->GetBounds(&box);
        // The offsets are multiples of 1/8 and exact in binary, so rounding cannot fake a growth.
        KxTestMoveShape(shape, KxTestBox(box.min.x + 0.375, box.min.y - 1.5, box.min.z + 2.25,
                                         box.max.x + 0.375, box.max.y - 1.5, box.max.z + 2.25));
    }
    root->Update(root->flags);
    for (size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(shapes[i]->GetSingleParent(), leafBefore[i]);
        EXPECT_EQ(ParentGroupOf(shapes[i]), groupBefore[i]);
    }
    EXPECT_TRUE(KxTestBoxesNest(root));
    // The grid ends at 4 * 3 + 1 = 13 in x and y and at 3 * 3 + 1 = 10 in z; with the shift that
    // gives 13.375, 11.5 and 12.25.
    EXPECT_TRUE(HoldsBox(root, KxTestBox(0.375, -1.5, 2.25, 13.375, 11.5, 12.25)));
    delete root;
}

TEST_F(KxOcDynamicGroups, OneShapeMovedFarLeavesItsGroup) {
    Group* root = new Group();
    std::vector<KxOaCoreShape*> shapes;
    for (int32_t x = 0; x < 4; ++x) {
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t z = 0; z < 4; ++z) {
                shapes.push_back(KxTestMakeShape(KxTestCubeAt(3.0 * x, 3.0 * y, 3.0 * z)));
                root->InsertChild(shapes.back());
            }
        }
    }
    root->Update(root->flags);
    KxOaCoreShape* moved = shapes[0];  // the corner at the origin
    const Group* before = ParentGroupOf(moved);
    // The grid spans 0 to 10 in x. Keeping the cube in its old group would stretch an x extent of
    // at most 10 to at least 61 - 9 = 52, far beyond the tolerance.
    const KxLBox3f far = KxTestCubeAt(60, 9, 9);
    KxTestMoveShape(moved, far);
    root->Update(root->flags);

    const Group* after = ParentGroupOf(moved);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_TRUE(HoldsBox(after, far));
    EXPECT_TRUE(HoldsBox(moved->GetSingleParent(), far));
    EXPECT_TRUE(Group::IsWellFormed(root));
    EXPECT_TRUE(KxTestBoxesNest(root));
    EXPECT_EQ(Reached(root).size(), shapes.size());
    delete root;
}

// Each entry builds a tree that AddChild or direct writes can produce but balanced inserts would
// not. Deleting it afterwards must still free everything, broken or not.
TEST_F(KxOcDynamicGroups, IsWellFormedRefusesBrokenTrees) {
    struct Case {
        const char* name;
        Group* (*make)();
    };
    const Case cases[] = {
        {"empty group below the root",
         [] {
             Group* root = new Group();
             Group* full = new Group();
             full->AddChild(MakeLeaf(0), 255);
             root->AddChild(new Group(), 255);
             root->AddChild(full, 255);
             return root;
         }},
        {"leaves and groups under one group",
         [] {
             Group* root = new Group();
             Group* inner = new Group();
             inner->AddChild(MakeLeaf(0), 255);
             // The leaf goes in first, so HoldsLeaves, which looks only at child 0, answers true
             // for this root. The check has to look at the remaining children to notice the group.
             root->AddChild(MakeLeaf(2), 255);
             root->AddChild(inner, 255);
             return root;
         }},
        {"leaves at two depths",
         [] {
             // One leaf lies two links below the root, the other three. No group mixes leaves and
             // groups or is empty, so depth is the only rule broken.
             Group* root = new Group();
             Group* shallow = new Group();
             Group* deep = new Group();
             Group* deeper = new Group();
             shallow->AddChild(MakeLeaf(0), 255);
             deeper->AddChild(MakeLeaf(2), 255);
             deep->AddChild(deeper, 255);
             root->AddChild(shallow, 255);
             root->AddChild(deep, 255);
             return root;
         }},
        {"a shape directly under a group",
         [] {
             Group* root = new Group();
             KxOaCoreShape* shape = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
             // Written into the array by hand, past AddChild, so the parent link has to be added
             // separately.
             root->children[root->childCount++] = shape;
             shape->AddParent(root);
             return root;
         }},
        {"a static group as a child",
         [] {
             Group* root = new Group();
             root->AddChild(new KxOcStaticGroup(), 255);
             return root;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Group* root = c.make();
        EXPECT_FALSE(Group::IsWellFormed(root));
        delete root;
    }
    // The minimum of one child applies only below the root, so an empty root passes while a null
    // pointer does not.
    Group empty;
    EXPECT_TRUE(Group::IsWellFormed(&empty));
    EXPECT_FALSE(Group::IsWellFormed(nullptr));
}

TEST_F(KxOcDynamicGroups, RemovingASharedShapeTouchesOnlyTheCalledRoot) {
    Group* first = new Group();
    Group* second = new Group();
    for (int32_t i = 0; i < 9; ++i) {
        first->InsertChild(KxTestMakeShape(KxTestCubeAt(2.0 * i, 0, 0)));
        second->InsertChild(KxTestMakeShape(KxTestCubeAt(2.0 * i, 4, 0)));
    }
    KxOaCoreShape* shared = KxTestMakeShape(KxTestCubeAt(1, 2, 0));
    first->InsertChild(shared);
    second->InsertChild(shared);
    ASSERT_TRUE(shared->flags & Node::eSharedParents);
    // The first tree took the shape first, so its leaf is the parent at index 0. Once the second
    // tree lets go, the shared flag is cleared and parent must point straight at this leaf.
    const KxOcTraversable* firstLeaf = shared->GetParentAt(0);

    second->RemoveChild(shared);
    EXPECT_FALSE(shared->flags & Node::eSharedParents);
    EXPECT_EQ(shared->parent, firstLeaf);
    EXPECT_EQ(Reached(first).count(shared), 1u);
    EXPECT_EQ(Reached(second).count(shared), 0u);
    EXPECT_TRUE(Group::IsWellFormed(first));
    EXPECT_TRUE(Group::IsWellFormed(second));

    Group unrelated;
    unrelated.RemoveChild(shared);  // the shape's leaf is not below it: nothing changes
    EXPECT_EQ(shared->parent, firstLeaf);
    // The shared shape hangs only in the first tree by now, so it goes with that one and is not
    // deleted separately.
    delete second;
    delete first;
}

// A static leaf stays in the root while it still has a shape. Removing the last one takes the leaf
// out as well, and since the test never deletes the leaf, the leak count shows whether the tree
// did.
TEST_F(KxOcDynamicGroups, RemovingFromAStaticLeafKeepsTheLeaf) {
    KxOaCoreShape* a = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
    KxOaCoreShape* b = KxTestMakeShape(KxTestCubeAt(2, 0, 0));
    Node* shapes[] = {a, b};
    KxOcStaticLeaf* leaf = new KxOcStaticLeaf(shapes, 2);
    leaf->Update(leaf->flags);
    Group* root = new Group();
    root->AddChild(leaf, 255);
    root->Update(root->flags);
    root->RemoveChild(a);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(leaf->childCount, 1);
    EXPECT_EQ(root->childCount, 1);
    root->RemoveChild(b);
    EXPECT_EQ(root->childCount, 0);
    EXPECT_EQ(b->parent, nullptr);
    delete a;
    delete b;
    delete root;
}

// Ordered comparisons with NaN are false, so a search for the smallest cost or the farthest pair
// cannot rely on a candidate winning. Structure and reachability are checked, but not nesting,
// which means nothing for a NaN bound.
TEST_F(KxOcDynamicGroups, BoxesWithNaNAndInfinitiesStillEnd) {
    std::mt19937 random(7);
    Group* root = new Group();
    std::vector<KxOaCoreShape*> shapes;
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    std::vector<KxLBox3f> boxes = KxTestScatteredBoxes(10000, 100.0, 1.0, 9);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (i % 10 == 3) {
            // Indexes 0 to 5 run from min.x to max.z, which needs the six doubles to lie next to
            // each other. One box in ten gets one special value, 1000 in all.
            double* values = &boxes[i].min.x;
            values[random() % 6] = specials[random() % 3];
        }
        shapes.push_back(KxTestMakeShape(boxes[i]));
        root->InsertChild(shapes.back());
    }
    // Some targets are altered boxes, so refitting meets the special values too: shape 21 takes
    // box 21 * 13 = 273, whose index ends in 3.
    for (size_t i = 0; i < shapes.size(); i += 7) KxTestMoveShape(shapes[i], boxes[(i * 13) % boxes.size()]);
    root->Update(root->flags);
    EXPECT_TRUE(Group::IsWellFormed(root));
    EXPECT_EQ(Reached(root).size(), shapes.size());
    // Removes 3334 of the 10000 shapes, enough to dissolve groups whose boxes hold NaN or
    // infinities. The others are deleted with the root.
    for (size_t i = 0; i < shapes.size(); i += 3) {
        root->RemoveChild(shapes[i]);
        delete shapes[i];
    }
    root->Update(root->flags);
    EXPECT_TRUE(Group::IsWellFormed(root));
    delete root;
}

}  // namespace

}  // namespace dynamic_group_test
