#pragma once
#include <cstdint>

#include "math/transform.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "views/anon_view.h"
#include "views/model_interface.h"

class KxOaInstanceLink;
class KxOpAnimation;
class KxOpAnimSet;
class KxOpCameraKeyFrame;
class KxOpKeyFrame;
class KxOpSectionKeyFrame;
class KxOpSelectionAnimation;
class KxOpSelectionKeyFrame;

// Hears what the engine does; every operation does nothing unless overridden.
class KX_API KxOpAnimationObserver {
public:
    virtual ~KxOpAnimationObserver();
    virtual void OnTimeChanged(double time);
    virtual void OnSetAdded(KxOpAnimSet* set);
    virtual void OnAnimationAdded(KxOpAnimation* animation);
    virtual void OnAnimationEnded(KxOpAnimation* animation, double time, double endTime);
    virtual void OnAnimationRemoved(KxOpAnimation* animation);
    virtual void OnSetRemoved(KxOpAnimSet* set);
};

// What a selection key frame is captured with: its channels (the selection key frame's bits) and,
// with hasPivot, the pivot frame the user placed.
struct KX_API KxOpSelectionCaptureOptions {
    bool hasPivot = false;
    KxLTransform3f pivot;
    uint32_t channels = 0;
};

// Plays animations against a model. It never reads a clock: each SetTime advances every playing
// animation by the change of time, handles ends by repeat mode and end action, has every
// animation apply its state and removes the stopped ones. Without a model it still keeps time,
// states and notifications. Re-entrant updates are ignored; removals asked for during an update
// are carried out by it.
class KX_API KxOpAnimationEngine {
public:
    // The component "KxOpAnimationEngine": the saved views and the element item paths first.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpAnimationEngine() = default;
    KxOpAnimationEngine(const KxOpAnimationEngine&) = delete;
    KxOpAnimationEngine& operator=(const KxOpAnimationEngine&) = delete;
    // The references go without anything being restored.
    virtual ~KxOpAnimationEngine();

    // Brings the time up to date before a command; the engine itself has no clock.
    virtual void Advance();
    // Each notification tells every observer, in registration order.
    virtual void OnTimeChanged(double time);
    virtual void OnSetAdded(KxOpAnimSet* set);
    virtual void OnAnimationAdded(KxOpAnimation* animation);
    virtual void OnAnimationEnded(KxOpAnimation* animation, double time, double endTime);
    virtual void OnAnimationRemoved(KxOpAnimation* animation);
    virtual void OnSetRemoved(KxOpAnimSet* set);

    void AddObserver(KxOpAnimationObserver* observer);
    void RemoveObserver(KxOpAnimationObserver* observer);  // the first occurrence

    void SetTime(double newTime);
    void BeginBatch() { ++m_batchDepth; }
    // At depth 0: the update with apply, else only the playback state.
    void EndBatch(bool apply);
    void Refresh(bool apply);

    // A view animation goes in front, ending an earlier one of its family; others go last.
    void AddAnimation(KxOpAnimation* animation);
    void AddSet(KxOpAnimSet* set);
    void RemoveAnimation(KxOpAnimation* animation, bool purgeSets);
    void RemoveAnimationAt(int32_t index, bool purgeSets);
    void RemoveSet(KxOpAnimSet* set);
    // Every animation stopped, restored, removed and reported, every set released, the time 0.
    void RemoveAll();
    void PurgeSets();  // sets without animations, or with only stopped ones, go

    void UpdatePlayback();
    void StartPlayback();
    void StopPlayback();
    void Play(KxOpAnimation* animation, double time);
    void Resume(KxOpAnimation* animation);
    void ResumeSet(KxOpAnimSet* set);
    void Pause(KxOpAnimation* animation);
    void PauseSet(KxOpAnimSet* set);
    // Times and ends in the play direction.
    void Seek(KxOpAnimation* animation, double t);
    void SeekSet(KxOpAnimSet* set, double t);
    void SetReverse(KxOpAnimation* animation, bool reverse);
    void SetSetReverse(KxOpAnimSet* set, bool reverse);
    void SetEnd(KxOpAnimation* animation, double t);
    void SetSetEnd(KxOpAnimSet* set, double t);

    bool HasPlaying() const;
    bool HasPlayingSelectionAnimation() const;
    bool Contains(const KxOpAnimation* animation) const;  // and a model is set
    KxOpAnimation* FindAnimation(const char* internalName, const char16_t* userName) const;
    KxOpAnimation* FindAnimationById(const KxUIntVector& id) const;
    // The engine time of the next end among playing bounded animations; -1 when none.
    double GetNextEndTime(KxOpAnimation** animation) const;
    double GetNextKeyTime() const;  // -1 when none
    bool IsAnimationAtEnd(KxOpAnimation** animation) const;
    void NotifyAnimations(void* argument);
    // Where the animation's pivot is now, moved by this and the later animations; false unless
    // it is a selection animation in the engine whose current two frames carry a pivot.
    bool GetSelectionAnimationTransform(KxOpAnimation* animation, KxLTransform3f* transform);

    // New key frames from the model's state at the animation's local time; null when the
    // animation is not here, without a model, or for a class without a capture.
    KxOpKeyFrame* CaptureKeyFrame(KxOpAnimation* animation, const KxOpSelectionCaptureOptions* options);
    KxOpCameraKeyFrame* CaptureCameraKeyFrame(KxOpAnimation* animation);
    KxOpSectionKeyFrame* CaptureSectionKeyFrame(KxOpAnimation* animation);
    KxOpSelectionKeyFrame* CaptureSelectionKeyFrame(KxOpSelectionAnimation* animation,
                                                    const KxOpSelectionCaptureOptions& options);

    double GetTime() const { return m_time; }
    int32_t GetBatchDepth() const { return m_batchDepth; }
    KxOpModelInterface* GetModel() const { return m_model; }
    void SetModel(KxOpModelInterface* model) { m_model = model; }  // not owned
    int32_t GetAnimationCount() const { return m_animations.GetLength(); }
    KxOpAnimation* GetAnimation(int32_t index) const { return m_animations[index]; }
    int32_t IndexOf(const KxOpAnimation* animation) const;
    int32_t GetSetCount() const { return m_sets.GetLength(); }
    KxOpAnimSet* GetSet(int32_t index) const { return m_sets[index]; }
    bool IsPlaybackStarted() const { return m_playing; }
    bool IsUpdating() const { return m_updating; }

private:
    // The parts of an update.
    void AdvanceAnimation(KxOpAnimation* animation, double step);
    void Overrun(KxOpAnimation* animation, double c, double t);
    void ReachEnd(KxOpAnimation* animation, double c, double value, double endTime);
    void GoOn(KxOpAnimation* animation, double t);
    // The key frame joins the animation at its local time; the state shows at once unless batched.
    void AddCaptured(KxOpAnimation* animation, KxOpKeyFrame* frame);
    // Removes, restores and reports every stopped animation; true when one went.
    bool RemoveStopped();
    // The transforms that the animations first to last (exclusive) give the occurrence; stopped
    // ones left out when asked.
    KxLTransform3f Accumulate(KxOaInstanceLink* centre, int32_t first, int32_t last, bool skipStopped);
    // A command on one animation, or on the set's animations in the engine inside a batch; then the
    // update (apply) or only the playback state.
    template <typename Each>
    void ForOne(KxOpAnimation* animation, bool apply, Each each);
    template <typename Each>
    void ForSet(KxOpAnimSet* set, bool apply, Each each);

    double m_time = 0.0;
    int32_t m_batchDepth = 0;
    KxOpModelInterface* m_model = nullptr;
    KxUPtrVector<KxOpAnimation> m_animations;  // one reference each
    KxUPtrVector<KxOpAnimSet> m_sets;          // one reference each
    KxUPtrVector<KxOpAnimationObserver> m_observers;
    bool m_playing = false;
    bool m_updating = false;
    bool m_removalPending = false;  // stopped animations wait for the running update
};

// A model that only follows one occurrence: the transforms that reach it (applied to it or to an
// ancestor) collect in accumulated; its view is its own and everything else does nothing.
class KX_API KxOpAnimationEngineCenterModel : public KxOpModelInterface {
public:
    explicit KxOpAnimationEngineCenterModel(KxOaInstanceLink* link) : centre(link) {}

    void BeginUpdate(double) override {}
    KxOpAnonView GetCurrentView() override { return view; }
    void SetCurrentView(const KxOpAnonView& value) override { view.Assign(value); }
    void ApplyElementRecords(const KxUPtrVector<KxOpOverrideHandle>&) override {}
    void ShowRedlines(const KxOpRedlineList&) override {}
    void GetTransform(const Links& selection, KxLTransform3f* transform) override;
    void ApplyTransform(const Links& paths, bool interpolate, const KxLTransform3f& transform) override;
    void ResetTransforms() override { accumulated = KxLTransform3f(); }
    bool GetColour(const Links&, KxLVec3f*) override { return false; }
    void SetColour(const Links&, const KxLVec3f&) override {}
    void ResetColours() override {}
    bool GetTransparency(const Links&, double*) override { return false; }
    void SetTransparency(const Links&, double) override {}
    void ResetTransparencies() override {}
    void ResetAppearances() override {}
    void SetHidden(const Links&, bool) override {}
    void EndUpdate() override {}
    void StartPlayback() override {}
    void StopPlayback() override {}

    KxOaInstanceLink* centre;
    KxOpAnonView view;
    KxLTransform3f accumulated;
};
