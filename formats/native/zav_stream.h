#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/chunk_stream.h"

class KxOaArchive;
class KxOaPartition;
class KxOaStreamContext;
class KxOglDB;
class KxOpElementList;
class KxOpFileInfo;
class KxOpModelAction;
class KxOpZavReadChunkStream;
class KxUDeletable;
class KxOpZavWriteChunkStream;
class KxUZFilter;

// The element layer shared by the native formats: scene properties, document elements, the
// document-wide schemas and external references and, in multi-sheet documents, the file-info
// level. The component "KxOpZavStream" brings up error reporting.
class KX_API KxOpZavStream {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Chunk names of the layer.
    static constexpr const char* kScenePropsChunk = "KxOpZavScenePropsChunk";
    static constexpr const char* kSchemasChunk = "KxOpCommonSchemas";
    static constexpr const char* kXRefTableChunk = "KxOpXRefTable";
    static constexpr const char* kFileInfoChunk = "KxOpZavFileInfoChunk";
    static constexpr const char* kFileDatabaseChunk = "KxOpFileDatabaseElementZOR";
    static constexpr const char* kThumbnailTag = "KxOpThumb:";
    static constexpr const char* kGuidStoreChunk = "KxOpGuidStore";

    // Versions the layer's records and chunks change at.
    enum : int32_t {
        eSceneGuidAbove = 401,
        eScenePadAbove = 48,
        eFileInfoLevelFrom = 220,
        eFileSetMarkFrom = 244,
        eFileElementsAbove = 249,
        eSchemasAbove = 409,
        eXRefTableAbove = 425,
        eXRefMissingClearedFrom = 434,
    };

    // The container version a document version is stored in.
    static int32_t ContainerVersionOf(int32_t documentVersion);
    // The prefix of a sheet id: its UTF-8 form and a backslash; empty for none.
    static void MakePrefix(const char16_t* sheetId, KxUString8* prefix);
    // The rest of name after prefix; null when name does not begin with it.
    static const char* StripPrefix(const char* name, const KxUString8& prefix);

    // Whether the directory holds an unknown chunk that matters: embedded files, other sheets'
    // chunks, window-layer classes, thumbnails and a small clash element do not.
    static bool HasUnknownChunks(const KxOpZavReadChunkStream& stream);
    // The scene-properties chunk and one chunk per element the stream's purpose and version
    // write. With a model action, snapshot classes write through a copy that receives the action;
    // every other element receives it itself.
    static void WriteSceneChunks(KxOpZavWriteChunkStream& stream, KxOpElementList* elements,
                                 KxOpModelAction* snapshotAction);
    // The file-info chunk, the thumbnails, the file-level elements and the file database, the
    // schemas and the external-reference table.
    static void WriteFileInfoChunks(KxOpZavWriteChunkStream& stream, KxOpFileInfo* fileInfo,
                                    KxOpElementList* elements, bool databaseAsElement);
};

// A native file being read: routes each chunk name to the chunk that reads it, or to none (the
// container then skips the chunk as unknown). The object stream carries the document version
// read from the header, the "kxz" stage, the graphics database and the scene context.
class KX_API KxOpZavReadChunkStream : public KxUReadChunkStream {
public:
    KxOpZavReadChunkStream(const char16_t* path, KxUChunkFile* file, KxOpElementList* elements,
                           int32_t purpose);
    ~KxOpZavReadChunkStream() override;
    KxOpZavReadChunkStream(const KxOpZavReadChunkStream&) = delete;
    KxOpZavReadChunkStream& operator=(const KxOpZavReadChunkStream&) = delete;

    KxUReadChunk* CreateChunk(const char* chunkName) override;

    // Null or empty clears the prefix.
    void SetPrefix(const char16_t* sheetId);
    const KxUString8& GetPrefix() const { return m_prefix; }
    // The directory index of prefix + name; -1 when absent.
    int32_t FindPrefixed(const char* name) const;
    // The version of the document's format, read with the container.
    int32_t GetDocumentVersion() const { return stream.dataVersion; }
    // The progress of the read in hand (null between reads).
    KxUProgress* GetReadProgress() const { return sink.progress; }

    KxUString path;
    int32_t purpose;
    KxOpElementList* elements;
    KxOaPartition* partition = nullptr;
    KxUZFilter* zlib;
    KxOglDB* graphics;
    KxOaStreamContext* sceneContext;
    int32_t hasGeometry = 1;
    int32_t hasPagedGeometry = 1;

protected:
    // The chunk of the list's element of a class name (prefix stripped) whose class has the
    // required flags and is read, or null.
    KxUReadChunk* CreateElementChunk(const char* chunkName, const char* className, KxOpElementList* list,
                                     int32_t requiredFlags);

    KxUString8 m_prefix;
    KxUString8 m_nameScratch;
    mutable KxUString8 m_lookup;
};

// The file-info level of a multi-sheet document: its file information, sheet thumbnails, file
// database and file-level elements. Purpose 5.
class KX_API KxOpZavReadFileInfoChunkStream : public KxOpZavReadChunkStream {
public:
    KxOpZavReadFileInfoChunkStream(const char16_t* path, KxUChunkFile* file, KxOpFileInfo* receiver,
                                   KxOpElementList* fileElements, int32_t loadNow);

    KxUReadChunk* CreateChunk(const char* chunkName) override;

    // Opens the container and reads the file-info level into the receiver: false when a chunk the
    // level needs is missing or cannot be read.
    bool ReadFileInfo();

    KxOpFileInfo* receiver;
    const char16_t* xrefBase = nullptr;  // not owned
    KxOpElementList* fileElements;
    int32_t loadNow;
    // Who may keep this stream and its chunk file with the file database's pages, the database
    // then loading on first use; without one the database is loaded while it is read.
    KxUDeletable* pageKeeper = nullptr;
    KxUChunkFile* pageKeeperFile = nullptr;

private:
    bool ReadIfPresent(const char* chunkName);
    bool AttachDatabasePages();
};

// A native file being written. The scene archive over the stream holds the zlib stage, the format
// version, the text and typed settings and the graphics and scene contexts; every setting is
// passed on to the object stream, whose settings the chunks copy when they are made, so the
// settings come before the chunks.
class KX_API KxOpZavWriteChunkStream : public KxUWriteChunkStream {
public:
    KxOpZavWriteChunkStream(KxUChunkFile* file, int32_t purpose, KxOaPartition* partition);
    ~KxOpZavWriteChunkStream() override;
    KxOpZavWriteChunkStream(const KxOpZavWriteChunkStream&) = delete;
    KxOpZavWriteChunkStream& operator=(const KxOpZavWriteChunkStream&) = delete;

    void SetPrefix(const char16_t* sheetId);
    const KxUString8& GetPrefix() const { return m_prefix; }
    // prefix + name, valid until the next call.
    const char* MakeName(const char* name);

    void SetTextMode(bool text);
    void SetTypedMode(bool typed);
    void SetCompression(bool compressed);
    // Also the string encoding and the container version; false, changing nothing, for a version
    // that has no stream format.
    bool SetDocumentVersion(int32_t version);
    int32_t GetDocumentVersion() const { return stream.schemaVersion; }
    KxOaArchive& GetArchive() { return *m_archive; }

    int32_t purpose;
    KxOpElementList* elements = nullptr;
    KxOaPartition* partition;

private:
    void Bind();

    KxUString8 m_prefix;
    KxUString8 m_nameScratch;
    KxOaArchive* m_archive;  // owned
};
