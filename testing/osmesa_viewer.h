#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "testing/gl_context.h"
#include "viewer/viewer.h"

class KxOglContext;
class KxOglOpenGLGraphics;
class KxOglTextFactory;

// The viewer's components and the OpenGL graphics', started before the viewer is made and ended
// after it is gone.
class KxTestViewerComponents {
public:
    KxTestViewerComponents();
    ~KxTestViewerComponents();
    KxTestViewerComponents(const KxTestViewerComponents&) = delete;
    KxTestViewerComponents& operator=(const KxTestViewerComponents&) = delete;
};

// The host side of an OSMesa test viewer: an RGBA buffer of a given size with a 24-bit depth
// buffer, drawn through the OpenGL graphics over its own context, and the records of what the
// viewer asked of its host: redraw requests, frame kinds, render targets, presents (and, asked to,
// their images), collisions. With capabilities 3 it keeps the scene image when the viewer switches
// from the scene buffer to the saved image, and restores that copy when a frame starts on the saved
// image. Pixels count from the lower left.
class KxTestOSMesaSurface : private KxTestViewerComponents {
public:
    KxTestOSMesaSurface(int width, int height);
    ~KxTestOSMesaSurface();
    KxTestOSMesaSurface(const KxTestOSMesaSurface&) = delete;
    KxTestOSMesaSurface& operator=(const KxTestOSMesaSurface&) = delete;

    // The viewer draws through this surface's graphics and context until Unbind.
    void Bind(KxOaViewer* viewer);
    // New graphics (and context) that make screen text with the factory, owned from now on; the
    // old ones are deleted, so a viewer bound to them is bound again.
    void UseTextFactory(KxOaViewer* viewer, KxOglTextFactory* factory);
    void Unbind(KxOaViewer* viewer);

    void RecordRedraw(KxOaViewer* viewer, uint32_t flags);
    // False for the first interruptAfter calls, true from then on; never with a negative count.
    int32_t AnswerInterrupt();
    // Makes the buffer current unless failBeginFrame is set.
    bool StartFrame(uint32_t frameKind);
    void SwitchTarget(int32_t target, int32_t eye);
    void FinishFrame(int32_t present);
    // Colour to background, depth to 1.0, over the whole buffer.
    void ClearBackground();
    // The navigator's near and far clips fixed at 1 and 100, and its viewpoint: the examine tool,
    // the lighting (a KxNvViewPoint lighting value), shaded, the camera at eye looking along -z
    // with up +y and a height angle of 2 atan(halfHeightTangent). LookUnlitFrom with no lights.
    static void LookFrom(KxOaViewer* viewer, const KxLVec3f& eye, double halfHeightTangent, int32_t lighting);
    static void LookUnlitFrom(KxOaViewer* viewer, const KxLVec3f& eye, double halfHeightTangent);

    // Read-back of the buffer.
    void ColourAt(int x, int y, uint8_t rgba[4]) const { m_gl.ReadColour(x, y, rgba); }
    // Pixels whose red, green and blue each lie within tolerance of the colour's.
    int CountPixelsNear(const uint8_t rgb[3], int tolerance) const;
    float DepthAt(int x, int y) const { return m_gl.ReadDepth(x, y); }
    std::vector<uint8_t> ReadImage() const { return m_gl.ReadImage(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    KxOglOpenGLGraphics* GetGraphics() const { return m_graphics.get(); }
    KxOglContext* GetOglContext() const { return m_context; }

    // Script and settings.
    uint32_t bufferCapabilities = 1;  // 1, or 3 to keep the scene image
    int32_t interruptAfter = -1;
    bool failBeginFrame = false;
    bool keepImages = false;
    uint8_t background[4] = {0, 0, 0, 255};

    // Records.
    std::vector<uint32_t> redrawRequests;  // deferred ones as well
    int32_t interruptQuestions = 0;
    std::vector<uint32_t> frameKinds;  // of every BeginFrame, failed ones too
    std::vector<std::pair<int32_t, int32_t>> renderTargets;
    std::vector<int32_t> presents;             // EndFrame arguments
    std::vector<std::vector<uint8_t>> images;  // at every EndFrame while keepImages is set
    int32_t framesReleased = 0;
    std::vector<int32_t> collisions;  // kinds
    int32_t inSceneHooks = 0;
    int32_t lateHooks = 0;
    int32_t overlayHooks = 0;
    bool savedImageValid = false;
    std::vector<uint8_t> savedImage;

private:
    void MakeGraphics(KxOglTextFactory* factory);

    const int m_width;
    const int m_height;
    KxTestGLContext m_gl;
    KxOglContext* m_context = nullptr;  // owned by the graphics
    std::unique_ptr<KxOglOpenGLGraphics> m_graphics;
    int32_t m_target = 1;
    uint32_t m_frameKind = 0;
};

// A viewer of class Base (KxOaViewer or one derived from it) whose host is an OSMesa surface; the
// arguments after the size go to Base's constructor, which runs with the viewer components up.
template <class Base>
class KxTestOSMesaHost : public KxTestOSMesaSurface, public Base {
public:
    template <class... Args>
    KxTestOSMesaHost(int width, int height, Args&&... args)
        : KxTestOSMesaSurface(width, height), Base(std::forward<Args>(args)...) {
        Bind(this);
    }
    ~KxTestOSMesaHost() override { Unbind(this); }

    void GetWindowSize(int32_t* width, int32_t* height) override {
        *width = GetWidth();
        *height = GetHeight();
    }
    void RequestRedraw(uint32_t flags) override { RecordRedraw(this, flags); }
    void RequestRedrawDeferred(uint32_t flags) override { RecordRedraw(this, flags); }
    int32_t ShouldInterrupt() override { return AnswerInterrupt(); }
    uint32_t GetBufferCapabilities() override { return bufferCapabilities; }
    uint32_t HasSavedImage() override { return savedImageValid ? 1 : 0; }
    bool BeginFrame(uint32_t frameKind) override { return StartFrame(frameKind); }
    void SetRenderTarget(int32_t target, int32_t eye) override { SwitchTarget(target, eye); }
    void EndFrame(int32_t present) override { FinishFrame(present); }
    void ReleaseFrame() override { ++framesReleased; }
    bool BeginPlot() override { return false; }
    KxPlDrawing* GetPlotDrawing() override { return nullptr; }
    void DrawBackground() override { ClearBackground(); }
    void OnCollision(const KxLPickSweep*, int32_t kind) override { collisions.push_back(kind); }
    // Counted, then Base's.
    void DrawToolsInScene() override {
        ++inSceneHooks;
        Base::DrawToolsInScene();
    }
    void DrawToolsLate() override {
        ++lateHooks;
        Base::DrawToolsLate();
    }
    void DrawToolOverlays() override {
        ++overlayHooks;
        Base::DrawToolOverlays();
    }
    // Claims stereo buffers, which Mesa's visuals lack: both eyes draw into the one buffer, and
    // the render targets record which eye was asked for.
    void SetStereoBuffers(bool on) { this->stereoAvailable = on ? 1 : 0; }
    void LookUnlit(const KxLVec3f& eye, double halfHeightTangent) {
        LookUnlitFrom(this, eye, halfHeightTangent);
    }
};

using KxTestOSMesaViewer = KxTestOSMesaHost<KxOaViewer>;
