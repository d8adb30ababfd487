// A saved view brought up to what the document shows now, as one undoable replace.
#include "kernel/kernel_ex.h"
#include "scene/clip_plane.h"
#include "tools/redline_element.h"
#include "viewer/viewpoint.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"

// Fills a clone of the view from the document and puts it in the view's place with one
// ReplaceItem, so the stored item itself is not edited. Viewpoint, clip planes, redlines and
// overrides are renewed in turn. A replace that does not return eDone leaves the clone here, and
// it is deleted.
int32_t KxOpSavedItemsElement::UpdateViewFromCurrent(KxOpState* document, KxOpView* view, bool* materials) {
    if (materials) *materials = false;
    KxOpGroupItem* parent = view ? view->GetParent() : nullptr;
    if (!parent) return eBadParent;
    const int32_t position = parent->IndexOfChild(view);
    auto* clone = static_cast<KxOpView*>(view->Clone());

    // A reference into the clone, so both CopyParts calls write straight to it. The second must
    // follow the first, which has just overwritten the speeds.
    KxNvViewPoint& viewpoint = clone->GetValue().GetViewPoint();
    if (const KxNvViewPoint* current = document ? document->GetCurrentViewpoint() : nullptr)
        viewpoint.CopyParts(*current, KxNvViewPoint::eAllParts);
    // A key view of an animation keeps the speeds its animation moves at.
    if (parent->GetTypeId() == KxOpSavedItem::eTypeAnimation)
        viewpoint.CopyParts(view->GetValue().GetViewPoint(),
                            KxNvViewPoint::eLinear | KxNvViewPoint::eAngular);

    KxOaClipPlaneSet& planes = clone->GetValue().GetClipPlanes();
    if (const KxOaClipPlaneSet* current = document ? document->GetClipPlanes() : nullptr) planes = *current;
    planes.ApplyDefaults();

    // Cleared first, so a document without a redline element leaves the view with none.
    clone->GetRedlines().Clear();
    if (const KxOpRedlineElement* drawn = KxOpRedlineElement::Of(document)) {
        KxOpRedlineList copies(drawn->redlines);
        clone->GetRedlines().Swap(copies);
    }

    bool nodeOverrides = false;
    bool materialOverrides = false;
    KxOpKernelEx::GetViewOverrideKinds(view, &nodeOverrides, &materialOverrides);
    clone->ReleaseOverrides();
    if (auto* kernel = dynamic_cast<KxOpKernelEx*>(document))
        kernel->CaptureViewOverrides(clone, nodeOverrides, materialOverrides, 0, nullptr);
    // Set before the replace, so the caller gets the flag even when an error is returned.
    if (materials) *materials = materialOverrides;

    const KxOpElementClass* views = KxOpSavedViewsElement::GetClass();
    const int32_t result = ReplaceItem(document, nullptr, views ? views->index : -1, parent, position, clone);
    if (result != eDone) delete clone;
    return result;
}
