#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"
#include "scene/geometry_load_queue.h"
#include "viewer/visitor.h"

class KxOaCoreShape;
class KxOaPartition;
class KxOglGeometry;
class KxUProgress;

// One unique-geometry merge: shapes are offered one per geometry reference; two references with
// the same checksum are loaded as a pair through the load queue and compared, and the first of an
// equal pair is made to share the second's geometry. Pairs that differ wait for a later pass.
class KX_API KxOaPartitionMergeState {
public:
    static constexpr int32_t kQueueLimit = 500;
    static constexpr int32_t kMaxFlushPasses = 50;

    explicit KxOaPartitionMergeState(KxUProgress* progress);
    // Lets go of the device geometry still queued and of the held asset.
    ~KxOaPartitionMergeState();
    KxOaPartitionMergeState(const KxOaPartitionMergeState&) = delete;
    KxOaPartitionMergeState& operator=(const KxOaPartitionMergeState&) = delete;

    // False when the shape is refused because the progress object asked to stop.
    bool Offer(KxOaCoreShape* shape, double fraction);
    // Drains the queue, then re-offers the unmatched shapes for at most kMaxFlushPasses passes.
    void Flush();
    bool IsStopped() const { return proceed == 0; }

    double total = 0;
    int32_t done = 0;
    KxUProgress* progress;
    int32_t proceed = 1;
    int32_t regenerateChecksums = 0;
    int32_t merged = 0;
    KxUDict checksumMap;  // checksum -> the first shape seen with it
    KxOaGeometryLoadQueue loadQueue;
    KxOaCoreShape* heldShape = nullptr;
    KxOglGeometry* heldAsset = nullptr;  // acquired from the held shape's reference
    KxUPtrVector<KxOaCoreShape> unmatched;

private:
    static int32_t OnLoaded(int32_t phase, KxOaGeometryLoadEntry* entry, void* owner);
    void ComparePair(KxOaCoreShape* shape);
    void ReleaseHeld();
    void Drain();
};

// Collects, over a culling hierarchy, each geometry reference once with the first core shape that
// carries it, and runs the unique-geometry merge of a partition.
class KX_API KxOaPartitionUniqueGeomVisitor : public KxOcVisitor {
public:
    // Nothing for a partition already merged or without a hierarchy. Otherwise every distinct
    // reference is offered in dictionary order and the rest flushed; unless the progress object
    // stopped it, the materials are merged when asked and the partition is marked merged. Answers
    // the number of references made to share another's geometry.
    static int32_t Run(KxOaPartition* partition, bool mergeMaterials, KxUProgress* progress);

    ~KxOaPartitionUniqueGeomVisitor() override = default;
    // The leaf visit: the shape's reference enters the dictionary unless it is there.
    void VisitShape(KxOcShape* shape) override;

    KxUDict shapes;  // geometry reference -> the first core shape carrying it
};
