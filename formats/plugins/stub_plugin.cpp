/*
 * Builds a plug-in from a description file alone, and publishes the options its parameters give as
 * a global option set under the caller's path.
 */
#include "formats/plugins/stub_plugin.h"

#include "formats/plugins/option_editor.h"
#include "formats/plugins/plugin_config.h"
#include "formats/plugins/plugin_registry.h"
#include "runtime/option_set.h"

namespace {

// Option flag 4: the option's address is its own name, "dazuro:" + name.
constexpr uint32_t kStubOptionFlags = kKxUOptionOwnName;

}  // namespace

KxOpPlugin* KxOpPluginRegistry::CreateStubPlugin(const char16_t* descriptionPath, const char* optionPath) {
    KxOpPluginConfig config;
    // Read before the stub is allocated, so a failure leaves nothing to free.
    if (!descriptionPath || !ReadPluginConfig(descriptionPath, &config)) return nullptr;
    auto* stub = new KxOpStubPlugin;
    stub->ApplyConfig(config);
    KxUOptionSet* set = nullptr;
    stub->GetOptionSet(&set);
    if (set) {
        KxUOptionSet::DefineGlobalSet(optionPath ? optionPath : "", KxOpCopyOptionSet(set), 0,
                                      kStubOptionFlags, nullptr);
        // Gives back the reference from GetOptionSet; the global set was defined from a copy.
        set->Release();
    }
    return stub;
}
