// Appending and merging further files into the open document: their models join the scene (under a
// container once there are two), their document data joins the document's elements; a merge
// leaves out models that are loaded already, and a file set whose models are exactly the loaded
// ones is merged by reading its document data alone.
#include "kernel/kernel_append.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "formats/native/file_resolver.h"
#include "formats/plugins/plugin.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_set_plugin.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/global_props.h"
#include "kernel/kernel.h"
#include "kernel/kernel_open.h"
#include "kernel/progress.h"
#include "kernel/scene_assembly.h"
#include "math/transform.h"
#include "runtime/cip.h"
#include "runtime/embedded_file.h"
#include "runtime/error.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "scene/partition_merge.h"
#include "scene/unit.h"

namespace {

constexpr int32_t kAppendedReason = 21;
constexpr uint32_t kUnreadable = 1024;
constexpr uint32_t kCutShort = 2048;
constexpr uint32_t kWrongSheetKind = 0xffc0;
constexpr int32_t kNo3DSheetMessage = 52;
constexpr int32_t kNo2DSheetMessage = 53;
constexpr int32_t kOtherSheetsMessage = 56;
// A mode other than these, such as 2, counts as never, because KxOpAskAppendMergeMode goes on only
// with kModeAlways. Declining the question becomes kModeNever and accepting it kModeAlways, so one
// test decides both cases.
constexpr int32_t kModeNever = 0;
constexpr int32_t kModeAsk = 1;
constexpr int32_t kModeAlways = 3;
constexpr int32_t kHookYes = 10;
constexpr int32_t kHookButtons = 5;
constexpr int32_t kHookIcon = 2;
constexpr int32_t kHookExtra = -1;
// What TryFastFileSetMerge tells Run. Done and failed both end the work on the file, while not
// applicable sends it through the ordinary loop. A failure has already been recorded or reported,
// so loading the file again would only repeat it.
constexpr int32_t kFastMergeDone = 0;
constexpr int32_t kFastMergeNotApplicable = 1;
constexpr int32_t kFastMergeFailed = 2;
constexpr const char* kTryFastMergeOption = "general.kernel.try_fast_merge_vav";

// SheetAt may give null for a child, so the child count alone can be larger than the number of
// sheets.
int32_t SheetCount(const KxOpFileInfo& info) {
    int32_t count = 0;
    for (int32_t i = 0; i < info.GetChildCount(); ++i)
        if (info.SheetAt(i)) ++count;
    return count;
}

// The sheet of the kind the document shows: the request's, else the file's active one, when of that
// kind, else the file's first of that kind.
KxOpSheetInfo* ChooseSheetOfKind(const KxOpFileInfo& info, const KxOpFileRequest& request, bool plot) {
    // Null fits nothing, so each lookup result can be tested directly without a check of its own.
    auto fits = [plot](const KxOpSheetInfo* sheet) { return sheet && sheet->IsPlot() == plot; };
    // A named sheet of the other kind does not end the search. If a 3D document is given a request
    // naming a plot sheet, the file's active sheet is tried next and then its first 3D sheet; null
    // comes back only when the file has no sheet of the kind.
    if (request.HasInnerName()) {
        KxOpSheetInfo* named = info.FindSheet(request.GetInnerName());
        if (fits(named)) return named;
    }
    KxOpSheetInfo* active = info.GetActiveSheet();
    if (fits(active)) return active;
    for (int32_t i = 0; i < info.GetChildCount(); ++i)
        if (fits(info.SheetAt(i))) return info.SheetAt(i);
    return nullptr;
}

// The model's placement scaled from one unit to another: the model's coordinates reach the
// document's through the factor.
void ConvertPlacementUnits(KxOpKernel* kernel, KxOpModel* model, int32_t from, int32_t to,
                           KxOpElementVector* elements) {
    // With equal units the kernel is not called at all, so placement and elements stay untouched.
    if (from == to) return;
    const double factor = KxOaUnit::GetLinearConversion(from, to);
    KxLAffine3f affine{model->transform, model->translation};
    // Both the linear part and the translation are scaled, since the factor applies to the placed
    // result: f * (L * x + t). With a factor of 0.001, a diagonal entry of 1 becomes 0.001 and a
    // translation of 500 becomes 0.5.
    for (double& entry : affine.linear.m) entry *= factor;
    affine.translation.x *= factor;
    affine.translation.y *= factor;
    affine.translation.z *= factor;
    KxLTransform3f placement;
    KxLTransform3f::SetAffine(&placement, &affine);
    kernel->SetModelTransform(model, placement, elements);
}

// The files and sheets of a document's models: models of the same file and sheet are one model.
class ModelKeys {
public:
    // The keys are a snapshot of the record. A model pushed to it later is known here only after
    // Add, and the record must not contain null models.
    explicit ModelKeys(const KxOpSceneRecord& record) {
        for (int32_t i = 0; i < record.models.GetLength(); ++i) Add(*record.models[i]);
    }
    bool Holds(const KxOpModel& model) const { return m_keys.count(KeyOf(model)) != 0; }
    void Add(const KxOpModel& model) { m_keys.insert(KeyOf(model)); }

private:
    // The line break keeps the two parts apart: path "a" with sheet "bc" and path "ab" with sheet
    // "c" would otherwise give the same key. Null strings count as empty, and the comparison is
    // exact, including case.
    static std::u16string KeyOf(const KxOpModel& model) {
        std::u16string key = model.path.GetData() ? model.path.GetData() : u"";
        key += u'\n';
        key += model.sheetId.GetData() ? model.sheetId.GetData() : u"";
        return key;
    }
    std::unordered_set<std::u16string> m_keys;
};

// Null when the element class is not registered, the document has no such element or it is of
// another type, so callers have to check.
KxOpFileInfo* DocumentFileInfo(KxOpKernel* kernel) {
    const KxOpElementClass* record = KxOpFileInfoElement::GetClass();
    auto* element = record ? dynamic_cast<KxOpFileInfoElement*>(kernel->GetElement(record->index)) : nullptr;
    return element ? element->GetFileInfo() : nullptr;
}

// A progress step that ends when the scope does; nothing without a progress.
class StepScope {
public:
    StepScope(KxOpProgress* progress, double fraction, const char16_t* text) : m_progress(progress) {
        if (m_progress) m_progress->BeginStep(fraction, text ? text : u"");
    }
    ~StepScope() {
        if (m_progress) m_progress->EndStep(m_success);
    }
    // A copy would end the same step a second time.
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;
    void SetSuccess(bool success) { m_success = success ? 1 : 0; }

private:
    KxOpProgress* m_progress;
    // A step counts as successful unless SetSuccess says otherwise, also when the scope is left by
    // an early return.
    int32_t m_success = 1;
};

}  // namespace

bool KxOpAskAppendMergeMode(const char16_t* sourceUrl, const KxOpFileInfo* info, const KxOpSheetInfo* chosen,
                            KxOpAppendedSheetsList* list) {
    // A file with a single sheet has nothing further to offer, so the question is never put for
    // it.
    if (!info || !list || SheetCount(*info) < 2) return false;
    int32_t mode = KxOpGlobalProps::GetAppendMergeMode();
    if (mode == kModeAsk) {
        KxUString question;
        KxOpKernel::FormatKernelText(kOtherSheetsMessage, sourceUrl, true, &question);
        const int32_t answer =
            KxUError::CallMessageHook(question.GetData(), kHookButtons, kHookIcon, kHookExtra);
        mode = answer == kHookYes ? kModeAlways : kModeNever;
    }
    if (mode != kModeAlways) return false;
    auto record = std::make_unique<KxOpAppendedSheets>();
    record->sourceUrl.Assign(sourceUrl);
    for (int32_t i = 0; i < info->GetChildCount(); ++i) {
        const KxOpSheetInfo* sheet = info->SheetAt(i);
        // The chosen sheet is recognised by its address, so it must come from this same file
        // information. The others are copied because AppendRequest's file information is gone by
        // the time AddExtraSheets uses the list.
        if (sheet && sheet != chosen) record->sheets.push_back(std::make_unique<KxOpSheetInfo>(*sheet));
    }
    list->push_back(std::move(record));
    return true;
}

bool KxOpSceneSetMatchesModels(const KxOpSceneSet& set, const KxOpSceneRecord& record,
                               const char16_t* sourceUrl) {
    // The loop below indexes both lists with one counter, so the lengths have to agree first.
    // Order counts too: a set listing B, A does not match loaded models A, B and is merged the
    // ordinary way.
    if (set.references.GetLength() != record.models.GetLength()) return false;
    // Resolved as the set's load resolves its members, without fetching or extracting anything.
    KxOpFileResolveRequest resolve;
    resolve.baseFolder.Assign(set.savedFileName.GetData());
    resolve.referenceFile.Assign(sourceUrl);
    resolve.makeLocal = 0;
    for (int32_t i = 0; i < record.models.GetLength(); ++i) {
        const KxOpModel& model = *record.models[i];
        // Resolving rewrites the path and perhaps the GUID, so it works on a copy and the caller's
        // set stays as it was read.
        KxOpSceneRef reference(*set.references[i]);
        KxUString resolved;
        if (KxOpFileResolver::Resolve(&resolve, reference.path.GetData(), &resolved, nullptr) != 0)
            return false;
        reference.path.Swap(resolved);
        KxOpKernel::GetLocalPath(reference.path.GetData(), &reference.localPath);
        if (reference.sceneGuid.IsNull()) reference.sceneGuid = model.sceneGuid;
        if (!reference.Equals(model)) return false;
    }
    return true;
}

void KxOpLayOutAppendedModels(KxOpSceneRecord* record, int32_t first, const KxLBox3f& oldBox) {
    // Example: the old box ends at z = 10 and the first model's placed box spans 0 to 2. The shift
    // is 10 - 0 + 1 = 11, so it lands on 11 to 13. A next box of -1 to 4 is shifted by 13 + 1 + 1
    // = 15 and lands on 14 to 19.
    double end = oldBox.max.z;
    for (int32_t i = std::max(first, 0); i < record->models.GetLength(); ++i) {
        KxOpModel* model = record->models[i];
        KxOaPartition* partition = model->GetPartition();
        if (!partition) continue;
        KxLBox3f own;
        partition->ComputeBoundingBox(false, &own);
        // A model without extent keeps its placement and leaves the end where it was, so it opens
        // no gap in the stack.
        if (KxLBox3fIsEmpty(&own)) continue;
        // The partition's box is in its own coordinates. It has to pass through the model's
        // placement before its lower z can be compared with the end of the stack.
        const KxLAffine3f placement{model->transform, model->translation};
        KxLBox3f box;
        KxLBox3fTransformed(&own, &box, &placement);
        const double shift = end - box.min.z + 1.0;
        model->translation.z += shift;
        end = box.max.z + shift;
    }
}

// One append or merge of a list of files into the document.
class KxOpKernel::Appender {
public:
    // The progress may be null; IsCancelled then answers false and the step scopes do nothing. An
    // Appender keeps no record of the files it handled: what was appended is read from the growth
    // of the document's model list.
    Appender(KxOpKernel* kernel, bool merge, KxOpProgress* progress)
        : m_kernel(kernel), m_merge(merge), m_progress(progress) {}

    int32_t Run(const std::vector<const char16_t*>& paths, const char16_t* text);
    // One file: 1 appended (or merged), 0 failed.
    int32_t AppendRequest(KxOpFileRequest* request, KxOpAppendedSheetsList* extra);

private:
    int32_t OpenFirst(const std::vector<const char16_t*>& paths);
    // Steps after the files: the new models join the scene; true when the file name was dropped.
    bool AddNewModels(int32_t oldCount, const KxLBox3f& oldBox);
    bool AppendFileSet(KxOpSceneSetPlugin* plugin, KxOpFileRequest* request);
    bool AppendModel(KxOpScenePlugin* plugin, KxOpFileRequest* request);
    void AddExtraSheets(const KxOpAppendedSheetsList& extra);
    bool IsCancelled() const { return m_progress && m_progress->IsCancelled(); }
    // A load that stopped for a cancel counts as cut short.
    void RecordCancel(KxOpFileRequest* request) {
        if (IsCancelled()) m_kernel->RecordResult(kCutShort, request);
    }

    KxOpKernel* m_kernel;
    bool m_merge;
    KxOpProgress* m_progress;
};

// Files are loaded one by one into the scene record, and only afterwards are the new models put
// into the scene together by AddNewModels. The result is 0 as soon as one file failed, even though
// the others were appended.
int32_t KxOpKernel::Appender::Run(const std::vector<const char16_t*>& paths, const char16_t* text) {
    if (!KxOpPluginRegistry::GetFileSetPlugin()) return 0;
    // An empty list is a success. OpenFirst depends on this, because it passes on whatever remains
    // after the first path, which may be nothing.
    if (paths.empty()) return 1;
    LoadBracket bracket(m_kernel, m_progress, paths[0]);
    if (!m_kernel->m_currentScene) return OpenFirst(paths);

    m_kernel->ClearSelection();
    // The box is measured before any file is loaded, since AddNewModels stacks new 2D sheets
    // beyond the end of the old content.
    KxLBox3f oldBox;
    m_kernel->m_currentScene->ComputeBoundingBox(false, &oldBox);
    KxOpStateRegistration* lock = m_kernel->LockDocument(KxOpChangeFlags::eResetMask, false);
    if (!lock) return 0;
    // The raised depth, the lock and the change notice belong together. Nothing between here and
    // the matching decrement may return, or the batch would stay open and the lock held.
    ++m_kernel->m_batchDepth;
    m_kernel->ClearLastResult();
    // New models are pushed at the end of the record, so those from this index on are the ones
    // this run added.
    const int32_t oldCount = m_kernel->GetModelCount();
    bool failed = false;
    // Tells whether the files still have to go through the ordinary loop; a fast merge that
    // succeeded or failed clears it.
    bool each = true;
    if (m_merge && paths.size() == 1) {
        KxOpFileRequest request(paths[0], m_progress, 0);
        KxOpPlugin* plugin = m_kernel->FindFilePlugin(request.GetDisplayName(), 1);
        const int32_t fast = m_kernel->TryFastFileSetMerge(plugin, &request, m_progress, text);
        if (fast == kFastMergeFailed) {
            failed = true;
            each = false;
        } else if (fast == kFastMergeDone) {
            // A fast merge bypasses AppendRequest, which otherwise sets these marks, and adds no
            // model, so AddNewModels will not run and the after-load step has to be made here.
            m_kernel->m_contentModified = true;
            m_kernel->m_needsSave = true;
            m_kernel->AfterSceneLoaded(m_kernel->m_rootPartition, 1, kAppendedReason);
            each = false;
        }
    }
    KxOpAppendedSheetsList extra;
    if (each) {
        StepScope all(m_progress, 0.9, nullptr);
        for (size_t i = 0; i < paths.size(); ++i) {
            // The fraction is a share of what is left: for three files 1/3, then 1/2, then 1,
            // which comes to a third of the whole for each.
            StepScope step(m_progress, 1.0 / double(paths.size() - i), paths[i]);
            KxOpProgressTextScope label(m_progress, paths[i]);
            KxOpFileRequest request(paths[i], m_progress, 0);
            // A request that names a sheet inside the file wants just that one, so the null list
            // keeps the question about the other sheets from being asked.
            const bool appended = AppendRequest(&request, request.HasInnerName() ? nullptr : &extra) != 0;
            step.SetSuccess(appended);
            if (!appended) failed = true;
        }
    }
    // A merge can succeed without adding a model, when all of them were loaded already; the scene
    // then keeps its present container.
    const bool renamed = m_kernel->GetModelCount() > oldCount && AddNewModels(oldCount, oldBox);
    if (IsCancelled()) m_kernel->ReportIncompleteLoad(m_progress);

    m_kernel->AfterContentReplaced();
    // The batch is closed before the change is announced, and the file events follow once the lock
    // is released.
    --m_kernel->m_batchDepth;
    m_kernel->FireChange(lock, KxOpChangeFlags::eResetMask);
    m_kernel->Release(lock);
    m_kernel->DiscardUndo();
    m_kernel->m_appendFileEvent.SetPath(paths[0]);
    m_kernel->m_appendFileEvent.Fire(m_kernel);
    if (renamed) m_kernel->m_currentFilenameChangedEvent.Fire(m_kernel);
    // This is an edit of its own with BeginEdit and EndEdit, so it comes after the lock is
    // released and after the undo is discarded.
    if (!extra.empty()) AddExtraSheets(extra);
    return failed ? 0 : 1;
}

// The document has no scene yet, so the first file is opened and the rest is appended, even when a
// merge was asked for.
int32_t KxOpKernel::Appender::OpenFirst(const std::vector<const char16_t*>& paths) {
    uint32_t opened;
    {
        StepScope step(m_progress, 1.0 / double(paths.size()), nullptr);
        opened = m_kernel->Open(paths[0], m_progress);
    }
    // Only the bits of the failure mask count; other result bits still leave the file open.
    const bool failed = (opened & eResultFailureMask) != 0;
    if (failed) {
        m_kernel->m_currentFile.Clear();
        m_kernel->m_currentFilenameChangedEvent.Fire(m_kernel);
    }
    if (IsCancelled()) return 0;
    const std::vector<const char16_t*> rest(paths.begin() + 1, paths.end());
    // If the first file failed and there is still no scene, this run opens the next one as the
    // first. With a, b, c and a failing, b is opened and c appended, yet the result is 0. The list
    // is shorter each time, so the recursion ends.
    const int32_t appended = Appender(m_kernel, false, m_progress).Run(rest, nullptr);
    return !failed && appended ? 1 : 0;
}

bool KxOpKernel::Appender::AddNewModels(int32_t oldCount, const KxLBox3f& oldBox) {
    KxOpSceneRecord& record = m_kernel->m_sceneRecord;
    // Files loaded apart from each other may bring the same scene GUID, for instance when one file
    // is appended twice.
    record.MakeSceneGuidsUnique();
    KxOaPartition* old = m_kernel->m_currentScene;
    const bool plot = old->GetPlotMode() == 1;
    // The models are placed in a new container scene, as a loaded set's are: a container of
    // several first keeps each model's own tree aside and goes.
    if (oldCount > 1) old->SyncHierarchy(1, 1);
    auto* container = new KxOaPartition(KxOaPartition::GetDefaultKind());
    // Units, axes and kind are copied from the old scene before the container takes its place as
    // the current partition.
    container->SetLinearUnit(old->GetLinearUnit());
    container->upDirection = old->upDirection;
    container->referenceDirection = old->referenceDirection;
    container->frontDirection = old->frontDirection;
    // The document stays of its kind, as a loaded set's container takes its first model's.
    container->SetPlotMode(old->GetPlotMode());
    m_kernel->SetCurrentPartition(container);
    m_kernel->SetCurrentSceneRoot(container);
    bool renamed = false;
    const char16_t* name = m_kernel->m_currentFile.GetPath();
    // A document opened from one model file no longer corresponds to that file once it holds
    // several models, so the name goes. A file set's name stays. Run fires the event for it later,
    // after the lock is released.
    if (oldCount == 1 && name && *name) {
        KxOpPlugin* reader = m_kernel->FindFilePlugin(name, 1);
        if (!(reader && reader->GetKind() == ePLUGIN_SET)) {
            m_kernel->m_currentFile.Clear();
            KxUString title;
            m_kernel->GetDocumentTitle(&title);
            KxUCIP::RecordFileOpened(title.GetData());
            renamed = true;
        }
    }
    // The stacking changes the stored placements, so it comes before the models are handed to the
    // container. 3D models stay where their placements put them.
    if (plot) KxOpLayOutAppendedModels(&record, oldCount, oldBox);
    // Starts at 0, not at oldCount: the container is new, so the earlier models have to enter it
    // as well.
    m_kernel->AddModelPartitions(0, record.models.GetLength(), container, &record, 1);
    const bool mergeDuplicates = KxOpGlobalProps::GetMergeOnAppend();
    {
        // When duplicates are merged afterwards, this part takes half of the progress and the
        // merge the remainder; otherwise no step is shown.
        StepScope step(mergeDuplicates ? m_progress : nullptr, 0.5, nullptr);
        m_kernel->AfterSceneLoaded(container, 1, kAppendedReason);
        m_kernel->m_rootPartition->UpdateHierarchy(1, nullptr);
    }
    for (int32_t i = oldCount; i < record.models.GetLength(); ++i)
        if (KxOaPartition* partition = record.models[i]->GetPartition()) partition->FinishLoad();
    if (mergeDuplicates) {
        StepScope step(m_progress, 1.0, KxUResource::LookUp("kxodp_merge_duplicates", u""));
        container->SetUniqueGeometryMerged(false);
        KxOaPartitionUniqueGeomVisitor::Run(
            container, KxUOptionSet::GetGlobalBool("model.performance.merge.materials"), m_progress);
    }
    return renamed;
}

int32_t KxOpKernel::Appender::AppendRequest(KxOpFileRequest* request, KxOpAppendedSheetsList* extra) {
    // After a cancel Run's loop still visits the remaining files, and each of them ends here
    // without being read.
    if (IsCancelled()) return 0;
    if (request->GetPath() && *request->GetPath() && !CheckFileExists(request->GetPath(), m_progress))
        return 0;
    KxOpPlugin* plugin = m_kernel->FindFilePlugin(request->GetDisplayName(), 1);
    if (!plugin) {
        m_kernel->RecordResult(kUnreadable, request);
        return 0;
    }
    KxOpFileInfo info;
    if (!m_kernel->RecordResult(m_kernel->ReadFileProperties(plugin, request, &info, nullptr), request))
        return 0;
    const bool plot = m_kernel->m_currentScene->GetPlotMode() == 1;
    KxOpSheetInfo* sheet = ChooseSheetOfKind(info, *request, plot);
    if (!sheet) {
        ReportFileError(kWrongSheetKind, plot ? kNo2DSheetMessage : kNo3DSheetMessage, request, 0);
        return 0;
    }
    // The request must point at the chosen sheet before anything is loaded, as both kinds of
    // plugin load through this same request.
    request->PointAtSheet(sheet);
    if (extra) KxOpAskAppendMergeMode(request->GetSourceUrl(), &info, sheet, extra);
    bool appended = false;
    if (plugin->GetKind() == ePLUGIN_SET) {
        auto* setPlugin = dynamic_cast<KxOpSceneSetPlugin*>(plugin);
        appended = setPlugin && AppendFileSet(setPlugin, request);
    } else {
        auto* scenePlugin = dynamic_cast<KxOpScenePlugin*>(plugin);
        appended = scenePlugin && AppendModel(scenePlugin, request);
    }
    if (!appended) return 0;
    // Reached only after a successful load, so a file that failed does not mark the document as
    // modified.
    m_kernel->m_contentModified = true;
    m_kernel->m_needsSave = true;
    m_kernel->EnsureDefaultLights();
    return 1;
}

bool KxOpKernel::Appender::AppendFileSet(KxOpSceneSetPlugin* plugin, KxOpFileRequest* request) {
    KxOpSceneRecord set;
    KxOaPartition* partition = nullptr;
    const bool loaded = m_kernel->LoadFileSet(plugin, request, &set, false, &partition);
    RecordCancel(request);
    if (!loaded) return false;
    KxOpSceneRecord& record = m_kernel->m_sceneRecord;
    const int32_t units = m_kernel->m_currentScene->GetLinearUnit();
    if (partition) {
        // This reference is given back after the loop, because the set's partition is still read
        // for its lights while the models move out of the set.
        partition->AddRef();
        partition->SyncHierarchy(1, 1);
        if (set.models.GetLength() > 1) partition->FinishLoad();
    }
    // Appended models are added to the keys as well, so in a merge a set that lists the same file
    // and sheet twice brings it in once. A plain append does not consult the keys.
    ModelKeys held(record);
    bool invalidated = false;
    bool firstAppended = true;
    for (int32_t i = 0; i < set.models.GetLength(); ++i) {
        KxOpModel* model = set.models[i];
        // Ownership leaves the set here: the model is either deleted below or pushed to the
        // document's record. The emptied slot keeps the set from holding it too.
        set.models[i] = nullptr;
        if (m_merge && held.Holds(*model)) {
            // The set's data refers to occurrences of a model the document will not hold.
            if (!invalidated) {
                // The action runs over all elements of the set, so once is enough however many
                // models are left out.
                KxOpKernelInvalidateAction action;
                KxOpElementTable::ApplyModelActionAll(&set.elements, action);
                invalidated = true;
            }
            delete model;
            continue;
        }
        // The set's elements take part in the conversion, so it has to happen while they are still
        // separate from the document's.
        ConvertPlacementUnits(m_kernel, model, set.units, units, &set.elements);
        held.Add(*model);
        record.models.PushBack(model);
        KxOaPartition* own = model->GetPartition();
        // A model without a partition, or one whose partition is the set's own, has no lights to
        // exchange.
        if (!own || own == partition) continue;
        own->ReleaseLights();
        // Of the models with partitions of their own, only the first gets the set's lights and
        // light settings; the later ones just lose theirs.
        if (firstAppended && partition) {
            for (int32_t l = 0; l < partition->Lights().GetLength(); ++l)
                own->AddLight(partition->Lights()[l]);
            own->SetLightSettings(partition->GetLightSettings());
        }
        firstAppended = false;
    }
    set.models.Resize(0);
    if (partition) KxOaBase::Release(partition);
    KxUString filed;
    GetLocalPath(request->GetSourceUrl(), &filed);
    // The elements are merged last, when the left-out models have been handled and the units
    // converted.
    KxOpElementTable::Merge(&record.elements, &set.elements, m_merge ? 4 : 1,
                            const_cast<char16_t*>(filed.GetData()));
    return true;
}

bool KxOpKernel::Appender::AppendModel(KxOpScenePlugin* plugin, KxOpFileRequest* request) {
    KxOpModel* model = m_kernel->LoadModel(plugin, request);
    RecordCancel(request);
    if (!model) return false;
    KxOpSceneRecord& record = m_kernel->m_sceneRecord;
    KxOpScene* scene = model->GetScene();
    KxUString filed;
    GetLocalPath(model->path.GetData(), &filed);
    // The keys are built anew from the record for each file, so a file appended earlier in the
    // same run is recognised too.
    if (m_merge && ModelKeys(record).Holds(*model)) {
        // The file is loaded already: its document data is merged, without what refers to the
        // occurrences of this second copy.
        if (scene) {
            KxOpKernelInvalidateAction action;
            KxOpElementTable::ApplyModelActionAll(&scene->elements, action);
            KxOpElementTable::MergeCopy(&record.elements, &scene->elements, 4,
                                        const_cast<char16_t*>(filed.GetData()));
        }
        // The copy goes only after its elements have been merged. The result is true although the
        // model count did not grow.
        delete model;
        return true;
    }
    const int32_t units = m_kernel->m_currentScene->GetLinearUnit();
    if (scene) ConvertPlacementUnits(m_kernel, model, model->units, units, &scene->elements);
    record.models.PushBack(model);
    if (scene)
        KxOpElementTable::MergeCopy(&record.elements, &scene->elements, m_merge ? 4 : 1,
                                    const_cast<char16_t*>(filed.GetData()));
    m_kernel->AdoptModelAxes(model);
    return true;
}

void KxOpKernel::Appender::AddExtraSheets(const KxOpAppendedSheetsList& extra) {
    KxOpFileInfo* info = DocumentFileInfo(m_kernel);
    if (!info) return;
    m_kernel->BeginEdit(nullptr);
    for (const std::unique_ptr<KxOpAppendedSheets>& record : extra) {
        for (std::unique_ptr<KxOpSheetInfo>& sheet : record->sheets) {
            // The sheet lives in the appended file, which the document does not list.
            if (sheet->sourcePath.GetLength() == 0) {
                sheet->sourcePath.Assign(record->sourceUrl.GetData());
                if (sheet->innerId.GetLength() == 0) sheet->innerId.Assign(sheet->id.GetData());
            }
            // The file information owns what it took in.
            if (KxOpFileInfoElement::InsertSheet(m_kernel, info, info->GetChildCount(), sheet.get()) ==
                KxOpSavedItemsElement::eDone)
                static_cast<void>(sheet.release());
        }
    }
    m_kernel->EndEdit();
}

int32_t KxOpKernel::TryFastFileSetMerge(KxOpPlugin* plugin, KxOpFileRequest* request, KxOpProgress* progress,
                                        const char16_t* text) {
    auto* setPlugin =
        plugin && plugin->GetKind() == ePLUGIN_SET ? dynamic_cast<KxOpSceneSetPlugin*>(plugin) : nullptr;
    // With the option off, a plugin that is not for file sets or no scene, nothing has been read
    // or reported yet, and the ordinary merge takes over.
    if (!KxUOptionSet::GetGlobalBool(kTryFastMergeOption) || !setPlugin || !m_currentScene)
        return kFastMergeNotApplicable;
    if (request->GetPath() && *request->GetPath() && !CheckFileExists(request->GetPath(), progress))
        return kFastMergeFailed;
    KxOpFileInfo info;
    if (!RecordResult(ReadFileProperties(plugin, request, &info, nullptr), request)) return kFastMergeFailed;
    const bool plot = m_currentScene->GetPlotMode() == 1;
    KxOpSheetInfo* sheet = ChooseSheetOfKind(info, *request, plot);
    if (!sheet) {
        ReportFileError(kWrongSheetKind, plot ? kNo2DSheetMessage : kNo3DSheetMessage, request, 0);
        return kFastMergeFailed;
    }
    request->PointAtSheet(sheet);
    KxOpSceneSet set;
    // The reader is handed from ReadSceneSet to ReadSceneSetElements. Where the elements are not
    // going to be read, FinishSceneSet is called with nulls in their place.
    void* reader = nullptr;
    KxUString key;
    request->GetFullName(&key);
    const uint32_t read = KxOpSceneSetPlugin::ReadSceneSet(
        setPlugin, key.GetData(), &set, &reader, setPlugin->TakesReadProgress() ? progress : nullptr);
    if (!RecordResult(read, request)) {
        setPlugin->FinishSceneSet(reader, nullptr, nullptr, nullptr);
        return kFastMergeFailed;
    }
    // Only when the set describes just the loaded models can their loading be skipped. Otherwise
    // Run starts over with a fresh request, and the sheet chosen here does not carry over.
    if (!KxOpSceneSetMatchesModels(set, m_sceneRecord, request->GetSourceUrl())) {
        setPlugin->FinishSceneSet(reader, nullptr, nullptr, nullptr);
        return kFastMergeNotApplicable;
    }
    uint32_t finished;
    {
        KxOpProgress* shown = setPlugin->TakesReadProgress() ? progress : nullptr;
        StepScope step(shown, 0.1, request->GetSourceUrl());
        KxOpProgressTextScope label(shown, request->GetSourceUrl());
        finished = KxOpSceneSetPlugin::ReadSceneSetElements(setPlugin, reader, &set, m_currentScene, shown);
    }
    if (!RecordResult(finished, request)) return kFastMergeFailed;
    KxUString filed;
    // A text given by the caller takes the place of the file's local path in the merge.
    if (text && *text)
        filed.Assign(text);
    else
        GetLocalPath(request->GetSourceUrl(), &filed);
    KxOpElementTable::Merge(&m_sceneRecord.elements, &set.elements, 4,
                            const_cast<char16_t*>(filed.GetData()));
    return kFastMergeDone;
}

int32_t KxOpKernel::AppendFile(const char16_t* path, KxOpProgress* progress) {
    return Appender(this, false, progress).Run({path}, nullptr);
}

int32_t KxOpKernel::MergeFile(const char16_t* path, KxOpProgress* progress, const char16_t* text) {
    return Appender(this, true, progress).Run({path}, text);
}

namespace {

std::vector<const char16_t*> PathList(const KxUPtrVector<KxUString>& paths) {
    std::vector<const char16_t*> list;
    list.reserve(size_t(paths.GetLength()));
    // The pointers are borrowed from the caller's strings, which must stay unchanged until the run
    // is over. Null entries remain null, so positions are kept.
    for (int32_t i = 0; i < paths.GetLength(); ++i) list.push_back(paths[i] ? paths[i]->GetData() : nullptr);
    return list;
}

// The file a sheet is loaded again from: its paged-out file, else its source (with the sheet inside
// it), else the document's own file with the sheet's id.
void SheetFilePath(KxOpKernel* kernel, const KxOpSheetInfo& sheet, KxUString* out) {
    if (KxUEmbeddedFile* paged = sheet.GetPagedFile()) {
        out->Assign(paged->GetLocalPath());
        return;
    }
    if (sheet.sourcePath.GetLength() > 0) {
        sheet.GetRequestPath(out);
        return;
    }
    out->Assign(kernel->GetCurrentFile().GetPath());
    // Without a file name the result stays empty instead of becoming a line break and a sheet id.
    // Otherwise file F and id S give F, a line break and S.
    if (out->GetLength() == 0) return;
    out->AppendChar(u'\n');
    out->Append(sheet.id.GetData());
}

}  // namespace

int32_t KxOpKernel::AppendFiles(const KxUPtrVector<KxUString>& paths, KxOpProgress* progress) {
    return Appender(this, false, progress).Run(PathList(paths), nullptr);
}

int32_t KxOpKernel::MergeFiles(const KxUPtrVector<KxUString>& paths, KxOpProgress* progress) {
    return Appender(this, true, progress).Run(PathList(paths), nullptr);
}

bool KxOpKernel::AppendSheet(KxOpSheetInfo* sheet, KxOpProgress* progress) {
    KxOpFileInfo* info = DocumentFileInfo(this);
    // The active sheet is this document's scene: it would first have to be saved alone.
    if (!info || !sheet || info->GetActiveSheet() == sheet) return false;
    KxUString path;
    SheetFilePath(this, *sheet, &path);
    return AppendFile(path.GetData(), progress) != 0;
}

bool KxOpKernel::MergeSheet(KxOpSheetInfo* sheet, KxOpProgress* progress) {
    KxOpFileInfo* info = DocumentFileInfo(this);
    if (!info || !sheet) return false;
    // The active sheet is in the document already, so merging it has nothing to do and succeeds,
    // whereas AppendSheet refuses it.
    if (info->GetActiveSheet() == sheet) return true;
    KxUString path;
    SheetFilePath(this, *sheet, &path);
    return MergeFile(path.GetData(), progress, nullptr) != 0;
}
