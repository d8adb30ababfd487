// The document side of the kernel: its scene below the root partition, reset and close, the file
// name with the titles made from it, the accounting and reporting of load results, default
// lights, the rebuild of elements from the models' scenes, and the slots of the operations that
// belong to the file layer.
#include <string>

#include "bridge/aggregate_model_definition.h"
#include "bridge/json_aggregate_model_definition.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "kernel/auto_lock.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/kernel.h"
#include "kernel/kernel_viewer.h"
#include "kernel/lights_element.h"
#include "kernel/model_action.h"
#include "kernel/progress.h"
#include "kernel/safe_replace.h"
#include "kernel/view_settings.h"
#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"
#include "runtime/url.h"
#include "scene/instance_link.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "selection/sub_object_selection_element.h"
#include "storage/file_info.h"
#include "storage/file_protocol.h"
#include "storage/json_stream.h"
#include "viewer/navigator.h"

namespace {

// The active sheet of the document's file information, when it lists sheets.
bool ActiveSheetOfFileSet(KxOpKernel* kernel, KxUString* id) {
    // The id is written only on the way to true: with the class unregistered, no element yet, or
    // no child sheets listed, the caller's string stays as it was.
    const KxOpElementClass* record = KxOpFileInfoElement::GetClass();
    const auto* element =
        record ? dynamic_cast<KxOpFileInfoElement*>(kernel->GetElement(record->index)) : nullptr;
    const KxOpFileInfo* info = element ? element->GetFileInfo() : nullptr;
    if (!info || info->GetChildCount() == 0) return false;
    id->Assign(info->activeSheetId.GetData());
    return true;
}

// The two result codes are single bits (2048 is bit 11, 64 is bit 6), so RecordResult can gather
// them in m_lastResult with an or. The message constants are text table numbers: 46 is looked up
// as kxopkernel_res_46.
constexpr uint32_t kCancelled = 2048;
constexpr int32_t kOutOfMemoryMessage = 46;
constexpr int32_t kCancelledMessage = 7;
constexpr int32_t kErrorNumberMessage = 47;
constexpr uint32_t kMissingFile = 64;
constexpr int32_t kMissingFileMessage = 3;
constexpr int32_t kCannotWriteMessage = 12;
constexpr int32_t kIncompleteLoadMessage = 9;

// Classes whose elements every document has as soon as they are registered.
const char* const kDefaultElementClasses[] = {"KxOpSelectionElement", "KxOpFileInfoElement",
                                              "KxOpZoneSelectionElement"};

// Message n of the kernel's text table (the key itself while no table names it) into format;
// true when it may be formatted with one argument of the conversion, else it is the text itself.
bool LookUpMessage(int32_t number, const char16_t* conversion, KxUString* format) {
    KxUString8 key;
    key.Format("kxopkernel_res_%d", number);
    KxUResource::LookUpMessage(key.GetData(), format);
    if (!format->GetData()) format->Assign(u"");
    return KxUFormatTakesOnly(format->GetData(), conversion);
}

// The table's text serves as a format only after LookUpMessage has confirmed that it takes this
// one argument. Otherwise it is handed over unformatted and the argument is dropped, so a text
// with other conversions cannot read arguments that were not passed. A null argument prints as
// nothing.
void FormatMessageWithText(int32_t number, const char16_t* argument, KxUString* out) {
    KxUString format;
    if (LookUpMessage(number, u"ls", &format))
        out->Format(format.GetData(), argument ? argument : u"");
    else
        out->Swap(format);
}

void FormatMessageWithNumber(int32_t number, int32_t argument, KxUString* out) {
    KxUString format;
    if (LookUpMessage(number, u"d", &format))
        out->Format(format.GetData(), argument);
    else
        out->Swap(format);
}

// What a user is shown of a file: a "file" URL as its local path, anything else as it stands.
void DisplayFormOf(const char16_t* text, KxUString* out) {
    if (!text || KxOpFileStamp::IsLocalPath(text)) {
        out->Assign(text);
        return;
    }
    const KxUUrl url(text);
    if (!url.IsValid() || !url.IsFile() || !url.GetLocalPath(out)) out->Assign(text);
}

// The units of a scene partition as the document keeps them.
int32_t UnitsOf(const KxOaPartition* scene) {
    // Without a scene the units are 0, which ResetContents takes to mean that there is nothing to
    // restore.
    return scene ? int32_t(scene->GetLinearUnit()) : 0;
}

}  // namespace

// Differs from DisplayFormOf in not asking for a "file" URL: any valid URL that yields a local
// path is converted, and text that yields none is returned unchanged.
void KxOpKernel::GetLocalPath(const char16_t* text, KxUString* out) {
    if (!text || KxOpFileStamp::IsLocalPath(text)) {
        out->Assign(text);
        return;
    }
    const KxUUrl url(text);
    if (!url.IsValid() || !url.GetLocalPath(out)) out->Assign(text);
}

// An index out of range gives null, so the -1 of GetModelIndexOfPath may be passed on unchecked.
KxOaNode* KxOpKernel::GetModelRoot(int32_t index) {
    if (index < 0 || index >= m_sceneRecord.models.GetLength()) return nullptr;
    return m_sceneRecord.models[index]->GetPartition();
}

KxOaInstanceLink* KxOpKernel::GetModelRootLink(int32_t index) {
    KxOaNode* root = GetModelRoot(index);
    return root ? root->GetFirstLink() : nullptr;
}

KxOpScene* KxOpKernel::GetModelSource(int32_t index) {
    if (index < 0 || index >= m_sceneRecord.models.GetLength()) return nullptr;
    return m_sceneRecord.models[index]->GetScene();
}

// Finds the model by the node right below the current scene. With models A and B, a path root,
// scene, B gives 1, while a path that ends at the scene gives -1 because it names no model.
int32_t KxOpKernel::GetModelIndexOfPath(const KxOaPath* path) {
    if (!path || !m_currentScene) return -1;
    const int32_t length = path->GetLength();
    // With a single model there is no choice to make, so passing through the scene is enough and
    // even a path ending at the scene itself gives 0.
    if (m_sceneRecord.models.GetLength() == 1) {
        for (int32_t i = 0; i < length; ++i)
            if (path->GetAt(i) == m_currentScene) return 0;
        return -1;
    }
    // Stopping one short of the end keeps the read of the node at i + 1 inside the path.
    for (int32_t i = 0; i + 1 < length; ++i) {
        if (path->GetAt(i) != m_currentScene) continue;
        const KxOaNode* below = path->GetAt(i + 1);
        for (int32_t m = 0; m < m_sceneRecord.models.GetLength(); ++m)
            if (m_sceneRecord.models[m]->GetPartition() == below) return m;
        return -1;
    }
    return -1;
}

KxOaGroup* KxOpKernel::GetModelRootGroupOfPath(KxOaInstanceLink* link) {
    if (!link) return nullptr;
    KxOaPath path;
    KxOaLinkGetNodePath(link, &path, nullptr);
    const int32_t index = GetModelIndexOfPath(&path);
    if (index < 0) return nullptr;
    // A link to the model's own partition is answered with the scene that holds it; deeper links
    // go on to the search below, which runs from the top of the path down.
    if (link->node == m_sceneRecord.models[index]->GetPartition()) return m_currentScene;
    // Containers hold models without being one: the model root is the first partition that is
    // no container.
    for (int32_t i = 0; i < path.GetLength(); ++i) {
        KxOaNode* node = path.GetAt(i);
        if (node->IsPartition() && !static_cast<KxOaPartition*>(node)->IsContainer())
            return static_cast<KxOaGroup*>(node);
    }
    return nullptr;
}

// Climbs from the link towards the root, so the nearest partition that is no container wins,
// unlike GetModelRootGroupOfPath, which searches from the top. linearUnits is written only when a
// partition is found, so callers must set their own default.
KxOaPartition* KxOpKernel::GetPartitionOfPath(KxOaInstanceLink* link, int32_t* linearUnits) {
    for (KxOaInstanceLink* at = link; at; at = at->parent) {
        if (!at->node || !at->node->IsPartition()) continue;
        auto* partition = static_cast<KxOaPartition*>(at->node);
        if (partition->IsContainer()) continue;
        if (linearUnits) *linearUnits = int32_t(partition->GetLinearUnit());
        return partition;
    }
    return nullptr;
}

int32_t KxOpKernel::GetPartitionIndexOfPath(KxOaInstanceLink* link) {
    if (!link) return -1;
    KxOaPath path;
    KxOaLinkGetNodePath(link, &path, nullptr);
    return GetModelIndexOfPath(&path);
}

KxOaInstanceLink* KxOpKernel::GetPartitionRootPath(int32_t index) {
    KxOaNode* root = GetModelRoot(index);
    return root ? root->GetFirstLink() : nullptr;
}

void KxOpKernel::ReleaseCurrentScene() {
    KxOaPartition* scene = m_currentScene;
    if (!scene) return;
    // Both members are cleared before the scene leaves the tree, so code run by the removal finds
    // no current scene instead of one being taken apart.
    m_currentScene = nullptr;
    if (m_currentSceneRoot == scene) m_currentSceneRoot = nullptr;
    const int32_t at = m_rootPartition ? m_rootPartition->Children().IndexOf(scene) : -1;
    if (at >= 0) m_rootPartition->RemoveChild(at);
    // Gives back the reference taken in SetCurrentPartition. It comes last so that the pointer
    // stays valid while the child is being removed.
    KxOaBase::Release(scene);
}

void KxOpKernel::SetCurrentPartition(KxOaPartition* partition) {
    if (partition == m_currentScene) return;
    // The new partition is referenced before the old scene is released, since the old scene may be
    // what keeps it alive. A null partition just leaves the document without a scene; any other
    // needs m_rootPartition to exist.
    if (partition) partition->AddRef();
    ReleaseCurrentScene();
    m_currentScene = partition;
    if (partition) m_rootPartition->AddChild(partition);
}

// Empties the document in a fixed order. The events and the first sheet notice go out while the
// contents are still there, the contents are then dropped under one document lock, and the file
// name, modified flags and undo steps are cleared after the change has been fired.
void KxOpKernel::ResetContents(bool keepModels) {
    m_preDeleteContentsEvent.Fire(this);
    m_unLoadingFileEvent.Fire(this);
    // The sheet id is copied because the file information element it comes from does not outlast
    // the clearing of the record, and the second notice below still needs it.
    KxUString previousSheet;
    const bool hadSheets = ActiveSheetOfFileSet(this, &previousSheet);
    if (hadSheets) FireActiveSheet(0, previousSheet.GetData(), nullptr);
    DiscardUndo();
    KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eResetMask, true);
    // Raised only when the lock was granted and lowered under the same test, which keeps the depth
    // balanced. It is lowered before FireChange.
    if (lock) ++m_batchDepth;
    DropCurrentSelection();
    if (keepModels) KeepModelsForReuse();
    // The units outlive the reset. They are read before the scene goes, because ClearSceneRecord
    // gets a null scene here and sets the record's units to 0; SetModelUnits then puts the old
    // value back.
    int32_t units = 0;
    if (m_currentScene) {
        units = UnitsOf(m_currentScene);
        ReleaseCurrentScene();
    }
    ClearSceneRecord(&m_sceneRecord, m_currentScene);
    if (units != 0) SetModelUnits(units, 0);
    if (lock) {
        --m_batchDepth;
        FireChange(lock, KxOpChangeFlags::eResetMask);
        Release(lock);
    }
    m_currentFile.Clear();
    // The two notices mirror each other: flag 0 carries the old sheet as the current id before the
    // reset, flag 1 carries it as the previous id afterwards, with no current one.
    if (hadSheets) FireActiveSheet(1, nullptr, previousSheet.GetData());
    ClearModifiedFlags();
    // The reset's own locks may have opened a step.
    DiscardUndo();
}

// The event object is a member that is refilled for each firing, so a listener that needs the ids
// later must copy them.
void KxOpKernel::FireActiveSheet(int32_t flag, const char16_t* sheetId, const char16_t* previousSheetId) {
    m_activeSheetEvent.flag = flag;
    m_activeSheetEvent.sheetId.Assign(sheetId);
    m_activeSheetEvent.previousSheetId.Assign(previousSheetId);
    m_activeSheetEvent.Fire(this);
}

// Leaves the record empty but usable, with its default elements made again. The camera is taken
// over only when a scene is given, so a plain reset does not copy it.
void KxOpKernel::ClearSceneRecord(KxOpSceneRecord* record, KxOaPartition* scene) {
    record->Clear();
    KxUString none;
    record->fileName.Swap(none);
    CreateDefaultElements(record, scene);
    if (m_primaryViewer && scene) TakePrimaryViewerCamera(record);
}

// Elements come from two sources, the classes flagged eAlwaysExists and the names in
// kDefaultElementClasses. A listed class that is not registered has a negative index and is passed
// over.
void KxOpKernel::CreateDefaultElements(KxOpSceneRecord* record, KxOaPartition* scene) {
    const int32_t count = KxOpElementClass::GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const KxOpElementClass* elementClass = KxOpElementClass::Get(i);
        if (elementClass && (elementClass->flags & KxOpElementClass::eAlwaysExists))
            KxOpElementTable::GetOrCreate(&record->elements, i);
    }
    record->units = UnitsOf(scene);
    for (const char* name : kDefaultElementClasses) {
        const int32_t index = KxOpElementClass::FindIndex(name);
        if (index >= 0) KxOpElementTable::GetOrCreate(&record->elements, index);
    }
}

void KxOpKernel::TakePrimaryViewerCamera(KxOpSceneRecord* record) {
    KxOpElementClass* currentClass = KxOpCurrentViewElement::GetClass();
    if (!currentClass) return;
    // Must be asked before GetOrCreate, after which the element exists in either case. A new
    // element starts from the default view, while an existing one keeps its view apart from the
    // camera parts copied below.
    const bool existed = KxOpElementTable::Get(&record->elements, currentClass->index) != nullptr;
    auto* current = static_cast<KxOpCurrentViewElement*>(
        KxOpElementTable::GetOrCreate(&record->elements, currentClass->index));
    if (!existed && KxOpCurrentViewElement::GetDefaultView())
        current->SetView(*KxOpCurrentViewElement::GetDefaultView());
    current->GetView().GetViewPoint().CopyParts(m_primaryViewer->navigator->viewPoint,
                                                KxNvViewPoint::eCamera);
}

void KxOpKernel::Close() {
    const char16_t* name = m_currentFile.GetPath();
    // Decided before the reset, which clears m_currentFile and with it the path that name points
    // to. Closing an untitled document fires no name event.
    const bool named = name && *name;
    ResetContents(false);
    if (named) m_currentFilenameChangedEvent.Fire(this);
}

void KxOpKernel::SetCurrentFileName(const char16_t* path) {
    m_currentFile.Set(path, true);
    m_currentFilenameChangedEvent.Fire(this);
}

void KxOpKernel::GetUntitledName(bool extension, KxUString* out) {
    KxUResource::LookUpString("kxopkernel_untitled", out);
    if (extension) out->Append(u".vav");
}

void KxOpKernel::GetPlainFileName(bool extension, KxUString* out) {
    const char16_t* path = m_currentFile.GetPath();
    if (!path || !*path) {
        GetUntitledName(extension, out);
        return;
    }
    if (!KxOpFileStamp::IsLocalPath(path)) {
        out->Assign(path);
        return;
    }
    // Stored names may come from either platform: both separators end a folder.
    const char16_t* name = path;
    for (const char16_t* p = path; *p; ++p)
        if (*p == u'/' || *p == u'\\') name = p + 1;
    out->Assign(name);
}

void KxOpKernel::GetDocumentTitle(KxUString* out) {
    GetPlainFileName(true, out);
}

void KxOpKernel::GetDocumentName(KxUString* out) {
    GetPlainFileName(false, out);
}

void KxOpKernel::GetFileName(KxUString* out) {
    const char16_t* path = m_currentFile.GetPath();
    if (!path || !*path) {
        GetUntitledName(true, out);
        return;
    }
    GetLocalPath(path, out);
}

// Adds a step's code to m_lastResult and returns 1 when no failure bits remain, otherwise 0.
// Success bits are recorded first and then masked off, so a code that mixes both still counts as a
// failure.
int32_t KxOpKernel::RecordResult(uint32_t code, KxOpFileRequest* request) {
    // Running out of memory replaces whatever code the caller brought, because the step's own
    // result means little by then.
    if (KxUPageOut::IsOutOfMemory()) code = kCancelled;
    m_lastResult |= code & eResultSuccessMask;
    code &= ~uint32_t(eResultSuccessMask);
    if (code == 0) return 1;
    m_lastResult |= code;
    int32_t message = ResultMessage(code);
    // Holds only when cancelling is the sole failure bit. Such a failure is reported once, and
    // later ones return 0 silently while m_oomReported is set. A code with further bits, such as
    // 2048 + 64, takes the ordinary report below.
    if (code == kCancelled) {
        if (m_oomReported) return 0;
        m_oomReported = 1;
        message = kCancelledMessage;
        if (KxUPageOut::IsOutOfMemory()) {
            KxUPageOut::ClearOutOfMemory();
            message = kOutOfMemoryMessage;
        }
    }
    ReportFileError(code, message, request, 0);
    return 0;
}

// Reports through the request's progress and does nothing without one. The text is the message for
// the file, followed, if the progress holds an error code, by a blank line, its error text if
// there is one, and a line with the number.
void KxOpKernel::ReportFileError(uint32_t code, int32_t messageNumber, KxOpFileRequest* request,
                                 int32_t flag) {
    KxOpProgress* progress = request ? request->GetProgress() : nullptr;
    if (!progress) return;
    KxUString& label = progress->GetLabel();
    // The label is replaced by its display form just for the report and put back at the end, so
    // every way out after the swap has to restore it.
    KxUString kept;
    kept.Assign(label.GetData());
    KxUString shown;
    DisplayFormOf(label.GetLength() > 0 ? label.GetData() : request->GetSourceUrl(), &shown);
    label.Swap(shown);
    KxUString file;
    GetLocalPath(request->GetSourceUrl(), &file);
    KxUString text;
    FormatMessageWithText(messageNumber, file.GetData(), &text);
    if (progress->GetErrorCode() != 0) {
        text.Append(u"\n\n");
        const char16_t* errorText = progress->GetErrorText();
        if (errorText && *errorText) {
            text.Append(errorText);
            text.Append(u"\n");
        }
        KxUString line;
        FormatMessageWithNumber(kErrorNumberMessage, progress->GetErrorCode(), &line);
        text.Append(line.GetData());
    }
    progress->ReportError(int32_t(code), text.GetData(), flag);
    progress->GetLabel().Swap(kept);
}

// Returns false when no missing path is waiting, which leaves the reporting to the caller.
// Otherwise a temporary request is built around that path so that the message names it and not the
// file of the original request. The result is true even when there is no progress to report to.
bool KxOpKernel::ReportMissingTarget(uint32_t code, KxOpFileRequest* request) {
    KxUString missing;
    if (!KxOpSafeReplace::TakeMissingPath(&missing)) return false;
    KxOpFileRequest named(missing.GetData(), request ? request->GetProgress() : nullptr, 0);
    ReportFileError(code, kCannotWriteMessage, &named, 0);
    return true;
}

bool KxOpKernel::FormatKernelText(int32_t number, const char16_t* fileName, bool plain, KxUString* out) {
    KxUString8 key;
    key.Format("kxopkernel_res_%d", number);
    // LookUpMessage falls back to the key when a text is unknown, which would put the bare key in
    // front of the user. This first lookup catches that case and returns false with out untouched.
    KxUString probe;
    if (!KxUResource::LookUpString(key.GetData(), &probe)) return false;
    KxUString name;
    if (plain && fileName)
        KxUSysFile::GetFileName(fileName, &name);
    else
        name.Assign(fileName);
    FormatMessageWithText(number, name.GetData(), out);
    return true;
}

bool KxOpKernel::CheckFileExists(const char16_t* path, KxOpProgress* progress) {
    bool exists = false;
    // A status of 0 sends the path to the file system; anything else is put to the protocol
    // registered for the URL. With no such protocol the file counts as missing.
    if (KxUFileURLQueryStatus(path) == 0) {
        exists = path && KxUSysFile::Exists(path);
    } else if (KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(path)) {
        KxUFileInfo info;
        exists = protocol->GetFileInfo(path, &info);
    }
    if (exists) return true;
    KxOpFileRequest request(path, progress, 0);
    ReportFileError(kMissingFile, kMissingFileMessage, &request, 0);
    return false;
}

// Shares m_oomReported with RecordResult, so the user gets one message: this one stays silent
// after a reported cancel, and a plain cancel recorded later stays silent after this one. Without
// a progress the flag is left alone.
void KxOpKernel::ReportIncompleteLoad(KxOpProgress* progress) {
    if (m_oomReported || KxUPageOut::IsOutOfMemory() || !progress) return;
    KxUString text;
    FormatMessageWithText(kIncompleteLoadMessage, nullptr, &text);
    progress->ReportError(int32_t(kCancelled), text.GetData(), 1);
    m_oomReported = 1;
}

void KxOpKernel::EnsureDefaultLights() {
    KxOaPartition* scene = m_currentScene;
    if (!scene) return;
    const double* ambient = scene->GetLightSettings();
    // One light or any nonzero ambient component is enough to keep the scene's own lighting. A
    // second call therefore adds nothing, since the first leaves two lights and an ambient of 0.3.
    if (scene->Lights().IsEmpty() && ambient[0] == 0.0 && ambient[1] == 0.0 && ambient[2] == 0.0) {
        // The second light and the ambient colour are single-precision values, as stored files hold them.
        const double dim = double(0.7f);
        auto* key = new KxOaDistantLight;
        key->direction = {0.371, 0.743, -0.557};
        key->diffuse = {1.0, 1.0, 1.0};
        key->specular = {1.0, 1.0, 1.0};
        auto* fill = new KxOaDistantLight;
        // Exactly opposite to the key light, so faces turned away from the key are still lit, at
        // 0.7 of its strength. The squares of the components sum to about 0.99994, so both
        // directions are practically unit length.
        fill->direction = {-0.371, -0.743, 0.557};
        fill->diffuse = {dim, dim, dim};
        fill->specular = {dim, dim, dim};
        scene->AddLight(key);
        scene->AddLight(fill);
        const double faint[3] = {double(0.3f), double(0.3f), double(0.3f)};
        scene->SetLightSettings(faint);
    }
    // The lights element takes its items from the scene; making them is no change of the document.
    KxOpElementClass* lights = KxOpLightsElement::GetClass();
    if (!lights) return;
    {
        // The inner block ends this lock before the change marks are cleared below. Releasing it
        // announces a change, so clearing them while it was held could leave them set again.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(lights, this, 0, nullptr);
        auto* element =
            dynamic_cast<KxOpLightsElement*>(GetElementForEdit(lights->index, lock.GetRegistration()));
        if (element) element->CreateLightItems(scene);
    }
    // The changed classes are kept as bits, 32 to a word: index 37 is bit 5 of word 1. The length
    // test covers a class whose word has not been allocated.
    if (lights->index / 32 < m_changedClasses.GetLength())
        m_changedClasses[lights->index / 32] &= ~int32_t(1u << (lights->index % 32));
    // RefreshModelScenes keeps modified elements as the user's work, so a flag left set here would
    // make generated lights look like an edit.
    if (KxOpElement* element = GetElement(lights->index)) element->modified = false;
}

// Does its work only while m_modelsToRebuild is set. The elements are merged anew from the models'
// scenes in model order, then the document's own elements worth keeping are laid over the result.
void KxOpKernel::RefreshModelScenes() {
    if (!m_modelsToRebuild) return;
    KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eResetMask, true);
    if (lock) ++m_batchDepth;
    KxOpElementVector* document = &m_sceneRecord.elements;
    const int32_t count = KxOpElementClass::GetCount();
    KxOpElementVector perFile;
    KxOpElementTable::Resize(&perFile, count);
    KxOpElementTable::Resize(document, count);
    // The elements SwapFlagged picks are parked in perFile so that the rebuild does not touch
    // them; the same call near the end brings them back. Both tables are sized to the class count
    // first, as an element's place is its class index.
    KxOpElementTable::SwapFlagged(&perFile, document);
    KxOpElementVector rebuilt;
    for (int32_t m = 0; m < m_sceneRecord.models.GetLength(); ++m) {
        KxOpModel* model = m_sceneRecord.models[m];
        if (KxOpScene* scene = model->GetScene())
            KxOpElementTable::MergeCopy(&rebuilt, scene->GetElements(), 1,
                                        const_cast<char16_t*>(model->localPath.GetData()));
    }
    KxOpElementTable::Resize(&rebuilt, count);
    // After the swap the document holds what the models gave and rebuilt holds the former
    // elements, which is why it goes on under the name previous.
    rebuilt.Swap(*document);
    // What the user changed, and what always exists, stays over what the models give.
    KxOpElementVector& previous = rebuilt;
    for (int32_t i = 0; i < previous.GetLength(); ++i) {
        KxOpElement* element = previous[i];
        const KxOpElementClass* elementClass = KxOpElementClass::Get(i);
        if (!element || !elementClass) continue;
        const int32_t keep = KxOpElementClass::ePerFile | KxOpElementClass::eAlwaysExists;
        // Drops former elements that are neither flagged nor modified. One that merely came from a
        // model is deleted here, so the fresh copy stands; one the user modified survives and is
        // merged over it.
        if (!(elementClass->flags & keep) && !element->modified) KxOpElementTable::Delete(&previous, i);
    }
    KxOpElementTable::Merge(document, &previous, 3, nullptr);
    KxOpElementTable::Free(&previous);
    KxOpElementTable::SwapFlagged(&perFile, document);
    KxOpElementTable::Free(&perFile);
    // Runs once the element table is final, because the lights element is fetched from it and
    // would otherwise be overwritten by the merge.
    EnsureDefaultLights();
    // Cleared before the change is fired, so a listener that calls back into this method returns
    // at once instead of rebuilding again.
    m_modelsToRebuild = false;
    if (lock) {
        --m_batchDepth;
        FireChange(lock, KxOpChangeFlags::eResetMask);
        Release(lock);
    }
}

int32_t KxOpKernel::StartTimer(double, KxOpKernelTimerInterface*) {
    return 0;
}

void KxOpKernel::StopTimer(int32_t, KxOpKernelTimerInterface*) {}

bool KxOpKernel::SaveToDocumentSink(KxUStreamSink*, KxOpProgress*, const char16_t*) {
    return false;
}

bool KxOpKernel::SaveToFileSetSink(KxUStreamSink*, KxOpProgress*, const char16_t*) {
    return false;
}

bool KxOpKernel::UpdateChangedFiles(KxOpProgress* progress) {
    return UpdateFiles(progress, 0);
}

// Replaces the document with the aggregate described by the JSON text. Here a must be a UTF-16
// string and b a KxOpProgress, since the casts check nothing. Null, empty or unreadable JSON also
// closes the current document and returns 0.
int32_t KxOpKernel::ApplyAggregateJson(const char16_t* json, void* a, void* b) {
    KxOpAggregateModelDefinition definition;
    bool read = json && *json;
    if (read) {
        KxUString8 text;
        KxUString8::FromWideUtf8(json, &text, true);
        KxUJsonStream* stream = KxUJsonStream::CreateReader();
        KxOpJsonAggregateModelDefinition object;
        read = stream->Parse(text.GetData() ? text.GetData() : "");
        if (read) object.Read(stream);
        // EndRead stands first in the condition so that it is called even after a failed parse;
        // with the operands swapped, short-circuiting would skip it.
        read = stream->EndRead() && read;
        stream->Delete();
        if (read) object.CopyTo(&definition);
    }
    // A failed open may leave what loaded before the failing model; the document is closed then too.
    if (read && OpenAggregateAll(&definition, static_cast<const char16_t*>(a), static_cast<KxOpProgress*>(b)))
        return 1;
    Close();
    return 0;
}

bool KxOpKernel::WriteAggregateJson(KxUString* text) {
    if (!text) return false;
    // Emptied before anything can fail, so after a false result the caller finds no text left from
    // an earlier call.
    text->SetEmpty();
    KxOpAggregateModelDefinition definition;
    if (GetAggregateDefinition(&definition) != 1) return false;
    KxOpJsonAggregateModelDefinition object;
    object.CopyFrom(definition);
    KxUJsonStream* stream = KxUJsonStream::CreateWriter();
    object.Write(stream, 1);
    KxUString8 printed;
    const bool written = stream->Print(false, &printed);
    stream->Delete();
    if (written) KxUString::FromUtf8(printed.GetData() ? printed.GetData() : "", -1, text);
    return written;
}

KxOpSubObjectSelectionElement* KxOpKernel::GetSubObjectSelection() {
    return KxOpSubObjectSelectionElement::Find(this);
}

// The list is emptied first and holds at most the primary viewer, so callers need to handle a
// length of 0.
void KxOpKernel::GetViewers(KxUPtrVector<KxOpKernelViewer>* out) {
    out->Resize(0);
    if (m_primaryViewer) out->PushBack(m_primaryViewer);
}

void KxOpKernel::ApplyOptions() {
    ApplyViewerOptions();
    // Taken and released at once: the release is the change watchers hear.
    KxOpAutoLock lock = KxOpAutoLock::LockMask(this, KxOpChangeFlags::eOptions, nullptr);
}

void KxOpKernel::ApplyViewerOptions() {
    KxUPtrVector<KxOpKernelViewer> viewers;
    GetViewers(&viewers);
    for (int32_t i = 0; i < viewers.GetLength(); ++i) viewers[i]->ApplyOptions();
}

KxOpPlugin* KxOpKernel::FindFilePlugin(const char16_t* path, uint32_t mode) {
    return KxOpPluginRegistry::FindFilePlugin(path, mode);
}

// Acts on the document's merged elements, not on those held by the models' own scenes.
void KxOpKernel::ApplyModelAction(KxOpModelAction& action) {
    KxOpElementTable::ApplyModelActionAll(&m_sceneRecord.elements, action);
}
