// Interfaces from getifaddrs, in the order the system lists them; an interface counts as virtual
// when no device stands behind it in /sys/class/net.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include "runtime/usage_report_internal.h"

namespace kx_usage_report {

namespace {

// The system lists an interface once per address, so entries with one name are merged here. A
// later call that adds an item may move the vector's storage, so the reference must not be kept
// across calls.
Interface& Find(std::vector<Interface>& list, const char* name) {
    for (Interface& item : list)
        if (item.name == name) return item;
    list.emplace_back();
    list.back().name = name;
    struct stat s {};
    // Asked once per name; a failing stat of whatever kind counts as virtual.
    list.back().isVirtual = stat(("/sys/class/net/" + list.back().name + "/device").c_str(), &s) != 0;
    return list.back();
}

}  // namespace

std::vector<Interface> SystemInterfaces() {
    std::vector<Interface> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        Interface& item = Find(list, entry->ifa_name);
        if (entry->ifa_flags & IFF_LOOPBACK) item.loopback = true;
        // An entry without an address has still registered its interface and loopback flag by now.
        if (!entry->ifa_addr) continue;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // sll_addr has room for 8 bytes, while some link types report longer addresses; those
            // are cut to the 8 present.
            const size_t length =
                link->sll_halen < sizeof(link->sll_addr) ? link->sll_halen : sizeof(link->sll_addr);
            item.mac.assign(link->sll_addr, link->sll_addr + length);
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) item.ipv4.push_back(text);
        }
    }
    freeifaddrs(all);
    return list;
}

// On failure the text is empty, which OSVersionFrom turns into an empty version.
std::string KernelRelease() {
    utsname names{};
    return uname(&names) == 0 ? std::string(names.release) : std::string();
}

}  // namespace kx_usage_report
