#include "formats/scenes/zor_plugin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zav_stream.h"
#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_read_stream.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene_zav.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/global_props_testing.h"
#include "kernel/progress.h"
#include "runtime/option_set.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/partition.h"
#include "storage/chunk_file.h"

namespace zor_plugin_test {

namespace {

std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A chunk of a name and a few raw bytes, for directories the document reader refuses.
class NamedChunk : public KxUWriteChunk {
public:
    using KxUWriteChunk::KxUWriteChunk;
    void WriteBody(KxUWriteStream& body) override { body.WriteInt32Value(7); }
};

// The plug-in registry with the document plug-in, over the option groups' fixture.
class KxOpZorPluginTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxUSysFile::SetDefaultDirectory(Wide(m_temp.Path()).c_str());
        KxOaArchive::Initialise();
        KxOpPluginRegistry::Init();
        KxOpFileInfoElement::Init();
        KxOpFileDatabaseElement::Init();
        m_classes = std::make_unique<zav_testing::Classes>();
        KxOpPluginRegistry::CreateBuiltInPlugins();
        m_plugin = static_cast<KxOpZorPlugin*>(KxOpPluginRegistry::FindFilePlugin(u"m.zor", 1));
    }
    void TearDown() override {
        m_classes.reset();
        KxOpFileDatabaseElement::Term();
        KxOpFileInfoElement::Term();
        while (KxOpPluginRegistry::IsInitialised()) KxOpPluginRegistry::Term();
        KxOaArchive::Terminate();
        KxUSysFile::SetDefaultDirectory(nullptr);
        GlobalPropsTest::TearDown();
    }

    // A container of the document layout at a version holding the named chunks.
    std::string Container(const std::string& name, int32_t version, const std::vector<const char*>& chunks) {
        const std::string path = m_temp.File(name);
        FILE* file = std::fopen(path.c_str(), "wb+");
        {
            KxUChunkFileHandle handle(file);
            KxOpZavWriteChunkStream out(&handle, KxOpElementRWContext::ePurposeDocument, nullptr);
            EXPECT_TRUE(out.SetDocumentVersion(version));
            for (const char* chunk : chunks) new NamedChunk(&out, chunk);
            EXPECT_TRUE(out.Open() && out.WriteChunks(nullptr) && out.Close());
        }
        std::fclose(file);
        return path;
    }

    uint32_t Read(const std::string& path) {
        KxOpSceneZav scene;
        const uint32_t result = m_plugin->ReadScene(&scene, Wide(path).c_str(), nullptr);
        EXPECT_EQ(scene.GetStreamHolder(), nullptr);
        EXPECT_EQ(scene.GetURL(), nullptr);
        return result;
    }

    KxTestTempDir m_temp;
    std::unique_ptr<zav_testing::Classes> m_classes;
    KxOpZorPlugin* m_plugin = nullptr;
};

}  // namespace

TEST_F(KxOpZorPluginTest, BuiltInAndTemporaryInstances) {
    ASSERT_NE(m_plugin, nullptr);
    EXPECT_STREQ(m_plugin->GetName(), "kxfile");
    EXPECT_EQ(m_plugin->GetKind(), ePLUGIN_SCENE);
    EXPECT_EQ(m_plugin->GetCapabilities(), 0x1001A4Fu);
    EXPECT_EQ(m_plugin->GetFormatVersion(), 448);
    EXPECT_TRUE(KxOpZorPlugin::IsDocumentPlugin(m_plugin));
    EXPECT_FALSE(KxOpZorPlugin::IsCachePlugin(m_plugin));
    EXPECT_EQ(m_plugin->IsNative(), 1);
    KxUString8 name;
    name.Assign("x");
    m_plugin->GetName(&name);
    EXPECT_STREQ(name.GetData(), "");
    KxUString extension;
    m_plugin->GetExtension(&extension);
    EXPECT_EQ(std::u16string(extension.GetData()), u".zor");

    std::unique_ptr<KxOpZorPlugin> temporary(KxOpZorPlugin::CreateTemporary(219));
    EXPECT_STREQ(temporary->GetName(), "temp_zor");
    EXPECT_EQ(temporary->GetCapabilities(), 0x1000A4Eu);
    EXPECT_EQ(temporary->GetFormatVersion(), 219);
    std::unique_ptr<KxOpZorPlugin> same(KxOpZorPlugin::CreateTemporary(448));
    EXPECT_EQ(same->GetCapabilities(), 0x1001A4Fu);

    std::unique_ptr<KxOpScene> scene(m_plugin->CreateScene());
    EXPECT_STREQ(scene->GetName(), "kxodpscene");
    EXPECT_EQ(m_plugin->CanWriteScene(scene.get()), 1);
    KxOpScene other("KxOpScene");
    EXPECT_EQ(m_plugin->CanWriteScene(&other), 0);
    EXPECT_EQ(m_plugin->ReadScene(&other, u"m.zor", nullptr), 256u);
}

TEST_F(KxOpZorPluginTest, AcceptsDocumentsByExtensionOrAnyPathWithAChunkFile) {
    struct Case {
        const char16_t* path;
        int32_t accepted;
    };
    const Case cases[] = {{u"a/m.zor", 1}, {u"X.ZOR", 1}, {u"doc.vqd", 1},
                          {u"set.vav", 0}, {u"zor", 0},   {u"", 0}};
    for (const Case& c : cases) EXPECT_EQ(m_plugin->AcceptsFile(c.path), c.accepted) << c.accepted;
    EXPECT_EQ(KxOpPluginRegistry::FindFilePlugin(u"set.vav", 1), nullptr);
    KxUChunkFileHandle none(nullptr);
    m_plugin->SetChunkFile(&none);
    EXPECT_EQ(m_plugin->AcceptsFile(u"set.vav"), 1);
    m_plugin->SetChunkFile(nullptr);
    EXPECT_EQ(m_plugin->AcceptsFile(u"set.vav"), 0);
}

TEST_F(KxOpZorPluginTest, FilesThatAreNoDocumentsGiveTheirResults) {
    WriteBytes(m_temp.File("empty.zor"), "");
    WriteBytes(m_temp.File("text.zor"), "This is a text file of another kind.\r\nIt has two lines.\r\n");
    const std::string cache = Container("cache.zor", 448, {"KxOpZorPartition", "KxOpDBCache"});
    const std::string nothing = Container("nothing.zor", 448, {"KxOpZorStats"});
    std::string newer = ReadBytes(Container("newer.zor", 448, {"KxOpZorPartition"}));
    // The container version is the number after "B-", plus one.
    size_t end = 2;
    while (end < newer.size() && newer[end] >= '0' && newer[end] <= '9') ++end;
    ASSERT_EQ(newer.substr(0, 2), "B-");
    ASSERT_EQ(newer[end - 1], '8');
    newer[end - 1] = '9';
    WriteBytes(m_temp.File("newer.zor"), newer);
    struct Case {
        const char* name;
        std::string path;
        uint32_t result;
    };
    const Case cases[] = {
        {"missing file", m_temp.File("missing.zor"), 64},   {"empty file", m_temp.File("empty.zor"), 64},
        {"text file", m_temp.File("text.zor"), 128},        {"converted-model cache", cache, 128},
        {"newer container", m_temp.File("newer.zor"), 512}, {"no partition chunk", nothing, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.path), c.result);
    }
}

}  // namespace zor_plugin_test
