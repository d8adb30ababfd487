/*
 * Checks what a session installs between Init and Term, and who deletes the default file provider.
 * The first test reads the registry root, the application folder and the stored texts, then swaps
 * the registry provider out and back. The second carries a borrowed and then an owned file
 * provider across Term. Both work on process-wide state, so each Init is paired with a Term.
 */
#include "runtime/session.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/sys_file.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace session_test {

namespace {

// Makes a null text comparable and visible in a failure message.
std::u16string Str(const char16_t* text) {
    return text ? std::u16string(text) : u"<none>";
}

TEST(KxUSession, InstallsItsRootAndApplicationFolder) {
    KxTestRuntimeScope runtime;
    KxTestScopedEnv data("XDG_DATA_HOME", "/t");
    KxUSession::Init();
    EXPECT_EQ(KxURegistry::GetRootCount(), 1);
    EXPECT_EQ(Str(KxURegistry::GetPrimaryRoot()), u"Software\\VizodaZaza\\Quarlo\\1.0");
    KxUString info;
    KxUAppInfo::GetInfo(0, &info);
    EXPECT_EQ(Str(info.GetData()), u"/t/VizodaZaza/Quarlo");
    // The text from kind 0 is still in info, so this also proves that an unknown kind clears it.
    KxUAppInfo::GetInfo(1, &info);
    EXPECT_EQ(info.GetLength(), 0);
    EXPECT_EQ(Str(KxUSession::GetProductVersionName()), u"Quarlo 1");
    EXPECT_EQ(Str(KxUSession::GetOptionsKey()), u"Options");
    EXPECT_STREQ(KxUSession::GetProductName8(), "Quarlo");
    EXPECT_STREQ(KxUSession::GetMajorVersion(), "1");
    KxUString exeDir;
    KxUSysFile::GetExecutableDirectory(&exeDir);
    EXPECT_EQ(Str(KxUSession::GetDefaultFileName()), Str(exeDir.GetData()));

    KxUBasicRegistryLocationProvider mine(u"Plug-in");
    KxURegistryLocationProvider* session = KxURegistry::SetLocationProvider(&mine);
    EXPECT_EQ(Str(KxURegistry::GetPrimaryRoot()), u"Software\\VizodaZaza\\Plug-in");
    // The session's own provider goes back before Term deletes it.
    KxURegistry::SetLocationProvider(session);
    KxUSession::Term();
    EXPECT_EQ(KxUSession::GetInfo(), nullptr);
}

TEST(KxUSession, DefaultFileProvidersFollowOwnership) {
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string file = dir.File("default.txt");
    FILE* out = std::fopen(file.c_str(), "w");
    std::fputs("content", out);
    std::fclose(out);

    KxUSessionDefaultFileProvider kept(std::u16string(file.begin(), file.end()).c_str());
    KxUSession::Init();
    // Null, because the replaced default was owned by the session and is already deleted.
    EXPECT_EQ(KxUSession::SetDefaultFileProvider(&kept, false), nullptr);
    FILE* in = kept.OpenFile();
    ASSERT_NE(in, nullptr);
    char buffer[16] = {};
    // "content" has seven characters.
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer - 1, in), 7u);
    kept.CloseFile(in);
    // The borrowed provider survives Term, so its name is still reported.
    KxUSession::Term();
    EXPECT_EQ(Str(KxUSession::GetDefaultFileName()), std::u16string(file.begin(), file.end()));

    // Replaces the stack object without deleting it, and Init then keeps this choice.
    KxUSession::SetDefaultFile(u"/no/such/file");
    KxUSession::Init();
    EXPECT_EQ(Str(KxUSession::GetDefaultFileName()), u"/no/such/file");
    KxUSession::Term();
    // This provider was owned, so Term removed it.
    EXPECT_EQ(KxUSession::GetDefaultFileName(), nullptr);
    KxUSessionDefaultFileProvider missing(u"/no/such/file");
    EXPECT_EQ(missing.OpenFile(), nullptr);

    KxUSysNetwork::Init();
    EXPECT_EQ(KxUSysNetwork::IsInitialised(), 1);
    KxUSysNetwork::Term();
}

}  // namespace

}  // namespace session_test
