// The queue of shapes whose geometry is on its way.
#include "scene/geometry_load_queue.h"

#include "graphics/geometry/draw_request.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "runtime/memory.h"
#include "runtime/page_out.h"
#include "scene/core_shape.h"

namespace {

// The three values are passed as PageIn's second argument; kLoadQueueWait also serves Add as
// EvictOne's mode, where 2 leaves an unready head queued without calling the owner.
constexpr int32_t kLoadQueueCacheOnly = 0;
constexpr int32_t kLoadQueueNoWait = 1;
constexpr int32_t kLoadQueueWait = 2;
// Geometry is given up once the engine holds this much more than the page-out zone.
constexpr uint64_t kLoadQueuePageOutMargin = 0x40000;

// The reference is read through the shape each time and may be null. The entry holds no count on
// the shape, so a shape must outlive its entry.
KxOglGeomRef* LoadQueueReference(const KxOaGeometryLoadEntry* entry) {
    return entry->shape->geometryRef;
}

bool LoadQueueHasGeometry(const KxOglGeomRef* reference) {
    return reference && reference->PeekGeometry();
}

// Whether an entry from first up to (not including) stop refers to the same geometry.
bool LoadQueueSharesBefore(const KxOaGeometryLoadEntry* first, const KxOaGeometryLoadEntry* stop,
                           const KxOglGeomRef* reference) {
    // A null stop scans the whole list; a given stop limits the scan to the entries queued ahead
    // of it.
    for (const KxOaGeometryLoadEntry* at = first; at && at != stop; at = at->next) {
        const KxOglGeomRef* other = LoadQueueReference(at);
        if (other && (other == reference || other->SharesGeometryWith(reference))) return true;
    }
    return false;
}

}  // namespace

KxOaGeometryLoadQueue::KxOaGeometryLoadQueue(int32_t loadMode, KxOaGeometryLoadCallback callback, void* owner,
                                             int32_t limit)
    : loadMode(loadMode),
      callback(callback),
      owner(owner),
      limit(limit),
      pool(sizeof(KxOaGeometryLoadEntry), 8) {}

KxOaGeometryLoadQueue::~KxOaGeometryLoadQueue() {
    Clear();
}

void KxOaGeometryLoadQueue::Add(KxOaCoreShape* shape, int32_t mode, int32_t wait, KxOglDrawRequest* request) {
    auto* entry = static_cast<KxOaGeometryLoadEntry*>(pool.Alloc());
    if (!entry) return;
    KxOglGeomRef* reference = shape->geometryRef;
    if (reference && reference->pagerHook) reference->pagerHook->OnRequest(shape, request, wait);
    if (reference && !reference->PeekGeometry()) {
        // Only the cache is tried here, and the returned status is ignored: what counts is whether
        // the geometry is there afterwards.
        reference->PageIn(loadMode, kLoadQueueCacheOnly, nullptr);
        // The new entry is not linked yet, so the scan cannot match the entry itself. A match
        // means an entry already queued stands for the same geometry, and no second request goes
        // out.
        if (!reference->PeekGeometry() && !LoadQueueSharesBefore(head, nullptr, reference))
            reference->RequestPageIn();
    }
    KxOglGeometry* geometry = reference ? reference->PeekGeometry() : nullptr;
    if (geometry && request && request->status > 1) geometry->PrepareRequest(request);
    // Acquired for the entry: counted up, as the reference's AcquireGeometry does for held geometry.
    if (geometry) geometry->AddRef();
    *entry = {shape, request, nullptr, geometry};
    if (tail)
        tail->next = entry;
    else
        head = entry;
    tail = entry;
    ++count;

    // EvictOne also returns false when it drops a failed head, so the loop ends there even if
    // count is still above limit.
    while (count > limit)
        if (!EvictOne(mode, wait)) break;
    if (count <= limit && count > 0) EvictOne(kLoadQueueWait, 0);
}

// Tries to load the head, then takes one of four ways: completes a later entry, leaves the head
// queued, completes the head, or drops it. A callback answering 0 leaves its entry linked with its
// request and geometry untouched.
bool KxOaGeometryLoadQueue::EvictOne(int32_t mode, int32_t flag) {
    KxOaGeometryLoadEntry* entry = head;
    if (!entry) return false;
    KxOglGeomRef* reference = LoadQueueReference(entry);
    // A held geometry needs no load.
    int32_t loadStatus = 0;
    if (reference && !reference->PeekGeometry())
        loadStatus = reference->PageIn(loadMode, kLoadQueueWait, nullptr);
    // Nothing pending and still nothing there: the geometry cannot be had.
    const bool failed = !LoadQueueHasGeometry(reference) && loadStatus == 0;
    KxOglDrawRequest* request = entry->request;
    // Residency is enough for an entry with no request or with a request status of 0 or 1; above 1
    // the geometry must also report that request ready.
    const bool ready =
        LoadQueueHasGeometry(reference) &&
        !(request && request->status > 1 && !reference->PeekGeometry()->IsRequestReady(request));
    bool consumed = false;
    if (!ready) {
        if (flag) {
            KxOaGeometryLoadEntry* previous = entry;
            for (KxOaGeometryLoadEntry* later = entry->next; later; previous = later, later = later->next) {
                if (!LoadQueueHasGeometry(LoadQueueReference(later))) continue;
                // Such a request would need the geometry's readiness check, which this scan does
                // not make, so the entry waits until it is the head.
                if (later->request && later->request->status >= 2) continue;
                if (!callback(0, later, owner)) return false;
                FinishEntry(later);
                Unlink(previous, later);
                FreeEntry(later);
                return true;
            }
        }
        // A failed head skips the mode handling, so the owner is not asked in phase 1 to wait for
        // it. In mode 1 a non-zero answer counts as consumption, and phase 0 is not called for the
        // same entry.
        if (!failed) {
            if (mode == 2) return false;
            if (mode == 1) {
                if (!callback(1, entry, owner)) return false;
                consumed = true;
            } else if (reference) {
                reference->PageIn(loadMode, kLoadQueueNoWait, nullptr);
            }
        }
    }
    // Asked again because the callback or the PageIn above may have brought the geometry in.
    if (LoadQueueHasGeometry(reference)) {
        // An entry without device geometry got its load after Add, so later entries may still lack
        // theirs. This must come before Unlink, which clears the next pointer that the sharing
        // walk starts from.
        if (!entry->deviceGeometry) ShareDeviceGeometry(entry);
        if (!consumed && !callback(0, entry, owner)) return false;
        Unlink(nullptr, entry);
        FinishEntry(entry);
        FreeEntry(entry);
        return true;
    }
    // The head is dropped without a phase 0 call. Geometry acquired earlier is still given back,
    // even if the reference itself no longer has any.
    Unlink(nullptr, entry);
    if (entry->deviceGeometry) reference->ReleaseGeometry(entry->deviceGeometry);
    DeleteRequest(entry);
    FreeEntry(entry);
    return false;
}

void KxOaGeometryLoadQueue::ShareDeviceGeometry(KxOaGeometryLoadEntry* from) {
    const KxOglGeomRef* reference = LoadQueueReference(from);
    for (KxOaGeometryLoadEntry* later = from->next; later; later = later->next) {
        if (later->deviceGeometry) continue;
        KxOglGeomRef* other = LoadQueueReference(later);
        if (!other || (other != reference && !other->SharesGeometryWith(reference))) continue;
        // Another reference to the same geometry may not have it yet; a cache lookup is tried,
        // with no new request to the pager.
        if (!other->PeekGeometry()) other->PageIn(loadMode, kLoadQueueCacheOnly, nullptr);
        if (other->PeekGeometry()) later->deviceGeometry = other->AcquireGeometry();
    }
}

void KxOaGeometryLoadQueue::Unlink(KxOaGeometryLoadEntry* previous, KxOaGeometryLoadEntry* entry) {
    if (previous)
        previous->next = entry->next;
    else
        head = entry->next;
    // For a head, previous is null, so removing the last entry leaves both head and tail null.
    if (tail == entry) tail = previous;
    entry->next = nullptr;
    --count;
}

void KxOaGeometryLoadQueue::DeleteRequest(KxOaGeometryLoadEntry* entry) {
    if (entry->request && entry->request != pinnedRequest) entry->request->Release();
    entry->request = nullptr;
}

void KxOaGeometryLoadQueue::FreeEntry(KxOaGeometryLoadEntry* entry) {
    pool.Free(entry);
}

void KxOaGeometryLoadQueue::FinishEntry(KxOaGeometryLoadEntry* entry) {
    KxOglGeomRef* reference = LoadQueueReference(entry);
    if (entry->deviceGeometry) {
        // The entry's own count goes before the page-out below is considered.
        reference->ReleaseGeometry(entry->deviceGeometry);
        entry->deviceGeometry = nullptr;
    }
    // Only resident geometry with a page file can be given up; the totals are not asked otherwise.
    if (reference && reference->GetPageFile() && reference->PeekGeometry()) {
        const uint64_t total = KxUMemory::GetTotalAllocated();
        const uint64_t zone = KxUPageOut::GetAllocZone();
        // The first test keeps the unsigned subtraction from wrapping. With a zone of 0x100000, a
        // total of 0x140000 is exactly at the margin and keeps the geometry; 0x140001 pages it
        // out.
        if (total > zone && total - zone > kLoadQueuePageOutMargin) reference->PageOutGeometry();
    }
    DeleteRequest(entry);
}

void KxOaGeometryLoadQueue::ReleaseDeviceData() {
    for (KxOaGeometryLoadEntry* entry = head; entry; entry = entry->next) {
        KxOglGeomRef* reference = LoadQueueReference(entry);
        // The hook is told for every entry that has one, including those that hold no device
        // geometry.
        if (reference && reference->pagerHook) reference->pagerHook->OnWithdraw(reference);
        if (!entry->deviceGeometry) continue;
        if (KxOglDrawRequest* request = entry->request) {
            if (request->status == 2) entry->deviceGeometry->CancelRequest(request);
            // Status 3 is above 1, so ReacquireDeviceData prepares the request again, even one
            // that stood at 0 before. The pinned request keeps its status.
            if (request != pinnedRequest) request->status = 3;
        }
        reference->ReleaseGeometry(entry->deviceGeometry);
        entry->deviceGeometry = nullptr;
    }
}

void KxOaGeometryLoadQueue::ReacquireDeviceData() {
    for (KxOaGeometryLoadEntry* entry = head; entry; entry = entry->next) {
        KxOglGeomRef* reference = LoadQueueReference(entry);
        if (!reference) continue;
        if (!reference->PeekGeometry()) {
            reference->PageIn(loadMode, kLoadQueueCacheOnly, nullptr);
            // Only entries ahead of this one are searched, so the first of several sharing entries
            // makes the request and the rest rely on it.
            if (!reference->PeekGeometry() && !LoadQueueSharesBefore(head, entry, reference))
                reference->RequestPageIn();
        }
        if (!reference->PeekGeometry()) continue;
        if (!entry->deviceGeometry) entry->deviceGeometry = reference->AcquireGeometry();
        if (entry->deviceGeometry && entry->request && entry->request->status > 1)
            entry->deviceGeometry->PrepareRequest(entry->request);
    }
}

void KxOaGeometryLoadQueue::Reset() {
    // Requests are released while the entries can still be read, before the pool takes them back.
    // Call ReleaseDeviceData first if entries hold geometry.
    for (KxOaGeometryLoadEntry* entry = head; entry; entry = entry->next) DeleteRequest(entry);
    pool.Reset();
    head = nullptr;
    tail = nullptr;
    count = 0;
}

void KxOaGeometryLoadQueue::Clear() {
    Reset();
    pool.Destroy();
}
