// A parametric circle or cylinder from outside bytes, read as a typed node of a scene stream.
// Whatever reads without error is tessellated for a view, measured, snapped and drawn on a
// recording device: no stored level may index past the levels or the unit meshes.
#include "fuzz/fuzz_scene_node.h"
#include "fuzz/fuzz_setup.h"
#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/sinks.h"

namespace {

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
    KxFuzzReadSceneNode(data, size, KxOglParametricPrimitive::GetClassType(),
                        [](KxOglNode* node) { Exercise(static_cast<KxOglParametricPrimitive*>(node)); });
    return 0;
}
