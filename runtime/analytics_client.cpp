// The analytics session: a queue of finished request bodies under one mutex, and a thread that
// sends them one at a time through a curl multi handle, polling in short slices so that the
// Stop deadline cuts any transfer (connect, handshake, stalled answer) when it passes.
#include "runtime/analytics_client.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "runtime/crypt_hash.h"
#include "runtime/string.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

constexpr const char* kSdkName = "quenlith-native";
constexpr const char* kSdkVersion = "1.0";
// Large enough that Send needs no special case: the time left stays above one slice until Stop
// stores a real deadline.
constexpr int64_t kNoDeadline = INT64_MAX;
// Also the longest time a waiting transfer takes to notice a deadline that Stop has just set.
constexpr int kPollSliceMs = 50;

// Taken from the steady clock, so a change of the system time neither stretches nor shortens the
// Stop deadline.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Only text is lowered, so prefix has to be given in lower case. Longer texts match too: "httpsx"
// starts with "https", which is why RequestUrl checks the length as well.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Percent-encodes each byte outside the unreserved set, so "a b&" becomes "a%20b%26" and a
// two-byte UTF-8 character becomes two escapes. Separators inside a value therefore cannot split
// the form.
void AppendEscaped(std::string* out, const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for bytes of 0x80 and
    // above.
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out->push_back(char(c));
        } else {
            out->push_back('%');
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 15]);
        }
    }
}

std::string JsonText(const Json& value) {
    // Texts come through Utf8(), so nothing needs replacing; the handler only keeps a fault from
    // becoming an exception on the sending path.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Gives 64 lower-case digits, or an empty string when no hash can be made.
std::string Sha256Hex(const std::string& bytes) {
    KxUSysCryptHashHandle* hash = KxUSysCryptHash::New(1, KxUSysCryptHash::GetProvider());
    if (!hash) return std::string();
    unsigned char digest[32];
    const bool hashed = hash->HashData(bytes.data(), int32_t(bytes.size()));
    // Finish stands first in the condition so that the handle is finished even when HashData
    // failed.
    if (!KxUSysCryptHash::Finish(hash, digest, sizeof(digest)) || !hashed) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Several clients may start on different threads, while curl's global state is to be set up once
// per process.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives for one transfer and tells Send whether a write error was its own cut or a real one.
struct Answer {
    size_t bytes = 0;
    bool oversized = false;
};

// Returning fewer bytes than offered makes curl end the transfer with CURLE_WRITE_ERROR. With
// 60000 bytes counted, a chunk of 10000 would pass 65536 and is refused; reaching 65536 exactly is
// still accepted.
size_t DiscardAnswer(char*, size_t size, size_t count, void* context) {
    Answer* answer = static_cast<Answer*>(context);
    const size_t n = size * count;
    if (answer->bytes + n > KxUAnalyticsClient::kMaxAnswerBytes) {
        answer->oversized = true;
        return 0;  // ends the transfer
    }
    answer->bytes += n;
    return n;
}

}  // namespace

// State shared by the recording callers and the sending thread. The mutex guards the queues, the
// flags and lastUpdate; config, url and the curl handles are set before the thread starts, and
// from then on only that thread uses the handles. deadlineMs is atomic because Send reads it
// without the mutex.
struct KxUAnalyticsClient::Session {
    KxUAnalyticsConfig config;
    std::string url;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> requests;
    Json events = Json::array();
    bool stopping = false;
    bool retryHeld = false;  // a request failed: wait for the next update before trying again
    bool finished = false;
    Clock::time_point lastUpdate;
    std::atomic<int64_t> deadlineMs{kNoDeadline};
    bool hashing = false;  // holds the digest provider for the checksums

    // Also cleans up after a Start that gave up halfway, hence the checks for null. The header
    // list goes last because the easy handle refers to it without copying it.
    ~Session() {
        if (hashing) KxUSysCryptHash::Term();
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }

    // The common fields, then the request's own; the checksum covers all of it, followed by the salt.
    std::string Body(const std::vector<std::pair<const char*, std::string>>& fields) const {
        // The time is taken when the body is built, so a request sent again later still carries
        // the moment it describes.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const auto epochMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        // tm_gmtoff is in seconds and tz in minutes: UTC+8 gives 28800 / 60 = 480. tm_wday counts
        // from Sunday as 0.
        std::vector<std::pair<const char*, std::string>> all = {
            {"app_key", config.appKey},
            {"device_id", config.deviceId},
            {"timestamp", std::to_string(epochMs)},
            {"hour", std::to_string(local.tm_hour)},
            {"dow", std::to_string(local.tm_wday)},
            {"tz", std::to_string(local.tm_gmtoff / 60)},
            {"sdk_name", kSdkName},
            {"sdk_version", kSdkVersion},
        };
        all.insert(all.end(), fields.begin(), fields.end());
        std::string body;
        // Names are appended as they are, so they must need no escaping; values go through
        // AppendEscaped.
        for (const auto& [name, value] : all) {
            if (!body.empty()) body.push_back('&');
            body += name;
            body.push_back('=');
            AppendEscaped(&body, value);
        }
        // The digest is taken over the escaped bytes exactly as sent, so the checksum has to stay
        // the last field and the body must not change afterwards.
        if (!config.salt.empty()) body += "&checksum256=" + Sha256Hex(body + config.salt);
        return body;
    }

    // Callers hold the mutex.
    void Queue(std::string body) {
        // With 100 waiting, the new body makes 101 and the front one is dropped. The mutex is not
        // recursive, so neither this nor FlushEvents may lock it.
        requests.push_back(std::move(body));
        while (requests.size() > kMaxQueuedRequests) requests.pop_front();
        wake.notify_all();
    }
    // Turns all waiting events into one request, and queues nothing when there are none.
    void FlushEvents() {
        if (events.empty()) return;
        Queue(Body({{"events", JsonText(events)}}));
        events = Json::array();
    }
    // Each call starts a new span, so it may be called only for a value that is really reported.
    std::string DurationSinceUpdate() {
        const Clock::time_point now = Clock::now();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - lastUpdate).count();
        lastUpdate = now;
        return std::to_string(seconds);
    }

    bool Send(const std::string& body);
    void Run();
};

// Runs one transfer to its end or to the deadline, on the sending thread and without the mutex.
// True means a 2xx answer; with false the caller decides whether the body is kept.
bool KxUAnalyticsClient::Session::Send(const std::string& body) {
    Answer answer;
    // The size has to be set before COPYPOSTFIELDS, which uses it to know how much to copy.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return false;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        // Checked before the deadline, so a transfer that finished in the last slice still counts.
        if (done) break;
        const int64_t now = NowMs();
        const int64_t deadline = deadlineMs.load();
        if (now >= deadline) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Never sleeps past the deadline: with 20 ms left the slice is 20, with 500 left it is 50.
        const int64_t slice = deadline - now < kPollSliceMs ? deadline - now : kPollSliceMs;
        // Unlike curl_multi_wait, this waits even when curl has no socket to watch yet, so the
        // loop does not spin.
        curl_multi_poll(multi, nullptr, 0, int(slice), nullptr);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Every path after the add comes through here: it drops an unfinished transfer, and the handle
    // can be added again for the next request.
    curl_multi_remove_handle(multi, easy);
    if (!done) return false;
    // An answer cut by DiscardAnswer had already delivered its status, so only the status decides
    // then.
    const bool delivered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && answer.oversized);
    return delivered && status >= 200 && status < 300;
}

// Holds the mutex except while Send runs, so recording threads can queue during a transfer.
void KxUAnalyticsClient::Session::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    Clock::time_point nextUpdate = Clock::now() + std::chrono::milliseconds(config.updateIntervalMs);
    while (!stopping) {
        // A held retry does not count as work; otherwise a failing server would be asked again
        // without pause.
        wake.wait_until(lock, nextUpdate, [&] { return stopping || (!requests.empty() && !retryHeld); });
        if (stopping) break;
        // The wait may have ended for a request as well as for the time, so the clock decides.
        if (Clock::now() >= nextUpdate) {
            FlushEvents();
            Queue(Body({{"session_duration", DurationSinceUpdate()}}));
            // Counted from now, so a long transfer is not followed by a burst of overdue updates.
            nextUpdate = Clock::now() + std::chrono::milliseconds(config.updateIntervalMs);
            retryHeld = false;
        }
        while (!requests.empty() && !retryHeld && !stopping) {
            // Moved out before unlocking, because Queue may drop the front element while Send
            // runs.
            std::string body = std::move(requests.front());
            requests.pop_front();
            lock.unlock();
            const bool sent = Send(body);
            lock.lock();
            if (!sent) {
                // Back to the front to keep the order. If the queue filled up to 100 meanwhile,
                // the trim below drops this very body, since it is the oldest.
                requests.push_front(std::move(body));
                while (requests.size() > kMaxQueuedRequests) requests.pop_front();
                retryHeld = true;
            }
        }
    }
    // Stop queued end_session last; everything goes out in order until one fails or the deadline.
    while (!requests.empty()) {
        // retryHeld is ignored here, so a request that failed earlier gets one last try. Nothing
        // is put back, because no attempt follows.
        std::string body = std::move(requests.front());
        requests.pop_front();
        lock.unlock();
        const bool sent = Send(body);
        lock.lock();
        if (!sent) break;
    }
    requests.clear();
    finished = true;
}

KxUAnalyticsClient::KxUAnalyticsClient() = default;

KxUAnalyticsClient::~KxUAnalyticsClient() {
    Stop();
}

std::string KxUAnalyticsClient::RequestUrl(const std::string& address, int32_t port) {
    std::string rest = address;
    std::string scheme = "https";
    const size_t separator = rest.find("://");
    if (separator != std::string::npos) {
        scheme = rest.substr(0, separator);
        // The length check excludes "http" and "httpsx". The spelling is kept, so "HTTPS" stays in
        // upper case in the result.
        if (scheme.size() != 5 || !StartsWithNoCase(scheme, "https")) return std::string();
        rest.erase(0, separator + 3);
    }
    // The port goes after the host, before any path; an address that names its own port keeps it.
    const size_t pathStart = rest.find('/');
    std::string authority = rest.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
    if (authority.empty()) return std::string();
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Colons inside an IPv6 literal are not port separators: in "[::1]" the last colon comes
    // before the bracket, in "[::1]:9000" after it.
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (port > 0 && !hasPort) {
        authority += ':';
        authority += std::to_string(port);
    }
    return scheme + "://" + authority + path + "/i";
}

bool KxUAnalyticsClient::Start(const KxUAnalyticsConfig& config) {
    if (m_session || config.appKey.empty() || config.serverAddress.empty()) return false;
    const std::string url = RequestUrl(config.serverAddress, config.port);
    if (url.empty()) return false;
    GlobalInit();
    // Every early return below destroys the session, which releases whatever was set up so far.
    auto session = std::make_unique<Session>();
    session->config = config;
    session->url = url;
    if (!config.salt.empty()) {
        KxUSysCryptHash::Init();
        // Set before the provider is checked, so that a refusal also undoes the Init above.
        session->hashing = true;
        if (!KxUSysCryptHash::GetProvider()) return false;
    }
    session->multi = curl_multi_init();
    session->easy = curl_easy_init();
    if (!session->multi || !session->easy) return false;

    CURL* easy = session->easy;
    // The device id, the addresses and the names travel only in verified https bodies.
    curl_easy_setopt(easy, CURLOPT_URL, session->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // A redirect is left unfollowed and, being no 2xx answer, counts as a failed request.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, session->config.caFile.c_str());
    // Transfers run on a thread of their own, where curl must not rely on signals for its
    // timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardAnswer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than one byte per second for this long fails the transfer. Zero would switch the check
    // off, hence the minimum of 1.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(config.stallSeconds > 0 ? config.stallSeconds : 1));
    // An empty Expect removes the header curl may add to larger posts, and with it the wait for a
    // 100 answer.
    session->headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, session->headers);

    Json metrics = {{"_os", config.os},           {"_os_version", config.osVersion},
                    {"_device", config.device},   {"_resolution", config.resolution},
                    {"_carrier", config.carrier}, {"_app_version", config.appVersion}};
    session->lastUpdate = Clock::now();
    // No lock is needed yet, as the thread does not exist. Queued before it starts, begin_session
    // is first in line.
    session->Queue(session->Body({{"begin_session", "1"},
                                  {"metrics", JsonText(metrics)},
                                  {"country_code", config.countryCode},
                                  {"ip_address", config.ipAddress}}));
    // The session stays at its heap address when the unique_ptr moves, and Stop joins the thread
    // before releasing it.
    Session* running = session.get();
    session->thread = std::thread([running] { running->Run(); });
    m_session = std::move(session);
    return true;
}

void KxUAnalyticsClient::Stop() {
    if (!m_session) return;
    Session& session = *m_session;
    {
        // The last requests, the deadline and the flag are set under one lock, so the thread
        // cannot see stopping without end_session in the queue.
        std::lock_guard<std::mutex> lock(session.mutex);
        session.FlushEvents();
        session.Queue(
            session.Body({{"end_session", "1"}, {"session_duration", session.DurationSinceUpdate()}}));
        // Applies to a transfer already under way too. A timeout of zero or less makes the
        // deadline now.
        session.deadlineMs = NowMs() + (session.config.stopTimeoutMs > 0 ? session.config.stopTimeoutMs : 0);
        session.stopping = true;
    }
    session.wake.notify_all();
    // The thread obeys the deadline itself, so the join is bounded by it.
    session.thread.join();
    m_session.reset();
}

bool KxUAnalyticsClient::IsRunning() const {
    return m_session != nullptr;
}

void KxUAnalyticsClient::RecordEvent(const std::string& key, const KxUAnalyticsPairs& segmentation) {
    if (!m_session) return;
    // Built before locking, so the sending thread and other callers are held up only for the
    // append.
    Json event = {{"key", key}, {"count", 1}};
    if (!segmentation.empty()) {
        Json segments = Json::object();
        for (const auto& [name, value] : segmentation) segments[name] = value;
        event["segmentation"] = std::move(segments);
    }
    std::lock_guard<std::mutex> lock(m_session->mutex);
    m_session->events.push_back(std::move(event));
    if (m_session->events.size() >= kEventQueueSize) m_session->FlushEvents();
}

void KxUAnalyticsClient::RecordCrash(const std::string& name, const std::string& error, bool nonfatal,
                                     const KxUAnalyticsPairs& metrics) {
    if (!m_session) return;
    const KxUAnalyticsConfig& config = m_session->config;
    Json crash = {{"_os", config.os},
                  {"_os_version", config.osVersion},
                  {"_app_version", config.appVersion},
                  {"_name", name},
                  {"_error", error},
                  {"_nonfatal", nonfatal}};
    // A metric named like one of the fields above, such as "_name", replaces its value.
    for (const auto& [key, value] : metrics) crash[key] = value;
    std::lock_guard<std::mutex> lock(m_session->mutex);
    // Goes straight to the request queue, so it can leave before events that were recorded earlier
    // and still wait for their batch.
    m_session->Queue(m_session->Body({{"crash", JsonText(crash)}}));
}

std::string KxUAnalyticsClient::Utf8(const char16_t* text) {
    if (!text) return std::string();
    std::u16string clean;
    for (size_t i = 0; text[i]; ++i) {
        const char16_t unit = text[i];
        // Reading text[i + 1] stays within the string: after the last unit it is the terminating
        // zero, which is no low surrogate. So "a" followed by a lone 0xD83D ends as "a" and
        // U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            clean.push_back(unit);
            clean.push_back(text[++i]);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            clean.push_back(u'\xFFFD');
        } else {
            clean.push_back(unit);
        }
    }
    KxUString8 utf8;
    KxUString8::FromWideUtf8(clean.c_str(), &utf8, true);
    return std::string(utf8.GetData() ? utf8.GetData() : "", size_t(utf8.GetLength()));
}
