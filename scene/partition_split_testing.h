#pragma once
// A partition split into a chunk container as the native file set stores one: the partition
// record, the "KxOaPartitionProps" chunk of its pageable attributes (when wanted), the logical
// hierarchy, the fragments, the spatial hierarchy and, above version 214, the GUID store, each a
// chunk of its own, written in that order and read in file order. The tests and the open
// benchmark share it.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/geometry/geom_page_file.h"
#include "runtime/memory.h"
#include "scene/archive.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/partition_props.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"

namespace scene_test {

enum class SplitPiece : int32_t { kPartition, kLogicalHierarchy, kFragments, kSpatialHierarchy, kGuidStore };

inline constexpr char kSplitPropsChunk[] = "KxOaPartitionProps";
inline constexpr const char* kSplitChunkNames[] = {"Partition", "LogicalHierarchy", "Fragments",
                                                   "SpatialHierarchy", "GuidStore"};
inline constexpr int32_t kSplitGuidStoreAbove = 214;

// The scene context, graphics database and stream settings of one side ("kxz" filter included),
// kept by an archive that never opens its own sink; split on, so that the record leaves the
// pieces out.
class SplitSettings {
public:
    SplitSettings(int32_t version, KxOglGeomPageFile* pages, bool compressed)
        : archive(nullptr, nullptr, nullptr) {
        archive.SetCompressed(compressed);
        archive.SetContextFlag(1);
        archive.SetWriteVersion(version);
        if (pages) archive.GetGraphicsContext().SetPageFile(pages);
    }
    KxOaStreamContext& Context() { return archive.GetSceneContext(); }

    KxOaArchive archive;
};

class SplitWriteChunk : public KxUWriteChunk {
public:
    SplitWriteChunk(KxUWriteChunkStream* owner, SplitPiece piece, KxOaPartition* partition,
                    const KxOaPartitionPropsWriteChunk* props)
        : KxUWriteChunk(owner, kSplitChunkNames[int32_t(piece)]),
          m_piece(piece),
          m_partition(partition),
          m_props(props) {}
    void WriteBody(KxUWriteStream& out) override {
        switch (m_piece) {
            case SplitPiece::kPartition:
                KxOaWriteObject(&out, m_partition);
                break;
            case SplitPiece::kLogicalHierarchy:
                m_partition->WriteLogicalHierarchy(&out, m_props);
                break;
            case SplitPiece::kFragments:
                m_partition->WriteFragments(&out);
                break;
            case SplitPiece::kSpatialHierarchy:
                m_partition->WriteSpatialHierarchy(&out);
                break;
            case SplitPiece::kGuidStore:
                m_partition->WriteGuidStore(&out);
                break;
        }
    }

private:
    SplitPiece m_piece;
    KxOaPartition* m_partition;
    const KxOaPartitionPropsWriteChunk* m_props;
};

// Writes the partition split into file (opened by the caller for writing, at its start), every
// chunk through "kxz" unless compressed is false. The props chunk's counts are kept.
class SplitPartitionWriter {
public:
    explicit SplitPartitionWriter(int32_t version, KxOglGeomPageFile* pages = nullptr, bool compressed = true)
        : m_settings(version, pages, compressed) {}

    bool Write(FILE* file, KxOaPartition* partition, bool withProps) {
        KxOaStreamContext::SetPartition(&m_settings.Context(), partition);
        KxUChunkFileHandle handle(file);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(7);
        out.stream.CopySettings(m_settings.archive.GetWriteStream());
        bool ok = out.Open();
        new SplitWriteChunk(&out, SplitPiece::kPartition, partition, nullptr);
        KxOaPartitionPropsWriteChunk* props =
            withProps ? partition->CreatePropsWriteChunk(&out, kSplitPropsChunk) : nullptr;
        for (SplitPiece piece :
             {SplitPiece::kLogicalHierarchy, SplitPiece::kFragments, SplitPiece::kSpatialHierarchy})
            new SplitWriteChunk(&out, piece, partition, props);
        if (out.stream.schemaVersion > kSplitGuidStoreAbove)
            new SplitWriteChunk(&out, SplitPiece::kGuidStore, partition, nullptr);
        ok = out.WriteChunks(nullptr) && out.Close() && ok;
        counts.assign(props ? props->counts.Begin() : nullptr, props ? props->counts.End() : nullptr);
        m_settings.Context().Clear();
        return ok && fflush(file) == 0;
    }

    std::vector<int32_t> counts;

private:
    SplitSettings m_settings;
};

class SplitPartitionReader;

class SplitReadChunk : public KxUReadChunk {
public:
    SplitReadChunk(KxUReadChunkStream* owner, const char* name, SplitPiece piece)
        : KxUReadChunk(owner, name), m_piece(piece) {}
    void ReadBody(KxUReadStream& in) override;

private:
    SplitPiece m_piece;
};

// Reads a split partition chunk by chunk in file order, the props chunk's index only, ending
// with the hierarchy attached. The chunk container owns the paging record, so the partition
// pages its properties only while the reader lives; it holds one reference on the partition.
class SplitPartitionReader : public KxUReadChunkStream {
public:
    explicit SplitPartitionReader(KxUChunkFile* file, KxOglGeomPageFile* pages = nullptr)
        : KxUReadChunkStream(file), m_settings(kKxOaStreamVersion, pages, true) {
        stream.CopySettings(m_settings.archive.GetReadStream());
    }
    // The paging record goes with the chunks and detaches itself then.
    ~SplitPartitionReader() override {
        if (partition) KxOaBase::Release(partition);
    }
    SplitPartitionReader(const SplitPartitionReader&) = delete;
    SplitPartitionReader& operator=(const SplitPartitionReader&) = delete;

    KxUReadChunk* CreateChunk(const char* name) override {
        if (std::strcmp(name, kSplitPropsChunk) == 0) return KxOaPartition::CreatePropsReadChunk(this, name);
        for (int32_t i = 0; i < int32_t(std::size(kSplitChunkNames)); ++i)
            if (std::strcmp(name, kSplitChunkNames[i]) == 0)
                return new SplitReadChunk(this, name, SplitPiece(i));
        return nullptr;
    }

    // The partition, or null at the first failure (error names the stream error, or -1 for a
    // chunk that would not open).
    KxOaPartition* ReadPartition() {
        peakAllocated = KxUMemory::GetAllocatedBytes();
        if (!Open()) return Failed(-1);
        for (int32_t i = 0; i < GetChunkCount(); ++i) {
            KxUReadChunk* chunk = GetChunk(i);
            order.emplace_back(chunk->name.GetData());
            if (std::strcmp(chunk->name.GetData(), kSplitPropsChunk) == 0) {
                props = static_cast<KxOaPartitionPropsReadChunkImpl*>(chunk);
                if (!props->EnsureHeader()) return Failed(-1);
                continue;
            }
            const double start = ThreadSeconds();
            const bool read = chunk->Read(nullptr, 0.0, 1.0);
            chunkSeconds.push_back(ThreadSeconds() - start);
            if (error != 0 || !read) return Failed(error ? error : -1);
            if (!partition) return Failed(-1);
        }
        return partition;
    }

    // Called at the end of every chunk body, before its stream ends.
    void Sample() { peakAllocated = std::max(peakAllocated, KxUMemory::GetAllocatedBytes()); }

    KxOaStreamContext& Context() { return m_settings.Context(); }

    KxOaPartition* partition = nullptr;  // counted
    KxOaPartitionPropsReadChunkImpl* props = nullptr;
    std::vector<std::string> order;
    std::vector<double> chunkSeconds;  // thread CPU time of each chunk read (not the props chunk's)
    int32_t error = 0;
    uint64_t peakAllocated = 0;

private:
    static double ThreadSeconds() {
        timespec at;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return double(at.tv_sec) + 1e-9 * double(at.tv_nsec);
    }
    KxOaPartition* Failed(int32_t code) {
        error = code;
        return nullptr;
    }

    SplitSettings m_settings;
};

inline void SplitReadChunk::ReadBody(KxUReadStream& in) {
    auto* reader = static_cast<SplitPartitionReader*>(owner);
    KxOaPartition* partition = reader->partition;
    if (m_piece == SplitPiece::kPartition) {
        KxOaStreamContext::SetPartition(&reader->Context(), nullptr);
        if (KxOaBase* read = KxOaReadObjectOfKind(&in, KxOaPartition::GetClassType())) {
            read->AddRef();
            reader->partition = static_cast<KxOaPartition*>(read);
        }
    } else if (!partition) {
        in.SetError(16);
    } else if (m_piece == SplitPiece::kLogicalHierarchy) {
        partition->ReadLogicalHierarchy(&in, reader->props);
    } else if (m_piece == SplitPiece::kFragments) {
        partition->ReadFragments(&in);
    } else if (m_piece == SplitPiece::kSpatialHierarchy) {
        partition->ReadSpatialHierarchy(&in);
    } else {
        partition->ReadGuidStore(&in);
    }
    if (in.error != 0 && reader->error == 0) reader->error = in.error;
    reader->Sample();
}

}  // namespace scene_test
