// The program's engine document without a wx application: the callback table, the display
// options, the render-window list and Select Same Type.
#include "win32/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel_progress.h"
#include "kernel/kernel_selection_testing.h"
#include "kernel/kernel_viewer.h"
#include "kernel/node_overrides_element.h"
#include "kernel/option_access.h"
#include "kernel/progress.h"
#include "kernel/scene_record.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "testing/held_names.h"
#include "testing/osmesa_viewer.h"
#include "testing/runtime_scope.h"
#include "win32/mfc_callback.h"
#include "win32/renderer_manager.h"

namespace document_test {

namespace {

using Log = std::vector<std::string>;

// The kind of progress a program's user interface hands the kernel.
class UiProgress : public KxOpKernelProgress {
public:
    // It starts without a kernel, so the kernel a test later finds in it was set by the document.
    UiProgress() : KxOpKernelProgress(nullptr) {}
    bool OnProgress(double, double) override { return true; }
};

// A user interface that records what the window layer asks of it and makes kernel progresses.
class RecordingCallback : public KxOwMfcCB {
public:
    // The object is the current callback for just its own lifetime. The destructor sets null and
    // not an earlier callback, so two of these must not overlap.
    explicit RecordingCallback(Log* log) : m_log(log) { SetCurrent(this); }
    ~RecordingCallback() override { SetCurrent(nullptr); }

    KxOpProgress* CreateProgress(const char16_t* text, const char16_t* title) override {
        m_log->push_back("create " + Narrow(text) + "/" + Narrow(title));
        // Kept for the comparison in ReleaseProgress. It is not cleared there, so after the
        // release it may not be dereferenced.
        made = new UiProgress;
        return made;
    }
    void ReleaseProgress(KxOpProgress* progress) override {
        // The comparison comes before the delete, while the pointer is still valid.
        m_log->push_back(progress == made ? "release made" : "release other");
        delete progress;
    }
    uintptr_t Request(uintptr_t a, uintptr_t b, uintptr_t c) override {
        // The three arguments are logged as one sum: 1, 2 and 3 give "request 6". The answer 42
        // differs from the 0 a document gives without a callback, so the two paths can't be
        // confused.
        m_log->push_back("request " + std::to_string(a + b + c));
        return 42;
    }
    void Notify(uintptr_t a, uintptr_t b, uintptr_t c) override {
        m_log->push_back("notify " + std::to_string(a + b + c));
    }
    void BeginLongUpdate(KxOpKernelViewer*) override { m_log->push_back("begin long update"); }
    void EndLongUpdate(KxOpKernelViewer*) override { m_log->push_back("end long update"); }
    void OnViewerHook(KxOpKernelViewer*, int32_t, int32_t) override {}
    int32_t ShouldInterrupt(KxOpKernelViewer*) override { return 0; }
    void SetStatusText(KxOpKernelViewer*, const char16_t*, KxOpKernelViewer*) override {}
    void OnRightButtonDown(uint32_t, int32_t, int32_t) override {}
    void ShowContextMenu(int32_t, int32_t) override {}
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}

    KxOpKernelProgress* made = nullptr;

private:
    // Each unit is cut to one char, so only ASCII text comes through unchanged. Null gives an
    // empty string.
    static std::string Narrow(const char16_t* text) {
        std::string out;
        for (; text && *text; ++text) out += char(*text);
        return out;
    }
    Log* m_log;
};

// A document whose renderer check is counted.
class CountingDocument : public KxOwDocument {
public:
    using KxOwDocument::KxOwDocument;
    // The base class is not called, so a check is counted but does not run.
    void ExtensionHook() override { ++checks; }
    int32_t checks = 0;
};

using Viewer = KxTestOSMesaHost<KxOpKernelViewer>;

class Document : public ::testing::Test {
protected:
    Document() { KxOmWin32KernelEx::Init(); }
    ~Document() override { KxOmWin32KernelEx::Term(); }

    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so the runtime is up around both Init and Term.
    KxTestRuntimeScope m_runtime;
};

}  // namespace

TEST_F(Document, ProgressAndHooksGoToTheCurrentCallbackOrFallBack) {
    CountingDocument document(nullptr, false);
    {
        // No callback is current yet, so the document has to supply the progress itself.
        KxOpProgress* dummy = document.BeginProgress(false, u"text", u"title");
        EXPECT_NE(dynamic_cast<KxOpDummyProgress*>(dummy), nullptr);
        document.EndProgress();  // deleted: the sanitizer build finds a leak otherwise
        EXPECT_EQ(document.ApplicationRequest(1, 2, 3), 0u);
        document.ApplicationNotify(1, 2, 3);
        document.BeforeViewerHierarchyRebuild(nullptr);
    }
    Log log;
    RecordingCallback callback(&log);
    KxOpProgress* progress = document.BeginProgress(false, u"Opening", u"Quarlo");
    ASSERT_EQ(progress, callback.made);
    // The progress was made with a null kernel, and the document bound it to itself on the way out
    // of BeginProgress.
    EXPECT_EQ(callback.made->GetKernel(), &document);
    document.EndProgress();
    // The same arguments gave 0 before the callback existed.
    EXPECT_EQ(document.ApplicationRequest(1, 2, 3), 42u);
    document.ApplicationNotify(4, 5, 6);
    document.BeforeViewerHierarchyRebuild(nullptr);
    document.AfterViewerHierarchyRebuild(nullptr);
    // The log holds the whole exchange in order, so an extra, lost or swapped call fails here too.
    // "release made" shows that the very progress handed out came back to its maker.
    EXPECT_EQ(log, (Log{"create Opening/Quarlo", "release made", "request 6", "notify 15",
                        "begin long update", "end long update"}));
}

TEST_F(Document, TheGraphicsSystemIsANumberedNameOption) {
    CountingDocument document(nullptr, false);
    // With no option set yet the answer is 0.
    EXPECT_EQ(document.GetGraphicsSystem(), 0);
    document.SetGraphicsSystem(2);
    KxUName* name = KxUOptionSet::GetGlobalName(kKxOwGraphicsSystemOption);
    ASSERT_NE(name, nullptr);
    // The choice is stored as one name whose number follows the colon: system 2 becomes
    // "KxOwGraphicsSystem:2", and GetGraphicsSystem reads the 2 back from it.
    EXPECT_STREQ(name->GetInternalName(), "KxOwGraphicsSystem:2");
    // The name came with a reference, which the test has to give back.
    KxUName::Release(name);
    EXPECT_EQ(document.GetGraphicsSystem(), 2);
}

TEST_F(Document, TheRendererIsCheckedWithAViewerWhenTheGraphicsSetChanged) {
    {
        CountingDocument document(nullptr, false);
        document.ApplyDisplayOptions();
        EXPECT_EQ(document.checks, 0) << "no viewer";
        // The viewer is declared after the document and so is destroyed before it. That is why it
        // must be taken off the document by hand at the end of the block.
        Viewer viewer(8, 8, &document);
        document.AddViewer(&viewer);
        document.SetPrimaryViewer(&viewer);
        document.ApplyDisplayOptions();
        EXPECT_EQ(document.checks, 1) << "first with a viewer";
        // ApplyOptions leads to the same code as ApplyDisplayOptions. Nothing in the set has
        // changed since the last check, so the count stays at 1.
        document.ApplyOptions();
        EXPECT_EQ(document.checks, 1) << "unchanged";
        // Setting the option alone is not what is tested: the check is expected once the options
        // are applied again, taking the count from 1 to 2.
        ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.display.graphics.hw_accel", false));
        document.ApplyDisplayOptions();
        EXPECT_EQ(document.checks, 2) << "hw_accel changed";
        document.SetGraphicsSystem(1);
        // No ApplyDisplayOptions call stands between, so SetGraphicsSystem must bring about the
        // check itself.
        EXPECT_EQ(document.checks, 3) << "graphics system changed";
        // The viewer goes first and leaves the list, as a render window does when its window goes.
        document.SetPrimaryViewer(nullptr);
        document.RemoveViewer(&viewer);
    }
    // A restarted program defines the set anew: its first check runs whatever the counts say (the
    // second restart's fresh set has the very count the first one's check remembered).
    for (int32_t restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        // The first turn's Term pairs with the fixture's Init, and the last Init is left for the
        // fixture's Term. Each turn's document and viewer are gone by the end of the loop body,
        // before the next Term.
        KxOmWin32KernelEx::Term();
        // A count of 0 proves that the component really ended. With another Init still open, the
        // option set would not be defined anew and the turn would prove nothing.
        ASSERT_EQ(KxOwRendererManager::IsInitialised(), 0);
        KxOmWin32KernelEx::Init();
        CountingDocument document(nullptr, false);
        Viewer viewer(8, 8, &document);
        document.AddViewer(&viewer);
        document.SetPrimaryViewer(&viewer);
        document.ApplyDisplayOptions();
        // The document is new in each turn, so its own count starts at 0 and one check is the
        // whole expectation.
        EXPECT_EQ(document.checks, 1);
        // The viewer goes first and leaves the list, as a render window does when its window goes.
        document.SetPrimaryViewer(nullptr);
        document.RemoveViewer(&viewer);
    }
}

TEST_F(Document, RenderWindowsAreListedOnceInOrderAndLoseTheDocumentWithIt) {
    auto document = std::make_unique<CountingDocument>(nullptr, false);
    // The viewers outlive the document here, since it is reset by hand below. Their kernel
    // pointers can therefore still be read afterwards.
    Viewer a(8, 8, document.get());
    Viewer b(8, 8, document.get());
    document->AddViewer(&a);
    document->AddViewer(&b);
    // The second add neither lists the viewer twice nor moves it to the end: the order stays a, b.
    document->AddViewer(&a);
    // Null is not in the list, so this changes nothing.
    document->RemoveViewer(nullptr);
    KxUPtrVector<KxOpKernelViewer> viewers;
    viewers.PushBack(&a);  // emptied first
    document->GetViewers(&viewers);
    ASSERT_EQ(viewers.GetLength(), 2);
    EXPECT_EQ(viewers[0], &a);
    EXPECT_EQ(viewers[1], &b);
    document->RemoveViewer(&a);
    document->GetViewers(&viewers);
    ASSERT_EQ(viewers.GetLength(), 1);
    // The gap closes: b moves from index 1 to index 0.
    EXPECT_EQ(viewers[0], &b);
    // Both windows are listed again, so the document's end has to reach each of them.
    document->AddViewer(&a);
    document.reset();
    EXPECT_EQ(a.GetKernel(), nullptr);
    EXPECT_EQ(b.GetKernel(), nullptr);
}

namespace {

// The partitions become the document's models, in order, and its scene.
void LoadModels(KxOwDocument* document, std::initializer_list<KxOaPartition*> partitions) {
    for (KxOaPartition* partition : partitions) {
        auto* model = new KxOpModel;
        model->SetPartition(partition);
        model->loaded = 1;
        // The models must be in the scene set before the assembly below, which builds the scene
        // from that set.
        document->GetSceneSet()->models.PushBack(model);
    }
    KxOaPartition* scene = nullptr;
    EXPECT_TRUE(document->AssembleSceneRecord(document->GetSceneSet(), nullptr, true, &scene, nullptr,
                                              nullptr, nullptr));
    // The assembly hands the scene back through its out pointer. It has to be the current
    // partition before AfterSceneLoaded is told of it.
    document->SetCurrentPartition(scene);
    document->AfterSceneLoaded(document->GetRootPartition(), 1, 21);
}

// Two models: walls and doors in the first, one more wall in the second; node types are their
// class user names.
class SameType : public Document {
protected:
    // The storey holds two walls and a door, the first model holds another door beside the storey,
    // and the second model holds the third wall. The same type thus occurs at different depths and
    // in different models.
    SameType() {
        document = std::make_unique<KxOwDocument>(nullptr, false);
        KxUName* wall = m_names.Make(u"Wall", "Wall");
        KxUName* door = m_names.Make(u"Door", "Door");
        auto* first = new KxOaPartition(2);
        auto* storey = new KxOaExGroup;
        Typed(storey, wall);
        Typed(storey, wall);
        Typed(storey, door);
        Typed(first, door);
        first->AddChild(storey);
        auto* second = new KxOaPartition(2);
        Typed(second, wall);
        LoadModels(document.get(), {first, second});
    }
    ~SameType() override {
        // The nodes carry the type names, so the document goes before the names are released.
        document.reset();
        m_names.Release();
    }
    static void Typed(KxOaGroup* parent, KxUName* type) {
        auto* node = new KxOaExGroup;
        // The class user name is what GetTypeName answers from, so a node given the Wall name is
        // found by OfType("Wall").
        node->SetClassUserName(type);
        parent->AddChild(node);
    }
    std::vector<KxOaInstanceLink*> Selected() {
        std::vector<KxOaInstanceLink*> links;
        // Find may give null when there is no selection element. The loop then does not run and
        // the result is empty.
        KxOpSelection* selection = KxOpSelectionElement::Find(document.get());
        for (int32_t i = 0; selection && i < selection->GetCount(); ++i)
            links.push_back(selection->GetPath(i));
        return links;
    }
    // The occurrences whose node has the type's internal name, in tree order.
    std::vector<KxOaInstanceLink*> OfType(const char* type) {
        std::vector<KxOaInstanceLink*> links;
        // The walk starts at the scene's first link and so covers every loaded model.
        for (KxOaLinkIterator it(document->GetScene()->GetFirstLink()); it.current; it.Next())
            if (std::string(it.current->node->GetTypeName()) == type) links.push_back(it.current);
        return links;
    }

    std::unique_ptr<KxOwDocument> document;
    KxTestHeldNames m_names;
};

}  // namespace

TEST_F(SameType, ASelectedWallSelectsEveryWallOfEveryModelOnce) {
    const std::vector<KxOaInstanceLink*> allWalls = OfType("Wall");
    const std::vector<KxOaInstanceLink*> allDoors = OfType("Door");
    // Three walls and two doors are what the fixture built. The index values used in the cases
    // below rely on these sizes.
    ASSERT_EQ(allWalls.size(), 3u);
    ASSERT_EQ(allDoors.size(), 2u);
    // The fields walls and doors are the counts expected after the command, not the counts
    // selected before it.
    struct Case {
        const char* name;
        std::vector<KxOaInstanceLink*> selected;
        size_t walls;
        size_t doors;
    };
    // One wall grows to all 3 walls and no door. Two walls give the same 3, not 6, and a wall with
    // a door gives 3 + 2 = 5 paths. An empty selection stays empty.
    const Case cases[] = {
        {"nothing", {}, 0, 0},
        {"one wall", {allWalls[2]}, 3, 0},
        {"two walls", {allWalls[0], allWalls[1]}, 3, 0},
        {"a wall and a door", {allWalls[1], allDoors[1]}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's result would otherwise still be selected and add its types to this
        // one.
        kernel_testing::SelectLinks(document.get(), {});
        for (KxOaInstanceLink* link : c.selected) {
            KxOpElementClass* record = KxOpSelectionElement::GetClass();
            // The element may only be edited under a lock on its class, whose registration is
            // passed on below. The lock ends with each turn of the loop, so none is held when
            // SelectSameType runs.
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document.get(), 0, nullptr);
            auto* element = dynamic_cast<KxOpSelectionElement*>(
                document->GetElementForEdit(record->index, lock.GetRegistration()));
            element->EditSelection().AddPath(link);
        }
        document->SelectSameType();
        std::vector<KxOaInstanceLink*> selected = Selected();
        EXPECT_EQ(selected.size(), c.walls + c.doors);
        // Sorting the pointers puts equal ones side by side, which is what adjacent_find needs to
        // see a duplicate. The order itself has no meaning.
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(std::adjacent_find(selected.begin(), selected.end()), selected.end()) << "each once";
        // The total, the lack of duplicates and the count of each link together pin down the exact
        // set, so a wrong path can't hide behind a right total.
        for (KxOaInstanceLink* wall : allWalls)
            EXPECT_EQ(std::count(selected.begin(), selected.end(), wall), c.walls ? 1 : 0);
        for (KxOaInstanceLink* door : allDoors)
            EXPECT_EQ(std::count(selected.begin(), selected.end(), door), c.doors ? 1 : 0);
    }
}

namespace {

// Three models of one group each, with the node overrides' class up (no start-up step brings it up).
class Commands : public Document {
protected:
    // The overrides' class must be up before the document is made, and it is ended only after the
    // document has gone.
    Commands() {
        KxOpNodeOverridesElement::Init();
        document = std::make_unique<KxOwDocument>(nullptr, false);
        KxOaPartition* partitions[3];
        for (KxOaPartition*& partition : partitions) {
            partition = new KxOaPartition(2);
            partition->AddChild(new KxOaExGroup);
        }
        LoadModels(document.get(), {partitions[0], partitions[1], partitions[2]});
        // The scene's first link is the root above the models. Its children are walked as
        // siblings, so roots[0] to roots[2] are the three models in load order.
        for (KxOaInstanceLink* link = document->GetScene()->GetFirstLink()->firstChild; link;
             link = link->nextSibling)
            roots.push_back(link);
    }
    void Select(std::initializer_list<KxOaInstanceLink*> links) {
        kernel_testing::SelectLinks(document.get(), links);
    }
    std::vector<KxOaInstanceLink*> Selected() {
        std::vector<KxOaInstanceLink*> links;
        const KxOpSelection* selection = document->GetSelection();
        for (int32_t i = 0; selection && i < selection->GetCount(); ++i)
            links.push_back(selection->GetPath(i));
        return links;
    }
    std::vector<bool> Hidden() {
        std::vector<bool> hidden;
        // Flag 0x1 is the one the hide command sets and the show commands clear.
        for (KxOaInstanceLink* root : roots)
            hidden.push_back(KxOpNodeOverridesElement::HasFlags(document.get(), root, 0x1));
        return hidden;
    }
    ~Commands() override {
        document.reset();
        KxOpNodeOverridesElement::Term();
    }
    // A null key becomes text, so the tests compare contents and not pointers, and a failure
    // prints readably.
    static std::u16string Key(const char16_t* key) { return key ? key : u"<none>"; }

    std::unique_ptr<KxOwDocument> document;
    std::vector<KxOaInstanceLink*> roots;
};

}  // namespace

TEST_F(Commands, WithoutASelectionOnlyTheWholeDocumentCommandsAreEnabled) {
    ASSERT_EQ(roots.size(), 3u);
    // These are reset, select same type, hide, isolate, show and zoom, which have nothing to act
    // on yet.
    for (int32_t id : {12807, 12817, 12804, 12805, 12810, 12811}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(document->IsCommandEnabled(id));
    }
    // Invert, show all and publish don't need a path in the selection.
    for (int32_t id : {12808, 12806, 12809}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(document->IsCommandEnabled(id));
    }
    Select({roots[0]});
    for (int32_t id : {12807, 12817, 12804, 12805, 12810, 12811})
        EXPECT_TRUE(document->IsCommandEnabled(id)) << id;
    // An id that is not handled stays disabled even though a path is selected.
    EXPECT_FALSE(document->IsCommandEnabled(1));
}

TEST_F(Commands, HideAndShowNeedASelectionTheSelectionCommandsRecordAlways) {
    Select({});
    EXPECT_EQ(Key(document->RunCommand(12804)), u"<none>");
    EXPECT_EQ(Key(document->RunCommand(12810)), u"<none>");
    EXPECT_EQ(Key(document->RunCommand(12811)), u"<none>");
    // Reset gives its key even with nothing selected, while hide, show and zoom above answer null.
    EXPECT_EQ(Key(document->RunCommand(12807)), u"Reset Selection");
    // The publish command is enabled but records no key.
    EXPECT_EQ(Key(document->RunCommand(12809)), u"<none>");

    Select({roots[1]});
    EXPECT_EQ(Key(document->RunCommand(12804)), u"Hide Selection");
    EXPECT_EQ(Hidden(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(Key(document->RunCommand(12810)), u"Show Selection");
    EXPECT_EQ(Hidden(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Key(document->RunCommand(12811)), u"ZoomTo Selection") << "no viewer to frame it in";

    EXPECT_EQ(Key(document->RunCommand(12808)), u"Invert Selection");
    // Hide, show and zoom left the selection alone, so roots[1] is still selected and its inverse
    // is the two other models.
    EXPECT_EQ(Selected(), (std::vector<KxOaInstanceLink*>{roots[0], roots[2]}));
    EXPECT_EQ(Key(document->RunCommand(12807)), u"Reset Selection");
    EXPECT_TRUE(Selected().empty());

    Select({roots[0], roots[2]});
    EXPECT_EQ(Key(document->RunCommand(12804)), u"Hide Selection");
    EXPECT_EQ(Hidden(), (std::vector<bool>{true, false, true}));
    // Show All clears the flags of both hidden models in one step.
    EXPECT_EQ(Key(document->RunCommand(12806)), u"Show All");
    EXPECT_EQ(Hidden(), (std::vector<bool>{false, false, false}));
}

TEST_F(Commands, IsolateHidesTheRestAndASecondIsolateShowsItAgain) {
    Select({roots[1]});
    document->RunCommand(12804);  // hidden before the isolate
    Select({roots[0]});
    EXPECT_EQ(Key(document->RunCommand(12805)), u"Isolate Selection");
    // Isolating roots[0] makes the other two the rest. The third gets hidden, and roots[1] stays
    // as it was.
    EXPECT_EQ(Hidden(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(Key(document->RunCommand(12805)), u"Isolate Selection");
    // The whole rest was already hidden, so the second isolate shows it. This includes roots[1],
    // which was hidden before the first isolate: the earlier state is not brought back.
    EXPECT_EQ(Hidden(), (std::vector<bool>{false, false, false}));
    // Everything selected leaves nothing to isolate from.
    Select({roots[0], roots[1], roots[2]});
    // The rest is empty, so nothing is changed and no key comes back.
    EXPECT_EQ(Key(document->RunCommand(12805)), u"<none>");
    // Inside a model: the model's other parts, and the other models, are the rest.
    KxUPtrVector<KxOaInstanceLink> paths;
    // This group is the only child of its model, so no sibling joins the rest and just the two
    // other models remain.
    paths.PushBack(roots[2]->firstChild);
    // The list is both input and result: the one path given is replaced by the two that make up
    // the rest.
    document->Complement(&paths);
    ASSERT_EQ(paths.GetLength(), 2);
    EXPECT_EQ(paths[0], roots[0]);
    EXPECT_EQ(paths[1], roots[1]);
}

}  // namespace document_test
