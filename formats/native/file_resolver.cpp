// The file resolver: a fixed order of strategies, each trying candidate files until one exists.
// Candidates are tested through the request's folder listings, so a stored name whose case
// differs from the file's is still found, and each folder is listed once per batch. The registry
// lock guards only the tables; no file is resolved, downloaded or extracted while it is held.
#include "formats/native/file_resolver.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/native/embed_file_protocol.h"
#include "formats/native/zav_chunks.h"
#include "formats/native/zor_chunks.h"
#include "formats/native/zor_read_stream.h"
#include "kernel/progress.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/resource.h"
#include "runtime/sys_crt.h"
#include "runtime/sys_file.h"
#include "runtime/url.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"
#include "storage/file_protocol.h"
#include "storage/file_url.h"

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

namespace {

KxUComponent g_component;
std::mutex g_lock;
KxOpFileResolverRegistry* g_registry = nullptr;
KxOpEmbedFileProtocol* g_protocol = nullptr;

template <typename Function>
struct Callback {
    Function function = nullptr;
    void* context = nullptr;
};
Callback<KxOpFilePreResolveCallback> g_preResolve;
Callback<KxOpFileFallbackCallback> g_fallback;
Callback<KxOpFileNotifyCallback> g_notify;
Callback<KxOpFileOverrideCallback> g_override;

constexpr const char16_t* kEmbeddedPrefix = u"zor:///";
constexpr int32_t kEmbeddedPrefixLength = 7;
constexpr const char* kChunkPrefix = "zor:";
constexpr int32_t kChunkPrefixLength = 4;
// A stored address whose document is itself embedded, and so on: deeper chains are refused.
constexpr int32_t kMaxEmbeddedDepth = 8;
thread_local int32_t t_embeddedDepth = 0;

// The temporary file name: the unique-file stem limit, and extensions kept as they are.
constexpr int32_t kMaxStem = 30;
constexpr int32_t kMaxExtension = 16;

const char16_t* Text(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

bool IsEmpty(const char16_t* text) {
    return !text || !*text;
}

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

std::u16string WithSlashes(const char16_t* path) {
    std::u16string out(path ? path : u"");
    for (char16_t& c : out)
        if (c == u'\\') c = u'/';
    return out;
}

// The file name of a path written on either platform.
std::u16string FileNameOf(const char16_t* path) {
    const char16_t* name = path ? path : u"";
    for (const char16_t* p = name; *p; ++p)
        if (IsSeparator(*p)) name = p + 1;
    return name;
}

std::u16string FolderOf(const char16_t* path) {
    const int32_t length = KxUSysFile::DirectoryLength(path, KxUWcsLen(path));
    return std::u16string(path ? path : u"", size_t(length > 0 ? length : 0));
}

void Join(const std::u16string& folder, const std::u16string& tail, KxUString* out) {
    KxUSysFile::JoinPath(folder.c_str(), tail.c_str(), out, true);
}

// The components below the root (a network root's server included), split at both separators.
std::vector<std::u16string> ComponentsOf(const char16_t* path) {
    std::vector<std::u16string> parts;
    int32_t root = 0;
    KxUSysFile::GetRootLength(path, &root);
    const int32_t n = KxUWcsLen(path);
    int32_t i = root;
    if (root == 2)
        while (i < n && !IsSeparator(path[i])) ++i;
    while (i < n) {
        while (i < n && IsSeparator(path[i])) ++i;
        const int32_t start = i;
        while (i < n && !IsSeparator(path[i])) ++i;
        if (i > start) parts.emplace_back(path + start, size_t(i - start));
    }
    return parts;
}

// The folder of the path and every folder above it, nearest first.
std::vector<std::u16string> AncestorsOf(const char16_t* path) {
    std::vector<std::u16string> folders;
    KxUString folder;
    folder.Assign(FolderOf(path).c_str());
    while (folder.GetLength() > 0) {
        folders.emplace_back(Text(folder));
        const int32_t parent = KxUSysFile::DirectoryLength(folder.GetData(), folder.GetLength());
        if (parent <= 0 || parent >= folder.GetLength()) break;
        folder.Mid(0, parent, &folder);
    }
    return folders;
}

// The local path of an absolute path or "file" URL.
void LocalPathOf(const char16_t* path, KxUString* out) {
    if (KxUSysFile::IsAbsolutePath(path)) {
        out->Assign(path);
        return;
    }
    const KxUUrl url(path);
    if (!url.IsValid() || !url.GetLocalPath(out)) out->Assign(path);
}

// The request's reference file as the batch keeps it: every entry of a load shares it.
const KxOpFileListingCache::Folders& ReferenceOf(const KxOpFileResolveRequest* request) {
    KxOpFileListingCache::Folders& tables = *request->GetListings()->GetTables();
    const char16_t* reference = Text(request->referenceFile);
    if (tables.referenceKind < 0 || tables.reference != reference) {
        tables.reference = reference;
        tables.referenceKind = KxOpFileResolver::ClassifyPath(reference);
        tables.ancestors = AncestorsOf(reference);
    }
    return tables;
}

bool IsRemoteReference(const KxOpFileResolveRequest* request) {
    return ReferenceOf(request).referenceKind == KxOpFileResolver::eKindRemote;
}

KxOpFileResolverRegistry* RegistryOf(const KxOpFileResolveRequest* request) {
    return request->registry ? request->registry : g_registry;
}

// Aliases of relative paths hold only for the file that refers to them.
std::u16string AliasKey(const KxOpFileResolveRequest* request, const char16_t* path, int32_t kind) {
    std::u16string key(path);
    if (kind == KxOpFileResolver::eKindRelative) {
        key += u'|';
        key += Text(request->referenceFile);
    }
    return key;
}

// The translated text is used as a template, never as a format: its first "%s" or "%ls" takes
// the subject, so a "%" in a path or translation stays text.
void StageText(const char16_t* subject, KxUString* out) {
    const char16_t* pattern = KxUResource::LookUp("kxopfileresolver_resolve_url_format", u"Fetching %s");
    out->SetEmpty();
    bool placed = false;
    for (const char16_t* p = pattern ? pattern : u""; *p; ++p) {
        if (p[0] == u'%' && p[1] == u'%') {
            out->AppendChar(u'%');
            ++p;
        } else if (!placed && p[0] == u'%' && (p[1] == u's' || (p[1] == u'l' && p[2] == u's'))) {
            out->Append(subject);
            p += p[1] == u's' ? 1 : 2;
            placed = true;
        } else {
            out->AppendChar(*p);
        }
    }
}

// A progress stage for one download or extraction: on the request's progress, else a nested
// progress of its state.
class ProgressStage {
public:
    ProgressStage(const KxOpFileResolveRequest* request, const char16_t* subject, double share)
        : m_state(request->progress ? nullptr : request->state), m_progress(request->progress) {
        KxUString text;
        StageText(subject, &text);
        if (m_progress)
            m_progress->BeginStep(share, text.GetData());
        else if (m_state)
            m_progress = m_state->BeginProgress(false, text.GetData(), nullptr);
    }
    ~ProgressStage() {
        if (m_state)
            m_state->EndProgress();
        else if (m_progress)
            m_progress->EndStep(m_success);
    }
    ProgressStage(const ProgressStage&) = delete;
    ProgressStage& operator=(const ProgressStage&) = delete;

    KxOpProgress* Get() const { return m_progress; }
    void SetSuccess(bool success) { m_success = success ? 1 : 0; }

private:
    KxOpState* m_state;
    KxOpProgress* m_progress;
    int32_t m_success = 0;
};

bool FillInfo(const char16_t* path, KxOpFileResolveInfo* record) {
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(path);
    if (!protocol || !protocol->GetFileInfo(path, &record->info)) return false;
    record->path.Assign(path);
    record->offset = 0;
    return true;
}

void SetResolved(KxOpFileResolveOutput* out, const char16_t* path) {
    if (out->resolvedPath) out->resolvedPath->Assign(path);
    if (out->resolvedCopy) out->resolvedCopy->Assign(path);
}

bool WantsFile(const KxOpFileResolveOutput* out) {
    return out->resolvedPath || out->resolvedCopy || out->fileInfo;
}

// Results of accepting a candidate: -1 go on with the next one.
constexpr int32_t kGoOn = -1;

int32_t AcceptLocal(const KxOpFileResolveRequest* request, const char16_t* candidate,
                    const char16_t* lookedUp, KxOpFileResolveOutput* out) {
    if (IsEmpty(candidate)) return kGoOn;
    KxUString found;
    if (!request->GetListings()->FindFile(candidate, &found)) return kGoOn;
    if (out->fileInfo && !FillInfo(found.GetData(), out->fileInfo)) return 2;
    SetResolved(out, found.GetData());
    if (out->foundPath) out->foundPath->Assign(lookedUp ? lookedUp : found.GetData());
    return 0;
}

int32_t AcceptLocal(const KxOpFileResolveRequest* request, const KxUString& candidate,
                    KxOpFileResolveOutput* out) {
    return AcceptLocal(request, candidate.GetData(), nullptr, out);
}

bool Download(const KxOpFileResolveRequest* request, const char16_t* url, KxUString* local) {
    ProgressStage stage(request, url, 0.1);
    const bool done = KxUFileURLGetLocalCopyPath(url, local, stage.Get());
    stage.SetSuccess(done);
    return done;
}

int32_t AcceptRemote(const KxOpFileResolveRequest* request, const char16_t* candidate,
                     KxOpFileResolveOutput* out) {
    if (IsEmpty(candidate)) return kGoOn;
    if (!KxUFileURLIsReadable(candidate) && !KxUSysFile::Exists(candidate)) return kGoOn;
    const bool wantsPath = out->resolvedPath || out->resolvedCopy;
    if (wantsPath && (request->makeLocal || out->fileInfo)) {
        KxUString local;
        if (!Download(request, candidate, &local)) return kGoOn;
        if (out->fileInfo && !FillInfo(local.GetData(), out->fileInfo)) return 2;
        SetResolved(out, local.GetData());
    } else if (wantsPath) {
        SetResolved(out, candidate);
    } else if (out->fileInfo && !FillInfo(candidate, out->fileInfo)) {
        return 2;
    }
    if (out->foundPath) out->foundPath->Assign(candidate);
    return 0;
}

int32_t AcceptRemote(const KxOpFileResolveRequest* request, const KxUString& candidate,
                     KxOpFileResolveOutput* out) {
    return AcceptRemote(request, candidate.GetData(), out);
}

// A candidate by the kind of its text: URLs of remote protocols are remote, the rest local.
int32_t AcceptAny(const KxOpFileResolveRequest* request, const char16_t* candidate,
                  KxOpFileResolveOutput* out) {
    if (KxOpFileResolver::ClassifyPath(candidate) == KxOpFileResolver::eKindRemote)
        return AcceptRemote(request, candidate, out);
    KxUString local;
    LocalPathOf(candidate, &local);
    return AcceptLocal(request, local, out);
}

struct DepthScope {
    DepthScope() { ++t_embeddedDepth; }
    ~DepthScope() { --t_embeddedDepth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

// ---- Reading one chunk of a document ----

// A document read for the one embedded file to extract: the document read stream's settings,
// and no chunk but that file's.
class KxOpFileResolverChunkStream : public KxOpZorReadChunkStream {
public:
    KxOpFileResolverChunkStream(const char16_t* path, KxUChunkFile* file, const char* chunkName)
        : KxOpZorReadChunkStream(path, file, nullptr) {
        m_name.Assign(chunkName);
    }
    KxUReadChunk* CreateChunk(const char* chunkName) override {
        if (KxUStrEqual(chunkName, KxOpZorChunkNames::kPublish))
            return new KxOpZorPublishReadChunk(this, chunkName);
        if (m_chunk || !KxUStrEqual(chunkName, m_name.GetData())) return nullptr;
        m_chunk = new KxOpZavReadFileContentsChunk(this, chunkName, nullptr);
        return m_chunk;
    }
    KxOpZavReadFileContentsChunk* GetTarget() const { return m_chunk; }

private:
    KxUString8 m_name;
    KxOpZavReadFileContentsChunk* m_chunk = nullptr;
};

// The document held open through the URL layer for as long as its chunk is read.
class OpenDocument {
public:
    OpenDocument(const char16_t* path, KxOpProgress* progress, const char* chunkName)
        : m_manager(KxUFileURLImpl::Get()),
          m_handle(m_manager ? m_manager->Acquire(path, progress, KxUFileURL::eReadOnly,
                                                  KxUFileURL::eShareRead | KxUFileURL::eShareWrite)
                             : nullptr),
          m_file(m_handle),
          m_container(path, m_handle ? &m_file : nullptr, chunkName) {}
    ~OpenDocument() {
        if (m_handle) m_manager->Release(m_handle);
    }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    // The chunk to extract, once the directory is read; null when the document or chunk is missing.
    KxOpZavReadFileContentsChunk* FindChunk() {
        if (!m_handle || !m_container.Open()) return nullptr;
        return m_container.GetTarget();
    }

private:
    KxUFileURLImpl* m_manager;
    KxUFileURL* m_handle;
    KxUChunkFileURLHandle m_file;
    KxOpFileResolverChunkStream m_container;
};

// The stem and extension of a temporary file named after an embedded file. The name comes from
// the document, so only its last component is kept and nothing in it can leave the temporary
// folder: "..", control and reserved units are replaced, stem and extension are bounded.
void SafeFileName(const char16_t* name, std::u16string* stem, std::u16string* extension) {
    std::u16string file = FileNameOf(name);
    const size_t dot = file.rfind(u'.');
    extension->clear();
    if (dot != std::u16string::npos) {
        const std::u16string tail = file.substr(dot + 1);
        bool plain = !tail.empty() && tail.size() <= size_t(kMaxExtension);
        for (char16_t c : tail)
            plain =
                plain && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
        if (plain) *extension = tail;
        file.resize(dot);
    }
    stem->clear();
    for (size_t i = 0; i < file.size() && stem->size() < size_t(kMaxStem); ++i) {
        const char16_t c = file[i];
        const bool reserved = c < 0x20 || c == 0x7F || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
                              c == u'<' || c == u'>' || c == u'|' || c == u'%';
        const bool dots = c == u'.' && i + 1 < file.size() && file[i + 1] == u'.';
        // A pair never splits at the limit.
        if (c >= 0xD800 && c <= 0xDBFF && stem->size() + 2 > size_t(kMaxStem)) break;
        stem->push_back(reserved || dots ? u'_' : c);
        if (dots) {
            stem->push_back(u'_');
            ++i;
        }
    }
    while (!stem->empty() && stem->back() == u'.') stem->back() = u'_';
    if (stem->empty()) *stem = u"embedded";
}

// The chunk's bytes in a new private temporary file named like the chunk; true with its path.
// The progress's label names the document while the chunk is read (password requests show it).
bool ExtractChunk(const KxOpFileResolveRequest* request, const char16_t* document, const char16_t* address,
                  KxOpZavReadFileContentsChunk* chunk, KxUString* localPath) {
    KxUString name;
    KxUString::FromUtf8(chunk->name.GetData() + kChunkPrefixLength, -1, &name);
    std::u16string stem, extension;
    SafeFileName(name.GetData(), &stem, &extension);
    if (!KxUSysFile::CreateUniqueFile(nullptr, stem.c_str(), extension.empty() ? nullptr : extension.c_str(),
                                      0, localPath))
        return false;
    FILE* target = KxUSysFile::Open(localPath->GetData(), 1, 4, 1, 0, 0, 0);
    bool done = false;
    if (target) {
        ProgressStage stage(request, address, 1.0);
        KxOpProgress* progress = stage.Get();
        KxUString label;
        if (progress) {
            label.Assign(progress->GetLabel().GetData());
            progress->GetLabel().Assign(document);
        }
        // A protected document's file is enciphered under its open password.
        auto* container = static_cast<KxOpZorReadChunkStream*>(chunk->owner);
        chunk->target = target;
        done = container->CheckPublishInformation(progress) &&
               container->ReadWithPassword(container->FindChunk(chunk->name.GetData()), progress, 0, 1);
        chunk->target = nullptr;
        if (progress) progress->GetLabel().Swap(label);
        done = KxUSysFile::Close(target) && done;
        stage.SetSuccess(done);
    }
    if (!done) KxUSysFile::DeleteFile(localPath->GetData(), true);
    return done;
}

int32_t RunStrategies(const KxOpFileResolveRequest* request, const char16_t* path,
                      KxOpFileResolveOutput* out);

// X1: an embedded file of the document (the reference file for "."), extracted or located.
int32_t Extract(const KxOpFileResolveRequest* request, const char16_t* document, const char* chunkName,
                KxOpFileResolveOutput* out) {
    if (t_embeddedDepth >= kMaxEmbeddedDepth) return 1;
    const DepthScope depth;
    KxOpFileResolveRequest documentRequest;
    documentRequest.CopyFrom(*request);
    // An embedded document must be a file before its chunks can be read; the document's own path
    // is always tried, as 0x2 alone (the referencing document's files) would not accept it.
    documentRequest.makeLocal = KxOpFileResolver::ClassifyPath(document) == KxOpFileResolver::eKindEmbedded;
    documentRequest.flags |= KxOpFileResolveRequest::eUsePath;
    KxUString documentPath, documentFound;
    KxOpFileResolveOutput documentOut;
    documentOut.resolvedPath = &documentPath;
    documentOut.foundPath = &documentFound;
    if (RunStrategies(&documentRequest, document, &documentOut) != 0) return 1;

    KxUString address;
    KxOpFileResolver::FormatEmbeddedAddress(documentFound.GetLength() > 0 ? documentFound.GetData() : nullptr,
                                            chunkName, &address);
    if (out->foundPath) out->foundPath->Assign(address.GetData());
    KxOpFileResolverRegistry* registry = RegistryOf(request);
    if (WantsFile(out)) {
        KxUString extracted;
        if (KxOpFileResolver::FindExtracted(registry, address.GetData(), &extracted)) {
            const int32_t result = AcceptLocal(request, extracted.GetData(), address.GetData(), out);
            if (result != kGoOn) return result;
        }
    }

    OpenDocument open(documentPath.GetData(), request->progress, chunkName);
    KxOpZavReadFileContentsChunk* chunk = open.FindChunk();
    if (!chunk) return 1;
    const bool wantsPath = out->resolvedPath || out->resolvedCopy;
    if (!request->makeLocal && !out->fileInfo) {
        SetResolved(out, address.GetData());
        return 0;
    }
    if (out->fileInfo && !wantsPath && !chunk->IsObjectForm()) {
        KxUFileInfo documentInfo;
        KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(documentPath.GetData());
        if (protocol && protocol->GetFileInfo(documentPath.GetData(), &documentInfo) &&
            documentInfo.HasModificationTime())
            out->fileInfo->info.SetModificationTime(documentInfo.GetModificationTime());
        out->fileInfo->info.SetSize(chunk->size);
        out->fileInfo->path.Assign(documentPath.GetData());
        out->fileInfo->offset = chunk->offset;
        return 0;
    }
    KxUString localPath;
    if (!ExtractChunk(request, documentPath.GetData(), address.GetData(), chunk, &localPath)) return 1;
    KxOpFileResolver::RegisterExtracted(registry, address.GetData(), localPath.GetData());
    const int32_t result = AcceptLocal(request, localPath.GetData(), address.GetData(), out);
    return result == kGoOn ? 1 : result;
}

// A1.3: an embedded address of the referencing document with 0x2, of any other with 0x1.
int32_t ResolveEmbedded(const KxOpFileResolveRequest* request, const char16_t* path,
                        KxOpFileResolveOutput* out) {
    KxUString document;
    KxUString8 chunkName;
    if (!KxOpFileResolver::ParseEmbeddedAddress(path, &document, &chunkName)) return 2;
    const bool own = KxUWcsEqual(document.GetData(), u".");
    if (!(request->flags & (own ? KxOpFileResolveRequest::eRelative : KxOpFileResolveRequest::eUsePath)))
        return 2;
    const char16_t* holder = own ? request->referenceFile.GetData() : document.GetData();
    if (IsEmpty(holder)) return 1;
    return Extract(request, holder, chunkName.GetData(), out);
}

// A1.4: the path itself, then the path rebased from where the referencing file was saved.
int32_t ResolveAbsolute(const KxOpFileResolveRequest* request, const char16_t* path, const KxUString& local,
                        KxOpFileResolveOutput* out) {
    int32_t result = AcceptLocal(request, local, out);
    if (result != kGoOn || request->savedLocation.GetLength() == 0 || request->referenceFile.GetLength() == 0)
        return result;
    const char16_t* reference = request->referenceFile.GetData();
    if (IsRemoteReference(request)) {
        KxUString rebased;
        if (!KxUFileURLRebaseReference(request->savedLocation.GetData(), path, reference, &rebased))
            return kGoOn;
        return AcceptRemote(request, rebased, out);
    }
    KxUString below, candidate;
    KxUSysFile::GetPathBelow(FolderOf(request->savedLocation.GetData()).c_str(), local.GetData(), &below);
    if (below.GetLength() == 0) return kGoOn;
    Join(FolderOf(reference), Text(below), &candidate);
    return AcceptLocal(request, candidate, out);
}

// A1.6: a relative path against the reference file.
int32_t ResolveRelative(const KxOpFileResolveRequest* request, const char16_t* path,
                        KxOpFileResolveOutput* out) {
    const char16_t* reference = request->referenceFile.GetData();
    KxUString candidate;
    if (IsRemoteReference(request)) {
        if (!KxUFileURLResolveRelative(reference, path, &candidate)) return kGoOn;
        return AcceptRemote(request, candidate, out);
    }
    const std::vector<std::u16string>& folders = ReferenceOf(request).ancestors;
    Join(folders.empty() ? std::u16string() : folders.front(), WithSlashes(path), &candidate);
    return AcceptLocal(request, candidate, out);
}

// A1.7: the file name (the whole path when relative) in the search paths; an exact hit first, then
// a name that differs only in case.
int32_t ResolveInSearchPaths(const KxOpFileResolveRequest* request, const char16_t* path, int32_t kind,
                             KxOpFileResolveOutput* out) {
    const std::u16string name =
        kind == KxOpFileResolver::eKindRelative ? WithSlashes(path) : FileNameOf(path);
    const char16_t* list = request->searchPaths.GetData();
    KxUString hit;
    if (KxUSysFile::FindInSearchPath(list, name.c_str(), &hit)) return AcceptLocal(request, hit, out);
    KxOpFileListingCache* listings = request->GetListings();
    const int32_t n = KxUWcsLen(list);
    for (int32_t i = 0; i < n;) {
        int32_t end = i;
        while (end < n && list[end] != u';') ++end;
        const std::u16string folder(list + i, size_t(end - i));
        i = end + 1;
        KxUString candidate;
        KxUSysFile::ResolvePath(folder.c_str(), name.c_str(), &candidate);
        if (candidate.GetLength() == 0 || !listings->FindNoCase(candidate.GetData(), &hit)) continue;
        const int32_t result = AcceptLocal(request, hit, out);
        if (result != kGoOn) return result;
    }
    return kGoOn;
}

// A1.8: the file name in the base folder.
int32_t ResolveInBaseFolder(const KxOpFileResolveRequest* request, const char16_t* path,
                            KxOpFileResolveOutput* out) {
    const char16_t* base = request->baseFolder.GetData();
    const std::u16string name = FileNameOf(path);
    KxUString candidate;
    if (KxOpFileResolver::ClassifyPath(base) == KxOpFileResolver::eKindRemote) {
        candidate.Assign(base);
        candidate.AppendChar(u'/');
        candidate.Append(name.c_str());
        return AcceptRemote(request, candidate, out);
    }
    Join(base, name, &candidate);
    return AcceptLocal(request, candidate, out);
}

// A1.10: the folders above the reference file, each with every tail of an absolute path (its file
// name first) or with the whole relative path.
int32_t ResolveInAncestors(const KxOpFileResolveRequest* request, const char16_t* path,
                           const KxUString& local, int32_t kind, KxOpFileResolveOutput* out) {
    const char16_t* reference = request->referenceFile.GetData();
    KxUString candidate;
    if (IsRemoteReference(request)) {
        if (!KxUFileURLResolveRelative(reference, FileNameOf(path).c_str(), &candidate)) return kGoOn;
        return AcceptRemote(request, candidate, out);
    }
    std::vector<std::u16string> tails;
    if (kind == KxOpFileResolver::eKindAbsolute) {
        const std::vector<std::u16string> parts = ComponentsOf(local.GetData());
        std::u16string tail;
        for (size_t i = parts.size(); i-- > 0;) {
            tail = tail.empty() ? parts[i] : parts[i] + u'/' + tail;
            tails.push_back(tail);
        }
    } else {
        tails.push_back(WithSlashes(path));
    }
    const std::vector<std::u16string>& folders = ReferenceOf(request).ancestors;
    // A relative path beside the reference file was tried already when 0x2 was asked for.
    const bool triedOwnFolder =
        kind == KxOpFileResolver::eKindRelative && (request->flags & KxOpFileResolveRequest::eRelative);
    for (size_t i = triedOwnFolder ? 1 : 0; i < folders.size(); ++i) {
        const std::u16string& folder = folders[i];
        for (const std::u16string& tail : tails) {
            Join(folder, tail, &candidate);
            const int32_t result = AcceptLocal(request, candidate, out);
            if (result != kGoOn) return result;
        }
    }
    return kGoOn;
}

// A path found by a callback or an alias: resolved as it stands (0x1 only).
int32_t ResolveAsGiven(const KxOpFileResolveRequest* request, const char16_t* path,
                       KxOpFileResolveOutput* out) {
    KxOpFileResolveRequest given;
    given.CopyFrom(*request);
    given.flags = KxOpFileResolveRequest::eUsePath;
    return RunStrategies(&given, path, out);
}

int32_t RunStrategies(const KxOpFileResolveRequest* request, const char16_t* path,
                      KxOpFileResolveOutput* out) {
    if (IsEmpty(path)) return 2;
    const int32_t flags = request->flags;
    if ((flags & KxOpFileResolveRequest::ePreResolve) && g_preResolve.function) {
        int32_t result = 2;
        KxUString given, found;
        if (g_preResolve.function(request, path, &given, &found, &result, g_preResolve.context)) {
            if (out->fileInfo && result == 0) {
                const int32_t accepted = AcceptAny(request, given.GetData(), out);
                return accepted == kGoOn ? 2 : accepted;
            }
            SetResolved(out, given.GetData());
            if (out->foundPath) out->foundPath->Assign(found.GetData());
            return result;
        }
    }
    const int32_t kind = KxOpFileResolver::ClassifyPath(path);
    if (kind == KxOpFileResolver::eKindEmbedded && ResolveEmbedded(request, path, out) == 0) return 0;
    // Path strategies: an embedded address names no file of a folder.
    const bool byPath = kind != KxOpFileResolver::eKindEmbedded;
    const bool hasReference = request->referenceFile.GetLength() > 0;
    KxUString local;
    if (kind == KxOpFileResolver::eKindAbsolute) LocalPathOf(path, &local);
    int32_t result = kGoOn;
    if ((flags & KxOpFileResolveRequest::eUsePath) && kind == KxOpFileResolver::eKindAbsolute)
        result = ResolveAbsolute(request, path, local, out);
    if (result == kGoOn && (flags & KxOpFileResolveRequest::eUsePath) &&
        kind == KxOpFileResolver::eKindRemote)
        result = AcceptRemote(request, path, out);
    if (result == kGoOn && (flags & KxOpFileResolveRequest::eRelative) &&
        kind == KxOpFileResolver::eKindRelative && hasReference)
        result = ResolveRelative(request, path, out);
    if (result == kGoOn && (flags & KxOpFileResolveRequest::eSearchPaths) && byPath &&
        request->searchPaths.GetLength() > 0)
        result = ResolveInSearchPaths(request, path, kind, out);
    if (result == kGoOn && (flags & KxOpFileResolveRequest::eBaseFolder) && byPath &&
        request->baseFolder.GetLength() > 0)
        result = ResolveInBaseFolder(request, path, out);
    if (result != kGoOn) return result;
    KxOpFileResolverRegistry* registry = RegistryOf(request);
    const std::u16string key = AliasKey(request, path, kind);
    if ((flags & KxOpFileResolveRequest::eAlias) && registry) {
        KxUString alias;
        if (KxOpFileResolver::FindAlias(registry, key.c_str(), &alias) &&
            ResolveAsGiven(request, alias.GetData(), out) == 0)
            return 0;
    }
    if ((flags & KxOpFileResolveRequest::eAncestors) && byPath && hasReference &&
        (result = ResolveInAncestors(request, path, local, kind, out)) != kGoOn)
        return result;
    if ((flags & KxOpFileResolveRequest::eFallback) && g_fallback.function) {
        KxUString given;
        const int32_t answer = g_fallback.function(request, path, &given, g_fallback.context);
        if (answer != 0) {
            if (answer == 2 && (flags & KxOpFileResolveRequest::eForgetAlias) && registry)
                KxOpFileResolver::SetAlias(registry, key.c_str(), nullptr);
            return answer;
        }
        if ((flags & KxOpFileResolveRequest::eRememberAlias) && registry)
            KxOpFileResolver::SetAlias(registry, key.c_str(), given.GetData());
        return ResolveAsGiven(request, given.GetData(), out);
    }
    return 2;
}

void Notify(const KxOpFileResolveRequest* request, const char16_t* path, const KxOpFileResolveOutput& out,
            int32_t result) {
    if (!g_notify.function) return;
    const char16_t* resolved = out.resolvedPath ? out.resolvedPath->GetData() : nullptr;
    if (!resolved && out.fileInfo) resolved = out.fileInfo->path.GetData();
    const char16_t* found = out.foundPath ? out.foundPath->GetData() : nullptr;
    g_notify.function(request, path, resolved, found, result, g_notify.context);
}

// Files to delete once the lock is given up.
void DeleteFiles(const std::vector<std::u16string>& files) {
    for (const std::u16string& file : files) KxUSysFile::DeleteFile(file.c_str(), true);
}

bool QueryDocument(const std::u16string& document, KxUFileInfo* info) {
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(document.c_str());
    return protocol && protocol->GetFileInfo(document.c_str(), info);
}

std::u16string DocumentOf(const char16_t* address) {
    KxUString document;
    KxUString8 chunk;
    KxOpFileResolver::ParseEmbeddedAddress(address, &document, &chunk);
    return Text(document);
}

// The forwarding functions of the scripting object: the context is the object.
bool ForwardPreResolve(const KxOpFileResolveRequest* request, const char16_t* path, KxUString* outPath,
                       KxUString* outFound, int32_t* result, void* context) {
    return static_cast<KxOpSwigFileResolveCB*>(context)->PreResolve(request, path, outPath, outFound, result);
}

int32_t ForwardFallback(const KxOpFileResolveRequest* request, const char16_t* path, KxUString* outPath,
                        void* context) {
    return static_cast<KxOpSwigFileResolveCB*>(context)->Fallback(request, path, outPath);
}

void ForwardNotify(const KxOpFileResolveRequest* request, const char16_t* path, const char16_t* resolved,
                   const char16_t* found, int32_t result, void* context) {
    static_cast<KxOpSwigFileResolveCB*>(context)->Notify(request, path, resolved, found, result);
}

}  // namespace

// ---- Folder listings ----

KxOpFileListingCache::KxOpFileListingCache() : m_folders(new Folders) {}

KxOpFileListingCache::~KxOpFileListingCache() {
    delete m_folders;
}

bool KxOpFileListingCache::FindFile(const char16_t* candidate, KxUString* found) {
    if (IsEmpty(candidate)) return false;
    if (m_log) {
        m_log->Append(candidate);
        m_log->AppendChar(u'\n');
    }
    if (KxUSysFile::Exists(candidate)) {
        if (found) found->Assign(candidate);
        return true;
    }
    return FindNoCase(candidate, found);
}

bool KxOpFileListingCache::FindNoCase(const char16_t* candidate, KxUString* found) {
    const std::u16string folder = FolderOf(candidate);
    std::u16string name = FileNameOf(candidate);
    if (folder.empty() || name.empty()) return false;
    const auto [at, fresh] = m_folders->listings.try_emplace(folder);
    std::unordered_map<std::u16string, std::u16string>& entries = at->second;
    if (fresh) {
        KxUSysFileFind* find = KxUSysFile::FindFirst(folder.c_str());
        for (; KxUSysFile::FindHasEntry(find); KxUSysFile::FindNext(find)) {
            std::u16string entry = Text(find->entry->name);
            std::u16string key = entry;
            for (char16_t& c : key) c = KxUSysToWUpper(c);
            entries.try_emplace(std::move(key), std::move(entry));
        }
        KxUSysFile::FindCloseIfOpen(find);
    }
    for (char16_t& c : name) c = KxUSysToWUpper(c);
    const auto match = entries.find(name);
    if (match == entries.end()) return false;
    if (found) Join(folder, match->second, found);
    return true;
}

int32_t KxOpFileListingCache::GetFolderCount() const {
    return int32_t(m_folders->listings.size());
}

// ---- Requests and registries ----

KxOpFileResolveRequest::KxOpFileResolveRequest() = default;

KxOpFileResolveRequest::~KxOpFileResolveRequest() {
    DropListings();
}

void KxOpFileResolveRequest::CopyFrom(const KxOpFileResolveRequest& other) {
    if (this == &other) return;
    flags = other.flags;
    referenceFile.Assign(other.referenceFile.GetData());
    savedLocation.Assign(other.savedLocation.GetData());
    searchPaths.Assign(other.searchPaths.GetData());
    baseFolder.Assign(other.baseFolder.GetData());
    extra.Assign(other.extra.GetData());
    registry = other.registry;
    progress = other.progress;
    state = other.state;
    makeLocal = other.makeLocal;
    DropListings();
    m_listings = other.GetListings();
}

KxOpFileListingCache* KxOpFileResolveRequest::GetListings() const {
    if (!m_listings) {
        m_listings = new KxOpFileListingCache;
        m_ownsListings = true;
    }
    return m_listings;
}

void KxOpFileResolveRequest::DropListings() {
    if (m_ownsListings) delete m_listings;
    m_listings = nullptr;
    m_ownsListings = false;
}

KxOpFileResolverRegistry::KxOpFileResolverRegistry() : m_tables(new Tables) {}

KxOpFileResolverRegistry::~KxOpFileResolverRegistry() {
    KxOpFileResolver::ClearRegistry(this);
    delete m_tables;
}

KxOpFileEmbedRegistry::KxOpFileEmbedRegistry() : m_tables(new Tables) {}

KxOpFileEmbedRegistry::~KxOpFileEmbedRegistry() {
    delete m_tables;
}

// ---- The component ----

void KxOpFileResolver::Init() {
    if (!KxUComponent::Init(&g_component, "KxOpFileResolver")) return;
    KxUFileURL::Init();
    KxUChunkStream::Init();
    g_protocol = new KxOpEmbedFileProtocol;
    if (!KxUFileProtocolRegistry::Get()->Register(u"zor", g_protocol)) {
        delete g_protocol;
        g_protocol = nullptr;
    }
    g_registry = new KxOpFileResolverRegistry;
}

void KxOpFileResolver::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    delete g_registry;
    g_registry = nullptr;
    if (g_protocol) {
        KxUFileProtocolRegistry::Get()->Unregister(u"zor");
        delete g_protocol;
        g_protocol = nullptr;
    }
    KxUChunkStream::Term();
    KxUFileURL::Terminate();
}

int32_t KxOpFileResolver::IsInitialised() {
    return g_component.initCount;
}

// ---- Resolution ----

int32_t KxOpFileResolver::Resolve(const KxOpFileResolveRequest* request, const char16_t* path,
                                  KxUString* resolved, KxUString* found) {
    KxOpFileResolveOutput out;
    out.resolvedPath = resolved;
    if (g_override.function) {
        const int32_t result = g_override.function(request, path, &out, g_override.context);
        if (result == 0 && found && resolved) found->Assign(resolved->GetData());
        return result;
    }
    out.foundPath = found;
    return ResolveOutput(request, path, &out);
}

int32_t KxOpFileResolver::ResolveNoOverride(const KxOpFileResolveRequest* request, const char16_t* path,
                                            KxOpFileResolveInfo* fileInfo, KxUString* found) {
    KxOpFileResolveOutput out;
    out.fileInfo = fileInfo;
    out.foundPath = found;
    return ResolveOutput(request, path, &out);
}

int32_t KxOpFileResolver::ResolveOutput(const KxOpFileResolveRequest* request, const char16_t* path,
                                        KxOpFileResolveOutput* output) {
    const KxOpFileResolveRequest defaults;
    if (!request) request = &defaults;
    KxOpFileResolveOutput none;
    if (!output) output = &none;
    const int32_t result = RunStrategies(request, path, output);
    Notify(request, path, *output, result);
    return result;
}

int32_t KxOpFileResolver::ClassifyPath(const char16_t* path) {
    if (IsEmpty(path)) return eKindEmpty;
    if (KxUWcsStartsWith(path, kEmbeddedPrefix)) return eKindEmbedded;
    // Drive and network paths stored on the other platform are absolute, not URLs.
    if (KxUSysFile::IsAbsolutePath(path)) return eKindAbsolute;
    const KxUUrl url(path);
    if (!url.IsValid()) return eKindOther;
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByScheme(url.GetScheme());
    if (!protocol) return eKindOther;
    if (protocol->IsRemote()) return eKindRemote;
    KxUString local;
    url.GetLocalPath(&local);
    return KxUSysFile::IsAbsolutePath(local.GetData()) ? eKindAbsolute : eKindRelative;
}

// ---- Embedded addresses ----

int32_t KxOpFileResolver::ParseEmbeddedAddress(const char16_t* address, KxUString* documentPath,
                                               KxUString8* chunkName) {
    if (!KxUWcsStartsWith(address, kEmbeddedPrefix)) return 0;
    const int32_t n = KxUWcsLen(address);
    int32_t hash = -1;
    for (int32_t i = n - 2; i >= kEmbeddedPrefixLength && hash < 0; --i)
        if (address[i] == u'#') hash = i;
    if (hash < 0) return 0;
    if (documentPath) documentPath->AssignN(address + kEmbeddedPrefixLength, hash - kEmbeddedPrefixLength);
    if (chunkName) {
        KxUString8 name;
        KxUString8::FromWideUtf8(address + hash + 1, &name, true);
        chunkName->Assign(kChunkPrefix);
        chunkName->Append(name.GetData());
    }
    return 1;
}

void KxOpFileResolver::FormatEmbeddedAddress(const char16_t* documentName, const char* chunkName,
                                             KxUString* out) {
    if (!out) return;
    const char* name = chunkName ? chunkName : "";
    if (KxUStrStartsWith(name, kChunkPrefix)) name += kChunkPrefixLength;
    KxUString wide;
    KxUString::FromUtf8(name, -1, &wide);
    out->Format(u"zor:///%ls#%ls", documentName ? documentName : u".", Text(wide));
}

int32_t KxOpFileResolver::RebaseEmbeddedAddress(const char16_t* address, const char16_t* documentPath,
                                                KxUString* out) {
    constexpr const char16_t* own = u"zor:///.#";
    if (!KxUWcsStartsWith(address, own)) return 0;
    if (out) out->Format(u"zor:///%ls#%ls", documentPath ? documentPath : u"", address + KxUWcsLen(own));
    return 1;
}

bool KxOpFileResolver::MakeEmbeddedAddress(KxOpFileEmbedRegistry* registry, const char16_t* path,
                                           const char16_t* documentName, KxUString* address,
                                           KxUString8* chunkName) {
    if (!registry || IsEmpty(path)) return false;
    KxOpFileEmbedRegistry::Tables& tables = *registry->m_tables;
    KxUString8 full;
    auto give = [&](const std::string& name) {
        full.Assign(kChunkPrefix);
        full.Append(name.c_str());
        if (address) FormatEmbeddedAddress(documentName, full.GetData(), address);
        if (chunkName) chunkName->Assign(full.GetData());
    };
    const auto known = tables.names.find(path);
    if (known != tables.names.end()) {
        give(known->second);
        return false;
    }
    std::string name;
    const int32_t kind = ClassifyPath(path);
    if (kind == eKindEmbedded) {
        KxUString8 embedded;
        if (ParseEmbeddedAddress(path, nullptr, &embedded)) name = embedded.GetData() + kChunkPrefixLength;
    }
    if (name.empty()) {
        std::u16string text = FileNameOf(kind == eKindRemote ? WithSlashes(path).c_str() : path);
        std::erase(text, u'#');
        KxUString8 utf8;
        KxUString8::FromWideUtf8(text.c_str(), &utf8, true);
        name = utf8.GetData() ? utf8.GetData() : "";
    }
    // An empty name could not be addressed: it is numbered like a taken one.
    if (name.empty() || tables.used.count(name)) {
        KxUString8 numbered;
        for (int32_t i = 0;; ++i) {
            numbered.Format("%d %s", i, name.c_str());
            if (!tables.used.count(numbered.GetData())) break;
        }
        name = numbered.GetData();
    }
    tables.used.insert(name);
    tables.names.emplace(path, name);
    give(name);
    return true;
}

bool KxOpFileResolver::LookUpEmbedName(const KxOpFileEmbedRegistry* registry, const char16_t* path,
                                       KxUString8* chunkName) {
    if (!registry || !path) return false;
    const auto known = registry->m_tables->names.find(path);
    if (known == registry->m_tables->names.end()) return false;
    if (chunkName) {
        chunkName->Assign(kChunkPrefix);
        chunkName->Append(known->second.c_str());
    }
    return true;
}

// ---- The registry ----

void KxOpFileResolver::SetAlias(KxOpFileResolverRegistry* registry, const char16_t* key,
                                const char16_t* path) {
    if (!registry) registry = g_registry;
    if (!registry || !key) return;
    const std::lock_guard<std::mutex> lock(g_lock);
    if (path)
        registry->m_tables->aliases[key] = path;
    else
        registry->m_tables->aliases.erase(key);
}

void KxOpFileResolver::AddAlias(const KxOpFileResolveRequest* request, const char16_t* path,
                                const char16_t* alias) {
    if (!request || IsEmpty(path)) return;
    SetAlias(RegistryOf(request), AliasKey(request, path, ClassifyPath(path)).c_str(), alias);
}

bool KxOpFileResolver::FindAlias(KxOpFileResolverRegistry* registry, const char16_t* key, KxUString* path) {
    if (!registry) registry = g_registry;
    if (!registry || !key) return false;
    const std::lock_guard<std::mutex> lock(g_lock);
    const auto found = registry->m_tables->aliases.find(key);
    if (found == registry->m_tables->aliases.end()) return false;
    if (path) path->Assign(found->second.c_str());
    return true;
}

bool KxOpFileResolver::RegisterExtracted(KxOpFileResolverRegistry* registry, const char16_t* address,
                                         const char16_t* localPath) {
    if (!registry) registry = g_registry;
    if (!registry || IsEmpty(address) || IsEmpty(localPath)) return false;
    const std::u16string document = DocumentOf(address);
    KxUFileInfo info;
    if (!QueryDocument(document, &info)) return false;
    std::vector<std::u16string> replaced;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        KxOpFileResolverRegistry::Tables::Extracted& record = registry->m_tables->extracted[address];
        if (!record.localPath.empty() && record.localPath != localPath) replaced.push_back(record.localPath);
        record.document = document;
        record.documentInfo = info;
        record.localPath = localPath;
    }
    DeleteFiles(replaced);
    return true;
}

bool KxOpFileResolver::FindExtracted(KxOpFileResolverRegistry* registry, const char16_t* address,
                                     KxUString* localPath) {
    if (!registry) registry = g_registry;
    if (!registry || IsEmpty(address)) return false;
    KxOpFileResolverRegistry::Tables::Extracted record;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        const auto found = registry->m_tables->extracted.find(address);
        if (found == registry->m_tables->extracted.end()) return false;
        record = found->second;
    }
    KxUFileInfo now;
    if (!QueryDocument(record.document, &now) || !KxUFileInfo::IsSameVersion(now, record.documentInfo) ||
        !KxUSysFile::Exists(record.localPath.c_str()))
        return false;
    if (localPath) localPath->Assign(record.localPath.c_str());
    return true;
}

void KxOpFileResolver::ClearRegistry(KxOpFileResolverRegistry* registry) {
    if (!registry) return;
    std::vector<std::u16string> extracted;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        for (const auto& entry : registry->m_tables->extracted) extracted.push_back(entry.second.localPath);
        registry->m_tables->extracted.clear();
        registry->m_tables->aliases.clear();
    }
    DeleteFiles(extracted);
}

void KxOpFileResolver::ClearGlobalRegistry() {
    ClearRegistry(g_registry);
}

KxOpFileResolverRegistry* KxOpFileResolver::GetGlobalRegistry() {
    return g_registry;
}

// ---- Callbacks ----

void KxOpFileResolver::SetPreResolveCallback(KxOpFilePreResolveCallback callback, void* context) {
    g_preResolve = {callback, context};
}

void KxOpFileResolver::GetPreResolveCallback(KxOpFilePreResolveCallback* callback, void** context) {
    if (callback) *callback = g_preResolve.function;
    if (context) *context = g_preResolve.context;
}

void KxOpFileResolver::SetFallbackCallback(KxOpFileFallbackCallback callback, void* context) {
    g_fallback = {callback, context};
}

void KxOpFileResolver::GetFallbackCallback(KxOpFileFallbackCallback* callback, void** context) {
    if (callback) *callback = g_fallback.function;
    if (context) *context = g_fallback.context;
}

void KxOpFileResolver::SetNotifyCallback(KxOpFileNotifyCallback callback, void* context) {
    g_notify = {callback, context};
}

void KxOpFileResolver::GetNotifyCallback(KxOpFileNotifyCallback* callback, void** context) {
    if (callback) *callback = g_notify.function;
    if (context) *context = g_notify.context;
}

void KxOpFileResolver::SetOverrideCallback(KxOpFileOverrideCallback callback, void* context) {
    g_override = {callback, context};
}

void KxOpFileResolver::GetOverrideCallback(KxOpFileOverrideCallback* callback, void** context) {
    if (callback) *callback = g_override.function;
    if (context) *context = g_override.context;
}

// ---- The scripting object ----

KxOpSwigFileResolveCB::~KxOpSwigFileResolveCB() {
    RestoreFallback();
    RestorePreResolve();
    RestoreNotify();
}

int32_t KxOpSwigFileResolveCB::Fallback(const KxOpFileResolveRequest*, const char16_t*, KxUString*) {
    return 3;
}

bool KxOpSwigFileResolveCB::PreResolve(const KxOpFileResolveRequest*, const char16_t*, KxUString*, KxUString*,
                                       int32_t*) {
    return false;
}

void KxOpSwigFileResolveCB::Notify(const KxOpFileResolveRequest*, const char16_t*, const char16_t*,
                                   const char16_t*, int32_t) {}

void KxOpSwigFileResolveCB::InstallPreResolve() {
    if (m_preResolveInstalled) return;
    KxOpFileResolver::GetPreResolveCallback(&m_savedPreResolve, &m_savedPreResolveContext);
    KxOpFileResolver::SetPreResolveCallback(ForwardPreResolve, this);
    m_preResolveInstalled = true;
}

void KxOpSwigFileResolveCB::InstallFallback() {
    if (m_fallbackInstalled) return;
    KxOpFileResolver::GetFallbackCallback(&m_savedFallback, &m_savedFallbackContext);
    KxOpFileResolver::SetFallbackCallback(ForwardFallback, this);
    m_fallbackInstalled = true;
}

void KxOpSwigFileResolveCB::InstallNotify() {
    if (m_notifyInstalled) return;
    KxOpFileResolver::GetNotifyCallback(&m_savedNotify, &m_savedNotifyContext);
    KxOpFileResolver::SetNotifyCallback(ForwardNotify, this);
    m_notifyInstalled = true;
}

void KxOpSwigFileResolveCB::RestorePreResolve() {
    if (!m_preResolveInstalled) return;
    KxOpFileResolver::SetPreResolveCallback(m_savedPreResolve, m_savedPreResolveContext);
    m_savedPreResolve = nullptr;
    m_savedPreResolveContext = nullptr;
    m_preResolveInstalled = false;
}

void KxOpSwigFileResolveCB::RestoreFallback() {
    if (!m_fallbackInstalled) return;
    KxOpFileResolver::SetFallbackCallback(m_savedFallback, m_savedFallbackContext);
    m_savedFallback = nullptr;
    m_savedFallbackContext = nullptr;
    m_fallbackInstalled = false;
}

void KxOpSwigFileResolveCB::RestoreNotify() {
    if (!m_notifyInstalled) return;
    KxOpFileResolver::SetNotifyCallback(m_savedNotify, m_savedNotifyContext);
    m_savedNotify = nullptr;
    m_savedNotifyContext = nullptr;
    m_notifyInstalled = false;
}
