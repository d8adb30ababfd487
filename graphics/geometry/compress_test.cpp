/*
 * Exercises the geometry array coder through the Write and Read entry points of
 * KxOglCompressSettings: the stored layout, the round-trip error and the refusal of damaged bytes.
 * A typical test fills a KxOglArray, encodes it with WriteArray, checks bytes at known offsets,
 * then decodes with ReadArray and compares. For coordinates, normals and texture coordinates the
 * sign of the leading count tells the form: negative when quantised, positive when the values are
 * kept in full. Writer and reader must be given the same settings, since these are not stored with
 * an array. Damaged input is built by hand with Crafted.
 */
#include "graphics/geometry/compress.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "graphics/geometry/codec_testing.h"
#include "runtime/option_set.h"
#include "testing/runtime_scope.h"

namespace compress_test {

namespace {

using codec_test::Bytes;
using codec_test::EntryPair;
using codec_test::Fill;
using codec_test::FillValues;
using codec_test::Floats;
using codec_test::kEntries;
using codec_test::ReadEntry;
using codec_test::WriteEntry;

// Comparisons with NaN are false, so a check written as "below the minimum or above the maximum"
// lets it through. The clamping tests and the damaged boxes use it to cover that path.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sets both precision fields. The encoder works from coordPrecisionInUse, so a test that set only
// coordPrecision would get plain coordinates.
KxOglCompressSettings Settings(uint32_t flags, int32_t normalBits, int32_t colourBits, int32_t texCoordBits,
                               float precision) {
    KxOglCompressSettings s;
    s.flags = flags;
    s.normalBits = uint8_t(normalBits);
    s.colourBits = uint8_t(colourBits);
    s.texCoordBits = uint8_t(texCoordBits);
    s.coordPrecision = s.coordPrecisionInUse = precision;
    return s;
}

// The settings of the geometry benchmark: everything on, 8 bits, coordinates to 0.001.
const KxOglCompressSettings kFull = Settings(63, 8, 8, 8, 0.001f);

// Takes the whole array as one flat list whatever its element kind, so element i of a kFloat3
// array starts at i * 3. An empty array gives an empty list.
Floats FloatsOf(const KxOglArray& array) {
    return Floats(array.Floats(), array.Floats() + array.GetByteSize() / 4);
}

// The entry point comes in as a member pointer, which lets one test body run over several kinds of
// array. The stream version defaults to 449, and ReadArray has the same default so that the two
// agree.
Bytes WriteArray(const KxOglCompressSettings& settings, WriteEntry write, const KxOglArray& array,
                 int32_t version = 449) {
    return codec_test::WriteBytes(version, [&](KxUWriteStream& s) { (settings.*write)(&s, array); });
}

// The stream's error after reading into out.
int32_t ReadArray(const KxOglCompressSettings& settings, ReadEntry read, const Bytes& bytes, KxOglArray* out,
                  int32_t version = 449) {
    codec_test::Reader reader(bytes, version);
    (settings.*read)(&reader.stream, out);
    // The tests expect 0 for success, 16 for data that cannot be decoded and 18 for a stream that
    // ends too early.
    return reader.stream.error;
}

// Copied rather than read through a cast pointer, because an offset into the bytes need not be
// aligned for a uint32_t. There is no bounds check: the caller must know that offset + 4 lies
// within the bytes.
uint32_t WordAt(const Bytes& bytes, size_t offset) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

int32_t IntAt(const Bytes& bytes, size_t offset) {
    return int32_t(WordAt(bytes, offset));
}

// A grid of points in the plane z = 3: quantised coordinates store z with width 1 and fields 0.
Floats PlanePoints() {
    Floats points;
    // Eight columns by five rows: x runs from 0 to 1.75 and y from 0 to 2.0. No two points are
    // equal, so the table of unique values is as long as the array and no index stream follows it.
    for (int32_t i = 0; i < 40; ++i) {
        points.push_back(float(i % 8) * 0.25f);
        points.push_back(float(i / 8) * 0.5f);
        points.push_back(3.0f);
    }
    return points;
}

class KxOglCompress : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it, so every test starts with a runtime of
    // its own.
    KxTestRuntimeScope m_runtime;
};

// Version 25 is the last that stores flags alone and version 26 the first with the bit counts and
// precision. Both sides of that border are checked, since a reader that took the wrong branch
// would misread what follows the settings.
TEST_F(KxOglCompress, SettingsStoreTheirBitsFromVersion26) {
    const KxOglCompressSettings written = Settings(0x2B, 7, 6, 5, 0.25f);
    const Bytes old = codec_test::WriteBytes(25, [&](KxUWriteStream& s) { written.Write(&s); });
    // The flags take four bytes and the rest is padding at the end of the stream.
    EXPECT_EQ(old.size(), 8u);
    EXPECT_EQ(WordAt(old, 0), 0x2Bu);
    // Starts from values other than zero, so that the checks below show Read clearing the fields
    // an old stream does not carry, not merely leaving them alone.
    KxOglCompressSettings read = Settings(0, 1, 1, 1, 9.0f);
    {
        codec_test::Reader reader(old, 25);
        read.Read(&reader.stream);
        EXPECT_EQ(reader.stream.error, 0);
    }
    EXPECT_EQ(read.flags, 0x2Bu);
    // The counts are unsigned, so a sum of 0 means each of them is 0.
    EXPECT_EQ(read.normalBits + read.colourBits + read.texCoordBits, 0);
    EXPECT_EQ(read.coordPrecision, 0.0f);

    const Bytes now = codec_test::WriteBytes(26, [&](KxUWriteStream& s) { written.Write(&s); });
    codec_test::Reader reader(now, 26);
    read.Read(&reader.stream);
    EXPECT_EQ(reader.stream.error, 0);
    EXPECT_EQ(read.flags, 0x2Bu);
    EXPECT_EQ(read.normalBits, 7);
    EXPECT_EQ(read.colourBits, 6);
    EXPECT_EQ(read.texCoordBits, 5);
    EXPECT_EQ(read.coordPrecision, 0.25f);
    // coordPrecisionInUse is never stored; Read has to set it from the stored precision, or an
    // array written with settings that were read back would not be quantised.
    EXPECT_EQ(read.coordPrecisionInUse, 0.25f);
}

// Covers three sources of values: no group at all, a group that switches compression off, and the
// same group switched on. KxUOption::Init has to come before the options are defined, and Term
// after the group is released.
TEST_F(KxOglCompress, SettingsFollowTheDocumentOptions) {
    KxUOption::Init();
    KxOglCompressSettings s;
    KxOglCompressSettings::FromOptions(nullptr, true, &s);
    EXPECT_EQ(s.flags, 63u);
    EXPECT_EQ(s.normalBits, 8);
    EXPECT_EQ(s.colourBits, 8);
    EXPECT_EQ(s.texCoordBits, 8);
    // Even with reductions on, coordinates are not quantised by default: a precision of 0 leaves
    // them in full.
    EXPECT_EQ(s.coordPrecisionInUse, 0.0f);
    KxOglCompressSettings::FromOptions(nullptr, false, &s);
    EXPECT_EQ(s.flags, 63u);
    // Without reductions the flags stay on, so arrays are still deduplicated and packed, but no
    // bits are dropped from normals, colours or texture coordinates.
    EXPECT_EQ(s.normalBits + s.colourBits + s.texCoordBits, 0);

    KxUExOptionSet* group = new KxUExOptionSet();
    // The test holds its own reference for as long as it uses the group, and gives it back with
    // Release at the end.
    group->AddRef();
    group->DefineBool("enable", false, 0, 0, nullptr, nullptr);
    group->DefineBool("reduce.coordinates", true, 0, 0, nullptr, nullptr);
    group->DefineDouble("reduce.coordinates_precision", 0.5, 0, 0, nullptr, nullptr);
    group->DefineInt32("reduce.normal_bits", 12, 0, 0, nullptr, nullptr);
    KxOglCompressSettings::FromOptions(group, true, &s);
    EXPECT_EQ(s.flags, 0u);
    // The group asks for 12 bits, yet the result is 0 because "enable" is off. The coordinate
    // precision below is taken from the group all the same.
    EXPECT_EQ(s.normalBits, 0);
    EXPECT_EQ(s.coordPrecision, 0.5f);
    EXPECT_EQ(s.coordPrecisionInUse, 0.5f);
    group->SetBool("enable", true);
    KxOglCompressSettings::FromOptions(group, true, &s);
    EXPECT_EQ(s.flags, 63u);
    EXPECT_EQ(s.normalBits, 12);
    // The group has no key for colour bits, so the default of 8 applies beside the 12 it gives for
    // normals.
    EXPECT_EQ(s.colourBits, 8);
    group->Release();
    KxUOption::Term();
}

// Checks the quantised layout byte by byte. The count takes 4 bytes, the precision 4 and the two
// box corners 24, which puts the four width bytes at 32 and the unique count at 36.
TEST_F(KxOglCompress, PointsInAPlaneStoreTheirAxisWithWidthOne) {
    KxOglArray points;
    Fill(&points, KxOglElement::kFloat3, PlanePoints());
    const Bytes bytes = WriteArray(kFull, &KxOglCompressSettings::WriteCoords, points);
    // Negative marks the quantised form; its magnitude is the number of points. The widths follow
    // from the steps: 1.75 / 0.001 is 1,750 and 2.0 / 0.001 is 2,000, both above 1,024 and below
    // 2,048, hence 11 bits.
    EXPECT_EQ(IntAt(bytes, 0), -40);
    // count, precision, minimum, maximum, then the width bytes
    EXPECT_EQ(bytes[32], 11);  // x: 1.75 / 0.001
    EXPECT_EQ(bytes[33], 11);  // y: 2.0 / 0.001
    EXPECT_EQ(bytes[34], 1);
    // The fourth component is unused for points and so takes no bits.
    EXPECT_EQ(bytes[35], 0);
    EXPECT_EQ(IntAt(bytes, 36), 40);
    KxOglArray read;
    ASSERT_EQ(ReadArray(kFull, &KxOglCompressSettings::ReadCoords, bytes, &read), 0);
    ASSERT_EQ(read.GetCount(KxOglElement::kFloat3), 40);
    const Floats original = PlanePoints();
    for (int32_t i = 0; i < 40; ++i) {
        // An axis with no extent decodes to its stored minimum, so z is compared exactly, while x
        // and y may be off by up to one step.
        EXPECT_EQ(read.Floats()[i * 3 + 2], 3.0f);
        EXPECT_NEAR(read.Floats()[i * 3], original[i * 3], 0.001);
        EXPECT_NEAR(read.Floats()[i * 3 + 1], original[i * 3 + 1], 0.001);
    }
}

TEST_F(KxOglCompress, AnAxisOfOnlyItsMinimumAndMaximumGetsWidthOne) {
    Floats values;
    for (int32_t i = 0; i < 20; ++i) {
        // x takes only the values -2 and 10, while y and z vary. By its span x would need 12 /
        // 0.001 = 12,000 steps, or 14 bits; one bit is enough to choose between the two box
        // corners.
        values.insert(values.end(), {i % 2 ? 10.0f : -2.0f, float(i) * 0.1f, float(i % 5)});
    }
    KxOglArray points;
    Fill(&points, KxOglElement::kFloat3, values);
    const Bytes bytes = WriteArray(kFull, &KxOglCompressSettings::WriteCoords, points);
    EXPECT_EQ(bytes[32], 1);
    KxOglArray read;
    ASSERT_EQ(ReadArray(kFull, &KxOglCompressSettings::ReadCoords, bytes, &read), 0);
    // Exact equality holds because both values come from the stored minimum and maximum, not from
    // a multiple of the precision.
    for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(read.Floats()[i * 3], values[i * 3]);
}

TEST_F(KxOglCompress, TheLargestCoordinateStaysOnTheGrid) {
    // x spans 8,388,608 steps of 1.063 in float, one more than 23 bits hold: clamped, not wrapped.
    Floats values;
    for (int32_t i = 0; i < 8; ++i) {
        // Only the last point is far away; the others lie between 556,250 and 562,250. y and z are
        // constant, so x alone decides the outcome.
        values.insert(values.end(), {i == 7 ? 9473339.0f : 556250.0f + float(i) * 1000.0f, 0.0f, 0.0f});
    }
    KxOglArray points;
    Fill(&points, KxOglElement::kFloat3, values);
    const KxOglCompressSettings s = Settings(kKxOglCompressCoords, 0, 0, 0, 1.063f);
    const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteCoords, points);
    ASSERT_LT(IntAt(bytes, 0), 0);
    // 23 bits hold fields up to 8,388,607. A field of 8,388,608 cut to 23 bits would be 0 and
    // would put the farthest point at the minimum.
    EXPECT_EQ(bytes[32], 23);
    KxOglArray read;
    ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadCoords, bytes, &read), 0);
    // Index 21 is x of the eighth point (7 * 3). Clamping may cost it a whole step, and float
    // rounding a little more, hence the extra hundredth.
    EXPECT_NEAR(read.Floats()[21], 9473339.0, 1.063 * 1.01);
    EXPECT_NEAR(read.Floats()[0], 556250.0, 1.063);
}

TEST_F(KxOglCompress, CoordinatesStayPlainWhenQuantisingGainsNothing) {
    // Three reasons to keep full floats. A precision of 0 asks for no quantising. Two points take
    // 32 bytes plain, less than the 40 bytes that precede the packed fields in the quantised form.
    // A precision of 1e-9 would need 1.75 / 1e-9, well over a thousand million steps, far beyond
    // the 2^24 that the reader already refuses.
    const struct {
        const char* name;
        float precision;
        int32_t points;
    } cases[] = {{"no precision", 0.0f, 40}, {"too few points", 0.001f, 2}, {"too fine", 1e-9f, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Floats values = PlanePoints();
        values.resize(size_t(c.points) * 3);
        KxOglArray points;
        Fill(&points, KxOglElement::kFloat3, values);
        const KxOglCompressSettings s = Settings(63, 8, 8, 8, c.precision);
        const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteCoords, points);
        // A positive count shows that the full floats were written, so the values must come back
        // exactly.
        EXPECT_EQ(IntAt(bytes, 0), c.points);
        KxOglArray read;
        ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadCoords, bytes, &read), 0);
        EXPECT_EQ(FloatsOf(read), values);
    }
}

TEST_F(KxOglCompress, RepeatedPointsWriteATableAndAnIndexStream) {
    const Floats distinct = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The points are A, B, A, B, B with A = (0, 0, 0) and B = (1, 0, 0): a table of two entries
    // and the index list 0, 1, 0, 1, 1.
    const Floats repeated = {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
    const KxOglCompressSettings s = Settings(kKxOglCompressCoords, 0, 0, 0, 0);
    KxOglArray points;
    Fill(&points, KxOglElement::kFloat3, distinct);
    Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteCoords, points);
    // count, float count, floats, padding: no index stream
    EXPECT_EQ(bytes.size(), 48u);
    // The second word counts floats, not points: 3 points give 9 here, and the 2 unique points
    // below give 6.
    EXPECT_EQ(IntAt(bytes, 4), 9);
    Fill(&points, KxOglElement::kFloat3, repeated);
    bytes = WriteArray(s, &KxOglCompressSettings::WriteCoords, points);
    // The count still gives all five points, while the table holds two. The 6 floats end at byte
    // 32, where the tokens start: 0x01 is a run of two new indices, each 0x42 repeats the index
    // two places back, and 0x80 repeats the last one once.
    EXPECT_EQ(IntAt(bytes, 0), 5);
    EXPECT_EQ(IntAt(bytes, 4), 6);
    // two new indices, two back-references, a repeat
    EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.begin() + 36), (Bytes{0x01, 0x42, 0x42, 0x80}));
    KxOglArray read;
    ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadCoords, bytes, &read), 0);
    EXPECT_EQ(FloatsOf(read), repeated);
}

TEST_F(KxOglCompress, AxisNormalsDecodeBitExactly) {
    // The six axis directions first, 18 floats in all, then one normal that is not an axis and has
    // to go through the table.
    const Floats normals = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0.6f, 0.8f, 0};
    for (int32_t bits : {0, 8, 23}) {
        SCOPED_TRACE(bits);
        const KxOglCompressSettings s = Settings(kKxOglCompressNormals, bits, 0, 0, 0);
        KxOglArray array;
        Fill(&array, KxOglElement::kFloat3, normals);
        const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteNormals, array);
        // With 0 bits normals stay floats and the count is positive; any other width tried here
        // quantises them and makes it negative.
        EXPECT_EQ(IntAt(bytes, 0), bits ? -7 : 7);
        KxOglArray read;
        ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadNormals, bytes, &read), 0);
        const Floats back = FloatsOf(read);
        ASSERT_EQ(back.size(), normals.size());
        // Compared as bytes because 0.0f == -0.0f is true: a decoder that returned a negative zero
        // for an axis would pass a comparison by value.
        EXPECT_EQ(std::memcmp(back.data(), normals.data(), 18 * sizeof(float)), 0);
        // At 8 bits a component is a whole number of 127ths: 0.6 * 127 = 76.2 is stored as 76 and
        // decodes to about 0.598. With 0 bits nothing may change, so the tolerance is 0.
        EXPECT_NEAR(back[18], 0.6f, bits ? 1.0f / 127 : 0);
        EXPECT_NEAR(back[19], 0.8f, bits ? 1.0f / 127 : 0);
    }
}

TEST_F(KxOglCompress, ShortNormalsKeepTheirTopBits) {
    const std::vector<int16_t> normals = {32767, 0, 0, 0, -32767, 0, 1000, -2000, 30000};
    for (int32_t bits : {0, 10, 16}) {
        SCOPED_TRACE(bits);
        const KxOglCompressSettings s = Settings(kKxOglCompressNormals, bits, 0, 0, 0);
        KxOglArray array;
        FillValues(&array, KxOglElement::kShort3, normals);
        const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteShortNormals, array);
        // Short normals have no plain form once their flag is on: the count is negative even with
        // 0 bits, where every bit is kept.
        EXPECT_EQ(IntAt(bytes, 0), -3);
        KxOglArray read;
        ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadShortNormals, bytes, &read), 0);
        ASSERT_EQ(read.GetCount(KxOglElement::kShort3), 3);
        // A width from 1 to 15 drops the low 16 - bits; 0 and 16 drop none. At 10 bits the shift
        // is 6.
        const int32_t shift = bits >= 1 && bits <= 15 ? 16 - bits : 0;
        // +X is an axis entry at every width; -32767 is -X only where no bits are dropped.
        EXPECT_EQ(read.Shorts()[0], 32767);
        // At 10 bits 1000 becomes 15 * 64 = 960, and -2000 becomes -32 * 64 = -2048, as the shift
        // rounds towards minus infinity. By the same rule -32767 becomes -32768. The expected
        // value is rebuilt by multiplying, since shifting a negative number left is not defined in
        // older C++.
        for (int32_t i = 1; i < 9; ++i)
            EXPECT_EQ(read.Shorts()[i], int16_t((normals[i] >> shift) * (1 << shift)));
    }
}

TEST_F(KxOglCompress, ColoursTruncateAndClamp) {
    const KxOglCompressSettings s = Settings(kKxOglCompressColours, 0, 8, 0, 0);
    struct Case {
        const char* name;
        float value;
        uint32_t word;  // the four channels' fields
        float back;
    };
    // All four channels get the same value, so the expected word does not depend on the order in
    // which channels are packed. At 8 bits the scale is 255: 0.5 * 255 = 127.5 truncates to 127,
    // or 0x7F.
    const Case cases[] = {
        {"one", 1.0f, 0xFFFFFFFFu, 1.0f},
        {"a half truncates", 0.5f, 0x7F7F7F7Fu, 127.0f / 255.0f},
        {"above one is clamped", 1.2f, 0xFFFFFFFFu, 1.0f},
        {"below zero is clamped", -0.5f, 0, 0.0f},
        {"NaN is zero", kNaN, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglArray array;
        Fill(&array, KxOglElement::kFloat4, {c.value, c.value, c.value, c.value});
        const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteColours, array);
        EXPECT_EQ(IntAt(bytes, 0), -1);
        // One colour makes one table entry. The table is as long as the array, so the packed word
        // at offset 8 is the last of the data.
        EXPECT_EQ(IntAt(bytes, 4), 1);
        EXPECT_EQ(WordAt(bytes, 8), c.word);
        KxOglArray read;
        ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadColours, bytes, &read), 0);
        EXPECT_EQ(FloatsOf(read), Floats(4, c.back));
    }
}

TEST_F(KxOglCompress, QuantisedNormalsClampTheirComponents) {
    const KxOglCompressSettings s = Settings(kKxOglCompressNormals, 8, 0, 0, 0);
    KxOglArray array;
    // The first normal holds one component above the range, one below it and a NaN, which decode
    // to 1, -1 and 0. In the second, 0.5 * 127 = 63.5 truncates to 63.
    Fill(&array, KxOglElement::kFloat3, {2.0f, -3.0f, kNaN, 0.5f, 0.5f, 0.5f});
    const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteNormals, array);
    KxOglArray read;
    ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadNormals, bytes, &read), 0);
    const Floats back = FloatsOf(read);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], -1.0f);
    EXPECT_EQ(back[2], 0.0f);
    EXPECT_EQ(back[3], 63.0f / 127.0f);
}

TEST_F(KxOglCompress, ByteColoursKeepTheirTopBits) {
    // Five bits keep the mask 0xF8 of each channel. The dropped bits come back as 0 and are not
    // filled in again, so 0xFF returns as 0xF8, 0x87 as 0x80 and 0x07 as 0.
    const KxOglCompressSettings s = Settings(kKxOglCompressColours, 0, 5, 0, 0);
    KxOglArray array;
    FillValues<uint8_t>(&array, KxOglElement::kUByte4, {0xFF, 0x87, 0x07, 0x10});
    const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteByteColours, array);
    EXPECT_EQ(IntAt(bytes, 0), -1);
    KxOglArray read;
    ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadByteColours, bytes, &read), 0);
    ASSERT_EQ(read.GetByteSize(), 4);
    EXPECT_EQ(Bytes(read.Bytes(), read.Bytes() + 4), (Bytes{0xF8, 0x80, 0x00, 0x10}));
}

TEST_F(KxOglCompress, TextureCoordinatesAreQuantisedWhenItPays) {
    const KxOglCompressSettings s = Settings(kKxOglCompressTexCoords, 0, 0, 8, 0);
    // A thousand distinct pairs repay the stored box and are quantised. Two pairs do not: they
    // stay plain with a positive count and must come back exactly.
    for (int32_t pairs : {1000, 2}) {
        SCOPED_TRACE(pairs);
        Floats values;
        for (int32_t i = 0; i < pairs; ++i)
            values.insert(values.end(), {float(i % 10) * 0.1f, float(i / 10) * 0.01f});
        KxOglArray array;
        Fill(&array, KxOglElement::kFloat2, values);
        const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteTexCoords, array);
        EXPECT_EQ(IntAt(bytes, 0), pairs == 1000 ? -1000 : 2);
        KxOglArray read;
        ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadTexCoords, bytes, &read), 0);
        const Floats back = FloatsOf(read);
        ASSERT_EQ(back.size(), values.size());
        // The larger span is 0.99, so one of 255 steps is less than the 1 / 255 allowed.
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(back[i], values[i], pairs == 2 ? 0 : 1.0 / 255);
    }
}

// Quantised arrays decoded and written again give back the values they decoded to and, from the
// second writing on, the same bytes: a decoded value keeps its own field even where float rounding
// puts it a hair below its grid line, and a box maximum that decodes a rounding away from the one
// stored is stored as before.
TEST_F(KxOglCompress, DecodedArraysEncodeToTheirOwnValues) {
    // The ranges are chosen for their rounding: some straddle 0, one lies far from it where floats
    // are coarser, and the widths go up to 23 bits, close to the 24 bits of precision a float has.
    struct Case {
        const char* name;
        bool texCoords;
        int32_t bits;     // texture coordinates
        float precision;  // coordinates
        float low, high;  // the values' range
    };
    const Case cases[] = {
        {"texture coordinates, 8 bits", true, 8, 0, 0.03f, 1.97f},
        {"texture coordinates, 12 bits", true, 12, 0, -3.1f, 0.4f},
        {"texture coordinates, 16 bits", true, 16, 0, -0.71f, 250.3f},
        {"texture coordinates, 23 bits", true, 23, 0, 0.0f, 1.0f},
        {"texture coordinates far from 0", true, 10, 0, 1000.25f, 1003.5f},
        {"coordinates to 0.001", false, 0, 0.001f, -17.3f, 41.9f},
        {"coordinates to 0.01", false, 0, 0.01f, 2.5f, 3.5f},
        {"coordinates to 0.37", false, 0, 0.37f, -950.0f, 1200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t components = c.texCoords ? 2 : 3;
        const KxOglElement kind = c.texCoords ? KxOglElement::kFloat2 : KxOglElement::kFloat3;
        const KxOglCompressSettings s =
            Settings(kKxOglCompressTexCoords | kKxOglCompressCoords, 0, 0, c.bits, c.precision);
        const WriteEntry write =
            c.texCoords ? &KxOglCompressSettings::WriteTexCoords : &KxOglCompressSettings::WriteCoords;
        const ReadEntry read =
            c.texCoords ? &KxOglCompressSettings::ReadTexCoords : &KxOglCompressSettings::ReadCoords;
        // Many arrays of one range, so that roundings of every kind occur.
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(seed);
            // A small generator makes the values, so that a failing seed can be run again with the
            // same data. Unsigned arithmetic wraps by definition, and the top 24 bits fit a float
            // exactly, which gives factors from 0 up to but not including 1.
            uint32_t state = seed;
            Floats values;
            for (int32_t i = 0; i < 500 * components; ++i) {
                state = state * 1664525u + 1013904223u;
                values.push_back(c.low + (c.high - c.low) * (float(state >> 8) / float(1u << 24)));
            }
            KxOglArray array;
            Fill(&array, kind, values);
            std::vector<Bytes> written;
            std::vector<Floats> decoded;
            // Generation 0 encodes the original values, 1 what came out of that, and 2 what came
            // out of 1. Each decoded array replaces the input of the next round.
            for (int32_t generation = 0; generation < 3; ++generation) {
                written.push_back(WriteArray(s, write, array));
                // Guards the test itself: if the encoder had chosen the plain form, every
                // comparison below would hold without any quantising.
                ASSERT_LT(IntAt(written.back(), 0), 0);
                KxOglArray back;
                ASSERT_EQ(ReadArray(s, read, written.back(), &back), 0);
                decoded.push_back(FloatsOf(back));
                Fill(&array, kind, decoded.back());
            }
            for (size_t i = 0; i < values.size(); ++i) {
                // One grid step, with a hundredth to spare for texture coordinates. Only the first
                // decoding is held against the original values; the later ones are compared with
                // the first.
                const double tolerance =
                    c.texCoords ? (c.high - c.low) / std::ldexp(1.0, c.bits) * 1.01 : c.precision;
                ASSERT_NEAR(decoded[0][i], values[i], tolerance) << i;
            }
            EXPECT_TRUE(decoded[1] == decoded[0]);
            EXPECT_TRUE(decoded[2] == decoded[0]);
            // The first writing is left out of this comparison because its box comes from the
            // original values, not from decoded ones, so its bytes may differ.
            EXPECT_TRUE(written[2] == written[1]);
        }
    }
}

TEST_F(KxOglCompress, StripLengthsPackToTheWidthOfTheLargest) {
    const KxOglCompressSettings s = Settings(kKxOglCompressStripLengths, 0, 0, 0, 0);
    KxOglArray lengths;
    FillValues<int32_t>(&lengths, KxOglElement::kInt32, {3, 5, 4});
    const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteStripLengths, lengths);
    EXPECT_EQ(IntAt(bytes, 0), 3);
    // Fields are signed: 5 needs three bits and the sign makes four. After the width byte the
    // stream is aligned, which puts the number of entries at offset 8, not 5.
    EXPECT_EQ(bytes[4], 4);
    EXPECT_EQ(IntAt(bytes, 8), 3);
    // Fields fill the word from its top bits down: 3, 5 and 4 in four bits each, then zeros.
    EXPECT_EQ(WordAt(bytes, 12), 0x35400000u);
    KxOglArray read;
    ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadStripLengths, bytes, &read), 0);
    EXPECT_TRUE(read.IsEqual(lengths));

    KxOglArray shorts;
    FillValues<uint16_t>(&shorts, KxOglElement::kUInt16, {65535, 3, 40000});
    const Bytes wide = WriteArray(s, &KxOglCompressSettings::WriteShortStripLengths, shorts);
    // 65535 needs 16 bits and a sign bit. With 16 it would come back as -1.
    EXPECT_EQ(wide[4], 17);
    // Reuses the array that held 32-bit lengths, so the decoder must also replace the element
    // kind, not just the contents.
    ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadShortStripLengths, wide, &read), 0);
    EXPECT_TRUE(read.IsEqual(shorts));
}

TEST_F(KxOglCompress, IndicesRoundTripInBothWidths) {
    const KxOglCompressSettings s = Settings(kKxOglCompressIndices, 0, 0, 0, 0);
    // Mixes new indices, an immediate repeat, earlier ones used again, and a jump to 70000, which
    // does not fit 16 bits and so shows that the wide entry keeps all of it.
    const std::vector<int32_t> values = {0, 1, 2, 2, 1, 3, 70000, 3, 0, 5};
    KxOglArray indices;
    FillValues(&indices, KxOglElement::kInt32, values);
    const Bytes bytes = WriteArray(s, &KxOglCompressSettings::WriteIndices, indices);
    EXPECT_EQ(IntAt(bytes, 0), 10);
    KxOglArray read;
    ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadIndices, bytes, &read), 0);
    EXPECT_TRUE(read.IsEqual(indices));

    KxOglArray shorts;
    // 65535 is the highest 16-bit index and must come back unsigned.
    FillValues<uint16_t>(&shorts, KxOglElement::kUInt16, {0, 1, 2, 65535, 2, 1});
    const Bytes small = WriteArray(s, &KxOglCompressSettings::WriteShortIndices, shorts);
    ASSERT_EQ(ReadArray(s, &KxOglCompressSettings::ReadShortIndices, small, &read), 0);
    EXPECT_TRUE(read.IsEqual(shorts));
}

TEST_F(KxOglCompress, EmptyArraysWriteCountZeroAndReadEmpty) {
    for (const EntryPair& e : kEntries) {
        SCOPED_TRACE(e.name);
        KxOglArray empty;
        const Bytes bytes = WriteArray(kFull, e.write, empty);
        EXPECT_EQ(IntAt(bytes, 0), 0);
        KxOglArray read;
        // Filled beforehand, so that the checks show the reader emptying the array and letting go
        // of its data, not just leaving an empty one as it was.
        Fill(&read, KxOglElement::kFloat4, {1, 2, 3, 4});
        ASSERT_EQ(ReadArray(kFull, e.read, bytes, &read), 0);
        EXPECT_EQ(read.GetByteSize(), 0);
        EXPECT_EQ(read.GetData(), nullptr);
    }
}

TEST_F(KxOglCompress, WithoutSettingsEveryArrayIsPlain) {
    const KxOglCompressSettings none;
    for (const EntryPair& e : kEntries) {
        SCOPED_TRACE(e.name);
        KxOglArray array;
        array.Resize(e.kind, 7);
        // A pattern with no regard to the element kind. Nothing may be rounded or clamped without
        // flags, so arbitrary bits have to survive.
        for (int32_t i = 0; i < array.GetByteSize(); ++i) array.Bytes()[i] = uint8_t(i * 37 + 1);
        const Bytes coded = WriteArray(none, e.write, array);
        // KxOglArray::Write is the reference: with no flags the settings must add nothing of their
        // own to the stream.
        const Bytes plain = codec_test::WriteBytes(449, [&](KxUWriteStream& s) { array.Write(&s, e.kind); });
        EXPECT_EQ(coded, plain);
        KxOglArray read;
        ASSERT_EQ(ReadArray(none, e.read, coded, &read), 0);
        EXPECT_TRUE(read.IsEqual(array));
    }
}

// Bytes written by a function of the stream, for damaged input.
Bytes Crafted(const std::function<void(KxUWriteStream&)>& write) {
    return codec_test::WriteBytes(449, write);
}

TEST_F(KxOglCompress, RejectsDamagedArrays) {
    auto header = [](int32_t count) { return Crafted([=](KxUWriteStream& s) { s.WriteInt32Value(count); }); };
    // A quantised stream of two points that is sound for precision 0.1 and a box from 0 to 1: ten
    // steps need the 4 bits given per axis, and two points of 12 bits fit the single packed word.
    // Each use spoils one field, so the error can come from that field alone.
    auto quantisedCoords = [](float precision, Floats box, int32_t unique) {
        return Crafted([=](KxUWriteStream& s) {
            s.WriteInt32Value(-2);
            s.WriteFloat(precision);
            s.WriteFloatArray(box.data(), 6);
            for (int32_t c = 0; c < 4; ++c) s.WriteUInt8(uint8_t(c < 3 ? 4 : 0));
            s.WriteInt32Value(unique);
            s.WriteUInt32(0x12345678u);
            // A one-byte token for a single new index. It matters only where the unique count is
            // below the count of two, as then an index stream follows the table.
            s.WriteUInt8(uint8_t(0x00));
        });
    };
    const Floats box = {0, 0, 0, 1, 1, 1};
    struct Case {
        const char* name;
        ReadEntry read;
        Bytes bytes;
        int32_t error;
    };
    // The error tells the two kinds of damage apart: 16 for values that make no sense, 18 for data
    // that ends too soon. The limit on the count is 10,485,760, so the cases use one more than
    // that, with either sign.
    const Case cases[] = {
        {"count INT_MIN", &KxOglCompressSettings::ReadCoords, header(INT_MIN), 16},
        {"count above the limit", &KxOglCompressSettings::ReadNormals, header(10485761), 16},
        {"negative count above the limit", &KxOglCompressSettings::ReadColours, header(-10485761), 16},
        {"indices with a negative count", &KxOglCompressSettings::ReadIndices, header(-3), 16},
        {"float table not of whole points", &KxOglCompressSettings::ReadCoords,
         Crafted([](KxUWriteStream& s) {
             // Four floats do not divide into points of three, although the table would otherwise
             // be short enough for two points.
             const float v[4] = {1, 2, 3, 4};
             s.WriteInt32Value(2);
             s.WriteInt32Value(4);
             s.WriteFloatArray(v, 4);
         }),
         16},
        {"float table longer than the array", &KxOglCompressSettings::ReadCoords,
         Crafted([](KxUWriteStream& s) {
             // Six floats are two whole points, one more than the array has. A table may never be
             // longer than its array.
             const float v[6] = {1, 2, 3, 4, 5, 6};
             s.WriteInt32Value(1);
             s.WriteInt32Value(6);
             s.WriteFloatArray(v, 6);
         }),
         16},
        {"precision 0", &KxOglCompressSettings::ReadCoords, quantisedCoords(0, box, 2), 16},
        {"negative precision", &KxOglCompressSettings::ReadCoords, quantisedCoords(-1, box, 2), 16},
        {"NaN precision", &KxOglCompressSettings::ReadCoords, quantisedCoords(kNaN, box, 2), 16},
        {"infinite precision", &KxOglCompressSettings::ReadCoords, quantisedCoords(kInf, box, 2), 16},
        {"infinite box", &KxOglCompressSettings::ReadCoords, quantisedCoords(0.1f, {0, 0, 0, kInf, 1, 1}, 2),
         16},
        {"NaN box", &KxOglCompressSettings::ReadCoords, quantisedCoords(0.1f, {kNaN, 0, 0, 1, 1, 1}, 2), 16},
        {"minimum above maximum", &KxOglCompressSettings::ReadCoords,
         quantisedCoords(0.1f, {2, 0, 0, 1, 1, 1}, 2), 16},
        {"2^24 steps", &KxOglCompressSettings::ReadCoords, quantisedCoords(1, {0, 0, 0, 16777216, 1, 1}, 2),
         16},
        {"unique count below 0", &KxOglCompressSettings::ReadCoords, quantisedCoords(0.1f, box, -1), 16},
        {"unique count above the count", &KxOglCompressSettings::ReadCoords, quantisedCoords(0.1f, box, 3),
         16},
        {"a table index past the table", &KxOglCompressSettings::ReadCoords, quantisedCoords(0.1f, box, 1),
         16},
        {"width above 32", &KxOglCompressSettings::ReadStripLengths, Crafted([](KxUWriteStream& s) {
             s.WriteInt32Value(1);
             s.WriteUInt8(uint8_t(33));
             s.WriteInt32Value(1);
             s.WriteUInt32(1);
         }),
         16},
        {"strip lengths with fewer entries", &KxOglCompressSettings::ReadStripLengths,
         Crafted([](KxUWriteStream& s) {
             // The entry itself is good, 3 in the top four bits, but two lengths are announced and
             // the reader takes no table shorter than the array.
             s.WriteInt32Value(2);
             s.WriteUInt8(uint8_t(4));
             s.WriteInt32Value(1);
             s.WriteUInt32(0x30000000u);
         }),
         16},
        {"a strip length beyond 16 bits", &KxOglCompressSettings::ReadShortStripLengths,
         Crafted([](KxUWriteStream& s) {
             s.WriteInt32Value(1);
             s.WriteUInt8(uint8_t(18));
             s.WriteInt32Value(1);
             // 70000 needs 17 bits and a sign, hence the width 18 and a shift by 32 - 18 = 14 to
             // bring it to the top of the word. It decodes well and is refused only because the
             // result must fit 16 bits.
             s.WriteUInt32(70000u << 14);
         }),
         16},
        {"an axis entry of 6 for normals", &KxOglCompressSettings::ReadNormals,
         Crafted([](KxUWriteStream& s) {
             // An empty table with one normal makes the reader go to the index stream for it. 0xD6
             // names axis 6, but there are only axes 0 to 5.
             s.WriteInt32Value(1);
             s.WriteInt32Value(0);
             s.WriteUInt8(uint8_t(0xD6));
         }),
         16},
        {"an axis entry for coordinates", &KxOglCompressSettings::ReadCoords, Crafted([](KxUWriteStream& s) {
             s.WriteInt32Value(1);
             s.WriteInt32Value(0);
             // Axis 0 would be good for a normal; coordinates have no axis entries, so the same
             // token is refused here.
             s.WriteUInt8(uint8_t(0xD0));
         }),
         16},
        {"a negative vertex index", &KxOglCompressSettings::ReadIndices, Crafted([](KxUWriteStream& s) {
             // Axis token 1 stands for the index -1 - 1 = -2, which has no meaning in a list of
             // vertex indices.
             s.WriteInt32Value(1);
             s.WriteUInt8(uint8_t(0xD1));
         }),
         16},
        {"a 16-bit index beyond 16 bits", &KxOglCompressSettings::ReadShortIndices,
         Crafted([](KxUWriteStream& s) {
             s.WriteInt32Value(1);
             // 0xF1 announces an explicit index in the next four bytes, highest first: 0x00011170
             // is 70000.
             s.WriteUInt8(uint8_t(0xF1));
             for (uint8_t b : {0x00, 0x01, 0x11, 0x70}) s.WriteUInt8(b);
         }),
         16},
        // 960 new indices in fifteen run bytes, then the damage and more new indices.
        {"a 16-bit index beyond 16 bits deep in the stream", &KxOglCompressSettings::ReadShortIndices,
         Crafted([](KxUWriteStream& s) {
             s.WriteInt32Value(1000);
             // Each 0x3F is a run of 64 new indices, so fifteen of them give 0 to 959. With the
             // bad index and 39 more the list reaches its 1,000, so the count is met and only the
             // bad index can cause the error.
             for (int32_t i = 0; i < 15; ++i) s.WriteUInt8(uint8_t(0x3F));
             for (uint8_t b : {0xF1, 0x00, 0x01, 0x11, 0x70}) s.WriteUInt8(b);
             for (int32_t i = 0; i < 39; ++i) s.WriteUInt8(uint8_t(0x00));
         }),
         16},
        {"an axis entry among 16-bit indices deep in the stream", &KxOglCompressSettings::ReadShortIndices,
         Crafted([](KxUWriteStream& s) {
             s.WriteInt32Value(1000);
             for (int32_t i = 0; i < 15; ++i) s.WriteUInt8(uint8_t(0x3F));
             // Axis 2 becomes the index -3. Seen as unsigned it lies above every valid index, so a
             // check of the highest index alone finds it, even with good ones after it.
             s.WriteUInt8(uint8_t(0xD2));
             for (int32_t i = 0; i < 39; ++i) s.WriteUInt8(uint8_t(0x00));
         }),
         16},
        {"a negative vertex index deep in the stream", &KxOglCompressSettings::ReadIndices,
         Crafted([](KxUWriteStream& s) {
             s.WriteInt32Value(1000);
             for (int32_t i = 0; i < 15; ++i) s.WriteUInt8(uint8_t(0x3F));
             // Axis 0 becomes -1, the highest value of all when seen as unsigned. The 32-bit
             // reader must refuse it as well, although it accepts 70000.
             s.WriteUInt8(uint8_t(0xD0));
             for (int32_t i = 0; i < 39; ++i) s.WriteUInt8(uint8_t(0x00));
         }),
         16},
        {"plain count for byte colours", &KxOglCompressSettings::ReadByteColours, header(1), 16},
        {"plain count for short normals", &KxOglCompressSettings::ReadShortNormals, header(2), 16},
        {"an invalid token", &KxOglCompressSettings::ReadIndices, Crafted([](KxUWriteStream& s) {
             s.WriteInt32Value(1);
             s.WriteUInt8(uint8_t(0xC5));
         }),
         16},
        {"cut in the table", &KxOglCompressSettings::ReadByteColours, Crafted([](KxUWriteStream& s) {
             s.WriteInt32Value(-3);
             // Three unique colours are announced and their packed words never come. At 8 bits per
             // channel they would take 12 bytes.
             s.WriteInt32Value(3);
         }),
         18},
        {"cut in the index stream", &KxOglCompressSettings::ReadIndices, header(500), 18},
        {"no data", &KxOglCompressSettings::ReadCoords, Bytes{}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglArray read;
        // Contents and kind unlike what the decoders produce, so a partial result written before
        // the error would show.
        Fill(&read, KxOglElement::kFloat4, {1, 2, 3, 4});
        EXPECT_EQ(ReadArray(kFull, c.read, c.bytes, &read), c.error);
        // A failed decoder leaves the array as it was.
        EXPECT_EQ(FloatsOf(read), (Floats{1, 2, 3, 4}));
    }
}

// A last run cut at the count ends at the highest 16-bit index: what the run would have gone on
// to does not count.
TEST_F(KxOglCompress, ShortIndicesReachTheTopOfTheirRange) {
    const Bytes bytes = Crafted([](KxUWriteStream& s) {
        s.WriteInt32Value(65537);
        s.WriteUInt8(uint8_t(0x00));                                     // 0
        s.WriteUInt8(uint8_t(0x80));                                     // 0 again
        for (int32_t i = 0; i < 1024; ++i) s.WriteUInt8(uint8_t(0x3F));  // 1 to 65,535, and one beyond
    });
    // The 1,024 runs offer 65,536 new indices, but after the first two entries only 65,535 places
    // are left. A decoder that took the highest index from the whole run would see 65,536 and
    // refuse a good array.
    KxOglArray read;
    ASSERT_EQ(ReadArray(kFull, &KxOglCompressSettings::ReadShortIndices, bytes, &read), 0);
    ASSERT_EQ(read.GetCount(KxOglElement::kUInt16), 65537);
    const uint16_t* shorts = read.UShorts();
    EXPECT_EQ(shorts[0], 0);
    EXPECT_EQ(shorts[1], 0);
    // Gathers the result in one flag, so that a failure is reported once and not for thousands of
    // elements.
    bool ascending = true;
    for (int32_t i = 2; i < 65537; ++i) ascending = ascending && shorts[i] == i - 1;
    EXPECT_TRUE(ascending);
}

// Typed and text streams take the bit blocks and tokens value by value; the arrays are the same.
TEST_F(KxOglCompress, TypedAndTextStreamsDecodeAlike) {
    for (const int32_t text : {0, 1}) {
        SCOPED_TRACE(text);
        KxOglArray array;
        for (const EntryPair& e : kEntries) {
            SCOPED_TRACE(e.name);
            // The array is reused for every kind of entry, so each pass sets kind and size and
            // fills all of it again.
            array.Resize(e.kind, 300);
            for (int32_t b = 0; b < array.GetByteSize(); ++b)
                array.Bytes()[b] = uint8_t(b % 7 == 0 ? b : b % 3);
            // The byte pattern above would give floats of wildly different size. Eleven multiples
            // of 0.125 replace it: they are exact in float and repeat often enough to need an
            // index stream.
            if (e.kind == KxOglElement::kFloat3 || e.kind == KxOglElement::kFloat4 ||
                e.kind == KxOglElement::kFloat2) {
                for (int32_t i = 0; i < array.GetByteSize() / 4; ++i)
                    array.Floats()[i] = float(i % 11) * 0.125f;
            }
            if (e.kind == KxOglElement::kInt32) {
                // Gives at most 26 different values, from 0 to 12,001, spread so that runs,
                // repeats and references all have a chance to occur.
                for (int32_t i = 0; i < 300; ++i) array.Ints()[i] = i % 13 * 1000 + i % 2;
            }
            KxUStreamBuffer sink;
            {
                KxUWriteStream w(&sink);
                w.schemaVersion = 449;
                w.typed = 1;
                w.text = text;
                // typed and text are set before Begin and must be the same on the reader below.
                // The inner scope ends the writer before the sink is read.
                w.Begin(false, false);
                (kFull.*e.write)(&w, array);
                w.End();
            }
            const Bytes plain = WriteArray(kFull, e.write, array);
            // The expected array is the decoded plain stream, not the original, because quantising
            // at these settings may change the values. The two streams have to agree on the
            // decoded result.
            KxOglArray expected;
            ASSERT_EQ(ReadArray(kFull, e.read, plain, &expected), 0);
            KxUReadStream r(&sink);
            r.typed = 1;
            r.text = text;
            ASSERT_TRUE(r.Begin(false, false));
            r.dataVersion = 449;
            KxOglArray read;
            (kFull.*e.read)(&r, &read);
            EXPECT_EQ(r.error, 0);
            r.End(false);
            EXPECT_TRUE(read.IsEqual(expected));
        }
    }
}

// Damages every byte of a whole mesh in four ways and cuts it at every length. What is tested is
// that each read comes back at all, with an error or with an array.
TEST_F(KxOglCompress, EveryChangeAndCutOfAMeshEndsCleanly) {
    const Bytes mesh = codec_test::SampleMesh(kFull);
    ASSERT_EQ(codec_test::ReadMesh(kFull, mesh), 0);
    int32_t failures = 0;
    for (size_t at = 0; at < mesh.size(); ++at) {
        // XOR with a value other than 0 always changes the byte: its lowest bit, its highest, all
        // of them, or a mixture.
        for (uint8_t change : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF), uint8_t(0x5A)}) {
            Bytes damaged = mesh;
            damaged[at] ^= change;
            // A change may merely turn one good coordinate into another, so no single change is
            // required to fail; the total is checked at the end.
            failures += codec_test::ReadMesh(kFull, damaged) != 0;
        }
        const int32_t cut = codec_test::ReadMesh(kFull, Bytes(mesh.begin(), mesh.begin() + ptrdiff_t(at)));
        // A cut in the padding after the last array loses nothing.
        if (at < mesh.size() - 8) {
            // Unlike a changed byte, a missing one must be reported wherever it falls in the data.
            // The first pass, at 0, reads an empty stream.
            EXPECT_NE(cut, 0) << "cut at " << at;
        }
    }
    EXPECT_GT(failures, 0);
}

}  // namespace

}  // namespace compress_test
