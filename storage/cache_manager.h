#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

class KxUFileInfo;
class KxUFileProtocol;
class KxULockFile;
class KxUProgress;
struct KxUFileURLLookupResult;

// The persistent local cache of remote files under the application data folder's "LocalCache":
// one entry folder per URL and file version (root / file name / digest of the information text)
// holding the data file, "data.dizerurazir", the block map "data.streamdata" of a streamed
// download and "data.lock", held while a process uses the entry. When the cache is off or fails
// a temporary file stands in. No operation raises: every failure answers false. Stored texts,
// names and log lines use the URL without user name and password.
class KX_API KxUCacheManager {
public:
    enum : uint32_t { eMaxInformationBytes = 1 << 20, eMaxNameUnits = 64 };

    // Component "KxUCacheManager": options "general.localcache.*", the in-use registry, and the
    // emptying asked for by "general.localcache.empty_on_next_start".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static bool LookUp(const char16_t* url, KxUFileProtocol* protocol, KxUProgress* progress, bool streaming,
                       KxUFileURLLookupResult* result);
    // An entry left incomplete by an interrupted stream is downloaded whole before a caller that
    // does not stream gets it.
    static bool LookUpWithInfo(const char16_t* url, KxUFileProtocol* protocol, const KxUFileInfo& info,
                               KxUProgress* progress, bool streaming, KxUFileURLLookupResult* result);
    // True when the entry is valid for the URL and its lock is now held (lock handed out).
    static bool HaveExistingCache(const char16_t* url, const char16_t* folder, const KxUFileInfo& current,
                                  KxUString* localPath, KxULockFile** lock);
    static bool CreateEntry(const char16_t* folder, const char16_t* extension, const char* information,
                            KxUString* localPath, KxULockFile** lock);
    // The information text and the entry folder; false without a modification time or revision id.
    static bool BuildEntry(const char16_t* url, const KxUFileInfo& info, KxUString8* information,
                           KxUString* folder);
    // The information text alone, printed with layout.
    static bool WriteInformation(const char16_t* url, const KxUFileInfo& info, KxUString8* information);
    // Whether an information text describes this URL and file version.
    static bool IsValidInformation(const char* text, size_t length, const char16_t* url,
                                   const KxUFileInfo& current);

    static void Trim();  // Purge with the current "max_size" and "min_inactive_files"
    // Deletes the least recently written entries that no process holds until the cache is within
    // megabytes, leaving at least minimumInactive of them.
    static void Purge(int32_t megabytes, int32_t minimumInactive);

    static bool GetRoot(KxUString* out);  // false when there is no application data folder
    // The URL as stored and compared: without user name and password.
    static void GetSafeURL(const char16_t* url, KxUString* out);
    // A name that is one plain file name: reserved and control characters as "_", "." and ".." as
    // "_", at most eMaxNameUnits units with the extension kept, never empty.
    static void MakeSafeName(const char16_t* name, KxUString* out);
    // The URL's file name, else its host, else its text, made safe.
    static void GetEntryName(const char16_t* url, KxUString* out);
    static void GetExtension(const char16_t* url, KxUString* out);  // made safe; may be empty
};
