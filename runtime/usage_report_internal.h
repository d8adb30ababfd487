#pragma once
#include <cstdint>
#include <string>
#include <vector>

class KxUString;

namespace kx_usage_report {

// One network interface as the identity search sees it, in the system's order.
struct Interface {
    std::string name;
    bool loopback = false;
    bool isVirtual = false;  // no device behind it (bridges, tunnels, containers' pairs)
    std::vector<uint8_t> mac;
    std::vector<std::string> ipv4;  // dotted texts, in the system's order
};

// The identity over a given list: every interface not skipped replaces the MAC text, and the
// first one with an address other than 0.0.0.0 ends the search.
bool IdentityFrom(const std::vector<Interface>& interfaces, KxUString* mac, KxUString* ip);
// "linux" and "%d.%d" of a kernel release text such as "6.1.0-18-amd64".
void OSVersionFrom(const char* release, KxUString* name, KxUString* version);

// The system's interfaces and kernel release.
std::vector<Interface> SystemInterfaces();
std::string KernelRelease();

// Tests give the identity search their own list (none: the system's again) and a short session
// update interval (0: the default of 60 s).
void SetInterfaces(const std::vector<Interface>* interfaces);
void SetUpdateInterval(int32_t milliseconds);

}  // namespace kx_usage_report
