// The page-file base: the item list and the page-out before an item is loaded back.
#include "runtime/page_file.h"

#include "runtime/page_out.h"

namespace {

// Loading with this kind must not page anything out first.
constexpr int32_t kNoPageOut = 5;

}  // namespace

KxUPageFile::~KxUPageFile() = default;

bool KxUPageFile::ServicePending() {
    return false;
}

void KxUPageFile::ClearPendingRequest() {}

int32_t KxUPageFile::WriteNode(void*) {
    return 0;
}

void* KxUPageFile::GetItem(int32_t item) const {
    return item >= 1 && item <= m_items.GetLength() ? m_items[item - 1] : nullptr;
}

void* KxUPageFile::GetOrLoadItem(int32_t item, int32_t value, int32_t* status, int32_t kind,
                                 KxUPageOutProgress* progress) {
    if (item < 1) return nullptr;
    if (void* present = GetItem(item)) {
        if (status) *status = 0;
        return present;
    }
    if (kind != kNoPageOut) KxUPageOut::PageOutMemory(0, kind, progress);
    return LoadItem(item, value, status);
}

void KxUPageFile::SetItem(int32_t item, void* value) {
    if (item < 1) return;
    if (item > m_items.GetLength()) m_items.Resize(item);
    void* const previous = m_items[item - 1];
    m_items[item - 1] = value;
    if (previous && !value) OnEntryState(item, -1);
}

void KxUPageFile::Resize(int32_t count) {
    m_items.Resize(count);
}

void KxUPageFile::Release() {
    if (--m_referenceCount == 0) delete this;
}
