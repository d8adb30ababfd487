#pragma once
#include <cstdint>
#include <string>

#include "scene/group.h"
#include "scene/guid_store.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "storage/guid.h"

// What tests of stored paths compare: GUIDs told apart by their first byte, and nodes and paths
// by their user names.
inline KxUGuid KxOaTestGuid(uint8_t first) {
    KxUGuid guid;
    const uint8_t bytes[16] = {first, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    guid.FromBytes(bytes);
    return guid;
}

// A store of the GUIDs 1 to count for the partition.
inline void KxOaTestGiveGuidStore(KxOaPartition* partition, uint8_t count) {
    auto* store = new KxOaGuidStore;
    for (uint8_t i = 1; i <= count; ++i) store->Add(KxOaTestGuid(i));
    partition->SetGuidStore(store);
}

inline std::string KxOaTestNameOf(const KxOaNode* node) {
    std::string text;
    for (const char16_t* c = node ? node->UserName().GetData() : nullptr; c && *c; ++c) text += char(*c);
    return text;
}

// The names along the path, joined by "/".
inline std::string KxOaTestPathText(const KxOaPath& path) {
    std::string text;
    for (int32_t i = 0; i < path.GetLength(); ++i) text += (i ? "/" : "") + KxOaTestNameOf(path.GetAt(i));
    return text;
}

// The first node at or below from, in pre-order, with that user name; null when none has it.
inline KxOaNode* KxOaTestFindNode(KxOaNode* from, const std::string& name) {
    if (KxOaTestNameOf(from) == name) return from;
    if (!from->IsGroup()) return nullptr;
    auto* group = static_cast<KxOaGroup*>(from);
    for (int32_t i = 0; i < group->GetChildCount(); ++i)
        if (KxOaNode* found = KxOaTestFindNode(group->GetChild(i), name)) return found;
    return nullptr;
}
