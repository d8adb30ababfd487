/*
 * Exercises groups of scene nodes from three sides: editing, searching, sorting, measuring,
 * cloning and storing them on their own, reading damaged or extreme streams, and editing groups
 * that have been placed in a partition's instance tree. The second and third fixtures derive from
 * the first, which registers the classes, makes the stream contexts and supplies the helpers.
 * Stream tests write an object into a buffer, read it back and check both the error number and the
 * object that came out. Tests count the objects they keep with Held and release the topmost one at
 * the end, which lets go of the children with it.
 */
#include "scene/group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/name.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/scene_stream_testing.h"
#include "scene/sensor.h"
#include "scene/transform_attribute.h"
#include "storage/object_stream.h"

namespace group_test {

namespace {

// A streamable leaf with a unit box of its own.
class BoxNode : public KxOaNode {
public:
    // Registration receives the address of this field, so GetType reports the number stored here
    // between the fixture's SetUp and TearDown.
    static int32_t s_type;
    static KxOaBase* Create() { return new BoxNode; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(BoxNode); }
    void GetBoundingBox(KxLBox3f* out, uint32_t) override {
        ++boxCalls;
        out->min = {0, 0, 0};
        out->max = {1, 1, 1};
    }
    // Counts box queries, so that a test can tell one visit per computation from one visit per
    // path to the node.
    int32_t boxCalls = 0;
};
int32_t BoxNode::s_type = 0;

// A group that records what reaches SetFlags.
class RecordingGroup : public KxOaExGroup {
public:
    void SetFlags(uint32_t flags) override {
        // Recorded before the base call, so the list holds the values just as they were passed and
        // in call order, while the base class still does its real work.
        calls.push_back(flags);
        KxOaExGroup::SetFlags(flags);
    }
    std::vector<uint32_t> calls;
};

class KxOaGroupTest : public KxOaSceneStreamTest {
protected:
    // TearDown undoes these steps in exactly the opposite order. A step added here needs its
    // counterpart at the mirrored place there.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaGroup::Initialise();
        KxOaTransform::Initialise();
        KxOaRegisterClass(&BoxNode::s_type, "BoxNode", KxOaNode::GetClassType(), BoxNode::Create);
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOaUnregisterClass(&BoxNode::s_type);
        KxOaTransform::Terminate();
        KxOaGroup::Terminate();
        KxOaName::Terminate();
    }

    // Adds a reference and hands the same pointer back, so a new object can be held within one
    // expression. A fresh object carries no counted reference of its own: a box given straight to
    // a group has count 1, the group's. Each Held therefore needs one Release.
    template <typename T>
    static T* Held(T* object) {
        object->AddRef();
        return object;
    }
    // The box comes back without a counted reference, so the caller either gives it to a group or
    // wraps it in Held. A null name leaves the user name unset, which the sorting tests depend on.
    static BoxNode* NamedBox(const char16_t* name) {
        auto* node = new BoxNode;
        if (name) node->SetUserName(name);
        return node;
    }
    // An unset name has null data and is turned into an empty string, so expected lists show an
    // unnamed node as an empty entry.
    static std::u16string NameOf(const KxOaNode* node) {
        const char16_t* name = node->UserName().GetData();
        return name ? name : u"";
    }
    static std::vector<std::u16string> ChildNames(const KxOaGroup* group) {
        std::vector<std::u16string> names;
        for (int32_t i = 0; i < group->GetChildCount(); ++i) names.push_back(NameOf(group->GetChild(i)));
        return names;
    }

    // An old change record of that stream type, empty.
    static void WriteEmptyRecord(KxUWriteStream& writer, const char* name) {
        const int32_t streamType = KxOaGetStreamFormat()->FindClass(name);
        ASSERT_GT(streamType, 0) << name;
        KxUStreamClass* entry = KxOaGetStreamFormat()->GetClass(streamType);
        int32_t created = -1;
        // The format's own entry creates the record and takes it back in finish once the reference
        // is written, so this helper needs no C++ type for the old class.
        void* record = entry->create(nullptr, streamType, streamType, &created);
        writer.WriteObjectRef(record, streamType, nullptr);
        entry->finish(nullptr, streamType, record, entry);
    }

    // One object's data after its reference at a version, read back; counted for the caller.
    KxOaBase* RoundTrip(KxOaBase* object, int32_t version, int32_t* error) {
        KxUStreamBuffer sink;
        WriteOne(sink, object, version);
        // The last argument is the written version only while the tag is empty; with a tag present
        // it is 0.
        return ReadOne(sink, error, true, m_tag.GetLength() > 0 ? 0 : version);
    }
};

// Pins the numbers that reach SetFlags: 4 for a child added and 8 for a child removed. The
// recorded list is cleared between steps so that each expectation covers one operation.
TEST_F(KxOaGroupTest, AddingAChildMarksItNewAndNotifiesTheGroup) {
    auto* group = Held(new RecordingGroup);
    EXPECT_TRUE(group->IsGroup());
    BoxNode* child = NamedBox(u"a");
    group->AddChild(child);
    EXPECT_EQ(child->GetRefCount(), 1u);
    EXPECT_EQ(child->GetOwnChanges() & KxOaGroup::kChildAdded, KxOaGroup::kChildAdded);
    EXPECT_EQ(group->calls, std::vector<uint32_t>{4});
    // The change reaches the descendant byte, which is the group's own business.
    EXPECT_EQ(group->GetDescendantChanges() & 4u, 4u);

    // Inserting at 0 moves the first child to index 1, which is why the removal below uses 1 to
    // take out the box named a.
    group->InsertChild(0, NamedBox(u"b"));
    EXPECT_EQ(ChildNames(group), (std::vector<std::u16string>{u"b", u"a"}));

    group->calls.clear();
    // This reference keeps the child alive through its removal. The count goes from 1 to 2 here
    // and back to 1 when the group lets go, so it can still be read afterwards.
    child->AddRef();
    group->RemoveChild(1);
    EXPECT_EQ(child->GetRefCount(), 1u);
    EXPECT_EQ(group->calls, std::vector<uint32_t>{8});
    EXPECT_EQ(ChildNames(group), std::vector<std::u16string>{u"b"});
    KxOaBase::Release(child);

    group->AddChild(NamedBox(u"c"));
    group->calls.clear();
    // The boxes b and c are still in the group, and each removal is passed on by itself, giving 8
    // twice instead of one combined call.
    group->RemoveAllChildren();
    EXPECT_EQ(group->GetChildCount(), 0);
    EXPECT_EQ(group->calls, (std::vector<uint32_t>{8, 8}));
    KxOaBase::Release(group);
}

TEST_F(KxOaGroupTest, ReplacingAChildOfAnUnplacedGroupNotifiesTwelve) {
    auto* group = Held(new RecordingGroup);
    // Held so that the old child outlives the swap; the count of 1 checked later is this reference
    // alone, proving that the group dropped its own.
    BoxNode* old = Held(NamedBox(u"old"));
    group->AddChild(old);
    group->calls.clear();
    BoxNode* replacement = NamedBox(u"new");
    group->ReplaceChild(0, replacement);
    // 12 is 8 and 4 together: removal and addition go out in a single call. A group placed in a
    // partition makes two calls instead, as the placed variant of this test shows.
    EXPECT_EQ(group->calls, std::vector<uint32_t>{12});
    EXPECT_EQ(group->GetChild(0), replacement);
    EXPECT_EQ(replacement->GetRefCount(), 1u);
    EXPECT_EQ(old->GetRefCount(), 1u);
    // Swapped in place: the newcomer is not marked new.
    EXPECT_EQ(replacement->GetOwnChanges() & 4u, 0u);
    KxOaBase::Release(old);
    KxOaBase::Release(group);
}

TEST_F(KxOaGroupTest, Finds) {
    auto* group = Held(new KxOaExGroup);
    group->AddChild(NamedBox(u"first"));
    BoxNode* labelled = NamedBox(u"second");
    labelled->SetClassUserName(KxUName::ConstructInternalFirst("Pump", u"Feed pump"));
    group->AddChild(labelled);
    auto* inner = new KxOaExGroup;
    inner->SetUserName(u"second");
    group->AddChild(inner);

    // Two children carry this name, at 1 and 2, and the lower index wins.
    EXPECT_EQ(group->FindChildByUserName(u"second"), 1);
    EXPECT_EQ(group->FindChildByUserName(u"first"), 0);
    // The lookup respects case, unlike sorting, and reports -1 when nothing matches.
    EXPECT_EQ(group->FindChildByUserName(u"Second"), -1);
    EXPECT_EQ(group->FindChildByUserName(u"missing"), -1);
    EXPECT_EQ(group->FindChildByTypeName("KxOaExGroup"), 2);
    EXPECT_EQ(group->FindChildByTypeName("Pump"), 1);  // the class user name's internal name
    EXPECT_EQ(group->FindChildByTypeName("BoxNode"), 0);
    // Type names match exactly. The child at 2 derives from KxOaGroup, yet the base class's name
    // does not find it.
    EXPECT_EQ(group->FindChildByTypeName("KxOaGroup"), -1);
    EXPECT_EQ(group->FindChildByClassUserName(u"Feed pump"), 1);
    // A child without a class user name answers to its type name here, so the first box is found
    // at 0.
    EXPECT_EQ(group->FindChildByClassUserName(u"BoxNode"), 0);
    EXPECT_EQ(group->FindChildByClassUserName(u"Valve"), -1);
    KxOaBase::Release(group);
}

TEST_F(KxOaGroupTest, ChildrenSortByNameThenClassTextThenLast) {
    auto* group = Held(new KxOaExGroup);
    group->AddChild(NamedBox(u"b"));
    group->AddChild(NamedBox(u"A"));
    group->AddChild(NamedBox(nullptr));
    // The unnamed box has neither a user name nor a class user name and goes last, although an
    // empty string would compare lowest.
    group->SortChildren(false);
    EXPECT_EQ(ChildNames(group), (std::vector<std::u16string>{u"A", u"b", u""}));

    // The class user text stands in for a missing user name; "ZZZ" sorts with the names, ignoring case.
    group->RemoveAllChildren();
    BoxNode* classed = NamedBox(nullptr);
    classed->SetClassUserName(KxUName::ConstructInternalFirst("Motor", u"motor"));
    group->AddChild(NamedBox(u"zzzz"));
    group->AddChild(classed);
    group->AddChild(NamedBox(u"zz"));
    group->AddChild(NamedBox(u"Cable"));
    // The unnamed box takes part as motor, so the order is Cable, motor, zz, zzzz. Where one name
    // begins another, the shorter comes first.
    group->SortChildren(false);
    ASSERT_EQ(group->GetChildCount(), 4);
    EXPECT_EQ(NameOf(group->GetChild(0)), u"Cable");
    EXPECT_EQ(group->GetChild(1), classed);
    EXPECT_EQ(NameOf(group->GetChild(2)), u"zz");
    EXPECT_EQ(NameOf(group->GetChild(3)), u"zzzz");
    KxOaBase::Release(group);
}

TEST_F(KxOaGroupTest, RecursiveSortReachesGroupsBelowAndSharedOnesOnce) {
    auto* root = Held(new KxOaExGroup);
    auto* shared = new KxOaExGroup;
    shared->SetUserName(u"shared");
    shared->AddChild(NamedBox(u"y"));
    shared->AddChild(NamedBox(u"x"));
    auto* other = new KxOaExGroup;
    other->SetUserName(u"other");
    // The group named shared is reachable by two paths, through this group and directly from the
    // root.
    other->AddChild(shared);
    root->AddChild(shared);
    root->AddChild(other);

    // Without recursion only the root's own list is reordered. The shared group keeps y before x
    // until the recursive call below reaches it.
    root->SortChildren(false);
    EXPECT_EQ(ChildNames(shared), (std::vector<std::u16string>{u"y", u"x"}));
    EXPECT_EQ(ChildNames(root), (std::vector<std::u16string>{u"other", u"shared"}));
    root->SortChildren(true);
    EXPECT_EQ(ChildNames(shared), (std::vector<std::u16string>{u"x", u"y"}));
    KxOaBase::Release(root);
}

TEST_F(KxOaGroupTest, BoxOfTheChildrenPlacedByTheirTransforms) {
    auto* group = Held(new KxOaExGroup);
    KxLBox3f box;
    group->GetBoundingBox(&box, 0);
    // A group with nothing to measure returns a box whose minimum exceeds its maximum. Callers
    // have to test for that before using the corners, and a parent must not merge it as if it were
    // a real box.
    EXPECT_EQ(box.min.x, 1);
    EXPECT_EQ(box.max.x, 0);

    BoxNode* moved = NamedBox(u"moved");
    moved->AddAttribute(new KxOaExTrans({5, 0, 0}));
    group->AddChild(moved);
    group->AddChild(NamedBox(u"still"));
    group->AddChild(new KxOaExGroup);  // empty: adds nothing
    // The moved box covers 5 to 6 on x and the still one 0 to 1, so together they span 0 to 6. On
    // y and z both stay at 0 to 1.
    group->GetBoundingBox(&box, 0);
    EXPECT_EQ(box.min.x, 0);
    EXPECT_EQ(box.max.x, 6);
    EXPECT_EQ(box.min.y, 0);
    EXPECT_EQ(box.max.z, 1);
    KxOaBase::Release(group);
}

// Each group lists the next twice: 2^64 paths, one visit per node.
TEST_F(KxOaGroupTest, BoxOfSharedGroupsVisitsEachNodeOnce) {
    constexpr int kLevels = 64;
    BoxNode* leaf = NamedBox(u"leaf");
    KxOaNode* below = leaf;
    for (int level = 0; level < kLevels; ++level) {
        auto* group = new KxOaExGroup;
        group->AddAttribute(new KxOaExTrans({1, 0, 0}));
        group->AddChild(below);
        group->AddChild(below);
        // The chain is built from the leaf upwards and each new group holds the one below it, so
        // only the topmost group needs a reference from the test.
        below = group;
    }
    auto* top = Held(new KxOaExGroup);
    top->AddChild(below);
    for (int round = 0; round < 2; ++round) {
        KxLBox3f box;
        top->GetBoundingBox(&box, 0);
        // Each of the 64 groups shifts by 1 on x, so the leaf's 0 to 1 arrives as 64 to 65. A walk
        // along every path would never finish, so reaching this line already shows that shared
        // groups are not measured again.
        EXPECT_EQ(box.min.x, kLevels);
        EXPECT_EQ(box.max.x, kLevels + 1);
        EXPECT_EQ(box.max.y, 1);
    }
    // Each computation asks the leaf once; nothing is kept between them.
    EXPECT_EQ(leaf->boxCalls, 2);
    KxOaBase::Release(top);
}

TEST_F(KxOaGroupTest, MemoryUsageCountsChildrenOnce) {
    auto* group = Held(new KxOaExGroup);
    BoxNode* child = NamedBox(u"c");
    group->AddChild(child);
    group->AddChild(child);
    const uint64_t all = KxOaGetMemoryUsage(group, 0, 0);
    // The 16 bytes are two list entries of 8 bytes each, because the child is listed twice. The
    // child's own size still enters the sum only once.
    EXPECT_EQ(all, sizeof(KxOaExGroup) + 16 + KxOaGetMemoryUsage(child, 0, 0));
    // Only groups: the child's size is left out, the group's own pointers stay.
    EXPECT_EQ(KxOaGetMemoryUsage(group, KxOaGroup::GetClassType(), 0), sizeof(KxOaExGroup) + 16);
    KxOaBase::Release(group);
}

TEST_F(KxOaGroupTest, ClonesAndCopies) {
    auto* exGroup = Held(new KxOaExGroup);
    auto* plain = Held(new KxOaGroup);
    plain->SetUserName(u"plain");
    BoxNode* leaf = NamedBox(u"leaf");
    plain->AddChild(leaf);
    auto* inner = new KxOaGroup;
    inner->SetUserName(u"inner");
    plain->AddChild(inner);
    // The plain group now has two references, one from the test and one from this parent. The
    // count of 1 checked after the copy shows that the parent gave its reference up.
    exGroup->AddChild(plain);
    {
        // The context lives for this block only, so the checks that follow see the scene after it
        // is gone. Within one context, cloning the same object again must give the same result.
        KxOaCopyContext context;
        // A KxOaExGroup is copied in place: Clone returns the group itself and changes its child
        // list instead of producing a second group.
        EXPECT_EQ(exGroup->Clone(&context), exGroup);
        EXPECT_EQ(exGroup->Clone(&context), exGroup);
    }
    // The in-place copy put a new group in place of the plain one, and of the one inside it.
    ASSERT_EQ(exGroup->GetChildCount(), 1);
    auto* copied = static_cast<KxOaGroup*>(exGroup->GetChild(0));
    EXPECT_NE(copied, plain);
    EXPECT_EQ(copied->GetType(), KxOaExGroup::GetClassType());
    EXPECT_EQ(NameOf(copied), u"plain");
    ASSERT_EQ(copied->GetChildCount(), 2);
    EXPECT_EQ(copied->GetChild(0), leaf);  // nodes without a clone of their own are shared
    EXPECT_EQ(copied->GetChild(1)->GetType(), KxOaExGroup::GetClassType());
    EXPECT_EQ(NameOf(copied->GetChild(1)), u"inner");
    EXPECT_TRUE(copied->IsGroup());
    EXPECT_EQ(plain->GetRefCount(), 1u);

    {
        KxOaCopyContext context;
        // A plain group does get a new object, and that object is a KxOaExGroup. The second call
        // finds the first clone through the context and returns it instead of making another.
        KxOaSceneBase* first = plain->Clone(&context);
        EXPECT_NE(first, plain);
        EXPECT_EQ(first->GetType(), KxOaExGroup::GetClassType());
        EXPECT_EQ(plain->Clone(&context), first);
    }
    KxOaBase::Release(plain);
    KxOaBase::Release(exGroup);
}

TEST_F(KxOaGroupTest, StoredFormRoundTrips) {
    auto* group = Held(new KxOaExGroup);
    group->SetUserName(u"plant");
    group->SetClassUserName(KxUName::ConstructInternalFirst("Area", u"Area"));
    BoxNode* shared = NamedBox(u"pipe");
    group->AddChild(shared);
    // This inner group lists the same box as its parent, so the stream has to hold the box once
    // and refer back to it the second time.
    auto* inner = new KxOaGroup;
    inner->AddChild(shared);
    group->AddChild(inner);
    group->AddChild(NamedBox(u"valve"));

    for (int32_t version : {kKxOaStreamVersion, 22, 21, 1}) {
        SCOPED_TRACE(version);
        // Starting from -1 keeps an error that was never written from passing as success, which is
        // 0.
        int32_t error = -1;
        KxOaBase* read = RoundTrip(group, version, &error);
        ASSERT_EQ(error, 0);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetType(), KxOaExGroup::GetClassType());
        auto* back = static_cast<KxOaExGroup*>(read);
        EXPECT_EQ(NameOf(back), u"plant");
        ASSERT_NE(back->GetClassName(), nullptr);
        EXPECT_STREQ(back->GetClassName()->GetInternalName(), "Area");
        ASSERT_EQ(back->GetChildCount(), 3);
        // Leaves of this test keep their names from 22 only.
        if (version >= 22) {
            EXPECT_EQ(ChildNames(back), (std::vector<std::u16string>{u"pipe", u"", u"valve"}));
        }
        auto* backInner = static_cast<KxOaGroup*>(back->GetChild(1));
        // Storing keeps the exact type, so a plain group comes back plain, whereas cloning would
        // have turned it into a KxOaExGroup.
        ASSERT_EQ(backInner->GetType(), KxOaGroup::GetClassType());
        ASSERT_EQ(backInner->GetChildCount(), 1);
        EXPECT_EQ(backInner->GetChild(0), back->GetChild(0));  // one object, read back by reference
        // One reference comes from the outer group and one from the inner. A higher count would
        // mean that the reader had kept one for itself.
        EXPECT_EQ(back->GetChild(0)->GetRefCount(), 2u);
        KxOaBase::Release(back);
    }
    KxOaBase::Release(group);
}

TEST_F(KxOaGroupTest, OnlyTheConcreteGroupKeepsItsNamesBefore22) {
    auto* plain = Held(new KxOaGroup);
    plain->SetUserName(u"kept only from 22");
    for (int32_t version : {21, 22}) {
        int32_t error = -1;
        KxOaBase* read = RoundTrip(plain, version, &error);
        ASSERT_EQ(error, 0);
        ASSERT_NE(read, nullptr);
        // At version 21 a plain group comes back without its name and at 22 with it. The round
        // trip above shows a KxOaExGroup keeping its name even at version 1.
        EXPECT_EQ(NameOf(static_cast<KxOaNode*>(read)), version == 22 ? u"kept only from 22" : u"");
        KxOaBase::Release(read);
    }
    KxOaBase::Release(plain);
}

TEST_F(KxOaGroupTest, VersionZeroReadsAndDropsTheOldChangeRecord) {
    auto* group = Held(new KxOaGroup);
    // Serves as a marker behind the group's data. It can be read correctly only if the group's
    // Read consumed both old records exactly, neither too little nor too much.
    auto* after = Held(new KxOaExTrans({2, 0, 0}));
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 0);
        // The node's part and its old record, the children (none: every node of this version
        // brings a record of its own), then the group's old record.
        group->KxOaNode::Write(&writer);
        WriteEmptyRecord(writer, "KxOaNodeModified");
        group->WriteChildren(&writer);
        WriteEmptyRecord(writer, "KxOaGroupModified");
        KxOaWriteObject(&writer, after);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    // The buffer begins with the group's data and no reference before it, so the reader has
    // nothing to create an object from. The test supplies the group and calls Read on it directly.
    auto* back = Held(new KxOaGroup);
    KxUReadStream reader(&sink);
    BeginReadVersionZero(reader);
    back->Read(&reader);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(back->GetChildCount(), 0);
    // Both records are used up: what follows them comes next.
    KxOaBase* next = KxOaReadObject(&reader);
    EXPECT_EQ(reader.error, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetType(), KxOaExTrans::GetClassType());
    // No reference was ever counted for this object, so it is dropped as floating; Release would
    // take away a count that was never added.
    KxOaBase::DropFloating(next);
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(back);
    KxOaBase::Release(after);
    KxOaBase::Release(group);
}

}  // namespace

namespace {

// Adds streams that break the format's rules or stretch its limits. WriteNested builds them piece
// by piece, since many of them could not come from a real scene, and the reads must end with an
// error number and no object.
class KxOaGroupBadInputTest : public KxOaGroupTest {
protected:
    // The reference to group written at the current version, read back: the error and what came.
    KxOaBase* ReadBack(KxOaBase* object, int32_t* error) {
        KxUStreamBuffer sink;
        WriteOne(sink, object, kKxOaStreamVersion);
        return ReadOne(sink, error);
    }

    // depth groups, each the only child of the one before, written definition by definition
    // without the writer's recursion; the innermost holds tail when given, else nothing.
    void WriteNested(KxUStreamBuffer& sink, int32_t depth, KxOaBase* tail) {
        // One childless group stands for every level, so even a chain of 100000 groups needs only
        // this object in memory.
        auto* pattern = Held(new KxOaExGroup);
        const int32_t streamType = KxOaGetStreamTypeOf(KxOaExGroup::GetClassType());
        KxUWriteStream writer(&sink);
        BeginWrite(writer, kKxOaStreamVersion);
        for (int32_t level = 0; level < depth; ++level) {
            // Each definition is a number, the stream type, the node's part and a child count. The
            // next level's definition follows directly where the child belongs. A depth of 3
            // without a tail gives the numbers 100, 101 and 102 with the counts 1, 1 and 0.
            writer.WriteUInt32(uint32_t(100 + level));
            writer.WriteUInt32(uint32_t(streamType));
            pattern->KxOaNode::Write(&writer);
            const bool innermost = level == depth - 1;
            // Every level announces one child except an innermost group without a tail. With a
            // tail, the innermost group's count of 1 stands for the tail object written after the
            // loop.
            writer.WriteInt32Value(innermost && !tail ? 0 : 1);
        }
        if (tail) KxOaWriteObject(&writer, tail);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
        KxOaBase::Release(pattern);
    }
};

TEST_F(KxOaGroupBadInputTest, NestedDefinitionsWrittenByHandMatchTheWriter) {
    auto* outer = Held(new KxOaExGroup);
    auto* middle = new KxOaExGroup;
    outer->AddChild(middle);
    middle->AddChild(new KxOaExGroup);
    // Adding a child marks both the child and its group, while the pattern in WriteNested never
    // had a child added. Clearing all three groups puts both sides in the same state before their
    // bytes are compared.
    outer->ClearFlags();
    middle->ClearFlags();
    static_cast<KxOaNode*>(middle->GetChild(0))->ClearFlags();
    KxUStreamBuffer byWriter;
    WriteOne(byWriter, outer, kKxOaStreamVersion);
    KxUStreamBuffer byHand;
    // The tests below rely on this equality: if the writer's layout changes, this test fails first
    // and shows that WriteNested has to follow.
    WriteNested(byHand, 3, nullptr);
    EXPECT_EQ(byHand.GetLength(), byWriter.GetLength());
    EXPECT_EQ(0, std::memcmp(byHand.GetData(), byWriter.GetData(), byWriter.GetLength()));

    int32_t error = -1;
    KxOaBase* read = ReadOne(byHand, &error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<KxOaGroup*>(read)->GetChildCount(), 1);
    KxOaBase::Release(read);
    KxOaBase::Release(outer);
}

TEST_F(KxOaGroupBadInputTest, NullChildLeavesNoChildren) {
    // A group claiming two children, the second of them the null reference.
    KxUStreamBuffer withNull;
    BoxNode* dropped = Held(NamedBox(u"dropped"));
    {
        auto* pattern = Held(new KxOaExGroup);
        KxUWriteStream writer(&withNull);
        BeginWrite(writer, kKxOaStreamVersion);
        writer.WriteUInt32(100);
        writer.WriteUInt32(uint32_t(KxOaGetStreamTypeOf(KxOaExGroup::GetClassType())));
        pattern->KxOaNode::Write(&writer);
        // The count promises two children. The first is a good box and the second a null
        // reference, so the failure comes when one child has already been read, and that one must
        // not stay in the group either.
        writer.WriteInt32Value(2);
        KxOaWriteObject(&writer, dropped);
        KxOaWriteObject(&writer, nullptr);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
        KxOaBase::Release(pattern);
    }
    auto* group = Held(new KxOaExGroup);
    KxUReadStream reader(&withNull);
    BeginRead(reader);
    // Skips the number and the stream type, leaving the reader at the node's part. The test passes
    // in its own group because it needs to look at the children after the failure, when an
    // ordinary read would return null.
    reader.ReadUInt32();
    reader.ReadUInt32();
    group->Read(&reader);
    EXPECT_EQ(reader.error, 16);
    EXPECT_EQ(group->GetChildCount(), 0);
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(group);
    KxOaBase::Release(dropped);
}

TEST_F(KxOaGroupBadInputTest, ChildThatIsNoNodeGives24) {
    auto* transform = Held(new KxOaExTrans({1, 0, 0}));
    KxUStreamBuffer sink;
    // The outer group holds an inner one whose single child is the transform. An object of the
    // wrong kind gives 24, while null children, cycles and excessive depth give 16.
    WriteNested(sink, 2, transform);
    int32_t error = -1;
    KxOaBase* read = ReadOne(sink, &error);
    EXPECT_EQ(error, 24);
    EXPECT_EQ(read, nullptr);
    KxOaBase::Release(transform);
}

TEST_F(KxOaGroupBadInputTest, GroupListingItselfGives16AndNoCycle) {
    auto* group = Held(new KxOaExGroup);
    group->AddChild(NamedBox(u"fine"));
    group->AddChild(group);
    int32_t error = -1;
    KxOaBase* read = ReadBack(group, &error);
    // The group holds a reference to itself through its own list. Taking that entry out before the
    // final Release brings the count back to 1; otherwise the group would keep itself alive.
    group->RemoveChild(1);
    EXPECT_EQ(group->GetRefCount(), 1u);
    EXPECT_EQ(error, 16);
    EXPECT_EQ(read, nullptr);
    KxOaBase::Release(group);
}

TEST_F(KxOaGroupBadInputTest, ChildBackReferencingAnOpenGroupGives16) {
    auto* outer = Held(new KxOaExGroup);
    auto* inner = new KxOaExGroup;
    outer->AddChild(inner);
    inner->AddChild(NamedBox(u"leaf"));
    // The inner group points back at the outer one, whose own read is still under way when this
    // entry is reached. That is what separates a cycle from sharing.
    inner->AddChild(outer);
    int32_t error = -1;
    KxOaBase* read = ReadBack(outer, &error);
    // Breaks the cycle in the source objects, with the leaf at 0 and the outer group at 1, so that
    // releasing the outer group can free both.
    inner->RemoveChild(1);
    EXPECT_EQ(error, 16);
    EXPECT_EQ(read, nullptr);
    KxOaBase::Release(outer);

    // A group whose read has finished may be listed again: a shared group, not a cycle.
    auto* root = Held(new KxOaExGroup);
    auto* shared = new KxOaExGroup;
    root->AddChild(shared);
    root->AddChild(shared);
    read = ReadBack(root, &error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    auto* back = static_cast<KxOaGroup*>(read);
    ASSERT_EQ(back->GetChildCount(), 2);
    EXPECT_EQ(back->GetChild(0), back->GetChild(1));
    KxOaBase::Release(read);
    KxOaBase::Release(root);
}

TEST_F(KxOaGroupBadInputTest, DeepNestingEndsAtTheReadersLimit) {
    KxUStreamBuffer sink;
    WriteNested(sink, 100000, nullptr);
    int32_t error = -1;
    KxOaBase* read = ReadOne(sink, &error);
    EXPECT_EQ(error, 16);
    EXPECT_EQ(read, nullptr);

    // Below the limit the chain reads whole.
    KxUStreamBuffer shallow;
    WriteNested(shallow, 999, nullptr);
    read = ReadOne(shallow, &error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    int32_t depth = 1;
    // Counts the chain from the outermost group, starting at 1 and adding one for each single
    // child. The innermost group has no children and ends the walk, at 999.
    for (auto* group = static_cast<KxOaGroup*>(read); group->GetChildCount() == 1;
         group = static_cast<KxOaGroup*>(group->GetChild(0)))
        ++depth;
    EXPECT_EQ(depth, 999);
    KxOaBase::Release(read);
}

// Groups defined one after another, each listing the one before, nest two definitions deep but
// build a chain as high as the file is long: the read refuses a group above the same limit.
TEST_F(KxOaGroupBadInputTest, ChainsOfGroupsDefinedInTurnEndAtTheSameLimit) {
    const auto chainOfHeight = [&](int32_t height) {
        auto* root = Held(new KxOaExGroup);
        KxOaExGroup* below = nullptr;
        // The root counts as one level, so height minus one groups are made. Each holds the group
        // made before it, and the root lists them all from the lowest up. Every definition
        // therefore finds its child already defined and only refers to it.
        for (int32_t level = 1; level < height; ++level) {
            auto* group = new KxOaExGroup;
            if (below) group->AddChild(below);
            root->AddChild(group);
            below = group;
        }
        return root;
    };
    // 1000 is the greatest height that reads, and 1001 the first that is refused. The far larger
    // 5000 shows that the error stays the same well beyond the limit.
    for (const auto& [height, error] : {std::pair{1000, 0}, std::pair{1001, 16}, std::pair{5000, 16}}) {
        SCOPED_TRACE(height);
        KxOaExGroup* root = chainOfHeight(height);
        int32_t readError = -1;
        KxOaBase* read = ReadBack(root, &readError);
        EXPECT_EQ(readError, error);
        EXPECT_EQ(read != nullptr, error == 0);
        if (read) {
            const auto* group = static_cast<const KxOaGroup*>(read);
            EXPECT_EQ(group->GetChildCount(), height - 1);
            KxOaBase::Release(read);
        }
        KxOaBase::Release(root);
    }
}

}  // namespace

namespace {

// Records every root it is told about.
class RootObserver : public KxOaPathLinkObserver {
public:
    using KxOaPathLinkObserver::KxOaPathLinkObserver;
    // Keeps only the address. The links are going away when this is called, so tests compare the
    // pointers with ones noted earlier and do not follow them.
    void OnLinksDestroyed(KxOaInstanceLink* root) override { roots.push_back(root); }
    std::vector<KxOaInstanceLink*> roots;
};

// Groups placed in a partition whose instance tree the partition builds.
class KxOaPlacedGroupTest : public KxOaGroupTest {
protected:
    void SetUp() override {
        KxOaGroupTest::SetUp();
        KxOaPartition::Initialise();
    }
    void TearDown() override {
        KxOaPartition::Terminate();
        KxOaGroupTest::TearDown();
    }

    // A held partition over the children, its tree built.
    static KxOaPartition* Placed(std::initializer_list<KxOaNode*> children, uint32_t kind = 2) {
        auto* partition = Held(new KxOaPartition(kind));
        for (KxOaNode* child : children) partition->AddChild(child);
        // Runs after all children are in, because the tests expect the links to mirror the
        // finished child lists. The caller must release the partition that is returned.
        partition->BuildInstanceLinks(nullptr, partition, false);
        return partition;
    }
    // Follows the sibling chain of one occurrence. Comparing the result with Children checks the
    // rule that each occurrence lists its links in the order of the group's children.
    static std::vector<KxOaNode*> LinkedChildren(const KxOaInstanceLink* link) {
        std::vector<KxOaNode*> nodes;
        for (KxOaInstanceLink* child = link->firstChild; child; child = child->nextSibling)
            nodes.push_back(child->node);
        return nodes;
    }
    static std::vector<KxOaNode*> Children(const KxOaGroup* group) {
        return std::vector<KxOaNode*>(group->Children().Begin(), group->Children().End());
    }
};

TEST_F(KxOaPlacedGroupTest, ReplacingAChildOfAPlacedGroupRemovesThenInserts) {
    auto* group = new RecordingGroup;
    BoxNode* old = NamedBox(u"old");
    group->AddChild(old);
    KxOaPartition* partition = Placed({group});
    partition->ClearFlags();
    group->ClearFlags();
    std::vector<uint32_t> heard;
    KxOaSensor sensor;
    // The lambda captures nothing and gets the vector through its context argument. Flags were
    // cleared before this point, so only what the replacement causes is heard.
    sensor.callback = [](KxOaSensor*, uint32_t flags, void* context) {
        static_cast<std::vector<uint32_t>*>(context)->push_back(flags);
    };
    sensor.context = &heard;
    sensor.Attach(partition);
    RootObserver observer(partition);
    // Fetched before the replacement, because the link is freed during it and only its address can
    // be compared later.
    KxOaInstanceLink* oldLink = old->GetFirstLink();
    ASSERT_NE(oldLink, nullptr);

    group->calls.clear();
    BoxNode* replacement = NamedBox(u"new");
    group->ReplaceChild(0, replacement);
    // The group sends removal and addition separately. The sensor on the partition hears 8 and
    // then 12, which is 8 and 4 combined, so its second notice still includes the removal.
    EXPECT_EQ(group->calls, (std::vector<uint32_t>{8, 4}));
    EXPECT_EQ(heard, (std::vector<uint32_t>{8, 12}));
    // The old child's occurrence was freed before the child went; the newcomer is marked new.
    EXPECT_EQ(observer.roots, std::vector<KxOaInstanceLink*>{oldLink});
    EXPECT_TRUE(LinkedChildren(group->GetFirstLink()).empty());
    EXPECT_EQ(group->GetChild(0), replacement);
    EXPECT_EQ(replacement->GetOwnChanges() & 4u, 4u);
    sensor.Attach(nullptr);
    KxOaBase::Release(partition);
}

TEST_F(KxOaPlacedGroupTest, ReplacingAChildByItselfKeepsIt) {
    auto* group = new KxOaExGroup;
    BoxNode* only = NamedBox(u"only");
    group->AddChild(only);
    KxOaPartition* partition = Placed({group});
    // A placed group removes first and inserts afterwards, and the group's reference is the only
    // one this child has. The child must survive the moment between the two steps and end up with
    // a count of 1 again.
    group->ReplaceChild(0, only);
    ASSERT_EQ(group->GetChildCount(), 1);
    EXPECT_EQ(group->GetChild(0), only);
    EXPECT_EQ(only->GetRefCount(), 1u);
    EXPECT_EQ(NameOf(only), u"only");
    KxOaBase::Release(partition);
}

TEST_F(KxOaPlacedGroupTest, RemovingAChildOfAGroupOccurringTwiceTellsEachObserverTwice) {
    BoxNode* leaf = NamedBox(u"leaf");
    KxOaExGroup* group = new KxOaExGroup;
    group->AddChild(leaf);
    group->AddChild(NamedBox(u"stays"));
    KxOaPartition* partition = Placed({group, group});
    RootObserver first(partition);
    RootObserver second(partition);
    std::vector<KxOaInstanceLink*> leafLinks;
    // The group is listed twice in the partition, so the leaf has two links, chained through
    // nextInstance. They are collected before the removal destroys them.
    for (KxOaInstanceLink* link = leaf->GetFirstLink(); link; link = link->nextInstance)
        leafLinks.push_back(link);
    ASSERT_EQ(leafLinks.size(), 2u);

    group->RemoveChild(0);
    for (RootObserver* observer : {&first, &second}) {
        ASSERT_EQ(observer->roots.size(), 2u);
        // The search accepts either order of the two reports; only their number and the links
        // themselves are fixed.
        EXPECT_NE(std::find(observer->roots.begin(), observer->roots.end(), leafLinks[0]),
                  observer->roots.end());
        EXPECT_NE(std::find(observer->roots.begin(), observer->roots.end(), leafLinks[1]),
                  observer->roots.end());
    }
    for (KxOaInstanceLink* link = group->GetFirstLink(); link; link = link->nextInstance)
        EXPECT_EQ(LinkedChildren(link), Children(group));
    KxOaBase::Release(partition);
}

TEST_F(KxOaPlacedGroupTest, RemovingAChildOfAContainerThrowsItsTreeAway) {
    // Held separately, so this partition outlives the container and is released on its own at the
    // end.
    KxOaPartition* inner = Held(new KxOaPartition(2));
    inner->AddChild(NamedBox(u"in"));
    KxOaPartition* container = Placed({inner, NamedBox(u"beside")}, KxOaPartition::kContainer);
    KxOaInstanceLink* root = container->GetFirstLink();
    ASSERT_NE(root, nullptr);
    RootObserver observer(container);
    container->RemoveChild(1);
    // A container reports its own root link once and is left without any link. In an ordinary
    // partition only the links of the removed child are reported and the rest of the tree stays.
    EXPECT_EQ(observer.roots, std::vector<KxOaInstanceLink*>{root});
    EXPECT_EQ(container->GetFirstLink(), nullptr);
    EXPECT_EQ(container->GetChildCount(), 1);
    KxOaBase::Release(container);
    KxOaBase::Release(inner);
}

TEST_F(KxOaPlacedGroupTest, SortingRethreadsEveryOccurrenceInTheNewOrder) {
    BoxNode* b = NamedBox(u"b");
    BoxNode* a = NamedBox(u"A");
    BoxNode* unnamed = NamedBox(nullptr);
    auto* group = new KxOaExGroup;
    for (KxOaNode* child :
         {static_cast<KxOaNode*>(b), static_cast<KxOaNode*>(a), static_cast<KxOaNode*>(unnamed)})
        group->AddChild(child);
    KxOaPartition* partition = Placed({group, group});
    group->SortChildren(false);
    EXPECT_EQ(Children(group), (std::vector<KxOaNode*>{a, b, unnamed}));
    // Counted so that the loop's checks cannot pass by never running: the group is listed twice
    // and must show two occurrences.
    int32_t occurrences = 0;
    for (KxOaInstanceLink* link = group->GetFirstLink(); link; link = link->nextInstance, ++occurrences) {
        EXPECT_EQ(LinkedChildren(link), Children(group));
        for (KxOaInstanceLink* child = link->firstChild; child; child = child->nextSibling)
            EXPECT_EQ(child->parent, link);
    }
    EXPECT_EQ(occurrences, 2);
    KxOaBase::Release(partition);
}

TEST_F(KxOaPlacedGroupTest, SortingAGroupHoldingAChildTwiceKeepsOneLinkPerSlot) {
    BoxNode* twice = NamedBox(u"m");
    auto* group = new KxOaExGroup;
    group->AddChild(twice);
    group->AddChild(NamedBox(u"z"));
    group->AddChild(twice);
    group->AddChild(NamedBox(u"a"));
    KxOaPartition* partition = Placed({group, group});
    // The box named m sits in slots 0 and 2. Sorting turns m, z, m, a into a, m, m, z, which
    // brings both entries for the same node next to each other.
    group->SortChildren(true);
    ASSERT_EQ(group->GetChildCount(), 4);
    EXPECT_EQ(NameOf(group->GetChild(0)), u"a");
    EXPECT_EQ(group->GetChild(1), twice);
    EXPECT_EQ(group->GetChild(2), twice);
    EXPECT_EQ(NameOf(group->GetChild(3)), u"z");
    // Each occurrence lists four distinct links in the children's order: no link twice, no cycle.
    for (KxOaInstanceLink* link = group->GetFirstLink(); link; link = link->nextInstance) {
        std::vector<KxOaInstanceLink*> seen;
        // The bound of 8 is twice the expected four links. If the chain ever ran in a circle, the
        // walk would stop there and fail the size check instead of looping forever.
        for (KxOaInstanceLink* child = link->firstChild; child && seen.size() < 8; child = child->nextSibling)
            seen.push_back(child);
        ASSERT_EQ(seen.size(), 4u);
        // Both middle slots show the same node but need separate links, because one link has a
        // single nextSibling and cannot stand in two places.
        EXPECT_NE(seen[1], seen[2]);
        EXPECT_EQ(LinkedChildren(link), Children(group));
    }
    KxOaBase::Release(partition);
}

}  // namespace

}  // namespace group_test
