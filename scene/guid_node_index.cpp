#include "scene/guid_node_index.h"

#include "runtime/dict.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/partition.h"

void KxOaGuidNodeIndex::Build(KxOaPartition* partition) {
    m_listCount = 0;
    m_starts.Resize(0);
    m_nodes.Resize(0);
    const KxOaGuidStore* store = partition ? partition->GetGuidStore() : nullptr;
    if (!store) return;
    m_listCount = store->GetCount();
    // Pass one keeps each indexed node once in walk order; a counting sort then groups them by
    // index without moving the walk order within a list.
    KxUPtrVector<KxOaNode> walked;
    KxUDict seen;
    for (KxOaLinkIterator it(partition->GetFirstLink()); it.current;) {
        KxOaNode* node = it.current->node;
        if (node != partition && node->IsPartition() && static_cast<KxOaPartition*>(node)->GetGuidStore()) {
            it.SkipChildren();
            continue;
        }
        const uint32_t index = node->GetStoreIndex();
        if (index != 0 && index <= m_listCount && seen.AddInt(reinterpret_cast<uintptr_t>(node), nullptr))
            walked.PushBack(node);
        it.Next();
    }
    m_starts.Resize(int32_t(m_listCount) + 1);
    for (int32_t i = 0; i < walked.GetLength(); ++i) ++m_starts[int32_t(walked.GetAt(i)->GetStoreIndex())];
    for (uint32_t index = 1; index <= m_listCount; ++index)
        m_starts[int32_t(index)] += m_starts[int32_t(index) - 1];
    // m_starts[i] is now the end of list i (list i at offsets [m_starts[i-1], m_starts[i])); filling
    // from the back turns the ends into starts.
    m_nodes.Resize(walked.GetLength());
    for (int32_t i = walked.GetLength() - 1; i >= 0; --i) {
        KxOaNode* node = walked.GetAt(i);
        m_nodes[--m_starts[int32_t(node->GetStoreIndex())]] = node;
    }
}

KxOaNode* const* KxOaGuidNodeIndex::GetList(uint32_t index, int32_t* count) const {
    if (index == 0 || index > m_listCount) {
        *count = 0;
        return nullptr;
    }
    // List index runs from m_starts[index] to the start of the next list (or the array's end).
    const int32_t start = m_starts.GetAt(int32_t(index));
    const int32_t end = index < m_listCount ? m_starts.GetAt(int32_t(index) + 1) : m_nodes.GetLength();
    *count = end - start;
    return m_nodes.Begin() + start;
}
