/*
 * Exercises the engine vectors on a running memory manager: growth, exact allocation, comparison,
 * insertion, erasure and the return of blocks. The fixture starts the component before a test body
 * and stops it afterwards, so the vectors must be locals of the body, destroyed before TearDown.
 * Contents are checked by copying them into a std::vector; capacities are checked beside them,
 * because they reveal which allocation rule ran.
 */
#include "runtime/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/memory.h"

namespace vector_test {

namespace {

class Vectors : public ::testing::Test {
protected:
    void SetUp() override { KxUVector::Init(); }
    void TearDown() override { KxUVector::Term(); }
};

// Makes a distinguishable pointer value from a number. The untyped vector only stores and compares
// it, so it need not point at anything and must never be dereferenced.
void* Ptr(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Copies the elements out so that one EXPECT_EQ compares both length and order. An empty vector
// passes two equal pointers and gives an empty result.
std::vector<int32_t> Elements(const KxUIntVector& v) {
    return std::vector<int32_t>(v.Begin(), v.End());
}

TEST_F(Vectors, RegistersItsComponent) {
    EXPECT_EQ(KxUVector::IsInitialised(), 1);
    // At least one, not exactly one: other components may hold the memory manager up as well.
    EXPECT_GE(KxUMemory::IsInitialised(), 1);
}

TEST_F(Vectors, PushBackGrowsToTheAllocatorsSizeClasses) {
    KxUVoidPtrVector v;
    EXPECT_EQ(v.Begin(), nullptr);
    EXPECT_EQ(v.GetCapacity(), 0);
    std::vector<int32_t> capacities;
    // Runs one past 64, the last capacity reached by doubling. The 65th push asks for 65 × 8 = 520
    // bytes, which the allocator rounds to room for 127 pointers, not 128.
    for (uintptr_t i = 1; i <= 65; ++i) {
        void** slot = v.PushBack(Ptr(i));
        ASSERT_EQ(*slot, Ptr(i));
        ASSERT_EQ(slot, v.End() - 1);
        // Records a capacity only when it changes, so the list holds the growth steps and not one
        // entry per push.
        if (capacities.empty() || capacities.back() != v.GetCapacity()) capacities.push_back(v.GetCapacity());
    }
    const std::vector<int32_t> expected = {1,  2,  4,  8,
                                           16, 32, 64, int32_t(KxUMemory::GetRoundedSize(520) / 8)};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(capacities.back(), 127);
    ASSERT_EQ(v.GetLength(), 65);
    for (int32_t i = 0; i < 65; ++i) EXPECT_EQ(v.GetAt(i), Ptr(i + 1));

    // Four-byte elements take the same steps counted in elements, although each block has half the
    // bytes.
    KxUIntVector ints;
    capacities.clear();
    for (int32_t i = 0; i < 8; ++i) {
        ints.PushBack(i);
        if (capacities.empty() || capacities.back() != ints.GetCapacity())
            capacities.push_back(ints.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 8}));
}

TEST_F(Vectors, CopiesLeaveNoSpareCapacityAndAssignmentKeepsALargerBlock) {
    KxUIntVector source;
    for (int32_t i = 1; i <= 3; ++i) source.PushBack(i);
    // The spare fourth slot matters: without it the copy's capacity of 3 would not show that
    // copies allocate exactly.
    ASSERT_EQ(source.GetCapacity(), 4);

    KxUIntVector copy(source);
    EXPECT_EQ(copy.GetCapacity(), 3);
    EXPECT_EQ(Elements(copy), (std::vector<int32_t>{1, 2, 3}));

    const int32_t raw[] = {7, 8};
    KxUIntVector ranged(raw, raw + 2);
    EXPECT_EQ(ranged.GetCapacity(), 2);
    EXPECT_EQ(Elements(ranged), (std::vector<int32_t>{7, 8}));
    KxUIntVector none(raw, raw);
    EXPECT_EQ(none.Begin(), nullptr);

    KxUIntVector big;
    // Ten slots already hold the three elements to come, so the assignment must reuse the block
    // and replace the 42.
    big.Reserve(10);
    big.PushBack(42);
    big = source;
    EXPECT_EQ(big.GetCapacity(), 10);
    EXPECT_EQ(Elements(big), (std::vector<int32_t>{1, 2, 3}));

    KxUIntVector small;
    // One slot is too few for three elements, so Assign allocates exactly three, where three
    // pushes would have ended at four.
    small.PushBack(9);
    small.Assign(source);
    EXPECT_EQ(small.GetCapacity(), 3);
    EXPECT_EQ(Elements(small), (std::vector<int32_t>{1, 2, 3}));

    small.Assign(small);
    EXPECT_EQ(Elements(small), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(Vectors, DoubleEqualityAndSearchFollowOrderedComparison) {
    // Both vectors hold the same NaN, yet neither equals the other or itself. This rules out
    // comparing bytes, or returning early when both sides are the same object.
    KxUDoubleVector a, b;
    a.PushBack(NAN);
    b.PushBack(NAN);
    EXPECT_FALSE(a.Equals(b));
    EXPECT_FALSE(a.Equals(a));
    EXPECT_EQ(a.IndexOf(NAN), -1);

    // The reverse case: -0.0 and 0.0 differ in their bits but compare equal, so the search for 0.0
    // finds the -0.0 at index 1.
    KxUDoubleVector c, d;
    c.PushBack(1.5);
    c.PushBack(-0.0);
    d.PushBack(1.5);
    d.PushBack(0.0);
    EXPECT_TRUE(c.Equals(d));
    EXPECT_EQ(c.IndexOf(0.0), 1);
    EXPECT_EQ(c.Compare(d), 0);
}

TEST_F(Vectors, CompareIsLexicographicWithTheLongerGreater) {
    struct Case {
        std::vector<int32_t> a, b;
        int32_t expected;
    };
    // The first differing element decides before length does: {1, 3} beats the longer {1, 2, 9}.
    // Length counts only when one vector is a prefix of the other.
    const Case cases[] = {
        {{1, 2}, {1, 2, 0}, -1}, {{1, 3}, {1, 2, 9}, 1}, {{1, 2}, {1, 2}, 0}, {{}, {}, 0},
        {{-5}, {3}, -1},         {{1, 2, 0}, {1, 2}, 1}, {{}, {0}, -1},
    };
    for (const Case& c : cases) {
        KxUIntVector a(c.a.data(), c.a.data() + c.a.size());
        KxUIntVector b(c.b.data(), c.b.data() + c.b.size());
        EXPECT_EQ(a.Compare(b), c.expected);
        // Swapping the operands must flip the sign, which also covers each case from the other
        // side.
        EXPECT_EQ(b.Compare(a), -c.expected);
    }

    // The 64-bit vector orders unsigned, the integer vector signed.
    const uint64_t big[] = {0x8000000000000000ull};
    const uint64_t one[] = {1};
    // With only the top bit set, a signed comparison would see a negative number and answer -1.
    EXPECT_EQ(KxUVector64(big, big + 1).Compare(KxUVector64(one, one + 1)), 1);
    const double nan[] = {NAN};
    const double two[] = {2.0, 1.0};
    // A NaN is neither less nor greater than 2.0, so that pair counts as a tie and length decides:
    // 0 for one element against one, -1 for one against two.
    EXPECT_EQ(KxUDoubleVector(nan, nan + 1).Compare(KxUDoubleVector(two, two + 1)), 0);
    EXPECT_EQ(KxUDoubleVector(nan, nan + 1).Compare(KxUDoubleVector(two, two + 2)), -1);
}

TEST_F(Vectors, InsertAtGrowsToTheRoundedSizeAndKeepsOrder) {
    KxUIntVector v;
    EXPECT_EQ(*v.InsertAt(0, 5), 5);
    EXPECT_EQ(v.GetCapacity(), 1);
    v.InsertAt(0, 3);  // full: new block of the rounded size for two elements
    EXPECT_EQ(v.GetCapacity(), 2);
    // The vector is full at two; three elements need 12 bytes, rounded to 16, hence capacity 4.
    int32_t* slot = v.InsertAt(1, 4);
    EXPECT_EQ(slot, v.Begin() + 1);
    EXPECT_EQ(v.GetCapacity(), 4);
    v.InsertAt(3, 6);  // the end appends
    EXPECT_EQ(Elements(v), (std::vector<int32_t>{3, 4, 5, 6}));
    v.InsertAt(2, v[0]);  // an element of the vector itself, into a full vector
    EXPECT_EQ(Elements(v), (std::vector<int32_t>{3, 4, 3, 5, 6}));

    KxUVoidPtrVector p;
    p.PushBack(Ptr(1));
    p.PushBack(Ptr(3));
    // This overload takes its value by reference, here to an element of the full vector itself.
    // The value must survive the move to a new block, and the returned slot must lie in that
    // block, not at the old position.
    void** at = p.InsertAt(p.Begin() + 1, p[1]);
    EXPECT_EQ(at, p.Begin() + 1);
    void** end = p.InsertAt(p.End(), Ptr(9));
    EXPECT_EQ(*end, Ptr(9));
    EXPECT_EQ(std::vector<void*>(p.Begin(), p.End()), (std::vector<void*>{Ptr(1), Ptr(3), Ptr(3), Ptr(9)}));
}

TEST_F(Vectors, InsertRangeGrowsByTheLongerOfVectorAndRange) {
    const int32_t range[] = {10, 11, 12, 13, 14, 15, 16};
    struct Case {
        int32_t length;
        int32_t rangeLength;
        int32_t index;
        int32_t capacity;
    };
    const Case cases[] = {
        {4, 3, 2, 8},  // full vector: 4 + max(4, 3)
        {2, 7, 1, 9},  // shorter vector: length + range
        {0, 3, 0, 3},  // empty vector
        {4, 1, 4, 8},  // appending
    };
    for (const Case& c : cases) {
        KxUIntVector v;
        for (int32_t i = 0; i < c.length; ++i) v.PushBack(i);
        // Lengths 0, 2 and 4 leave no spare slot after the pushes, so every range below forces a
        // growth. A length of 3 would have capacity 4 and fail here.
        ASSERT_EQ(v.GetCapacity(), c.length);
        v.InsertRange(c.index, range, range + c.rangeLength);
        EXPECT_EQ(v.GetCapacity(), c.capacity);
        std::vector<int32_t> expected;
        for (int32_t i = 0; i < c.index; ++i) expected.push_back(i);
        expected.insert(expected.end(), range, range + c.rangeLength);
        for (int32_t i = c.index; i < c.length; ++i) expected.push_back(i);
        EXPECT_EQ(Elements(v), expected);
    }

    // Ranges taken from the vector being changed: elements from up to, but not including, to are
    // inserted at index.
    struct Own {
        int32_t from, to, index;
        std::vector<int32_t> expected;
    };
    // In the third case the range {1, 2} straddles position 2: the 1 stays in slot 1 while the 2
    // moves with the tail from slot 2 to slot 4, so the source has to be read from two places.
    const Own own[] = {
        {0, 2, 4, {0, 1, 2, 3, 0, 1}},        // in front of the position
        {2, 4, 0, {2, 3, 0, 1, 2, 3}},        // behind it: moved with the tail
        {1, 3, 2, {0, 1, 1, 2, 2, 3}},        // across it
        {0, 4, 4, {0, 1, 2, 3, 0, 1, 2, 3}},  // the whole vector appended to itself
    };
    for (const Own& c : own) {
        KxUIntVector v;
        // Room for the largest result, eight elements, keeps the insertion in place, where
        // shifting the tail could overwrite the source.
        v.Reserve(10);
        for (int32_t i = 0; i < 4; ++i) v.PushBack(i);
        v.InsertRange(c.index, v.Begin() + c.from, v.Begin() + c.to);
        EXPECT_EQ(Elements(v), c.expected);
    }

    KxUIntVector roomy;
    roomy.Reserve(10);
    roomy.PushBack(1);
    roomy.PushBack(2);
    roomy.InsertRange(1, range, range + 2);
    EXPECT_EQ(roomy.GetCapacity(), 10);
    EXPECT_EQ(Elements(roomy), (std::vector<int32_t>{1, 10, 11, 2}));
}

TEST_F(Vectors, EraseMovesTheTailDown) {
    const int32_t raw[] = {0, 1, 2, 3, 4, 5};
    KxUIntVector v(raw, raw + 6);
    EXPECT_EQ(v.EraseAt(1), 1);
    EXPECT_EQ(v[1], 2);
    // The vector is now {0, 2, 3, 4, 5}; the end index is exclusive, so 3 and 4 go.
    v.EraseRange(2, 4);
    EXPECT_EQ(Elements(v), (std::vector<int32_t>{0, 2, 5}));
    v.EraseAt(2);
    EXPECT_EQ(Elements(v), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(v.GetCapacity(), 6);
}

TEST_F(Vectors, ReserveAndResizeAreExactAndZeroFill) {
    KxUDoubleVector d;
    d.PushBack(2.5);
    d.Reserve(5);
    EXPECT_EQ(d.GetCapacity(), 5);
    d.Reserve(3);
    EXPECT_EQ(d.GetCapacity(), 5);
    d.Resize(7);
    EXPECT_EQ(d.GetCapacity(), 7);
    EXPECT_EQ(d.GetLength(), 7);
    EXPECT_EQ(d[0], 2.5);
    for (int32_t i = 1; i < 7; ++i) EXPECT_EQ(d[i], 0.0);
    d.Resize(2);
    EXPECT_EQ(d.GetLength(), 2);
    EXPECT_EQ(d.GetCapacity(), 7);

    KxUVector64 w;
    // All bits set, so a stale value left in the second slot could not pass for zero.
    w.PushBack(~0ull);
    w.PushBack(~0ull);
    w.Resize(1);
    w.Resize(2);  // the element beyond the old end is cleared again
    EXPECT_EQ(w[1], 0u);

    KxUIntVector i;
    // A negative Reserve is ignored here, whereas the pointer vector's own Reserve throws.
    i.Reserve(-4);
    EXPECT_EQ(i.GetCapacity(), 0);
}

TEST_F(Vectors, NegativeSizesThrow) {
    KxUVoidPtrVector p;
    // One element is present so that the length check can show a failed call left the vector
    // alone.
    p.PushBack(Ptr(1));
    EXPECT_THROW(p.Resize(-1), KxUVectorNegativeSize);
    EXPECT_THROW(p.Reserve(-1), KxUVectorNegativeSize);
    EXPECT_EQ(p.GetLength(), 1);

    KxUIntVector i;
    i.PushBack(1);
    EXPECT_THROW(i.Resize(-1), KxUVectorNegativeSize);
    EXPECT_EQ(i.GetLength(), 1);
    KxUDoubleVector d;
    EXPECT_THROW(d.Resize(-3), KxUVectorNegativeSize);
    KxUVector64 w;
    EXPECT_THROW(w.Resize(-2), KxUVectorNegativeSize);
    EXPECT_EQ(w.GetLength(), 0);
}

TEST_F(Vectors, BlocksGoBackWithTheirCapacitySize) {
    // Taken before any vector exists. The inner scope destroys them all before the second reading,
    // so a block lost in growth, insertion or assignment would show as a difference.
    const uint64_t start = KxUMemory::GetAllocatedBytes();
    {
        KxUVoidPtrVector p;
        for (uintptr_t i = 0; i < 300; ++i) p.PushBack(Ptr(i));
        p.InsertAt(p.Begin(), Ptr(7));
        KxUVoidPtrVector copy(p);
        copy.InsertRange(3, p.Begin(), p.End());
        KxUIntVector ints;
        for (int32_t i = 0; i < 70; ++i) ints.InsertAt(0, i);
        ints.Reserve(1000);
        ints.Resize(3000);
        KxUDoubleVector d;
        d.Resize(5);
        KxUDoubleVector e;
        e = d;
        // Shows that the counter does move; otherwise the equality after the scope would prove
        // nothing.
        EXPECT_GT(KxUMemory::GetAllocatedBytes(), start);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), start);
}

TEST_F(Vectors, SwapExchangesTheBlocks) {
    const int32_t raw[] = {1, 2, 3};
    KxUIntVector a(raw, raw + 3);
    KxUIntVector b;
    b.PushBack(9);
    // Finding this address in the other vector afterwards proves that the pointers were exchanged
    // and no elements copied.
    const int32_t* aBlock = a.Begin();
    a.Swap(b);
    EXPECT_EQ(b.Begin(), aBlock);
    EXPECT_EQ(Elements(a), (std::vector<int32_t>{9}));
    EXPECT_EQ(Elements(b), (std::vector<int32_t>{1, 2, 3}));
}

struct Item {
    int32_t id;
};

TEST_F(Vectors, TypedPointerVectorCastsOnly) {
    // The typed view reinterprets the base's storage, so it must add no member of its own.
    static_assert(sizeof(KxUPtrVector<Item>) == sizeof(KxUVoidPtrVector));
    static_assert(sizeof(KxUVoidPtrVector) == 3 * sizeof(void*));
    Item a{1}, b{2}, c{3};
    KxUPtrVector<Item> v;
    Item** slot = v.PushBack(&a);
    EXPECT_EQ(*slot, &a);
    v.PushBack(&c);
    v.InsertAt(1, &b);
    EXPECT_EQ(v.IndexOf(&b), 1);
    EXPECT_EQ(v.IndexOf(nullptr), -1);
    int32_t sum = 0;
    // Builds a decimal number from the ids, 1, 12, 123, so a wrong order fails as well as a
    // missing item.
    for (Item* item : std::vector<Item*>(v.Begin(), v.End())) sum = sum * 10 + item->id;
    EXPECT_EQ(sum, 123);
    EXPECT_EQ(v.GetAt(2)->id, 3);

    KxUPtrVector<Item> w(v.Begin(), v.End());
    EXPECT_TRUE(w.Equals(v));
    // Replaces a pointer in w's own block only; v still holds &a there.
    w[0] = &c;
    EXPECT_FALSE(w.Equals(v));
}

}  // namespace

}  // namespace vector_test
