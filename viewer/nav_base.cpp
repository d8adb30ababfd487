// The navigation base: the edit bracket and its report, the parts filled on first use, the
// horizontal frame of the camera and the motions, all on the current viewpoint.
#include "viewer/nav_base.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/rotation.h"
#include "math/vector.h"
#include "runtime/component.h"
#include "viewer/nav_tools.h"

namespace {

// Counts the initialisations; Initialise, Terminate and IsInitialised all work on it.
KxUComponent g_navBaseComponent;

// Radians, about 2.9 degrees: below this roll CompleteViewPoint takes a view for level.
constexpr double kLevelRoll = 0.05;
// Keeps an axis at right angles to its reference from being flipped by rounding alone.
constexpr double kAgreement = 1e-10;
// Compared with 1 - cos(angle), so it stands for an angle of roughly 1.4e-6 radians.
constexpr double kAligned = 1e-12;
// The minimum lies above the maximum on each axis, which makes the box empty.
constexpr KxLBox3f kNoScene = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};

// Opens a bracket for its lifetime.
class Edit {
public:
    // Brackets nest, so a method may open one whether or not its caller has. The reason reaches
    // the change callback only when this is the outermost bracket.
    explicit Edit(KxNvNavBase* nav, int32_t reason = 0) : m_nav(nav), m_reason(reason) { nav->BeginEdit(); }
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;
    // Closing in the destructor covers early returns too, so the depth cannot be left raised.
    ~Edit() { m_nav->EndEdit(m_reason); }

private:
    KxNvNavBase* m_nav;
    int32_t m_reason;
};

// Rounding can push the dot product of two unit vectors just past 1, where acos would answer NaN.
double ClampedAcos(double cosine) {
    if (cosine >= 1.0) return 0.0;
    if (cosine <= -1.0) return std::numbers::pi;
    return std::acos(cosine);
}

// Takes a direction from camera space to world space; {0, 0, -1} becomes the view direction.
KxLVec3f Rotated(const KxNvCamera& camera, const KxLVec3f& v) {
    KxLVec3f out;
    KxLRotationRotateVector(&out, &v, &camera.rotation);
    return out;
}

KxLVec3f Sum(const KxLVec3f& a, const KxLVec3f& b, double s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

KxLVec3f Difference(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The unit vector of v; false (out unchanged) when v is too short to have a direction.
bool Unit(const KxLVec3f& v, KxLVec3f* out) {
    // Works on a copy, so out keeps its value on failure. The test is written as a negated >= so
    // that a NaN length fails as well.
    KxLVec3f u = v;
    if (!(KxLVec3fNormalise(&u) >= KxLMathsLengthEpsilon())) return false;
    *out = u;
    return true;
}

// The point at depth along the camera's view.
KxLVec3f Ahead(const KxNvCamera& camera, double depth) {
    return Sum(camera.position, camera.GetViewDir(), depth);
}

bool IsFinite(const KxLVec3f& v) {
    return KxLVec3fIsFinite(&v);
}

bool IsNavigatorTool(int32_t tool) {
    return tool >= 600 && tool <= 612;
}

// The field only means something when its mask bit is set. An unset tool reads as 0, which lies
// outside the navigator's range of 600 to 612.
int32_t ToolOf(const KxNvViewPoint& viewpoint) {
    return viewpoint.Has(KxNvViewPoint::eTool) ? viewpoint.tool : 0;
}

// Applies q after the present rotation, so q is a turn in world space. The copy keeps the
// multiply's input apart from its output.
void Follow(KxLRotation* rotation, const KxLRotation& q) {
    const KxLRotation first = *rotation;
    KxLRotationMultiply(&first, rotation, &q);
}

}  // namespace

// The viewpoint component comes up only with the first initialisation, and Terminate takes it down
// with the last, so the calls must be paired.
int32_t KxNvNavBase::Initialise() {
    const int32_t first = KxUComponent::Init(&g_navBaseComponent, "KxNvNavBase");
    if (first) KxNvViewPoint::Init();
    return first;
}

void KxNvNavBase::Terminate() {
    if (KxUComponent::Term(&g_navBaseComponent)) KxNvViewPoint::Term();
}

int32_t KxNvNavBase::IsInitialised() {
    return g_navBaseComponent.initCount;
}

KxNvNavBase::KxNvNavBase() : defaultAngularSpeed(std::numbers::pi / 4) {
    defaultViewer.radius = 0;
    ResetLinearSpeed();
    ResetViewPoint();
}

KxNvNavBase::~KxNvNavBase() = default;

// Only the outermost bracket saves the viewpoint; nested ones just count. The saved copy is
// therefore the state before the whole edit, and EndEdit measures changes against it.
void KxNvNavBase::BeginEdit() {
    if (editDepth == 0) savedViewPoint = viewPoint;
    ++editDepth;
}

// Nested closes only count down and an unmatched one is ignored; the outermost one does the work.
// The order matters: clipping planes first, then the change callback, then the rules of the tool,
// then the listeners. So the callback sees the viewpoint before the tool has corrected it, and the
// listeners see it afterwards.
void KxNvNavBase::EndEdit(int32_t reason) {
    if (editDepth <= 0) return;
    if (editDepth == 1) {
        if (autoClip) FitClippingPlanesNow();
        if (changeCallback && !viewPoint.IsEqual(savedViewPoint, KxNvViewPoint::eAllParts))
            changeCallback(savedViewPoint, viewPoint, reason, changeData);
        const int32_t tool = ToolOf(viewPoint);
        if (IsNavigatorTool(tool)) {
            // Runs at the close of each outermost edit, so no edit can leave a walking or flying
            // tool with an orthographic camera.
            if (IsNavigatorWalkFlyTool(tool)) ApplyProjection(0);
            // Levels the camera only when the edit changed the tool; a later roll under the same
            // tool is kept.
            if (IsUprightTool(tool) && tool != ToolOf(savedViewPoint)) AlignUp();
        }
        // Compared again because the tool rules above may have changed the viewpoint, or undone
        // the change.
        if (!viewPoint.IsEqual(savedViewPoint, KxNvViewPoint::eAllParts)) {
            // A listener may remove listeners while they are told.
            for (int32_t i = listenerFunctions.GetLength() - 1; i >= 0; --i) {
                // Removals may have shortened the list below i. With three listeners, if the last
                // one removes two, the length is 1: index 1 is skipped and index 0 is still told.
                if (i >= listenerFunctions.GetLength()) continue;
                const auto listener = reinterpret_cast<KxNvNavListener>(listenerFunctions[i]);
                listener(this, savedViewPoint, listenerData[i]);
            }
        }
    }
    // Lowered last, so that edits made by the callback or a listener nest inside this one.
    // Lowering it earlier would let them overwrite savedViewPoint and start another round of
    // reports.
    --editDepth;
}

// Function and data share an index in two parallel arrays, which must grow and shrink together.
// Nothing checks for duplicates: a pair added twice is told twice.
void KxNvNavBase::AddListener(KxNvNavListener function, void* data) {
    listenerFunctions.PushBack(reinterpret_cast<void*>(function));
    listenerData.PushBack(data);
}

// Removes one registration, the latest that matches both function and data. Answers false when
// there is none.
bool KxNvNavBase::RemoveListener(KxNvNavListener function, void* data) {
    for (int32_t i = listenerFunctions.GetLength() - 1; i >= 0; --i) {
        if (listenerFunctions[i] != reinterpret_cast<void*>(function) || listenerData[i] != data) continue;
        listenerFunctions.EraseAt(i);
        listenerData.EraseAt(i);
        return true;
    }
    return false;
}

// Reading can edit: the first call stores the default in the viewpoint, and outside a bracket that
// is reported as a change. Once stored, a later change of the default no longer affects it.
double KxNvNavBase::GetLinearSpeed() {
    if (!viewPoint.Has(KxNvViewPoint::eLinear)) {
        Edit edit(this);
        viewPoint.linear = defaultLinearSpeed;
        viewPoint.mask |= KxNvViewPoint::eLinear;
    }
    return viewPoint.linear;
}

double KxNvNavBase::GetAngularSpeed() {
    if (!viewPoint.Has(KxNvViewPoint::eAngular)) {
        Edit edit(this);
        viewPoint.angular = defaultAngularSpeed;
        viewPoint.mask |= KxNvViewPoint::eAngular;
    }
    return viewPoint.angular;
}

// Fills the gaps from the current viewpoint, not straight from the defaults, so a speed already in
// use carries over.
void KxNvNavBase::AddMissingSpeeds(KxNvViewPoint* viewpoint) {
    if (!viewpoint->Has(KxNvViewPoint::eLinear)) {
        viewpoint->linear = GetLinearSpeed();
        viewpoint->mask |= KxNvViewPoint::eLinear;
    }
    if (!viewpoint->Has(KxNvViewPoint::eAngular)) {
        viewpoint->angular = GetAngularSpeed();
        viewpoint->mask |= KxNvViewPoint::eAngular;
    }
}

KxLVec3f KxNvNavBase::GetWorldUp() {
    if (!viewPoint.Has(KxNvViewPoint::eUp)) {
        Edit edit(this);
        GetWorldUpOf(&viewPoint);
    }
    return viewPoint.up;
}

// Writes to the viewpoint passed in without opening a bracket. GetWorldUp opens one around it,
// because there the argument is the current viewpoint.
KxLVec3f KxNvNavBase::GetWorldUpOf(KxNvViewPoint* viewpoint) const {
    if (!viewpoint->Has(KxNvViewPoint::eUp)) {
        viewpoint->up = defaultUp;
        viewpoint->mask |= KxNvViewPoint::eUp;
    }
    return viewpoint->up;
}

// Probes the middle tenth of the window once and keeps the answer until a motion adjusts or drops
// it. Being clamped, a freshly probed distance is at least the near plane's.
double KxNvNavBase::GetFocalDistance() {
    if (!viewPoint.Has(KxNvViewPoint::eFocal)) {
        Edit edit(this);
        viewPoint.focal = ComputeFocalDistance({{0.45, 0.45}, {0.55, 0.55}}, true, 0);
        viewPoint.mask |= KxNvViewPoint::eFocal;
    }
    return viewPoint.focal;
}

// Without a fixed pivot the point is worked out afresh and moves with the camera. With one, the
// first answer is stored and stays put in the world while the camera moves.
KxLVec3f KxNvNavBase::GetFocalPoint() {
    if (!fixedPivot) return Ahead(viewPoint.camera, GetFocalDistance());
    if (!viewPoint.Has(KxNvViewPoint::eFocalPoint)) {
        Edit edit(this);
        const double focal = GetFocalDistance();
        viewPoint.focalPoint = Ahead(viewPoint.camera, focal);
        viewPoint.mask |= KxNvViewPoint::eFocalPoint;
    }
    return viewPoint.focalPoint;
}

double KxNvNavBase::ComputeFocalDistance(const KxLBox2f& rect, bool clamp, int32_t mode) {
    // Without a probe the rectangle counts only through its centre.
    if (!focalProbe) {
        const KxLVec2f centre = {(rect.min.x + rect.max.x) * 0.5, (rect.min.y + rect.max.y) * 0.5};
        return DefaultFocalDistance(centre, clamp, mode);
    }
    const double depth = focalProbe(this, mode, rect, focalProbeData);
    // A non-finite answer from the host counts as nothing hit.
    const double seen = std::isfinite(depth) ? depth : -1.0;
    // Unclamped callers can recognise a miss by the negative value; clamped ones get the near
    // distance instead.
    return clamp ? std::max(seen, viewPoint.camera.near) : seen;
}

double KxNvNavBase::DefaultFocalDistance(const KxLVec2f& point, bool clamp, int32_t mode) {
    const KxNvCamera& camera = viewPoint.camera;
    // An empty scene answers the near distance without asking the probe, even when clamp is false.
    if (KxLBox3fIsEmpty(&sceneBox)) return camera.near;
    // ComputeFocalDistance returns here only when there is no probe, so the two do not call each
    // other in a circle.
    if (focalProbe) return ComputeFocalDistance({point, point}, clamp, mode);
    // Mode 0 takes the middle of the clipping range: near 1 and far 9 give 5. In other modes the
    // depth is 0, which clamping raises to near.
    const double depth = mode == 0 ? (camera.near + camera.far) / 2 : 0.0;
    return clamp ? std::max(depth, camera.near) : depth;
}

// Crossing the up direction with a camera axis gives a level direction: up Y and camera right X
// give -Z, the level forward. With agree set, the result is flipped when it points against the
// camera's own axis, along. A camera hanging upside down has its right at -X, so the product is
// +Z, and the flip brings it back to -Z, the way it looks.
KxLVec3f KxNvNavBase::GetHorizontalAxisFor(const KxNvCamera& camera, const KxLVec3f& up,
                                           const KxLVec3f& across, const KxLVec3f& along, bool agree) {
    const KxLVec3f reference = Rotated(camera, along);
    KxLVec3f axis = KxLVec3fCrossOf(up, Rotated(camera, across));
    // Up and the camera axis are parallel, so their product has no direction; the camera's own
    // axis stands in.
    if (!(KxLVec3fNormalise(&axis) >= KxLMathsLengthEpsilon())) {
        axis = reference;
        KxLVec3fNormalise(&axis);
    }
    if (agree && KxLVec3fDot(&axis, &reference) < -kAgreement) axis = {-axis.x, -axis.y, -axis.z};
    return axis;
}

KxLVec3f KxNvNavBase::GetHorizontalAxisOf(const KxNvViewPoint& viewpoint, const KxLVec3f& across,
                                          const KxLVec3f& along, bool agree) const {
    // The viewpoint is const here, so a missing up is read from the default without being stored.
    const KxLVec3f up = viewpoint.Has(KxNvViewPoint::eUp) ? viewpoint.up : defaultUp;
    return GetHorizontalAxisFor(viewpoint.camera, up, across, along, agree);
}

KxLVec3f KxNvNavBase::GetHorizontalRightOf(const KxNvViewPoint& viewpoint, bool agree) const {
    // Up crossed with the camera's backward axis gives right; the forward version below crosses up
    // with right.
    return GetHorizontalAxisOf(viewpoint, {0, 0, 1}, {1, 0, 0}, agree);
}

KxLVec3f KxNvNavBase::GetHorizontalForwardOf(const KxNvViewPoint& viewpoint, bool agree) const {
    return GetHorizontalAxisOf(viewpoint, {1, 0, 0}, {0, 0, -1}, agree);
}

KxLVec3f KxNvNavBase::GetHorizontalRight(bool agree) const {
    return GetHorizontalRightOf(viewPoint, agree);
}

KxLVec3f KxNvNavBase::GetHorizontalForward(bool agree) const {
    return GetHorizontalForwardOf(viewPoint, agree);
}

// Measures the angle from the camera's right to the level right, in the range -pi to pi, with the
// sign taken from the camera's up. The level right is not made to agree with the camera, so an
// upside-down camera reads as pi and not as 0.
double KxNvNavBase::GetRollAngleOf(const KxNvViewPoint& viewpoint) const {
    const KxLVec3f right = viewpoint.camera.GetRightDir();
    const KxLVec3f up = viewpoint.camera.GetUpDir();
    const KxLVec3f horizontal = GetHorizontalRightOf(viewpoint, false);
    const double angle = ClampedAcos(KxLVec3fDot(&right, &horizontal));
    return KxLVec3fDot(&horizontal, &up) < 0 ? -angle : angle;
}

double KxNvNavBase::GetRollAngle() const {
    return GetRollAngleOf(viewPoint);
}

// The level forward is made to agree with the view, so the result stays within a quarter turn
// either way, negative when looking below the horizon. The pointer is needed because a missing
// world up gets filled in.
double KxNvNavBase::GetTiltAngleOf(KxNvViewPoint* viewpoint) const {
    const KxLVec3f up = GetWorldUpOf(viewpoint);
    const KxLVec3f view = viewpoint->camera.GetViewDir();
    const KxLVec3f forward = GetHorizontalForwardOf(*viewpoint, true);
    const double angle = ClampedAcos(KxLVec3fDot(&view, &forward));
    return KxLVec3fDot(&view, &up) < 0 ? -angle : angle;
}

double KxNvNavBase::GetTiltAngle() const {
    // Filling the world up in a copy keeps this method from changing the viewpoint.
    KxNvViewPoint copy = viewPoint;
    return GetTiltAngleOf(&copy);
}

void KxNvNavBase::SetSceneBox(const KxLBox3f& box) {
    Edit edit(this);
    // One NaN vertex must not make every later speed, focus and motion NaN.
    sceneBox = KxLBox3fIsValid(&box) ? box : kNoScene;
}

double KxNvNavBase::SetSceneBoxAndSpeeds(const KxLBox3f& box) {
    // The outer bracket merges the three changes into one edit. The box must be set first, since
    // the linear speed is derived from it.
    Edit edit(this);
    SetSceneBox(box);
    ResetLinearSpeed();
    ResetAngularSpeed();
    return defaultLinearSpeed;
}

// The default becomes a thirtieth of the scene's diagonal: a box of 10 by 10 by 5 has a diagonal
// of 15 and gives 0.5. A speed already stored in the viewpoint stays as it is.
void KxNvNavBase::ResetLinearSpeed() {
    if (KxLBox3fIsEmpty(&sceneBox)) {
        defaultLinearSpeed = 1.0;
        return;
    }
    KxLVec3f size;
    KxLBox3fSize(&sceneBox, &size);
    defaultLinearSpeed = KxLVec3fLength(&size) / 30.0;
}

void KxNvNavBase::ResetAngularSpeed() {
    defaultAngularSpeed = std::numbers::pi / 4;
}

// A non-finite value drops the whole call, mode included. With autoClip on, closing the bracket
// refits the planes using the new settings.
void KxNvNavBase::SetNearClip(int32_t mode, double value) {
    if (!std::isfinite(value)) return;
    Edit edit(this);
    nearMode = mode;
    nearValue = value;
}

void KxNvNavBase::SetFarClip(int32_t mode, double value) {
    if (!std::isfinite(value)) return;
    Edit edit(this);
    farMode = mode;
    farValue = value;
}

void KxNvNavBase::SetNearFarRatio(double value) {
    if (!std::isfinite(value)) return;
    Edit edit(this);
    nearFarRatio = value;
}

void KxNvNavBase::SetLighting(int32_t value) {
    Edit edit(this);
    viewPoint.lighting = value;
    viewPoint.mask |= KxNvViewPoint::eLighting;
}

void KxNvNavBase::SetRenderStyle(int32_t value) {
    Edit edit(this);
    viewPoint.render = value;
    viewPoint.mask |= KxNvViewPoint::eRender;
}

// The tool's projection and upright rules are not applied here but when the outermost edit closes.
void KxNvNavBase::SetTool(int32_t id) {
    Edit edit(this);
    OnViewPointReplaced();
    viewPoint.tool = KxNvViewPoint::ValidateTool(id);
    viewPoint.mask |= KxNvViewPoint::eTool;
}

void KxNvNavBase::SetProjection(int32_t projection) {
    // 0 means perspective and any other value orthographic. Asking for the kind already in use
    // opens no bracket, so nothing is refitted.
    if ((projection == 0) == viewPoint.camera.IsPerspective()) return;
    Edit edit(this);
    ApplyProjection(projection);
}

void KxNvNavBase::SetRollAngle(double angle) {
    if (!std::isfinite(angle)) return;
    Edit edit(this);
    // The angle is absolute, so the present roll is removed before the new one is applied.
    ResetRoll();
    RollBy(angle);
}

// The viewpoint's own limits win over the defaults. The angle is absolute: the view is levelled
// first and then turned up or down from the horizon.
void KxNvNavBase::SetTiltAngle(double angle) {
    if (!std::isfinite(angle)) return;
    Edit edit(this);
    const bool own = viewPoint.Has(KxNvViewPoint::eTilt);
    const double low = own ? viewPoint.tiltMin : defaultTiltMin;
    const double high = own ? viewPoint.tiltMax : defaultTiltMax;
    // Should the lower limit exceed the upper one, the lower one wins.
    const double clamped = std::max(low, std::min(angle, high));
    LevelView();
    TurnInPlace(GetHorizontalRight(false), clamped);
}

void KxNvNavBase::SetViewPoint(const KxNvViewPoint& viewpoint) {
    // The argument may be savedViewPoint, which the bracket's opening overwrites.
    const KxNvViewPoint replacement = viewpoint;
    // Reason 1 tells the change callback that the viewpoint was replaced as a whole; ZoomToScene
    // passes it too, while the other edits here pass 0.
    Edit edit(this, 1);
    OnViewPointReplaced();
    viewPoint = replacement;
    CompleteViewPoint(&viewPoint);
}

void KxNvNavBase::ResetViewPoint() {
    Edit edit(this);
    // Clearing the mask forgets the speeds, world up, focal distance and stored pivot, which the
    // getters fill again on first use.
    viewPoint.mask = 0;
    viewPoint.camera = KxNvCamera();
    viewPoint.tool = KxNvViewPoint::ValidateTool(defaultTool);
    viewPoint.lighting = defaultLighting;
    viewPoint.render = defaultRenderStyle;
    viewPoint.mask =
        KxNvViewPoint::eCamera | KxNvViewPoint::eTool | KxNvViewPoint::eLighting | KxNvViewPoint::eRender;
}

// Fills only the parts that are missing. The camera comes before the tool because the choice of
// tool reads its roll and projection. Speeds, world up and focal distance stay unset until a
// getter needs them.
void KxNvNavBase::CompleteViewPoint(KxNvViewPoint* viewpoint) const {
    if (!viewpoint->Has(KxNvViewPoint::eCamera)) {
        viewpoint->camera = KxNvCamera();
        viewpoint->mask |= KxNvViewPoint::eCamera;
    }
    if (!viewpoint->Has(KxNvViewPoint::eViewer)) {
        viewpoint->viewer = defaultViewer;
        viewpoint->mask |= KxNvViewPoint::eViewer;
    }
    if (!viewpoint->Has(KxNvViewPoint::eTool)) {
        // Walking and flying need a perspective camera: a level orthographic view keeps the default.
        const bool level = viewpoint->Has(KxNvViewPoint::eUp) &&
                           std::fabs(GetRollAngleOf(*viewpoint)) < kLevelRoll &&
                           !(IsNavigatorWalkFlyTool(levelTool) && !viewpoint->camera.IsPerspective());
        viewpoint->tool = KxNvViewPoint::ValidateTool(level ? levelTool : defaultTool);
        viewpoint->mask |= KxNvViewPoint::eTool;
    }
    if (!viewpoint->Has(KxNvViewPoint::eLighting)) {
        viewpoint->lighting = defaultLighting;
        viewpoint->mask |= KxNvViewPoint::eLighting;
    }
    if (!viewpoint->Has(KxNvViewPoint::eRender)) {
        viewpoint->render = defaultRenderStyle;
        viewpoint->mask |= KxNvViewPoint::eRender;
    }
}

void KxNvNavBase::ZoomToScene() {
    Edit edit(this, 1);
    OnViewPointReplaced();
    KxNvCamera& camera = viewPoint.camera;
    camera.ZoomToBox(sceneBox, zoomAspect);
    KxLVec3f centre;
    KxLBox3fCentre(&sceneBox, &centre);
    // The depth of the scene's centre serves as the focal distance, so the next use does not have
    // to probe for it.
    viewPoint.focal = camera.GetDepth(centre);
    viewPoint.mask |= KxNvViewPoint::eFocal;
}

void KxNvNavBase::FitClippingPlanes() {
    Edit edit(this);
    FitClippingPlanesNow();
}

// A host callback replaces the built-in fit altogether. The viewpoint need not be the current one.
void KxNvNavBase::FitClippingPlanesOf(KxNvViewPoint* viewpoint) {
    if (clipCallback)
        clipCallback(this, viewpoint, clipData);
    else
        viewpoint->FitNearFarToBox(sceneBox, nearMode, nearValue, farMode, farValue, nearFarRatio);
}

// Opens no bracket of its own, so it belongs inside an open edit, as in EndEdit and
// ApplyProjection.
void KxNvNavBase::FitClippingPlanesNow() {
    FitClippingPlanesOf(&viewPoint);
}

// In pairs like this one, the plain method takes a multiple of the current speed and the By method
// takes a distance or an angle. At a linear speed of 0.5, Dolly(2) moves 1 unit.
void KxNvNavBase::Dolly(double x) {
    AtSpeed(&KxNvNavBase::DollyBy, x, &KxNvNavBase::GetLinearSpeed);
}

// The focal point stays where it is, so the focal distance shrinks by the distance moved: 10
// becomes 6 after a move of 4. Once it would fall below the near plane it is dropped, to be probed
// again when next needed.
void KxNvNavBase::DollyBy(double distance) {
    if (!std::isfinite(distance)) return;
    Edit edit(this);
    EnsurePerspective();
    MoveBy(viewPoint.camera.GetViewDir(), distance);
    if (!viewPoint.Has(KxNvViewPoint::eFocal)) return;
    const double focal = viewPoint.focal - distance;
    if (focal < viewPoint.camera.near)
        DropFocal();
    else
        viewPoint.focal = focal;
}

void KxNvNavBase::DollyWorld(double x) {
    AtSpeed(&KxNvNavBase::DollyWorldBy, x, &KxNvNavBase::GetLinearSpeed);
}

void KxNvNavBase::DollyWorldBy(double distance) {
    if (!std::isfinite(distance)) return;
    Edit edit(this);
    EnsurePerspective();
    MoveBy(GetHorizontalForward(true), distance);
    // The move follows the horizon and not the view, so the stored focal distance no longer fits.
    DropFocal();
}

void KxNvNavBase::PanRight(double x) {
    AtSpeed(&KxNvNavBase::PanRightBy, x, &KxNvNavBase::GetLinearSpeed);
}

void KxNvNavBase::PanRightBy(double distance) {
    if (!std::isfinite(distance)) return;
    Edit edit(this);
    // A move at right angles to the view leaves depths unchanged, so the focal distance is kept.
    MoveBy(viewPoint.camera.GetRightDir(), distance);
}

void KxNvNavBase::PanRightWorld(double x) {
    AtSpeed(&KxNvNavBase::PanRightWorldBy, x, &KxNvNavBase::GetLinearSpeed);
}

void KxNvNavBase::PanRightWorldBy(double distance) {
    if (!std::isfinite(distance)) return;
    Edit edit(this);
    const KxLVec3f up = GetWorldUp();
    // Derived from the agreeing forward, so that right is to the right of where the camera faces
    // along the ground, even when it hangs upside down.
    const KxLVec3f right = KxLVec3fCrossOf(GetHorizontalForward(true), up);
    MoveBy(right, distance);
    DropFocal();
}

void KxNvNavBase::PanUp(double x) {
    AtSpeed(&KxNvNavBase::PanUpBy, x, &KxNvNavBase::GetLinearSpeed);
}

void KxNvNavBase::PanUpBy(double distance) {
    if (!std::isfinite(distance)) return;
    Edit edit(this);
    MoveBy(viewPoint.camera.GetUpDir(), distance);
}

void KxNvNavBase::PanUpWorld(double x) {
    AtSpeed(&KxNvNavBase::PanUpWorldBy, x, &KxNvNavBase::GetLinearSpeed);
}

void KxNvNavBase::PanUpWorldBy(double distance) {
    if (!std::isfinite(distance)) return;
    Edit edit(this);
    const KxLVec3f up = GetWorldUp();
    MoveBy(up, distance);
    // World up can have a part along the view, in which case the depth has changed.
    DropFocal();
}

void KxNvNavBase::OrbitAboutUp(double x) {
    AtSpeed(&KxNvNavBase::OrbitAboutUpBy, x, &KxNvNavBase::GetAngularSpeed);
}

void KxNvNavBase::OrbitAboutUpBy(double angle) {
    RotateAboutAxisBy(viewPoint.camera.GetUpDir(), angle);
}

void KxNvNavBase::OrbitAboutWorldUp(double x) {
    AtSpeed(&KxNvNavBase::OrbitAboutWorldUpBy, x, &KxNvNavBase::GetAngularSpeed);
}

void KxNvNavBase::OrbitAboutWorldUpBy(double angle) {
    // Checked before the bracket opens, so a bad angle does not even fill in the world up.
    if (!std::isfinite(angle)) return;
    Edit edit(this);
    RotateAboutAxisBy(GetWorldUp(), angle);
}

void KxNvNavBase::OrbitAboutRight(double x) {
    AtSpeed(&KxNvNavBase::OrbitAboutRightBy, x, &KxNvNavBase::GetAngularSpeed);
}

void KxNvNavBase::OrbitAboutRightBy(double angle) {
    // The negated angle gives the same sense as LookBy with a positive y.
    RotateAboutAxisBy(viewPoint.camera.GetRightDir(), -angle);
}

void KxNvNavBase::OrbitAboutHorizontalRight(double x) {
    AtSpeed(&KxNvNavBase::OrbitAboutHorizontalRightBy, x, &KxNvNavBase::GetAngularSpeed);
}

void KxNvNavBase::OrbitAboutHorizontalRightBy(double angle) {
    RotateAboutAxisBy(GetHorizontalRight(true), -angle);
}

void KxNvNavBase::RotateAboutAxis(const KxLVec3f& axis, double x) {
    Edit edit(this);
    RotateAboutAxisBy(axis, x * GetAngularSpeed());
}

// Turns the camera about the focal point. Non-finite values and an axis without direction are
// rejected before the edit opens, so they change nothing. The pivot is fetched before the camera
// moves because it may be derived from the camera.
void KxNvNavBase::RotateAboutAxisBy(const KxLVec3f& axis, double angle) {
    KxLVec3f unit;
    if (!std::isfinite(angle) || !IsFinite(axis) || !Unit(axis, &unit)) return;
    Edit edit(this);
    const KxLVec3f pivot = GetFocalPoint();
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &unit, angle);
    TurnAbout(pivot, unit, q);
}

void KxNvNavBase::Look(const KxLVec2f& v) {
    Edit edit(this);
    const double speed = GetAngularSpeed();
    LookBy({v.x * speed, v.y * speed});
}

// The turning axis lies in the window plane, at right angles to v, and the length of v is the
// angle. For {0.3, 0.4} the angle is 0.5 and the camera-space axis is {-0.8, 0.6, 0}.
void KxNvNavBase::LookBy(const KxLVec2f& v) {
    if (!KxLVec2fIsFinite(&v)) return;
    const double angle = std::hypot(v.x, v.y);
    // A zero vector has no direction and would divide by zero.
    if (!(angle > 0)) return;
    const KxLVec3f w = {v.x / angle, v.y / angle, 0};
    const KxLVec3f axis = Rotated(viewPoint.camera, KxLVec3fCrossOf(w, {0, 0, -1}));
    RotateAboutAxisBy(axis, angle);
}

void KxNvNavBase::Roll(double x) {
    AtSpeed(&KxNvNavBase::RollBy, x, &KxNvNavBase::GetAngularSpeed);
}

void KxNvNavBase::RollBy(double angle) {
    if (!std::isfinite(angle)) return;
    Edit edit(this);
    // The view axis does not move in a roll, so the focal distance stays valid.
    TurnInPlace(viewPoint.camera.GetViewDir(), angle);
}

void KxNvNavBase::Turn(double x) {
    AtSpeed(&KxNvNavBase::TurnBy, x, &KxNvNavBase::GetAngularSpeed);
}

void KxNvNavBase::TurnBy(double angle) {
    if (!std::isfinite(angle)) return;
    Edit edit(this);
    TurnInPlace(viewPoint.camera.GetUpDir(), angle);
    // The camera now looks somewhere else, so the old focal distance says nothing about what lies
    // ahead.
    DropFocal();
}

void KxNvNavBase::TurnWorld(double x) {
    AtSpeed(&KxNvNavBase::TurnWorldBy, x, &KxNvNavBase::GetAngularSpeed);
}

void KxNvNavBase::TurnWorldBy(double angle) {
    if (!std::isfinite(angle)) return;
    Edit edit(this);
    TurnInPlace(GetWorldUp(), angle);
    DropFocal();
}

void KxNvNavBase::Pitch(double x) {
    AtSpeed(&KxNvNavBase::PitchBy, x, &KxNvNavBase::GetAngularSpeed);
}

void KxNvNavBase::PitchBy(double angle) {
    if (!std::isfinite(angle)) return;
    Edit edit(this);
    TurnInPlace(viewPoint.camera.GetRightDir(), angle);
    DropFocal();
}

void KxNvNavBase::Tilt(double x) {
    AtSpeed(&KxNvNavBase::TiltBy, x, &KxNvNavBase::GetAngularSpeed);
}

void KxNvNavBase::TiltBy(double angle) {
    if (!std::isfinite(angle)) return;
    Edit edit(this);
    // Going through the absolute setter applies the tilt limits to relative steps too.
    SetTiltAngle(GetTiltAngle() + angle);
    DropFocal();
}

void KxNvNavBase::EnsurePerspective() {
    if (!perspectiveOnDolly || viewPoint.camera.IsPerspective()) return;
    Edit edit(this);
    ApplyProjection(0);
}

// Switches the projection while keeping the visible height at the focal depth. Camera height is an
// angle in radians in perspective and a length in orthographic, hence the conversion. With an
// angle of pi/2, an orthographic height of 10 needs the eye 5 before the focal plane, since 10 /
// (2 tan(pi/4)) = 5; the way back gives 2 * 5 * tan(pi/4) = 10.
void KxNvNavBase::ApplyProjection(int32_t projection) {
    KxNvCamera& camera = viewPoint.camera;
    if ((projection == 0) == camera.IsPerspective()) return;
    // Its own bracket, so that a focal distance filled here cannot close an outermost edit midway.
    Edit edit(this);
    const double height = camera.height;
    if (projection == 0) {
        // A stored angle of 0 or pi would put the eye at infinity.
        const double fov = viewPoint.fov;
        const bool ownAngle = viewPoint.Has(KxNvViewPoint::eFov) && fov > 0 && fov < std::numbers::pi;
        const double angle = ownAngle ? fov : std::numbers::pi / 4;
        // An orthographic near plane may lie at or behind the eye; its depth is then used as it
        // is, without asking for the focal distance.
        const double depth = camera.near > 0 ? std::max(camera.near, GetFocalDistance()) : camera.near;
        // At a depth of 20, with the eye needed 5 before the plane, the eye moves 15 forward.
        const double forward = depth - height / (2 * std::tan(angle / 2));
        camera.position = Sum(camera.position, camera.GetViewDir(), forward);
        camera.height = angle;
        // Plane distances count from the eye, so they shrink by its move and the planes stay put
        // in the world.
        camera.near -= forward;
        camera.far -= forward;
        DropFocal();
    } else {
        // Remembers the angle, so that returning to perspective restores the same field of view.
        viewPoint.fov = height;
        viewPoint.mask |= KxNvViewPoint::eFov;
        const double depth = std::max(camera.near, GetFocalDistance());
        camera.height = 2 * depth * std::tan(height / 2);
    }
    // Set only after the focal distance has been read, so a probe still sees a camera consistent
    // with its old projection.
    camera.projection = projection;
    if (autoClip) FitClippingPlanesNow();
}

// Rolls about the view until the camera's right is level. It opens no bracket, because EndEdit
// calls it while closing; AlignUpEdit is the form for other callers.
void KxNvNavBase::AlignUp() {
    KxNvCamera& camera = viewPoint.camera;
    KxLVec3f right = camera.GetRightDir();
    KxLVec3fNormalise(&right);
    const KxLVec3f horizontal = GetHorizontalRightOf(viewPoint, false);
    if (1.0 - KxLVec3fDot(&right, &horizontal) < kAligned) return;
    const KxLVec3f view = camera.GetViewDir();
    KxLRotation q;
    KxLRotationFromToAboutAxis(&q, &view, &right, &horizontal);
    if (fixedPivot)
        TurnAbout(GetFocalPoint(), view, q);
    else
        Follow(&camera.rotation, q);
}

void KxNvNavBase::AlignUpEdit() {
    Edit edit(this);
    AlignUp();
}

void KxNvNavBase::ResetRoll() {
    Edit edit(this);
    OnViewPointReplaced();
    AlignUpEdit();
}

// Turns about the camera's right until the view lies along the horizon. The agreeing forward makes
// it the horizontal direction nearer to the present view, so the camera does not swing round.
void KxNvNavBase::LevelView() {
    Edit edit(this);
    OnViewPointReplaced();
    KxNvCamera& camera = viewPoint.camera;
    const KxLVec3f right = camera.GetRightDir();
    const KxLVec3f view = camera.GetViewDir();
    const KxLVec3f forward = GetHorizontalForward(true);
    KxLRotation q;
    KxLRotationFromToAboutAxis(&q, &right, &view, &forward);
    Follow(&camera.rotation, q);
    DropFocal();
}

void KxNvNavBase::SetViewDirection(const KxLVec3f& direction, const KxLVec3f& up, bool keepFocalPoint) {
    KxLVec3f back;
    if (!IsFinite(direction) || !IsFinite(up) || !Unit({-direction.x, -direction.y, -direction.z}, &back))
        return;
    Edit edit(this);
    OnViewPointReplaced();
    KxNvCamera& camera = viewPoint.camera;
    const double focal = keepFocalPoint ? GetFocalDistance() : 0.0;
    // Taken before the rotation changes; the last step places the eye the same distance back from
    // this point along the new view.
    const KxLVec3f centre = Ahead(camera, focal);
    // The right axis from the given up, else the viewpoint's, else the world's Y, else Z.
    KxLVec3f right;
    // For a view along -Z, back is +Z and an up of Y gives right X. An up parallel to the view
    // gives no direction, which leads to the fallbacks.
    bool found = Unit(KxLVec3fCrossOf(KxLVec3fUnitOf(up), back), &right);
    if (!found && viewPoint.Has(KxNvViewPoint::eUp))
        found = Unit(KxLVec3fCrossOf(viewPoint.up, back), &right);
    if (!found) found = Unit(KxLVec3fCrossOf({0, 1, 0}, back), &right);
    // This cannot fail: the attempt with Y fails only when back is parallel to Y, and then Z is at
    // right angles to it.
    if (!found) Unit(KxLVec3fCrossOf({0, 0, 1}, back), &right);
    // Rebuilt from the other two axes, since the given up need not be at right angles to the view.
    const KxLVec3f trueUp = KxLVec3fUnitOf(KxLVec3fCrossOf(back, right));
    // Points are rows: the camera's x, y and z axes map onto the rows right, up and back.
    const KxLMatrix3f frame = {
        {right.x, right.y, right.z, trueUp.x, trueUp.y, trueUp.z, back.x, back.y, back.z}};
    KxLMatrix3fToRotation(&frame, &camera.rotation);
    KxLRotationNormalise(&camera.rotation);
    if (keepFocalPoint) camera.position = Sum(centre, camera.GetViewDir(), -focal);
}

void KxNvNavBase::SnapToAxes(double angle) {
    if (!std::isfinite(angle)) return;
    static constexpr KxLVec3f kRightTargets[] = {{1, 0, 0},  {-1, 0, 0}, {0, 0, 1},
                                                 {0, 0, -1}, {0, 1, 0},  {0, -1, 0}};
    static constexpr KxLVec3f kViewTargets[] = {{0, 0, 1},  {0, 0, -1}, {1, 0, 0},
                                                {-1, 0, 0}, {0, 1, 0},  {0, -1, 0}};
    Edit edit(this);
    OnViewPointReplaced();
    const double focal = GetFocalDistance();
    KxNvCamera& camera = viewPoint.camera;
    const KxLVec3f centre = Ahead(camera, focal);
    // Comparing cosines avoids an acos for each target. The comparison is strict, so an angle of 0
    // snaps nothing.
    const double limit = std::cos(angle);
    // Turns the whole camera so that v lands on the target, then updates v so that later attempts
    // start from the snapped direction.
    const auto snap = [&](KxLVec3f* v, const KxLVec3f& target) {
        if (!(KxLVec3fDot(&target, v) > limit)) return false;
        KxLRotation q;
        KxLRotationFromTo(&q, v, &target);
        Follow(&camera.rotation, q);
        *v = target;
        return true;
    };
    // The horizontal frame is offered first; the axes are offered after it whether or not it took.
    const bool hasUp = viewPoint.Has(KxNvViewPoint::eUp);
    KxLVec3f right = KxLVec3fUnitOf(camera.GetRightDir());
    if (hasUp) snap(&right, GetHorizontalRight(true));
    // The first target within reach wins. Targets are at least a quarter turn apart, so below pi/4
    // at most one can qualify.
    for (const KxLVec3f& target : kRightTargets)
        if (snap(&right, target)) break;
    // Read only now, since snapping the right axis has turned the view as well.
    KxLVec3f view = KxLVec3fUnitOf(camera.GetViewDir());
    if (hasUp) snap(&view, GetHorizontalForward(true));
    for (const KxLVec3f& target : kViewTargets)
        if (snap(&view, target)) break;
    // Puts the eye back behind the focal point, so the snap acts as an orbit about it.
    camera.position = Sum(centre, camera.GetViewDir(), -focal);
}

void KxNvNavBase::AtSpeed(void (KxNvNavBase::*move)(double), double x, double (KxNvNavBase::*speed)()) {
    // The bracket also covers the speed getter, which may store a default, so filling the speed
    // and moving count as one edit.
    Edit edit(this);
    (this->*move)(x * (this->*speed)());
}

// Checks nothing and opens no bracket; callers have already done both. The direction is used at
// its given length.
void KxNvNavBase::MoveBy(const KxLVec3f& direction, double distance) {
    KxNvCamera& camera = viewPoint.camera;
    camera.position = Sum(camera.position, direction, distance);
}

// Expects a unit axis that is also the axis of q. The eye circles the foot, its nearest point on
// the axis line: with the pivot at the origin, axis Y and the eye at {3, 2, 0}, the foot is {0, 2,
// 0} and a half turn brings the eye to {-3, 2, 0}. Turning the rotation by the same q keeps the
// pivot at its place in the window.
void KxNvNavBase::TurnAbout(const KxLVec3f& pivot, const KxLVec3f& axis, const KxLRotation& q) {
    KxNvCamera& camera = viewPoint.camera;
    const KxLVec3f fromPivot = Difference(camera.position, pivot);
    const KxLVec3f foot = Sum(pivot, axis, KxLVec3fDot(&axis, &fromPivot));
    const KxLVec3f arm = Difference(foot, camera.position);
    KxLVec3f turned;
    KxLRotationRotateVector(&turned, &arm, &q);
    camera.position = Difference(foot, turned);
    Follow(&camera.rotation, q);
}

void KxNvNavBase::TurnInPlace(const KxLVec3f& axis, double angle) {
    KxLVec3f unit;
    // An axis too short to have a direction leaves the camera as it is.
    if (!Unit(axis, &unit)) return;
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &unit, angle);
    Follow(&viewPoint.camera.rotation, q);
}

// Sets both defaults, so a viewpoint completed later gets this tool whether or not it is level,
// and then switches the current viewpoint too.
void KxNvNavBase::SetNavigationMode(int32_t index) {
    defaultTool = KxNvToolFromIndex(index);
    levelTool = defaultTool;
    BeginEdit();
    viewPoint.tool = KxNvViewPoint::ValidateTool(defaultTool);
    viewPoint.mask |= KxNvViewPoint::eTool;
    EndEdit(0);
}

// Scales lengths only; rotation, angles and mask stay. Fields are scaled whether or not their mask
// bit is set.
void KxNvNavBase::ScaleViewPoint(KxNvViewPoint* viewpoint, double factor) {
    KxNvCamera& camera = viewpoint->camera;
    camera.position = {camera.position.x * factor, camera.position.y * factor, camera.position.z * factor};
    camera.near *= factor;
    camera.far *= factor;
    // In perspective the height is an angle, which does not depend on the unit of length.
    if (!camera.IsPerspective()) camera.height *= factor;
    viewpoint->focal *= factor;
    viewpoint->linear *= factor;
    viewpoint->focalPoint = {viewpoint->focalPoint.x * factor, viewpoint->focalPoint.y * factor,
                             viewpoint->focalPoint.z * factor};
    viewpoint->viewer.Scale(factor);
}

// Defaults and viewpoint take the same factor, so a speed filled in later from the default matches
// the new scale.
void KxNvNavBase::ScaleDefaults(double factor) {
    defaultLinearSpeed *= factor;
    defaultViewer.Scale(factor);
    BeginEdit();
    ScaleViewPoint(&viewPoint, factor);
    EndEdit(0);
}
