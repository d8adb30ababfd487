/*
 * Tests the element that keeps a document's current selection, in two settings. Owned by a kernel,
 * it is edited under a class lock or through an editor, and watchers hear of the edit when the
 * outermost lock ends. Free-standing on the stack, it is used to check locators, copying and
 * streaming. The element can hold locator paths beside a selection, but a call for the editable
 * selection drops the paths. The fixture registers the class before a test builds a kernel or an
 * element, and a path table has to accompany the stream context for links to be written.
 */
#include "selection/selection_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "kernel/notify.h"
#include "scene/group.h"
#include "scene/path_index_table.h"
#include "selection/selection_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace selection_element_test {

namespace {

using selection_testing::LinkTree;

// gtest builds one fixture object per test, so each test gets its own pair of Init and Term calls,
// undone in reverse order. Locals of a test body, the kernel among them, are destroyed before this
// destructor runs and so never outlive the class registration.
class KxOpSelectionElementTest : public ::testing::Test {
protected:
    KxOpSelectionElementTest() {
        KxOaGroup::Initialise();
        KxOpSelectionElement::Init();
    }
    ~KxOpSelectionElementTest() override {
        KxOpSelectionElement::Term();
        KxOaGroup::Terminate();
    }
};

// Keeps the flags of each notice in order of arrival, so a test can check both how many came and
// which bits they carried. The tests declare it after the kernel, so it dies first; releasing the
// watch at the end of the body ends the registration while both still exist.
class CountingNotify : public KxOpNotify {
public:
    void Notify(uint32_t flags, int32_t) override { notices.push_back(flags); }
    bool CanBreak(KxOpStateRegistration*) override { return false; }
    void OnRegistrationLost(KxOpStateRegistration*) override {}
    std::vector<uint32_t> notices;
};

}  // namespace

TEST_F(KxOpSelectionElementTest, TheClassIsRegisteredWithItsFlagsAndBit) {
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(KxOpElementClass::FindIndex("KxOpSelectionElement"), record->index);
    EXPECT_EQ(record->flags, 0x2003);
    EXPECT_EQ(record->notifyBit, 0x40000u);
    EXPECT_EQ(record->notifyKind, 0);
    EXPECT_EQ(std::u16string(record->userName), u"");
    // Creation by class index hands ownership to the caller. The cast then shows that the index
    // leads to this type and not just to some element.
    std::unique_ptr<KxOpElement> made(KxOpElementClass::CreateElement(record->index));
    ASSERT_NE(dynamic_cast<KxOpSelectionElement*>(made.get()), nullptr);
    EXPECT_EQ(made->GetElementClass(), record);

    // The fixture already holds one Init, so this pair takes the count from 1 to 2 and back to 1,
    // and the record has to survive the Term.
    KxOpSelectionElement::Init();
    KxOpSelectionElement::Term();
    EXPECT_EQ(KxOpSelectionElement::GetClass(), record) << "a second Init only counts";
}

TEST_F(KxOpSelectionElementTest, EditsUnderTheClassLockReachWatchersWithTheSelectionBit) {
    LinkTree tree;
    KxOpKernel kernel(nullptr);
    // A new document makes its selection element with its other default elements.
    ASSERT_NE(KxOpSelectionElement::Find(&kernel), nullptr);
    EXPECT_EQ(KxOpSelectionElement::Find(&kernel)->GetCount(), 0);
    CountingNotify watcher;
    KxOpStateRegistration* watch = kernel.Watch(KxOpSelectionElement::eNotifyBit, 0, &watcher);
    ASSERT_NE(watch, nullptr);
    {
        // The lock ends with this block, and the notice goes out then. That is why the watcher is
        // checked only after the closing brace.
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpSelectionElement::GetClass(), &kernel, 0, nullptr);
        auto* element = dynamic_cast<KxOpSelectionElement*>(
            kernel.GetElementForEdit(KxOpSelectionElement::GetClass()->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        KxOpFindLocator scope;
        scope.FromText(u"kxop_selection_set_tree/Model");
        // The scope is set before EditSelection so that the check below sees paths go away, not
        // paths that were never there.
        element->SetScope(scope);
        KxOpSelection& selection = element->EditSelection();
        EXPECT_FALSE(element->GetScope().HasPaths()) << "a direct edit empties the paths";
        selection.AddPath(tree.a);
        selection.AddPath(tree.b);
    }
    // Two paths added under one lock give one notice, not two.
    ASSERT_EQ(watcher.notices.size(), 1u);
    EXPECT_NE(watcher.notices[0] & 0x40000u, 0u);
    // Looked up afresh, which shows that the edit landed in the document's element and not only in
    // the object handed out for editing.
    KxOpSelection* current = KxOpSelectionElement::Find(&kernel);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetCount(), 2);
    kernel.Release(watch);
}

TEST_F(KxOpSelectionElementTest, NestedEditorsTellTheWatchersOnce) {
    LinkTree tree;
    KxOpKernel kernel(nullptr);
    CountingNotify watcher;
    KxOpStateRegistration* watch = kernel.Watch(KxOpSelectionElement::eNotifyBit, 0, &watcher);
    ASSERT_NE(watch, nullptr);
    {
        KxOpSelectionEditor outer(&kernel, 0);
        ASSERT_NE(outer.GetSelection(), nullptr);
        KxOpFindLocator scope;
        scope.FromText(u"kxop_selection_set_tree/A");
        outer.GetElement()->SetScope(scope);
        outer.GetSelection()->AddPath(tree.a);
        {
            // Opens while the outer editor still holds its lock. Both work on the same element, so
            // b joins a and the count at the end is 2.
            KxOpSelectionEditor inner(&kernel, 0);
            ASSERT_NE(inner.GetSelection(), nullptr);
            EXPECT_EQ(inner.GetElement(), outer.GetElement());
            EXPECT_FALSE(inner.GetElement()->GetScope().HasPaths()) << "an editor empties the paths";
            inner.GetSelection()->AddPath(tree.b);
        }
        EXPECT_TRUE(watcher.notices.empty()) << "told when the outermost lock ends";
    }
    ASSERT_EQ(watcher.notices.size(), 1u);
    EXPECT_NE(watcher.notices[0] & 0x40000u, 0u);
    EXPECT_EQ(KxOpSelectionElement::Find(&kernel)->GetCount(), 2);
    kernel.Release(watch);
}

TEST_F(KxOpSelectionElementTest, TheLocatorGivesEitherThePathsOrTheSelection) {
    LinkTree tree;
    KxOpKernel kernel(nullptr);
    KxOpSelectionElement element;
    KxOpFindLocator locator;
    // The locator carries a selection as well as paths. The paths win: link a does not reach the
    // element.
    locator.GetSelection().AddPath(tree.a);
    locator.FromText(u"kxop_selection_set_tree/Doors");
    // A failed lookup still stores the paths. The element is left with an empty selection, and
    // GetLocator below hands the same path back.
    EXPECT_FALSE(element.SetLocator(locator, &kernel)) << "the document has no tree of that key";
    EXPECT_TRUE(element.GetSelection().IsEmpty());

    KxOpFindLocator out;
    // Filled beforehand to show that GetLocator replaces the content of its output and does not
    // add to it.
    out.GetSelection().AddPath(tree.b);
    element.GetLocator(&out);
    EXPECT_TRUE(out.GetSelection().IsEmpty());
    ASSERT_EQ(out.GetPathCount(), 1);
    EXPECT_EQ(out.GetPathAt(0), locator.GetPathAt(0));

    // The edit turns the element from paths to an explicit selection, so the same output object
    // now loses its path and holds only a1.
    element.EditSelection().AddPath(tree.a1);
    element.GetLocator(&out);
    EXPECT_FALSE(out.HasPaths());
    ASSERT_EQ(out.GetSelection().GetCount(), 1);
    EXPECT_EQ(out.GetSelection().GetPath(0), tree.a1);

    KxOpFindLocator plain;
    plain.GetSelection().AddPath(tree.b);
    // Without paths there is nothing to look up, so the call succeeds and the locator's selection
    // replaces a1.
    EXPECT_TRUE(element.SetLocator(plain, &kernel));
    EXPECT_TRUE(element.GetSelection() == plain.GetSelection());
}

TEST_F(KxOpSelectionElementTest, CopiesStreamsAndModelActionsKeepTheSelectionAndItsPaths) {
    LinkTree tree;
    KxOpSelectionElement element;
    KxOpFindLocator scope;
    scope.GetSelection().AddPath(tree.a2);
    scope.GetSelection().AddPath(tree.root);
    scope.FromText(u"kxop_selection_set_tree/Model/wall");
    // SetScope keeps the selection and the paths side by side, so the copy and the stream each
    // have to bring back both.
    element.SetScope(scope);

    KxOpSelectionElement copy;
    copy.CopyFrom(element);
    EXPECT_TRUE(copy.GetSelection() == element.GetSelection());
    EXPECT_TRUE(copy.GetScope() == scope);

    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = 449;
        KxOaPathIndexTable table;
        table.SetPartition(tree.root);
        // Links are numbered before the element is written. The reader below fills its own table
        // from the same root, so that the stored links resolve to the same objects.
        table.NumberAll(&writer);
        KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                        nullptr);
        context.pathTable = &table;
        element.Write(context, 0);
        ASSERT_TRUE(writer.End());
    }
    KxUReadStream reader(&buffer);
    ASSERT_TRUE(reader.Begin(false, false));
    // The reader gets the writer's version in both of its fields, so both sides use the same
    // stream form.
    reader.schemaVersion = reader.dataVersion = 449;
    KxOaPathIndexTable table;
    table.SetPartition(tree.root);
    table.CollectAll(&reader);
    KxOpSelectionElement read;
    {
        KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                       nullptr);
        context.pathTable = &table;
        read.Read(context, 0);
    }
    EXPECT_EQ(reader.error, 0);
    EXPECT_TRUE(read.GetSelection() == element.GetSelection());
    EXPECT_TRUE(read.GetScope() == scope);

    // Nothing is set up for removal in this filter action, so both links must stay.
    KxOpModelAction keepAll(KxOpModelAction::eFilter);
    read.ApplyModelAction(keepAll);
    EXPECT_EQ(read.GetSelection().GetCount(), 2);
}

TEST_F(KxOpSelectionElementTest, WithoutAPathTableOnlyAnEmptySelectionTravels) {
    LinkTree tree;
    KxOpSelectionElement element;
    element.GetSelection().AddPath(tree.a);
    KxUStreamBuffer buffer;
    KxUWriteStream writer(&buffer);
    ASSERT_TRUE(writer.Begin(false, false));
    // No pathTable is given to this context, so link a cannot be expressed in the stream and the
    // write ends in error 16.
    KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                    nullptr);
    element.Write(context, 0);
    EXPECT_EQ(writer.error, 16);
}

}  // namespace selection_element_test
