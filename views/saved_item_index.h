#pragma once
#include <cstdint>
#include <memory>

#include "runtime/api.h"

class KxOpSavedItem;
struct KxUGuid;

// The saved items of a tree by their GUIDs, never owning them; items without a GUID are never in
// it. Lookups are hashed, so a tree of any size indexes in linear time.
class KX_API KxOpSavedItemIndex {
public:
    enum : uint32_t {
        eAssignMissing = 1,   // an item without a GUID gets a new one (else it stays out, counted as added)
        eResolveClashes = 2,  // an item whose GUID another holds gets a new one (else the add fails)
        eRecursive = 4,       // also the descendants of groups
        eDescendantsOnly = 8  // with eRecursive: not the item itself
    };

    KxOpSavedItemIndex();
    KxOpSavedItemIndex(const KxOpSavedItemIndex& other);
    KxOpSavedItemIndex& operator=(const KxOpSavedItemIndex& other);
    ~KxOpSavedItemIndex();

    // False at the first item refused (recursive adds stop there; what was added stays). An item
    // already in the index under its GUID counts as added.
    bool Add(KxOpSavedItem* item, uint32_t flags);
    KxOpSavedItem* Find(const KxUGuid& guid) const;  // null when none
    void Remove(const KxOpSavedItem* item);          // the entry of its GUID, when it is the item's
    void RemoveTree(const KxOpSavedItem* item);      // the item and, for a group, all below it
    void Clear();
    void Swap(KxOpSavedItemIndex& other) { m_items.swap(other.m_items); }
    int32_t GetCount() const;

private:
    struct Items;
    bool AddOne(KxOpSavedItem* item, uint32_t flags);

    std::unique_ptr<Items> m_items;
};
