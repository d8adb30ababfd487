#pragma once
#include <cstdint>

#include "bridge/json_object.h"

class KxOpModelInstance;

// "ModelInstance", version 1: one model file of an aggregate, with its optional id, units and
// placement. A new object's media is "media". A failed read leaves what it stored; the caller
// discards the object.
class KX_API KxOpJsonModelInstance : public KxOpJsonObject {
public:
    KxOpJsonModelInstance();
    ~KxOpJsonModelInstance() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    void CopyFrom(const KxOpModelInstance& instance);
    void CopyTo(KxOpModelInstance* instance) const;
    const KxOpModelInstance& GetInstance() const { return *m_instance; }

    // The component "KxOpJsonModelInstance": the object registry, the transform component and
    // this type's factory.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

private:
    KxOpModelInstance* m_instance;
};
