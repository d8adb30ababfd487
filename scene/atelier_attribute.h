#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "scene/attribute.h"

class KxUString8;

// Component "KxOaAtelierAttribute": the atelier material and texture-space classes, each stored as
// a property attribute in streams before version 40.
class KX_API KxOaAtelierAttribute {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
};

// Marks a node as carrying an assigned atelier material. What older files stored about the
// material is read and dropped.
class KX_API KxOaAtelierMaterialAttribute : public KxOaPassiveAttribute {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaAtelierMaterialAttribute); }
    // Five empty slots.
    void Write(KxUWriteStream* stream) override;
    // Five slots, each entry present read completely and dropped.
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext*) override { return this; }

    static int32_t s_type;
};

// How textures are mapped onto the node's geometry: a mapping 0 to 5, and for mappings 1 to 3
// the name of the texture space (owned; null otherwise).
class KX_API KxOaAtelierTextureSpaceAttribute : public KxOaPassiveAttribute {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    static constexpr uint32_t kMaxMapping = 5;

    KxOaAtelierTextureSpaceAttribute() = default;
    ~KxOaAtelierTextureSpaceAttribute() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaAtelierTextureSpaceAttribute); }
    // The mapping; for the named mappings an entry of the name without parameters.
    void Write(KxUWriteStream* stream) override;
    // A mapping above 5 is error 16; the entry's parameters are dropped.
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext*) override { return this; }
    // Appends the mapping as a name "KxOaAtelierTextureSpaceMappingEnum:<mapping>".
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;

    static bool IsNamedMapping(uint32_t mapping) { return mapping >= 1 && mapping <= 3; }
    uint32_t GetMapping() const { return m_mapping; }
    const char* GetName() const { return m_name; }
    // A mapping without a name drops the name.
    void SetMapping(uint32_t mapping, const char* name);

    static int32_t s_type;

private:
    uint32_t m_mapping = 0;
    char* m_name = nullptr;
};

// The stored forms of atelier entries, of which only the name is kept: the five slots of a
// material, one entry (its name into name when given), one parameter. Unknown parameter kinds and
// negative counts are error 16; every loop stops at the first stream error.
KX_API void KxOaSkipAtelierSlots(KxUReadStream* stream);
KX_API void KxOaReadAtelierEntry(KxUReadStream* stream, KxUString8* name);
KX_API void KxOaSkipAtelierParameter(KxUReadStream* stream);
