/*
 * Runs the standard model tree, the base class's own versions of its operations and the tree
 * watcher over a scene of two models. The fixture opens the models and makes a tree over their
 * kernel; the tests name items by index path and ask about them through Item, Name and Icon. A
 * call written tree->KxOpSelectionTreeInterface:: reaches the base version that the standard tree
 * overrides. Changes are made on the kernel or fed to the watcher, then read back from an owner or
 * a listener that records them.
 */
#include "selection/selection_tree.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "kernel/node_overrides_element.h"
#include "kernel/state_watcher.h"
#include "scene/instance_link.h"
#include "selection/scene_fixture_testing.h"
#include "selection/selection.h"
#include "selection/selection_tree_plugin.h"
#include "selection/selection_tree_watcher.h"

namespace selection_tree_test {

namespace {

using Path = std::vector<int32_t>;

// Hands over a begin and end pointer, so an empty Path becomes an empty index path, one of the
// malformed paths tried further down.
KxOpTreeIndexPath Index(const Path& path) {
    return KxOpTreeIndexPath(path.data(), path.data() + path.size());
}

// Back to a standard vector, which compares by value and prints readably when an expectation
// fails.
Path Plain(const KxOpTreeIndexPath& path) {
    return Path(path.Begin(), path.End());
}

// What owners hear: the flags and the extra value of each change.
class RecordingOwner : public KxOpSelectionTreeOwner {
public:
    void OnTreeChanged(uint32_t flags, KxOpSelectionTreeInterface*, uint32_t extra) override {
        heard.emplace_back(flags, extra);
    }
    std::vector<std::pair<uint32_t, uint32_t>> heard;
};

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests use kernel and
        // tree without checking them.
        ASSERT_TRUE(models.Open());
        kernel = models.kernel.get();
        kernel->UpdateSceneHierarchy();
        ASSERT_EQ(kernel->GetModelCount(), 2);
        tree = std::make_unique<KxOpStdSelectionTreeInterface>(kernel, 0x40000);
    }
    // The tree watches the kernel, so it goes while the models still hold it.
    void TearDown() override { tree.reset(); }

    // The cast holds because an item of the standard tree is the link itself; nothing is owned, so
    // no test releases an item. A path that leads nowhere gives null.
    KxOaInstanceLink* Item(const Path& path) {
        return static_cast<KxOaInstanceLink*>(tree->GetItem(Index(path)));
    }
    std::u16string Name(const Path& path) {
        KxUString name;
        tree->GetItemName(Index(path), Item(path), &name);
        // The text is copied into the result before the local string goes; a name without data
        // reads as empty.
        return name.GetData() ? name.GetData() : u"";
    }
    // The answer joins two parts: a kind icon below 12 and a state offset of 0, 12 or 24.
    int32_t Icon(const Path& path) { return tree->GetIconIndex(Index(path), Item(path)); }
    // A kernel change of those bits, as a document lock of the kernel reports it.
    void Change(uint32_t bits) {
        // FireChange needs the registration got for the same bits. It is released before the
        // caller looks at what was heard, so a notification has to arrive within this call.
        KxOpStateRegistration* lock = kernel->LockDocument(bits, false);
        ASSERT_NE(lock, nullptr);
        kernel->FireChange(lock, bits);
        kernel->Release(lock);
    }

    scene_fixture_testing::TwoModels models;
    KxOpKernel* kernel = nullptr;
    std::unique_ptr<KxOpStdSelectionTreeInterface> tree;
};

// Paths below a model: 0 "Model", 1 "Kinds", 2 "Parents", 3 "Siblings".
const Path kKinds{0, 1};
// Read as model 0, its child 1 "Kinds", then the first child of that group.
const Path kLayer{0, 1, 0};
const Path kSingle{0, 1, 3};
const Path kTwins{0, 1, 4};
const Path kPair{0, 1, 5};
// Holds exactly two children, both named "Same", for the cases where a name is not enough.
const Path kSiblings{0, 3};

}  // namespace

// Covers the three sources of a name: kLayer has its own, kTwins borrows the one its children
// share, and kPair falls back to its class name.
TEST_F(TreeTest, ItemsAreTheModelsOccurrencesWithNamesAndIcons) {
    EXPECT_EQ(tree->GetRootCount(), 2);
    EXPECT_TRUE(tree->HasRoots());
    EXPECT_EQ(Item({1}), kernel->GetModelRootLink(1));
    EXPECT_EQ(Name(kTwins), u"Twin") << "children that agree name their kind-1 group";
    KxUString className;
    Item(kPair)->node->GetClassUserName(&className);
    EXPECT_EQ(Name(kPair), std::u16string(className.GetData()));
    EXPECT_EQ(Name(kLayer), u"Layer");
    EXPECT_TRUE(tree->GetItemUserName(Index(kLayer), Item(kLayer)));
    EXPECT_FALSE(tree->GetItemUserName(Index(kTwins), Item(kTwins)));
    EXPECT_EQ(Icon({0}), 1);
    EXPECT_EQ(Icon(kKinds), 4);
    EXPECT_EQ(Icon(kLayer), 2);
    EXPECT_EQ(Icon({0, 1, 1}), 3);
    EXPECT_EQ(Icon({0, 1, 2}), 5);
    EXPECT_EQ(Icon(kSingle), 7);
    EXPECT_EQ(Icon(kTwins), 6);
    EXPECT_EQ(Icon({0, 0, 0}), 8);
    EXPECT_EQ(tree->GetChildCount(Index(kKinds), Item(kKinds)), 6);
    EXPECT_EQ(tree->GetChildCount(Index({0, 0, 0}), Item({0, 0, 0})), 0);

    // The three answers of a name search: -2 for several matches, the index for a single match,
    // and -1 for none.
    EXPECT_EQ(tree->FindChildByName(Index(kSiblings), Item(kSiblings), u"Same"), -2);
    EXPECT_EQ(tree->FindChildByName(Index(kKinds), Item(kKinds), u"Layer"), 0);
    EXPECT_EQ(tree->FindChildByName(Index(kKinds), Item(kKinds), u"Nobody"), -1);
    KxOpTreeNamePath names;
    // The base version is called by name because the standard tree's override answers false for
    // every path. Here false has a cause: "Same" names two siblings, so neither can be found again
    // by name.
    for (int32_t same : {0, 1})
        EXPECT_FALSE(tree->KxOpSelectionTreeInterface::GetNamePath(&names, Index({0, 3, same})));
    EXPECT_FALSE(tree->GetNamePath(&names, Index(kLayer)));
}

// Walks every link of both models and takes it to a path and back. The static functions and the
// tree's own search must agree on path and link, so a change to one numbering has to be made in
// the other.
TEST_F(TreeTest, IndexPathsGiveBackEveryLinkOfBothModels) {
    int32_t links = 0;
    int32_t sharedOccurrences = 0;
    for (int32_t model = 0; model < 2; ++model) {
        for (KxOaLinkIterator it(kernel->GetModelRootLink(model)); it.current; it.Next(), ++links) {
            KxOpTreeIndexPath path;
            ASSERT_TRUE(KxOpSelectionTreeInterface::GetIndexPath(kernel, it.current, &path));
            EXPECT_EQ(path.GetAt(0), model);
            EXPECT_EQ(KxOpSelectionTreeInterface::ResolveIndexPath(kernel, path), it.current);
            KxUString name;
            it.current->node->GetUserName(&name);
            if (name.GetData() && KxUWcsEqual(name.GetData(), u"Shared")) ++sharedOccurrences;
            KxOpTreeIndexPath found;
            void* item = nullptr;
            ASSERT_TRUE(tree->FindItemForLink(it.current, &found, &item));
            EXPECT_EQ(item, it.current);
            EXPECT_EQ(Plain(found), Plain(path));
        }
    }
    EXPECT_GT(links, 30);
    EXPECT_EQ(sharedOccurrences, 4) << "both occurrences of the shared group in both models";

    KxOaInstanceLink* siblings = Item(kSiblings);
    struct Case {
        const char* name;
        Path path;
    };
    // Each path fails at one step: with two models the last valid root is 1, and with two siblings
    // the last valid child is 1. The final one descends from an item that has no children.
    const Case nulls[] = {{"empty", {}},
                          {"a model past the last", {2}},
                          {"a negative model", {-1}},
                          {"a child past the last", {0, 3, 2}},
                          {"a negative child", {0, 3, -1}},
                          {"below a non-group", {0, 0, 0, 0}}};
    for (const Case& c : nulls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tree->GetItem(Index(c.path)), nullptr);
    }
    EXPECT_EQ(tree->GetChild(Index({0, 3, 2}), siblings), nullptr);
    EXPECT_EQ(tree->GetChild(Index({0, 3, 1}), siblings), siblings->firstChild->nextSibling);
    // A null parent asks for a root, whose path has one index, so three indexes find nothing.
    EXPECT_EQ(tree->GetChild(Index({0, 3, 0}), nullptr), nullptr);
    KxOpTreeIndexPath path;
    EXPECT_FALSE(KxOpSelectionTreeInterface::GetIndexPath(kernel, nullptr, &path));
    EXPECT_FALSE(tree->FindItemForLink(nullptr, &path, nullptr));
    EXPECT_EQ(tree->FindRootByName(nullptr), -1);
    EXPECT_EQ(tree->FindChildByName(Index(kKinds), nullptr, u"Layer"), -1);
    EXPECT_FALSE(tree->IsItemSelected(Index(kKinds), nullptr, KxOpSelection()));
}

// Both overrides are set on the group and read on its children, so the state has to come down from
// the parent. Required alone turns icon 2 into 26; with hidden added and required never cleared,
// it becomes 14, and the colour goes from red to grey.
TEST_F(TreeTest, HiddenWinsOverRequiredFromTheParentsDown) {
    RecordingOwner owner;
    tree->SetTreeOwner(&owner);
    KxOpNodeOverridesElement::SetFlagUndoable(kernel, Item(kKinds), 0x2, true);
    double red = 0, green = 0, blue = 0;
    EXPECT_EQ(Icon(kLayer), 2 + 24);
    tree->GetItemColour(Index(kLayer), Item(kLayer), &red, &green, &blue);
    EXPECT_EQ(std::vector<double>({red, green, blue}), std::vector<double>({1, 0, 0}));
    KxOpNodeOverridesElement::SetFlagUndoable(kernel, Item(kKinds), 0x1, true);
    EXPECT_EQ(Icon(kLayer), 2 + 12);
    EXPECT_EQ(Icon(kSingle), 7 + 12);
    tree->GetItemColour(Index(kLayer), Item(kLayer), &red, &green, &blue);
    EXPECT_EQ(std::vector<double>({red, green, blue}), std::vector<double>({0.5, 0.5, 0.5}));
    EXPECT_EQ(Icon({0, 2}), 4) << "a sibling group keeps its state";
    ASSERT_FALSE(owner.heard.empty());
    // 48 is 16 and 32 together, the pair for hidden and required states.
    EXPECT_EQ(owner.heard.back().first, 48u);
}

TEST_F(TreeTest, SelectedItemsAreReportedOncePerCoveringItem) {
    std::vector<std::pair<int32_t, Path>> reported;
    // Without captures the lambda converts to the plain function pointer, so the list travels
    // through data. Returning 1 keeps the report going; 0 would stop it.
    auto record = [](int32_t flag, const KxOpTreeIndexPath& path, void*, void* data) -> int32_t {
        static_cast<std::vector<std::pair<int32_t, Path>>*>(data)->emplace_back(flag, Plain(path));
        return 1;
    };
    KxOpSelection root;
    root.AddPath(kernel->GetModelRootLink(1));
    // The whole model is selected, so its root is reported alone and nothing below it is visited.
    tree->KxOpSelectionTreeInterface::ForEachSelectedItem(root, record, &reported);
    EXPECT_EQ(reported, (std::vector<std::pair<int32_t, Path>>{{0, {1}}}));

    reported.clear();
    KxOpSelection some;
    some.AddPath(Item({0, 3, 1}));
    some.AddPath(Item(kLayer));
    tree->KxOpSelectionTreeInterface::ForEachSelectedItem(some, record, &reported);
    // The base version walks the tree, so {0, 1, 0} comes before {0, 3, 1} although it was
    // selected second.
    EXPECT_EQ(reported, (std::vector<std::pair<int32_t, Path>>{{0, kLayer}, {0, {0, 3, 1}}}));
    reported.clear();
    tree->ForEachSelectedItem(some, record, &reported);
    // The standard tree goes through the selection instead, so the same two items come in the
    // order they were added.
    EXPECT_EQ(reported, (std::vector<std::pair<int32_t, Path>>{{0, {0, 3, 1}}, {0, kLayer}}));

    KxOpSelection selection;
    tree->SetItemSelected(Index(kKinds), Item(kKinds), false, &selection);
    // Joining an item that is already there must not add a second entry.
    tree->SetItemSelected(Index(kKinds), Item(kKinds), false, &selection);
    EXPECT_EQ(selection.GetCount(), 1);
    EXPECT_TRUE(tree->IsItemSelected(Index(kKinds), Item(kKinds), selection));
    // The layer is not in the list itself; it counts as inside because its parent is.
    EXPECT_TRUE(tree->IsInsideSelection(Index(kLayer), Item(kLayer), selection));
    EXPECT_TRUE(tree->HasSelectedDescendant(Index({0}), Item({0}), selection));
    EXPECT_FALSE(tree->HasSelectedDescendant(Index(kSiblings), Item(kSiblings), selection));
    EXPECT_TRUE(tree->ContainsLink(Index(kKinds), Item(kKinds), Item(kLayer)));
    tree->KxOpSelectionTreeInterface::SetItemSelected(Index(kKinds), Item(kKinds), true, &selection);
    EXPECT_TRUE(selection.IsEmpty());
}

TEST_F(TreeTest, KernelChangesReachTheOwnerMapped) {
    RecordingOwner owner;
    tree->SetTreeOwner(&owner);
    struct Case {
        uint32_t bits;
        uint32_t flags;
        uint32_t extra;
    };
    // Each row holds the kernel bit, the flags expected and the extra value. Content gives 12,
    // that is 4 and 8 together, and repeats it as extra, while a selection change leaves extra at
    // 0.
    const Case cases[] = {{0x40000, 2, 0}, {0x8000, 12, 12}, {0x10000, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        owner.heard.clear();
        Change(c.bits);
        EXPECT_EQ(owner.heard, (std::vector<std::pair<uint32_t, uint32_t>>{{c.flags, c.extra}}));
        EXPECT_EQ(KxOpSelectionTreeInterface::MapChangeFlags(c.bits), c.flags);
    }
}

namespace {

// A selection-tree plug-in whose trees are standard ones; counts its activations.
class TestTreePlugin : public KxOpSelectionTreePlugin {
public:
    // Passes no capabilities, so the tree bit checked later can only come from the base
    // constructor.
    TestTreePlugin() : KxOpSelectionTreePlugin(0, "kxtesttree", 1) {}
    KxOpSelectionTreeInterface* CreateTreeInterface(KxOpState* kernel, int32_t) override {
        return new KxOpStdSelectionTreeInterface(kernel, 0);
    }
    int32_t Activate() override {
        ++activations;
        return KxOpSelectionTreePlugin::Activate();
    }
    int32_t Deactivate() override {
        ++deactivations;
        return KxOpSelectionTreePlugin::Deactivate();
    }
    int32_t activations = 0;
    int32_t deactivations = 0;
};

// Hears the tree watcher's event and notes which interface it named meanwhile.
class EventWatcher : public KxOpStateWatcher {
public:
    EventWatcher(KxOpState* kernel, KxOpSelectionTreeInterfaceWatcher* watched)
        : KxOpStateWatcher(kernel, 0), m_watched(watched) {
        // The watcher class has several bases, so the cast picks its event part, whose address can
        // differ from that of the whole object.
        AddObjectWatch(static_cast<KxOpStateEvent*>(watched));
    }
    void Notify(uint32_t, int32_t) override {}
    // The interface is read during the notification, since the watcher sets it back to null once
    // the event has fired.
    void NotifyObject(void*, int32_t) override { reported.push_back(m_watched->GetReportedInterface()); }
    std::vector<KxOpSelectionTreeInterface*> reported;

private:
    KxOpSelectionTreeInterfaceWatcher* m_watched;
};

}  // namespace

// Follows the plug-in's use count through the watcher's life: none before the first reset, one
// after each reset, and none once the watcher is gone.
TEST_F(TreeTest, TheWatcherKeepsOneInterfacePerTreePluginAndPassesItsChangesOn) {
    KxOpSelectionTreeInterfaceWatcher::Init();
    auto* plugin = new TestTreePlugin;
    KxOpPluginRegistry::RegisterPlugin(plugin);
    EXPECT_EQ(plugin->GetCapabilities() & 0x1000000u, 0x1000000u);
    EXPECT_EQ(plugin->GetKind(), 10);
    {
        KxOpSelectionTreeInterfaceWatcher watcher(kernel);
        EXPECT_EQ(watcher.GetInterfaceCount(), 0);
        // Constructing the watcher makes no interfaces; this reset bit does.
        Change(0x20000);
        ASSERT_EQ(watcher.GetInterfaceCount(), 1);
        EXPECT_EQ(plugin->GetRefCount(), 1);
        EXPECT_EQ(plugin->activations, 1);
        Change(0x20000);
        ASSERT_EQ(watcher.GetInterfaceCount(), 1);
        EXPECT_EQ(plugin->GetRefCount(), 1);
        EXPECT_EQ(plugin->deactivations, 1) << "released before the rebuild";
        EXPECT_EQ(plugin->activations, 2);
        KxOpSelectionTreeInterface* made = watcher.GetInterface(0);
        EXPECT_EQ(made->GetPlugin(), plugin);
        EXPECT_EQ(watcher.FindInterface("kxtesttree"), made);
        EXPECT_EQ(watcher.FindInterface("other"), nullptr);
        EXPECT_EQ(watcher.GetInterface(1), nullptr);

        // Declared after the watcher, so it is destroyed first and does not outlive what it
        // listens to.
        EventWatcher listener(kernel, &watcher);
        // The watcher passes on flags that meet mask 7: 8 & 7 is 0 and stays silent, 1 & 7 is 1
        // and fires.
        watcher.OnTreeChanged(8, made, 8);
        EXPECT_TRUE(listener.reported.empty());
        watcher.OnTreeChanged(1, made, 1);
        EXPECT_EQ(listener.reported, std::vector<KxOpSelectionTreeInterface*>{made});
        EXPECT_EQ(watcher.GetReportedInterface(), nullptr);
    }
    EXPECT_EQ(plugin->GetRefCount(), 0);
    KxOpSelectionTreeInterfaceWatcher::Term();
}

// The same questions are put before, during and after indexing, and the answers are compared with
// a plain search of the selection, so the index may change the speed but not the result.
TEST_F(TreeTest, SelectionQuestionsAnswerAlikeWhileTheSelectionIsIndexed) {
    KxOpSelection selection;
    selection.AddPath(Item({0, 3, 1}));
    selection.AddPath(Item(kSingle));
    KxOpSelection other;
    other.AddPath(Item(kLayer));
    const std::vector<Path> paths{{0}, kKinds, kLayer, kSingle, kTwins, kPair, kSiblings, {0, 3, 1}, {1}};
    // Against the definitions: the item itself in the list; an item of the list at or below it.
    auto check = [&](const char* when) {
        for (const Path& path : paths) {
            SCOPED_TRACE(testing::Message() << when << " at " << testing::PrintToString(path));
            KxOaInstanceLink* link = Item(path);
            ASSERT_NE(link, nullptr);
            // The second selection is never indexed. Asking about it inside the bracket shows that
            // an index is used only for the selection it was built from.
            for (const KxOpSelection* s : {&selection, &other}) {
                bool below = false;
                for (int32_t i = 0; i < s->GetCount(); ++i)
                    below |= KxOaLinkIsAncestorOrSelf(link, s->GetPath(i));
                EXPECT_EQ(tree->IsItemSelected(Index(path), link, *s), s->IsSelected(link));
                EXPECT_EQ(tree->HasSelectedDescendant(Index(path), link, *s), below);
            }
        }
    };
    check("unindexed");
    tree->BeginSelectionQueries(selection);
    check("indexed");
    tree->EndSelectionQueries();
    // The index goes with the bracket: a selection changed afterwards is answered as it is now.
    selection.Clear();
    // An index left over would still answer yes for kSingle and no for kTwins, the reverse of what
    // the selection now holds.
    selection.AddPath(Item(kTwins));
    check("changed after the bracket");
}

}  // namespace selection_tree_test
