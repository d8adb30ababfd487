#pragma once
#include <cstdint>

#include "graphics/appearance/image.h"
#include "runtime/api.h"

// The pixels an image-format plug-in exchanges: a header and its block of rows x row stride bytes
// (rows padded to 4 bytes) from the memory manager's tracked heap, or no block. A buffer whose
// block the heap cannot give is left empty (no block, an empty header); nothing is half written.
class KX_API KxOpImageBuffer {
public:
    KxOpImageBuffer() = default;
    // A zero-filled block of the header's size.
    explicit KxOpImageBuffer(const KxOglImageHeader& header);
    // A copy of the header's size of pixels; null pixels give a zero-filled block.
    KxOpImageBuffer(const KxOglImageHeader& header, const uint8_t* pixels);
    // A copy of the other's block, or the other's header alone when it has no block.
    KxOpImageBuffer(const KxOpImageBuffer& other);
    KxOpImageBuffer& operator=(const KxOpImageBuffer& other);
    ~KxOpImageBuffer();

    // A block of the same size is kept and zero-filled, any other replaced by a new zero-filled
    // block; then the header is taken. false, leaving the buffer empty, when the heap cannot give it.
    bool Resize(const KxOglImageHeader& header);
    // The address offset bytes into the block; null without a block or past its end.
    uint8_t* GetPixel(uint64_t offset);
    uint64_t GetDataSize() const { return m_size; }  // 0 without a block
    // Gives the block back; the header stays.
    void Free();
    // Exchanges headers and blocks.
    void Swap(KxOpImageBuffer& other);

    const KxOglImageHeader& GetHeader() const { return m_header; }
    uint8_t* GetData() { return m_pixels; }
    const uint8_t* GetData() const { return m_pixels; }

    // Splits kGreyAlpha into kGrey and kColorAlpha into kColor rows, with the alpha bytes into
    // kAlpha rows when alpha is given; each row is padded with zeros to its own stride, and the
    // source rows are read at theirs. 0, the buffers untouched, for any other format, for null
    // pixels with a non-empty header, or when a block cannot be had; else 1.
    static int32_t SplitAlpha(const KxOglImageHeader& header, const uint8_t* pixels, KxOpImageBuffer* colour,
                              KxOpImageBuffer* alpha);

    // The bytes of rows x row stride of a header, false when they overflow or exceed what one
    // tracked block may hold.
    static bool GetBlockBytes(const KxOglImageHeader& header, uint64_t* bytes);

private:
    // A fresh block of the header's size (none for size 0) holding pixels or zeros; false when it
    // cannot be had, the buffer untouched.
    bool Allocate(const KxOglImageHeader& header, const uint8_t* pixels);

    KxOglImageHeader m_header;
    uint8_t* m_pixels = nullptr;
    uint64_t m_size = 0;
};
