// The measure tool's zoom onto the hover target while Enter is held, and back on its release.
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_tool_viewer.h"
#include "tools/measure_tool.h"
#include "viewer/navigator.h"
#include "views/animation.h"
#include "views/key_frame.h"

namespace {

// Time of the last key frame; the first is at 0, so this is the length of the whole move.
constexpr double kZoomSeconds = 0.1;

}  // namespace

// Passes on every ending it hears of; the tool itself sorts out which animation is its own.
void KxOpZoomAnimationObserver::OnAnimationEnded(KxOpAnimation* animation, double, double) {
    m_tool->OnZoomAnimationEnded(animation);
}

void KxOpMeasureTool::ReleaseAnimation() {
    KxOpKernelAnimationEngine* engine = m_kernel->GetAnimationEngine();
    // Walks the addresses of both members, so that each can be set to null once its reference is
    // released. An animation still in the engine is taken out before that.
    for (KxOpCameraAnimation** held : {&m_animation, &m_spentAnimation}) {
        if (!*held) continue;
        if (engine && engine->Contains(*held)) engine->RemoveAnimation(*held, true);
        (*held)->Release();
        *held = nullptr;
    }
}

void KxOpMeasureTool::SetNavigatorCamera(KxOpKernelToolViewer* viewer, const KxNvCamera& camera) {
    if (!viewer || !viewer->navigator) return;
    KxNvViewPoint view = viewer->navigator->viewPoint;
    // The rest of the view point is copied from the navigator and its mask bits stay set, so only
    // the camera is replaced.
    view.mask |= KxNvViewPoint::eCamera;
    view.camera = camera;
    viewer->navigator->SetViewPoint(view);
}

void KxOpMeasureTool::StartZoomAnimation(const KxNvCamera& from, const KxNvCamera& to) {
    ReleaseAnimation();
    KxOpKernelAnimationEngine* engine = m_kernel->GetAnimationEngine();
    if (!engine) return;
    m_animation = new KxOpCameraAnimation;
    // The tool's own reference, given back by ReleaseAnimation or, after the end, by way of
    // m_spentAnimation.
    m_animation->AddRef();
    auto* start = new KxOpCameraKeyFrame;
    start->camera = from;
    start->time = 0;
    auto* end = new KxOpCameraKeyFrame;
    end->camera = to;
    end->time = kZoomSeconds;
    m_animation->AddKeyFrame(start);
    m_animation->AddKeyFrame(end);
    m_animation->repeatMode = KxOpAnimation::eOnce;
    // Pausing at the end is what tells the observers it ended.
    m_animation->endAction = KxOpAnimation::ePauseAtEnd;
    m_animation->SetRestoreCamera(false);
    m_animation->ComputeDuration();
    m_animating = true;
    // Kept for OnZoomAnimationEnded, which puts exactly this camera into the navigator.
    m_endCamera = to;
    engine->AddAnimation(m_animation);
    engine->Play(m_animation, engine->GetTime());
}

void KxOpMeasureTool::OnZoomAnimationEnded(KxOpAnimation* animation) {
    // Endings of other animations, and of one already moved to m_spentAnimation, stop here.
    if (!animation || animation != m_animation) return;
    // The engine is walking its animations: stopped, it drops this one itself, and the tool
    // frees it only once it is out.
    m_animation->state = KxOpAnimation::eStopped;
    // The spent slot holds one animation, so an earlier one gives up its reference before the
    // pointer is overwritten.
    if (m_spentAnimation) m_spentAnimation->Release();
    m_spentAnimation = m_animation;
    m_animation = nullptr;
    m_animating = false;
    m_kernel->BeginEdit(nullptr);
    SetNavigatorCamera(m_zoomViewer, m_endCamera);
    m_kernel->EndEdit();
    KxLVec3f window;
    // Projected only after the end camera is set, so that the cursor lands where the hover point
    // now appears. The conversion to whole pixels drops the fraction.
    if (m_zoomViewer && m_hoverValid && m_zoomViewer->WorldToWindow(m_hoverPoint, &window, false, false))
        SetCursorPos(m_zoomViewer, int32_t(window.x), int32_t(window.y));
}

bool KxOpMeasureTool::ZoomIn(KxOpKernelToolViewer* viewer) {
    const KxNvViewPoint* current = m_kernel->GetCurrentViewpoint();
    int32_t width = 0;
    int32_t height = 0;
    viewer->GetWindowSize(&width, &height);
    KxLVec3f window;
    // All the ways to fail come before the first member is changed, so a false result leaves the
    // saved camera and the zoom state as they were.
    if (!current || width <= 0 || height <= 0 || !viewer->WorldToWindow(m_hoverPoint, &window, false, false))
        return false;
    // Copied before the navigator moves: it is both the camera to return to and the start of the
    // animation.
    m_savedCamera = current->camera;
    KxNvCamera zoom = m_savedCamera;
    const double hx = width * m_zoomFactor;
    const double hy = height * m_zoomFactor;
    // The rectangle is in fractions of the window, centred on the hover point. With width 800,
    // factor 0.1 and window.x 400, hx is 80 and x runs from 320/800 = 0.4 to 480/800 = 0.6. Near
    // an edge it can reach below 0 or above 1.
    const KxLBox2f rect = {{(window.x - hx) / width, (window.y - hy) / height},
                           {(window.x + hx) / width, (window.y + hy) / height}};
    const KxLVec3f direction = KxLVec3fUnitOf(zoom.GetViewDir());
    const KxLVec3f offset = {m_hoverPoint.x - zoom.position.x, m_hoverPoint.y - zoom.position.y,
                             m_hoverPoint.z - zoom.position.z};
    // Depth is measured along the view direction, not straight to the point. From (0, 0, 10)
    // looking along (0, 0, -1), the point (3, 0, 2) has offset (3, 0, -8) and depth 8. Passed as
    // both depths, it fits the rectangle in the plane of the hover point.
    const double depth = KxLVec3fDot(&direction, &offset);
    zoom.FitRectangle(rect, depth, depth, double(width) / height);
    SetNavigatorCamera(viewer, zoom);
    StartZoomAnimation(m_savedCamera, zoom);
    m_zoomed = true;
    m_zoomViewer = viewer;
    return true;
}
