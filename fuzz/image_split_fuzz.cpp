// Image buffers over outside pixels: a header of up to 65535 rows and pixels per row in any format
// code, then the pixel bytes. The split must answer 0 for what it cannot split, never read past
// the pixels it is handed or write past its own blocks, and make rows of exactly their strides.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_setup.h"
#include "graphics/appearance/image_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzInput input(data, size);
    const uint32_t rows = input.Byte() | uint32_t(input.Byte()) << 8;
    const uint32_t rowLength = input.Byte() | uint32_t(input.Byte()) << 8;
    const auto format = KxOglImageFormat(int8_t(input.Byte()));
    const KxOglImageHeader header(rows, rowLength, format);
    uint64_t needed = 0;
    const bool sized = KxOpImageBuffer::GetBlockBytes(header, &needed);
    // Pixels short of the header's block are not handed over: a caller's block is whole.
    const uint8_t* pixels = sized && needed <= input.RestSize() ? input.Rest() : nullptr;
    KxOpImageBuffer colour, alpha;
    const int32_t split = KxOpImageBuffer::SplitAlpha(header, pixels, &colour, &alpha);
    const bool splittable = format == kGreyAlpha || format == kColorAlpha;
    if (split != 0) {
        uint64_t colourBytes = 0, alphaBytes = 0;
        if (!splittable || !KxOpImageBuffer::GetBlockBytes(colour.GetHeader(), &colourBytes) ||
            !KxOpImageBuffer::GetBlockBytes(alpha.GetHeader(), &alphaBytes) ||
            colour.GetDataSize() != colourBytes || alpha.GetDataSize() != alphaBytes ||
            colour.GetHeader().rows != rows || alpha.GetHeader().format != kAlpha)
            std::abort();
    } else if (splittable && pixels) {
        std::abort();
    }
    // A copy, an assignment and a resize to the source's header keep to their blocks as well.
    KxOpImageBuffer copy(colour);
    if (copy.GetDataSize() != colour.GetDataSize() ||
        (colour.GetDataSize() && std::memcmp(copy.GetData(), colour.GetData(), colour.GetDataSize())))
        std::abort();
    copy = alpha;
    // Headers the heap could give but an input never fills are only sized, not allocated.
    if (needed <= input.RestSize() && copy.Resize(header) != sized) std::abort();
    if (copy.GetPixel(copy.GetDataSize()) != nullptr) std::abort();
    return 0;
}
