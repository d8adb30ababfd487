// The model instance object: media, id, units and the placement as a nested transform object.
#include "bridge/json_model_instance.h"

#include "bridge/aggregate_model_definition.h"
#include "bridge/json_enum.h"
#include "bridge/json_keys.h"
#include "bridge/json_transform.h"
#include "runtime/component.h"
#include "storage/json_stream.h"

namespace {

// Carries one model instance between its JSON object and an engine value that the object owns.
// Read resets that value, requires the media and stores the other members only when their keys are
// present; Write consults the instance's flags and leaves out what is not set. The placement goes
// through a nested transform object, converted from and to an affine matrix. Init has to run
// before the registry can make this type by name, and Term undoes it.
KxUComponent g_instance_component;
constexpr const char* kInstanceType = "ModelInstance";

}  // namespace

KxOpJsonModelInstance::KxOpJsonModelInstance()
    : KxOpJsonObject(kInstanceType, 1), m_instance(new KxOpModelInstance) {
    m_instance->SetMedia(u"media");
}

KxOpJsonModelInstance::~KxOpJsonModelInstance() {
    delete m_instance;
}

void KxOpJsonModelInstance::Read(KxUJsonStream* stream) {
    KxOpModelInstance& instance = *m_instance;
    // Without the reset, an optional member missing from this object would keep its value from an
    // earlier read.
    instance.Reset();
    stream->EnterObject();
    ReadHeader(stream);

    KxUString media;
    stream->HasMember("Media");
    stream->ReadWideString(&media);
    // One test covers both cases: a failed read leaves the text empty, and a present but empty
    // media is refused as well.
    if (media.GetLength() == 0) stream->SetError();
    instance.SetMedia(media.GetData());

    KxUGuid id;
    bool hasId = false;
    KxOpJsonKeys::ReadOptionalGuid(stream, "InstanceId", &id, &hasId);
    if (hasId) instance.SetInstanceId(id);
    // An unknown unit name reads as 0 and sets the error, so the stored units count only if the
    // stream ends without one.
    if (stream->HasMember("Units")) instance.SetUnits(KxOpJsonUnitTypeConversion().Read(stream));
    if (stream->HasMember("Transform")) {
        KxOpJsonTransform3D transform;
        transform.Read(stream);
        KxLAffine3f affine;
        // The instance keeps its placement as a matrix, so the transform's parts are combined
        // here; the reverses value travels beside it unchanged.
        KxLTransform3f::GetAffineMatrix(&transform.GetData()->transform, &affine);
        instance.SetTransform(affine, transform.GetData()->reverses);
    }
    stream->LeaveObject();
}

void KxOpJsonModelInstance::Write(KxUJsonStream* stream, int32_t version) {
    const KxOpModelInstance& instance = *m_instance;
    const uint32_t flags = instance.GetFlags();
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("Media");
    stream->WriteWideString(instance.GetMedia() ? instance.GetMedia() : u"");
    if (flags & KxOpModelInstance::eHasInstanceId)
        KxOpJsonKeys::WriteGuid(stream, "InstanceId", instance.GetInstanceId());
    if (flags & KxOpModelInstance::eHasUnits) {
        stream->SetName("Units");
        KxOpJsonUnitTypeConversion().Write(stream, KxOaUnit::Linear(instance.GetUnits()));
    }
    if (flags & KxOpModelInstance::eHasTransform) {
        KxLAffine3f affine;
        int32_t reverses = 0;
        instance.GetTransform(&affine, &reverses);
        KxLTransform3f placement;
        // Splits the matrix into the parts the transform object holds, the opposite of the step in
        // Read.
        KxLTransform3f::SetAffine(&placement, &affine);
        KxOpJsonTransform3D transform;
        transform.Set(placement, reverses);
        stream->SetName("Transform");
        transform.Write(stream, version);
    }
    stream->EndObject();
}

void KxOpJsonModelInstance::CopyFrom(const KxOpModelInstance& instance) {
    *m_instance = instance;
}

void KxOpJsonModelInstance::CopyTo(KxOpModelInstance* instance) const {
    if (instance) *instance = *m_instance;
}

void KxOpJsonModelInstance::Init() {
    if (!KxUComponent::Init(&g_instance_component, "KxOpJsonModelInstance")) return;
    // The registry must be up before the factory is offered, because RegisterFactory deletes one
    // that comes while it is down.
    KxOpJsonObject::Init();
    KxOpJsonTransform3D::Init();
    KxOpJsonObject::RegisterFactory(new KxOpJsonObjectFactoryEx<KxOpJsonModelInstance>(kInstanceType));
}

void KxOpJsonModelInstance::Term() {
    if (!KxUComponent::Term(&g_instance_component)) return;
    // The factory is removed first, while the registry is sure to exist; the components then stop
    // in the reverse order of Init.
    KxOpJsonObject::UnregisterFactory(kInstanceType);
    KxOpJsonTransform3D::Term();
    KxOpJsonObject::Term();
}

int32_t KxOpJsonModelInstance::IsInitialised() {
    return g_instance_component.initCount;
}
