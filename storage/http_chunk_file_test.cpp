// A chunk container read from the loopback fixture by its http URL: through the file URL layer, its
// block cache and the local cache of remote files, as a document reader opens a remote model.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/session.h"
#include "runtime/sys_time.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"
#include "storage/file_url.h"
#include "storage/file_url_cache.h"
#include "storage/http_file_protocol.h"
#include "storage/object_stream.h"
#include "testing/http_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace http_chunk_file_test {

namespace {

namespace fs = std::filesystem;

// Chunks of pseudo-random words, several blocks long each.
std::vector<uint32_t> Words(uint32_t seed, size_t count) {
    // The generator is fixed by its seed, so ReadBack can make the expected words again instead of
    // keeping them. A zero seed would stay zero through the shifts and XORs; the callers pass 1 to
    // 4.
    std::vector<uint32_t> words(count);
    for (uint32_t& word : words) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        word = seed;
    }
    return words;
}

class WordsWriteChunk : public KxUWriteChunk {
public:
    WordsWriteChunk(KxUWriteChunkStream* owner, const char* name, std::vector<uint32_t> content)
        : KxUWriteChunk(owner, name), words(std::move(content)) {}
    void WriteBody(KxUWriteStream& out) override {
        // The count goes first because ReadBody must size its vector before it can read the words.
        out.WriteInt32Value(int32_t(words.size()));
        out.WriteInt32Array(reinterpret_cast<const int32_t*>(words.data()), int32_t(words.size()));
    }
    std::vector<uint32_t> words;
};

class WordsReadChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;
    void ReadBody(KxUReadStream& in) override {
        // The limit of 4194304 words keeps a damaged count from asking for a huge vector, and is
        // well above the largest chunk written here, 150000 words.
        words.resize(size_t(in.ReadCountMax(1 << 22)));
        in.ReadInt32Array(reinterpret_cast<int32_t*>(words.data()), int32_t(words.size()));
    }
    std::vector<uint32_t> words;
};

class WordsReader : public KxUReadChunkStream {
public:
    using KxUReadChunkStream::KxUReadChunkStream;
    // Makes the same chunk type for any name, which is what lets ReadBack cast the chunks it finds
    // to WordsReadChunk.
    KxUReadChunk* CreateChunk(const char* name) override { return new WordsReadChunk(this, name); }
};

class FolderAppInfo : public KxUAppInfoProvider {
public:
    void GetInfo(int32_t, KxUString* out) override { out->Assign(folder.c_str()); }
    std::u16string folder;
};

const char* const kNames[] = {"alpha", "beta", "gamma", "delta"};
// Word counts, four bytes a word: 240003 words or 960012 bytes in all. The three-word chunk is
// tiny between two large ones, so chunk starts do not fall on round offsets.
const size_t kCounts[] = {70000, 3, 150000, 20000};

// Writes the container, then returns its bytes for the server to deliver and for the final
// comparison. The inner scope ends the stream and its handle before the FILE they use is closed,
// and the file is read back only after that.
std::string WriteContainer(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w+b");
    EXPECT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(7);
        EXPECT_TRUE(out.Open());
        for (size_t i = 0; i < 4; ++i)
            new WordsWriteChunk(&out, kNames[i], Words(uint32_t(i + 1), kCounts[i]));
        EXPECT_TRUE(out.WriteChunks(nullptr) && out.Close()) << out.GetError();
    }
    std::fclose(file);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts the requests that asked for a byte range, which is how the test tells reads over the
// network from reads of the local cache.
size_t CountRanges(const KxTestHttpServer& server) {
    size_t count = 0;
    for (const KxTestHttpRequest& request : server.Requests()) count += request.Header("Range") != nullptr;
    return count;
}

class RemoteChunkFileTest : public ::testing::Test {
protected:
    RemoteChunkFileTest() {
        KxUAppInfo::Init();
        appInfo.folder = std::u16string(data.Path().begin(), data.Path().end());
        KxUFileURL::Init();
        KxUChunkStream::Init();
        // After the session's own provider, which the chunk stream's components install.
        KxUAppInfo::SetProvider(&appInfo);
        // Replaces the network check with a fixed yes, so the test does not depend on the machine
        // being online.
        KxUNetworkConnection::SetProbeRoutine([] { return true; });
        // With its own clock the test can move time forward at once instead of waiting for the
        // pause that background loading needs.
        KxUSysTime::SetTestClock(&clock);
        KxUHttpSettings settings;
        settings.connectTimeoutMs = 3000;
        settings.stallSeconds = 2;
        KxUHttpFileProtocol::Get()->SetSettings(settings);
    }
    ~RemoteChunkFileTest() override {
        // The clock is a member of this fixture, so it must be detached before it is destroyed.
        // The components then end in the reverse order of their start.
        KxUSysTime::SetTestClock(nullptr);
        KxUNetworkConnection::SetProbeRoutine(nullptr);
        KxUChunkStream::Term();
        KxUFileURL::Terminate();
        KxUAppInfo::Term();
    }

    // Opens the container by URL and checks every chunk against what was written.
    void ReadBack(KxUFileURL* handle) {
        // The handle stays the caller's to release. A failed ASSERT leaves just this helper, so
        // the test goes on after it.
        KxUChunkFileURLHandle file(handle);
        EXPECT_EQ(file.GetURL(), handle);
        EXPECT_EQ(uint64_t(file.GetLength()), handle->size);
        WordsReader reader(&file);
        ASSERT_TRUE(reader.Open()) << reader.GetError();
        ASSERT_EQ(reader.GetChunkCount(), 4);
        ASSERT_TRUE(reader.ReadAll(nullptr, 0, 1)) << reader.GetError();
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(kNames[i]);
            const int32_t at = reader.FindChunk(kNames[i]);
            ASSERT_GE(at, 0);
            EXPECT_TRUE(static_cast<WordsReadChunk*>(reader.GetChunk(at))->words ==
                        Words(uint32_t(i + 1), kCounts[i]));
        }
    }

    // libcurl reads http_proxy from the environment, and a proxy set there would receive the
    // requests meant for the loopback server.
    KxTestScopedEnv noProxy{"http_proxy", nullptr};
    KxTestTempDir data;
    FolderAppInfo appInfo;
    KxUSysTimeTestClock clock{1000000, 0, 0, 1000};
};

TEST_F(RemoteChunkFileTest, ContainerStreamsIntoTheCacheAndOpensLocallyOnceComplete) {
    KxTestTempDir source;
    const std::string bytes = WriteContainer(source.File("plant.zor"));
    // More than 262144 bytes, so the container spans several cache blocks and a few reads cannot
    // fetch it whole.
    ASSERT_GT(bytes.size(), 4u * 65536);
    KxTestHttpRoutes routes;
    routes.AddFile("/models/plant.zor", bytes, "\"v7\"", "Sun, 06 Nov 1994 08:49:37 GMT");
    KxTestHttpServer server;
    server.Start(routes.Handler());
    const std::string text = server.BaseUrl() + "/models/plant.zor";
    const std::u16string url(text.begin(), text.end());
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();

    KxUFileURL* handle = manager->Acquire(url.c_str(), nullptr, 1, 3);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->HasDownload());
    EXPECT_EQ(handle->size, bytes.size());
    ReadBack(handle);
    const size_t onDemand = CountRanges(server);
    EXPECT_GT(onDemand, 0u);
    // The rest arrives in the background once reading has paused.
    clock.tickCount += 6000;
    // The bound turns a download that never finishes into a failed assertion instead of a hang.
    for (int i = 0; i < 2000000 && !handle->download->IsComplete(); ++i) manager->Idle();
    ASSERT_TRUE(handle->download->IsComplete());
    // Keeps going until Idle has no more work, so the cache files are in their final state before
    // they are checked.
    while (manager->Idle()) {
    }
    // Copied before Release, after which the handle must not be used.
    const fs::path backing = std::string(handle->backingPath.GetData(),
                                         handle->backingPath.GetData() + handle->backingPath.GetLength());
    manager->Release(handle);

    const fs::path folder = backing.parent_path();
    EXPECT_EQ(backing.filename(), "data_.zor");
    EXPECT_EQ(folder.parent_path().filename(), "plant.zor");
    EXPECT_EQ(folder.parent_path().parent_path(), fs::path(data.File("LocalCache")));
    for (const char* name : {"data_.zor", "data.streamdata", "data.dizerurazir"})
        EXPECT_TRUE(fs::exists(folder / name));
    {
        std::ifstream in(backing, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) ==
                    bytes);
    }

    // The second opening must leave this count unchanged: the file is complete, so its bytes come
    // from disk.
    const size_t ranges = CountRanges(server);
    handle = manager->Acquire(url.c_str(), nullptr, 1, 3);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->readOnly);
    ReadBack(handle);
    manager->Release(handle);
    EXPECT_EQ(CountRanges(server), ranges);
}

}  // namespace

}  // namespace http_chunk_file_test
