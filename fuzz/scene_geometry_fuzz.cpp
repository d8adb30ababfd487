// Geometry nodes and their piece attributes read from a scene stream through the scene object
// reader, at any version: the node form with the box and count of old versions, the attribute and
// its piece (typed geometry reference, box, count, flags, the old flag word, kinds). Each node read
// is measured, generated into a builder and given its pieces back, cloned and written again. Head
// byte: bit 0 a scene context, bit 1 a stream without header whose version is the second byte.
#include "fuzz/fuzz_geometry.h"
#include "fuzz/fuzz_setup.h"
#include "geometry/geometry_impl.h"

namespace {

void Use(KxOaBase* object) {
    if (!KxOaTypeIsKindOf(object->GetType(), KxOaExGeometry::GetClassType())) return;
    auto* geometry = static_cast<KxOaExGeometry*>(object);
    KxLBox3f box;
    geometry->GetBoundingBox(&box, 0);
    delete geometry->CreateGraphData();
    KxOaGetMemoryUsage(geometry, 0, 0);
    {
        KxOaGeometryImpl generator;
        geometry->Generate(&generator, 0, nullptr);
        generator.Flush();
        geometry->TakeItems(&generator);
    }
    {
        KxOaCopyContext context;
        geometry->Clone(&context);
    }
    KxFuzzWriteSceneObjects(kKxOaStreamVersion, 0, {geometry});
    geometry->ReleaseWithoutDelete();  // the writer's count
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzGeometrySetUp();
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxFuzzReadSceneObjects(input, flags, (flags & 1) != 0, Use);
    return 0;
}
