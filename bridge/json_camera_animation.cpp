// Camera animations as JSON: sets of camera animations, their key frames, and the key frames'
// cameras through the common camera object.
#include "bridge/json_camera_animation.h"

#include <algorithm>
#include <vector>

#include "bridge/json_camera.h"
#include "bridge/json_keys.h"
#include "storage/json_stream.h"
#include "viewer/viewpoint.h"
#include "views/animation.h"
#include "views/key_frame.h"

namespace {

// Reads and writes nested JSON objects, each level handing its inner part to the next: set,
// animation, key frame, then the common camera, which converts through a viewpoint. All levels
// share one stream, and its error state is how a failure deep in the text stops the loops above
// it. The engine objects are filled in place, so what was stored before an error stays stored. Set
// and animation objects hold references only to what they created themselves.
constexpr double kFocalPresent = 1e-12;

// A newly read animation plays once, forwards, pausing at its end (the value a set gives all its
// animations), and is stopped until an engine starts it.
void EndAt(KxOpCameraAnimation* animation, double end) {
    animation->repeatMode = KxOpAnimation::eOnce;
    animation->endAction = KxOpAnimation::ePauseAtEnd;
    animation->reversed = 0;
    animation->state = KxOpAnimation::eStopped;
    // Play time is counted from zero, so duration and end are the same number: a closing time of 2
    // sets both to 2.
    animation->duration = end;
    animation->SetEnd(end);
}

}  // namespace

KxOpJsonCameraAnimationKeyFrame::KxOpJsonCameraAnimationKeyFrame(KxOpCameraKeyFrame* keyFrame,
                                                                 KxOpKernel* kernel)
    : KxOpJsonObject("CameraAnimationKeyFrame", 1), m_keyFrame(keyFrame), m_kernel(kernel) {}

void KxOpJsonCameraAnimationKeyFrame::Read(KxUJsonStream* stream) {
    stream->EnterObject();
    ReadHeader(stream);
    stream->HasMember("Camera");
    // The camera is read in full even without a kernel, which moves the stream past it and still
    // reports its errors.
    KxOpJsonQuarloCommonCamera camera;
    camera.Read(stream);
    if (m_kernel && !stream->HasError()) {
        KxNvViewPoint viewpoint;
        camera.Apply(m_kernel, &viewpoint);
        // Only the camera and the focal distance leave the temporary viewpoint; other values Apply
        // put there end with it.
        m_keyFrame->camera = viewpoint.camera;
        if (viewpoint.Has(KxNvViewPoint::eFocal)) m_keyFrame->SetFocalDistance(viewpoint.focal);
    }
    const double time = KxOpJsonKeys::ReadDouble(stream, "Time");
    const bool interpolate = KxOpJsonKeys::ReadBool(stream, "Interpolate");
    // Time and interpolation are stored together or not at all. The camera was stored earlier, so
    // an error in these two can leave the key frame with a new camera and its old time.
    if (!stream->HasError()) {
        m_keyFrame->time = time;
        m_keyFrame->interpolate = interpolate;
    }
    stream->LeaveObject();
}

void KxOpJsonCameraAnimationKeyFrame::Write(KxUJsonStream* stream, int32_t version) {
    // Without a kernel this stays zero-filled and is written as such, with projection 0 printed as
    // "Perspective".
    KxOpJsonQuarloCommonCamera camera;
    if (m_kernel) {
        KxNvViewPoint viewpoint;
        viewpoint.camera = m_keyFrame->camera;
        viewpoint.mask |= KxNvViewPoint::eCamera;
        // A focal distance below the threshold counts as not set. The mask bit then stays clear,
        // and Gather works out a target distance instead of taking a near-zero one.
        if (m_keyFrame->GetFocalDistance() >= kFocalPresent) {
            viewpoint.focal = m_keyFrame->GetFocalDistance();
            viewpoint.mask |= KxNvViewPoint::eFocal;
        }
        camera.Gather(m_kernel, viewpoint);
    }
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("Camera");
    camera.Write(stream, 1);
    KxOpJsonKeys::WriteDouble(stream, "Time", m_keyFrame->time);
    KxOpJsonKeys::WriteBool(stream, "Interpolate", m_keyFrame->interpolate);
    stream->EndObject();
}

// An animation passed in gets no extra reference, so the caller must keep it alive while this
// object is in use.
KxOpJsonCameraAnimation::KxOpJsonCameraAnimation(KxOpCameraAnimation* animation, KxOpKernel* kernel)
    : KxOpJsonObject("CameraAnimation", 1),
      m_animation(animation ? animation : new KxOpCameraAnimation),
      m_own(animation == nullptr),
      m_kernel(kernel) {
    if (m_own) m_animation->AddRef();
}

KxOpJsonCameraAnimation::~KxOpJsonCameraAnimation() {
    if (m_own) m_animation->Release();
}

// The frames are gathered and sorted stably before they join the animation, so that each joins
// at its end and the text's order costs no insertions in the middle; a stable sort puts frames of
// equal times in the order one-by-one insertion would.
void KxOpJsonCameraAnimation::Read(KxUJsonStream* stream) {
    stream->EnterObject();
    ReadHeader(stream);
    stream->HasMember("KeyFrames");
    const int32_t count = stream->EnterArray();
    std::vector<KxOpCameraKeyFrame*> frames;
    double last = 0;
    for (int32_t i = 0; i < count && !stream->HasError(); ++i) {
        auto* frame = new KxOpCameraKeyFrame;
        KxOpJsonCameraAnimationKeyFrame(frame, m_kernel).Read(stream);
        // A failed frame belongs to nobody yet and is deleted here. Frames read before it still
        // join the animation below, which takes them over.
        if (stream->HasError()) {
            delete frame;
            break;
        }
        // This follows the text's order, not the largest time: frames at 0, 5 and 2 leave 2, and
        // that becomes the animation's end.
        last = frame->time;
        frames.push_back(frame);
    }
    // Both leaves also run after an error, to match the two enters above.
    stream->LeaveArray();
    stream->LeaveObject();
    std::stable_sort(
        frames.begin(), frames.end(),
        [](const KxOpCameraKeyFrame* a, const KxOpCameraKeyFrame* b) { return a->time < b->time; });
    for (KxOpCameraKeyFrame* frame : frames) m_animation->AddKeyFrame(frame);
    // A text without frames leaves the animation's end and play settings untouched.
    if (!frames.empty()) EndAt(m_animation, last);
}

void KxOpJsonCameraAnimation::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("KeyFrames");
    stream->BeginArray();
    // Key frames of another class are passed over, so the written array can be shorter than the
    // frame count.
    for (int32_t i = 0; i < m_animation->GetKeyFrameCount(); ++i)
        if (auto* frame = dynamic_cast<KxOpCameraKeyFrame*>(m_animation->GetKeyFrame(i)))
            KxOpJsonCameraAnimationKeyFrame(frame, m_kernel).Write(stream, 1);
    stream->EndArray();
    stream->EndObject();
}

// The object's own set exists even when a target is given later, so going back to it needs no
// allocation.
KxOpJsonAnimationSet::KxOpJsonAnimationSet() : KxOpJsonObject("AnimationSet", 1), m_own(new KxOpAnimSet) {
    m_own->AddRef();
    m_own->Add(new KxOpSavedViewAnimation);
    m_target = m_own;
}

KxOpJsonAnimationSet::~KxOpJsonAnimationSet() {
    // Releases the own set only; a set given through SetTarget stays in its owner's hands.
    m_own->Release();
}

void KxOpJsonAnimationSet::SetTarget(KxOpAnimSet* set) {
    m_target = set ? set : m_own;
}

void KxOpJsonAnimationSet::Read(KxUJsonStream* stream) {
    stream->EnterObject();
    ReadHeader(stream);
    stream->HasMember("Animations");
    const int32_t count = stream->EnterArray();
    for (int32_t i = 0; i < count && !stream->HasError(); ++i) {
        auto* animation = new KxOpCameraAnimation;
        // This reference keeps the animation alive while it is read. After a successful Add the
        // release below leaves the set's reference alone; after an error it frees the animation.
        animation->AddRef();
        KxOpJsonCameraAnimation(animation, m_kernel).Read(stream);
        if (!stream->HasError()) m_target->Add(animation);
        animation->Release();
    }
    stream->LeaveArray();
    stream->LeaveObject();
}

void KxOpJsonAnimationSet::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("Animations");
    stream->BeginArray();
    for (int32_t i = 0; i < m_target->animations.GetLength(); ++i) {
        // The cast skips the saved-view animation that leads the object's own set, and the break
        // ends the search at the first camera animation.
        if (auto* camera = dynamic_cast<KxOpCameraAnimation*>(m_target->animations[i])) {
            KxOpJsonCameraAnimation(camera, m_kernel).Write(stream, 1);
            break;
        }
    }
    stream->EndArray();
    stream->EndObject();
}
