// Documents of several models: file sets and the load of their members (placement, units, reuse
// of unchanged models), aggregates of model instances, the opens through the built-in plug-ins,
// and the listing of the files a sheet depends on.
#include <memory>
#include <optional>

#include "formats/native/file_resolver.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/zoc_cache.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/kernel_open.h"
#include "kernel/kernel_open_internal.h"
#include "kernel/progress.h"
#include "math/transform.h"
#include "runtime/embedded_file.h"
#include "runtime/option_set.h"
#include "runtime/sys_file.h"
#include "scene/guid_store.h"
#include "scene/partition.h"
#include "scene/unit.h"

namespace {

// The share of the progress given to the members of a set. LoadSceneSetModels splits it among
// them, and what is left goes to the other stages of the load.
constexpr double kModelsStep = 0.8;

// Null and empty texts are equal.
bool SameText(const char16_t* a, const char16_t* b) {
    return KxUWcsEqual(a ? a : u"", b ? b : u"");
}

// A reference resolved against the file that lists it; false when it is not found.
bool ResolveReference(const char16_t* path, const char16_t* base, const char16_t* referenceFile,
                      int32_t flags, KxOpProgress* progress, KxUString* out) {
    // An empty reference counts as not found without asking the resolver. Otherwise success needs
    // both a zero result and a non-empty path in out, so callers may use out whenever this returns
    // true.
    if (kx_open::IsEmpty(path)) return false;
    KxOpFileResolveRequest resolve;
    resolve.flags = flags;
    resolve.baseFolder.Assign(base);
    resolve.referenceFile.Assign(referenceFile);
    resolve.progress = progress;
    KxUString found;
    return KxOpFileResolver::Resolve(&resolve, path, out, &found) == 0 && out->GetLength() > 0;
}

// The plug-in that reads one member of a set: the one the reference names when it reads single
// files and takes the path, else the first reader of the path; null for none or a file set.
KxOpScenePlugin* MemberPlugin(KxOpKernel* kernel, const KxOpSceneRef& reference, const char16_t* path) {
    // With no plug-in name, or one the registry doesn't know, named is null. The cast then gives
    // null as well, and the test on file keeps named from being dereferenced.
    KxOpPlugin* named = reference.pluginName.GetLength() > 0
                            ? KxOpPluginRegistry::FindPluginByName(reference.pluginName.GetData())
                            : nullptr;
    auto* file = dynamic_cast<KxOpFilePlugin*>(named);
    KxOpPlugin* plugin = file && named->GetKind() != ePLUGIN_SET && file->AcceptsFile(path)
                             ? named
                             : kernel->FindFilePlugin(path, 1);
    // The lookup by path can itself come back with a set plug-in, so the kind is tested again
    // here. This keeps a set from loading another set as one of its members.
    return plugin && plugin->GetKind() != ePLUGIN_SET ? dynamic_cast<KxOpScenePlugin*>(plugin) : nullptr;
}

// The model's files as they were, and its plug-in as it was.
bool IsUnchanged(const KxOpModel* model) {
    // One changed file is enough to make the model stale. A model without stamps is judged by its
    // plug-in alone.
    for (int32_t i = 0; i < model->stamps.GetLength(); ++i)
        if (model->stamps[i]->HasChanged()) return false;
    return model->cacheInfo.MatchesPlugin(nullptr) != 0;
}

// The held scene of the previous document goes; a container of several models first keeps each
// model's own tree aside, so that the models can be placed in a new scene.
void ReleaseHeldPartition(KxOaPartition** held, int32_t keptModels) {
    if (!*held) return;
    // The sync has to come before the release, since it works on the partition that the release
    // gives up. A single model has no siblings to be separated from and skips it.
    if (keptModels > 1) (*held)->SyncHierarchy(1, 1);
    KxOaBase::Release(*held);
    *held = nullptr;
}

// The model's placement as the model transform operation takes it.
KxLTransform3f PlacementOf(const KxLMatrix3f& linear, const KxLVec3f& translation) {
    const KxLAffine3f affine{linear, translation};
    KxLTransform3f placement;
    KxLTransform3f::SetAffine(&placement, &affine);
    return placement;
}

// Unit conversion factor, 1 between equal units.
double Conversion(int32_t from, int32_t to) {
    // Equal units never reach the conversion, so the factor is exactly 1 and the matrix entries
    // multiplied by it keep their bits.
    return from == to ? 1.0 : KxOaUnit::GetLinearConversion(from, to);
}

// "path", or "path", line feed, sheet id.
void JoinFileKey(const char16_t* path, const char16_t* sheetId, KxUString* out) {
    out->Assign(path);
    // For example "a.x" with sheet "s1" gives "a.x", a line feed and "s1". Without a sheet the key
    // is the bare path, with no trailing line feed.
    if (!kx_open::IsEmpty(sheetId)) {
        out->AppendChar(u'\n');
        out->Append(sheetId);
    }
}

// The key of the file into list; nothing without a list.
void AppendFileKey(const char16_t* path, const char16_t* sheetId, KxUPtrVector<KxUString>* list) {
    // A null list turns the listing methods below into a plain test of whether every file could be
    // listed.
    if (!list) return;
    // The entry is a heap string that passes to whoever holds the list. CollectCacheGuidStores
    // deletes its entries one by one.
    auto* entry = new KxUString;
    JoinFileKey(path, sheetId, entry);
    list->PushBack(entry);
}

}  // namespace

// Reads the set's description, loads its members into target, then assembles them into one
// partition in out. The result is true only when every member loaded, yet out may hold a partition
// after a false result, because a set with missing members is still assembled. A set without
// references gives true and a null out, so callers must test out as well.
bool KxOpKernel::LoadFileSet(KxOpSceneSetPlugin* plugin, KxOpFileRequest* request, KxOpSceneRecord* target,
                             bool intoKernel, KxOaPartition** out) {
    *out = nullptr;
    KxOpProgress* progress = request->GetProgress();
    // Only a local path can be checked on disk. A request that has just a source URL goes straight
    // to the plug-in, with the URL as its key.
    if (!kx_open::IsEmpty(request->GetPath()) && !CheckFileExists(request->GetPath(), progress)) {
        m_lastResult |= kx_open::eMissingFile;
        return false;
    }
    KxOpSceneSet set;
    void* reader = nullptr;
    KxUString key;
    key.Assign(!kx_open::IsEmpty(request->GetPath()) ? request->GetPath() : request->GetSourceUrl());
    // The inner name follows the path after a line feed, the same key form that JoinFileKey
    // builds.
    if (request->HasInnerName()) {
        key.AppendChar(u'\n');
        key.Append(request->GetInnerName());
    }
    uint32_t code;
    {
        // The inner block ends the text scope before EndStep closes the step it was opened in.
        if (progress) progress->BeginStep(kx_open::kResetStep, u"");
        KxOpProgressTextScope text(progress, request->GetSourceUrl());
        code = KxOpSceneSetPlugin::ReadSceneSet(plugin, key.GetData(), &set, &reader,
                                                plugin->TakesReadProgress() ? progress : nullptr);
    }
    if (progress) progress->EndStep(KxOpIsLoadSuccess(code) ? 1 : 0);
    // The reader is ended in every case, also when nothing more is read from it.
    if (!RecordResult(code, request)) {
        plugin->FinishSceneSet(reader, nullptr, nullptr, nullptr);
        return false;
    }
    const int32_t models = LoadSceneSetModels(plugin, reader, request, &set, target);
    // With no members there is nothing to assemble, so the reader has to be finished here. On the
    // path below it is handed to AssembleSceneRecord instead.
    if (models == 2) {
        plugin->FinishSceneSet(reader, nullptr, nullptr, nullptr);
        return true;
    }
    // The set's own elements are moved out and passed separately, because target->elements already
    // holds what was merged from the members.
    KxOpSceneRecord setElements;
    setElements.elements.Swap(set.elements);
    const bool assembled =
        AssembleSceneRecord(target, request, intoKernel, out, plugin, reader, &setElements);
    return assembled && models == 0;
}

// Returns 0 when every reference was loaded, 1 when some failed or the user cancelled, and 2 when
// the set has no references. After 1, target still holds the members that did load, placed and
// usable. OpenAggregate calls this with a null plugin and readData, which only leaves out the
// OnModelLoaded call.
int32_t KxOpKernel::LoadSceneSetModels(KxOpSceneSetPlugin* plugin, void* readData, KxOpFileRequest* request,
                                       KxOpSceneSet* set, KxOpSceneRecord* target) {
    // The set's header goes into target before the references are counted, so an empty set still
    // passes on its units, axes and GUID. The loop also needs it: fileName is the base for
    // resolving references, and units is what each placement is converted to.
    target->units = set->units;
    for (int32_t i = 0; i < 3; ++i) target->axes[i] = set->axes[i];
    target->guid = set->documentGuid;
    target->fileName.Assign(set->savedFileName.GetData());
    const int32_t count = set->references.GetLength();
    if (count == 0) return 2;
    KxOpProgress* progress = request->GetProgress();
    if (progress) progress->BeginStep(kModelsStep, u"");
    bool failed = false;
    for (int32_t i = 0; i < count; ++i) {
        const KxOpSceneRef& reference = *set->references[i];
        KxUString resolved;
        const bool found =
            ResolveReference(reference.path.GetData(), target->fileName.GetData(), request->GetSourceUrl(),
                             KxOpFileResolveRequest::eDefaultFlags, progress, &resolved);
        if (!found) {
            // Every miss is told once, and the set shows that a member is missing.
            KxOpFileRequest missing(reference.path.GetData(), progress, 0);
            ReportFileError(kx_open::eMissingFile, kx_open::eMissingFileMessage, &missing, 0);
            m_lastResult |= kx_open::eMissingFile;
            failed = true;
            continue;
        }
        // Cancelling stops the loop but keeps the members loaded so far, and the result becomes 1.
        if (progress && progress->IsCancelled()) {
            ReportIncompleteLoad(progress);
            failed = true;
            break;
        }
        // The shares grow as fewer members remain: with four members they are 1/4, 1/3, 1/2 and 1.
        // Taken each time from what is left, they make four equal parts.
        if (progress) progress->BeginStep(1.0 / double(count - i), resolved.GetData());
        // Held in an optional so that it can be ended by hand before EndStep on both ways out of
        // this pass, ahead of its own scope.
        std::optional<KxOpProgressTextScope> text(std::in_place, progress, resolved.GetData());
        KxOpScenePlugin* modelPlugin = MemberPlugin(this, reference, resolved.GetData());
        KxUString path;
        // A plug-in with the remote capability takes the resolved name as it is. For the others
        // the name must resolve once more, this time with eUsePath, and a member that fails here
        // is counted as failed without being loaded.
        const bool usable =
            modelPlugin &&
            (modelPlugin->HasCapability(eCAP_REMOTE) ||
             ResolveReference(resolved.GetData(), target->fileName.GetData(), request->GetSourceUrl(),
                              KxOpFileResolveRequest::eUsePath, progress, &path));
        if (modelPlugin && modelPlugin->HasCapability(eCAP_REMOTE)) path.Assign(resolved.GetData());
        // Built even when no plug-in was found, because the error report below needs a request
        // that names the file.
        KxOpFileRequest modelRequest(path.GetLength() ? path.GetData() : resolved.GetData(), progress, 0);
        KxOpModel* model = nullptr;
        if (!modelPlugin) {
            // A set among the members would be read again and again: it is no member.
            ReportFileError(kx_open::eNoPlugin, kx_open::eNoPluginMessage, &modelRequest, 0);
            m_lastResult |= kx_open::eNoPlugin;
        } else if (usable) {
            // The reference's sheet, name and GUID tell the plug-in which part of the file is
            // meant, so they must be set before LoadModel.
            modelRequest.SetInnerName(reference.sheetId.GetData());
            modelRequest.SetSheetName(reference.sheetName.GetData());
            modelRequest.SetFileId(reference.modelGuid);
            modelRequest.SetSheet(request->GetSheet());
            model = LoadModel(modelPlugin, &modelRequest);
        }
        if (!model) {
            failed = true;
            text.reset();
            if (progress) progress->EndStep(0);
            continue;
        }
        GetLocalPath(modelRequest.GetPath(), &model->localPath);
        model->pluginName.Assign(modelPlugin->GetName());
        model->value = reference.value;
        model->transformResult = reference.transformResult;
        model->overrideFlags = reference.overrideFlags;
        // The placement in the set's units: the set's own when it overrides the model's.
        KxLMatrix3f linear = model->transform;
        // source is the unit the matrix yields, outer the unit its translation is given in. Both
        // start as the model's own unit and are taken before eOverrideUnits may change
        // model->units, because the model's own placement was made in the old unit.
        KxLVec3f translation = model->translation;
        int32_t source = model->units;
        int32_t outer = model->units;
        // The set's placement yields reference.units, while its translation is already in the
        // set's units. With outer equal to target->units, after becomes 1 and the translation
        // stays as it is.
        if (reference.overrideFlags & KxOpSceneRef::eOverrideTransform) {
            linear = reference.transform;
            translation = reference.translation;
            source = reference.units;
            outer = target->units;
        }
        if (reference.overrideFlags & KxOpSceneRef::eOverrideUnits) model->units = reference.units;
        // A model in millimetres in a set in metres, without overrides, has before 1 and after
        // 0.001, so matrix and translation both shrink by 0.001. If the reference overrides the
        // unit to inches, before is 25.4 and the matrix factor 0.0254, while the translation still
        // takes 0.001.
        const double before = Conversion(model->units, source);
        const double after = Conversion(outer, target->units);
        for (double& entry : linear.m) entry *= before * after;
        translation = {translation.x * after, translation.y * after, translation.z * after};
        model->sceneGuid = reference.sceneGuid.IsNull() ? model->GetScene()->GetGuid() : reference.sceneGuid;
        // The scene is moved first, then the same placement is recorded in the model. The two must
        // agree, since later placements start from the recorded values.
        SetModelTransform(model, PlacementOf(linear, translation), model->GetScene()->GetElements());
        model->transform = linear;
        model->translation = translation;
        // The plug-in sees the model already placed and in its final units, but still with its own
        // axes, since the axis override comes after this call.
        if (plugin) plugin->OnModelLoaded(readData, set, model, model->GetPartition());
        if (reference.overrideFlags & KxOpSceneRef::eOverrideAxes)
            for (int32_t a = 0; a < 3; ++a) model->axes[a] = reference.axes[a];
        model->sortFlag = reference.sortFlag;
        model->sortLocale.Assign(reference.sortLocale.GetData());
        model->stateWords[0] = reference.stateWords[0];
        model->stateWords[1] = reference.stateWords[1];
        target->models.PushBack(model);
        // Merged from the model's own scene with its local path, so localPath has to be filled
        // before this point.
        KxOpElementTable::MergeCopy(&target->elements, model->GetScene()->GetElements(), 1,
                                    const_cast<char16_t*>(model->localPath.GetData()));
        AdoptModelAxes(model);
        text.reset();
        if (progress) progress->EndStep(1);
    }
    // The step ends as failed if even one member is missing, although the others stay in target.
    if (progress) progress->EndStep(failed ? 0 : 1);
    // Models are told apart by their scene GUIDs: none is null, none repeats.
    target->MakeSceneGuidsUnique();
    return failed ? 1 : 0;
}

// Sets the current document's models aside before a reload, so that TakeReusableModel can hand
// back those whose files haven't changed. The scene is held along with them while they may still
// be part of it. Afterwards m_sceneRecord.models holds what the reuse list held before.
void KxOpKernel::KeepModelsForReuse() {
    DropHeldPartition();
    // The extra reference keeps the scene alive when the document lets go of it. DropHeldPartition
    // or ReleaseHeldPartition gives it back.
    if (m_currentScene) {
        m_currentScene->AddRef();
        m_heldPartition = m_currentScene;
    }
    m_reuseList.models.Swap(m_sceneRecord.models);
    KxUPtrVector<KxOpModel>& kept = m_reuseList.models;
    const int32_t count = kept.GetLength();
    int32_t unchanged = 0;
    for (int32_t i = 0; i < count; ++i)
        if (IsUnchanged(kept[i])) ++unchanged;
    // When nothing changed, the scene stays held as a whole. This also covers a document without
    // models, where both counts are 0.
    if (unchanged == count) return;
    if (unchanged == 0) {
        DropHeldPartition();
        return;
    }
    // The old scene no longer matches the mix of kept and dropped models, so it is released now.
    // count is still the number before any are deleted, which decides whether the separate trees
    // have to be saved first.
    ReleaseHeldPartition(&m_heldPartition, count);
    // Packs the kept models to the front in their old order and deletes the rest. With the first
    // of three changed, the second moves to slot 0, the third to slot 1, and the list is cut to 2.
    int32_t to = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (IsUnchanged(kept[i]))
            kept[to++] = kept[i];
        else
            delete kept[i];
    }
    kept.Resize(to);
}

// Finds a kept model by source and sheet and takes it out of the reuse list, so each can be handed
// out once. The files are checked again here, because they may have changed since
// KeepModelsForReuse ran. Null means the model must be read from its file.
KxOpModel* KxOpKernel::TakeReusableModel(const char16_t* sourceUrl, const char16_t* sheetId) {
    KxUPtrVector<KxOpModel>& kept = m_reuseList.models;
    for (int32_t i = 0; i < kept.GetLength(); ++i) {
        KxOpModel* model = kept[i];
        if (!SameText(model->path.GetData(), sourceUrl) || !SameText(model->sheetId.GetData(), sheetId) ||
            !IsUnchanged(model))
            continue;
        // Only the first model taken has a scene to release; later calls find the pointer null and
        // do nothing. The count still includes the model being taken, as it is erased further
        // down.
        ReleaseHeldPartition(&m_heldPartition, kept.GetLength());
        // Back to where it was loaded: the set places it anew.
        if (KxOpScene* scene = model->GetScene())
            SetModelTransform(model,
                              PlacementOf(model->loadTransform.linear, model->loadTransform.translation),
                              scene->GetElements());
        // The recorded placement and unit must go back too, because LoadSceneSetModels scales from
        // them. Otherwise a millimetre model in a metre set, already at 0.001, would end at
        // 0.000001 after the next load.
        model->transform = model->loadTransform.linear;
        model->translation = model->loadTransform.translation;
        model->units = model->modelUnits;
        kept.EraseAt(i);
        return model;
    }
    return nullptr;
}

// Opens a document from model instances given in memory by turning them into a set and loading
// that as a file set would be. A definition that yields no models is refused before BeginOpen, so
// the current document is left as it is. From BeginOpen on there is no early return, because its
// lock has to reach FinishOpen.
uint32_t KxOpKernel::OpenAggregate(const KxOpAggregateModelDefinition* definition, const char16_t* name,
                                   KxOpProgress* progress) {
    KxOpSceneRecord aggregate;
    if (!definition || SceneRecordFromAggregate(definition, &aggregate) == 0) return kx_open::eNoModels;
    KxOpFileRequest request(nullptr, nullptr, nullptr, progress, 0);
    LoadBracket bracket(this, progress, nullptr);
    KxOpStateRegistration* lock = BeginOpen(false, progress);
    KxOpSceneSet set;
    set.units = aggregate.units;
    for (int32_t i = 0; i < 3; ++i) set.axes[i] = aggregate.axes[i];
    set.documentGuid = aggregate.guid;
    // Each reference is a new copy, so the set doesn't share objects with the aggregate record,
    // which lives on until the end of this method.
    for (int32_t i = 0; i < aggregate.models.GetLength(); ++i)
        set.references.PushBack(new KxOpSceneRef(*aggregate.models[i]));
    // A negative index means the class isn't registered, and then there is no such element to
    // delete.
    const int32_t currentView = KxOpElementClass::FindIndex("KxOpCurrentViewElement");
    if (currentView >= 0) KxOpElementTable::Delete(&m_sceneRecord.elements, currentView);
    const int32_t models = LoadSceneSetModels(nullptr, nullptr, &request, &set, &m_sceneRecord);
    KxOaPartition* partition = nullptr;
    // A partly loaded aggregate is still assembled and made current, but loaded stays false and
    // FinishOpen is told so.
    bool loaded = models == 0;
    if (models != 2 &&
        AssembleSceneRecord(&m_sceneRecord, &request, true, &partition, nullptr, nullptr, nullptr)) {
        partition->SetLinearUnit(uint32_t(m_sceneRecord.units));
        SetCurrentPartition(partition);
        m_rootPartition->UpdateHierarchy(1, nullptr);
    } else {
        loaded = false;
    }
    // There is no file to read properties from, so they are made up here: one sheet, whose id is
    // the given name or "0", and which is also the active one. This is done for a partial load
    // too, as long as one model is present.
    if (loaded || GetModelCount() > 0) {
        if (const KxOpElementClass* record = KxOpFileInfoElement::GetClass()) {
            auto* element = dynamic_cast<KxOpFileInfoElement*>(
                KxOpElementTable::GetOrCreate(&m_sceneRecord.elements, record->index));
            KxOpFileInfo* info = element ? element->GetFileInfo() : nullptr;
            if (info) {
                KxOpFileInfo fresh;
                auto* sheet = new KxOpSheetInfo;
                sheet->id.Assign(kx_open::IsEmpty(name) ? u"0" : name);
                sheet->SetDisplayName(kx_open::IsEmpty(name) ? u"" : name);
                fresh.AppendChild(sheet);
                fresh.activeSheetId.Assign(sheet->id.GetData());
                info->Assign(fresh);
            }
        }
    }
    return FinishOpen(nullptr, &request, nullptr, loaded, lock);
}

// The strict form of OpenAggregate: all models or none. The definition is converted here only to
// learn how many models to expect.
bool KxOpKernel::OpenAggregateAll(const KxOpAggregateModelDefinition* definition, const char16_t* name,
                                  KxOpProgress* progress) {
    KxOpSceneRecord aggregate;
    const int32_t expected = definition ? SceneRecordFromAggregate(definition, &aggregate) : 0;
    const uint32_t result = OpenAggregate(definition, name, progress);
    if (result & eResultFailureMask) return false;
    if (GetModelCount() == expected) return true;
    // If, say, 2 of 3 expected models arrived, the document is emptied rather than left
    // incomplete.
    ResetContents(false);
    return false;
}

// Every refusal comes before LoadDocument, so a wrong call or a missing file leaves the current
// document as it is.
uint32_t KxOpKernel::OpenDocumentSource(KxUStreamSink* source, KxOpProgress* progress, const char16_t* path) {
    if (!source && kx_open::IsEmpty(path)) return kx_open::eMissingFile;
    KxOpPlugin* plugin = KxOpPluginRegistry::GetDocumentPlugin();
    KxOpFileRequest request(path, progress, 0);
    // The document plug-in reads from files only: a source it cannot take is a file no plug-in reads.
    if (!plugin || source) {
        ReportFileError(kx_open::eNoPlugin, kx_open::eNoPluginMessage, &request, 0);
        return kx_open::eNoPlugin;
    }
    if (!CheckFileExists(request.GetPath(), progress)) return kx_open::eMissingFile;
    return LoadDocument(plugin, &request, true);
}

// Works like OpenDocumentSource, with the registered file-set plug-in. A missing plug-in is told
// by the code alone, while a source that can't be taken is also reported as an error.
uint32_t KxOpKernel::OpenFileSetSource(KxUStreamSink* source, KxOpProgress* progress, const char16_t* path) {
    if (!source && kx_open::IsEmpty(path)) return kx_open::eMissingFile;
    KxOpPlugin* plugin = KxOpPluginRegistry::GetFileSetPlugin();
    if (!plugin) return kx_open::eNoPlugin;
    KxOpFileRequest request(path, progress, 0);
    if (source) {
        ReportFileError(kx_open::eNoPlugin, kx_open::eNoPluginMessage, &request, 0);
        return kx_open::eNoPlugin;
    }
    if (!CheckFileExists(request.GetPath(), progress)) return kx_open::eMissingFile;
    return LoadDocument(plugin, &request, true);
}

bool KxOpKernel::LoadFileSetFile(const char16_t* path, const char16_t* displayName, KxOpProgress* progress) {
    KxOpPlugin* plugin = KxOpPluginRegistry::GetFileSetPlugin();
    if (!plugin) return false;
    KxOpFileRequest request(path, displayName, path, progress, 0);
    if ((LoadDocument(plugin, &request, true) & eResultFailureMask) != 0) return false;
    // Set only after the load has succeeded; a failed load leaves the flag to whatever
    // LoadDocument made of it.
    m_contentModified = true;
    return true;
}

// Lists the files needed to show the sheet, each as a key of path and optional sheet id. A true
// result means the list is complete. On false it may still hold the entries added before the first
// file that couldn't be listed.
bool KxOpKernel::ListReferencedFiles(KxOpSheetInfo* sheet, KxUPtrVector<KxUString>* list) {
    if (!sheet) return false;
    KxUString path;
    // The local copy of a paged file comes first, then the sheet's source path, and the display
    // file name only when both are empty.
    if (sheet->GetPagedFile() && !kx_open::IsEmpty(sheet->GetPagedFile()->GetLocalPath()))
        path.Assign(sheet->GetPagedFile()->GetLocalPath());
    else
        path.Assign(sheet->sourcePath.GetLength() ? sheet->sourcePath.GetData()
                                                  : sheet->displayFileName.GetData());
    KxOpPlugin* plugin = FindFilePlugin(path.GetData(), 1);
    if (!plugin) return false;
    if (plugin->GetKind() != ePLUGIN_SET)
        return AddReferencedFile(path.GetData(), sheet->innerId.GetData(), list);
    auto* setPlugin = dynamic_cast<KxOpSceneSetPlugin*>(plugin);
    if (!setPlugin) return false;
    KxOpSceneSet set;
    void* reader = nullptr;
    const uint32_t code = KxOpSceneSetPlugin::ReadSceneSet(setPlugin, path.GetData(), &set, &reader, nullptr);
    // Only the references are wanted, so the reader is finished at once, before the code is looked
    // at, which covers a failed read as well.
    setPlugin->FinishSceneSet(reader, nullptr, nullptr, nullptr);
    if (!KxOpIsLoadSuccess(code)) return false;
    for (int32_t i = 0; i < set.references.GetLength(); ++i) {
        const KxOpSceneRef& reference = *set.references[i];
        KxUString resolved;
        // The default flags without eFallback: a reference that resolves only through the fallback
        // makes the whole listing fail.
        if (!ResolveReference(reference.path.GetData(), nullptr, path.GetData(),
                              KxOpFileResolveRequest::eDefaultFlags & ~KxOpFileResolveRequest::eFallback,
                              nullptr, &resolved))
            return false;
        KxOpPlugin* member = FindFilePlugin(resolved.GetData(), 1);
        if (!member || member->GetKind() == ePLUGIN_SET) return false;
        if (!AddReferencedFile(resolved.GetData(), reference.sheetId.GetData(), list)) return false;
    }
    return true;
}

// Chooses what stands for one file. Native files, cache files and files without a scene plug-in
// are listed themselves. For any other format a current cache must exist, and it is listed in
// place of the file.
bool KxOpKernel::AddReferencedFile(const char16_t* path, const char16_t* sheetId,
                                   KxUPtrVector<KxUString>* list) {
    auto* plugin = dynamic_cast<KxOpScenePlugin*>(FindFilePlugin(path, 1));
    const bool cachePlugin =
        plugin && KxUStrCompare(plugin->GetName(), KxOpScenePlugin::kCachePluginName) == 0;
    if (plugin && !plugin->IsNative() && !cachePlugin) return AddCacheFile(path, sheetId, list);
    AppendFileKey(path, sheetId, list);
    return true;
}

bool KxOpKernel::AddCacheFile(const char16_t* path, const char16_t* sheetId, KxUPtrVector<KxUString>* list) {
    if (!KxOpZocCache::IsReadEnabled()) return false;
    // Stays -1 when no sheet is named, and is passed on like that to both cache calls. With a
    // sheet id, the plug-in translates it into an index.
    int32_t sheetIndex = -1;
    if (!kx_open::IsEmpty(sheetId)) {
        auto* plugin = dynamic_cast<KxOpScenePlugin*>(FindFilePlugin(path, 1));
        if (!plugin || plugin->HasCapability(eCAP_DONT_CACHE)) return false;
        KxOpFileRequest request(path, nullptr, 0);
        request.SetInnerName(sheetId);
        sheetIndex = plugin->GetSheetIndex(request);
    }
    KxUString cachePath, source;
    if (!KxOpZocCache::CachePathFor(path, sheetIndex, &cachePath)) return false;
    // source names the original file and sheet, against which the cache is checked. The entry
    // added to the list names the cache file with the same sheet id.
    JoinFileKey(path, sheetId, &source);
    // Only a cache that this document would read in place of the file stands for it.
    if (!KxOpZocCache::IsCurrent(source.GetData(), cachePath.GetData(), sheetIndex, this)) return false;
    AppendFileKey(cachePath.GetData(), sheetId, list);
    return true;
}

// Gathers the GUID stores of the caches behind a sheet. The result of the listing isn't looked at,
// so after an incomplete listing the stores of the files found so far are still collected.
void KxOpKernel::CollectCacheGuidStores(KxOpSheetInfo* sheet, KxUPtrVector<KxOaGuidStore>* stores) {
    KxUPtrVector<KxUString> files;
    ListReferencedFiles(sheet, &files);
    for (int32_t i = 0; i < files.GetLength(); ++i) {
        KxUString file, sheetId;
        // The key is split because a sheet id may follow the path, which would hide the extension.
        // ReadGuidStore still gets the whole key.
        KxOpScenePropsPlugin::SplitRequestPath(files[i]->GetData(), &file, &sheetId);
        if (KxUSysFile::HasExtension(file.GetData(), u".tmp"))
            if (KxOaGuidStore* store = KxOpZocCache::ReadGuidStore(files[i]->GetData())) {
                // Takes a reference for the caller's list, which holds the store after this method
                // returns.
                store->AddRef();
                stores->PushBack(store);
            }
        // Runs for every entry, whether or not it gave a store, since the local list only holds
        // pointers to the strings.
        delete files[i];
    }
}
