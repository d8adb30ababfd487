#include "views/saved_items_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/notify.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "views/group_item.h"
#include "views/saved_item_testing.h"

namespace saved_items_element_test {

namespace {

using saved_item_testing::PlainItem;

KxOpElementClass* g_testClass;

// A saved-items element kind of its own class; assignGuids as the test needs.
class TestItemsElement : public KxOpSavedItemsElement {
public:
    explicit TestItemsElement(bool assignGuids) : KxOpSavedItemsElement(assignGuids) {}
    KxOpElementClass* GetElementClass() override { return g_testClass; }
    KxOpElement* CreateNew() override { return new TestItemsElement(AssignsGuids()); }
};

KxOpElement* CreateTestItemsElement() {
    return new TestItemsElement(true);
}

std::u16string Name(const KxOpSavedItem* item) {
    return item && item->GetName() ? std::u16string(item->GetName()) : u"";
}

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
        KxOpSavedItem::RegisterPrototype(new PlainItem, u"cutview");
        g_testClass = KxOpElementClass::Register("TestItemsElement", u"", KxOpElementClass::eDeltaElement, CreateTestItemsElement, 0x4, 0);
    }
    ~KxOpSavedItemsElementTest() override {
        KxOpElementClass::Unregister(g_testClass);
        g_testClass = nullptr;
        KxOpSavedItem::UnregisterPrototype(KxOpSavedItem::eTypeCutView);
        KxOpSavedItemsElement::Term();
    }

    TestItemsElement* ElementOf(KxOpKernel& kernel) {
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
    EXPECT_EQ(KxOpSavedItemsElement::AddItem(&element, folder), 0);
    EXPECT_EQ(element.GetIndex().Find(Guid(2)), inner);
    EXPECT_EQ(element.GetRoot()->GetChild(0), folder);

    auto clash = std::make_unique<PlainItem>(u"clash");
    clash->SetGuid(Guid(2));
    EXPECT_EQ(KxOpSavedItemsElement::AddItem(&element, clash.get()), 4);
    EXPECT_EQ(clash->GetParent(), nullptr);
    EXPECT_EQ(element.GetIndex().Find(Guid(2)), inner);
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
    auto item = std::make_unique<PlainItem>(u"first");
    auto* elsewhere = new KxOpFolderItem;
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, elsewhere, 0, item.get()), 1);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 1, item.get()), 2);
    EXPECT_EQ(ElementOf(kernel), nullptr);

    CountingNotify watcher;
    KxOpStateRegistration* watch = kernel.Watch(0x4, 0, &watcher);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, KxOpSavedItemsElement::GetEmptyFolder(), 0,
                                                item.get()),
              0);
    PlainItem* first = item.release();
    TestItemsElement* element = ElementOf(kernel);
    ASSERT_NE(element, nullptr) << "made for position 0";
    EXPECT_EQ(element->GetRoot()->GetChild(0), first);
    EXPECT_TRUE(first->HasGuid()) << "the class's factory makes an element that gives GUIDs";
    EXPECT_EQ(watcher.notices.size(), 1u);

    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 0, first), 7);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 0, nullptr), 7);
    auto second = std::make_unique<PlainItem>(u"second");
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 2, second.get()), 2);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, -1, second.get()), 2);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, elsewhere, 0, second.get()), 1);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 0, second.get()), 0);
    PlainItem* secondItem = second.release();
    EXPECT_EQ(element->GetRoot()->GetChild(0), secondItem);
    EXPECT_EQ(element->GetRoot()->GetChild(1), first);
    EXPECT_EQ(watcher.notices.size(), 2u);

    auto* folder = new KxOpFolderItem;
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 2, folder), 0);
    auto third = std::make_unique<PlainItem>(u"third");
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, folder, 0, third.get()), 0);
    EXPECT_EQ(folder->GetChild(0), third.release());
    auto clash = std::make_unique<PlainItem>(u"clash");
    clash->SetGuid(first->GetGuid());
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, folder, 1, clash.get()), 4);
    EXPECT_EQ(folder->GetChildCount(), 1);
    EXPECT_EQ(KxOpSavedItemsElement::InsertItem(nullptr, nullptr, index, nullptr, 0, clash.get()), 3);

    {
        KxOpAutoLock holder = KxOpAutoLock::LockElementClass(g_testClass, &kernel, 0, nullptr);
        ASSERT_NE(holder.GetRegistration(), nullptr);
        EXPECT_EQ(KxOpSavedItemsElement::InsertItem(&kernel, nullptr, index, nullptr, 0, clash.get()), 3)
            << "another writer holds the class";
    }
    kernel.Release(watch);
    delete elsewhere;
}

TEST_F(KxOpSavedItemsElementTest, TheTreeRoundTripsAndCopiesRebuildTheIndex) {
    TestItemsElement element(false);
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"views");
    auto* view = new PlainItem(u"north");
    view->SetGuid(Guid(5));
    folder->AppendChild(view);
    KxOpSavedItemsElement::AddItem(&element, folder);
    KxOpSavedItemsElement::AddItem(&element, new PlainItem(u"loose"));

    KxUStreamBuffer buffer;
    {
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
    }
    ASSERT_EQ(read.GetRoot()->GetChildCount(), 2);
    EXPECT_EQ(Name(read.GetRoot()->FindByName(u"north")), u"north");
    EXPECT_EQ(Name(read.GetIndex().Find(Guid(5))), u"north");
    EXPECT_EQ(read.GetIndex().GetCount(), 3) << "this element gave the others GUIDs";

    TestItemsElement copy(false);
    copy.CopyFrom(element);
    ASSERT_EQ(copy.GetRoot()->GetChildCount(), 2);
    KxOpSavedItem* copied = copy.GetIndex().Find(Guid(5));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, view);
    EXPECT_TRUE(copy.GetRoot()->Contains(copied));
}

TEST_F(KxOpSavedItemsElementTest, AReadWhoseTreeRepeatsAGuidFails) {
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = 449;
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
    EXPECT_EQ(reader.error, 16);
}

}  // namespace saved_items_element_test
