/*
 * Exercises the unique-geometry merge, the material merge, the geometry offset update and the
 * subtree checksums of a partition on small scenes built in memory. The fixture builds a hierarchy
 * over a few nodes, reads back the order in which the merge's dictionary yields their references,
 * then hands out geometry by that order, so a test controls which shape is offered first.
 * Checksums are mostly set by hand to one value, which leaves the comparison to tell the
 * geometries apart. A finished run marks its partition merged, so a test that runs again on the
 * same partition has to clear that mark first.
 */
#include "scene/partition_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "graphics/geometry/tri_strip_set.h"
#include "runtime/option_set.h"
#include "scene/graph_testing.h"
#include "storage/checksum.h"
#include "testing/recording_progress.h"

namespace partition_merge_test {

// A strip set that cannot be compared.
class UnshareableStrip : public KxOglTriStripSet {
public:
    size_t GetSize() const override { return sizeof(UnshareableStrip); }
    // Stands in for one of two otherwise equal strips, so a merge that skipped this question would
    // share them and the test would see it.
    bool IsShareable() override { return false; }
};

// A strip set that counts the comparisons made of it.
class CountingStrip : public KxOglTriStripSet {
public:
    size_t GetSize() const override { return sizeof(CountingStrip); }
    // Counts, then lets the base class decide, so the merge behaves as it does with a plain strip
    // set.
    bool IsEqualTo(const KxOglNode* other) const override {
        ++s_compared;
        return KxOglTriStripSet::IsEqualTo(other);
    }
    // Static because the merge chooses which strip is the receiver of a comparison; a test sets it
    // to zero before the run it measures.
    static inline int32_t s_compared = 0;
};

// Makes a set of one three-vertex strip in the class asked for. Two calls with the same x give
// separate objects that compare equal, and a different x gives geometry that differs, which is
// what the merge tests need.
template <typename Set = KxOglTriStripSet>
KxOglTriStripSet* Strip(float x) {
    auto* set = new Set;
    KxOglTriStripSet* model = scene_test::MakeTriangleStrip(x, 0, 0);
    // The helper's model serves only as the source of the coordinates, so they are taken over
    // before the model is let go below.
    set->SetCoordSet(model->GetCoordSet());
    // The element type has to be the 16-bit one, because the length is written through UShorts()
    // on the next line.
    set->stripLengths.Resize(KxOglElement::kUInt16, 1);
    set->stripLengths.UShorts()[0] = 3;
    KxOglNode::ReleaseIfUnreferenced(model);
    return set;
}

// Sets an option for the test's scope.
class OptionScope {
public:
    // The old value is read in the initialiser list, before the body overwrites it. The path is
    // kept as a pointer, so it has to outlive the scope; the tests pass literals.
    OptionScope(const char* path, bool value) : m_path(path), m_old(KxUOptionSet::GetGlobalBool(path)) {
        KxUOptionSet::SetGlobalBool(path, value);
    }
    // Putting the value back in the destructor also covers a test that returns early, so later
    // tests don't inherit the option.
    ~OptionScope() { KxUOptionSet::SetGlobalBool(m_path, m_old); }

private:
    const char* m_path;
    bool m_old;
};

// Scene building shared by the merge tests. Tests speak of roles: X is the odd geometry, Y and Y'
// are the equal pair, and an order says where each role stands in the dictionary.
class PartitionMergeTest : public scene_test::GraphPassTest {
protected:
    // A geometry node of one piece on its own reference, the reference kept in refs.
    KxOaExGeometry* Node(std::vector<KxOglGeomRef*>* refs) {
        // Appending lets several nodes share one vector, where entry i belongs to the i-th node
        // made.
        refs->push_back(Reference({0, 0, 0}, {1, 1, 1}));
        auto* node = new KxOaExGeometry;
        SetPieces(node, {refs->back()});
        return node;
    }
    // P over the nodes, its hierarchy built.
    KxOaPartition* Built(const std::vector<KxOaNode*>& nodes) {
        KxOaPartition* partition = Hold(new KxOaPartition(2));
        for (KxOaNode* node : nodes) partition->AddChild(node);
        // An EXPECT and not an ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
        return partition;
    }
    // The partition of A, B and C; refs in the order the merge meets them.
    KxOaPartition* ThreeNodes() {
        std::vector<KxOglGeomRef*> made;
        for (int32_t i = 0; i < 3; ++i) nodes.push_back(Node(&made));
        KxOaPartition* partition = Built(nodes);
        // The same visitor that Run uses fills this dictionary, because the order of its pointer
        // keys can't be told from the order in which the nodes were made.
        KxOaPartitionUniqueGeomVisitor visitor;
        partition->GetHierarchy()->Accept(&visitor, 0, nullptr);
        for (KxUDictIter* it = KxUDictIter::BeginMem(visitor.shapes); it; KxUDictIter::NextMem(it))
            ordered.push_back(reinterpret_cast<KxOglGeomRef*>(it->Key()));
        EXPECT_EQ(ordered.size(), 3u);
        return partition;
    }
    // Gives X to the reference met at order[0] and equal Y objects to those at order[1] and
    // order[2], all with one checksum; answers them as (X, Y, Y').
    std::array<KxOglGeomRef*, 3> Assign(const std::array<int32_t, 3>& order,
                                        KxOglTriStripSet* second = nullptr) {
        // Role i goes to the reference at position order[i]. With order {2, 0, 1}, X lands on the
        // reference met last, Y on the first and Y' on the second.
        std::array<KxOglGeomRef*, 3> roles = {ordered[size_t(order[0])], ordered[size_t(order[1])],
                                              ordered[size_t(order[2])]};
        roles[0]->SetGeometry(Strip(0));
        // A caller's own strip has to be made at 5 as well, or it would differ from Y' by its
        // coordinates and no longer test what it is meant to.
        roles[1]->SetGeometry(second ? second : Strip(5));
        roles[2]->SetGeometry(Strip(5));
        // One checksum for all three makes X a candidate partner of Y and Y', so only the
        // comparison can keep it apart.
        for (KxOglGeomRef* reference : roles) reference->checksum = 42;
        return roles;
    }

    // Runs check once for every order of the roles X, Y and Y' in the merge's dictionary, the
    // partition unmerged before each.
    template <typename Check>
    void ForEveryOrder(KxOaPartition* partition, Check check) {
        // Starts sorted because std::next_permutation ends at the last permutation; from here it
        // goes through all six.
        std::array<int32_t, 3> order = {0, 1, 2};
        do {
            SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
            // Run does nothing for a partition already marked merged, so without this only the
            // first order would be tested.
            partition->SetUniqueGeometryMerged(false);
            check(order);
        } while (std::next_permutation(order.begin(), order.end()));
    }

    std::vector<KxOaNode*> nodes;
    std::vector<KxOglGeomRef*> ordered;
};

TEST_F(PartitionMergeTest, EqualGeometryIsSharedInEveryDictionaryOrder) {
    KxOaPartition* partition = ThreeNodes();
    ForEveryOrder(partition, [&](const std::array<int32_t, 3>& order) {
        const auto [x, y, y2] = Assign(order);
        // X's object is remembered to show that it is kept, and not merely that X ends up
        // different from Y.
        KxOglGeometry* kept = x->PeekGeometry();
        // One reference changes its geometry, whichever of Y and Y' that is. Assign gives all
        // three new strips for the next order, so sharing doesn't carry over.
        EXPECT_EQ(KxOaPartitionUniqueGeomVisitor::Run(partition, false, nullptr), 1);
        EXPECT_EQ(y->PeekGeometry(), y2->PeekGeometry());
        EXPECT_EQ(x->PeekGeometry(), kept);
        EXPECT_NE(x->PeekGeometry(), y->PeekGeometry());
        EXPECT_TRUE(partition->IsUniqueGeometryMerged());
    });

    // Merged once: a second run leaves even equal geometry apart.
    ordered[0]->SetGeometry(Strip(7));
    // The last order left the partition marked merged and the mark isn't cleared here, so this
    // equal pair with equal checksums must stay apart.
    ordered[1]->SetGeometry(Strip(7));
    ordered[0]->checksum = ordered[1]->checksum = 42;
    EXPECT_EQ(KxOaPartitionUniqueGeomVisitor::Run(partition, false, nullptr), 0);
    EXPECT_NE(ordered[0]->PeekGeometry(), ordered[1]->PeekGeometry());

    // Without a hierarchy nothing happens.
    partition->InvalidateHierarchy();
    // With the mark cleared, the missing hierarchy is the only thing left to stop the run. Such a
    // run must not set the mark either.
    partition->SetUniqueGeometryMerged(false);
    EXPECT_EQ(KxOaPartitionUniqueGeomVisitor::Run(partition, false, nullptr), 0);
    EXPECT_NE(ordered[0]->PeekGeometry(), ordered[1]->PeekGeometry());
    EXPECT_FALSE(partition->IsUniqueGeometryMerged());
}

TEST_F(PartitionMergeTest, GeometryThatCannotBeComparedIsLeftAlone) {
    KxOaPartition* partition = ThreeNodes();
    ForEveryOrder(partition, [&](const std::array<int32_t, 3>& order) {
        // Y refuses to be shared while Y' is a plain strip, and the six orders put the refusing
        // one both before and after its equal.
        const auto [x, y, y2] = Assign(order, Strip<UnshareableStrip>(5));
        EXPECT_EQ(KxOaPartitionUniqueGeomVisitor::Run(partition, false, nullptr), 0);
        EXPECT_NE(y->PeekGeometry(), y2->PeekGeometry());
        EXPECT_NE(x->PeekGeometry(), y2->PeekGeometry());
        // The mark says that the merge ran to its end, not that it shared anything.
        EXPECT_TRUE(partition->IsUniqueGeometryMerged());
    });
}

TEST_F(PartitionMergeTest, ProgressHearsEachOfferAndMayStopTheMerge) {
    struct Case {
        // The call of the progress object that answers stop: 1 refuses the first offer, 3 refuses
        // the third, and 1 << 30 is never reached.
        int32_t cancelAt;
        bool merged;
    };
    KxOaPartition* partition = ThreeNodes();
    for (const Case& c : {Case{1, false}, Case{3, false}, Case{1 << 30, true}}) {
        SCOPED_TRACE(c.cancelAt);
        partition->SetUniqueGeometryMerged(false);
        // X comes first, so Y and Y' are each compared with X, differ from it and wait. They meet
        // only in the flush, which accounts for the two extra calls in the full run.
        const auto [x, y, y2] = Assign({0, 1, 2});
        KxTestRecordingProgress progress;
        progress.cancelAt = c.cancelAt;
        KxOaPartitionUniqueGeomVisitor::Run(partition, false, &progress);
        EXPECT_EQ(partition->IsUniqueGeometryMerged(), c.merged);
        ASSERT_GE(progress.fractions.size(), 1u);
        EXPECT_EQ(progress.fractions[0], 0.0);
        if (!c.merged) {
            // Nothing is asked once a stop was answered.
            EXPECT_EQ(int32_t(progress.fractions.size()), c.cancelAt);
            // Holds for a stop at the third offer too: Y' is refused there, so it is never
            // compared with Y.
            EXPECT_NE(y->PeekGeometry(), y2->PeekGeometry());
            continue;
        }
        // Three offers, then the unmatched pair offered again at 1.
        const std::vector<double> expected = {0.0, 1.0 / 3, 2.0 / 3, 1.0, 1.0};
        EXPECT_EQ(progress.fractions, expected);
        EXPECT_EQ(y->PeekGeometry(), y2->PeekGeometry());
    }
}

TEST_F(PartitionMergeTest, RegeneratedChecksumsReplaceHandSetOnes) {
    // Set before the run and kept for the whole test, since the merge has to find it on when it
    // starts.
    const OptionScope regenerate("model.performance.merge.regenerate_checksums", true);
    KxOaPartition* partition = ThreeNodes();
    const auto [x, y, y2] = Assign({0, 1, 2});
    // With three different checksums no pair would form and the run would answer 0. The expected 1
    // therefore shows that the checksums were computed anew before shapes were matched.
    x->checksum = 1;
    y->checksum = 2;
    y2->checksum = 3;
    EXPECT_EQ(KxOaPartitionUniqueGeomVisitor::Run(partition, false, nullptr), 1);
    EXPECT_EQ(y->PeekGeometry(), y2->PeekGeometry());
    EXPECT_NE(x->checksum, 1u);
    EXPECT_NE(y->checksum, 2u);
    EXPECT_EQ(y->checksum, y2->checksum);
    // X and Y differ in their coordinates alone, so those have to enter the checksum.
    EXPECT_NE(x->checksum, y->checksum);
}

TEST_F(PartitionMergeTest, FlushGivesUpAfterFiftyPasses) {
    // Sixty different geometries under one checksum: every pass compares its first shape with
    // each other one and leaves one fewer, so the fifty passes compare 59 + 58 + ... + 9.
    std::vector<KxOglGeomRef*> refs;
    std::vector<KxOaNode*> many;
    for (int32_t i = 0; i < 60; ++i) many.push_back(Node(&refs));
    KxOaPartition* partition = Built(many);
    for (int32_t i = 0; i < 60; ++i) {
        // Each strip has its own x, so no comparison succeeds and no shape leaves the waiting list
        // by being merged.
        refs[size_t(i)]->SetGeometry(Strip<CountingStrip>(float(i)));
        refs[size_t(i)]->checksum = 42;
    }
    CountingStrip::s_compared = 0;
    EXPECT_EQ(KxOaPartitionUniqueGeomVisitor::Run(partition, false, nullptr), 0);
    int32_t expected = 0;
    // The run's own offers make the 59 comparisons of pass 0, and the fifty flush passes make 58
    // down to 9. That is 51 terms, (59 + 9) * 51 / 2 = 1734.
    for (int32_t pass = 0; pass <= KxOaPartitionMergeState::kMaxFlushPasses; ++pass) expected += 59 - pass;
    EXPECT_EQ(CountingStrip::s_compared, expected);
    // Giving up with shapes still unmatched counts as a complete merge.
    EXPECT_TRUE(partition->IsUniqueGeometryMerged());
}

class MaterialMergeTest : public PartitionMergeTest {
protected:
    // Derives the properties from one value, so equal arguments give separate but equal materials.
    // For 0.5, ambient, diffuse and transparency are 0.5 and specular is 0.25; shininess and
    // emissive are the same for every value.
    static KxOaExMaterial* Material(double value, const char16_t* name = u"steel") {
        auto* material = new KxOaExMaterial;
        KxOaMaterialValues& v = material->Values();
        for (int32_t i = 0; i < 3; ++i) {
            v.ambient[i] = value;
            v.diffuse[i] = value;
            v.specular[i] = value / 2;
            v.emissive[i] = 0;
        }
        v.shininess = 0.5;
        v.transparency = value;
        material->SetUserName(name);
        return material;
    }
    // The piece takes slot 0, so the i-th attribute of the list, counted from 0, is found at
    // GetAttribute(i + 1).
    KxOaExGeometry* NodeWith(std::initializer_list<KxOaAttribute*> attributes) {
        KxOaExGeometry* node = Node(&m_own);
        for (KxOaAttribute* attribute : attributes) node->AddAttribute(attribute);
        return node;
    }

    std::vector<KxOglGeomRef*> m_own;
};

TEST_F(MaterialMergeTest, EqualMaterialsBecomeTheFirstMet) {
    KxOaExMaterial* m1 = Material(0.5);
    KxOaExMaterial* m2 = Material(0.5);
    KxOaExMaterial* m3 = Material(0.5, u"iron");
    KxOaExMaterial* m4 = Material(0.5);
    // The values and the name equal those of m1; this setting alone must keep m4 from being
    // replaced.
    m4->EnableDependents(true);
    KxOaExGeometry* n1 = NodeWith({m1});
    KxOaExGeometry* n2 = NodeWith({m2, m3, m4});
    KxOaPartition* partition = Built({n1, n2});
    // Slot 0 of each node holds its geometry piece.
    {
        // Runs first on the same partition, which works because a merge that is switched off
        // leaves the slots as they were.
        const OptionScope off("model.performance.merge.materials", false);
        EXPECT_EQ(partition->MergeMaterials(), 0);
        EXPECT_EQ(n2->GetAttribute(1), m2);
    }
    // The answer is 0 here as well as with the option off, so the slots have to show whether
    // anything was replaced.
    EXPECT_EQ(partition->MergeMaterials(), 0);
    EXPECT_EQ(n1->GetAttribute(1), m1);
    EXPECT_EQ(n2->GetAttribute(1), m1);
    EXPECT_EQ(n2->GetAttribute(2), m3);
    EXPECT_EQ(n2->GetAttribute(3), m4);
}

TEST_F(MaterialMergeTest, OutOfRangeColoursMergeAndNaNMergesWithNone) {
    struct Case {
        double value;
        bool merged;
    };
    // Each value meets an exact copy of itself. NaN compares unequal even to itself, so two NaN
    // materials must stay apart.
    for (const Case& c : {Case{-1.0, true}, Case{1e300, true}, Case{-1e300, true}, Case{255.5, true},
                          Case{std::numeric_limits<double>::quiet_NaN(), false}}) {
        SCOPED_TRACE(c.value);
        KxOaExMaterial* a = Material(c.value);
        KxOaExMaterial* b = Material(c.value);
        // An ordinary material between the two, to catch a merge that takes an out-of-range value
        // for an in-range one.
        KxOaExMaterial* other = Material(0.25);
        KxOaExGeometry* first = NodeWith({a});
        KxOaExGeometry* second = NodeWith({other, b});
        KxOaPartition* partition = Built({first, second});
        partition->MergeMaterials();
        EXPECT_EQ(second->GetAttribute(2) == a, c.merged);
        EXPECT_EQ(second->GetAttribute(1), other);
    }
}

TEST_F(MaterialMergeTest, SharedSubtreesGiveTheResultOfTheWholeWalk) {
    // P holds G1 over S and G2 over N3 and S; S holds N4. Depth first, N4's material is met
    // before N3's equal one, however often S occurs.
    KxOaExMaterial* inS = Material(0.5);
    KxOaExMaterial* late = Material(0.5);
    KxOaExGeometry* n4 = NodeWith({inS});
    KxOaExGeometry* n3 = NodeWith({late});
    KxOaExGroup* s = Group(nullptr, n4);
    KxOaExGroup* g1 = Group(nullptr, s);
    KxOaExGroup* g2 = Group(nullptr, n3);
    // S comes after N3 under G2, but its first occurrence under G1 is what counts: the walk meets
    // P, G1, S, N4 and only then G2, N3. A merge that visits S once must do so at that first
    // place.
    g2->AddChild(s);
    KxOaPartition* partition = Built({g1, g2});
    partition->MergeMaterials();
    EXPECT_EQ(n4->GetAttribute(1), inS);
    EXPECT_EQ(n3->GetAttribute(1), inS);
}

TEST_F(MaterialMergeTest, RunMergesMaterialsOnlyWhenAsked) {
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        KxOaExMaterial* a = Material(0.5);
        KxOaExMaterial* b = Material(0.5);
        KxOaExGeometry* first = NodeWith({a});
        KxOaExGeometry* second = NodeWith({b});
        // A new partition for each pass, since Run leaves the previous one marked merged and would
        // do nothing the second time.
        KxOaPartition* partition = Built({first, second});
        KxOaPartitionUniqueGeomVisitor::Run(partition, asked, nullptr);
        EXPECT_EQ(second->GetAttribute(1) == a, asked);
    }
}

// The offset is the shape's own transform with the placement of its occurrence taken out. The
// group moves the node by 4 and the shape stands at 10, so the reference gets 10 - 4 = 6; at 20 it
// gets 16.
TEST_F(PartitionMergeTest, GeometryOffsetIsTheShapesPlaceInItsOccurrenceOnce) {
    std::vector<KxOglGeomRef*> refs;
    KxOaExGeometry* node = Node(&refs);
    KxOglGeomRef* reference = refs[0];
    reference->SetGeometry(Strip(0));
    Built({Group(Translation(4, 0, 0), node)});
    KxOaGeometryLink* link = KxOaLinkAsGeometry(node->GetFirstLink());
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->shapes.GetLength(), 1);
    KxOaCoreShape* shape = link->shapes.GetAt(0);
    KxLTransform3f at10 = scene_test::TranslationOf(10, 0, 0);
    shape->SetTransform(&at10);
    // An arbitrary value that the update has to replace.
    reference->checksum = 99;

    KxUDict done;
    KxOaPartition::UpdateGeometryOffset(&done, shape);
    EXPECT_EQ(reference->translation[0], 6.0);
    EXPECT_EQ(reference->translation[1], 0.0);
    EXPECT_EQ(reference->translation[2], 0.0);
    const uint32_t computed = reference->checksum;
    // The stored checksum must match one computed now, so it has to be taken after the new
    // translation is in place.
    EXPECT_EQ(KxOaCoreShape::ComputeChecksum(reference), computed);
    EXPECT_NE(computed, 99u);

    // The dictionary remembers the reference: a moved shape changes nothing until a new one.
    KxLTransform3f at20 = scene_test::TranslationOf(20, 0, 0);
    shape->SetTransform(&at20);
    KxOaPartition::UpdateGeometryOffset(&done, shape);
    EXPECT_EQ(reference->translation[0], 6.0);
    // An empty dictionary makes the reference count as not yet handled, so the second position is
    // taken: 20 - 4 = 16.
    KxUDict fresh;
    KxOaPartition::UpdateGeometryOffset(&fresh, shape);
    EXPECT_EQ(reference->translation[0], 16.0);

    // A shape in no occurrence is left alone and not remembered.
    KxOglGeomRef* loose = Reference({0, 0, 0}, {1, 1, 1}, {3, 0, 0});
    // Has a reference and a transform but no link to a node, so there is no placement to take out.
    auto* unplaced = new KxOaCoreShape;
    unplaced->SetGeometryRef(loose);
    unplaced->SetTransform(&at10);
    m_shapes.push_back(unplaced);
    KxUDict none;
    KxOaPartition::UpdateGeometryOffset(&none, unplaced);
    EXPECT_EQ(loose->translation[0], 3.0);
    // Because the reference isn't recorded, a later call with the same dictionary isn't kept from
    // handling it.
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(MaterialMergeTest, SubtreeChecksumsFollowNamesAndProperties) {
    // The value goes to the inner group, one level below the group whose checksum is taken, so a
    // difference shows only if the walk descends.
    auto subtree = [&](double value) {
        auto* inner = new KxOaExGroup;
        inner->AddAttribute(Material(value));
        inner->AddChild(NodeWith({Material(0.75, u"glass")}));
        return Hold(Group(Material(0.1), inner));
    };
    auto checksum = [](KxOaExGroup* group) {
        KxUChecksum sum;
        KxOaPartition::ComputeChecksums(group, &sum);
        return sum.GetValue();
    };
    const uint32_t first = checksum(subtree(0.5));
    // The two trees are built separately, so a checksum that took in addresses would differ here.
    EXPECT_EQ(checksum(subtree(0.5)), first);
    EXPECT_NE(checksum(subtree(0.25)), first);
    KxUChecksum empty;
    // Without this check, a function that added nothing to the sum would still pass the equality
    // above.
    EXPECT_NE(empty.GetValue(), first);
}

}  // namespace partition_merge_test
