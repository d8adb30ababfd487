// The software occlusion worker. The user-interface thread posts jobs through the channel and
// completes what the worker ran from the completed list; only the worker touches the depth buffer
// between a frame's start and WaitIdle, and only the user-interface thread touches geometry counts,
// the pools and the returned lists.
#include "viewer/software_occlusion.h"

#include <new>

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "math/box.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "viewer/camera.h"

namespace {

// Lets go of a hold taken through the shape's reference, which also clears a page table entry
// that only the hold kept alive.
void OcclusionReleaseHold(KxOaCoreShape* shape, KxOglGeometry* geometry) {
    // A null geometry means that no hold was taken. If the shape no longer has a reference, the
    // hold is given back to the geometry directly.
    if (!geometry) return;
    if (KxOglGeomRef* reference = shape->GetGeometryRef())
        reference->ReleaseGeometry(geometry);
    else
        KxOglNode::Release(geometry);
}

}  // namespace

// ---- the three jobs

void* KxOaSoftwareOcclusionStartFrame::operator new(size_t size) {
    // Throws instead of returning null, so StartFrame can push the job without a check.
    void* block = KxUMemory::Alloc(size, alignof(KxOaSoftwareOcclusionStartFrame), 0);
    if (!block) throw std::bad_alloc();
    return block;
}

// Free needs the same size and alignment that Alloc was given.
void KxOaSoftwareOcclusionStartFrame::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, alignof(KxOaSoftwareOcclusionStartFrame));
}

// Resize comes first because it applies the size and scale that StartFrame stored, and Clear must
// then cover the resized buffer.
void KxOaSoftwareOcclusionStartFrame::Run(int32_t) {
    KxOglSoftwareDepthBuffer& buffer = worker->depthBuffer;
    buffer.Resize();
    buffer.Clear();
    buffer.BeginFrame();
    ran = true;
}

// If WaitIdle takes the job back before the worker reached it, it is run here on the
// user-interface thread, so the buffer is still prepared for the frame. The worker is asleep by
// then.
bool KxOaSoftwareOcclusionStartFrame::Complete() {
    if (!ran) Run(0);
    return true;
}

// The memory belongs to the worker's pool, so it cannot go back to the global heap. A destroying
// delete has to call the destructor itself, and the owner is read first because the action's
// fields are gone afterwards.
void KxOaSoftwareOcclusionRenderShape::operator delete(KxOaSoftwareOcclusionRenderShape* action,
                                                       std::destroying_delete_t) {
    KxOaSoftwareOcclusionCuller* owner = action->worker;
    action->~KxOaSoftwareOcclusionRenderShape();
    owner->occluderPool.Free(action);
}

void KxOaSoftwareOcclusionRenderShape::Run(int32_t) {
    visible = shape->RenderOcclusion(&worker->depthBuffer, geometry);
}

// Moves the geometry hold on exactly once: a visible shape takes it along into the returned lists,
// a hidden one has it released here. The result true tells CompleteAll to delete the action.
bool KxOaSoftwareOcclusionRenderShape::Complete() {
    if (visible) {
        worker->returned.PushBack(shape);
        worker->returnedGeometry.PushBack(geometry);
        ++worker->occludersVisible;
    } else {
        OcclusionReleaseHold(shape, geometry);
    }
    geometry = nullptr;
    return true;
}

void KxOaSoftwareOcclusionQuery::operator delete(KxOaSoftwareOcclusionQuery* query,
                                                 std::destroying_delete_t) {
    KxOaSoftwareOcclusionCuller* owner = query->worker;
    query->~KxOaSoftwareOcclusionQuery();
    owner->queryPool.Free(query);
}

void KxOaSoftwareOcclusionQuery::Run(int32_t) {
    // Relaxed order is enough because the flag guards no other data. A cancel that arrives too
    // late only costs a wasted test, since Complete reads the flag again.
    if (cancelled.load(std::memory_order_relaxed)) return;
    KxOglSoftwareDepthBuffer* buffer = &worker->depthBuffer;
    // A query carries either a shape or a box, and a null shape selects the box test.
    if (shape) {
        visible = shape->TestOcclusion(buffer);
        return;
    }
    if (!buffer->impl) return;
    // Camera-relative in double first: far from the origin the box keeps its size in floats.
    const KxLVec3f minimum = {box[0], box[1], box[2]};
    buffer->SetTranslation(&minimum);
    // With the translation at the minimum corner, the box runs from 0 to its size. For a side from
    // 1e8 to 1e8 + 0.5 the difference is 0.5, while floats near 1e8 are 8 apart and would lose it.
    const float size[6] = {0, 0, 0, float(box[3] - box[0]), float(box[4] - box[1]), float(box[5] - box[2])};
    visible = buffer->impl->TestBox(size);
}

// The result decides ownership. A cancelled query has no holder left, so true lets CompleteAll
// delete it. A finished one stays alive with done set until its holder calls TakeResult or Cancel.
bool KxOaSoftwareOcclusionQuery::Complete() {
    if (cancelled.load(std::memory_order_relaxed)) {
        ++worker->queriesCancelled;
        return true;
    }
    if (visible) ++worker->queriesVisible;
    done = true;
    return false;
}

// ---- the worker

KxOaSoftwareOcclusionCuller::KxOaSoftwareOcclusionCuller()
    : occluderPool(sizeof(KxOaSoftwareOcclusionRenderShape), alignof(KxOaSoftwareOcclusionRenderShape)),
      queryPool(sizeof(KxOaSoftwareOcclusionQuery), alignof(KxOaSoftwareOcclusionQuery)) {
    // Both lists get the capacity because Collect swaps them. The thread is started last, so the
    // worker finds them ready.
    completed.Reserve(int32_t(kChannelCapacity));
    collected.Reserve(int32_t(kChannelCapacity));
    thread.Create(WorkerMain, this, 0);
}

KxOaSoftwareOcclusionCuller::~KxOaSoftwareOcclusionCuller() {
    if (frameActive) EndFrame();
    if (thread.IsRunning()) {
        // WorkerMain's loop ends on a null action, and Join then waits for the thread before the
        // members are destroyed. Ending the frame first brings outstanding jobs home while the
        // pools still exist.
        jobs.Push(nullptr);
        thread.Join();
    }
}

uint32_t KxOaSoftwareOcclusionCuller::WorkerMain(void* argument) {
    auto* worker = static_cast<KxOaSoftwareOcclusionCuller*>(argument);
    while (auto* action = static_cast<KxUAction*>(worker->jobs.Pop())) {
        action->Run(0);
        // The lock covers the list alone, not Run, so a long job does not block Collect. After the
        // push the worker must not touch the action again, since the other thread may complete and
        // delete it.
        KxUSRWLockAcquire(&worker->completedLock);
        worker->completed.PushBack(action);
        KxUSRWLockRelease(&worker->completedLock);
    }
    return 0;
}

bool KxOaSoftwareOcclusionCuller::StartFrame(KxOaSoftwareOcclusionCuller** holder, int32_t width,
                                             int32_t height, double scale, const KxNvCamera* camera) {
    // The worker is created on first use and kept in the caller's holder, so it stays there even
    // when this call returns false.
    if (!*holder) *holder = new KxOaSoftwareOcclusionCuller;
    KxOaSoftwareOcclusionCuller* worker = *holder;
    // A frame that was never ended is ended first: the buffer is about to change under it.
    if (worker->frameActive) worker->EndFrame();
    double left, right, bottom, top;
    // On failure no frame is active, and posted occluders and queries are refused until one is.
    if (!worker->thread.IsRunning() || !camera->GetWindow(&left, &right, &bottom, &top, 0)) return false;
    worker->frameActive = 1;
    KxOglSoftwareDepthBuffer& buffer = worker->depthBuffer;
    buffer.resolutionScale = scale;
    buffer.viewWidth = width;
    buffer.viewHeight = height;
    if (camera->IsPerspective())
        buffer.SetPerspective(left, right, bottom, top, camera->near, camera->far);
    else
        buffer.SetOrthographic(left, right, bottom, top, camera->near, camera->far);
    buffer.SetCamera(&camera->rotation, &camera->position);
    // Pushed before this frame's occluders and queries can be, so the buffer is prepared ahead of
    // them. The buffer fields above are written while the worker has no job from an earlier frame.
    worker->jobs.Push(new KxOaSoftwareOcclusionStartFrame(worker));
    worker->occludersPosted = 0;
    worker->occludersVisible = 0;
    worker->occludersRefused = 0;
    worker->queriesPosted = 0;
    worker->queriesVisible = 0;
    worker->queriesRefused = 0;
    worker->queriesCancelled = 0;
    return true;
}

void KxOaSoftwareOcclusionCuller::SetCullMode(int32_t mode) {
    depthBuffer.cullingSetting = mode;
}

// Opens a frame without posting a start job, so the depth buffer is neither resized nor cleared
// here. Without a running thread the flag stays off, as nothing would read the channel.
void KxOaSoftwareOcclusionCuller::SetFrameActive() {
    if (thread.IsRunning()) frameActive = 1;
}

void KxOaSoftwareOcclusionCuller::CompleteAll(KxUPtrVector<KxUAction>* list) {
    for (int32_t i = 0; i < list->GetLength(); ++i) {
        KxUAction* action = list->GetAt(i);
        // True from Complete means the action is finished with. False leaves it to whoever holds
        // the pointer.
        if (action->Complete()) delete action;
    }
    list->Resize(0);
}

void KxOaSoftwareOcclusionCuller::Collect() {
    KxUSRWLockAcquire(&completedLock);
    // Only the swap happens under the lock. The worker receives the empty list, because
    // CompleteAll always leaves collected empty, and the actions are completed without holding the
    // worker up.
    completed.Swap(collected);
    KxUSRWLockRelease(&completedLock);
    CompleteAll(&collected);
}

// Hands a shape to the worker without waiting. A shape that cannot be posted, because no frame is
// active, the pool is exhausted or the channel is full, goes straight to the returned lists, as if
// it had been found visible. Either way the shape ends up in one place together with its hold.
void KxOaSoftwareOcclusionCuller::PostOccluder(KxOaCoreShape* shape) {
    ++occludersPosted;
    Collect();
    KxOaSoftwareOcclusionRenderShape* action = spareOccluder;
    if (!action) {
        if (void* memory = occluderPool.Alloc()) action = new (memory) KxOaSoftwareOcclusionRenderShape(this);
    }
    // Held before the push: once pushed, the worker may read the geometry at any moment.
    KxOglGeomRef* reference = shape->GetGeometryRef();
    KxOglGeometry* geometry = reference ? reference->AcquireGeometry() : nullptr;
    if (action) {
        action->shape = shape;
        action->geometry = geometry;
        // Preset so that a job WaitIdle takes back unrun counts as visible and its shape is
        // returned instead of lost.
        action->visible = true;
        if (frameActive && jobs.TryPush(action)) {
            spareOccluder = nullptr;
            return;
        }
        // The refused action is kept as the spare for the next call. It is emptied because the
        // hold moves to the returned list below.
        action->shape = nullptr;
        action->geometry = nullptr;
    }
    spareOccluder = action;
    returned.PushBack(shape);
    returnedGeometry.PushBack(geometry);
    ++occludersRefused;
}

// Returns null when the pool has no memory. The box is copied, so the caller's box need not
// outlive the call.
KxOaSoftwareOcclusionQuery* KxOaSoftwareOcclusionCuller::NewQuery(KxOaCoreShape* shape, const KxLBox3f* box) {
    void* memory = queryPool.Alloc();
    if (!memory) return nullptr;
    auto* query = new (memory) KxOaSoftwareOcclusionQuery(this);
    query->shape = shape;
    if (box) {
        query->box[0] = box->min.x;
        query->box[1] = box->min.y;
        query->box[2] = box->min.z;
        query->box[3] = box->max.x;
        query->box[4] = box->max.y;
        query->box[5] = box->max.z;
    }
    return query;
}

KxOaSoftwareOcclusionQuery* KxOaSoftwareOcclusionCuller::PostShapeQuery(KxOaCoreShape* shape) {
    ++queriesPosted;
    Collect();
    KxOaSoftwareOcclusionQuery* query = frameActive ? NewQuery(shape, nullptr) : nullptr;
    // TryPush does not wait. If it fails the worker has not seen the query, so it can be deleted
    // right here, and null tells the caller there will be no answer.
    if (query && jobs.TryPush(query)) return query;
    if (query) delete query;
    ++queriesRefused;
    return nullptr;
}

KxOaSoftwareOcclusionQuery* KxOaSoftwareOcclusionCuller::PostBoxQuery(const KxLBox3f* box) {
    ++queriesPosted;
    Collect();
    KxOaSoftwareOcclusionQuery* query = frameActive ? NewQuery(nullptr, box) : nullptr;
    if (query && jobs.TryPush(query)) return query;
    if (query) delete query;
    ++queriesRefused;
    return nullptr;
}

KxOaSoftwareOcclusionQuery* KxOaSoftwareOcclusionCuller::PostShapeQueryWaiting(KxOaCoreShape* shape) {
    ++queriesPosted;
    Collect();
    KxOaSoftwareOcclusionQuery* query = frameActive ? NewQuery(shape, nullptr) : nullptr;
    if (!query) {
        ++queriesRefused;
        return nullptr;
    }
    // Push waits for room where TryPush would refuse, so a full channel does not cost the query.
    jobs.Push(query);
    return query;
}

bool KxOaSoftwareOcclusionCuller::IsDone(KxOaSoftwareOcclusionQuery* query) {
    // The done flag is set only by Complete on this thread, so polling without collecting would
    // not see any progress.
    Collect();
    return query->done;
}

// Gives up the caller's pointer in both cases. An unfinished query is cancelled and answered with
// true, so the caller treats the object as visible, and CompleteAll deletes the query later.
bool KxOaSoftwareOcclusionCuller::TakeResult(KxOaSoftwareOcclusionQuery* query) {
    Collect();
    if (!query->done) {
        query->cancelled.store(true, std::memory_order_relaxed);
        return true;
    }
    const bool visible = query->visible;
    delete query;
    return visible;
}

// Unlike TakeResult this does not collect first. A finished query is counted here and an
// unfinished one in its Complete, so each cancel is counted once.
void KxOaSoftwareOcclusionCuller::Cancel(KxOaSoftwareOcclusionQuery* query) {
    if (!query->done) {
        query->cancelled.store(true, std::memory_order_relaxed);
        return;
    }
    ++queriesCancelled;
    delete query;
}

void KxOaSoftwareOcclusionCuller::TakeReturnedShapes(KxUPtrVector<KxOaCoreShape>* out) {
    for (int32_t i = 0; i < returned.GetLength(); ++i) {
        // The hold is released before the shape is handed over, so out receives shapes without a
        // geometry hold. Both lists are filled in step, and one index fits both.
        OcclusionReleaseHold(returned[i], returnedGeometry[i]);
        out->PushBack(returned[i]);
    }
    returned.Resize(0);
    returnedGeometry.Resize(0);
}

void KxOaSoftwareOcclusionCuller::WaitIdle() {
    if (!frameActive) return;
    // Jobs not yet started are taken back first, then the one still running is waited for. The
    // finished jobs are completed before the unrun ones.
    jobs.Drain(&collected);
    jobs.WaitForReader();
    // The worker sleeps on the empty channel: completed is the user-interface thread's alone.
    CompleteAll(&completed);
    CompleteAll(&collected);
    // The spare still occupies a pool slot and would keep EndFrame from resetting the occluder
    // pool.
    if (spareOccluder) delete spareOccluder;
    spareOccluder = nullptr;
    jobs.ClearStats();
}

void KxOaSoftwareOcclusionCuller::EndFrame() {
    // Must come before frameActive is cleared, as WaitIdle returns at once without an active
    // frame. It may still add to the returned lists, so their leftover holds are released after
    // it.
    WaitIdle();
    for (int32_t i = 0; i < returned.GetLength(); ++i) OcclusionReleaseHold(returned[i], returnedGeometry[i]);
    returned.Resize(0);
    returnedGeometry.Resize(0);
    // A query the render context still holds keeps its pool as it is.
    if (occluderPool.GetAllocatedCount() == 0) occluderPool.Reset();
    if (queryPool.GetAllocatedCount() == 0) queryPool.Reset();
    frameActive = 0;
}
