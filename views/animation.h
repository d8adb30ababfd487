#pragma once
#include <cstdint>
#include <memory>

#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/clip_plane.h"
#include "viewer/camera.h"

class KxOaInstanceLink;
class KxOaViewer;
class KxOpAnimView;
class KxOpKeyFrame;
class KxOpModelAction;
class KxOpModelInterface;
class KxOpSavedViewKeyFrame;
class KxOpView;

// The counted base of animations and animation sets, with their names and id. Holders take and
// release references; the release that brings the count to 0 deletes the object.
class KX_API KxOpAnimBase {
public:
    KxOpAnimBase() = default;
    KxOpAnimBase(const KxOpAnimBase&) = delete;
    KxOpAnimBase& operator=(const KxOpAnimBase&) = delete;
    virtual ~KxOpAnimBase();

    void AddRef() { ++referenceCount; }
    void Release();
    // Both names equal (null-safe, an absent name differs from an empty one), or the id lists
    // equal element by element.
    bool HasNames(const char* internalName, const char16_t* userName) const;
    bool HasId(const KxUIntVector& other) const { return id.Equals(other); }

    int32_t referenceCount = 0;
    KxUString8 name;
    KxUString displayName;
    KxUIntVector id;
};

// A time line of key frames (owned, in time order) and the mapping of its raw time onto it. The
// engine advances the raw time; SetTime maps it (clamped, looped, ping-pong, reversed) to the key
// time and the key frame at or before it, and Apply has that frame blend towards the next one.
class KX_API KxOpAnimation : public KxOpAnimBase {
public:
    enum RepeatMode : int32_t { eOnce = 0, eLoop = 1, eThereAndBack = 2, ePingPongLoop = 3 };
    enum EndAction : int32_t { eKeepPlaying = 0, ePauseAtEnd = 1, eRewindAndPause = 2, eStop = 3 };
    enum State : int32_t { ePlaying = 0, ePaused = 1, eStopped = 2 };

    KxOpAnimation() = default;
    ~KxOpAnimation() override;  // the key frames go with it

    // At least one key frame, the first at time 0, times never decreasing.
    virtual bool HasValidKeys() const;
    // The current key frame blends towards the next one; nothing when the key index is outside
    // the key frames or without a model.
    virtual void Apply(KxOpModelInterface* model);
    virtual void Notify(void* argument);
    // When the animation enters the engine or is reset, and when it leaves it; nothing here.
    virtual void Prepare(KxOpModelInterface* model);
    virtual void Restore(KxOpModelInterface* model);

    // Owned from now on; placed after every key frame of an equal or smaller time.
    void AddKeyFrame(KxOpKeyFrame* keyFrame);
    void SetTime(double t);
    // Times in the play direction: from the end when reversed.
    void SetLocalTime(double t);
    double GetLocalTime() const;
    // The current key frame (null when the key index is outside the key frames), the one it blends
    // towards and how far; sameAsLast tells whether it was applied last.
    KxOpKeyFrame* GetKeyFramePair(KxOpKeyFrame** next, double* fraction, bool* sameAsLast) const;
    int32_t GetKeyIndexAt(double t) const;  // the last key frame not after t; 0 up to the first
    double GetLastKeyTime() const;          // 0 without key frames
    int32_t GetNextKeyIndex() const;        // in the play direction; -1 when none
    // The end when one is set; else the length of one play, -1 for loops and unbounded ones.
    double GetPlayLength() const;
    void SetEnd(double t);
    void SetUnbounded();
    void ComputeDuration();
    // Scales every key time and the duration by newDuration / oldDuration (-1: the duration);
    // nothing and 0 for a reference of 0 or less or a negative new duration.
    double SetDuration(double newDuration, double oldDuration);
    void Reset(KxOpModelInterface* model);
    void Forget(KxOpModelInterface* model);
    void Clear();  // every field of the animation to its initial value, the key frames deleted
    KxOpSavedViewKeyFrame* FindViewKeyFrame(int32_t index) const;

    int32_t GetKeyFrameCount() const { return keyFrames.GetLength(); }
    KxOpKeyFrame* GetKeyFrame(int32_t index) const { return keyFrames[index]; }

    double time = 0.0;
    double keyTime = 0.0;
    int32_t keyIndex = 0;
    double duration = 0.0;  // negative: unbounded
    bool hasEnd = false;
    double end = 0.0;
    int32_t repeatMode = eOnce;
    int32_t endAction = eKeepPlaying;
    int32_t reversed = 0;
    int32_t state = eStopped;
    bool pingPong = false;
    bool loop = false;
    KxUPtrVector<KxOpKeyFrame> keyFrames;
    KxOpKeyFrame* lastKeyFrame = nullptr;  // not owned
};

// Animations played as one, each holding one reference.
class KX_API KxOpAnimSet : public KxOpAnimBase {
public:
    ~KxOpAnimSet() override;

    // Taken with a reference; null is ignored.
    void Add(KxOpAnimation* animation);
    // The largest duration, the first negative one met instead; 0 when empty.
    double GetDuration() const;
    void SetDuration(double newDuration);
    double GetLocalTime() const;  // the first animation's; 0 when empty
    bool IsReversed() const;
    int32_t GetState() const;  // the smallest state; 2 when empty
    void SetRepeatMode(int32_t mode);
    void SetEndAction(int32_t action);
    KxOpAnimation* Find(const char* internalName, const char16_t* userName) const;
    KxOpAnimation* FindById(const KxUIntVector& other) const;

    KxUPtrVector<KxOpAnimation> animations;
};

// The first animation of the list with both names equal (null-safe), or with an equal id list;
// null when none has.
KX_API KxOpAnimation* KxOpFindAnimationByNames(const KxUPtrVector<KxOpAnimation>& animations,
                                               const char* internalName, const char16_t* userName);
KX_API KxOpAnimation* KxOpFindAnimationById(const KxUPtrVector<KxOpAnimation>& animations,
                                            const KxUIntVector& id);

// The animations of views; the engine keeps one of them in front of the others.
class KX_API KxOpViewAnimation : public KxOpAnimation {};

// A camera path; on leaving the engine the camera it started from comes back unless told not to.
class KX_API KxOpCameraAnimation : public KxOpViewAnimation {
public:
    void Prepare(KxOpModelInterface* model) override;
    void Restore(KxOpModelInterface* model) override;
    void SetRestoreCamera(bool flag) { restoreCamera = flag; }
    bool GetRestoreCamera() const { return restoreCamera != 0; }

    KxNvCamera startCamera;
    int32_t restoreCamera = 1;
};

// A tour through saved views built from a saved animation item; on leaving the engine the
// first view comes back.
class KX_API KxOpSavedViewAnimation : public KxOpViewAnimation {
public:
    void Restore(KxOpModelInterface* model) override;
    // Key frames of the item's views with travel times from the speeds (a view's own speeds
    // first); an item without views leaves the animation cleared.
    void Build(const KxOpAnimView& item, double linearSpeed, double angularSpeed);
    // The viewer's current speeds, else its navigator's defaults; 1.0 without a navigator.
    void Build(const KxOpAnimView& item, const KxOaViewer* viewer);
    // The tour's view at a key time; false, out untouched, without key frames. A frame's element
    // records come only the first time it is met.
    bool GetViewAt(double t, std::unique_ptr<KxOpView>* out);

    KxOpSavedViewKeyFrame* lastViewKeyFrame = nullptr;  // not owned
};

// Clip planes moving; on leaving the engine the planes it started from come back.
class KX_API KxOpSectionAnimation : public KxOpViewAnimation {
public:
    void Prepare(KxOpModelInterface* model) override;
    void Restore(KxOpModelInterface* model) override;

    KxOaClipPlaneSet startClipPlanes;
};

// Objects moving, changing colour or transparency: the occurrences it animates.
class KX_API KxOpSelectionAnimation : public KxOpAnimation {
public:
    void Show(KxOpModelInterface* model);
    void Hide(KxOpModelInterface* model);
    // An undoable model edit drops the occurrences it rejects (or records them).
    void FilterPaths(KxOpModelAction& action);

    KxUPtrVector<KxOaInstanceLink> selection;
};
