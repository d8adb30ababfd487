/*
 * Checks the order in which the selection's walks visit links, how they step, skip, move, clone
 * and end, and which fragments the fragment iterator yields. The tests build a small tree of
 * links, make a selection from some of them with Of, and compare the visited links with a written
 * list, by pointer. Visit drives a walk to its end and deletes it, so a test that takes single
 * steps keeps the state in a unique_ptr of its own. The fixture starts the selection and group
 * classes before each test body and stops them after the body's own trees and selections are gone.
 */
#include "selection/select_it.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "scene/group.h"
#include "selection/selection.h"
#include "selection/selection_testing.h"

namespace select_it_test {

namespace {

using selection_testing::GroupModel;
using selection_testing::LinkTree;

// The tests count on the list keeping nested and repeated links in the order given: Of({b, b}) has
// to hold b twice to fail the disjoint check.
KxOpSelection Of(std::initializer_list<KxOaInstanceLink*> links) {
    KxOpSelection selection;
    for (KxOaInstanceLink* link : links) selection.AddPath(link, true);
    return selection;
}

// Every occurrence the walk visits, stepping with Next.
std::vector<KxOaInstanceLink*> Visit(KxOpSelectItState* walk) {
    // Takes the walk over, so the result of a Begin or End call can be passed straight in.
    std::unique_ptr<KxOpSelectItState> owned(walk);
    std::vector<KxOaInstanceLink*> links;
    // A walk that starts at its end gives an empty list, which is how the End states are checked.
    for (; owned->GetCurrent(); owned->Next()) links.push_back(owned->GetCurrent());
    return links;
}

using Links = std::vector<KxOaInstanceLink*>;

class KxOpSelectIt : public ::testing::Test {
protected:
    KxOpSelectIt() {
        KxOpSelection::Init();
        KxOaGroup::Initialise();
    }
    // Stops the classes in the reverse order of the constructor.
    ~KxOpSelectIt() override {
        KxOaGroup::Terminate();
        KxOpSelection::Term();
    }
};

}  // namespace

TEST_F(KxOpSelectIt, DisjointMeansNoPathInsideOrRepeatingAnother) {
    LinkTree tree;
    struct Case {
        const char* name;
        KxOpSelection selection;
        bool disjoint;
    };
    // The selections point at links of the tree, which is declared first and so outlives them.
    const Case cases[] = {
        {"empty", Of({}), true},
        {"one path", Of({tree.a1}), true},
        {"siblings", Of({tree.a, tree.b}), true},
        {"cousins", Of({tree.a1, tree.b, tree.a2}), true},
        {"child after its parent", Of({tree.a, tree.a1}), false},
        {"parent after its child", Of({tree.a2, tree.a}), false},
        {"the root over everything", Of({tree.b, tree.root}), false},
        {"a repeat", Of({tree.b, tree.b}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.selection.IsDisjoint(), c.disjoint);
    }
}

TEST_F(KxOpSelectIt, PathSelectedVisitsTheListItselfAndSkipsWhatLiesBelow) {
    LinkTree tree;
    // Both a1 and a2 lie below a, but b stands between them in the list.
    const KxOpSelection selection = Of({tree.a, tree.a1, tree.b, tree.a2});
    EXPECT_EQ(Visit(selection.BeginPathSelected()), (Links{tree.a, tree.a1, tree.b, tree.a2}));

    std::unique_ptr<KxOpSelectItState> walk(selection.BeginPathSelected());
    // The skip ends at the first path not below a, so the later a2 still gets its turn.
    walk->SkipChildren();  // from a past a1, on to b
    EXPECT_EQ(walk->GetCurrent(), tree.b);
    // A refused move must leave the position alone.
    EXPECT_FALSE(walk->MoveTo(tree.a));
    EXPECT_EQ(walk->GetCurrent(), tree.b);
    std::unique_ptr<KxOpSelectItState> copy(walk->Clone());
    walk->Next();
    EXPECT_EQ(walk->GetCurrent(), tree.a2);
    EXPECT_EQ(copy->GetCurrent(), tree.b);
    walk->SkipChildren();
    EXPECT_EQ(walk->GetCurrent(), nullptr);
    walk->Next();  // an ended walk stays ended
    EXPECT_EQ(walk->GetCurrent(), nullptr);

    // With no first path there is no tree to walk, so both walks start at the end.
    const KxOpSelection empty;
    EXPECT_EQ(Visit(empty.BeginPathSelected()), Links{});
    EXPECT_EQ(Visit(empty.BeginPathContained()), Links{});
}

TEST_F(KxOpSelectIt, PathContainedWalksEachDisjointPathWithItsSubtree) {
    LinkTree tree;
    // Neither path contains the other, so list order decides: b comes first although a precedes it
    // in the tree.
    const KxOpSelection selection = Of({tree.b, tree.a});
    EXPECT_EQ(Visit(selection.BeginPathContained()), (Links{tree.b, tree.a, tree.a1, tree.a2}));

    std::unique_ptr<KxOpSelectItState> walk(selection.BeginPathContained());
    walk->Next();
    ASSERT_EQ(walk->GetCurrent(), tree.a);
    // Taken before the skip, the copy must still go down into a's children.
    std::unique_ptr<KxOpSelectItState> copy(walk->Clone());
    walk->SkipChildren();  // a's subtree ends the last path
    EXPECT_EQ(walk->GetCurrent(), nullptr);
    copy->Next();
    EXPECT_EQ(copy->GetCurrent(), tree.a1);
    copy->Next();
    EXPECT_EQ(copy->GetCurrent(), tree.a2);
}

TEST_F(KxOpSelectIt, NestedPathsAreWalkedOnceInTreeOrder) {
    LinkTree tree;
    // With a child selected below it, b itself is outside the selection but has to be passed
    // through.
    tree.Add(tree.b);
    const KxOpSelection selection = Of({tree.a1, tree.a, tree.b->firstChild});
    EXPECT_EQ(Visit(selection.BeginPathContained()), (Links{tree.a, tree.a1, tree.a2, tree.b->firstChild}));

    // Skipping does not filter: the walk may land outside the selection until the next step.
    std::unique_ptr<KxOpSelectItState> walk(selection.BeginPathContained());
    ASSERT_EQ(walk->GetCurrent(), tree.a);
    walk->SkipChildren();
    EXPECT_EQ(walk->GetCurrent(), tree.b);
    walk->Next();
    EXPECT_EQ(walk->GetCurrent(), tree.b->firstChild);
}

TEST_F(KxOpSelectIt, ADepthFirstWalkMovesOnlyWithinItsStart) {
    LinkTree tree;
    LinkTree other;
    const KxOpSelection selection = Of({tree.a});
    KxOpSelectItDepthFirstState walk(&selection, tree.root);
    // The move puts the iterator on a2, the last child of a, so the following step gives b.
    ASSERT_TRUE(walk.MoveTo(tree.a2));
    EXPECT_EQ(walk.GetCurrent(), tree.root);  // the current link keeps its value until the next step
    walk.Next();
    EXPECT_EQ(walk.GetCurrent(), tree.b);
    walk.Next();
    EXPECT_EQ(walk.GetCurrent(), nullptr);

    KxOpSelectItDepthFirstState inner(&selection, tree.a);
    // Here b is a sibling of the start and not below it, so the move fails and the next step ends
    // the walk.
    EXPECT_FALSE(inner.MoveTo(tree.b));
    inner.Next();
    EXPECT_EQ(inner.GetCurrent(), nullptr);
    KxOpSelectItDepthFirstState elsewhere(&selection, tree.root);
    EXPECT_FALSE(elsewhere.MoveTo(other.a1));
    EXPECT_FALSE(elsewhere.MoveTo(nullptr));
}

TEST_F(KxOpSelectIt, ContainedWalksVisitNestedPathsOnceAndDisjointOnesInListOrder) {
    GroupModel m;
    // The path c1 lies inside G, so both list orders give the same tree order.
    EXPECT_EQ(Visit(Of({m.G, m.c1}).BeginPathContained()),
              (Links{m.G, m.c1, m.leaf, m.c2Link, m.x, m.y, m.z, m.c3}));
    EXPECT_EQ(Visit(Of({m.c1, m.G}).BeginPathContained()),
              (Links{m.G, m.c1, m.leaf, m.c2Link, m.x, m.y, m.z, m.c3}));
    EXPECT_EQ(Visit(Of({m.c2Link, m.c1}).BeginPathContained()),
              (Links{m.c2Link, m.x, m.y, m.z, m.c1, m.leaf}));

    // After a move the walk finds the selected link above it by looking up.
    const KxOpSelection nested = Of({m.c2Link, m.x});
    std::unique_ptr<KxOpSelectItState> walk(nested.BeginPathContained());
    // The link y is not selected itself; it counts as inside through c2Link, which the move jumped
    // over.
    ASSERT_TRUE(walk->MoveTo(m.y));
    walk->Next();
    EXPECT_EQ(walk->GetCurrent(), m.z);
    walk->Next();
    EXPECT_EQ(walk->GetCurrent(), nullptr);
    std::unique_ptr<KxOpSelectItState> outside(nested.BeginPathContained());
    GroupModel other;
    EXPECT_FALSE(outside->MoveTo(other.x)) << "a link outside the walk's root";
    EXPECT_EQ(Visit(nested.EndPathContained()), Links{});
}

TEST_F(KxOpSelectIt, TailWalksVisitEachNodeOnce) {
    GroupModel m;
    // Both links show one node, so the first in the list stands for it.
    EXPECT_EQ(Visit(Of({m.sB, m.sA}).BeginTailSelected()), (Links{m.sB}));
    EXPECT_EQ(Visit(Of({m.c3, m.sA, m.c3, m.sB, m.x}).BeginTailSelected()), (Links{m.c3, m.sA, m.x}));
    EXPECT_EQ(Visit(Of({m.G}).EndTailSelected()), Links{});

    const Links once{m.root, m.G,  m.c1, m.leaf, m.c2Link,         m.x, m.y,
                     m.z,    m.c3, m.A,  m.sA,   m.sA->firstChild, m.B};
    EXPECT_EQ(Visit(Of({m.c3}).BeginTailImplicit()), once) << "B's S and its leaf were seen below A";
    // The node of sB is met first below A, so the walk reports sA although sB was selected.
    EXPECT_EQ(Visit(Of({m.sB, m.c2Link}).BeginTailContained()),
              (Links{m.c2Link, m.x, m.y, m.z, m.sA, m.sA->firstChild}));
    EXPECT_EQ(Visit(Of({m.c3}).EndTailImplicit()), Links{});
    EXPECT_EQ(Visit(Of({m.c3}).EndTailContained()), Links{});

    // A clone taken in the middle goes on exactly as the walk does.
    const KxOpSelection selection = Of({m.x});
    // One selected path ends the last of these walks after a single step, so cloning an ended walk
    // is covered too.
    for (KxOpSelectItState* start : {selection.BeginTailImplicit(), selection.BeginPathContained(),
                                     selection.BeginTailContained(), selection.BeginTailSelected()}) {
        std::unique_ptr<KxOpSelectItState> walk(start);
        walk->Next();
        std::unique_ptr<KxOpSelectItState> clone(walk->Clone());
        // Visit deletes what it gets, hence the releases.
        EXPECT_EQ(Visit(clone.release()), Visit(walk.release()));
    }
}

TEST_F(KxOpSelectIt, TheFragmentWalkYieldsEveryFragmentBelowEachPath) {
    GroupModel m;
    // A yields no fragments, and leaf lies below c1, so its two fragments come twice.
    const KxOpSelection selection = Of({m.c1, m.A, m.leaf});
    std::vector<KxOaFragment*> fragments;
    KxOpSelectItFragmentIterator it;
    it.Begin(&selection);
    // Copied at the first fragment, this one must not move while the loop runs the other to its
    // end.
    KxOpSelectItFragmentIterator start = it;
    for (; it.GetFragment(); it.Next()) fragments.push_back(it.GetFragment());
    KxOaFragment* first = m.fragments[0].get();
    KxOaFragment* second = m.fragments[1].get();
    EXPECT_EQ(fragments, (std::vector<KxOaFragment*>{first, second, first, second}));

    start.Next();
    KxOpSelectItFragmentIterator copy;
    copy = start;
    EXPECT_TRUE(copy == start);
    EXPECT_EQ(copy.GetFragment(), second);
    // From the last fragment of c1 the step passes over A and reaches leaf as a path of its own.
    copy.Next();
    EXPECT_FALSE(copy == start);
    EXPECT_EQ(copy.GetFragment(), first);
    EXPECT_EQ(copy.GetInstance(), m.leaf);
    copy.Next();
    copy.Next();
    EXPECT_EQ(copy.GetFragment(), nullptr);
    // Two iterators that ran to the end of the same selection compare equal.
    EXPECT_TRUE(copy == it);

    KxOpSelectItFragmentIterator none;
    const KxOpSelection empty;
    none.Begin(&empty);
    EXPECT_EQ(none.GetFragment(), nullptr);
}

}  // namespace select_it_test
