// Text styles from outside bytes: scene streams of style nodes read with a graphics database, each
// style measured, interned into the style cache and written back.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_placements.h"
#include "fuzz/fuzz_scene_stream.h"
#include "fuzz/fuzz_setup.h"
#include "graphics/graphics_db.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_style_cache.h"
#include "storage/stream_buffer.h"

// Styles outlive the reader that made them: each is held by a reference of its own in nodes, then
// measured, interned and written, and the references are dropped before the database and the style
// cache go.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzPlacementSetUp();
    KxOglDB database;
    // Rounds up to whole 64-bit words, so 13 bytes get two words, aligned for 8-byte values; the
    // stream is still given the exact size.
    std::vector<uint64_t> words((size + 7) / 8);
    if (size) std::memcpy(words.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size, 1);
    std::vector<KxOglNode*> nodes;
    {
        KxUReadStream r(&sink);
        r.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOglDB::Attach(r, &database);
        // Nothing has been read yet, so this early return has no references to release.
        if (!r.Begin(true, false)) return 0;
        // A read error, a null node or the 64th style ends the loop; styles read before an error
        // still go through the steps below.
        while (!r.error && nodes.size() < 64) {
            KxOglNode* node = KxOglNode::ReadTyped(&r, KxOglTextStyle::GetClassType());
            if (!node) break;
            node->AddRef();
            nodes.push_back(node);
        }
        r.End(true);
    }
    KxOglTextStyleCache* cache = KxOglTextStyleCache::Get();
    for (KxOglNode* node : nodes) {
        KxOglNode::GetMemoryUsage(node, 0, 0);
        cache->Intern(static_cast<KxOglTextStyle*>(node));
    }
    KxFuzzWriteSceneStream(449, 0, 0, [&](KxUWriteStream& writer) {
        for (KxOglNode* node : nodes) KxOglNode::WriteTyped(&writer, node);
    });
    for (KxOglNode* node : nodes) KxOglNode::Release(node);
    database.Clear();
    // The cache is shared through Get(), so it is destroyed here to keep one input's styles from
    // reaching the next.
    KxOglTextStyleCache::Destroy();
    return 0;
}
