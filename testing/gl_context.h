#pragma once
#include <vector>

// An off-screen OpenGL context through OSMesa (RGBA, 24-bit depth, a small colour buffer), current
// on the calling thread while the object lives. Tests that need it link kx_testing_gl, which
// carries the GL entry points through libOSMesa alone. Making one installs OSMesa's lookup of
// extension entry points (KxOglEntryPoints).
class KxTestGLContext {
public:
    explicit KxTestGLContext(int width = 16, int height = 16);
    ~KxTestGLContext();
    KxTestGLContext(const KxTestGLContext&) = delete;
    KxTestGLContext& operator=(const KxTestGLContext&) = delete;

    bool IsCurrent() const { return m_current; }

private:
    void* m_context = nullptr;
    std::vector<unsigned char> m_buffer;
    bool m_current = false;
};
