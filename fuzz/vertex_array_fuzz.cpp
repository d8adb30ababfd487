// A vertex array from outside bytes: its four attribute sets read from a scene stream, then checked
// against strip lengths and indices the input gives, as the strip sets do after reading. Whatever
// passes is measured, counted, picked and fetched vertex by vertex through the strips: no read may
// reach past a set.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/geometry_testing.h"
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

// Emits triangles through the strips as a strip set does: the vertex at running position p is
// indices[p] with indices, else p.
class StripGeometry : public graphics_test::ListGeometry {
public:
    void EmitPrimitives(KxOglSimplePrimitives* sink) override {
        KxOglVertexData data;
        data.FillFrom(this, sink->attributeFlags);
        sink->Begin(eKxOglTriangles, &data, 0, uint32_t(data.vertexCount));
        const int32_t strips = stripLengths.GetCount(KxOglElement::kUInt16);
        const bool indexed = indices.GetByteSize() > 0;
        uint32_t p = 0;
        for (int32_t s = 0; s < strips; ++s) {
            const uint32_t length = stripLengths.UShorts()[s];
            for (uint32_t i = 0; i + 2 < length; ++i) {
                uint32_t v[3];
                for (uint32_t k = 0; k < 3; ++k) v[k] = indexed ? indices.UShorts()[p + i + k] : p + i + k;
                sink->TriangleByIndex(v[0], v[1], v[2]);
            }
            p += length;
        }
        sink->End();
    }

    KxOglArray stripLengths;
    KxOglArray indices;
};

void TakeUInt16s(KxFuzzInput& input, uint32_t count, KxOglArray* array) {
    array->Resize(KxOglElement::kUInt16, int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t low = input.Byte();
        array->UShorts()[i] = uint16_t(low | input.Byte() << 8);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool started = [] {
        KxOaBase::Initialise();
        KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
        KxOglGeometry::Init();
        return true;
    }();
    (void)started;
    KxFuzzInput input(data, size);
    auto* geometry = new StripGeometry;
    geometry->AddRef();
    TakeUInt16s(input, input.Byte() % 32u, &geometry->stripLengths);
    TakeUInt16s(input, input.Byte() % 128u, &geometry->indices);

    std::vector<uint64_t> words((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(words.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), input.RestSize(), 1);
    KxOglDB database;
    KxUReadStream r(&sink);
    r.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOglDB::Attach(r, &database);
    if (r.Begin(true, false)) {
        geometry->Read(&r);
        if (!r.error && geometry->Validate(&geometry->stripLengths, &geometry->indices)) {
            float box[6];
            geometry->KxOglGeometry::GetBoundingBox(box);
            geometry->GetPrimitiveCount();
            const KxLPlane3f planes[1] = {{{0, 0, 1}, 0}};
            KxLPickFrustum frustum{};
            KxLPickFrustumSetPlanes(&frustum, planes, 1);
            KxOglPickFrustumContext pick(&frustum);
            pick.query.planeMask = 1;
            geometry->PickFrustum(&pick);
            // The default by-index bodies fetch every attribute the array has.
            KxOglSimplePrimitives fetch;
            fetch.attributeFlags = eKxOglNormals | eKxOglColours | eKxOglTexCoords;
            geometry->EmitPrimitives(&fetch);
            geometry->IsFinite();
        }
        r.End(true);
    }
    KxOglNode::Release(geometry);
    return 0;
}
