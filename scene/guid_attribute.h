/*
 * Declares a passive attribute that carries a single GUID, set by value and streamed after the
 * base attribute's data.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "scene/attribute.h"
#include "storage/guid.h"

// The persistent identity of a node. It does not show as a property. Component
// "KxOaGuidAttribute".
class KX_API KxOaGuidAttribute : public KxOaPassiveAttribute {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    // Gives the type that GetType reports, without needing an object. It is 0 before the first
    // Initialise, since registration is what fills in s_type.
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaGuidAttribute); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void GetProperties(KxOaPropertyVector*, KxUNameTable*, int32_t) override {}

    const KxUGuid& GetGuid() const { return m_guid; }
    void SetGuid(const KxUGuid& guid) { m_guid = guid; }

    static int32_t s_type;

private:
    KxUGuid m_guid;
};
