// The validator base and the runtime's six kinds: float and int32 ranges, an int32 minimum, the
// enabler that follows another option's value, the one always disabled, and the composite that
// asks its children in order.
#include "runtime/option_validator.h"

#include <new>

#include "runtime/memory.h"
#include "runtime/option_set.h"
#include "runtime/string.h"

namespace {

constexpr uint32_t kValidatorAlignment = 8;

bool IsFloatKind(int32_t kind) {
    return kind == KxUData::eReal || kind == KxUData::eLinear || kind == KxUData::eAngle ||
           kind == KxUData::eArea || kind == KxUData::eVolume;
}

}  // namespace

void* KxUOptionValidator::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, kValidatorAlignment, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

void KxUOptionValidator::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, kValidatorAlignment);
}

bool KxUOptionValidator::IsDisabled(KxUOptionSet*, int32_t, void*) {
    return false;
}

bool KxUOptionValidator::GetLimits(KxUOptionSet*, int32_t, KxUData*, KxUData*) {
    return false;
}

bool KxUOptionValidator::IsValid(KxUOptionSet*, int32_t, const KxUData&, KxUString*) {
    return true;
}

void KxUOptionValidator::Release() {
    if (--m_refCount == 0) delete this;
}

bool KxUOptFloatRangeValidator::GetLimits(KxUOptionSet*, int32_t, KxUData* minimum, KxUData* maximum) {
    if (minimum) minimum->SetDouble(m_minimum, KxUData::eReal);
    if (maximum) maximum->SetDouble(m_maximum, KxUData::eReal);
    return true;
}

bool KxUOptFloatRangeValidator::IsValid(KxUOptionSet*, int32_t, const KxUData& value, KxUString*) {
    if (!IsFloatKind(value.GetType())) return false;
    const double v = value.GetDouble();
    return m_minimum <= v && v <= m_maximum;
}

bool KxUOptInt32RangeValidator::GetLimits(KxUOptionSet*, int32_t, KxUData* minimum, KxUData* maximum) {
    if (minimum) minimum->SetInt32(m_minimum);
    if (maximum) maximum->SetInt32(m_maximum);
    return true;
}

bool KxUOptInt32RangeValidator::IsValid(KxUOptionSet*, int32_t, const KxUData& value, KxUString*) {
    return value.GetType() == KxUData::eInt32 && m_minimum <= value.GetInt32() &&
           value.GetInt32() <= m_maximum;
}

bool KxUOptInt32MinValidator::IsValid(KxUOptionSet*, int32_t, const KxUData& value, KxUString*) {
    return value.GetType() == KxUData::eInt32 && value.GetInt32() >= m_minimum;
}

bool KxUOptInt32MinValidator::GetMinimum(KxUOptionSet*, int32_t, KxUData* minimum) {
    if (minimum) minimum->SetInt32(m_minimum);
    return true;
}

KxUOptValueEnabler::KxUOptValueEnabler(const char* path, const KxUData& value, int32_t relative)
    : m_path(KxUStrDup(path)), m_relative(relative) {
    m_value.Assign(value);
}

KxUOptValueEnabler::~KxUOptValueEnabler() {
    KxUStrFree(m_path);
}

bool KxUOptValueEnabler::IsDisabled(KxUOptionSet* set, int32_t, void*) {
    KxUData current;
    if (m_relative) {
        if (auto* extended = dynamic_cast<KxUExOptionSet*>(set)) extended->GetValueAtPath(m_path, &current);
    } else {
        KxUOptionSet::GetGlobalValue(m_path, &current);
    }
    return !current.Equals(m_value);
}

bool KxUOptAlwaysDisabled::IsDisabled(KxUOptionSet*, int32_t, void*) {
    return true;
}

KxUOptCompositeValidator::KxUOptCompositeValidator(KxUOptionValidator* first, KxUOptionValidator* second) {
    Add(first);
    Add(second);
}

KxUOptCompositeValidator::~KxUOptCompositeValidator() {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) m_children[i]->Release();
}

void KxUOptCompositeValidator::Add(KxUOptionValidator* child) {
    if (!child) return;
    child->AddRef();
    m_children.PushBack(child);
}

bool KxUOptCompositeValidator::IsDisabled(KxUOptionSet* set, int32_t index, void* context) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        if (m_children[i]->IsDisabled(set, index, context)) return true;
    }
    return false;
}

bool KxUOptCompositeValidator::GetLimits(KxUOptionSet* set, int32_t index, KxUData* minimum,
                                         KxUData* maximum) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        if (m_children[i]->GetLimits(set, index, minimum, maximum)) return true;
    }
    return false;
}

bool KxUOptCompositeValidator::IsValid(KxUOptionSet* set, int32_t index, const KxUData& value,
                                       KxUString* errorText) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        if (!m_children[i]->IsValid(set, index, value, errorText)) return false;
    }
    return true;
}
