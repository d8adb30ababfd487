/*
 * Gives input plug-ins their fixed kind, both at construction and when the exported function sets
 * the identity again; a null plug-in is ignored there.
 */
#include "kernel/input_plugin.h"

KxOpInputPlugin::KxOpInputPlugin(uint32_t capabilities, const char* name, int32_t id)
    : KxOpPlugin(eKind, capabilities, name, id) {}

KxOpInputHandler* KxOpInputPlugin::GetInputHandler() {
    return nullptr;
}

void KxOpInputPluginSetIdentity(KxOpInputPlugin* plugin, uint32_t capabilities, const char* name,
                                int32_t id) {
    if (plugin) plugin->SetIdentity(KxOpInputPlugin::eKind, capabilities, name, id);
}
