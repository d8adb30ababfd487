// Groups and the nodes inside them read from a scene stream through the scene object reader, at any
// version: flag words, store indices, attribute lists (with paging, null references stand for paged
// out attributes), child lists with their back references, and the old change records. Each group
// read is then boxed, sorted, measured, placed in a partition (sorted again, a child replaced and one
// removed through the instance tree), cloned and written again. Head byte: bit 0 a scene
// context, bit 1 a stream without header whose version is the second byte, bit 2 the context's
// paging flag.
#include <unordered_map>

#include "fuzz/fuzz_nodes.h"
#include "fuzz/fuzz_setup.h"
#include "scene/partition.h"

namespace {

constexpr uint64_t kMaxLinks = 20000;

// The links an instance tree over node would have (one per path), counted once per group and
// saturated past the limit: shared groups multiply them.
uint64_t CountLinks(KxOaNode* node, std::unordered_map<KxOaNode*, uint64_t>& counted) {
    if (!node->IsGroup()) return 1;
    const auto known = counted.find(node);
    if (known != counted.end()) return known->second;
    auto* group = static_cast<KxOaGroup*>(node);
    uint64_t links = 1;
    for (int32_t i = 0; i < group->GetChildCount() && links <= kMaxLinks; ++i)
        links += CountLinks(group->GetChild(i), counted);
    counted[node] = links;
    return links;
}

// The group placed in a partition, sorted (links re-threaded), a child replaced by itself and one
// removed through the partition's tree.
void Place(KxOaGroup* group) {
    std::unordered_map<KxOaNode*, uint64_t> counted;
    if (CountLinks(group, counted) > kMaxLinks) return;
    auto* partition = new KxOaPartition(2);
    partition->AddRef();
    partition->AddChild(group);
    partition->BuildInstanceLinks(nullptr, partition, false);
    group->SortChildren(true);
    if (group->GetChildCount() > 0) group->ReplaceChild(0, group->GetChild(0));
    if (group->GetChildCount() > 1) group->RemoveChild(group->GetChildCount() - 1);
    KxOaBase::Release(partition);
}

void Use(KxOaBase* object) {
    if (!KxOaTypeIsKindOf(object->GetType(), KxOaNode::GetClassType())) return;
    auto* node = static_cast<KxOaNode*>(object);
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) node->GetAttribute(i);
    KxOaGetMemoryUsage(node, 0, 0);
    KxLBox3f box;
    node->GetTransformedBoundingBox(&box, 1);
    if (node->IsGroup()) {
        static_cast<KxOaGroup*>(node)->SortChildren(true);
        Place(static_cast<KxOaGroup*>(node));
    }
    {
        KxOaCopyContext context;
        node->Clone(&context);
    }
    KxFuzzWriteSceneObjects(kKxOaStreamVersion, 0, {node});
    node->ReleaseWithoutDelete();  // the writer's count
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzNodeSetUp();
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxFuzzReadSceneObjects(input, flags, (flags & 1) != 0, Use, (flags & 4) ? 1 : 0);
    return 0;
}
