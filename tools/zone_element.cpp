/*
 * Registers the zone element class and routes edits of its item tree to the saved-items base,
 * addressing the element by the index in its class record. Both edits refuse to run without a
 * class record or a kernel, and they answer true only when the base reports eDone.
 */
#include "tools/zone_element.h"

#include "kernel/state.h"
#include "tools/zone_item.h"
#include "views/group_item.h"

void KxOpZoneElement::Init() {
    KxOpSavedItemsElement::Init();
    // Read before KxOpRecordedElement::Init, which may change the answer: the version range is
    // then set only by a call that found the class uninitialised.
    const bool registered = !IsInitialised();
    KxOpRecordedElement::Init();
    if (registered && GetClass()) KxOpElementClass::SetVersions(GetClass(), eFirstVersion, eLastVersion);
    KxOpZoneItem::Init();
}

void KxOpZoneElement::Term() {
    KxOpZoneItem::Term();
    KxOpRecordedElement::Term();
    KxOpSavedItemsElement::Term();
}

KxOpZoneElement* KxOpZoneElement::Find(KxOpState* kernel) {
    const KxOpElementClass* record = GetClass();
    return record && kernel ? dynamic_cast<KxOpZoneElement*>(kernel->GetElement(record->index)) : nullptr;
}

bool KxOpZoneElement::InsertZoneItem(KxOpState* kernel, KxOpGroupItem* parent, int32_t index,
                                     KxOpZoneItem* item) {
    const KxOpElementClass* record = GetClass();
    if (!record || !kernel) return false;
    if (item) {
        // With no parent and no element yet there is no group to compare names with; the name then
        // stays as it is and the insert still goes ahead.
        const KxOpZoneElement* element = Find(kernel);
        const KxOpGroupItem* group = parent ? parent : element ? element->GetRoot() : nullptr;
        if (group) KxOpSavedItem::MakeNameUnique(item, *group, nullptr);
    }
    return KxOpSavedItemsElement::InsertItem(kernel, nullptr, record->index, parent, index, item) ==
           KxOpSavedItemsElement::eDone;
}

bool KxOpZoneElement::ChangeZoneItem(KxOpState* kernel, KxOpGroupItem* parent, int32_t index,
                                     KxOpZoneItem* item, int32_t flags) {
    const KxOpElementClass* record = GetClass();
    if (!record || !kernel || !item) return false;
    return KxOpSavedItemsElement::ModifyItem(kernel, record->index, parent, index, item, flags) ==
           KxOpSavedItemsElement::eDone;
}
