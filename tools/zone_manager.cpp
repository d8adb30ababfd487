/*
 * Gives access to a document's zone element and zone selection element, and walks the zone item
 * tree. Both getters go through GetOrMake and may therefore edit the document, while
 * CollectItemsInState1 uses KxOpZoneElement::Find and only reads. The manager object is made by
 * the first Get and deleted in Term.
 */
#include "tools/zone_manager.h"

#include "kernel/auto_lock.h"
#include "kernel/element.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "tools/zone_element.h"
#include "tools/zone_item.h"
#include "tools/zone_selection_element.h"
#include "views/group_item.h"

namespace {

KxUComponent g_zone_manager_component;
KxOpZoneManager* g_manager = nullptr;

// The element of the class, made through an edit lock when the document has none.
KxOpElement* GetOrMake(KxOpElementClass* record, KxOpState* kernel) {
    if (!record || !kernel) return nullptr;
    if (KxOpElement* element = kernel->GetElement(record->index)) return element;
    {
        // The inner block ends the lock before the element is looked up again. Without a
        // registration nothing is made, and the lookup below decides the answer.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 4096, nullptr);
        if (lock.GetRegistration()) kernel->GetElementForEdit(record->index, lock.GetRegistration());
    }
    return kernel->GetElement(record->index);
}

}  // namespace

void KxOpZoneManager::Init() {
    KxUComponent::Init(&g_zone_manager_component, "KxOpZoneManager");
}

void KxOpZoneManager::Term() {
    if (!KxUComponent::Term(&g_zone_manager_component)) return;
    delete g_manager;
    // Cleared so that a Get after Term makes a new manager instead of returning the deleted one.
    g_manager = nullptr;
}

int32_t KxOpZoneManager::IsInitialised() {
    return g_zone_manager_component.initCount;
}

KxOpZoneManager* KxOpZoneManager::Get() {
    if (!g_manager) g_manager = new KxOpZoneManager;
    return g_manager;
}

KxOpZoneElement* KxOpZoneManager::GetZoneElement(KxOpState* kernel) {
    // A null from GetOrMake passes through the cast as null, so callers must allow for it.
    return dynamic_cast<KxOpZoneElement*>(GetOrMake(KxOpZoneElement::GetClass(), kernel));
}

KxOpZoneSelectionElement* KxOpZoneManager::GetZoneSelectionElement(KxOpState* kernel) {
    return dynamic_cast<KxOpZoneSelectionElement*>(GetOrMake(KxOpZoneSelectionElement::GetClass(), kernel));
}

void KxOpZoneManager::IterateItems(KxOpSavedItem* root, const std::function<bool(KxOpSavedItem*)>& visit) {
    KxOpSavedItemWalker walker(root);
    while (KxOpSavedItem* item = walker.Next())
        if (!visit(item)) return;
}

// Appends to out without clearing it, so a caller that reuses a list must empty it first.
void KxOpZoneManager::CollectItemsInState1(KxOpState* kernel, KxUPtrVector<KxOpZoneItem>* out) {
    KxOpZoneElement* element = KxOpZoneElement::Find(kernel);
    if (!element) return;
    IterateItems(element->GetRoot(), [out](KxOpSavedItem* item) {
        // Folders fail the cast and are passed over, but the visitor still answers true, so the
        // walk goes on to the zones inside them.
        auto* zone = dynamic_cast<KxOpZoneItem*>(item);
        if (zone && zone->state == 1) out->PushBack(zone);
        return true;
    });
}
