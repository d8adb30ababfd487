/*
 * Checks how the kernel builds one scene out of a record's models and keeps it consistent while
 * models are deleted, moved, sorted and saved. The fixture registers three element classes,
 * creates a kernel and fills its record with small partitions; Assemble then builds the scene and
 * makes it current in the order a load uses. A probe element stands in for the elements that hold
 * occurrences and notes what each model action tells it. A recording progress and a file-set
 * plug-in do the same for reports, steps and set reads, so tests compare recorded calls with
 * expected ones. Class registration and the memory state are shared by the whole process, so each
 * test has to put back what it changes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "formats/scenes/scene.h"
#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/auto_lock.h"
#include "kernel/file_request.h"
#include "kernel/kernel_selection_testing.h"
#include "kernel/kernel_testing.h"
#include "kernel/progress.h"
#include "kernel/scene_assembly.h"
#include "kernel/view_settings.h"
#include "math/transform.h"
#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/unit.h"
#include "scene/user_text_collation.h"
#include "selection/selection_element.h"
#include "testing/temp_dir.h"

namespace scene_assembly_test {

using kernel_testing::TestElement;

namespace {

// A string without data reads as empty text, because std::u16string cannot be built from a null
// pointer. Comparisons therefore do not tell a missing string from an empty one.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

// Remembers the last model action it was offered: its kind, and which of the probe links it kept.
class ProbeElement : public TestElement {
public:
    using TestElement::TestElement;
    // Asks the action about each probe in order, so kept[i] is the answer for probes[i]. The
    // answers are replaced on every offer while the counter runs on, which lets a test tell "never
    // offered" from "offered again".
    void ApplyModelAction(KxOpModelAction& action) override {
        ++offered;
        kind = action.kind;
        transform = action.transform;
        kept.clear();
        for (KxOaInstanceLink* link : probes) kept.push_back(action.Accept(link));
    }
    int32_t offered = 0;
    // Stays -1 until the first action arrives.
    int32_t kind = -1;
    KxLTransform3f transform;
    // Borrowed links, passed to Accept on every offer. They have to be alive whenever an action is
    // applied.
    std::vector<KxOaInstanceLink*> probes;
    std::vector<bool> kept;
};

// The elements are given the address of this pointer, not its value, since the creator function is
// passed to the very Register call whose result fills the pointer.
KxOpElementClass* g_probe;
KxOpElementClass* g_setOnly;
KxOpElement* CreateProbe() {
    return new ProbeElement(&g_probe);
}
KxOpElementClass* g_undoable;
KxOpElement* CreateUndoable() {
    return new TestElement(&g_undoable);
}

KxOpElement* CreateSetOnly() {
    return new TestElement(&g_setOnly);
}

// A progress that keeps every report and every step it was asked to open.
class RecordingProgress : public KxOpDummyProgress {
public:
    // A null text is stored as an empty one so that reports can be compared directly. The true
    // returned is the same for every report, failures included.
    bool ReportError(int32_t code, const char16_t* text, int32_t flag) override {
        reports.push_back({code, text ? text : u"", flag});
        return true;
    }
    // Notes the fraction and title before handing the step to the base class, so the order of the
    // vectors is the order in which steps were opened, nested ones included.
    void BeginStep(double fraction, const char16_t* text) override {
        steps.push_back(fraction);
        titles.push_back(text ? text : u"");
        KxOpDummyProgress::BeginStep(fraction, text);
    }
    struct Report {
        int32_t code;
        std::u16string text;
        int32_t flag;
    };
    std::vector<Report> reports;
    std::vector<double> steps;
    std::vector<std::u16string> titles;
};

// A file-set plug-in whose set data read answers a given code and notes what it was handed.
class SetPlugin : public KxOpSceneSetPlugin {
public:
    // Every instance starts out as a file-set plug-in. A test that needs a single-model format
    // changes the kind afterwards with SetIdentity.
    SetPlugin(uint32_t capabilities, uint32_t answer)
        : KxOpSceneSetPlugin(ePLUGIN_SET, capabilities, "kxtestset", 448), answer(answer) {}
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Test set"); }
    void GetExtension(KxUString* out) override { out->Assign(u".tset"); }
    // Stores its arguments and returns the preset answer without touching the elements or the
    // partition. Whatever AssembleSceneRecord does next therefore depends on the answer alone: the
    // tests expect 0 and 1 to pass and 512 to fail the assembly.
    uint32_t FinishSceneSet(void* data, KxOpElementList* elements, KxOaPartition* partition,
                            KxOpProgress* progress) override {
        ++calls;
        readData = data;
        list = elements;
        into = partition;
        handed = progress;
        return answer;
    }
    uint32_t answer;
    int32_t calls = 0;
    void* readData = nullptr;
    KxOpElementList* list = nullptr;
    KxOaPartition* into = nullptr;
    KxOpProgress* handed = nullptr;
};

// Varies just the x of the direction and the red of the diffuse colour. Two calls with the same
// arguments give separate objects with equal values, which is what the sharing of lights is tested
// with.
KxOaDistantLight* NewLight(double x, double red) {
    auto* light = new KxOaDistantLight(KxLVec3f{x, -1.0, 0.0});
    light->diffuse = {red, 1.0, 1.0};
    return light;
}

KxLVec3f TranslationOf(KxOaPartition* partition) {
    KxLTransform3f placement;
    partition->GetLocalTransform(&placement);
    KxLVec3f t;
    KxLTransform3f::GetTranslation(&placement, &t);
    return t;
}

// A document whose models are partitions with two groups each, the second holding four more.
class KxOpSceneAssembly : public ::testing::Test {
protected:
    // The classes are registered before the kernel exists and their indices are used to reach its
    // elements. The out-of-memory mark is process-wide, so it is cleared here in case an earlier
    // test left it set.
    KxOpSceneAssembly() {
        KxUResource::Init();
        KxOpElement::Init();
        KxOpStateWatcher::Init();
        KxOpAutoLock::Init();
        g_probe = KxOpElementClass::Register("KxTestProbeElement", u"Probe", 0x4000, CreateProbe, 0, 3);
        g_setOnly = KxOpElementClass::Register("KxTestSetElement", u"Set", 0, CreateSetOnly, 0, 3);
        g_undoable =
            KxOpElementClass::Register("KxTestUndoableElement", u"Undoable", 0x1, CreateUndoable, 0, 3);
        KxOpSelectionElement::Init();
        KxOpCurrentViewElement::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        KxUPageOut::ClearOutOfMemory();
    }
    ~KxOpSceneAssembly() override {
        // The kernel goes first because its elements belong to the classes unregistered below. The
        // rest is taken down in the reverse of the order in the constructor.
        kernel.reset();
        KxOpCurrentViewElement::Term();
        KxOpSelectionElement::Term();
        KxOpElementClass::Unregister(g_undoable);
        KxOpElementClass::Unregister(g_setOnly);
        KxOpElementClass::Unregister(g_probe);
        KxOpAutoLock::Term();
        KxOpStateWatcher::Term();
        KxOpElement::Term();
        KxUResource::Term();
    }

    // A model of the document's record with a partition of its own.
    KxOpModel* AddModel(const char16_t* path, int32_t units, KxLVec3f translation = {0.0, 0.0, 0.0}) {
        auto* partition = new KxOaPartition(2);
        // Child 0 stays empty and child 1 gets four groups. The different shapes make index paths
        // unambiguous: "1/3" exists in every model, while nothing lies below "0".
        for (int32_t g = 0; g < 2; ++g) {
            auto* group = new KxOaExGroup;
            if (g == 1)
                for (int32_t c = 0; c < 4; ++c) group->AddChild(new KxOaExGroup);
            partition->AddChild(group);
        }
        auto* model = new KxOpModel;
        model->SetPartition(partition);
        model->localPath.Assign(path);
        model->path.Assign(path);
        model->units = units;
        model->translation = translation;
        // GetLoadedModelScene answers null for a model whose flag is 0, so test models are marked
        // as loaded from the start.
        model->loaded = 1;
        kernel->GetSceneSet()->models.PushBack(model);
        return model;
    }

    // Assembles the document's record and makes the result its scene, as a load does.
    KxOaPartition* Assemble() {
        // The true asks for an assembly meant to become the document's scene, which also opens the
        // step that merges duplicates when a progress is there. Without request, plug-in and set
        // record, the models are the sole input.
        KxOaPartition* scene = nullptr;
        EXPECT_TRUE(kernel->AssembleSceneRecord(kernel->GetSceneSet(), nullptr, true, &scene, nullptr,
                                                nullptr, nullptr));
        // Assembling does not make the result current. Until this call GetScene does not return
        // the new partition, and PathTo would build its paths through the wrong node.
        kernel->SetCurrentPartition(scene);
        kernel->AfterSceneLoaded(kernel->GetRootPartition(), 1, 21);
        return scene;
    }

    // The path from the root partition down to node through the current scene.
    std::unique_ptr<KxOaPath> PathTo(std::initializer_list<KxOaNode*> below) {
        // Starts at the root partition, then the current scene, then the given nodes from top to
        // bottom, each a child of the one before. With several models the first given node is a
        // model's partition; with one model the scene is that partition already, so the list
        // starts at its children. An empty list gives the path of the scene itself.
        auto path = std::make_unique<KxOaPath>();
        path->Append(kernel->GetRootPartition());
        path->Append(kernel->GetScene());
        for (KxOaNode* node : below) path->Append(node);
        return path;
    }

    // The cast holds because CreateProbe is the creator registered for this class and makes
    // nothing but ProbeElement.
    ProbeElement* Probe() { return static_cast<ProbeElement*>(kernel->GetElement(g_probe->index)); }

    std::unique_ptr<KxOpKernel> kernel;
};

}  // namespace

// With a single model no container is made: the model's own partition is returned and takes over
// the path, units, both guids and placement from the model's record. Its reference count stays at
// 1, the model's own hold, so a caller that keeps the scene has to count it.
TEST_F(KxOpSceneAssembly, OneModelIsTheSceneItselfWithItsRecordCarriedOver) {
    KxOpModel* model = AddModel(u"/m/one.zor", KxOaUnit::eFeet, {1.0, 2.0, 3.0});
    model->modelGuid.Create();
    model->sceneGuid.Create();
    KxOaPartition* own = model->GetPartition();
    KxOaPartition* scene = nullptr;
    ASSERT_TRUE(kernel->AssembleSceneRecord(kernel->GetSceneSet(), nullptr, false, &scene, nullptr, nullptr,
                                            nullptr));
    EXPECT_EQ(scene, own);
    EXPECT_EQ(own->GetRefCount(), 1u) << "the caller counts the scene it keeps";
    EXPECT_EQ(Text(own->UserName()), u"/m/one.zor");
    EXPECT_EQ(Text(own->GetFilename()), u"/m/one.zor");
    EXPECT_EQ(own->GetLinearUnit(), uint32_t(KxOaUnit::eFeet));
    EXPECT_TRUE(own->GetFileGuid(0).Equals(model->modelGuid));
    EXPECT_TRUE(own->GetFileGuid(1).Equals(model->sceneGuid));
    const KxLVec3f t = TranslationOf(own);
    EXPECT_EQ(t.x, 1.0);
    EXPECT_EQ(t.y, 2.0);
    EXPECT_EQ(t.z, 3.0);
}

// Three lights go in and two come out, since lights are compared by value and not by address. The
// ambient is the maximum of each channel on its own: from (0.2, 0.6, 0.1) and (0.5, 0.3, 0.1)
// comes (0.5, 0.6, 0.1), a colour neither model had.
TEST_F(KxOpSceneAssembly, EqualLightsAreSharedOnceAndAmbientIsTheBrightestPerChannel) {
    KxOpModel* first = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    KxOpModel* second = AddModel(u"/m/b.zor", KxOaUnit::eMetres, {10.0, 0.0, 0.0});
    first->GetPartition()->AddLight(NewLight(0.5, 1.0));
    first->GetPartition()->AddLight(NewLight(-0.5, 0.25));
    second->GetPartition()->AddLight(NewLight(0.5, 1.0));  // equal to the first model's first light
    const double a[3] = {0.2, 0.6, 0.1};
    const double b[3] = {0.5, 0.3, 0.1};
    first->GetPartition()->SetLightSettings(a);
    second->GetPartition()->SetLightSettings(b);
    // The record measures in the same unit as both models, so the second model's translation of 10
    // can be expected back unchanged.
    kernel->GetSceneSet()->units = KxOaUnit::eMetres;

    KxOaPartition* container = Assemble();
    ASSERT_NE(container, first->GetPartition());
    EXPECT_EQ(container->GetKind(), KxOaPartition::GetDefaultKind());
    ASSERT_EQ(container->GetChildCount(), 2);
    EXPECT_EQ(container->GetChild(0), first->GetPartition());
    EXPECT_EQ(container->GetChild(1), second->GetPartition());
    ASSERT_EQ(container->Lights().GetLength(), 2) << "the second model's light equals one already there";
    // The container shares the model's light objects instead of copying them, hence the comparison
    // of pointers.
    EXPECT_EQ(container->Lights()[0], first->GetPartition()->Lights()[0]);
    EXPECT_EQ(container->Lights()[1], first->GetPartition()->Lights()[1]);
    EXPECT_EQ(container->GetLightSettings()[0], 0.5);
    EXPECT_EQ(container->GetLightSettings()[1], 0.6);
    EXPECT_EQ(container->GetLightSettings()[2], 0.1);
    EXPECT_EQ(TranslationOf(second->GetPartition()).x, 10.0);
    // The path ends at the second model's root, and the index is the model's position in the
    // record, counted from 0.
    EXPECT_EQ(kernel->GetModelIndexOfPath(PathTo({second->GetPartition()}).get()), 1);
}

// Each row goes through the same assembly with other plug-in capabilities and another answer.
// Without eCAP_LOAD_PROGRESS the plug-in is handed a null progress, though the kernel still
// reports its own steps to it. On failure the scene stays null, the record's elements are cleared
// and the error is reported once.
TEST_F(KxOpSceneAssembly, TheSetsDocumentDataAndElementsGoIntoTheScene) {
    AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    AddModel(u"/m/b.zor", KxOaUnit::eMetres);
    struct Case {
        const char* name;
        uint32_t capabilities;
        uint32_t answer;
        bool handsProgress;
        bool succeeds;
    };
    const Case cases[] = {
        {"progress withheld", eCAP_LOAD, 0, false, true},
        {"progress handed", eCAP_LOAD | eCAP_LOAD_PROGRESS, 1, true, true},
        {"read fails", eCAP_LOAD | eCAP_LOAD_PROGRESS, 512, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The %ls takes the path of the request, so the failing row expects "/m/set.vav has an
        // unknown version". The same table entry serves every round.
        KxUResource::SetText("kxopkernel_res_5", u"%ls has an unknown version");
        RecordingProgress progress;
        KxOpFileRequest request(u"/m/set.vav", &progress, 0);
        SetPlugin plugin(c.capabilities, c.answer);
        KxOpSceneRecord set;
        // The element is created in the set's own table, not in the document's, so finding it in
        // the record afterwards shows that the assembly brings over what the set holds.
        KxOpElementTable::GetOrCreate(&set.elements, g_setOnly->index);
        int data = 0;
        // The failing row looks at the last result, which should come from its own round and not
        // from one before it.
        kernel->ClearLastResult();
        KxOpSceneRecord* record = kernel->GetSceneSet();
        KxOaPartition* scene = nullptr;
        const bool done = kernel->AssembleSceneRecord(record, &request, false, &scene, &plugin, &data, &set);
        EXPECT_EQ(done, c.succeeds);
        EXPECT_EQ(plugin.calls, 1);
        EXPECT_EQ(plugin.readData, &data);
        EXPECT_NE(plugin.into, nullptr);
        EXPECT_NE(plugin.list, nullptr) << "the set's document data is read into a list";
        EXPECT_EQ(plugin.handed, c.handsProgress ? &progress : nullptr);
        if (c.succeeds) {
            ASSERT_EQ(scene, plugin.into);
            EXPECT_NE(KxOpElementTable::Get(&record->elements, g_setOnly->index), nullptr)
                << "the set's element is the record's";
            EXPECT_TRUE(progress.reports.empty());
            EXPECT_EQ(scene->GetRefCount(), 0u) << "a new container is counted by whoever keeps it";
            // The models leave the container before the next round takes them again.
            scene->RemoveAllChildren();
            KxOaBase::Release(scene);
        } else {
            EXPECT_EQ(scene, nullptr);
            EXPECT_EQ(KxOpElementTable::Get(&record->elements, g_probe->index), nullptr)
                << "the record's elements are cleared";
            ASSERT_EQ(progress.reports.size(), 1u);
            EXPECT_EQ(progress.reports[0].code, 512);
            EXPECT_EQ(progress.reports[0].text, u"/m/set.vav has an unknown version");
            EXPECT_EQ(kernel->GetLastResult() & KxOpKernel::eResultFailureMask, 512u);
        }
        // The first step opens at one half in every row, the failing one included, so it begins
        // before the outcome of the set read is known.
        EXPECT_EQ(progress.steps.front(), 0.5);
    }
}

// Goes from three models to one. The container disappears, the remaining partition becomes the
// scene, and the document changes from millimetres to that model's metres, so the placement has to
// be converted: 2000 becomes 2.0 and -500 becomes -0.5.
TEST_F(KxOpSceneAssembly, DeletingAllButOneModelMakesItTheSceneInItsOwnUnits) {
    kernel->GetSceneSet()->units = KxOaUnit::eMillimetres;
    KxOpModel* kept = AddModel(u"/m/a.zor", KxOaUnit::eMetres, {2000.0, 0.0, -500.0});
    KxOpModel* gone1 = AddModel(u"/m/b.zor", KxOaUnit::eMillimetres);
    KxOpModel* gone2 = AddModel(u"/m/c.zor", KxOaUnit::eMillimetres);
    KxOaPartition* keptPartition = kept->GetPartition();
    // The test's own reference keeps the partition alive and is part of the count of 4 checked
    // below. It is given back in the last line.
    keptPartition->AddRef();
    KxOaPartition* container = Assemble();
    ASSERT_EQ(container->GetLinearUnit(), uint32_t(KxOaUnit::eMillimetres));
    std::vector<int32_t> unitEvents;
    KxOaInstanceLink* keptLink = keptPartition->GetFirstLink();
    // This link lies one level below a removed model's root. It shows that the delete action
    // rejects everything under the root and not just the root occurrence.
    KxOaInstanceLink* goneChild = static_cast<KxOaGroup*>(gone1->GetPartition()->GetChild(0))->GetFirstLink();
    ASSERT_NE(keptLink, nullptr);
    ASSERT_NE(goneChild, nullptr);
    // One occurrence that should survive and one that should not. Their answers are expected in
    // this order, {true, false}.
    Probe()->probes = {keptLink, goneChild};

    // An undo step and a redo step that the removal makes impossible to replay.
    for (int32_t step = 0; step < 2; ++step) {
        kernel->BeginEdit(u"edit");
        {
            // The braces end the lock before EndEdit closes the step. Fetching the element for
            // edit under the lock is what gives the step something to record.
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_undoable, kernel.get(), 0, nullptr);
            kernel->GetElementForEdit(g_undoable->index, lock.GetRegistration());
        }
        kernel->EndEdit();
    }
    // Of the two recorded steps one is undone, leaving one in each history. Both histories then
    // have something to lose when the models go.
    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(kernel->GetUndoHistory()->HasRecords());
    ASSERT_TRUE(kernel->GetRedoHistory()->HasRecords());

    KxUPtrVector<KxOaPath> paths;
    // The unique pointers own the paths and the vector merely points at them, so they have to
    // outlive both calls that take it.
    auto first = PathTo({gone1->GetPartition()});
    auto second = PathTo({gone2->GetPartition()});
    paths.PushBack(first.get());
    paths.PushBack(second.get());
    ASSERT_TRUE(kernel->IsDeletableModelPaths(paths));
    ASSERT_TRUE(kernel->DeleteModelPaths(paths));
    EXPECT_FALSE(kernel->GetUndoHistory()->HasRecords());
    EXPECT_FALSE(kernel->GetRedoHistory()->HasRecords());

    EXPECT_EQ(kernel->GetModelCount(), 1);
    EXPECT_EQ(kernel->GetScene(), keptPartition) << "no container for a single model";
    // The scene is the root's second child, after one that is there without any model.
    EXPECT_EQ(kernel->GetRootPartition()->GetChild(1), keptPartition);
    EXPECT_EQ(keptPartition->GetRefCount(), 4u) << "the test, the model, the scene and the root group";
    EXPECT_EQ(Probe()->kind, KxOpModelAction::eFilter);
    // The kept model's link is accepted even though the container above it goes away, because
    // validity is judged by the removed roots and not by the change of scene.
    EXPECT_EQ(Probe()->kept, (std::vector<bool>{true, false}));
    // The placement was in millimetres; the model is now measured in metres.
    EXPECT_DOUBLE_EQ(kept->translation.x, 2.0);
    EXPECT_DOUBLE_EQ(kept->translation.z, -0.5);
    EXPECT_DOUBLE_EQ(TranslationOf(keptPartition).x, 2.0);
    EXPECT_EQ(kernel->GetSceneSet()->units, KxOaUnit::eMetres);
    EXPECT_TRUE(kernel->IsContentModified());
    EXPECT_TRUE(kernel->NeedsSave());
    // The removal takes a document lock of its own and has to give it back. One left over would
    // block later edits and removals.
    EXPECT_EQ(kernel->GetLockCount(), 0);
    KxOaBase::Release(keptPartition);
}

// Selecting a node inside a model makes the removal fail, with models and selection left as they
// were. Selecting a model's root removes that model, and the other one becomes the scene. The
// selection ends up empty because its sole occurrence belonged to the removed model.
TEST_F(KxOpSceneAssembly, DeletingTheSelectedModelsTakesThemOutOfTheSelection) {
    KxOpModel* a = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    KxOpModel* b = AddModel(u"/m/b.zor", KxOaUnit::eMetres);
    Assemble();
    // The path is needed just long enough to find the link at its end. An ASSERT in a lambda
    // leaves the lambda and not the test, so a failed selection shows up again in the checks that
    // follow.
    const auto select = [&](std::initializer_list<KxOaNode*> below) {
        auto path = PathTo(below);
        ASSERT_NE(kernel_testing::SelectLinks(kernel.get(), {KxOaPathFindLink(*path)}), nullptr);
    };
    select({a->GetPartition(), a->GetPartition()->GetChild(1)});
    EXPECT_FALSE(kernel->IsDeletableModelSelection());
    EXPECT_FALSE(kernel->DeleteSelectedModels());
    EXPECT_EQ(kernel->GetModelCount(), 2);
    EXPECT_EQ(kernel->GetSelection()->GetCount(), 1) << "a refused removal keeps the selection";

    select({b->GetPartition()});
    EXPECT_TRUE(kernel->IsDeletableModelSelection());
    EXPECT_TRUE(kernel->DeleteSelectedModels());
    EXPECT_EQ(kernel->GetModelCount(), 1);
    EXPECT_EQ(kernel->GetScene(), a->GetPartition());
    EXPECT_TRUE(kernel->GetSelection()->IsEmpty());
}

// A path counts when it ends exactly at a model's root, and at least one model has to remain. All
// cases run on one kernel, because a refusal must leave models, container, elements and the
// modified flag untouched for the next case.
TEST_F(KxOpSceneAssembly, OnlyWholeModelsAndFewerThanAllCanBeDeleted) {
    KxOpModel* a = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    KxOpModel* b = AddModel(u"/m/b.zor", KxOaUnit::eMetres);
    KxOaPartition* container = Assemble();
    KxOaNode* inner = a->GetPartition()->GetChild(1);
    auto innerPath = PathTo({a->GetPartition(), inner});
    auto aPath = PathTo({a->GetPartition()});
    auto bPath = PathTo({b->GetPartition()});
    // With nothing below the scene, this path ends at the container, which is no model's root.
    auto containerPath = PathTo({});
    struct Case {
        const char* name;
        std::vector<KxOaPath*> paths;
    };
    const Case cases[] = {
        {"a node below a model root", {innerPath.get()}},
        {"every model", {aPath.get(), bPath.get()}},
        {"the container", {containerPath.get()}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUPtrVector<KxOaPath> paths;
        for (KxOaPath* p : c.paths) paths.PushBack(p);
        EXPECT_FALSE(kernel->IsDeletableModelPaths(paths));
        EXPECT_FALSE(kernel->DeleteModelPaths(paths));
        EXPECT_EQ(kernel->GetModelCount(), 2);
        EXPECT_EQ(kernel->GetScene(), container);
        EXPECT_EQ(container->GetChildCount(), 2);
        EXPECT_EQ(Probe()->offered, 0);
        EXPECT_FALSE(kernel->IsContentModified());
    }
    // A document lock held elsewhere refuses the removal too.
    KxOpStateRegistration* lock = kernel->LockDocument(KxOpChangeFlags::eResetMask, false);
    ASSERT_NE(lock, nullptr);
    // Taken alone this path is deletable, being one whole model out of two. The refusal can
    // therefore come from the held lock alone.
    KxUPtrVector<KxOaPath> one;
    one.PushBack(aPath.get());
    EXPECT_FALSE(kernel->DeleteModelPaths(one));
    EXPECT_EQ(kernel->GetModelCount(), 2);
    // The lock is given back by hand, as a registration taken with LockDocument is not released at
    // the end of a scope.
    kernel->Release(lock);
}

// The model's flag asks for a sort, while the partition's flag and locale record that one was
// done. SortModelTree compares the stored locale with the current one and leaves a tree alone when
// they agree, so children added later are not moved into place.
TEST_F(KxOpSceneAssembly, TreesAreSortedOnceForTheCollationLocale) {
    KxOpModel* model = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    KxOaPartition* partition = model->GetPartition();
    partition->GetChild(0)->SetUserName(u"zeta");
    partition->GetChild(1)->SetUserName(u"alpha");
    model->sortFlag = 1;
    kernel->SortModelTree(model);
    EXPECT_EQ(partition->GetSortFlag(), 1u);
    // A locale without data is read as "", because EXPECT_STREQ treats null and empty as
    // different.
    EXPECT_STREQ(partition->GetSortLocale().GetData() ? partition->GetSortLocale().GetData() : "",
                 KxOaGetCollationLocaleName());
    EXPECT_EQ(Text(partition->GetChild(0)->UserName()), u"alpha");

    // Sorted already for this locale: a new child out of order stays where it is.
    auto* late = new KxOaExGroup;
    // This name would come first in a sorted tree. Finding the group still at index 2 proves that
    // the second call did not sort.
    late->SetUserName(u"aardvark");
    partition->AddChild(late);
    kernel->SortModelTree(model);
    EXPECT_EQ(partition->GetChild(2), late);

    // A model that does not ask for a sort leaves an unsorted tree alone.
    KxOpModel* other = AddModel(u"/m/b.zor", KxOaUnit::eMetres);
    other->GetPartition()->GetChild(0)->SetUserName(u"zeta");
    kernel->SortModelTree(other);
    EXPECT_EQ(other->GetPartition()->GetSortFlag(), 0u);
    EXPECT_EQ(Text(other->GetPartition()->GetChild(0)->UserName()), u"zeta");
}

TEST_F(KxOpSceneAssembly, TheCollationLocaleNameHasTheStoredForm) {
    const std::string name = KxOaGetCollationLocaleName();
    // Accepts letters with an optional hyphen and a second part, or nothing at all. "en" and
    // "en-US" match; "en_US.UTF-8" does not, because of the underscore and the dot.
    EXPECT_TRUE(std::regex_match(name, std::regex("([A-Za-z]+(-[A-Za-z0-9]+)?)?"))) << name;
}

// Slot 0 of the axes holds the up direction. A partition without one gets (0, 1, 0), which is
// written back to the partition, to the model and, for the first model, to the record. A later
// model with (0, 0, 1) gets axes of its own, and the record keeps y as up.
TEST_F(KxOpSceneAssembly, TheFirstModelGivesTheDocumentItsAxes) {
    KxOpModel* model = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    kernel->AdoptModelAxes(model);
    EXPECT_EQ(model->GetPartition()->upDirection.y, 1.0) << "no up vector: (0, 1, 0)";
    EXPECT_EQ(model->axes[0].y, 1.0);
    EXPECT_EQ(kernel->GetSceneSet()->axes[0].y, 1.0);
    EXPECT_EQ(kernel->GetSceneSet()->axes[2].x, model->axes[2].x);

    KxOpModel* second = AddModel(u"/m/b.zor", KxOaUnit::eMetres);
    second->GetPartition()->upDirection = {0.0, 0.0, 1.0};
    kernel->AdoptModelAxes(second);
    EXPECT_EQ(second->axes[0].z, 1.0);
    EXPECT_EQ(kernel->GetSceneSet()->axes[0].y, 1.0) << "the document keeps the first model's axes";
}

TEST_F(KxOpSceneAssembly, TheCurrentViewGivesAModelItsUpAndIsFittedWhenItHasNoCamera) {
    KxOpElementClass* currentClass = KxOpCurrentViewElement::GetClass();
    ASSERT_NE(currentClass, nullptr);
    auto* current = static_cast<KxOpCurrentViewElement*>(
        KxOpElementTable::GetOrCreate(&kernel->GetSceneSet()->elements, currentClass->index));
    // A reference into the element's own view, so the check at the end sees what AdoptModelAxes
    // wrote there.
    KxNvViewPoint& viewpoint = current->GetView().GetViewPoint();
    // Marks the up vector as the sole part that is set. The missing camera is what makes
    // AdoptModelAxes fit the view to the model, and the up vector takes the place of the default
    // (0, 1, 0).
    viewpoint.mask = KxNvViewPoint::eUp;
    viewpoint.up = {0.0, 0.0, 1.0};
    KxOpModel* model = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    kernel->AdoptModelAxes(model);
    EXPECT_EQ(model->GetPartition()->upDirection.z, 1.0);
    EXPECT_EQ(kernel->GetSceneSet()->axes[0].z, 1.0);
    EXPECT_TRUE(viewpoint.Has(KxNvViewPoint::eCamera)) << "fitted to the model";
}

// Handing back the model's present transform returns false and offers no action, so elements are
// not disturbed for nothing. A real change offers one eTransform action and turns the up direction
// and the axes along with the model.
TEST_F(KxOpSceneAssembly, AModelMovesOnlyWhenItsTransformChanges) {
    KxOpModel* model = AddModel(u"/m/a.zor", KxOaUnit::eMetres, {1.0, 0.0, 0.0});
    // Set by hand because AdoptModelAxes does not run here, and the turn needs a direction to act
    // on.
    model->GetPartition()->upDirection = {0.0, 1.0, 0.0};
    KxOpElementVector* elements = &kernel->GetSceneSet()->elements;
    const KxLAffine3f same{model->transform, model->translation};
    KxLTransform3f unchanged;
    KxLTransform3f::SetAffine(&unchanged, &same);
    EXPECT_FALSE(kernel->SetModelTransform(model, unchanged, elements));
    EXPECT_EQ(Probe()->offered, 0);

    // A quarter turn about z: up (0, 1, 0) turns to (-1, 0, 0).
    KxLAffine3f turned{};
    // Vectors are rows multiplied from the left: (0, 1, 0) picks out the second row, (-1, 0, 0).
    // Read by columns, the same matrix would give (1, 0, 0), so the checks below also pin down the
    // convention.
    turned.linear = KxLMatrix3f{{0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0}};
    // The same translation as before, so the rotation alone makes the transform count as changed.
    turned.translation = {1.0, 0.0, 0.0};
    KxLTransform3f turn;
    KxLTransform3f::SetAffine(&turn, &turned);
    EXPECT_TRUE(kernel->SetModelTransform(model, turn, elements));
    EXPECT_EQ(Probe()->offered, 1);
    EXPECT_EQ(Probe()->kind, KxOpModelAction::eTransform);
    EXPECT_NEAR(model->GetPartition()->upDirection.x, -1.0, 1e-12);
    EXPECT_NEAR(model->axes[0].x, -1.0, 1e-12);
    EXPECT_EQ(model->transform.m[1], 1.0);
}

// The text gives child indices below the model's root, and the result names the model. The model's
// index is never part of the text: the same "1/3" comes with 0 for the first model and with 1 for
// the second.
TEST_F(KxOpSceneAssembly, PathIndexTextsNameTheChildIndicesBelowTheScene) {
    KxOpModel* a = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    KxOaPartition* single = Assemble();
    ASSERT_EQ(single, a->GetPartition());
    auto* second = static_cast<KxOaGroup*>(single->GetChild(1));
    KxUString text;
    EXPECT_EQ(KxOpPathIndexText(kernel.get(), single->GetFirstLink(), &text), 0);
    EXPECT_EQ(Text(text), u"a");
    EXPECT_EQ(KxOpPathIndexText(kernel.get(), second->GetChild(3)->GetFirstLink(), &text), 0);
    EXPECT_EQ(Text(text), u"1/3");
    // The string still holds "1/3" from the call before, so the empty text shows that a failure
    // clears the output.
    EXPECT_EQ(KxOpPathIndexText(kernel.get(), nullptr, &text), -1);
    EXPECT_EQ(Text(text), u"");
    // Off the scene: the overlay's link.
    EXPECT_EQ(KxOpPathIndexText(kernel.get(), kernel->GetOverlayPartition()->GetFirstLink(), &text), -1);

    // Several models: the first index names the model.
    KxOpModel* b = AddModel(u"/m/b.zor", KxOaUnit::eMetres);
    // Until now the scene was the first model's own partition. It is let go before the second
    // assembly puts that partition under a container together with the new one.
    kernel->SetCurrentPartition(nullptr);
    KxOaPartition* container = Assemble();
    auto* bSecond = static_cast<KxOaGroup*>(b->GetPartition()->GetChild(1));
    struct Case {
        const char* name;
        KxOaInstanceLink* link;
        int32_t result;
        std::u16string text;
    };
    // The container's link lies above every model, so no index fits and the result is -1. A
    // model's root has no child index of its own and is written as "a".
    const Case cases[] = {
        {"the container", container->GetFirstLink(), -1, u""},
        {"a model root", b->GetPartition()->GetFirstLink(), 1, u"a"},
        {"the fourth child of the second child", bSecond->GetChild(3)->GetFirstLink(), 1, u"1/3"},
        {"a first child", a->GetPartition()->GetChild(0)->GetFirstLink(), 0, u"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.link, nullptr);
        EXPECT_EQ(KxOpPathIndexText(kernel.get(), c.link, &text), c.result);
        EXPECT_EQ(Text(text), c.text);
    }
}

// Without a kernel the sheet answers from its own record; bound to one, it answers from the
// kernel's. DropScene has to empty models, elements and partition together and make the sheet
// pageable again.
TEST_F(KxOpSceneAssembly, ASheetsDataDropsItsSceneAndSearchesTheBoundRecord) {
    KxOpKernelSheetData sheet(nullptr);
    EXPECT_EQ(sheet.pageable, 1);
    auto* partition = new KxOaPartition(2);
    // The test, the sheet and the model each hold the partition. A count of 1 after DropScene
    // shows that both other holds were released.
    partition->AddRef();
    sheet.SetPartition(partition);
    auto* model = new KxOpModel;
    model->SetPartition(partition);
    sheet.record.models.PushBack(model);
    KxOpElementTable::GetOrCreate(&sheet.record.elements, g_probe->index);
    EXPECT_EQ(sheet.GetModelRecord(), &sheet.record);
    KxUPtrVector<KxOaPartitionPropsReadChunkImpl> stores;
    // A stale entry put in on purpose. The length of 0 afterwards shows that CollectPageStores
    // starts from an empty list instead of appending.
    stores.PushBack(nullptr);
    sheet.CollectPageStores(&stores);
    EXPECT_EQ(stores.GetLength(), 0) << "no model partition pages its properties";
    EXPECT_FALSE(sheet.UsesPageStore(nullptr));

    // The value a load sets while it runs. Starting from 0 shows that DropScene itself restores
    // the 1.
    sheet.pageable = 0;
    sheet.DropScene();
    EXPECT_EQ(sheet.pageable, 1);
    EXPECT_EQ(sheet.GetPartition(), nullptr);
    EXPECT_EQ(sheet.record.models.GetLength(), 0);
    EXPECT_EQ(KxOpElementTable::Get(&sheet.record.elements, g_probe->index), nullptr);
    EXPECT_EQ(partition->GetRefCount(), 1u);
    KxOaBase::Release(partition);

    KxOpKernelSheetData bound(kernel.get());
    EXPECT_EQ(bound.GetModelRecord(), kernel->GetSceneSet());
}

// The text as the table stores it, between block marks, which the message leaves out.
TEST_F(KxOpSceneAssembly, KernelTextsTakeTheFileName) {
    // The braces are part of the stored text and are dropped from the result, while %ls takes the
    // file name.
    KxUResource::SetText("kxopkernel_res_3", u"{%ls 无法打开或不可用。建议重新打开模型以避免数据丢失。}");
    struct Case {
        const char* name;
        const char16_t* file;
        bool plain;
        std::u16string text;
    };
    // Plain keeps what follows the last separator, and a backslash counts as one on every
    // platform. "C:\p\b.zor" therefore becomes "b.zor", while the whole form leaves the path as it
    // is.
    const Case cases[] = {
        {"plain", u"/m/a.zor", true, u"a.zor 无法打开或不可用。建议重新打开模型以避免数据丢失。"},
        {"whole", u"/m/a.zor", false, u"/m/a.zor 无法打开或不可用。建议重新打开模型以避免数据丢失。"},
        {"stored on the other platform", u"C:\\p\\b.zor", true,
         u"b.zor 无法打开或不可用。建议重新打开模型以避免数据丢失。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUString out;
        EXPECT_TRUE(KxOpKernel::FormatKernelText(3, c.file, c.plain, &out));
        EXPECT_EQ(Text(out), c.text);
    }
    KxUString out;
    // No text is stored under this number, and the call says so by returning false.
    EXPECT_FALSE(KxOpKernel::FormatKernelText(999, u"/m/a.zor", true, &out));
}

TEST_F(KxOpSceneAssembly, MissingFilesAreReportedAndIncompleteLoadsOnce) {
    KxUResource::SetText("kxopkernel_res_3", u"%ls is missing");
    KxUResource::SetText("kxopkernel_res_9", u"cut short");
    KxTestTempDir dir;
    const std::string present = dir.File("here.zor");
    std::FILE* f = std::fopen(present.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Five bytes, the size expected from the stamp further down.
    std::fputs("bytes", f);
    std::fclose(f);
    KxUString presentPath;
    KxUString::FromUtf8(present.c_str(), -1, &presentPath);
    KxUString missingPath;
    KxUString::FromUtf8(dir.File("gone.zor").c_str(), -1, &missingPath);

    RecordingProgress progress;
    EXPECT_TRUE(KxOpKernel::CheckFileExists(presentPath.GetData(), &progress));
    EXPECT_TRUE(progress.reports.empty());
    EXPECT_FALSE(KxOpKernel::CheckFileExists(missingPath.GetData(), &progress));
    // A scheme that cannot be opened counts as missing and is reported like the absent file, which
    // makes two reports in all.
    EXPECT_FALSE(KxOpKernel::CheckFileExists(u"nosuchscheme://host/a.zor", &progress));
    ASSERT_EQ(progress.reports.size(), 2u);
    EXPECT_EQ(progress.reports[0].code, 64);
    EXPECT_EQ(progress.reports[0].text, Text(missingPath) + u" is missing");
    EXPECT_FALSE(KxOpKernel::CheckFileExists(missingPath.GetData(), nullptr)) << "nothing to report to";

    uint64_t size = 9;
    int64_t time = 9;
    EXPECT_TRUE(KxOpGetFileStamp(presentPath.GetData(), &size, &time));
    EXPECT_EQ(size, 5u);
    EXPECT_NE(time, 0);
    // Size and time still hold the values of the file that exists, so the zeros show that a failed
    // call overwrites both.
    EXPECT_FALSE(KxOpGetFileStamp(missingPath.GetData(), &size, &time));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(time, 0);
    EXPECT_FALSE(KxOpGetFileStamp(u"http://host/a.zor", &size, &time));

    RecordingProgress load;
    kernel->ReportIncompleteLoad(&load);
    // The second call stays silent: a load that ends early is reported once, however many places
    // notice it.
    kernel->ReportIncompleteLoad(&load);
    ASSERT_EQ(load.reports.size(), 1u);
    EXPECT_EQ(load.reports[0].code, 2048);
    EXPECT_EQ(load.reports[0].text, u"cut short");
    EXPECT_EQ(load.reports[0].flag, 1);
    // Clears the earlier outcome, so that the silence checked below is due to the memory mark and
    // not to the load having been reported already.
    kernel->ClearLastResult();
    KxUPageOut::SetOutOfMemory();
    kernel->ReportIncompleteLoad(&load);
    EXPECT_EQ(load.reports.size(), 1u) << "an exhausted memory manager is reported elsewhere";
    KxUPageOut::ClearOutOfMemory();
}

// The save capability decides, whatever else the plug-in can do. A null plug-in is a permitted
// argument and counts as not writable.
TEST_F(KxOpSceneAssembly, OnlyPluginsThatWriteAreWritable) {
    SetPlugin reader(eCAP_LOAD, 0);
    SetPlugin writer(eCAP_LOAD | eCAP_SAVE, 0);
    EXPECT_FALSE(KxOpKernel::IsWritablePlugin(nullptr));
    EXPECT_FALSE(KxOpKernel::IsWritablePlugin(&reader));
    EXPECT_TRUE(KxOpKernel::IsWritablePlugin(&writer));
}

// The model still holds its scene when its flag goes to 0, yet the kernel no longer hands it out.
// Indices past the end and below zero give null instead of reaching outside the list.
TEST_F(KxOpSceneAssembly, ALoadedModelsSceneIsOnlyThereWhileLoaded) {
    KxOpModel* model = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    auto* scene = new KxOpScene("kxodpscene");
    model->SetScene(scene);
    EXPECT_EQ(kernel->GetLoadedModelScene(0), scene);
    model->loaded = 0;
    EXPECT_EQ(kernel->GetLoadedModelScene(0), nullptr);
    EXPECT_EQ(kernel->GetLoadedModelScene(1), nullptr);
    EXPECT_EQ(kernel->GetLoadedModelScene(-1), nullptr);
}

}  // namespace scene_assembly_test

namespace scene_assembly_test {
namespace {

KxOpElementClass* g_saved;
KxOpElement* CreateSaved() {
    return new TestElement(&g_saved);
}

}  // namespace

// Combines three questions: whether the plug-in can write at all, whether its kind can hold the
// kind of change made, and whether a changed element belongs to a class it would write.
TEST_F(KxOpSceneAssembly, APluginTakesOnlyTheChangesItsKindAndClassesCanHold) {
    // Registered for this test alone and unregistered at the end. The inner block closes first, so
    // the document and its element are gone before their class is.
    g_saved = KxOpElementClass::Register("KxTestSavedElement", u"Saved", 0x1010, CreateSaved, 0x2, 0);
    {
        KxOpKernel document(nullptr);
        SetPlugin reader(eCAP_LOAD, 0);
        SetPlugin set(eCAP_LOAD | eCAP_SAVE, 0);
        SetPlugin native(eCAP_LOAD | eCAP_SAVE, 0);
        // Turns the plug-in from a file set into a single-model format. The name then separates
        // the native format, which takes content changes, from another one that does not.
        native.SetIdentity(ePLUGIN_SCENE, eCAP_LOAD | eCAP_SAVE, "kxfile", 448);
        SetPlugin other(eCAP_LOAD | eCAP_SAVE, 0);
        other.SetIdentity(ePLUGIN_SCENE, eCAP_LOAD | eCAP_SAVE, "kxother", 1);
        KxOpElementClassSet none;
        KxOpElementClassSet saved;
        saved.SetFromFlags(KxOpElementClass::eSavedInDocuments);
        ASSERT_TRUE(saved.Test(g_saved->index));
        // Puts the document into the state of one row, clearing the marks of the row before first.
        // The value 0x2 goes through a real element edit, because the answer depends on which
        // class changed and a bare flag would not say. The other values are fired directly under a
        // document lock.
        auto change = [&](uint32_t flags) {
            document.ClearModifiedFlags();
            if (!flags) return;
            if (flags == 0x2) {
                KxOpAutoLock lock = KxOpAutoLock::LockMask(&document, flags, nullptr);
                ASSERT_NE(document.GetElementForEdit(g_saved->index, lock.GetRegistration()), nullptr);
                return;
            }
            KxOpStateRegistration* lock = document.LockDocument(flags, false);
            ASSERT_NE(lock, nullptr);
            document.FireChange(lock, flags);
            document.Release(lock);
        };
        struct Case {
            const char* name;
            uint32_t change;
            SetPlugin* plugin;
            const KxOpElementClassSet* classes;
            bool can;
        };
        // 0x18000 is 0x8000 and 0x10000 together; the set could take the first, but one bit it
        // cannot hold is enough to refuse. The last two rows make the same edit and differ in the
        // class set alone, so that set decides them.
        const Case cases[] = {
            {"no change", 0, &other, &none, true},
            {"a plug-in that cannot write", 0, &reader, &none, false},
            {"the native document takes content changes", 0x8000, &native, &saved, true},
            {"another single-model format does not", 0x8000, &other, &none, false},
            {"a file set takes content changes", 0x8000, &set, &none, true},
            {"but not other changes", 0x10000, &set, &none, false},
            {"both kinds at once", 0x18000, &set, &none, false},
            {"a changed class it writes", 0x2, &set, &saved, false},
            {"a changed class it does not write", 0x2, &set, &none, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            change(c.change);
            EXPECT_EQ(document.CanSaveWith(c.plugin, *c.classes), c.can);
        }
    }
    KxOpElementClass::Unregister(g_saved);
}

TEST_F(KxOpSceneAssembly, ASheetsFilesChangedWhenAModelsStampNoLongerHolds) {
    KxTestTempDir dir;
    const std::string file = dir.File("part.zor");
    // Opening with "wb" empties the file, so each call replaces the content. Going from "one" to
    // "longer" changes the size from 3 to 6 bytes, which keeps the result independent of how
    // finely the file system counts time.
    auto write = [&](const char* bytes) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(bytes, f);
        std::fclose(f);
    };
    write("one");
    KxUString path;
    KxUString::FromUtf8(file.c_str(), -1, &path);
    KxOpSheetInfo::Init();
    {
        KxOpSheetInfo info;
        EXPECT_FALSE(KxOpKernel::SheetFilesChanged(&info)) << "nothing loaded";
        EXPECT_FALSE(KxOpKernel::SheetFilesChanged(nullptr));
        auto* sheet = new KxOpKernelSheetData(nullptr);
        info.SetSheetData(sheet);
        // Without models there is no stamp to compare, and that counts as unchanged.
        EXPECT_FALSE(sheet->HaveModelFilesChanged()) << "no models";
        auto* model = new KxOpModel;
        auto* stamp = new KxOpFileStamp;
        // Takes the file's size and time as they are now, before the second write. The later
        // checks compare the disk with these values.
        stamp->Set(path.GetData(), true);
        model->stamps.PushBack(stamp);
        sheet->record.models.PushBack(model);
        EXPECT_FALSE(KxOpKernel::SheetFilesChanged(&info));
        write("longer");
        EXPECT_TRUE(sheet->HaveModelFilesChanged());
        EXPECT_TRUE(KxOpKernel::SheetFilesChanged(&info));
    }
    KxOpSheetInfo::Term();
}

// Without adoption the assembly opens a single step of 0.5. With it two more follow, 0.5 and 1.0,
// and the last carries the merge title. Neither way makes the scene current.
TEST_F(KxOpSceneAssembly, ASetLoadedAsTheDocumentsSceneMergesItsDuplicatesInAStepOfItsOwn) {
    KxUResource::SetText("kxodp_merge_duplicates", u"merging duplicates");
    AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    AddModel(u"/m/b.zor", KxOaUnit::eMetres);
    for (bool adopt : {false, true}) {
        SCOPED_TRACE(adopt ? "adopted" : "not adopted");
        RecordingProgress progress;
        KxOpFileRequest request(u"/m/set.vav", &progress, 0);
        SetPlugin plugin(eCAP_LOAD | eCAP_LOAD_PROGRESS, 0);
        KxOaPartition* scene = nullptr;
        ASSERT_TRUE(kernel->AssembleSceneRecord(kernel->GetSceneSet(), &request, adopt, &scene, &plugin,
                                                nullptr, nullptr));
        if (adopt) {
            EXPECT_EQ(progress.steps, (std::vector<double>{0.5, 0.5, 1.0}));
            EXPECT_EQ(progress.titles.back(), u"merging duplicates");
        } else {
            EXPECT_EQ(progress.steps, (std::vector<double>{0.5}));
        }
        EXPECT_EQ(kernel->GetScene(), nullptr) << "the scene is the caller's to make current";
        // Frees the models' partitions from this container, so that the next round can put them
        // into a new one.
        scene->RemoveAllChildren();
        KxOaBase::Release(scene);
    }
}

// Blocking normal rebuilds must not leave a freshly loaded scene with an outdated hierarchy.
// AfterSceneLoaded brings it up to date in spite of the block and leaves the block at 1
// afterwards.
TEST_F(KxOpSceneAssembly, AFrozenSceneIsRebuiltAfterALoadAndStaysFrozen) {
    KxOpModel* model = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    KxOaPartition* scene = Assemble();
    ASSERT_EQ(scene, model->GetPartition());
    // Assemble has already run the after-load work, so the hierarchy is made outdated again to
    // give the second call something to do.
    scene->InvalidateHierarchy();
    ASSERT_TRUE(scene->NeedsHierarchyUpdate());
    scene->SetBuildBlocked(1);
    kernel->AfterSceneLoaded(scene, 1, 21);
    EXPECT_FALSE(scene->NeedsHierarchyUpdate());
    EXPECT_EQ(scene->GetBuildBlocked(), 1u);
    scene->SetBuildBlocked(0);
}

// Offers the same two live links to both actions. The invalidating one refuses them although their
// model is still there, while a delete action with no roots accepts both, since nothing lies at or
// below a removed model. The refusal thus comes from the action and not from the links.
TEST_F(KxOpSceneAssembly, AnInvalidateActionKeepsNoOccurrence) {
    KxOpModel* a = AddModel(u"/m/a.zor", KxOaUnit::eMetres);
    Assemble();
    KxOaInstanceLink* root = a->GetPartition()->GetFirstLink();
    KxOaInstanceLink* child = a->GetPartition()->GetChild(1)->GetFirstLink();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(child, nullptr);
    Probe()->probes = {root, child};
    KxOpKernelInvalidateAction invalidate;
    kernel->ApplyModelAction(invalidate);
    EXPECT_EQ(Probe()->kept, (std::vector<bool>{false, false}));
    KxOpKernelDeleteAction nothingRemoved;
    kernel->ApplyModelAction(nothingRemoved);
    EXPECT_EQ(Probe()->kept, (std::vector<bool>{true, true}));
}

}  // namespace scene_assembly_test
