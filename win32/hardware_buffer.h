#pragma once
#include <cstdint>
#include <memory>

#include "win32/opengl_buffer.h"

class KxOwDIB;
class KxOwWGLExtensions;
class KxUComponent;

// A GLX pbuffer with its own context: the hardware renderer's off-screen buffer target and the
// window targets' cached scene. Single-buffered, with preserved contents, so it is never clobbered;
// its context shares display lists with the extension table's context, which GLX allows only at
// creation. Failures raise warnings under "KxOwHardwareOpenGLBuffer" and leave nothing made.
class KxOwHardwareOpenGLBuffer : public KxOwOpenGLBuffer {
public:
    static void Init();  // component "KxOwHardwareOpenGLBuffer"
    static void Term();
    static KxUComponent* GetComponent();

    explicit KxOwHardwareOpenGLBuffer(const KxOwWGLExtensions* extensions);
    ~KxOwHardwareOpenGLBuffer() override;
    KxOwHardwareOpenGLBuffer(const KxOwHardwareOpenGLBuffer&) = delete;
    KxOwHardwareOpenGLBuffer& operator=(const KxOwHardwareOpenGLBuffer&) = delete;

    // A size outside 1 .. the configuration's largest pbuffer fails before anything is allocated.
    // noTexture asks for no colour sizes; stereo for a stereo configuration.
    bool Create(int32_t width, int32_t height, bool image, bool stereo, bool noTexture);
    void Release();
    // The graphics of a buffer target, once: feature bits 2 and 16 depth bits.
    void InitGraphics();
    // Preserved pbuffers are never lost: true while the pbuffer exists and reports its size.
    bool IsNotLost();

    bool End() override;  // the front buffer read into the image (when there is one), then released
    bool MakeCurrent() override;
    bool ReleaseCurrent() override;
    KxOwDIB* GetImage() override { return m_image.get(); }
    int32_t GetPixelFormat() override;

    // The GLX context and pbuffer drawable, for the copy of the pbuffer into a texture.
    void* GetContext() const { return m_context; }
    uintptr_t GetPbuffer() const { return m_pbuffer; }

private:
    const KxOwWGLExtensions* m_extensions;  // not owned
    std::unique_ptr<KxOwDIB> m_image;
    uintptr_t m_pbuffer = 0;    // GLXPbuffer: its own drawable
    void* m_context = nullptr;  // GLXContext
};
