#pragma once
#include <cstdint>
#include <vector>

// An off-screen OpenGL context through OSMesa (RGBA, 24-bit depth, a small colour buffer), current
// on the calling thread while the object lives. Tests that need it link kx_testing_gl, which
// carries the GL entry points through libOSMesa alone. Making one installs OSMesa's lookup of
// extension entry points (KxOglEntryPoints). Pixels count from the lower left, rows bottom up.
class KxTestGLContext {
public:
    explicit KxTestGLContext(int width = 16, int height = 16);
    ~KxTestGLContext();
    KxTestGLContext(const KxTestGLContext&) = delete;
    KxTestGLContext& operator=(const KxTestGLContext&) = delete;

    bool IsCurrent() const { return m_current; }
    // Binds the buffer to the calling thread again; false when OSMesa refuses.
    bool MakeCurrent();
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    // After glFinish: the RGBA image, one pixel's colour (zeros outside), its depth in 0..1 (-1 outside).
    std::vector<uint8_t> ReadImage() const;
    void ReadColour(int x, int y, uint8_t rgba[4]) const;
    float ReadDepth(int x, int y) const;
    // Puts an image of ReadImage's size back into the colour buffer; other sizes change nothing.
    void WriteImage(const std::vector<uint8_t>& image);

private:
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    void* m_context = nullptr;
    int m_width;
    int m_height;
    std::vector<unsigned char> m_buffer;
    bool m_current = false;
};
