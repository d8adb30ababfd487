#include "runtime/usage_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/string.h"
#include "runtime/usage_report_internal.h"
#include "testing/runtime_scope.h"

namespace {

using kx_usage_report::Interface;

std::string Narrow(const KxUString& text) {
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i) out += char(text.GetData()[i]);
    return out;
}

Interface Make(const char* name, std::vector<uint8_t> mac, std::vector<std::string> ipv4,
               bool isVirtual = false, bool loopback = false) {
    Interface item;
    item.name = name;
    item.mac = std::move(mac);
    item.ipv4 = std::move(ipv4);
    item.isVirtual = isVirtual;
    item.loopback = loopback;
    return item;
}

TEST(KxUUsageReport, IdentityFollowsTheInterfaceOrder) {
    KxTestRuntimeScope runtime;
    const std::vector<uint8_t> real = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const std::vector<uint8_t> second = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F};
    struct Case {
        const char* name;
        std::vector<Interface> list;
        bool found;
        const char* mac;
        const char* ip;
    };
    const Case cases[] = {
        {"only virtual",
         {Make("docker0", real, {"172.17.0.1"}, true), Make("veth1", second, {"10.0.0.1"}, true)},
         false,
         "",
         ""},
        {"loopback skipped",
         {Make("lo", {0, 0, 0, 0, 0, 0}, {"127.0.0.1"}, false, true), Make("eth0", real, {"192.168.1.5"})},
         true,
         "00-1A-2B-3C-4D-5E",
         "192.168.1.5"},
        {"first with an address ends the search",
         {Make("eth0", second, {"0.0.0.0"}), Make("eth1", real, {"0.0.0.0", "10.1.2.3"}),
          Make("eth2", second, {"10.9.9.9"})},
         true,
         "00-1A-2B-3C-4D-5E",
         "10.1.2.3"},
        {"no address at all", {Make("eth0", real, {})}, false, "00-1A-2B-3C-4D-5E", ""},
        {"empty list", {}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUString mac, ip;
        EXPECT_EQ(kx_usage_report::IdentityFrom(c.list, &mac, &ip), c.found);
        EXPECT_EQ(Narrow(mac), c.mac);
        EXPECT_EQ(Narrow(ip), c.ip);
    }
}

TEST(KxUUsageReport, OSVersionIsTheKernelsMajorAndMinor) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* release;
        const char* version;
    };
    const Case cases[] = {{"6.1.0-18-amd64", "6.1"}, {"5.15", "5.15"}, {"6", ""}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        KxUString name, version;
        kx_usage_report::OSVersionFrom(c.release, &name, &version);
        EXPECT_EQ(Narrow(name), "linux");
        EXPECT_EQ(Narrow(version), c.version);
    }
    KxUString name, version;
    KxUUsageReport::GetOSVersion(&name, &version);
    EXPECT_EQ(Narrow(name), "linux");
    EXPECT_GT(version.GetLength(), 2);
}

}  // namespace
