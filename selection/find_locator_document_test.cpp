/*
 * Runs locators against a kernel with two open models, covering whole-model scopes, model actions,
 * tree lookups and selection-set changes. Targets are often filled with stale content first, so
 * that a pass also shows they were emptied. The tree test swaps in a kernel made after a test
 * plugin is registered, while the last test builds selection sets and edits them step by step,
 * each step starting from the state the one before left.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "formats/plugins/plugin_registry.h"
#include "kernel/auto_lock.h"
#include "kernel/kernel_ex.h"
#include "kernel/model_action.h"
#include "scene/path_set.h"
#include "selection/find.h"
#include "selection/find_locator.h"
#include "selection/named_tree_testing.h"
#include "selection/scene_fixture_testing.h"
#include "selection/selection_sets_element.h"
#include "selection/selection_tree.h"
#include "selection/selection_tree_plugin.h"
#include "selection/selection_tree_watcher.h"
#include "views/group_item.h"

namespace {

using named_tree_testing::NamedTreePlugin;

class KxOpFindLocatorDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(models.Open());
        kernel = models.kernel.get();
        // The tests ask for the root links of models 0 and 1, so a different count has to stop
        // them here.
        ASSERT_EQ(kernel->GetModelCount(), 2);
    }

    scene_fixture_testing::TwoModels models;
    // Borrowed from models, which owns the kernel; it does not follow when a test replaces
    // models.kernel.
    KxOpKernel* kernel = nullptr;
};

TEST_F(KxOpFindLocatorDocumentTest, TheWholeModelIsEveryModelsRootInOrder) {
    KxOpFindLocator locator;
    // Gives Reset something to clear besides setting the whole-model path.
    locator.GetSelection().AddPath(kernel->GetModelRootLink(1));
    locator.Reset();
    KxOpSelection out;
    // If Resolve kept this entry, model 1's root would come first or the count would exceed 2, so
    // the checks below also cover the clearing of out.
    out.AddPath(kernel->GetModelRootLink(1));
    ASSERT_TRUE(locator.Resolve(kernel, &out));
    ASSERT_EQ(out.GetCount(), 2);
    EXPECT_EQ(out.GetPath(0), kernel->GetModelRootLink(0));
    EXPECT_EQ(out.GetPath(1), kernel->GetModelRootLink(1));

    EXPECT_TRUE(locator.ResolveScope(kernel));
    EXPECT_TRUE(locator.GetSelection() == out);
}

TEST_F(KxOpFindLocatorDocumentTest, ModelActionsAndCollectedPaths) {
    KxOpFindLocator locator;
    locator.Reset();
    KxOaPathSet set;
    // The locator has not been resolved yet; CollectPaths does that itself and leaves the result
    // in the selection, as the count of 2 shows below.
    locator.CollectPaths(kernel, &set);
    ASSERT_EQ(set.GetLength(), 2);
    EXPECT_EQ(set.GetLinks().GetAt(0), kernel->GetModelRootLink(0));
    EXPECT_EQ(locator.GetSelection().GetCount(), 2);

    KxOpModelAction keep(KxOpModelAction::eFilter);
    locator.OnModelAction(keep);
    EXPECT_TRUE(locator.GetSelection().IsEmpty()) << "with paths, resolved again by the next search";

    // Without paths there is nothing to derive the selection from again, so the same action must
    // filter it rather than empty it.
    KxOpFindLocator plain;
    plain.GetSelection().AddPath(kernel->GetModelRootLink(1));
    plain.OnModelAction(keep);
    EXPECT_EQ(plain.GetSelection().GetCount(), 1) << "an action that rejects nothing keeps the selection";
    // CollectPaths adds to the set, so the two roots collected earlier have to go before the count
    // of 1 means anything.
    set.Clear();
    plain.CollectPaths(kernel, &set);
    ASSERT_EQ(set.GetLength(), 1);
    EXPECT_EQ(set.GetLinks().GetAt(0), kernel->GetModelRootLink(1));
}

TEST_F(KxOpFindLocatorDocumentTest, APathWithoutItsTreeDoesNotResolve) {
    KxOpFindLocator locator;
    // Two paths that fail on their keys: the first names a tree this kernel has no interface for,
    // the second has an empty key and the name "Model", which is not the whole model.
    locator.FromText(u"kxop_selection_set_tree/Sets;/Model");
    locator.GetSelection().AddPath(kernel->GetModelRootLink(0));
    KxOpSelection out;
    out.AddPath(kernel->GetModelRootLink(1));
    EXPECT_FALSE(locator.Resolve(kernel, &out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(KxOpFindLocator::CanResolvePath(locator.GetPathAt(0), kernel));
    // A failed resolve still replaces the selection, here with nothing, while both paths stay for
    // a later attempt.
    EXPECT_FALSE(locator.ResolveScope(kernel));
    EXPECT_TRUE(locator.GetSelection().IsEmpty());
    EXPECT_EQ(locator.GetPathCount(), 2);
}

TEST_F(KxOpFindLocatorDocumentTest, PathsResolveThroughTheKernelsTreeInterfaces) {
    // Init comes before the registration and the new kernel; at the end the kernel is destroyed
    // first and Term follows.
    KxOpKernelEx::Init();
    KxOpPluginRegistry::RegisterPlugin(new NamedTreePlugin);
    models.kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
    ASSERT_TRUE(models.Open());
    // From here on the test uses ex, since the fixture's kernel pointer still refers to the kernel
    // just replaced.
    auto* ex = static_cast<KxOpKernelEx*>(models.kernel.get());
    // The rebuild change is fired under a document lock and the lock given back before the watcher
    // is asked for the plugin's tree.
    KxOpStateRegistration* lock = ex->LockDocument(KxOpSelectionTreeInterfaceWatcher::eRebuildMask, false);
    ASSERT_NE(lock, nullptr);
    ex->FireChange(lock, KxOpSelectionTreeInterfaceWatcher::eRebuildMask);
    ex->Release(lock);
    KxOpSelectionTreeInterface* tree = ex->GetSelectionTreeWatcher()->FindInterface("kxtestnamedtree");
    ASSERT_NE(tree, nullptr);

    const int32_t kinds[] = {1, 0, 1};  // "Kinds" below the second model's root group
    const KxOpTreeIndexPath index(kinds, kinds + 3);
    KxOpFindLocatorPath named;
    named.key = "kxtestnamedtree";
    // The names are taken from the tree itself, so the path is right by construction and a failure
    // below points to the locator.
    ASSERT_TRUE(tree->GetNamePath(&named.names, index));
    // The expected occurrences come straight from the interface, without the locator; the item
    // must be released by hand here.
    void* item = tree->GetItem(index);
    KxOpSelection expected;
    tree->GetItemSelection(index, item, &expected);
    tree->ReleaseItem(index, item);
    ASSERT_EQ(expected.GetCount(), 1);

    KxOpFindLocator locator;
    // The path that cannot resolve comes first, so the good one is reached only if Resolve carries
    // on after a failure. The result is then false although out is complete for the second path.
    locator.FromText(u"nothing/Model");
    locator.AddPath(named);
    KxOpSelection out;
    EXPECT_FALSE(locator.Resolve(ex, &out));
    EXPECT_TRUE(out == expected);
    EXPECT_TRUE(KxOpFindLocator::CanResolvePath(named, ex));

    // The item's record fills a specification emptied first.
    KxOpFindSpec spec;
    spec.AddCondition(new KxOpFindCondition);
    spec.GetLocator().FromText(u"nothing/Model");
    EXPECT_TRUE(KxOpFindLocator::ResolvePathSpec(named, ex, &spec));
    EXPECT_EQ(spec.GetConditionCount(), 0);
    EXPECT_FALSE(spec.GetLocator().HasPaths());
    EXPECT_TRUE(spec.GetLocator().GetSelection() == expected);
    EXPECT_EQ(spec.GetMode(), eFindSelected);
    // Path 0 has no tree, yet the specification filled just above must come back empty: it is
    // cleared before the lookup.
    EXPECT_FALSE(KxOpFindLocator::ResolvePathSpec(locator.GetPathAt(0), ex, &spec));
    EXPECT_TRUE(spec.IsEmpty());

    // The key still finds its tree and just the last name is wrong, so this fails in the name
    // lookup, unlike the "nothing" path.
    named.names.back() = u"Nobody";
    EXPECT_FALSE(KxOpFindLocator::CanResolvePath(named, ex));

    models.kernel.reset();
    KxOpKernelEx::Term();
}

namespace {

// The caller has to give the folder to a parent, as nothing here deletes it.
KxOpFolderItem* Folder(const char16_t* name) {
    auto* folder = new KxOpFolderItem;
    folder->SetName(name);
    return folder;
}

// The index path counts from the root group down: {0, 1} is the second child of the first
// top-level item. oldName matters for the two renaming kinds alone.
KxOpSelectionSetChange Change(std::initializer_list<int32_t> indexPath, int32_t kind, KxOpSavedItem* item,
                              const char16_t* oldName = u"") {
    KxOpSelectionSetChange change;
    for (int32_t index : indexPath) change.indexPath.PushBack(index);
    change.kind = kind;
    change.item = item;
    change.oldName = oldName;
    return change;
}

std::u16string Text(const KxOpFindLocator& locator) {
    KxUString text;
    locator.ToText(&text);
    return text.GetData() ? std::u16string(text.GetData()) : std::u16string();
}

}  // namespace

TEST_F(KxOpFindLocatorDocumentTest, SetPathsFollowRenamesMovesAndRemovals) {
    KxOpElementClass* record = KxOpSelectionSetsElement::GetClass();
    ASSERT_NE(record, nullptr);
    // The first update below depends on the document having no selection sets yet.
    ASSERT_EQ(kernel->GetElement(record->index), nullptr);
    // Two items inside Sets, the same names under another tree's key, and the group Sets itself,
    // whose single name is too short to match a change at depth 2.
    const char16_t* const kPaths =
        u"kxop_selection_set_tree/Sets/Doors;kxop_selection_set_tree/Sets/Walls;"
        u"kxtestother/Sets/Doors;kxop_selection_set_tree/Sets";
    KxOpFindLocator locator;
    locator.FromText(kPaths);
    locator.GetSelection().AddPath(kernel->GetModelRootLink(0));
    KxOpFolderItem walls;
    // Without the element every path goes, whatever its key, so "kxtestother" is lost here too.
    EXPECT_TRUE(locator.UpdateForSetChange(kernel, Change({0}, KxOpSelectionSetChange::eRemoved, &walls)));
    EXPECT_FALSE(locator.HasPaths()) << "without selection sets no path stays";
    EXPECT_TRUE(locator.GetSelection().IsEmpty());

    // Sets/{Doors, Walls} and Other/{} in the document's selection sets.
    KxOpFolderItem* sets = Folder(u"Sets");
    KxOpFolderItem* doors = Folder(u"Doors");
    KxOpFolderItem* wallsSet = Folder(u"Walls");
    KxOpFolderItem* other = Folder(u"Other");
    sets->InsertChild(0, doors);
    sets->InsertChild(1, wallsSet);
    {
        // The block ends the lock before the updates run. Sets is appended first and so sits at
        // index 0, with Other at 1, as the index paths below assume.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
        auto* element = dynamic_cast<KxOpSelectionSetsElement*>(
            kernel->GetElementForEdit(record->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        ASSERT_EQ(KxOpSavedItemsElement::AppendToRoot(element, sets), 0);
        ASSERT_EQ(KxOpSavedItemsElement::AppendToRoot(element, other), 0);
    }
    locator.FromText(kPaths);
    // Each update that changes a path empties the selection, so it is filled again before the next
    // step to make that visible.
    const auto refill = [&] { locator.GetSelection().AddPath(kernel->GetModelRootLink(0)); };

    refill();
    // Kind 2 is turned away before any path is compared. In the next call "Doors" matches by name,
    // but index 5 lies outside the root's two children.
    EXPECT_FALSE(locator.UpdateForSetChange(kernel, Change({0, 0}, 2, doors)));
    EXPECT_FALSE(locator.UpdateForSetChange(kernel, Change({5, 0}, KxOpSelectionSetChange::eRemoved, doors)))
        << "a position past the children";
    EXPECT_EQ(Text(locator), kPaths);
    EXPECT_FALSE(locator.GetSelection().IsEmpty());

    // The item is renamed before the locator hears of it: the old name finds the path, and the new
    // one is read from the tree at {0, 0}.
    doors->SetName(u"Gates");
    EXPECT_TRUE(locator.UpdateForSetChange(
        kernel, Change({0, 0}, KxOpSelectionSetChange::eRenamed, doors, u"Doors")));
    EXPECT_EQ(Text(locator),
              u"kxop_selection_set_tree/Sets/Gates;kxop_selection_set_tree/Sets/Walls;"
              u"kxtestother/Sets/Doors;kxop_selection_set_tree/Sets");
    EXPECT_TRUE(locator.GetSelection().IsEmpty());

    refill();
    // The item already sits under Other, while {0, 0} is the place it left. Paths are matched by
    // the old place and rewritten from the item's present ancestors, giving Other/Gates.
    other->InsertChild(0, sets->RemoveChildAt(0));
    EXPECT_TRUE(locator.UpdateForSetChange(kernel, Change({0, 0}, KxOpSelectionSetChange::eMoved, doors)));
    EXPECT_EQ(Text(locator),
              u"kxop_selection_set_tree/Other/Gates;kxop_selection_set_tree/Sets/Walls;"
              u"kxtestother/Sets/Doors;kxop_selection_set_tree/Sets");
    EXPECT_TRUE(locator.GetSelection().IsEmpty());

    refill();
    // With Gates gone, Walls has moved up to index 0 of Sets. The pointer keeps it alive because
    // the update reads its name, and Other/Gates survives since that name differs.
    std::unique_ptr<KxOpSavedItem> removed(sets->RemoveChildAt(0));
    EXPECT_TRUE(
        locator.UpdateForSetChange(kernel, Change({0, 0}, KxOpSelectionSetChange::eRemoved, removed.get())));
    EXPECT_EQ(Text(locator),
              u"kxop_selection_set_tree/Other/Gates;kxtestother/Sets/Doors;kxop_selection_set_tree/Sets");
    EXPECT_TRUE(locator.GetSelection().IsEmpty());
    sets->InsertChild(0, removed.release());  // the element's index still knows it
}

}  // namespace
