// The element owns its connection, its undo log and (when attached with keep) the chunk stream that
// holds its pages. Copies never share any of these: a copy has a database file of its own.
#include "kernel/file_database_element.h"

#include <sqlite3.h>

#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/progress.h"
#include "runtime/component.h"
#include "runtime/embedded_file.h"
#include "runtime/lock.h"
#include "runtime/sys_file.h"
#include "storage/chunk_file.h"
#include "storage/file_url.h"
#include "storage/object_stream.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_page_store.h"
#include "storage/sqlite_undo_log.h"

KxOpElementClass* KxOpFileDatabaseElement::s_class = nullptr;

namespace {

KxUComponent g_component;

constexpr const char16_t* kDatabaseType = u"FileDatabase";
constexpr const char16_t* kDatabaseExtension = u"db";
constexpr const char16_t* kPagePrefix = u"duzedadev";
constexpr const char16_t* kPageExtension = u"zoroda";

KxOpElement* CreateFileDatabaseElement() {
    return new KxOpFileDatabaseElement;
}

bool HasPath(const char16_t* path) {
    return path && path[0];
}

bool HasLocalFile(const KxUEmbeddedFile* file) {
    return file && HasPath(file->GetLocalPath());
}

void ReleaseFile(KxUEmbeddedFile** file) {
    if (*file) (*file)->Release();
    *file = nullptr;
}

// Copies the live database of an open connection page by page, so that committed pages still in
// a write-ahead log are part of the copy.
bool BackUp(KxUSQLiteConnection* source, const char16_t* targetPath) {
    KxUString8 target;
    KxUString8::FromWideUtf8(targetPath, &target, true);
    sqlite3* copy = nullptr;
    bool done = false;
    if (sqlite3_open_v2(target.GetData(), &copy, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        if (sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source->GetHandle(), "main")) {
            const int step = sqlite3_backup_step(backup, -1);
            done = sqlite3_backup_finish(backup) == SQLITE_OK && step == SQLITE_DONE;
        }
    }
    return sqlite3_close(copy) == SQLITE_OK && done;
}

bool Execute(KxUSQLiteConnection* connection, const char* sql) {
    KxUSQLiteStatement statement;
    return statement.Prepare(connection, sql, nullptr) == SQLITE_OK && statement.Step() == SQLITE_DONE;
}

// The whole answer of the check must be the one row "ok".
bool PassesQuickCheck(KxUSQLiteConnection* connection) {
    KxUSQLiteStatement statement;
    if (statement.Prepare(connection, "PRAGMA quick_check", nullptr) != SQLITE_OK) return false;
    if (statement.Step() != SQLITE_ROW) return false;
    KxUString answer;
    statement.ColumnText(0, &answer);
    return answer.GetLength() == 2 && answer.GetData()[0] == u'o' && answer.GetData()[1] == u'k' &&
           statement.Step() == SQLITE_DONE;
}

}  // namespace

void KxOpFileDatabaseElement::Init() {
    if (!KxUComponent::Init(&g_component, "KxOpFileDatabaseElement")) return;
    KxUSQLiteConnection::Init();
    KxUSQLiteUndoRedoController::Init();
    KxOpElement::Init();
    KxUSQLitePageVFS::Init();
    s_class = KxOpElementClass::Register("KxOpFileDatabaseElement", u"", eClassFlags,
                                         CreateFileDatabaseElement, 0, 3);
    KxOpElementClass::SetVersions(s_class, eMinVersion, eMaxVersion);
}

void KxOpFileDatabaseElement::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    KxOpElementClass::Unregister(s_class);
    s_class = nullptr;
    KxUSQLitePageVFS::Term();
    KxOpElement::Term();
    KxUSQLiteUndoRedoController::Term();
    KxUSQLiteConnection::Term();
}

int32_t KxOpFileDatabaseElement::IsInitialised() {
    return g_component.initCount;
}

// A copy owns its connection and undo log as any element does; only the page store and the
// temporary page file stay with the element they were attached to.
KxOpFileDatabaseElement::~KxOpFileDatabaseElement() {
    CloseDatabase();
    if (!isCopy) {
        ReleasePageStore();
        if (!localMode && !HasLocalFile(database) && tempPath.GetLength())
            KxUSysFile::DeleteFile(tempPath.GetData(), false);
    }
    ReleaseFile(&database);
}

bool KxOpFileDatabaseElement::HoldsDatabase() const {
    return connection || HasLocalFile(database) || undoLog || pageChunk || vfsName.GetLength();
}

void KxOpFileDatabaseElement::CopyFrom(const KxOpElement& other) {
    const auto* source = dynamic_cast<const KxOpFileDatabaseElement*>(&other);
    if (!source || source == this) return;
    isCopy = true;
    if (!source->HoldsDatabase()) return;
    // Copying loads the other's pages: that changes only where its database lives, not what it is.
    auto& from = const_cast<KxOpFileDatabaseElement&>(*source);
    localMode = from.localMode;
    if (!from.localMode && !HasLocalFile(from.database) && !from.Detach(false)) return;
    CloseDatabase();
    ReleaseFile(&database);
    m_checked = false;
    if (CopyDatabaseOf(from)) CheckBeforeWriting();
}

bool KxOpFileDatabaseElement::CopyDatabaseOf(KxOpFileDatabaseElement& other) {
    const bool local = HasLocalFile(other.database);
    KxUEmbeddedFile* copy;
    if (local && !other.connection) {
        copy = new KxUEmbeddedFile(static_cast<const char16_t*>(nullptr));
        copy->Assign(*other.database);
    } else {
        copy = local ? new KxUEmbeddedFile(other.database->GetType(), other.database->GetExtension())
                     : new KxUEmbeddedFile(kPagePrefix, kPageExtension);
        const char16_t* path = copy->GetLocalPath();
        const bool copied =
            HasPath(path) && (other.connection ? BackUp(other.connection, path)
                                               : KxUSysFile::CopyFile(other.tempPath.GetData(), path, false));
        if (!copied) {
            delete copy;
            return false;
        }
    }
    copy->AddRef();
    if (!HasLocalFile(copy)) {
        copy->Release();
        return false;
    }
    database = copy;
    return true;
}

void KxOpFileDatabaseElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream* stream = context.GetStream();
    switch (context.purpose) {
        case KxOpElementRWContext::ePurposeUndo:
        case KxOpElementRWContext::ePurposeRedoReplay:
            PrepareUndo();
            WriteLogSize(context, true);
            break;
        case KxOpElementRWContext::ePurposeUndoReplay:
            WriteLogSize(context, false);
            break;
        case KxOpElementRWContext::ePurposeFileSet: {
            if (!localMode && !HasLocalFile(database)) {
                if (!Detach(false)) {
                    stream->SetError(23);
                    return;
                }
                // The temporary file is written as it is; the record does not take it over.
                KxUEmbeddedFile pages(tempPath.GetData(), kDatabaseType, kDatabaseExtension);
                pages.Write(stream);
                return;
            }
            // Committed pages still in a write-ahead log belong in the copy written.
            if (connection) Execute(connection, "PRAGMA wal_checkpoint(FULL)");
            if (database) {
                database->Write(stream);
            } else {
                KxUEmbeddedFile empty(nullptr, kDatabaseType, kDatabaseExtension);
                empty.Write(stream);
            }
            break;
        }
        default:
            break;
    }
}

// The step's changes go to the log it writes the size of; a replay later takes back what follows.
void KxOpFileDatabaseElement::WriteLogSize(KxOpElementWriteContext& context, bool undo) {
    if (undoLog) {
        undoLog->SetUndoEnabled(undo);
        undoLog->SetRedoEnabled(!undo);
    }
    lastPurpose = context.purpose;
    const int64_t size = !undoLog ? 0 : undo ? undoLog->GetUndoLogEnd() : undoLog->GetRedoLogEnd();
    context.GetStream()->WriteUInt64(uint64_t(size));
}

void KxOpFileDatabaseElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    switch (context.purpose) {
        case KxOpElementRWContext::ePurposeUndoReplay:
            Replay(context, false);
            break;
        case KxOpElementRWContext::ePurposeRedoReplay:
            Replay(context, true);
            break;
        case KxOpElementRWContext::ePurposeFileSet: {
            CloseDatabase();
            ReleaseFile(&database);
            m_checked = false;
            localMode = 1;
            auto* file = new KxUEmbeddedFile(kDatabaseType, kDatabaseExtension);
            file->AddRef();
            file->Read(stream);
            // A record cut short leaves no half database behind.
            if (stream->error || !HasLocalFile(file))
                file->Release();
            else
                database = file;
            break;
        }
        default:
            break;
    }
}

void KxOpFileDatabaseElement::Replay(KxOpElementReadContext& context, bool redo) {
    KxUReadStream* stream = context.GetStream();
    const uint64_t stored = stream->ReadUInt64();
    replayCount = 0;
    if (stream->error || !undoLog) return;
    const int64_t current = redo ? undoLog->GetRedoLogEnd() : undoLog->GetUndoLogEnd();
    replayCount = current - int64_t(stored);
    if (replayCount < 1) return;
    KxOpState* document = context.document;
    KxOpProgress* progress = document ? document->BeginProgress(false, nullptr, nullptr) : nullptr;
    undoLog->SetUnredoing(1);
    const bool replayed = redo ? undoLog->Redo(replayCount, progress) : undoLog->Undo(replayCount, progress);
    undoLog->SetUnredoing(0);
    if (progress) progress->Update(1.0);
    if (document) document->EndProgress();
    // The log rolled back: the document's replay must fail as a whole.
    if (!replayed) stream->SetError(eReplayFailed);
}

void KxOpFileDatabaseElement::OnUndoCleared() {
    if (undoLog) undoLog->ClearUndoLog();
}

void KxOpFileDatabaseElement::OnRedoCleared() {
    if (undoLog) undoLog->ClearRedoLog();
}

bool KxOpFileDatabaseElement::AttachPages(KxUSQLitePageReadChunk* chunk, bool keep, KxUChunkFile* chunkFile,
                                          KxUDeletable* owner) {
    if (localMode || !chunk || pageChunk) return false;
    if (!chunk->EnsureHeader()) return false;
    // SQLite takes a shorter file for a smaller database: the file has the database's size at once.
    KxUString* path = chunk->GetFilePath();
    if (!KxUSysFile::CreateUniqueFile(nullptr, kPagePrefix, kPageExtension, chunk->GetDatabaseSize(), path))
        return false;
    KxUString8 name;
    if (!chunk->GetOpenName(&name)) {
        KxUSysFile::DeleteFile(path->GetData(), false);
        path->SetEmpty();
        return false;
    }
    pageChunk = chunk;
    if (keep) {
        pageChunkFile = chunkFile;
        pageOwner = owner;
    }
    tempPath.Assign(path->GetData());
    vfsName.Assign(name.GetData());
    return true;
}

KxUSQLiteConnection* KxOpFileDatabaseElement::OpenDatabase() {
    if (connection) return connection;
    auto* opened = new KxUSQLiteConnection;
    int32_t result = -1;
    if (HasLocalFile(database)) {
        result = opened->OpenWide(database->GetLocalPath(), SQLITE_OPEN_READWRITE, nullptr);
    } else if (!localMode && pageChunk) {
        KxUSQLitePageVFS::SetPageLoading(1);
        result = opened->Open(vfsName.GetData(), SQLITE_OPEN_READWRITE, KxUSQLitePageVFS::GetName());
    } else if (!localMode && m_pagesComplete) {
        // Every page is in the temporary file, which is now a database of its own.
        result = opened->OpenWide(tempPath.GetData(), SQLITE_OPEN_READWRITE, nullptr);
    }
    connection = opened;
    if (result != SQLITE_OK || !Harden()) {
        CloseDatabase();
        return nullptr;
    }
    return connection;
}

// The settings a database from outside is opened under: a schema object may not call the engine's
// functions or anything with side effects, SQL cannot corrupt the file on purpose, and no other
// database can be attached.
bool KxOpFileDatabaseElement::Harden() {
    sqlite3* handle = connection->GetHandle();
    int defensive = 0;
    if (sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK || !defensive)
        return false;
    int trusted = 1;
    if (sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) != SQLITE_OK || trusted)
        return false;
    sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
    return sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, -1) == 0;
}

void KxOpFileDatabaseElement::CloseDatabase() {
    delete undoLog;
    undoLog = nullptr;
    if (!connection) return;
    connection->Close();
    delete connection;
    connection = nullptr;
}

bool KxOpFileDatabaseElement::CheckBeforeWriting() {
    if (!OpenDatabase()) return false;
    if (m_checked) return true;
    if ((pageChunk && !pageChunk->LoadAll()) || !PassesQuickCheck(connection)) {
        CloseDatabase();
        return false;
    }
    m_checked = true;
    return true;
}

void KxOpFileDatabaseElement::ReleasePageStore() {
    pageChunk = nullptr;
    // The owner holds the chunk stream, which still reads through the chunk file.
    delete pageOwner;
    pageOwner = nullptr;
    if (pageChunkFile) {
        KxUFileURL* url = pageChunkFile->GetURL();
        if (url) {
            if (KxUFileURLImpl* urls = KxUFileURLImpl::Get()) urls->Release(url);
        }
        delete pageChunkFile;
        pageChunkFile = nullptr;
    }
}

bool KxOpFileDatabaseElement::Detach(bool makeLocal) {
    if (HasLocalFile(database)) return true;
    if (localMode || (!pageChunk && !m_pagesComplete)) return false;
    // Pages reach the temporary file only through the open database's file.
    if (pageChunk && (!OpenDatabase() || !pageChunk->LoadAll())) return false;
    if (makeLocal) {
        if (!CheckBeforeWriting()) return false;
        CloseDatabase();
        auto* file = new KxUEmbeddedFile(tempPath.GetData(), kDatabaseType, kDatabaseExtension);
        file->AdoptFile(tempPath.GetData());
        file->AddRef();
        database = file;
        ReleasePageStore();
        localMode = 1;
        return true;
    }
    if (pageChunk) {
        KxUSQLitePageVFS::SetPageLoading(0);
        ReleasePageStore();
        m_pagesComplete = true;
    }
    return true;
}

void KxOpFileDatabaseElement::PrepareUndo() {
    if (undoLog) return;
    if (localMode && !HasLocalFile(database)) {
        ReleaseFile(&database);
        auto* file = new KxUEmbeddedFile(kDatabaseType, kDatabaseExtension);
        file->AddRef();
        if (!HasLocalFile(file)) {
            file->Release();
            return;
        }
        database = file;
        m_checked = false;
    }
    if (!CheckBeforeWriting()) return;
    undoLog = new KxUSQLiteUndoRedoController(connection);
    undoLog->EnsureLogTables();
}

void KxOpFileDatabaseElement::AdoptDatabase(KxOpFileDatabaseElement* other) {
    if (!other || other == this || !HasLocalFile(other->database)) return;
    CloseDatabase();
    ReleaseFile(&database);
    m_checked = false;
    if (!CopyDatabaseOf(*other)) return;
    PrepareUndo();
}

void KxOpFileDatabaseElement::GetDatabasePath(KxUString* path) const {
    if (HasLocalFile(database))
        path->Assign(database->GetLocalPath());
    else if (localMode)
        path->SetEmpty();
    else
        path->Assign(tempPath.GetData());
}
