// Text nodes from outside bytes: scene streams of text nodes (with their styles) read with a
// graphics database; each node measured, its glyphs emitted through a renderer factory of laid-out
// units into a bounding-box sink, and written back.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_placements.h"
#include "fuzz/fuzz_scene_stream.h"
#include "fuzz/fuzz_setup.h"
#include "graphics/geometry/sinks.h"
#include "graphics/graphics_db.h"
#include "graphics/text/text_node.h"
#include "graphics/text/text_testing.h"
#include "storage/stream_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzPlacementSetUp();
    text_testing::RendererLog log;
    text_testing::InstalledFactory factory(&log);
    KxOglDB database;
    std::vector<uint64_t> words((size + 7) / 8);
    if (size) std::memcpy(words.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size, 1);
    std::vector<KxOglTextNode*> nodes;
    {
        KxUReadStream r(&sink);
        r.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOglDB::Attach(r, &database);
        if (!r.Begin(true, false)) return 0;
        while (!r.error && nodes.size() < 64) {
            KxOglNode* node = KxOglNode::ReadTyped(&r, KxOglTextNode::GetClassType());
            if (!node) break;
            node->AddRef();
            nodes.push_back(static_cast<KxOglTextNode*>(node));
        }
        r.End(true);
    }
    for (KxOglTextNode* node : nodes) {
        float width = 0, height = 0;
        node->GetExtent(&width, &height);
        KxOglBoundingBoxSimplePrimitives bounds;
        node->EmitPrimitives(&bounds);
        KxOglNode::GetMemoryUsage(node, 0, 0);
    }
    KxFuzzWriteSceneStream(449, 0, 0, [&](KxUWriteStream& writer) {
        for (KxOglTextNode* node : nodes) KxOglNode::WriteTyped(&writer, node);
    });
    for (KxOglTextNode* node : nodes) KxOglNode::Release(node);
    database.Clear();
    return 0;
}
