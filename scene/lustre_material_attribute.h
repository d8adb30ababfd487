#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "scene/attribute.h"

class KxOglJsonLustreAsset;

// Attaches one material asset of the JSON material library to a node. Holds a reference on the
// asset; copies share the attribute itself.
class KX_API KxOaLustreMaterialAttribute : public KxOaPassiveAttribute {
public:
    // Component "KxOaLustreMaterialAttribute": the attribute bases and the class.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaLustreMaterialAttribute() = default;
    ~KxOaLustreMaterialAttribute() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaLustreMaterialAttribute); }
    // The asset as a graphics asset reference (null as the null reference).
    void Write(KxUWriteStream* stream) override;
    // The asset read replaces the held one; a failed read leaves none.
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext*) override { return this; }

    KxOglJsonLustreAsset* GetAsset() const { return m_asset; }  // not counted for the caller
    void SetAsset(KxOglJsonLustreAsset* asset);                 // counted; the old one released

    static int32_t s_type;

private:
    KxOglJsonLustreAsset* m_asset = nullptr;
};
