// The chunk bodies of the element layer. File contents travel either raw (the chunk is the file)
// or, when the chunk shares the stream's settings, as counted byte arrays through the stream's
// stages; readers check every count against what the chunk can hold before they allocate.
#include "formats/native/zav_chunks.h"

#include <algorithm>
#include <cstring>

#include "formats/native/file_resolver.h"
#include "formats/native/zav_stream.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/element_copy.h"
#include "kernel/file_info.h"
#include "kernel/progress.h"
#include "runtime/memory.h"
#include "runtime/page_out.h"
#include "runtime/sys_file.h"
#include "scene/guid_store.h"
#include "scene/partition.h"
#include "storage/chunk_file.h"
#include "storage/file_url.h"

namespace {

// Error 16 stands for bad data and for failed reads, writes and opens alike. A caller can tell a
// cancel apart only because the raw file copy reports it with its own code.
constexpr int32_t kBadData = 16;
constexpr int32_t kCancelled = 5;
constexpr int32_t kThumbnailExtensionMax = 16;

// Records read through the kernel's classes test the version they read at in the schema version.
void ReadAtDataVersion(KxUReadStream& body) {
    // This must run before the first field is read, since it changes the version that every later
    // test in the record's reader sees.
    body.schemaVersion = body.dataVersion;
}

// The unit is capped at 1 << 24 bytes, which equals the reader's kMaxBlock, so a block size
// written from it always passes the reader's check. A unit of 0 falls back to 65536. The cap also
// keeps each block within int32_t, as the casts in the copy loops need.
uint32_t CopyUnit() {
    const size_t unit = KxUMemory::GetAllocationUnit();
    return uint32_t(std::min<size_t>(unit ? unit : 65536, 1u << 24));
}

// The ranges are spelled out so that the answer does not depend on the C locale, as isalnum would.
// A terminating zero is not in them, so a scan that uses this test stops at the end of the string.
bool IsAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One heap block for a copy, freed with its size.
class CopyBuffer {
public:
    explicit CopyBuffer(uint32_t size)
        : m_size(size), m_data(static_cast<uint8_t*>(KxUMemory::Alloc(size ? size : 1, 16, 0))) {}
    // The size passed here must match the one given to Alloc: a buffer asked for with 0 bytes was
    // allocated as 1 and is freed as 1.
    ~CopyBuffer() { KxUMemory::Free(m_data, m_size ? m_size : 1, 16); }
    // Copying is disabled because two owners would free the same block twice.
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;
    uint8_t* Data() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    uint32_t m_size;
    uint8_t* m_data;
};

}  // namespace

// ---- Scene properties ----

void KxOpZavReadScenePropsChunk::ReadBody(KxUReadStream& body) {
    // The fields go into locals first and reach the element list only once the whole record has
    // been read without error, so a damaged chunk leaves the list as it was.
    KxUString savedName;
    body.ReadWideString(savedName);
    KxUGuid guid;
    if (body.dataVersion > KxOpZavStream::eSceneGuidAbove) guid.Read(body);
    // The 64-bit value is read only to move past it; the writer stores 0 in this place.
    if (body.dataVersion > KxOpZavStream::eScenePadAbove) body.ReadUInt64();
    if (body.error || !elements) return;
    elements->savedFileName.Assign(savedName.GetData());
    if (body.dataVersion > KxOpZavStream::eSceneGuidAbove) elements->documentGuid = guid;
}

void KxOpZavWriteScenePropsChunk::WriteBody(KxUWriteStream& body) {
    const char16_t* savedName = elements ? elements->savedFileName.GetData() : nullptr;
    KxUXRefTableStreamContext* table = body.GetXRefTable();
    // The table is tested before the first byte is written, so a stream without one fails with an
    // empty body rather than half a record.
    if (!table) {
        body.SetError(kBadData);
        return;
    }
    body.WriteWideString(savedName);
    table->SetSavedFilename(savedName);
    if (body.schemaVersion > KxOpZavStream::eSceneGuidAbove) {
        // Without an element list a default GUID is written, so the record keeps the same layout
        // and the reader needs no special case.
        const KxUGuid none;
        (elements ? elements->documentGuid : none).Write(body);
    }
    if (body.schemaVersion > KxOpZavStream::eScenePadAbove) body.WriteUInt64(uint64_t(0));
}

// ---- Elements ----

KxOpZavReadElementChunk::KxOpZavReadElementChunk(KxOpZavReadChunkStream* owner, const char* chunkName,
                                                 KxOpElement* element, KxOpElementList* list)
    : KxUReadChunk(owner, chunkName), element(element), list(list) {}

void KxOpZavReadElementChunk::ReadBody(KxUReadStream& body) {
    auto* zav = static_cast<KxOpZavReadChunkStream*>(owner);
    ReadAtDataVersion(body);
    KxOpElementReadContext context(&body, zav->purpose, nullptr, zav->partition,
                                   list ? &list->elements : nullptr);
    KxUPageOut::PageOutMemory(0, 0, nullptr);
    // From eFileSetMarkFrom on, a file set carries an ordinary element only if it was modified, so
    // finding one in a file set marks it as modified here. Without the mark, writing the set again
    // would drop it. Per-file and permanent elements are written regardless of the mark and need
    // none.
    const int32_t classFlags = element->GetElementClass()->flags;
    if (zav->purpose == KxOpElementRWContext::ePurposeFileSet &&
        !(classFlags & (KxOpElementClass::ePerFile | KxOpElementClass::eAlwaysExists)))
        element->modified = true;
    element->Read(context, 0);
}

KxOpZavWriteElementChunk::KxOpZavWriteElementChunk(KxOpZavWriteChunkStream* owner, const char* chunkName,
                                                   KxOpElement* element)
    : KxUWriteChunk(owner, chunkName), element(element) {}

KxOpZavWriteElementChunk::~KxOpZavWriteElementChunk() {
    delete snapshot;
}

void KxOpZavWriteElementChunk::WriteBody(KxUWriteStream& body) {
    auto* zav = static_cast<KxOpZavWriteChunkStream*>(owner);
    KxOpElementWriteContext context(&body, zav->purpose, nullptr, zav->partition,
                                    zav->elements ? &zav->elements->elements : nullptr);
    // A snapshot already holds the model action that WriteSceneChunks applied to it, so it is
    // written in place of the live element, which was left without that action.
    if (snapshot)
        snapshot->Write(context);
    else
        element->Write(context, 0);
}

// ---- File information ----

void KxOpZavReadFileInfoChunk::ReadBody(KxUReadStream& body) {
    if (!receiver) {
        body.SetError(kBadData);
        return;
    }
    ReadAtDataVersion(body);
    receiver->ReadBinary(body, nullptr);
}

void KxOpZavWriteFileInfoChunk::WriteBody(KxUWriteStream& body) {
    if (!source) {
        body.SetError(kBadData);
        return;
    }
    source->WriteBinary(body);
}

// ---- File contents ----

bool KxOpZavReadFileContentsChunk::BeginRead(bool withHeader, bool withSchema) {
    // The flag is cleared at the start, so a failure from an earlier read of the same chunk does
    // not carry over.
    m_failed = 0;
    return !IsObjectForm() || KxUReadChunk::BeginRead(withHeader, withSchema);
}

bool KxOpZavReadFileContentsChunk::EndRead(bool skipRest) {
    // The base call stands first in the condition so that the stream is ended even after a failed
    // body; the failure then still makes the result false.
    if (IsObjectForm()) return KxUReadChunk::EndRead(skipRest) && !m_failed;
    return !m_failed;
}

void KxOpZavReadFileContentsChunk::Fail(KxUReadStream& body) {
    m_failed = 1;
    // The raw form never begins the stream, whose error is still the one of a stream not begun.
    if (IsObjectForm())
        body.SetError(kBadData);
    else
        body.error = kBadData;
}

// In the raw form body.error cannot be used as a test, because a stream that was not begun already
// carries an error. Only m_failed counts there.
bool KxOpZavReadFileContentsChunk::HasFailed(const KxUReadStream& body) const {
    return m_failed || (IsObjectForm() && body.error);
}

void KxOpZavReadFileContentsChunk::ReadBody(KxUReadStream& body) {
    if (!target) {
        Fail(body);
        return;
    }
    if (IsObjectForm())
        CopyBlocks(body);
    else
        CopyRaw(body);
}

// The block sink stands at the chunk's start with the chunk's size remaining.
void KxOpZavReadFileContentsChunk::CopyRaw(KxUReadStream& body) {
    KxUChunkFileSink& from = owner->sink;
    const uint32_t unit = CopyUnit();
    // A small file gets a small buffer: with a unit of 65536, a chunk of 100 bytes allocates 100
    // and an empty one allocates 1.
    CopyBuffer buffer(uint32_t(std::min<uint64_t>(unit, std::max<uint64_t>(size, 1))));
    if (!buffer) return Fail(body);
    uint64_t left = size;
    while (left > 0) {
        const int32_t wanted = int32_t(std::min<uint64_t>(left, unit));
        int32_t got = 0;
        // A short read counts as a failure because the chunk's size has promised these bytes. The
        // target may already hold earlier blocks by then; removing them is left to the owner of
        // the file, as the thumbnail chunk does.
        if (from.RawReadPart(buffer.Data(), wanted, &got) != 0 || got != wanted) return Fail(body);
        if (KxUSysFile::Write(buffer.Data(), 1, size_t(got), target) != size_t(got)) return Fail(body);
        left -= uint64_t(got);
    }
}

void KxOpZavReadFileContentsChunk::CopyBlocks(KxUReadStream& body) {
    const uint64_t count = body.ReadUInt64();
    const uint32_t blockSize = body.ReadUInt32();
    if (body.error) return;
    // Without stages every byte is in the chunk; zlib may make the count larger than the chunk.
    if (body.filters.GetLength() == 0 && count > size) return Fail(body);
    // A block size of 0 would keep the loop below from ever advancing, and the upper limit bounds
    // the allocation even when stages make the count impossible to check against the chunk. With a
    // count of 0 the block size does not matter, since no block is read.
    if (count > 0 && (blockSize == 0 || blockSize > kMaxBlock)) return Fail(body);
    CopyBuffer buffer(uint32_t(std::min<uint64_t>(blockSize, std::max<uint64_t>(count, 1))));
    if (!buffer) return Fail(body);
    for (uint64_t left = count; left > 0;) {
        // The last block may be shorter: a count of 150000 with blocks of 65536 is read as 65536,
        // 65536 and 18928 bytes. The byte arrays must be read in these same sizes, because the
        // writer cuts them this way.
        const int32_t n = int32_t(std::min<uint64_t>(left, blockSize));
        body.ReadBytes(buffer.Data(), n);
        if (body.error) return Fail(body);
        if (KxUSysFile::Write(buffer.Data(), 1, size_t(n), target) != size_t(n)) return Fail(body);
        left -= uint64_t(n);
    }
}

void KxOpZavReadThumbnailChunk::GetSafeExtension(const char* chunkName, KxUString* extension) {
    const char* tag = chunkName ? std::strstr(chunkName, KxOpZavStream::kThumbnailTag) : nullptr;
    const char* text = tag ? tag + std::strlen(KxOpZavStream::kThumbnailTag) : "";
    // The scan may run one past the maximum so that a longer extension can be told from one that
    // just fits. "jpg" stops at 3 on the terminator and is kept; 17 letters give a length of 17
    // and become "bin"; "a.b" stops at 1 on the dot and also becomes "bin".
    int32_t length = 0;
    while (length <= kThumbnailExtensionMax && IsAsciiAlphanumeric(text[length])) ++length;
    const bool safe = length >= 1 && length <= kThumbnailExtensionMax && text[length] == '\0';
    KxUString::FromAscii(safe ? text : "bin", extension);
}

void KxOpZavReadThumbnailChunk::ReadBody(KxUReadStream& body) {
    const char* full = name.GetData() ? name.GetData() : "";
    // The last backslash is used, so the sheet id may itself contain one. All text before it is
    // the id, and the text after it supplies the extension.
    const char* slash = std::strrchr(full, '\\');
    if (!slash || !receiver) return Fail(body);
    KxUString sheetId;
    KxUString::FromUtf8(full, int32_t(slash - full), &sheetId);
    KxUString extension;
    GetSafeExtension(slash + 1, &extension);
    KxUString path;
    if (!KxUSysFile::CreateUniqueFile(nullptr, u"thumbnail", extension.GetData(), 0, &path))
        return Fail(body);
    // The inherited body needs an open target, which exists only for the length of this call.
    target = KxUSysFile::Open(path.GetData(), 1, 4, 1, 3, 0, 0);
    if (target) {
        KxOpZavReadFileContentsChunk::ReadBody(body);
        // Closing can be the moment when buffered bytes fail to reach the disk, so its result
        // counts as part of the copy. The target is then set to null so that no closed handle is
        // left behind.
        if (!KxUSysFile::Close(target)) Fail(body);
        target = nullptr;
    } else {
        Fail(body);
    }
    // The sheet is looked up only after the file is complete, so a failed thumbnail neither
    // creates a sheet nor replaces the path of an existing one.
    if (HasFailed(body)) {
        KxUSysFile::DeleteFile(path.GetData(), true);
        return;
    }
    KxOpSheetInfo* sheet = receiver->FindSheet(sheetId.GetData());
    // Thumbnails may name a sheet that the file information does not list; such a sheet is created
    // with the id from the chunk name.
    if (!sheet) {
        sheet = new KxOpSheetInfo;
        sheet->SetSheetId(sheetId.GetData());
        receiver->AppendChild(sheet);
    }
    sheet->SetThumbnailFile(path.GetData());
}

KxOpZavWriteFileContentsChunk::KxOpZavWriteFileContentsChunk(KxUWriteChunkStream* owner,
                                                             const char* chunkName, const char16_t* path,
                                                             KxUProgress* progress)
    : KxUWriteChunk(owner, chunkName), progress(progress) {
    sourcePath.Assign(path);
}

bool KxOpZavWriteFileContentsChunk::BeginWrite(bool withHeader, bool withSchema) {
    m_failed = 0;
    return !IsObjectForm() || KxUWriteChunk::BeginWrite(withHeader, withSchema);
}

bool KxOpZavWriteFileContentsChunk::EndWrite() {
    if (IsObjectForm()) return KxUWriteChunk::EndWrite() && !m_failed;
    return !m_failed;
}

// This mirrors the reading side: SetError is used only when the body's stream was begun, while the
// raw form sets the field directly and relies on m_failed for its result.
void KxOpZavWriteFileContentsChunk::Fail(KxUWriteStream& body, int32_t code) {
    m_failed = 1;
    if (IsObjectForm())
        body.SetError(code);
    else
        body.error = code;
}

bool KxOpZavWriteFileContentsChunk::ResolveSource(KxUString* resolved) const {
    KxOpFileResolveRequest request;
    request.progress = dynamic_cast<KxOpProgress*>(progress);
    return KxOpFileResolver::Resolve(&request, sourcePath.GetData(), resolved, nullptr) == 0;
}

// The source is resolved again on each call, so the estimate follows the file as it is now. A
// source that cannot be resolved counts as 0 here and fails later in WriteBody.
uint64_t KxOpZavWriteFileContentsChunk::GetSizeEstimate() {
    KxUString resolved;
    return ResolveSource(&resolved) ? KxUSysFile::GetSize64(resolved.GetData()) : 0;
}

void KxOpZavWriteFileContentsChunk::WriteBody(KxUWriteStream& body) {
    KxUString resolved;
    if (!ResolveSource(&resolved)) return Fail(body, kBadData);
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    KxUFileURL* source = manager ? manager->Acquire(resolved.GetData(), progress, KxUFileURL::eReadOnly,
                                                    KxUFileURL::eShareRead)
                                 : nullptr;
    if (!source) return Fail(body, kBadData);
    // The size is taken once and serves both as the stored count and as the loop's limit, so the
    // count in the chunk agrees with the bytes that follow it.
    const uint64_t total = source->size;
    // The requested range is limited to 0xFFFFFFFF bytes; the loop below still reads the whole
    // file, at 64-bit offsets.
    manager->RequestRange(source, 0, std::min<uint64_t>(total, 0xFFFFFFFFull));
    const uint32_t unit = CopyUnit();
    if (IsObjectForm()) {
        body.WriteUInt64(total);
        body.WriteUInt32(unit);
    }
    CopyBuffer buffer(uint32_t(std::min<uint64_t>(unit, std::max<uint64_t>(total, 1))));
    KxUChunkFile* file = owner->sink.file;
    // The loop ends on the first failure instead of returning, and a missing buffer skips it
    // altogether, so that every path after Acquire reaches the Release at the end. An empty source
    // writes no block and succeeds.
    for (uint64_t at = 0; buffer && at < total && !m_failed;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(total - at, unit));
        if (manager->Read(source, 0, at, buffer.Data(), n) != KxUFileURLImpl::eDone) {
            Fail(body, kBadData);
        } else if (IsObjectForm()) {
            body.WriteBytes(buffer.Data(), int32_t(n));
            if (body.error) Fail(body, kBadData);
        } else if (!file || !file->Write(buffer.Data(), n)) {
            // The raw bytes go straight to the chunk file and not through the body, which was
            // never begun in this form.
            Fail(body, kBadData);
        } else if (!owner->ReportProgress(n)) {
            Fail(body, kCancelled);
        }
        at += n;
    }
    if (!buffer) Fail(body, kBadData);
    manager->Release(source);
}

// ---- GUID store ----

KxOpZavGuidStoreReadChunk::~KxOpZavGuidStoreReadChunk() {
    if (m_store) m_store->Release();
}

void KxOpZavGuidStoreReadChunk::ReadBody(KxUReadStream& body) {
    if (body.ReadBoolWord() != 1 || body.error) return;
    KxOaGuidStore* store = new KxOaGuidStore;
    // This reference belongs to the function. It either passes to m_store, which the destructor or
    // TakeStore gives up, or is dropped by the Release at the end.
    store->AddRef();
    store->Read(&body);
    KxOaPartition* partition = scene ? scene->GetPartition() : nullptr;
    if (!body.error && partition) partition->SetGuidStore(store);
    // A store is kept only when there is no partition and none is kept yet; on an error or a
    // second read, the new store is released below.
    if (!body.error && !partition && !m_store) {
        m_store = store;
        return;
    }
    store->Release();
}

// The use count is lowered without deleting, so the caller must add a reference before anything
// releases the store. Clearing m_store keeps the destructor from releasing it a second time.
KxOaGuidStore* KxOpZavGuidStoreReadChunk::TakeStore() {
    KxOaGuidStore* store = m_store;
    m_store = nullptr;
    if (store) store->ReleaseWithoutDelete();
    return store;
}

// ---- External references ----

// Entries of "this document"'s embedded files name the document itself; with a kernel progress,
// every entry is resolved as the document's load would resolve it.
void KxOpZavXRefTableReadChunk::ReadBody(KxUReadStream& body) {
    // The base class fills the table first. The entries are then rebased before they are resolved,
    // because resolving starts from the path that rebasing has just written.
    KxUXRefTableReadChunk::ReadBody(body);
    KxUXRefTableStreamContext* table = body.GetXRefTable();
    if (body.error || !table || table->GetReadCount() == 0) return;
    KxUString rebased;
    if (basePath.GetLength() > 0) {
        for (int32_t i = 0; i < table->GetReadCount(); ++i) {
            KxUXRefTableEntry* entry = table->GetReadEntry(i);
            if (KxOpFileResolver::RebaseEmbeddedAddress(entry->remappedPath.GetData(), basePath.GetData(),
                                                        &rebased))
                entry->remappedPath.Assign(rebased.GetData());
        }
    }
    auto* progress = dynamic_cast<KxOpProgress*>(GetProgress());
    // Without a kernel progress the paths stay as stored or rebased, and no file is looked for.
    if (!progress) return;
    const int32_t version = body.dataVersion;
    KxOpFileResolveRequest request;
    request.makeLocal = 0;
    request.progress = progress;
    request.referenceFile.Assign(basePath.GetData());
    request.savedLocation.Assign(table->GetReadSavedFilename());
    if (version < KxOpZavStream::eXRefMissingClearedFrom) request.flags &= ~KxOpFileResolveRequest::eFallback;
    KxUString resolved;
    for (int32_t i = 0; i < table->GetReadCount(); ++i) {
        KxUXRefTableEntry* entry = table->GetReadEntry(i);
        const int32_t result =
            KxOpFileResolver::Resolve(&request, entry->remappedPath.GetData(), &resolved, nullptr);
        // A found file replaces the entry's path. Result 1 cancels the whole load and leaves later
        // entries unresolved. Results 2 and 3 empty the entry in newer documents, while an older
        // document keeps its path; other results change nothing.
        if (result == 0) {
            entry->remappedPath.Assign(resolved.GetData());
        } else if (result == 1) {
            progress->Cancel();
            return;
        } else if ((result == 2 || result == 3) && version >= KxOpZavStream::eXRefMissingClearedFrom) {
            entry->remappedPath.SetEmpty();
        }
    }
}
