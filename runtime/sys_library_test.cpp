/*
 * Loads a small plugin library to check symbol lookup, the protection of crash-signal actions and
 * the search in the library directory, then checks the PATH changes and the file-name rules.
 * Several tests change state of the whole process, namely signal actions, the library directory
 * and PATH, and put it back before they end. The loading tests unload the plugin again, because
 * the signal test depends on it not being loaded when it starts.
 */
#include "runtime/sys_library.h"

#include <dlfcn.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/sys_file_testing.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"

namespace sys_library_test {

namespace {

const std::string kPluginDir = KX_TEST_PLUGIN_DIR;
const std::string kPlugin = kPluginDir + "/kx_test_plugin.so";

// Does nothing; the test just compares its address.
void OurHandler(int) {}

}  // namespace

TEST(KxUSysLibrary, LoadsAndCallsAnExportedFunction) {
    const KxTestRuntimeScope runtime;
    void* module = KxUSysLoadLibrary(KxTestWidePath(kPlugin));
    ASSERT_NE(module, nullptr);
    // dlsym hands out functions as void*, and POSIX allows the cast back to a function pointer.
    auto answer = reinterpret_cast<int (*)(int)>(KxUSysGetProcAddress(module, "kx_test_plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(20), 41);  // its constructor ran and installed its action
    EXPECT_EQ(KxUSysGetProcAddress(module, "no_such_function"), nullptr);
    EXPECT_EQ(KxUSysGetProcAddress(module, nullptr), nullptr);
    EXPECT_TRUE(KxUSysFreeLibrary(module));
    EXPECT_EQ(KxUSysLoadLibrary(KxTestWidePath(kPluginDir + "/missing.so")), nullptr);
    EXPECT_EQ(KxUSysLoadLibrary(nullptr), nullptr);
    EXPECT_FALSE(KxUSysFreeLibrary(nullptr));
}

TEST(KxUSysLibrary, KeepsTheCrashActionsInForce) {
    const KxTestRuntimeScope runtime;
    struct sigaction ours {
    }, previous{}, after{};
    // A recognisable action is put in place first, so that the check after the load can tell
    // whether it survived.
    ours.sa_handler = OurHandler;
    sigemptyset(&ours.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &ours, &previous), 0);
    // Not loaded yet, so its constructor runs on this load.
    ASSERT_EQ(dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    // The plugin's constructor installs its own SIGSEGV action during this call, and the loader
    // has to put ours back before it returns.
    void* module = KxUSysLoadLibrary(KxTestWidePath(kPlugin));
    ASSERT_NE(module, nullptr);
    auto handler = reinterpret_cast<void* (*)()>(KxUSysGetProcAddress(module, "kx_test_plugin_handler"));
    ASSERT_NE(handler, nullptr);
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_handler), reinterpret_cast<void*>(&OurHandler));
    // The plugin reports the address of its own handler, which must differ from the one now in
    // force.
    EXPECT_NE(reinterpret_cast<void*>(after.sa_handler), handler());
    // The action from before the test returns, so later tests do not run with OurHandler.
    sigaction(SIGSEGV, &previous, nullptr);
    KxUSysFreeLibrary(module);
}

TEST(KxUSysLibrary, BareNamesAreTriedInTheLibraryDirectoryFirst) {
    const KxTestRuntimeScope runtime;
    // Without a library directory the bare name is not found, so the success below must come from
    // the pushed directory.
    EXPECT_EQ(KxUSysLoadLibrary(u"kx_test_plugin.so"), nullptr);
    // A value that is not null shows that the call really writes null when there was no earlier
    // directory.
    char16_t* previous = reinterpret_cast<char16_t*>(1);
    EXPECT_TRUE(KxUSysPushDllDirectory(&previous, KxTestWidePath(kPluginDir)));
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(KxTestNarrow(KxUSysGetDllDirectory()), kPluginDir);
    void* module = KxUSysLoadLibrary(u"kx_test_plugin.so");
    EXPECT_NE(module, nullptr);
    KxUSysFreeLibrary(module);
    char16_t* inner = nullptr;
    // Pushes nest: inner now holds the plugin directory, and restoring has to go in the reverse
    // order, inner first and then previous.
    KxUSysPushDllDirectory(&inner, u"/elsewhere");
    EXPECT_EQ(KxTestNarrow(inner), kPluginDir);
    KxUSysRestoreDllDirectory(inner);
    EXPECT_EQ(KxTestNarrow(KxUSysGetDllDirectory()), kPluginDir);
    // previous is null here, which clears the directory.
    KxUSysRestoreDllDirectory(previous);
    EXPECT_EQ(KxUSysGetDllDirectory()[0], 0);
}

TEST(KxUSysLibrary, PrependsAndRestoresThePath) {
    const KxTestRuntimeScope runtime;
    KxTestScopedEnv path("PATH", "/usr/bin:/bin");
    struct Case {
        const char16_t* directory;
        int32_t replace;
        const char* path;
    };
    // An empty or null folder changes nothing, a trailing colon is not doubled, and replace drops
    // the old value altogether.
    const Case cases[] = {
        {u"", 0, "/usr/bin:/bin"},
        {nullptr, 0, "/usr/bin:/bin"},
        {u"/opt/x", 0, "/opt/x:/usr/bin:/bin"},
        {u"/opt/x:", 0, "/opt/x:/usr/bin:/bin"},
        {u"/opt/x", 1, "/opt/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char16_t* previous = nullptr;
        EXPECT_TRUE(KxUSysPrependPath(&previous, c.directory, c.replace));
        EXPECT_EQ(KxTestNarrow(previous), "/usr/bin:/bin");
        EXPECT_STREQ(std::getenv("PATH"), c.path);
        KxUSysRestorePath(previous);
        EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin");
    }
    // From here on PATH is unset, the case in which there is no old value to append or to report.
    KxTestScopedEnv unset("PATH", nullptr);
    char16_t* previous = reinterpret_cast<char16_t*>(1);
    KxUSysPrependPath(&previous, u"/opt/x", 0);
    EXPECT_EQ(previous, nullptr);
    EXPECT_STREQ(std::getenv("PATH"), "/opt/x");  // no empty entry for the working directory
    // A null previous removes the variable instead of setting it to an empty text, so getenv gives
    // null again.
    KxUSysRestorePath(previous);
    EXPECT_EQ(std::getenv("PATH"), nullptr);
}

TEST(KxUSysLibrary, FileNamesAndExtension) {
    const KxTestRuntimeScope runtime;
    KxUString extension;
    EXPECT_TRUE(KxUSysGetLibraryExtension(&extension));
    EXPECT_EQ(KxTestNarrow(extension.GetData()), ".so");
    struct Case {
        const char* name;
        const char* extension;
        const char* joined;
    };
    // One leading dot is dropped from the extension, so "..so" keeps its second one. An empty and
    // a null extension both give the bare name, and the UTF-8 bytes of the name pass through
    // unchanged.
    const Case cases[] = {
        {"plugin", ".so", "plugin.so"},
        {"plugin", "so", "plugin.so"},
        {"plugin", "", "plugin"},
        {"plugin", nullptr, "plugin"},
        {"pl\xC3\xBCgin", "..so", "pl\xC3\xBCgin..so"},
    };
    for (const Case& c : cases) {
        KxUString8 out;
        EXPECT_TRUE(KxUSysMakeFileName8(c.name, c.extension, &out));
        EXPECT_STREQ(out.GetData(), c.joined);
    }
}

}  // namespace sys_library_test
