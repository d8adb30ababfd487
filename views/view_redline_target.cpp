/*
 * Adds a line or a text to a document's redline element for the view on screen. Both public
 * methods pass a lambda to RedlineTargetAdd, which locks the element's class, fetches the element
 * for editing, lets RedlineTargetPrepare drop what belongs to another camera, and then runs the
 * lambda on a creator bound to the list. Preparing comes first because it could otherwise throw
 * out the shape just added.
 */
#include "views/view_redline_target.h"

#include "kernel/auto_lock.h"
#include "kernel/kernel_viewer.h"
#include "kernel/state.h"
#include "runtime/vector.h"
#include "scene/partition.h"
#include "tools/redline_element.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"

namespace {

// Redlines of another camera go (world-space ones stay while the camera only moved); an emptied
// element takes the viewer's camera and keeps its owner, or is marked as drawn over no saved view.
void RedlineTargetPrepare(KxOpKernelViewer& viewer, KxOpRedlineElement* element, bool existed) {
    const KxNvCamera camera =
        viewer.navigator ? viewer.navigator->viewPoint.GetEffectiveCamera() : KxNvCamera();
    const bool sheet = viewer.scene && viewer.scene->GetPlotMode() == 1;
    if (existed && KxOpCameraMatches(element->camera, camera, sheet, false)) return;
    KxUString8 owner;
    // A newly made element leaves this empty, which selects the unowned name at the end.
    if (existed) owner.Assign(element->owner.GetData());
    if (existed && KxOpCameraMatches(element->camera, camera, sheet, true)) {
        KxUPtrVector<KxOpRedline> shapes;
        // The pointers now belong to this function, so each one is either appended again or
        // deleted.
        element->redlines.TakeAll(&shapes);
        for (int32_t i = 0; i < shapes.GetLength(); ++i) {
            if (shapes[i]->world3d)
                element->redlines.Append(shapes[i]);
            else
                delete shapes[i];
        }
    } else {
        element->redlines.Clear();
    }
    // One surviving world-space redline is enough to keep the element's old camera and owner.
    if (element->redlines.GetCount() > 0) return;
    element->camera = camera;
    element->owner.Assign(owner.GetLength() > 0 ? owner.GetData() : KxOpRedlineElement::kUnownedName);
}

// Runs add on the document's redline element, made when missing, inside one watch on its class.
template <class Add>
bool RedlineTargetAdd(KxOpState* document, KxOpKernelViewer& viewer, Add add) {
    KxOpElementClass* record = KxOpRedlineElement::GetClass();
    if (!document || !record) return false;
    // Asked before GetElementForEdit, since afterwards a new element would look like an old one.
    const bool existed = KxOpRedlineElement::Of(document) != nullptr;
    // Held until the function returns, so the lock spans both the preparation and the add.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, nullptr);
    auto* element =
        dynamic_cast<KxOpRedlineElement*>(document->GetElementForEdit(record->index, lock.GetRegistration()));
    if (!element) return false;
    RedlineTargetPrepare(viewer, element, existed);
    KxOpRedlineListCreator creator(&element->redlines, element->redlines.world3d != 0);
    return add(creator);
}

}  // namespace

bool KxOpViewRedlineTarget::AddLine(KxOpKernelViewer& viewer, const KxLVec2f& p0, const KxLVec2f& p1,
                                    const double colour[3], int32_t thickness, uint16_t pattern) {
    return RedlineTargetAdd(m_document, viewer, [&](KxOpRedlineListCreator& creator) {
        return creator.AddLine(viewer, p0, p1, colour, thickness, pattern);
    });
}

bool KxOpViewRedlineTarget::AddText(KxOpKernelViewer& viewer, const KxLVec2f& position, const char16_t* text,
                                    const double colour[3], bool clamp) {
    return RedlineTargetAdd(m_document, viewer, [&](KxOpRedlineListCreator& creator) {
        return creator.AddText(viewer, position, text, colour, clamp);
    });
}
