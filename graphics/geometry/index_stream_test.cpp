/*
 * Checks the index stream's coding from both sides: lists go through WriteIndexStream and back
 * through ReadIndexStream, chosen lists must give exact bytes, and damaged bytes must fail with
 * the right error. Encode makes the bytes, Decode reads them through the shared Reader, and
 * DecodeChopped reads them through ChoppedSource, whose small windows push the decoder between its
 * fast loop and its token-by-token paths. Both decoders answer an empty list on failure, so the
 * tests look at the error as well: 16 for a token that cannot be applied, 18 when the data ends
 * too early.
 */
#include "graphics/geometry/index_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <sys/resource.h>

#include "graphics/geometry/codec_testing.h"
#include "graphics/geometry/compress.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"

namespace index_stream_test {

namespace {

using codec_test::Bytes;
using List = std::vector<int32_t>;

Bytes Encode(const List& list) {
    return codec_test::WriteBytes(449, [&](KxUWriteStream& stream) {
        KxOglCompressAlg coder;
        // WriteIndexStream writes the smaller of this count and the length of indices, so the two
        // must agree for the whole list to be coded.
        coder.Begin(int32_t(list.size()), 1, &stream);
        for (int32_t v : list) coder.indices.PushBack(v);
        coder.WriteIndexStream();
    });
}

// The decoded list, or the stream's error when decoding failed.
List Decode(const Bytes& bytes, int32_t count, int32_t* error) {
    codec_test::Reader reader(bytes, 449);
    KxOglCompressAlg coder;
    coder.readStream = &reader.stream;
    coder.Begin(count, 1, nullptr);
    const int32_t ok = coder.ReadIndexStream();
    *error = reader.stream.error;
    // A failed decode may leave the indices before the damage in the coder; they are dropped here.
    // An empty list with error 0 is therefore a decoded empty list, not a failure.
    if (!ok) return {};
    return List(coder.indices.Begin(), coder.indices.End());
}

// Lends the bytes in windows of at most step bytes (a multiple of 8, as binary windows are
// aligned), so that tokens straddle window ends.
class ChoppedSource : public KxUStreamSink {
public:
    ChoppedSource(const Bytes& bytes, int32_t step) : m_bytes(bytes), m_step(step) {}

    bool GetWriteBuffer(uint8_t**, int32_t*) override { return false; }
    bool Commit(int32_t) override { return false; }
    // Lends the bytes at the current position without moving it; only Consume advances. At the end
    // the buffer is null and the length 0.
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override {
        const int32_t left = int32_t(m_bytes.size()) - m_position;
        *length = std::min(left, m_step);
        *buffer = left > 0 ? m_bytes.data() + m_position : nullptr;
        return 0;
    }
    bool Consume(int32_t count) override {
        m_position += count;
        return true;
    }

private:
    // An own copy, as GetReadBuffer hands out non-const pointers into it; they hold as long as the
    // source lives.
    Bytes m_bytes;
    int32_t m_step;
    int32_t m_position = 0;
};

// The source is declared before the stream that reads from it, so it outlives the stream. The data
// version matches the one Encode writes with.
List DecodeChopped(const Bytes& bytes, int32_t count, int32_t step, int32_t* error) {
    ChoppedSource source(bytes, step);
    KxUReadStream stream(&source);
    stream.Begin(false, false);
    stream.dataVersion = 449;
    KxOglCompressAlg coder;
    coder.readStream = &stream;
    coder.Begin(count, 1, nullptr);
    const int32_t ok = coder.ReadIndexStream();
    *error = stream.error;
    stream.End(false);
    if (!ok) return {};
    return List(coder.indices.Begin(), coder.indices.End());
}

// A binary stream ends on a multiple of 8 bytes.
Bytes Padded(Bytes bytes) {
    while (bytes.size() % 8) bytes.push_back(0);
    return bytes;
}

// The list 0 to count - 1, in which every value is the next unseen index, so it is coded in new
// runs alone.
List Range(int32_t count) {
    List list;
    for (int32_t i = 0; i < count; ++i) list.push_back(i);
    return list;
}

TEST(KxOglIndexStream, CodesTheTokensAndDecodesBack) {
    KxTestRuntimeScope runtime;
    List back4095 = Range(4095);
    back4095.push_back(0);
    List back4096 = Range(4096);
    back4096.push_back(0);
    struct Case {
        const char* name;
        List list;
        Bytes bytes;  // empty: only the round trip is checked
    };
    // In the first case 0, 1, 2 are one run of three (0x02) and the second 2 is a repeat (0x80).
    // The 1 at position 4 was last seen at position 1, distance 3 (0x43), and the final 0 lies 8
    // back (0x48). Axis entries never join a repeat run, hence 0xD4 twice. The 200 zeros are one
    // new index and 199 repeats: three runs of 64 and one of 7 (0x86).
    const Case cases[] = {
        {"runs, repeats and references", {0, 1, 2, 2, 1, 3, 3, 3, 0}, {0x02, 0x80, 0x43, 0x00, 0x81, 0x48}},
        {"a run of 64 and one of 36", Range(100), {0x3F, 0x23}},
        {"axis entries, then a new index", {-5, -5, 0}, {0xD4, 0xD4, 0x00}},
        {"explicit 32-bit", {70000}, {0xF1, 0x00, 0x01, 0x11, 0x70}},
        {"explicit 16-bit", {300}, {0xF0, 0x01, 0x2C}},
        {"a leading 0 is new", {0, 0}, {0x00, 0x80}},
        {"the empty list", {}, {}},
        {"long runs of repeats", List(200, 0), {0x00, 0xBF, 0xBF, 0xBF, 0x86}},
        {"4,095 back", back4095, {}},
        {"4,096 back", back4096, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Encode(c.list);
        // The empty list is the one case whose empty bytes are a real expectation.
        if (!c.bytes.empty() || c.list.empty()) {
            EXPECT_EQ(bytes, Padded(c.bytes));
        }
        int32_t error = -1;
        EXPECT_EQ(Decode(bytes, int32_t(c.list.size()), &error), c.list);
        EXPECT_EQ(error, 0);
    }
    // 4,095 or 4,096 new indices take 64 run bytes; the reference follows them.
    const Bytes far = Encode(back4095);
    // Distance 4,095 is 0xFFF: the high four bits go into 0xE0 + 15, the low eight into the second
    // byte. One position further the 0 is written as an explicit 16-bit value.
    EXPECT_EQ(Bytes(far.begin() + 64, far.begin() + 66), (Bytes{0xEF, 0xFF}));
    const Bytes farther = Encode(back4096);
    EXPECT_EQ(Bytes(farther.begin() + 64, farther.begin() + 67), (Bytes{0xF0, 0x00, 0x00}));
}

TEST(KxOglIndexStream, ReferencesOfAnyDistanceCostTheSameToFind) {
    KxTestRuntimeScope runtime;
    // Every index repeats one 5,000 positions later: none is in reach, all are explicit.
    List list = Range(5000);
    for (int32_t i = 0; i < 5000; ++i) list.push_back(i);
    const Bytes bytes = Encode(list);
    // The first 5,000 indices take 79 run bytes and the others three bytes each, 15,079 before
    // padding, so byte 79 is the first explicit token.
    ASSERT_EQ(bytes.size(), Padded(Bytes((5000 + 63) / 64 + 5000 * 3u)).size());
    EXPECT_EQ(bytes[79], 0xF0);
    int32_t error = -1;
    EXPECT_EQ(Decode(bytes, int32_t(list.size()), &error), list);
}

// Every kind of token, mixed at random: new indices, repeats, near and far references, axis
// entries and explicit values of both widths.
List MixedList(int32_t length, uint32_t seed) {
    // A fixed seed gives the same list on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    List list;
    int32_t next = 0;
    while (int32_t(list.size()) < length) {
        const int32_t n = int32_t(list.size());
        switch (random() % 8) {
            case 0:
            case 1: {
                // Up to 100 new indices, and up to 80 repeats below, so that runs also pass the 64
                // one token can hold.
                const int32_t run = int32_t(random() % 100) + 1;
                for (int32_t k = 0; k < run; ++k) list.push_back(next++);
                break;
            }
            case 2:
                if (n > 0) list.insert(list.end(), random() % 80 + 1, list.back());
                break;
            case 3:
                if (n > 0) list.push_back(list[size_t(n - 1 - int32_t(random() % std::min(n, 63)))]);
                break;
            case 4:
                // Looks back up to 5,000 positions, past the longest reference, so some of these
                // values must fall back to explicit tokens.
                if (n > 0) list.push_back(list[size_t(n - 1 - int32_t(random() % std::min(n, 5000)))]);
                break;
            case 5:
                list.push_back(-1 - int32_t(random() % 16));
                break;
            case 6:
                list.push_back(int32_t(random() % 65536));
                break;
            default:
                list.push_back(int32_t(random() % 0x7FFFFFFFu));
                break;
        }
    }
    // The last run may overshoot the wanted length.
    list.resize(size_t(length));
    return list;
}

TEST(KxOglIndexStream, DecodesLongMixedListsInAnyWindows) {
    KxTestRuntimeScope runtime;
    // The fast loop needs room for 64 more indices: at 63 it never starts, at 64 it can take only
    // the first token, and at 65 it may go on to a second.
    for (const int32_t length : {63, 64, 65, 1000, 30000, 150000}) {
        SCOPED_TRACE(length);
        const List list = MixedList(length, uint32_t(length));
        const Bytes bytes = Encode(list);
        int32_t error = -1;
        EXPECT_EQ(Decode(bytes, length, &error), list);
        EXPECT_EQ(error, 0);
        for (const int32_t step : {8, 16, 24, 64, 4104}) {
            SCOPED_TRACE(step);
            // Reset, so that the 0 of the decode before cannot pass for this one's.
            error = -1;
            EXPECT_EQ(DecodeChopped(bytes, length, step, &error), list);
            EXPECT_EQ(error, 0);
        }
    }
}

TEST(KxOglIndexStream, RejectsDamageDeepInALongStream) {
    KxTestRuntimeScope runtime;
    // 1,000 new indices (16 run bytes), then the damage, then room for more tokens.
    Bytes prefix(15, 0x3F);
    // 15 runs of 64 make 960 indices; 0x27 adds the last 40.
    prefix.push_back(0x27);
    struct Case {
        const char* name;
        Bytes damage;
        int32_t error;
    };
    const Case cases[] = {
        {"token 0xC7", {0xC7}, 16},
        {"token 0xF5", {0xF5}, 16},
        {"a long reference before the list", {0xEF, 0xFF}, 16},
        {"a long reference of distance 0", {0xE0, 0x00}, 16},
        {"an explicit value beyond the signed range", {0xF1, 0xFF, 0xFF, 0xFF, 0xFF}, 16},
        {"the data ends", {}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = prefix;
        // With no damage the filler brings the list to 1,024 of the 5,000 indices asked for, so
        // the stream runs dry and fails with 18.
        bytes.insert(bytes.end(), c.damage.begin(), c.damage.end());
        // Filler after the damage: one more new index each.
        bytes.insert(bytes.end(), 24, 0x00);
        bytes = Padded(bytes);
        for (const int32_t step : {8, 16, 1 << 20}) {
            SCOPED_TRACE(step);
            int32_t error = 0;
            EXPECT_TRUE(DecodeChopped(bytes, 5000, step, &error).empty());
            EXPECT_EQ(error, c.error);
        }
        int32_t error = 0;
        EXPECT_TRUE(Decode(bytes, 5000, &error).empty());
        EXPECT_EQ(error, c.error);
    }
    // The same bytes up to the damage, asked for what they hold, decode whole.
    int32_t error = -1;
    EXPECT_EQ(Decode(Padded(prefix), 1000, &error), Range(1000));
    EXPECT_EQ(error, 0);
}

TEST(KxOglIndexStream, RejectsDamagedTokens) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t count;
        int32_t error;
    };
    // The counts are far below 64, so the fast loop takes none of these tokens; DecodeToken and
    // Apply must reject them. In the cut cases ReadIndexStream sees the stream's own error before
    // it applies the token, which gives 18 instead of 16.
    const Case cases[] = {
        {"token 0xC0", {0xC0}, 1, 16},
        {"token 0xCF", {0x00, 0xCF}, 2, 16},
        {"token 0xF2", {0xF2}, 1, 16},
        {"token 0xFF", {0xFF}, 1, 16},
        {"a reference before the list", {0x00, 0x42}, 2, 16},
        {"a long reference before the list", {0xE1, 0x00}, 1, 16},
        {"a reference of distance 0", {0x00, 0xE0, 0x00}, 2, 16},
        {"a repeat run at the start", {0x80}, 1, 16},
        {"an explicit value beyond the signed range", {0xF1, 0x80, 0x00, 0x00, 0x00}, 1, 16},
        {"cut in a run", {0x00}, 3, 18},
        {"cut in an explicit value", {0xF0, 0x01}, 1, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t error = 0;
        EXPECT_TRUE(Decode(c.bytes, c.count, &error).empty());
        EXPECT_EQ(error, c.error);
    }
}

TEST(KxOglIndexStream, ARunPastTheCountKeepsOnlyTheCount) {
    KxTestRuntimeScope runtime;
    int32_t error = -1;
    // 0x05 stands for six new indices; Apply takes only the three there is room for and reports no
    // error.
    EXPECT_EQ(Decode({0x05}, 3, &error), (List{0, 1, 2}));
    EXPECT_EQ(error, 0);
}

#if !defined(KX_SANITIZE)  // the sanitizers reserve terabytes of address space
// A count far beyond what memory holds, with tokens that keep asking for more: once the list can
// grow no further the stream fails with error 16, and nothing is written past the list.
TEST(KxOglIndexStream, AListThatCannotGrowFailsTheStream) {
    // The address space limit holds for a whole process, so it is lowered in a child and the other
    // tests keep theirs.
    const KxTestChildResult child = KxTestRunInChild([] {
        KxTestRuntimeScope runtime;
        constexpr int32_t kCount = 1 << 29;  // 2 GiB of indices
        const Bytes runs = Padded(Bytes(size_t(kCount / 64), 0x3F));
        struct rlimit limit = {};
        getrlimit(RLIMIT_AS, &limit);
        FILE* status = fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!status || fscanf(status, "%lu", &pages) != 1) _exit(3);
        fclose(status);
        // The first field of statm is the process's present size in pages. The limit leaves 256
        // MiB above it, with the input already allocated, far less than the list's 2 GiB.
        limit.rlim_cur = rlim_t(pages) * 4096 + (256u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
        int32_t error = -1;
        const List list = Decode(runs, kCount, &error);
        // The exit codes tell the failures apart: 3 for reading the size, 4 for setting the limit,
        // 5 for a wrong decoding result.
        _exit(list.empty() && error == 16 ? 0 : 5);
    });
    EXPECT_TRUE(child.exited) << child.output;
    EXPECT_EQ(child.exitCode, 0) << child.output;
}
#endif

}  // namespace

}  // namespace index_stream_test
