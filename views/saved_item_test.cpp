/*
 * Exercises the prototype registry, the parts of an item, child lists, the binary form and the
 * GUID index against real folders and small item kinds made for the tests. The fixture brings up a
 * registry with folders (type 4) and plain items (type 2), which reading back by type id depends
 * on. Several tests start from SampleTree and reach its items by position. The binary tests fill a
 * buffer through Fill, then read it with the same schemaVersion, since the layout follows the
 * version.
 */
#include "views/saved_item.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/model_action.h"
#include "math/transform.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "views/group_item.h"
#include "views/saved_item_index.h"
#include "views/saved_item_testing.h"

namespace saved_item_test {

namespace {

using saved_item_testing::PlainItem;

// Turns a null item or a null name into empty text, because a std::u16string must not be built
// from null.
std::u16string Name(const KxOpSavedItem* item) {
    return item && item->GetName() ? std::u16string(item->GetName()) : u"";
}

// Equal arguments give equal GUIDs, so a test can make a clash on purpose.
KxUGuid Guid(uint32_t first) {
    KxUGuid guid;
    const uint8_t tail[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    guid.FromFields(first, 1, 1, tail);
    return guid;
}

// Counts what its groups pass on to it, and answers as a view would.
class RecordingItem : public PlainItem {
public:
    // Without this override a clone would be a bare PlainItem and lose the counters.
    KxOpSavedItem* Clone() const override { return new RecordingItem(*this); }
    bool ContainsView() const override { return true; }
    void ApplyTransform(const KxLTransform3f&) override { ++transforms; }
    void OnModelAction(KxOpModelAction&) override { ++actions; }
    int32_t transforms = 0;
    int32_t actions = 0;
};

class KxOpSavedItemTest : public ::testing::Test {
protected:
    // The registry takes over the prototype here, so nothing in the fixture deletes it. Its key 2
    // comes from the type id PlainItem passes to its base; GetKind gives 3 and plays no part in
    // the lookup.
    KxOpSavedItemTest() {
        KxOpSavedItem::Init();
        KxOpSavedItem::RegisterPrototype(new PlainItem, u"cutview");
    }
    ~KxOpSavedItemTest() override {
        // Unregistering comes before Term, while the fixture's own Init still keeps the registry
        // up.
        KxOpSavedItem::UnregisterPrototype(KxOpSavedItem::eTypeCutView);
        KxOpSavedItem::Term();
    }

    // Writes the words and what write adds at the version into a buffer.
    template <typename Write>
    static void Fill(KxUStreamBuffer* buffer, int32_t version, Write write) {
        KxUWriteStream writer(buffer);
        // A failed ASSERT returns from Fill only; the calling test goes on with whatever the
        // buffer holds.
        ASSERT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = version;
        write(writer);
        ASSERT_TRUE(writer.End());
    }

    // A folder "top" holding a plain item "p" (with a comment and a GUID) and a folder "sub" with
    // a plain item "q".
    static std::unique_ptr<KxOpFolderItem> SampleTree() {
        auto top = std::make_unique<KxOpFolderItem>();
        top->SetName(u"top");
        auto* p = new PlainItem(u"p");
        p->SetGuid(Guid(1));
        // The id 7 and the active status are looked for again in the binary test, where old
        // versions lose them.
        p->GetComments().Append(new KxOpComment(u"look here", KxOpComment::eCOMMENT_ACTIVE, u"ann", 7));
        // The folder owns its children from here on, so deleting top frees the whole tree.
        top->AppendChild(p);
        auto* sub = new KxOpFolderItem;
        sub->SetName(u"sub");
        sub->AppendChild(new PlainItem(u"q"));
        top->AppendChild(sub);
        return top;
    }
};

}  // namespace

TEST_F(KxOpSavedItemTest, TheRegistryKeysPrototypesByTypeId) {
    EXPECT_EQ(std::u16string(KxOpSavedItem::GetTypeName(4)), u"viewfolder");
    EXPECT_EQ(KxOpSavedItem::GetTypeIdByName(u"viewfolder"), 4);
    // Type names are compared exactly, case included.
    EXPECT_EQ(KxOpSavedItem::GetTypeIdByName(u"ViewFolder"), -1);
    EXPECT_EQ(KxOpSavedItem::GetTypeName(3), nullptr);
    auto* second = new PlainItem;
    EXPECT_FALSE(KxOpSavedItem::RegisterPrototype(second, u"other")) << "type 2 is taken";
    // A refused prototype still belongs to the caller.
    delete second;
    std::unique_ptr<KxOpSavedItem> made(KxOpSavedItem::CreateByTypeId(4));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsGroup());
    EXPECT_EQ(made->GetKind(), 4);
    EXPECT_EQ(KxOpSavedItem::CreateByTypeId(70), nullptr);
    EXPECT_FALSE(KxOpSavedItem::UnregisterPrototype(70));

    // The fixture's Init already holds one count, so this pair goes to two and back to one, and
    // the registry with its prototypes has to survive it.
    KxOpSavedItem::Init();
    KxOpSavedItem::Term();
    EXPECT_EQ(KxOpSavedItem::GetTypeIdByName(u"cutview"), 2) << "a second Init only counts";
}

TEST_F(KxOpSavedItemTest, TypeFlagsStayApartFromTheTypeId) {
    PlainItem item;
    item.SetTypeFlags(0x30000000u);
    EXPECT_EQ(item.GetTypeId(), 2);
    EXPECT_EQ(item.GetTypeFlags(), 0x30000000u);
    // The flags are replaced, not added: 0x30000002 becomes 0x10000002.
    item.SetTypeFlags(0x10000000u);
    EXPECT_EQ(item.GetTypeFlags(), 0x10000000u);
    // Bit 0x4 lies outside the flag mask 0x30000000, so it is dropped; let through, it would turn
    // type id 2 into 6.
    item.SetTypeFlags(0x4u);
    EXPECT_EQ(item.GetTypeId(), 2);
    EXPECT_EQ(item.GetTypeFlags(), 0u);
}

TEST_F(KxOpSavedItemTest, CopiesAreDeepKeepTheGuidAndExchangingTwiceRestores) {
    std::unique_ptr<KxOpFolderItem> top = SampleTree();
    std::unique_ptr<KxOpSavedItem> clone(top->Clone());
    auto* copy = static_cast<KxOpFolderItem*>(clone.get());
    ASSERT_EQ(copy->GetChildCount(), 2);
    // A clone starts outside any group, while the children inside it must point at the clone and
    // not at the source folder.
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetChild(0)->GetParent(), copy);
    EXPECT_NE(copy->GetChild(0), top->GetChild(0));
    // Clone keeps GUIDs, so source and copy clash if both enter one index without eResolveClashes;
    // Duplicate is the call that gives fresh ones.
    EXPECT_TRUE(copy->GetChild(0)->GetGuid().Equals(Guid(1)));
    ASSERT_EQ(copy->GetChild(0)->GetComments().GetCount(), 1);
    // Different pointers with equal content show a deep copy: sharing the comment would have both
    // lists owning it.
    EXPECT_NE(copy->GetChild(0)->GetComments().GetAt(0), top->GetChild(0)->GetComments().GetAt(0));
    EXPECT_TRUE(copy->GetChild(0)->GetComments().GetAt(0)->Equals(*top->GetChild(0)->GetComments().GetAt(0)));
    EXPECT_EQ(Name(static_cast<KxOpGroupItem*>(copy->GetChild(1))->GetChild(0)), u"q");

    PlainItem a(u"a");
    a.GetComments().Append(new KxOpComment(u"x", 0, u"u", 1));
    PlainItem b(u"b");
    // Name and comments swap together: a goes from one comment to none and b from none to one, and
    // the second call reverses both.
    a.ExchangeParts(b, KxOpSavedItem::ePartName | KxOpSavedItem::ePartComments);
    EXPECT_EQ(Name(&a), u"b");
    EXPECT_EQ(b.GetComments().GetCount(), 1);
    EXPECT_EQ(a.GetComments().GetCount(), 0);
    a.ExchangeParts(b, KxOpSavedItem::ePartName | KxOpSavedItem::ePartComments);
    EXPECT_EQ(Name(&a), u"a");
    EXPECT_EQ(a.GetComments().GetCount(), 1);

    KxOpFolderItem target;
    target.AppendChild(new PlainItem(u"old"));
    // Assign replaces the children instead of adding to them: "old" goes, leaving 2 and not 3.
    target.Assign(*top);
    EXPECT_EQ(Name(&target), u"top");
    ASSERT_EQ(target.GetChildCount(), 2);
    EXPECT_EQ(Name(target.GetChild(0)), u"p");
}

TEST_F(KxOpSavedItemTest, ChildListsFindAndNameAsTheirCallersExpect) {
    std::unique_ptr<KxOpFolderItem> top = SampleTree();
    auto* sub = static_cast<KxOpGroupItem*>(top->GetChild(1));
    // The search goes below the direct children, as q lies inside sub; the IndexOf calls that
    // follow give positions in top's own list.
    EXPECT_EQ(Name(top->FindByName(u"q")), u"q");
    EXPECT_EQ(top->FindByName(u"top"), nullptr) << "the group itself is not searched";
    EXPECT_EQ(top->IndexOfChildByName(u"sub"), 1);
    EXPECT_EQ(top->IndexOfChildByGuid(Guid(1)), 0);
    EXPECT_EQ(top->IndexOfChild(sub), 1);
    EXPECT_TRUE(top->Contains(sub->GetChild(0)));
    EXPECT_FALSE(sub->Contains(top.get()));

    PlainItem* q = static_cast<PlainItem*>(sub->GetChild(0));
    // While sub is q's parent this append does nothing. To move an item, take it out with
    // RemoveChildAt, which clears its parent and hands it to the caller, then insert it elsewhere.
    top->AppendChild(q);
    EXPECT_EQ(top->GetChildCount(), 2) << "an item in a group is not taken by another";
    KxOpSavedItem* removed = sub->RemoveChildAt(0);
    EXPECT_EQ(removed->GetParent(), nullptr);
    top->InsertChild(0, removed);
    EXPECT_EQ(top->GetChild(0), removed);
    EXPECT_EQ(removed->GetParent(), top.get());

    KxUString name;
    top->AppendChild(new PlainItem(u"view"));
    // The result tells whether the wanted name had to change: "fresh" is free and comes back as it
    // is with false, "view" is taken and becomes "view (1)" with true.
    EXPECT_FALSE(top->UniqueChildName(&name, u"fresh", nullptr));
    EXPECT_EQ(std::u16string(name.GetData()), u"fresh");
    EXPECT_TRUE(top->UniqueChildName(&name, u"view", nullptr));
    EXPECT_EQ(std::u16string(name.GetData()), u"view (1)");
}

TEST_F(KxOpSavedItemTest, GroupsPassTransformsAndModelActionsToEveryItemBelow) {
    std::unique_ptr<KxOpFolderItem> top = SampleTree();
    auto* sub = static_cast<KxOpGroupItem*>(top->GetChild(1));
    // PlainItem has a cut view's type id but inherits the base answer false, so the type id alone
    // does not make a group report a view.
    EXPECT_FALSE(top->ContainsView());
    auto* recording = new RecordingItem;
    // Placed two levels below top, so the counts of 1 show that sub passes each call on, and does
    // so once.
    sub->AppendChild(recording);
    EXPECT_TRUE(top->ContainsView());
    KxLTransform3f transform;
    top->ApplyTransform(transform);
    KxOpModelAction action(KxOpModelAction::eFilter);
    top->OnModelAction(action);
    EXPECT_EQ(recording->transforms, 1);
    EXPECT_EQ(recording->actions, 1);
    KxLVec3f point;
    // A group has no place of its own, whatever its children hold.
    EXPECT_FALSE(top->GetLocation(&point));
}

TEST_F(KxOpSavedItemTest, TheBinaryFormTravelsByVersion) {
    std::unique_ptr<KxOpFolderItem> top = SampleTree();
    struct Case {
        int32_t version;
        bool guid;
    };
    // 246 and 245 stand on either side of the GUID limit: the GUID travels only above
    // eGuidVersion. 449 also carries the extra records, and 3 is the first version with a comment
    // list.
    for (const Case c : {Case{449, true}, Case{246, true}, Case{245, false}, Case{3, false}}) {
        SCOPED_TRACE(c.version);
        KxUStreamBuffer buffer;
        Fill(&buffer, c.version, [&](KxUWriteStream& w) { KxOpSavedItem::WriteItem(w, top.get()); });
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = c.version;
        std::unique_ptr<KxOpSavedItem> read(KxOpSavedItem::ReadItem(reader, nullptr));
        EXPECT_EQ(reader.error, 0);
        ASSERT_NE(read, nullptr);
        // The cast holds only if type id 4 in the stream led to a clone of the folder prototype.
        auto* folder = dynamic_cast<KxOpFolderItem*>(read.get());
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(Name(folder), u"top");
        ASSERT_EQ(folder->GetChildCount(), 2);
        const KxOpSavedItem* p = folder->GetChild(0);
        EXPECT_EQ(Name(p), u"p");
        EXPECT_EQ(p->GetParent(), folder);
        EXPECT_EQ(p->HasGuid(), c.guid);
        ASSERT_EQ(p->GetComments().GetCount(), 1);
        const KxOpComment* comment = p->GetComments().GetAt(0);
        EXPECT_EQ(std::u16string(comment->body), u"look here");
        // Comment ids travel from version 47 and the status from 52, so version 3 gives 0 for both
        // and the other three cases give 7 and 1.
        EXPECT_EQ(comment->id, c.version >= 47 ? 7 : 0);
        EXPECT_EQ(comment->status, c.version >= 52 ? 1 : 0);
        EXPECT_EQ(Name(static_cast<const KxOpGroupItem*>(folder->GetChild(1))->GetChild(0)), u"q");
    }

    KxUStreamBuffer old;
    // Version 2 by hand: type word, wide name, then one 8-bit comment text. Two items follow each
    // other, so the second reads properly only if the first took exactly its own bytes. An empty
    // text must give no comment instead of an empty one.
    Fill(&old, 2, [](KxUWriteStream& w) {
        w.WriteKind11Word(2);
        w.WriteWideString(u"old");
        w.WriteString("a remark");
        w.WriteKind11Word(2);
        w.WriteWideString(u"older");
        w.WriteString("");
    });
    KxUReadStream reader(&old);
    ASSERT_TRUE(reader.Begin(false, false));
    reader.schemaVersion = 2;
    std::unique_ptr<KxOpSavedItem> first(KxOpSavedItem::ReadItem(reader, nullptr));
    std::unique_ptr<KxOpSavedItem> second(KxOpSavedItem::ReadItem(reader, nullptr));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->GetComments().GetCount(), 1);
    EXPECT_EQ(std::u16string(first->GetComments().GetAt(0)->body), u"a remark");
    EXPECT_EQ(std::u16string(first->GetComments().GetAt(0)->user), u"");
    EXPECT_EQ(second->GetComments().GetCount(), 0);
}

TEST_F(KxOpSavedItemTest, DamagedChildListsEndWithError16AndKeepWhatWasRead) {
    struct Case {
        const char* name;
        std::vector<uint32_t> types;  // the children's type ids after a count of 2
        int32_t count;
        int32_t read;
        int32_t error;  // -1: any, as the data ends
    };
    // Reading stops at the first bad child and keeps those before it: types 2 and 3 leave one
    // child. 0x80000002 is negative as an int32_t. The count of 1000000 must not be believed; one
    // child arrives and then the data runs out.
    const Case cases[] = {
        {"an empty slot", {2, 3}, 2, 1, 16},
        {"an unregistered type", {70}, 2, 0, 16},
        {"a negative type", {0x80000002u}, 2, 0, 16},
        {"a negative count", {}, -1, 0, 16},
        {"more children than the data", {2}, 1000000, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer buffer;
        Fill(&buffer, 449, [&](KxUWriteStream& w) {
            w.WriteInt32Value(c.count);
            for (uint32_t type : c.types) {
                w.WriteKind11Word(type);
                // Other types get no body, since the reader has to give up at the type word.
                if (type == 2) PlainItem(u"x").WriteBinary(w);
            }
        });
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = 449;
        KxOpFolderItem folder;
        // Must be gone after the read, even a failed one: the expected counts do not include it.
        folder.AppendChild(new PlainItem(u"before"));
        folder.ReadChildrenBinary(reader, nullptr);
        if (c.error < 0) {
            EXPECT_NE(reader.error, 0);
        } else {
            EXPECT_EQ(reader.error, c.error);
        }
        EXPECT_EQ(folder.GetChildCount(), c.read);
        for (int32_t i = 0; i < folder.GetChildCount(); ++i)
            EXPECT_EQ(folder.GetChild(i)->GetParent(), &folder);
    }
}

TEST_F(KxOpSavedItemTest, FoldersNestedPastTheLimitAreRefused) {
    for (const int32_t depth : {200, 100000}) {
        SCOPED_TRACE(depth);
        KxUStreamBuffer buffer;
        Fill(&buffer, 449, [&](KxUWriteStream& w) {
            // Each round writes a child count of 1 and the start of one folder. The next round's
            // count belongs to that folder, which nests them, and the final 0 closes the
            // innermost. The fields follow the version 449 layout and must change with it.
            for (int32_t i = 0; i < depth; ++i) {
                w.WriteInt32Value(1);
                w.WriteKind11Word(4);
                w.WriteWideString(u"f");
                w.WriteInt32Value(0);  // no comments
                KxUGuid().Write(w);
                w.WriteInt32Value(0);  // no extra records
            }
            w.WriteInt32Value(0);
        });
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = 449;
        KxOpFolderItem folder;
        folder.ReadChildrenBinary(reader, nullptr);
        // 200 levels must read without error; 100000 must end in error 16.
        EXPECT_EQ(reader.error, depth > 256 ? 16 : 0);
    }
}

TEST_F(KxOpSavedItemTest, TheIndexFollowsItsFlags) {
    std::unique_ptr<KxOpFolderItem> top = SampleTree();
    KxOpSavedItem* p = top->GetChild(0);
    auto* sub = static_cast<KxOpGroupItem*>(top->GetChild(1));
    KxOpSavedItem* q = sub->GetChild(0);

    KxOpSavedItemIndex index;
    // sub and q have no GUID, so they count as added without getting an entry.
    EXPECT_TRUE(index.Add(top.get(), KxOpSavedItemIndex::eRecursive | KxOpSavedItemIndex::eDescendantsOnly));
    EXPECT_EQ(index.GetCount(), 1) << "only p has a GUID";
    EXPECT_EQ(index.Find(Guid(1)), p);
    EXPECT_TRUE(index.Add(p, 0)) << "already there";

    // p is found under its own GUID and stays a single entry; sub and q get GUIDs, which makes 3.
    EXPECT_TRUE(index.Add(top.get(), KxOpSavedItemIndex::eRecursive | KxOpSavedItemIndex::eDescendantsOnly |
                                         KxOpSavedItemIndex::eAssignMissing));
    EXPECT_EQ(index.GetCount(), 3);
    EXPECT_TRUE(q->HasGuid());
    EXPECT_FALSE(top->HasGuid()) << "the root itself is left out";

    PlainItem twin(u"twin");
    twin.SetGuid(Guid(1));
    // p holds this GUID, so the twin is refused until eResolveClashes gives it another; p's entry
    // stays as it was.
    EXPECT_FALSE(index.Add(&twin, 0));
    EXPECT_TRUE(index.Add(&twin, KxOpSavedItemIndex::eResolveClashes));
    EXPECT_FALSE(twin.GetGuid().Equals(Guid(1)));
    EXPECT_EQ(index.Find(twin.GetGuid()), &twin);

    // Takes out sub and q, so the four entries become p and twin; removing twin leaves 1.
    index.RemoveTree(sub);
    EXPECT_EQ(index.Find(q->GetGuid()), nullptr);
    EXPECT_EQ(index.Find(Guid(1)), p);
    index.Remove(&twin);
    EXPECT_EQ(index.GetCount(), 1);
    // The copy has a map of its own, so clearing the source does not empty it.
    KxOpSavedItemIndex other(index);
    index.Clear();
    EXPECT_EQ(other.Find(Guid(1)), p);
    EXPECT_EQ(index.Find(Guid(1)), nullptr);
}

}  // namespace saved_item_test
