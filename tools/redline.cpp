#include "tools/redline.h"

#include <utility>

KxOpRedline::~KxOpRedline() = default;

KxOpRedlineList::KxOpRedlineList(const KxOpRedlineList& other) : world3d(other.world3d) {
    for (int32_t i = 0; i < other.GetCount(); ++i) m_entries.PushBack(other.GetAt(i)->Clone());
}

KxOpRedlineList::~KxOpRedlineList() {
    Clear();
}

void KxOpRedlineList::Clear() {
    for (int32_t i = 0; i < m_entries.GetLength(); ++i) delete m_entries[i];
    m_entries.Resize(0);
}

void KxOpRedlineList::Swap(KxOpRedlineList& other) {
    m_entries.Swap(other.m_entries);
    std::swap(world3d, other.world3d);
}

void KxOpRedlineList::TakeAll(KxUPtrVector<KxOpRedline>* out) {
    out->Resize(0);
    out->Swap(m_entries);
}
