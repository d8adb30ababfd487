#pragma once
#include <cstdint>

#include "formats/plugins/plugin.h"

class KxOpInputHandler;

// A plug-in of an input device (plug-in kind 18), which the viewer polls.
class KX_API KxOpInputPlugin : public KxOpPlugin {
public:
    enum : int32_t { eKind = ePLUGIN_INPUT };

    KxOpInputPlugin(uint32_t capabilities, const char* name, int32_t id);  // the name copied
    // The device's input handler; the base has none.
    virtual KxOpInputHandler* GetInputHandler();
};

// The identity of an input plug-in, for classes that plug-in libraries derive: kind 18 with the
// given capability bits, name and id.
extern "C" KX_API void KxOpInputPluginSetIdentity(KxOpInputPlugin* plugin, uint32_t capabilities,
                                                  const char* name, int32_t id);
