#include "viewer/viewer.h"

#include "graphics/appearance/appearance.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/graphics.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "scene/partition.h"
#include "scene/sensor.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/tool_id.h"
#include "viewer/walk_collider.h"

namespace {

KxUComponent g_viewer_component;

constexpr const char* kTransparencyMode = "interface.display.transparency.mode";
constexpr const char* kTransparencyInteractive = "interface.display.transparency.interactive";
constexpr const char* kSoftwareOcclusion = "interface.display.graphics.sw_occlusion_culling";
constexpr const char* kHardwareOcclusion = "interface.display.graphics.occlusion_culling";

constexpr uint32_t kSmooth = 0x1D01;  // GL_SMOOTH

// The option when it is there, else the value kept.
void ReadBool(const char* path, int32_t* value) {
    bool on;
    if (KxUOptionSet::TryGetGlobalBool(path, &on)) *value = on ? 1 : 0;
}

// A numbered name ("KxOaTransparencyMode:3") gives its number.
void ReadEnum(const char* path, int32_t* value) {
    KxUName* name = nullptr;
    if (!KxUOptionSet::TryGetGlobalName(path, &name) || !name) return;
    int32_t number;
    if (KxUNameSplitNumberSuffix(name->GetInternalName(), &number, nullptr)) *value = number;
    KxUName::Release(name);
}

void SetLighting(KxOglAppearance* appearance, bool on) {
    appearance->lighting = on ? 1 : 0;
    appearance->shadeModel = kSmooth;
    appearance->flags |= KxOglAppearance::kHasLighting | KxOglAppearance::kHasShadeModel;
}

void SetPolygonMode(KxOglAppearance* appearance, uint32_t mode) {
    appearance->polygonMode = mode;
    appearance->flags |= KxOglAppearance::kHasPolygonMode;
}

}  // namespace

void KxOaViewer::Initialise() {
    if (!KxUComponent::Init(&g_viewer_component, "KxOaViewer")) return;
    KxNvNavigator::Init();
    KxOaGLContext::Init();
    KxOcPrioritizedTraversal::Init();
    KxOaPartition::Initialise();
    KxOaSensor::Initialise();
}

void KxOaViewer::Terminate() {
    if (!KxUComponent::Term(&g_viewer_component)) return;
    KxOaSensor::Terminate();
    KxOaPartition::Terminate();
    KxOcPrioritizedTraversal::Term();
    KxOaGLContext::Term();
    KxNvNavigator::Term();
}

int32_t KxOaViewer::IsInitialised() {
    return g_viewer_component.initCount;
}

KxOaViewer::KxOaViewer() : renderTraversal(nullptr), pickTraversal(nullptr) {
    navigator = new KxNvNavigator();
    renderContext = new KxOaGLContext(this);
    renderContext->traversal = &renderTraversal;
    renderTraversal.context = renderContext;
    pickTraversal.context = renderContext;
    SetRedrawOnChange(true);
    InitialiseRenderTraversal(&renderTraversal);
    ReadEnum(kTransparencyMode, &transparencyMode);
    ReadBool(kTransparencyInteractive, &transparentInteractive);
    ReadBool(kSoftwareOcclusion, &softwareOcclusion);
    ReadBool(kHardwareOcclusion, &hardwareOcclusion);
}

KxOaViewer::~KxOaViewer() {
    if (highlightAppearance) KxOglNode::Release(highlightAppearance);
    if (highlightOutlineAppearance) KxOglNode::Release(highlightOutlineAppearance);
    for (int32_t i = 0; i < appearanceSlots.GetLength(); ++i)
        if (KxOglAppearance* slot = appearanceSlots.GetAt(i)) KxOglNode::Release(slot);
    delete walkCollider;
    delete renderContext;
    SetRedrawOnChange(false);
    if (scene) KxOaBase::Release(scene);
    delete navigator;
}

void KxOaViewer::InitialiseRenderTraversal(KxOcRenderTraversal* traversal) {
    static const double kDistances[3] = {10.0, 100.0, 1000.0};
    static const double kDistanceFactors[3] = {0.1, 0.25, 0.5};
    static const double kAgeFactors[2] = {0.001, 1000.0};
    traversal->softFraction = 0.65;
    traversal->hardFraction = 0.95;
    traversal->frameBudget = 0.1;
    traversal->detailScaleMax = 1.0;
    traversal->minScreenArea = 1.0;
    traversal->minScreenSize = 1.0;
    traversal->progressiveMode = 3;
    traversal->priorityMode = 2;
    traversal->priorityOptions = 13;
    traversal->notifyBudgetReached = 1;
    traversal->SetDistanceBands(kDistances, kDistanceFactors, 3);
    traversal->SetAgeFactors(kAgeFactors, 2);
}

void KxOaViewer::SetupViewport(int32_t) {}

void KxOaViewer::SetupCamera(int32_t) {}

void KxOaViewer::RenderScene(int32_t) {}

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
            result = SetHeadlight(lighting) | 0x10;
            break;
        case KxNvViewPoint::eWireframe:
        case KxNvViewPoint::eHiddenLine:
            if (graphics) graphics->SetAlternateMode(false);
            SetLighting(appearance, false);
            renderContext->highlightOutlineAppearance = nullptr;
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
    if (gl && gl->defaultAppearance != appearance) {
        appearance->AddRef();
        KxOglNode::Release(gl->defaultAppearance);
        gl->defaultAppearance = appearance;
    }
    return result;
}

uint32_t KxOaViewer::GetNavigationFlags() {
    const KxNvViewPoint& viewpoint = navigator->viewPoint;
    const int32_t tool = viewpoint.Has(KxNvViewPoint::eTool) ? viewpoint.tool : eKxNvToolNone;
    const bool walks = tool == eKxNvToolNavigatorWalk || tool == eKxNvToolSmartcamWalk;
    uint32_t flags = 0;
    if (walks || tool == eKxNvToolNavigatorFly) flags |= 1;
    if (walks) flags |= 2;
    return flags;
}

void KxOaViewer::ApplySceneLights() {
    if (scene && graphics) scene->SetupLights(graphics);
}

void KxOaViewer::GetCamera(KxNvCamera* out) {
    *out = navigator->viewPoint.GetEffectiveCamera();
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

int32_t KxOaViewer::RedrawOverlays() {
    savedImageMode = 1;
    SetRenderTarget(2, 0);
    ApplyPrimitiveSizes();
    SetupViewport(2);
    SetupCamera(0);
    DrawToolOverlays();
    return DrawToolsFinal();
}

void KxOaViewer::PresentIntermediate(int32_t present) {
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
        DrawToolsInScene();
        frameEnded = 1;
    }
    if (savedImageMode) RedrawOverlays();
    EndFrame(present);
    if (present != 2 && savedImageMode) SetRenderTarget(1, 0);
}

void KxOaViewer::FinishPass(KxOaPassResult* result) {
    if (!frameEnded) {
        DrawToolsSceneEnd();
        DrawToolsPassEnd();
    }
    passResult = result;
    renderContext->collecting = 0;
    if (KxOglContext* gl = renderContext->openGLContext) {
        gl->Release();
        gl->Reset(pixelFormat);
    }
    if (stereoAvailable) {
        SetRenderTarget(1, 2);
        if (!result->interrupted) {
            if (!renderContext->eyeState && graphics) graphics->ClearDepth();
            RenderScene(2);
        } else if (graphics && graphics->HasAlternateContext()) {
            RenderScene(2);
        }
    }
    passResult = nullptr;
}

uint32_t KxOaViewer::SetHeadlight(int32_t lightingMode) {
    KxOglAppearance* appearance = renderContext->defaultAppearance;
    if (graphics) graphics->SetAlternateMode(false);
    if (lightingMode == KxNvViewPoint::eNoLights) {
        SetLighting(appearance, false);
        return 0x21;
    }
    uint32_t result = 0;
    const bool alternate = graphics && graphics->HasAlternateContext();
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
        graphics->SetAlternateMode(true);
    }
    SetLighting(appearance, true);
    if (result == 0) ApplySceneLights();
    return result;
}

void KxOaViewer::SetScene(KxOaPartition* partition) {
    if (partition == scene) return;
    if (changeSensor) changeSensor->Attach(nullptr);
    if (scene) KxOaBase::Release(scene);
    scene = partition;
    if (scene) scene->AddRef();
    if (changeSensor) changeSensor->Attach(scene);
    if (redrawOnChange) RequestRedraw(2);
}

void KxOaViewer::SetRedrawOnChange(bool on) {
    redrawOnChange = on ? 1 : 0;
    if (on && !changeSensor) {
        changeSensor = new KxOaSensor();
        changeSensor->AddRef();
        changeSensor->callback = &KxOaViewer::OnSceneChanged;
        changeSensor->context = this;
        changeSensor->Attach(scene);
    } else if (!on && changeSensor) {
        changeSensor->Attach(nullptr);
        KxOaBase::Release(changeSensor);
        changeSensor = nullptr;
    }
}

void KxOaViewer::OnSceneChanged(KxOaSensor*, uint32_t, void* data) {
    KxOaViewer* viewer = static_cast<KxOaViewer*>(data);
    if (!viewer->painting) viewer->RequestRedraw(2);
}

KxOaGLContext* KxOaViewer::RequestCompleteFrame() {
    ++renderContext->completeFrames;
    return renderContext;
}
