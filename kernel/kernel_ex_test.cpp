// The extended document: what it builds and takes down, the host's tools, its animation engine
// on the host's timers, the watcher that stops animations, the plug-ins told of it and its
// avatars; its viewer's paint guard and frame preparation on OSMesa.
#include "kernel/kernel_ex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "kernel/auto_lock.h"
#include "kernel/background_element.h"
#include "kernel/global_props_testing.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/model_action.h"
#include "kernel/view_settings.h"
#include "runtime/timer.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "tools/rect_tracker_render_handler.h"
#include "views/view_watcher.h"

namespace kernel_ex_test {

namespace {

using Log = std::vector<std::string>;

// A tool whose destruction is logged under its name.
class LoggedTool : public KxOpInputHandler {
public:
    LoggedTool(std::string name, Log* log) : m_name(std::move(name)), m_log(log) {}
    ~LoggedTool() override { m_log->push_back("delete " + m_name); }

private:
    std::string m_name;
    Log* m_log;
};

class LoggedOverlay : public KxOpRenderHandler {
public:
    explicit LoggedOverlay(Log* log) : m_log(log) {}
    ~LoggedOverlay() override { m_log->push_back("delete overlay"); }

private:
    Log* m_log;
};

// A host document: its one-shot timers are recorded, ids counting up from 1, and it supplies the
// select, tooltip and overlay tools.
class HostKernel : public KxOpKernelEx {
public:
    explicit HostKernel(Log* log, bool avatars = false) : KxOpKernelEx(nullptr, avatars), m_log(log) {}

    int32_t StartTimer(double seconds, KxOpKernelTimerInterface* timer) override {
        started.emplace_back(seconds, timer);
        return ++m_lastId;
    }
    void StopTimer(int32_t id, KxOpKernelTimerInterface* timer) override {
        stopped.push_back(id);
        EXPECT_EQ(timer, static_cast<KxOpKernelTimerInterface*>(GetAnimationEngine()));
    }
    KxOpInputHandler* CreateSelectTool() override { return new LoggedTool("select", m_log); }
    KxOpInputHandler* CreateTooltipTool() override { return new LoggedTool("tooltip", m_log); }
    KxOpRenderHandler* CreateOverlayTool() override { return new LoggedOverlay(m_log); }

    std::vector<std::pair<double, KxOpKernelTimerInterface*>> started;
    std::vector<int32_t> stopped;

private:
    Log* m_log;
    int32_t m_lastId = 0;
};

// A controller that counts the times and model actions it hears.
class CountingController : public KxOpAnimationController {
public:
    void OnTimeChanged(double time) override {
        ++times;
        lastTime = time;
    }
    void ApplyModelAction(KxOpModelAction&) override { ++actions; }
    int32_t times = 0;
    int32_t actions = 0;
    double lastTime = -1;
};

// A plug-in that logs the documents it is told of.
class ListeningPlugin : public KxOpPlugin {
public:
    ListeningPlugin(const char* name, Log* log) : KxOpPlugin(ePLUGIN_POLICY, 0, name, 1), m_log(log) {}
    void AttachKernel(KxOpKernelEx*) override { m_log->push_back(std::string("attach ") + GetName()); }
    void DetachKernel(KxOpKernelEx*) override { m_log->push_back(std::string("detach ") + GetName()); }

private:
    Log* m_log;
};

// The extended document's components with the current view element, over the registry that the
// avatar option lives in.
class KxOpKernelExTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxOpKernelEx::Init();
        KxOpCurrentViewElement::Init();
        KxOpGlobalProps::Initialise();
    }
    void TearDown() override {
        KxOpGlobalProps::Terminate();
        KxOpCurrentViewElement::Term();
        KxOpKernelEx::Term();
        GlobalPropsTest::TearDown();
    }
    static void SetLastTickBack(KxOpKernelAnimationEngine* engine, double seconds) {
        int64_t stamp = 0;
        KxUTime::Now(&stamp);
        KxUTime::AddSeconds(&stamp, -seconds);
        engine->SetLastTick(stamp);
    }
    Log log;
};

TEST_F(KxOpKernelExTest, TheHostsToolsAreMadeAndReleasedInOrderAndTheViewWatcherGoesOnce) {
    auto kernel = std::make_unique<HostKernel>(&log);
    ASSERT_NE(kernel->GetViewWatcher(), nullptr);
    EXPECT_EQ(kernel->GetSelectTool(), nullptr);
    kernel->CreateStandardTools();
    ASSERT_NE(kernel->GetSelectTool(), nullptr);
    ASSERT_NE(kernel->GetTooltipTool(), nullptr);
    ASSERT_NE(kernel->GetOverlayTool(), nullptr);
    EXPECT_EQ(kernel->GetMeasureTool(), nullptr);
    kernel->ReleaseTools();
    EXPECT_EQ(log, (Log{"delete select", "delete tooltip", "delete overlay"}));
    EXPECT_EQ(kernel->GetViewWatcher(), nullptr);
    EXPECT_EQ(kernel->GetSelectTool(), nullptr);
    EXPECT_EQ(kernel->GetOverlayTool(), nullptr);
    // The destructor skips what ReleaseTools took; the sanitizer build sees a second delete.
    kernel.reset();
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(KxOpKernelExTest, TheRectangleTrackerIsARenderHandlerForTheDocumentsLife) {
    HostKernel kernel(&log);
    KxOpRectTrackerRenderHandler* tracker = kernel.GetRectTracker();
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->GetKernel(), &kernel);
    EXPECT_GE(kernel.GetRenderHandlers()->IndexOf(tracker), 0);
    EXPECT_EQ(std::string(kernel.GetCachesInvalidatedEvent()->GetName()),
              "KxOpSelectionSetsCachesInvalidatedEvent");
}

TEST_F(KxOpKernelExTest, PluginsHearTheDocumentComeAndGoInRegistrationOrder) {
    KxOpPluginRegistry::AddPlugin(new ListeningPlugin("first", &log));
    KxOpPluginRegistry::AddPlugin(new ListeningPlugin("second", &log));
    {
        HostKernel kernel(&log);
        EXPECT_EQ(log, (Log{"attach first", "attach second"}));
    }
    EXPECT_EQ(log, (Log{"attach first", "attach second", "detach first", "detach second"}));
}

TEST_F(KxOpKernelExTest, WithoutAvatarFoldersTheListIsNoneAlone) {
    HostKernel kernel(&log, true);
    ASSERT_EQ(kernel.GetAvatarCount(), 1);
    EXPECT_EQ(std::string(kernel.GetAvatar(0)->name.GetData()), "none");
    EXPECT_EQ(std::u16string(kernel.GetAvatar(0)->userName.GetData()), u"None");
    EXPECT_EQ(kernel.GetAvatar(0)->parts, nullptr);
    HostKernel without(&log, false);
    EXPECT_EQ(without.GetAvatarCount(), 0);
}

TEST_F(KxOpKernelExTest, AnimationsRunOnOneHostTimerAtATime) {
    HostKernel kernel(&log);
    KxOpKernelAnimationEngine* engine = kernel.GetAnimationEngine();
    ASSERT_NE(engine, nullptr);
    CountingController controller;
    controller.SetState(KxOpAnimationController::ePlaying);
    controller.Attach(engine);
    ASSERT_EQ(kernel.started.size(), 1u);
    EXPECT_EQ(kernel.started[0].first, KxOpKernelAnimationEngine::kMaxTickInterval);
    EXPECT_EQ(kernel.started[0].second, static_cast<KxOpKernelTimerInterface*>(engine));
    EXPECT_EQ(engine->GetTimerId(), 1);

    // The timer runs out after a second: the time moves on by that second and the next timer
    // replaces the spent one.
    SetLastTickBack(engine, 1.0);
    engine->OnTimer(&kernel, 1);
    EXPECT_GE(engine->GetTime(), 0.99);
    EXPECT_LT(engine->GetTime(), 5.0);
    EXPECT_EQ(controller.times, 1);
    EXPECT_TRUE(kernel.stopped.empty()) << "the spent timer is not stopped";
    ASSERT_EQ(kernel.started.size(), 2u);
    EXPECT_EQ(engine->GetTimerId(), 2);

    // Too soon after the last tick nothing moves, and the pending timer stays.
    engine->UpdateTime(false);
    EXPECT_EQ(controller.times, 1);
    EXPECT_EQ(kernel.started.size(), 2u);

    controller.Detach();
    EXPECT_EQ(kernel.stopped, (std::vector<int32_t>{2}));
    EXPECT_EQ(engine->GetTimerId(), 0);
}

TEST_F(KxOpKernelExTest, ChangesOfTheStopMaskStopPlayingAnimations) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool withScene;
        bool stops;
    };
    const Case cases[] = {
        {"content bit 0x10000", 0x10000, true, true},
        {"content bit 0x10000, no scene", 0x10000, false, true},
        {"document-wide bit", 0x20000000, true, true},
        {"saved views bit only", 0x1, true, false},
        {"undo bit only", 0x1000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostKernel kernel(&log);
        if (c.withScene) kernel.SetCurrentPartition(new KxOaPartition(2));
        CountingController controller;
        controller.SetState(KxOpAnimationController::ePlaying);
        controller.Attach(kernel.GetAnimationEngine());
        // The content bits are the document's own: its document-wide lock reports them.
        KxOpStateRegistration* lock = kernel.LockDocument(c.flags, false);
        ASSERT_NE(lock, nullptr);
        kernel.FireChange(lock, c.flags);
        kernel.Release(lock);
        EXPECT_EQ(controller.GetState(),
                  c.stops ? KxOpAnimationController::eStopped : KxOpAnimationController::ePlaying);
        EXPECT_EQ(controller.GetEngine() == nullptr, c.stops);
        EXPECT_EQ(kernel.GetExWatcher()->GetMask(), 0x30130000u);
    }
}

TEST_F(KxOpKernelExTest, ModelActionsReachTheControllersAfterTheElements) {
    HostKernel kernel(&log);
    kernel.SetCurrentPartition(new KxOaPartition(2));
    CountingController controller;
    controller.Attach(kernel.GetAnimationEngine());
    KxOpModelAction action(KxOpModelAction::eFilter);
    kernel.ApplyModelAction(action);
    EXPECT_EQ(controller.actions, 1);
}

// An extended viewer on OSMesa whose background drawing can start another viewer's paint.
class NestingViewer : public KxTestOSMesaHost<KxOpKernelViewerEx> {
public:
    using KxTestOSMesaHost<KxOpKernelViewerEx>::KxTestOSMesaHost;
    void DrawBackground() override {
        ++backgrounds;
        KxTestOSMesaHost<KxOpKernelViewerEx>::DrawBackground();
        if (other) {
            other->RequestRedraw(2);
            other->Paint(0);
        }
    }
    NestingViewer* other = nullptr;
    int32_t backgrounds = 0;
};

// A render handler that logs the viewers that begin frames.
class FrameListener : public KxOpRenderHandler {
public:
    void BeginFrame(KxOpKernelToolViewer* viewer) override { viewers.push_back(viewer); }
    std::vector<KxOpKernelToolViewer*> viewers;
};

TEST_F(KxOpKernelExTest, PaintsDoNotNestAcrossTheViewersOfADocument) {
    HostKernel kernel(&log);
    kernel.SetCurrentPartition(new KxOaPartition(2));
    FrameListener listener;
    kernel.GetRenderHandlers()->Add(&listener);
    {
        NestingViewer first(32, 32, &kernel);
        NestingViewer second(32, 32, &kernel);
        first.other = &second;
        EXPECT_EQ(first.avatarSet, kernel.GetAvatarRig());
        CountingController controller;
        controller.SetState(KxOpAnimationController::ePlaying);
        controller.Attach(kernel.GetAnimationEngine());
        SetLastTickBack(kernel.GetAnimationEngine(), 1.0);

        first.RequestRedraw(2);
        first.Paint(0);
        EXPECT_EQ(first.backgrounds, 1);
        EXPECT_EQ(second.backgrounds, 0) << "asked for while the first one painted";
        EXPECT_EQ(listener.viewers, (std::vector<KxOpKernelToolViewer*>{&first}));
        EXPECT_EQ(controller.times, 1) << "the time moved once for the frame";
        EXPECT_EQ(kernel.GetPaintingViewer(), nullptr);

        first.other = nullptr;
        second.RequestRedraw(2);
        second.Paint(0);
        EXPECT_EQ(second.backgrounds, 1);
        EXPECT_EQ(listener.viewers, (std::vector<KxOpKernelToolViewer*>{&first, &second}));
        controller.Detach();
    }
    kernel.GetRenderHandlers()->Remove(&listener);
}

TEST_F(KxOpKernelExTest, TheBackgroundColourIsTheBackgroundElementsOrNone) {
    HostKernel kernel(&log);
    kernel.SetCurrentPartition(new KxOaPartition(2));
    KxTestOSMesaHost<KxOpKernelViewerEx> viewer(16, 16, &kernel);
    KxLVec3f colour{9, 9, 9};
    KxOpBackgroundElement::Init();
    EXPECT_EQ(viewer.GetBackgroundColour(&colour), nullptr);
    {
        KxOpElementClass* record = KxOpBackgroundElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, &kernel, 0, nullptr);
        auto* element = static_cast<KxOpBackgroundElement*>(
            kernel.GetElementForEdit(record->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        element->SetPlainColour({0.25, 0.5, 0.75});
    }
    EXPECT_EQ(viewer.GetBackgroundColour(&colour), &colour);
    EXPECT_FLOAT_EQ(colour.x, 0.25f);
    EXPECT_FLOAT_EQ(colour.y, 0.5f);
    EXPECT_FLOAT_EQ(colour.z, 0.75f);
    KxOpBackgroundElement::Term();
}

}  // namespace

}  // namespace kernel_ex_test
