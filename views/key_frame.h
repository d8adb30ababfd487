#pragma once
#include <cstdint>
#include <memory>

#include "math/rotation.h"
#include "math/transform_components.h"
#include "runtime/api.h"
#include "scene/clip_plane.h"
#include "viewer/camera.h"
#include "views/view.h"

class KxOpAnimation;
class KxOpModelInterface;

// One state of an animation's time line at a time. A frame with interpolate moves smoothly to the
// next one; without it the state holds until the next frame's time and then jumps. The plain
// frame carries no state and applies nothing.
class KX_API KxOpKeyFrame {
public:
    KxOpKeyFrame() = default;
    KxOpKeyFrame(const KxOpKeyFrame&) = default;
    KxOpKeyFrame& operator=(const KxOpKeyFrame&) = delete;
    virtual ~KxOpKeyFrame();

    virtual KxOpKeyFrame* Clone() const;
    // Applies the state fraction (0 to 1) of the way towards next; next of another kind counts as
    // this frame. Nothing without a model.
    virtual void Interpolate(KxOpAnimation* animation, KxOpKeyFrame* next, double fraction, bool sameAsLast,
                             KxOpModelInterface* model);

    double time = 0.0;
    bool interpolate = true;
};

// The camera of the current view.
class KX_API KxOpCameraKeyFrame : public KxOpKeyFrame {
public:
    KxOpKeyFrame* Clone() const override { return new KxOpCameraKeyFrame(*this); }
    // Position, height and rotation blend; the other camera fields stay this frame's.
    void Interpolate(KxOpAnimation* animation, KxOpKeyFrame* next, double fraction, bool sameAsLast,
                     KxOpModelInterface* model) override;

    double SetFocalDistance(double distance);  // negative distances store 0; the stored value
    double GetFocalDistance() const { return focalDistance; }
    bool HasFocalDistance() const { return focalDistance >= 1e-12; }

    KxNvCamera camera;
    double focalDistance = 0.0;
};

// A saved view of a tour, with the position of its item in the tour.
class KX_API KxOpSavedViewKeyFrame : public KxOpKeyFrame {
public:
    KxOpSavedViewKeyFrame() = default;
    explicit KxOpSavedViewKeyFrame(const KxOpView& source) : view(source) {}

    KxOpKeyFrame* Clone() const override { return new KxOpSavedViewKeyFrame(*this); }
    // The built view becomes the current one, keeping the current speeds; its element records
    // unless this frame was applied last, and its redlines.
    void Interpolate(KxOpAnimation* animation, KxOpKeyFrame* next, double fraction, bool sameAsLast,
                     KxOpModelInterface* model) override;
    // This frame's view at fraction 0, next's at 1, in between this one's blended towards next's
    // when interpolate is set; a blending frame's view carries no redlines.
    std::unique_ptr<KxOpView> BuildView(const KxOpSavedViewKeyFrame& next, double fraction) const;

    KxOpView view;
    int32_t viewIndex = 0;
};

// The clip planes of the current view.
class KX_API KxOpSectionKeyFrame : public KxOpKeyFrame {
public:
    KxOpKeyFrame* Clone() const override { return new KxOpSectionKeyFrame(*this); }
    void Interpolate(KxOpAnimation* animation, KxOpKeyFrame* next, double fraction, bool sameAsLast,
                     KxOpModelInterface* model) override;

    KxOaClipPlaneSet clipPlanes;
};

// The transform, colour and transparency of a selection animation's objects, each present when
// its channel bit is set.
class KX_API KxOpSelectionKeyFrame : public KxOpKeyFrame {
public:
    enum : uint32_t { eTransform = 0x1, eColour = 0x8, eTransparency = 0x10 };

    KxOpKeyFrame* Clone() const override { return new KxOpSelectionKeyFrame(*this); }
    // Channels both frames carry blend; this frame's channels are applied. Nothing unless the
    // animation is a selection animation.
    void Interpolate(KxOpAnimation* animation, KxOpKeyFrame* next, double fraction, bool sameAsLast,
                     KxOpModelInterface* model) override;
    // The components' transform; the identity without the transform channel.
    KxLTransform3f GetTransform() const;

    uint32_t channels = 0;
    KxLTransformComponents components;
    KxLVec3f colour = {0.0, 0.0, 0.0};
    double transparency = 0.0;
    bool hasPivot = false;
    KxLRotation pivotRotation = {0.0, 0.0, 0.0, 1.0};
};
