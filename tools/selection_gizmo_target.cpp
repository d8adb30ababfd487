/*
 * Turns the drag of a gizmo into moves of the selected links, asking the kernel for the selection
 * at each call rather than keeping it. Drag receives the whole delta since BeginDrag, so m_shown
 * remembers what has been applied and only the difference goes to MoveSelection. EndDrag takes
 * that preview off again, while Commit makes the lasting move through the kernel and leaves
 * m_shown alone.
 */
#include "tools/selection_gizmo_target.h"

#include "kernel/kernel_ex.h"
#include "kernel/state.h"
#include "scene/core_shape.h"
#include "selection/selection.h"
#include "tools/gizmo_tool.h"
#include "views/shadow_transform_element.h"

KxOpSelectionGizmoTarget::KxOpSelectionGizmoTarget(KxOpKernelEx* kernel, KxOpGizmoTool* tool)
    : KxOpStateWatcher(kernel, KxOpChangeFlags::eSelection), m_kernel(kernel), m_tool(tool) {}

KxOpSelectionGizmoTarget::~KxOpSelectionGizmoTarget() {
    Detach();
}

bool KxOpSelectionGizmoTarget::IsActive(KxOaViewer*) {
    const KxOpSelection* selection = m_kernel->GetSelection();
    return selection && !selection->IsEmpty();
}

void KxOpSelectionGizmoTarget::GetTransform(KxLTransform3f* out) {
    *out = KxLTransform3f();
    const KxOpSelection* selection = m_kernel->GetSelection();
    if (!selection) return;
    KxLBox3f box;
    selection->ComputeBoundingBox(&box, 0);
    if (KxLBox3fIsEmpty(&box)) return;
    // Halving before adding keeps the sum from overflowing when both corners are very large. A
    // centre that still is not finite leaves out at its default.
    const KxLVec3f centre = {box.min.x / 2 + box.max.x / 2, box.min.y / 2 + box.max.y / 2,
                             box.min.z / 2 + box.max.z / 2};
    if (KxLVec3fIsFinite(&centre)) KxLTransform3f::Translate(out, &centre);
}

bool KxOpSelectionGizmoTarget::AcceptsSnap(KxOaCoreShape* picked) {
    const KxOpSelection* selection = m_kernel->GetSelection();
    // Refusal needs a picked shape with a link that the selection contains; a null shape, a null
    // link or no selection lets the snap through.
    return !(picked && selection && picked->link && selection->Contains(picked->link));
}

void KxOpSelectionGizmoTarget::BeginDrag() {
    m_shown = KxLTransform3f();
}

void KxOpSelectionGizmoTarget::MoveSelection(const KxLTransform3f& step) {
    const KxOpSelection* selection = m_kernel->GetSelection();
    if (!selection) return;
    for (KxOaInstanceLink* const* it = selection->Begin(); it != selection->End(); ++it)
        if (*it) KxOpShadFragTransformElement::ApplyTempTransform(m_kernel, *it, step);
}

void KxOpSelectionGizmoTarget::Drag(const KxLTransform3f& delta) {
    // The step from what is shown to the new delta: the shown moves followed by it make the delta.
    KxLTransform3f step;
    // With 3 along x shown and a delta of 5, the step is a move of 2; moving by the delta itself
    // would put the objects at 8.
    KxLTransform3f::Inverse(&m_shown, &step);
    KxLTransform3f::Multiply(&step, &delta);
    MoveSelection(step);
    m_shown = delta;
}

void KxOpSelectionGizmoTarget::EndDrag() {
    KxLTransform3f back;
    KxLTransform3f::Inverse(&m_shown, &back);
    MoveSelection(back);
    m_shown = KxLTransform3f();
}

void KxOpSelectionGizmoTarget::Commit(const KxLTransform3f& delta) {
    const KxOpSelection* selection = m_kernel->GetSelection();
    if (selection && !selection->IsEmpty()) m_kernel->ApplyTransform(selection, delta, false);
}

void KxOpSelectionGizmoTarget::Notify(uint32_t flags, int32_t) {
    if ((flags & KxOpChangeFlags::eSelection) && !m_tool->IsDragging()) m_tool->SyncGizmoIfValid();
}
