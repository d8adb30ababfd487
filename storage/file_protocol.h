#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/string.h"

class KxUFileInfo;
class KxULockFile;
class KxUProgress;

// How files of one URL scheme are described, opened, read and named. Contexts, connections and
// requests are opaque to callers: a context comes from Open, a connection belongs to one
// internet worker, a request describes one byte range.
class KX_API KxUFileProtocol {
public:
    virtual ~KxUFileProtocol();
    virtual bool CanDownloadWhole() = 0;
    virtual bool CanStream() = 0;
    virtual bool HasSystemDownloadCache() = 0;
    virtual bool IsRemoteURL(const char16_t* url);  // IsRemote
    virtual bool IsRemote() = 0;
    virtual bool GetFileInfo(const char16_t* url, KxUFileInfo* info) = 0;
    virtual bool DownloadToFile(const char16_t* url, const char16_t* localPath, KxUProgress* progress) = 0;
    virtual bool DownloadToCacheFile(const char16_t* url, KxUProgress* progress, KxUString* path) = 0;
    virtual bool QueryFlagA() = 0;
    virtual void* Open(const char16_t* url, bool write) = 0;
    // True only when exactly length bytes were read.
    virtual bool ReadRange(void* context, void* connection, void* request, uint64_t offset, uint32_t length,
                           void* buffer) = 0;
    virtual bool WriteRange(void* context, uint64_t offset, uint32_t length, const void* data) = 0;
    virtual bool Close(void* context) = 0;
    // Block indices: first = block - min(block, 16), last = block + 16.
    virtual void GetPrefetchWindow(void* context, uint32_t block, uint32_t* first, uint32_t* last);
    virtual bool QueryFlagB();  // false
    virtual int64_t ReadRangeRaw(void* context, void* connection, void* request, uint64_t offset,
                                 uint32_t length, void* buffer, uint64_t* totalSize);  // -1
    virtual void* OpenConnection(void* context);                                       // null
    virtual bool CloseConnection(void* connection);                                    // false
    virtual void* CreateRequest(void* context, uint64_t offset, uint32_t length);      // null
    virtual bool FreeRequest(void* request);                                           // false
    virtual bool RebaseReference(const char16_t* oldDocument, const char16_t* reference,
                                 const char16_t* newDocument, KxUString* out) = 0;
    virtual bool ResolveRelative(const char16_t* base, const char16_t* relative, KxUString* out) = 0;
    virtual void GetFileName(const char16_t* url, KxUString* out);   // DefaultFileName
    virtual void Canonicalise(const char16_t* url, KxUString* out);  // the URL unchanged

    // The local path's file name, else the host, else the URL text.
    static void DefaultFileName(const char16_t* url, KxUString* out);
    // A "file" result is given as its local path, anything else as URL text. Always true.
    static bool DefaultResolveRelative(const char16_t* base, const char16_t* relative, KxUString* out);
    // The reference moved along with its document; false for an empty old document or a reference
    // of another scheme than the old document.
    static bool DefaultRebaseReference(const char16_t* oldDocument, const char16_t* reference,
                                       const char16_t* newDocument, KxUString* out);
};

// The process-wide map from URL scheme to protocol (exact, case-sensitive keys) with the default
// protocol of URLs without a scheme. It owns its protocols until they are unregistered; one object
// registered under several schemes is deleted once.
class KX_API KxUFileProtocolRegistry {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static KxUFileProtocolRegistry* Get();  // created on first call

    bool Register(const char16_t* scheme, KxUFileProtocol* protocol);
    // The caller deletes the protocol once no scheme names it; the default no longer names it.
    KxUFileProtocol* Unregister(const char16_t* scheme);
    bool SetDefault(const char16_t* scheme);
    KxUFileProtocol* FindByScheme(const char16_t* scheme) const;
    KxUFileProtocol* FindByURL(const char16_t* url) const;  // parsed without normalisation

private:
    KxUFileProtocolRegistry();
    ~KxUFileProtocolRegistry();
    KxUFileProtocolRegistry(const KxUFileProtocolRegistry&) = delete;
    KxUFileProtocolRegistry& operator=(const KxUFileProtocolRegistry&) = delete;
    bool IsRegistered(const KxUFileProtocol* protocol) const;

    KxUDict m_schemes;
    KxUFileProtocol* m_default = nullptr;
};

// A local file holding a URL's bytes; the lock record keeps a local cache entry in use.
struct KX_API KxUFileURLLocalCopy {
    KxUFileURLLocalCopy() = default;
    ~KxUFileURLLocalCopy();
    KxUFileURLLocalCopy(const KxUFileURLLocalCopy&) = delete;
    KxUFileURLLocalCopy& operator=(const KxUFileURLLocalCopy&) = delete;

    KxUString localPath;
    bool temporary = false;
    KxULockFile* lockRecord = nullptr;  // owned
};

// URL services over the registry; failures answer false, null or an empty text.
KX_API void KxUFileURLGetFileName(const char16_t* url, KxUString* out);
KX_API void KxUFileURLCanonicalise(const char16_t* url, KxUString* out);
KX_API bool KxUFileURLResolveRelative(const char16_t* base, const char16_t* relative, KxUString* out);
KX_API bool KxUFileURLRebaseReference(const char16_t* oldDocument, const char16_t* reference,
                                      const char16_t* newDocument, KxUString* out);
KX_API int32_t KxUFileURLQueryStatus(const char16_t* url);  // 0 local, 1 remote, 2 undetermined
KX_API bool KxUFileURLIsReadable(const char16_t* url);
KX_API KxUFileURLLocalCopy* KxUFileURLGetLocalCopy(const char16_t* url, bool preferSystemCache,
                                                   KxUProgress* progress);
KX_API bool KxUFileURLGetLocalCopyPath(const char16_t* url, KxUString* path, KxUProgress* progress);
