#pragma once
// What the scene graph's benchmarks share: the scene graph started for one run, and the graph
// reader's full pass into a builder that only keeps the shapes.
#include <vector>

#include "geometry/geometry_piece.h"
#include "scene/geometry.h"
#include "scene/graph_reader.h"
#include "scene/graph_writer.h"
#include "scene/group.h"
#include "scene/name_stream.h"
#include "scene/partition.h"

class KxBenchSceneEngine {
public:
    KxBenchSceneEngine() {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
    }
    ~KxBenchSceneEngine() {
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }
    KxBenchSceneEngine(const KxBenchSceneEngine&) = delete;
    KxBenchSceneEngine& operator=(const KxBenchSceneEngine&) = delete;
};

class KxBenchKeepingBuilder : public KxOaGraphWriterBuilder {
public:
    void AddShape(KxOaCoreShape* shape) override { shapes.push_back(shape); }
    std::vector<KxOaCoreShape*> shapes;
};

// A full pass over the partition's links; its shapes are appended to out, the caller's now.
inline void KxBenchFullPass(KxOaPartition* partition, std::vector<KxOaCoreShape*>* out) {
    KxBenchKeepingBuilder keeping;
    keeping.shapes.swap(*out);
    KxOaGraphWriter writer;
    writer.SetBuilder(&keeping);
    KxOaGraphReader reader;
    reader.Run(partition, KxOaGraphReader::kFullPass, &writer);
    keeping.shapes.swap(*out);
}

// A geometry node whose one piece (12 primitives, flags 0x2) is on reference.
inline KxOaExGeometry* KxBenchPieceNode(KxOglGeomRef* reference) {
    auto* node = new KxOaExGeometry;
    auto* attribute = new KxOaExGeometryAttribute;
    attribute->SetItem(new KxOaGeometryPiece(reference, 12, 0x2, 1));
    node->AddAttribute(attribute);
    return node;
}

// A linked partition (held once, the caller's) of the number of groups, each over that many plain
// leaves.
inline KxOaPartition* KxBenchGroupsOfLeaves(int groups, int leaves) {
    auto* partition = new KxOaPartition(2);
    partition->AddRef();
    for (int g = 0; g < groups; ++g) {
        auto* group = new KxOaExGroup;
        partition->AddChild(group);
        for (int i = 0; i < leaves; ++i) group->AddChild(new KxOaNode);
    }
    partition->BuildInstanceLinks(nullptr, partition, false);
    return partition;
}
