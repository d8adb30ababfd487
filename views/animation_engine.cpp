// The engine's update advances every playing animation by the same step. Observers and model
// calls may come back into the engine while it runs: a nested SetTime is ignored, and a removal is
// only marked (state 2) and carried out by the running update, so the animation list never
// shrinks under the update's walk.
#include "views/animation_engine.h"

#include <algorithm>
#include <cmath>

#include "kernel/element_item_path.h"
#include "runtime/component.h"
#include "scene/instance_link.h"
#include "views/animation.h"
#include "views/animation_interpolate.h"
#include "views/key_frame.h"
#include "views/view.h"

namespace {

// Init and Term share this component record, and IsInitialised hands out its initCount.
KxUComponent g_animation_engine_component;

// c mod period, the period itself for an exact positive multiple; a period of 0 holds at 0.
double WrapToPeriod(double c, double period) {
    if (period <= 0.0) return 0.0;
    // With a period of 5, a time of 12 gives 2, while 10 gives 5 and not 0, so a motion that lands
    // exactly on its end shows the end and not the start. A time of 0 stays 0.
    const double r = std::fmod(c, period);
    return r == 0.0 && c > 0.0 ? period : r;
}

bool IsViewAnimation(const KxOpAnimation* animation) {
    return dynamic_cast<const KxOpViewAnimation*>(animation) != nullptr;
}

bool IsSectionAnimation(const KxOpAnimation* animation) {
    return dynamic_cast<const KxOpSectionAnimation*>(animation) != nullptr;
}

// Applies an animation to a model other than the engine's without disturbing which key frame the
// animation last applied to the real one.
void ApplyElsewhere(KxOpAnimation* animation, KxOpModelInterface* model) {
    // Apply may move lastKeyFrame, and the next update against the engine's own model must still
    // find the value it left there.
    KxOpKeyFrame* last = animation->lastKeyFrame;
    animation->Apply(model);
    animation->lastKeyFrame = last;
}

// InverseOf and ProductOf turn the out-parameter calls into values, so that the pivot and capture
// formulas below can be written as one expression. The order of the factors matters.
KxLTransform3f InverseOf(const KxLTransform3f& t) {
    KxLTransform3f out;
    KxLTransform3f::Inverse(&t, &out);
    return out;
}

KxLTransform3f ProductOf(const KxLTransform3f& a, const KxLTransform3f& b) {
    KxLTransform3f out;
    KxLTransform3f::Product(&out, &a, &b);
    return out;
}

}  // namespace

KxOpAnimationObserver::~KxOpAnimationObserver() = default;
void KxOpAnimationObserver::OnTimeChanged(double) {}
void KxOpAnimationObserver::OnSetAdded(KxOpAnimSet*) {}
void KxOpAnimationObserver::OnAnimationAdded(KxOpAnimation*) {}
void KxOpAnimationObserver::OnAnimationEnded(KxOpAnimation*, double, double) {}
void KxOpAnimationObserver::OnAnimationRemoved(KxOpAnimation*) {}
void KxOpAnimationObserver::OnSetRemoved(KxOpAnimSet*) {}

void KxOpAnimationEngine::Init() {
    // The other components start only when this one's Init returns true, and Term mirrors the test
    // and stops them in reverse order, so the calls have to be paired.
    if (!KxUComponent::Init(&g_animation_engine_component, "KxOpAnimationEngine")) return;
    KxOpView::Init();
    KxOpElementItemPath::Init();
}

void KxOpAnimationEngine::Term() {
    if (!KxUComponent::Term(&g_animation_engine_component)) return;
    KxOpElementItemPath::Term();
    KxOpView::Term();
}

int32_t KxOpAnimationEngine::IsInitialised() {
    return g_animation_engine_component.initCount;
}

KxOpAnimationEngine::~KxOpAnimationEngine() {
    // Neither Forget nor an observer is called here. An owner that wants the model restored and
    // the removals reported calls RemoveAll first.
    for (int32_t i = 0; i < m_animations.GetLength(); ++i) m_animations[i]->Release();
    for (int32_t i = 0; i < m_sets.GetLength(); ++i) m_sets[i]->Release();
}

void KxOpAnimationEngine::Advance() {}

void KxOpAnimationEngine::OnTimeChanged(double time) {
    // The length is read anew on each turn, so an observer added from inside a callback still
    // hears this notification. The other notifications walk the list in the same way.
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers[i]->OnTimeChanged(time);
}

void KxOpAnimationEngine::OnSetAdded(KxOpAnimSet* set) {
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers[i]->OnSetAdded(set);
}

void KxOpAnimationEngine::OnAnimationAdded(KxOpAnimation* animation) {
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers[i]->OnAnimationAdded(animation);
}

void KxOpAnimationEngine::OnAnimationEnded(KxOpAnimation* animation, double time, double endTime) {
    for (int32_t i = 0; i < m_observers.GetLength(); ++i)
        m_observers[i]->OnAnimationEnded(animation, time, endTime);
}

void KxOpAnimationEngine::OnAnimationRemoved(KxOpAnimation* animation) {
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers[i]->OnAnimationRemoved(animation);
}

void KxOpAnimationEngine::OnSetRemoved(KxOpAnimSet* set) {
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers[i]->OnSetRemoved(set);
}

void KxOpAnimationEngine::AddObserver(KxOpAnimationObserver* observer) {
    // Nothing checks for duplicates: an observer added twice is told twice and needs two removals.
    // The engine takes no reference, so an observer has to be removed before it is destroyed.
    m_observers.PushBack(observer);
}

void KxOpAnimationEngine::RemoveObserver(KxOpAnimationObserver* observer) {
    const int32_t index = m_observers.IndexOf(observer);
    if (index >= 0) m_observers.EraseAt(index);
}

void KxOpAnimationEngine::SetTime(double newTime) {
    // The time given to a nested call is dropped, not queued.
    if (m_updating) return;
    m_updating = true;
    // The step may be 0: Refresh, AddAnimation and others pass m_time itself to have every state
    // applied again without moving anything.
    const double step = newTime - m_time;
    if (m_model) {
        // Each update rebuilds the picture from nothing. Without the resets, the transforms of
        // this update would pile on top of those of the last one.
        m_model->BeginUpdate(newTime);
        m_model->ResetTransforms();
        m_model->ResetAppearances();
    }
    // An observer may add animations during the walk; the ones present at its start are updated.
    KxUPtrVector<KxOpAnimation> current;
    // The pointers in this copy stay valid through the walk because removals are only marked while
    // m_updating is set.
    current.Assign(m_animations);
    for (int32_t i = 0; i < current.GetLength(); ++i) AdvanceAnimation(current[i], step);
    // The stopped animations go before EndUpdate, so that what Forget restores belongs to the same
    // model update as the new states.
    RemoveStopped();
    if (m_model) m_model->EndUpdate();
    // Until here m_time is still the time at the start of the step, and AdvanceAnimation works out
    // its end times from that. Observers of OnTimeChanged already read the new time.
    m_time = newTime;
    UpdatePlayback();
    OnTimeChanged(newTime);
    // Removals asked for after the animations were removed (by the last notifications).
    while (m_removalPending) {
        // RemoveStopped clears the pending flag before it notifies anyone, so the loop runs again
        // only if an observer asked for another removal during the pass. Each pass needs its own
        // model update, as the main one is closed.
        if (m_model) m_model->BeginUpdate(newTime);
        RemoveStopped();
        if (m_model) m_model->EndUpdate();
        UpdatePlayback();
    }
    m_updating = false;
}

// An animation's time runs in its play direction, so a step is added whether it is reversed or
// not. The tests are strict: with a duration of 5, a step that lands on 5 just shows the end, and
// only the next one counts as past it.
void KxOpAnimationEngine::AdvanceAnimation(KxOpAnimation* animation, double step) {
    double t = animation->time;
    if (animation->state == KxOpAnimation::ePlaying) {
        const double c = t + step;
        const double d = animation->duration;
        // The explicit end is tested before the duration and so wins over the repeat mode: with an
        // end of 3 and a duration of 5, a step to 6 ends at 3, even for a loop. The last argument
        // is the engine time at which the end was crossed: at engine time 10 with the animation at
        // 2, that is 3 + 10 - 2 = 11.
        if (animation->hasEnd && c > animation->end) {
            ReachEnd(animation, c, animation->end, animation->end + m_time - t);
            return;
        }
        if (d >= 0.0 && c > d) {
            Overrun(animation, c, t);
            return;
        }
        // A negative duration means unbounded. Such an animation can only end when reversed:
        // TurnAround makes its time negative, for example -4, and it runs up to the start at 0.
        if (d < 0.0 && animation->reversed && c > 0.0) {
            ReachEnd(animation, c, 0.0, m_time - t);
            return;
        }
        t = c;
    }
    // A paused animation comes here with its time unchanged. It has to be applied all the same,
    // because SetTime has just reset the model.
    GoOn(animation, t);
}

void KxOpAnimationEngine::GoOn(KxOpAnimation* animation, double t) {
    animation->SetTime(t);
    if (m_model) animation->Apply(m_model);
}

// Called only with a duration of at least 0 and c beyond it. The two looping modes never report an
// end from here; only an explicit end stops them.
void KxOpAnimationEngine::Overrun(KxOpAnimation* animation, double c, double t) {
    const double d = animation->duration;
    switch (animation->repeatMode) {
        case KxOpAnimation::eLoop:
            GoOn(animation, WrapToPeriod(c, d));
            return;
        case KxOpAnimation::eThereAndBack:
            // Already on the way back, so this is the real end. On the way out the animation turns
            // instead, and its time starts again from the turning point.
            if (animation->reversed) {
                ReachEnd(animation, c, d, d + m_time - t);
                return;
            }
            animation->reversed = 1;
            // With a duration of 5, a step from 4 to 7 leaves 2 on the way back. A step from 4 to
            // 12 leaves 7, which is past the way back as well, so the animation ends at once, 2 *
            // 5 - 4 = 6 after the start of the step.
            c -= d;
            if (c > d)
                ReachEnd(animation, c, d, 2.0 * d + m_time - t);
            else
                GoOn(animation, c);
            return;
        case KxOpAnimation::ePingPongLoop: {
            // A step of any length lands where the motion would be: whole cycles drop out, and the
            // direction flips once when the rest passes the turning point.
            const double r = WrapToPeriod(c, 2.0 * d);
            // With a duration of 5, c = 7 flips the direction and goes on at 2, while c = 12 is a
            // whole cycle plus 2 and keeps the direction. At c = 10 the rest is 10, not 0, so the
            // animation is flipped and stands at 5, the finish of the other leg.
            if (r > d) {
                animation->reversed = !animation->reversed;
                GoOn(animation, r - d);
            } else {
                GoOn(animation, r);
            }
            return;
        }
        default:
            ReachEnd(animation, c, d, d + m_time - t);
            return;
    }
}

// Here value is the animation time to report and hold, endTime the engine time of the crossing. A
// pausing action sets the state before the observers hear of the end, so an observer that resumes
// the animation is not overruled afterwards.
void KxOpAnimationEngine::ReachEnd(KxOpAnimation* animation, double c, double value, double endTime) {
    switch (animation->endAction) {
        case KxOpAnimation::ePauseAtEnd:
            GoOn(animation, value);
            animation->state = KxOpAnimation::ePaused;
            break;
        case KxOpAnimation::eRewindAndPause:
            // The animation goes back to 0, but the observers are still given the time at which it
            // ended.
            GoOn(animation, 0.0);
            animation->state = KxOpAnimation::ePaused;
            break;
        case KxOpAnimation::eStop:
            // Nothing is applied and no pending flag is needed: SetTime calls RemoveStopped after
            // the walk in any case.
            animation->state = KxOpAnimation::eStopped;
            break;
        default:
            // With any other end action the animation runs on past its end, and no end is
            // reported.
            GoOn(animation, c);
            return;
    }
    OnAnimationEnded(animation, value, endTime);
}

bool KxOpAnimationEngine::RemoveStopped() {
    // Cleared before any observer runs, so that a removal asked for during this pass sets it again
    // and is picked up by the loop in SetTime.
    m_removalPending = false;
    bool removed = false;
    // The raised depth makes any Refresh from an observer return at once. SetTime settles the
    // playback state after the pass.
    ++m_batchDepth;
    // Walking backwards keeps the indexes still to be visited valid when an entry is erased.
    for (int32_t i = m_animations.GetLength() - 1; i >= 0; --i) {
        if (i >= m_animations.GetLength()) continue;  // an observer removed several
        KxOpAnimation* animation = m_animations[i];
        if (animation->state != KxOpAnimation::eStopped) continue;
        animation->Forget(m_model);
        m_animations.EraseAt(i);
        // The reference is kept until the observers have heard of it.
        OnAnimationRemoved(animation);
        animation->Release();
        removed = true;
    }
    --m_batchDepth;
    if (removed) PurgeSets();
    return removed;
}

void KxOpAnimationEngine::EndBatch(bool apply) {
    // The depth never drops below 0, so a surplus EndBatch acts as a plain Refresh. With nested
    // batches only the outermost one refreshes.
    if (m_batchDepth > 0) --m_batchDepth;
    Refresh(apply);
}

// With apply, playback needs no call of its own, since SetTime updates it too. Inside a running
// update that SetTime is ignored, and the update brings playback in line itself.
void KxOpAnimationEngine::Refresh(bool apply) {
    if (m_batchDepth != 0) return;
    if (apply)
        SetTime(m_time);
    else
        UpdatePlayback();
}

int32_t KxOpAnimationEngine::IndexOf(const KxOpAnimation* animation) const {
    return m_animations.IndexOf(const_cast<KxOpAnimation*>(animation));
}

void KxOpAnimationEngine::AddAnimation(KxOpAnimation* animation) {
    // An animation already in the list is left as it is, with its time and state untouched.
    if (!animation || IndexOf(animation) >= 0) return;
    const bool view = IsViewAnimation(animation);
    // View animations are kept at the front of the list, with one place for a section animation
    // and one for the other kind, so only the first two entries need looking at.
    if (view && !m_animations.IsEmpty()) {
        int32_t replaced = -1;
        KxOpAnimation* first = m_animations[0];
        if (IsViewAnimation(first)) {
            // If the first entry is of the other kind, a view animation in second place must be of
            // the new one's kind. With a section animation at 0 and another view animation at 1,
            // adding one more of the latter replaces 1.
            if (IsSectionAnimation(first) == IsSectionAnimation(animation))
                replaced = 0;
            else if (m_animations.GetLength() > 1 && IsViewAnimation(m_animations[1]))
                replaced = 1;
        }
        if (replaced >= 0) {
            KxOpAnimation* old = m_animations[replaced];
            // The replaced animation is reported as ended at its own current time before its
            // removal is reported.
            OnAnimationEnded(old, old->time, m_time);
            // The observers may have removed it already.
            RemoveAnimation(old, true);
        }
    }
    animation->AddRef();
    if (view)
        m_animations.InsertAt(0, animation);
    else
        m_animations.PushBack(animation);
    // What an earlier run left behind is cleared before Prepare sees the model, so an animation
    // that is added again starts afresh.
    animation->lastKeyFrame = nullptr;
    animation->SetTime(0.0);
    if (m_model) animation->Prepare(m_model);
    animation->state = KxOpAnimation::ePlaying;
    UpdatePlayback();
    // Outside a batch the new animation shows before the observers hear of it. Added during an
    // update, it is not part of that walk and is first applied by the next SetTime.
    if (m_batchDepth == 0) SetTime(m_time);
    OnAnimationAdded(animation);
}

void KxOpAnimationEngine::AddSet(KxOpAnimSet* set) {
    if (!set) return;
    // The batch holds back the update after each animation, so the model is updated once for the
    // whole set.
    BeginBatch();
    for (int32_t i = 0; i < set->animations.GetLength(); ++i) AddAnimation(set->animations[i]);
    // A set that is already here still gets its missing animations back above; only the second
    // reference and the notification are left out.
    if (m_sets.IndexOf(set) < 0) {
        set->AddRef();
        m_sets.PushBack(set);
        OnSetAdded(set);
    }
    EndBatch(true);
}

void KxOpAnimationEngine::RemoveAnimation(KxOpAnimation* animation, bool purgeSets) {
    const int32_t index = IndexOf(animation);
    if (index >= 0) RemoveAnimationAt(index, purgeSets);
}

void KxOpAnimationEngine::RemoveAnimationAt(int32_t index, bool purgeSets) {
    // RemoveSet relies on this test: it passes the -1 that IndexOf gives for an animation that is
    // not in the engine.
    if (index < 0 || index >= m_animations.GetLength()) return;
    KxOpAnimation* animation = m_animations[index];
    animation->state = KxOpAnimation::eStopped;
    // During an update the state is enough of a mark. RemoveStopped then does the rest, and it
    // purges the sets whatever purgeSets says.
    if (m_updating) {
        m_removalPending = true;
        return;
    }
    animation->Forget(m_model);
    m_animations.EraseAt(index);
    // The model is brought up to date without the animation before the observers are told. The
    // engine's reference is held until after that call, so they still receive a live object.
    if (m_batchDepth == 0) SetTime(m_time);
    OnAnimationRemoved(animation);
    animation->Release();
    if (purgeSets) PurgeSets();
}

// An animation that also belongs to another set is removed as well. During an update the
// animations are only marked while the set goes at once, so observers hear of the set's removal
// first.
void KxOpAnimationEngine::RemoveSet(KxOpAnimSet* set) {
    if (!set) return;
    BeginBatch();
    for (int32_t i = 0; i < set->animations.GetLength(); ++i)
        RemoveAnimationAt(IndexOf(set->animations[i]), false);
    const int32_t index = m_sets.IndexOf(set);
    if (index >= 0) {
        m_sets.EraseAt(index);
        OnSetRemoved(set);
        set->Release();
    }
    EndBatch(true);
}

void KxOpAnimationEngine::RemoveAll() {
    if (m_updating) {
        // The running update removes, restores and reports them.
        for (int32_t i = 0; i < m_animations.GetLength(); ++i)
            m_animations[i]->state = KxOpAnimation::eStopped;
        m_removalPending = true;
        return;
    }
    BeginBatch();
    // The list is tested again on every turn, so an animation that an observer adds during the
    // loop is removed too.
    while (!m_animations.IsEmpty()) {
        KxOpAnimation* animation = m_animations[0];
        animation->state = KxOpAnimation::eStopped;
        animation->Forget(m_model);
        m_animations.EraseAt(0);
        OnAnimationRemoved(animation);
        animation->Release();
    }
    PurgeSets();
    while (!m_sets.IsEmpty()) {
        KxOpAnimSet* set = m_sets[m_sets.GetLength() - 1];
        m_sets.EraseAt(m_sets.GetLength() - 1);
        set->Release();
    }
    // Set before EndBatch, so that its update is a zero step at time 0 and leaves the model reset,
    // with nothing applied.
    m_time = 0.0;
    EndBatch(true);
    // Inside an outer batch EndBatch does not touch the playback state, so it is stopped here.
    if (m_playing) StopPlayback();
}

// A set is judged by the states of its animations, not by whether they are in the engine, so one
// paused or playing animation keeps it. An empty set goes. The index is checked again because
// OnSetRemoved may shorten the list.
void KxOpAnimationEngine::PurgeSets() {
    for (int32_t i = m_sets.GetLength() - 1; i >= 0; --i) {
        if (i >= m_sets.GetLength()) continue;
        KxOpAnimSet* set = m_sets[i];
        bool live = false;
        for (int32_t k = 0; k < set->animations.GetLength() && !live; ++k)
            live = set->animations[k]->state != KxOpAnimation::eStopped;
        if (live) continue;
        m_sets.EraseAt(i);
        OnSetRemoved(set);
        set->Release();
    }
}

// The model is told only when the answer changes, however often this is called.
void KxOpAnimationEngine::UpdatePlayback() {
    const bool some = HasPlaying();
    if (m_playing && !some)
        StopPlayback();
    else if (!m_playing && some)
        StartPlayback();
}

void KxOpAnimationEngine::StartPlayback() {
    // The flag is set before the model is called, so a call back into UpdatePlayback does not
    // start playback twice. StopPlayback keeps the same order.
    m_playing = true;
    if (m_model) m_model->StartPlayback();
}

void KxOpAnimationEngine::StopPlayback() {
    m_playing = false;
    if (m_model) m_model->StopPlayback();
}

// For an animation that is not in the engine, neither the command nor the refresh happens.
template <typename Each>
void KxOpAnimationEngine::ForOne(KxOpAnimation* animation, bool apply, Each each) {
    if (IndexOf(animation) < 0) return;
    each(animation);
    Refresh(apply);
}

// Animations of the set that are not in the engine keep their state. A null set runs no command,
// but the batch still ends with its refresh.
template <typename Each>
void KxOpAnimationEngine::ForSet(KxOpAnimSet* set, bool apply, Each each) {
    BeginBatch();
    for (int32_t i = 0; set && i < set->animations.GetLength(); ++i)
        if (IndexOf(set->animations[i]) >= 0) each(set->animations[i]);
    EndBatch(apply);
}

namespace {

// The state is set whatever it was. As RemoveStopped goes by state alone, resuming or pausing an
// animation that is only marked for removal keeps it in the engine.
void SetPlaying(KxOpAnimation* animation) {
    animation->state = KxOpAnimation::ePlaying;
}

void SetPaused(KxOpAnimation* animation) {
    animation->state = KxOpAnimation::ePaused;
}

// The animation stays at the same point of its path, now travelled the other way.
void TurnAround(KxOpAnimation* animation, bool reverse) {
    // Without this test, asking twice for the same direction would mirror the time and make the
    // animation jump.
    if ((animation->reversed != 0) == reverse) return;
    animation->reversed = reverse ? 1 : 0;
    // With a duration of 5, time 2 becomes 3. An unbounded animation counts as length 0, so 2
    // becomes -2 and runs up to its start at 0.
    animation->SetTime(std::max(animation->duration, 0.0) - animation->time);
}

}  // namespace

// The time is used only when the animation is added or was paused; one that is already playing
// keeps its own and is merely refreshed.
void KxOpAnimationEngine::Play(KxOpAnimation* animation, double time) {
    if (!animation) return;
    if (IndexOf(animation) < 0 || animation->state == KxOpAnimation::eStopped) {
        AddAnimation(animation);
        animation->SetTime(time);
    } else if (animation->state == KxOpAnimation::ePaused) {
        animation->SetTime(time);
        animation->state = KxOpAnimation::ePlaying;
    }
    // AddAnimation has started the animation at 0, so this update is what shows it at the
    // requested time.
    Refresh(true);
}

void KxOpAnimationEngine::Resume(KxOpAnimation* animation) {
    ForOne(animation, true, SetPlaying);
}

void KxOpAnimationEngine::ResumeSet(KxOpAnimSet* set) {
    ForSet(set, true, SetPlaying);
}

// Pausing changes no state that shows: only the playback follows.
void KxOpAnimationEngine::Pause(KxOpAnimation* animation) {
    ForOne(animation, false, SetPaused);
}

void KxOpAnimationEngine::PauseSet(KxOpAnimSet* set) {
    ForSet(set, false, SetPaused);
}

void KxOpAnimationEngine::Seek(KxOpAnimation* animation, double t) {
    // The refresh applies the new time at once, even to a paused animation.
    ForOne(animation, true, [t](KxOpAnimation* a) { a->SetLocalTime(t); });
}

void KxOpAnimationEngine::SeekSet(KxOpAnimSet* set, double t) {
    ForSet(set, true, [t](KxOpAnimation* a) { a->SetLocalTime(t); });
}

void KxOpAnimationEngine::SetReverse(KxOpAnimation* animation, bool reverse) {
    // No update is needed, as TurnAround leaves the animation at the same point of its path.
    ForOne(animation, false, [reverse](KxOpAnimation* a) { TurnAround(a, reverse); });
}

void KxOpAnimationEngine::SetSetReverse(KxOpAnimSet* set, bool reverse) {
    ForSet(set, false, [reverse](KxOpAnimation* a) { TurnAround(a, reverse); });
}

void KxOpAnimationEngine::SetEnd(KxOpAnimation* animation, double t) {
    // The zero step that follows tests the new end, so a playing animation already past it ends
    // now and not at the next SetTime.
    ForOne(animation, true, [t](KxOpAnimation* a) { a->SetEnd(t); });
}

void KxOpAnimationEngine::SetSetEnd(KxOpAnimSet* set, double t) {
    ForSet(set, true, [t](KxOpAnimation* a) { a->SetEnd(t); });
}

bool KxOpAnimationEngine::HasPlaying() const {
    for (int32_t i = 0; i < m_animations.GetLength(); ++i)
        if (m_animations[i]->state == KxOpAnimation::ePlaying) return true;
    return false;
}

bool KxOpAnimationEngine::HasPlayingSelectionAnimation() const {
    for (int32_t i = 0; i < m_animations.GetLength(); ++i)
        if (m_animations[i]->state == KxOpAnimation::ePlaying &&
            dynamic_cast<const KxOpSelectionAnimation*>(m_animations[i]))
            return true;
    return false;
}

bool KxOpAnimationEngine::Contains(const KxOpAnimation* animation) const {
    return m_model && IndexOf(animation) >= 0;
}

KxOpAnimation* KxOpAnimationEngine::FindAnimation(const char* internalName, const char16_t* userName) const {
    return KxOpFindAnimationByNames(m_animations, internalName, userName);
}

KxOpAnimation* KxOpAnimationEngine::FindAnimationById(const KxUIntVector& id) const {
    return KxOpFindAnimationById(m_animations, id);
}

// At engine time 10, an animation of play length 5 standing at 2 ends at 10 + 5 - 2 = 13. Only
// ends strictly ahead count, and of two equal ones the first in the list is given. A negative play
// length means no end and is skipped.
double KxOpAnimationEngine::GetNextEndTime(KxOpAnimation** animation) const {
    double best = -1.0;
    if (animation) *animation = nullptr;
    for (int32_t i = 0; i < m_animations.GetLength(); ++i) {
        KxOpAnimation* a = m_animations[i];
        if (a->state != KxOpAnimation::ePlaying) continue;
        const double length = a->GetPlayLength();
        if (length < 0.0) continue;
        const double at = m_time + length - a->time;
        if (at <= m_time || (best >= 0.0 && at >= best)) continue;
        best = at;
        if (animation) *animation = a;
    }
    return best;
}

double KxOpAnimationEngine::GetNextKeyTime() const {
    double best = -1.0;
    for (int32_t i = 0; i < m_animations.GetLength(); ++i) {
        const KxOpAnimation* a = m_animations[i];
        if (a->state != KxOpAnimation::ePlaying) continue;
        int32_t k = a->GetNextKeyIndex();
        if (k < 0) continue;
        double at = m_time + a->keyFrames[k]->time - a->time;
        // The key frame found may be the one the animation stands on, which is not ahead. Playing
        // forwards at engine time 10 and animation time 2, a key at 2 gives 10, so the following
        // one is taken: a key at 5 gives 13.
        if (at <= m_time) {
            k += a->reversed ? -1 : 1;
            if (k < 0 || k >= a->keyFrames.GetLength()) continue;
            at = m_time + a->keyFrames[k]->time - a->time;
        }
        if (best < 0.0 || at < best) best = at;
    }
    return best;
}

// An animation can stand on its end and still be playing because AdvanceAnimation ends it only
// once it is past. The out-parameter is left untouched when the answer is false.
bool KxOpAnimationEngine::IsAnimationAtEnd(KxOpAnimation** animation) const {
    for (int32_t i = 0; i < m_animations.GetLength(); ++i) {
        KxOpAnimation* a = m_animations[i];
        if (a->state != KxOpAnimation::ePlaying) continue;
        const double length = a->GetPlayLength();
        if (length < 0.0 || m_time + length - a->time != m_time) continue;
        if (animation) *animation = a;
        return true;
    }
    return false;
}

void KxOpAnimationEngine::NotifyAnimations(void* argument) {
    for (int32_t i = 0; i < m_animations.GetLength(); ++i) m_animations[i]->Notify(argument);
}

// The animations are applied in list order to a throwaway model that follows only the given
// occurrence, so the engine's own model and the animations' lastKeyFrame stay as they are. An
// empty range gives a default transform.
KxLTransform3f KxOpAnimationEngine::Accumulate(KxOaInstanceLink* centre, int32_t first, int32_t last,
                                               bool skipStopped) {
    KxOpAnimationEngineCenterModel model(centre);
    for (int32_t i = first; i < last; ++i) {
        KxOpAnimation* a = m_animations[i];
        if (!skipStopped || a->state != KxOpAnimation::eStopped) ApplyElsewhere(a, &model);
    }
    return model.accumulated;
}

bool KxOpAnimationEngine::GetSelectionAnimationTransform(KxOpAnimation* animation,
                                                         KxLTransform3f* transform) {
    auto* selection = dynamic_cast<KxOpSelectionAnimation*>(animation);
    const int32_t index = IndexOf(animation);
    // The selection must not be empty, because its first occurrence is the one followed below.
    if (!selection || selection->selection.IsEmpty() || index < 0) return false;
    KxOpKeyFrame* nextFrame = nullptr;
    double fraction = 0.0;
    bool sameAsLast = false;
    KxOpKeyFrame* currentFrame = selection->GetKeyFramePair(&nextFrame, &fraction, &sameAsLast);
    const auto* a = dynamic_cast<const KxOpSelectionKeyFrame*>(currentFrame);
    const auto* b = dynamic_cast<const KxOpSelectionKeyFrame*>(nextFrame);
    if (!a || !b || !a->hasPivot || !b->hasPivot) return false;
    KxLTransformComponents pivot;
    pivot.translation = a->components.centre;
    LerpVector(a->components.centre, b->components.centre, fraction, &pivot.translation);
    SlerpRotation(a->pivotRotation, b->pivotRotation, fraction, &pivot.rotation);
    KxLTransform3f frame;
    KxLTransform3f::SetFromComponents(&pivot, &frame);
    // The range starts at this animation and leaves out the earlier ones. CaptureSelectionKeyFrame
    // takes the later animations and this one's own part out of the pivot's rotation, and the
    // product here puts them back.
    const KxLTransform3f moved = Accumulate(selection->selection[0], index, m_animations.GetLength(), true);
    *transform = ProductOf(frame, moved);
    return true;
}

// Null options mean the defaults, whose channels of 0 take nothing from the model into a selection
// key frame.
KxOpKeyFrame* KxOpAnimationEngine::CaptureKeyFrame(KxOpAnimation* animation,
                                                   const KxOpSelectionCaptureOptions* options) {
    if (dynamic_cast<KxOpCameraAnimation*>(animation)) return CaptureCameraKeyFrame(animation);
    if (dynamic_cast<KxOpSectionAnimation*>(animation)) return CaptureSectionKeyFrame(animation);
    if (auto* selection = dynamic_cast<KxOpSelectionAnimation*>(animation))
        return CaptureSelectionKeyFrame(selection, options ? *options : KxOpSelectionCaptureOptions());
    return nullptr;
}

KxOpCameraKeyFrame* KxOpAnimationEngine::CaptureCameraKeyFrame(KxOpAnimation* animation) {
    if (!Contains(animation)) return nullptr;
    auto* frame = new KxOpCameraKeyFrame;
    frame->camera = m_model->GetCurrentView().GetViewPoint().camera;
    AddCaptured(animation, frame);
    return frame;
}

KxOpSectionKeyFrame* KxOpAnimationEngine::CaptureSectionKeyFrame(KxOpAnimation* animation) {
    if (!Contains(animation)) return nullptr;
    auto* frame = new KxOpSectionKeyFrame;
    frame->clipPlanes.Assign(m_model->GetCurrentView().GetClipPlanes());
    AddCaptured(animation, frame);
    return frame;
}

void KxOpAnimationEngine::AddCaptured(KxOpAnimation* animation, KxOpKeyFrame* frame) {
    // The time is set before the key frame joins, so AddKeyFrame already sees where it belongs.
    frame->time = animation->GetLocalTime();
    animation->AddKeyFrame(frame);
    if (m_batchDepth == 0) SetTime(m_time);
}

KxOpSelectionKeyFrame* KxOpAnimationEngine::CaptureSelectionKeyFrame(
    KxOpSelectionAnimation* animation, const KxOpSelectionCaptureOptions& options) {
    // The animation has to be in the engine, as its index splits the others into earlier and later
    // ones, and links[0] needs an entry.
    if (!Contains(animation) || animation->selection.IsEmpty()) return nullptr;
    const KxOpModelInterface::Links& links = animation->selection;
    m_model->BeginUpdate(m_time);
    auto* frame = new KxOpSelectionKeyFrame;
    // A channel is marked only if it was asked for and the model could give a value, so the key
    // frame never claims a colour or transparency it did not get.
    if ((options.channels & KxOpSelectionKeyFrame::eColour) && m_model->GetColour(links, &frame->colour))
        frame->channels |= KxOpSelectionKeyFrame::eColour;
    if ((options.channels & KxOpSelectionKeyFrame::eTransparency) &&
        m_model->GetTransparency(links, &frame->transparency))
        frame->channels |= KxOpSelectionKeyFrame::eTransparency;
    if (options.channels & KxOpSelectionKeyFrame::eTransform) {
        KxLTransform3f current;
        m_model->GetTransform(links, &current);
        // current = before, then this animation's part, then after.
        const int32_t index = IndexOf(animation);
        const KxLTransform3f before = Accumulate(links[0], 0, index, false);
        const KxLTransform3f after = Accumulate(links[0], index + 1, m_animations.GetLength(), false);
        // Both neighbours are divided out so that the key frame holds only what this animation
        // adds. With plain shifts along one axis, a current 6 with 1 before and 2 after leaves 3.
        const KxLTransform3f own = ProductOf(ProductOf(InverseOf(before), current), InverseOf(after));
        if (options.hasPivot) {
            // The user placed the pivot in the final picture, so the later animations are taken
            // out of it first. The centre comes from that result, the stored rotation from it with
            // this animation's own part removed as well.
            KxLTransform3f q = ProductOf(options.pivot, InverseOf(after));
            KxLVec3f centre;
            KxLTransform3f::GetTranslation(&q, &centre);
            KxLTransformComponents::SetFromTransformWithCentre(&frame->components, &own, &centre);
            const KxLTransform3f rest = ProductOf(q, InverseOf(own));
            KxLTransform3f::GetRotation(&rest, &frame->pivotRotation);
        } else {
            KxLTransformComponents::SetFromTransform(&frame->components, &own);
        }
        // The pivot belongs to the transform channel: without that channel options.hasPivot has no
        // effect.
        frame->hasPivot = options.hasPivot;
        frame->channels |= KxOpSelectionKeyFrame::eTransform;
    }
    // The model's update is closed first, because AddCaptured may call SetTime, which opens one of
    // its own.
    m_model->EndUpdate();
    AddCaptured(animation, frame);
    return frame;
}

// This gives a default transform and not the accumulated one, so what an animation reads here does
// not depend on those applied before it.
void KxOpAnimationEngineCenterModel::GetTransform(const Links&, KxLTransform3f* transform) {
    *transform = KxLTransform3f();
}

void KxOpAnimationEngineCenterModel::ApplyTransform(const Links& paths, bool,
                                                    const KxLTransform3f& transform) {
    // The paths may hold both the occurrence and one of its ancestors. Returning after the first
    // match counts the transform once.
    for (int32_t i = 0; i < paths.GetLength(); ++i) {
        if (!KxOaLinkIsAncestorOrSelf(paths[i], centre)) continue;
        KxLTransform3f::Multiply(&accumulated, &transform);
        return;
    }
}
