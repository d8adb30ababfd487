/*
 * Exercises the copy-on-write array handle from first storage to release. A test usually sets the
 * layout with Configure, gets storage from Allocate, then shares, writes or resizes it through a
 * second handle and checks pointers, use counts and contents. Comparing data pointers tells a real
 * copy from shared storage, which the element values alone could not. The last test swaps the
 * process-wide out-of-memory handler and has to put it back.
 */
#include "geometry/array_ref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/memory.h"

namespace array_ref_test {

namespace {

// Copies the values instead of adopting them, because the initializer list's own array is gone
// once the calling expression ends. The returned handle is the sole owner, so tests can count uses
// from 1.
KxOgArrayRef IntArray(std::initializer_list<int32_t> values) {
    KxOgArrayRef a;
    a.Configure(KxOgArrayRef::eBIND_POINT, 4, KxOgArrayEqualInt32);
    a.Allocate(int32_t(values.size()), values.begin(), false, false);
    return a;
}

}  // namespace

// The pair result looks at the first two components only: {1, 2, 3} and {1, 2, 4} are equal as
// pairs but not as triples.
TEST(KxOgArrayRefTest, EqualityIsPlainComparisonPerComponent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a[3];
        double b[3];
        int32_t pair;
        int32_t triple;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 1, 1}, {{0.0, 0, 0}, {-0.0, 0, -0.0}, 1, 1}, {{nan, 0, 0}, {nan, 0, 0}, 0, 0},
        {{1, 2, 3}, {1, 2, 4}, 1, 0}, {{1, 2, 3}, {1, 5, 3}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KxOgArrayEqualDouble2(c.a, c.b), c.pair);
        EXPECT_EQ(KxOgArrayEqualDouble3(c.a, c.b), c.triple);
    }
    const int32_t x = 7, y = 7, z = -7;
    EXPECT_TRUE(KxOgArrayEqualInt32(&x, &y));
    EXPECT_FALSE(KxOgArrayEqualInt32(&x, &z));
}

TEST(KxOgArrayRefTest, AdoptedBufferOutlivesEveryHandle) {
    int32_t buffer[3] = {4, 5, 6};
    // Taken before any handle exists, so the check at the end also covers the bookkeeping an
    // adopted buffer needs, not just element storage.
    const uint64_t before = KxUMemory::GetMallocBytes();
    {
        KxOgArrayRef a;
        a.Configure(0, 4, nullptr);
        a.Allocate(3, buffer, true, false);
        EXPECT_EQ(a.data, buffer);
        EXPECT_TRUE(a.flags & KxOgArrayRef::eARRAY_BORROWED);
        // The caller counts as one user beside the handle. After both releases below that one use
        // remains, so the stack buffer is not freed.
        EXPECT_EQ(a.GetUseCount(), 2);
        KxOgArrayRef b(a);
        EXPECT_EQ(b.GetUseCount(), 3);
        a.Release();
        EXPECT_EQ(a.data, nullptr);
        b.Release();
        EXPECT_EQ(b.data, nullptr);
    }
    EXPECT_EQ(KxUMemory::GetMallocBytes(), before);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[2], 6);
}

TEST(KxOgArrayRefTest, WritingASharedArrayCopiesItFirst) {
    KxOgArrayRef a = IntArray({1, 2, 3});
    KxOgArrayRef b;
    b.Share(a);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.GetUseCount(), 2);
    // With two users, b has to leave the shared block and each handle ends with a use count of 1.
    ASSERT_TRUE(b.MakeWritable());
    EXPECT_NE(a.data, b.data);
    b.As<int32_t>()[0] = 9;
    EXPECT_EQ(a.As<int32_t>()[0], 1);
    EXPECT_EQ(a.GetUseCount(), 1);
    EXPECT_EQ(b.GetUseCount(), 1);
    // A sole owner gets no copy, so pointers taken earlier stay valid.
    void* own = a.data;
    ASSERT_TRUE(a.MakeWritable());
    EXPECT_EQ(a.data, own);
}

TEST(KxOgArrayRefTest, SharedWriteAndReadOnly) {
    KxOgArrayRef a;
    a.Configure(0, 4, nullptr);
    const int32_t values[2] = {1, 2};
    // The last argument asks for shared writing: MakeWritable on b then succeeds without detaching
    // it, and a sees the 8.
    a.Allocate(2, values, false, true);
    KxOgArrayRef b(a);
    ASSERT_TRUE(b.MakeWritable());
    b.As<int32_t>()[1] = 8;
    EXPECT_EQ(a.As<int32_t>()[1], 8);
    // Growing must not move the storage under the other writer.
    b.Resize(50);
    EXPECT_EQ(a.As<int32_t>()[1], 8);
    EXPECT_EQ(b.As<int32_t>()[1], 8);

    KxOgArrayRef r = IntArray({3});
    r.flags |= KxOgArrayRef::eARRAY_READ_ONLY;
    EXPECT_FALSE(r.MakeWritable());
}

TEST(KxOgArrayRefTest, ResizeKeepsTheFirstElements) {
    KxOgArrayRef a = IntArray({1, 2, 3});
    KxOgArrayRef shared(a);
    // The storage has two users here, so growing a must leave the other handle's count and
    // elements alone.
    a.Resize(1000);
    ASSERT_EQ(a.count, 1000);
    EXPECT_EQ(a.As<int32_t>()[2], 3);
    EXPECT_EQ(shared.count, 3);
    a.Resize(2);
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.As<int32_t>()[1], 2);
    // Resizing to 0 drops the storage, whereas Allocate with 0 elements, tested below, leaves an
    // array that is present but empty.
    a.Resize(0);
    EXPECT_FALSE(a.IsPresent());
    EXPECT_EQ(shared.As<int32_t>()[2], 3);

    int32_t buffer[2] = {5, 6};
    KxOgArrayRef borrowed;
    borrowed.Configure(0, 4, nullptr);
    borrowed.Allocate(2, buffer, true, false);
    // Four elements do not fit the caller's two, so the handle moves to its own block and drops
    // the borrowed flag.
    borrowed.Resize(4);
    EXPECT_NE(borrowed.data, buffer);
    EXPECT_FALSE(borrowed.flags & KxOgArrayRef::eARRAY_BORROWED);
    EXPECT_EQ(borrowed.As<int32_t>()[1], 6);
}

TEST(KxOgArrayRefTest, ZeroElementsArePresentAndShareAbsentLeavesAbsent) {
    KxOgArrayRef a;
    a.Configure(0, 24, nullptr);
    a.Allocate(0, nullptr, false, false);
    EXPECT_TRUE(a.IsPresent());
    EXPECT_EQ(a.count, 0);
    KxOgArrayRef absent;
    a.Share(absent);
    EXPECT_FALSE(a.IsPresent());
    EXPECT_EQ(a.GetUseCount(), 0);
}

TEST(KxOgArrayRefTest, SizesAreComputedInSixtyFourBits) {
    // The product is 51539607528, far beyond 32 bits.
    EXPECT_EQ(KxOgArrayRef::ByteSize(0x7FFFFFFF, 24), uint64_t(0x7FFFFFFF) * 24);
}

// AddressSanitizer ends the process on an impossible request instead of returning null.
#if defined(__SANITIZE_ADDRESS__)
#define ARRAY_REF_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARRAY_REF_TEST_ASAN 1
#endif
#endif

#if !defined(ARRAY_REF_TEST_ASAN)
bool ArrayRefTestDecline(uint64_t, uint32_t) {
    return false;
}

TEST(KxOgArrayRefTest, ARefusedBlockThrowsBadAlloc) {
    // The handler is global state. The checks in between are EXPECT, not ASSERT, so that a failure
    // still reaches the line that restores it.
    const KxUOutOfMemoryHandler previous = KxUMemory::SetOutOfMemoryHandler(ArrayRefTestDecline);
    KxOgArrayRef a;
    a.Configure(0, 1 << 30, nullptr);
    // 2^30 elements of 2^30 bytes ask for 2^60 bytes, which no allocator can serve.
    EXPECT_THROW(a.Allocate(1 << 30, nullptr, false, false), std::bad_alloc);
    EXPECT_FALSE(a.IsPresent());
    KxUMemory::SetOutOfMemoryHandler(previous);
}
#endif

}  // namespace array_ref_test
