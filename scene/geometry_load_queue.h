#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/fixed_allocator.h"

class KxOaCoreShape;
class KxOglDrawRequest;
class KxOglGeometry;

// One queued shape: its draw request (one reference held unless it is the queue's pinned request) and the
// device geometry acquired from its reference once that is loaded.
struct KxOaGeometryLoadEntry {
    KxOaCoreShape* shape;  // not counted
    KxOglDrawRequest* request;
    KxOaGeometryLoadEntry* next;
    KxOglGeometry* deviceGeometry;  // counted, or null
};

// Phase 0: the entry's geometry is there, consume it. Phase 1: the head's geometry is not; the
// owner may wait for it. Non-zero goes on, 0 stops.
using KxOaGeometryLoadCallback = int32_t (*)(int32_t phase, KxOaGeometryLoadEntry* entry, void* owner);

// Shapes waiting for their geometry, oldest first: each distinct geometry is asked of its pager
// once, and entries go to the owner's callback as their geometry arrives, while at most limit of
// them wait. Entries come from a pool of their own. Used by its owner's thread only.
class KX_API KxOaGeometryLoadQueue {
public:
    KxOaGeometryLoadQueue(int32_t loadMode, KxOaGeometryLoadCallback callback, void* owner, int32_t limit);
    ~KxOaGeometryLoadQueue();  // Clear
    KxOaGeometryLoadQueue(const KxOaGeometryLoadQueue&) = delete;
    KxOaGeometryLoadQueue& operator=(const KxOaGeometryLoadQueue&) = delete;

    // Queues the shape (its pager told, its geometry taken from the cache or asked for once), then
    // completes entries from the head while more than limit wait (with mode and wait), and once more
    // without waiting.
    void Add(KxOaCoreShape* shape, int32_t mode, int32_t wait, KxOglDrawRequest* request);
    // Completes the head or, with flag, the first later entry that is ready; drops a head whose
    // geometry cannot be had. True when an entry was completed.
    bool EvictOne(int32_t mode, int32_t flag);
    // Lets every entry's device geometry go (pending requests cancelled, requests released); the
    // entries stay queued.
    void ReleaseDeviceData();
    // Takes the device geometry back and prepares the requests again.
    void ReacquireDeviceData();
    // Every entry back to the pool and every request but the pinned one released; device geometry
    // held is not released here.
    void Reset();
    void Clear();  // Reset, then the pool's blocks go

    int32_t GetCount() const { return count; }
    KxOaGeometryLoadEntry* GetHead() const { return head; }

    int32_t loadMode;
    KxOaGeometryLoadCallback callback;
    void* owner;
    int32_t limit;
    KxUFixedAllocator pool;
    KxOaGeometryLoadEntry* head = nullptr;
    KxOaGeometryLoadEntry* tail = nullptr;
    int32_t count = 0;
    KxOglDrawRequest* pinnedRequest = nullptr;  // the owner's

private:
    void FinishEntry(KxOaGeometryLoadEntry* entry);
    void Unlink(KxOaGeometryLoadEntry* previous, KxOaGeometryLoadEntry* entry);
    void DeleteRequest(KxOaGeometryLoadEntry* entry);
    void FreeEntry(KxOaGeometryLoadEntry* entry);
    void ShareDeviceGeometry(KxOaGeometryLoadEntry* from);
};
