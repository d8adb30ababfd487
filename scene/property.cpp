#include "scene/property.h"

#include <new>

#include "runtime/memory.h"
#include "runtime/name.h"

void* KxOaProperty::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 1, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOaProperty::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

KxOaProperty::KxOaProperty(const char* internalName, const char16_t* userText, const KxUData& value) {
    SetName(KxUName::ConstructInternalFirst(internalName, userText));
    m_value.Assign(value);
}

KxOaProperty::~KxOaProperty() {
    Clear();
}

void KxOaProperty::Clear() {
    if (m_name) KxUName::Release(m_name);
    m_name = nullptr;
    m_value.Clear();
}

void KxOaProperty::SetName(KxUName* name) {
    if (name) name->AddRef();
    if (m_name) KxUName::Release(m_name);
    m_name = name;
}

KxOaPropertyVector::~KxOaPropertyVector() {
    Clear();
}

void KxOaPropertyVector::EraseRange(int32_t first, int32_t last) {
    if (first < 0) first = 0;
    if (last > GetLength()) last = GetLength();
    if (first >= last) return;
    for (int32_t i = first; i < last; ++i) delete GetAt(i);
    KxUPtrVector<KxOaProperty>::EraseRange(first, last);
}

KxOaProperty* KxOaPropertyVector::Append(KxUName* name) {
    auto* record = new KxOaProperty;
    record->SetName(name);
    PushBack(record);
    return record;
}

void KxOaPropertyVector::AddWString(KxUName* name, const char16_t* text) {
    Append(name)->Value().SetWString(text);
}

void KxOaPropertyVector::AddValue(KxUName* name, const KxUData& value) {
    Append(name)->Value().Assign(value);
}
