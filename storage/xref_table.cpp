// The cross-reference table, the object-stream path operations that go through it, and its
// chunk, whose contents is one 8-bit string of compact JSON.
#include "storage/xref_table.h"

#include "runtime/component.h"
#include "storage/json_stream.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_xref_table_component;

// Set on the stream both when the table cannot be printed and when the text read is not a valid
// table.
constexpr int32_t kTableError = 19;
// The slot in the stream's user words that carries the table pointer, for reading and writing
// alike. Other code must not store anything in it.
constexpr int32_t kTableUserWord = 4;
constexpr const char* kTableType = "XRefTable";
// ReadTable accepts this number alone, so raising it also makes tables already stored unreadable
// unless the check there is widened.
constexpr int32_t kTableVersion = 1;

// The caller owns the new entry and must put it in a vector that FreeEntries later empties.
KxUXRefTableEntry* NewEntry(const char16_t* original, const char16_t* remapped, int32_t kind) {
    KxUXRefTableEntry* entry = new KxUXRefTableEntry;
    entry->originalPath.Assign(original);
    entry->remappedPath.Assign(remapped);
    entry->kind = kind;
    return entry;
}

void FreeEntries(KxUPtrVector<KxUXRefTableEntry>& entries) {
    for (int32_t i = 0; i < entries.GetLength(); ++i) delete entries[i];
    entries.Resize(0);
}

// A word of 0 gives a null pointer, which the path operations take to mean that the stream has no
// table.
KxUXRefTableStreamContext* TableOf(const KxUStreamSettings& stream) {
    return reinterpret_cast<KxUXRefTableStreamContext*>(uintptr_t(stream.userWords[kTableUserWord]));
}

// Only the address is stored and ownership stays with the caller, so the table must outlive its
// use by the stream.
void SetTableOf(KxUStreamSettings& stream, KxUXRefTableStreamContext* table) {
    stream.userWords[kTableUserWord] = uint64_t(reinterpret_cast<uintptr_t>(table));
}

}  // namespace

// The components below are started only when the counted Init returns true; Term stops them in
// reverse order under the matching condition.
void KxUXRefTableStreamContext::Init() {
    if (!KxUComponent::Init(&g_xref_table_component, "KxUXRefTableStreamContext")) return;
    KxUString::Init();
    KxUStream::Init();
    KxUDict::Init();
    KxUVector::Init();
    KxUChunkStream::Init();
    KxUJsonStream::Init();
}

void KxUXRefTableStreamContext::Term() {
    if (!KxUComponent::Term(&g_xref_table_component)) return;
    KxUJsonStream::Term();
    KxUChunkStream::Term();
    KxUVector::Term();
    KxUDict::Term();
    KxUStream::Term();
    KxUString::Term();
}

int32_t KxUXRefTableStreamContext::IsInitialised() {
    return g_xref_table_component.initCount;
}

KxUXRefTableStreamContext::KxUXRefTableStreamContext() {
    KxUDict::NewWStringDict(&m_writtenIndex);
    KxUDict::NewWStringDict(&m_readIndex);
    // This entry answers for null and empty paths and for failed reads, so its paths are set empty
    // here.
    m_default.originalPath.SetEmpty();
    m_default.remappedPath.SetEmpty();
}

KxUXRefTableStreamContext::~KxUXRefTableStreamContext() {
    FreeEntries(m_written);
    FreeEntries(m_read);
}

// The first registration of a path wins: after a is mapped to b, mapping a to c changes neither
// the target nor the kind. Null and empty paths are ignored.
void KxUXRefTableStreamContext::AddPath(const char16_t* path, int32_t kind, const char16_t* remapped) {
    if (!path || !*path || m_writtenIndex.FindWString(path, nullptr)) return;
    KxUXRefTableEntry* entry = NewEntry(path, remapped ? remapped : path, kind);
    m_written.PushBack(entry);
    // The key is the entry's own string, not a copy, so originalPath must stay unchanged while
    // indexed. The value is the length after the push, a position counted from 1, so the first
    // entry does not store a null.
    m_writtenIndex.AddWStringNoCopy(entry->originalPath.GetData(),
                                    reinterpret_cast<void*>(uintptr_t(m_written.GetLength())));
}

void KxUXRefTableStreamContext::SetSavedFilename(const char16_t* name) {
    m_savedFilename.Assign(name);
}

const KxUXRefTableEntry* KxUXRefTableStreamContext::FindRead(const char16_t* path) const {
    void* entry = nullptr;
    if (!path || !*path || !m_readIndex.FindWString(path, &entry)) return nullptr;
    return static_cast<const KxUXRefTableEntry*>(entry);
}

// An unknown path is added as mapping to itself, so a later FindRead or RemapPath finds it.
// Entries are allocated singly, so the reference survives growth of the vector but not
// ClearReadSide or a new ReadTable.
const KxUXRefTableEntry& KxUXRefTableStreamContext::EntryForRead(const char16_t* path) {
    if (!path || !*path) return m_default;
    if (const KxUXRefTableEntry* known = FindRead(path)) return *known;
    KxUXRefTableEntry* entry = NewEntry(path, path, 0);
    m_read.PushBack(entry);
    m_readIndex.AddWStringNoCopy(entry->originalPath.GetData(), entry);
    return *entry;
}

void KxUXRefTableStreamContext::ClearReadSide() {
    // The index goes first because its keys point into the strings of the entries freed next.
    m_readIndex.ClearWStrings();
    FreeEntries(m_read);
    m_readSavedFilename.Assign(nullptr);
}

// The kind of an entry is not stored, so entries read back have kind 0. The JSON is printed to a
// string first; if that fails, no text is written and the stream gets the error.
bool KxUXRefTableStreamContext::WriteTable(KxUWriteStream& stream) const {
    KxUJsonStream* json = KxUJsonStream::CreateWriter();
    json->BeginObject();
    json->SetName("Type");
    json->WriteString8(kTableType);
    json->SetName("Version");
    json->WriteInt32(kTableVersion);
    json->SetName("SavedFilename");
    json->WriteWideString(m_savedFilename.GetData());
    json->SetName("Table");
    json->BeginArray();
    for (int32_t i = 0; i < m_written.GetLength(); ++i) {
        json->BeginObject();
        json->SetName("OriginalPath");
        json->WriteWideString(m_written[i]->originalPath.GetData());
        json->SetName("RemappedPath");
        json->WriteWideString(m_written[i]->remappedPath.GetData());
        json->EndObject();
    }
    json->EndArray();
    json->EndObject();
    KxUString8 text;
    const bool printed = json->Print(false, &text);
    json->Delete();
    if (!printed) {
        stream.SetError(kTableError);
        return false;
    }
    stream.WriteString8(text);
    return true;
}

// Everything is built in locals and swapped in only on success. Invalid text empties the read
// side, whereas a stream error while fetching the text returns early and leaves the previous table
// in place.
bool KxUXRefTableStreamContext::ReadTable(KxUReadStream& stream) {
    KxUString8 text;
    stream.ReadString(text);
    if (stream.error) return false;
    KxUDict index;
    KxUDict::NewWStringDict(&index);
    KxUPtrVector<KxUXRefTableEntry> entries;
    KxUString savedFilename;

    KxUJsonStream* json = KxUJsonStream::CreateReader();
    if (json->Parse(text.GetData()) && json->EnterObject()) {
        // HasMember also selects the member that the next read takes, which is why it is called
        // below even where its result is ignored. Type may be absent, but if present it must
        // match.
        if (json->HasMember("Type")) {
            KxUString8 type;
            json->ReadString8(&type);
            if (!KxUStrEqual(type.GetData(), kTableType)) json->SetError();
        }
        json->HasMember("Version");
        if (json->ReadInt32() != kTableVersion) json->SetError();
        json->HasMember("SavedFilename");
        json->ReadWideString(&savedFilename);
        // A missing table member is accepted and gives no entries.
        if (json->HasMember("Table")) {
            const int32_t count = json->EnterArray();
            for (int32_t i = 0; i < count && !json->HasError(); ++i) {
                KxUString original, remapped;
                if (!json->EnterObject()) break;
                json->HasMember("OriginalPath");
                json->ReadWideString(&original);
                json->HasMember("RemappedPath");
                json->ReadWideString(&remapped);
                json->LeaveObject();
                if (json->HasError()) break;
                KxUXRefTableEntry* entry = NewEntry(original.GetData(), remapped.GetData(), 0);
                // Stored before the duplicate check, so a repeated original is still owned and
                // freed with the others although the index does not refer to it.
                entries.PushBack(entry);
                // An original listed twice keeps its first mapping.
                if (!index.FindWString(entry->originalPath.GetData(), nullptr))
                    index.AddWStringNoCopy(entry->originalPath.GetData(), entry);
            }
            json->LeaveArray();
        }
        json->LeaveObject();
    }
    // Parse failures, wrong types and errors flagged by SetError all meet in this one check, so
    // the reader is deleted on a single path.
    const bool ok = json->EndRead();
    json->Delete();
    if (!ok) {
        index.ClearWStrings();
        FreeEntries(entries);
        ClearReadSide();
        stream.SetError(kTableError);
        return false;
    }
    // With the old entries freed first, the swaps leave only empty containers in the locals, and
    // no entry is lost when they go out of scope.
    ClearReadSide();
    m_readIndex.Swap(index);
    m_read.Swap(entries);
    m_readSavedFilename.Swap(savedFilename);
    return true;
}

void KxUXRefTableReadChunk::ReadBody(KxUReadStream& body) {
    // Without a table the body is left unread. The result can be dropped because a failure is
    // recorded in the stream's error.
    if (KxUXRefTableStreamContext* table = body.GetXRefTable()) table->ReadTable(body);
}

void KxUXRefTableWriteChunk::WriteBody(KxUWriteStream& body) {
    if (KxUXRefTableStreamContext* table = body.GetXRefTable()) {
        table->WriteTable(body);
        return;
    }
    // A stream without a table still stores a valid, empty one.
    const KxUXRefTableStreamContext empty;
    empty.WriteTable(body);
}

// The original path goes into the stream and the table holds its mapping. If RegisterPath has
// already mapped it elsewhere, AddPath changes nothing here and that mapping stays. With a table,
// an empty path is written as null.
void KxUWriteStream::WritePath(const char16_t* path, int32_t kind) {
    KxUXRefTableStreamContext* table = GetXRefTable();
    if (!table) {
        WriteWideString(path);
        return;
    }
    if (!path || !*path) {
        WriteWideString(nullptr);
        return;
    }
    table->AddPath(path, kind, path);
    WriteWideString(path);
}

// Adds a mapping without writing the path. To give a path another target, call it before
// WritePath, since the first registration wins. True means a table exists, even if the path was
// ignored as empty or known.
bool KxUWriteStream::RegisterPath(const char16_t* path, int32_t kind, const char16_t* remapped) {
    KxUXRefTableStreamContext* table = GetXRefTable();
    if (!table) return false;
    table->AddPath(path, kind, remapped ? remapped : path);
    return true;
}

KxUXRefTableStreamContext* KxUWriteStream::GetXRefTable() const {
    return TableOf(*this);
}

void KxUWriteStream::SetXRefTable(KxUXRefTableStreamContext* table) {
    SetTableOf(*this, table);
}

// With a mapped to b, stored receives a and path receives b; an unlisted c comes back as c.
// Without a table, path is the text as read.
void KxUReadStream::ReadPath(KxUString& path, KxUString* stored) {
    KxUXRefTableStreamContext* table = GetXRefTable();
    KxUString read;
    ReadWideString(read);
    if (stored) stored->Assign(read.GetData());
    if (!table) {
        path.Swap(read);
        return;
    }
    // After a failed read the text may be incomplete, so the default entry is used and nothing is
    // added to the table.
    const KxUXRefTableEntry& entry = error ? table->GetDefaultEntry() : table->EntryForRead(read.GetData());
    path.Assign(entry.remappedPath.GetData());
}

// Unlike ReadPath it adds nothing: with no table, or a null, empty or unknown path, it returns
// false and leaves the path as it was.
bool KxUReadStream::RemapPath(KxUString& path) const {
    const KxUXRefTableStreamContext* table = GetXRefTable();
    const KxUXRefTableEntry* entry = table ? table->FindRead(path.GetData()) : nullptr;
    if (!entry) return false;
    path.Assign(entry->remappedPath.GetData());
    return true;
}

bool KxUReadStream::RemapPath(char16_t** path) const {
    const KxUXRefTableStreamContext* table = GetXRefTable();
    // Here the pointer to the string may itself be null, so it is tested before being followed.
    const KxUXRefTableEntry* entry = table && path ? table->FindRead(*path) : nullptr;
    if (!entry) return false;
    KxUWcsAssign(path, entry->remappedPath.GetData());
    return true;
}

KxUXRefTableStreamContext* KxUReadStream::GetXRefTable() const {
    return TableOf(*this);
}

void KxUReadStream::SetXRefTable(KxUXRefTableStreamContext* table) {
    SetTableOf(*this, table);
}
