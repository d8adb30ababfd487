#pragma once
// What the bytes of a native document cost without its structure, for the document benchmarks'
// baselines: the document's container with its own stream settings, every chunk but the
// geometry's drained and inflated, the geometry's sub-chunks inflated one by one and each
// geometry read from memory.
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/native/zav_stream.h"
#include "formats/native/zor_chunks.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/node.h"
#include "kernel/element.h"
#include "kernel/element_context.h"
#include "storage/multi_chunk.h"
#include "storage/stream_buffer.h"
#include "storage/z_filter.h"

// Whether a chunk name of the document, sheet prefix and all, ends in the name of a chunk.
inline bool KxBenchIsNamed(const char* name, const char* chunk) {
    const size_t length = std::strlen(chunk);
    const size_t size = std::strlen(name);
    return size >= length && std::strcmp(name + size - length, chunk) == 0;
}

// Drains a stream to its end; the bytes go to out when given. False when the stream failed.
inline bool KxBenchDrain(KxUReadStream& in, std::vector<uint8_t>* out, uint64_t* total) {
    const uint8_t* bytes = nullptr;
    while (int32_t count = in.PeekBytes(&bytes)) {
        if (out) out->insert(out->end(), bytes, bytes + count);
        *total += uint64_t(count);
        in.TakeBytes(count);
    }
    return in.error == 0;
}

// The bytes go to kept when given.
class KxBenchDrainChunk : public KxUReadChunk {
public:
    KxBenchDrainChunk(KxUReadChunkStream* owner, const char* name, uint64_t* total,
                      std::vector<uint8_t>* kept)
        : KxUReadChunk(owner, name), m_total(total), m_kept(kept) {}
    void ReadBody(KxUReadStream& body) override {
        if (!KxBenchDrain(body, m_kept, m_total)) body.SetError(16);
    }

private:
    uint64_t* m_total;
    std::vector<uint8_t>* m_kept;
};

// A chunk of sub-chunks: read whole, every sub-chunk is drained; paged, the caller takes them.
class KxBenchSubChunkBytes : public KxUMultiReadChunk {
public:
    KxBenchSubChunkBytes(KxUReadChunkStream* owner, const char* name, uint64_t* total,
                         std::vector<uint8_t>* kept)
        : KxUMultiReadChunk(owner, name), m_total(total), m_kept(kept) {}
    void ReadSubChunks() override {
        for (int32_t i = 0; i < GetCount(); ++i) {
            KxUReadStream* in = BeginSubChunk(i, true, nullptr, nullptr);
            const bool drained = in && KxBenchDrain(*in, m_kept, m_total);
            if (!EndSubChunk() || !drained) {
                stream.SetError(16);
                return;
            }
        }
    }

private:
    uint64_t* m_total;
    std::vector<uint8_t>* m_kept;
};

// The document's container: every chunk but the geometry's is drained (its inflated bytes kept in
// others when asked), the geometry's is indexed for its sub-chunks.
class KxBenchBytesReader : public KxOpZavReadChunkStream {
public:
    KxBenchBytesReader(const char16_t* path, KxUChunkFile* file)
        : KxOpZavReadChunkStream(path, file, &m_elements, KxOpElementRWContext::ePurposeDocument) {}

    KxUReadChunk* CreateChunk(const char* name) override {
        if (KxBenchIsNamed(name, KxOpZorChunkNames::kGeometry))
            return geometry = new KxBenchSubChunkBytes(this, name, nullptr, nullptr);
        std::vector<uint8_t>* kept = keepOthers ? &others : nullptr;
        if (KxBenchIsNamed(name, KxOpZorChunkNames::kPartitionProps))
            return new KxBenchSubChunkBytes(this, name, &inflated, kept);
        // The compression settings are enciphered under the format's key, which only their own
        // chunk knows; they are a few bytes, and the geometry is coded with them.
        if (KxBenchIsNamed(name, KxOpZorChunkNames::kGeometryCompress))
            return new KxOpZorGeometryCompressReadChunk(this, name, &m_scene);
        return new KxBenchDrainChunk(this, name, &inflated, kept);
    }

    // Every chunk but the geometry's, read and inflated.
    bool ReadOthers() {
        for (int32_t i = 0; i < GetChunkCount(); ++i)
            if (GetChunk(i) != geometry && !GetChunk(i)->Read(nullptr, 0, 1)) return false;
        return true;
    }

    // Each sub-chunk's inflated bytes, then its geometry read from them in memory and handed to
    // each (a bool (KxOglNode*) callable, false to stop) before it goes.
    template <typename Each>
    bool ReadGeometries(int32_t* read, Each&& each) {
        static const uint8_t kDictionary[8] = {};
        zlib->SetDictionary(kDictionary, int32_t(sizeof(kDictionary)));
        bool ok = geometry && geometry->EnsureHeader();
        std::vector<uint8_t> bytes;
        for (int32_t i = 0; ok && i < geometry->GetCount(); ++i) {
            bytes.clear();
            KxUReadStream* in = geometry->BeginSubChunk(i, true, nullptr, nullptr);
            uint64_t total = 0;
            ok = in && KxBenchDrain(*in, &bytes, &total);
            KxUStreamBuffer buffer;
            buffer.SetBuffer(bytes.data(), bytes.size(), 0);
            KxUReadStream memory(&buffer);
            if (in) {
                memory.text = in->text;
                memory.doubles = in->doubles;
                memory.typed = in->typed;
                memory.encoding = in->encoding;
                memory.SetSchema(in->schema);
                std::memcpy(memory.userWords, in->userWords, sizeof(memory.userWords));
            }
            ok = geometry->EndSubChunk() && ok && memory.Begin(false, false);
            KxOglNode* node = ok ? KxOglNode::ReadTyped(&memory, KxOglGeometry::GetClassType()) : nullptr;
            ok = node && memory.End(true) && each(node);
            if (node) {
                ++*read;
                KxOglNode::ReleaseIfUnreferenced(node);
            }
        }
        zlib->SetDictionary(nullptr, 0);
        return ok;
    }

    KxBenchSubChunkBytes* geometry = nullptr;
    uint64_t inflated = 0;
    bool keepOthers = false;
    std::vector<uint8_t> others;

private:
    KxOpElementList m_elements;
    KxOpZorDocumentScene m_scene{"kxodpscene"};
};
