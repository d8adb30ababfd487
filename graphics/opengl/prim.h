#pragma once
#include <cstdint>

#include "math/box.h"
#include "math/vector.h"
#include "runtime/api.h"

class KxNvCamera;
class KxOglOGSDevice;

// Receives generated points one by one (arcs).
class KX_API KxOglPointsRenderer {
public:
    virtual void AddPoint(const KxLVec3f& p) = 0;
    virtual ~KxOglPointsRenderer() = default;
};

// Each point becomes a vertex of the primitive the caller has begun.
class KX_API KxOglLineStripRenderer : public KxOglPointsRenderer {
public:
    void AddPoint(const KxLVec3f& p) override;
};

// Each point becomes a vertex moved by the offset, with its own x and y as texture coordinate; the
// caller begins the primitive and the renderer's end ends it.
class KX_API KxOglOpenGLArcRenderer : public KxOglPointsRenderer {
public:
    explicit KxOglOpenGLArcRenderer(const KxLVec3f& offset) : offset(offset) {}
    void AddPoint(const KxLVec3f& p) override;
    ~KxOglOpenGLArcRenderer() override;  // glEnd

    KxLVec3f offset;
};

// A viewport rectangle in pixels.
struct KxOglViewportRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The view background as the viewer keeps it.
struct KxOglBackground {
    enum Kind : int32_t { ePlain = 0, eGradient = 1, eHorizon = 2 };

    int32_t kind = ePlain;
    KxLVec3f plain = {0, 0, 0};
    KxLVec3f gradientTop = {0, 0, 0};
    KxLVec3f gradientBottom = {0, 0, 0};
    KxLVec3f zenith = {0, 0, 0};         // sky straight up
    KxLVec3f skyHorizon = {0, 0, 0};     // sky at the horizon
    KxLVec3f groundHorizon = {0, 0, 0};  // ground at the horizon
    KxLVec3f nadir = {0, 0, 0};          // ground straight down
};

// A second back end of the primitive routines, installed process-wide; the system installs none.
class KX_API KxOglPrimitiveRenderer {
public:
    virtual ~KxOglPrimitiveRenderer() = default;
    virtual void DrawDisc(const KxLVec3f& centre, double radius, int32_t mode) = 0;
    virtual void DrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType) = 0;
    virtual void DrawSphereOctants(const KxLVec3f& centre, double radius, int32_t octantMask) = 0;
    virtual void DrawCone(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB,
                          int32_t capType) = 0;
    virtual void ClearToColour(const KxLVec3f& colour) = 0;
    virtual void DrawGradientBackground(const KxLVec3f& top, const KxLVec3f& bottom,
                                        const KxOglViewportRect& rect) = 0;
    virtual void DrawHorizonBackground(const KxLVec3f& zenith, const KxLVec3f& skyHorizon,
                                       const KxLVec3f& groundHorizon, const KxLVec3f& nadir,
                                       const KxOglViewportRect& rect, const KxLVec3f& up,
                                       const KxNvCamera& camera) = 0;
    // The whole background of one viewport.
    virtual void DrawBackground(const KxOglBackground& background, const KxOglViewportRect& rect,
                                const KxNvCamera& camera) = 0;
};

// Component "KxOglPrim": simple solids, arcs and view backgrounds in OpenGL immediate mode, drawn
// from unit tables built at Init (no trigonometry per draw except one rotation per arc point).
// Before Init the tables are empty and the routines that need them draw nothing; a null points
// renderer receives nothing.
class KX_API KxOglPrim {
public:
    static void Init();  // error reporting, the option group, force_clear, the three tables
    static void Term();
    static int32_t IsInitialised();

    // The quarter-circle table for segments per full circle, rebuilt only when its size changes;
    // returns segments / 4. Fewer than 4 segments leave the table and return 0.
    static int32_t BuildCircleTable(int32_t segments);
    // The full circle from the quarter table of n pairs: index 0 to 4(n - 1); any other gives (0, 0).
    static void GetCirclePoint(KxLVec2f* out, int32_t index);
    static const KxLVec2f* GetDiscTable();    // 9 pairs (x, z); null before Init
    static const KxLVec3f* GetOctantTable();  // 80 unit vectors in 8 strips; null before Init
    static bool GetForceClear();              // as read at Init
    static void SetForceClear(bool on);       // for a driver found to need it after Init

    // A disc of 32 uneven segments in the plane y = centre.y: mode 0 a fan facing +y, else a loop.
    static void DrawDisc(const KxLVec3f& centre, double radius, int32_t mode);
    // Bit k of the mask draws octant k (bit 0 negates x, 1 y, 2 z); 255 is the whole sphere.
    static void DrawSphereOctants(const KxLVec3f& centre, double radius, int32_t octantMask);
    // capType 1 discs, 2 hemispheres, else none; the cone caps only an end of radius above 0.
    static void DrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType);
    static void DrawCone(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB,
                         int32_t capType);
    // Six faces, each its own primitive: mode 0 quads, 1 line loops, else points; nothing when empty.
    static void DrawBoxFaces(const KxLBox3f& box, int32_t mode);
    // 21 points from start around the normal to the direction of end (a full circle when they
    // coincide); the radius is that of start.
    static void GenerateArcPoints(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                                  const KxLVec3f& normal, KxOglPointsRenderer* renderer);
    // A line strip (outline) or a fan from the centre facing +y.
    static void DrawArcPoints(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                              const KxLVec3f& normal, bool outline);

    // Clears colour (alpha 0). With force_clear it also draws one point that changes no pixel, under
    // an identity model-view and a unit orthographic projection, which it leaves in place.
    static void ClearToColour(const KxLVec3f& colour);
    // Unlit drawing on the unit square of the rectangle; the end restores what the begin saved.
    static void BeginBackground(const KxOglViewportRect& rect);
    static void EndBackground();
    static void DrawGradientBackground(const KxLVec3f& top, const KxLVec3f& bottom,
                                       const KxOglViewportRect& rect);
    // Sky above and ground below the plane through the eye with normal up, shaded from the horizon
    // colours towards zenith and nadir; an orthographic camera clears to zenith or nadir.
    static void DrawHorizonBackground(const KxLVec3f& zenith, const KxLVec3f& skyHorizon,
                                      const KxLVec3f& groundHorizon, const KxLVec3f& nadir,
                                      const KxOglViewportRect& rect, const KxLVec3f& up,
                                      const KxNvCamera& camera);

    // The alternate renderer: installing one replaces (and deletes) any other; the forwarders call
    // its operation of the same name and do nothing while none is installed.
    static void SetPrimitiveRenderer(KxOglPrimitiveRenderer* renderer);
    static void DeletePrimitiveRenderer();
    static KxOglPrimitiveRenderer* GetPrimitiveRenderer();
    // The render device a caller of the forwarders draws for, so that the installed renderer
    // reaches its state; null outside such a call. Not owned.
    static void SetCurrentDevice(KxOglOGSDevice* device);
    static KxOglOGSDevice* GetCurrentDevice();
    static void ForwardDrawDisc(const KxLVec3f& centre, double radius, int32_t mode);
    static void ForwardDrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType);
    static void ForwardDrawSphereOctants(const KxLVec3f& centre, double radius, int32_t octantMask);
    static void ForwardDrawCone(const KxLVec3f& a, const KxLVec3f& b, double radiusA, double radiusB,
                                int32_t capType);
    static void ForwardClearToColour(const KxLVec3f& colour);
    static void ForwardDrawGradientBackground(const KxLVec3f& top, const KxLVec3f& bottom,
                                              const KxOglViewportRect& rect);
    static void ForwardDrawHorizonBackground(const KxLVec3f& zenith, const KxLVec3f& skyHorizon,
                                             const KxLVec3f& groundHorizon, const KxLVec3f& nadir,
                                             const KxOglViewportRect& rect, const KxLVec3f& up,
                                             const KxNvCamera& camera);
    static void ForwardDrawBackground(const KxOglBackground& background, const KxOglViewportRect& rect,
                                      const KxNvCamera& camera);
};
