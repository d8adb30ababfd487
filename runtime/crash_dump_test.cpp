/*
 * Writes dumps into memory from a fixed sample, then checks their bytes and reads them back with
 * KxUDumpReader and KxUPrintDumpLog. Sample owns the data that the dump description points to, and
 * a test changes it before calling Write, which refreshes the pointers and returns the finished
 * bytes. Tests for damage and odd values patch those bytes at known offsets, because the writer
 * would not produce such files itself.
 */
#include "runtime/crash_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/memory_dump_output.h"

namespace crash_dump_test {

namespace {

// Does no bounds check, so the caller has to know that 4 bytes exist at the offset. memcpy copes
// with positions that are not aligned.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Overwrites in place and leaves the size alone, so the other offsets in the dump stay valid.
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
// Takes a pointer and not a vector, so it can read directly from the stream data that the reader
// hands out.
uint64_t Get64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Keeps one element for each callback call, which lets tests compare the exact pieces and their
// order.
std::vector<std::string> Print(const std::vector<uint8_t>& bytes, bool* result) {
    std::vector<std::string> texts;
    *result = KxUPrintDumpLog(
        bytes.data(), bytes.size(),
        [](const char* text, void* out) { static_cast<std::vector<std::string>*>(out)->emplace_back(text); },
        &texts);
    return texts;
}

// The writer is given this array's address as the stack of the thread. Static storage keeps it
// readable for as long as any dump is written.
const char kStackBytes[] = "stack bytes of the thread";
const char kRangeBytes[] = "a range the host asked for";

// The content member points into its siblings, so a copy of a Sample would still refer to the
// original's system and registers. Use it where it was constructed.
struct Sample {
    KxUDumpSystem system{};
    KxUDumpRegisters registers{};
    std::vector<KxUDumpRange> ranges;
    std::vector<KxUDumpText> texts;
    KxUDumpContent content{};

    Sample() {
        system.architecture = 9;
        system.processors = 8;
        system.major = 6;
        system.minor = 1;
        system.build = 55;
        system.platform = kKxUDumpPlatformLinux;
        const char16_t kText[] = u"Linux 6.1.55 #1 SMP x86_64";
        // The size of the array includes its terminating zero, so the service pack text ends
        // properly.
        std::memcpy(system.servicePack, kText, sizeof kText);
        // Each register gets its own value, so a register stored in the wrong slot is noticed:
        // index 4 holds 0x1004.
        for (int i = 0; i < 16; ++i) registers.general[i] = 0x1000 + uint64_t(i);
        registers.rip = 0xABCDEF;
        ranges.push_back({reinterpret_cast<uint64_t>(kRangeBytes), uint32_t(sizeof kRangeBytes)});
        // The sizes count the terminating zero: "first\n" is 6 characters and the zero makes 7.
        texts.push_back({"first\n", 7});
        texts.push_back({"older\n", 7});
        texts.push_back({"newest\n", 8});
        content.flags = 0x40;
        content.timeStamp = 1234;
        content.system = &system;
        content.threadId = 77;
        content.signal = 11;
        content.faultAddress = 0x10;
        content.registers = &registers;
        content.stack = {reinterpret_cast<uint64_t>(kStackBytes), uint32_t(sizeof kStackBytes)};
        Refresh();
    }
    // Adding to or replacing a vector can move its storage, which would leave content with stale
    // pointers and counts.
    void Refresh() {
        content.ranges = ranges.data();
        content.rangeCount = ranges.size();
        content.userTexts = texts.data();
        content.userTextCount = texts.size();
    }
    std::vector<uint8_t> Write() {
        Refresh();
        KxTestMemoryDumpOutput out;
        EXPECT_TRUE(KxUWriteDump(content, out));
        return out.bytes;
    }
};

TEST(KxUDump, WritesTheLayoutAndReadsItBack) {
    Sample sample;
    std::vector<uint8_t> bytes = sample.Write();
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(std::memcmp(bytes.data(), "MDMP", 4), 0);
    EXPECT_EQ(Get32(bytes, 4), 0xA793u);
    // Four streams and one for each of the three texts.
    EXPECT_EQ(Get32(bytes, 8), 7u) << "system, exception, thread, memory list and three log parts";
    EXPECT_EQ(Get32(bytes, 20), 1234u);
    EXPECT_EQ(Get64(bytes.data() + 24), 0x40u);

    KxUDumpReader reader;
    // The pointers that FindStream returns lead into bytes, so the vector must stay alive and
    // unchanged in size while they are used.
    ASSERT_TRUE(reader.Open(bytes.data(), bytes.size()));
    const uint8_t* data;
    uint32_t size;
    ASSERT_TRUE(reader.FindStream(kKxUDumpSystemInfo, &data, &size));
    EXPECT_EQ(size, 56u);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(data[6], 8);
    ASSERT_TRUE(reader.FindStream(kKxUDumpException, &data, &size));
    // The stream is copied into a vector just so that Get32 can read it.
    EXPECT_EQ(Get32(std::vector<uint8_t>(data, data + size), 0), 77u);
    EXPECT_EQ(Get32(std::vector<uint8_t>(data, data + size), 8), 11u);
    EXPECT_EQ(Get64(data + 24), 0x10u);
    // Counts from the start of the file, not from the start of the exception stream.
    const uint32_t context = Get32(std::vector<uint8_t>(data, data + size), 164);
    ASSERT_LE(context + kKxUDumpContextSize, bytes.size());
    EXPECT_EQ(Get64(bytes.data() + context + 0x78), 0x1000u) << "rax";
    // The general registers lie 8 bytes apart from 0x78 on, so index 4 is at 0x78 + 4 * 8 = 0x98.
    EXPECT_EQ(Get64(bytes.data() + context + 0x98), 0x1004u) << "rsp";
    EXPECT_EQ(Get64(bytes.data() + context + 0xF8), 0xABCDEFu) << "rip";

    ASSERT_TRUE(reader.FindStream(kKxUDumpThreadList, &data, &size));
    std::vector<uint8_t> threads(data, data + size);
    EXPECT_EQ(Get32(threads, 0), 1u);
    EXPECT_EQ(Get32(threads, 4), 77u);
    // The first thread entry starts at 4. Its stack base is at 28, the stack size at 36, the
    // stack's file position at 40 and the context's at 48.
    EXPECT_EQ(Get64(data + 28), reinterpret_cast<uint64_t>(kStackBytes));
    EXPECT_EQ(Get32(threads, 36), sizeof kStackBytes);
    // Comparing as a C string works because the recorded size took in the array's terminating
    // zero.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + Get32(threads, 40)), kStackBytes);
    EXPECT_EQ(Get32(threads, 48), context) << "one context for exception and thread";

    ASSERT_TRUE(reader.FindStream(kKxUDumpMemoryList, &data, &size));
    std::vector<uint8_t> list(data, data + size);
    // A 4-byte count and one 16-byte entry, whose last 4 bytes, at 16, are the file position of
    // the range.
    ASSERT_EQ(size, 4u + 16u);
    EXPECT_EQ(Get32(list, 0), 1u);
    EXPECT_EQ(Get64(data + 4), reinterpret_cast<uint64_t>(kRangeBytes));
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + Get32(list, 16)), kRangeBytes);

    bool result = false;
    std::vector<std::string> texts = Print(bytes, &result);
    EXPECT_TRUE(result);
    // The system name comes first, then the service pack and build, then a heading and a text for
    // each log part, numbered from 1 in the order of the vector.
    const std::vector<std::string> expected = {
        "Linux 6.1",        " Linux 6.1.55 #1 SMP x86_64 (build 55)\n",
        "\n\nLog Part 1\n", "first\n",
        "\n\nLog Part 2\n", "older\n",
        "\n\nLog Part 3\n", "newest\n",
    };
    EXPECT_EQ(texts, expected);
}

TEST(KxUDump, OmitsWhatItDoesNotCarry) {
    Sample sample;
    sample.ranges.clear();
    sample.texts.clear();
    sample.content.stack = {};
    std::vector<uint8_t> bytes = sample.Write();
    KxUDumpReader reader;
    ASSERT_TRUE(reader.Open(bytes.data(), bytes.size()));
    // System, exception and thread list remain. The thread is listed even when it has no stack to
    // carry.
    EXPECT_EQ(Get32(bytes, 8), 3u);
    EXPECT_FALSE(reader.HasStream(kKxUDumpMemoryList));
    EXPECT_FALSE(reader.HasStream(kKxUDumpFirstLogPart));
    bool result = true;
    std::vector<std::string> texts = Print(bytes, &result);
    EXPECT_FALSE(result) << "no log part 1";
    ASSERT_EQ(texts.size(), 2u) << "only the system description";
}

// Offsets of the directory entries of a sample dump: 0 system, 1 exception, 2 thread, 3 memory, 4.. logs.
size_t Entry(size_t index) {
    // An entry holds type, size and file position, 4 bytes each. Entry(5), the second log part,
    // starts at 92, with its size at 96 and its position at 100.
    return 32 + 12 * index;
}

// The result must be false and the callback must not run at all, so the checks have to be finished
// before the first text goes out. Damage to the second log part therefore suppresses even the
// system description.
TEST(KxUDump, RejectsDamagedFilesWithNothingPrinted) {
    Sample sample;
    const std::vector<uint8_t> good = sample.Write();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // One byte short of the 32-byte header.
    cases.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 31)});
    // Leaves the header and 8 of the 12 bytes of the first directory entry.
    cases.push_back({"truncated directory", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
    cases.push_back({"truncated streams", std::vector<uint8_t>(good.begin(), good.end() - 3)});
    std::vector<uint8_t> b = good;
    b[0] = 'X';
    cases.push_back({"wrong signature", b});
    b = good;
    // Twelve times this count does not fit in 32 bits, so the directory size has to be computed
    // wider.
    Set32(b, 8, 0x7FFFFFFF);
    cases.push_back({"stream count past the end", b});
    b = good;
    // The directory position is at 12 in the header. Only 4 bytes follow the new position, too few
    // for one entry.
    Set32(b, 12, uint32_t(good.size() - 4));
    cases.push_back({"directory past the end", b});
    b = good;
    Set32(b, Entry(5) + 8, 0xFFFFFFF0);
    cases.push_back({"log stream offset past the end", b});
    b = good;
    // In 32 bits, position plus this size would wrap to position minus 1 and seem to lie inside
    // the file.
    Set32(b, Entry(5) + 4, 0xFFFFFFFF);
    cases.push_back({"log stream size past the end", b});
    b = good;
    // One byte less than the 56 that the stream takes.
    Set32(b, Entry(0) + 4, 55);
    cases.push_back({"system information of 55 bytes", b});
    b = good;
    // The directory stays well formed, but no entry has the system information type any more.
    Set32(b, Entry(0), 99);
    cases.push_back({"no system information", b});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool result = true;
        EXPECT_TRUE(Print(c.bytes, &result).empty());
        EXPECT_FALSE(result);
    }
    // Null data with size 0 must be refused as well, and the callback fails the test if it is
    // called.
    EXPECT_FALSE(KxUPrintDumpLog(
        nullptr, 0, [](const char*, void*) { FAIL(); }, nullptr));
}

TEST(KxUDump, ReportsEmptyAndUnterminatedLogParts) {
    struct Case {
        const char* name;
        std::vector<KxUDumpText> texts;
        bool result;
        std::vector<std::string> printed;  // after the system description
    };
    // The result follows the first log part: an empty second part ends the printing but leaves it
    // true. A part counts as terminated by its last byte, so "ab\0cd" with size 6 passes, and the
    // callback's C string ends at the inner zero.
    const Case cases[] = {
        {"first part empty", {{"", 0}}, false, {"\n\nLog Part 1\n", "Empty log\n"}},
        {"first part unterminated",
         {{"abcde", 5}},
         false,
         {"\n\nLog Part 1\n", "Log length 5 is not NULL terminated\n"}},
        {"second part empty stops the third",
         {{"a", 2}, {"", 0}, {"c", 2}},
         true,
         {"\n\nLog Part 1\n", "a", "\n\nLog Part 2\n", "Empty log\n"}},
        {"text with an inner zero is passed up to it", {{"ab\0cd", 6}}, true, {"\n\nLog Part 1\n", "ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sample sample;
        sample.texts = c.texts;
        // Starts as the opposite of what is expected, so the check fails unless the call sets it.
        bool result = !c.result;
        std::vector<std::string> texts = Print(sample.Write(), &result);
        EXPECT_EQ(result, c.result);
        ASSERT_GE(texts.size(), 2u);
        // Skips the two texts of the system description, which the table leaves out.
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()), c.printed);
    }
}

TEST(KxUDump, DescribesEveryPlatform) {
    struct Case {
        uint32_t platform, major, minor, build;
        uint16_t suite;
        std::vector<std::string> printed;
    };
    // On platform 1 the printed build is the low 16 bits, so 0x40003 gives 3. The same suite bit
    // can read differently by version: 0x2 is Advanced Server for 5.0 and Enterprise Edition for
    // 5.2. The suite lines come in a fixed order, not by bit value, and version 5.7 has no name,
    // so its description starts with the build.
    const Case cases[] = {
        {1, 4, 0, 0x40003, 0, {"Windows 95", "  (build 3)\n"}},
        {1, 4, 10, 1, 0, {"Windows 98", "  (build 1)\n"}},
        {1, 4, 90, 1, 0, {"Windows ME", "  (build 1)\n"}},
        {1, 4, 3, 1, 0, {"Windows 9X 4.3", "  (build 1)\n"}},
        {1, 5, 2, 1, 0, {"Windows 9X 5.2", "  (build 1)\n"}},
        {2, 4, 0, 1381, 0, {"Windows NT 4.0", "  (build 1381)\n"}},
        {2, 5, 0, 2195, 0x2, {"Windows 2000", "  (build 2195)\n", "    Advanced Server\n"}},
        {2, 5, 1, 2600, 0x200, {"Windows XP", "  (build 2600)\n", "    Home Edition\n"}},
        {2,
         5,
         2,
         3790,
         0x2 | 0x10,
         {"Windows Server 2003", "  (build 3790)\n", "    Enterprise Edition\n", "    Terminal Services\n"}},
        {2, 5, 7, 1, 0, {"  (build 1)\n"}},
        {2,
         6,
         1,
         7601,
         0x4 | 0x400 | 0x80 | 0x1 | 0x20,
         {"Windows NT version 6.1", "  (build 7601)\n", "    Back Office\n", "    Web Edition\n",
          "    Datacenter Edition\n", "    Small Business Server\n",
          "    Small Business Server (Restricted License)\n"}},
        {3, 1, 2, 3, 0, {"Unknown OS platform 3, version 1.2", "  (build 3)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed[0]);
        Sample sample;
        sample.system.platform = c.platform;
        sample.system.major = c.major;
        sample.system.minor = c.minor;
        sample.system.build = c.build;
        // An empty service pack leaves the spaces on both sides of it, hence the two spaces before
        // "(build" in the table.
        sample.system.servicePack[0] = 0;
        std::vector<uint8_t> bytes = sample.Write();
        KxUDumpReader reader;
        ASSERT_TRUE(reader.Open(bytes.data(), bytes.size()));
        const uint8_t* system;
        uint32_t size;
        ASSERT_TRUE(reader.FindStream(kKxUDumpSystemInfo, &system, &size));
        // The suite mask is patched into the finished dump at 28 in the system stream, low byte
        // first: 0x200 becomes 0x00, 0x02.
        const size_t at = size_t(system - bytes.data());
        bytes[at + 28] = uint8_t(c.suite);
        bytes[at + 29] = uint8_t(c.suite >> 8);
        bool result = false;
        std::vector<std::string> texts = Print(bytes, &result);
        EXPECT_TRUE(result);
        // Each part gives a heading and a text, so 6 are cut from the end. The description in
        // front varies from 1 to 7 texts.
        texts.resize(texts.size() - 6);  // the three log parts
        EXPECT_EQ(texts, c.printed);
    }
}

TEST(KxUDump, ServicePackOutsideTheFileReadsAsEmpty) {
    Sample sample;
    std::vector<uint8_t> bytes = sample.Write();
    // The directory of 7 entries ends at 116, where the system stream begins, and 24 bytes into it
    // is the position of the service pack text. A bad value there costs just that text, while a
    // bad directory entry rejects the whole dump.
    Set32(bytes, 32 + 12 * 7 + 24, 0xFFFFFFFE);
    bool result = false;
    std::vector<std::string> texts = Print(bytes, &result);
    EXPECT_TRUE(result);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], "  (build 55)\n");
}

// Offsets near the top of the 64-bit range must not wrap the bound past the end of the file.
TEST(KxUDump, ReadsNothingAtOffsetsThatWouldWrap) {
    Sample sample;
    std::vector<uint8_t> bytes = sample.Write();
    KxUDumpReader reader;
    ASSERT_TRUE(reader.Open(bytes.data(), bytes.size()));
    // A recognizable value, so the loop can tell that a failed read leaves the output untouched.
    uint32_t value = 0x5A5A5A5A;
    // Adding the 4 bytes of a read to the first three offsets wraps to 3, 2 and 0, which would
    // pass a simple comparison with the size. The last two have 3 bytes and none left.
    for (uint64_t offset : {~uint64_t(0), ~uint64_t(0) - 1, ~uint64_t(0) - 3, uint64_t(bytes.size()) - 3,
                            uint64_t(bytes.size())}) {
        SCOPED_TRACE(offset);
        EXPECT_FALSE(reader.Read32(offset, &value));
        EXPECT_EQ(value, 0x5A5A5A5Au);
    }
    // The last position where 4 bytes still fit, which shows that the bound is not too strict by
    // one.
    ASSERT_TRUE(reader.Read32(uint64_t(bytes.size()) - 4, &value));
    EXPECT_EQ(value, Get32(bytes, bytes.size() - 4));
}

}  // namespace

}  // namespace crash_dump_test
