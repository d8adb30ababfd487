#pragma once
#include <memory>
#include "kernel/element.h"
#include "kernel/kernel_events.h"
#include "kernel/scene_record.h"
#include "kernel/state.h"
#include "kernel/temp_transform_backup.h"
#include "kernel/undo_store.h"
#include "kernel/watch_index.h"

#include "runtime/string.h"
#include "selection/selection.h"

class KxOaLinkPositions;
class KxOaPartition;
class KxOaPath;
class KxOaViewer;
class KxLTransform3f;
class KxOpAggregateModelDefinition;
class KxOpDelta;
struct KxOpDocumentWriteContext;
class KxOaExPublishAttribute;
class KxOpKernelSheetData;
class KxOpZorPlugin;
class KxUPageOutProgress;
class KxOpElementList;
class KxOpDeltaElement;
class KxOpFileInfo;
class KxOpFileRequest;
class KxOaGuidStore;
struct KxLVec3f;
class KxOpKernelPasswords;
class KxOpKernelTimerInterface;
class KxOpModelAction;
class KxOpNextCommentIdElement;
class KxOpPlugin;
class KxOpSubObjectSelectionElement;
class KxOpRenderHandler;
class KxOpScenePlugin;
class KxOpSceneSet;
class KxOpSceneSetPlugin;
class KxOpSheetInfo;
class KxUData;
class KxUName;
class KxOpUndoWriteToken;
class KxUEmbeddedFile;
class KxUStreamSink;
class KxOpZocCacheEntry;

// One open document: the scene of its models below its root partition, its elements, its file,
// and the registrations through which views, tools and panes follow it. The document is reset
// rather than replaced: New and Open clear it (ResetContents), its whole lifetime long. Every element is
// changed under an edit lock; each lock reports its change when it ends, changes inside BeginEdit/EndEdit
// coalesce per source for mask watchers, and no holder is told of its own change. Dispatch is re-entrant:
// removals during it wait for the outermost one to end, watches added during it are not visited, and nesting
// stops at 999 levels.
class KX_API KxOpKernel : public KxOpState {
public:
    enum : int32_t { eUndoNormal = 1, eUndoUndoing = 2, eUndoRedoing = 3 };
    enum : int32_t { eModeImmediate = 0, eModeInEdit = 1, eModeFlush = 2 };
    enum : int32_t { eMaxDispatchDepth = 999 };
    enum : int32_t { eDefaultUndoLimit = 0x80000 };
    enum : uint32_t { eOverlayPartitionKind = 2 };
    // Result codes of loads: success and warning bits, and failure bits.
    enum : uint32_t { eResultSuccessMask = 0x1003f, eResultFailureMask = 0xffc0 };

    // The document starts empty, with its default elements; the scene graph is kept running while
    // it lives. The viewer is not owned.
    // The component "KxOpKernel", which a host initialises before it makes a document: it brings up
    // the modules the document kernel uses, in a fixed order (and ends them in another), names the
    // element classes from the module's texts, defines general.kernel.try_fast_merge_vav and fixes
    // the kind of new partitions from model.performance.load.use_static_hierarchy.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpKernel(KxOpKernelViewer* primaryViewer);

    KxOaPartition* GetScene() override { return m_currentScene; }
    void BeginEdit(const char16_t* undoName) override;
    void EndEdit() override;  // an EndEdit without an open edit does nothing
    KxOpKernelViewer* GetPrimaryViewer() override { return m_primaryViewer; }
    int32_t GetElementClassCount() override { return KxOpElementClass::GetCount(); }
    int32_t GetModelCount() override { return m_sceneRecord.models.GetLength(); }
    // The partition of the model; null out of range.
    KxOaNode* GetModelRoot(int32_t index) override;
    KxOaInstanceLink* GetModelRootLink(int32_t index) override;
    // The model whose partition the path passes through (with one model, the current scene on
    // the path); -1 for none.
    int32_t GetModelIndexOfPath(const KxOaPath* path) override;
    // The root group of the model above the link: the current scene for the model's own root
    // link, else the first partition from the top down the link's parents that is no container.
    KxOaGroup* GetModelRootGroupOfPath(KxOaInstanceLink* link) override;
    KxOaPartition* GetPartitionOfPath(KxOaInstanceLink* link, int32_t* linearUnits) override;
    int32_t GetPartitionIndexOfPath(KxOaInstanceLink* link) override;
    // The occurrence of model index's partition; null out of range.
    KxOaInstanceLink* GetPartitionRootPath(int32_t index) override;
    int32_t GetDocumentLinearUnits() override { return m_sceneRecord.units; }
    ~KxOpKernel() override;
    // The partition the document's scene hangs from, and the one overlays are drawn from.
    KxOaPartition* GetRootPartition() override { return m_rootPartition; }
    KxOaPartition* GetOverlayPartition() override { return m_overlayPartition; }
    KxOpSceneRecord* GetSceneSet() override { return &m_sceneRecord; }
    KxOpScene* GetModelSource(int32_t index) override;  // null out of range
    // The viewpoint of the current view element; null without one.
    KxNvViewPoint* GetCurrentViewpoint() override;
    // The clip planes of the current view element, which first takes the primary viewer's when
    // they differ; null without the element.
    KxOaClipPlaneSet* GetClipPlanes() override;
    // The root folder of the saved-views element; null without one.
    KxOpFolderItem* GetSavedViewsRoot() override;
    // The animation of the current-animation element; null without one.
    KxOpAnimView* GetCurrentAnimation() override;
    // The values of the plan-view and section-view elements; null without the element.
    KxOpAnonView* GetSectionView() override;
    KxOpAnonView* GetPlanView() override;
    KxOpElement* GetElement(int32_t classIndex) override;
    // The element of the class, created when missing, for an edit lock on that class only.
    KxOpElement* GetElementForEdit(int32_t classIndex, KxOpStateRegistration* lock) override;
    int32_t DeleteElement(int32_t classIndex, KxOpStateRegistration* lock) override;
    KxOpStateRegistration* WatchObject(void* object, int32_t channel, KxOpNotify* notify) override;
    KxOpStateRegistration* WatchElementClass(KxOpElementClass* elementClass, int32_t channel,
                                             KxOpNotify* notify, uint32_t flags) override;
    KxOpStateRegistration* WatchNodeOverride(KxOaNode* node, uint32_t flags, int32_t channel,
                                             KxOpNotify* notify) override;
    KxOpStateRegistration* WatchFragment(KxOaFragment* fragment, uint32_t flags, int32_t channel,
                                         KxOpNotify* notify) override;
    KxOpStateRegistration* WatchNode(KxOaNode* node, uint32_t flags, int32_t channel,
                                     KxOpNotify* notify) override;
    KxOpStateRegistration* Watch(uint32_t flags, int32_t channel, KxOpNotify* notify) override;
    void FireChange(KxOpStateRegistration* registration, uint32_t flags) override;
    // 0 when released; non-zero, freeing nothing, for a registration not (or no longer) held here.
    int32_t Release(KxOpStateRegistration* registration) override;

    // One-shot timers are the host's: it answers the id of the timer started (0 for none) and
    // calls the interface's OnTimer with it. The document alone starts none and stops nothing.
    virtual int32_t StartTimer(double seconds, KxOpKernelTimerInterface* timer);
    virtual void StopTimer(int32_t id, KxOpKernelTimerInterface* timer);
    // Resets the document; a document that had a file name then announces the name's change.
    virtual void Close();
    // The untitled text, with ".vav" when asked.
    static void GetUntitledName(bool extension, KxUString* out);
    // Saves (kernel_save.cpp): true when the file was written. A save that is not a copy names the
    // new file, clears the modified flags and lets the other sheets name the new file; a failed one
    // leaves the document, its GUIDs and its flags as they were.
    virtual bool Save(const char16_t* path, KxOpProgress* progress);
    // Saves into a data sink are not built (the writers need a seekable file): false.
    virtual bool SaveToDocumentSink(KxUStreamSink* sink, KxOpProgress* progress, const char16_t* path);
    virtual bool SaveTemporaryDocument(const char16_t* path, int32_t version, KxOpProgress* progress);
    virtual bool SaveToFileSetSink(KxUStreamSink* sink, KxOpProgress* progress, const char16_t* path);
    virtual bool SaveTemporaryFileSet(const char16_t* path, int32_t version, KxOpProgress* progress);
    virtual bool Publish(const char16_t* path, void* publishData, KxOpProgress* progress);
    // Appends and merges (kernel_append.cpp): 1 when every file went in, else 0; 0 too, changing
    // nothing, when a holder refuses the document lock. A document without a scene opens the first
    // file. A merge leaves out the models of files already loaded; their document data still joins.
    virtual int32_t AppendFile(const char16_t* path, KxOpProgress* progress);
    virtual int32_t MergeFile(const char16_t* path, KxOpProgress* progress, const char16_t* text);
    virtual int32_t AppendFiles(const KxUPtrVector<KxUString>& paths, KxOpProgress* progress);
    virtual int32_t MergeFiles(const KxUPtrVector<KxUString>& paths, KxOpProgress* progress);
    virtual bool AppendSheet(KxOpSheetInfo* sheet, KxOpProgress* progress);
    virtual bool MergeSheet(KxOpSheetInfo* sheet, KxOpProgress* progress);
    // The merge of a file set whose models are exactly the document's, by reading its document
    // data alone, filed under text (else the set's local path): 0 merged, 1 not applicable (option
    // general.kernel.try_fast_merge_vav off, no set plug-in, no scene, other models), 2 failed.
    int32_t TryFastFileSetMerge(KxOpPlugin* plugin, KxOpFileRequest* request, KxOpProgress* progress,
                                const char16_t* text);
    // Sheets' files reloaded when they changed on disk (kernel_sheets.cpp); with force the active
    // sheet is reloaded in any case. True when anything was reloaded; false, the content kept,
    // when the reload of the active sheet fails.
    virtual bool UpdateFiles(KxOpProgress* progress, int32_t force);
    virtual bool UpdateChangedFiles(KxOpProgress* progress);  // UpdateFiles without force
    // Opens the aggregate a JSON definition describes, a and b being the name and progress of
    // OpenAggregateAll: 1 when every instance opened. An empty text, one that fails to read as a
    // definition, or a failed open: the document closed, 0.
    virtual int32_t ApplyAggregateJson(const char16_t* json, void* a, void* b);
    // The document's aggregate definition printed as JSON into text (emptied first); false, text
    // empty, without models or while some model's tree is sorted.
    bool WriteAggregateJson(KxUString* text);
    // The sub-object selection element's selection; none while its class is not part of the kernel.
    KxOpSelection* GetSelection() override;  // the selection element's; null while its class is down
    virtual KxOpSubObjectSelectionElement* GetSubObjectSelection();  // null while the document has none
    // The byte limit of both histories together; the histories are trimmed to it at once.
    virtual void SetUndoLimit(int32_t bytes);

    enum : int32_t { eUndoSet = 0, eDocumentSet = 1, eFileSetSet = 2, eClassSetCount = 3 };
    // Whether a class is in the undo set, the document set or the file-set set. A class is asked
    // about its default once (IsClassInSet when it has the set's flag); after that only a class
    // whose flags allow the switch changes membership.
    bool IsInClassSet(int32_t set, int32_t classIndex);
    virtual void SetClassInUndoSet(int32_t classIndex, bool on);
    virtual void SetClassInDocumentSet(int32_t classIndex, bool on);
    virtual void SetClassInFileSetSet(int32_t classIndex, bool on);
    virtual void SetPrimaryViewer(KxOpKernelViewer* viewer) { m_primaryViewer = viewer; }
    // The viewer set current, else the primary viewer; null without either. A viewer that leaves
    // the document stops being current.
    KxOpKernelViewer* GetCurrentViewer() const { return m_currentViewer ? m_currentViewer : m_primaryViewer; }
    void SetCurrentViewer(KxOpKernelViewer* viewer) { m_currentViewer = viewer; }
    // 1 while a tool drags something of the document, else 0.
    int32_t GetInteractionFlag() const { return m_interactionFlag; }
    void SetInteractionFlag(int32_t flag) { m_interactionFlag = flag; }
    // Opens (kernel_open.cpp): the document is reset and filled from the file; the result is the
    // accumulated load code, below 64 for a success. A missing file (64) or one no plug-in reads
    // (1024) leaves the document as it was.
    virtual uint32_t OpenRequest(const char16_t* const* record, void* a, void* b);
    virtual uint32_t OpenRequestEx(const char16_t* const* record, void* a, void* b);
    virtual uint32_t Open(const char16_t* path, KxOpProgress* progress);
    virtual uint32_t OpenAggregate(const KxOpAggregateModelDefinition* definition, const char16_t* name,
                                   KxOpProgress* progress);
    virtual bool OpenAggregateAll(const KxOpAggregateModelDefinition* definition, const char16_t* name,
                                  KxOpProgress* progress);
    // 0: no definition was filled.
    virtual int32_t GetAggregateDefinition(KxOpAggregateModelDefinition* definition);
    virtual uint32_t OpenDocumentSource(KxUStreamSink* source, KxOpProgress* progress, const char16_t* path);
    virtual uint32_t OpenFileSetSource(KxUStreamSink* source, KxOpProgress* progress, const char16_t* path);
    virtual bool DeleteSelectedModels();
    virtual int32_t Idle();  // 1 when more idle work is wanted
    // Called at the end of every open, append and merge, and of a sheet switch or file update that
    // loaded; nothing here.
    virtual void AfterContentReplaced() {}
    // For derived documents (the window layer's renderer check); nothing here. No open calls it.
    virtual void ExtensionHook() {}
    // The plot mode of a model the document has just loaded (1: a 2D sheet), for hosts that change
    // their user interface for sheets; nothing here.
    virtual void OnLoadedPlotMode(uint32_t) {}
    // The document's viewers: here the primary viewer alone, when there is one.
    virtual void GetViewers(KxUPtrVector<KxOpKernelViewer>* out);
    // The viewers a kernel viewer passes its collisions on to; the document itself adds none.
    KxUPtrVector<KxOaViewer>& GetExtensionViewers() { return m_extensionViewers; }
    virtual void RedrawViewers(bool skipPrimary, int32_t mode);
    virtual void SetViewersAnimating(bool on);
    // The viewers apply the options, then watchers of 0x4000 hear that the options changed.
    virtual void ApplyOptions();
    virtual void ApplyViewerOptions();
    // Around a viewer's rebuild of its scene hierarchy; nothing here.
    virtual void BeforeViewerHierarchyRebuild(KxOpKernelViewer*) {}
    virtual void AfterViewerHierarchyRebuild(KxOpKernelViewer*) {}
    virtual KxOpRenderHandler* GetHudRenderHandler() { return nullptr; }
    // The first enabled file plug-in that can read (mode 1) or write (mode 2) the path.
    virtual KxOpPlugin* FindFilePlugin(const char16_t* path, uint32_t mode);
    // Called with the plug-in after a successful open or save; nothing here.
    virtual void AfterPluginUsed(KxOpPlugin*) {}
    // The default membership of a class in undo set 0, document set 1 or file-set set 2 by its
    // flags; the sets ask it for a class's first answer.
    virtual bool IsClassInSet(int32_t set, int32_t classIndex);
    // The document units change: watchers of the units event hear old and new units, which the
    // event holds only while it fires.
    virtual void SetModelUnits(int32_t oldUnits, int32_t newUnits);
    // Every element of the document is offered the action.
    virtual void ApplyModelAction(KxOpModelAction& action);
    virtual void Dispatch(KxOpStateRegistration* registration, uint32_t flags, int32_t channel, int32_t mode);

    // Empties the document: events before, the scene and every model released, the elements
    // replaced by the default ones, file name, modified flags and changed classes cleared.
    // Watchers hear the reset mask 0x3fff8f3f once. With keepModels the models and the scene are
    // first kept aside for the next load to reuse (KeepModelsForReuse).
    void ResetContents(bool keepModels);
    // A cleared record (file name removed too) with its default elements; the units are the
    // scene's, 0 without one. With a scene, the current view takes the primary viewer's camera.
    void ClearSceneRecord(KxOpSceneRecord* record, KxOaPartition* scene);
    // Every class that always exists gets its element, and so do the selection, the file
    // information and the zone selection, each while its class is registered. A loaded record
    // gets them too, so its stored view is left as it is.
    void CreateDefaultElements(KxOpSceneRecord* record, KxOaPartition* scene);
    // The record's current view (made from the default view when missing) takes the primary
    // viewer's camera.
    void TakePrimaryViewerCamera(KxOpSceneRecord* record);
    // The changed classes and the five modification flags.
    void ClearModifiedFlags();
    // The current scene: the old one leaves the root partition and is released, the new one is
    // counted and added under the root partition.
    void SetCurrentPartition(KxOaPartition* partition);

    // Stores the path with its size and time (0 for a remote path or a failed query) and
    // announces the name's change.
    void SetCurrentFileName(const char16_t* path);
    const KxOpFileStamp& GetCurrentFile() const { return m_currentFile; }
    // The file's own name (the whole text of a URL), or the translated untitled text with ".vav".
    void GetDocumentTitle(KxUString* out);
    // As the title, but the untitled text without an extension.
    void GetDocumentName(KxUString* out);
    // The file name (a URL's local path), or the translated untitled text with ".vav".
    void GetFileName(KxUString* out);

    // Accounts one result of the operation: success and warning bits are kept in the last result
    // and give 1; a failure is kept, reported through the request and gives 0. An exhausted memory
    // manager turns the code into 2048, which is reported once per operation.
    int32_t RecordResult(uint32_t code, KxOpFileRequest* request);
    uint32_t GetLastResult() const { return m_lastResult; }
    // A new operation starts its accounting afresh.
    void ClearLastResult() {
        m_lastResult = 0;
        m_oomReported = 0;
    }
    // Reports a failed file operation through the request's progress (nothing without one): the
    // message text with the source file's local path, and the progress's own error after it. The
    // progress label shows the file meanwhile.
    static void ReportFileError(uint32_t code, int32_t messageNumber, KxOpFileRequest* request, int32_t flag);
    // A write error that a followed link leading nowhere caused is reported as the folder or file
    // missing on the link's way, which the write could not open, rather than as a full disk; false
    // (nothing reported) when no such cause is noted.
    static bool ReportMissingTarget(uint32_t code, KxOpFileRequest* request);
    // A scene without lights and ambient colour gets two opposite distant lights and a faint
    // ambient colour.
    void EnsureDefaultLights();
    // When models changed their placement: the document's elements are rebuilt from copies of
    // the models' scene elements, keeping the elements the user changed and the per-file ones.
    void RefreshModelScenes();
    void SetModelsToRebuild() { m_modelsToRebuild = true; }
    // The scene update a change left pending, with its notification; nothing when none is.
    void FlushPendingChanges() { RefreshModelScenes(); }
    bool IsModelsToRebuild() const { return m_modelsToRebuild; }
    int32_t GetBatchDepth() const { return m_batchDepth; }
    // Whether idle steps look for changed options.
    void SetOptionWatch(bool on) { m_trackOptions = on; }
    bool IsOptionWatchOn() const { return m_trackOptions; }
    KxUEmbeddedFile* GetEmbeddedFile() const { return m_embeddedFile; }
    void SetEmbeddedFile(KxUEmbeddedFile* file) { m_embeddedFile = file; }

    // The kernel's own document-wide edit lock: several bits and the content bits allowed; with
    // force it takes every overlapping lock away, even an auto lock's.
    KxOpStateRegistration* LockDocument(uint32_t flags, bool force);

    // The root node of the scene being shown: paths that elements store are resolved from it.
    KxOaNode* GetCurrentSceneRoot() const { return m_currentSceneRoot; }
    void SetCurrentSceneRoot(KxOaNode* root) { m_currentSceneRoot = root; }

    KxOpCurrentFilenameChangedEvent* GetCurrentFilenameChangedEvent() {
        return &m_currentFilenameChangedEvent;
    }
    KxOpKernelFileEvent* GetLoadFileEvent() { return &m_loadFileEvent; }
    KxOpUnLoadingFileEvent* GetUnLoadingFileEvent() { return &m_unLoadingFileEvent; }
    KxOpKernelFileEvent* GetAppendFileEvent() { return &m_appendFileEvent; }
    KxOpSceneLoadedEvent* GetSceneLoadedEvent() { return &m_sceneLoadedEvent; }
    KxOpKernelPublishEvent* GetPublishEvent() { return &m_publishEvent; }
    KxOpSaveCommonEvent* GetSaveCommonEvent() { return &m_saveCommonEvent; }
    KxOpPreDeleteContentsEvent* GetPreDeleteContentsEvent() { return &m_preDeleteContentsEvent; }
    KxOpUserPropertyEvent* GetUserPropertyEvent() { return &m_userPropertyEvent; }
    KxOpIdleEvent* GetIdleEvent() { return &m_idleEvent; }
    KxOpUpdateFilesEvent* GetUpdateFilesEvent() { return &m_updateFilesEvent; }
    KxOpModelUnitsChangedEvent* GetModelUnitsChangedEvent() { return &m_modelUnitsChangedEvent; }
    KxOpActiveSheetEvent* GetActiveSheetEvent() { return &m_activeSheetEvent; }
    KxOpDynamicSelectEvent* GetDynamicSelectEvent() { return &m_dynamicSelectEvent; }
    KxOpBeginEditEvent* GetBeginEditEvent() { return &m_beginEditEvent; }
    KxOpEndEditEvent* GetEndEditEvent() { return &m_endEditEvent; }
    KxOpApplicationCloseEvent* GetApplicationCloseEvent() { return &m_applicationCloseEvent; }
    KxOpViewerEvent* GetViewerAttachedEvent() { return &m_viewerAttachedEvent; }
    KxOpViewerEvent* GetViewerDetachedEvent() { return &m_viewerDetachedEvent; }
    KxOpFileDatabaseElementUnloading* GetFileDatabaseUnloadingEvent() {
        return &m_fileDatabaseUnloadingEvent;
    }
    KxOpFileDatabaseElementLoaded* GetFileDatabaseLoadedEvent() { return &m_fileDatabaseLoadedEvent; }
    // The text number of the kernel text table that describes a failed load's code.
    static int32_t ResultMessage(uint32_t code);
    // The next comment id, or the next id of the other numbered items. Without advance an existing
    // counter is only read; otherwise it is read under a lock (the element made when missing) and
    // then advanced. 0 when the counters' class is not registered or the lock is refused.
    uint64_t AllocateCommentId(bool advance);
    uint64_t AllocateRedlineId(bool advance);
    // Undo and redo are refused while suspended; suspensions nest.
    void SuspendUndo() { ++m_undoSuspendCount; }
    void ResumeUndo() {  // a resume without a suspension does nothing
        if (m_undoSuspendCount > 0) --m_undoSuspendCount;
    }
    bool IsUndoSuspended() const { return m_undoSuspendCount > 0; }
    // The byte limit of undo and redo together that a new document starts with.
    static int32_t DefaultUndoLimit() { return eDefaultUndoLimit; }
    int32_t GetUndoLimit() const { return m_undoLimit; }
    // Undo and redo (kernel_undo.cpp). A replay applies the newest step of its stack through the
    // same locks as an edit, which records the opposite step; it is refused while suspended, while
    // a step is being recorded or during another replay, and a replay that fails part-way drops
    // both histories. True when a step was undone or redone.
    bool Undo();
    bool Redo();
    bool UndoDiscardRedo();  // Undo; on success the redo history goes
    // Keeps both histories within the limit, the newest redo steps first.
    void TrimUndo();
    // The newest step's name when no step is being recorded and the history holds one.
    bool GetUndoName(KxUString* out) const;
    bool GetRedoName(KxUString* out) const;
    // Closes the step being recorded into the undo history (the redo history while undoing) once
    // no view batch, edit or edit lock is open; the edit's undo name is used up.
    virtual void CommitUndoRecord();
    // Drops the step being recorded, then both histories, telling every element.
    void DiscardUndo();
    void ClearUndoHistory();  // every element told OnUndoCleared
    void ClearRedoHistory();  // every element told OnRedoCleared
    bool IsRecordingUndo() const { return m_undoToken.token != nullptr; }
    bool IsReplaying() const { return m_replaying != 0; }
    KxOpUndoStore* GetUndoHistory() { return &m_undoStack; }
    KxOpUndoStore* GetRedoHistory() { return &m_redoStack; }
    KxOpElementVector* GetElementTable() { return &m_sceneRecord.elements; }
    // An interaction in progress: undo steps made meanwhile commit as one when the last batch ends.
    // The first level tells the busy and input hooks that it begins, the last that it ends.
    void BeginViewBatch();
    void EndViewBatch();  // without an open batch it does nothing
    int32_t GetViewBatchCount() const { return m_viewBatchCount; }
    // The value is the event's data only while it fires.
    void FireDynamicSelect(void* value);
    // Around a reset of a file set with sheets (flag 0 before, 1 after) and when a sheet becomes active.
    void FireActiveSheet(int32_t flag, const char16_t* sheetId, const char16_t* previousSheetId);
    void FireViewerAttached(KxOpKernelViewer* viewer);
    void FireViewerDetached(KxOpKernelViewer* viewer);
    int32_t GetEditDepth() const { return m_editDepth; }
    int32_t GetDispatchDepth() const { return m_dispatchDepth; }
    int32_t GetBusyDepth() const { return m_busyDepth; }
    // A host's own busy bracket (navigation input is ignored while the depth is above 0), moving
    // only the depth: no hook is told and the current state stays.
    void RaiseBusyDepth() { ++m_busyDepth; }
    void LowerBusyDepth() { --m_busyDepth; }
    int32_t GetWatchCount() const { return m_watches.GetLength(); }
    int32_t GetLockCount() const { return m_locks.GetLength(); }
    int32_t GetClassOfBit(int32_t bit) const { return bit >= 0 && bit < 32 ? m_bitToClass[bit] : -1; }
    int32_t GetUndoMode() const { return m_undoMode; }
    void SetUndoMode(int32_t mode) { m_undoMode = mode; }
    void SetNoUndo(bool on) { m_noUndo = on; }
    void SetOwnLocksRecordUndo(bool on) { m_ownLocksRecordUndo = on; }
    bool IsViewSyncRunning() const { return m_viewSync; }
    void SetViewSyncRunning(bool on) { m_viewSync = on; }
    const char16_t* GetEditUndoName() const { return m_undoName.GetData(); }
    bool IsClassChanged(int32_t classIndex) const;
    bool IsModified() const { return m_modified; }
    bool IsContentModified() const { return m_contentModified; }
    bool NeedsSave() const { return m_needsSave; }

    // Scene assembly and model removal (scene_assembly.cpp, kernel_document.cpp).
    // The scene of a record: one model's own partition, or a new container holding every model's
    // partition. With adopt the partition is the current scene while AfterSceneLoaded runs; with a
    // file-set plug-in the set's document data goes into it and the set's elements into the
    // record; a set adopted with several models merges their duplicate geometry when
    // model.performance.merge.on_load_vav is on. The partition is handed out uncounted: whoever keeps it
    // counts it. False, the partition let go and the record's elements cleared, when that read fails.
    bool AssembleSceneRecord(KxOpSceneRecord* record, KxOpFileRequest* request, bool adopt,
                             KxOaPartition** out, KxOpSceneSetPlugin* plugin, void* readData,
                             KxOpSceneRecord* set);
    // Models [first, end) of the record go below container with their placement; lights equal to
    // one the container has are not added twice, and the ambient colour is the brightest per channel.
    void AddModelPartitions(int32_t first, int32_t end, KxOaPartition* container, KxOpSceneRecord* record,
                            int32_t refreshFlag);
    // Names, units, GUIDs, axes and placement of the model go onto its partition.
    void ApplyModelToPartition(KxOpModel* model, KxOaPartition* target);
    // The partition's tree is sorted again when it was sorted under another collation locale.
    void SortModelTree(KxOpModel* model);
    // The document's current view comes from the model's stored view when it has none, and is
    // fitted to the model when it has no camera; a zero up vector of the model's partition becomes
    // the current view's up, else (0, 1, 0); the model records its axes and each zero axis of the
    // document takes the model's.
    void AdoptModelAxes(KxOpModel* model);
    // The current viewpoint after the first two of these steps; null without the element.
    KxNvViewPoint* AdoptCurrentView(KxOpModel* model);
    // The record describes the aggregate: its GUID, units and axes (up, north, front), and one
    // model per instance with the instance's file, GUID, units and placement (the placement's
    // linear part scaled from the instance's units to the record's). Absent values give null,
    // zero or the record's units. The number of models.
    static int32_t SceneRecordFromAggregate(const KxOpAggregateModelDefinition* definition,
                                            KxOpSceneRecord* record);
    // Whether a file some model of the sheet's loaded content was built from changed size or time
    // on disk; false for a sheet with no content loaded.
    static bool SheetFilesChanged(const KxOpSheetInfo* sheet);
    // Whether the paths are roots of whole models, and fewer than all models.
    bool IsDeletableModelPaths(const KxUPtrVector<KxOaPath>& paths);
    // The same of the current selection's occurrences.
    bool IsDeletableModelSelection();
    // Every loaded model's root is selected or lies below a selected path; false without a scene
    // or for an empty selection.
    bool SelectionCoversScene(const KxOpSelection& selection);
    // Empties the selection element's selection (its tree-item paths too) under a forced edit lock
    // on the selection bit, then lets the kernel's selection follow.
    void ClearSelection();
    // The kernel's selection follows the selection element (made when missing): the highlight
    // goes off the old paths and on for the new ones (a sheet without geometry occurrences shows
    // none), and the viewers redraw. Nothing while both agree or without a current scene.
    void SyncSelection();
    // The selection the kernel took over last; its paths leave it when their links are freed.
    const KxOpSelection& GetCurrentSelection() const { return m_selection; }
    // Document operations (kernel_document_ops.cpp).
    // The element of the class is made again from the models' scenes, under an edit lock of
    // that class (registration); nothing for any other registration.
    void ResetElementFromModels(int32_t classIndex, KxOpStateRegistration* registration) override;
    // The same under a lock of its own; true, the element's modified mark cleared, when it was rebuilt.
    bool ResetElementClass(int32_t classIndex);
    // Models by local path (case-insensitive) and every model's tree sorted in the collation
    // locale; undo and redo are dropped and the document needs saving. Nothing when the document
    // lock is refused.
    void SortModels();
    // The occurrence named by child indices ("0/3") from the current scene, or "a" for the
    // model's root; null for any malformed text or a path that is not there.
    KxOaInstanceLink* FindLinkByIndexPath(int32_t modelIndex, const char16_t* text);
    // The inverse: the model index of the occurrence, and in out its child indices from the current
    // scene joined by "/" ("a" for a model's root). With several models the first index is the
    // model's and the text starts with it. -1 and empty text for null or an occurrence of no model.
    // Callers naming many occurrences pass one set of positions for all of them.
    int32_t GetItemIndexPath(KxOaInstanceLink* link, KxUString* out, KxOaLinkPositions* positions = nullptr);
    // Selects the first occurrence of the last node whose ancestry carries the nodes' GUIDs, in
    // the active sheet only (sheetId must name it).
    void SelectByGuidPath(const char16_t* sheetId, const KxUPtrVector<KxOaNode>& nodes,
                          KxOpProgress* progress);
    KxOpSelection* GetSelectionOfElement();  // the element made when missing
    // Picks in the window rectangle (pixels from the lower left); every occurrence hit (with
    // wholeOnly, only those of which every shape was hit) is added to selection.
    void SelectInRect(KxOaViewer* viewer, int32_t x, int32_t y, int32_t width, int32_t height, bool wholeOnly,
                      uint32_t options, KxOpSelection* selection);
    KxOaNode* PickNodeInRect(KxOaViewer* viewer, int32_t x, int32_t y, int32_t width, int32_t height,
                             uint32_t options, uint32_t mode);
    KxOaNode* PickNodeAtPixel(KxOaViewer* viewer, int32_t x, int32_t y, double aperture, uint32_t options,
                              uint32_t mode);
    // A world point in window coordinates; false when it cannot be projected.
    bool ProjectPoint(KxOaViewer* viewer, const KxLVec3f& point, KxLVec3f* out, bool clipToView,
                      bool testClipPlanes);
    void UpdateSceneHierarchy();  // nothing without a current scene
    // Fires the property-change event with the record (again when a publish began meanwhile),
    // then the event's record is reset.
    void PublishProfileState(const KxOpUserPropertyChange& change);
    void AddViewListener(KxOpViewListener* listener);
    void RemoveViewListener(KxOpViewListener* listener);
    void NotifyViewListeners(void* a, void* b);
    // Predicates of paths and nodes, and of the document as a whole.
    bool IsPathInOverlay(const KxOaPath* path) const;
    bool IsPathInCurrentScene(const KxOaPath* path) const;
    // The root partition, the overlay partition, or the current scene while it holds several
    // models (or none).
    bool IsStructuralNode(const KxOaNode* node) const;
    bool HasNoModel() const { return m_sceneRecord.models.IsEmpty(); }
    bool DocumentNeedsSaving();
    bool HasFileChangedOnDisk() const { return m_currentFile.HasChanged(); }
    // Removes the models whose roots the paths are: elements drop what refers to them, undo
    // history is no more, and a last remaining model becomes the scene itself, its placement
    // converted when the document units change. False, changing nothing, when the paths are not
    // whole models or the document lock is refused.
    bool DeleteModelPaths(const KxUPtrVector<KxOaPath>& paths);
    // The model moves to the transform: elements hear the change first; false when unchanged.
    bool SetModelTransform(KxOpModel* model, const KxLTransform3f& transform, KxOpElementVector* elements);
    // After a scene came in: its hierarchy rebuilt (a frozen current scene unfrozen meanwhile) and
    // the memory limits recomputed.
    void AfterSceneLoaded(KxOaPartition* partition, int32_t flag, int32_t reason);
    void DropHeldPartition();
    // A plug-in that can write.
    static bool IsWritablePlugin(const KxOpPlugin* plugin);
    // Whether the plug-in can take this document's changes: the native document plug-in always; a
    // plug-in whose kind cannot hold the kind of change never; otherwise when no changed class that
    // documents or file sets save is among the classes the plug-in writes (pluginClasses).
    bool CanSaveWith(const KxOpPlugin* plugin, const KxOpElementClassSet& pluginClasses);
    // The scene of a loaded model; null out of range or while not loaded.
    KxOpScene* GetLoadedModelScene(int32_t index);
    // A URL's local path (its path part, unescaped); a local path, or a text that is no URL, as it
    // stands.
    static void GetLocalPath(const char16_t* text, KxUString* out);
    // Kernel text number with the file name (its plain name when plain is set); false when the
    // text table has no such text.
    static bool FormatKernelText(int32_t number, const char16_t* fileName, bool plain, KxUString* out);

    // Loads (kernel_open.cpp). The bracket every load runs in: busy hook and depth, the current
    // state, the progress's kernel and the load event's file name, all restored when it ends.
    class LoadBracket;
    // The procedure every open funnels into; keepModels lets a file set reuse unchanged models.
    uint32_t LoadDocument(KxOpPlugin* plugin, KxOpFileRequest* request, bool keepModels);
    // One model as the whole scene of the record: its partition (the model's), null on failure.
    KxOaPartition* LoadSingleModelScene(KxOpScenePlugin* plugin, KxOpFileRequest* request,
                                        KxOpSceneRecord* record);
    // A file set's models into target and its assembled partition into *out (uncounted).
    bool LoadFileSet(KxOpSceneSetPlugin* plugin, KxOpFileRequest* request, KxOpSceneRecord* target,
                     bool intoKernel, KxOaPartition** out);
    // Every model of the set into target: 0 all loaded, 1 some failed, 2 the set has none.
    int32_t LoadSceneSetModels(KxOpSceneSetPlugin* plugin, void* readData, KxOpFileRequest* request,
                               KxOpSceneSet* set, KxOpSceneRecord* target);
    // A new model of the request (a reused one when unchanged); null when it does not load.
    KxOpModel* LoadModel(KxOpScenePlugin* plugin, KxOpFileRequest* request);
    // The model from the converted-model cache, the cache's record of it into entry; the cache's
    // code. Without a plug-in the key names a cache file itself, read whether or not it is current.
    uint32_t LoadModelFromCache(KxOpScenePlugin* plugin, const char16_t* key, int32_t sheetIndex,
                                KxOpModel* model, KxOpFileRequest* request, bool forced,
                                KxOpZocCacheEntry* entry);
    // The file's sheets into info and, with a table, its document elements, the table's file
    // information becoming info; 128 when a file information holds anything but sheets.
    uint32_t ReadFileProperties(KxOpPlugin* plugin, KxOpFileRequest* request, KxOpFileInfo* info,
                                KxOpElementList* table);
    // The current models (and partition) are kept aside for the next load, the changed ones dropped.
    void KeepModelsForReuse();
    // The kept, unchanged model of that source and sheet, placed again as loaded; null when none.
    KxOpModel* TakeReusableModel(const char16_t* sourceUrl, const char16_t* sheetId);
    // The files the sheet's content depends on (each "path" or "path\nsheet id") into list, which
    // may be null; false when one cannot be listed.
    bool ListReferencedFiles(KxOpSheetInfo* sheet, KxUPtrVector<KxUString>* list);
    bool AddReferencedFile(const char16_t* path, const char16_t* sheetId, KxUPtrVector<KxUString>* list);
    bool AddCacheFile(const char16_t* path, const char16_t* sheetId, KxUPtrVector<KxUString>* list);
    bool CheckReferencedFiles(KxOpSheetInfo* sheet) { return ListReferencedFiles(sheet, nullptr); }
    // The GUID store of each cache file the sheet depends on, appended with a reference each.
    void CollectCacheGuidStores(KxOpSheetInfo* sheet, KxUPtrVector<KxOaGuidStore>* stores);
    // The steps every open shares: the reset (keeping models for reuse when asked) and the forced
    // document lock taken with the result cleared; and, given what loaded, the held partition and
    // reuse list dropped, the partial success of a set, the per-file elements of table, the sheet
    // bound to the document, units, lights, the lock released, events fired, undo and flags cleared.
    KxOpStateRegistration* BeginOpen(bool keepModels, KxOpProgress* progress);
    uint32_t FinishOpen(KxOpPlugin* plugin, KxOpFileRequest* request, KxOpElementList* table, bool loaded,
                        KxOpStateRegistration* lock);
    // A file set by path through the built-in file-set plug-in; true, the content marked modified,
    // when the load has no failure bit.
    bool LoadFileSetFile(const char16_t* path, const char16_t* displayName, KxOpProgress* progress);
    // Runs the file's scene loader over it and drops the scene: false, reported, for no plug-in, a
    // file set or one that is not cached (1024), or a failed conversion.
    bool ConvertFile(const char16_t* path, KxOpProgress* progress);
    // The document database's pages and every loaded model's deferred data, brought in.
    bool LoadAllData(KxOpProgress* progress);
    // The passwords this document remembers for protected files (kernel_progress.cpp).
    KxOpKernelPasswords* GetPasswords();

    // Smart tags (smart_tags.cpp). One line per definition of interface.smart_tags.definitions, in
    // order: the line of the first node, from the object's own up its parents and short of the
    // main partition's root, whose line is not empty. Lines are joined by the separator and a
    // definition without a line adds nothing. Empty for a null path.
    void GetSmartTagText(KxOaInstanceLink* path, const char16_t* separator, KxUString* out);
    // The line of one node: "Property: value" with interface.smart_tags.hide_category on, else
    // "Category Property: value" (user names), the value shown in the display units from the main
    // partition's. Empty when the node lacks the property or its value shows no text.
    void GetPropertyTagLine(KxUName* category, KxUName* property, const KxUData& testValue,
                            KxOaInstanceLink* path, KxUString* out);
    // A plain path on the file system, a URL through its protocol; a missing file is reported as
    // code 64 with text 3.
    static bool CheckFileExists(const char16_t* path, KxOpProgress* progress);
    // Text 9 once per operation, unless memory ran out or a cut-short load was reported already.
    void ReportIncompleteLoad(KxOpProgress* progress);

    // Saves (kernel_save.cpp). The write plug-in's codes: 0 written, 1, 2 and 5 failed (5 also a
    // cancel), 3 no write possible, 4 nothing written, 6 the document must be closed.
    void FireSaved(int32_t result);
    // The bracket of every save: the version written, the database converted for older versions,
    // the save event's phases (phase 0 may be vetoed) and the database restored after a copy or
    // a failure. publish is counted for the save's length.
    bool SaveWith(KxOpPlugin* plugin, KxOpFileRequest* request, KxOaExPublishAttribute* publish);
    bool SaveCore(KxOpPlugin* plugin, KxOpFileRequest* request, KxOaExPublishAttribute* publish);
    // Phase 0 then 1 of the save event; false when a watcher vetoed.
    bool FireSaveStart(const char16_t* path);
    int32_t SaveNativeDocument(KxOpZorPlugin* plugin, KxOpFileInfo* info, KxOpFileRequest* request,
                               KxOaExPublishAttribute* publish);
    int32_t WriteDocumentSheets(KxOpDocumentWriteContext* context);
    int32_t WriteSheetScene(KxOpDocumentWriteContext* context, KxOpSheetInfo* sheet);
    // The models' GUID stores united into the root partition's for the write; every index it
    // changes is remembered and put back by RestoreGuidStores.
    void MergeGuidStores(KxOpDocumentWriteContext* context);
    void RestoreGuidStores(KxOpDocumentWriteContext* context);
    int32_t WriteFileSetSheets(KxOpSceneSetPlugin* plugin, KxOpFileInfo* info, KxOpSceneSet* fileElements,
                               const char16_t* target, const char16_t* documentName, KxOpProgress* progress);
    int32_t WriteFileSetSheet(KxOpSceneSetPlugin* plugin, void* writer, KxOpSheetInfo* sheet,
                              const char16_t* target, const char16_t* documentName, KxOpProgress* progress);
    // One sheet as a file set of its own at target, through the built-in file-set plug-in.
    bool SaveSheetToFile(KxOpSheetInfo* sheet, const char16_t* target, const char16_t* documentName,
                         KxOpProgress* progress);
    // Temporary transform overrides off for a save (off), kept aside and put back afterwards.
    virtual void SetTemporaryTransformsOff(bool off);
    // A sheet change drops them: the occurrences they moved go with the sheet.
    void DropTemporaryTransforms();

    // Sheets (kernel_sheets.cpp).
    bool LoadSheetScene(KxOpKernelSheetData* data, KxOpPlugin* plugin, KxOpFileRequest* request);
    // The sheet's loaded record, loaded from its paged-out file or its source; null when it does
    // not load (the record detached again).
    KxOpKernelSheetData* LoadSheet(KxOpSheetInfo* sheet, KxOpProgress* progress);
    // The inactive sheets' pageable scenes dropped: 0 when the progress stopped it, else 1.
    int32_t PageOutSheets(KxUPageOutProgress* progress);
    // The record's content and the kernel's change places; the per-file elements stay here.
    void SwapSheetData(KxOpKernelSheetData* data);
    bool SetActiveSheet(const char16_t* sheetId, KxOpProgress* progress);
    void SetSheetPagedFile(KxOpSheetInfo* sheet, KxUEmbeddedFile* file);
    void SetActiveSheetEvent(int32_t phase, const char16_t* previousId, const char16_t* newId);
    // With model.bid.caching.write_enable on, the sheet's loaded mark is cleared; whether it is on.
    bool ClearSheetLoadedMark(KxOpSheetInfo* sheet);
    // The document's file information; null without its element.
    KxOpFileInfo* GetFileInfo();

    // File optimisation (kernel_optimise.cpp): repeated redlines and dead overrides of saved views,
    // repeated materials of nodes and equal appearances of leaves, in four passes.
    void OptimiseFile(KxOpProgress* progress);
    void OptimiseRedlines(KxOpProgress* progress);
    void OptimiseOverrides(KxOpProgress* progress);
    void OptimiseAttributes(KxOpProgress* progress);
    void OptimiseAppearances(KxOpProgress* progress);

protected:
    // Steps that the undo storage, the delta elements and the view layer fill in. Each is called at
    // its point of the protocol; here none has an effect.

    // At lock time, for an undoable class: open the undo record when none is open (named by the
    // edit's undo name, else the class's user name) and record the element; a whole-class lock of
    // a class recorded once per step records only its first time. True when undo was recorded.
    virtual bool RecordLockUndo(KxOpStateRegistration* lock, KxOpElementClass* record);
    // A delta class's lock that recorded no undo applies the element's delta of the undo mode.
    virtual void TakeDelta(KxOpElementClass* record);
    // A delta class's element is told that the lock was taken.
    virtual void OnLockDelta(KxOpStateRegistration* lock, KxOpElementClass* record);
    // A delta class's edit lock was released: its notify delta goes.
    virtual void ClearNotifyDelta(KxOpElementClass* record);
    // The delta that a class watch of a delta class receives on the channel; null sends the plain
    // class notice.
    virtual KxOpDelta* GetDispatchDelta(KxOpElementClass* record, int32_t channel);
    // A change in normal undo mode: clear the redo history while a record is open (and the undo
    // history and the record too for a class that asks for it).
    virtual void ClearHistoryForChange(KxOpElementClass* record);
    // A change delivered at once or flushed: the selection bit makes the kernel take over the
    // selection element's selection, the redraw bits redraw every viewer.
    virtual void ApplyViewChange(uint32_t flags);
    // A change of the shadow node attribute or orientation class brings models and document axes
    // in line; true when the class was one of these, which keeps it out of the changed-class set.
    virtual bool ApplyModelElementChange(KxOpElementClass* record);

private:
    // The model's stored placement and units follow its partition after a node-attribute change.
    void BringModelInLine(KxOpModel* model, KxOaPartition* partition);

    struct DispatchCall;
    class BusyScope;
    class Hold;
    class Appender;
    static void RunDispatch(void* call);
    static int32_t DefaultClassSetBit(int32_t set, int32_t classIndex, void* kernel);
    void SetClassInSet(int32_t set, int32_t classIndex, bool on);
    void GetPlainFileName(bool extension, KxUString* out);
    void ReleaseCurrentScene();
    // The global option set's change count; fallback without the set (kernel_document_ops.cpp).
    static int32_t GlobalOptionChanges(int32_t fallback);
    // The current view into the primary viewer when they differ (kernel_viewer.cpp).
    void SyncPrimaryViewer();
    // The steps of LoadModel (kernel_open.cpp). The request's sheet found among the file's sheets and
    // the request pointed at it; false, recorded, when the file's sheets or the sheet cannot be had.
    bool FindModelSheet(KxOpScenePlugin* plugin, KxOpFileRequest* request, KxUString* sheetId,
                        int32_t* sheetIndex);
    // The converted-model cache, tried first where the file may have one; false, recorded, when the
    // cache plug-in's own file does not load.
    bool ReadModelCache(KxOpScenePlugin* plugin, KxOpFileRequest* request, const char16_t* key,
                        int32_t sheetIndex, KxOpModel* model);
    // The model's scene through its plug-in; false, recorded (a cancel as the cut-short load), when
    // no scene with a partition comes of it.
    bool LoadModelScene(KxOpScenePlugin* plugin, KxOpFileRequest* request, const char16_t* key,
                        int32_t sheetIndex, KxOpModel* model);
    // The loaded model's record: its source, sheet, plug-in, GUIDs, units, axes, stamp and placement.
    void DescribeModel(KxOpScenePlugin* plugin, KxOpFileRequest* request, const char16_t* sheetId,
                       KxOpModel* model);
    // The model's light items made, the scene-loaded event fired, the scene told, its usage reported.
    void AnnounceModel(KxOpFileRequest* request, KxOpModel* model);
    // Saves (kernel_save.cpp).
    bool SaveTemporary(KxOpPlugin* plugin, const char16_t* path, KxOpProgress* progress);
    // The steps of SaveCore. The native document written under the save's document lock, the
    // written document's flags cleared when it is named by the file; false when the lock is refused.
    bool SaveNativeUnderLock(KxOpZorPlugin* native, KxOpFileInfo* info, KxOpFileRequest* request,
                             KxOaExPublishAttribute* publish, int32_t* code);
    // The file set written with the document's per-file elements; the plug-in's code. When it names
    // the file, the content and the classes the plug-in writes are no longer changed.
    int32_t SaveFileSet(KxOpSceneSetPlugin* set, KxOpFileInfo* info, KxOpFileRequest* request);
    // The write plug-in's code reported with its kernel text (the document closed for code 6).
    void ReportSaveCode(int32_t code, KxOpFileRequest* request);
    // A save that named the file: the plug-in noted, the display name taken, the need to save again
    // from what is still changed.
    void TakeSavedFile(KxOpPlugin* plugin, KxOpFileRequest* request);
    // Whether path names the file of a loaded model, by its text or as the same file on disk.
    bool IsLoadedModelFile(const char16_t* path);
    // The document's saved elements, copied into the first model's scene after a save.
    void CopyElementsToFirstModel();
    // The scene the writer kept: named by the target, or its models back after a failure.
    void FinishKeptScene(KxOpDocumentWriteContext* context, bool success);
    // A merged scene's own model goes; the record gets its models and their GUID indexes back.
    void Unmerge(KxOpDocumentWriteContext* context);
    // The file update's steps after its progress step (kernel_sheets.cpp).
    bool UpdateSheets(KxOpProgress* progress, int32_t force);
    // The kernel's selection emptied, its highlight switched off first.
    void DropCurrentSelection();
    uint64_t AllocateId(uint64_t KxOpNextCommentIdElement::*counter, bool advance);

    // Steps 1-7 of adding a registration; the document lock skips the notify rules.
    KxOpStateRegistration* AddRegistration(int32_t kind, void* object, uint32_t flags, int32_t channel,
                                           KxOpNotify* notify, bool force, bool documentLock);
    // False when a conflicting lock refuses; otherwise every conflicting lock has been dropped.
    bool ResolveConflicts(int32_t kind, void* object, uint32_t flags, int32_t channel, bool force,
                          bool documentLock);
    void AddEditLock(KxOpStateRegistration* lock, uint32_t flags, bool recordUndo);
    void ProcessChange(KxOpStateRegistration* registration, uint32_t flags, int32_t mode);
    void DispatchGuarded(KxOpStateRegistration* registration, uint32_t flags, int32_t channel, int32_t mode);
    void Deliver(KxOpStateRegistration* watch, uint32_t flags, int32_t channel);
    void DropLock(KxOpStateRegistration* lock);  // removed now, or marked dead while deferring
    void RemoveDead();
    // Removals wait while a dispatch runs or a call still uses the registration it was given.
    bool IsDeferring() const { return m_dispatchDepth > 0 || m_holdDepth > 0; }
    bool HasEditLock() const;
    KxOpStateRegistration* NewRegistration(uint32_t flags, int32_t channel, KxOpNotify* notify, int32_t kind,
                                           void* object);
    void FreeRegistration(KxOpStateRegistration* registration);
    void ResetPending();
    KxOpElementClass* ClassOfBits(uint32_t bits) const;
    void MarkClassChanged(int32_t classIndex);
    KxUPtrVector<KxOpStateRegistration>* ScratchForDepth(int32_t depth);

    KxOpKernelViewer* m_primaryViewer;
    KxOpKernelViewer* m_currentViewer = nullptr;  // not owned
    int32_t m_interactionFlag = 0;
    KxUPtrVector<KxOaViewer> m_extensionViewers;  // not owned
    KxOaNode* m_currentSceneRoot = nullptr;       // not counted: the scene assembly holds it
    KxOaPartition* m_rootPartition = nullptr;
    KxOaPartition* m_overlayPartition = nullptr;
    KxOaPartition* m_currentScene = nullptr;
    KxOpSceneRecord m_sceneRecord;
    KxOpSelection m_selection;                  // the kernel's current selection
    KxUEmbeddedFile* m_embeddedFile = nullptr;  // the file this document is embedded in
    KxOpFileStamp m_currentFile;
    KxOpCurrentFilenameChangedEvent m_currentFilenameChangedEvent;
    KxOpKernelFileEvent m_loadFileEvent{"KxOpKernelLoadFile"};
    KxOpUnLoadingFileEvent m_unLoadingFileEvent;
    KxOpKernelFileEvent m_appendFileEvent{"KxOpKernelAppendFile"};
    KxOpSceneLoadedEvent m_sceneLoadedEvent;
    KxOpKernelPublishEvent m_publishEvent;
    KxOpSaveCommonEvent m_saveCommonEvent;
    KxOpPreDeleteContentsEvent m_preDeleteContentsEvent;
    KxOpUserPropertyEvent m_userPropertyEvent;
    KxOpIdleEvent m_idleEvent;
    KxOpUpdateFilesEvent m_updateFilesEvent;
    KxOpModelUnitsChangedEvent m_modelUnitsChangedEvent;
    KxOpActiveSheetEvent m_activeSheetEvent;
    KxOpDynamicSelectEvent m_dynamicSelectEvent;
    KxOpBeginEditEvent m_beginEditEvent;
    KxOpEndEditEvent m_endEditEvent;
    KxOpApplicationCloseEvent m_applicationCloseEvent;
    KxOpViewerEvent m_viewerAttachedEvent;
    KxOpViewerEvent m_viewerDetachedEvent;
    KxOpFileDatabaseElementUnloading m_fileDatabaseUnloadingEvent;
    KxOpFileDatabaseElementLoaded m_fileDatabaseLoadedEvent;
    int32_t m_profilePublishing = 0;  // 2: a publish came in while one ran
    KxUPtrVector<KxOpViewListener> m_viewListeners;
    KxUPtrVector<KxOpStateRegistration> m_watches;
    KxUPtrVector<KxOpStateRegistration> m_locks;
    int32_t m_editDepth = 0;
    KxOpStateRegistration m_pending;  // channel holds the pending state: 1 none, 2 pending
    int32_t m_dispatchDepth = 0;
    int32_t m_bitToClass[32];
    KxOpElementClassSet m_classSets[eClassSetCount];
    int32_t m_undoLimit = eDefaultUndoLimit;
    int32_t m_undoMode = eUndoNormal;
    bool m_noUndo = false;
    bool m_ownLocksRecordUndo = false;
    int32_t m_undoSuspendCount = 0;
    // Undo storage (kernel_undo.cpp): the histories, the scratch store of the step being recorded
    // with its write token, the classes recorded once in that step, and the replay state.
    struct UndoToken {
        UndoToken() = default;
        UndoToken(const UndoToken&) = delete;
        UndoToken& operator=(const UndoToken&) = delete;
        ~UndoToken();
        KxOpUndoWriteToken* token = nullptr;
    };
    bool Replay(KxOpUndoStore* stack, int32_t mode);
    KxOpDeltaElement* DeltaElementOf(const KxOpElementClass* record);
    void ClearDeltaHistories();
    KxOpUndoStore m_undoStack;
    KxOpUndoStore m_redoStack;
    KxOpUndoStore m_undoScratch;
    UndoToken m_undoToken;
    KxUString m_stepName;  // the class's user name when the step opened outside a named edit
    KxOpElementClassSet m_recordedClasses;
    int32_t m_replaying = 0;
    int32_t m_viewBatchCount = 0;
    int32_t m_batchDepth = 0;  // document-wide locks open
    int32_t m_busyDepth = 0;
    bool m_viewSync = false;
    KxUString m_undoName;
    bool m_trackOptions = true;
    int32_t m_seenOptionChanges = 0;  // the global option set's change count Idle saw last
    KxOpSceneRecord m_reuseList;      // models kept from the previous document for the next load
    std::unique_ptr<KxOpKernelPasswords> m_passwords;
    KxOaPartition* m_heldPartition = nullptr;
    KxUIntVector m_changedClasses;  // bit i of word i / 32 for class i
    bool m_contentModified = false;
    bool m_modified = false;
    KxOpTempTransformBackup m_tempTransformBackup;  // what a save took off, until it is put back
    int32_t m_tempTransformsOffDepth = 0;
    bool m_modelTransformChanged = false;
    bool m_needsSave = false;
    bool m_modelsToRebuild = false;
    uint32_t m_lastResult = 0;
    KxUString m_saveFileName;  // the file being written, during SaveCore only
    int32_t m_oomReported = 0;

    KxOpWatchIndex m_watchIndex;
    uint64_t m_nextSerial = 0;
    int32_t m_holdDepth = 0;
    bool m_hasDeadWatches = false;
    bool m_hasDeadLocks = false;
    bool m_destroying = false;
    KxUPtrVector<KxUPtrVector<KxOpStateRegistration>> m_scratch;  // candidates, one list per dispatch level
};
