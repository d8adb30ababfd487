#pragma once
#include "formats/plugins/plugin.h"

// A plug-in of the base behaviour that only carries what a description says: its texts,
// parameters and through them its options. Made by KxOpPluginRegistry::CreateStubPlugin, owned by
// the caller and never registered.
class KX_API KxOpStubPlugin : public KxOpPlugin {
public:
    KxOpStubPlugin() : KxOpPlugin(0, 0, "", 0) {}
};
