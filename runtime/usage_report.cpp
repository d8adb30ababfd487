// The analytics session of the program: one client behind a mutex, the machine identity over a
// list of interfaces that the platform file gathers (so that the rules can be tried on any list),
// and the crash metrics from the system services.
#include "runtime/usage_report.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/analytics_client.h"
#include "runtime/string.h"
#include "runtime/sys_info.h"
#include "runtime/sys_memory.h"
#include "runtime/usage_report_internal.h"

namespace {

// Start copies these values into its config, so a setter called during a session changes only a
// later one.
struct Settings {
    std::string caFile;
    std::string salt;
    int32_t stopTimeoutMs = 2000;
    // Zero or less leaves the interval that KxUAnalyticsConfig starts with.
    int32_t updateIntervalMs = 0;
    // A borrowed pointer that Start dereferences: the list must stay alive until SetInterfaces
    // puts another one or null in its place.
    const std::vector<kx_usage_report::Interface>* interfaces = nullptr;
};

// Guards g_settings and g_client. The record calls hold it until the client's method has returned,
// so Stop cannot take and delete the client in the middle of one.
std::mutex g_mutex;
Settings g_settings;
// Made by Start and ended by Stop; a session never stopped is left to the end of the process.
KxUAnalyticsClient* g_client = nullptr;

std::string Utf8(const char16_t* text) {
    return KxUAnalyticsClient::Utf8(text);
}

std::string Utf8(const KxUString& text) {
    return KxUAnalyticsClient::Utf8(text.GetData());
}

std::string Decimal(uint64_t value) {
    return std::to_string(value);
}

// Called by RecordCrash with g_mutex held and a client present, which means that Start has already
// initialised both system services.
KxUAnalyticsPairs CrashMetrics() {
    KxUString host, user;
    KxUSysInfo::GetComputerName(&host);
    KxUSysInfo::GetUserName(&user);
    KxUString8 processor;
    KxUSysInfo::GetProcessorName(0, &processor);
    uint64_t privateBytes, mapped, image, reserved, free, largestFree;
    const uint64_t total =
        KxUSysMemory::GetAddressSpaceStats(&privateBytes, &mapped, &image, &reserved, &free, &largestFree);
    // Numbers travel as decimal texts because the pairs hold strings. The address space size is
    // the total less the free part, so reserved ranges count as used.
    return {
        {"machine_name", ""},
        {"host_name", Utf8(host)},
        {"os_desc", "Unknown"},
        {"curr_user", Utf8(user)},
        {"num_of_cpu", std::to_string(KxUSysInfo::GetProcessorCount())},
        {"cpu_speed", std::to_string(int32_t(KxUSysInfo::GetProcessorSpeed(0)))},
        {"cpu_desc",
         std::string(processor.GetData() ? processor.GetData() : "", size_t(processor.GetLength()))},
        {"physical_memory_size", Decimal(KxUSysMemory::GetTotalPhysical())},
        {"virtual_memory_size", Decimal(KxUSysMemory::GetTotalVirtual())},
        {"process_private_memory_size", Decimal(KxUSysMemory::GetProcessPrivateBytes())},
        {"process_address_space_size", Decimal(total - free)},
    };
}

}  // namespace

namespace kx_usage_report {

// When no interface has a usable address, the MAC text of the last one not skipped stays in place
// although the result is false.
bool IdentityFrom(const std::vector<Interface>& interfaces, KxUString* mac, KxUString* ip) {
    mac->SetEmpty();
    ip->SetEmpty();
    for (const Interface& item : interfaces) {
        if (item.loopback || item.isVirtual) continue;
        // AppendFormat only adds, so without this the bytes of a second interface would follow
        // those of the first.
        mac->SetEmpty();
        // A dash follows each byte but the last: {0x00, 0x1A} becomes "00-1A".
        for (size_t i = 0; i < item.mac.size(); ++i)
            mac->AppendFormat(i + 1 < item.mac.size() ? u"%02X-" : u"%02X", unsigned(item.mac[i]));
        for (const std::string& address : item.ipv4) {
            if (address.empty() || address == "0.0.0.0") continue;
            ip->Assign8(address.c_str());
            break;
        }
        // An address ends the search even if its interface has no MAC bytes; the result is then
        // false.
        if (ip->GetLength() > 0) break;
    }
    return mac->GetLength() > 0 && ip->GetLength() > 0;
}

void OSVersionFrom(const char* release, KxUString* name, KxUString* version) {
    name->Assign(u"linux");
    version->SetEmpty();
    int major = 0, minor = 0;
    // Scanning "6.1.0-18-amd64" stops after the second number and gives 6 and 1. For "6" only one
    // number is read, so the version stays empty, as it does for null.
    if (release && std::sscanf(release, "%d.%d", &major, &minor) == 2)
        version->Format(u"%d.%d", major, minor);
}

void SetInterfaces(const std::vector<Interface>* interfaces) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings.interfaces = interfaces;
}

void SetUpdateInterval(int32_t milliseconds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings.updateIntervalMs = milliseconds;
}

}  // namespace kx_usage_report

// The mutex is held from the check of g_client to its assignment, so two threads cannot both start
// a session.
bool KxUUsageReport::Start(const char16_t* appKey, const char16_t* serverAddress, int32_t port,
                           const char16_t* appVersion) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_client) return false;
    KxUAnalyticsConfig config;
    config.appKey = Utf8(appKey);
    config.serverAddress = Utf8(serverAddress);
    // Without both nothing about the machine is even gathered.
    if (config.appKey.empty() || config.serverAddress.empty()) return false;
    config.port = port;
    KxUString mac, ip, os, version;
    // The search result is not checked: the texts go into the config as found, even when one is
    // empty.
    if (g_settings.interfaces)
        kx_usage_report::IdentityFrom(*g_settings.interfaces, &mac, &ip);
    else
        GetNetworkIdentity(&mac, &ip);
    GetOSVersion(&os, &version);
    config.os = Utf8(os);
    config.osVersion = Utf8(version);
    config.device = Utf8(mac);
    config.appVersion = Utf8(appVersion);
    config.deviceId = config.device;
    config.countryCode = "CN";
    config.ipAddress = Utf8(ip);
    config.caFile = g_settings.caFile;
    config.salt = g_settings.salt;
    config.stopTimeoutMs = g_settings.stopTimeoutMs;
    // The config's own default survives unless a positive interval was set.
    if (g_settings.updateIntervalMs > 0) config.updateIntervalMs = g_settings.updateIntervalMs;
    // Owned here until everything has succeeded: a failed start destroys the client and leaves
    // g_client null, so Start can be called again.
    auto client = std::make_unique<KxUAnalyticsClient>();
    if (!client->Start(config)) return false;
    // The crash metrics read these services while the session runs.
    KxUSysInfo::Init();
    KxUSysMemory::Init();
    g_client = client.release();
    return true;
}

// The swap hands the pointer to one caller only, so of two simultaneous calls one deletes the
// client and the other returns without touching the system services.
void KxUUsageReport::Stop() {
    KxUAnalyticsClient* client = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::swap(client, g_client);
    }
    if (!client) return;
    // Outside the lock, so that record calls on other threads return at once meanwhile; the
    // destructor stops the session within the stop timeout.
    delete client;
    // In the reverse order of Start, and after the client is gone.
    KxUSysMemory::Term();
    KxUSysInfo::Term();
}

bool KxUUsageReport::IsRunning() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_client != nullptr;
}

void KxUUsageReport::RecordEvent(const char16_t* key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_client) g_client->RecordEvent(Utf8(key), {});
}

void KxUUsageReport::RecordMessage(const char16_t* key, const char16_t* message) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_client) g_client->RecordEvent(Utf8(key), {{"message", Utf8(message)}});
}

// Pairs are passed on in the caller's order, including those whose names became equal in the
// conversion.
void KxUUsageReport::RecordEventWithSegments(const char16_t* key, const KxUUsageSegments& segments) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_client) return;
    KxUAnalyticsPairs pairs;
    pairs.reserve(segments.size());
    for (const auto& [name, value] : segments) pairs.emplace_back(Utf8(name.c_str()), Utf8(value.c_str()));
    g_client->RecordEvent(Utf8(key), pairs);
}

// The flag is inverted because the client takes "nonfatal". The metrics are gathered only after
// the client check, so without a session the system services are not read.
void KxUUsageReport::RecordCrash(const char16_t* title, const char16_t* stackTrace, bool fatal) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_client) g_client->RecordCrash(Utf8(title), Utf8(stackTrace), !fatal, CrashMetrics());
}

void KxUUsageReport::SetCAFile(const char16_t* path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings.caFile = Utf8(path);
}

void KxUUsageReport::SetSalt(const char16_t* salt) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings.salt = Utf8(salt);
}

void KxUUsageReport::SetStopTimeout(int32_t milliseconds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings.stopTimeoutMs = milliseconds;
}

// Reads the system's own list even when SetInterfaces gave another. It takes no lock, and must
// not, since Start calls it while holding g_mutex, which is not recursive.
bool KxUUsageReport::GetNetworkIdentity(KxUString* mac, KxUString* ip) {
    return kx_usage_report::IdentityFrom(kx_usage_report::SystemInterfaces(), mac, ip);
}

// The temporary release text lives until the call ends, so its c_str() stays valid throughout.
void KxUUsageReport::GetOSVersion(KxUString* name, KxUString* version) {
    kx_usage_report::OSVersionFrom(kx_usage_report::KernelRelease().c_str(), name, version);
}
