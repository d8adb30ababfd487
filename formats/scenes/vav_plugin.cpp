// The file-set plug-in. A set is read in two calls around the kernel's loading of its members, so
// the open file lives in a reader between them; a set is written sheet by sheet into a working
// file that replaces the target only once the container is closed and synced.
#include "formats/scenes/vav_plugin.h"

#include <cstdio>

#include "formats/native/zor_read_stream.h"
#include "formats/scenes/legacy_records.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/vav_stream.h"
#include "formats/scenes/zor_plugin.h"
#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/model_action.h"
#include "kernel/progress.h"
#include "kernel/safe_replace.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/partition.h"
#include "scene/stream_context.h"
#include "storage/chunk_file.h"
#include "storage/file_protocol.h"
#include "storage/stream_file.h"

namespace {

// The constructor chooses between these two by version alone. They differ in the bits 0x1 and
// 0x1000, which a temporary plug-in lacks; the save capability OpenWriter asks for must stay in
// both.
constexpr uint32_t kVavBuiltInCapabilities = 0x1001807;
constexpr uint32_t kVavTemporaryCapabilities = 0x1000806;

// Sets up to this version hold one model and no file level; their chunks carry no sheet prefix.
constexpr int32_t kVavOneModelUpTo = 220;

// Container error 8: the progress asked to stop.
constexpr int32_t kVavContainerCancelled = 8;

// Save results.
enum : int32_t { eVavSaved = 0, eVavCannotOpen = 1, eVavWriteError = 2, eVavRefused = 3, eVavCancelled = 5 };

// The open set between ReadSceneSet and ReadSceneSetElements: the local copy of the file (its lock
// keeps a cached download in place), the C file over it and its chunk file, or the plug-in's chunk
// file, and the read stream.
struct VavReader {
    // The destructor frees raw pointers, so a copied reader would close the same file twice;
    // copying is therefore ruled out.
    VavReader() = default;
    VavReader(const VavReader&) = delete;
    VavReader& operator=(const VavReader&) = delete;
    ~VavReader() {
        // The chunks hold the stream's settings, the chunk file the C file.
        delete stream;
        // Null when the set comes from the plug-in's chunk file, which therefore outlives the
        // reader.
        delete ownChunkFile;
        if (file) KxUSysFile::Close(file);
        // A temporary copy is deleted only after its file is closed, and before the object that
        // holds its path goes.
        if (local && local->temporary) KxUSysFile::DeleteFile(local->localPath.GetData(), true);
        delete local;
    }

    KxUFileURLLocalCopy* local = nullptr;
    FILE* file = nullptr;
    // Set only when the reader opened the file itself; a chunk file held by the plug-in is used
    // through the stream and never stored here.
    KxUChunkFileHandle* ownChunkFile = nullptr;
    KxOpVavReadChunkStream* stream = nullptr;
};

// One save between OpenWriter and CloseWriter. Without the plug-in's chunk file the container
// goes to the replace's working file.
struct VavWriter {
    KxOpFileInfo* fileInfo = nullptr;  // not owned
    KxOpSceneSet* sceneSet = nullptr;  // not owned
    KxOpKernel* document = nullptr;    // not owned
    KxOpVavWriteChunkStream* stream = nullptr;
    KxOpSafeReplace replace;
    // True while the container goes to the replace's working file. CloseWriter then has to end the
    // replace; otherwise the bytes are in the plug-in's chunk file, which stays open for its
    // holder.
    bool ownFile = false;
    // Result of the latest WriteSheet. It starts as saved, so closing a writer that got no sheet
    // is not a failure by itself.
    int32_t lastResult = eVavSaved;

    VavWriter() = default;
    VavWriter(const VavWriter&) = delete;
    VavWriter& operator=(const VavWriter&) = delete;
    ~VavWriter() { delete stream; }
};

// Turns the stream's error into a save result: error 8 becomes 5 (cancelled), every other error
// becomes 2 (write error). Call it only after a stream call has failed.
int32_t VavContainerFailure(const KxOpVavWriteChunkStream& stream) {
    return stream.GetError() == kVavContainerCancelled ? eVavCancelled : eVavWriteError;
}

// A set of the object-stream form that came before containers.
uint32_t ReadLegacySet(const char16_t* path, KxOpSceneSet* sceneSet) {
    uint64_t size = 0;
    if (!KxUSysFile::GetSize(path, &size)) return 64;
    KxUStreamFile file(path);
    KxOaArchive archive(&file, nullptr, nullptr);
    // The archive takes a 32-bit size, so larger files are clamped instead of wrapped: 5 GiB is
    // passed as 0xFFFFFFFF, where a plain cast would give 1 GiB.
    if (!archive.BeginRead(uint32_t(size < 0xFFFFFFFFull ? size : 0xFFFFFFFFull)))
        return KxOpLegacyRecords::BeginFailure(archive.GetReadStream().error, path);
    uint32_t result = sceneSet->ReadLegacy(&archive.GetReadStream());
    // The archive is ended even when the records failed. A bad end turns a good read into 128 but
    // does not hide an earlier, more exact result.
    if (!archive.EndRead(1) && result == 0) result = 128;
    return result;
}

// Puts copies of the given references in place of the set's own. The vector must not be the set's
// own list, since the first loop empties that one before anything is copied.
void ReplaceReferences(KxOpSceneSet* sceneSet, const KxUPtrVector<KxOpSceneRef>& references) {
    // Removing from the end keeps the index valid while the list shrinks.
    while (sceneSet->references.GetLength() > 0)
        sceneSet->RemoveReference(sceneSet->references.GetLength() - 1);
    for (int32_t i = 0; i < references.GetLength(); ++i)
        sceneSet->references.PushBack(new KxOpSceneRef(*references[i]));
}

}  // namespace

// Version 448 gets the built-in capabilities whatever the name; any other version gets the
// temporary ones.
KxOpVavPlugin::KxOpVavPlugin(const char* name, uint32_t firstNameKey, uint32_t secondNameKey, int32_t version)
    : KxOpSceneSetPlugin(ePLUGIN_SET,
                         version == kBuiltInVersion ? kVavBuiltInCapabilities : kVavTemporaryCapabilities,
                         name, version),
      m_formatVersion(version),
      m_names(firstNameKey, secondNameKey) {}

KxOpVavPlugin::~KxOpVavPlugin() = default;

KxOpPlugin* KxOpVavPlugin::CreateBuiltIn() {
    return new KxOpVavPlugin("kxfileset", 1, 29, kBuiltInVersion);
}

// The caller owns the result. Passing 448 would give it the built-in capabilities, because the
// constructor looks at the version and not at the name.
KxOpVavPlugin* KxOpVavPlugin::CreateTemporary(int32_t version) {
    return new KxOpVavPlugin("temp_zor", 1, 1, version);
}

void KxOpVavPlugin::GetName(KxUString8* out) {
    out->Assign("");
}

void KxOpVavPlugin::GetFormatName(KxUString* out, int32_t which) {
    m_names.Get(out, which);
}

void KxOpVavPlugin::GetExtension(KxUString* out) {
    out->Assign(u".vav");
}

// With a chunk file set the path is not opened, so any path is accepted, even null. Otherwise a
// null path gives 0.
int32_t KxOpVavPlugin::IsFileAccepted(const char16_t* path) {
    if (m_chunkFile) return 1;
    return path && KxUSysFile::HasExtension(path, u".vav") ? 1 : 0;
}

KxOpElementClassSet* KxOpVavPlugin::GetElementClasses(KxOpElementClassSet* out) {
    out->SetFromFlags(KxOpElementClass::eSavedInFileSets);
    // The two file-level classes are added by index on top of those the flag selects. A class
    // whose GetClass gives null is left out.
    if (const KxOpElementClass* info = KxOpFileInfoElement::GetClass()) out->Set(info->index, true);
    if (const KxOpElementClass* database = KxOpFileDatabaseElement::GetClass())
        out->Set(database->index, true);
    return out;
}

uint32_t KxOpVavPlugin::ReadFileInfo(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                                     KxOpProgress* progress) {
    return KxOpZorPlugin::ReadNativeFileInfo(m_chunkFile, m_chunkFilePosition, fileInfo, elements, path,
                                             progress);
}

void KxOpVavPlugin::SetChunkFile(KxUChunkFile* chunkFile) {
    m_chunkFile = chunkFile;
    // Clearing the chunk file leaves the old position behind; ReadSceneSet uses the position only
    // while a chunk file is set.
    if (chunkFile) m_chunkFilePosition = chunkFile->Tell();
}

// ---- Reading ----

uint32_t KxOpVavPlugin::ReadSceneSet(const char16_t* path, KxOpSceneSet* sceneSet, void** out,
                                     KxOpProgress* progress) {
    // Cleared first, so each failure and the legacy path leave the caller with null, which means
    // there is no reader to end.
    if (out) *out = nullptr;
    if (!sceneSet) return 128;
    KxUString filePath, sheetId;
    // The request may name a sheet after a line break: "plant.vav\nSet" asks for the sheet "Set"
    // of plant.vav.
    SplitRequestPath(path, &filePath, &sheetId);
    auto* reader = new VavReader;
    KxUChunkFile* chunkFile = m_chunkFile;
    if (chunkFile) {
        // The file may have been moved since SetChunkFile, by an earlier read for instance, so
        // each read goes back to the remembered position.
        chunkFile->Seek(uint64_t(m_chunkFilePosition));
    } else {
        if (progress) progress->BeginStep(0.1, filePath.GetData());
        reader->local = KxUFileURLGetLocalCopy(filePath.GetData(), true, progress);
        // The step is ended on failure too, so that begun and ended steps stay paired.
        if (progress) progress->EndStep(reader->local ? 1 : 0);
        if (reader->local)
            reader->file = KxUSysFile::Open(reader->local->localPath.GetData(), 0, 3, 1, 0, 0, 0);
        // Reached both when no local copy could be had and when the copy did not open; the two
        // give the same 64.
        if (!reader->file) {
            delete reader;
            return 64;
        }
        reader->ownChunkFile = new KxUChunkFileHandle(reader->file);
        chunkFile = reader->ownChunkFile;
    }
    reader->stream = new KxOpVavReadChunkStream(filePath.GetData(), chunkFile, sceneSet);
    // The sheet becomes the chunk name prefix, so "Set" makes the stream look for names such as
    // "Set\KxOpVavSceneSet".
    reader->stream->SetPrefix(sheetId.GetData());
    if (!reader->stream->Open()) {
        const int32_t error = reader->stream->GetError();
        // m_chunkFile has to be tested first: with a chunk file set there is no local copy, and
        // reader->local would be null.
        if (m_chunkFile || !KxOpLegacyRecords::MayBeArchive(error, reader->local->localPath.GetData())) {
            delete reader;
            return error == KxOpZorReadChunkStream::eErrorNewer ? 512 : 128;
        }
        // The local copy stays while its bytes are read.
        delete reader->stream;
        // Each pointer is cleared after its release because the reader's destructor runs later and
        // would free it again. The order is the destructor's: stream, chunk file, C file.
        reader->stream = nullptr;
        delete reader->ownChunkFile;
        reader->ownChunkFile = nullptr;
        KxUSysFile::Close(reader->file);
        reader->file = nullptr;
        // The legacy read takes in the whole set at once. *out stays null, so no
        // ReadSceneSetElements call is needed.
        const uint32_t result = ReadLegacySet(reader->local->localPath.GetData(), sceneSet);
        delete reader;
        return result;
    }
    if (!reader->stream->ReadSetChunks(progress)) {
        delete reader;
        return 128;
    }
    // 0x10000 is still a successful read: it says the set holds chunks this reader does not know.
    // The extra references are then left unused and the stored ones stay.
    uint32_t result = 0x10000;
    if (!KxOpZavStream::HasUnknownChunks(*reader->stream)) {
        result = 0;
        if (m_extraReferences) ReplaceReferences(sceneSet, *m_extraReferences);
    }
    if (out)
        *out = reader;
    else
        delete reader;
    return result;
}

uint32_t KxOpVavPlugin::ReadSceneSetElements(void* data, KxOpElementList* elements, KxOaPartition* partition,
                                             KxOpProgress* progress) {
    auto* reader = static_cast<VavReader*>(data);
    if (!reader) return 0;
    // Stands for both missing elements and a failed chunk, since either one skips the block below.
    uint32_t result = 128;
    if (elements && reader->stream->ReadElementChunks(partition, progress)) {
        // The context borrows the reader's stream, so the reader may be deleted only after the
        // finishing pass and the end of this block.
        KxOpElementReadContext context(&reader->stream->stream, KxOpElementRWContext::ePurposeFileSet,
                                       nullptr, partition, &elements->elements);
        context.documentGuid = elements->documentGuid;
        result = KxOpElementTable::EndReadAll(&elements->elements, context) ? 0 : 1024;
    }
    delete reader;
    return result;
}

// ---- Writing ----

int32_t KxOpVavPlugin::OpenWriter(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                                  KxOpKernel* document, void** out, KxOpProgress*) {
    if (out) *out = nullptr;
    // The cast is unchecked: the caller has to pass a KxOpSceneSet. The same holds in WriteSheet.
    auto* sceneSet = static_cast<KxOpSceneSet*>(elements);
    if (!HasCapability(eCAP_SAVE) || !sceneSet ||
        (m_formatVersion <= kVavOneModelUpTo && !KxOpZorPlugin::HoldsOneModel(fileInfo)))
        return eVavRefused;
    auto* writer = new VavWriter;
    writer->fileInfo = fileInfo;
    writer->sceneSet = sceneSet;
    writer->document = document;
    writer->stream = new KxOpVavWriteChunkStream(nullptr);
    writer->stream->SetTextMode(false);
    writer->stream->SetTypedMode(false);
    int32_t result = eVavSaved;
    // Tested before replace.Begin, so a version the stream does not take is refused without a
    // working file being made.
    if (!writer->stream->SetDocumentVersion(m_formatVersion)) {
        result = eVavRefused;
    } else if (m_chunkFile) {
        // The container goes into the held file and path is ignored.
        writer->stream->sink.file = m_chunkFile;
        if (!writer->stream->Open()) result = eVavCannotOpen;
    } else if (!writer->replace.Begin(path)) {
        result = eVavCannotOpen;
    } else {
        writer->ownFile = true;
        writer->stream->sink.file = writer->replace.GetChunkFile();
        if (!writer->stream->Open()) {
            // The stream must let go of the chunk file before End discards the working file,
            // because the stream itself lives until the writer is deleted below.
            writer->stream->sink.file = nullptr;
            writer->replace.End(false);
            result = eVavCannotOpen;
        }
    }
    if (result != eVavSaved) {
        delete writer;
        return result;
    }
    if (out)
        *out = writer;
    else
        delete writer;
    return result;
}

int32_t KxOpVavPlugin::WriteSheet(void* data, KxOpElementList* elements, const char16_t* sheetId,
                                  KxOaPartition* partition, KxOpProgress* progress) {
    auto* writer = static_cast<VavWriter*>(data);
    if (!writer) return eVavRefused;
    auto* sceneSet = static_cast<KxOpSceneSet*>(elements);
    // Recorded as well as returned, so CloseWriter gives up the save even if the caller passes it
    // 0.
    if (!sceneSet) return writer->lastResult = eVavRefused;
    KxOpVavWriteChunkStream& stream = *writer->stream;
    // From version 221 on each sheet has its own prefix, which keeps the chunks of several sheets
    // apart in one container.
    if (m_formatVersion > kVavOneModelUpTo) stream.SetPrefix(sheetId);
    stream.partition = partition;
    // The path table takes the partition before the element context binds to it.
    KxOaStreamContext& scene = stream.GetArchive().GetSceneContext();
    KxOaStreamContext::SetPartition(&scene, partition);
    KxOpElementWriteContext context(&stream.stream, KxOpElementRWContext::ePurposeFileSet, writer->document,
                                    partition, &sceneSet->elements);
    KxOpElementTable::BeginWriteAll(&sceneSet->elements, context);
    // The chunks attach themselves to the stream and are written by WriteChunks below, so the path
    // map can still grow after its chunk is created.
    new KxOpVavSceneSetWriteChunk(&stream, stream.MakeName(KxOpVavStream::kSceneSetChunk), sceneSet);
    new KxOpVavPathMapWriteChunk(&stream, stream.MakeName(KxOpVavStream::kPathMapChunk));
    {
        // Every occurrence the elements will name is registered in the path table before the map is
        // written.
        KxOpModelAction collect(&context, nullptr);
        KxOpZavStream::WriteSceneChunks(stream, sceneSet, &collect);
    }
    int32_t result = stream.WriteChunks(progress) ? eVavSaved : VavContainerFailure(stream);
    // Pairs with BeginWriteAll and runs after a failed write too.
    KxOpElementTable::EndWriteAll(&sceneSet->elements, context);
    // The stream outlives this call while the partition is the caller's. Without the reset the
    // file-level chunks would carry the last sheet's prefix and the stream would keep a stale
    // partition.
    stream.SetPrefix(nullptr);
    stream.partition = nullptr;
    KxOaStreamContext::SetPartition(&scene, nullptr);
    return writer->lastResult = result;
}

int32_t KxOpVavPlugin::CloseWriter(void* data, int32_t result, const char16_t*, KxOpProgress* progress) {
    auto* writer = static_cast<VavWriter*>(data);
    if (!writer) return eVavRefused;
    KxOpVavWriteChunkStream& stream = *writer->stream;
    // The caller's own failure goes before the last sheet's. From here on the first failure is
    // kept and later ones do not replace it.
    int32_t outcome = result != eVavSaved ? result : writer->lastResult;
    if (outcome == eVavSaved && m_formatVersion > kVavOneModelUpTo) {
        KxOpZavStream::WriteFileInfoChunks(stream, writer->fileInfo, writer->sceneSet, false);
        if (!stream.WriteChunks(progress)) outcome = VavContainerFailure(stream);
    }
    // Closed even after a failure, and before the working file is synced, so that the sync covers
    // all the container's bytes.
    if (!stream.Close() && outcome == eVavSaved) outcome = VavContainerFailure(stream);
    if (writer->ownFile) {
        // Synced before the rename: the target only ever changes to whole bytes.
        if (!writer->replace.Close() && outcome == eVavSaved) outcome = eVavWriteError;
        // End(false) drops the working file. When the sync fails, for example, the outcome is
        // already 2, so the target is not replaced and 2 is returned.
        if (writer->replace.End(outcome == eVavSaved) == 0 && outcome == eVavSaved) outcome = eVavCannotOpen;
    }
    delete writer;
    return outcome;
}
