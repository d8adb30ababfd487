#pragma once
#include <cstdint>

#include "formats/scenes/scene_plugin.h"
#include "runtime/string.h"

// The built-in plug-in of converted-model caches (".zoc"): it accepts cache files and reads their
// sheet lists as documents, but makes and reads no scenes itself; the kernel, which knows it by
// its name, opens its files as caches.
class KX_API KxOpZocPlugin : public KxOpScenePlugin {
public:
    static constexpr uint32_t kCapabilities = 0x1001A45;
    static constexpr const char16_t* kExtension = u".zoc";

    KxOpZocPlugin();
    // A new one for the registry, which owns it.
    static KxOpPlugin* CreateBuiltIn();

    int32_t IsAvailable() override { return 1; }
    int32_t CanLoad() override { return 1; }
    using KxOpPlugin::GetName;
    void GetName(KxUString8* out) override;  // empty
    void GetFormatName(KxUString* out, int32_t which) override;
    void GetExtension(KxUString* out) override;
    int32_t IsFileAccepted(const char16_t* path) override;
    KxOpElementClassSet* GetElementClasses(KxOpElementClassSet* out) override;  // none
    uint32_t ReadFileInfo(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                          KxOpProgress* progress) override;
    int32_t IsNative() override { return 0; }
    KxOpScene* CreateScene() override { return nullptr; }

private:
    KxUString m_formatName;
};
