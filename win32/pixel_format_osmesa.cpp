// The generic formats: what OSMesa offers, depth 16 or 24 (it has no 32-bit depth buffer) and
// accumulation 0 or 64, each once double-buffered for a window and once single-buffered for a
// window or a bitmap.
#include "win32/pixel_format.h"

void KxOwPixelDevice::AddGenericFormats() {
    for (const uint8_t depth : {uint8_t(16), uint8_t(24)}) {
        for (const uint8_t accum : {uint8_t(0), uint8_t(64)}) {
            for (const bool doubleBuffered : {true, false}) {
                KxOwPixelFormatDescriptor pfd;
                pfd.flags = kKxOwPfdSupportOpenGL | kKxOwPfdGenericFormat | kKxOwPfdDrawToWindow |
                            (doubleBuffered ? kKxOwPfdDoubleBuffer : kKxOwPfdDrawToBitmap);
                pfd.pixelType = kKxOwPfdTypeRgba;
                pfd.colorBits = 24;
                pfd.redBits = pfd.greenBits = pfd.blueBits = 8;
                pfd.alphaBits = 8;
                pfd.accumBits = accum;
                pfd.depthBits = depth;
                pfd.stencilBits = depth == 24 ? 8 : 0;
                Add(pfd, 0);
            }
        }
    }
}
