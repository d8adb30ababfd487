// How the render context draws the shapes of a frame: the visit, the load queue's callback, the
// chain of levels of one entry, the refinement buckets and the end of the traversal.
#include <algorithm>

#include "graphics/geometry/draw_request.h"
#include "graphics/geometry/geom_ref.h"
#include "scene/core_shape.h"
#include "scene/level_provider.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_context.h"
#include "viewer/software_occlusion.h"

namespace {

// Kind bit 0 of the traversable word marks a good occluder.
constexpr uint32_t kGoodOccluder = 1u << KxOcBaseTraversable::eKindShift;
constexpr int32_t kQueueDrawMode = 1;
// The test against this is strict, so a shape of 25 triangles is the smallest that is queried, in
// line with kQueryMinTriangles.
constexpr uint32_t kQueryMoreThan = 24;

}  // namespace

// ---- levels

KxOglDrawRequest* KxOaGLContext::Retain(KxOglDrawRequest* level) {
    // The pinned record belongs to the load queue and is not counted here. ReleaseLevel makes the
    // same exception, so both tests must change together or references go out of balance.
    if (level && level != loadQueue.pinnedRequest) level->AddReference();
    return level;
}

void KxOaGLContext::ReleaseLevel(KxOglDrawRequest* level) {
    if (level && level != loadQueue.pinnedRequest) level->Release();
}

void KxOaGLContext::ReleaseLevelVector(KxUPtrVector<KxOglDrawRequest>* levels) {
    for (int32_t i = 0; i < levels->GetLength(); ++i) ReleaseLevel((*levels)[i]);
    levels->Resize(0);
}

// Null, the pinned record and a full level all stand for the whole shape and count its own
// primitives; other levels bring their own count.
uint32_t KxOaGLContext::CountShapeTriangles(const KxOaCoreShape* shape, const KxOglDrawRequest* level) const {
    if (level && level != loadQueue.pinnedRequest && level->kind != KxOglDrawRequest::kFull)
        return level->triangleCount;
    return shape->primitiveCount;
}

// The box is outside once its farthest point lies behind a single plane. A box that crosses a
// plane, or is missed only by several planes together, gives false, so false does not prove it
// visible.
bool KxOaGLContext::OutsideClipPlanes(const KxLBox3f& box) const {
    for (uint32_t i = 0; i < traversal->clipPlaneCount && i < 6; ++i)
        if (KxLPlane3fBoxMaxDistance(&traversal->clipPlanes[i], &box) < 0.0) return true;
    return false;
}

// ---- the visit

void KxOaGLContext::VisitShape(KxOcShape* visited) {
    auto* shape = static_cast<KxOaCoreShape*>(visited);
    ++shapeCount;
    primitiveCount += shape->primitiveCount;
    PollOcclusionQueries(false);
    ++traversal->shapesDrawn;

    KxOaLevelProvider* provider = ProviderOf(shape);
    KxOglDrawRequest* chosen = provider ? provider->ChooseLevel(shape, this) : nullptr;
    // A coarse level without triangles means there is nothing to draw. It leaves before the budget
    // is charged, but the reference from ChooseLevel still has to be given back.
    if (chosen && chosen->kind != KxOglDrawRequest::kFull && chosen->triangleCount == 0) {
        ReleaseLevel(chosen);
        return;
    }
    // From here on the pinned record stands in for a missing choice. ShapeLoaded recognises it and
    // asks the provider again once the geometry is present.
    KxOglDrawRequest* level = chosen ? chosen : loadQueue.pinnedRequest;
    const uint32_t a = CountShapeTriangles(shape, level);
    // With 9800 primitives drawn and 10000 predicted, a level of 300 would reach 10100 and is left
    // out, while one of 200 just fits. A full level the provider chose explicitly passes
    // regardless, and without a provider there is no limit here.
    if (provider && uint32_t(traversal->primitivesDrawn + a) > uint32_t(traversal->predictedPrimitives) &&
        (!chosen || chosen->kind != KxOglDrawRequest::kFull)) {
        traversal->ratioSuppressed = 1;
        ReleaseLevel(chosen);
        return;
    }
    traversal->primitivesDrawn += a;

    if (a > kQueryMoreThan && (softwareOcclusion || hardwareOcclusion)) {
        KxLBox3f box;
        shape->GetBounds(&box);
        const bool clipped = OutsideClipPlanes(box);
        // Software queries start after 10 shapes and 2000 triangles, when there is something drawn
        // that could hide others.
        if (softwareOcclusion && occlusionWorker && shapesDrawn > 9 && trianglesDrawn > 1999 && !clipped) {
            if (KxOaSoftwareOcclusionQuery* query = occlusionWorker->PostShapeQuery(shape)) {
                auto* record = static_cast<KxOaGLQueryRecord*>(queryPool.Alloc());
                // The record takes over the level's reference and the shape waits undrawn for its
                // answer. If the pool gives no record, the query is cancelled and the shape goes
                // on to the hardware test or straight to drawing.
                if (record) {
                    *record = {nullptr, query, 0, shape, level, nullptr};
                    (pendingSoftware.tail ? pendingSoftware.tail->next : pendingSoftware.head) = record;
                    pendingSoftware.tail = record;
                    // Software and hardware queries share this count, and FinishShapes loops until
                    // it is zero. Whatever takes a record off either list has to lower it.
                    ++pendingCount;
                    return;
                }
                occlusionWorker->Cancel(query);
            }
        }
        const KxOcQueueEntry* entry = traversal->currentEntry;
        // The node must lie beyond the near limit, because a query box cut by the near plane can
        // lose its front faces and seem hidden while the shape is in view.
        if (hardwareOcclusion && shapesDrawn >= shapeThreshold && trianglesDrawn >= triangleThreshold &&
            !clipped && entry && entry->evaluation.distance > entry->cull->nearLimit) {
            if (KxOaGLQueryRecord* record = TakeHardwareRecord(box)) {
                record->shape = shape;
                record->level = level;
                (pendingHardware.tail ? pendingHardware.tail->next : pendingHardware.head) = record;
                pendingHardware.tail = record;
                ++pendingCount;
                return;
            }
        }
    }
    RenderShape(shape, level);
}

int32_t KxOaGLContext::RenderShape(KxOaCoreShape* shape, KxOglDrawRequest* level) {
    // The level's reference moves on with the shape: into the replay vectors, the deferred vectors
    // or the load queue, or it is released when transparency is off. When another pass follows,
    // transparent shapes wait in the replay vectors whatever the transparency mode, and opaque
    // ones are queued as usual.
    const bool transparent = shape->IsTransparentInView(this);
    if (renderFlags & kAnotherPassFollows) {
        if (transparent) {
            replay.PushBack(shape);
            replayLevels.PushBack(level);
            return loadQueue.GetCount();
        }
    } else if (transparent && TransparencyMode() != 3) {
        if (TransparencyMode() == 0) {
            ReleaseLevel(level);
        } else {
            deferred.PushBack(shape);
            deferredLevels.PushBack(level);
            deferredTriangles += CountShapeTriangles(shape, level);
        }
        return loadQueue.GetCount();
    }
    const int32_t final = traversal->budgetNoticeSent ? 0 : 1;
    AddToQueue(shape, level, final);
    // Each queued shape is also the chance to release refinements whose size the walk has now
    // reached.
    DrawDeferredShapes(final);
    maxQueued = std::max(maxQueued, uint32_t(loadQueue.GetCount()));
    return loadQueue.GetCount();
}

void KxOaGLContext::DrawShapeNow(KxOaCoreShape* shape, KxOglDrawRequest* level, int32_t final) {
    // Entries already in the queue are drained along with this one. An interrupt can leave the
    // shape queued and undrawn.
    AddToQueue(shape, level, final);
    DrainQueue();
}

void KxOaGLContext::AddToQueue(KxOaCoreShape* shape, KxOglDrawRequest* level, int32_t final) {
    // Once the budget notice went out, loaded later entries may be drawn ahead of the head.
    loadQueue.Add(shape, kQueueDrawMode, final ? 0 : 1, level);
}

bool KxOaGLContext::DrainQueue() {
    // The count is tested before the interrupt, so an interrupt raised while the last entry is
    // handled still reports a drained queue.
    while (loadQueue.GetCount() > 0) {
        if (IsInterrupted()) return false;
        loadQueue.EvictOne(kQueueDrawMode, 0);
    }
    return true;
}

// ---- the load queue's callback

int32_t KxOaGLContext::OnShapeLoaded(int32_t phase, KxOaGeometryLoadEntry* entry, void* owner) {
    return static_cast<KxOaGLContext*>(owner)->ShapeLoaded(phase, entry);
}

int32_t KxOaGLContext::ShapeLoaded(int32_t phase, KxOaGeometryLoadEntry* entry) {
    KxOaCoreShape* shape = entry->shape;
    KxOglGeomRef* reference = shape->geometryRef;
    KxOaLevelProvider* provider = ProviderOf(shape);
    // Only phase 1 waits for the geometry. The result is 1 when the entry has been dealt with,
    // drawn or not, and 0 when an interrupt stopped it.
    if (phase == 1) {
        bool waited = false;
        for (;;) {
            // The check runs before each page-in, so an interrupted frame starts no further load
            // and cancels the one it was waiting for.
            CheckInterrupt();
            if (IsInterrupted()) {
                if (waited) traversal->noBudgetSamples = 1;
                if (reference) reference->CancelPageIn();
                return 0;
            }
            const int32_t status = reference ? reference->PageIn(loadQueue.loadMode, 2, nullptr) : 0;
            waited = true;
            if (status == 0) break;
            const KxOglDrawRequest* level = entry->request;
            const bool coarse =
                level && level != loadQueue.pinnedRequest && level->kind != KxOglDrawRequest::kFull;
            // Only a coarse level that is not ready keeps the loop going. Any other entry leaves
            // after one PageIn, and the geometry test below decides whether it can be drawn.
            if (!(coarse && provider && !provider->IsLevelReady(shape, entry->request))) break;
        }
        traversal->noBudgetSamples = 1;
    }
    // Geometry that could not be loaded: handled, nothing drawn.
    if (!reference || !reference->PeekGeometry()) return 1;

    if (entry->request == loadQueue.pinnedRequest && provider) {
        if (KxOglDrawRequest* level = provider->ChooseLevel(shape, this)) {
            // The visit charged the shape's own primitive count under the pinned record, so only
            // the difference is added; for a full level it is 0.
            traversal->primitivesDrawn += CountShapeTriangles(shape, level) - shape->primitiveCount;
            if (level->kind != KxOglDrawRequest::kFull) {
                if (level->triangleCount == 0)
                    ReleaseLevel(level);
                else
                    DeferShape(shape, level);
                return 1;
            }
            // The request replaced here is the pinned record, so there is no reference to release.
            entry->request = level;
        }
    }

    // A good occluder goes to the software worker first and is drawn when it comes back through
    // DrawReturnedShapes, which uses the pinned record in place of the entry's level.
    if (softwareOcclusion && inFrame && occlusionWorker && (shape->flags & kGoodOccluder)) {
        KxLBox3f box;
        shape->GetBounds(&box);
        if (!OutsideClipPlanes(box)) {
            occlusionWorker->PostOccluder(shape);
            DrawReturnedShapes();
            return 1;
        }
    }
    return RenderEntry(entry);
}

int32_t KxOaGLContext::RenderEntry(KxOaGeometryLoadEntry* entry) {
    KxOaCoreShape* shape = entry->shape;
    currentShape = shape;
    DrawShape(shape, entry->request);
    KxOaLevelProvider* provider = ProviderOf(shape);
    // The pinned record has no chain of levels. For others, a finer coarse level waits in a
    // bucket, while a full one is drawn over the coarse image at once.
    if (provider && entry->request != loadQueue.pinnedRequest) {
        while (KxOglDrawRequest* next = provider->NextLevel(shape, entry->request)) {
            if (next->kind != KxOglDrawRequest::kFull) {
                DeferShape(shape, next);
                return 1;
            }
            traversal->primitivesDrawn += CountShapeTriangles(shape, next);
            // The finer level stays with the entry, for a later pass.
            ReleaseLevel(entry->request);
            entry->request = next;
            // The entry already holds the finer level, so running it again begins with the level
            // that was not drawn.
            if (IsInterrupted()) return 0;
            DrawShape(shape, next);
            CheckInterrupt();
        }
    }
    // A shape whose next level went into a bucket returned earlier and is not counted yet; it
    // counts when its chain ends.
    ++shapesDrawn;
    return 1;
}

bool KxOaGLContext::DrawShape(KxOaCoreShape* shape, KxOglDrawRequest* level) {
    // The back end reads the current shape and level from this record, so both are set before any
    // of the three ways of drawing.
    drawRecord->shape = shape;
    drawRecord->level = level;
    if (renderHook) {
        if (!renderHook->DrawShape(this, shape, level)) {
            // A refused shape adds nothing to the triangle counts and enters neither the replay
            // vectors nor a list.
            Interrupt();
            return false;
        }
    } else if (altContext) {
        altContext->DrawShape(this, shape, level);
    } else {
        shape->RenderGL(this);
    }
    const uint32_t triangles = CountShapeTriangles(shape, level);
    trianglesDrawn += triangles;
    trianglesTotal += triangles;
    if (level && level != loadQueue.pinnedRequest && level->kind != KxOglDrawRequest::kFull)
        levelTriangles += level->finerTriangleCount;
    // The result tells whether the shape was stored for replay, not whether it was drawn. In the
    // second phase the pass flag alone no longer stores shapes, so those drawn again then are not
    // added twice.
    bool kept = false;
    if (!altHoldsFrame && !(renderFlags & kAlternativeCollects) &&
        (collecting || ((renderFlags & kAnotherPassFollows) && !secondPhase))) {
        replay.PushBack(shape);
        replayLevels.PushBack(Retain(level));
        kept = true;
    }
    // The first flag set wins, so a shape enters at most one list.
    if (listTransparent)
        AppendToList(&altLists[1], shape, level);
    else if (listPasses)
        AppendToList(&altLists[2], shape, level);
    else if (listAll)
        AppendToList(&altLists[0], shape, level);
    return kept;
}

void KxOaGLContext::DrawReturnedShapes() {
    if (!occlusionWorker) return;
    occlusionWorker->TakeReturnedShapes(&returnedShapes);
    for (int32_t i = 0; i < returnedShapes.GetLength(); ++i) {
        currentShape = returnedShapes[i];
        // The pinned record needs no reference, so nothing has to be released for these shapes.
        DrawShape(returnedShapes[i], loadQueue.pinnedRequest);
        ++shapesDrawn;
    }
    returnedShapes.Resize(0);
}

// ---- record lists

void KxOaGLContext::AppendToList(KxOaGLShapeList* list, KxOaCoreShape* shape, KxOglDrawRequest* level) {
    auto* record = static_cast<KxOaGLShapeRecord*>(recordPool.Alloc());
    // Without a record the shape is missing from the list, and no reference has been taken yet.
    if (!record) return;
    *record = {nullptr, shape, Retain(level)};
    (list->tail ? list->tail->next : list->head) = record;
    list->tail = record;
}

void KxOaGLContext::FreeList(KxOaGLShapeRecord* head) {
    while (KxOaGLShapeRecord* record = head) {
        // The successor is read before the record goes back to the pool. The caller must reset its
        // own head and tail, which still point at freed records.
        head = record->next;
        ReleaseLevel(record->level);
        recordPool.Free(record);
    }
}

void KxOaGLContext::DropAltLists() {
    for (KxOaGLShapeList& list : altLists) {
        FreeList(list.head);
        list = {};
    }
}

void KxOaGLContext::RenderCollectedShapes() {
    if (altContext) altContext->RenderList(this, 0, altLists[0].head);
}

void KxOaGLContext::EmptyVectors() {
    // Shapes and levels are parallel vectors matched by index, so each pair is emptied together.
    replay.Resize(0);
    ReleaseLevelVector(&replayLevels);
    deferred.Resize(0);
    ReleaseLevelVector(&deferredLevels);
}

// ---- refinement buckets

void KxOaGLContext::DeferShape(KxOaCoreShape* shape, KxOglDrawRequest* level) {
    // Areas are in normalised coordinates, where the whole view is 2 by 2, hence 4.0 for a level
    // without its own area. The first bucket whose threshold is not below the area takes the
    // shape: with thresholds t, 4t and 16t, an area of 5t goes into the third.
    const double area = level && level->kind == KxOglDrawRequest::kCoarseWithArea ? level->screenArea : 4.0;
    // A NaN area fails every comparison and lands in the last bucket, which takes everything.
    int32_t i = 0;
    while (i < 7 && !(buckets[i].threshold >= area)) ++i;
    auto* record = static_cast<KxOaGLShapeRecord*>(recordPool.Alloc());
    // The record would have taken over the caller's reference, so it is released here and this
    // refinement is dropped.
    if (!record) {
        ReleaseLevel(level);
        return;
    }
    *record = {nullptr, shape, level};
    (buckets[i].tail ? buckets[i].tail->next : buckets[i].head) = record;
    buckets[i].tail = record;
    ++bucketCount;
}

void KxOaGLContext::DrawDeferredShapes(int32_t final) {
    if (bucketCount == 0 || IsInterrupted()) return;
    // Without a current entry the area stays 0, which opens every bucket, as needed when the walk
    // is over.
    double area = 0.0;
    if (const KxOcQueueEntry* entry = traversal->currentEntry) {
        const KxOcEvaluation& e = entry->evaluation;
        if (e.screenMinX <= -1.0 || e.screenMinY <= -1.0 || e.screenMaxX >= 1.0 || e.screenMaxY >= 1.0)
            area = 4.0;
        else
            area = (e.screenMaxX - e.screenMinX) * (e.screenMaxY - e.screenMinY);
    }
    // The mark only falls, so a later, larger candidate does not close a bucket again. A candidate
    // from -0.5 to 0.5 across and -0.1 to 0.1 down has area 0.2 and opens the buckets with
    // thresholds of at least 0.2.
    if (area < smallestArea) smallestArea = area;
    for (int32_t b = 7; b >= 0; --b) {
        KxOaGLBucket& bucket = buckets[b];
        if (!(bucket.threshold >= smallestArea)) continue;
        while (KxOaGLShapeRecord* record = bucket.head) {
            if (IsInterrupted()) return;
            // The record is unlinked, and the tail cleared with the last one, before the shape is
            // queued. A DeferShape call made while queueing then finds an intact list. An
            // interrupt leaves the remaining records in place.
            bucket.head = record->next;
            if (!bucket.head) bucket.tail = nullptr;
            --bucketCount;
            KxOaCoreShape* shape = record->shape;
            KxOglDrawRequest* level = record->level;
            recordPool.Free(record);
            traversal->primitivesDrawn += CountShapeTriangles(shape, level);
            AddToQueue(shape, level, final);
            CheckInterrupt();
        }
    }
}

void KxOaGLContext::EmptyBuckets() {
    for (KxOaGLBucket& bucket : buckets) {
        FreeList(bucket.head);
        bucket.head = nullptr;
        bucket.tail = nullptr;
    }
    bucketCount = 0;
}

// ---- the end of the traversal

void KxOaGLContext::EndTraversal(intptr_t, intptr_t, intptr_t) {
    traversal->occlusionQueries = 0;
    DropNodeQueries();
    // While a continuation is pending the remaining shapes are left alone. The worker's frame ends
    // after this step because FinishShapes still waits for it and draws what it returns.
    if (!ContinuationPending()) FinishShapes();
    DeleteFreeQueries();
    if (softwareOcclusion && occlusionWorker) occlusionWorker->EndFrame();
}

void KxOaGLContext::FinishShapes() {
    if (softwareOcclusion) DrawReturnedShapes();
    // If nothing has been drawn so far, one entry or the oldest hardware query is attempted before
    // the loop looks at the interrupt, so a frame interrupted early can still show something.
    if (trianglesDrawn == 0) {
        if (loadQueue.GetCount() > 0)
            loadQueue.EvictOne(kQueueDrawMode, 0);
        else if (pendingHardware.head)
            PollOcclusionQueries(true);
    }
    const int32_t final = traversal->budgetNoticeSent ? 0 : 1;
    DrawDeferredShapes(final);
    // The three stores feed one another: a drawn entry can put a finer level into a bucket, and a
    // bucket refills the queue. One round is therefore not enough, and the loop runs until all are
    // empty or the frame is interrupted.
    while ((loadQueue.GetCount() > 0 || pendingCount > 0 || bucketCount > 0) && !IsInterrupted()) {
        // With nothing else left, the oldest hardware query is waited for.
        PollOcclusionQueries(loadQueue.GetCount() == 0 && bucketCount == 0);
        if (loadQueue.GetCount() > 0) loadQueue.EvictOne(kQueueDrawMode, 0);
        DrawDeferredShapes(final);
        CheckInterrupt();
    }
    if (softwareOcclusion && occlusionWorker) {
        // Shapes already returned are drawn before the wait. The second call collects those the
        // worker finished during it, which would otherwise be missing from the frame.
        DrawReturnedShapes();
        occlusionWorker->WaitIdle();
        DrawReturnedShapes();
    }
}
