#pragma once
#include <cstdint>

#include "graphics/opengl/gl_entry_points.h"

class KxUComponent;

constexpr const char* kKxOwWGLExtensionsSet = "interface.display.opengl.extensions";
constexpr const char* kKxOwUseWGLExtensionsOption = "interface.display.opengl.extensions.use_wgl_extensions";

// The GLX entry points of the hardware renderer's off-screen buffers, loaded on the test window's
// display and context. On this platform the pbuffer set is GLX 1.3's pbuffer and context calls and
// the pixel-format set its framebuffer-configuration calls; GLX binds no pbuffer as a texture, so
// the render-texture slot holds the core copy into a texture, present together with the pbuffer
// set. Each set is loaded whole or not at all. A table on a generic (OSMesa) surface, which has no
// display, loads nothing. The pointers are held untyped: only the GLX sources call them.
class KxOwWGLExtensions {
public:
    // Component "KxOwWGLExtensions": the option set interface.display.opengl.extensions holding
    // use_wgl_extensions (bool, true); the last Term removes it.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxUComponent* GetComponent();

    // The lookup of the GLX entry points: glXGetProcAddressARB unless replaced; null restores it.
    static void SetLookup(KxOglProcLookup lookup);
    static KxOglProcLookup GetLookup();

    // display is the X Display of the drawable and context (null for a generic surface). With
    // use_wgl_extensions on, Load runs with the context made current inside the driver test
    // "Hardware OpenGL", and no context is current afterwards.
    KxOwWGLExtensions(void* display, uintptr_t drawable, void* context, int32_t pixelFormat);
    KxOwWGLExtensions(const KxOwWGLExtensions&) = delete;
    KxOwWGLExtensions& operator=(const KxOwWGLExtensions&) = delete;

    // Needs the table's context current. Logs the extension text, then loads the sets that GLX 1.3
    // or later offers; a set with a missing entry point is cleared whole with a warning.
    void Load();

    bool HasPbuffers() const { return glXCreatePbuffer != nullptr; }
    bool HasPixelFormats() const { return glXChooseFBConfig != nullptr; }
    bool HasRenderTexture() const { return glCopyTexSubImage2D != nullptr; }

    // The device context: the display and the test window's drawable.
    void* display;
    uintptr_t drawable;
    void* context;
    int32_t pixelFormat;
    KxOglProc glXQueryExtensionsString = nullptr;
    KxOglProc glXCreatePbuffer = nullptr;
    KxOglProc glXDestroyPbuffer = nullptr;
    KxOglProc glXQueryDrawable = nullptr;
    KxOglProc glXCreateNewContext = nullptr;
    KxOglProc glXMakeContextCurrent = nullptr;
    KxOglProc glXChooseFBConfig = nullptr;
    KxOglProc glXGetFBConfigAttrib = nullptr;
    KxOglProc glXGetVisualFromFBConfig = nullptr;
    KxOglProc glCopyTexSubImage2D = nullptr;

private:
    void MakeCurrent(bool on);  // wgl_extensions_glx.cpp
    // All of names[0..count) through the lookup into slots, or all null with the warning.
    void LoadSet(const char* const* names, KxOglProc* const* slots, int32_t count, const char* warning);
};
