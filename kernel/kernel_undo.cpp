// The kernel's undo half: recording element state into the step of the current edit at lock time,
// committing steps into the histories, trimming them, and replaying a step through the same locks
// as an edit, so that the replay records the opposite step.
#include <new>

#include "kernel/auto_lock.h"
#include "kernel/delta_element.h"
#include "kernel/kernel.h"
#include "kernel/undo_token.h"

namespace {

// A lock without an object, or of the class kind, covers the whole element. RecordLockUndo applies
// its once-per-step rule to such locks alone, because a node lock records one object and a second
// lock may name another.
bool IsWholeClassLock(const KxOpStateRegistration* lock) {
    return !lock->object || lock->kind == eKindElementClass;
}

// The lock a replayed record takes: of the recorded kind on its node, fragment or class, with the class's
// bit as its change (a record of an element that did not exist locks the class).
KxOpAutoLock LockForRecord(KxOpKernel* kernel, KxOpElementClass* record, int32_t kind, void* object) {
    // The kind comes from the record's header and decides what object points to, so the casts
    // below hold only for a matching kind.
    switch (kind) {
        case KxOpUndoWriteToken::eKindMask:
            if (record->notifyBit) return KxOpAutoLock::LockMask(kernel, record->notifyBit, nullptr);
            return KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
        case KxOpUndoWriteToken::eKindNode:
            return KxOpAutoLock::LockNode(static_cast<KxOaNode*>(object), kernel, record->notifyBit);
        case KxOpUndoWriteToken::eKindNodeOverride:
            if (KxOpUndoWriteToken::NamesFragments(record))
                return KxOpAutoLock::LockFragment(static_cast<KxOaFragment*>(object), kernel,
                                                  record->notifyBit, nullptr);
            return KxOpAutoLock::LockNodeOverride(static_cast<KxOaNode*>(object), kernel, record->notifyBit,
                                                  nullptr);
        default:
            return KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    }
}

// Slots of elements that were not created are null and are skipped.
void TellAll(KxOpElementVector* table, void (KxOpElement::*told)()) {
    for (int32_t i = 0; i < table->GetLength(); ++i)
        if (KxOpElement* element = (*table)[i]) (element->*told)();
}

}  // namespace

// The holder owns the token, so destroying a kernel with a step still open frees it.
KxOpKernel::UndoToken::~UndoToken() {
    delete token;
}

// Null unless the class carries the delta flag and its element exists and really is a delta
// element; a null record is allowed too. Callers take null as "nothing to do".
KxOpDeltaElement* KxOpKernel::DeltaElementOf(const KxOpElementClass* record) {
    if (!record || !(record->flags & KxOpElementClass::eDeltaElement)) return nullptr;
    return dynamic_cast<KxOpDeltaElement*>(GetElement(record->index));
}

// Runs at lock time, before the holder of the lock edits the element, so the record holds the
// state to go back to. True means a record was written; false also covers locks that need none.
bool KxOpKernel::RecordLockUndo(KxOpStateRegistration* lock, KxOpElementClass* record) {
    // The first recorded lock opens the step. Later locks of the same step add to this token until
    // CommitUndoRecord or DiscardUndo takes it away.
    if (!m_undoToken.token) {
        m_undoToken.token = KxOpUndoWriteToken::Create(&m_undoScratch, this, m_undoMode);
        m_stepName.Assign(m_undoName.GetData() ? m_undoName.GetData()
                          : record->userName   ? record->userName
                                               : u"");
        m_recordedClasses = KxOpElementClassSet();
    }
    // A class that always exists gets its element here if need be, so its record holds a state and
    // not an absence.
    KxOpElement* element = record->flags & KxOpElementClass::eAlwaysExists
                               ? KxOpElementTable::GetOrCreate(GetElementTable(), record->index)
                               : GetElement(record->index);
    // The first whole-class record already holds the state before the step, so later ones would
    // add nothing. A delta element that has a delta for the current mode is exempt and records at
    // each such lock.
    if (IsWholeClassLock(lock) && (record->flags & KxOpElementClass::eUndoOncePerStep)) {
        const KxOpDeltaElement* delta = DeltaElementOf(record);
        if (!delta || !delta->GetDelta(m_undoMode)) {
            m_recordedClasses.Update();
            if (m_recordedClasses.Test(record->index)) return false;
            m_recordedClasses.Set(record->index, true);
        }
    }
    int32_t kind = lock->kind;
    // A class lock on an absent element records the absence, so that undo can remove what the edit
    // creates. A node lock has nothing to record then.
    if (!element) {
        if (kind != eKindElementClass) return false;
        kind = KxOpUndoWriteToken::eKindMissing;
    }
    if (m_undoToken.token->WriteElement(record, element, kind, lock->object)) return true;
    // A step that cannot be written is no step: the whole history goes rather than a part of it.
    DiscardUndo();
    // DiscardUndo has also dropped the open token, so the next lock to be recorded opens a new
    // step.
    return false;
}

void KxOpKernel::TakeDelta(KxOpElementClass* record) {
    if (KxOpDeltaElement* element = DeltaElementOf(record)) element->TakeDelta(m_undoMode);
}

void KxOpKernel::OnLockDelta(KxOpStateRegistration*, KxOpElementClass* record) {
    KxOpDeltaElement* element = DeltaElementOf(record);
    if (!element) return;
    // A pending notify delta takes precedence over the lock delta of the current mode.
    // GetDispatchDelta makes the same choice, so the delta told here is the one watchers get on
    // change.
    KxOpDelta* delta = element->notifyDelta ? element->notifyDelta : element->GetLockDelta(m_undoMode);
    if (!delta) return;
    KxOpElementTableContext context;
    context.className = record->name;
    context.table = GetElementTable();
    context.classIndex = record->index;
    delta->OnLock(this, &context);
}

void KxOpKernel::ClearNotifyDelta(KxOpElementClass* record) {
    if (KxOpDeltaElement* element = DeltaElementOf(record)) element->ClearNotifyDelta();
}

KxOpDelta* KxOpKernel::GetDispatchDelta(KxOpElementClass* record, int32_t channel) {
    const KxOpDeltaElement* element = DeltaElementOf(record);
    if (!element) return nullptr;
    // The lock-taken channel reports the delta of the current mode, not the one prepared for the
    // change notice.
    if (channel == eChannelLockTaken) return element->GetDelta(m_undoMode);
    return element->notifyDelta ? element->notifyDelta : element->GetLockDelta(m_undoMode);
}

// Without an open token the change was not recorded and redo stays as it is. A null record empties
// redo but cannot ask for the whole history to go.
void KxOpKernel::ClearHistoryForChange(KxOpElementClass* record) {
    if (!m_undoToken.token) return;
    ClearRedoHistory();
    if (record && (record->flags & KxOpElementClass::eEditClearsUndo)) DiscardUndo();
}

void KxOpKernel::CommitUndoRecord() {
    // Called at the end of edits, batches and locks alike; the step closes when the last of the
    // three is gone.
    if (m_viewBatchCount > 0 || m_editDepth > 0 || HasEditLock()) return;
    // The edit's undo name, else the name the step opened with.
    KxUString name;
    // Both names are cleared even if no token is open, or the name of an edit that recorded
    // nothing would pass to the next step.
    name.Swap(m_undoName.GetData() ? m_undoName : m_stepName);
    m_undoName.Assign(nullptr);
    m_stepName.Assign(nullptr);
    KxOpUndoWriteToken* token = m_undoToken.token;
    if (!token) return;
    // The member is cleared before Finish takes the token, so DiscardUndo cannot delete it again
    // on failure. The record count is read first for the same reason: the token is not used after
    // Finish.
    m_undoToken.token = nullptr;
    // A step whose locks recorded nothing leaves nothing to undo.
    const bool empty = token->GetRecordCount() == 0;
    bool ok = KxOpUndoWriteToken::Finish(token);
    // Finish adds the object table to the scratch store, so the element record count decides
    // whether there is a step.
    if (ok && !empty && m_undoScratch.HasRecords()) {
        // An undo being replayed records its reverse for redo; normal edits and redo both record
        // for undo.
        KxOpUndoStore* history = m_undoMode == eUndoUndoing ? &m_redoStack : &m_undoStack;
        ok = KxOpUndoStore::PushStep(history, &m_undoScratch, name.GetData());
    }
    m_undoScratch.Clear();
    if (!ok) {
        DiscardUndo();
    } else if (m_undoMode == eUndoNormal) {
        // A replay moves a step from one history to the other and leaves the trimming to normal
        // edits.
        TrimUndo();
    }
}

void KxOpKernel::ClearDeltaHistories() {
    // Table slots and class indices run in parallel, so the slot number serves as class index. A
    // class that is gone gives null, which DeltaElementOf accepts.
    for (int32_t i = 0; i < GetElementTable()->GetLength(); ++i) {
        KxOpDeltaElement* element = DeltaElementOf(KxOpElementClass::Get(i));
        if (!element) continue;
        delete element->undoDelta;
        element->undoDelta = nullptr;
        delete element->redoDelta;
        element->redoDelta = nullptr;
    }
}

void KxOpKernel::ClearUndoHistory() {
    m_undoStack.Clear();
    TellAll(GetElementTable(), &KxOpElement::OnUndoCleared);
}

void KxOpKernel::ClearRedoHistory() {
    // With an empty history the elements are not told, unlike in ClearUndoHistory.
    if (!m_redoStack.HasRecords()) return;
    m_redoStack.Clear();
    TellAll(GetElementTable(), &KxOpElement::OnRedoCleared);
}

void KxOpKernel::DiscardUndo() {
    // The token writes into the scratch store, so it goes first.
    delete m_undoToken.token;
    m_undoToken.token = nullptr;
    m_undoScratch.Clear();
    m_recordedClasses = KxOpElementClassSet();
    m_stepName.Assign(nullptr);
    // Inside an open edit the name stays, for a step that later locks of the same edit may open.
    if (m_editDepth == 0) m_undoName.Assign(nullptr);
    ClearUndoHistory();
    // Cleared directly, not through ClearRedoHistory, so that the elements are told even when redo
    // was empty.
    m_redoStack.Clear();
    TellAll(GetElementTable(), &KxOpElement::OnRedoCleared);
    // The reverses in memory belong to the histories just dropped.
    ClearDeltaHistories();
}

void KxOpKernel::TrimUndo() {
    const uint64_t limit = m_undoLimit > 0 ? uint64_t(m_undoLimit) : 0;
    // The sizes are unsigned, so with a limit of 0 this is never true and both histories are
    // trimmed to nothing.
    if (m_undoStack.GetSize() + m_redoStack.GetSize() < limit) return;
    // Redo is served first and undo gets the rest: with a limit of 1000 and 300 kept for redo,
    // undo may keep 700.
    const uint64_t keptRedo = m_redoStack.Trim(limit);
    m_undoStack.Trim(limit - keptRedo);
}

void KxOpKernel::SetUndoLimit(int32_t bytes) {
    m_undoLimit = bytes;
    TrimUndo();
}

bool KxOpKernel::GetUndoName(KxUString* out) const {
    // While a step is being recorded Replay refuses, so no name is offered either.
    if (m_undoToken.token || !m_undoStack.HasRecords()) {
        out->Assign(nullptr);
        return false;
    }
    return m_undoStack.GetTopName(out);
}

bool KxOpKernel::GetRedoName(KxUString* out) const {
    if (m_undoToken.token || !m_redoStack.HasRecords()) {
        out->Assign(nullptr);
        return false;
    }
    return m_redoStack.GetTopName(out);
}

bool KxOpKernel::Undo() {
    return Replay(&m_undoStack, eUndoUndoing);
}

bool KxOpKernel::Redo() {
    return Replay(&m_redoStack, eUndoRedoing);
}

bool KxOpKernel::UndoDiscardRedo() {
    // The undo has just pushed its reverse onto redo; the clear below drops it along with older
    // redo steps.
    if (!Undo()) return false;
    ClearRedoHistory();
    return true;
}

bool KxOpKernel::Replay(KxOpUndoStore* stack, int32_t mode) {
    // A refusal leaves the histories and the document as they were. An open token refuses because
    // the replay's locks would record into that unfinished step.
    if (IsUndoSuspended() || !stack->HasRecords() || m_undoToken.token || m_undoMode != eUndoNormal)
        return false;
    // Set before the first lock: the token is created with this mode and CommitUndoRecord picks
    // the target history by it.
    m_undoMode = mode;
    m_replaying = 1;
    KxUString name;
    // Read before the Pop; BeginEdit then gives the opposite step the same name.
    stack->GetTopName(&name);
    KxOpUndoStore scratch;
    // A step that does not decompress fails the replay: it is dropped all the same.
    bool ok = KxOpUndoStore::ExtractStep(stack, &scratch);
    stack->Pop();
    BeginProgress(false, nullptr, nullptr);
    BeginEdit(name.GetData());
    KxOpUndoReadToken* token = KxOpUndoReadToken::Create(&scratch, this, mode);
    // Records come back newest first, so several records of one element end at its oldest state.
    while (ok && token->HasRecords()) {
        KxOpElementClass* record;
        int32_t kind;
        void* object;
        if (!token->ReadHeader(&record, &kind, &object)) {
            ok = false;
            break;
        }
        // Taking the lock records the present state before Apply overwrites it. The lock ends with
        // each pass, so none is held when EndEdit commits.
        KxOpAutoLock lock = LockForRecord(this, record, kind, object);
        ok = lock.GetRegistration() && token->Apply(GetElementTable(), record, object, kind);
    }
    delete token;
    if (ok) {
        // The models' scenes are rebuilt as by a normal edit, outside the replay's mode.
        m_undoMode = eUndoNormal;
        RefreshModelScenes();
        // The commit in EndEdit still needs the replay's mode to choose the history.
        m_undoMode = mode;
    }
    EndEdit();
    EndProgress();
    m_undoMode = eUndoNormal;
    m_replaying = 0;
    // Records applied before the failure stay applied, so the remaining steps no longer fit the
    // document and are dropped.
    if (!ok) DiscardUndo();
    return ok;
}
