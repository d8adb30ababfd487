#pragma once
#include <cstdint>

#include "bridge/json_object.h"

class KxOpFindSpec;

// "FindSpec", version 1: one condition that a property, found by the display names of its
// category and itself, equals a value; the search covers the whole model. A specification
// without conditions writes nothing.
class KX_API KxOpJsonFindSpec : public KxOpJsonObject {
public:
    KxOpJsonFindSpec();
    ~KxOpJsonFindSpec() override;

    void Read(KxUJsonStream* stream) override;
    // Only the first condition is written.
    void Write(KxUJsonStream* stream, int32_t version) override;

    void CopyFrom(const KxOpFindSpec& spec);
    // The caller's scope, conditions, disjoint flag and mode become copies of the object's.
    void CopyTo(KxOpFindSpec* out) const;
    const KxOpFindSpec& GetSpec() const { return *m_spec; }

private:
    KxOpFindSpec* m_spec;
};
