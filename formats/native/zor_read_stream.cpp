// The document read stream. The read order puts the partition first, so that a protected
// document asks for its password before anything else is read, then the model tree with the
// property chunk it pages from, the culling hierarchy and the geometry (all of it, or only the
// header when geometry pages in on demand), then everything else. Progress is spread over the
// bytes of the chunks still to read; with paged reading the paged chunks' bytes are left out.
#include "formats/native/zor_read_stream.h"

#include <openssl/crypto.h>

#include <cstring>

#include "formats/native/zav_chunks.h"
#include "formats/native/zor_chunks.h"
#include "formats/scenes/scene_zav.h"
#include "graphics/graphics_db.h"
#include "kernel/element_context.h"
#include "kernel/progress.h"
#include "kernel/scratch_geom_page_file.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "scene/partition.h"
#include "scene/partition_props.h"
#include "scene/publish_attribute.h"
#include "scene/stream_context.h"
#include "storage/file_url.h"
#include "storage/multi_chunk.h"

namespace {

// Reads a native document from its chunk file into a scene. Load opens the file, attaches a page
// file over the geometry chunk and runs ReadDocument, which reads the chunks through typed objects
// made by CreateChunk; EndReadAll then finishes the element table. CheckPublishInformation must
// come before the partition is read, because it sets the flags ReadWithPassword goes by, and the
// partition must be in place before PropsRead uses it. The stream's progressTotal and progressDone
// are shared by these steps, so each read starts its progress where the last one ended.
KxUComponent g_zor_stream_component;

// The publish chunk's object-stream version from which the key includes the terminating zero.
constexpr int32_t kKeyTerminatorAbove = 70;

// Stored text and key material go from memory as soon as they are used.
void Wipe(KxUString8& text) {
    // The whole capacity is cleansed, not just the current length, so the tail of a longer earlier
    // text goes too. OPENSSL_cleanse is used because a compiler may drop a plain memset on memory
    // that is about to be released.
    if (text.GetBuffer() && text.GetCapacity() > 0)
        OPENSSL_cleanse(text.GetBuffer(), size_t(text.GetCapacity()));
    // Comes last: once the text lets go of its buffer, the old bytes can no longer be reached to
    // clear them.
    text.Assign(nullptr);
}

void Wipe(KxUString& text) {
    // Capacity counts UTF-16 units, hence the factor below: a capacity of 10 means 20 bytes to
    // clear.
    if (text.GetBuffer() && text.GetCapacity() > 0)
        OPENSSL_cleanse(text.GetBuffer(), size_t(text.GetCapacity()) * sizeof(char16_t));
    text.Assign(nullptr);
}

// The paged chunks are multi-chunks by their class; a directory that says otherwise fails them.
KxUMultiReadChunk* AsMulti(KxUReadChunk* chunk) {
    // Gives null for a chunk of another class, so callers test the result before using it.
    return dynamic_cast<KxUMultiReadChunk*>(chunk);
}

bool OpenIndex(KxUReadChunk* chunk) {
    // A chunk that is not a multi-chunk and a header that cannot be read both come back as false;
    // callers cannot tell them apart.
    KxUMultiReadChunk* multi = AsMulti(chunk);
    return multi && multi->EnsureHeader();
}

bool CopyLocal(KxUReadChunk* chunk, KxUProgress* progress, double base, double share) {
    KxUMultiReadChunk* multi = AsMulti(chunk);
    return multi && multi->CopyLocal(progress, base, share);
}

}  // namespace

void KxOpZorReadChunkStream::Init() {
    // The base modules are started only when the component's own Init returns true. Term mirrors
    // this and stops them in the reverse order.
    if (!KxUComponent::Init(&g_zor_stream_component, "KxOpZorStream")) return;
    KxOpZavUtils::Init();
    KxOpZavStream::Init();
}

void KxOpZorReadChunkStream::Term() {
    if (!KxUComponent::Term(&g_zor_stream_component)) return;
    KxOpZavStream::Term();
    KxOpZavUtils::Term();
}

int32_t KxOpZorReadChunkStream::IsInitialised() {
    return g_zor_stream_component.initCount;
}

KxOpZorReadChunkStream::KxOpZorReadChunkStream(const char16_t* path, KxUChunkFile* file,
                                               KxOpZorDocumentScene* scene)
    : KxOpZavReadChunkStream(path, file, scene, KxOpElementRWContext::ePurposeDocument),
      m_scene(scene),
      m_native(dynamic_cast<KxOpSceneZav*>(scene)) {
    // The partition's pieces and its geometry have chunks of their own.
    sceneContext->splitProperties = 1;
    graphics->paging = 1;
}

KxOpZorReadChunkStream::~KxOpZorReadChunkStream() = default;

// Sets all views of the scene together. m_native is null when the scene is not a KxOpSceneZav, and
// ReadDocument then reads unpaged. Unbinding with null also drops the partition pointer, which was
// obtained from the scene.
void KxOpZorReadChunkStream::BindScene(KxOpZorDocumentScene* scene) {
    m_scene = scene;
    m_native = dynamic_cast<KxOpSceneZav*>(scene);
    elements = scene;
    if (!scene) partition = nullptr;
}

// Maps a chunk name to the class that reads it. Later code relies on this mapping:
// CheckPublishInformation and PropsRead downcast with static_cast, so changing a class here means
// changing those casts too.
KxUReadChunk* KxOpZorReadChunkStream::CreateChunk(const char* chunkName) {
    const char* rest = KxOpZavStream::StripPrefix(chunkName, m_prefix);
    if (rest) {
        if (std::strcmp(rest, KxOpZorChunkNames::kPartition) == 0)
            return new KxOpZorPartitionReadChunk(this, chunkName, m_scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kSpatialHierarchy) == 0)
            return new KxOpZorSpatialHierarchyReadChunk(this, chunkName, m_scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kFragments) == 0)
            return new KxOpZorFragmentsReadChunk(this, chunkName, m_scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kLogicalHierarchy) == 0)
            return new KxOpZorLogicalHierarchyReadChunk(this, chunkName, m_scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kStats) == 0)
            return new KxOpZorStatsReadChunk(this, chunkName, m_scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kGeometry) == 0)
            return new KxOpZorGeometryReadChunk(this, chunkName, m_scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kGeometryCompress) == 0)
            return new KxOpZorGeometryCompressReadChunk(this, chunkName, m_scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kSharedNodes) == 0)
            return new KxOpZorSharedNodesReadChunk(this, chunkName, &graphics->sharedNodes);
        if (std::strcmp(rest, KxOpZavStream::kGuidStoreChunk) == 0)
            return new KxOpZavGuidStoreReadChunk(this, chunkName, m_scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kPartitionProps) == 0)
            return KxOaPartition::CreatePropsReadChunk(this, chunkName);
    }
    // The publish chunk is matched by its whole name, without the prefix, which is why it is
    // looked up with FindChunk and not FindPrefixed.
    if (std::strcmp(chunkName, KxOpZorChunkNames::kPublish) == 0)
        return new KxOpZorPublishReadChunk(this, chunkName);
    // Names not handled above are left to the base stream.
    return KxOpZavReadChunkStream::CreateChunk(chunkName);
}

bool KxOpZorReadChunkStream::ReadChunkWeighted(int32_t index) {
    KxUReadChunk* chunk = GetChunk(index);
    // A chunk's share is its part of progressTotal: 200 bytes of 1000 give 0.2, moving
    // progressDone from, say, 0.1 to 0.3. A zero total gives no share instead of a division by
    // zero.
    const double share = progressTotal > 0 ? double(chunk->size) / progressTotal : 0;
    const bool ok = chunk->Read(m_progress, progressDone, share);
    progressDone += share;
    return ok;
}

int32_t KxOpZorReadChunkStream::ReadNamed(const char* name) {
    const int32_t index = FindPrefixed(name);
    // The condition groups as (index < 0 || read) ? 1 : 0, so an absent chunk counts as success
    // and only a failed read gives 0.
    return index < 0 || ReadChunkWeighted(index) ? 1 : 0;
}

// Needs progressTotal and progressDone set beforehand, since it reads through ReadChunkWeighted. A
// document without a publish chunk is unprotected and succeeds; a chunk that yields no information
// fails.
int32_t KxOpZorReadChunkStream::CheckPublishInformation(KxOpProgress* progress) {
    m_progress = progress;
    isProtected = 0;
    confirm = 0;
    showPublishInformation = 0;
    publishInformation = nullptr;
    const int32_t index = FindChunk(KxOpZorChunkNames::kPublish);
    if (index < 0) return 1;
    if (!ReadChunkWeighted(index)) return 0;
    auto* chunk = static_cast<KxOpZorPublishReadChunk*>(GetChunk(index));
    publishInformation = chunk->GetPublishInformation();
    if (!publishInformation) return 0;
    // The bits are independent: flags of 0x81 set isProtected and showPublishInformation but leave
    // confirm at 0.
    const uint32_t flags = publishInformation->GetPublishFlags();
    isProtected = (flags & 0x1) ? 1 : 0;
    confirm = (flags & 0x2) ? 1 : 0;
    showPublishInformation = (flags & 0x80) ? 1 : 0;
    // The comparison is strict: version 70 gives 0 and version 71 gives 1.
    keyTerminator = chunk->stream.dataVersion > kKeyTerminatorAbove ? 1 : 0;
    // Only an unprotected document is confirmed here; for a protected one ReadWithPassword asks
    // once the password has been accepted. No password is wanted, so null is passed for it, and
    // any nonzero answer cancels.
    if (!isProtected && confirm && progress && progress->RequestPassword(publishInformation, nullptr) != 0)
        return Fail(eErrorCancelled);
    return 1;
}

// Tries the chunk as it stands first, then asks for a password and reads again until a read
// succeeds or the user gives up. Each try reports over the same base and share, so the caller
// advances progressDone just once, after success.
int32_t KxOpZorReadChunkStream::ReadWithPassword(int32_t index, KxOpProgress* progress, double base,
                                                 double share) {
    KxUReadChunk* chunk = GetChunk(index);
    KxUString password;
    bool ok = chunk->Read(progress, base, share);
    while (!ok) {
        // Without protection, or with nobody to ask, a failed read is final.
        if (!isProtected || !progress) {
            Wipe(password);
            return 0;
        }
        Wipe(password);
        // Answer 1 is a cancel and 2 means no password; any other answer goes on to try the text
        // now in password.
        const int32_t answer =
            progress->RequestPassword(showPublishInformation ? publishInformation : nullptr, &password);
        if (answer == 1 || answer == 2) {
            Wipe(password);
            return Fail(answer == 1 ? eErrorCancelled : eErrorNoPassword);
        }
        // A failed read leaves the chunk unread; the next one starts clean.
        chunk->stream.error = 0;
        // The stream records a failure as well as the chunk, so both sets of marks are cleared
        // before the next try.
        sink.error = 0;
        sink.cancelled = 0;
        m_failedChunk = nullptr;
        chunk->isRead = 0;
        KxUString8::FromWideUtf8(password.GetData() ? password.GetData() : u"", &chunk->keyText, true);
        chunk->keyEncoding = keyTerminator;
        ok = chunk->Read(progress, base, share);
        // The chunk's copy of the key is wiped after each try, whether it worked or not; password
        // itself is still needed below if it did.
        Wipe(chunk->keyText);
    }
    if (!isProtected) return 1;
    // Points into password's own buffer, so password may be wiped only after the last use of
    // accepted.
    const char16_t* accepted = password.GetData() ? password.GetData() : u"";
    if (publishInformation) {
        publishInformation->SetOpenPassword(accepted);
        publishInformation->SetPublishFlags(publishInformation->GetPublishFlags() | 0x1);
    }
    if (progress) progress->RememberPassword(accepted);
    Wipe(password);
    // An open document's confirmation comes after its password.
    if (confirm && progress && progress->RequestPassword(publishInformation, nullptr) != 0)
        return Fail(eErrorCancelled);
    return 1;
}

bool KxOpZorReadChunkStream::PropsRead(int32_t props, int32_t logical) {
    // Properties are read by way of the logical hierarchy, so a document that has them without a
    // hierarchy fails; one with neither passes.
    if (logical < 0) return props < 0;
    KxOaPartitionPropsReadChunkImpl* record = nullptr;
    if (props >= 0) {
        if (!OpenIndex(GetChunk(props))) return false;
        record = static_cast<KxOaPartitionPropsReadChunkImpl*>(GetChunk(props));
        // Must be set before the hierarchy is read below, as the model tree pages its properties
        // from this chunk.
        static_cast<KxOpZorLogicalHierarchyReadChunk*>(GetChunk(logical))->props = record;
    }
    if (!ReadChunkWeighted(logical)) return false;
    // With no geometry page file the scene is not read page by page, so the properties are all
    // brought in now; otherwise they are left to be paged in later.
    if (record && (!m_native || !m_native->GetGeometryPageFile()) && partition) partition->PageInAll();
    return true;
}

// The chunk's index is open already (the references were checked against it), so its pages are
// read one after the other rather than through a read of the whole chunk.
bool KxOpZorReadChunkStream::ReadAllGeometry(int32_t index) {
    auto* chunk = dynamic_cast<KxOpZorGeometryReadChunk*>(GetChunk(index));
    if (!chunk) return Fail(5, GetChunk(index));
    const double share = progressTotal > 0 ? double(chunk->size) / progressTotal : 0;
    if (!chunk->SetProgress(m_progress, progressDone, share)) return Fail(8, chunk);
    // The outcome is taken from the sink and the chunk's stream afterwards, with cancellation
    // tested before a read error.
    chunk->ReadSubChunks();
    sink.progress = nullptr;
    progressDone += share;
    if (sink.cancelled) return Fail(8, chunk);
    if (chunk->stream.error != 0) return Fail(5, chunk);
    // Set by hand because the chunk's own Read was bypassed; without it the chunk would still
    // count as unread.
    chunk->isRead = 1;
    return true;
}

// Pass open as 0 when the file is already open, as Load does. The partition chunk is required; the
// other chunks looked up here may be absent.
int32_t KxOpZorReadChunkStream::ReadDocument(KxOpProgress* progress, int32_t open) {
    if (open && !Open()) return 0;
    m_progress = progress;
    const int32_t geometry = FindPrefixed(KxOpZorChunkNames::kGeometry);
    const int32_t props = FindPrefixed(KxOpZorChunkNames::kPartitionProps);
    hasGeometry = hasPagedGeometry = geometry >= 0 ? 1 : 0;
    KxUFileURL* url = sink.file ? sink.file->GetURL() : nullptr;
    // When set, the paged chunks are copied locally at the end so that the file can be closed. It
    // takes the option, a paged chunk to copy and a URL that has no download.
    const bool localize = KxUOptionSet::GetGlobalBool("model.performance.load.close") &&
                          (geometry >= 0 || props >= 0) && url && !url->HasDownload();
    const bool paged = m_native && m_native->GetGeometryPageFile();
    const double total = double(GetTotalSize(1));
    const double pagedBytes = paged ? double((geometry >= 0 ? GetChunk(geometry)->size : 0) +
                                             (props >= 0 ? GetChunk(props)->size : 0))
                                    : 0.0;
    double finalShare = 1;
    // With 1000 bytes of which 600 are paged, localizing keeps the total at 1000 and ends the
    // reading at 0.4; otherwise the total is 400 and the reading runs to 1.
    if (localize) {
        progressTotal = total;
        finalShare = total > 0 ? (total - pagedBytes) / total : 1;
    } else {
        progressTotal = total - pagedBytes;
    }
    progressDone = 0;

    if (!CheckPublishInformation(progress)) return 0;
    if (!ReadNamed(KxOpZorChunkNames::kGeometryCompress)) return 0;
    const int32_t partitionChunk = FindPrefixed(KxOpZorChunkNames::kPartition);
    if (partitionChunk < 0) return 0;
    const int32_t xrefs = FindChunk(KxOpZavStream::kXRefTableChunk);
    const int32_t schemas = FindChunk(KxOpZavStream::kSchemasChunk);
    // All three are requested before the first is read, so that their data can be on its way while
    // the earlier ones are handled.
    if (xrefs >= 0) GetChunk(xrefs)->Prefetch();
    if (schemas >= 0) GetChunk(schemas)->Prefetch();
    GetChunk(partitionChunk)->Prefetch();
    if ((xrefs >= 0 && !ReadChunkWeighted(xrefs)) || (schemas >= 0 && !ReadChunkWeighted(schemas))) return 0;

    KxUReadChunk* partitionRecord = GetChunk(partitionChunk);
    const double share = progressTotal > 0 ? double(partitionRecord->size) / progressTotal : 0;
    if (!ReadWithPassword(partitionChunk, progress, progressDone, share)) return 0;
    progressDone += share;
    KxOaPartition* read = m_scene ? m_scene->GetPartition() : nullptr;
    if (!read) return 0;
    // The model's own publish attribute, if it has one, takes over the accepted password and the
    // protected bit, so it agrees with the stream's publishInformation.
    if (isProtected && publishInformation) {
        auto* attribute =
            static_cast<KxOaExPublishAttribute*>(read->FindAttribute(KxOaExPublishAttribute::GetClassType()));
        if (attribute) {
            attribute->SetOpenPassword(publishInformation->GetOpenPassword());
            attribute->SetPublishFlags(attribute->GetPublishFlags() | 0x1);
        }
    }
    partition = read;
    // The references check their pages against the geometry chunk's index: it is read before them.
    if (geometry >= 0 && graphics->GetPageFile() && !OpenIndex(GetChunk(geometry))) return 0;

    const int32_t logical = FindPrefixed(KxOpZorChunkNames::kLogicalHierarchy);
    if (logical >= 0) {
        // Only the header and footer are requested ahead, since the pages themselves may be left
        // for later.
        if (props >= 0) GetChunk(props)->PrefetchHeaderFooter();
        GetChunk(logical)->Prefetch();
    }
    if (geometry >= 0) GetChunk(geometry)->PrefetchHeaderFooter();
    const int32_t fragments = FindPrefixed(KxOpZorChunkNames::kFragments);
    const int32_t spatial = FindPrefixed(KxOpZorChunkNames::kSpatialHierarchy);
    if (fragments >= 0) GetChunk(fragments)->Prefetch();
    if (spatial >= 0) GetChunk(spatial)->Prefetch();
    PrefetchAll();

    if (!PropsRead(props, logical)) return 0;
    if (!ReadNamed(KxOpZorChunkNames::kFragments) || !ReadNamed(KxOpZorChunkNames::kSpatialHierarchy))
        return 0;
    if (geometry >= 0) {
        // Geometry refers to the shared nodes by their index in the table.
        sharedNodesRead = ReadNamed(KxOpZorChunkNames::kSharedNodes);
        // When paged, the page file is just sized to the chunk's count and no geometry is read
        // here.
        if (paged)
            m_native->GetGeometryPageFile()->Resize(AsMulti(GetChunk(geometry))->GetCount());
        else if (!ReadAllGeometry(geometry))
            return 0;
    }
    // The remaining chunks share what is left: with finalShare 0.4 and progressDone 0.3, they get
    // 0.1.
    const int32_t result = ReadAll(progress, progressDone, finalShare - progressDone) ? 1 : 0;
    if (localize) {
        // A failed copy does not change the result; the URL then stays open, because pages must
        // still come from it.
        bool done = props < 0 || logical < 0 || CopyLocal(GetChunk(props), nullptr, 0, 1);
        if (done && geometry >= 0) {
            done = CopyLocal(GetChunk(geometry), nullptr, 0, 1);
            if (done && m_native) m_native->CloseURL();
        }
    }
    return result;
}

// Copies the paged chunks on request, with progress split by size: 100 bytes of properties and 300
// of geometry get 0.25 and 0.75. Returns 1 when there is nothing to copy, and closes the URL only
// after every copy has succeeded.
int32_t KxOpZorReadChunkStream::LocalizePagedChunks(KxOpProgress* progress) {
    const int32_t geometry = FindPrefixed(KxOpZorChunkNames::kGeometry);
    const int32_t props = FindPrefixed(KxOpZorChunkNames::kPartitionProps);
    if (!m_native || !m_native->GetURL() || (geometry < 0 && props < 0)) return 1;
    const double propsSize = props >= 0 ? double(GetChunk(props)->size) : 0;
    const double geometrySize = geometry >= 0 ? double(GetChunk(geometry)->size) : 0;
    const double total = propsSize + geometrySize;
    const double propsShare = total > 0 ? propsSize / total : 0;
    if (props >= 0 && !CopyLocal(GetChunk(props), progress, 0, propsShare)) return 0;
    if (geometry >= 0 && !CopyLocal(GetChunk(geometry), progress, propsShare, 1 - propsShare)) return 0;
    m_native->CloseURL();
    return 1;
}

KxOpZorReadChunkStream* KxOpZorReadChunkStreamHelper::CreateStream(const char16_t* path, KxUChunkFile* file,
                                                                   KxOpSceneZav* scene) {
    return new KxOpZorReadChunkStream(path, file, scene);
}

bool KxOpZorReadChunkStreamHelper::AcceptsStream(KxOpZorReadChunkStream* stream) {
    return stream->FindChunk(KxOpZorChunkNames::kCache) < 0;
}

uint32_t KxOpZorReadChunkStreamHelper::Load(const char16_t* path, KxOpSceneZav* scene, KxOpProgress* progress,
                                            KxUChunkFile* chunkFile) {
    const uint32_t opened = scene->OpenFile(path, this, chunkFile);
    // Only bits within 0xFFC0 stop the load: 0x40 returns at once, while 0x3F goes on and is not
    // carried into the final result.
    if (opened & 0xFFC0) return opened;
    KxOpZorReadChunkStream* stream = scene->GetStream();
    if (!AcceptsStream(stream)) return 128;
    const bool unknown = KxOpZavStream::HasUnknownChunks(*stream);
    if (chunkFile || KxUOptionSet::GetGlobalBool("model.zor.disable_paged_read"))
        scene->SetPagedReading(false);
    // The references of a document name their geometry's pages, so they are read through a page
    // file over the geometry chunk even when the whole chunk is read at once; paged, the scene
    // keeps it.
    const int32_t geometry = stream->FindPrefixed(KxOpZorChunkNames::kGeometry);
    KxOpGeomChunkPageFile* pageFile = nullptr;
    if (geometry >= 0) {
        pageFile = new KxOpGeomChunkPageFile(scene->GetStreamHolder(), geometry);
        // Load holds its own reference during the read, since an unpaged scene is never given the
        // file.
        pageFile->AddReference();
        if (scene->IsPagedReading()) scene->SetGeometryPageFile(pageFile);
        // Must be set before ReadDocument, which opens the geometry index early only when graphics
        // has a page file.
        stream->graphics->SetPageFile(pageFile);
    }
    scene->SetPageFile(nullptr);
    const int32_t read = stream->ReadDocument(progress, 0);
    // Detached before the release below, which may be the last one, so graphics keeps no pointer
    // to a deleted file.
    stream->graphics->SetPageFile(nullptr);
    if (pageFile) pageFile->Release();
    uint32_t result;
    if (read) {
        KxOpElementReadContext context(&stream->stream, KxOpElementRWContext::ePurposeDocument, nullptr,
                                       scene->GetPartition(), &scene->elements);
        context.documentGuid = scene->documentGuid;
        // Runs only after the whole document has been read; a failure here gives the same 1024 as
        // a failed read.
        result = KxOpElementTable::EndReadAll(&scene->elements, context) ? 0 : 1024;
    } else {
        result = stream->GetError() == KxOpZorReadChunkStream::eErrorSegments ? 0x8000 : 1024;
    }
    // Unknown chunks do not fail the load: a good read then returns 0x10000 and a failed one
    // 0x10400 or 0x18000.
    return unknown ? result | 0x10000 : result;
}
