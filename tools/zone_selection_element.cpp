/*
 * Keeps the selection as a list of item paths and leaves copying, storing and renaming to that
 * list. Paths become items only in GetItems, which looks them up in the given kernel at the time
 * of the call.
 */
#include "tools/zone_selection_element.h"

#include "kernel/element_context.h"
#include "kernel/state.h"
#include "views/saved_items_element.h"

void KxOpZoneSelectionElement::Init() {
    KxOpElementItemSelection::Init();
    KxOpRecordedElement::Init();
}

void KxOpZoneSelectionElement::Term() {
    KxOpRecordedElement::Term();
    KxOpElementItemSelection::Term();
}

KxOpZoneSelectionElement* KxOpZoneSelectionElement::Find(KxOpState* kernel) {
    const KxOpElementClass* record = GetClass();
    return record && kernel ? dynamic_cast<KxOpZoneSelectionElement*>(kernel->GetElement(record->index))
                            : nullptr;
}

void KxOpZoneSelectionElement::CopyFrom(const KxOpElement& other) {
    // The cast is unchecked: other must be a KxOpZoneSelectionElement.
    selection.Assign(static_cast<const KxOpZoneSelectionElement&>(other).selection);
}

void KxOpZoneSelectionElement::Write(KxOpElementWriteContext& context, int32_t) {
    selection.Write(context.GetStream());
}

void KxOpZoneSelectionElement::Read(KxOpElementReadContext& context, int32_t) {
    selection.Read(context.GetStream());
}

void KxOpZoneSelectionElement::OnItemRenamed(const KxOpElementItemPath& item, const char16_t* newName) {
    // References name their items, so a rename has to be carried into them or they would keep the
    // old name.
    selection.RenameAll(item, newName);
}

// Appends to out without clearing it. As unresolved paths are skipped, positions in out need not
// match those in the selection.
void KxOpZoneSelectionElement::GetItems(KxOpState* kernel, KxUPtrVector<KxOpSavedItem>* out) const {
    for (int32_t i = 0; i < selection.GetCount(); ++i)
        if (KxOpSavedItem* item = KxOpSavedItemsElement::ResolveItemPath(kernel, *selection.GetAt(i)))
            out->PushBack(item);
}
