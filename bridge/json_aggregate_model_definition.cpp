// The aggregate model definition object: its instances one by one, then the world frame.
#include "bridge/json_aggregate_model_definition.h"

#include <unordered_set>

#include "bridge/aggregate_model_definition.h"
#include "bridge/json_enum.h"
#include "bridge/json_keys.h"
#include "bridge/json_model_instance.h"
#include "runtime/component.h"
#include "storage/json_stream.h"

namespace {

// Shared by Init, Term and IsInitialised; its count decides which calls do the real work.
KxUComponent g_definition_component;
constexpr const char* kDefinitionType = "AggregateModelDefinition";

// Must agree with GuidEqual: ids that compare equal have to hash alike, or the set in ReadModels
// would miss a duplicate.
struct GuidHash {
    size_t operator()(const KxUGuid& guid) const { return guid.Hash(); }
};
struct GuidEqual {
    bool operator()(const KxUGuid& a, const KxUGuid& b) const { return a.Equals(b); }
};

}  // namespace

// Allocates the definition that the destructor deletes; the object owns it for its whole life.
KxOpJsonAggregateModelDefinition::KxOpJsonAggregateModelDefinition()
    : KxOpJsonObject(kDefinitionType, 1), m_definition(new KxOpAggregateModelDefinition) {}

KxOpJsonAggregateModelDefinition::~KxOpJsonAggregateModelDefinition() {
    delete m_definition;
}

// Replaces whatever the object held. A failure is left on the stream and not returned, and the
// instances read before it stay in the definition, so callers must check the stream before using
// the result.
void KxOpJsonAggregateModelDefinition::Read(KxUJsonStream* stream) {
    KxOpAggregateModelDefinition& definition = *m_definition;
    definition.Clear();
    stream->EnterObject();
    ReadHeader(stream);
    ReadModels(stream);

    KxUGuid id;
    bool hasId = false;
    KxOpJsonKeys::ReadOptionalGuid(stream, "AggregateId", &id, &hasId);
    // Set only if the text had the member, so an absent one stays as Clear left it; the members
    // below follow the same rule.
    if (hasId) definition.SetAggregateId(id);
    if (stream->HasMember("WorldUnits")) definition.SetWorldUnits(KxOpJsonUnitTypeConversion().Read(stream));
    KxLVec3f direction{0, 0, 0};
    bool present = false;
    KxOpJsonKeys::ReadOptionalVector(stream, "WorldUpDirection", &direction, &present);
    if (present) definition.SetWorldUpDirection(direction);
    // The flag and the vector are shared by the three directions, so the flag is lowered before
    // each read, or one direction's presence could count for the next.
    present = false;
    KxOpJsonKeys::ReadOptionalVector(stream, "WorldFrontDirection", &direction, &present);
    if (present) definition.SetWorldFrontDirection(direction);
    present = false;
    KxOpJsonKeys::ReadOptionalVector(stream, "WorldNorthDirection", &direction, &present);
    if (present) definition.SetWorldNorthDirection(direction);
    stream->LeaveObject();
}

// One reader object serves every item, and the ids met are hashed, so that a long list costs
// no more than its length: the text's count reserves nothing.
void KxOpJsonAggregateModelDefinition::ReadModels(KxUJsonStream* stream) {
    // The result is not tested; the call is made for the member it finds, which the next read
    // takes, as with WorldUnits above.
    stream->HasMember("Models");
    const int32_t count = stream->EnterArray();
    // Returns without LeaveArray, as no array was entered.
    if (stream->HasError()) return;
    KxOpJsonModelInstance reader;
    std::unordered_set<KxUGuid, GuidHash, GuidEqual> ids;
    for (int32_t i = 0; i < count; ++i) {
        reader.Read(stream);
        if (stream->HasError()) break;
        const KxOpModelInstance& read = reader.GetInstance();
        // Only instances that carry an id are compared, so any number without one may appear. With
        // the ids A, none, none, A the fourth item fails the read, and the three before it have
        // already been added.
        if ((read.GetFlags() & KxOpModelInstance::eHasInstanceId) &&
            !ids.insert(read.GetInstanceId()).second) {
            stream->SetError();
            break;
        }
        // Added as a copy, because the next Read reuses the reader's own instance.
        m_definition->AddModelInstance(new KxOpModelInstance(read));
    }
    stream->LeaveArray();
}

// Members are written in the order Read takes them, and each optional one only if its flag is set,
// so unset values do not turn into explicit ones in the text.
void KxOpJsonAggregateModelDefinition::Write(KxUJsonStream* stream, int32_t version) {
    const KxOpAggregateModelDefinition& definition = *m_definition;
    const uint32_t flags = definition.GetFlags();
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("Models");
    stream->BeginArray();
    // One writer serves all instances; CopyFrom replaces its content before each Write.
    KxOpJsonModelInstance writer;
    for (int32_t i = 0; i < definition.GetModelInstanceCount(); ++i) {
        writer.CopyFrom(*definition.GetModelInstance(i));
        // The instances are written as version 1 whatever version is asked for the definition,
        // which goes into the header only.
        writer.Write(stream, 1);
    }
    stream->EndArray();
    if (flags & KxOpAggregateModelDefinition::eHasAggregateId)
        KxOpJsonKeys::WriteGuid(stream, "AggregateId", definition.GetAggregateId());
    if (flags & KxOpAggregateModelDefinition::eHasWorldUnits) {
        stream->SetName("WorldUnits");
        // The conversion writes a whole unit, so the bare linear unit is wrapped first.
        KxOpJsonUnitTypeConversion().Write(stream, KxOaUnit::Linear(definition.GetWorldUnits()));
    }
    if (flags & KxOpAggregateModelDefinition::eHasWorldUp)
        KxOpJsonKeys::WriteVector(stream, "WorldUpDirection", definition.GetWorldUpDirection());
    if (flags & KxOpAggregateModelDefinition::eHasWorldFront)
        KxOpJsonKeys::WriteVector(stream, "WorldFrontDirection", definition.GetWorldFrontDirection());
    if (flags & KxOpAggregateModelDefinition::eHasWorldNorth)
        KxOpJsonKeys::WriteVector(stream, "WorldNorthDirection", definition.GetWorldNorthDirection());
    stream->EndObject();
}

void KxOpJsonAggregateModelDefinition::CopyFrom(const KxOpAggregateModelDefinition& definition) {
    *m_definition = definition;
}

void KxOpJsonAggregateModelDefinition::CopyTo(KxOpAggregateModelDefinition* definition) const {
    // A null target is ignored.
    if (definition) *definition = *m_definition;
}

void KxOpJsonAggregateModelDefinition::Init() {
    // Only the call that really starts the component goes on; later ones are just counted, so the
    // factory is registered once. The object and instance components come up before it.
    if (!KxUComponent::Init(&g_definition_component, "KxOpJsonAggregateModelDefinition")) return;
    KxOpJsonObject::Init();
    KxOpJsonModelInstance::Init();
    KxOpJsonObject::RegisterFactory(
        new KxOpJsonObjectFactoryEx<KxOpJsonAggregateModelDefinition>(kDefinitionType));
}

void KxOpJsonAggregateModelDefinition::Term() {
    // Nothing is undone until the last Term. The order then mirrors Init: the factory goes first,
    // while the components it relies on are still up.
    if (!KxUComponent::Term(&g_definition_component)) return;
    KxOpJsonObject::UnregisterFactory(kDefinitionType);
    KxOpJsonModelInstance::Term();
    KxOpJsonObject::Term();
}

int32_t KxOpJsonAggregateModelDefinition::IsInitialised() {
    // Gives the count itself and not 0 or 1, so test it against zero.
    return g_definition_component.initCount;
}
