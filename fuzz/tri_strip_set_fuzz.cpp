// A strip, line strip or point set from outside bytes: one typed node of a scene stream, whose
// header gives the format version, so that every stored form of the lengths and indices is read.
// Whatever comes back is emitted, counted, picked, drawn on a device in both device forms and as
// an occluder.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/sinks.h"
#include "graphics/graphics_db.h"
#include "graphics/occlusion/recording_depth_raster.h"
#include "scene/base.h"
#include "scene/type_registry.h"
#include "storage/stream_buffer.h"

namespace {

int32_t RegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                KxUStreamCreateFunction create, KxUStreamReadFunction read, int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

void Exercise(KxOglGeometry* set) {
    KxOglSimplePrimitives fetch;
    fetch.attributeFlags = eKxOglNormals | eKxOglColours | eKxOglTexCoords;
    set->EmitPrimitives(&fetch);
    set->GetPrimitiveCount();
    const KxLPlane3f planes[1] = {{{0, 0, 1}, 0}};
    KxLPickFrustum frustum{};
    KxLPickFrustumSetPlanes(&frustum, planes, 1);
    KxOglPickFrustumContext pick(&frustum);
    pick.query.planeMask = 1;
    set->PickFrustum(&pick);
    for (uint8_t strips : {1, 0}) {
        graphics_test::RecordingDevice device;
        device.passMask = eKxOglTriangles | eKxOglLines | eKxOglPoints | eKxOglSnapPoints;
        device.SetStripsAllowed(strips);
        set->RenderOnDevice(&device);
    }
    KxOglSoftwareDepthBuffer buffer;
    buffer.SetImplementation(new KxOglRecordingDepthRaster(&buffer));
    set->DrawOccluder(&buffer);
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
        KxOglNode* node = KxOglNode::ReadTyped(&r, KxOglNode::GetClassType());
        if (node) {
            node->AddRef();
            KxOglNode* geometry = node;
            if (node->GetType() == KxOglGeomRef::GetClassType())
                geometry = static_cast<KxOglGeomRef*>(node)->PeekGeometry();
            if (geometry &&
                KxOglNode::IsTypeDerivedFrom(geometry->GetType(), KxOglVertexArray::GetClassType()))
                Exercise(static_cast<KxOglGeometry*>(geometry));
            KxOglNode::Release(node);
        }
        r.End(true);
    }
    return 0;
}
