// The process-wide element class registry and the operations on a document's element table. The
// registry is a vector of records whose free slots are reused, so indices stay small and stable.
#include "kernel/element.h"

#include <new>

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/string.h"

namespace {

KxUComponent g_element_component;
KxUPtrVector<KxOpElementClass>* g_element_registry;

}  // namespace

void KxOpElement::Init() {
    if (!KxUComponent::Init(&g_element_component, "KxOpElement")) return;
    KxUError::Init();
    KxUVector::Init();
    g_element_registry = new KxUPtrVector<KxOpElementClass>;
}

void KxOpElement::Term() {
    if (!KxUComponent::Term(&g_element_component)) return;
    delete g_element_registry;
    g_element_registry = nullptr;
    KxUVector::Term();
    KxUError::Term();
}

int32_t KxOpElement::IsInitialised() {
    return g_element_component.initCount;
}

KxOpElementClass* KxOpElementClass::Register(const char* name, const char16_t* userName, int32_t flags,
                                             KxOpElementFactory create, uint32_t notifyBit,
                                             int32_t notifyKind) {
    if (!g_element_registry) return nullptr;
    void* block = KxUMemory::Alloc(sizeof(KxOpElementClass), 8, 0);
    KxOpElementClass* record = new (block)
        KxOpElementClass{KxUStrDup(name),    KxUWcsDup(userName), flags, -1, create, notifyBit, notifyKind, 0,
                         eCurrentFileVersion};
    const int32_t count = g_element_registry->GetLength();
    int32_t slot = 0;
    while (slot < count && (*g_element_registry)[slot]) ++slot;
    if (slot == count) {
        g_element_registry->PushBack(record);
    } else {
        (*g_element_registry)[slot] = record;
    }
    record->index = slot;
    return record;
}

void KxOpElementClass::Unregister(KxOpElementClass* record) {
    if (!record) return;
    if (g_element_registry && record->index >= 0 && record->index < g_element_registry->GetLength() &&
        (*g_element_registry)[record->index] == record) {
        (*g_element_registry)[record->index] = nullptr;
    }
    record->index = -1;
    KxUStrFree(record->name);
    KxUWcsFree(record->userName);
    record->~KxOpElementClass();
    KxUMemory::Free(record, sizeof(KxOpElementClass), 8);
}

KxOpElementClass* KxOpElementClass::Get(int32_t index) {
    if (!g_element_registry || index < 0 || index >= g_element_registry->GetLength()) return nullptr;
    return (*g_element_registry)[index];
}

int32_t KxOpElementClass::GetCount() {
    return g_element_registry ? g_element_registry->GetLength() : 0;
}

int32_t KxOpElementClass::FindIndex(const char* name) {
    if (!name) return -1;
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const KxOpElementClass* record = (*g_element_registry)[i];
        if (record && record->name && KxUStrCompare(record->name, name) == 0) return i;
    }
    return -1;
}

KxOpElement* KxOpElementClass::CreateElement(int32_t index) {
    KxOpElementClass* record = Get(index);
    return record && record->create ? record->create() : nullptr;
}

KxOpElement* KxOpElementTable::Get(const KxOpElementVector* table, int32_t index) {
    if (index < 0 || index >= table->GetLength()) return nullptr;
    return (*table)[index];
}

KxOpElement* KxOpElementTable::GetOrCreate(KxOpElementVector* table, int32_t index) {
    if (index < 0) return nullptr;
    if (index >= table->GetLength()) table->Resize(index + 1);
    KxOpElement*& slot = (*table)[index];
    if (!slot) slot = KxOpElementClass::CreateElement(index);
    return slot;
}

void KxOpElementTable::Delete(KxOpElementVector* table, int32_t index) {
    if (index < 0 || index >= table->GetLength()) return;
    delete (*table)[index];
    (*table)[index] = nullptr;
}

void KxOpElementTable::DeleteAll(KxOpElementVector* table) {
    for (int32_t i = 0; i < table->GetLength(); ++i) Delete(table, i);
}
