// The tool layer of the document: current tool and gizmo mode with their elements, the input and
// render handler lists, owned watchers and page-outs, and the element-record cache.
#include "kernel/kernel_tool.h"

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/element_record.h"
#include "kernel/kernel_viewer.h"
#include "kernel/state_watcher.h"
#include "runtime/component.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "storage/object_stream.h"
#include "tools/render_handler.h"
#include "viewer/viewpoint.h"

namespace {

KxUComponent g_kernel_tool_component;

// The tool a viewpoint records: the view tools, else none.
int32_t ViewpointToolOf(int32_t tool) {
    // Both ends of the range count: 400 and 612 stay as they are, while 1 and 700 become 0.
    return tool == 0 || (tool >= 400 && tool <= 612) ? tool : 0;
}

bool SameToolName(const char16_t* a, const char16_t* b) {
    // A null name equals an empty one: with one side null, the other's first character is compared
    // with 0.
    if (!a || !b) return (a ? *a : 0) == (b ? *b : 0);
    for (; *a && *a == *b; ++a, ++b) {
    }
    // The loop stops at the end of a or at the first difference, so "ab" against "abc" compares
    // the terminator with 'c' and fails.
    return *a == *b;
}

// The document's element of the class changed by change: under the watcher's own class watch
// when a watcher is given, else under a class lock; a refused lock or watch changes nothing.
template <typename Element, typename Change>
void EditElement(KxOpKernel* kernel, KxOpStateWatcher* watcher, Change change) {
    KxOpElementClass* record = Element::GetClass();
    auto apply = [&](KxOpStateRegistration* lock) {
        // The cast relies on the element stored under this index being an Element. A null answer
        // skips the change.
        if (auto* element = static_cast<Element*>(kernel->GetElementForEdit(record->index, lock)))
            change(element);
    };
    if (watcher) {
        if (!watcher->BeginWatch(eKindElementClass, 0, record)) return;
        apply(watcher->GetLockRegistration());
        watcher->EndWatch(1, 0);
        return;
    }
    // Lives until the function returns, so the change is made under the lock and the release comes
    // after it.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    if (lock.GetRegistration()) apply(lock.GetRegistration());
}

}  // namespace

void KxOpToolElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpToolElement&>(other);
    tool = source.tool;
    name.Assign(source.name.GetData());
}

void KxOpToolElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream* stream = context.GetStream();
    const int32_t version = stream->schemaVersion;
    int32_t stored = tool;
    // For a stream of version 118, both -1 and a navigation tool are stored as 0; from 119 on they
    // are stored unchanged.
    if (version < eNavigationToolsVersion && (tool == eNoTool || KxOpInputEnum::IsNavigationTool(tool)))
        stored = 0;
    if (version < eNamedToolVersion && tool == eNamedTool) stored = 0;
    stream->WriteInt32Value(stored);
    // Must match the condition in Read, or the reader would take the name's bytes for the next
    // value. A version 300 stream gets 0 for tool 700 and no name.
    if (version >= eNamedToolVersion && tool == eNamedTool) stream->WriteWideString(name.GetData());
}

void KxOpToolElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    const int32_t version = stream->schemaVersion;
    tool = stream->ReadInt32();
    // Reverses what Write does for old streams, where 0 also stood for -1.
    if (version < eNavigationToolsVersion && tool == 0) tool = eNoTool;
    KxUString none;
    // Empties a name left from earlier use of this element, since the stream holds one only for
    // tool 700.
    name.Swap(none);
    if (version >= eNamedToolVersion && tool == eNamedTool) stream->ReadWideString(name);
    // Checked after both reads, as either can fail; a name read halfway is dropped along with the
    // tool.
    if (stream->error != 0) {
        tool = eNoTool;
        KxUString cleared;
        name.Swap(cleared);
    }
}

void KxOpGizmoElement::CopyFrom(const KxOpElement& other) {
    mode = static_cast<const KxOpGizmoElement&>(other).mode;
}

void KxOpGizmoElement::Write(KxOpElementWriteContext& context, int32_t) {
    context.GetStream()->WriteInt32Value(mode);
}

void KxOpGizmoElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    mode = stream->ReadInt32();
    // Falls back to the value a new element has, so a failed read does not leave an arbitrary
    // mode.
    if (stream->error != 0) mode = -1;
}

void KxOpKernelTool::Init() {
    // A false answer skips the rest. Term has the same gate, so the modules below are brought up
    // and taken down in pairs.
    if (!KxUComponent::Init(&g_kernel_tool_component, "KxOpKernelTool")) return;
    KxOpKernel::Init();
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
    KxOpToolElement::Init();
    KxUString userName;
    // Comes after the element's Init because it needs the registered class. Without a string in
    // the resources the class keeps the name it was registered with.
    if (KxUResource::LookUpString(KxOpToolElement::kClassName, &userName) && userName.GetData())
        KxOpElementClass::SetUserName(KxOpToolElement::GetClass()->index, userName.GetData());
    KxOpGizmoElement::Init();
}

void KxOpKernelTool::Term() {
    if (!KxUComponent::Term(&g_kernel_tool_component)) return;
    KxOpGizmoElement::Term();
    KxOpToolElement::Term();
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
    KxOpKernel::Term();
}

int32_t KxOpKernelTool::GetTooltipText(void*, KxUString*) {
    return 0;
}

int32_t KxOpKernelTool::IsInitialised() {
    // A count rather than a flag: callers should test it for non-zero.
    return g_kernel_tool_component.initCount;
}

KxOpKernelTool::KxOpKernelTool(KxOpKernelViewer* primaryViewer) : KxOpKernel(primaryViewer) {
    KxUPageOut::RegisterObserver(this);
}

KxOpKernelTool::~KxOpKernelTool() {
    // Done first so that no page-out notice reaches a document that is partly torn down.
    KxUPageOut::UnregisterObserver(this);
    // Deleted here, while the KxOpKernel part of the object still exists for the watchers to deal
    // with.
    for (int32_t i = 0; i < m_ownedWatchers.GetLength(); ++i) delete m_ownedWatchers[i];
    m_ownedWatchers.Resize(0);
    for (int32_t i = 0; i < m_ownedPageOuts.GetLength(); ++i) {
        KxUPageOut::Unregister(m_ownedPageOuts[i]);
        delete m_ownedPageOuts[i];
    }
    m_ownedPageOuts.Resize(0);
    ReleaseAllRecords();
}

int32_t KxOpKernelTool::BeforePageOut() {
    if (KxOpKernelViewer* viewer = GetPrimaryViewer()) viewer->SampleMemory();
    return 0;
}

void KxOpKernelTool::AfterPageOut(int32_t result) {
    if (result == 0) return;
    if (KxOpKernelViewer* viewer = GetPrimaryViewer()) viewer->SampleMemory();
}

void KxOpKernelTool::SetCurrentTool(int32_t tool, const char16_t* name, KxOpStateWatcher* watcher) {
    KxOpElementClass* toolClass = KxOpToolElement::GetClass();
    if (!toolClass) return;
    if (tool == eNamedTool) {
        if (!name || !*name) return;
    } else {
        // Other tools carry no name, so one passed by the caller is dropped and the element's
        // stored name is emptied too.
        name = nullptr;
    }
    // Compares with the tool last read back by Dispatch. 405 after 405 stops here; 700 "a" after
    // 700 "b" goes on.
    if (tool == m_tool && (tool != eNamedTool || SameToolName(name, m_toolName.GetData()))) return;
    BeginEdit(nullptr);
    EditElement<KxOpToolElement>(this, watcher, [&](KxOpToolElement* element) {
        element->tool = tool;
        element->name.Assign(name);
    });
    const int32_t recorded = ViewpointToolOf(tool);
    // Entered when the viewpoint has no tool yet or another one. Going from tool 1 to 700 leaves
    // it alone if it already records 0, since both map to 0.
    if (KxNvViewPoint* viewpoint = GetCurrentViewpoint();
        viewpoint && (!viewpoint->Has(KxNvViewPoint::eTool) || viewpoint->tool != recorded)) {
        if (watcher) {
            if (watcher->BeginWatch(eKindMask, KxOpChangeFlags::eCurrentView, nullptr))
                watcher->EndWatch(1, 0);
        } else {
            KxOpAutoLock announce = KxOpAutoLock::LockMask(this, KxOpChangeFlags::eCurrentView, nullptr);
        }
        viewpoint->mask |= KxNvViewPoint::eTool;
        viewpoint->tool = recorded;
    }
    EndEdit();
}

void KxOpKernelTool::SetGizmoMode(int32_t mode, KxOpStateWatcher* watcher) {
    KxOpElementClass* gizmoClass = KxOpGizmoElement::GetClass();
    // m_gizmoMode is compared but not set here: Dispatch reads it back from the element, so undo
    // and redo take the same path as a direct change.
    if (!gizmoClass || mode == m_gizmoMode) return;
    BeginEdit(nullptr);
    EditElement<KxOpGizmoElement>(this, watcher, [&](KxOpGizmoElement* element) { element->mode = mode; });
    EndEdit();
}

// Picks the element's tool first, then a non-zero tool of the current viewpoint, then the default.
// With -1 in the element, a viewpoint tool of 405 gives 405 and a viewpoint tool of 0 gives 1; an
// element that stores 0 gives 0.
void KxOpKernelTool::ReadCurrentTool() {
    const KxOpElementClass* toolClass = KxOpToolElement::GetClass();
    const auto* element = toolClass ? static_cast<KxOpToolElement*>(GetElement(toolClass->index)) : nullptr;
    int32_t tool = eDefaultTool;
    if (element && element->tool != KxOpToolElement::eNoTool) {
        tool = element->tool;
    } else if (const KxNvViewPoint* viewpoint = GetCurrentViewpoint();
               viewpoint && viewpoint->Has(KxNvViewPoint::eTool) && viewpoint->tool != 0) {
        tool = viewpoint->tool;
    }
    KxUString name;
    // A named tool is of no use without its name, which only the element holds; if that is missing
    // or empty the tool becomes 0.
    if (tool == eNamedTool) {
        if (element && element->name.GetLength() > 0)
            name.Assign(element->name.GetData());
        else
            tool = 0;
    }
    m_tool = tool;
    // For tools other than 700 the local name is still empty, so the swap also clears the previous
    // name.
    m_toolName.Swap(name);
}

void KxOpKernelTool::Dispatch(KxOpStateRegistration* registration, uint32_t flags, int32_t channel,
                              int32_t mode) {
    // Without a registration the kind is -1, which matches no kind: such a change is judged by its
    // flags alone.
    const int32_t kind = registration ? registration->kind : -1;
    const KxOpElementClass* changed = kind == eKindElementClass ? registration->elementClass : nullptr;
    // A change to a single object does not count as document-wide, even with an eContent3 bit set.
    const bool documentWide = kind != eKindObject && (flags & KxOpChangeFlags::eContent3);
    // Runs before the base class dispatches, so a listener that asks for the current tool or gizmo
    // mode during its notice gets the new value.
    if (documentWide || (changed && changed == KxOpToolElement::GetClass())) ReadCurrentTool();
    if (documentWide || (changed && changed == KxOpGizmoElement::GetClass())) {
        const KxOpElementClass* gizmoClass = KxOpGizmoElement::GetClass();
        const auto* element =
            gizmoClass ? static_cast<KxOpGizmoElement*>(GetElement(gizmoClass->index)) : nullptr;
        m_gizmoMode = element ? element->mode : -1;
    }
    // ApplyElementRecord sets m_restoring while its own change is dispatched, so that change does
    // not empty the cache it is about to fill.
    if (!m_restoring && !m_records.IsEmpty()) {
        if (kind == eKindElementClass) {
            if (changed) ReleaseRecord(changed->index);
        } else if (documentWide) {
            ReleaseAllRecords();
        } else if (kind != eKindObject) {
            // Drops one class per set bit: flags of 0x2 release the record of bit 1 only.
            // ReleaseRecord ignores a negative index or one beyond the cache.
            for (int32_t bit = 0; bit < 32; ++bit)
                if (flags & (1u << bit)) ReleaseRecord(GetClassOfBit(bit));
        }
    }
    KxOpKernel::Dispatch(registration, flags, channel, mode);
}

// Files the record under its own class index, which must not be negative. The cache grows to index
// + 1 slots, and the code counts on new slots being null.
void KxOpKernelTool::StoreRecord(KxOpElementRecord* record) {
    const int32_t index = record->classIndex;
    if (index >= m_records.GetLength()) m_records.Resize(index + 1);
    if (m_records[index] == record) return;
    // The new reference is taken and the slot filled before the old record is released, so the
    // slot never points to a record already given up.
    record->AddRef();
    KxOpElementRecord* previous = m_records[index];
    m_records[index] = record;
    if (previous) previous->Release();
}

void KxOpKernelTool::ReleaseRecord(int32_t classIndex) {
    if (classIndex < 0 || classIndex >= m_records.GetLength()) return;
    KxOpElementRecord* record = m_records[classIndex];
    // Cleared before the release for the same reason.
    m_records[classIndex] = nullptr;
    if (record) record->Release();
}

void KxOpKernelTool::ReleaseAllRecords() {
    for (int32_t i = 0; i < m_records.GetLength(); ++i) ReleaseRecord(i);
    m_records.Resize(0);
}

// Differs from the vector's length, which is the highest stored index plus one: a lone record of
// class 7 means 8 slots and a count of 1.
int32_t KxOpKernelTool::GetCachedRecordCount() const {
    int32_t count = 0;
    for (int32_t i = 0; i < m_records.GetLength(); ++i)
        if (m_records[i]) ++count;
    return count;
}

KxOpElementRecord* KxOpKernelTool::GetElementRecord(int32_t classIndex) {
    if (classIndex < 0 || !GetScene()) return nullptr;
    // The pointer belongs to the cache. A caller that keeps it past the next change of the class
    // needs a reference of its own.
    if (classIndex < m_records.GetLength() && m_records[classIndex]) return m_records[classIndex];
    auto* record = new KxOpElementRecord;
    KxOaNode* root = GetCurrentSceneRoot();
    // Without a scene root the scene itself serves as the node. Capture has to come before
    // StoreRecord, which files the record by its classIndex.
    record->Capture(root ? root : static_cast<KxOaNode*>(GetScene()), GetElement(classIndex), classIndex);
    StoreRecord(record);
    return record;
}

int32_t KxOpKernelTool::ApplyElementRecord(KxOpElementRecord* record, KxOpStateRegistration* registration,
                                           int32_t flags) {
    if (!record) return 0;
    const int32_t index = record->classIndex;
    // Dispatch drops a record when its class changes, so one still cached matches the document and
    // need not be applied again.
    if (index >= 0 && index < m_records.GetLength() && m_records[index] == record)
        return m_records.GetLength();
    KxOpElementClass* elementClass = KxOpElementClass::Get(index);
    if (!elementClass) return 0;
    m_restoring = 1;
    if (registration) {
        if (KxOpStateRegistration* held =
                WatchElementClass(elementClass, eChannelEdit, registration->notify, 0)) {
            const int32_t applied = record->Apply(this, held, flags);
            // Passes on the caller's flags if Apply changed something, else 0.
            FireChange(held, applied ? registration->flags : 0);
            Release(held);
        }
    } else {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(elementClass, this, 0, nullptr);
        if (lock.GetRegistration()) record->Apply(this, lock.GetRegistration(), flags);
    }
    // Reset after the registration or lock of either branch is gone, so a change dispatched by the
    // release is still covered.
    m_restoring = 0;
    StoreRecord(record);
    return m_records.GetLength();
}

// Answers for the last record alone: a null one at the end gives 0 even if earlier ones were
// applied, and an empty list gives 0. Records of classes 3 and 7 put into an empty cache give 4,
// then 8, and 8 is returned.
int32_t KxOpKernelTool::ApplyElementRecords(const KxUPtrVector<KxOpElementRecord>& records,
                                            KxOpStateRegistration* registration, int32_t flags) {
    int32_t answer = 0;
    for (int32_t i = 0; i < records.GetLength(); ++i)
        answer = ApplyElementRecord(records[i], registration, flags);
    return answer;
}
