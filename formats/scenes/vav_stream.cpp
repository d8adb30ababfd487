// The file-set streams: the set's chunks come first, so that the kernel can load the members
// before the elements are read against them through the path map.
#include "formats/scenes/vav_stream.h"

#include <cstring>

#include "formats/scenes/scene_set.h"
#include "kernel/element_context.h"
#include "runtime/component.h"
#include "scene/partition.h"
#include "scene/path_fit.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"

namespace {

// Reads and writes the two chunks a file set adds to the element layer's container: the set itself
// and the path map. ReadSetChunks must run first, since it fixes the progress total and fills the
// scene set. ReadElementChunks then stores the partition on the stream, where the path map chunk
// picks it up through its owner before the remaining chunks are read. The write side mirrors the
// two chunk bodies, and a body that lacks what it needs to be read sets the bad-data error on its
// stream.
KxUComponent g_vav_stream_component;

constexpr int32_t kVavBadData = 16;

}  // namespace

void KxOpVavStream::Init() {
    if (!KxUComponent::Init(&g_vav_stream_component, "KxOpVavStream")) return;
    KxOpZavStream::Init();
}

void KxOpVavStream::Term() {
    if (!KxUComponent::Term(&g_vav_stream_component)) return;
    KxOpZavStream::Term();
}

int32_t KxOpVavStream::IsInitialised() {
    return g_vav_stream_component.initCount;
}

// ---- Reading ----

KxOpVavReadChunkStream::KxOpVavReadChunkStream(const char16_t* path, KxUChunkFile* file, KxOpSceneSet* set)
    : KxOpZavReadChunkStream(path, file, set, KxOpElementRWContext::ePurposeFileSet), sceneSet(set) {}

// Only the two names of this layer are matched, after the stream's prefix is stripped. A name
// without the prefix, or with another remainder, goes to the element layer. The chunk objects are
// given the full name, not the stripped one.
KxUReadChunk* KxOpVavReadChunkStream::CreateChunk(const char* chunkName) {
    if (const char* rest = KxOpZavStream::StripPrefix(chunkName, m_prefix)) {
        if (std::strcmp(rest, KxOpVavStream::kSceneSetChunk) == 0)
            return new KxOpVavSceneSetReadChunk(this, chunkName, sceneSet);
        if (std::strcmp(rest, KxOpVavStream::kPathMapChunk) == 0)
            return new KxOpVavPathMapReadChunk(this, chunkName);
    }
    return KxOpZavReadChunkStream::CreateChunk(chunkName);
}

bool KxOpVavReadChunkStream::ReadWeighted(int32_t index, KxUProgress* progress) {
    KxUReadChunk* chunk = GetChunk(index);
    // The share is the chunk's part of the total: 250 bytes of 1000 give 0.25. A total of zero
    // gives a share of 0 instead of a division by zero.
    const double share = progressTotal > 0 ? double(chunk->size) / progressTotal : 0;
    const bool ok = chunk->Read(progress, progressDone, share);
    progressDone += share;
    return ok;
}

bool KxOpVavReadChunkStream::ReadSetChunks(KxUProgress* progress) {
    progressTotal = double(GetTotalSize(1));
    progressDone = 0;
    // A negative index means the chunk is absent, which is accepted for the first three; one that
    // is present but fails ends the step at once.
    const int32_t xrefs = FindChunk(KxOpZavStream::kXRefTableChunk);
    if (xrefs >= 0 && !ReadWeighted(xrefs, progress)) return false;
    const int32_t schemas = FindChunk(KxOpZavStream::kSchemasChunk);
    if (schemas >= 0 && !ReadWeighted(schemas, progress)) return false;
    const int32_t props = FindPrefixed(KxOpZavStream::kScenePropsChunk);
    if (props >= 0 && !ReadWeighted(props, progress)) return false;
    const int32_t set = FindPrefixed(KxOpVavStream::kSceneSetChunk);
    return set >= 0 && ReadWeighted(set, progress);
}

bool KxOpVavReadChunkStream::ReadElementChunks(KxOaPartition* streamPartition, KxUProgress* progress) {
    // Must be stored before the map is read, because the map's ReadBody takes the partition from
    // its owner.
    partition = streamPartition;
    const int32_t map = FindPrefixed(KxOpVavStream::kPathMapChunk);
    if (map >= 0 && !ReadWeighted(map, progress)) return false;
    // The rest gets whatever progress is left: with 0.25 spent on the set chunks and 0.05 on the
    // map, it starts at 0.3 with a share of 0.7.
    return ReadAll(progress, progressDone, 1 - progressDone);
}

void KxOpVavSceneSetReadChunk::ReadBody(KxUReadStream& body) {
    if (!sceneSet) {
        body.SetError(kVavBadData);
        return;
    }
    sceneSet->Read(&body);
}

void KxOpVavSceneSetReadChunk::DescribeContents(KxUString& text) {
    if (!ReadIfNeeded() || !sceneSet) return;
    for (int32_t i = 0; i < sceneSet->references.GetLength(); ++i) {
        const KxUString& path = sceneSet->references[i]->path;
        text.Append(u"    ");
        text.Append(path.GetData() ? path.GetData() : u"");
        text.AppendChar(u'\n');
    }
}

void KxOpVavPathMapReadChunk::ReadBody(KxUReadStream& body) {
    KxOaStreamContext* context = KxOaStreamContext::Get(body);
    if (!context) {
        body.SetError(kVavBadData);
        return;
    }
    // The partition goes into the context before the table is read. The cast is unchecked and
    // relies on the owner being an element-layer stream, as it is for chunks made by CreateChunk
    // above.
    KxOaStreamContext::SetPartition(context, static_cast<KxOpZavReadChunkStream*>(owner)->partition);
    context->pathIndexTable->Read(&body);
}

// ---- Writing ----

KxOpVavWriteChunkStream::KxOpVavWriteChunkStream(KxUChunkFile* file)
    : KxOpZavWriteChunkStream(file, KxOpElementRWContext::ePurposeFileSet, nullptr) {}

void KxOpVavSceneSetWriteChunk::WriteBody(KxUWriteStream& body) {
    if (!sceneSet) {
        body.SetError(kVavBadData);
        return;
    }
    sceneSet->Write(&body);
}

void KxOpVavPathMapWriteChunk::WriteBody(KxUWriteStream& body) {
    KxOaStreamContext* context = KxOaStreamContext::Get(body);
    KxOaPathIndexTable* table = context ? context->pathIndexTable : nullptr;
    // With no context or no table the body is still not empty: it holds the single kNoLinks word.
    if (!table) {
        body.WriteKind11Word(KxOaPathIndexTable::kNoLinks);
        return;
    }
    table->Write(&body, KxOaPathFlagMaskForStream(&body));
}
