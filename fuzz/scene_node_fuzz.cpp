// Groups and the nodes inside them read from a scene stream through the scene object reader, at any
// version: flag words, store indices, attribute lists (with paging, null references stand for paged
// out attributes), child lists with their back references, and the old change records. Each group
// read is then sorted, measured, cloned and written again, all of which walk its children. Head
// byte: bit 0 a scene context, bit 1 a stream without header whose version is the second byte,
// bit 2 the context's paging flag.
#include "fuzz/fuzz_nodes.h"
#include "fuzz/fuzz_setup.h"

namespace {

void Use(KxOaBase* object) {
    if (!KxOaTypeIsKindOf(object->GetType(), KxOaNode::GetClassType())) return;
    auto* node = static_cast<KxOaNode*>(object);
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) node->GetAttribute(i);
    KxOaGetMemoryUsage(node, 0, 0);
    if (node->IsGroup()) static_cast<KxOaGroup*>(node)->SortChildren(true);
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
