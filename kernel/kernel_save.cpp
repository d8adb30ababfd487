// Writing the document: the save, publish, sink and temporary saves through their plug-ins, the
// bracket every save runs in, the native document written sheet by sheet (several models as one
// scene with one GUID store) and the file set written sheet record by sheet record.
#include "kernel/kernel_save.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "formats/native/zor_chunks.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/file_plugin.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/vav_plugin.h"
#include "formats/scenes/zor_plugin.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/kernel_busy.h"
#include "kernel/progress.h"
#include "kernel/scene_assembly.h"
#include "kernel/state.h"
#include "runtime/cip.h"
#include "runtime/page_out.h"
#include "scene/group.h"
#include "scene/guid_store.h"
#include "scene/partition.h"
#include "scene/publish_attribute.h"
#include "views/shadow_transform_element.h"

namespace {

// Results of a write, passed from the sheet writers up to ReportSaveCode, which picks the message
// for each. A sheet loop goes on while the code is eWritten.
enum : int32_t { eWritten = 0, eFailed = 1, eWriteError = 2, eRefused = 3, eNothing = 4, eCancelled = 5 };
enum : int32_t { eMustClose = 6 };
enum : int32_t {
    eNoWriterMessage = 11,
    eFailedMessage = 12,
    eWriteErrorMessage = 13,
    eCancelledMessage = 14,
    eOtherMessage = 15,
    eMergeMessage = 22,
    eClosedMessage = 44,
    eOutOfMemoryMessage = 49,
    ePageFileMessage = 50,
    eNotNativeMessage = 38,
    eLoadedModelMessage = 39,
    eSheetMessage = 55,
};
constexpr uint32_t kNameNotTaken = 0x2000;  // capability: the written file does not name the document
constexpr int32_t kLastConvertedVersion = 447;
constexpr int32_t kHighestVersion = 449;

bool IsEmpty(const char16_t* text) {
    return !text || !*text;
}

std::u16string TextOf(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// A code without a message of its own: only the code reaches the progress.
void ReportCode(int32_t code, KxOpFileRequest* request) {
    if (KxOpProgress* progress = request->GetProgress()) progress->ReportError(code, u"", 0);
}

// Every per-file element of from changes places with to's slot (both sized alike).
void SwapPerFile(KxOpElementVector* from, KxOpElementVector* to) {
    const int32_t count = KxOpElementClass::GetCount();
    // Both tables are brought to the class count first, so every index in the loop exists in both.
    // Calling this again with the tables exchanged undoes it.
    KxOpElementTable::Resize(from, count);
    KxOpElementTable::Resize(to, count);
    for (int32_t i = 0; i < count; ++i) {
        const KxOpElementClass* record = KxOpElementClass::Get(i);
        if (record && (record->flags & KxOpElementClass::ePerFile)) KxOpElementTable::SwapOne(from, to, i);
    }
}

// The elements of the classes outside the set leave table for out, for the length of a write.
void TakeOutside(KxOpKernel* kernel, int32_t set, KxOpElementVector* table, KxOpElementVector* out) {
    // The caller must give the taken elements back with PutBack before the table returns to its
    // owner, or they are lost to the document.
    const int32_t count = KxOpElementClass::GetCount();
    KxOpElementTable::Resize(table, count);
    KxOpElementTable::Resize(out, count);
    for (int32_t i = 0; i < count; ++i)
        if (KxOpElementTable::Get(table, i) && !kernel->IsInClassSet(set, i))
            KxOpElementTable::SwapOne(table, out, i);
}

void PutBack(KxOpElementVector* table, KxOpElementVector* taken) {
    KxOpElementTable::Merge(table, taken, 0, nullptr);
    KxOpElementTable::Free(taken);
}

// A progress step titled with message 55 and the sheet's name.
class SheetStep {
public:
    // A null progress is allowed and makes the whole object do nothing. When the message cannot be
    // formatted, the sheet's bare name is the title.
    SheetStep(KxOpProgress* progress, double fraction, KxOpSheetInfo* sheet) : m_progress(progress) {
        if (!progress) return;
        KxUString title;
        if (!KxOpKernel::FormatKernelText(eSheetMessage, sheet->GetName(), false, &title))
            title.Assign(sheet->GetName());
        progress->BeginStep(fraction, title.GetData());
    }
    ~SheetStep() {
        // The step ends as successful even if the work inside it failed; the failure travels in
        // the result code instead.
        if (m_progress) m_progress->EndStep(1);
    }
    // A copy would end the same step a second time.
    SheetStep(const SheetStep&) = delete;
    SheetStep& operator=(const SheetStep&) = delete;

private:
    KxOpProgress* m_progress;
};

// Each node once from root down through groups, the root first.
template <typename Visit>
void ForEachNode(KxOaNode* root, std::unordered_set<KxOaNode*>* seen, const Visit& visit) {
    std::vector<KxOaNode*> stack{root};
    while (!stack.empty()) {
        KxOaNode* node = stack.back();
        stack.pop_back();
        // A node shared by several groups is reached more than once, and the seen set lets the
        // first visit through. The caller owns the set, so it can span several roots.
        if (!node || !seen->insert(node).second) continue;
        visit(node);
        if (auto* group = dynamic_cast<KxOaGroup*>(node)) {
            const auto& children = group->Children();
            // Pushed last to first, so that the stack gives the children back in their own order.
            for (int32_t i = children.GetLength() - 1; i >= 0; --i) stack.push_back(children[i]);
        }
    }
}

// A sorted store of its own made from store, merged into united.
void MergeSorted(KxOaGuidStore* united, const KxOaGuidStore* store) {
    // The copy is sorted, not the store itself: the nodes' indexes refer to the store's present
    // order, and UniteModelStores still translates against it afterwards.
    auto* sorted = new KxOaGuidStore(*store);
    sorted->AddRef();
    sorted->Sort();
    united->Merge(sorted);
    sorted->Release();
}

// The models' partitions' GUIDs and stores united; every node of a partition whose store went in
// gets its index in the united store, the old one noted in remapped when given. Null when nothing
// was there to unite.
KxOaGuidStore* UniteModelStores(KxOpSceneRecord* record, int32_t start, KxOaGuidStore* base,
                                std::vector<std::pair<KxOaNode*, uint32_t>>* remapped, bool giveUp) {
    // Works in two passes. The first merges all GUIDs, the second renumbers the nodes, because an
    // index into the united store is final only once the last store has gone in. The caller
    // receives one reference to the result. With giveUp the models lose their own stores; without
    // it they keep them, so that the old indexes in remapped can be put back.
    auto* united = base ? new KxOaGuidStore(*base) : new KxOaGuidStore;
    united->AddRef();
    united->Sort();
    // The partitions' own GUIDs are collected apart, then sorted and merged in one go.
    auto* own = new KxOaGuidStore;
    own->AddRef();
    for (int32_t m = start; m < record->models.GetLength(); ++m) {
        KxOaPartition* partition = record->models[m]->GetPartition();
        if (!partition) continue;
        if (const KxUGuid* guid = partition->GetGuid()) own->Add(*guid);
        if (const KxOaGuidStore* store = partition->GetGuidStore()) MergeSorted(united, store);
    }
    own->Sort();
    united->Merge(own);
    own->Release();
    if (united->GetCount() == 0) {
        united->Release();
        return nullptr;
    }
    // One set for all models: a node that two partitions share must be translated once, since a
    // second pass would take its new index for an old one.
    std::unordered_set<KxOaNode*> seen;
    for (int32_t m = start; m < record->models.GetLength(); ++m) {
        KxOaPartition* partition = record->models[m]->GetPartition();
        const KxOaGuidStore* store = partition ? partition->GetGuidStore() : nullptr;
        if (!store || store->GetCount() == 0) continue;
        ForEachNode(partition, &seen, [&](KxOaNode* node) {
            const uint32_t index = node->GetStoreIndex();
            // Index 0 is left as it is and is not noted for restoring.
            if (index == 0) return;
            if (remapped) remapped->emplace_back(node, index);
            node->SetStoreIndex(united->TranslateIndex(store, index));
        });
        if (giveUp) partition->SetGuidStore(nullptr);
    }
    return united;
}

// The description of a model's scene: a native scene's statistics text.
const char16_t* DescriptionOf(KxOpScene* scene) {
    auto* native = dynamic_cast<KxOpZorDocumentScene*>(scene);
    return native && native->GetStatistics() ? native->GetStatistics() : u"";
}

}  // namespace

KxOaGuidStore* KxOpUnionGuidStores(KxOpKernel* kernel, int32_t start, KxOaPartition* target) {
    if (!kernel) return nullptr;
    KxOaGuidStore* united = UniteModelStores(kernel->GetSceneSet(), start < 0 ? 0 : start,
                                             target ? target->GetGuidStore() : nullptr, nullptr, true);
    if (!target) {
        // Gives up the local reference without destroying the store, so the caller receives it
        // with no reference held on its behalf and must take one to keep it.
        if (united) united->ReleaseWithoutDelete();
        return united;
    }
    if (united) {
        target->SetGuidStore(united);
        // The target holds the store from here on, so the local reference can go. When nothing was
        // united, the target keeps the store it had.
        united->Release();
    }
    return target->GetGuidStore();
}

void KxOpKernel::SetTemporaryTransformsOff(bool off) {
    // A sheet written inside a save finds them off already; only the outermost pair acts.
    if (off) {
        // The calls count. For off, off, on, on the depth runs 1, 2, 1, 0: the first call removes
        // the transforms into the backup and the last one applies them again.
        if (m_tempTransformsOffDepth++ == 0)
            KxOpShadFragTransformElement::RemoveTempTransforms(this, &m_tempTransformBackup);
        return;
    }
    // A call to switch on with no matching off before it is ignored, so the depth cannot fall
    // below zero.
    if (m_tempTransformsOffDepth == 0 || --m_tempTransformsOffDepth > 0) return;
    KxOpShadFragTransformElement::ApplyTempTransforms(this, m_tempTransformBackup);
    m_tempTransformBackup.Clear();
}

void KxOpKernel::DropTemporaryTransforms() {
    // Removed without a backup, and the stored one is emptied too, so a pair still open has
    // nothing to apply when it closes. The depth stays untouched.
    KxOpShadFragTransformElement::RemoveTempTransforms(this, nullptr);
    m_tempTransformBackup.Clear();
}

KxOpFileInfo* KxOpKernel::GetFileInfo() {
    // Null when the class is not registered or the kernel has no such element; SaveCore then gives
    // up before it changes anything in the document.
    const KxOpElementClass* record = KxOpFileInfoElement::GetClass();
    auto* element = record ? dynamic_cast<KxOpFileInfoElement*>(GetElement(record->index)) : nullptr;
    return element ? element->GetFileInfo() : nullptr;
}

bool KxOpKernel::Save(const char16_t* path, KxOpProgress* progress) {
    KxOpFileRequest request(path, progress, 0);
    KxOpPlugin* plugin = FindFilePlugin(request.GetDisplayName(), 2);
    if (!plugin || !plugin->HasCapability(eCAP_SAVE)) {
        // A plug-in that exists but cannot save gets its code reported alone, while a name no
        // plug-in takes also gets a message.
        if (plugin)
            ReportCode(eRefused, &request);
        else
            ReportFileError(eNothing, eNoWriterMessage, &request, 0);
        return false;
    }
    // The name is copied before the save because TakeSavedFile may replace the current one, and
    // the rename record below needs the old name. An unnamed document goes by its untitled name.
    KxUString current;
    if (!IsEmpty(m_currentFile.GetPath()))
        current.Assign(m_currentFile.GetPath());
    else
        GetUntitledName(true, &current);
    auto* fileSets = dynamic_cast<KxOpFilePlugin*>(KxOpPluginRegistry::GetFileSetPlugin());
    // When a document moves from the file set format to another, its models' files are recorded as
    // closed.
    if (fileSets && fileSets->IsFileAccepted(current.GetData()) &&
        !fileSets->IsFileAccepted(request.GetPath()))
        for (int32_t i = 0; i < m_sceneRecord.models.GetLength(); ++i)
            KxUCIP::RecordFileClosed(m_sceneRecord.models[i]->path.GetData());
    const bool written = SaveWith(plugin, &request, nullptr);
    if (written) KxUCIP::RecordFileRenamed(current.GetData(), m_currentFile.GetPath());
    return written;
}

bool KxOpKernel::Publish(const char16_t* path, void* publishData, KxOpProgress* progress) {
    // The request carries 1 where Save passes 0. This makes the result a copy, so the document
    // keeps its own name, GUIDs and modified flags.
    KxOpFileRequest request(path, progress, 1);
    KxOpPlugin* plugin = FindFilePlugin(request.GetPath(), 2);
    // Publishing works with the registered document plug-in alone; any other choice is refused
    // before an event is fired.
    if (!plugin || plugin != KxOpPluginRegistry::GetDocumentPlugin() || !plugin->HasCapability(eCAP_SAVE)) {
        if (plugin != KxOpPluginRegistry::GetDocumentPlugin())
            ReportFileError(eRefused, eNotNativeMessage, &request, 0);
        else
            ReportCode(eRefused, &request);
        return false;
    }
    // The target must not be a file that one of the loaded models came from.
    if (IsLoadedModelFile(request.GetPath())) {
        ReportFileError(eRefused, eLoadedModelMessage, &request, 0);
        return false;
    }
    // The cast is unchecked: publishData must be null or point to a KxOaExPublishAttribute.
    return SaveWith(plugin, &request, static_cast<KxOaExPublishAttribute*>(publishData));
}

bool KxOpKernel::SaveTemporaryDocument(const char16_t* path, int32_t version, KxOpProgress* progress) {
    // The unsigned comparison turns away negative versions as well: -1 becomes 4294967295, which
    // is above 449.
    if (uint32_t(version) > uint32_t(kHighestVersion)) return false;
    std::unique_ptr<KxOpPlugin> plugin(KxOpZorPlugin::CreateTemporary(version));
    return SaveTemporary(plugin.get(), path, progress);
}

bool KxOpKernel::SaveTemporaryFileSet(const char16_t* path, int32_t version, KxOpProgress* progress) {
    if (uint32_t(version) > uint32_t(kHighestVersion)) return false;
    std::unique_ptr<KxOpPlugin> plugin(KxOpVavPlugin::CreateTemporary(version));
    return SaveTemporary(plugin.get(), path, progress);
}

bool KxOpKernel::SaveTemporary(KxOpPlugin* plugin, const char16_t* path, KxOpProgress* progress) {
    plugin->Acquire();
    KxOpFileRequest request(path, progress, 0);
    const bool written = SaveWith(plugin, &request, nullptr);
    plugin->Release();
    // A successful save passed the temporary plug-in to AfterPluginUsed, and the caller destroys
    // that plug-in on return, so the registered document plug-in is passed last.
    if (KxOpPlugin* document = KxOpPluginRegistry::GetDocumentPlugin()) AfterPluginUsed(document);
    return written;
}

bool KxOpKernel::IsLoadedModelFile(const char16_t* path) {
    for (int32_t i = 0; i < m_sceneRecord.models.GetLength(); ++i) {
        const KxOpModel* model = m_sceneRecord.models[i];
        // Both names are compared, first as text without regard to case, then as files, so that
        // two spellings of one file still match.
        for (const char16_t* text : {model->path.GetData(), model->localPath.GetData()}) {
            if (IsEmpty(text)) continue;
            if (KxUWcsCompareNoCase(text, path) == 0 || KxOpIsSameFile(text, path)) return true;
        }
    }
    return false;
}

void KxOpKernel::FireSaved(int32_t result) {
    // Phase 2 closes what FireSaveStart opened. Callers fire it after each start that was not
    // vetoed, whether the save worked (1) or not (0).
    m_saveCommonEvent.phase = 2;
    m_saveCommonEvent.result = result;
    m_saveCommonEvent.Fire(this);
}

bool KxOpKernel::FireSaveStart(const char16_t* path) {
    m_saveCommonEvent.SetPath(path);
    m_saveCommonEvent.phase = 0;
    // Cleared before each save, since the event object is reused and an old veto would stop this
    // one. Listeners can refuse in phase 0; the veto is not looked at after phase 1.
    m_saveCommonEvent.veto = 0;
    m_saveCommonEvent.result = 0;
    m_saveCommonEvent.Fire(this);
    if (m_saveCommonEvent.veto) return false;
    m_saveCommonEvent.phase = 1;
    m_saveCommonEvent.Fire(this);
    return true;
}

bool KxOpKernel::SaveWith(KxOpPlugin* plugin, KxOpFileRequest* request, KxOaExPublishAttribute* publish) {
    BusyScope busy(this);
    // A note an earlier page-out left is not this save's failure.
    KxUPageOut::ClearFailureNote();
    const KxOpElementClass* databaseClass = KxOpFileDatabaseElement::GetClass();
    auto* database =
        databaseClass ? dynamic_cast<KxOpFileDatabaseElement*>(GetElement(databaseClass->index)) : nullptr;
    // Stays -1 for a plug-in that is neither of the two below, which also rules out the database
    // copy.
    int32_t version = -1;
    if (auto* native = dynamic_cast<KxOpZorPlugin*>(plugin))
        version = native->GetFormatVersion();
    else if (auto* set = dynamic_cast<KxOpVavPlugin*>(plugin))
        version = set->GetFormatVersion();
    std::unique_ptr<KxOpFileDatabaseElement> copy;
    // The copy has to be made before the start event and the write. Version 447 gets one, 448 does
    // not. If listeners veto the save, the copy is simply dropped.
    if (database && version != -1 && version <= kLastConvertedVersion) {
        copy.reset(static_cast<KxOpFileDatabaseElement*>(database->CreateNew()));
        copy->CopyFrom(*database);
    }
    m_saveCommonEvent.savedVersion = version;
    if (publish) publish->AddRef();
    bool result = false;
    if (FireSaveStart(request->GetPath())) {
        result = SaveCore(plugin, request, publish);
        FireSaved(result ? 1 : 0);
        if (copy) {
            // Both events fire whenever a copy was made. The copy is adopted after a failed save
            // or one that is itself a copy; after a plain successful save the element stays as the
            // write left it.
            m_fileDatabaseUnloadingEvent.Fire(this);
            if (request->GetFlag() != 0 || !result) database->AdoptDatabase(copy.get());
            m_fileDatabaseLoadedEvent.Fire(this);
        }
    }
    if (publish) KxOaBase::Release(publish);
    // The version holds for all phases of this save's event and is reset once the last one has
    // fired.
    m_saveCommonEvent.savedVersion = -1;
    return result;
}

bool KxOpKernel::SaveCore(KxOpPlugin* plugin, KxOpFileRequest* request, KxOaExPublishAttribute* publish) {
    KxUString previousName;
    previousName.Swap(m_saveFileName);
    m_saveFileName.Assign(request->GetPath());
    // Puts the earlier file name back on every way out. The name it swaps with is declared before
    // it and so outlives it.
    struct Restore {
        KxUString* field;
        KxUString* previous;
        ~Restore() { field->Swap(*previous); }
    } restoreName{&m_saveFileName, &previousName};

    KxOpFileInfo* info = GetFileInfo();
    if (!info) return false;
    // The new GUIDs must be in the file info before the write, because the writer gets that
    // object. The old ones are kept here for a copy or a failure.
    const KxUGuid documentGuid = info->fileGuid;
    const KxUGuid revisionGuid = info->secondGuid;
    info->secondGuid = KxUGuid::NewGuid();
    const char16_t* current = m_currentFile.GetPath();
    // The second GUID changes with each save, the file GUID when there is no current file or its
    // format belongs to another plug-in. Saving again in the same format therefore keeps the file
    // GUID.
    if (IsEmpty(current) || FindFilePlugin(current, 1) != plugin) info->fileGuid = KxUGuid::NewGuid();
    SetTemporaryTransformsOff(true);

    const bool copy = request->GetFlag() != 0;
    // This stays in place when neither branch below takes the plug-in, and is then reported with
    // the general message.
    int32_t code = eNothing;
    bool saved = false;
    // The save's own lock reports a change; a save that does not name the file leaves the flags
    // as they were before it.
    const bool wasModified = m_modified;
    const bool wasContentModified = m_contentModified;
    const bool wasTransformChanged = m_modelTransformChanged;
    const bool wasNeedsSave = m_needsSave;
    KxUIntVector wasChanged;
    for (int32_t i = 0; i < m_changedClasses.GetLength(); ++i) wasChanged.PushBack(m_changedClasses[i]);
    if (auto* native = dynamic_cast<KxOpZorPlugin*>(plugin)) {
        // False means that the document lock was not granted. Nothing was written, so the GUIDs
        // and transforms are undone here, without a report.
        if (!SaveNativeUnderLock(native, info, request, publish, &code)) {
            info->fileGuid = documentGuid;
            info->secondGuid = revisionGuid;
            SetTemporaryTransformsOff(false);
            return false;
        }
        saved = code == eWritten && !copy;
    } else if (auto* set = dynamic_cast<KxOpSceneSetPlugin*>(plugin);
               set && set->GetKind() == ePLUGIN_SET && set->CanWrite(info)) {
        code = SaveFileSet(set, info, request);
        saved = code == eWritten && !copy;
    }
    ReportSaveCode(code, request);
    if (saved) {
        // The saved state is taken over by the document; otherwise all that was noted above goes
        // back, for a failed save and a successful copy alike.
        TakeSavedFile(plugin, request);
    } else {
        info->fileGuid = documentGuid;
        info->secondGuid = revisionGuid;
        m_modified = wasModified;
        m_contentModified = wasContentModified;
        m_modelTransformChanged = wasTransformChanged;
        m_needsSave = wasNeedsSave;
        m_changedClasses.Swap(wasChanged);
    }
    SetTemporaryTransformsOff(false);
    // A copy that was written counts as success too, although saved is false for it.
    return code == eWritten;
}

bool KxOpKernel::SaveNativeUnderLock(KxOpZorPlugin* native, KxOpFileInfo* info, KxOpFileRequest* request,
                                     KxOaExPublishAttribute* publish, int32_t* code) {
    // The return value tells whether the lock was granted; the outcome of the write is in code.
    KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eSaveMask, false);
    if (!lock) return false;
    ClearSelection();
    KxOpProgress* progress = request->GetProgress();
    {
        std::optional<KxOpProgressTextScope> text;
        if (progress) {
            KxUString local;
            GetLocalPath(request->GetSourceUrl(), &local);
            progress->BeginStep(1.0, local.GetData());
            text.emplace(progress, request->GetSourceUrl());
        }
        *code = SaveNativeDocument(native, info, request, publish);
        // The text scope closes before the step it was opened in.
        text.reset();
        if (progress) progress->EndStep(*code == eWritten ? 1 : 0);
    }
    const bool saved = *code == eWritten && request->GetFlag() == 0;
    // Sent after a failed write as well, since the lock is held in both cases. SaveCore then
    // restores the flags this may set.
    FireChange(lock, KxOpChangeFlags::eSaveMask);
    Release(lock);
    if (saved) {
        // The flags are cleared after the lock is released; earlier, the change reported just
        // above could set them again.
        ClearModifiedFlags();
        CopyElementsToFirstModel();
    }
    return true;
}

int32_t KxOpKernel::SaveFileSet(KxOpSceneSetPlugin* set, KxOpFileInfo* info, KxOpFileRequest* request) {
    KxOpSceneSet fileElements;
    // The per-file elements move to a set of their own for the writer and come back below before
    // the code is looked at, so a failure cannot leave them behind.
    SwapPerFile(&m_sceneRecord.elements, &fileElements.elements);
    const int32_t code =
        WriteFileSetSheets(set, info, &fileElements, request->GetSourceUrl(), request->GetSourceUrl(),
                           set->HasCapability(eCAP_SAVE_PROGRESS) ? request->GetProgress() : nullptr);
    SwapPerFile(&fileElements.elements, &m_sceneRecord.elements);
    if (code == eWritten && request->GetFlag() == 0) {
        m_contentModified = false;
        m_modelTransformChanged = false;
        KxOpElementClassSet written;
        set->GetElementClasses(&written);
        // The changed classes are kept as bits, 32 to a word: class 37 is bit 5 of word 1. Bits of
        // classes the file set does not store stay on, so TakeSavedFile still sees unsaved
        // changes.
        for (int32_t i = 0; i < m_changedClasses.GetLength() * 32; ++i)
            if (written.Test(i)) m_changedClasses[i / 32] &= ~int32_t(1u << (i % 32));
    }
    return code;
}

void KxOpKernel::ReportSaveCode(int32_t code, KxOpFileRequest* request) {
    int32_t message = 0;
    switch (code) {
        case eWritten:
            KxUCIP::RecordFileOpened(request->GetSourceUrl());
            break;
        case eFailed:
            message = eFailedMessage;
            break;
        case eWriteError:
            message = eWriteErrorMessage;
            break;
        case eCancelled:
            message = eCancelledMessage;
            // A lack of memory or a failed page-out also ends as a cancelled write. These are
            // tested so that the message names the real cause, and what is reported is cleared.
            // SaveWith emptied the failure note beforehand, so one found here arose during this
            // save.
            if (KxUPageOut::IsOutOfMemory()) {
                KxUPageOut::ClearOutOfMemory();
                message = eOutOfMemoryMessage;
            } else if (!IsEmpty(KxUPageOut::GetFailureNote())) {
                KxUPageOut::ClearFailureNote();
                message = ePageFileMessage;
            }
            break;
        case eMustClose:
            Close();
            message = eClosedMessage;
            break;
        default:
            message = eOtherMessage;
            break;
    }
    // When ReportMissingTarget answers true, the general write error message is left out.
    if (message == eWriteErrorMessage && ReportMissingTarget(uint32_t(code), request)) message = 0;
    if (message != 0 && !IsEmpty(request->GetPath())) ReportFileError(uint32_t(code), message, request, 0);
}

void KxOpKernel::TakeSavedFile(KxOpPlugin* plugin, KxOpFileRequest* request) {
    AfterPluginUsed(plugin);
    // The document keeps its present name when the request has no display name or the plug-in's
    // files do not name the document.
    if (!IsEmpty(request->GetDisplayName()) && !plugin->HasCapability(kNameNotTaken))
        SetCurrentFileName(request->GetDisplayName());
    bool changed = false;
    for (int32_t i = 0; i < m_changedClasses.GetLength(); ++i) changed = changed || m_changedClasses[i] != 0;
    // Even a successful save can leave this on, for instance when a file set does not hold every
    // changed class. Without a current scene there is nothing to save.
    m_needsSave = (m_contentModified || m_modified || m_modelTransformChanged || changed) && m_currentScene;
}

void KxOpKernel::CopyElementsToFirstModel() {
    KxOpScene* scene = m_sceneRecord.models.IsEmpty() ? nullptr : m_sceneRecord.models[0]->GetScene();
    if (!scene) return;
    // The old table is emptied first, so that elements the document no longer has do not survive
    // in the model's scene.
    KxOpElementTable::DeleteAll(&scene->elements);
    const int32_t count = KxOpElementClass::GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const KxOpElementClass* record = KxOpElementClass::Get(i);
        KxOpElement* element = GetElement(i);
        if (!record || !element || !IsInClassSet(eDocumentSet, i)) continue;
        if (record->flags & (KxOpElementClass::ePerFile | KxOpElementClass::eAlwaysExists)) continue;
        // Reset before copying, so that the copy is unmodified as well.
        element->modified = false;
        KxOpElementTable::CopyOne(&scene->elements, &m_sceneRecord.elements, i);
    }
}

int32_t KxOpKernel::SaveNativeDocument(KxOpZorPlugin* plugin, KxOpFileInfo* info, KxOpFileRequest* request,
                                       KxOaExPublishAttribute* publish) {
    BusyScope busy(this);
    m_publishEvent.SetPath(request->GetPath());
    // Without publish data of its own, the save shows the events the attribute found on the scene.
    // That one is not put in the write context, so the save does not become a publication.
    KxOaExPublishAttribute* carried = publish;
    if (!carried && m_currentScene)
        carried = static_cast<KxOaExPublishAttribute*>(
            m_currentScene->FindAttribute(KxOaExPublishAttribute::GetClassType()));
    KxOpZorEmbed embed(this, carried);
    m_publishEvent.publishData = carried;
    // Kept so that the plug-in, which outlives this call, does not go on pointing to the local
    // embed table.
    KxOpZorEmbed* previous = plugin->GetEmbedTable();
    // Publishing data makes the save a copy: the scene stays bound to its old file.
    if (publish) plugin->SetPublishing(&embed);
    KxOpDocumentWriteContext context;
    context.kernel = this;
    context.publishEvent = &m_publishEvent;
    context.plugin = plugin;
    context.fileInfo = info;
    context.targetPath = request->GetSourceUrl();
    context.publishData = publish;
    context.progress = plugin->HasCapability(eCAP_SAVE_PROGRESS) ? request->GetProgress() : nullptr;
    const int32_t code = WriteDocumentSheets(&context);
    plugin->SetPublishing(previous);
    // The event belongs to the kernel, while the data it points to is lent for this write, so the
    // pointers are taken out again.
    m_publishEvent.SetPath(nullptr);
    m_publishEvent.publishData = nullptr;
    m_publishEvent.root = nullptr;
    // Drops the reference MergeGuidStores took if RestoreGuidStores has not already done so.
    if (context.previousStore) context.previousStore->Release();
    return code;
}

int32_t KxOpKernel::WriteDocumentSheets(KxOpDocumentWriteContext* c) {
    SwapPerFile(&m_sceneRecord.elements, &c->fileElements.elements);
    int32_t code =
        c->plugin->OpenWriter(c->fileInfo, &c->fileElements, c->targetPath, this, &c->writer, c->progress);
    // With no writer open there is nothing to close; putting the per-file elements back is the
    // whole undo.
    if (code != eWritten) {
        SwapPerFile(&c->fileElements.elements, &m_sceneRecord.elements);
        return code;
    }
    KxOpFileInfo* info = c->fileInfo;
    KxOpSheetInfo* active = info->GetActiveSheet();
    struct Remembered {
        KxOpSheetInfo* sheet;
        std::u16string path;
        std::u16string name;
    };
    // Loading and writing may change a sheet's path and inner name, so copies of the text are kept
    // to restore after a failure or a publication.
    std::vector<Remembered> remembered;
    int32_t sheets = 0;
    for (int32_t i = 0; i < info->GetChildCount(); ++i) sheets += info->SheetAt(i) ? 1 : 0;
    // Counts the sheets still to come, the active one included, so each step is a share of the
    // rest: with three sheets 1/3, then 1/2.
    int32_t left = sheets;
    for (int32_t i = 0; i < info->GetChildCount() && code == eWritten; ++i) {
        KxOpSheetInfo* sheet = info->SheetAt(i);
        if (!sheet || sheet == active) continue;
        remembered.push_back({sheet, TextOf(sheet->sourcePath.GetData()), TextOf(sheet->innerId.GetData())});
        KxOpKernelSheetData* data;
        {
            SheetStep step(c->progress, 1.0 / left, sheet);
            if (c->progress) c->progress->SetFraction(0.1, 0);
            data = LoadSheet(sheet, c->progress);
        }
        --left;
        if (!data) {
            code = eCancelled;
            break;
        }
        // The sheet must stay in memory while the writer reads its record. Paging it out
        // afterwards keeps the sheets from piling up in memory; a publication leaves it loaded.
        data->pageable = 0;
        code = WriteSheetScene(c, sheet);
        data->pageable = 1;
        if (!c->publishData) data->PageOut();
    }
    if (code == eWritten) {
        std::optional<SheetStep> step;
        // The active sheet comes last. It gets a titled step when there are other sheets to tell
        // it from.
        if (sheets > 1 && active) step.emplace(c->progress, 1.0, active);
        code = WriteSheetScene(c, active);
    }
    // The writer is closed after a failed sheet too. It is told the code so far, and its answer is
    // the final result.
    code = c->plugin->CloseWriter(c->writer, code, c->targetPath, c->progress);
    c->writer = nullptr;
    // This must come before FinishKeptScene, which frees the context's table and would otherwise
    // free the document's own per-file elements.
    SwapPerFile(&c->fileElements.elements, &m_sceneRecord.elements);
    if (c->keptSheet) FinishKeptScene(c, code == eWritten);

    if (code == eWritten && !c->publishData) {
        for (int32_t i = 0; i < info->GetChildCount(); ++i) {
            KxOpSheetInfo* sheet = info->SheetAt(i);
            if (!sheet || sheet == active) continue;
            // The inactive sheets now live in the new file, so their memory is dropped and their
            // path and inner name lead there. The inner name becomes the id because
            // WriteSheetScene wrote each sheet under its id.
            delete sheet->TakeSheetData();
            sheet->sourcePath.Assign(c->targetPath);
            sheet->innerId.Assign(sheet->id.GetData());
            sheet->SetPagedFile(nullptr);
        }
    } else {
        for (Remembered& entry : remembered) {
            if (!entry.path.empty()) entry.sheet->sourcePath.Assign(entry.path.c_str());
            if (!entry.name.empty()) entry.sheet->innerId.Assign(entry.name.c_str());
        }
    }
    return code;
}

void KxOpKernel::FinishKeptScene(KxOpDocumentWriteContext* c, bool success) {
    KxOpSceneRecord* record = c->record;
    // Runs after the writer is closed and settles what WriteSheetScene left open because the
    // writer still held the scene. On success a merged scene stays as the record's one model; on
    // failure the original models return.
    if (c->merged) {
        if (success) {
            record->fileName.Assign(c->targetPath);
            // The models keep their own stores and indexes: the united store is the file's.
            RestoreGuidStores(c);
        } else {
            Unmerge(c);
        }
    } else if (!record->models.IsEmpty()) {
        KxOpModel* model = record->models[0];
        KxOpScene* scene = model->GetScene();
        if (success) {
            if (scene) scene->savedFileName.Assign(c->targetPath);
            model->path.Assign(c->targetPath);
            record->fileName.Assign(c->targetPath);
            KxUString local;
            GetLocalPath(c->targetPath, &local);
            model->localPath.Assign(local.GetData());
            // The model, its scene and its partition each hold the file name, and all of them have
            // to follow to the new file.
            if (KxOaPartition* partition = model->GetPartition()) {
                partition->SetFilename(c->targetPath);
                partition->SetSourceFilename(local.GetData());
            }
        } else if (scene) {
            scene->savedFileName.Swap(c->previousSceneName);
        }
    }
    // After a successful merge this list holds the replaced original models. After Unmerge, or
    // without a merge, it is empty.
    for (int32_t i = 0; i < c->models.GetLength(); ++i) delete c->models[i];
    c->models.Resize(0);
    KxOpElementTable::Free(&c->fileElements.elements);
}

int32_t KxOpKernel::WriteSheetScene(KxOpDocumentWriteContext* c, KxOpSheetInfo* sheet) {
    KxOpKernelSheetData* data = sheet ? sheet->GetSheetData() : nullptr;
    // A missing sheet, the active one and one whose data is bound to a kernel are written from the
    // kernel's own record and scene; the others from the record in their sheet data.
    const bool bound = !sheet || sheet == c->fileInfo->GetActiveSheet() || (data && data->kernel);
    KxOpSceneRecord* record = bound ? &m_sceneRecord : &data->record;
    KxOaPartition* root = bound ? m_currentScene : data->GetPartition();
    // Tested before anything is swapped or merged, so a refusal here needs no undo.
    if (record->models.IsEmpty() || !record->models[0]->GetScene() || !root) return eRefused;
    KxOpModel* first = record->models[0];
    c->record = record;
    c->rootPartition = root;
    // A single loaded model that is not foreign is written from its own scene. Several models, or
    // one that fails these tests, are first put together as one scene under the root.
    c->merged = record->models.GetLength() > 1 || !first->loaded || first->foreign;
    KxOpProgress* progress = c->progress;
    KxOpScene* scene = nullptr;
    if (c->merged) {
        std::optional<KxOpProgressTextScope> text;
        if (progress) {
            KxUString title;
            FormatKernelText(eMergeMessage, nullptr, false, &title);
            progress->BeginStep(0.05, title.GetData());
            text.emplace(progress, c->targetPath);
        }
        c->description.Assign(u"");
        for (int32_t m = 0; m < record->models.GetLength(); ++m) {
            KxOpModel* model = record->models[m];
            // Parts still paged out are brought in, so that the store merge and the writer meet
            // the whole tree.
            if (!model->loaded && model->GetPartition()) model->GetPartition()->PageInAll();
            c->description.Append(u"\n");
            c->description.Append(model->path.GetData() ? model->path.GetData() : u"");
            c->description.Append(u"\n\n");
            c->description.Append(DescriptionOf(model->GetScene()));
        }
        // Must run before the swap below, because it walks the models through the record. The swap
        // then parks the originals in the context and leaves the record empty for the merged
        // model.
        MergeGuidStores(c);
        c->models.Swap(record->models);
        auto* merged = static_cast<KxOpSceneZav*>(c->plugin->CreateScene());
        merged->SetPartition(root);
        merged->SetStatistics(c->description.GetData());
        merged->savedFileName.Assign(c->targetPath);
        // A root without a GUID gets one that stays on it, so a later merge of the same root finds
        // it again.
        if (root->GetFileGuid(0).IsNull()) root->SetFileGuid(0, KxUGuid::NewGuid());
        merged->SetGuid(root->GetFileGuid(0));
        auto* model = new KxOpModel;
        model->loaded = 1;
        model->path.Assign(c->targetPath);
        KxUString local;
        GetLocalPath(c->targetPath, &local);
        model->localPath.Assign(local.GetData());
        model->pluginName.Assign(c->plugin->GetName());
        // The merged model holds the root itself, so it adds no placement of its own.
        KxLMatrix3fSetIdentity(&model->transform);
        model->translation = {0.0, 0.0, 0.0};
        model->units = int32_t(root->GetLinearUnit());
        for (int32_t i = 0; i < 3; ++i) model->axes[i] = record->axes[i];
        model->sceneGuid = merged->GetGuid();
        model->SetPartition(root);
        model->SetScene(merged);
        record->models.PushBack(model);
        scene = merged;
        text.reset();
        if (progress) progress->EndStep(1);
    } else {
        scene = first->GetScene();
    }
    // The scene borrows the document's elements for the write and the same swap below returns
    // them. Every step between the two has to reach that second swap.
    scene->elements.Swap(record->elements);
    c->previousSceneName.Assign(scene->savedFileName.GetData());
    scene->savedFileName.Assign(c->targetPath);
    m_publishEvent.phase = 0;
    m_publishEvent.root = root;
    m_publishEvent.result = 0;
    // Listeners hear of the root before it is written, with phase 0, and again with phase 1 and
    // the result code.
    m_publishEvent.Fire(this);
    KxOaExPublishAttribute* attribute = nullptr;
    if (c->publishData) {
        // The root carries a copy of the publish data for the length of the write. The extra
        // reference keeps the copy alive until it is released after its removal.
        attribute = new KxOaExPublishAttribute(c->publishData);
        attribute->AddRef();
        root->InsertAttribute(0, attribute);
    }
    KxOpElementVector taken;
    TakeOutside(this, eDocumentSet, &scene->elements, &taken);
    const int32_t code =
        c->plugin->WriteScene(c->writer, scene, sheet ? sheet->id.GetData() : nullptr, progress);
    // A writer that keeps the scene still needs it when it is closed, so in that case the undo
    // below is left to FinishKeptScene.
    const bool kept = KxOpZorPlugin::WriterKeepsScene(c->writer);
    if (kept) c->keptSheet = sheet;
    // The held back elements return before the table is swapped back, so that the document gets
    // its full set.
    PutBack(&scene->elements, &taken);
    if (attribute) {
        root->RemoveAttribute(attribute);
        KxOaBase::Release(attribute);
    }
    m_publishEvent.phase = 1;
    m_publishEvent.result = code;
    m_publishEvent.Fire(this);
    scene->elements.Swap(record->elements);
    if (!kept) {
        if (c->merged)
            Unmerge(c);
        else
            scene->savedFileName.Swap(c->previousSceneName);
    }
    return code;
}

void KxOpKernel::Unmerge(KxOpDocumentWriteContext* c) {
    KxOpSceneRecord* record = c->record;
    // The merged model goes first; the swap then hands the originals back and leaves the context's
    // list empty for the next sheet.
    for (int32_t i = 0; i < record->models.GetLength(); ++i) delete record->models[i];
    record->models.Resize(0);
    record->models.Swap(c->models);
    RestoreGuidStores(c);
    c->description.Assign(nullptr);
}

void KxOpKernel::MergeGuidStores(KxOpDocumentWriteContext* c) {
    c->remapped.clear();
    // The models keep their stores, and each renumbered node is noted with its old index, which is
    // what RestoreGuidStores needs to undo this.
    KxOaGuidStore* united = UniteModelStores(c->record, 0, nullptr, &c->remapped, false);
    if (!united) return;
    if (c->previousStore) c->previousStore->Release();
    c->previousStore = c->rootPartition->GetGuidStore();
    // The reference keeps the root's old store alive while the united one is in its place.
    if (c->previousStore) c->previousStore->AddRef();
    c->rootPartition->SetGuidStore(united);
    united->Release();
}

void KxOpKernel::RestoreGuidStores(KxOpDocumentWriteContext* c) {
    if (c->remapped.empty() && !c->previousStore) return;
    c->rootPartition->SetGuidStore(c->previousStore);
    // Released after the partition has the store again; the other way round it could be destroyed
    // in between.
    if (c->previousStore) c->previousStore->Release();
    c->previousStore = nullptr;
    // The old indexes refer to the models' own stores, so they go back together with the old
    // store.
    for (const auto& [node, index] : c->remapped) node->SetStoreIndex(index);
    c->remapped.clear();
}

int32_t KxOpKernel::WriteFileSetSheets(KxOpSceneSetPlugin* plugin, KxOpFileInfo* info,
                                       KxOpSceneSet* fileElements, const char16_t* target,
                                       const char16_t* documentName, KxOpProgress* progress) {
    void* writer = nullptr;
    int32_t code =
        KxOpSceneSetPlugin::OpenWriter(plugin, info, fileElements, target, this, &writer, progress);
    if (code != eWritten) return code;
    KxOpSheetInfo* active = info->GetActiveSheet();
    auto* fileSets = dynamic_cast<KxOpFilePlugin*>(KxOpPluginRegistry::GetFileSetPlugin());
    // A sheet is written when it has no source yet or comes from a file set file. One whose source
    // is another format is passed over without being loaded.
    const auto written = [&](const KxOpSheetInfo* sheet) {
        return sheet->sourcePath.GetLength() == 0 ||
               (fileSets && fileSets->IsFileAccepted(sheet->sourcePath.GetData()));
    };
    // Starts at 1 to count the active sheet, which the loop leaves out.
    int32_t steps = 1;
    int32_t sheets = 0;
    for (int32_t i = 0; i < info->GetChildCount(); ++i) {
        KxOpSheetInfo* sheet = info->SheetAt(i);
        sheets += sheet ? 1 : 0;
        if (sheet && sheet != active && written(sheet)) ++steps;
    }
    for (int32_t i = 0; i < info->GetChildCount() && code == eWritten; ++i) {
        KxOpSheetInfo* sheet = info->SheetAt(i);
        if (!sheet || sheet == active || !written(sheet)) continue;
        // Noted before loading, since it decides below whether the sheet's memory can go: a sheet
        // with a path can be read again from there, one without a path exists in memory alone and
        // is kept.
        const bool hadPath = sheet->sourcePath.GetLength() > 0;
        KxUString path, name;
        path.Assign(sheet->sourcePath.GetData());
        name.Assign(sheet->innerId.GetData());
        SheetStep step(progress, 1.0 / steps, sheet);
        if (progress) progress->SetFraction(0.5, 0);
        KxOpKernelSheetData* data = LoadSheet(sheet, progress);
        if (!data) {
            code = eCancelled;
            break;
        }
        data->pageable = 0;
        code = WriteFileSetSheet(plugin, writer, sheet, target, documentName, progress);
        data->pageable = 1;
        if (hadPath) {
            // The source path and inner name return to what they were before the sheet was loaded,
            // so that later loads still find the old source.
            sheet->sourcePath.Swap(path);
            sheet->innerId.Swap(name);
            delete sheet->TakeSheetData();
        }
    }
    if (code == eWritten && active) {
        std::optional<SheetStep> step;
        if (sheets > 1) step.emplace(progress, 1.0, active);
        code = WriteFileSetSheet(plugin, writer, active, target, documentName, progress);
    }
    // Closing is also reached after a failure, and the writer turns the code so far into the final
    // one.
    return KxOpSceneSetPlugin::CloseWriter(plugin, writer, code, target, progress);
}

int32_t KxOpKernel::WriteFileSetSheet(KxOpSceneSetPlugin* plugin, void* writer, KxOpSheetInfo* sheet,
                                      const char16_t* target, const char16_t* documentName,
                                      KxOpProgress* progress) {
    KxOpKernelSheetData* data = sheet->GetSheetData();
    // A sheet without data of its own is taken from the kernel's current record, like one bound to
    // a kernel.
    const bool bound = !data || data->kernel;
    KxOpSceneRecord* record = bound ? &m_sceneRecord : &data->record;
    KxOaPartition* partition = bound ? m_currentScene : data->GetPartition();
    KxUString previousName;
    previousName.Assign(record->fileName.GetData());
    record->fileName.Assign(documentName);
    KxOpSceneSet set;
    for (int32_t i = 0; i < record->models.GetLength(); ++i)
        set.references.PushBack(new KxOpSceneRef(*record->models[i]));
    set.units = record->units;
    for (int32_t i = 0; i < 3; ++i) set.axes[i] = record->axes[i];
    set.documentGuid = record->guid;
    set.savedFileName.Assign(documentName);
    // The elements are borrowed as in WriteSheetScene, with those outside the file set's classes
    // held back. They return in reverse order: first the held back ones into the set, then the
    // set's table into the record.
    set.elements.Swap(record->elements);
    KxOpElementVector taken;
    TakeOutside(this, eFileSetSet, &set.elements, &taken);
    const int32_t code =
        KxOpSceneSetPlugin::WriteSheet(plugin, writer, &set, sheet->id.GetData(), partition, progress);
    PutBack(&set.elements, &taken);
    set.elements.Swap(record->elements);
    // When the target is not the document itself, the record gets its old name back. SaveFileSet
    // passes one name for both, so there the new name stays.
    if (KxUWcsCompare(target, documentName) != 0) record->fileName.Swap(previousName);
    return code;
}

bool KxOpKernel::SaveSheetToFile(KxOpSheetInfo* sheet, const char16_t* target, const char16_t* documentName,
                                 KxOpProgress* progress) {
    auto* plugin = dynamic_cast<KxOpSceneSetPlugin*>(KxOpPluginRegistry::GetFileSetPlugin());
    if (!plugin || !sheet) return false;
    KxOpKernelSheetData* data = sheet->GetSheetData();
    const bool bound = data && data->kernel;
    if (bound) {
        // A sheet bound to a kernel is live in the document, so its save is announced and can be
        // vetoed. Nothing has been moved yet at this point.
        if (!FireSaveStart(target)) return false;
        SetTemporaryTransformsOff(true);
    }
    // A file info with this one sheet, marked as active, sends WriteFileSetSheets straight to
    // writing it, with no loading of other sheets.
    KxOpFileInfo single;
    KxOpSheetInfo* copy = single.AddSheet(target, sheet->IsPlot(), sheet->GetName());
    copy->SetSheetType(sheet->GetSheetType());
    copy->id.Assign(sheet->id.GetData());
    copy->sourcePath.Assign(nullptr);
    single.activeSheetId.Assign(sheet->id.GetData());
    const uint8_t marks[2] = {sheet->stateBytes[0], sheet->stateBytes[1]};
    // The data is lent to the copy for the write and must be back with the sheet before the local
    // file info goes out of scope.
    copy->SetSheetData(sheet->TakeSheetData());
    KxOpSceneSet none;
    const int32_t code = WriteFileSetSheets(plugin, &single, &none, target, documentName, progress);
    sheet->SetSheetData(copy->TakeSheetData());
    // Taking the data out and putting it back may change these marks, so the values from before
    // are restored last.
    sheet->stateBytes[0] = marks[0];
    sheet->stateBytes[1] = marks[1];
    if (bound) {
        SetTemporaryTransformsOff(false);
        FireSaved(code == eWritten ? 1 : 0);
    }
    return code == eWritten;
}
