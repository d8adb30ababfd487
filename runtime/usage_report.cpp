// The machine identity of the analytics session, over a list of interfaces that the platform
// file gathers, so that the rules can be tried on any list.
#include "runtime/usage_report.h"

#include <cstdio>

#include "runtime/string.h"
#include "runtime/usage_report_internal.h"

namespace kx_usage_report {

bool IdentityFrom(const std::vector<Interface>& interfaces, KxUString* mac, KxUString* ip) {
    mac->SetEmpty();
    ip->SetEmpty();
    for (const Interface& item : interfaces) {
        if (item.loopback || item.isVirtual) continue;
        mac->SetEmpty();
        for (size_t i = 0; i < item.mac.size(); ++i)
            mac->AppendFormat(i + 1 < item.mac.size() ? u"%02X-" : u"%02X", unsigned(item.mac[i]));
        for (const std::string& address : item.ipv4) {
            if (address.empty() || address == "0.0.0.0") continue;
            ip->Assign8(address.c_str());
            break;
        }
        if (ip->GetLength() > 0) break;
    }
    return mac->GetLength() > 0 && ip->GetLength() > 0;
}

void OSVersionFrom(const char* release, KxUString* name, KxUString* version) {
    name->Assign(u"linux");
    version->SetEmpty();
    int major = 0, minor = 0;
    if (release && std::sscanf(release, "%d.%d", &major, &minor) == 2)
        version->Format(u"%d.%d", major, minor);
}

}  // namespace kx_usage_report

bool KxUUsageReport::GetNetworkIdentity(KxUString* mac, KxUString* ip) {
    return kx_usage_report::IdentityFrom(kx_usage_report::SystemInterfaces(), mac, ip);
}

void KxUUsageReport::GetOSVersion(KxUString* name, KxUString* version) {
    kx_usage_report::OSVersionFrom(kx_usage_report::KernelRelease().c_str(), name, version);
}
