/*
 * Checks the zlib filter from two sides: driven by hand through its window protocol between a test
 * and a memory sink, and as a stage of object streams. The Compress and Decompress helpers run the
 * hand-driven round trip, and plain zlib serves as an independent judge of the bytes. In both
 * directions the filter is begun, linked to its sink, used, ended and unlinked. Much of the rest
 * concerns where a zlib stream ends: streams in a row, empty ones, cut or altered data, and
 * whether the closing checksum is reached.
 */
#include "storage/z_filter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"

namespace z_filter_test {

namespace {

using Bytes = std::vector<uint8_t>;
// Also the basis of the literal sizes in the protocol test, such as 65537 for one byte too many.
constexpr int32_t kBufferSize = 65536;

class ZFilters : public ::testing::Test {
protected:
    void SetUp() override { KxUStream::Init(); }
    void TearDown() override { KxUStream::Term(); }
};

// Bytes that compress, but not to nothing: a counter with some noise.
Bytes Sample(size_t size, uint32_t seed) {
    Bytes bytes(size);
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // The counter rises every 7 bytes and wraps after 7 * 256 = 1792; the noise changes only
        // its two lowest bits. Indices 0 to 6 count as 0 and 7 to 13 as 1 before the noise. The
        // same seed gives the same bytes.
        bytes[i] = uint8_t((i / 7) ^ ((state >> 16) & 3));
    }
    return bytes;
}

// Writes each piece through the filter's window protocol, flushing after each; with a preset
// dictionary and a strategy when given; through a filter given (that has written before), else a
// new one.
Bytes Compress(const std::vector<Bytes>& pieces, const Bytes* dictionary = nullptr, int32_t strategy = 0,
               KxUZFilter* given = nullptr) {
    KxUStreamBuffer sink;
    KxUZFilter own(kBufferSize);
    KxUZFilter& filter = given ? *given : own;
    // Set only when given, so a filter passed in otherwise keeps the dictionary it had. The filter
    // holds the pointer, not a copy.
    if (dictionary) filter.SetDictionary(dictionary->data(), int32_t(dictionary->size()));
    // Comes before BeginWrite, which compares the strategy with that of the open deflate state to
    // choose between a reset and a new state.
    filter.SetStrategy(strategy);
    EXPECT_TRUE(filter.BeginWrite(nullptr));
    EXPECT_TRUE(sink.BeginWrite(nullptr));
    // BeginWrite does not need the next sink, but GetWriteBuffer refuses to work without one.
    filter.SetNext(&sink);
    for (const Bytes& piece : pieces) {
        size_t done = 0;
        // An empty piece skips the loop and is only flushed, which still yields a complete zlib
        // stream with no content.
        while (done < piece.size()) {
            uint8_t* window = nullptr;
            int32_t length = 0;
            EXPECT_TRUE(filter.GetWriteBuffer(&window, &length));
            EXPECT_EQ(length, kBufferSize);
            // A piece larger than the buffer goes in several windows: 200000 bytes take three of
            // 65536 and one of 3392.
            const size_t n = std::min(piece.size() - done, size_t(length));
            std::memcpy(window, piece.data() + done, n);
            EXPECT_TRUE(filter.Commit(int32_t(n)));
            done += n;
        }
        // Completes this piece's zlib stream. The next GetWriteBuffer resets deflate and sets the
        // dictionary again, so each non-empty piece after it starts a stream of its own.
        EXPECT_TRUE(filter.Flush());
    }
    EXPECT_TRUE(filter.EndWrite());
    // The sink ends with this function while a filter passed in lives on, so the link must not
    // remain.
    filter.SetNext(nullptr);
    EXPECT_TRUE(sink.EndWrite());
    return Contents(sink);
}

struct Drained {
    Bytes bytes;
    // The read result that ended the loop: 0 at the end of the data, otherwise the error. Bytes
    // decoded before an error are kept.
    int32_t result = 0;
    int32_t largestWindow = 0;
};

// Reads everything the filter gives from the compressed bytes, up to the end or a read error;
// through a filter given, else a new one.
Drained Decompress(const Bytes& compressed, const Bytes* dictionary = nullptr, KxUZFilter* given = nullptr) {
    KxUStreamBuffer sink;
    sink.SetBuffer(compressed.data(), compressed.size(), 1);
    KxUZFilter own(kBufferSize);
    KxUZFilter& filter = given ? *given : own;
    if (dictionary) filter.SetDictionary(dictionary->data(), int32_t(dictionary->size()));
    Drained out;
    EXPECT_TRUE(sink.BeginRead(nullptr));
    EXPECT_TRUE(filter.BeginRead(nullptr));
    filter.SetNext(&sink);
    for (;;) {
        uint8_t* window = nullptr;
        int32_t length = 0;
        out.result = filter.GetReadBuffer(&window, &length);
        // The end of the data is result 0 with a null window; an error is a result other than 0.
        if (out.result != 0 || !window) break;
        out.largestWindow = std::max(out.largestWindow, length);
        out.bytes.insert(out.bytes.end(), window, window + length);
        EXPECT_TRUE(filter.Consume(length));
    }
    // FinishRead is not called here, so data cut inside a zlib stream still ends with result 0.
    filter.EndRead();
    filter.SetNext(nullptr);
    return out;
}

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Inflates one zlib stream from the start of data with plain zlib; used tells its compressed size.
Bytes InflateOne(const uint8_t* data, size_t size, size_t* used) {
    z_stream zs{};
    // Plain inflateInit expects a zlib wrapper, so this also confirms which wrapper the filter
    // writes.
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    zs.next_in = const_cast<uint8_t*>(data);
    zs.avail_in = uInt(size);
    Bytes out;
    uint8_t chunk[4096];
    int result = Z_OK;
    // Any result but Z_OK leaves the loop; the check after it tells a proper end from an error or
    // missing input.
    while (result == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        result = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
    }
    // Inflate stops behind the trailer and leaves later input in avail_in, so size minus avail_in
    // is where the next stream starts.
    EXPECT_EQ(result, Z_STREAM_END);
    *used = size - zs.avail_in;
    inflateEnd(&zs);
    return out;
}

TEST_F(ZFilters, NothingWrittenGivesNoBytes) {
    KxUStreamBuffer sink;
    KxUZFilter filter(kBufferSize);
    KxUWriteStream stream(&sink);
    stream.filters.PushBack(&filter);
    ASSERT_TRUE(stream.Begin(false, false));
    ASSERT_TRUE(stream.End());
    // A flush of the filter would give a complete zlib stream even without input, so 0 bytes means
    // that an unused stream does not flush its filters.
    EXPECT_EQ(sink.GetLength(), 0u);
}

TEST_F(ZFilters, EachFlushIsAZlibStreamOfItsOwn) {
    const Bytes first = Sample(200000, 1);
    const Bytes second = Sample(70000, 2);
    const Bytes compressed = Compress({first, second});

    size_t used = 0;
    EXPECT_EQ(InflateOne(compressed.data(), compressed.size(), &used), first);
    size_t usedSecond = 0;
    EXPECT_EQ(InflateOne(compressed.data() + used, compressed.size() - used, &usedSecond), second);
    // The two streams fill the output exactly, with nothing between or after them.
    EXPECT_EQ(used + usedSecond, compressed.size());

    // The filter reads both as one run of data: after the first end it resets inflate as soon as
    // more input arrives.
    const Drained read = Decompress(compressed);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.bytes, Join(first, second));
}

// With a preset dictionary every zlib stream names it (plain zlib inflates it only with the same
// dictionary) and the filter reads it back only with the dictionary set; Huffman-only coding
// reads back the same.
TEST_F(ZFilters, PresetDictionaryAndStrategy) {
    const Bytes dictionary(8, 0);
    const Bytes a = Sample(5000, 3), b = Sample(300, 4);
    for (const int32_t strategy : {0, 2}) {
        SCOPED_TRACE(strategy);
        const Bytes compressed = Compress({a, b}, &dictionary, strategy);
        // The flag byte is the second byte of the zlib header.
        ASSERT_GE(compressed.size(), 2u);
        EXPECT_NE(compressed[1] & 0x20, 0);  // FDICT
        const Drained with = Decompress(compressed, &dictionary);
        EXPECT_EQ(with.result, 0);
        EXPECT_EQ(with.bytes, Join(a, b));
        // Inflate asks for the dictionary, the filter has none, and that counts as damaged input.
        EXPECT_EQ(Decompress(compressed).result, 2);
        z_stream zs{};
        ASSERT_EQ(inflateInit(&zs), Z_OK);
        // Room for the first piece alone; the second zlib stream stays unread in the input.
        Bytes out(a.size());
        zs.next_in = const_cast<uint8_t*>(compressed.data());
        zs.avail_in = uInt(compressed.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        // The header makes inflate stop before any output. Once the dictionary is set, the next
        // call goes on from there.
        ASSERT_EQ(inflate(&zs, Z_SYNC_FLUSH), Z_NEED_DICT);
        ASSERT_EQ(inflateSetDictionary(&zs, dictionary.data(), uInt(dictionary.size())), Z_OK);
        EXPECT_EQ(inflate(&zs, Z_SYNC_FLUSH), Z_STREAM_END);
        EXPECT_EQ(out, a);
        inflateEnd(&zs);
    }
    // Cleared, nothing of it is used.
    KxUZFilter filter(kBufferSize);
    filter.SetDictionary(dictionary.data(), 8);
    // Clearing resets both the pointer and the length; the length is what deflate and inflate go
    // by.
    filter.SetDictionary(nullptr, 0);
    EXPECT_EQ(filter.GetDictionary(), nullptr);
    EXPECT_EQ(Decompress(Compress({a})).bytes, a);
}

// One filter writes and reads stream after stream with the zlib state it set up once: each
// stream's bytes are those of a new filter, whatever came before (another size, a dictionary, a
// write left unfinished, another strategy, damaged input, reading between writes).
TEST_F(ZFilters, OneFilterServesStreamAfterStream) {
    const Bytes dictionary(8, 0);
    const Bytes small = Sample(200, 8), large = Sample(200000, 9);
    KxUZFilter filter(kBufferSize);
    struct Case {
        const Bytes* bytes;
        const Bytes* dictionary;
        int32_t strategy;
    };
    // The write dropped at the end of a round leaves a deflate state open for the next. The second
    // and third cases have its strategy and reset it, with unfinished data inside; the fourth and
    // fifth change the strategy and need a new state.
    for (const Case& c : {Case{&large, nullptr, 0}, Case{&small, nullptr, 0}, Case{&small, &dictionary, 0},
                          Case{&large, nullptr, 2}, Case{&small, nullptr, 0}}) {
        SCOPED_TRACE(c.bytes->size());
        // Set or cleared in each round, since the helpers leave the dictionary alone when none is
        // given and the one from the third case would carry over.
        filter.SetDictionary(c.dictionary ? c.dictionary->data() : nullptr, c.dictionary ? 8 : 0);
        const Bytes compressed = Compress({*c.bytes}, c.dictionary, c.strategy, &filter);
        // Compared byte for byte with a new filter, because a round trip alone would not show that
        // something of an earlier stream had slipped in.
        EXPECT_EQ(compressed, Compress({*c.bytes}, c.dictionary, c.strategy));
        Drained read = Decompress(compressed, c.dictionary, &filter);
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.bytes, *c.bytes);
        Bytes damaged = compressed;
        // The last byte belongs to the Adler-32 trailer, so the content decodes but the check
        // fails.
        damaged.back() ^= 0x01;
        // This read reuses the inflate state of the read before it by a reset, then leaves it in a
        // failed state for the following BeginWrite to replace.
        EXPECT_EQ(Decompress(damaged, c.dictionary, &filter).result, 2);
        // A write begun and dropped half-way leaves nothing for the next.
        uint8_t* window = nullptr;
        int32_t length = 0;
        KxUStreamBuffer sink;
        EXPECT_TRUE(filter.BeginWrite(nullptr));
        EXPECT_TRUE(sink.BeginWrite(nullptr));
        filter.SetNext(&sink);
        EXPECT_TRUE(filter.GetWriteBuffer(&window, &length));
        std::memcpy(window, large.data(), size_t(length));
        EXPECT_TRUE(filter.Commit(length));
        // No Flush comes first, so the zlib stream stays incomplete. EndWrite gives up the sink's
        // window but keeps the deflate state.
        EXPECT_TRUE(filter.EndWrite());
        filter.SetNext(nullptr);
    }
    filter.SetDictionary(nullptr, 0);
}

TEST_F(ZFilters, ReadsGzipWrappedData) {
    const Bytes plain = Sample(100000, 3);
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper, which the filter has to
    // recognise from the data.
    ASSERT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case, so a single call with Z_FINISH can complete the stream.
    Bytes gz(deflateBound(&zs, uLong(plain.size())) + 64);
    zs.next_in = const_cast<uint8_t*>(plain.data());
    zs.avail_in = uInt(plain.size());
    zs.next_out = gz.data();
    zs.avail_out = uInt(gz.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    gz.resize(zs.total_out);
    deflateEnd(&zs);
    ASSERT_EQ(gz[0], 0x1F);

    const Drained read = Decompress(gz);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.bytes, plain);
}

TEST_F(ZFilters, DataCutShortEndsAfterWhatWasDecoded) {
    const Bytes first = Sample(30000, 4);
    const Bytes second = Sample(300000, 5);
    const Bytes compressed = Compress({first, second});
    size_t used = 0;
    InflateOne(compressed.data(), compressed.size(), &used);

    // The cuts fall exactly between the two streams, in the middle of the second, and one byte
    // before the end of its trailer.
    for (const size_t cut : {used, used + (compressed.size() - used) / 2, compressed.size() - 1}) {
        const Drained read = Decompress(Bytes(compressed.begin(), compressed.begin() + long(cut)));
        // Running out of input is the end of the data for GetReadBuffer, even inside a zlib
        // stream; only FinishRead treats it as damage.
        EXPECT_EQ(read.result, 0) << cut;
        ASSERT_GE(read.bytes.size(), first.size()) << cut;
        ASSERT_LE(read.bytes.size(), first.size() + second.size()) << cut;
        EXPECT_TRUE(std::equal(read.bytes.begin(), read.bytes.end(), Join(first, second).begin())) << cut;
        // A cut at used holds nothing of the second piece, so output from it is asked for only
        // when more than 100 bytes of its stream are left.
        if (cut > used + 100) {
            EXPECT_GT(read.bytes.size(), first.size()) << cut;
        }
    }
}

TEST_F(ZFilters, DamagedDataIsAReadError) {
    const Bytes plain = Sample(50000, 6);
    const Bytes compressed = Compress({plain});

    Bytes trailer = compressed;
    trailer.back() ^= 0x01;
    EXPECT_EQ(Decompress(trailer).result, 2);

    Bytes body = compressed;
    // Depending on where they fall, changed bytes break the coding itself or only the content; in
    // the second case the checksum catches them.
    body[body.size() / 2] ^= 0xFF;
    body[body.size() / 2 + 1] ^= 0xFF;
    EXPECT_EQ(Decompress(body).result, 2);

    Bytes followed = compressed;
    // More input after a finished stream is taken for another one. The first two letters read as
    // the header 0x6E6F = 28271, which is no multiple of 31 as zlib requires, so inflate refuses
    // it.
    followed.insert(followed.end(), {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});
    const Drained read = Decompress(followed);
    EXPECT_EQ(read.result, 2);
}

TEST_F(ZFilters, AStreamWithoutBytesDoesNotEndTheData) {
    const Bytes second = Sample(1000, 7);
    // The empty first stream decodes to nothing. GetReadBuffer must go on to the next one, since a
    // null window would tell the reader that the data is over.
    const Drained read = Decompress(Compress({Bytes(), second}));
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.bytes, second);
}

TEST_F(ZFilters, HugeExpansionComesOneBufferAtATime) {
    // 20971520 bytes, or 320 full buffers.
    const Bytes zeros(20u << 20, 0);
    const Bytes compressed = Compress({zeros});
    EXPECT_LT(compressed.size(), 100000u);
    const Drained read = Decompress(compressed);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.bytes.size(), zeros.size());
    // However far the data expands, a window cannot exceed the filter's buffer, and here the
    // buffer is filled completely.
    EXPECT_EQ(read.largestWindow, kBufferSize);
}

TEST_F(ZFilters, RefusesWhatTheProtocolDoesNotAllow) {
    KxUStreamBuffer sink;
    KxUZFilter filter(kBufferSize);
    uint8_t* window = nullptr;
    int32_t length = 0;
    // Before the first BeginWrite or BeginRead the filter has no buffer, and these three calls
    // depend on it.
    EXPECT_FALSE(filter.GetWriteBuffer(&window, &length));
    EXPECT_EQ(filter.GetReadBuffer(&window, &length), 2);
    EXPECT_FALSE(filter.EndRead());

    ASSERT_TRUE(filter.BeginWrite(nullptr));
    EXPECT_FALSE(filter.GetWriteBuffer(&window, &length));  // no next sink yet
    ASSERT_TRUE(sink.BeginWrite(nullptr));
    filter.SetNext(&sink);
    ASSERT_TRUE(filter.GetWriteBuffer(&window, &length));
    // Both counts are refused before zlib is touched, so the full commit below still succeeds.
    EXPECT_FALSE(filter.Commit(65537));
    EXPECT_FALSE(filter.Commit(-1));
    // Reading is refused while the filter is writing, and the write goes on undisturbed.
    EXPECT_EQ(filter.GetReadBuffer(&window, &length), 2);
    EXPECT_TRUE(filter.Commit(65536));
    EXPECT_TRUE(filter.Flush());
    EXPECT_TRUE(filter.EndWrite());
    // The first EndWrite made the filter idle, so there is no write left to end.
    EXPECT_FALSE(filter.EndWrite());
    ASSERT_TRUE(sink.EndWrite());

    ASSERT_TRUE(sink.BeginRead(nullptr));
    ASSERT_TRUE(filter.BeginRead(nullptr));
    ASSERT_EQ(filter.GetReadBuffer(&window, &length), 0);
    ASSERT_EQ(length, 65536);
    // Consuming more than the window holds is refused and leaves the window as it was.
    EXPECT_FALSE(filter.Consume(65537));
    EXPECT_TRUE(filter.Consume(100));
    ASSERT_EQ(filter.GetReadBuffer(&window, &length), 0);
    // The unread rest of the same window: 65536 - 100 = 65436.
    EXPECT_EQ(length, 65436);
    EXPECT_TRUE(filter.Consume(length));
    ASSERT_EQ(filter.GetReadBuffer(&window, &length), 0);
    // With the last byte consumed the filter looks for more, finds the end and reports it as
    // success with a null window.
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(filter.EndRead());
    filter.SetNext(nullptr);
}

// The header line, padded with zero bytes to a multiple of 8, before the filter's data.
Bytes WithHeader(const std::string& line, const Bytes& data) {
    Bytes all(line.begin(), line.end());
    // Rounds up to the next multiple of 8: the 14 characters of "bdru null kxz" with its newline
    // give (14 + 7) & ~7 = 16, a length of 20 gives 24.
    all.resize((all.size() + 7) & ~size_t(7), 0);
    all.insert(all.end(), data.begin(), data.end());
    return all;
}

TEST_F(ZFilters, ObjectStreamsWriteAndReadThroughTheFilter) {
    std::vector<int32_t> values(100000);
    // The values repeat every 1000 elements, so they compress well.
    for (size_t i = 0; i < values.size(); ++i) values[i] = int32_t(i * 7 % 1000);
    KxUStreamBuffer sink;
    KxUZFilter filter(kBufferSize);
    KxUWriteStream writer(&sink);
    writer.filters.PushBack(&filter);
    ASSERT_TRUE(writer.Begin(true, false));
    writer.WriteInt32Array(values.data(), int32_t(values.size()));
    ASSERT_TRUE(writer.End());
    const Bytes written = Contents(sink);
    const std::string line = "bdru null kxz\n";
    ASSERT_GT(written.size(), 16u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + long(line.size())), line);
    // The array takes 400000 bytes, so this asks for less than a quarter of it, header included.
    EXPECT_LT(written.size(), values.size());

    struct Case {
        const char* word;
        bool flip;
        int32_t error;
    };
    for (const Case& c : {Case{"kxz", false, 0}, Case{"lizXYZlib", false, 0}, Case{"kxzz", false, 14},
                          Case{"kxz", true, 9}}) {
        // The header written above fills 16 bytes; the compressed data behind it is reused under a
        // header with another filter word.
        Bytes data(written.begin() + 16, written.end());
        // Changes the checksum at the very end, so the error shows only if the trailer is reached.
        if (c.flip) data.back() ^= 0x20;
        KxUStreamBuffer source;
        const Bytes all = WithHeader(std::string("bdru null ") + c.word + "\n", data);
        source.SetBuffer(all.data(), all.size(), 1);
        KxUZFilter reading(kBufferSize);
        KxUReadStream reader(&source);
        // With a header, the stream picks its filter from the available ones by the word in the
        // line. Without a header the filter goes straight into filters, as in the next test.
        reader.availableFilters.PushBack(&reading);
        const bool begun = reader.Begin(true, false);
        std::vector<int32_t> back(values.size());
        if (begun) {
            reader.ReadInt32Array(back.data(), int32_t(back.size()));
            reader.End(true);
        }
        EXPECT_EQ(reader.error, c.error) << c.word;
        if (c.error == 0) {
            EXPECT_EQ(back, values) << c.word;
        }
    }
}

TEST_F(ZFilters, ObjectStreamNeedsMoreThanTheCutDataHolds) {
    const int32_t values[4] = {1, 2, 3, 4};
    KxUStreamBuffer sink;
    KxUZFilter filter(kBufferSize);
    KxUWriteStream writer(&sink);
    writer.filters.PushBack(&filter);
    ASSERT_TRUE(writer.Begin(false, false));
    writer.WriteInt32Array(values, 4);
    ASSERT_TRUE(writer.End());
    const Bytes written = Contents(sink);

    KxUStreamBuffer source;
    // The last 4 bytes are the Adler-32 trailer, so the compressed values themselves are whole.
    source.SetBuffer(written.data(), written.size() - 4, 1);
    KxUZFilter reading(kBufferSize);
    KxUReadStream reader(&source);
    reader.filters.PushBack(&reading);
    ASSERT_TRUE(reader.Begin(false, false));
    int32_t back[4] = {};
    reader.ReadInt32Array(back, 4);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(back[3], 4);
    // Asking for a value beyond the data is an error of its own, 18, and not the 9 of a damaged
    // stream.
    reader.ReadInt32();
    EXPECT_EQ(reader.error, 18);
    reader.End(false);
}

// A whole read checks how the zlib stream ends even when the values end before its check; a read
// that stops early on purpose does not.
TEST_F(ZFilters, AWholeReadEndsWithTheStreamsCheck) {
    int32_t values[64];
    for (int32_t i = 0; i < 64; ++i) values[i] = i * 5;
    KxUStreamBuffer sink;
    KxUZFilter filter(kBufferSize);
    KxUWriteStream writer(&sink);
    writer.filters.PushBack(&filter);
    ASSERT_TRUE(writer.Begin(false, false));
    writer.WriteInt32Array(values, 64);
    ASSERT_TRUE(writer.End());
    const Bytes written = Contents(sink);
    Bytes badCheck = written;
    badCheck.back() ^= 0x01;
    struct Case {
        const char* name;
        Bytes data;
        bool whole;
        int32_t error;
        bool valuesRead;  // zlib may meet a wrong check already while it decodes the values
    };
    const Case cases[] = {
        {"intact, whole", written, true, 0, true},
        {"intact, stopped early", written, false, 0, true},
        {"trailer cut, whole", Bytes(written.begin(), written.end() - 4), true, 9, true},
        {"trailer cut, stopped early", Bytes(written.begin(), written.end() - 4), false, 0, true},
        {"wrong check, whole", badCheck, true, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Output room for just the values: zlib reaches the trailer only when asked for more.
        KxUStreamBuffer source;
        source.SetBuffer(c.data.data(), c.data.size(), 1);
        // The 64 values take 256 bytes, just the size of this buffer, so decoding can stop when it
        // is full, before the trailer is looked at.
        KxUZFilter reading(256);
        KxUReadStream reader(&source);
        reader.filters.PushBack(&reading);
        ASSERT_TRUE(reader.Begin(false, false));
        int32_t back[64] = {};
        reader.ReadInt32Array(back, 64);
        if (c.valuesRead) {
            EXPECT_EQ(reader.error, 0);
            EXPECT_EQ(back[63], 315);
        }
        // A whole read inflates on to the end of the zlib stream. With the trailer cut, the input
        // runs out before that end and the result is error 9; an early stop skips this step and
        // succeeds on the same bytes.
        EXPECT_EQ(reader.End(c.whole), c.error == 0);
        EXPECT_EQ(reader.error, c.error);
    }
}

}  // namespace

}  // namespace z_filter_test
