/*
 * Drives a document kernel through opening files of several kinds and checks what it then holds:
 * models, scene, file name, undo names, events and reported errors. The fixture starts the
 * kernel's services, loads a test plug-in library and writes small input files into a temporary
 * folder; each test opens such files and looks at the kernel, usually through a progress object
 * that records errors. Derived fixtures add the converted-model cache or feed sets built in memory
 * straight to the set loader. Load counters inside the plug-in library show whether a model was
 * read again or reused. Services must be up before the kernel is created, and the kernel must be
 * gone before they end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/aggregate_model_definition.h"
#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/vav_testing.h"
#include "formats/scenes/zoc_cache.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/auto_lock.h"
#include "kernel/file_database_element_testing.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_open.h"
#include "kernel/kernel_progress.h"
#include "kernel/kernel_testing.h"
#include "kernel/lights_element.h"
#include "kernel/model_action.h"
#include "kernel/node_overrides_element.h"
#include "kernel/scratch_geom_page_file.h"
#include "math/line_plane.h"
#include "math/transform.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/sys_library.h"
#include "scene/group.h"
#include "scene/guid_store.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "testing/temp_dir.h"
#include "views/saved_views_element.h"
#include "views/view_testing.h"
#include "views/view_value_element.h"

namespace kernel_open_test {
namespace {

namespace fs = std::filesystem;
using kernel_testing::NoticeLog;
using kernel_testing::RecordingWatcher;
using zor_plugin_testing::Wide;

// Goes through fs::path, so the result has the platform's narrow path encoding and can be compared
// with the paths the tests wrote. Null gives an empty string.
std::string Narrow(const char16_t* text) {
    return fs::path(std::u16string(text ? text : u"")).string();
}

// One reported error. The text is an owned copy, so it can be examined after the open has
// returned.
struct Error {
    int32_t code;
    std::u16string text;
};

// Records the errors reported to it; cancels when a step naming cancelOn begins.
class RecordingProgress : public KxOpKernelProgress {
public:
    // Starts without a kernel. One test relies on this: the load has to attach its own kernel
    // while it runs and detach it at the end.
    RecordingProgress() : KxOpKernelProgress(nullptr) {}
    using KxOpKernelProgress::BeginStep;
    // Overriding one overload hides the base's others, which is why the using declaration stands
    // above.
    void BeginStep(double fraction, const char16_t* text) override {
        // The base sees the step first, so a Cancel below falls inside the step that has just
        // begun.
        KxOpKernelProgress::BeginStep(fraction, text);
        // The empty check is needed because find of an empty string returns 0, which would cancel
        // at the first step with a text.
        if (!cancelOn.empty() && text && std::u16string(text).find(cancelOn) != std::u16string::npos)
            Cancel();
    }
    bool OnProgress(double, double) override { return true; }
    bool OnError(int32_t code, const char16_t* text, int32_t) override {
        // A null text is kept as an empty string, so the error still counts in errors.size() and
        // CountCode.
        errors.push_back({code, text ? text : u""});
        return true;
    }
    // How often kernel message number was reported for the file.
    int32_t Count(int32_t number, const std::string& file) const {
        // Builds the text the kernel itself would format for this number and file, so the tests
        // depend on message numbers and not on wording.
        KxUString expected;
        // -1 matches no expected count, so a message that cannot be formatted fails the test
        // instead of passing as "reported 0 times".
        if (!KxOpKernel::FormatKernelText(number, Wide(file).c_str(), false, &expected)) return -1;
        int32_t count = 0;
        // rfind with position 0 can match at the start only, which makes this a prefix test: a
        // report may carry further text after the message and still count.
        for (const Error& e : errors)
            if (e.text.rfind(expected.GetData(), 0) == 0) ++count;
        return count;
    }
    // Counts by the code passed to OnError, whatever the text. For a set with two absent members,
    // CountCode(64) is 2 while Count(3, file) is 1 for each file.
    int32_t CountCode(int32_t code) const {
        int32_t count = 0;
        for (const Error& e : errors) count += e.code == code;
        return count;
    }
    // For messages that name no file. Unlike Count, the whole text has to be equal.
    int32_t CountText(int32_t number) const {
        KxUString expected;
        if (!KxOpKernel::FormatKernelText(number, nullptr, false, &expected)) return -1;
        int32_t count = 0;
        for (const Error& e : errors)
            if (e.text == expected.GetData()) ++count;
        return count;
    }

    // Grows over all opens that share this object. Tests that need the errors of one open alone
    // use a new RecordingProgress.
    std::vector<Error> errors;
    std::u16string cancelOn;
};

// The document kernel with its module, the document plug-in and the test plug-in library (models
// ".kxm", file sets ".kxs"), over a temporary folder.
class KxOpKernelOpen : public ::testing::Test {
protected:
    // m_dir is already constructed when m_plugins takes its path, because members are initialized
    // in the order of their declaration. The body then brings up resources, texts and the kernel's
    // statics, registers the plug-ins and creates the kernel last.
    KxOpKernelOpen() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxUPtrVector<KxOpPlugin> loaded;
        // The library is used twice: the registry loads it for its plug-ins, and the handle opened
        // below gives access to its exported counters.
        const std::u16string library = Wide(KX_TEST_MODEL_PLUGIN);
        if (KxOpPluginRegistry::LoadPluginLibrary(library.c_str(), &loaded))
            KxOpPluginRegistry::RegisterLoadedPlugins(loaded, library.c_str());
        m_module = KxUSysLoadLibrary(library.c_str());
        if (m_module) {
            // These point at variables inside the library, so a test sees the plug-in's own
            // counting. Tests compare with a value taken beforehand, since earlier opens may
            // already have raised it.
            loads = static_cast<int*>(KxUSysGetProcAddress(m_module, "kx_test_model_loads"));
            cachedLoads = static_cast<int*>(KxUSysGetProcAddress(m_module, "kx_test_cached_loads"));
        }
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~KxOpKernelOpen() override {
        // The kernel goes explicitly before the two Term calls. Left to its unique_ptr it would be
        // destroyed only after this body, when the services have ended.
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    void SetUp() override {
        // These checks stand here and not in the constructor because a googletest ASSERT returns
        // from its function, which a constructor does not allow; a failure here also keeps the
        // test body from running.
        ASSERT_NE(loads, nullptr) << "the test model plug-in did not load";
        ASSERT_NE(KxOpPluginRegistry::FindFilePlugin(u"m.kxm", 1), nullptr);
        ASSERT_NE(KxOpPluginRegistry::FindFilePlugin(u"m.kxs", 1), nullptr);
    }

    // Writes the text form the test plug-in reads: for units 0 and 3 objects, the lines "kxmodel",
    // "units 0" and "objects 3". Writing a name again replaces the file, which is how tests alter
    // a model after it was loaded.
    std::string WriteModel(const std::string& name, int32_t units, int32_t objects) {
        const std::string path = m_dir.File(name);
        std::ofstream(path) << "kxmodel\nunits " << units << "\nobjects " << objects << "\n";
        return path;
    }
    // Binary mode keeps the bytes exactly as given, which the truncated and damaged inputs need;
    // text mode may translate line ends on some platforms.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string WriteSet(const std::string& name, const std::vector<std::string>& models) {
        std::string text;
        // One path a line, with a line feed after the last as well: {a, b} becomes "a\nb\n".
        for (const std::string& m : models) text += m + "\n";
        return WriteFile(name, text);
    }
    // A file set through the built-in file-set plug-in's writer, one reference a model, the
    // references' scene GUIDs given or null.
    std::string WriteVav(const std::string& name, const std::vector<std::string>& models,
                         const std::vector<KxUGuid>& guids = {}) {
        KxOpSceneSet set;
        for (size_t i = 0; i < models.size(); ++i) {
            auto* reference = new KxOpSceneRef;
            reference->path.Assign(Wide(models[i]).c_str());
            // guids may be shorter than models. With three models and two GUIDs, the third
            // reference keeps its default GUID.
            if (i < guids.size()) reference->sceneGuid = guids[i];
            set.references.PushBack(reference);
        }
        const std::string path = m_dir.File(name);
        auto* plugin = static_cast<KxOpVavPlugin*>(KxOpPluginRegistry::GetFileSetPlugin());
        // EXPECT and not ASSERT, since ASSERT's plain return does not compile in a function that
        // returns a string.
        EXPECT_EQ(vav_testing::WriteSet(plugin, path, &set, nullptr), (std::vector<int32_t>{0, 0, 0}));
        set.Clear();
        return path;
    }
    // A native document of nodes named nodes, each with its properties, through our writer.
    std::string WriteDocument(const std::string& name, int32_t nodes) {
        zor_testing::Model model;
        model.nodes = nodes;
        model.propertyEvery = 1;
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        return path;
    }
    // In these tests a result under 64 is a success, and the low six bits may be set even then.
    // Failures lie in the bits of 0xffc0, such as 64, 128, 256 or 1024, so tests mask with it
    // before comparing: 128 + 3 would still compare as 128.
    uint32_t Open(const std::string& path, KxOpProgress* progress) {
        return kernel->Open(Wide(path).c_str(), progress);
    }
    std::string FileName() const {
        const char16_t* name = kernel->GetCurrentFile().GetPath();
        return name ? Narrow(name) : std::string();
    }
    // Nothing of a model is left: no model, no scene, no name, no undo.
    void ExpectEmpty() {
        // Used after opens that fail once the former document is gone. It uses EXPECT throughout,
        // so one run shows everything that was left behind.
        EXPECT_EQ(kernel->GetModelCount(), 0);
        EXPECT_EQ(kernel->GetScene(), nullptr);
        EXPECT_EQ(FileName(), "");
        KxUString name;
        EXPECT_FALSE(kernel->GetUndoName(&name));
    }
    // The scene of a test model: the "Model" group's object count.
    static int32_t ObjectsOf(KxOpModel* model) {
        // -1 stands for a scene without the expected group, so it cannot be mistaken for a model
        // of 0 objects. Tests give their models different object counts and tell them apart by
        // this number.
        KxOaPartition* partition = model->GetPartition();
        if (!partition || partition->Children().GetLength() == 0) return -1;
        auto* group = dynamic_cast<KxOaGroup*>(partition->Children()[0]);
        return group ? group->Children().GetLength() : -1;
    }

    // Has to stay before m_plugins, whose initializer uses its path.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    void* m_module = nullptr;
    // Both stay null if the library or its symbol is not found; SetUp checks loads, and the cache
    // fixture checks cachedLoads, before a test reads through them.
    int* loads = nullptr;
    int* cachedLoads = nullptr;
    std::unique_ptr<KxOpKernel> kernel;
};

TEST_F(KxOpKernelOpen, ANativeDocumentOpensAsOneModelWithEventsInOrder) {
    const std::string path = WriteDocument("plant.zor", 10000);
    NoticeLog log;
    // All four watchers write to one log, so notices from different sources can be put in one
    // order. This one follows the kernel's reset changes; the other three pass no flags and watch
    // one event object each.
    RecordingWatcher changes("lock", &log, kernel.get(), KxOpChangeFlags::eResetMask);
    RecordingWatcher load("load", &log, kernel.get(), 0);
    RecordingWatcher sheet("sheet", &log, kernel.get(), 0);
    RecordingWatcher name("name", &log, kernel.get(), 0);
    load.AddObjectWatch(kernel->GetLoadFileEvent());
    sheet.AddObjectWatch(kernel->GetActiveSheetEvent());
    name.AddObjectWatch(kernel->GetCurrentFilenameChangedEvent());
    // -1 shows afterwards that the sheet notice never came. The flag is read inside the callback
    // because the test is about its value at that moment.
    int32_t phaseOnLoad = -1;
    sheet.onNotify = [&](uint32_t, int32_t) { phaseOnLoad = kernel->GetActiveSheetEvent()->flag; };
    RecordingProgress progress;
    KxOpKernel* progressKernel = nullptr;
    std::u16string loadName;
    // The kernel on the progress and the path on the event exist during the load only, so both are
    // copied here; the checks after the open expect them to be null again.
    load.onNotify = [&](uint32_t, int32_t) {
        progressKernel = progress.GetKernel();
        loadName = kernel->GetLoadFileEvent()->GetPath();
    };
    const uint32_t result = Open(path, &progress);
    EXPECT_LT(result, 64u);
    ASSERT_EQ(kernel->GetModelCount(), 1);
    KxOaPartition* partition = kernel->GetSceneSet()->models[0]->GetPartition();
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(kernel->GetScene(), partition);
    ASSERT_EQ(partition->Children().GetLength(), 1);
    auto* group = dynamic_cast<KxOaGroup*>(partition->Children()[0]);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Children().GetLength(), 10000);
    KxUString last;
    // The last node's name proves more than the count does: the nodes also kept the order in which
    // they were written.
    group->Children()[9999]->GetUserName(&last);
    EXPECT_EQ(std::u16string(last.GetData()), u"Node 9999");
    ASSERT_NE(partition->GetGuidStore(), nullptr);
    EXPECT_EQ(partition->GetGuidStore()->GetCount(), 3u);
    EXPECT_EQ(FileName(), path);
    EXPECT_EQ(kernel->GetCurrentFile().GetSize(), fs::file_size(path));
    // A document without lights gets two, and one light item each.
    EXPECT_EQ(partition->Lights().GetLength(), 2);
    // Checked first because the next statement takes the class's index through this pointer.
    ASSERT_NE(KxOpLightsElement::GetClass(), nullptr);
    auto* lights = dynamic_cast<KxOpLightsElement*>(kernel->GetElement(KxOpLightsElement::GetClass()->index));
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights->GetRoot()->GetChildCount(), 2);
    KxUString undo;
    // Opening a document is no edit: nothing can be undone or redone, and the document does not
    // count as modified.
    EXPECT_FALSE(kernel->GetUndoName(&undo));
    EXPECT_FALSE(kernel->GetRedoName(&undo));
    EXPECT_FALSE(kernel->IsModified());
    EXPECT_FALSE(kernel->IsContentModified());
    // The open has to leave the busy count balanced and no state current, or later work would run
    // as if still inside the load.
    EXPECT_EQ(kernel->GetBusyDepth(), 0);
    EXPECT_EQ(KxOpState::GetCurrent(), nullptr);
    EXPECT_EQ(kernel->GetLoadFileEvent()->GetPath(), nullptr) << "the load's name is the load's only";
    EXPECT_EQ(loadName, Wide(path));
    EXPECT_EQ(progressKernel, kernel.get()) << "passwords are offered from the loading document";
    EXPECT_EQ(progress.GetKernel(), nullptr);
    // After the reset's own notices: the load's change, then its events.
    std::vector<std::string> order;
    // Runs of notices from one watcher become one entry: lock, lock, load, sheet, name gives lock,
    // load, sheet, name. Only the last four entries are compared, since the reset before the load
    // sends notices of its own.
    for (const kernel_testing::Notice& n : log)
        if (order.empty() || order.back() != n.who) order.push_back(n.who);
    const std::vector<std::string> tail = {"lock", "load", "sheet", "name"};
    ASSERT_GE(order.size(), tail.size()) << kernel_testing::Describe(log);
    EXPECT_EQ(std::vector<std::string>(order.end() - 4, order.end()), tail) << kernel_testing::Describe(log);
    EXPECT_EQ(phaseOnLoad, 1);
    EXPECT_TRUE(progress.errors.empty());
}

TEST_F(KxOpKernelOpen, ADocumentsLightsAndFileDatabaseComeBack) {
    KxOpSceneZav scene;
    zor_testing::FillScene(&scene, {});
    // Two lights of the document's own, unlike the default ones.
    for (double x : {1.0, -1.0}) {
        // The color's parts are exact in binary, so the test can compare the one it reads back
        // with plain equality.
        auto* light = new KxOaDistantLight(KxLVec3f{x, 0.0, 0.0});
        light->diffuse = {0.25, 0.5, 0.75};
        scene.GetPartition()->AddLight(light);
    }
    KxOpElementList files;
    auto* database = static_cast<KxOpFileDatabaseElement*>(
        KxOpElementTable::GetOrCreate(&files.elements, KxOpFileDatabaseElement::GetClass()->index));
    // The SQL below needs an open connection, and the element is expected to have one after this
    // call.
    database->PrepareUndo();
    ASSERT_NE(database->connection, nullptr);
    ASSERT_EQ(file_database_testing::Sql(database->connection,
                                         "CREATE TABLE rooms(id INTEGER PRIMARY KEY, name TEXT);"
                                         "INSERT INTO rooms VALUES (1, 'Hall'), (2, 'Plant room')"),
              SQLITE_OK);
    // ORDER BY fixes the row order, so the rows can be compared as one string before saving and
    // after reading.
    const std::string query = "SELECT id, name FROM rooms ORDER BY id";
    const std::string rows = file_database_testing::Rows(database->connection, query);
    // The rows are already copied into a string, so the connection is no longer needed for the
    // comparison at the end.
    database->CloseDatabase();
    const std::string path = m_dir.File("rooms.zor");
    KxOpFileInfo info;
    zor_plugin_testing::Sheets(&info, path, 1);
    ASSERT_EQ(zor_plugin_testing::Save(m_plugins.plugin, {&scene}, path, &info, nullptr, &files),
              (std::vector<int32_t>{0, 0, 0}));

    EXPECT_LT(Open(path, nullptr), 64u);
    ASSERT_EQ(kernel->GetModelCount(), 1);
    // The count alone would not do, because a document without lights gets two default ones. The
    // diffuse value of 0.5 shows that these are the document's own, and the count that no default
    // lights were added to them.
    const KxUPtrVector<KxOaLight>& lights = kernel->GetScene()->Lights();
    ASSERT_EQ(lights.GetLength(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        auto* light = dynamic_cast<KxOaDistantLight*>(lights[i]);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->diffuse.y, 0.5);
    }
    auto* items = dynamic_cast<KxOpLightsElement*>(kernel->GetElement(KxOpLightsElement::GetClass()->index));
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->GetRoot()->GetChildCount(), 2);
    auto* read = dynamic_cast<KxOpFileDatabaseElement*>(
        kernel->GetElement(KxOpFileDatabaseElement::GetClass()->index));
    ASSERT_NE(read, nullptr);
    KxUSQLiteConnection* connection = read->OpenDatabase();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(file_database_testing::Rows(connection, query), rows);
    read->CloseDatabase();
}

TEST_F(KxOpKernelOpen, SavedViewsAndPlanAndSectionValuesComeBackMoveWithTheModelAndUndo) {
    KxOpSceneZav scene;
    zor_testing::FillScene(&scene, {});
    auto* views = static_cast<KxOpSavedViewsElement*>(
        KxOpElementTable::GetOrCreate(&scene.elements, KxOpSavedViewsElement::GetClass()->index));
    // The tree stays with the test; clones go into the scene. The originals are thus at hand,
    // unchanged, to compare with what is read back.
    const std::unique_ptr<KxOpFolderItem> tree(view_testing::SampleTree());
    for (int32_t i = 0; i < tree->GetChildCount(); ++i)
        KxOpSavedItemsElement::AddItem(views, tree->GetChild(i)->Clone());
    auto* plan = static_cast<KxOpPlanViewElement*>(
        KxOpElementTable::GetOrCreate(&scene.elements, KxOpPlanViewElement::GetClass()->index));
    plan->GetView().GetViewPoint().mask = KxNvViewPoint::eCamera;
    // y is 0 here, so the later shift by 10 along y has to give exactly 10.
    plan->GetView().GetViewPoint().camera.position = {0, 0, 50};
    auto* section = static_cast<KxOpSectionViewElement*>(
        KxOpElementTable::GetOrCreate(&scene.elements, KxOpSectionViewElement::GetClass()->index));
    section->GetView().GetClipPlanes().SetEnabled(true);
    // A plane with normal along y through y = 3, so at distance 3; the shift by 10 has to bring it
    // to 13.
    section->GetView().GetClipPlanes().SetPlane(1, {0, 1, 0}, {0, 3, 0}, 0, true);
    // Values copied before saving, to compare with the kernel's values after the round trip.
    const KxOpAnonView planValue(plan->GetView());
    const KxOpAnonView sectionValue(section->GetView());
    const std::string path = m_dir.File("views.zor");
    KxOpFileInfo info;
    zor_plugin_testing::Sheets(&info, path, 1);
    ASSERT_EQ(zor_plugin_testing::Save(m_plugins.plugin, {&scene}, path, &info, nullptr, nullptr),
              (std::vector<int32_t>{0, 0, 0}));

    ASSERT_LT(Open(path, nullptr), 64u);
    ASSERT_NE(kernel->GetPlanView(), nullptr);
    ASSERT_NE(kernel->GetSectionView(), nullptr);
    EXPECT_TRUE(kernel->GetPlanView()->Equals(planValue));
    EXPECT_TRUE(kernel->GetSectionView()->Equals(sectionValue));
    auto* read =
        dynamic_cast<KxOpSavedViewsElement*>(kernel->GetElement(KxOpSavedViewsElement::GetClass()->index));
    ASSERT_NE(read, nullptr);
    const KxOpGroupItem* root = read->GetRoot();
    ASSERT_EQ(root->GetChildCount(), 3);
    const auto* view = dynamic_cast<const KxOpView*>(root->GetChild(0));
    ASSERT_NE(view, nullptr);
    const auto* original = static_cast<const KxOpView*>(tree->GetChild(0));
    // Whole values are compared, so the view point and the clip planes are covered together.
    EXPECT_TRUE(view->GetValue().Equals(original->GetValue()));
    // Every shape comes back in its order, the kinds newer than the document's version too.
    ASSERT_EQ(view->GetRedlines().GetCount(), original->GetRedlines().GetCount());
    // Guards the loop below: a sample tree with few or no shapes would otherwise pass while
    // proving little.
    EXPECT_GE(view->GetRedlines().GetCount(), 9);
    for (int32_t i = 0; i < original->GetRedlines().GetCount(); ++i) {
        const KxOpRedline* shape = original->GetRedlines().GetAt(i);
        EXPECT_TRUE(view->GetRedlines().GetAt(i)->IsEqual(*shape)) << i;
        EXPECT_EQ(view->GetRedlines().GetAt(i)->world3d, shape->world3d) << i;
    }
    EXPECT_EQ(dynamic_cast<const KxOpCutView*>(root->GetChild(1))->delay, 2.5);
    EXPECT_EQ(dynamic_cast<const KxOpAnimView*>(root->GetChild(2))->loop, 1u);

    // Other kinds of action change nothing; a transform moves every stored camera and plane.
    KxOpModelAction filter(KxOpModelAction::eFilter);
    // The filter action comes first, while the values still equal the saved ones, so a change by
    // the wrong kind of action cannot hide behind the transform.
    kernel->ApplyModelAction(filter);
    EXPECT_TRUE(kernel->GetPlanView()->Equals(planValue));
    KxLTransform3f shift;
    const KxLVec3f by{0, 10, 0};
    KxLTransform3f::Translate(&shift, &by);
    KxOpModelAction moved(shift, 0);
    kernel->ApplyModelAction(moved);
    EXPECT_EQ(kernel->GetPlanView()->GetViewPoint().camera.position.y, 10.0);
    KxLPlane3f planes[6];
    // Active planes are packed from the front of the array: the plane was set in slot 1, but as
    // the one active plane it is read from planes[0].
    ASSERT_EQ(kernel->GetSectionView()->GetClipPlanes().GetActivePlanes(planes), 1);
    EXPECT_EQ(planes[0].distance, 13.0);
    // The pointer was taken before the action, so the stored view itself has to move in place; its
    // camera goes from y = 2 to y = 12.
    EXPECT_EQ(view->GetValue().GetViewPoint().camera.position.y, 12.0);
    ASSERT_EQ(view->GetValue().GetClipPlanes().GetActivePlanes(planes), 2);

    // An edit of the plan value undoes.
    const KxOpAnonView movedPlan(*kernel->GetPlanView());
    kernel->BeginEdit(u"Plan");
    {
        // The inner block ends the lock before EndEdit closes the edit. The lock's registration is
        // also what GetElementForEdit takes to hand out an element that may be changed.
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpPlanViewElement::GetClass(), kernel.get(), 0, nullptr);
        auto* edited = static_cast<KxOpPlanViewElement*>(
            kernel->GetElementForEdit(KxOpPlanViewElement::GetClass()->index, lock.GetRegistration()));
        ASSERT_NE(edited, nullptr);
        edited->GetView().GetViewPoint().camera.position.x = -4;
    }
    kernel->EndEdit();
    EXPECT_FALSE(kernel->GetPlanView()->Equals(movedPlan));
    ASSERT_TRUE(kernel->Undo());
    // The view is fetched again after the undo and not kept from before, since undo may put
    // another element in its place.
    ASSERT_NE(kernel->GetPlanView(), nullptr);
    EXPECT_TRUE(kernel->GetPlanView()->Equals(movedPlan));
}

// A chunk whose body is given bytes, the stream header among them, written as they are.
class RawChunk : public KxUWriteChunk {
public:
    RawChunk(KxUWriteChunkStream* owner, const char* name, std::string bytes)
        : KxUWriteChunk(owner, name), m_bytes(std::move(bytes)) {}
    // Nothing is written ahead of the body, because the given bytes already hold the stream
    // header.
    bool BeginWrite(bool, bool) override { return true; }
    // Bypasses the stream passed in and writes to the sink's file directly, so nothing is added to
    // the bytes. The outcome is kept in m_written, as this method returns nothing, and EndWrite
    // reports it.
    void WriteBody(KxUWriteStream&) override {
        m_written = owner->sink.file->Write(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    bool EndWrite() override { return m_written; }

private:
    std::string m_bytes;
    bool m_written = false;
};

// The body of the chunk named name becomes bytes, in the chunk's place; a chunk the document
// does not write is added.
zor_plugin_testing::Change PlaceRawChunk(std::string name, std::string bytes) {
    // Captures copies of the name and bytes, since the returned function runs later, during the
    // write, when this function's arguments are gone.
    return [name, bytes](KxOpZavWriteChunkStream& out) {
        // The code counts on the constructor having put the new chunk at the end of out's list:
        // last is its index, and the search covers the chunks before it.
        auto* raw = new RawChunk(&out, name.c_str(), bytes);
        const int32_t last = out.GetChunkCount() - 1;
        for (int32_t i = 0; i < last; ++i) {
            if (name != out.sink.chunks[i]->name.GetData()) continue;
            // With chunks A, B, C and the raw one at index 3, a match on B deletes B, puts the raw
            // chunk at index 1 and cuts the list to 3: A, raw, C. Without the Resize the raw chunk
            // would be listed twice. If no name matches, it simply stays last.
            delete out.sink.chunks[i];
            out.sink.chunks[i] = raw;
            out.sink.chunks.Resize(last);
            return;
        }
    };
}

TEST_F(KxOpKernelOpen, FailedOpensReportTheirMessageAndLeaveTheRightDocument) {
    const std::string good = WriteDocument("good.zor", 12);
    const std::string bytes = ReadFile(good);
    ASSERT_GT(bytes.size(), 64u);
    std::string flipped = bytes;
    // From a third of the way in, every 97th byte changes. The XOR value is not zero, so each
    // touched byte really differs, while the first third stays intact.
    for (size_t i = bytes.size() / 3; i < bytes.size(); i += 97) flipped[i] = char(flipped[i] ^ 0x5a);
    struct Case {
        const char* name;
        std::string path;
        // The expected bits after masking with 0xffc0; message is the kernel message number
        // reported for the path.
        uint32_t code;
        int32_t message;
        // True where the open fails before the current document is given up: no such file, or no
        // plug-in for it. Where a plug-in was found and its read failed, the former document is
        // gone as well.
        bool keepsDocument;
    };
    const Case cases[] = {
        {"missing", m_dir.File("absent.zor"), 64, 3, true},
        {"no plug-in reads it", WriteFile("notes.unknown", "text"), 1024, 2, true},
        {"truncated", WriteFile("cut.zor", bytes.substr(0, bytes.size() / 2)), 128, 4, false},
        {"empty", WriteFile("empty.zor", ""), 64, KxOpKernel::ResultMessage(64), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case, since some cases leave the kernel empty and the check needs a
        // document to keep or to lose.
        ASSERT_LT(Open(good, nullptr), 64u);
        RecordingProgress progress;
        const uint32_t result = Open(c.path, &progress);
        EXPECT_EQ(result & 0xffc0, c.code);
        EXPECT_EQ(progress.Count(c.message, c.path), 1);
        if (c.keepsDocument) {
            EXPECT_EQ(kernel->GetModelCount(), 1);
            EXPECT_EQ(FileName(), good);
        } else {
            ExpectEmpty();
        }
        EXPECT_EQ(kernel->GetBusyDepth(), 0);
    }
    // Damage anywhere gives a failure code with its message, or a document of what was read.
    RecordingProgress progress;
    const uint32_t result = Open(WriteFile("flipped.zor", flipped), &progress);
    // Either outcome is allowed, because it depends on where the changed bytes fall. What may not
    // happen is a failure without a message, or a failure that leaves part of a document.
    if (result & 0xffc0) {
        EXPECT_FALSE(progress.errors.empty());
        ExpectEmpty();
    } else {
        EXPECT_EQ(kernel->GetModelCount(), 1);
    }
}

TEST_F(KxOpKernelOpen, ALineFeedNamesTheSheetAndAMissingSheetIsMessage54) {
    const std::string path = WriteDocument("sheets.zor", 5);
    RecordingProgress progress;
    // S is the id of the sheet that WriteDocument's file carries. The text after the line feed
    // selects the sheet and does not become part of the current file name.
    EXPECT_LT(kernel->Open(Wide(path + "\nS").c_str(), &progress), 64u);
    EXPECT_EQ(kernel->GetModelCount(), 1);
    EXPECT_EQ(FileName(), path);
    const uint32_t result = kernel->Open(Wide(path + "\nNoSuchSheet").c_str(), &progress);
    // The file itself is readable, yet the miss counts as a failure and the document that was open
    // is dropped, though it came from the same file.
    EXPECT_EQ(result & 0xffc0, 64u);
    EXPECT_EQ(progress.Count(54, path), 1);
    ExpectEmpty();
}

TEST_F(KxOpKernelOpen, AModelFileOpensThroughItsPlugin) {
    const std::string path = WriteModel("pump.kxm", KxOaUnit::eMillimetres, 7);
    // The counter belongs to the library and outlives one open, so only the difference is
    // meaningful.
    const int before = *loads;
    RecordingProgress progress;
    EXPECT_LT(Open(path, &progress), 64u);
    EXPECT_EQ(*loads, before + 1);
    ASSERT_EQ(kernel->GetModelCount(), 1);
    KxOpModel* model = kernel->GetSceneSet()->models[0];
    EXPECT_EQ(ObjectsOf(model), 7);
    EXPECT_EQ(model->units, KxOaUnit::eMillimetres);
    EXPECT_EQ(std::string(model->pluginName.GetData()), "kxtest_model");
    ASSERT_NE(model->GetScene()->GetPageFile(), nullptr);
    EXPECT_TRUE(model->GetScene()->GetPageFile()->IsClosing()) << "the load is over";
    EXPECT_EQ(Narrow(model->localPath.GetData()), path);
    // One stamp for the one source file. It holds the state of the file at the load, and
    // HasChanged is how a later open can tell that the file was touched.
    ASSERT_EQ(model->stamps.GetLength(), 1);
    EXPECT_FALSE(model->stamps[0]->HasChanged());
    // "x" where the object count belongs makes the read fail, with 128 as for the cut document,
    // and the pump model does not stay.
    const uint32_t damaged = Open(WriteFile("bad.kxm", "kxmodel\nunits 2\nobjects x\n"), &progress);
    EXPECT_EQ(damaged & 0xffc0, 128u);
    ExpectEmpty();
}

// The test plug-in's sets and the built-in VAV sets alike.
TEST_F(KxOpKernelOpen, AFileSetKeepsWhatLoadedReusesUnchangedModelsAndReloadsTouchedOnes) {
    using Models = std::vector<std::string>;
    // Each kind pairs an extension with the function that writes such a set, so the same steps run
    // for both formats.
    const struct {
        const char* extension;
        std::function<std::string(const std::string&, const Models&)> write;
    } kinds[] = {
        {".kxs", [this](const std::string& name, const Models& models) { return WriteSet(name, models); }},
        {".vav", [this](const std::string& name, const Models& models) { return WriteVav(name, models); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.extension);
        // Written again for each kind, since the former round changed b and then removed it. That
        // round also ended with an empty kernel, so all three models have to load afresh.
        const std::string a = WriteModel("a.kxm", 0, 3);
        const std::string b = WriteModel("b.kxm", 0, 4);
        const std::string c = WriteModel("c.kxm", 0, 5);
        const std::string set = kind.write(std::string("plant") + kind.extension, {a, b, c});
        RecordingProgress progress;
        int before = *loads;
        EXPECT_LT(Open(set, &progress), 64u);
        ASSERT_EQ(kernel->GetModelCount(), 3);
        EXPECT_EQ(*loads, before + 3);
        EXPECT_EQ(FileName(), set);
        EXPECT_EQ(ObjectsOf(kernel->GetSceneSet()->models[2]), 5);
        EXPECT_TRUE(progress.errors.empty()) << "a whole set reports nothing";

        before = *loads;
        EXPECT_LT(Open(set, &progress), 64u);
        EXPECT_EQ(kernel->GetModelCount(), 3);
        EXPECT_EQ(*loads, before) << "every unchanged model is reused";

        // A later modification time and another size: only that model is read again.
        WriteModel("b.kxm", 0, 40);
        // The rewrite alone may fall within the file system's time resolution, so the time is
        // moved on by 5 seconds as well. The size changes too, from "objects 4" to "objects 40".
        fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(5));
        before = *loads;
        EXPECT_LT(Open(set, &progress), 64u);
        EXPECT_EQ(*loads, before + 1);
        ASSERT_EQ(kernel->GetModelCount(), 3);
        EXPECT_EQ(ObjectsOf(kernel->GetSceneSet()->models[1]), 40);

        fs::remove(b);
        // A new progress object, so the single error counted below can only come from this open.
        RecordingProgress missing;
        EXPECT_LT(Open(set, &missing), 64u) << "a set of which some models load is a success";
        EXPECT_EQ(kernel->GetModelCount(), 2);
        EXPECT_EQ(missing.CountCode(64), 1);
        EXPECT_EQ(missing.Count(3, b), 1) << "the miss names the member";
        EXPECT_EQ(missing.errors.size(), 1u) << "the set itself is not damaged";
        EXPECT_EQ(FileName(), set);

        const std::string none =
            kind.write(std::string("none") + kind.extension, {m_dir.File("x.kxm"), m_dir.File("y.kxm")});
        RecordingProgress failing;
        // Partial success ends when no member loads: then the open fails, the former set is
        // dropped, and each missing member is still reported by name.
        EXPECT_NE(Open(none, &failing) & 0xffc0, 0u);
        ExpectEmpty();
        EXPECT_EQ(failing.CountCode(64), 2);
        EXPECT_EQ(failing.Count(3, m_dir.File("x.kxm")), 1);
        EXPECT_EQ(failing.Count(3, m_dir.File("y.kxm")), 1);
    }
}

TEST_F(KxOpKernelOpen, AVavSetOpensByTheBuiltInPluginAndItsEqualGuidsEndDistinct) {
    KxUGuid same;
    same.Data1 = 77;
    // Three models but two GUIDs: both files that exist share one GUID, and the reference to the
    // missing file has none given.
    const std::string set = WriteVav(
        "twins.vav", {WriteModel("left.kxm", 0, 2), WriteModel("right.kxm", 0, 3), m_dir.File("gone.kxm")},
        {same, same});
    RecordingProgress progress;
    EXPECT_LT(kernel->OpenFileSetSource(nullptr, &progress, Wide(set).c_str()), 64u);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    EXPECT_EQ(progress.CountCode(64), 1) << "the missing member";
    const KxUGuid& first = kernel->GetSceneSet()->models[0]->sceneGuid;
    const KxUGuid& second = kernel->GetSceneSet()->models[1]->sceneGuid;
    // It does not matter which twin keeps the given GUID, only that it survives on one of them and
    // the other gets a new one.
    EXPECT_TRUE(first.Equals(same) || second.Equals(same));
    EXPECT_FALSE(first.Equals(second));
    EXPECT_FALSE(first.IsNull());
    EXPECT_FALSE(second.IsNull());
    // A null path is a failure code and not a crash, even with no scene set passed.
    EXPECT_EQ(kernel->OpenFileSetSource(nullptr, &progress, nullptr), 64u);
}

// The converted-model cache switched on, its plug-in among the registry's.
class KxOpKernelOpenCached : public KxOpKernelOpen {
protected:
    void SetUp() override {
        // If an ASSERT in the base's SetUp fails, it returns from that function only, so the next
        // check is made here separately.
        KxOpKernelOpen::SetUp();
        ASSERT_NE(cachedLoads, nullptr);
        KxOpZocCache::Init();
        KxOpPluginRegistry::CreateBuiltInPlugins();
    }
    // googletest runs TearDown before the fixture's destructor, so the cache ends while the kernel
    // still exists.
    void TearDown() override { KxOpZocCache::Term(); }

    // The files the sheet of path depends on, and the GUIDs of their cache stores.
    std::pair<std::vector<std::string>, std::vector<uint32_t>> Dependencies(const std::string& path) {
        KxOpFileInfo info;
        // 1 means that the file's information was read. Any other answer, or a file without an
        // active sheet, gives two empty lists.
        if (KxOpReadFileInfo(Wide(path).c_str(), &info, nullptr) != 1 || !info.GetActiveSheet()) return {};
        KxOpSheetInfo* sheet = info.GetActiveSheet();
        sheet->innerId.Assign(sheet->id.GetData());
        KxUPtrVector<KxUString> files;
        std::vector<std::string> listed;
        if (kernel->ListReferencedFiles(sheet, &files))
            for (int32_t i = 0; i < files.GetLength(); ++i) listed.push_back(Narrow(files[i]->GetData()));
        // The strings belong to the caller and are deleted whether or not the listing reported
        // success.
        for (int32_t i = 0; i < files.GetLength(); ++i) delete files[i];
        KxUPtrVector<KxOaGuidStore> stores;
        kernel->CollectCacheGuidStores(sheet, &stores);
        std::vector<uint32_t> counts;
        for (int32_t i = 0; i < stores.GetLength(); ++i) {
            counts.push_back(stores[i]->GetCount());
            // The stores come with a reference held for the caller, so each is released once its
            // count has been taken.
            stores[i]->Release();
        }
        return {listed, counts};
    }
};

TEST_F(KxOpKernelOpenCached, ASecondOpenReadsTheCacheAndATouchedSourceConvertsAgain) {
    const std::string source = WriteModel("tower.kxc", KxOaUnit::eMillimetres, 5);
    // Puts the source an hour back, so the later rewrite gets a clearly different time. The time
    // matters there, because "objects 5" and "objects 8" make files of equal size.
    fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(1));
    const std::string cache = m_dir.File("tower-0.tmp");
    RecordingProgress progress;
    const int before = *cachedLoads;
    EXPECT_LT(Open(source, &progress), 64u);
    EXPECT_EQ(*cachedLoads, before + 1);
    ASSERT_TRUE(fs::is_regular_file(cache)) << "the conversion wrote the cache";
    ASSERT_EQ(kernel->GetModelCount(), 1);
    EXPECT_EQ(ObjectsOf(kernel->GetSceneSet()->models[0]), 5);
    const std::string sheetId = "\n" + Narrow(kernel->GetSceneSet()->models[0]->sheetId.GetData());
    // The dependency is listed as the cache's path, a line feed and the sheet id, the same form
    // that Open takes. One store with one GUID belongs to it.
    EXPECT_EQ(Dependencies(source), (std::pair{std::vector{cache + sheetId}, std::vector<uint32_t>{1}}));

    EXPECT_LT(Open(source, &progress), 64u);
    // The object count would be 5 either way; only the unchanged counter proves that the
    // conversion did not run again.
    EXPECT_EQ(*cachedLoads, before + 1) << "the cache was read, not the plug-in";
    ASSERT_EQ(kernel->GetModelCount(), 1);
    KxOpModel* model = kernel->GetSceneSet()->models[0];
    EXPECT_EQ(ObjectsOf(model), 5);
    EXPECT_EQ(model->foreign, 1);
    EXPECT_EQ(model->units, KxOaUnit::eMillimetres);
    EXPECT_EQ(std::string(model->pluginName.GetData()), "kxtest_cached");

    // The cache opened itself stands for its source while it is current.
    const std::string copy = m_dir.File("copy.zoc");
    // The copy gets another name and extension, so it is opened as a cache file in its own right
    // and not found by way of its source.
    fs::copy_file(cache, copy);
    EXPECT_LT(Open(copy, &progress), 64u);
    EXPECT_EQ(*cachedLoads, before + 1);
    ASSERT_EQ(kernel->GetModelCount(), 1);
    EXPECT_EQ(Narrow(kernel->GetSceneSet()->models[0]->path.GetData()), source);
    EXPECT_EQ(ObjectsOf(kernel->GetSceneSet()->models[0]), 5);

    // A touched source: its cache no longer stands for it, and the next open converts again.
    WriteModel("tower.kxc", KxOaUnit::eMillimetres, 8);
    // Asked before the next open, while the old cache still lies on disk: being out of date is
    // enough to leave it out of both lists.
    EXPECT_EQ(Dependencies(source), (std::pair{std::vector<std::string>{}, std::vector<uint32_t>{}}));
    EXPECT_LT(Open(source, &progress), 64u);
    EXPECT_EQ(*cachedLoads, before + 2);
    ASSERT_EQ(kernel->GetModelCount(), 1);
    EXPECT_EQ(ObjectsOf(kernel->GetSceneSet()->models[0]), 8);
    EXPECT_EQ(Dependencies(source).second, std::vector<uint32_t>{1});

    // Without reading enabled the plug-in converts every time.
    KxUOptionSet::SetGlobalBool("model.bid.caching.read_enable", false);
    EXPECT_LT(Open(source, &progress), 64u);
    // The third conversion. The source has not changed since the second, so with reading on, the
    // counter would have stayed at before + 2.
    EXPECT_EQ(*cachedLoads, before + 3);
    EXPECT_TRUE(Dependencies(source).first.empty()) << "no cache stands for the file";
}

TEST_F(KxOpKernelOpen, TenThousandMissingMembersEndEachToldOnce) {
    std::vector<std::string> missing;
    for (int32_t i = 0; i < 10000; ++i) missing.push_back(m_dir.File("gone" + std::to_string(i) + ".kxm"));
    RecordingProgress progress;
    EXPECT_NE(Open(WriteSet("gone.kxs", missing), &progress) & 0xffc0, 0u);
    ExpectEmpty();
    // Exactly one error a member, so nothing is said twice and no further error is added for the
    // set as a whole.
    EXPECT_EQ(progress.errors.size(), missing.size());
    EXPECT_EQ(progress.Count(3, missing[9999]), 1);
}

TEST_F(KxOpKernelOpen, ASetNamingItselfOrAnotherSetIsNoMember) {
    const std::string model = WriteModel("m.kxm", 0, 1);
    const std::string inner = WriteSet("inner.kxs", {model});
    const std::string innerVav = WriteVav("inner.vav", {model});
    // The outer path is listed as its own first member, which works because the path is known
    // before the file is written.
    for (const std::string& outer : {m_dir.File("outer.kxs"), m_dir.File("outer.vav")}) {
        SCOPED_TRACE(outer);
        const std::vector<std::string> members{outer, inner, innerVav, model};
        // The last letter tells the kinds apart: ".kxs" ends in s and ".vav" in v.
        if (outer.back() == 's')
            WriteSet("outer.kxs", members);
        else
            WriteVav("outer.vav", members);
        RecordingProgress progress;
        EXPECT_LT(Open(outer, &progress), 64u);
        // One model, not three: the sets inside are refused with message 2 and not opened for the
        // model they name, while the plain model beside them still loads.
        EXPECT_EQ(kernel->GetModelCount(), 1);
        EXPECT_EQ(progress.Count(2, outer), 1);
        EXPECT_EQ(progress.Count(2, inner), 1);
        EXPECT_EQ(progress.Count(2, innerVav), 1);
    }
}

TEST_F(KxOpKernelOpen, ACancelledSetLoadReportsMessage9Once) {
    const std::string set = WriteSet("cancel.kxs", {WriteModel("a.kxm", 0, 1), WriteModel("b.kxm", 0, 1),
                                                    WriteModel("c.kxm", 0, 1), WriteModel("d.kxm", 0, 1)});
    RecordingProgress progress;
    // The cancel comes when the step for the second member begins.
    progress.cancelOn = Wide(m_dir.File("b.kxm"));
    Open(set, &progress);
    EXPECT_EQ(progress.CountText(9), 1);
    // At most the members begun by then may be there, a and perhaps b; c and d have to be missing.
    // The result code is left open.
    EXPECT_LE(kernel->GetModelCount(), 2);
}

// The members of a set in memory, loaded into a record as a set load does.
class KxOpKernelSetModels : public KxOpKernelOpen {
protected:
    // Returns the reference already placed in the set, so a test can still fill in its GUID, units
    // or placement before the load.
    KxOpSceneRef* AddReference(KxOpSceneSet* set, const std::string& path) {
        auto* reference = new KxOpSceneRef;
        reference->path.Assign(Wide(path).c_str());
        set->references.PushBack(reference);
        return reference;
    }
    int32_t Load(KxOpSceneSet* set, KxOpSceneRecord* record, KxOpProgress* progress = nullptr) {
        // No such file exists. The request gives the load a path and a progress, while the members
        // come from the set in memory.
        KxOpFileRequest request(Wide(m_dir.File("memory.kxs")).c_str(), progress, 0);
        return kernel->LoadSceneSetModels(nullptr, nullptr, &request, set, record);
    }
};

TEST_F(KxOpKernelSetModels, EqualOrNullGuidsEndDistinctAndTheResultTellsWhatLoaded) {
    KxOpSceneSet set;
    KxOpSceneRecord record;
    // The loader answers 2 when nothing loaded, 1 when some members did and 0 when all did; an
    // empty set counts as nothing loaded.
    EXPECT_EQ(Load(&set, &record), 2) << "no model";
    KxUGuid same;
    same.Create();
    AddReference(&set, WriteModel("a.kxm", 0, 1))->sceneGuid = same;
    AddReference(&set, WriteModel("b.kxm", 0, 1))->sceneGuid = same;
    AddReference(&set, WriteModel("c.kxm", 0, 1));
    EXPECT_EQ(Load(&set, &record), 0);
    ASSERT_EQ(record.models.GetLength(), 3);
    // Among equal GUIDs the first member in order keeps the given one. The second and the third,
    // whose own was null, get new ones.
    EXPECT_TRUE(record.models[0]->sceneGuid.Equals(same));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(record.models[i]->sceneGuid.IsNull());
        for (int32_t j = 0; j < i; ++j)
            EXPECT_FALSE(record.models[i]->sceneGuid.Equals(record.models[j]->sceneGuid));
    }
    AddReference(&set, m_dir.File("missing.kxm"));
    // A fresh record, so the count of 3 is of this load alone: the three models that exist,
    // without the missing one.
    KxOpSceneRecord partial;
    EXPECT_EQ(Load(&set, &partial), 1);
    EXPECT_EQ(partial.models.GetLength(), 3);
}

TEST_F(KxOpKernelSetModels, TheOverrideFlagsChooseUnitsAndPlacement) {
    // Model in millimetres, reference in centimetres, set (target) in metres.
    const std::string path = WriteModel("unit.kxm", KxOaUnit::eMillimetres, 1);
    // Bit 1 of the flags takes the reference's units instead of the model's; bit 2 takes its
    // transform and translation.
    const double mmToCm = KxOaUnit::GetLinearConversion(KxOaUnit::eMillimetres, KxOaUnit::eCentimetres);
    const double mmToM = KxOaUnit::GetLinearConversion(KxOaUnit::eMillimetres, KxOaUnit::eMetres);
    struct Case {
        int32_t flags;
        double scale;        // of the linear part
        double translation;  // x of the placement, from the reference's 2.0 when it overrides
        int32_t units;
    };
    // A millimetre is 0.001 metres and 0.1 centimetres. So flags 0 expect a scale of 0.001, flags
    // 1 expect 10 * 0.001 = 0.01, flags 2 expect 3 * 0.1 = 0.3, and flags 3 expect 3, the
    // reference's scale alone.
    const Case cases[] = {
        {0, mmToM, 0.0, KxOaUnit::eMillimetres},
        {1, KxOaUnit::GetLinearConversion(KxOaUnit::eCentimetres, KxOaUnit::eMillimetres) * mmToM, 0.0,
         KxOaUnit::eCentimetres},
        // The reference's placement is in the set's units already.
        {2, 3.0 * mmToCm, 2.0, KxOaUnit::eMillimetres},
        {3, 3.0, 2.0, KxOaUnit::eCentimetres},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        KxOpSceneSet set;
        set.units = KxOaUnit::eMetres;
        KxOpSceneRef* reference = AddReference(&set, path);
        reference->overrideFlags = c.flags;
        reference->units = KxOaUnit::eCentimetres;
        KxLMatrix3fSetUniformScale(&reference->transform, 3.0);
        reference->translation = {2.0, 0.0, 0.0};
        KxOpSceneRecord record;
        ASSERT_EQ(Load(&set, &record), 0);
        ASSERT_EQ(record.models.GetLength(), 1);
        const KxOpModel* model = record.models[0];
        // The scale is uniform, so two diagonal entries have to agree and the entry beside them
        // has to stay 0. The tolerance allows for rounding in the products.
        EXPECT_NEAR(model->transform.m[0], c.scale, 1e-12);
        EXPECT_NEAR(model->transform.m[4], c.scale, 1e-12);
        EXPECT_NEAR(model->transform.m[1], 0.0, 1e-12);
        EXPECT_NEAR(model->translation.x, c.translation, 1e-12);
        EXPECT_EQ(model->units, c.units);
        EXPECT_EQ(model->overrideFlags, c.flags);
    }
}

TEST_F(KxOpKernelOpen, ConvertingAFileReadsItAndKeepsNothingAndAllDataLoads) {
    const std::string document = WriteDocument("data.zor", 20);
    // A document is open first, so the test can show that converting leaves it in place: one model
    // and the same name afterwards.
    ASSERT_LT(Open(document, nullptr), 64u);
    const std::string model = WriteModel("convert.kxm", 0, 3);
    RecordingProgress progress;
    const int before = *loads;
    EXPECT_TRUE(kernel->ConvertFile(Wide(model).c_str(), &progress));
    EXPECT_EQ(*loads, before + 1);
    EXPECT_EQ(kernel->GetModelCount(), 1);
    EXPECT_EQ(FileName(), document);
    const std::string unknown = WriteFile("convert.unknown", "x");
    EXPECT_FALSE(kernel->ConvertFile(Wide(unknown).c_str(), &progress));
    EXPECT_EQ(progress.Count(2, unknown), 1);
    // Has the format's first line but no units or objects, so a plug-in takes the file and then
    // fails to read it: message 4 and not message 2.
    const std::string damaged = WriteFile("damaged.kxm", "kxmodel\n");
    EXPECT_FALSE(kernel->ConvertFile(Wide(damaged).c_str(), &progress));
    EXPECT_EQ(progress.Count(4, damaged), 1);
    EXPECT_FALSE(kernel->ConvertFile(Wide(damaged).c_str(), nullptr)) << "no progress: a quiet one";
    EXPECT_TRUE(kernel->LoadAllData(&progress));
    EXPECT_EQ(kernel->GetBusyDepth(), 0);
}

TEST_F(KxOpKernelOpen, AggregatesOpenTheirInstancesAndAllOrNothing) {
    ASSERT_LT(Open(WriteModel("kept.kxm", 0, 2), nullptr), 64u);
    KxOpAggregateModelDefinition empty;
    // An empty definition is refused before the open model is dropped, and a null one likewise.
    EXPECT_EQ(kernel->OpenAggregate(&empty, u"Aggregate", nullptr), 256u);
    EXPECT_FALSE(kernel->OpenAggregateAll(nullptr, u"Aggregate", nullptr));
    EXPECT_EQ(kernel->GetModelCount(), 1) << "no models: no change";
    EXPECT_EQ(FileName(), m_dir.File("kept.kxm"));

    KxOpAggregateModelDefinition definition;
    for (const std::string& path : {WriteModel("left.kxm", 0, 3), WriteModel("right.kxm", 0, 4)}) {
        auto* instance = new KxOpModelInstance;
        instance->SetMedia(Wide(path).c_str());
        definition.AddModelInstance(instance);
    }
    RecordingProgress progress;
    EXPECT_LT(kernel->OpenAggregate(&definition, u"Aggregate", &progress), 64u);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    EXPECT_EQ(ObjectsOf(kernel->GetSceneSet()->models[1]), 4);
    // Both instances can be read, so this variant succeeds with the same definition that
    // OpenAggregate took.
    EXPECT_TRUE(kernel->OpenAggregateAll(&definition, u"Aggregate", &progress));

    auto* unreadable = new KxOpModelInstance;
    unreadable->SetMedia(Wide(WriteFile("unreadable.kxm", "no model")).c_str());
    definition.AddModelInstance(unreadable);
    // One unreadable member is enough to fail the whole call, and the two good ones are not kept
    // either.
    EXPECT_FALSE(kernel->OpenAggregateAll(&definition, u"Aggregate", &progress));
    EXPECT_EQ(kernel->GetModelCount(), 0) << "reset";
    EXPECT_EQ(progress.Count(4, m_dir.File("unreadable.kxm")), 1);
}

TEST_F(KxOpKernelOpen, ReadFileInfoAnswersReadFailedOrNoPlugin) {
    RecordingProgress progress;
    KxOpFileInfo info;
    const std::string good = WriteDocument("info.zor", 3);
    // The answers are 1 for read, 0 for a plug-in that failed on the file, and 1024 when no
    // plug-in takes it.
    EXPECT_EQ(KxOpReadFileInfo(Wide(good).c_str(), &info, &progress), 1);
    ASSERT_NE(info.GetActiveSheet(), nullptr);
    EXPECT_EQ(std::u16string(info.GetActiveSheet()->id.GetData()), u"S");
    const std::string bad = WriteFile("bad.kxs", "damaged\n");
    KxOpFileInfo damaged;
    EXPECT_EQ(KxOpReadFileInfo(Wide(bad).c_str(), &damaged, &progress), 0);
    EXPECT_EQ(progress.Count(4, bad), 1);
    const std::string unknown = WriteFile("x.unknown", "x");
    EXPECT_EQ(KxOpReadFileInfo(Wide(unknown).c_str(), &info, &progress), 1024);
    EXPECT_EQ(progress.Count(2, unknown), 1);
}

TEST_F(KxOpKernelOpen, FindSheetInfoPicksByGuidThenIdThenTheOneNameThenTheOnlySheetOfTheKind) {
    KxOpFileInfo info;
    // Each sheet gets a newly created GUID, so a match by GUID can point to one sheet only.
    auto add = [&](const char16_t* id, const char16_t* name, int32_t kind) {
        auto* sheet = new KxOpSheetInfo;
        sheet->id.Assign(id);
        sheet->SetDisplayName(name);
        sheet->SetSheetType(kind);
        KxUGuid guid;
        guid.Create();
        sheet->SetGuid(guid);
        info.AppendChild(sheet);
        return sheet;
    };
    KxOpSheetInfo* plan = add(u"1", u"Plan", KxOpSheetInfo::eKind2D);
    KxOpSheetInfo* model = add(u"2", u"Model", KxOpSheetInfo::eKind3D);
    KxOpSheetInfo* detail = add(u"3", u"Detail", KxOpSheetInfo::eKind2D);
    KxOpSheetInfo request2D;
    request2D.SetSheetType(KxOpSheetInfo::eKind2D);
    request2D.SetDisplayName(u"Detail");
    // Its sheet type is left at the default, which the check for the only 3D sheet relies on.
    KxOpSheetInfo request3D;
    const KxUGuid none;
    // The arguments disagree on purpose: the GUID names Model, the id names Plan and the request's
    // own name is Detail. Each check below takes away the strongest hint left, so the result shows
    // which comes next.
    EXPECT_EQ(KxOpFindSheetInfo(&request2D, u"1", nullptr, model->GetGuid(), &info), model) << "GUID first";
    EXPECT_EQ(KxOpFindSheetInfo(&request2D, u"1", nullptr, none, &info), plan) << "then the id";
    EXPECT_EQ(KxOpFindSheetInfo(&request2D, u"9", u"Plan", none, &info), plan) << "then the name";
    // The request's display name counts only when no name is passed. With "Other" passed it is not
    // tried, or the check with two 2D sheets would find Detail.
    EXPECT_EQ(KxOpFindSheetInfo(&request2D, u"9", nullptr, none, &info), detail) << "the request's own name";
    EXPECT_EQ(KxOpFindSheetInfo(&request3D, u"9", u"Other", none, &info), model) << "the only 3D sheet";
    EXPECT_EQ(KxOpFindSheetInfo(&request2D, u"9", u"Other", none, &info), nullptr) << "two 2D sheets";
    EXPECT_EQ(KxOpFindSheetInfo(&request2D, u"9", u"Other", none, nullptr), nullptr);
}

TEST_F(KxOpKernelOpen, TheKernelProgressOffersTheRememberedPasswordsInOrderThenAsks) {
    struct Asking : RecordingProgress {
        // Stands in for the user. The counter shows whether the remembered passwords were really
        // used up before anyone was asked.
        int32_t AskPassword(bool, KxUString* out) override {
            ++asked;
            out->Assign(u"typed");
            return 0;
        }
        int32_t asked = 0;
    } progress;
    KxUString out;
    EXPECT_EQ(progress.RequestPassword(nullptr, &out), 1) << "no kernel";
    progress.SetKernel(kernel.get());
    // Offering needs both a kernel, which keeps the passwords, and a file, which SetText names
    // further down. Without either the answer is 1.
    EXPECT_EQ(progress.RequestPassword(nullptr, &out), 1) << "no file";
    progress.RememberPassword(u"first");
    progress.RememberPassword(u"second");
    progress.RememberPassword(u"first");
    // Remembering "first" again adds no entry and does not move it, so the offers come as first,
    // second.
    EXPECT_EQ(kernel->GetPasswords()->GetCount(), 2);
    progress.SetText(u"/models/locked.zor");
    EXPECT_EQ(progress.RequestPassword(nullptr, &out), 0);
    EXPECT_EQ(std::u16string(out.GetData()), u"first");
    EXPECT_EQ(progress.RequestPassword(nullptr, &out), 0);
    EXPECT_EQ(std::u16string(out.GetData()), u"second");
    EXPECT_EQ(progress.asked, 0);
    // Both remembered passwords have been offered for this file, so the third request is the first
    // to reach AskPassword.
    EXPECT_EQ(progress.RequestPassword(nullptr, &out), 0);
    EXPECT_EQ(std::u16string(out.GetData()), u"typed");
    EXPECT_EQ(progress.asked, 1);
    // A new step starts the offers afresh.
    progress.BeginStep(0.5, u"next");
    progress.SetText(u"/models/other.zor");
    EXPECT_EQ(progress.RequestPassword(nullptr, &out), 0);
    EXPECT_EQ(std::u16string(out.GetData()), u"first");
    // A null output is allowed, for a caller that wants the confirmation and not the password.
    EXPECT_EQ(progress.RequestPassword(nullptr, nullptr), 0) << "a confirmation without a stored password";
}

// A damaged path dictionary stream found by fuzzing: an object that is no node, then a tree whose
// entry names it again, after the reader has let it go. In a document's path dictionary chunk, or
// where the partition belongs, the open fails with the read error and leaves no document.
TEST_F(KxOpKernelOpen, ADamagedPathDictionaryStreamInAChunkIsAReadError) {
    std::ifstream seed(std::string(KX_FUZZ_CORPUS_DIR) + "/path_dict/reproducer-dropped-object-named-again",
                       std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string input((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    // Also catches a seed file that could not be opened, which would read as an empty string.
    ASSERT_EQ(input.size(), 292u);
    const std::string stream = input.substr(1);  // after the harness's flag byte
    ASSERT_EQ(stream.rfind("bdru vq:448\n", 0), 0u);
    // The extended kernel's element, whose chunk is the document's path dictionary.
    struct Overrides {
        // Init and Term are tied to a local object, so Term also runs when an ASSERT leaves the
        // test early.
        Overrides() { KxOpNodeOverridesElement::Init(); }
        ~Overrides() { KxOpNodeOverridesElement::Term(); }
    } up;
    ASSERT_NE(KxOpNodeOverridesElement::GetClass(), nullptr);
    // A sheet's chunks are named by the sheet id, a backslash and the chunk's own name; S is the
    // id of the written document's sheet.
    const std::string overrides = std::string("S\\") + KxOpNodeOverridesElement::GetClass()->name;
    const std::string partition = std::string("S\\") + KxOpZorChunkNames::kPartition;
    for (const std::string& chunk : {overrides, partition}) {
        SCOPED_TRACE(chunk);
        zor_testing::Model model;
        model.nodes = 4;
        const std::string path = m_dir.File("damaged.zor");
        // The same stream is placed under either name, so two different readers of the document
        // meet it, and both have to end in the same read error.
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}, PlaceRawChunk(chunk, stream)));
        RecordingProgress progress;
        const uint32_t result = Open(path, &progress);
        EXPECT_EQ(result & KxOpKernel::eResultFailureMask, 128u);
        EXPECT_EQ(progress.Count(4, path), 1);
        ExpectEmpty();
        EXPECT_EQ(kernel->GetBusyDepth(), 0);
    }
}

}  // namespace
}  // namespace kernel_open_test
