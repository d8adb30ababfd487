#pragma once
#include <cstdint>
#include <memory>

#include "win32/renderer.h"
#include "win32/target_graphics.h"

class KxOmGLWnd;
class KxOwDIB;
class KxOwHardwareOpenGLBuffer;
class KxOwOpenGLInfo;
class KxOwWGLExtensions;
class KxUComponent;

// The default feature bits of a driver's targets from its vendor text: "S3" gets 0 and the
// force-clear workaround (option and prim flag), a vendor starting "ATI" 0, any other 2. A stored
// interface.display.opengl.features.feature_bits other than -1 replaces the result.
int32_t KxOwHardwareFeatureBits(const char* vendor);

// The hardware targets on a GL window. The scene pass draws into a pbuffer (the cached scene); at the
// end of the pass the pbuffer's front buffer is copied into a texture of the client size on the GPU,
// and every overlay pass starts by drawing that texture as one full-window quad, so overlays never
// redraw the model. The window target shows frames by swapping; the windowless one reads each into
// its image. A frame started without the value-2 flag has no pbuffer: its scene pass draws into the
// window and DrawBackground does nothing.
template <class Base>
class KxOwHardwareTarget : public Base {
public:
    ~KxOwHardwareTarget() override;

    // Feature bits, then (windowless) the buffers, then the graphics in the GL window's context.
    bool Create(const KxOwWGLExtensions* extensions, const KxOwOpenGLInfo* info, KxOmGLWnd* glWindow,
                bool stereo);
    // The client size is that of the scene, whose pbuffer exists and is not lost.
    bool IsValid();

    KxOglGraphics* GetGraphics() override;
    bool IsStereo() override { return m_stereo; }
    bool StartFrame(uint32_t flags, bool direct) override;
    void EndFrame() override;
    void DrawBackground(const KxOpBackground& background, const KxNvCamera& camera,
                        const KxLVec3f& view) override;
    void BindTarget(int32_t pass, int32_t eye) override;
    bool HasCachedScene() override;

    uint32_t GetCachedSceneTexture(int32_t eye) const { return m_textures[eye]; }

protected:
    enum Surface : int32_t { eNone = 0, eWindow = 1, eCachedScene = 2 };

    virtual bool IsWindowless() const = 0;
    virtual KxUComponent* GetWarningComponent() const = 0;
    // The windowless target's image follows the cached scene.
    virtual bool CreateImage() { return true; }
    virtual void ReleaseImage() {}

    bool CreateCachedScene();
    void ReleaseCachedScene();
    void Unbind();
    void DrawCachedScene(int32_t eye);

    KxOmGLWnd* m_glWindow = nullptr;  // not owned
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_stereo = false;
    int32_t m_bound = eNone;
    const KxOwWGLExtensions* m_extensions = nullptr;  // not owned
    std::unique_ptr<KxOwHardwareOpenGLBuffer> m_pbuffer;
    uint32_t m_textures[2] = {0, 0};  // the cached scene, one per eye (left, right) when stereo
    bool m_direct = false;
    KxOwTargetGraphics m_graphics;

private:
    void ReleaseGraphics();
};

extern template class KxOwHardwareTarget<KxOwRenderWindow>;
extern template class KxOwHardwareTarget<KxOwRenderWindowless>;

class KxOwHardwareOpenGLWindow : public KxOwHardwareTarget<KxOwRenderWindow> {
public:
    static void Init();  // component "KxOwHardwareOpenGLWindow"
    static void Term();
    static KxUComponent* GetComponent();

    // Swaps when the mode is non-zero and the GL window is double-buffered.
    void Present(int32_t mode) override;

protected:
    bool IsWindowless() const override { return false; }
    KxUComponent* GetWarningComponent() const override { return GetComponent(); }
};

class KxOwHardwareOpenGLWindowless : public KxOwHardwareTarget<KxOwRenderWindowless> {
public:
    static void Init();  // component "KxOwHardwareOpenGLWindowless"
    static void Term();
    static KxUComponent* GetComponent();

    ~KxOwHardwareOpenGLWindowless() override;
    // With a non-zero mode the window-size frame is read bottom-up into the image.
    void Present(int32_t mode) override;
    KxOwDIB* GetImage() override { return m_image.get(); }

protected:
    bool IsWindowless() const override { return true; }
    KxUComponent* GetWarningComponent() const override { return GetComponent(); }
    bool CreateImage() override;
    void ReleaseImage() override;

private:
    std::unique_ptr<KxOwDIB> m_image;
};
