/*
 * Writes containers holding a single multi-chunk, reads them back and checks values, error codes,
 * loaded segments and temporary files. WriteMulti stores the numbers of SubChunkValues through
 * TestMultiWrite; WithReader opens the file through TestReader, whose CreateChunk makes the
 * TestMultiRead, and the tests compute the same numbers again to compare. Reading goes either
 * whole through Read, which calls ReadSubChunks, or paged through EnsureHeader and then
 * BeginSubChunk and EndSubChunk. Damage tests measure positions with one reader, rewrite bytes
 * with Load and Save or PatchByte, and then usually open a fresh reader.
 */
#include "storage/multi_chunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "runtime/sys_file.h"
#include "storage/chunk_file.h"
#include "storage/segment_chunk_file.h"
#include "storage/z_filter.h"
#include "testing/recording_progress.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace multi_chunk_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Sub-chunk i: its index and i % 7 + 1 numbers derived from it, so that every size differs.
std::vector<int32_t> SubChunkValues(int32_t i) {
    // Sub-chunk 8, for instance, has 8 % 7 + 1 = 2 numbers, 7993 and 7996. The values depend on i
    // alone, so a test can name the expected content of a sub-chunk without keeping what was
    // written.
    std::vector<int32_t> values(size_t(i % 7 + 1));
    for (size_t k = 0; k < values.size(); ++k) values[k] = i * 1000 + int32_t(k) * 3 - 7;
    return values;
}

// Takes the announced count apart from the number of sub-chunks really written, so that a test can
// make the two disagree.
class TestMultiWrite : public KxUMultiWriteChunk {
public:
    TestMultiWrite(KxUWriteChunkStream* owner, int32_t subChunks, int32_t written)
        : KxUMultiWriteChunk(owner, "multi"), m_announced(subChunks), m_written(written) {}

    void WriteBody(KxUWriteStream&) override {
        // Noted before Begin, so that a test can find the chunk's bytes in the file even when the
        // write fails later.
        writtenOffset = offset;
        if (!Begin(m_announced)) return;
        for (int32_t i = 0; i < m_written; ++i) {
            KxUWriteStream* out = BeginSubChunk();
            if (!out) return;
            const std::vector<int32_t> values = SubChunkValues(i);
            out->WriteInt32Value(int32_t(values.size()));
            out->WriteInt32Array(values.data(), int32_t(values.size()));
            // EndSubChunk answers -1 on failure and the index otherwise, so this one comparison
            // catches a failed sub-chunk as well as a wrong numbering. Returning early leaves
            // ended false, just as a false End does.
            if (EndSubChunk() != i) return;
        }
        ended = End();
    }

    bool ended = false;
    uint64_t writtenOffset = 0;

private:
    int32_t m_announced;
    int32_t m_written;
};

// Accepts the null of a failed BeginSubChunk, so callers pass its result straight in; values then
// keep what they held before. Calling EndSubChunk stays with the caller.
bool ReadValues(KxUReadStream* in, std::vector<int32_t>* values) {
    if (!in) return false;
    // The limit of 64 lies well above the 7 numbers that SubChunkValues makes at most, and matters
    // when a damaged index points the stream at unrelated bytes.
    values->resize(size_t(in->ReadCountMax(64)));
    in->ReadInt32Array(values->data(), int32_t(values->size()));
    return in->error == 0;
}

// Collects what a whole read delivers. Failures are counted instead of asserted, because Read
// calls ReadSubChunks from inside the library and damage tests expect some sub-chunks to fail.
class TestMultiRead : public KxUMultiReadChunk {
public:
    using KxUMultiReadChunk::KxUMultiReadChunk;

    // In index order, or backwards; all[k] is the k-th read.
    void ReadSubChunks() override {
        for (int32_t k = 0; k < GetCount(); ++k) {
            const int32_t i = backwards ? GetCount() - 1 - k : k;
            // Both start with values that count as a failure below, so a BeginSubChunk that left
            // them unset would be noticed.
            bool pending = true;
            int32_t code = -1;
            std::vector<int32_t> values;
            const bool read = ReadValues(BeginSubChunk(i, true, &pending, &code), &values);
            // EndSubChunk stands first in the condition, so it runs even after a failed read. The
            // values are stored either way, which keeps all as long as the count and its positions
            // aligned with k.
            if (!EndSubChunk() || !read || pending || code) ++failures;
            all.push_back(values);
        }
        // Counted here because the index is forgotten when Read is done, so a test could no longer
        // ask the segment reader afterwards. A plain chunk has no segment reader and leaves the
        // sum at 0; the initial -1 means that ReadSubChunks did not run.
        const KxUSegmentReadChunkFile* segments = GetSegmentReader();
        loadedAtEnd = 0;
        for (int32_t i = 0; segments && i < segments->GetSegmentCount(); ++i)
            loadedAtEnd += segments->IsLoaded(i);
    }

    std::vector<std::vector<int32_t>> all;
    int32_t failures = 0;
    bool backwards = false;
    int32_t loadedAtEnd = -1;  // segments still readable when the last sub-chunk was read
};

// Knows the compression filter that segmented cases store their segments with.
class TestReader : public KxUReadChunkStream {
public:
    explicit TestReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        // Added in the constructor, so the filter is on offer before Open reads which filters the
        // container names.
        stream.availableFilters.PushBack(&m_zip);
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, "multi") == 0 ? new TestMultiRead(this, name) : nullptr;
    }
    // The downcast holds because CreateChunk makes nothing but TestMultiRead for this name.
    // Callers open the reader first, since the chunk is looked up in what Open found.
    TestMultiRead* Multi() { return static_cast<TestMultiRead*>(GetChunk(FindChunk("multi"))); }

private:
    KxUZFilter m_zip{65536};
};

// One way of writing the chunk. With ownLine the chunk gets stream settings of its own, otherwise
// it goes by the container's; segmentSize 0 stores the sub-chunks plain, and other sizes need
// version 3 or later.
struct Case {
    int32_t version;
    int32_t count;
    bool ownLine;
    uint32_t segmentSize = 0;
    bool compressed = false;  // "kxz" in the multi-chunk's chain
};

// Labels a failure in SCOPED_TRACE: version 7 with 300 compressed sub-chunks in segments of 20
// reads "v7 count 300 segments of 20 kxz".
std::string Name(const Case& c) {
    return "v" + std::to_string(c.version) + " count " + std::to_string(c.count) +
           (c.ownLine ? " own line" : "") +
           (c.segmentSize ? " segments of " + std::to_string(c.segmentSize) : "") +
           (c.compressed ? " kxz" : "");
}

// Writes a container with one multi-chunk, enciphered under key when one is given; written < 0
// writes the announced count.
bool WriteMulti(const std::string& path, const Case& c, int32_t written = -1, bool* ended = nullptr,
                uint64_t* at = nullptr, const char* key = nullptr) {
    // Opened for reading as well as writing and truncated, so tests can reuse one path for case
    // after case.
    FILE* file = fopen(path.c_str(), "w+b");
    if (!file) return false;
    bool ok = false;
    {
        KxUChunkFileHandle handle(file);
        // Declared before out and therefore destroyed after it, since out's filter chain holds the
        // address of zip.
        KxUZFilter zip(4096);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(c.version);
        // The filter goes into exactly one chain: the container's here, or the chunk's own below
        // when the chunk has its own line.
        if (c.compressed && !c.ownLine) out.stream.filters.PushBack(&zip);
        ok = out.Open();
        auto* multi = new TestMultiWrite(&out, c.count, written < 0 ? c.count : written);
        multi->SetSegmentSize(c.segmentSize);
        if (key) multi->keyText.Assign(key);
        if (c.ownLine) multi->stream.typed = 1;
        if (c.compressed && c.ownLine) multi->stream.filters.PushBack(&zip);
        // The earlier ok comes last, so writing is tried even after a failed Open and that failure
        // still shows in the result. A failed WriteChunks skips Close.
        ok = out.WriteChunks(nullptr) && out.Close() && ok;
        // Copied inside the block, while the stream that the chunk was made for still exists. They
        // are set on failure too, which the tests of a wrong count rely on.
        if (ended) *ended = multi->ended;
        if (at) *at = multi->writtenOffset;
    }
    fclose(file);
    return ok;
}

// Hands check a reader that is not yet open. A failed ASSERT inside check leaves that lambda
// alone, not the calling test, so results passed out by reference need sensible starting values.
template <typename Check>
void WithReader(const std::string& path, Check check) {
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
        // The inner block ends the reader and the handle before the file they use is closed.
        KxUChunkFileHandle handle(file);
        TestReader in(&handle);
        check(in);
    }
    fclose(file);
}

// A file that cannot be opened gives an empty vector, so tests that index by a computed place
// check the size first where the place is in doubt.
Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncating and rewriting keeps the same file under the path, so a reader that already has it
// open sees the new bytes. The tests that overwrite stored segments under a live reader depend on
// this.
void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Overwrites one byte in place.
void PatchByte(const std::string& path, uint64_t at, uint8_t value) {
    FILE* file = fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fseeko(file, off_t(at), SEEK_SET), 0);
    ASSERT_EQ(fputc(value, file), value);
    fclose(file);
}

// Brackets each test with Init and Term. The members are constructed before SetUp and destroyed
// after TearDown, so both calls run inside the runtime scope and the folder is removed after Term.
class MultiChunk : public ::testing::Test {
protected:
    void SetUp() override { KxUChunkStream::Init(); }
    void TearDown() override { KxUChunkStream::Term(); }

    const KxTestRuntimeScope m_runtime;
    const KxTestTempDir m_dir;
};

// The uncompressed bytes of a case's sub-chunks, as a segmented write of one big segment stores.
uint64_t DataSize(const std::string& path, Case c) {
    // Changes the by-value copy alone; the caller's case keeps its segment size. One segment of 1
    // GiB takes in the whole data of these cases, and its reader then knows the uncompressed end.
    c.segmentSize = 1u << 30;
    uint64_t size = 0;
    if (!WriteMulti(path, c)) return 0;
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        ASSERT_TRUE(in.Multi()->EnsureHeader());
        // Without a segment reader, as for an empty chunk that stores just its count, the size
        // stays 0.
        if (in.Multi()->GetSegmentReader()) size = in.Multi()->GetSegmentReader()->GetDataEnd();
    });
    return size;
}

// Eight segments that end with the data, or segments of which the last is short.
uint32_t SegmentSizeFor(uint64_t dataSize, bool exact) {
    // Dividing fewer than 8 bytes by 8 would give size 0, which means no segments at all; 64 keeps
    // the case segmented.
    if (dataSize < 8) return 64;
    // Eight full segments result when dataSize is a multiple of 8: 6000 bytes give a size of 750.
    // The tests that ask for this compute the remainder again to confirm it.
    if (exact) return uint32_t(dataSize / 8);
    // For 6000 bytes the size is 751: seven full segments make 5257 bytes and the eighth holds
    // 743. The loop matters for small data: 8 bytes start at size 2, which divides evenly, and go
    // on to 3, which leaves 2. It ends at dataSize + 1 at the latest.
    uint32_t size = uint32_t(dataSize / 8 + 1);
    while (dataSize % size == 0) ++size;
    return size;
}

// Carried next to the case, since the segment size alone does not tell whether the last segment is
// meant to be full.
enum Segmenting { eUnsegmented, eExact, eShortLast };

// Versions 0 to 7 with three counts and both line settings give 48 plain cases. The five versions
// from 3 on add an exact and a short-last variant to each combination, 60 more, which makes 108.
std::vector<std::pair<Case, Segmenting>> RoundTripCases(const std::string& scratch) {
    std::vector<std::pair<Case, Segmenting>> cases;
    for (int32_t version = 0; version <= 7; ++version) {
        for (int32_t count : {0, 1, 300}) {
            for (bool ownLine : {false, true}) {
                cases.push_back({{version, count, ownLine}, eUnsegmented});
                if (version < 3) continue;
                const Case compressed{version, count, ownLine, 0, true};
                // Measured with the same version, count, line and filter as the final case, so
                // that the segment size is derived from the very data it will divide.
                const uint64_t data = DataSize(scratch, compressed);
                for (Segmenting segmenting : {eExact, eShortLast}) {
                    Case c = compressed;
                    c.segmentSize = SegmentSizeFor(data, segmenting == eExact);
                    cases.push_back({c, segmenting});
                }
            }
        }
    }
    return cases;
}

// Converts the library's wide text to UTF-8, with an empty string in place of a null buffer.
// Describe may be called on a chunk whose index is not read yet.
std::string Described(KxUMultiReadChunk* multi) {
    KxUString text;
    multi->Describe(text);
    KxUString8 line;
    KxUString8::FromWideUtf8(text.GetData(), &line, true);
    return line.GetData() ? line.GetData() : "";
}

}  // namespace

TEST_F(MultiChunk, RoundTripsEveryVersionWholeAndPaged) {
    const std::string path = m_dir.File("multi.bin");
    for (const auto& entry : RoundTripCases(m_dir.File("scratch.bin"))) {
        // Named copies, not structured bindings: clang 14 cannot capture those in the lambdas.
        const Case& c = entry.first;
        const Segmenting segmenting = entry.second;
        SCOPED_TRACE(Name(c));
        bool ended = false;
        ASSERT_TRUE(WriteMulti(path, c, -1, &ended));
        EXPECT_TRUE(ended);
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open()) << in.GetError();
            TestMultiRead* multi = in.Multi();
            // With no line of its own the chunk carries flag 1; its own line clears it.
            EXPECT_EQ(multi->flags, c.ownLine ? 0u : 1u);
            // First pass: the whole read, in a reader of its own so that nothing it loads can help
            // the paged pass below.
            ASSERT_TRUE(multi->Read(nullptr, 0, 1)) << in.GetError();
            ASSERT_EQ(int32_t(multi->all.size()), c.count);
            EXPECT_EQ(multi->failures, 0);
            for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(multi->all[size_t(i)], SubChunkValues(i)) << i;
            EXPECT_EQ(multi->GetCount(), 0);  // the whole read forgets the index
        });
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open());
            TestMultiRead* multi = in.Multi();
            ASSERT_TRUE(multi->EnsureHeader()) << in.GetError();
            ASSERT_EQ(multi->GetCount(), c.count);
            // In versions 3 and 4 an empty chunk is nothing but its 4-byte count, so the segment
            // size it was given cannot come back. From version 5 on it is stored even for count 0.
            EXPECT_EQ(multi->GetSegmentSize(), c.version >= 5 || c.count > 0 ? c.segmentSize : 0u);
            if (segmenting != eUnsegmented && c.count > 0) {
                const KxUSegmentReadChunkFile* segments = multi->GetSegmentReader();
                ASSERT_NE(segments, nullptr);
                const uint64_t data = segments->GetDataEnd();
                // Division rounded up: 6000 bytes in segments of 751 give (6000 + 750) / 751 = 8,
                // and so do segments of 750.
                const int32_t expected = int32_t((data + c.segmentSize - 1) / c.segmentSize);
                EXPECT_EQ(segments->GetSegmentCount(), expected);
                EXPECT_EQ(data % c.segmentSize == 0, segmenting == eExact) << data;
                const std::string line = Described(multi);
                EXPECT_NE(line.find(", " + std::to_string(expected) + " segments, "), std::string::npos)
                    << line;
            }
            // A fixed seed per version and count, 7300 for version 7 with 300, so a failure
            // repeats with the same order of reads.
            std::mt19937 random(uint32_t(c.version * 1000 + c.count));
            // Twice as many picks as sub-chunks, so repeated indexes are certain and reading a
            // sub-chunk again is covered. For count 0 the loop does not run, which also keeps the
            // modulo from dividing by zero.
            for (int32_t round = 0; round < 2 * c.count; ++round) {
                const int32_t i = int32_t(random() % uint32_t(c.count));
                bool pending = true;
                int32_t code = -1;
                std::vector<int32_t> values;
                // Not blocking, yet a local file must deliver at once: pending has to be turned
                // from true to false.
                ASSERT_TRUE(ReadValues(multi->BeginSubChunk(i, false, &pending, &code), &values)) << i;
                EXPECT_FALSE(pending);
                EXPECT_EQ(code, 0);
                EXPECT_TRUE(multi->EndSubChunk());
                EXPECT_EQ(values, SubChunkValues(i)) << i;
            }
            bool pending = false;
            int32_t code = 0;
            // Both neighbours of the valid range. For count 0 even index 0 is outside.
            EXPECT_EQ(multi->BeginSubChunk(-1, true, &pending, &code), nullptr);
            EXPECT_EQ(multi->BeginSubChunk(c.count, true, &pending, &code), nullptr);
        });
    }
}

TEST_F(MultiChunk, DescribesCountAndBytesPerSubChunk) {
    const std::string path = m_dir.File("multi.bin");
    for (const Case& c : {Case{2, 0, false}, Case{5, 0, false}, Case{7, 300, false}}) {
        SCOPED_TRACE(Name(c));
        ASSERT_TRUE(WriteMulti(path, c));
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open());
            TestMultiRead* multi = in.Multi();
            KxUString text;
            // Asked straight after Open, without EnsureHeader, so Describe has to find out the
            // count by itself.
            multi->Describe(text);
            KxUString8 line;
            KxUString8::FromWideUtf8(text.GetData(), &line, true);
            const std::string described = line.GetData() ? line.GetData() : "";
            // An empty chunk must report 0 bytes per sub-chunk although its own size is not 0. The
            // other case uses whole division of the stored size, index included, by 300.
            const std::string expected = c.count == 0
                                             ? "0 sub chunks, 0 bytes per sub chunk, 0 segment size\n"
                                             : "300 sub chunks, " + std::to_string(multi->size / 300) +
                                                   " bytes per sub chunk, 0 segment size\n";
            EXPECT_NE(described.find(expected), std::string::npos) << described;
            // The line must also be the last one of the text, not merely occur in it.
            EXPECT_EQ(described.substr(described.size() - expected.size()), expected);
        });
    }
}

TEST_F(MultiChunk, CountZeroIsTheCountAloneOrAFooterOfTheCount) {
    const std::string path = m_dir.File("multi.bin");
    for (int32_t version = 0; version <= 7; ++version) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(WriteMulti(path, Case{version, 0, false}));
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open());
            const KxUReadChunk* multi = in.Multi();
            if (version <= 4) {
                // Four bytes are the 32-bit count; no index and no segment size follow it.
                EXPECT_EQ(multi->size, 4u);
            } else {
                // The header's segment size field (from version 6 before the data) and a footer
                // section that holds the count alone.
                EXPECT_GT(multi->size, 4u);
                if (version >= 6) {
                    // Version 5 is left out because header and footer sizes are stored from
                    // version 6 on.
                    EXPECT_EQ(multi->headerSize, 4u);
                }
            }
        });
    }
}

TEST_F(MultiChunk, TheAnnouncedCountBindsVersionsUpTo4) {
    const std::string path = m_dir.File("multi.bin");
    for (int32_t version = 0; version <= 7; ++version) {
        for (uint32_t segmentSize : {0u, 20u}) {
            // Segments exist from version 3 on, so older versions run with size 0 only.
            if (segmentSize && version < 3) continue;
            SCOPED_TRACE(Name(Case{version, 3, false, segmentSize, segmentSize != 0}));
            // One sub-chunk too few and one too many. Versions up to 4 put the count in front of
            // the data and have to refuse both; later ones write the count in the footer, once it
            // is known.
            for (int32_t written : {2, 4}) {
                bool ended = true;
                uint64_t at = 0;
                const bool ok = WriteMulti(path, Case{version, 3, false, segmentSize, segmentSize != 0},
                                           written, &ended, &at);
                if (version <= 4) {
                    EXPECT_FALSE(ok);
                    EXPECT_FALSE(ended);
                    // The count is written; the reserved index field after it stays zero.
                    const Bytes bytes = Load(path);
                    // Guards the byte checks that follow; at is where WriteBody found the chunk to
                    // begin.
                    ASSERT_GT(bytes.size(), at + 16);
                    EXPECT_EQ(bytes[at], 3u);
                    // (In version 4 the segment size follows the 8-byte footer position.)
                    const size_t reserved = version == 4 && segmentSize ? 12 : 16;
                    // The bytes after the 4-byte count were reserved by Begin and are filled in by
                    // a successful End. Had a failed write stored part of an index there, some of
                    // them would differ from zero.
                    for (size_t k = 4; k < reserved; ++k) EXPECT_EQ(bytes[at + k], 0u) << k;
                    // Version 3 also leaves the segment table's position unwritten.
                    if (version == 3 && segmentSize) {
                        ASSERT_GT(bytes.size(), at + 36);
                        // In version 3 the count takes 4 bytes, the base 8 and three sizes 12, so
                        // the segment size lies at 24 and the 8-byte table position at 28. The
                        // size of 20 fits the low byte.
                        EXPECT_EQ(bytes[at + 24], segmentSize);
                        for (size_t k = 28; k < 36; ++k) EXPECT_EQ(bytes[at + k], 0u) << k;
                    }
                } else {
                    EXPECT_TRUE(ok);
                    EXPECT_TRUE(ended);
                }
            }
        }
    }
}

namespace {

// A patch of little-endian bytes at a place in the multi-chunk: its start, or its footer.
struct Patch {
    const char* what;
    int32_t version;
    bool atFooter;
    uint64_t at;
    uint64_t value;
    int32_t width;
    int32_t perSegment = 0;  // bytes added to at for every stored segment
};

// Applies one patch to a written file, checks that the whole and the paged read both fail, and
// returns the error code of the paged one. A patch that would fall outside the file gives -1,
// which matches no expected code.
int32_t ReadPatched(const std::string& path, const Patch& patch) {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t footerSize = 0;
    int32_t segments = 0;
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        offset = in.Multi()->offset;
        size = in.Multi()->size;
        footerSize = in.Multi()->footerSize;
        // The number of segments is needed before patching, because sizes of sub-chunks lie behind
        // a list with 4 bytes per stored segment.
        if (in.Multi()->EnsureHeader() && in.Multi()->GetSegmentReader())
            segments = in.Multi()->GetSegmentReader()->GetSegmentCount();
    });
    Bytes bytes = Load(path);
    // With perSegment 4 and 8 segments, a patch at 8 moves to 40, just past the list of stored
    // sizes.
    uint64_t at = patch.at + offset + uint64_t(patch.perSegment) * uint64_t(segments);
    if (patch.atFooter) {
        // Below version 6 the footer position is the header's 64-bit field, after the count in
        // version 4; in version 3 it is the segment table's, after ten sizes and the segment size.
        uint64_t footer = offset + size - footerSize;
        if (patch.version <= 5) {
            const size_t field = size_t(offset) + (patch.version == 4 ? 4 : patch.version == 3 ? 56 : 0);
            footer = 0;
            // Put together from the highest byte down, as the field is little-endian. The result
            // is a position in the file, not in the chunk, so the patch offset is added without
            // the chunk's own.
            for (int32_t k = 7; k >= 0; --k) footer = footer << 8 | bytes[field + size_t(k)];
        }
        at = footer + patch.at + uint64_t(patch.perSegment) * uint64_t(segments);
    }
    EXPECT_LE(at + uint64_t(patch.width), offset + size);
    if (at + uint64_t(patch.width) > bytes.size()) return -1;
    // Lowest byte first: 0xFFFFFFF0 with width 4 is stored as F0 FF FF FF.
    for (int32_t k = 0; k < patch.width; ++k) bytes[size_t(at) + size_t(k)] = uint8_t(patch.value >> (8 * k));
    Save(path, bytes);
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open()) << in.GetError();
        EXPECT_FALSE(in.Multi()->Read(nullptr, 0, 1));
        // Still empty, so the bad index was refused before ReadSubChunks was called.
        EXPECT_TRUE(in.Multi()->all.empty());
    });
    int32_t error = -1;
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open()) << in.GetError();
        EXPECT_FALSE(in.Multi()->EnsureHeader());
        // A failed header must not leave a count behind, or a caller could go on to ask for
        // sub-chunks.
        EXPECT_EQ(in.Multi()->GetCount(), 0);
        error = in.GetError();
    });
    return error;
}

}  // namespace

TEST_F(MultiChunk, CraftedIndexesFailWithError2) {
    const std::string path = m_dir.File("multi.bin");
    // Places follow each version's layout for 10 sub-chunks. Version 2 has the count, then 8-byte
    // starts from 4. Version 3 has an 8-byte base at 4 and 4-byte sizes from 12; version 4 has the
    // footer's position at 4. From version 5 the footer begins with the count and sizes follow at
    // 4, so 4 + 4 * 9 is the tenth and last size.
    const Patch patches[] = {
        {"negative count", 2, false, 0, 0xFFFFFFFF, 4},
        {"huge count", 2, false, 0, 0x7FFFFFFF, 4},
        {"decreasing offsets", 2, false, 4 + 8, 0, 8},
        {"offset past the chunk", 2, false, 4, 0xFFFFFFFFFFull, 8},
        {"offset before the data", 1, false, 4, 0, 4},
        {"v3 negative count", 3, false, 0, 0x80000000, 4},
        {"v3 base outside the chunk", 3, false, 4, 1, 8},
        {"v3 sizes past the chunk end", 3, false, 12, 0xFFFFFFF0, 4},
        {"v4 footer outside the chunk", 4, false, 4, 0xFFFFFFFFFFull, 8},
        {"v4 footer before the data", 4, false, 4, 0, 8},
        {"v4 sizes past the footer", 4, true, 0, 0xFFFFFFF0, 4},
        {"v5 negative footer count", 5, true, 0, 0xFFFFFFFF, 4},
        {"v5 huge footer count", 5, true, 0, 0x7FFFFFFF, 4},
        {"v7 huge footer count", 7, true, 0, 0x7FFFFFFF, 4},
        {"v7 sizes past the footer", 7, true, 4, 0xFFFFFFF0, 4},
        {"v6 sizes past the footer", 6, true, 4 + 4 * 9, 0x10000, 4},
    };
    for (const Patch& patch : patches) {
        SCOPED_TRACE(patch.what);
        ASSERT_TRUE(WriteMulti(path, Case{patch.version, 10, false}));
        // Code 2 stands for a bad sub-chunk index; damage to the segment table has a code of its
        // own, see CraftedSegmentTablesFailWith11Or2.
        EXPECT_EQ(ReadPatched(path, patch), 2);
    }
}

TEST_F(MultiChunk, DamagedIndexBytesNeverCrash) {
    const std::string path = m_dir.File("multi.bin");
    std::vector<Case> cases;
    for (int32_t version : {2, 3, 4, 5, 7}) {
        for (bool ownLine : {false, true}) cases.push_back({version, 20, ownLine});
    }
    // Segmented chunks add a segment table to the index, which puts more kinds of fields under the
    // flips below, both raw and compressed.
    for (int32_t version : {3, 4, 7}) {
        cases.push_back({version, 20, false, 64, false});
        cases.push_back({version, 20, true, 50, true});
    }
    for (const Case& c : cases) {
        {
            SCOPED_TRACE(Name(c));
            ASSERT_TRUE(WriteMulti(path, c));
            const Bytes original = Load(path);
            uint64_t offset = 0;
            uint64_t size = 0;
            uint32_t headerSize = 0;
            uint32_t footerSize = 0;
            WithReader(path, [&](TestReader& in) {
                ASSERT_TRUE(in.Open());
                offset = in.Multi()->offset;
                size = in.Multi()->size;
                headerSize = in.Multi()->headerSize;
                footerSize = in.Multi()->footerSize;
            });
            // Versions below 6 do not store the sizes: the index lies in the first 140 bytes or
            // the last 100.
            if (!headerSize) headerSize = uint32_t(std::min<uint64_t>(size, 140));
            if (!footerSize) footerSize = uint32_t(std::min<uint64_t>(size, 100));
            std::vector<uint64_t> points;
            for (uint64_t k = 0; k < headerSize; ++k) points.push_back(offset + k);
            for (uint64_t k = 0; k < footerSize; ++k) points.push_back(offset + size - footerSize + k);
            for (uint64_t point : points) {
                // The three masks invert the whole byte, flip its top bit, which turns a high byte
                // negative or huge, and flip its lowest bit, which moves a value by one.
                for (uint8_t value : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
                    PatchByte(path, point, uint8_t(original[size_t(point)] ^ value));
                    WithReader(path, [&](TestReader& in) {
                        if (!in.Open()) return;
                        TestMultiRead* multi = in.Multi();
                        // Damage need not be detected: a flipped size can still describe a valid
                        // range. The read may therefore succeed, as long as the number of
                        // sub-chunks stays within 20 * 16 = 320.
                        if (multi->Read(nullptr, 0, 1)) {
                            EXPECT_LE(multi->all.size(), 20u * 16u);
                        }
                        if (!multi->EnsureHeader()) return;
                        // Every third index from the end, 19, 16 and so on down to 1 for 20
                        // sub-chunks. The results are ignored, since any outcome but a crash is
                        // accepted, and pending and code may be null.
                        for (int32_t i = multi->GetCount() - 1; i >= 0; i -= 3) {
                            std::vector<int32_t> values;
                            ReadValues(multi->BeginSubChunk(i, true, nullptr, nullptr), &values);
                            multi->EndSubChunk();
                        }
                    });
                    // Put back before the next flip, so that each reader meets a single damaged
                    // byte.
                    PatchByte(path, point, original[size_t(point)]);
                }
            }
        }
    }
}

namespace {

using CancellingProgress = KxTestRecordingProgress;

}  // namespace

TEST_F(MultiChunk, PagedReadsReportProgressAndAFalseAnswerCancels) {
    const std::string path = m_dir.File("multi.bin");
    ASSERT_TRUE(WriteMulti(path, Case{7, 5, false}));
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestMultiRead* multi = in.Multi();
        CancellingProgress progress;
        EXPECT_FALSE(multi->SetProgress(&progress, 0, 1));  // only after the index is read
        ASSERT_TRUE(multi->EnsureHeader());
        // The recorder answers false on its second call, which falls into the second sub-chunk
        // read below.
        progress.cancelAt = 2;
        ASSERT_TRUE(multi->SetProgress(&progress, 0.5, 0.5));
        std::vector<int32_t> values;
        bool pending = false;
        int32_t code = 0;
        EXPECT_TRUE(ReadValues(multi->BeginSubChunk(0, true, &pending, &code), &values));
        multi->EndSubChunk();
        ASSERT_EQ(progress.fractions.size(), 1u);
        // The finished read reports 0.5 + 0.5 * 1 = 1: base and scale span the single sub-chunk,
        // not the five of the chunk.
        EXPECT_DOUBLE_EQ(progress.fractions[0], 1.0);
        EXPECT_TRUE(multi->IsNotCancelled());
        // The false answer comes after that read's bytes; every later read fails.
        EXPECT_TRUE(ReadValues(multi->BeginSubChunk(1, true, &pending, &code), &values));
        multi->EndSubChunk();
        EXPECT_FALSE(multi->IsNotCancelled());
        // Cancelling sticks to the chunk until SetProgress is called again; passing null clears
        // it, and the same sub-chunk then reads normally.
        EXPECT_FALSE(ReadValues(multi->BeginSubChunk(2, true, &pending, &code), &values));
        multi->EndSubChunk();
        ASSERT_TRUE(multi->SetProgress(nullptr, 0, 1));
        EXPECT_TRUE(multi->IsNotCancelled());
        EXPECT_TRUE(ReadValues(multi->BeginSubChunk(2, true, &pending, &code), &values));
        multi->EndSubChunk();
        EXPECT_EQ(values, SubChunkValues(2));
    });
}

namespace {

// The temporary files that readers made in the private folder under the test's own TMPDIR.
class MultiChunkTemp : public MultiChunk {
protected:
    // The base class is constructed first, so m_dir exists when m_tmp points TMPDIR at it, and the
    // default directory is set again after that change. PrivateFolder relies on this order.
    MultiChunkTemp() : m_tmp("TMPDIR", m_dir.Path().c_str()) { KxUSysFile::SetDefaultDirectory(nullptr); }

    std::string PrivateFolder() const { return m_dir.Path() + "/quenlith-" + std::to_string(geteuid()); }

    int32_t TempFiles() const {
        int32_t count = 0;
        std::error_code error;
        // With an error code given, a folder that does not exist yet makes an empty iteration
        // instead of an exception, so the count is 0.
        for (const auto& entry : std::filesystem::directory_iterator(PrivateFolder(), error)) {
            const std::string name = entry.path().filename().string();
            // Counts names such as "vq_12.tmp"; other files in the folder do not disturb the
            // tests.
            if (name.rfind("vq_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp")
                ++count;
        }
        return count;
    }

    const KxTestScopedEnv m_tmp;
};

// Version 7, 300 sub-chunks in compressed segments of which the last is short.
Case SegmentedCase(const std::string& scratch, bool compressed = true) {
    // Starts with size 0 because the size can be chosen only after DataSize has measured the data
    // of this case.
    Case c{7, 300, false, 0, compressed};
    c.segmentSize = SegmentSizeFor(DataSize(scratch, c), false);
    return c;
}

}  // namespace

TEST_F(MultiChunk, DescribesSegmentsAndCompression) {
    const std::string path = m_dir.File("multi.bin");
    const Case compressed{7, 300, false, 0, true};
    const uint64_t data = DataSize(m_dir.File("scratch.bin"), compressed);
    for (bool exact : {true, false}) {
        Case c = compressed;
        c.segmentSize = SegmentSizeFor(data, exact);
        SCOPED_TRACE(Name(c));
        ASSERT_TRUE(WriteMulti(path, c));
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open());
            TestMultiRead* multi = in.Multi();
            const std::string described = Described(multi);
            const int32_t segments = int32_t((data + c.segmentSize - 1) / c.segmentSize);
            EXPECT_EQ(segments, 8);
            EXPECT_EQ(data % c.segmentSize == 0, exact);
            char ratio[64];
            // The numerator takes the segments at full size, even a short last one: 8 segments of
            // 751 count as 6008 bytes. The denominator is the whole stored chunk with its index.
            // The %g form matters, as std::to_string would print six decimals.
            std::snprintf(ratio, sizeof ratio, "%g", double(segments) * c.segmentSize / double(multi->size));
            const std::string expected = "300 sub chunks, " + std::to_string(multi->size / 300) +
                                         " bytes per sub chunk, " + std::to_string(c.segmentSize) +
                                         " segment size, " + std::to_string(segments) + " segments, " +
                                         ratio + ":1 compression\n";
            ASSERT_GE(described.size(), expected.size());
            EXPECT_EQ(described.substr(described.size() - expected.size()), expected);
        });
    }
}

TEST_F(MultiChunk, KeyedSegmentsReadBackDeciphered) {
    const std::string path = m_dir.File("multi.bin");
    const Case c = SegmentedCase(m_dir.File("scratch.bin"));
    FILE* file = fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        KxUZFilter zip(4096);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(7);
        // Compression in the container's chain together with a key on the chunk: a segment has to
        // be deciphered and inflated to read back.
        out.stream.filters.PushBack(&zip);
        ASSERT_TRUE(out.Open());
        auto* multi = new TestMultiWrite(&out, c.count, c.count);
        multi->SetSegmentSize(c.segmentSize);
        multi->keyText.Assign("secret");
        ASSERT_TRUE(out.WriteChunks(nullptr) && out.Close()) << out.GetError();
    }
    fclose(file);
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestMultiRead* multi = in.Multi();
        // The unkeyed chunk without its own line has flags 1; the key adds 2.
        EXPECT_EQ(multi->flags, 3u);
        // The key is not taken from the file. It has to be set on the chunk before its first read,
        // as the index cannot be read without it.
        multi->keyText.Assign("secret");
        ASSERT_TRUE(multi->Read(nullptr, 0, 1)) << in.GetError();
        ASSERT_EQ(int32_t(multi->all.size()), c.count);
        EXPECT_EQ(multi->failures, 0);
        for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(multi->all[size_t(i)], SubChunkValues(i)) << i;
        // The whole read has reset the chunk, so this begins it a second time with the key still
        // in place.
        ASSERT_TRUE(multi->EnsureHeader());
        std::vector<int32_t> values;
        EXPECT_TRUE(ReadValues(multi->BeginSubChunk(299, true, nullptr, nullptr), &values));
        EXPECT_TRUE(multi->EndSubChunk());
        EXPECT_EQ(values, SubChunkValues(299));
    });
}

// Every way a keyed multi-chunk begins again must leave exactly one live cipher in its chain; the
// sanitizer build sees any call into one that is gone.
TEST_F(MultiChunk, AKeyedMultiChunkBegunAgainReadsThroughOneLiveCipher) {
    const std::string path = m_dir.File("multi.bin");
    struct Sequence {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. The result tells
        // whether the chunk ended up with a readable index.
        bool (*run)(TestMultiRead* multi);
    };
    const Sequence sequences[] = {
        {"reset, then ensure the header",
         [](TestMultiRead* m) {
             if (!m->EnsureHeader()) return false;
             m->Reset();
             return m->EnsureHeader();
         }},
        {"ensure the header again after a failed one",
         [](TestMultiRead* m) {
             // The first EnsureHeader must fail here; if the wrong key were accepted, the sequence
             // itself would report failure.
             m->keyText.Assign("wrong key");
             if (m->EnsureHeader()) return false;
             m->keyText.Assign("secret");
             return m->EnsureHeader();
         }},
        {"describe, then ensure the header",
         [](TestMultiRead* m) {
             // Describe has to read the index under the wrong key. Whatever it prints is not
             // checked; what counts is that the right key works afterwards.
             m->keyText.Assign("wrong key");
             KxUString text;
             m->Describe(text);
             m->keyText.Assign("secret");
             return m->EnsureHeader();
         }},
        {"reset, then describe, then ensure the header",
         [](TestMultiRead* m) {
             if (!m->EnsureHeader()) return false;
             m->Reset();
             KxUString text;
             m->Describe(text);
             return m->EnsureHeader();
         }},
    };
    for (bool segmented : {false, true}) {
        // The plain variant is compressed as well, so the cipher shares its chain with another
        // filter in both rounds.
        const Case c = segmented ? SegmentedCase(m_dir.File("scratch.bin")) : Case{7, 300, false, 0, true};
        ASSERT_TRUE(WriteMulti(path, c, -1, nullptr, nullptr, "secret"));
        for (const Sequence& sequence : sequences) {
            SCOPED_TRACE(std::string(sequence.name) + (segmented ? ", segmented" : ""));
            WithReader(path, [&](TestReader& in) {
                ASSERT_TRUE(in.Open());
                TestMultiRead* multi = in.Multi();
                multi->keyText.Assign("secret");
                ASSERT_TRUE(sequence.run(multi)) << in.GetError();
                // The first, the middle and the last sub-chunk, so that in the segmented round
                // more than one segment goes through the chain.
                for (int32_t i : {0, 150, 299}) {
                    std::vector<int32_t> values;
                    EXPECT_TRUE(ReadValues(multi->BeginSubChunk(i, true, nullptr, nullptr), &values)) << i;
                    EXPECT_TRUE(multi->EndSubChunk()) << i;
                    EXPECT_EQ(values, SubChunkValues(i));
                }
            });
        }
    }
}

TEST_F(MultiChunk, EachSegmentIsDecodedOnce) {
    const std::string path = m_dir.File("multi.bin");
    const Case c = SegmentedCase(m_dir.File("scratch.bin"));
    ASSERT_TRUE(WriteMulti(path, c));
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        TestReader in(&handle);
        ASSERT_TRUE(in.Open());
        TestMultiRead* multi = in.Multi();
        ASSERT_TRUE(multi->EnsureHeader());
        KxUSegmentReadChunkFile* segments = multi->GetSegmentReader();
        ASSERT_NE(segments, nullptr);
        // Reading the index decodes nothing; segments are loaded when a sub-chunk first needs
        // them.
        for (int32_t i = 0; i < segments->GetSegmentCount(); ++i) EXPECT_FALSE(segments->IsLoaded(i));
        std::vector<int32_t> values;
        ASSERT_TRUE(ReadValues(multi->BeginSubChunk(0, true, nullptr, nullptr), &values));
        multi->EndSubChunk();
        EXPECT_TRUE(segments->IsLoaded(0));
        EXPECT_FALSE(segments->IsLoaded(segments->GetSegmentCount() - 1));
        // Stored bytes overwritten after the decode are never read again.
        Bytes bytes = Load(path);
        const uint64_t first = segments->GetStoredPosition(0);
        // XOR with a constant other than zero changes each stored byte of segment 0, so decoding
        // it a second time could not give the right numbers.
        for (uint64_t k = first; k < segments->GetStoredPosition(1); ++k) bytes[size_t(k)] ^= 0x5A;
        Save(path, bytes);
        for (int32_t round = 0; round < 3; ++round) {
            ASSERT_TRUE(ReadValues(multi->BeginSubChunk(0, true, nullptr, nullptr), &values));
            EXPECT_TRUE(multi->EndSubChunk());
            EXPECT_EQ(values, SubChunkValues(0));
        }
    }
    fclose(file);
}

TEST_F(MultiChunk, ADamagedSegmentFailsOnlyTheSubChunksThatTouchIt) {
    const std::string path = m_dir.File("multi.bin");
    const Case c = SegmentedCase(m_dir.File("scratch.bin"));
    ASSERT_TRUE(WriteMulti(path, c));
    // An inner segment, the fifth of eight, so intact ones lie on both sides of it.
    const int32_t damaged = 4;
    uint64_t from = 0;
    uint64_t to = 0;
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        ASSERT_TRUE(in.Multi()->EnsureHeader());
        from = in.Multi()->GetSegmentReader()->GetStoredPosition(damaged);
        to = in.Multi()->GetSegmentReader()->GetStoredPosition(damaged + 1);
    });
    Bytes bytes = Load(path);
    // Multiplying by 7 and adding 1 changes any byte value: 6b + 1 is odd and so cannot be a
    // multiple of 256. The first two stored bytes stay as they were.
    for (uint64_t k = from + 2; k < to; k += 3) bytes[size_t(k)] = uint8_t(bytes[size_t(k)] * 7 + 1);
    Save(path, bytes);
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestMultiRead* multi = in.Multi();
        ASSERT_TRUE(multi->EnsureHeader());
        KxUSegmentReadChunkFile* segments = multi->GetSegmentReader();
        const uint64_t size = c.segmentSize;
        const uint64_t lost = damaged * size;
        int32_t spanning = -1;
        int32_t touching = 0;
        for (int32_t i = 0; i < multi->GetCount(); ++i) {
            const uint64_t start = multi->GetPosition(i);
            const uint64_t end = multi->GetPosition(i + 1);
            // Overlap of two half-open ranges in uncompressed positions. With segments of 751 the
            // lost range is 3004 to 3755; a sub-chunk that ends at 3004 does not touch it.
            const bool touches = start < lost + size && end > lost;
            bool pending = true;
            int32_t code = -1;
            std::vector<int32_t> values;
            KxUReadStream* sub = multi->BeginSubChunk(i, true, &pending, &code);
            EXPECT_FALSE(pending);
            if (touches) {
                EXPECT_EQ(sub, nullptr) << i;
                EXPECT_EQ(code, 2) << i;
                ++touching;
                continue;
            }
            ASSERT_TRUE(ReadValues(sub, &values)) << i;
            EXPECT_TRUE(multi->EndSubChunk());
            EXPECT_EQ(values, SubChunkValues(i)) << i;
            EXPECT_EQ(code, 0);
            // The end is exclusive, hence end - 1: with size 751, bytes 740 to 760 lie in segments
            // 0 and 1, while a sub-chunk ending at 751 stays in segment 0.
            if (start / size != (end - 1) / size) spanning = i;
        }
        EXPECT_GT(touching, 0);
        EXPECT_GE(spanning, 0);  // a sub-chunk across two intact segments read
        EXPECT_FALSE(segments->IsLoaded(damaged));
        const uint64_t capacity = uint64_t(segments->GetSegmentCount()) * size;
        // Two bytes from the last possible place reach one byte past the capacity and give code 2.
        // A range of no bytes succeeds even at the capacity or inside the damaged segment, because
        // nothing has to be loaded for it.
        EXPECT_EQ(segments->EnsureRange(capacity - 1, 2, true), 2);
        EXPECT_EQ(segments->EnsureRange(capacity, 0, true), 0);
        EXPECT_EQ(segments->EnsureRange(lost, 0, true), 0);
        EXPECT_FALSE(segments->IsLoaded(damaged));
    });
}

TEST_F(MultiChunk, EnsureRangeOfNothingLoadsNothing) {
    const std::string path = m_dir.File("multi.bin");
    ASSERT_TRUE(WriteMulti(path, SegmentedCase(m_dir.File("scratch.bin"))));
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        ASSERT_TRUE(in.Multi()->EnsureHeader());
        KxUSegmentReadChunkFile* segments = in.Multi()->GetSegmentReader();
        EXPECT_EQ(segments->EnsureRange(0, 0, true), 0);
        for (int32_t i = 0; i < segments->GetSegmentCount(); ++i) EXPECT_FALSE(segments->IsLoaded(i));
        // One byte loads the segment that holds it and not its neighbour; on a local file this
        // succeeds at once even without blocking.
        EXPECT_EQ(segments->EnsureRange(0, 1, false), 0);
        EXPECT_TRUE(segments->IsLoaded(0));
        EXPECT_FALSE(segments->IsLoaded(1));
    });
}

TEST_F(MultiChunkTemp, CopyLocalDecodesEverySegmentWithProgress) {
    const std::string path = m_dir.File("multi.bin");
    const Case c = SegmentedCase(m_dir.File("scratch.bin"));
    ASSERT_TRUE(WriteMulti(path, c));
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestMultiRead* multi = in.Multi();
        CancellingProgress progress;
        // Refused before the index is read, and without a report, as the number of fractions
        // checked below shows.
        EXPECT_FALSE(multi->CopyLocal(&progress, 0, 1));  // the index first
        ASSERT_TRUE(multi->EnsureHeader());
        // The temporary file of a segmented chunk exists from the header on, before a segment is
        // decoded.
        EXPECT_EQ(TempFiles(), 1);
        struct stat folder {};
        // lstat does not follow a link, so the mode is that of the entry itself; 0700 keeps other
        // users out of the folder.
        ASSERT_EQ(lstat(PrivateFolder().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        ASSERT_TRUE(multi->CopyLocal(&progress, 0.25, 0.5));
        // Progress goes by sub-chunk, not by segment: 300 reports for 8 segments, the last one at
        // 0.25 + 0.5 = 0.75.
        ASSERT_EQ(int32_t(progress.fractions.size()), c.count);
        for (int32_t i = 0; i < c.count; ++i)
            EXPECT_DOUBLE_EQ(progress.fractions[size_t(i)], 0.25 + 0.5 * (i + 1) / c.count) << i;
        KxUSegmentReadChunkFile* segments = multi->GetSegmentReader();
        for (int32_t i = 0; i < segments->GetSegmentCount(); ++i) EXPECT_TRUE(segments->IsLoaded(i)) << i;
        // With the segments all decoded the filter chain is no longer needed and has been shut
        // down.
        EXPECT_FALSE(segments->IsChainActive());
        std::vector<int32_t> values;
        EXPECT_TRUE(ReadValues(multi->BeginSubChunk(150, true, nullptr, nullptr), &values));
        EXPECT_TRUE(multi->EndSubChunk());
        EXPECT_EQ(values, SubChunkValues(150));
        multi->Reset();
        EXPECT_EQ(TempFiles(), 0);
    });
}

TEST_F(MultiChunkTemp, ACancelledCopyLocalStopsAndLeavesNoFile) {
    const std::string path = m_dir.File("multi.bin");
    ASSERT_TRUE(WriteMulti(path, SegmentedCase(m_dir.File("scratch.bin"))));
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestMultiRead* multi = in.Multi();
        ASSERT_TRUE(multi->EnsureHeader());
        CancellingProgress progress;
        progress.cancelAt = 5;
        EXPECT_FALSE(multi->CopyLocal(&progress, 0, 1));
        EXPECT_EQ(progress.fractions.size(), 5u);
        // Five reports cover sub-chunks 0 to 4, which lie far from the last segment.
        EXPECT_FALSE(multi->GetSegmentReader()->IsLoaded(multi->GetSegmentReader()->GetSegmentCount() - 1));
        std::vector<int32_t> values;
        // Unlike a false answer to a progress set with SetProgress, cancelling CopyLocal does not
        // make later reads fail. The temporary file stays too, since the segments decoded so far
        // are kept in it.
        EXPECT_TRUE(ReadValues(multi->BeginSubChunk(299, true, nullptr, nullptr), &values));
        EXPECT_TRUE(multi->EndSubChunk());
        EXPECT_EQ(values, SubChunkValues(299));
        EXPECT_EQ(TempFiles(), 1);
    });
    EXPECT_EQ(TempFiles(), 0);  // destruction deletes it
}

TEST_F(MultiChunkTemp, CopyLocalOfAPlainLocalChunkIsFalseAndChangesNothing) {
    const std::string path = m_dir.File("multi.bin");
    for (bool ownLine : {false, true}) {
        const Case c{7, 40, ownLine};
        SCOPED_TRACE(Name(c));
        ASSERT_TRUE(WriteMulti(path, c));
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open());
            TestMultiRead* multi = in.Multi();
            ASSERT_TRUE(multi->EnsureHeader());
            EXPECT_EQ(TempFiles(), 0);
            CancellingProgress progress;
            // A plain chunk in a local file can already be read in any order, so there is nothing
            // to copy; neither a file nor a cancelled state may remain.
            EXPECT_FALSE(multi->CopyLocal(&progress, 0, 1));
            EXPECT_EQ(TempFiles(), 0);
            EXPECT_TRUE(multi->IsNotCancelled());
            for (int32_t i = c.count - 1; i >= 0; --i) {
                std::vector<int32_t> values;
                ASSERT_TRUE(ReadValues(multi->BeginSubChunk(i, true, nullptr, nullptr), &values)) << i;
                EXPECT_TRUE(multi->EndSubChunk());
                EXPECT_EQ(values, SubChunkValues(i)) << i;
            }
        });
    }
}

TEST_F(MultiChunkTemp, NoTemporaryFileOutlivesItsChunk) {
    const std::string path = m_dir.File("multi.bin");
    ASSERT_TRUE(WriteMulti(path, SegmentedCase(m_dir.File("scratch.bin"))));
    uint64_t from = 0;
    uint64_t to = 0;
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestMultiRead* multi = in.Multi();
        ASSERT_TRUE(multi->Read(nullptr, 0, 1));  // the whole read resets the chunk
        EXPECT_EQ(multi->failures, 0);
        EXPECT_EQ(TempFiles(), 0);
        // Begins the chunk again just to learn where the first segment is stored.
        ASSERT_TRUE(multi->EnsureHeader());
        from = multi->GetSegmentReader()->GetStoredPosition(0);
        to = multi->GetSegmentReader()->GetStoredPosition(1);
    });
    Bytes bytes = Load(path);
    for (uint64_t k = from; k < to; ++k) bytes[size_t(k)] = 0xEE;
    Save(path, bytes);
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestMultiRead* multi = in.Multi();
        // Read succeeds because the index is intact; the unreadable sub-chunks show up in
        // failures, counted by ReadSubChunks.
        ASSERT_TRUE(multi->Read(nullptr, 0, 1));
        EXPECT_GT(multi->failures, 0);
        EXPECT_EQ(TempFiles(), 0);
        ASSERT_TRUE(multi->EnsureHeader());
        int32_t code = 0;
        EXPECT_EQ(multi->BeginSubChunk(0, true, nullptr, &code), nullptr);
        EXPECT_EQ(code, 2);
        // A failed decode does not delete the file, because other segments may still use it. Reset
        // does.
        EXPECT_EQ(TempFiles(), 1);
        multi->Reset();
        EXPECT_EQ(TempFiles(), 0);
        ASSERT_TRUE(multi->EnsureHeader());
        EXPECT_EQ(multi->BeginSubChunk(0, true, nullptr, &code), nullptr);
        CancellingProgress progress;
        progress.cancelAt = 1;
        ASSERT_TRUE(multi->SetProgress(&progress, 0, 1));
        // The false answer comes during BeginSubChunk itself, which has to load the last segment,
        // so this call already returns null. In the plain chunk of the paged progress test the
        // read that gets the false answer still succeeds.
        EXPECT_EQ(multi->BeginSubChunk(299, true, nullptr, &code), nullptr);
        EXPECT_EQ(code, 2);
        EXPECT_FALSE(multi->IsNotCancelled());
        EXPECT_EQ(TempFiles(), 1);
    });
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(MultiChunk, CraftedSegmentTablesFailWith11Or2) {
    const std::string path = m_dir.File("multi.bin");
    struct Crafted {
        Patch patch;
        int32_t code;
    };
    // Code 11 marks a bad segment table, code 2 a bad sub-chunk index. In version 3 the table's
    // position follows the 4-byte count, 8-byte base, ten sizes and segment size, at 4 + 8 + 40 +
    // 4 = 56. The version 4 footer begins with the segment count, later ones with the sub-chunk
    // count and then the segment count; stored sizes and sub-chunk sizes follow, hence perSegment
    // 4 for the latter.
    const Crafted cases[] = {
        {{"v3 table outside the chunk", 3, false, 56, 0xFFFFFFFFFFull, 8}, 11},
        {{"v3 table before the data", 3, false, 56, 8, 8}, 11},
        {{"v3 stored size past the table", 3, true, 0, 0xFFFFFF00, 4}, 11},
        {{"v3 sizes past the segments", 3, false, 12, 0x100000, 4}, 2},
        {{"v3 huge count", 3, false, 0, 0x7FFFFFFF, 4}, 2},
        {{"v4 negative segment count", 4, true, 0, 0xFFFFFFFF, 4}, 11},
        {{"v4 huge segment count", 4, true, 0, 0x7FFFFFFF, 4}, 11},
        {{"v4 stored size past the footer", 4, true, 4, 0xFFFFFF00, 4}, 11},
        {{"v4 sizes past the segments", 4, true, 4, 0x100000, 4, 4}, 2},
        {{"v5 negative segment count", 5, true, 4, 0x80000000, 4}, 11},
        {{"v5 stored size past the footer", 5, true, 8, 0x7FFFFFF0, 4}, 11},
        {{"v5 sizes past the segments", 5, true, 8, 0xFFFFFFFF, 4, 4}, 2},
        {{"v7 negative segment count", 7, true, 4, 0xFFFFFFFF, 4}, 11},
        {{"v7 huge segment count", 7, true, 4, 0x7FFFFFFF, 4}, 11},
        {{"v7 stored size past the footer", 7, true, 8, 0xFFFFFF00, 4}, 11},
        {{"v7 stored sizes summing past the footer", 7, true, 12, 0xFFFFFFF0, 4}, 11},
        {{"v7 sizes past the segments", 7, true, 8, 0x100000, 4, 4}, 2},
        {{"v7 negative count", 7, true, 0, 0xFFFFFFFF, 4}, 2},
    };
    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.patch.what);
        ASSERT_TRUE(WriteMulti(path, Case{c.patch.version, 10, false, 64, false}));
        EXPECT_EQ(ReadPatched(path, c.patch), c.code);
    }
}

// The last stored size made smaller: raw segments in a version-7 footer, compressed ones in the
// plain segment table of version 3.
TEST_F(MultiChunk, AnUnderstatedLastSegmentFailsInsteadOfReadingZeros) {
    const std::string path = m_dir.File("multi.bin");
    for (bool compressed : {false, true}) {
        const int32_t version = compressed ? 3 : 7;
        Case c{version, 300, false, 0, compressed};
        c.segmentSize = SegmentSizeFor(DataSize(m_dir.File("scratch.bin"), c), false);
        SCOPED_TRACE(Name(c));
        ASSERT_TRUE(WriteMulti(path, c));
        uint64_t field = 0;
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open());
            TestMultiRead* multi = in.Multi();
            ASSERT_TRUE(multi->EnsureHeader());
            // The table or footer follows the stored segments.
            const int32_t segments = multi->GetSegmentReader()->GetSegmentCount();
            // The stored position past the last segment is the end of the stored data, where the
            // table or the footer begins.
            const uint64_t table = multi->GetSegmentReader()->GetStoredPosition(segments);
            // The version 3 table begins directly with the stored sizes, while the version 7
            // footer has two 4-byte counts in front. For 8 segments the last size lies 28 or 36
            // bytes in.
            field = table + (compressed ? 0 : 8) + 4 * uint64_t(segments - 1);
        });
        Bytes bytes = Load(path);
        uint32_t stored = 0;
        for (int32_t k = 3; k >= 0; --k) stored = stored << 8 | bytes[size_t(field) + size_t(k)];
        // One missing byte is enough to make a raw segment too short. The compressed one is cut in
        // half, so that its data surely ends early.
        stored = compressed ? stored / 2 : stored - 1;
        for (int32_t k = 0; k < 4; ++k) bytes[size_t(field) + size_t(k)] = uint8_t(stored >> (8 * k));
        Save(path, bytes);
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open());
            TestMultiRead* multi = in.Multi();
            // A smaller size still fits inside the chunk, so the index passes; the shortage shows
            // when the last segment is decoded.
            ASSERT_TRUE(multi->EnsureHeader()) << in.GetError();
            std::vector<int32_t> values;
            EXPECT_TRUE(ReadValues(multi->BeginSubChunk(0, true, nullptr, nullptr), &values));
            EXPECT_TRUE(multi->EndSubChunk());
            int32_t code = 0;
            EXPECT_EQ(multi->BeginSubChunk(299, true, nullptr, &code), nullptr);
            EXPECT_EQ(code, 2);
        });
    }
}

namespace {

// One sub-chunk of zeros, in compressed 64 MiB segments.
class ZerosWrite : public KxUMultiWriteChunk {
public:
    // Compressing zeros keeps the file small although more than 4 GiB pass through the stream.
    ZerosWrite(KxUWriteChunkStream* owner, uint64_t bytes)
        : KxUMultiWriteChunk(owner, "multi"), m_bytes(bytes) {
        SetSegmentSize(64u << 20);
    }

    void WriteBody(KxUWriteStream&) override {
        if (!Begin(1)) return;
        KxUWriteStream* out = BeginSubChunk();
        if (!out) return;
        const std::vector<uint8_t> zeros(1 << 20);
        for (uint64_t left = m_bytes; left > 0;) {
            // WriteBytes gets a 32-bit length, so the data goes out in pieces of 1 MiB at most;
            // the last piece holds what is left, here 8 bytes after 4096 full ones.
            const int32_t piece = int32_t(std::min<uint64_t>(left, zeros.size()));
            out->WriteBytes(zeros.data(), piece);
            left -= uint64_t(piece);
        }
        began = EndSubChunk() == 0;
        ended = End();
    }

    // Both start as the opposite of what the test expects, so it notices when WriteBody returns
    // early.
    bool began = false;
    bool ended = true;

private:
    uint64_t m_bytes;
};

}  // namespace

// A 32-bit size field cannot hold the sub-chunk: the index is not written and the chunk fails.
TEST_F(MultiChunk, ASubChunkOf4GiBOrMoreFailsTheEnd) {
    const std::string path = m_dir.File("huge.bin");
    FILE* file = fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        KxUZFilter zip(1 << 20);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(7);
        out.stream.filters.PushBack(&zip);
        ASSERT_TRUE(out.Open());
        // Cut to 32 bits, 4 GiB + 8 would become 8, a size that looks valid. The size therefore
        // has to be checked before it is stored.
        auto* multi = new ZerosWrite(&out, (4ull << 30) + 8);
        EXPECT_FALSE(out.WriteChunks(nullptr));
        EXPECT_EQ(out.GetError(), 5);
        // The sub-chunk itself is written and gets index 0; the failure comes from End.
        EXPECT_TRUE(multi->began);
        EXPECT_FALSE(multi->ended);
        EXPECT_EQ(multi->footerSize, 0u);
        EXPECT_EQ(multi->stream.filters.GetLength(), 1);  // the stream has its chain back
        EXPECT_EQ(multi->stream.GetSink(), &out.sink);
    }
    fclose(file);
}

// A whole read in order keeps only the last two decoded segments; segments still needed by the
// sub-chunk being loaded stay readable however many it spans, and reading out of order decodes
// dropped segments again.
TEST_F(MultiChunk, AWholeReadKeepsOnlyWhatLaterSubChunksNeed) {
    const std::string path = m_dir.File("multi.bin");
    const Case usual = SegmentedCase(m_dir.File("scratch.bin"));
    // A sub-chunk holds at least a 32-bit count and one 32-bit number, 8 bytes, so it cannot fit
    // into a segment of 5.
    Case tiny{7, 300, false, 5, true};  // every sub-chunk spans several segments
    struct Reading {
        Case c;
        bool backwards;
    };
    for (const Reading& r :
         {Reading{usual, false}, Reading{usual, true}, Reading{tiny, false}, Reading{tiny, true}}) {
        SCOPED_TRACE(Name(r.c) + (r.backwards ? " backwards" : ""));
        ASSERT_TRUE(WriteMulti(path, r.c));
        WithReader(path, [&](TestReader& in) {
            ASSERT_TRUE(in.Open());
            TestMultiRead* multi = in.Multi();
            multi->backwards = r.backwards;
            ASSERT_TRUE(multi->Read(nullptr, 0, 1)) << in.GetError();
            EXPECT_EQ(multi->failures, 0);
            ASSERT_EQ(int32_t(multi->all.size()), r.c.count);
            for (int32_t k = 0; k < r.c.count; ++k) {
                const int32_t i = r.backwards ? r.c.count - 1 - k : k;
                EXPECT_EQ(multi->all[size_t(k)], SubChunkValues(i)) << i;
            }
            if (!r.backwards && r.c.segmentSize == usual.segmentSize) {
                // Holds for the usual size read forwards. With tiny segments the last sub-chunk
                // alone needs more than two: 299 % 7 + 1 = 6 numbers and their count make at least
                // 28 bytes. Read backwards, the order of dropping differs, so there just one
                // loaded segment is required.
                EXPECT_EQ(multi->loadedAtEnd, 2);
            }
            EXPECT_GE(multi->loadedAtEnd, 1);
        });
    }
}

// Paged reads keep every decoded segment: one that left memory is served from the temporary
// file, never decoded from its (here overwritten) stored bytes again.
TEST_F(MultiChunk, APagedSegmentLeavingMemoryIsNotDecodedAgain) {
    const std::string path = m_dir.File("multi.bin");
    const Case c = SegmentedCase(m_dir.File("scratch.bin"));
    ASSERT_TRUE(WriteMulti(path, c));
    WithReader(path, [&](TestReader& in) {
        ASSERT_TRUE(in.Open());
        TestMultiRead* multi = in.Multi();
        ASSERT_TRUE(multi->EnsureHeader());
        KxUSegmentReadChunkFile* segments = multi->GetSegmentReader();
        ASSERT_NE(segments, nullptr);
        ASSERT_GE(segments->GetSegmentCount(), 4);
        std::vector<int32_t> values;
        for (int32_t i = 0; i < c.count; ++i) {
            ASSERT_TRUE(ReadValues(multi->BeginSubChunk(i, true, nullptr, nullptr), &values)) << i;
            ASSERT_TRUE(multi->EndSubChunk());
        }
        // In contrast to the whole read, which drops segments behind it, the paged one still has
        // the first segment when the last is loaded.
        for (int32_t i = 0; i < segments->GetSegmentCount(); ++i) EXPECT_TRUE(segments->IsLoaded(i)) << i;
        Bytes bytes = Load(path);
        const uint64_t end = segments->GetStoredPosition(segments->GetSegmentCount());
        // Overwrites the stored bytes of the whole chunk, from the first segment to the end of the
        // last, so the second pass can succeed only with data that was decoded before.
        for (uint64_t k = segments->GetStoredPosition(0); k < end; ++k) bytes[size_t(k)] ^= 0x5A;
        Save(path, bytes);
        // Backwards, so the pass ends with the segments that were decoded first and are the
        // likeliest to have left memory.
        for (int32_t i = c.count - 1; i >= 0; --i) {
            ASSERT_TRUE(ReadValues(multi->BeginSubChunk(i, true, nullptr, nullptr), &values)) << i;
            EXPECT_TRUE(multi->EndSubChunk());
            EXPECT_EQ(values, SubChunkValues(i)) << i;
        }
    });
}

}  // namespace multi_chunk_test
