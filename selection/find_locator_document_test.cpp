#include <gtest/gtest.h>

#include "formats/plugins/plugin_registry.h"
#include "kernel/kernel_ex.h"
#include "kernel/model_action.h"
#include "scene/path_set.h"
#include "selection/find_locator.h"
#include "selection/named_tree_testing.h"
#include "selection/scene_fixture_testing.h"
#include "selection/selection_tree.h"
#include "selection/selection_tree_plugin.h"
#include "selection/selection_tree_watcher.h"

namespace {

using named_tree_testing::NamedTreePlugin;

class KxOpFindLocatorDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(models.Open());
        kernel = models.kernel.get();
        ASSERT_EQ(kernel->GetModelCount(), 2);
    }

    scene_fixture_testing::TwoModels models;
    KxOpKernel* kernel = nullptr;
};

TEST_F(KxOpFindLocatorDocumentTest, TheWholeModelIsEveryModelsRootInOrder) {
    KxOpFindLocator locator;
    locator.GetSelection().AddPath(kernel->GetModelRootLink(1));
    locator.Reset();
    KxOpSelection out;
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
    locator.CollectPaths(kernel, &set);
    ASSERT_EQ(set.GetLength(), 2);
    EXPECT_EQ(set.GetLinks().GetAt(0), kernel->GetModelRootLink(0));
    EXPECT_EQ(locator.GetSelection().GetCount(), 2);

    KxOpModelAction keep(KxOpModelAction::eFilter);
    locator.OnModelAction(keep);
    EXPECT_TRUE(locator.GetSelection().IsEmpty()) << "with paths, resolved again by the next search";

    KxOpFindLocator plain;
    plain.GetSelection().AddPath(kernel->GetModelRootLink(1));
    plain.OnModelAction(keep);
    EXPECT_EQ(plain.GetSelection().GetCount(), 1) << "an action that rejects nothing keeps the selection";
    set.Clear();
    plain.CollectPaths(kernel, &set);
    ASSERT_EQ(set.GetLength(), 1);
    EXPECT_EQ(set.GetLinks().GetAt(0), kernel->GetModelRootLink(1));
}

TEST_F(KxOpFindLocatorDocumentTest, APathWithoutItsTreeDoesNotResolve) {
    KxOpFindLocator locator;
    locator.FromText(u"kxop_selection_set_tree/Sets;/Model");
    locator.GetSelection().AddPath(kernel->GetModelRootLink(0));
    KxOpSelection out;
    out.AddPath(kernel->GetModelRootLink(1));
    EXPECT_FALSE(locator.Resolve(kernel, &out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(KxOpFindLocator::CanResolvePath(locator.GetPathAt(0), kernel));
    EXPECT_FALSE(locator.ResolveScope(kernel));
    EXPECT_TRUE(locator.GetSelection().IsEmpty());
    EXPECT_EQ(locator.GetPathCount(), 2);
}

TEST_F(KxOpFindLocatorDocumentTest, PathsResolveThroughTheKernelsTreeInterfaces) {
    KxOpKernelEx::Init();
    KxOpPluginRegistry::RegisterPlugin(new NamedTreePlugin);
    models.kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
    ASSERT_TRUE(models.Open());
    auto* ex = static_cast<KxOpKernelEx*>(models.kernel.get());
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
    ASSERT_TRUE(tree->GetNamePath(&named.names, index));
    void* item = tree->GetItem(index);
    KxOpSelection expected;
    tree->GetItemSelection(index, item, &expected);
    tree->ReleaseItem(index, item);
    ASSERT_EQ(expected.GetCount(), 1);

    KxOpFindLocator locator;
    locator.FromText(u"nothing/Model");
    locator.AddPath(named);
    KxOpSelection out;
    EXPECT_FALSE(locator.Resolve(ex, &out));
    EXPECT_TRUE(out == expected);
    EXPECT_TRUE(KxOpFindLocator::CanResolvePath(named, ex));
    named.names.back() = u"Nobody";
    EXPECT_FALSE(KxOpFindLocator::CanResolvePath(named, ex));

    models.kernel.reset();
    KxOpKernelEx::Term();
}

}  // namespace
