// The document's page-outs over a small culling tree of shapes whose geometry goes to a recording
// page file, the property and sheet page-outs' passes, and the idle page-out with its policy and
// memory samples.
#include "kernel/kernel_page_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/paging_testing.h"
#include "kernel/input_testing.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_tool_testing.h"
#include "kernel/kernel_tool_viewer.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "scene/partition_props.h"
#include "storage/chunk_stream.h"
#include "testing/osmesa_viewer.h"
#include "viewer/culling_hierarchy.h"

namespace kernel_page_out_test {

namespace {

using graphics_test::RecordingPageFile;
using TestViewer = KxTestOSMesaHost<KxOpKernelToolViewer>;

// A tool document whose models are the partitions the test gives it.
class ModelsKernel : public KxOpTestToolKernel {
public:
    using KxOpTestToolKernel::KxOpTestToolKernel;
    int32_t GetModelCount() override { return int32_t(models.size()); }
    KxOaNode* GetModelRoot(int32_t index) override { return models[size_t(index)]; }
    std::vector<KxOaPartition*> models;
};

// A chunk stream over no file, which the property record is made against.
class NoChunks : public KxUReadChunkStream {
public:
    NoChunks() : KxUReadChunkStream(nullptr) {}
    KxUReadChunk* CreateChunk(const char*) override { return nullptr; }
};

// Counts the calls; says stop at the call numbered stopAt (0: never).
class CountingProgress : public KxUPageOutProgress {
public:
    explicit CountingProgress(int32_t stopAt) : stopAt(stopAt) {}
    int32_t Check(int32_t freed) override {
        ++calls;
        this->freed += freed;
        return calls == stopAt ? 1 : 0;
    }
    int32_t stopAt;
    int32_t calls = 0;
    int32_t freed = 0;
};

class KernelPageOut : public ::testing::Test {
protected:
    KernelPageOut() {
        KxOpKernelTool::Init();
        kernel = std::make_unique<ModelsKernel>(nullptr);
        scene = new KxOaPartition(2);
        kernel->SetCurrentPartition(scene);
        pageFile = new RecordingPageFile;
        pageFile->AddReference();
    }
    ~KernelPageOut() override {
        kernel.reset();
        for (KxOglGeomRef* reference : references) KxOglNode::Release(reference);
        for (KxOaPartition* model : models) KxOaBase::Release(model);
        pageFile->Release();
        KxOpKernelTool::Term();
    }

    // A shape whose resident geometry, held by nobody else, can go to the page file.
    KxOcBaseTraversable* Shape() {
        auto* reference = new KxOglGeomRef;
        reference->AddRef();
        KxOglGeometry* geometry = graphics_test::MakeBoxStrips({{0, 0, 0}, {1, 1, 1}});
        reference->SetGeometry(geometry);
        reference->SetPageSource(pageFile);
        references.push_back(reference);
        auto* shape = new KxOaCoreShape;
        shape->SetGeometryRef(reference);
        return shape;
    }
    static KxOcStaticLeaf* Leaf(std::vector<KxOcBaseTraversable*> shapes) {
        return new KxOcStaticLeaf(shapes.data(), int32_t(shapes.size()));
    }
    static KxOcStaticGroup* Group(std::vector<KxOcBaseTraversable*> nodes) {
        return new KxOcStaticGroup(nodes.data(), int32_t(nodes.size()));
    }
    // Which references have given their geometry up, in creation order.
    std::vector<bool> Freed() const {
        std::vector<bool> freed;
        for (const KxOglGeomRef* reference : references)
            freed.push_back(reference->PeekGeometry() == nullptr);
        return freed;
    }
    // Depth 4 along the first children; the shapes 0-1 lie at level 4, 2 at level 2, 3 at level 3.
    void BuildFourLevels() {
        KxOcBaseTraversable* deep = Group({Group({Leaf({Shape(), Shape()})})});
        KxOcBaseTraversable* coarse = Leaf({Shape()});
        KxOcBaseTraversable* middle = Group({Leaf({Shape()})});
        scene->SetHierarchy(Group({deep, coarse, middle}));
    }

    std::unique_ptr<ModelsKernel> kernel;
    KxOaPartition* scene = nullptr;
    RecordingPageFile* pageFile = nullptr;
    std::vector<KxOglGeomRef*> references;
    std::vector<KxOaPartition*> models;
};

}  // namespace

TEST_F(KernelPageOut, GeometryGoesByLevelInPassThreeAndEverywhereInPassSix) {
    BuildFourLevels();
    ASSERT_EQ(KxOpKernelGeomPageOutVisitor::GetCullingDepth(scene->GetHierarchy()), 4);
    KxOpKernelGeomPageOut pageOut(kernel.get());
    for (int32_t pass : {0, 1, 2, 4, 5, 7, 8, 9})
        EXPECT_EQ(pageOut.PageOut(0, 0, 0, pass, nullptr), 0) << pass;
    EXPECT_EQ(Freed(), (std::vector<bool>{false, false, false, false}));
    // The limit is depth - 2: only what lies at levels 1 and 2.
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 3, nullptr), 0);
    EXPECT_EQ(Freed(), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 6, nullptr), 1);
    EXPECT_EQ(Freed(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(pageFile->writes, 4);
}

TEST_F(KernelPageOut, ACullingDepthOfOneWalksNothingInPassThree) {
    scene->SetHierarchy(Leaf({Shape(), Shape()}));
    KxOpKernelGeomPageOut pageOut(kernel.get());
    CountingProgress progress(0);
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 3, &progress), 0);
    EXPECT_EQ(progress.calls, 0);
    EXPECT_EQ(Freed(), (std::vector<bool>{false, false}));
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 6, &progress), 1);
    EXPECT_EQ(progress.calls, 2);
    EXPECT_EQ(progress.freed, 2);
}

TEST_F(KernelPageOut, TheWalkStopsAtTheCheckThatSaysEnough) {
    scene->SetHierarchy(
        Group({Leaf({Shape(), Shape()}), Leaf({Shape(), Shape()}), Leaf({Shape(), Shape()})}));
    KxOpKernelGeomPageOut pageOut(kernel.get());
    CountingProgress progress(3);
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 6, &progress), 1);
    EXPECT_EQ(progress.calls, 3);
    EXPECT_EQ(progress.satisfied, 1);
    EXPECT_EQ(Freed(), (std::vector<bool>{true, true, true, false, false, false}));
    // A satisfied progress is not asked again.
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 6, &progress), 1);
    EXPECT_EQ(progress.calls, 3);
}

TEST_F(KernelPageOut, WithoutSceneOrHierarchyGeometryIsFinishedAtOnce) {
    KxOpKernelGeomPageOut pageOut(kernel.get());
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 3, nullptr), 1);
    kernel->SetCurrentPartition(nullptr);
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 3, nullptr), 1);
    KxOpKernelGeomPageOut orphan(nullptr);
    EXPECT_EQ(orphan.PageOut(0, 0, 0, 6, nullptr), 1);
}

TEST_F(KernelPageOut, PropertiesGoInTheirPassAndStopAtTheFirstModelThatDoesNotFinish) {
    // Models 0 and 2 have nothing paged; model 1 holds two loaded sub-chunks, whose release asks
    // the progress after each.
    for (int32_t i = 0; i < 3; ++i) {
        auto* model = new KxOaPartition(2);
        model->AddRef();
        models.push_back(model);
        kernel->models.push_back(model);
    }
    NoChunks owner;
    KxOaPartitionPropsReadChunkImpl* record = KxOaPartition::CreatePropsReadChunk(&owner, "props");
    record->counts.PushBack(0);
    record->counts.PushBack(0);
    models[1]->AttachPropsReadChunk(nullptr, record, true);

    struct Case {
        int32_t reason;
        int32_t pass;
        int32_t answer;
        int32_t checks;
    };
    const Case cases[] = {
        {0, 2, 0, 1}, {4, 2, 0, 0}, {4, 5, 0, 1}, {1, 5, 0, 0}, {3, 0, 0, 0}, {0, 9, 0, 0},
    };
    KxOpKernelPropsPageOut pageOut(kernel.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reason " << c.reason << " pass " << c.pass);
        models[1]->AttachPropsReadChunk(nullptr, record, true);
        CountingProgress progress(1);
        EXPECT_EQ(pageOut.PageOut(c.reason, 0, 0, c.pass, &progress), c.answer);
        EXPECT_EQ(progress.calls, c.checks);
    }
    // A progress that never says enough lets every model finish.
    models[1]->AttachPropsReadChunk(nullptr, record, true);
    CountingProgress never(0);
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 2, &never), 1);
    EXPECT_EQ(never.calls, 2);
    for (KxOaPartition* model : models) model->AttachPropsReadChunk(nullptr, nullptr, false);
    delete record;
}

TEST_F(KernelPageOut, SheetsGoInPassZeroOnly) {
    KxOpKernelSheetsPageOut pageOut(kernel.get());
    // Without loaded sheets the sheet page-out finishes at once in its pass.
    EXPECT_EQ(pageOut.PageOut(0, 0, 0, 0, nullptr), kernel->PageOutSheets(nullptr));
    for (int32_t pass = 1; pass < 10; ++pass) EXPECT_EQ(pageOut.PageOut(0, 0, 0, pass, nullptr), 0) << pass;
}

// The idle page-out under test measures: allocated above the idle threshold or not. The idle
// document is a second one, whose primary viewer has a tool that can be busy; the geometry
// page-out works on the fixture's document, which no viewer shows.
class IdlePageOut : public KernelPageOut {
protected:
    IdlePageOut() : busy("busy", &log) {
        host = std::make_unique<ModelsKernel>(nullptr);
        viewer = std::make_unique<TestViewer>(16, 16, host.get());
        host->SetPrimaryViewer(viewer.get());
        host->GetFirstHandlers()->PushBack(&busy);
        memory = {1ull << 30, 64ull << 30, 64ull << 30, 1ull << 20, 0};
        KxUPageOut::SetTestMemory(&memory);
        KxUPageOut::SetHardLimit(16ull << 30);
    }
    ~IdlePageOut() override {
        KxUPageOut::SetHardLimit(0);
        KxUPageOut::SetTestMemory(nullptr);
        host->GetFirstHandlers()->Remove(&busy);
        host->SetPrimaryViewer(nullptr);
        viewer.reset();
        host.reset();
    }
    int32_t Samples() const { return viewer->statistics[KxOaViewer::eAllocatedMemory].count; }

    KxOpTestInputLog log;
    KxOpRecordingHandler busy;
    std::unique_ptr<ModelsKernel> host;
    std::unique_ptr<TestViewer> viewer;
    KxUPageOutTestMemory memory{};
};

TEST_F(IdlePageOut, BelowTheIdleThresholdNothingRuns) {
    KxOpKernelGeomPageOut pageOut(kernel.get());
    scene->SetHierarchy(Leaf({Shape()}));
    KxUPageOut::Register(&pageOut);
    ASSERT_FALSE(KxUPageOut::IsAboveThreshold(0));
    EXPECT_EQ(KxOpKernelIdlePageOut(host.get()), 0);
    EXPECT_EQ(Samples(), 0);
    EXPECT_EQ(Freed(), std::vector<bool>{false});
    KxUPageOut::Unregister(&pageOut);
}

TEST_F(IdlePageOut, ABusyToolStopsTheRunAndAsksForMoreIdleTime) {
    KxOpKernelGeomPageOut pageOut(kernel.get());
    scene->SetHierarchy(Leaf({Shape(), Shape(), Shape()}));
    KxUPageOut::Register(&pageOut);
    memory.allocated = KxUPageOut::GetAllocTarget() + 1;
    ASSERT_TRUE(KxUPageOut::IsAboveThreshold(0));

    busy.busy = false;
    KxOpKernelIdlePageOutProgress idle(viewer.get());
    EXPECT_EQ(idle.Check(1), 0);
    busy.busy = true;
    EXPECT_EQ(idle.Check(1), 1);
    busy.busy = false;
    EXPECT_EQ(idle.Check(1), 1);  // once stopped, stopped

    busy.busy = true;
    EXPECT_EQ(KxOpKernelIdlePageOut(host.get()), 1);
    // The first Check of the run (by whichever page-out frees first) stopped it: at most one
    // shape went; a sample at each end of the run.
    const std::vector<bool> freed = Freed();
    EXPECT_LE(std::count(freed.begin(), freed.end(), true), 1);
    EXPECT_EQ(Samples(), 2);

    // Not busy: the walk frees everything and the run ends unsatisfied, which still pages.
    busy.busy = false;
    EXPECT_EQ(KxOpKernelIdlePageOut(host.get()), 0);
    EXPECT_EQ(Freed(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Samples(), 4);
    KxUPageOut::Unregister(&pageOut);
}

TEST_F(IdlePageOut, TheObserverSamplesAtTheStartAndAtAnEndThatPaged) {
    EXPECT_EQ(host->BeforePageOut(), 0);
    EXPECT_EQ(Samples(), 1);
    EXPECT_EQ(viewer->statistics[KxOaViewer::eProcessMemory].count, 1);
    host->AfterPageOut(0);
    EXPECT_EQ(Samples(), 1);
    host->AfterPageOut(2);
    EXPECT_EQ(Samples(), 2);
    EXPECT_EQ(viewer->statistics[KxOaViewer::eProcessMemory].count, 2);
}

// The extended document owns its three page-outs, registered in the order geometry, properties,
// sheets; its idle step ends with the idle page-out.
TEST(KernelExPageOut, TheDocumentRegistersItsPageOutsInOrderAndPagesOutWhenIdle) {
    KxOpKernelEx::Init();
    KxUPageOutTestMemory memory = {1ull << 30, 64ull << 30, 64ull << 30, 1ull << 20, 0};
    KxUPageOut::SetTestMemory(&memory);
    KxUPageOut::SetHardLimit(16ull << 30);
    {
        const int32_t before = KxUPageOut::GetRegisteredCount();
        KxOpKernelEx kernel(nullptr, false);
        EXPECT_EQ(KxUPageOut::GetRegisteredCount(), before + 3);
        ASSERT_EQ(kernel.GetOwnedPageOutCount(), 3);
        EXPECT_EQ(kernel.GetOwnedPageOut(0), kernel.GetGeomPageOut());
        EXPECT_NE(dynamic_cast<KxOpKernelGeomPageOut*>(kernel.GetOwnedPageOut(0)), nullptr);
        EXPECT_NE(dynamic_cast<KxOpKernelPropsPageOut*>(kernel.GetOwnedPageOut(1)), nullptr);
        EXPECT_NE(dynamic_cast<KxOpKernelSheetsPageOut*>(kernel.GetOwnedPageOut(2)), nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(KxUPageOut::IsRegistered(kernel.GetOwnedPageOut(i)));
            EXPECT_EQ(static_cast<KxOpKernelPageOut*>(kernel.GetOwnedPageOut(i))->GetKernel(), &kernel);
        }

        // The paint guard lives in the geometry page-out.
        auto* painting = reinterpret_cast<KxOpKernelViewerEx*>(&kernel);
        kernel.SetPaintingViewer(painting);
        EXPECT_EQ(kernel.GetGeomPageOut()->paintingViewer, painting);
        kernel.SetPaintingViewer(nullptr);

        auto* scene = new KxOaPartition(2);
        kernel.SetCurrentPartition(scene);
        auto* pageFile = new RecordingPageFile;
        pageFile->AddReference();
        auto* reference = new KxOglGeomRef;
        reference->AddRef();
        reference->SetGeometry(graphics_test::MakeBoxStrips({{0, 0, 0}, {1, 1, 1}}));
        reference->SetPageSource(pageFile);
        auto* shape = new KxOaCoreShape;
        shape->SetGeometryRef(reference);
        KxOcBaseTraversable* shapes[] = {shape};
        scene->SetHierarchy(new KxOcStaticLeaf(shapes, 1));

        while (kernel.Idle()) {
        }
        EXPECT_NE(reference->PeekGeometry(), nullptr);
        memory.allocated = KxUPageOut::GetAllocTarget() + 1;
        EXPECT_EQ(kernel.Idle(), 0);
        EXPECT_EQ(reference->PeekGeometry(), nullptr);
        EXPECT_EQ(pageFile->writes, 1);

        kernel.SetCurrentPartition(nullptr);
        KxOglNode::Release(reference);
        pageFile->Release();
    }
    KxUPageOut::SetHardLimit(0);
    KxUPageOut::SetTestMemory(nullptr);
    KxOpKernelEx::Term();
}

}  // namespace kernel_page_out_test
