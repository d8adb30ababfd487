// Key frames apply their state through the model interface: view states by a changed copy of the
// current view, so the parts a frame does not animate stay as the host has them.
#include "views/key_frame.h"

#include <algorithm>

#include "views/animation.h"
#include "views/animation_interpolate.h"
#include "views/model_interface.h"

namespace {

// Between two frames, strictly: the end points apply a frame's own state.
bool IsBetween(double fraction) {
    return fraction > 0.0 && fraction < 1.0;
}

}  // namespace

KxOpKeyFrame::~KxOpKeyFrame() = default;

// The caller owns the new frame. A derived frame has to override this as the others do, since the
// copy made here is a plain frame without any derived state.
KxOpKeyFrame* KxOpKeyFrame::Clone() const {
    return new KxOpKeyFrame(*this);
}

void KxOpKeyFrame::Interpolate(KxOpAnimation*, KxOpKeyFrame*, double, bool, KxOpModelInterface*) {}

double KxOpCameraKeyFrame::SetFocalDistance(double distance) {
    // The clamped value is what callers get back: -3 stores and returns 0, while 2.5 passes
    // through unchanged.
    focalDistance = std::max(distance, 0.0);
    return focalDistance;
}

void KxOpCameraKeyFrame::Interpolate(KxOpAnimation*, KxOpKeyFrame* next, double fraction, bool,
                                     KxOpModelInterface* model) {
    if (!model) return;
    // The cast gives null both for a missing next frame and for one of another kind. Falling back
    // to this frame makes both ends equal, so every fraction then yields this frame's own camera.
    const auto* other = dynamic_cast<const KxOpCameraKeyFrame*>(next);
    if (!other) other = this;
    // From 1 onwards the whole next camera is taken, including the fields that never blend. Below
    // 1 the copy starts as this frame's camera and the blend overwrites three parts of it: heights
    // 10 and 20 at 0.25 give 12.5.
    KxNvCamera camera = fraction >= 1.0 ? other->camera : this->camera;
    if (interpolate && IsBetween(fraction)) {
        LerpVector(this->camera.position, other->camera.position, fraction, &camera.position);
        camera.height = this->camera.height + (other->camera.height - this->camera.height) * fraction;
        SlerpRotation(this->camera.rotation, other->camera.rotation, fraction, &camera.rotation);
    }
    // GetCurrentView hands out a copy, so nothing changes until SetCurrentView. The mask bit must
    // be set along with the camera, because it marks the camera as present in the viewpoint.
    KxOpAnonView view = model->GetCurrentView();
    view.GetViewPoint().camera = camera;
    view.GetViewPoint().mask |= KxNvViewPoint::eCamera;
    model->SetCurrentView(view);
}

std::unique_ptr<KxOpView> KxOpSavedViewKeyFrame::BuildView(const KxOpSavedViewKeyFrame& next,
                                                           double fraction) const {
    auto built = std::make_unique<KxOpView>(fraction >= 1.0 ? next.view : view);
    if (interpolate) {
        if (IsBetween(fraction)) {
            // Both calls read the frames' stored views and write only to the built copy, so
            // repeated updates do not accumulate error.
            LerpView(view.GetValue(), next.view.GetValue(), fraction, &built->GetValue());
            SlerpViewRotation(view.GetValue(), next.view.GetValue(), fraction, &built->GetValue());
        }
        // This stands outside the IsBetween test on purpose of the result: an interpolating frame
        // loses its redlines at fractions 0 and 1 as well, and only a holding frame keeps them.
        built->GetRedlines().Clear();
    }
    return built;
}

void KxOpSavedViewKeyFrame::Interpolate(KxOpAnimation*, KxOpKeyFrame* next, double fraction, bool sameAsLast,
                                        KxOpModelInterface* model) {
    if (!model) return;
    const auto* other = dynamic_cast<const KxOpSavedViewKeyFrame*>(next);
    std::unique_ptr<KxOpView> built = BuildView(other ? *other : *this, fraction);
    // The copy needs a name of its own, because speeds refers into it until the function ends.
    const KxOpAnonView current = model->GetCurrentView();
    const KxNvViewPoint& speeds = current.GetViewPoint();
    KxNvViewPoint& viewpoint = built->GetValue().GetViewPoint();
    // Only speeds the current view really has replace those of the built view; otherwise the built
    // view keeps its own value and mask bit.
    if (speeds.Has(KxNvViewPoint::eLinear)) {
        viewpoint.linear = speeds.linear;
        viewpoint.mask |= KxNvViewPoint::eLinear;
    }
    if (speeds.Has(KxNvViewPoint::eAngular)) {
        viewpoint.angular = speeds.angular;
        viewpoint.mask |= KxNvViewPoint::eAngular;
    }
    model->SetCurrentView(built->GetValue());
    // The blend touches only the view's value, so the records are those of whichever view was
    // copied. They are skipped while the same frame stays active, whereas the view and redlines
    // are sent on every call.
    if (!sameAsLast) model->ApplyElementRecords(built->GetOverrides());
    model->ShowRedlines(built->GetRedlines());
}

void KxOpSectionKeyFrame::Interpolate(KxOpAnimation*, KxOpKeyFrame* next, double fraction, bool,
                                      KxOpModelInterface* model) {
    if (!model) return;
    const auto* other = dynamic_cast<const KxOpSectionKeyFrame*>(next);
    if (!other) other = this;
    KxOpAnonView view = model->GetCurrentView();
    KxOaClipPlaneSet& planes = view.GetClipPlanes();
    // The full set is assigned first, so whatever LerpClipPlanes does not write comes from this
    // frame, or from next once the fraction reaches 1.
    planes.Assign(fraction >= 1.0 ? other->clipPlanes : clipPlanes);
    if (interpolate && IsBetween(fraction)) LerpClipPlanes(clipPlanes, other->clipPlanes, fraction, &planes);
    model->SetCurrentView(view);
}

void KxOpSelectionKeyFrame::Interpolate(KxOpAnimation* animation, KxOpKeyFrame* next, double fraction, bool,
                                        KxOpModelInterface* model) {
    // The objects to change are held by the animation, not by the frame, so a null animation or
    // one of another kind leaves nothing to apply to.
    auto* owner = dynamic_cast<KxOpSelectionAnimation*>(animation);
    if (!model || !owner) return;
    const auto* other = dynamic_cast<const KxOpSelectionKeyFrame*>(next);
    if (!other) other = this;
    const KxOpSelectionKeyFrame& from = fraction >= 1.0 ? *other : *this;
    KxLTransformComponents c = from.components;
    KxLVec3f rgb = from.colour;
    double alpha = from.transparency;
    if (interpolate && IsBetween(fraction)) {
        // A channel that only this frame has keeps its starting value. With channels 0x9 here and
        // 0x18 in next, both is 0x8: the colour blends, the transform is applied unblended and the
        // transparency is not applied.
        const uint32_t both = channels & other->channels;
        const KxLTransformComponents& a = components;
        const KxLTransformComponents& b = other->components;
        if (both & eTransform) {
            LerpVector(a.translation, b.translation, fraction, &c.translation);
            LerpVector(a.centre, b.centre, fraction, &c.centre);
            LerpVector(a.scale, b.scale, fraction, &c.scale);
            SlerpRotation(a.rotation, b.rotation, fraction, &c.rotation);
            SlerpRotation(a.scaleOrientation, b.scaleOrientation, fraction, &c.scaleOrientation);
        }
        if (both & eColour) LerpVector(colour, other->colour, fraction, &rgb);
        if (both & eTransparency) alpha = transparency + (other->transparency - transparency) * fraction;
    }
    if (channels & eTransform) {
        // The matrix is built only after its parts have blended. Blending finished matrices
        // instead would distort the rotation on the way.
        KxLTransform3f transform;
        KxLTransform3f::SetFromComponents(&c, &transform);
        model->ApplyTransform(owner->selection, interpolate, transform);
    }
    if (channels & eColour) model->SetColour(owner->selection, rgb);
    if (channels & eTransparency) model->SetTransparency(owner->selection, alpha);
}

KxLTransform3f KxOpSelectionKeyFrame::GetTransform() const {
    KxLTransform3f transform;
    // No blending happens here: this is the transform the frame applies at fraction 0.
    if (channels & eTransform) KxLTransform3f::SetFromComponents(&components, &transform);
    return transform;
}
