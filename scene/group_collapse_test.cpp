/*
 * Exercises the collapse of group trees in a partition and the two attribute predicates behind it.
 * A typical case builds a small tree with the fixture's helpers, runs ApplyCollapse through
 * Collapse, and then compares child and attribute lists by pointer and order, so it checks which
 * objects survive and where they end up as well as the shape. Geometries whose paths carry the
 * same render state form one bucket, which becomes a multi geometry, or stays a plain geometry
 * when it has one member. The last two cases call the predicates directly on attributes that no
 * node owns and must therefore drop them themselves.
 */
#include "scene/group_collapse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/name.h"
#include "scene/atelier_attribute.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/guid_attribute.h"
#include "scene/lustre_material_attribute.h"
#include "scene/material_attribute.h"
#include "scene/name_attribute.h"
#include "scene/nat64_attribute.h"
#include "scene/partition.h"
#include "scene/partition_testing.h"
#include "scene/plot_geometry_attribute.h"
#include "scene/property_attribute.h"
#include "scene/semantic_priority.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"

namespace group_collapse_test {

// Type 1 folds groups that already carry this code, while types 2, 3 and 4 put it on a group
// themselves. Tests of type 1 therefore set it by hand.
constexpr uint32_t kMarked = 4;

// A null data pointer is turned into an empty string, because std::u16string must not be built
// from null. An absent name and an empty one therefore look the same to callers.
std::u16string Text(const KxUString& text) {
    return text.GetData() ? std::u16string(text.GetData()) : std::u16string();
}

// Returns the child pointers in slot order, with a node that sits in two slots listed twice.
// Comparing such lists checks identity and order, so an equal copy of a node would not pass.
std::vector<KxOaNode*> ChildrenOf(const KxOaGroup* group) {
    std::vector<KxOaNode*> children;
    for (int32_t i = 0; i < group->GetChildCount(); ++i) children.push_back(group->GetChild(i));
    return children;
}

std::vector<KxOaAttribute*> AttributesOf(KxOaNode* node) {
    std::vector<KxOaAttribute*> attributes;
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) attributes.push_back(node->GetAttribute(i));
    return attributes;
}

// The members of a multi geometry are read through Children(), not through the GetChild interface
// that ChildrenOf uses for groups.
std::vector<KxOaNode*> MembersOf(const KxOaMultiGeometry* multi) {
    std::vector<KxOaNode*> members;
    for (int32_t i = 0; i < multi->Children().GetLength(); ++i) members.push_back(multi->Children().GetAt(i));
    return members;
}

// Only Data1 is set, so GUIDs made with different arguments differ. The tests compare the
// attribute pointers, not the GUID values.
KxOaGuidAttribute* Guid(uint8_t first) {
    auto* attribute = new KxOaGuidAttribute;
    KxUGuid guid;
    guid.Data1 = first;
    attribute->SetGuid(guid);
    return attribute;
}

// Holds the two class names that a collapse gives to the nodes it creates, and static builders for
// small trees. The builders return new objects that no parent holds yet.
class GroupCollapseTest : public scene_test::PartitionTest {
protected:
    void SetUp() override {
        // The base set-up runs first and the base tear-down last, so both names are created and
        // released while the base fixture is in place.
        PartitionTest::SetUp();
        m_composite = KxUName::ConstructInternalFirst("kxodp_collapse_composite_part", nullptr);
        m_allGroup = KxUName::ConstructInternalFirst("kxodp_collapse_all_group", nullptr);
        // The reference taken on each name here is given back in TearDown, so the calls must stay
        // paired. The pointers have to stay valid after the collapse because the tests compare
        // them with the class names of the new nodes.
        m_composite->AddRef();
        m_allGroup->AddRef();
    }
    void TearDown() override {
        // The nodes keep the names as long as they need them.
        KxUName::Release(m_composite);
        KxUName::Release(m_allGroup);
        PartitionTest::TearDown();
    }

    // The first name goes to a multi geometry made for one bucket among several, the second to the
    // group that type 4 puts over the partition's children. If that group folds into a single
    // node, the node ends up with the group's name.
    void Collapse(KxOaPartition* partition, int32_t type) {
        partition->ApplyCollapse(type, m_composite, m_allGroup);
    }

    static KxOaExGeometry* Geometry(std::initializer_list<KxOaAttribute*> attributes = {}) {
        auto* geometry = new KxOaExGeometry;
        for (KxOaAttribute* attribute : attributes) geometry->AddAttribute(attribute);
        return geometry;
    }
    // Children are added first, then the attributes in the order given, then the code. With the
    // default code 0, type 1 does not start at the group, though it may still be folded as part of
    // a marked group above it.
    static KxOaExGroup* GroupOf(std::initializer_list<KxOaAttribute*> attributes,
                                std::initializer_list<KxOaNode*> children, uint32_t code = 0) {
        KxOaExGroup* group = Group(children);
        for (KxOaAttribute* attribute : attributes) group->AddAttribute(attribute);
        group->SetCollapseCode(code);
        return group;
    }
    static KxOaExTrans* Translation(double x) { return new KxOaExTrans({x, 0, 0}); }
    // Each call yields a separate material, and a material equals only itself, so two calls always
    // stand for two render states. Dependents are switched on so that a test can ask the material
    // which nodes hold it.
    static KxOaExMaterial* Material() {
        auto* material = new KxOaExMaterial;
        material->EnableDependents(true);
        return material;
    }
    // The only child of the partition, as a group.
    static KxOaGroup* OnlyGroup(KxOaPartition* partition) {
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // pointer. The count is therefore only expected here, and a null result, also given when
        // the child is no group, lets the caller's own assertion stop the test.
        EXPECT_EQ(partition->GetChildCount(), 1);
        return partition->GetChildCount() == 1 ? dynamic_cast<KxOaGroup*>(partition->GetChild(0)) : nullptr;
    }

    KxUName* m_composite = nullptr;
    KxUName* m_allGroup = nullptr;
};

TEST_F(GroupCollapseTest, TypeFourFoldsGeometriesOfOneStateIntoOneMultiGeometryNamedAsTheAllGroup) {
    // None of the three has an attribute, so they share one state and make one bucket. The new
    // group would hold a single node, so that node takes its place and its class name.
    KxOaExGeometry* x = Geometry();
    KxOaExGeometry* y = Geometry();
    KxOaExGeometry* z = Geometry();
    KxOaPartition* partition = Partition({x, y, z});
    Collapse(partition, 4);
    ASSERT_EQ(partition->GetChildCount(), 1);
    auto* multi = dynamic_cast<KxOaMultiGeometry*>(partition->GetChild(0));
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(MembersOf(multi), (std::vector<KxOaNode*>{x, y, z}));
    EXPECT_EQ(multi->GetClassName(), m_allGroup);
    EXPECT_EQ(multi->GetAttributeCount(), 0);
}

TEST_F(GroupCollapseTest, TypeFourKeepsTheNewGroupOverOneNodePerState) {
    KxOaExMaterial* m = Material();
    KxOaExMaterial* other = Material();
    KxOaExGeometry* x = Geometry();
    KxOaExGeometry* y = Geometry();
    KxOaExGeometry* z = Geometry();
    // The materials sit on the groups, not on the geometries, so the buckets come from the state
    // gathered along each path: x and y under m, z under other. Two buckets remain for three
    // geometries and both inner groups disappear.
    KxOaPartition* partition = Partition({GroupOf({m}, {x, y}), GroupOf({other}, {z})});
    Collapse(partition, 4);
    KxOaGroup* all = OnlyGroup(partition);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetClassName(), m_allGroup);
    // Type 4 marks the group it creates, and the code is still there after the fold.
    EXPECT_EQ(all->GetCollapseCode(), kMarked);
    ASSERT_EQ(all->GetChildCount(), 2);
    auto* multi = dynamic_cast<KxOaMultiGeometry*>(all->GetChild(0));
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(MembersOf(multi), (std::vector<KxOaNode*>{x, y}));
    EXPECT_EQ(multi->GetClassName(), m_composite);
    EXPECT_EQ(AttributesOf(multi), std::vector<KxOaAttribute*>{m});
    // A bucket of one member needs no multi geometry. The geometry itself moves up and takes over
    // the material of the group that held it.
    EXPECT_EQ(all->GetChild(1), z);
    EXPECT_EQ(AttributesOf(z), std::vector<KxOaAttribute*>{other});
    // The material knows the new node that holds it.
    ASSERT_NE(m->GetDependents(), nullptr);
    EXPECT_GE(m->GetDependents()->IndexOf(multi), 0);
}

TEST_F(GroupCollapseTest, GroupOfThreeStatesStaysAsItIs) {
    // Three materials give three buckets for three children, so folding would save nothing. The
    // geometries are still placed under the new group, but none of them is wrapped or given
    // further attributes.
    KxOaExGeometry* x = Geometry({Material()});
    KxOaExGeometry* y = Geometry({Material()});
    KxOaExGeometry* z = Geometry({Material()});
    KxOaPartition* partition = Partition({x, y, z});
    Collapse(partition, 4);
    KxOaGroup* all = OnlyGroup(partition);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetClassName(), m_allGroup);
    EXPECT_EQ(ChildrenOf(all), (std::vector<KxOaNode*>{x, y, z}));
    for (KxOaExGeometry* geometry : {x, y, z}) EXPECT_EQ(geometry->GetAttributeCount(), 1);
}

TEST_F(GroupCollapseTest, SharedNodeOrSecondTransformOnAPathLeavesTheGroupUnchanged) {
    {
        SCOPED_TRACE("a geometry held by two groups below");
        KxOaExGeometry* x = Geometry();
        KxOaExGroup* a = Group({x});
        KxOaExGroup* b = Group({x});
        // x can be reached through a and through b, so it has two paths below the marked group.
        // That alone makes the fold fail, although both paths carry the same empty state.
        KxOaExGroup* g = GroupOf({}, {a, b}, kMarked);
        KxOaPartition* partition = Partition({g});
        Collapse(partition, 1);
        EXPECT_EQ(ChildrenOf(partition), std::vector<KxOaNode*>{g});
        EXPECT_EQ(ChildrenOf(g), (std::vector<KxOaNode*>{a, b}));
        EXPECT_EQ(ChildrenOf(a), std::vector<KxOaNode*>{x});
        EXPECT_EQ(ChildrenOf(b), std::vector<KxOaNode*>{x});
        EXPECT_EQ(g->GetCollapseCode(), kMarked);
    }
    {
        SCOPED_TRACE("two transforms on a path");
        KxOaExTrans* outer = Translation(1);
        KxOaExTrans* inner = Translation(2);
        KxOaExGeometry* x = Geometry({inner});
        KxOaExGeometry* y = Geometry();
        // The path to x meets outer on the group and inner on x, and a node that replaced them
        // could not carry both. The path to y has one transform, yet the group is left alone as a
        // whole and not folded in part.
        KxOaExGroup* g = GroupOf({outer}, {x, y}, kMarked);
        KxOaPartition* partition = Partition({g});
        Collapse(partition, 1);
        EXPECT_EQ(ChildrenOf(partition), std::vector<KxOaNode*>{g});
        EXPECT_EQ(ChildrenOf(g), (std::vector<KxOaNode*>{x, y}));
        EXPECT_EQ(AttributesOf(g), std::vector<KxOaAttribute*>{outer});
        EXPECT_EQ(AttributesOf(x), std::vector<KxOaAttribute*>{inner});
        // The failed attempt must leave no trace: outer has not been pushed down onto y, which
        // would have moved it twice.
        EXPECT_EQ(y->GetAttributeCount(), 0);
    }
}

TEST_F(GroupCollapseTest, GroupThatFailedHasItsChildGroupsCollapsedAsInsideARegion) {
    KxOaExTrans* outer = Translation(1);
    KxOaExTrans* inner = Translation(2);
    KxOaExGeometry* x = Geometry();
    // This group has code 0, so type 1 would not pick it by itself. It is folded because the fold
    // of g above it fails on the two transforms, after which the children of g are handled one by
    // one.
    KxOaExGroup* a = GroupOf({inner}, {x});
    a->SetUserName(u"Bracket");
    KxOaExGroup* g = GroupOf({outer}, {a}, kMarked);
    KxOaPartition* partition = Partition({g});
    Collapse(partition, 1);
    // a was referenced from the region only: x takes its place, its transform and its names.
    EXPECT_EQ(ChildrenOf(g), std::vector<KxOaNode*>{x});
    EXPECT_EQ(AttributesOf(x), std::vector<KxOaAttribute*>{inner});
    EXPECT_EQ(Text(x->UserName()), u"Bracket");
    // No class name was set on the replaced group, so its type name stands in for both the
    // internal and the user name. The assertion guards the two reads that follow.
    ASSERT_NE(x->GetClassName(), nullptr);
    EXPECT_STREQ(x->GetClassName()->GetInternalName(), "KxOaExGroup");
    EXPECT_EQ(std::u16string(x->GetClassName()->GetUserName()), u"KxOaExGroup");
    EXPECT_EQ(AttributesOf(g), std::vector<KxOaAttribute*>{outer});
}

// The group has a single geometry, so no multi geometry is made and x itself becomes the
// replacement. It must then take over what identified the group.
TEST_F(GroupCollapseTest, MarkedGroupsGuidNamesAndDisplayBitsMoveOntoItsReplacement) {
    KxOaGuidAttribute* own = Guid(1);
    KxOaGuidAttribute* groups = Guid(2);
    KxOaExTextAttribute* note = new KxOaExTextAttribute(u"Note", u"check");
    KxOaExMaterial* material = Material();
    KxOaExGeometry* x = Geometry({own});
    x->SetExtraByte(0x01);
    KxOaExGroup* g = GroupOf({groups, note, material}, {x}, kMarked);
    g->SetUserName(u"Pump");
    KxUName* pumpClass = KxUName::ConstructInternalFirst("KxPump", u"Pump");
    g->SetClassUserName(pumpClass);
    g->SetExtraByte(0x02);
    KxOaPartition* partition = Partition({g});
    Collapse(partition, 1);
    ASSERT_EQ(ChildrenOf(partition), std::vector<KxOaNode*>{x});
    // The geometry's own GUID gives way; the group's mergeable attributes and state come along.
    EXPECT_EQ(AttributesOf(x), (std::vector<KxOaAttribute*>{material, groups, note}));
    EXPECT_EQ(Text(x->UserName()), u"Pump");
    EXPECT_EQ(x->GetClassName(), pumpClass);
    // The display bits of both nodes are joined, not overwritten: 0x01 from the geometry and 0x02
    // from the group give 0x03.
    EXPECT_EQ(x->GetExtraByte(), 0x03);
}

TEST_F(GroupCollapseTest, GroupReferencedOnlyFromRegionsIsReplacedInEverySlotOtherwiseKeptOverTheFold) {
    for (bool heldOutside : {false, true}) {
        SCOPED_TRACE(heldOutside);
        KxOaExGeometry* x = Geometry();
        KxOaExGeometry* y = Geometry();
        KxOaExGroup* g = GroupOf({}, {x, y}, kMarked);
        // The same group fills two slots of the partition, so it has two references, both from a
        // region. Several references of this kind do not count as being held from outside.
        KxOaPartition* partition = Partition({g, g});
        // One more holder outside the partition is enough to keep the group, since that holder
        // would otherwise go on pointing at a node that is no longer in the tree.
        if (heldOutside) Hold(g);
        Collapse(partition, 1);
        ASSERT_EQ(partition->GetChildCount(), 2);
        // Both slots must lead to one and the same node. A fold done separately for each slot
        // would give two multi geometries over the same members.
        EXPECT_EQ(partition->GetChild(0), partition->GetChild(1));
        // Held from outside the regions, the group stays in place over the fold.
        if (heldOutside) {
            EXPECT_EQ(partition->GetChild(0), g);
            ASSERT_EQ(g->GetChildCount(), 1);
        }
        auto* multi = dynamic_cast<KxOaMultiGeometry*>(heldOutside ? g->GetChild(0) : partition->GetChild(0));
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(MembersOf(multi), (std::vector<KxOaNode*>{x, y}));
    }
}

TEST_F(GroupCollapseTest, BucketsTakeTheTopmostGuidOfTheirPathsUnlessTwoNodesAtOneDepthBringOne) {
    {
        SCOPED_TRACE("one GUID on the paths");
        KxOaGuidAttribute* a = Guid(1);
        KxOaExGeometry* x = Geometry();
        KxOaExGeometry* y = Geometry();
        // The GUID lies on the path to x only. The path to y brings none, which does not count as
        // a conflict, so the multi geometry over both takes it.
        KxOaPartition* partition = Partition({GroupOf({}, {GroupOf({a}, {x}), y}, kMarked)});
        Collapse(partition, 1);
        ASSERT_EQ(partition->GetChildCount(), 1);
        auto* multi = dynamic_cast<KxOaMultiGeometry*>(partition->GetChild(0));
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(AttributesOf(multi), std::vector<KxOaAttribute*>{a});
    }
    {
        SCOPED_TRACE("GUIDs of two nodes at one depth");
        KxOaExGeometry* x = Geometry();
        KxOaExGeometry* y = Geometry();
        KxOaPartition* partition =
            Partition({GroupOf({}, {GroupOf({Guid(1)}, {x}), GroupOf({Guid(2)}, {y})}, kMarked)});
        // Both inner groups lie one level below the marked one and each brings its own GUID.
        // Neither can speak for the merged geometry, so it gets none.
        Collapse(partition, 1);
        ASSERT_EQ(partition->GetChildCount(), 1);
        auto* multi = dynamic_cast<KxOaMultiGeometry*>(partition->GetChild(0));
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(multi->GetAttributeCount(), 0);
    }
    {
        SCOPED_TRACE("a common GUID goes to the group that stays");
        KxOaGuidAttribute* a = Guid(1);
        KxOaExMaterial* m = Material();
        KxOaExMaterial* other = Material();
        KxOaExGeometry* x = Geometry({m});
        KxOaExGeometry* y = Geometry({m});
        KxOaExGeometry* z = Geometry({other});
        // The GUID covers x and y but not z. As g stays over two buckets and no other GUID
        // competes, it goes to g and is not repeated on the multi geometry.
        KxOaExGroup* g = GroupOf({}, {GroupOf({a}, {x, y}), z}, kMarked);
        KxOaPartition* partition = Partition({g});
        Hold(g);
        Collapse(partition, 1);
        EXPECT_EQ(ChildrenOf(partition), std::vector<KxOaNode*>{g});
        EXPECT_EQ(AttributesOf(g), std::vector<KxOaAttribute*>{a});
        ASSERT_EQ(g->GetChildCount(), 2);
        auto* multi = dynamic_cast<KxOaMultiGeometry*>(g->GetChild(0));
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(AttributesOf(multi), std::vector<KxOaAttribute*>{m});
        EXPECT_EQ(g->GetChild(1), z);
        EXPECT_EQ(AttributesOf(z), std::vector<KxOaAttribute*>{other});
    }
}

TEST_F(GroupCollapseTest, BucketNodesCarryTheirPathsGroupAttributesAndTheirMembersMergeableOnes) {
    KxOaExMaterial* m = Material();
    KxOaExMaterial* other = Material();
    KxOaExTextAttribute* onGroup = new KxOaExTextAttribute(u"Note", u"outer");
    // Equal in value to the attribute before it but a separate object, as are sameAsA and idY to
    // theirs. The pointer comparisons below can thus tell which of two equal attributes was kept.
    KxOaExTextAttribute* sameAsGroup = new KxOaExTextAttribute(u"Note", u"outer");
    KxOaExTextAttribute* onA = new KxOaExTextAttribute(u"Note", u"inner");
    KxOaExTextAttribute* sameAsA = new KxOaExTextAttribute(u"Note", u"inner");
    KxOaExNat64Attribute* idX = new KxOaExNat64Attribute;
    // The ids hold 7 on x, then 7 and 8 on y. The second 7 is dropped as a duplicate, so the multi
    // geometry ends up with idX and idOther.
    idX->SetValue(7);
    KxOaExNat64Attribute* idY = new KxOaExNat64Attribute;
    idY->SetValue(7);
    KxOaExNat64Attribute* idOther = new KxOaExNat64Attribute;
    idOther->SetValue(8);
    KxOaExGeometry* x = Geometry({m, idX});
    KxOaExGeometry* y = Geometry({m, idY, idOther});
    KxOaExGeometry* z = Geometry({other});
    KxOaExGroup* a = GroupOf({sameAsGroup, onA, sameAsA}, {x, y});
    // z hangs directly on g and has another material, so it forms a bucket of its own. That shows
    // that the attributes of a reach only the bucket whose members lie below it.
    KxOaExGroup* g = GroupOf({onGroup}, {a, z}, kMarked);
    KxOaPartition* partition = Partition({g});
    Hold(g);
    Collapse(partition, 1);
    ASSERT_EQ(g->GetChildCount(), 2);
    auto* multi = dynamic_cast<KxOaMultiGeometry*>(g->GetChild(0));
    ASSERT_NE(multi, nullptr);
    // The path's attribute equal to the group's stays behind, its copy is listed once and the
    // members' equal ids come once.
    EXPECT_EQ(AttributesOf(multi), (std::vector<KxOaAttribute*>{m, onA, idX, idOther}));
    // Members keep their own attributes. The multi geometry refers to the same attribute objects
    // and does not take them away.
    EXPECT_EQ(AttributesOf(x), (std::vector<KxOaAttribute*>{m, idX}));
    // z was not below a.
    EXPECT_EQ(AttributesOf(z), std::vector<KxOaAttribute*>{other});
    EXPECT_EQ(AttributesOf(g), std::vector<KxOaAttribute*>{onGroup});
}

TEST_F(GroupCollapseTest, MultiGeometryOfManyMembersTakesEachDistinctValueOnceInOrderOfFirstSight) {
    constexpr int32_t kMembers = 600;
    constexpr int32_t kDistinct = 200;
    KxOaPartition* partition = Partition({});
    for (int32_t i = 0; i < kMembers; ++i) {
        auto* id = new KxOaExNat64Attribute;
        // Values repeat every 200 members, so member 200 brings 0 again and each value occurs
        // three times. Ids are not part of the render state, so different values do not split the
        // bucket.
        id->SetValue(uint64_t(i % kDistinct));
        partition->AddChild(Geometry({id}));
    }
    Collapse(partition, 4);
    ASSERT_EQ(partition->GetChildCount(), 1);
    auto* multi = dynamic_cast<KxOaMultiGeometry*>(partition->GetChild(0));
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->Children().GetLength(), kMembers);
    ASSERT_EQ(multi->GetAttributeCount(), kDistinct);
    for (int32_t i = 0; i < kDistinct; ++i) {
        // Attribute i must be the very object of member i, the first to show that value. An equal
        // attribute from member i + 200 or i + 400 would fail here.
        EXPECT_EQ(multi->GetAttribute(i), multi->Children().GetAt(i)->GetAttribute(0));
        EXPECT_EQ(static_cast<KxOaNat64Attribute*>(multi->GetAttribute(i))->GetValue(), uint64_t(i));
    }
}

TEST_F(GroupCollapseTest, BucketNodesOfTheGroupThatStaysTakeItsTransform) {
    KxOaExTrans* move = Translation(5);
    KxOaExMaterial* m = Material();
    KxOaExGeometry* x = Geometry({m});
    KxOaExGeometry* y = Geometry({m});
    KxOaExGeometry* z = Geometry();
    KxOaExGroup* g = GroupOf({move}, {x, y, z}, kMarked);
    Hold(g);
    Collapse(Partition({g}), 1);
    // The transform leaves the group and goes to both bucket nodes as one shared object. Had it
    // stayed on the group as well, each path would apply it twice.
    EXPECT_EQ(g->GetAttributeCount(), 0);
    ASSERT_EQ(g->GetChildCount(), 2);
    auto* multi = dynamic_cast<KxOaMultiGeometry*>(g->GetChild(0));
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(AttributesOf(multi), (std::vector<KxOaAttribute*>{move, m}));
    EXPECT_EQ(g->GetChild(1), z);
    EXPECT_EQ(AttributesOf(z), std::vector<KxOaAttribute*>{move});
}

TEST_F(GroupCollapseTest, TypesTwoAndThreeMarkTheGroupsTheirRulesName) {
    // Each group holds geometries of different materials, so nothing folds and the marks show.
    auto leaves = [](KxOaExGroup* group) {
        group->AddChild(Geometry({Material()}));
        group->AddChild(Geometry({Material()}));
        return group;
    };
    // Both arrays use the order of the groups array below, so an index printed on failure names
    // the group.
    struct Case {
        int32_t type;
        // Codes before, then after, of: a, b (in a), c (in a), d (in c), e, f (in nested partition q).
        uint32_t before[6];
        uint32_t after[6];
    };
    // In the first row a and c have code 2 and are passed through, so b, d, e and f are marked. In
    // the third row a has code 2 and is marked at once, which ends the search there: b and d keep
    // their 2. The last row shows that type 1 marks nothing.
    const Case cases[] = {
        // Type 2 goes through partitions and code 2 and marks the first group that is neither.
        {2, {2, 0, 2, 3, 0, 0}, {2, kMarked, 2, kMarked, kMarked, kMarked}},
        // Type 3 goes through everything else and marks the first group of code 2.
        {3, {0, 2, 3, 2, 2, 2}, {0, kMarked, 3, kMarked, kMarked, kMarked}},
        {3, {2, 2, 0, 2, 1, 0}, {kMarked, 2, 0, 2, 1, 0}},
        {1, {2, 0, 2, 3, 0, 0}, {2, 0, 2, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        KxOaExGroup* d = leaves(Group({}));
        KxOaExGroup* cGroup = leaves(Group({d}));
        KxOaExGroup* b = leaves(Group({}));
        // This group has no geometries of its own, only the two groups, so its child list can be
        // compared in full after the collapse.
        KxOaExGroup* a = Group({b, cGroup});
        KxOaExGroup* e = leaves(Group({}));
        KxOaExGroup* f = leaves(Group({}));
        auto* q = new KxOaPartition(2);
        q->AddChild(f);
        KxOaExGroup* groups[6] = {a, b, cGroup, d, e, f};
        for (int32_t i = 0; i < 6; ++i) groups[i]->SetCollapseCode(c.before[i]);
        KxOaPartition* partition = Partition({a, e, q});
        Collapse(partition, c.type);
        for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(groups[i]->GetCollapseCode(), c.after[i]) << i;
        EXPECT_EQ(ChildrenOf(partition), (std::vector<KxOaNode*>{a, e, q}));
        EXPECT_EQ(ChildrenOf(a), (std::vector<KxOaNode*>{b, cGroup}));
        // The three children are d and the two geometries that leaves added after it.
        EXPECT_EQ(cGroup->GetChildCount(), 3);
        for (KxOaExGroup* group : {b, d, e, f}) EXPECT_EQ(group->GetChildCount(), 2);
    }
}

TEST_F(GroupCollapseTest, NothingHappensForTypeZeroOrAPlacedPartition) {
    for (const char* placement : {"type 0", "instance tree", "built hierarchy"}) {
        SCOPED_TRACE(placement);
        KxOaExGeometry* x = Geometry();
        KxOaExGeometry* y = Geometry();
        // The marked group with a single geometry would be replaced by x, and type 4 would wrap
        // both children, if the collapse ran. Unchanged child lists therefore prove that it did
        // nothing.
        KxOaExGroup* g = GroupOf({}, {x}, kMarked);
        KxOaPartition* partition = Partition({g, y});
        // A std::string makes the comparisons below look at the characters. Comparing the const
        // char pointers would compare addresses.
        const std::string which = placement;
        if (which == "instance tree") Build(partition);
        if (which == "built hierarchy") {
            ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
            ASSERT_NE(partition->GetHierarchy(), nullptr);
        }
        Collapse(partition, which == "type 0" ? 0 : 4);
        EXPECT_EQ(ChildrenOf(partition), (std::vector<KxOaNode*>{g, y}));
        EXPECT_EQ(ChildrenOf(g), std::vector<KxOaNode*>{x});
        EXPECT_EQ(y->GetCollapseCode(), 0u);
        partition->InvalidateHierarchy();
    }
}

// A class derived from the plot geometry attribute is plot geometry too.
class DerivedPlot : public KxOaPlotGeometryAttribute {
public:
    // Registration is given the address of this field, and GetType reports its value. The class
    // must be registered before its type is asked for, as it is 0 until then.
    static int32_t s_type;
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(DerivedPlot); }
};
int32_t DerivedPlot::s_type = 0;

TEST_F(GroupCollapseTest, MergeableAttributesAreThePassiveOnesThatNoNodeKeepsForItself) {
    // Naming the plot geometry type as parent is what lets the predicate recognise the derived
    // class. This has to come before the table, which creates an instance.
    KxOaRegisterClass(&DerivedPlot::s_type, "GroupCollapseTestPlot",
                      KxOaPlotGeometryAttribute::GetClassType(), nullptr);
    struct Case {
        const char* name;
        KxOaAttribute* attribute;
        bool mergeable;
    };
    // Lustre materials can be merged while atelier materials cannot, so being a material does not
    // decide the matter. Material, transform and semantic priority are refused as render
    // attributes, the others as belonging to their node.
    const Case cases[] = {
        {"text", new KxOaExTextAttribute(u"Note", u"text"), true},
        {"name", new KxOaExNameAttribute, true},
        {"64-bit id", new KxOaExNat64Attribute, true},
        {"property group", new KxOaExPropertyAttribute(u"Group"), true},
        {"lustre material", new KxOaLustreMaterialAttribute, true},
        {"material", new KxOaExMaterial, false},
        {"transform", Translation(1), false},
        {"semantic priority", new KxOaExSemanticPriority(2.0), false},
        {"GUID", Guid(1), false},
        {"atelier material", new KxOaAtelierMaterialAttribute, false},
        {"atelier texture space", new KxOaAtelierTextureSpaceAttribute, false},
        {"geometry", new KxOaExGeometryAttribute, false},
        {"plot geometry", new KxOaPlotGeometryAttribute, false},
        {"derived plot geometry", new DerivedPlot, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxOaAttributeIsMergeable(c.attribute), c.mergeable);
        // No node ever took these attributes, so the test disposes of each one after its check.
        KxOaBase::DropFloating(c.attribute);
    }
    // The type is unregistered only after the loop has dropped the DerivedPlot instance, which
    // still reports this type.
    KxOaUnregisterClass(&DerivedPlot::s_type);
}

TEST_F(GroupCollapseTest, AttributesAreEqualByClassNamesAndTheValuesOfTheFamiliesThatHaveThem) {
    auto text = [](const char16_t* user, const char16_t* value) {
        return new KxOaExTextAttribute(user, value);
    };
    auto id = [](uint64_t value) {
        auto* attribute = new KxOaExNat64Attribute;
        attribute->SetValue(value);
        return attribute;
    };
    auto property = [](int32_t value) {
        auto* attribute = new KxOaExPropertyAttribute(u"Group");
        attribute->Properties().AddInt32(KxUName::ConstructInternalFirst("Weight", nullptr), value);
        return attribute;
    };
    // A null class name leaves the attribute without one. The comparison then uses the type name,
    // so such a label equals one whose class name is set to KxOaExNameAttribute.
    auto label = [](const char16_t* user, const char* className) {
        auto* attribute = new KxOaExNameAttribute;
        attribute->SetUserName(user);
        if (className) attribute->SetClassUserName(KxUName::ConstructInternalFirst(className, nullptr));
        return attribute;
    };
    // Stands for the classes whose values are not compared: two new objects in the same state
    // still count as different.
    auto lustre = [] { return new KxOaLustreMaterialAttribute; };
    // Used as both sides of the first row, so it needs its own place in the clean-up at the end.
    KxOaExTextAttribute* same = text(u"Note", u"a");
    struct Case {
        const char* name;
        KxOaAttribute* a;
        KxOaAttribute* b;
        bool equal;
    };
    const Case cases[] = {
        {"the same object", same, same, true},
        {"equal texts", text(u"Note", u"a"), text(u"Note", u"a"), true},
        {"other texts", text(u"Note", u"a"), text(u"Note", u"b"), false},
        {"other user names", text(u"Note", u"a"), text(u"Remark", u"a"), false},
        {"empty and absent user name", text(u"", u"a"), text(nullptr, u"a"), true},
        {"equal ids", id(5), id(5), true},
        {"other ids", id(5), id(6), false},
        {"equal property groups", property(1), property(1), true},
        {"other property values", property(1), property(2), false},
        {"names with equal names", label(u"Pump", "KxTag"), label(u"Pump", "KxTag"), true},
        {"names of other classes", label(u"Pump", "KxTag"), label(u"Pump", "KxLabel"), false},
        {"names with and without class", label(u"Pump", "KxOaExNameAttribute"), label(u"Pump", nullptr),
         true},
        {"other types", label(u"Note", nullptr), text(u"Note", nullptr), false},
        {"another family", lustre(), lustre(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxOaAttributeEquals(c.a, c.b), c.equal);
        // Equality must not depend on the order of the arguments, so each pair is checked both
        // ways.
        EXPECT_EQ(KxOaAttributeEquals(c.b, c.a), c.equal);
    }
    // The clean-up drops each object exactly once. This pass skips the row whose two sides are one
    // object, the next pass skips that object on the left side, and the last call drops it.
    for (const Case& c : cases) {
        if (c.a != c.b) KxOaBase::DropFloating(c.b);
    }
    for (const Case& c : cases) {
        if (c.a != same) KxOaBase::DropFloating(c.a);
    }
    KxOaBase::DropFloating(same);
}

}  // namespace group_collapse_test
