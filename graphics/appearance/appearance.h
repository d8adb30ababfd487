#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/node.h"

class KxOglJsonLustreAsset;
class KxOglMaterial;

// Render-side data an appearance carries for its device; the appearance owns it and deletes it
// through this destructor.
class KX_API KxOglDeviceCache {
public:
    virtual ~KxOglDeviceCache();
};

// The fixed-function render state of a shape: material, lighting, shade model, polygon mode and an
// optional material asset, each valid only while its flag bit is set. Holds one reference on its
// material and one on its asset. Compared by value only through IsEqual.
class KX_API KxOglAppearance : public KxOglNode {
public:
    enum Flags : uint32_t {
        kHasMaterial = 0x01,
        kHasLighting = 0x02,
        kHasShadeModel = 0x04,
        kHasPolygonMode = 0x08,
        kIgnoreVertexColours = 0x10,
        kHasAsset = 0x20,
        kAssetTransparencyKnown = 0x40,
        kHighlight = 0x80,
        kHiddenLine = 0x100,  // drawn by the hidden-line style
    };
    enum PolygonMode : uint32_t { kPoint = 0x1B00, kLine = 0x1B01, kFill = 0x1B02 };

    static void RegisterNodeType();
    static void UnregisterNodeType();
    static int32_t GetClassType() { return s_type; }

    // Flags 0, no material, no asset, no device cache; the valued fields zeroed.
    KxOglAppearance() = default;
    ~KxOglAppearance() override;  // releases material and asset, deletes the device cache

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglAppearance); }
    // Material and asset through AddMemoryUsage, so that shared ones count once per visit.
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // A new appearance (count 0, no device cache) with copies of material and asset.
    virtual KxOglAppearance* Clone() const;

    // Null clears kHasMaterial; the current material changes nothing.
    void SetMaterial(KxOglMaterial* newMaterial);
    // As SetMaterial; a real change also forgets the cached transparency answer.
    void SetAsset(KxOglJsonLustreAsset* newAsset);
    void SetFlagBit4(bool on);                     // kIgnoreVertexColours
    void SetFlagBit7(bool on);                     // kHighlight
    void SetDeviceCache(KxOglDeviceCache* cache);  // the old one is deleted

    // Flags apart from kAssetTransparencyKnown, then each valued field whose bit is set.
    bool IsEqual(const KxOglAppearance& other) const;

    uint32_t flags = 0;
    KxOglMaterial* material = nullptr;
    KxOglJsonLustreAsset* asset = nullptr;
    int32_t assetTransparent = 0;
    int32_t lighting = 0;
    uint32_t shadeModel = 0;   // GL_FLAT 0x1D00 or GL_SMOOTH 0x1D01
    uint32_t polygonMode = 0;  // a PolygonMode
    KxOglDeviceCache* deviceCache = nullptr;

    static int32_t s_type;
};
