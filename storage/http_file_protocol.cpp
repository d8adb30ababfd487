// HTTP over libcurl. Every exchange runs on one easy handle: a header callback collects the
// answer's head (bounded), a write callback puts the body where the operation wants it or stops
// the transfer, and the operation then decides on the status. Timeouts are the only failures
// tried again. Credentials are never part of the URL given to libcurl: they are set on the handle
// only in answer to a 401 (server) or 407 (proxy), so nothing is sent unasked.
#include "storage/http_file_protocol.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/component.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "runtime/sys_os_path.h"
#include "runtime/url.h"
#include "storage/http_headers.h"
#include "storage/progress.h"

// Atomic because a worker may be answering a 401 while another thread replaces the callback. Init
// sets it to KxUHttpDefaultCredentials.
std::atomic<KxUHttpCredentialFunction> KxUHttpCredentialCallback{nullptr};

namespace {

KxUComponent g_http_file_protocol_component;
KxUHttpFileProtocol* g_http_protocol = nullptr;
// Init leaves this one null, so a 407 ends an operation until a proxy callback has been set.
std::atomic<KxUHttpCredentialFunction> g_proxyCredentials{nullptr};

constexpr int32_t kAttempts = 3;
constexpr int32_t kMaxRedirects = 10;
constexpr int32_t kMax502 = 3;

}  // namespace

// Made by Open and read by later range requests. The url may still hold user info, which the
// credential callback needs, while requestUrl is the text that goes to libcurl.
struct KxUHttpContext {
    KxUString url;
    KxUUrl parsed;
    std::string requestUrl;  // UTF-8, escaped, without user info or fragment
};

// One easy handle with its login state. The two flags last as long as the connection, as do the
// credentials set on the handle, so later ranges can use them without another call to the
// callback.
struct KxUHttpConnection {
    bool secure = false;
    CURL* easy = nullptr;
    bool credentialsSupplied = false;
    bool proxyCredentialsSupplied = false;
};

// Holds the extra header lines for a read. The range itself is not kept here; ReadRangeRaw
// receives it with each call.
struct KxUHttpRequest {
    KxUString url;
    KxUString requestPath;
    KxUString extraHeaders;  // empty as created
};

// libcurl's shared caches of one protocol; the share calls these locks from any worker.
struct KxUHttpFileProtocol::Session {
    CURLSH* share = nullptr;
    // One mutex per kind of shared data, indexed by curl_lock_data. The share keeps a pointer to
    // this array, so the array must live as long as the share does.
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

void InitialiseCurl() {
    // libcurl's global setup has to be done once per process and before any handle is made,
    // however many sessions are opened or closed.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The user pointer is the session's array of locks. The requested access kind is ignored: shared
// access also takes the mutex exclusively, since UnlockShare is not told which kind it ends.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<std::mutex*>(user)[data].unlock();
}

std::string Utf8Of(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text ? text : u"", &out, true);
    return out.GetLength() > 0 ? std::string(out.GetData(), size_t(out.GetLength())) : std::string();
}

void WideOf(const std::string& text, KxUString* out) {
    // Text that does not convert becomes an empty string, so callers do not see an old value in
    // out.
    if (!KxUString::FromUtf8(text.data(), int32_t(text.size()), out)) out->Assign(u"");
}

// Folds just the letters A to Z, which is enough for schemes and for host names in ASCII form;
// other characters must match exactly. A null text equals only another null.
bool EqualsNoCase(const char16_t* a, const char16_t* b) {
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool IsHttpScheme(const KxUUrl& url) {
    return EqualsNoCase(url.GetScheme(), u"http") || EqualsNoCase(url.GetScheme(), u"https");
}

// The text libcurl is given: escaped, with neither user info nor fragment.
std::string RequestUrlOf(const KxUUrl& url) {
    // Works on copies, so the caller's URL keeps its user info for answering a 401 later. The
    // fragment is dropped because it has meaning only to the client and is not part of an HTTP
    // request.
    KxUUrl normal(url);
    normal.Normalise();
    KxUUrlParts parts(normal.GetParts());
    parts.user.Assign(nullptr);
    parts.password.Assign(nullptr);
    parts.fragment.Assign(nullptr);
    KxUString text;
    parts.Compose(&text);
    return Utf8Of(text.GetData());
}

// One request and its answer: the head, and where the body goes.
struct Exchange {
    enum Sink { eStopAtBody, eBuffer, eFile };

    // Runs before each transfer, so a repeat does not see the last answer. The file position is
    // not rewound and reported is kept: a download must therefore not repeat a transfer that has
    // already written data.
    void Reset() {
        headers.Clear();
        received = 0;
        overflow = false;
        stoppedAtBody = false;
        writeFailed = false;
    }

    KxUHttpHeaders headers;
    Sink sink = eStopAtBody;
    uint8_t* buffer = nullptr;
    uint64_t capacity = 0;
    uint64_t received = 0;
    bool overflow = false;  // more body than capacity arrived; the transfer was stopped
    bool stoppedAtBody = false;
    FILE* file = nullptr;
    bool writeFailed = false;
    KxUProgress* progress = nullptr;
    double reported = 0.0;
};

// libcurl aborts the transfer when a callback returns another count than it was given, so
// returning 0 is how a head that AddLine refuses stops the exchange.
size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
    Exchange* exchange = static_cast<Exchange*>(user);
    return exchange->headers.AddLine(data, size * count) ? size * count : 0;
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    Exchange* exchange = static_cast<Exchange*>(user);
    const size_t n = size * count;
    // The body of a refusal (an authentication request, an error page) is nobody's data.
    const int32_t status = exchange->headers.GetStatus();
    // The bytes are counted as taken but thrown away, so the transfer can end normally and the
    // request can be sent again on the same handle. This also keeps an error page out of the
    // caller's buffer or file.
    if (exchange->sink != Exchange::eStopAtBody && (status < 200 || status > 299)) return n;
    switch (exchange->sink) {
        case Exchange::eStopAtBody:
            // The flag tells this deliberate stop apart from a real write error, since libcurl
            // reports both with the same code.
            exchange->stoppedAtBody = true;
            return 0;
        case Exchange::eBuffer: {
            // received never passes capacity, so the subtraction cannot wrap. With a capacity of
            // 100 and 90 bytes received, a piece of 16 stores 10, sets overflow and stops the
            // transfer. A body that fits exactly does not set overflow.
            const uint64_t room = exchange->capacity - exchange->received;
            const size_t take = n < room ? n : size_t(room);
            if (take > 0) std::memcpy(exchange->buffer + exchange->received, data, take);
            exchange->received += take;
            if (take < n) {
                exchange->overflow = true;
                return 0;
            }
            return n;
        }
        case Exchange::eFile:
            if (KxUSysFile::WriteBytes(data, n, exchange->file) != n) {
                exchange->writeFailed = true;
                return 0;
            }
            exchange->received += n;
            return n;
    }
    return 0;
}

int ReportProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    Exchange* exchange = static_cast<Exchange*>(user);
    if (!exchange->progress) return 0;
    // The total is 0 while the size is unknown; the fraction then stays 0 and nothing is reported.
    // With 50 of 200 bytes it is 0.25. The return value of 0 tells libcurl to go on.
    const double fraction = total > 0 ? double(now) / double(total) : 0.0;
    // A redirect starts its counts again; what was reported does not go back.
    if (fraction > exchange->reported) {
        exchange->reported = fraction > 1.0 ? 1.0 : fraction;
        exchange->progress->Update(exchange->reported);
    }
    return 0;
}

// The header list of one request: the no-cache, keep-alive request form, then the given lines.
class HeaderList {
public:
    HeaderList() {
        for (const char* line :
             {"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache", "Connection: keep-alive"})
            Add(line);
    }
    ~HeaderList() { curl_slist_free_all(m_list); }
    // The list is freed by the destructor, so a copy would free it a second time.
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    void Add(const char* line) {
        // On failure curl_slist_append returns null and leaves the old list as it was. Keeping the
        // old pointer avoids losing the lines already added.
        if (curl_slist* grown = curl_slist_append(m_list, line)) m_list = grown;
    }
    // "\r\n"-joined lines as KxUHttpAppendHeaders makes them.
    void AddLines(const char* text) {
        // Collects characters up to each "\r\n" and adds what came before it, skipping empty
        // lines. "Range: bytes=0-1\r\nX: y" gives two entries; the last one needs no line end,
        // because the rest is added after the loop.
        std::string line;
        for (const char* at = text; at && *at; ++at) {
            if (at[0] == '\r' && at[1] == '\n') {
                if (!line.empty()) Add(line.c_str());
                line.clear();
                ++at;
            } else {
                line.push_back(*at);
            }
        }
        if (!line.empty()) Add(line.c_str());
    }
    curl_slist* Get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

// Makes a handle with the settings that all operations have in common; URL, method, headers and
// sink are set by the caller. The numeric options are passed as long because curl_easy_setopt is
// variadic and does not convert its argument.
CURL* NewEasy(CURLSH* share, const KxUHttpSettings& settings, bool secure) {
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    if (share) curl_easy_setopt(easy, CURLOPT_SHARE, share);
    // Without this libcurl may use signals for timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that began over https may not be redirected to plain http, while one that began
    // over http may go to either.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(kMaxRedirects));
    // Keeps the credentials set on the handle from being passed on to another host that a redirect
    // leads to.
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str());
    // Zero would mean libcurl's own default timeout and not a short one, so the smallest value
    // used is 1 ms.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     long(settings.connectTimeoutMs > 0 ? settings.connectTimeoutMs : 1));
    // Together with the next option this ends a transfer that stays below one byte a second for
    // stallSeconds. There is no limit on total time, so a long download may run as long as data
    // arrives. The time is at least 1 because 0 would switch the check off.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     long(settings.stallSeconds > 0 ? settings.stallSeconds : 1));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CollectBody);
    return easy;
}

// What a transfer came to: a status with a complete head, or nothing usable.
struct Outcome {
    CURLcode result = CURLE_OK;
    int32_t status = 0;
};

// Runs the request, again after a timeout while attempts are left. A transfer the exchange
// stopped on purpose (the stat's body, a full buffer) still has its head.
Outcome Perform(CURL* easy, Exchange& exchange, int32_t* attemptsLeft) {
    Outcome outcome;
    // The handle keeps these pointers after the call, but the exchange is the caller's local
    // variable. They are therefore set anew for each run, and no transfer may be started on the
    // handle in any other way.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    for (;;) {
        exchange.Reset();
        outcome.result = curl_easy_perform(easy);
        // The count belongs to the caller, so timeouts before and after a login use up the same
        // supply. Starting from 3, the third timeout in a row brings it to 0 and its result is
        // returned.
        if (outcome.result != CURLE_OPERATION_TIMEDOUT || --*attemptsLeft <= 0) break;
    }
    // A head cut off at the limit cannot be relied on, so it is reported as a write error with no
    // status.
    if (exchange.headers.IsOverLimit()) return Outcome{CURLE_WRITE_ERROR, 0};
    if (exchange.headers.IsComplete()) outcome.status = exchange.headers.GetStatus();
    long proxyStatus = 0;
    // A proxy refusing a tunnel answers the CONNECT, not the request.
    if (outcome.status == 0 && curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus) == CURLE_OK &&
        proxyStatus == 407)
        outcome.status = 407;
    return outcome;
}

// Picks Digest when the challenge starts with that word in any letter case. Everything else, a
// missing header included, gives Basic.
long AuthMethodOf(const std::string* challenge) {
    return challenge && challenge->size() >= 6 && curl_strnequal(challenge->c_str(), "Digest", 6)
               ? long(CURLAUTH_DIGEST)
               : long(CURLAUTH_BASIC);
}

// The server that asks is the one the URL names, reached over https unless plain http is allowed.
bool MayAnswerServer(CURL* easy, const KxUUrl& url, bool allowPlainHttp) {
    // The effective URL is where the last request ended up after redirects. If a redirect led to
    // another host or port, the credentials for the original URL must not go there.
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) return false;
    KxUString text;
    WideOf(effective, &text);
    const KxUUrl answered(text.GetData());
    if (!answered.IsValid() || !EqualsNoCase(answered.GetHost(), url.GetHost())) return false;
    const int32_t port =
        answered.GetPort() ? answered.GetPort() : KxUUrl::GetDefaultPort(answered.GetScheme());
    const int32_t wanted = url.GetPort() ? url.GetPort() : KxUUrl::GetDefaultPort(url.GetScheme());
    if (port != wanted) return false;
    return EqualsNoCase(answered.GetScheme(), u"https") || allowPlainHttp;
}

// Answers a 401 or 407 once per operation; true when the request is to be sent again.
bool AnswerAuthentication(CURL* easy, int32_t status, const Exchange& exchange, const char16_t* urlText,
                          const KxUUrl& url, const KxUHttpSettings& settings, bool* supplied) {
    // Credentials that were already sent and refused would be refused again, so a second request
    // for them ends the operation instead of looping. The flag is set only after the callback has
    // supplied something.
    if (*supplied) return false;
    KxUString user, password;
    if (status == 401) {
        // With no callback set KxUHttpCallCredentials returns 0, which below would mean that
        // credentials were supplied; the check for null has to come first.
        if (!KxUHttpCredentialCallback.load() ||
            !MayAnswerServer(easy, url, settings.allowCredentialsOverHttp))
            return false;
        if (KxUHttpCallCredentials(urlText, &user, &password) != 0) return false;
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, AuthMethodOf(exchange.headers.Find("WWW-Authenticate")));
        // libcurl copies string options, so the temporary strings may end with the statement.
        curl_easy_setopt(easy, CURLOPT_USERNAME, Utf8Of(user.GetData()).c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, Utf8Of(password.GetData()).c_str());
    } else {
        if (KxUHttpCallProxyCredentials(urlText, &user, &password) != 0) return false;
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, AuthMethodOf(exchange.headers.Find("Proxy-Authenticate")));
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, Utf8Of(user.GetData()).c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, Utf8Of(password.GetData()).c_str());
    }
    *supplied = true;
    return true;
}

// What a 200 or 206 answer to a stat tells; false when it tells nothing.
bool ReadFileInfo(const KxUHttpHeaders& headers, int32_t status, bool get, KxUFileInfo* info) {
    bool found = false;
    // The GET asks for bytes 0 to 1, so Content-Length would give the size of that piece. The
    // file's size is the total in Content-Range: "bytes 0-1/5000" gives 5000. An unknown total or
    // another range gives no size.
    if (get && status == 206) {
        uint64_t first = 0, last = 0, total = 0;
        bool totalKnown = false;
        const std::string* range = headers.Find("Content-Range");
        if (range && KxUHttpParseContentRange(*range, &first, &last, &total, &totalKnown) && first == 0 &&
            last == 1 && totalKnown) {
            info->SetSize(total);
            found = true;
        }
    }
    // A 200 describes the whole file, to a HEAD and to a GET whose range was ignored, so here
    // Content-Length is the file size.
    if (status == 200) {
        uint64_t size = 0;
        const std::string* length = headers.Find("Content-Length");
        if (length && KxUHttpParseNumber(length->data(), length->size(), &size)) {
            info->SetSize(size);
            found = true;
        }
    }
    // A revision tag or a date is enough for success, so a caller can get information in which no
    // size was set.
    if (const std::string* tag = headers.Find("ETag")) {
        KxUString id;
        WideOf(*tag, &id);
        info->SetRevisionId(id.GetData());
        found = true;
    }
    if (const std::string* modified = headers.Find("Last-Modified")) {
        const time_t seconds = curl_getdate(modified->c_str(), nullptr);
        // curl_getdate returns -1 for a date it cannot read; that must not be stored as an
        // unsigned time.
        if (seconds >= 0) {
            info->SetModificationTime(uint64_t(seconds));
            found = true;
        }
    }
    return found;
}

}  // namespace

bool KxUFileInfoCache::Find(const char16_t* url, KxUFileInfo* info) {
    KxUSRWLockAcquire(&m_lock);
    // The single entry matches only the exact URL text it was stored under, and only until its
    // timer expires. On a miss info is left untouched; on a hit it is copied while the lock is
    // held, so a Store cannot change it halfway.
    const bool found =
        url && m_url.GetData() && KxUWcsCompare(m_url.GetData(), url) == 0 && !m_timer.HasExpired();
    if (found && info) *info = m_info;
    KxUSRWLockRelease(&m_lock);
    return found;
}

void KxUFileInfoCache::Store(const char16_t* url, const KxUFileInfo& info) {
    KxUSRWLockAcquire(&m_lock);
    m_url.Assign(url);
    m_info = info;
    // The cast widens the seconds before the multiplication: 3000 seconds are already 3000000000
    // units, more than a 32-bit int can hold.
    m_timer.Start(int64_t(validitySeconds) * 1000000, 10000);
    KxUSRWLockRelease(&m_lock);
}

void KxUFileInfoCache::Clear() {
    KxUSRWLockAcquire(&m_lock);
    m_url.Assign(nullptr);
    m_timer.Reset();
    KxUSRWLockRelease(&m_lock);
}

void KxUHttpFileProtocol::Init() {
    // Only the call that really starts the component goes on. The registry has to be running
    // before the protocol can be entered in it, and one object serves both schemes.
    if (!KxUComponent::Init(&g_http_file_protocol_component, "KxUHttpFileProtocol")) return;
    KxUTime::Init();
    KxUFileProtocolRegistry::Init();
    g_http_protocol = new KxUHttpFileProtocol();
    KxUFileProtocolRegistry* registry = KxUFileProtocolRegistry::Get();
    registry->Register(u"http", g_http_protocol);
    registry->Register(u"https", g_http_protocol);
    KxUHttpSetCredentialCallback(KxUHttpDefaultCredentials);
}

void KxUHttpFileProtocol::Term() {
    if (!KxUComponent::Term(&g_http_file_protocol_component)) return;
    KxUFileProtocolRegistry* registry = KxUFileProtocolRegistry::Get();
    // Both schemes are taken out before the object is deleted, so the registry does not hand out a
    // dangling pointer. The components that Init started end last.
    registry->Unregister(u"http");
    registry->Unregister(u"https");
    delete g_http_protocol;
    g_http_protocol = nullptr;
    KxUFileProtocolRegistry::Term();
    KxUTime::Term();
}

int32_t KxUHttpFileProtocol::IsInitialised() {
    return g_http_file_protocol_component.initCount;
}

KxUHttpFileProtocol* KxUHttpFileProtocol::Get() {
    return g_http_protocol;
}

KxUHttpFileProtocol::KxUHttpFileProtocol() = default;

KxUHttpFileProtocol::~KxUHttpFileProtocol() {
    CloseSession();
}

void KxUHttpFileProtocol::SetSettings(const KxUHttpSettings& settings) {
    std::lock_guard<std::mutex> hold(m_settingsLock);
    m_settings = settings;
}

KxUHttpSettings KxUHttpFileProtocol::GetSettings() const {
    std::lock_guard<std::mutex> hold(m_settingsLock);
    return m_settings;
}

// Opens the session at first use and keeps it for later calls. m_session is set only when the
// share is complete, so after a failure the next call tries again. DNS answers and TLS sessions
// are shared; connections stay with their own handles.
bool KxUHttpFileProtocol::OpenSession() {
    if (m_session) return true;
    InitialiseCurl();
    Session* session = new Session();
    session->share = curl_share_init();
    if (!session->share) {
        delete session;
        return false;
    }
    // The lock functions must be in place before handles on several threads begin to use the
    // share.
    curl_share_setopt(session->share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(session->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(session->share, CURLSHOPT_USERDATA, session->locks);
    curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    m_session = session;
    return true;
}

void KxUHttpFileProtocol::CloseSession() {
    // A share still used by a connection's handle stays until that connection closes.
    if (!m_session || curl_share_cleanup(m_session->share) != CURLSHE_OK) return;
    // Reached only when the share is gone, because its lock functions work on the mutexes inside
    // this object.
    delete m_session;
    m_session = nullptr;
}

bool KxUHttpFileProtocol::GetFileInfo(const char16_t* url, KxUFileInfo* info) {
    return Stat(url, info, nullptr, 2);
}

// Mode 1 asks with GET at once, mode 2 asks with HEAD and changes to GET if the server refuses the
// method, and any other value stays with HEAD. A good answer goes into the one-entry cache under
// the caller's URL text; failures are not cached.
bool KxUHttpFileProtocol::Stat(const char16_t* url, KxUFileInfo* info, const char16_t* extraHeaders,
                               int32_t mode) {
    if (!url) return false;
    if (m_infoCache.Find(url, info)) return true;
    KxUUrl parsed(url);
    if (!parsed.IsValid()) return false;
    parsed.Normalise();
    if (!IsHttpScheme(parsed) || !OpenSession()) return false;
    const KxUHttpSettings settings = GetSettings();
    const bool secure = EqualsNoCase(parsed.GetScheme(), u"https");
    CURL* easy = NewEasy(m_session->share, settings, secure);
    if (!easy) return false;
    const std::string requestUrl = RequestUrlOf(parsed);
    curl_easy_setopt(easy, CURLOPT_URL, requestUrl.c_str());
    KxUString8 extra;
    // Asking for two bytes makes the server state the full size without sending the file. The
    // lists must live until the handle is cleaned up, because libcurl keeps the pointer and does
    // not copy them.
    extra.Assign("Range: bytes=0-1");
    KxUHttpAppendHeaders(&extra, extraHeaders);
    HeaderList getHeaders, headHeaders;
    getHeaders.AddLines(extra.GetData());

    bool get = mode == 1;
    bool supplied = false;
    bool success = false;
    int32_t attemptsLeft = kAttempts;
    Exchange exchange;
    KxUFileInfo found;
    for (bool newRequest = true; newRequest;) {
        newRequest = false;
        // NOBODY turns the request into a HEAD. Clearing it does not by itself bring back GET, so
        // HTTPGET is set as well.
        curl_easy_setopt(easy, CURLOPT_NOBODY, get ? 0L : 1L);
        if (get) curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, get ? getHeaders.Get() : headHeaders.Get());
        for (int32_t count502 = 0;;) {
            const Outcome outcome = Perform(easy, exchange, &attemptsLeft);
            // The head is all a stat needs, so a transfer stopped at the body counts as done, and
            // so does one whose body was cut short after a status had arrived. A 407 to a tunnel
            // request comes with an error code but still has to be answered.
            const bool transferred = outcome.result == CURLE_OK || exchange.stoppedAtBody ||
                                     (outcome.result == CURLE_PARTIAL_FILE && outcome.status != 0);
            if (!transferred && outcome.status != 407) break;
            const int32_t status = outcome.status;
            if (status == 200 || status == 206) {
                success = ReadFileInfo(exchange.headers, status, get, &found);
                break;
            }
            if (status == 401 || status == 407) {
                if (AnswerAuthentication(easy, status, exchange, url, parsed, settings, &supplied)) continue;
                break;
            }
            // 405 means that the method is not allowed. The outer loop then starts over as a GET,
            // and since get is now true this can happen just once.
            if (status == 405 && !get && mode == 2) {
                get = true;
                newRequest = true;
                break;
            }
            // Repeats at once for the first three 502 answers and gives up on the fourth. The
            // count starts again if the stat changes from HEAD to GET.
            if (status == 502 && ++count502 <= kMax502) continue;
            break;
        }
    }
    curl_easy_cleanup(easy);
    if (!success) return false;
    m_infoCache.Store(url, found);
    if (info) *info = found;
    return true;
}

// Downloads into a temporary file and renames it to localPath at the end, so an incomplete
// download does not appear under the final name. Whatever fails, the temporary file is deleted.
bool KxUHttpFileProtocol::DownloadToFile(const char16_t* url, const char16_t* localPath,
                                         KxUProgress* progress) {
    if (!url || !localPath) return false;
    KxUUrl parsed(url);
    if (!parsed.IsValid()) return false;
    parsed.Normalise();
    if (!IsHttpScheme(parsed) || !OpenSession()) return false;
    KxUString name, folder, partPath;
    KxUSysFile::SplitDirAndFileName(localPath, &name, &folder);
    // Created in the target's own folder, because rename cannot move a file to another file
    // system.
    if (!KxUSysFile::CreateUniqueFile(folder.GetLength() > 0 ? folder.GetData() : u".", u"vq", u"part", 0,
                                      &partPath))
        return false;
    FILE* file = KxUSysFile::Open(partPath.GetData(), 1, 4, 1, 3, 0, 0x180);
    if (!file) {
        KxUSysFile::DeleteFile(partPath.GetData(), true);
        return false;
    }
    const KxUHttpSettings settings = GetSettings();
    CURL* easy = NewEasy(m_session->share, settings, EqualsNoCase(parsed.GetScheme(), u"https"));
    bool success = false;
    if (easy) {
        const std::string requestUrl = RequestUrlOf(parsed);
        HeaderList headers;
        curl_easy_setopt(easy, CURLOPT_URL, requestUrl.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.Get());
        Exchange exchange;
        exchange.sink = Exchange::eFile;
        exchange.file = file;
        exchange.progress = progress;
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, ReportProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
        if (progress) progress->Update(0.0);
        bool supplied = false;
        for (;;) {
            // A whole copy is not tried again: a stall ends it.
            int32_t attemptsLeft = 1;
            const Outcome outcome = Perform(easy, exchange, &attemptsLeft);
            // Sending the request again is possible here because CollectBody drops the body of a
            // refusal, so the file is still empty.
            if ((outcome.status == 401 || outcome.status == 407) &&
                AnswerAuthentication(easy, outcome.status, exchange, url, parsed, settings, &supplied))
                continue;
            success = outcome.result == CURLE_OK && outcome.status >= 200 && outcome.status < 300 &&
                      !exchange.writeFailed;
            break;
        }
        // Reports the end after a failure too, so a progress display does not stay open halfway.
        if (progress) progress->Update(1.0);
        curl_easy_cleanup(easy);
    }
    // Close stands first so that it runs even when the download failed. A failing close makes the
    // whole download fail, and the rename needs the file to be closed.
    success = KxUSysFile::Close(file) && success;
    KxUString8 from, to;
    success = success && KxUSysToOsPath(partPath.GetData(), &from) && KxUSysToOsPath(localPath, &to) &&
              std::rename(from.GetData(), to.GetData()) == 0;
    if (!success) KxUSysFile::DeleteFile(partPath.GetData(), true);
    return success;
}

bool KxUHttpFileProtocol::DownloadToCacheFile(const char16_t*, KxUProgress*, KxUString* path) {
    if (path) path->Assign(nullptr);
    return false;
}

// Passes the URL on unchanged; Open uses whatever text this gives it for the context.
bool KxUHttpFileProtocol::RewriteRequestURL(const char16_t* url, KxUString* out, int32_t) {
    out->Assign(url);
    return true;
}

// Checks the URL and prepares its request text once, with no network traffic. The URL is tested
// again after the rewrite, since that is the text the requests will use. The result belongs to the
// caller and is freed by Close.
void* KxUHttpFileProtocol::Open(const char16_t* url, bool write) {
    if (!url) return nullptr;
    const KxUUrl given(url);
    if (!given.IsValid() || !OpenSession()) return nullptr;
    KxUHttpContext* context = new KxUHttpContext();
    KxUString rewritten;
    if (RewriteRequestURL(url, &rewritten, write ? 1 : 0)) {
        // Parsed before the swap, which takes the text out of rewritten.
        context->parsed = KxUUrl(rewritten.GetData());
        context->url.Swap(rewritten);
    } else {
        context->parsed = given;
        context->url.Assign(url);
    }
    if (!context->parsed.IsValid() || !IsHttpScheme(context->parsed)) {
        delete context;
        return nullptr;
    }
    context->requestUrl = RequestUrlOf(context->parsed);
    return context;
}

bool KxUHttpFileProtocol::Close(void* context) {
    delete static_cast<KxUHttpContext*>(context);
    return true;
}

// Gives the caller a handle of its own. libcurl allows one thread at a time on a handle, so
// parallel reads need a connection each; what they have in common is the session's share.
void* KxUHttpFileProtocol::OpenConnection(void* context) {
    const KxUHttpContext* http = static_cast<const KxUHttpContext*>(context);
    if (!http || !OpenSession()) return nullptr;
    KxUHttpConnection* connection = new KxUHttpConnection();
    connection->secure = EqualsNoCase(http->parsed.GetScheme(), u"https");
    connection->easy = NewEasy(m_session->share, GetSettings(), connection->secure);
    if (!connection->easy) {
        delete connection;
        return nullptr;
    }
    return connection;
}

bool KxUHttpFileProtocol::CloseConnection(void* connection) {
    KxUHttpConnection* http = static_cast<KxUHttpConnection*>(connection);
    if (http && http->easy) curl_easy_cleanup(http->easy);
    delete http;
    return true;
}

void* KxUHttpFileProtocol::CreateRequest(void* context, uint64_t, uint32_t) {
    const KxUHttpContext* http = static_cast<const KxUHttpContext*>(context);
    if (!http) return nullptr;
    KxUHttpRequest* request = new KxUHttpRequest();
    request->url.Assign(http->url.GetData());
    request->requestPath.Assign(http->parsed.GetRequestPath());
    request->extraHeaders.SetEmpty();
    return request;
}

bool KxUHttpFileProtocol::FreeRequest(void* request) {
    delete static_cast<KxUHttpRequest*>(request);
    return true;
}

bool KxUHttpFileProtocol::ReadRange(void* context, void* connection, void* request, uint64_t offset,
                                    uint32_t length, void* buffer) {
    const int64_t read = ReadRangeRaw(context, connection, request, offset, length, buffer, nullptr);
    // ReadRangeRaw may return fewer bytes than asked, for example after a broken transfer or near
    // the end of the file. Here that is a failure, so a true result means the buffer is full.
    return read >= 0 && uint64_t(read) == length;
}

// Returns the number of bytes stored, or -1 when no usable answer came. A count below length is
// possible and is left to the caller to judge. If totalSize is given, an answer without the file's
// full size is also refused.
int64_t KxUHttpFileProtocol::ReadRangeRaw(void* context, void* connection, void* request, uint64_t offset,
                                          uint32_t length, void* buffer, uint64_t* totalSize) {
    // HTTP has no form for an empty range, so nothing is sent. Reading nothing succeeds with 0,
    // but the total size cannot be learned that way.
    if (length == 0) return totalSize ? -1 : 0;
    const KxUHttpContext* http = static_cast<const KxUHttpContext*>(context);
    KxUHttpConnection* link = static_cast<KxUHttpConnection*>(connection);
    const KxUHttpRequest* ask = static_cast<const KxUHttpRequest*>(request);
    if (!http || !link || !link->easy || !buffer) return 0;
    // The last byte is included: offset 100 and length 50 ask for 100-149. If the sum passes 64
    // bits it wraps to a small number, and the next line refuses it.
    const uint64_t last = offset + length - 1;
    if (last < offset) return -1;
    KxUString8 lines;
    lines.Assign(("Range: bytes=" + std::to_string(offset) + "-" + std::to_string(last)).c_str());
    if (ask) KxUHttpAppendHeaders(&lines, ask->extraHeaders.GetData());
    HeaderList headers;
    headers.AddLines(lines.GetData());
    CURL* easy = link->easy;
    curl_easy_setopt(easy, CURLOPT_URL, http->requestUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // libcurl keeps a pointer to this local list, so it is valid for this call's transfers alone;
    // each read sets its own list before it performs.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.Get());
    Exchange exchange;
    exchange.sink = Exchange::eBuffer;
    exchange.buffer = static_cast<uint8_t*>(buffer);
    exchange.capacity = length;
    const KxUHttpSettings settings = GetSettings();
    int32_t attemptsLeft = kAttempts;
    int64_t answer = -1;
    for (;;) {
        const Outcome outcome = Perform(easy, exchange, &attemptsLeft);
        const int32_t status = outcome.status;
        if (status == 401 || status == 407) {
            // Server and proxy have separate flags, so answering one does not use up the answer to
            // the other.
            bool* supplied = status == 401 ? &link->credentialsSupplied : &link->proxyCredentialsSupplied;
            if (AnswerAuthentication(easy, status, exchange, http->url.GetData(), http->parsed, settings,
                                     supplied))
                continue;
            break;
        }
        if (status == 206) {
            uint64_t first = 0, end = 0, total = 0;
            bool totalKnown = false;
            const std::string* range = exchange.headers.Find("Content-Range");
            // Bytes of another range than the one asked must never reach the block.
            if (exchange.overflow || !range ||
                !KxUHttpParseContentRange(*range, &first, &end, &total, &totalKnown) || first != offset ||
                end != last || (totalSize && !totalKnown))
                break;
            if (totalSize) *totalSize = total;
            answer = int64_t(exchange.received);
        } else if (status == 200 && offset == 0) {
            // A server that ignores ranges sends the whole file: its start is the range asked.
            if (totalSize) {
                const std::string* size = exchange.headers.Find("Content-Length");
                if (!size || !KxUHttpParseNumber(size->data(), size->size(), totalSize)) break;
            }
            answer = int64_t(exchange.received);
        }
        break;
    }
    return answer;
}

// Appends lines separated by "\n", each trimmed and with "\r\n" in front, so headers should
// already hold a first line. "A: 1\n\nB: 2" adds "\r\nA: 1\r\nB: 2"; the empty line is dropped,
// and the terminating null ends the last line just as "\n" would.
void KxUHttpAppendHeaders(KxUString8* headers, const char16_t* extra) {
    if (!headers || !extra) return;
    const char16_t* line = extra;
    for (const char16_t* at = extra;; ++at) {
        if (*at != u'\n' && *at != 0) continue;
        KxUString piece;
        piece.AssignN(line, int32_t(at - line));
        piece.Trim();
        if (piece.GetLength() > 0) {
            headers->Append("\r\n");
            headers->Append(Utf8Of(piece.GetData()).c_str());
        }
        if (*at == 0) break;
        line = at + 1;
    }
}

void KxUHttpSetCredentialCallback(KxUHttpCredentialFunction callback) {
    KxUHttpCredentialCallback.store(callback);
}

int32_t KxUHttpCallCredentials(const char16_t* url, KxUString* user, KxUString* password) {
    const KxUHttpCredentialFunction callback = KxUHttpCredentialCallback.load();
    return callback ? callback(url, user, password) : 0;
}

// Takes the login from the URL itself. Returns 0 when it has supplied one and 1 otherwise; a user
// without a password counts as none, and the outputs are then left alone.
int32_t KxUHttpDefaultCredentials(const char16_t* url, KxUString* user, KxUString* password) {
    const KxUUrl parsed(url);
    if (!parsed.IsValid() || KxUWcsLen(parsed.GetUser()) == 0 || KxUWcsLen(parsed.GetPassword()) == 0)
        return 1;
    user->Assign(parsed.GetUser());
    password->Assign(parsed.GetPassword());
    return 0;
}

void KxUHttpSetProxyCredentialCallback(KxUHttpCredentialFunction callback) {
    g_proxyCredentials.store(callback);
}

int32_t KxUHttpCallProxyCredentials(const char16_t* url, KxUString* user, KxUString* password) {
    const KxUHttpCredentialFunction callback = g_proxyCredentials.load();
    // Without a callback the result is 1, meaning nothing was supplied, so a 407 then ends the
    // operation.
    return callback ? callback(url, user, password) : 1;
}
