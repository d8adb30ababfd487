// Sheet information: the fields of one sheet of a file, their stored record, and the kernel's state
// attached while the sheet is open.
#include "formats/scenes/sheet_info.h"

#include "kernel/element_context.h"
#include "kernel/scene_assembly.h"
#include "runtime/component.h"
#include "runtime/embedded_file.h"
#include "runtime/memory.h"
#include "scene/object_io.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_sheet_info_component;

// The kind under which sheet sources are listed in a stream's cross-reference table.
constexpr int32_t kSourcePathKind = 2;
// Until the split version the source path and the sheet id inside it share one string.
constexpr char16_t kSourceSeparator = u'?';

// Undo records, their replays and in-memory duplicates carry a sheet's files inline; documents and
// file sets store thumbnails as chunks of their own.
bool CarriesFiles(const KxOpElementRWContext* context) {
    if (!context) return false;
    switch (context->purpose) {
        case KxOpElementRWContext::ePurposeUndo:
        case KxOpElementRWContext::ePurposeUndoReplay:
        case KxOpElementRWContext::ePurposeRedoReplay:
        case KxOpElementRWContext::ePurposeDuplicate:
            return true;
        default:
            return false;
    }
}

void WriteFile(KxUWriteStream& stream, const KxUEmbeddedFile* file) {
    stream.WriteBoolWord(file ? 1 : 0);
    if (file) file->Write(&stream);
}

// A new record of what the stream holds, counted once; null for none, and for a record the stream
// could not hold whole (its local file goes with it).
KxUEmbeddedFile* ReadFile(KxUReadStream& stream) {
    if (stream.ReadBoolWord() != 1 || stream.error) return nullptr;
    auto* file = new KxUEmbeddedFile(static_cast<const char16_t*>(nullptr));
    file->AddRef();
    file->Read(&stream);
    if (!stream.error) return file;
    file->Release();
    return nullptr;
}

// Takes over the count of file (null: none) and releases what the slot held.
void ReplaceFile(KxUEmbeddedFile** slot, KxUEmbeddedFile* file) {
    if (*slot) (*slot)->Release();
    *slot = file;
}

void WriteSource(KxUWriteStream& stream, const KxUString& path, const KxUString& sheetId) {
    stream.RegisterPath(path.GetData(), kSourcePathKind, nullptr);
    if (stream.schemaVersion >= KxOpSheetInfo::eSplitSourceVersion) {
        stream.WriteWideString(path.GetData());
        stream.WriteWideString(sheetId.GetData());
        return;
    }
    KxUString combined;
    combined.Assign(path.GetData());
    if (sheetId.GetLength()) {
        combined.AppendChar(kSourceSeparator);
        combined.Append(sheetId.GetData());
    }
    stream.WriteWideString(combined.GetData());
}

// The combined string of the older records splits at its first separator; without one it is all
// path.
void ReadSource(KxUReadStream& stream, KxUString* path, KxUString* sheetId) {
    stream.ReadWideString(*path);
    sheetId->Assign(nullptr);
    if (stream.schemaVersion >= KxOpSheetInfo::eSplitSourceVersion) {
        stream.ReadWideString(*sheetId);
    } else {
        const char16_t* text = path->GetData();
        for (int32_t i = 0; i < path->GetLength(); ++i) {
            if (text[i] != kSourceSeparator) continue;
            sheetId->Assign(text + i + 1);
            path->Mid(0, i, path);
            break;
        }
    }
    stream.RemapPath(*path);
}

}  // namespace

void KxOpSheetInfo::Init() {
    if (!KxUComponent::Init(&g_sheet_info_component, "KxOpSheetInfo")) return;
    KxOpSavedItem::Init();
    KxOaPropertyAttribute::Initialise();
    KxOpSavedItem::RegisterPrototype(new KxOpSheetInfo, u"sheetinfo");
}

void KxOpSheetInfo::Term() {
    if (!KxUComponent::Term(&g_sheet_info_component)) return;
    KxOpSavedItem::UnregisterPrototype(eTypeSheetInfo);
    KxOaPropertyAttribute::Terminate();
    KxOpSavedItem::Term();
}

int32_t KxOpSheetInfo::IsInitialised() {
    return g_sheet_info_component.initCount;
}

void* KxOpSheetInfo::operator new(size_t size) {
    return KxUMemory::Alloc(size, 8, 0);
}

void KxOpSheetInfo::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 8);
}

KxOpSheetInfo::KxOpSheetInfo() : KxOpSavedItem(eTypeSheetInfo), sheetGuid(GetGuid()) {}

KxOpSheetInfo::KxOpSheetInfo(const KxOpSheetInfo& other)
    : KxOpSavedItem(other), m_type(other.m_type), sheetGuid(other.sheetGuid) {
    id.Assign(other.id.GetData());
    if (other.m_thumbnail) other.m_thumbnail->AddRef();
    m_thumbnail = other.m_thumbnail;
    properties.Reserve(other.properties.GetLength());
    for (int32_t i = 0; i < other.properties.GetLength(); ++i) {
        KxOaExPropertyAttribute* group = other.properties.GetAt(i);
        if (group) group->AddRef();
        properties.PushBack(group);
    }
    sourcePath.Assign(other.sourcePath.GetData());
    innerId.Assign(other.innerId.GetData());
    displayFileName.Assign(other.displayFileName.GetData());
    if (other.m_pagedFile) {
        auto* copy = new KxUEmbeddedFile(static_cast<const char16_t*>(nullptr));
        copy->Assign(*other.m_pagedFile);
        SetPagedFile(copy);
    }
    stateBytes[0] = other.stateBytes[0];
    stateBytes[1] = other.stateBytes[1];
    keptObjects.Reserve(other.keptObjects.GetLength());
    for (int32_t i = 0; i < other.keptObjects.GetLength(); ++i) keptObjects.PushBack(other.keptObjects[i]);
}

KxOpSheetInfo::~KxOpSheetInfo() {
    delete m_sheetData;
    ReplaceFile(&m_thumbnail, nullptr);
    SetPagedFile(nullptr);
}

void KxOpSheetInfo::WriteBinary(KxUWriteStream& stream) const {
    KxOpSavedItem::WriteBinary(stream);
    const int32_t version = stream.schemaVersion;
    stream.WriteWideString(id.GetData());
    stream.WriteKind11Word(uint32_t(m_type));
    stream.WriteInt32Value(properties.GetLength());
    for (int32_t i = 0; i < properties.GetLength() && !stream.error; ++i)
        KxOaWriteObject(&stream, properties.GetAt(i));
    // Readers take the source from this version on, so older records must not hold it.
    if (version >= eSourceVersion) WriteSource(stream, sourcePath, innerId);
    if (version >= eDisplayFileVersion) stream.WriteWideString(displayFileName.GetData());
    if (version >= eSheetGuidVersion) sheetGuid.Write(stream);
    if (!CarriesFiles(stream.GetElementContext())) return;
    WriteFile(stream, m_thumbnail);
    WriteFile(stream, m_pagedFile);
}

void KxOpSheetInfo::ReadBinary(KxUReadStream& stream, void* context) {
    KxOpSavedItem::ReadBinary(stream, context);
    const int32_t version = stream.schemaVersion;
    stream.ReadWideString(id);
    m_type = int32_t(stream.ReadKind11Word());
    properties.Read(&stream);
    if (version >= eSourceVersion) {
        ReadSource(stream, &sourcePath, &innerId);
    } else {
        sourcePath.Assign(nullptr);
        innerId.Assign(nullptr);
    }
    if (version >= eDisplayFileVersion)
        stream.ReadWideString(displayFileName);
    else
        displayFileName.Assign(nullptr);
    if (version >= eSheetGuidVersion)
        sheetGuid.Read(stream);
    else
        sheetGuid = GetGuid();
    if (!CarriesFiles(stream.GetElementContext())) return;
    ReplaceFile(&m_thumbnail, ReadFile(stream));
    ReplaceFile(&m_pagedFile, ReadFile(stream));
}

void KxOpSheetInfo::GetRequestPath(KxUString* out) const {
    out->Assign(sourcePath.GetData());
    if (innerId.GetLength() == 0) return;
    out->AppendChar(u'\n');
    out->Append(innerId.GetData());
}

void KxOpSheetInfo::SetThumbnailFile(const char16_t* path) {
    KxUEmbeddedFile* file = nullptr;
    if (path && *path) {
        file = new KxUEmbeddedFile(path, u"thumbnail", nullptr);
        file->AddRef();
    }
    ReplaceFile(&m_thumbnail, file);
}

const char16_t* KxOpSheetInfo::GetThumbnailPath() const {
    return m_thumbnail ? m_thumbnail->GetLocalPath() : nullptr;
}

void KxOpSheetInfo::SetPagedFile(KxUEmbeddedFile* file) {
    if (file == m_pagedFile) return;
    if (file) file->AddRef();
    ReplaceFile(&m_pagedFile, file);
}

void KxOpSheetInfo::SetSheetData(KxOpKernelSheetData* data) {
    if (data && data == m_sheetData) return;
    // The models of dropped data may still page their properties in from its page stores.
    if (m_sheetData && !data) m_sheetData->CollectPageStores(&keptObjects);
    delete m_sheetData;
    m_sheetData = data;
    if (data) {
        stateBytes[0] = stateBytes[1] = 1;
        keptObjects.Resize(0);
    } else {
        stateBytes[0] = 0;
    }
}

KxOpKernelSheetData* KxOpSheetInfo::TakeSheetData() {
    KxOpKernelSheetData* data = m_sheetData;
    m_sheetData = nullptr;
    stateBytes[0] = stateBytes[1] = 0;
    return data;
}
