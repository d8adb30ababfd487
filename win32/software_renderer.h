#pragma once
#include <cstdint>

#include "runtime/vector.h"
#include "win32/renderer.h"
#include "win32/renderer_manager.h"

// The last resort of every renderer choice: OpenGL through the generic software implementation
// (OSMesa), on formats chosen for software rendering. It always activates, and offers neither
// stereo nor hardware acceleration. One per process, made on first use and deleted at its
// component's last Term.
class KxOwSoftwareOpenGLRenderer : public KxOwRenderer {
public:
    // Component "KxOwSoftwareOpenGLRenderer": its first Init starts "KxOwSoftwareOpenGLWindow" and
    // "KxOwSoftwareOpenGLBuffer"; its last Term deletes the renderer and ends them.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOwSoftwareOpenGLRenderer* Get();  // made on first use

    bool IsEnabled() override { return true; }
    uint32_t GetFlags() override { return 0; }
    bool CheckBadDriver(KxUString*, int32_t*) override { return false; }
    void ClearBadDriver() override {}
    void Disable() override {}
    bool Activate() override;
    bool IsActive() override { return m_active; }
    bool Deactivate() override;
    const char* GetClassName() override { return "KxOwSoftwareOpenGLRenderer"; }
    const char* GetName() override { return "Software OpenGL"; }
    void GetDescription(KxUString* out) override;
    // Stereo is never offered. A new window's context shares display lists with the first listed
    // target's context when there is one of the same kind.
    KxOwRenderWindow* CreateWindowTarget(wxWindow* window, KxOmGLWnd* glWindow, bool stereo) override;
    void DestroyWindowTarget(KxOwRenderWindow* target) override;
    // None with noTexture, or when the buffer cannot be made.
    KxOwRenderBuffer* CreateBufferTarget(int32_t width, int32_t height, bool image, bool accumulation,
                                         bool noTexture) override;
    void DestroyBufferTarget(KxOwRenderBuffer* buffer) override;
    // Not listed among the window targets, so it shares no display lists.
    KxOwRenderWindowless* CreateWindowlessTarget(wxWindow* window, KxOmGLWnd* glWindow, bool stereo) override;
    void DestroyWindowlessTarget(KxOwRenderWindowless* target) override;

    // The window targets in creation order; not owned.
    const KxUVoidPtrVector& GetWindows() const { return m_windows; }

private:
    KxOwSoftwareOpenGLRenderer() = default;

    bool m_active = false;
    KxUVoidPtrVector m_windows;
};

// The renderer's component as the renderer manager starts it for entry 2.
extern const KxOwRendererComponent kKxOwSoftwareOpenGLRendererComponent;
