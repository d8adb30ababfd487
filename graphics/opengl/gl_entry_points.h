#pragma once
#include "runtime/api.h"

// A GL entry point as the platform's lookup hands it out; cast to the real signature before the call.
using KxOglProc = void (*)();
// The platform's lookup of GL entry points by name (glXGetProcAddressARB, OSMesaGetProcAddress).
using KxOglProcLookup = KxOglProc (*)(const char* name);

// The one process-wide lookup of GL extension entry points. Whoever makes GL contexts (the window
// layer, off-screen buffers) installs its platform's lookup; with none installed every extension
// counts as absent. The lookup may hand out callable stubs for names the driver does not have, so
// callers look a name up only after the extension string names its extension.
class KX_API KxOglEntryPoints {
public:
    static void SetLookup(KxOglProcLookup lookup);  // null uninstalls
    static KxOglProcLookup GetLookup();
    // The entry point, or null without a lookup or when the lookup has none.
    static KxOglProc Find(const char* name);
    // Whether the space-separated extension string holds the whole name; a null string holds none.
    static bool HasExtension(const char* extensions, const char* name);
};
