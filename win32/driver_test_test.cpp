/*
 * Checks the driver-test guard from outside, through the registry value it writes and the log text
 * it leaves. The fixture swaps in its own location provider and puts the previous one back
 * afterwards. The guard's nesting count is shared by the whole process, so each test has to close
 * every Begin it opens, or the next would not start at 0.
 */
#include "win32/driver_test.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/registry.h"
#include "runtime/registry_store.h"
#include "runtime/sys_error.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace driver_test_test {

namespace {

constexpr uint32_t kUser = KxURegistry::eUser;

// The user hive in a temporary folder under the program's root.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxURegistryStore::SetFolder(std::u16string(m_dir.Path().begin(), m_dir.Path().end()).c_str());
        KxURegistry::Init();
        m_previous = KxURegistry::SetLocationProvider(&m_provider);
        // The tests compare the whole log text, so it has to start empty.
        KxUSysError::ClearLog();
    }
    void TearDown() override {
        KxURegistry::SetLocationProvider(m_previous);
        KxURegistry::Term();
    }
    // The default of 77 is a value the guard does not write, so reading it means that no mark
    // exists.
    static uint32_t Mark(const char* name) {
        return KxURegistry::ReadDWord8("Graphics", name, 77, kUser | KxURegistry::eQuiet);
    }
    static size_t Count(const std::string& text, const std::string& piece) {
        size_t n = 0;
        // The opening tag is not found inside the closing one, because of the slash, so the two
        // can be counted separately.
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
        return n;
    }

    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
    KxTestScopedEnv m_env{"KX_REGISTRY_DIR", nullptr};
    KxUBasicRegistryLocationProvider m_provider{u"Quarlo\\1.0"};
    KxURegistryLocationProvider* m_previous = nullptr;
};

}  // namespace

TEST_F(DriverTest, OnlyTheOutermostPairWritesTheMarkAndLogs) {
    EXPECT_EQ(Mark("Driver Test OpenGL"), 77u);
    KxOwDriverTestBegin("OpenGL");
    EXPECT_EQ(Mark("Driver Test OpenGL"), 1u);
    EXPECT_EQ(KxTestLogText(), "<DriverTest>\n");
    // A value changed behind the guard shows whether the inner pair writes again.
    ASSERT_TRUE(KxURegistry::WriteDWord8("Graphics", "Driver Test OpenGL", 5, kUser));
    KxOwDriverTestBegin("OpenGL");
    KxOwDriverTestEnd("OpenGL");
    // The count went 1, 2, 1, so the inner pair neither set the mark to 1 nor cleared it to 0.
    EXPECT_EQ(Mark("Driver Test OpenGL"), 5u);
    KxOwDriverTestEnd("OpenGL");
    EXPECT_EQ(Mark("Driver Test OpenGL"), 0u);
    const std::string log = KxTestLogText();
    EXPECT_EQ(Count(log, "<DriverTest>\n"), 1u);
    EXPECT_EQ(Count(log, "</DriverTest>\n"), 1u);
    EXPECT_LT(log.find("<DriverTest>"), log.find("</DriverTest>"));
}

TEST_F(DriverTest, AnEndWithoutItsBeginLeavesTheGuardArmed) {
    KxOwDriverTestEnd("OpenGL");
    EXPECT_EQ(Mark("Driver Test OpenGL"), 77u);
    EXPECT_EQ(KxTestLogText(), "");
    // Had the stray End taken the count to -1, this Begin would not see 0 and would write no mark.
    KxOwDriverTestBegin("Software OpenGL");
    EXPECT_EQ(Mark("Driver Test Software OpenGL"), 1u);
    KxOwDriverTestEnd("Software OpenGL");
    EXPECT_EQ(Mark("Driver Test Software OpenGL"), 0u);
}

// The mark is written directly, since an unmatched Begin would leave the count at 1 for later
// tests.
TEST_F(DriverTest, AHardwareMarkLeftBehindIsBadUntilReset) {
    EXPECT_FALSE(KxOwDriverTestIsBad());
    // A crash inside the driver: the Begin of an earlier run without its End.
    ASSERT_TRUE(KxURegistry::WriteDWord8("Graphics", "Driver Test Hardware OpenGL", 1, kUser));
    EXPECT_TRUE(KxOwDriverTestIsBad());
    KxOwDriverTestReset();
    EXPECT_FALSE(KxOwDriverTestIsBad());
    EXPECT_EQ(Mark("Driver Test Hardware OpenGL"), 0u);
    // The reset touches the hardware mark alone and creates no other.
    EXPECT_EQ(Mark("Driver Test OpenGL"), 77u);
}

}  // namespace driver_test_test
