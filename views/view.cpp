#include "views/view.h"

#include "kernel/element_record.h"
#include "math/vector.h"

void KxOpOverrideHandle::Release() {
    if (--refs > 0) return;
    if (record) record->Release();
    delete this;
}

KxOpView::KxOpView(const KxOpView& other)
    : KxOpSavedItem(other), m_value(other.m_value), m_redlines(other.m_redlines) {
    for (int32_t i = 0; i < other.m_overrides.GetLength(); ++i) {
        other.m_overrides[i]->AddRef();
        m_overrides.PushBack(other.m_overrides[i]);
    }
}

KxOpView::~KxOpView() {
    for (int32_t i = 0; i < m_overrides.GetLength(); ++i) m_overrides[i]->Release();
}

bool KxOpView::GetLocation(KxLVec3f* out) const {
    *out = m_value.GetViewPoint().camera.position;
    return true;
}
