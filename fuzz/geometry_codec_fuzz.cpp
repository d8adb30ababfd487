// Geometry arrays and attribute sets from outside bytes: the compressed and plain array forms
// under settings the input chooses, one array or a whole mesh after another, and attribute sets
// and the shared-node table read as nodes of a scene stream.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "graphics/appearance/shared_node_table.h"
#include "graphics/geometry/codec_testing.h"
#include "graphics/geometry/node.h"
#include "graphics/graphics_db.h"
#include "scene/base.h"
#include "scene/type_registry.h"
#include "storage/stream_buffer.h"

namespace {

// Adapts the scene stream registry to the callback type KxOglDB::Init takes: the four leading
// arguments pass through, the final integer is dropped and 0 goes in its place.
int32_t RegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                KxUStreamCreateFunction create, KxUStreamReadFunction read, int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

// Flags, the three bit counts, and a coordinate precision when coordinates are compressed.
KxOglCompressSettings SettingsFrom(KxFuzzInput& input) {
    KxOglCompressSettings s;
    // The mask keeps the six low bits, so 0xFF gives 63; the bit counts below take any byte value
    // unchecked.
    s.flags = input.Byte() & 63u;
    s.normalBits = input.Byte();
    s.colourBits = input.Byte();
    s.texCoordBits = input.Byte();
    s.coordPrecision = s.coordPrecisionInUse = (s.flags & kKxOglCompressCoords) ? 0.001f : 0.0f;
    return s;
}

void ReadArrays(KxFuzzInput& input, bool single) {
    const KxOglCompressSettings settings = SettingsFrom(input);
    // Read even when a whole mesh is asked for, so the payload starts after the same six head
    // bytes in either mode.
    const uint8_t entry = input.Byte();
    // Whole 64-bit words give the payload 8-byte alignment. The count rounds up, so 9 bytes take
    // two words, yet readers are handed the true size and the zero padding stays outside it.
    std::vector<uint64_t> words((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(words.data(), input.Rest(), input.RestSize());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words.data());
    if (!single) {
        codec_test::ReadMesh(settings, bytes, input.RestSize());
        return;
    }
    codec_test::Reader reader(bytes, input.RestSize(), 449);
    KxOglArray array;
    // The remainder keeps the index within 0 to 9: an entry byte of 23 picks pair 3.
    const codec_test::EntryPair& pair = codec_test::kEntries[entry % 10];
    (settings.*pair.read)(&reader.stream, &array);
}

void ReadNodes(KxFuzzInput& input) {
    // A static initialiser runs once per process, so later inputs do not register the stream types
    // again.
    static const bool started = [] {
        KxOaBase::Initialise();
        KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
        return true;
    }();
    (void)started;
    KxOglDB database;
    database.compression = SettingsFrom(input);
    const uint8_t table = input.Byte() & 1;
    std::vector<uint64_t> words((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(words.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), input.RestSize(), 1);
    KxUReadStream r(&sink);
    r.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOglDB::Attach(r, &database);
    if (!r.Begin(true, false)) return;
    if (table) {
        database.sharedNodes.Read(&r);
    } else {
        std::vector<KxOglNode*> nodes;
        // Reading ends at a stream error, a null node or 64 nodes, which bounds the work one input
        // can cause.
        while (!r.error && nodes.size() < 64) {
            KxOglNode* node = KxOglNode::ReadNode(&r);
            if (!node) break;
            // This reference keeps the node alive until the loop after reading gives it back.
            node->AddRef();
            nodes.push_back(node);
            KxOglNode::GetMemoryUsage(node, 0, 0);
        }
        for (KxOglNode* node : nodes) KxOglNode::Release(node);
    }
    r.End(true);
    database.sharedNodes.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzInput input(data, size);
    // A head byte of 5 leaves 2 and so reads nodes.
    switch (input.Byte() % 3) {
        case 0:
            ReadArrays(input, false);
            break;
        case 1:
            ReadArrays(input, true);
            break;
        default:
            ReadNodes(input);
            break;
    }
    return 0;
}
