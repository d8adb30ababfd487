/*
 * Runs the copy file and a read stream against real files, checking that Open swaps the stream's
 * sink and that Close or destruction gives it back and removes the file. The fixture points TMPDIR
 * at a scratch folder, so the private per-user folder lands inside it, where a test can inspect it
 * or create it beforehand with the wrong mode. One test follows open, read, close and reopen; the
 * other makes Open fail.
 */
#include "storage/copy_chunk_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/sys_file.h"
#include "storage/object_stream.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace copy_chunk_file_test {

namespace {

std::string Narrow(const KxUString& path) {
    KxUString8 narrow;
    KxUString8::FromWideUtf8(path.GetData(), &narrow, true);
    return narrow.GetData() ? narrow.GetData() : "";
}

// lstat does not follow links, so even a dangling link at the path counts as existing.
bool Exists(const std::string& path) {
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

class CopyChunkFile : public ::testing::Test {
protected:
    // m_dir must stay declared before m_tmp, which needs its path. The default directory is reset
    // only once TMPDIR is set.
    CopyChunkFile() : m_tmp("TMPDIR", m_dir.Path().c_str()) { KxUSysFile::SetDefaultDirectory(nullptr); }
    void SetUp() override { KxUChunkStream::Init(); }
    void TearDown() override { KxUChunkStream::Term(); }

    const KxTestRuntimeScope m_runtime;
    const KxTestTempDir m_dir;
    const KxTestScopedEnv m_tmp;
};

}  // namespace

TEST_F(CopyChunkFile, ServesTheStreamFromAPrivateFileUntilClosed) {
    FILE* source = tmpfile();
    ASSERT_NE(source, nullptr);
    KxUChunkFileHandle handle(source);
    KxUChunkFileSink chunkSink(&handle);
    KxUReadStream served(&chunkSink);
    std::string path;
    {
        KxUCopyReadChunkFile copy;
        ASSERT_TRUE(copy.Open(&served, &chunkSink, 5000));
        EXPECT_EQ(served.GetSink(), &copy.GetSink());
        path = Narrow(copy.GetPath());
        const std::string folder = m_dir.Path() + "/quenlith-" + std::to_string(geteuid());
        EXPECT_EQ(path.rfind(folder + "/vq_", 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
        struct stat s {};
        ASSERT_EQ(lstat(folder.c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 0777, 0700u);
        ASSERT_EQ(lstat(path.c_str(), &s), 0);
        EXPECT_TRUE(S_ISREG(s.st_mode));
        EXPECT_EQ(s.st_size, 5000);
        // Reads come from the temporary file, whose position the copy tracks.
        EXPECT_TRUE(copy.Seek(4990));
        uint8_t bytes[32];
        // The file was created 5000 bytes long, so asking for 32 bytes at 4990 gives 10.
        EXPECT_EQ(copy.Read(bytes, sizeof bytes), 10u);
        EXPECT_EQ(copy.Tell(), 5000);
        EXPECT_FALSE(copy.Write(bytes, 1));
        EXPECT_FALSE(copy.CopyRange(0, 100, nullptr, 0, 1));  // a local source has no URL entry
        copy.Close();
        EXPECT_EQ(served.GetSink(), &chunkSink);
        EXPECT_FALSE(Exists(path));
        // Reopens the same object, now with expected size 0; the scope then ends without a Close.
        ASSERT_TRUE(copy.Open(&served, &chunkSink, 0));
        path = Narrow(copy.GetPath());
        EXPECT_TRUE(Exists(path));
    }
    EXPECT_FALSE(Exists(path));  // destruction deletes it too
    EXPECT_EQ(served.GetSink(), &chunkSink);
    fclose(source);
}

TEST_F(CopyChunkFile, FailsWithoutATrustedPrivateFolder) {
    const std::string folder = m_dir.Path() + "/quenlith-" + std::to_string(geteuid());
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // mkdir's mode is reduced by the umask; chmod makes it exactly 0755.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    KxUChunkFileSink chunkSink(nullptr);
    KxUReadStream served(&chunkSink);
    KxUCopyReadChunkFile copy;
    EXPECT_FALSE(copy.Open(&served, &chunkSink, 10));
    EXPECT_EQ(served.GetSink(), &chunkSink);
    EXPECT_EQ(copy.GetPath().GetLength(), 0);
}

}  // namespace copy_chunk_file_test
