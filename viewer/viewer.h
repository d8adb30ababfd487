#pragma once
#include <cstdint>

#include "graphics/opengl/time_plot.h"
#include "math/matrix.h"
#include "math/pick_frustum.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/clip_plane.h"
#include "viewer/camera.h"
#include "viewer/collision_volume.h"
#include "viewer/pick_traversal.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/walk_collider.h"

class KxLPickSweep;
class KxNvNavBase;
class KxNvNavigator;
class KxNvViewPoint;
class KxOaAlternativeContext;
class KxOaAvatarRig;
class KxOaGLContext;
class KxOaPartition;
class KxOaRenderHook;
class KxOaSensor;
class KxOaViewer;
class KxOglAppearance;
class KxOglContext;
class KxOglGraphics;
class KxOglGraphicsContext;
class KxOglTextFont;
class KxPlDrawing;
class KxUString;
struct KxOaViewInfo;

// What a pass of the render context's second phase did: the shapes done out of those to do, and
// whether it stopped before the end.
struct KxOaPassResult {
    uint32_t done = 0;
    uint32_t total = 0;
    uint32_t interrupted = 0;
};

// Hears each stereo eye camera as it is computed, and may change it.
class KX_API KxOaStereoHook {
public:
    virtual ~KxOaStereoHook() = default;
    virtual void OnEyeCamera(const KxNvCamera& camera, int32_t eye, const KxNvViewPoint* viewpoint,
                             KxNvCamera* eyeCamera) = 0;
};

// Draws whole frames in the viewer's place when the graphics is an alternative back end: asked
// first, it draws inside the viewer's frame and presents itself.
class KX_API KxOaExternalRenderer {
public:
    virtual ~KxOaExternalRenderer() = default;
    virtual bool AcceptsFrame(KxOaViewer* viewer) = 0;
    virtual void Draw(KxOaViewer* viewer) = 0;
    virtual void Present(bool scene) = 0;
    KxOaViewer* owner = nullptr;  // set only while the viewer asks and draws
};

// The walk collider's collisions reach the viewer's host through this.
class KX_API KxOaViewerCollisionNotify : public KxOaViewCollisionNotify {
public:
    explicit KxOaViewerCollisionNotify(KxOaViewer* owner) : owner(owner) {}
    void Notify(const KxLPickSweep* contact, int32_t kind) override;  // the owner's OnCollision
    KxOaViewer* owner;
};

// Finds the scene's nearest or farthest visible box from the eye plane, best first over the
// hierarchy: nodes outside the pick frustum, or outside a clip plane unless they ignore clip
// planes, are passed by; boxes with a NaN corner are skipped.
class KX_API KxOaViewerBoxVisitor : public KxOcPrioritizedVisitor {
public:
    KxOaViewerBoxVisitor() { initialMask = 63; }

    // False without a scene or with an empty scene box; else the frustum, the eye plane and the
    // clip planes of the viewpoint's effective camera fitted to the scene box.
    bool Prepare(KxOaPartition* scene, const KxNvViewPoint& viewpoint);
    // 1 nearest, 0 farthest; the box found, or the scene box when none was.
    const KxLBox3f& Search(int32_t searchMode);
    // The box's nearest (or farthest) corner distance from the eye plane.
    double NearestDistance(const KxLBox3f& box) const;
    double FarthestDistance(const KxLBox3f& box) const;

    int32_t Enter(KxOcTraversable* node, uint32_t flags, void* data) override;
    void VisitShape(KxOcShape* shape) override;
    int32_t Evaluate(const KxOcTravCull* cull, KxOcTraversable* node, uint32_t mask,
                     KxOcEvaluation* out) override;

    KxLPickFrustum frustum = {};
    int32_t mode = 1;
    double bestDistance = 0.0;
    KxLBox3f bestBox = {{1, 1, 1}, {0, 0, 0}};
    KxLBox3f sceneBox = {{1, 1, 1}, {0, 0, 0}};
    KxNvCamera camera;
    KxLVec3f eyeDirection = {0, 0, -1};
    double eyeOffset = 0.0;

private:
    KxOaPartition* m_scene = nullptr;
    // The box's priority in the current mode; false when it is outside or not a box.
    bool Rank(const KxLBox3f& box, uint32_t flags, uint32_t* mask, double* priority) const;
};

// The scene viewer of one view window: it owns the view's navigator, render context, render and
// pick traversals, walk collider, frame statistics and display settings, and paints frames,
// picks and projects through the host. Everything that touches the window system is a pure
// virtual operation of the host. Used on the thread that owns the OpenGL context; painting is the
// only guard against re-entry.
class KX_API KxOaViewer {
public:
    // The statistics plots in member order.
    enum Plot : int32_t {
        eFrameTime = 0,
        eTraversalTime = 1,
        eGpuTriangles = 2,
        eTrianglesTraversed = 3,
        eCpuTriangleRate = 4,
        eGpuTriangleRate = 5,
        eAllocatedMemory = 6,
        eProcessMemory = 7,
        kPlotCount = 8,
    };
    static constexpr int32_t kPlotCapacity = 500;
    static constexpr uint32_t kRatesValid = 0x19;
    static constexpr int32_t kMaxAppearanceSlot = 1023;

    // Component "KxOaViewer": the navigation, the render context, the render and pick traversals,
    // the time plots, time and the partitions; the last Terminate ends them in reverse.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    // The parts in their order (see the data members), the navigator's callbacks, the render
    // traversal's defaults, the display options and the plots' names and flags.
    KxOaViewer();
    KxOaViewer(const KxOaViewer&) = delete;
    KxOaViewer& operator=(const KxOaViewer&) = delete;

    virtual void BeginProgressive();
    // Counts down; at 0 a scene redraw is requested.
    virtual void EndProgressive();
    virtual void GetWindowSize(int32_t* width, int32_t* height) = 0;  // 0 by 0 without a window
    virtual double GetPixelScale() { return 1.0; }
    virtual int32_t GetDotsPerInch() { return 96; }
    // Adds flags to pendingRedraw and schedules a paint; flag 8 asks for it at once.
    virtual void RequestRedraw(uint32_t flags) = 0;
    virtual void RequestRedrawDeferred(uint32_t flags) = 0;
    virtual ~KxOaViewer();
    // One frame: a new one, the continuation of an unfinished one, or the overlays over the saved
    // image. A window with a side of 0 or less paints nothing and keeps the requests.
    virtual void Paint(int32_t continueFlag);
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
    // The partition's four unit values before a plot is drawn; nothing in the base.
    virtual void AdjustPlotRecord(double record[4]) { (void)record; }
    virtual KxPlDrawing* GetPlotDrawing() = 0;
    virtual void OnStatisticsUpdated(int32_t sampled, uint32_t validBits) {
        (void)sampled;
        (void)validBits;
    }
    virtual void DrawBackground() = 0;
    // The statistics overlay's texts. The name of the renderer that draws the frames; empty here.
    virtual void GetRendererName(KxUString* out);
    // Whether a progressive renderer refines this viewer's frames, with its status text and
    // whether it is still running; none here.
    virtual bool GetProgressiveStatus(KxUString* out, bool* running);
    // The frame is drawn progressively, as while the view moves.
    bool IsInteractiveFrame() const { return renderTraversal.progressive != 0; }
    // The frame rate and both triangle rates are summarised.
    bool AreRatesValid() const { return (summaryValid & kRatesValid) == kRatesValid; }
    // Pass 1 the scene, 2 the overlays over the saved image.
    virtual void SetupViewport(int32_t pass);
    virtual void OnCollision(const KxLPickSweep* contact, int32_t kind) = 0;
    virtual void SetupCamera(int32_t eye);
    virtual void ApplyClipPlanes();
    virtual void RenderScene(int32_t eye);
    virtual void RenderScene3D(int32_t eye);
    virtual void RenderPlot();
    // The render-style flags of a pass (0 the first) after setting up lighting and polygon mode.
    virtual uint32_t GetRenderStyle(int32_t pass);
    virtual void RenderPass(uint32_t renderFlags);
    virtual void DrawToolsInScene() {}
    virtual void DrawToolsSceneEnd() {}
    virtual uint32_t GetToolBufferNeeds() { return 0; }
    virtual void DrawToolOverlays() {}
    virtual void DrawToolsPassEnd() {}
    virtual void DrawToolsLate() {}
    virtual int32_t DrawToolsFinal() { return 0; }
    // Bit 0: the current tool collides (603, 604, 508); bit 1: it falls (603, 508).
    virtual uint32_t GetNavigationFlags();
    virtual void GetToolBounds(KxLBox3f* out);  // the empty box in the base
    virtual void ApplySceneLights();
    virtual bool HasSceneLights(int32_t renderMode, KxOglGraphics* target) {
        (void)renderMode;
        (void)target;
        return false;
    }
    virtual void ReleaseAppearanceResources();

    // Camera. Inside a paint the camera is computed once; outside, at every call.
    void GetCamera(KxNvCamera* out);
    void ComputeCamera(KxNvCamera* out, const KxLBox3f& extraBox);
    // The near-geometry distance of the viewpoint's avatar, or the last of the distance bands.
    double SetupTraversalCamera(KxOcRenderTraversal* traversal, const KxNvViewPoint* viewpoint,
                                uint32_t navigationFlags, const KxNvCamera& camera);
    void LoadCamera(const KxNvCamera& camera, int32_t eye, const KxNvViewPoint* viewpoint,
                    bool translateInGraphics);
    // The eye camera of a stereo pair; a viewpoint whose focal or third-person divisor is not a
    // finite value above 0 gives the pair of a viewer without a viewpoint.
    void ComputeStereoCamera(const KxNvCamera& camera, int32_t eye, const KxNvViewPoint* viewpoint,
                             KxNvCamera* out);
    bool GetEyeViewVolume(KxLViewVolume* out);
    void UpdateViewInfo(KxOaViewInfo* out);
    bool SetViewportAndMatrices(int32_t width, int32_t height, const KxNvCamera& camera);
    // The navigator's clip callback: near and far of the viewpoint around the visible boxes.
    static void FitNearFar(KxNvNavBase* navigator, KxNvViewPoint* viewpoint, void* viewer);
    // The navigator's focal probe: the depth of the nearest hit plus the near distance, or -1.
    static double PickDistance(KxNvNavBase* navigator, int32_t mode, const KxLBox2f& rect, void* viewer);

    // Picking and projection. Rectangles are in unit view coordinates; pixels count from the
    // lower left.
    bool PickRect(KxUVoidPtrVector* results, const KxNvCamera* camera, const KxLBox2f& rect, uint32_t options,
                  bool useVisibleSet);
    KxOcShape* PickNearest(const KxLBox2f& rect, bool useVisibleSet, KxLVec3f* hitPoint, uint32_t options,
                           uint32_t mode);
    KxOcShape* PickNearestInRect(const KxNvCamera& camera, const KxLBox2f& rect, bool useVisibleSet,
                                 KxLVec3f* hitPoint, uint32_t options, uint32_t mode);
    KxOcShape* PickAtPixel(double x, double y, double aperture, bool useVisibleSet, KxLVec3f* hitPoint,
                           uint32_t options, uint32_t mode);
    void RunPick();
    bool BuildPixelPickFrustum(double x, double y, double aperture, KxLPickFrustum* out);
    bool PixelToWorld(double x, double y, KxLVec3f* out);
    bool SnapPixel(double x, double y, double aperture, KxLVec3f* out);
    bool WorldToWindow(const KxLVec3f& point, KxLVec3f* out, bool clipToView, bool testClipPlanes);
    bool WorldToWindowVector(const KxLVec3f& point, const KxLVec3f& vector, KxLVec3f* out);
    bool WindowToWorld(const KxLVec3f& window, KxLVec3f* out);
    bool NormalisedToWorld(const KxLVec3f& normalised, KxLVec3f* out);
    bool ProjectToClip(const KxLVec3f& point, KxLVec3f* out);
    double PixelSizeAt(const KxLVec3f& point, double pixels);

    // Frame.
    int32_t RedrawOverlays();
    void PaintExternal(uint32_t frameKind);
    // Presents the image drawn so far; the render context calls it in long frames.
    void PresentIntermediate(int32_t present);
    void EndScenePass();
    // Called by the render context at the end of a frame in which it collected shapes.
    void FinishPass(KxOaPassResult* result);
    // The back-face mode and point sizes into the OpenGL context, the line width into the graphics.
    void ApplyPrimitiveSizes();
    // Lights the default appearance for a lighting mode; 0 asks for the scene's own lights.
    uint32_t SetHeadlight(int32_t lightingMode);

    // Statistics.
    void UpdateStatistics(int32_t continueFlag);
    void DrawStatistics(const KxOglTextFont* style, int32_t left, int32_t bottom, int32_t width,
                        int32_t height);
    void SampleMemory();
    void SetRateGraphScale(KxOglTimePlot* graph);
    void ShowTargetLine(KxOglTimePlot* graph);

    // Settings.
    void AttachGraphics(int32_t format, KxOglGraphics* target);
    void DetachGraphics();
    // The same partition changes nothing; a new one is held and watched.
    void SetScene(KxOaPartition* partition);
    void SetRedrawOnChange(bool on);
    void SetHighlightAppearance(KxOglAppearance* appearance);
    void SetHighlightOutlineAppearance(KxOglAppearance* appearance);
    void SetHighlightOffsetMode(uint32_t mode) { highlightOffsetMode = mode; }
    // Slots 1 to 1023; others are ignored. Trailing empty slots are dropped.
    void SetAppearanceSlot(int32_t slot, KxOglAppearance* appearance);
    KxOglAppearance* GetAppearanceSlot(int32_t slot) const;
    void ClearAppearanceSlots();
    void SetExternalRenderer(KxOaExternalRenderer* renderer) { externalRenderer = renderer; }
    void SetStereoHook(KxOaStereoHook* hook) { stereoHook = hook; }
    bool HasOcclusionQueries();
    // The display options of the global option set; unset ones keep their values. The stereo
    // settings are the host's and stay.
    void ReadOptions();

    // Render-context accessors.
    uint32_t GetShapesDrawn() const;
    uint32_t GetTrianglesDrawn() const;
    uint32_t GetTrianglesRendered() const;
    KxOglContext* GetOpenGLContext() const;
    KxOaAlternativeContext* GetAlternativeContext() const;
    KxLVec3f GetOriginShift() const;
    double GetTriangleRate() const;
    // Until the next frame begins, the render context is interrupted and draws it whole.
    KxOaGLContext* RequestCompleteFrame();

    // Avatar.
    void PlaceAvatar(const KxNvViewPoint* viewpoint);
    void UpdateAvatar();
    void ResetAvatar();

    // Budgets, priorities and distance bands of a viewer's frames.
    static void InitialiseRenderTraversal(KxOcRenderTraversal* traversal);
    void SetRenderHook(KxOaRenderHook* hook) { renderHook = hook; }

    KxOaGLContext* renderContext = nullptr;  // owned
    KxNvNavigator* navigator = nullptr;      // owned
    KxOaPartition* scene = nullptr;          // one reference
    KxOcPrioritizedTraversal renderTraversal;
    KxOcPickFrustumTraversal pickTraversal;
    KxOaWalkCollider* walkCollider = nullptr;  // owned
    KxOaViewerCollisionNotify collisionNotify;
    KxOaAvatarRig* avatarSet = nullptr;  // the kernel viewer's, not owned
    KxOglTimePlot statistics[kPlotCount] = {KxOglTimePlot(kPlotCapacity), KxOglTimePlot(kPlotCapacity),
                                            KxOglTimePlot(kPlotCapacity), KxOglTimePlot(kPlotCapacity),
                                            KxOglTimePlot(kPlotCapacity), KxOglTimePlot(kPlotCapacity),
                                            KxOglTimePlot(kPlotCapacity), KxOglTimePlot(kPlotCapacity)};
    int64_t summaryTime = 0;
    uint32_t cpuTriangles = 0;
    uint32_t gpuTriangles = 0;
    double framesPerSecond = 0.0;
    double frameTime = 0.0;
    double gpuTrianglesAverage = 0.0;
    double cpuTriangleRate = 0.0;
    double gpuTriangleRate = 0.0;
    uint32_t summaryValid = 0;
    int64_t frameStart = 0;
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
    KxOaRenderHook* renderHook = nullptr;       // not owned
    KxOaViewerCollisionVolume collisionVolume;  // what the avatar figure is placed with

private:
    // The camera computed once for the paint's duration; keep reuses a valid one.
    void EnterCameraScope(bool keep);
    void LeaveCameraScope() { --cameraCacheDepth; }
    // Steps 16 to the end of a paint of a scene kind; false when nothing was drawn.
    void PaintScene(uint32_t frameKind, bool continuing, int32_t continueFlag, bool stereoFollowUp);
    void CloseScene(bool altHoldsFrame);
    // The camera's aspect for the window, 1 for a zero height.
    double WindowAspect(const KxNvViewPoint& viewpoint);
    bool PickSetup(const KxNvCamera& camera, const KxLBox2f& rect, bool useVisibleSet, int32_t width,
                   int32_t height);
    static void OnSceneChanged(KxOaSensor* sensor, uint32_t flags, void* viewer);
};
