// The viewer's paint: the camera of a paint (kept while the paint runs), the kind of frame the
// pending redraw asks for, and the scene drawn, with its stereo eyes and the tools' hooks.
#include <algorithm>

#include "graphics/opengl/context.h"
#include "graphics/opengl/graphics.h"
#include "runtime/timer.h"
#include "scene/partition.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

// Only the outermost scope computes the camera; nested ones just raise the depth. With keep, a
// camera still valid from the previous paint is reused, which lets a continued frame go on with
// the view it began with. LeaveCameraScope has to match it on each way out.
void KxOaViewer::EnterCameraScope(bool keep) {
    if (cameraCacheDepth == 0 && (!keep || !cameraCacheValid)) {
        ComputeCamera(&cachedCamera, {{1, 1, 1}, {0, 0, 0}});
        cameraCacheValid = 1;
    }
    ++cameraCacheDepth;
}

void KxOaViewer::GetCamera(KxNvCamera* out) {
    if (cameraCacheDepth > 0 && cameraCacheValid) {
        *out = cachedCamera;
        return;
    }
    ComputeCamera(out, {{1, 1, 1}, {0, 0, 0}});
}

double KxOaViewer::WindowAspect(const KxNvViewPoint& viewpoint) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    if (height == 0) return 1.0;
    return double(width) / (viewpoint.GetHorizontalScale() * double(height));
}

// Works on a copy of the navigator's viewpoint, so refitting the planes here leaves the
// navigator's own camera alone.
void KxOaViewer::ComputeCamera(KxNvCamera* out, const KxLBox3f& extraBox) {
    KxNvViewPoint viewpoint = navigator->viewPoint;
    if (fitMode != 2) {
        const double aspect = WindowAspect(viewpoint);
        if (aspect != viewpoint.camera.aspect) navigator->FitClippingPlanesOf(&viewpoint);
    }
    KxLBox3f box;
    GetToolBounds(&box);
    KxLBox3fExtendByBox(&box, &extraBox);
    if (!KxLBox3fIsEmpty(&box) && kx_viewer::IsFiniteBox(box) && kx_viewer::IsDrawable(viewpoint.camera)) {
        KxNvCamera& camera = viewpoint.camera;
        double nearest = 0.0, farthest = 0.0;
        camera.GetCornerDepths(box, &nearest, &farthest);
        // The range is only widened to take in the tool bounds: near can fall and far can rise, so
        // scene geometry is not cut off to suit a tool.
        camera.near = std::min(camera.near, nearest);
        camera.far = std::max(camera.far, farthest);
        viewpoint.AdjustNearFar(navigator->nearMode, navigator->nearValue, navigator->farMode,
                                navigator->farValue, navigator->nearFarRatio);
    }
    *out = viewpoint.GetEffectiveCamera();
}

void KxOaViewer::Paint(int32_t continueFlag) {
    int32_t width = 0, height = 0;
    GetWindowSize(&width, &height);
    // Returning before pendingRedraw is touched keeps the requests for a paint with a usable
    // window.
    if (width <= 0 || height <= 0) return;
    if (graphics) {
        graphics->viewportWidth = width;
        graphics->viewportHeight = height;
        graphics->requestLevel = 0;
    }
    if (savedImageMode && !(HasSavedImage() & 1)) savedImageMode = 0;
    uint32_t caps = GetBufferCapabilities();
    // With a saved image, request 1 is swapped for 0x20. If nothing else is pending, the kind
    // chosen below is then caps without the scene bit added: 2 when the tools need no more, so
    // overlays are drawn over the saved scene.
    if ((pendingRedraw & 1) && savedImageMode && (caps & 2)) pendingRedraw = (pendingRedraw & ~1u) | 0x20;
    caps &= GetToolBufferNeeds() | 2;

    bool continuing = false;
    // True when 4, the request to continue, stands without 1, 2 or 0x10; bit 0x20 is ignored. For
    // example 0x24 & 0x17 is 4, but 6 & 0x17 is 6 and starts a new frame.
    if ((pendingRedraw & 0x17) == 4) {
        // A frame can be continued only while the scene's counter still equals the frame number of
        // the traversal that was interrupted.
        if (!renderTraversal.progressive && renderTraversal.progressiveFramesLeft == 0 && scene &&
            uint32_t(scene->GetFrameCounter()) == renderTraversal.frameNumber) {
            renderTraversal.loadMode = 2;
            continuing = true;
        } else if (renderTraversal.progressiveFramesLeft > 0 && !(pendingRedraw & 0x20)) {
            return;
        }
    }
    if (!continuing) {
        KxUTime::Now(&frameStart);
        renderTraversal.loadMode = overheadAdjust && continueFlag ? 1 : 0;
    }
    bool stereoFollowUp = false;
    if (stereoAvailable && renderContext->openGLContext && renderTraversal.progressiveFramesLeft == 0 &&
        renderContext->completeFrames == 0 && !continuing && (pendingRedraw & 2)) {
        ++renderContext->completeFrames;
        stereoFollowUp = true;
    }
    frameEnded = 0;

    uint32_t kind;
    if (pendingRedraw == 0)
        kind = caps;
    else if (pendingRedraw == 0x20)
        kind = savedImageMode ? caps : caps | 1;
    else
        kind = caps | 1;
    if (kind == 0) kind = 1;
    // An overlay-only frame becomes 3 while progressive frames are left, so the scene is drawn
    // too.
    if (kind == 2 && renderTraversal.progressiveFramesLeft > 0) kind = 3;
    savedImageMode = (kind & 2) ? 1 : 0;

    if (scene) {
        if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
        KxLBox3f box;
        scene->ComputeBoundingBox(false, &box);
        // The corners are compared so that SetSceneBox runs on a change and not at each paint, and
        // before the camera is computed from the navigator.
        const KxLBox3f& held = navigator->sceneBox;
        if (box.min.x != held.min.x || box.min.y != held.min.y || box.min.z != held.min.z ||
            box.max.x != held.max.x || box.max.y != held.max.y || box.max.z != held.max.z)
            navigator->SetSceneBox(box);
    }
    EnterCameraScope(continuing);
    KxNvCamera camera;
    GetCamera(&camera);
    if (graphics) graphics->camera = camera;
    if (externalRenderer && graphics && graphics->HasAlternateContext() &&
        !(scene && scene->GetPlotMode() == 1)) {
        externalRenderer->owner = this;
        const bool accepted = externalRenderer->AcceptsFrame(this);
        if (accepted) {
            PaintExternal(kind);
            externalRenderer->Present((kind & 1) != 0);
        }
        externalRenderer->owner = nullptr;
        if (accepted) {
            // The scope opened above must be closed here too, or later paints would keep this
            // camera.
            LeaveCameraScope();
            return;
        }
    }
    if (BeginFrame(kind)) {
        // Cleared before drawing, because bits set while the scene is drawn are requests for the
        // next paint, and PaintScene tests them to see whether it was interrupted.
        pendingRedraw = 0;
        PaintScene(kind, continuing, continueFlag, stereoFollowUp);
    } else {
        RequestRedraw(pendingRedraw);
    }
    LeaveCameraScope();
}

void KxOaViewer::PaintScene(uint32_t kind, bool continuing, int32_t continueFlag, bool stereoFollowUp) {
    KxOglContext* gl = renderContext->openGLContext;
    if (kind == 2) {
        RedrawOverlays();
        EndFrame(2);
        ReleaseFrame();
        if (gl) gl->Release();
        return;
    }
    SetRenderTarget(1, 0);
    ApplyPrimitiveSizes();
    painting = 1;
    if (gl) gl->Reset(pixelFormat);
    if (!continuing) {
        DrawBackground();
    } else if (!(stereoAvailable && gl)) {
        // A continued frame without stereo ends its first stage at once; frameEnded then keeps
        // DrawToolsInScene from running below.
        EndFrame(0);
        frameEnded = 1;
    }
    // A camera that cannot be drawn gets the background and the tool hooks only.
    KxNvCamera camera;
    GetCamera(&camera);
    const bool drawable = scene && kx_viewer::IsDrawable(camera);
    bool skipClosing = false;
    if (drawable) {
        if (avatarSet && scene->GetPlotMode() != 1) PlaceAvatar(nullptr);
        SetupViewport(1);
        renderContext->highlightAppearance = highlightAppearance;
        // Selected (styled) shapes draw in the viewer's first highlight appearance.
        renderContext->styleAppearance = highlightAppearance;
        renderContext->highlightOutlineAppearance = highlightOutlineAppearance;
        renderContext->highlightOffsetMode = highlightOffsetMode;
        if (stereoAvailable && navigator->viewPoint.camera.IsPerspective()) {
            renderContext->altHoldsFrame = 0;
            SetRenderTarget(1, 1);
            renderContext->collecting = 1;
            RenderScene(1);
            // Left at 4 by RenderScene, the request means the pass was interrupted. Outside
            // progressive mode the closing steps are skipped and the collected replay is kept for
            // the continuation; a late interrupt in progressive mode adds 2, which makes the next
            // paint a new frame. A finished pass drops the replay.
            if ((pendingRedraw & 0x17) == 4) {
                if (!renderTraversal.progressive)
                    skipClosing = true;
                else if (renderTraversal.lateInterrupted)
                    pendingRedraw |= 2;
            } else {
                renderContext->replay.Resize(0);
                renderContext->ReleaseLevelVector(&renderContext->replayLevels);
            }
            SetRenderTarget(1, 0);
            currentEye = 0;
        } else {
            RenderScene(0);
        }
    }
    if (!frameEnded && !skipClosing) DrawToolsInScene();
    UpdateStatistics(continueFlag);
    // Late tools and overlays wait until the scene is finished, except in progressive mode, where
    // they go over partial frames as well.
    if (renderTraversal.progressive || (pendingRedraw & 0x17) != 4) {
        DrawToolsLate();
        if (!savedImageMode) DrawToolOverlays();
    }
    if (gl) gl->Release();
    if (!skipClosing) {
        frameEnded = 1;
        if (savedImageMode) RedrawOverlays();
        EndFrame(2);
    }
    ReleaseFrame();
    if (scene && avatarSet && scene->GetPlotMode() != 1) UpdateAvatar();
    if (stereoFollowUp && pendingRedraw != 0) RequestRedraw(1);
    if (graphics && graphics->requestLevel == 2) RequestRedraw(2);
    if (graphics) graphics->requestLevel = 0;
    painting = 0;
}
