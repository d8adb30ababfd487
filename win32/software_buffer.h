#pragma once
#include <cstdint>
#include <memory>

#include "win32/opengl_buffer.h"

// The software renderer's off-screen buffer: an OSMesa context drawing into BGRA memory of the
// buffer's size (the tracked allocator's), on a generic single-buffered bitmap format. OSMesa
// keeps no 3-byte surfaces, and its memory is not brought up to date by an accumulation return, so
// the image receives the pixels through one read when drawing ends. A buffer made without an
// image draws into its memory alone.
class KxOwSoftwareOpenGLBuffer : public KxOwOpenGLBuffer {
public:
    // Component "KxOwSoftwareOpenGLBuffer": the OpenGL graphics and screen text the buffer uses.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOwSoftwareOpenGLBuffer();
    ~KxOwSoftwareOpenGLBuffer() override;  // Release

    // The pixel format; 0, with nothing kept, for a size of 0 or less, a side past 16384 pixels
    // (so never a surface past INT32_MAX bytes), or a failed allocation, format or context.
    int32_t Create(int32_t width, int32_t height, bool image, bool accumulation);
    // The format back to 0, then the graphics (in the buffer's context, after which none is
    // current), the context, the surface and the image.
    void Release();

    bool End() override;  // the image (when there is one) receives the pixels; ReleaseCurrent
    bool MakeCurrent() override;
    bool ReleaseCurrent() override;
    KxOwDIB* GetImage() override;
    int32_t GetPixelFormat() override;

private:
    uint8_t* m_surface = nullptr;  // width x height BGRA, tracked allocation
    void* m_context = nullptr;     // OSMesaContext
    int32_t m_pixelFormat = 0;
    std::unique_ptr<KxOwDIB> m_image;
};
