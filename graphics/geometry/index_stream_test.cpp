#include "graphics/geometry/index_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/geometry/codec_testing.h"
#include "graphics/geometry/compress.h"
#include "testing/runtime_scope.h"

namespace {

using codec_test::Bytes;
using List = std::vector<int32_t>;

Bytes Encode(const List& list) {
    return codec_test::WriteBytes(449, [&](KxUWriteStream& stream) {
        KxOglCompressAlg coder;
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
    if (!ok) return {};
    return List(coder.indices.Begin(), coder.indices.End());
}

// A binary stream ends on a multiple of 8 bytes.
Bytes Padded(Bytes bytes) {
    while (bytes.size() % 8) bytes.push_back(0);
    return bytes;
}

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
        if (!c.bytes.empty() || c.list.empty()) {
            EXPECT_EQ(bytes, Padded(c.bytes));
        }
        int32_t error = -1;
        EXPECT_EQ(Decode(bytes, int32_t(c.list.size()), &error), c.list);
        EXPECT_EQ(error, 0);
    }
    // 4,095 or 4,096 new indices take 64 run bytes; the reference follows them.
    const Bytes far = Encode(back4095);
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
    ASSERT_EQ(bytes.size(), Padded(Bytes((5000 + 63) / 64 + 5000 * 3u)).size());
    EXPECT_EQ(bytes[79], 0xF0);
    int32_t error = -1;
    EXPECT_EQ(Decode(bytes, int32_t(list.size()), &error), list);
}

TEST(KxOglIndexStream, RejectsDamagedTokens) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t count;
        int32_t error;
    };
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
    EXPECT_EQ(Decode({0x05}, 3, &error), (List{0, 1, 2}));
    EXPECT_EQ(error, 0);
}

}  // namespace
