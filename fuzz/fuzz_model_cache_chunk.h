#pragma once
// The body of a converted-model cache's "KxOpDBCache" chunk read from outside bytes, and the body
// our writer makes for seeds. The first byte chooses the document version the body is read for
// (448 runs the validity test up to its source checks, 447 stops after the read) and whether the
// reader has a source path to compare; the rest is the body's headerless binary form.
#include <cstdint>
#include <vector>

#include "formats/scenes/cache_info_testing.h"
#include "formats/scenes/zoc_stream.h"
#include "fuzz/fuzz_model_cache_info.h"

constexpr uint8_t kKxFuzzModelCacheChunkChoices = 4;

inline int32_t KxFuzzModelCacheChunkVersion(uint8_t choice) {
    return choice % 2 == 0 ? KxOpDBCacheReadChunk::kCurrentVersion
                           : KxOpDBCacheReadChunk::kCurrentVersion - 1;
}

// The stream's error after reading the body into entry; a source that cannot exist, when chosen.
inline int32_t KxFuzzReadModelCacheChunk(const std::vector<uint8_t>& bytes, uint8_t choice,
                                         KxOpZocCacheEntry* entry) {
    KxOpZocReadChunkStreamHelper helper;
    helper.entry = entry;
    if (choice / 2 % 2 == 1) helper.sourcePath.Assign(u"/nonexistent/kxfuzz/tower.ifc");
    helper.sheetId.Assign(u"S");
    const int32_t version = KxFuzzModelCacheChunkVersion(choice);
    return cache_info_testing::ReadStream(bytes, version, [&](KxUReadStream& reader) {
        KxOpDBCacheReadChunk::ReadCacheBody(reader, version, &helper);
    });
}

// The body of a cache of the test sample, after the choice byte.
inline std::vector<uint8_t> KxFuzzModelCacheChunkStream(uint8_t choice) {
    KxFuzzModelCacheInfoSetUp();
    KxOpCacheInfo info;
    cache_info_testing::FillSample(&info);
    KxOpZocWriteChunkStreamHelper writer;
    writer.cacheInfo = &info;
    writer.sourcePath.Assign(u"/data/tower.ifc");
    writer.sheetId.Assign(u"S");
    writer.sourceTime = 1700000000;
    writer.sourceSize = 4096;
    std::vector<uint8_t> bytes{choice};
    const std::vector<uint8_t> body = cache_info_testing::WriteStream(
        KxFuzzModelCacheChunkVersion(choice),
        [&](KxUWriteStream& out) { KxOpDBCacheWriteChunk::WriteCacheBody(out, writer); });
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}
