#pragma once
#include <cstdint>

#include "formats/native/zav_stream.h"
#include "runtime/api.h"

class KxOaExPublishAttribute;
class KxOpProgress;
class KxOpSceneZav;
class KxOpZorDocumentScene;
class KxUChunkFile;

// A document (.zor) being read into its scene: the element layer at the document purpose, the
// document's own chunks, the read order with progress spread over the bytes still to read, and
// the publish information with the open password of a protected document. Operations answer 1
// to go on and 0 on failure, with the container's error code set when the container knows it.
class KX_API KxOpZorReadChunkStream : public KxOpZavReadChunkStream {
public:
    // Component "KxOpZorStream", shared with the document writer.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Container error codes the read of a document ends with.
    enum : int32_t {
        eErrorNewer = 6,
        eErrorNotContainer = 7,
        eErrorCancelled = 8,
        eErrorNoKey = 10,
        eErrorSegments = 11,
        eErrorNoPassword = 13,
    };

    // The scene may be null: the stream then reads no elements. Only a native scene holds a file
    // the stream can localize and close.
    KxOpZorReadChunkStream(const char16_t* path, KxUChunkFile* file, KxOpZorDocumentScene* scene);
    ~KxOpZorReadChunkStream() override;

    KxUReadChunk* CreateChunk(const char* chunkName) override;

    // The scene's element list (none for null); a scene that closes its file also clears the
    // partition.
    void BindScene(KxOpZorDocumentScene* scene);
    KxOpZorDocumentScene* GetScene() const { return m_scene; }

    int32_t ReadDocument(KxOpProgress* progress, int32_t open);
    int32_t CheckPublishInformation(KxOpProgress* progress);
    // Reads one chunk, asking the progress for the open password while a protected document's
    // chunk fails; every key is wiped after its read.
    int32_t ReadWithPassword(int32_t index, KxOpProgress* progress, double base, double share);
    // The geometry and property chunks into local storage, then the scene's file is closed; 1
    // also when nothing is open.
    int32_t LocalizePagedChunks(KxOpProgress* progress);
    // One chunk read with its share of the progress total from the done fraction on.
    bool ReadChunkWeighted(int32_t index);
    // The prefixed chunk, weighted; 1 when it is absent.
    int32_t ReadNamed(const char* name);

    double progressTotal = 0;
    double progressDone = 0;
    int32_t isProtected = 0;
    int32_t keyTerminator = 1;
    int32_t confirm = 0;
    int32_t showPublishInformation = 0;
    KxOaExPublishAttribute* publishInformation = nullptr;  // its chunk's
    // The shared-node table was read (or the document has none) for paged geometry.
    int32_t sharedNodesRead = 0;

private:
    bool PropsRead(int32_t props, int32_t logical);
    bool ReadAllGeometry(int32_t index);

    KxOpZorDocumentScene* m_scene;
    KxOpSceneZav* m_native;              // the scene when it is a native one
    KxOpProgress* m_progress = nullptr;  // of the read in hand
};

// How a load makes and checks its stream: the document's helper makes document streams and
// refuses converted-model caches; the cache reader's helper derives from it.
class KX_API KxOpZorReadChunkStreamHelper {
public:
    virtual ~KxOpZorReadChunkStreamHelper() = default;
    virtual KxOpZorReadChunkStream* CreateStream(const char16_t* path, KxUChunkFile* file,
                                                 KxOpSceneZav* scene);
    // False when the directory holds "KxOpDBCache".
    virtual bool AcceptsStream(KxOpZorReadChunkStream* stream);

    // The whole load of path (or of chunkFile) into the scene: a load result.
    uint32_t Load(const char16_t* path, KxOpSceneZav* scene, KxOpProgress* progress, KxUChunkFile* chunkFile);
};
