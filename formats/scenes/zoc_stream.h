#pragma once
#include <cstdint>

#include "formats/native/zor_read_stream.h"
#include "formats/native/zor_write_stream.h"
#include "formats/scenes/cache_info.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/chunk_stream.h"

class KxOpScene;
class KxOpScenePlugin;

// What a converted-model cache says of its source, as its "KxOpDBCache" chunk read it: how the
// model was produced, then the cache's own fields. validity: 0 not read (or damaged), 1 read,
// 2 valid for the source it was checked against.
class KX_API KxOpZocCacheEntry : public KxOpCacheInfo {
public:
    enum : int32_t { eNotRead = 0, eRead = 1, eValid = 2 };

    KxOpZocCacheEntry() = default;
    KxOpZocCacheEntry(const KxOpZocCacheEntry&) = delete;
    KxOpZocCacheEntry& operator=(const KxOpZocCacheEntry&) = delete;

    // The information part reset, validity 0, the cache fields zero, format number -1.
    void ResetEntry();

    int32_t validity = eNotRead;
    int32_t formatNumber = -1;
    int32_t storedResult = 0;
    KxUString storedSourcePath;
    uint64_t sourceTime = 0;
    uint64_t sourceSize = 0;
    int32_t hasPluginData = 0;
};

class KxOpZocReadChunkStreamHelper;

// The cache chunk ("KxOpDBCache", unprefixed): format number, load result, source path and sheet
// id, the source's time and size, the cache information and the plug-in's own data behind a flag.
// Reading fills the strategy's entry and runs the validity test against the strategy's source: a
// damaged or foreign body leaves validity 0.
class KX_API KxOpDBCacheReadChunk : public KxUReadChunk {
public:
    static constexpr int32_t kFormatNumber = 7;
    // The only document version whose caches can become valid.
    static constexpr int32_t kCurrentVersion = 448;

    KxOpDBCacheReadChunk(KxOpZorReadChunkStream* owner, const char* chunkName,
                         KxOpZocReadChunkStreamHelper* helper)
        : KxUReadChunk(owner, chunkName), stream(owner), helper(helper) {}
    void ReadBody(KxUReadStream& body) override;
    // The body read into the strategy's entry and tested, for a file of the document version.
    static void ReadCacheBody(KxUReadStream& body, int32_t documentVersion,
                              KxOpZocReadChunkStreamHelper* helper);

    KxOpZorReadChunkStream* stream;        // the owner, for its document version
    KxOpZocReadChunkStreamHelper* helper;  // not owned
};

// The cache read strategy: makes cache streams, and accepts a stream only as its validity test
// allows. The entry is the caller's; a source plug-in and paths may be absent.
class KX_API KxOpZocReadChunkStreamHelper : public KxOpZorReadChunkStreamHelper {
public:
    KxOpZorReadChunkStream* CreateStream(const char16_t* path, KxUChunkFile* file,
                                         KxOpSceneZav* scene) override;
    // Reads the cache chunk when there is one; false when validity must be 2 and is not.
    bool AcceptsStream(KxOpZorReadChunkStream* stream) override;
    // The cache chunk of the stream read (the validity test run); false when it is absent or
    // its read failed.
    bool ReadCacheChunk(KxOpZorReadChunkStream* stream);

    KxOpZocCacheEntry* entry = nullptr;  // not owned
    int32_t mustBeValid = 0;
    KxOpScenePlugin* sourcePlugin = nullptr;  // not counted
    KxUString cachePath;
    KxUString sourcePath;  // empty: the cache is read as itself
    KxUString sheetId;
};

// A document stream that also knows the cache chunk.
class KX_API KxOpZocReadChunkStream : public KxOpZorReadChunkStream {
public:
    KxOpZocReadChunkStream(const char16_t* path, KxUChunkFile* file, KxOpZorDocumentScene* scene,
                           KxOpZocReadChunkStreamHelper* helper)
        : KxOpZorReadChunkStream(path, file, scene), m_helper(helper) {}
    KxUReadChunk* CreateChunk(const char* chunkName) override;

private:
    KxOpZocReadChunkStreamHelper* m_helper;
};

// The cache write strategy: a document writer that adds the cache chunk with these values.
class KX_API KxOpZocWriteChunkStreamHelper : public KxOpZorWriteChunkStreamHelper {
public:
    // Caches take the compression options of their own ("model.zoc.compression").
    KxOpZocWriteChunkStreamHelper() { documentFormat = 0; }
    void AddFormatChunks(KxOpZorWriteChunkStream* stream, KxOpSceneZav* scene) override;

    const KxOpCacheInfo* cacheInfo = nullptr;  // the model's, for the length of the write; may be null
    KxOpScene* sourceScene = nullptr;          // the foreign scene; not owned
    KxUString sourcePath;                      // empty when the source could not be examined
    KxUString sheetId;
    uint64_t sourceTime = 0;
    uint64_t sourceSize = 0;
};

// Writes the cache chunk; a plug-in that fails its own data fails the stream (error 16).
class KX_API KxOpDBCacheWriteChunk : public KxUWriteChunk {
public:
    KxOpDBCacheWriteChunk(KxUWriteChunkStream* owner, const char* chunkName,
                          const KxOpZocWriteChunkStreamHelper* helper)
        : KxUWriteChunk(owner, chunkName), helper(helper) {}
    void WriteBody(KxUWriteStream& body) override { WriteCacheBody(body, *helper); }
    static void WriteCacheBody(KxUWriteStream& body, const KxOpZocWriteChunkStreamHelper& helper);

    const KxOpZocWriteChunkStreamHelper* helper;  // not owned
};
