// The program's engine document. The idle timer is an event handler owned by the document: a tick
// runs the burst of idle steps that a hidden window's WM_TIMER would, stopping at the first event
// that waits for the program.
#include "win32/document.h"

#include <wx/app.h>
#include <wx/event.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/global_props.h"
#include "kernel/kernel_progress.h"
#include "kernel/kernel_viewer.h"
#include "kernel/option_access.h"
#include "kernel/progress.h"
#include "runtime/dict.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/usage_report.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/option_groups.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "win32/application.h"
#include "win32/event_peek.h"
#include "win32/mfc_callback.h"
#include "win32/renderer_manager.h"

// The document's idle timer: id 1, every 500 ms, for the document's whole life.
class KxOwDocumentIdleWindow : public wxEvtHandler {
public:
    enum : int32_t { eTimerId = 1, eIntervalMs = 500 };

    explicit KxOwDocumentIdleWindow(KxOwDocument* document) : m_document(document), m_timer(this, eTimerId) {
        Bind(wxEVT_TIMER, &KxOwDocumentIdleWindow::OnTimer, this, eTimerId);
    }
    ~KxOwDocumentIdleWindow() override { m_timer.Stop(); }
    KxOwDocumentIdleWindow(const KxOwDocumentIdleWindow&) = delete;
    KxOwDocumentIdleWindow& operator=(const KxOwDocumentIdleWindow&) = delete;

    bool Start() { return m_timer.Start(eIntervalMs, wxTIMER_CONTINUOUS); }

private:
    void OnTimer(wxTimerEvent&) { KxOwDocumentIdleWndProc(m_document); }

    KxOwDocument* m_document;  // the owner
    wxTimer m_timer;
};

namespace {

// The change count of interface.display.graphics that the renderer was last checked for, and the
// renderer manager's start that defined the set; shared by every document, as the renderer choice
// is. A set defined anew counts as changed even where its count repeats the old one's.
uint32_t g_checkedGraphicsGeneration = 0;
int32_t g_checkedGraphicsChange = -1;

}  // namespace

KxOwDocument::KxOwDocument(KxOpKernelViewer* primaryViewer, bool loadAvatars)
    : KxOmWin32KernelEx(primaryViewer, loadAvatars) {
    CreateStandardTools();
    if (KxOwApplication::GetIdleWindows()) CreateIdleWindow();
    if (KxOwApplication* application = KxOwApplication::Get()) application->AddDocument(this);
    BindDocumentOptionSets();
}

KxOwDocument::~KxOwDocument() {
    ClearSceneRecord(GetSceneSet(), GetScene());
    // A render window may leave the list while it is detached.
    while (!m_viewers.IsEmpty()) {
        KxOpKernelViewer* viewer = m_viewers.GetAt(m_viewers.GetLength() - 1);
        m_viewers.EraseAt(m_viewers.GetLength() - 1);
        if (viewer->GetKernel() == this) viewer->DetachKernel();
    }
    m_idleWindow.reset();
    ReleaseTools();
    if (KxOwApplication* application = KxOwApplication::Get()) application->RemoveDocument(this);
}

void KxOwDocument::CreateIdleWindow() {
    // wx times nothing without an application; a timer that does not start leaves no idle work.
    if (!wxTheApp) return;
    auto window = std::make_unique<KxOwDocumentIdleWindow>(this);
    if (window->Start()) m_idleWindow = std::move(window);
}

void KxOwDocumentIdleWndProc(KxOwDocument* document) {
    if (!document || document->GetBusyDepth() > 0) return;
    if (KxOwApplication* application = KxOwApplication::Get()) application->IncrementChangeCount();
    while (!KxOwIsEventWaiting() && document->Idle() != 0) {
    }
}

KxOpProgress* KxOwDocument::CreateProgress(const char16_t* text, const char16_t* title) {
    KxOwMfcCB* callback = KxOwMfcCB::GetCurrent();
    KxOpProgress* progress = callback ? callback->CreateProgress(text, title) : new KxOpDummyProgress;
    if (auto* kernelProgress = dynamic_cast<KxOpKernelProgress*>(progress)) kernelProgress->SetKernel(this);
    return progress;
}

void KxOwDocument::DestroyProgress(KxOpProgress* progress) {
    if (KxOwMfcCB* callback = KxOwMfcCB::GetCurrent())
        callback->ReleaseProgress(progress);
    else
        delete progress;
}

void KxOwDocument::GetViewers(KxUPtrVector<KxOpKernelViewer>* out) {
    out->Resize(0);
    for (int32_t i = 0; i < m_viewers.GetLength(); ++i) out->PushBack(m_viewers.GetAt(i));
}

void KxOwDocument::AddViewer(KxOpKernelViewer* viewer) {
    if (!viewer || m_viewers.IndexOf(viewer) >= 0) return;
    m_viewers.PushBack(viewer);
    // The options reach viewers only when they change: a joining one takes them now, or it would
    // draw without its highlight appearances until the next change.
    viewer->ApplyOptions();
}

void KxOwDocument::RemoveViewer(KxOpKernelViewer* viewer) {
    const int32_t index = m_viewers.IndexOf(viewer);
    if (index >= 0) m_viewers.EraseAt(index);
}

void KxOwDocument::ApplyDisplayOptions() {
    if (GetPrimaryViewer()) {
        bool found = false;
        int32_t change = -1;
        {
            KxUOptionGlobalLock lock;
            if (const KxUOptionSet* set = KxUOptionSet::FindGlobalSubSet(kKxOwGraphicsSet)) {
                found = true;
                change = set->GetChangeCount();
            }
        }
        const uint32_t generation = KxOwRendererManager::GetGeneration();
        if (found && (change != g_checkedGraphicsChange || generation != g_checkedGraphicsGeneration)) {
            ExtensionHook();
            g_checkedGraphicsChange = change;
            g_checkedGraphicsGeneration = generation;
        }
    }
    SetUndoLimit(KxOpGlobalProps::GetUndoBufferSize());
    KxOmWin32KernelEx::ApplyOptions();
}

void KxOwDocument::BeforeViewerHierarchyRebuild(KxOpKernelViewer* viewer) {
    if (KxOwMfcCB* callback = KxOwMfcCB::GetCurrent()) callback->BeginLongUpdate(viewer);
}

void KxOwDocument::AfterViewerHierarchyRebuild(KxOpKernelViewer* viewer) {
    if (KxOwMfcCB* callback = KxOwMfcCB::GetCurrent()) callback->EndLongUpdate(viewer);
}

uintptr_t KxOwDocument::ApplicationRequest(uintptr_t a, uintptr_t b, uintptr_t c) {
    KxOwMfcCB* callback = KxOwMfcCB::GetCurrent();
    return callback ? callback->Request(a, b, c) : 0;
}

uintptr_t KxOwDocument::ApplicationNotify(uintptr_t a, uintptr_t b, uintptr_t c) {
    if (KxOwMfcCB* callback = KxOwMfcCB::GetCurrent()) callback->Notify(a, b, c);
    return 0;
}

void KxOwDocument::SetGraphicsSystem(int32_t system) {
    KxOaWriteEnum(kKxOwGraphicsSystemOption, kKxOwGraphicsSystemType, system);
    ApplyDisplayOptions();
}

int32_t KxOwDocument::GetGraphicsSystem() {
    return KxOpReadEnum(kKxOwGraphicsSystemOption);
}

void KxOwDocument::SelectSameType() {
    KxOaPartition* root = GetScene();
    if (!root) return;
    // wx shows no cursor without an application.
    std::unique_ptr<wxBusyCursor> busy;
    if (wxTheApp) busy = std::make_unique<wxBusyCursor>();
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    if (!record) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, this, 0, nullptr);
    auto* element =
        dynamic_cast<KxOpSelectionElement*>(GetElementForEdit(record->index, lock.GetRegistration()));
    if (!element) return;
    KxOpSelection& selection = element->EditSelection();

    KxUDict types;
    KxUDict::NewStringDict(&types);
    // Sorted for a search without hashing: most runs start from one or a few selected paths.
    std::vector<const KxOaInstanceLink*> selected;
    selected.reserve(size_t(selection.GetCount()));
    for (int32_t i = 0; i < selection.GetCount(); ++i) {
        KxOaInstanceLink* link = selection.GetPath(i);
        selected.push_back(link);
        const char* type = link && link->node ? link->node->GetTypeName() : nullptr;
        if (type && *type) types.AddString(type, nullptr);
    }
    std::sort(selected.begin(), selected.end(), std::less<const KxOaInstanceLink*>());
    if (!types.IsEmpty()) {
        int32_t model = -1;
        KxOaPath path;
        // Nodes of one class answer the same text: a repeated answer is not looked up again.
        const char* lastType = nullptr;
        bool lastWanted = false;
        for (KxOaLinkIterator it(root->GetFirstLink()); it.current; it.Next()) {
            model = ModelIndexInWalk(it, model, &path);
            if (model < 0) continue;
            const char* type = it.current->node->GetTypeName();
            if (type != lastType) {
                lastType = type;
                lastWanted = type && *type && types.FindString(type, nullptr);
            }
            // The walk meets each occurrence once: only the selection it started from can repeat one.
            // Added while its node is at hand, which the selection's watch reads.
            if (lastWanted && !std::binary_search(selected.begin(), selected.end(), it.current,
                                                  std::less<const KxOaInstanceLink*>()))
                selection.AddPath(it.current, true);
        }
    }
    KxUDict::DestroyStringDictFreeingKeys(&types);
}

namespace {

bool HasSelectedPath(KxOpKernel* kernel) {
    const KxOpSelection* selection = kernel->GetSelection();
    return selection && selection->GetCount() > 0;
}

void CopyPaths(const KxOpSelection* selection, KxUPtrVector<KxOaInstanceLink>* out) {
    out->Resize(0);
    for (int32_t i = 0; selection && i < selection->GetCount(); ++i) out->PushBack(selection->GetPath(i));
}

}  // namespace

bool KxOwDocument::HandlesCommand(int32_t id) {
    switch (id) {
        case eCommandHideSelection:
        case eCommandIsolateSelection:
        case eCommandShowAll:
        case eCommandResetSelection:
        case eCommandInvertSelection:
        case eCommandPublishExe:
        case eCommandShowSelection:
        case eCommandZoomToSelection:
        case eCommandSelectSameType:
            return true;
        default:
            return false;
    }
}

bool KxOwDocument::IsCommandEnabled(int32_t id) {
    switch (id) {
        case eCommandResetSelection:
        case eCommandSelectSameType:
        case eCommandHideSelection:
        case eCommandIsolateSelection:
        case eCommandShowSelection:
        case eCommandZoomToSelection:
            return HasSelectedPath(this);
        default:
            return HandlesCommand(id);
    }
}

const char16_t* KxOwDocument::RunCommand(int32_t id) {
    const char16_t* key = nullptr;
    KxUPtrVector<KxOaInstanceLink> paths;
    switch (id) {
        case eCommandResetSelection:
            ClearSelection();
            key = u"Reset Selection";
            break;
        case eCommandInvertSelection:
            InvertSelection();
            key = u"Invert Selection";
            break;
        case eCommandSelectSameType:
            SelectSameType();
            key = u"Select Same Type";
            break;
        case eCommandHideSelection:
        case eCommandShowSelection:
            CopyPaths(GetSelection(), &paths);
            if (paths.IsEmpty()) return nullptr;
            SetHidden(paths, id == eCommandHideSelection);
            key = id == eCommandHideSelection ? u"Hide Selection" : u"Show Selection";
            break;
        case eCommandIsolateSelection:
            // What is hidden by one isolate is shown by the next.
            CopyPaths(GetSelection(), &paths);
            Complement(&paths);
            if (paths.IsEmpty()) return nullptr;
            SetHidden(paths, !AllHaveFlag(paths, 0x1));
            key = u"Isolate Selection";
            break;
        case eCommandZoomToSelection:
            if (!HasSelectedPath(this)) return nullptr;
            ZoomToSelection(GetSelection());
            key = u"ZoomTo Selection";
            break;
        case eCommandShowAll:
            ShowAll();
            key = u"Show All";
            break;
        default:
            return nullptr;
    }
    KxUUsageReport::RecordEvent(key);
    return key;
}
