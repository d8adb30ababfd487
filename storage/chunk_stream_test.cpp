#include "storage/chunk_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/progress.h"
#include "storage/blowfish_filter.h"
#include "storage/chunk_file.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A typed body: a text, a count and that many numbers, and a real.
struct Body {
    std::string text;
    std::vector<int32_t> numbers;
    double real = 0;
    bool operator==(const Body&) const = default;
};

Body MakeBody(const char* text, int32_t count) {
    Body body{text, std::vector<int32_t>(size_t(count)), count * 0.25};
    for (int32_t i = 0; i < count; ++i) body.numbers[size_t(i)] = i * 37 - 5;
    return body;
}

class TestWriteChunk : public KxUWriteChunk {
public:
    TestWriteChunk(KxUWriteChunkStream* owner, const char* name, Body chunkBody, uint64_t estimate = 0)
        : KxUWriteChunk(owner, name), body(std::move(chunkBody)), m_estimate(estimate) {}

    void WriteBody(KxUWriteStream& out) override {
        out.WriteString(body.text.c_str());
        out.WriteInt32Value(int32_t(body.numbers.size()));
        out.WriteInt32Array(body.numbers.data(), int32_t(body.numbers.size()));
        out.WriteDoubleValue(body.real);
    }
    uint64_t GetSizeEstimate() override { return m_estimate; }

    Body body;

private:
    uint64_t m_estimate;
};

class TestReadChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;

    void ReadBody(KxUReadStream& in) override {
        KxUString8 text;
        in.ReadString(text);
        body.text = text.GetData() ? text.GetData() : "";
        body.numbers.resize(size_t(in.ReadCountMax(1 << 24)));
        in.ReadInt32Array(body.numbers.data(), int32_t(body.numbers.size()));
        body.real = in.ReadDoubleValue();
    }

    Body body;
};

// Knows every name but "mystery".
class TestReader : public KxUReadChunkStream {
public:
    using KxUReadChunkStream::KxUReadChunkStream;
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, "mystery") == 0 ? nullptr : new TestReadChunk(this, name);
    }
    TestReadChunk* Get(const char* name) {
        const int32_t at = FindChunk(name);
        return at < 0 ? nullptr : static_cast<TestReadChunk*>(GetChunk(at));
    }
};

class RecordingProgress : public KxUProgress {
public:
    bool Update(double fraction) override {
        fractions.push_back(fraction);
        return int32_t(fractions.size()) != cancelAt;
    }
    bool Ascends() const {
        for (size_t i = 0; i < fractions.size(); ++i) {
            if (fractions[i] < 0 || fractions[i] > 1 || (i && fractions[i] < fractions[i - 1])) return false;
        }
        return true;
    }
    std::vector<double> fractions;
    int32_t cancelAt = -1;
};

Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What a test container holds and how it is written.
struct Layout {
    int32_t version = 7;
    int32_t text = 0;
    bool keyed = true;        // a chunk "keyed" under the key "secret"
    bool ownSettings = true;  // a chunk "own" whose stream is typed, unlike the container
    bool mystery = false;     // a chunk whose name the reader does not know
    int32_t numbers = 3000;
};

struct Written {
    bool ok = false;
    int32_t error = 0;
    std::string failed;
};

Written WriteContainer(const std::string& path, const Layout& layout, KxUProgress* progress = nullptr,
                       uint64_t start = 0) {
    FILE* file = fopen(path.c_str(), "w+b");
    Written result;
    if (!file) return result;
    {
        KxUChunkFileHandle handle(file);
        if (start) handle.Seek(start);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(layout.version);
        out.stream.text = layout.text;
        result.ok = out.Open();
        new TestWriteChunk(&out, "plain", MakeBody("plain text", layout.numbers),
                           4 * uint64_t(layout.numbers));
        if (layout.keyed) {
            auto* keyed = new TestWriteChunk(&out, "keyed", MakeBody("hidden", 30000), 120000);
            keyed->keyText.Assign("secret");
        }
        if (layout.ownSettings) {
            auto* own = new TestWriteChunk(&out, "own", MakeBody("typed", 100), 400);
            own->stream.typed = 1;
        }
        if (layout.mystery) new TestWriteChunk(&out, "mystery", MakeBody("?", 5));
        result.ok = result.ok && out.WriteChunks(progress) && out.Close();
        result.error = out.GetError();
        if (out.GetFailedChunk()) result.failed = out.GetFailedChunk()->name.GetData();
    }
    fclose(file);
    return result;
}

// Opens path with a reader, hands it to check, and closes the file.
template <typename Check>
void WithReader(const std::string& path, Check check, uint64_t start = 0) {
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        if (start) handle.Seek(start);
        TestReader in(&handle);
        check(in);
    }
    fclose(file);
}

int32_t OpenError(const std::string& path) {
    int32_t error = -1;
    WithReader(path, [&](TestReader& in) {
        in.Open();
        error = in.GetError();
    });
    return error;
}

class ChunkStream : public ::testing::Test {
protected:
    void SetUp() override { KxUChunkStream::Init(); }
    void TearDown() override { KxUChunkStream::Term(); }

    const KxTestRuntimeScope m_runtime;
    const KxTestTempDir m_dir;
};

void ExpectContents(TestReader& in, const Layout& layout) {
    ASSERT_TRUE(in.Open()) << in.GetError();
    EXPECT_EQ(in.GetVersion(), layout.version);
    TestReadChunk* plain = in.Get("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags, layout.text ? 0u : 1u);
    if (layout.keyed) in.Get("keyed")->keyText.Assign("secret");
    ASSERT_TRUE(in.ReadAll(nullptr, 0, 1)) << in.GetError();
    EXPECT_EQ(plain->body, MakeBody("plain text", layout.numbers));
    if (layout.keyed) {
        EXPECT_EQ(in.Get("keyed")->flags, 3u);
        EXPECT_EQ(in.Get("keyed")->body, MakeBody("hidden", 30000));
    }
    if (layout.ownSettings) {
        EXPECT_EQ(in.Get("own")->flags, 0u);
        EXPECT_EQ(in.Get("own")->body, MakeBody("typed", 100));
    }
}

}  // namespace

TEST_F(ChunkStream, RoundTripsEveryBinaryVersion) {
    for (int32_t version = 0; version <= 7; ++version) {
        SCOPED_TRACE(version);
        Layout layout;
        layout.version = version;
        layout.keyed = version >= 1;
        const std::string path = m_dir.File("v" + std::to_string(version));
        const Written written = WriteContainer(path, layout);
        ASSERT_TRUE(written.ok) << written.error;
        const Bytes bytes = Load(path);
        char header[7];
        std::snprintf(header, sizeof header, "B-%03d\n", version + 1);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), header);
        if (version == 7) {
            EXPECT_EQ(std::string(bytes.end() - 6, bytes.end()), header);
        }
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("hidden"), std::string::npos);
        WithReader(path, [&](TestReader& in) { ExpectContents(in, layout); });
    }
}

TEST_F(ChunkStream, Version7AppendsBatchesThatCloseCovers) {
    const std::string path = m_dir.File("batches");
    FILE* file = fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(7);
        ASSERT_TRUE(out.Open());
        new TestWriteChunk(&out, "one", MakeBody("1", 10));
        new TestWriteChunk(&out, "two", MakeBody("2", 20000));
        ASSERT_TRUE(out.WriteChunks(nullptr));
        new TestWriteChunk(&out, "three", MakeBody("3", 30));
        ASSERT_TRUE(out.WriteChunks(nullptr));
        ASSERT_TRUE(out.WriteChunks(nullptr));  // an empty batch
        ASSERT_TRUE(out.Close());
    }
    fclose(file);
    WithReader(path, [](TestReader& in) {
        ASSERT_TRUE(in.Open());
        ASSERT_EQ(in.GetChunkCount(), 3);
        EXPECT_EQ(in.GetChunk(1)->offset, in.GetChunk(0)->offset + in.GetChunk(0)->size);
        EXPECT_EQ(in.GetChunk(2)->offset, in.GetChunk(1)->offset + in.GetChunk(1)->size);
        EXPECT_EQ(in.GetTablePosition(), in.GetChunk(2)->offset + in.GetChunk(2)->size);
        ASSERT_TRUE(in.ReadAll(nullptr, 0, 1));
        EXPECT_EQ(in.Get("two")->body, MakeBody("2", 20000));
        EXPECT_EQ(in.Get("three")->body, MakeBody("3", 30));
    });
}

TEST_F(ChunkStream, BelowVersion7ASecondBatchIsRefused) {
    const std::string path = m_dir.File("once");
    FILE* file = fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(3);
        ASSERT_TRUE(out.Open());
        new TestWriteChunk(&out, "one", MakeBody("1", 10));
        ASSERT_TRUE(out.WriteChunks(nullptr));
        const int64_t end = handle.Tell();
        new TestWriteChunk(&out, "two", MakeBody("2", 10));
        EXPECT_FALSE(out.WriteChunks(nullptr));
        EXPECT_EQ(handle.Tell(), end);
        EXPECT_TRUE(out.Close());
    }
    fclose(file);
    WithReader(path, [](TestReader& in) {
        ASSERT_TRUE(in.Open());
        EXPECT_EQ(in.GetChunkCount(), 1);
    });
}

TEST_F(ChunkStream, AnEmptyContainerIsValidInEveryVersion) {
    for (int32_t version = 0; version <= 7; ++version) {
        SCOPED_TRACE(version);
        const std::string path = m_dir.File("empty" + std::to_string(version));
        FILE* file = fopen(path.c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        {
            KxUChunkFileHandle handle(file);
            KxUWriteChunkStream out(&handle);
            out.SetVersion(version);
            ASSERT_TRUE(out.Open());
            ASSERT_TRUE(out.WriteChunks(nullptr));
            ASSERT_TRUE(out.Close());
        }
        fclose(file);
        WithReader(path, [](TestReader& in) {
            ASSERT_TRUE(in.Open()) << in.GetError();
            EXPECT_EQ(in.GetChunkCount(), 0);
            EXPECT_TRUE(in.ReadAll(nullptr, 0, 1));
        });
        if (version == 7) {
            // The check words decipher to the Adler-32 value of nothing in both halves.
            const Bytes bytes = Load(path);
            uint8_t key[32];
            KxUChunkStream::GetCheckKey(key);
            KxUBlowfishFilter cipher;
            cipher.SetKey(32, key);
            uint8_t block[8];
            cipher.DecipherBlock(bytes.data() + bytes.size() - 6 - 8 - 8, block);
            const uint8_t one[8] = {1, 0, 0, 0, 1, 0, 0, 0};
            EXPECT_EQ(std::memcmp(block, one, 8), 0);
        }
    }
}

TEST_F(ChunkStream, UnknownNamesBecomeUnknownChunksThatAreNeverRead) {
    const std::string path = m_dir.File("mystery");
    Layout layout;
    layout.mystery = true;
    layout.keyed = false;
    ASSERT_TRUE(WriteContainer(path, layout).ok);
    WithReader(path, [](TestReader& in) {
        ASSERT_TRUE(in.Open());
        const int32_t at = in.FindChunk("mystery");
        ASSERT_GE(at, 0);
        KxUReadChunk* mystery = in.GetChunk(at);
        EXPECT_NE(dynamic_cast<KxUUnknownChunk*>(mystery), nullptr);
        EXPECT_TRUE(mystery->isUnknown && mystery->isRead && mystery->isPrefetched);
        EXPECT_GT(mystery->size, 0u);
        EXPECT_EQ(in.GetTotalSize(0), in.GetTotalSize(1) + mystery->size);
        RecordingProgress progress;
        ASSERT_TRUE(in.ReadAll(&progress, 0, 1));
        EXPECT_EQ(in.GetTotalSize(1), 0u);
        ASSERT_FALSE(progress.fractions.empty());
        EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);
        EXPECT_EQ(in.FindChunk("absent"), -1);
    });
}

TEST_F(ChunkStream, DescribesChunks) {
    const std::string path = m_dir.File("describe");
    Layout layout;
    layout.keyed = false;
    layout.ownSettings = false;
    ASSERT_TRUE(WriteContainer(path, layout).ok);
    WithReader(path, [](TestReader& in) {
        ASSERT_TRUE(in.Open());
        KxUReadChunk* plain = in.GetChunk(0);
        KxUString text;
        plain->Describe(text);
        KxUString8 narrow;
        KxUString8::FromWideUtf8(text.GetData(), &narrow, true);
        EXPECT_EQ(std::string(narrow.GetData()), "Chunk plain, " + std::to_string(plain->size) + " bytes\n");
        plain->headerSize = 8;
        plain->Describe(text);
        KxUString8::FromWideUtf8(text.GetData(), &narrow, true);
        EXPECT_NE(std::string(narrow.GetData()).find("bytes (8 header, 0 footer)\n"), std::string::npos);
        plain->DescribeContents(text);
        EXPECT_EQ(text.GetLength(), 0);
    });
}
