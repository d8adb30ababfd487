/*
 * Tests edits of a saved-views tree as kernel steps that can be undone and redone, together with
 * deltas read from records and edits made without undo. The fixture brings up the modules, a
 * kernel and the class index; FolderOfViews puts a folder of named views in the tree, and Describe
 * turns the tree into text so that whole states can be compared. Edits go through static functions
 * given the kernel and class index, and the kernel's Undo and Redo then replay what they recorded.
 * A removed item stays alive in its undo record, which is why tests keep using raw pointers to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/comment.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/model_action.h"
#include "kernel/state_watcher.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "storage/guid.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "tools/redline.h"
#include "views/group_item.h"
#include "views/saved_items_delta.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace saved_items_undo_test {

namespace {

using Element = KxOpSavedItemsElement;

// Narrows each unit to a char, which suits the plain ASCII names and GUID text used here. Null
// gives an empty string.
std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(char(*text));
    return out;
}

// Names, GUIDs and order of everything below the group, nested as the tree is.
std::string Describe(const KxOpGroupItem* group) {
    std::string out;
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        const KxOpSavedItem* child = group->GetChild(i);
        KxUString guid;
        child->GetGuid().ToString(&guid);
        // A folder with two views comes out as "(folder G (v0 G0)(v1 G1))", where each G is that
        // item's GUID text. A change of order, nesting, name or GUID therefore changes the string.
        out += "(" + Ascii(child->GetName()) + " " + Ascii(guid.GetData());
        if (child->IsGroup()) out += " " + Describe(static_cast<const KxOpGroupItem*>(child));
        out += ")";
    }
    return out;
}

// Gives the GUID before the item enters a tree, so descriptions taken before and after an edit can
// be compared. It returns the base type, hence the casts at some callers.
KxOpSavedItem* Named(KxOpSavedItem* item, const char16_t* name) {
    item->SetName(name);
    item->SetGuid(KxUGuid::NewGuid());
    return item;
}

// A move to position 0 of the root of the item at position `position` of the root's first folder.
void WriteMoveToRootStart(KxUWriteStream& w, int32_t position) {
    // After the action come two paths, each a count followed by that many indexes. The first, 1
    // then 0, is the target; the second, 2 then 0 and position, is the source. With position 1 the
    // words after the action are 1, 0, 2, 0, 1 and name the second item of the first folder.
    w.WriteKind11Word(KxOpSavedItemsDelta::eMove);
    w.WriteInt32Value(1);
    w.WriteInt32Value(0);
    w.WriteInt32Value(2);
    w.WriteInt32Value(0);
    w.WriteInt32Value(position);
}

// Ignores its notices; the test needs it as the watcher an edit goes through.
class QuietWatcher : public KxOpStateWatcher {
public:
    using KxOpStateWatcher::KxOpStateWatcher;
    void Notify(uint32_t, int32_t) override {}
};

class SavedItemsUndo : public ::testing::Test {
protected:
    SavedItemsUndo() {
        // The modules come up before the kernel that uses them, and the class index is looked up
        // by name once the element's Init has run.
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpSavedViewsElement::Init();
        KxOpView::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        index = KxOpElementClass::FindIndex(KxOpSavedViewsElement::kClassName);
    }
    ~SavedItemsUndo() override {
        // The kernel goes first because its elements and undo records hold views, whose modules
        // are shut down next. The rest is undone in reverse order of the constructor.
        kernel.reset();
        KxOpView::Term();
        KxOpSavedViewsElement::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // Asks the kernel each time and gives null until a first insert has made the element, so Root
    // needs an earlier successful insert.
    Element* Views() { return dynamic_cast<Element*>(kernel->GetElement(index)); }
    KxOpFolderItem* Root() { return Views()->GetRoot(); }

    // A folder at the root holding views "v0" .. "v<count-1>".
    KxOpFolderItem* FolderOfViews(const char16_t* name, int32_t count) {
        auto* folder = static_cast<KxOpFolderItem*>(Named(new KxOpFolderItem, name));
        for (int32_t i = 0; i < count; ++i) {
            // Adds i to the digit '0', so the names are single digits and count must not exceed
            // 10.
            std::u16string viewName = u"v" + std::u16string(1, char16_t(u'0' + i));
            folder->AppendChild(Named(new KxOpView, viewName.c_str()));
        }
        // The folder goes in with its views already attached, so the whole group is a single edit.
        // The tree owns it from here, and the returned pointer is for looking at.
        EXPECT_EQ(Element::AppendItem(kernel.get(), nullptr, index, folder, nullptr), 0);
        return folder;
    }

    // A delta read back from the words the writer puts down, in undo-replay purpose.
    template <typename Fill>
    int32_t ReadDelta(Fill fill, KxOpSavedItemsDelta* delta) {
        KxUStreamBuffer buffer;
        {
            // The inner block ends the writer before the reader opens the same buffer.
            KxUWriteStream writer(&buffer);
            EXPECT_TRUE(writer.Begin(false, false));
            writer.schemaVersion = 449;
            fill(writer);
            EXPECT_TRUE(writer.End());
        }
        KxUReadStream reader(&buffer);
        EXPECT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = 449;
        // The context carries the kernel, so paths in the record are checked against the tree as
        // it stands. That is how a move naming no item fails during the read.
        KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeUndoReplay, kernel.get(),
                                       nullptr, nullptr);
        delta->Read(context);
        return reader.error;
    }

    std::unique_ptr<KxOpKernel> kernel;
    int32_t index = -1;
};

}  // namespace

TEST_F(SavedItemsUndo, EditsAnswerTheirCodes) {
    // Each call that gets this view is meant to be refused, so it stays with the unique_ptr to the
    // end.
    auto stray = std::make_unique<KxOpView>();
    EXPECT_EQ(Element::InsertItem(kernel.get(), nullptr, index, nullptr, 1, stray.get()), 2);
    EXPECT_EQ(Element::RemoveItem(kernel.get(), nullptr, index, nullptr, 0), 2) << "no element";
    auto* first = Named(new KxOpView, u"first");
    ASSERT_EQ(Element::InsertItem(kernel.get(), nullptr, index, nullptr, 0, first), 0);
    ASSERT_NE(Views(), nullptr);
    EXPECT_EQ(Views()->GetLockDelta(1), nullptr) << "the element was made, not edited";
    EXPECT_EQ(Views()->notifyDelta, nullptr);

    KxOpFolderItem* folder = FolderOfViews(u"folder", 2);
    auto* inner = static_cast<KxOpFolderItem*>(Named(new KxOpFolderItem, u"inner"));
    ASSERT_EQ(Element::AppendItem(kernel.get(), nullptr, index, inner, folder), 0);
    EXPECT_EQ(folder->GetChild(2), inner);

    // A group with a child of its own, outside the tree, serves both as a foreign parent and as
    // the source of a foreign item.
    auto outside = std::make_unique<KxOpFolderItem>();
    outside->AppendChild(new KxOpView);
    const int32_t count = Root()->GetChildCount();
    // The calls run while the array is being filled, in the order listed, and the loop afterwards
    // just compares codes. The root holds first and folder, so count is 2. The 7 for first comes
    // despite a null kernel, an index of -1 and position 9, which shows that the parent check
    // precedes the others. The two moves answering 6 would put a folder inside itself.
    struct Case {
        const char* what;
        int32_t code;
        int32_t expected;
    } cases[] = {
        {"insert at count + 1",
         Element::InsertItem(kernel.get(), nullptr, index, nullptr, count + 1, stray.get()), 2},
        {"insert at -1", Element::InsertItem(kernel.get(), nullptr, index, nullptr, -1, stray.get()), 2},
        {"insert of a child, before all else",
         Element::InsertItem(nullptr, nullptr, -1, outside.get(), 9, first), 7},
        {"insert into a group outside the tree",
         Element::InsertItem(kernel.get(), nullptr, index, outside.get(), 0, stray.get()), 1},
        {"remove at count", Element::RemoveItem(kernel.get(), nullptr, index, nullptr, count), 2},
        {"remove from outside the tree", Element::RemoveItem(kernel.get(), nullptr, index, outside.get(), 0),
         1},
        {"move into its own subfolder", Element::MoveItem(kernel.get(), nullptr, index, inner, 0, folder), 6},
        {"move into itself", Element::MoveItem(kernel.get(), nullptr, index, folder, 0, folder), 6},
        {"move of an item outside the tree",
         Element::MoveItem(kernel.get(), nullptr, index, nullptr, 0, outside->GetChild(0)), 1},
        {"replace with a child",
         Element::ReplaceItem(kernel.get(), nullptr, index, nullptr, 0, folder->GetChild(0)), 7},
        {"replace at count", Element::ReplaceItem(kernel.get(), nullptr, index, nullptr, count, stray.get()),
         2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
    EXPECT_EQ(Root()->GetChildCount(), count);
    EXPECT_EQ(stray->GetParent(), nullptr);

    // A GUID clash leaves the old item in place and indexed, and the new one with the caller.
    auto clash = std::make_unique<KxOpView>();
    // The GUID belongs to v1 in the folder, while the item to be replaced is first. Its holder
    // would stay in the tree, so this is a real clash.
    clash->SetGuid(folder->GetChild(1)->GetGuid());
    EXPECT_EQ(Element::ReplaceItem(kernel.get(), nullptr, index, nullptr, 0, clash.get()), 4);
    EXPECT_EQ(Root()->GetChild(0), first);
    EXPECT_EQ(Views()->GetIndex().Find(first->GetGuid()), first);
    EXPECT_EQ(Views()->GetIndex().Find(clash->GetGuid()), folder->GetChild(1));
    EXPECT_EQ(clash->GetParent(), nullptr);

    // An insert at the count appends, through a watcher's watch; one already open cannot commit.
    QuietWatcher watcher(kernel.get(), 0);
    auto* last = Named(new KxOpView, u"last");
    EXPECT_EQ(Element::InsertItem(kernel.get(), &watcher, index, nullptr, count, last), 0);
    EXPECT_EQ(Root()->GetChild(count), last);
    // Opens the watch by hand, so the insert that follows meets an open one and answers 3; with
    // the watch closed, the same watcher served the insert above.
    ASSERT_EQ(watcher.BeginWatch(eKindMask, 0x40000000u, nullptr), 1);
    EXPECT_EQ(Element::InsertItem(kernel.get(), &watcher, index, nullptr, 0, stray.get()), 3);
    watcher.EndWatch(0, 1);
    EXPECT_EQ(stray->GetParent(), nullptr);
}

TEST_F(SavedItemsUndo, RemoveAndMoveUndoThroughTheKernel) {
    KxOpFolderItem* folder = FolderOfViews(u"folder", 7);
    // Stays usable after the removal because the undo record keeps the object and Undo puts that
    // same one back.
    KxOpSavedItem* removed = folder->GetChild(3);
    const KxUGuid guid = removed->GetGuid();
    ASSERT_EQ(Element::RemoveItem(kernel.get(), nullptr, index, folder, 3), 0);
    EXPECT_EQ(folder->GetChildCount(), 6);
    // Removal takes the item out of the index at once, though the object itself lives on for undo.
    EXPECT_EQ(Views()->GetIndex().Find(guid), nullptr);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(folder->GetChild(3), removed) << "the same object comes back";
    EXPECT_TRUE(removed->GetGuid().Equals(guid));
    EXPECT_EQ(Views()->GetIndex().Find(guid), removed);

    KxOpSavedItem* moved = folder->GetChild(2);
    const std::string before = Describe(Root());
    // The target position counts slots before the item is taken out. For v2 at position 2, both 2,
    // before itself, and 3, just after itself, leave the order as it is.
    for (int32_t still : {2, 3}) {
        ASSERT_EQ(Element::MoveItem(kernel.get(), nullptr, index, folder, still, moved), 0);
        EXPECT_EQ(Describe(Root()), before) << "moving to " << still;
    }
    ASSERT_EQ(Element::MoveItem(kernel.get(), nullptr, index, folder, 5, moved), 0);
    // Position 5 means before v5. Taking v2 out shifts the later items down by one, so it lands at
    // 4: v0, v1, v3, v4, v2, v5, v6.
    EXPECT_EQ(folder->GetChild(4), moved);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(folder->GetChild(2), moved);
    EXPECT_EQ(Describe(Root()), before);
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(folder->GetChild(4), moved);
}

TEST_F(SavedItemsUndo, FiveStepsUndoAndRedoThroughTheUndoRecords) {
    FolderOfViews(u"start", 2);
    // Taken after the starting folder is in, so the five undos below go back to this state and not
    // to an empty tree.
    const std::string start = Describe(Root());

    auto* folder = static_cast<KxOpFolderItem*>(Named(new KxOpFolderItem, u"added"));
    ASSERT_EQ(Element::InsertItem(kernel.get(), nullptr, index, nullptr, 0, folder), 0);
    ASSERT_EQ(Element::InsertItem(kernel.get(), nullptr, index, folder, 0, Named(new KxOpView, u"inside")),
              0);
    // Carries the new name, and ePartName tells ModifyItem which part of it to apply.
    auto* carrier = new KxOpView;
    carrier->SetName(u"renamed");
    ASSERT_EQ(Element::ModifyItem(kernel.get(), index, folder, 0, carrier, KxOpSavedItem::ePartName), 0);
    // The added folder took position 0, which moved the starting one to 1.
    auto* startFolder = static_cast<KxOpGroupItem*>(Root()->GetChild(1));
    ASSERT_EQ(Element::MoveItem(kernel.get(), nullptr, index, folder, 1, startFolder->GetChild(0)), 0);
    // v0 has just left for the other folder, so position 0 now names v1. The result is an added
    // folder with "renamed" and v0, and an empty start folder.
    ASSERT_EQ(Element::RemoveItem(kernel.get(), nullptr, index, startFolder, 0), 0);
    const std::string edited = Describe(Root());
    EXPECT_NE(edited.find("renamed"), std::string::npos);
    EXPECT_EQ(edited.find("inside"), std::string::npos);
    EXPECT_EQ(edited.find("v1"), std::string::npos);

    // One Undo for each of the five edits, newest first. The round after the redos shows that a
    // redo leaves records that can be undone again.
    for (int32_t i = 0; i < 5; ++i) ASSERT_TRUE(kernel->Undo()) << "undo " << i;
    EXPECT_EQ(Describe(Root()), start);
    for (int32_t i = 0; i < 5; ++i) ASSERT_TRUE(kernel->Redo()) << "redo " << i;
    EXPECT_EQ(Describe(Root()), edited);
    for (int32_t i = 0; i < 5; ++i) ASSERT_TRUE(kernel->Undo()) << "second undo " << i;
    EXPECT_EQ(Describe(Root()), start);
}

TEST_F(SavedItemsUndo, DeltasReadFromBadRecordsAreRefused) {
    FolderOfViews(u"folder", 2);
    struct Case {
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        const char* what;
        void (*fill)(KxUWriteStream&);
        int32_t error;
        int32_t action;  // after the read, when it succeeds
    } cases[] = {
        {"negative path count",
         [](KxUWriteStream& w) {
             w.WriteKind11Word(2);
             // A negative count must stop the read before it is used as a length.
             w.WriteInt32Value(-1);
         },
         16, 0},
        {"path count beyond the data",
         [](KxUWriteStream& w) {
             w.WriteKind11Word(2);
             w.WriteInt32Value(0x7FFFFFFF);
             // The count announces far more indexes than the single one that follows, so the path
             // cannot be completed.
             w.WriteInt32Value(0);
         },
         16, 0},
        {"action outside 1 to 6",
         [](KxUWriteStream& w) {
             // An unknown action is not a read error: the delta comes out with action 0 and
             // applies as no change.
             w.WriteKind11Word(9);
             w.WriteInt32Value(1);
         },
         0, 0},
        {"move to a path naming no item", [](KxUWriteStream& w) { WriteMoveToRootStart(w, 7); }, 16, 0},
        {"insert of a type without prototype",
         [](KxUWriteStream& w) {
             w.WriteKind11Word(1);
             w.WriteInt32Value(1);
             w.WriteInt32Value(0);
             // Words for an insert at position 0 of the root, followed by an item type that has no
             // prototype to create it from.
             w.WriteKind11Word(999);
         },
         16, 0},
        {"move of an item in the tree", [](KxUWriteStream& w) { WriteMoveToRootStart(w, 1); }, 0,
         KxOpSavedItemsDelta::eMove},
    };
    for (const Case& c : cases) {
        KxOpSavedItemsDelta delta(index);
        EXPECT_EQ(ReadDelta(c.fill, &delta), c.error) << c.what;
        if (c.error == 0) {
            EXPECT_EQ(delta.action, c.action) << c.what;
        }
        // Refused deltas are applied as well, to show that a failed read leaves nothing that could
        // change the tree.
        KxOpDelta* applied = Views()->ApplyDelta(&delta);
        if (c.action == 0) {
            EXPECT_TRUE(applied == nullptr || applied != &delta) << c.what << ": applies as no change";
        }
        // The delta is on the stack, so an object is freed here just when ApplyDelta returned a
        // different one; deleting null does nothing.
        if (applied != &delta) delete applied;
    }
    ASSERT_EQ(Root()->GetChildCount(), 2) << "only the sound move applied";
    // Of all the cases the last one takes effect: v1 leaves the folder for position 0 of the root,
    // which then holds v1 and the folder.
    EXPECT_EQ(Ascii(Root()->GetChild(0)->GetName()), "v1");
}

TEST_F(SavedItemsUndo, ValueCommentsAndRedlinesUndoAndRedo) {
    KxOpFolderItem* folder = FolderOfViews(u"folder", 1);
    auto* view = static_cast<KxOpView*>(folder->GetChild(0));
    // Set directly on the view, without an undo step, to give the first Undo a known value to
    // return to.
    view->GetValue().GetViewPoint().mask = KxNvViewPoint::eCamera;
    view->GetValue().GetViewPoint().camera.position = {1, 0, 0};
    // A copy is needed because SetViewValue overwrites the view's own value.
    const KxOpAnonView old(view->GetValue());
    KxOpAnonView value;
    value.GetViewPoint().mask = KxNvViewPoint::eCamera;
    value.GetViewPoint().camera.position = {0, 5, 0};
    // The clip planes change along with the camera, so the comparison after Undo covers both parts
    // of the value.
    value.GetClipPlanes().SetEnabled(true);
    value.GetClipPlanes().SetPlane(0, {1, 0, 0}, {2, 0, 0}, 0, true);
    ASSERT_FALSE(value.Equals(old));

    ASSERT_TRUE(Element::SetViewValue(kernel.get(), index, folder, 0, value));
    EXPECT_TRUE(view->GetValue().Equals(value));
    ASSERT_TRUE(kernel->Undo());
    EXPECT_TRUE(view->GetValue().Equals(old)) << "viewpoint and clip planes come back";
    ASSERT_TRUE(kernel->Redo());
    EXPECT_TRUE(view->GetValue().Equals(value));

    KxOpCommentList comments;
    comments.Append(new KxOpComment(u"look here", 0, u"tester", 7));
    ASSERT_TRUE(Element::SetComments(kernel.get(), index, folder, 0, comments));
    ASSERT_EQ(view->GetComments().GetCount(), 1);
    // Compared by content, as the view's comment need not be the object in the caller's list.
    EXPECT_TRUE(view->GetComments().GetAt(0)->Equals(*comments.GetAt(0)));
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(view->GetComments().GetCount(), 0);

    KxOpRedlineList redlines;
    // Flipped from the view's current setting, so that the edit and its undo are sure to show a
    // difference.
    redlines.world3d = !view->GetRedlines().world3d;
    ASSERT_TRUE(Element::SetRedlines(kernel.get(), index, folder, 0, redlines));
    EXPECT_EQ(view->GetRedlines().world3d, redlines.world3d);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_NE(view->GetRedlines().world3d, redlines.world3d);
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(view->GetRedlines().world3d, redlines.world3d);

    EXPECT_FALSE(Element::SetViewValue(kernel.get(), index, folder, 1, value)) << "no item at the position";
}

TEST_F(SavedItemsUndo, EditsWithoutUndoKeepTheIndex) {
    KxOpFolderItem* folder = FolderOfViews(u"folder", 2);
    Element* views = Views();
    KxOpSavedItem* taken = folder->GetChild(1);
    auto outside = std::make_unique<KxOpFolderItem>();
    // Replacing or deleting needs a position below the count, while inserting may also use the
    // count itself. With two views, 2 is therefore refused by the first check and accepted by the
    // second.
    struct Case {
        const char* what;
        int32_t code;
        int32_t expected;
    } cases[] = {
        {"existing at count", Element::ValidateExistingPosition(views, folder, 2), 2},
        {"insert at count", Element::ValidateInsertPosition(views, folder, 2), 0},
        {"insert past count", Element::ValidateInsertPosition(views, folder, 3), 2},
        {"null parent", Element::ValidateExistingPosition(views, nullptr, 0), 1},
        {"parent outside", Element::ValidateInsertPosition(views, outside.get(), 0), 1},
        {"delete at count", Element::DeleteItemNoUndo(views, folder, 2), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
    EXPECT_TRUE(Element::ContainsItem(views, taken));
    EXPECT_TRUE(Element::ContainsGroupOf(views, taken));
    EXPECT_FALSE(Element::ContainsItem(views, outside.get()));

    // Going in at 0, the twin moves v0 to 1 and taken to 2, which is why the deletion below uses
    // position 2.
    auto* twin = new KxOpView;
    twin->SetGuid(taken->GetGuid());
    ASSERT_EQ(Element::InsertItemNoUndo(views, folder, 0, twin, true), 0);
    EXPECT_FALSE(twin->GetGuid().Equals(taken->GetGuid())) << "the clash got a new GUID";
    EXPECT_EQ(views->GetIndex().Find(twin->GetGuid()), twin);
    // Copied before the deletion, since taken must not be read afterwards.
    const KxUGuid gone = taken->GetGuid();
    ASSERT_EQ(Element::DeleteItemNoUndo(views, folder, 2), 0);
    EXPECT_EQ(views->GetIndex().Find(gone), nullptr);
    views->CheckIndex(false, false);
    // The folder, the twin and v0 are left.
    EXPECT_EQ(views->GetIndex().GetCount(), 3);
    Element::Clear(views);
    // Clear empties the tree and the index but keeps the root itself.
    EXPECT_EQ(views->GetRoot()->GetChildCount(), 0);
    EXPECT_EQ(views->GetIndex().GetCount(), 0);
}

TEST_F(SavedItemsUndo, ItemsWaitingForUndoFollowATransform) {
    KxOpFolderItem* folder = FolderOfViews(u"folder", 1);
    auto* view = static_cast<KxOpView*>(folder->GetChild(0));
    view->GetValue().GetViewPoint().mask = KxNvViewPoint::eCamera;
    view->GetValue().GetViewPoint().camera.position = {1, 0, 0};
    // From here to the Undo the view is held by the undo record alone, outside the tree.
    ASSERT_EQ(Element::RemoveItem(kernel.get(), nullptr, index, folder, 0), 0);
    KxLTransform3f transform;
    const KxLVec3f shift{0, 0, 10};
    KxLTransform3f::Translate(&transform, &shift);
    KxOpModelAction action(transform, 0);
    // The transform has to reach items in undo records too; otherwise the view would come back
    // where it stood before the model moved.
    Views()->ApplyModelAction(action);
    ASSERT_TRUE(kernel->Undo());
    ASSERT_EQ(folder->GetChild(0), view);
    // The camera goes from z 0 to 10 by the shift. Undo brings back the item's place in the tree
    // and leaves the transform applied.
    EXPECT_DOUBLE_EQ(view->GetValue().GetViewPoint().camera.position.z, 10.0);
}

}  // namespace saved_items_undo_test
