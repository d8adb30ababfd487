// Controllers answer from the set's animations as the engine left them; the cached time and state
// only decide what the observers are told.
#include "views/animation_controller.h"

#include "views/animation.h"

// Turns player commands such as play, pause, step and seek into calls on an animation engine, and
// passes changes of time and state on to observers. The commands do not report their own results:
// the engine calls back, its callbacks end in Refresh, and that compares the virtual GetTime and
// GetState with the cached values. SetAnimSet is the exception and notifies directly. One
// controller drives the single set it holds, the other shows the engine's own time.
KxOpAnimationControllerObserver::~KxOpAnimationControllerObserver() = default;

void KxOpAnimationControllerObserver::OnControllerTimeChanged() {}

void KxOpAnimationControllerObserver::OnControllerStateChanged() {}

KxOpAnimationControllerBase::KxOpAnimationControllerBase(KxOpAnimationEngine* engine) : m_engine(engine) {
    if (m_engine) m_engine->AddObserver(this);
}

KxOpAnimationControllerBase::~KxOpAnimationControllerBase() {
    // The derived part is already gone here and GetTime and GetState are pure virtual again, so
    // the engine must not call back between the derived destructor and this line.
    if (m_engine) m_engine->RemoveObserver(this);
}

void KxOpAnimationControllerBase::OnTimeChanged(double) {
    Refresh();
}

void KxOpAnimationControllerBase::OnAnimationAdded(KxOpAnimation*) {
    Refresh();
}

void KxOpAnimationControllerBase::OnAnimationEnded(KxOpAnimation*, double, double) {
    Refresh();
}

void KxOpAnimationControllerBase::OnAnimationRemoved(KxOpAnimation*) {
    Refresh();
}

void KxOpAnimationControllerBase::Refresh() {
    // Time goes out before state, so during a time callback GetState may already differ from
    // GetCachedState.
    if (GetTime() != m_cachedTime) NotifyTimeChanged();
    if (GetState() != m_cachedState) NotifyStateChanged();
}

void KxOpAnimationControllerBase::NotifyTimeChanged() {
    // Cached before the calls, so an observer that causes another Refresh is not told the same
    // change again.
    m_cachedTime = GetTime();
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers[i]->OnControllerTimeChanged();
}

void KxOpAnimationControllerBase::NotifyStateChanged() {
    m_cachedState = GetState();
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers[i]->OnControllerStateChanged();
}

void KxOpAnimationControllerBase::AddControllerObserver(KxOpAnimationControllerObserver* observer) {
    // Duplicates are kept: an observer added twice is told twice and needs two removals.
    m_observers.PushBack(observer);
}

void KxOpAnimationControllerBase::RemoveControllerObserver(KxOpAnimationControllerObserver* observer) {
    const int32_t index = m_observers.IndexOf(observer);
    if (index >= 0) m_observers.EraseAt(index);
}

KxOpAnimationController::KxOpAnimationController(KxOpAnimationEngine* engine)
    : KxOpAnimationControllerBase(engine) {}

KxOpAnimationController::~KxOpAnimationController() {
    if (m_set) m_set->Release();
}

void KxOpAnimationController::SetAnimSet(KxOpAnimSet* set) {
    KxOpAnimationEngine* engine = GetEngine();
    // Done while m_set still names the old set, so callbacks raised by the removal read an object
    // that is still referenced. Giving the same set again takes it out of the engine too.
    if (m_set && engine) engine->RemoveSet(m_set);
    if (set) set->AddRef();
    if (m_set) m_set->Release();
    m_set = set;
    // Called without the comparison in Refresh, so observers hear of a new set even when it reads
    // 0 and stopped like the last one.
    NotifyTimeChanged();
    NotifyStateChanged();
}

void KxOpAnimationController::SetAnimation(KxOpAnimation* animation) {
    // No AddRef here: the set starts at count 0 and SetAnimSet takes the controller's reference.
    KxOpAnimSet* set = new KxOpAnimSet;
    set->Add(animation);
    SetAnimSet(set);
}

void KxOpAnimationController::SetTime(double time) {
    KxOpAnimationEngine* engine = GetEngine();
    if (!m_set || !engine) return;
    engine->BeginBatch();
    // A stopped set is added and paused first, so that it stays at the given time instead of
    // running on: 2.5 gives state 1 and time 2.5. A playing or paused set skips this. The time is
    // not clamped here; the step commands and GoToEnd do that before calling.
    if (m_set->GetState() == KxOpAnimation::eStopped) {
        engine->AddSet(m_set);
        engine->PauseSet(m_set);
    }
    engine->SeekSet(m_set, time);
    engine->EndBatch(true);
}

double KxOpAnimationController::GetTime() {
    if (!m_set || m_set->GetState() == KxOpAnimation::eStopped) return 0.0;
    return m_set->GetLocalTime();
}

int32_t KxOpAnimationController::GetState() {
    return m_set ? m_set->GetState() : KxOpAnimation::eStopped;
}

bool KxOpAnimationController::IsActive() {
    return GetState() != KxOpAnimation::eStopped;
}

double KxOpAnimationController::GetDuration() {
    if (!m_set) return 0.0;
    // A negative duration marks an unbounded set and is reported as 0. GoToEnd and StepForward
    // must tell the two apart, so they read the set's own duration.
    const double duration = m_set->GetDuration();
    return duration < 0.0 ? 0.0 : duration;
}

bool KxOpAnimationController::CanStepBack() {
    return CanPlayDirection(true, nullptr);
}

bool KxOpAnimationController::CanPause() {
    return IsActive();
}

bool KxOpAnimationController::IsStarted(bool* paused) {
    const int32_t state = GetState();
    if (paused) *paused = state == KxOpAnimation::ePaused;
    return state != KxOpAnimation::eStopped;
}

bool KxOpAnimationController::CanPlay(bool* playingForward) {
    return CanPlayDirection(false, playingForward);
}

bool KxOpAnimationController::CanPlayBackward(bool* playingBackward) {
    return CanPlayDirection(true, playingBackward);
}

bool KxOpAnimationController::CanRewind() {
    return CanPlayDirection(true, nullptr);
}

bool KxOpAnimationController::CanGoToEnd() {
    // The first test is false without a set, so m_set is read only when held.
    return CanPlayDirection(false, nullptr) && m_set->GetDuration() >= 0.0;
}

bool KxOpAnimationController::CanStepForward() {
    return CanPlayDirection(false, nullptr);
}

void KxOpAnimationController::TogglePause() {
    KxOpAnimationEngine* engine = GetEngine();
    if (!m_set || !engine) return;
    engine->Advance();
    const int32_t state = m_set->GetState();
    if (state == KxOpAnimation::ePlaying) {
        engine->PauseSet(m_set);
    } else if (state == KxOpAnimation::ePaused) {
        engine->ResumeSet(m_set);
    }
}

void KxOpAnimationController::Play() {
    PlayDirection(false);
}

void KxOpAnimationController::PlayBackward() {
    PlayDirection(true);
}

void KxOpAnimationController::Rewind() {
    SetTime(0.0);
}

void KxOpAnimationController::GoToEnd() {
    if (!m_set) return;
    const double duration = m_set->GetDuration();
    if (duration >= 0.0) SetTime(duration);
}

void KxOpAnimationController::StepBack() {
    if (!m_set) return;
    // From 0.5 with a step of 1 this gives -0.5, raised to 0. A stopped set counts as being at 0,
    // so stepping back enters it paused there.
    const double t = GetTime() - GetStep();
    SetTime(t < 0.0 ? 0.0 : t);
}

void KxOpAnimationController::StepForward() {
    if (!m_set) return;
    double t = GetTime() + GetStep();
    const double duration = m_set->GetDuration();
    // From 4.5 with a step of 1 and a duration of 5, t is 5.5 and is cut to 5. An unbounded set
    // has no cap.
    if (duration >= 0.0 && duration < t) t = duration;
    SetTime(t);
}

void KxOpAnimationController::Stop() {
    KxOpAnimationEngine* engine = GetEngine();
    if (m_set && engine) engine->RemoveSet(m_set);
}

void KxOpAnimationController::PlayDirection(bool backward) {
    KxOpAnimationEngine* engine = GetEngine();
    if (!m_set || !engine) return;
    engine->Advance();
    // Set before the state is acted on, so a stopped set enters the engine with its direction
    // already chosen. A set that is playing needs nothing more.
    engine->SetSetReverse(m_set, backward);
    const int32_t state = m_set->GetState();
    if (state == KxOpAnimation::ePaused) {
        engine->ResumeSet(m_set);
    } else if (state == KxOpAnimation::eStopped) {
        engine->AddSet(m_set);
    }
}

bool KxOpAnimationController::CanPlayDirection(bool backward, bool* playing) {
    if (playing) *playing = false;
    if (!m_set) return false;
    const int32_t state = m_set->GetState();
    const KxOpAnimation* first = m_set->animations.GetLength() > 0 ? m_set->animations[0] : nullptr;
    // The first animation speaks for the direction of the whole set. Playing the asked way already
    // answers true, wherever the time stands.
    const bool sameWay = state == KxOpAnimation::ePlaying && first && (first->reversed != 0) == backward;
    if (playing) *playing = sameWay;
    if (sameWay) return true;
    if (backward) {
        // Backward needs a set that is in the engine and away from 0; a stopped set can only go
        // forward.
        if (state == KxOpAnimation::eStopped || !first) return false;
        return first->GetLocalTime() != 0.0;
    }
    if (state == KxOpAnimation::eStopped) return true;
    return first->GetLocalTime() != m_set->GetDuration();
}

KxOpAnimationEngineController::KxOpAnimationEngineController(KxOpAnimationEngine* engine, double duration)
    : KxOpAnimationControllerBase(engine), m_duration(duration) {}

void KxOpAnimationEngineController::SetTime(double time) {
    // Moves the engine's clock rather than one set, with no clamp to m_duration.
    if (GetEngine()) GetEngine()->SetTime(time);
}

double KxOpAnimationEngineController::GetTime() {
    return GetEngine() ? GetEngine()->GetTime() : 0.0;
}

int32_t KxOpAnimationEngineController::GetState() {
    const KxOpAnimationEngine* engine = GetEngine();
    // One playing animation is enough for playing; paused means the engine has animations and none
    // plays.
    if (!engine || engine->GetAnimationCount() == 0) return KxOpAnimation::eStopped;
    return engine->HasPlaying() ? KxOpAnimation::ePlaying : KxOpAnimation::ePaused;
}

bool KxOpAnimationEngineController::IsStarted(bool* paused) {
    if (paused) *paused = false;
    return false;
}

bool KxOpAnimationEngineController::CanPlay(bool* playingForward) {
    if (playingForward) *playingForward = false;
    return false;
}

bool KxOpAnimationEngineController::CanPlayBackward(bool* playingBackward) {
    if (playingBackward) *playingBackward = false;
    return false;
}
