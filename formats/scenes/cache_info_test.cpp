/*
 * Checks how a model's cache record is measured, copied, compared, completed, tested for staleness
 * and streamed. The first group of tests runs with the runtime and the scene plug-in module alone;
 * the second also sets up the plug-in registry and the global options, because completing a record
 * and testing its age consult both. There a test usually describes references, lets Complete
 * measure them and look up the plug-ins, changes one thing and asks again. Stream tests write at a
 * chosen version and read the bytes back, or cut and corrupt them. What a test changes in the
 * registry or the options counts for all its later steps.
 */
#include "formats/scenes/cache_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <cstring>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/cache_info_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_plugin.h"
#include "kernel/global_props_testing.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "scene/global_props.h"
#include "scene/name_stream.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace cache_info_test {

namespace fs = std::filesystem;

// The text is copied into the returned string, so it outlives the local one. Null data becomes an
// empty string, because a std::u16string must not be built from a null pointer.
std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? wide.GetData() : u"";
}

// Null and empty data both give an empty result, so a comparison with u"" holds for a path that
// was cleared as well as for one that was never set.
std::u16string Text(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

// The stream is a temporary that is closed at the end of the statement, so the bytes are in the
// file before the caller measures it. An existing file is truncated first.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Moves a file's modification time by whole seconds, so that a changed time is seen.
void Touch(const std::string& path, int seconds) {
    // The shift is relative to the file's present time, so calls add up, and negative seconds make
    // the file older. Tests need no waiting for the clock to move on.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

// When the file can't be measured the expectation fails but the function still returns, normally
// with the initial -1. In the table of StatPath cases that value means that the time isn't
// compared.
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
    // The folder has to exist before files are written, since opening a file doesn't create its
    // parent. Four plain files end up in it: a.mdl, b.MDL, c.txt and "*". The folder sub.mdl and
    // the link without a target have the right extension but must not be counted.
    ModelFolder() {
        fs::create_directory(dir);
        WriteFile(dir + "/a.mdl", "aaaa");
        WriteFile(dir + "/b.MDL", "bb");
        WriteFile(dir + "/c.txt", "c");
        WriteFile(dir + "/*", "star");
        // This one lies beside the folder, not in it, so the folder's count stays at 4.
        WriteFile(temp.File("*x"), "starx");
        fs::create_directory(dir + "/sub.mdl");
        fs::create_symlink(dir + "/missing.mdl", dir + "/dangling.mdl");
        // Puts b.MDL two minutes ahead of the files written with it, so the newest time of both
        // the folder and the "*.mdl" pattern is known to be this file's.
        Touch(dir + "/b.MDL", 120);
    }

    // Must stay declared before dir, whose initialiser calls it; members are initialised in the
    // order of their declaration.
    KxTestTempDir temp;
    std::string dir = temp.File("dir");
};

// The runtime and the scene plug-in module, as a host has them when a model loads.
class CacheInfo : public ::testing::Test {
protected:
    // The member m_runtime is constructed before this body runs and destroyed after the
    // destructor's body, so the plug-in module starts and ends inside the runtime's lifetime.
    CacheInfo() { KxOpScenePlugin::Init(); }
    ~CacheInfo() override { KxOpScenePlugin::Term(); }

    KxTestRuntimeScope m_runtime;
};

// Covers the three things a path can name: a file gives its own time and byte size, a folder or
// pattern the newest time and a number of files. A "*" acts as a pattern only as the start of a
// final "*.ext" after a folder; elsewhere it is an ordinary character of a file name.
TEST_F(CacheInfo, StatPathMeasuresFilesFoldersAndPatterns) {
    ModelFolder folder;
    const std::string& dir = folder.dir;
    // When found is false the loop compares neither size nor time, so those entries are
    // placeholders.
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
        // Neither start value is expected by a case that finds its path, so an output that
        // StatPath left unwritten would fail the comparison below, or for the time wherever it is
        // compared.
        int64_t time = -7;
        uint64_t size = 77;
        ASSERT_EQ(KxOpCacheInfo::StatPath(Wide(c.path).c_str(), &time, &size), c.found);
        if (!c.found) continue;
        EXPECT_EQ(size, c.size);
        if (c.time >= 0) {
            EXPECT_EQ(time, c.time);
        }
    }
    // A null path is refused like an empty one, here with both outputs null as well.
    EXPECT_FALSE(KxOpCacheInfo::StatPath(nullptr, nullptr, nullptr));
}

// Shows why a pattern keeps a count beside the newest time: each of the two reveals a change that
// the other misses.
TEST_F(CacheInfo, StatPathOfAPatternFollowsAddedFiles) {
    ModelFolder folder;
    const std::u16string pattern = Wide(folder.dir + "/*.mdl");
    int64_t time = 0;
    uint64_t size = 0;
    ASSERT_TRUE(KxOpCacheInfo::StatPath(pattern.c_str(), &time, &size));
    const int64_t before = time;
    // An added file counts even when it is older than the newest one.
    WriteFile(folder.dir + "/d.mdl", "d");
    // Ten minutes in the past, so b.MDL remains the newest. The time can't reveal the new file;
    // the count does, by going from 2 to 3.
    Touch(folder.dir + "/d.mdl", -600);
    ASSERT_TRUE(KxOpCacheInfo::StatPath(pattern.c_str(), &time, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(time, before);
    // 900 seconds ahead passes the 120 of b.MDL, so the newest time now comes from a.mdl while the
    // count would stay the same.
    Touch(folder.dir + "/a.mdl", 900);
    ASSERT_TRUE(KxOpCacheInfo::StatPath(pattern.c_str(), &time, &size));
    EXPECT_EQ(time, MTime(folder.dir + "/a.mdl"));
    EXPECT_GT(time, before);
}

// Follows one reference through its states: unmeasured, measured, changed on disk, and lost.
// IsCurrent compares without storing anything, so a changed file stays out of date until Refresh
// takes its new values.
TEST_F(CacheInfo, ReferenceRefreshAndIsCurrentFollowTheFile) {
    KxTestTempDir temp;
    const std::string path = temp.File("model.mdl");
    WriteFile(path, "first");
    KxOpCacheReference ref(u"model.mdl", Wide(path).c_str());
    EXPECT_EQ(ref.time, 0);
    EXPECT_EQ(ref.size, 0u);
    // Not yet measured: time and size 0 are not the file's.
    EXPECT_EQ(ref.IsCurrent(), 0);
    // Takes over the file's time and its size, 5 bytes for "first".
    ref.Refresh();
    EXPECT_EQ(ref.size, 5u);
    EXPECT_EQ(ref.time, MTime(path));
    EXPECT_EQ(ref.IsCurrent(), 1);

    Touch(path, 60);
    EXPECT_EQ(ref.IsCurrent(), 0);
    ref.Refresh();
    EXPECT_EQ(ref.IsCurrent(), 1);
    // "second" has 6 bytes against the 5 stored. With the stored time set to the file's below, the
    // size alone has to make the reference out of date.
    WriteFile(path, "second");
    ref.time = MTime(path);  // the same time, another size
    EXPECT_EQ(ref.IsCurrent(), 0);

    fs::remove(path);
    EXPECT_EQ(ref.IsCurrent(), 0);
    // Up to here the reference still knew its path and merely failed to match. Refresh now clears
    // the path with the time and size, and keeps the text that named the file.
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

// Checks ownership: list entries are duplicated by a copy, while the option set is shared through
// its reference count.
TEST_F(CacheInfo, ResetAndCopyOwnTheirEntries) {
    KxOpCacheInfo info;
    EXPECT_EQ(info.version, -1);
    EXPECT_EQ(info.name.GetLength(), 0);
    EXPECT_EQ(info.options, nullptr);

    auto* options = new KxUExOptionSet;
    options->DefineBool("tessellate", true, 0, 0, nullptr, nullptr);
    info.name.Assign("kxtest_mdl");
    info.version = 3;
    // The record takes its own count on the set. As nothing else holds one, the count is 1
    // afterwards and the record alone keeps the set alive.
    info.SetOptions(options);
    KxOpSceneDescribeXRefs describer(&info);
    describer.AddXRef(u"part.mdl", u"/models/part.mdl");
    describer.AddDependency("kxtest_lib");
    KxUData collapse;
    collapse.SetInt32(2);
    info.optionValues.PushBack(new KxOpCacheOptionValue("model.performance.load.level", collapse));
    ASSERT_EQ(options->GetRefCount(), 1);

    {
        // The copy lives in its own block so that its destructor is tested too: the count goes
        // from 1 to 2 here and back to 1 at the closing brace.
        const KxOpCacheInfo copy(info);
        EXPECT_STREQ(copy.name.GetData(), "kxtest_mdl");
        EXPECT_EQ(copy.version, 3);
        EXPECT_EQ(copy.options, options);
        EXPECT_EQ(options->GetRefCount(), 2);
        ASSERT_EQ(copy.references.GetLength(), 1);
        // The pointers must differ, because each record deletes its own entries; a shared entry
        // would be deleted twice.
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

    // An extra count keeps the set alive across Reset so that its count can still be read. It goes
    // from 2 to 1 when the record lets go, and the Release below gives up the last one.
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
    // This override would hide the base class's other DescribeXRefs overloads; the using
    // declaration below keeps the one that takes a cache record callable on this class. The null
    // path stands for a file that was not found.
    void DescribeXRefs(KxOpDescribeXRefs* describer) override {
        describer->AddXRef(u"xref/a.mdl", u"/data/xref/a.mdl");
        describer->AddXRef(u"missing.mdl", nullptr);
        describer->AddDependency("kxtest_lib");
    }
    using KxOpScene::DescribeXRefs;
};

// Handed to a scene directly and not registered. Its version 3 differs from the -1 expected in the
// fresh record, so a version copied too early would show.
class Plugin : public KxOpScenePlugin {
public:
    Plugin() : KxOpScenePlugin(ePLUGIN_SCENE, 0, "kxtest_mdl", 3) {}
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Test models"); }
    void GetExtension(KxUString* out) override { out->Assign(u".mdl"); }
};

// The record is filled with old data first, because describing must replace a record and not add
// to it: the version 9, the old reference and the old option value all have to be gone.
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
    // Calls the base class's overload for a record, which resets it, enters the plug-in's name and
    // has the scene report through the override above.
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
    // The same record still holds the first scene's name, references and dependency, so finding it
    // empty shows that it was reset.
    plain.DescribeXRefs(&info);
    EXPECT_EQ(info.name.GetLength(), 0);
    EXPECT_EQ(info.references.GetLength(), 0);
    EXPECT_EQ(info.dependencies.GetLength(), 0);
}

// ---- Records against the registry, the global options and their stream forms ----

using cache_info_testing::kDependency;
using cache_info_testing::kProducer;

// A converting plug-in with two options, whose values and version tests change.
class ModelPlugin : public KxOpScenePlugin {
public:
    ModelPlugin(const char* name, int32_t version) : KxOpScenePlugin(ePLUGIN_SCENE, 0, name, version) {}
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Test models"); }
    void GetExtension(KxUString* out) override { out->Assign(u".mdl"); }
    // Builds a new set from the current fields on every call, so a test changes what the plug-in
    // reports just by assigning to them. The count added here belongs to the caller.
    void GetOptionSet(KxUOptionSet** out) override {
        if (!withOptions) {
            *out = nullptr;
            return;
        }
        KxUExOptionSet* set = cache_info_testing::ProducerOptions(tessellate, detail);
        set->AddRef();
        *out = set;
    }

    bool withOptions = true;
    bool tessellate = true;
    int32_t detail = 4;
};

std::vector<uint8_t> WriteRecord(const KxOpCacheInfo& info, int32_t version) {
    return cache_info_testing::WriteMarked(version, [&](KxUWriteStream& writer) { info.Write(&writer); });
}

// Returns the stream's error, 0 for success. The record keeps what was read before an error, which
// the tests of damaged data count.
int32_t ReadRecord(const std::vector<uint8_t>& bytes, int32_t version, KxOpCacheInfo* info) {
    return cache_info_testing::ReadMarked(bytes, version,
                                          [&](KxUReadStream& reader) { info->Read(&reader); });
}

// Nothing is cleared here: a record used for several trips relies on Read to replace its earlier
// contents.
int32_t RoundTrip(const KxOpCacheInfo& info, int32_t version, KxOpCacheInfo* out) {
    const std::vector<uint8_t> bytes = WriteRecord(info, version);
    EXPECT_FALSE(bytes.empty());
    return ReadRecord(bytes, version, out);
}

// The option value of the collapse mode as the older forms keep it.
KxOpCacheOptionValue* CollapseValue(int32_t mode) {
    // The mode is stored as a name, not as a number. The entry is allocated for the caller, who
    // passes it to a record's list, and that record then owns it.
    KxUData value;
    value.SetName(KxOaCollapseTypeValue(mode));
    return new KxOpCacheOptionValue("model.performance.load.collapse", value);
}

// The registry and the global option groups, with the producer and its dependency registered.
class CacheInfoRegistry : public global_props_testing::GlobalPropsTest {
protected:
    // The names, the registry and the global options have to be up before the plug-ins are made
    // and added. The kept pointers let a test alter what a registered plug-in reports without
    // registering it again.
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxOaName::Initialise();
        KxOpPluginRegistry::Init();
        KxOaGlobalProps::Initialise();
        producer = new ModelPlugin(kProducer, 3);
        dependency = new ModelPlugin(kDependency, 2);
        // Without options, the dependency's completed identity has a null option set, which covers
        // that case beside the producer's real set.
        dependency->withOptions = false;
        KxOpPluginRegistry::AddPlugin(producer);
        KxOpPluginRegistry::AddPlugin(dependency);
    }
    // Takes things down in the reverse order of SetUp. The loops repeat until the option groups
    // and the registry report that they are down, so an extra initialisation made during a test
    // doesn't leak into the next one.
    void TearDown() override {
        while (KxOaGlobalProps::IsInitialised()) KxOaGlobalProps::Terminate();
        while (KxOpPluginRegistry::IsInitialised()) KxOpPluginRegistry::Term();
        KxOaName::Terminate();
        GlobalPropsTest::TearDown();
    }

    // A record as a load of the producer leaves it: references described, then completed.
    void Produce(KxOpCacheInfo* info, std::initializer_list<std::u16string> paths) {
        // Reset comes first, so entries put in before the call are dropped. Each path serves as
        // both text and resolved path; Complete then measures it, and a path that can't be
        // measured is cleared. The name alone is set here, since Complete gets version and options
        // from the registered plug-in.
        info->Reset();
        info->name.Assign(kProducer);
        KxOpSceneDescribeXRefs describer(info);
        for (const std::u16string& path : paths) describer.AddXRef(path.c_str(), path.c_str());
        describer.AddDependency(kDependency);
        info->Complete();
    }

    ModelPlugin* producer = nullptr;
    ModelPlugin* dependency = nullptr;
    KxTestTempDir temp;
};

// Derives for each version what should survive from the same sample, then compares. Options are
// checked apart, because Equals ignores them.
TEST_F(CacheInfoRegistry, RoundTripsHoldWhatEachLayoutCarries) {
    KxOpCacheInfo sample;
    cache_info_testing::FillSample(&sample);
    // The current plug-in's options differ from the recorded ones, which the older forms restore.
    producer->tessellate = false;
    producer->detail = 9;
    // The versions stand on both sides of each layout change: 92 and 91, 72 and 71, 62 and 61,
    // with 448 well above them all.
    for (const int32_t version : {448, 92, 91, 72, 71, 62, 61}) {
        SCOPED_TRACE(version);
        KxOpCacheInfo expected(sample);
        // Forms before 92 carry neither dependencies nor option values, and reading them yields a
        // single value, the collapse mode: 2 from version 72 on, where it is stored, and 0 for 71,
        // 62 and 61.
        if (version < KxOpCacheInfo::eIdentityVersion) {
            // The record owns its entries, so they are deleted before the list drops their
            // pointers.
            for (int32_t i = 0; i < expected.dependencies.GetLength(); ++i) delete expected.dependencies[i];
            expected.dependencies.Resize(0);
            for (int32_t i = 0; i < expected.optionValues.GetLength(); ++i) delete expected.optionValues[i];
            expected.optionValues.Resize(0);
            expected.optionValues.PushBack(CollapseValue(version >= KxOpCacheInfo::eCountedVersion ? 2 : 0));
        }
        // Among the versions tried this applies to 61 alone, whose references come back
        // unmeasured.
        if (version < KxOpCacheInfo::eTimesVersion) {
            for (int32_t i = 0; i < expected.references.GetLength(); ++i) {
                expected.references[i]->time = 0;
                expected.references[i]->size = 0;
            }
        }
        KxOpCacheInfo read;
        ASSERT_EQ(RoundTrip(sample, version, &read), 0);
        EXPECT_EQ(read.Equals(expected), 1);
        EXPECT_EQ(Text(read.references[1]->resolvedPath), u"");
        ASSERT_NE(read.options, nullptr);
        EXPECT_TRUE(KxUExOptionSet::SetsEqual(read.options, sample.options));
        if (version >= KxOpCacheInfo::eIdentityVersion) {
            ASSERT_NE(read.dependencies[0]->options, nullptr);
            EXPECT_TRUE(
                KxUExOptionSet::SetsEqual(read.dependencies[0]->options, sample.dependencies[0]->options));
        }
    }
    // Without the plug-in, or when its options no longer line up, the older forms keep no options.
    producer->withOptions = false;
    KxOpCacheInfo read;
    ASSERT_EQ(RoundTrip(sample, 72, &read), 0);
    EXPECT_EQ(read.options, nullptr);
    // The plug-in has its options again, but under a name that the sample doesn't hold, so the
    // older form finds no set to restore into.
    producer->SetIdentity(ePLUGIN_SCENE, 0, "kxtest_other", 3);
    producer->withOptions = true;
    ASSERT_EQ(RoundTrip(sample, 72, &read), 0);
    EXPECT_EQ(read.options, nullptr);
    // The new form brings its identity along and needs no registered plug-in. Equality also shows
    // that the dependencies and values which the version 72 reads left out are back.
    ASSERT_EQ(RoundTrip(sample, 448, &read), 0);
    EXPECT_EQ(read.Equals(sample), 1);
}

// Alters one field at a time and expects inequality in both directions. A field newly added to the
// comparison needs a case here.
TEST_F(CacheInfoRegistry, EqualsComparesEveryListButNotOptions) {
    KxOpCacheInfo a, b;
    cache_info_testing::FillSample(&a);
    cache_info_testing::FillSample(&b);
    EXPECT_EQ(a.Equals(b), 1);
    b.SetOptions(cache_info_testing::ProducerOptions(false, 1));
    EXPECT_EQ(a.Equals(b), 1);
    struct Case {
        const char* name;
        void (*change)(KxOpCacheInfo*);
    };
    // The indexes rely on the sample having at least three references, two option values and one
    // dependency, and the new values must differ from the sample's.
    const Case cases[] = {
        {"name", [](KxOpCacheInfo* i) { i->name.Assign("kxtest_mdl2"); }},
        {"version", [](KxOpCacheInfo* i) { i->version = 4; }},
        {"dependency version", [](KxOpCacheInfo* i) { i->dependencies[0]->version = -1; }},
        {"dependency count", [](KxOpCacheInfo* i) { i->dependencies.PushBack(new KxOpCachePluginRef("x")); }},
        {"reference text", [](KxOpCacheInfo* i) { i->references[0]->referenceText.Assign(u"xref/a.mdl"); }},
        {"resolved path", [](KxOpCacheInfo* i) { i->references[1]->resolvedPath.Assign(u"/m.mdl"); }},
        {"time", [](KxOpCacheInfo* i) { i->references[0]->time += 1; }},
        {"size", [](KxOpCacheInfo* i) { i->references[2]->size = 13; }},
        {"option path", [](KxOpCacheInfo* i) { i->optionValues[1]->path.Assign("model.x"); }},
        {"option value", [](KxOpCacheInfo* i) { i->optionValues[1]->value.SetBool(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that changes don't add up and the sample stays as it was.
        KxOpCacheInfo changed(a);
        c.change(&changed);
        EXPECT_EQ(a.Equals(changed), 0);
        EXPECT_EQ(changed.Equals(a), 0);
    }
}

// Sets up options that differ in one respect each, to show which of them a completed record takes:
// flag 0x1 is required, the group must not carry 0x20, and options under file_readers are left out
// even with the flag.
TEST_F(CacheInfoRegistry, CompleteTakesThePluginsAndTheConversionOptions) {
    KxUOptionSet::DefineGlobalBool("file_readers.kxtest_mdl.strict", true, 0, 1, nullptr, nullptr);
    KxUOptionSet::DefineGlobalBool("model.kxtest_hidden.flag", true, 0, 1, nullptr, nullptr);
    KxUOptionSet::SetGlobalSetFlags("model.kxtest_hidden", 0x20);
    KxUOptionSet::DefineGlobalInt32("model.kxtest_shown.level", 5, 0, 1, nullptr, nullptr);
    KxUOptionSet::DefineGlobalInt32("model.kxtest_shown.plain", 5, 0, 0, nullptr, nullptr);
    KxOpCacheInfo info;
    // Put in before Produce on purpose, to be dropped by the Reset there.
    info.dependencies.PushBack(new KxOpCachePluginRef("kxtest_absent"));
    Produce(&info, {});
    EXPECT_STREQ(info.name.GetData(), kProducer);
    EXPECT_EQ(info.version, 3);
    ASSERT_NE(info.options, nullptr);
    EXPECT_EQ(info.options->GetCount(), 2);
    // Reset dropped the absent one; the described dependency has no options of its own.
    ASSERT_EQ(info.dependencies.GetLength(), 1);
    EXPECT_STREQ(info.dependencies[0]->name.GetData(), kDependency);
    EXPECT_EQ(info.dependencies[0]->version, 2);
    EXPECT_EQ(info.dependencies[0]->options, nullptr);
    std::vector<std::string> paths;
    for (int32_t i = 0; i < info.optionValues.GetLength(); ++i)
        paths.push_back(info.optionValues[i]->path.GetData());
    auto has = [&](const char* path) { return std::find(paths.begin(), paths.end(), path) != paths.end(); };
    EXPECT_TRUE(has("model.kxtest_shown.level"));
    EXPECT_TRUE(has("model.performance.merge.materials"));
    EXPECT_FALSE(has("model.kxtest_shown.plain"));
    EXPECT_FALSE(has("model.kxtest_hidden.flag"));
    EXPECT_FALSE(has("file_readers.kxtest_mdl.strict"));

    // A dependency that is not registered becomes an empty identity.
    info.dependencies.PushBack(new KxOpCachePluginRef("kxtest_absent"));
    // A version other than -1, so that clearing it is visible when the lookup fails.
    info.dependencies[1]->version = 7;
    info.Complete();
    EXPECT_EQ(info.dependencies[1]->name.GetLength(), 0);
    EXPECT_EQ(info.dependencies[1]->version, -1);
    // Takes the test's own definitions out of the global tree again.
    KxUOptionSet::RemoveGlobalOption("model.kxtest_shown");
    KxUOptionSet::RemoveGlobalOption("model.kxtest_hidden");
    KxUOptionSet::RemoveGlobalOption("file_readers.kxtest_mdl.strict");
}

// For each case a record is made and found up to date, then one thing is changed and the record is
// asked again, both directly and after a trip through the stream.
TEST_F(CacheInfoRegistry, IsOutOfDateFollowsFilesPluginsAndOptions) {
    const std::string file = temp.File("plant.mdl");
    WriteFile(file, "plant");
    const std::string missing = temp.File("later.mdl");
    const std::string parts = temp.File("parts");
    fs::create_directory(parts);
    WriteFile(parts + "/p1.mdl", "1");
    KxUOptionSet::DefineGlobalBool("file_readers.kxtest_mdl.strict", true, 0, 1, nullptr, nullptr);

    // A record that names no plug-in, file or option has nothing that could have changed.
    KxOpCacheInfo empty;
    EXPECT_EQ(empty.IsOutOfDate(nullptr, nullptr, nullptr), 0);

    struct Case {
        const char* name;
        std::function<void()> change;  // null: nothing changes
        int32_t outOfDate;
    };
    ModelPlugin* plugin = producer;
    // The last case expects 0, since Complete doesn't record options under file_readers and a
    // change there can't be noticed.
    const Case cases[] = {
        {"nothing changed", nullptr, 0},
        {"the file touched", [&] { Touch(file, 30); }, 1},
        {"the file rewritten", [&] { WriteFile(file, "plant, larger"); }, 1},
        {"the missing file appears", [&] { WriteFile(missing, "late"); }, 1},
        {"the pattern gains a file", [&] { WriteFile(parts + "/p2.mdl", "2"); }, 1},
        {"the plug-in reports version 4", [&] { plugin->SetIdentity(ePLUGIN_SCENE, 0, kProducer, 4); }, 1},
        {"the plug-in's options changed", [&] { plugin->detail = 5; }, 1},
        {"the plug-in lost its options", [&] { plugin->withOptions = false; }, 1},
        {"the dependency reports version 3",
         [&] { dependency->SetIdentity(ePLUGIN_SCENE, 0, kDependency, 3); }, 1},
        {"the collapse option changed",
         [&] {
             // The added count holds the name while it is being set as the option's value, and is
             // given back right after.
             KxUName* mode = KxOaCollapseTypeValue(3);
             mode->AddRef();
             KxUOptionSet::SetGlobalName("model.performance.load.collapse", mode);
             KxUName::Release(mode);
         },
         1},
        {"a recorded option changed",
         [&] { KxUOptionSet::SetGlobalBool("model.performance.merge.materials", false); }, 1},
        {"an option under file_readers changed",
         [&] { KxUOptionSet::SetGlobalBool("file_readers.kxtest_mdl.strict", false); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an earlier case may have created; removing an absent file is no error. The
        // changes to plant.mdl need no undoing, because Produce measures it anew.
        fs::remove(missing);
        fs::remove(parts + "/p2.mdl");
        KxOpCacheInfo info;
        // Gives three kinds of reference: a file that exists, a file that is missing and so loses
        // its path, and a pattern that counts one file, p1.mdl.
        Produce(&info, {Wide(file), Wide(missing), Wide(parts + "/*.mdl")});
        // The collapse mode is recorded as the older forms keep it.
        info.optionValues.PushBack(
            CollapseValue(KxUOptionSet::GetGlobalName("model.performance.load.collapse")->GetNumberSuffix()));
        KxUName::Release(KxUOptionSet::GetGlobalName("model.performance.load.collapse"));
        ASSERT_EQ(Text(info.references[1]->resolvedPath), u"");
        ASSERT_EQ(info.references[2]->size, 1u);
        // Without this check a record that was out of date from the start would pass the cases
        // that expect 1.
        ASSERT_EQ(info.IsOutOfDate(nullptr, nullptr, nullptr), 0);
        if (c.change) c.change();
        EXPECT_EQ(info.IsOutOfDate(nullptr, nullptr, nullptr), c.outOfDate);
        // The same after the record was stored and read back.
        KxOpCacheInfo read;
        ASSERT_EQ(RoundTrip(info, 448, &read), 0);
        EXPECT_EQ(read.IsOutOfDate(nullptr, nullptr, nullptr), c.outOfDate);
        // The settings are restored after the second check, because the record read back must be
        // asked while the change is still in force.
        plugin->SetIdentity(ePLUGIN_SCENE, 0, kProducer, 3);
        plugin->detail = 4;
        plugin->withOptions = true;
        dependency->SetIdentity(ePLUGIN_SCENE, 0, kDependency, 2);
        KxUOptionSet::ResetGlobalOption("model.performance.load.collapse");
        KxUOptionSet::SetGlobalBool("model.performance.merge.materials", true);
        KxUOptionSet::SetGlobalBool("file_readers.kxtest_mdl.strict", true);
    }
    KxUOptionSet::RemoveGlobalOption("file_readers.kxtest_mdl.strict");
}

// A missing file is accepted as long as the record's plug-in still matches, since it was missing
// when the model was made too.
TEST_F(CacheInfoRegistry, MissingReferencesNeedTheirPlugin) {
    KxOpCacheInfo info;
    Produce(&info, {Wide(temp.File("never.mdl"))});
    ASSERT_EQ(info.IsOutOfDate(nullptr, nullptr, nullptr), 0);
    // A record of a plug-in that is gone can no longer vouch for its missing files.
    info.name.Assign("kxtest_gone");
    EXPECT_EQ(info.IsOutOfDate(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(KxOpCacheInfo::MatchesPlugin(info, nullptr), 0);
    // A plug-in given by the caller stands in for the registered one.
    EXPECT_EQ(info.IsOutOfDate(nullptr, nullptr, producer), 1);  // another name
    // Not registered, just passed in. Name and version 3 equal the record's, and with options
    // absent on both sides the identities match, so the missing file is accepted again.
    ModelPlugin gone("kxtest_gone", 3);
    gone.withOptions = false;
    info.SetOptions(nullptr);
    EXPECT_EQ(info.MatchesPlugin(&gone), 1);
    EXPECT_EQ(info.IsOutOfDate(nullptr, nullptr, &gone), 0);
}

// Simulates a scene moved from "old" to "new" together with its references. The old folder is not
// created, so a file can be found only at its new place.
TEST_F(CacheInfoRegistry, ResolveReferencesFindsMovedFiles) {
    const std::string saved = temp.File("old");
    const std::string moved = temp.File("new");
    fs::create_directories(moved + "/xref");
    WriteFile(moved + "/xref/a.mdl", "a");
    KxOpCacheInfo info;
    info.references.PushBack(new KxOpCacheReference(u"xref/a.mdl", Wide(saved + "/xref/a.mdl").c_str()));
    info.references.PushBack(
        new KxOpCacheReference(u"xref/gone.mdl", Wide(saved + "/xref/gone.mdl").c_str()));
    // A reference without text or path must come through without being resolved to anything.
    info.references.PushBack(new KxOpCacheReference(nullptr, nullptr));
    // Values other than 0, so that the clearing of a lost reference is visible.
    info.references[1]->time = 5;
    info.references[1]->size = 6;
    info.ResolveReferences(Wide(saved + "/set.vav").c_str(), Wide(moved + "/set.vav").c_str());
    EXPECT_EQ(Text(info.references[0]->resolvedPath), Wide(moved + "/xref/a.mdl"));
    EXPECT_EQ(Text(info.references[1]->resolvedPath), u"");
    EXPECT_EQ(info.references[1]->time, 0);
    EXPECT_EQ(info.references[1]->size, 0u);
    EXPECT_EQ(Text(info.references[1]->referenceText), u"xref/gone.mdl");
    EXPECT_EQ(Text(info.references[2]->resolvedPath), u"");
}

// Records of outside bytes: each stops at its error with the entries read before it.
TEST_F(CacheInfoRegistry, DamagedRecordsStopAtTheirError) {
    // The producer "p" of version 1 in the version's form, then the rest.
    auto written = [](int32_t version, const std::function<void(KxUWriteStream&)>& rest) {
        return cache_info_testing::WriteStream(version, [&](KxUWriteStream& w) {
            w.WriteString("p");
            w.WriteInt32Value(1);
            // From version 92 on the identity ends with a word telling whether options follow; 0
            // says none.
            if (version >= KxOpCacheInfo::eIdentityVersion) w.WriteBoolWord(0);
            rest(w);
        });
    };
    // One complete reference in the form that has time and size: text, path, time 1, size 2.
    auto reference = [](KxUWriteStream& w) {
        w.WriteWideString(u"a.mdl");
        w.WriteWideString(u"/m/a.mdl");
        w.WriteUInt64(1);
        w.WriteUInt64(2);
    };
    struct Case {
        const char* name;
        int32_t version;
        std::vector<uint8_t> bytes;
        int32_t references;
        int32_t dependencies;
    };
    // Counts from the data must not be believed: with 0x7FFFFFFF announced and two references
    // present, reading keeps two and fails at the third. Version 71 has no reference count; there
    // an empty text ends the list, and without it reading runs into the end of the data after one
    // reference.
    const Case cases[] = {
        {"a negative dependency count", 448, written(448, [](KxUWriteStream& w) { w.WriteInt32Value(-1); }),
         0, 0},
        {"a reference count far beyond the data", 448,
         written(448,
                 [&](KxUWriteStream& w) {
                     w.WriteInt32Value(0);
                     w.WriteInt32Value(0x7FFFFFFF);
                     reference(w);
                     reference(w);
                 }),
         2, 0},
        {"a dependency count far beyond the data", 448,
         written(448,
                 [](KxUWriteStream& w) {
                     w.WriteInt32Value(0x7FFFFFFF);
                     w.WriteString("d");
                     w.WriteInt32Value(1);
                     w.WriteBoolWord(0);
                 }),
         0, 1},
        {"a negative older reference count", 72,
         written(72,
                 [](KxUWriteStream& w) {
                     w.WriteInt32Value(0);
                     w.WriteInt32Value(-5);
                 }),
         0, 0},
        {"references without their end", 71, written(71, reference), 1, 0},
        {"a negative option count", 71,
         written(71,
                 [&](KxUWriteStream& w) {
                     reference(w);
                     w.WriteString("");
                     w.WriteInt32Value(-1);
                 }),
         1, 0},
        {"empty", 448, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpCacheInfo info;
        EXPECT_NE(ReadRecord(c.bytes, c.version, &info), 0);
        EXPECT_EQ(info.references.GetLength(), c.references);
        EXPECT_EQ(info.dependencies.GetLength(), c.dependencies);
    }

    // Values of a kind no engine writes: in the option values and inside the option set.
    KxOpCacheInfo sample;
    cache_info_testing::FillSample(&sample);
    // An uncommon value that can be found again in the written bytes. It is placed once among the
    // option values and once in the producer's option set.
    KxUData marked;
    marked.SetInt32(0x5A5A5A5A);
    sample.optionValues.PushBack(new KxOpCacheOptionValue("model.marked", marked));
    sample.options->SetInt32("detail", 0x5A5A5A5A);
    const std::vector<uint8_t> bytes = WriteRecord(sample, 448);
    // A value's kind followed by the marker, so that a match gives the position of the kind.
    const uint8_t pattern[] = {2, 0, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A};
    std::vector<size_t> kinds;
    // The bound is written as a sum because subtracting from the unsigned size would wrap around
    // if the data were shorter than the pattern.
    for (size_t i = 0; i + sizeof pattern <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, pattern, sizeof pattern) == 0) kinds.push_back(i);
    // Exactly two matches are needed; a further one would mean that the bytes changed below are
    // not surely a kind.
    ASSERT_EQ(kinds.size(), 2u);
    for (size_t at : kinds) {
        std::vector<uint8_t> bad = bytes;
        // Changes the kind and leaves the rest of the record intact, so the error comes from the
        // unknown kind and not from missing data.
        bad[at] = 99;
        KxOpCacheInfo info;
        EXPECT_EQ(ReadRecord(bad, 448, &info), 16);
        // The second match lies among the option values, after the references: all 3 references
        // and the 2 values before the marked one are kept. The first match lies in the producer's
        // options, which come before the lists, so no reference has been read yet.
        if (at == kinds[1]) {
            EXPECT_EQ(info.references.GetLength(), 3);
            EXPECT_EQ(info.optionValues.GetLength(), 2);
        } else {
            EXPECT_EQ(info.references.GetLength(), 0);
        }
    }
}

}  // namespace cache_info_test
