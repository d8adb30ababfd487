/*
 * Tests the brush nodes of the drawing model: reading image pixels from streams of several
 * versions, telling transparent brushes from opaque ones, comparing brushes and styles, and owning
 * a geometry brush's cache. The stream tests write a body by hand in a lambda, have ReadBody read
 * it into a fresh brush, then check both the returned error and what the brush kept. The others
 * build nodes in memory and compare their answers with a table. SCOPED_TRACE puts the case's name
 * into a failure, since the loops share their expectations.
 */
#include "geometry/plot_brushes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "geometry/plot_image_brush.h"
#include "geometry/plot_model.h"
#include "geometry/plot_node_testing.h"
#include "geometry/plot_path.h"
#include "geometry/plot_path_style.h"
#include "geometry/plot_styles.h"
#include "graphics/appearance/image.h"
#include "runtime/embedded_file.h"
#include "runtime/memory.h"

namespace plot_brushes_test {

namespace {

using KxPlBrushesTest = plot_test::NodeTest;

// The image brush's fields before its file, as a stream of any version carries them.
void WriteImageHead(KxUWriteStream& writer) {
    // The calls must keep the order and widths that the brush reads: one value too many or too few
    // would shift the file, header and pixel count written after them.
    writer.WriteBoolWord(0);
    writer.WriteReal(1.0);
    for (int32_t value : {0, 0, 3, 2}) writer.WriteInt32Value(value);
    for (int32_t i = 0; i < 4; ++i) writer.WriteReal(0.0);
    writer.WriteKind11Word(0);
    writer.WriteReal(0.0);
}

// 2 rows of 3 pixels of three bytes, each row padded to 12 when padded.
std::vector<uint8_t> ImageRows(bool padded) {
    // Row 0 holds 1 to 9 and row 1 holds 11 to 19. The filler 0xEE occurs in no pixel, so padding
    // taken for pixels shows up in a comparison of bytes.
    std::vector<uint8_t> bytes;
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t i = 0; i < 9; ++i) bytes.push_back(uint8_t(10 * row + i + 1));
        if (padded) bytes.insert(bytes.end(), {0xEE, 0xEE, 0xEE});
    }
    return bytes;
}

// A row of 3 pixels takes 9 bytes, or 12 once padded to a multiple of four, so the block is 18
// bytes unpadded and 24 padded. Any other size for the version must give error 16, apart from a
// count of zero, which is a valid brush without pixels.
TEST_F(KxPlBrushesTest, PixelBlocksArePaddedBelow236AndAlwaysHeldUnpadded) {
    struct Case {
        const char* name;
        int32_t version;
        bool padded;
        int32_t bytes;  // written after the count
        int32_t error;
    };
    const Case cases[] = {
        {"235 reads padded rows", 235, true, 24, 0},
        {"236 reads unpadded rows", 236, false, 18, 0},
        {"235 with 23 bytes", 235, true, 23, 16},
        {"236 with the padded size", 236, true, 24, 16},
        {"a brush stored without pixels", 449, false, 0, 0},
    };
    const std::vector<uint8_t> unpadded = ImageRows(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block = ImageRows(c.padded);
        // Cuts the block to the case's size: 24 bytes become 23 for the short case and 0 for the
        // brush without pixels. The count written below follows the cut size, so the count and the
        // bytes agree and only the header contradicts them.
        block.resize(size_t(c.bytes));
        auto* brush = Hold(new KxPlImageBrush);
        const int32_t error = ReadBody(
            c.version,
            [&](KxUWriteStream& writer) {
                WriteImageHead(writer);
                // Older streams have a wide string in this place and newer ones a boolean word, so
                // the lambda must choose by version or the header would be read from the wrong
                // offset.
                if (c.version < kKxPlImageFileRecordVersion) {
                    writer.WriteWideString(u"");
                } else {
                    writer.WriteBoolWord(0);
                }
                auto* header = new KxOglImageHeader(2, 3, kColor);
                // A new node starts without a reference. The one taken here is given back after
                // writing, which deletes the header; the brush under test builds its own from the
                // stream.
                header->AddRef();
                KxOglNode::WriteTyped(&writer, header);
                KxOglNode::Release(header);
                writer.WriteUInt32(uint32_t(block.size()));
                writer.WriteBytes(block.data(), int32_t(block.size()));
            },
            brush);
        EXPECT_EQ(error, c.error);
        // The header comes before the count in the stream, so it is already in place when the
        // block is refused.
        ASSERT_NE(brush->GetHeader(), nullptr) << "the header is kept";
        EXPECT_EQ(brush->GetHeader()->rows, 2u);
        // A refused block and a count of zero both leave null pixels; only the error tells them
        // apart.
        if (c.error || c.bytes == 0) {
            EXPECT_EQ(brush->GetPixels(), nullptr);
            continue;
        }
        ASSERT_EQ(brush->GetPixelBytes(), 18u);
        // For version 235 this shows that the three filler bytes of each row were dropped on
        // reading.
        EXPECT_EQ(std::memcmp(brush->GetPixels(), unpadded.data(), 18), 0);
        int32_t again = -1;
        // The second trip writes from memory, so a brush that came from padded rows must now be
        // stored and read back without padding.
        auto* back = static_cast<KxPlImageBrush*>(RoundTrip(brush, &again));
        EXPECT_EQ(again, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetPixelBytes(), 18u) << "written again, 18 bytes";
        EXPECT_TRUE(KxOglNode::IsEqual(brush, back));
    }
}

// Every case must fail with 16, keep no pixels and allocate little, though the declared sizes are
// large. The first count, 4096 * 4096 * 3 = 50331648, fits its header but only eight bytes follow
// it. In the last case the stream does hold the 5 bytes counted, but 2 rows of 3 pixels need 18.
TEST_F(KxPlBrushesTest, PixelBlocksLargerThanTheStreamOrTheHeaderAllocateNothing) {
    struct Case {
        const char* name;
        uint32_t rows;
        uint32_t length;
        uint32_t count;
    };
    // 2^31 rows of 2^31 RGBA pixels overflow 64 bits unless the product is checked first.
    const Case cases[] = {
        {"a count the stream does not hold", 4096, 4096, 4096u * 4096u * 3u},
        {"a header beyond 32 bits", 0x80000000u, 0x80000000u, 0xFFFFFFFFu},
        {"a count unequal to the header", 2, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* brush = Hold(new KxPlImageBrush);
        // Taken after the brush is made, so that the difference covers the read alone. The limit
        // below is 8 MiB, well under the 48 MiB the first case declares, so allocating the whole
        // block up front would fail the test.
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        const int32_t error = ReadBody(
            449,
            [&](KxUWriteStream& writer) {
                WriteImageHead(writer);
                writer.WriteBoolWord(0);
                auto* header = new KxOglImageHeader(c.rows, c.length, kColor);
                header->AddRef();
                KxOglNode::WriteTyped(&writer, header);
                KxOglNode::Release(header);
                writer.WriteUInt32(c.count);
                writer.WriteBytes("abcdefgh", 8);
            },
            brush);
        EXPECT_EQ(error, 16);
        EXPECT_EQ(brush->GetPixels(), nullptr);
        EXPECT_LT(KxUMemory::GetAllocatedBytes() - before, uint64_t(8) << 20)
            << "at most the pieces that arrived";
    }
}

// Opacity counts as transparent when it is less than one. NaN compares false with everything, so a
// NaN opacity is expected to be opaque.
TEST_F(KxPlBrushesTest, TransparencyIsAPlainBelowOneTest) {
    auto* opaque = Hold(new KxPlSolidColorBrush);
    // Channel 3 is alpha; 254 is the highest value that still counts as transparent.
    opaque->colour.SetChannel(3, 255);
    auto* seeThrough = Hold(new KxPlSolidColorBrush);
    seeThrough->colour.SetChannel(3, 254);
    auto gradient = [&](double opacity) {
        auto* brush = Hold(new KxPlLinearGradientBrush);
        brush->opacity = opacity;
        return brush;
    };
    auto* image = Hold(new KxPlImageBrush);
    image->SetHeader(new KxOglImageHeader(1, 2, kRGBA));
    // Two RGBA pixels, of which only the second has an alpha below 255: one such pixel makes the
    // whole image transparent, so a check of the first pixel alone would fail.
    const uint8_t pixels[8] = {1, 2, 3, 255, 4, 5, 6, 254};
    ASSERT_TRUE(image->SetPixels(pixels));
    auto* solidImage = Hold(new KxPlImageBrush);
    solidImage->SetHeader(new KxOglImageHeader(1, 1, kRGBA));
    const uint8_t solidPixel[4] = {1, 2, 3, 255};
    ASSERT_TRUE(solidImage->SetPixels(solidPixel));
    auto* radial = Hold(new KxPlRadialGradientBrush);
    radial->opacity = 0.5;
    auto* geometry = Hold(new KxPlGeometryBrush);
    geometry->opacity = std::nan("");
    struct Case {
        const char* name;
        KxPlBrush* brush;
        bool transparent;
    };
    // An image brush without pixels answers transparent, while freshly made hatch and vertex
    // colour brushes answer opaque.
    const Case cases[] = {
        {"solid alpha 255", opaque, false},
        {"solid alpha 254", seeThrough, true},
        {"gradient opacity 1", gradient(1.0), false},
        {"gradient opacity 0.999", gradient(0.999), true},
        {"gradient opacity NaN", gradient(std::nan("")), false},
        {"radial opacity 0.5", radial, true},
        {"geometry opacity NaN", geometry, false},
        {"image with an alpha of 254", image, true},
        {"image of opaque pixels", solidImage, false},
        {"image known only as a file", Hold(new KxPlImageBrush), true},
        {"hatch", Hold(new KxPlHatchBrush), false},
        {"vertex colours", Hold(new KxPlVertexColorBrush), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.brush->IsTransparent(), c.transparent);
    }
}

TEST_F(KxPlBrushesTest, BrushesAndStylesCompareByTheirRules) {
    auto* plain = Hold(new KxPlLinearGradientBrush);
    auto* turned = Hold(new KxPlLinearGradientBrush);
    // This is the identity, which moves nothing, yet the brush must differ from one whose matrix
    // was never set.
    turned->matrix.Set({{1, 0, 0, 0, 1, 0, 0, 0, 1}});
    auto* stopped = Hold(new KxPlLinearGradientBrush);
    stopped->stops.Add(0.5, KxPlColor(0xFF112233u));
    auto* emptyStops = Hold(new KxPlLinearGradientBrush);
    // The lambda is called at once with (1.0f, 1.0). Both patterns hold the single float 1 but
    // differ in reals[0] and reals[4], which equality must ignore.
    auto* pattern = [&](float value, double real) {
        auto* made = Hold(new KxPlHatchPattern);
        made->values.Resize(KxOglElement::kFloat, 1);
        made->values.SetFloat(0, value);
        made->reals[0] = real;
        return made;
    }(1.0f, 1.0);
    auto* samePattern = Hold(new KxPlHatchPattern);
    samePattern->values.Resize(KxOglElement::kFloat, 1);
    samePattern->values.SetFloat(0, 1.0f);
    samePattern->reals[4] = 9.0;
    // Two new files of the same type are both empty: byte-identical.
    auto* fileA = new KxUEmbeddedFile(u"zizur", u"png");
    auto* fileB = new KxUEmbeddedFile(u"zizur", u"png");
    fileA->AddRef();
    fileB->AddRef();
    // Image brushes compare their file by object and not by content: imageA and imageA2 share
    // fileA and are equal, imageB holds a file of equal bytes and is not.
    auto* imageA = Hold(new KxPlImageBrush);
    imageA->SetFile(fileA);
    auto* imageB = Hold(new KxPlImageBrush);
    imageB->SetFile(fileB);
    auto* imageA2 = Hold(new KxPlImageBrush);
    imageA2->SetFile(fileA);
    // The test's own references end here; from now on the brushes keep the files alive.
    fileA->Release();
    fileB->Release();
    auto* black = Hold(new KxPlSolidColorBrush);
    KxPlColor fromBytes;
    for (int32_t i = 0; i < 4; ++i) fromBytes.SetChannel(i, uint8_t(i == 3 ? 255 : 0));
    auto* canvasNone = Hold(new KxPlCanvasStyle);
    auto* canvasEmpty = Hold(new KxPlCanvasStyle);
    auto* canvasFigure = Hold(new KxPlCanvasStyle);
    canvasFigure->clipFigures.Append(new KxPlPathFigure);
    auto* resourceA = Hold(new KxPlResource);
    auto* resourceB = Hold(new KxPlResource);
    // The added shape and the changed realValue are left out of the comparison, so the two
    // resources stay equal.
    resourceB->AddShape(new KxPlCoreShape);
    resourceB->realValue = 3.0;
    struct Case {
        const char* name;
        KxOglNode* a;
        KxOglNode* b;
        bool equal;
    };
    const Case cases[] = {
        {"gradients, one with a matrix", plain, turned, false},
        {"gradients, one with a stop", plain, stopped, false},
        {"gradients without stops", plain, emptyStops, true},
        {"hatch patterns of one array and other reals", pattern, samePattern, true},
        {"image brushes of two file objects", imageA, imageB, false},
        {"image brushes of one file object", imageA, imageA2, true},
        {"canvas without and with an empty clip list", canvasNone, canvasEmpty, true},
        {"canvas without and with a figure", canvasNone, canvasFigure, false},
        {"resources of equal arrays and other shapes", resourceA, resourceB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxOglNode::IsEqual(c.a, c.b), c.equal);
        // Each pair is compared both ways, because a rule that looks at one side only could answer
        // differently when the two are swapped.
        EXPECT_EQ(KxOglNode::IsEqual(c.b, c.a), c.equal);
    }
    EXPECT_TRUE(fromBytes.Equals(black->colour)) << "bytes 0, 0, 0, 255 are 0xFF000000";
    EXPECT_EQ(black->colour.argb, 0xFF000000u);
    // Channels run from 0 to 3. Reading index 4 answers 0, and writing index 7 leaves the packed
    // colour as it was.
    EXPECT_EQ(fromBytes.GetChannel(4), 0);
    fromBytes.SetChannel(7, 1);
    EXPECT_EQ(fromBytes.argb, 0xFF000000u);
}

TEST_F(KxPlBrushesTest, StrokesStartEmptyAndGeometryBrushesOwnTheirCache) {
    auto* stroke = Hold(new KxPlStroke);
    EXPECT_EQ(stroke->GetBrush(), nullptr);
    // The default is a rounded literal, about 1.5e-8 above ten degrees in radians. The exact
    // comparison catches its replacement by a computed value.
    EXPECT_EQ(stroke->reals[2], 0.17453294);
    EXPECT_NE(stroke->reals[2], 0.17453292519943295) << "not ten degrees exactly";
    // Counts its own deletions, which makes the moment of each one visible from outside the brush.
    struct Cache : KxPlBrushCache {
        explicit Cache(int32_t* deleted) : count(deleted) {}
        ~Cache() override { ++*count; }
        int32_t* count;
    };
    int32_t deleted = 0;
    auto* brush = new KxPlGeometryBrush;
    // The test takes and releases this reference itself, so that it can still read the counter
    // after the brush is gone.
    brush->AddRef();
    brush->SetCache(new Cache(&deleted));
    brush->SetCache(new Cache(&deleted));
    EXPECT_EQ(deleted, 1) << "the cache held is deleted";
    brush->SetCache(nullptr);
    EXPECT_EQ(deleted, 2);
    brush->SetCache(new Cache(&deleted));
    KxOglNode::Release(brush);
    EXPECT_EQ(deleted, 3) << "and with the brush";
}

}  // namespace

}  // namespace plot_brushes_test
