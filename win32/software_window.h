#pragma once
#include <cstdint>

#include "win32/renderer.h"
#include "win32/software_saved_scene.h"

// The face both software targets give their saved scene; Base is the target interface.
template <typename Base>
class KxOwSoftwareTarget : public Base {
public:
    bool Create(KxOmGLWnd* glWindow) { return m_scene.Create(glWindow); }  // false: no stores
    bool IsValid() const { return m_scene.IsValid(); }
    KxOmGLWnd* GetGLWindow() const { return m_scene.GetGLWindow(); }
    const KxOwSoftwareSavedScene& GetScene() const { return m_scene; }

    KxOglGraphics* GetGraphics() override;
    bool IsStereo() override { return false; }
    bool StartFrame(uint32_t flags, bool direct) override { return m_scene.StartFrame(flags, direct); }
    void EndFrame() override { m_scene.EndFrame(); }
    void Present(int32_t mode) override { m_scene.Present(mode); }
    void DrawBackground(const KxOpBackground& background, const KxNvCamera& camera,
                        const KxLVec3f& view) override {
        m_scene.DrawBackground(background, camera, view);
    }
    void BindTarget(int32_t pass, int32_t) override { m_scene.BindTarget(pass); }  // the eye is not used
    bool HasCachedScene() override { return m_scene.HasCachedScene(); }

protected:
    KxOwSoftwareTarget(const char* className, bool withOutput) : m_scene(className, withOutput) {}

    KxOwSoftwareSavedScene m_scene;
};

// The software renderer's window target: draws through its GL window into the back buffer, keeps
// the scene outside OpenGL between frames and swaps the window's buffers when presenting.
class KxOwSoftwareOpenGLWindow : public KxOwSoftwareTarget<KxOwRenderWindow> {
public:
    // Component "KxOwSoftwareOpenGLWindow": the OpenGL graphics and screen text the targets use.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOwSoftwareOpenGLWindow() : KxOwSoftwareTarget("KxOwSoftwareOpenGLWindow", false) {}
};

// The software renderer's windowless target: as the window target, but each presented frame is
// read into its output image instead of being shown.
class KxOwSoftwareOpenGLWindowless : public KxOwSoftwareTarget<KxOwRenderWindowless> {
public:
    KxOwSoftwareOpenGLWindowless() : KxOwSoftwareTarget("KxOwSoftwareOpenGLWindowless", true) {}

    KxOwDIB* GetImage() override { return m_scene.GetOutputImage(); }
};
