#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "graphics/occlusion/software_depth_buffer.h"
#include "runtime/action_queue.h"
#include "runtime/fixed_allocator.h"
#include "runtime/thread.h"
#include "runtime/thread_channel.h"
#include "runtime/vector.h"

class KxNvCamera;
class KxOaCoreShape;
class KxOaSoftwareOcclusionCuller;
class KxOglGeometry;
struct KxLBox3f;

// The frame's first job on the worker: sizes the depth buffer for the view, clears it and sets up
// its viewport transform. Lives in the engine allocator.
class KX_API KxOaSoftwareOcclusionStartFrame : public KxUAction {
public:
    explicit KxOaSoftwareOcclusionStartFrame(KxOaSoftwareOcclusionCuller* worker) : worker(worker) {}
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    void Run(int32_t workerIndex) override;
    // True. One taken out of the channel before it ran prepares the buffer here, the worker being
    // idle then, so that a continued frame never tests against an earlier frame's depths.
    bool Complete() override;

    KxOaSoftwareOcclusionCuller* worker;
    bool ran = false;
};

// A good occluder rasterised into the depth buffer. Visible stays true until a run finds that no
// sample of it passed the depth test, so one that never runs is drawn normally. Its geometry is
// held from before the post until completion, so that a page-out meanwhile cannot take it from the
// worker. Lives in the worker's occluder pool and goes back there when deleted.
class KX_API KxOaSoftwareOcclusionRenderShape : public KxUAction {
public:
    explicit KxOaSoftwareOcclusionRenderShape(KxOaSoftwareOcclusionCuller* worker) : worker(worker) {}
    static void operator delete(KxOaSoftwareOcclusionRenderShape* action, std::destroying_delete_t);

    void Run(int32_t workerIndex) override;
    // A visible occluder joins the worker's returned shapes with its geometry; a hidden one lets
    // its geometry go. True.
    bool Complete() override;

    KxOaSoftwareOcclusionCuller* worker;
    KxOaCoreShape* shape = nullptr;
    KxOglGeometry* geometry = nullptr;  // counted
    bool visible = true;
};

// A shape's bounds (placed as the shape is drawn) or a box in doubles, tested against the depth
// buffer. The user-interface thread may give a query up while the worker runs it: cancelled is
// the one field both threads touch at once. Lives in the worker's query pool.
class KX_API KxOaSoftwareOcclusionQuery : public KxUAction {
public:
    explicit KxOaSoftwareOcclusionQuery(KxOaSoftwareOcclusionCuller* worker) : worker(worker) {}
    static void operator delete(KxOaSoftwareOcclusionQuery* query, std::destroying_delete_t);

    void Run(int32_t workerIndex) override;
    // A cancelled query counts as cancelled and answers true; otherwise done is set and the answer
    // is false: the user-interface thread deletes the query once it has read it.
    bool Complete() override;

    KxOaSoftwareOcclusionCuller* worker;
    KxOaCoreShape* shape = nullptr;  // none for a box query
    double box[6] = {};              // minimum xyz, maximum xyz; unused by a shape query
    bool done = false;
    bool visible = true;
    std::atomic<bool> cancelled{false};
};

// Software occlusion culling for one render context, on a worker thread of its own. The worker
// owns a depth buffer at (a scale of) the view's resolution: occluders are rasterised into it and
// queries tested against it, in the order posted. Every call is made on the user-interface thread,
// which reads the worker's results only through the completed list; a full channel never blocks a
// post (the occluder is handed back for drawing, the query is not made).
class KX_API KxOaSoftwareOcclusionCuller {
public:
    static constexpr uint32_t kChannelCapacity = 256;

    // Makes the channel, the pools and the lock, then starts the worker thread at normal priority.
    KxOaSoftwareOcclusionCuller();
    // Stops the worker (the null marker, waiting for room), joins it, then lets go of the members in
    // reverse order. Call outside a frame, or after WaitIdle.
    ~KxOaSoftwareOcclusionCuller();
    KxOaSoftwareOcclusionCuller(const KxOaSoftwareOcclusionCuller&) = delete;
    KxOaSoftwareOcclusionCuller& operator=(const KxOaSoftwareOcclusionCuller&) = delete;

    // Creates *worker when there is none, then begins a frame: the depth buffer gets the scale, the
    // view size, the camera's projection from its view volume and its view transform, the start-frame
    // job is posted (waiting for room) and the counters are cleared. A frame still active is first
    // ended as EndFrame does. False, and no frame, when the worker has no thread or the camera
    // is unusable: every post is then refused.
    static bool StartFrame(KxOaSoftwareOcclusionCuller** worker, int32_t width, int32_t height, double scale,
                           const KxNvCamera* camera);
    // The depth buffer's culling setting (the viewer's backface mode): 0 never, 1 per shape, 2
    // always. Before the frame's first post.
    void SetCullMode(int32_t mode);
    void SetFrameActive();  // a continued frame

    // Hands the shape to the worker with a new hold on its geometry. Refused (a full channel, no
    // frame), the shape and that hold join the returned shapes at once and the action stays as the
    // spare.
    void PostOccluder(KxOaCoreShape* shape);
    // A query in flight, or null when the channel is full or no frame is active (counted as not
    // accepted).
    KxOaSoftwareOcclusionQuery* PostShapeQuery(KxOaCoreShape* shape);
    KxOaSoftwareOcclusionQuery* PostBoxQuery(const KxLBox3f* box);
    // As PostShapeQuery, waiting for room: null only outside a frame or without memory.
    KxOaSoftwareOcclusionQuery* PostShapeQueryWaiting(KxOaCoreShape* shape);

    bool IsDone(KxOaSoftwareOcclusionQuery* query);  // collects first
    // Collects first. A done query gives its answer and is deleted; one not yet run is given up
    // (deleted once the worker is through with it) and answers visible.
    bool TakeResult(KxOaSoftwareOcclusionQuery* query);
    // A done query is counted as cancelled and deleted; one not yet run is given up.
    void Cancel(KxOaSoftwareOcclusionQuery* query);
    // Appends the returned shapes to out, letting go of their geometry holds; empties both lists.
    void TakeReturnedShapes(KxUPtrVector<KxOaCoreShape>* out);

    // Only in a frame: work still queued is taken out (it never runs), the worker is waited for
    // until it sleeps on the empty channel, and everything is completed (never-run work as
    // visible); the spare occluder goes back to its pool.
    void WaitIdle();
    // WaitIdle, lets go of the returned shapes and their geometry, resets each pool that no action
    // holds any more (checking its guard bytes under memory checking), ends the frame.
    void EndFrame();

    int32_t frameActive = 0;
    KxOglSoftwareDepthBuffer depthBuffer;
    KxUThreadChannel jobs{kChannelCapacity};  // a null entry stops the worker
    KxUThread thread;
    KxUFixedAllocator occluderPool;
    KxUFixedAllocator queryPool;
    KxULock completedLock;  // guards completed
    KxUPtrVector<KxUAction> completed;
    KxUPtrVector<KxUAction> collected;  // the user-interface thread's side of completed
    KxOaSoftwareOcclusionRenderShape* spareOccluder = nullptr;
    KxUPtrVector<KxOaCoreShape> returned;  // to be drawn on the graphics processor
    KxUPtrVector<KxOglGeometry> returnedGeometry;
    // Cleared at each frame start.
    int32_t occludersPosted = 0;
    int32_t occludersVisible = 0;
    int32_t occludersRefused = 0;
    int32_t queriesPosted = 0;
    int32_t queriesVisible = 0;
    int32_t queriesRefused = 0;
    int32_t queriesCancelled = 0;

private:
    static uint32_t WorkerMain(void* argument);
    // Swaps completed out under the lock, then completes the actions in order.
    void Collect();
    // Completes every action of the list in order, deleting those that answer true; empties it.
    static void CompleteAll(KxUPtrVector<KxUAction>* list);
    KxOaSoftwareOcclusionQuery* NewQuery(KxOaCoreShape* shape, const KxLBox3f* box);
};
