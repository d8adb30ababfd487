// The frame around the scene: overlays, an external renderer's frames, intermediate presents and
// the second stereo eye, primitive sizes, the render style with its headlight, and scene lights.
#include "graphics/appearance/appearance.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/graphics.h"
#include "scene/partition.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/tool_id.h"
#include "viewer/viewer.h"

namespace {

// Wraps the drawing of the scene in a frame: target, sizes, camera and style are set, the scene or
// an external renderer draws, and the tools' passes and overlays follow before the frame is ended
// and released. The flag frameEnded records that the tools' passes are already done, so a frame
// presented in between doesn't draw them twice. The flag savedImageMode tells whether overlays go
// on top in a target of their own. Styles and lighting are written into one shared default
// appearance, which is therefore set afresh for every style asked for.
constexpr uint32_t kSmooth = 0x1D01;  // GL_SMOOTH

void SetLighting(KxOglAppearance* appearance, bool on) {
    // Each value is stored together with its flag bit, which marks the field as set in the
    // appearance. The shade model is marked even when lighting is off.
    appearance->lighting = on ? 1 : 0;
    appearance->shadeModel = kSmooth;
    appearance->flags |= KxOglAppearance::kHasLighting | KxOglAppearance::kHasShadeModel;
}

void SetPolygonMode(KxOglAppearance* appearance, uint32_t mode) {
    appearance->polygonMode = mode;
    appearance->flags |= KxOglAppearance::kHasPolygonMode;
}

}  // namespace

int32_t KxOaViewer::RedrawOverlays() {
    savedImageMode = 1;
    // The target is chosen first, so that the sizes, viewport and camera set next apply to it.
    // Loading eye 0 also puts currentEye back to the middle camera after a stereo pass.
    SetRenderTarget(2, 0);
    ApplyPrimitiveSizes();
    SetupViewport(2);
    SetupCamera(0);
    DrawToolOverlays();
    return DrawToolsFinal();
}

// Kind 2 alone repaints just the overlays; a kind such as 3, with that bit among others, draws
// everything and then the overlays. An external renderer must be set for any kind but 2.
void KxOaViewer::PaintExternal(uint32_t frameKind) {
    if (!BeginFrame(frameKind)) RequestRedraw(pendingRedraw);
    frameEnded = 0;
    pendingRedraw = 0;
    if (frameKind == 2) {
        RedrawOverlays();
        EndFrame(2);
        ReleaseFrame();
        return;
    }
    savedImageMode = (frameKind & 2) ? 1 : 0;
    SetRenderTarget(1, 0);
    ApplyPrimitiveSizes();
    // Held while the renderer draws, so that changes it makes to the scene ask for no further
    // frame.
    painting = 1;
    UpdateViewInfo(&renderContext->viewInfo);
    externalRenderer->Draw(this);
    // The renderer is handed the viewer and may have called PresentIntermediate, which draws these
    // passes and sets frameEnded.
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
        DrawToolsInScene();
    }
    if (savedImageMode) RedrawOverlays();
    EndFrame(2);
    ReleaseFrame();
    painting = 0;
}

// May be called repeatedly within a frame: the first call draws the tools' passes, later ones only
// renew the overlays and present.
void KxOaViewer::PresentIntermediate(int32_t present) {
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
        DrawToolsInScene();
        frameEnded = 1;
    }
    if (savedImageMode) RedrawOverlays();
    EndFrame(present);
    // Drawing the overlays left target 2 selected, so drawing that goes on after this present
    // needs target 1 again. A present of 2 is the one PaintExternal ends its frames with, and
    // nothing is switched back after it.
    if (present != 2 && savedImageMode) SetRenderTarget(1, 0);
}

// Ends the first pass and, in stereo, draws the second eye from the result. The result is
// borrowed: passResult points to it only until this returns.
void KxOaViewer::FinishPass(KxOaPassResult* result) {
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
    }
    passResult = result;
    renderContext->collecting = 0;
    if (KxOglContext* gl = renderContext->openGLContext) {
        // The context's state is dropped and set up anew from the pixel format before the second
        // eye draws.
        gl->Release();
        gl->Reset(pixelFormat);
    }
    if (stereoAvailable) {
        SetRenderTarget(1, 2);
        if (!result->interrupted) {
            // Depth left by the first eye would hide parts of the second, seen from another
            // position.
            if (!renderContext->eyeState && graphics) graphics->ClearDepth();
            // Eye 2 makes SetupCamera set currentEye to 2, which leads RenderPass to replay
            // passResult instead of traversing the scene.
            RenderScene(2);
        } else if (graphics && graphics->HasAlternateContext()) {
            RenderScene(2);
        }
    }
    passResult = nullptr;
}

void KxOaViewer::ApplyPrimitiveSizes() {
    if (graphics && graphics->HasOglContext()) {
        KxOglContext* gl = graphics->GetOglContext();
        gl->cullMode = backfaceMode;
        gl->pointSize = pointSize;
        gl->snapPointSize = snapSize;
    }
    if (graphics) graphics->SetLineWidth(lineSize);
}

// Prepares the shared default appearance and the lights, and returns the flags for RenderPass. The
// viewpoint's own lighting and style win over the navigator's defaults. An unknown style returns 0
// and leaves the lighting as it was.
uint32_t KxOaViewer::GetRenderStyle(int32_t pass) {
    const KxNvViewPoint& viewpoint = navigator->viewPoint;
    const int32_t lighting =
        viewpoint.Has(KxNvViewPoint::eLighting) ? viewpoint.lighting : navigator->defaultLighting;
    const int32_t style =
        viewpoint.Has(KxNvViewPoint::eRender) ? viewpoint.render : navigator->defaultRenderStyle;
    KxOglContext* gl = renderContext->openGLContext;
    if (gl) gl->appearanceDirty = 1;
    KxOglAppearance* appearance = renderContext->defaultAppearance;
    // Filled again with the hidden-line bit, or a wireframe frame would leave every later style in lines.
    appearance->flags &= ~uint32_t(KxOglAppearance::kHiddenLine);
    SetPolygonMode(appearance, KxOglAppearance::kFill);
    uint32_t result = 0;
    switch (style) {
        case KxNvViewPoint::eTextured:
            result = SetHeadlight(lighting);
            break;
        case KxNvViewPoint::ePreview:
            result = SetHeadlight(lighting) | 0x100;
            break;
        case KxNvViewPoint::eShaded:
            // The style's bit is added to the lighting's: with a headlight 0x20 | 0x10 gives 0x30.
            result = SetHeadlight(lighting) | 0x10;
            break;
        case KxNvViewPoint::eWireframe:
        case KxNvViewPoint::eHiddenLine:
            if (graphics) graphics->SetAlternateMode(false);
            SetLighting(appearance, false);
            renderContext->highlightOutlineAppearance = nullptr;
            // Hidden line takes two passes. Pass 0 leaves the polygons filled and returns here; a
            // later pass ends it and draws the same geometry as lines.
            if (style == KxNvViewPoint::eHiddenLine && pass == 0) {
                if (graphics) graphics->BeginHiddenLinePass();
                result = 4151;
                break;
            }
            if (style == KxNvViewPoint::eHiddenLine && graphics) graphics->EndHiddenLinePass();
            appearance->flags |= KxOglAppearance::kHiddenLine;
            SetPolygonMode(appearance, KxOglAppearance::kLine);
            result = style == KxNvViewPoint::eWireframe ? 181 : 53;
            break;
        default:
            break;
    }
    if (gl) gl->SetDefaultAppearance(appearance);
    return result;
}

// Returns 0x21 without lights, 0x20 with the headlight and 0 when the scene's own lights are used.
uint32_t KxOaViewer::SetHeadlight(int32_t lightingMode) {
    KxOglAppearance* appearance = renderContext->defaultAppearance;
    if (graphics) graphics->SetAlternateMode(false);
    if (lightingMode == KxNvViewPoint::eNoLights) {
        SetLighting(appearance, false);
        return 0x21;
    }
    uint32_t result = 0;
    const bool alternate = graphics && graphics->HasAlternateContext();
    // Full lights need an alternate context; without one they fall back to the headlight. With no
    // graphics at all the flag is still returned, but no light is set.
    if (lightingMode == KxNvViewPoint::eHeadlight ||
        (lightingMode == KxNvViewPoint::eFullLights && !alternate)) {
        if (graphics) {
            const KxLVec3f ambientColour = {ambient, ambient, ambient};
            const KxLVec3f light = {headlightIntensity, headlightIntensity, headlightIntensity};
            graphics->BeginLights();
            graphics->SetLightColours(ambientColour, light, light);
            graphics->AddAmbientLight(ambientColour);
            // Along the view, fixed to the eye: a zero direction would light nothing but the ambient.
            graphics->AddDirectionalLight({0.0, 0.0, -1.0}, true);
            graphics->EndLights();
        }
        result = 0x20;
    } else if (lightingMode == KxNvViewPoint::eFullLights) {
        // Graphics can't be null here: full lights reach this branch only when an alternate
        // context was found.
        graphics->SetAlternateMode(true);
    }
    SetLighting(appearance, true);
    // A result still 0 means no headlight was set, so the scene's lights take its place.
    if (result == 0) ApplySceneLights();
    return result;
}

// Walking gives 3, flying 1 and any other tool 0. SetupTraversalCamera tests the lowest bit to
// choose the single near band.
uint32_t KxOaViewer::GetNavigationFlags() {
    const KxNvViewPoint& viewpoint = navigator->viewPoint;
    const int32_t tool = viewpoint.Has(KxNvViewPoint::eTool) ? viewpoint.tool : eKxNvToolNone;
    const bool walks = tool == eKxNvToolNavigatorWalk || tool == eKxNvToolSmartcamWalk;
    uint32_t flags = 0;
    if (walks || tool == eKxNvToolNavigatorFly) flags |= 1;
    if (walks) flags |= 2;
    return flags;
}

// The minimum of 1 lies above the maximum of 0 on every axis, which makes the box empty.
void KxOaViewer::GetToolBounds(KxLBox3f* out) {
    *out = {{1, 1, 1}, {0, 0, 0}};
}

void KxOaViewer::ApplySceneLights() {
    if (scene && graphics) scene->SetupLights(graphics);
}

// Only the device caches are detached; the appearances stay in their slots and remain usable as
// settings. Empty slots are skipped.
void KxOaViewer::ReleaseAppearanceResources() {
    if (highlightAppearance) highlightAppearance->SetDeviceCache(nullptr);
    if (highlightOutlineAppearance) highlightOutlineAppearance->SetDeviceCache(nullptr);
    for (int32_t i = 0; i < appearanceSlots.GetLength(); ++i)
        if (KxOglAppearance* slot = appearanceSlots.GetAt(i)) slot->SetDeviceCache(nullptr);
}
