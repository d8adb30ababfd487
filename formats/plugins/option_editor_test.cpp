/*
 * Tests editing a plug-in's options with a shell script in the editor's place, and also reloading
 * descriptions and creating stub plug-ins. The fixture creates the folders and tells the script
 * through environment variables where to write, so both must be ready before an edit starts.
 * EditPluginOptions waits for the script to end; the tests then read the record folder, the
 * temporary folder, the registry and the plug-in itself.
 */
#include "formats/plugins/option_editor.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/plugins/plugin_config.h"
#include "formats/plugins/plugin_kinds_testing.h"
#include "formats/plugins/stub_plugin.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/session.h"
#include "runtime/sys_file.h"
#include "testing/scoped_env.h"

namespace option_editor_test {

using plugin_kinds_testing::Utf8;
using plugin_kinds_testing::Wide;

std::string ReadFile(const std::string& path) {
    // The marker tells a file that was never written from an empty one, which is how the tests see
    // that the editor did not run.
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// Only text closed by a newline counts: "a\nb" gives just "a". The script ends each argument with
// a newline, so none is lost, and an empty argument is kept as an empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Every entry of a folder, recursively; a missing folder has none.
size_t CountEntries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    // opendir fails on a plain file too, which ends the recursion there: a file counts as one, a
    // folder as one plus its contents.
    if (!dir) return 0;
    size_t count = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Following these two would count the folder itself and its parent again and again.
        if (name == "." || name == "..") continue;
        ++count;
        count += CountEntries(folder + "/" + name);
    }
    closedir(dir);
    return count;
}

// The editor stand-in: it records its argument vector one element a line, keeps copies of the
// two option files it was given, and writes a new "Name" into the description it is pointed at.
constexpr const char* kEditorScript = R"(#!/bin/sh
: > "$KX_TEST_RECORD/argv"
for a in "$@"; do printf '%s\n' "$a" >> "$KX_TEST_RECORD/argv"; done
while [ $# -gt 0 ]; do
    case "$1" in
        -f) cp "$2" "$KX_TEST_RECORD/options.xml"; printf '%s\n' "$2" >> "$KX_TEST_RECORD/files"; shift ;;
        -d) cp "$2" "$KX_TEST_RECORD/defaults.xml"; printf '%s\n' "$2" >> "$KX_TEST_RECORD/files"; shift ;;
    esac
    shift
done
if [ -n "$KX_TEST_DESCRIPTION" ]; then printf 'Name: Edited in the editor\n' > "$KX_TEST_DESCRIPTION"; fi
)";

// An install folder that holds the editor, a plug-in folder for descriptions, a temporary folder
// to see what is left behind, and a record folder where the editor writes.
class OptionEditorTest : public plugin_kinds_testing::PluginKindsTest {
protected:
    void SetUp() override {
        PluginKindsTest::SetUp();
        for (const char* folder : {"install", "plugins", "tmp", "record"})
            mkdir(m_dir.File(folder).c_str(), 0700);
        // The engine's temporary folder, which the registry took from the options.
        KxUSysFile::SetDefaultDirectory(Wide(m_dir.File("tmp")).c_str());
        // Without a session default file unless a test gives one.
        KxUSession::SetDefaultFileProvider(nullptr, false);
        // The script inherits this variable and writes its records there, so it has to stay set
        // for as long as a test may run the editor.
        m_record = std::make_unique<KxTestScopedEnv>("KX_TEST_RECORD", m_dir.File("record").c_str());
        KxUResource::SetInstallDirectory(Wide(m_dir.File("install")).c_str());
        // Makes this the plug-in folder, where ReloadPluginConfig looks for a description after an
        // edit. It is still empty here; tests add their files later.
        KxOpPluginRegistry::ScanPluginFolder(Wide(m_dir.File("plugins")).c_str(), false);
    }
    // The session provider and the install folder are settings of the whole process, so they are
    // cleared for the next test. The environment variables go with their holders, and the base
    // fixture is taken down last.
    void TearDown() override {
        KxUSession::SetDefaultFileProvider(nullptr, false);
        KxUResource::SetInstallDirectory(nullptr);
        m_description.reset();
        m_record.reset();
        PluginKindsTest::TearDown();
    }

    void InstallEditor(const char* name, mode_t mode) const {
        const std::string path = m_dir.File("install/") + name;
        std::ofstream(path, std::ios::binary) << kEditorScript;
        // A stream creates files without execute permission, so the mode is set separately. It
        // decides whether the search for the editor accepts the file: 0755 passes, 0644 does not.
        // The temporary stream has already closed the file by now.
        chmod(path.c_str(), mode);
    }
    // The editor rewrites the description of this file name in the plug-in folder.
    void PointEditorAt(const std::string& description) {
        // Held until TearDown, so each later edit in the same test rewrites the description.
        m_description = std::make_unique<KxTestScopedEnv>("KX_TEST_DESCRIPTION",
                                                          m_dir.File("plugins/" + description).c_str());
    }
    std::vector<std::string> Argv() const { return Lines(ReadFile(m_dir.File("record/argv"))); }
    size_t LeftInTemporaryFolder() const { return CountEntries(m_dir.File("tmp")); }

    // A plug-in of kind 3 ("tools") with one Int32 parameter "count".
    static KxOpPlugin* NewPluginWithOptions(const char* name) {
        auto* plugin = new KxOpPlugin(ePLUGIN_POLICY, 0, name, 1);
        KxOpPluginConfig config;
        // One parameter is enough for GetOptionSet to return a set. The first text is the user
        // name, the second the internal name, which is the one looked for in the option files.
        config.parameters.AddInt32(KxUName::Create(u"Count", "count", nullptr), 3);
        plugin->ApplyConfig(config);
        return plugin;
    }

    std::unique_ptr<KxTestScopedEnv> m_record, m_description;
};

TEST_F(OptionEditorTest, TheEditorGetsEachValueAsOneArgumentAndTheFilesGoAfterwards) {
    InstallEditor("Brannock", 0755);
    // The spaces and quotes would split or vanish if the arguments were joined into a command
    // line, so they show that each value travels as one element.
    KxOpPlugin* plugin = NewPluginWithOptions("say \"hi\" there");
    // A registered plug-in has global defaults, which bring the -d pair. The plug-ins of the next
    // test are not registered and get none.
    KxOpPluginRegistry::RegisterPlugin(plugin);
    KxUSession::SetDefaultFile(u"/settings/session file.ini");
    PointEditorAt("say \"hi\" there.plugin");

    ASSERT_TRUE(KxOpPluginRegistry::EditPluginOptions(plugin, u"zh CN", true));
    const std::vector<std::string> argv = Argv();
    // Five options with a value each make ten elements, and the lone -a is the eleventh.
    ASSERT_EQ(argv.size(), 11u) << ReadFile(m_dir.File("record/argv"));
    // Elements 1 and 3 are temporary file names that differ from run to run; they are checked
    // further down through the script's list of files.
    EXPECT_EQ(argv[0], "-f");
    EXPECT_EQ(argv[2], "-d");
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 4, argv.end()),
              (std::vector<std::string>{"-lang", "zh CN", "-p", "tools.say \"hi\" there", "-s",
                                        "/settings/session file.ini", "-a"}));
    // The options file holds the options inside the sets of their path; the defaults stand alone.
    const std::string options = ReadFile(m_dir.File("record/options.xml"));
    EXPECT_NE(options.find("exchange"), std::string::npos) << options;
    // The order of the two positions shows the nesting: the set tools opens before the entry of
    // the plug-in. The quotes in the name appear escaped for XML.
    EXPECT_LT(options.find("\"tools\""), options.find("say &quot;hi&quot; there")) << options;
    EXPECT_NE(options.find("\"count\""), std::string::npos) << options;
    const std::string defaults = ReadFile(m_dir.File("record/defaults.xml"));
    EXPECT_NE(defaults.find("\"count\""), std::string::npos) << defaults;
    // The defaults are written without WrapInPath, so no tools set surrounds the option.
    EXPECT_EQ(defaults.find("\"tools\""), std::string::npos) << defaults;
    for (const std::string& file : Lines(ReadFile(m_dir.File("record/files")))) {
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // temporary folder as a prefix.
        EXPECT_EQ(file.rfind(m_dir.File("tmp/"), 0), 0u) << file;
        struct stat s {};
        // lstat does not follow links, so even a dangling link under this name would be noticed.
        EXPECT_NE(lstat(file.c_str(), &s), 0) << file << " is left behind";
    }
    EXPECT_EQ(LeftInTemporaryFolder(), 0u);
    EXPECT_NE(KeySection("GlobalOptions"), "<no key>") << "the editor finds the user's options stored";
    // What the editor saved in the description is the plug-in's afterwards.
    KxUString display;
    // The reload reads the file named after the plug-in with .plugin added, which is why
    // PointEditorAt was given that same name above.
    plugin->GetDisplayName(&display);
    EXPECT_EQ(Utf8(display), "Edited in the editor");
}

TEST_F(OptionEditorTest, ArgumentsWithoutValuesAreLeftOut) {
    // This is the second name the search tries, so the test also covers going on when there is no
    // Brannock.
    InstallEditor("Brannock.exe", 0755);
    struct Case {
        const char* name;
        bool withOptions;
        bool flag;
        std::vector<std::string> argv;
    };
    // The plug-in without parameters has no option set, so its path stays empty and -p is dropped.
    // The other is unregistered, so its path is put together from category and name: tools.solo.
    // No session file is set in either case, hence no -s.
    const Case cases[] = {
        {"no options: no files and no path", false, false, {"-lang", "de"}},
        {"options without defaults: no -d", true, true, {"-f", "", "-lang", "de", "-p", "tools.solo", "-a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxOpPlugin> plugin(c.withOptions ? NewPluginWithOptions("solo")
                                                         : new KxOpPlugin(ePLUGIN_POLICY, 0, "bare", 1));
        // Neither plug-in has a description in the folder. The edit still succeeds, because
        // EditPluginOptions does not make its result depend on the reload.
        ASSERT_TRUE(KxOpPluginRegistry::EditPluginOptions(plugin.get(), u"de", c.flag));
        std::vector<std::string> argv = Argv();
        if (argv.size() > 1 && argv[0] == "-f") argv[1] = "";  // a temporary name
        EXPECT_EQ(argv, c.argv);
        EXPECT_EQ(LeftInTemporaryFolder(), 0u);
    }
}

TEST_F(OptionEditorTest, WithoutAnEditorThatMayRunNothingHappens) {
    KxOpPlugin* plugin = NewPluginWithOptions("tool");
    KxOpPluginRegistry::RegisterPlugin(plugin);
    // Gives the script a description to write, so that an unexpected run would leave a trace there
    // as well.
    PointEditorAt("tool.plugin");
    struct Case {
        const char* name;
        const char* editor;
        mode_t mode;
        bool installFolder;
    };
    // The cases share one install folder and build on each other. The Brannock of mode 0644 is
    // still there in the third case, which relies on file names being case-sensitive. The fourth
    // makes it runnable but clears the install folder for good, so it has to come last.
    const Case cases[] = {
        {"no editor", nullptr, 0, true},
        {"an editor that may not run", "Brannock", 0644, true},
        {"an editor of another name", "brannock", 0755, true},
        {"no install folder", "Brannock", 0755, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.editor) InstallEditor(c.editor, c.mode);
        if (!c.installFolder) KxUResource::SetInstallDirectory(nullptr);
        KxUString folder;
        // The folder's answer depends on the install setting alone, not on whether a runnable
        // editor lies in it.
        EXPECT_EQ(KxOpPluginRegistry::GetBrannockFolder(&folder), c.installFolder);
        EXPECT_FALSE(KxOpPluginRegistry::EditPluginOptions(plugin, u"en", false));
        // The launch searches for the editor itself, so it also fails when called directly.
        EXPECT_FALSE(KxOpLaunchBrannock(u"", u"", "", u"", false));
        EXPECT_EQ(LeftInTemporaryFolder(), 0u);
        EXPECT_EQ(ReadFile(m_dir.File("record/argv")), "<missing>");
        EXPECT_EQ(ReadFile(m_dir.File("plugins/tool.plugin")), "<missing>");
        EXPECT_EQ(KeySection("GlobalOptions"), "<no key>") << "the user's options were not stored";
    }
    EXPECT_FALSE(KxOpPluginRegistry::EditPluginOptions(nullptr, u"en", false));
}

TEST_F(OptionEditorTest, ReloadingADescriptionNeedsOneThatReads) {
    std::unique_ptr<KxOpPlugin> plugin(new KxOpPlugin(ePLUGIN_POLICY, 0, "tool", 1));
    std::ofstream(m_dir.File("plugins/good.plugin")) << "Name: Described\n";
    // Without the colon the line does not read as a key and its value, so the description is
    // refused.
    std::ofstream(m_dir.File("plugins/bad.plugin")) << "Name Described\n";
    EXPECT_FALSE(KxOpPluginRegistry::ReloadPluginConfig(u"missing.plugin", plugin.get()));
    EXPECT_FALSE(KxOpPluginRegistry::ReloadPluginConfig(u"bad.plugin", plugin.get()));
    KxUString display;
    plugin->GetDisplayName(&display);
    // A failed reload returns before ApplyConfig, so the plug-in is unchanged and, having no
    // display name, still shows its internal name.
    EXPECT_EQ(Utf8(display), "tool");
    EXPECT_TRUE(KxOpPluginRegistry::ReloadPluginConfig(u"good.plugin", plugin.get()));
    plugin->GetDisplayName(&display);
    EXPECT_EQ(Utf8(display), "Described");
}

TEST_F(OptionEditorTest, AStubCarriesADescriptionsOptionsWithoutBeingRegistered) {
    const std::string path = m_dir.File("plugins/stub.plugin");
    // Describes one Int32 parameter with user name Width and id width. Under the path
    // export.stubbed it becomes the global option export.stubbed.width.
    std::ofstream(path) << "Name: Stubbed\nParam: Width\nId: width\nInt32: 640\n";
    const int32_t before = KxOpPluginRegistry::GetPluginCount();
    std::unique_ptr<KxOpPlugin> stub(
        KxOpPluginRegistry::CreateStubPlugin(Wide(path).c_str(), "export.stubbed"));
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), before);
    // Kind, capabilities, name and version stay blank: the stub takes its display name and
    // parameters from the description, and the path serves only to place the options.
    EXPECT_EQ(stub->GetKind(), 0);
    EXPECT_EQ(stub->GetCapabilities(), 0u);
    EXPECT_STREQ(stub->GetName(), "");
    EXPECT_EQ(stub->GetVersion(), 0);
    EXPECT_EQ(stub->GetRefCount(), 0);
    KxUString display;
    stub->GetDisplayName(&display);
    EXPECT_EQ(Utf8(display), "Stubbed");
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("export.stubbed.width"), 640);
    {
        // holder belongs to the global options, so the lock is held while it is used. The block
        // releases it before the option is removed.
        KxUOptionGlobalLock lock;
        int32_t index = -1;
        KxUOptionSet* holder = KxUOptionSet::ResolveGlobal("export.stubbed", &index);
        ASSERT_NE(holder, nullptr);
        ASSERT_GE(index, 0);
        EXPECT_EQ(holder->GetOptionFlags(index), 4u);
        EXPECT_EQ(holder->GetOptionLevel(index), 0);
    }
    // The option was placed among the global ones, which outlive this test, so it is taken out by
    // hand.
    KxUOptionSet::RemoveGlobalOption("export.stubbed");

    // The kind table has no such name, so reading the description fails. A missing file ends the
    // same way, and neither may leave an option at x.y.
    std::ofstream(m_dir.File("plugins/broken.plugin")) << "Type: ePLUGIN_NOTHING\n";
    EXPECT_EQ(KxOpPluginRegistry::CreateStubPlugin(Wide(m_dir.File("plugins/broken.plugin")).c_str(), "x.y"),
              nullptr);
    EXPECT_EQ(KxOpPluginRegistry::CreateStubPlugin(Wide(m_dir.File("plugins/none.plugin")).c_str(), "x.y"),
              nullptr);
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("x.y"));
}

}  // namespace option_editor_test
