#pragma once
#include <cstdint>

#include "math/frame.h"
#include "viewer/traversal.h"

class KxOcShape;
class KxOglAppearance;
class KxOglContext;
class KxOglRenderState;
class KxOcRenderTraversal;
class KxOaViewer;

// The view context of a frame as shapes see it when they draw: the OpenGL context and the render
// state over it, the camera-relative origin, the eye frame, the viewer's override appearances (by
// index, 0 none), the style and overlay appearances with the GL enable of the overlay pass, and the
// visit statistics. The render traversal hands it every shape it draws. Least form: a visited
// shape is drawn at once; queueing, levels, occlusion queries, passes and budgets are not part
// of it yet. Only the default appearance is owned.
class KX_API KxOaGLContext : public KxOcContext {
public:
    // Component "KxOaGLContext", over "KxOcContext".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The default appearance: a default material, lit, smooth and filled. Needs "KxOglContext".
    explicit KxOaGLContext(KxOaViewer* owner = nullptr);
    ~KxOaGLContext() override;
    KxOaGLContext(const KxOaGLContext&) = delete;
    KxOaGLContext& operator=(const KxOaGLContext&) = delete;

    // Counts the shape and its primitives, here and into the traversal's draw counters, then
    // draws it with its GL path.
    void VisitShape(KxOcShape* shape) override;
    // The override appearance at index, null for 0 or past the table.
    KxOglAppearance* GetOverrideAppearance(uint32_t index) const;

    KxOaViewer* viewer = nullptr;                           // the owner, when there is one
    KxOcRenderTraversal* traversal = nullptr;               // the viewer's render traversal, when set
    KxOglAppearance* defaultAppearance = nullptr;           // one reference; the render style's state
    KxOglAppearance* highlightOutlineAppearance = nullptr;  // for the frame; null when dropped
    uint32_t collecting = 0;                                // drawn shapes are kept for a replay
    uint32_t eyeState = 0;                                  // 1 while the right eye is replayed unfinished
    uint32_t completeFrames = 0;                            // frames still to be drawn whole
    KxOglContext* openGLContext = nullptr;
    KxOglRenderState* renderState = nullptr;
    KxLVec3f originShift = {0, 0, 0};  // added to every placement: model to camera-relative
    KxLOrientedPoint3f eyeFrame = {};
    KxOglAppearance* const* overrideAppearances = nullptr;  // entry 0 unused
    uint32_t overrideCount = 0;
    KxOglAppearance* styleAppearance = nullptr;
    KxOglAppearance* overlayAppearance = nullptr;
    uint32_t overlayEnable = 0;  // the GL capability of the overlay pass; 0 none
    uint32_t shapeCount = 0;
    uint64_t primitiveCount = 0;
};
