#pragma once
#include <cstdint>

#include "graphics/opengl/prim.h"
#include "math/line_plane.h"
#include "runtime/api.h"

class KxNvCamera;
class KxOglGraphicsContext;

// Asked by a background drawing whether a graphics context with the custom-background flag draws
// its own background at that size.
class KX_API KxOglBackgroundHandler {
public:
    virtual ~KxOglBackgroundHandler() = default;
    virtual bool AcceptsBackground(KxOglGraphicsContext* context, int32_t width, int32_t height) = 0;
};

// The view background through the installed primitive renderer: each operation hands its
// arguments on and does nothing while no renderer is installed. The current context is the one a
// background is being drawn for, null outside such a drawing.
class KX_API KxOglBackgroundDrawer {
public:
    static void SetCurrentContext(KxOglGraphicsContext* context);
    static void ClearCurrentContext();
    static KxOglGraphicsContext* GetCurrentContext();

    static void DrawPlain(const KxLVec3f& colour, const KxOglViewportRect& rect);
    static void DrawGradient(const KxLVec3f& top, const KxLVec3f& bottom, const KxOglViewportRect& rect);
    // The ray is the view's centre ray; the renderer is handed the camera and the view argument
    // as the world's up direction.
    static void DrawHorizon(const KxLVec3f& skyTop, const KxLVec3f& skyBottom, const KxLVec3f& groundTop,
                            const KxLVec3f& groundBottom, const KxOglViewportRect& rect, const KxLVec3f& view,
                            const KxLLine3f& ray, const KxNvCamera& camera);
    static void DrawCustom(const KxOglBackground& background, const KxOglViewportRect& rect,
                           const KxLVec3f& view, const KxNvCamera& camera);
};

// The view background drawn straight with OpenGL: the plain colour clears with alpha 0, the
// gradient clears the depth buffer after it, the horizon shades sky and ground about the up
// direction.
class KX_API KxOglBackgroundOpenGL {
public:
    static void DrawPlain(const KxLVec3f& colour);
    static void DrawGradient(const KxLVec3f& top, const KxLVec3f& bottom, const KxOglViewportRect& rect);
    static void DrawHorizon(const KxLVec3f& skyTop, const KxLVec3f& skyBottom, const KxLVec3f& groundTop,
                            const KxLVec3f& groundBottom, const KxOglViewportRect& rect, const KxLVec3f& up,
                            const KxNvCamera& camera);
};
