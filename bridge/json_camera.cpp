// The common camera: its JSON form, and its exchange with a viewpoint through the units and axes
// of the document's current scene.
#include "bridge/json_camera.h"

#include <cstring>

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

KxUComponent g_camera_component;
constexpr const char* kTypeName = "QuarloCommonCamera";

const char* const kProjections[] = {"Perspective", "Orthographic"};
const char* const kDistanceTypes[] = {"Fixed", "Constrained", "Auto"};
const char* const kImageFits[] = {"Mask", "Fill", "Vertical", "Horizontal", "Overscan"};

template <int32_t N>
int32_t ReadName(KxUJsonStream* stream, const char* const (&names)[N]) {
    KxUString8 text;
    stream->ReadString8(&text);
    if (stream->HasError()) return 0;
    for (int32_t i = 0; i < N; ++i)
        if (std::strcmp(text.GetData() ? text.GetData() : "", names[i]) == 0) return i;
    stream->SetError();
    return 0;
}

template <int32_t N>
void WriteName(KxUJsonStream* stream, const char* key, int32_t value, const char* const (&names)[N]) {
    if (value < 0 || value >= N) {
        stream->SetError();
        return;
    }
    stream->SetName(key);
    stream->WriteString8(names[value]);
}

double ReadRequiredDouble(KxUJsonStream* stream, const char* key) {
    stream->HasMember(key);
    return stream->ReadDouble();
}

void ReadRequiredVector(KxUJsonStream* stream, const char* key, KxLVec3f* out) {
    stream->HasMember(key);
    stream->ReadVec3(out);
}

void ReadOptionalDouble(KxUJsonStream* stream, const char* key, double* out, bool* present) {
    if (!stream->HasMember(key)) return;
    *out = stream->ReadDouble();
    *present = true;
}

template <int32_t N>
void ReadOptionalName(KxUJsonStream* stream, const char* key, const char* const (&names)[N], int32_t* out,
                      bool* present) {
    if (!stream->HasMember(key)) return;
    *out = ReadName(stream, names);
    *present = true;
}

void WriteDouble(KxUJsonStream* stream, const char* key, double value) {
    stream->SetName(key);
    stream->WriteDouble(value);
}

void WriteVector(KxUJsonStream* stream, const char* key, const KxLVec3f& value) {
    stream->SetName(key);
    stream->WriteVec3(value);
}

KxLVec3f Scaled(const KxLVec3f& v, double factor) {
    return KxLVec3f{v.x * factor, v.y * factor, v.z * factor};
}

int32_t SceneUnit(KxOpKernel* kernel) {
    const KxOaPartition* scene = kernel ? kernel->GetScene() : nullptr;
    return scene ? int32_t(scene->GetLinearUnit()) : KxOaUnit::eMetres;
}

KxNvNavigator* ViewerNavigator(KxOpKernel* kernel) {
    KxOpKernelViewer* viewer = kernel ? kernel->GetPrimaryViewer() : nullptr;
    return viewer ? viewer->navigator : nullptr;
}

// The distance the view is sized at: the viewpoint's own focal distance, none for an orthographic
// camera, else what the view's navigator (or a fresh one completing a copy) measures.
double TargetDistance(KxOpKernel* kernel, const KxNvViewPoint& viewpoint) {
    if (viewpoint.Has(KxNvViewPoint::eFocal)) return viewpoint.focal;
    if (!viewpoint.camera.IsPerspective()) return 0;
    if (KxNvNavigator* navigator = ViewerNavigator(kernel)) return navigator->GetFocalDistance();
    KxNvNavigator navigator;
    KxNvViewPoint completed = viewpoint;
    navigator.CompleteViewPoint(&completed);
    navigator.SetViewPoint(completed);
    return navigator.GetFocalDistance();
}

}  // namespace

KxOpJsonQuarloCommonCamera::KxOpJsonQuarloCommonCamera()
    : KxOpJsonObject(kTypeName, 1), m_data(new KxOpJsonQuarloCommonCameraData) {}

KxOpJsonQuarloCommonCamera::~KxOpJsonQuarloCommonCamera() {
    delete m_data;
}

void KxOpJsonQuarloCommonCamera::Read(KxUJsonStream* stream) {
    KxOpJsonQuarloCommonCameraData& d = *m_data;
    stream->EnterObject();
    ReadHeader(stream);
    d.unitsToMetres = ReadRequiredDouble(stream, "UnitsToMetersScaleFactor");
    ReadRequiredVector(stream, "WorldUpDirection", &d.worldUp);
    ReadRequiredVector(stream, "WorldFrontDirection", &d.worldFront);
    ReadRequiredVector(stream, "WorldRightDirection", &d.worldRight);
    ReadRequiredVector(stream, "Position", &d.position);
    ReadRequiredVector(stream, "ViewDirection", &d.viewDirection);
    ReadRequiredVector(stream, "UpDirection", &d.upDirection);
    stream->HasMember("Projection");
    d.projection = ReadName(stream, kProjections);
    d.verticalExtent = ReadRequiredDouble(stream, "VerticalExtent");
    d.horizontalExtent = ReadRequiredDouble(stream, "HorizontalExtent");
    d.targetDistance = ReadRequiredDouble(stream, "TargetDistance");

    ReadOptionalDouble(stream, "NearDistance", &d.nearDistance, &d.hasNearDistance);
    ReadOptionalName(stream, "NearDistanceType", kDistanceTypes, &d.nearDistanceType, &d.hasNearDistanceType);
    ReadOptionalDouble(stream, "FarDistance", &d.farDistance, &d.hasFarDistance);
    ReadOptionalName(stream, "FarDistanceType", kDistanceTypes, &d.farDistanceType, &d.hasFarDistanceType);
    ReadOptionalDouble(stream, "UpOffset", &d.upOffset, &d.hasUpOffset);
    ReadOptionalDouble(stream, "RightOffset", &d.rightOffset, &d.hasRightOffset);
    ReadOptionalName(stream, "ImageFit", kImageFits, &d.imageFit, &d.hasImageFit);
    ReadOptionalDouble(stream, "HorizontalScale", &d.horizontalScale, &d.hasHorizontalScale);
    ReadOptionalDouble(stream, "ApertureDiameter", &d.apertureDiameter, &d.hasApertureDiameter);
    ReadOptionalDouble(stream, "ShutterSpeed", &d.shutterSpeed, &d.hasShutterSpeed);
    stream->LeaveObject();

    if (stream->HasError() || !d.hasNearDistance) return;
    if (d.hasFarDistance && d.farDistance < d.nearDistance) stream->SetError();
    if (d.nearDistance < 0 && d.projection == 0) stream->SetError();
}

void KxOpJsonQuarloCommonCamera::Write(KxUJsonStream* stream, int32_t version) {
    const KxOpJsonQuarloCommonCameraData& d = *m_data;
    stream->BeginObject();
    WriteHeader(stream, version);
    WriteDouble(stream, "UnitsToMetersScaleFactor", d.unitsToMetres);
    WriteVector(stream, "WorldUpDirection", d.worldUp);
    WriteVector(stream, "WorldFrontDirection", d.worldFront);
    WriteVector(stream, "WorldRightDirection", d.worldRight);
    WriteVector(stream, "Position", d.position);
    WriteVector(stream, "ViewDirection", d.viewDirection);
    WriteVector(stream, "UpDirection", d.upDirection);
    WriteName(stream, "Projection", d.projection, kProjections);
    WriteDouble(stream, "VerticalExtent", d.verticalExtent);
    WriteDouble(stream, "HorizontalExtent", d.horizontalExtent);
    WriteDouble(stream, "TargetDistance", d.targetDistance);
    if (d.hasNearDistance) WriteDouble(stream, "NearDistance", d.nearDistance);
    if (d.hasNearDistanceType) WriteName(stream, "NearDistanceType", d.nearDistanceType, kDistanceTypes);
    if (d.hasFarDistance) WriteDouble(stream, "FarDistance", d.farDistance);
    if (d.hasFarDistanceType) WriteName(stream, "FarDistanceType", d.farDistanceType, kDistanceTypes);
    if (d.hasUpOffset) WriteDouble(stream, "UpOffset", d.upOffset);
    if (d.hasRightOffset) WriteDouble(stream, "RightOffset", d.rightOffset);
    if (d.hasImageFit) WriteName(stream, "ImageFit", d.imageFit, kImageFits);
    if (d.hasHorizontalScale) WriteDouble(stream, "HorizontalScale", d.horizontalScale);
    if (d.hasApertureDiameter) WriteDouble(stream, "ApertureDiameter", d.apertureDiameter);
    if (d.hasShutterSpeed) WriteDouble(stream, "ShutterSpeed", d.shutterSpeed);
    stream->EndObject();
}

void KxOpJsonQuarloCommonCamera::Gather(KxOpKernel* kernel, const KxNvViewPoint& viewpoint) {
    KxOpJsonQuarloCommonCameraData& d = *m_data;
    const KxOaPartition* scene = kernel ? kernel->GetScene() : nullptr;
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
    d.targetDistance = TargetDistance(kernel, viewpoint);
    d.verticalExtent = camera.GetViewHeightAt(d.targetDistance);
    d.horizontalExtent = d.verticalExtent * camera.aspect;

    d.nearDistance = viewpoint.GetNearDistance();
    d.nearDistanceType = viewpoint.GetNearDistanceType();
    d.farDistance = viewpoint.GetFarDistance();
    d.farDistanceType = viewpoint.GetFarDistanceType();
    d.upOffset = d.verticalExtent * camera.verticalShift;
    d.rightOffset = d.horizontalExtent * camera.horizontalShift;
    d.imageFit = viewpoint.GetImageFit();
    d.horizontalScale = viewpoint.GetHorizontalScale();
    d.apertureDiameter = viewpoint.GetApertureDiameter();
    d.shutterSpeed = viewpoint.GetShutterSpeed();
    d.hasNearDistance = d.hasNearDistanceType = d.hasFarDistance = d.hasFarDistanceType = true;
    d.hasUpOffset = d.hasRightOffset = d.hasImageFit = d.hasHorizontalScale = true;
    d.hasApertureDiameter = d.hasShutterSpeed = true;
}

void KxOpJsonQuarloCommonCamera::Apply(KxOpKernel* kernel, KxNvViewPoint* viewpoint) const {
    const KxOpJsonQuarloCommonCameraData& d = *m_data;
    const bool hadViewer = viewpoint->Has(KxNvViewPoint::eViewer);
    {
        KxNvNavigator navigator;
        navigator.CompleteViewPoint(viewpoint);
    }
    if (!hadViewer) viewpoint->mask &= ~uint32_t(KxNvViewPoint::eViewer);

    // Text units to model units.
    const double a = KxOaUnit::GetLinearConversion(KxOaUnit::eMetres, SceneUnit(kernel)) * d.unitsToMetres;
    KxNvCamera& camera = viewpoint->camera;
    camera.position = Scaled(d.position, a);
    camera.SetOrientation(d.viewDirection, d.upDirection);
    camera.projection = d.projection;
    viewpoint->mask |= KxNvViewPoint::eCamera;
    viewpoint->focal = d.targetDistance * a;
    viewpoint->mask |= KxNvViewPoint::eFocal;
    viewpoint->SetViewSize(d.horizontalExtent * a, d.verticalExtent * a);

    if (d.hasNearDistance) viewpoint->SetNearDistance(d.nearDistance * a);
    if (d.hasNearDistanceType) viewpoint->SetNearDistanceType(d.nearDistanceType);
    if (d.hasFarDistance) viewpoint->SetFarDistance(d.farDistance * a);
    if (d.hasFarDistanceType) viewpoint->SetFarDistanceType(d.farDistanceType);
    if (d.hasUpOffset) viewpoint->SetVerticalShift(d.upOffset * a);
    if (d.hasRightOffset) viewpoint->SetHorizontalShift(d.rightOffset * a);
    if (d.hasImageFit) viewpoint->SetImageFit(d.imageFit);
    if (d.hasHorizontalScale) viewpoint->SetHorizontalScale(d.horizontalScale);
    if (d.hasApertureDiameter) viewpoint->SetApertureDiameter(d.apertureDiameter * a);
    if (d.hasShutterSpeed) viewpoint->SetShutterSpeed(d.shutterSpeed);
}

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
