/*
 * Tests the "file" protocol through the KxUFileProtocol interface, against real files in a
 * temporary directory. The fixture initialises the protocol before each test and fetches it from
 * the registry by scheme, so registration is exercised too. The tests cover the fixed answers,
 * size and time queries, range transfers with their failures, offsets above 32 bits, and one
 * stream shared by several threads. Written bytes are checked by loading the file separately after
 * Close.
 */
#include "storage/local_file_protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/string.h"
#include "storage/file_info.h"
#include "storage/file_protocol_testing.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace local_file_protocol_test {

namespace {

class KxULocalFileProtocolTest : public testing::Test {
protected:
    void SetUp() override {
        KxULocalFileProtocol::Init();
        protocol = KxUFileProtocolRegistry::Get()->FindByScheme(u"file");
        // A fatal failure in SetUp keeps the test body from running with a null protocol; TearDown
        // still runs.
        ASSERT_NE(protocol, nullptr);
    }
    void TearDown() override { KxULocalFileProtocol::Term(); }

    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxUFileProtocol* protocol = nullptr;
};

}  // namespace

TEST_F(KxULocalFileProtocolTest, AnswersAsALocalProtocol) {
    EXPECT_EQ(KxUFileProtocolRegistry::Get()->FindByScheme(u""), protocol);
    EXPECT_FALSE(protocol->CanDownloadWhole());
    EXPECT_TRUE(protocol->CanStream());
    EXPECT_FALSE(protocol->HasSystemDownloadCache());
    EXPECT_FALSE(protocol->IsRemote());
    EXPECT_FALSE(protocol->IsRemoteURL(u"/a"));
    EXPECT_FALSE(protocol->QueryFlagA());
    EXPECT_FALSE(protocol->QueryFlagB());
    EXPECT_EQ(protocol->OpenConnection(nullptr), nullptr);
    EXPECT_EQ(protocol->ReadRangeRaw(nullptr, nullptr, nullptr, 0, 1, nullptr, nullptr), -1);
    // The window reaches 16 blocks to either side and stops at 0: block 40 gives 24 to 56, block 5
    // gives 0 to 21.
    const struct {
        uint32_t block, first, last;
    } windows[] = {{0, 0, 16}, {5, 0, 21}, {16, 0, 32}, {40, 24, 56}};
    for (const auto& w : windows) {
        // 99 is in no expected window, so a call that left the outputs alone would fail the test.
        uint32_t first = 99, last = 99;
        protocol->GetPrefetchWindow(nullptr, w.block, &first, &last);
        EXPECT_EQ(first, w.first);
        EXPECT_EQ(last, w.last);
    }
}

TEST_F(KxULocalFileProtocolTest, FileInfoGivesSizeAndTimeOnly) {
    KxTestWriteFile(dir.File("a b.zor"), std::string(1234, 'x'));
    // utimensat takes the access time first and the modification time second, so 1600000000 is the
    // value expected below.
    const timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.File("a b.zor").c_str(), times, 0), 0);
    KxUFileInfo info;
    ASSERT_TRUE(protocol->GetFileInfo(KxTestWide(dir.File("a b.zor")).c_str(), &info));
    EXPECT_EQ(info.GetFlags(), uint32_t(KxUFileInfo::eSize | KxUFileInfo::eModificationTime));
    EXPECT_EQ(info.GetSize(), 1234u);
    EXPECT_EQ(info.GetModificationTime(), 1600000000u);
    KxUFileInfo missing;
    EXPECT_FALSE(protocol->GetFileInfo(KxTestWide(dir.File("missing.zor")).c_str(), &missing));
    EXPECT_FALSE(protocol->GetFileInfo(u":x", &missing));
    // Neither failed query may have set a field.
    EXPECT_EQ(missing.GetFlags(), 0u);
}

TEST_F(KxULocalFileProtocolTest, ReadsAndWritesRanges) {
    KxTestWriteFile(dir.File("a.zor"), "0123456789");
    void* stream = protocol->Open(KxTestWide(dir.File("a.zor")).c_str(), false);
    ASSERT_NE(stream, nullptr);
    char buffer[8] = {};
    EXPECT_TRUE(protocol->ReadRange(stream, nullptr, nullptr, 3, 4, buffer));
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // From offset 8 the 10-byte file holds only 2 of the 4 bytes asked for.
    EXPECT_FALSE(protocol->ReadRange(stream, nullptr, nullptr, 8, 4, buffer));
    // The stream was opened for reading, so the write has to be refused.
    EXPECT_FALSE(protocol->WriteRange(stream, 0, 2, "ab"));
    EXPECT_TRUE(protocol->Close(stream));
    EXPECT_FALSE(protocol->Close(nullptr));
    EXPECT_FALSE(protocol->ReadRange(nullptr, nullptr, nullptr, 0, 1, buffer));
    EXPECT_FALSE(protocol->WriteRange(nullptr, 0, 1, "a"));
    EXPECT_EQ(protocol->Open(KxTestWide(dir.File("missing.zor")).c_str(), false), nullptr);

    void* writer = protocol->Open(KxTestWide(dir.File("a.zor")).c_str(), true);
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(protocol->WriteRange(writer, 2, 3, "abc"));
    EXPECT_TRUE(protocol->Close(writer));
    // The 3 bytes from offset 2 are replaced and the other 7 survive, which shows that opening for
    // writing does not truncate.
    EXPECT_EQ(KxTestLoadFile(dir.File("a.zor")), "01abc56789");

    void* created = protocol->Open(KxTestWide(dir.File("new.zor")).c_str(), true);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(protocol->WriteRange(created, 4, 2, "xy"));
    EXPECT_TRUE(protocol->Close(created));
    // The gap before offset 4 reads as zeros; the explicit length of 6 keeps the expected string
    // from ending at its first NUL.
    EXPECT_EQ(KxTestLoadFile(dir.File("new.zor")), std::string("\0\0\0\0xy", 6));
}

TEST_F(KxULocalFileProtocolTest, ReadsBeyondFourGibibytes) {
    const std::string path = dir.File("sparse.bin");
    // The offset is 5368709120. Cut to 32 bits it would be 1073741824, inside the file's hole,
    // where the zeros would not match the pattern.
    const uint64_t offset = uint64_t(5) << 30;
    {
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        std::string bytes(100, '\0');
        for (int i = 0; i < 100; ++i) bytes[i] = char(i * 7 + 1);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), 100);
        close(fd);
    }
    void* stream = protocol->Open(KxTestWide(path).c_str(), false);
    ASSERT_NE(stream, nullptr);
    char buffer[100] = {};
    EXPECT_TRUE(protocol->ReadRange(stream, nullptr, nullptr, offset, 100, buffer));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(buffer[i], char(i * 7 + 1));
    // One byte further on, only 99 of the 100 bytes remain.
    EXPECT_FALSE(protocol->ReadRange(stream, nullptr, nullptr, offset + 1, 100, buffer));
    protocol->Close(stream);
}

TEST_F(KxULocalFileProtocolTest, ThreadsSharingOneStreamGetTheirOwnRanges) {
    std::string bytes(4 * 4096, '\0');
    // The four blocks start with the byte values 0, 111, 222 and 77, so a read from another
    // thread's position shows up as a mismatch.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i / 4096) * 31 + i % 251);
    KxTestWriteFile(dir.File("shared.bin"), bytes);
    void* stream = protocol->Open(KxTestWide(dir.File("shared.bin")).c_str(), false);
    ASSERT_NE(stream, nullptr);
    // Each thread counts in its own element, so the counters need no lock; they are read after the
    // joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            char buffer[4096];
            for (int round = 0; round < 200; ++round) {
                if (!protocol->ReadRange(stream, nullptr, nullptr, uint64_t(t) * 4096, 4096, buffer) ||
                    bytes.compare(size_t(t) * 4096, 4096, buffer, 4096) != 0)
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    protocol->Close(stream);
}

}  // namespace local_file_protocol_test
