// Image headers from outside bytes: nodes of a scene stream read through the node registry, or
// the bare record read into a header, followed by the size arithmetic a reader of the pixels does.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "graphics/appearance/image.h"
#include "graphics/graphics_db.h"
#include "scene/base.h"
#include "scene/type_registry.h"
#include "storage/stream_buffer.h"

namespace {

int32_t RegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                KxUStreamCreateFunction create, KxUStreamReadFunction read, int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

uint64_t Sizes(const KxOglImageHeader& header) {
    return header.GetBlockSize() + KxOglImageHeader::GetRowBytes(header.rowLength, header.format) +
           KxOglImageHeader::GetPixelSize(header.format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool started = [] {
        KxOaBase::Initialise();
        KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
        KxOglImageHeader::Init();
        return true;
    }();
    (void)started;
    KxFuzzInput input(data, size);
    const bool bare = input.Byte() & 1;
    std::vector<uint64_t> words((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(words.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), input.RestSize(), 1);
    KxUReadStream r(&sink);
    // The bare record travels without a stream header, as inside a larger record.
    if (bare) {
        r.schemaVersion = 449;
    } else {
        r.knownSchemas.PushBack(KxOaGetStreamFormat());
    }
    if (!r.Begin(!bare, false)) return 0;
    volatile uint64_t total = 0;
    if (bare) {
        KxOglImageHeader header;
        header.Read(&r);
        total = total + Sizes(header);
    } else {
        std::vector<KxOglNode*> nodes;
        while (!r.error && nodes.size() < 64) {
            KxOglNode* node = KxOglNode::ReadNode(&r);
            if (!node) break;
            node->AddRef();
            nodes.push_back(node);
            if (node->GetType() == KxOglImageHeader::GetClassType())
                total = total + Sizes(*static_cast<KxOglImageHeader*>(node));
        }
        for (KxOglNode* node : nodes) KxOglNode::Release(node);
    }
    r.End(true);
    return 0;
}
