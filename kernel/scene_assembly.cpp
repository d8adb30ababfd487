// The document's scene made from a scene record: one model's own partition, or a container that
// holds the partition of every model, with the models' placements, lights, sort order and axes
// carried onto them; the removal of whole models with the element actions that keep the document
// consistent; the loaded data of a sheet; and the small model and file queries around them.
#include "kernel/scene_assembly.h"

#include <algorithm>
#include <vector>

#include "bridge/aggregate_model_definition.h"
#include "formats/plugins/plugin.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/file_request.h"
#include "kernel/kernel.h"
#include "kernel/progress.h"
#include "kernel/scratch_geom_page_file.h"
#include "kernel/view_settings.h"
#include "math/transform.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"
#include "scene/instance_link.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "scene/partition_merge.h"
#include "scene/path.h"
#include "scene/unit.h"
#include "scene/user_text_collation.h"
#include "selection/selection_element.h"

namespace {

constexpr int32_t kSceneLoadedReason = 21;
constexpr int32_t kModelsRemovedReason = 23;
// The built-in plug-in of native documents, which takes every change.
constexpr const char* kDocumentPluginName = "kxfile";

// An exact comparison, because a zero vector is how an axis that nobody has given is written
// throughout these functions.
bool IsZeroVector(const KxLVec3f& v) {
    return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

// Null-safe: no locale and an empty one are the same.
bool SameCollationLocale(const char* a, const char* b) {
    return KxUStrCompare(a && *a ? a : nullptr, b && *b ? b : nullptr) == 0;
}

// The model's placement as a transform record of kind 23.
KxLTransform3f PlacementOf(const KxOpSceneRef& model) {
    const KxLAffine3f affine{model.transform, model.translation};
    KxLTransform3f placement;
    KxLTransform3f::SetAffine(&placement, &affine);
    return placement;
}

// The way back from PlacementOf. Only the matrix and the translation are written; units, override
// flags and axes remain the caller's business.
void StorePlacement(KxOpSceneRef* model, const KxLTransform3f& placement) {
    KxLTransform3f copy;
    KxLTransform3f::Copy(&copy, &placement);
    KxLAffine3f affine;
    KxLTransform3f::GetAffineMatrix(&copy, &affine);
    model->transform = affine.linear;
    model->translation = affine.translation;
}

// The up vector as given; the other two follow from it, perpendicular and unit.
void SetPartitionAxes(KxOaPartition* partition, const KxLVec3f axes[3]) {
    partition->upDirection = axes[0];
    partition->referenceDirection = axes[1];
    partition->frontDirection = axes[2];
    // Without an up vector there is nothing to be perpendicular to, so all three stay as given,
    // zeros included. AdoptModelAxes tests for that zero up vector and fills it in.
    if (IsZeroVector(partition->upDirection)) return;
    partition->EnsureFrontDirection();
    partition->OrthogonaliseFront();
    // A reference direction that was not given stays zero and is not derived, unlike the front
    // direction, which EnsureFrontDirection takes care of first.
    if (!IsZeroVector(partition->referenceDirection)) partition->OrthogonaliseReference();
}

void GetPartitionAxes(const KxOaPartition* partition, KxLVec3f axes[3]) {
    axes[0] = partition->upDirection;
    axes[1] = partition->referenceDirection;
    axes[2] = partition->frontDirection;
}

// The first light of the container, from its last to its first, that equals light.
bool HasEqualLight(const KxOaPartition* container, const KxOaLight* light) {
    // The pointer test finds the very same light object, which is the case when a model's
    // partition is the container itself; Equals finds separate lights with the same values.
    const KxUPtrVector<KxOaLight>& lights = container->Lights();
    for (int32_t i = lights.GetLength() - 1; i >= 0; --i)
        if (lights[i] == light || lights[i]->Equals(light)) return true;
    return false;
}

}  // namespace

// DeleteModelPaths fills roots with the links of the models about to go, so a link that lies under
// one of them is refused and the others are accepted.
bool KxOpKernelDeleteAction::Accept(KxOaInstanceLink* link) {
    return !roots.ContainsAncestor(link);
}

KxOpKernelSheetData::~KxOpKernelSheetData() {
    // The models go first, while this object's reference still holds the partition; DropScene
    // keeps the same order.
    record.Clear();
    SetPartition(nullptr);
}

void KxOpKernelSheetData::SetPartition(KxOaPartition* partition) {
    KxOpSetCountedPartition(&m_partition, partition);
}

// With a kernel attached the kernel's scene set counts, otherwise the sheet's own record. The
// answer changes with the kernel, so the methods below ask anew at each call.
KxOpSceneRecord* KxOpKernelSheetData::GetModelRecord() {
    return kernel ? kernel->GetSceneSet() : &record;
}

bool KxOpKernelSheetData::UsesPageStore(const KxOaPartitionPropsReadChunkImpl* store) {
    const KxOpSceneRecord* models = GetModelRecord();
    for (int32_t i = 0; i < models->models.GetLength(); ++i) {
        const KxOaPartition* partition = models->models[i]->GetPartition();
        // A model without a paging record never matches, so a null store gives false and not the
        // first model that has none.
        if (partition && partition->GetPagingRecord() && partition->GetPagingRecord() == store) return true;
    }
    return false;
}

void KxOpKernelSheetData::CollectPageStores(KxUPtrVector<KxOaPartitionPropsReadChunkImpl>* out) {
    // The list is emptied first and then gets one entry for each model that has a store, so a
    // store shared by two models stands in it twice.
    out->Resize(0);
    const KxOpSceneRecord* models = GetModelRecord();
    for (int32_t i = 0; i < models->models.GetLength(); ++i) {
        const KxOaPartition* partition = models->models[i]->GetPartition();
        if (partition && partition->GetPagingRecord()) out->PushBack(partition->GetPagingRecord());
    }
}

// Stops at the first stamp that has changed. Models without stamps count as unchanged.
bool KxOpKernelSheetData::HaveModelFilesChanged() {
    const KxOpSceneRecord* models = GetModelRecord();
    for (int32_t i = 0; i < models->models.GetLength(); ++i) {
        const KxUPtrVector<KxOpFileStamp>& stamps = models->models[i]->stamps;
        for (int32_t s = 0; s < stamps.GetLength(); ++s)
            if (stamps[s]->HasChanged()) return true;
    }
    return false;
}

void KxOpKernelSheetData::DropScene() {
    pageable = 1;
    // The flag above is set either way, but without a partition the record is left as it is.
    if (!m_partition) return;
    record.Clear();
    SetPartition(nullptr);
}

void KxOpKernel::ApplyModelToPartition(KxOpModel* model, KxOaPartition* target) {
    KxOaPartition* partition = model->GetPartition();
    if (!partition) return;
    // A sorted model is sorted again for the locale of this machine, unless its tree already is.
    if (model->sortFlag) model->sortLocale.Assign(nullptr);
    partition->SetUserName(model->localPath.GetData());
    partition->SetFilename(model->path.GetData());
    partition->SetLinearUnit(uint32_t(model->units));
    partition->SetFileGuid(0, model->modelGuid);
    partition->SetFileGuid(1, model->sceneGuid);
    SetPartitionAxes(partition, model->axes);
    const KxLTransform3f placement = PlacementOf(*model);
    // The placement is accumulated towards the container when there is one and towards the
    // partition itself for a model that stands alone.
    KxOaNode::AccumulateTransform(partition, &placement, model->transformResult, target ? target : partition);
    SortModelTree(model);
}

// Example: ApplyModelToPartition has emptied the locale of a sorted model whose partition is
// already sorted for the current locale. Model and partition then disagree, so the first test
// fails; the model is marked with the current locale, and the second test returns without sorting.
// Where both are unsorted, the first test returns at once and the tree keeps its order.
void KxOpKernel::SortModelTree(KxOpModel* model) {
    KxOaPartition* partition = model->GetPartition();
    if (!partition) return;
    const char* current = KxOaGetCollationLocaleName();
    const bool sameAsPartition =
        uint32_t(model->sortFlag) == partition->GetSortFlag() &&
        SameCollationLocale(model->sortLocale.GetData(), partition->GetSortLocale().GetData());
    if (sameAsPartition && (!model->sortFlag || SameCollationLocale(model->sortLocale.GetData(), current)))
        return;
    // Written before the second test, so the model's record is right even when its tree needs no
    // work.
    model->sortFlag = 1;
    model->sortLocale.Assign(current);
    if (partition->GetSortFlag() == 1 && SameCollationLocale(partition->GetSortLocale().GetData(), current))
        return;
    // Sorting needs a hierarchy to work on, and the one it leaves is built again at the end
    // because the order of the children has changed.
    if (!partition->GetHierarchy()) partition->UpdateHierarchy(1, nullptr);
    partition->SortChildren(true);
    partition->RefreshLinkLists();
    partition->SetSorted(current);
    partition->UpdateHierarchy(1, nullptr);
}

// The model must have a partition, which AdoptModelAxes checks before it calls. The result points
// into the element, which keeps ownership; null means that there is neither a current view nor one
// stored with the scene.
KxNvViewPoint* KxOpKernel::AdoptCurrentView(KxOpModel* model) {
    KxOpElementClass* currentClass = KxOpCurrentViewElement::GetClass();
    if (!currentClass) return nullptr;
    auto* current = static_cast<KxOpCurrentViewElement*>(GetElement(currentClass->index));
    KxNvViewPoint stored;
    // A current view that exists already wins over the scene's stored one. The element is created
    // only when there is a stored view to put in it.
    if (!current && model->GetScene() && model->GetScene()->GetInitialView(&stored)) {
        current = static_cast<KxOpCurrentViewElement*>(
            KxOpElementTable::GetOrCreate(&m_sceneRecord.elements, currentClass->index));
        if (current) current->GetView().GetViewPoint() = stored;
    }
    if (!current) return nullptr;
    KxNvViewPoint& viewpoint = current->GetView().GetViewPoint();
    if (!viewpoint.Has(KxNvViewPoint::eCamera)) {
        // The scene graph's box: the hierarchy is built only once the model is placed.
        KxLBox3f box;
        model->GetPartition()->GetBoundingBox(&box, 0);
        viewpoint.camera.ZoomToBox(box, 0.0);
        viewpoint.mask |= KxNvViewPoint::eCamera;
    }
    return &viewpoint;
}

void KxOpKernel::AdoptModelAxes(KxOpModel* model) {
    KxOaPartition* partition = model->GetPartition();
    if (!partition) return;
    // Called even when the partition has its own up vector, because it also gives the document a
    // current view with a camera.
    KxNvViewPoint* current = AdoptCurrentView(model);
    if (IsZeroVector(partition->upDirection)) {
        // The up vector comes from the current view if that has one, and from the y axis
        // otherwise.
        const bool viewUp = current && current->Has(KxNvViewPoint::eUp);
        const KxLVec3f up = viewUp ? current->up : KxLVec3f{0.0, 1.0, 0.0};
        const KxLVec3f axes[3] = {up, partition->referenceDirection, partition->frontDirection};
        SetPartitionAxes(partition, axes);
    }
    // Read back from the partition and not copied from the array above, because SetPartitionAxes
    // may have made the vectors unit and perpendicular.
    GetPartitionAxes(partition, model->axes);
    // Only axes still at zero are filled, so the first model to bring an axis decides it for the
    // document and later models do not change it.
    for (int32_t i = 0; i < 3; ++i)
        if (IsZeroVector(m_sceneRecord.axes[i])) m_sceneRecord.axes[i] = model->axes[i];
}

void KxOpKernel::AddModelPartitions(int32_t first, int32_t end, KxOaPartition* container,
                                    KxOpSceneRecord* record, int32_t refreshFlag) {
    // The container's ambient light ends up as the largest value per channel: 0.2, 0.2, 0.2 in the
    // container and 0.1, 0.5, 0.2 in a model give 0.2, 0.5, 0.2.
    double ambient[3] = {container->GetLightSettings()[0], container->GetLightSettings()[1],
                         container->GetLightSettings()[2]};
    // Both ends of the range are cut to the list, so a range that reaches beyond it adds fewer
    // models, or none.
    end = std::min(end, record->models.GetLength());
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        KxOpModel* model = record->models[i];
        KxOaPartition* partition = model->GetPartition();
        if (!partition) continue;
        // Placement, units and order are set before the hierarchy is updated, so the tree is built
        // from the placed model.
        ApplyModelToPartition(model, container);
        partition->UpdateHierarchy(refreshFlag, nullptr);
        // A record may name the container itself as a model; it still gives its lights and ambient
        // values but must not become its own child.
        if (partition != container) {
            // Its own tree is kept aside whole, for the container's build to take back.
            partition->SyncHierarchy(1, 1);
            container->AddChild(partition);
        }
        const KxUPtrVector<KxOaLight>& lights = partition->Lights();
        // When the partition is the container, each light finds itself there, so the list being
        // walked does not grow.
        for (int32_t l = 0; l < lights.GetLength(); ++l)
            if (!HasEqualLight(container, lights[l])) container->AddLight(lights[l]);
        for (int32_t c = 0; c < 3; ++c) ambient[c] = std::max(ambient[c], partition->GetLightSettings()[c]);
    }
    container->SetLightSettings(ambient);
}

bool KxOpKernel::AssembleSceneRecord(KxOpSceneRecord* record, KxOpFileRequest* request, bool adopt,
                                     KxOaPartition** out, KxOpSceneSetPlugin* plugin, void* readData,
                                     KxOpSceneRecord* set) {
    KxOpProgress* progress = request ? request->GetProgress() : nullptr;
    *out = nullptr;
    if (progress) progress->BeginStep(0.5, u"");
    const int32_t count = record->models.GetLength();
    KxOaPartition* partition = nullptr;
    // A lone model's partition serves as the scene directly. No models, several, or a single one
    // without a partition all lead to a new container, which may stay empty.
    if (count == 1 && record->models[0]->GetPartition()) {
        ApplyModelToPartition(record->models[0], nullptr);
        partition = record->models[0]->GetPartition();
        partition->AddRef();
    } else {
        partition = new KxOaPartition(KxOaPartition::GetDefaultKind());
        partition->AddRef();
        partition->SetLinearUnit(uint32_t(record->units));
        AddModelPartitions(0, count, partition, record, 1);
    }
    // For a lone model this replaces the axes that ApplyModelToPartition has just set from the
    // model, so the record has the last word.
    SetPartitionAxes(partition, record->axes);
    if (adopt) {
        // AfterSceneLoaded reads the current scene, so the new partition stands in for it during
        // the call. It is a plain exchange without counting and must be put back at once; making
        // the scene current for good is left to the caller.
        KxOaPartition* previous = m_currentScene;
        m_currentScene = partition;
        AfterSceneLoaded(partition, 1, kSceneLoadedReason);
        m_currentScene = previous;
    } else {
        partition->UpdateHierarchy(1, nullptr);
    }
    // A container has no plot mode of its own yet and takes that of the first model, if its
    // partition is there.
    if (count > 1) {
        if (KxOaPartition* firstPartition = record->models[0]->GetPartition())
            partition->SetPlotMode(firstPartition->GetPlotMode());
    }
    if (progress) progress->EndStep(1);
    // A set loaded as the document's scene shares the geometry its models repeat.
    const bool mergeDuplicates =
        adopt && count > 1 && KxUOptionSet::GetGlobalBool("model.performance.merge.on_load_vav");
    if (mergeDuplicates && progress && plugin) progress->BeginStep(0.5, u"");
    if (plugin) {
        // The set's document data comes into the set's record, which the record takes below.
        KxOpElementList data;
        if (set) data.elements.Swap(set->elements);
        const uint32_t result = plugin->FinishSceneSet(readData, set ? &data : nullptr, partition,
                                                       plugin->TakesReadProgress() ? progress : nullptr);
        // Swapped back before the result is looked at, so the set has its elements again whether
        // the plug-in succeeded or not.
        if (set) set->elements.Swap(data.elements);
        const bool read = RecordResult(result, request) != 0;
        if (mergeDuplicates && progress) progress->EndStep(read ? 1 : 0);
        if (!read) {
            // On failure the reference taken above is given up, which deletes a new container that
            // nobody else holds. The record loses its elements but keeps its models, and out stays
            // null.
            KxOaBase::Release(partition);
            KxOpElementTable::DeleteAll(&record->elements);
            return false;
        }
    }
    // Merging waits until the plug-in has finished with the partition, and a failed read never
    // gets this far.
    if (mergeDuplicates) {
        if (progress) progress->BeginStep(1.0, KxUResource::LookUp("kxodp_merge_duplicates", u""));
        KxOaPartitionUniqueGeomVisitor::Run(
            partition, KxUOptionSet::GetGlobalBool("model.performance.merge.materials"), progress);
        if (progress) progress->EndStep(1);
    }
    if (plugin && set) {
        KxUString filed;
        GetLocalPath(request ? request->GetDisplayName() : nullptr, &filed);
        KxOpElementTable::Merge(&record->elements, &set->elements, 3, const_cast<char16_t*>(filed.GetData()));
    }
    // The reference taken above goes without deleting: whoever keeps the scene counts it.
    partition->ReleaseWithoutDelete();
    *out = partition;
    return true;
}

void KxOpKernel::AfterSceneLoaded(KxOaPartition* partition, int32_t, int32_t) {
    // Without a partition the rebuild and the paging walk are skipped, but the selections are
    // still cleared, the page files closed and the limits recomputed.
    if (partition) {
        // A frozen current scene takes the rebuild all the same, and is frozen again after it.
        const uint32_t frozen = m_currentScene ? m_currentScene->GetBuildBlocked() : 0;
        if (frozen) m_currentScene->SetBuildBlocked(0);
        partition->UpdateHierarchy(1, nullptr);
        if (frozen) m_currentScene->SetBuildBlocked(frozen);
    }
    // Whatever was selected belonged to the scene before: both selections start empty.
    if (KxOpElementClass* record = KxOpSelectionElement::GetClass())
        if (auto* element = dynamic_cast<KxOpSelectionElement*>(GetElement(record->index)))
            element->EditSelection().Clear();
    DropCurrentSelection();
    // The loads are over: their scratch page files take no more pages.
    for (int32_t i = 0; i < m_sceneRecord.models.GetLength(); ++i)
        if (KxOpScene* scene = m_sceneRecord.models[i]->GetScene())
            if (KxOpScratchGeomPageFile* pageFile = scene->GetPageFile()) pageFile->BeginClose();
    // One walk of the leaves pages their data in, so that paging starts from the loaded state.
    if (partition && partition->GetFirstLink())
        for (KxOaLeafIterator it(partition->GetFirstLink()); it.current;) it.Next();
    // Comes last because the limits are to follow from what the walk above has brought into
    // memory.
    KxUPageOut::RecomputeLimits();
}

int32_t KxOpKernel::SceneRecordFromAggregate(const KxOpAggregateModelDefinition* definition,
                                             KxOpSceneRecord* record) {
    // The flags decide and not the values: a field whose flag is missing becomes an empty id, zero
    // units or a zero axis, and a zero axis can be filled in later by AdoptModelAxes.
    const uint32_t bits = definition->GetFlags();
    const KxLVec3f zero{0.0, 0.0, 0.0};
    record->guid =
        (bits & KxOpAggregateModelDefinition::eHasAggregateId) ? definition->GetAggregateId() : KxUGuid{};
    record->units = (bits & KxOpAggregateModelDefinition::eHasWorldUnits) ? definition->GetWorldUnits() : 0;
    record->axes[0] =
        (bits & KxOpAggregateModelDefinition::eHasWorldUp) ? definition->GetWorldUpDirection() : zero;
    record->axes[1] =
        (bits & KxOpAggregateModelDefinition::eHasWorldNorth) ? definition->GetWorldNorthDirection() : zero;
    record->axes[2] =
        (bits & KxOpAggregateModelDefinition::eHasWorldFront) ? definition->GetWorldFrontDirection() : zero;
    // The old models go first, so a record can be filled again. Its elements are not touched.
    record->DeleteModels();
    for (int32_t i = 0; i < definition->GetModelInstanceCount(); ++i) {
        const KxOpModelInstance* instance = definition->GetModelInstance(i);
        const uint32_t has = instance->GetFlags();
        auto* model = new KxOpModel;
        model->path.Assign(instance->GetMedia());
        if (instance->GetMedia()) KxUSysFile::GetFileName(instance->GetMedia(), &model->localPath);
        double factor = 1.0;
        // A model without units of its own is measured in the world's, and the factor stays 1.
        model->units = record->units;
        if (has & KxOpModelInstance::eHasUnits) {
            model->overrideFlags |= KxOpSceneRef::eOverrideUnits;
            model->units = instance->GetUnits();
            // Example: for a model in millimetres in a world of metres the factor is 0.001, so a
            // point at 2000 in the model comes to lie at 2 in the world.
            factor = KxOaUnit::GetLinearConversion(model->units, record->units);
        }
        if (has & KxOpModelInstance::eHasTransform) {
            model->overrideFlags |= KxOpSceneRef::eOverrideTransform;
            KxLAffine3f placement;
            instance->GetTransform(&placement, &model->transformResult);
            // The model's own coordinates are in its units: they reach the world's through the factor.
            for (double& entry : placement.linear.m) entry *= factor;
            model->transform = placement.linear;
            // Taken over without the factor: only the linear part turns model units into world
            // units.
            model->translation = placement.translation;
        }
        model->secondWord = 1;
        if (has & KxOpModelInstance::eHasInstanceId) model->sceneGuid = instance->GetInstanceId();
        record->models.PushBack(model);
    }
    return record->models.GetLength();
}

bool KxOpKernel::SheetFilesChanged(const KxOpSheetInfo* sheet) {
    // A sheet that is missing or has no loaded data counts as unchanged.
    KxOpKernelSheetData* data = sheet ? sheet->GetSheetData() : nullptr;
    return data && data->HaveModelFilesChanged();
}

bool KxOpKernel::IsDeletableModelPaths(const KxUPtrVector<KxOaPath>& paths) {
    const int32_t models = m_sceneRecord.models.GetLength();
    std::vector<bool> chosen(size_t(std::max(models, 0)), false);
    int32_t distinct = 0;
    for (int32_t i = 0; i < paths.GetLength(); ++i) {
        const KxOaPath* path = paths[i];
        const int32_t index = GetModelIndexOfPath(path);
        // One path that does not end exactly at the root of a model refuses the whole list, so a
        // part inside a model cannot take the model with it.
        if (index < 0 || path->IsEmpty() || path->GetLast() != GetModelRoot(index)) return false;
        if (!chosen[size_t(index)]) {
            chosen[size_t(index)] = true;
            ++distinct;
        }
    }
    // At least one model must be named and at least one must remain. With three models, paths to
    // 0, 0 and 2 count as two and are accepted; a document with a single model is refused whatever
    // the paths.
    return distinct > 0 && distinct < models;
}

bool KxOpKernel::DeleteModelPaths(const KxUPtrVector<KxOaPath>& paths) {
    if (!IsDeletableModelPaths(paths)) return false;
    const int32_t oldUnits = m_currentScene ? int32_t(m_currentScene->GetLinearUnit()) : 0;
    const bool modified = m_modified;
    KxOpKernelDeleteAction action;
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < paths.GetLength(); ++i) {
        // Indices and links are gathered before anything changes, because both describe the tree
        // and the model list as they stand now.
        indices.push_back(GetModelIndexOfPath(paths[i]));
        if (KxOaInstanceLink* link = KxOaPathFindLink(*paths[i])) action.roots.AddPath(link);
    }
    KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eResetMask, false);
    // The last point of refusal: up to here nothing in the document has changed.
    if (!lock) return false;
    ++m_batchDepth;
    // Removed models cannot be restored, so no step may refer to them.
    DiscardUndo();
    // The elements react while the models are still in the tree, since the action's roots are
    // links into it.
    ApplyModelAction(action);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    KxOaPartition* container = m_currentScene;
    // From the highest index down, so that an erased entry does not shift those still to come:
    // with 1 and 3, entry 3 goes first and 1 still names the right model. Duplicates were removed
    // above, or a second model would be erased in place of the first.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        KxOpModel* model = m_sceneRecord.models[*it];
        m_sceneRecord.models.EraseAt(*it);
        const int32_t at = container ? container->Children().IndexOf(model->GetPartition()) : -1;
        if (at >= 0) container->RemoveChild(at);
        delete model;
    }
    int32_t newUnits = oldUnits;
    // A single remaining model needs no container: its own partition becomes the scene, just as
    // AssembleSceneRecord does it for a lone model.
    if (m_sceneRecord.models.GetLength() == 1) {
        KxOpModel* last = m_sceneRecord.models[0];
        KxOaPartition* partition = last->GetPartition();
        if (container) container->UpdateHierarchy(1, nullptr);
        if (partition && partition != container) {
            const int32_t at = container ? container->Children().IndexOf(partition) : -1;
            partition->AddRef();  // the container's reference goes with it
            if (at >= 0) container->RemoveChild(at);
            SetCurrentPartition(partition);
            // The extra reference spans both the removal from the container and the change of
            // scene, so the partition cannot be deleted between the two.
            KxOaBase::Release(partition);
            newUnits = int32_t(partition->GetLinearUnit());
        }
        if (partition && newUnits != oldUnits) {
            // The placement was given in the container's units; the model is now measured in its own.
            KxLTransform3f placement = PlacementOf(*last);
            KxLVec3f* translation = KxLTransform3f::GetTranslationRef(&placement);
            // Example: from a container in metres to a model in millimetres the factor is 1000, so
            // a translation of 2 becomes 2000 and the model stays where it was. The linear part is
            // left alone.
            const double factor = KxOaUnit::GetLinearConversion(oldUnits, newUnits);
            translation->x *= factor;
            translation->y *= factor;
            translation->z *= factor;
            StorePlacement(last, placement);
            KxOaNode::AccumulateTransform(partition, &placement, last->transformResult, partition);
        }
        m_sceneRecord.units = newUnits;
    } else if (container) {
        container->UpdateHierarchy(1, nullptr);
    }
    AfterSceneLoaded(m_rootPartition, 1, kModelsRemovedReason);
    RefreshModelScenes();
    --m_batchDepth;
    FireChange(lock, KxOpChangeFlags::eResetMask);
    Release(lock);
    // Uses the units noted at the start, since the record already holds the new ones.
    if (newUnits != oldUnits) SetModelUnits(oldUnits, newUnits);
    m_contentModified = true;
    m_needsSave = true;
    // The flag gets back its value from before the call; the removal is recorded in the two flags
    // above instead. CanSaveWith treats the two kinds of change differently.
    m_modified = modified;
    DiscardUndo();
    return true;
}

bool KxOpKernel::SetModelTransform(KxOpModel* model, const KxLTransform3f& transform,
                                   KxOpElementVector* elements) {
    KxLTransform3f current = PlacementOf(*model);
    KxLTransform3f::Validate(&current, KxLMathsEpsilon());
    KxLTransform3f target;
    KxLTransform3f::Copy(&target, &transform);
    KxLTransform3f::Validate(&target, KxLMathsEpsilon());
    KxLTransform3f inverse;
    KxLTransform3f::Inverse(&current, &inverse);
    KxLTransform3f delta;
    // The delta takes the current placement off and puts the target on. For plain shifts, 5 now
    // and 8 wanted give a delta of 3.
    KxLTransform3f::Product(&delta, &inverse, &target);
    KxLTransform3f::Validate(&delta, KxLMathsEpsilon());
    // After validation no traits are left when the two placements agree; nothing has been changed
    // by then, and false says so.
    if (delta.traits == 0) return false;
    // The elements get the delta and not the target, because they already stand where the current
    // placement has put them.
    KxOpModelAction action(delta, model->transformResult);
    KxOpElementTable::ApplyModelActionAll(elements, action);
    if (KxOaPartition* partition = model->GetPartition()) {
        KxLVec3f axes[3];
        GetPartitionAxes(partition, axes);
        for (KxLVec3f& axis : axes) {
            KxLVec3f moved;
            KxLTransform3f::TransformVector(&moved, &axis, &delta);
            // A placement that scales would stretch the directions, so each is brought back to
            // unit length.
            KxLVec3fSetNormalised(&axis, moved.x, moved.y, moved.z);
        }
        partition->upDirection = axes[0];
        partition->referenceDirection = axes[1];
        partition->frontDirection = axes[2];
        for (int32_t i = 0; i < 3; ++i) model->axes[i] = axes[i];
    }
    // Stored last, from the validated copy. The partition's own node transform is not changed
    // here, only its axes.
    StorePlacement(model, target);
    return true;
}

void KxOpKernel::DropHeldPartition() {
    if (m_heldPartition) KxOaBase::Release(m_heldPartition);
    // Cleared so that a second call releases nothing; the reuse list is emptied even when no
    // partition was held.
    m_heldPartition = nullptr;
    m_reuseList.Clear();
}

bool KxOpKernel::IsWritablePlugin(const KxOpPlugin* plugin) {
    return plugin && plugin->HasCapability(eCAP_SAVE);
}

bool KxOpKernel::CanSaveWith(const KxOpPlugin* plugin, const KxOpElementClassSet& pluginClasses) {
    if (!IsWritablePlugin(plugin)) return false;
    // The document plug-in is accepted before the change flags are looked at; for the others each
    // flag can be a reason to refuse.
    if (plugin->GetKind() == ePLUGIN_SCENE && KxUStrCompare(plugin->GetName(), kDocumentPluginName) == 0)
        return true;
    if (m_contentModified && m_modified) return false;
    if (m_modified && !m_contentModified && plugin->GetKind() == ePLUGIN_SET) return false;
    // Both flags together were refused above, so here the content alone has changed, which rules
    // out a scene plug-in; a change of the other kind alone rules out a set plug-in.
    if (m_contentModified && plugin->GetKind() == ePLUGIN_SCENE) return false;
    const int32_t count = KxOpElementClass::GetCount();
    for (int32_t i = 0; i < count; ++i) {
        // A class counts only if it has changed and is in pluginClasses. One such class from the
        // document or file set is enough to refuse.
        if (!IsClassChanged(i) || !pluginClasses.Test(i)) continue;
        if (IsInClassSet(eDocumentSet, i) || IsInClassSet(eFileSetSet, i)) return false;
    }
    return true;
}

KxOpScene* KxOpKernel::GetLoadedModelScene(int32_t index) {
    if (index < 0 || index >= m_sceneRecord.models.GetLength()) return nullptr;
    KxOpModel* model = m_sceneRecord.models[index];
    // A model that is not marked as loaded gives null even if it already has a scene object.
    return model->loaded ? model->GetScene() : nullptr;
}

bool KxOpGetFileStamp(const char16_t* path, uint64_t* size, int64_t* time) {
    *size = 0;
    *time = 0;
    // The path test comes first, so a path that is not local is never looked up. The outputs are
    // zeroed again below because a failed lookup may have written one of them.
    if (KxOpFileStamp::IsLocalPath(path) && KxUSysFile::GetSizeAndTime(path, time, size)) return true;
    *size = 0;
    *time = 0;
    return false;
}

// Example: for a link with the indices 2, 0, 3 below the scene, a document of several models
// returns 2 and the text "0/3"; a document of one model returns 0 and the text "2/0/3". Failure
// returns -1 with an empty text.
int32_t KxOpPathIndexText(KxOpState* state, KxOaInstanceLink* link, KxUString* out) {
    out->Assign(u"");
    if (!link || !state) return -1;
    const int32_t mode = state->GetModelCount();
    if (mode <= 0) return -1;
    const KxOaNode* start = state->GetScene();
    if (!start) return -1;
    // Indices from the link up to the scene, then read from the top.
    std::vector<int32_t> indices;
    const KxOaInstanceLink* at = link;
    for (; at && at->node != start; at = at->parent) {
        // Each step up needs a parent whose node is a group, because the index is the position
        // among that group's children.
        if (!at->parent || !at->parent->node->IsGroup()) return -1;
        indices.push_back(static_cast<const KxOaGroup*>(at->parent->node)->Children().IndexOf(at->node));
    }
    // The walk ran out of parents without meeting the scene, so the link belongs to another tree.
    if (!at) return -1;
    std::reverse(indices.begin(), indices.end());
    int32_t result = 0;
    size_t first = 0;
    if (mode != 1) {
        // The link is the scene itself, which with several models names none of them.
        if (indices.empty()) return -1;
        result = indices[0];
        first = 1;
    }
    // No index is left for the text: the link is the root of a model, or the scene of a document
    // with one model, and "a" stands for the whole of it.
    if (first == indices.size()) {
        out->Assign(u"a");
        return result;
    }
    KxUString part;
    for (size_t i = first; i < indices.size(); ++i) {
        part.Format(i == first ? u"%d" : u"/%d", indices[i]);
        out->Append(part.GetData());
    }
    return result;
}
