/*
 * Tests the set operations, removals, queries and sorting of KxOpSelection on links of a small
 * group model. Most tests build selections with Of, run one operation and compare the result
 * through Paths, so order and repeats count as much as membership. CancelAt stops an operation at
 * a chosen step to show which part of the work remains. Each test builds its own model, so none
 * depends on another having run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "scene/group.h"
#include "scene/partition.h"
#include "scene/path_dict.h"
#include "selection/selection.h"
#include "selection/selection_testing.h"

namespace selection_sets_test {

namespace {

using Links = std::vector<KxOaInstanceLink*>;
using Model = selection_testing::GroupModel;

// Repeats in the list are dropped unless allowDuplicates is set, so a test about repeats must pass
// true.
KxOpSelection Of(const Links& links, bool allowDuplicates = false) {
    KxOpSelection selection;
    for (KxOaInstanceLink* link : links) selection.AddPath(link, allowDuplicates);
    return selection;
}

// Copies the links in list order, so that a comparison fails on a wrong order too.
Links Paths(const KxOpSelection& selection) {
    return Links(selection.Begin(), selection.End());
}

// Answers true until the step it cancels at, counting the fractions it hears.
class CancelAt : public KxOpSelectionProgress {
public:
    explicit CancelAt(int step) : m_step(step) {}
    bool OnProgress(double fraction) override {
        fractions.push_back(fraction);
        // The size less one is the zero-based number of this call: CancelAt(2) answers true to
        // calls 0 and 1 and false to the third.
        return int(fractions.size()) - 1 != m_step;
    }
    std::vector<double> fractions;

private:
    int m_step;
};

}  // namespace

TEST(KxOpSelectionSets, SetOperationsFollowTheirOrderRules) {
    Model m;
    enum Operation { eUnion, eUnionReduced, eSubtract, eIntersectContained, eIntersectExact, eReduce };
    struct Case {
        const char* name;
        Operation operation;
        Links mine;
        Links other;
        Links expected;
    };
    // Expected lists are in exact order. For {A, G, B} less x, c1 is the first side branch and
    // takes G's place at index 1; y and z, then c3, are appended, which gives A, c1, B, y, z, c3.
    // For {G} less {G, x}, G is gone at step 0, so x at step 1 finds nothing to split.
    const Case cases[] = {
        {"{r} with {a, b}: r moves behind", eUnion, {m.c1}, {m.A, m.B}, {m.A, m.B, m.c1}},
        {"{a, b} with {c}", eUnion, {m.A, m.B}, {m.c1}, {m.A, m.B, m.c1}},
        {"{a, b} with {b}", eUnion, {m.A, m.B}, {m.B}, {m.A, m.B}},
        {"general case appends the new paths", eUnion, {m.A, m.B}, {m.B, m.c3, m.c1}, {m.A, m.B, m.c3, m.c1}},
        {"empty takes the other", eUnion, {}, {m.B, m.A}, {m.B, m.A}},
        {"reduced union keeps the outer paths",
         eUnionReduced,
         {m.x, m.A},
         {m.c2Link, m.B},
         {m.A, m.c2Link, m.B}},
        {"reduce drops repeats and inner paths", eReduce, {m.c1, m.x, m.G, m.A}, {}, {m.G, m.A}},
        {"G less c2 splits G", eSubtract, {m.A, m.G, m.B}, {m.c2Link}, {m.A, m.c1, m.B, m.c3}},
        {"G less G", eSubtract, {m.G}, {m.G}, {}},
        {"G less a grandchild", eSubtract, {m.A, m.G, m.B}, {m.x}, {m.A, m.c1, m.B, m.y, m.z, m.c3}},
        {"G less the middle grandchild", eSubtract, {m.G}, {m.y}, {m.c1, m.x, m.z, m.c3}},
        {"paths below the removed go", eSubtract, {m.x, m.A, m.y}, {m.c2Link}, {m.A}},
        {"a path removed before it splits", eSubtract, {m.G}, {m.G, m.x}, {}},
        {"contained intersection keeps the deeper", eIntersectContained, {m.G}, {m.c1}, {m.c1}},
        {"contained intersection of both sides",
         eIntersectContained,
         {m.x, m.A},
         {m.B, m.c2Link, m.sA},
         {m.x, m.sA}},
        {"exact intersection of nested paths", eIntersectExact, {m.G}, {m.c1}, {}},
        {"exact intersection keeps this order",
         eIntersectExact,
         {m.c3, m.A, m.c1},
         {m.c1, m.c3},
         {m.c3, m.c1}},
        {"with an empty other", eIntersectExact, {m.c3}, {}, {}},
    };
    for (const Case& c : cases) {
        // Names the failing row, since every case shares the same expectation line.
        SCOPED_TRACE(c.name);
        KxOpSelection selection = Of(c.mine);
        const KxOpSelection other = Of(c.other);
        switch (c.operation) {
            case eUnion:
                selection.Union(other);
                break;
            case eUnionReduced:
                selection.UnionReduced(other);
                break;
            case eSubtract:
                selection.Subtract(other);
                break;
            case eIntersectContained:
                selection.IntersectContained(other);
                break;
            case eIntersectExact:
                selection.IntersectExact(other);
                break;
            // Takes no second selection, so its row leaves other empty.
            case eReduce:
                selection.Reduce();
                break;
        }
        EXPECT_EQ(Paths(selection), c.expected);
    }
}

TEST(KxOpSelectionSets, RepeatsSurviveOnlyWhereTheyAreAllowed) {
    Model m;
    KxOpSelection selection;
    selection.AddPath(m.c1);
    // The second add passes no flag and is ignored; only the explicit true below makes a repeat.
    selection.AddPath(m.c1);
    EXPECT_EQ(Paths(selection), (Links{m.c1}));
    EXPECT_TRUE(selection.IsDisjoint());
    selection.AddPath(m.c1, true);
    EXPECT_EQ(Paths(selection), (Links{m.c1, m.c1}));
    EXPECT_FALSE(selection.IsDisjoint());

    // Both sides hold more than one path, which leads to the general branch of Union that drops
    // repeats. With a single path in the other selection, Union would go through AddPath and leave
    // the old repeats alone.
    KxOpSelection repeated = Of({m.A, m.c1, m.A, m.B}, true);
    repeated.Union(Of({m.c3, m.A}));
    EXPECT_EQ(Paths(repeated), (Links{m.A, m.c1, m.B, m.c3})) << "the general union drops old repeats";
    // The exact intersection filters its own list by lookup, so both occurrences of A pass, while
    // B, found only in the other, is not added.
    KxOpSelection kept = Of({m.A, m.c1, m.A}, true);
    kept.IntersectExact(Of({m.A, m.B}));
    EXPECT_EQ(Paths(kept), (Links{m.A, m.A}));
}

TEST(KxOpSelectionSets, RemovalsTakeTheFirstOccurrences) {
    Model m;
    KxOpSelection selection = Of({m.A, m.c1, m.A, m.B, m.A}, true);
    // The first A takes position 0, B takes 3 and the second A takes 2; null and the unselected x
    // remove nothing. The A at position 4 stays behind c1, whereas removing from the end would
    // have left A in front.
    const Links removed{m.A, m.B, m.A, nullptr, m.x};
    selection.RemovePaths(KxUPtrVector<KxOaInstanceLink>(removed.data(), removed.data() + removed.size()));
    EXPECT_EQ(Paths(selection), (Links{m.c1, m.A}));
    // c1 is selected and goes; x is not and is appended.
    selection.Toggle(m.c1);
    selection.Toggle(m.x);
    EXPECT_EQ(Paths(selection), (Links{m.A, m.x}));
    // Index 5 is beyond the two paths left and is ignored.
    selection.RemoveAt(5);
    selection.RemoveAt(0);
    EXPECT_EQ(Paths(selection), (Links{m.x}));

    // Both sA and sB are links of the shared node, so one call removes them together.
    KxOpSelection shared = Of({m.sA, m.c1, m.sB});
    shared.RemoveNode(m.shared);
    EXPECT_EQ(Paths(shared), (Links{m.c1}));
}

TEST(KxOpSelectionSets, ACancelKeepsWhatWasDoneSoFar) {
    Model m;
    KxOpSelection selection = Of({m.c1, m.c2Link, m.c3, m.x, m.y});
    // Steps 0 to 2 are handled before the cancel takes effect: c1 and c3 are kept and c2Link is
    // dropped. x and y are never reached, so they are lost although the other selection holds
    // them.
    CancelAt progress(2);
    selection.IntersectExact(Of({m.c1, m.c3, m.x, m.y}), &progress);
    EXPECT_EQ(Paths(selection), (Links{m.c1, m.c3}));
    EXPECT_EQ(progress.fractions, (std::vector<double>{0, 0.2, 0.4}));

    KxOpSelection removing = Of({m.c1, m.c2Link, m.c3});
    // The removal comes before the report, so even a cancel at step 0 has removed c3; c1 is not
    // reached.
    CancelAt first(0);
    const Links removed{m.c3, m.c1};
    removing.RemovePaths(KxUPtrVector<KxOaInstanceLink>(removed.data(), removed.data() + removed.size()),
                         &first);
    EXPECT_EQ(Paths(removing), (Links{m.c1, m.c2Link}));

    KxOpSelection subtracting = Of({m.A, m.G, m.B});
    // The cancel comes at B, before x is looked at. Subtract then erases only what steps 0 and 1
    // remove and returns ahead of the splitting.
    CancelAt second(1);
    subtracting.Subtract(Of({m.A, m.B, m.x}), &second);
    EXPECT_EQ(Paths(subtracting), (Links{m.G})) << "A and B went, G is not split";
}

TEST(KxOpSelectionSets, InstancesAreEveryOccurrenceOfTheNode) {
    Model m;
    KxOpSelection selection = Of({m.sB, m.c1});
    selection.ExpandToAllInstances();
    // Expansion lists the node's links in their chain order, so sA comes first although only sB
    // was selected.
    EXPECT_EQ(Paths(selection), (Links{m.sA, m.sB, m.c1}));
    KxOpSelection adding = Of({m.sB});
    adding.AddNodeInstances(m.shared);
    // Adding keeps the present list: sB stays in front and is not repeated, and sA goes behind it.
    EXPECT_EQ(Paths(adding), (Links{m.sB, m.sA}));
    EXPECT_TRUE(adding.IsNodeSelected(m.shared));
    EXPECT_FALSE(adding.IsNodeSelected(m.G->node));
}

TEST(KxOpSelectionSets, QueriesSeeSubtreesNodesAndSharing) {
    Model m;
    const KxOpSelection g = Of({m.G});
    EXPECT_TRUE(g.ContainsAny(Of({m.A, m.x})));
    // Containment looks from the other path upwards, so root, which lies above G, does not count.
    EXPECT_FALSE(g.ContainsAny(Of({m.A, m.root})));
    EXPECT_TRUE(g.ContainsAll(Of({m.c1, m.x, m.G})));
    EXPECT_FALSE(g.ContainsAll(Of({m.c1, m.A})));
    // An empty selection has no path that could fail the test.
    EXPECT_TRUE(g.ContainsAll(KxOpSelection()));
    // A superset needs the very same paths; c1 below G is not enough, unlike in ContainsAll.
    EXPECT_FALSE(g.IsSupersetOf(Of({m.c1})));
    EXPECT_TRUE(Of({m.c1, m.A}).IsSupersetOf(Of({m.A})));
    // Asked from both sides, because either selection may hold the outer path.
    EXPECT_TRUE(Of({m.x}).Overlaps(g));
    EXPECT_TRUE(g.Overlaps(Of({m.x})));
    EXPECT_FALSE(g.Overlaps(Of({m.A})));
    EXPECT_TRUE(g.ContainsNode(m.y->node));
    EXPECT_FALSE(g.ContainsNode(m.shared));
    EXPECT_TRUE(Of({m.A}).ContainsNode(m.shared->GetChild(0)));
    EXPECT_TRUE(Of({m.root}).IsSingleRoot());
    EXPECT_FALSE(Of({m.G}).IsSingleRoot());
    EXPECT_FALSE(Of({m.root, m.G}).IsSingleRoot());
    // Only a path and its parents are examined, so A passes even though a shared node lies below
    // it.
    EXPECT_TRUE(Of({m.x, m.A}).IsFreeOfSharedNodes());
    EXPECT_FALSE(Of({m.x, Model::Child(m.sB, 0)}).IsFreeOfSharedNodes()) << "the leaf lies below S";
}

TEST(KxOpSelectionSets, SortingFollowsTheInstanceTree) {
    Model m;
    auto* other = new KxOaPartition(2);
    // This reference keeps the second tree alive until the Release at the end; the links must be
    // built before the first one can be read.
    other->AddRef();
    other->AddChild(new KxOaExGroup);
    other->BuildInstanceLinks(nullptr, other, false);
    KxOaInstanceLink* otherChild = other->GetFirstLink()->firstChild;
    // Repeats are allowed here to show that sorting keeps both c3 entries, side by side.
    KxOpSelection selection = Of({m.c3, otherChild, m.sB, m.x, m.G, m.B, m.A, m.c1, m.c3}, true);
    KxUPtrVector<KxOaInstanceLink> sorted;
    // Parents come before their children and siblings keep their order, so G, c1, x, c3 follow one
    // another, and the path of the second tree comes last.
    selection.GetSortedPaths(&sorted);
    EXPECT_EQ(Links(sorted.Begin(), sorted.End()),
              (Links{m.G, m.c1, m.x, m.c3, m.c3, m.A, m.B, m.sB, otherChild}));
    EXPECT_EQ(Paths(selection).front(), m.c3) << "the list itself keeps its order";
    selection.SortByPath();
    EXPECT_EQ(Paths(selection), Links(sorted.Begin(), sorted.End()));
    KxOaBase::Release(other);
}

TEST(KxOpSelectionSets, PathsGoIntoAPathDictionaryFromItsRoot) {
    Model m;
    KxOaPathDict dict;
    // Set before the insertion, because InsertIntoPathDict cuts each path at the dictionary's root
    // node.
    dict.SetRootNode(m.G->node);
    Of({m.x, m.c3}).InsertIntoPathDict(&dict);
    KxOaPathDictNode* entry = dict.GetRootEntry();
    // Stops the test here, as the lines below dereference the entry.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->node, m.G->node);
    // Two paths give two children: c2Link has an entry only as the step down to x, and c3 is an
    // end itself.
    ASSERT_EQ(entry->GetChildCount(), 2);
    EXPECT_EQ(entry->GetChild(0)->node, m.c2Link->node);
    EXPECT_EQ(entry->GetChild(0)->GetChild(0)->node, m.x->node);
    EXPECT_EQ(entry->GetChild(1)->node, m.c3->node);
}

}  // namespace selection_sets_test
