/*
 * Appends and merges files into a kernel's document and checks what becomes of it: the models, the
 * scene above them, the document's name, its element data and its list of sheets. The tests write
 * small documents and file sets to a temporary directory, open one through the kernel and then
 * bring in others by AppendFile, AppendFiles, MergeFile or the sheet calls. One kernel and one
 * recording progress belong to each test, so the progress gathers reports across all the calls a
 * test makes. An append adds a model even when its file is loaded already, whereas a merge of a
 * loaded file adds its data alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zav_stream_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/vav_plugin.h"
#include "formats/scenes/vav_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/auto_lock.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/global_props.h"
#include "kernel/kernel.h"
#include "kernel/kernel_append.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_testing.h"
#include "kernel/progress.h"
#include "runtime/cip.h"
#include "runtime/embedded_file.h"
#include "runtime/error.h"
#include "runtime/option_set.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "testing/ignoring_data_reporter.h"

namespace kernel_append_test {

namespace {

using zor_plugin_testing::Wide;

// Null and empty text both come out empty here, so a test that must tell an unset path from an
// empty one compares the raw pointer with nullptr instead.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// Serves the trace messages, which take narrow text. A null buffer after the conversion gives an
// empty string, since std::string must not be built from a null pointer.
std::string Narrow(const char16_t* text) {
    KxUString8 narrow;
    KxUString8::FromWide(text, &narrow);
    return narrow.GetData() ? std::string(narrow.GetData()) : std::string();
}

// Paths as the list operations take them.
struct PathList {
    explicit PathList(const std::vector<std::u16string>& paths) {
        for (const std::u16string& path : paths) {
            strings.push_back(std::make_unique<KxUString>());
            strings.back()->Assign(path.c_str());
            list.PushBack(strings.back().get());
        }
    }
    // Owns the strings that list points to. Each has its own heap allocation, so growing this
    // vector moves the unique_ptrs but not the strings, and the addresses in list stay valid. They
    // hold as long as the PathList does; a temporary lives to the end of the full expression,
    // which covers a call such as AppendFiles(PathList({a}).list, ...).
    std::vector<std::unique_ptr<KxUString>> strings;
    KxUPtrVector<KxUString> list;
};

// A progress that keeps every report, and cancels when asked to.
class RecordingProgress : public KxOpDummyProgress {
public:
    bool IsCancelled() override { return cancelled; }
    // Reports stay in order of arrival and are not cleared between calls, so a size check in a
    // test counts everything since the test began.
    bool ReportError(int32_t code, const char16_t* text, int32_t flag) override {
        reports.push_back({code, Text(text), flag});
        return true;
    }
    struct Report {
        int32_t code;
        std::u16string text;
        int32_t flag;
    };
    std::vector<Report> reports;
    bool cancelled = false;
};

// The files the usage data hears of: what it is handed of each.
class FileReporter : public KxTestIgnoringDataReporter {
public:
    // Returns how many files were heard of so far, 1 for the first, so each file gets a value of
    // its own. Entries of the two vectors at the same index belong to the same file.
    int32_t FileOpened(const char16_t* extension, int64_t size, uint8_t, const int32_t*) override {
        extensions.push_back(Text(extension));
        sizes.push_back(size);
        return int32_t(extensions.size());
    }
    std::vector<std::u16string> extensions;
    std::vector<int64_t> sizes;
};

// The message hook's questions and the answer it gives.
struct Hook {
    // Static, since SetMessageHook takes a plain function without an object. The recorded state
    // therefore outlives a kernel and a test: questions grows until it is cleared, while arguments
    // holds the last call alone.
    static int32_t Ask(const char16_t* text, int32_t buttons, int32_t icon, int32_t extra) {
        questions.push_back(Text(text));
        arguments = {buttons, icon, extra};
        return answer;
    }
    static inline std::vector<std::u16string> questions;
    static inline std::vector<int32_t> arguments;
    static inline int32_t answer = 0;
};

class KxOpKernelAppend : public zor_plugin_testing::PluginFixture {
protected:
    // The global set-up has to be complete before the kernel is constructed: base fixture first,
    // then Init and the default texts.
    void SetUp() override {
        PluginFixture::SetUp();
        Initialise();
        KxOpKernel::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    // Runs against the order of SetUp: the kernel goes before Term. The message hook is global, so
    // it is cleared here for each test and cannot carry over from one that set it.
    void TearDown() override {
        kernel.reset();
        KxUError::ClearMessageHook();
        KxOpKernel::Term();
        PluginFixture::TearDown();
    }

    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. The path comes back even when the write failed.
    std::u16string Document(const std::string& name, const zor_testing::Model& model = {},
                            const zor_testing::Layout& layout = {}) {
        const std::string path = m_temp.File(name);
        EXPECT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, layout));
        return Wide(path);
    }
    // A file set of the models through the file-set plug-in, with the test element labelled
    // label as its document data when one is given.
    std::u16string Set(const std::string& name, const std::vector<std::u16string>& models,
                       const char16_t* label = nullptr) {
        // Only the path of each reference is filled in; the other members keep what the
        // constructor gave them.
        KxOpSceneSet set;
        for (const std::u16string& model : models) {
            auto* reference = new KxOpSceneRef;
            reference->path.Assign(model.c_str());
            set.references.PushBack(reference);
        }
        return WriteSet(name, &set, label);
    }
    // Separate from Set so that a test can write references it prepared itself, for example to the
    // path of a set that is already open.
    std::u16string WriteSet(const std::string& name, KxOpSceneSet* set, const char16_t* label) {
        if (label) {
            auto* element = static_cast<zav_testing::ZavElement*>(
                KxOpElementTable::GetOrCreate(&set->elements, zav_testing::g_documentClass->index));
            element->label.Assign(label);
            element->modified = true;
        }
        // The cast gives null when there is no file-set plug-in or it is of another type. The
        // expectation then records the failure, and the check further down keeps the null from
        // being used.
        auto* plugin = dynamic_cast<KxOpVavPlugin*>(KxOpPluginRegistry::GetFileSetPlugin());
        EXPECT_NE(plugin, nullptr);
        // The path map is written against a model of the fixture's documents.
        KxOpSceneZav scene;
        zor_testing::FillScene(&scene, {});
        const std::string path = m_temp.File(name);
        if (plugin) {
            EXPECT_EQ(vav_testing::WriteSet(plugin, path, set, scene.GetPartition()),
                      (std::vector<int32_t>{0, 0, 0}));
        }
        return Wide(path);
    }
    // The element the fixture's documents carry ("door", 7), as the document holds it.
    zav_testing::ZavElement* DoorElement() {
        // Looked up afresh on each call, so a test sees the element as the latest open or merge
        // left it. Null if the kernel holds none or one of another type.
        return dynamic_cast<zav_testing::ZavElement*>(
            kernel->GetElement(zav_testing::g_documentClass->index));
    }
    // Null when the kernel holds no file-info element, so a caller that dereferences the result
    // relies on a document being open.
    KxOpFileInfo* FileInfo() {
        auto* element =
            dynamic_cast<KxOpFileInfoElement*>(kernel->GetElement(KxOpFileInfoElement::GetClass()->index));
        return element ? element->GetFileInfo() : nullptr;
    }
    // Watchers of the scene-loaded event hear one notice per model that was read.
    int32_t ScenesLoadedDuring(const std::function<void()>& action) {
        kernel_testing::NoticeLog log;
        // Mask 0 asks for no general changes, which leaves the scene-loaded event as the one thing
        // the log counts. The watcher lives for this call alone, so loads before the action are
        // left out.
        kernel_testing::RecordingWatcher watcher("loaded", &log, kernel.get(), 0);
        watcher.AddObjectWatch(kernel->GetSceneLoadedEvent());
        action();
        return int32_t(log.size());
    }

    std::unique_ptr<KxOpKernel> kernel;
    RecordingProgress progress;
};

TEST_F(KxOpKernelAppend, AnEmptyDocumentOpensTheFirstFileAndAppendsTheRest) {
    const std::u16string a = Document("a.zor");
    const std::u16string b = Document("b.zor");
    const std::u16string set = Set("s.vav", {a});

    EXPECT_EQ(kernel->AppendFiles(PathList({a}).list, &progress), 1);
    EXPECT_EQ(kernel->GetModelCount(), 1);
    EXPECT_EQ(Text(kernel->GetCurrentFile().GetPath()), a);

    // A set opened first keeps its name when a model is appended after it.
    kernel->Close();
    // The set brings one model and b another, which makes 2.
    EXPECT_EQ(kernel->AppendFiles(PathList({set, b}).list, &progress), 1);
    EXPECT_EQ(kernel->GetModelCount(), 2);
    EXPECT_EQ(Text(kernel->GetCurrentFile().GetPath()), set);
    EXPECT_TRUE(progress.reports.empty());
}

TEST_F(KxOpKernelAppend, ASecondModelMakesAContainerAndDropsTheName) {
    const std::u16string a = Document("a.zor");
    const std::u16string b = Document("b.zor");
    // The tests take a result below 64 as a successful open.
    ASSERT_LT(kernel->Open(a.c_str(), &progress), 64u);
    KxOaPartition* first = kernel->GetScene();
    ASSERT_NE(first, nullptr);

    kernel_testing::NoticeLog log;
    kernel_testing::RecordingWatcher watcher("events", &log, kernel.get(), 0);
    watcher.AddObjectWatch(kernel->GetCurrentFilenameChangedEvent());
    watcher.AddObjectWatch(kernel->GetAppendFileEvent());
    // Switched off explicitly so that the first append leaves the geometry unmerged; the later
    // append switches it on, and the two results can be compared.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("model.performance.merge.on_append", false));
    KxUCIP::Init();
    FileReporter reporter;
    KxUCIP::SetDataReporter(&reporter);
    EXPECT_EQ(kernel->AppendFile(b.c_str(), &progress), 1);
    // The reporter is a local object, so it is taken out again before Term and before the end of
    // its scope.
    KxUCIP::SetDataReporter(nullptr);
    KxUCIP::Term();
    // The new default name leaves the process as its extension alone.
    ASSERT_FALSE(reporter.extensions.empty());
    EXPECT_EQ(reporter.extensions.back(), u"vav");
    ASSERT_EQ(kernel->GetModelCount(), 2);
    KxOaPartition* container = kernel->GetScene();
    ASSERT_NE(container, first);
    ASSERT_EQ(container->GetChildCount(), 2);
    EXPECT_EQ(container->GetChild(0), kernel->GetModelRoot(0));
    EXPECT_EQ(container->GetChild(1), kernel->GetModelRoot(1));
    // The first model's root is not copied. The same partition that was the whole scene before is
    // now child 0 of the new container, so a pointer to it stays good but no longer stands for the
    // scene.
    EXPECT_EQ(kernel->GetModelRoot(0), first);
    EXPECT_EQ(kernel->GetCurrentSceneRoot(), container);
    // The document now holds more than the file it was opened from, so it has no path, and a save
    // cannot fall back on a.zor.
    EXPECT_EQ(kernel->GetCurrentFile().GetPath(), nullptr);
    EXPECT_EQ(Text(kernel->GetAppendFileEvent()->GetPath()), b);
    // Two events are watched, and one append is expected to give two notices in all.
    EXPECT_EQ(log.size(), 2u);
    // The append marks the document as changed and in need of saving, yet it leaves no step in the
    // undo history.
    EXPECT_TRUE(kernel->IsContentModified());
    EXPECT_TRUE(kernel->NeedsSave());
    EXPECT_EQ(kernel->GetUndoHistory()->GetSize(), 0u);

    // With model.performance.merge.on_append the scene shares the geometry its models repeat.
    EXPECT_FALSE(container->IsUniqueGeometryMerged());
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("model.performance.merge.on_append", true));
    EXPECT_EQ(kernel->AppendFile(a.c_str(), &progress), 1);
    ASSERT_EQ(kernel->GetModelCount(), 3);
    // The third model joins the container as a direct child beside the other two. A container
    // nested in a new container would show 2 children here.
    ASSERT_EQ(kernel->GetScene()->GetChildCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(kernel->GetScene()->GetChild(i), kernel->GetModelRoot(i));
    EXPECT_TRUE(kernel->GetScene()->IsUniqueGeometryMerged());
}

// Appends one after another, onto an opened model or an opened set, keep every model under the
// one scene, which a new open resets whole.
TEST_F(KxOpKernelAppend, AppendsOneAfterAnotherKeepEveryModelUnderOneScene) {
    const std::u16string a = Document("a.zor");
    const std::u16string b = Document("b.zor");
    const std::u16string c = Document("c.zor");
    const std::u16string set = Set("s.vav", {a, b});
    // The rounds open 1, 2 and 1 models, so after three appends the counts are 4, 5 and 4. The
    // last round starts while the set's five models are loaded, and its count of 4 shows that the
    // open dropped them all.
    for (const std::u16string& first : {a, set, a}) {
        SCOPED_TRACE(Narrow(first.c_str()));
        ASSERT_LT(kernel->Open(first.c_str(), &progress), 64u);
        const int32_t opened = kernel->GetModelCount();
        for (const std::u16string& next : {b, c, a})
            EXPECT_EQ(kernel->AppendFile(next.c_str(), &progress), 1);
        ASSERT_EQ(kernel->GetModelCount(), opened + 3);
        KxOaPartition* scene = kernel->GetScene();
        ASSERT_EQ(scene->GetChildCount(), opened + 3);
        for (int32_t i = 0; i < opened + 3; ++i) EXPECT_EQ(scene->GetChild(i), kernel->GetModelRoot(i));
        EXPECT_EQ(kernel->GetCurrentSceneRoot(), scene);
    }
    EXPECT_TRUE(progress.reports.empty());
}

TEST_F(KxOpKernelAppend, AModelOfOtherUnitsIsPlacedInTheDocumentsUnits) {
    zor_testing::Model millimetres;
    millimetres.units = KxOaUnit::eMillimetres;
    const std::u16string a = Document("a.zor");
    const std::u16string b = Document("b.zor", millimetres);
    ASSERT_LT(kernel->Open(a.c_str(), &progress), 64u);
    // Makes sure the default test document is in metres; without that the factor checked below
    // would mean nothing.
    ASSERT_EQ(kernel->GetScene()->GetLinearUnit(), uint32_t(KxOaUnit::eMetres));
    EXPECT_EQ(kernel->AppendFile(b.c_str(), &progress), 1);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    const KxOpModel* appended = kernel->GetSceneSet()->models[1];
    // The model keeps the units of its own file, and the conversion sits in its transform. Code
    // that reads lengths from the model has to apply that transform to get document units.
    EXPECT_EQ(appended->units, int32_t(KxOaUnit::eMillimetres));
    // The nine values form a 3 by 3 matrix with its diagonal at indices 0, 4 and 8, which are
    // those where i % 4 is 0. Each holds 0.001, so a length of 1000 millimetres becomes 1 metre,
    // and the zeros elsewhere mean there is no rotation.
    for (int32_t i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(appended->transform.m[i], i % 4 == 0 ? 0.001 : 0.0);
    EXPECT_EQ(kernel->GetScene()->GetLinearUnit(), uint32_t(KxOaUnit::eMetres));
}

TEST_F(KxOpKernelAppend, MergingALoadedFileAddsNoModelAndMergesItsElements) {
    const std::u16string a = Document("a.zor");
    ASSERT_LT(kernel->Open(a.c_str(), &progress), 64u);
    ASSERT_NE(DoorElement(), nullptr);
    // The last argument is the name the elements are merged under. With null the file's own path
    // is used, here a; the set test below passes u"filed" and finds that name instead.
    EXPECT_EQ(kernel->MergeFile(a.c_str(), &progress, nullptr), 1);
    EXPECT_EQ(kernel->GetModelCount(), 1);
    EXPECT_EQ(Text(DoorElement()->mergedLabel.GetData()), u"door");
    EXPECT_EQ(Text(DoorElement()->mergedUnder.GetData()), a);
    EXPECT_EQ(DoorElement()->mergeMode, 3);  // appended to the document's
    // A merge that adds no model leaves the document its name, unlike the append of a second
    // model.
    EXPECT_EQ(Text(kernel->GetCurrentFile().GetPath()), a);

    // Appended, the same file is a second model whose data merges as an append's.
    EXPECT_EQ(kernel->AppendFile(a.c_str(), &progress), 1);
    EXPECT_EQ(kernel->GetModelCount(), 2);
    EXPECT_EQ(DoorElement()->mergeMode, 0);
}

// The fast merge compares the set's references with the loaded models and, when they match, takes
// over the document data without reading a model. The count of scene-loaded notices tells it from
// the ordinary merge, because both leave 2 models.
TEST_F(KxOpKernelAppend, MergingTheLoadedSetReadsNoModelWithTheFastMerge) {
    const std::u16string set = Set("s.vav", {Document("a.zor"), Document("b.zor")});
    ASSERT_LT(kernel->Open(set.c_str(), &progress), 64u);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    // The set saved again from the loaded models, with document data of its own.
    KxOpSceneSet saved;
    // Copied from the loaded models, not built from bare paths, so that sheet, placement and GUID
    // agree with what is loaded and the set qualifies for the fast merge.
    for (int32_t i = 0; i < 2; ++i)
        saved.references.PushBack(new KxOpSceneRef(*kernel->GetSceneSet()->models[i]));
    // Writes over the path that is open. The label "set" differs from the "door" of the documents,
    // so the merged label shows that the data came from the set.
    WriteSet("s.vav", &saved, u"set");

    // The first half depends on this option being on by default.
    ASSERT_TRUE(KxUOptionSet::GetGlobalBool("general.kernel.try_fast_merge_vav"));
    EXPECT_EQ(ScenesLoadedDuring([&] { EXPECT_EQ(kernel->MergeFile(set.c_str(), &progress, u"filed"), 1); }),
              0);
    EXPECT_EQ(kernel->GetModelCount(), 2);
    ASSERT_NE(DoorElement(), nullptr);
    EXPECT_EQ(Text(DoorElement()->mergedLabel.GetData()), u"set");
    EXPECT_EQ(Text(DoorElement()->mergedUnder.GetData()), u"filed");
    EXPECT_EQ(DoorElement()->mergeMode, 3);

    // Off, the set is loaded again and each of its models is found to be loaded already.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("general.kernel.try_fast_merge_vav", false));
    EXPECT_EQ(ScenesLoadedDuring([&] { EXPECT_EQ(kernel->MergeFile(set.c_str(), &progress, nullptr), 1); }),
              2);
    EXPECT_EQ(kernel->GetModelCount(), 2);
    EXPECT_TRUE(progress.reports.empty());
}

// Alters one property of a matching set at a time and asks KxOpSceneSetMatchesModels, then calls
// TryFastFileSetMerge directly for its result codes: 1 when the fast way does not apply and 2 when
// the set cannot be read.
TEST_F(KxOpKernelAppend, ASetMatchesTheModelsItReferencesInOrder) {
    const std::u16string a = Document("a.zor");
    const std::u16string b = Document("b.zor");
    const std::u16string set = Set("s.vav", {a, b});
    ASSERT_LT(kernel->Open(set.c_str(), &progress), 64u);
    const KxOpSceneRecord& models = *kernel->GetSceneSet();
    ASSERT_EQ(models.models.GetLength(), 2);

    struct Case {
        const char* name;
        std::function<void(KxOpSceneSet*)> change;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"the models themselves", [](KxOpSceneSet*) {}, true},
        {"a reference without GUID", [](KxOpSceneSet* s) { s->references[1]->sceneGuid = KxUGuid(); }, true},
        {"another order",
         [](KxOpSceneSet* s) {
             // Both references are still there after the swap, so only a comparison position by
             // position can notice the change.
             KxOpSceneRef* held = s->references[0];
             s->references[0] = s->references[1];
             s->references[1] = held;
         },
         false},
        {"one reference less", [](KxOpSceneSet* s) { s->RemoveReference(1); }, false},
        {"another placement", [](KxOpSceneSet* s) { s->references[0]->translation.x += 1.0; }, false},
        {"another sheet", [](KxOpSceneSet* s) { s->references[1]->sheetId.Assign(u"T"); }, false},
        {"a missing file", [](KxOpSceneSet* s) { s->references[1]->path.Assign(u"missing.zor"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the changes from adding up and leaves the kernel's own
        // models alone.
        KxOpSceneSet copy;
        copy.savedFileName.Assign(set.c_str());
        for (int32_t i = 0; i < models.models.GetLength(); ++i)
            copy.references.PushBack(new KxOpSceneRef(*models.models[i]));
        c.change(&copy);
        EXPECT_EQ(KxOpSceneSetMatchesModels(copy, models, set.c_str()), c.matches);
    }

    // Not applicable without the option, without a set plug-in or without a scene.
    KxOpFileRequest request(set.c_str(), &progress, 0);
    KxOpPlugin* plugin = kernel->FindFilePlugin(set.c_str(), 1);
    ASSERT_EQ(plugin, KxOpPluginRegistry::GetFileSetPlugin());
    // The plug-in found for a .zor file is not the file-set plug-in, so the call declines although
    // the request names the opened set.
    EXPECT_EQ(kernel->TryFastFileSetMerge(kernel->FindFilePlugin(a.c_str(), 1), &request, &progress, nullptr),
              1);
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("general.kernel.try_fast_merge_vav", false));
    EXPECT_EQ(kernel->TryFastFileSetMerge(plugin, &request, &progress, nullptr), 1);
    // Back on before the next calls, so that their results come from the sets they name and not
    // from the switch.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("general.kernel.try_fast_merge_vav", true));
    // Another set is no fast merge; a missing one fails.
    const std::u16string other = Set("o.vav", {b});
    KxOpFileRequest otherRequest(other.c_str(), &progress, 0);
    EXPECT_EQ(kernel->TryFastFileSetMerge(plugin, &otherRequest, &progress, nullptr), 1);
    KxOpFileRequest missing(Wide(m_temp.File("none.vav")).c_str(), &progress, 0);
    EXPECT_EQ(kernel->TryFastFileSetMerge(plugin, &missing, &progress, nullptr), 2);
    // The same plug-in and request that name the opened set are used once more; with the document
    // closed there is no scene to match against.
    kernel->Close();
    EXPECT_EQ(kernel->TryFastFileSetMerge(plugin, &request, &progress, nullptr), 1);
}

TEST_F(KxOpKernelAppend, AnAppendToASheetLandsBeyondItAlongTheThirdAxis) {
    zor_testing::Layout sheet;
    sheet.plotSheet = true;
    const std::u16string a = Document("a.zor", {}, sheet);
    const std::u16string b = Document("b.zor", {}, sheet);
    ASSERT_LT(kernel->Open(a.c_str(), &progress), 64u);
    // The document shows a 2D sheet.
    kernel->GetScene()->SetPlotMode(1);
    // Measured before the append, since the new sheet is placed relative to this box. An empty box
    // would make the comparisons below meaningless.
    KxLBox3f old;
    kernel->GetScene()->ComputeBoundingBox(false, &old);
    ASSERT_FALSE(KxLBox3fIsEmpty(&old));

    // A 3D model has no sheet of the kind the document shows.
    const std::u16string model = Document("c.zor");
    EXPECT_EQ(kernel->AppendFile(model.c_str(), &progress), 0);
    // The refused file leaves nothing behind, so the next sheet becomes models[1].
    EXPECT_EQ(kernel->GetModelCount(), 1);
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].code, 0xffc0);
    EXPECT_EQ(progress.reports[0].flag, 0);

    EXPECT_EQ(kernel->AppendFile(b.c_str(), &progress), 1);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    const KxOpModel* appended = kernel->GetSceneSet()->models[1];
    KxLBox3f own;
    appended->GetPartition()->ComputeBoundingBox(false, &own);
    // The new sheet starts one unit beyond the far end of the old box: if that ended at z = 0, the
    // new one would begin at z = 1.
    EXPECT_DOUBLE_EQ(own.min.z, old.max.z + 1.0);
    EXPECT_DOUBLE_EQ(own.min.x, old.min.x);
    EXPECT_DOUBLE_EQ(own.min.y, old.min.y);
    // Both sheets have the same layout, so equal x and y bounds go with a zero shift along these
    // axes; the move is along z alone.
    EXPECT_EQ(appended->translation.x, 0.0);
    EXPECT_EQ(appended->translation.y, 0.0);
}

TEST_F(KxOpKernelAppend, AFilesOtherSheetsJoinByTheAppendMergeMode) {
    zor_testing::Layout two;
    two.otherSheet = u"T";
    const std::u16string a = Document("a.zor");
    const std::u16string m = Document("m.zor", {}, two);
    KxUError::SetMessageHook(&Hook::Ask);
    struct Case {
        int32_t mode;
        int32_t answer;
        size_t questions;
        bool added;
    };
    // Each row reads mode, answer, questions expected, sheet added. Mode 3 adds the sheet without
    // asking. Mode 1 asks, and adds it on answer 10 but not on 6. Mode 0 neither asks nor adds,
    // even with the answer set to 10.
    const Case cases[] = {{3, 0, 0, true}, {1, 10, 1, true}, {1, 6, 1, false}, {0, 10, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " answer " << c.answer);
        ASSERT_TRUE(KxUOptionSet::SetGlobalInt32("interface.append_merge.options.mode", c.mode));
        ASSERT_EQ(KxOpGlobalProps::GetAppendMergeMode(), c.mode);
        Hook::questions.clear();
        Hook::answer = c.answer;
        // Opened anew for each case, so that sheets and models of the case before do not count.
        ASSERT_LT(kernel->Open(a.c_str(), &progress), 64u);
        const int32_t before = FileInfo()->GetChildCount();
        // The model itself goes in whatever the mode or the answer; these decide about the file's
        // other sheet alone.
        EXPECT_EQ(kernel->AppendFile(m.c_str(), &progress), 1);
        EXPECT_EQ(kernel->GetModelCount(), 2);
        ASSERT_EQ(Hook::questions.size(), c.questions);
        if (c.questions) {
            // The question names the file but not the directory it lies in.
            EXPECT_NE(Hook::questions[0].find(u"m.zor"), std::u16string::npos);
            EXPECT_EQ(Hook::questions[0].find(Wide(m_temp.Path())), std::u16string::npos);
            EXPECT_EQ(Hook::arguments, (std::vector<int32_t>{5, 2, -1}));
        }
        const KxOpFileInfo* info = FileInfo();
        // The file holds a sheet besides its first, and that one alone can join the list: a count
        // of 1 becomes 2 in mode 3 and stays 1 in mode 0.
        ASSERT_EQ(info->GetChildCount(), before + (c.added ? 1 : 0));
        if (!c.added) continue;
        const KxOpSheetInfo* added = info->SheetAt(info->GetChildCount() - 1);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(Text(added->id.GetData()), u"T");
        EXPECT_EQ(Text(added->sourcePath.GetData()), m);
        // Stops one short of the end, where the added sheet itself stands. A GUID shared with an
        // earlier sheet would make the two impossible to tell apart.
        for (int32_t i = 0; i + 1 < info->GetChildCount(); ++i)
            EXPECT_FALSE(info->SheetAt(i)->GetGuid().Equals(added->GetGuid()));
    }
    // A file of one sheet asks nothing.
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32("interface.append_merge.options.mode", 1));
    Hook::questions.clear();
    EXPECT_EQ(kernel->AppendFile(a.c_str(), &progress), 1);
    EXPECT_TRUE(Hook::questions.empty());
}

TEST_F(KxOpKernelAppend, ACancelStopsTheFilesNotStartedAndIsReportedOnce) {
    const std::u16string a = Document("a.zor");
    const std::u16string b = Document("b.zor");
    ASSERT_LT(kernel->Open(a.c_str(), &progress), 64u);
    progress.cancelled = true;
    EXPECT_EQ(kernel->AppendFiles(PathList({b, b}).list, &progress), 0);
    EXPECT_EQ(kernel->GetModelCount(), 1);
    // Two files were left undone, yet there is one report, not one for each file.
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].code, 2048);
    // The early way out must also bring the busy depth back to 0, or the kernel would count as
    // busy from then on.
    EXPECT_EQ(kernel->GetBusyDepth(), 0);
}

TEST_F(KxOpKernelAppend, AFailedFileFailsTheAppendWhileTheOthersGoIn) {
    const std::u16string a = Document("a.zor");
    const std::u16string b = Document("b.zor");
    ASSERT_LT(kernel->Open(a.c_str(), &progress), 64u);
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the append looks at it.
    std::ofstream(m_temp.File("x.unknown")) << "x";
    const PathList paths({Wide(m_temp.File("missing.zor")), Wide(m_temp.File("x.unknown")), b});
    // The result is 0 as soon as one file fails, even though b went in and the count is now 2. A
    // caller cannot conclude from 0 that the document is unchanged.
    EXPECT_EQ(kernel->AppendFiles(paths.list, &progress), 0);
    EXPECT_EQ(kernel->GetModelCount(), 2);
    ASSERT_EQ(progress.reports.size(), 2u);
    // Reports come in list order: the missing file first, then the one whose type is not known.
    EXPECT_EQ(progress.reports[0].code, 64);
    EXPECT_EQ(progress.reports[1].code, 1024);

    // An empty list changes nothing and succeeds.
    EXPECT_EQ(kernel->AppendFiles(PathList({}).list, &progress), 1);
    EXPECT_EQ(kernel->GetModelCount(), 2);
}

TEST_F(KxOpKernelAppend, AHolderThatRefusesTheLockMakesTheAppendANoOp) {
    const std::u16string a = Document("a.zor");
    const std::u16string b = Document("b.zor");
    ASSERT_LT(kernel->Open(a.c_str(), &progress), 64u);
    kernel_testing::NoticeLog log;
    // The false makes this holder refuse when another party wants the lock.
    kernel_testing::RecordingNotify holder("holder", &log, false);
    // Must stay alive across both calls below, since the refusal lasts only as long as the lock is
    // held.
    KxOpAutoLock held = KxOpAutoLock::LockMask(kernel.get(), 0x1, &holder);
    ASSERT_NE(held.GetRegistration(), nullptr);
    EXPECT_EQ(kernel->AppendFile(b.c_str(), &progress), 0);
    EXPECT_EQ(kernel->MergeFile(b.c_str(), &progress, nullptr), 0);
    EXPECT_EQ(kernel->GetModelCount(), 1);
    // Neither refused call leaves a trace: same model, same name, and the busy depth back at 0.
    EXPECT_EQ(kernel->GetBusyDepth(), 0);
    EXPECT_EQ(Text(kernel->GetCurrentFile().GetPath()), a);
}

// Without the built-in file-set plug-in nothing is appended, not even to an empty document.
class KxOpKernelAppendWithoutSets : public KxOpKernelAppend {
protected:
    // Set in the constructor because gtest runs it before SetUp, so the flag is in place when the
    // fixture is set up.
    KxOpKernelAppendWithoutSets() { m_fileSets = false; }
};

TEST_F(KxOpKernelAppendWithoutSets, NothingIsAppended) {
    const std::u16string a = Document("a.zor");
    ASSERT_EQ(KxOpPluginRegistry::GetFileSetPlugin(), nullptr);
    EXPECT_EQ(kernel->AppendFile(a.c_str(), &progress), 0);
    EXPECT_EQ(kernel->MergeFile(a.c_str(), &progress, nullptr), 0);
    EXPECT_EQ(kernel->GetModelCount(), 0);
}

TEST_F(KxOpKernelAppend, SheetsAreMergedFromTheirFiles) {
    zor_testing::Layout two;
    two.otherSheet = u"T";
    const std::u16string a = Document("a.zor");
    const std::u16string b = Document("b.zor");
    ASSERT_LT(kernel->Open(a.c_str(), &progress), 64u);
    KxOpFileInfo* info = FileInfo();
    ASSERT_NE(info, nullptr);
    KxOpSheetInfo* active = info->GetActiveSheet();
    ASSERT_NE(active, nullptr);
    // The active sheet is in the scene already. Merging it succeeds without adding a model, while
    // appending it is refused.
    EXPECT_TRUE(kernel->MergeSheet(active, &progress));
    EXPECT_FALSE(kernel->AppendSheet(active, &progress));
    EXPECT_EQ(kernel->GetModelCount(), 1);

    // A sheet that names another file merges that file.
    KxOpSheetInfo other;
    other.sourcePath.Assign(b.c_str());
    other.innerId.Assign(u"S");
    EXPECT_TRUE(kernel->MergeSheet(&other, &progress));
    EXPECT_EQ(kernel->GetModelCount(), 2);
    // A merge is repeatable: the first call took the count from 1 to 2, this one finds the file
    // loaded and leaves it at 2. The append below does not look for a loaded file and makes it 3.
    EXPECT_TRUE(kernel->MergeSheet(&other, &progress));
    EXPECT_EQ(kernel->GetModelCount(), 2);
    EXPECT_TRUE(kernel->AppendSheet(&other, &progress));
    EXPECT_EQ(kernel->GetModelCount(), 3);
    EXPECT_FALSE(kernel->MergeSheet(nullptr, &progress));

    // A sheet paged out to a file is loaded again from that file.
    const std::u16string c = Document("c.zor");
    // sourcePath still names b, but the new model's path turns out to be c, so the paged file
    // takes precedence over the source path.
    other.SetPagedFile(new KxUEmbeddedFile(c.c_str()));
    EXPECT_TRUE(kernel->MergeSheet(&other, &progress));
    ASSERT_EQ(kernel->GetModelCount(), 4);
    EXPECT_EQ(Text(kernel->GetSceneSet()->models[3]->path.GetData()), c);
}

}  // namespace

}  // namespace kernel_append_test
