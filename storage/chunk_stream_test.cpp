/*
 * Writes chunk containers into a temporary directory, opens them again with a reader and compares
 * what comes back with the bodies that went in. A Layout says what a container holds,
 * WriteContainer builds it from that, and WithReader lends an opened file to a check, so many
 * tests are a Layout plus a list of expectations. Other tests load the written file as raw bytes,
 * change or cut them, save them and expect a given error code from Open or ReadAll. The byte
 * positions used there are worked out from the container's layout. The fixture brackets each test
 * with Init and Term.
 */
#include "storage/chunk_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/blowfish_filter.h"
#include "storage/chunk_file.h"
#include "storage/progress.h"
#include "storage/z_filter.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace chunk_stream_test {

namespace {

using Bytes = std::vector<uint8_t>;

// A typed body: a text, a count and that many numbers, and a real.
struct Body {
    std::string text;
    // Written as a count followed by the elements, so an empty vector is a valid body.
    std::vector<int32_t> numbers;
    // Compared exactly by the defaulted operator==; MakeBody picks quarters, which a double holds
    // without rounding.
    double real = 0;
    bool operator==(const Body&) const = default;
};

// The result depends on the arguments alone, so a test can rebuild the expected body instead of
// keeping the one it wrote. MakeBody("1", 10) gives the numbers -5, 32, 69 and so on up to 328,
// and the real 2.5. The golden files hold such bodies, so a change to this formula makes them
// differ.
Body MakeBody(const char* text, int32_t count) {
    Body body{text, std::vector<int32_t>(size_t(count)), count * 0.25};
    for (int32_t i = 0; i < count; ++i) body.numbers[size_t(i)] = i * 37 - 5;
    return body;
}

// Created with a bare new in the tests: the base constructor appends the chunk to its owner, whose
// sink owns the list, so nobody here deletes one.
class TestWriteChunk : public KxUWriteChunk {
public:
    TestWriteChunk(KxUWriteChunkStream* owner, const char* name, Body chunkBody, uint64_t estimate = 0)
        : KxUWriteChunk(owner, name), body(std::move(chunkBody)), m_estimate(estimate) {}

    // The order and kind of these four values is the body's whole format; TestReadChunk::ReadBody
    // has to read them in the same order.
    void WriteBody(KxUWriteStream& out) override {
        out.WriteString(body.text.c_str());
        out.WriteInt32Value(int32_t(body.numbers.size()));
        out.WriteInt32Array(body.numbers.data(), int32_t(body.numbers.size()));
        out.WriteDoubleValue(body.real);
    }
    uint64_t GetSizeEstimate() override { return m_estimate; }

    Body body;

private:
    // The tests pass four bytes per number and leave out the text, the count and the real. That is
    // close enough, since the estimate only scales the progress fractions.
    uint64_t m_estimate;
};

// Keeps the decoded body after the read, so that a test can compare it for as long as the reader
// that owns the chunk is alive.
class TestReadChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;

    void ReadBody(KxUReadStream& in) override {
        KxUString8 text;
        in.ReadString(text);
        // GetData may give null, from which a std::string must not be constructed, so null becomes
        // the empty text.
        body.text = text.GetData() ? text.GetData() : "";
        // The vector gets its size before the array is read, because ReadInt32Array fills its
        // storage in place. The count comes from the file, hence the bound of 1 << 24 (16777216)
        // elements.
        body.numbers.resize(size_t(in.ReadCountMax(1 << 24)));
        in.ReadInt32Array(body.numbers.data(), int32_t(body.numbers.size()));
        body.real = in.ReadDoubleValue();
    }

    Body body;
};

// Knows every name but "mystery", and the compression filter.
class TestReader : public KxUReadChunkStream {
public:
    explicit TestReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        // The reader is only given a pointer to the filter; the object stays a member of this
        // class.
        stream.availableFilters.PushBack(&m_zip);
    }
    // Null is the answer that makes Open record a KxUUnknownChunk for the entry. For other names
    // the new chunk passes to the reader's list.
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, "mystery") == 0 ? nullptr : new TestReadChunk(this, name);
    }
    // Must not be asked for "mystery": that entry is a KxUUnknownChunk, and the cast to
    // TestReadChunk would be wrong. An absent name gives null.
    TestReadChunk* Get(const char* name) {
        const int32_t at = FindChunk(name);
        return at < 0 ? nullptr : static_cast<TestReadChunk*>(GetChunk(at));
    }

private:
    KxUZFilter m_zip{65536};
};

class RecordingProgress : public KxUProgress {
public:
    // Counts the current call before comparing, so cancelAt = 2 answers true to the first report
    // and false to the second. With -1 no count ever matches and nothing is cancelled.
    bool Update(double fraction) override {
        fractions.push_back(fraction);
        return int32_t(fractions.size()) != cancelAt;
    }
    // Equal neighbours pass, since two reports may fall on the same fraction. An empty list passes
    // too, which is why the tests also look at how many reports came.
    bool Ascends() const {
        for (size_t i = 0; i < fractions.size(); ++i) {
            if (fractions[i] < 0 || fractions[i] > 1 || (i && fractions[i] < fractions[i - 1])) return false;
        }
        return true;
    }
    std::vector<double> fractions;
    int32_t cancelAt = -1;
};

// A file that cannot be opened gives an empty vector, so callers compare or check the size before
// they index into it.
Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates first: the tests save shorter versions over longer ones under one path, and a leftover
// tail would spoil them.
void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What a test container holds and how it is written.
struct Layout {
    int32_t version = 7;
    // Zero writes the binary form and one the text form, which also decides between "B-" and "A-"
    // in the header line.
    int32_t text = 0;
    bool keyed = true;        // a chunk "keyed" under the key "secret"
    bool ownSettings = true;  // a chunk "own" whose stream is typed, unlike the container
    bool mystery = false;     // a chunk whose name the reader does not know
    bool packed = false;      // a chunk "packed" with "kxz" settings of its own
    bool compressed = false;  // "kxz" in the container's settings
    int32_t numbers = 3000;
    // At four bytes each this is 120000 bytes, more than one 64 KiB block, so the enciphered chunk
    // crosses a block boundary.
    int32_t keyedNumbers = 30000;
};

// The outcome of a write, copied out so that it outlives the stream and its chunks.
struct Written {
    bool ok = false;
    int32_t error = 0;
    std::string failed;
};

// Returns a result with ok false and error 0 when the file itself cannot be created. A start other
// than zero leaves a gap in front of the container, whose offsets still count from the beginning
// of the file.
Written WriteContainer(const std::string& path, const Layout& layout, KxUProgress* progress = nullptr,
                       uint64_t start = 0) {
    FILE* file = fopen(path.c_str(), "w+b");
    Written result;
    if (!file) return result;
    {
        // The inner block ends the stream and the handle before fclose, because both still refer
        // to the open file.
        KxUChunkFileHandle handle(file);
        if (start) handle.Seek(start);
        // Both filters are declared before the stream, so they are destroyed after it; the streams
        // only hold pointers to them.
        KxUZFilter zip(65536);
        KxUZFilter ownZip(65536);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(layout.version);
        out.stream.text = layout.text;
        if (layout.compressed) out.stream.filters.PushBack(&zip);
        // A failed Open does not end the function: the chunks are still constructed, but the
        // condition below then skips WriteChunks and Close and the error is still collected.
        result.ok = out.Open();
        new TestWriteChunk(&out, "plain", MakeBody("plain text", layout.numbers),
                           4 * uint64_t(layout.numbers));
        if (layout.keyed) {
            auto* keyed = new TestWriteChunk(&out, "keyed", MakeBody("hidden", layout.keyedNumbers),
                                             4 * uint64_t(layout.keyedNumbers));
            keyed->keyText.Assign("secret");
        }
        if (layout.ownSettings) {
            auto* own = new TestWriteChunk(&out, "own", MakeBody("typed", 100), 400);
            // One differing setting is enough to stop the chunk from sharing the container's
            // settings, so its flags come out as 0.
            own->stream.typed = 1;
        }
        if (layout.mystery) new TestWriteChunk(&out, "mystery", MakeBody("?", 5));
        if (layout.packed) {
            auto* packed = new TestWriteChunk(&out, "packed", MakeBody("packed", 5000), 20000);
            // Emptying the list first leaves exactly one filter on this chunk, whether or not the
            // container is compressed as well.
            packed->stream.filters.Resize(0);
            packed->stream.filters.PushBack(&ownZip);
        }
        // The operands run left to right and stop at the first failure, so Close is not called
        // after a failed WriteChunks.
        result.ok = result.ok && out.WriteChunks(progress) && out.Close();
        result.error = out.GetError();
        // The name is copied because the failed chunk belongs to the stream, which is gone when
        // the block ends.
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
        // As in WriteContainer, the block destroys the reader and the handle before the file is
        // closed. Chunk pointers taken inside check must therefore not be kept after it returns.
        KxUChunkFileHandle handle(file);
        if (start) handle.Seek(start);
        TestReader in(&handle);
        check(in);
    }
    fclose(file);
}

int32_t OpenError(const std::string& path) {
    // Starts at -1, which is no error code, so a file that could not be opened matches neither an
    // expected code nor the 0 of success.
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

    // Declared first, so the runtime is up before the directory is made and goes down after it is
    // removed. Init and Term run inside that span.
    const KxTestRuntimeScope m_runtime;
    const KxTestTempDir m_dir;
};

// Opens the reader itself, so callers hand it a fresh one. A failed ASSERT leaves only this
// function, not the calling test.
void ExpectContents(TestReader& in, const Layout& layout) {
    ASSERT_TRUE(in.Open()) << in.GetError();
    EXPECT_EQ(in.GetVersion(), layout.version);
    TestReadChunk* plain = in.Get("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags, layout.text ? 0u : 1u);
    // The key text goes in between Open, which creates the records, and ReadAll, which fails on an
    // enciphered chunk without one.
    if (layout.keyed) in.Get("keyed")->keyText.Assign("secret");
    ASSERT_TRUE(in.ReadAll(nullptr, 0, 1)) << in.GetError();
    EXPECT_EQ(plain->body, MakeBody("plain text", layout.numbers));
    if (layout.keyed) {
        // 3 is both flags together: the chunk shares the container's settings (1) and is
        // enciphered (2).
        EXPECT_EQ(in.Get("keyed")->flags, 3u);
        EXPECT_EQ(in.Get("keyed")->body, MakeBody("hidden", layout.keyedNumbers));
    }
    if (layout.ownSettings) {
        EXPECT_EQ(in.Get("own")->flags, 0u);
        EXPECT_EQ(in.Get("own")->body, MakeBody("typed", 100));
    }
    if (layout.packed) {
        // When a binary container is compressed too, this chunk's "kxz" settings equal the
        // container's, so it shares them and gets flag 1. Otherwise, and in text form, it carries
        // its own header line and gets 0.
        EXPECT_EQ(in.Get("packed")->flags, layout.compressed && !layout.text ? 1u : 0u);
        EXPECT_EQ(in.Get("packed")->body, MakeBody("packed", 5000));
    }
}

// Writes the container and checks its header line, and in version 7 the trailer's copy of it:
// "B-" or "A-" and the version plus one.
Bytes WriteWithHeaders(const std::string& path, const Layout& layout) {
    const Written written = WriteContainer(path, layout);
    // EXPECT and ADD_FAILURE stand here because the fatal ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(written.ok) << written.error;
    const Bytes bytes = Load(path);
    char header[16];
    // Always six characters, for example "B-008\n" for a binary version 7 container.
    std::snprintf(header, sizeof header, "%s%03d\n", layout.text ? "A-" : "B-", layout.version + 1);
    // Twelve bytes are the least at which the six at the front and the six at the end can both be
    // compared without overlapping.
    if (bytes.size() < 12) {
        ADD_FAILURE() << "no container";
        return bytes;
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), header);
    if (layout.version == 7) {
        EXPECT_EQ(std::string(bytes.end() - 6, bytes.end()), header);
    }
    return bytes;
}

}  // namespace

// Which optional chunks appear depends on form and version: binary containers from version 1 carry
// the keyed chunk, text ones the packed chunk, and the text containers of odd versions are
// compressed as a whole.
TEST_F(ChunkStream, RoundTripsEveryVersionInBothForms) {
    for (const int32_t text : {0, 1}) {
        for (int32_t version = 0; version <= 7; ++version) {
            SCOPED_TRACE(std::to_string(text) + " " + std::to_string(version));
            Layout layout;
            layout.version = version;
            layout.text = text;
            // The cipher filter needs windows of whole blocks, which an unpadded text header does
            // not leave: text containers carry no keyed chunks.
            layout.keyed = !text && version >= 1;
            layout.packed = text != 0;
            layout.compressed = text && version % 2 == 1;
            const std::string path = m_dir.File((text ? "t" : "v") + std::to_string(version));
            const Bytes bytes = WriteWithHeaders(path, layout);
            // The word is the text of the keyed chunk's body. Finding it in the file would mean
            // that the body was stored in clear.
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("hidden"), std::string::npos);
            WithReader(path, [&](TestReader& in) { ExpectContents(in, layout); });
        }
    }
}

// Arrays long enough to bypass the block sink's buffer, read in file order and out of it.
TEST_F(ChunkStream, LongArraysRoundTripInEveryVersion) {
    for (int32_t version : {0, 2, 6, 7}) {
        SCOPED_TRACE(version);
        Layout layout;
        layout.version = version;
        layout.keyed = version >= 1;
        // 70001 numbers take 280004 bytes, more than four blocks of 65536.
        layout.numbers = 70001;
        layout.packed = true;
        const std::string path = m_dir.File("long" + std::to_string(version));
        const Written written = WriteContainer(path, layout);
        ASSERT_TRUE(written.ok) << written.error;
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open());
            // "own" lies behind "plain" and "keyed" in the file but is read first. The ReadAll
            // that follows has to go back for the earlier chunks and leave out the one already
            // read.
            ASSERT_TRUE(in.Get("own")->Read(nullptr, 0, 1)) << in.GetError();
            EXPECT_EQ(in.Get("own")->body, MakeBody("typed", 100));
            if (layout.keyed) in.Get("keyed")->keyText.Assign("secret");
            ASSERT_TRUE(in.ReadAll(nullptr, 0, 1)) << in.GetError();
            EXPECT_EQ(in.Get("plain")->body, MakeBody("plain text", 70001));
            EXPECT_EQ(in.Get("packed")->body, MakeBody("packed", 5000));
        });
    }
}

// Chunks constructed between two WriteChunks calls form one batch, and a single Close lists them
// all in the table.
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
        // Batches leave no gap: each chunk starts where the one before it ends, also across the
        // border between the first and second batch. The table follows the last chunk directly, so
        // the empty batch added no bytes either.
        EXPECT_EQ(in.GetChunk(1)->offset, in.GetChunk(0)->offset + in.GetChunk(0)->size);
        EXPECT_EQ(in.GetChunk(2)->offset, in.GetChunk(1)->offset + in.GetChunk(1)->size);
        EXPECT_EQ(in.GetTablePosition(), in.GetChunk(2)->offset + in.GetChunk(2)->size);
        ASSERT_TRUE(in.ReadAll(nullptr, 0, 1));
        EXPECT_EQ(in.Get("two")->body, MakeBody("2", 20000));
        EXPECT_EQ(in.Get("three")->body, MakeBody("3", 30));
    });
}

// A refused batch must leave the file as the first one left it, and the container must still close
// and open with one chunk.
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
        // Taken after the first batch; the same position after the refused call shows that it
        // wrote nothing.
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

// WriteChunks is still called with no chunks at all.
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
            // Counted back from the end of the file: six bytes of header copy, eight of table
            // position, then the eight-byte block that holds the check words. In a file of N bytes
            // it starts at N - 22.
            cipher.DecipherBlock(bytes.data() + bytes.size() - 6 - 8 - 8, block);
            const uint8_t one[8] = {1, 0, 0, 0, 1, 0, 0, 0};
            EXPECT_EQ(std::memcmp(block, one, 8), 0);
        }
    }
}

// The unknown entry stays in the list and can be found by name, but takes no part in reading or in
// the progress total.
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
        // Such a chunk is marked as read and fetched from the start, which keeps ReadAll and the
        // prefetch calls away from it.
        EXPECT_TRUE(mystery->isUnknown && mystery->isRead && mystery->isPrefetched);
        EXPECT_GT(mystery->size, 0u);
        // GetTotalSize(0) counts every chunk and GetTotalSize(1) only the unread ones. Before any
        // read the two differ by exactly the unknown chunk.
        EXPECT_EQ(in.GetTotalSize(0), in.GetTotalSize(1) + mystery->size);
        RecordingProgress progress;
        ASSERT_TRUE(in.ReadAll(&progress, 0, 1));
        EXPECT_EQ(in.GetTotalSize(1), 0u);
        ASSERT_FALSE(progress.fractions.empty());
        // The fraction still reaches 1, which it would not if the skipped bytes were part of the
        // total.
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
        // Set by hand on the record: the container written here has no multi-chunk, yet the longer
        // wording needs index sizes.
        plain->headerSize = 8;
        plain->Describe(text);
        KxUString8::FromWideUtf8(text.GetData(), &narrow, true);
        // Searched for instead of compared whole, because text already held the line of the first
        // Describe.
        EXPECT_NE(std::string(narrow.GetData()).find("bytes (8 header, 0 footer)\n"), std::string::npos);
        plain->DescribeContents(text);
        // The text was not empty before this call, so length 0 shows that the old content was
        // dropped.
        EXPECT_EQ(text.GetLength(), 0);
    });
}

namespace {

// Reads the lowest byte first, whatever the byte order of the machine: the bytes 34 12 followed by
// six zeros give 0x1234. The caller makes sure that eight bytes are there.
uint64_t Load64(const Bytes& bytes, size_t at) {
    uint64_t value = 0;
    for (int32_t i = 7; i >= 0; --i) value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// The inverse of Load64; it overwrites eight bytes in place and does not grow the vector.
void Store64(Bytes& bytes, size_t at, uint64_t value) {
    for (int32_t i = 0; i < 8; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Rounds the distance from base up, not the position itself, since a section need not start at an
// aligned file offset. With base 14, at 27 and alignment 4 the distance 13 becomes 16 and the
// result is 30.
size_t AlignFrom(size_t base, size_t at, size_t alignment) {
    return base + (at - base + alignment - 1) / alignment * alignment;
}

// Where a section names a chunk, and where that entry's flags, offset and size lie.
struct Entry {
    size_t name;
    size_t flags;
    size_t offset;
    size_t size;
};

// A plain byte search from the start of the section, so the name must not occur there any earlier.
// If it is missing, name is npos and the other fields mean nothing; the caller checks that first.
Entry FindEntry(const Bytes& bytes, size_t section, const std::string& name) {
    const std::string text(bytes.begin(), bytes.end());
    Entry entry{};
    entry.name = text.find(name, section);
    // For a name that ends 7 bytes into the section, the flags lie at 8, the offset at 16 (12
    // rounded up to 8) and the size at 24. Offset and size are used for version 7 only; earlier
    // versions keep their offsets in the table.
    entry.flags = AlignFrom(section, entry.name + name.size(), 4);
    entry.offset = AlignFrom(section, entry.flags + 4, 8);
    entry.size = entry.offset + 8;
    return entry;
}

// The last fourteen bytes are the eight-byte table position and the six-byte header copy.
uint64_t TablePosition7(const Bytes& bytes) {
    return Load64(bytes, bytes.size() - 6 - 8);
}

}  // namespace

// Changes one bit in each kind of table field and expects error 9, the failed check. Version 0 has
// no check words, so there the test only demands that this code does not appear.
TEST_F(ChunkStream, TamperedTablesFailTheirCheck) {
    Layout layout;
    layout.numbers = 10;
    layout.keyedNumbers = 20;
    for (int32_t version : {0, 1, 2, 6, 7}) {
        SCOPED_TRACE(version);
        layout.version = version;
        layout.keyed = version >= 1;
        const std::string path = m_dir.File("tamper" + std::to_string(version));
        ASSERT_TRUE(WriteContainer(path, layout).ok);
        const Bytes original = Load(path);
        // Width of the position field behind the six-byte header; the section starts right after
        // it, at 14 or at 10.
        const size_t field = version >= 2 ? 8 : 4;
        const size_t section = version == 7 ? size_t(TablePosition7(original)) : 6 + field;
        const Entry entry = FindEntry(original, section, "own");
        ASSERT_NE(entry.name, std::string::npos);
        // Eight bytes are loaded in either case, so below version 2 the mask drops the upper four,
        // which already belong to the section.
        const size_t table =
            version == 7 ? 0 : size_t(Load64(original, 6) & (version >= 2 ? ~0ull : 0xFFFFFFFFull));
        // From version 1 on, eight bytes of check words stand before the first offset.
        const size_t firstOffset = table + (version >= 1 ? 8 : 0);

        struct Case {
            const char* name;
            size_t at;
            bool applies;
        };
        const Case cases[] = {
            {"name", entry.name + 1, true},
            {"flags", entry.flags + 2, true},
            {"offset", version == 7 ? entry.offset : firstOffset, true},
            {"size", entry.size, version == 7},
        };
        for (const Case& c : cases) {
            if (!c.applies) continue;
            SCOPED_TRACE(c.name);
            Bytes bytes = original;
            // A single flipped bit: the w of "own" turns into s, and a zero flags word becomes
            // 0x00040000. Each case starts from a fresh copy, so changes do not add up.
            bytes[c.at] ^= 0x04;
            Save(path, bytes);
            const int32_t error = OpenError(path);
            if (version == 0) {
                EXPECT_NE(error, 9);
            } else {
                EXPECT_EQ(error, 9);
            }
        }
        if (version == 7) {
            Bytes bytes = original;
            // Turns the trailer's "B-008\n" into "B-007\n", which no longer agrees with the header
            // at the front.
            bytes[bytes.size() - 2] = '7';
            Save(path, bytes);
            EXPECT_EQ(OpenError(path), 12);
        }
    }
}

TEST_F(ChunkStream, HeadersSelectTheVersionOrFail) {
    Layout layout;
    layout.version = 2;
    layout.numbers = 10;
    layout.keyedNumbers = 20;
    const std::string path = m_dir.File("headers");
    ASSERT_TRUE(WriteContainer(path, layout).ok);
    const Bytes original = Load(path);
    struct Case {
        const char* header;
        int32_t error;
    };
    // The number is the version plus one, so 000 lies below the lowest version and 009 would be
    // version 8, above the highest. The next two are not three decimal digits. The last is the
    // header as written and shows that the other bytes are good.
    const Case cases[] = {{"B-000\n", 7}, {"B-009\n", 6}, {"B-0x3\n", 7}, {"B-\n\n\n\n", 7}, {"B-003\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Bytes bytes = original;
        std::memcpy(bytes.data(), c.header, 6);
        Save(path, bytes);
        EXPECT_EQ(OpenError(path), c.error);
    }
    // Four bytes are too few for even the six-byte header.
    Save(path, Bytes(original.begin(), original.begin() + 4));
    EXPECT_EQ(OpenError(path), 7);

    // A legacy header: 52 bytes, the number at byte 48. The container is written 46 bytes into
    // the file so that its offsets stay true.
    const std::string legacy = m_dir.File("legacy");
    // With the container at 46, its own six-byte header fills bytes 46 to 51 and so ends exactly
    // where a legacy header of 52 bytes ends. What follows stays in place.
    ASSERT_TRUE(WriteContainer(legacy, layout, nullptr, 46).ok);
    Bytes bytes = Load(legacy);
    std::memset(bytes.data(), 'L', 48);
    std::memcpy(bytes.data() + 48, "003\n", 4);
    Save(legacy, bytes);
    WithReader(legacy, [&](TestReader& in) { ExpectContents(in, layout); });
}

// Recomputes the check words after moving the last chunk's end past the file, so that the failure
// must come from the range check and give 2 instead of 9.
TEST_F(ChunkStream, EntriesOutsideTheFileFailEvenWithMatchingCheckWords) {
    Layout layout;
    layout.version = 2;
    layout.numbers = 10;
    layout.keyedNumbers = 20;
    const std::string path = m_dir.File("range");
    ASSERT_TRUE(WriteContainer(path, layout).ok);
    Bytes bytes = Load(path);
    std::vector<std::pair<std::string, uint32_t>> names;
    std::vector<uint64_t> offsets;
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        for (int32_t i = 0; i < in.GetChunkCount(); ++i) {
            names.emplace_back(in.GetChunk(i)->name.GetData(), in.GetChunk(i)->flags);
            offsets.push_back(in.GetChunk(i)->offset);
        }
    });
    const size_t table = size_t(Load64(bytes, 6));
    // The table holds the check words, one offset per chunk and then the end of the last chunk.
    // With the three chunks here that end field lies at table + 8 + 24.
    const size_t endField = table + 8 + 8 * offsets.size();
    const uint64_t pastEnd = bytes.size() + 100;
    Store64(bytes, endField, pastEnd);
    KxUChecksum check;
    // The order has to match the reader's: name and flags chunk by chunk, then the offsets, then
    // the end offset. Another order gives another value and error 9.
    for (const auto& [name, flags] : names) {
        check.UpdateString8(name.c_str());
        check.UpdateInt32s(&flags, 1);
    }
    for (uint64_t offset : offsets) check.UpdateInt64s(&offset, 1);
    check.UpdateInt64s(&pastEnd, 1);
    const uint32_t value = check.GetValue();
    uint8_t block[8];
    // The same 32-bit value goes into both halves of the block, lowest byte first, before it is
    // enciphered.
    for (int32_t i = 0; i < 4; ++i) block[i] = block[4 + i] = uint8_t(value >> (8 * i));
    uint8_t key[32];
    KxUChunkStream::GetCheckKey(key);
    KxUBlowfishFilter cipher;
    cipher.SetKey(32, key);
    cipher.EncipherBlock(block, bytes.data() + table);
    Save(path, bytes);
    EXPECT_EQ(OpenError(path), 2);
}

// Tries every length from zero to one byte short of the whole file, which is why the chunks are
// kept small.
TEST_F(ChunkStream, EveryTruncationFails) {
    for (int32_t version : {2, 7}) {
        SCOPED_TRACE(version);
        Layout layout;
        layout.version = version;
        layout.numbers = 10;
        layout.keyedNumbers = 20;
        const std::string path = m_dir.File("whole" + std::to_string(version));
        ASSERT_TRUE(WriteContainer(path, layout).ok);
        const Bytes whole = Load(path);
        const std::string cut = m_dir.File("cut");
        for (size_t length = 0; length < whole.size(); ++length) {
            Save(cut, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
            // Starts as true so that a file that could not be opened counts as a failure of the
            // test, not as a detected truncation.
            bool complete = true;
            WithReader(cut, [&](TestReader& in) {
                complete = in.Open();
                // Open may succeed or fail on a cut file; where it succeeds, the read has to fail
                // and leave an error code.
                if (!complete) return;
                in.Get("keyed")->keyText.Assign("secret");
                complete = in.ReadAll(nullptr, 0, 1);
                EXPECT_NE(in.GetError(), 0);
            });
            EXPECT_FALSE(complete) << length;
        }
    }
}

// A reader that stops after its last value must still reach the end of the zlib stream and its
// check: otherwise damaged deflate data reads back as other values with success.
TEST_F(ChunkStream, NoFlippedBitOfACompressedChunkReadsBackWrongValues) {
    for (int32_t version : {2, 7}) {
        SCOPED_TRACE(version);
        Layout layout;
        layout.version = version;
        layout.keyed = false;
        layout.ownSettings = false;
        layout.compressed = true;
        layout.numbers = 400;  // enough for a flip to decode into other values of the same length
        const std::string path = m_dir.File("whole" + std::to_string(version));
        ASSERT_TRUE(WriteContainer(path, layout).ok);
        const Bytes whole = Load(path);
        const Body expected = MakeBody("plain text", layout.numbers);
        const std::string flipped = m_dir.File("flipped");
        int32_t failed = 0;
        for (size_t at = 0; at < whole.size(); ++at) {
            for (int32_t bit = 0; bit < 8; ++bit) {
                Bytes bytes = whole;
                bytes[at] ^= uint8_t(1u << bit);
                Save(flipped, bytes);
                WithReader(flipped, [&](TestReader& in) {
                    // A detected flip is counted and ends this pass. A flip that goes unnoticed is
                    // acceptable only if the body still comes back unchanged.
                    if (!in.Open() || !in.ReadAll(nullptr, 0, 1)) {
                        ++failed;
                        return;
                    }
                    EXPECT_EQ(in.Get("plain")->body, expected) << "byte " << at << " bit " << bit;
                });
            }
        }
        // Without this the test would also pass if no flip were ever noticed.
        EXPECT_GT(failed, 0);
    }
}

TEST_F(ChunkStream, EncipheredChunksNeedTheirKey) {
    Layout layout;
    layout.version = 7;
    layout.keyedNumbers = 20000;
    const std::string path = m_dir.File("keys");
    ASSERT_TRUE(WriteContainer(path, layout).ok);
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestReadChunk* keyed = in.Get("keyed");
        // A read without a key text fails with 10 but does not use up the chunk's one read: the
        // same record reads normally once the key is set.
        EXPECT_FALSE(keyed->Read(nullptr, 0, 1));
        EXPECT_EQ(in.GetError(), 10);
        EXPECT_EQ(in.GetFailedChunk(), keyed);
        keyed->keyText.Assign("secret");
        ASSERT_TRUE(keyed->Read(nullptr, 0, 1));
        EXPECT_EQ(keyed->body, MakeBody("hidden", 20000));
    });
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestReadChunk* keyed = in.Get("keyed");
        // Differs from the right key only in the case of one letter. Unlike a missing key, a wrong
        // one is noticed while reading and gives 5.
        keyed->keyText.Assign("Secret");
        EXPECT_FALSE(keyed->Read(nullptr, 0, 1));
        EXPECT_EQ(in.GetError(), 5);
        EXPECT_EQ(in.GetFailedChunk(), keyed);
        // Key encoding 1 adds the terminating zero: another key.
        keyed->keyText.Assign("secret");
        keyed->keyEncoding = 1;
        EXPECT_FALSE(keyed->Read(nullptr, 0, 1));
        EXPECT_EQ(in.GetError(), 5);
    });
}

// A chunk with a key text is refused in version 0, in text form, or when its settings differ from
// the container's, instead of being written in clear.
TEST_F(ChunkStream, KeyedChunksThatCannotBeEncipheredFailBeforeAnyByte) {
    struct Case {
        const char* name;
        int32_t version;
        int32_t text;
        bool ownSettings;
    };
    const Case cases[] = {
        {"version 0", 0, 0, false}, {"text form", 7, 1, false}, {"own settings", 7, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File("clear");
        FILE* file = fopen(path.c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        {
            KxUChunkFileHandle handle(file);
            KxUWriteChunkStream out(&handle);
            out.SetVersion(c.version);
            out.stream.text = c.text;
            ASSERT_TRUE(out.Open());
            new TestWriteChunk(&out, "plain", MakeBody("plain", 10));
            auto* keyed = new TestWriteChunk(&out, "keyed", MakeBody("hidden", 10));
            keyed->keyText.Assign("secret");
            if (c.ownSettings) keyed->stream.typed = 1;
            // The plain chunk comes first and could be written, but the whole batch is looked over
            // before its first byte goes out, so it is not written either.
            EXPECT_FALSE(out.WriteChunks(nullptr));
            EXPECT_EQ(out.GetError(), 5);
            EXPECT_EQ(out.GetFailedChunk(), keyed);
        }
        fclose(file);
        EXPECT_EQ(Load(path).size(), 6u);  // the header alone
    }
}

// Two chunks of 160000 bytes each span several blocks, enough for more than three reports in both
// directions.
TEST_F(ChunkStream, ProgressAscendsAndFalseCancels) {
    Layout layout;
    layout.numbers = 40000;
    layout.keyedNumbers = 40000;
    const std::string path = m_dir.File("progress");
    RecordingProgress writing;
    ASSERT_TRUE(WriteContainer(path, layout, &writing).ok);
    EXPECT_GT(writing.fractions.size(), 3u);
    // The last fraction is not compared with 1 here, since writing is measured against estimated
    // sizes; reading knows the real sizes and must end at 1.
    EXPECT_TRUE(writing.Ascends());

    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        in.Get("keyed")->keyText.Assign("secret");
        RecordingProgress reading;
        ASSERT_TRUE(in.ReadAll(&reading, 0, 1));
        EXPECT_GT(reading.fractions.size(), 3u);
        EXPECT_TRUE(reading.Ascends());
        EXPECT_DOUBLE_EQ(reading.fractions.back(), 1.0);
    });

    RecordingProgress cancelWrite;
    cancelWrite.cancelAt = 2;
    const Written cancelled = WriteContainer(m_dir.File("cancelled"), layout, &cancelWrite);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.error, 8);
    // Exactly two reports: after the false answer the callback is not asked again, and the
    // operation ends with error 8.
    EXPECT_EQ(cancelWrite.fractions.size(), 2u);

    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        in.Get("keyed")->keyText.Assign("secret");
        RecordingProgress cancelRead;
        cancelRead.cancelAt = 2;
        EXPECT_FALSE(in.ReadAll(&cancelRead, 0, 1));
        EXPECT_EQ(in.GetError(), 8);
        EXPECT_EQ(cancelRead.fractions.size(), 2u);
    });
}

TEST_F(ChunkStream, OffsetsBeyondFourGibibytesNeedVersion2) {
    // 64 bytes past 2 to the power of 32, so no offset in the container fits into the four-byte
    // fields of version 1.
    const uint64_t start = 0x100000000ull + 64;
    Layout layout;
    layout.numbers = 10;
    layout.keyedNumbers = 20;
    layout.version = 1;
    const Written narrow = WriteContainer(m_dir.File("v1far"), layout, nullptr, start);
    EXPECT_FALSE(narrow.ok);
    EXPECT_EQ(narrow.error, 2);

    layout.version = 2;
    const std::string path = m_dir.File("v2far");
    ASSERT_TRUE(WriteContainer(path, layout, nullptr, start).ok);
    WithReader(
        path,
        [&](TestReader& in) {
            ExpectContents(in, layout);
            // Offsets count from the start of the file, not of the container, so the first one
            // lies beyond start.
            EXPECT_GT(in.GetChunk(0)->offset, start);
        },
        start);
}

namespace {

// Has to stay in step with the golden files: another count or another chunk changes the bytes that
// the test compares.
Layout GoldenLayout(int32_t version) {
    Layout layout;
    layout.version = version;
    layout.numbers = 10;
    layout.keyedNumbers = 20;
    return layout;
}

}  // namespace

// The golden files pin the format and the built-in check key: a file written under another key
// fails its check.
TEST_F(ChunkStream, GoldenContainersReadAndAreWrittenAlike) {
    for (int32_t version : {2, 7}) {
        SCOPED_TRACE(version);
        const std::string golden =
            std::string(KX_TESTDATA_DIR) + "/chunks_v" + std::to_string(version) + ".bin";
        const Layout layout = GoldenLayout(version);
        WithReader(golden, [&](TestReader& in) { ExpectContents(in, layout); });
        const std::string path = m_dir.File("again");
        ASSERT_TRUE(WriteContainer(path, layout).ok);
        EXPECT_EQ(Load(path), Load(golden));

        uint8_t key[32];
        KxUChunkStream::GetCheckKey(key);
        uint8_t other[32];
        std::memcpy(other, key, 32);
        // One changed bit in the last key byte is enough, which shows that the key counts to its
        // full length.
        other[31] ^= 1;
        KxUChunkStream::SetCheckKey(other);
        EXPECT_EQ(OpenError(golden), 9);
        // Written while the other key is in force, so the file must fail once the built-in key is
        // back. The key is process-wide and has to be restored before the next pass.
        ASSERT_TRUE(WriteContainer(path, layout).ok);
        KxUChunkStream::SetCheckKey(nullptr);  // the built-in key again
        uint8_t restored[32];
        KxUChunkStream::GetCheckKey(restored);
        EXPECT_EQ(std::memcmp(restored, key, 32), 0);
        EXPECT_EQ(OpenError(path), 9);
    }
}

TEST_F(ChunkStream, CompressionSettingsOfTheContainerOrOfOneChunk) {
    for (int32_t version : {1, 2, 6, 7}) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (compressed ? " compressed" : ""));
            Layout layout;
            layout.version = version;
            layout.packed = true;
            layout.compressed = compressed;
            const std::string path = m_dir.File("zip");
            ASSERT_TRUE(WriteContainer(path, layout).ok);
            const Bytes bytes = Load(path);
            const std::string text(bytes.begin(), bytes.end());
            // The body's text can be found in the file exactly when the container is not
            // compressed.
            EXPECT_EQ(text.find("plain text") == std::string::npos, compressed);
            EXPECT_EQ(text.find("bdru null kxz\n") != std::string::npos, true);  // at least the packed chunk
            WithReader(path, [&](TestReader& in) { ExpectContents(in, layout); });
        }
    }
}

namespace {

// The value of a text field: hexadecimal digits after leading spaces, ended by a newline.
uint64_t TextField(const Bytes& bytes, size_t at, size_t width) {
    const std::string field(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + width));
    EXPECT_EQ(field.back(), '\n');
    return std::stoull(field, nullptr, 16);
}

Layout TextLayout(int32_t version) {
    Layout layout;
    layout.version = version;
    layout.text = 1;
    layout.keyed = false;  // a key text cannot be enciphered in text form
    layout.mystery = true;
    layout.packed = true;
    return layout;
}

}  // namespace

TEST_F(ChunkStream, RoundTripsEveryTextVersion) {
    for (int32_t version = 0; version <= 7; ++version) {
        SCOPED_TRACE(version);
        const Layout layout = TextLayout(version);
        const std::string path = m_dir.File("text" + std::to_string(version));
        const Bytes bytes = WriteWithHeaders(path, layout);
        // Keeps the fixed positions read below inside the file, the front field as well as the one
        // before the trailer.
        ASSERT_GT(bytes.size(), 70u);
        // Text fields are 32 characters wide from version 2 on and 16 before. The check words take
        // 32 characters and are missing in version 0.
        const size_t wide = version >= 2 ? 32 : 16;
        WithReader(path, [&](TestReader& in) {
            ExpectContents(in, layout);
            if (version == 7) {
                EXPECT_EQ(TextField(bytes, bytes.size() - 6 - 32, 32), in.GetTablePosition());
            } else {
                const size_t table = size_t(TextField(bytes, 6, wide));
                const size_t firstOffset = table + (version >= 1 ? 32 : 0);
                EXPECT_EQ(TextField(bytes, firstOffset, wide), in.GetChunk(0)->offset);
            }
            for (int32_t i = 0; i < in.GetChunkCount(); ++i) {
                const KxUReadChunk* chunk = in.GetChunk(i);
                SCOPED_TRACE(chunk->name.GetData());
                // In text form no chunk shares the container's settings, so even a chunk with the
                // same settings has flag 0 and a header line of its own.
                EXPECT_EQ(chunk->flags, 0u);
                EXPECT_EQ(bytes[size_t(chunk->offset)], 'a') << "every chunk begins with its own header line";
            }
            const int32_t mystery = in.FindChunk("mystery");
            ASSERT_GE(mystery, 0);
            EXPECT_EQ(in.GetChunk(mystery)->isUnknown, 1);
        });
    }
}

TEST_F(ChunkStream, DamagedTextContainersFail) {
    for (int32_t version : {2, 7}) {
        SCOPED_TRACE(version);
        Layout layout = TextLayout(version);
        layout.numbers = 10;
        layout.mystery = false;
        layout.packed = false;
        const std::string path = m_dir.File("damaged" + std::to_string(version));
        ASSERT_TRUE(WriteContainer(path, layout).ok);
        const Bytes original = Load(path);
        const std::string text(original.begin(), original.end());
        const size_t trailer = original.size() - 6 - 32;
        const size_t positionField = version == 7 ? trailer : 6;
        struct Case {
            const char* name;
            size_t at;
            uint8_t value;
            int32_t error;
        };
        // The position field has 31 characters and a newline, so offset 30 is its last digit. In
        // version 2 there is no trailer: the changed byte lies in the last chunk's body, which
        // Open does not read, hence the expected 0.
        const Case cases[] = {
            {"a name", text.find("own"), 'x', 9},
            {"no hexadecimal digit", positionField + 30, 'g', 3},
            {"the trailer's header copy", original.size() - 2, '7', version == 7 ? 12 : 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_LT(c.at, original.size());
            Bytes bytes = original;
            bytes[c.at] = c.value;
            Save(path, bytes);
            if (c.error == 0) {
                WithReader(path, [&](TestReader& in) { EXPECT_TRUE(in.Open()); });
            } else {
                EXPECT_EQ(OpenError(path), c.error);
            }
        }
        // A table position past the file, or in version 7 one that leaves no room for the check
        // words and the trailer in their text widths.
        Bytes far = original;
        char field[40];
        // Check words and position field need 64 characters before the header copy; 63 leaves them
        // one short. Below version 7 one byte past the end is enough.
        const size_t position = version == 7 ? original.size() - 6 - 63 : original.size() + 1;
        // Gives exactly the field's 32 characters; the terminating zero stays in the buffer and is
        // not copied.
        std::snprintf(field, sizeof field, "%31llX\n", (unsigned long long)position);
        std::memcpy(far.data() + positionField, field, 32);
        Save(path, far);
        EXPECT_EQ(OpenError(path), 2);

        const std::string cut = m_dir.File("cut");
        for (size_t length = 0; length < original.size(); ++length) {
            Save(cut, Bytes(original.begin(), original.begin() + std::ptrdiff_t(length)));
            bool complete = true;
            WithReader(cut, [&](TestReader& in) {
                // No key text is needed, because the text layout has no keyed chunk. Either Open
                // or ReadAll has to notice the cut and leave an error code.
                complete = in.Open() && in.ReadAll(nullptr, 0, 1);
                if (!complete) {
                    EXPECT_NE(in.GetError(), 0);
                }
            });
            EXPECT_FALSE(complete) << length;
        }
    }
}

}  // namespace chunk_stream_test
