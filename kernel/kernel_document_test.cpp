/*
 * Exercises a kernel document through its public calls: default elements, reset and close, models,
 * lights, file names, failing file operations and the reporting of results. The main fixture
 * starts the static registries, registers element classes and then builds one kernel on them, and
 * takes it all down in reverse. Recording watchers append to a shared log, so a test compares both
 * which notices came and in what order. Partitions that a test also holds show by their reference
 * count what the kernel has released. Tests that register classes of their own empty or destroy
 * the document using them before they unregister those classes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/file_plugin.h"
#include "formats/scenes/scene.h"
#include "kernel/auto_lock.h"
#include "kernel/file_request.h"
#include "kernel/global_props_testing.h"
#include "kernel/kernel_testing.h"
#include "kernel/model_action.h"
#include "kernel/progress.h"
#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "scene/group.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "selection/sub_object_selection_element.h"

namespace kernel_document_test {

using kernel_testing::NoticeLog;
using kernel_testing::RecordingWatcher;
using kernel_testing::TestElement;

namespace {

// A string without data reads as empty, so comparisons treat an unset text and an empty one alike
// and no null pointer reaches the std::u16string constructor.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

// Class records, filled in by Register in the fixture's constructor. The factories below hand each
// element the address of its slot, not the record, so they can be passed to Register before the
// slot they refer to has been assigned.
KxOpElementClass* g_always;
KxOpElementClass* g_selection;
KxOpElementClass* g_plain;
KxOpElementClass* g_perFile;

KxOpElement* CreateAlways() {
    return new TestElement(&g_always);
}
KxOpElement* CreateSelection() {
    return new TestElement(&g_selection);
}
KxOpElement* CreatePlain() {
    return new TestElement(&g_plain);
}
KxOpElement* CreatePerFile() {
    return new TestElement(&g_perFile);
}

// A document with an element class that always exists, one under the selection's name, a plain
// undoable class on bit 0x2 and a per-file class.
class KxOpKernelDocument : public ::testing::Test {
protected:
    // Order matters: the static tables come up first, then the classes are registered, and the
    // kernel is built last. A kernel creates the elements that always exist while it is
    // constructed, so a class registered after that line would have no element in this document
    // from the start.
    KxOpKernelDocument() {
        KxUResource::Init();
        KxOpElement::Init();
        KxOpStateWatcher::Init();
        KxOpAutoLock::Init();
        KxOpSubObjectSelectionElement::Init();
        g_always = KxOpElementClass::Register("KxTestAlwaysElement", u"Always", 0x4000, CreateAlways, 0, 3);
        g_selection =
            KxOpElementClass::Register("KxOpSelectionElement", u"Selection", 0x1, CreateSelection, 0, 3);
        g_plain = KxOpElementClass::Register("KxTestPlainElement", u"Plain", 0x1001, CreatePlain, 0x2, 0);
        g_perFile =
            KxOpElementClass::Register("KxTestPerFileElement", u"PerFile", 0x80000, CreatePerFile, 0, 3);
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    // Mirrors the constructor. The kernel goes first because its elements still refer to their
    // class records; the records go in reverse order of registration, and the static tables last.
    ~KxOpKernelDocument() override {
        kernel.reset();
        for (KxOpElementClass* record : {g_perFile, g_plain, g_selection, g_always})
            KxOpElementClass::Unregister(record);
        KxOpSubObjectSelectionElement::Term();
        KxOpAutoLock::Term();
        KxOpStateWatcher::Term();
        KxOpElement::Term();
        KxUResource::Term();
    }

    // A partition that the test holds too, so that its count shows whether the kernel let go.
    KxOaPartition* NewScene(uint32_t units = 0) {
        auto* scene = new KxOaPartition(2);
        // This reference belongs to the test and is given back in TearDown. A partition that
        // nobody else holds therefore counts 1, and anything above that is the kernel, its root
        // partition or a model.
        scene->AddRef();
        scene->SetLinearUnit(units);
        held.push_back(scene);
        return scene;
    }
    // Runs before the fixture's destructor, so the kernel normally still exists here. A scene that
    // is still current survives this release on the kernel's own references and goes when the
    // kernel is reset.
    void TearDown() override {
        for (KxOaPartition* scene : held) KxOaBase::Release(scene);
    }

    // Edits the plain element so that something exists that a reset must remove.
    void EditPlain() {
        // 0x2 is the undo bit g_plain was registered with, so the lock covers that class. The edit
        // needs the lock's registration, and the lock is held until this function returns.
        KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x2, nullptr);
        // A failing ASSERT leaves this helper but not the test that called it, which would carry
        // on without the element.
        ASSERT_NE(kernel->GetElementForEdit(g_plain->index, lock.GetRegistration()), nullptr);
    }

    std::unique_ptr<KxOpKernel> kernel;
    std::vector<KxOaPartition*> held;
};

TEST_F(KxOpKernelDocument, ANewDocumentHasItsDefaultElementsAndNoScene) {
    EXPECT_EQ(kernel->GetScene(), nullptr);
    EXPECT_EQ(kernel->GetModelCount(), 0);
    // Of the four registered classes, the one with 0x4000 and the one under the selection's name
    // have elements at once. The plain and the per-file class have none until something creates
    // them.
    EXPECT_NE(kernel->GetElement(g_always->index), nullptr);
    EXPECT_NE(kernel->GetElement(g_selection->index), nullptr);
    EXPECT_EQ(kernel->GetElement(g_plain->index), nullptr);
    EXPECT_EQ(kernel->GetElement(g_perFile->index), nullptr);
    KxOaPartition* root = kernel->GetRootPartition();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetKind(), KxOaPartition::kContainer);
    // The overlay partition is child 0 of the root from the beginning, which is why a scene set
    // later is found at index 1.
    ASSERT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(root->GetChild(0), kernel->GetOverlayPartition());
    EXPECT_EQ(kernel->GetOverlayPartition()->GetKind(), 2u);
    EXPECT_EQ(kernel->GetSceneSet()->units, 0);
    EXPECT_EQ(kernel->GetSceneSet()->flag, 1);
}

// With no path set, title and file name are the untitled text plus ".vav" while the document name
// has no extension. With a path set, the document name keeps its extension: "unit.zor" stays
// "unit.zor".
TEST_F(KxOpKernelDocument, TitlesNamesAndFileNamesFollowTheKindOfPath) {
    KxUString text;
    kernel->GetDocumentTitle(&text);
    EXPECT_EQ(Text(text), u"kxopkernel_untitled.vav") << "the key while no table names it";
    // The lookup falls back to the key itself when no text is stored, which is the result checked
    // just above. From here on the stored text takes the key's place.
    ASSERT_TRUE(KxUResource::SetText("kxopkernel_untitled", u"无标题"));
    kernel->GetDocumentTitle(&text);
    EXPECT_EQ(Text(text), u"无标题.vav");
    kernel->GetFileName(&text);
    EXPECT_EQ(Text(text), u"无标题.vav");
    kernel->GetDocumentName(&text);
    EXPECT_EQ(Text(text), u"无标题");

    struct Case {
        const char16_t* path;
        const char16_t* title;
        const char16_t* name;
        const char16_t* fileName;
    };
    const Case cases[] = {
        {u"/models/plant/unit.zor", u"unit.zor", u"unit.zor", u"/models/plant/unit.zor"},
        {u"C:\\Projects\\Plant\\unit.vav", u"unit.vav", u"unit.vav", u"C:\\Projects\\Plant\\unit.vav"},
        {u"/mixed\\sub/a b.zor", u"a b.zor", u"a b.zor", u"/mixed\\sub/a b.zor"},
        {u"http://host.example/dir/unit%20b.zor", u"http://host.example/dir/unit%20b.zor",
         u"http://host.example/dir/unit%20b.zor", u"/dir/unit b.zor"},
        {u"file:///models/unit%20a.zor", u"file:///models/unit%20a.zor", u"file:///models/unit%20a.zor",
         u"/models/unit a.zor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(c.path)));
        kernel->SetCurrentFileName(c.path);
        kernel->GetDocumentTitle(&text);
        EXPECT_EQ(Text(text), c.title);
        kernel->GetDocumentName(&text);
        EXPECT_EQ(Text(text), c.name);
        kernel->GetFileName(&text);
        EXPECT_EQ(Text(text), c.fileName);
        EXPECT_EQ(kernel->GetCurrentFile().GetSize(), 0u) << "neither a file here nor measured remotely";
    }
}

TEST_F(KxOpKernelDocument, ResetAnnouncesItselfFirstAndWatchersHearTheResetMaskOnce) {
    NoticeLog log;
    // A mask of 0 subscribes to no change bits, so this watcher hears just the event object added
    // on the next line. The log can then tell the single announcements apart.
    RecordingWatcher preDelete("pre-delete", &log, kernel.get(), 0);
    preDelete.AddObjectWatch(kernel->GetPreDeleteContentsEvent());
    RecordingWatcher unloading("unloading", &log, kernel.get(), 0);
    unloading.AddObjectWatch(kernel->GetUnLoadingFileEvent());
    RecordingWatcher units("units", &log, kernel.get(), 0);
    units.AddObjectWatch(kernel->GetModelUnitsChangedEvent());
    int32_t unitsSeen[2] = {-1, -1};
    // The unit values have to be copied during the notice. The event carries them only while it is
    // being sent; read afterwards, its new units are 0 again.
    units.onNotify = [&](uint32_t, int32_t) {
        unitsSeen[0] = kernel->GetModelUnitsChangedEvent()->oldUnits;
        unitsSeen[1] = kernel->GetModelUnitsChangedEvent()->newUnits;
    };
    RecordingWatcher mask("mask", &log, kernel.get(), KxOpChangeFlags::eResetMask);

    // The scene starts with unit 3 so that the reset has a change to announce, from 3 to the empty
    // document's 0.
    KxOaPartition* scene = NewScene(3);
    kernel->SetCurrentPartition(scene);
    EXPECT_EQ(scene->GetRefCount(), 3u) << "the test, the kernel and the root partition";
    EXPECT_EQ(kernel->GetRootPartition()->GetChild(1), scene);
    // The model is handed over to the scene set; the test keeps no pointer and does not delete it.
    kernel->GetSceneSet()->models.PushBack(new KxOpModel);
    EditPlain();
    kernel->SetCurrentFileName(u"/models/unit.zor");
    ASSERT_TRUE(kernel->NeedsSave());
    // Drops whatever the preparation logged, so the comparison below sees the notices of the reset
    // alone.
    log.clear();

    kernel->ResetContents(false);
    // The pre-delete notice leads, so its watchers still find the old contents. The unloading and
    // units notices follow, and the watcher of the reset bits hears one combined notice at the end
    // instead of one per removed element.
    EXPECT_EQ(log, (NoticeLog{{"pre-delete", KxOpChangeFlags::eObject, 0},
                              {"unloading", KxOpChangeFlags::eObject, 0},
                              {"units", KxOpChangeFlags::eObject, 0},
                              {"mask", KxOpChangeFlags::eResetMask, 0}}))
        << kernel_testing::Describe(log);
    EXPECT_EQ(unitsSeen[0], 3);
    EXPECT_EQ(unitsSeen[1], 0);
    EXPECT_EQ(kernel->GetScene(), nullptr);
    // Down from 3 to 1: both the kernel's reference and the root partition's are gone, and only
    // the test's is left.
    EXPECT_EQ(scene->GetRefCount(), 1u);
    EXPECT_EQ(kernel->GetRootPartition()->GetChildCount(), 1);
    EXPECT_EQ(kernel->GetModelCount(), 0);
    // The edited plain element is removed, while the class that always exists has an element again
    // or still. The assertions do not say whether that is the same object.
    EXPECT_EQ(kernel->GetElement(g_plain->index), nullptr);
    EXPECT_NE(kernel->GetElement(g_always->index), nullptr);
    EXPECT_EQ(kernel->GetCurrentFile().GetPath(), nullptr);
    EXPECT_FALSE(kernel->IsModified());
    EXPECT_FALSE(kernel->IsContentModified());
    EXPECT_FALSE(kernel->NeedsSave());
    EXPECT_FALSE(kernel->IsClassChanged(g_plain->index));
    // The reset must leave no batch or lock open behind it; a count left above 0 would mean the
    // document is still held for editing.
    EXPECT_EQ(kernel->GetBatchDepth(), 0);
    EXPECT_EQ(kernel->GetLockCount(), 0);
}

// On an unnamed document the close sends just the reset mask. With a name set, the file name
// notice follows after the mask, so its watchers run when the contents are already reset.
TEST_F(KxOpKernelDocument, CloseAnnouncesTheFileNameOnlyWhenThereWasOne) {
    NoticeLog log;
    RecordingWatcher name("name", &log, kernel.get(), 0);
    name.AddObjectWatch(kernel->GetCurrentFilenameChangedEvent());
    RecordingWatcher mask("mask", &log, kernel.get(), KxOpChangeFlags::eResetMask);

    kernel->Close();
    EXPECT_EQ(log, (NoticeLog{{"mask", KxOpChangeFlags::eResetMask, 0}})) << kernel_testing::Describe(log);

    kernel->SetCurrentFileName(u"/models/unit.zor");
    // Setting the name can itself notify the name watcher, so the log is emptied before the close
    // that is being measured.
    log.clear();
    kernel->Close();
    EXPECT_EQ(log,
              (NoticeLog{{"mask", KxOpChangeFlags::eResetMask, 0}, {"name", KxOpChangeFlags::eObject, 0}}))
        << kernel_testing::Describe(log);
    EXPECT_EQ(kernel->GetCurrentFile().GetPath(), nullptr);
}

TEST_F(KxOpKernelDocument, TheSceneAndItsModelsGoWithTheDocument) {
    KxOaPartition* scene = NewScene();
    KxOaPartition* modelPartition = NewScene();
    kernel->SetCurrentPartition(scene);
    auto* model = new KxOpModel;
    model->SetPartition(modelPartition);
    kernel->GetSceneSet()->models.PushBack(model);
    // Two holders: the test and the model. This partition is not the current scene, so the kernel
    // holds it only through the model.
    EXPECT_EQ(modelPartition->GetRefCount(), 2u);
    NoticeLog log;
    RecordingWatcher survivor("survivor", &log, kernel.get(), KxOpChangeFlags::eResetMask);
    // Destroys the kernel in the middle of the test while a watcher is still attached. The
    // fixture's destructor later resets an empty pointer, which does nothing.
    kernel.reset();
    EXPECT_EQ(scene->GetRefCount(), 1u);
    EXPECT_EQ(modelPartition->GetRefCount(), 1u);
    // The dying kernel detaches its watchers, so one that outlives it sees a null state instead of
    // a dangling pointer.
    EXPECT_EQ(survivor.GetState(), nullptr);
}

// The paths are put together by hand with Append, so the lookup is judged by the entries of the
// path. Partition second, for instance, is never added as a child of container, yet the path root,
// container, second leads to model 1.
TEST_F(KxOpKernelDocument, ModelsAreFoundByThePartitionOnAPath) {
    KxOaPartition* container = NewScene();
    KxOaPartition* first = NewScene();
    KxOaPartition* second = NewScene();
    auto* firstModel = new KxOpModel;
    firstModel->SetPartition(first);
    auto* scene = new KxOpScene("kxodpscene");
    firstModel->SetScene(scene);
    kernel->GetSceneSet()->models.PushBack(firstModel);
    // With a single model its partition is itself the current scene, so it stands directly below
    // the root in the path.
    kernel->SetCurrentPartition(first);

    KxOaPath inFirst;
    inFirst.Append(kernel->GetRootPartition());
    inFirst.Append(first);
    KxOaPath elsewhere;
    elsewhere.Append(kernel->GetRootPartition());
    elsewhere.Append(kernel->GetOverlayPartition());
    EXPECT_EQ(kernel->GetModelIndexOfPath(&inFirst), 0);
    EXPECT_EQ(kernel->GetModelIndexOfPath(&elsewhere), -1);
    EXPECT_EQ(kernel->GetModelIndexOfPath(nullptr), -1);
    EXPECT_EQ(kernel->GetModelRoot(0), first);
    EXPECT_EQ(kernel->GetModelSource(0), scene);
    // An index past the end and a negative one both give null instead of reading outside the model
    // list.
    EXPECT_EQ(kernel->GetModelRoot(1), nullptr);
    EXPECT_EQ(kernel->GetModelSource(-1), nullptr);

    auto* secondModel = new KxOpModel;
    secondModel->SetPartition(second);
    kernel->GetSceneSet()->models.PushBack(secondModel);
    // Changing the current partition replaces the old scene under the root instead of adding to
    // it: the root still has 2 children, the overlay and the container.
    kernel->SetCurrentPartition(container);
    EXPECT_EQ(first->GetRefCount(), 2u) << "the replaced scene is held by the test and its model only";
    ASSERT_EQ(kernel->GetRootPartition()->GetChildCount(), 2);
    EXPECT_EQ(kernel->GetRootPartition()->GetChild(1), container);
    KxOaPath inSecond;
    inSecond.Append(kernel->GetRootPartition());
    inSecond.Append(container);
    inSecond.Append(second);
    KxOaPath atContainer;
    atContainer.Append(kernel->GetRootPartition());
    atContainer.Append(container);
    // This path starts at the container instead of the root, and its last entry is no model's
    // partition.
    KxOaPath wrongChild;
    wrongChild.Append(container);
    wrongChild.Append(kernel->GetOverlayPartition());
    EXPECT_EQ(kernel->GetModelIndexOfPath(&inSecond), 1);
    // A path that stops at the container names no model, because the container is the parent of
    // models and not the partition of one.
    EXPECT_EQ(kernel->GetModelIndexOfPath(&atContainer), -1);
    EXPECT_EQ(kernel->GetModelIndexOfPath(&wrongChild), -1);
    // The same path gave index 0 while first was the current scene; what a path finds depends on
    // the scene that is current.
    EXPECT_EQ(kernel->GetModelIndexOfPath(&inFirst), -1) << "the first model is not below the container";
    EXPECT_EQ(kernel->GetModelRootGroupOfPath(nullptr), nullptr);
}

TEST_F(KxOpKernelDocument, TheRootGroupOfALinkIsItsModelsPartition) {
    KxOaPartition* scene = NewScene();
    auto* group = new KxOaExGroup;
    auto* leaf = new KxOaExGroup;
    group->AddChild(leaf);
    scene->AddChild(group);
    auto* model = new KxOpModel;
    model->SetPartition(scene);
    kernel->GetSceneSet()->models.PushBack(model);
    kernel->SetCurrentPartition(scene);
    // Links exist only once they have been built from the tree, so this has to come after the
    // children are added. Without it GetFirstLink would have nothing to offer for the leaf, which
    // sits two levels down: scene, group, leaf.
    scene->BuildInstanceLinks(nullptr, scene, false);
    ASSERT_NE(leaf->GetFirstLink(), nullptr);
    ASSERT_NE(scene->GetFirstLink(), nullptr);
    // The answer is the model's partition both for a link deep in the tree and for the partition's
    // own link.
    EXPECT_EQ(kernel->GetModelRootGroupOfPath(leaf->GetFirstLink()), scene);
    EXPECT_EQ(kernel->GetModelRootGroupOfPath(scene->GetFirstLink()), scene);

    // A link of a tree that is no model's has no root group.
    KxOaPartition* other = NewScene();
    auto* stray = new KxOaExGroup;
    other->AddChild(stray);
    other->BuildInstanceLinks(nullptr, other, false);
    EXPECT_EQ(kernel->GetModelRootGroupOfPath(stray->GetFirstLink()), nullptr);
    // Undoes the two BuildInstanceLinks calls while both trees are still held, before TearDown
    // gives up the test's references.
    other->ClearInstanceLinks(true);
    scene->ClearInstanceLinks(true);
}

TEST_F(KxOpKernelDocument, DefaultLightsAreAddedOnlyToAnUnlitScene) {
    kernel->EnsureDefaultLights();  // no scene: nothing to light
    KxOaPartition* scene = NewScene();
    kernel->SetCurrentPartition(scene);
    kernel->EnsureDefaultLights();
    ASSERT_EQ(scene->Lights().GetLength(), 2);
    // The casts check nothing by themselves. The two type assertions below have to pass before a
    // direction or colour is read through these pointers.
    auto* key = static_cast<KxOaDistantLight*>(scene->Lights()[0]);
    auto* fill = static_cast<KxOaDistantLight*>(scene->Lights()[1]);
    ASSERT_EQ(key->GetType(), KxOaDistantLight::GetClassType());
    ASSERT_EQ(fill->GetType(), KxOaDistantLight::GetClassType());
    EXPECT_EQ(key->direction.x, 0.371);
    EXPECT_EQ(key->direction.y, 0.743);
    EXPECT_EQ(key->direction.z, -0.557);
    EXPECT_EQ(key->diffuse.x, 1.0);
    EXPECT_EQ(key->specular.z, 1.0);
    // The second light shines from the opposite side: its x and z are those of the first with the
    // sign turned.
    EXPECT_EQ(fill->direction.x, -0.371);
    EXPECT_EQ(fill->direction.z, 0.557);
    // 0.699999988079071 is the float 0.7 widened to double, and 0.30000001192092896 below is the
    // float 0.3. The comparisons are exact, so writing 0.7 or 0.3 as double constants in the
    // kernel would fail here.
    EXPECT_EQ(fill->diffuse.y, 0.699999988079071);
    EXPECT_EQ(fill->specular.x, 0.699999988079071);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(scene->GetLightSettings()[i], 0.30000001192092896);

    kernel->EnsureDefaultLights();
    EXPECT_EQ(scene->Lights().GetLength(), 2) << "a lit scene keeps its lights";

    KxOaPartition* ambientOnly = NewScene();
    // One component above zero is enough to count as lit. With 0.1 in the last one no lights are
    // added, and the setting keeps its 0.1 instead of being raised to the default.
    const double faint[3] = {0.0, 0.0, 0.1};
    ambientOnly->SetLightSettings(faint);
    kernel->SetCurrentPartition(ambientOnly);
    kernel->EnsureDefaultLights();
    EXPECT_EQ(ambientOnly->Lights().GetLength(), 0);
    EXPECT_EQ(ambientOnly->GetLightSettings()[2], 0.1);
}

TEST_F(KxOpKernelDocument, UnitsOptionsAndModelActionsReachTheirWatchers) {
    NoticeLog log;
    RecordingWatcher units("units", &log, kernel.get(), 0);
    units.AddObjectWatch(kernel->GetModelUnitsChangedEvent());
    int32_t seen[2] = {0, 0};
    units.onNotify = [&](uint32_t, int32_t) {
        seen[0] = kernel->GetModelUnitsChangedEvent()->oldUnits;
        seen[1] = kernel->GetModelUnitsChangedEvent()->newUnits;
    };
    RecordingWatcher options("options", &log, kernel.get(), KxOpChangeFlags::eOptions);
    kernel->SetModelUnits(0, 4);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 4);
    // After the notice the event's new units are back at 0, although 4 was announced. A watcher
    // that needs the values must take them inside its callback, as the lambda above does.
    EXPECT_EQ(kernel->GetModelUnitsChangedEvent()->newUnits, 0);
    kernel->ApplyOptions();
    EXPECT_EQ(log,
              (NoticeLog{{"units", KxOpChangeFlags::eObject, 0}, {"options", KxOpChangeFlags::eOptions, 0}}))
        << kernel_testing::Describe(log);

    KxUPtrVector<KxOpKernelViewer> viewers;
    // The stale entry makes the next check meaningful: a length of 0 shows that GetViewers empties
    // the list it is given before filling it.
    viewers.PushBack(nullptr);
    kernel->GetViewers(&viewers);
    EXPECT_EQ(viewers.GetLength(), 0) << "no primary viewer";
    static char viewer;
    kernel->SetPrimaryViewer(reinterpret_cast<KxOpKernelViewer*>(&viewer));
    kernel->GetViewers(&viewers);
    ASSERT_EQ(viewers.GetLength(), 1);
    EXPECT_EQ(viewers[0], kernel->GetPrimaryViewer());
    // Takes the false pointer away again, so that the kernel does not still hold it when the
    // fixture destroys it.
    kernel->SetPrimaryViewer(nullptr);
}

TEST_F(KxOpKernelDocument, OperationsOfTheFileLayerFailAndLeaveTheDocument) {
    NoticeLog log;
    // Listens to all change bits except eObject. The log is never cleared in this test, so setting
    // the file name and the scene below must not raise any of these bits either.
    RecordingWatcher mask("mask", &log, kernel.get(), 0xffffffffu & ~KxOpChangeFlags::eObject);
    kernel->SetCurrentFileName(u"/models/unit.zor");
    KxOaPartition* scene = NewScene();
    kernel->SetCurrentPartition(scene);
    KxOpDummyProgress progress;
    KxUPtrVector<KxUString> paths;
    const char16_t* record[] = {u"/models/other.zor"};
    // Opens that find no file, no models or no plug-in leave the document as it was.
    EXPECT_EQ(kernel->Open(u"/models/other.zor", &progress), 64u);
    EXPECT_EQ(kernel->OpenRequest(record, nullptr, nullptr), 64u);
    EXPECT_EQ(kernel->OpenRequestEx(record, nullptr, nullptr), 64u);
    EXPECT_EQ(kernel->OpenAggregate(nullptr, nullptr, &progress), 256u);
    EXPECT_FALSE(kernel->OpenAggregateAll(nullptr, nullptr, &progress));
    EXPECT_EQ(kernel->OpenDocumentSource(nullptr, &progress, u"/models/other.zor"), 1024u);
    EXPECT_EQ(kernel->OpenFileSetSource(nullptr, &progress, nullptr), 64u);
    EXPECT_EQ(kernel->GetAggregateDefinition(nullptr), 0);
    // Saving, publishing, appending, merging and updating report failure through false or 0
    // instead of a result code.
    EXPECT_FALSE(kernel->Save(u"/models/out.zor", &progress));
    EXPECT_FALSE(kernel->SaveToDocumentSink(nullptr, &progress, nullptr));
    EXPECT_FALSE(kernel->SaveTemporaryDocument(u"/models/t.zor", 449, &progress));
    EXPECT_FALSE(kernel->SaveToFileSetSink(nullptr, &progress, nullptr));
    EXPECT_FALSE(kernel->SaveTemporaryFileSet(u"/models/t.vav", 449, &progress));
    EXPECT_FALSE(kernel->Publish(u"/models/p.zor", nullptr, &progress));
    EXPECT_EQ(kernel->AppendFile(u"/models/other.zor", &progress), 0);
    EXPECT_EQ(kernel->MergeFile(u"/models/other.zor", &progress, u"merged"), 0);
    EXPECT_EQ(kernel->AppendFiles(paths, &progress), 0);
    EXPECT_EQ(kernel->MergeFiles(paths, &progress), 0);
    EXPECT_FALSE(kernel->AppendSheet(nullptr, &progress));
    EXPECT_FALSE(kernel->MergeSheet(nullptr, &progress));
    EXPECT_FALSE(kernel->UpdateFiles(&progress, 1));
    EXPECT_FALSE(kernel->UpdateChangedFiles(&progress));
    EXPECT_FALSE(kernel->DeleteSelectedModels());
    EXPECT_EQ(kernel->Idle(), 0);
    EXPECT_EQ(kernel->StartTimer(0.05, nullptr), 0);
    EXPECT_EQ(kernel->GetHudRenderHandler(), nullptr);
    // Covers the whole run of calls above: none of them may have sent a change notice, and the
    // scene and file name checked next must be the ones set at the start.
    EXPECT_TRUE(log.empty()) << kernel_testing::Describe(log);
    EXPECT_EQ(kernel->GetScene(), scene);
    EXPECT_EQ(std::u16string(kernel->GetCurrentFile().GetPath()), u"/models/unit.zor");
    EXPECT_EQ(kernel->GetSubObjectSelection(), nullptr) << "no sub-object element yet";
    {
        // The element does not exist until an edit under a lock creates it. The edit stands after
        // the check of the log, which it could otherwise disturb, and the block ends the lock
        // before the document is closed below.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(KxOpSubObjectSelectionElement::GetClass(),
                                                           kernel.get(), 0, nullptr);
        KxOpElement* made = kernel->GetElementForEdit(KxOpSubObjectSelectionElement::GetClass()->index,
                                                      lock.GetRegistration());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(kernel->GetSubObjectSelection(), made);
    }
    // An aggregate text that reads as no definition closes the document.
    EXPECT_EQ(kernel->ApplyAggregateJson(u"{}", nullptr, nullptr), 0);
    // In contrast to the failed opens, which left scene and name alone, this call returns 0 and
    // has cleared both.
    EXPECT_EQ(kernel->GetScene(), nullptr);
    EXPECT_EQ(kernel->GetCurrentFile().GetPath(), nullptr);
}

// An element with a value that copies carry, so that a test sees whose element a table holds.
class ValueElement : public KxOpElement {
public:
    // Keeps the address of the global slot, so the class record is looked up at the time of the
    // call.
    ValueElement(KxOpElementClass** record, int32_t value) : value(value), m_record(record) {}
    KxOpElementClass* GetElementClass() override { return *m_record; }
    // A new element starts at 0 and gets its value through CopyFrom. A copy that skipped that step
    // would show up as 0 in ValueOf.
    KxOpElement* CreateNew() override { return new ValueElement(m_record, 0); }
    void CopyFrom(const KxOpElement& other) override {
        // The cast is unchecked, so the source must be a ValueElement too; that holds as long as
        // elements are copied within one class.
        value = static_cast<const ValueElement&>(other).value;
    }
    void Write(KxOpElementWriteContext&, int32_t) override {}
    void Read(KxOpElementReadContext&, int32_t) override {}

    int32_t value;

private:
    KxOpElementClass** m_record;
};

// Registered and unregistered within a single test, not by the fixture, so these slots are of use
// only there.
KxOpElementClass* g_rebuilt;
KxOpElementClass* g_edited;
KxOpElementClass* g_fileScoped;

KxOpElement* CreateRebuilt() {
    return new ValueElement(&g_rebuilt, 0);
}
KxOpElement* CreateEdited() {
    return new ValueElement(&g_edited, 0);
}
KxOpElement* CreateFileScoped() {
    return new ValueElement(&g_fileScoped, 0);
}

// Gives -1 when the table has no element of the class, so a test must not use -1 as a real value.
// The record must belong to one of the ValueElement classes, because the cast is not checked.
int32_t ValueOf(KxOpElementVector* table, const KxOpElementClass* record) {
    auto* element = static_cast<ValueElement*>(KxOpElementTable::Get(table, record->index));
    return element ? element->value : -1;
}

void Put(KxOpElementVector* table, KxOpElementClass** record, int32_t value, bool modified) {
    // Removing any present element first makes GetOrCreate build a fresh one through the class
    // factory, so nothing of the old element remains. The modified mark is then set directly,
    // without a lock or a notice.
    KxOpElementTable::Delete(table, (*record)->index);
    auto* element = static_cast<ValueElement*>(KxOpElementTable::GetOrCreate(table, (*record)->index));
    element->value = value;
    element->modified = modified;
}

// Each class gets one value in the model's scene and another in the document: 10 and 1 for the
// rebuilt, 20 and 2 for the edited, 30 and 3 for the file-scoped class. The value found after the
// refresh therefore tells which side it came from.
TEST_F(KxOpKernelDocument, ModelScenesRebuildTheElementsTheUserDidNotChange) {
    g_rebuilt = KxOpElementClass::Register("KxTestRebuiltElement", u"Rebuilt", 0, CreateRebuilt, 0, 3);
    g_edited = KxOpElementClass::Register("KxTestEditedElement", u"Edited", 0, CreateEdited, 0, 3);
    g_fileScoped =
        KxOpElementClass::Register("KxTestFileScopedElement", u"Scoped", 0x80000, CreateFileScoped, 0, 3);
    {
        auto* model = new KxOpModel;
        model->localPath.Assign(u"/models/unit.zor");
        auto* scene = new KxOpScene("kxodpscene");
        Put(scene->GetElements(), &g_rebuilt, 10, false);
        Put(scene->GetElements(), &g_edited, 20, false);
        Put(scene->GetElements(), &g_fileScoped, 30, false);
        model->SetScene(scene);
        kernel->GetSceneSet()->models.PushBack(model);
        KxOpElementVector* document = &kernel->GetSceneSet()->elements;
        Put(document, &g_rebuilt, 1, false);
        Put(document, &g_edited, 2, true);
        Put(document, &g_fileScoped, 3, false);
        NoticeLog log;
        RecordingWatcher mask("mask", &log, kernel.get(), KxOpChangeFlags::eResetMask);

        // Without a pending rebuild the refresh does nothing: no notice is sent and the document
        // keeps its 1.
        kernel->RefreshModelScenes();
        EXPECT_TRUE(log.empty()) << "nothing to rebuild";
        EXPECT_EQ(ValueOf(document, g_rebuilt), 1);

        kernel->SetModelsToRebuild();
        kernel->RefreshModelScenes();
        EXPECT_EQ(log, (NoticeLog{{"mask", KxOpChangeFlags::eResetMask, 0}}))
            << kernel_testing::Describe(log);
        // The unmodified element takes the scene's 10 in place of 1. The edited one keeps 2
        // because it is marked modified, and the one registered with 0x80000 keeps 3 although it
        // is unmodified.
        EXPECT_EQ(ValueOf(document, g_rebuilt), 10);
        EXPECT_EQ(ValueOf(document, g_edited), 2);
        EXPECT_EQ(ValueOf(document, g_fileScoped), 3);
        EXPECT_NE(KxOpElementTable::Get(document, g_always->index), nullptr);
        EXPECT_EQ(ValueOf(scene->GetElements(), g_rebuilt), 10) << "the scene keeps its own";
        // Equal values but different objects: the document receives a copy, so a later edit there
        // cannot change the scene's element.
        EXPECT_NE(KxOpElementTable::Get(document, g_rebuilt->index),
                  KxOpElementTable::Get(scene->GetElements(), g_rebuilt->index));
        EXPECT_FALSE(kernel->IsModelsToRebuild());
        EXPECT_EQ(kernel->GetLockCount(), 0);
        // Empties the document while the three classes are still registered; they are unregistered
        // right after this block, when the mask watcher is gone as well.
        kernel->ResetContents(false);
    }
    for (KxOpElementClass* record : {g_fileScoped, g_edited, g_rebuilt}) KxOpElementClass::Unregister(record);
}

// Counts the elements offered a model action.
class ActionElement : public TestElement {
public:
    using TestElement::TestElement;
    // Looks at nothing in the action; the count alone shows how often the element was reached.
    void ApplyModelAction(KxOpModelAction&) override { ++offered; }
    int32_t offered = 0;
};

KxOpElementClass* g_acting;
KxOpElement* CreateActing() {
    return new ActionElement(&g_acting);
}

TEST_F(KxOpKernelDocument, AModelActionIsOfferedToEveryElement) {
    g_acting = KxOpElementClass::Register("KxTestActingElement", u"Acting", 0x4000, CreateActing, 0, 3);
    {
        // The fixture's kernel was built before this class was registered, so the test needs a
        // document of its own, created afterwards. The block destroys it, and the element with it,
        // before the class is unregistered.
        KxOpKernel document(nullptr);
        auto* element = static_cast<ActionElement*>(document.GetElement(g_acting->index));
        ASSERT_NE(element, nullptr) << "a class that always exists has its element from the start";
        KxOpModelAction action(0);
        document.ApplyModelAction(action);
        // Exactly 1: the action must not pass over the element or reach it twice.
        EXPECT_EQ(element->offered, 1);
    }
    KxOpElementClass::Unregister(g_acting);
}

// A file plug-in of the extension ".wdg" that reads, writes or both.
class WidgetPlugin : public KxOpFilePlugin {
public:
    // The bits say which modes the plug-in serves. The test uses 0x1 and 0x2, and these are
    // matched by the mode given to FindFilePlugin.
    WidgetPlugin(uint32_t bits, const char* name) : KxOpFilePlugin(ePLUGIN_SCENE, bits, name, 1) {}
    int32_t IsAvailable() override { return 1; }
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Widget"); }
    void GetExtension(KxUString* out) override { out->Assign(u".wdg"); }
};

// Rests on the global properties fixture and not on the document fixture, so there is no ready
// kernel here and the test builds its own.
class KxOpKernelPlugins : public global_props_testing::GlobalPropsTest {};

TEST_F(KxOpKernelPlugins, TheFilePluginIsTheRegistrysChoiceForPathAndMode) {
    KxOpPluginRegistry::Init();
    {
        KxOpKernel document(nullptr);
        // An empty registry gives null. The same path is asked again after the plug-ins are added,
        // so the document must consult the registry at each call.
        EXPECT_EQ(document.FindFilePlugin(u"/m/a.wdg", 1), nullptr);
        auto* reader = new WidgetPlugin(0x1, "reader");
        auto* writer = new WidgetPlugin(0x2, "writer");
        KxOpPluginRegistry::AddPlugin(reader);
        KxOpPluginRegistry::AddPlugin(writer);
        EXPECT_EQ(document.FindFilePlugin(u"/m/a.wdg", 1), reader);
        // The mode decides between two plug-ins of one extension, and the extension is compared
        // without regard to case: "A.WDG" matches ".wdg".
        EXPECT_EQ(document.FindFilePlugin(u"/m/A.WDG", 2), writer);
        EXPECT_EQ(document.FindFilePlugin(u"/m/a.zor", 1), nullptr);
    }
    // Comes after the block, so the document that asks the registry is destroyed before the
    // registry is.
    KxOpPluginRegistry::Term();
}

// A progress that keeps every report with the label it showed meanwhile.
class RecordingProgress : public KxOpDummyProgress {
public:
    // The label is copied at the moment of the report, because the kernel shows a different label
    // during the report and puts the old one back afterwards.
    struct Report {
        int32_t code;
        std::u16string text;
        int32_t flag;
        std::u16string label;
    };
    bool ReportError(int32_t code, const char16_t* text, int32_t flag) override {
        // A null text is stored as an empty string, since building a std::u16string from null is
        // not allowed.
        reports.push_back({code, text ? text : u"", flag, Text(GetLabel())});
        return true;
    }
    std::vector<Report> reports;
};

// Adds message texts to the document fixture. They are set in SetUp, after the base constructor
// has started the resource table. The out-of-memory mark is static and would carry over from one
// test to the next, so it is cleared both before and after; TearDown then has to call the base
// version, which releases the held partitions.
class KxOpKernelResultReports : public KxOpKernelDocument {
protected:
    void SetUp() override {
        KxUResource::SetText("kxopkernel_res_3", u"%ls is missing");
        KxUResource::SetText("kxopkernel_res_4", u"%ls is damaged");
        KxUResource::SetText("kxopkernel_res_7", u"loading %ls was cancelled");
        KxUResource::SetText("kxopkernel_res_46", u"no memory for %ls");
        KxUResource::SetText("kxopkernel_res_47", u"error code: %d");
        KxUPageOut::ClearOutOfMemory();
    }
    void TearDown() override {
        KxUPageOut::ClearOutOfMemory();
        KxOpKernelDocument::TearDown();
    }
};

TEST_F(KxOpKernelResultReports, SuccessBitsAreKeptAndReportNothing) {
    RecordingProgress progress;
    KxOpFileRequest request(u"/models/unit.zor", &progress, 0);
    // 0x1003f is bit 16 plus the six lowest bits, all below the first failing value 64 except bit
    // 16, which is no failure either. Recording 0 afterwards leaves 0x1003f in place, so results
    // are collected and not overwritten.
    EXPECT_EQ(kernel->RecordResult(0x1003f, &request), 1);
    EXPECT_EQ(kernel->RecordResult(0, &request), 1);
    EXPECT_EQ(kernel->GetLastResult(), 0x1003fu);
    EXPECT_TRUE(progress.reports.empty());
}

TEST_F(KxOpKernelResultReports, AFailureIsReportedWithTheFileAndTheProgressKeepsItsLabel) {
    RecordingProgress progress;
    progress.GetLabel().Assign(u"file:///work/label.zor");
    KxOpFileRequest request(u"/models/unit.zor", u"/models/unit.zor", u"file:///models/unit%20b.zor",
                            &progress, 0);
    // 0x10040 holds the success bit 0x10000 and the failure bit 0x40. The last result keeps both,
    // while the report carries just the failure, 64.
    EXPECT_EQ(kernel->RecordResult(0x10040, &request), 0);
    EXPECT_EQ(kernel->GetLastResult(), 0x10040u);
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].code, 64);
    // The file is named after the request's third argument, the source URL, decoded to a local
    // path: "unit%20b.zor" becomes "unit b.zor".
    EXPECT_EQ(progress.reports[0].text, u"/models/unit b.zor is missing");
    EXPECT_EQ(progress.reports[0].flag, 0);
    EXPECT_EQ(progress.reports[0].label, u"/work/label.zor");
    EXPECT_EQ(Text(progress.GetLabel()), u"file:///work/label.zor");

    // Without a label the source stands in; the progress's own error follows the message.
    progress.GetLabel().Assign(u"");
    progress.SetError(5, u"disk read failed");
    EXPECT_EQ(kernel->RecordResult(128, &request), 0);
    ASSERT_EQ(progress.reports.size(), 2u);
    EXPECT_EQ(progress.reports[1].label, u"/models/unit b.zor");
    // The parts are the message, an empty line, the progress's own error text and its code. With
    // no error text, as for code 6 below, the code line follows the empty line directly.
    EXPECT_EQ(progress.reports[1].text, u"/models/unit b.zor is damaged\n\ndisk read failed\nerror code: 5");
    EXPECT_EQ(Text(progress.GetLabel()), u"");
    progress.SetError(6, nullptr);
    EXPECT_EQ(kernel->RecordResult(256, &request), 0);
    EXPECT_EQ(progress.reports.back().text, u"/models/unit b.zor is damaged\n\nerror code: 6");

    // A remote source is shown as its URL; the message names its path.
    progress.SetError(0, nullptr);
    KxOpFileRequest remote(u"/models/unit.zor", u"/models/unit.zor", u"https://host.example/m/unit.zor",
                           &progress, 0);
    EXPECT_EQ(kernel->RecordResult(64, &remote), 0);
    EXPECT_EQ(progress.reports.back().label, u"https://host.example/m/unit.zor");
    EXPECT_EQ(progress.reports.back().text, u"/m/unit.zor is missing");

    // A request without a progress reports nowhere, and the failure is still kept.
    KxOpFileRequest silent(u"/models/unit.zor", nullptr, 0);
    EXPECT_EQ(kernel->RecordResult(512, &silent), 0);
    // Only bit 512 is compared, because the bits of the earlier failures in this test are still
    // collected in the last result.
    EXPECT_EQ(kernel->GetLastResult() & 512u, 512u);
    EXPECT_EQ(kernel->RecordResult(512, nullptr), 0);
    // Still the four reports from 64, 128, 256 and the remote 64; neither the silent request nor
    // the null one added any.
    EXPECT_EQ(progress.reports.size(), 4u);
}

TEST_F(KxOpKernelResultReports, ACancelledLoadIsReportedOncePerOperation) {
    RecordingProgress progress;
    KxOpFileRequest request(u"/models/unit.zor", &progress, 0);
    EXPECT_EQ(kernel->RecordResult(2048, &request), 0);
    // The bit 2048 is already in the last result from the call before, so the second cancellation
    // fails again but is not shown again.
    EXPECT_EQ(kernel->RecordResult(2048, &request), 0);
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].text, u"loading /models/unit.zor was cancelled");

    // Memory exhaustion turns any code into 2048, reported as such once and then forgotten.
    kernel->ClearLastResult();
    KxUPageOut::SetOutOfMemory();
    // The code 0x1 alone would count as success. With the memory mark set it is replaced by 2048,
    // the call fails, and the text is the memory message instead of the one for a cancelled load.
    EXPECT_EQ(kernel->RecordResult(0x1, &request), 0);
    EXPECT_FALSE(KxUPageOut::IsOutOfMemory());
    EXPECT_EQ(kernel->GetLastResult(), 2048u);
    ASSERT_EQ(progress.reports.size(), 2u);
    EXPECT_EQ(progress.reports[1].code, 2048);
    EXPECT_EQ(progress.reports[1].text, u"no memory for /models/unit.zor");
    KxUPageOut::SetOutOfMemory();
    // The mark is set again, so 64 is turned into 2048 as well. That was already reported since
    // the last clear, and the count stays at 2.
    EXPECT_EQ(kernel->RecordResult(64, &request), 0);
    EXPECT_EQ(progress.reports.size(), 2u);
}

TEST_F(KxOpKernelResultReports, TextsWithForeignConversionsAreShownAsTheyStand) {
    RecordingProgress progress;
    KxOpFileRequest request(u"/models/unit.zor", &progress, 0);
    struct Case {
        const char16_t* text;
        const char16_t* shown;
    };
    // A text is formatted only if its conversions fit the one file name passed: a single %ls, with
    // %% allowed beside it. "100%% of %ls" is therefore filled in, while the others appear
    // unchanged. Formatting "%ls and %ls" or "%n%ls" anyway would make a printf-style function use
    // arguments that were not passed or have the wrong type.
    const Case cases[] = {
        {u"%ls and %ls", u"%ls and %ls"},
        {u"%s of %d", u"%s of %d"},
        {u"%n%ls", u"%n%ls"},
        {u"100%% of %ls", u"100% of /models/unit.zor"},
        {u"plain text", u"plain text"},
        {u"trailing %", u"trailing %"},
    };
    for (const Case& c : cases) {
        KxUResource::SetText("kxopkernel_res_5", c.text);
        progress.reports.clear();
        // The last result is not cleared between the cases, and 512 is still reported every time;
        // the limit of one report seen with 2048 does not apply to it.
        kernel->RecordResult(512, &request);
        ASSERT_EQ(progress.reports.size(), 1u);
        EXPECT_EQ(progress.reports[0].text, c.shown);
    }
    // Message 47 takes a number only.
    KxUResource::SetText("kxopkernel_res_47", u"code %ls");
    progress.SetError(9, nullptr);
    progress.reports.clear();
    kernel->RecordResult(512, &request);
    // The first part is the last case's text, still stored under number 5. The code is an integer,
    // so "code %ls" does not fit it and is appended unformatted, without the 9.
    EXPECT_EQ(progress.reports[0].text, u"trailing %\n\ncode %ls");
}

}  // namespace
}  // namespace kernel_document_test
