#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "runtime/lock.h"
#include "runtime/timer.h"
#include "storage/file_info.h"
#include "storage/file_protocol.h"

// Asked for the user name and password of a URL (the URL may carry them): 0 means use the
// returned pair, 1 means give up.
using KxUHttpCredentialFunction = int32_t (*)(const char16_t* url, KxUString* user, KxUString* password);

// The information of the last successfully described URL, reused while its timer runs.
class KX_API KxUFileInfoCache {
public:
    // A copy of the information when it is of this URL text (exact) and still valid.
    bool Find(const char16_t* url, KxUFileInfo* info);
    void Store(const char16_t* url, const KxUFileInfo& info);
    void Clear();

    int32_t validitySeconds = 30;

private:
    KxULock m_lock;
    KxUTimer m_timer;
    KxUString m_url;
    KxUFileInfo m_info;
};

// How the HTTP protocol talks to servers. Every transfer is bounded: connecting by
// connectTimeoutMs, and a transfer that moves no byte for stallSeconds ends as a timeout.
struct KX_API KxUHttpSettings {
    std::string userAgent = "quenlith/13.0";
    int32_t connectTimeoutMs = 15000;
    int32_t stallSeconds = 30;
    std::string caFile;  // trusted certificates in place of the system's (private CAs)
    // Without it a server asking for credentials over plain http is refused, unasked.
    bool allowCredentialsOverHttp = false;
};

// The protocol of "http" and "https" URLs over libcurl: HEAD (or a two-byte GET) describes a
// file, ranged GETs on one kept-alive connection per internet worker read its blocks, a GET copies
// it whole. Peers are always verified; redirects stay within http and https (never from https
// down to http), at most 10. Credentials go out only in answer to a 401, over https, to the host
// the URL names; a proxy gets only what the proxy-credential callback answers. Every failure
// answers false, null or -1.
class KX_API KxUHttpFileProtocol : public KxUFileProtocol {
public:
    // Component "KxUHttpFileProtocol": one protocol object registered under "http" and "https".
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxUHttpFileProtocol* Get();  // the registered object; null outside the component's life

    KxUHttpFileProtocol();
    ~KxUHttpFileProtocol() override;

    bool CanDownloadWhole() override { return true; }
    bool CanStream() override { return true; }
    // No operating-system download cache here: whole copies go through the local cache.
    bool HasSystemDownloadCache() override { return false; }
    bool IsRemote() override { return true; }
    bool GetFileInfo(const char16_t* url, KxUFileInfo* info) override;
    // The bytes go to a new file beside the target that replaces it only after a complete 2xx
    // answer; otherwise it is removed, so a failure never leaves a partial file at the path.
    bool DownloadToFile(const char16_t* url, const char16_t* localPath, KxUProgress* progress) override;
    bool DownloadToCacheFile(const char16_t* url, KxUProgress* progress, KxUString* path) override;
    bool QueryFlagA() override { return false; }
    void* Open(const char16_t* url, bool write) override;
    bool ReadRange(void* context, void* connection, void* request, uint64_t offset, uint32_t length,
                   void* buffer) override;
    bool WriteRange(void*, uint64_t, uint32_t, const void*) override { return false; }
    bool Close(void* context) override;
    bool QueryFlagB() override { return true; }
    // A 206 counts only when its Content-Range names exactly the range asked; a 200 only for offset
    // 0 (its first length bytes). A body longer than the range fails.
    int64_t ReadRangeRaw(void* context, void* connection, void* request, uint64_t offset, uint32_t length,
                         void* buffer, uint64_t* totalSize) override;
    void* OpenConnection(void* context) override;
    bool CloseConnection(void* connection) override;
    void* CreateRequest(void* context, uint64_t offset, uint32_t length) override;
    bool FreeRequest(void* request) override;
    bool RebaseReference(const char16_t* oldDocument, const char16_t* reference, const char16_t* newDocument,
                         KxUString* out) override {
        return DefaultRebaseReference(oldDocument, reference, newDocument, out);
    }
    bool ResolveRelative(const char16_t* base, const char16_t* relative, KxUString* out) override {
        return DefaultResolveRelative(base, relative, out);
    }
    virtual bool RewriteRequestURL(const char16_t* url, KxUString* out, int32_t flags);

    // Mode 1 asks with GET "Range: bytes=0-1", mode 2 with HEAD and falls back to that GET when the
    // server refuses HEAD (405). extraHeaders: lines appended to a GET's headers.
    bool Stat(const char16_t* url, KxUFileInfo* info, const char16_t* extraHeaders, int32_t mode);
    bool OpenSession();
    void CloseSession();

    void SetSettings(const KxUHttpSettings& settings);
    KxUHttpSettings GetSettings() const;
    KxUFileInfoCache& GetInfoCache() { return m_infoCache; }

private:
    struct Session;
    Session* m_session = nullptr;  // libcurl's shared DNS and TLS-session caches
    KxUFileInfoCache m_infoCache;
    mutable std::mutex m_settingsLock;
    KxUHttpSettings m_settings;
};

// Extra header text into "\r\n"-joined lines: each line trimmed, blank ones skipped.
KX_API void KxUHttpAppendHeaders(KxUString8* headers, const char16_t* extra);

// The process-wide server-credential callback; KxUHttpFileProtocol::Init installs KxUHttpDefaultCredentials.
KX_API extern std::atomic<KxUHttpCredentialFunction> KxUHttpCredentialCallback;
KX_API void KxUHttpSetCredentialCallback(KxUHttpCredentialFunction callback);
KX_API int32_t KxUHttpCallCredentials(const char16_t* url, KxUString* user, KxUString* password);  // 0 unset
// The URL's own user name and password when both are non-empty (0), else 1.
KX_API int32_t KxUHttpDefaultCredentials(const char16_t* url, KxUString* user, KxUString* password);
// Proxies are asked separately and never get a URL's pair; none is set by default (a 407 fails).
KX_API void KxUHttpSetProxyCredentialCallback(KxUHttpCredentialFunction callback);
KX_API int32_t KxUHttpCallProxyCredentials(const char16_t* url, KxUString* user,
                                           KxUString* password);  // 1 unset
