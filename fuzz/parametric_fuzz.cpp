// A parametric circle or cylinder from outside bytes, read as a typed node of a scene stream.
// Whatever reads without error is tessellated for a view, measured, snapped and drawn on a
// recording device: no stored level may index past the levels or the unit meshes.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/sinks.h"
#include "graphics/graphics_db.h"
#include "scene/base.h"
#include "scene/type_registry.h"
#include "storage/stream_buffer.h"

namespace {

int32_t RegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                KxUStreamCreateFunction create, KxUStreamReadFunction read, int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

void Exercise(KxOglParametricPrimitive* shape) {
    const KxOglViewParameters view = {{0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 500};
    KxOglTrisSimplePrimitives count;
    count.viewParameters = &view;
    shape->EmitPrimitives(&count);
    float box[6];
    shape->GetBoundingBox(box);
    KxOglSimplePrimitives snaps;
    shape->EmitSnapFeatures(1, &snaps);
    graphics_test::RecordingDevice device;
    device.viewParameters = &view;
    shape->RenderOnDevice(&device);
    device.SetStripsAllowed(0);
    device.viewParameters = nullptr;
    shape->RenderOnDevice(&device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool started = [] {
        KxOaBase::Initialise();
        KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
        return true;
    }();
    (void)started;
    std::vector<uint64_t> words((size + 7) / 8);
    if (size) std::memcpy(words.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size, 1);
    KxOglDB database;
    KxUReadStream r(&sink);
    r.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOglDB::Attach(r, &database);
    if (r.Begin(true, false)) {
        KxOglNode* node = KxOglNode::ReadTyped(&r, KxOglParametricPrimitive::GetClassType());
        if (node) {
            node->AddRef();
            if (!r.error) Exercise(static_cast<KxOglParametricPrimitive*>(node));
            KxOglNode::Release(node);
        }
        r.End(true);
    }
    return 0;
}
