#pragma once
#include <cstdint>
#include <memory>

#include "win32/renderer.h"
#include "win32/renderer_manager.h"

class KxOwOpenGLInfo;
class KxOwPixelDevice;
class KxOwTestWindow;
class KxOwWGLExtensions;

constexpr const char* kKxOwHardwareOpenGLOption = "interface.display.drivers.enabled.hardware_opengl";

// The renderer of the manager's entry 0: OpenGL through the display's GLX driver. Activate proves
// the driver on an unmapped test window inside the driver test "Hardware OpenGL": a context there,
// the driver information, the extension table and a screen-size pbuffer made and dropped. Its
// targets keep the scene in pbuffers. One instance per process, made inactive with flags 0xC4.
class KxOwHardwareOpenGLRenderer : public KxOwRenderer {
public:
    // Component "KxOwHardwareOpenGLRenderer": the window, windowless and buffer components, the
    // extension table's, "KxOwOpenGLInfo" and the GL window options; its last Term deletes the
    // renderer and ends them.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOwHardwareOpenGLRenderer* Get();  // made on the first call

    ~KxOwHardwareOpenGLRenderer() override;

    bool IsEnabled() override;
    uint32_t GetFlags() override { return m_flags; }
    // With the driver test of "Hardware OpenGL" left set by an earlier run: the translated message
    // formatted with the option's user name, detail 0, true.
    bool CheckBadDriver(KxUString* message, int32_t* detail) override;
    void ClearBadDriver() override;
    void Disable() override;
    bool Activate() override;
    bool IsActive() override { return m_active; }
    bool Deactivate() override;
    const char* GetClassName() override { return "KxOwHardwareOpenGLRenderer"; }
    const char* GetName() override { return "Hardware OpenGL"; }
    void GetDescription(KxUString* out) override;
    KxOwRenderWindow* CreateWindowTarget(wxWindow* window, KxOmGLWnd* glWindow, bool stereo) override;
    void DestroyWindowTarget(KxOwRenderWindow* target) override;
    KxOwRenderBuffer* CreateBufferTarget(int32_t width, int32_t height, bool image, bool accumulation,
                                         bool noTexture) override;
    void DestroyBufferTarget(KxOwRenderBuffer* buffer) override;
    KxOwRenderWindowless* CreateWindowlessTarget(wxWindow* window, KxOmGLWnd* glWindow, bool stereo) override;
    void DestroyWindowlessTarget(KxOwRenderWindowless* target) override;

    const KxOwOpenGLInfo* GetInfo() const { return m_info.get(); }
    const KxOwWGLExtensions* GetExtensions() const { return m_extensions.get(); }
    bool HasTestWindow() const { return m_testWindow != nullptr; }

private:
    KxOwHardwareOpenGLRenderer();
    bool CreateTestWindow(void* display, const KxOwPixelDevice& device, int32_t format, int32_t colour,
                          int32_t depth, int32_t* chosen);
    bool PrepareWindow(wxWindow* window, KxOmGLWnd* glWindow, bool stereo);

    bool m_active = false;
    uint32_t m_flags = 0xC4;
    std::unique_ptr<KxOwWGLExtensions> m_extensions;
    std::unique_ptr<KxOwOpenGLInfo> m_info;
    std::unique_ptr<KxOwTestWindow> m_testWindow;
    // The display-list space of the test window's context, which every window's context shares.
    int32_t m_listSpace = 0;
};

// The renderer's component as the renderer manager starts it for entry 0.
extern const KxOwRendererComponent kKxOwHardwareOpenGLRendererComponent;

// Whether the translated text may serve as the format of the bad-driver message: its only
// conversion is one "%s" or "%ls", besides "%%".
bool KxOwIsSingleTextFormat(const char16_t* text);
