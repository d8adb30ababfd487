#pragma once
#include <cstdint>
#include <memory>

// The 40-byte header of a device-independent bitmap, field for field.
struct KxOwBitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // positive: rows bottom-up
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(KxOwBitmapInfoHeader) == 40, "the header's stored size");

// The header and its one colour entry: the 44-byte block the bitmap keeps.
struct KxOwBitmapInfo {
    KxOwBitmapInfoHeader header;
    uint8_t colours[4];
};
static_assert(sizeof(KxOwBitmapInfo) == 44, "header and one colour entry");

// A 24-bit image in memory of our own: bottom-up rows of ((width x 3 + 3) & ~3) bytes, BGR order,
// into which windowless and software targets hand their frames.
class KxOwDIB {
public:
    KxOwDIB();
    ~KxOwDIB();
    KxOwDIB(const KxOwDIB&) = delete;
    KxOwDIB& operator=(const KxOwDIB&) = delete;

    // Logs "KxOwDIB::Create (w, h)"; false without allocating for a size of 0 or less or an image
    // past INT32_MAX bytes. A second Create replaces the first image.
    bool Create(int32_t width, int32_t height);

    const KxOwBitmapInfo* GetInfo() const { return m_info.get(); }  // null before Create
    uint8_t* GetPixels() const { return m_pixels.get(); }
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    int32_t GetStride() const;      // bytes per row
    uint32_t GetImageSize() const;  // 0 before Create

    static int64_t StrideOf(int32_t width) { return (int64_t(width) * 3 + 3) & ~int64_t(3); }

private:
    std::unique_ptr<KxOwBitmapInfo> m_info;
    std::unique_ptr<uint8_t[]> m_pixels;
};
