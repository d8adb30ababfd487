// The document chunk bodies. The partition and its pieces are the partition's own records; the
// chunks only say which piece a chunk carries and where what was read goes. Every body is outside
// input: a chunk whose scene has no partition yet fails with 16 rather than guessing.
#include "formats/native/zor_chunks.h"

#include "graphics/appearance/shared_node_table.h"
#include "graphics/graphics_db.h"
#include "scene/base.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/publish_attribute.h"
#include "scene/stream_context.h"

namespace {

constexpr int32_t kZorBadData = 16;
// What the partition's size estimate counts: every category, strings by their records only.
constexpr uint32_t kZorPartitionSizeLevel = 7;

// The cipher key of the compression-settings chunk. It is part of the file format, the same in
// every copy of the program and in every file: it hides nothing and protects nothing; it only has
// to match between writer and reader.
constexpr char kZorCompressionKey[] = "KxOpZorGeometryCompress/settings";
static_assert(sizeof(kZorCompressionKey) == 33, "the compression key is 32 bytes");

void ZorSetCompressionKey(KxUChunk* chunk) {
    chunk->keyText.Assign(kZorCompressionKey);
    chunk->keyEncoding = 0;
}

// The scene's partition, or error 16 when there is none to read into or write from.
KxOaPartition* ZorPartitionOrFail(KxOpZorDocumentScene* scene, KxUStreamSettings& body) {
    KxOaPartition* partition = scene ? scene->GetPartition() : nullptr;
    if (!partition) body.SetError(kZorBadData);
    return partition;
}

struct ZorCompressFlagName {
    uint32_t flag;
    const char16_t* name;
};

constexpr ZorCompressFlagName kZorCompressFlagNames[] = {
    {kKxOglCompressCoords, u"COORDS"},           {kKxOglCompressNormals, u"NORMALS"},
    {kKxOglCompressColours, u"COLOURS"},         {kKxOglCompressTexCoords, u"TEXCOORDS"},
    {kKxOglCompressStripLengths, u"STRIP_LENS"}, {kKxOglCompressIndices, u"INDICES"},
};

}  // namespace

// ---- The scene ----

void KxOpZorDocumentScene::SetStatistics(const char16_t* text) {
    m_statistics.Assign(text);
    m_hasStatistics = text ? 1 : 0;
}

// ---- The partition and its pieces ----

void KxOpZorPartitionReadChunk::ReadBody(KxUReadStream& body) {
    KxOaStreamContext* context = KxOaStreamContext::Get(body);
    KxOaStreamContext::SetPartition(context, nullptr);
    KxOaBase* read = KxOaReadObjectOfKind(&body, KxOaPartition::GetClassType());
    if (read && body.error == 0 && scene) {
        scene->SetPartition(static_cast<KxOaPartition*>(read));
        return;
    }
    if (!read) {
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
    KxOaStreamContext::SetPartition(KxOaStreamContext::Get(body), partition);
    KxOaWriteObject(&body, partition);
}

uint64_t KxOpZorPartitionWriteChunk::GetSizeEstimate() {
    KxOaPartition* partition = scene ? scene->GetPartition() : nullptr;
    return partition ? KxOaGetMemoryUsage(partition, 0, kZorPartitionSizeLevel) : 0;
}

void KxOpZorLogicalHierarchyReadChunk::ReadBody(KxUReadStream& body) {
    if (KxOaPartition* partition = ZorPartitionOrFail(scene, body))
        partition->ReadLogicalHierarchy(&body, props);
}

void KxOpZorLogicalHierarchyWriteChunk::WriteBody(KxUWriteStream& body) {
    if (KxOaPartition* partition = ZorPartitionOrFail(scene, body))
        partition->WriteLogicalHierarchy(&body, props);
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
    KxOglCompressSettings settings;
    settings.Read(&body);
    if (body.error) return;
    if (scene) scene->compression = settings;
    if (KxOglDB* database = KxOglDB::Get(body)) database->compression = settings;
}

void KxOpZorGeometryCompressReadChunk::DescribeContents(KxUString& text) {
    ReadIfNeeded();
    const KxOglCompressSettings settings = scene ? scene->compression : KxOglCompressSettings();
    KxUString names;
    for (const ZorCompressFlagName& entry : kZorCompressFlagNames) {
        if (!(settings.flags & entry.flag)) continue;
        if (names.GetLength() > 0) names.AppendChar(u'|');
        names.Append(entry.name);
    }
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
    if (KxOglDB* database = KxOglDB::Get(body)) database->compression = settings;
}

KxOpZorPublishReadChunk::~KxOpZorPublishReadChunk() {
    if (m_publish) KxOaBase::Release(m_publish);
}

void KxOpZorPublishReadChunk::ReadBody(KxUReadStream& body) {
    if (m_publish) KxOaBase::Release(m_publish);
    m_publish = new KxOaExPublishAttribute;
    m_publish->AddRef();
    m_publish->Read(&body);
    if (body.error == 0) return;
    KxOaBase::Release(m_publish);
    m_publish = nullptr;
}

KxOpZorPublishWriteChunk::KxOpZorPublishWriteChunk(KxUWriteChunkStream* owner, const char* chunkName,
                                                   KxOaExPublishAttribute* publish)
    : KxUWriteChunk(owner, chunkName), publish(publish) {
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
