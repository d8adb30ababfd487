#pragma once
#include <cstdint>
#include <memory>

#include "win32/target_graphics.h"

class KxNvCamera;
class KxOglOpenGLGraphics;
class KxOmGLWnd;
class KxOpBackground;
class KxOwDIB;
struct KxLVec3f;

// What the software window and windowless targets share: the GL window they draw through and the
// scene they keep outside OpenGL, because the generic implementation has no pbuffers. After the
// scene pass the back buffer's colour (24-bit BGR rows, the image's layout) and depth (32-bit
// values) are read into memory; an overlay-only frame draws the colour back with one glDrawPixels.
// The windowless form also keeps the output image that each presented frame is read into. Store
// allocations that fail make Create or StartFrame answer false; the next frame tries again.
class KxOwSoftwareSavedScene {
public:
    // className names the target in its log lines; withOutput: the windowless target's stores.
    KxOwSoftwareSavedScene(const char* className, bool withOutput);
    // The stores, and the graphics in the GL window's context, after which none is current.
    ~KxOwSoftwareSavedScene();
    KxOwSoftwareSavedScene(const KxOwSoftwareSavedScene&) = delete;
    KxOwSoftwareSavedScene& operator=(const KxOwSoftwareSavedScene&) = delete;

    // Ends the process through KxUSysError::Abort when the GL window has no extension text while
    // hardware OpenGL is enabled (after disabling it and leaving its driver test begun).
    bool Create(KxOmGLWnd* glWindow);

    KxOmGLWnd* GetGLWindow() const { return m_glWindow; }
    KxOglOpenGLGraphics* GetGraphics() const { return m_graphics.Get(); }
    KxOwDIB* GetOutputImage() const { return m_outputImage.get(); }
    bool IsValid() const;
    bool HasCachedScene() const { return IsValid() && !m_direct; }

    bool StartFrame(uint32_t flags, bool direct);
    void BindTarget(int32_t pass);
    // Mode 0 puts the saved scene back; otherwise the window's buffers are swapped when it is
    // double-buffered, or the frame is read into the output image.
    void Present(int32_t mode);
    void EndFrame();
    void DrawBackground(const KxOpBackground& background, const KxNvCamera& camera, const KxLVec3f& view);

    void SaveScene();
    void RestoreScene(bool depth);

    // Bytes the stores hold now: the saved image, the depth values and the output image.
    uint64_t GetStoreBytes() const;

private:
    bool MakeStores();
    void ReleaseStores();
    void LogMissingExtensions(const char* operation) const;

    const char* m_className;
    bool m_withOutput;
    std::unique_ptr<KxOwDIB> m_outputImage;
    KxOmGLWnd* m_glWindow = nullptr;  // not owned
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_direct = false;
    std::unique_ptr<KxOwDIB> m_savedImage;
    uint32_t* m_savedDepth = nullptr;  // m_width x m_height, tracked allocation
    int32_t m_scenePasses = 0;
    int32_t m_previousPass = 0;  // 0 none
    KxOwTargetGraphics m_graphics;
};
