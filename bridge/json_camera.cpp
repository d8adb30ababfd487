// The common camera: its JSON form, and its exchange with a viewpoint through the units and axes
// of the document's current scene.
#include "bridge/json_camera.h"

#include "bridge/json_keys.h"
#include "formats/scenes/scene.h"
#include "kernel/kernel.h"
#include "kernel/kernel_viewer.h"
#include "runtime/component.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "storage/json_stream.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"

namespace {

// Moves a camera between JSON text and an engine viewpoint by way of one plain record, which the
// object owns and both directions share. Read fills the record from text and Apply pushes it into
// a viewpoint; Gather fills it from a viewpoint and Write prints it. Gather leaves lengths in
// scene units and notes the metres per unit beside them, so Apply is the one step that rescales.
// Init must run before the type's factory can be found by its name, and Term undoes it.
KxUComponent g_camera_component;
constexpr const char* kTypeName = "QuarloCommonCamera";

// A name's index in these tables is the integer kept in the record, and Apply hands that integer
// on unchanged. Reordering a table would silently change the meaning of stored values: "Auto" must
// stay 2 and "Orthographic" 1.
const char* const kProjections[] = {"Perspective", "Orthographic"};
const char* const kDistanceTypes[] = {"Fixed", "Constrained", "Auto"};
const char* const kImageFits[] = {"Mask", "Fill", "Vertical", "Horizontal", "Overscan"};

// Deduces the length from the array type, so the count passed with a table follows its entries. A
// plain pointer does not compile here.
template <int32_t N>
constexpr int32_t CountOf(const char* const (&)[N]) {
    return N;
}

KxLVec3f Scaled(const KxLVec3f& v, double factor) {
    return KxLVec3f{v.x * factor, v.y * factor, v.z * factor};
}

// Falls back to metres without a kernel or scene, so Gather then records a factor of 1 and Apply
// scales by the text's own factor alone.
int32_t SceneUnit(KxOpKernel* kernel) {
    const KxOaPartition* scene = kernel ? kernel->GetScene() : nullptr;
    return scene ? int32_t(scene->GetLinearUnit()) : KxOaUnit::eMetres;
}

// Null when there is no kernel, no primary viewer or no navigator; TargetDistance then measures
// with a temporary navigator.
KxNvNavigator* ViewerNavigator(KxOpKernel* kernel) {
    KxOpKernelViewer* viewer = kernel ? kernel->GetPrimaryViewer() : nullptr;
    return viewer ? viewer->navigator : nullptr;
}

// The distance the view is sized at: the viewpoint's own focal distance, none for an orthographic
// camera, else what the view's navigator (or a fresh one completing a copy) measures.
double TargetDistance(KxOpKernel* kernel, const KxNvViewPoint& viewpoint) {
    // An explicit focal distance is tested first, so it also wins for an orthographic camera; the
    // zero below applies only when none was given.
    if (viewpoint.Has(KxNvViewPoint::eFocal)) return viewpoint.focal;
    if (!viewpoint.camera.IsPerspective()) return 0;
    if (KxNvNavigator* navigator = ViewerNavigator(kernel)) return navigator->GetFocalDistance();
    KxNvNavigator navigator;
    // Completion writes into its argument, so it works on a copy and the caller's viewpoint stays
    // as it was.
    KxNvViewPoint completed = viewpoint;
    navigator.CompleteViewPoint(&completed);
    navigator.SetViewPoint(completed);
    return navigator.GetFocalDistance();
}

}  // namespace

// The record lives exactly as long as this object, so a pointer obtained from GetData must not be
// kept beyond it.
KxOpJsonQuarloCommonCamera::KxOpJsonQuarloCommonCamera()
    : KxOpJsonObject(kTypeName, 1), m_data(new KxOpJsonQuarloCommonCameraData) {}

KxOpJsonQuarloCommonCamera::~KxOpJsonQuarloCommonCamera() {
    delete m_data;
}

// Stores each value as it goes and tests the stream for errors only at the end. After a failure
// the record may hold part of the text, so a caller checks HasError before using it, as the key
// frame reader does.
void KxOpJsonQuarloCommonCamera::Read(KxUJsonStream* stream) {
    using K = KxOpJsonKeys;
    KxOpJsonQuarloCommonCameraData& d = *m_data;
    stream->EnterObject();
    ReadHeader(stream);
    d.unitsToMetres = K::ReadDouble(stream, "UnitsToMetersScaleFactor");
    K::ReadVector(stream, "WorldUpDirection", &d.worldUp);
    K::ReadVector(stream, "WorldFrontDirection", &d.worldFront);
    K::ReadVector(stream, "WorldRightDirection", &d.worldRight);
    K::ReadVector(stream, "Position", &d.position);
    K::ReadVector(stream, "ViewDirection", &d.viewDirection);
    K::ReadVector(stream, "UpDirection", &d.upDirection);
    // ReadName takes no member name, so the member has to be selected on the stream first.
    stream->HasMember("Projection");
    d.projection = K::ReadName(stream, kProjections, CountOf(kProjections));
    d.verticalExtent = K::ReadDouble(stream, "VerticalExtent");
    d.horizontalExtent = K::ReadDouble(stream, "HorizontalExtent");
    d.targetDistance = K::ReadDouble(stream, "TargetDistance");

    const int32_t types = CountOf(kDistanceTypes);
    // Each optional value has its own flag: a distance may come without its type, and a type
    // without its distance.
    K::ReadOptionalDouble(stream, "NearDistance", &d.nearDistance, &d.hasNearDistance);
    K::ReadOptionalName(stream, "NearDistanceType", kDistanceTypes, types, &d.nearDistanceType,
                        &d.hasNearDistanceType);
    K::ReadOptionalDouble(stream, "FarDistance", &d.farDistance, &d.hasFarDistance);
    K::ReadOptionalName(stream, "FarDistanceType", kDistanceTypes, types, &d.farDistanceType,
                        &d.hasFarDistanceType);
    K::ReadOptionalDouble(stream, "UpOffset", &d.upOffset, &d.hasUpOffset);
    K::ReadOptionalDouble(stream, "RightOffset", &d.rightOffset, &d.hasRightOffset);
    K::ReadOptionalName(stream, "ImageFit", kImageFits, CountOf(kImageFits), &d.imageFit, &d.hasImageFit);
    K::ReadOptionalDouble(stream, "HorizontalScale", &d.horizontalScale, &d.hasHorizontalScale);
    K::ReadOptionalDouble(stream, "ApertureDiameter", &d.apertureDiameter, &d.hasApertureDiameter);
    K::ReadOptionalDouble(stream, "ShutterSpeed", &d.shutterSpeed, &d.hasShutterSpeed);
    stream->LeaveObject();

    // Both range checks need a near distance, so a text giving only a far distance ends here
    // without an error.
    if (stream->HasError() || !d.hasNearDistance) return;
    // Equal distances pass: near 5 with far 5 is accepted, near 5 with far 1 is an error.
    if (d.hasFarDistance && d.farDistance < d.nearDistance) stream->SetError();
    // Only a perspective camera needs a near distance of zero or more; with near -2, projection 1
    // passes and projection 0 fails.
    if (d.nearDistance < 0 && d.projection == 0) stream->SetError();
}

// Emits members in the order Read takes them. The version goes to the header alone and does not
// change the members. Optional values without their flag are left out, so a text read and written
// again gains none.
void KxOpJsonQuarloCommonCamera::Write(KxUJsonStream* stream, int32_t version) {
    using K = KxOpJsonKeys;
    const KxOpJsonQuarloCommonCameraData& d = *m_data;
    const int32_t types = CountOf(kDistanceTypes);
    stream->BeginObject();
    WriteHeader(stream, version);
    K::WriteDouble(stream, "UnitsToMetersScaleFactor", d.unitsToMetres);
    K::WriteVector(stream, "WorldUpDirection", d.worldUp);
    K::WriteVector(stream, "WorldFrontDirection", d.worldFront);
    K::WriteVector(stream, "WorldRightDirection", d.worldRight);
    K::WriteVector(stream, "Position", d.position);
    K::WriteVector(stream, "ViewDirection", d.viewDirection);
    K::WriteVector(stream, "UpDirection", d.upDirection);
    K::WriteName(stream, "Projection", d.projection, kProjections, CountOf(kProjections));
    K::WriteDouble(stream, "VerticalExtent", d.verticalExtent);
    K::WriteDouble(stream, "HorizontalExtent", d.horizontalExtent);
    K::WriteDouble(stream, "TargetDistance", d.targetDistance);
    if (d.hasNearDistance) K::WriteDouble(stream, "NearDistance", d.nearDistance);
    if (d.hasNearDistanceType)
        K::WriteName(stream, "NearDistanceType", d.nearDistanceType, kDistanceTypes, types);
    if (d.hasFarDistance) K::WriteDouble(stream, "FarDistance", d.farDistance);
    if (d.hasFarDistanceType)
        K::WriteName(stream, "FarDistanceType", d.farDistanceType, kDistanceTypes, types);
    if (d.hasUpOffset) K::WriteDouble(stream, "UpOffset", d.upOffset);
    if (d.hasRightOffset) K::WriteDouble(stream, "RightOffset", d.rightOffset);
    if (d.hasImageFit) K::WriteName(stream, "ImageFit", d.imageFit, kImageFits, CountOf(kImageFits));
    if (d.hasHorizontalScale) K::WriteDouble(stream, "HorizontalScale", d.horizontalScale);
    if (d.hasApertureDiameter) K::WriteDouble(stream, "ApertureDiameter", d.apertureDiameter);
    if (d.hasShutterSpeed) K::WriteDouble(stream, "ShutterSpeed", d.shutterSpeed);
    stream->EndObject();
}

void KxOpJsonQuarloCommonCamera::Gather(KxOpKernel* kernel, const KxNvViewPoint& viewpoint) {
    KxOpJsonQuarloCommonCameraData& d = *m_data;
    const KxOaPartition* scene = kernel ? kernel->GetScene() : nullptr;
    // The factor runs from scene units to metres: a scene in millimetres gives 0.001, and a
    // position of 500 stays 500 in the record.
    d.unitsToMetres = KxOaUnit::GetLinearConversion(SceneUnit(kernel), KxOaUnit::eMetres);
    d.worldUp = scene ? scene->upDirection : KxLVec3f{0, 0, 0};
    d.worldFront = scene ? scene->frontDirection : KxLVec3f{0, 0, 0};
    d.worldRight = KxOpScene::GetRightVectorOf(scene);

    const KxNvCamera& camera = viewpoint.camera;
    d.position = camera.position;
    d.viewDirection = camera.GetViewDir();
    d.upDirection = camera.GetUpDir();
    // A stored projection beyond the two counts as orthographic.
    d.projection = camera.IsPerspective() ? 0 : 1;
    // Has to come before the extents, because the view height is measured at this distance and the
    // width is derived from the height. A height of 2 with an aspect of 1.5 gives a width of 3.
    d.targetDistance = TargetDistance(kernel, viewpoint);
    d.verticalExtent = camera.GetViewHeightAt(d.targetDistance);
    d.horizontalExtent = d.verticalExtent * camera.aspect;

    d.nearDistance = viewpoint.GetNearDistance();
    d.nearDistanceType = viewpoint.GetNearDistanceType();
    d.farDistance = viewpoint.GetFarDistance();
    d.farDistanceType = viewpoint.GetFarDistanceType();
    // The camera keeps its shifts as fractions of the view, while the record keeps lengths: a
    // height of 2 and a shift of 0.25 give an offset of 0.5.
    d.upOffset = d.verticalExtent * camera.verticalShift;
    d.rightOffset = d.horizontalExtent * camera.horizontalShift;
    d.imageFit = viewpoint.GetImageFit();
    d.horizontalScale = viewpoint.GetHorizontalScale();
    d.apertureDiameter = viewpoint.GetApertureDiameter();
    d.shutterSpeed = viewpoint.GetShutterSpeed();
    // Every optional value was just filled, so all ten flags go up, whatever an earlier Read left
    // in them.
    d.hasNearDistance = d.hasNearDistanceType = d.hasFarDistance = d.hasFarDistanceType = true;
    d.hasUpOffset = d.hasRightOffset = d.hasImageFit = d.hasHorizontalScale = true;
    d.hasApertureDiameter = d.hasShutterSpeed = true;
}

void KxOpJsonQuarloCommonCamera::Apply(KxOpKernel* kernel, KxNvViewPoint* viewpoint) const {
    const KxOpJsonQuarloCommonCameraData& d = *m_data;
    // Noted before completion, which may add a viewer part the caller never had; its mask bit is
    // cleared again afterwards in that case.
    const bool hadViewer = viewpoint->Has(KxNvViewPoint::eViewer);
    {
        KxNvNavigator navigator;
        // Completion comes first so that the text's values overwrite whatever it filled in, and
        // optional values missing from the text keep the completed ones.
        navigator.CompleteViewPoint(viewpoint);
    }
    if (!hadViewer) viewpoint->mask &= ~uint32_t(KxNvViewPoint::eViewer);

    // Text units to model units.
    const double a = KxOaUnit::GetLinearConversion(KxOaUnit::eMetres, SceneUnit(kernel)) * d.unitsToMetres;
    KxNvCamera& camera = viewpoint->camera;
    // With a text in centimetres (0.01) and a scene in millimetres the factor is 1000 * 0.01 = 10,
    // so a coordinate of 5 becomes 50. The directions below carry no length and are not scaled.
    camera.position = Scaled(d.position, a);
    camera.SetOrientation(d.viewDirection, d.upDirection);
    camera.projection = d.projection;
    viewpoint->mask |= KxNvViewPoint::eCamera;
    viewpoint->focal = d.targetDistance * a;
    viewpoint->mask |= KxNvViewPoint::eFocal;
    // The extents belong to the target distance, so camera and focal distance are set before them.
    // One factor for all keeps the view angle: 2 high at 10 becomes 20 high at 100.
    viewpoint->SetViewSize(d.horizontalExtent * a, d.verticalExtent * a);

    if (d.hasNearDistance) viewpoint->SetNearDistance(d.nearDistance * a);
    if (d.hasNearDistanceType) viewpoint->SetNearDistanceType(d.nearDistanceType);
    if (d.hasFarDistance) viewpoint->SetFarDistance(d.farDistance * a);
    if (d.hasFarDistanceType) viewpoint->SetFarDistanceType(d.farDistanceType);
    // Offsets are lengths measured against the extents, so they follow the view size. Types, image
    // fit, horizontal scale and shutter speed are passed on without the length factor.
    if (d.hasUpOffset) viewpoint->SetVerticalShift(d.upOffset * a);
    if (d.hasRightOffset) viewpoint->SetHorizontalShift(d.rightOffset * a);
    if (d.hasImageFit) viewpoint->SetImageFit(d.imageFit);
    if (d.hasHorizontalScale) viewpoint->SetHorizontalScale(d.horizontalScale);
    if (d.hasApertureDiameter) viewpoint->SetApertureDiameter(d.apertureDiameter * a);
    if (d.hasShutterSpeed) viewpoint->SetShutterSpeed(d.shutterSpeed);
}

// Goes past the test only when the component reports that work is to be done. The registry is set
// up before the factory joins it, and Term takes the two down in reverse order.
void KxOpJsonQuarloCommonCamera::Init() {
    if (!KxUComponent::Init(&g_camera_component, "KxOpJsonQuarloCommonCamera")) return;
    KxOpJsonObject::Init();
    KxOpJsonObject::RegisterFactory(new KxOpJsonObjectFactoryEx<KxOpJsonQuarloCommonCamera>(kTypeName));
}

void KxOpJsonQuarloCommonCamera::Term() {
    if (!KxUComponent::Term(&g_camera_component)) return;
    KxOpJsonObject::UnregisterFactory(kTypeName);
    KxOpJsonObject::Term();
}

int32_t KxOpJsonQuarloCommonCamera::IsInitialised() {
    return g_camera_component.initCount;
}
