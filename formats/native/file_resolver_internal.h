#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/native/file_resolver.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "storage/file_info.h"

struct KxOpFileResolverRegistry::Tables {
    struct Extracted {
        std::u16string document;
        KxUFileInfo documentInfo;
        std::u16string localPath;
    };
    std::unordered_map<std::u16string, std::u16string> aliases;
    std::unordered_map<std::u16string, Extracted> extracted;
};

struct KxOpFileListingCache::Folders {
    // Folder -> upper-cased entry name -> the entry's name.
    std::unordered_map<std::u16string, std::unordered_map<std::u16string, std::u16string>> listings;
    // The reference file of the last request, its kind and its folders nearest first.
    std::u16string reference;
    int32_t referenceKind = -1;
    std::vector<std::u16string> ancestors;
};

struct KxOpFileEmbedRegistry::Tables {
    std::unordered_map<std::u16string, std::string> names;
    std::unordered_set<std::string> used;
};

// What the file resolver's files share: the global registry, the callbacks that the strategies
// call, the texts of embedded addresses, path helpers that read paths written on either platform,
// and the steps that the strategies and the extraction of embedded files call in each other.
namespace kx_resolver {

template <typename Function>
struct Callback {
    Function function = nullptr;
    void* context = nullptr;
};

extern KxOpFileResolverRegistry* g_registry;
extern Callback<KxOpFilePreResolveCallback> g_preResolve;
extern Callback<KxOpFileFallbackCallback> g_fallback;

constexpr const char16_t* kEmbeddedPrefix = u"zor:///";
constexpr int32_t kEmbeddedPrefixLength = 7;
constexpr const char* kChunkPrefix = "zor:";
constexpr int32_t kChunkPrefixLength = 4;

// Results of accepting a candidate: -1 go on with the next one.
constexpr int32_t kGoOn = -1;

inline const char16_t* Text(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

inline bool IsEmpty(const char16_t* text) {
    return !text || !*text;
}

inline bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

inline std::u16string WithSlashes(const char16_t* path) {
    std::u16string out(path ? path : u"");
    for (char16_t& c : out)
        if (c == u'\\') c = u'/';
    return out;
}

// The file name of a path written on either platform.
inline std::u16string FileNameOf(const char16_t* path) {
    const char16_t* name = path ? path : u"";
    for (const char16_t* p = name; *p; ++p)
        if (IsSeparator(*p)) name = p + 1;
    return name;
}

inline std::u16string FolderOf(const char16_t* path) {
    const int32_t length = KxUSysFile::DirectoryLength(path, KxUWcsLen(path));
    return std::u16string(path ? path : u"", size_t(length > 0 ? length : 0));
}

inline void Join(const std::u16string& folder, const std::u16string& tail, KxUString* out) {
    KxUSysFile::JoinPath(folder.c_str(), tail.c_str(), out, true);
}

inline KxOpFileResolverRegistry* RegistryOf(const KxOpFileResolveRequest* request) {
    return request->registry ? request->registry : g_registry;
}

inline void SetResolved(KxOpFileResolveOutput* out, const char16_t* path) {
    if (out->resolvedPath) out->resolvedPath->Assign(path);
    if (out->resolvedCopy) out->resolvedCopy->Assign(path);
}

// Aliases of relative paths hold only for the file that refers to them.
std::u16string AliasKey(const KxOpFileResolveRequest* request, const char16_t* path, int32_t kind);

// A local candidate accepted when the listings find it (lookedUp, when given, becomes the found
// path): 0 accepted, 2 its information could not be read, kGoOn not there.
int32_t AcceptLocal(const KxOpFileResolveRequest* request, const char16_t* candidate,
                    const char16_t* lookedUp, KxOpFileResolveOutput* out);
int32_t AcceptLocal(const KxOpFileResolveRequest* request, const KxUString& candidate,
                    KxOpFileResolveOutput* out);

// Every strategy the request's flags ask for, in their order: 0 resolved, else the failure code.
int32_t RunStrategies(const KxOpFileResolveRequest* request, const char16_t* path,
                      KxOpFileResolveOutput* out);

// A remote file's local copy, fetched under a progress stage; false when it cannot be had.
bool Download(const KxOpFileResolveRequest* request, const char16_t* url, KxUString* local);

// An embedded file of the document (the reference file for "."), extracted or located.
int32_t Extract(const KxOpFileResolveRequest* request, const char16_t* document, const char* chunkName,
                KxOpFileResolveOutput* out);

}  // namespace kx_resolver
