#pragma once
#include <cstdint>

#include "formats/scenes/scene.h"
#include "graphics/geometry/compress.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/chunk_stream.h"

class KxOaExPublishAttribute;
class KxOaPartitionPropsReadChunkImpl;
class KxOaPartitionPropsWriteChunk;
class KxOglSharedNodeTable;

// Names of the document chunks. All but the publish chunk carry the sheet prefix.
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

    KxOglCompressSettings compression;

private:
    KxUString m_statistics;
    int32_t m_hasStatistics = 0;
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
