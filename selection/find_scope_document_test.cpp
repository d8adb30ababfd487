/*
 * Runs KxOpFind over a scene of two models to check which links a specification's scope, mode and
 * disjoint flag let through. The fixture opens the models and keeps their root links; the tests
 * fill a KxOpFindSpec, run it through FindAll and compare link pointers in order. The second test
 * swaps in a KxOpKernelEx with a test tree plugin, so that a locator path can be resolved by key
 * and names.
 */
#include <gtest/gtest.h>

#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "kernel/kernel_ex.h"
#include "runtime/name.h"
#include "scene/instance_link.h"
#include "selection/find.h"
#include "selection/named_tree_testing.h"
#include "selection/scene_fixture_testing.h"
#include "selection/selection_tree_watcher.h"

namespace find_scope_document_test {

namespace {

using Links = std::vector<KxOaInstanceLink*>;

// Lists are compared by pointer and position, so a result in another order fails.
Links Paths(const KxOpSelection& selection) {
    Links links;
    for (int32_t i = 0; i < selection.GetCount(); ++i) links.push_back(selection.GetPath(i));
    return links;
}

// Gives the expected links in iterator order; the first test erases the two roots from it to get
// what lies under them.
Links Below(KxOaInstanceLink* root) {
    Links links;
    for (KxOaLinkIterator it(root); it.current; it.Next()) links.push_back(it.current);
    return links;
}

class KxOpFindScopeDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(models.Open());
        kernel = models.kernel.get();
        ASSERT_EQ(kernel->GetModelCount(), 2);
        first = kernel->GetModelRootLink(0);
        second = kernel->GetModelRootLink(1);
    }
    Links FindAll(const KxOpFindSpec& spec) const {
        KxOpFind find(kernel, &spec);
        KxOpSelection out;
        // Finding nothing is allowed here and shows as an empty list; only a missing specification
        // fails.
        EXPECT_NE(find.FindAll(&out), KxOpFind::eNoSpecification);
        return Paths(out);
    }

    scene_fixture_testing::TwoModels models;
    KxOpKernel* kernel = nullptr;
    KxOaInstanceLink* first = nullptr;
    KxOaInstanceLink* second = nullptr;
};

}  // namespace

TEST_F(KxOpFindScopeDocumentTest, TheModesAndDisjointChooseWhatOfTheScopeIsReported) {
    KxOpFindSpec spec;
    spec.GetLocator().Reset();
    EXPECT_EQ(FindAll(spec), (Links{first, second})) << "the whole model resolves to the models' roots";

    // With disjoint on, a hit hides what lies under it, so the roots alone came back. Turned off,
    // the links under them are reported too, the first model's before the second's.
    spec.SetDisjoint(0);
    Links everything = Below(first);
    const Links more = Below(second);
    everything.insert(everything.end(), more.begin(), more.end());
    EXPECT_EQ(FindAll(spec), everything);

    spec.SetMode(eFindBelow);
    Links below(everything);
    std::erase(below, first);
    std::erase(below, second);
    EXPECT_EQ(FindAll(spec), below);
    // Below the scope with disjoint on, the topmost hits are the roots' direct children, as no
    // condition turns a link away.
    spec.SetDisjoint(1);
    Links children;
    for (KxOaInstanceLink* root : {first, second})
        for (KxOaInstanceLink* child = root->firstChild; child; child = child->nextSibling)
            children.push_back(child);
    EXPECT_EQ(FindAll(spec), children);

    // Only the scope's own paths, and of them those that pass.
    KxOpFindSpec named;
    named.SetMode(eFindSelected);
    named.SetDisjoint(0);
    named.GetLocator().GetSelection().AddPath(first);
    // This link lies under first, yet with disjoint off both are reported.
    named.GetLocator().GetSelection().AddPath(first->firstChild);
    named.GetLocator().GetSelection().AddPath(second);
    EXPECT_EQ(FindAll(named), (Links{first, first->firstChild, second}));
    auto* name = new KxUName(u"", "KxOaSceneBaseUserName");
    // The test holds its own reference while Construct takes another for the condition, so the
    // Release further down leaves the condition's name alive.
    name->AddRef();
    KxUData model;
    model.SetWString(u"Model");
    auto* condition = new KxOpFindCondition;
    condition->Construct(nullptr, name, ePropertyByInternalName, eFindEquals, model);
    // The specification owns the condition from here and deletes it in Clear.
    named.AddCondition(condition);
    KxUName::Release(name);
    EXPECT_EQ(FindAll(named), (Links{first->firstChild}));
}

TEST_F(KxOpFindScopeDocumentTest, ALocatorsTreePathIsResolvedBeforeTheWalk) {
    KxOpKernelEx::Init();
    KxOpPluginRegistry::RegisterPlugin(new named_tree_testing::NamedTreePlugin);
    // The plugin is registered before this kernel is built. The links in first and second came
    // from the kernel replaced here, so from now on roots are asked of ex.
    models.kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
    ASSERT_TRUE(models.Open());
    auto* ex = static_cast<KxOpKernelEx*>(models.kernel.get());
    kernel = ex;
    KxOpStateRegistration* lock = ex->LockDocument(KxOpSelectionTreeInterfaceWatcher::eRebuildMask, false);
    ASSERT_NE(lock, nullptr);
    // The change is fired under a lock taken with the same mask, and the tree is looked up after
    // the lock is released.
    ex->FireChange(lock, KxOpSelectionTreeInterfaceWatcher::eRebuildMask);
    ex->Release(lock);
    KxOpSelectionTreeInterface* tree = ex->GetSelectionTreeWatcher()->FindInterface("kxtestnamedtree");
    ASSERT_NE(tree, nullptr);

    // "Kinds" below the second model's root group, by its names.
    KxOpFindLocatorPath named;
    named.key = "kxtestnamedtree";
    const int32_t kinds[] = {1, 0, 1};
    // A locator path holds names, not positions, so the index path 1, 0, 1 is turned into names
    // first.
    ASSERT_TRUE(tree->GetNamePath(&named.names, KxOpTreeIndexPath(kinds, kinds + 3)));
    KxOpSelection expected;
    ASSERT_TRUE(KxOpFindLocator::ResolvePathSelection(named, ex, &expected));
    ASSERT_EQ(expected.GetCount(), 1);

    KxOpFindSpec spec;
    spec.SetMode(eFindSelected);
    spec.GetLocator().AddPath(named);
    // The selection is set to a different link on purpose: when a locator has paths, they decide
    // the scope.
    spec.GetLocator().GetSelection().AddPath(ex->GetModelRootLink(0));
    EXPECT_EQ(FindAll(spec), Paths(expected)) << "the paths, not the stale selection";
    KxOpFind stepping(kernel, &spec);
    ASSERT_EQ(stepping.FindFirst(), KxOpFind::eFound);
    EXPECT_EQ(stepping.GetCurrent(), expected.GetPath(0));
    EXPECT_EQ(stepping.FindNext(), KxOpFind::eNothingFound);

    // Fixture members outlive the test body, so the kernel is destroyed here, ahead of
    // KxOpKernelEx::Term.
    models.kernel.reset();
    kernel = nullptr;
    KxOpKernelEx::Term();
}

}  // namespace find_scope_document_test
