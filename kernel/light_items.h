#pragma once
#include <cstdint>

#include "math/vector.h"
#include "views/saved_item.h"

class KxOaBase;
class KxOaLight;
class KxOglJsonAssetEditor;
class KxUString;

// A scene light as the user sees it: a saved item holding one reference to the light and an
// editable copy of its light asset, through which colour, temperature, intensity units, profile and
// on/off are read and changed (every change is committed to the light's asset at once). Kinds:
// point, distant, spot and web (a spot light with a photometric profile). An item without a light
// or without an asset skips every asset operation: reads give their defaults.
class KX_API KxOpLightItem : public KxOpSavedItem {
public:
    enum : int32_t { eTypeLight = 81, eTypePoint = 82, eTypeDistant = 83, eTypeSpot = 84, eTypeWeb = 85 };
    enum : int32_t { eLightPoint = 0, eLightSpot = 1, eLightDistant = 2, eLightWeb = 3, eLightNone = 5 };
    // Parts of ExchangeParts beyond the saved-item ones.
    enum : int32_t { ePartLight = 0x100, ePartPosition = 0x200, ePartDirection = 0x400 };
    enum : int32_t { eItemKind = 4 };
    enum : int32_t { eWebDistribution = 3 };  // "distribution" of a web light

    // The component "KxOpLightItem": the saved-item module, the scene lights and the light assets,
    // and one prototype of each of the types 81 to 85 under "zaridizav".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpLightItem();  // the prototype of type 81: no light
    KxOpLightItem(int32_t typeId, KxOaLight* light);
    // The saved-item part, a clone of the light (with a clone of its asset) and a new asset copy.
    KxOpLightItem(const KxOpLightItem& other);
    ~KxOpLightItem() override;

    KxOpSavedItem* Clone() const override { return new KxOpLightItem(*this); }
    int32_t GetKind() const override { return eItemKind; }
    // 0x200 the positions, 0x400 the directions or targets (both lights follow), 0x100 the lights
    // with their asset copies (the light helper hears of both items' new render data).
    void ExchangeParts(KxOpSavedItem& other, int32_t parts) override;
    // Position and direction or target both as points, then the light follows.
    void ApplyTransform(const KxLTransform3f& transform) override;
    // The saved-item part, the light as an object reference, the position, the direction or
    // target. Reading keeps the reference only when it is a light, then checks the asset.
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream, void* context) override;

    virtual int32_t GetLightKind() const { return eLightNone; }
    // The light takes the item's position and direction; the base kind moves nothing.
    virtual void ApplyToLight() {}

    bool IsOn() const;
    void SetOn(bool on);  // the light's flag and the asset's "on"
    // By "lightColorUnits": 1 "rgbLightColor", otherwise the preset or temperature colour of the
    // light helper (black for an unknown preset), times "filterColor".
    void GetLightColour(double* rgb) const;
    void GetFilterColour(double* rgb) const;  // (0, 0, 0) without an asset
    int32_t GetIntensityUnits() const;        // 0 without an asset
    // "lightProfileFileName" where the asset's file records place it; empty without one.
    void GetProfileFileName(KxUString* out) const;
    // A web item also becomes a web distribution ("distribution" 3, "lightobjecttype" 1).
    void SetProfileFileName(const char16_t* path);
    void SetDistribution(int32_t distribution);
    void SetObjectType(int32_t type);  // "lightobjecttype"
    // A new GUID for the item, also stored as the asset's "VersionGUID"; the item must not be in
    // an element's index yet.
    void StampVersionGuid();

    KxOaLight* GetLight() const { return m_light; }
    const KxLVec3f& GetPosition() const { return m_position; }
    const KxLVec3f& GetDirection() const { return m_direction; }  // the target for spot and web
    void SetPosition(const KxLVec3f& position) { m_position = position; }
    void SetDirection(const KxLVec3f& direction) { m_direction = direction; }

protected:
    KxOglJsonAssetEditor* GetAssetEditor() const { return m_asset; }
    // The asset copy anew from the light's asset (none without one).
    void ReopenAsset();
    // A change made through the asset copy reaches the light's asset.
    void Commit();

private:
    void ReplaceLight(KxOaLight* light);  // counted; the asset copy follows
    void CheckAfterRead(KxUReadStream& stream);

    KxOaLight* m_light = nullptr;
    KxOglJsonAssetEditor* m_asset = nullptr;
    KxLVec3f m_position = {0, 0, 0};
    KxLVec3f m_direction = {0, 0, -1};
    KxOaBase* m_unused = nullptr;  // what a stream gave in the light's place, counted
};

class KX_API KxOpLightItemPoint : public KxOpLightItem {
public:
    KxOpLightItemPoint() : KxOpLightItem(eTypePoint, nullptr) {}
    explicit KxOpLightItemPoint(KxOaLight* light);  // at the light's position, looking down -z
    KxOpSavedItem* Clone() const override { return new KxOpLightItemPoint(*this); }
    int32_t GetLightKind() const override { return eLightPoint; }
    void ApplyToLight() override;
};

class KX_API KxOpLightItemDistant : public KxOpLightItem {
public:
    KxOpLightItemDistant() : KxOpLightItem(eTypeDistant, nullptr) {}
    // At the origin along the light's direction; the asset's "rgbLightColor" becomes the light colour.
    explicit KxOpLightItemDistant(KxOaLight* light);
    KxOpSavedItem* Clone() const override { return new KxOpLightItemDistant(*this); }
    int32_t GetLightKind() const override { return eLightDistant; }
    void ApplyToLight() override;
};

class KX_API KxOpLightItemSpot : public KxOpLightItem {
public:
    KxOpLightItemSpot() : KxOpLightItem(eTypeSpot, nullptr) {}
    explicit KxOpLightItemSpot(KxOaLight* light) : KxOpLightItemSpot(eTypeSpot, light) {}
    KxOpSavedItem* Clone() const override { return new KxOpLightItemSpot(*this); }
    int32_t GetLightKind() const override { return eLightSpot; }
    void ApplyToLight() override;

protected:
    // At the light's position, aimed at the position plus the light's direction.
    KxOpLightItemSpot(int32_t typeId, KxOaLight* light);
};

class KX_API KxOpLightItemWeb : public KxOpLightItemSpot {
public:
    KxOpLightItemWeb() : KxOpLightItemSpot(eTypeWeb, nullptr) {}
    explicit KxOpLightItemWeb(KxOaLight* light) : KxOpLightItemSpot(eTypeWeb, light) {}
    KxOpSavedItem* Clone() const override { return new KxOpLightItemWeb(*this); }
    int32_t GetLightKind() const override { return eLightWeb; }
};

// A new light of the same kind with the source's settings, a clone of its asset and the same
// render data; null for a light of no known kind.
KX_API KxOaLight* KxOpCloneLight(const KxOaLight* light);
