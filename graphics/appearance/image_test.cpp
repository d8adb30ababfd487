/*
 * Covers the image header and the image store. The header tests check the pixel and row
 * arithmetic, the search for transparency, comparison, and the round trip through a stream. The
 * store tests check how indexes are handed out, that headers and pixels are copied in, which sizes
 * are refused, and who owns the user objects. The store is one shared instance that lives between
 * Init and the matching Term, so its fixture pairs the two around each test and indexes start
 * again at 0.
 */
#include "graphics/appearance/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/graphics_testing.h"
#include "runtime/memory.h"

namespace image_test {

namespace {

TEST(KxOglImageHeader, PixelAndRowSizes) {
    struct Case {
        uint32_t rowLength;
        int32_t format;
        uint32_t pixel;
        uint64_t bytes;
        uint64_t stride;
    };
    // The stride is the row's bytes rounded up to a multiple of 4: 3 RGB pixels take 9 bytes and a
    // stride of 12, while 4 take 12 and need no padding. Unknown formats such as 9 and -1 count as
    // one byte per pixel. In the last row 0x2FFFFFFFD rounds up to 0x300000000, which 32-bit
    // arithmetic would turn into 0.
    const Case cases[] = {
        {3, kRGB, 3, 9, 12},
        {5, kGrey, 1, 5, 8},
        {4, kRGB, 3, 12, 12},
        {2, kGreyAlpha, 2, 4, 4},
        {3, kAlpha, 1, 3, 4},
        {3, kColor, 3, 9, 12},
        {1, kColorAlpha, 4, 4, 4},
        {7, kRGBA, 4, 28, 28},
        {6, 9, 1, 6, 8},
        {0, kRGB, 3, 0, 0},
        {5, -1, 1, 5, 8},
        // Sizes beyond 32 bits stay exact.
        {0xFFFFFFFF, kRGBA, 4, 0x3FFFFFFFCull, 0x3FFFFFFFCull},
        {0xFFFFFFFF, kRGB, 3, 0x2FFFFFFFDull, 0x300000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowLength << " px of format " << c.format);
        EXPECT_EQ(KxOglImageHeader::GetPixelSize(c.format), c.pixel);
        EXPECT_EQ(KxOglImageHeader::GetRowBytes(c.rowLength, c.format), c.bytes);
        EXPECT_EQ(KxOglImageHeader::GetRowStride(c.rowLength, c.format), c.stride);
    }
}

TEST(KxOglImageHeader, TransparencyLooksAtTheAlphaByteOfEveryPixel) {
    struct Case {
        const char* name;
        KxOglImageFormat format;
        std::vector<uint8_t> pixels;  // two rows of two pixels, tightly packed
        bool transparent;
    };
    std::vector<uint8_t> opaqueRgba(16, 255), lastRgba(16, 255), colourRgba(16, 255);
    // Byte 15 is the alpha of the last of the four pixels, so a search that stops early misses it,
    // and 254 shows that anything below 255 counts.
    lastRgba[15] = 254;
    // With four bytes per pixel the alphas sit at 3, 7, 11 and 15, so these zeros fall on colour
    // bytes of the first three pixels.
    colourRgba[0] = colourRgba[5] = colourRgba[10] = 0;  // colours, not alpha
    // In grey-alpha the odd bytes are the alphas: the first such case ends in 200 and is
    // transparent, the second has zeros in its grey bytes alone. Formats without alpha stay opaque
    // even when all their bytes are zero.
    const Case cases[] = {
        {"opaque RGBA", kRGBA, opaqueRgba, false},
        {"RGBA with one alpha of 254", kRGBA, lastRgba, true},
        {"RGBA with dark colours", kRGBA, colourRgba, false},
        {"colour-alpha", kColorAlpha, lastRgba, true},
        {"RGB", kRGB, std::vector<uint8_t>(12, 0), false},
        {"grey", kGrey, std::vector<uint8_t>(4, 0), false},
        {"alpha", kAlpha, {255, 255, 255, 0}, true},
        {"opaque alpha", kAlpha, {255, 255, 255, 255}, false},
        {"grey-alpha", kGreyAlpha, {0, 255, 0, 255, 7, 255, 0, 200}, true},
        {"grey-alpha with dark grey", kGreyAlpha, {0, 255, 0, 255, 0, 255, 0, 255}, false},
        {"unknown format", KxOglImageFormat(9), std::vector<uint8_t>(4, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxOglImageHeader header(2, 2, c.format);
        EXPECT_EQ(header.HasTransparency(c.pixels.data()), c.transparent);
    }
    EXPECT_TRUE(KxOglImageHeader::IsFileTransparent(nullptr, u"/tmp/x.png"));
}

TEST(KxOglImageHeader, CopiesAndComparesTheThreeValues) {
    const KxOglImageHeader a(4, 8, kRGBA);
    KxOglImageHeader b(a);
    EXPECT_EQ(b.rows, 4u);
    EXPECT_EQ(b.rowLength, 8u);
    EXPECT_EQ(b.format, kRGBA);
    EXPECT_EQ(b.GetRefCount(), 0);
    EXPECT_TRUE(b.IsEqualTo(&a));
    // Assigning a header to itself must leave its values alone.
    b.Assign(b);
    EXPECT_TRUE(b.IsEqualTo(&a));
    // Each header differs from a in a single value, so a comparison that forgot one of the three
    // would fail here.
    for (KxOglImageHeader other :
         {KxOglImageHeader(5, 8, kRGBA), KxOglImageHeader(4, 9, kRGBA), KxOglImageHeader(4, 8, kRGB)})
        EXPECT_FALSE(other.IsEqualTo(&a));
    const KxOglImageHeader empty;
    EXPECT_EQ(empty.rows + empty.rowLength + uint32_t(empty.format), 0u);
}

// The engine scope is a member, so it is constructed before the constructor body runs Init and
// destroyed after the destructor body has run Term. The header type is thus registered and
// unregistered while the engine is up.
class KxOglImageHeaderStream : public ::testing::Test {
protected:
    KxOglImageHeaderStream() { KxOglImageHeader::Init(); }
    ~KxOglImageHeaderStream() override { KxOglImageHeader::Term(); }

    graphics_test::EngineScope m_engine;
};

TEST_F(KxOglImageHeaderStream, TravelsAsAKxPlImageHeaderNode) {
    EXPECT_STREQ(KxOglNode::GetTypeName(KxOglImageHeader::GetClassType()), "KxPlImageHeader");
    // The values are extreme on purpose: a row length above the signed 32-bit range and a format
    // that is not among the known ones. Reading must neither clamp nor reject them.
    KxOglImageHeader* header = new KxOglImageHeader(3, 0x80000001u, KxOglImageFormat(77));
    // This reference is the test's own and is given back by Release at the end.
    header->AddRef();
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        // The inner scope ends the writer before a reader is opened on the same sink.
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        KxOglNode::WriteTyped(&writer, header);
        EXPECT_EQ(writer.error, 0);
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    KxOglNode* node = KxOglNode::ReadTyped(&reader, KxOglImageHeader::GetClassType());
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetType(), KxOglImageHeader::GetClassType());
    // Stored values come back as they were, an unknown format included.
    EXPECT_TRUE(KxOglNode::IsEqual(node, header));
    EXPECT_EQ(KxOglNode::GetMemoryUsage(node, 0, 0), sizeof(KxOglImageHeader));
    // The test took no reference on the node it read, so the node is let go this way and not
    // through Release.
    KxOglNode::ReleaseIfUnreferenced(node);
    KxOglNode::Release(header);
}

TEST_F(KxOglImageHeaderStream, ATruncatedRecordSetsTheStreamError) {
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        // A single word is written where a header needs three values. Reading takes it as the row
        // count and then runs out, so rows becomes 2 while the error is set; a caller must check
        // the error and not trust the values.
        writer.WriteUInt32(2);
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    KxOglImageHeader header(9, 9, kRGB);
    header.Read(&reader);
    EXPECT_NE(reader.error, 0);
    EXPECT_EQ(header.rows, 2u);
    reader.End(false);
}

// A user object that counts its deletions.
struct Counted : KxOglImageUserObject {
    // The counter lives outside the object, so deletions can still be read once the object is
    // gone.
    explicit Counted(int* deleted) : deletions(deleted) {}
    ~Counted() override { ++*deletions; }
    int* deletions;
};

class KxOglImageStoreTest : public ::testing::Test {
protected:
    void SetUp() override { KxOglImageStore::Init(); }
    void TearDown() override { KxOglImageStore::Term(); }
    KxOglImageStore* store() { return KxOglImageStore::Instance(); }
};

TEST_F(KxOglImageStoreTest, IndexesStayStableAndAreNeverReused) {
    const uint8_t pixels[12] = {};
    const KxOglImageHeader header(1, 3, kRGB);
    EXPECT_EQ(store()->Add(header, pixels), 0u);
    EXPECT_EQ(store()->Add(header, pixels), 1u);
    EXPECT_TRUE(store()->Remove(0));
    EXPECT_FALSE(store()->IsValid(0));
    EXPECT_TRUE(store()->IsValid(1));
    // The next index is 2 although slot 0 is vacant. A caller holding the stale index 0 therefore
    // finds nothing, not somebody else's image.
    EXPECT_EQ(store()->Add(header, pixels), 2u);
    EXPECT_FALSE(store()->Remove(0));
    // One below the range, one just past the last index handed out, and one far beyond; lookups
    // answer null and do not fail otherwise.
    for (int32_t index : {-1, 3, 100}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(store()->IsValid(index));
        EXPECT_EQ(store()->GetHeader(index), nullptr);
        EXPECT_EQ(store()->GetPixels(index), nullptr);
        EXPECT_FALSE(store()->Remove(index));
    }
}

TEST_F(KxOglImageStoreTest, CopiesTheHeaderAndThePaddedRows) {
    std::vector<uint8_t> pixels(2 * 12);  // two rows of 3 RGB pixels, each padded to 12 bytes
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i + 1);
    KxOglImageHeader header(2, 3, kRGB);
    const uint64_t before = KxUMemory::GetMallocBytes();
    const int32_t index = int32_t(store()->Add(header, pixels.data()));
    EXPECT_GE(KxUMemory::GetMallocBytes(), before + 24);  // an accounted heap block
    // The caller's header and first byte are changed after Add, so the checks below can pass only
    // if the store made its own copies.
    header.rows = 7;
    pixels[0] = 0;
    const KxOglImageHeader* stored = store()->GetHeader(index);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->rows, 2u);
    EXPECT_EQ(stored->rowLength, 3u);
    EXPECT_EQ(stored->format, kRGB);
    const uint8_t* copy = store()->GetPixels(index);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 1);
    // Byte 23 is the last padding byte of the second row, whose pixels end at byte 20. Finding 24
    // there shows that whole strides are copied, padding included.
    EXPECT_EQ(copy[23], 24);
    EXPECT_TRUE(store()->Remove(index));
    // Equality with the count taken before Add means that the removed image leaves no tracked
    // bytes behind.
    EXPECT_EQ(KxUMemory::GetMallocBytes(), before);
}

// An image without rows is a valid entry with a header, so null pixels alone do not mean a bad
// index. Null pixels for a header that needs bytes are refused, and the count stays at 1.
TEST_F(KxOglImageStoreTest, AnEmptyImageHasNoBlockAndNullPixelsAddNothing) {
    const uint8_t pixels[4] = {};
    const int32_t empty = int32_t(store()->Add(KxOglImageHeader(0, 5, kRGBA), pixels));
    EXPECT_TRUE(store()->IsValid(empty));
    EXPECT_NE(store()->GetHeader(empty), nullptr);
    EXPECT_EQ(store()->GetPixels(empty), nullptr);
    EXPECT_EQ(store()->Add(KxOglImageHeader(1, 1, kRGB), nullptr), KxOglImageStore::kNoIndex);
    EXPECT_EQ(store()->GetCount(), 1);
}

TEST_F(KxOglImageStoreTest, RefusesBlocksTheMemoryManagerWouldNotGive) {
    const uint8_t pixels[4] = {};
    struct Case {
        const char* name;
        KxOglImageHeader header;
    };
    // Some of these would look harmless in 32 bits: 0x10000 rows of stride 0x40000 give
    // 0x400000000, whose low 32 bits are 0. The source is just 4 bytes long, so the refusal has to
    // come before any pixel is read.
    const Case cases[] = {
        {"just above the limit", KxOglImageHeader(0x7FF00001u, 1, kGrey)},  // stride 4 per row
        {"rows times stride beyond 32 bits", KxOglImageHeader(0x10000u, 0x10000u, kRGBA)},
        {"row bytes beyond 32 bits", KxOglImageHeader(2, 0xFFFFFFFFu, kRGBA)},
        {"the largest header", KxOglImageHeader(0xFFFFFFFFu, 0xFFFFFFFFu, kRGBA)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store()->Add(c.header, pixels), KxOglImageStore::kNoIndex);
    }
    EXPECT_EQ(store()->GetCount(), 0);
}

TEST_F(KxOglImageStoreTest, UserObjectsAreOwnedPerEntry) {
    const uint8_t pixels[4] = {};
    const int32_t a = int32_t(store()->Add(KxOglImageHeader(1, 1, kRGBA), pixels));
    const int32_t b = int32_t(store()->Add(KxOglImageHeader(1, 1, kRGBA), pixels));
    int deleted = 0;
    Counted* first = new Counted(&deleted);
    Counted* second = new Counted(&deleted);
    store()->SetUserObject(a, first);
    EXPECT_EQ(store()->GetUserObject(a), first);
    EXPECT_EQ(store()->GetUserObject(b), nullptr);
    // Replacing keeps the previous object alive: it is the caller's again.
    store()->SetUserObject(a, second);
    EXPECT_EQ(store()->GetUserObject(a), second);
    EXPECT_EQ(deleted, 0);
    delete first;
    EXPECT_EQ(deleted, 1);
    // This object is on the stack, so a store that took ownership of it at the invalid index would
    // later delete memory that did not come from new.
    Counted stray(&deleted);
    store()->SetUserObject(7, &stray);  // an invalid index stores nothing
    EXPECT_EQ(store()->GetUserObject(7), nullptr);
    store()->ReleaseUserObject(a);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(store()->GetUserObject(a), nullptr);
    // A second release finds no object and must not delete again.
    store()->ReleaseUserObject(a);
    EXPECT_EQ(deleted, 2);

    store()->SetUserObject(a, new Counted(&deleted));
    store()->SetUserObject(b, new Counted(&deleted));
    // Removing the entry deletes the object it holds, which makes 3; destroying the instance below
    // deletes the one left on b, which makes 4.
    EXPECT_TRUE(store()->Remove(a));
    EXPECT_EQ(deleted, 3);
    KxOglImageStore::DestroyInstance();
    EXPECT_EQ(deleted, 4);              // the stray object is still alive
    EXPECT_EQ(store()->GetCount(), 0);  // a new, empty store
}

// Init and Term are counted. After two Inits the first Term leaves the store and its image in
// place, the second destroys them, and a later Init starts with an empty store.
TEST(KxOglImageStoreComponent, TheLastTerminationDestroysTheStore) {
    KxOglImageStore::Init();
    KxOglImageStore::Init();
    const uint8_t pixels[4] = {};
    KxOglImageStore::Instance()->Add(KxOglImageHeader(1, 1, kRGBA), pixels);
    KxOglImageStore::Term();
    EXPECT_EQ(KxOglImageStore::Instance()->GetCount(), 1);
    EXPECT_EQ(KxOglImageStore::IsInitialised(), 1);
    KxOglImageStore::Term();
    EXPECT_EQ(KxOglImageStore::IsInitialised(), 0);
    KxOglImageStore::Init();
    EXPECT_EQ(KxOglImageStore::Instance()->GetCount(), 0);
    KxOglImageStore::Term();
}

}  // namespace

}  // namespace image_test
