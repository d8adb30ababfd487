/*
 * Checks typed arrays from sizing through to storage, together with the box and cross product
 * helpers. Arrays are filled with the setters or raw bytes, changed by resizing, appending or
 * converting, and then judged by their counts, bytes and single values. The storage tests write
 * into a byte buffer, read it back through a second stream and compare, and also feed in counts
 * that must be refused. Every test runs inside the fixture's runtime scope, which has to exist
 * before the first array allocates.
 */
#include "graphics/geometry/array.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/geometry/codec_testing.h"
#include "runtime/memory.h"
#include "testing/runtime_scope.h"

namespace array_test {

namespace {

using codec_test::Bytes;

class KxOglArrayTest : public ::testing::Test {
protected:
    // A member rather than a local in each test, so it is built before the test body and outlives
    // the arrays declared there.
    KxTestRuntimeScope m_runtime;
};

TEST_F(KxOglArrayTest, KindsHaveTheirSizesAndLimits) {
    struct Case {
        KxOglElement kind;
        int32_t bytes;
        int32_t maxCount;
    };
    // Each limit is 10485760 divided by the element size and rounded down, written out here so
    // that a change to the table shows up.
    const Case cases[] = {
        {KxOglElement::kFloat2, 8, 1310720}, {KxOglElement::kFloat3, 12, 873813},
        {KxOglElement::kShort3, 6, 1747626}, {KxOglElement::kFloat4, 16, 655360},
        {KxOglElement::kUByte4, 4, 2621440}, {KxOglElement::kFloat, 4, 2621440},
        {KxOglElement::kInt32, 4, 2621440},  {KxOglElement::kUInt16, 2, 5242880},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KxOglGetElementInfo(c.kind).bytes, c.bytes);
        EXPECT_EQ(KxOglGetElementInfo(c.kind).maxCount, c.maxCount);
    }
}

TEST_F(KxOglArrayTest, ResizesKeepingBytesAndFreesAtZero) {
    // Taken before the inner scope opens, so that the comparison after it also covers what the
    // destructor frees.
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    {
        KxOglArray a;
        ASSERT_TRUE(a.Resize(KxOglElement::kFloat3, 2));
        a.SetFloat3(0, 1, 2, 3);
        a.SetFloat3(1, 4, 5, 6);
        ASSERT_TRUE(a.Resize(KxOglElement::kFloat3, 1000));
        EXPECT_EQ(a.GetByteSize(), 12000);
        // Float 5 is the z of the second point, which must survive the growth from 24 to 12000
        // bytes.
        EXPECT_EQ(a.Floats()[5], 6.0f);
        EXPECT_FALSE(a.Resize(KxOglElement::kFloat3, -1));
        // This count times 16 bytes does not fit in 32 bits, so it is refused before any
        // allocation, and the 1000 points remain.
        EXPECT_FALSE(a.Resize(KxOglElement::kFloat4, 0x7FFFFFFF));
        EXPECT_EQ(a.GetCount(KxOglElement::kFloat3), 1000);
        ASSERT_TRUE(a.Resize(KxOglElement::kFloat3, 0));
        EXPECT_EQ(a.GetData(), nullptr);
        EXPECT_EQ(a.GetByteSize(), 0);
        // Leaves 12 bytes allocated on purpose, so that the destructor has a block to free.
        a.Resize(KxOglElement::kUByte4, 3);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

TEST_F(KxOglArrayTest, AppendsWholeElementsOnly) {
    KxOglArray a;
    a.Resize(KxOglElement::kFloat3, 1);
    a.SetFloat3(0, 1, 2, 3);
    KxOglArray b;
    b.Resize(KxOglElement::kFloat, 7);  // two points and a third of one
    for (int32_t i = 0; i < 7; ++i) b.SetFloat(i, float(10 + i));
    ASSERT_TRUE(a.Append(KxOglElement::kFloat3, b));
    ASSERT_EQ(a.GetCount(KxOglElement::kFloat3), 3);
    EXPECT_EQ(a.GetByteSize(), 36);
    EXPECT_EQ(a.Floats()[3], 10.0f);
    // Float 8 is the last value of b's second whole point, 10 + 5. The seventh value, 16, is not
    // copied.
    EXPECT_EQ(a.Floats()[8], 15.0f);
    ASSERT_TRUE(b.Append(KxOglElement::kFloat3, a));  // b's own partial element goes
    // b shrinks from 28 to 24 bytes, then takes the 36 bytes of a, which makes 60. Float 6 is
    // therefore the first value of a.
    EXPECT_EQ(b.GetByteSize(), 60);
    EXPECT_EQ(b.Floats()[6], 1.0f);
    ASSERT_TRUE(a.Append(KxOglElement::kFloat3, a));
    EXPECT_EQ(a.GetCount(KxOglElement::kFloat3), 6);
    // Three points doubled make 18 floats, so float 17 is the copy of float 8.
    EXPECT_EQ(a.Floats()[17], 15.0f);
}

TEST_F(KxOglArrayTest, ComparesBytes) {
    KxOglArray a;
    KxOglArray b;
    EXPECT_TRUE(a.IsEqual(b));
    a.Resize(KxOglElement::kUByte4, 1);
    b.Resize(KxOglElement::kUByte4, 1);
    a.SetUByte4(0, 1, 2, 3, 4);
    b.SetUByte4(0, 1, 2, 3, 4);
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_TRUE(a.IsEqual(a));
    b.SetUByte4(0, 1, 2, 3, 5);
    EXPECT_FALSE(a.IsEqual(b));
    // The first four bytes may still agree, but 8 bytes against 4 is unequal by size alone.
    b.Resize(KxOglElement::kUByte4, 2);
    EXPECT_FALSE(a.IsEqual(b));
}

TEST_F(KxOglArrayTest, ConvertsBetween16And32BitValues) {
    KxOglArray wide;
    wide.Resize(KxOglElement::kInt32, 3);
    wide.SetInt32(0, 5);
    wide.SetInt32(1, 70000);
    wide.SetInt32(2, -1);
    KxOglArray narrow;
    ASSERT_TRUE(KxOglArray::CopyInt32ToUInt16(wide, &narrow));
    ASSERT_EQ(narrow.GetCount(KxOglElement::kUInt16), 3);
    EXPECT_EQ(narrow.UShorts()[0], 5);
    EXPECT_EQ(narrow.UShorts()[1], 70000 - 65536);
    EXPECT_EQ(narrow.UShorts()[2], 65535);
    KxOglArray back;
    ASSERT_TRUE(KxOglArray::CopyUInt16ToInt32(narrow, &back));
    // Widening does not bring back the -1 that was narrowed; the value stays 65535.
    EXPECT_EQ(back.Ints()[2], 65535);
}

TEST_F(KxOglArrayTest, StoresEveryKindAndRejectsBadCounts) {
    const KxOglElement kinds[] = {KxOglElement::kFloat2, KxOglElement::kFloat3, KxOglElement::kShort3,
                                  KxOglElement::kFloat4, KxOglElement::kUByte4, KxOglElement::kFloat,
                                  KxOglElement::kInt32,  KxOglElement::kUInt16};
    for (KxOglElement kind : kinds) {
        SCOPED_TRACE(int32_t(kind));
        KxOglArray a;
        a.Resize(kind, 5);
        // The longest array is 80 bytes, so the pattern ends at 3 * 79 + 1 = 238 and no byte value
        // repeats. A shifted or swapped byte is then noticed.
        for (int32_t i = 0; i < a.GetByteSize(); ++i) a.Bytes()[i] = uint8_t(3 * i + 1);
        const Bytes bytes = codec_test::WriteBytes(449, [&](KxUWriteStream& s) {
            // Nine differs from every group in the element table, so a missing restore after Write
            // would be seen.
            s.valuesPerLine = 9;
            a.Write(&s, kind);
            EXPECT_EQ(s.valuesPerLine, 9);
        });
        // The count comes ahead of the values, with its low byte first.
        EXPECT_EQ(int32_t(bytes[0]), 5);
        KxOglArray b;
        codec_test::Reader reader(bytes, 449);
        b.Read(&reader.stream, kind);
        EXPECT_EQ(reader.stream.error, 0);
        EXPECT_TRUE(b.IsEqual(a));

        const int32_t limit = KxOglGetElementInfo(kind).maxCount;
        // One count just below and one just above the accepted range. b still holds the five good
        // elements and must keep them after each refusal.
        for (int32_t count : {-1, limit + 1}) {
            const Bytes bad =
                codec_test::WriteBytes(449, [&](KxUWriteStream& s) { s.WriteInt32Value(count); });
            codec_test::Reader damaged(bad, 449);
            b.Read(&damaged.stream, kind);
            EXPECT_EQ(damaged.stream.error, 16);
            EXPECT_TRUE(b.IsEqual(a));
        }
    }
}

TEST_F(KxOglArrayTest, ExtendsBoxesFromEmpty) {
    float box2[4] = {1, 1, 0, 0};
    const float p[2] = {2, -3};
    KxOglBox2fExtend(box2, p);
    EXPECT_EQ(std::vector<float>(box2, box2 + 4), (std::vector<float>{2, -3, 2, -3}));
    const float q[2] = {-1, 5};
    KxOglBox2fExtend(box2, q);
    EXPECT_EQ(std::vector<float>(box2, box2 + 4), (std::vector<float>{-1, -3, 2, 5}));

    float box[6] = {1, 1, 1, 0, 0, 0};
    const float empty[6] = {1, 1, 1, 0, 0, 0};
    // Both boxes are empty, so the corners 1 and 0 must stay as they are and not turn into a box
    // from 0 to 1.
    KxOglBox3fUnion(box, empty);
    EXPECT_EQ(box[0], 1.0f);
    EXPECT_EQ(box[3], 0.0f);
    const float other[6] = {0, 0, 0, 1, 2, 3};
    KxOglBox3fUnion(box, other);
    EXPECT_EQ(std::vector<float>(box, box + 6), std::vector<float>(other, other + 6));
    // Only the minimum x and the maximum y lie beyond the box; the z of 1 falls between 0 and 3
    // and changes nothing.
    const float point[3] = {-1, 5, 1};
    KxOglBox3fExtend(box, point);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-1, 0, 0, 1, 5, 3}));
    const float far[6] = {4, -4, 0, 6, -2, 1};
    KxOglBox3fUnion(box, far);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-1, -4, 0, 6, 5, 3}));
}

TEST_F(KxOglArrayTest, CrossesVectorsAndStoresThem) {
    const float x[3] = {1, 0, 0};
    const float y[3] = {0, 1, 0};
    float z[3];
    KxOglCross3f(x, y, z);
    EXPECT_EQ(std::vector<float>(z, z + 3), (std::vector<float>{0, 0, 1}));
    float a[3] = {1, 2, 3};
    // Writing the x result of -3 into a too early would spoil z, which needs the old a[0]: 1 * 1 -
    // 2 * 0 = 1.
    KxOglCross3f(a, y, a);  // the output may be an input
    EXPECT_EQ(std::vector<float>(a, a + 3), (std::vector<float>{-3, 0, 1}));
    const Bytes bytes = codec_test::WriteBytes(449, [&](KxUWriteStream& s) { KxOglWriteVector(&s, a, 3); });
    // Three floats take 12 bytes; the other four are added by WriteFloatArray.
    EXPECT_EQ(bytes.size(), 16u);
    codec_test::Reader reader(bytes, 449);
    float back[3] = {};
    KxOglReadVector(&reader.stream, back, 3);
    EXPECT_EQ(std::vector<float>(back, back + 3), std::vector<float>(a, a + 3));
}

}  // namespace

}  // namespace array_test
