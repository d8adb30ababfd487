/*
 * Loads real shared libraries through the plug-in registry and checks which plug-ins appear, how
 * they are described and which failures are announced. Install copies a prebuilt library, with or
 * without a description, into the fixture's folder; the registry is then pointed at the
 * description or at a folder to scan. Messages go to a hook that records them in a global list, so
 * a test can count them. The registry is shared static state, which TearDown ends completely
 * before the next test.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "kernel/global_props_testing.h"
#include "runtime/error.h"
#include "runtime/string.h"

namespace plugin_loading_test {

std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWide(text ? text : u"", &out);
    return out.GetData() ? out.GetData() : "";
}

// Returned by value, so a c_str() taken inside a call's argument stays valid until that call has
// returned.
std::u16string Wide(const std::string& text) {
    KxUString out;
    KxUString::FromUtf8(text.c_str(), -1, &out);
    return out.GetData() ? out.GetData() : u"";
}

struct HookCall {
    std::string text;
    int32_t buttons;
    int32_t icon;
};
// Global because the message hook is a plain function with no context argument; SetUp empties it
// so that counts start at zero.
std::vector<HookCall> g_calls;

int32_t Record(const char16_t* text, int32_t buttons, int32_t icon, int32_t) {
    g_calls.push_back({Narrow(text), buttons, icon});
    return 1;
}

// Real plug-in libraries copied into a temporary folder, each with the description the test gives.
class PluginLoadingTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        g_calls.clear();
        // Installed before the registry starts, so that messages from its start-up are recorded
        // too.
        KxUError::SetMessageHook(Record);
        KxOpPluginRegistry::Init();
    }
    void TearDown() override {
        while (KxOpPluginRegistry::IsInitialised()) KxOpPluginRegistry::Term();
        KxUError::ClearMessageHook();
        GlobalPropsTest::TearDown();
    }

    // The library's copy at folder/name.so; the description beside it when one is given.
    std::string Install(const std::string& library, const std::string& folder,
                        const std::string& description) {
        // Succeeds when the folder already exists, so several libraries may share one.
        std::filesystem::create_directories(m_dir.Path() + "/" + folder);
        const std::string target = m_dir.Path() + "/" + folder + "/" + library + ".so";
        std::filesystem::copy_file(std::string(KX_TEST_PLUGINS_DIR) + "/" + library + ".so", target,
                                   std::filesystem::copy_options::overwrite_existing);
        if (!description.empty())
            std::ofstream(m_dir.Path() + "/" + folder + "/" + library + ".plugin", std::ios::binary)
                << description;
        return target;
    }

    // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking never
    // loads it. The answer is the library's own variable, or -2 when it is not loaded and -3 when
    // it lacks the symbol. dlopen adds a reference even here, which dlclose gives back; without
    // that the library could not be unloaded later.
    static int Defining(const std::string& library) {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return -2;
        const int* value = static_cast<const int*>(dlsym(handle, "kx_test_plugin_defining"));
        const int answer = value ? *value : -3;
        dlclose(handle);
        return answer;
    }

    static std::string Path(KxOpPlugin* plugin) {
        KxUString path;
        plugin->GetModulePath(&path);
        return Narrow(path.GetData());
    }

    static std::string Display(KxOpPlugin* plugin) {
        KxUString name;
        plugin->GetDisplayName(&name);
        return Narrow(name.GetData());
    }
};

TEST_F(PluginLoadingTest, ADescriptionLoadsItsLibraryAndDescribesItsPlugins) {
    const std::string pair = Install("kx_plugin_pair", "p", "Name: The pair\nDLL: kx_plugin_pair.so\n");
    KxOpPluginRegistry::LoadPluginConfigFile(Wide(m_dir.Path() + "/p/kx_plugin_pair.plugin").c_str());
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 2);
    EXPECT_STREQ(KxOpPluginRegistry::GetPlugin(0)->GetName(), "pair_0");
    EXPECT_STREQ(KxOpPluginRegistry::GetPlugin(1)->GetName(), "pair_1");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Path(KxOpPluginRegistry::GetPlugin(i)), pair);
        EXPECT_EQ(Display(KxOpPluginRegistry::GetPlugin(i)), "The pair");
    }
    // Loading through a single description runs outside option definition, hence 0; the scan test
    // below expects 1.
    EXPECT_EQ(Defining(pair), 0);
    EXPECT_TRUE(g_calls.empty());
}

// Twelve plug-ins register, but the description reaches indexes 0 to 9 only. Index 9 still shows
// "Dozen", while 10 and 11 fall back to their own names.
TEST_F(PluginLoadingTest, OnlyTheFirstTenPluginsOfALibraryGetItsDescription) {
    Install("kx_plugin_dozen", "d", "Name: Dozen\nVersion: 1\nDLL: kx_plugin_dozen.so\n");
    KxOpPluginRegistry::LoadPluginConfigFile(Wide(m_dir.Path() + "/d/kx_plugin_dozen.plugin").c_str());
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 12);
    EXPECT_EQ(Display(KxOpPluginRegistry::GetPlugin(9)), "Dozen");
    EXPECT_EQ(Display(KxOpPluginRegistry::GetPlugin(10)), "dozen_10");
    EXPECT_EQ(Display(KxOpPluginRegistry::GetPlugin(11)), "dozen_11");
}

// The steps share one registry and one message list, so later counts build on earlier ones: the
// single plug-in from the second library is still the only one at the end.
TEST_F(PluginLoadingTest, EmptyAndFailingLibraries) {
    Install("kx_plugin_none", "n", "DLL: kx_plugin_none.so\n");
    KxOpPluginRegistry::LoadPluginConfigFile(Wide(m_dir.Path() + "/n/kx_plugin_none.plugin").c_str());
    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), 0);
    EXPECT_TRUE(g_calls.empty());

    const std::string nulls = Install("kx_plugin_nulls", "z", "DLL: kx_plugin_nulls.so\n");
    KxOpPluginRegistry::LoadPluginConfigFile(Wide(m_dir.Path() + "/z/kx_plugin_nulls.plugin").c_str());
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 1);
    EXPECT_EQ(Path(KxOpPluginRegistry::GetPlugin(0)), nulls);

    const std::string noEntry = Install("kx_plugin_no_entry", "e", "DLL: kx_plugin_no_entry.so\n");
    KxOpPluginRegistry::LoadPluginConfigFile(Wide(m_dir.Path() + "/e/kx_plugin_no_entry.plugin").c_str());
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].buttons, 2);
    EXPECT_EQ(g_calls[0].icon, 4);
    // Compares just the tail of the message, which must end with the library's full path; the
    // wording before it is left open.
    EXPECT_EQ(g_calls[0].text.substr(g_calls[0].text.size() - noEntry.size()), noEntry);

    // Names the same failing library again, now with eCAP_IGNORE_LOAD_ERROR, and must add no
    // message. Of the two calls counted below, one is from the plain failure above and the other
    // from "text.plugin".
    std::ofstream(m_dir.Path() + "/e/quiet.plugin")
        << "DLL: kx_plugin_no_entry.so\nCapBits: eCAP_IGNORE_LOAD_ERROR\n";
    KxOpPluginRegistry::LoadPluginConfigFile(Wide(m_dir.Path() + "/e/quiet.plugin").c_str());
    std::ofstream(m_dir.Path() + "/e/text.plugin") << "DLL: text.plugin\n";
    KxOpPluginRegistry::LoadPluginConfigFile(Wide(m_dir.Path() + "/e/text.plugin").c_str());
    EXPECT_EQ(g_calls.size(), 2u);  // the description itself is no library
    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), 1);
}

// The description lies one level below the scanned folder and ends in ".PLUGIN", so the scan has
// to descend and to ignore case in the extension.
TEST_F(PluginLoadingTest, AScanLoadsLibrariesWhileDefiningOptions) {
    const std::string pair = Install("kx_plugin_pair", "scan/b", "");
    std::ofstream(m_dir.Path() + "/scan/b/c.PLUGIN") << "Name: Scanned\nDLL: kx_plugin_pair.so\n";
    KxOpPluginRegistry::ScanPluginFolder(Wide(m_dir.Path() + "/scan").c_str(), true);
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 2);
    // The library saw the option-defining state switched on while it was loaded. The next check
    // makes sure that the scan switched it off again.
    EXPECT_EQ(Defining(pair), 1);
    EXPECT_FALSE(KxUOptionSet::IsDefiningOptions());
    EXPECT_EQ(Narrow(KxOpPluginRegistry::GetPluginFolder()), m_dir.Path() + "/scan");
    KxOpPluginRegistry::UnloadAll();
    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), 0);
}

}  // namespace plugin_loading_test
