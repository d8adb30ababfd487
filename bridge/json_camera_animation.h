#pragma once
#include <cstdint>

#include "bridge/json_object.h"

class KxOpAnimSet;
class KxOpCameraAnimation;
class KxOpCameraKeyFrame;
class KxOpKernel;

// "CameraAnimationKeyFrame", version 1: a common camera at a time. The object works on a key
// frame owned elsewhere; the kernel (may be null) converts the camera with the document's units
// and axes, and without one a read camera is only checked and the key frame keeps its own.
class KX_API KxOpJsonCameraAnimationKeyFrame : public KxOpJsonObject {
public:
    KxOpJsonCameraAnimationKeyFrame(KxOpCameraKeyFrame* keyFrame, KxOpKernel* kernel);

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

private:
    KxOpCameraKeyFrame* m_keyFrame;  // not owned
    KxOpKernel* m_kernel;
};

// "CameraAnimation", version 1: the key frames of a camera animation. Over null the object makes
// an animation of its own and holds one reference to it. A read adds the text's key frames in
// time order and ends the animation at the time of the text's last one.
class KX_API KxOpJsonCameraAnimation : public KxOpJsonObject {
public:
    KxOpJsonCameraAnimation(KxOpCameraAnimation* animation, KxOpKernel* kernel);
    ~KxOpJsonCameraAnimation() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    KxOpCameraAnimation* GetAnimation() const { return m_animation; }

private:
    KxOpCameraAnimation* m_animation;
    bool m_own;
    KxOpKernel* m_kernel;
};

// "AnimationSet", version 1: camera animations. The object works on the set it is pointed at, or
// on its own set (one reference held, one saved-view animation in it). A read appends the text's
// animations; a write gives only the set's first camera animation. A failed read leaves what was
// appended before the failing animation; the caller releases such a set.
class KX_API KxOpJsonAnimationSet : public KxOpJsonObject {
public:
    KxOpJsonAnimationSet();
    ~KxOpJsonAnimationSet() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    // Null: the object's own set again. No reference is taken.
    void SetTarget(KxOpAnimSet* set);
    KxOpAnimSet* GetTarget() const { return m_target; }
    void SetKernel(KxOpKernel* kernel) { m_kernel = kernel; }

private:
    KxOpAnimSet* m_own;
    KxOpAnimSet* m_target;
    KxOpKernel* m_kernel = nullptr;
};
