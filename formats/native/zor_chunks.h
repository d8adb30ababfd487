#pragma once
#include <cstdint>

#include "formats/scenes/scene.h"
#include "graphics/geometry/compress.h"
#include "graphics/geometry/geom_page_file.h"
#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/chunk_stream.h"
#include "storage/multi_chunk.h"
#include "viewer/visitor.h"

class KxOaCoreShape;
struct KxOaGeometryLoadEntry;
class KxOaExPublishAttribute;
class KxOaNode;
class KxOglGeomRef;
class KxUProgress;
class KxOglGeometry;
class KxOpGeomChunkPageFile;
class KxOpGeomIndexTable;
class KxOpZorStreamHolder;
class KxOaPartitionPropsReadChunkImpl;
class KxOaPartitionPropsWriteChunk;
class KxOglSharedNodeTable;

// Names of the document chunks. All but the publish chunk and a converted-model cache's own chunk
// carry the sheet prefix.
struct KX_API KxOpZorChunkNames {
    static constexpr const char* kPartition = "KxOpZorPartition";
    static constexpr const char* kLogicalHierarchy = "KxOpZorLogicalHierarchy";
    static constexpr const char* kSpatialHierarchy = "KxOpZorSpatialHierarchy";
    static constexpr const char* kFragments = "KxOpZorFragments";
    static constexpr const char* kSharedNodes = "KxOpZorSharedNodes";
    static constexpr const char* kStats = "KxOpZorStats";
    static constexpr const char* kGeometryCompress = "KxOpZorGeometryCompress";
    static constexpr const char* kPublish = "KxOpZorPublish";
    static constexpr const char* kGeometry = "KxOpZorGeometry";
    static constexpr const char* kPartitionProps = "KxOaPartitionProps";
    static constexpr const char* kCache = "KxOpDBCache";
};

// A scene read from or written to a native document, with what the document chunks keep beside
// the partition and the elements: the geometry compression settings, the statistics text and the
// state a save leaves on it. The native scene classes derive from it.
class KX_API KxOpZorDocumentScene : public KxOpScene {
public:
    explicit KxOpZorDocumentScene(const char* name) : KxOpScene(name) {}

    // Null clears the text; the scene then reports no statistics.
    void SetStatistics(const char16_t* text);
    const char16_t* GetStatistics() const { return m_statistics.GetData(); }
    bool HasStatistics() const { return m_hasStatistics != 0; }

    // The page file of the save in hand, through which the written geometry is paged from the
    // new file once the scene is bound to it; counted.
    void SetWritePageFile(KxOpGeomChunkPageFile* pageFile);
    KxOpGeomChunkPageFile* GetWritePageFile() const { return m_writePageFile; }
    ~KxOpZorDocumentScene() override;  // releases the write page file

    KxOglCompressSettings compression;
    KxOpGeomIndexTable* writeState = nullptr;  // the save's page numbering; not owned
    int32_t writeFlag = 0;                     // the geometry writer renumbered the references

private:
    KxUString m_statistics;
    int32_t m_hasStatistics = 0;
    KxOpGeomChunkPageFile* m_writePageFile = nullptr;
};

// ---- The partition and its pieces ----

// The partition as one object reference: its record, without the pieces that have chunks of their
// own. Read, the partition becomes the scene's.
class KX_API KxOpZorPartitionReadChunk : public KxUReadChunk {
public:
    KxOpZorPartitionReadChunk(KxUReadChunkStream* owner, const char* chunkName, KxOpZorDocumentScene* scene)
        : KxUReadChunk(owner, chunkName), scene(scene) {}
    void ReadBody(KxUReadStream& body) override;

    KxOpZorDocumentScene* scene;  // not owned
};

class KX_API KxOpZorPartitionWriteChunk : public KxUWriteChunk {
public:
    KxOpZorPartitionWriteChunk(KxUWriteChunkStream* owner, const char* chunkName, KxOpZorDocumentScene* scene)
        : KxUWriteChunk(owner, chunkName), scene(scene) {}
    void WriteBody(KxUWriteStream& body) override;
    // What the partition holds in memory, counted compactly.
    uint64_t GetSizeEstimate() override;

    KxOpZorDocumentScene* scene;  // not owned
};

// The model tree of the scene's partition. With a property chunk opened for paging, the pageable
// attributes stay in that chunk and are read on demand.
class KX_API KxOpZorLogicalHierarchyReadChunk : public KxUReadChunk {
public:
    KxOpZorLogicalHierarchyReadChunk(KxUReadChunkStream* owner, const char* chunkName,
                                     KxOpZorDocumentScene* scene)
        : KxUReadChunk(owner, chunkName), scene(scene) {}
    void ReadBody(KxUReadStream& body) override;

    KxOpZorDocumentScene* scene;                       // not owned
    KxOaPartitionPropsReadChunkImpl* props = nullptr;  // owned by the stream
};

class KX_API KxOpZorLogicalHierarchyWriteChunk : public KxUWriteChunk {
public:
    KxOpZorLogicalHierarchyWriteChunk(KxUWriteChunkStream* owner, const char* chunkName,
                                      KxOpZorDocumentScene* scene, const KxOaPartitionPropsWriteChunk* props)
        : KxUWriteChunk(owner, chunkName), scene(scene), props(props) {}
    void WriteBody(KxUWriteStream& body) override;

    KxOpZorDocumentScene* scene;                // not owned
    const KxOaPartitionPropsWriteChunk* props;  // the save's property chunk, or null
};

// The culling hierarchy of the scene's partition. A stored object that is no traversable is error
// 16, and the partition gets a hierarchy built from its model tree instead.
class KX_API KxOpZorSpatialHierarchyReadChunk : public KxUReadChunk {
public:
    KxOpZorSpatialHierarchyReadChunk(KxUReadChunkStream* owner, const char* chunkName,
                                     KxOpZorDocumentScene* scene)
        : KxUReadChunk(owner, chunkName), scene(scene) {}
    void ReadBody(KxUReadStream& body) override;

    KxOpZorDocumentScene* scene;  // not owned
};

class KX_API KxOpZorSpatialHierarchyWriteChunk : public KxUWriteChunk {
public:
    KxOpZorSpatialHierarchyWriteChunk(KxUWriteChunkStream* owner, const char* chunkName,
                                      KxOpZorDocumentScene* scene)
        : KxUWriteChunk(owner, chunkName), scene(scene) {}
    void WriteBody(KxUWriteStream& body) override;

    KxOpZorDocumentScene* scene;  // not owned
};

// The core shapes of the scene's partition: an int32 count and the shapes.
class KX_API KxOpZorFragmentsReadChunk : public KxUReadChunk {
public:
    KxOpZorFragmentsReadChunk(KxUReadChunkStream* owner, const char* chunkName, KxOpZorDocumentScene* scene)
        : KxUReadChunk(owner, chunkName), scene(scene) {}
    void ReadBody(KxUReadStream& body) override;

    KxOpZorDocumentScene* scene;  // not owned
};

class KX_API KxOpZorFragmentsWriteChunk : public KxUWriteChunk {
public:
    KxOpZorFragmentsWriteChunk(KxUWriteChunkStream* owner, const char* chunkName, KxOpZorDocumentScene* scene)
        : KxUWriteChunk(owner, chunkName), scene(scene) {}
    void WriteBody(KxUWriteStream& body) override;

    KxOpZorDocumentScene* scene;  // not owned
};

// The partition's GUID store (read by the element layer's GUID-store chunk).
class KX_API KxOpZorGuidStoreWriteChunk : public KxUWriteChunk {
public:
    KxOpZorGuidStoreWriteChunk(KxUWriteChunkStream* owner, const char* chunkName, KxOpZorDocumentScene* scene)
        : KxUWriteChunk(owner, chunkName), scene(scene) {}
    void WriteBody(KxUWriteStream& body) override;

    KxOpZorDocumentScene* scene;  // not owned
};

// ---- Document-wide records ----

// The graphics nodes that geometry refers to by index: read into the table given (the read
// stream's graphics database's), written from the write stream's database while it is in index
// mode.
class KX_API KxOpZorSharedNodesReadChunk : public KxUReadChunk {
public:
    KxOpZorSharedNodesReadChunk(KxUReadChunkStream* owner, const char* chunkName, KxOglSharedNodeTable* table)
        : KxUReadChunk(owner, chunkName), table(table) {}
    void ReadBody(KxUReadStream& body) override;

    KxOglSharedNodeTable* table;  // not owned
};

class KX_API KxOpZorSharedNodesWriteChunk : public KxUWriteChunk {
public:
    KxOpZorSharedNodesWriteChunk(KxUWriteChunkStream* owner, const char* chunkName)
        : KxUWriteChunk(owner, chunkName) {}
    void WriteBody(KxUWriteStream& body) override;
};

// The scene's statistics text, one wide string.
class KX_API KxOpZorStatsReadChunk : public KxUReadChunk {
public:
    KxOpZorStatsReadChunk(KxUReadChunkStream* owner, const char* chunkName, KxOpZorDocumentScene* scene)
        : KxUReadChunk(owner, chunkName), scene(scene) {}
    void ReadBody(KxUReadStream& body) override;
    void DescribeContents(KxUString& text) override;  // the statistics text

    KxOpZorDocumentScene* scene;  // not owned
};

class KX_API KxOpZorStatsWriteChunk : public KxUWriteChunk {
public:
    KxOpZorStatsWriteChunk(KxUWriteChunkStream* owner, const char* chunkName, KxOpZorDocumentScene* scene)
        : KxUWriteChunk(owner, chunkName), scene(scene) {}
    void WriteBody(KxUWriteStream& body) override;

    KxOpZorDocumentScene* scene;  // not owned
};

// The scene's geometry compression settings, enciphered under the format's fixed key. Reading or
// writing them also makes them the settings of the stream's graphics database, which the geometry
// that follows is coded with.
class KX_API KxOpZorGeometryCompressReadChunk : public KxUReadChunk {
public:
    KxOpZorGeometryCompressReadChunk(KxUReadChunkStream* owner, const char* chunkName,
                                     KxOpZorDocumentScene* scene);
    void ReadBody(KxUReadStream& body) override;
    // The flag names and the four precisions, the chunk read first when it was not.
    void DescribeContents(KxUString& text) override;

    KxOpZorDocumentScene* scene;  // not owned
};

class KX_API KxOpZorGeometryCompressWriteChunk : public KxUWriteChunk {
public:
    KxOpZorGeometryCompressWriteChunk(KxUWriteChunkStream* owner, const char* chunkName,
                                      KxOpZorDocumentScene* scene);
    void WriteBody(KxUWriteStream& body) override;

    KxOpZorDocumentScene* scene;  // not owned
};

// The publish information: read into an attribute the chunk holds (one reference, released with
// the chunk); written from the attribute given, which the chunk holds the same way.
class KX_API KxOpZorPublishReadChunk : public KxUReadChunk {
public:
    KxOpZorPublishReadChunk(KxUReadChunkStream* owner, const char* chunkName)
        : KxUReadChunk(owner, chunkName) {}
    ~KxOpZorPublishReadChunk() override;
    void ReadBody(KxUReadStream& body) override;

    // Null until a read succeeded.
    KxOaExPublishAttribute* GetPublishInformation() const { return m_publish; }

private:
    KxOaExPublishAttribute* m_publish = nullptr;  // one reference
};

class KX_API KxOpZorPublishWriteChunk : public KxUWriteChunk {
public:
    KxOpZorPublishWriteChunk(KxUWriteChunkStream* owner, const char* chunkName,
                             KxOaExPublishAttribute* publish);
    ~KxOpZorPublishWriteChunk() override;
    void WriteBody(KxUWriteStream& body) override;

    KxOaExPublishAttribute* publish;  // one reference
};

// ---- The geometry chunk ----

// One geometry per sub-chunk; page n is sub-chunk n - 1. The preset dictionary of the stream's
// zlib stage is 8 zero bytes while a page is read.
class KX_API KxOpZorGeometryReadChunk : public KxUMultiReadChunk {
public:
    KxOpZorGeometryReadChunk(KxUReadChunkStream* owner, const char* chunkName, KxOpZorDocumentScene* scene)
        : KxUMultiReadChunk(owner, chunkName), scene(scene) {}

    // The geometry of a page (not counted for the caller), or null with the status: 0 read, 1 not
    // yet available (noWait, bytes still on their way), 2 failed (also page 0 and pages past the
    // sub-chunks), 3 the segment reader asks to be called again.
    KxOglGeometry* ReadPage(uint32_t page, bool noWait, int32_t* status);
    // Every reference of the partition's hierarchy without geometry gets its page's: a chunk read
    // whole backs no page file, so the references leave paging. A page that cannot be read fails
    // the chunk.
    void ReadSubChunks() override;
    // The index (EnsureHeader), the whole read and CopyLocal under the pages' dictionary, as the
    // segments of the pages may be decoded there.
    bool OpenHeader();
    void ReadBody(KxUReadStream& body) override;
    bool CopyLocalPages(KxUProgress* progress, double base, double scale);

    KxOpZorDocumentScene* scene;  // not owned
};

// Collects the geometry of the partition's hierarchy for writing (each geometry once, numbered in
// the save's table), or points the references at the pages written.
class KX_API KxOpZorGeometryWriteChunkVisitor : public KxOcVisitor {
public:
    enum Mode : int32_t { eCollect, eRenumber };

    KxOpZorGeometryWriteChunkVisitor(Mode mode, KxOpGeomIndexTable* table, KxOpGeomChunkPageFile* pageFile)
        : mode(mode), table(table), pageFile(pageFile) {}
    void VisitShape(KxOcShape* shape) override;
    // The model tree's geometry pieces, which a 2D sheet's hierarchy does not hold: collected
    // after the hierarchy's shapes (what these named already is not collected again).
    void CollectModelTree(KxOaNode* root);
    // Renumbers the model tree's geometry pieces as well.
    void RenumberModelTree(KxOaNode* root);

    Mode mode;
    KxOpGeomIndexTable* table;        // not owned
    KxOpGeomChunkPageFile* pageFile;  // the save's; not counted
    // Collected: the shapes to write, in page order, and their pages.
    KxUPtrVector<KxOaCoreShape> shapes;
    KxUIntVector pages;
    // Collected from the model tree: the references to write, in page order after every shape's,
    // their pages and the length unit of the nearest partition above each.
    KxUPtrVector<KxOglGeomRef> pieces;
    KxUIntVector piecePages;
    KxUIntVector pieceUnits;

private:
    // The new page of the reference's key, 0 when the key was numbered before.
    uint32_t Number(KxOglGeomRef* reference);
    void Renumber(KxOglGeomRef* reference);
};

// Writes every geometry of the scene's partition once, one per sub-chunk in page order, in
// segments of 64 KiB, at most 500 loaded at a time; then the references name their new pages in
// the save's page file. Geometry that cannot be had leaves the page-out failure note and an empty
// page; a failed write fails the chunk and leaves no note.
class KX_API KxOpZorGeometryWriteChunk : public KxUMultiWriteChunk {
public:
    static constexpr uint32_t kSegmentSize = 65536;
    static constexpr int32_t kQueueLimit = 500;

    KxOpZorGeometryWriteChunk(KxUWriteChunkStream* owner, const char* chunkName, KxOpZorDocumentScene* scene);
    void WriteBody(KxUWriteStream& body) override;

    // The geometry as a version writes it: older versions know neither text, parametric shapes
    // nor external geometry, which become triangle strips (empty when they give none). Counted for
    // the caller; the geometry itself, counted, when it needs no change.
    static KxOglGeometry* ConvertForVersion(KxOglGeometry* geometry, int32_t version);

    KxOpZorDocumentScene* scene;  // not owned

private:
    static int32_t WriteQueued(int32_t phase, KxOaGeometryLoadEntry* entry, void* owner);
    bool WriteShape(KxOaCoreShape* shape);
    // Empty pages up to page, then the reference's geometry (paged in for the write) there.
    bool WritePiece(KxOglGeomRef* reference, int32_t page, int32_t unit);
    bool WritePage(KxOglGeometry* geometry, int32_t unit);  // unit -1: none

    KxUDict m_pageOf;  // shape -> its page
    int32_t m_written = 0;
    bool m_writeFailed = false;  // a sub-chunk could not be written
};

// The page file over a document's geometry chunk: page n is sub-chunk n - 1, read on demand while
// the stream holder keeps the document open. Without holder (a save's, until the scene is bound
// to the new file) it has no pages.
class KX_API KxOpGeomChunkPageFile : public KxOglGeomPageFile {
public:
    // Takes one use of the holder (none for null).
    KxOpGeomChunkPageFile(KxOpZorStreamHolder* holder, int32_t chunkIndex);
    ~KxOpGeomChunkPageFile() override;  // releases the holder

    // Another holder (a use taken) and chunk index; the old holder is released.
    void SetHolder(KxOpZorStreamHolder* holder, int32_t chunkIndex);
    KxOpZorStreamHolder* GetHolder() const { return m_holder; }
    int32_t GetChunkIndex() const { return m_chunkIndex; }
    // The opened geometry chunk, or null.
    KxOpZorGeometryReadChunk* GetChunk() const;

    int32_t GetEntryCount() override;
    void RequestPageIn(int32_t page) override;
    void OnPageOut() override;
    void OnEntryState(int32_t page, int32_t state) override;
    bool ServicePending() override;
    void ClearPendingRequest() override;
    void* LoadItem(int32_t page, int32_t noWait, int32_t* status) override;
    int32_t WriteNode(void* object) override;
    void OnReferenceRead(KxOglGeomRef* reference) override;
    // The reference leaves paging: no page, no page file.
    void Touch(KxOglGeomRef* reference) override;

    const char16_t* GetSourcePath() const override;
    KxUReadStream* GetReadStream() const override;
    KxOglDB* GetDatabase() const override;

private:
    KxOpZorStreamHolder* m_holder = nullptr;
    int32_t m_chunkIndex;
};
