// The shared-node table of a graphics database.
#include "graphics/appearance/shared_node_table.h"

#include "graphics/geometry/node.h"
#include "storage/object_stream.h"

KxOglSharedNodeTable::~KxOglSharedNodeTable() {
    Clear();
}

int32_t KxOglSharedNodeTable::IndexOf(KxOglNode* node) {
    if (!node) return -1;
    void* known = nullptr;
    // The index is stored in the pointer value itself, so index 0 is a null pointer. The result of
    // FindInt, not the value of known, tells whether the node was found.
    if (m_indexOf.FindInt(reinterpret_cast<uintptr_t>(node), &known))
        return int32_t(reinterpret_cast<intptr_t>(known));
    const int32_t index = m_nodes.GetLength();
    node->AddRef();
    m_nodes.PushBack(node);
    m_indexOf.AddInt(reinterpret_cast<uintptr_t>(node), reinterpret_cast<void*>(intptr_t(index)));
    return index;
}

KxOglNode* KxOglSharedNodeTable::Get(int32_t index) const {
    if (index < 0 || index >= m_nodes.GetLength()) return nullptr;
    return m_nodes[index];
}

// Both containers must be emptied together: a leftover dictionary entry would give a released
// node's address an old index.
void KxOglSharedNodeTable::Clear() {
    for (int32_t i = 0; i < m_nodes.GetLength(); ++i) KxOglNode::Release(m_nodes[i]);
    m_nodes.Resize(0);
    m_indexOf.Clear();
}

void KxOglSharedNodeTable::Write(KxUWriteStream* stream) const {
    stream->WriteInt32Value(m_nodes.GetLength());
    for (int32_t i = 0; i < m_nodes.GetLength(); ++i) KxOglNode::WriteTyped(stream, m_nodes[i]);
}

void KxOglSharedNodeTable::Read(KxUReadStream* stream) {
    Clear();
    const int32_t count = stream->ReadInt32();
    // A negative count runs no passes and leaves the table empty.
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        KxOglNode* node = KxOglNode::ReadNode(stream);
        // IndexOf takes the table's reference and numbers nodes by arrival, so a skipped entry
        // moves later ones down by one.
        if (node) IndexOf(node);
    }
}
