/*
 * Tests loading, sheet lists, scene creation, nested loads and the file-set entry points with
 * plug-ins that make up their contents in memory. SheetPlugin and SetPlugin answer from fields a
 * test sets and note the calls they get, so a test sets the fields, calls the base class's entry
 * point, then checks both the result code and the notes. RefusingElement never finishes its read,
 * which makes the element step show up as a result code. The fixture starts the components around
 * each test. Scenes hold an activation of their plug-in, so each test declares the plug-in before
 * its scenes and the scenes go first.
 */
#include "formats/scenes/scene_plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/plugins/plugin_config.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/sheet_info.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/file_info.h"
#include "kernel/progress.h"
#include "kernel/scratch_geom_page_file.h"
#include "runtime/string.h"
#include "storage/guid.h"
#include "testing/runtime_scope.h"

namespace scene_plugin_test {

// Constructing a std::u16string from a null pointer is undefined, and getters such as
// GetSourcePath can return null, so null becomes an empty string here.
std::u16string Text(const char16_t* text) {
    return text ? text : u"";
}

// A progress that never stops by itself; Cancel stops it.
class Progress : public KxOpSimpleProgress {
public:
    bool OnProgress(double, double) override { return true; }
};

// A multi-sheet format when given eCAP_LOAD_FILE_INFO: its file lists the sheets given, one of
// them active; it notes every request its reader gets and what was loading meanwhile.
class SheetPlugin : public KxOpScenePlugin {
public:
    // In ids(std::move(ids)) the outer name is the member and the inner one the parameter; the
    // same holds for active.
    SheetPlugin(uint32_t bits, std::vector<std::u16string> ids, std::u16string active)
        : KxOpScenePlugin(ePLUGIN_SCENE, bits, "kxtest_sheets", 1),
          ids(std::move(ids)),
          active(std::move(active)) {}
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Sheets"); }
    void GetExtension(KxUString* out) override { out->Assign(extension.c_str()); }
    // Zero means the activation failed, which is what makes NewScene return null.
    int32_t Activate() override { return refuse ? 0 : KxOpScenePlugin::Activate(); }
    int32_t IsNative() override { return native; }
    uint32_t ReadFileInfo(KxOpFileInfo* info, KxOpElementList*, const char16_t* path,
                          KxOpProgress*) override {
        // Counted before the path check, so a refused empty path counts as a read too.
        ++fileReads;
        if (!path || !path[0]) return 64;
        for (const std::u16string& id : ids) {
            auto* sheet = new KxOpSheetInfo;
            sheet->id.Assign(id.c_str());
            sheet->SetDisplayName(id.c_str());
            info->AppendChild(sheet);
        }
        // Set without checking that the id is listed, and also when fileInfoResult is a failure.
        // Tests use both: an active "9" beside sheets 3 and 7, and a failed read that leaves an id
        // behind.
        info->activeSheetId.Assign(active.c_str());
        return fileInfoResult;
    }
    uint32_t ReadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress) override {
        // The request is noted before any check, so an empty list proves that LoadScene stopped
        // before the reader.
        requests.push_back(Text(path));
        loading.push_back(GetLoadingScene());
        pageFiles.push_back(KxOglGeomRef::GetCurrentPageFile());
        // The nested load comes back into this same method with scene equal to inner; the
        // comparison stops it from loading itself without end.
        if (inner && inner != scene) inner->GetPlugin()->LoadScene(inner, u"inner.zor\n3", progress);
        // Noted in both the outer and the nested call, so one nested load gives four entries:
        // outer, inner, inner, outer. The other two lists get one entry per call.
        if (inner) loading.push_back(GetLoadingScene());
        if (cancel && progress) progress->Cancel();
        // A request that starts with the line feed has an empty file path in front of the sheet
        // id, so it counts as no path.
        if (!path || !path[0] || path[0] == u'\n') return 64;
        return readResult;
    }

    std::vector<std::u16string> ids;
    std::u16string active;
    std::u16string extension = u".zor";
    uint32_t fileInfoResult = 0;
    uint32_t readResult = 0;
    bool refuse = false;
    bool cancel = false;
    int32_t native = 0;
    // Not owned; the test keeps the scene alive for as long as the plug-in may load it.
    KxOpScene* inner = nullptr;
    int fileReads = 0;
    std::vector<std::u16string> requests;
    std::vector<KxOpScene*> loading;
    std::vector<KxOglGeomPageFile*> pageFiles;
};

// An element whose read cannot be finished, as when it names nodes the partition lacks.
class RefusingElement : public KxOpElement {
public:
    // Filled by the fixture on each test, since the class can be registered only while the element
    // component is started.
    static KxOpElementClass* s_class;
    KxOpElementClass* GetElementClass() override { return s_class; }
    KxOpElement* CreateNew() override { return new RefusingElement; }
    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext&, int32_t) override {}
    void Read(KxOpElementReadContext&, int32_t) override {}
    bool EndRead(KxOpElementReadContext& context) override {
        // Kept so that a test can tell a refused EndRead from one that was not called: 0 means not
        // called.
        purpose = context.purpose;
        return false;
    }
    int32_t purpose = 0;
};
KxOpElementClass* RefusingElement::s_class = nullptr;

KxOpElement* CreateRefusing() {
    return new RefusingElement;
}

class ScenePluginTest : public ::testing::Test {
protected:
    ScenePluginTest() {
        // The order matters in both directions: the destructor stops these in reverse, and the
        // test class is unregistered while KxOpElement is still started.
        KxUGuid::Init();
        KxOpElement::Init();
        KxOpFileInfo::Init();
        KxOpScenePlugin::Init();
        KxOpSceneSetPlugin::Init();
        RefusingElement::s_class =
            KxOpElementClass::Register("KxTestRefusing", u"Refusing", 0, CreateRefusing, 0, 3);
    }
    ~ScenePluginTest() override {
        KxOpElementClass::Unregister(RefusingElement::s_class);
        KxOpSceneSetPlugin::Term();
        KxOpScenePlugin::Term();
        KxOpFileInfo::Term();
        KxOpElement::Term();
        KxUGuid::Term();
    }

    static std::unique_ptr<KxOpScene> NewScene(KxOpScenePlugin* plugin) {
        return std::unique_ptr<KxOpScene>(plugin->NewScene(nullptr));
    }

    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so the runtime surrounds every Init and Term call above.
    KxTestRuntimeScope m_runtime;
};

TEST_F(ScenePluginTest, PathsAreAcceptedByExtensionOrFilter) {
    SheetPlugin plugin(eCAP_LOAD, {}, u"");
    KxUString text;
    plugin.GetFileTypeDescription(&text, 0);
    EXPECT_EQ(Text(text.GetData()), u"Sheets (*.zor)");
    // The extension is compared without regard to case.
    EXPECT_EQ(plugin.AcceptsFile(u"/m/C.ZOR"), 1);
    // The dot belongs to the directory; the file name "model" has no extension.
    EXPECT_EQ(plugin.AcceptsFile(u"/m/dir.v2/model"), 0);

    SheetPlugin filtered(eCAP_LOAD, {}, u"");
    // With no extension left, the configured filter alone decides.
    filtered.extension.clear();
    KxOpPluginConfig config;
    config.filter = KxUWcsDup(u"*.a;*.b");
    filtered.ApplyConfig(config);
    // A pattern has to match the whole extension: "*.b" takes x.b but not x.bb.
    const std::pair<const char16_t*, int32_t> cases[] = {{u"x.b", 1}, {u"x.a", 1}, {u"x.c", 0}, {u"x.bb", 0}};
    // A failure prints the path's length, not its text: 4 stands for x.bb and 3 for one of the
    // others.
    for (const auto& [path, accepted] : cases)
        EXPECT_EQ(filtered.AcceptsFile(path), accepted) << Text(path).size();
}

TEST_F(ScenePluginTest, RequestsLoadTheActiveOrTheNamedSheet) {
    struct Case {
        const char* name;
        std::vector<std::u16string> ids;
        std::u16string active;
        const char16_t* request;
        std::u16string read;
    };
    // The third case falls back to the first listed sheet, since 9 is not among 3 and 7. The last
    // has no sheet to add, so the request reaches the reader without a line feed.
    const Case cases[] = {
        {"active sheet", {u"3", u"7"}, u"3", u"model.zor", u"model.zor\n3"},
        {"named sheet", {u"3", u"7"}, u"3", u"model.zor\n7", u"model.zor\n7"},
        {"active id names no sheet", {u"3", u"7"}, u"9", u"model.zor", u"model.zor\n3"},
        {"no sheets listed", {}, u"", u"/m/model.zor", u"/m/model.zor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetPlugin plugin(eCAP_LOAD | eCAP_LOAD_FILE_INFO, c.ids, c.active);
        std::unique_ptr<KxOpScene> scene = NewScene(&plugin);
        ASSERT_TRUE(scene);
        EXPECT_EQ(plugin.LoadScene(scene.get(), c.request, nullptr), 0u);
        ASSERT_EQ(plugin.requests.size(), 1u);
        EXPECT_EQ(plugin.requests[0], c.read);
        EXPECT_EQ(scene->GetLastLoadResult(), 0u);
        KxUString file, sheet;
        // "model.zor" + line feed + "7" splits into "model.zor" and "7"; the source path must be
        // the file part alone.
        KxOpScenePlugin::SplitRequestPath(c.request, &file, &sheet);
        EXPECT_EQ(Text(scene->GetSourcePath()), Text(file.GetData()));
        // The scene takes the GUID of the sheet it was loaded from.
        KxUGuid expected;
        // For a request without a sheet the id passed here is empty, while LoadScene had already
        // filled in "3". Equal GUIDs show that an empty id leads to the same sheet.
        ASSERT_TRUE(
            KxOpScenePlugin::ReadSheetGuid(&plugin, &expected, file.GetData(), sheet.GetData(), nullptr));
        EXPECT_FALSE(expected.IsNull());
        EXPECT_TRUE(scene->GetGuid().Equals(expected));
    }

    SheetPlugin damaged(eCAP_LOAD | eCAP_LOAD_FILE_INFO, {u"3"}, u"3");
    // The failure comes from the file information, before ReadScene, and LoadScene must hand on
    // its code unchanged.
    damaged.fileInfoResult = 128;
    std::unique_ptr<KxOpScene> scene = NewScene(&damaged);
    EXPECT_EQ(damaged.LoadScene(scene.get(), u"model.zor", nullptr), 128u);
    EXPECT_TRUE(damaged.requests.empty());
}

TEST_F(ScenePluginTest, SheetListsAreCompleted) {
    // Without eCAP_LOAD_FILE_INFO the two ids are ignored: the file counts as one sheet, made up
    // without calling ReadFileInfo.
    SheetPlugin single(eCAP_LOAD, {u"1", u"2"}, u"2");
    KxOpFileInfo info;
    EXPECT_EQ(single.ReadSceneProps(&info, nullptr, u"/m/a.zor", nullptr), 0u);
    EXPECT_EQ(single.fileReads, 0) << "a single-sheet file is not opened";
    ASSERT_EQ(info.GetChildCount(), 1);
    EXPECT_EQ(Text(info.GetActiveSheet()->sourcePath.GetData()), u"/m/a.zor");

    SheetPlugin multi(eCAP_LOAD | eCAP_LOAD_FILE_INFO, {u"1", u"2"}, u"2");
    KxOpFileInfo sheets;
    Progress progress;
    // Reading may show its own text meanwhile, but the caller's label has to be back afterwards.
    progress.GetLabel().Assign(u"before");
    EXPECT_EQ(multi.ReadSceneProps(&sheets, nullptr, u"/m/b.zor", &progress), 0u);
    EXPECT_EQ(Text(progress.GetLabel().GetData()), u"before");
    ASSERT_EQ(sheets.GetChildCount(), 2);
    KxUString key;
    sheets.SheetAt(0)->GetRequestPath(&key);
    EXPECT_EQ(Text(key.GetData()), u"/m/b.zor\n1");
    EXPECT_FALSE(sheets.fileGuid.IsNull());
    EXPECT_TRUE(sheets.secondGuid.Equals(sheets.fileGuid));
    EXPECT_FALSE(sheets.SheetAt(0)->GetGuid().IsNull());
    // Sheets of one file need item GUIDs of their own, or scenes loaded from them could not be
    // told apart.
    EXPECT_FALSE(sheets.SheetAt(0)->GetGuid().Equals(sheets.SheetAt(1)->GetGuid()));
    EXPECT_EQ(Text(sheets.SheetAt(1)->displayFileName.GetData()), u"2") << "the sheet's name";
    EXPECT_TRUE(sheets.SheetAt(1)->sheetGuid.Equals(sheets.SheetAt(1)->GetGuid()))
        << "a sheet without a sheet GUID takes its item's";
    // Read again, the file gives the same GUIDs.
    KxOpFileInfo again;
    multi.ReadSceneProps(&again, nullptr, u"/m/b.zor", nullptr);
    EXPECT_TRUE(again.SheetAt(1)->GetGuid().Equals(sheets.SheetAt(1)->GetGuid()));

    multi.fileInfoResult = 128;
    // ReadFileInfo adds its sheets even when it returns a failure, so they are removed here. The
    // active id "2" is still assigned, and its empty length below shows that ReadSceneProps
    // cleared it.
    multi.ids.clear();
    KxOpFileInfo failed;
    EXPECT_EQ(multi.ReadSceneProps(&failed, nullptr, u"/m/b.zor", &progress), 128u);
    EXPECT_EQ(failed.activeSheetId.GetLength(), 0);
    EXPECT_EQ(failed.GetChildCount(), 0);
}

TEST_F(ScenePluginTest, LoadResults) {
    {
        SCOPED_TRACE("a success with unknown chunks");
        SheetPlugin plugin(eCAP_LOAD, {}, u"");
        // A non-zero code can still be a success: it is returned as it is and the scene gets its
        // GUID like after a plain 0.
        plugin.readResult = 0x10000;
        std::unique_ptr<KxOpScene> scene = NewScene(&plugin);
        EXPECT_EQ(plugin.LoadScene(scene.get(), u"/m/a.zor", nullptr), 0x10000u);
        EXPECT_FALSE(scene->GetGuid().IsNull());
    }
    {
        SCOPED_TRACE("only a line feed: an empty file path");
        SheetPlugin plugin(eCAP_LOAD, {}, u"");
        std::unique_ptr<KxOpScene> scene = NewScene(&plugin);
        EXPECT_EQ(plugin.LoadScene(scene.get(), u"\n", nullptr), 64u);
        EXPECT_EQ(scene->GetLastLoadResult(), 64u);
        EXPECT_TRUE(scene->GetGuid().IsNull());
        // The same request ends earlier here. Its sheet id is empty, so the file information is
        // wanted first, and the 64 comes back before ReadScene is called.
        SheetPlugin multi(eCAP_LOAD | eCAP_LOAD_FILE_INFO, {u"3"}, u"3");
        std::unique_ptr<KxOpScene> other = NewScene(&multi);
        EXPECT_EQ(multi.LoadScene(other.get(), u"\n", nullptr), 64u);
        EXPECT_TRUE(multi.requests.empty());
    }
    {
        SCOPED_TRACE("cancelled while reading");
        SheetPlugin plugin(eCAP_LOAD, {}, u"");
        plugin.cancel = true;
        std::unique_ptr<KxOpScene> scene = NewScene(&plugin);
        Progress progress;
        // The reader itself returns 0 after cancelling; 2048 comes from LoadScene's check of the
        // progress.
        EXPECT_EQ(plugin.LoadScene(scene.get(), u"/m/a.zor", &progress), 2048u);
        EXPECT_EQ(scene->GetLastLoadResult(), 2048u);
        // The same cancelled progress on the save side turns 0 into 5, as save results have codes
        // of their own.
        EXPECT_EQ(KxOpScenePlugin::CheckCancelled(0, &progress), 5);
    }
    {
        SCOPED_TRACE("a scene of another plug-in");
        SheetPlugin plugin(eCAP_LOAD, {}, u"");
        SheetPlugin other(eCAP_LOAD, {}, u"");
        std::unique_ptr<KxOpScene> scene = NewScene(&other);
        EXPECT_EQ(plugin.LoadScene(scene.get(), u"/m/a.zor", nullptr), 256u);
        EXPECT_TRUE(plugin.requests.empty());
        EXPECT_EQ(scene->GetSourcePath(), nullptr);
        // 1024 is what a new scene starts with, so the refused load has recorded nothing.
        EXPECT_EQ(scene->GetLastLoadResult(), 1024u);
        EXPECT_FALSE(plugin.CanRead(scene.get()));
        EXPECT_TRUE(other.CanRead(scene.get()));
        EXPECT_FALSE(other.CanWrite(scene.get())) << "no eCAP_SAVE";
    }
}

TEST_F(ScenePluginTest, NewScenesHoldTheirPluginAndPageFile) {
    SheetPlugin refusing(eCAP_LOAD, {}, u"");
    refusing.refuse = true;
    EXPECT_EQ(refusing.NewScene(nullptr), nullptr);
    EXPECT_EQ(refusing.GetRefCount(), 0);

    SheetPlugin plugin(eCAP_LOAD, {}, u"");
    // NewScene takes the document as a void pointer and the test only compares it, so the address
    // of an int will do.
    int document = 0;
    std::unique_ptr<KxOpScene> scene(plugin.NewScene(&document));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->GetPlugin(), &plugin);
    EXPECT_EQ(scene->GetDocument(), &document);
    // The activation NewScene took for its own work is already released; the one left is the
    // scene's, and deleting the scene brings the count to 0.
    EXPECT_EQ(plugin.GetRefCount(), 1);
    ASSERT_NE(scene->GetPageFile(), nullptr);
    EXPECT_EQ(scene->GetPageFile()->GetReferenceCount(), 1);
    scene.reset();
    EXPECT_EQ(plugin.GetRefCount(), 0);
}

TEST_F(ScenePluginTest, NestedLoadsSeeTheInnermostScene) {
    SheetPlugin plugin(eCAP_LOAD, {}, u"");
    std::unique_ptr<KxOpScene> outer = NewScene(&plugin);
    std::unique_ptr<KxOpScene> inner = NewScene(&plugin);
    plugin.inner = inner.get();
    auto* before = new KxOpScratchGeomPageFile;
    KxOglGeomRef::SetCurrentPageFile(before);
    EXPECT_EQ(plugin.LoadScene(outer.get(), u"/m/outer.zor", nullptr), 0u);
    // Outer read, inner read, inner after its own nested call, outer after the inner load.
    ASSERT_EQ(plugin.loading.size(), 4u);
    EXPECT_EQ(plugin.loading[0], outer.get());
    EXPECT_EQ(plugin.loading[1], inner.get());
    EXPECT_EQ(plugin.loading[3], outer.get());
    // This list has one entry per ReadScene, so index 1 is already the inner load, unlike the
    // longer loading list.
    EXPECT_EQ(plugin.pageFiles[0], outer->GetPageFile());
    EXPECT_EQ(plugin.pageFiles[1], inner->GetPageFile());
    EXPECT_EQ(KxOpScenePlugin::GetLoadingScene(), nullptr);
    // The outermost scope restores the file that was current before any load, not null.
    EXPECT_EQ(KxOglGeomRef::GetCurrentPageFile(), before);
    // The current page file is process-wide, so it is cleared for the tests that follow.
    KxOglGeomRef::SetCurrentPageFile(nullptr);
}

TEST_F(ScenePluginTest, ForeignElementsAreResolvedAgainstTheScene) {
    // With native 0 the refusing element is asked, notes purpose 4 and turns the reader's 0 into
    // 1024. With native 1 the step is skipped: the load gives 0 and the purpose stays 0.
    for (int32_t native : {0, 1}) {
        SCOPED_TRACE(native);
        SheetPlugin plugin(eCAP_LOAD, {}, u"");
        plugin.native = native;
        std::unique_ptr<KxOpScene> scene = NewScene(&plugin);
        // The cast holds because the table makes the element through the class registered in the
        // fixture, whose creator returns a RefusingElement.
        auto* element = static_cast<RefusingElement*>(
            KxOpElementTable::GetOrCreate(&scene->elements, RefusingElement::s_class->index));
        EXPECT_EQ(plugin.LoadScene(scene.get(), u"/m/a.zor", nullptr), native ? 0u : 1024u);
        EXPECT_EQ(element->purpose, native ? 0 : 4);
    }
}

// A file set whose references come from nowhere: it answers what it is told and keeps a reader.
class SetPlugin : public KxOpSceneSetPlugin {
public:
    explicit SetPlugin(uint32_t bits) : KxOpSceneSetPlugin(ePLUGIN_SET, bits, "kxtest_set", 1) {}
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Set"); }
    void GetExtension(KxUString* out) override { out->Assign(u".set"); }
    uint32_t ReadFileInfo(KxOpFileInfo* info, KxOpElementList*, const char16_t*, KxOpProgress*) override {
        auto* sheet = new KxOpSheetInfo;
        sheet->id.Assign(u"5");
        info->AppendChild(sheet);
        info->activeSheetId.Assign(u"5");
        return 0;
    }
    uint32_t ReadSceneSet(const char16_t* path, KxOpSceneSet*, void** reader,
                          KxOpProgress* progress) override {
        request = Text(path);
        *reader = this;
        // The progress is used without a null check, so set cancel only when the call passes one.
        if (cancel) progress->Cancel();
        return 0;
    }
    uint32_t ReadSceneSetElements(void* reader, KxOpElementList*, KxOaPartition*, KxOpProgress*) override {
        // Notes which reader came back, to show that the pointer handed out by ReadSceneSet
        // arrives here unchanged.
        ended = reader;
        return 0;
    }
    int32_t ReadsOwnElements() override { return own; }
    std::u16string request;
    void* ended = nullptr;
    bool cancel = false;
    int32_t own = 0;
};

TEST_F(ScenePluginTest, SceneSetEntries) {
    SetPlugin plugin(eCAP_LOAD | eCAP_LOAD_FILE_INFO);
    KxOpSceneSet set;
    void* reader = nullptr;
    // The static entry takes the plug-in as its first argument and completes the request with
    // active sheet 5 before it calls the plug-in's own ReadSceneSet.
    EXPECT_EQ(KxOpSceneSetPlugin::ReadSceneSet(&plugin, u"/m/p.set", &set, &reader, nullptr), 0u);
    EXPECT_EQ(plugin.request, u"/m/p.set\n5");
    EXPECT_EQ(reader, &plugin);
    // SetPlugin never touches the set, so the entry itself must have filled in this GUID.
    EXPECT_FALSE(set.documentGuid.IsNull());

    Progress progress;
    plugin.cancel = true;
    EXPECT_EQ(KxOpSceneSetPlugin::ReadSceneSet(&plugin, u"/m/p.set\n5", &set, &reader, &progress), 2048u);
    // The same call gives 5 with the cancelled progress and 4, not supported, without one: the
    // cancel wins over the writer's result.
    EXPECT_EQ(KxOpSceneSetPlugin::CloseWriter(&plugin, nullptr, 0, u"/m/p.set", &progress), 5);
    EXPECT_EQ(KxOpSceneSetPlugin::CloseWriter(&plugin, nullptr, 0, u"/m/p.set", nullptr), 4);

    // The plug-in's own read returns 0, so the 1024 below comes from this element refusing to
    // finish.
    KxOpElementTable::GetOrCreate(&set.elements, RefusingElement::s_class->index);
    EXPECT_EQ(KxOpSceneSetPlugin::ReadSceneSetElements(&plugin, reader, &set, nullptr, nullptr), 1024u);
    EXPECT_EQ(plugin.ended, reader);
    // The refusing element is still in the set; a plug-in that reads its own elements is not put
    // through the finishing step, so the result is 0 again.
    plugin.own = 1;
    EXPECT_EQ(KxOpSceneSetPlugin::ReadSceneSetElements(&plugin, reader, &set, nullptr, nullptr), 0u);

    SetPlugin base(eCAP_LOAD);
    // The class-qualified name runs the base's version past SetPlugin's override: it gives 0 when
    // there is no reader and 128 when it is handed one.
    EXPECT_EQ(base.KxOpSceneSetPlugin::ReadSceneSetElements(nullptr, &set, nullptr, nullptr), 0u);
    EXPECT_EQ(base.KxOpSceneSetPlugin::ReadSceneSetElements(&base, nullptr, nullptr, nullptr), 128u);
    EXPECT_FALSE(base.CanWrite(nullptr));
}

}  // namespace scene_plugin_test
