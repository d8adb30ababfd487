// The render context's occlusion queries: node queries for the traversal, shape queries that hold
// a shape back until answered, their recycling and the adaptive threshold of hardware queries.
#include <algorithm>

#include "graphics/geometry/draw_request.h"
#include "graphics/opengl/graphics.h"
#include "scene/core_shape.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_context.h"
#include "viewer/software_occlusion.h"

namespace {

// A software query answers only yes or no, so GetQueryResult reports this fixed count for a
// visible box, in the samples a hardware query would return.
constexpr uint32_t kSoftwareVisibleSamples = 65025;
// Triangles saved per query box, averaged over five frames. Below the low mark the threshold
// doubles, above the high mark it shrinks by an eighth, and from 25 to 100 it stays as it is.
constexpr double kPayoffLow = 25.0;
constexpr double kPayoffHigh = 100.0;
constexpr double kThresholdFloor = 2000.0;

// Node queries sit in doubly linked lists because the traversal may answer or release them in any
// order. The shape queries use first-in, first-out lists instead.
void LinkNode(KxOaGLQueryRecord** head, KxOaGLQueryRecord* record) {
    record->previous = nullptr;
    record->next = *head;
    if (*head) (*head)->previous = record;
    *head = record;
}

void UnlinkNode(KxOaGLQueryRecord** head, KxOaGLQueryRecord* record) {
    if (record->previous)
        record->previous->next = record->next;
    else
        *head = record->next;
    if (record->next) record->next->previous = record->previous;
    record->next = nullptr;
    record->previous = nullptr;
}

// Takes the oldest record off. The tail is cleared with the last record, so it never points at one
// that has been freed or recycled.
KxOaGLQueryRecord* PopPending(KxOaGLQueryList* list) {
    KxOaGLQueryRecord* record = list->head;
    if (!record) return nullptr;
    list->head = record->next;
    if (!list->head) list->tail = nullptr;
    record->next = nullptr;
    return record;
}

}  // namespace

// ---- records

KxOaGLQueryRecord* KxOaGLContext::TakeHardwareRecord(const KxLBox3f& box) {
    KxOglGraphics* graphics = Graphics();
    if (!graphics) return nullptr;
    // A record on the free list still owns its query identifier, so GenQuery is needed only for a
    // record fresh from the pool.
    KxOaGLQueryRecord* record = freeQueries;
    if (record) {
        freeQueries = record->next;
    } else {
        record = static_cast<KxOaGLQueryRecord*>(queryPool.Alloc());
        if (!record) return nullptr;
        record->hardwareQuery = graphics->GenQuery();
    }
    record->next = nullptr;
    record->previous = nullptr;
    // A null softwareQuery marks the record as a hardware one. IsQueryReady, GetQueryResult and
    // ReleaseQuery choose their path by it, so it must be cleared here.
    record->softwareQuery = nullptr;
    record->shape = nullptr;
    record->level = nullptr;
    // The origin shift is applied to a copy, which leaves the caller's bounds unchanged.
    KxLBox3f moved = box;
    KxLVec3fAdd(&moved.min, &moved.min, &originShift);
    KxLVec3fAdd(&moved.max, &moved.max, &originShift);
    graphics->DrawOcclusionBox(record->hardwareQuery, moved);
    ++boxesDrawn;
    return record;
}

// Consumes the level: the triangles are counted while it is still held, then it is released. The
// count feeds the payoff in AdaptQueryThreshold.
void KxOaGLContext::CullShape(KxOaCoreShape* shape, KxOglDrawRequest* level) {
    trianglesCulled += CountShapeTriangles(shape, level);
    ++shapesCulled;
    ReleaseLevel(level);
}

void KxOaGLContext::DeleteFreeQueries() {
    KxOglGraphics* graphics = Graphics();
    while (KxOaGLQueryRecord* record = freeQueries) {
        freeQueries = record->next;
        if (graphics) graphics->DeleteQuery(record->hardwareQuery);
        queryPool.Free(record);
    }
}

// ---- node queries

void* KxOaGLContext::BeginOcclusionQuery(const KxLBox3f* box, uint32_t count) {
    // The software query is tried first, once at least 10 shapes and 2000 triangles are drawn. If
    // the worker takes no query or the pool has no record, control falls through to the hardware
    // test with its own thresholds.
    if (softwareOcclusion && occlusionWorker && count >= kQueryMinTriangles && shapesDrawn > 9 &&
        trianglesDrawn > 1999) {
        if (KxOaSoftwareOcclusionQuery* query = occlusionWorker->PostBoxQuery(box)) {
            auto* record = static_cast<KxOaGLQueryRecord*>(queryPool.Alloc());
            if (record) {
                *record = {nullptr, query, 0, nullptr, nullptr, nullptr};
                LinkNode(&nodeSoftwareQueries, record);
                return record;
            }
            // Without a record nothing could collect the answer later, so the posted query is
            // withdrawn.
            occlusionWorker->Cancel(query);
        }
    }
    if (hardwareOcclusion && count >= kQueryMinTriangles && shapesDrawn >= shapeThreshold &&
        trianglesDrawn >= triangleThreshold) {
        if (KxOaGLQueryRecord* record = TakeHardwareRecord(*box)) {
            LinkNode(&nodeQueries, record);
            return record;
        }
    }
    return nullptr;
}

int32_t KxOaGLContext::IsQueryReady(void* query) {
    auto* record = static_cast<KxOaGLQueryRecord*>(query);
    if (record->softwareQuery) return occlusionWorker->IsDone(record->softwareQuery) ? 1 : 0;
    KxOglGraphics* graphics = Graphics();
    return graphics && graphics->IsQueryResultAvailable(record->hardwareQuery) ? 1 : 0;
}

// Ends the query: the record is unlinked and freed or recycled, so the handle must not be used
// afterwards.
uint32_t KxOaGLContext::GetQueryResult(void* query) {
    auto* record = static_cast<KxOaGLQueryRecord*>(query);
    if (record->softwareQuery) {
        const bool visible = occlusionWorker->TakeResult(record->softwareQuery);
        UnlinkNode(&nodeSoftwareQueries, record);
        queryPool.Free(record);
        return visible ? kSoftwareVisibleSamples : 0;
    }
    KxOglGraphics* graphics = Graphics();
    // Without graphics there is no answer, and one sample keeps the node from counting as
    // occluded.
    const uint32_t samples = graphics ? graphics->GetQueryResult(record->hardwareQuery) : 1;
    UnlinkNode(&nodeQueries, record);
    record->next = freeQueries;
    freeQueries = record;
    return samples;
}

// Gives up a query without reading its answer. Like GetQueryResult, it invalidates the handle.
void KxOaGLContext::ReleaseQuery(void* query) {
    auto* record = static_cast<KxOaGLQueryRecord*>(query);
    if (record->softwareQuery) {
        occlusionWorker->Cancel(record->softwareQuery);
        UnlinkNode(&nodeSoftwareQueries, record);
        queryPool.Free(record);
    } else {
        UnlinkNode(&nodeQueries, record);
        record->next = freeQueries;
        freeQueries = record;
    }
    ++queriesReleased;
}

// Unlike ReleaseQuery, this deletes the hardware identifiers instead of recycling them, and
// empties the free list too. Shape queries still pending are left alone.
void KxOaGLContext::DropNodeQueries() {
    while (KxOaGLQueryRecord* record = nodeSoftwareQueries) {
        UnlinkNode(&nodeSoftwareQueries, record);
        occlusionWorker->Cancel(record->softwareQuery);
        queryPool.Free(record);
    }
    KxOglGraphics* graphics = Graphics();
    while (KxOaGLQueryRecord* record = nodeQueries) {
        UnlinkNode(&nodeQueries, record);
        if (graphics) graphics->DeleteQuery(record->hardwareQuery);
        queryPool.Free(record);
    }
    DeleteFreeQueries();
}

// ---- shape queries

void KxOaGLContext::PollOcclusionQueries(bool waitForFirst) {
    // Stops at the first unfinished query even if later ones are done, so shapes are handled in
    // the order they were queued.
    while (KxOaGLQueryRecord* record = pendingSoftware.head) {
        if (!occlusionWorker->IsDone(record->softwareQuery)) break;
        PopPending(&pendingSoftware);
        --pendingCount;
        const bool visible = occlusionWorker->TakeResult(record->softwareQuery);
        // Shape and level are copied out because the record goes back to the pool before either is
        // used.
        KxOaCoreShape* shape = record->shape;
        KxOglDrawRequest* level = record->level;
        queryPool.Free(record);
        if (visible)
            RenderShape(shape, level);
        else
            CullShape(shape, level);
        CheckInterrupt();
        // The records not yet reached stay queued with their levels, for a later poll or
        // ResetQueues.
        if (IsInterrupted()) return;
    }
    KxOglGraphics* graphics = Graphics();
    // Only the first hardware query may be waited for. After it the loop takes just those results
    // that are already available.
    bool wait = waitForFirst;
    while (KxOaGLQueryRecord* record = pendingHardware.head) {
        if (!wait && !graphics->IsQueryResultAvailable(record->hardwareQuery)) break;
        wait = false;
        PopPending(&pendingHardware);
        --pendingCount;
        // In 64 bits: the square of 65536 samples or more does not fit 32.
        const uint64_t samples = graphics->GetQueryResult(record->hardwareQuery);
        KxOaCoreShape* shape = record->shape;
        KxOglDrawRequest* level = record->level;
        record->shape = nullptr;
        record->level = nullptr;
        record->next = freeQueries;
        freeQueries = record;
        // A shape whose kind bits are 0 is culled only at zero samples. Others are also culled
        // when the squared count does not exceed minScreenArea: at 100, 10 samples cull and 11
        // draw.
        if (samples == 0 ||
            (shape->GetKindBits() != 0 && double(samples * samples) <= traversal->minScreenArea))
            CullShape(shape, level);
        else
            RenderShape(shape, level);
        CheckInterrupt();
        if (IsInterrupted()) return;
    }
}

// Replaces the query inside each pending record, so the order, the shapes and their chosen levels
// are kept.
void KxOaGLContext::ReissuePendingQueries() {
    for (KxOaGLQueryRecord* record = pendingSoftware.head; record; record = record->next) {
        occlusionWorker->Cancel(record->softwareQuery);
        record->softwareQuery = occlusionWorker->PostShapeQueryWaiting(record->shape);
    }
    KxOglGraphics* graphics = Graphics();
    for (KxOaGLQueryRecord* record = pendingHardware.head; record; record = record->next) {
        graphics->DeleteQuery(record->hardwareQuery);
        record->hardwareQuery = graphics->GenQuery();
        KxLBox3f box;
        // The box is built afresh from the shape's bounds and the present originShift, and counts
        // again in boxesDrawn.
        record->shape->GetBounds(&box);
        KxLVec3fAdd(&box.min, &box.min, &originShift);
        KxLVec3fAdd(&box.max, &box.max, &originShift);
        graphics->DrawOcclusionBox(record->hardwareQuery, box);
        ++boxesDrawn;
    }
}

// Abandons the pending shapes: they are neither drawn nor counted as culled, but their levels are
// released. Node queries are not touched.
void KxOaGLContext::ResetQueues() {
    while (KxOaGLQueryRecord* record = PopPending(&pendingSoftware)) {
        if (occlusionWorker) occlusionWorker->Cancel(record->softwareQuery);
        ReleaseLevel(record->level);
        queryPool.Free(record);
    }
    while (KxOaGLQueryRecord* record = PopPending(&pendingHardware)) {
        ReleaseLevel(record->level);
        record->shape = nullptr;
        record->level = nullptr;
        record->next = freeQueries;
        freeQueries = record;
    }
    pendingCount = 0;
    loadQueue.ReleaseDeviceData();
    loadQueue.Reset();
    maxQueued = 0;
    EmptyBuckets();
}

void KxOaGLContext::ResetQueryLists() {
    // Must come first, since it moves the pending hardware records to the free list, which the
    // last loop returns to the pool.
    ResetQueues();
    while (KxOaGLQueryRecord* record = nodeSoftwareQueries) {
        UnlinkNode(&nodeSoftwareQueries, record);
        if (occlusionWorker) occlusionWorker->Cancel(record->softwareQuery);
        queryPool.Free(record);
    }
    // The identifiers go with the graphics.
    while (KxOaGLQueryRecord* record = nodeQueries) {
        UnlinkNode(&nodeQueries, record);
        queryPool.Free(record);
    }
    while (KxOaGLQueryRecord* record = freeQueries) {
        freeQueries = record->next;
        queryPool.Free(record);
    }
}

// ---- payoff

void KxOaGLContext::AdaptQueryThreshold() {
    // A triangle threshold of 0 switches the adaptation off.
    if (triangleThreshold == 0) return;
    // With no boxes there is no payoff to measure and no divisor. The threshold eases down, for
    // example from 8000 to 7000, so that queries get another chance.
    if (boxesDrawn == 0) {
        ResetPayoffHistory();
        adaptiveThreshold = std::max(kThresholdFloor, 0.875 * adaptiveThreshold);
        return;
    }
    const double saved = double(traversal->primitivesOccluded) + double(trianglesCulled);
    // The history is a ring of five frames. If it starts at 62.5 throughout and each frame saves
    // 20 per box, the average is 28.5 after four frames and 20 after the fifth, which doubles a
    // threshold of 2000 to 4000.
    payoffHistory[payoffIndex] = saved / boxesDrawn;
    payoffIndex = (payoffIndex + 1) % 5;
    double sum = 0.0;
    for (double entry : payoffHistory) sum += entry;
    const double average = sum / 5.0;
    if (average < kPayoffLow)
        adaptiveThreshold *= 2.0;
    else if (average > kPayoffHigh)
        adaptiveThreshold = std::max(kThresholdFloor, 0.875 * adaptiveThreshold);
}
