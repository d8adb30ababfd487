/*
 * Checks the path set and the link-vector functions against a small instance tree in which one
 * group occurs twice. The fixture builds the tree once its nodes are in place, and Link() turns a
 * chain of nodes into the occurrence a test needs. The first tests fix exact results for each
 * mode, for rebuilding, assigning, swapping and the vector functions. The last one drives the set
 * and ReferenceSet, a slower model over standard containers, with the same random operations and
 * compares order, mode and ancestor answers after each step.
 */
#include "scene/path_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <set>
#include <vector>

#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"

namespace path_set_test {

namespace {

using Links = std::vector<KxOaInstanceLink*>;

// Copies the pointers into a standard vector, so that expectations compare both content and order.
Links ToStd(const KxUPtrVector<KxOaInstanceLink>& links) {
    return Links(links.Begin(), links.End());
}

// An empty Links gives an equal begin and end, hence an empty vector.
KxUPtrVector<KxOaInstanceLink> ToVector(const Links& links) {
    return KxUPtrVector<KxOaInstanceLink>(links.data(), links.data() + links.size());
}

// A model whose instance tree the partition builds:
//   R: G1 (a, b, S), G2 (c, G3 (d, e), S), G4 (f), with the group S (x) held by G1 and G2.
class KxOaPathSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Names are set up before partitions, and TearDown ends them in the opposite order, after
        // the partition has been released.
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        m_partition = new KxOaPartition(2);
        m_partition->AddRef();
        G1 = AddGroup(m_partition);
        G2 = AddGroup(m_partition);
        G4 = AddGroup(m_partition);
        a = AddLeaf(G1);
        b = AddLeaf(G1);
        S = AddGroup(G1);
        x = AddLeaf(S);
        c = AddLeaf(G2);
        G3 = AddGroup(G2);
        d = AddLeaf(G3);
        e = AddLeaf(G3);
        // The same node S gets a second parent here, so S and its child x each occur twice in the
        // tree.
        G2->AddChild(S);
        f = AddLeaf(G4);
        // Comes after the last AddChild, so that the links cover the whole model.
        m_partition->BuildInstanceLinks(nullptr, m_partition, false);
    }
    void TearDown() override {
        // Gives back the reference taken by AddRef in SetUp.
        KxOaBase::Release(m_partition);
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    static KxOaGroup* AddGroup(KxOaGroup* parent) {
        auto* group = new KxOaExGroup;
        parent->AddChild(group);
        return group;
    }
    static KxOaNode* AddLeaf(KxOaGroup* parent) {
        auto* node = new KxOaNode;
        parent->AddChild(node);
        return node;
    }

    KxOaInstanceLink* Root() const { return m_partition->GetFirstLink(); }
    // The occurrence reached from the root through the nodes in order.
    KxOaInstanceLink* Link(std::initializer_list<const KxOaNode*> nodes) const {
        // Naming each step tells shared nodes apart: {G1, S, x} and {G2, S, x} end at the same
        // node but at different links.
        KxOaInstanceLink* link = Root();
        for (const KxOaNode* node : nodes) {
            link = KxOaLinkFindChild(link, node);
            EXPECT_NE(link, nullptr);
        }
        return link;
    }
    Links AllLinks() const {
        // Starts at the root, so the root is the first element; the collapse test relies on that
        // when it erases the first one.
        Links all;
        for (KxOaLinkIterator it(Root()); it.current; it.Next()) all.push_back(it.current);
        return all;
    }

    KxOaPartition* m_partition = nullptr;
    KxOaGroup *G1 = nullptr, *G2 = nullptr, *G3 = nullptr, *G4 = nullptr, *S = nullptr;
    KxOaNode *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr, *f = nullptr, *x = nullptr;
};

TEST_F(KxOaPathSetTest, OutsideReducingModeEachLinkIsAddedOnce) {
    KxOaPathSet set;
    EXPECT_FALSE(set.IsReducing());
    KxOaInstanceLink* la = Link({G1, a});
    KxOaInstanceLink* lb = Link({G1, b});
    KxOaInstanceLink* g3 = Link({G2, G3});
    KxOaInstanceLink* ld = Link({G2, G3, d});
    // The second lb is refused by the dictionary. ld is accepted later although its parent g3 is a
    // member, because parents are not looked at outside reducing mode.
    set.AddPaths(ToVector({lb, la, lb, g3}));
    set.AddPath(ld);
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{lb, la, g3, ld}));
    EXPECT_TRUE(set.ContainsAncestor(g3));
    // e was never added; the walk up from it finds g3.
    EXPECT_TRUE(set.ContainsAncestor(Link({G2, G3, e})));
    EXPECT_FALSE(set.ContainsAncestor(Link({G2, c})));
    // Membership works downwards only: members below the root do not make the root contained.
    EXPECT_FALSE(set.ContainsAncestor(Root()));
    // The two occurrences of S are two members.
    set.AddPath(Link({G1, S}));
    EXPECT_TRUE(set.ContainsAncestor(Link({G1, S, x})));
    EXPECT_FALSE(set.ContainsAncestor(Link({G2, S, x})));
}

TEST_F(KxOaPathSetTest, ReducingAGroupAfterTwoDescendantsTakesTheFirstOnesPlace) {
    KxOaPathSet set;
    set.SetReducing(true);
    KxOaInstanceLink* ld = Link({G2, G3, d});
    KxOaInstanceLink* la = Link({G1, a});
    KxOaInstanceLink* lc = Link({G2, c});
    KxOaInstanceLink* g2 = Link({G2});
    // None of the three lies under another, so they are appended and the cover count of G2 becomes
    // 2, from d and c.
    set.AddPaths(ToVector({ld, la, lc}));
    set.AddPath(g2);
    // The scan gives index 0, held by ld, to g2 and nulls lc at index 2; closing the gap leaves la
    // second.
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{g2, la}));
    // Added again, a link not yet known to the dictionary replaces itself.
    set.AddPath(la);
    // The cover count of la is 1, from itself, so the scan finds it at index 1 and writes the same
    // link back.
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{g2, la}));
}

TEST_F(KxOaPathSetTest, ADescendantOfANewMemberIsAppendedUntilRebuild) {
    KxOaPathSet set;
    // Rebuilding an empty set turns reducing on with an empty dictionary.
    set.Rebuild();
    EXPECT_TRUE(set.IsReducing());
    KxOaInstanceLink* g3 = Link({G2, G3});
    KxOaInstanceLink* ld = Link({G2, G3, d});
    set.AddPath(g3);
    set.AddPath(ld);
    // The dictionary still knows the links of the last rebuild: none.
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{g3, ld}));
    EXPECT_FALSE(set.ContainsAncestor(ld));
    // The links now pass through the dictionary with the mode off; the collapse drops ld below g3,
    // and g3 becomes the only member.
    set.Rebuild();
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{g3}));
    EXPECT_TRUE(set.ContainsAncestor(ld));
    // Both additions now stop at the ancestor test: ld through its parent, g3 as a member itself.
    set.AddPath(ld);
    set.AddPath(g3);
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{g3}));
}

TEST_F(KxOaPathSetTest, RebuildCollapsesCompleteGroups) {
    KxOaPathSet set;
    KxOaInstanceLink* le = Link({G2, G3, e});
    KxOaInstanceLink* ld = Link({G2, G3, d});
    KxOaInstanceLink* la = Link({G1, a});
    set.AddPaths(ToVector({le, la, ld, le}));
    set.Rebuild();
    // The second le is dropped, leaving positions le 1, la 2, ld 3. G3 goes to its last child e,
    // at position 1, and so comes before la.
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{Link({G2, G3}), la}));
    EXPECT_TRUE(set.ContainsAncestor(le));
    // c is a sibling of G3, and G2 is not complete without c and S, so nothing at or above c is a
    // member.
    EXPECT_FALSE(set.ContainsAncestor(Link({G2, c})));
}

TEST_F(KxOaPathSetTest, TurningReducingOnDropsLinksBelowMembers) {
    KxOaPathSet set;
    KxOaInstanceLink* ld = Link({G2, G3, d});
    KxOaInstanceLink* g3 = Link({G2, G3});
    KxOaInstanceLink* la = Link({G1, a});
    KxOaInstanceLink* le = Link({G2, G3, e});
    set.AddPaths(ToVector({ld, g3, la, le}));
    set.SetReducing(true);
    EXPECT_TRUE(set.IsReducing());
    // Going backwards, le is dropped under g3, la and g3 have no member above them and stay, and
    // ld is dropped last.
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{g3, la}));
    EXPECT_TRUE(set.ContainsAncestor(ld));
    // The mode is already on, so the call returns without touching the links.
    set.SetReducing(true);
    EXPECT_EQ(set.GetLength(), 2);
    set.SetReducing(false);
    EXPECT_FALSE(set.IsReducing());
    // Without reducing, only the link itself counts: a dropped link comes back, once.
    set.AddPath(le);
    set.AddPath(le);
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{g3, la, le}));
}

TEST_F(KxOaPathSetTest, AssignHandsBackThePreviousLinks) {
    KxOaPathSet set;
    KxOaInstanceLink* la = Link({G1, a});
    KxOaInstanceLink* lb = Link({G1, b});
    KxOaInstanceLink* lc = Link({G2, c});
    KxOaInstanceLink* ld = Link({G2, G3, d});
    set.AddPaths(ToVector({la, lb}));
    KxUPtrVector<KxOaInstanceLink> given = ToVector({lc, lc, ld});
    set.Assign(&given);
    // The caller's vector now holds the former content, while the set took lc once out of {lc, lc,
    // ld}.
    EXPECT_EQ(ToStd(given), (Links{la, lb}));
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{lc, ld}));
    EXPECT_FALSE(set.ContainsAncestor(la));
    EXPECT_TRUE(set.ContainsAncestor(ld));

    // In reducing mode the dictionary stays empty after the assignment.
    set.Rebuild();
    KxOaInstanceLink* g3 = Link({G2, G3});
    KxUPtrVector<KxOaInstanceLink> next = ToVector({g3, ld});
    // Rebuild changed nothing in {lc, ld}, as e is missing for G3. Assign empties the dictionary,
    // so g3 does not keep ld out.
    set.Assign(&next);
    EXPECT_EQ(ToStd(next), (Links{lc, ld}));
    EXPECT_EQ(ToStd(set.GetLinks()), (Links{g3, ld}));
    EXPECT_FALSE(set.ContainsAncestor(ld));
}

TEST_F(KxOaPathSetTest, ClearKeepsTheModeAndSwapExchangesEverything) {
    KxOaPathSet reducing;
    KxOaPathSet plain;
    KxOaInstanceLink* la = Link({G1, a});
    KxOaInstanceLink* g3 = Link({G2, G3});
    reducing.AddPath(g3);
    reducing.Rebuild();
    plain.AddPath(la);
    // From here the variable names no longer fit: reducing holds the plain set and plain the
    // reducing one.
    reducing.Swap(plain);
    EXPECT_FALSE(reducing.IsReducing());
    EXPECT_EQ(ToStd(reducing.GetLinks()), (Links{la}));
    EXPECT_TRUE(plain.IsReducing());
    EXPECT_EQ(ToStd(plain.GetLinks()), (Links{g3}));
    // Shows that the dictionary moved too, since e is found only through the member g3.
    EXPECT_TRUE(plain.ContainsAncestor(Link({G2, G3, e})));
    // The swapped set reduces against its own links.
    plain.AddPath(Link({G2}));
    // The cover counts moved as well: G2 has a count of 1 from g3, so it replaces g3 instead of
    // being appended.
    EXPECT_EQ(ToStd(plain.GetLinks()), (Links{Link({G2})}));
    plain.Clear();
    EXPECT_TRUE(plain.IsReducing());
    EXPECT_EQ(plain.GetLength(), 0);
    // G2 was never entered in the dictionary, but g3 was, and it would still answer for e if Clear
    // left it there.
    EXPECT_FALSE(plain.ContainsAncestor(Link({G2, G3, e})));
    plain.AddPath(la);
    EXPECT_EQ(ToStd(plain.GetLinks()), (Links{la}));
}

TEST_F(KxOaPathSetTest, RemoveDuplicatesAndReduceKeepTheOrder) {
    KxOaInstanceLink* la = Link({G1, a});
    KxOaInstanceLink* lb = Link({G1, b});
    KxOaInstanceLink* lc = Link({G2, c});
    KxOaInstanceLink* ld = Link({G2, G3, d});
    KxOaInstanceLink* le = Link({G2, G3, e});
    KxOaInstanceLink* g3 = Link({G2, G3});
    KxOaInstanceLink* g2 = Link({G2});
    KxUPtrVector<KxOaInstanceLink> links = ToVector({lb, la, lb, lc, la});
    KxOaLinkVectorRemoveDuplicates(&links);
    EXPECT_EQ(ToStd(links), (Links{lb, la, lc}));

    // g2 stands behind ld and g3 and still removes them: being below counts, not coming later.
    // Without duplicates the vector is {ld, g3, la, g2, le}, and la and g2 remain.
    links = ToVector({ld, g3, la, ld, g2, le});
    KxOaLinkVectorReduce(&links);
    EXPECT_EQ(ToStd(links), (Links{la, g2}));

    // With no links there are no parents to queue, so the folding loop does not run.
    KxUPtrVector<KxOaInstanceLink> empty;
    KxOaLinkVectorReduce(&empty);
    KxOaLinkVectorCollapse(&empty);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(KxOaPathSetTest, CollapseFoldsCompleteGroupsPassByPass) {
    KxOaInstanceLink* la = Link({G1, a});
    KxOaInstanceLink* lb = Link({G1, b});
    KxOaInstanceLink* lc = Link({G2, c});
    KxOaInstanceLink* ld = Link({G2, G3, d});
    KxOaInstanceLink* le = Link({G2, G3, e});
    KxOaInstanceLink* lf = Link({G4, f});
    KxOaInstanceLink* x1 = Link({G1, S, x});
    KxOaInstanceLink* x2 = Link({G2, S, x});
    Links everyLinkButTheRoot = AllLinks();
    // With the root present the other links would just be reduced away, and nothing would be
    // folded.
    everyLinkButTheRoot.erase(everyLinkButTheRoot.begin());
    struct Case {
        const char* name;
        Links in;
        Links out;
    };
    // Every leaf takes several passes. In the first, both occurrences of S, G3 and G4 fold, while
    // G1 and G2 still lack children. In the second, G1 and G2 fold, and the root, queued by G4 and
    // standing after them, folds at once. The third finds the root's children gone and ends the
    // loop.
    const Case cases[] = {
        {"all children of a group", {le, ld}, {Link({G2, G3})}},
        {"every leaf", {la, lb, x1, lc, ld, le, x2, lf}, {Root()}},
        {"every link below the root", everyLinkButTheRoot, {Root()}},
        // S folds first, then G1 takes S's place, the last of its children in sibling order.
        {"the parent goes where its last child was", {lc, lb, x1, la, lf}, {lc, Link({G1}), Link({G4})}},
        {"a single child", {lf}, {Link({G4})}},
        {"one occurrence of a shared group", {x2}, {Link({G2, S})}},
        {"nothing complete", {la, lc}, {la, lc}},
        {"duplicates and links below others", {ld, Link({G2, G3}), le, ld}, {Link({G2, G3})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUPtrVector<KxOaInstanceLink> links = ToVector(c.in);
        KxOaLinkVectorCollapse(&links);
        EXPECT_EQ(ToStd(links), c.out);
    }
}

// The membership rules spelled out over plain containers, the vector scanned for every addition.
class ReferenceSet {
public:
    void AddPath(KxOaInstanceLink* link) {
        if (!reducing) {
            // insert reports whether the link was new, the same test that AddPath makes with
            // AddInt.
            if (members.insert(link).second) links.push_back(link);
            return;
        }
        // Nothing in the reducing branch adds to members, which keeps the model's dictionary as
        // stale as that of the set.
        if (ContainsAncestor(link)) return;
        Links kept;
        bool placed = false;
        // The first entry at or below the link gives up its place and later ones are left out;
        // without such an entry the link goes to the end.
        for (KxOaInstanceLink* entry : links) {
            if (!KxOaLinkIsAncestorOrSelf(link, entry)) {
                kept.push_back(entry);
            } else if (!placed) {
                kept.push_back(link);
                placed = true;
            }
        }
        if (!placed) kept.push_back(link);
        links.swap(kept);
    }
    bool ContainsAncestor(const KxOaInstanceLink* link) const {
        for (; link; link = link->parent)
            if (members.count(link)) return true;
        return false;
    }
    void SetReducing(bool on) {
        if (on == reducing) return;
        if (on) {
            // The test comes before the decrement, so the unsigned index stops at 0 without
            // wrapping, and an empty vector skips the loop. Erasing at i moves only entries that
            // have already been visited.
            for (size_t i = links.size(); i-- > 0;) {
                if (!links[i]->parent || !ContainsAncestor(links[i]->parent)) continue;
                members.erase(links[i]);
                links.erase(links.begin() + std::ptrdiff_t(i));
            }
        }
        reducing = on;
    }
    void Rebuild() {
        reducing = false;
        Links taken;
        taken.swap(links);
        members.clear();
        for (KxOaInstanceLink* link : taken) AddPath(link);
        KxUPtrVector<KxOaInstanceLink> normalised = ToVector(links);
        // Uses the same collapse as the set, so the random test checks what surrounds it; its own
        // results are fixed by the table of cases above.
        KxOaLinkVectorCollapse(&normalised);
        links = ToStd(normalised);
        members = std::set<const KxOaInstanceLink*>(links.begin(), links.end());
        reducing = true;
    }
    // The mode is kept, so in reducing mode members stays empty afterwards.
    void Assign(const Links& given) {
        links.clear();
        members.clear();
        for (KxOaInstanceLink* link : given) AddPath(link);
    }

    bool reducing = false;
    Links links;
    std::set<const KxOaInstanceLink*> members;
};

// Random additions, mode changes, rebuilds and assignments over a shared tree leave the set as the
// rules scanning the vector would.
TEST_F(KxOaPathSetTest, AdditionsMatchTheRulesScanningTheVector) {
    const Links all = AllLinks();
    // The fixed seed gives the same sequence of operations each time, so a failing run and step
    // can be repeated.
    std::mt19937 random(44);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        KxOaPathSet set;
        ReferenceSet reference;
        for (int step = 0; step < 200; ++step) {
            // Of 100 values, 0 to 79 add a link, 80 to 89 set the mode, 90 to 94 rebuild and 95 to
            // 99 assign. The many additions let the vector grow between the operations that
            // reshape it.
            const uint32_t choice = random() % 100;
            if (choice < 80) {
                KxOaInstanceLink* link = all[random() % all.size()];
                set.AddPath(link);
                reference.AddPath(link);
            } else if (choice < 90) {
                // Often asks for the mode already in force, which covers the early return too.
                const bool on = random() % 2 == 0;
                set.SetReducing(on);
                reference.SetReducing(on);
            } else if (choice < 95) {
                set.Rebuild();
                reference.Rebuild();
            } else {
                Links given;
                // Zero to five links, repeats allowed, so empty assignments and duplicates both
                // occur.
                for (uint32_t i = random() % 6; i > 0; --i) given.push_back(all[random() % all.size()]);
                KxUPtrVector<KxOaInstanceLink> vector = ToVector(given);
                // Copied beforehand, because Assign moves these links out of the set.
                const Links before = ToStd(set.GetLinks());
                set.Assign(&vector);
                EXPECT_EQ(ToStd(vector), before);
                reference.Assign(given);
            }
            // Stops at the first difference, as later steps would only compare states that have
            // already parted.
            ASSERT_EQ(ToStd(set.GetLinks()), reference.links) << "step " << step;
            ASSERT_EQ(set.IsReducing(), reference.reducing);
            // Asks about each link of the tree, so a wrong dictionary shows up even while the
            // vectors still agree.
            for (KxOaInstanceLink* link : all)
                ASSERT_EQ(set.ContainsAncestor(link), reference.ContainsAncestor(link));
        }
    }
}

}  // namespace

}  // namespace path_set_test
