/*
 * Saves scenes into a chunk container and, unless the caller supplies the chunk file, replaces the
 * target file with the result. Open, WriteScene once per scene and Finish must run in that order,
 * sharing one stream and a running result code. WriteScene queues chunks on the stream and writes
 * them, using a page table and a page file when geometry goes out by reference. A scene whose
 * write completes the file is kept for Finish, while other scenes are put back by Revert at once.
 * Finish writes the file-level chunks, commits the working file, then either rebinds the kept
 * scene through Switch or undoes its changes through Revert.
 */
#include "formats/native/zor_write_stream.h"

#include <cstring>

#include "formats/native/zor_chunks.h"
#include "formats/native/zor_piece_references.h"
#include "formats/native/zor_read_stream.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/zor_plugin.h"
#include "formats/scenes/zor_stream_holder.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "graphics/graphics_db.h"
#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/file_info.h"
#include "kernel/geom_index_table.h"
#include "kernel/global_props.h"
#include "kernel/progress.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "scene/archive.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "scene/partition_merge.h"
#include "scene/partition_props.h"
#include "scene/publish_attribute.h"
#include "scene/stream_context.h"
#include "storage/xref_table.h"

namespace {

// Versions the document chunks start or change at.
enum : int32_t {
    ePublishFrom = 13,
    eCompressFrom = 21,
    eGeometryFrom = 25,
    ePiecesFrom = 28,
    ePasswordTerminatorFrom = 71,
    eSharedNodesFrom = 96,
    eGuidStoreFrom = 215,
    // Up to this version the publish chunk is queued with a scene's chunks. Finish queues its own
    // once the version reaches the file-info level.
    ePublishInChunkUpTo = 219,
};

// Container error 8: the progress asked to stop.
constexpr int32_t kContainerCancelled = 8;

}  // namespace

KxOpZorWriteChunkStream::KxOpZorWriteChunkStream(KxUChunkFile* file)
    : KxOpZavWriteChunkStream(file, KxOpElementRWContext::ePurposeDocument, nullptr) {}

KxOpZorWriteChunkStreamHelper::~KxOpZorWriteChunkStreamHelper() {
    delete stream;
    delete pageTable;
}

void KxOpZorWriteChunkStreamHelper::AddFormatChunks(KxOpZorWriteChunkStream*, KxOpSceneZav*) {}

KxOaExPublishAttribute* KxOpZorWriteChunkStreamHelper::GetPublishInformation() const {
    return embed ? embed->publish : nullptr;
}

// Reads the error held by the stream, so it must run while the stream exists and before anything
// replaces it.
int32_t KxOpZorWriteChunkStreamHelper::ContainerFailure() const {
    return stream->GetError() == kContainerCancelled ? eCancelled : eWriteError;
}

int32_t KxOpZorWriteChunkStreamHelper::Open(const char16_t* target, KxOpFileInfo* info,
                                            KxOpElementList* elements, int32_t version,
                                            KxUChunkFile* chunkFile) {
    fileInfo = info;
    fileElements = elements;
    // A note set before this save must survive it, so Finish clears the note only when this was
    // false.
    m_noteBefore = *KxUPageOut::GetFailureNote() != 0;
    m_targetPath.Assign(target);
    useZlib = KxOpGlobalProps::UsesCompressionZlib(documentFormat == 1) ? 1 : 0;
    scenesWritten = 0;
    // The helper can be opened again: the stream of an earlier save goes here, and with it the
    // chunks that save had queued.
    delete stream;
    stream = new KxOpZorWriteChunkStream(nullptr);
    stream->SetTextMode(false);
    stream->SetTypedMode(false);
    // A version the stream does not accept ends here, before any working file has been made.
    if (!stream->SetDocumentVersion(version)) return result = eRefused;
    stream->SetCompression(useZlib != 0);
    KxOaExPublishAttribute* publish = GetPublishInformation();
    // This bit in a published copy makes WriteDocumentChunks leave out the partition properties
    // chunk and pass null for it to the logical hierarchy chunk.
    if (copyMode && publish && (publish->GetPublishFlags() & 0x400))
        stream->GetArchive().GetSceneContext().omitProperties = 1;
    // On this path no replacement is begun, so Finish must be given the chunk file too. Otherwise
    // it would try to end a replacement that Open never started.
    if (chunkFile) {
        stream->sink.file = chunkFile;
        return result = stream->Open() ? eOk : ContainerFailure();
    }
    // The working file is new, beside the target; the target itself stays untouched until Finish.
    // A user's document is saved where its link leads; a cache never follows one. A link that
    // leads nowhere, or where nothing can be written, is a write error of its own.
    replace.SetFollowLinks(documentFormat == 1);
    if (!replace.Begin(target)) return result = replace.IsThroughLink() ? eWriteError : eCannotOpen;
    file = replace.GetStream();
    stream->sink.file = replace.GetChunkFile();
    if (stream->Open()) return result = eOk;
    // The error is read first. The stream then lets go of the chunk file before the replacement
    // that supplied it is ended without a commit.
    result = ContainerFailure();
    stream->sink.file = nullptr;
    file = nullptr;
    replace.End(false);
    return result;
}

// Writes one scene's chunks and leaves the scene in one of two states. Either it is reverted here,
// or it is kept, still marked as being saved and with its page table alive, until Finish settles
// it.
int32_t KxOpZorWriteChunkStreamHelper::WriteScene(KxOpSceneZav* scene, const char16_t* sheetId,
                                                  KxOpProgress* progress) {
    // A kept scene means the last one the file expects has been written, and its page table must
    // not be replaced before Finish has used it.
    if (keptScene) return result = eRefused;
    const bool document = documentFormat == 1;
    {
        // The lock covers only the reading of the options; the block ends it before the long work
        // of merging and writing.
        KxUOptionGlobalLock lock;
        KxOglCompressSettings::FromOptions(
            KxUOptionSet::FindGlobalSubSet(document ? "model.zor.compression" : "model.zoc.compression"),
            document, &scene->compression);
    }
    useZlib = KxOpGlobalProps::UsesCompressionZlib(document) ? 1 : 0;
    pageable = KxOpGlobalProps::IsCompressionPageable(document) ? 1 : 0;
    KxOaPartition* partition = scene->GetPartition();
    // Merging comes before the page table and the chunks are made, so that they see the merged
    // geometry. A cancel here can return directly, as nothing has yet been marked or set up for
    // the save.
    if (partition && !partition->IsUniqueGeometryMerged() && KxOpGlobalProps::GetMergeOnSave()) {
        if (progress) progress->BeginStep(0.25, KxUResource::LookUp("kxodp_merge_duplicates", u""));
        KxOaPartitionUniqueGeomVisitor::Run(
            partition, KxUOptionSet::GetGlobalBool("model.performance.merge.materials"), progress);
        if (progress) progress->EndStep(1);
        if (progress && progress->IsCancelled()) return result = eCancelled;
    }
    if (partition) partition->SetBeingSaved(true);
    delete pageTable;
    pageTable = new KxOpGeomIndexTable;
    // The scene only borrows the table; the helper owns it, and Revert clears this pointer before
    // deleting the table.
    scene->writeState = pageTable;
    const int32_t version = stream->GetDocumentVersion();
    // All three conditions are needed. At version 24 even a paged scene with pageable compression
    // gets no page file, so WriteDocumentChunks leaves out the geometry, shared nodes, hierarchy
    // and fragments chunks.
    const bool byReference = scene->IsPagedReading() && pageable && version >= eGeometryFrom;
    stream->GetArchive().SetContextFlag(byReference ? 1 : 0);
    stream->partition = partition;
    KxOpElementWriteContext context(&stream->stream, KxOpElementRWContext::ePurposeDocument,
                                    static_cast<KxOpKernel*>(scene->GetDocument()), partition,
                                    scene->GetElements());
    // Paired with EndWriteAll below. There is no return between the two, so the elements get their
    // closing call on failure and cancel as well.
    KxOpElementTable::BeginWriteAll(scene->GetElements(), context);
    if (byReference) {
        scene->SetWritePageFile(new KxOpGeomChunkPageFile(nullptr, 0));
        // Revert walks the geometry references only if this has become nonzero by then; a save
        // that stops before that has no references to put back.
        scene->writeFlag = 0;
        // The references written after the geometry chunk name their pages in this page file.
        stream->GetArchive().GetGraphicsContext().SetPageFile(scene->GetWritePageFile());
    }
    if (version >= KxOpZavStream::eFileInfoLevelFrom) stream->SetPrefix(sheetId);
    AddFormatChunks(stream, scene);
    WriteDocumentChunks(scene, GetPublishInformation());
    result = stream->WriteChunks(progress) ? eOk : ContainerFailure();
    // A cancel counts even when every chunk was written, so a complete scene can still end as
    // cancelled.
    if (progress && progress->IsCancelled()) result = eCancelled;
    WipeKeys();
    KxOglDB& graphics = stream->GetArchive().GetGraphicsContext();
    // The graphics context belongs to the stream, which goes on to further scenes and the
    // file-level chunks. Nodes, index mode and page file of this scene must not carry over to
    // them.
    graphics.sharedNodes.Clear();
    graphics.indexMode = 0;
    graphics.SetPageFile(nullptr);
    ++scenesWritten;
    KxOpElementTable::EndWriteAll(scene->GetElements(), context);
    // Only the scene that completes the file is kept. With a child count of 3, the first two calls
    // revert their scenes and the third keeps its own; with a count of 1, the first call does. A
    // copy, or a save without file info, keeps none.
    if (result == eOk && !copyMode && fileInfo && scenesWritten == fileInfo->GetChildCount()) {
        keptScene = scene;
        return result;
    }
    Revert(scene);
    if (partition) partition->SetBeingSaved(false);
    return result;
}

// Only queues chunks: each is built on the stream, which owns it, and nothing is written until
// WriteChunks runs. The order here is therefore the order in the file.
void KxOpZorWriteChunkStreamHelper::WriteDocumentChunks(KxOpSceneZav* scene,
                                                        KxOaExPublishAttribute* publish) {
    KxOpZorWriteChunkStream& out = *stream;
    const int32_t version = out.GetDocumentVersion();
    // Relies on WriteScene having set the page file beforehand; called earlier, this would choose
    // the form without references.
    const bool byReference = out.GetArchive().GetGraphicsContext().GetPageFile() != nullptr;
    KxOaPartition* partition = scene->GetPartition();
    // Both ends are included: versions 13 and 219 get the chunk here, 12 and 220 do not.
    if (publish && version >= ePublishFrom && version <= ePublishInChunkUpTo)
        new KxOpZorPublishWriteChunk(&out, KxOpZorChunkNames::kPublish, publish);
    if (version >= eCompressFrom)
        new KxOpZorGeometryCompressWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kGeometryCompress),
                                              scene);
    if (version >= eGeometryFrom && byReference)
        new KxOpZorGeometryWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kGeometry), scene);
    if (version >= eSharedNodesFrom && byReference) {
        // Set before anything is written, so that it already holds when WriteChunks reaches the
        // geometry chunk queued above. WriteScene sets it back to 0 afterwards.
        out.GetArchive().GetGraphicsContext().indexMode = 1;
        new KxOpZorSharedNodesWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kSharedNodes));
    }
    auto* partitionChunk =
        new KxOpZorPartitionWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kPartition), scene);
    const char16_t* password = publish ? publish->GetOpenPassword() : nullptr;
    if (password && *password && (publish->GetPublishFlags() & KxOaExPublishAttribute::kPasswordProtected)) {
        // The key text stays in the chunk until WipeKeys clears it after writing, so the chunk
        // must be given its password before WriteChunks.
        KxUString8::FromWideUtf8(password, &partitionChunk->keyText, true);
        partitionChunk->keyEncoding = version >= ePasswordTerminatorFrom ? 1 : 0;
    }
    if (partition && version >= ePiecesFrom && byReference) {
        // Made before the logical hierarchy chunk, which takes it as an argument. The pointer is
        // also kept for Switch, which hands it to the partition along with the chunk read back. It
        // stays null when properties are omitted.
        m_propsChunk =
            out.GetArchive().GetSceneContext().omitProperties
                ? nullptr
                : partition->CreatePropsWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kPartitionProps));
        new KxOpZorLogicalHierarchyWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kLogicalHierarchy), scene,
                                              m_propsChunk);
        new KxOpZorFragmentsWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kFragments), scene);
        new KxOpZorSpatialHierarchyWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kSpatialHierarchy),
                                              scene);
        if (version >= eGuidStoreFrom)
            new KxOpZorGuidStoreWriteChunk(&out, out.MakeName(KxOpZavStream::kGuidStoreChunk), scene);
    }
    if (scene->HasStatistics())
        new KxOpZorStatsWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kStats), scene);
    KxOpZavStream::WriteSceneChunks(out, scene, nullptr);
}

int32_t KxOpZorWriteChunkStreamHelper::Finish(int32_t given, const char16_t* target, KxUChunkFile* chunkFile,
                                              KxOpProgress* progress) {
    if (target) m_targetPath.Assign(target);
    // A nonzero result from the caller wins over the steps' own: given 5, the save ends as
    // cancelled and the target is kept, even if all writing succeeded.
    int32_t outcome = given ? given : result;
    const int32_t version = stream ? stream->GetDocumentVersion() : 0;
    if (stream && outcome == eOk && version >= KxOpZavStream::eFileInfoLevelFrom) {
        if (KxOaExPublishAttribute* publish = GetPublishInformation()) {
            new KxOpZorPublishWriteChunk(stream, KxOpZorChunkNames::kPublish, publish);
            // Paths are rewritten to their embedded addresses before the file-level chunks go out
            // in WriteChunks below.
            if (publish->GetPublishFlags() & 0x100) EmbedExternalFiles();
        }
        KxOpZavStream::WriteFileInfoChunks(*stream, fileInfo, fileElements, false);
        // Kept for Switch, which reopens the saved file at this sheet.
        m_activeSheet.Assign(fileInfo ? fileInfo->activeSheetId.GetData() : nullptr);
        if (!stream->WriteChunks(progress)) outcome = ContainerFailure();
        WipeKeys();
    }
    // Close runs after a failed step too, but its own failure counts only if nothing failed
    // earlier, so the first error is the one reported.
    if (stream && !stream->Close() && outcome == eOk) outcome = ContainerFailure();
    if (file) {
        // Flushed and synced before the close: the rename below must only ever publish whole bytes.
        if (!replace.Close() && outcome == eOk) outcome = eWriteError;
        file = nullptr;
    }
    // A page-out failure means geometry data may be missing from the file, so it overrides even a
    // successful write and keeps the commit below from happening.
    if (*KxUPageOut::GetFailureNote()) outcome = eCancelled;
    // What this save noted is told by its result; the next save and page-out start clean.
    if (!m_noteBefore) KxUPageOut::ClearFailureNote();
    // Last chance for a cancel to keep the old file: the replacement is ended just below, and the
    // progress is not asked again.
    if (progress && progress->IsCancelled()) outcome = eCancelled;
    if (!chunkFile) {
        // The scene may page from the very file being replaced; it lets go of it first and takes it
        // back only when the old file stays.
        const bool closedSceneFile = keptScene && keptScene->GetURL();
        if (closedSceneFile) keptScene->CloseURL();
        if (replace.End(outcome == eOk) == 0 && outcome == eOk) outcome = eCannotOpen;
        if (closedSceneFile && (outcome != eOk || copyMode)) keptScene->OpenURL(nullptr);
    }
    // Settles the scene WriteScene kept. On failure it goes back to its old pages. On success it
    // moves to the new file, and if that fails the scene is closed and 6 is returned although the
    // target has already been replaced.
    if (keptScene) {
        KxOpSceneZav* scene = keptScene;
        keptScene = nullptr;
        if (outcome != eOk || copyMode) {
            Revert(scene);
        } else if (!Switch(scene)) {
            scene->CloseFile();
            outcome = eNotSwitched;
        }
        if (KxOaPartition* partition = scene->GetPartition()) partition->SetBeingSaved(false);
        // The elements hear of the save only when the scene was switched as well; result 6 skips
        // this call.
        if (outcome == eOk && !copyMode) KxOpElementTable::AfterSaveAll(scene->GetElements());
        delete pageTable;
        pageTable = nullptr;
    } else if (outcome == eOk && !copyMode) {
        // The file was written but no scene was kept to bind to it, for example when the file info
        // counts 3 children and WriteScene ran only twice.
        outcome = eNotSwitched;
    }
    return result = outcome;
}

void KxOpZorWriteChunkStreamHelper::EmbedExternalFiles() {
    if (!embed) return;
    KxUXRefTableStreamContext& table = stream->GetArchive().GetSceneContext().xrefs;
    // The stream is lent to the embed data for this loop only and taken back at the end, since the
    // helper may delete it later.
    embed->stream = stream;
    KxUString8 name;
    KxUString address;
    for (int32_t i = 0; i < table.GetWrittenCount(); ++i) {
        KxUXRefTableEntry* entry = table.GetWrittenEntry(i);
        if (entry->kind == 0) continue;
        // A path already remapped takes precedence over the original. The pointer leads into the
        // entry itself, so the entry's path may be changed only after the file has been added.
        const char16_t* source =
            entry->remappedPath.GetLength() ? entry->remappedPath.GetData() : entry->originalPath.GetData();
        KxOpZorPlugin::AddEmbeddedFile(embed, source, entry->kind == 1, &name);
        KxOpFileResolver::FormatEmbeddedAddress(nullptr, name.GetData(), &address);
        entry->remappedPath.Assign(address.GetData());
    }
    embed->stream = nullptr;
}

// Called after each WriteChunks, as the file-level pass brings new chunks. It needs a stream.
void KxOpZorWriteChunkStreamHelper::WipeKeys() {
    for (int32_t i = 0; i < stream->GetChunkCount(); ++i) {
        KxUString8& key = stream->sink.chunks[i]->keyText;
        // The bytes are overwritten first, since letting go of the string alone would leave them
        // in the freed buffer.
        if (key.GetBuffer()) std::memset(key.GetBuffer(), 0, size_t(key.GetLength()));
        key.Assign(nullptr);
    }
}

void KxOpZorWriteRevertVisitor::VisitShape(KxOcShape* visited) {
    Revert(static_cast<KxOaCoreShape*>(visited)->geometryRef);
}

void KxOpZorWriteRevertVisitor::RevertModelTree(KxOaNode* root) {
    KxUDict groups;
    // Pieces already put back by the hierarchy walk no longer use the save's page file, so Revert
    // passes over them here.
    KxOpZorForEachPieceReference(root, &groups, -1,
                                 [this](KxOglGeomRef* reference, int32_t) { Revert(reference); });
}

// Goes from the page in the save's file to its key, and from the key to the source and page of
// before. The page number must be read before the reference is changed, as it is the only way
// back.
void KxOpZorWriteRevertVisitor::Revert(KxOglGeomRef* reference) {
    if (!reference || reference->GetPageFile() != pageFile) return;
    KxUPageFile* source = nullptr;
    uint32_t page = 0;
    table->Locate(table->GetKey(reference->GetPageIndex()), &source, &page);
    reference->SetPageSource(static_cast<KxOglGeomPageFile*>(source));
    reference->SetPageIndex(page);
}

void KxOpZorSetupCacheVisitor::VisitShape(KxOcShape* visited) {
    KxOglGeomRef* reference = static_cast<KxOaCoreShape*>(visited)->geometryRef;
    if (!reference || reference->GetPageFile() != pageFile) return;
    KxOglGeometry* geometry = reference->PeekGeometry();
    const int32_t page = int32_t(reference->GetPageIndex());
    // Geometry not in memory has nothing to register, and a page that already has an item is left
    // alone, so references sharing a page do not register it twice.
    if (!geometry || page <= 0 || pageFile->GetItem(page)) return;
    KxOglGeomRef::SetPageEntry(pageFile, uint32_t(page), geometry);
    pageFile->OnEntryState(page, 1);
}

// Undoes a scene's save state. It also works with no partition or no page table, when there are
// only pointers to clear.
void KxOpZorWriteChunkStreamHelper::Revert(KxOpSceneZav* scene) {
    KxOaPartition* partition = scene->GetPartition();
    if (scene->writeFlag && pageTable && partition) {
        // The visitor looks pages up by key, which needs the inverse map, so this must come before
        // either walk.
        pageTable->BuildInverse();
        KxOpZorWriteRevertVisitor visitor(scene->GetWritePageFile(), pageTable);
        if (partition->GetHierarchy()) partition->GetHierarchy()->Accept(&visitor, 0, nullptr);
        visitor.RevertModelTree(partition);
    }
    scene->writeState = nullptr;
    scene->writeFlag = 0;
    // Cleared only after both walks, because the visitor recognises the references to restore by
    // comparing them with this page file.
    scene->SetWritePageFile(nullptr);
    delete pageTable;
    pageTable = nullptr;
    m_propsChunk = nullptr;
}

// Reopens the saved file and turns the page file used for writing into the one the scene reads
// from. References moved to it during the write keep their page numbers. On false the scene is
// left half bound, and Finish closes it.
bool KxOpZorWriteChunkStreamHelper::Switch(KxOpSceneZav* scene) {
    KxOaPartition* partition = scene->GetPartition();
    // Properties not all in memory must be paged from the new file from now on.
    const bool propsInMemory = !partition || partition->IsFullyLoaded();
    // What devices made for the old file's geometry is made again from the new file's.
    if (partition) partition->ReleaseRenderData();
    KxOpGeomChunkPageFile* pageFile = scene->GetWritePageFile();
    // Without a write page file no geometry was written by reference, so there is nothing to
    // rebind.
    if (!pageFile) return true;
    // Holds the page file while the scene closes and reopens its file. Every path from here on
    // must reach the Release at the end, so failures only clear ok.
    pageFile->AddReference();
    // This chunk belongs to the stream, which Finish has closed but not deleted, so it can still
    // be used here.
    const KxOaPartitionPropsWriteChunk* written = m_propsChunk;
    m_propsChunk = nullptr;
    scene->writeState = nullptr;
    scene->CloseFile();
    KxUString request;
    request.Assign(m_targetPath.GetData());
    // The sheet follows the path after a line break, as in "house.zor", a line break, then the
    // sheet id. Without an active sheet the path stands alone.
    if (m_activeSheet.GetLength() > 0) {
        request.AppendChar(u'\n');
        request.Append(m_activeSheet.GetData());
    }
    KxOpZorReadChunkStreamHelper factory;
    // Only bits 6 to 15 of the result count as failure: 0x03 passes, 0x40 does not.
    bool ok = (scene->OpenFile(request.GetData(), &factory, nullptr) & 0xFFC0) == 0;
    KxOpZorReadChunkStream* in = scene->GetStream();
    ok = ok && in;
    if (ok && partition) {
        const int32_t props = in->FindPrefixed(KxOpZorChunkNames::kPartitionProps);
        auto* record =
            props >= 0 ? static_cast<KxOaPartitionPropsReadChunkImpl*>(in->GetChunk(props)) : nullptr;
        if (record && !record->EnsureHeader()) ok = false;
        // Without a properties chunk in the file both chunk arguments are null, and the partition
        // is still told whether its properties were all in memory.
        if (ok) partition->AttachPropsReadChunk(record ? written : nullptr, record, propsInMemory);
    }
    const int32_t geometry = ok ? in->FindPrefixed(KxOpZorChunkNames::kGeometry) : -1;
    if (ok) {
        // The settings the scene was written with must be in place before the geometry chunk's
        // header is read.
        in->graphics->compression = scene->compression;
        auto* chunk =
            geometry >= 0 ? dynamic_cast<KxOpZorGeometryReadChunk*>(in->GetChunk(geometry)) : nullptr;
        // A write page file exists at this point, so a missing geometry chunk is an error and not
        // an older form of file.
        ok = chunk && chunk->EnsureHeader();
        // Pages written in index mode name their shared nodes by number.
        const int32_t shared = in->FindPrefixed(KxOpZorChunkNames::kSharedNodes);
        // The shared nodes are read now, before any page that refers to them can be asked for.
        if (ok && shared >= 0) ok = in->GetChunk(shared)->Read(nullptr, 0, 1);
    }
    if (ok) {
        pageFile->SetHolder(scene->GetStreamHolder(), geometry);
        scene->SetGeometryPageFile(pageFile);
        scene->SetPageFile(nullptr);
        // The entries get their full size before the visitor below fills them in by page number.
        pageFile->Resize(pageFile->GetEntryCount());
        KxOpZorSetupCacheVisitor visitor(pageFile);
        if (partition && partition->GetHierarchy()) partition->GetHierarchy()->Accept(&visitor, 0, nullptr);
    }
    pageFile->Release();
    return ok;
}
