/*
 * Drives the load queue through Add, EvictOne and the release calls, with an owner that records
 * each callback and gives a preset answer. Shapes refer either to resident geometry, whose
 * readiness a flag sets, or to a page of a recording page file whose answerStatus decides whether
 * a load is still pending. Tests then compare the recorded calls, the queue's count and ends, the
 * geometry's reference count and the number of deleted requests. The fixture owns shapes,
 * references and page files, and empties the queue before it frees them.
 */
#include "scene/geometry_load_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/geometry/draw_request.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/paging_testing.h"
#include "runtime/memory.h"
#include "runtime/page_out.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/name_stream.h"
#include "scene/partition.h"

namespace geometry_load_queue_test {

namespace {

using graphics_test::RecordingPageFile;
using scene_test::CountedRequest;
using scene_test::StreamedGeometry;

constexpr float kBox[6] = {0, 0, 0, 1, 1, 1};

// What the entry looked like during the call, copied because the entry may go back to the pool
// once the callback returns.
struct Call {
    int32_t phase;
    KxOaCoreShape* shape;
    bool deviceGeometry;
    bool nextHoldsDeviceGeometry;
};

// The owner: records every call and answers with its answer.
struct Owner {
    static int32_t Callback(int32_t phase, KxOaGeometryLoadEntry* entry, void* owner) {
        auto* self = static_cast<Owner*>(owner);
        self->calls.push_back({phase, entry->shape, entry->deviceGeometry != nullptr,
                               entry->next && entry->next->deviceGeometry});
        return self->answer;
    }
    // Non-zero lets the queue go on; a test sets 0 to make the owner stop it.
    int32_t answer = 1;
    std::vector<Call> calls;
};

class KxOaGeometryLoadQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        StreamedGeometry::RegisterType();
    }
    void TearDown() override {
        // Clear does not release device geometry, so this comes first. Both calls need the shapes
        // and references alive, because entries reach their geometry through them.
        m_queue.ReleaseDeviceData();
        m_queue.Clear();
        for (KxOaCoreShape* shape : m_shapes) delete shape;
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        for (RecordingPageFile* pageFile : m_pageFiles) pageFile->Release();
        StreamedGeometry::UnregisterType();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    KxOaCoreShape* Shape(KxOglGeomRef* reference) {
        auto* shape = new KxOaCoreShape;
        shape->SetGeometryRef(reference);
        m_shapes.push_back(shape);
        return shape;
    }
    KxOglGeomRef* Reference() {
        m_references.push_back(scene_test::MakeReference(kBox));
        return m_references.back();
    }
    // Resident geometry whose device data is ready or not.
    KxOglGeomRef* Resident(bool ready, StreamedGeometry** out = nullptr) {
        // With ready false, an entry whose request has status 2 stays queued, while one with
        // status 0 or no request still completes, as the queue asks about readiness only above 1.
        KxOglGeomRef* reference = Reference();
        StreamedGeometry* geometry = scene_test::MakeStreamedGeometry({0, 0, 0, 1, 0, 0, 0, 1, 0});
        geometry->ready = ready;
        reference->SetGeometry(geometry);
        if (out) *out = geometry;
        return reference;
    }
    RecordingPageFile* PageFile(RecordingPageFile::Mode mode, int32_t status) {
        auto* pageFile = new RecordingPageFile(mode);
        pageFile->answerStatus = status;
        // The fixture's own count, given back in TearDown.
        pageFile->AddReference();
        m_pageFiles.push_back(pageFile);
        return pageFile;
    }
    // Paged out to page 1 of the page file.
    KxOglGeomRef* Paged(RecordingPageFile* pageFile) {
        KxOglGeomRef* reference = Reference();
        reference->SetPageSource(pageFile);
        // The page is the same for all, so two references made from one page file stand for the
        // same geometry, and those from different files do not.
        reference->SetPageIndex(1);
        return reference;
    }

    Owner m_owner;
    // With a limit of 500, a few Adds never enter the over-limit loop; only the closing EvictOne
    // in mode 2, without the flag, runs.
    KxOaGeometryLoadQueue m_queue{0, Owner::Callback, &m_owner, 500};
    std::vector<KxOaCoreShape*> m_shapes;
    std::vector<KxOglGeomRef*> m_references;
    std::vector<RecordingPageFile*> m_pageFiles;
};

TEST_F(KxOaGeometryLoadQueueTest, AResidentEntryIsCompletedAtOnce) {
    StreamedGeometry* geometry = nullptr;
    KxOglGeomRef* reference = Resident(true, &geometry);
    KxOaCoreShape* shape = Shape(reference);
    int32_t deleted = 0;
    // Status 0 needs no readiness, so the closing EvictOne inside Add completes the entry straight
    // away in phase 0.
    m_queue.Add(shape, 1, 0, new CountedRequest(0, &deleted));
    ASSERT_EQ(m_owner.calls.size(), 1u);
    EXPECT_EQ(m_owner.calls[0].phase, 0);
    EXPECT_EQ(m_owner.calls[0].shape, shape);
    EXPECT_TRUE(m_owner.calls[0].deviceGeometry);
    EXPECT_EQ(m_queue.GetCount(), 0);
    EXPECT_EQ(m_queue.GetHead(), nullptr);
    EXPECT_EQ(deleted, 1);
    // The device geometry went back: the reference holds it alone.
    EXPECT_EQ(geometry->GetRefCount(), 1);
}

TEST_F(KxOaGeometryLoadQueueTest, TheEntryAboveTheLimitGoesToTheOwnerInPhaseOne) {
    KxOglGeomRef* reference = Resident(false);
    int32_t deleted = 0;
    // Status 2 on unready geometry keeps the head queued: each Add ends with an EvictOne in mode
    // 2, which returns without calling the owner.
    for (int32_t i = 0; i < 500; ++i) m_queue.Add(Shape(reference), 1, 0, new CountedRequest(2, &deleted));
    EXPECT_EQ(m_queue.GetCount(), 500);
    EXPECT_TRUE(m_owner.calls.empty());
    KxOaCoreShape* first = m_queue.GetHead()->shape;
    // The count reaches 501, so the head is evicted in mode 1. The owner's 1 in phase 1 consumes
    // it, and as the geometry is resident the entry is finished with no phase 0 call, leaving 500.
    m_queue.Add(Shape(reference), 1, 0, new CountedRequest(2, &deleted));
    ASSERT_EQ(m_owner.calls.size(), 1u);
    EXPECT_EQ(m_owner.calls[0].phase, 1);
    EXPECT_EQ(m_owner.calls[0].shape, first);
    EXPECT_EQ(m_queue.GetCount(), 500);
    EXPECT_EQ(deleted, 1);
    auto* geometry = static_cast<StreamedGeometry*>(reference->PeekGeometry());
    // Each of the 501 Adds prepared its request once; eviction prepares none.
    EXPECT_EQ(geometry->prepared.size(), 501u);
}

TEST_F(KxOaGeometryLoadQueueTest, AStoppingOwnerKeepsTheHead) {
    m_owner.answer = 0;
    KxOglGeomRef* reference = Resident(false);
    int32_t deleted = 0;
    m_queue.limit = 1;
    m_queue.Add(Shape(reference), 1, 0, new CountedRequest(2, &deleted));
    // Count 2 is over the limit of 1, so the owner is asked in phase 1 and answers 0. The loop
    // breaks, and since the count is still above the limit the closing eviction is not tried,
    // hence a single call.
    m_queue.Add(Shape(reference), 1, 0, new CountedRequest(2, &deleted));
    EXPECT_EQ(m_owner.calls.size(), 1u);
    EXPECT_EQ(m_queue.GetCount(), 2);
    EXPECT_EQ(deleted, 0);
}

TEST_F(KxOaGeometryLoadQueueTest, SharedPagedGeometryIsRequestedOnceAndSharedOnArrival) {
    RecordingPageFile* pageFile = PageFile(RecordingPageFile::Mode::kStream, 1);
    KxOglGeomRef* first = Paged(pageFile);
    KxOglGeomRef* second = Paged(pageFile);
    KxOaCoreShape* a = Shape(first);
    KxOaCoreShape* b = Shape(second);
    m_queue.Add(a, 1, 0, nullptr);
    m_queue.Add(b, 1, 0, nullptr);
    // The list holds page numbers: page 1 was asked for by the first Add, and the second Add found
    // the first entry sharing it.
    EXPECT_EQ(pageFile->requests, std::vector<int32_t>{1});
    EXPECT_EQ(m_queue.GetCount(), 2);
    EXPECT_TRUE(m_owner.calls.empty());

    // The page arrives: the head completes and the second entry takes the geometry with it.
    StreamedGeometry* geometry = scene_test::MakeStreamedGeometry({0, 0, 0});
    // This count keeps the geometry alive across WriteNode until the test lets it go.
    geometry->AddRef();
    EXPECT_EQ(pageFile->WriteNode(geometry), 1);
    KxOglNode::Release(geometry);
    // Loads are no longer reported pending, so the PageIn in EvictOne can deliver the page.
    pageFile->answerStatus = 0;
    EXPECT_TRUE(m_queue.EvictOne(2, 0));
    ASSERT_EQ(m_owner.calls.size(), 1u);
    EXPECT_EQ(m_owner.calls[0].shape, a);
    // The head held no device geometry from its Add, which is what makes EvictOne share the
    // arrival with b before calling the owner.
    EXPECT_TRUE(m_owner.calls[0].nextHoldsDeviceGeometry);
    EXPECT_EQ(m_queue.GetCount(), 1);
    EXPECT_EQ(m_queue.GetHead()->shape, b);
    EXPECT_NE(m_queue.GetHead()->deviceGeometry, nullptr);
    EXPECT_EQ(m_queue.GetHead()->deviceGeometry, second->PeekGeometry());
}

TEST_F(KxOaGeometryLoadQueueTest, WithTheFlagAReadyLaterEntryCompletesFirst) {
    RecordingPageFile* pageFile = PageFile(RecordingPageFile::Mode::kStream, 1);
    KxOaCoreShape* late = Shape(Paged(pageFile));
    KxOaCoreShape* alsoLate = Shape(Paged(pageFile));
    m_queue.Add(late, 2, 0, nullptr);
    m_queue.Add(alsoLate, 2, 0, nullptr);
    // A ready entry joins and the queue is asked, with the flag, to complete one.
    m_queue.limit = 2;
    KxOaCoreShape* ready = Shape(Resident(true));
    // Count 3 exceeds the limit of 2, so EvictOne runs with the flag. The head is late, the second
    // entry has no geometry either, and the third has geometry and no request, so it is completed
    // out of order.
    m_queue.Add(ready, 2, 1, nullptr);
    ASSERT_EQ(m_owner.calls.size(), 1u);
    EXPECT_EQ(m_owner.calls[0].phase, 0);
    EXPECT_EQ(m_owner.calls[0].shape, ready);
    EXPECT_EQ(m_queue.GetCount(), 2);
    EXPECT_EQ(m_queue.GetHead()->shape, late);
    // The completed entry was the tail, so the tail must step back to the entry before it.
    EXPECT_EQ(m_queue.tail->shape, alsoLate);
    EXPECT_EQ(m_queue.tail->next, nullptr);
}

TEST_F(KxOaGeometryLoadQueueTest, AHeadThatCannotLoadIsDroppedSilently) {
    RecordingPageFile* pageFile = PageFile(RecordingPageFile::Mode::kFailRead, 0);
    int32_t deleted = 0;
    // Added without a limit step that could drop it at once.
    m_queue.limit = -1;
    m_queue.Add(Shape(Paged(pageFile)), 2, 0, new CountedRequest(2, &deleted));
    ASSERT_EQ(m_queue.GetCount(), 0);
    EXPECT_TRUE(m_owner.calls.empty());
    EXPECT_EQ(deleted, 1);
    // Queued behind a late head, the failure shows when it becomes the head.
    m_queue.limit = 500;
    RecordingPageFile* late = PageFile(RecordingPageFile::Mode::kStream, 1);
    // Status 1 reports the load as pending, which keeps this entry queued as the head until the
    // status turns 0 below.
    RecordingPageFile* failingFile = PageFile(RecordingPageFile::Mode::kFailRead, 1);
    m_queue.Add(Shape(Paged(failingFile)), 2, 0, new CountedRequest(2, &deleted));
    m_queue.Add(Shape(Paged(late)), 2, 0, nullptr);
    EXPECT_EQ(m_queue.GetCount(), 2);
    failingFile->answerStatus = 0;
    // Mode 1 would ask the owner about a pending head, but a failed one skips that step, so no
    // call is recorded. False is returned although the entry is gone.
    EXPECT_FALSE(m_queue.EvictOne(1, 0));
    EXPECT_TRUE(m_owner.calls.empty());
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(m_queue.GetCount(), 1);
}

TEST_F(KxOaGeometryLoadQueueTest, ADroppedHeadGivesItsDeviceGeometryBack) {
    StreamedGeometry* geometry = nullptr;
    KxOglGeomRef* reference = Resident(false, &geometry);
    // The test's own count, so the geometry outlives the reference's hold and its count can still
    // be read at the end.
    geometry->AddRef();
    int32_t deleted = 0;
    m_queue.Add(Shape(reference), 2, 0, new CountedRequest(2, &deleted));
    ASSERT_EQ(m_queue.GetCount(), 1);
    // One count each for the reference, the test and the entry. SetGeometry(nullptr) takes the
    // first away and the dropped entry gives back the last, which leaves 1.
    EXPECT_EQ(geometry->GetRefCount(), 3);
    // The reference loses its geometry and has no page to load it from.
    reference->SetGeometry(nullptr);
    EXPECT_FALSE(m_queue.EvictOne(1, 0));
    EXPECT_TRUE(m_owner.calls.empty());
    EXPECT_EQ(m_queue.GetCount(), 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(geometry->GetRefCount(), 1);
    KxOglNode::Release(geometry);
}

TEST_F(KxOaGeometryLoadQueueTest, ThePinnedRequestIsNeverDeleted) {
    int32_t deleted = 0;
    auto* pinned = new CountedRequest(0, &deleted);
    m_queue.pinnedRequest = pinned;
    // The entry completes and its request is let go, but being the pinned one it is not released.
    m_queue.Add(Shape(Resident(true)), 1, 0, pinned);
    EXPECT_EQ(m_owner.calls.size(), 1u);
    RecordingPageFile* pageFile = PageFile(RecordingPageFile::Mode::kStream, 1);
    m_queue.Add(Shape(Paged(pageFile)), 1, 0, pinned);
    m_queue.Add(Shape(Paged(pageFile)), 1, 0, new CountedRequest(2, &deleted));
    EXPECT_EQ(m_queue.GetCount(), 2);
    // Two requests are queued, and only the one that is not pinned is released, so deleted becomes
    // 1. Neither entry holds device geometry, so nothing has to be given back first.
    m_queue.Reset();
    EXPECT_EQ(m_queue.GetCount(), 0);
    EXPECT_EQ(m_queue.GetHead(), nullptr);
    EXPECT_EQ(deleted, 1);
    m_queue.Add(Shape(Paged(pageFile)), 1, 0, pinned);
    m_queue.Clear();
    EXPECT_EQ(deleted, 1);
    // The queue works on after a clear.
    m_queue.Add(Shape(Resident(true)), 1, 0, pinned);
    EXPECT_EQ(m_owner.calls.size(), 2u);
    // The queue has not released the pinned request, so the test deletes it itself.
    delete pinned;
}

TEST_F(KxOaGeometryLoadQueueTest, DeviceDataIsReleasedAndTakenBack) {
    scene_test::RecordingPagerHook hook;
    RecordingPageFile* pageFile = PageFile(RecordingPageFile::Mode::kStream, 1);
    int32_t deleted = 0;
    auto* pinned = new CountedRequest(2, &deleted);
    m_queue.pinnedRequest = pinned;
    // A late head keeps the others queued.
    KxOglGeomRef* paged = Paged(pageFile);
    paged->pagerHook = &hook;
    auto* lateRequest = new CountedRequest(2, &deleted);
    // Without the flag only the head is considered, so while this page is pending even the status
    // 0 entry behind it stays queued.
    m_queue.Add(Shape(paged), 1, 0, lateRequest);
    StreamedGeometry* geometry = nullptr;
    KxOglGeomRef* resident = Resident(false, &geometry);
    resident->pagerHook = &hook;
    auto* pending = new CountedRequest(2, &deleted);
    auto* plain = new CountedRequest(0, &deleted);
    m_queue.Add(Shape(resident), 1, 0, pending);
    // The wait argument of 1 reaches the hook; it has no effect on eviction here, as the count
    // stays below the limit.
    m_queue.Add(Shape(resident), 1, 1, pinned);
    m_queue.Add(Shape(resident), 1, 0, plain);
    ASSERT_EQ(m_queue.GetCount(), 4);
    EXPECT_EQ(hook.requests.size(), 4u);
    EXPECT_EQ(hook.requests[2].request, pinned);
    EXPECT_EQ(hook.requests[2].wait, 1);
    // One count for the reference and one for each of the three resident entries.
    EXPECT_EQ(geometry->GetRefCount(), 4);

    m_queue.ReleaseDeviceData();
    EXPECT_EQ(hook.withdrawn.size(), 4u);
    // Only requests with status 2 are cancelled; plain stood at 0, so it is merely marked 3 below.
    EXPECT_EQ(geometry->cancelled, (std::vector<KxOglDrawRequest*>{pending, pinned}));
    // The late entry holds no device geometry, so after its hook call it is passed over and its
    // request keeps status 2.
    EXPECT_EQ(lateRequest->status, 2u);
    EXPECT_EQ(pending->status, 3u);
    EXPECT_EQ(pinned->status, 2u);
    EXPECT_EQ(plain->status, 3u);
    EXPECT_EQ(geometry->GetRefCount(), 1);
    for (KxOaGeometryLoadEntry* entry = m_queue.GetHead(); entry; entry = entry->next)
        EXPECT_EQ(entry->deviceGeometry, nullptr);

    geometry->prepared.clear();
    m_queue.ReacquireDeviceData();
    EXPECT_EQ(geometry->GetRefCount(), 4);
    // The requests now stand at 3, 2 and 3, all above 1, so plain is prepared too although it was
    // not at its Add.
    EXPECT_EQ(geometry->prepared, (std::vector<KxOglDrawRequest*>{pending, pinned, plain}));
    EXPECT_EQ(m_queue.GetHead()->deviceGeometry, nullptr);
    // The late head's page was asked for once at its Add and not again for later entries.
    EXPECT_EQ(pageFile->requests.size(), 2u);
    // The hook is local to the test, and TearDown would call it through any entry still queued, so
    // the queue is emptied here.
    m_queue.ReleaseDeviceData();
    m_queue.Clear();
    // The late, pending and plain requests are released; the pinned one is left to the test.
    EXPECT_EQ(deleted, 3);
    delete pinned;
}

TEST_F(KxOaGeometryLoadQueueTest, FinishingAboveTheZoneGivesTheGeometryUp) {
    RecordingPageFile* pageFile = PageFile(RecordingPageFile::Mode::kStream, 0);
    KxOglGeomRef* reference = Resident(true);
    reference->SetPageSource(pageFile);
    // The entry is completed and finished with the geometry kept, so nothing is written yet.
    m_queue.Add(Shape(reference), 1, 0, nullptr);
    EXPECT_EQ(pageFile->writes, 0);
    // Enough held that the engine is well above a tiny zone.
    void* ballast = KxUMemory::Alloc(0x100000, 8, 0);
    KxUPageOut::SetAllocLimit(1);
    ASSERT_GT(KxUMemory::GetTotalAllocated(), KxUPageOut::GetAllocZone() + 0x40000);
    // The owner is called first, then FinishEntry finds a page file, resident geometry and a total
    // over the margin, and pages the geometry out.
    m_queue.Add(Shape(reference), 1, 0, nullptr);
    // The limit is set back and the ballast freed before the checks, since both act on state
    // outside the fixture.
    KxUPageOut::SetAllocLimit(0);
    KxUMemory::Free(ballast, 0x100000, 8);
    EXPECT_EQ(m_owner.calls.size(), 2u);
    EXPECT_EQ(pageFile->writes, 1);
    EXPECT_EQ(reference->PeekGeometry(), nullptr);
    // The write gave the reference a page, from which the geometry can be loaded again.
    EXPECT_EQ(reference->GetPageIndex(), 1u);
}

}  // namespace

}  // namespace geometry_load_queue_test
