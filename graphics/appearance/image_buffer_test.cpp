/*
 * Exercises the image buffer against the real tracked heap: splitting alpha from colour, refusing
 * bad headers, resizing in place or anew, and copying. Expected blocks are written out with their
 * padding bytes, so a wrong stride shows up as a wrong byte or a wrong length. The refusal and
 * resize tests first put known contents into a buffer and then look at what is left of them.
 * Pointer comparisons tell a kept block from a new one.
 */
#include "graphics/appearance/image_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/memory.h"

namespace image_buffer_test {

// A buffer without a block becomes an empty vector, so it can be compared with an expected {} like
// any other contents.
std::vector<uint8_t> Bytes(const KxOpImageBuffer& buffer) {
    const uint8_t* data = buffer.GetData();
    return data ? std::vector<uint8_t>(data, data + buffer.GetDataSize()) : std::vector<uint8_t>();
}

TEST(KxOpImageBuffer, SplitAlphaDealsColourAndAlphaIntoPaddedRows) {
    struct Case {
        const char* name;
        KxOglImageHeader header;
        std::vector<uint8_t> pixels;
        KxOglImageFormat colourFormat;
        std::vector<uint8_t> colour;
        std::vector<uint8_t> alpha;
    };
    // Five grey-alpha pixels take 10 bytes, padded to 12, and the 0xEE bytes fill that padding. If
    // the split read rows without their stride, 0xEE would turn up in the second row of the
    // results.
    const Case cases[] = {
        {"3 colour-alpha pixels: 9 colour bytes, 3 alpha bytes, each row padded",
         KxOglImageHeader(1, 3, kColorAlpha),
         {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30},
         kColor,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0},
         {10, 20, 30, 0}},
        {"5 grey-alpha pixels in two rows: source stride 12, destination strides 8",
         KxOglImageHeader(2, 5, kGreyAlpha),
         {1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 0xEE, 0xEE, 6, 16, 7, 17, 8, 18, 9, 19, 10, 20, 0xEE, 0xEE},
         kGrey,
         {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0},
         {11, 12, 13, 14, 15, 0, 0, 0, 16, 17, 18, 19, 20, 0, 0, 0}},
        {"no rows", KxOglImageHeader(0, 4, kColorAlpha), {}, kColor, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpImageBuffer colour, alpha;
        // For the case without rows the vector is empty and data() may be null, which the split
        // accepts because the header asks for 0 bytes.
        ASSERT_EQ(KxOpImageBuffer::SplitAlpha(c.header, c.pixels.data(), &colour, &alpha), 1);
        EXPECT_EQ(Bytes(colour), c.colour);
        EXPECT_EQ(Bytes(alpha), c.alpha);
        EXPECT_EQ(colour.GetHeader().format, c.colourFormat);
        EXPECT_EQ(alpha.GetHeader().format, kAlpha);
        EXPECT_EQ(colour.GetHeader().rows, c.header.rows);
        EXPECT_EQ(alpha.GetHeader().rowLength, c.header.rowLength);
        // Without an alpha buffer only the colour rows are made.
        KxOpImageBuffer alone;
        ASSERT_EQ(KxOpImageBuffer::SplitAlpha(c.header, c.pixels.data(), &alone, nullptr), 1);
        EXPECT_EQ(Bytes(alone), c.colour);
    }
}

TEST(KxOpImageBuffer, SplitAlphaRefusesWithoutTouchingTheBuffers) {
    const std::vector<uint8_t> pixels(64, 7);
    struct Case {
        const char* name;
        KxOglImageHeader header;
        const uint8_t* pixels;
    };
    // The last two cases fail for different reasons. A stride of 0x3FFFFFFFC times 0xFFFFFFFF rows
    // does not fit in 64 bits, while 0x10000 rows of stride 0x40000 give 0x400000000, which fits
    // but exceeds the largest block. Neither may read the 64 bytes that are really there.
    const Case cases[] = {
        {"RGBA is not split", KxOglImageHeader(1, 3, kRGBA), pixels.data()},
        {"colour without alpha", KxOglImageHeader(1, 3, kColor), pixels.data()},
        {"grey without alpha", KxOglImageHeader(1, 3, kGrey), pixels.data()},
        {"null pixels with rows", KxOglImageHeader(2, 2, kGreyAlpha), nullptr},
        {"rows x stride past 64 bits", KxOglImageHeader(0xFFFFFFFF, 0xFFFFFFFF, kColorAlpha), pixels.data()},
        {"rows x stride past what the heap gives", KxOglImageHeader(0x10000, 0x10000, kColorAlpha),
         pixels.data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two grey pixels and one alpha pixel are each padded to a 4-byte row, hence the sizes
        // checked below. The 5 marks the colour block, so a block that was replaced or cleared
        // would be noticed.
        KxOpImageBuffer colour(KxOglImageHeader(1, 2, kGrey)), alpha(KxOglImageHeader(1, 1, kAlpha));
        colour.GetData()[0] = 5;
        EXPECT_EQ(KxOpImageBuffer::SplitAlpha(c.header, c.pixels, &colour, &alpha), 0);
        EXPECT_EQ(Bytes(colour), (std::vector<uint8_t>{5, 0, 0, 0}));
        EXPECT_EQ(colour.GetHeader().rowLength, 2u);
        EXPECT_EQ(alpha.GetDataSize(), 4u);
    }
}

TEST(KxOpImageBuffer, ResizeKeepsABlockOfTheSameSizeAndReplacesOthers) {
    KxOpImageBuffer buffer(KxOglImageHeader(2, 3, kRGB));
    ASSERT_EQ(buffer.GetDataSize(), 24u);
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(24, 0));
    uint8_t* block = buffer.GetData();
    // Nonzero bytes everywhere, so the zeros expected after the resize prove that the kept block
    // was cleared.
    for (int i = 0; i < 24; ++i) block[i] = uint8_t(i + 1);
    // 2 rows of 12 bytes and 4 rows of 6 grey-alpha bytes padded to 8 are not the same size, 3 rows of 8 are.
    ASSERT_TRUE(buffer.Resize(KxOglImageHeader(3, 2, kRGBA)));
    EXPECT_EQ(buffer.GetData(), block);
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(buffer.GetHeader().format, kRGBA);
    // Three grey-alpha pixels take 6 bytes padded to 8, and 4 such rows make 32, so the 24-byte
    // block cannot stay.
    ASSERT_TRUE(buffer.Resize(KxOglImageHeader(4, 3, kGreyAlpha)));
    EXPECT_EQ(buffer.GetDataSize(), 32u);
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(buffer.GetPixel(31), buffer.GetData() + 31);
    EXPECT_EQ(buffer.GetPixel(32), nullptr);

    // A size the heap cannot give leaves an empty buffer, nothing half changed.
    const uint64_t before = KxUMemory::GetMallocBytes();
    // 0x40000 rows of stride 0x40000 come to 2^36 bytes, which the size check refuses before the
    // heap is asked.
    EXPECT_FALSE(buffer.Resize(KxOglImageHeader(0x40000, 0x10000, kRGBA)));
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetDataSize(), 0u);
    EXPECT_EQ(buffer.GetHeader().rows, 0u);
    // The count falls below the earlier one because the 32-byte block was given back although no
    // new one came.
    EXPECT_LT(KxUMemory::GetMallocBytes(), before);
    EXPECT_EQ(buffer.GetPixel(0), nullptr);
}

TEST(KxOpImageBuffer, CopiesTakeTheBlockOrTheHeaderAlone) {
    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    KxOpImageBuffer full(KxOglImageHeader(2, 1, kColorAlpha), pixels);
    KxOpImageBuffer copy(full);
    // Separate blocks matter because each buffer frees its own; a shared one would be freed twice.
    EXPECT_NE(copy.GetData(), full.GetData());
    EXPECT_EQ(Bytes(copy), Bytes(full));
    EXPECT_EQ(Bytes(copy), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    KxOpImageBuffer headerOnly(KxOglImageHeader(4, 4, kRGB));
    // Free leaves the header, which gives the state of a described image without pixels that the
    // copies below must reproduce.
    headerOnly.Free();
    EXPECT_EQ(headerOnly.GetHeader().rows, 4u);
    EXPECT_EQ(headerOnly.GetDataSize(), 0u);
    KxOpImageBuffer second(headerOnly);
    EXPECT_EQ(second.GetData(), nullptr);
    EXPECT_EQ(second.GetHeader().rowLength, 4u);
    // Assigning a buffer without a block must also drop the 8-byte block that copy held; assigning
    // full afterwards goes the other way, from no block to one.
    copy = headerOnly;
    EXPECT_EQ(copy.GetData(), nullptr);
    EXPECT_EQ(copy.GetHeader().rows, 4u);
    copy = full;
    EXPECT_EQ(Bytes(copy), Bytes(full));

    KxOpImageBuffer empty;
    EXPECT_EQ(empty.GetDataSize(), 0u);
    EXPECT_EQ(empty.GetPixel(0), nullptr);
    KxOpImageBuffer zeros(KxOglImageHeader(1, 2, kGrey), nullptr);
    EXPECT_EQ(Bytes(zeros), std::vector<uint8_t>(4, 0));
}

}  // namespace image_buffer_test
