/*
 * Drives a document kernel over real files in a temporary folder and checks what saving,
 * publishing, sheet switches and updates leave on disk and in memory. The fixture writes small
 * documents, models or file sets, opens them in one kernel and changes them under edit locks;
 * watchers and a recording progress object collect the events and messages a call gives off. What
 * was written is judged largely by opening it again in a second kernel. The crash test also starts
 * this same program as a child process, steered by two environment variables, since a killed save
 * can only be examined from outside.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/plugins/plugin_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/vav_testing.h"
#include "formats/scenes/zor_plugin.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/auto_lock.h"
#include "kernel/file_database_element_testing.h"
#include "kernel/file_info.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_progress.h"
#include "kernel/kernel_save.h"
#include "kernel/kernel_testing.h"
#include "kernel/safe_replace_testing.h"
#include "kernel/scene_assembly.h"
#include "runtime/embedded_file.h"
#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "runtime/sys_library.h"
#include "scene/group.h"
#include "scene/guid_attribute.h"
#include "scene/guid_store.h"
#include "scene/partition.h"
#include "scene/publish_attribute.h"
#include "scene/unit.h"
#include "storage/chunk_file.h"
#include "testing/temp_dir.h"

namespace kernel_save_test {
namespace {

namespace fs = std::filesystem;
using kernel_testing::NoticeLog;
using kernel_testing::RecordingWatcher;
using plugin_testing::Narrow;
using zor_plugin_testing::Wide;

// The document's database holds the two rooms the tests write.
void ExpectRooms(KxOpKernel* kernel) {
    // The cast gives null for a missing element as well as for one of another class, so one check
    // covers both. An ASSERT in this helper ends the helper alone; the calling test goes on.
    auto* database = dynamic_cast<KxOpFileDatabaseElement*>(
        kernel->GetElement(KxOpFileDatabaseElement::GetClass()->index));
    ASSERT_NE(database, nullptr);
    KxUSQLiteConnection* connection = database->OpenDatabase();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(file_database_testing::Rows(connection, "SELECT name FROM rooms ORDER BY id"),
              "Hall\nPlant room\n");
    // EXPECT_EQ does not return, so wrong rows still reach this close; only a missing element or
    // connection leaves earlier.
    database->CloseDatabase();
}

// Reads in binary mode, for comparing files byte by byte. A file that cannot be opened gives an
// empty string, so a comparison with real content fails instead of throwing.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes [begin, end) of a file as a chunk file of their own, positions counted from begin.
class ChunkFileWindow final : public KxUChunkFile {
public:
    // Takes a file that is already open and starts at the window's own position 0, which is byte
    // begin of the file. begin must not lie after end, because the length is their unsigned
    // difference. The test that uses it closes the FILE itself once the window is gone.
    ChunkFileWindow(FILE* file, uint64_t begin, uint64_t end) : m_file(file), m_begin(begin), m_end(end) {
        Seek(0);
    }
    // With begin at 4096 and the file standing at 4100 this gives 4. Both values are made signed
    // first, so a file position before begin comes out negative instead of huge.
    int64_t Tell() override { return int64_t(m_file.Tell()) - int64_t(m_begin); }
    // The end itself is a valid position, as in an ordinary file; anything beyond is refused
    // before the file moves. Comparing position with the length, and not begin + position with
    // end, keeps a huge position from wrapping round and passing.
    bool Seek(uint64_t position) override {
        return position <= m_end - m_begin && m_file.Seek(m_begin + position);
    }
    bool Write(const void*, uint32_t) override { return false; }
    // Clips a request at the window's end, so that what follows in the file never reaches the
    // reader: 8 bytes asked for with 3 left read 3. This counts on the file standing inside the
    // window, which Seek sees to. The minimum is taken in 64 bits and cannot exceed count, so the
    // cast back loses nothing.
    uint32_t Read(void* buffer, uint32_t count) override {
        const uint64_t left = m_end - uint64_t(m_file.Tell());
        return m_file.Read(buffer, uint32_t(std::min<uint64_t>(count, left)));
    }
    KxUFileURL* GetURL() override { return nullptr; }
    int64_t GetLength() override { return int64_t(m_end - m_begin); }

private:
    KxUChunkFileHandle m_file;
    uint64_t m_begin;
    uint64_t m_end;
};

// Counts the hook that runs after the document's content was replaced, and the derived
// documents' hook.
class HookCountingKernel : public KxOpKernel {
public:
    HookCountingKernel() : KxOpKernel(nullptr) {}
    // Neither override calls the base class: in these tests counting is all that the two hooks do.
    void AfterContentReplaced() override { ++contentReplaced; }
    void ExtensionHook() override { ++extensionHooks; }
    int contentReplaced = 0;
    int extensionHooks = 0;
};

// Records the codes and texts reported to it; answers the password it is given.
class RecordingProgress : public KxOpKernelProgress {
public:
    RecordingProgress() : KxOpKernelProgress(nullptr) {}
    bool OnProgress(double, double) override { return true; }
    // Code and text are added together, so the same index in both lists belongs to one report. A
    // null text is kept as an empty string to hold the lists in step.
    bool OnError(int32_t code, const char16_t* text, int32_t) override {
        codes.push_back(code);
        texts.emplace_back(text ? text : u"");
        return true;
    }
    // Gives 0 for a password that is set, as long as the question is not a retry, and 2 otherwise.
    // A wrong password is therefore not offered again and again: the repeated question gets 2, and
    // the open in the publish test ends with a result of 64 or more.
    int32_t AskPassword(bool retry, KxUString* out) override {
        out->Assign(password.c_str());
        return password.empty() || retry ? 2 : 0;
    }
    // Whether kernel message number was reported (for the file when given).
    bool Reported(int32_t number, const std::string& file = std::string()) const {
        KxUString expected;
        // Builds the expected message with the kernel's own formatter, so the tests name messages
        // by number and do not repeat their wording. The temporary from Wide lives until the call
        // returns, which is as long as its pointer is needed. A message that cannot be formatted
        // counts as not reported.
        if (!KxOpKernel::FormatKernelText(number, file.empty() ? nullptr : Wide(file).c_str(), false,
                                          &expected))
            return false;
        // rfind from position 0 can only match at the start, so this is a prefix test: a report
        // may carry further text after the expected message.
        for (const std::u16string& text : texts)
            if (text.rfind(expected.GetData(), 0) == 0) return true;
        return false;
    }

    std::vector<int32_t> codes;
    std::vector<std::u16string> texts;
    std::u16string password;
};

// The phases of the save events heard, with their results.
struct SavePhases : KxOpStateWatcher {
    explicit SavePhases(KxOpKernel* kernel) : KxOpStateWatcher(kernel, 0), kernel(kernel) {
        AddObjectWatch(kernel->GetSaveCommonEvent());
    }
    // The fields are copied at each notice because the kernel changes the event object as the save
    // goes on; once the save is over savedVersion reads -1 again and the earlier values are gone.
    void Notify(uint32_t, int32_t) override {
        KxOpSaveCommonEvent* event = kernel->GetSaveCommonEvent();
        phases.push_back(event->phase);
        results.push_back(event->result);
        versions.push_back(event->savedVersion);
        // The veto is given in phase 0, the first notice, while the target does not exist yet. The
        // veto test then expects no notice of a later phase.
        if (event->phase == 0 && veto) event->veto = 1;
    }
    KxOpKernel* kernel;
    std::vector<int32_t> phases;
    std::vector<int32_t> results;
    std::vector<int32_t> versions;
    bool veto = false;
};

// Counts the notices of one event object.
struct EventCount : KxOpStateWatcher {
    // The event comes as a plain pointer, so one class serves the file name, database and update
    // events alike.
    EventCount(KxOpKernel* kernel, void* event) : KxOpStateWatcher(kernel, 0) { AddObjectWatch(event); }
    void Notify(uint32_t, int32_t) override { ++count; }
    int32_t count = 0;
};

// The document kernel with its module, the document plug-ins and the test plug-in library (models
// ".kxm", file sets ".kxs"), over a temporary folder.
class KxOpKernelSave : public ::testing::Test {
protected:
    // m_plugins is built from the folder's path, so m_dir has to stay declared before it: members
    // are built in the order of their declaration, whatever stands here. The body then sets up
    // resources and default texts, the kernel's statics and the test plug-ins, and makes the
    // kernel object last, when all of that is in place.
    KxOpKernelSave() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxUPtrVector<KxOpPlugin> loaded;
        const std::u16string library = Wide(KX_TEST_MODEL_PLUGIN);
        if (KxOpPluginRegistry::LoadPluginLibrary(library.c_str(), &loaded))
            KxOpPluginRegistry::RegisterLoadedPlugins(loaded, library.c_str());
        // Opens the library by handle as well, to reach its load counter. loads stays null when
        // the library or the symbol is missing, and the update tests read through it, so they
        // depend on the plug-in library being there.
        m_module = KxUSysLoadLibrary(library.c_str());
        if (m_module) loads = static_cast<int*>(KxUSysGetProcAddress(m_module, "kx_test_model_loads"));
        kernel = std::make_unique<HookCountingKernel>();
    }
    ~KxOpKernelSave() override {
        // The members would be destroyed only after this body, that is after both Term calls. The
        // explicit reset ends the kernel object while the statics and resources it was made over
        // are still up.
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // A document of a 3D sheet "S1" in metres and a 2D sheet "S2" in millimetres, opened.
    bool OpenSheetsInTwoUnits() {
        // plotMode 1 is used twice: the second scene is filled from it, and WriteTwoSheets reads
        // it to mark that sheet's entry in the file info as 2D.
        zor_testing::Model plan;
        plan.plotMode = 1;
        plan.units = KxOaUnit::eMillimetres;
        const std::string path = WriteTwoSheets("sheets.zor", false, plan);
        // The tests take a result of Open below 64 as an opened document; a refused password, for
        // one, gives 64 or more.
        return kernel->Open(Wide(path).c_str(), nullptr) < 64u;
    }

    // A document of two 3D sheets "S1" and "S2" (the second with nodes named "Other ..."), the
    // first with the test element and, when asked, a file database of two rows.
    std::string WriteTwoSheets(const std::string& name, bool database,
                               const zor_testing::Model& second = {}) {
        KxOpSceneZav first;
        zor_testing::Model model;
        model.nodes = 20;
        zor_testing::FillScene(&first, model);
        auto* element = static_cast<zav_testing::ZavElement*>(
            KxOpElementTable::GetOrCreate(&first.elements, zav_testing::g_documentClass->index));
        // These two values are the marks the tests look for. Edit changes the number and leaves
        // the label alone, so a document saved after an edit must show the new number beside the
        // old "door".
        element->number = 7;
        element->label.Assign(u"door");
        KxOpSceneZav other;
        zor_testing::FillScene(&other, second);
        KxOpElementList files;
        if (database) {
            auto* db = static_cast<KxOpFileDatabaseElement*>(
                KxOpElementTable::GetOrCreate(&files.elements, KxOpFileDatabaseElement::GetClass()->index));
            db->PrepareUndo();
            // ExpectRooms compares with exactly these rows in the order of their ids; change the
            // two together.
            EXPECT_EQ(file_database_testing::Sql(db->connection,
                                                 "CREATE TABLE rooms(id INTEGER PRIMARY KEY, name TEXT);"
                                                 "INSERT INTO rooms VALUES (1, 'Hall'), (2, 'Plant room')"),
                      SQLITE_OK);
            db->CloseDatabase();
        }
        const std::string path = m_dir.File(name);
        KxOpFileInfo info;
        zor_plugin_testing::Sheets(&info, path, 2);
        if (second.plotMode == 1) info.SheetAt(1)->SetSheetType(KxOpSheetInfo::eKind2D);
        // Sheets are found by GUID first: the second needs one of its own.
        KxUGuid guid;
        guid.FromName(info.fileGuid, 2);
        info.SheetAt(1)->SetGuid(guid);
        // The scenes go in sheet order, so the one with the test element becomes S1 and the one
        // filled from second becomes S2.
        EXPECT_EQ(zor_plugin_testing::Save(m_plugins.plugin, {&first, &other}, path, &info, nullptr, &files),
                  (std::vector<int32_t>{0, 0, 0, 0}));
        return path;
    }
    std::string WriteModel(const std::string& name, int32_t objects) {
        const std::string path = m_dir.File(name);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed out. The tests below write their small files in the
        // same way.
        std::ofstream(path) << "kxmodel\nunits 0\nobjects " << objects << "\n";
        return path;
    }
    std::string WriteVav(const std::string& name, const std::vector<std::string>& models) {
        const std::string path = m_dir.File(name);
        EXPECT_EQ(vav_testing::WriteSetOfFiles(path, models), (std::vector<int32_t>{0, 0, 0}));
        return path;
    }
    static std::string FileName(KxOpKernel* k) { return Narrow(k->GetCurrentFile().GetPath()); }
    // Null when the document has no such element or one of another class. The tests look it up
    // anew at each use and do not keep the pointer over a sheet switch or an update.
    static zav_testing::ZavElement* TestElement(KxOpKernel* k) {
        return dynamic_cast<zav_testing::ZavElement*>(k->GetElement(zav_testing::g_documentClass->index));
    }
    // The "Model" group of the current scene's first model.
    static KxOaGroup* ModelGroup(KxOpKernel* k) {
        // Takes the first child of the first model's partition. A kernel without models, a
        // partition that is missing or empty and a first child that is no group all end in null.
        KxOaPartition* partition =
            k->GetModelCount() > 0 ? k->GetSceneSet()->models[0]->GetPartition() : nullptr;
        if (!partition || partition->Children().IsEmpty()) return nullptr;
        return dynamic_cast<KxOaGroup*>(partition->Children()[0]);
    }
    static std::u16string NodeName(KxOaNode* node) {
        KxUString name;
        node->GetUserName(&name);
        // A node without a name gives an empty string; a std::u16string must not be built from a
        // null pointer.
        return name.GetData() ? name.GetData() : u"";
    }
    // The element and a node's name changed under edit locks.
    void Edit(KxOpKernel* k, int32_t number, const char16_t* nodeName) {
        {
            // The inner block ends the life of this lock before the document lock below is asked
            // for, so the two changes are made one after the other under separate locks.
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(zav_testing::g_documentClass, k, 0, nullptr);
            auto* element = static_cast<zav_testing::ZavElement*>(
                k->GetElementForEdit(zav_testing::g_documentClass->index, lock.GetRegistration()));
            ASSERT_NE(element, nullptr);
            element->number = number;
            // The number is written straight into the field, so the element's own flag has to be
            // raised by hand for the change to count as one.
            element->modified = true;
        }
        // The same mask goes to the lock and to FireChange. FireChange is handed the registration,
        // so the release has to come after it.
        KxOpStateRegistration* lock = k->LockDocument(0x20000, false);
        ASSERT_NE(lock, nullptr);
        ASSERT_NE(ModelGroup(k), nullptr);
        // Renames the child at index 1, so the group needs at least two children. The tests look
        // for the new name at that same index after opening the saved file.
        ModelGroup(k)->Children()[1]->SetUserName(nodeName);
        k->FireChange(lock, 0x20000);
        k->Release(lock);
    }

    // Members are destroyed in the reverse of this order, so the folder goes last, after the
    // plug-ins that were set up over its path.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    void* m_module = nullptr;
    int* loads = nullptr;
    std::unique_ptr<HookCountingKernel> kernel;
};

// Takes one document through three states: edited and saved under a new name, opened from there by
// a second kernel, then edited and saved once more over the file that is now its own. The number
// goes from 7 to 41 to 42, so a wrong value tells which state a copy was taken from.
TEST_F(KxOpKernelSave, ASaveToANewPathWritesTheChangedDocumentThatOpensAgainAndSavesOverItself) {
    const std::string path = WriteTwoSheets("plant.zor", true);
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    ASSERT_NE(kernel->GetFileInfo(), nullptr);
    // Both GUIDs are copied before the save, since the file info they come from changes with it:
    // the first must stay the same, the second must be replaced by a new one.
    const KxUGuid documentGuid = kernel->GetFileInfo()->fileGuid;
    const KxUGuid revisionGuid = kernel->GetFileInfo()->secondGuid;
    Edit(kernel.get(), 41, u"Renamed");
    // Any one of the three flags will do here, but after the save all three must be down.
    ASSERT_TRUE(kernel->IsContentModified() || kernel->IsModified() || kernel->NeedsSave());

    SavePhases phases(kernel.get());
    EventCount names(kernel.get(), kernel->GetCurrentFilenameChangedEvent());
    RecordingProgress progress;
    const std::string target = m_dir.File("saved.zor");
    ASSERT_TRUE(kernel->Save(Wide(target).c_str(), &progress))
        << Narrow(progress.texts.empty() ? u"" : progress.texts[0].c_str());
    EXPECT_EQ(phases.phases, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(phases.results.back(), 1);
    // An ordinary save announces version 448 in all its phases and sets savedVersion back to -1 at
    // the end. The temporary save of an older version shows 447 here instead.
    EXPECT_EQ(phases.versions, (std::vector<int32_t>{448, 448, 448}));
    EXPECT_EQ(kernel->GetSaveCommonEvent()->savedVersion, -1);
    EXPECT_EQ(names.count, 1);
    EXPECT_EQ(FileName(kernel.get()), target);
    // The size the kernel keeps for its current file has to be that of the file just written, not
    // of the one the document was opened from.
    EXPECT_EQ(kernel->GetCurrentFile().GetSize(), fs::file_size(target));
    EXPECT_FALSE(kernel->IsModified());
    EXPECT_FALSE(kernel->IsContentModified());
    EXPECT_FALSE(kernel->NeedsSave());
    EXPECT_EQ(kernel->GetBusyDepth(), 0);
    EXPECT_TRUE(kernel->GetFileInfo()->fileGuid.Equals(documentGuid));
    EXPECT_FALSE(kernel->GetFileInfo()->secondGuid.Equals(revisionGuid));
    const KxUGuid newRevision = kernel->GetFileInfo()->secondGuid;
    // The other sheet is not loaded and names the new file.
    KxOpSheetInfo* other = kernel->GetFileInfo()->FindSheet(u"S2");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetSheetData(), nullptr);
    EXPECT_EQ(Narrow(other->sourcePath.GetData()), target);

    // Held by pointer so that it can be ended before the next save: that one writes over the file
    // this kernel has opened.
    auto second = std::make_unique<KxOpKernel>(nullptr);
    KxOpKernel& reopened = *second;
    ASSERT_LT(reopened.Open(Wide(target).c_str(), nullptr), 64u);
    ASSERT_NE(TestElement(&reopened), nullptr);
    EXPECT_EQ(TestElement(&reopened)->number, 41);
    EXPECT_EQ(std::u16string(TestElement(&reopened)->label.GetData()), u"door");
    ASSERT_NE(ModelGroup(&reopened), nullptr);
    // Equal lengths are required first, because the loop uses one index for both groups. The loop
    // then covers the renamed child and the untouched ones.
    ASSERT_EQ(ModelGroup(&reopened)->Children().GetLength(),
              ModelGroup(kernel.get())->Children().GetLength());
    for (int32_t i = 0; i < ModelGroup(kernel.get())->Children().GetLength(); ++i)
        EXPECT_EQ(NodeName(ModelGroup(&reopened)->Children()[i]),
                  NodeName(ModelGroup(kernel.get())->Children()[i]));
    EXPECT_TRUE(reopened.GetFileInfo()->fileGuid.Equals(documentGuid));
    EXPECT_TRUE(reopened.GetFileInfo()->secondGuid.Equals(newRevision));
    EXPECT_EQ(reopened.GetFileInfo()->GetChildCount(), 2);
    ExpectRooms(&reopened);
    second.reset();

    // Over the file it pages from: the scene is bound to the new bytes and still pages in.
    Edit(kernel.get(), 42, u"Again");
    ASSERT_TRUE(kernel->Save(Wide(target).c_str(), nullptr));
    EXPECT_GE(kernel->GetScene()->PageInAll(), 0);
    KxOpKernel third(nullptr);
    ASSERT_LT(third.Open(Wide(target).c_str(), nullptr), 64u);
    EXPECT_EQ(TestElement(&third)->number, 42);
    EXPECT_EQ(NodeName(ModelGroup(&third)->Children()[1]), u"Again");
}

// Two saves that have to stop before a target appears. An extension that no plug-in writes is
// reported as code 4 with message 11 and the target's name; a watcher's veto makes Save return
// false after phase 0. In both cases the document keeps its old file name.
TEST_F(KxOpKernelSave, NoWritePluginAndAVetoWriteNothing) {
    const std::string path = WriteTwoSheets("plant.zor", false);
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    RecordingProgress progress;
    const std::string unknown = m_dir.File("plant.unknown");
    EXPECT_FALSE(kernel->Save(Wide(unknown).c_str(), &progress));
    EXPECT_EQ(progress.codes, std::vector<int32_t>{4});
    EXPECT_TRUE(progress.Reported(11, unknown));
    EXPECT_EQ(FileName(kernel.get()), path);

    SavePhases phases(kernel.get());
    phases.veto = true;
    const std::string target = m_dir.File("vetoed.zor");
    EXPECT_FALSE(kernel->Save(Wide(target).c_str(), nullptr));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(phases.phases, std::vector<int32_t>{0});
    // A vetoed save leaves early but must still clean up like a complete one: the announced
    // version is taken back and the busy depth returns to 0.
    EXPECT_EQ(kernel->GetSaveCommonEvent()->savedVersion, -1);
    EXPECT_EQ(kernel->GetBusyDepth(), 0);
    EXPECT_EQ(FileName(kernel.get()), path);
}

TEST_F(KxOpKernelSave, TemporarySavesWriteTheirVersionOrNothing) {
    const std::string path = WriteTwoSheets("plant.zor", true);
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    // The refused numbers are one just above the accepted 447 and 448, the largest int32_t, the -1
    // that stands in savedVersion between saves, and 448 with its sign turned. Neither kind of
    // temporary save may leave a file behind for them.
    for (const int32_t version : {450, 2147483647, -1, -448}) {
        SCOPED_TRACE(version);
        const std::string target = m_dir.File("refused.zor");
        EXPECT_FALSE(kernel->SaveTemporaryDocument(Wide(target).c_str(), version, nullptr));
        EXPECT_FALSE(kernel->SaveTemporaryFileSet(Wide(target).c_str(), version, nullptr));
        EXPECT_FALSE(fs::exists(target));
    }
    // 447 converts the database for the write: its events fire once each and its rows stay.
    EventCount unloading(kernel.get(), kernel->GetFileDatabaseUnloadingEvent());
    EventCount loaded(kernel.get(), kernel->GetFileDatabaseLoadedEvent());
    SavePhases phases(kernel.get());
    const std::string old = m_dir.File("old.zor");
    ASSERT_TRUE(kernel->SaveTemporaryDocument(Wide(old).c_str(), 447, nullptr));
    EXPECT_EQ(unloading.count, 1);
    EXPECT_EQ(loaded.count, 1);
    EXPECT_EQ(phases.versions, (std::vector<int32_t>{447, 447, 447}));
    ExpectRooms(kernel.get());
    KxOpKernel reopened(nullptr);
    EXPECT_LT(reopened.Open(Wide(old).c_str(), nullptr), 64u);

    const std::string set = m_dir.File("set.vav");
    ASSERT_TRUE(kernel->SaveTemporaryFileSet(Wide(set).c_str(), 448, nullptr));
    KxOpKernel fromSet(nullptr);
    EXPECT_LT(fromSet.Open(Wide(set).c_str(), nullptr), 64u);
    EXPECT_EQ(fromSet.GetModelCount(), 1);
}

// The crash tests save in a fresh copy of this program, started for one mode: "count" writes the
// seam's step counts beside the document, "kill <step> <k>" dies at the k-th call of a step, and
// "limit <bytes>" saves under that file-size limit. A forked copy would lack the file layer's
// worker threads that an opened document reads through.
constexpr const char* kCrashMode = "KX_SAVE_CRASH_MODE";
// Read only after kCrashMode was found, and without a check for null, so the two variables have to
// be set together, as RunCrashChild does.
constexpr const char* kCrashDocument = "KX_SAVE_CRASH_DOCUMENT";

// The child's own temporary folders go into one the parent removes: a killed child cannot.
int RunCrashChild(const std::string& mode, const std::string& document) {
    const std::string temporary = document + ".tmp";
    fs::create_directory(temporary);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        setenv(kCrashMode, mode.c_str(), 1);
        setenv(kCrashDocument, document.c_str(), 1);
        setenv("TMPDIR", temporary.c_str(), 1);
        // Silences the child's test output, which would mix with the parent's. The exit codes 126
        // and 127 tell a failure here from a failed execl. _exit is used because exit would flush
        // stream buffers and run exit handlers copied from the parent.
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        // The filter has to spell the name of the test below exactly. It leads the new process
        // straight into that test, where the environment variable sends it down the child's
        // branch; after a renaming the child would run no test at all.
        const char* filter =
            "--gtest_filter=KxOpKernelSave.ASaveKilledAtAnyStepLeavesTheOldDocumentOrTheCompleteNewOne";
        // On Linux this path names the program now running, so the child is the same build as the
        // parent. execl returns only when it fails.
        execl("/proc/self/exe", "kx_kernel_tests", filter, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    const bool waited = waitpid(child, &status, 0) == child;
    fs::remove_all(temporary);
    // The caller gets the raw wait status, to be taken apart with the WIF macros, or -1 when fork
    // or waitpid failed. A plain 0 means a normal exit with code 0, so the child's own checks held
    // as well.
    return waited ? status : -1;
}

// Plays two parts. With the mode variable set it is the child: it opens the given document, edits
// it, saves it as the mode says and returns. Without it, it is the parent, which counts the step
// calls of one undisturbed save and then starts a child for each call to be killed. The child's
// branch must return before the parent's part, or each child would start children of its own.
TEST_F(KxOpKernelSave, ASaveKilledAtAnyStepLeavesTheOldDocumentOrTheCompleteNewOne) {
    if (const char* mode = std::getenv(kCrashMode)) {
        const std::string document = std::getenv(kCrashDocument);
        ASSERT_LT(kernel->Open(Wide(document).c_str(), nullptr), 64u);
        Edit(kernel.get(), 41, u"Renamed");
        int32_t limit = 0;
        // Only "limit" followed by a number matches; "count" and "kill ..." go on to the seam
        // below.
        if (std::sscanf(mode, "limit %d", &limit) == 1) {
            // By default a write beyond the size limit ends the process with this signal. With the
            // signal ignored the write fails with an error instead, which the save can report. The
            // limit is set after the document was opened and edited, so that it bears on the save
            // alone.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit bytes{rlim_t(limit), rlim_t(limit)};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &bytes), 0);
            // The target's write meets the limit: a full disk.
            RecordingProgress progress;
            EXPECT_FALSE(kernel->Save(Wide(document).c_str(), &progress));
            EXPECT_EQ(progress.codes, std::vector<int32_t>{2});
            EXPECT_TRUE(progress.Reported(13));
            return;
        }
        safe_replace_testing::StepSeam seam;
        // "kill 2 3" sets watched to 2 and at to 3 and arms the kill. "count" yields no numbers,
        // so the save runs to its end while the seam counts. A killed child never gets past the
        // save, and so the counts are written in "count" mode.
        seam.kill = std::sscanf(mode, "kill %d %d", &seam.watched, &seam.at) == 2;
        {
            const safe_replace_testing::SeamScope scope(&seam);
            ASSERT_TRUE(kernel->Save(Wide(document).c_str(), nullptr));
        }
        std::ofstream counts(document + ".counts");
        for (const int count : seam.counts) counts << count << ' ';
        return;
    }
    const std::string path = WriteTwoSheets("plant.zor", true);
    const std::string old = Bytes(path);
    // Puts the old document back before each child, since one that died after the switch leaves
    // the new document at this path. The stream closes with the statement, so the bytes are in
    // place when the child starts.
    const auto restore = [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << old; };

    ASSERT_EQ(RunCrashChild("count", path), 0);
    safe_replace_testing::StepCounts counts{};
    {
        std::ifstream in(path + ".counts");
        for (int& count : counts) in >> count;
    }
    fs::remove(path + ".counts");
    // Without a counted write the loop below could run through with little or nothing killed and
    // prove nothing.
    ASSERT_GT(counts[KxOpSafeReplace::eWrite], 0);
    int32_t survivors = 0;
    safe_replace_testing::ForEveryStepCall(counts, [&](bool withOld, int step, int k) {
        // The document is there before each of these saves, so the calls offered for a target
        // without an old file are passed over. A return or a failed ASSERT in here ends this one
        // call, and the loop goes on with the next.
        if (!withOld) return;
        SCOPED_TRACE(testing::Message() << "step " << step << " call " << k);
        restore();
        const int status = RunCrashChild("kill " + std::to_string(step) + " " + std::to_string(k), path);
        // The death has to come from SIGKILL. A child that ended in any other way did not die at
        // the chosen call, and the state of the file would say nothing about that step.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // Bytes equal to the old ones are one of the two allowed outcomes. Anything else must be
        // the new document in full: it has to open and show 41, where the old one holds 7.
        if (Bytes(path) == old) return;
        ++survivors;
        KxOpKernel reopened(nullptr);
        ASSERT_LT(reopened.Open(Wide(path).c_str(), nullptr), 64u);
        ASSERT_NE(TestElement(&reopened), nullptr);
        EXPECT_EQ(TestElement(&reopened)->number, 41);
    });
    // Some deaths come after the switch to the new file, so both outcomes are seen.
    EXPECT_GT(survivors, 0);
    // The killed saves' working files stay beside the document.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        if (entry.path().filename().string().rfind("plant.zor~", 0) == 0) fs::remove(entry.path());

    // A document well above the temporary files' first 64 KiB, saved under a limit of half its size.
    fs::remove(path);
    zor_testing::Model many;
    many.nodes = 8000;
    many.propertyEvery = 1;
    const std::string big = WriteTwoSheets("big.zor", false, many);
    const std::string bigBytes = Bytes(big);
    // The child's limit is half the file's size. Above 3 * 65536 = 196608 bytes, half is at least
    // 98304, so the limit still lies beyond the first 64 KiB and is met only in the course of a
    // larger write.
    ASSERT_GT(bigBytes.size(), size_t(3) * 65536);
    KxUGuid documentGuid;
    KxUGuid revisionGuid;
    {
        // The block ends this kernel before the child saves over the same file; only the copied
        // GUIDs are carried out of it.
        KxOpKernel original(nullptr);
        ASSERT_LT(original.Open(Wide(big).c_str(), nullptr), 64u);
        documentGuid = original.GetFileInfo()->fileGuid;
        revisionGuid = original.GetFileInfo()->secondGuid;
    }
    const int status = RunCrashChild("limit " + std::to_string(bigBytes.size() / 2), big);
    // This child has to end by itself: the size signal would show up as a death by signal. Exit
    // code 0 then says that its own checks held, namely that the save failed with code 2 and
    // message 13.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Bytes(big), bigBytes);
    std::vector<std::string> names;
    // Leaves out files with the test plug-in's two extensions. Anything else beside big.zor, such
    // as a working file of the failed save, makes the comparison fail.
    for (const auto& entry : fs::directory_iterator(fs::path(big).parent_path()))
        if (entry.path().extension() != ".kxm" && entry.path().extension() != ".kxs")
            names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"big.zor"});
    KxOpKernel reopened(nullptr);
    ASSERT_LT(reopened.Open(Wide(big).c_str(), nullptr), 64u);
    EXPECT_TRUE(reopened.GetFileInfo()->fileGuid.Equals(documentGuid));
    EXPECT_TRUE(reopened.GetFileInfo()->secondGuid.Equals(revisionGuid));
}

// Mend: a save that fails after the database was copied leaves the modified flags and the
// needs-save flag as they were, so that closing still asks.
TEST_F(KxOpKernelSave, AFailedSaveKeepsTheModifiedFlags) {
    const std::string path = WriteTwoSheets("plant.zor", true);
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    Edit(kernel.get(), 9, u"Edited");
    // The flags are recorded and not assumed, since an edit need not raise all three. The
    // assertion after them demands at least one, because flags that were down all along would
    // prove nothing by staying down.
    const bool modified = kernel->IsModified();
    const bool content = kernel->IsContentModified();
    const bool needsSave = kernel->NeedsSave();
    ASSERT_TRUE(modified || content || needsSave);
    RecordingProgress progress;
    // The folders in this path do not exist, so the target cannot be written. Version 447 is asked
    // for because the save then converts the database first, and the failure finds that work
    // already begun.
    const std::string nowhere = m_dir.File("missing/folder/doc.zor");
    EXPECT_FALSE(kernel->SaveTemporaryDocument(Wide(nowhere).c_str(), 447, &progress));
    EXPECT_EQ(kernel->IsModified(), modified);
    EXPECT_EQ(kernel->IsContentModified(), content);
    EXPECT_EQ(kernel->NeedsSave(), needsSave);
    EXPECT_EQ(FileName(kernel.get()), path);
    EXPECT_FALSE(progress.codes.empty());
}

// Mend: a save through a symbolic link that leads nowhere is a write error, as before, but its
// message names the folder or file that is missing where the link leads, not a full disk.
TEST_F(KxOpKernelSave, ASaveThroughALinkThatLeadsNowhereNamesWhatIsMissing) {
    const std::string path = WriteTwoSheets("plant.zor", false);
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    fs::create_directory(m_dir.File("links"));
    fs::create_directory(m_dir.File("real"));
    struct Case {
        const char* link;
        const char* leadsTo;
        const char* missing;
    };
    // The text of a link is resolved from the folder that holds it. From links, "../real/gone.zor"
    // leads into an existing folder, so the file itself is missing. "../moved/away/far.zor" fails
    // already at moved, and the message has to name that first missing folder, neither away nor
    // the file.
    const Case cases[] = {
        {"gone.zor", "../real/gone.zor", "real/gone.zor"},
        {"far.zor", "../moved/away/far.zor", "moved"},
    };
    // The message gives the path with its links resolved, so the expected prefix is made canonical
    // too; the two would differ where the temporary folder itself is reached through a link.
    const std::string folder = fs::canonical(m_dir.Path()).string() + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = m_dir.File(std::string("links/") + c.link);
        ASSERT_EQ(symlink(c.leadsTo, link.c_str()), 0);
        RecordingProgress progress;
        EXPECT_FALSE(kernel->Save(Wide(link).c_str(), &progress));
        // The code is the same 2 as for a save that meets the size limit. Only the message tells
        // them apart: 12 with the missing path here, 13 there.
        EXPECT_EQ(progress.codes, std::vector<int32_t>{2});
        EXPECT_TRUE(progress.Reported(12, folder + c.missing)) << Narrow(progress.texts.at(0).c_str());
        EXPECT_FALSE(progress.Reported(13));
        // is_symlink looks at the link itself and exists follows it. Together they show that the
        // link was not replaced by a file and that nothing was created where it leads.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_FALSE(fs::exists(link));
    }
    EXPECT_EQ(FileName(kernel.get()), path);
}

// Three models of a file set saved as one document: one scene whose text names the three, the
// GUIDs of its nodes those of the models, each model keeping its store and indexes.
TEST_F(KxOpKernelSave, AFileSetOfThreeModelsSavesAsOneScene) {
    std::vector<std::string> members;
    for (const char* name : {"a.zor", "b.zor", "c.zor"}) {
        zor_testing::Model model;
        model.nodes = 6;
        members.push_back(m_dir.File(name));
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(members.back(), model, {}));
    }
    const std::string set = WriteVav("three.vav", members);
    ASSERT_LT(kernel->Open(Wide(set).c_str(), nullptr), 64u);
    ASSERT_EQ(kernel->GetModelCount(), 3);
    // Taken before the save: each model's store by its address, the store indexes model by model,
    // and the GUID texts in one flat list. The flat list is compared at the end with one gathered
    // from the reopened file in the same order, so it proves the order of the nodes too.
    std::vector<KxOaGuidStore*> stores;
    std::vector<std::vector<uint32_t>> indexes;
    std::vector<std::u16string> guids;
    for (int32_t m = 0; m < 3; ++m) {
        KxOaPartition* partition = kernel->GetSceneSet()->models[m]->GetPartition();
        stores.push_back(partition->GetGuidStore());
        auto* group = dynamic_cast<KxOaGroup*>(partition->Children()[0]);
        indexes.emplace_back();
        for (int32_t i = 0; i < group->Children().GetLength(); ++i) {
            KxOaNode* node = group->Children()[i];
            indexes.back().push_back(node->GetStoreIndex());
            KxUString text;
            // A node without a GUID adds an empty text and is not skipped, so that both lists keep
            // one entry for each node.
            if (const KxUGuid* guid = node->GetGuid()) guid->ToString(&text);
            guids.emplace_back(text.GetData() ? text.GetData() : u"");
        }
    }
    const std::string target = m_dir.File("one.zor");
    ASSERT_TRUE(kernel->Save(Wide(target).c_str(), nullptr));
    // Each model's partition keeps its own store and indexes.
    KxOaPartition* saved = kernel->GetScene();
    ASSERT_EQ(saved->Children().GetLength(), 3);
    for (int32_t m = 0; m < 3; ++m) {
        auto* partition = dynamic_cast<KxOaPartition*>(saved->Children()[m]);
        ASSERT_NE(partition, nullptr);
        // The merge gives nodes an index in a united store while the scene is written. Finding the
        // same store and the same indexes afterwards shows that all of it was put back in the live
        // document.
        EXPECT_EQ(partition->GetGuidStore(), stores[m]);
        auto* group = dynamic_cast<KxOaGroup*>(partition->Children()[0]);
        std::vector<uint32_t> now;
        for (int32_t i = 0; i < group->Children().GetLength(); ++i)
            now.push_back(group->Children()[i]->GetStoreIndex());
        EXPECT_EQ(now, indexes[m]);
    }
    KxOpKernel reopened(nullptr);
    ASSERT_LT(reopened.Open(Wide(target).c_str(), nullptr), 64u);
    // What were three models is one model now; the three partitions are found further down as the
    // children of its root.
    ASSERT_EQ(reopened.GetModelCount(), 1);
    auto* scene = dynamic_cast<KxOpZorDocumentScene*>(reopened.GetSceneSet()->models[0]->GetScene());
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->GetStatistics(), nullptr);
    const std::u16string text = scene->GetStatistics();
    for (const std::string& member : members)
        EXPECT_NE(text.find(Wide(member)), std::u16string::npos) << member;
    int32_t descriptions = 0;
    // Each search starts one character after the last hit, so the loop counts all places where the
    // text occurs and ends at npos.
    for (size_t at = text.find(u"Nodes: 12"); at != std::u16string::npos;
         at = text.find(u"Nodes: 12", at + 1))
        ++descriptions;
    EXPECT_EQ(descriptions, 3) << "each model's own description";
    KxOaPartition* root = reopened.GetScene();
    ASSERT_EQ(root->Children().GetLength(), 3);
    std::vector<std::u16string> read;
    for (int32_t m = 0; m < 3; ++m) {
        auto* partition = dynamic_cast<KxOaPartition*>(root->Children()[m]);
        ASSERT_NE(partition, nullptr);
        auto* group = dynamic_cast<KxOaGroup*>(partition->Children()[0]);
        for (int32_t i = 0; i < group->Children().GetLength(); ++i) {
            KxUString guidText;
            if (const KxUGuid* guid = group->Children()[i]->GetGuid()) guid->ToString(&guidText);
            read.emplace_back(guidText.GetData() ? guidText.GetData() : u"");
        }
    }
    EXPECT_EQ(read, guids);
}

TEST_F(KxOpKernelSave, PublishRefusesOtherKindsAndLoadedModelsAndWritesAProtectedCopy) {
    const std::string path = WriteTwoSheets("plant.zor", false);
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    Edit(kernel.get(), 3, u"Published");
    const bool modified = kernel->IsModified() || kernel->IsContentModified();
    // The test keeps its own reference until the last line. The write context only borrows the
    // attribute and does not count it, so it has to outlive each Publish call that is given it.
    auto* data = new KxOaExPublishAttribute;
    data->AddRef();
    data->SetText(KxOaExPublishAttribute::eTitle, u"Plant handover");
    data->SetOpenPassword(u"secret");
    data->SetPublishFlags(data->GetPublishFlags() | KxOaExPublishAttribute::kPasswordProtected |
                          KxOaExPublishAttribute::kCanResave);
    const std::string link = m_dir.File("link.zor");
    fs::create_symlink(path, link);
    fs::create_directory(m_dir.File("sub"));
    // A target of another kind is refused with message 38, the open document itself with message
    // 39. The document is named by its own path, through a symbolic link and over "sub/..", and a
    // comparison of the path texts would miss the last two. The folder sub must exist, as the
    // system walks through it to resolve the path.
    const struct {
        std::string target;
        int32_t message;
    } refused[] = {
        {m_dir.File("published.vav"), 38}, {path, 39}, {link, 39}, {m_dir.File("sub") + "/../plant.zor", 39}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.target);
        RecordingProgress progress;
        EXPECT_FALSE(kernel->Publish(Wide(c.target).c_str(), data, &progress));
        EXPECT_EQ(progress.codes, std::vector<int32_t>{3});
        EXPECT_TRUE(progress.Reported(c.message, c.target));
    }
    const std::string before = Bytes(path);
    NoticeLog log;
    struct Publishes : KxOpStateWatcher {
        explicit Publishes(KxOpKernel* k) : KxOpStateWatcher(k, 0), k(k) {
            AddObjectWatch(k->GetPublishEvent());
        }
        void Notify(uint32_t, int32_t) override {
            const KxOpKernelPublishEvent* event = k->GetPublishEvent();
            phases.push_back(event->phase);
            roots.push_back(event->root);
            carried.push_back(event->publishData);
        }
        KxOpKernel* k;
        std::vector<int32_t> phases;
        std::vector<KxOaPartition*> roots;
        std::vector<void*> carried;
    } publishes(kernel.get());
    const std::string target = m_dir.File("published.zor");
    ASSERT_TRUE(kernel->Publish(Wide(target).c_str(), data, nullptr));
    // Twice per sheet, the active sheet last.
    EXPECT_EQ(publishes.phases, (std::vector<int32_t>{0, 1, 0, 1}));
    ASSERT_EQ(publishes.roots.size(), 4u);
    // Entries 2 and 3 are the two notices of the active sheet, which comes last; its root must be
    // the live scene, not a copy. The first pair belongs to the other sheet.
    EXPECT_EQ(publishes.roots[2], kernel->GetScene());
    EXPECT_EQ(publishes.roots[3], kernel->GetScene());
    EXPECT_EQ(publishes.carried, (std::vector<void*>{data, data, data, data}));
    // Unlike Save, Publish leaves the document as it was: its file name, its modified state and
    // the bytes of its file stay. The attribute is found again in the published file below, yet
    // must not remain on the live scene.
    EXPECT_EQ(FileName(kernel.get()), path);
    EXPECT_EQ(kernel->IsModified() || kernel->IsContentModified(), modified);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(kernel->GetScene()->FindAttribute(KxOaExPublishAttribute::GetClassType()), nullptr);

    // The same file is opened with both passwords. "wrong" has to end in a result of 64 or more;
    // "secret" has to open it and bring back the title that was set on the attribute before
    // publishing.
    for (const std::u16string& password : {std::u16string(u"wrong"), std::u16string(u"secret")}) {
        RecordingProgress progress;
        progress.password = password;
        KxOpKernel reader(nullptr);
        const uint32_t result = reader.Open(Wide(target).c_str(), &progress);
        if (password == u"wrong") {
            EXPECT_GE(result, 64u);
            continue;
        }
        ASSERT_LT(result, 64u);
        auto* attribute = static_cast<KxOaExPublishAttribute*>(
            reader.GetScene()->FindAttribute(KxOaExPublishAttribute::GetClassType()));
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(std::u16string(attribute->GetText(KxOaExPublishAttribute::eTitle)), u"Plant handover");
    }

    // Carried inside a program: its bytes after 4,096 others and before a trailer. The document's
    // offsets count from its own first byte and its table sits at its end, so a reader sees it
    // through a window on the program file, as the published program's extraction copies it out.
    const uint64_t documentAt = 4096;
    std::string program(documentAt, '\x7f');
    program += Bytes(target);
    const uint64_t trailerAt = program.size();
    // Appends a number with its lowest byte first, whatever the byte order of the machine.
    // put(4096, 8) adds the bytes 00 and 10 in hexadecimal, then six more zeros.
    const auto put = [&program](uint64_t value, int32_t size) {
        for (int32_t i = 0; i < size; ++i) program.push_back(char((value >> (8 * i)) & 0xff));
    };
    // The trailer comes to 4 + 8 + 4 + 4 + 4 + 8 = 32 bytes and holds the document's position and
    // its own. The window below ends where it starts, so the reader sees the document's last byte
    // as the end of the file.
    put(1, 4);
    put(documentAt, 8);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(trailerAt, 8);
    const std::string carrier = m_dir.File("program.bin");
    std::ofstream(carrier, std::ios::binary) << program;
    FILE* file = std::fopen(carrier.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
        ChunkFileWindow window(file, documentAt, trailerAt);
        std::unique_ptr<KxOpPlugin> own(KxOpZorPlugin::CreateBuiltIn());
        auto* zor = static_cast<KxOpZorPlugin*>(own.get());
        zor->SetChunkFile(&window);
        KxOpFileInfo info;
        ASSERT_EQ(zor->ReadFileInfo(&info, nullptr, Wide(carrier).c_str(), nullptr), 0u);
        std::vector<std::u16string> sheets;
        for (int32_t i = 0; i < info.GetChildCount(); ++i) sheets.emplace_back(info.SheetAt(i)->id.GetData());
        EXPECT_EQ(sheets, (std::vector<std::u16string>{u"S1", u"S2"}));
        RecordingProgress progress;
        progress.password = u"secret";
        // Here the plug-in is called directly and not through a kernel's Open, so the progress
        // object is given its kernel and the file's name by hand.
        progress.SetKernel(kernel.get());
        progress.SetText(Wide(carrier).c_str());
        KxOpSceneZav scene;
        // A sheet is addressed by the file's path, a line break and the sheet's id.
        ASSERT_LT(zor->ReadScene(&scene, (Wide(carrier) + u"\nS1").c_str(), &progress), 64u);
        ASSERT_NE(scene.GetPartition(), nullptr);
        const auto* carried = static_cast<KxOaExPublishAttribute*>(
            scene.GetPartition()->FindAttribute(KxOaExPublishAttribute::GetClassType()));
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(std::u16string(carried->GetText(KxOaExPublishAttribute::eTitle)), u"Plant handover");
        // Takes the window away from the plug-in before either goes out of scope. The file is
        // closed only after the block, when the window that reads from it is gone.
        zor->SetChunkFile(nullptr);
    }
    std::fclose(file);
    KxOaBase::Release(data);
}

TEST_F(KxOpKernelSave, SheetsSwitchWithTheirUnitsPageOutAndComeBackWithTheirEdits) {
    ASSERT_TRUE(OpenSheetsInTwoUnits());
    // Opening has already run the hook, so the switch is measured against this count and not
    // against 0.
    const int opened = kernel->contentReplaced;
    Edit(kernel.get(), 55, u"Kept");
    // Runs a function at each notice, because the fields of an event have to be read while it is
    // being sent.
    struct Heard : KxOpStateWatcher {
        Heard(KxOpKernel* k, void* event, std::function<void()> on)
            : KxOpStateWatcher(k, 0), on(std::move(on)) {
            AddObjectWatch(event);
        }
        void Notify(uint32_t, int32_t) override { on(); }
        std::function<void()> on;
    };
    std::vector<int32_t> sheetPhases;
    std::vector<std::pair<int32_t, int32_t>> units;
    Heard sheets(kernel.get(), kernel->GetActiveSheetEvent(),
                 [&] { sheetPhases.push_back(kernel->GetActiveSheetEvent()->flag); });
    Heard unitChanges(kernel.get(), kernel->GetModelUnitsChangedEvent(), [&] {
        units.emplace_back(kernel->GetModelUnitsChangedEvent()->oldUnits,
                           kernel->GetModelUnitsChangedEvent()->newUnits);
    });
    ASSERT_TRUE(kernel->SetActiveSheet(u"S2", nullptr));
    EXPECT_EQ(sheetPhases, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(kernel->contentReplaced, opened + 1);
    EXPECT_EQ(units, (std::vector<std::pair<int32_t, int32_t>>{{KxOaUnit::eMetres, KxOaUnit::eMillimetres}}));
    KxUString undo;
    EXPECT_FALSE(kernel->GetUndoName(&undo));
    KxOpFileInfo* info = kernel->GetFileInfo();
    EXPECT_EQ(std::u16string(info->activeSheetId.GetData()), u"S2");
    EXPECT_EQ(info->FindSheet(u"S2")->GetSheetType(), KxOpSheetInfo::eKind2D);
    KxOpSheetInfo* first = info->FindSheet(u"S1");
    // Leaving S1 wrote it to a working file of its own, whose name carries the process id: in
    // process 812 it starts with "sheet_812_".
    ASSERT_NE(first->GetPagedFile(), nullptr);
    const std::string paged = Narrow(first->GetPagedFile()->GetLocalPath());
    EXPECT_EQ(fs::path(paged).filename().string().rfind("sheet_" + std::to_string(getpid()) + "_", 0), 0u)
        << paged;
    EXPECT_EQ(fs::path(paged).extension(), ".vav");
    ASSERT_NE(first->GetSheetData(), nullptr);

    // The page-out drops the inactive sheet only, never one being written.
    first->GetSheetData()->pageable = 0;
    KxUPageOutProgressStressTest never;
    // PageOutSheets returns 1 here and again below, when the sheet really goes. Only the partition
    // tells whether it was dropped; the sheet data object itself stays in both cases.
    EXPECT_EQ(kernel->PageOutSheets(&never), 1);
    EXPECT_NE(first->GetSheetData()->GetPartition(), nullptr);
    first->GetSheetData()->pageable = 1;
    EXPECT_EQ(kernel->PageOutSheets(&never), 1);
    EXPECT_EQ(first->GetSheetData()->GetPartition(), nullptr);
    EXPECT_NE(kernel->GetScene(), nullptr);

    // Back from the paged-out file, with the edit.
    ASSERT_TRUE(kernel->SetActiveSheet(u"S1", nullptr));
    ASSERT_NE(TestElement(kernel.get()), nullptr);
    // The document on disk still holds 7, so 55 can only have come from the paged-out file.
    EXPECT_EQ(TestElement(kernel.get())->number, 55);
    EXPECT_EQ(kernel->GetScene()->GetLinearUnit(), uint32_t(KxOaUnit::eMetres));

    // A sheet that does not load leaves the previous one active, its temporary file dropped.
    KxOpSheetInfo* second = info->FindSheet(u"S2");
    ASSERT_NE(second->GetPagedFile(), nullptr);
    // Takes the sheet's data over from the sheet and deletes it. The next switch then has to read
    // the working file, which is spoiled in the following line, and cannot be served from memory.
    delete second->TakeSheetData();
    std::ofstream(Narrow(second->GetPagedFile()->GetLocalPath()), std::ios::trunc) << "damaged";
    EXPECT_FALSE(kernel->SetActiveSheet(u"S2", nullptr));
    EXPECT_EQ(std::u16string(info->activeSheetId.GetData()), u"S1");
    EXPECT_EQ(info->FindSheet(u"S1")->GetPagedFile(), nullptr);
    EXPECT_EQ(TestElement(kernel.get())->number, 55);
}

TEST_F(KxOpKernelSave, SelectingByAGuidPathMakesItsSheetActiveFirst) {
    ASSERT_TRUE(OpenSheetsInTwoUnits());
    KxOpFileInfo* info = kernel->GetFileInfo();
    // This node is made for the test and belongs to no scene, and its GUID is newly created. The
    // change to S2 can therefore not depend on finding the node there: the sheet is made active
    // first.
    auto* node = new KxOaGroup;
    node->AddRef();
    auto* attribute = static_cast<KxOaGuidAttribute*>(KxOaGuidAttribute::Create());
    KxUGuid guid;
    ASSERT_TRUE(guid.Create());
    attribute->SetGuid(guid);
    node->AddAttribute(attribute);
    KxUPtrVector<KxOaNode> path;
    path.PushBack(node);
    kernel->SelectByGuidPath(u"S2", path, nullptr);
    EXPECT_EQ(std::u16string(info->activeSheetId.GetData()), u"S2");
    // An unknown sheet and an empty path change nothing.
    kernel->SelectByGuidPath(u"S9", path, nullptr);
    EXPECT_EQ(std::u16string(info->activeSheetId.GetData()), u"S2");
    kernel->SelectByGuidPath(u"S1", KxUPtrVector<KxOaNode>(), nullptr);
    EXPECT_EQ(std::u16string(info->activeSheetId.GetData()), u"S2");
    // The path still points to the node, so the test's reference is given up only after the last
    // call that uses the path.
    KxOaBase::Release(node);
}

TEST_F(KxOpKernelSave, AnUpdateAfterOnlyTheInactiveSheetsFileChangedDropsThatSheetAlone) {
    ASSERT_TRUE(OpenSheetsInTwoUnits());
    // The switch turns S1 into the inactive sheet with its scene still in memory, which is what
    // the update is to drop. The edit after it marks the active sheet: a reload would lose the 21.
    ASSERT_TRUE(kernel->SetActiveSheet(u"S2", nullptr));
    Edit(kernel.get(), 21, u"Active");
    KxOpSheetInfo* first = kernel->GetFileInfo()->FindSheet(u"S1");
    KxOpKernelSheetData* data = first->GetSheetData();
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->GetPartition(), nullptr);
    // The inactive sheet was built from one more file, which is then touched.
    const std::string part = m_dir.File("part.kxm");
    std::ofstream(part) << "one";
    auto* model = new KxOpModel;
    auto* stamp = new KxOpFileStamp;
    stamp->Set(Wide(part).c_str(), true);
    model->stamps.PushBack(stamp);
    data->record.models.PushBack(model);
    EXPECT_FALSE(kernel->UpdateFiles(nullptr, 0)) << "nothing changed yet";
    // The new text has 13 bytes against the 3 before, so the change does not hang on the file time
    // alone, which two quick writes may share.
    std::ofstream(part, std::ios::trunc) << "a longer text";
    KxOaPartition* scene = kernel->GetScene();
    const int before = *loads;
    EXPECT_TRUE(kernel->UpdateFiles(nullptr, 0));
    EXPECT_EQ(first->GetSheetData()->GetPartition(), nullptr);
    // The same pointer means that the active scene was neither rebuilt nor replaced, and the
    // unchanged load counter says that no model was read again.
    EXPECT_EQ(kernel->GetScene(), scene) << "the active sheet is not touched";
    EXPECT_EQ(*loads, before);
    EXPECT_EQ(std::u16string(kernel->GetFileInfo()->activeSheetId.GetData()), u"S2");
    ASSERT_NE(TestElement(kernel.get()), nullptr);
    EXPECT_EQ(TestElement(kernel.get())->number, 21);
    // The dropped sheet comes back from its file.
    ASSERT_TRUE(kernel->SetActiveSheet(u"S1", nullptr));
    EXPECT_EQ(kernel->GetScene()->GetLinearUnit(), uint32_t(KxOaUnit::eMetres));
}

TEST_F(KxOpKernelSave, TheUpdateReloadsWhatChangedAndKeepsTheDocumentWhenTheReloadFails) {
    const std::string a = WriteModel("a.kxm", 3);
    const std::string b = WriteModel("b.kxm", 4);
    const std::string set = m_dir.File("pair.kxs");
    std::ofstream(set) << a << "\n" << b << "\n";
    ASSERT_LT(kernel->Open(Wide(set).c_str(), nullptr), 64u);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    EXPECT_EQ(kernel->contentReplaced, 1) << "the open";
    EXPECT_EQ(kernel->extensionHooks, 0) << "no open runs the derived documents' hook";
    // From here on the counter covers the updates alone, so the values expected below do not
    // include the open.
    kernel->contentReplaced = 0;
    EXPECT_FALSE(kernel->UpdateFiles(nullptr, 0)) << "nothing changed";
    const int before = *loads;
    EventCount updates(kernel.get(), kernel->GetUpdateFilesEvent());
    // With 1 as the second argument the update goes ahead although no file changed; with 0 it has
    // just returned false. The content is replaced once and the update event comes once, yet the
    // load counter stands still.
    EXPECT_TRUE(kernel->UpdateFiles(nullptr, 1));
    EXPECT_EQ(*loads, before) << "unchanged models are reused";
    EXPECT_EQ(updates.count, 1);
    EXPECT_EQ(kernel->contentReplaced, 1);
    EXPECT_EQ(kernel->GetModelCount(), 2);

    // Mend: every model file unreadable, a forced update fails and keeps content, name and edits.
    Edit(kernel.get(), 8, u"Stays");
    const std::string name = FileName(kernel.get());
    KxOaPartition* scene = kernel->GetScene();
    for (const std::string& file : {a, b}) std::ofstream(file, std::ios::trunc) << "garbage that is no model";
    // Forced again, now with files that cannot be read. The old content may be let go only after
    // the new one has loaded: otherwise the two models, the scene pointer and the unsaved 8 could
    // not all still be there.
    EXPECT_FALSE(kernel->UpdateFiles(nullptr, 1));
    EXPECT_EQ(kernel->GetModelCount(), 2);
    EXPECT_EQ(kernel->GetScene(), scene);
    EXPECT_EQ(kernel->contentReplaced, 1) << "nothing was replaced";
    EXPECT_EQ(FileName(kernel.get()), name);
    ASSERT_NE(TestElement(kernel.get()), nullptr);
    EXPECT_EQ(TestElement(kernel.get())->number, 8);
}

}  // namespace
}  // namespace kernel_save_test
