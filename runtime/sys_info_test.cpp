/*
 * Checks the processor parser on fixed and on damaged text, then the file reader on a temporary
 * folder, and last the machine queries. The parser tests compare with exact values written in
 * tables. The machine tests cannot know their answers beforehand, so they work them out from the
 * same system sources, such as sysconf, gethostname and /proc/cpuinfo. Each test holds a runtime
 * scope from its first line, before it creates strings.
 */
#include "runtime/sys_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runtime/string.h"
#include "runtime/sys_cpu_info.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace sys_info_test {

namespace {

// GetData may be null for an empty text, and a std::string must not be built from null.
std::string Narrow(const KxUString& text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text.GetData(), &out, true);
    return out.GetData() ? out.GetData() : "";
}

// The first block ends its lines with a line feed and the second with carriage return and line
// feed, so a parser that kept the carriage return would fail on the second. The two vendors lead
// to different identifier prefixes, Intel64 and AMD64.
const char kTwoProcessors[] =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 158\n"
    "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
    "stepping\t: 10\n"
    "cpu MHz\t\t: 3191.718\n"
    "\n"
    "processor\t: 1\r\n"
    "vendor_id\t: AuthenticAMD\r\n"
    "cpu family\t: 26\r\n"
    "model\t\t: 2\r\n"
    "model name\t: AMD EPYC\r\n"
    "stepping\t: 1\r\n"
    "cpu MHz\t\t: 2095.2\r\n";

}  // namespace

TEST(KxUSysCpuInfo, ReadsEachProcessorBlock) {
    const KxTestRuntimeScope runtime;
    struct Case {
        int32_t index;
        bool found;
        const char* name;
        const char* identifier;
        uint32_t mhz;
    };
    // Speeds are rounded to the nearest MHz: 3191.718 gives 3192 and 2095.2 gives 2095. Index 2 is
    // one past the last block and -1 lies before the first; both must come back empty.
    const Case cases[] = {
        {0, true, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "Intel64 Family 6 Model 158 Stepping 10", 3192},
        {1, true, "AMD EPYC", "AMD64 Family 26 Model 2 Stepping 1", 2095},
        {2, false, "", "", 0},
        {-1, false, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        KxUSysProcessorValues values;
        // A leftover value shows that a failed parse resets the speed to 0 instead of leaving it
        // alone.
        values.mhz = 7;
        // The size less one leaves out the literal's terminating zero, which is not part of the
        // text.
        EXPECT_EQ(KxUSysParseCpuInfo(kTwoProcessors, sizeof kTwoProcessors - 1, c.index, &values), c.found);
        EXPECT_STREQ(values.name.GetData(), c.name);
        EXPECT_STREQ(values.identifier.GetData(), c.identifier);
        EXPECT_EQ(values.mhz, c.mhz);
    }
}

TEST(KxUSysCpuInfo, ToleratesDamagedText) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        std::string text;
        bool found;
        const char* identifier;
        uint32_t mhz;
    };
    // A processor line with a colon is enough to be found; what is missing or unreadable after it
    // just stays empty or 0. Without a stepping there is no identifier at all, 99.5 MHz rounds up
    // to 100, and a last line without a line feed still counts. The final case has no vendor line
    // and gets the Intel64 prefix.
    const Case cases[] = {
        {"empty", "", false, "", 0},
        {"no colon anywhere", "processor 0\nmodel name AMD\n", false, "", 0},
        {"stepping missing", "processor: 0\ncpu family: 6\nmodel: 1\ncpu MHz: 99.5\n", true, "", 100},
        {"speed not a number", "processor: 0\ncpu MHz: fast\n", true, "", 0},
        {"speed far too long", "processor: 0\ncpu MHz: " + std::string(5000, '9') + "\n", true, "", 0},
        {"cut inside a line", "processor: 0\ncpu family: 6\nmodel: 1\nstepping: 3", true,
         "Intel64 Family 6 Model 1 Stepping 3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUSysProcessorValues values;
        EXPECT_EQ(KxUSysParseCpuInfo(c.text.data(), c.text.size(), 0, &values), c.found);
        EXPECT_STREQ(values.identifier.GetData(), c.identifier);
        EXPECT_EQ(values.mhz, c.mhz);
    }
}

TEST(KxUSysCpuInfo, UnreadableFileGivesEmptyValues) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxUSysProcessorValues values;
    // Stale values go in first, so the checks below prove that a failed read clears them.
    values.name.Assign("stale");
    values.mhz = 5;
    EXPECT_FALSE(KxUSysReadCpuInfo(dir.File("missing").c_str(), 0, &values));
    EXPECT_STREQ(values.name.GetData(), "");
    EXPECT_EQ(values.mhz, 0u);
    EXPECT_FALSE(KxUSysReadCpuInfo(dir.Path().c_str(), 0, &values));  // a folder
    FILE* f = std::fopen(dir.File("cpuinfo").c_str(), "wb");
    std::fwrite(kTwoProcessors, 1, sizeof kTwoProcessors - 1, f);
    std::fclose(f);
    // Index 1 shows that the index is handed on to the parser and not fixed at the first block.
    EXPECT_TRUE(KxUSysReadCpuInfo(dir.File("cpuinfo").c_str(), 1, &values));
    EXPECT_STREQ(values.name.GetData(), "AMD EPYC");
}

TEST(KxUSysInfo, DescribesThisMachine) {
    const KxTestRuntimeScope runtime;
    KxUSysInfo::Init();
    EXPECT_EQ(KxUSysInfo::GetProcessorCount(), int32_t(sysconf(_SC_NPROCESSORS_ONLN)));
    // SSE2 belongs to the x86-64 baseline, so it must be present there.
    EXPECT_TRUE(KxUSysInfo::HasSSE2());
    // By now the answer comes from the cache and has to stay the same.
    EXPECT_EQ(KxUSysInfo::HasSSE2(), KxUSysInfo::HasSSE2());
    EXPECT_EQ(KxUSysInfo::HasSSE41(), bool(__builtin_cpu_supports("sse4.1")));
    KxUSysProcessorValues values;
    ASSERT_TRUE(KxUSysReadCpuInfo("/proc/cpuinfo", 0, &values));
    EXPECT_EQ(KxUSysInfo::GetProcessorSpeed(0), values.mhz);
    EXPECT_EQ(KxUSysInfo::GetProcessorSpeed(100000), 0u);
    KxUString8 name;
    ASSERT_TRUE(KxUSysInfo::GetProcessorName(0, &name));
    // Rebuilds the text by the rule of GetProcessorName, since the identifier may be empty on some
    // machines and then no brackets appear.
    const std::string expected =
        values.identifier.GetLength() > 0
            ? std::string(values.name.GetData()) + " (" + values.identifier.GetData() + ")"
            : std::string(values.name.GetData());
    EXPECT_EQ(std::string(name.GetData()), expected);
    // The string still holds the name from the successful call, so the empty text afterwards shows
    // that a failed lookup overwrites it.
    EXPECT_FALSE(KxUSysInfo::GetProcessorName(100000, &name));
    EXPECT_STREQ(name.GetData(), "");
    KxUString text;
    EXPECT_FALSE(KxUSysInfo::GetOSDescription(&text));
    EXPECT_EQ(Narrow(text), "Unknown");
    KxUSysInfo::Term();
}

TEST(KxUSysInfo, NamesTheComputerAndTheUser) {
    const KxTestRuntimeScope runtime;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    KxUString name;
    EXPECT_TRUE(KxUSysInfo::GetComputerName(&name));
    // A host name of 15 characters is expected back whole, while one of 16 gives an empty text,
    // not a shortened one.
    EXPECT_EQ(Narrow(name), std::strlen(host) < 16 ? std::string(host) : std::string());
    EXPECT_TRUE(KxUSysInfo::GetUserName(&name));
    // This needs the effective user to have an entry in the password database.
    EXPECT_FALSE(Narrow(name).empty());
    EXPECT_TRUE(KxUSysInfo::GetComputerName(nullptr));
}

TEST(KxUSysInfo, GuidsAreRandomVersion4) {
    const KxTestRuntimeScope runtime;
    uint8_t a[16], b[16];
    ASSERT_TRUE(KxUSysInfo::CreateGuidBytes(a));
    ASSERT_TRUE(KxUSysInfo::CreateGuidBytes(b));
    // With 122 random bits in each GUID, an accidental match is practically impossible.
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    for (const uint8_t* g : {a, b}) {
        // The version is the high half of byte 6, and the variant is the top two bits of byte 8,
        // binary 10.
        EXPECT_EQ(g[6] >> 4, 4);
        EXPECT_EQ(g[8] >> 6, 2);
    }
    EXPECT_FALSE(KxUSysInfo::CreateGuidBytes(nullptr));
}

}  // namespace sys_info_test
