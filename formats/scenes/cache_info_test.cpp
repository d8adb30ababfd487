#include "formats/scenes/cache_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/scenes/scene.h"
#include "formats/scenes/scene_plugin.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace cache_info_test {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? wide.GetData() : u"";
}

std::u16string Text(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Moves a file's modification time by whole seconds, so that a changed time is seen.
void Touch(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

int64_t MTime(const std::string& path) {
    int64_t time = -1;
    uint64_t size = 0;
    EXPECT_TRUE(KxUSysFile::GetSizeAndTime(Wide(path).c_str(), &time, &size)) << path;
    return time;
}

// A folder of model files: two ".mdl" files (one in capitals), a ".txt" file, a file named
// "*", a folder named like a model and a link to nothing named like a model.
class ModelFolder {
public:
    ModelFolder() {
        fs::create_directory(dir);
        WriteFile(dir + "/a.mdl", "aaaa");
        WriteFile(dir + "/b.MDL", "bb");
        WriteFile(dir + "/c.txt", "c");
        WriteFile(dir + "/*", "star");
        WriteFile(temp.File("*x"), "starx");
        fs::create_directory(dir + "/sub.mdl");
        fs::create_symlink(dir + "/missing.mdl", dir + "/dangling.mdl");
        Touch(dir + "/b.MDL", 120);
    }

    KxTestTempDir temp;
    std::string dir = temp.File("dir");
};

// The runtime and the scene plug-in module, as a host has them when a model loads.
class CacheInfo : public ::testing::Test {
protected:
    CacheInfo() { KxOpScenePlugin::Init(); }
    ~CacheInfo() override { KxOpScenePlugin::Term(); }

    KxTestRuntimeScope m_runtime;
};

TEST_F(CacheInfo, StatPathMeasuresFilesFoldersAndPatterns) {
    ModelFolder folder;
    const std::string& dir = folder.dir;
    struct Case {
        const char* name;
        std::string path;
        bool found;
        uint64_t size;
        int64_t time;  // -1: not checked
    };
    const Case cases[] = {
        {"a plain file", dir + "/a.mdl", true, 4, MTime(dir + "/a.mdl")},
        {"a pattern counts the plain files of its extension in any case", dir + "/*.mdl", true, 2,
         MTime(dir + "/b.MDL")},
        {"a folder counts all its plain files", dir, true, 4, MTime(dir + "/b.MDL")},
        {"a pattern of an extension nobody has", dir + "/*.dwg", true, 0, 0},
        {"\"*\" at the end is the file of that name", dir + "/*", true, 4, MTime(dir + "/*")},
        {"\"*\" without a dot after it is the file of that name", folder.temp.File("*x"), true, 5,
         MTime(folder.temp.File("*x"))},
        {"a pattern over a plain file measures the file", dir + "/a.mdl/*.mdl", true, 4,
         MTime(dir + "/a.mdl")},
        {"a pattern over a missing folder", folder.temp.File("none") + "/*.mdl", false, 0, -1},
        {"a missing file", dir + "/none.mdl", false, 0, -1},
        {"\"*\" at the start", "*x", false, 0, -1},
        {"only \"*\"", "*", false, 0, -1},
        {"\"*\" followed by a dot at the start", "*.mdl", false, 0, -1},
        {"empty", "", false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t time = -7;
        uint64_t size = 77;
        ASSERT_EQ(KxOpCacheInfo::StatPath(Wide(c.path).c_str(), &time, &size), c.found);
        if (!c.found) continue;
        EXPECT_EQ(size, c.size);
        if (c.time >= 0) {
            EXPECT_EQ(time, c.time);
        }
    }
    EXPECT_FALSE(KxOpCacheInfo::StatPath(nullptr, nullptr, nullptr));
}

TEST_F(CacheInfo, StatPathOfAPatternFollowsAddedFiles) {
    ModelFolder folder;
    const std::u16string pattern = Wide(folder.dir + "/*.mdl");
    int64_t time = 0;
    uint64_t size = 0;
    ASSERT_TRUE(KxOpCacheInfo::StatPath(pattern.c_str(), &time, &size));
    const int64_t before = time;
    // An added file counts even when it is older than the newest one.
    WriteFile(folder.dir + "/d.mdl", "d");
    Touch(folder.dir + "/d.mdl", -600);
    ASSERT_TRUE(KxOpCacheInfo::StatPath(pattern.c_str(), &time, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(time, before);
    Touch(folder.dir + "/a.mdl", 900);
    ASSERT_TRUE(KxOpCacheInfo::StatPath(pattern.c_str(), &time, &size));
    EXPECT_EQ(time, MTime(folder.dir + "/a.mdl"));
    EXPECT_GT(time, before);
}

TEST_F(CacheInfo, ReferenceRefreshAndIsCurrentFollowTheFile) {
    KxTestTempDir temp;
    const std::string path = temp.File("model.mdl");
    WriteFile(path, "first");
    KxOpCacheReference ref(u"model.mdl", Wide(path).c_str());
    EXPECT_EQ(ref.time, 0);
    EXPECT_EQ(ref.size, 0u);
    // Not yet measured: time and size 0 are not the file's.
    EXPECT_EQ(ref.IsCurrent(), 0);
    ref.Refresh();
    EXPECT_EQ(ref.size, 5u);
    EXPECT_EQ(ref.time, MTime(path));
    EXPECT_EQ(ref.IsCurrent(), 1);

    Touch(path, 60);
    EXPECT_EQ(ref.IsCurrent(), 0);
    ref.Refresh();
    EXPECT_EQ(ref.IsCurrent(), 1);
    WriteFile(path, "second");
    ref.time = MTime(path);  // the same time, another size
    EXPECT_EQ(ref.IsCurrent(), 0);

    fs::remove(path);
    EXPECT_EQ(ref.IsCurrent(), 0);
    ref.Refresh();
    EXPECT_EQ(Text(ref.resolvedPath), u"");
    EXPECT_EQ(Text(ref.referenceText), u"model.mdl");
    EXPECT_EQ(ref.time, 0);
    EXPECT_EQ(ref.size, 0u);
    EXPECT_EQ(ref.IsCurrent(), 0);
    // A missing file that appears again is not found through a reference that lost its path.
    WriteFile(path, "first");
    EXPECT_EQ(ref.IsCurrent(), 0);
}

TEST_F(CacheInfo, ResetAndCopyOwnTheirEntries) {
    KxOpCacheInfo info;
    EXPECT_EQ(info.version, -1);
    EXPECT_EQ(info.name.GetLength(), 0);
    EXPECT_EQ(info.options, nullptr);

    auto* options = new KxUExOptionSet;
    options->DefineBool("tessellate", true, 0, 0, nullptr, nullptr);
    info.name.Assign("kxtest_mdl");
    info.version = 3;
    info.SetOptions(options);
    KxOpSceneDescribeXRefs describer(&info);
    describer.AddXRef(u"part.mdl", u"/models/part.mdl");
    describer.AddDependency("kxtest_lib");
    KxUData collapse;
    collapse.SetInt32(2);
    info.optionValues.PushBack(new KxOpCacheOptionValue("model.performance.load.level", collapse));
    ASSERT_EQ(options->GetRefCount(), 1);

    {
        const KxOpCacheInfo copy(info);
        EXPECT_STREQ(copy.name.GetData(), "kxtest_mdl");
        EXPECT_EQ(copy.version, 3);
        EXPECT_EQ(copy.options, options);
        EXPECT_EQ(options->GetRefCount(), 2);
        ASSERT_EQ(copy.references.GetLength(), 1);
        EXPECT_NE(copy.references[0], info.references[0]);
        EXPECT_EQ(Text(copy.references[0]->resolvedPath), u"/models/part.mdl");
        ASSERT_EQ(copy.dependencies.GetLength(), 1);
        EXPECT_STREQ(copy.dependencies[0]->name.GetData(), "kxtest_lib");
        EXPECT_EQ(copy.dependencies[0]->version, -1);
        EXPECT_EQ(copy.dependencies[0]->options, nullptr);
        ASSERT_EQ(copy.optionValues.GetLength(), 1);
        EXPECT_TRUE(copy.optionValues[0]->value.Equals(collapse));
    }
    EXPECT_EQ(options->GetRefCount(), 1);

    options->AddRef();
    info.Reset();
    EXPECT_EQ(options->GetRefCount(), 1);
    options->Release();
    EXPECT_EQ(info.name.GetLength(), 0);
    EXPECT_EQ(info.version, -1);
    EXPECT_EQ(info.options, nullptr);
    EXPECT_EQ(info.references.GetLength(), 0);
    EXPECT_EQ(info.dependencies.GetLength(), 0);
    EXPECT_EQ(info.optionValues.GetLength(), 0);
}

// A scene whose model was built from two files through one other plug-in.
class DescribingScene : public KxOpScene {
public:
    DescribingScene() : KxOpScene("KxTestDescribingScene") {}
    void DescribeXRefs(KxOpDescribeXRefs* describer) override {
        describer->AddXRef(u"xref/a.mdl", u"/data/xref/a.mdl");
        describer->AddXRef(u"missing.mdl", nullptr);
        describer->AddDependency("kxtest_lib");
    }
    using KxOpScene::DescribeXRefs;
};

class Plugin : public KxOpScenePlugin {
public:
    Plugin() : KxOpScenePlugin(ePLUGIN_SCENE, 0, "kxtest_mdl", 3) {}
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Test models"); }
    void GetExtension(KxUString* out) override { out->Assign(u".mdl"); }
};

TEST_F(CacheInfo, SceneDescribeXRefsStartsTheRecordAfreshWithTheProducer) {
    KxOpCacheInfo info;
    info.version = 9;
    info.references.PushBack(new KxOpCacheReference(u"old.mdl", u"/old.mdl"));
    KxUData value;
    value.SetBool(1);
    info.optionValues.PushBack(new KxOpCacheOptionValue("old.option", value));

    Plugin plugin;
    DescribingScene scene;
    scene.SetPlugin(&plugin);
    scene.DescribeXRefs(&info);
    EXPECT_STREQ(info.name.GetData(), "kxtest_mdl");
    EXPECT_EQ(info.version, -1);  // the plug-in's version is taken when the record is completed
    ASSERT_EQ(info.references.GetLength(), 2);
    EXPECT_EQ(Text(info.references[0]->referenceText), u"xref/a.mdl");
    EXPECT_EQ(Text(info.references[0]->resolvedPath), u"/data/xref/a.mdl");
    EXPECT_EQ(info.references[0]->time, 0);
    EXPECT_EQ(info.references[0]->size, 0u);
    EXPECT_EQ(Text(info.references[1]->resolvedPath), u"");
    ASSERT_EQ(info.dependencies.GetLength(), 1);
    EXPECT_STREQ(info.dependencies[0]->name.GetData(), "kxtest_lib");
    EXPECT_EQ(info.dependencies[0]->version, -1);
    EXPECT_EQ(info.optionValues.GetLength(), 0);
    scene.SetPlugin(nullptr);

    // Without a plug-in, and a scene that names nothing: an empty record.
    KxOpScene plain("KxTestPlainScene");
    plain.DescribeXRefs(&info);
    EXPECT_EQ(info.name.GetLength(), 0);
    EXPECT_EQ(info.references.GetLength(), 0);
    EXPECT_EQ(info.dependencies.GetLength(), 0);
}

}  // namespace cache_info_test
