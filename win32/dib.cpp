// The 24-bit image: its header as the bitmap format stores it and zeroed bottom-up rows.
#include "win32/dib.h"

#include <cstring>
#include <limits>
#include <new>

#include "runtime/string.h"
#include "runtime/sys_error.h"

KxOwDIB::KxOwDIB() = default;
KxOwDIB::~KxOwDIB() = default;

bool KxOwDIB::Create(int32_t width, int32_t height) {
    KxUString8 line;
    line.Format("KxOwDIB::Create (%d, %d)\n", width, height);
    KxUSysError::Log(line.GetData());
    if (width <= 0 || height <= 0) return false;
    const int64_t imageSize = StrideOf(width) * int64_t(height);
    if (imageSize > std::numeric_limits<int32_t>::max()) return false;
    auto info = std::make_unique<KxOwBitmapInfo>();
    std::memset(info.get(), 0, sizeof(KxOwBitmapInfo));
    info->header.size = sizeof(KxOwBitmapInfoHeader);
    info->header.width = width;
    info->header.height = height;
    info->header.planes = 1;
    info->header.bitCount = 24;
    info->header.sizeImage = uint32_t(imageSize);
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(imageSize)]());
    if (!pixels) return false;
    m_info = std::move(info);
    m_pixels = std::move(pixels);
    return true;
}

int32_t KxOwDIB::GetWidth() const {
    return m_info ? m_info->header.width : 0;
}

int32_t KxOwDIB::GetHeight() const {
    return m_info ? m_info->header.height : 0;
}

int32_t KxOwDIB::GetStride() const {
    return m_info ? int32_t(StrideOf(m_info->header.width)) : 0;
}

uint32_t KxOwDIB::GetImageSize() const {
    return m_info ? m_info->header.sizeImage : 0;
}
