// The time mapping of an animation. The key index moves from where the last mapping left it, so
// playing forward costs one step per key frame passed, not a search from the start.
#include "views/animation.h"

#include <algorithm>
#include <cmath>

#include "kernel/model_action.h"
#include "views/key_frame.h"
#include "views/model_interface.h"

namespace {

// t mod cycle, the cycle itself for an exact positive multiple (its end shows, not its start).
double WrapToCycle(double t, double cycle) {
    // With a cycle of 4, a time of 9 gives 1, 4 gives 4 and 0 stays 0.
    const double e = std::fmod(t, cycle);
    return e == 0.0 && t > 0.0 ? cycle : e;
}

}  // namespace

KxOpAnimBase::~KxOpAnimBase() = default;

void KxOpAnimBase::Release() {
    // The count starts at 0, so a holder has to call AddRef before its Release can bring the count
    // back to 0.
    if (--referenceCount == 0) delete this;
}

bool KxOpAnimBase::HasNames(const char* internalName, const char16_t* userName) const {
    return KxUStrEqual(name.GetData(), internalName) && KxUWcsEqual(displayName.GetData(), userName);
}

KxOpAnimation::~KxOpAnimation() {
    for (int32_t i = 0; i < keyFrames.GetLength(); ++i) delete keyFrames[i];
}

bool KxOpAnimation::HasValidKeys() const {
    const int32_t n = keyFrames.GetLength();
    if (n == 0 || keyFrames[0]->time != 0.0) return false;
    for (int32_t i = 1; i < n; ++i)
        if (keyFrames[i]->time < keyFrames[i - 1]->time) return false;
    return true;
}

void KxOpAnimation::Apply(KxOpModelInterface* model) {
    if (!model) return;
    KxOpKeyFrame* next = nullptr;
    double fraction = 0.0;
    bool sameAsLast = false;
    KxOpKeyFrame* current = GetKeyFramePair(&next, &fraction, &sameAsLast);
    if (!current) return;
    current->Interpolate(this, next, fraction, sameAsLast, model);
    // Set only after the blend, so that Interpolate is told about the frame before this one; the
    // next call with the same frame gets sameAsLast true.
    lastKeyFrame = current;
}

void KxOpAnimation::Notify(void*) {}

void KxOpAnimation::Prepare(KxOpModelInterface*) {}

void KxOpAnimation::Restore(KxOpModelInterface*) {}

void KxOpAnimation::AddKeyFrame(KxOpKeyFrame* keyFrame) {
    if (!keyFrame) return;
    // The binary search relies on the list being in time order. Adding a frame at 1 to times 0, 1,
    // 1, 2 puts it at index 3, behind its equals.
    KxOpKeyFrame** position =
        std::upper_bound(keyFrames.Begin(), keyFrames.End(), keyFrame->time,
                         [](double t, const KxOpKeyFrame* frame) { return t < frame->time; });
    keyFrames.InsertAt(position, keyFrame);
}

// The raw time is stored as given; clamping and folding work on the local copy and end up in
// keyTime and keyIndex.
void KxOpAnimation::SetTime(double t) {
    time = t;
    const double d = duration;
    bool r = reversed != 0;
    if (d >= 0.0) {
        t = std::clamp(t, 0.0, d);
    } else if (t < 0.0) {
        // An unbounded animation has no start to clamp to, so a time of -3 is played as 3 in the
        // opposite direction.
        t = -t;
        r = !r;
    } else if (t == 0.0) {
        // Without this a reversed, unbounded animation without ping-pong would show its last key
        // time at 0, since the mirroring below turns 0 into the whole cycle.
        r = false;
    }
    const int32_t n = keyFrames.GetLength();
    const double last = GetLastKeyTime();
    // This also keeps a cycle of 0 away from fmod, which would return NaN.
    if (n == 0 || last == 0.0) {
        keyTime = 0.0;
        keyIndex = 0;
        return;
    }
    const double cycle = pingPong ? 2.0 * last : last;
    double e;
    if (d > 0.0) {
        // A bounded animation runs back from its duration before it is wrapped: at duration 10,
        // time 3 becomes 7.
        if (r) t = d - t;
        e = loop ? WrapToCycle(t, cycle) : std::min(t, cycle);
    } else {
        e = loop ? WrapToCycle(t, cycle) : std::min(t, cycle);
        // Without a duration to count back from, the position is mirrored inside the cycle: with a
        // cycle of 4, time 1 shows 3.
        if (r) e = cycle - e;
    }
    // Only the way back of a ping-pong goes beyond the last key: with the last key at 4 and a
    // cycle of 8, position 6 folds to 2.
    keyTime = e > last ? cycle - e : e;

    // The key frames may have changed since the last mapping, so the old index is brought into
    // range before it is used.
    int32_t i = std::clamp(keyIndex, 0, n - 1);
    // Both directions stop at the last frame not after the key time. For times 0, 2, 2, 4 and key
    // time 2 that is index 2, so the earlier of two equal frames is passed over.
    if (keyFrames[i]->time > keyTime) {
        while (i > 0 && keyFrames[i]->time > keyTime) --i;
    } else {
        while (i + 1 < n && keyFrames[i + 1]->time <= keyTime) ++i;
    }
    keyIndex = i;
}

void KxOpAnimation::SetLocalTime(double t) {
    // At duration 10, a reversed local time of 3 is stored as raw time 7, which SetTime turns back
    // into position 3. A negative duration counts as 0 here.
    SetTime(reversed ? std::max(duration, 0.0) - t : t);
}

double KxOpAnimation::GetLocalTime() const {
    return reversed ? std::max(duration, 0.0) - time : time;
}

KxOpKeyFrame* KxOpAnimation::GetKeyFramePair(KxOpKeyFrame** next, double* fraction, bool* sameAsLast) const {
    const int32_t n = keyFrames.GetLength();
    // An empty list ends here too, as index 0 is already outside it. The out parameters are not
    // written then, so a caller has to test the result first.
    if (keyIndex < 0 || keyIndex >= n) return nullptr;
    KxOpKeyFrame* current = keyFrames[keyIndex];
    *sameAsLast = current == lastKeyFrame;
    *next = current;
    *fraction = 0.0;
    // Up to the first key and on the last one there is nothing to blend with, so the frame is
    // paired with itself at fraction 0.
    if ((keyIndex == 0 && keyTime <= current->time) || keyIndex == n - 1) return current;
    KxOpKeyFrame* following = keyFrames[keyIndex + 1];
    // Between keys at 2 and 6, a key time of 3 gives a fraction of 1/4.
    const double span = following->time - current->time;
    *next = following;
    // Frames of equal time are passed by the mapping; a span of 0 is only met after an edit.
    *fraction = span > 0.0 ? (keyTime - current->time) / span : 0.0;
    return current;
}

int32_t KxOpAnimation::GetKeyIndexAt(double t) const {
    const int32_t n = keyFrames.GetLength();
    if (n <= 1 || t <= keyFrames[0]->time) return 0;
    KxOpKeyFrame* const* after =
        std::upper_bound(keyFrames.Begin(), keyFrames.End(), t,
                         [](double value, const KxOpKeyFrame* frame) { return value < frame->time; });
    // The search finds the first frame after t, and the one before it is the answer: for times 0,
    // 2, 2, 5 and t = 2 it finds index 3 and returns 2.
    return int32_t(after - keyFrames.Begin()) - 1;
}

double KxOpAnimation::GetLastKeyTime() const {
    const int32_t n = keyFrames.GetLength();
    return n ? keyFrames[n - 1]->time : 0.0;
}

int32_t KxOpAnimation::GetNextKeyIndex() const {
    const int32_t n = keyFrames.GetLength();
    if (keyIndex < 0 || keyIndex >= n) return -1;
    // For keys at 0, 2, 5 and key time 3 the current index is 1, which is itself the next key
    // backwards, while forwards it is 2. Exactly on key 2 the backward answer is 0, and on the
    // first key it becomes -1, meaning none.
    if (reversed) return keyFrames[keyIndex]->time >= keyTime ? keyIndex - 1 : keyIndex;
    if (keyIndex == 0 && keyTime < keyFrames[0]->time) return 0;
    return keyIndex + 1 < n ? keyIndex + 1 : -1;
}

double KxOpAnimation::GetPlayLength() const {
    // The order of the tests matters: a set end wins even over an unbounded duration or a looping
    // mode.
    if (hasEnd) return end;
    if (duration < 0.0) return -1.0;
    if (repeatMode == eOnce) return duration;
    // Started forwards, a duration of 5 plays 10, out and back; started reversed, only the way
    // back of 5 is left.
    if (repeatMode == eThereAndBack) return reversed ? duration : 2.0 * duration;
    return -1.0;
}

void KxOpAnimation::SetEnd(double t) {
    hasEnd = true;
    // Takes a local time and keeps a raw one, converted with the direction and duration of this
    // moment; set those first. Reversed at duration 10, an end of 4 is stored as 6.
    end = reversed ? std::max(duration, 0.0) - t : t;
}

void KxOpAnimation::SetUnbounded() {
    // With looping on, SetTime wraps past the last key instead of holding there.
    loop = true;
    duration = -1.0;
}

void KxOpAnimation::ComputeDuration() {
    // Reads pingPong, so that has to be set before the call: a last key at 4 gives 4, or 8 with
    // the way back.
    duration = GetLastKeyTime() * (pingPong ? 2.0 : 1.0);
    loop = false;
}

double KxOpAnimation::SetDuration(double newDuration, double oldDuration) {
    // The reference may be longer than this animation, as when a set scales its members together.
    // Going from 10 to 5, a member of duration 4 becomes 2.
    const double c = oldDuration == -1.0 ? duration : oldDuration;
    if (c <= 0.0 || newDuration < 0.0) return 0.0;
    const double scale = newDuration / c;
    for (int32_t i = 0; i < keyFrames.GetLength(); ++i) {
        KxOpKeyFrame* frame = keyFrames[i];
        // A key exactly at the reference takes the new duration itself, so rounding cannot leave
        // it just before or after the end.
        frame->time = frame->time == c ? newDuration : scale * frame->time;
    }
    const double before = duration;
    if (before == c) {
        duration = newDuration;
        return before;
    }
    duration = scale * duration;
    return duration;
}

void KxOpAnimation::Reset(KxOpModelInterface* model) {
    // Cleared so that the next Apply does not report its frame as already applied.
    lastKeyFrame = nullptr;
    SetTime(0.0);
    if (model) Prepare(model);
}

void KxOpAnimation::Forget(KxOpModelInterface* model) {
    // Restore runs before the pointer is cleared, so an override can still see which frame was
    // applied last.
    if (model) Restore(model);
    lastKeyFrame = nullptr;
}

void KxOpAnimation::Clear() {
    for (int32_t i = 0; i < keyFrames.GetLength(); ++i) delete keyFrames[i];
    keyFrames.Resize(0);
    // It would otherwise point at a deleted frame. The names, the id and the reference count are
    // left as they are.
    lastKeyFrame = nullptr;
    time = keyTime = duration = end = 0.0;
    keyIndex = 0;
    hasEnd = pingPong = loop = false;
    repeatMode = eOnce;
    endAction = eKeepPlaying;
    reversed = 0;
    state = eStopped;
}

KxOpSavedViewKeyFrame* KxOpAnimation::FindViewKeyFrame(int32_t index) const {
    for (int32_t i = 0; i < keyFrames.GetLength(); ++i) {
        // Frames of other types are skipped, whatever their position in the list.
        auto* frame = dynamic_cast<KxOpSavedViewKeyFrame*>(keyFrames[i]);
        if (frame && frame->viewIndex == index) return frame;
    }
    return nullptr;
}

KxOpAnimSet::~KxOpAnimSet() {
    for (int32_t i = 0; i < animations.GetLength(); ++i) animations[i]->Release();
}

void KxOpAnimSet::Add(KxOpAnimation* animation) {
    if (!animation) return;
    // An animation added twice holds two references, and the destructor releases it twice to
    // match.
    animation->AddRef();
    animations.PushBack(animation);
}

double KxOpAnimSet::GetDuration() const {
    double longest = 0.0;
    for (int32_t i = 0; i < animations.GetLength(); ++i) {
        const double d = animations[i]->duration;
        // One unbounded member makes the whole set unbounded: 3, -1, 8 gives -1.
        if (d < 0.0) return d;
        longest = std::max(longest, d);
    }
    return longest;
}

void KxOpAnimSet::SetDuration(double newDuration) {
    // Read once before the loop, which changes the durations it is computed from; a shared
    // reference keeps the members in proportion.
    const double reference = GetDuration();
    for (int32_t i = 0; i < animations.GetLength(); ++i) animations[i]->SetDuration(newDuration, reference);
}

double KxOpAnimSet::GetLocalTime() const {
    return animations.IsEmpty() ? 0.0 : animations[0]->GetLocalTime();
}

bool KxOpAnimSet::IsReversed() const {
    return !animations.IsEmpty() && animations[0]->reversed != 0;
}

int32_t KxOpAnimSet::GetState() const {
    int32_t state = KxOpAnimation::eStopped;
    // The state values are ordered playing 0, paused 1, stopped 2, so a single playing member
    // makes the set count as playing.
    for (int32_t i = 0; i < animations.GetLength(); ++i) state = std::min(state, animations[i]->state);
    return state;
}

void KxOpAnimSet::SetRepeatMode(int32_t mode) {
    for (int32_t i = 0; i < animations.GetLength(); ++i) animations[i]->repeatMode = mode;
}

void KxOpAnimSet::SetEndAction(int32_t action) {
    for (int32_t i = 0; i < animations.GetLength(); ++i) animations[i]->endAction = action;
}

KxOpAnimation* KxOpAnimSet::Find(const char* internalName, const char16_t* userName) const {
    return KxOpFindAnimationByNames(animations, internalName, userName);
}

KxOpAnimation* KxOpAnimSet::FindById(const KxUIntVector& other) const {
    return KxOpFindAnimationById(animations, other);
}

KxOpAnimation* KxOpFindAnimationByNames(const KxUPtrVector<KxOpAnimation>& animations,
                                        const char* internalName, const char16_t* userName) {
    for (int32_t i = 0; i < animations.GetLength(); ++i)
        if (animations[i]->HasNames(internalName, userName)) return animations[i];
    return nullptr;
}

KxOpAnimation* KxOpFindAnimationById(const KxUPtrVector<KxOpAnimation>& animations, const KxUIntVector& id) {
    for (int32_t i = 0; i < animations.GetLength(); ++i)
        if (animations[i]->HasId(id)) return animations[i];
    return nullptr;
}

void KxOpSelectionAnimation::Show(KxOpModelInterface* model) {
    if (model) model->SetHidden(selection, false);
}

void KxOpSelectionAnimation::Hide(KxOpModelInterface* model) {
    if (model) model->SetHidden(selection, true);
}

void KxOpSelectionAnimation::FilterPaths(KxOpModelAction& action) {
    // The action receives the address of the selection, so occurrences it removes are also gone
    // for later Show and Hide calls.
    action.FilterLinks(&selection);
}
