// The document chunk bodies. The partition and its pieces are the partition's own records; the
// chunks only say which piece a chunk carries and where what was read goes. Every body is outside
// input: a chunk whose scene has no partition yet fails with 16 rather than guessing.
#include "formats/native/zor_chunks.h"

#include "formats/native/zav_stream.h"
#include "formats/native/zor_piece_references.h"
#include "formats/native/zor_read_stream.h"
#include "formats/scenes/zor_stream_holder.h"
#include "geometry/geometry_piece.h"
#include "geometry/vertex_array_generator.h"
#include "graphics/appearance/shared_node_table.h"
#include "graphics/geometry/external_geometry.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/graphics_db.h"
#include "graphics/text/text_node.h"
#include "kernel/geom_index_table.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "scene/archive.h"
#include "scene/base.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/geometry_load_queue.h"
#include "scene/instance_link.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/publish_attribute.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "scene/unit.h"
#include "storage/file_url.h"
#include "storage/z_filter.h"

namespace {

// The one error code these chunk bodies raise, whether the partition, table, publish record or
// page file is missing or a page could not be written. The spatial hierarchy read also compares
// against it to decide whether a default hierarchy is built.
constexpr int32_t kZorBadData = 16;
// What the partition's size estimate counts: every category, strings by their records only.
constexpr uint32_t kZorPartitionSizeLevel = 7;

// The cipher key of the compression-settings chunk. It is part of the file format, the same in
// every copy of the program and in every file: it hides nothing and protects nothing; it only has
// to match between writer and reader.
constexpr char kZorCompressionKey[] = "KxOpZorGeometryCompress/settings";
// 33 counts the 32 characters of the key and the terminating zero that sizeof includes for a
// string literal.
static_assert(sizeof(kZorCompressionKey) == 33, "the compression key is 32 bytes");

// Both the reading and the writing chunk's constructor call this, so the two sides share one key
// text and encoding before a body is processed. A change that reaches only one of them would leave
// files that the other cannot read.
void ZorSetCompressionKey(KxUChunk* chunk) {
    chunk->keyText.Assign(kZorCompressionKey);
    chunk->keyEncoding = 0;
}

// The scene's partition, or error 16 when there is none to read into or write from.
KxOaPartition* ZorPartitionOrFail(KxOpZorDocumentScene* scene, KxUStreamSettings& body) {
    KxOaPartition* partition = scene ? scene->GetPartition() : nullptr;
    // The error goes on the body itself, so callers only need to return when they get null.
    if (!partition) body.SetError(kZorBadData);
    return partition;
}

struct ZorCompressFlagName {
    uint32_t flag;
    const char16_t* name;
};

// The order here is the order of the names in the settings description; the stored flags do not
// depend on it.
constexpr ZorCompressFlagName kZorCompressFlagNames[] = {
    {kKxOglCompressCoords, u"COORDS"},           {kKxOglCompressNormals, u"NORMALS"},
    {kKxOglCompressColours, u"COLOURS"},         {kKxOglCompressTexCoords, u"TEXCOORDS"},
    {kKxOglCompressStripLengths, u"STRIP_LENS"}, {kKxOglCompressIndices, u"INDICES"},
};

// The preset dictionary of geometry pages.
constexpr uint8_t kZorGeometryDictionary[8] = {};
// The same value as zlib's Z_HUFFMAN_ONLY strategy, which codes symbols without looking for
// repeated strings.
constexpr int32_t kZorHuffmanOnly = 2;
// Page read statuses, as ReadPage and LoadItem report them: 0 for a geometry, 1 for a read still
// pending, 2 for failure and 3 for a caller that should ask again.
constexpr int32_t kZorFailed = 2;
constexpr int32_t kZorCallAgain = 3;
// Versions below which a geometry kind has no stored form of its own.
constexpr int32_t kZorTextFrom = 96;
// The limits are exclusive: at version 99 a circle is converted before it is written, at version
// 100 it is stored as it is.
constexpr int32_t kZorParametricFrom = 100;
constexpr int32_t kZorExternalFrom = 232;

// Null counts as no type at all, which lets ConvertForVersion be handed a null geometry.
bool ZorIsType(const KxOglNode* node, int32_t type) {
    return node && KxOglNode::IsTypeDerivedFrom(node->GetType(), type);
}

// Null when the owner is another kind of stream. ZorDictionaryScope accepts that and then does
// nothing, so callers need no check of their own.
KxUZFilter* ZorReadZlib(KxUReadChunkStream* owner) {
    auto* stream = dynamic_cast<KxOpZavReadChunkStream*>(owner);
    return stream ? stream->zlib : nullptr;
}

KxUZFilter* ZorWriteZlib(KxUWriteChunkStream* owner) {
    auto* stream = dynamic_cast<KxOpZavWriteChunkStream*>(owner);
    return stream ? stream->GetArchive().GetZlibFilter() : nullptr;
}

// Sets the dictionary for its lifetime, and clears it on every way out.
class ZorDictionaryScope {
public:
    // With the switch off or no filter, the member stays null and the destructor leaves the filter
    // alone too, so a dictionary is cleared only by the scope that set it.
    ZorDictionaryScope(KxUZFilter* zlib, bool on) : m_zlib(on ? zlib : nullptr) {
        if (m_zlib) m_zlib->SetDictionary(kZorGeometryDictionary, int32_t(sizeof(kZorGeometryDictionary)));
    }
    ~ZorDictionaryScope() {
        if (m_zlib) m_zlib->SetDictionary(nullptr, 0);
    }
    // A copy would clear the dictionary when it died, while the first scope still needed it.
    ZorDictionaryScope(const ZorDictionaryScope&) = delete;
    ZorDictionaryScope& operator=(const ZorDictionaryScope&) = delete;

private:
    KxUZFilter* m_zlib;
};

// The length unit of the nearest partition above a shape's occurrence; -1 for none.
int32_t ZorShapeUnit(const KxOaCoreShape* shape) {
    for (const KxOaInstanceLink* at = shape->link ? shape->link->parent : nullptr; at; at = at->parent)
        if (at->node && at->node->IsPartition())
            return int32_t(static_cast<const KxOaPartition*>(at->node)->GetLinearUnit());
    // WritePage reads a negative unit as "no unit" and then uses the coordinate precision
    // unscaled.
    return -1;
}

}  // namespace

// ---- The scene ----

KxOpZorDocumentScene::~KxOpZorDocumentScene() {
    // Gives back the count that SetWritePageFile took.
    SetWritePageFile(nullptr);
}

void KxOpZorDocumentScene::SetWritePageFile(KxOpGeomChunkPageFile* pageFile) {
    if (pageFile == m_writePageFile) return;
    // The new file is counted before the old one is released, so the new one stays alive even if
    // the old one held the last other count on it.
    if (pageFile) pageFile->AddReference();
    if (m_writePageFile) m_writePageFile->Release();
    m_writePageFile = pageFile;
}

void KxOpZorDocumentScene::SetStatistics(const char16_t* text) {
    m_statistics.Assign(text);
    // The flag tells a null text from one that was given, so a scene can have statistics that
    // happen to be empty.
    m_hasStatistics = text ? 1 : 0;
}

// ---- The partition and its pieces ----

void KxOpZorPartitionReadChunk::ReadBody(KxUReadStream& body) {
    KxOaStreamContext* context = KxOaStreamContext::Get(body);
    // Clears a partition left in the context by earlier work, so nothing read below can attach to
    // the wrong one.
    KxOaStreamContext::SetPartition(context, nullptr);
    KxOaBase* read = KxOaReadObjectOfKind(&body, KxOaPartition::GetClassType());
    // The scene receives the partition only if the object was read and the stream has no error.
    // Without a scene, even a whole partition is dropped at the end of this method.
    if (read && body.error == 0 && scene) {
        scene->SetPartition(static_cast<KxOaPartition*>(read));
        return;
    }
    if (!read) {
        // An error already on the stream is kept, since it says more about the cause than the
        // general code.
        if (body.error == 0) body.SetError(kZorBadData);
        return;
    }
    // Nobody takes a partition that did not read whole: the context must not keep pointing at it.
    KxOaStreamContext::SetPartition(context, nullptr);
    KxOaBase::DropFloating(read);
}

void KxOpZorPartitionWriteChunk::WriteBody(KxUWriteStream& body) {
    KxOaPartition* partition = ZorPartitionOrFail(scene, body);
    if (!partition) return;
    // Set before the object is written, so that whatever looks up the partition through the
    // stream's context while writing finds this one.
    KxOaStreamContext::SetPartition(KxOaStreamContext::Get(body), partition);
    KxOaWriteObject(&body, partition);
}

// An estimate has no stream to report errors to, so a missing scene or partition simply counts as
// 0 bytes.
uint64_t KxOpZorPartitionWriteChunk::GetSizeEstimate() {
    KxOaPartition* partition = scene ? scene->GetPartition() : nullptr;
    return partition ? KxOaGetMemoryUsage(partition, 0, kZorPartitionSizeLevel) : 0;
}

void KxOpZorLogicalHierarchyReadChunk::ReadBody(KxUReadStream& body) {
    if (KxOaPartition* partition = ZorPartitionOrFail(scene, body))
        partition->ReadLogicalHierarchy(&body, props);
}

void KxOpZorLogicalHierarchyWriteChunk::WriteBody(KxUWriteStream& body) {
    KxOaPartition* partition = ZorPartitionOrFail(scene, body);
    if (!partition) return;
    // The tree is read before the shared-node table, so its nodes (a sheet's styles among them)
    // share through the stream's own references, never by index.
    KxOglDB* database = KxOglDB::Get(body);
    // The mode belongs to the whole stream's database, so it is saved here and put back after the
    // tree is written; otherwise later chunks would also write with indexing turned off.
    const int32_t indexMode = database ? database->indexMode : 0;
    if (database) database->indexMode = 0;
    partition->WriteLogicalHierarchy(&body, props);
    if (database) database->indexMode = indexMode;
}

void KxOpZorSpatialHierarchyReadChunk::ReadBody(KxUReadStream& body) {
    KxOaPartition* partition = ZorPartitionOrFail(scene, body);
    if (!partition) return;
    partition->ReadSpatialHierarchy(&body);
    // A stored object of another kind leaves no hierarchy: the model tree gives a default one, so
    // that the partition a caller may still hold can be drawn and walked.
    if (body.error == kZorBadData && !partition->GetHierarchy() && partition->GetFirstLink())
        partition->UpdateHierarchy(0, nullptr);
}

void KxOpZorSpatialHierarchyWriteChunk::WriteBody(KxUWriteStream& body) {
    if (KxOaPartition* partition = ZorPartitionOrFail(scene, body)) partition->WriteSpatialHierarchy(&body);
}

// Needs the partition chunk to have been read first, as do the hierarchy chunks: the scene gets
// its partition there, and without it the body fails.
void KxOpZorFragmentsReadChunk::ReadBody(KxUReadStream& body) {
    if (KxOaPartition* partition = ZorPartitionOrFail(scene, body)) partition->ReadFragments(&body);
}

void KxOpZorFragmentsWriteChunk::WriteBody(KxUWriteStream& body) {
    if (KxOaPartition* partition = ZorPartitionOrFail(scene, body)) partition->WriteFragments(&body);
}

void KxOpZorGuidStoreWriteChunk::WriteBody(KxUWriteStream& body) {
    if (KxOaPartition* partition = ZorPartitionOrFail(scene, body)) partition->WriteGuidStore(&body);
}

// ---- Document-wide records ----

void KxOpZorSharedNodesReadChunk::ReadBody(KxUReadStream& body) {
    // The table is supplied from outside the chunk; without one there is nowhere to put the nodes,
    // so the body fails before reading anything.
    if (!table) {
        body.SetError(kZorBadData);
        return;
    }
    table->Read(&body);
}

void KxOpZorSharedNodesWriteChunk::WriteBody(KxUWriteStream& body) {
    KxOglDB* database = KxOglDB::Get(body);
    if (!database) {
        body.SetError(kZorBadData);
        return;
    }
    database->WriteIndexTable(&body);
}

void KxOpZorStatsReadChunk::ReadBody(KxUReadStream& body) {
    KxUString text;
    body.ReadWideString(text);
    // SetStatistics takes null to mean "no statistics". A text read as null is therefore passed on
    // as a non-null empty one, so the scene still records that the chunk was there.
    if (body.error == 0 && scene) scene->SetStatistics(text.GetData() ? text.GetData() : u"");
}

void KxOpZorStatsReadChunk::DescribeContents(KxUString& text) {
    if (scene && scene->GetStatistics()) text.Append(scene->GetStatistics());
}

void KxOpZorStatsWriteChunk::WriteBody(KxUWriteStream& body) {
    body.WriteWideString(scene ? scene->GetStatistics() : nullptr);
}

KxOpZorGeometryCompressReadChunk::KxOpZorGeometryCompressReadChunk(KxUReadChunkStream* owner,
                                                                   const char* chunkName,
                                                                   KxOpZorDocumentScene* scene)
    : KxUReadChunk(owner, chunkName), scene(scene) {
    ZorSetCompressionKey(this);
}

void KxOpZorGeometryCompressReadChunk::ReadBody(KxUReadStream& body) {
    // Read into a local first: if the body fails, neither the scene nor the database is left with
    // half-read settings.
    KxOglCompressSettings settings;
    settings.Read(&body);
    if (body.error) return;
    if (scene) scene->compression = settings;
    // The stream's database gets the settings as well as the scene, because code working on the
    // stream looks them up there, as WritePage does for the precision.
    if (KxOglDB* database = KxOglDB::Get(body)) database->compression = settings;
}

void KxOpZorGeometryCompressReadChunk::DescribeContents(KxUString& text) {
    // The description may be asked for before the body was read, and the scene would then still
    // hold its earlier settings.
    ReadIfNeeded();
    const KxOglCompressSettings settings = scene ? scene->compression : KxOglCompressSettings();
    KxUString names;
    for (const ZorCompressFlagName& entry : kZorCompressFlagNames) {
        if (!(settings.flags & entry.flag)) continue;
        // The separator goes before every name but the first, so coordinate and normal flags
        // together give "COORDS|NORMALS".
        if (names.GetLength() > 0) names.AppendChar(u'|');
        names.Append(entry.name);
    }
    // With no flag set nothing was ever appended, and the string's data may be null, which must
    // not reach the format call.
    text.AppendFormat(u"Flags: %s\n", names.GetData() ? names.GetData() : u"");
    text.AppendFormat(u"Coord Precision: %g world space units\n", double(settings.coordPrecision));
    text.AppendFormat(u"Normal Precision: %d bits\n", int32_t(settings.normalBits));
    text.AppendFormat(u"Color Precision: %d bits\n", int32_t(settings.colourBits));
    text.AppendFormat(u"TexCoord Precision: %d bits\n", int32_t(settings.texCoordBits));
}

KxOpZorGeometryCompressWriteChunk::KxOpZorGeometryCompressWriteChunk(KxUWriteChunkStream* owner,
                                                                     const char* chunkName,
                                                                     KxOpZorDocumentScene* scene)
    : KxUWriteChunk(owner, chunkName), scene(scene) {
    ZorSetCompressionKey(this);
}

void KxOpZorGeometryCompressWriteChunk::WriteBody(KxUWriteStream& body) {
    const KxOglCompressSettings settings = scene ? scene->compression : KxOglCompressSettings();
    settings.Write(&body);
    // WritePage takes the coordinate precision from the database, so this chunk has to be written
    // before the geometry chunk for the scene's settings to apply there.
    if (KxOglDB* database = KxOglDB::Get(body)) database->compression = settings;
}

KxOpZorPublishReadChunk::~KxOpZorPublishReadChunk() {
    if (m_publish) KxOaBase::Release(m_publish);
}

void KxOpZorPublishReadChunk::ReadBody(KxUReadStream& body) {
    // A body read a second time replaces the earlier attribute instead of leaking its count.
    if (m_publish) KxOaBase::Release(m_publish);
    m_publish = new KxOaExPublishAttribute;
    m_publish->AddRef();
    m_publish->Read(&body);
    if (body.error == 0) return;
    // A partly read attribute is not kept: after an error the member is null, which the destructor
    // also accepts.
    KxOaBase::Release(m_publish);
    m_publish = nullptr;
}

KxOpZorPublishWriteChunk::KxOpZorPublishWriteChunk(KxUWriteChunkStream* owner, const char* chunkName,
                                                   KxOaExPublishAttribute* publish)
    : KxUWriteChunk(owner, chunkName), publish(publish) {
    // The chunk holds its own count from here to its destructor, so the attribute outlives a
    // caller that lets go before the body is written.
    if (publish) publish->AddRef();
}

KxOpZorPublishWriteChunk::~KxOpZorPublishWriteChunk() {
    if (publish) KxOaBase::Release(publish);
}

void KxOpZorPublishWriteChunk::WriteBody(KxUWriteStream& body) {
    if (!publish) {
        body.SetError(kZorBadData);
        return;
    }
    publish->Write(&body);
}

// ---- The geometry chunk ----

KxOglGeometry* KxOpZorGeometryReadChunk::ReadPage(uint32_t page, bool noWait, int32_t* status) {
    *status = kZorFailed;
    // A stored reference may name a page the chunk does not have: it reads as failed.
    if (page == 0 || int64_t(page) > int64_t(GetCount())) return nullptr;
    // Declared at function level so that the dictionary stays set from the opening of the
    // sub-chunk through the node's read to EndSubChunk, and is cleared on each return.
    ZorDictionaryScope dictionary(ZorReadZlib(owner), true);
    bool pending = false;
    int32_t code = 0;
    // Page numbers start at 1 and sub-chunks at 0, so page 5 is sub-chunk 4. Page 0 was turned
    // away above, which keeps the subtraction from wrapping.
    KxUReadStream* in = BeginSubChunk(int32_t(page - 1), !noWait, &pending, &code);
    if (!in) {
        *status = code == kZorCallAgain ? kZorCallAgain : pending ? 1 : kZorFailed;
        return nullptr;
    }
    KxOglNode* node = KxOglNode::ReadTyped(in, KxOglGeometry::GetClassType());
    // Called even when no node came back, because the sub-chunk was opened and must be closed
    // before another page can be read.
    const bool ended = EndSubChunk();
    if (!node) return nullptr;
    if (!ended) {
        // The node was read but its sub-chunk did not end properly. No count was taken here, so it
        // is freed only if nothing else refers to it.
        KxOglNode::ReleaseIfUnreferenced(node);
        return nullptr;
    }
    *status = 0;
    // Handed over without a count taken here; a caller that keeps the geometry adds its own, as
    // the load-all visitor does.
    return static_cast<KxOglGeometry*>(node);
}

bool KxOpZorGeometryReadChunk::OpenHeader() {
    // The header may be what is read first from this chunk, so it needs the same dictionary as the
    // pages; each entry point of this class that reads sets it for itself.
    ZorDictionaryScope dictionary(ZorReadZlib(owner), true);
    return EnsureHeader();
}

void KxOpZorGeometryReadChunk::ReadBody(KxUReadStream& body) {
    ZorDictionaryScope dictionary(ZorReadZlib(owner), true);
    KxUMultiReadChunk::ReadBody(body);
}

bool KxOpZorGeometryReadChunk::CopyLocalPages(KxUProgress* progress, double base, double scale) {
    ZorDictionaryScope dictionary(ZorReadZlib(owner), true);
    return CopyLocal(progress, base, scale);
}

namespace {

// Gives every reference without geometry the geometry of its page, each page read once: those of
// the hierarchy's shapes and those of the model tree's geometry pieces, which the chunks of the
// partition's pieces read as objects of their own.
class ZorLoadAllVisitor : public KxOcVisitor {
public:
    explicit ZorLoadAllVisitor(KxOpZorGeometryReadChunk* chunk) : m_chunk(chunk) {}
    // Releases the one count per page that Load took when it stored the geometry in the
    // dictionary.
    ~ZorLoadAllVisitor() override {
        for (KxUDictIter* it = KxUDictIter::Begin(m_read); it; KxUDictIter::Next(it))
            KxOglNode::Release(static_cast<KxOglNode*>(it->Value()));
    }
    ZorLoadAllVisitor(const ZorLoadAllVisitor&) = delete;
    ZorLoadAllVisitor& operator=(const ZorLoadAllVisitor&) = delete;

    void VisitShape(KxOcShape* shape) override { Load(static_cast<KxOaCoreShape*>(shape)->geometryRef); }

    // The piece's unit is ignored: it only matters when a page is written, where it scales the
    // precision.
    void VisitNodes(KxOaNode* node) {
        KxUDict groups;
        KxOpZorForEachPieceReference(node, &groups, -1,
                                     [this](KxOglGeomRef* reference, int32_t) { Load(reference); });
    }

    bool failed = false;

private:
    void Load(KxOglGeomRef* reference) {
        // References that already have geometry are left alone, which also covers one reached
        // through both the hierarchy and the model tree. After the first failure the walk goes on
        // but loads nothing more.
        if (!reference || reference->PeekGeometry() || failed) return;
        // A reference that never was paged has nothing to load.
        if (!reference->GetPageFile() && reference->GetPageIndex() == 0) return;
        const uint32_t page = reference->GetPageIndex();
        void* known = nullptr;
        KxOglGeometry* geometry = nullptr;
        // Two references to page 7 end up with the same geometry object: the first reads the page,
        // the second finds it here.
        if (m_read.FindInt(page, &known)) {
            geometry = static_cast<KxOglGeometry*>(known);
        } else {
            int32_t status = 0;
            geometry = m_chunk->ReadPage(page, false, &status);
            if (!geometry) {
                failed = true;
                return;
            }
            // The dictionary's own count keeps the geometry alive for later references to the same
            // page, until the visitor is destroyed.
            geometry->AddRef();
            m_read.AddInt(page, geometry);
        }
        // Once the geometry is in place the paged copy and the page source are given up, so the
        // reference no longer depends on the page file.
        reference->SetGeometry(geometry);
        reference->DropPageCopy();
        reference->SetPageSource(nullptr);
    }

    KxOpZorGeometryReadChunk* m_chunk;
    KxUDict m_read;  // page -> geometry, counted
};

}  // namespace

// Loads every page the partition uses at once. The hierarchy is optional, as the model tree is
// walked in either case; without a partition there is nothing to fill and no error is raised.
void KxOpZorGeometryReadChunk::ReadSubChunks() {
    KxOaPartition* partition = scene ? scene->GetPartition() : nullptr;
    if (!partition) return;
    ZorLoadAllVisitor visitor(this);
    if (partition->GetHierarchy()) partition->GetHierarchy()->Accept(&visitor, 0, nullptr);
    visitor.VisitNodes(partition);
    if (visitor.failed) stream.SetError(kZorBadData);
}

void KxOpZorGeometryWriteChunkVisitor::VisitShape(KxOcShape* visited) {
    auto* shape = static_cast<KxOaCoreShape*>(visited);
    KxOglGeomRef* reference = shape->geometryRef;
    if (!reference) return;
    // One visitor class serves both passes: collecting gives out page numbers before the write,
    // renumbering points the references at them afterwards.
    if (mode == eRenumber) {
        Renumber(reference);
        return;
    }
    // Number gives 0 for something that already has a page, so each page is listed once. The two
    // arrays run in parallel and must grow together.
    if (const uint32_t number = Number(reference)) {
        shapes.PushBack(shape);
        pages.PushBack(int32_t(number));
    }
}

void KxOpZorGeometryWriteChunkVisitor::CollectModelTree(KxOaNode* root) {
    KxUDict groups;
    KxOpZorForEachPieceReference(root, &groups, -1, [this](KxOglGeomRef* reference, int32_t unit) {
        if (const uint32_t number = Number(reference)) {
            pieces.PushBack(reference);
            piecePages.PushBack(int32_t(number));
            // The unit comes from the walk, because a bare reference has no shape whose links
            // could be followed up to a partition.
            pieceUnits.PushBack(unit);
        }
    });
}

uint32_t KxOpZorGeometryWriteChunkVisitor::Number(KxOglGeomRef* reference) {
    KxOglGeomPageFile* source = reference->GetPageFile();
    const uint32_t page = reference->GetPageIndex();
    // The first choice is to identify a page by its old file and number, which needs no geometry
    // in memory. Pages already in the target file skip this and go by their geometry object.
    if (source && page != 0 && source != pageFile) {
        const uint32_t number = table->AddPart(source, page);
        // Seen before, or a page its file does not have: the geometry object decides.
        if (number != 0 || table->FindPart(source, page) != 0) return number;
    }
    if (KxOglGeometry* geometry = reference->PeekGeometry()) {
        // A page written before under its geometry object is not written again.
        return table->AddScene(geometry);
    }
    // Nothing to write: the page stays empty and the save is noted as incomplete.
    KxUPageOut::SetFailureNote(u"KxOpZorGeometryWriteChunk:Add");
    // The reference itself serves as the key, so Renumber can still find the number of the empty
    // page by the same reference.
    return table->AddScene(reference);
}

void KxOpZorGeometryWriteChunkVisitor::Renumber(KxOglGeomRef* reference) {
    KxOglGeomPageFile* source = reference->GetPageFile();
    // Already moved to the new file, by this pass or before it. Looking it up again would take its
    // new number for an old one.
    if (source == pageFile && pageFile) return;
    const uint32_t page = reference->GetPageIndex();
    // The lookups follow the order in which Number assigned pages: old file and page, then
    // geometry object, then the reference itself. With no match the reference is left as it was.
    uint32_t number = source && page != 0 ? table->FindPart(source, page) : 0;
    if (number == 0 && reference->PeekGeometry()) number = table->FindScene(reference->PeekGeometry());
    if (number == 0) number = table->FindScene(reference);
    if (number == 0) return;
    reference->SetPageSource(pageFile);
    reference->SetPageIndex(number);
}

void KxOpZorGeometryWriteChunkVisitor::RenumberModelTree(KxOaNode* root) {
    KxUDict groups;
    KxOpZorForEachPieceReference(root, &groups, -1,
                                 [this](KxOglGeomRef* reference, int32_t) { Renumber(reference); });
}

KxOpZorGeometryWriteChunk::KxOpZorGeometryWriteChunk(KxUWriteChunkStream* owner, const char* chunkName,
                                                     KxOpZorDocumentScene* scene)
    : KxUMultiWriteChunk(owner, chunkName), scene(scene) {
    SetSegmentSize(kSegmentSize);
}

// Returns what can be stored at this version, with a count the caller must release, or null for
// null. At version 95 a text node becomes an empty strip set; at 231 an external geometry is
// replaced by the vertex array generated from its primitives, or by an empty strip set if none
// results.
KxOglGeometry* KxOpZorGeometryWriteChunk::ConvertForVersion(KxOglGeometry* geometry, int32_t version) {
    const bool text = ZorIsType(geometry, KxOglTextNode::GetClassType()) && version < kZorTextFrom;
    const bool parametric = (ZorIsType(geometry, KxOglParametricCircle::GetClassType()) ||
                             ZorIsType(geometry, KxOglParametricCylinder::GetClassType())) &&
                            version < kZorParametricFrom;
    const bool external =
        ZorIsType(geometry, KxOglExternalGeometry::GetClassType()) && version < kZorExternalFrom;
    KxOglGeometry* converted = nullptr;
    if (parametric || external) {
        KxOaVertexArrayGenerator generator;
        generator.attributeFlags = geometry->GetAttributeFlags();
        generator.Reset();
        geometry->EmitPrimitives(&generator);
        generator.Flush();
        converted = generator.GetVertexArray();
        // Counted while the generator is still in scope, so the array does not depend on the
        // generator's lifetime.
        if (converted) converted->AddRef();
    } else if (!text) {
        if (geometry) geometry->AddRef();
        return geometry;
    }
    if (!converted) {
        converted = new KxOglTriStripSet;
        converted->AddRef();
    }
    return converted;
}

// The load queue's callback, with the chunk as owner. Only phase 0 writes; other phases report
// success without doing anything.
int32_t KxOpZorGeometryWriteChunk::WriteQueued(int32_t phase, KxOaGeometryLoadEntry* entry, void* owner) {
    if (phase != 0) return 1;
    return static_cast<KxOpZorGeometryWriteChunk*>(owner)->WriteShape(entry->shape) ? 1 : 0;
}

bool KxOpZorGeometryWriteChunk::WriteShape(KxOaCoreShape* shape) {
    void* found = nullptr;
    // A shape without an entry was not given a page in the collecting pass, so there is nothing to
    // write and that is no failure.
    if (!m_pageOf.FindInt(uintptr_t(shape), &found)) return true;
    // The dictionary stores the page number itself in the pointer value, not the address of
    // anything.
    const int32_t page = int32_t(uintptr_t(found));
    // Pages whose geometry could not be had stay empty, so that every later page keeps its place.
    while (m_written + 1 < page)
        if (!WritePage(nullptr, -1)) return false;
    // Pages are written strictly in sequence. With 2 written, a shape for page 5 first writes 3
    // and 4 empty, then its own; a shape whose page has already gone by is skipped here.
    if (m_written + 1 != page) return true;
    KxOglGeomRef* reference = shape->geometryRef;
    return WritePage(reference ? reference->PeekGeometry() : nullptr, ZorShapeUnit(shape));
}

// The same page order as WriteShape, but for a reference without a shape, whose geometry is
// fetched here and not by the load queue.
bool KxOpZorGeometryWriteChunk::WritePiece(KxOglGeomRef* reference, int32_t page, int32_t unit) {
    while (m_written + 1 < page)
        if (!WritePage(nullptr, -1)) return false;
    if (m_written + 1 != page) return true;
    // Held for this page only: a tree of many geometries need not stay in memory while it is saved.
    KxOglGeometry* geometry = reference->AcquireGeometry();
    if (!geometry) KxUPageOut::SetFailureNote(u"KxOpZorGeometryWriteChunk:Add");
    const bool ok = WritePage(geometry, unit);
    // Paired with the acquire above, whether or not the page was written.
    reference->ReleaseGeometry(geometry);
    return ok;
}

bool KxOpZorGeometryWriteChunk::WritePage(KxOglGeometry* geometry, int32_t unit) {
    KxUWriteStream* out = BeginSubChunk();
    if (!out) {
        // Lets WriteBody tell a failed write from geometry that could not be loaded, which is only
        // noted.
        m_writeFailed = true;
        return false;
    }
    KxOglDB* database = KxOglDB::Get(*out);
    // The precision is scaled for each page, since shapes may sit under partitions with different
    // units: a setting of 0.001 with a conversion factor of 1000 gives 1 in use. The setting
    // itself is not changed.
    if (database && database->compression.coordPrecision != 0) {
        database->compression.coordPrecisionInUse =
            unit < 0 ? database->compression.coordPrecision
                     : float(double(database->compression.coordPrecision) *
                             KxOaUnit::GetLinearConversion(KxOaUnit::eMetres, unit));
    }
    KxOglGeometry* written = geometry ? ConvertForVersion(geometry, out->schemaVersion) : nullptr;
    // Also called for null, so that an empty page still takes up a sub-chunk and the pages after
    // it keep their numbers.
    KxOglNode::WriteTyped(out, written);
    if (written) KxOglNode::Release(written);
    ++m_written;
    if (EndSubChunk() >= 0) return true;
    m_writeFailed = true;
    return false;
}

// Works in three steps: number the geometry the partition uses, write one sub-chunk per number,
// then point the references at the new page file. The write state and page file must be on the
// scene beforehand.
void KxOpZorGeometryWriteChunk::WriteBody(KxUWriteStream& body) {
    KxOaPartition* partition = ZorPartitionOrFail(scene, body);
    KxOpGeomChunkPageFile* pageFile = scene ? scene->GetWritePageFile() : nullptr;
    if (!partition || !scene->writeState || !pageFile) {
        body.SetError(kZorBadData);
        return;
    }
    KxOpZorGeometryWriteChunkVisitor collect(KxOpZorGeometryWriteChunkVisitor::eCollect, scene->writeState,
                                             pageFile);
    if (partition->GetHierarchy()) partition->GetHierarchy()->Accept(&collect, 0, nullptr);
    collect.CollectModelTree(partition);
    KxUZFilter* zlib = ZorWriteZlib(owner);
    // Remembered because the filter belongs to the whole stream; it is restored before the error
    // return below, so later chunks are compressed as before on either outcome.
    const int32_t strategy = zlib ? zlib->GetStrategy() : 0;
    if (zlib && KxUOptionSet::GetGlobalBool("model.zor.use_huffman_only")) zlib->SetStrategy(kZorHuffmanOnly);
    bool ok = false;
    {
        // One geometry per sub-chunk whatever model.zor.use_single_geom_stream says: every page
        // numbered must be readable on its own.
        ZorDictionaryScope dictionary(zlib, KxUOptionSet::GetGlobalBool("model.zor.use_geom_dict"));
        const int32_t shapeCount = collect.shapes.GetLength();
        // The number of sub-chunks is fixed here, before any is written, so the body has to
        // produce exactly this many; the fill-up at the end supplies empty ones for what is left.
        const int32_t count = shapeCount + collect.pieces.GetLength();
        ok = Begin(count);
        m_written = 0;
        m_writeFailed = false;
        // Filled before anything is queued, because adding a shape may already call back into
        // WriteShape, which looks its page up here.
        for (int32_t i = 0; i < shapeCount; ++i)
            m_pageOf.AddInt(uintptr_t(collect.shapes.GetAt(i)),
                            reinterpret_cast<void*>(uintptr_t(collect.pages[i])));
        KxOaGeometryLoadQueue queue(0, WriteQueued, this, kQueueLimit);
        for (int32_t i = 0; i < shapeCount && ok; ++i) queue.Add(collect.shapes.GetAt(i), 0, 0, nullptr);
        while (queue.GetCount() > 0) {
            // If an eviction fails and the count has not moved, another try would do the same, so
            // the loop ends instead of running forever.
            const int32_t before = queue.GetCount();
            if (!queue.EvictOne(0, 0) && queue.GetCount() == before) break;
        }
        // A queue held up by a failed write (a full disk among them) is the save's write error;
        // only geometry that could not be had is missing data.
        if (queue.GetCount() > 0 && !m_writeFailed)
            KxUPageOut::SetFailureNote(u"KxOpZorGeometryWriteChunk:Process");
        ok = ok && !m_writeFailed;
        queue.Clear();
        // Pieces come after the shapes, as they did when numbers were given out; WritePiece can
        // only move forward through the pages.
        for (int32_t i = 0; i < collect.pieces.GetLength() && ok; ++i)
            ok = WritePiece(collect.pieces.GetAt(i), collect.piecePages[i], collect.pieceUnits[i]);
        while (ok && m_written < count) ok = WritePage(nullptr, -1);
        m_pageOf.Clear();
        // End stands first in the expression so that it runs even after a failed page.
        ok = End() && ok;
    }
    if (zlib) zlib->SetStrategy(strategy);
    if (!ok) {
        body.SetError(kZorBadData);
        return;
    }
    if (body.error != 0) return;
    // Reached only when all pages are written. After a failure the references keep their old page
    // files and numbers, so the model in memory can still load its geometry from there.
    KxOpZorGeometryWriteChunkVisitor renumber(KxOpZorGeometryWriteChunkVisitor::eRenumber, scene->writeState,
                                              pageFile);
    partition->GetHierarchy()->Accept(&renumber, 0, nullptr);
    // The model tree's pieces, which the next document stores, name the same pages.
    renumber.RenumberModelTree(partition);
    scene->writeFlag = 1;
}

// ---- The page file ----

KxOpGeomChunkPageFile::KxOpGeomChunkPageFile(KxOpZorStreamHolder* holder, int32_t chunkIndex)
    : m_chunkIndex(chunkIndex) {
    SetHolder(holder, chunkIndex);
}

KxOpGeomChunkPageFile::~KxOpGeomChunkPageFile() {
    if (m_holder) m_holder->Release();
}

void KxOpGeomChunkPageFile::SetHolder(KxOpZorStreamHolder* holder, int32_t chunkIndex) {
    // The new holder gets its use before the old one is released, so setting the same holder
    // again, perhaps with another chunk index, does not let it go in between.
    if (holder) holder->AddUse();
    if (m_holder) m_holder->Release();
    m_holder = holder;
    m_chunkIndex = chunkIndex;
}

KxOpZorGeometryReadChunk* KxOpGeomChunkPageFile::GetChunk() const {
    KxOpZorReadChunkStream* stream = m_holder ? m_holder->stream : nullptr;
    // The stream may be gone or have fewer chunks than expected, and the chunk at the index may be
    // of another kind; each case gives null, which the callers treat as no pages.
    if (!stream || m_chunkIndex < 0 || m_chunkIndex >= stream->GetChunkCount()) return nullptr;
    return dynamic_cast<KxOpZorGeometryReadChunk*>(stream->GetChunk(m_chunkIndex));
}

// The references read before the geometry chunk is opened check their pages against it: its
// index is read on first need.
int32_t KxOpGeomChunkPageFile::GetEntryCount() {
    KxOpZorGeometryReadChunk* chunk = GetChunk();
    // A missing chunk or a header that cannot be read counts as 0 entries, so no stored page
    // number passes a check against it.
    return chunk && chunk->OpenHeader() ? chunk->GetCount() : 0;
}

void KxOpGeomChunkPageFile::RequestPageIn(int32_t page) {
    KxOpZorGeometryReadChunk* chunk = GetChunk();
    // Valid pages run from 1 to the count, and the prefetch takes an index from 0: with 10 pages,
    // page 10 asks for sub-chunk 9.
    if (chunk && page > 0 && page <= chunk->GetCount()) chunk->PrefetchSubChunk(page - 1);
}

void KxOpGeomChunkPageFile::OnPageOut() {
    KxOpZorReadChunkStream* stream = m_holder ? m_holder->stream : nullptr;
    // A stream that does not come from a URL has no manager to pump, and the call then does
    // nothing.
    KxUFileURL* url = stream && stream->sink.file ? stream->sink.file->GetURL() : nullptr;
    if (url && url->manager) url->manager->Pump();
}

void KxOpGeomChunkPageFile::OnEntryState(int32_t page, int32_t state) {
    KxOpZorGeometryReadChunk* chunk = GetChunk();
    if (chunk && page > 0 && page <= chunk->GetCount()) chunk->AdjustBytesRead(page - 1, state);
}

bool KxOpGeomChunkPageFile::ServicePending() {
    KxUFileURLImpl* urls = KxUFileURLImpl::Get();
    return urls && urls->Idle();
}

void KxOpGeomChunkPageFile::ClearPendingRequest() {
    if (KxUFileURLImpl* urls = KxUFileURLImpl::Get()) urls->ClearBackgroundPending();
}

void* KxOpGeomChunkPageFile::LoadItem(int32_t page, int32_t noWait, int32_t* status) {
    // Set to failed before the checks, so an early return still reports a defined status. The
    // pointer itself may be null.
    if (status) *status = kZorFailed;
    KxOpZorGeometryReadChunk* chunk = GetChunk();
    // Negative pages are turned away before the cast to unsigned below; the upper limit is checked
    // by ReadPage.
    if (!chunk || page < 1 || !chunk->SetProgress(nullptr, 0, 1)) return nullptr;
    int32_t read = kZorFailed;
    KxOglGeometry* geometry = chunk->ReadPage(uint32_t(page), noWait != 0, &read);
    if (status) *status = read;
    return geometry;
}

int32_t KxOpGeomChunkPageFile::WriteNode(void*) {
    return 0;
}

void KxOpGeomChunkPageFile::OnReferenceRead(KxOglGeomRef*) {}

void KxOpGeomChunkPageFile::Touch(KxOglGeomRef* reference) {
    // The paged copy is dropped while the page file is sure to exist; nothing may use this object
    // after the next call.
    reference->DropPageCopy();
    // Last: the reference may hold the last count of this page file.
    reference->SetPageSource(nullptr);
}

const char16_t* KxOpGeomChunkPageFile::GetSourcePath() const {
    return m_holder ? m_holder->path.GetData() : nullptr;
}

KxUReadStream* KxOpGeomChunkPageFile::GetReadStream() const {
    return m_holder && m_holder->stream ? &m_holder->stream->stream : nullptr;
}

KxOglDB* KxOpGeomChunkPageFile::GetDatabase() const {
    return m_holder && m_holder->stream ? m_holder->stream->graphics : nullptr;
}
