#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "runtime/string.h"

class KxUChunkFile;
class KxUDeletable;
class KxUEmbeddedFile;
class KxUSQLiteConnection;
class KxUSQLitePageReadChunk;
class KxUSQLiteUndoRedoController;

// The SQLite database a document carries. Read from a document it lives in the pages of a chunk,
// which the page VFS copies into a temporary file as queries touch them ("page mode"); once edited,
// copied or detached it is an ordinary local file ("local mode"). Its edits are undone through the
// SQL undo and redo logs: an undo record holds only the log's size when the edit began.
//
// The database is outside input opened read-write: every connection is defensive, trusts no
// schema, attaches nothing, and the log functions are callable only from SQL the engine runs (and
// the TEMP schema). Before the engine first lets it be written, every page is loaded and
// "PRAGMA quick_check" must pass; a failed open or check leaves connection null, and the
// operations that need one then do nothing.
class KX_API KxOpFileDatabaseElement : public KxOpElement {
public:
    enum : int32_t { eClassFlags = 0x81001, eMinVersion = 253, eMaxVersion = 449 };
    // The read context's stream error after an SQL replay failed (the log rolled back).
    enum : int32_t { eReplayFailed = 16 };

    // Component "KxOpFileDatabaseElement": the connection and undo-log components, the elements,
    // the page VFS; registers the class (versions 253..449).
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass() { return s_class; }

    KxOpFileDatabaseElement() = default;
    ~KxOpFileDatabaseElement() override;

    KxOpElementClass* GetElementClass() override { return s_class; }
    KxOpElement* CreateNew() override { return new KxOpFileDatabaseElement; }
    // Another class is ignored. A copy gets a database file of its own, made from the other's.
    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    void OnUndoCleared() override;
    void OnRedoCleared() override;

    // Page mode only (the document reader clears localMode first). The chunk must belong to an
    // open chunk stream; with keep, the element also owns chunkFile and owner (deleted, or a URL
    // chunk file released, with the page store). False leaves nothing attached.
    bool AttachPages(KxUSQLitePageReadChunk* chunk, bool keep, KxUChunkFile* chunkFile, KxUDeletable* owner);
    KxUSQLiteConnection* OpenDatabase();  // null when it cannot be opened
    void CloseDatabase();                 // the undo log goes with the connection
    // Loads every missing page; with makeLocal the temporary file becomes the local database.
    bool Detach(bool makeLocal);
    void PrepareUndo();
    // Takes a copy of other's local database (when it holds one) and prepares the undo log.
    void AdoptDatabase(KxOpFileDatabaseElement* other);
    void GetDatabasePath(KxUString* path) const;
    int32_t IsLocalFile() const { return localMode; }

    // Whether any database is held: a connection, a local file, an undo log or pages.
    bool HoldsDatabase() const;

    KxUEmbeddedFile* database = nullptr;  // counted
    KxUSQLiteConnection* connection = nullptr;
    int64_t replayCount = 0;
    int32_t lastPurpose = 0;
    KxUSQLiteUndoRedoController* undoLog = nullptr;
    KxUString tempPath;
    KxUString8 vfsName;
    int32_t localMode = 1;
    KxUSQLitePageReadChunk* pageChunk = nullptr;  // owned by its chunk stream
    KxUChunkFile* pageChunkFile = nullptr;        // owned, with keep
    KxUDeletable* pageOwner = nullptr;            // owned, with keep
    bool isCopy = false;

private:
    // Loads every page and runs the quick check once; false closes the connection.
    bool CheckBeforeWriting();
    bool Harden();
    void ReleasePageStore();
    void WriteLogSize(KxOpElementWriteContext& context, bool undo);
    void Replay(KxOpElementReadContext& context, bool redo);
    bool CopyDatabaseOf(KxOpFileDatabaseElement& other);

    bool m_checked = false;
    bool m_pagesComplete = false;  // every page is in the temporary file, the page store released

    static KxOpElementClass* s_class;
};
