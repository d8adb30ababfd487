// Plug-in libraries for the loader tests, one per set of compile definitions: KX_PLUGIN_COUNT
// plug-ins named KX_PLUGIN_NAME + index (a null pointer first with KX_PLUGIN_NULL_FIRST), or no
// entry function at all with KX_PLUGIN_NO_ENTRY. The engine symbols bind to the loading program.
#include <cstdio>

#include "formats/plugins/plugin.h"
#include "runtime/option_set.h"
#include "runtime/vector.h"

// 1 when the entry ran while options were being defined, 0 when not, -1 before it ran.
extern "C" {
__attribute__((visibility("default"))) int kx_test_plugin_defining = -1;
}

#ifndef KX_PLUGIN_NO_ENTRY
extern "C" __attribute__((visibility("default"))) void* quenlith_plugin_entry(KxUVoidPtrVector* out) {
    kx_test_plugin_defining = KxUOptionSet::IsDefiningOptions() ? 1 : 0;
#ifdef KX_PLUGIN_NULL_FIRST
    out->PushBack(nullptr);
#endif
    for (int i = 0; i < KX_PLUGIN_COUNT; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%d", KX_PLUGIN_NAME, i);
        out->PushBack(new KxOpPlugin(ePLUGIN_GUI, 0, name, 1));
    }
    return nullptr;
}
#endif
