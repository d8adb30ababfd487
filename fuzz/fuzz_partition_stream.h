#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_geometry.h"
#include "scene/archive.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/partition.h"
#include "storage/stream_buffer.h"

// The partition the partition stream seeds are written from: a shared group of four geometry
// nodes with real strips under two groups, its hierarchy built. The caller holds it once.
inline KxOaPartition* KxFuzzPartitionStreamModel(uint32_t kind) {
    KxFuzzGeometrySetUp();
    auto* partition = new KxOaPartition(kind);
    partition->AddRef();
    auto* shared = new KxOaExGroup;
    for (int32_t i = 0; i < 4; ++i) {
        auto* reference = new KxOglGeomRef;
        const float box[6] = {float(i) - 0.5f, -0.5f, 0, float(i) + 0.5f, 0.5f, 0};
        for (int32_t k = 0; k < 6; ++k) reference->box[k] = box[k];
        reference->SetGeometry(scene_test::MakeTriangleStrip(float(i), 0, 0));
        auto* attribute = new KxOaExGeometryAttribute;
        attribute->SetItem(new KxOaGeometryPiece(reference, 12, 0, 1));
        auto* node = new KxOaExGeometry;
        node->AddAttribute(attribute);
        shared->AddChild(node);
    }
    for (int32_t i = 0; i < 2; ++i) {
        auto* group = new KxOaExGroup;
        group->AddChild(shared);
        partition->AddChild(group);
    }
    partition->BuildHierarchy(0, nullptr, nullptr);
    return partition;
}

// The partition through an archive at a version.
inline std::vector<uint8_t> KxFuzzWritePartitionArchive(KxOaPartition* partition, int32_t version,
                                                        bool compressed) {
    KxUStreamBuffer sink;
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        archive.SetCompressed(compressed);
        archive.SetWriteVersion(version);
        archive.WritePartition(partition);
    }
    return std::vector<uint8_t>(sink.GetData(), sink.GetData() + sink.GetLength());
}
