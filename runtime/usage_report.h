#pragma once
#include <string>
#include <utility>
#include <vector>

#include "runtime/api.h"

class KxUString;

// Wide key/value pairs of an event's segmentation, in the caller's order.
using KxUUsageSegments = std::vector<std::pair<std::u16string, std::u16string>>;

// The desktop program's usage-analytics session over KxUAnalyticsClient: it identifies the machine
// (the network identity as device id and location, the operating system), converts the engine's
// wide texts to UTF-8 and fixes what is sent. Nothing is sent, and every record call does nothing,
// unless Start got both an application key and a server address; only https is used.
class KX_API KxUUsageReport {
public:
    // Identity, metrics, location, then the session with its own sending thread. False when
    // nothing was started: no key or address, a scheme other than https, or one already running.
    static bool Start(const char16_t* appKey, const char16_t* serverAddress, int32_t port,
                      const char16_t* appVersion);
    // Sends end_session and returns within the stop timeout.
    static void Stop();
    static bool IsRunning();

    static void RecordEvent(const char16_t* key);
    // One event with the segmentation {"message": message}.
    static void RecordMessage(const char16_t* key, const char16_t* message);
    // When two keys become equal after conversion to UTF-8, the later pair wins.
    static void RecordEventWithSegments(const char16_t* key, const KxUUsageSegments& segments);
    // Title and stack trace with the machine's crash metrics; fatal goes out as "_nonfatal" false.
    static void RecordCrash(const char16_t* title, const char16_t* stackTrace, bool fatal);

    // Settings read by the next Start: a CA file for private servers (none: the system's store),
    // a checksum salt (none: no checksum) and the time Stop may take (default 2000 ms).
    static void SetCAFile(const char16_t* path);
    static void SetSalt(const char16_t* salt);
    static void SetStopTimeout(int32_t milliseconds);

    // The MAC text ("00-1A-2B-3C-4D-5E") and the IPv4 text of the first real network interface
    // that has an address; true when both were found. Loopback and virtual interfaces are skipped.
    static bool GetNetworkIdentity(KxUString* mac, KxUString* ip);
    // "linux" and "major.minor" of the kernel release (empty when it has no such numbers).
    static void GetOSVersion(KxUString* name, KxUString* version);
};
