#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "scene/attribute.h"

class KxOglJsonLustreAsset;
class KxOglLustreAsset;

// Attaches one material asset of the JSON material library to a node. Holds a reference on the
// asset; copies share the attribute itself. Streams before version 234 hold a property attribute
// of the definition instead.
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
    // Appends, from the asset's parsed text, "Type" (the definition) and, with selector bit 2,
    // "Library" and the parameters. Nothing without an asset or for a text that does not parse.
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;

    KxOglJsonLustreAsset* GetAsset() const { return m_asset; }  // not counted for the caller
    void SetAsset(KxOglJsonLustreAsset* asset);                 // counted; the old one released

    static int32_t s_type;

private:
    KxOglJsonLustreAsset* m_asset = nullptr;
};

// Appends the parameters of a parsed asset and, below each, those of the assets it connects to,
// named by their "/"-separated path after prefix (null for none); array elements follow their
// parameter as "[i]". Connections are followed 32 deep, and one call appends at most 100,000
// properties: shared connections can make the path tree exponentially larger than the graph.
KX_API void KxOaAddLustreParameters(const KxOglLustreAsset* asset, KxOaPropertyVector* out,
                                    KxUNameTable* names, const char16_t* prefix);
