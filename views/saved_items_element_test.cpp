/*
 * Checks that a tree of saved items and its GUID index stay in step through inserts, replacements,
 * reads, copies and bulk loads. The fixture registers an item prototype and a test element class;
 * the tests then work on elements built on the stack or on the one a kernel makes for that class.
 * Edits that return an integer use 0 for done, after which the tree owns the item, and other
 * values for refusals that leave ownership as it was. Here 1 is a bad parent, 2 a bad position, 3
 * no write access, 4 a GUID clash and 7 an item that cannot be inserted.
 */
#include "views/saved_items_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/element_item_path.h"
#include "kernel/kernel.h"
#include "kernel/notify.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "views/group_item.h"
#include "views/saved_item_testing.h"

namespace saved_items_element_test {

namespace {

using saved_item_testing::PlainItem;

// Set by the fixture's constructor and cleared by its destructor. GetElementClass and the kernel
// lookups both read it, so test elements belong inside a running test.
KxOpElementClass* g_testClass;

// A saved-items element kind of its own class; assignGuids as the test needs.
class TestItemsElement : public KxOpSavedItemsElement {
public:
    explicit TestItemsElement(bool assignGuids) : KxOpSavedItemsElement(assignGuids) {}
    KxOpElementClass* GetElementClass() override { return g_testClass; }
    // Passes the flag on, so a new element treats items without a GUID as its source does.
    KxOpElement* CreateNew() override { return new TestItemsElement(AssignsGuids()); }
};

// The factory registered for the class, used when InsertItem finds no element in the kernel. The
// insert test relies on the true here when it expects its first item to have a GUID.
KxOpElement* CreateTestItemsElement() {
    return new TestItemsElement(true);
}

// A null item or null name gives an empty string, so a failed lookup shows as a text mismatch
// instead of a crash.
std::u16string Name(const KxOpSavedItem* item) {
    return item && item->GetName() ? std::u16string(item->GetName()) : u"";
}

// Just the first field varies, so equal arguments give equal GUIDs and different ones differ. The
// tests cause clashes on purpose by using one number twice.
KxUGuid Guid(uint32_t first) {
    KxUGuid guid;
    const uint8_t tail[8] = {1, 1, 2, 3, 5, 8, 13, 21};
    guid.FromFields(first, 4, 4, tail);
    return guid;
}

class CountingNotify : public KxOpNotify {
public:
    void Notify(uint32_t flags, int32_t) override { notices.push_back(flags); }
    bool CanBreak(KxOpStateRegistration*) override { return false; }
    void OnRegistrationLost(KxOpStateRegistration*) override {}
    std::vector<uint32_t> notices;
};

class KxOpSavedItemsElementTest : public ::testing::Test {
protected:
    KxOpSavedItemsElementTest() {
        KxOpSavedItemsElement::Init();
        // Reading a tree creates its items from registered prototypes, so the round trip depends
        // on this. The destructor removes it by item type, not by this name.
        KxOpSavedItem::RegisterPrototype(new PlainItem, u"cutview");
        g_testClass = KxOpElementClass::Register("TestItemsElement", u"", KxOpElementClass::eDeltaElement,
                                                 CreateTestItemsElement, 0x4, 0);
    }
    ~KxOpSavedItemsElementTest() override {
        KxOpElementClass::Unregister(g_testClass);
        g_testClass = nullptr;
        KxOpSavedItem::UnregisterPrototype(KxOpSavedItem::eTypeCutView);
        KxOpSavedItemsElement::Term();
    }

    TestItemsElement* ElementOf(KxOpKernel& kernel) {
        // Null while the kernel holds no element of the test class, which is how the insert test
        // sees that refused calls create nothing.
        return dynamic_cast<TestItemsElement*>(kernel.GetElement(g_testClass->index));
    }
};

}  // namespace

TEST_F(KxOpSavedItemsElementTest, AddItemIndexesTheTreeAndRefusesAGuidClash) {
    TestItemsElement element(false);
    ASSERT_NE(element.GetRoot(), nullptr);
    auto* folder = new KxOpFolderItem;
    folder->SetGuid(Guid(1));
    auto* inner = new PlainItem(u"inner");
    inner->SetGuid(Guid(2));
    folder->AppendChild(inner);
    // Adding the folder indexes its whole subtree: inner was attached before the call and is still
    // found by its GUID.
    EXPECT_EQ(KxOpSavedItemsElement::AddItem(&element, folder), 0);
    EXPECT_EQ(element.GetIndex().Find(Guid(2)), inner);
    EXPECT_EQ(element.GetRoot()->GetChild(0), folder);

    // The refused call leaves this item with the test, so the unique_ptr has to free it.
    auto clash = std::make_unique<PlainItem>(u"clash");
    clash->SetGuid(Guid(2));
    EXPECT_EQ(KxOpSavedItemsElement::AddItem(&element, clash.get()), 4);
    EXPECT_EQ(clash->GetParent(), nullptr);
    EXPECT_EQ(element.GetIndex().Find(Guid(2)), inner);
    // The folder and inner are the two entries; the refused item left none behind.
    EXPECT_EQ(element.GetIndex().GetCount(), 2);

    auto* bare = new PlainItem(u"bare");
    EXPECT_EQ(KxOpSavedItemsElement::AppendToRoot(&element, bare), 0);
    EXPECT_FALSE(bare->HasGuid()) << "this element gives no GUIDs";
    TestItemsElement giving(true);
    auto* given = new PlainItem(u"given");
    EXPECT_EQ(KxOpSavedItemsElement::AppendToRoot(&giving, given), 0);
    EXPECT_TRUE(given->HasGuid());
}

TEST_F(KxOpSavedItemsElementTest, InsertItemAnswersItsCodes) {
    KxOpKernel kernel(nullptr);
    const int32_t index = g_testClass->index;
    // Stays in the unique_ptr through the refused calls and is released after the successful one,
    // when the tree becomes its owner.
    auto item = std::make_unique<PlainItem>(u"first");
    auto* elsewhere = new KxOpFolderItem;
    // With no element yet, a real group cannot be part of its tree, and position 0 is the one
    // place an item could go. Hence 1 for the foreign folder and 2 for position 1.
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, elsewhere, 0, item.get()), 1);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 1, item.get()), 2);
    EXPECT_EQ(ElementOf(kernel), nullptr);

    CountingNotify watcher;
    KxOpStateRegistration* watch = kernel.Watch(0x4, 0, &watcher);
    // Before there is a root to name, the empty folder is accepted as the parent and stands for
    // the root.
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index,
                                                KxOpSavedItemsElement::GetEmptyFolder(), 0, item.get()),
              0);
    PlainItem* first = item.release();
    TestItemsElement* element = ElementOf(kernel);
    ASSERT_NE(element, nullptr) << "made for position 0";
    EXPECT_EQ(element->GetRoot()->GetChild(0), first);
    EXPECT_TRUE(first->HasGuid()) << "the class's factory makes an element that gives GUIDs";
    EXPECT_EQ(watcher.notices.size(), 1u);

    // An item that already has a parent and a null item get the same code.
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 0, first), 7);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 0, nullptr), 7);
    auto second = std::make_unique<PlainItem>(u"second");
    // The root holds one item, so an insert may use positions 0 and 1; 2 would leave a gap.
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 2, second.get()), 2);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, -1, second.get()), 2);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, elsewhere, 0, second.get()), 1);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 0, second.get()), 0);
    PlainItem* secondItem = second.release();
    EXPECT_EQ(element->GetRoot()->GetChild(0), secondItem);
    EXPECT_EQ(element->GetRoot()->GetChild(1), first);
    // The five refusals since the first insert sent no notice; the one success added one.
    EXPECT_EQ(watcher.notices.size(), 2u);

    auto* folder = new KxOpFolderItem;
    // Position 2 equals the child count, so this appends behind second and first.
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 2, folder), 0);
    auto third = std::make_unique<PlainItem>(u"third");
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, folder, 0, third.get()), 0);
    EXPECT_EQ(folder->GetChild(0), third.release());
    auto clash = std::make_unique<PlainItem>(u"clash");
    clash->SetGuid(first->GetGuid());
    // The GUID's holder sits in the root while the insert aims at the folder, so the clash check
    // covers the tree and not just the siblings.
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, folder, 1, clash.get()), 4);
    EXPECT_EQ(folder->GetChildCount(), 1);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(nullptr, nullptr, index, nullptr, 0, clash.get()), 3);

    {
        // The block keeps this lock for one call. InsertItem cannot get its own meanwhile and
        // answers 3, the same code as for the null kernel above.
        KxOpAutoLock holder = KxOpAutoLock::LockElementClass(g_testClass, &kernel, 0, nullptr);
        ASSERT_NE(holder.GetRegistration(), nullptr);
        EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 0, clash.get()), 3)
            << "another writer holds the class";
    }
    // Locals are destroyed in reverse order, so the watcher goes before the kernel, which must let
    // go of it first.
    kernel.Release(watch);
    // Refused as a parent each time, this folder joined no tree and is still the test's to free.
    delete elsewhere;
}

TEST_F(KxOpSavedItemsElementTest, TheTreeRoundTripsAndCopiesRebuildTheIndex) {
    TestItemsElement element(false);
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"views");
    auto* view = new PlainItem(u"north");
    // The one item with a GUID among three, which is what the index counts of 1 and 3 further down
    // rest on.
    view->SetGuid(Guid(5));
    folder->AppendChild(view);
    KxOpSavedItemsElement::AddItem(&element, folder);
    KxOpSavedItemsElement::AddItem(&element, new PlainItem(u"loose"));

    KxUStreamBuffer buffer;
    {
        // The writer is ended and gone before a reader opens the same buffer, and both sides set
        // the same schemaVersion so that they agree on the layout.
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = 449;
        KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                        nullptr);
        element.Write(context, 0);
        ASSERT_TRUE(writer.End());
    }
    TestItemsElement read(true);
    {
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = 449;
        KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                       nullptr);
        read.Read(context, 0);
        EXPECT_EQ(reader.error, 0);
        EXPECT_EQ(read.GetIndex().GetCount(), 1) << "a document's GUIDs come when the whole read ends";
        // EndRead gives GUIDs to the items stored without one: the folder and the loose item take
        // the count from 1 to 3.
        EXPECT_TRUE(read.EndRead(context));
    }
    ASSERT_EQ(read.GetRoot()->GetChildCount(), 2);
    // The search goes below the root's own children, since north lies inside the folder.
    EXPECT_EQ(Name(read.GetRoot()->FindByName(u"north")), u"north");
    EXPECT_EQ(Name(read.GetIndex().Find(Guid(5))), u"north");
    EXPECT_EQ(read.GetIndex().GetCount(), 3) << "this element gave the others GUIDs";

    TestItemsElement copy(false);
    copy.CopyFrom(element);
    ASSERT_EQ(copy.GetRoot()->GetChildCount(), 2);
    KxOpSavedItem* copied = copy.GetIndex().Find(Guid(5));
    ASSERT_NE(copied, nullptr);
    // An index copied with its pointers would find view itself; the copy has to find its own
    // clone, inside its own tree.
    EXPECT_NE(copied, view);
    EXPECT_TRUE(copy.GetRoot()->Contains(copied));
}

TEST_F(KxOpSavedItemsElementTest, AReadWhoseTreeRepeatsAGuidFails) {
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = 449;
        // AppendChild on a bare group accepts two children with one GUID, whereas AddItem would
        // refuse the second before it could be written.
        KxOpFolderItem twins;
        for (const char16_t* name : {u"a", u"b"}) {
            auto* item = new PlainItem(name);
            item->SetGuid(Guid(9));
            twins.AppendChild(item);
        }
        twins.WriteChildrenBinary(writer);
        ASSERT_TRUE(writer.End());
    }
    KxUReadStream reader(&buffer);
    ASSERT_TRUE(reader.Begin(false, false));
    reader.schemaVersion = 449;
    TestItemsElement element(false);
    KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                   nullptr);
    element.Read(context, 0);
    // The clash shows in the reader right after Read, without waiting for EndRead.
    EXPECT_EQ(reader.error, 16);
}

TEST_F(KxOpSavedItemsElementTest, EditsWithoutUndoKeepTheIndexWithTheTree) {
    using E = KxOpSavedItemsElement;
    TestItemsElement element(false);
    KxOpFolderItem* root = element.GetRoot();
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"views");
    folder->SetGuid(Guid(1));
    EXPECT_EQ(E::AppendItemNoUndo(&element, root, folder, false), 0);
    auto* north = new PlainItem(u"north");
    north->SetGuid(Guid(2));
    EXPECT_EQ(E::AppendItemNoUndo(&element, folder, north, false), 0);
    PlainItem twin(u"twin");
    // A null parent is refused here, whereas InsertItem takes it as the root.
    EXPECT_EQ(E::AppendItemNoUndo(&element, nullptr, &twin, false), 1);
    EXPECT_EQ(E::AppendItemNoUndo(&element, folder, north, false), 7);

    // A new version of an item keeps its GUID; the old one goes.
    auto* newer = new PlainItem(u"north, newer");
    newer->SetGuid(Guid(2));
    // newer carries the GUID that north still holds in the index. That is no clash, because north
    // leaves in the same call.
    EXPECT_EQ(E::ReplaceItemNoUndo(&element, folder, north, newer, false), 0);
    EXPECT_EQ(element.GetIndex().Find(Guid(2)), newer);
    EXPECT_EQ(folder->GetChild(0), newer);
    PlainItem beyond(u"beyond");
    // This overload takes a position. The folder has one child, so 1 could be appended at but
    // names nothing to replace.
    EXPECT_EQ(E::ReplaceItemNoUndo(&element, folder, 1, &beyond, false), 2);

    // A clash resolved gives the newcomer a GUID of its own.
    auto* clash = new PlainItem(u"clash");
    clash->SetGuid(Guid(2));
    EXPECT_EQ(E::AppendItemNoUndo(&element, root, clash, true), 0);
    EXPECT_TRUE(clash->HasGuid());
    EXPECT_FALSE(clash->GetGuid().Equals(Guid(2)));
    EXPECT_EQ(element.GetIndex().Find(clash->GetGuid()), clash);

    // Children of a group brought from elsewhere join the root with their trees indexed.
    KxOpFolderItem outside;
    auto* inner = new KxOpFolderItem;
    inner->SetName(u"inner");
    auto* deep = new PlainItem(u"deep");
    deep->SetGuid(Guid(1));
    inner->AppendChild(deep);
    outside.AppendChild(inner);
    // Moves the children themselves, not clones, so inner and deep keep their addresses. A
    // clashing GUID is replaced on the way in without a flag to ask for it.
    E::AppendChildrenOf(&element, &outside);
    EXPECT_EQ(outside.GetChildCount(), 0);
    EXPECT_EQ(root->GetChild(root->GetChildCount() - 1), inner);
    EXPECT_FALSE(deep->GetGuid().Equals(Guid(1))) << "the folder holds that GUID";
    EXPECT_EQ(element.GetIndex().Find(deep->GetGuid()), deep);

    // Finders by index path, path text, GUID and item path.
    KxUIntVector path;
    // Index 0 of the root is folder, and index 0 of folder is newer.
    path.PushBack(0);
    path.PushBack(0);
    EXPECT_EQ(E::GetItemAtPath(&element, path), newer);
    // A line feed separates the names of a path, so the comma is part of the second name.
    EXPECT_EQ(E::FindByPathText(&element, u"views\nnorth, newer"), newer);
    EXPECT_EQ(E::FindByPathText(&element, u"inner\ndeep"), deep);
    EXPECT_EQ(E::FindByPathText(&element, u"views\nsouth"), nullptr);
    KxOpKernel kernel(nullptr);
    {
        // Getting the element for edit takes the lock's registration, and the block ends the lock
        // before the finders run.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_testClass, &kernel, 0, nullptr);
        auto* held = dynamic_cast<TestItemsElement*>(
            kernel.GetElementForEdit(g_testClass->index, lock.GetRegistration()));
        ASSERT_NE(held, nullptr);
        held->CopyFrom(element);
    }
    // CopyFrom gave the kernel's element its own items, so results are compared by name and not
    // with newer.
    KxOpSavedItem* found = E::FindByGuid(&kernel, g_testClass->index, Guid(2));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Name(found), u"north, newer");
    EXPECT_EQ(E::FindByGuid(&kernel, g_testClass->index, Guid(7)), nullptr);
    KxOpElementItemPath itemPath;
    E::GetItemPath(ElementOf(kernel), found, &itemPath);
    EXPECT_STREQ(itemPath.GetKind(), "TestItemsElement");
    EXPECT_EQ(std::u16string(itemPath.GetPath()), u"views\nnorth, newer");
    EXPECT_EQ(E::ResolveItemPath(&kernel, itemPath), found);
    EXPECT_EQ(E::ResolveItemPath(&kernel, KxOpElementItemPath("NoSuchElement", itemPath.GetPath())), nullptr);
}

TEST_F(KxOpSavedItemsElementTest, SetContentFromTakesAllTheClonesOrNothing) {
    using E = KxOpSavedItemsElement;
    TestItemsElement element(true);
    auto* old = new PlainItem(u"old");
    E::AppendToRoot(&element, old);
    // Copied now, because the successful SetContentFrom drops old and its GUID must still be
    // looked up afterwards.
    const KxUGuid oldGuid = old->GetGuid();

    KxOpFolderItem twins;
    for (const char16_t* name : {u"a", u"b"}) {
        auto* item = new PlainItem(name);
        item->SetGuid(Guid(3));
        twins.AppendChild(item);
    }
    // Both twins carry Guid(3). The checks after it show the former content still there, down to
    // the same object and index entry.
    EXPECT_EQ(E::SetContentFrom(&element, &twins), 4);
    ASSERT_EQ(element.GetRoot()->GetChildCount(), 1);
    EXPECT_EQ(element.GetRoot()->GetChild(0), old);
    EXPECT_EQ(element.GetIndex().Find(oldGuid), old);
    EXPECT_EQ(element.GetIndex().GetCount(), 1);

    // Taking the GUID off the second twin ends the clash, and its clone then gets one from the
    // element.
    twins.GetChild(1)->SetGuid(KxUGuid());
    EXPECT_EQ(E::SetContentFrom(&element, &twins), 0);
    ASSERT_EQ(element.GetRoot()->GetChildCount(), 2);
    EXPECT_EQ(twins.GetChildCount(), 2) << "clones were taken";
    EXPECT_EQ(Name(element.GetIndex().Find(Guid(3))), u"a");
    EXPECT_NE(element.GetIndex().Find(Guid(3)), twins.GetChild(0));
    EXPECT_TRUE(element.GetRoot()->GetChild(1)->HasGuid()) << "the element gives GUIDs";
    EXPECT_EQ(element.GetIndex().Find(oldGuid), nullptr);
    EXPECT_EQ(element.GetIndex().GetCount(), 2);
}

}  // namespace saved_items_element_test
