/*
 * Drives a real occlusion worker thread from the test thread, which plays the user-interface
 * thread, and checks answers, counters, pool counts and geometry holds. The worker runs jobs in
 * posting order, so the tests steer timing by pushing a blocking action straight into its channel:
 * what was posted earlier has run once that action starts, and what is posted later stays queued
 * until it is released. Results reach the test thread when a culler call collects completed
 * actions. The fixture owns the camera, the worker pointer and the shapes, and has to outlive the
 * work that points at them.
 */
#include "viewer/software_occlusion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/geometry/geometry.h"
#include "math/box.h"
#include "runtime/thread.h"
#include "scene/core_shape.h"
#include "viewer/camera.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/software_occlusion_testing.h"

namespace software_occlusion_test {

namespace {

using Worker = KxOaSoftwareOcclusionCuller;

// Blocks the worker inside its Run until released; owned by the test.
class HoldAction : public KxUAction {
public:
    // The wait gives up the mutex while it blocks, so the test thread can still lock it to see the
    // start or to release. Both flags stay set once raised, so a release that comes before the
    // wait is not lost.
    void Run(int32_t) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Written before m_started is raised under the same mutex, so a test that has returned
        // from WaitUntilStarted can read it without a lock.
        thread = std::this_thread::get_id();
        m_started = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    // False keeps the culler from deleting the action, which lives on a test's stack or in
    // m_marks. It must stay alive until the culler has completed it, so tests with a local one end
    // the frame before it leaves scope.
    bool Complete() override { return false; }

    void WaitUntilStarted() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    std::thread::id thread;  // read once started

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_released = false;
};

// Notes whether it was completed; owned by the test.
class ProbeAction : public KxUAction {
public:
    void Run(int32_t) override {}
    // Runs on the collecting side, also for an action taken out of the channel unrun, so the flag
    // shows that completion reached it and not that Run was called.
    bool Complete() override {
        completed = true;
        return false;
    }

    bool completed = false;
};

class KxOaSoftwareOcclusionTest : public ::testing::Test {
protected:
    static constexpr int32_t kView = 64;

    KxOaSoftwareOcclusionTest() {
        KxUThread::Init();
        KxOglGeometry::Init();
        KxOcTraversable::Init();
        KxOaCoreShape::Initialise();
        // At the origin looking down -z, 90 degrees high.
        camera.position = {0, 0, 0};
        camera.height = 1.5707963267948966;
        camera.near = 1;
        camera.far = 100;
    }
    ~KxOaSoftwareOcclusionTest() override {
        // The worker goes first because its queued actions and returned lists may still refer to
        // the shapes and their geometry. The pointer is null when a test started no worker or has
        // already deleted it. The Term calls then undo the constructor's Init calls in reverse
        // order.
        delete worker;
        for (KxOaCoreShape* shape : m_shapes) delete shape;
        KxOaCoreShape::Terminate();
        KxOcTraversable::Term();
        KxOglGeometry::Term();
        KxUThread::Term();
    }

    // A 2 x 2 square of 32 triangles around (x, y) at depth z (negative: in front of the eye).
    KxOaCoreShape* Square(float x, float y, float z, const KxLVec3f& t = {0, 0, 0}) {
        m_shapes.push_back(occlusion_test::MakeGridShape(x - 1, y - 1, x + 1, y + 1, z, 32, t));
        return m_shapes.back();
    }
    // A wall at z = -10 that hides the view's middle from the eye.
    KxOaCoreShape* Wall(const KxLVec3f& t = {0, 0, 0}) {
        // At distance 10 a 90 degree high view reaches 10 units above and below its axis, so a
        // wall from -20 to 20 runs past both edges.
        m_shapes.push_back(occlusion_test::MakeGridShape(-20, -20, 20, 20, -10, 64, t));
        return m_shapes.back();
    }
    static KxLBox3f Cube(double x, double y, double z, double half) {
        return {{x - half, y - half, z - half}, {x + half, y + half, z + half}};
    }

    void Start() { ASSERT_TRUE(Worker::StartFrame(&worker, kView, kView, 1.0, &camera)); }

    // Holds the worker on an empty channel: posts are queued from here on and none runs.
    void Hold(HoldAction* hold) {
        // Pushed past the posting methods, so the occluder and query counters are not touched.
        // Needs a worker that already exists, hence a StartFrame call earlier in the test.
        worker->jobs.Push(hold);
        hold->WaitUntilStarted();
    }

    // Returns once everything posted so far has run (WaitIdle would complete the queued rest unrun).
    void Sync() {
        // The worker may still be inside the mark's Run when Sync returns, so the mark cannot be a
        // local. A std::list keeps its elements in place as more are added, and the fixture's
        // destructor body deletes the worker before the list is destroyed.
        HoldAction* mark = &m_marks.emplace_back();
        Hold(mark);
        mark->Release();
    }

    // Ends the hold once everything queued was taken out of the channel: a wait for the worker
    // that begins while it is held then finds all of it not run.
    static std::thread ReleaseWhenDrained(Worker* w, HoldAction* hold) {
        // Start this only with work already queued, since an empty channel would release the hold
        // at once. A second thread is needed because the test thread is then blocked waiting for
        // the held worker: releasing before that wait would let the queued work run, and releasing
        // after it would never happen. The caller must join the thread.
        return std::thread([w, hold] {
            while (w->jobs.GetCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            hold->Release();
        });
    }

    KxNvCamera camera;
    Worker* worker = nullptr;

private:
    std::vector<KxOaCoreShape*> m_shapes;
    std::list<HoldAction> m_marks;  // completed, never deleted, by the worker
};

}  // namespace

TEST_F(KxOaSoftwareOcclusionTest, TheFirstFrameStartsTheWorkerAndLaterFramesReuseIt) {
    EXPECT_EQ(worker, nullptr);
    std::thread::id first;
    for (int32_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        Worker* before = worker;
        Start();
        if (frame > 0) {
            EXPECT_EQ(worker, before);
        }
        ASSERT_TRUE(worker->thread.IsRunning());
        EXPECT_EQ(worker->frameActive, 1);
        HoldAction probe;
        Hold(&probe);
        probe.Release();
        // Completes the probe while it is still in scope; otherwise the culler would keep a
        // pointer to a dead local into the next frame.
        worker->EndFrame();
        EXPECT_NE(probe.thread, std::this_thread::get_id());
        if (frame == 0) first = probe.thread;
        EXPECT_EQ(probe.thread, first);
        EXPECT_EQ(worker->frameActive, 0);
    }
}

TEST_F(KxOaSoftwareOcclusionTest, TheBufferFollowsTheViewAndScaleInEvenSizes) {
    struct Case {
        int32_t width, height;
        double scale;
        int32_t bufferWidth, bufferHeight;
    };
    // Scaled sizes are rounded up to even: 101 x 51 becomes 102 x 52, and 50 at 0.5 gives 25, then
    // 26. Sizes that are already even stay, as 33 at 2.0 gives 66.
    for (const Case& c :
         {Case{101, 51, 1.0, 102, 52}, Case{100, 50, 0.5, 50, 26}, Case{64, 33, 2.0, 128, 66}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.scale);
        ASSERT_TRUE(Worker::StartFrame(&worker, c.width, c.height, c.scale, &camera));
        // The start job sets the size on the worker, so the frame is ended first: the worker is
        // idle afterwards and the size can be read from this thread.
        worker->EndFrame();
        EXPECT_EQ(worker->depthBuffer.bufferWidth, c.bufferWidth);
        EXPECT_EQ(worker->depthBuffer.bufferHeight, c.bufferHeight);
    }
}

TEST_F(KxOaSoftwareOcclusionTest, AnUnusableCameraStartsNoFrameAndEveryPostIsRefused) {
    // Equal near and far distances leave no depth range. The worker object is still created, so
    // the refusals below are made by a worker without a frame.
    camera.far = camera.near;
    EXPECT_FALSE(Worker::StartFrame(&worker, kView, kView, 1.0, &camera));
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->frameActive, 0);
    KxOaCoreShape* shape = Square(0, 0, -5);
    worker->PostOccluder(shape);
    const KxLBox3f box = Cube(0, 0, -5, 1);
    EXPECT_EQ(worker->PostBoxQuery(&box), nullptr);
    // Outside a frame even the waiting post returns at once, and it counts as refused, which makes
    // two with the box query.
    EXPECT_EQ(worker->PostShapeQueryWaiting(shape), nullptr);
    KxUPtrVector<KxOaCoreShape> drawn;
    worker->TakeReturnedShapes(&drawn);
    ASSERT_EQ(drawn.GetLength(), 1);
    EXPECT_EQ(drawn[0], shape);
    EXPECT_EQ(worker->occludersRefused, 1);
    EXPECT_EQ(worker->queriesRefused, 2);
}

// A 32-bit float near 3.0e7 moves in steps of 2, too coarse for the cubes' half size of 1 or the
// 0.5 shift. Taking positions relative to the camera first keeps the numbers small, so both passes
// must give the same answers.
TEST_F(KxOaSoftwareOcclusionTest, OccludersHideWhatLiesBehindThemFarFromTheOriginToo) {
    // Far from the origin the shapes and boxes still meet the raster camera-relative.
    for (const KxLVec3f offset : {KxLVec3f{0, 0, 0}, KxLVec3f{3.0e7, -2.0e7, 1.0e7}}) {
        SCOPED_TRACE(offset.x);
        camera.position = offset;
        Start();
        KxOaCoreShape* wall = Wall(offset);
        worker->PostOccluder(wall);
        Sync();
        KxOaCoreShape* behind = Square(0, 0, -20, offset);
        KxOaCoreShape* before = Square(0, 0, -5, offset);
        worker->PostOccluder(behind);
        worker->PostOccluder(before);
        const KxLBox3f boxBehind = Cube(offset.x, offset.y, offset.z - 20, 1);
        const KxLBox3f boxBefore = Cube(offset.x + 0.5, offset.y, offset.z - 5, 1);
        KxOaSoftwareOcclusionQuery* queries[4] = {
            worker->PostShapeQuery(behind), worker->PostShapeQuery(before), worker->PostBoxQuery(&boxBehind),
            worker->PostBoxQuery(&boxBefore)};
        Sync();
        // The wall stands at depth 10. The square at 20 and the cube from 19 to 21 lie behind it;
        // the square at 5 and the cube from 4 to 6 lie before it. The nearer square was itself
        // rasterised ahead of the queries and must not hide its own bounds.
        const bool expected[4] = {false, true, false, true};
        for (int32_t i = 0; i < 4; ++i) {
            ASSERT_NE(queries[i], nullptr);
            EXPECT_TRUE(worker->IsDone(queries[i]));
            EXPECT_EQ(worker->TakeResult(queries[i]), expected[i]) << i;
        }
        KxUPtrVector<KxOaCoreShape> drawn;
        worker->TakeReturnedShapes(&drawn);
        ASSERT_EQ(drawn.GetLength(), 2);  // the wall on the empty buffer, then the square before it
        EXPECT_EQ(drawn[0], wall);
        EXPECT_EQ(drawn[1], before);
        EXPECT_EQ(worker->occludersPosted, 3);
        EXPECT_EQ(worker->occludersVisible, 2);
        EXPECT_EQ(worker->queriesPosted, 4);
        EXPECT_EQ(worker->queriesVisible, 2);
        worker->EndFrame();
        // Occluders return to their pool on completion and the queries were deleted by TakeResult,
        // so both pools are empty.
        EXPECT_EQ(worker->occluderPool.GetAllocatedCount(), 0u);
        EXPECT_EQ(worker->queryPool.GetAllocatedCount(), 0u);
    }
}

TEST_F(KxOaSoftwareOcclusionTest, AFullChannelHandsOccludersBackAndMakesNoQuery) {
    Start();
    HoldAction hold;
    Hold(&hold);
    // The hold has already left the channel, so exactly kChannelCapacity fillers take up its room
    // and the next post is refused. The vector is sized once and does not grow, which keeps the
    // queued pointers valid.
    std::vector<ProbeAction> fillers(Worker::kChannelCapacity);
    for (ProbeAction& filler : fillers) ASSERT_TRUE(worker->jobs.TryPush(&filler));
    KxOaCoreShape* shape = Square(0, 0, -5);
    KxOglGeometry* geometry = shape->GetGeometryRef()->PeekGeometry();
    // Taken before the posts, so the checks below count just the holds the culler adds: holders +
    // 1 after the first refusal, holders + 2 after the second.
    const int32_t holders = geometry->GetRefCount();
    for (int32_t post = 1; post <= 2; ++post) {
        SCOPED_TRACE(post);
        worker->PostOccluder(shape);
        ASSERT_NE(worker->spareOccluder, nullptr);
        EXPECT_EQ(worker->spareOccluder->shape, nullptr);
        EXPECT_EQ(worker->spareOccluder->geometry, nullptr);
        EXPECT_EQ(worker->occluderPool.GetAllocatedCount(), 1u);  // the spare, used again
        ASSERT_EQ(worker->returned.GetLength(), post);
        EXPECT_EQ(worker->returned[post - 1], shape);
        EXPECT_EQ(worker->returnedGeometry[post - 1], geometry);
        EXPECT_EQ(geometry->GetRefCount(), holders + post);  // one hold per refusal
        EXPECT_EQ(worker->occludersRefused, post);
    }
    const KxLBox3f box = Cube(0, 0, -5, 1);
    EXPECT_EQ(worker->PostBoxQuery(&box), nullptr);
    EXPECT_EQ(worker->PostShapeQuery(shape), nullptr);
    EXPECT_EQ(worker->queriesRefused, 2);
    EXPECT_EQ(worker->queryPool.GetAllocatedCount(), 0u);
    // Must come before EndFrame, which waits for the worker to become idle and would block for
    // good on a held one.
    hold.Release();
    worker->EndFrame();
    EXPECT_EQ(geometry->GetRefCount(), holders);
    EXPECT_EQ(worker->spareOccluder, nullptr);
    EXPECT_EQ(worker->occluderPool.GetAllocatedCount(), 0u);
    for (const ProbeAction& filler : fillers) EXPECT_TRUE(filler.completed);
}

TEST_F(KxOaSoftwareOcclusionTest, AResultTakenBeforeTheRunAnswersVisibleAndTheQueryGoesLater) {
    Start();
    worker->PostOccluder(Wall());
    KxOaCoreShape* behind = Square(0, 0, -20);
    HoldAction hold;
    Hold(&hold);
    KxOaSoftwareOcclusionQuery* taken = worker->PostShapeQuery(behind);
    KxOaSoftwareOcclusionQuery* cancelled = worker->PostShapeQuery(behind);
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_FALSE(worker->IsDone(taken));
    EXPECT_TRUE(worker->TakeResult(taken));  // hidden once run, but not run yet
    worker->Cancel(cancelled);
    // Giving a query up does not free it: the channel still points at both, so they stay in the
    // pool until they are completed. The test must not use either pointer from here on.
    EXPECT_EQ(worker->queryPool.GetAllocatedCount(), 2u);
    hold.Release();
    worker->EndFrame();
    EXPECT_EQ(worker->queriesCancelled, 2);
    EXPECT_EQ(worker->queriesVisible, 0);
    EXPECT_EQ(worker->queryPool.GetAllocatedCount(), 0u);

    // A query that has run is cancelled and deleted at once.
    Start();
    // The new frame cleared the counters, so the cancel below counts 1 and not 3.
    KxOaSoftwareOcclusionQuery* done = worker->PostShapeQuery(behind);
    worker->WaitIdle();
    ASSERT_TRUE(worker->IsDone(done));
    worker->Cancel(done);
    EXPECT_EQ(worker->queriesCancelled, 1);
    EXPECT_EQ(worker->queryPool.GetAllocatedCount(), 0u);
    worker->EndFrame();
}

TEST_F(KxOaSoftwareOcclusionTest, WorkLeftQueuedAtTheEndIsCompletedAsVisible) {
    Start();
    KxOaCoreShape* wall = Wall();
    worker->PostOccluder(wall);
    KxOaCoreShape* behind = Square(0, 0, -20);
    HoldAction hold;
    Hold(&hold);
    worker->PostOccluder(behind);
    const KxLBox3f box = Cube(0, 0, -20, 1);
    KxOaSoftwareOcclusionQuery* shapeQuery = worker->PostShapeQuery(behind);
    KxOaSoftwareOcclusionQuery* boxQuery = worker->PostBoxQuery(&box);
    // Had the worker run the queued work, the wall would have hidden it and the answers would be
    // false. Draining the channel while the worker is held is what makes the visible answers below
    // certain.
    std::thread releaser = ReleaseWhenDrained(worker, &hold);
    worker->WaitIdle();
    releaser.join();
    ASSERT_EQ(worker->returned.GetLength(), 2);
    EXPECT_EQ(worker->returned[1], behind);
    worker->EndFrame();
    EXPECT_EQ(worker->returned.GetLength(), 0);
    // Counters last until the next StartFrame, so they can be read after the frame. The two are
    // the wall, which ran on an empty buffer, and the square, which did not run.
    EXPECT_EQ(worker->occludersVisible, 2);
    EXPECT_EQ(worker->queriesVisible, 2);
    // An unread query outlives its frame and belongs to the caller until it is taken.
    EXPECT_TRUE(worker->TakeResult(shapeQuery));
    EXPECT_TRUE(worker->TakeResult(boxQuery));
    EXPECT_EQ(worker->queryPool.GetAllocatedCount(), 0u);
    EXPECT_EQ(worker->occluderPool.GetAllocatedCount(), 0u);
}

TEST_F(KxOaSoftwareOcclusionTest, AStartThatNeverRanStillPreparesTheBuffer) {
    // A first frame is needed to create the worker that Hold blocks. Its buffer is 64 x 64, so
    // finding 32 x 16 later proves that the second start took effect.
    Start();
    worker->EndFrame();
    HoldAction hold;
    Hold(&hold);
    ASSERT_TRUE(Worker::StartFrame(&worker, 32, 16, 1.0, &camera));
    std::thread releaser = ReleaseWhenDrained(worker, &hold);
    worker->EndFrame();
    releaser.join();
    EXPECT_EQ(worker->depthBuffer.bufferWidth, 32);
    EXPECT_EQ(worker->depthBuffer.bufferHeight, 16);
    EXPECT_TRUE(worker->depthBuffer.empty);  // cleared, not the last frame's samples
}

TEST_F(KxOaSoftwareOcclusionTest, AnOccluderRasterisesTheGeometryItHoldsAfterThePageOut) {
    Start();
    KxOaCoreShape* wall = Wall();
    KxOglGeomRef* reference = wall->GetGeometryRef();
    HoldAction hold;
    Hold(&hold);
    worker->PostOccluder(wall);
    // Paged out before the worker reaches it: the reference lets go of its geometry.
    KxOglGeometry* geometry = reference->PeekGeometry();
    // Keeps the geometry alive so that its count can still be read at the end. The count goes from
    // 2 (reference and worker) to 3 here, then to 2 when the reference lets go.
    geometry->AddRef();
    reference->SetGeometry(nullptr);
    EXPECT_EQ(geometry->GetRefCount(), 2);  // the test's and the worker's hold
    KxOaSoftwareOcclusionQuery* query = worker->PostShapeQuery(Square(0, 0, -20));
    hold.Release();
    Sync();
    // Hidden, so the wall was rasterised from the held geometry although its reference was empty
    // by then.
    EXPECT_FALSE(worker->TakeResult(query));
    ASSERT_EQ(worker->returned.GetLength(), 1);
    worker->EndFrame();
    EXPECT_EQ(geometry->GetRefCount(), 1);
    KxOglNode::Release(geometry);
}

TEST_F(KxOaSoftwareOcclusionTest, AFrameNeverEndedIsEndedByTheNextStart) {
    Start();
    KxOaCoreShape* wall = Wall();
    KxOglGeometry* geometry = wall->GetGeometryRef()->PeekGeometry();
    const int32_t holders = geometry->GetRefCount();
    worker->PostOccluder(wall);
    Sync();
    KxOaSoftwareOcclusionQuery* query = worker->PostShapeQuery(wall);  // collects the visible wall
    ASSERT_EQ(worker->returned.GetLength(), 1);
    EXPECT_EQ(geometry->GetRefCount(), holders + 1);
    // Starting again ends the open frame first, which empties the returned shapes and drops the
    // hold that came with the wall.
    Start();
    EXPECT_EQ(worker->returned.GetLength(), 0);
    EXPECT_EQ(geometry->GetRefCount(), holders);
    EXPECT_EQ(worker->queryPool.GetAllocatedCount(), 1u);  // the unread query stays the caller's
    EXPECT_TRUE(worker->IsDone(query));
    // The answer is left unchecked because it depends on timing: the query may have run or may
    // have been taken out of the channel first.
    worker->TakeResult(query);
    EXPECT_EQ(worker->queryPool.GetAllocatedCount(), 0u);
    worker->EndFrame();
}

TEST_F(KxOaSoftwareOcclusionTest, DestructionInAFrameFinishesItsWork) {
    Start();
    KxOaCoreShape* wall = Wall();
    KxOglGeometry* geometry = wall->GetGeometryRef()->PeekGeometry();
    const int32_t holders = geometry->GetRefCount();
    // Each post takes its own hold on the same geometry, so the count returns to its first value
    // only if the destructor settles the queued, completed and returned occluders alike.
    for (int32_t i = 0; i < 10; ++i) worker->PostOccluder(wall);
    delete worker;
    // Keeps the fixture's destructor from deleting the worker a second time.
    worker = nullptr;
    EXPECT_EQ(geometry->GetRefCount(), holders);
}

}  // namespace software_occlusion_test
