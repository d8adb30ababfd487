/*
 * Drives the registry through its public calls, with description files written into the fixture's
 * folder and the real option and resource stores behind it. Counted plays the plug-in and notes
 * broadcasts and deletions in a Ledger that the test reads. The folder tests name libraries that
 * do not exist and let RecordMessage collect the failure texts, so the messages show which
 * descriptions were read and in what order. SetUp starts the registry for each test, and TearDown
 * ends it and clears the built-in creators, which would otherwise outlast it.
 */
#include "formats/plugins/plugin_registry.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "formats/plugins/comment_plugin.h"
#include "formats/plugins/plugin_config.h"
#include "kernel/global_props_testing.h"
#include "runtime/error.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/string.h"

namespace plugin_registry_test {

// A null text becomes an empty string, so a missing text shows up as a failed comparison; building
// a std::string from null would be undefined.
std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWide(text ? text : u"", &out);
    return out.GetData() ? out.GetData() : "";
}

std::u16string Wide(const std::string& text) {
    KxUString out;
    KxUString::FromUtf8(text.c_str(), -1, &out);
    return out.GetData() ? out.GetData() : u"";
}

// What the message hook saw: its texts with the buttons and icon, and whether options were being defined.
struct HookCall {
    std::string text;
    int32_t buttons;
    int32_t icon;
    bool defining;
};
// Global because the hook is a plain function pointer and cannot carry a test object; SetUp
// empties it.
std::vector<HookCall> g_hookCalls;

int32_t RecordMessage(const char16_t* text, int32_t buttons, int32_t icon, int32_t) {
    // The defining state is sampled at the moment of the message, since the scan has switched it
    // off again before a test can look.
    g_hookCalls.push_back({Narrow(text), buttons, icon, KxUOptionSet::IsDefiningOptions()});
    return 1;
}

// Counts its destructions and the calls that reach it, noting the reference count at its end.
struct Ledger {
    int destroyed = 0;
    // -1 stands until the first deletion; after that, each deletion overwrites the count of the
    // one before.
    int refCountAtEnd = -1;
    int broadcasts = 0;
};

// Derives from KxOpHostPlugin whatever kind it is given, so a test can show that the registry
// picks host plug-ins by kind and not by class.
class Counted : public KxOpHostPlugin {
public:
    Counted(int32_t kind, uint32_t bits, const char* name, Ledger* ledger)
        : KxOpHostPlugin(kind, bits, name, 1), m_ledger(ledger) {}
    ~Counted() override {
        ++m_ledger->destroyed;
        // Can still be read here, because the base part of the object is destroyed only after this
        // body.
        m_ledger->refCountAtEnd = GetRefCount();
    }
    void OnBroadcastA() override { ++m_ledger->broadcasts; }
    // Adds 1 where the other host broadcast adds 10, so one shared counter tells which of them
    // arrived and how often.
    void OnHostBroadcastA(void* argument) override { *static_cast<int*>(argument) += 1; }
    void OnHostBroadcastB(void* argument) override { *static_cast<int*>(argument) += 10; }

private:
    Ledger* m_ledger;
};

// The registry over the option groups' fixture, with the message hook recording.
class PluginRegistryTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        g_hookCalls.clear();
        KxUError::SetMessageHook(RecordMessage);
        KxOpPluginRegistry::Init();
    }
    // Loops because a single Term ends the registry only when the component agrees, and does
    // nothing when the test has ended it already. The creators are kept outside the registry's
    // state and have to be cleared by hand.
    void TearDown() override {
        while (KxOpPluginRegistry::IsInitialised()) KxOpPluginRegistry::Term();
        for (int i = 0; i < 3; ++i)
            KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::BuiltIn(i), nullptr);
        KxUError::ClearMessageHook();
        GlobalPropsTest::TearDown();
    }

    // One Int32 parameter "count" described for the plug-in.
    static void GiveParameter(KxOpPlugin* plugin, const char16_t* displayName) {
        KxOpPluginConfig config;
        config.name = KxUWcsDup(displayName);
        // The 3 is the value read back later from the global options as "export.a*b.count".
        config.parameters.AddInt32(KxUName::Create(u"Count", "count", nullptr), 3);
        plugin->ApplyConfig(config);
    }

    // The stream is a temporary, so the file is written and closed before the path is returned. A
    // subfolder in name must exist already.
    std::string WriteFile(const std::string& name, const std::string& text) const {
        const std::string path = m_dir.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(PluginRegistryTest, RegistrationDefinesTheOptionsAndFillsTheKindLists) {
    Ledger ledger;
    // The dot in the name is there on purpose: the option path must show it as "*", or the name
    // would open a further level in the option tree.
    auto* exporter = new Counted(ePLUGIN_EXPORT, 0, "a.b", &ledger);
    GiveParameter(exporter, u"A and B");
    auto* quiet = new Counted(ePLUGIN_EXPORT, eCAP_NO_USER_PARAMS, "quiet", &ledger);
    // Given a parameter as well, so that only eCAP_NO_USER_PARAMS can explain the missing option
    // group.
    GiveParameter(quiet, u"Quiet");
    auto* input = new Counted(ePLUGIN_INPUT, 0, "pad", &ledger);
    auto* first = new Counted(ePLUGIN_PROPERTY, 0x3, "p1", &ledger);
    auto* second = new Counted(ePLUGIN_PROPERTY, 0x10, "p2", &ledger);
    for (KxOpPlugin* p : std::initializer_list<KxOpPlugin*>{exporter, quiet, input, first, second})
        EXPECT_EQ(KxOpPluginRegistry::AddPlugin(p), 1);

    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), 5);
    EXPECT_EQ(KxOpPluginRegistry::GetPlugin(2), input);
    ASSERT_EQ(KxOpPluginRegistry::GetInputPluginCount(), 1);
    EXPECT_EQ(KxOpPluginRegistry::GetInputPlugin(0), input);
    // 0x3 from p1 and 0x10 from p2 make 0x13; the other three are not of the property kind and add
    // nothing.
    EXPECT_EQ(KxOpPluginRegistry::HasPropertyCapability(0xFF), 0x13u);
    EXPECT_EQ(KxOpPluginRegistry::FindPluginByName("quiet"), quiet);
    EXPECT_EQ(KxOpPluginRegistry::FindPluginByName("a"), nullptr);
    {
        // Held in a block of its own, so that the lock is gone before the next calls go to the
        // global options.
        KxUOptionGlobalLock lock;
        EXPECT_NE(KxUOptionSet::FindGlobalSubSet("export.a*b"), nullptr);
        EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("export.quiet"), nullptr);
    }
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("export.a*b.count"), 3);
    EXPECT_EQ(Narrow(KxUResource::LookUp("dazuro.export.a*b", nullptr)), "A and B");
    EXPECT_EQ(KxUResource::LookUp("dazuro.export.quiet", nullptr), nullptr);

    // No document plug-in exists, and still everything goes, once.
    KxOpPluginRegistry::UnloadAll();
    EXPECT_EQ(ledger.destroyed, 5);
    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), 0);
    EXPECT_EQ(KxOpPluginRegistry::GetInputPluginCount(), 0);
    {
        KxUOptionGlobalLock lock;
        EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("export.a*b"), nullptr);
    }
    // The first call emptied the list, so the second must delete nothing and the count stays at 5.
    KxOpPluginRegistry::UnloadAll();
    EXPECT_EQ(ledger.destroyed, 5);
}

TEST_F(PluginRegistryTest, CommentPluginsBecomeHyperlinkCategories) {
    KxOpGlobalProps::Initialise();
    // A real KxOpCommentPlugin is needed: the registry casts to that class before it adds the
    // category, so a Counted of the same kind would leave none.
    KxOpPluginRegistry::AddPlugin(new KxOpCommentPlugin("markups"));
    {
        KxUOptionGlobalLock lock;
        EXPECT_NE(KxUOptionSet::FindGlobalSubSet("interface.hyperlinks.standard.markups"), nullptr);
    }
    EXPECT_EQ(KxOpPluginRegistry::GetPlugin(0)->GetKind(), ePLUGIN_COMMENT);
}

// Global because creators are plain functions without captures. The test that uses it resets it
// first.
Ledger g_builtInLedger;
KxOpPlugin* MakeDocument() {
    return new Counted(ePLUGIN_SCENE, 0x7, "kxfile", &g_builtInLedger);
}
KxOpPlugin* MakeFileSet() {
    return new Counted(ePLUGIN_SET, 0x1, "kxfileset", &g_builtInLedger);
}
KxOpPlugin* MakeCache() {
    return new Counted(ePLUGIN_SCENE, 0x1, "kxcache", &g_builtInLedger);
}

TEST_F(PluginRegistryTest, BuiltInsAreMadeOnceButTheCacheEveryTime) {
    g_builtInLedger = Ledger{};
    // Starting the registry started the document module, which installed its creators.
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eDocument, nullptr);
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eFileSet, nullptr);
    KxOpPluginRegistry::CreateBuiltInPlugins();  // no creators: nothing
    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), 0);
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eDocument, MakeDocument);
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eFileSet, MakeFileSet);
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eCache, MakeCache);
    KxOpPluginRegistry::CreateBuiltInPlugins();
    KxOpPluginRegistry::CreateBuiltInPlugins();
    // The first call gives document, file set and cache, the second only another cache: 3 + 1 = 4,
    // with that second cache at index 3.
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 4);
    EXPECT_STREQ(KxOpPluginRegistry::GetPlugin(3)->GetName(), "kxcache");
    KxOpPlugin* document = KxOpPluginRegistry::GetDocumentPlugin();
    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->GetName(), "kxfile");
    EXPECT_EQ(document->GetRefCount(), 1);
    EXPECT_EQ(KxOpPluginRegistry::GetFileSetPlugin(), KxOpPluginRegistry::GetVavPlugin());
    EXPECT_EQ(KxOpPluginRegistry::GetFileSetPlugin()->GetRefCount(), 1);
    // Index 2 is the first cache plug-in, which is registered but, unlike the document and
    // file-set plug-ins, never acquired.
    EXPECT_EQ(KxOpPluginRegistry::GetPlugin(2)->GetRefCount(), 0);
    KxOpPluginRegistry::CreateBuiltInPropertyPlugins();  // the geometry plug-in's creator came with the start
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 5);
    EXPECT_STREQ(KxOpPluginRegistry::GetPlugin(4)->GetName(), "KxOpGeometryPropertyPlugin");
    EXPECT_EQ(KxOpPluginRegistry::GetPlugin(4)->GetKind(), ePLUGIN_PROPERTY2);

    KxOpPluginRegistry::Term();
    // Four and not five, because the geometry plug-in keeps no ledger. The reference count read
    // next is that of the last Counted deleted, the second cache.
    EXPECT_EQ(g_builtInLedger.destroyed, 4);
    EXPECT_EQ(g_builtInLedger.refCountAtEnd, 0);
}

// Registers one more plug-in the first time it hears the broadcast.
class Spawner : public Counted {
public:
    using Counted::Counted;
    // The registration happens inside the registry's own loop, so the list grows while it is being
    // walked. The flag limits this to one new plug-in, however many broadcasts follow.
    void OnBroadcastA() override {
        Counted::OnBroadcastA();
        if (!m_spawned) KxOpPluginRegistry::AddPlugin(new Counted(ePLUGIN_GUI, 0, "late", m_late));
        m_spawned = true;
    }
    // The ledger for the plug-in still to come; it has to be set before the first broadcast.
    Ledger* m_late = nullptr;

private:
    bool m_spawned = false;
};

TEST_F(PluginRegistryTest, BroadcastsReachPluginsRegisteredWhileCalled) {
    Ledger ledger, late;
    auto* spawner = new Spawner(ePLUGIN_GUI, 0, "spawner", &ledger);
    spawner->m_late = &late;
    auto* host = new Counted(ePLUGIN_HOST, 0, "host", &ledger);
    KxOpPluginRegistry::AddPlugin(spawner);
    KxOpPluginRegistry::AddPlugin(host);
    KxOpPluginRegistry::BroadcastA();
    // The spawner and the host heard it once each. The late plug-in was appended behind them
    // during the same broadcast and is reached by it too, hence its count of 1.
    EXPECT_EQ(ledger.broadcasts, 2);
    EXPECT_EQ(late.broadcasts, 1);
    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), 3);

    int hits = 0;
    KxOpPluginRegistry::BroadcastHostA(&hits);
    KxOpPluginRegistry::BroadcastHostB(&hits);
    // 1 + 10: each host broadcast reached exactly one plug-in. The spawner and the late one share
    // the class but have kind ePLUGIN_GUI, so they are left out.
    EXPECT_EQ(hits, 11);
    KxOpPluginRegistry::AcquireHostPlugins();
    EXPECT_EQ(host->GetRefCount(), 1);
    EXPECT_EQ(spawner->GetRefCount(), 0);
    KxOpPluginRegistry::ReleaseHostPlugins();
    EXPECT_EQ(host->GetRefCount(), 0);

    EXPECT_EQ(KxOpPluginRegistry::AddFormatEntry(u"a", u"b", u"c"), 0);
    // A null part is accepted, and the parts around it keep their places: part 2 is still "f".
    EXPECT_EQ(KxOpPluginRegistry::AddFormatEntry(u"d", nullptr, u"f"), 1);
    EXPECT_EQ(Narrow(KxOpPluginRegistry::GetFormatEntry(1, 2)), "f");
    KxOpPluginRegistry::SetHostFlag(5);
    EXPECT_EQ(KxOpPluginRegistry::GetHostFlag(), 5);
    // The flag lives outside the registry's state and survives Term, so without this line later
    // tests would start with 5.
    KxOpPluginRegistry::SetHostFlag(0);
}

TEST_F(PluginRegistryTest, SceneDescriptionsReadWithTheFixedBitsAndFilter) {
    // The capability and filter lines contradict the expected results on purpose: both must be
    // replaced by the fixed bits and by the filter made from the extension.
    const std::string path = WriteFile(
        "scene.plugin", "Type: ePLUGIN_SCENE\nCapBits: eCAP_NO_DELAY\nFilter: *.*\nExtension: .xyz\n");
    KxOpPluginConfig config;
    ASSERT_EQ(KxOpPluginRegistry::ReadPluginConfig(Wide(path).c_str(), &config), 1);
    EXPECT_EQ(config.capabilities, 0x805u);
    EXPECT_EQ(Narrow(config.filter), "*.xyz");
    KxOpPluginConfig broken;
    EXPECT_EQ(
        KxOpPluginRegistry::ReadPluginConfig(Wide(WriteFile("bad.plugin", "Type :\n")).c_str(), &broken), 0);
}

TEST_F(PluginRegistryTest, ScanningReadsDescriptionsInFolderOrderWhileDefiningOptions) {
    const std::string root = m_dir.Path() + "/plugins";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/b").c_str(), 0700), 0);
    // A folder without access rights must neither stop the scan nor cause a message. It is empty,
    // so the result is the same for a user who can open it anyway.
    ASSERT_EQ(mkdir((root + "/locked").c_str(), 0), 0);
    // Each description names a library that does not load: the failure message tells which was read.
    for (const char* name : {"a.plugin", "b/c.PLUGIN", "d.plugin", "e.plugin.bak"})
        WriteFile(std::string("plugins/") + name, std::string("DLL: ") + name + ".so\n");
    // Its library fails to load like the others, but silently, so it must be absent from the
    // expected messages.
    WriteFile("plugins/quiet.plugin", "DLL: quiet.so\nCapBits: eCAP_IGNORE_LOAD_ERROR\n");

    std::vector<std::string> expected;
    DIR* dir = opendir(root.c_str());
    ASSERT_NE(dir, nullptr);
    // The expected order is read from the directory itself, because the scan follows the file
    // system's order and does not sort.
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "a.plugin" || name == "d.plugin") expected.push_back(root + "/" + name + ".so");
        // The description lies in "b" and its library path "b/c.PLUGIN.so" is taken relative to
        // that folder, so "b" appears twice.
        if (name == "b") expected.push_back(root + "/b/b/c.PLUGIN.so");
    }
    closedir(dir);

    KxOpPluginRegistry::ScanPluginFolder(Wide(root).c_str(), true);
    EXPECT_FALSE(KxUOptionSet::IsDefiningOptions());
    ASSERT_EQ(g_hookCalls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const std::string& text = g_hookCalls[i].text;
        // Compares the tail only, as the message text stands in front of the path. The min keeps
        // the start position valid when a text is shorter than the expected path.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), expected[i].size())), expected[i]);
        EXPECT_EQ(text.rfind("A plugin failed to load.", 0), 0u);
        EXPECT_EQ(g_hookCalls[i].buttons, 2);
        EXPECT_EQ(g_hookCalls[i].icon, 4);
        EXPECT_TRUE(g_hookCalls[i].defining);
    }
    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), 0);
    EXPECT_EQ(Narrow(KxOpPluginRegistry::GetPluginFolder()), root);
    // Scanning a second folder, even without loading, must not replace the remembered one.
    KxOpPluginRegistry::ScanPluginFolder(Wide(root + "/b").c_str(), false);
    EXPECT_EQ(Narrow(KxOpPluginRegistry::GetPluginFolder()), root);
    // The rights go back on so that whatever clears the test folder can open this one.
    chmod((root + "/locked").c_str(), 0700);
}

// A translated failure text kept between block marks shows without them; an empty one gives way to
// the program's own.
TEST_F(PluginRegistryTest, TheLoadFailureShowsTheTranslatedTextWithoutItsBlockMarks) {
    const std::string root = m_dir.Path() + "/plugins";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    WriteFile("plugins/a.plugin", "DLL: a.plugin.so\n");
    ASSERT_TRUE(KxUResource::SetText("kxodp_plugin_dll_load_failure", u"{插件加载失败。%s}"));
    KxOpPluginRegistry::ScanPluginFolder(Wide(root).c_str(), true);
    ASSERT_TRUE(KxUResource::SetText("kxodp_plugin_dll_load_failure", u""));
    KxOpPluginRegistry::ScanPluginFolder(Wide(root).c_str(), true);
    // Both scans read the same description, and a library that failed is tried again on the next
    // scan, so each gives one message.
    ASSERT_EQ(g_hookCalls.size(), 2u);
    EXPECT_EQ(g_hookCalls[0].text, "插件加载失败。" + root + "/a.plugin.so");
    EXPECT_EQ(g_hookCalls[1].text.rfind("A plugin failed to load.", 0), 0u);
}

TEST_F(PluginRegistryTest, ARelativeFolderStillLoadsLibrariesByAbsolutePath) {
    ASSERT_EQ(mkdir((m_dir.Path() + "/rel").c_str(), 0700), 0);
    WriteFile("rel/x.plugin", "DLL: sub/x.so\n");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working directory belongs to the whole process, so it is put back straight after the
    // scan, before the checks on the result can leave the test.
    ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
    KxOpPluginRegistry::ScanPluginFolder(u"rel", true);
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(g_hookCalls.size(), 1u);
    // The two newlines in front make sure that the whole path is compared: a relative path, or
    // something put before it, would not match.
    const std::string expected = "\n\n" + m_dir.Path() + "/rel/sub/x.so";
    EXPECT_EQ(g_hookCalls[0].text.substr(g_hookCalls[0].text.size() - expected.size()), expected);
}

TEST_F(PluginRegistryTest, AnUnreadableDescriptionReportsAnEmptyPath) {
    KxOpPluginRegistry::LoadPluginConfigFile(Wide(WriteFile("broken.plugin", "Type :\n")).c_str());
    ASSERT_EQ(g_hookCalls.size(), 1u);
    // The text ends right after its blank line, which shows that the path put in for %s was empty.
    EXPECT_EQ(g_hookCalls[0].text.substr(g_hookCalls[0].text.size() - 2), "\n\n");
    // The folder is remembered although the description in it could not be read, because it is
    // stored before the reading.
    EXPECT_EQ(Narrow(KxOpPluginRegistry::GetPluginFolder()), m_dir.Path());
    KxOpPluginRegistry::LoadPluginConfigFile(Wide(m_dir.Path() + "/absent.plugin").c_str());
    // Still 1: a description that does not exist is passed over without a message.
    EXPECT_EQ(g_hookCalls.size(), 1u);
}

}  // namespace plugin_registry_test
