// Scene-properties plug-ins: the sheets and document elements of a file before it loads.
#include "formats/scenes/scene_props_plugin.h"

#include "formats/scenes/sheet_info.h"
#include "kernel/element.h"
#include "kernel/file_info.h"
#include "kernel/progress.h"
#include "runtime/component.h"

namespace {

// Guards Init and Term as their shared record, and its address is what IsInitialised compares with
// the component registered under the plug-in's name.
KxUComponent g_scene_props_plugin_component;

// Sheets may sit in folders of the file information: every sheet at any depth.
template <typename Visit>
void ForEachNestedSheet(const KxOpGroupItem* group, Visit& visit) {
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        KxOpSavedItem* child = group->GetChild(i);
        // The sheet test comes first, so a sheet is visited and never descended into; children
        // that are neither sheet nor group are passed over.
        if (auto* sheet = dynamic_cast<KxOpSheetInfo*>(child))
            visit(sheet);
        else if (auto* folder = dynamic_cast<KxOpGroupItem*>(child))
            ForEachNestedSheet(folder, visit);
    }
}

// Looks at the direct children, in list order, and does not enter folders as ForEachNestedSheet
// does.
KxOpSheetInfo* FirstSheet(const KxOpFileInfo* info) {
    for (int32_t i = 0; i < info->GetChildCount(); ++i)
        if (KxOpSheetInfo* sheet = info->SheetAt(i)) return sheet;
    return nullptr;
}

// Sheets the file's reader left without a source are loaded from the file itself, by their own id.
void CompleteSheetSources(KxOpFileInfo* info, const char16_t* path) {
    for (int32_t i = 0; i < info->GetChildCount(); ++i) {
        KxOpSheetInfo* sheet = info->SheetAt(i);
        if (!sheet || sheet->sourcePath.GetLength() > 0) continue;
        sheet->sourcePath.Assign(path);
        // The id doubles as the id inside the file, so sheet "A" of file "p" is requested as "p",
        // a line feed and "A", the form SplitRequestPath takes apart.
        sheet->innerId.Assign(sheet->id.GetData());
        sheet->displayFileName.Assign(sheet->GetName());
    }
}

// The file GUID from the path's name when the reader gave none; sheets without a GUID get one
// made from the file GUID and their id, so that reading the file again gives the same GUIDs; a
// sheet without a sheet GUID of its own takes its item's.
void CompleteGuids(KxOpFileInfo* info, const char16_t* path) {
    // The file GUID has to be settled first, since the sheet GUIDs below are derived from it.
    if (info->fileGuid.IsNull()) info->SetGuidFromName(path);
    auto visit = [info](KxOpSheetInfo* sheet) {
        if (!sheet->GetGuid().IsNull()) return;
        KxUGuid guid;
        // A sheet without id text is named by the empty string. The id is the only part that
        // varies within a file, so equal ids give equal GUIDs.
        guid.FromName(info->fileGuid, sheet->id.GetData() ? sheet->id.GetData() : u"");
        sheet->SetGuid(guid);
    };
    ForEachNestedSheet(info, visit);
    if (info->secondGuid.IsNull()) info->secondGuid = info->fileGuid;
    auto ownGuid = [](KxOpSheetInfo* sheet) {
        if (sheet->sheetGuid.IsNull()) sheet->sheetGuid = sheet->GetGuid();
    };
    // A second pass, after the first has filled the item GUIDs that it copies from.
    ForEachNestedSheet(info, ownGuid);
}

}  // namespace

// A cancel wins over whatever result was passed in, success or failure.
int32_t KxOpCheckSaveCancelled(int32_t result, KxOpProgress* progress) {
    return progress && progress->IsCancelled() ? 5 : result;
}

KxOpProgressTextScope::KxOpProgressTextScope(KxOpProgress* progress, const char16_t* text)
    : m_progress(progress) {
    if (!progress) return;
    // The old label is copied before the next line overwrites it; the destructor needs it to put
    // the display back.
    m_saved.Assign(progress->GetLabel().GetData());
    progress->GetLabel().Assign(text);
    progress->SetText(text);
    progress->SetError(0, nullptr);
}

KxOpProgressTextScope::~KxOpProgressTextScope() {
    if (!m_progress) return;
    // The swap returns the saved text to the label, and SetText then shows it. The error state
    // cleared at the start is not brought back.
    m_progress->GetLabel().Swap(m_saved);
    m_progress->SetText(m_progress->GetLabel().GetData());
}

void KxOpScenePropsPlugin::Init() {
    if (!KxUComponent::Init(&g_scene_props_plugin_component, "KxOpScenePropsPlugin")) return;
    KxOpFilePlugin::Init();
}

void KxOpScenePropsPlugin::Term() {
    if (!KxUComponent::Term(&g_scene_props_plugin_component)) return;
    KxOpFilePlugin::Term();
}

int32_t KxOpScenePropsPlugin::IsInitialised() {
    return KxUComponent::Find("KxOpScenePropsPlugin") == &g_scene_props_plugin_component;
}

KxOpScenePropsPlugin::~KxOpScenePropsPlugin() = default;

// Reads through the virtual ReadFileInfo, then completes what the format's reader left open:
// sources first, then the active sheet, then GUIDs. The completion also runs after a failed read,
// on whatever sheets were listed by then.
uint32_t KxOpScenePropsPlugin::ReadSceneProps(KxOpFileInfo* fileInfo, KxOpElementList* elements,
                                              const char16_t* path, KxOpProgress* progress) {
    if (!HasCapability(eCAP_LOAD_FILE_INFO)) {
        fileInfo->AddSheet(path, false, nullptr);
        return 0;
    }
    uint32_t result;
    {
        KxOpProgressTextScope text(progress, path);
        result = ReadFileInfo(fileInfo, elements, path, progress);
        CompleteSheetSources(fileInfo, path);
        if (KxOpSheetInfo* first = FirstSheet(fileInfo)) {
            // A choice made by the reader stands; the first sheet steps in only when no active
            // sheet is found.
            if (!fileInfo->GetActiveSheet()) fileInfo->activeSheetId.Assign(first->id.GetData());
        } else if (KxOpIsLoadSuccess(result)) {
            // A successful read that lists no sheet still yields one, standing for the file
            // itself.
            fileInfo->AddSheet(path, true, nullptr);
            return 0;
        } else {
            fileInfo->activeSheetId.Assign(u"");
        }
        CompleteGuids(fileInfo, path);
    }
    // Tested after the block, so the progress text is already restored. 2048 lies within the
    // failure bits 0xffc0, so a cancelled read counts as failed even if the reader succeeded.
    return progress && progress->IsCancelled() ? 2048 : result;
}

KxOpElementClassSet* KxOpScenePropsPlugin::GetElementClasses(KxOpElementClassSet* out) {
    return out;
}

uint32_t KxOpScenePropsPlugin::ReadFileInfo(KxOpFileInfo*, KxOpElementList*, const char16_t*, KxOpProgress*) {
    return 1024;
}

void KxOpScenePropsPlugin::OnDocumentLoaded(KxOpKernel*) {}

// Splits at the first line feed: "p\nA\nB" gives "p" and "A\nB". Without one the id is empty, and
// a null path gives two empty strings. The path must not point into filePath, which is written
// before the id is read.
void KxOpScenePropsPlugin::SplitRequestPath(const char16_t* path, KxUString* filePath, KxUString* sheetId) {
    const char16_t* text = path ? path : u"";
    int32_t feed = 0;
    while (text[feed] && text[feed] != u'\n') ++feed;
    KxUString::AssignSubstring(text, 0, feed, filePath);
    sheetId->Assign(text[feed] ? text + feed + 1 : u"");
}

uint32_t KxOpScenePropsPlugin::ResolveDefaultSheet(KxOpScenePropsPlugin* plugin, const char16_t* filePath,
                                                   KxOpProgress* progress, KxUString* sheetId,
                                                   KxUString* requestPath) {
    KxOpFileInfo info;
    // No element list is passed, as just the sheets are wanted here.
    const uint32_t result = plugin->ReadSceneProps(&info, nullptr, filePath, progress);
    if (!KxOpIsLoadSuccess(result)) return result;
    const KxOpSheetInfo* active = info.GetActiveSheet();
    if (!active) return 256;
    sheetId->Assign(active->id.GetData());
    active->GetRequestPath(requestPath);
    return 0;
}

// Either argument may be left alone: a failed read returns before touching them, and an id that is
// not empty is looked up unchanged.
void KxOpScenePropsPlugin::ResolveSheet(const char16_t* path, KxUString* sheetId, int32_t* index) {
    KxOpFileInfo info;
    if (!KxOpIsLoadSuccess(ReadSceneProps(&info, nullptr, path, nullptr))) return;
    if (sheetId->GetLength() == 0) {
        const KxOpSheetInfo* active = info.GetActiveSheet();
        sheetId->Assign(active ? active->id.GetData() : nullptr);
    }
    *index = info.IndexOfSheet(sheetId->GetData());
}

bool KxOpScenePropsPlugin::ReadSheetGuid(KxOpScenePropsPlugin* plugin, KxUGuid* guid,
                                         const char16_t* filePath, const char16_t* sheetId,
                                         KxOpProgress* progress) {
    KxOpFileInfo info;
    if (!KxOpIsLoadSuccess(plugin->ReadSceneProps(&info, nullptr, filePath, progress))) return false;
    // A null id is treated like an empty one and means the active sheet.
    const KxOpSheetInfo* sheet = sheetId && *sheetId ? info.FindSheet(sheetId) : info.GetActiveSheet();
    if (!sheet) return false;
    *guid = sheet->GetGuid();
    return true;
}

// Forwards to the virtual method of the plug-in, which must not be null.
KxOpElementClassSet* KxOpScenePropsPlugin::GetElementClasses(KxOpScenePropsPlugin* plugin,
                                                             KxOpElementClassSet* out) {
    return plugin->GetElementClasses(out);
}
