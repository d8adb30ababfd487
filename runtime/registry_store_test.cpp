/*
 * Tests the registry store mostly through KxUSysRegistry, with real files in a temporary folder.
 * The fixture points the store at a folder of its own, and a test can switch folders midway, which
 * makes the store read its hives afresh. Some tests write through the interface and inspect the
 * file's text, others place a file by hand and check what is read from it. Child processes check
 * that writers sharing a folder see and keep each other's changes. The machine hive is compared
 * with what the processor reader itself returns, so no particular hardware is expected.
 */
#include "runtime/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/string.h"
#include "runtime/sys_cpu_info.h"
#include "runtime/sys_error.h"
#include "runtime/sys_registry.h"
#include "testing/child_process.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace registry_store_test {

namespace {

constexpr int32_t kUser = 2;
constexpr int32_t kMachine = 3;

// An empty text may come back with null data, which is turned into an empty string here.
std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), int32_t(text.size()), &wide);
    return wide.GetData() ? std::u16string(wide.GetData(), size_t(wide.GetLength())) : std::u16string();
}

// A file that cannot be opened gives an empty string, not a failure.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is closed and complete when the statement ends.
void WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Drops the time lines, which differ from run to run, so that the rest can be compared with a
// fixed text.
std::string WithoutStamps(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(";LastWrite=", 0) != 0) out += line + "\n";
    return out;
}

// The marker keeps a missing value apart from one that holds an empty string.
std::u16string ReadString(int32_t hive, const char16_t* path, const char16_t* name) {
    KxUString text;
    if (!KxUSysRegistry::ReadString(hive, path, name, &text, 0)) return u"<missing>";
    return text.GetData() ? std::u16string(text.GetData()) : std::u16string();
}

int64_t LastWrite(const char16_t* path) {
    int64_t time = 0;
    KxUSysRegistry::QueryKeyInfo(kUser, path, nullptr, nullptr, nullptr, nullptr, nullptr, &time);
    return time;
}

// A registry folder of its own for each test.
class RegistryStore : public ::testing::Test {
protected:
    // The folder is named but not made. The first write makes it; tests that place a hive file
    // themselves call mkdir first.
    void SetUp() override { UseFolder(m_dir.Path() + "/registry"); }
    void UseFolder(const std::string& folder) {
        m_folder = folder;
        KxURegistryStore::SetFolder(Wide(folder).c_str());
    }
    std::string HiveFile() const { return m_folder + "/current_user.reg"; }

    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
    // SetFolder changes this variable for the whole process, so it is held in a scope for the
    // length of the test.
    KxTestScopedEnv m_env{"KX_REGISTRY_DIR", nullptr};
    std::string m_folder;
};

// Each value takes another form in the file: quoted text, dword, hex with a type number, the
// default name, escaped names and a broken hex line. The same text is then read back from a second
// folder.
TEST_F(RegistryStore, WritesTheExportTextAndReadsItBack) {
    const char16_t* key = u"Software\\VizodaZaza\\Golden";
    ASSERT_TRUE(KxUSysRegistry::WriteString(kUser, key, u"Text", u"Hello \u00e9"));
    ASSERT_TRUE(KxUSysRegistry::WriteDWord(kUser, key, u"Count", 42));
    ASSERT_TRUE(KxUSysRegistry::WriteQWord(kUser, key, u"Big", 0x0102030405060708ull));
    // A line feed cannot stand inside a quoted line, so the whole text goes out as hex(1): UTF-16
    // units, low byte first, with the ending zero. The "a" becomes 61,00 and the line feed 0a,00.
    ASSERT_TRUE(KxUSysRegistry::WriteString(kUser, key, u"Odd", u"a\"\\\n"));
    // The null name is the key's default value, written as "@" and read back below with the name
    // "".
    ASSERT_TRUE(KxUSysRegistry::WriteString(kUser, key, nullptr, u"C:\\Program \"x\""));
    ASSERT_TRUE(KxUSysRegistry::WriteString(kUser, key, u"say \"hi\"\\", u""));
    // Forty bytes are too long for one line, so the list breaks after a comma with a backslash and
    // goes on in an indented line.
    const uint8_t blob[40] = {1, 2, 3};
    ASSERT_TRUE(KxUSysRegistry::SetValue(kUser, key, u"Blob", 3, blob, sizeof blob));
    ASSERT_TRUE(KxUSysRegistry::SetValue(kUser, key, u"Expand", 2, blob, 2));

    // Keys without values get their own line as well, and values stand in the order they were
    // written, not sorted.
    const std::string golden =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\VizodaZaza]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\VizodaZaza\\Golden]\n"
        "\"Text\"=\"Hello \xC3\xA9\"\n"
        "\"Count\"=dword:0000002a\n"
        "\"Big\"=hex(b):08,07,06,05,04,03,02,01\n"
        "\"Odd\"=hex(1):61,00,22,00,5c,00,0a,00,00,00\n"
        "@=\"C:\\\\Program \\\"x\\\"\"\n"
        "\"say \\\"hi\\\"\\\\\"=\"\"\n"
        "\"Blob\"=hex:01,02,03,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\\\n"
        "  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00\n"
        "\"Expand\"=hex(2):01,02\n"
        "\n";
    const std::string written = ReadWhole(HiveFile());
    EXPECT_EQ(WithoutStamps(written), golden);
    // Needed because the comparison above would also pass if no times were written at all.
    EXPECT_NE(written.find(";LastWrite="), std::string::npos);

    // Another folder holding the same file reads it from scratch.
    const int64_t stamp = LastWrite(key);
    // The time noted just before is compared again further down, which shows that it comes from
    // the file's text and not from the moment of reading.
    UseFolder(m_dir.Path() + "/copy");
    ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
    WriteWhole(HiveFile(), written);
    EXPECT_EQ(ReadString(kUser, key, u"Text"), u"Hello \u00e9");
    EXPECT_EQ(ReadString(kUser, key, u"Odd"), u"a\"\\\n");
    EXPECT_EQ(ReadString(kUser, key, u""), u"C:\\Program \"x\"");
    EXPECT_EQ(ReadString(kUser, key, u"SAY \"HI\"\\"), u"");
    uint32_t dword = 0;
    uint64_t qword = 0;
    EXPECT_TRUE(KxUSysRegistry::ReadDWord(kUser, key, u"count", &dword));
    EXPECT_EQ(dword, 42u);
    EXPECT_TRUE(KxUSysRegistry::ReadQWord(kUser, key, u"Big", &qword));
    EXPECT_EQ(qword, 0x0102030405060708ull);
    // Larger than the value on purpose: the size goes in as 64 and must come back as 40.
    uint8_t bytes[64];
    uint32_t type = 0, size = sizeof bytes;
    EXPECT_TRUE(KxUSysRegistry::QueryValue(kUser, key, u"Blob", &type, bytes, &size));
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(LastWrite(key), stamp);
    EXPECT_EQ(KxUSysRegistry::CountValues(kUser, key), 8);
    KxUString name;
    // Index 3 is the fourth value written. It is a string again, type 1, although the file holds
    // it as hex.
    EXPECT_TRUE(KxUSysRegistry::EnumValue(kUser, key, 3, &name, &type));
    EXPECT_EQ(std::u16string(name.GetData()), u"Odd");
    EXPECT_EQ(type, 1u);
}

TEST_F(RegistryStore, NamesIgnoreCaseAndKeepIt) {
    ASSERT_TRUE(KxUSysRegistry::CreateKey(kUser, u"Software\\VizodaZaza"));
    EXPECT_TRUE(KxUSysRegistry::KeyExists(kUser, u"software\\vizodazaza"));
    // Made as b, A, c below a path spelled in another case. The enumeration must give them sorted,
    // as "Abc", and below the one key that already exists.
    for (const char16_t* sub : {u"b", u"A", u"c"})
        ASSERT_TRUE(
            KxUSysRegistry::CreateKey(kUser, (std::u16string(u"SOFTWARE\\VizodaZaza\\") + sub).c_str()));
    std::u16string order;
    KxUString name, className;
    for (int32_t i = 0;
         KxUSysRegistry::EnumSubKey(kUser, u"Software\\vizodazaza", i, &name, &className, nullptr); ++i) {
        order += name.GetData();
        EXPECT_EQ(className.GetLength(), 0);
    }
    EXPECT_EQ(order, u"Abc");
    // The empty path is the root. Its sub-key still has the spelling of the first call, although
    // later paths said "SOFTWARE".
    EXPECT_TRUE(KxUSysRegistry::EnumSubKey(kUser, u"", 0, &name, nullptr, nullptr));
    EXPECT_EQ(std::u16string(name.GetData()), u"Software");

    // The second write replaces the first, so one value remains, and it keeps the name "Value".
    ASSERT_TRUE(KxUSysRegistry::WriteDWord(kUser, u"Software", u"Value", 1));
    ASSERT_TRUE(KxUSysRegistry::WriteDWord(kUser, u"software", u"VALUE", 2));
    EXPECT_EQ(KxUSysRegistry::CountValues(kUser, u"Software"), 1);
    EXPECT_TRUE(KxUSysRegistry::EnumValue(kUser, u"Software", 0, &name, nullptr));
    EXPECT_EQ(std::u16string(name.GetData()), u"Value");

    // Refused while sub-keys exist. The leaf b can go without recursion, and the recursive call
    // then takes A and c along with their parent.
    EXPECT_FALSE(KxUSysRegistry::DeleteKey(kUser, u"Software\\VizodaZaza", false));
    EXPECT_TRUE(KxUSysRegistry::DeleteKey(kUser, u"Software\\VizodaZaza\\b", false));
    EXPECT_TRUE(KxUSysRegistry::DeleteKey(kUser, u"Software\\VizodaZaza", true));
    EXPECT_FALSE(KxUSysRegistry::KeyExists(kUser, u"Software\\VizodaZaza\\A"));
    EXPECT_TRUE(KxUSysRegistry::DeleteValue(kUser, u"Software", u"value"));
    EXPECT_FALSE(KxUSysRegistry::DeleteValue(kUser, u"Software", u"value"));
    // The root stays even when recursion is asked for.
    EXPECT_FALSE(KxUSysRegistry::DeleteKey(kUser, u"", true));
}

// Checks which hive numbers answer at all, then the limits for names and depth, where a refused
// write must leave nothing that can be read.
TEST_F(RegistryStore, HivesIndicesAndLimits) {
    EXPECT_EQ(std::u16string(KxUSysRegistry::GetHiveName(7)), u"???");
    EXPECT_EQ(std::u16string(KxUSysRegistry::GetHiveName(2)), u"HKEY_CURRENT_USER");
    EXPECT_FALSE(KxUSysRegistry::KeyExists(7, u""));
    EXPECT_FALSE(KxUSysRegistry::KeyExists(-1, u""));
    // 0, 1 and 4 have an empty root and 7 has none, yet for writes and for counting they behave
    // alike.
    for (int32_t hive : {0, 1, 4, 7}) {
        SCOPED_TRACE(hive);
        EXPECT_FALSE(KxUSysRegistry::CreateKey(hive, u"Software"));
        EXPECT_FALSE(KxUSysRegistry::WriteDWord(hive, u"Software", u"x", 1));
        EXPECT_EQ(KxUSysRegistry::CountSubKeys(hive, u""), 0);
    }

    struct Case {
        const char* what;
        std::u16string key;
        std::u16string name;
        bool accepted;
    };
    std::u16string deep;
    // Each pass adds one level of two units. The separator left at the end adds no further level.
    for (int i = 0; i < 513; ++i) deep += u"k\\";
    const Case cases[] = {
        {"longest key name", std::u16string(255, u'k'), u"v", true},
        {"key name too long", std::u16string(256, u'k'), u"v", false},
        {"longest value name", u"k", std::u16string(16383, u'v'), true},
        {"value name too long", u"k", std::u16string(16384, u'v'), false},
        {"control unit in a value name", u"k", u"line\nbreak", false},
        {"control unit in a key name", u"a\tb", u"v", false},
        {"unpaired surrogate in a name", u"k", u"\xD800x", false},
        {"513 levels", deep, u"v", false},
        {"512 levels", deep.substr(4), u"v", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KxUSysRegistry::WriteDWord(kUser, c.key.c_str(), c.name.c_str(), 7), c.accepted);
        uint32_t value = 0;
        // Reading uses the same path and name, so a refused case must fail here as well.
        EXPECT_EQ(KxUSysRegistry::ReadDWord(kUser, c.key.c_str(), c.name.c_str(), &value), c.accepted);
    }
    uint32_t longest = 0, longestName = 0;
    ASSERT_TRUE(
        KxUSysRegistry::QueryKeyInfo(kUser, u"", nullptr, &longest, nullptr, nullptr, nullptr, nullptr));
    // The key with 256 units was refused, so the longest name below the root is the accepted one
    // of 255.
    EXPECT_EQ(longest, 255u);
    ASSERT_TRUE(
        KxUSysRegistry::QueryKeyInfo(kUser, u"k", nullptr, nullptr, nullptr, &longestName, nullptr, nullptr));
    EXPECT_EQ(longestName, 16383u);
}

// "abcdef" takes 7 units with its ending zero, so 14 bytes. A buffer of 6 bytes gets "abc", the
// fourth unit stays "x", the call fails and size tells the 14 bytes needed.
TEST_F(RegistryStore, ShortQueryBuffersGetWhatFits) {
    ASSERT_TRUE(KxUSysRegistry::WriteString(kUser, u"k", u"s", u"abcdef"));
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    uint32_t type = 0, size = 6;
    EXPECT_FALSE(KxUSysRegistry::QueryValue(kUser, u"k", u"s", &type, buffer, &size));
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(std::u16string(buffer, 4), u"abcx");
    // A null buffer asks for the size only, and that succeeds.
    size = 0;
    EXPECT_TRUE(KxUSysRegistry::QueryValue(kUser, u"k", u"s", &type, nullptr, &size));
    EXPECT_EQ(size, 14u);
    uint32_t dword;
    // The value is a string, and a number is not made out of it.
    EXPECT_FALSE(KxUSysRegistry::ReadDWord(kUser, u"k", u"s", &dword));
    EXPECT_FALSE(KxUSysRegistry::ValueExists(kUser, u"k", u"t"));
    EXPECT_TRUE(KxUSysRegistry::QueryValueType(kUser, u"K", u"S", &type));
    // Starts as true so that the false read below must come from the registry.
    bool flag = true;
    ASSERT_TRUE(KxUSysRegistry::WriteBool(kUser, u"k", u"b", false));
    EXPECT_TRUE(KxUSysRegistry::ReadBool(kUser, u"k", u"b", &flag));
    EXPECT_FALSE(flag);
}

TEST_F(RegistryStore, TimesGrowAndOtherProcessesWritesAreSeen) {
    ASSERT_TRUE(KxUSysRegistry::CreateKey(kUser, u"Shared"));
    int64_t previous = LastWrite(u"Shared");
    // The writes follow each other so fast that the clock alone might not move between them; the
    // times must grow all the same.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(KxUSysRegistry::WriteDWord(kUser, u"Shared", u"n", uint32_t(i)));
        const int64_t now = LastWrite(u"Shared");
        EXPECT_GT(now, previous);
        previous = now;
    }
    // This process still has the tree cached from its own last write. It must notice the child's
    // file by its changed identity and read it again.
    const KxTestChildResult child =
        KxTestRunInChild([] { _exit(KxUSysRegistry::WriteDWord(kUser, u"Shared", u"child", 5) ? 0 : 1); });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    uint32_t value = 0;
    EXPECT_TRUE(KxUSysRegistry::ReadDWord(kUser, u"Shared", u"child", &value));
    EXPECT_EQ(value, 5u);
    EXPECT_GT(LastWrite(u"Shared"), previous);
    // The child changed the latest file, so the last of the 20 writes, 19, is still there beside
    // the new value.
    EXPECT_TRUE(KxUSysRegistry::ReadDWord(kUser, u"Shared", u"n", &value));
    EXPECT_EQ(value, 19u);

    // Empties the output buffers before the fork, or both processes would print what they hold.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    const auto writeMany = [](const char* prefix) {
        bool ok = true;
        for (int i = 0; i < 200; ++i) {
            const std::u16string name = Wide(prefix + std::to_string(i));
            // The write stands left of the && so that it is tried for each number even after one
            // has failed.
            ok = KxUSysRegistry::WriteDWord(kUser, u"Many", name.c_str(), uint32_t(i)) && ok;
        }
        return ok;
    };
    // _exit leaves the child without running destructors or exit handlers, which belong to the
    // parent's test run.
    if (pid == 0) _exit(writeMany("child") ? 0 : 1);
    EXPECT_TRUE(writeMany("parent"));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The names differ by prefix, so 200 from each side make 400. Any write based on an outdated
    // file would lose some of them.
    EXPECT_EQ(KxUSysRegistry::CountValues(kUser, u"Many"), 400);
}

TEST_F(RegistryStore, MachineHiveShowsTheProcessors) {
    KxUSysProcessorValues first;
    ASSERT_TRUE(KxUSysReadCpuInfo("/proc/cpuinfo", 0, &first));
    const char16_t* key = u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    // All in lower case: lookup in the processor branch ignores case as elsewhere.
    ASSERT_TRUE(KxUSysRegistry::KeyExists(kMachine, u"hardware\\description\\system\\centralprocessor\\0"));
    EXPECT_EQ(ReadString(kMachine, key, u"ProcessorNameString"),
              Wide(first.name.GetData() ? first.name.GetData() : ""));
    EXPECT_EQ(ReadString(kMachine, key, u"Identifier"),
              Wide(first.identifier.GetData() ? first.identifier.GetData() : ""));
    uint32_t mhz = 1;
    EXPECT_TRUE(KxUSysRegistry::ReadDWord(kMachine, key, u"~MHz", &mhz));
    EXPECT_EQ(mhz, first.mhz);
    int32_t processors = 0;
    // Counts indices until the reader refuses one, the same end that the store's own loop uses.
    for (KxUSysProcessorValues values; KxUSysReadCpuInfo("/proc/cpuinfo", processors, &values);) ++processors;
    EXPECT_EQ(KxUSysRegistry::CountSubKeys(kMachine, u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor"),
              processors);

    // All changes at or below "HARDWARE" are refused, in whatever case it is written.
    EXPECT_FALSE(KxUSysRegistry::WriteDWord(kMachine, key, u"~MHz", 1));
    EXPECT_FALSE(KxUSysRegistry::CreateKey(kMachine, u"HARDWARE\\Other"));
    EXPECT_FALSE(KxUSysRegistry::CreateKey(kMachine, u"hardware"));
    EXPECT_FALSE(KxUSysRegistry::DeleteKey(kMachine, u"HARDWARE", true));
    EXPECT_FALSE(KxUSysRegistry::DeleteValue(kMachine, key, u"Identifier"));
    // This write makes the machine file, so that the search below looks at real content. The
    // processor keys are in the tree at that moment but must not reach the file.
    ASSERT_TRUE(
        KxUSysRegistry::WriteString(kMachine, u"Software\\VizodaZaza", u"InstalledLanguages", u"de-DE"));
    EXPECT_EQ(ReadWhole(m_folder + "/local_machine.reg").find("HARDWARE"), std::string::npos);
}

// Reads files with one kind of damage or oddity each, and checks that the good values load and
// that the log names the first bad line.
TEST_F(RegistryStore, DamagedFilesLoseOnlyTheirBadLines) {
    ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
    const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n";
    const std::string tenMegabytes(10 * 1024 * 1024, 'z');
    struct Case {
        const char* what;
        std::string bytes;
        const char16_t* name;  // a value that must load
        int32_t valueCount;
        int32_t badLine;  // the line the log names, 0 for none
    };
    // The order matters: the checks after the loop open some of these again by their index, as
    // "case1", "case4", "case6" and "case7". A new case belongs at the end.
    const Case cases[] = {
        {"good lines around bad ones",
         header + "\"a\"=dword:00000001\n\"odd\"=hex:1,02\n\"nine\"=dword:000000001\n\"b\"=\"x\"\n", u"b", 2,
         5},
        {"a seven-byte qword kept as bytes", header + "\"q\"=hex(b):01,02,03,04,05,06,07\n", u"q", 1, 0},
        {"truncated inside a text", header + "\"a\"=dword:00000001\n\"b\"=\"unfinished", u"a", 1, 5},
        {"binary bytes", std::string("\x00\x01\xFF[\x02", 5) + "\n" + header + "\"a\"=hex:00\n", u"a", 1, 1},
        {"carriage returns, mark, comments and continued hex",
         "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; a comment\r\n[HKEY_CURRENT_USER\\K]\r\n"
         "\"h\"=hex:01,\\\r\n  02,\\\r\n  03\r\n@=\"d\"\r\n",
         u"h", 2, 0},
        {"values outside a key",
         "Windows Registry Editor Version 5.00\n\n\"a\"=dword:00000001\n" + header + "\"c\"=dword:00000002\n",
         u"c", 1, 3},
        {"a line of 10 MB", header + "\"big\"=\"" + tenMegabytes + "\"\n", u"big", 1, 0},
        {"a key line with a bracket inside",
         "[HKEY_CURRENT_USER\\K]x]\n\"a\"=dword:00000001\n[HKEY_CURRENT_USER\\K]\n", nullptr, 0, 0},
        {"an empty file", "", nullptr, 0, 0},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseFolder(m_dir.Path() + "/case" + std::to_string(round++));
        ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
        WriteWhole(HiveFile(), c.bytes);
        // Cleared just before the first read of the new folder, so the log holds only what this
        // file caused.
        KxUSysError::ClearLog();
        // A key that does not exist counts as 0 as well, which covers the empty file.
        EXPECT_EQ(KxUSysRegistry::CountValues(kUser, u"K"), c.valueCount);
        if (c.name) {
            EXPECT_TRUE(KxUSysRegistry::ValueExists(kUser, u"K", c.name));
        }
        const std::string log = KxTestLogText();
        if (c.badLine) {
            EXPECT_NE(log.find(HiveFile() + ", line " + std::to_string(c.badLine) + ":"), std::string::npos)
                << log;
        } else {
            // Files that are unusual but valid must not log anything.
            EXPECT_EQ(log.find("Registry file"), std::string::npos) << log;
        }
    }
    uint64_t qword;
    UseFolder(m_dir.Path() + "/case1");
    // Seven bytes are kept under the value's name but are too few for a 64-bit number, so only the
    // typed read fails.
    EXPECT_FALSE(KxUSysRegistry::ReadQWord(kUser, u"K", u"q", &qword));
    UseFolder(m_dir.Path() + "/case4");
    uint8_t bytes[4];
    uint32_t size = sizeof bytes;
    // The three bytes stand on three lines of the file and must come back as one value.
    EXPECT_TRUE(KxUSysRegistry::QueryValue(kUser, u"K", u"h", nullptr, bytes, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(bytes[2], 3);
    UseFolder(m_dir.Path() + "/case7");
    // The key line ends at its last bracket, so "K]x" is the key's name and K itself has no
    // values.
    EXPECT_TRUE(KxUSysRegistry::KeyExists(kUser, u"K]x"));
    UseFolder(m_dir.Path() + "/case6");
    // The full length shows that the long line was not cut.
    EXPECT_EQ(ReadString(kUser, u"K", u"big").size(), tenMegabytes.size());

    UseFolder(m_dir.Path() + "/missing/folder");
    // A folder that does not exist reads as an empty hive: the root is there and has no keys.
    EXPECT_TRUE(KxUSysRegistry::KeyExists(kUser, u""));
    EXPECT_EQ(KxUSysRegistry::CountSubKeys(kUser, u""), 0);
}

// A hive file that is there but cannot be read (a link, a pipe) reads as an empty hive and is never
// replaced by a write, which would lose what it holds.
TEST_F(RegistryStore, AHiveFileThatCannotBeReadRefusesWrites) {
    const char16_t* key = u"Software\\VizodaZaza\\Kept";
    ASSERT_TRUE(KxUSysRegistry::WriteString(kUser, key, u"Text", u"old"));
    const std::string held = ReadWhole(HiveFile());
    const std::string target = m_dir.Path() + "/held.reg";
    // A copy outside the registry folder. The link points at it, so a write that followed the link
    // would show up here.
    WriteWhole(target, held);
    const struct {
        const char* name;
        int (*make)(const std::string& path, const std::string& target);
    } cases[] = {
        {"a symbolic link",
         [](const std::string& path, const std::string& to) { return symlink(to.c_str(), path.c_str()); }},
        {"a pipe", [](const std::string& path, const std::string&) { return mkfifo(path.c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the name only: the plain file in the first round and the link, not its target,
        // in the second.
        ASSERT_EQ(unlink(HiveFile().c_str()), 0);
        ASSERT_EQ(c.make(HiveFile(), target), 0);
        // The old value was cached from the write above and is also in the link's target, but
        // neither may be shown.
        EXPECT_FALSE(KxUSysRegistry::ValueExists(kUser, key, u"Text"));
        EXPECT_FALSE(KxUSysRegistry::WriteString(kUser, key, u"Text", u"new"));
        EXPECT_FALSE(KxUSysRegistry::CreateKey(kUser, u"Software\\Other"));
        struct stat st {};
        // lstat looks at the link itself. A replacing write would have left a plain file under
        // this name.
        ASSERT_EQ(lstat(HiveFile().c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
        EXPECT_EQ(ReadWhole(target), held);
    }
    // With nothing in its place the hive counts as missing, not unreadable, so it can be written
    // again.
    ASSERT_EQ(unlink(HiveFile().c_str()), 0);
    EXPECT_TRUE(KxUSysRegistry::WriteString(kUser, key, u"Text", u"new")) << "a file again";
}

TEST_F(RegistryStore, ReadsUtf16Files) {
    ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
    // The last character lies beyond 16 bits and takes two units, so the test also covers
    // surrogate pairs.
    const std::u16string text =
        u"Windows Registry Editor Version "
        u"5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"n\"=\"\u00e9\U0001F600\"\r\n";
    // The mark FF FE announces UTF-16 with the low byte first, and the loop adds the units in that
    // order.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    WriteWhole(HiveFile(), bytes);
    EXPECT_EQ(ReadString(kUser, u"K", u"n"), u"\u00e9\U0001F600");
}

// Checks the folder and the files made by one write, then falls back to the default folder and
// expects to find none of the earlier keys there.
TEST_F(RegistryStore, FolderFollowsTheSetting) {
    KxUString folder;
    ASSERT_TRUE(KxURegistryStore::GetFolder(&folder));
    EXPECT_EQ(std::u16string(folder.GetData()), Wide(m_folder));
    ASSERT_TRUE(KxUSysRegistry::WriteDWord(kUser, u"K", u"v", 1));
    struct stat st;
    ASSERT_EQ(stat(m_folder.c_str(), &st), 0);
    // Folder and hive file are open to their owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(HiveFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The lock file stays after the write has finished.
    ASSERT_EQ(stat((m_folder + "/current_user.lock").c_str(), &st), 0);

    // Null unsets the variable. The configuration folder is then pointed at the temporary one, so
    // the default does not lead to the user's own registry.
    KxURegistryStore::SetFolder(nullptr);
    KxTestScopedEnv config("XDG_CONFIG_HOME", m_dir.Path().c_str());
    ASSERT_TRUE(KxURegistryStore::GetFolder(&folder));
    EXPECT_EQ(std::u16string(folder.GetData()), Wide(m_dir.Path() + "/VizodaZaza/registry"));
    // The key exists in the previous folder only, so finding it would mean that the old tree was
    // still in use.
    EXPECT_FALSE(KxUSysRegistry::KeyExists(kUser, u"K"));
}

}  // namespace

}  // namespace registry_store_test
