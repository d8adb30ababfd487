#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/file_info.h"

class KxOpFileResolverRegistry;
class KxOpProgress;
class KxOpState;

// The folder listings of one resolution batch: a candidate that does not exist is matched
// without case against its folder's entries, each folder read once for the cache's life.
class KX_API KxOpFileListingCache {
public:
    KxOpFileListingCache();
    ~KxOpFileListingCache();
    KxOpFileListingCache(const KxOpFileListingCache&) = delete;
    KxOpFileListingCache& operator=(const KxOpFileListingCache&) = delete;

    // The candidate when it exists, else the entry of its folder whose name differs only in case.
    bool FindFile(const char16_t* candidate, KxUString* found);
    // Only the match without case, through the listing.
    bool FindNoCase(const char16_t* candidate, KxUString* found);
    int32_t GetFolderCount() const;
    // Every candidate FindFile is asked about is appended to the log, one per line (none: stop).
    void SetCandidateLog(KxUString* log) { m_log = log; }

    // The listings and what the batch keeps of its reference file, for the resolver.
    struct Folders;
    Folders* GetTables() const { return m_folders; }

private:
    Folders* m_folders;
    KxUString* m_log = nullptr;
};

// What a caller knows about a reference it wants as a usable file, and which strategies may find
// it. The strings are owned; the registry, progress and state are not.
class KX_API KxOpFileResolveRequest {
public:
    enum : int32_t {
        eUsePath = 0x1,          // the path itself, rebased from the saved location, other documents' files
        eRelative = 0x2,         // against the reference file; the reference file's own embedded files
        eSearchPaths = 0x4,      // the file name in the search paths
        eBaseFolder = 0x8,       // the file name in the base folder
        eAlias = 0x10,           // an alias from the registry
        eAncestors = 0x20,       // the folders above the reference file
        eFallback = 0x100,       // the fallback callback
        eRememberAlias = 0x200,  // the fallback's answer becomes an alias
        eForgetAlias = 0x400,    // a fallback answer 2 removes the alias
        ePreResolve = 0x800,     // the pre-resolve callback first
        eDefaultFlags = 0xBFF,
    };

    // Flags 0xBFF, no strings, registry, progress or state, make-local 1.
    KxOpFileResolveRequest();
    ~KxOpFileResolveRequest();  // drops the listing cache it made
    KxOpFileResolveRequest(const KxOpFileResolveRequest&) = delete;
    KxOpFileResolveRequest& operator=(const KxOpFileResolveRequest&) = delete;

    // Every field of other; the copy reads folder listings through other's cache.
    void CopyFrom(const KxOpFileResolveRequest& other);
    // The folder listings of this resolution batch, made on first use and dropped with the request
    // (or with DropListings), so that a load reads each folder once.
    KxOpFileListingCache* GetListings() const;
    void DropListings();

    int32_t flags = eDefaultFlags;
    KxUString referenceFile;                       // the file that holds the reference
    KxUString savedLocation;                       // where that file was when it was saved
    KxUString searchPaths;                         // folders separated by ";"
    KxUString baseFolder;                          // a folder or a URL
    KxUString extra;                               // not read by the resolution
    KxOpFileResolverRegistry* registry = nullptr;  // null: the global one
    KxOpProgress* progress = nullptr;
    KxOpState* state = nullptr;  // opens a nested progress when no progress is given
    int32_t makeLocal = 1;       // download remote files and extract embedded ones

private:
    mutable KxOpFileListingCache* m_listings = nullptr;
    mutable bool m_ownsListings = false;
};

// Where the bytes of a resolved file are: a file of its own (offset 0), or a byte range of a
// document that holds it. info has the size and the holder's modification time.
struct KX_API KxOpFileResolveInfo {
    KxUString path;
    uint64_t offset = 0;
    KxUFileInfo info;
};

// What a resolution hands back; every field may be null.
struct KX_API KxOpFileResolveOutput {
    KxUString* resolvedPath = nullptr;
    KxUString* resolvedCopy = nullptr;
    KxUString* foundPath = nullptr;  // the form in which it was found, before it was made local
    KxOpFileResolveInfo* fileInfo = nullptr;
};

// The global callbacks a host installs; each is a function and its context.
using KxOpFilePreResolveCallback = bool (*)(const KxOpFileResolveRequest* request, const char16_t* path,
                                            KxUString* outPath, KxUString* outFound, int32_t* result,
                                            void* context);
using KxOpFileFallbackCallback = int32_t (*)(const KxOpFileResolveRequest* request, const char16_t* path,
                                             KxUString* outPath, void* context);
using KxOpFileNotifyCallback = void (*)(const KxOpFileResolveRequest* request, const char16_t* path,
                                        const char16_t* resolved, const char16_t* found, int32_t result,
                                        void* context);
using KxOpFileOverrideCallback = int32_t (*)(const KxOpFileResolveRequest* request, const char16_t* path,
                                             KxOpFileResolveOutput* output, void* context);

// The aliases of moved files and the embedded files extracted so far. Every access goes through
// KxOpFileResolver under its one process-wide lock; destroying or clearing it deletes the
// extracted files.
class KX_API KxOpFileResolverRegistry {
public:
    KxOpFileResolverRegistry();
    ~KxOpFileResolverRegistry();
    KxOpFileResolverRegistry(const KxOpFileResolverRegistry&) = delete;
    KxOpFileResolverRegistry& operator=(const KxOpFileResolverRegistry&) = delete;

private:
    friend class KxOpFileResolver;
    struct Tables;
    Tables* m_tables;
};

// The chunk names a save gives the files it embeds: path to UTF-8 name, and the names in use.
class KX_API KxOpFileEmbedRegistry {
public:
    KxOpFileEmbedRegistry();
    ~KxOpFileEmbedRegistry();
    KxOpFileEmbedRegistry(const KxOpFileEmbedRegistry&) = delete;
    KxOpFileEmbedRegistry& operator=(const KxOpFileEmbedRegistry&) = delete;

private:
    friend class KxOpFileResolver;
    struct Tables;
    Tables* m_tables;
};

// Turns references to other files into usable files: paths that moved, remote URLs, files
// embedded in documents ("zor:///" document "#" name). Results: 0 resolved; 2 not found; a
// callback's other answers pass through (1 asks the caller to cancel). Nothing throws.
class KX_API KxOpFileResolver {
public:
    enum : int32_t {
        eKindEmpty = 0,
        eKindAbsolute = 1,
        eKindRemote = 2,
        eKindEmbedded = 3,
        eKindRelative = 4,
        eKindOther = 5,
    };

    // Component "KxOpFileResolver": the URL layer, the "zor" protocol, the global registry.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The override callback when one is installed, else the strategies and the notify callback.
    static int32_t Resolve(const KxOpFileResolveRequest* request, const char16_t* path, KxUString* resolved,
                           KxUString* found);
    static int32_t ResolveNoOverride(const KxOpFileResolveRequest* request, const char16_t* path,
                                     KxOpFileResolveInfo* fileInfo, KxUString* found);
    // Every output at once, without the override callback.
    static int32_t ResolveOutput(const KxOpFileResolveRequest* request, const char16_t* path,
                                 KxOpFileResolveOutput* output);
    static int32_t ClassifyPath(const char16_t* path);

    // Embedded addresses. Parse: 0 unless the address begins with "zor:///" and has a "#"; the
    // chunk name is "zor:" and the UTF-8 text after the last "#".
    static int32_t ParseEmbeddedAddress(const char16_t* address, KxUString* documentPath,
                                        KxUString8* chunkName);
    static void FormatEmbeddedAddress(const char16_t* documentName, const char* chunkName, KxUString* out);
    // 0 unless the address names the referencing document ("zor:///.#").
    static int32_t RebaseEmbeddedAddress(const char16_t* address, const char16_t* documentPath,
                                         KxUString* out);
    // False when the path had its name already (returned as it was).
    static bool MakeEmbeddedAddress(KxOpFileEmbedRegistry* registry, const char16_t* path,
                                    const char16_t* documentName, KxUString* address, KxUString8* chunkName);
    static bool LookUpEmbedName(const KxOpFileEmbedRegistry* registry, const char16_t* path,
                                KxUString8* chunkName);

    // The alias and extraction registry; null registry: the global one. SetAlias with no path
    // removes the alias; AddAlias keys a relative path by path "|" reference file.
    static void SetAlias(KxOpFileResolverRegistry* registry, const char16_t* key, const char16_t* path);
    static void AddAlias(const KxOpFileResolveRequest* request, const char16_t* path, const char16_t* alias);
    static bool FindAlias(KxOpFileResolverRegistry* registry, const char16_t* key, KxUString* path);
    // False when the address's document cannot be queried: nothing is recorded then.
    static bool RegisterExtracted(KxOpFileResolverRegistry* registry, const char16_t* address,
                                  const char16_t* localPath);
    // True while the document is unchanged and the extracted file is still there.
    static bool FindExtracted(KxOpFileResolverRegistry* registry, const char16_t* address,
                              KxUString* localPath);
    static void ClearRegistry(KxOpFileResolverRegistry* registry);
    static void ClearGlobalRegistry();
    static KxOpFileResolverRegistry* GetGlobalRegistry();

    static void SetPreResolveCallback(KxOpFilePreResolveCallback callback, void* context);
    static void GetPreResolveCallback(KxOpFilePreResolveCallback* callback, void** context);
    static void SetFallbackCallback(KxOpFileFallbackCallback callback, void* context);
    static void GetFallbackCallback(KxOpFileFallbackCallback* callback, void** context);
    static void SetNotifyCallback(KxOpFileNotifyCallback callback, void* context);
    static void GetNotifyCallback(KxOpFileNotifyCallback* callback, void** context);
    static void SetOverrideCallback(KxOpFileOverrideCallback callback, void* context);
    static void GetOverrideCallback(KxOpFileOverrideCallback* callback, void** context);
};

// The callbacks as an object for scripting hosts: a subclass overrides the three operations and
// installs itself in place of the current functions; destroying it puts back what it replaced.
class KX_API KxOpSwigFileResolveCB {
public:
    KxOpSwigFileResolveCB() = default;
    virtual ~KxOpSwigFileResolveCB();
    KxOpSwigFileResolveCB(const KxOpSwigFileResolveCB&) = delete;
    KxOpSwigFileResolveCB& operator=(const KxOpSwigFileResolveCB&) = delete;

    virtual int32_t Fallback(const KxOpFileResolveRequest* request, const char16_t* path, KxUString* outPath);
    virtual bool PreResolve(const KxOpFileResolveRequest* request, const char16_t* path, KxUString* outPath,
                            KxUString* outFound, int32_t* result);
    virtual void Notify(const KxOpFileResolveRequest* request, const char16_t* path, const char16_t* resolved,
                        const char16_t* found, int32_t result);

    void InstallPreResolve();
    void InstallFallback();
    void InstallNotify();
    void RestorePreResolve();
    void RestoreFallback();
    void RestoreNotify();

private:
    KxOpFilePreResolveCallback m_savedPreResolve = nullptr;
    void* m_savedPreResolveContext = nullptr;
    bool m_preResolveInstalled = false;
    KxOpFileFallbackCallback m_savedFallback = nullptr;
    void* m_savedFallbackContext = nullptr;
    bool m_fallbackInstalled = false;
    KxOpFileNotifyCallback m_savedNotify = nullptr;
    void* m_savedNotifyContext = nullptr;
    bool m_notifyInstalled = false;
};
