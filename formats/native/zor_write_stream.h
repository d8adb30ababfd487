#pragma once
#include <cstdint>
#include <cstdio>

#include "formats/native/zav_stream.h"
#include "kernel/safe_replace.h"
#include "runtime/api.h"
#include "runtime/string.h"

#include "viewer/visitor.h"

class KxOaExPublishAttribute;
class KxOaNode;
class KxOaPartitionPropsWriteChunk;
class KxOglGeomRef;
class KxOpElementList;
class KxOpFileInfo;
class KxOpGeomChunkPageFile;
class KxOpGeomIndexTable;
class KxOpProgress;
class KxOpSceneZav;
class KxOpZorEmbed;

// A document (.zor) being written: the element layer at the document purpose. Its scene archive
// starts with geometry by reference.
class KX_API KxOpZorWriteChunkStream : public KxOpZavWriteChunkStream {
public:
    explicit KxOpZorWriteChunkStream(KxUChunkFile* file);
};

// Gives every geometry reference that pages from a save's page file its page source and page of
// before the save (none for geometry that was in memory), once the save is undone.
class KX_API KxOpZorWriteRevertVisitor : public KxOcVisitor {
public:
    // The table's inverse map must be built.
    KxOpZorWriteRevertVisitor(KxOpGeomChunkPageFile* pageFile, const KxOpGeomIndexTable* table)
        : pageFile(pageFile), table(table) {}
    void VisitShape(KxOcShape* shape) override;
    // The model tree's geometry pieces as well.
    void RevertModelTree(KxOaNode* root);

    KxOpGeomChunkPageFile* pageFile;  // not counted
    const KxOpGeomIndexTable* table;

private:
    void Revert(KxOglGeomRef* reference);
};

// Registers, in the page file of a scene just bound to its saved file, the geometry its
// references still hold in memory, so that the file pages it out and in like any page it read.
class KX_API KxOpZorSetupCacheVisitor : public KxOcVisitor {
public:
    explicit KxOpZorSetupCacheVisitor(KxOpGeomChunkPageFile* pageFile) : pageFile(pageFile) {}
    void VisitShape(KxOcShape* shape) override;

    KxOpGeomChunkPageFile* pageFile;  // not counted
};

// Writes one document in three steps: Open makes the stream and a fresh working file beside the
// target, WriteScene writes a scene's chunks, Finish writes the file level and replaces the
// target with the working file in one rename. The target is never touched before that rename;
// whatever fails, it keeps its old bytes (or stays absent) and the working file goes. The scene
// written is then switched to page from the new file, or every change made for the save is
// undone. Results: 0 written; 1 the target could not be opened or replaced; 2 a chunk or the
// container failed; 3 refused; 5 cancelled or geometry data missing; 6 written, scene not switched.
class KX_API KxOpZorWriteChunkStreamHelper {
public:
    enum : int32_t {
        eOk = 0,
        eCannotOpen = 1,
        eWriteError = 2,
        eRefused = 3,
        eCancelled = 5,
        eNotSwitched = 6,
    };

    KxOpZorWriteChunkStreamHelper() = default;
    virtual ~KxOpZorWriteChunkStreamHelper();
    KxOpZorWriteChunkStreamHelper(const KxOpZorWriteChunkStreamHelper&) = delete;
    KxOpZorWriteChunkStreamHelper& operator=(const KxOpZorWriteChunkStreamHelper&) = delete;

    // Chunks of a format built on the document's, made before the document chunks; none here.
    virtual void AddFormatChunks(KxOpZorWriteChunkStream* stream, KxOpSceneZav* scene);

    // With a chunk file the container goes there and nothing is replaced at Finish.
    int32_t Open(const char16_t* target, KxOpFileInfo* fileInfo, KxOpElementList* fileElements,
                 int32_t version, KxUChunkFile* chunkFile);
    int32_t WriteScene(KxOpSceneZav* scene, const char16_t* sheetId, KxOpProgress* progress);
    // result 0 takes the last step's result.
    int32_t Finish(int32_t result, const char16_t* target, KxUChunkFile* chunkFile, KxOpProgress* progress);
    // The document chunks of the scene in their order, each behind its version gate.
    void WriteDocumentChunks(KxOpSceneZav* scene, KxOaExPublishAttribute* publish);

    // The publish information of the save, or null.
    KxOaExPublishAttribute* GetPublishInformation() const;

    int32_t documentFormat = 1;               // 1 documents ("model.zor"), 0 caches ("model.zoc")
    KxOpZorEmbed* embed = nullptr;            // not owned; may be null
    int32_t copyMode = 0;                     // a published copy: the scene stays bound to its old file
    KxOpSceneZav* keptScene = nullptr;        // switched at Finish; not owned
    KxOpGeomIndexTable* pageTable = nullptr;  // owned while a scene is being written
    int32_t scenesWritten = 0;
    KxOpFileInfo* fileInfo = nullptr;           // not owned
    KxOpElementList* fileElements = nullptr;    // not owned
    KxOpZorWriteChunkStream* stream = nullptr;  // owned
    KxOpSafeReplace replace;                    // target and working path
    FILE* file = nullptr;                       // the working file's stream while it is open
    int32_t useZlib = 1;
    int32_t pageable = 1;
    int32_t result = 0;

private:
    int32_t ContainerFailure() const;
    // The password (and every other key) leaves memory once the chunks are written.
    void WipeKeys();
    void EmbedExternalFiles();
    void Revert(KxOpSceneZav* scene);
    bool Switch(KxOpSceneZav* scene);
    void EndSceneWrite(KxOpSceneZav* scene);

    KxUString m_targetPath;
    KxUString m_activeSheet;
    bool m_noteBefore = false;  // the page-out failure note was set when the save began
    KxOaPartitionPropsWriteChunk* m_propsChunk = nullptr;  // the stream's, of the scene written
};
