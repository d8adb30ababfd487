#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/geometry.h"
#include "runtime/api.h"

class KxOglExternalGeometry;
class KxOglGraphics;

// Supplies and draws the content of external geometry; lives outside the system and outlives the
// geometries it is attached to. An operation that answers false (or a pick result with a zero low
// byte) leaves the geometry to its own wire-box behaviour.
class KX_API KxOglExternalGeometryProvider {
public:
    virtual ~KxOglExternalGeometryProvider();
    virtual bool EmitPrimitives(KxOglExternalGeometry* geometry, KxOglSimplePrimitives* sink) = 0;
    virtual bool Render(KxOglExternalGeometry* geometry, KxOglGraphics* graphics) = 0;
    virtual uint32_t PickFrustum(KxOglExternalGeometry* geometry, KxOglPickFrustumContext* context) = 0;
    virtual void Attach(KxOglExternalGeometry* geometry) = 0;
    virtual void ReleaseCaches(KxOglExternalGeometry* geometry) = 0;
    virtual void Detach(KxOglExternalGeometry* geometry) = 0;
    virtual KxOglGeometry* Upgrade(KxOglExternalGeometry* geometry, KxOglUpgradeContext* context) = 0;
};

class KX_API KxOglExternalGeometryFactory {
public:
    virtual ~KxOglExternalGeometryFactory();
    // Null when this factory has no provider for the source and key.
    virtual KxOglExternalGeometryProvider* CreateProvider(const char* sourceName, const char* key) = 0;
};

// Geometry whose content comes from an outside provider named by a source and a key. Without a
// provider it emits, draws, picks and measures as the wire box of its stored bounds, and reports
// the stored flags, count and kinds whatever they say.
class KX_API KxOglExternalGeometry : public KxOglGeometry {
public:
    // Component "KxOglExternalGeometry": the type and the process-wide factory list.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    // Factories are asked in the order they were added; the caller keeps them alive while added.
    static void AddProviderFactory(KxOglExternalGeometryFactory* factory);
    static void RemoveProviderFactory(KxOglExternalGeometryFactory* factory);
    // The first provider a factory gives for (source name, key); null when none does.
    static KxOglExternalGeometryProvider* FindProvider(const char* sourceName, const char* key);

    KxOglExternalGeometry() = default;
    ~KxOglExternalGeometry() override;

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglExternalGeometry); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void ReleaseCaches() override;
    uint32_t GetAttributeFlags() override { return attributeFlags; }
    void EmitPrimitives(KxOglSimplePrimitives* sink) override;
    void GetBoundingBox(float out[6]) override;
    uint32_t GetPrimitiveCount() override { return primitiveCount; }
    void Render(KxOglContext* context) override;
    void RenderOnDevice(KxOglOGSDevice* device) override;
    void PickFrustum(KxOglPickFrustumContext* context) override;
    uint32_t GetPrimitiveBits() override { return primitiveKinds; }
    KxOglGeometry* Upgrade(KxOglUpgradeContext* context) override;
    // The flag of the label's shared-string write.
    virtual int32_t GetLabelWriteFlag() { return 0; }

    const char* GetSourceName() const { return m_sourceName; }
    const char* GetKey() const { return m_key; }
    const char16_t* GetLabel() const { return m_label; }
    void SetSourceName(const char* name);
    void SetKey(const char* key);
    void SetLabel(const char16_t* label);
    KxOglExternalGeometryProvider* GetProvider() const { return m_provider; }
    // Detaches the current provider and attaches the new one when they differ.
    void SetProvider(KxOglExternalGeometryProvider* provider);
    uint8_t* GetRecord() const { return m_record; }
    void SetRecord(uint8_t* record);  // takes it over; the previous one is freed

    static int32_t s_type;

private:
    char* m_sourceName = nullptr;
    char* m_key = nullptr;
    char16_t* m_label = nullptr;
    KxOglExternalGeometryProvider* m_provider = nullptr;
    uint8_t* m_record = nullptr;  // a schema-described record, freed through its schema

public:
    uint32_t attributeFlags = 0;
    float box[6] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};  // minimum xyz, maximum xyz
    uint32_t primitiveCount = 0;
    uint32_t primitiveKinds = 0;
};
