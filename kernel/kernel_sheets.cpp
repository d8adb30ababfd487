// The sheets of a document: a sheet loaded into a record of its own, made active by exchanging
// its content with the kernel's (the previous sheet written to a temporary file first), paged out
// under memory pressure, and the file update that reloads what changed on disk.
#include <algorithm>
#include <utility>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/kernel.h"
#include "kernel/kernel_busy.h"
#include "kernel/progress.h"
#include "kernel/scene_assembly.h"
#include "runtime/cip.h"
#include "runtime/embedded_file.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "runtime/sys_file.h"
#include "scene/partition.h"

namespace {

constexpr uint32_t kNoPlugin = 1024;
constexpr int32_t kNoPluginMessage = 2;
constexpr int32_t kUpdateMessage = 42;
constexpr double kSheetSaveStep = 0.1;
constexpr double kUpdateSaveStep = 0.4;

// No scene counts as unit 0, so a switch from an empty kernel to a sheet with another unit is seen
// as a change of units.
int32_t SheetUnitsOf(const KxOaPartition* scene) {
    return scene ? int32_t(scene->GetLinearUnit()) : 0;
}

// Everything two records hold changes places.
void SwapRecords(KxOpSceneRecord* a, KxOpSceneRecord* b) {
    a->elements.Swap(b->elements);
    a->fileName.Swap(b->fileName);
    std::swap(a->guid, b->guid);
    a->models.Swap(b->models);
    std::swap(a->units, b->units);
    std::swap(a->flag, b->flag);
    for (int32_t i = 0; i < 3; ++i) std::swap(a->axes[i], b->axes[i]);
}

}  // namespace

// Refuses when there is nothing loaded or when paging is switched off, as it is during a load. The
// record is cleared before the partition is let go. The data object itself stays with its sheet,
// so LoadSheet can fill it again.
bool KxOpKernelSheetData::PageOut() {
    if (!m_partition || !pageable) return false;
    record.Clear();
    SetPartition(nullptr);
    return true;
}

// Loads the file of a request into the data's record and partition. A null plug-in is looked up by
// the request's display name, and finding none is reported as a file error. The result is true
// when the load succeeded, gave a partition and was not cancelled.
bool KxOpKernel::LoadSheetScene(KxOpKernelSheetData* data, KxOpPlugin* plugin, KxOpFileRequest* request) {
    BusyScope busy(this);
    if (!plugin) plugin = KxOpPluginRegistry::FindFilePlugin(request->GetDisplayName(), 1);
    if (!plugin) {
        ReportFileError(kNoPlugin, kNoPluginMessage, request, 0);
        return false;
    }
    KxOaPartition* partition = nullptr;
    bool loaded = false;
    auto* set = dynamic_cast<KxOpSceneSetPlugin*>(plugin);
    // A set plug-in of another kind falls through to the scene plug-in test, where it is treated
    // as a reader of a single model.
    if (set && plugin->GetKind() == ePLUGIN_SET) {
        loaded = LoadFileSet(set, request, &data->record, false, &partition);
    } else if (auto* scene = dynamic_cast<KxOpScenePlugin*>(plugin)) {
        partition = LoadSingleModelScene(scene, request, &data->record);
        loaded = partition != nullptr;
    }
    // The partition is handed over before the cancel check, so after a false return the data can
    // hold a partition; LoadSheet and UpdateSheets delete the data in that case.
    if (partition) data->SetPartition(partition);
    KxOpProgress* progress = request->GetProgress();
    if (progress && progress->IsCancelled()) return false;
    return loaded && partition;
}

// Returns the sheet's data with its content loaded, or null. A temporary file from an earlier
// switch is preferred to the source path, since it holds the sheet as it was last saved. If
// loading that file fails, the source path is not tried.
KxOpKernelSheetData* KxOpKernel::LoadSheet(KxOpSheetInfo* sheet, KxOpProgress* progress) {
    KxOpKernelSheetData* data = sheet->GetSheetData();
    if (!data) {
        data = new KxOpKernelSheetData(nullptr);
        sheet->SetSheetData(data);
    }
    // Nothing to load: the partition is here already, or the content is with the kernel because
    // this is the active sheet.
    if (data->GetPartition() || (data->kernel && m_currentScene)) return data;
    // Paging is off while the load runs, as the data already hangs on the sheet and PageOutSheets
    // could otherwise empty it halfway. The former value is put back afterwards.
    const int32_t pageable = data->pageable;
    data->pageable = 0;
    bool loaded = false;
    KxUEmbeddedFile* paged = sheet->GetPagedFile();
    if (paged && paged->GetLocalPath()) {
        KxOpFileRequest request(paged->GetLocalPath(), progress, 0);
        request.SetSheet(sheet);
        loaded = LoadSheetScene(data, KxOpPluginRegistry::GetFileSetPlugin(), &request);
    } else if (sheet->sourcePath.GetLength() > 0) {
        KxOpFileRequest request(sheet->sourcePath.GetData(), progress, 0);
        request.PointAtSheet(sheet);
        loaded = LoadSheetScene(data, nullptr, &request);
    }
    data->pageable = pageable;
    if (!loaded) {
        // The data is taken off the sheet before it is deleted, so the sheet keeps no pointer to
        // it. The paths are untouched, so a later call can try again.
        delete sheet->TakeSheetData();
        return nullptr;
    }
    // Once loaded, the sheet no longer points at its source, and later loads go through the
    // temporary file.
    sheet->sourcePath.Assign(nullptr);
    sheet->innerId.Assign(nullptr);
    return data;
}

// Drops loaded sheets one at a time, in document order, and asks after each whether enough memory
// is free. Returns 0 as soon as it is, or 1 after going through the sheets and giving up the held
// partition as well. Sheets whose content is with the kernel are passed over.
int32_t KxOpKernel::PageOutSheets(KxUPageOutProgress* progress) {
    KxOpFileInfo* info = GetFileInfo();
    for (int32_t i = 0; info && i < info->GetChildCount(); ++i) {
        KxOpSheetInfo* sheet = info->SheetAt(i);
        KxOpKernelSheetData* data = sheet ? sheet->GetSheetData() : nullptr;
        if (!data || data->kernel || !data->pageable) continue;
        const bool dropped = data->PageOut();
        if (progress->satisfied) return 0;
        progress->satisfied = progress->Check(dropped ? 1 : 0);
        if (progress->satisfied) return 0;
    }
    DropHeldPartition();
    return 1;
}

// Exchanges the content of a sheet's data with the kernel's. SetActiveSheet calls it twice: first
// with the old sheet, which takes the content out of the kernel, then with the new one, which
// brings its content in.
void KxOpKernel::SwapSheetData(KxOpKernelSheetData* data) {
    SwapRecords(&data->record, &m_sceneRecord);
    const int32_t count = KxOpElementClass::GetCount();
    // Both tables are brought to the number of registered classes, so that an element index is
    // good in either one.
    KxOpElementTable::Resize(&data->record.elements, count);
    KxOpElementTable::Resize(&m_sceneRecord.elements, count);
    // SwapRecords has already exchanged the whole tables, so the elements picked here change
    // places a second time and end up on the side where they began.
    KxOpElementTable::SwapFlagged(&data->record.elements, &m_sceneRecord.elements);
    // A toggle: a set pointer means the content is with the kernel. In a switch the old sheet goes
    // from this to null, and the new one from null to this.
    data->kernel = data->kernel ? nullptr : this;
    KxOaPartition* previous = data->GetPartition();
    // The data is about to get another partition, so a reference of our own keeps the former one
    // alive until the kernel has it.
    if (previous) previous->AddRef();
    // The data gets the kernel's scene before the kernel lets go of it; the other way round, the
    // scene could be freed in between.
    data->SetPartition(m_currentScene);
    ReleaseCurrentScene();
    if (previous) {
        SetCurrentPartition(previous);
        KxOaBase::Release(previous);
    }
    SetCurrentSceneRoot(m_currentScene);
    m_rootPartition->UpdateHierarchy(1, nullptr);
}

void KxOpKernel::SetSheetPagedFile(KxOpSheetInfo* sheet, KxUEmbeddedFile* file) {
    sheet->SetPagedFile(file);
}

void KxOpKernel::SetActiveSheetEvent(int32_t phase, const char16_t* previousId, const char16_t* newId) {
    // FireActiveSheet takes the new id first, the reverse of the order used here.
    FireActiveSheet(phase, newId, previousId);
}

bool KxOpKernel::ClearSheetLoadedMark(KxOpSheetInfo* sheet) {
    // The return value is that of the option, even for a null sheet; the mark is cleared when the
    // option is on and there is a sheet.
    const bool on = KxUOptionSet::GetGlobalBool("model.bid.caching.write_enable");
    if (on && sheet) sheet->stateBytes[0] = 0;
    return on;
}

// Makes the named sheet the active one. The old sheet is saved and the new one loaded before
// anything is exchanged, so a failure in either leaves the old sheet's content in the kernel. An
// unknown id gives false, and the sheet that is already active gives true with nothing done.
bool KxOpKernel::SetActiveSheet(const char16_t* sheetId, KxOpProgress* progress) {
    KxOpFileInfo* info = GetFileInfo();
    KxOpSheetInfo* target = info ? info->FindSheet(sheetId) : nullptr;
    if (!target) return false;
    KxOpSheetInfo* previous = info->GetActiveSheet();
    if (previous == target) return true;
    DropTemporaryTransforms();
    ClearSelection();
    ClearLastResult();
    KxUString previousId;
    // Copied now, because the id in the file info is overwritten before the closing event needs
    // the old one.
    previousId.Assign(info->activeSheetId.GetData());
    if (previous) {
        auto* file = new KxUEmbeddedFile(u"sheet", u"vav");
        // A reference of our own, released on every way out of this block.
        file->AddRef();
        if (!file->GetLocalPath()) {
            file->Release();
            return false;
        }
        if (progress) progress->BeginStep(kSheetSaveStep, u"");
        const bool written =
            SaveSheetToFile(previous, file->GetLocalPath(), m_currentFile.GetPath(), progress);
        if (progress) progress->EndStep(written ? 1 : 0);
        if (!written) {
            file->Release();
            return false;
        }
        SetSheetPagedFile(previous, file);
        file->Release();
    }
    if (m_currentScene)
        for (int32_t i = 0; i < m_sceneRecord.models.GetLength(); ++i)
            KxUCIP::RecordFileClosed(m_sceneRecord.models[i]->path.GetData());
    KxOpKernelSheetData* data = LoadSheet(target, progress);
    if (!data || !data->GetPartition()) {
        // The old sheet is still the kernel's content, so the temporary file just written for it
        // is taken off again.
        if (previous) {
            if (KxOpKernelSheetData* kept = previous->GetSheetData()) kept->DropScene();
            SetSheetPagedFile(previous, nullptr);
        }
        return false;
    }
    target->SetSheetType(data->GetPartition()->GetPlotMode() == 1 ? KxOpSheetInfo::eKind2D
                                                                  : KxOpSheetInfo::eKind3D);
    SetActiveSheetEvent(0, previousId.GetData(), sheetId);
    m_preDeleteContentsEvent.Fire(this);
    // The lock and the raised depth span both exchanges, so that listeners get one change for the
    // whole switch. The depth is lowered before the change is fired, and the lock is released last
    // because FireChange needs it.
    KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eResetMask, true);
    if (lock) ++m_batchDepth;
    const int32_t oldUnits = SheetUnitsOf(m_currentScene);
    if (previous) {
        KxOpKernelSheetData* current = previous->GetSheetData();
        if (!current) {
            // Made with this as its kernel, since the content is with the kernel now; the swap
            // below then toggles it to null.
            current = new KxOpKernelSheetData(this);
            previous->SetSheetData(current);
        }
        SwapSheetData(current);
    }
    SwapSheetData(data);
    info->activeSheetId.Assign(target->id.GetData());
    const int32_t newUnits = SheetUnitsOf(m_currentScene);
    if (oldUnits != newUnits) SetModelUnits(oldUnits, newUnits);
    EnsureDefaultLights();
    AfterContentReplaced();
    if (lock) {
        --m_batchDepth;
        FireChange(lock, KxOpChangeFlags::eResetMask);
        Release(lock);
    }
    // Paging may be switched on now: while the sheet is active PageOutSheets skips it, and by the
    // time it is inactive it has a temporary file to load from.
    data->pageable = 1;
    SetSheetPagedFile(target, nullptr);
    SetActiveSheetEvent(1, previousId.GetData(), target->id.GetData());
    DiscardUndo();
    return true;
}

// Wraps UpdateSheets in a progress step titled with the document's name, and tells listeners the
// outcome.
bool KxOpKernel::UpdateFiles(KxOpProgress* progress, int32_t force) {
    if (progress) {
        KxUString name;
        if (m_currentFile.GetPath() && *m_currentFile.GetPath())
            GetLocalPath(m_currentFile.GetPath(), &name);
        else
            GetUntitledName(false, &name);
        KxUString title;
        // Without a message text the bare name serves as the title.
        if (!FormatKernelText(kUpdateMessage, name.GetData(), false, &title)) title.Swap(name);
        progress->BeginStep(1.0, title.GetData());
    }
    const bool result = UpdateSheets(progress, force);
    if (progress) progress->EndStep(result ? 1 : 0);
    // The event carries the result just for the time it is fired, and is set back to 0 afterwards.
    m_updateFilesEvent.result = result ? 1 : 0;
    m_updateFilesEvent.Fire(this);
    m_updateFilesEvent.result = 0;
    return result;
}

// Inactive sheets with changed files are paged out here and read again when next loaded. The
// active sheet is written to a temporary file and reloaded from it, when its files changed or
// force is not 0.
bool KxOpKernel::UpdateSheets(KxOpProgress* progress, int32_t force) {
    KxOpFileInfo* info = GetFileInfo();
    if (!info) return false;
    KxOpSheetInfo* active = info->GetActiveSheet();
    bool result = false;
    for (int32_t i = 0; i < info->GetChildCount(); ++i) {
        KxOpSheetInfo* sheet = info->SheetAt(i);
        KxOpKernelSheetData* data = sheet ? sheet->GetSheetData() : nullptr;
        if (!data || sheet == active || data->kernel || !data->HaveModelFilesChanged()) continue;
        data->PageOut();
        result = true;
    }
    KxOpKernelSheetData* current = active ? active->GetSheetData() : nullptr;
    const bool changed = current && current->HaveModelFilesChanged();
    if (!active || (!changed && force == 0)) return result;
    KxUString temporary;
    if (!KxUSysFile::CreateUniqueFile(nullptr, u"kxop_update", u"vav", 0, &temporary)) return false;
    ClearSelection();
    if (progress) progress->BeginStep(kUpdateSaveStep, u"");
    const bool written = SaveSheetToFile(active, temporary.GetData(), m_currentFile.GetPath(), progress);
    if (progress) progress->EndStep(written ? 1 : 0);
    if (!written) {
        KxUSysFile::DeleteFile(temporary.GetData(), true);
        return result;
    }
    DiscardUndo();
    KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eResetMask, true);
    if (lock) ++m_batchDepth;
    // The kernel's selection holds links of the scene that is about to be let go.
    DropCurrentSelection();
    // Every model waits for reuse, the changed ones too, and the scene is held: a reload that fails
    // puts them back as they were.
    DropHeldPartition();
    KxOaPartition* original = m_currentScene;
    if (original) {
        // Two references: one for m_heldPartition, given up by DropHeldPartition, and one for this
        // method, released near the end. The second keeps the scene usable in the failure branch
        // below.
        original->AddRef();
        original->AddRef();
        m_heldPartition = original;
    }
    std::vector<KxOpModel*> order;
    // The original order is noted down, because the reload may take some models out of the reuse
    // list and the failure branch must put back the full list.
    for (int32_t i = 0; i < m_sceneRecord.models.GetLength(); ++i) order.push_back(m_sceneRecord.models[i]);
    m_reuseList.models.Swap(m_sceneRecord.models);
    ReleaseCurrentScene();

    auto* fresh = new KxOpKernelSheetData(nullptr);
    fresh->pageable = 0;
    bool loaded;
    {
        KxOpFileRequest request(temporary.GetData(), progress, 0);
        request.SetSheet(active);
        loaded = LoadSheetScene(fresh, KxOpPluginRegistry::GetFileSetPlugin(), &request);
    }
    KxUSysFile::DeleteFile(temporary.GetData(), true);
    fresh->pageable = 1;
    if (loaded) {
        DropHeldPartition();
        // What is left in the kernel's record goes into a local record that ends with this block.
        // Otherwise the swap with the fresh data would hand it to the active sheet's data.
        KxOpKernelSheetData remaining(nullptr);
        SwapRecords(&remaining.record, &m_sceneRecord);
        KxOpElementTable::Resize(&remaining.record.elements, KxOpElementClass::GetCount());
        KxOpElementTable::Resize(&m_sceneRecord.elements, KxOpElementClass::GetCount());
        // As in SwapSheetData, the second exchange leaves the picked elements with the kernel.
        KxOpElementTable::SwapFlagged(&remaining.record.elements, &m_sceneRecord.elements);
        SwapSheetData(fresh);
        active->SetSheetData(fresh);
    } else {
        // The models it reused are the document's again; the ones it loaded anew go with it.
        KxUPtrVector<KxOpModel>& taken = fresh->record.models;
        int32_t to = 0;
        for (int32_t i = 0; i < taken.GetLength(); ++i)
            if (std::find(order.begin(), order.end(), taken[i]) == order.end()) taken[to++] = taken[i];
        taken.Resize(to);
        m_reuseList.models.Resize(0);
        delete fresh;
        for (KxOpModel* model : order) m_sceneRecord.models.PushBack(model);
        // The scene becomes current again before the held reference is dropped.
        SetCurrentPartition(original);
        SetCurrentSceneRoot(m_currentScene);
        DropHeldPartition();
        m_rootPartition->UpdateHierarchy(1, nullptr);
    }
    if (original) KxOaBase::Release(original);
    EnsureDefaultLights();
    if (loaded) AfterContentReplaced();
    if (lock) {
        --m_batchDepth;
        FireChange(lock, KxOpChangeFlags::eResetMask);
        Release(lock);
    }
    DiscardUndo();
    return loaded;
}
