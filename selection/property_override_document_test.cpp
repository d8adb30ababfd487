/*
 * Runs override values through a live document and checks what comes out at the other end: the
 * property node, the plug-in, a find, undo and redo, a saved file and the published change events.
 * The fixture builds one standard value of two categories, which SetValue takes over, and later
 * checks fetch the stored value again through the element. Tests that work on occurrences call
 * OpenNodes first, while the filter test needs only the kernel and its events.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel_events.h"
#include "runtime/data.h"
#include "selection/find_cache.h"
#include "selection/property_node.h"
#include "selection/property_override.h"
#include "selection/selection_set_testing.h"

namespace property_override_document_test {

namespace {

using selection_set_testing::NamesOf;
using zor_plugin_testing::Wide;

// Records the kinds and categories of the property changes the document publishes.
class ChangeLog : public KxOpStateWatcher {
public:
    // The watch is on the event object itself, so changes arrive through NotifyObject and the
    // plain Notify can stay empty.
    explicit ChangeLog(KxOpKernel* kernel) : KxOpStateWatcher(kernel, 0), m_kernel(kernel) {
        AddObjectWatch(kernel->GetUserPropertyEvent());
    }
    void Notify(uint32_t, int32_t) override {}
    void NotifyObject(void* object, int32_t channel) override {
        if (object != m_kernel->GetUserPropertyEvent() || channel != eChannelChange) return;
        // The change is read while the notification runs, and its name is copied into a string so
        // that the log does not depend on the publisher's pointers later.
        const KxOpUserPropertyChange& change = m_kernel->GetUserPropertyEvent()->change;
        kinds.push_back(change.kind);
        // A null name is logged as an empty string, which keeps the three lists the same length,
        // one entry per change.
        categories.push_back(change.categoryName ? change.categoryName : u"");
        userNames.push_back(change.categoryUserName != nullptr);
    }
    std::vector<int32_t> kinds;
    std::vector<std::u16string> categories;
    std::vector<bool> userNames;

private:
    KxOpKernel* m_kernel;
};

class KxOpPropertyOverrideDocument : public selection_set_testing::SetsDocument {
protected:
    // Two categories: "温度 𝄞" with a double and a string, then "Checked" with a flag.
    KxOpPropOverrideValue* TwoCategories() {
        // The caller owns the result until it passes it to SetValue.
        auto* value = new KxOpPropOverrideValue;
        // The last character lies outside the basic plane and takes two UTF-16 units, so this
        // title has four characters but five units. A mix-up of the two lengths in saving or
        // loading would show.
        KxOpPropOverrideCategory* first = value->AddCategory(u"温度 𝄞");
        // 21.5 is exact in binary, so the checks can compare it for equality after a save and
        // load.
        first->properties.AddFloat(Held(u"Reading", "Reading"), 21.5);
        first->properties.AddWString(Held(u"Sensor", "Sensor"), u"T-𝄞-7");
        value->AddCategory(u"Checked")->properties.AddBool(Held(u"Done", "Done"), 1);
        return value;
    }
    // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well. The null and count checks come before any indexing.
    static void ExpectTwoCategories(const KxOpPropOverrideValue* value) {
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->GetCount(), 2);
        const KxOpPropOverrideCategory* first = value->GetAt(0);
        EXPECT_EQ(std::u16string(first->GetTitle()), u"温度 𝄞");
        EXPECT_STREQ(first->name->GetInternalName(), "KxOaPropOverrideCat");
        ASSERT_EQ(first->properties.GetLength(), 2);
        EXPECT_STREQ(first->properties.GetAt(0)->GetInternalName(), "Reading");
        EXPECT_EQ(first->properties.GetAt(0)->Value().GetType(), KxUData::eReal);
        EXPECT_EQ(first->properties.GetAt(0)->Value().GetDouble(), 21.5);
        EXPECT_EQ(std::u16string(first->properties.GetAt(1)->Value().GetWString()), u"T-𝄞-7");
        EXPECT_EQ(std::u16string(value->GetAt(1)->GetTitle()), u"Checked");
    }
    // Looks the element up on each call, because undo, redo or a new kernel can change which value
    // is stored.
    const KxOpPropOverrideValue* ValueAt(KxOaInstanceLink* link) const {
        const KxOpPropertyOverrideElement* element = KxOpPropertyOverrideElement::Find(kernel.get());
        return element ? element->GetValue(link) : nullptr;
    }
};

}  // namespace

TEST_F(KxOpPropertyOverrideDocument, TwoCategoriesFollowEveryOtherInRecordOrderAndAreFoundByName) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    int32_t before = 0;
    {
        // The count without overrides is taken by a node that is gone before the value is set; a
        // second node then reads the changed document.
        KxOpPropertyNode node(kernel.get(), nodes[4], 0);
        before = node.GetCategoryCount();
        EXPECT_EQ(node.FindCategoryByInternalName("KxOaPropOverrideCat", false), -1) << "no overrides yet";
    }
    ASSERT_TRUE(KxOpPropertyOverrideElement::SetValue(kernel.get(), nodes[4], TwoCategories()));
    KxOpPropertyNode node(kernel.get(), nodes[4], 0);
    ASSERT_EQ(node.GetCategoryCount(), before + 2);
    // Compares pointers, not text: the node must hand out the very name object held by the stored
    // category.
    EXPECT_EQ(node.GetCategoryName(before), ValueAt(nodes[4])->GetAt(0)->name);
    EXPECT_EQ(node.GetCategoryName(before + 1), ValueAt(nodes[4])->GetAt(1)->name);
    KxUString title;
    node.GetCategoryUserName(before + 1, &title);
    EXPECT_EQ(std::u16string(title.GetData()), u"Checked");
    KxOaPropertyVector scratch;
    const KxOaPropertyVector* list = node.GetCategoryPropertyList(before, &scratch);
    EXPECT_EQ(list, &ValueAt(nodes[4])->GetAt(0)->properties) << "the record's own list";
    // Both categories carry this internal name, so the search gives the first. Only the title
    // reaches the second, at before + 1.
    EXPECT_EQ(node.FindCategoryByInternalName("KxOaPropOverrideCat", false), before);
    EXPECT_EQ(node.FindCategoryByUserName(u"Checked", false), before + 1);
    EXPECT_EQ(KxOpPropertyNode(kernel.get(), nodes[5], 0).GetCategoryCount(), before - 1)
        << "an odd node: no Pump group and no overrides";

    KxOpPropOverridePropertyPlugin* plugin = KxOpPropOverridePropertyPlugin::Get();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetKind(), ePLUGIN_MULTI_PROPERTY);
    EXPECT_STREQ(plugin->GetName(), "KxOpPropOverridePropertyPlugin");
    // The plug-in counts from its own first category, so "Checked" is 1 here but before + 1 in the
    // node. Node 6 has no value and gives -1.
    EXPECT_EQ(plugin->FindCategory(nullptr, nullptr, nodes[4], kernel.get(), 15), -1);
    EXPECT_EQ(plugin->FindCategory(nullptr, u"Checked", nodes[4], kernel.get(), 15), 1);
    EXPECT_EQ(plugin->FindCategory(nullptr, u"Checked", nodes[6], kernel.get(), 15), -1);
    EXPECT_EQ(plugin->ClaimsCategory("KxOaPropOverrideCat", nullptr, kernel.get(), 15), 0);
    EXPECT_EQ(plugin->ClaimsCategory("KxOaPropOverrideCategory", nullptr, kernel.get(), 15), 0);
    // An unrelated name gives 2 because the document now holds the override element.
    EXPECT_EQ(plugin->ClaimsCategory("Pump", nullptr, kernel.get(), 15), 2);
    // Index 2 is one past the last of the two categories.
    EXPECT_EQ(plugin->GetCategoryName(2, nodes[4], kernel.get()), nullptr);
    EXPECT_EQ(plugin->GetProperties(nullptr, 15, 0, nodes[6], kernel.get()), nullptr);
}

TEST_F(KxOpPropertyOverrideDocument,
       AnAttribSearchOnTheOverrideCategoryFindsExactlyTheOverriddenOccurrences) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    for (int32_t i : {3, 500, 999})
        ASSERT_TRUE(KxOpPropertyOverrideElement::SetValue(kernel.get(), nodes[size_t(i)], TwoCategories()));
    // Only the internal name is given, so the search asks whether an occurrence has the category
    // at all, whatever its title.
    KxOpFindSpec spec = Search(Held(nullptr, "KxOaPropOverrideCat"), eCategoryByInternalName);
    KxOpSelection found;
    KxOpFind find(kernel.get(), &spec);
    ASSERT_EQ(find.FindAll(&found), KxOpFind::eFound);
    // Comparing the whole list makes an extra hit fail the test just as a missing one would.
    EXPECT_EQ(NamesOf(found), (std::vector<std::u16string>{u"Node 3", u"Node 500", u"Node 999"}));
}

TEST_F(KxOpPropertyOverrideDocument, TitlesAndValuesSurviveTheDocumentUndoAndRedo) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    ASSERT_TRUE(KxOpPropertyOverrideElement::SetValue(kernel.get(), nodes[8], TwoCategories()));
    ASSERT_NO_FATAL_FAILURE(ExpectTwoCategories(ValueAt(nodes[8])));
    // Saved before the undo, so the file holds the overrides whatever happens in memory
    // afterwards.
    ASSERT_TRUE(kernel->Save(Wide(File("overrides.zor")).c_str(), nullptr));

    // One undo takes away the whole value, both categories together, so SetValue counts as a
    // single step.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(ValueAt(nodes[8]), nullptr);
    ASSERT_TRUE(kernel->Redo());
    ASSERT_NO_FATAL_FAILURE(ExpectTwoCategories(ValueAt(nodes[8])));

    // A new kernel replaces the old document, so the values checked below can only have come from
    // the file.
    kernel = std::make_unique<selection_set_testing::SetsKernel>();
    ASSERT_NO_FATAL_FAILURE(OpenFile(File("overrides.zor")));
    for (KxOaInstanceLink* link = group->firstChild; link; link = link->nextSibling) nodes.push_back(link);
    ASSERT_NO_FATAL_FAILURE(ExpectTwoCategories(ValueAt(nodes[8])));
    // A neighbour that never had overrides must still have none, which shows the entry was
    // restored to the right occurrence.
    EXPECT_EQ(ValueAt(nodes[7]), nullptr);
}

TEST_F(KxOpPropertyOverrideDocument, ARemovalAnnouncesOneDocumentWideChangeAndDropsTheFindCache) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    ASSERT_TRUE(KxOpPropertyOverrideElement::SetValue(kernel.get(), nodes[2], TwoCategories()));
    // Makes sure a find cache exists before the removal; without one the last check would prove
    // nothing.
    ASSERT_NE(KxOpFindCacheElement::GetCache(kernel.get()), nullptr);
    // Created after SetValue, so the log holds only what the removal publishes.
    ChangeLog log(kernel.get());
    KxOpPropertyOverrideElement::RemoveValue(kernel.get(), nodes[2]);
    EXPECT_EQ(ValueAt(nodes[2]), nullptr);
    EXPECT_EQ(log.kinds, std::vector<int32_t>{KxOpUserPropertyChange::eKindDocumentWide});
    EXPECT_EQ(log.categories, std::vector<std::u16string>{u"KxOaPropOverrideCat"});
    // The announcement names the category by its internal name only and leaves the user name null.
    EXPECT_EQ(log.userNames, std::vector<bool>{false});
    EXPECT_EQ(KxOpFindCacheElement::FindCache(kernel.get()), nullptr);
}

// The caller keeps the pending flag and passes it to each call. Outside an edit a change passes at
// once. Inside one it returns false and sets the flag to 1; the end of the edit then returns true
// and resets it to 0, so a second end event gives false.
TEST_F(KxOpPropertyOverrideDocument, ThePropertyEventFilterHoldsChangesInsideAnEditUntilItsEnd) {
    int32_t pending = 0;
    EXPECT_TRUE(kernel->FilterPropertyEvent(&pending, kernel->GetUserPropertyEvent()));
    EXPECT_FALSE(kernel->FilterPropertyEvent(&pending, kernel->GetEndEditEvent())) << "nothing held";
    EXPECT_FALSE(kernel->FilterPropertyEvent(&pending, kernel->GetBeginEditEvent()));
    kernel->BeginEdit(u"Edit");
    EXPECT_FALSE(kernel->FilterPropertyEvent(&pending, kernel->GetUserPropertyEvent()));
    EXPECT_EQ(pending, 1);
    kernel->EndEdit();
    EXPECT_TRUE(kernel->FilterPropertyEvent(&pending, kernel->GetEndEditEvent()));
    EXPECT_EQ(pending, 0);
    EXPECT_FALSE(kernel->FilterPropertyEvent(&pending, kernel->GetEndEditEvent()));
}

}  // namespace property_override_document_test
