/*
 * Keeps a document's current selection as a kernel element and runs its edits under one lock. The
 * element stores a locator scope, which is streamed through a path table or, in undo records, as
 * child-index paths. Editors form a stack through g_open_editor, so a nested one for the same
 * document borrows the outer element instead of locking again.
 */
#include "selection/selection_element.h"

#include "kernel/element_context.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "scene/path_index_table.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_selection_element_component;
// The innermost editor still open.
KxOpSelectionEditor* g_open_editor;
KxOpElementClass* g_selection_class;

KxOpElement* CreateSelectionElement() {
    return new KxOpSelectionElement;
}

// Streams without a path table can carry only empty selections: every link is unknown to it.
const KxOaPathIndexTable& TableOf(const KxOpElementRWContext& context, KxOaPathIndexTable& empty) {
    // The caller supplies the empty table, so the returned reference stays valid while the
    // caller's local lives.
    return context.pathTable ? *context.pathTable : empty;
}

// Undo records number no path table: their selections travel as child-index paths.
bool IsUndoRecord(const KxOpElementRWContext& context) {
    return context.purpose == KxOpElementRWContext::ePurposeUndo ||
           context.purpose == KxOpElementRWContext::ePurposeUndoReplay ||
           context.purpose == KxOpElementRWContext::ePurposeRedoReplay;
}

}  // namespace

void KxOpSelectionElement::Init() {
    // Only a call for which the component reports a real start goes on; the base element and the
    // selection come up before the class is registered.
    if (!KxUComponent::Init(&g_selection_element_component, "KxOpSelectionElement")) return;
    KxOpElement::Init();
    KxOpSelection::Init();
    g_selection_class = KxOpElementClass::Register("KxOpSelectionElement", u"", eClassFlags,
                                                   CreateSelectionElement, eNotifyBit, 0);
}

void KxOpSelectionElement::Term() {
    if (!KxUComponent::Term(&g_selection_element_component)) return;
    // Undoes Init in reverse. With the pointer null, Find answers null instead of using an
    // unregistered class's index.
    KxOpElementClass::Unregister(g_selection_class);
    g_selection_class = nullptr;
    KxOpSelection::Term();
    KxOpElement::Term();
}

int32_t KxOpSelectionElement::IsInitialised() {
    return g_selection_element_component.initCount;
}

KxOpElementClass* KxOpSelectionElement::GetClass() {
    return g_selection_class;
}

KxOpSelection* KxOpSelectionElement::Find(KxOpState* document) {
    if (!document || !g_selection_class) return nullptr;
    auto* element = dynamic_cast<KxOpSelectionElement*>(document->GetElement(g_selection_class->index));
    return element ? &element->GetSelection() : nullptr;
}

void KxOpSelectionElement::CopyFrom(const KxOpElement& other) {
    m_scope.Assign(static_cast<const KxOpSelectionElement&>(other).m_scope);
}

void KxOpSelectionElement::GetLocator(KxOpFindLocator* out) const {
    // Exactly one half of out is filled and the other emptied, so nothing out held before can mix
    // with the result.
    if (m_scope.HasPaths()) {
        out->GetSelection().Clear();
        out->CopyPathsFrom(m_scope);
    } else {
        out->ClearPaths();
        out->GetSelection().Assign(m_scope.GetSelection());
    }
}

bool KxOpSelectionElement::SetLocator(const KxOpFindLocator& locator, KxOpState* kernel) {
    // The locator is stored before it is resolved, so a false answer does not bring the former
    // scope back.
    m_scope.Assign(locator);
    return m_scope.ResolveScope(kernel);
}

void KxOpSelectionElement::Write(KxOpElementWriteContext& context, int32_t) {
    if (IsUndoRecord(context)) {
        m_scope.WriteByPaths(*context.GetStream());
        return;
    }
    KxOaPathIndexTable empty;
    m_scope.WriteBinary(*context.GetStream(), TableOf(context, empty));
}

void KxOpSelectionElement::Read(KxOpElementReadContext& context, int32_t) {
    // Must branch on the same test as Write, since the two forms are not interchangeable.
    if (IsUndoRecord(context)) {
        m_scope.ReadByPaths(*context.GetStream(), context.sceneRoot);
        return;
    }
    KxOaPathIndexTable empty;
    m_scope.ReadBinary(*context.GetStream(), TableOf(context, empty));
}

void KxOpSelectionElement::ApplyModelAction(KxOpModelAction& action) {
    m_scope.GetSelection().FilterByAction(action);
}

KxOpSelectionEditor::KxOpSelectionEditor(KxOpState* kernel, uint32_t lockFlags)
    : m_kernel(kernel), m_enclosing(g_open_editor) {
    // Joins the stack before any early return, so the destructor can pop it even when no element
    // was obtained.
    g_open_editor = this;
    for (KxOpSelectionEditor* outer = m_enclosing; outer; outer = outer->m_enclosing) {
        // Passes over editors of other documents and those that got no element. With editors open
        // for document A, then B, a third for A skips B's and shares the element of the first.
        if (outer->m_kernel != kernel || !outer->m_element) continue;
        m_element = outer->m_element;
        m_selection = &m_element->EditSelection();
        return;
    }
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    if (!record || !kernel) return;
    m_lock.reset(new KxOpAutoLock(KxOpAutoLock::LockElementClass(record, kernel, lockFlags, nullptr)));
    // On refusal both pointers stay null, which is how callers learn that nothing may be edited.
    if (!m_lock->GetRegistration()) return;
    m_element = dynamic_cast<KxOpSelectionElement*>(
        kernel->GetElementForEdit(record->index, m_lock->GetRegistration()));
    if (m_element) m_selection = &m_element->EditSelection();
}

KxOpSelectionEditor::~KxOpSelectionEditor() {
    // The lock closes while this editor is still the innermost, so an editor opened by a watcher
    // during the notice nests under it. Left to member destruction, the lock would close only
    // after the stack was popped. Restoring m_enclosing requires editors to end in the reverse
    // order of their opening.
    m_lock.reset();
    g_open_editor = m_enclosing;
}
