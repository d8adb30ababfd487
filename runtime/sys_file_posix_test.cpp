/*
 * Exercises the file layer through its public calls on real files in a temporary folder, and
 * checks the outcome through separate helpers or plain POSIX calls where the layer's own answer
 * would prove little. The cases cover buffered streams, descriptor handles, queries about files,
 * and name matching. Several tests build on the state left by their earlier steps, so the order
 * inside a test matters. Access, creation and flag arguments are bare numbers with the meaning
 * that AccessFlags, CreationFlags and AdviseAccess give them.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/sys_file.h"
#include "runtime/sys_file_testing.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace sys_file_posix_test {

namespace {

// Builds the least that GetExecutableKind looks at: "MZ", the header offset at byte 60, the
// signature, and a magic 24 bytes behind it. The offset must be at least 64, or the signature
// would overwrite the offset field. The numbers are stored in the host's byte order, while the
// reader expects little-endian.
std::string PeImage(uint32_t offset, uint16_t magic, size_t optionalBytes) {
    std::string bytes(offset + 24 + optionalBytes, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    std::memcpy(&bytes[60], &offset, 4);
    std::memcpy(&bytes[offset], "PE\0\0", 4);
    // An optional header shorter than two bytes has no room for the magic.
    if (optionalBytes >= 2) std::memcpy(&bytes[offset + 24], &magic, 2);
    return bytes;
}

}  // namespace

// Follows one file through creating, refusing to create again, reading, seeking and appending. The
// file holds 8 bytes of text and then two 16-bit values, 12 bytes in all.
TEST(KxUSysFileOpen, WritesAndReadsStreams) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string path = dir.File("s.bin");
    // Access 1 with creation 0 writes a file that must not exist yet; translation 1 is binary.
    FILE* out = KxUSysFile::Open(KxTestWidePath(path), 1, 0, 1, 0, 0, 0x180);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(KxUSysFile::WriteBytes("abc\r\ndef", 8, out), 8u);
    const uint16_t values[2] = {7, 9};
    EXPECT_EQ(KxUSysFile::Write(values, 2, 2, out), 2u);
    EXPECT_EQ(KxUSysFile::Tell(out), 12);
    EXPECT_TRUE(KxUSysFile::Close(out));
    EXPECT_EQ(KxTestReadFile(path).substr(0, 8), "abc\r\ndef");
    // Creating a new file where one exists fails and leaves it as it was.
    EXPECT_EQ(KxUSysFile::Open(KxTestWidePath(path), 1, 0, 1, 0, 0, 0x180), nullptr);
    // Creation 3 opens the existing file as it is, translation 2 selects text mode, and flag 4
    // asks for sequential read-ahead.
    FILE* in = KxUSysFile::Open(KxTestWidePath(path), 0, 3, 2, 3, 4, 0);
    ASSERT_NE(in, nullptr);
    char buffer[8];
    EXPECT_EQ(KxUSysFile::Read(buffer, sizeof buffer, 1, 5, in), 5u);
    EXPECT_EQ(std::string(buffer, 5), "abc\r\n");          // text mode leaves the bytes alone
    EXPECT_EQ(KxUSysFile::Read(buffer, 4, 1, 5, in), 0u);  // more than the buffer holds
    // Skips the 8 text bytes to reach the two values. Reading them ends at 12, so the relative
    // seek by -4 below lands on 8 again.
    EXPECT_TRUE(KxUSysFile::Seek(in, 8, true));
    uint16_t back[2] = {};
    EXPECT_EQ(KxUSysFile::Read(back, sizeof back, 2, 2, in), 2u);
    EXPECT_EQ(back[1], 9);
    EXPECT_TRUE(KxUSysFile::Seek(in, -4, false));
    EXPECT_EQ(KxUSysFile::Tell(in), 8);
    EXPECT_TRUE(KxUSysFile::Close(in));
    // Access 2 appends and creation 3 does not truncate, so one more byte makes 13.
    FILE* append = KxUSysFile::Open(KxTestWidePath(path), 2, 3, 1, 0, 0, 0);
    ASSERT_NE(append, nullptr);
    KxUSysFile::WriteBytes("!", 1, append);
    KxUSysFile::Close(append);
    EXPECT_EQ(KxTestReadFile(path).size(), 13u);
    EXPECT_EQ(KxUSysFile::Open(KxTestWidePath(dir.File("missing")), 0, 3, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(KxUSysFile::Open(nullptr, 0, 3, 1, 0, 0, 0), nullptr);
    EXPECT_FALSE(KxUSysFile::Close(nullptr));
}

// Walks through the creation values on one path: 4 fails without a file and empties an existing
// one, 2 keeps the contents, and 1 empties them.
TEST(KxUSysFileOpen, TruncatesAndCreatesAsAsked) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string path = dir.File("t.txt");
    EXPECT_EQ(KxUSysFile::Open(KxTestWidePath(path), 1, 4, 1, 0, 0, 0x180),
              nullptr);  // truncate needs a file
    KxTestWriteFile(path, "old contents");
    FILE* f = KxUSysFile::Open(KxTestWidePath(path), 1, 4, 1, 0, 0, 0x180);
    ASSERT_NE(f, nullptr);
    KxUSysFile::Close(f);
    EXPECT_EQ(KxTestReadFile(path), "");
    KxTestWriteFile(path, "again");
    // Creation 2 makes a file only when none is there, so opening for reading and writing leaves
    // "again" in place.
    f = KxUSysFile::Open(KxTestWidePath(path), 3, 2, 1, 0, 0, 0x180);
    ASSERT_NE(f, nullptr);
    KxUSysFile::Close(f);
    EXPECT_EQ(KxTestReadFile(path), "again");
    f = KxUSysFile::Open(KxTestWidePath(path), 1, 1, 1, 0, 0, 0x180);
    ASSERT_NE(f, nullptr);
    KxUSysFile::Close(f);
    EXPECT_EQ(KxTestReadFile(path), "");
}

// Flag 1 removes the name at close and not at open, so the file must be visible in between.
// Streams and handles keep the name in different places, hence both are tried.
TEST(KxUSysFileOpen, TemporaryFilesGoAtClose) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string path = dir.File("temp.bin");
    FILE* f = KxUSysFile::Open(KxTestWidePath(path), 3, 0, 1, 0, 1, 0x180);
    ASSERT_NE(f, nullptr);
    KxUSysFile::WriteBytes("x", 1, f);
    EXPECT_TRUE(KxTestPathExists(path));
    EXPECT_TRUE(KxUSysFile::Close(f));
    EXPECT_FALSE(KxTestPathExists(path));
    // Creation 0 needs a free name, so this open also depends on the stream's close having removed
    // the file.
    KxUSysFileHandle h = KxUSysFile::OpenHandle(KxTestWidePath(path), 3, 0, 0, 1, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(KxTestPathExists(path));
    EXPECT_TRUE(KxUSysFile::CloseHandle(h));
    EXPECT_FALSE(KxTestPathExists(path));
}

TEST(KxUSysFileOpen, NewFilesFollowThePermission) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    // The expected modes depend on the umask, so it is fixed here and put back at the end.
    const mode_t mask = umask(022);
    for (int32_t permission : {0x180, 0x100}) {
        const std::string path = dir.File("p" + std::to_string(permission));
        FILE* f = KxUSysFile::Open(KxTestWidePath(path), 1, 0, 1, 0, 0, permission);
        // Even the file created as read-only can be opened for writing here: the mode limits later
        // opens, not the one that creates the file.
        ASSERT_NE(f, nullptr);
        KxUSysFile::Close(f);
        struct stat s {};
        ASSERT_EQ(stat(path.c_str(), &s), 0);
        // 0x180 contains bit 0x80, so 0666 less 022 leaves 0644. 0x100 lacks it, and 0444 has no
        // bits that 022 would clear.
        EXPECT_EQ(s.st_mode & 0777, permission == 0x180 ? 0644u : 0444u);
        // Holds for root as well, since IsWritable refuses a file without any write bit before it
        // asks the kernel.
        EXPECT_EQ(KxUSysFile::IsWritable(KxTestWidePath(path)), permission == 0x180);
        EXPECT_TRUE(KxUSysFile::IsReadable(KxTestWidePath(path)));
    }
    umask(mask);
}

TEST(KxUSysFileHandles, ReadWriteAndPosition) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string path = dir.File("h.bin");
    KxUSysFileHandle h = KxUSysFile::OpenHandle(KxTestWidePath(path), 3, 3, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    uint32_t n = 0;
    EXPECT_TRUE(KxUSysFile::WriteHandle(h, "0123456789", 10, &n));
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(KxUSysFile::SetHandlePosition(h, 2, true));
    // Relative to the position 2 set before, so reading starts at 5 and finds the five bytes
    // "56789".
    EXPECT_TRUE(KxUSysFile::SetHandlePosition(h, 3, false));
    char buffer[16] = {};
    EXPECT_TRUE(KxUSysFile::ReadHandle(h, buffer, 16, &n));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(buffer, n), "56789");
    EXPECT_TRUE(KxUSysFile::ReadHandle(h, buffer, 16, &n));  // the end is not an error
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(KxUSysFile::CloseHandle(h));
    EXPECT_EQ(KxUSysFile::OpenHandle(KxTestWidePath(path), 3, 0, 0, 0, 0), nullptr);  // exists
    // Creation 3 with a size extends the existing 10 bytes to 100000.
    h = KxUSysFile::OpenHandle(KxTestWidePath(path), 3, 0, 3, 0, 100000);
    ASSERT_NE(h, nullptr);
    KxUSysFile::CloseHandle(h);
    EXPECT_EQ(KxTestReadFile(path).size(), 100000u);
    // Creation 4 empties the file, and a size of 0 asks for no resizing.
    h = KxUSysFile::OpenHandle(KxTestWidePath(path), 1, 0, 4, 8, 0);
    ASSERT_NE(h, nullptr);
    KxUSysFile::CloseHandle(h);
    EXPECT_EQ(KxTestReadFile(path).size(), 0u);
    EXPECT_EQ(KxUSysFile::OpenHandle(KxTestWidePath(dir.File("none")), 0, 0, 3, 0, 0), nullptr);
    EXPECT_FALSE(KxUSysFile::CloseHandle(nullptr));
    EXPECT_FALSE(KxUSysFile::ReadHandle(nullptr, buffer, 1, &n));
}

TEST(KxUSysFileHandles, PositionalTransfersMoveWholeRangesAndKeepThePosition) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string path = dir.File("p.bin");
    // Flag 16 only changes what stays in the page cache, never the bytes.
    for (const int32_t flags : {8, 8 | 16}) {
        SCOPED_TRACE(flags);
        // Creation 1 starts each pass with an empty file, and nothing is written below offset
        // 65536.
        KxUSysFileHandle h = KxUSysFile::OpenHandle(KxTestWidePath(path), 3, 3, 1, flags, 0);
        ASSERT_NE(h, nullptr);
        std::string block(200000, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7);
        uint32_t n = 0;
        EXPECT_TRUE(KxUSysFile::WriteHandleAt(h, 65536, block.data(), uint32_t(block.size()), &n));
        EXPECT_EQ(n, block.size());
        // Longer than the data and filled with another byte, so bytes that were not read cannot
        // pass for file contents.
        std::string back(300000, 'x');
        EXPECT_TRUE(KxUSysFile::ReadHandleAt(h, 65536, back.data(), 65536, &n));
        EXPECT_EQ(n, 65536u);
        EXPECT_EQ(back.substr(0, 65536), block.substr(0, 65536));
        // Ending early at the end of the file succeeds with what was there.
        EXPECT_TRUE(KxUSysFile::ReadHandleAt(h, 65536 + 196608, back.data(), 65536, &n));
        EXPECT_EQ(n, 200000u - 196608u);
        EXPECT_EQ(back.substr(0, n), block.substr(196608));
        // Nothing at all to read fails, with no system error.
        EXPECT_FALSE(KxUSysFile::ReadHandleAt(h, 65536 + 200000, back.data(), 65536, &n));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(KxUSysGetLastError(), 0);
        // The stream position is untouched by positional transfers.
        char first[4] = {};
        // The position is still 0, so this reads the start of the gap that the first write left,
        // which reads as zeros.
        EXPECT_TRUE(KxUSysFile::ReadHandle(h, first, 4, &n));
        EXPECT_EQ(n, 4u);
        EXPECT_EQ(std::string(first, 4), std::string(4, '\0'));
        EXPECT_FALSE(KxUSysFile::ReadHandleAt(nullptr, 0, back.data(), 1, &n));
        EXPECT_FALSE(KxUSysFile::WriteHandleAt(nullptr, 0, back.data(), 1, &n));
        KxUSysFile::CloseHandle(h);
        EXPECT_EQ(KxTestReadFile(path).size(), 65536u + 200000u);
        // Lets the second pass start without a file, as the first did.
        unlink(path.c_str());
    }
    KxUSysFileHandle readOnly = nullptr;
    KxTestWriteFile(path, "abc");
    readOnly = KxUSysFile::OpenHandle(KxTestWidePath(path), 0, 3, 3, 8, 0);
    ASSERT_NE(readOnly, nullptr);
    uint32_t n = 0;
    // The descriptor was opened for reading only, so the kernel refuses the write and leaves a
    // real error code, unlike the end-of-file case above.
    EXPECT_FALSE(KxUSysFile::WriteHandleAt(readOnly, 0, "x", 1, &n));
    EXPECT_NE(KxUSysGetLastError(), 0);
    KxUSysFile::CloseHandle(readOnly);
}

// A FIFO without a partner would make an ordinary open wait forever, so a mistake here shows up as
// a hanging test. The folder and the device cover names that exist and can be opened but are not
// regular files.
TEST(KxUSysFileHandles, OnlyRegularFilesAnswerAndNothingBlocks) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sub = dir.File("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    for (const std::string& path : {fifo, sub, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        for (int32_t access : {0, 1, 3})
            EXPECT_EQ(KxUSysFile::OpenHandle(KxTestWidePath(path), access, 0, 3, 0, 0), nullptr);
        uint64_t size = 7;
        EXPECT_FALSE(KxUSysFile::GetSize(KxTestWidePath(path), &size));
        EXPECT_EQ(KxUSysFile::GetSize64(KxTestWidePath(path)), 0u);
        int64_t time = 0;
        EXPECT_FALSE(KxUSysFile::GetSizeAndTime(KxTestWidePath(path), &time, &size));
        uint32_t checksum = 0;
        EXPECT_FALSE(KxUSysFile::GetChecksum(KxTestWidePath(path), &checksum));
        EXPECT_EQ(KxUSysFile::GetExecutableKind(KxTestWidePath(path)), 0);
        // Both names exist, so the comparison gets past its existence checks and fails at the
        // opening of a regular file.
        EXPECT_FALSE(KxUSysFile::CompareTimes(KxTestWidePath(path), KxTestWidePath(path)));
    }
}

TEST(KxUSysFileAttributes, ExistenceSizesAndChecksums) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string path = dir.File("wiki.txt");
    KxTestWriteFile(path, "Wikipedia");
    EXPECT_TRUE(KxUSysFile::Exists(KxTestWidePath(path)));
    EXPECT_FALSE(KxUSysFile::IsDirectory(KxTestWidePath(path)));
    EXPECT_TRUE(KxUSysFile::IsDirectory(KxTestWidePath(dir.Path())));
    // The system answers ENOTDIR here and not ENOENT; both must count as missing.
    EXPECT_FALSE(KxUSysFile::Exists(KxTestWidePath(path + "/below")));  // below a file
    EXPECT_FALSE(KxUSysFile::Exists(KxTestWidePath(dir.File("none"))));
    EXPECT_FALSE(KxUSysFile::Exists(nullptr));
    // Windows-style separators reach the same file.
    std::string backslashed = path;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    EXPECT_TRUE(KxUSysFile::Exists(KxTestWidePath(backslashed)));
    uint64_t size = 0;
    EXPECT_TRUE(KxUSysFile::GetSize(KxTestWidePath(path), &size));
    EXPECT_EQ(size, 9u);
    int64_t time = 0;
    EXPECT_TRUE(KxUSysFile::GetSizeAndTime(KxTestWidePath(path), &time, &size));
    // The file was written moments ago; the tolerance covers the dropped fraction of a second and
    // a slow run.
    EXPECT_NEAR(double(time), double(::time(nullptr)), 5.0);
    uint32_t checksum = 0;
    EXPECT_TRUE(KxUSysFile::GetChecksum(KxTestWidePath(path), &checksum));
    // The published Adler-32 example value for the text "Wikipedia".
    EXPECT_EQ(checksum, 0x11E60398u);
    // 10000 bytes need three pieces of at most 4096 (4096, 4096 and 1808), so the loop has to
    // carry the checksum from one to the next.
    std::string big(10000, 'q');
    KxTestWriteFile(path, big);
    EXPECT_TRUE(KxUSysFile::GetChecksum(KxTestWidePath(path), &checksum));
    EXPECT_NE(checksum, 0x11E60398u);
    KxTestWriteFile(path, "");
    // A marker that shows that a failed call leaves the output alone: an empty file has no
    // checksum here.
    checksum = 5;
    EXPECT_FALSE(KxUSysFile::GetChecksum(KxTestWidePath(path), &checksum));
    EXPECT_EQ(checksum, 5u);
}

TEST(KxUSysFileAttributes, PermissionsAndTimes) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string older = dir.File("older"), newer = dir.File("newer");
    KxTestWriteFile(older, "1");
    KxTestWriteFile(newer, "2");
    // Access and modification time both go to 1000 seconds after the epoch, far enough back that
    // no clock resolution can blur the order of the two files.
    timespec times[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, older.c_str(), times, 0);
    EXPECT_TRUE(KxUSysFile::CompareTimes(KxTestWidePath(newer), KxTestWidePath(older)));
    EXPECT_FALSE(KxUSysFile::CompareTimes(KxTestWidePath(older), KxTestWidePath(newer)));
    EXPECT_FALSE(KxUSysFile::CompareTimes(KxTestWidePath(older), KxTestWidePath(older)));
    // A missing first file counts as newer, but a missing second one does not make the first
    // newer.
    EXPECT_TRUE(KxUSysFile::CompareTimes(KxTestWidePath(dir.File("none")), KxTestWidePath(older)));
    EXPECT_FALSE(KxUSysFile::CompareTimes(KxTestWidePath(older), KxTestWidePath(dir.File("none"))));
    EXPECT_FALSE(KxUSysFile::CompareTimes(nullptr, KxTestWidePath(older)));
    // Starts with a group write bit to show both directions: read-only clears every write bit and
    // gives 0444, and writable brings back the owner's bit alone, 0644 and not 0664.
    chmod(older.c_str(), 0664);
    EXPECT_TRUE(KxUSysFile::SetPermissions(KxTestWidePath(older), 0x100));
    struct stat s {};
    stat(older.c_str(), &s);
    EXPECT_EQ(s.st_mode & 0777, 0444u);
    EXPECT_FALSE(KxUSysFile::IsWritable(KxTestWidePath(older)));
    EXPECT_TRUE(KxUSysFile::SetPermissions(KxTestWidePath(older), 0x180));
    stat(older.c_str(), &s);
    EXPECT_EQ(s.st_mode & 0777, 0644u);
    EXPECT_FALSE(KxUSysFile::SetPermissions(KxTestWidePath(dir.File("none")), 0x180));
}

namespace {

// What IsWritable answers in the child for another user's folder and for the child's own folder,
// as bits 1 and 2 of the exit code; 10 when the ids could not be dropped.
int WritableAsNobody(const std::string& others, const std::string& own, uid_t uid, gid_t gid) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. The calls run in a child because the change cannot be undone.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 10;
    return (KxUSysFile::IsWritable(KxTestWidePath(others)) ? 1 : 0) |
           (KxUSysFile::IsWritable(KxTestWidePath(own)) ? 2 : 0);
}

}  // namespace

// The owner's write bit alone says nothing about this process: a folder of another user with
// mode 0755 is not writable for it.
TEST(KxUSysFileAttributes, WritableMeansWritableByThisProcess) {
    const KxTestRuntimeScope runtime;
    if (geteuid() != 0) {
        // Without root the ids cannot be changed, so the root folder stands in, provided that it
        // belongs to someone else and neither group nor others may write to it.
        struct stat s {};
        if (stat("/", &s) != 0 || s.st_uid == geteuid() || (s.st_mode & 0022))
            GTEST_SKIP() << "needs root (to drop to nobody) or a root folder of another user";
        EXPECT_FALSE(KxUSysFile::IsWritable(u"/"));
        return;
    }
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody to drop to";
    KxTestTempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);  // the child must reach the folders
    const std::string others = dir.File("others"), own = dir.File("own");
    ASSERT_EQ(mkdir(others.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(chown(own.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // Shows that the answer depends on who asks: the same folder must read as not writable in the
    // child.
    EXPECT_TRUE(KxUSysFile::IsWritable(KxTestWidePath(others))) << "root may write it";
    // Copied out of the record, which getpwnam keeps in static storage that a later call may
    // overwrite.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // _exit ends the child at once with the answer as its exit code, without running the parent's
    // cleanup or the rest of the tests.
    const KxTestChildResult r = KxTestRunInChild([&] { _exit(WritableAsNobody(others, own, uid, gid)); });
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_NE(r.exitCode, 10) << "could not drop to nobody";
    // Both bits together make at most 3, so they cannot be mistaken for the 10 checked above.
    EXPECT_EQ(r.exitCode & 1, 0) << "another user's 0755 folder reads as writable";
    EXPECT_EQ(r.exitCode & 2, 2) << "the child's own folder reads as not writable";
}

TEST(KxUSysFileAttributes, ExecutableKinds) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        int32_t kind;
    };
    // 64 zero bytes of which five are then set; the fifth, the ELF class, alone decides between
    // kind 1 and kind 2.
    std::string elf32(64, '\0'), elf64(64, '\0');
    std::memcpy(&elf32[0],
                "\x7F"
                "ELF\x01",
                5);
    std::memcpy(&elf64[0],
                "\x7F"
                "ELF\x02",
                5);
    std::string badOffset = PeImage(128, 0x10B, 224);
    // Overwrites the header offset with 0xFFFFFFFF, which must be read as a far position beyond
    // the end and not as -1.
    std::memset(&badOffset[60], 0xFF, 4);
    // The short optional header has 100 of the 224 bytes needed. The case without a signature has
    // offset 0, so the signature is looked for at the "MZ" itself and does not match.
    const Case cases[] = {
        {"pe32", PeImage(128, 0x10B, 224), 1},
        {"pe64", PeImage(64, 0x20B, 240), 2},
        {"rom", PeImage(200, 0x107, 224), 3},
        {"other", PeImage(128, 0x999, 224), 4},
        {"elf32", elf32, 1},
        {"elf64", elf64, 2},
        {"short optional header", PeImage(128, 0x10B, 100), 0},
        {"offset 0xFFFFFFFF", badOffset, 0},
        {"no PE signature", std::string("MZ") + std::string(200, '\0'), 0},
        {"truncated DOS header", "MZ\x90", 0},
        {"text", "hello world", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestWriteFile(dir.File(c.name), c.bytes);
        EXPECT_EQ(KxUSysFile::GetExecutableKind(KxTestWidePath(dir.File(c.name))), c.kind);
    }
    // The running test program itself, reached through a link; kind 2 means that the tests must be
    // built as 64-bit ELF.
    EXPECT_EQ(KxUSysFile::GetExecutableKind(KxTestWidePath("/proc/self/exe")), 2);
    EXPECT_EQ(KxUSysFile::GetExecutableKind(KxTestWidePath(dir.File("none"))), 0);
}

TEST(KxUSysFileAttributes, MatchesPatternsWithoutCase) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* file;
        const char16_t* pattern;
        bool matches;
    };
    // "README" against "*.*" matches although it has no dot, a special case before fnmatch. The
    // pattern with a space checks that blanks after a semicolon are skipped, and the last two that
    // empty patterns match nothing.
    const Case cases[] = {
        {u"model.ZOR", u"*.zor", true},
        {u"model.zor", u"*.vqd;*.zor", true},
        {u"model.zor", u"*.vqd; *.ZOR", true},
        {u"model.zor", u"*.vqd", false},
        {u"README", u"*.*", true},
        {u"a.b", u"?.?", true},
        {u"/x/a.zor", u"*.zor", true},
        {u"a.zor", u"", false},
        {u"a.zor", u";;", false},
    };
    for (const Case& c : cases) EXPECT_EQ(KxUSysFile::MatchesPattern(c.file, c.pattern), c.matches);
    EXPECT_FALSE(KxUSysFile::MatchesPattern(nullptr, u"*"));
}

TEST(KxUSysFileAttributes, FindsNamesInSearchPaths) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir a, b;
    KxTestWriteFile(b.File("f.txt"), "x");
    // The file lies only in the last folder, so the search must carry on past a folder without it
    // and past a relative entry.
    const std::string list = a.Path() + ";relative;" + b.Path();
    KxUString out;
    EXPECT_TRUE(KxUSysFile::FindInSearchPath(KxTestWidePath(list), u"f.txt", &out));
    KxUString expected;
    // The expected path comes from the same joining function, so the comparison does not depend on
    // how separators are written.
    KxUSysFile::JoinPath(KxTestWidePath(b.Path()), u"f.txt", &expected, true);
    EXPECT_EQ(std::u16string(out.GetData()), std::u16string(expected.GetData()));
    EXPECT_FALSE(KxUSysFile::FindInSearchPath(KxTestWidePath(list), u"g.txt", &out));
    EXPECT_FALSE(KxUSysFile::FindInSearchPath(nullptr, u"f.txt", &out));
}

TEST(KxUSysFileOpen, ExistingFilesOpenForReadingWhateverTheCase) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxTestWriteFile(dir.File("model.zor"), "zor");
    // No file has exactly this name, and "model.zor" is the only one that matches without case.
    // The test needs a file system that tells upper from lower case.
    FILE* f = KxUSysFile::Open(KxTestWidePath(dir.File("Model.ZOR")), 0, 3, 1, 3, 0, 0);
    ASSERT_NE(f, nullptr);
    char buffer[4] = {};
    EXPECT_EQ(KxUSysFile::Read(buffer, 4, 1, 3, f), 3u);
    EXPECT_STREQ(buffer, "zor");
    KxUSysFile::Close(f);
    KxUSysFileHandle h = KxUSysFile::OpenHandle(KxTestWidePath(dir.File("MODEL.zor")), 0, 1, 3, 0, 0);
    ASSERT_NE(h, nullptr);
    KxUSysFile::CloseHandle(h);
    // Writing, creating or an ambiguous name never takes another file's place.
    EXPECT_EQ(KxUSysFile::Open(KxTestWidePath(dir.File("Model.ZOR")), 3, 3, 1, 3, 0, 0), nullptr);
    // Creation 2 makes a second file under the exact name given, next to "model.zor", whose
    // contents must survive.
    FILE* created = KxUSysFile::Open(KxTestWidePath(dir.File("Model.ZOR")), 1, 2, 1, 3, 0, 0x180);
    ASSERT_NE(created, nullptr);
    KxUSysFile::Close(created);
    EXPECT_EQ(KxTestReadFile(dir.File("model.zor")), "zor");
    // Now "model.zor" and "Model.ZOR" both match, so neither may stand in and the open fails.
    EXPECT_EQ(KxUSysFile::Open(KxTestWidePath(dir.File("MODEL.ZOR")), 0, 3, 1, 3, 0, 0), nullptr);
}

TEST(KxUSysFileOpen, Utf8FormsReachTheSameFiles) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    // Two missing levels, the first with a two-byte UTF-8 character, so both the conversion and
    // the making of parents are needed.
    const std::string folder = dir.File("n\xC3\xA9/sub");
    EXPECT_TRUE(KxUSysFile::CreateDirectories8(folder.c_str()));
    EXPECT_TRUE(KxUSysFile::Exists8(folder.c_str()));
    const std::string file = folder + "/f\xC3\xA9.txt";
    FILE* f = KxUSysFile::Open8(file.c_str(), 1, 0, 1, 0, 0, 0x180);
    ASSERT_NE(f, nullptr);
    KxUSysFile::WriteBytes("8", 1, f);
    KxUSysFile::Close(f);
    // Read back under the raw UTF-8 name, which shows that the bytes on disk are those given and
    // not merely a form that the layer itself can find again.
    EXPECT_EQ(KxTestReadFile(file), "8");
    EXPECT_TRUE(KxUSysFile::DeleteFile8(file.c_str(), false));
    EXPECT_FALSE(KxUSysFile::Exists8(file.c_str()));
}

}  // namespace sys_file_posix_test
