// Groups of saved items: child lists, their look-ups and the children's binary form.
#include "views/group_item.h"

#include <vector>

#include "runtime/dict.h"
#include "runtime/string.h"
#include "storage/object_stream.h"

namespace {

// Room reserved before reading children, whatever count the data claims.
constexpr int32_t kChildReserve = 1024;
// Groups read inside groups nest their readers on the stack; a document nests a few levels, so a
// deeper chain is damaged or hostile data.
constexpr int32_t kMaxReadDepth = 256;
thread_local int32_t t_readDepth = 0;

class DepthScope {
public:
    DepthScope() { ++t_readDepth; }
    ~DepthScope() { --t_readDepth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

}  // namespace

KxOpGroupItem::KxOpGroupItem(const KxOpGroupItem& other) : KxOpSavedItem(other) {
    CloneChildrenOf(other);
}

KxOpGroupItem::~KxOpGroupItem() {
    DeleteChildren();
}

void KxOpGroupItem::CloneChildrenOf(const KxOpGroupItem& other) {
    m_children.Reserve(m_children.GetLength() + other.GetChildCount());
    for (int32_t i = 0; i < other.GetChildCount(); ++i) {
        KxOpSavedItem* child = other.GetChild(i)->Clone();
        child->m_parent = this;
        m_children.PushBack(child);
    }
}

void KxOpGroupItem::Assign(const KxOpGroupItem& other) {
    if (this == &other) return;
    DeleteChildren();
    AssignParts(other);
    CloneChildrenOf(other);
}

bool KxOpGroupItem::ContainsView() const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i)
        if (m_children.GetAt(i)->ContainsView()) return true;
    return false;
}

void KxOpGroupItem::ApplyTransform(const KxLTransform3f& transform) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) m_children.GetAt(i)->ApplyTransform(transform);
}

void KxOpGroupItem::OnModelAction(KxOpModelAction& action) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) m_children.GetAt(i)->OnModelAction(action);
}

int32_t KxOpGroupItem::IndexOfChild(const KxOpSavedItem* item) const {
    return m_children.IndexOf(const_cast<KxOpSavedItem*>(item));
}

int32_t KxOpGroupItem::IndexOfChildByName(const char16_t* name) const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i)
        if (KxUWcsEqual(m_children.GetAt(i)->GetName(), name && *name ? name : nullptr)) return i;
    return -1;
}

int32_t KxOpGroupItem::IndexOfChildByGuid(const KxUGuid& guid) const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i)
        if (m_children.GetAt(i)->GetGuid().Equals(guid)) return i;
    return -1;
}

void KxOpGroupItem::AppendChild(KxOpSavedItem* item) {
    InsertChild(m_children.GetLength(), item);
}

void KxOpGroupItem::InsertChild(int32_t index, KxOpSavedItem* item) {
    if (!item || item->m_parent) return;
    item->m_parent = this;
    m_children.InsertAt(index, item);
}

KxOpSavedItem* KxOpGroupItem::RemoveChildAt(int32_t index) {
    KxOpSavedItem* child = m_children.GetAt(index);
    m_children.EraseAt(index);
    child->m_parent = nullptr;
    return child;
}

void KxOpGroupItem::DeleteChildren() {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        m_children.GetAt(i)->m_parent = nullptr;
        delete m_children.GetAt(i);
    }
    m_children.Resize(0);
}

KxOpSavedItem* KxOpGroupItem::VisitDescendants(Visitor visit, void* data) const {
    // An explicit stack: deep trees must not run out of the thread's stack.
    struct Level {
        const KxOpGroupItem* group;
        int32_t next;
    };
    std::vector<Level> stack{{this, 0}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.group->GetChildCount()) {
            stack.pop_back();
            continue;
        }
        KxOpSavedItem* child = level.group->GetChild(level.next++);
        if (!visit(child, data)) return child;
        if (child->IsGroup()) stack.push_back({static_cast<const KxOpGroupItem*>(child), 0});
    }
    return nullptr;
}

KxOpSavedItem* KxOpGroupItem::FindByName(const char16_t* name) const {
    const char16_t* wanted = name && *name ? name : nullptr;
    return VisitDescendants(
        [](KxOpSavedItem* item, void* data) {
            return !KxUWcsEqual(item->GetName(), static_cast<const char16_t*>(data));
        },
        const_cast<char16_t*>(wanted));
}

bool KxOpGroupItem::Contains(const KxOpSavedItem* item) const {
    for (; item; item = item->GetParent())
        if (item == this) return true;
    return false;
}

bool KxOpGroupItem::UniqueChildName(KxUString* out, const char16_t* base, const char16_t* suffix) const {
    KxUDict names;
    KxUDict::NewWStringDict(&names);
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        const char16_t* name = m_children.GetAt(i)->GetName();
        names.AddWString(name ? name : u"", nullptr);
    }
    const bool taken = KxUDict::MakeUniqueWString(names, out, base ? base : u"", suffix);
    KxUDict::DestroyWStringDictFreeingKeys(&names);
    return taken;
}

void KxOpGroupItem::WriteChildrenBinary(KxUWriteStream& stream) const {
    stream.WriteInt32Value(m_children.GetLength());
    for (int32_t i = 0; i < m_children.GetLength(); ++i) WriteItem(stream, m_children.GetAt(i));
}

void KxOpGroupItem::ReadChildrenBinary(KxUReadStream& stream, void* context) {
    DeleteChildren();
    const DepthScope depth;
    if (t_readDepth > kMaxReadDepth) {
        stream.SetError(16);
        return;
    }
    const int32_t count = stream.ReadCount();
    m_children.Reserve(count < kChildReserve ? count : kChildReserve);
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        KxOpSavedItem* child = ReadItem(stream, context);
        if (!child) break;
        m_children.PushBack(child);
    }
    for (int32_t i = 0; i < m_children.GetLength(); ++i) m_children.GetAt(i)->m_parent = this;
}

void KxOpFolderItem::WriteBinary(KxUWriteStream& stream) const {
    KxOpSavedItem::WriteBinary(stream);
    WriteChildrenBinary(stream);
}

void KxOpFolderItem::ReadBinary(KxUReadStream& stream, void* context) {
    KxOpSavedItem::ReadBinary(stream, context);
    ReadChildrenBinary(stream, context);
}
