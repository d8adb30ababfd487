// Sheet information: the fields of one sheet of a file and the content attached while it is open.
#include "formats/scenes/sheet_info.h"

#include "formats/scenes/loaded_sheet.h"
#include "runtime/component.h"
#include "runtime/embedded_file.h"

namespace {

KxUComponent g_sheet_info_component;

}  // namespace

void KxOpSheetInfo::Init() {
    if (!KxUComponent::Init(&g_sheet_info_component, "KxOpSheetInfo")) return;
    KxOpSavedItem::Init();
    KxOpSavedItem::RegisterPrototype(new KxOpSheetInfo, u"sheetinfo");
}

void KxOpSheetInfo::Term() {
    if (!KxUComponent::Term(&g_sheet_info_component)) return;
    KxOpSavedItem::UnregisterPrototype(eTypeSheetInfo);
    KxOpSavedItem::Term();
}

int32_t KxOpSheetInfo::IsInitialised() {
    return g_sheet_info_component.initCount;
}

KxOpSheetInfo::KxOpSheetInfo() : KxOpSavedItem(eTypeSheetInfo) {}

KxOpSheetInfo::KxOpSheetInfo(const KxOpSheetInfo& other) : KxOpSavedItem(other), m_kind(other.m_kind) {
    id.Assign(other.id.GetData());
    sourcePath.Assign(other.sourcePath.GetData());
    innerId.Assign(other.innerId.GetData());
    stateBytes[0] = other.stateBytes[0];
    stateBytes[1] = other.stateBytes[1];
    SetPagedFile(other.m_pagedFile);
}

KxOpSheetInfo::~KxOpSheetInfo() {
    delete m_loaded;
    SetPagedFile(nullptr);
}

void KxOpSheetInfo::GetFileKey(KxUString* out) const {
    out->Assign(sourcePath.GetData());
    if (innerId.GetLength() == 0) return;
    out->AppendChar(u'\n');
    out->Append(innerId.GetData());
}

void KxOpSheetInfo::SetPagedFile(KxUEmbeddedFile* file) {
    if (file == m_pagedFile) return;
    if (file) file->AddRef();
    if (m_pagedFile) m_pagedFile->Release();
    m_pagedFile = file;
}

void KxOpSheetInfo::AttachLoadedData(KxOpLoadedSheet* data) {
    if (data == m_loaded) return;
    delete m_loaded;
    m_loaded = data;
    if (data)
        stateBytes[0] = stateBytes[1] = 1;
    else
        stateBytes[0] = 0;
}

KxOpLoadedSheet* KxOpSheetInfo::DetachLoadedData() {
    KxOpLoadedSheet* data = m_loaded;
    m_loaded = nullptr;
    stateBytes[0] = stateBytes[1] = 0;
    return data;
}
