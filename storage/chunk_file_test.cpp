/*
 * Puts the stdio chunk file through writes, seeks, short reads and length queries on a temporary
 * file, then past the 32-bit range, on a memory stream and with no stream at all. Where there is a
 * FILE, the test opens it, lends it to the handle and closes it itself. The position is shared
 * between the FILE and the handle, so transfers and seeks move what Tell reports next.
 */
#include "storage/chunk_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "testing/temp_dir.h"

namespace chunk_file_test {

TEST(KxUChunkFileHandle, WritesSeeksReadsAndMeasures) {
    const KxTestTempDir dir;
    FILE* file = fopen(dir.File("data.bin").c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        EXPECT_EQ(handle.GetURL(), nullptr);
        EXPECT_EQ(handle.GetLength(), 0);
        EXPECT_TRUE(handle.Write("abcdefgh", 8));
        EXPECT_TRUE(handle.Write("", 0));
        EXPECT_EQ(handle.Tell(), 8);
        EXPECT_EQ(handle.GetLength(), 8);  // counted while still in the stdio buffer
        ASSERT_TRUE(handle.Seek(2));
        char bytes[16] = {};
        EXPECT_EQ(handle.Read(bytes, 4), 4u);
        EXPECT_EQ(std::memcmp(bytes, "cdef", 4), 0);
        EXPECT_EQ(handle.Read(bytes, 16), 2u);  // short at the end
        EXPECT_EQ(handle.Read(bytes, 16), 0u);
        // C requires a positioning call between a read and a following write on an update stream,
        // unless the read met the end of the file.
        ASSERT_TRUE(handle.Seek(4));
        EXPECT_TRUE(handle.Write("XY", 2));
        EXPECT_EQ(handle.Tell(), 6);
    }
    // The handle never closes its file.
    ASSERT_EQ(fseek(file, 0, SEEK_SET), 0);
    // Eight bytes go into nine, so the last one stays zero and ends the string for the comparison.
    char all[9] = {};
    EXPECT_EQ(fread(all, 1, 8, file), 8u);
    EXPECT_STREQ(all, "abcdXYgh");
    fclose(file);
}

TEST(KxUChunkFileHandle, PositionsBeyondFourGibibytes) {
    const KxTestTempDir dir;
    FILE* file = fopen(dir.File("sparse.bin").c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    KxUChunkFileHandle handle(file);
    // 4 GiB plus 16: cut to 32 bits it would be 16, and the length below would come out as 17.
    const uint64_t far = 0x100000010ull;
    ASSERT_TRUE(handle.Seek(far));
    EXPECT_TRUE(handle.Write("z", 1));
    EXPECT_EQ(handle.Tell(), int64_t(far + 1));
    EXPECT_EQ(handle.GetLength(), int64_t(far + 1));
    ASSERT_TRUE(handle.Seek(far));
    char byte = 0;
    EXPECT_EQ(handle.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 'z');
    fclose(file);
}

// Memory streams have no descriptor: their length comes from their end, and the position stays.
TEST(KxUChunkFileHandle, MeasuresAMemoryStream) {
    char bytes[] = "0123456789";
    FILE* file = fmemopen(bytes, 10, "rb");
    ASSERT_NE(file, nullptr);
    KxUChunkFileHandle handle(file);
    ASSERT_TRUE(handle.Seek(3));
    EXPECT_EQ(handle.GetLength(), 10);
    EXPECT_EQ(handle.Tell(), 3);
    char byte = 0;
    EXPECT_EQ(handle.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, '3');
    fclose(file);
}

TEST(KxUChunkFileHandle, WithoutAFileEverythingFails) {
    KxUChunkFileHandle handle(nullptr);
    char byte = 0;
    EXPECT_EQ(handle.GetLength(), 0);
    EXPECT_EQ(handle.Tell(), -1);
    EXPECT_FALSE(handle.Seek(0));
    EXPECT_FALSE(handle.Write("a", 1));
    EXPECT_EQ(handle.Read(&byte, 1), 0u);
}

}  // namespace chunk_file_test
