#pragma once
#include <cstdint>

#include "formats/plugins/plugin.h"
#include "runtime/api.h"

class KxOpSelectionTreeInterface;
class KxOpState;

// A plug-in of kind 10 that supplies a further model tree; the kernel's tree watcher makes one
// interface of it per kernel.
class KX_API KxOpSelectionTreePlugin : public KxOpPlugin {
public:
    // The component "KxOpSelectionTreePlugin": the plug-in base module.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    enum : uint32_t { eTreeCapability = 0x1000000 };

    // Kind 10, the capability bit added.
    KxOpSelectionTreePlugin(uint32_t capabilities, const char* name, int32_t version);

    // A new interface over the kernel, the caller's; null when the plug-in has none to give.
    virtual KxOpSelectionTreeInterface* CreateTreeInterface(KxOpState* kernel, int32_t flags);
};
