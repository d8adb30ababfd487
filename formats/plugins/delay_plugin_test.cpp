/*
 * Drives delayed scene plug-ins end to end: library and description files are put into a temporary
 * folder, the registry scans it, and the resulting proxies are found by name and used. Tests that
 * need a proxy install first, then scan, then look it up. Whether a library is resident, how many
 * entries it counted and which kernel it holds are read from the library itself with dlopen and
 * dlsym. Error messages are caught by a hook and collected in a global list.
 */
#include "formats/plugins/delay_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "formats/plugins/plugin_testing.h"
#include "formats/scenes/scene.h"
#include "kernel/file_info.h"
#include "kernel/global_props_testing.h"
#include "kernel/registry.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/error.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "storage/guid.h"

namespace delay_plugin_test {

using plugin_testing::Narrow;
using plugin_testing::Wide;

// Texts seen by the message hook; SetUp empties the list, since it outlives a single test.
std::vector<std::string> g_messages;

int32_t Record(const char16_t* text, int32_t, int32_t, int32_t) {
    g_messages.push_back(Narrow(text));
    return 1;
}

// The line naming the library is absent here because Install appends it with the file name in use.
const char kDescription[] =
    "Type: ePLUGIN_SCENE\nName: Test scenes\nFormat: Test scene format\nExtension: .enu\nVersion: 3\n"
    "Param: Detail\nId: detail\nInt32: 4\n";

// Scene libraries in their own folders of a temporary tree, each with its description, scanned
// as the program scans its plug-in folder.
class DelayPluginTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        g_messages.clear();
        KxUError::SetMessageHook(Record);
        KxUGuid::Init();
        KxOpFileInfo::Init();
        KxOpPluginRegistry::Init();
    }
    // Term is repeated until the count is zero, so tests may leave the registry started or ended,
    // as the first one does; the other components then go in reverse order of their start.
    void TearDown() override {
        while (KxOpPluginRegistry::IsInitialised()) KxOpPluginRegistry::Term();
        KxOpFileInfo::Term();
        KxUGuid::Term();
        KxUError::ClearMessageHook();
        GlobalPropsTest::TearDown();
    }

    // folder/library.so from the built library, with folder/library.plugin beside it.
    std::string Install(const std::string& built, const std::string& folder, const std::string& library,
                        const std::string& description) {
        const std::string dir = m_dir.Path() + "/plugins/" + folder;
        std::filesystem::create_directories(dir);
        const std::string target = dir + "/" + library + ".so";
        // An empty name leaves the description without a library beside it, which the
        // missing-library test needs.
        if (!built.empty())
            std::filesystem::copy_file(std::string(KX_TEST_PLUGINS_DIR) + "/" + built + ".so", target);
        std::ofstream(dir + "/" + library + ".plugin", std::ios::binary)
            << description << "DLL: " << library << ".so\n";
        return target;
    }
    void Scan() { KxOpPluginRegistry::ScanPluginFolder(Wide(m_dir.Path() + "/plugins").c_str(), true); }
    KxOpDelayScenePlugin* Proxy(const char* name) {
        return dynamic_cast<KxOpDelayScenePlugin*>(KxOpPluginRegistry::FindPluginByName(name));
    }

    static bool IsLoaded(const std::string& library) {
        // RTLD_NOLOAD gives a handle only for a library already resident, so asking does not
        // disturb what is being tested. The handle still counts as a reference, hence the dlclose.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }
    template <typename T>
    static T* Symbol(const std::string& library, const char* name) {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return nullptr;
        auto* value = static_cast<T*>(dlsym(handle, name));
        // Only the reference taken here is dropped; the library stays resident through its earlier
        // load, so the pointer stays good.
        dlclose(handle);
        return value;
    }
    static int Entries(const std::string& library) {
        const int* count = Symbol<int>(library, "kx_test_scene_entries");
        return count ? *count : 0;
    }
    // The symbol is a variable holding the pointer, so it is read through once more; null also
    // comes back when the library is not resident.
    static void* AttachedKernel(const std::string& library) {
        void** kernel = Symbol<void*>(library, "kx_test_scene_kernel");
        return kernel ? *kernel : nullptr;
    }
};

TEST_F(DelayPluginTest, TheRegistryStartsTheComponent) {
    EXPECT_NE(KxUComponent::Find("KxOpDelayLoadPlugin"), nullptr);
    // This ends the one use taken in SetUp, so the component's return below is due to KxOpRegistry
    // alone.
    KxOpPluginRegistry::Term();
    EXPECT_EQ(KxUComponent::Find("KxOpDelayLoadPlugin"), nullptr);
    KxOpRegistry::Initialise();
    EXPECT_NE(KxUComponent::Find("KxOpDelayLoadPlugin"), nullptr);
    KxOpRegistry::Terminate();
    EXPECT_EQ(KxUComponent::Find("KxOpDelayLoadPlugin"), nullptr);
}

// Everything before the last line must be answered from the description, so the final check fails
// if some earlier call loads the library.
TEST_F(DelayPluginTest, ListingAndOptionsLoadNoLibrary) {
    const std::string library = Install("kxtest_scene_enu", "a", "kxtest_scene_enu", kDescription);
    Scan();
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 1);
    KxOpDelayScenePlugin* proxy = Proxy("kxtest_scene");
    ASSERT_NE(proxy, nullptr);
    KxUString text;
    proxy->GetDisplayName(&text);
    EXPECT_EQ(Narrow(text.GetData()), "Test scenes");
    proxy->GetFilter(&text);
    EXPECT_EQ(Narrow(text.GetData()), "*.enu");
    proxy->GetFileTypeDescription(&text, 0);
    EXPECT_EQ(Narrow(text.GetData()), "Test scene format (*.enu)");
    proxy->GetModulePath(&text);
    EXPECT_EQ(Narrow(text.GetData()), library);
    EXPECT_EQ(proxy->GetCapabilities(), 0x805u);
    EXPECT_EQ(proxy->GetVersion(), 3);
    ASSERT_EQ(proxy->GetParameterCount(), 1);
    KxUData value;
    EXPECT_EQ(Narrow(proxy->GetParameter(0, &value)), "Detail");
    EXPECT_EQ(value.GetInt32(), 4);
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("file_readers.kxtest_scene.detail"), 4);
    KxUOptionSet* set = nullptr;
    proxy->GetOptionSet(&set);
    ASSERT_NE(set, nullptr);
    KxUData optionValue;
    set->GetValue(0, &optionValue);
    EXPECT_EQ(optionValue.GetInt32(), 4);
    set->Release();
    EXPECT_EQ(proxy->AcceptsFile(u"/m/model.other"), 0);
    EXPECT_FALSE(IsLoaded(library));
}

TEST_F(DelayPluginTest, TheLibraryLoadsOnceOnFirstUse) {
    const std::string library = Install("kxtest_scene_enu", "a", "kxtest_scene_enu", kDescription);
    Scan();
    KxOpDelayScenePlugin* proxy = Proxy("kxtest_scene");
    ASSERT_NE(proxy, nullptr);
    // A value set before loading, and a kernel attached before loading, reach the library's plug-in.
    KxUData nine;
    nine.SetInt32(9);
    EXPECT_EQ(proxy->SetParameterValue(0, nine), 1);
    // Only the address matters: the test compares it with the one the library stored and has no
    // real kernel behind it.
    int kernel = 0;
    proxy->AttachKernel(reinterpret_cast<KxOpKernelEx*>(&kernel));
    EXPECT_FALSE(IsLoaded(library));

    EXPECT_EQ(proxy->AcceptsFile(u"/m/model.ENU"), 1);
    EXPECT_TRUE(IsLoaded(library));
    EXPECT_EQ(proxy->AcceptsFile(u"/m/refuse.enu"), 0) << "the library's plug-in is asked";
    EXPECT_EQ(Entries(library), 1);
    ASSERT_NE(proxy->GetRealPlugin(), nullptr);
    EXPECT_EQ(AttachedKernel(library), &kernel);
    KxUData value;
    // The qualified call reads the record of the library's plug-in directly, past any override; 9
    // there shows that the value moved over during the check.
    proxy->GetRealPlugin()->KxOpPlugin::GetParameter(0, &value);
    EXPECT_EQ(value.GetInt32(), 9);

    // Loads go through the library's plug-in, with the proxy as the scene's plug-in around them.
    std::unique_ptr<KxOpScene> scene(proxy->NewScene(nullptr));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->GetPlugin(), proxy);
    EXPECT_EQ(proxy->LoadScene(scene.get(), u"/m/model.enu", nullptr), 0u);
    EXPECT_EQ(scene->GetPlugin(), proxy);
    EXPECT_EQ(Narrow(Symbol<char16_t>(library, "kx_test_scene_request")), "/m/model.enu");
    EXPECT_FALSE(scene->GetGuid().IsNull());
    // The scene belongs to the proxy and the library is loaded, so neither 256 nor 1024 applies,
    // and 64 is the inner load's own answer passed through.
    EXPECT_EQ(proxy->LoadScene(scene.get(), u"\n", nullptr), 64u);
    EXPECT_EQ(proxy->GetRealPlugin()->GetRefCount(), 1) << "the scene's activation reaches it";
    scene.reset();
    EXPECT_EQ(proxy->GetRealPlugin()->GetRefCount(), 0);
    EXPECT_EQ(proxy->GetRefCount(), 0);
    EXPECT_EQ(Entries(library), 1);
    proxy->DetachKernel(reinterpret_cast<KxOpKernelEx*>(&kernel));
    EXPECT_EQ(AttachedKernel(library), nullptr);
}

TEST_F(DelayPluginTest, AKernelDetachedBeforeLoadingIsNotPassed) {
    const std::string library = Install("kxtest_scene_enu", "b", "kxtest_scene_enu", kDescription);
    Scan();
    KxOpDelayScenePlugin* proxy = Proxy("kxtest_scene");
    ASSERT_NE(proxy, nullptr);
    int kernel = 0;
    proxy->AttachKernel(reinterpret_cast<KxOpKernelEx*>(&kernel));
    // Detaching clears the remembered pointer, so the load finds nothing to attach.
    proxy->DetachKernel(reinterpret_cast<KxOpKernelEx*>(&kernel));
    ASSERT_NE(proxy->EnsureLoaded(), nullptr);
    EXPECT_EQ(AttachedKernel(library), nullptr);
}

TEST_F(DelayPluginTest, ScenesOfOtherPluginsAreRefusedWithoutLoading) {
    const std::string library = Install("kxtest_scene_enu", "c", "kxtest_scene_enu", kDescription);
    Scan();
    KxOpDelayScenePlugin* proxy = Proxy("kxtest_scene");
    ASSERT_NE(proxy, nullptr);
    // This scene was not made by the proxy, so the ownership test answers 256 before the library
    // is needed.
    KxOpScene scene("KxOpScene");
    EXPECT_EQ(proxy->LoadScene(&scene, u"/m/model.enu", nullptr), 256u);
    EXPECT_FALSE(IsLoaded(library));
}

TEST_F(DelayPluginTest, APluginThatDoesNotMatchFailsTheProxyForGood) {
    const std::string library = Install("kxtest_badbits_enu", "d", "kxtest_badbits_enu", kDescription);
    Scan();
    KxOpDelayScenePlugin* proxy = Proxy("kxtest_badbits");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->NewScene(nullptr), nullptr) << "the proxy does not activate";
    KxOpScene scene("KxOpScene");
    // Setting the plug-in gets the loads below past the ownership test, so that they reach the
    // failed library and answer 1024.
    scene.SetPlugin(proxy);
    EXPECT_EQ(proxy->GetRefCount(), 0);
    // The failed activation above has already cleared the path, so both rounds stop there and
    // Entries stays at 1.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(proxy->LoadScene(&scene, u"/m/model.enu", nullptr), 1024u);
    EXPECT_EQ(proxy->AcceptsFile(u"/m/model.enu"), 0);
    EXPECT_TRUE(IsLoaded(library));
    EXPECT_EQ(Entries(library), 1);
    EXPECT_EQ(proxy->GetLibrary()->path.GetLength(), 0);
    EXPECT_TRUE(g_messages.empty()) << "a mismatch fails silently";
}

TEST_F(DelayPluginTest, AMissingLibraryIsReportedOncePerProxy) {
    Install("", "e", "missing_enu", kDescription);
    Scan();
    KxOpDelayScenePlugin* proxy = Proxy("missing");
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(g_messages.empty()) << "the scan loads nothing";
    // The first call tries the load, shows the message and clears the path; the second call and
    // ReadSceneProps stop at the empty path, so one message remains.
    EXPECT_EQ(proxy->AcceptsFile(u"/m/model.enu"), 0);
    EXPECT_EQ(proxy->AcceptsFile(u"/m/model.enu"), 0);
    KxOpFileInfo info;
    EXPECT_EQ(proxy->ReadSceneProps(&info, nullptr, u"/m/model.enu", nullptr), 1024u);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find("missing_enu.so"), std::string::npos);
}

TEST_F(DelayPluginTest, ProxyValuesOfAnotherKindAreRefused) {
    Install("kxtest_scene_enu", "f", "kxtest_scene_enu", kDescription);
    Scan();
    KxOpDelayScenePlugin* proxy = Proxy("kxtest_scene");
    ASSERT_NE(proxy, nullptr);
    KxUData real;
    real.SetDouble(2.5, KxUData::eReal);
    // No library is loaded yet, so it is the proxy's own record that refuses the real number and
    // keeps its Int32 4.
    EXPECT_EQ(proxy->SetParameterValue(0, real), 0);
    KxUData value;
    proxy->GetParameter(0, &value);
    EXPECT_EQ(value.GetType(), KxUData::eInt32);
    EXPECT_EQ(value.GetInt32(), 4);
    EXPECT_EQ(proxy->SetParameterValue(1, value), 0);
    EXPECT_EQ(proxy->SetParameterValue(0, value), 1) << "an equal value is taken";
}

TEST_F(DelayPluginTest, InternalNames) {
    // Only names of five characters or more can lose a tail: viewer_chs has 10 with the underscore
    // at index 6, leaving viewer, while a_en and _enu have just 4 and stay whole.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"/p/kxtest_scene_enu.so", "kxtest_scene"},
        {u"C:\\p\\viewer_chs.dll", "viewer"},
        {u"/p/a_en.so", "a_en"},
        {u"/p/_enu.so", "_enu"},
        {u"/p/plain.so", "plain"},
    };
    for (const auto& [path, name] : cases) {
        KxUString8 out;
        KxOpDelayScenePlugin::GetInternalName(path, &out);
        EXPECT_STREQ(out.GetData() ? out.GetData() : "", name);
    }
}

}  // namespace delay_plugin_test
