// Opening a file into the document: the request and its plug-in, the one procedure every open
// runs (reset, properties, the models, the bookkeeping of result, lock, events and undo), and the
// load of one model through its plug-in or the converted-model cache.
#include "kernel/kernel_open.h"

#include <memory>
#include <optional>

#include "formats/native/file_resolver.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/zoc_cache.h"
#include "formats/scenes/zoc_stream.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/kernel_open_internal.h"
#include "kernel/kernel_progress.h"
#include "kernel/lights_element.h"
#include "kernel/scene_assembly.h"
#include "kernel/state_hooks.h"
#include "runtime/cip.h"
#include "runtime/option_set.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/transform_attribute.h"

namespace {

// Result bits for a sheet that the opened file does not have. LoadDocument adds them to the last
// result.
constexpr uint32_t kNoSheet = 64;
// The same for a model's sheet in FindModelSheet. The value sets bits 6 to 15, so it includes both
// 64 and 128.
constexpr uint32_t kModelNoSheet = 0xffc0;
// Returned by ReadFileProperties when a reader reports success but delivers file information that
// breaks the rule in IsConsistent.
constexpr uint32_t kDamaged = 128;
// This and the two titles below are numbers of kernel texts, not result codes.
constexpr int32_t kNoSheetMessage = 54;
constexpr int32_t kCacheLoadTitle = 16;
constexpr int32_t kConvertTitle = 18;
constexpr int32_t kSceneLoadedReason = 21;

// The file information of the table's file-information element; null when the element is absent
// or holds something else.
KxOpFileInfo* FileInfoOf(KxOpElementVector* table) {
    // The class record is null while the element class is not registered. The cast is checked at
    // run time because the element may come from a file.
    const KxOpElementClass* record = KxOpFileInfoElement::GetClass();
    auto* element =
        record ? dynamic_cast<KxOpFileInfoElement*>(KxOpElementTable::Get(table, record->index)) : nullptr;
    return element ? element->GetFileInfo() : nullptr;
}

// A file information a reader may have filled with anything: it holds only sheets.
bool IsConsistent(const KxOpFileInfo* info) {
    // No information at all counts as inconsistent, while information without children passes.
    if (!info) return false;
    for (int32_t i = 0; i < info->GetChildCount(); ++i)
        if (!dynamic_cast<const KxOpSheetInfo*>(info->GetChild(i))) return false;
    return true;
}

// The request's path through the file resolver, with its progress; false when it is not found.
bool ResolveRequestPath(KxOpFileRequest* request, KxOpState* state, KxUString* out) {
    KxOpFileResolveRequest resolve;
    resolve.flags = KxOpFileResolveRequest::eUsePath;
    resolve.progress = request->GetProgress();
    resolve.state = state;
    KxUString found;
    // Success needs both a zero code and a path that is not empty. The second output is only there
    // because the call asks for it.
    return KxOpFileResolver::Resolve(&resolve, request->GetPath(), out, &found) == 0 && out->GetLength() > 0;
}

// A progress step titled by kernel text number with the file, its text the source URL; the text
// shown before comes back when the step ends.
class TitledStep {
public:
    TitledStep(KxOpProgress* progress, int32_t title, const char16_t* file, const char16_t* text)
        : m_progress(progress) {
        if (!progress) return;
        KxUString shown;
        // If the kernel text cannot be formatted, the bare file name serves as the title.
        if (!KxOpKernel::FormatKernelText(title, file, false, &shown)) shown.Assign(file);
        progress->BeginStep(1.0, shown.GetData());
        // Built only after the step has begun, and therefore removed before the step ends.
        m_text.emplace(progress, text);
    }
    ~TitledStep() {
        if (!m_progress) return;
        // Puts the earlier text back while the step is still open. Left to the member's own
        // destruction, this would happen after EndStep.
        m_text.reset();
        m_progress->EndStep(m_success);
    }
    TitledStep(const TitledStep&) = delete;
    TitledStep& operator=(const TitledStep&) = delete;
    // Steps count as successful unless the caller says otherwise, so a load has to pass on its
    // result before the scope closes.
    void SetSuccess(bool success) { m_success = success ? 1 : 0; }

private:
    KxOpProgress* m_progress;
    std::optional<KxOpProgressTextScope> m_text;
    int32_t m_success = 1;
};

// The placement that the partition's root carries; identity and result 0 without one.
void TakeRootPlacement(KxOaPartition* partition, KxOpModel* model) {
    // The neutral placement is written first, so the early return for a missing partition or
    // attribute leaves valid values in the model.
    KxLMatrix3fSetIdentity(&model->transform);
    model->translation = {0.0, 0.0, 0.0};
    model->transformResult = 0;
    auto* attribute =
        partition ? static_cast<KxOaTransform*>(partition->FindAttribute(KxOaTransform::GetClassType()))
                  : nullptr;
    if (!attribute) return;
    KxLTransform3f placement;
    // The conversion's result is kept in the model beside the placement, which is split into a
    // linear part and a translation.
    model->transformResult = KxOaTransform::GetTransform3f(attribute, &placement);
    KxLAffine3f affine;
    KxLTransform3f::GetAffineMatrix(&placement, &affine);
    model->transform = affine.linear;
    model->translation = affine.translation;
}

// Every file the cache information says the model was read from, as dependency stamps.
void AddReferenceStamps(KxOpModel* model) {
    // Reads model->cacheInfo, so that must have been filled by the loader or the cache before this
    // is called.
    const KxUPtrVector<KxOpCacheReference>& references = model->cacheInfo.references;
    for (int32_t i = 0; i < references.GetLength(); ++i) {
        const KxOpCacheReference* reference = references[i];
        // A reference that was never resolved has no file to stamp.
        if (reference->resolvedPath.GetLength() == 0) continue;
        auto* stamp = new KxOpFileStamp;
        stamp->Set(reference->resolvedPath.GetData(), true);
        model->stamps.PushBack(stamp);
    }
}

// The model's list holds plain pointers made with new. Each is deleted and the list emptied at
// once, so that no dangling stamp remains in it.
void DeleteStamps(KxOpModel* model) {
    for (int32_t i = 0; i < model->stamps.GetLength(); ++i) delete model->stamps[i];
    model->stamps.Resize(0);
}

}  // namespace

// Marks the kernel as busy and current for the length of a load. Brackets nest, as LoadModel opens
// one inside LoadDocument's, so each saves what it replaces and restores that instead of clearing
// it.
KxOpKernel::LoadBracket::LoadBracket(KxOpKernel* kernel, KxOpProgress* progress, const char16_t* fileName)
    : m_kernel(kernel),
      m_previousState(KxOpState::GetCurrent()),
      m_progress(dynamic_cast<KxOpKernelProgress*>(progress)) {
    KxOpBusyHookBegin();
    ++kernel->m_busyDepth;
    KxOpState::SetCurrent(kernel);
    // Only a kernel progress can be told which kernel it serves. For another kind, or for none,
    // the cast gives null and this part is skipped here and in the destructor.
    if (m_progress) {
        m_previousKernel = m_progress->GetKernel();
        m_progress->SetKernel(kernel);
    }
    m_previousFileName.Assign(kernel->m_loadFileEvent.GetPath());
    kernel->m_loadFileEvent.SetPath(fileName);
}

// Undoes the constructor's steps in reverse order, on early returns as well.
KxOpKernel::LoadBracket::~LoadBracket() {
    m_kernel->m_loadFileEvent.SetPath(m_previousFileName.GetData());
    if (m_progress) m_progress->SetKernel(m_previousKernel);
    KxOpState::SetCurrent(m_previousState);
    --m_kernel->m_busyDepth;
    KxOpBusyHookEnd();
}

// Changes only the name shown by the event. The name saved by the constructor is untouched, so the
// destructor still restores the one from before the bracket.
void KxOpKernel::LoadBracket::SetFileName(const char16_t* fileName) {
    m_kernel->m_loadFileEvent.SetPath(fileName);
}

// The first entry of the record is the path. The other two arguments are ignored, and a null
// record is passed on as a null path.
uint32_t KxOpKernel::OpenRequest(const char16_t* const* record, void*, void*) {
    return Open(record ? record[0] : nullptr, nullptr);
}

uint32_t KxOpKernel::OpenRequestEx(const char16_t* const* record, void* a, void* b) {
    return OpenRequest(record, a, b);
}

// Opens a path as the document. The checks made here return before LoadDocument resets anything,
// so a missing file or plug-in leaves the present document as it was.
uint32_t KxOpKernel::Open(const char16_t* path, KxOpProgress* progress) {
    KxOpFileRequest request(path, progress, 0);
    // CheckFileExists does the reporting itself, so only the code is returned.
    if (!CheckFileExists(request.GetPath(), progress)) return kx_open::eMissingFile;
    KxOpPlugin* plugin = FindFilePlugin(request.GetDisplayName(), 1);
    if (!plugin || !plugin->IsAvailable()) {
        ReportFileError(kx_open::eNoPlugin, kx_open::eNoPluginMessage, &request, 0);
        return kx_open::eNoPlugin;
    }
    // Asking to keep the models has an effect only for a file-set plug-in; LoadDocument decides
    // that.
    return LoadDocument(plugin, &request, true);
}

// Resolves the path, resets the document, reads the properties, chooses the sheet and then loads a
// file set or a single model. Once BeginOpen has run, every path must reach FinishOpen, which
// releases the lock and lowers the batch depth again.
uint32_t KxOpKernel::LoadDocument(KxOpPlugin* plugin, KxOpFileRequest* request, bool keepModels) {
    KxOpProgress* progress = request->GetProgress();
    LoadBracket bracket(this, progress, request->GetPath());
    // A plug-in with the remote capability gets the path exactly as given. For the others it is
    // resolved first, and a failure returns while the old document is still intact.
    if (!kx_open::IsEmpty(request->GetPath()) && !plugin->HasCapability(eCAP_REMOTE)) {
        KxUString resolved;
        if (!ResolveRequestPath(request, this, &resolved)) return kx_open::eMissingFile;
        request->SetPath(resolved.GetData());
        // The load event must name the resolved file, not the one that was asked for.
        bracket.SetFileName(request->GetPath());
    }

    KxOpStateRegistration* lock = BeginOpen(keepModels && plugin->GetKind() == ePLUGIN_SET, progress);

    KxOpElementList table;
    // One slot for each registered element class, so that a class index can be used directly as a
    // position in the table.
    KxOpElementTable::Resize(&table.elements, KxOpElementClass::GetCount());
    KxOpFileInfo read;
    bool loaded = RecordResult(ReadFileProperties(plugin, request, &read, &table), request) != 0;
    // With the element class registered, ReadFileProperties has put the information into the
    // table; otherwise the local copy is the only one.
    KxOpFileInfo* info = KxOpFileInfoElement::GetClass() ? FileInfoOf(&table.elements) : &read;
    if (loaded && info) {
        KxUString sheetId;
        // A sheet named in the request wins over the one the file marks as active.
        sheetId.Assign(request->HasInnerName() ? request->GetInnerName() : info->activeSheetId.GetData());
        KxOpSheetInfo* sheet = info->FindSheet(sheetId.GetData());
        if (!sheet) {
            ReportFileError(kNoSheet, kNoSheetMessage, request, 0);
            // Added to the result instead of replacing it, so that codes recorded earlier in this
            // open survive.
            m_lastResult |= kNoSheet;
            loaded = false;
        } else {
            // The loads below read the sheet from the request, so this has to come before either
            // of them.
            request->PointAtSheet(sheet);
            if (plugin->GetKind() == ePLUGIN_SET) {
                KxUString name;
                if (!kx_open::IsEmpty(request->GetDisplayName()))
                    name.Assign(request->GetDisplayName());
                else
                    GetFileName(&name);
                KxUCIP::RecordFileOpened(name.GetData());
                // The set is loaded straight into the document's record, so elements already there
                // are removed first.
                KxOpElementTable::DeleteAll(&m_sceneRecord.elements);
                auto* setPlugin = dynamic_cast<KxOpSceneSetPlugin*>(plugin);
                KxOaPartition* assembled = nullptr;
                loaded = setPlugin && LoadFileSet(setPlugin, request, &m_sceneRecord, true, &assembled);
                // The kind and the real type of a plug-in are separate facts. If they disagree,
                // the open fails with a recorded code instead of a bad cast.
                if (!setPlugin) RecordResult(kx_open::eNoPlugin, request);
                // Tested apart from the loaded flag, because a set can deliver a partition even
                // when not all of its models loaded.
                if (assembled) {
                    SetCurrentPartition(assembled);
                    m_rootPartition->UpdateHierarchy(1, nullptr);
                }
            } else {
                auto* scenePlugin = dynamic_cast<KxOpScenePlugin*>(plugin);
                KxOaPartition* partition =
                    scenePlugin ? LoadSingleModelScene(scenePlugin, request, &m_sceneRecord) : nullptr;
                if (!scenePlugin) RecordResult(kx_open::eNoPlugin, request);
                loaded = partition != nullptr;
                if (partition) {
                    SetCurrentPartition(partition);
                    AfterSceneLoaded(m_rootPartition, 1, kSceneLoadedReason);
                }
            }
        }
    }

    return FinishOpen(plugin, request, &table, loaded, lock);
}

// Empties the document and prepares the bookkeeping that FinishOpen closes. The returned lock must
// be handed to FinishOpen, and it may be null.
KxOpStateRegistration* KxOpKernel::BeginOpen(bool keepModels, KxOpProgress* progress) {
    if (progress) progress->BeginStep(kx_open::kResetStep, u"");
    ResetContents(keepModels);
    if (progress) progress->EndStep(1);
    FireActiveSheet(0, nullptr, nullptr);
    KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eResetMask, true);
    // The depth is raised only together with a lock. FinishOpen tests the same pointer before
    // lowering it, which keeps the two in balance.
    if (lock) ++m_batchDepth;
    // Cleared after the reset, so the codes gathered from here on belong to this open alone.
    ClearLastResult();
    return lock;
}

// Settles an open whichever way it went: it decides on success, moves the read elements into the
// document or drops everything, then sends the notices and returns the gathered result.
uint32_t KxOpKernel::FinishOpen(KxOpPlugin* plugin, KxOpFileRequest* request, KxOpElementList* table,
                                bool loaded, KxOpStateRegistration* lock) {
    KxOpProgress* progress = request->GetProgress();
    if (progress) progress->BeginStep(kx_open::kResetStep, u"");
    DropHeldPartition();
    if (progress) progress->EndStep(1);

    // A load that returned something can still have recorded a failure, so both signs are needed.
    // If two models of a set load and a third leaves a failure bit, this is false, but the model
    // count of 2 turns it into a success below.
    bool success = loaded && (m_lastResult & eResultFailureMask) == 0;
    if (!success && GetModelCount() > 0) {
        // A file set of which some models loaded is what loaded of it.
        m_lastResult &= eResultSuccessMask;
        success = true;
    }
    // A failed open leaves no half-filled scene or record behind.
    if (!success) {
        ReleaseCurrentScene();
        ClearSceneRecord(&m_sceneRecord, nullptr);
    } else {
        if (table) {
            // The class count is read again here and both tables are brought to it, so that each
            // class index has a slot on both sides before elements change places.
            const int32_t count = KxOpElementClass::GetCount();
            KxOpElementTable::Resize(&table->elements, count);
            KxOpElementTable::Resize(&m_sceneRecord.elements, count);
            KxOpElementTable::SwapFlagged(&table->elements, &m_sceneRecord.elements);
        }
        if (KxOpFileInfo* documentInfo = FileInfoOf(&m_sceneRecord.elements)) {
            // Must come before GetActiveSheet, which would otherwise find the sheet the file marks
            // instead of the one that was requested.
            if (request->HasInnerName()) documentInfo->activeSheetId.Assign(request->GetInnerName());
            if (KxOpSheetInfo* active = documentInfo->GetActiveSheet()) {
                active->SetSheetData(new KxOpKernelSheetData(this));
                // The sheet now lives in the document.
                active->sourcePath.Assign(nullptr);
                active->innerId.Assign(nullptr);
                // Plot mode 1 makes the sheet 2D; every other mode makes it 3D.
                if (m_currentScene)
                    active->SetSheetType(m_currentScene->GetPlotMode() == 1 ? KxOpSheetInfo::eKind2D
                                                                            : KxOpSheetInfo::eKind3D);
            }
        }
        SetCurrentSceneRoot(m_currentScene);
    }
    // Runs on success and on failure. After a swap it frees what the table holds now, otherwise
    // everything that was read from the file.
    if (table) KxOpElementTable::Free(&table->elements);
    // A linear unit of 0 means that the scene states none, and the model units are then left
    // alone.
    if (m_currentScene && m_currentScene->GetLinearUnit() != 0)
        SetModelUnits(0, int32_t(m_currentScene->GetLinearUnit()));

    // A cancelled load can still count as a success. The user is then told that it is incomplete,
    // and the current file is set with false as its second argument.
    const bool cancelled = progress && progress->IsCancelled();
    if (success) {
        if (cancelled) ReportIncompleteLoad(progress);
        if (plugin) AfterPluginUsed(plugin);
        EnsureDefaultLights();
        if (!kx_open::IsEmpty(request->GetDisplayName()))
            m_currentFile.Set(request->GetDisplayName(), !cancelled);
    }
    if (lock) {
        // The depth goes down before the notice and the lock is released after it, so listeners
        // hear of the change outside the batch but while the lock is still held.
        --m_batchDepth;
        FireChange(lock, KxOpChangeFlags::eResetMask);
        Release(lock);
    }
    AfterContentReplaced();
    if (success) {
        // The cast gives null for a null plug-in too, so no separate test is needed.
        if (auto* propsPlugin = dynamic_cast<KxOpScenePropsPlugin*>(plugin))
            propsPlugin->OnDocumentLoaded(this);
        // When LoadDocument is the caller its bracket is still open, so the event carries the path
        // of the file just opened.
        m_loadFileEvent.Fire(this);
        KxOpFileInfo* documentInfo = FileInfoOf(&m_sceneRecord.elements);
        // Counterpart of the notice with 0 in BeginOpen. After a failed open only that first one
        // has been sent.
        FireActiveSheet(1, documentInfo ? documentInfo->activeSheetId.GetData() : nullptr, nullptr);
    }
    // Opening is not an edit. Clearing the flags and the undo steps after the notices above also
    // covers changes made by their listeners.
    ClearModifiedFlags();
    DiscardUndo();
    // Fired after a failed open as well, since the old document is gone by then.
    m_currentFilenameChangedEvent.Fire(this);
    return m_lastResult;
}

// Reads the file information, and the elements if a table is given, by whichever interface the
// plug-in offers. FindModelSheet and ConvertFile pass no table because they only need the sheets.
uint32_t KxOpKernel::ReadFileProperties(KxOpPlugin* plugin, KxOpFileRequest* request, KxOpFileInfo* info,
                                        KxOpElementList* table) {
    // Stays in place when the plug-in offers neither interface.
    uint32_t code = kx_open::eNoPlugin;
    // Asked first, so a plug-in that has both interfaces goes through its loader.
    if (auto* scenePlugin = dynamic_cast<KxOpScenePlugin*>(plugin))
        code = scenePlugin->ReadScenePropsThroughLoader(*request, info, table);
    else if (auto* propsPlugin = dynamic_cast<KxOpScenePropsPlugin*>(plugin))
        code = propsPlugin->ReadSceneProps(info, table, request->GetPath(), request->GetProgress());
    // A reader's own failure code is passed on. A success with a child that is not a sheet becomes
    // 128.
    if (!KxOpIsLoadSuccess(code) || !IsConsistent(info)) return KxOpIsLoadSuccess(code) ? kDamaged : code;
    const KxOpElementClass* record = table ? KxOpFileInfoElement::GetClass() : nullptr;
    if (!record) return code;
    // The table's file information is the one read; a file-information element the file carried
    // must hold a file information of sheets.
    KxOpElementTable::GetOrCreate(&table->elements, record->index);
    KxOpFileInfo* element = FileInfoOf(&table->elements);
    if (!element || !IsConsistent(element)) return kDamaged;
    // Replaces whatever file information the element carried, so the table and the caller's copy
    // agree.
    element->Assign(*info);
    return code;
}

// Loads one model and makes it the whole scene: the record takes over its units, axes, identity
// and file name as they are. Null means that LoadModel has already recorded the reason.
KxOaPartition* KxOpKernel::LoadSingleModelScene(KxOpScenePlugin* plugin, KxOpFileRequest* request,
                                                KxOpSceneRecord* record) {
    KxOpModel* model = LoadModel(plugin, request);
    if (!model) return nullptr;
    // From here on the record holds the model; nothing in this function deletes it.
    record->models.PushBack(model);
    KxOpScene* scene = model->GetScene();
    // The scene's own elements go in first, so that CreateDefaultElements works on a table that
    // already has what the file supplied.
    KxOpElementTable::CopyAll(&record->elements, scene->GetElements());
    CreateDefaultElements(record, model->GetPartition());
    record->units = model->units;
    for (int32_t i = 0; i < 3; ++i) record->axes[i] = model->axes[i];
    record->guid = model->sceneGuid;
    record->fileName.Assign(scene->savedFileName.GetData());
    AdoptModelAxes(model);
    ApplyModelToPartition(model, nullptr);
    return model->GetPartition();
}

// Gets a model from the first source that has it: one kept from before, the cache, or the plug-in.
// The caller takes over the returned model; null means that the failure has been recorded.
KxOpModel* KxOpKernel::LoadModel(KxOpScenePlugin* plugin, KxOpFileRequest* request) {
    KxOpProgress* progress = request->GetProgress();
    if (!kx_open::IsEmpty(request->GetPath()) && !CheckFileExists(request->GetPath(), progress)) {
        // Reported there; the operation's result must still show that the model is missing.
        m_lastResult |= kx_open::eMissingFile;
        return nullptr;
    }
    KxUString sheetId;
    sheetId.Assign(request->GetInnerName());
    // Stays -1 when the request names no sheet.
    int32_t sheetIndex = -1;
    // May change the path and the sheet id, so it has to run before the search for a kept model
    // and before the key is built.
    if (request->HasInnerName() && !FindModelSheet(plugin, request, &sheetId, &sheetIndex)) return nullptr;
    // A kept model is returned as it stands, without being described or announced again.
    if (KxOpModel* kept = TakeReusableModel(request->GetSourceUrl(), sheetId.GetData())) return kept;

    LoadBracket bracket(this, progress, request->GetSourceUrl());
    KxUString key;
    key.Assign(request->GetPath());
    // The key is the path, followed by a line break and the sheet id if there is one. For sheet
    // "s2" of "a.zor" that is "a.zor", a line break and "s2".
    if (sheetId.GetLength() > 0) {
        key.AppendChar(u'\n');
        key.Append(sheetId.GetData());
    }
    // Owned here until release(), so the early returns free a model that was only partly filled.
    auto model = std::make_unique<KxOpModel>();
    // False means a failure that ends the load. True without model->loaded means that no cache was
    // taken, and the plug-in has to load the file.
    if (!ReadModelCache(plugin, request, key.GetData(), sheetIndex, model.get())) return nullptr;
    if (!model->loaded && !LoadModelScene(plugin, request, key.GetData(), sheetIndex, model.get()))
        return nullptr;
    DescribeModel(plugin, request, sheetId.GetData(), model.get());
    AnnounceModel(request, model.get());
    return model.release();
}

// Finds the requested sheet in the file as it is now and gives its position. A sheet carried by
// the request is matched again, since its id may have changed; without one the id is looked up
// directly.
bool KxOpKernel::FindModelSheet(KxOpScenePlugin* plugin, KxOpFileRequest* request, KxUString* sheetId,
                                int32_t* sheetIndex) {
    KxOpFileInfo info;
    if (!RecordResult(ReadFileProperties(plugin, request, &info, nullptr), request)) return false;
    if (const KxOpSheetInfo* requestSheet = request->GetSheet()) {
        KxUGuid guid;
        request->GetFileId(&guid);
        const KxOpSheetInfo* found =
            KxOpFindSheetInfo(requestSheet, sheetId->GetData(), request->GetSheetName(), guid, &info);
        if (!found) {
            ReportFileError(kModelNoSheet, kNoSheetMessage, request, 0);
            m_lastResult |= kModelNoSheet;
            return false;
        }
        // A sheet may name a source file of its own, and the request is then redirected to it.
        if (found->sourcePath.GetLength() > 0) request->SetPath(found->sourcePath.GetData());
        // The request takes on the identity of the sheet found. If id "A" was asked for and only
        // the name matched a sheet with id "B", everything after this works with "B".
        sheetId->Assign(found->id.GetData());
        request->SetInnerName(sheetId->GetData());
        request->SetFileId(found->GetGuid());
        request->SetSheetName(found->GetDisplayName());
    }
    *sheetIndex = info.IndexOfSheet(sheetId->GetData());
    return true;
}

// Tries the converted-model cache. For the cache plug-in the cache is the file being opened, so a
// failure counts; for the others it is a shortcut whose failure is ignored.
bool KxOpKernel::ReadModelCache(KxOpScenePlugin* plugin, KxOpFileRequest* request, const char16_t* key,
                                int32_t sheetIndex, KxOpModel* model) {
    const bool cachePlugin = KxUStrCompare(plugin->GetName(), KxOpScenePlugin::kCachePluginName) == 0;
    // Nothing to try, which is not a failure.
    if (kx_open::IsEmpty(request->GetPath()) || !(cachePlugin || plugin->IsCacheable())) return true;
    KxOpZocCacheEntry entry;
    if (cachePlugin) {
        // No source plug-in and a forced read: the cache is opened without being matched against
        // its source and even when cache reading is switched off.
        const uint32_t code = LoadModelFromCache(nullptr, key, sheetIndex, model, request, true, &entry);
        if (!RecordResult(code, request)) return false;
        // A cache still current for the file it was made from stands for that file.
        if (entry.validity == KxOpZocCacheEntry::eValid && entry.storedSourcePath.GetLength() > 0) {
            request->SetSourceUrl(entry.storedSourcePath.GetData());
            request->SetDisplayName(entry.storedSourcePath.GetData());
        } else {
            // The stamps of the source files were added by LoadModelFromCache. They do not apply
            // when the cache does not stand for its source.
            DeleteStamps(model);
        }
    } else {
        // The code is dropped on purpose. After a miss model->loaded is still unset, which sends
        // LoadModel on to the plug-in.
        LoadModelFromCache(plugin, key, sheetIndex, model, request, false, &entry);
    }
    return true;
}

// Loads through the plug-in. A native one fills a scene created here, any other returns a scene
// from its loader together with the list of files it read. Until SetScene the scene belongs to
// this function, so each failure deletes it.
bool KxOpKernel::LoadModelScene(KxOpScenePlugin* plugin, KxOpFileRequest* request, const char16_t* key,
                                int32_t sheetIndex, KxOpModel* model) {
    KxOpProgress* progress = request->GetProgress();
    KxUString localPath;
    GetLocalPath(request->GetSourceUrl(), &localPath);
    KxOpScene* scene = nullptr;
    uint32_t code;
    if (plugin->IsNative()) {
        plugin->Acquire();
        scene = plugin->NewScene(this);
        plugin->Release();
        if (!scene) {
            RecordResult(kx_open::eNoPlugin, request);
            return false;
        }
        // Lives only in this branch, so the step and its text are gone before an error is
        // reported.
        TitledStep step(progress, kConvertTitle, localPath.GetData(), request->GetSourceUrl());
        code = plugin->LoadScene(scene, key, progress);
        step.SetSuccess(KxOpIsLoadSuccess(code));
        DeleteStamps(model);
    } else {
        code = plugin->LoadSceneWithLoader(this, *request, sheetIndex, false, &model->cacheInfo, &scene);
        model->foreign = 1;
        // Needs the references that the loader has just written into model->cacheInfo.
        AddReferenceStamps(model);
    }
    model->loaded = 1;
    // A load the user cancelled is the cut-short load, told once (text 9), not a failed file.
    if ((code & eResultFailureMask) == kx_open::eCancelled && progress && progress->IsCancelled()) {
        m_lastResult |= kx_open::eCancelled;
        ReportIncompleteLoad(progress);
        delete scene;
        return false;
    }
    // A success code is not enough: without a scene and a partition there is no model to show.
    if (!RecordResult(code, request) || !scene || !scene->GetPartition()) {
        // The code itself was a success and left no failure in the result, so one is recorded
        // here.
        if (KxOpIsLoadSuccess(code)) RecordResult(kx_open::eNoPlugin, request);
        delete scene;
        return false;
    }
    // The model takes the scene over, and it must not be deleted here any more.
    model->SetScene(scene);
    return true;
}

// Copies into the model what the request, the plug-in and the scene know about it. It runs for
// cached and freshly loaded scenes alike.
void KxOpKernel::DescribeModel(KxOpScenePlugin* plugin, KxOpFileRequest* request, const char16_t* sheetId,
                               KxOpModel* model) {
    KxOpScene* scene = model->GetScene();
    KxOaPartition* partition = scene->GetPartition();
    GetLocalPath(request->GetPath(), &model->localPath);
    // The source URL and the sheet id are the pair with which LoadModel asks for a reusable model.
    // ReadModelCache may have changed the URL to the cache's source before this.
    model->path.Assign(request->GetSourceUrl());
    model->sheetId.Assign(sheetId);
    request->GetFileId(&model->modelGuid);
    model->sheetName.Assign(request->GetSheetName());
    model->pluginName.Assign(plugin->GetName());
    model->sceneGuid = scene->GetGuid();
    model->SetPartition(partition);
    model->units = int32_t(partition->GetLinearUnit());
    model->modelUnits = model->units;
    model->axes[0] = scene->GetAxisVector1();
    model->axes[1] = scene->GetAxisVector2();
    model->axes[2] = scene->GetAxisVector3();
    // Without a display name there is no file to watch, so no stamp is made. The stamp uses the
    // local path set above.
    if (!kx_open::IsEmpty(request->GetDisplayName())) {
        auto* stamp = new KxOpFileStamp;
        stamp->Set(model->localPath.GetData(), true);
        model->stamps.PushBack(stamp);
    }
    TakeRootPlacement(partition, model);
    // Has to follow TakeRootPlacement, as it keeps a second copy of the placement as loaded.
    model->loadTransform = {model->transform, model->translation};
}

void KxOpKernel::AnnounceModel(KxOpFileRequest* request, KxOpModel* model) {
    KxOpScene* scene = model->GetScene();
    KxOaPartition* partition = scene->GetPartition();
    // The light items are made before the event fires, so that its listeners already find them.
    if (const KxOpElementClass* lights = KxOpLightsElement::GetClass())
        if (auto* element =
                dynamic_cast<KxOpLightsElement*>(KxOpElementTable::Get(scene->GetElements(), lights->index)))
            element->CreateLightItems(partition);
    // The event holds the model only while it fires. Setting it back to null keeps a later reader
    // from meeting a model that has since been deleted.
    m_sceneLoadedEvent.model = model;
    m_sceneLoadedEvent.Fire(this);
    m_sceneLoadedEvent.model = nullptr;
    scene->OnLoaded();
    // Reported once the model has its partition: the report counts its leaves.
    KxOpReportModelUsage(model, request->GetSourceUrl());
}

// Loads a scene from the cache into the model, which is changed only on success. Callers must look
// at model->loaded, not just at the code.
uint32_t KxOpKernel::LoadModelFromCache(KxOpScenePlugin* plugin, const char16_t* key, int32_t sheetIndex,
                                        KxOpModel* model, KxOpFileRequest* request, bool forced,
                                        KxOpZocCacheEntry* entry) {
    // With reading switched off the code is 0 although nothing was loaded. A forced read ignores
    // the switch.
    if (!forced && !KxOpZocCache::IsReadEnabled()) return 0;
    KxUString localPath;
    GetLocalPath(request->GetSourceUrl(), &localPath);
    KxOpScene* scene = nullptr;
    uint32_t code;
    {
        TitledStep step(request->GetProgress(), kCacheLoadTitle, localPath.GetData(),
                        request->GetSourceUrl());
        // With the source's plug-in only a cache still matching the source is taken.
        code = KxOpZocCache::Load(key, sheetIndex, request->GetProgress(), plugin, this, &scene,
                                  plugin != nullptr, entry, forced);
        step.SetSuccess(KxOpIsLoadSuccess(code));
    }
    if (!KxOpIsLoadSuccess(code) || !scene->GetPartition()) {
        delete scene;
        // A scene without a partition is of no use, so even a success code is turned into a
        // failure here.
        return KxOpIsLoadSuccess(code) ? uint32_t(kx_open::eNoPlugin) : code;
    }
    model->loaded = 1;
    model->foreign = 1;
    model->SetScene(scene);
    // Must come before AddReferenceStamps, which takes the file list from model->cacheInfo.
    model->cacheInfo.Assign(*entry);
    AddReferenceStamps(model);
    return code;
}

// Runs a file through its loader without touching the open document: there is no reset, and the
// scene is thrown away. Only whether the load worked is reported.
bool KxOpKernel::ConvertFile(const char16_t* path, KxOpProgress* progress) {
    KxOpDummyProgress quiet;
    // Gives the calls below a progress to talk to when the caller has none.
    if (!progress) progress = &quiet;
    LoadBracket bracket(this, progress, path);
    KxOpFileRequest request(path, progress, 0);
    KxOpPlugin* plugin = FindFilePlugin(request.GetDisplayName(), 1);
    auto* scenePlugin =
        plugin && plugin->GetKind() != ePLUGIN_SET ? dynamic_cast<KxOpScenePlugin*>(plugin) : nullptr;
    // File sets have already become null above. A plug-in that forbids caching is refused in the
    // same way.
    if (!scenePlugin || scenePlugin->HasCapability(eCAP_DONT_CACHE)) {
        ReportFileError(kx_open::eNoPlugin, kx_open::eNoPluginMessage, &request, 0);
        return false;
    }
    int32_t sheetIndex = -1;
    if (scenePlugin->HasCapability(eCAP_LOAD_FILE_INFO)) {
        KxOpFileInfo info;
        // If the properties cannot be read the index stays -1 and the conversion still goes ahead.
        if (KxOpIsLoadSuccess(ReadFileProperties(scenePlugin, &request, &info, nullptr)))
            sheetIndex = info.GetActiveSheetIndex();
    }
    KxOpCacheInfo cacheInfo;
    KxOpScene* scene = nullptr;
    const uint32_t code =
        scenePlugin->LoadSceneWithLoader(this, request, sheetIndex, false, &cacheInfo, &scene);
    // Deleted before the code is looked at, so both outcomes free it; deleting null does nothing.
    delete scene;
    if (KxOpIsLoadSuccess(code)) return true;
    ReportFileError(code, ResultMessage(code), &request, 0);
    return false;
}

// Detaches the file database, if there is one, and then loads the deferred data of each model. It
// stops at the first failure and leaves what was loaded until then in place.
bool KxOpKernel::LoadAllData(KxOpProgress* progress) {
    if (const KxOpElementClass* record = KxOpFileDatabaseElement::GetClass())
        if (auto* database = dynamic_cast<KxOpFileDatabaseElement*>(GetElement(record->index))) {
            if (progress) progress->BeginStep(0.1, u"");
            const bool loaded = database->Detach(false);
            if (progress) progress->EndStep(loaded ? 1 : 0);
            if (!loaded) return false;
        }
    const int32_t count = GetModelCount();
    for (int32_t i = 0; i < count; ++i) {
        KxOpScene* scene = GetLoadedModelScene(i);
        if (!scene) continue;
        // The share grows as fewer models remain. For four models it is 1/4, 1/3, 1/2 and 1, which
        // comes to a quarter of the whole each if a step takes its share of what is left.
        if (progress) progress->BeginStep(1.0 / double(count - i), u"");
        const bool loaded = scene->LoadDeferredData(progress);
        if (progress) progress->EndStep(loaded ? 1 : 0);
        if (!loaded) return false;
    }
    return true;
}

void KxOpReportModelUsage(const KxOpModel* model, const char16_t* path) {
    // Leaves before the walk over all leaves when nobody listens.
    if (!KxUCIP::HasDataReporter() || !model) return;
    KxOaPartition* partition = model->GetPartition();
    if (!partition || !partition->GetFirstLink()) return;
    int32_t leaves = 0;
    for (KxOaLeafIterator it(partition->GetFirstLink()); it.current; it.Next()) ++leaves;
    uint64_t size = 0;
    int64_t time = 0;
    KxUString local;
    KxOpKernel::GetLocalPath(path, &local);
    // -1 marks a file whose size could not be read; the report then gives 0.
    const int64_t bytes = KxOpGetFileStamp(local.GetData(), &size, &time) ? int64_t(size) : -1;
    // The reporter is handed the extension, the size and the count, never the path.
    KxUCIP::RecordFileOpened(path, bytes < 0 ? 0 : bytes, leaves);
}

// Matches a sheet by falling certainty: GUID, id, a unique name among sheets of the same kind, and
// last the only sheet of that kind. Null means no match or an ambiguous one.
KxOpSheetInfo* KxOpFindSheetInfo(const KxOpSheetInfo* requestSheet, const char16_t* sheetId,
                                 const char16_t* sheetName, const KxUGuid& guid, const KxOpFileInfo* info) {
    if (!info) return nullptr;
    const int32_t count = info->GetChildCount();
    // A null GUID is skipped, as it would match any sheet that has none.
    if (!guid.IsNull()) {
        for (int32_t i = 0; i < count; ++i)
            if (KxOpSheetInfo* sheet = info->SheetAt(i); sheet && sheet->GetGuid().Equals(guid)) return sheet;
    }
    if (!kx_open::IsEmpty(sheetId))
        if (KxOpSheetInfo* sheet = info->FindSheet(sheetId)) return sheet;
    // Without a request sheet a 3D sheet is looked for.
    const int32_t kind = requestSheet ? requestSheet->GetSheetType() : KxOpSheetInfo::eKind3D;
    const char16_t* name = !kx_open::IsEmpty(sheetName) ? sheetName
                           : requestSheet               ? requestSheet->GetDisplayName()
                                                        : nullptr;
    KxOpSheetInfo* named = nullptr;
    KxOpSheetInfo* ofKind = nullptr;
    int32_t namedCount = 0, kindCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        KxOpSheetInfo* sheet = info->SheetAt(i);
        // The kind is tested before the name, so a 2D and a 3D sheet both called "Plan" do not
        // make the name ambiguous.
        if (!sheet || sheet->GetSheetType() != kind) continue;
        ++kindCount;
        ofKind = sheet;
        if (!kx_open::IsEmpty(name) && KxUWcsEqual(sheet->GetDisplayName(), name)) {
            ++namedCount;
            named = sheet;
        }
    }
    // Two sheets of the same name also mean at least two of the kind, so the last line then gives
    // null instead of guessing. With one sheet of the kind, that one is taken even under another
    // name.
    if (namedCount == 1) return named;
    return kindCount == 1 ? ofKind : nullptr;
}

// Reads only the properties of a file, without a kernel. The result is 1 on success, 0 when
// reading failed, and the eNoPlugin code when no plug-in can supply properties.
int32_t KxOpReadFileInfo(const char16_t* path, KxOpFileInfo* info, KxOpProgress* progress) {
    KxOpFileRequest request(path, progress, 0);
    KxOpPlugin* plugin = KxOpPluginRegistry::FindFilePlugin(request.GetDisplayName(), 1);
    // This test is also what makes the static_cast below valid.
    if (!plugin || !dynamic_cast<KxOpScenePropsPlugin*>(plugin)) {
        KxOpKernel::ReportFileError(kx_open::eNoPlugin, kx_open::eNoPluginMessage, &request, 0);
        return int32_t(kx_open::eNoPlugin);
    }
    uint32_t code = kx_open::eNoPlugin;
    if (auto* scenePlugin = dynamic_cast<KxOpScenePlugin*>(plugin))
        code = scenePlugin->ReadScenePropsThroughLoader(request, info, nullptr);
    else
        code = static_cast<KxOpScenePropsPlugin*>(plugin)->ReadSceneProps(info, nullptr, request.GetPath(),
                                                                          progress);
    if (KxOpIsLoadSuccess(code)) return 1;
    KxOpKernel::ReportFileError(code, KxOpKernel::ResultMessage(code), &request, 0);
    return 0;
}
