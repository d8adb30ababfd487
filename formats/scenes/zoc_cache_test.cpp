/*
 * Runs the converted-model cache end to end with a small foreign plug-in that counts its
 * conversions, so a test can tell a cache read from a conversion. Most tests go through the
 * fixture's Open, which asks the cache first and otherwise converts through the loader, which
 * writes the cache; the load count and cacheResult then show which way was taken. Between two
 * opens a test changes the source, the cache file, the options or the cache folder. Others write
 * damaged cache chunks or call the path, write and GUID store functions directly. The default
 * folder and the options are global state, which the tests change and the fixture relies on.
 */
#include "formats/scenes/zoc_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/cache_info_testing.h"
#include "formats/scenes/scene_loader.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/zoc_plugin.h"
#include "formats/scenes/zoc_stream.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "runtime/option_set.h"
#include "runtime/sys_file.h"
#include "scene/guid_store.h"
#include "scene/partition.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zoc_cache_test {

using zor_plugin_testing::Wide;

// A null text and a string without data both come out empty, because std::string must not be built
// from a null pointer.
std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text ? text : u"", &out, false);
    return out.GetData() ? out.GetData() : "";
}

// Looks with lstat, so a link to a regular file does not count: a true result means that the cache
// was written as a file of its own at this path.
bool IsFile(const std::string& path) {
    struct stat s {};
    return lstat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The stream is a temporary, closed at the end of the statement. The file is therefore complete
// before a SetTime that follows, and no late write can move its time again.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets access and modification time alike, in whole seconds. The assertion inside ends this helper
// alone; the calling test goes on, marked as failed.
void SetTime(const std::string& path, time_t when) {
    const utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// A foreign format of towers: every load builds the same model and counts itself. Its cache data,
// when it has some, is one number that must still be its own.
class TowerPlugin : public KxOpScenePlugin {
public:
    // The default bits leave the plug-in cacheable; a test adds eCAP_DONT_CACHE to get one whose
    // models are cached only by force.
    explicit TowerPlugin(uint32_t bits = eCAP_LOAD)
        : KxOpScenePlugin(ePLUGIN_SCENE, bits, "kxtest_tower", 3) {}

    class Scene : public KxOpZorDocumentScene {
    public:
        Scene() : KxOpZorDocumentScene("kxtest_tower_scene") {}
    };

    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Tower"); }
    void GetExtension(KxUString* out) override { out->Assign(u".ifc"); }
    KxOpScene* CreateScene() override { return new Scene; }
    // The path is ignored, so the model does not depend on the bytes of the source file, and tests
    // may rewrite that file to change its size or time. The store holds one GUID whose first field
    // is 0xBEEF, which the GUID store test looks for in the written cache.
    uint32_t ReadScene(KxOpScene* scene, const char16_t*, KxOpProgress*) override {
        ++loads;
        zor_testing::FillScene(static_cast<Scene*>(scene), {});
        auto* store = new KxOaGuidStore;
        KxUGuid guid;
        const uint8_t tail[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        guid.FromFields(0xBEEF, 1, 2, tail);
        store->Add(guid);
        scene->GetPartition()->SetGuidStore(store);
        return loadResult;
    }
    bool HasCacheData(KxOpScene*) override { return withData; }
    // Must write exactly what CheckCacheData reads back, here a single 32-bit number.
    bool WriteCacheData(KxUWriteStream* stream, KxOpScene*) override {
        stream->WriteInt32Value(dataWritten);
        return writeSucceeds;
    }
    // Returns 1 to accept the cache and 0 to refuse it. With 41 written and dataExpected changed
    // to 42 the numbers differ, the result is 0 and the cache read ends in 128.
    int32_t CheckCacheData(KxUReadStream* stream, KxOpCacheInfo*) override {
        return stream->ReadInt32() == dataExpected ? 1 : 0;
    }

    // Conversions made so far. Tests compare it before and after an Open: unchanged means the
    // cache supplied the model, one more means it was converted.
    int32_t loads = 0;
    uint32_t loadResult = 0;
    bool withData = false;
    bool writeSucceeds = true;
    int32_t dataWritten = 41;
    int32_t dataExpected = 41;
};

class ZocCacheTest : public zor_plugin_testing::PluginFixture {
protected:
    // Init has to come before CreateBuiltInPlugins, since it puts the cache plug-in's creator
    // among the built-ins. The source gets a time far in the past (2001), so a cache written
    // during the test is newer than its source.
    void SetUp() override {
        PluginFixture::SetUp();
        KxOpZocCache::Init();
        KxOpPluginRegistry::CreateBuiltInPlugins();
        m_tower = new TowerPlugin;
        KxOpPluginRegistry::AddPlugin(m_tower);
        m_source = m_temp.File("tower.ifc");
        WriteText(m_source, "tower model");
        SetTime(m_source, 1000000000);
    }
    // Undoes SetUp in reverse: the cache's Term matches the Init made after the base fixture was
    // up.
    void TearDown() override {
        KxOpZocCache::Term();
        PluginFixture::TearDown();
    }

    // Caches land in the temporary folder because it is the default folder unless a test sets
    // another.
    std::string CacheFile(const std::string& name) const { return m_temp.File(name); }

    // As the kernel opens a model of the plug-in: its cache first when it is cacheable and reading
    // is on (or forced), else a conversion through the loader, which writes the cache. The result
    // of the cache read is kept; the scene is native either way.
    // The model opened before goes first, with the file it pages from.
    uint32_t Open(TowerPlugin* plugin, int32_t sheetIndex, std::unique_ptr<KxOpScene>* out,
                  bool force = false) {
        out->reset();
        KxOpScene* scene = nullptr;
        // A value no cache read in these tests gives, so it still stands afterwards when no read
        // was tried.
        cacheResult = ~0u;
        if (force || (plugin->IsCacheable() && KxOpZocCache::IsReadEnabled())) {
            KxOpZocCacheEntry entry;
            // A forced read, as of a cache opened directly, names no source plug-in.
            cacheResult =
                KxOpZocCache::Load(Wide(m_source).c_str(), sheetIndex, nullptr, force ? nullptr : plugin,
                                   nullptr, &scene, !force, &entry, force);
            // A scene is taken over on success alone, because Load deletes its scene when it
            // fails. Any other result falls through to the conversion, with cacheResult kept for
            // the test.
            if (KxOpIsLoadSuccess(cacheResult)) {
                out->reset(scene);
                return cacheResult;
            }
        }
        const KxOpFileRequest request(Wide(m_source).c_str(), nullptr, 0);
        KxOpCacheInfo info;
        // The force flag goes to the loader as well: the cache is then written even with the write
        // option off or for a plug-in with eCAP_DONT_CACHE.
        const uint32_t result =
            plugin->LoadSceneWithLoader(nullptr, request, sheetIndex, force, &info, &scene);
        out->reset(scene);
        return result;
    }

    // The nodes of the model's group.
    static int32_t NodeCount(KxOpScene* scene) {
        // -1 stands for no scene, no partition, no child or a first child that is no group, which
        // keeps these apart from an empty group with 0 nodes.
        KxOaPartition* partition = scene ? scene->GetPartition() : nullptr;
        if (!partition || partition->GetChildCount() == 0 || !partition->GetChild(0)->IsGroup()) return -1;
        return static_cast<KxOaGroup*>(partition->GetChild(0))->GetChildCount();
    }

    // The converted scene of the tower as a cache of the document version at path, through the
    // cache writer with format chunks of its own when given.
    int32_t WriteCacheAt(KxOpScene* scene, const std::string& path, int32_t version,
                         KxOpZocWriteChunkStreamHelper* helper) {
        // The helper gets the real time, size and path of the source, so that the version or the
        // chunk under test is what sets this cache apart from a valid one.
        int64_t time = 0;
        KxUSysFile::GetSizeAndTime(Wide(m_source).c_str(), &time, &helper->sourceSize);
        helper->sourceTime = uint64_t(time);
        helper->sourcePath.Assign(Wide(m_source).c_str());
        KxOpFileInfo info;
        KxOpSheetInfo* sheet = info.AddSheet(Wide(path).c_str(), false, u"cache");
        // The id must be the same here, as the active sheet and in WriteScene. It is also the id
        // under which the GUID store test finds the store of an ordinary cache.
        sheet->id.Assign(u"cache");
        info.activeSheetId.Assign(u"cache");
        int32_t result = helper->Open(Wide(path).c_str(), &info, nullptr, version, nullptr);
        if (result != 0) return result;
        result = helper->WriteScene(static_cast<KxOpSceneZav*>(scene), u"cache", nullptr);
        // Finish is called after a failed WriteScene too: it takes that result and gives the final
        // save code. A failed Open returns earlier, without it.
        return helper->Finish(result, Wide(path).c_str(), nullptr, nullptr);
    }

public:
    TowerPlugin* m_tower = nullptr;  // the registry's
    std::string m_source;
    // The load code of the last Open's cache read. In these tests 0 is a read cache, 64 no
    // acceptable file at the path, 128 a cache refused for its contents, 256 a newer source, and
    // ~0u no read tried.
    uint32_t cacheResult = 0;
};

// A cache chunk of the test's own bytes.
class RawCacheChunk : public KxUWriteChunk {
public:
    RawCacheChunk(KxUWriteChunkStream* owner, std::vector<int32_t> words)
        : KxUWriteChunk(owner, "KxOpDBCache"), words(std::move(words)) {}
    // Writes the words as they are, without completing them, so a body can end at a chosen place.
    void WriteBody(KxUWriteStream& body) override {
        for (int32_t word : words) body.WriteInt32Value(word);
    }
    std::vector<int32_t> words;
};

// Puts the raw chunk where the cache writer would add its format chunks. The base version is not
// called, so this step adds nothing else.
class RawCacheHelper : public KxOpZocWriteChunkStreamHelper {
public:
    explicit RawCacheHelper(std::vector<int32_t> words) : words(std::move(words)) {}
    void AddFormatChunks(KxOpZorWriteChunkStream* stream, KxOpSceneZav*) override {
        // The chunk is tied to the stream through its owner argument, so no pointer is kept here.
        // The words are copied and stay in the helper.
        new RawCacheChunk(stream, words);
    }
    std::vector<int32_t> words;
};

TEST_F(ZocCacheTest, CachePathsByFolderSheetAndLimits) {
    KxUString path;
    const std::string folder = m_temp.Path();
    struct Case {
        const char* name;
        std::u16string source;
        int32_t sheet;
        bool withFolder;
        std::string cache;  // empty: none
    };
    const std::u16string longName(260, u'a');
    // The name is cut at its last dot, after the last separator of either kind: "tower.v2.ifc"
    // keeps the stem "tower.v2", and the dot in "/m.d/tower" belongs to the folder and is not
    // taken for an extension. A sheet index from 0 up adds its suffix, -1 adds none.
    const Case cases[] = {
        {"sheet 2", u"/models/tower.ifc", 2, true, folder + "/tower-2.tmp"},
        {"sheet 0", u"/models/tower.ifc", 0, true, folder + "/tower-0.tmp"},
        {"no sheets", u"/models/tower.ifc", -1, true, folder + "/tower.tmp"},
        {"the last dot of the name only", u"C:\\a.b\\tower.v2.ifc", 1, true, folder + "/tower.v2-1.tmp"},
        {"beside the source without a folder", u"/models/tower.ifc", -1, false, "/models/tower.tmp"},
        {"sheet suffix beside the source", u"/models/tower.ifc", 0, false, "/models/tower-0.tmp"},
        {"no extension", u"/m.d/tower", 3, false, "/m.d/tower-3.tmp"},
        {"equal to the source", u"/models/tower.tmp", -1, false, ""},
        {"too long", u"/models/" + longName + u".ifc", -1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUSysFile::SetDefaultDirectory(c.withFolder ? Wide(folder).c_str() : nullptr);
        // No private folder either: its parent does not exist.
        const KxTestScopedEnv tmp("TMPDIR", c.withFolder ? nullptr : "/nonexistent/kxtest");
        EXPECT_EQ(KxOpZocCache::CachePathFor(c.source.c_str(), c.sheet, &path), !c.cache.empty());
        // The same string serves all cases, so a refused path must also clear it: after
        // "/m.d/tower-3.tmp" the next case expects an empty string, not the old path.
        EXPECT_EQ(Narrow(path.GetData()), c.cache);
    }
    KxUSysFile::SetDefaultDirectory(Wide(folder).c_str());
    // Leaves room for the slash and ".tmp", 5 characters. With a folder of 20 characters the name
    // gets 229, and 20 + 1 + 229 + 4 makes exactly 254. One more "b" makes 255 and is refused.
    std::u16string limit = Wide(folder) + u"/" + std::u16string(254 - folder.size() - 5, u'b');
    EXPECT_TRUE(KxOpZocCache::CachePathFor((limit + u".ifc").c_str(), -1, &path)) << "254 characters";
    EXPECT_FALSE(KxOpZocCache::CachePathFor((limit + u"b.ifc").c_str(), -1, &path)) << "255";
    KxOpZocCacheEntry entry;
    KxOpScene* scene = nullptr;
    EXPECT_EQ(KxOpZocCache::Load((limit + u"b.ifc").c_str(), -1, nullptr, m_tower, nullptr, &scene, true,
                                 &entry, false),
              256u)
        << "no cache to read";
    EXPECT_EQ(scene, nullptr);
}

TEST_F(ZocCacheTest, TheComponentDefinesItsOptionsAndTheCachePlugin) {
    EXPECT_TRUE(KxOpZocCache::IsReadEnabled());
    EXPECT_TRUE(KxOpZocCache::IsWriteEnabled());
    int32_t cachePlugins = 0;
    for (int32_t i = 0; i < KxOpPluginRegistry::GetPluginCount(); ++i)
        if (KxOpZorPlugin::IsCachePlugin(KxOpPluginRegistry::GetPlugin(i))) ++cachePlugins;
    EXPECT_EQ(cachePlugins, 1) << "one more on the fixture's second call";
    auto* plugin = dynamic_cast<KxOpZocPlugin*>(KxOpPluginRegistry::FindFilePlugin(u"/m/tower.zoc", 1));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetCapabilities(), 0x1001A45u);
    EXPECT_FALSE(plugin->HasCapability(eCAP_SAVE));
    EXPECT_EQ(plugin->IsFileAccepted(u"/m/tower.ZOC"), 1);
    EXPECT_EQ(plugin->IsFileAccepted(u"/m/tower.zor"), 0);
    EXPECT_EQ(plugin->IsNative(), 0);
    // The plug-in claims the extension but makes no scene, refuses to read with 1024 and to open a
    // writer with 4. Files of this kind are read through KxOpZocCache instead.
    EXPECT_EQ(plugin->CreateScene(), nullptr);
    KxUString text;
    plugin->GetExtension(&text);
    EXPECT_EQ(Narrow(text.GetData()), ".zoc");
    KxOpSceneZav scene;
    EXPECT_EQ(plugin->ReadScene(&scene, u"/m/tower.zoc", nullptr), 1024u);
    void* writer = nullptr;
    EXPECT_EQ(plugin->OpenWriter(nullptr, nullptr, u"/m/t.zoc", nullptr, &writer, nullptr), 4);

    // Init and Term are counted. The fixture's Init makes 1, this one 2; the first Term goes back
    // to 1 and keeps the options, the second reaches 0 and removes them.
    KxOpZocCache::Init();
    KxOpZocCache::Term();
    EXPECT_TRUE(KxOpZocCache::IsReadEnabled()) << "still up after a counted term";
    KxOpZocCache::Term();
    bool value = false;
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalBool("model.bid.caching.read_enable", &value));
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalBool("model.bid.caching.write_enable", &value));
    // Brings the count back to 1 for the Term in TearDown.
    KxOpZocCache::Init();
}

TEST_F(ZocCacheTest, ASecondLoadReadsTheCacheInsteadOfTheSource) {
    std::unique_ptr<KxOpScene> scene;
    ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
    EXPECT_EQ(cacheResult, 64u) << "no cache yet";
    EXPECT_EQ(m_tower->loads, 1);
    const std::string cache = CacheFile("tower-2.tmp");
    ASSERT_TRUE(IsFile(cache));
    // The scene just converted is native as well: once the cache is written, the loader hands out
    // the native scene in place of the plug-in's own.
    ASSERT_NE(dynamic_cast<KxOpSceneZav*>(scene.get()), nullptr);
    const int32_t nodes = NodeCount(scene.get());
    EXPECT_GT(nodes, 0);
    EXPECT_TRUE(KxOpZocCache::IsCurrent(Wide(m_source).c_str(), nullptr, 2, nullptr));
    scene.reset();

    ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
    EXPECT_EQ(cacheResult, 0u);
    EXPECT_EQ(m_tower->loads, 1) << "the plug-in was not called";
    auto* native = dynamic_cast<KxOpSceneZav*>(scene.get());
    ASSERT_NE(native, nullptr);
    // A scene read from the cache belongs to the native plug-in, not to the tower plug-in that
    // converted it.
    EXPECT_STREQ(native->GetPlugin()->GetName(), "kxfile");
    EXPECT_EQ(NodeCount(scene.get()), nodes);
    EXPECT_FALSE(scene->GetGuid().IsNull());
    scene.reset();

    // The cache's own file, asked for directly and forced, reads without its source; so does a
    // copy under the cache plug-in's extension, with no cache of its own beside it.
    const std::string copy = m_temp.File("kept.zoc");
    std::filesystem::copy_file(cache, copy);
    for (const std::string& file : {cache, copy}) {
        SCOPED_TRACE(file);
        KxOpZocCacheEntry entry;
        KxOpScene* direct = nullptr;
        ASSERT_EQ(KxOpZocCache::Load(Wide(file).c_str(), -1, nullptr, nullptr, nullptr, &direct, false,
                                     &entry, true),
                  0u);
        scene.reset(direct);
        EXPECT_EQ(NodeCount(scene.get()), nodes);
        EXPECT_EQ(Narrow(entry.storedSourcePath.GetData()), m_source);
        EXPECT_STREQ(entry.name.GetData(), "kxtest_tower");
        EXPECT_EQ(entry.validity, KxOpZocCacheEntry::eRead) << "its source is not checked";
        scene.reset();
    }
    // A ".zoc" request is its own cache, so loading it must not leave a second cache under the
    // regular name.
    EXPECT_FALSE(IsFile(CacheFile("kept.tmp")));

    // The loaders' conversion output goes the same way, and hands the cache information on.
    KxOpSceneConversion* conversion = KxOpSceneConversion::Get();
    ASSERT_NE(conversion, nullptr);
    KxUString regular;
    EXPECT_TRUE(conversion->GetCachePath(Wide(m_source).c_str(), 2, &regular));
    EXPECT_EQ(Narrow(regular.GetData()), cache);
    scene.reset(m_plugin->NewScene(nullptr));
    KxOpCacheInfo received;
    EXPECT_EQ(conversion->LoadInto(scene.get(), Wide(cache).c_str(), false, m_tower, &received, nullptr), 0u);
    EXPECT_EQ(NodeCount(scene.get()), nodes);
    EXPECT_STREQ(received.name.GetData(), "kxtest_tower");
}

TEST_F(ZocCacheTest, AStaleOrForeignCacheIsConvertedAgain) {
    struct Case {
        const char* name;
        std::function<void(ZocCacheTest&)> change;
        uint32_t cacheResult;
    };
    // A source newer than its cache gives 256. When the times are in order, the cache itself is
    // read and a mismatch with what it stores gives 128.
    const Case cases[] = {
        {"the source touched after the cache",
         [](ZocCacheTest& t) { SetTime(t.m_source, time(nullptr) + 100); }, 256},
        {"the size changed, the time older than the cache's",
         [](ZocCacheTest& t) {
             // The text grows from 11 to 19 bytes while the time is set back to the old value, so
             // the size alone gives the change away.
             WriteText(t.m_source, "tower model, longer");
             SetTime(t.m_source, 1000000000);
         },
         128},
        {"the plug-in's data no longer its own", [](ZocCacheTest& t) { t.m_tower->dataExpected = 42; }, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back what the case before changed, so that each case starts from the same source
        // and the same plug-in data.
        WriteText(m_source, "tower model");
        SetTime(m_source, 1000000000);
        m_tower->withData = true;
        m_tower->dataExpected = 41;
        std::unique_ptr<KxOpScene> scene;
        ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
        // Counted after the first Open, which may convert or find a usable cache. The second Open
        // must then leave the count alone, which proves that the later refusal comes from the
        // change.
        const int32_t loads = m_tower->loads;
        ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
        ASSERT_EQ(m_tower->loads, loads) << "valid before the change";
        scene.reset();
        c.change(*this);
        ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
        EXPECT_EQ(cacheResult, c.cacheResult);
        EXPECT_EQ(m_tower->loads, loads + 1) << "converted again";
        EXPECT_NE(dynamic_cast<KxOpSceneZav*>(scene.get()), nullptr);
    }
}

TEST_F(ZocCacheTest, CachesOfAnotherSheetOrVersionOrDamagedAreRefused) {
    std::unique_ptr<KxOpScene> scene;
    ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
    const std::string cache = CacheFile("tower-2.tmp");
    struct Case {
        const char* name;
        int32_t version;
        std::vector<int32_t> words;  // the cache chunk's; empty: the cache writer's
    };
    // A reader of this version expects format number 7 as the first word. The raw bodies give a
    // wrong number, end right after it, or end inside the source path; the version case keeps the
    // writer's own chunk and changes just the document version.
    const Case cases[] = {
        {"written as version 300", 300, {}},
        {"format number 6", 448, {6, 0}},
        {"truncated after the format number", 448, {7}},
        {"truncated in the source path", 448, {7, 0, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t written;
        if (c.words.empty()) {
            KxOpZocWriteChunkStreamHelper helper;
            written = WriteCacheAt(scene.get(), cache, c.version, &helper);
        } else {
            RawCacheHelper helper(c.words);
            written = WriteCacheAt(scene.get(), cache, c.version, &helper);
        }
        ASSERT_EQ(written, 0);
        scene.reset();
        const int32_t loads = m_tower->loads;
        ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
        EXPECT_EQ(cacheResult, 128u);
        EXPECT_EQ(m_tower->loads, loads + 1) << "converted again";
        // The cache is sound again now.
        scene.reset();
        // This Open also supplies the scene that the next round writes from and that the Write
        // after the loop saves.
        ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
        EXPECT_EQ(cacheResult, 0u);
    }

    // A sheet id that differs only in letter case.
    const std::u16string source = Wide(m_source);
    // The sheet id follows the path after a line feed. It is stored in the cache, while the file
    // name takes the index, here "tower-2.tmp".
    ASSERT_EQ(KxOpZocCache::Write((source + u"\nTower").c_str(), nullptr, 2, nullptr, scene.get(), nullptr,
                                  nullptr),
              0);
    scene.reset();
    struct Sheet {
        const char16_t* id;
        uint32_t result;
    };
    // Both requests lead to the same file, so the stored id decides: "tower" does not match
    // "Tower" and is refused.
    for (const Sheet& sheet : {Sheet{u"tower", 128}, Sheet{u"Tower", 0}}) {
        SCOPED_TRACE(Narrow(sheet.id));
        KxOpZocCacheEntry entry;
        KxOpScene* loaded = nullptr;
        EXPECT_EQ(KxOpZocCache::Load((source + u"\n" + sheet.id).c_str(), 2, nullptr, m_tower, nullptr,
                                     &loaded, true, &entry, false),
                  sheet.result);
        delete loaded;
    }
}

TEST_F(ZocCacheTest, TheCacheBodyReadsDamagedInputAsNotValid) {
    const int32_t version = KxOpDBCacheReadChunk::kCurrentVersion;
    KxOpZocWriteChunkStreamHelper writer;
    KxOpCacheInfo info;
    cache_info_testing::FillSample(&info);
    writer.cacheInfo = &info;
    // No such file exists, so a whole body ends at eRead: its contents are complete, but there is
    // no source to check them against.
    writer.sourcePath.Assign(u"/data/tower.ifc");
    writer.sheetId.Assign(u"S");
    const std::vector<uint8_t> body = cache_info_testing::WriteStream(
        version, [&](KxUWriteStream& out) { KxOpDBCacheWriteChunk::WriteCacheBody(out, writer); });
    ASSERT_FALSE(body.empty());
    KxOpZocCacheEntry entry;
    KxOpZocReadChunkStreamHelper helper;
    helper.entry = &entry;
    // All reads share one entry, so what an earlier read left in it is still there when the next
    // begins.
    auto read = [&](const std::vector<uint8_t>& bytes) {
        return cache_info_testing::ReadStream(bytes, version, [&](KxUReadStream& in) {
            KxOpDBCacheReadChunk::ReadCacheBody(in, version, &helper);
        });
    };
    EXPECT_EQ(read(body), 0);
    EXPECT_EQ(entry.validity, KxOpZocCacheEntry::eRead) << "whole; its source does not exist";
    EXPECT_EQ(entry.formatNumber, 7);
    EXPECT_EQ(Narrow(entry.storedSourcePath.GetData()), "/data/tower.ifc");
    EXPECT_EQ(entry.Equals(info), 1);
    // Tries each cut from 0 bytes to one short of the whole. The entry still says eRead from the
    // whole body, so the cut at 0 also shows that a failed read does not leave the earlier verdict
    // standing.
    for (size_t length = 0; length < body.size(); ++length) {
        SCOPED_TRACE(length);
        read(std::vector<uint8_t>(body.begin(), body.begin() + std::ptrdiff_t(length)));
        EXPECT_EQ(entry.validity, KxOpZocCacheEntry::eNotRead);
    }
    std::vector<uint8_t> otherFormat = body;
    // The format number comes first with its low byte in front, so this one byte turns 7 into 8.
    // The body is refused, yet the number found is still recorded.
    otherFormat[0] = 8;
    read(otherFormat);
    EXPECT_EQ(entry.validity, KxOpZocCacheEntry::eNotRead);
    EXPECT_EQ(entry.formatNumber, 8);
}

TEST_F(ZocCacheTest, WritingAndReadingFollowTheOptionsAndTheCapability) {
    const std::string cache = CacheFile("tower-1.tmp");
    std::unique_ptr<KxOpScene> scene;
    KxUOptionSet::SetGlobalBool("model.bid.caching.write_enable", false);
    ASSERT_EQ(Open(m_tower, 1, &scene), 0u);
    EXPECT_FALSE(IsFile(cache)) << "writing is off";
    ASSERT_EQ(Open(m_tower, 1, &scene, true), 0u);
    EXPECT_TRUE(IsFile(cache)) << "unless forced";
    KxOpPluginRegistry::CreateBuiltInPlugins();
    KxUOptionSet::SetGlobalBool("model.bid.caching.write_enable", true);
    // The plug-in below opens the same source and sheet and so has the same cache path; a file
    // left here would spoil the checks that none is written.
    ASSERT_EQ(unlink(cache.c_str()), 0);

    TowerPlugin never(eCAP_LOAD | eCAP_DONT_CACHE);
    ASSERT_EQ(Open(&never, 1, &scene), 0u);
    EXPECT_EQ(cacheResult, ~0u) << "no cache tried";
    EXPECT_FALSE(IsFile(cache)) << "nor written";
    // The forced read finds no file yet, so this Open converts a second time and writes the cache.
    // The next forced Open reads that file and the count stays at 2.
    ASSERT_EQ(Open(&never, 1, &scene, true), 0u);
    EXPECT_EQ(never.loads, 2);
    EXPECT_TRUE(IsFile(cache)) << "forced";
    scene.reset();
    ASSERT_EQ(Open(&never, 1, &scene, true), 0u);
    EXPECT_EQ(cacheResult, 0u);
    EXPECT_EQ(never.loads, 2) << "a forced read";

    // The cache from the forced opens is still in place, so the extra conversion comes from the
    // option. TearDown's Term removes the option together with the value set here.
    KxUOptionSet::SetGlobalBool("model.bid.caching.read_enable", false);
    const int32_t loads = m_tower->loads;
    ASSERT_EQ(Open(m_tower, 1, &scene), 0u);
    EXPECT_EQ(m_tower->loads, loads + 1) << "reading is off";
}

TEST_F(ZocCacheTest, TheGuidStoreOfACacheIsTheCallers) {
    std::unique_ptr<KxOpScene> scene;
    ASSERT_EQ(Open(m_tower, -1, &scene), 0u);
    const std::string cache = CacheFile("tower.tmp");
    // Names the sheet after a line feed. An id the cache does not hold gives null, as does a
    // missing file.
    KxOaGuidStore* store = KxOpZocCache::ReadGuidStore(Wide(cache + "\ncache").c_str());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetReferences(), 0u);
    ASSERT_EQ(store->GetCount(), 1u);
    // Indexes start at 1: the only GUID of the store is number 1.
    EXPECT_EQ(store->GetByIndex(1)->Data1, 0xBEEFu);
    // The store arrives with a use count of 0, so the caller has to take a reference first;
    // Release then gives it up and frees the store.
    store->AddRef();
    store->Release();
    EXPECT_EQ(KxOpZocCache::ReadGuidStore(Wide(cache + "\nother").c_str()), nullptr);
    EXPECT_EQ(KxOpZocCache::ReadGuidStore(Wide(CacheFile("none.tmp")).c_str()), nullptr);
}

TEST_F(ZocCacheTest, WithoutACacheFolderTheCacheIsBesideItsSource) {
    // The source gets a folder of its own, so that a cache beside it cannot be confused with one
    // in the default folder.
    ASSERT_EQ(mkdir(m_temp.File("src").c_str(), 0755), 0);
    m_source = m_temp.File("src/tower.ifc");
    WriteText(m_source, "tower");
    SetTime(m_source, 1000000000);
    std::unique_ptr<KxOpScene> scene;
    // The default folder is still set, so this cache goes there and not beside the source; the
    // Open is needed for its converted scene, which Write saves below.
    ASSERT_EQ(Open(m_tower, -1, &scene), 0u);
    KxUSysFile::SetDefaultDirectory(nullptr);
    {
        // Without the private folder either (its parent does not exist).
        const KxTestScopedEnv tmp("TMPDIR", "/nonexistent/kxtest");
        // Nothing else works without the private folder: the scene may stay unswitched (6).
        const int32_t written =
            KxOpZocCache::Write(Wide(m_source).c_str(), nullptr, -1, nullptr, scene.get(), nullptr, nullptr);
        EXPECT_TRUE(written == 0 || written == 6) << written;
        EXPECT_TRUE(IsFile(m_temp.File("src/tower.tmp")));
        scene.reset();
        // Stays inside the block, while neither folder is available: the path worked out here must
        // again be the one beside the source.
        EXPECT_TRUE(KxOpZocCache::IsCurrent(Wide(m_source).c_str(), nullptr, -1, nullptr));
    }
    // The default folder is global, so it is set back to the one the fixture's other code expects.
    KxUSysFile::SetDefaultDirectory(Wide(m_temp.Path()).c_str());
}

TEST_F(ZocCacheTest, CachesGoToThePrivateOrTheConfiguredFolder) {
    // Without a default folder the cache goes to a private folder under TMPDIR, made on demand and
    // named with the effective user id.
    KxUSysFile::SetDefaultDirectory(nullptr);
    const std::string tmp = m_temp.File("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    std::unique_ptr<KxOpScene> scene;
    {
        const KxTestScopedEnv env("TMPDIR", tmp.c_str());
        ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
    }
    const std::string folder = tmp + "/quenlith-" + std::to_string(geteuid());
    struct stat s {};
    ASSERT_EQ(lstat(folder.c_str(), &s), 0);
    // The private folder is open to its owner alone, although its parent was made with 0755.
    EXPECT_EQ(s.st_mode & 07777, 0700u);
    EXPECT_TRUE(IsFile(folder + "/tower-2.tmp"));

    const std::string configured = m_temp.File("configured");
    ASSERT_EQ(mkdir(configured.c_str(), 0755), 0);
    KxUSysFile::SetDefaultDirectory(Wide(configured).c_str());
    // The new folder holds no cache of this source yet, so the model is converted again and
    // written there.
    ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
    EXPECT_TRUE(IsFile(configured + "/tower-2.tmp"));
    KxUSysFile::SetDefaultDirectory(Wide(m_temp.Path()).c_str());
}

TEST_F(ZocCacheTest, WhatIsPlantedAtACachePathIsNeitherFollowedNorLoaded) {
    std::unique_ptr<KxOpScene> scene;
    ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
    scene.reset();
    const std::string cache = CacheFile("tower-2.tmp");
    const std::string good = CacheFile("good.tmp");
    // The good cache is moved aside, not deleted. Its contents are then planted under a link or
    // another owner, so a refusal cannot come from the contents.
    ASSERT_EQ(rename(cache.c_str(), good.c_str()), 0);
    const std::string goodBytes = ReadText(good);
    const std::string victim = CacheFile("victim.txt");
    WriteText(victim, "victim");
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool loadsTried;  // a planted cache path: the cache read refuses it
    };
    const Case cases[] = {
        {"a link to a good cache", [&] { ASSERT_EQ(symlink(good.c_str(), cache.c_str()), 0); }, true},
        {"a good cache of another owner",
         [&] {
             WriteText(cache, goodBytes);
             // Giving a file to another user needs privileges, so the two owner cases have to run
             // as root.
             ASSERT_EQ(chown(cache.c_str(), 65534, 65534), 0);
         },
         true},
        {"a link at the working name", [&] { ASSERT_EQ(symlink(victim.c_str(), (cache + "~").c_str()), 0); },
         false},
        {"a file of another owner at the working name",
         [&] {
             WriteText(cache + "~", "other");
             ASSERT_EQ(chown((cache + "~").c_str(), 65534, 65534), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the cache of the case before, since symlink fails when the name is taken. For the
        // working name cases the cache path then stays empty.
        unlink(cache.c_str());
        c.plant();
        const int32_t loads = m_tower->loads;
        ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
        if (c.loadsTried) {
            EXPECT_EQ(cacheResult, 64u);
        }
        EXPECT_EQ(m_tower->loads, loads + 1) << "converted again";
        struct stat s {};
        // lstat describes the entry itself; stat would follow a link left in place and report its
        // target as a regular file.
        ASSERT_EQ(lstat(cache.c_str(), &s), 0);
        EXPECT_TRUE(S_ISREG(s.st_mode)) << "the cache is a file of its own now";
        EXPECT_EQ(s.st_uid, geteuid());
        // Had the writer followed a planted link, its output would have ended up in one of these
        // two files.
        EXPECT_EQ(ReadText(good), goodBytes);
        EXPECT_EQ(ReadText(victim), "victim");
        // A second Open must read the cache just written, which shows that the planted entry was
        // replaced by a working one.
        ASSERT_EQ(Open(m_tower, 2, &scene), 0u);
        EXPECT_EQ(cacheResult, 0u);
        scene.reset();
        // Removes what may remain at the working name before the next case. It is often gone
        // already, so the result is not checked.
        unlink((cache + "~").c_str());
    }
}

}  // namespace zoc_cache_test
