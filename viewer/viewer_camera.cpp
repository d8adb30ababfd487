// The viewer's camera, viewport and matrices: the traversal's camera and distance bands, the stereo
// eye cameras, the camera loaded into the graphics, clip planes, and the scene's passes in 3D and
// in plot mode.
#include <algorithm>
#include <cmath>

#include "graphics/opengl/drawing_renderer_2d.h"
#include "graphics/opengl/graphics.h"
#include "math/rotation.h"
#include "math/vector.h"
#include "math/view_volume.h"
#include "scene/partition.h"
#include "viewer/nav_tools.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

// Each frame passes through here in steps that feed one another: the window size and camera set
// the viewport, projection and traversal, then the eye's camera is loaded, then clip planes, then
// the scene and the tools' passes. Loading the camera leaves its negated position in the render
// context's origin shift, which the clip planes read, so the camera must come first. The eye
// loaded last is kept in currentEye and decides whether a pass traverses the scene or replays a
// collected one. Cameras with non-finite numbers or no view volume are turned away before they
// reach the matrices.
void KxOaViewer::SetupViewport(int32_t) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    KxNvCamera camera;
    GetCamera(&camera);
    SetViewportAndMatrices(width, height, camera);
}

// Returns false for a camera that can't be drawn. The viewport is set by then, but the traversal
// and both matrices keep the values of the last good camera.
bool KxOaViewer::SetViewportAndMatrices(int32_t width, int32_t height, const KxNvCamera& camera) {
    if (graphics) graphics->SetViewport(0, 0, width, height);
    KxLViewVolume volume;
    if (!kx_viewer::ViewVolumeOf(camera, &volume)) return false;
    SetupTraversalCamera(&renderTraversal, &navigator->viewPoint, GetNavigationFlags(), camera);
    KxLViewVolumeGetMatrix(&volume, &projection, &inverseProjection);
    return true;
}

// Fills the traversal's kinds, view volume and distance bands from the viewpoint, which may be
// null. On an undrawable camera it returns 0.0 and leaves the bands as they were.
double KxOaViewer::SetupTraversalCamera(KxOcRenderTraversal* traversal, const KxNvViewPoint* viewpoint,
                                        uint32_t navigationFlags, const KxNvCamera& camera) {
    traversal->kindMask =
        viewpoint && viewpoint->Has(KxNvViewPoint::ePrimitives) ? viewpoint->primitives : 255;
    if (!kx_viewer::ViewVolumeOf(camera, &traversal->viewVolume)) return 0.0;
    if (viewpoint && viewpoint->Has(KxNvViewPoint::eViewer)) {
        const KxNvViewerSettings& v = viewpoint->viewer;
        const bool thirdPerson = v.cameraMode == KxNvViewerSettings::eThirdPerson;
        // The single near band serves walking, flying and third person; other navigation takes the
        // three fixed bands below.
        if ((navigationFlags & 1) || thirdPerson) {
            // Geometry this near the avatar is drawn first, whatever its size.
            double distance = std::max(v.height, 2.0 * v.radius);
            // With height 1.8 and radius 0.25 the distance starts at 1.8; a linear speed of 1
            // raises it to 10.25, and a third person distance of 10 raises it to 20.
            if (viewpoint->Has(KxNvViewPoint::eLinear))
                distance = std::max(distance, 10.0 * viewpoint->linear + v.radius);
            if (thirdPerson) distance = std::max(distance, 2.0 * v.thirdPersonDistance);
            // A zero or non-finite distance falls through to the fixed bands.
            if (distance != 0.0 && std::isfinite(distance)) {
                const double factor = 0.000001;
                traversal->SetDistanceBands(&distance, &factor, 1);
                return 0.000001;
            }
        }
    }
    static const double kDistances[3] = {10.0, 100.0, 1000.0};
    static const double kFactors[3] = {0.1, 0.25, 0.5};
    traversal->SetDistanceBands(kDistances, kFactors, 3);
    return 1000.0;
}

// Gives the volume of the eye loaded last by SetupCamera, so picking up a volume between the eyes
// of a stereo frame yields that eye's, not the middle camera's.
bool KxOaViewer::GetEyeViewVolume(KxLViewVolume* out) {
    KxNvCamera camera;
    GetCamera(&camera);
    if (currentEye != 0 && camera.IsPerspective()) {
        // Tested before the eye is derived, since the stereo arithmetic would only carry a NaN
        // onwards.
        if (!kx_viewer::IsDrawable(camera)) return false;
        KxNvCamera eye;
        ComputeStereoCamera(camera, currentEye, &navigator->viewPoint, &eye);
        camera = eye;
    }
    return kx_viewer::ViewVolumeOf(camera, out);
}

void KxOaViewer::UpdateViewInfo(KxOaViewInfo* out) {
    GetCamera(&out->camera);
    // Stays 0 for an orthographic or undrawable camera, so readers must expect it.
    out->pixelFactor = 0.0;
    KxLViewVolume volume;
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (!out->camera.IsPerspective() || !kx_viewer::ViewVolumeOf(out->camera, &volume)) return;
    KxLAffine3f view;
    KxLMatrix4f frustum;
    // In a window 800 pixels wide with m[0] of 1 the factor is 400: something 2 units wide at
    // depth 10 covers 2 * 400 / 10 = 80 pixels.
    KxLViewVolumeGetMatrices(&volume, &view, &frustum);
    // Pixels per unit of lateral size at unit depth.
    out->pixelFactor = 0.5 * double(width) * frustum.m[0];
}

// Moves the camera sideways by f and shifts its window the other way, so that both eyes keep
// looking along parallel axes. The camera must not be the same object as out, because the hook at
// the end is handed both.
void KxOaViewer::ComputeStereoCamera(const KxNvCamera& camera, int32_t eye, const KxNvViewPoint* viewpoint,
                                     KxNvCamera* out) {
    *out = camera;
    const double n = camera.near;
    double w = camera.GetViewWidthAt(n);
    double c = 1.0, b = 1.0;
    // In this mode the separation follows the distance of interest: a focal tool's focal distance
    // wins over the viewer settings' distance.
    if (stereoMode == 1 && viewpoint) {
        double divisor = 0.0;
        bool scaled = false;
        if (viewpoint->Has(KxNvViewPoint::eFocal) && viewpoint->Has(KxNvViewPoint::eTool) &&
            IsFocalTool(viewpoint->tool)) {
            divisor = viewpoint->focal;
            scaled = true;
        } else if (viewpoint->Has(KxNvViewPoint::eViewer)) {
            divisor = std::max(viewpoint->viewer.thirdPersonDistance, 2.0 * viewpoint->viewer.radius);
            scaled = true;
        }
        // A divisor of 0 or a non-finite one would give an infinite scale: such a viewpoint
        // keeps the plain pair.
        if (scaled && std::isfinite(divisor) && divisor > 0.0 && std::isfinite(n / divisor) &&
            n / divisor > 0.0) {
            // Dividing by c turns the width at the near plane into the width at the divisor's
            // distance. With near 0.1, width 0.1 and divisor 10, c is 0.01 and w becomes 10.
            c = n / divisor;
            w /= c;
            b = stereoBalance;
        }
    }
    // Half of 7 percent of the width to either side: a width of 10 at magnitude 1 gives 0.35.
    double f = w * 0.07 * stereoMagnitude * 0.5;
    // Eye 1 goes against the right direction and the other eye along it; swapping exchanges them.
    const bool negative = (eye == 1) != (stereoSwapEyes != 0);
    if (negative) f = -f;
    // The factor c brings the shift back to the near plane. In the example above, with balance 1,
    // it is 0.35 * 0.01 = 0.0035, and the two eyes' windows coincide at distance 10.
    const double shift = camera.GetHorizontalShiftAt(n) - f * b * c;
    out->SetHorizontalShift(n, shift);
    const KxLVec3f right = camera.GetRightDir();
    out->position = {camera.position.x + f * right.x, camera.position.y + f * right.y,
                     camera.position.z + f * right.z};
    if (stereoHook) stereoHook->OnEyeCamera(camera, eye, viewpoint, out);
}

// An undrawable camera returns early, leaving the graphics' matrices and the origin shift of the
// previous camera in place.
void KxOaViewer::LoadCamera(const KxNvCamera& camera, int32_t eye, const KxNvViewPoint* viewpoint,
                            bool translateInGraphics) {
    KxNvCamera used = camera;
    if (eye != 0 && camera.IsPerspective()) ComputeStereoCamera(camera, eye, viewpoint, &used);
    double left, right, bottom, top;
    if (!graphics || !kx_viewer::IsDrawable(used) || !used.GetWindow(&left, &right, &bottom, &top, 0.0))
        return;
    if (used.IsPerspective())
        graphics->SetPerspective(left, right, bottom, top, used.near, used.far);
    else
        graphics->SetOrtho(left, right, bottom, top, used.near, used.far);
    // The conjugate of a unit quaternion is its inverse, which turns the world into the camera's
    // axes.
    KxLRotation inverse = {-used.rotation.x, -used.rotation.y, -used.rotation.z, used.rotation.w};
    graphics->RotateView(inverse);
    const KxLVec3f back = {-used.position.x, -used.position.y, -used.position.z};
    // The rotation holds no position, so the translation must go to exactly one place: into the
    // graphics, or into the origin shift. Given to both, it would move the geometry twice.
    if (translateInGraphics) {
        graphics->TranslateView(back);
        renderContext->originShift = {0, 0, 0};
    } else {
        renderContext->originShift = back;
    }
}

void KxOaViewer::SetupCamera(int32_t eye) {
    KxNvCamera camera;
    GetCamera(&camera);
    LoadCamera(camera, eye, &navigator->viewPoint, false);
    currentEye = eye;
}

void KxOaViewer::ApplyClipPlanes() {
    KxLPlane3f planes[6];
    // A negative count becomes 0 here, or the unsigned cast below would make it huge.
    const int32_t count = std::max(clipPlanes.GetActivePlanes(planes), 0);
    if (graphics) {
        graphics->ResetClipPlanes();
        for (int32_t i = 0; i < count; ++i) {
            // The plane as geometry drawn moved by the origin shift sees it.
            KxLPlane3f shifted = planes[i];
            // Moving a point by the shift changes its product with the normal by normal * shift. A
            // plane at x = 12 seen from x = 10 has shift -10 and ends at distance 2.
            shifted.distance += KxLVec3fDot(&shifted.normal, &renderContext->originShift);
            graphics->AddClipPlane(shifted);
        }
        graphics->ApplyClipPlanes();
    }
    // The traversal gets the planes unshifted, as its view volume is in world coordinates too.
    renderTraversal.clipPlaneCount = uint32_t(count);
    for (int32_t i = 0; i < count; ++i) renderTraversal.clipPlanes[i] = planes[i];
}

void KxOaViewer::RenderPass(uint32_t renderFlags) {
    renderContext->renderFlags = renderFlags;
    // The second eye isn't traversed: it replays the result FinishPass holds in passResult for the
    // length of its call.
    if (currentEye == 2) {
        renderContext->ReplayRightEye(passResult);
        return;
    }
    if (!scene) return;
    UpdateViewInfo(&renderContext->viewInfo);
    scene->Render(&renderTraversal, graphics);
}

void KxOaViewer::RenderScene(int32_t eye) {
    renderContext->plotMode = 0;
    if (!scene) return;
    if (scene->GetPlotMode() == 1) {
        renderContext->plotMode = 1;
        // Clears what an earlier 3D frame left, should RenderPlot return before it loads a camera.
        renderContext->originShift = {0, 0, 0};
        RenderPlot();
        return;
    }
    RenderScene3D(eye);
}

void KxOaViewer::RenderScene3D(int32_t eye) {
    SetupCamera(eye);
    ApplyClipPlanes();
    RenderPass(GetRenderStyle(0));
    // The first eye leaves the tools to FinishPass, which draws them before it starts on eye 2.
    if (eye == 1) return;
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
    }
}

void KxOaViewer::RenderPlot() {
    if (!BeginPlot()) return;
    KxNvCamera camera;
    GetCamera(&camera);
    LoadCamera(camera, 0, nullptr, false);
    ApplyClipPlanes();
    double record[4] = {};
    scene->GetUnitInfo(record);
    AdjustPlotRecord(record);
    KxPlDrawing* drawing = GetPlotDrawing();
    // End belongs only to a Begin that succeeded, so this return skips both.
    if (!drawing || !KxOgl2DDrawingRenderer::Begin(record, drawing)) return;
    UpdateViewInfo(&renderContext->viewInfo);
    EndScenePass();
    KxOgl2DDrawingRenderer::End();
}

void KxOaViewer::EndScenePass() {
    if (frameEnded) return;
    DrawToolsSceneEnd();
    DrawToolsPassEnd();
}
