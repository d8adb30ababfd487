#pragma once
#include <cstdint>

#include "kernel/element_class_record.h"
#include "kernel/input_handler.h"
#include "kernel/kernel.h"
#include "runtime/page_out.h"
#include "tools/render_handler_list.h"

class KxOpElementRecord;
class KxOpStateWatcher;
class KxUPageOut;

// The document's current tool as stored: the tool id (-1 for none stored) and, for tool 700, the
// tool's name.
class KX_API KxOpToolElement : public KxOpRecordedElement<KxOpToolElement> {
public:
    static constexpr const char* kClassName = "KxOpToolElement";
    enum : int32_t { eClassFlags = 275, kNotifyBit = 0, kNotifyKind = 3 };
    enum : int32_t { eNoTool = -1, eNamedTool = 700, eNavigationToolsVersion = 119, eNamedToolVersion = 408 };

    void CopyFrom(const KxOpElement& other) override;
    // Streams older than the navigation tools or the named tool store those as 0, and no name.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    // A stored 0 of an old stream is no tool; a damaged record leaves the stream's error, no tool
    // and no name.
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    int32_t tool = eNoTool;
    KxUString name;
};

// The document's gizmo mode as stored (-1: no gizmo).
class KX_API KxOpGizmoElement : public KxOpRecordedElement<KxOpGizmoElement> {
public:
    static constexpr const char* kClassName = "KxOpGizmoElement";
    enum : int32_t { eClassFlags = 3, kNotifyBit = 0, kNotifyKind = 3 };

    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    int32_t mode = -1;
};

// The document with tools: its current tool and gizmo mode (following their elements, so that
// undo, redo and loading bring them back), the two input-handler vectors and the render-handler
// list the tools join, the state watchers and page-outs it owns, and a cache of element records
// by class that changes of the classes drop. The host supplies SetCursor.
class KX_API KxOpKernelTool : public KxOpKernel, public KxUPageOutObserver {
public:
    enum : int32_t { eDefaultTool = 1, eNamedTool = 700 };

    // The component "KxOpKernelTool": the kernel module, the input and render handlers, then the
    // tool and gizmo element classes; Term in the opposite order.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpKernelTool(KxOpKernelViewer* primaryViewer);
    ~KxOpKernelTool() override;

    // The current tool and gizmo mode follow the elements, the cache drops the records of the
    // classes changed; then the change is dispatched as in any document.
    void Dispatch(KxOpStateRegistration* registration, uint32_t flags, int32_t channel,
                  int32_t mode) override;
    virtual void SetCursor(int32_t cursor) = 0;
    // A tool's hint of the cursor it wants (a cursor id); hosts that follow hints override it.
    virtual void SetCursorHint(int32_t) {}
    // The host's text for a picked item's tooltip: non-zero when it filled out, 0 (here) to leave
    // the text to the smart tags.
    virtual int32_t GetTooltipText(void* item, KxUString* out);

    // Page-out notices: a memory sample into the primary viewer's histories at the start and at
    // an end that paged (result non-zero); a page-out is never held back.
    int32_t BeforePageOut() override;
    void AfterPageOut(int32_t result) override;

    // Stores the tool (700 only with a non-empty name) in the tool element and records it in the
    // current viewpoint, inside one edit; the watcher, when given, takes the locks. The current
    // tool changes when the change is dispatched.
    void SetCurrentTool(int32_t tool, const char16_t* name, KxOpStateWatcher* watcher);
    void SetGizmoMode(int32_t mode, KxOpStateWatcher* watcher);
    int32_t GetCurrentTool() const { return m_tool; }
    const char16_t* GetToolName() const { return m_toolName.GetData(); }  // null unless tool 700
    int32_t GetGizmoMode() const { return m_gizmoMode; }

    // The cached record of the class's element, captured against the current scene when missing;
    // null for a negative index or without a current scene.
    KxOpElementRecord* GetElementRecord(int32_t classIndex);
    // Applies the record unless it is the cached one (under a class registration modelled on the
    // given one, else an element-class lock) and caches it; 0 for a record of no class, else the
    // cache's size.
    int32_t ApplyElementRecord(KxOpElementRecord* record, KxOpStateRegistration* registration, int32_t flags);
    int32_t ApplyElementRecords(const KxUPtrVector<KxOpElementRecord>& records,
                                KxOpStateRegistration* registration, int32_t flags);
    int32_t GetCachedRecordCount() const;  // filled slots

    KxOpInputHandlerVector* GetFirstHandlers() { return &m_firstHandlers; }
    KxOpInputHandlerVector* GetSecondHandlers() { return &m_secondHandlers; }
    KxOpRenderHandlerList* GetRenderHandlers() { return &m_renderHandlers; }
    // Deleted with the document; a page-out is unregistered first.
    void AddOwnedWatcher(KxOpStateWatcher* watcher) { m_ownedWatchers.PushBack(watcher); }
    void AddOwnedPageOut(KxUPageOut* pageOut) { m_ownedPageOuts.PushBack(pageOut); }
    int32_t GetOwnedPageOutCount() const { return m_ownedPageOuts.GetLength(); }
    KxUPageOut* GetOwnedPageOut(int32_t index) const { return m_ownedPageOuts[index]; }  // in order added

private:
    void ReadCurrentTool();
    void StoreRecord(KxOpElementRecord* record);
    void ReleaseRecord(int32_t classIndex);
    void ReleaseAllRecords();

    int32_t m_tool = eDefaultTool;
    KxUString m_toolName;
    int32_t m_gizmoMode = -1;
    KxOpInputHandlerVector m_firstHandlers;
    KxOpInputHandlerVector m_secondHandlers;
    KxOpRenderHandlerList m_renderHandlers;
    KxUPtrVector<KxOpStateWatcher> m_ownedWatchers;
    KxUPtrVector<KxUPageOut> m_ownedPageOuts;
    KxUPtrVector<KxOpElementRecord> m_records;  // by class index, one reference per filled slot
    int32_t m_restoring = 0;
};
