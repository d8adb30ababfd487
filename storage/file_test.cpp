/*
 * Tests the stream holder KxUFile and the line writer KxUFileTextWriter on files in a temporary
 * directory. Bytes written through them are read back with a plain ifstream, so the check does not
 * rest on the code under test. The holder owns its stream until Detach, whereas the writer only
 * borrows the one it is given.
 */
#include "storage/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace file_test {

namespace {

// The text has to convert to non-null data, since the result is built directly from the pointer.
std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData();
}

std::string Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Access and creation codes of the file layer.
constexpr int32_t kRead = 0, kReadWrite = 3, kCreateAlways = 1, kExisting = 3, kBinary = 1;

}  // namespace

TEST(KxUFile, EmptyHolderAnswersNothing) {
    KxUFile file;
    char buffer[4] = {};
    EXPECT_FALSE(file.IsOpen());
    // The arguments are the buffer, its size in bytes, the element size and the element count.
    EXPECT_EQ(file.Read(buffer, sizeof buffer, 1, 4), 0u);
    EXPECT_EQ(file.Write("ab", 1, 2), 0u);
    file.Seek(3);
    file.Skip(-1);
    EXPECT_EQ(file.Tell(), 0);
    // Without a stream the end counts as reached while no error is reported, so a read loop on an
    // empty holder stops.
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.GetError(), 0u);
    EXPECT_EQ(file.Detach(), nullptr);
    EXPECT_FALSE(file.Reopen(nullptr, kRead, kExisting, kBinary, 0, 0));
}

TEST(KxUFile, WritesReadsSeeksAndTells) {
    const KxTestRuntimeScope runtime;
    const KxTestTempDir dir;
    const std::u16string path = Wide(dir.File("data.bin"));
    {
        // The enclosing block destroys the holder before Load reads the file.
        KxUFile file(path.c_str(), kReadWrite, kCreateAlways, kBinary, 0, 0);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.Write("0123456789", 1, 10), 10u);
        EXPECT_EQ(file.Tell(), 10);
        file.Seek(2);
        // Skip moves from the current position: 2 + 3 gives 5.
        file.Skip(3);
        EXPECT_EQ(file.Tell(), 5);
        char guarded[8];
        std::memset(guarded, '#', sizeof guarded);
        // 8 one-byte elements asked for, room for 4: only whole elements that fit are read.
        EXPECT_EQ(file.Read(guarded, 4, 1, 8), 4u);
        // Reading began at 5, and the untouched # marks prove that nothing was stored past the 4
        // bytes of room.
        EXPECT_EQ(std::string(guarded, 8), "5678####");
        char pairs[6] = {};
        file.Seek(0);
        EXPECT_EQ(file.Read(pairs, 5, 2, 3), 2u);  // two 2-byte elements fit in 5 bytes
        EXPECT_EQ(std::string(pairs, 4), "0123");
        file.Seek(8);
        // From position 8 only 2 of the 10 bytes remain. The short count comes with end of file,
        // not with an error.
        EXPECT_EQ(file.Read(pairs, sizeof pairs, 1, 6), 2u);
        EXPECT_TRUE(file.IsEof());
        EXPECT_EQ(file.GetError(), 0u);
    }
    EXPECT_EQ(Load(dir.File("data.bin")), "0123456789");

    KxUFile reader(path.c_str(), kRead, kExisting, kBinary, 0, 0);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_FALSE(reader.IsEof());
    EXPECT_EQ(reader.Write("x", 1, 1), 0u);  // a read-only stream refuses
    EXPECT_NE(reader.GetError(), 0u);
    // Detach passes the stream to the caller, who has to close it; the holder is empty afterwards.
    FILE* stream = reader.Detach();
    EXPECT_FALSE(reader.IsOpen());
    ASSERT_NE(stream, nullptr);
    fclose(stream);
    EXPECT_FALSE(reader.Reopen(Wide(dir.File("missing")).c_str(), kRead, kExisting, kBinary, 0, 0));
}

TEST(KxUFile, CreatesOwnerReadableAndWritable) {
    const KxTestRuntimeScope runtime;
    const KxTestTempDir dir;
    const std::u16string path = Wide(dir.File("new.bin"));
    KxUFile file(path.c_str(), kReadWrite, kCreateAlways, kBinary, 0, 0);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(KxUSysFile::IsReadable(path.c_str()));
    EXPECT_TRUE(KxUSysFile::IsWritable(path.c_str()));
}

TEST(KxUFileTextWriter, WritesTextsAndLines) {
    const KxTestRuntimeScope runtime;
    const KxTestTempDir dir;
    const std::string path = dir.File("text.txt");
    FILE* stream = fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    KxUFileTextWriter writer(stream);
    KxUString8 text;
    text.Assign("two");
    EXPECT_TRUE(writer.Write("one "));
    EXPECT_TRUE(writer.WriteLine(text));
    // A null text fails without output, not even a line end, while an empty line below still
    // writes one.
    EXPECT_FALSE(writer.Write(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(writer.WriteLine(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(writer.WriteLine(""));
    // Closing flushes the text before Load reads it. The writer is destroyed only after this, so
    // its destructor must not touch the stream.
    fclose(stream);
    EXPECT_EQ(Load(path), "one two\n\n");
    KxUFileTextWriter none(nullptr);
    EXPECT_FALSE(none.Write("x"));
    EXPECT_FALSE(none.WriteLine("x"));
}

}  // namespace file_test
