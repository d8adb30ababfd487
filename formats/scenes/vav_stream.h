#pragma once
#include <cstdint>

#include "formats/native/zav_stream.h"
#include "runtime/api.h"

class KxOaPartition;
class KxOpSceneSet;
class KxUProgress;

// The file-set (.vav) layer over the element layer: the set's references and the path map its
// elements name objects through. Component "KxOpVavStream" brings up the element layer.
class KX_API KxOpVavStream {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static constexpr const char* kSceneSetChunk = "KxOpVavSceneSet";
    static constexpr const char* kPathMapChunk = "KxOpVavPathMap";
};

// A file set being read, at the file-set purpose into the scene set. Reading comes in two steps:
// the set's own chunks first, the path map and the elements once the members are loaded, with
// progress spread over the bytes still to read at the first step. Failed reads leave the
// container's error.
class KX_API KxOpVavReadChunkStream : public KxOpZavReadChunkStream {
public:
    KxOpVavReadChunkStream(const char16_t* path, KxUChunkFile* file, KxOpSceneSet* sceneSet);

    KxUReadChunk* CreateChunk(const char* chunkName) override;

    // The external references, the schemas and the scene properties when present, then the set,
    // which must be there. False when one of them fails.
    bool ReadSetChunks(KxUProgress* progress);
    // The path map against the partition when present, then every chunk not read yet.
    bool ReadElementChunks(KxOaPartition* partition, KxUProgress* progress);

    KxOpSceneSet* sceneSet;  // not owned
    double progressDone = 0;
    double progressTotal = 0;

private:
    bool ReadWeighted(int32_t index, KxUProgress* progress);
};

// A file set being written, at the file-set purpose.
class KX_API KxOpVavWriteChunkStream : public KxOpZavWriteChunkStream {
public:
    explicit KxOpVavWriteChunkStream(KxUChunkFile* file);
};

// The "KxOpVavSceneSet" body. Described, the read set lists one line per reference: four spaces
// and its path.
class KX_API KxOpVavSceneSetReadChunk : public KxUReadChunk {
public:
    KxOpVavSceneSetReadChunk(KxUReadChunkStream* owner, const char* chunkName, KxOpSceneSet* sceneSet)
        : KxUReadChunk(owner, chunkName), sceneSet(sceneSet) {}
    void ReadBody(KxUReadStream& body) override;
    void DescribeContents(KxUString& text) override;

    KxOpSceneSet* sceneSet;  // not owned; null fails the read
};

class KX_API KxOpVavSceneSetWriteChunk : public KxUWriteChunk {
public:
    KxOpVavSceneSetWriteChunk(KxUWriteChunkStream* owner, const char* chunkName, const KxOpSceneSet* sceneSet)
        : KxUWriteChunk(owner, chunkName), sceneSet(sceneSet) {}
    void WriteBody(KxUWriteStream& body) override;

    const KxOpSceneSet* sceneSet;  // not owned
};

// The path map of the set's elements: the stream context's path table in its path-map form, so
// that the node references the elements write as numbers find their objects in the models the
// set loaded. Written before the elements, which take their numbers from it; read against the
// stream's partition.
class KX_API KxOpVavPathMapReadChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;
    void ReadBody(KxUReadStream& body) override;
};

class KX_API KxOpVavPathMapWriteChunk : public KxUWriteChunk {
public:
    using KxUWriteChunk::KxUWriteChunk;
    void WriteBody(KxUWriteStream& body) override;
};
