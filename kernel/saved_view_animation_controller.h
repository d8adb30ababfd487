#pragma once
#include <cstdint>
#include <memory>

#include "kernel/state_watcher.h"
#include "runtime/string.h"
#include "views/animation_controller.h"

class KxOpAnimView;
class KxOpKernelEx;
class KxOpSavedItem;
class KxOpSavedViewAnimation;
class KxOpView;

// The document's player of its current saved-view animation, and its recorder of new ones from
// the user's navigation: while recording, every change of the current view (and of the hidden
// objects or materials, as the options ask) becomes a frame whose speeds reach the next one, and
// the playback commands are refused. Commands are numbered as the host's buttons.
class KX_API KxOpSavedViewAnimationController : public KxOpAnimationController, public KxOpStateWatcher {
public:
    enum : uint32_t { eWatchMask = 0x1000900, eCurrentView = 0x100, eCurrentAnimation = 0x800 };
    enum : int32_t { eStatusPossible = 17, eStatusImpossible = 18 };
    // Time stamps of frames; the tests replace it.
    using Clock = void (*)(int64_t* stamp);

    explicit KxOpSavedViewAnimationController(KxOpKernelEx* kernel);
    ~KxOpSavedViewAnimationController() override;

    using KxOpAnimationController::GetState;

    void ToggleRecording();
    // A frame (after a pause of the time since the last one, asPause) unless paused, without a
    // kernel or when no time has passed.
    void RecordFrame(bool asPause);
    KxOpView* NewFrameView();
    void AddPause(double seconds);
    // The last item of the recording moves to v in seconds: its linear and angular speeds.
    static void SetFrameSpeeds(KxOpAnimView& recording, const KxOpView& v, double seconds);
    // The tour of the document's current animation, or none with fewer than two key frames.
    void RebuildAnimation();
    // Commands 0-8 act, 10-18 ask the status of command n - 10; false when refused.
    bool Command(int32_t command, int32_t* status, void* extra);
    KxOpSavedViewAnimation* GetRecordingAnimation() const;
    bool CanRecord(bool* recording) const;

    bool CanStepBack() override;
    bool CanPause() override;
    bool IsStarted(bool* paused) override;
    bool CanPlay(bool* playingForward) override;
    bool CanPlayBackward(bool* playingBackward) override;
    bool CanRewind() override;
    bool CanGoToEnd() override;
    bool CanStepForward() override;
    void TogglePause() override;
    void Play() override;
    void PlayBackward() override;
    void Rewind() override;
    void GoToEnd() override;
    void StepBack() override;
    void StepForward() override;
    // While recording, the recording is finished into the current animation.
    void Stop() override;

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;

    bool IsRecording() const { return m_recording != nullptr; }
    const KxOpAnimView* GetRecording() const { return m_recording.get(); }
    bool IsRecordingPaused() const { return m_paused != 0; }
    KxOpSavedItem* GetSourceItem() const { return m_sourceItem; }
    void SetFramePrefix(const char16_t* prefix) { m_framePrefix.Assign(prefix); }
    void SetPausePrefix(const char16_t* prefix) { m_pausePrefix.Assign(prefix); }
    void SetAnimationPrefix(const char16_t* prefix) { m_animationPrefix.Assign(prefix); }
    void SetClock(Clock clock) { m_clock = clock; }

private:
    void FinishRecording();
    double SecondsSinceLastFrame() const;
    bool IsPlaybackQuery(int32_t command, bool* toggle);
    void RunAction(int32_t command);

    KxOpKernelEx* m_kernel;
    KxOpSavedItem* m_sourceItem = nullptr;  // not owned
    int32_t m_savedViewsChanged = 0;
    std::unique_ptr<KxOpAnimView> m_recording;
    uint8_t m_paused = 0;
    int64_t m_lastFrameTime = 0;
    int32_t m_pauseCounter = 0;
    int32_t m_frameCounter = 0;
    KxUString m_framePrefix;
    KxUString m_pausePrefix;
    KxUString m_animationPrefix;
    Clock m_clock;
};
