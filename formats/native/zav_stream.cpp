// The element layer's streams. Reading routes chunk names to chunks (first match wins) and leaves
// every other name to the container, which skips it as unknown; writing decides which elements a
// stream of its purpose and version carries and names their chunks.
#include "formats/native/zav_stream.h"

#include <cstring>

#include "formats/native/zav_chunks.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/sheet_info.h"
#include "graphics/graphics_db.h"
#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/element_copy.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/partition.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/schema_stream_context.h"
#include "storage/sqlite_page_store.h"
#include "storage/xref_table.h"
#include "storage/z_filter.h"

namespace {

KxUComponent g_zav_stream_component;

constexpr int32_t kZavZlibBufferSize = 65536;
constexpr uint32_t kDatabasePageSize = 65536;
// A clash element chunk of up to this many bytes is not reported as unknown content.
constexpr uint64_t kSmallClashElement = 999;

bool StartsWith(const char* text, const char* start) {
    // A text shorter than the start compares unequal at its terminator, so it is never read past
    // its end.
    return std::strncmp(text, start, std::strlen(start)) == 0;
}

bool IsWrittenBy(const KxOpElementClass* record, const KxOpElement* element, int32_t purpose,
                 int32_t version) {
    // The tests narrow step by step: a class that is not saved is out for every purpose, then the
    // flag for this purpose must be set, then the modified mark is asked for in file sets, and
    // last the version must lie in the class's range. Both ends of that range are included.
    const int32_t flags = record->flags;
    if (flags & KxOpElementClass::eNotSaved) return false;
    // Elements that every document has are saved with it too: the overrides they hold are the
    // document's. A document without their chunks reads as before, each keeping its empty state.
    if (purpose == KxOpElementRWContext::ePurposeDocument) {
        if (!(flags & KxOpElementClass::eSavedInDocuments)) return false;
    } else if (!(flags & KxOpElementClass::eSavedInFileSets)) {
        return false;
    }
    // A file set from this version on carries only what changed, besides per-file and permanent elements.
    if (purpose == KxOpElementRWContext::ePurposeFileSet && version >= KxOpZavStream::eFileSetMarkFrom &&
        !(flags & (KxOpElementClass::ePerFile | KxOpElementClass::eAlwaysExists)) && !element->modified)
        return false;
    return version >= record->minVersion && version <= record->maxVersion;
}

// The extension of a file's name, after its last ".".
void FileExtensionUtf8(const char16_t* path, KxUString8* out) {
    // The name is found first so that a dot in a folder is not taken for the extension: "a.b\file"
    // gives an empty extension, and "x\y.tar.png" gives "png".
    const char16_t* name = path;
    for (const char16_t* at = path; *at; ++at)
        if (*at == u'/' || *at == u'\\') name = at + 1;
    const char16_t* dot = nullptr;
    for (const char16_t* at = name; *at; ++at)
        if (*at == u'.') dot = at;
    KxUString8::FromWideUtf8(dot ? dot + 1 : u"", out, true);
}

// One thumbnail chunk per sheet that has a thumbnail, through groups of sheets.
void AddThumbnailChunks(KxOpZavWriteChunkStream& stream, const KxOpGroupItem& group) {
    for (int32_t i = 0; i < group.GetChildCount(); ++i) {
        // A sheet is tested for before a group, so it yields its own chunk and is not searched for
        // children.
        KxOpSavedItem* child = group.GetChild(i);
        if (auto* sheet = dynamic_cast<KxOpSheetInfo*>(child)) {
            const char16_t* thumbnail = sheet->GetThumbnailPath();
            if (!thumbnail || !*thumbnail) continue;
            KxUString8 name, extension;
            KxUString8::FromWideUtf8(sheet->id.GetData(), &name, true);
            FileExtensionUtf8(thumbnail, &extension);
            // Sheet id "A1" with a thumbnail "t.png" becomes "A1\KxOpThumb:png". The reader splits
            // the name at its last backslash and takes the extension from behind the tag, so the
            // order of these parts must stay.
            name.AppendChar('\\');
            name.Append(KxOpZavStream::kThumbnailTag);
            name.Append(extension.GetData() ? extension.GetData() : "");
            // The pointer is not kept here; the chunk belongs to the stream, whose destructor
            // deletes the chunks of its sink.
            new KxOpZavWriteFileContentsChunk(&stream, name.GetData(), thumbnail, nullptr);
        } else if (auto* inner = dynamic_cast<KxOpGroupItem*>(child)) {
            AddThumbnailChunks(stream, *inner);
        }
    }
}

// The file database as pages or as an element; nothing when it holds no database file.
void AddDatabaseChunk(KxOpZavWriteChunkStream& stream, KxOpFileDatabaseElement* database, bool asElement) {
    // This comes before the path is asked for, because the chunk is written from a local file. The
    // result is not tested: the path and size checks below decide whether there is anything to
    // write.
    if (!database->IsLocalFile()) database->Detach(false);
    KxUString path;
    database->GetDatabasePath(&path);
    uint64_t size = 0;
    if (path.GetLength() == 0 || !KxUSysFile::GetSize(path.GetData(), &size) || size == 0) return;
    if (asElement)
        new KxOpZavWriteElementChunk(&stream, KxOpFileDatabaseElement::GetClass()->name, database);
    else
        new KxUSQLitePageWriteChunk(path.GetData(), kDatabasePageSize, &stream,
                                    KxOpZavStream::kFileDatabaseChunk);
}

}  // namespace

// ---- The component and the shared rules ----

void KxOpZavStream::Init() {
    // Initialisation is counted by the component, so the error component is started only when this
    // call returns true, and Term gives it up under the matching condition. Each Init needs its
    // own Term.
    if (!KxUComponent::Init(&g_zav_stream_component, "KxOpZavStream")) return;
    KxUError::Init();
}

void KxOpZavStream::Term() {
    if (!KxUComponent::Term(&g_zav_stream_component)) return;
    KxUError::Term();
}

int32_t KxOpZavStream::IsInitialised() {
    // The count itself is returned, so any value other than 0 means initialised.
    return g_zav_stream_component.initCount;
}

// The tests rely on their ascending order, each one covering what the earlier ones left. Versions
// 12 to 23 give 1, 24 to 26 give 2, 27 to 41 give 3, and 44 to 211 give 6. A new step must be
// placed by its value.
int32_t KxOpZavStream::ContainerVersionOf(int32_t version) {
    if (version < 12) return 0;
    if (version <= 23) return 1;
    if (version <= 26) return 2;
    if (version <= 41) return 3;
    if (version == 42) return 4;
    if (version == 43) return 5;
    if (version <= 211) return 6;
    return 7;
}

void KxOpZavStream::MakePrefix(const char16_t* sheetId, KxUString8* prefix) {
    prefix->SetEmpty();
    // An empty id leaves an empty prefix, with which names are used as they are and StripPrefix
    // accepts every name.
    if (!sheetId || !*sheetId) return;
    KxUString8::FromWideUtf8(sheetId, prefix, true);
    prefix->AppendChar('\\');
}

// The result points into the given name and lives only as long as it does. Because the prefix
// includes its backslash, the prefix for sheet "A1" does not match a chunk of sheet "A12".
const char* KxOpZavStream::StripPrefix(const char* name, const KxUString8& prefix) {
    if (!name) return nullptr;
    const int32_t length = prefix.GetLength();
    if (length == 0) return name;
    return std::strncmp(name, prefix.GetData(), size_t(length)) == 0 ? name + length : nullptr;
}

bool KxOpZavStream::HasUnknownChunks(const KxOpZavReadChunkStream& stream) {
    for (int32_t i = 0; i < stream.GetChunkCount(); ++i) {
        const KxUReadChunk* chunk = stream.GetChunk(i);
        if (!chunk->isUnknown) continue;
        const char* name = chunk->name.GetData() ? chunk->name.GetData() : "";
        // These names are passed over by their full text, before the prefix is considered, so they
        // are ignored for every sheet.
        if (StartsWith(name, "zor:")) continue;
        const char* rest = StripPrefix(name, stream.GetPrefix());
        // A name without this stream's prefix belongs to another sheet or to the file as a whole
        // and does not count here. With an empty prefix no name is left out by this test.
        if (!rest) continue;
        if (StartsWith(rest, "KxOw") || StartsWith(rest, kThumbnailTag)) continue;
        if (std::strcmp(rest, "KxOpClashElement") == 0 && chunk->size <= kSmallClashElement) continue;
        return true;
    }
    return false;
}

void KxOpZavStream::WriteSceneChunks(KxOpZavWriteChunkStream& stream, KxOpElementList* elements,
                                     KxOpModelAction* snapshotAction) {
    // The element chunks take their element table from the stream when their bodies are written,
    // so it has to be set here. The prefix and the document version must be set before this call,
    // since the names and the choice of elements depend on them.
    stream.elements = elements;
    new KxOpZavWriteScenePropsChunk(&stream, stream.MakeName(kScenePropsChunk), elements);
    if (!elements) return;
    const int32_t version = stream.GetDocumentVersion();
    for (int32_t i = 0; i < KxOpElementClass::GetCount(); ++i) {
        KxOpElementClass* record = KxOpElementClass::Get(i);
        // Get does not create anything: an element the document does not have is simply left out.
        KxOpElement* element = record ? KxOpElementTable::Get(&elements->elements, i) : nullptr;
        if (!element || !IsWrittenBy(record, element, stream.purpose, version)) continue;
        auto* chunk = new KxOpZavWriteElementChunk(&stream, stream.MakeName(record->name), element);
        // Without an action no snapshots are made, and each chunk writes its live element when its
        // body runs.
        if (!snapshotAction) continue;
        const int32_t snapshotFlags = KxOpElementClass::eAlwaysExists | KxOpElementClass::eMakesCopies;
        // Both flags are needed for a snapshot. An element lacking either has the action applied
        // to itself, so the caller's document changes; an element with both leaves the action to
        // its copy and stays as it is.
        if ((record->flags & snapshotFlags) != snapshotFlags) {
            element->ApplyModelAction(*snapshotAction);
            continue;
        }
        chunk->snapshot = element->CreateCopy();
        if (!chunk->snapshot) continue;
        // The copy is filled before the action is applied, because the action has to work on the
        // element's present state.
        element->SaveToCopy(*chunk->snapshot, stream.partition);
        chunk->snapshot->ApplyModelAction(*snapshotAction);
    }
}

void KxOpZavStream::WriteFileInfoChunks(KxOpZavWriteChunkStream& stream, KxOpFileInfo* fileInfo,
                                        KxOpElementList* elements, bool databaseAsElement) {
    // File-level chunks get their bare names and no sheet prefix, which is how the reader tells a
    // per-file element from the chunks of a sheet.
    new KxOpZavWriteFileInfoChunk(&stream, kFileInfoChunk, fileInfo);
    if (fileInfo) AddThumbnailChunks(stream, *fileInfo);
    const int32_t version = stream.GetDocumentVersion();
    if (version > eFileElementsAbove && elements) {
        for (int32_t i = 0; i < KxOpElementClass::GetCount(); ++i) {
            KxOpElementClass* record = KxOpElementClass::Get(i);
            // The file information element is left out because the chunk added at the top already
            // carries that information. The modified mark is not asked for, since per-file
            // elements are written whether or not they changed.
            if (!record || !(record->flags & KxOpElementClass::ePerFile) ||
                record == KxOpFileInfoElement::GetClass())
                continue;
            if (version < record->minVersion || version > record->maxVersion) continue;
            KxOpElement* element = KxOpElementTable::Get(&elements->elements, i);
            if (!element) continue;
            if (record == KxOpFileDatabaseElement::GetClass())
                AddDatabaseChunk(stream, static_cast<KxOpFileDatabaseElement*>(element), databaseAsElement);
            else
                new KxOpZavWriteElementChunk(&stream, record->name, element);
        }
    }
    if (version > eSchemasAbove) new KxUSchemaCommonWriteChunk(&stream, kSchemasChunk);
    // The table gathers entries while other bodies are written, as the scene properties body does
    // with the saved file name, so its chunk is added after the others.
    if (version > eXRefTableAbove) new KxUXRefTableWriteChunk(&stream, kXRefTableChunk);
}

// ---- Reading ----

KxOpZavReadChunkStream::KxOpZavReadChunkStream(const char16_t* filePath, KxUChunkFile* file,
                                               KxOpElementList* elementList, int32_t streamPurpose)
    : KxUReadChunkStream(file),
      purpose(streamPurpose),
      elements(elementList),
      zlib(new KxUZFilter(kZavZlibBufferSize)),
      graphics(new KxOglDB),
      sceneContext(new KxOaStreamContext) {
    path.Assign(filePath);
    // The stage is offered to the stream as available; the same object stays owned by this class
    // and is deleted in the destructor.
    stream.availableFilters.PushBack(zlib);
    stream.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOaStreamContext::Attach(stream, sceneContext);
    KxOglDB::Attach(stream, graphics);
}

// The chunks hold copies of the stream's settings, which point at the stages and contexts: they
// go first.
KxOpZavReadChunkStream::~KxOpZavReadChunkStream() {
    for (int32_t i = 0; i < sink.chunks.GetLength(); ++i) delete sink.chunks[i];
    // The list is emptied after the deletes so that no later step of the destruction finds the
    // dead pointers.
    sink.chunks.Resize(0);
    // Both contexts are detached from the stream before they are deleted, so the stream does not
    // point at freed objects while its base is destroyed.
    KxOaStreamContext::Attach(stream, nullptr);
    KxOglDB::Attach(stream, nullptr);
    delete sceneContext;
    delete graphics;
    delete zlib;
}

void KxOpZavReadChunkStream::SetPrefix(const char16_t* sheetId) {
    KxOpZavStream::MakePrefix(sheetId, &m_prefix);
}

int32_t KxOpZavReadChunkStream::FindPrefixed(const char* name) const {
    // The lookup string is a member that even this const call changes, so one stream must not be
    // searched from two threads at once. The result is an index, negative when the chunk is
    // absent.
    m_lookup.Assign(m_prefix.GetData() ? m_prefix.GetData() : "");
    m_lookup.Append(name);
    return FindChunk(m_lookup.GetData());
}

KxUReadChunk* KxOpZavReadChunkStream::CreateChunk(const char* chunkName) {
    // The scene properties and the elements must carry this stream's prefix, while the schemas and
    // the external references are shared by the whole file and are matched by their full names.
    // With prefix "A1\", the name "A1\X" is looked up as class "X", and "B2\X" gets no chunk.
    const char* rest = KxOpZavStream::StripPrefix(chunkName, m_prefix);
    if (rest && std::strcmp(rest, KxOpZavStream::kScenePropsChunk) == 0)
        return new KxOpZavReadScenePropsChunk(this, chunkName, elements);
    if (std::strcmp(chunkName, KxOpZavStream::kSchemasChunk) == 0)
        return new KxUSchemaCommonReadChunk(this, chunkName);
    if (std::strcmp(chunkName, KxOpZavStream::kXRefTableChunk) == 0)
        return new KxOpZavXRefTableReadChunk(this, chunkName, path.GetData());
    if (!rest) return nullptr;
    return CreateElementChunk(chunkName, rest, elements, 0);
}

KxUReadChunk* KxOpZavReadChunkStream::CreateElementChunk(const char* chunkName, const char* className,
                                                         KxOpElementList* list, int32_t requiredFlags) {
    if (!list) return nullptr;
    const int32_t index = KxOpElementClass::FindIndex(className);
    const KxOpElementClass* record = KxOpElementClass::Get(index);
    // All required flags must be present, not just one. Passing 0 accepts each saved class, while
    // the file-level stream passes ePerFile to keep scene elements out.
    if (!record || (record->flags & KxOpElementClass::eNotSaved) ||
        (record->flags & requiredFlags) != requiredFlags)
        return nullptr;
    // The element is created here, when the chunk is made, so it exists in the list before its
    // body is read and remains there, unfilled, if that read fails.
    KxOpElement* element = KxOpElementTable::GetOrCreate(&list->elements, index);
    return element ? new KxOpZavReadElementChunk(this, chunkName, element, list) : nullptr;
}

KxOpZavReadFileInfoChunkStream::KxOpZavReadFileInfoChunkStream(const char16_t* filePath, KxUChunkFile* file,
                                                               KxOpFileInfo* fileInfo, KxOpElementList* list,
                                                               int32_t now)
    : KxOpZavReadChunkStream(filePath, file, nullptr, KxOpElementRWContext::ePurposeFileSet),
      receiver(fileInfo),
      fileElements(list),
      loadNow(now) {}

// This replaces the base routing completely and does not look at the prefix. A name with a
// backslash is taken only if it is a thumbnail, so the scene chunks of the sheets are left alone.
// A bare name must belong to a per-file class.
KxUReadChunk* KxOpZavReadFileInfoChunkStream::CreateChunk(const char* chunkName) {
    if (std::strcmp(chunkName, KxOpZavStream::kFileInfoChunk) == 0)
        return new KxOpZavReadFileInfoChunk(this, chunkName, receiver);
    if (std::strcmp(chunkName, KxOpZavStream::kFileDatabaseChunk) == 0)
        return new KxUSQLitePageReadChunk(this, chunkName);
    if (std::strcmp(chunkName, KxOpZavStream::kSchemasChunk) == 0)
        return new KxUSchemaCommonReadChunk(this, chunkName);
    if (std::strcmp(chunkName, KxOpZavStream::kXRefTableChunk) == 0)
        return new KxOpZavXRefTableReadChunk(this, chunkName, xrefBase);
    const char* slash = std::strrchr(chunkName, '\\');
    if (!slash) return CreateElementChunk(chunkName, chunkName, fileElements, KxOpElementClass::ePerFile);
    if (StartsWith(slash + 1, KxOpZavStream::kThumbnailTag))
        return new KxOpZavReadThumbnailChunk(this, chunkName, receiver);
    return nullptr;
}

bool KxOpZavReadFileInfoChunkStream::ReadIfPresent(const char* chunkName) {
    const int32_t at = FindChunk(chunkName);
    // A missing chunk counts as success; only a chunk that is present and cannot be read gives
    // false.
    return at < 0 || GetChunk(at)->Read(nullptr, 0, 1);
}

bool KxOpZavReadFileInfoChunkStream::ReadFileInfo() {
    if (!receiver) return false;
    // A file that does not open as a chunk stream, or is older than the file information level,
    // still succeeds: it is presented as one sheet, with the GUID and the sheet both derived from
    // its path.
    if (!Open() || GetDocumentVersion() < KxOpZavStream::eFileInfoLevelFrom) {
        receiver->SetGuidFromName(path.GetData());
        receiver->AddSheet(path.GetData(), false, nullptr);
        return true;
    }
    // The references and schemas are read ahead of the file information, so they are in place when
    // its body is read. Either may be absent, but the information chunk itself is required.
    if (!ReadIfPresent(KxOpZavStream::kXRefTableChunk) || !ReadIfPresent(KxOpZavStream::kSchemasChunk))
        return false;
    const int32_t info = FindChunk(KxOpZavStream::kFileInfoChunk);
    if (info < 0 || !GetChunk(info)->Read(nullptr, 0, 1)) return false;
    // The database is attached before the remaining chunks are read, and a failure here stops the
    // load before ReadAll.
    if (!AttachDatabasePages()) return false;
    return ReadAll(nullptr, 0, 1);
}

// The pages stay in the document until the database is first used, when a keeper takes this
// stream and its chunk file; without one, or when asked to, the database is loaded at once.
bool KxOpZavReadFileInfoChunkStream::AttachDatabasePages() {
    const int32_t at = FindChunk(KxOpZavStream::kFileDatabaseChunk);
    if (at < 0) return true;
    auto* pages = static_cast<KxUSQLitePageReadChunk*>(GetChunk(at));
    pages->PrefetchHeaderFooter();
    // The header is checked even when no element list was given, so a damaged database chunk fails
    // the read in either case.
    if (!pages->EnsureHeader()) return false;
    KxOpElementClass* record = KxOpFileDatabaseElement::GetClass();
    if (!fileElements || !record) return true;
    auto* database = static_cast<KxOpFileDatabaseElement*>(
        KxOpElementTable::GetOrCreate(&fileElements->elements, record->index));
    if (!database) return true;
    database->localMode = 0;
    // Pages are kept only if there is a keeper and immediate loading was not asked for. With
    // loadNow set to 1 and a keeper present, keep is false, the keeper is not handed over, and
    // Detach loads the database before this function returns.
    const bool keep = !loadNow && pageKeeper;
    if (!database->AttachPages(pages, keep, keep ? pageKeeperFile : nullptr, keep ? pageKeeper : nullptr))
        return false;
    return keep || database->Detach(true);
}

// ---- Writing ----

KxOpZavWriteChunkStream::KxOpZavWriteChunkStream(KxUChunkFile* file, int32_t streamPurpose,
                                                 KxOaPartition* streamPartition)
    : KxUWriteChunkStream(file),
      purpose(streamPurpose),
      partition(streamPartition),
      m_archive(new KxOaArchive(&sink, nullptr, nullptr)) {
    // The flag is set before Bind, because Bind copies the archive's settings as they stand at
    // that moment.
    m_archive->SetContextFlag(1);
    Bind();
}

KxOpZavWriteChunkStream::~KxOpZavWriteChunkStream() {
    // The chunks go before the archive, since their streams take their settings from it; the
    // emptied list then leaves no dead pointers behind.
    for (int32_t i = 0; i < sink.chunks.GetLength(); ++i) delete sink.chunks[i];
    sink.chunks.Resize(0);
    delete m_archive;
}

void KxOpZavWriteChunkStream::Bind() {
    // The archive holds the master settings and the stream only a copy. Each setter therefore
    // changes the archive first and then calls this, or the stream would go on with the old
    // values.
    stream.CopySettings(m_archive->GetWriteStream());
}

void KxOpZavWriteChunkStream::SetPrefix(const char16_t* sheetId) {
    KxOpZavStream::MakePrefix(sheetId, &m_prefix);
}

// The returned text lives in one scratch string that the next call overwrites, so use it at once
// and do not hold two names at the same time.
const char* KxOpZavWriteChunkStream::MakeName(const char* name) {
    m_nameScratch.Assign(m_prefix.GetData() ? m_prefix.GetData() : "");
    m_nameScratch.Append(name);
    return m_nameScratch.GetData();
}

void KxOpZavWriteChunkStream::SetTextMode(bool text) {
    m_archive->SetStreamSetting(text ? 1 : 0);
    Bind();
}

void KxOpZavWriteChunkStream::SetTypedMode(bool typed) {
    m_archive->SetSecondStreamSetting(typed ? 1 : 0);
    Bind();
}

void KxOpZavWriteChunkStream::SetCompression(bool compressed) {
    m_archive->SetCompressed(compressed);
    Bind();
}

bool KxOpZavWriteChunkStream::SetDocumentVersion(int32_t version) {
    // A version the archive refuses changes neither the container version nor the stream's
    // settings. An accepted one updates both together: document version 100, for example, selects
    // container version 6.
    if (!m_archive->SetWriteVersion(version)) return false;
    SetVersion(KxOpZavStream::ContainerVersionOf(version));
    Bind();
    return true;
}
