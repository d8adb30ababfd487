// Image buffers. Every block comes from the tracked heap, whose accounting the memory manager's
// page-out reads; a size is checked before it is asked for, so a hostile header never reaches the
// allocator's size limit (which ends the process) nor wraps in 64 bits.
#include "graphics/appearance/image_buffer.h"

#include <cstring>
#include <limits>
#include <utility>

#include "runtime/memory.h"

namespace {

// The largest block the tracked heap gives without lifting its limit.
constexpr uint64_t kLargestBufferBlock = 0x7FF00000;

// One source row's pixels of colourBytes colour bytes and one alpha byte each, dealt out.
template <int ColourBytes>
void SplitRow(const uint8_t* source, uint32_t pixels, uint8_t* colour, uint8_t* alpha) {
    // The step is one whole source pixel, so an alpha byte is stepped over even when alpha is null
    // and nobody takes it. With ColourBytes 3 the bytes 1, 2, 3, 10 send 1, 2, 3 to colour and 10
    // to alpha.
    for (uint32_t i = 0; i < pixels; ++i, source += ColourBytes + 1) {
        for (int c = 0; c < ColourBytes; ++c) *colour++ = source[c];
        if (alpha) *alpha++ = source[ColourBytes];
    }
}

}  // namespace

bool KxOpImageBuffer::GetBlockBytes(const KxOglImageHeader& header, uint64_t* bytes) {
    const uint64_t stride = KxOglImageHeader::GetRowStride(header.rowLength, header.format);
    // Dividing first finds a product that would wrap without computing it; a zero stride is let
    // past because it cannot be a divisor and its product is 0. For 0xFFFFFFFF rows of stride
    // 0x3FFFFFFFC the quotient is about 2^30, below the row count, so the header is refused.
    if (stride != 0 && header.rows > std::numeric_limits<uint64_t>::max() / stride) return false;
    *bytes = uint64_t(header.rows) * stride;
    // An oversized product is still stored in bytes, so callers must go by the return value and
    // not by the number.
    return *bytes <= kLargestBufferBlock;
}

KxOpImageBuffer::KxOpImageBuffer(const KxOglImageHeader& header) {
    Allocate(header, nullptr);
}

KxOpImageBuffer::KxOpImageBuffer(const KxOglImageHeader& header, const uint8_t* pixels) {
    Allocate(header, pixels);
}

KxOpImageBuffer::KxOpImageBuffer(const KxOpImageBuffer& other) {
    if (other.m_pixels)
        Allocate(other.m_header, other.m_pixels);
    else
        m_header.Assign(other.m_header);
}

KxOpImageBuffer& KxOpImageBuffer::operator=(const KxOpImageBuffer& other) {
    if (this != &other) {
        // The copy is made before this buffer changes, and after the swap it carries the old
        // block, which its destructor frees at the end of this scope.
        KxOpImageBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

KxOpImageBuffer::~KxOpImageBuffer() {
    Free();
}

bool KxOpImageBuffer::Allocate(const KxOglImageHeader& header, const uint8_t* pixels) {
    uint64_t bytes = 0;
    if (!GetBlockBytes(header, &bytes)) return false;
    uint8_t* block = nullptr;
    if (bytes > 0) {
        block = static_cast<uint8_t*>(KxUMemory::MallocTracked(size_t(bytes), 0));
        if (!block) return false;
        if (pixels)
            std::memcpy(block, pixels, size_t(bytes));
        else
            std::memset(block, 0, size_t(bytes));
    }
    // The old block goes back after the new one is filled, so a failure above leaves the buffer as
    // it was and pixels may even point into the old block. Both blocks exist for a moment, which a
    // caller near the heap's limit has to allow for.
    Free();
    m_pixels = block;
    m_size = bytes;
    m_header.Assign(header);
    return true;
}

bool KxOpImageBuffer::Resize(const KxOglImageHeader& header) {
    uint64_t bytes = 0;
    // Bytes are compared, not shape or format: 2 rows of 3 RGB pixels and 3 rows of 2 RGBA pixels
    // both take 24, so the block stays. A buffer without a block goes on to Allocate even for size
    // 0, which keeps memset away from a null pointer.
    if (m_pixels && GetBlockBytes(header, &bytes) && bytes == m_size) {
        std::memset(m_pixels, 0, size_t(m_size));
        m_header.Assign(header);
        return true;
    }
    if (Allocate(header, nullptr)) return true;
    // Allocate leaves the old block in place when it fails, so emptying the buffer is done here.
    Free();
    m_header.Assign(KxOglImageHeader());
    return false;
}

uint8_t* KxOpImageBuffer::GetPixel(uint64_t offset) {
    return m_pixels && offset < m_size ? m_pixels + offset : nullptr;
}

void KxOpImageBuffer::Free() {
    if (m_pixels) KxUMemory::FreeMalloc(m_pixels);
    m_pixels = nullptr;
    m_size = 0;
}

void KxOpImageBuffer::Swap(KxOpImageBuffer& other) {
    // The header is exchanged by value through a temporary while the blocks just trade pointers,
    // so no pixel is copied and nothing here can fail for want of memory.
    KxOglImageHeader header(m_header);
    m_header.Assign(other.m_header);
    other.m_header.Assign(header);
    std::swap(m_pixels, other.m_pixels);
    std::swap(m_size, other.m_size);
}

int32_t KxOpImageBuffer::SplitAlpha(const KxOglImageHeader& header, const uint8_t* pixels,
                                    KxOpImageBuffer* colour, KxOpImageBuffer* alpha) {
    if (!colour || (header.format != kGreyAlpha && header.format != kColorAlpha)) return 0;
    uint64_t sourceBytes = 0;
    // Null pixels pass when the image has no bytes, since an empty image may come from an empty
    // container whose data pointer is null.
    if (!GetBlockBytes(header, &sourceBytes) || (!pixels && sourceBytes > 0)) return 0;
    const bool grey = header.format == kGreyAlpha;
    // Both blocks are had before either buffer changes.
    KxOpImageBuffer colourRows, alphaRows;
    if (!colourRows.Resize(KxOglImageHeader(header.rows, header.rowLength, grey ? kGrey : kColor))) return 0;
    if (alpha && !alphaRows.Resize(KxOglImageHeader(header.rows, header.rowLength, kAlpha))) return 0;
    const uint64_t sourceStride = KxOglImageHeader::GetRowStride(header.rowLength, header.format);
    const uint64_t colourStride =
        KxOglImageHeader::GetRowStride(header.rowLength, colourRows.m_header.format);
    const uint64_t alphaStride = KxOglImageHeader::GetRowStride(header.rowLength, kAlpha);
    for (uint32_t row = 0; row < header.rows; ++row) {
        // The strides are 64-bit, so the row offsets are computed in 64 bits too. For 5 grey-alpha
        // pixels row 1 starts at byte 12 of the source and at byte 8 of both results.
        const uint8_t* source = pixels + row * sourceStride;
        uint8_t* colourRow = colourRows.m_pixels + row * colourStride;
        uint8_t* alphaRow = alpha ? alphaRows.m_pixels + row * alphaStride : nullptr;
        // The padding is zero already: Resize zero-fills.
        if (grey)
            SplitRow<1>(source, header.rowLength, colourRow, alphaRow);
        else
            SplitRow<3>(source, header.rowLength, colourRow, alphaRow);
    }
    // The source has been read in full by now, so it may lie in the block that colour gives up
    // here. The replaced blocks are freed with the local buffers on return.
    colour->Swap(colourRows);
    if (alpha) alpha->Swap(alphaRows);
    return 1;
}
