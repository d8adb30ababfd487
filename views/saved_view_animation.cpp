// A tour through saved views. Travel between two views takes the longer of the time the camera
// needs to move (distance / linear speed) and to turn (angle / angular speed); the shorter motion
// arrives early, and without smoothing an extra key frame marks where it has arrived. Cut views
// are pauses: the view before them holds, unblended, until the pause ends.
#include <algorithm>
#include <cmath>
#include <vector>

#include "math/line_plane.h"
#include "viewer/navigator.h"
#include "viewer/viewer.h"
#include "views/anim_view.h"
#include "views/animation.h"
#include "views/animation_interpolate.h"
#include "views/cut_view.h"
#include "views/group_item.h"
#include "views/key_frame.h"
#include "views/model_interface.h"
#include "views/view.h"

namespace {

// The views and cut views below a tour item in play order, folders opened in place. Items of
// other kinds have no viewpoint and no pause, so they take no part.
void FlattenTour(const KxOpGroupItem& group, std::vector<const KxOpSavedItem*>* out) {
    for (int32_t i = 0; i < group.GetChildCount(); ++i) {
        const KxOpSavedItem* child = group.GetChild(i);
        if (!child) continue;
        const int32_t type = child->GetTypeId();
        if (type == KxOpSavedItem::eTypeFolder && child->IsGroup())
            FlattenTour(static_cast<const KxOpGroupItem&>(*child), out);
        else if (type == KxOpSavedItem::eTypeView || type == KxOpSavedItem::eTypeCutView)
            out->push_back(child);
    }
}

const KxOpView* AsView(const KxOpSavedItem* item) {
    return dynamic_cast<const KxOpView*>(item);
}

const KxOpCutView* AsCut(const KxOpSavedItem* item) {
    return dynamic_cast<const KxOpCutView*>(item);
}

double OwnOr(const KxNvViewPoint& viewpoint, uint32_t part, double own, double fallback) {
    return viewpoint.Has(part) ? own : fallback;
}

// The time the clip planes need when the camera does not move: the largest change of distance
// over the planes of equal normals, at the linear speed.
double ClipPlaneTravel(const KxOaClipPlaneSet& a, const KxOaClipPlaneSet& b, double speed) {
    if (speed == 0.0 || !a.SameClipping(b)) return 0.0;
    KxLPlane3f pa[6], pb[6];
    const int32_t n = std::min(a.GetActivePlanes(pa), b.GetActivePlanes(pb));
    double largest = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const KxLVec3f& na = pa[i].normal;
        const KxLVec3f& nb = pb[i].normal;
        if (na.x != nb.x || na.y != nb.y || na.z != nb.z) continue;
        largest = std::max(largest, std::fabs(pb[i].distance - pa[i].distance));
    }
    return largest / speed;
}

// A key frame holding a copy of the view.
KxOpSavedViewKeyFrame* NewViewFrame(const KxOpView& view, double time, int32_t index, bool interpolate) {
    auto* frame = new KxOpSavedViewKeyFrame(view);
    frame->time = time;
    frame->viewIndex = index;
    frame->interpolate = interpolate;
    return frame;
}

}  // namespace

void KxOpCameraAnimation::Prepare(KxOpModelInterface* model) {
    if (model) startCamera = model->GetCurrentView().GetViewPoint().camera;
}

void KxOpCameraAnimation::Restore(KxOpModelInterface* model) {
    if (!model || !restoreCamera) return;
    KxOpAnonView view = model->GetCurrentView();
    view.GetViewPoint().camera = startCamera;
    view.GetViewPoint().mask |= KxNvViewPoint::eCamera;
    model->SetCurrentView(view);
}

void KxOpSectionAnimation::Prepare(KxOpModelInterface* model) {
    if (model) startClipPlanes.Assign(model->GetCurrentView().GetClipPlanes());
}

void KxOpSectionAnimation::Restore(KxOpModelInterface* model) {
    if (!model) return;
    KxOpAnonView view = model->GetCurrentView();
    view.GetClipPlanes().Assign(startClipPlanes);
    model->SetCurrentView(view);
}

void KxOpSavedViewAnimation::Restore(KxOpModelInterface* model) {
    if (!model || keyFrames.IsEmpty()) return;
    keyFrames[0]->Interpolate(this, keyFrames[0], 0.0, false, model);
}

void KxOpSavedViewAnimation::Build(const KxOpAnimView& item, const KxOaViewer* viewer) {
    double linear = 1.0, angular = 1.0;
    if (const KxNvNavigator* navigator = viewer ? viewer->navigator : nullptr) {
        const KxNvViewPoint& current = navigator->viewPoint;
        linear = OwnOr(current, KxNvViewPoint::eLinear, current.linear, navigator->defaultLinearSpeed);
        angular = OwnOr(current, KxNvViewPoint::eAngular, current.angular, navigator->defaultAngularSpeed);
    }
    Build(item, linear, angular);
}

void KxOpSavedViewAnimation::Build(const KxOpAnimView& item, double linearSpeed, double angularSpeed) {
    Clear();
    lastViewKeyFrame = nullptr;
    std::vector<const KxOpSavedItem*> items;
    FlattenTour(item, &items);
    if (std::none_of(items.begin(), items.end(), [](const KxOpSavedItem* i) { return AsView(i) != nullptr; }))
        return;
    const size_t n = items.size();

    // Arrival times of the position (p) and the rotation (r) at each item.
    std::vector<double> p(n, 0.0), r(n, 0.0);
    double s = 0.0;
    for (size_t i = 1; i < n; ++i) {
        if (const KxOpCutView* cut = AsCut(items[i])) {
            s += cut->delay;
            p[i] = r[i] = s;
            continue;
        }
        if (AsCut(items[i - 1])) {
            p[i] = r[i] = s;
            continue;
        }
        const KxOpAnonView& v = AsView(items[i - 1])->GetValue();
        const KxOpAnonView& w = AsView(items[i])->GetValue();
        const KxNvViewPoint& vp = v.GetViewPoint();
        KxLVec3f move;
        KxLVec3fDifference(&move, &w.GetViewPoint().camera.position, &vp.camera.position);
        const double e = KxLVec3fLength(&move);
        const double ls = OwnOr(vp, KxNvViewPoint::eLinear, vp.linear, linearSpeed);
        const double as = OwnOr(vp, KxNvViewPoint::eAngular, vp.angular, angularSpeed);
        double g = ls != 0.0 ? e / ls : 0.0;
        const double a =
            KxLRotationAngleBetween(&vp.camera.rotation, &w.GetViewPoint().camera.rotation, nullptr);
        const double o = as != 0.0 ? a / as : 0.0;
        if (g == 0.0) g = ClipPlaneTravel(v.GetClipPlanes(), w.GetClipPlanes(), ls);
        if (g == 0.0 && o == 0.0 && e == 0.0) g = 1.0;  // identical views are a second apart
        p[i] = s + g;
        r[i] = s + o;
        s += std::max(g, o);
    }

    const bool smooth = item.smooth == 1;
    if (n == 1) {
        AddKeyFrame(NewViewFrame(*AsView(items[0]), 0.0, 0, true));
    } else {
        for (size_t i = 0; i + 1 < n; ++i) {
            const double b = std::max(p[i], r[i]);
            double dp = p[i + 1] - b, dr = r[i + 1] - b;
            if (std::max(dp, dr) == 0.0) continue;
            if (smooth) dp = dr = std::max(dp, dr);
            const KxOpView* from = AsView(items[i]);
            if (!from) continue;
            const int32_t index = int32_t(i);
            const KxOpView* to = AsView(items[i + 1]);
            if (!to) {
                AddKeyFrame(NewViewFrame(*from, b, index, false));
                continue;
            }
            AddKeyFrame(NewViewFrame(*from, b, index, true));
            if (dp > dr && dr != 0.0) {
                // The rotation has arrived; the position is still on its way.
                KxOpAnonView travelled(from->GetValue());
                LerpView(from->GetValue(), to->GetValue(), dr / dp, &travelled);
                KxOpSavedViewKeyFrame* mid = NewViewFrame(*to, b + dr, index, true);
                KxNvCamera& camera = mid->view.GetValue().GetViewPoint().camera;
                camera.position = travelled.GetViewPoint().camera.position;
                camera.height = travelled.GetViewPoint().camera.height;
                mid->view.GetValue().GetClipPlanes().Assign(travelled.GetClipPlanes());
                AddKeyFrame(mid);
            } else if (dp < dr && dp != 0.0) {
                // The position has arrived; the camera is still turning.
                KxOpSavedViewKeyFrame* mid = NewViewFrame(*to, b + dp, index, true);
                SlerpViewRotation(from->GetValue(), to->GetValue(), dp / dr, &mid->view.GetValue());
                AddKeyFrame(mid);
            }
        }
        const size_t last = n - 1;
        const double end = std::max(p[last], r[last]);
        if (const KxOpView* view = AsView(items[last]))
            AddKeyFrame(NewViewFrame(*view, end, int32_t(last), true));
        duration = end;
    }
    if (item.loop == 1) {
        duration = -1.0;
        loop = true;
    } else {
        loop = false;
    }
}

bool KxOpSavedViewAnimation::GetViewAt(double t, std::unique_ptr<KxOpView>* out) {
    const int32_t n = keyFrames.GetLength();
    if (n == 0) return false;
    int32_t ia = 0, ib = 0;
    double f = 0.0;
    if (t > keyFrames[0]->time) {
        const int32_t i = GetKeyIndexAt(t);
        if (i == n - 1) {
            ia = ib = i;
            f = 1.0;
        } else {
            ia = i;
            ib = i + 1;
            const double span = keyFrames[ib]->time - keyFrames[ia]->time;
            f = span != 0.0 ? (t - keyFrames[ia]->time) / span : 0.0;
        }
    }
    auto* a = dynamic_cast<KxOpSavedViewKeyFrame*>(keyFrames[ia]);
    const auto* b = dynamic_cast<const KxOpSavedViewKeyFrame*>(keyFrames[ib]);
    if (!a || !b) return false;
    std::unique_ptr<KxOpView> view = a->BuildView(*b, f);
    if (a == lastViewKeyFrame) view->ReleaseOverrides();  // applied already
    lastViewKeyFrame = a;
    *out = std::move(view);
    return true;
}
