/*
 * Tests how scenes and file information are loaded, cached and converted, both in the process and
 * through a conversion server. A scripted plug-in counts its reads and deleted scenes and runs
 * hooks inside its calls, so a test can make it fail, throw or disturb the process. For the
 * server, the test queues messages in a Script, which the recording connection hands out through
 * Poll while it writes down each request it gets. A recording conversion does the same for native
 * conversion and the cache, and the last tests use the conversion that the plug-in registry
 * installs. Fixtures set up the components in one order and take them down in the reverse one,
 * since memory counts and nested Init calls depend on it.
 */
#include "formats/scenes/scene_loader.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "formats/plugins/plugin_testing.h"
#include "formats/scenes/cache_info.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/zor_plugin.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/kernel.h"
#include "kernel/progress.h"
#include "kernel/scratch_geom_page_file.h"
#include "kernel/view_settings.h"
#include "runtime/cip.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/global_props.h"
#include "scene/graph_testing.h"
#include "storage/stream_buffer.h"
#include "storage/stream_file.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace scene_loader_test {

using plugin_testing::Narrow;
using plugin_testing::Wide;

// Looks at the path itself, not at what a link points to, so a link counts as existing even when
// its target is gone.
bool Exists(const std::string& path) {
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

// The stream is a temporary, closed at the end of the statement: the text and its modification
// time are in place before a caller goes on to set the time with utime.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A progress that records its steps and texts; it refuses fractions and errors when asked, and
// cancels when the given step begins (1-based) or when it is told to.
class Progress : public KxOpSimpleProgress {
public:
    bool OnProgress(double, double) override { return true; }
    // Refuses without cancelling, as a progress that only asks to stop.
    bool SetFraction(double fraction, int32_t arg) override {
        // The base runs first, so a refused fraction is still passed on to it; with the operands
        // swapped, refusing would skip the base call.
        return KxOpSimpleProgress::SetFraction(fraction, arg) && !refuse;
    }
    // The step is counted before the comparison, so the count is at least 1 here and a
    // cancelAtStep of 0 never matches. The cancel comes before the base call, yet the step still
    // begins and must be ended, which is why depth rises in a cancelled progress too.
    void BeginStep(double fraction, const char16_t* text) override {
        steps.push_back(Narrow(text));
        if (int32_t(steps.size()) == cancelAtStep) Cancel();
        KxOpSimpleProgress::BeginStep(fraction, text);
        ++depth;
    }
    void EndStep(int32_t success) override {
        ends.push_back(success);
        --depth;
        KxOpSimpleProgress::EndStep(success);
    }
    void SetText(const char16_t* text) override {
        texts.push_back(Narrow(text));
        KxOpSimpleProgress::SetText(text);
    }
    // Joins code and text into one string, such as 42:bad entity, so that a test compares both at
    // once. The error is answered with true whatever refuse says.
    bool OnError(int32_t code, const char16_t* text, int32_t) override {
        errors.push_back(std::to_string(code) + ":" + Narrow(text));
        return true;
    }

    bool refuse = false;
    int32_t cancelAtStep = 0;
    // Steps begun less steps ended. Tests expect 0 after a load, including one that failed or was
    // cancelled.
    int32_t depth = 0;
    std::vector<std::string> steps;
    std::vector<int32_t> ends;
    std::vector<std::string> texts;
    std::vector<std::string> errors;
};

// A format whose files list their sheet ids, one a line; a missing file reads as 64. It counts its
// reads and can load a partition the test gives it.
class LinesPlugin : public KxOpScenePlugin {
public:
    // The name and the 3 are what the cache information test expects back as the plug-in's name
    // and version.
    explicit LinesPlugin(uint32_t bits = eCAP_LOAD)
        : KxOpScenePlugin(ePLUGIN_SCENE, bits, "kxtest_lines", 3) {}
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Lines"); }
    void GetExtension(KxUString* out) override { out->Assign(u".lines"); }
    // The count rises before the hook and before the file is opened, so a failed read counts as
    // well. Tests with a sheet in the request still find the file, so the path arrives here
    // without the sheet, unlike the one ReadScene records. Equal lines become separate sheets, in
    // file order.
    uint32_t ReadSceneProps(KxOpFileInfo* info, KxOpElementList*, const char16_t* path,
                            KxOpProgress*) override {
        ++reads;
        if (onReadProps) onReadProps();
        std::ifstream file(Narrow(path));
        if (!file) return 64;
        std::string id;
        while (std::getline(file, id)) {
            auto* sheet = new KxOpSheetInfo;
            sheet->id.Assign(Wide(id).c_str());
            info->AppendChild(sheet);
        }
        return 0;
    }
    KxOpScene* CreateScene() override { return new TrackedScene(this); }
    // The hook runs before the scene is given anything, so a hook that throws leaves it empty. A
    // failing loadResult is returned after the partition and the id are set: the loader then has a
    // filled scene to throw away. The id is the same for each scene, and tests recognise it by its
    // first field, 0x1234.
    uint32_t ReadScene(KxOpScene* scene, const char16_t* path, KxOpProgress*) override {
        requests.push_back(Narrow(path));
        if (onLoad) onLoad();
        if (partition) scene->SetPartition(partition);
        KxUGuid guid;
        const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        guid.FromFields(0x1234, 5, 6, tail);
        scene->SetGuid(guid);
        return loadResult;
    }

    // Notes its own deletion.
    class TrackedScene : public KxOpScene {
    public:
        explicit TrackedScene(LinesPlugin* owner) : KxOpScene("KxTestScene"), owner(owner) {}
        // Writes to the plug-in, so a plug-in must outlive the scenes it made. Tests declare the
        // plug-in before the scene's owner or delete the scene by hand.
        ~TrackedScene() override { ++owner->deletedScenes; }
        LinesPlugin* owner;
    };

    int32_t reads = 0;
    int32_t deletedScenes = 0;
    uint32_t loadResult = 0;
    // Handed to each scene that is read. The plug-in does not delete it, and tests compare its
    // address with the partition of the scene they get.
    KxOaPartition* partition = nullptr;
    std::function<void()> onLoad;
    std::function<void()> onReadProps;
    std::vector<std::string> requests;
};

// Hands the plot mode of every loaded model to its list.
class PlotKernel : public KxOpKernel {
public:
    PlotKernel() : KxOpKernel(nullptr) {}
    void OnLoadedPlotMode(uint32_t mode) override { modes.push_back(mode); }
    std::vector<uint32_t> modes;
};

constexpr const char* kCachingOption = "model.bid.caching.write_enable";

class SceneLoaderTest : public scene_test::GraphPassTest {
protected:
    // The base SetUp comes last because the memory count starts there: what Init calls, the option
    // and the texts allocate before it stays out of the count.
    void SetUp() override {
        KxOpScenePlugin::Init();
        KxOpSceneConvertManager::Init();
        KxOaGlobalProps::Initialise();
        // Defined before the memory count starts: the option tree keeps its nodes.
        KxUOptionSet::DefineGlobalBool(kCachingOption, false, 0, 0, nullptr, nullptr);
        KxUResource::SetText("kxopkernel_res_18", u"Loading %ls");
        // Asks for one argument more than the loader passes; the test of the loaded model's name
        // relies on that.
        KxUResource::SetText("kxopkernel_res_19", u"Finishing %ls %d");
        scene_test::GraphPassTest::SetUp();
    }
    void TearDown() override {
        // The tests filled the cache after the memory count started, so it has to be emptied
        // before the base class finishes. The option and the components were made before the count
        // and go after it.
        KxOpSceneConvertManager::FreeCache();
        scene_test::GraphPassTest::TearDown();
        KxUOptionSet::RemoveGlobalOption(kCachingOption);
        KxOaGlobalProps::Terminate();
        KxOpSceneConvertManager::Term();
        KxOpScenePlugin::Term();
    }

    // A partition with one geometry node under a group: it has something to show once finished.
    KxOaPartition* Model() {
        auto* partition = Hold(new KxOaPartition(2));
        partition->AddChild(Group(nullptr, new KxOaExGeometry));
        return partition;
    }

    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
};

// ---- The file-info cache ----

TEST_F(SceneLoaderTest, TheFileInfoCacheReadsAFileAgainOnlyWhenItChanged) {
    const std::string path = m_dir.File("plant.lines");
    WriteText(path, "A\nB\n");
    // A fixed time in the past makes the later change of 100 seconds certain. Times taken from the
    // clock could be equal for two quick writes.
    utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(utime(path.c_str(), &old), 0);
    LinesPlugin plugin;
    const KxOpFileRequest request(Wide(path).c_str(), nullptr, 0);
    EXPECT_EQ(plugin.ReadScenePropsCached(request, nullptr), 0u);
    EXPECT_EQ(plugin.ReadScenePropsCached(request, nullptr), 0u);
    EXPECT_EQ(plugin.reads, 1) << "an unchanged file is read once";

    utimbuf touched{1000000100, 1000000100};
    ASSERT_EQ(utime(path.c_str(), &touched), 0);
    EXPECT_EQ(plugin.ReadScenePropsCached(request, nullptr), 0u);
    EXPECT_EQ(plugin.reads, 2) << "a new modification time";

    // The text grows from 4 to 5 bytes. Writing also sets the time to now, so utime puts the
    // former time back and leaves the size as the one difference.
    WriteText(path, "A\nBB\n");
    ASSERT_EQ(utime(path.c_str(), &touched), 0);
    EXPECT_EQ(plugin.ReadScenePropsCached(request, nullptr), 0u);
    EXPECT_EQ(plugin.reads, 3) << "a new size at the same time";

    // Both calls read although the file is unchanged, taking the count from 3 to 5: the cache is
    // not used when a caller wants the elements.
    KxOpElementList elements;
    EXPECT_EQ(plugin.ReadScenePropsCached(request, &elements), 0u);
    EXPECT_EQ(plugin.ReadScenePropsCached(request, &elements), 0u);
    EXPECT_EQ(plugin.reads, 5) << "an element list is always read";

    // Another path, even of the same file, is another entry.
    const KxOpFileRequest other(Wide(m_dir.Path() + "/./plant.lines").c_str(), nullptr, 0);
    EXPECT_EQ(plugin.ReadScenePropsCached(other, nullptr), 0u);
    // This request is read again as well, 5 to 7 for the two: after the other path was read, the
    // cache holds nothing that serves the first one.
    EXPECT_EQ(plugin.ReadScenePropsCached(request, nullptr), 0u);
    EXPECT_EQ(plugin.reads, 7);
}

TEST_F(SceneLoaderTest, SheetIndicesComeFromTheCachedFileInfo) {
    const std::string path = m_dir.File("sheets.lines");
    // Level 1 stands at index 0 and again at index 2. The expected answer is 2, so for equal ids
    // the last sheet wins.
    WriteText(path, "Level 1\nLevel 2\nLevel 1\n");
    LinesPlugin plugin;
    struct Case {
        const char* sheet;
        int32_t index;
    };
    // An unknown sheet and an empty sheet name both give -1, and -1 costs no new read: the four
    // requests share the one read checked after the loop.
    const Case cases[] = {{"Level 2", 1}, {"Level 1", 2}, {"Roof", -1}, {"", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        const KxOpFileRequest request(Wide(path + "\n" + c.sheet).c_str(), nullptr, 0);
        EXPECT_EQ(plugin.GetSheetIndex(request), c.index);
    }
    EXPECT_EQ(plugin.reads, 1);

    // The whole file information is copied out of the cache here. The count stays at 1 and the
    // copy has all three sheets, the equal ones included.
    KxOpFileInfo copy;
    const KxOpFileRequest request(Wide(path).c_str(), nullptr, 0);
    ASSERT_EQ(plugin.ReadScenePropsThroughLoader(request, &copy, nullptr), 0u);
    ASSERT_EQ(copy.GetChildCount(), 3);
    EXPECT_EQ(Narrow(copy.SheetAt(1)->id.GetData()), "Level 2");
    EXPECT_EQ(plugin.reads, 1);
}

TEST_F(SceneLoaderTest, AFailedReadLeavesTheCacheEmpty) {
    const std::string path = m_dir.File("model.lines");
    WriteText(path, "A\n");
    LinesPlugin plugin;
    const KxOpFileRequest request(Wide(path + "\nA").c_str(), nullptr, 0);
    EXPECT_EQ(plugin.GetSheetIndex(request), 0);
    // Counts from here: the request above was read 1, the missing file through the loader is read
    // 2, and its sheet index is read 3. A failed read is not remembered, so asking again for the
    // missing file reads again.
    const KxOpFileRequest missing(Wide(m_dir.File("missing.lines") + "\nA").c_str(), nullptr, 0);
    KxOpFileInfo untouched;
    // The name is set so that a failed read which writes into the caller's object would show.
    untouched.SetName(u"kept");
    EXPECT_EQ(plugin.ReadScenePropsThroughLoader(missing, &untouched, nullptr), 64u);
    EXPECT_EQ(Narrow(untouched.GetName()), "kept");
    EXPECT_EQ(plugin.GetSheetIndex(missing), -1);
    EXPECT_EQ(plugin.reads, 3);
    EXPECT_EQ(plugin.GetSheetIndex(request), 0);
    EXPECT_EQ(plugin.reads, 4) << "the failure emptied the cache";
    // The component's last Term frees the cache; an inner one keeps it.
    KxOpSceneConvertManager::Init();
    KxOpSceneConvertManager::Term();
    EXPECT_EQ(plugin.GetSheetIndex(request), 0);
    EXPECT_EQ(plugin.reads, 4);
    KxOpSceneConvertManager::Term();
    // The Term above was the one that balanced the fixture's Init. This call starts the component
    // again, with an empty cache, and gives TearDown an Init to match its Term.
    KxOpSceneConvertManager::Init();
    EXPECT_EQ(plugin.GetSheetIndex(request), 0);
    EXPECT_EQ(plugin.reads, 5);
}

// ---- The internal loader ----

TEST_F(SceneLoaderTest, PluginCallsLeaveLocaleAndCrashActionsAsTheyWere) {
    // Made just to learn whether the locale is installed, and freed at once. Without the locale
    // setlocale would fail, and the test would pass without having disturbed anything.
    const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
    if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    freelocale(german);
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string locale = setlocale(LC_ALL, nullptr);
    struct sigaction before[2];
    sigaction(SIGABRT, nullptr, &before[0]);
    sigaction(SIGSEGV, nullptr, &before[1]);
    // The plus turns the lambda, which captures nothing, into the plain function pointer that
    // sa_handler needs.
    auto handler = +[](int) {};
    LinesPlugin plugin;
    plugin.partition = Model();
    // Loading replaces the action of SIGABRT and reading the properties that of SIGSEGV. With a
    // signal for each call, a failure below tells which of the two calls did not put things back.
    plugin.onLoad = [&] {
        setlocale(LC_ALL, "de_DE.UTF-8");
        struct sigaction action {};
        action.sa_handler = handler;
        sigaction(SIGABRT, &action, nullptr);
    };
    plugin.onReadProps = [&] {
        struct sigaction action {};
        action.sa_handler = handler;
        sigaction(SIGSEGV, &action, nullptr);
        // Changes one category where the load changes them all, so a restore that only handled a
        // change of the whole locale would be noticed.
        setlocale(LC_NUMERIC, "de_DE.UTF-8");
    };
    const std::string path = m_dir.File("model.lines");
    WriteText(path, "A\n");
    const KxOpFileRequest request(Wide(path).c_str(), nullptr, 0);
    KxOpSceneInternalLoader loader(&plugin);
    KxOpFileInfo info;
    EXPECT_EQ(loader.ReadSceneProps(request, &info, nullptr), 0u);
    KxOpScene* scene = nullptr;
    EXPECT_EQ(loader.LoadScene(request, nullptr, false, nullptr, 0, &scene), 0u);
    EXPECT_NE(scene, nullptr);
    delete scene;
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), locale);
    struct sigaction after[2];
    sigaction(SIGABRT, nullptr, &after[0]);
    sigaction(SIGSEGV, nullptr, &after[1]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << i;
        EXPECT_EQ(after[i].sa_flags, before[i].sa_flags) << i;
    }
}

TEST_F(SceneLoaderTest, FailedEmptyAndCancelledLoadsGiveNoScene) {
    struct Case {
        const char* name;
        bool throws;
        uint32_t loadResult;
        int32_t model;  // 0 none, 1 one whose hierarchy cannot be built, 2 one with a shape
        int32_t cancelAtStep;
        uint32_t result;
    };
    // A thrown exception becomes 1024, while an error code of the plug-in, here 128, is passed on
    // as it is. A model without a partition or without anything to show answers 0 and still gives
    // no scene, so callers must test the scene and not just the result. The last case cancels at
    // the second step, after the plug-in has loaded the model, and gives 2048.
    const Case cases[] = {
        {"the plug-in throws", true, 0, 2, 0, 1024},
        {"the plug-in fails", false, 128, 2, 0, 128},
        {"no partition", false, 0, 0, 0, 0},
        {"nothing to show", false, 0, 1, 0, 0},
        {"cancelled while the scene finishes", false, 0, 2, 2, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinesPlugin plugin;
        plugin.loadResult = c.loadResult;
        if (c.model == 2) plugin.partition = Model();
        if (c.model == 1) {
            // A container that carries attributes refuses every hierarchy build.
            plugin.partition = Hold(new KxOaPartition(KxOaPartition::kContainer));
            plugin.partition->AddAttribute(new KxOaExMaterial);
        }
        if (c.throws) plugin.onLoad = [] { throw std::runtime_error("damaged"); };
        Progress progress;
        progress.cancelAtStep = c.cancelAtStep;
        const KxOpFileRequest request(u"/m/model.lines", &progress, 0);
        // Starts as a pointer that is neither null nor a scene, so the check for null below proves
        // that the loader wrote the result itself.
        KxOpScene* scene = reinterpret_cast<KxOpScene*>(&plugin);
        EXPECT_EQ(KxOpSceneInternalLoader(&plugin).LoadScene(request, nullptr, false, nullptr, 0, &scene),
                  c.result);
        EXPECT_EQ(scene, nullptr);
        // The loader makes the scene before it calls the plug-in, so on each of these paths, the
        // exception included, it has one scene to delete.
        EXPECT_EQ(plugin.deletedScenes, 1);
        EXPECT_EQ(progress.depth, 0) << "every step begun is ended";
    }
}

TEST_F(SceneLoaderTest, ALoadedModelIsNamedByItsUrlAndTellsTheKernelItsPlotMode) {
    LinesPlugin plugin;
    plugin.partition = Model();
    plugin.partition->SetPlotMode(1);
    Progress progress;
    // The loader may change the label while it works; the check at the end expects this text back.
    progress.GetLabel().Assign(u"before");
    // The local path with its sheet is what the plug-in is given. The URL names the model: the
    // partition keeps it in full as its file name and its path, /m/remote/plant.lines, as the
    // source file name, which is also what the step text shows.
    const KxOpFileRequest request(u"/m/local/plant.lines\nLevel 1", u"plant.lines",
                                  u"file:///m/remote/plant.lines", &progress, 0);
    PlotKernel kernel;
    KxOpScene* scene = nullptr;
    EXPECT_EQ(KxOpSceneInternalLoader(&plugin).LoadScene(request, &kernel, false, nullptr, 0, &scene), 0u);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(plugin.requests, std::vector<std::string>{"/m/local/plant.lines\nLevel 1"});
    KxOaPartition* partition = scene->GetPartition();
    ASSERT_EQ(partition, plugin.partition);
    EXPECT_EQ(Narrow(partition->GetFilename().GetData()), "file:///m/remote/plant.lines");
    EXPECT_EQ(Narrow(partition->GetSourceFilename().GetData()), "/m/remote/plant.lines");
    EXPECT_NE(partition->GetHierarchy(), nullptr);
    EXPECT_EQ(kernel.modes, std::vector<uint32_t>{1});
    // The second text would read an argument that is not there: it is not formatted.
    EXPECT_EQ(progress.steps,
              (std::vector<std::string>{"Loading /m/remote/plant.lines", "Finishing %ls %d"}));
    EXPECT_EQ(Narrow(progress.GetLabel().GetData()), "before");
    EXPECT_FALSE(KxOpScene::IsZizurScene(scene)) << "without a conversion the scene stays as loaded";
    delete scene;
}

// A scene of a native format.
class NativeScene : public KxOpScene, public KxOpZizurScene {
public:
    // Has both bases a native scene needs; the conversion test relies on KxOpScene::IsZizurScene
    // accepting it.
    NativeScene() : KxOpScene("kxodpscene") {}
};

// What the conversion module is asked for: it converts into a native scene over the same
// partition when told to, and loads nothing itself.
class RecordingConversion : public KxOpSceneConversion {
public:
    void CompleteCacheInfo(KxOpCacheInfo* info) override {
        // An unset name may have no text at all, and a null pointer must not reach std::string.
        calls.push_back("complete " + std::string(info->name.GetData() ? info->name.GetData() : ""));
    }
    // The native scene shares the partition and leaves the foreign scene alone. Deleting that one
    // is up to the loader, which the conversion test counts through deletedScenes. A null answer
    // means that no native scene can be made.
    KxOpScene* ConvertToNativeScene(KxOpScene* scene) override {
        calls.push_back("convert");
        if (!convert) return nullptr;
        auto* native = new NativeScene;
        native->SetPartition(scene->GetPartition());
        return native;
    }
    int32_t WriteCache(const char16_t* fullPath, int32_t sheetIndex, KxOpScene* foreign, KxOpScene* native,
                       KxOpCacheInfo*) override {
        // Checks the kinds of the two scenes as it records: if they were missing or swapped, the
        // words wrong scenes would be added and the comparison of the calls would fail.
        calls.push_back(
            "write " + Narrow(fullPath) + " " + std::to_string(sheetIndex) +
            (KxOpScene::IsZizurScene(native) && !KxOpScene::IsZizurScene(foreign) ? "" : " wrong scenes"));
        return writeAnswer;
    }
    // An empty cachePath answers false, meaning that there is no cache file for this scene. The
    // call is recorded either way.
    bool GetCachePath(const char16_t* path, int32_t sheetIndex, KxUString* out) override {
        out->Assign(Wide(cachePath).c_str());
        calls.push_back("cache path " + Narrow(path) + " " + std::to_string(sheetIndex));
        return !cachePath.empty();
    }
    // Records the request path, then update as 1 or 0, then the plug-in's name. The scene is not
    // filled, as the 0 is enough for the loader to go on.
    uint32_t LoadInto(KxOpScene*, const char16_t* requestPath, bool update, KxOpScenePlugin* plugin,
                      KxOpCacheInfo*, KxOpProgress*) override {
        calls.push_back("load " + Narrow(requestPath) + " " + std::to_string(update) + " " +
                        plugin->GetName());
        return 0;
    }
    bool convert = false;
    int32_t writeAnswer = 0;
    std::string cachePath;
    std::vector<std::string> calls;
};

TEST_F(SceneLoaderTest, AForeignSceneIsConvertedAndCachedThroughTheInstalledConversion) {
    RecordingConversion conversion;
    // The conversion is global and the recording one lives on this stack, so the one found here is
    // put back at the end of the test.
    KxOpSceneConversion* const installed = KxOpSceneConversion::Install(&conversion);
    // The write shows as "write <full path> <sheet index>".
    const std::vector<std::string> converted = {"complete kxtest_lines", "convert"};
    const std::vector<std::string> written = {"complete kxtest_lines", "convert",
                                              "write /m/model.lines\nA 3"};
    struct Case {
        const char* name;
        bool convert;
        bool force;
        bool caching;  // model.bid.caching.write_enable
        int32_t writeAnswer;
        uint32_t result;
        bool native;
        const std::vector<std::string>& calls;
    };
    // Force and the option each lead to a write, and neither does when no native scene came out:
    // in the last case the foreign scene is returned as it was loaded. When the cache refuses with
    // 6, the load fails with 1024 and gives no scene, although the conversion itself had worked.
    const Case cases[] = {
        {"converted", true, false, false, 0, 0, true, converted},
        {"converted and cached by force", true, true, false, 0, 0, true, written},
        {"converted and cached by the option", true, false, true, 0, 0, true, written},
        {"the cache refuses", true, true, false, 6, 1024, false, written},
        {"no native scene can be made", false, true, false, 0, 0, false, converted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUOptionSet::SetGlobalBool(kCachingOption, c.caching);
        conversion.calls.clear();
        conversion.convert = c.convert;
        conversion.writeAnswer = c.writeAnswer;
        LinesPlugin plugin;
        plugin.partition = Model();
        KxOpCacheInfo info;
        // The sheet A and the index 3 given to LoadScene reach the write together, as the full
        // path and the number in its recorded text.
        const KxOpFileRequest request(u"/m/model.lines\nA", nullptr, 0);
        KxOpScene* scene = nullptr;
        EXPECT_EQ(KxOpSceneInternalLoader(&plugin).LoadScene(request, nullptr, c.force, &info, 3, &scene),
                  c.result);
        EXPECT_EQ(conversion.calls, c.calls);
        // Also holds when the write fails: the foreign scene is already gone by then, and the
        // native one is not handed out.
        EXPECT_EQ(plugin.deletedScenes, c.convert ? 1 : 0) << "the foreign scene goes once converted";
        if (c.result == 0) {
            ASSERT_NE(scene, nullptr);
            EXPECT_EQ(KxOpScene::IsZizurScene(scene), c.native);
            EXPECT_EQ(scene->GetPartition(), plugin.partition);
        } else {
            EXPECT_EQ(scene, nullptr);
        }
        delete scene;
    }
    KxOpSceneConversion::Install(installed);
}

// ---- The external loader ----

// One scripted conversion server: Poll hands out the queued messages in order, then 0; every call
// is recorded.
struct Scripted {
    int32_t kind;
    int32_t code;
    double fraction;
    double value;
    std::u16string text;
};

struct Script {
    std::deque<Scripted> messages;
    std::vector<std::string> calls;
    bool accept = true;
    // How often IsReady still answers no. With 2 it answers no at 2 and at 1, then yes at 0; after
    // that the number is negative and it keeps answering yes.
    int32_t readyAfter = 0;
};
// The loader makes its connections through a factory that gets just the plug-in, so they find the
// running test's script here. A connection writes to it even when deleted, so every loader must be
// gone before TearDown clears the pointer.
Script* g_script = nullptr;

class RecordingConnection : public KxOpSceneConvertConnection {
public:
    ~RecordingConnection() override { g_script->calls.push_back("deleted"); }
    // Takes the message off the queue before handing it out, so a test can tell from an empty
    // queue that the loader asked for everything it had scripted.
    int32_t Poll(KxOpSceneConvertMessage* message, KxOpProgress*) override {
        if (g_script->messages.empty()) return 0;
        const Scripted next = g_script->messages.front();
        g_script->messages.pop_front();
        message->code = next.code;
        message->fraction = next.fraction;
        message->value = next.value;
        message->text.Assign(next.text.c_str());
        return next.kind;
    }
    // Records what was asked even when the answer is a refusal. The answer is accept, the same
    // switch that RequestConversion uses.
    bool RequestSceneProps(const char* name, const char16_t* path, KxOpProgress*) override {
        g_script->calls.push_back(std::string("props ") + name + " " + Narrow(path));
        return g_script->accept;
    }
    bool RequestConversion(const char* name, const char16_t* localPath, int32_t sheetIndex, bool force,
                           const char16_t* url, KxOpProgress*) override {
        g_script->calls.push_back(std::string("convert ") + name + " " + Narrow(localPath) + " " +
                                  std::to_string(sheetIndex) + " " + std::to_string(force) + " " +
                                  Narrow(url));
        return g_script->accept;
    }
    void Cancel() override { g_script->calls.push_back("cancel"); }
    void Reply(bool refused, KxOpProgress*) override {
        g_script->calls.push_back(refused ? "reply refused" : "reply go on");
    }
    void KeepAlive(KxOpScenePlugin*) override { g_script->calls.push_back("keep alive"); }
    void Close() override { g_script->calls.push_back("close"); }
    bool IsReady(KxOpScenePlugin*) override { return g_script->readyAfter-- <= 0; }
};

// The loader owns what it gets here; the conversion test sees the deletion as the last recorded
// call.
KxOpSceneConvertConnection* MakeConnection(KxOpScenePlugin*) {
    return new RecordingConnection;
}

Scripted Message(int32_t kind, int32_t code, double fraction, double value, std::u16string text) {
    return {kind, code, fraction, value, std::move(text)};
}

// The registry's tables outlive one test, so these tests do not count the memory held.
class ExternalLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOpScenePlugin::Init();
        KxOpSceneConvertManager::Init();
        g_script = &m_script;
        m_previous = KxOpSceneExternalLoader::SetConnectionFactory(MakeConnection);
        KxUString folder;
        // TMPDIR already points at the fixture's own folder, since the members are constructed
        // before SetUp runs.
        ASSERT_TRUE(KxUSysFile::GetPrivateTempFolder(&folder));
        m_private = Narrow(folder.GetData());
    }
    void TearDown() override {
        KxOpSceneExternalLoader::SetConnectionFactory(m_previous);
        g_script = nullptr;
        KxOpSceneConvertManager::Term();
        KxOpScenePlugin::Term();
    }
    // Queues the message that ends a wait with the path of the output file; an empty path reports
    // an end without output.
    void Finish(const std::string& path, int32_t code = 0) {
        m_script.messages.push_back(Message(2, code, 0, 0, Wide(path)));
    }
    // A scene-properties result of two sheets at path.
    static void WriteResult(const std::string& path) {
        KxOpFileInfo info;
        info.AddSheet(u"/m/plant.dwg", false, nullptr);
        info.AddSheet(u"/m/plan.dwg", true, u"Plan");
        KxUStreamFile file(Wide(path).c_str());
        ASSERT_TRUE(KxOpSceneExternalLoader::WriteScenePropsResult(&file, info));
    }

    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
    Script m_script;
    KxOpSceneConvertConnectionFactory m_previous = nullptr;
    KxTestTempDir m_tmp;
    // Must stay below m_tmp, whose path it reads. Members go in reverse order, so the variable is
    // also restored before the folder is removed.
    KxTestScopedEnv m_variable{"TMPDIR", m_tmp.Path().c_str()};
    std::string m_private;
    // The host bit is what makes NewLoader return the external loader; the other LinesPlugin
    // objects lack it and load in the process.
    LinesPlugin m_plugin{eCAP_LOAD | eCAP_HOST};
};

TEST_F(ExternalLoaderTest, HostPluginsLoadThroughTheServerAndNoFactoryFails) {
    LinesPlugin local;
    std::unique_ptr<KxOpSceneLoader> internal(local.NewLoader());
    EXPECT_NE(dynamic_cast<KxOpSceneInternalLoader*>(internal.get()), nullptr);
    std::unique_ptr<KxOpSceneLoader> loader(m_plugin.NewLoader());
    ASSERT_NE(dynamic_cast<KxOpSceneExternalLoader*>(loader.get()), nullptr);

    // Cleared after the loader was made: the factory is looked up when a call needs a connection,
    // so the existing loader fails with 1024 too.
    KxOpSceneExternalLoader::SetConnectionFactory(nullptr);
    const KxOpFileRequest request(u"/m/plant.dwg", nullptr, 0);
    KxOpFileInfo info;
    EXPECT_EQ(loader->ReadSceneProps(request, &info, nullptr), 1024u);
    KxOpScene* scene = nullptr;
    EXPECT_EQ(loader->LoadScene(request, nullptr, false, nullptr, 0, &scene), 1024u);
    EXPECT_EQ(scene, nullptr);
    EXPECT_EQ(m_plugin.GetSheetIndex(request), -1);
    EXPECT_TRUE(m_script.calls.empty());
}

TEST_F(ExternalLoaderTest, MessagesDriveTheProgressAndAreAnswered) {
    // Long enough to show that a text reaches the progress whole; its length is compared below.
    const std::u16string longText(100000, u'x');
    m_script.readyAfter = 2;
    // Three steps are begun and one is ended by a message. The first end message comes before any
    // step and must not reach the progress, or ends would have a fourth entry. The unknown kind -7
    // is passed over without ending the wait.
    m_script.messages = {
        Message(6, 0, 0, 1, u""),  // no step is open: nothing
        Message(5, 0, 0.5, 0, u"outer"),
        Message(5, 0, 7.0, 0, u"inner"),
        Message(4, 0, 0.25, 0, u""),
        Message(6, 0, 0, 0, u""),
        Message(7, 42, 0, 0, u"bad entity"),
        Message(8, 0, 0, 0, longText),
        Message(9, 0, 0, 0, u"converting"),
        Message(3, 0, 0, 0, u""),
        Message(11, 0, 0, 0, u""),
        Message(-7, 0, 0, 0, u""),
        Message(10, 0, 0, 0, u""),
        Message(5, 0, 0.1, 0, u"left open"),
    };
    Finish("");
    Progress progress;
    // Refuses without a cancel: the refusal is sent back to the server, and the wait still runs to
    // its final message and answers 0.
    progress.refuse = true;
    KxOpSceneExternalLoader loader(&m_plugin);
    ASSERT_EQ(loader.Connect(&progress), 0u);
    KxUString output;
    EXPECT_EQ(loader.WaitForResult(&progress, &output), 0u);
    EXPECT_EQ(output.GetLength(), 0);
    EXPECT_EQ(m_script.calls,
              (std::vector<std::string>{"reply refused", "reply go on", "keep alive", "close"}));
    EXPECT_EQ(progress.steps, (std::vector<std::string>{"outer", "inner", "left open"}));
    // The value 0 of the second end message closes inner as failed. The steps outer and left open
    // are still open when the result comes, and the loader closes both with 1.
    EXPECT_EQ(progress.ends, (std::vector<int32_t>{0, 1, 1})) << "steps left open are ended complete";
    EXPECT_EQ(progress.depth, 0);
    EXPECT_EQ(progress.errors, std::vector<std::string>{"42:bad entity"});
    ASSERT_EQ(progress.texts.size(), 2u);
    EXPECT_EQ(progress.texts[0].size(), longText.size());
    EXPECT_EQ(progress.texts[1], "converting");
    EXPECT_EQ(Narrow(progress.GetLabel().GetData()), "converting");
}

TEST_F(ExternalLoaderTest, AFailureOrACancelEndsTheWait) {
    struct Case {
        const char* name;
        bool cancel;
        bool failed;
        uint32_t result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the server fails", false, true, 1024, {"close"}},
        {"the user cancels", true, false, 2048, {"cancel", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loader of the previous round went after its calls were compared and added its own
        // deletion to the list, so the list is emptied for the next one.
        m_script.calls.clear();
        if (c.failed) m_script.messages = {Message(1, 0, 0, 0, u"")};
        Progress progress;
        if (c.cancel) progress.Cancel();
        KxOpSceneExternalLoader loader(&m_plugin);
        // Connects without a progress, so the cancel set above cannot stop it here and is first
        // noticed by WaitForResult. The server must then be told to cancel before the connection
        // is closed.
        loader.Connect(nullptr);
        KxUString output;
        EXPECT_EQ(loader.WaitForResult(&progress, &output), c.result);
        EXPECT_EQ(m_script.calls, c.calls);
    }
    // A cancel while waiting for the server to be ready.
    m_script.readyAfter = 1000000;
    Progress cancelled;
    cancelled.Cancel();
    EXPECT_EQ(KxOpSceneExternalLoader(&m_plugin).Connect(&cancelled), 2048u);
}

TEST_F(ExternalLoaderTest, OnlyOutputFilesInThePrivateFolderAreReadAndDeleted) {
    ASSERT_EQ(mkdir((m_private + "/sub").c_str(), 0700), 0);
    // Lies one folder further down, so the good case also shows that a file need not be directly
    // in the private folder.
    const std::string inside = m_private + "/sub/props.kxr";
    const std::string outside = m_dir.File("props.kxr");
    const std::string link = m_private + "/link.kxr";
    const std::string linkedFolder = m_private + "/folder";
    WriteResult(inside);
    WriteResult(outside);
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    // The file reached through this folder is a regular file, and its path begins with the private
    // folder. It is refused because the parent resolves to the outside folder.
    ASSERT_EQ(symlink(m_dir.Path().c_str(), linkedFolder.c_str()), 0);
    struct Case {
        const char* name;
        std::string output;
        bool cancel;
        uint32_t result;
        std::string kept;  // a file that must still be there
    };
    // The refusals have different reasons. The outside file lies elsewhere, the link and the
    // folder are not regular files, and the relative path has no leading slash. A wait that ends
    // without output gives 0x8000, unless it was cancelled, which gives 2048.
    const Case cases[] = {
        {"no output", "", false, 0x8000, ""},
        {"no output, cancelled", "", true, 2048, ""},
        {"outside the private folder", outside, false, 0x8000, outside},
        {"a link in the private folder", link, false, 0x8000, link},
        {"through a linked folder", linkedFolder + "/props.kxr", false, 0x8000, outside},
        {"a relative path", "props.kxr", false, 0x8000, outside},
        {"the private folder itself", m_private, false, 0x8000, m_private},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Finish(c.output);
        Progress progress;
        // The cancel comes while the server works: its step begins.
        if (c.cancel) {
            // Put before the final message that is already queued, so that the step begins and
            // cancels while the result is still outstanding.
            m_script.messages.push_front(Message(5, 0, 0.5, 0, u"step"));
            progress.cancelAtStep = 1;
        }
        const KxOpFileRequest request(u"/m/plant.dwg", &progress, 0);
        KxOpFileInfo info;
        KxOpSceneExternalLoader loader(&m_plugin);
        EXPECT_EQ(loader.ReadSceneProps(request, &info, nullptr), c.result);
        EXPECT_EQ(info.GetChildCount(), 0);
        if (!c.kept.empty()) {
            EXPECT_TRUE(Exists(c.kept));
        }
        // A cancelled wait can end before it has taken the final message, and what is left must
        // not answer the next case.
        m_script.messages.clear();
    }
    EXPECT_TRUE(Exists(outside));

    // The same call with an output where it may be: the result is read and the file deleted, while
    // the refused files above had to stay.
    Finish(inside);
    const KxOpFileRequest request(u"/m/plant.dwg", nullptr, 0);
    KxOpFileInfo info;
    KxOpSceneExternalLoader loader(&m_plugin);
    m_script.calls.clear();
    EXPECT_EQ(loader.ReadSceneProps(request, &info, nullptr), 0u);
    EXPECT_EQ(m_script.calls, (std::vector<std::string>{"props kxtest_lines /m/plant.dwg", "close"}));
    ASSERT_EQ(info.GetChildCount(), 2);
    EXPECT_EQ(Narrow(info.GetActiveSheet()->id.GetData()), "plan.dwg");
    EXPECT_FALSE(Exists(inside)) << "a result that was read is deleted";

    // A refused request answers 0 and leaves the file information as it was.
    m_script.accept = false;
    KxOpFileInfo refused;
    EXPECT_EQ(KxOpSceneExternalLoader(&m_plugin).ReadSceneProps(request, &refused, nullptr), 0u);
    EXPECT_EQ(refused.GetChildCount(), 0);
}

TEST_F(ExternalLoaderTest, DamagedResultsFailAndLeaveNoCacheEntry) {
    KxOpFileInfo info;
    info.AddSheet(u"/m/plant.dwg", false, nullptr);
    KxUStreamBuffer good;
    ASSERT_TRUE(KxOpSceneExternalLoader::WriteScenePropsResult(&good, info));
    // Kept as a plain copy so that the cases can cut it and each read can start from a new stream.
    std::vector<uint8_t> bytes(good.GetData(), good.GetData() + good.GetLength());

    // The first int32 as another value: the plain form has it right after the header line.
    KxUStreamBuffer plainSink;
    {
        // Writes a correct archive that holds a single number, 1 where a good result has 0. The
        // refusal is then due to that number and not to a broken archive.
        KxOaArchive archive(&plainSink, nullptr, nullptr);
        archive.SetCompressed(false);
        ASSERT_TRUE(archive.BeginWrite(0));
        archive.GetWriteStream().WriteInt32Value(1);
        ASSERT_TRUE(archive.EndWrite());
    }
    const std::vector<uint8_t> notZero(plainSink.GetData(), plainSink.GetData() + plainSink.GetLength());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool expectCannotOpen;
    };
    // The first three fail before the file information is reached and answer 64. The last one
    // keeps two thirds of a good result, so the failure comes later, and any failing result will
    // do.
    const Case cases[] = {
        {"empty", {}, true},
        {"not an archive", {'h', 'e', 'l', 'l', 'o'}, true},
        {"first int32 not 0", notZero, true},
        {"cut in the file info", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        sink.SetBuffer(c.bytes.data(), c.bytes.size(), 1);
        KxOpFileInfo read;
        // A name and no sheets: both must be the same after the read, so a damaged result may not
        // be filled in halfway.
        read.SetName(u"kept");
        const uint32_t result = KxOpSceneExternalLoader::ReadScenePropsResult(&sink, &read, nullptr);
        if (c.expectCannotOpen) {
            EXPECT_EQ(result, 64u);
        } else {
            EXPECT_FALSE(KxOpIsLoadSuccess(result)) << result;
        }
        EXPECT_EQ(Narrow(read.GetName()), "kept");
        EXPECT_EQ(read.GetChildCount(), 0);

        // Through the loader, the cache takes nothing of it: the next request asks again.
        const std::string output = m_private + "/result.kxr";
        std::ofstream(output, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        Finish(output);
        const KxOpFileRequest request(u"/m/plant.dwg\nplant.dwg", nullptr, 0);
        EXPECT_EQ(m_plugin.GetSheetIndex(request), -1);
        EXPECT_FALSE(Exists(output));
        // Queues an end without output for the second request. An empty queue afterwards shows
        // that the server was asked again; a cached entry would have left this message waiting.
        Finish("");
        EXPECT_EQ(m_plugin.GetSheetIndex(request), -1);
        EXPECT_TRUE(m_script.messages.empty()) << "the failed read was not cached";
    }
    // Every cut of a good result fails and leaves nothing behind.
    for (size_t length = 0; length < bytes.size(); ++length) {
        KxUStreamBuffer cut;
        cut.SetBuffer(bytes.data(), length, 1);
        KxOpFileInfo read;
        EXPECT_FALSE(KxOpIsLoadSuccess(KxOpSceneExternalLoader::ReadScenePropsResult(&cut, &read, nullptr)))
            << length;
        EXPECT_EQ(read.GetChildCount(), 0) << length;
    }
    // The whole result read in the same way succeeds, which shows that the cuts failed for being
    // cut and not for how the stream was set up.
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), bytes.size(), 1);
    KxOpFileInfo read;
    EXPECT_EQ(KxOpSceneExternalLoader::ReadScenePropsResult(&sink, &read, nullptr), 0u);
    EXPECT_EQ(read.GetChildCount(), 1);
}

// Notes the usage events posted.
class RecordingEvents : public KxUCIPEventReporter {
public:
    // The prefix sets questions apart from posted events. A question about the server would appear
    // in posted and break the comparison in the test below.
    bool Query(const char16_t* name, int32_t) override {
        posted.push_back("query " + Narrow(name));
        return true;
    }
    void Post(const char16_t* text) override { posted.push_back(Narrow(text)); }
    std::vector<std::string> posted;
};

TEST_F(ExternalLoaderTest, ConversionsAskForTheNamedOutputOnlyWhereItMayBe) {
    RecordingEvents events;
    KxUCIP::SetEventReporter(&events);
    const std::string output = m_private + "/plant.zoc";
    const std::string cache = m_dir.File("plant.dwg.zoc");
    WriteText(output, "converted");
    WriteText(cache, "converted");
    RecordingConversion conversion;
    KxOpSceneConversion* const installed = KxOpSceneConversion::Install(&conversion);
    struct Case {
        const char* name;
        std::string output;
        std::string cachePath;
        uint32_t result;
        std::vector<std::string> calls;
    };
    // Without the built-in document plug-in no scene can take the output.
    const Case cases[] = {
        {"private output", output, "", 1024, {"cache path /m/plant.dwg 2"}},
        {"cache output", cache, cache, 1024, {"cache path /m/plant.dwg 2"}},
        {"other output", m_dir.File("other.zoc"), cache, 0x8000, {"cache path /m/plant.dwg 2"}},
    };
    // The file has to exist; otherwise it would be refused for being missing and not for its
    // place.
    WriteText(m_dir.File("other.zoc"), "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conversion.cachePath = c.cachePath;
        conversion.calls.clear();
        m_script.calls.clear();
        Finish(c.output);
        // The server is asked for the path without its sheet, then gets the sheet index 2, force
        // as 1 and the URL, as the recorded request shows.
        const KxOpFileRequest request(u"/m/plant.dwg\nLevel 1", u"plant.dwg", u"http://host/plant.dwg",
                                      nullptr, 0);
        KxOpScene* scene = nullptr;
        // The loader is a temporary and goes at the end of this statement, so the deletion of its
        // connection is already recorded when the calls are compared.
        EXPECT_EQ(KxOpSceneExternalLoader(&m_plugin).LoadScene(request, nullptr, true, nullptr, 2, &scene),
                  c.result);
        EXPECT_EQ(scene, nullptr);
        EXPECT_EQ(conversion.calls, c.calls);
        EXPECT_EQ(m_script.calls,
                  (std::vector<std::string>{"convert kxtest_lines /m/plant.dwg 2 1 http://host/plant.dwg",
                                            "close", "deleted"}));
        EXPECT_TRUE(Exists(c.output)) << "a conversion output is the cache's to keep";
        EXPECT_EQ(events.posted, (std::vector<std::string>{"A.KxOpSceneConvertManager", "P.kxtest_lines"}))
            << "no crash report was written: the reporter is not asked about the server";
        events.posted.clear();
    }
    // The reporter and the conversion are local objects behind global pointers, so both pointers
    // are set back before the test returns.
    KxUCIP::SetEventReporter(nullptr);
    KxOpSceneConversion::Install(installed);
}

// An ordinary LinesPlugin is enough as the document plug-in: the recording conversion answers
// LoadInto, so the output file is not read by a plug-in.
KxOpPlugin* MakeDocumentPlugin() {
    return new LinesPlugin(eCAP_LOAD);
}

TEST_F(ExternalLoaderTest, AConversionOutputLoadsIntoADocumentScene) {
    // The creator must be known before the built-in plug-ins are made, because
    // CreateBuiltInPlugins is what calls it.
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eDocument, MakeDocumentPlugin);
    KxOpPluginRegistry::CreateBuiltInPlugins();
    KxOpPlugin* document = KxOpPluginRegistry::GetDocumentPlugin();
    ASSERT_NE(document, nullptr);
    const std::string output = m_private + "/plant.zoc";
    const std::string cache = m_dir.File("plant.dwg.zoc");
    WriteText(output, "converted");
    WriteText(cache, "converted");
    RecordingConversion conversion;
    KxOpSceneConversion* const installed = KxOpSceneConversion::Install(&conversion);
    struct Case {
        const char* name;
        std::string output;
        std::string load;
    };
    // The private output is a scratch file and is opened for update, shown by the 1. The cache
    // file gets 0. In both, the sheet Level 1 of the request is added to the path of the output,
    // and the name is that of the foreign plug-in, not of the document one.
    const Case cases[] = {
        {"a scratch output is opened for update", output, "load " + output + "\nLevel 1 1 kxtest_lines"},
        {"the cache itself is not", cache, "load " + cache + "\nLevel 1 0 kxtest_lines"},
    };
    conversion.cachePath = cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conversion.calls.clear();
        Finish(c.output);
        Progress progress;
        const KxOpFileRequest request(u"/m/plant.dwg\nLevel 1", u"plant.dwg", u"/m/plant.dwg", &progress, 0);
        KxOpScene* scene = nullptr;
        EXPECT_EQ(KxOpSceneExternalLoader(&m_plugin).LoadScene(request, nullptr, false, nullptr, 0, &scene),
                  0u);
        ASSERT_NE(scene, nullptr);
        // The scene was made by the document plug-in, although the request went to the host
        // plug-in.
        EXPECT_EQ(scene->GetPlugin(), document);
        EXPECT_EQ(conversion.calls, (std::vector<std::string>{"cache path /m/plant.dwg 0", c.load}));
        EXPECT_EQ(progress.depth, 0);
        // Deleted while the document plug-in still exists, as the scene counts its deletion there;
        // UnloadAll comes later.
        delete scene;
    }
    KxOpSceneConversion::Install(installed);
    KxOpPluginRegistry::UnloadAll();
    // The creator is global. Left in place, it would give later tests a document plug-in, and the
    // next one starts by checking that there is none.
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eDocument, nullptr);
}

// ---- Native conversion of a loaded foreign scene ----

TEST_F(SceneLoaderTest, WithoutTheDocumentPluginAForeignSceneStaysAsLoaded) {
    ASSERT_EQ(KxOpPluginRegistry::GetDocumentPlugin(), nullptr);
    LinesPlugin plugin;
    plugin.partition = Model();
    const KxOpFileRequest request(u"/m/model.lines", nullptr, 0);
    KxOpScene* loaded = nullptr;
    ASSERT_EQ(plugin.LoadSceneWithLoader(nullptr, request, 0, false, nullptr, &loaded), 0u);
    // Declared after the plug-in, so the scene goes first and can still count its deletion.
    std::unique_ptr<KxOpScene> scene(loaded);
    EXPECT_FALSE(KxOpScene::IsZizurScene(scene.get()));
    EXPECT_EQ(scene->GetPlugin(), &plugin);
    EXPECT_EQ(scene->GetPartition(), plugin.partition);
    EXPECT_EQ(scene->GetGuid().Data1, 0x1234u);
    EXPECT_EQ(plugin.deletedScenes, 0);

    NativeScene native;
    native.SetPartition(plugin.partition);
    // A scene that is native already comes back as the same pointer, with its partition, and
    // nothing is made or deleted.
    EXPECT_EQ(KxOpPluginRegistry::ConvertToNativeScene(&native, nullptr), &native) << "already native";
    EXPECT_EQ(native.GetPartition(), plugin.partition);
}

// A foreign format whose scenes carry a title, an initial view of their own, a speed element, a
// sub-scene and, when asked, a current view with clip planes; they name one file and the native
// plug-in as what they were made from.
class ForeignPlugin : public LinesPlugin {
public:
    explicit ForeignPlugin(uint32_t bits) : LinesPlugin(bits) {}

    class Scene : public TrackedScene {
    public:
        Scene(ForeignPlugin* owner) : TrackedScene(owner), foreign(owner) {}
        // Answers with a view for every scene, whatever the plug-in's bits are. Whether it is used
        // depends on eCAP_INITIAL_VIEW, as the cases of the conversion test show.
        int32_t GetInitialView(KxNvViewPoint* viewpoint) override {
            *viewpoint = foreign->initialView;
            return 1;
        }
        int32_t GetTitle(KxUString* out) override {
            out->Assign(u"Plant 7");
            return 1;
        }
        // Gives the cache information one referenced file, by its name and its full path, and one
        // plug-in it depends on.
        void DescribeXRefs(KxOpDescribeXRefs* describer) override {
            describer->AddXRef(u"part.lines", Wide(foreign->xref).c_str());
            describer->AddDependency("kxfile");
        }
        ForeignPlugin* foreign;
    };

    KxOpScene* CreateScene() override { return new Scene(this); }
    // The base call sets the partition and the id; the rest is added on top, even if the base
    // returned a failure.
    uint32_t ReadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress) override {
        const uint32_t result = LinesPlugin::ReadScene(scene, path, progress);
        auto* speed = static_cast<KxOpSpeedElement*>(
            KxOpElementTable::GetOrCreate(&scene->elements, KxOpSpeedElement::GetClass()->index));
        speed->value = 0.25;
        // Kept along with subScene so that a test can compare addresses after a conversion: equal
        // addresses mean that the objects were moved into the native scene and not copied.
        loadedSpeed = speed;
        scene->savedFileName.Assign(u"plant.lines");
        if (withCurrentView) {
            auto* current = static_cast<KxOpCurrentViewElement*>(
                KxOpElementTable::GetOrCreate(&scene->elements, KxOpCurrentViewElement::GetClass()->index));
            current->GetView().GetViewPoint() = storedView;
            // A mode chosen to be recognised later: finding 2 in the converted scene shows that
            // the loaded clip planes were kept.
            current->GetView().GetClipPlanes().SetMode(2);
        }
        subScene = new KxOpScene("kxtest_sub");
        scene->AdoptSubScene(subScene);
        return result;
    }

    bool withCurrentView = false;
    KxNvViewPoint storedView;
    KxNvViewPoint initialView;
    std::string xref;
    KxOpSpeedElement* loadedSpeed = nullptr;
    KxOpScene* subScene = nullptr;
};

// The position alone is not enough: the mask must have the camera bit for Has to report it. Tests
// tell views apart by x, with 4 for the stored view and 9 for the initial one.
KxNvViewPoint CameraAt(double x) {
    KxNvViewPoint viewpoint;
    viewpoint.camera.position = {x, 2, 3};
    viewpoint.mask |= KxNvViewPoint::eCamera;
    return viewpoint;
}

class NativeConversionTest : public SceneLoaderTest {
protected:
    void SetUp() override {
        KxOpSceneProps::Init();
        // The base SetUp calls Init a second time. The component counts its users, so this outer
        // Init keeps it running until the Term after UnloadAll in TearDown.
        KxOpSceneConvertManager::Init();
        // The built-in plug-ins' options stay in the option tree: made before the memory count.
        KxOpPluginRegistry::CreateBuiltInPlugins();
        m_registered = new ForeignPlugin(eCAP_LOAD);
        // The registry takes the plug-in over and UnloadAll disposes of it, so the fixture keeps a
        // bare pointer that is not valid after TearDown.
        KxOpPluginRegistry::AddPlugin(m_registered);
        // Defined with the value 5 before the memory count starts; the cache information test
        // looks for this value and then changes it.
        KxUOptionSet::DefineGlobalInt32(kConversionOption, 5, 0, 1, nullptr, nullptr);
        SceneLoaderTest::SetUp();
    }
    void TearDown() override {
        SceneLoaderTest::TearDown();
        KxUOptionSet::RemoveGlobalOption(kConversionOption);
        KxOpPluginRegistry::UnloadAll();
        KxOpSceneConvertManager::Term();
        KxOpSceneProps::Term();
    }
    static constexpr const char* kConversionOption = "model.kxtest_conversion.level";
    ForeignPlugin* m_registered = nullptr;  // the registry's
};

TEST_F(NativeConversionTest, AForeignSceneLoadsAsANativeSceneWithEverythingItCarried) {
    ASSERT_NE(KxOpSceneConversion::Get(), nullptr) << "the registry installs the native conversion";
    const std::string xref = m_dir.File("part.lines");
    WriteText(xref, "part");
    struct Case {
        const char* name;
        uint32_t bits;
        bool withCurrentView;
        double cameraX;  // of the converted scene's current view; 0 for none
        int32_t clipMode;
    };
    // The expected clip mode of a newly made view is read from a default set, so the table need
    // not assume its number.
    const KxOaClipPlaneSet plain;
    // The first case mixes two sources: the camera at 9 comes from the initial view and the clip
    // mode 2 from the loaded current view. Without a loaded view, a new one is made around the
    // initial view. Without the bit, the loaded view stays at 4, or there is no current view at
    // all.
    const Case cases[] = {
        {"initial view kept with the loaded clip planes", eCAP_LOAD | eCAP_INITIAL_VIEW, true, 9, 2},
        {"initial view into a new current view", eCAP_LOAD | eCAP_INITIAL_VIEW, false, 9, plain.GetMode()},
        {"the current view as loaded", eCAP_LOAD, true, 4, 2},
        {"no current view made", eCAP_LOAD, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForeignPlugin plugin(c.bits);
        plugin.partition = Model();
        plugin.withCurrentView = c.withCurrentView;
        plugin.storedView = CameraAt(4);
        plugin.initialView = CameraAt(9);
        plugin.xref = xref;
        // This file is never written: ReadScene takes what it loads from the plug-in's members and
        // does not open the path. The referenced part.lines does exist.
        const std::string path = m_dir.File("plant.lines");
        const KxOpFileRequest request(Wide(path).c_str(), nullptr, 0);
        KxOpScene* loaded = nullptr;
        ASSERT_EQ(plugin.LoadSceneWithLoader(nullptr, request, 0, false, nullptr, &loaded), 0u);
        std::unique_ptr<KxOpScene> scene(loaded);
        // The title, elements, partition and sub-scene checked below must therefore belong to the
        // native scene by now.
        EXPECT_EQ(plugin.deletedScenes, 1) << "the foreign scene went";
        auto* zav = dynamic_cast<KxOpSceneZav*>(scene.get());
        ASSERT_NE(zav, nullptr);
        ASSERT_NE(scene->GetPlugin(), nullptr);
        EXPECT_STREQ(scene->GetPlugin()->GetName(), "kxfile");
        EXPECT_EQ(scene->GetPartition(), plugin.partition);
        KxUString title;
        EXPECT_NE(zav->GetTitle(&title), 0);
        EXPECT_EQ(Narrow(title.GetData()), "Plant 7");
        EXPECT_EQ(scene->GetGuid().Data1, 0x1234u);
        EXPECT_EQ(Narrow(scene->savedFileName.GetData()), "plant.lines");
        EXPECT_EQ(KxOpElementTable::Get(&scene->elements, KxOpSpeedElement::GetClass()->index),
                  plugin.loadedSpeed);
        ASSERT_EQ(scene->GetSubScenes().GetLength(), 1);
        EXPECT_EQ(scene->GetSubScenes().GetAt(0), plugin.subScene);
        auto* current = static_cast<KxOpCurrentViewElement*>(
            KxOpElementTable::Get(&scene->elements, KxOpCurrentViewElement::GetClass()->index));
        // The 0 is a mark in the table and not a position, so the exact comparison holds. The loop
        // goes on to the next case because there is no view to look into.
        if (c.cameraX == 0) {
            EXPECT_EQ(current, nullptr);
            continue;
        }
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->GetView().GetViewPoint().Has(KxNvViewPoint::eCamera));
        EXPECT_EQ(current->GetView().GetViewPoint().camera.position.x, c.cameraX);
        EXPECT_EQ(current->GetView().GetClipPlanes().GetMode(), c.clipMode);
    }
}

TEST_F(NativeConversionTest, ALoadCompletesTheCacheInformation) {
    const std::string xref = m_dir.File("part.lines");
    // Five bytes, which is the size the recorded reference must have.
    WriteText(xref, "part!");
    ForeignPlugin* plugin = m_registered;
    plugin->partition = Model();
    plugin->xref = xref;
    const KxOpFileRequest request(Wide(m_dir.File("plant.lines")).c_str(), nullptr, 0);
    KxOpCacheInfo info;
    KxOpScene* loaded = nullptr;
    ASSERT_EQ(plugin->LoadSceneWithLoader(nullptr, request, 0, false, &info, &loaded), 0u);
    // The scene goes before the information is examined, so nothing in the information may depend
    // on it.
    delete loaded;
    EXPECT_STREQ(info.name.GetData(), "kxtest_lines");
    EXPECT_EQ(info.version, 3);
    ASSERT_EQ(info.dependencies.GetLength(), 1);
    EXPECT_STREQ(info.dependencies[0]->name.GetData(), "kxfile");
    EXPECT_EQ(info.dependencies[0]->version, KxOpZorPlugin::kBuiltInVersion);
    ASSERT_EQ(info.references.GetLength(), 1);
    EXPECT_EQ(Narrow(info.references[0]->resolvedPath.GetData()), xref);
    EXPECT_EQ(info.references[0]->size, 5u);
    EXPECT_NE(info.references[0]->time, 0);
    const KxOpCacheOptionValue* recorded = nullptr;
    // The position of the test's option among the recorded ones is not fixed, so it is searched
    // for by its path.
    for (int32_t i = 0; i < info.optionValues.GetLength(); ++i)
        if (std::string(info.optionValues[i]->path.GetData()) == kConversionOption)
            recorded = info.optionValues[i];
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->value.GetInt32(), 5);
    // Nothing has changed since the load, so the answer is 0. Next, the option goes from the
    // recorded 5 to 6, and that difference alone turns the answer to 1.
    EXPECT_EQ(info.IsOutOfDate(nullptr, nullptr, nullptr), 0);
    KxUOptionSet::SetGlobalInt32(kConversionOption, 6);
    EXPECT_EQ(info.IsOutOfDate(nullptr, nullptr, nullptr), 1) << "the recorded option changed";
}

}  // namespace scene_loader_test
