// A billboard from outside bytes, read as a typed node of a scene stream. Its child may refer back
// to a billboard still being read; whatever reads without error is faced, measured, counted and
// swept: no loop may be held or walked.
#include "fuzz/fuzz_scene_node.h"
#include "fuzz/fuzz_setup.h"
#include "graphics/geometry/billboard.h"
#include "graphics/geometry/sinks.h"
#include "math/pick_sweep.h"

namespace {

void Exercise(KxOglBillboard* billboard) {
    const KxOglViewParameters view = {{0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 500};
    KxOglTrisSimplePrimitives count;
    count.viewParameters = &view;
    billboard->EmitPrimitives(&count);
    float box[6];
    billboard->GetBoundingBox(box);
    (void)billboard->GetPrimitiveCount();
    KxLPickSweep sweep;
    const KxLVec3f start{0, 0, 0}, vector{10, 0, 0};
    KxLPickSweep::SetSphere(&sweep, &start, 1.0, &vector);
    KxLPickSweep::BeginInstance(&sweep, 0, 0, 63);
    billboard->PickSweep(&sweep);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const int32_t sweeps = KxLPickSweep::Initialise();
    (void)sweeps;
    KxFuzzReadSceneNode(data, size, KxOglBillboard::GetClassType(),
                        [](KxOglNode* node) { Exercise(static_cast<KxOglBillboard*>(node)); });
    return 0;
}
