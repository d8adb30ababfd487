#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_geometry.h"
#include "fuzz/fuzz_scene_stream.h"
#include "scene/core_shape.h"
#include "scene/core_stream.h"
#include "scene/core_stream_testing.h"
#include "scene/stream_context.h"

inline constexpr int32_t kKxFuzzCoreStreamNodes = 120;

// The model the core stream harness reads hierarchies against and the seeds are written from
// (the geometry classes started first).
class KxFuzzCoreStreamModel : public scene_test::CoreStreamGrid {
public:
    using CoreStreamGrid::CoreStreamGrid;

    // The shapes numbered in the stream's context.
    void Number(KxUWriteStream& writer) const {
        KxOaStreamContext* context = KxOaStreamContext::Get(writer);
        for (size_t i = 0; i < shapes.size(); ++i)
            KxOaStreamContext::AddObjectIndex(context, shapes[i], int32_t(i));
    }
    // The built hierarchy in the dynamic roots' form or the old one, at a version.
    std::vector<uint8_t> Write(int32_t version, bool dynamicForm) const {
        return KxFuzzWriteSceneStream(version, 0, 0, [&](KxUWriteStream& writer) {
            Number(writer);
            if (dynamicForm) {
                KxOaCoreStream::WriteHierarchy(&writer, partition->GetHierarchy());
            } else {
                KxOaCoreStream::WriteHierarchyOld(&writer, partition->GetHierarchy());
            }
        });
    }
};

// Begins reading a scene stream through context: with its header, or without one at a version.
inline bool KxFuzzBeginSceneRead(KxUReadStream& reader, KxOaStreamContext* context, int32_t headerless) {
    reader.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOaStreamContext::Attach(reader, context);
    if (headerless) {
        reader.SetSchema(KxOaGetStreamFormat());
        reader.schemaVersion = headerless;
    }
    return reader.Begin(headerless == 0, false);
}
