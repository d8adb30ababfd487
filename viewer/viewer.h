#pragma once
#include <cstdint>

#include "math/matrix.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/clip_plane.h"
#include "viewer/camera.h"
#include "viewer/pick_traversal.h"
#include "viewer/prioritized_traversal.h"

class KxLPickSweep;
class KxNvNavigator;
class KxOaAvatarSet;
class KxOaExternalRenderer;
class KxOaGLContext;
class KxOaPartition;
class KxOaRenderHook;
class KxOaSensor;
class KxOaStereoHook;
class KxOaWalkCollider;
class KxOglAppearance;
class KxOglGraphics;
class KxPlDrawing;

// What a pass of the render context's second phase did: the shapes done out of those to do, and
// whether it stopped before the end.
struct KxOaPassResult {
    uint32_t done = 0;
    uint32_t total = 0;
    uint32_t interrupted = 0;
};

// The scene viewer of one view window: it owns the view's navigator, render context, render and
// pick traversals and the display settings, and paints frames through the host. Everything that
// touches the window system is a pure virtual operation of the host. Used on the thread that owns
// the OpenGL context; painting is the only guard against re-entry.
class KX_API KxOaViewer {
public:
    // Component "KxOaViewer": the navigator, the render context, both traversals and the scene's
    // partitions and sensors; the last Terminate ends them in reverse.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    // Creates the navigator and the render context (drawing for the render traversal, the context
    // of both traversals) and a change sensor; reads the display options.
    KxOaViewer();
    KxOaViewer(const KxOaViewer&) = delete;
    KxOaViewer& operator=(const KxOaViewer&) = delete;

    virtual void GetWindowSize(int32_t* width, int32_t* height) = 0;  // 0 by 0 without a window
    // Adds flags to pendingRedraw and schedules a paint; flag 8 asks for it at once.
    virtual void RequestRedraw(uint32_t flags) = 0;
    virtual void RequestRedrawDeferred(uint32_t flags) = 0;
    virtual ~KxOaViewer();
    virtual int32_t ShouldInterrupt() = 0;
    // Bit 0 the scene can be rendered, bit 1 its image can be saved and restored.
    virtual uint32_t GetBufferCapabilities() = 0;
    virtual uint32_t HasSavedImage() = 0;  // bit 0 while the saved image is valid
    virtual bool BeginFrame(uint32_t frameKind) = 0;
    // target 1 the scene buffer, 2 the saved image (restoring it); eye 0 mono, 1 left, 2 right.
    virtual void SetRenderTarget(int32_t target, int32_t eye) = 0;
    virtual void EndFrame(int32_t present) = 0;  // 2 presents, 0 ends without presenting
    virtual void ReleaseFrame() = 0;
    virtual bool BeginPlot() = 0;
    virtual KxPlDrawing* GetPlotDrawing() = 0;
    virtual void DrawBackground() = 0;
    virtual void SetupViewport(int32_t pass);
    virtual void OnCollision(const KxLPickSweep* contact, int32_t kind) = 0;
    virtual void SetupCamera(int32_t eye);
    virtual void RenderScene(int32_t eye);
    // The render-style flags of a pass (0 the first) after setting up lighting and polygon mode.
    virtual uint32_t GetRenderStyle(int32_t pass);
    virtual void DrawToolsInScene() {}
    virtual void DrawToolsSceneEnd() {}
    virtual uint32_t GetToolBufferNeeds() { return 0; }
    virtual void DrawToolOverlays() {}
    virtual void DrawToolsPassEnd() {}
    virtual void DrawToolsLate() {}
    virtual int32_t DrawToolsFinal() { return 0; }
    // Bit 0: the current tool collides (603, 604, 508); bit 1: it falls (603, 508).
    virtual uint32_t GetNavigationFlags();
    virtual void ApplySceneLights();

    // The navigator's effective camera, computed at every call.
    void GetCamera(KxNvCamera* out);
    // The back-face mode and point sizes into the OpenGL context, the line width into the graphics.
    void ApplyPrimitiveSizes();
    int32_t RedrawOverlays();
    // Presents the image drawn so far; the render context calls it in long frames.
    void PresentIntermediate(int32_t present);
    // Called by the render context at the end of a frame in which it collected shapes.
    void FinishPass(KxOaPassResult* result);
    // The lights of a mode into the graphics, lighting into the default appearance; a result of
    // 0 has handed the scene's own lights over.
    uint32_t SetHeadlight(int32_t lightingMode);
    // The same partition changes nothing; a new one is held and watched.
    void SetScene(KxOaPartition* partition);
    void SetRedrawOnChange(bool on);
    // Until the next frame begins, the render context is interrupted and draws it whole.
    KxOaGLContext* RequestCompleteFrame();
    // Budgets, priorities and distance bands of a viewer's frames.
    static void InitialiseRenderTraversal(KxOcRenderTraversal* traversal);
    void SetRenderHook(KxOaRenderHook* hook) { renderHook = hook; }

    KxOaGLContext* renderContext = nullptr;  // owned
    KxNvNavigator* navigator = nullptr;      // owned
    KxOaPartition* scene = nullptr;          // one reference
    KxOcPrioritizedTraversal renderTraversal;
    KxOcPickFrustumTraversal pickTraversal;
    KxOaWalkCollider* walkCollider = nullptr;  // owned
    KxOaAvatarSet* avatarSet = nullptr;
    double summaryTime = 0.0;
    uint32_t cpuTriangles = 0;
    uint32_t gpuTriangles = 0;
    double framesPerSecond = 0.0;
    double frameTime = 0.0;
    double gpuTrianglesAverage = 0.0;
    double cpuTriangleRate = 0.0;
    double gpuTriangleRate = 0.0;
    uint32_t summaryValid = 0;
    double frameStart = 0.0;
    int32_t overheadAdjust = 1;
    int32_t transparentInteractive = 0;
    int32_t transparencyMode = 2;
    int32_t savedImageMode = 0;
    int32_t softwareOcclusion = 0;
    int32_t softwareOcclusionProgressive = 1;
    int32_t hardwareOcclusion = 0;
    KxOaClipPlaneSet clipPlanes;
    int32_t redrawOnChange = 0;
    KxOaSensor* changeSensor = nullptr;                     // one reference
    KxOglAppearance* highlightAppearance = nullptr;         // one reference
    KxOglAppearance* highlightOutlineAppearance = nullptr;  // one reference
    uint32_t highlightOffsetMode = 0x8037;
    KxOglGraphics* graphics = nullptr;
    KxUPtrVector<KxOglAppearance> appearanceSlots;  // slot n at n - 1, each one reference
    double headlightIntensity = 1.0;
    double ambient = 0.3;
    // 1 overlays, 2 scene, 4 continue a frame, 0x20 overlays over the saved image.
    uint32_t pendingRedraw = 0;
    int32_t fitMode = 0;
    int32_t frameEnded = 0;
    int32_t pixelFormat = 0;
    int32_t backfaceMode = 1;
    float pointSize = 1.0f;
    float snapSize = 1.0f;
    float lineSize = 1.0f;
    int32_t painting = 0;
    KxLMatrix4f projection = {};
    KxLMatrix4f inverseProjection = {};
    int32_t stereoAvailable = 0;
    int32_t stereoMode = 1;
    double stereoMagnitude = 1.0;
    double stereoBalance = 1.0;
    int32_t stereoSwapEyes = 0;
    int32_t currentEye = 0;  // 0 mono, 1 left, 2 right
    KxOaPassResult* passResult = nullptr;
    KxNvCamera cachedCamera;
    int32_t cameraCacheValid = 0;
    int32_t cameraCacheDepth = 0;
    KxOaStereoHook* stereoHook = nullptr;
    KxOaExternalRenderer* externalRenderer = nullptr;
    KxOaRenderHook* renderHook = nullptr;  // not owned

private:
    static void OnSceneChanged(KxOaSensor* sensor, uint32_t flags, void* viewer);
};
