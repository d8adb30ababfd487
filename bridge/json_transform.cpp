// The transform object: a placement read from its components and written as its decomposition.
#include "bridge/json_transform.h"

#include "bridge/json_keys.h"
#include "math/rotation.h"
#include "math/transform_components.h"
#include "runtime/component.h"
#include "storage/json_stream.h"

namespace {

// Counts the Init and Term calls. Both go on to the registry and the factory only when
// KxUComponent answers true, so further calls change nothing but the count.
KxUComponent g_transform_component;
constexpr const char* kTransformType = "Transform3D";

}  // namespace

KxOpJsonTransform3D::KxOpJsonTransform3D()
    : KxOpJsonObject(kTransformType, 1), m_data(new KxOpBridgeTransform) {}

KxOpJsonTransform3D::~KxOpJsonTransform3D() {
    delete m_data;
}

void KxOpJsonTransform3D::Read(KxUJsonStream* stream) {
    using K = KxOpJsonKeys;
    stream->EnterObject();
    ReadHeader(stream);
    KxLTransformComponents components;
    bool present = false;
    K::ReadOptionalAngles(stream, "ScaleOrientation", &components.scaleOrientation);
    K::ReadOptionalVector(stream, "Scale", &components.scale, &present);
    K::ReadOptionalAngles(stream, "Rotation", &components.rotation);
    K::ReadOptionalVector(stream, "Translation", &components.translation, &present);
    KxLTransform3f::SetFromComponents(&components, &m_data->transform);
    // The determinant needs the finished transform, so this follows SetFromComponents. It is only
    // the default, and a "Reverses" in the text wins. A scale of [-1,1,1] has determinant -1 and
    // mirrors; [-1,-1,1] has 1 and does not.
    const bool mirrors = KxLTransform3f::Determinant(&m_data->transform) < 0;
    m_data->reverses = K::ReadOptionalBool(stream, "Reverses", mirrors) ? 1 : 0;
    stream->LeaveObject();
}

void KxOpJsonTransform3D::Write(KxUJsonStream* stream, int32_t version) {
    using K = KxOpJsonKeys;
    // The outputs start as the identity: unit scale, no translation and the quaternion 0, 0, 0, 1.
    KxLVec3f scale{1, 1, 1}, translation{0, 0, 0};
    KxLRotation scaleOrientation{0, 0, 0, 1}, rotation{0, 0, 0, 1};
    KxLTransform3f::DecomposeToRotations(&m_data->transform, &scale, &scaleOrientation, &rotation,
                                         &translation);
    stream->BeginObject();
    WriteHeader(stream, version);
    K::WriteAngles(stream, "ScaleOrientation", scaleOrientation);
    K::WriteVector(stream, "Scale", scale);
    K::WriteAngles(stream, "Rotation", rotation);
    K::WriteVector(stream, "Translation", translation);
    // The stored flag is written, not one worked out from the determinant, so a value that was set
    // explicitly survives a round trip.
    K::WriteBool(stream, "Reverses", m_data->reverses != 0);
    stream->EndObject();
}

// Takes the flag as given, without comparing it with the transform. Get returns the same integer,
// while Write reduces it to true or false.
void KxOpJsonTransform3D::Set(const KxLTransform3f& transform, int32_t reverses) {
    KxLTransform3f::Copy(&m_data->transform, &transform);
    m_data->reverses = reverses;
}

// Either output may be null when the caller wants only the other.
void KxOpJsonTransform3D::Get(KxLTransform3f* transform, int32_t* reverses) const {
    if (transform) KxLTransform3f::Copy(transform, &m_data->transform);
    if (reverses) *reverses = m_data->reverses;
}

void KxOpJsonTransform3D::Init() {
    if (!KxUComponent::Init(&g_transform_component, "KxOpJsonTransform3D")) return;
    // The registry has to be up before a factory can be registered in it. Term undoes the two
    // steps in reverse order.
    KxOpJsonObject::Init();
    KxOpJsonObject::RegisterFactory(new KxOpJsonObjectFactoryEx<KxOpJsonTransform3D>(kTransformType));
}

void KxOpJsonTransform3D::Term() {
    if (!KxUComponent::Term(&g_transform_component)) return;
    KxOpJsonObject::UnregisterFactory(kTransformType);
    KxOpJsonObject::Term();
}

int32_t KxOpJsonTransform3D::IsInitialised() {
    return g_transform_component.initCount;
}
