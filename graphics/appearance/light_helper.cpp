// The process-wide light helper and the answers of an absent one.
#include "graphics/appearance/light_helper.h"

namespace {

KxOglLightHelper* g_helper = nullptr;

}  // namespace

// The helper before it is only forgotten, not deleted. A host has to install null before its
// helper ends, as calls go through this bare pointer.
void KxOglLightHelper::Install(KxOglLightHelper* helper) {
    g_helper = helper;
}

KxOglLightHelper* KxOglLightHelper::Get() {
    return g_helper;
}

KxOglJsonLustreAsset* KxOglLightHelper::DefaultAsset(int32_t lightKind) {
    return g_helper ? g_helper->CreateDefaultAsset(lightKind) : nullptr;
}

// The helper's bool answer is dropped, so a caller puts its fallback colour in rgb first.
void KxOglLightHelper::TemperatureColour(double kelvin, double* rgb) {
    if (g_helper) g_helper->GetTemperatureColour(kelvin, rgb);
}

void KxOglLightHelper::PresetColour(int32_t preset, double* rgb) {
    if (g_helper) g_helper->GetPresetColour(preset, rgb);
}

void KxOglLightHelper::NotifyRenderData(const void* item, KxOaLightSource* renderData) {
    if (g_helper) g_helper->OnRenderDataChanged(item, renderData);
}
