#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaLightSource;
class KxOglJsonLustreAsset;

// The application's light services: default light assets and the colours of colour temperatures
// and their presets, and who hears that an item's light has new render data. The helper is one
// process-wide object that a host installs; without it, lights without an asset get none, colour
// look-ups leave their result as it was and notices go nowhere.
class KX_API KxOglLightHelper {
public:
    // Light kinds as the light items number them.
    enum : int32_t { eLightPoint = 0, eLightSpot = 1, eLightDistant = 2, eLightWeb = 3 };

    KxOglLightHelper() = default;
    virtual ~KxOglLightHelper() = default;
    KxOglLightHelper(const KxOglLightHelper&) = delete;
    KxOglLightHelper& operator=(const KxOglLightHelper&) = delete;

    // A new asset (count 0) for a light of the kind; null when the helper has none for it.
    virtual KxOglJsonLustreAsset* CreateDefaultAsset(int32_t lightKind) = 0;
    // The colour of a temperature in kelvin, and of a temperature preset; false leaves rgb alone.
    virtual bool GetTemperatureColour(double kelvin, double* rgb) = 0;
    virtual bool GetPresetColour(int32_t preset, double* rgb) = 0;
    // An item (the caller's object, not dereferenced here) now stands for a light whose render
    // data is renderData (possibly null).
    virtual void OnRenderDataChanged(const void* item, KxOaLightSource* renderData) = 0;

    // The installed helper is not owned; null removes it.
    static void Install(KxOglLightHelper* helper);
    static KxOglLightHelper* Get();

    // The installed helper's answers, or the defaults of an absent one.
    static KxOglJsonLustreAsset* DefaultAsset(int32_t lightKind);
    static void TemperatureColour(double kelvin, double* rgb);
    static void PresetColour(int32_t preset, double* rgb);
    static void NotifyRenderData(const void* item, KxOaLightSource* renderData);
};
