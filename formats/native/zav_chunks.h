#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/chunk_stream.h"
#include "storage/xref_table.h"

class KxOaGuidStore;
class KxOpElement;
class KxOpElementCopy;
class KxOpElementList;
class KxOpFileInfo;
class KxOpScene;
class KxOpZavReadChunkStream;
class KxOpZavWriteChunkStream;
class KxUProgress;

// The saved file name and document GUID of a scene. Writing hands the name to the stream's
// external-reference table, without which the body fails with error 16.
class KX_API KxOpZavReadScenePropsChunk : public KxUReadChunk {
public:
    KxOpZavReadScenePropsChunk(KxUReadChunkStream* owner, const char* chunkName, KxOpElementList* elements)
        : KxUReadChunk(owner, chunkName), elements(elements) {}
    void ReadBody(KxUReadStream& body) override;

    KxOpElementList* elements;
};

class KX_API KxOpZavWriteScenePropsChunk : public KxUWriteChunk {
public:
    KxOpZavWriteScenePropsChunk(KxUWriteChunkStream* owner, const char* chunkName, KxOpElementList* elements)
        : KxUWriteChunk(owner, chunkName), elements(elements) {}
    void WriteBody(KxUWriteStream& body) override;

    KxOpElementList* elements;
};

// One document element's own record, read through an element context of the stream's purpose.
class KX_API KxOpZavReadElementChunk : public KxUReadChunk {
public:
    KxOpZavReadElementChunk(KxOpZavReadChunkStream* owner, const char* chunkName, KxOpElement* element,
                            KxOpElementList* list);
    void ReadBody(KxUReadStream& body) override;

    KxOpElement* element;  // owned by the list
    KxOpElementList* list;
};

// One document element's record, written by the element or, when one is attached, by its
// snapshot, which the chunk owns.
class KX_API KxOpZavWriteElementChunk : public KxUWriteChunk {
public:
    KxOpZavWriteElementChunk(KxOpZavWriteChunkStream* owner, const char* chunkName, KxOpElement* element);
    ~KxOpZavWriteElementChunk() override;
    void WriteBody(KxUWriteStream& body) override;

    KxOpElement* element;
    KxOpElementCopy* snapshot = nullptr;
};

// The file information of a multi-sheet document, its own record.
class KX_API KxOpZavReadFileInfoChunk : public KxUReadChunk {
public:
    KxOpZavReadFileInfoChunk(KxUReadChunkStream* owner, const char* chunkName, KxOpFileInfo* receiver)
        : KxUReadChunk(owner, chunkName), receiver(receiver) {}
    void ReadBody(KxUReadStream& body) override;

    KxOpFileInfo* receiver;
};

class KX_API KxOpZavWriteFileInfoChunk : public KxUWriteChunk {
public:
    KxOpZavWriteFileInfoChunk(KxUWriteChunkStream* owner, const char* chunkName, KxOpFileInfo* source)
        : KxUWriteChunk(owner, chunkName), source(source) {}
    void WriteBody(KxUWriteStream& body) override;

    KxOpFileInfo* source;
};

// A file carried in a chunk, copied into the target file. A chunk that shares the stream's
// settings holds a uint64 byte count, a uint32 block size and the bytes as byte arrays of at most
// that size, so that they pass the stream's stages; any other holds the file's raw bytes. A count
// the chunk cannot hold, an empty or oversized block while bytes remain, a short block or a failed
// write is error 16.
class KX_API KxOpZavReadFileContentsChunk : public KxUReadChunk {
public:
    // The largest block read at once; the writer's blocks are the allocation unit.
    static constexpr uint32_t kMaxBlock = 16u << 20;

    KxOpZavReadFileContentsChunk(KxUReadChunkStream* owner, const char* chunkName, FILE* target)
        : KxUReadChunk(owner, chunkName), target(target) {}
    bool BeginRead(bool withHeader, bool withSchema) override;
    void ReadBody(KxUReadStream& body) override;
    bool EndRead(bool skipRest) override;

    FILE* target;  // not owned
    // The chunk shares the stream's settings (else it holds the raw bytes).
    bool IsObjectForm() const { return (flags & 1) != 0; }

protected:
    void Fail(KxUReadStream& body);
    bool HasFailed(const KxUReadStream& body) const;

private:
    void CopyRaw(KxUReadStream& body);
    void CopyBlocks(KxUReadStream& body);

    int32_t m_failed = 0;
};

// One sheet's thumbnail: the name is the sheet id, a backslash, "KxOpThumb:" and the file's
// extension. The bytes go into a new private temporary file "thumbnail" that becomes the
// sheet's thumbnail; on any error that file is deleted.
class KX_API KxOpZavReadThumbnailChunk : public KxOpZavReadFileContentsChunk {
public:
    KxOpZavReadThumbnailChunk(KxUReadChunkStream* owner, const char* chunkName, KxOpFileInfo* receiver)
        : KxOpZavReadFileContentsChunk(owner, chunkName, nullptr), receiver(receiver) {}
    void ReadBody(KxUReadStream& body) override;

    // The extension a thumbnail file gets from its chunk name: 1 to 16 ASCII letters or digits
    // after the tag, else "bin", so that a stored name never reaches outside the temporary folder.
    static void GetSafeExtension(const char* chunkName, KxUString* extension);

    KxOpFileInfo* receiver;  // not owned; null fails the read
};

// A file written into a chunk in blocks of the allocation unit (the raw form counts them as the
// stream's progress). An unreadable source or a failed write is error 16, a cancel error 5.
class KX_API KxOpZavWriteFileContentsChunk : public KxUWriteChunk {
public:
    KxOpZavWriteFileContentsChunk(KxUWriteChunkStream* owner, const char* chunkName,
                                  const char16_t* sourcePath, KxUProgress* progress);
    bool BeginWrite(bool withHeader, bool withSchema) override;
    void WriteBody(KxUWriteStream& body) override;
    bool EndWrite() override;
    uint64_t GetSizeEstimate() override;

    KxUString sourcePath;
    KxUProgress* progress;  // not owned

private:
    bool IsObjectForm() const { return (flags & 1) != 0; }
    void Fail(KxUWriteStream& body, int32_t code);
    bool ResolveSource(KxUString* resolved) const;

    int32_t m_failed = 0;
};

// The partition's GUID store: a bool word, then the store's record when true. The store read goes
// to the scene's partition; without one the chunk keeps it (counted) until TakeStore.
class KX_API KxOpZavGuidStoreReadChunk : public KxUReadChunk {
public:
    KxOpZavGuidStoreReadChunk(KxUReadChunkStream* owner, const char* chunkName, KxOpScene* scene)
        : KxUReadChunk(owner, chunkName), scene(scene) {}
    ~KxOpZavGuidStoreReadChunk() override;
    KxOpZavGuidStoreReadChunk(const KxOpZavGuidStoreReadChunk&) = delete;
    KxOpZavGuidStoreReadChunk& operator=(const KxOpZavGuidStoreReadChunk&) = delete;
    void ReadBody(KxUReadStream& body) override;
    // The kept store with its use count at 0, for the caller's first reference; null when none.
    KxOaGuidStore* TakeStore();

    KxOpScene* scene;  // not owned; may be null

private:
    KxOaGuidStore* m_store = nullptr;
};

// The external-reference table; entries that name an embedded file of "this document" are
// rebased onto the document's own path and, when the read has a kernel progress, resolved: a
// missing file's entry becomes empty from version 434 on, a cancel stops.
class KX_API KxOpZavXRefTableReadChunk : public KxUXRefTableReadChunk {
public:
    KxOpZavXRefTableReadChunk(KxUReadChunkStream* owner, const char* chunkName, const char16_t* basePath)
        : KxUXRefTableReadChunk(owner, chunkName) {
        this->basePath.Assign(basePath);
    }
    void ReadBody(KxUReadStream& body) override;

    KxUString basePath;
};
