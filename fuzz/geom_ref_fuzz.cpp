// Geometry references and external geometry from outside bytes: nodes of a scene stream read with
// or without a paging database (whose page file claims the entry count the input chooses) and with
// or without a record table, then measured, emitted and asked for their geometry.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_paging.h"
#include "fuzz/fuzz_setup.h"
#include "graphics/geometry/external_geometry.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/sinks.h"
#include "graphics/graphics_db.h"
#include "runtime/page_out.h"
#include "scene/base.h"
#include "scene/type_registry.h"
#include "storage/schema_record_table.h"
#include "storage/stream_buffer.h"

namespace {

// Adapts the scene registry to the callback shape KxOglDB::Init takes: create and read swap places
// with write staying first, and the last argument is dropped in favour of 0.
int32_t RegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                KxUStreamCreateFunction create, KxUStreamReadFunction read, int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

// Picks the calls by the node's runtime type, which makes the static casts valid; a node of
// neither type is only measured.
void Exercise(KxOglNode* node) {
    KxOglNode::GetMemoryUsage(node, 0, 0);
    if (KxOglNode::IsTypeDerivedFrom(node->GetType(), KxOglGeomRef::GetClassType())) {
        auto* reference = static_cast<KxOglGeomRef*>(node);
        reference->RequestPageIn();
        reference->GetGeometry(0);
        reference->PageOutGeometry();
    } else if (KxOglNode::IsTypeDerivedFrom(node->GetType(), KxOglGeometry::GetClassType())) {
        auto* geometry = static_cast<KxOglGeometry*>(node);
        KxOglBoundingBoxSimplePrimitives sink;
        geometry->EmitPrimitives(&sink);
        float box[6];
        geometry->GetBoundingBox(box);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    // Runs on the first input only, since the registered types are process-wide and later inputs
    // reuse them.
    static const bool started = [] {
        KxUPageOut::Init();
        KxOaBase::Initialise();
        KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
        return true;
    }();
    (void)started;
    KxFuzzInput input(data, size);
    // Bit 0 gives the database a page file, bit 1 attaches the record table, so 3 does both; an
    // input too short for these bytes reads them as 0.
    const uint8_t mode = input.Byte();
    const int32_t claimed = input.Byte();
    // Declared before the reader, so it is destroyed after it.
    KxOglDB database;
    if (mode & 1) {
        auto* pageFile = new KxFuzzClaimingPageFile(claimed);
        database.SetPageFile(pageFile);
    }
    KxUSchemaRecordTable records;
    // Rounds up to whole 8-byte words for alignment: 13 bytes take 2 words, but the sink is still
    // told 13, so the padding is not part of the stream.
    std::vector<uint64_t> words((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(words.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), input.RestSize(), 1);
    KxUReadStream r(&sink);
    r.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOglDB::Attach(r, &database);
    if (mode & 2) KxUSchemaRecordTable::Attach(r, &records);
    if (r.Begin(true, false)) {
        std::vector<KxOglNode*> nodes;
        // At most 64 nodes are kept, which bounds the work per input; an error or a null node ends
        // the loop sooner.
        while (!r.error && nodes.size() < 64) {
            KxOglNode* node = KxOglNode::ReadNode(&r);
            if (!node) break;
            // One reference per list entry, paired with the Release below.
            node->AddRef();
            nodes.push_back(node);
        }
        r.End(true);
        // Nodes read before an error are exercised too, and all of them before the first is
        // released.
        for (KxOglNode* node : nodes) Exercise(node);
        for (KxOglNode* node : nodes) KxOglNode::Release(node);
    }
    KxUPageOut::ClearFailureNote();
    return 0;
}
