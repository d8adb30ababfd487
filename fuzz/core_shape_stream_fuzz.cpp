// Core shapes read from a scene stream, of every version, with the legacy shape parts, their owner
// links resolved against a small partition, then placed and measured. Head byte: bit 1 a stream
// without header whose version is the second byte; bit 2 the context's link table holds the
// partition's leaves (versions 28 to 31), bit 3 the context knows the partition (below 28).
#include <vector>

#include "fuzz/fuzz_core_shapes.h"
#include "fuzz/fuzz_setup.h"
#include "math/box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    const KxFuzzShapeModel& model = KxFuzzCoreShapeSetUp();
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const int32_t headerless = (flags & 2) ? input.Byte() % 250 : 0;
    KxUStreamBuffer sink;
    sink.SetBuffer(input.Rest(), input.RestSize(), 1);
    KxOaStreamContext context;
    if (flags & 4) {
        for (KxOaInstanceLink* link : {model.group, model.first, model.second})
            context.linkTable.PushBack(link);
    }
    if (flags & 8) KxOaStreamContext::SetPartition(&context, model.partition);
    std::vector<KxOaCoreShape*> shapes;
    {
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOaStreamContext::Attach(reader, &context);
        if (headerless) {
            reader.SetSchema(KxOaGetStreamFormat());
            reader.schemaVersion = headerless;
        }
        if (reader.Begin(headerless == 0, false)) {
            for (int32_t i = 0; i < 16 && !reader.error; ++i) {
                int32_t id = -1;
                const int32_t number = reader.NextObjectNumber();
                bool unknown = false;
                void* failed = nullptr;
                void* object = reader.ReadObjectRefReporting(&id, nullptr, &unknown, &failed);
                if (failed) KxOaDropUnclaimed(&reader, number, failed, id);
                if (!object || id != KxOaCoreShapeGetStreamType()) {
                    if (object) KxOaDropUnclaimed(&reader, number, object, id);
                    break;
                }
                // Claimed, as the fragment list claims the shapes it reads; the stream deletes the
                // others when it ends.
                auto* shape = static_cast<KxOaCoreShape*>(object);
                if (shape->IsDisposable()) {
                    shape->flags |= KxOcBaseTraversable::ePinned;
                    shapes.push_back(shape);
                }
            }
            reader.End(true);
        }
    }
    for (KxOaCoreShape* shape : shapes) {
        KxLBox3f box;
        shape->GetBounds(&box);
        KxLTransform3f t;
        for (int32_t level = 1; level <= 5; ++level) shape->GetLevelTransform(0, level, &t);
        KxOaCoreShape::EnsureChecksum(shape->GetGeometryRef());
        delete shape;
    }
    context.Clear();
    return 0;
}
