/*
 * Ties the selection-tree plug-in module's start and stop to those of the plug-in base, and gives
 * such plug-ins a base class whose factory makes no tree until a subclass overrides it.
 */
#include "selection/selection_tree_plugin.h"

#include "runtime/component.h"

namespace {

KxUComponent g_tree_plugin_component;

}  // namespace

void KxOpSelectionTreePlugin::Init() {
    if (!KxUComponent::Init(&g_tree_plugin_component, "KxOpSelectionTreePlugin")) return;
    KxOpPlugin::Init();
}

void KxOpSelectionTreePlugin::Term() {
    if (!KxUComponent::Term(&g_tree_plugin_component)) return;
    KxOpPlugin::Term();
}

int32_t KxOpSelectionTreePlugin::IsInitialised() {
    return g_tree_plugin_component.initCount;
}

// The bit is or-ed in, so capabilities 0 still give 0x1000000.
KxOpSelectionTreePlugin::KxOpSelectionTreePlugin(uint32_t capabilities, const char* name, int32_t version)
    : KxOpPlugin(ePLUGIN_SELECTION_TREE, capabilities | eTreeCapability, name, version) {}

KxOpSelectionTreeInterface* KxOpSelectionTreePlugin::CreateTreeInterface(KxOpState*, int32_t) {
    return nullptr;
}
