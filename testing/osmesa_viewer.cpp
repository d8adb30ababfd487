/*
 * Gives a viewer an off-screen OSMesa surface to draw on and records what is asked of it. Bind
 * lends the graphics and context to the viewer; StartFrame, SwitchTarget and FinishFrame then
 * follow a frame through the shared m_frameKind and m_target. Redraw flags, interrupt questions,
 * targets and presents pile up for the test to check.
 */
#include "testing/osmesa_viewer.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/tool_id.h"

KxTestViewerComponents::KxTestViewerComponents() {
    KxOglOpenGLGraphics::Init();
    KxOaViewer::Initialise();
}

// Takes down in reverse order, the viewer before the graphics it was initialised on.
KxTestViewerComponents::~KxTestViewerComponents() {
    KxOaViewer::Terminate();
    KxOglOpenGLGraphics::Term();
}

KxTestOSMesaSurface::KxTestOSMesaSurface(int width, int height)
    : m_width(width), m_height(height), m_gl(width, height) {
    MakeGraphics(nullptr);
}

void KxTestOSMesaSurface::MakeGraphics(KxOglTextFactory* factory) {
    // The old graphics goes first, while the context it was made with is still the current member.
    m_graphics.reset();
    m_context = new KxOglContext();
    // As the window layer's contexts: geometry may compile display lists.
    m_context->displayListsAllowed = 1;
    m_graphics = std::make_unique<KxOglOpenGLGraphics>(m_context, factory, 24);
    m_graphics->viewportWidth = m_width;
    m_graphics->viewportHeight = m_height;
}

void KxTestOSMesaSurface::UseTextFactory(KxOaViewer* viewer, KxOglTextFactory* factory) {
    MakeGraphics(factory);
    // The rebuild destroyed the graphics a bound viewer points to, so it must be bound again; a
    // caller passing null has to do that itself.
    if (viewer) Bind(viewer);
}

KxTestOSMesaSurface::~KxTestOSMesaSurface() = default;

void KxTestOSMesaSurface::Bind(KxOaViewer* viewer) {
    // The surface keeps ownership, so the viewer must be unbound or done drawing before the
    // surface goes away.
    viewer->graphics = m_graphics.get();
    viewer->renderContext->openGLContext = m_context;
}

void KxTestOSMesaSurface::Unbind(KxOaViewer* viewer) {
    viewer->renderContext->openGLContext = nullptr;
    viewer->graphics = nullptr;
}

void KxTestOSMesaSurface::RecordRedraw(KxOaViewer* viewer, uint32_t flags) {
    viewer->pendingRedraw |= flags;
    redrawRequests.push_back(flags);
}

int32_t KxTestOSMesaSurface::AnswerInterrupt() {
    ++interruptQuestions;
    // With interruptAfter 2, the first two questions get 0 and the third gets 1; a negative value
    // never interrupts.
    return interruptAfter >= 0 && interruptQuestions > interruptAfter;
}

bool KxTestOSMesaSurface::StartFrame(uint32_t frameKind) {
    // Logged before the checks, so failed frames are recorded too; they leave m_frameKind and
    // m_target unchanged.
    frameKinds.push_back(frameKind);
    if (failBeginFrame || !m_gl.MakeCurrent()) return false;
    m_frameKind = frameKind;
    m_target = 1;
    return true;
}

void KxTestOSMesaSurface::SwitchTarget(int32_t target, int32_t eye) {
    renderTargets.emplace_back(target, eye);
    const bool drawsScene = (m_frameKind & 1) != 0;
    // Leaving target 1 for 2 in a scene frame saves the finished scene, if the capability bit
    // allows. Going back from 2 restores it, as does a later frame without the scene that switches
    // to 2.
    if (target == 2 && m_target == 1 && drawsScene && (bufferCapabilities & 2)) {
        savedImage = m_gl.ReadImage();
        savedImageValid = true;
    } else if (savedImageValid && (target == 2 || (m_target == 2 && drawsScene))) {
        // The saved image on its own, or the scene buffer again without the overlays drawn over it.
        m_gl.WriteImage(savedImage);
    }
    m_target = target;
}

void KxTestOSMesaSurface::FinishFrame(int32_t present) {
    presents.push_back(present);
    // Entries line up with presents only if keepImages was set from the first frame.
    if (keepImages) images.push_back(m_gl.ReadImage());
}

void KxTestOSMesaSurface::ClearBackground() {
    // glClear leaves the depth buffer untouched while depth writes are off, as earlier drawing may
    // have left them.
    glDepthMask(GL_TRUE);
    glClearColor(background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f,
                 background[3] / 255.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

int KxTestOSMesaSurface::CountPixelsNear(const uint8_t rgb[3], int tolerance) const {
    const std::vector<uint8_t> image = m_gl.ReadImage();
    int count = 0;
    for (size_t i = 0; i + 3 < image.size(); i += 4) {
        // Each of the three channels must be within tolerance; the fourth byte is ignored. For
        // 255,0,0 and tolerance 10, the pixel 250,8,0 counts and 250,11,0 does not.
        count += std::abs(image[i] - rgb[0]) <= tolerance && std::abs(image[i + 1] - rgb[1]) <= tolerance &&
                 std::abs(image[i + 2] - rgb[2]) <= tolerance;
    }
    return count;
}

void KxTestOSMesaSurface::LookUnlitFrom(KxOaViewer* viewer, const KxLVec3f& eye, double halfHeightTangent) {
    LookFrom(viewer, eye, halfHeightTangent, KxNvViewPoint::eNoLights);
}

void KxTestOSMesaSurface::LookFrom(KxOaViewer* viewer, const KxLVec3f& eye, double halfHeightTangent,
                                   int32_t lighting) {
    KxNvNavigator* navigator = viewer->navigator;
    navigator->SetNearClip(2, 1.0);
    navigator->SetFarClip(2, 100.0);
    KxNvViewPoint view;
    view.mask =
        KxNvViewPoint::eCamera | KxNvViewPoint::eTool | KxNvViewPoint::eLighting | KxNvViewPoint::eRender;
    view.camera.position = eye;
    // The full vertical angle in radians: a tangent of 1 gives 2 * 45 = 90 degrees, so at distance
    // d the view reaches d above and below its centre.
    view.camera.height = 2.0 * std::atan(halfHeightTangent);
    view.camera.near = 1.0;
    view.camera.far = 100.0;
    view.tool = eKxNvToolNavigatorExamine;
    view.lighting = lighting;
    view.render = KxNvViewPoint::eShaded;
    navigator->SetViewPoint(view);
}
