#pragma once
#include "runtime/api.h"

class KxUString;

// The desktop program's usage-analytics session. What is here identifies the machine for it: the
// network identity sent as device id and location, and the operating system's name and version.
class KX_API KxUUsageReport {
public:
    // The MAC text ("00-1A-2B-3C-4D-5E") and the IPv4 text of the first real network interface
    // that has an address; true when both were found. Loopback and virtual interfaces are skipped.
    static bool GetNetworkIdentity(KxUString* mac, KxUString* ip);
    // "linux" and "major.minor" of the kernel release (empty when it has no such numbers).
    static void GetOSVersion(KxUString* name, KxUString* version);
};
