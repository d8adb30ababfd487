#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/api.h"

// Ordered UTF-8 key/value pairs: segmentations and crash metrics.
using KxUAnalyticsPairs = std::vector<std::pair<std::string, std::string>>;

// What one analytics session sends and where. Texts are UTF-8.
struct KxUAnalyticsConfig {
    std::string appKey;
    std::string serverAddress;  // "https://host" or "host"; any other scheme is refused
    int32_t port = 0;           // 0: the scheme's own
    std::string deviceId;
    // The begin_session metrics and the location.
    std::string os, osVersion, device, resolution, carrier, appVersion;
    std::string countryCode, ipAddress;
    std::string caFile;  // trusted certificates in place of the system's (private servers)
    std::string salt;    // with one, every request carries checksum256
    int32_t stopTimeoutMs = 2000;
    int32_t updateIntervalMs = 60000;  // the session_duration updates
    int32_t stallSeconds = 30;         // a transfer without progress this long fails
};

// A client of the usage-analytics server's HTTP interface: every request is a form-encoded POST to
// "<address>[:port]/i" over verified https. Record calls only queue (callers never wait on the
// network); a thread of its own sends events when kEventQueueSize are waiting, at each session
// update and at Stop. A request that fails, or gets an answer other than 2xx, stays queued and is
// tried again at the next update; at most kMaxQueuedRequests wait, the oldest dropped first.
// Answers are read up to kMaxAnswerBytes and discarded. Record calls may come from any thread,
// but not while Start or Stop of the same client runs.
class KX_API KxUAnalyticsClient {
public:
    static constexpr size_t kEventQueueSize = 5;
    static constexpr size_t kMaxQueuedRequests = 100;
    static constexpr size_t kMaxAnswerBytes = 64 * 1024;

    KxUAnalyticsClient();
    ~KxUAnalyticsClient();  // stops a running session
    KxUAnalyticsClient(const KxUAnalyticsClient&) = delete;
    KxUAnalyticsClient& operator=(const KxUAnalyticsClient&) = delete;

    // Queues begin_session and starts the sending thread. False, with nothing started or sent, when
    // the key or the address is empty, the address names a scheme other than https, a salt is set
    // but no SHA-256 is to be had, or a session is already running.
    bool Start(const KxUAnalyticsConfig& config);
    // Queues what is waiting and end_session, and returns once all went out or stopTimeoutMs passed;
    // the thread has ended either way and what was not sent is dropped.
    void Stop();
    bool IsRunning() const;

    // One event of count 1; a later pair replaces an earlier one of the same key.
    void RecordEvent(const std::string& key, const KxUAnalyticsPairs& segmentation);
    // A crash report, sent at once: the session's _os, _os_version and _app_version, the name, the
    // error text, _nonfatal and the metrics as texts.
    void RecordCrash(const std::string& name, const std::string& error, bool nonfatal,
                     const KxUAnalyticsPairs& metrics);

    // UTF-8 of wide text with pairs joined and every unpaired surrogate as U+FFFD, so that the
    // result is always valid UTF-8 for JSON.
    static std::string Utf8(const char16_t* text);
    // The request URL of an address and port, or empty when the scheme is not https.
    static std::string RequestUrl(const std::string& address, int32_t port);

private:
    struct Session;
    std::unique_ptr<Session> m_session;
};
