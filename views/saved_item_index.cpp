/*
 * Keeps a hash map from GUID to saved item with bare pointers, so an item has to leave the index
 * before it is deleted. Add and RemoveTree treat the item itself first, then walk a group's
 * descendants with a callback into AddOne or Remove. The key is a copy of the GUID made at the
 * add, so an indexed item must keep its GUID: Remove searches under the present one.
 */
#include "views/saved_item_index.h"

#include <unordered_map>

#include "storage/guid.h"
#include "views/group_item.h"

namespace {

struct GuidHash {
    size_t operator()(const KxUGuid& guid) const { return guid.Hash(); }
};

struct GuidEqual {
    bool operator()(const KxUGuid& a, const KxUGuid& b) const { return a.Equals(b); }
};

}  // namespace

struct KxOpSavedItemIndex::Items {
    std::unordered_map<KxUGuid, KxOpSavedItem*, GuidHash, GuidEqual> byGuid;
};

KxOpSavedItemIndex::KxOpSavedItemIndex() : m_items(std::make_unique<Items>()) {}

// Copies the map but not the items: both indexes then point at the same ones.
KxOpSavedItemIndex::KxOpSavedItemIndex(const KxOpSavedItemIndex& other)
    : m_items(std::make_unique<Items>(*other.m_items)) {}

KxOpSavedItemIndex& KxOpSavedItemIndex::operator=(const KxOpSavedItemIndex& other) {
    if (this != &other) *m_items = *other.m_items;
    return *this;
}

KxOpSavedItemIndex::~KxOpSavedItemIndex() = default;

bool KxOpSavedItemIndex::AddOne(KxOpSavedItem* item, uint32_t flags) {
    if (!item->HasGuid()) {
        if (!(flags & eAssignMissing)) return true;
        item->SetGuid(KxUGuid::NewGuid());
    }
    auto found = m_items->byGuid.find(item->GetGuid());
    if (found != m_items->byGuid.end()) {
        // Tested before the clash rule, so adding a tree again under eResolveClashes leaves its
        // items' GUIDs alone.
        if (found->second == item) return true;
        if (!(flags & eResolveClashes)) return false;
        // The newcomer gets the new GUID; the holder keeps its own.
        do {
            item->SetGuid(KxUGuid::NewGuid());
        } while (m_items->byGuid.count(item->GetGuid()) != 0);
    }
    if (item->GetGuid().IsNull()) return false;  // the system gave no GUID
    m_items->byGuid.emplace(item->GetGuid(), item);
    return true;
}

bool KxOpSavedItemIndex::Add(KxOpSavedItem* item, uint32_t flags) {
    if (!item) return false;
    const bool recursive = (flags & eRecursive) != 0;
    if (!(recursive && (flags & eDescendantsOnly)) && !AddOne(item, flags)) return false;
    if (!recursive || !item->IsGroup()) return true;
    struct Adding {
        KxOpSavedItemIndex* index;
        uint32_t flags;
    } adding{this, flags};
    // VisitDescendants stops at the callback's first false and reports that stop as true, hence
    // the negation.
    return !static_cast<KxOpGroupItem*>(item)->VisitDescendants(
        [](KxOpSavedItem* child, void* data) {
            auto* a = static_cast<Adding*>(data);
            return a->index->AddOne(child, a->flags);
        },
        &adding);
}

KxOpSavedItem* KxOpSavedItemIndex::Find(const KxUGuid& guid) const {
    auto found = m_items->byGuid.find(guid);
    return found == m_items->byGuid.end() ? nullptr : found->second;
}

void KxOpSavedItemIndex::Remove(const KxOpSavedItem* item) {
    if (!item || !item->HasGuid()) return;
    auto found = m_items->byGuid.find(item->GetGuid());
    // An item refused for a clash shares its GUID with the indexed one; comparing pointers keeps
    // its removal from dropping the other's entry.
    if (found != m_items->byGuid.end() && found->second == item) m_items->byGuid.erase(found);
}

void KxOpSavedItemIndex::RemoveTree(const KxOpSavedItem* item) {
    if (!item) return;
    Remove(item);
    if (!item->IsGroup()) return;
    static_cast<const KxOpGroupItem*>(item)->VisitDescendants(
        [](KxOpSavedItem* child, void* data) {
            static_cast<KxOpSavedItemIndex*>(data)->Remove(child);
            return true;
        },
        this);
}

void KxOpSavedItemIndex::Clear() {
    m_items->byGuid.clear();
}

int32_t KxOpSavedItemIndex::GetCount() const {
    return int32_t(m_items->byGuid.size());
}
