// What a resolution fetches: local copies of remote files, and embedded files extracted from their
// documents into private temporary files, each under a progress stage of the request.
#include <string>

#include "formats/native/file_resolver_internal.h"
#include "formats/native/zav_chunks.h"
#include "formats/native/zor_chunks.h"
#include "formats/native/zor_read_stream.h"
#include "kernel/progress.h"
#include "kernel/state.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"
#include "storage/chunk_file.h"
#include "storage/file_protocol.h"
#include "storage/file_url.h"

namespace kx_resolver {

namespace {

// A stored address whose document is itself embedded, and so on: deeper chains are refused.
constexpr int32_t kMaxEmbeddedDepth = 8;
thread_local int32_t t_embeddedDepth = 0;

// The temporary file name: the unique-file stem limit, and extensions kept as they are.
constexpr int32_t kMaxStem = 30;
constexpr int32_t kMaxExtension = 16;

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

bool WantsFile(const KxOpFileResolveOutput* out) {
    return out->resolvedPath || out->resolvedCopy || out->fileInfo;
}

struct DepthScope {
    DepthScope() { ++t_embeddedDepth; }
    ~DepthScope() { --t_embeddedDepth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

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

}  // namespace

bool Download(const KxOpFileResolveRequest* request, const char16_t* url, KxUString* local) {
    ProgressStage stage(request, url, 0.1);
    const bool done = KxUFileURLGetLocalCopyPath(url, local, stage.Get());
    stage.SetSuccess(done);
    return done;
}

// An embedded file of the document (the reference file for "."), extracted or located.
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

}  // namespace kx_resolver
