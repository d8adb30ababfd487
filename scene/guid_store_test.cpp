/*
 * Checks the GUID store through short letter strings, each letter standing for one GUID, and then
 * the GUID attribute through a write and a read back. Make gives each store one reference, which
 * the test gives back through Release. The expected strings show order and duplicates together:
 * "AAC" is three entries in index order.
 */
#include "scene/guid_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scene/guid_attribute.h"
#include "scene/name_stream.h"
#include "scene/scene_stream_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"

namespace guid_store_test {

namespace {

// GUIDs that differ in their last byte only, so their order is their letter's.
KxUGuid Letter(char letter) {
    // The bytes not set here keep what the default constructor gives them, and they must be alike
    // in each GUID for the letter alone to decide the order.
    KxUGuid guid;
    guid.Data1 = 0x01020304;
    guid.Data4[7] = uint8_t(letter);
    return guid;
}

class KxOaGuidStoreTest : public ::testing::Test {
protected:
    // A store holding the letters in this order, with one reference of the test.
    KxOaGuidStore* Make(const char* letters, bool sort = true) {
        auto* store = new KxOaGuidStore;
        store->AddRef();
        for (const char* c = letters; *c; ++c) store->Add(Letter(*c));
        // Look-ups and Merge need sorted stores; only the stream test passes false, to have an
        // unsorted order to preserve.
        if (sort) store->Sort();
        return store;
    }
    static std::string Letters(const KxOaGuidStore* store) {
        std::string text;
        for (uint32_t i = 1; i <= store->GetCount(); ++i) text += char(store->GetByIndex(i)->Data4[7]);
        return text;
    }

    KxTestRuntimeScope m_runtime;
};

TEST_F(KxOaGuidStoreTest, SortedIndicesAndLookups) {
    KxOaGuidStore* store = Make("CAB");
    EXPECT_EQ(Letters(store), "ABC");
    EXPECT_EQ(store->IndexOf(Letter('A')), 1u);
    EXPECT_EQ(store->IndexOf(Letter('B')), 2u);
    EXPECT_EQ(store->IndexOf(Letter('C')), 3u);
    // D sorts after each entry, so the search ends past the last one. The '0' below sorts before
    // A, so that search stops at the first entry without a match.
    EXPECT_EQ(store->IndexOf(Letter('D')), 0u);
    EXPECT_TRUE(store->Contains(Letter('B')));
    EXPECT_FALSE(store->Contains(Letter('0')));
    EXPECT_EQ(store->GetByIndex(0), nullptr);
    EXPECT_EQ(store->GetByIndex(4), nullptr);
    store->Release();

    // An empty store has no array at all, and both look-ups must answer from the count without
    // reading one.
    KxOaGuidStore* empty = Make("");
    EXPECT_EQ(empty->IndexOf(Letter('A')), 0u);
    EXPECT_FALSE(empty->Contains(Letter('A')));
    empty->Release();
}

TEST_F(KxOaGuidStoreTest, OrderIsByBytesInMemory) {
    KxUGuid low;
    KxUGuid high;
    low.Data1 = 0x00000102;   // first byte in memory 0x02
    high.Data1 = 0x00000201;  // numerically larger, first byte 0x01
    EXPECT_TRUE(high.Less(low));
    auto* store = new KxOaGuidStore;
    store->Add(low);
    store->Add(high);
    store->Sort();
    EXPECT_TRUE(store->GetByIndex(1)->Equals(high));
    EXPECT_EQ(store->IndexOf(low), 2u);
    store->Release();
}

TEST_F(KxOaGuidStoreTest, MergeIsTheSortedUnion) {
    const struct {
        const char* a;
        const char* b;
        const char* merged;
    } cases[] = {
        {"AC", "BCD", "ABCD"}, {"", "B", "B"}, {"B", "", "B"}, {"", "", ""}, {"AAC", "C", "AAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "+" + c.b);
        KxOaGuidStore* a = Make(c.a);
        KxOaGuidStore* b = Make(c.b);
        // For AC and BCD this takes A, then B, then the shared C once, and D from the rest of b.
        // The store b must stay as it was, which the second check confirms.
        a->Merge(b);
        EXPECT_EQ(Letters(a), c.merged);
        EXPECT_EQ(Letters(b), c.b);
        a->Release();
        b->Release();
    }
    KxOaGuidStore* self = Make("AB");
    self->Merge(self);
    self->Merge(nullptr);
    EXPECT_EQ(Letters(self), "AB");
    self->Release();
}

TEST_F(KxOaGuidStoreTest, ReleaseCountsItsHolders) {
    KxOaGuidStore* store = Make("A");
    store->AddRef();
    store->Release();
    EXPECT_EQ(store->GetReferences(), 1u);
    EXPECT_EQ(Letters(store), "A");
    store->Release();  // frees it: the sanitizer build sees a leak otherwise

    auto* fresh = new KxOaGuidStore;
    fresh->Add(Letter('A'));
    fresh->Release();  // no holder: freed at once
}

TEST_F(KxOaGuidStoreTest, TranslateCopyAndGrowth) {
    KxOaGuidStore* ab = Make("AB");
    KxOaGuidStore* bc = Make("BC");
    KxOaGuidStore* c = Make("C");
    // Index 2 in ab is B, which is entry 1 in bc. The 0 results come from a store without B, index
    // 0, an index past ab's two entries and a null store.
    EXPECT_EQ(bc->TranslateIndex(ab, 2), 1u);
    EXPECT_EQ(c->TranslateIndex(ab, 2), 0u);
    EXPECT_EQ(bc->TranslateIndex(ab, 0), 0u);
    EXPECT_EQ(bc->TranslateIndex(ab, 3), 0u);
    EXPECT_EQ(bc->TranslateIndex(nullptr, 1), 0u);

    // The copy starts without a reference, and the single Release at the end still frees it.
    auto* copy = new KxOaGuidStore(*ab);
    EXPECT_EQ(copy->GetReferences(), 0u);
    ab->Add(Letter('Z'));
    EXPECT_EQ(Letters(copy), "AB");

    // Adding a GUID of the store itself while the array grows copies it first.
    KxOaGuidStore* grow = Make("A");
    // The store starts full at capacity 1, so the first Add already moves the array that its
    // argument points into.
    for (int i = 0; i < 100; ++i) grow->Add(*grow->GetByIndex(grow->GetCount()));
    EXPECT_EQ(grow->GetCount(), 101u);
    EXPECT_EQ(Letters(grow), std::string(101, 'A'));
    grow->ClearAndReserve(0);
    EXPECT_EQ(grow->GetCount(), 0u);

    for (KxOaGuidStore* s : {ab, bc, c, copy, grow}) s->Release();
}

TEST_F(KxOaGuidStoreTest, StoredFormKeepsTheOrderAndDistrustsTheCount) {
    KxOaGuidStore* store = Make("CAB", false);
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        store->Write(&writer);
        ASSERT_TRUE(writer.End());
    }
    std::vector<uint8_t> bytes(buffer.GetData(), buffer.GetData() + buffer.GetLength());
    // The X must vanish, since Read clears the store first.
    KxOaGuidStore* back = Make("X");
    {
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        back->Read(&reader);
        EXPECT_EQ(reader.error, 0);
    }
    EXPECT_EQ(Letters(back), "CAB");

    // A count of 2^32-1 over three GUIDs, and a cut last GUID.
    const uint32_t huge = 0xFFFFFFFFu;
    // Write puts the count first, so these four bytes replace it and leave the GUIDs as they were.
    std::memcpy(bytes.data(), &huge, 4);
    for (size_t length : {bytes.size(), bytes.size() - 5}) {
        SCOPED_TRACE(length);
        KxUStreamBuffer input;
        input.SetBuffer(bytes.data(), length, 1);
        KxUReadStream reader(&input);
        ASSERT_TRUE(reader.Begin(false, false));
        back->Read(&reader);
        EXPECT_NE(reader.error, 0);
        // At full length the read fails on a fourth GUID, after C, A and B were added. Five bytes
        // fewer cut into B, so only C and A remain.
        EXPECT_EQ(Letters(back), length == bytes.size() ? "CAB" : "CA");
    }
    store->Release();
    back->Release();
}

class KxOaGuidAttributeTest : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        KxOaGuidAttribute::Initialise();
        KxOaName::Initialise();  // scene objects write their names through it
        MakeContexts();
    }
    void TearDown() override {
        // The reverse of SetUp, so the contexts go while both components are still initialised.
        DropContexts();
        KxOaName::Terminate();
        KxOaGuidAttribute::Terminate();
    }
};

TEST_F(KxOaGuidAttributeTest, RoundTripKeepsTheBytesAndTheFlagWord) {
    auto* attribute = static_cast<KxOaGuidAttribute*>(KxOaGuidAttribute::Create());
    attribute->AddRef();
    EXPECT_TRUE(attribute->GetGuid().IsNull());
    KxUGuid guid;
    ASSERT_TRUE(guid.Create());
    attribute->SetGuid(guid);
    attribute->SetExtraByte(0x5A);
    attribute->SetStateFlags(0x0101);
    for (bool text : {false, true}) {
        SCOPED_TRACE(text);
        KxUStreamBuffer sink;
        WriteOne(sink, attribute, kKxOaStreamVersion, text);
        // Starts nonzero so that a read that leaves it alone fails the check.
        int32_t error = -1;
        KxOaBase* back = ReadOne(sink, &error);
        ASSERT_EQ(error, 0);
        ASSERT_NE(back, nullptr);
        // The type has to match before the cast below, and ASSERT_EQ ends the test if it does not.
        ASSERT_EQ(back->GetType(), KxOaGuidAttribute::GetClassType());
        auto* read = static_cast<KxOaGuidAttribute*>(back);
        EXPECT_TRUE(read->GetGuid().Equals(guid));
        EXPECT_EQ(read->GetFlagWord(), attribute->GetFlagWord());
        KxOaBase::Release(back);
    }
    KxOaBase::Release(attribute);
}

}  // namespace

}  // namespace guid_store_test
