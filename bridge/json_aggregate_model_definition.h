#pragma once
#include <cstdint>

#include "bridge/json_object.h"

class KxOpAggregateModelDefinition;

// "AggregateModelDefinition", version 1: the model instances of an aggregate and the world frame
// they share. A read stops adding instances at the first one that fails or repeats an id already
// read, with the stream's error set; the caller discards the definition then.
class KX_API KxOpJsonAggregateModelDefinition : public KxOpJsonObject {
public:
    KxOpJsonAggregateModelDefinition();
    ~KxOpJsonAggregateModelDefinition() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    void CopyFrom(const KxOpAggregateModelDefinition& definition);
    void CopyTo(KxOpAggregateModelDefinition* definition) const;
    const KxOpAggregateModelDefinition& GetDefinition() const { return *m_definition; }

    // The component "KxOpJsonAggregateModelDefinition": the object registry, the model instance
    // component and this type's factory.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

private:
    void ReadModels(KxUJsonStream* stream);
    KxOpAggregateModelDefinition* m_definition;
};
