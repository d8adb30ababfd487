#pragma once
#include <cstdint>

class KxNvCamera;
class KxOglGraphics;
class KxOmGLWnd;
class KxOpBackground;
class KxOwDIB;
class KxUString;
class wxWindow;
struct KxLVec3f;

// The renderer flag bits.
enum KxOwRendererFlag : uint32_t {
    kKxOwRendererUnusable = 0x2,             // activation failed in this run: skipped without a log line
    kKxOwRendererHwAccel = 0x4,              // hardware acceleration can be offered
    kKxOwRendererStereo = 0x8,               // stereo pixel formats are available
    kKxOwRendererRecreateOnSession = 0x100,  // windows must be recreated after a session change
};

// The StartFrame flag that keeps a cached scene for the frame.
constexpr uint32_t kKxOwFrameKeepsCachedScene = 0x2;

// A render target on a window, made by a renderer and destroyed through the same renderer.
//
// The frame protocol, as the viewer window drives it:
// - StartFrame (flags, direct) begins a frame and makes the GL window's context current. Flag value
//   2 keeps a cached scene for the frame (made when missing or no longer valid); other non-zero
//   flags without 2 discard it; 0 keeps a valid one. The viewer passes 2 (overlays over the cached
//   scene) or 3 (scene drawn and stored). direct: navigation is in progress; the frame goes straight
//   to the window, the cached scene is neither drawn over nor refreshed. False: the context cannot
//   be made current or an asked-for cached scene cannot be made; the frame is skipped.
// - BindTarget (pass, eye): pass 1 the scene, 2 the overlays; eye 0 single, 1 left, 2 right.
// - Present (mode): non-zero shows the frame (swap when double-buffered; a windowless target reads
//   it into its image); 0 puts the cached scene back where a software target keeps it.
// - EndFrame releases the context, and the GL window's drawing surface unless the window keeps it.
// - HasCachedScene: the cached scene still fits the window and the frame is not direct.
// - DrawBackground clears colour (through the graphics clear routine) and depth, then draws the
//   document background at the target's size.
class KxOwRenderWindow {
public:
    virtual ~KxOwRenderWindow() = default;
    virtual KxOglGraphics* GetGraphics() = 0;  // owned by the target
    virtual bool IsStereo() = 0;
    virtual bool StartFrame(uint32_t flags, bool direct) = 0;
    virtual void EndFrame() = 0;
    virtual void Present(int32_t mode) = 0;
    virtual void DrawBackground(const KxOpBackground& background, const KxNvCamera& camera,
                                const KxLVec3f& view) = 0;
    virtual void BindTarget(int32_t pass, int32_t eye) = 0;
    virtual bool HasCachedScene() = 0;
    virtual int32_t Reserved() { return 0; }  // every target answers 0
};

// A window target that hands each presented frame over as an image.
class KxOwRenderWindowless : public KxOwRenderWindow {
public:
    virtual KxOwDIB* GetImage() = 0;
};

// An off-screen buffer with an optional image and multi-pass accumulation.
class KxOwRenderBuffer {
public:
    virtual ~KxOwRenderBuffer() = default;
    virtual KxOglGraphics* GetGraphics() = 0;
    // Stores the pass count, then makes the buffer current (as MakeCurrent).
    virtual bool BeginPasses(int32_t passes) = 0;
    // Finishes the drawing (the image receives the pixels) and releases the context.
    virtual bool End() = 0;
    virtual void SelectFrontBuffer() = 0;
    virtual void AccumulatePass(int32_t pass) = 0;
    virtual bool MakeCurrent() = 0;
    virtual bool ReleaseCurrent() = 0;  // always true
    virtual void DrawBackground(const KxOpBackground& background, const KxNvCamera& camera,
                                const KxLVec3f& view) = 0;
    virtual KxOwDIB* GetImage() = 0;          // null without an image
    virtual int32_t Reserved() { return 0; }  // every buffer answers 0
    virtual int32_t GetPixelFormat() = 0;
};

// One way of reaching OpenGL. Activated once per run; makes the three kinds of target. The destroy
// operations delete through the target's destructor and ignore null.
class KxOwRenderer {
public:
    virtual ~KxOwRenderer() = default;
    virtual bool IsEnabled() = 0;  // its driver option is on: it may enter the manager's table
    virtual uint32_t GetFlags() = 0;
    // True when an earlier run left this renderer's driver test unfinished: fills message and sets
    // *detail to 0.
    virtual bool CheckBadDriver(KxUString* message, int32_t* detail) = 0;
    virtual void ClearBadDriver() = 0;
    virtual void Disable() = 0;  // switches the driver option off
    virtual bool Activate() = 0;
    virtual bool IsActive() = 0;
    virtual bool Deactivate() = 0;  // always true
    virtual const char* GetClassName() = 0;
    virtual const char* GetName() = 0;
    virtual void GetDescription(KxUString* out) = 0;
    virtual KxOwRenderWindow* CreateWindowTarget(wxWindow* window, KxOmGLWnd* glWindow, bool stereo) = 0;
    virtual void DestroyWindowTarget(KxOwRenderWindow* target) = 0;
    virtual KxOwRenderBuffer* CreateBufferTarget(int32_t width, int32_t height, bool image, bool accumulation,
                                                 bool noTexture) = 0;
    virtual void DestroyBufferTarget(KxOwRenderBuffer* buffer) = 0;
    virtual KxOwRenderWindowless* CreateWindowlessTarget(wxWindow* window, KxOmGLWnd* glWindow,
                                                         bool stereo) = 0;
    virtual void DestroyWindowlessTarget(KxOwRenderWindowless* target) = 0;
};
