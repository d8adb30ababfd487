#pragma once
#include <initializer_list>

#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "selection/selection_element.h"

// The document's selection element takes the links under a lock on its class, as the select tool
// does; its watchers hear the change when the lock ends.
namespace kernel_testing {

inline KxOpSelectionElement* SelectLinks(KxOpKernel* kernel, std::initializer_list<KxOaInstanceLink*> links) {
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    auto* element =
        dynamic_cast<KxOpSelectionElement*>(kernel->GetElementForEdit(record->index, lock.GetRegistration()));
    if (!element) return nullptr;
    element->EditSelection().Clear();
    for (KxOaInstanceLink* link : links) element->EditSelection().AddPath(link);
    return element;
}

}  // namespace kernel_testing
