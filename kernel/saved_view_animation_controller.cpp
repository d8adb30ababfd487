// The document's tour player and recorder. A recording is a saved animation item built frame by
// frame; each frame's speeds describe the way to the next, so replaying it takes the time the
// user took.
#include "kernel/saved_view_animation_controller.h"

#include <cmath>

#include "kernel/auto_lock.h"
#include "kernel/global_props.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_viewer.h"
#include "kernel/node_overrides_element.h"
#include "kernel/view_settings.h"
#include "math/rotation.h"
#include "math/vector.h"
#include "runtime/timer.h"
#include "storage/guid.h"
#include "viewer/viewpoint.h"
#include "views/anim_view.h"
#include "views/animation.h"
#include "views/cut_view.h"
#include "views/group_item.h"
#include "views/saved_views_element.h"
#include "views/view.h"
#include "views/view_watcher.h"

namespace {

// A two-state button's status joins one value of each pair: switched on and possible is 4 | 1 = 5,
// switched off and impossible is 8 | 2 = 10.
enum : int32_t { eToggleOn = 4, eToggleOff = 8, ePossible = 1, eImpossible = 2 };
// The record button's answers are the same sums written out: 5 is on and possible, 9 off and
// possible, 10 off and impossible. Change them together with the pairs above.
enum : int32_t { eRecording = 5, eMayRecord = 9, eMayNotRecord = 10 };

// The angle in radians between two rotations.
double AngleBetween(const KxLRotation& a, const KxLRotation& b) {
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped to get the shorter angle. Both rotations must be of unit length.
    const double dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    // Rounding can lift the dot product of two equal rotations just above 1, where acos gives NaN,
    // hence the clamp. A dot of 0.7071 gives 2 * 0.7854, about 1.571 radians or 90 degrees.
    return 2.0 * std::acos(dot > 1.0 ? 1.0 : dot);
}

KxOpSavedItem* ViewWatcherAnimation(KxOpKernelEx* kernel) {
    KxOpViewWatcher* watcher = kernel ? kernel->GetViewWatcher() : nullptr;
    return watcher ? watcher->GetCurrentAnimation() : nullptr;
}

// Interaction is read from the progressive frames the primary viewer still has to draw. Without a
// kernel or viewer the answer is false, which makes Notify record the view change as a pause.
bool IsInInteraction(KxOpKernelEx* kernel) {
    KxOpKernelViewer* viewer = kernel ? kernel->GetPrimaryViewer() : nullptr;
    return viewer && viewer->renderTraversal.progressiveFramesLeft > 0;
}

}  // namespace

KxOpSavedViewAnimationController::KxOpSavedViewAnimationController(KxOpKernelEx* kernel)
    : KxOpAnimationController(kernel ? kernel->GetAnimationEngine() : nullptr),
      KxOpStateWatcher(kernel, eWatchMask),
      m_kernel(kernel),
      m_clock(KxUTime::Now) {
    // NotifyElementClass tells these two classes apart by pointer: the first marks the tour as out
    // of date, the second can add a frame to a recording.
    if (KxOpElementClass* views = KxOpSavedViewsElement::GetClass()) AddElementClassWatch(views);
    if (KxOpElementClass* overrides = KxOpNodeOverridesElement::GetClass()) AddElementClassWatch(overrides);
}

KxOpSavedViewAnimationController::~KxOpSavedViewAnimationController() {
    Detach();
}

// The first call starts a recording with one frame of the present view, so that the next frame has
// a predecessor to carry its speeds; the second call stores the recording. Both name counters
// restart at 0 for each recording.
void KxOpSavedViewAnimationController::ToggleRecording() {
    if (m_recording) {
        FinishRecording();
        return;
    }
    m_recording = std::make_unique<KxOpAnimView>();
    m_recording->SetGuid(KxUGuid::NewGuid());
    m_paused = 0;
    m_pauseCounter = 0;
    m_frameCounter = 0;
    m_clock(&m_lastFrameTime);
    m_recording->AppendChild(NewFrameView());
}

// Builds the recording in a fixed order: measure the time, add the optional pause, capture the
// view, set the speeds on the item before it, then append. SetFrameSpeeds takes the last child as
// its starting point, so appending the view earlier would compare it with itself.
void KxOpSavedViewAnimationController::RecordFrame(bool asPause) {
    if (!m_kernel || !m_recording || m_paused) return;
    const double elapsed = SecondsSinceLastFrame();
    // SetFrameSpeeds divides by this time, so a second notice with the same time stamp must not
    // get through.
    if (elapsed == 0.0) return;
    if (asPause) AddPause(elapsed);
    KxOpView* view = NewFrameView();
    SetFrameSpeeds(*m_recording, *view, elapsed);
    // Stamped after the capture, so the time spent on NewFrameView is not counted in the next
    // interval.
    m_clock(&m_lastFrameTime);
    m_recording->AppendChild(view);
}

// Returns a new view which the caller hands to AppendChild. Without a kernel it carries only a
// guid and a name; a missing viewpoint or plane set leaves the view's own defaults in place.
KxOpView* KxOpSavedViewAnimationController::NewFrameView() {
    auto* view = new KxOpView;
    view->SetGuid(KxUGuid::NewGuid());
    KxUString name;
    // The counter is padded to four digits and starts at 0, so without a prefix the first frames
    // are Frame0000 and Frame0001.
    name.Format(u"%ls%04d", m_framePrefix.GetLength() ? m_framePrefix.GetData() : u"Frame", m_frameCounter++);
    view->SetName(name.GetData());
    if (m_kernel) {
        if (const KxNvViewPoint* viewpoint = m_kernel->GetCurrentViewpoint())
            view->GetValue().GetViewPoint() = *viewpoint;
        if (const KxOaClipPlaneSet* planes = m_kernel->GetClipPlanes())
            view->GetValue().GetClipPlanes() = *planes;
        // The two options are read at each frame, so changing them during a recording takes effect
        // from the next frame on.
        m_kernel->CaptureViewOverrides(view, KxOpGlobalProps::GetSaveHideRequired(),
                                       KxOpGlobalProps::GetOverrideMaterial(), 0, nullptr);
    }
    return view;
}

// A pause is a cut item whose delay is the time to wait. Its number is separate from the frame
// numbers and not padded: without a prefix the first is XXX0.
void KxOpSavedViewAnimationController::AddPause(double seconds) {
    if (!m_recording) return;
    auto* cut = new KxOpCutView;
    cut->SetGuid(KxUGuid::NewGuid());
    cut->delay = seconds;
    KxUString name;
    name.Format(u"%ls%d", m_pausePrefix.GetLength() ? m_pausePrefix.GetData() : u"XXX", m_pauseCounter++);
    cut->SetName(name.GetData());
    m_recording->AppendChild(cut);
}

void KxOpSavedViewAnimationController::SetFrameSpeeds(KxOpAnimView& recording, const KxOpView& v,
                                                      double seconds) {
    const int32_t count = recording.GetChildCount();
    // Speeds belong to a view. When the last item is not one, such as the cut a pause has just
    // added, nothing is written and the new view is not tied to the earlier one by a speed.
    if (count == 0 || recording.GetChild(count - 1)->GetTypeId() != KxOpSavedItem::eTypeView) return;
    auto* last = static_cast<KxOpView*>(recording.GetChild(count - 1));
    KxNvViewPoint& from = last->GetValue().GetViewPoint();
    const KxNvViewPoint& to = const_cast<KxOpView&>(v).GetValue().GetViewPoint();
    const KxLVec3f step = {to.camera.position.x - from.camera.position.x,
                           to.camera.position.y - from.camera.position.y,
                           to.camera.position.z - from.camera.position.z};
    // A camera that moves 6 units in 2 seconds gets a linear speed of 3. The angular speed is
    // found the same way, in radians per second.
    const double distance = KxLVec3fLength(&step);
    from.linear = distance / seconds;
    from.angular = AngleBetween(from.camera.rotation, to.camera.rotation) / seconds;
    // Marks both speeds as set on the view, keeping the mask bits it already has.
    from.mask |= KxNvViewPoint::eLinear | KxNvViewPoint::eAngular;
    const KxOaClipPlaneSet& fromPlanes = last->GetValue().GetClipPlanes();
    const KxOaClipPlaneSet& toPlanes = const_cast<KxOpView&>(v).GetValue().GetClipPlanes();
    // The planes are looked at only when the camera has kept exactly the same position, since its
    // own linear speed is then 0 and would give the replay no duration for a moving clip plane.
    if (distance != 0.0 || !fromPlanes.SameClipping(toPlanes)) return;
    KxLPlane3f a[6];
    KxLPlane3f b[6];
    const int32_t na = fromPlanes.GetActivePlanes(a);
    const int32_t nb = toPlanes.GetActivePlanes(b);
    // Planes are paired by index up to the shorter list. Distances are comparable only along the
    // same normal, so pairs whose normals differ at all are passed over. Distances of 5 and 2 over
    // 1.5 seconds give a speed of 2.
    for (int32_t i = 0; i < na && i < nb; ++i) {
        if (a[i].normal.x != b[i].normal.x || a[i].normal.y != b[i].normal.y ||
            a[i].normal.z != b[i].normal.z)
            continue;
        // A plane moving either way is a speed: a negative one would run the tour's key times backwards.
        from.linear = std::fabs(a[i].distance - b[i].distance) / seconds;
    }
}

void KxOpSavedViewAnimationController::RebuildAnimation() {
    // During a recording this Stop leads to FinishRecording, which calls RebuildAnimation again.
    // The nesting ends there, because m_recording is already empty and the inner Stop goes to the
    // base class.
    Stop();
    KxOpAnimView* current = m_kernel ? m_kernel->GetCurrentAnimation() : nullptr;
    if (!current || current->GetChildCount() < 1) {
        SetAnimSet(nullptr);
    } else {
        auto* tour = new KxOpSavedViewAnimation;
        // This reference is held until the Release below on both branches, so the tour stays valid
        // while it is built, counted and handed over.
        tour->AddRef();
        // The kernel needs no check here, as current can be non-null only when there is one.
        tour->Build(*current, m_kernel->GetPrimaryViewer());
        tour->endAction = KxOpAnimation::ePauseAtEnd;
        if (tour->GetKeyFrameCount() < 2) {
            SetAnimSet(nullptr);
        } else {
            SetAnimation(tour);
        }
        tour->Release();
    }
    // Clearing the mark and noting the source, even when no tour came out, is what lets Notify see
    // later whether the tour is still up to date.
    m_savedViewsChanged = 0;
    m_sourceItem = ViewWatcherAnimation(m_kernel);
}

KxOpSavedViewAnimation* KxOpSavedViewAnimationController::GetRecordingAnimation() const {
    KxOpAnimSet* set = GetAnimSet();
    if (!set || set->animations.IsEmpty()) return nullptr;
    // Only the first animation of the set is considered; one of another type gives null.
    return dynamic_cast<KxOpSavedViewAnimation*>(set->animations[0]);
}

// While recording the answer is yes, as the same command must be able to end it. Otherwise a tour
// that is playing or paused refuses, because only a stopped set or none at all will do.
bool KxOpSavedViewAnimationController::CanRecord(bool* recording) const {
    if (recording) *recording = m_recording != nullptr;
    if (m_recording) return true;
    return !GetAnimSet() || GetAnimSet()->GetState() == KxOpAnimation::eStopped;
}

// Serves both as the permission check before RunAction and as the source of the status answers, so
// its numbers must match those in RunAction. Only 2, 4 and 6 can set toggle. Command 3 is handled
// in Command and counts as refused here.
bool KxOpSavedViewAnimationController::IsPlaybackQuery(int32_t command, bool* toggle) {
    *toggle = false;
    switch (command) {
        case 0:
            return CanRewind();
        case 1:
            return CanStepBack();
        case 2:
            return CanPlay(toggle);
        case 4:
            return IsStarted(toggle);
        case 5:
            return CanPause();
        case 6:
            return CanPlayBackward(toggle);
        case 7:
            return CanStepForward();
        case 8:
            return CanGoToEnd();
        default:
            return false;
    }
}

void KxOpSavedViewAnimationController::RunAction(int32_t command) {
    switch (command) {
        case 0:
            Rewind();
            break;
        case 1:
            StepBack();
            break;
        case 2:
            Play();
            break;
        case 4:
            TogglePause();
            break;
        case 5:
            Stop();
            break;
        case 6:
            PlayBackward();
            break;
        case 7:
            StepForward();
            break;
        case 8:
            GoToEnd();
            break;
        default:
            break;
    }
}

// The status may be null. A refused action returns false and leaves it untouched; a performed one
// sets it to 0, and a status question always returns true.
bool KxOpSavedViewAnimationController::Command(int32_t command, int32_t* status, void*) {
    int32_t unused = 0;
    int32_t& out = status ? *status : unused;
    if (command == 3) {
        bool recording = false;
        if (!CanRecord(&recording)) return false;
        ToggleRecording();
        out = 0;
        return true;
    }
    if (command >= 0 && command <= 8) {
        bool toggle = false;
        // The queries are the overrides below, so while recording only 4 (pause or resume) and 5
        // (finish) get past this point.
        if (!IsPlaybackQuery(command, &toggle)) return false;
        RunAction(command);
        out = 0;
        return true;
    }
    if (command >= 10 && command <= 18) {
        const int32_t asked = command - 10;
        if (asked == 3) {
            bool recording = false;
            const bool may = CanRecord(&recording);
            out = recording ? eRecording : (may ? eMayRecord : eMayNotRecord);
            return true;
        }
        bool toggle = false;
        const bool possible = IsPlaybackQuery(asked, &toggle);
        if (asked == 2 || asked == 4 || asked == 6) {
            // Command 14 asks about 4: a paused recording answers 4 | 1 = 5, a running one 8 | 1 =
            // 9.
            out = (toggle ? eToggleOn : eToggleOff) | (possible ? ePossible : eImpossible);
        } else {
            out = possible ? eStatusPossible : eStatusImpossible;
        }
        return true;
    }
    // Numbers outside the ranges above are accepted without doing anything: 19 answers
    // eStatusImpossible, and 9, negative numbers and those above 19 answer 0.
    out = command == 19 ? eStatusImpossible : 0;
    return true;
}

bool KxOpSavedViewAnimationController::CanStepBack() {
    return !m_recording && KxOpAnimationController::CanStepBack();
}

bool KxOpSavedViewAnimationController::CanPause() {
    // True throughout a recording, since the command it permits calls Stop and that is how the
    // recording is finished.
    return m_recording || KxOpAnimationController::CanPause();
}

bool KxOpSavedViewAnimationController::IsStarted(bool* paused) {
    if (!m_recording) return KxOpAnimationController::IsStarted(paused);
    if (paused) *paused = m_paused != 0;
    return true;
}

bool KxOpSavedViewAnimationController::CanPlay(bool* playingForward) {
    if (!m_recording) return KxOpAnimationController::CanPlay(playingForward);
    // The flag is written even on refusal, so the caller never reads a stale value.
    if (playingForward) *playingForward = false;
    return false;
}

bool KxOpSavedViewAnimationController::CanPlayBackward(bool* playingBackward) {
    if (!m_recording) return KxOpAnimationController::CanPlayBackward(playingBackward);
    if (playingBackward) *playingBackward = false;
    return false;
}

bool KxOpSavedViewAnimationController::CanRewind() {
    return !m_recording && KxOpAnimationController::CanRewind();
}

bool KxOpSavedViewAnimationController::CanGoToEnd() {
    return !m_recording && KxOpAnimationController::CanGoToEnd();
}

bool KxOpSavedViewAnimationController::CanStepForward() {
    return !m_recording && KxOpAnimationController::CanStepForward();
}

// Pausing a recording adds nothing; it only makes RecordFrame and the notices ignore changes.
// Resuming adds a short cut and a fresh frame of wherever the view is by then.
void KxOpSavedViewAnimationController::TogglePause() {
    if (!m_recording) {
        KxOpAnimationController::TogglePause();
        return;
    }
    m_paused = m_paused ? 0 : 1;
    if (m_paused) return;
    // A token delay replaces the real length of the break. The cut also separates the frames
    // before and after it, so no speed is worked out across the break.
    AddPause(0.001);
    // RecordFrame is not used for the resuming frame, as it would measure the time since the last
    // frame and so include the break.
    m_clock(&m_lastFrameTime);
    m_recording->AppendChild(NewFrameView());
}

void KxOpSavedViewAnimationController::Play() {
    // Command has already refused this through CanPlay; the test here covers direct calls. The
    // methods below do likewise.
    if (!m_recording) KxOpAnimationController::Play();
}

void KxOpSavedViewAnimationController::PlayBackward() {
    if (!m_recording) KxOpAnimationController::PlayBackward();
}

void KxOpSavedViewAnimationController::Rewind() {
    if (!m_recording) KxOpAnimationController::Rewind();
}

void KxOpSavedViewAnimationController::GoToEnd() {
    if (!m_recording) KxOpAnimationController::GoToEnd();
}

void KxOpSavedViewAnimationController::StepBack() {
    if (!m_recording) KxOpAnimationController::StepBack();
}

void KxOpSavedViewAnimationController::StepForward() {
    if (!m_recording) KxOpAnimationController::StepForward();
}

void KxOpSavedViewAnimationController::Stop() {
    if (m_recording) {
        FinishRecording();
        return;
    }
    KxOpAnimationController::Stop();
}

void KxOpSavedViewAnimationController::FinishRecording() {
    // Taken out of the member first, so that the Stop inside RebuildAnimation finds no recording
    // and does not come back here.
    std::unique_ptr<KxOpAnimView> recording = std::move(m_recording);
    // The result is kept because EndWatch may be called only to match a BeginWatch that returned
    // 1.
    const bool watching = BeginWatch(0, eCurrentAnimation, nullptr) == 1;
    const KxOpFolderItem* root = m_kernel ? m_kernel->GetSavedViewsRoot() : nullptr;
    KxUString name;
    // Takes the lowest free number: with prefix Tour and Tour1 and Tour2 present, the name is
    // Tour3. Without a saved-views root the first name is used unchecked.
    for (int32_t number = 1;; ++number) {
        name.Format(u"%ls%d", m_animationPrefix.GetLength() ? m_animationPrefix.GetData() : u"", number);
        if (!root || !root->FindByTypeAndName(KxOpSavedItem::eTypeAnimation, name.GetData())) break;
    }
    recording->SetName(name.GetData());
    KxOpElementClass* record = KxOpCurrentAnimationElement::GetClass();
    if (m_kernel && record) {
        // The lock lasts to the end of this block and its registration is needed to get the
        // element for editing. If there is no kernel, class or element, the recording is dropped
        // unsaved.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, m_kernel, 0, nullptr);
        if (auto* element = static_cast<KxOpCurrentAnimationElement*>(
                m_kernel->GetElementForEdit(record->index, lock.GetRegistration()))) {
            KxOpAnimView& animation = element->GetAnimation();
            animation.Assign(*recording);
            animation.loop = recording->loop;
            animation.smooth = recording->smooth;
        }
    }
    recording.reset();
    if (watching) EndWatch(1, 0);
    // The tour is built from the kernel's current animation, not from the recording, so this must
    // follow the edit above.
    RebuildAnimation();
}

double KxOpSavedViewAnimationController::SecondsSinceLastFrame() const {
    int64_t now = 0;
    // Both stamps have to come from the same clock for the difference to mean anything, so
    // SetClock should not be called between two frames.
    m_clock(&now);
    return KxUTime::SecondsBetween(now, m_lastFrameTime);
}

// Recording and playback are handled independently, so one notice can do both. For the recording a
// view change comes first, and a notice adds at most one frame.
void KxOpSavedViewAnimationController::Notify(uint32_t flags, int32_t) {
    if (m_recording && !m_paused && (flags & 0x1000100)) {
        if (flags & eCurrentView) {
            // A view that changes during navigation is a movement with speeds; one that changes
            // otherwise is a jump, stored as a wait followed by the new view.
            RecordFrame(!IsInInteraction(m_kernel));
        } else if ((flags & 0x1000000) && KxOpGlobalProps::GetOverrideMaterial()) {
            RecordFrame(true);
        }
    }
    if (flags & eCurrentAnimation) {
        KxOpAnimationEngine* engine = GetEngine();
        const bool active = engine && engine->GetAnimationCount() > 0;
        KxOpSavedItem* current = ViewWatcherAnimation(m_kernel);
        // An existing tour is kept unless saved views have changed or the view watcher names
        // another animation. A watcher with no animation is not by itself a reason to rebuild.
        if (!active || m_savedViewsChanged || (current && current != m_sourceItem)) RebuildAnimation();
    }
}

void KxOpSavedViewAnimationController::NotifyElementClass(KxOpElementClass* elementClass, uint32_t, int32_t) {
    if (elementClass && elementClass == KxOpSavedViewsElement::GetClass()) {
        // Only a mark: the rebuild waits for the next eCurrentAnimation notice, so a series of
        // saved-view changes costs one rebuild.
        m_savedViewsChanged = 1;
    } else if (elementClass && elementClass == KxOpNodeOverridesElement::GetClass()) {
        if (m_recording && !m_paused && KxOpGlobalProps::GetSaveHideRequired()) RecordFrame(true);
    }
}
