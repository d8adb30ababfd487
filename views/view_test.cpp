/*
 * Tests trees of saved views: sorting, merging, paths, GUIDs, redlines, and their binary and XML
 * forms, along with the section volumes and view elements that build on the same values. The
 * saved-item tests build small trees by hand, run one operation and compare names, pointers or
 * counts. RoundTrip sends an item through an archive in memory at a chosen schema version,
 * ReaderOf opens XML text, and ExpectSameTree checks the sample tree after either form. The
 * fixture has to start the data, XML and view runtimes before a test body runs.
 */
#include "views/view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/element_context.h"
#include "kernel/element_item_path.h"
#include "kernel/element_record.h"
#include "kernel/model_action.h"
#include "math/line_plane.h"
#include "math/transform.h"
#include "runtime/data.h"
#include "runtime/string.h"
#include "scene/archive.h"
#include "storage/guid.h"
#include "storage/object_stream.h"
#include "storage/progress.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"
#include "testing/osmesa_viewer.h"
#include "testing/runtime_scope.h"
#include "views/anim_view.h"
#include "views/cut_view.h"
#include "views/group_item.h"
#include "views/saved_item_index.h"
#include "views/section_volume.h"
#include "views/view_testing.h"
#include "views/view_value_element.h"

namespace view_test {

namespace {

// Gives the same empty text for a null item and for an item without a name, so comparisons need no
// null check of their own.
std::u16string Name(const KxOpSavedItem* item) {
    return item && item->GetName() ? std::u16string(item->GetName()) : u"";
}

// Returns the pointer in its own type, so an item can be made, named and appended in one
// expression and still be kept as a view or folder.
template <typename Item>
Item* Named(Item* item, const char16_t* name) {
    item->SetName(name);
    return item;
}

// An element that records what a merge tells it.
class ListeningElement : public KxOpElement {
public:
    KxOpElementClass* GetElementClass() override { return nullptr; }
    KxOpElement* CreateNew() override { return new ListeningElement; }
    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext&, int32_t) override {}
    void Read(KxOpElementReadContext&, int32_t) override {}
    // Records one line as kind, colon, path, arrow and new name, for example
    // "KxOpSavedViewsElement:F->F (merged)". The kind is 8-bit text and is widened character by
    // character, which is right for ASCII names; a null kind adds nothing.
    void OnItemRenamed(const KxOpElementItemPath& item, const char16_t* newName) override {
        std::u16string line;
        for (const char* c = item.GetKind(); c && *c; ++c) line += char16_t(*c);
        renamed.push_back(line + u":" + item.GetPath() + u"->" + newName);
    }
    // Keeps the old GUID alone; a test can read the new one from the item itself.
    void OnItemIdChanged(const KxUGuid& oldId, const KxUGuid&) override { renewed.push_back(oldId); }
    std::vector<std::u16string> renamed;
    std::vector<KxUGuid> renewed;
};

class KxOpViewTest : public ::testing::Test {
protected:
    // The view runtime starts last and, in the destructor, ends first, so the data and XML
    // runtimes are up for as long as it is.
    KxOpViewTest() {
        KxUData::Init();
        KxUXMLStream::InitDOM();
        KxOpView::Init();
    }
    ~KxOpViewTest() override {
        KxOpView::Term();
        KxUXMLStream::TermDOM();
        KxUData::Term();
    }

    // The item written with its type at the version and read back; *error the reader's error.
    static std::unique_ptr<KxOpSavedItem> RoundTrip(const KxOpSavedItem& item, int32_t version,
                                                    int32_t* error) {
        // Declared outside the block below, so that the writing archive is gone before a second
        // archive opens the same buffer for reading.
        KxUStreamBuffer buffer;
        {
            KxOaArchive archive(&buffer, nullptr, nullptr);
            // Versions without a stream format name of their own are written under the newest.
            if (!archive.SetWriteVersion(version)) {
                EXPECT_TRUE(archive.SetWriteVersion(449));
            }
            EXPECT_TRUE(archive.BeginWrite(0));
            // Where the archive had to be labelled 449, this is what still makes the item write
            // itself in the older version asked for. It is set after BeginWrite and before the
            // item is written.
            archive.GetWriteStream().schemaVersion = version;
            KxOpSavedItem::WriteItem(archive.GetWriteStream(), &item);
            EXPECT_TRUE(archive.EndWrite());
        }
        KxOaArchive archive(&buffer, nullptr, nullptr);
        EXPECT_TRUE(archive.BeginRead(0));
        KxUReadStream& reader = archive.GetReadStream();
        reader.schemaVersion = reader.dataVersion = version;  // as a document reader sets them
        std::unique_ptr<KxOpSavedItem> read(KxOpSavedItem::ReadItem(reader, nullptr));
        *error = reader.error;
        // The error is copied out before the archive is closed, so it tells how reading the item
        // went, not how closing went.
        archive.EndRead(1);
        return read;
    }

    // A reader over text, inside its document element "exchange"; null when it cannot start.
    static std::unique_ptr<KxUXMLStream> ReaderOf(const std::string& text) {
        KxUXMLSource source;
        source.data = text.data();
        source.size = text.size();
        std::unique_ptr<KxUXMLStream> reader(KxUXMLStream::OpenReader(source, 1));
        if (reader && !reader->BeginDocument(u"exchange", 1)) reader.reset();
        return reader;
    }

    static std::unique_ptr<KxOpFolderItem> SampleTree() {
        return std::unique_ptr<KxOpFolderItem>(view_testing::SampleTree());
    }

    // Compares by value and in order. The count is asserted first because the loop indexes both
    // lists by the length of a; a failed assertion leaves this helper but not the test that called
    // it.
    static void ExpectSameRedlines(const KxOpRedlineList& a, const KxOpRedlineList& b) {
        ASSERT_EQ(a.GetCount(), b.GetCount());
        EXPECT_EQ(a.world3d, b.world3d);
        for (int32_t i = 0; i < a.GetCount(); ++i) EXPECT_TRUE(a.GetAt(i)->IsEqual(*b.GetAt(i))) << i;
    }

    // What both trees hold item by item; records only when binary.
    static void ExpectSameTree(const KxOpFolderItem& a, const KxOpFolderItem& b, bool binary) {
        // The checks below go by position: a view, a cut view, then an animation with one nested
        // folder. With any other count GetChild would be asked for slots that do not exist.
        ASSERT_EQ(a.GetChildCount(), 3);
        ASSERT_EQ(b.GetChildCount(), 3);
        const auto* va = static_cast<const KxOpView*>(a.GetChild(0));
        // The tree that was read gets a checked cast, because the type its reader made is part of
        // what is tested; the source tree's type is taken as known.
        const auto* vb = dynamic_cast<const KxOpView*>(b.GetChild(0));
        ASSERT_NE(vb, nullptr);
        EXPECT_EQ(Name(vb), u"v");
        EXPECT_TRUE(vb->GetGuid().Equals(va->GetGuid()));
        ASSERT_EQ(vb->GetComments().GetCount(), 1);
        EXPECT_TRUE(vb->GetValue().Equals(va->GetValue()));
        KxLPlane3f planes[6];
        EXPECT_EQ(vb->GetValue().GetClipPlanes().GetActivePlanes(planes), 2);
        ExpectSameRedlines(va->GetRedlines(), vb->GetRedlines());
        EXPECT_EQ(vb->GetOverrides().GetLength(), binary ? 1 : 0);
        const auto* cut = dynamic_cast<const KxOpCutView*>(b.GetChild(1));
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->delay, 2.5);
        const auto* animation = dynamic_cast<const KxOpAnimView*>(b.GetChild(2));
        ASSERT_NE(animation, nullptr);
        // The two forms give opposite answers for this pair: binary yields loop 1 and smooth 0,
        // XML yields loop 0 and smooth 1. A change to either form has to be matched here.
        EXPECT_EQ(animation->loop, binary ? 1u : 0u);
        EXPECT_EQ(animation->smooth, binary ? 0u : 1u);
        ASSERT_EQ(animation->GetChildCount(), 1);
        EXPECT_EQ(animation->GetChild(0)->GetTypeId(), KxOpSavedItem::eTypeFolder);
        EXPECT_EQ(Name(animation->GetChild(0)), u"nested");
    }
};

}  // namespace

// The children b, Z, A, a come out as a, Z, A, b: the folders a and Z move ahead of the views A
// and b, and case is ignored within each run. Comparing by character code would put Z before a.
TEST_F(KxOpViewTest, SortingPutsFoldersFirstThenNamesWithoutCase) {
    KxOpFolderItem top;
    top.AppendChild(Named(new KxOpView, u"b"));
    top.AppendChild(Named(new KxOpFolderItem, u"Z"));
    top.AppendChild(Named(new KxOpView, u"A"));
    top.AppendChild(Named(new KxOpFolderItem, u"a"));
    // This is the folder Z, which sits in slot 1 before the sort and again after it, so the
    // pointer check below also shows that sorting moves items without replacing them.
    auto* inner = static_cast<KxOpFolderItem*>(top.GetChild(1));
    inner->AppendChild(Named(new KxOpView, u"y"));
    inner->AppendChild(new KxOpView);
    inner->AppendChild(Named(new KxOpView, u"X"));
    // The argument true carries the sort into nested groups; without it the inner folder would
    // keep its order y, unnamed, X.
    top.SortChildren(true);
    const std::u16string order[] = {u"a", u"Z", u"A", u"b"};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Name(top.GetChild(i)), order[i]) << i;
    EXPECT_EQ(top.GetChild(1), inner);
    const std::u16string innerOrder[] = {u"", u"X", u"y"};
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Name(inner->GetChild(i)), innerOrder[i]) << "null names first";
}

// Of the two source children, the view V finds a view V and is merged into it, while the view F
// finds just a folder of that name and moves over as a child of its own. That makes three children
// in the target and none in the source.
TEST_F(KxOpViewTest, MergingJoinsSameNamedChildrenOfOneKindOnly) {
    KxOpFolderItem target;
    auto* mine = Named(new KxOpView, u"V");
    target.AppendChild(mine);
    target.AppendChild(Named(new KxOpFolderItem, u"F"));
    KxOpFolderItem source;
    auto* same = Named(new KxOpView, u"V");
    same->AddComment(u"from the source", 1);
    source.AppendChild(same);
    source.AppendChild(Named(new KxOpView, u"F"));
    target.MergeFrom(source);
    EXPECT_EQ(source.GetChildCount(), 0);
    ASSERT_EQ(target.GetChildCount(), 3);
    // Compares pointers: the target's own view survives the merge, so references to it held
    // elsewhere stay good.
    EXPECT_EQ(target.GetChild(0), mine);
    EXPECT_EQ(mine->GetComments().GetCount(), 1) << "merged into the view of that name";
    EXPECT_EQ(target.GetChild(2)->GetTypeId(), KxOpSavedItem::eTypeView) << "a view beside the folder F";
    EXPECT_EQ(target.GetChild(2)->GetParent(), &target);
}

// Sets up two clashes. The name F is a folder in the target and a view in the source, and the GUID
// of the target's view G is also held by a view one level deeper in the source. Reconcile settles
// both by changing the target's items, and leaves the source to be merged afterwards.
TEST_F(KxOpViewTest, ReconcilingRenamesClashingNamesAndRenewsForeignGuids) {
    KxOpFolderItem target;
    auto* folder = Named(new KxOpFolderItem, u"F");
    target.AppendChild(folder);
    auto* withGuid = Named(new KxOpView, u"G");
    withGuid->SetGuid(KxUGuid::NewGuid());
    target.AppendChild(withGuid);
    KxOpFolderItem source;
    source.AppendChild(Named(new KxOpView, u"F"));
    auto* inner = Named(new KxOpFolderItem, u"elsewhere");
    auto* holder = Named(new KxOpView, u"G");
    // The same GUID under a different parent: the two views G would not meet in a merge of the top
    // level, so the GUID would end up in the tree twice.
    holder->SetGuid(withGuid->GetGuid());
    inner->AppendChild(holder);
    source.AppendChild(inner);
    KxOpSavedItemIndex index;
    // The index has to reach into the folder "elsewhere", or the shared GUID would not be found.
    ASSERT_TRUE(index.Add(&source, KxOpSavedItemIndex::eRecursive | KxOpSavedItemIndex::eDescendantsOnly));
    // Copied now because Reconcile replaces the GUID in place; the copy is compared with the new
    // value and with what the listener was told.
    const KxUGuid before = withGuid->GetGuid();
    // The other elements of the document hear of both changes; the merged one does not.
    ListeningElement* listening = new ListeningElement;
    ListeningElement* merged = new ListeningElement;
    KxOpElementVector table;
    table.PushBack(listening);
    table.PushBack(merged);
    KxOpMergeListener listener;
    // This text becomes the suffix in brackets, turning F into "F (merged)".
    listener.data = const_cast<char16_t*>(u"merged");
    listener.className = "KxOpSavedViewsElement";
    listener.table = &table;
    // The position of the merged element in the table, by which it is left out when the others are
    // told.
    listener.classIndex = 1;
    EXPECT_TRUE(target.Reconcile(source, index, &listener));
    EXPECT_FALSE(withGuid->GetGuid().Equals(before)) << "the GUID is held below another group there";
    EXPECT_TRUE(withGuid->HasGuid());
    EXPECT_EQ(Name(folder), u"F (merged)") << "a folder and a view cannot merge";
    ASSERT_EQ(listening->renamed.size(), 1u);
    EXPECT_EQ(listening->renamed[0], u"KxOpSavedViewsElement:F->F (merged)");
    ASSERT_EQ(listening->renewed.size(), 1u);
    EXPECT_TRUE(listening->renewed[0].Equals(before));
    EXPECT_TRUE(merged->renamed.empty());
    EXPECT_FALSE(target.Reconcile(*withGuid, index, nullptr)) << "no group";
    // The table holds bare pointers, so the elements are deleted here.
    for (int32_t i = 0; i < table.GetLength(); ++i) delete table[i];
}

// The root holds "other" in slot 0 and F in slot 1; F holds an unnamed folder in slot 0 and V in
// slot 1. V therefore has the index path 1, 1 and the text path F and V joined by a line break.
TEST_F(KxOpViewTest, PathsFindAndNameItems) {
    KxOpFolderItem root;
    auto* folder = Named(new KxOpFolderItem, u"F");
    root.AppendChild(Named(new KxOpView, u"other"));
    root.AppendChild(folder);
    auto* view = Named(new KxOpView, u"V");
    folder->AppendChild(new KxOpFolderItem);
    folder->AppendChild(view);
    EXPECT_EQ(root.FindByPathText(u"F\nV"), view);
    EXPECT_EQ(root.FindByPathText(u"F\nV\nbelow"), nullptr) << "below a view";
    EXPECT_EQ(root.FindByPathText(u"F\nW"), nullptr);
    // An empty path takes no step and so answers the item it started from.
    EXPECT_EQ(root.FindByPathText(u""), &root);
    KxUIntVector path;
    KxOpSavedItem::GetIndexPath(view, &path);
    ASSERT_EQ(path.GetLength(), 2);
    EXPECT_EQ(path[0], 1);
    EXPECT_EQ(path[1], 1);
    EXPECT_EQ(root.GetItemAtPath(path), view);
    // The path is now 1, 1, 0 and asks for a child of the view V, which cannot have one.
    path.PushBack(0);
    EXPECT_EQ(root.GetItemAtPath(path), nullptr);
    KxUString text;
    KxOpSavedItem::GetPathText(view, &text);
    EXPECT_EQ(std::u16string(text.GetData()), u"F\nV");
    // An insertion before the view's position moves its path on; one after it does not.
    KxUIntVector changed;
    changed.PushBack(1);
    changed.PushBack(0);
    // Fetched again because the path still ends in the 0 pushed above.
    KxOpSavedItem::GetIndexPath(view, &path);
    // The change at 1, 0 lies in the same folder and ahead of V, so 1, 1 becomes 1, 2. The next
    // change, at 1, 3, lies behind V and leaves the path alone.
    KxOpGroupItem::AdjustIndexPath(changed, &path, true);
    EXPECT_EQ(path[1], 2);
    changed[1] = 3;
    KxOpGroupItem::AdjustIndexPath(changed, &path, false);
    EXPECT_EQ(path[1], 2);
    // The four are "other", F, the unnamed folder and V. Two of them are views, but just "other"
    // is a direct child, hence 2 with the search going down and 1 without.
    EXPECT_EQ(root.CountDescendants(), 4);
    EXPECT_EQ(root.CountOfType(KxOpSavedItem::eTypeView, true), 2);
    EXPECT_EQ(root.CountOfType(KxOpSavedItem::eTypeView, false), 1);
    EXPECT_EQ(root.FindByTypeAndName(KxOpSavedItem::eTypeView, u"V"), view);
}

// The whole path is 41 characters long: 19 for the folder, 2 for the arrow and 20 for the view. A
// limit of -1 or 100 leaves it whole.
TEST_F(KxOpViewTest, DisplayPathsKeepExactlyTheLengthAsked) {
    KxOpFolderItem root;
    auto* folder = Named(new KxOpFolderItem, u"Buildings and sites");
    root.AppendChild(folder);
    auto* view = Named(new KxOpView, u"North elevation view");
    folder->AppendChild(view);
    KxUString text;
    view->GetDisplayPath(&text, -1);
    const std::u16string whole = u"Buildings and sites->North elevation view";
    EXPECT_EQ(std::u16string(text.GetData()), whole);
    view->GetDisplayPath(&text, 20);
    // The separator takes 5 of the 20 characters and leaves 15, split into 7 from the front and 8
    // from the back: "Buildin ... ion view". The odd character goes to the back.
    EXPECT_EQ(std::u16string(text.GetData()), whole.substr(0, 7) + u" ... " + whole.substr(whole.size() - 8));
    EXPECT_EQ(text.GetLength(), 20);
    view->GetDisplayPath(&text, 3);
    // Three characters cannot hold the separator, so the path is simply cut off.
    EXPECT_EQ(std::u16string(text.GetData()), u"Bui");
    view->GetDisplayPath(&text, 100);
    EXPECT_EQ(std::u16string(text.GetData()), whole);
}

TEST_F(KxOpViewTest, DuplicatesGetFreshGuidsAndDerivedGuidsFollowTheirInputs) {
    KxOpFolderItem root;
    root.SetGuid(KxUGuid::NewGuid());
    auto* child = new KxOpView;
    child->SetGuid(KxUGuid::NewGuid());
    root.AppendChild(child);
    root.AppendChild(new KxOpCutView);
    // Duplicate copies the whole tree and gives a new GUID wherever the source had one. Two items
    // with the same GUID could not be told apart by it.
    std::unique_ptr<KxOpSavedItem> copy(root.Duplicate());
    auto* group = static_cast<KxOpGroupItem*>(copy.get());
    EXPECT_FALSE(copy->GetGuid().Equals(root.GetGuid()));
    EXPECT_FALSE(group->GetChild(0)->GetGuid().Equals(child->GetGuid()));
    EXPECT_FALSE(group->GetChild(1)->HasGuid()) << "none where the source had none";

    KxOpFolderItem named;
    named.AppendChild(Named(new KxOpView, u"Vue \U0001D11E"));
    // Both children share one name on purpose of the occurrence number, which alone makes their
    // derived GUIDs differ. The last character needs two UTF-16 units, so the hashed name is six
    // units or 12 bytes long.
    named.AppendChild(Named(new KxOpView, u"Vue \U0001D11E"));
    KxUGuid seed;
    ASSERT_TRUE(seed.FromString(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    EXPECT_FALSE(named.AllHaveGuids(false));
    named.AssignDerivedGuids(seed, true);
    EXPECT_TRUE(named.AllHaveGuids(true));
    // SHA-1 over the namespace's network bytes, "Vue " and U+1D11E as UTF-16LE units, then the
    // occurrence as a little-endian int32, with the version-5 and variant bits set (worked out
    // apart from the engine).
    const std::u16string expected[] = {u"ed5e43ac-86f8-5735-96f9-3bc28545d993",
                                       u"ecf84975-64cc-50b4-a6c5-4171b4eaf248"};
    for (int32_t i = 0; i < 2; ++i) {
        KxUString text;
        named.GetChild(i)->GetGuid().ToString(&text);
        EXPECT_EQ(std::u16string(text.GetData()), expected[i]) << i;
    }
    // A child that has a GUID keeps it and is not counted.
    KxOpFolderItem mixed;
    auto* kept = Named(new KxOpView, u"Vue \U0001D11E");
    kept->SetGuid(seed);
    mixed.AppendChild(kept);
    mixed.AppendChild(Named(new KxOpView, u"Vue \U0001D11E"));
    mixed.AssignDerivedGuids(seed, false);
    EXPECT_TRUE(kept->GetGuid().Equals(seed));
    KxUString text;
    mixed.GetChild(1)->GetGuid().ToString(&text);
    // Had the child with its own GUID been counted, this one would be the second of its name and
    // get expected[1].
    EXPECT_EQ(std::u16string(text.GetData()), expected[0]);
}

TEST_F(KxOpViewTest, TheTreeRoundTripsInItsBinaryForm) {
    const std::unique_ptr<KxOpFolderItem> tree = SampleTree();
    // Starts at a value that is not success, so the check for 0 proves that the helper wrote to
    // it.
    int32_t error = -1;
    std::unique_ptr<KxOpSavedItem> read = RoundTrip(*tree, 449, &error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    ExpectSameTree(*tree, *static_cast<KxOpFolderItem*>(read.get()), true);
}

TEST_F(KxOpViewTest, OlderVersionsStoreWhatTheyKnew) {
    // At 441 a path is unknown: only the line is stored and counted.
    KxOpView view;
    view.GetRedlines().Append(KxOpRedline::Create(KxOpRedline::ePath));
    view.GetRedlines().Append(KxOpRedline::Create(KxOpRedline::eLine));
    int32_t error = -1;
    std::unique_ptr<KxOpSavedItem> read = RoundTrip(view, 441, &error);
    EXPECT_EQ(error, 0);
    // Refers into the item that read owns, so it must not be used once read is given another item
    // below.
    const KxOpRedlineList& redlines = static_cast<KxOpView*>(read.get())->GetRedlines();
    ASSERT_EQ(redlines.GetCount(), 1);
    EXPECT_EQ(redlines.GetAt(0)->GetType(), KxOpRedline::eLine);

    // At version 2 a view has neither redlines nor records, and one 8-bit comment text.
    KxUStreamBuffer old;
    {
        KxUWriteStream writer(&old);
        ASSERT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = 2;
        // The record is written by hand in the order a version 2 reader takes it: type, wide name,
        // 8-bit comment, then the view's value.
        writer.WriteKind11Word(KxOpSavedItem::eTypeView);
        writer.WriteWideString(u"old");
        writer.WriteString("note");
        KxOpAnonView value;
        value.GetViewPoint().mask = KxNvViewPoint::eCamera;
        value.Write(writer);
        ASSERT_TRUE(writer.End());
    }
    {
        KxUReadStream reader(&old);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = reader.dataVersion = 2;
        read.reset(KxOpSavedItem::ReadItem(reader, nullptr));
        EXPECT_EQ(reader.error, 0);
        reader.End(true);
    }
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<KxOpView*>(read.get())->GetRedlines().GetCount(), 0);
    EXPECT_EQ(static_cast<KxOpView*>(read.get())->GetOverrides().GetLength(), 0);
    ASSERT_EQ(read->GetComments().GetCount(), 1);

    // A tag of version 48 reads one value into both ids, and no bounds.
    auto* tagged = new KxOpView;
    auto* tag = static_cast<KxOpRedlineTag*>(KxOpRedline::Create(KxOpRedline::eTag));
    // The two ids differ, so the result shows which one was stored: 12 comes back in both and 99
    // is lost.
    tag->commentId = 12;
    tag->id = 99;
    tag->hasBounds = 1;
    tag->bounds = {{0, 0, 0}, {2, 2, 2}};
    tagged->GetRedlines().Append(tag);
    // RoundTrip takes the view by reference and does not free it, so this pointer does. The tag
    // goes with the view's redlines.
    std::unique_ptr<KxOpSavedItem> owner(tagged);
    read = RoundTrip(*tagged, 48, &error);
    EXPECT_EQ(error, 0);
    const auto* back =
        static_cast<const KxOpRedlineTag*>(static_cast<KxOpView*>(read.get())->GetRedlines().GetAt(0));
    EXPECT_EQ(back->id, 12u);
    EXPECT_EQ(back->commentId, 12u);
    EXPECT_EQ(back->hasBounds, 0);
    // A minimum above the maximum is an empty box, so the old bounds from 0 to 2 have not slipped
    // through.
    EXPECT_GT(back->bounds.min.x, back->bounds.max.x);

    // GUIDs travel from version 246.
    KxOpCutView cut;
    // The neighbouring versions 245 and 246 pin the exact step at which the GUID appears in the
    // stream.
    cut.SetGuid(KxUGuid::NewGuid());
    EXPECT_FALSE(RoundTrip(cut, 245, &error)->HasGuid());
    EXPECT_TRUE(RoundTrip(cut, 246, &error)->GetGuid().Equals(cut.GetGuid()));
}

TEST_F(KxOpViewTest, DamagedRedlineListsFailWithoutCrashing) {
    // A claimed count the data does not hold ends at the stream's end of data (18).
    struct Case {
        const char* what;
        int32_t count;
        uint32_t type;
        int32_t points;
        int32_t error;
    };
    // Error 16 stands against a value that is itself out of range, such as count -1 or type 9. The
    // two large point counts are legal as numbers and fail with 18 once the data runs out.
    const Case cases[] = {
        {"negative count", -1, 0, 0, 16},
        {"type outside 0-8", 1, 9, 0, 16},
        {"cloud claiming 2^31-1 points", 1, KxOpRedline::eCloud, 0x7FFFFFFF, 18},
        {"path claiming 2^31-1 points", 1, KxOpRedline::ePath, 0x7FFFFFFF, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.schemaVersion = 449;
            // The list is written by hand as a flag word, the count, and then the first redline's
            // type and its point count. Nothing follows, so a reader that believes the point count
            // runs off the end.
            writer.WriteBoolWord(0);
            writer.WriteInt32Value(c.count);
            writer.WriteKind11Word(c.type);
            writer.WriteInt32Value(c.points);
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = 449;
        KxOpRedlineList list;
        list.ReadBinary(reader);
        EXPECT_EQ(reader.error, c.error);
        // A shape that failed halfway may or may not stay in the list; the test allows either, but
        // no more than the one claimed.
        EXPECT_LE(list.GetCount(), 1);
        reader.End(true);
    }
}

TEST_F(KxOpViewTest, ViewsExchangeMergeAndCompareTheirParts) {
    KxOpView a;
    a.GetValue().GetViewPoint().mask = KxNvViewPoint::eCamera;
    a.GetValue().GetViewPoint().camera.position = {1, 0, 0};
    a.GetRedlines().Append(KxOpRedline::Create(KxOpRedline::eLine));
    a.GetRedlines().world3d = 1;
    KxOpView b;
    b.GetValue().GetViewPoint().mask = KxNvViewPoint::eCamera;
    b.GetValue().GetViewPoint().camera.position = {0, 5, 0};
    // Copies taken before the first exchange, since a and b hold each other's values afterwards.
    const KxOpAnonView valueA(a.GetValue());
    const KxOpAnonView valueB(b.GetValue());
    a.ExchangeParts(b, KxOpView::ePartValue);
    EXPECT_TRUE(a.GetValue().Equals(valueB));
    EXPECT_TRUE(b.GetValue().Equals(valueA));
    // A second exchange undoes the first, so nothing was lost on the way.
    a.ExchangeParts(b, KxOpView::ePartValue);
    EXPECT_TRUE(a.GetValue().Equals(valueA));
    a.ExchangeParts(b, KxOpView::ePartRedlines);
    EXPECT_EQ(a.GetRedlines().GetCount(), 0);
    EXPECT_EQ(b.GetRedlines().GetCount(), 1);
    // The world-space flag belongs to the list and travels with the shapes, whose coordinates
    // would be misread without it.
    EXPECT_EQ(b.GetRedlines().world3d, 1);
    // Against a cut view only the base parts act.
    KxOpCutView cut;
    cut.SetName(u"cut");
    a.SetName(u"view");
    // The parts come from two enums, so both are cast to int32_t before they are joined. The cut
    // view has no view value to give: the names change places and a keeps its value.
    a.ExchangeParts(cut, int32_t(KxOpSavedItem::ePartName) | int32_t(KxOpView::ePartValue));
    EXPECT_EQ(Name(&a), u"cut");
    EXPECT_TRUE(a.GetValue().Equals(valueA));
    // Values holding different part sets differ.
    KxOpAnonView fewer(valueA);
    fewer.GetViewPoint().mask = 0;
    EXPECT_FALSE(fewer.Equals(valueA));

    // An orthographic view answers 1, inside an animation too.
    KxOpAnimView animation;
    auto* orthographic = new KxOpView;
    orthographic->GetValue().GetViewPoint().camera.projection = 1;
    animation.AppendChild(orthographic);
    EXPECT_EQ(orthographic->GetKind(), 1);
    // Starts at 9, 9, 9 so that an answer of true without a written position would show.
    KxLVec3f location{9, 9, 9};
    EXPECT_TRUE(animation.GetLocation(&location));
    EXPECT_EQ(location.x, orthographic->GetValue().GetViewPoint().camera.position.x);

    // Cut views keep the longer delay.
    KxOpCutView longer;
    longer.delay = 2.0;
    KxOpCutView shorter;
    shorter.delay = 0.5;
    // The shorter delay of 0.5 is merged into 2.0; simply taking over the source's value would
    // leave 0.5.
    longer.MergeFrom(shorter);
    EXPECT_EQ(longer.delay, 2.0);

    // Redlines A, B merged with A' (equal to A) and C give A, B, C; records stay without others.
    KxOpView target;
    auto* lineA = static_cast<KxOpRedlineLine*>(KxOpRedline::Create(KxOpRedline::eLine));
    lineA->end = {1, 1};
    target.GetRedlines().Append(lineA);
    target.GetRedlines().Append(KxOpRedline::Create(KxOpRedline::eEllipse));
    auto* handle = new KxOpOverrideHandle;
    target.GetOverrides().PushBack(handle);
    KxOpView source;
    // The clone is a separate object with equal content, so the merge has to spot the duplicate by
    // value and not by pointer.
    source.GetRedlines().Append(lineA->Clone());
    source.GetRedlines().Append(KxOpRedline::Create(KxOpRedline::eBox));
    target.MergeFrom(source);
    ASSERT_EQ(target.GetRedlines().GetCount(), 3);
    EXPECT_EQ(target.GetRedlines().GetAt(0), lineA);
    EXPECT_EQ(target.GetRedlines().GetAt(2)->GetType(), KxOpRedline::eBox);
    // The source list ends up empty although its copy of A was not added to the target.
    EXPECT_EQ(source.GetRedlines().GetCount(), 0);
    ASSERT_EQ(target.GetOverrides().GetLength(), 1);
    EXPECT_EQ(target.GetOverrides()[0], handle);
}

// Answers 1 with the link it was given.
class FixedResolver : public KxUXMLViewLinkResolver {
public:
    explicit FixedResolver(const char16_t* link) : m_link(link) {}
    int32_t ResolveViewLink(const void*, const void*, KxUString* link) override {
        link->Assign(m_link);
        return 1;
    }

private:
    // Kept without a copy, so the text has to outlive the resolver; the tests pass literals.
    const char16_t* m_link;
};

TEST_F(KxOpViewTest, TheTreeRoundTripsThroughAnArchive) {
    const std::unique_ptr<KxOpFolderItem> tree = SampleTree();
    // Writes the sample tree as one document and returns its text, so the same tree can be
    // compared across versions and resolvers. A null resolver means that no link is written.
    auto write = [&](int32_t version, KxUXMLViewLinkResolver* resolver) {
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> writer(KxUXMLStream::CreateWriter(target, version, 0, 0));
        KxUXMLStream::SetViewLinkResolver(resolver, writer.get());
        EXPECT_TRUE(writer->BeginDocument(u"exchange", 1));
        tree->WriteElement(*writer);
        EXPECT_TRUE(writer->EndDocument(u"exchange"));
        // Building a std::string from a null pointer is undefined, so a null text becomes an empty
        // string.
        return std::string(text.GetData() ? text.GetData() : "");
    };
    const std::string text = write(441, nullptr);
    EXPECT_EQ(text.find("href"), std::string::npos) << "no resolver, no link";
    EXPECT_NE(text.find("guid="), std::string::npos);
    std::unique_ptr<KxUXMLStream> reader = ReaderOf(text);
    ASSERT_TRUE(reader);
    // The folder's own element must be entered before Serialise, which then reads the attributes
    // and children of the element it stands in.
    ASSERT_TRUE(reader->BeginElement(u"viewfolder", false));
    KxOpFolderItem read;
    read.Serialise(*reader);
    reader->EndElement(u"viewfolder");
    EXPECT_EQ(reader->GetErrorCode(), 0);
    EXPECT_EQ(Name(&read), u"top");
    ExpectSameTree(*tree, read, false);

    // The same tree shows guid attributes at 441 and none at 115, so the version decides and not
    // the content.
    EXPECT_EQ(write(115, nullptr).find("guid="), std::string::npos);
    // The link is cut down to what follows the last slash: "shots/a/v1.png" is written as
    // "v1.png". A link without a folder, as in the next case, stays as it is.
    FixedResolver nested(u"shots/a/v1.png");
    EXPECT_NE(write(441, &nested).find("href=\"v1.png\""), std::string::npos);
    FixedResolver plain(u"v1.png");
    EXPECT_NE(write(441, &plain).find("href=\"v1.png\""), std::string::npos);
}

// Records the fractions; answers false (cancel) from the stopAt-th report on.
class StoppingProgress : public KxUProgress {
public:
    explicit StoppingProgress(size_t stopAt) : m_stopAt(stopAt) {}
    bool Update(double fraction) override {
        fractions.push_back(fraction);
        // The report is stored before the test, so with a stopAt of 3 the third call makes the
        // size 3, finds 3 < 3 false and cancels, leaving three fractions recorded.
        return fractions.size() < m_stopAt;
    }
    std::vector<double> fractions;

private:
    size_t m_stopAt;
};

TEST_F(KxOpViewTest, ArchivesNestedTooDeepStopWithAnError) {
    std::string text = "<exchange version=\"441\">";
    for (int32_t i = 0; i < 300; ++i) text += "<viewfolder>";
    // All 300 folders are closed again, so the text is well formed and the error comes from the
    // depth alone.
    for (int32_t i = 0; i < 300; ++i) text += "</viewfolder>";
    text += "</exchange>";
    std::unique_ptr<KxUXMLStream> reader = ReaderOf(text);
    ASSERT_TRUE(reader);
    KxOpFolderItem root;
    root.SerialiseContent(*reader);
    EXPECT_EQ(reader->GetErrorCode(), 16);
    // Each folder holds one other, so the number of descendants equals the depth reached: 256 of
    // the 300.
    EXPECT_EQ(root.CountDescendants(), 256) << "what was read above the limit stays";
}

TEST_F(KxOpViewTest, ARootWritesItsProgressAndStopsOnCancel) {
    KxOpFolderItem root;
    for (const char16_t* name : {u"a", u"b", u"c", u"d"}) root.AppendChild(Named(new KxOpView, name));
    auto* inner = static_cast<KxOpGroupItem*>(Named(new KxOpFolderItem, u"inner"));
    inner->AppendChild(new KxOpView);
    // Placed in front, this makes five children: inner, a, b, c, d. Each one finished adds a
    // fifth, giving steps of 0.2, and the view inside inner adds no report of its own.
    root.InsertChild(0, inner);
    KxUString8 text;
    KxUXMLTarget target;
    target.text = &text;
    std::unique_ptr<KxUXMLStream> writer(KxUXMLStream::CreateWriter(target, 441, 0, 0));
    StoppingProgress progress(3);
    writer->SetProgress(&progress);
    ASSERT_TRUE(writer->BeginDocument(u"exchange", 1));
    root.SerialiseContent(*writer);
    // The document can still be closed after a cancel, so what was written up to then remains
    // readable.
    ASSERT_TRUE(writer->EndDocument(u"exchange"));
    EXPECT_EQ(progress.fractions, (std::vector<double>{0.2, 0.4, 0.6})) << "only the root reports";
    std::unique_ptr<KxUXMLStream> reader = ReaderOf(text.GetData());
    ASSERT_TRUE(reader);
    KxOpFolderItem read;
    read.SerialiseContent(*reader);
    ASSERT_EQ(read.GetChildCount(), 3) << "the cancel ends the writing";
    // The cancel came with the third report, after inner, a and b, so b is the last child read
    // back.
    EXPECT_EQ(Name(read.GetChild(2)), u"b");
}

TEST_F(KxOpViewTest, ABadGuidTextIsOneErrorAndKeepsTheGuid) {
    // Both GUID texts are bad, but the stream keeps the first error and its text. Reading goes on
    // all the same, and both views arrive with their names.
    const std::string text =
        "<exchange version=\"441\"><view name=\"a\" guid=\"not-a-guid\"/>"
        "<view name=\"b\" guid=\"zz\"/><unknown/></exchange>";
    std::unique_ptr<KxUXMLStream> reader = ReaderOf(text);
    ASSERT_TRUE(reader);
    KxOpFolderItem read;
    read.SerialiseContent(*reader);
    EXPECT_EQ(reader->GetErrorCode(), 5);
    const std::u16string message = reader->GetErrorText().GetData();
    EXPECT_NE(message.find(u"text: \"not-a-guid\" cannot be converted to guid"), std::u16string::npos);
    EXPECT_EQ(message.find(u"zz"), std::u16string::npos) << "only the first error";
    ASSERT_EQ(read.GetChildCount(), 2) << "the unknown element is skipped";
    EXPECT_FALSE(read.GetChild(0)->HasGuid());
    // A view without viewpoint, clip planes or redlines reads cleanly and keeps the defaults.
    reader = ReaderOf("<exchange version=\"441\"><view name=\"plain\"/><cutview/></exchange>");
    ASSERT_TRUE(reader);
    KxOpFolderItem plain;
    plain.SerialiseContent(*reader);
    EXPECT_EQ(reader->GetErrorCode(), 0);
    ASSERT_EQ(plain.GetChildCount(), 2);
    EXPECT_TRUE(static_cast<KxOpView*>(plain.GetChild(0))->GetValue().Equals(KxOpAnonView()));
    EXPECT_EQ(static_cast<KxOpCutView*>(plain.GetChild(1))->delay, 1.0);
    // Checked after the first reader has been replaced: the second view was read whole although
    // its GUID text was bad too.
    EXPECT_EQ(Name(read.GetChild(1)), u"b");
}

TEST_F(KxOpViewTest, SectionVolumesTestPointsAndBoxesExactly) {
    KxOpSectionVolume volume;
    // A volume without planes cuts nothing away, so even points at 1e300 lie inside.
    EXPECT_TRUE(KxOpSectionVolumeContains(volume, {1e300, -1e300, 0}));
    EXPECT_TRUE(KxOpSectionVolumeMayIntersectBox(volume, {{5, 5, 5}, {6, 6, 6}}));
    volume.count = 1;
    // The first three numbers are the normal and the fourth the distance along it; a point is
    // inside when its product with the normal is at least that distance.
    const double plane[4] = {1, 0, 0, 2};  // x >= 2
    std::memcpy(volume.planes[0], plane, sizeof plane);
    EXPECT_TRUE(KxOpSectionVolumeContains(volume, {2, 0, 0})) << "on the plane";
    EXPECT_FALSE(KxOpSectionVolumeContains(volume, {1.5, 0, 0}));
    // The corner furthest along the normal has x = 2, and 2 - 2 = 0 still counts as touching. At
    // 1.9 the result is negative and the whole box is outside.
    EXPECT_TRUE(KxOpSectionVolumeMayIntersectBox(volume, {{0, 0, 0}, {2, 1, 1}})) << "touching at 0";
    EXPECT_FALSE(KxOpSectionVolumeMayIntersectBox(volume, {{0, 0, 0}, {1.9, 1, 1}}));
    // None of these is the index of a plane in a volume of one, so nothing is skipped and the
    // point at 1.5 still fails.
    for (int32_t skip : {-1, 1, 7})
        EXPECT_FALSE(KxOpSectionVolumeContainsExcept(volume, {1.5, 0, 0}, skip)) << skip;
    // Skipping plane 0 leaves no plane to test, and the point passes.
    EXPECT_TRUE(KxOpSectionVolumeContainsExcept(volume, {1.5, 0, 0}, 0));
}

TEST_F(KxOpViewTest, NoTreeEverHoldsAnEmptySlot) {
    KxOpFolderItem root;
    auto* first = new KxOpView;
    root.AppendChild(first);
    // Neither a null set nor a null replacement changes anything, so code that walks the children
    // can use each slot without a null check.
    root.SetChild(0, nullptr);
    root.ReplaceChild(first, nullptr);
    ASSERT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(root.GetChild(0), first);
    auto* second = new KxOpCutView;
    // From here on first is no longer in the tree and is not used again; its slot and parent have
    // gone to second.
    root.ReplaceChild(first, second);
    EXPECT_EQ(root.GetChild(0), second);
    EXPECT_EQ(second->GetParent(), &root);
    int32_t error = 0;
    EXPECT_NE(RoundTrip(root, 449, &error), nullptr);
    EXPECT_EQ(error, 0);
}

TEST_F(KxOpViewTest, ChildrenMoveCloneAndRenameAsWholes) {
    KxOpFolderItem source;
    source.SetName(u"source");
    KxUPtrVector<KxOpSavedItem> items;
    auto* view = Named(new KxOpView, u"x");
    view->GetValue().GetViewPoint().mask = KxNvViewPoint::eCamera;
    items.PushBack(view);
    items.PushBack(Named(new KxOpCutView, u"y"));
    // Takes the items themselves and not copies: items[0] is later found again, by pointer, as a
    // child of the target. The vector goes on holding the same pointers.
    source.AppendChildren(items);
    ASSERT_EQ(source.GetChildCount(), 2);
    std::unique_ptr<KxOpGroupItem> bare(source.CloneWithoutChildren());
    EXPECT_EQ(bare->GetChildCount(), 0);
    EXPECT_EQ(Name(bare.get()), u"source");
    KxOpFolderItem copies;
    // Unlike AppendChildren, this makes copies, so the originals can stay in source and each item
    // has one parent.
    copies.AssignChildren(items);
    ASSERT_EQ(copies.GetChildCount(), 2);
    EXPECT_NE(copies.GetChild(0), items[0]);
    EXPECT_EQ(copies.GetChild(1)->GetParent(), &copies);
    KxOpFolderItem target;
    // Moves the children without cloning them and sets their parent to the target; source is left
    // empty.
    target.TakeChildrenFrom(source);
    EXPECT_EQ(source.GetChildCount(), 0);
    ASSERT_EQ(target.GetChildCount(), 2);
    EXPECT_EQ(target.GetChild(0), items[0]);
    EXPECT_EQ(target.GetChild(0)->GetParent(), &target);
    EXPECT_EQ(target.FindByType(KxOpSavedItem::eTypeCutView), items[1]);
    EXPECT_EQ(target.FindByType(KxOpSavedItem::eTypeAnimation), nullptr);
    auto* newcomer = Named(new KxOpView, u"x");
    // The target already holds an x, so the newcomer gets the first free number. It is checked
    // against the group without joining it, which is why the test deletes it itself.
    KxOpSavedItem::MakeNameUnique(newcomer, target, nullptr);
    EXPECT_EQ(Name(newcomer), u"x (1)");
    delete newcomer;
    KxOpElementItemPath path;
    KxOpSavedItem::GetItemPath(target.GetChild(1), &path);
    EXPECT_EQ(std::u16string(path.GetPath()), u"y") << "the unnamed root adds nothing";
    // A transform handed to the items moves every view among them.
    KxLTransform3f shift;
    const KxLVec3f by{0, 0, 1};
    KxLTransform3f::Translate(&shift, &by);
    KxOpModelAction moved(shift, 0);
    KxUPtrVector<KxOpSavedItem> roots;
    // The target lives on the stack; the vector just points at it for the length of the call.
    roots.PushBack(&target);
    const double z = view->GetValue().GetViewPoint().camera.position.z;
    // The event goes down from the group to the view, whose camera moves by the shift of 0, 0, 1,
    // so z grows by exactly 1.
    KxOpGroupItem::ForwardModelEvent(roots, moved);
    EXPECT_EQ(view->GetValue().GetViewPoint().camera.position.z, z + 1.0);
    KxOpAnimView empty;
    KxLVec3f location{};
    EXPECT_FALSE(empty.GetLocation(&location)) << "no view below it";
}

// Each folder comes right before its own children: a, a1, a2, then b. The starting item is not
// visited.
TEST_F(KxOpViewTest, TheWalkerVisitsDescendantsInPreOrder) {
    KxOpFolderItem root;
    auto* a = Named(new KxOpFolderItem, u"a");
    a->AppendChild(Named(new KxOpView, u"a1"));
    a->AppendChild(Named(new KxOpFolderItem, u"a2"));
    root.AppendChild(a);
    root.AppendChild(Named(new KxOpView, u"b"));
    std::u16string seen;
    // Next has to be called before GetCurrent, since the walker starts on the root and its first
    // step leads to the first child.
    for (KxOpSavedItemWalker walker(&root); walker.Next();) seen += Name(walker.GetCurrent()) + u",";
    EXPECT_EQ(seen, u"a,a1,a2,b,");
    KxOpSavedItemWalker leaf(root.GetChild(1));
    // A start without children ends the walk at once.
    EXPECT_EQ(leaf.Next(), nullptr);
}

TEST_F(KxOpViewTest, PlanAndSectionValuesAreRecordedAndMoveWithTheModel) {
    // Both classes are registered here, because the fixture does not do it, and are ended in
    // reverse order at the bottom.
    KxOpPlanViewElement::Init();
    KxOpSectionViewElement::Init();
    EXPECT_EQ(KxOpSectionViewElement::GetClass()->flags, 0x3333u);
    KxOpPlanViewElement plan;
    plan.GetView().GetViewPoint().mask = KxNvViewPoint::eCamera;
    plan.GetView().GetViewPoint().camera.position = {1, 2, 3};
    plan.GetView().GetClipPlanes().SetEnabled(true);
    plan.GetView().GetClipPlanes().SetPlane(0, {1, 0, 0}, {2, 0, 0}, 0, true);
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = 449;
        KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeUndo, nullptr, nullptr,
                                        nullptr);
        plan.Write(context, 0);
        ASSERT_TRUE(writer.End());
    }
    KxOpSectionViewElement section;
    {
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = reader.dataVersion = 449;
        KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeUndo, nullptr, nullptr,
                                       nullptr);
        // The section element reads the bytes the plan element wrote, so the two share one record
        // layout; a change to one of them would break this.
        section.Read(context, 0);
        EXPECT_EQ(reader.error, 0);
        reader.End(true);
    }
    EXPECT_TRUE(section.GetView().Equals(plan.GetView()));

    KxOpModelAction other(KxOpModelAction::eFilter);
    section.ApplyModelAction(other);
    EXPECT_TRUE(section.GetView().Equals(plan.GetView())) << "other kinds change nothing";
    KxLTransform3f shift;
    const KxLVec3f by{10, 0, 0};
    KxLTransform3f::Translate(&shift, &by);
    KxOpModelAction moved(shift, 0);
    section.ApplyModelAction(moved);
    // The camera's x of 1 moves by 10 to 11.
    EXPECT_EQ(section.GetView().GetViewPoint().camera.position.x, 11.0);
    KxLPlane3f planes[6];
    ASSERT_EQ(section.GetView().GetClipPlanes().GetActivePlanes(planes), 1);
    // The plane has the normal 1, 0, 0 through x = 2, so its distance is 2, and the shift along
    // that normal makes it 12.
    EXPECT_EQ(planes[0].distance, 12.0);
    KxOpSectionViewElement::Term();
    KxOpPlanViewElement::Term();
}

TEST_F(KxOpViewTest, SectionVolumesTakeTheViewersActivePlanes) {
    KxTestOSMesaViewer viewer(4, 4);
    KxOaClipPlaneSet& planes = viewer.clipPlanes;
    // Slots 0 and 4 are filled and the ones between stay unused; the volume takes in just the
    // active planes and packs them, so its count is 2.
    planes.SetPlane(0, {1, 0, 0}, {1, 0, 0}, 0, true);
    planes.SetPlane(4, {0, 1, 0}, {0, -2, 0}, 0, true);
    KxOpSectionVolume volume;
    planes.SetEnabled(false);
    KxOpSectionVolumeFromViewer(&volume, viewer);
    EXPECT_EQ(volume.count, 0) << "a disabled set";
    planes.SetEnabled(true);
    KxOpSectionVolumeFromViewer(&volume, viewer);
    ASSERT_EQ(volume.count, 2);
    EXPECT_EQ(volume.planes[0][0], 1.0);
    EXPECT_EQ(volume.planes[0][3], 1.0);
    // The point lies on both planes, x = 1 and y = -2, and points on a plane are inside.
    EXPECT_TRUE(KxOpSectionVolumeContains(volume, {1, -2, 0}));
    EXPECT_FALSE(KxOpSectionVolumeContains(volume, {0.5, 0, 0}));
    // In box mode the six faces replace the single planes: the origin, which the plane x >= 1
    // would cut off, is now inside, while z = 1.5 lies beyond the face at 1.
    planes.SetMode(eKxOaClipModeBox);
    planes.SetBoxExtents({{-1, -1, -1}, {1, 1, 1}});
    KxOpSectionVolumeFromViewer(&volume, viewer);
    EXPECT_EQ(volume.count, 6) << "the faces of the clip box";
    EXPECT_TRUE(KxOpSectionVolumeContains(volume, {0, 0, 0}));
    EXPECT_FALSE(KxOpSectionVolumeContains(volume, {0, 0, 1.5}));
}

}  // namespace view_test
