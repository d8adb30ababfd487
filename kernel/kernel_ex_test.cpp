// The extended document: what it builds and takes down, the host's tools, its animation engine
// on the host's timers, the watcher that stops animations, the plug-ins told of it and its
// avatars; its viewer's paint guard and frame preparation on OSMesa.
#include "kernel/kernel_ex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "geometry/plot_model.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/auto_lock.h"
#include "kernel/background_element.h"
#include "kernel/global_props_testing.h"
#include "kernel/isolate_highlight.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_events.h"
#include "kernel/kernel_ex_testing.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/model_action.h"
#include "kernel/view_settings.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/timer.h"
#include "scene/avatar.h"
#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "selection/find_cache.h"
#include "selection/selection.h"
#include "selection/selection_tree_watcher.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/gizmo_tool.h"
#include "tools/grid_render_handler.h"
#include "tools/hud_render_handler.h"
#include "tools/rect_tracker_render_handler.h"
#include "tools/redline_element.h"
#include "tools/redline_tool.h"
#include "tools/zone_tool.h"
#include "viewer/navigator.h"
#include "viewer/visitor.h"
#include "views/animation.h"
#include "views/view_watcher.h"

namespace kernel_ex_test {

namespace {

using Log = std::vector<std::string>;

// A tool whose destruction is logged under its name.
class LoggedTool : public KxOpInputHandler {
public:
    // The log is borrowed and must outlive the tool, because the destructor still writes to it.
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
    // While the base constructor runs, the overrides below are not yet in force and m_log is not
    // yet set. The host's tools therefore come from a later call to CreateStandardTools.
    explicit HostKernel(Log* log, bool avatars = false) : KxOpKernelEx(nullptr, avatars), m_log(log) {}

    // Nothing fires by itself: a test plays the host and calls OnTimer when it wants the timer to
    // run out. An id of 0 is left free, since the engine reports 0 when it has no timer pending.
    int32_t StartTimer(double seconds, KxOpKernelTimerInterface* timer) override {
        started.emplace_back(seconds, timer);
        return ++m_lastId;
    }
    void StopTimer(int32_t id, KxOpKernelTimerInterface* timer) override {
        stopped.push_back(id);
        // A timer must be stopped for the same interface it was started for, which here is the
        // engine.
        EXPECT_EQ(timer, static_cast<KxOpKernelTimerInterface*>(GetAnimationEngine()));
    }
    // The kernel takes over the new tool and deletes it, in ReleaseTools or at the latest in its
    // destructor; the destruction log shows which.
    KxOpInputHandler* CreateSelectTool() override { return new LoggedTool("select", m_log); }
    KxOpInputHandler* CreateTooltipTool() override { return new LoggedTool("tooltip", m_log); }
    KxOpRenderHandler* CreateOverlayTool() override { return new LoggedOverlay(m_log); }

    std::vector<std::pair<double, KxOpKernelTimerInterface*>> started;
    std::vector<int32_t> stopped;

private:
    Log* m_log;
    int32_t m_lastId = 0;
};

// An endless animation the test holds a reference on, so that the engine never deletes it.
class TestAnimation : public KxOpAnimation {
public:
    TestAnimation() {
        // The tests keep this object on the stack. With the extra reference, the engine dropping
        // its own does not bring the count to zero and delete it.
        AddRef();
        SetUnbounded();
    }
};

// Counts the engine's time changes.
class TimeCounter : public KxOpAnimationObserver {
public:
    void OnTimeChanged(double) override { ++times; }
    int32_t times = 0;
};

// An action that rejects every occurrence.
class RejectingAction : public KxOpModelAction {
public:
    RejectingAction() : KxOpModelAction(eFilter) {}
    // The answer is false whatever the link, so a filter run with this action empties a selection.
    bool Accept(KxOaInstanceLink*) override { return false; }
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

class KxOpKernelExTest : public KxOpKernelExComponentsTest {
protected:
    // Moves the engine's last tick into the past instead of sleeping. With 1.0 the next tick finds
    // at least about one second gone by, whatever the speed of the machine.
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
    // The constructor makes none of the host's tools; CreateStandardTools does.
    EXPECT_EQ(kernel->GetSelectTool(), nullptr);
    kernel->CreateStandardTools();
    ASSERT_NE(kernel->GetSelectTool(), nullptr);
    ASSERT_NE(kernel->GetTooltipTool(), nullptr);
    ASSERT_NE(kernel->GetOverlayTool(), nullptr);
    // The measure tool is not among those CreateStandardTools makes; a host sets it itself, as the
    // next test does.
    EXPECT_EQ(kernel->GetMeasureTool(), nullptr);
    kernel->ReleaseTools();
    EXPECT_EQ(log, (Log{"delete select", "delete tooltip", "delete overlay"}));
    // ReleaseTools takes the view watcher down too, so the destructor must find its pointer
    // cleared.
    EXPECT_EQ(kernel->GetViewWatcher(), nullptr);
    EXPECT_EQ(kernel->GetSelectTool(), nullptr);
    EXPECT_EQ(kernel->GetOverlayTool(), nullptr);
    // The destructor skips what ReleaseTools took; the sanitizer build sees a second delete.
    kernel.reset();
    // Still the three lines of ReleaseTools: the destructor deleted no tool again.
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(KxOpKernelExTest, ToolsTheHostDidNotReleaseGoWithTheDocument) {
    {
        HostKernel kernel(&log);
        kernel.CreateStandardTools();
        // Set last but deleted second: the log below follows a fixed order of release and not the
        // order in which the tools arrived.
        kernel.SetMeasureTool(new LoggedTool("measure", &log));
    }
    EXPECT_EQ(log, (Log{"delete select", "delete measure", "delete tooltip", "delete overlay"}));
}

// A page-out that logs whether the memory manager still lists it when it is deleted.
class LoggedPageOut : public KxUPageOut {
public:
    explicit LoggedPageOut(Log* log) : m_log(log) {}
    ~LoggedPageOut() override {
        // The base part is still alive in this destructor, so the answer tells whether the
        // document unregistered the page-out before deleting it.
        m_log->push_back(KxUPageOut::IsRegistered(this) ? "deleted registered" : "deleted unregistered");
    }
    int32_t PageOut(int32_t, int32_t, int32_t, int32_t, KxUPageOutProgress*) override { return 1; }

private:
    Log* m_log;
};

TEST_F(KxOpKernelExTest, AnAddedPageOutIsRegisteredUntilTheDocumentDeletesIt) {
    auto* pageOut = new LoggedPageOut(&log);
    {
        HostKernel kernel(&log);
        // From here the document owns the page-out, which is why the test does not delete it.
        kernel.AddPageOut(pageOut);
        EXPECT_TRUE(KxUPageOut::IsRegistered(pageOut));
    }
    // Unregistering has to come first, or the memory manager would list an object that is being
    // destroyed.
    EXPECT_EQ(log, (Log{"deleted unregistered"}));
}

TEST_F(KxOpKernelExTest, TheRectangleTrackerIsARenderHandlerForTheDocumentsLife) {
    HostKernel kernel(&log);
    KxOpRectTrackerRenderHandler* tracker = kernel.GetRectTracker();
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->GetKernel(), &kernel);
    // IndexOf gives a negative number for a handler that is not in the list, so 0 or more means it
    // is there.
    EXPECT_GE(kernel.GetRenderHandlers()->IndexOf(tracker), 0);
    EXPECT_EQ(std::string(kernel.GetCachesInvalidatedEvent()->GetName()),
              "KxOpSelectionSetsCachesInvalidatedEvent");
}

TEST_F(KxOpKernelExTest, PluginsHearTheDocumentComeAndGoInRegistrationOrder) {
    // The plug-ins are registered before the document is built, since its constructor is what
    // tells them of it.
    KxOpPluginRegistry::AddPlugin(new ListeningPlugin("first", &log));
    KxOpPluginRegistry::AddPlugin(new ListeningPlugin("second", &log));
    {
        HostKernel kernel(&log);
        EXPECT_EQ(log, (Log{"attach first", "attach second"}));
    }
    // They are detached in the same order as they were attached, not in reverse.
    EXPECT_EQ(log, (Log{"attach first", "attach second", "detach first", "detach second"}));
}

TEST_F(KxOpKernelExTest, TheDocumentKeepsItsSelectionTreeInterfacesInItsWatcher) {
    // A plain kernel, asked through the same KxOpState interface, has no such watcher; it comes
    // with the extended document.
    EXPECT_EQ(static_cast<KxOpState&>(*std::make_unique<KxOpKernel>(nullptr)).GetSelectionTreeWatcher(),
              nullptr);
    HostKernel kernel(&log);
    KxOpSelectionTreeInterfaceWatcher* watcher = kernel.GetSelectionTreeWatcher();
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(watcher->GetMask(), 0x20000u);
    EXPECT_EQ(watcher->GetInterfaceCount(), 0) << "no selection-tree plug-in is registered";
    EXPECT_TRUE(KxOpSelectionTreeInterfaceWatcher::IsInitialised());
}

TEST_F(KxOpKernelExTest, TheDocumentsFindCacheGoesWithAPropertyChangeNamingNoCategory) {
    HostKernel kernel(&log);
    ASSERT_NE(KxOpFindCacheElement::GetCache(&kernel), nullptr);
    // Left as constructed, the change names no category, so the whole cache is dropped.
    KxOpUserPropertyChange change;
    kernel.PublishProfileState(change);
    EXPECT_EQ(KxOpFindCacheElement::FindCache(&kernel), nullptr);
}

TEST_F(KxOpKernelExTest, WithoutAvatarFoldersTheListIsNoneAlone) {
    HostKernel kernel(&log, true);
    // Asking for avatars puts in the entry "none" even when no folder is found. It has no parts
    // and stands for showing no avatar.
    ASSERT_EQ(kernel.GetAvatarCount(), 1);
    EXPECT_EQ(std::string(kernel.GetAvatar(0)->name.GetData()), "none");
    EXPECT_EQ(std::u16string(kernel.GetAvatar(0)->userName.GetData()), u"None");
    EXPECT_EQ(kernel.GetAvatar(0)->parts, nullptr);
    HostKernel without(&log, false);
    // Without avatars the list is empty; not even "none" is in it.
    EXPECT_EQ(without.GetAvatarCount(), 0);
}

TEST_F(KxOpKernelExTest, AnimationsRunOnOneHostTimerAtATime) {
    HostKernel kernel(&log);
    KxOpKernelAnimationEngine* engine = kernel.GetAnimationEngine();
    ASSERT_NE(engine, nullptr);
    TestAnimation animation;
    TimeCounter counter;
    engine->AddObserver(&counter);
    engine->AddAnimation(&animation);
    // Whatever was reported while the observer and the animation were added is dropped, so the
    // counts below are those of ticks.
    counter.times = 0;
    ASSERT_EQ(kernel.started.size(), 1u);
    EXPECT_EQ(kernel.started[0].first, KxOpKernelAnimationEngine::kMaxTickInterval);
    EXPECT_EQ(kernel.started[0].second, static_cast<KxOpKernelTimerInterface*>(engine));
    // The host counts from 1, so this is the first timer it handed out.
    EXPECT_EQ(engine->GetTimerId(), 1);

    // The timer runs out after a second: the time moves on by that second and the next timer
    // replaces the spent one.
    SetLastTickBack(engine, 1.0);
    // The id names the timer that is pending, so the engine takes it as run out and starts
    // another.
    engine->OnTimer(&kernel, 1);
    EXPECT_GE(engine->GetTime(), 0.99);
    // A wide upper limit leaves room for a slow machine, yet an elapsed time in the wrong unit
    // would still break it.
    EXPECT_LT(engine->GetTime(), 5.0);
    EXPECT_EQ(counter.times, 1);
    EXPECT_EQ(animation.time, engine->GetTime()) << "the animation moved with the engine";
    EXPECT_TRUE(kernel.stopped.empty()) << "the spent timer is not stopped";
    ASSERT_EQ(kernel.started.size(), 2u);
    EXPECT_EQ(engine->GetTimerId(), 2);

    // Too soon after the last tick nothing moves, and the pending timer stays.
    engine->UpdateTime(false);
    EXPECT_EQ(counter.times, 1);
    EXPECT_EQ(kernel.started.size(), 2u);

    engine->RemoveAnimation(&animation, true);
    // With the last animation gone the pending timer is stopped. That is number 2; number 1 had
    // already run out.
    EXPECT_EQ(kernel.stopped, (std::vector<int32_t>{2}));
    EXPECT_EQ(engine->GetTimerId(), 0);
    // The counter is destroyed before the kernel, as it was declared later, so the engine must let
    // go of it first.
    engine->RemoveObserver(&counter);
}

TEST_F(KxOpKernelExTest, TheTickIntervalFollowsFastFramesOnly) {
    // Declared before the kernel and so destroyed after it, and built without a document: it
    // serves here as a holder of the frame time.
    KxTestOSMesaHost<KxOpKernelViewerEx> viewer(16, 16, nullptr);
    HostKernel kernel(&log);
    KxOpKernelAnimationEngine* engine = kernel.GetAnimationEngine();
    EXPECT_EQ(engine->GetTickInterval(), 0.05) << "no viewer";
    kernel.SetPrimaryViewer(&viewer);
    // The interval is the last frame time as long as that lies above 0 and does not exceed 0.05.
    // So 0.02 is taken as it is, a slow 0.3 is cut to 0.05, and a frame time of 0 also gives 0.05
    // rather than an interval of nothing.
    const struct {
        double frameTime, interval;
    } cases[] = {{0.02, 0.02}, {0.05, 0.05}, {0.3, 0.05}, {0.0, 0.05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameTime);
        viewer.frameTime = c.frameTime;
        EXPECT_EQ(engine->GetTickInterval(), c.interval);
    }
    // The viewer outlives the kernel here, so the link between them is cut by hand.
    kernel.SetPrimaryViewer(nullptr);
}

TEST_F(KxOpKernelExTest, ChangesOfTheStopMaskStopPlayingAnimations) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool fire;  // else the lock is only taken and released
        bool withScene;
        bool stops;
    };
    // The watcher's mask is 0x30130000. The bits 0x10000, 0x20000 and 0x20000000 lie in it, while
    // 0x1 and 0x1000 do not and leave the animation playing. Taking and releasing a lock is enough
    // to stop it for 0x20000, but for 0x10000 a change has to be fired.
    const Case cases[] = {
        {"content bit 0x10000", 0x10000, true, true, true},
        {"content bit 0x10000, no scene", 0x10000, true, false, true},
        {"document-wide bit", 0x20000000, true, true, true},
        {"a lock taken on 0x20000", 0x20000, false, true, true},
        {"a lock taken on 0x10000", 0x10000, false, true, false},
        {"saved views bit only", 0x1, true, true, false},
        {"undo bit only", 0x1000, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh document, so that an animation stopped in one cannot colour the
        // next.
        HostKernel kernel(&log);
        // The cases without a scene show that stopping does not depend on one.
        if (c.withScene) kernel.SetCurrentPartition(new KxOaPartition(2));
        TestAnimation animation;
        kernel.GetAnimationEngine()->AddAnimation(&animation);
        // The content bits are the document's own: its document-wide lock reports them.
        KxOpStateRegistration* lock = kernel.LockDocument(c.flags, false);
        ASSERT_NE(lock, nullptr);
        if (c.fire) kernel.FireChange(lock, c.flags);
        kernel.Release(lock);
        EXPECT_EQ(animation.state, c.stops ? KxOpAnimation::eStopped : KxOpAnimation::ePlaying);
        // A stopped animation has also left the engine's list, which gives it a negative index.
        EXPECT_EQ(kernel.GetAnimationEngine()->IndexOf(&animation) < 0, c.stops);
        // The animation goes out of scope before the kernel, so the engine must not hold it any
        // longer. In the cases that stopped it the list is already empty.
        kernel.GetAnimationEngine()->RemoveAll();
        EXPECT_EQ(kernel.GetExWatcher()->GetMask(), 0x30130000u);
    }
}

TEST_F(KxOpKernelExTest, ModelActionsFilterTheOccurrencesOfSelectionAnimations) {
    HostKernel kernel(&log);
    kernel.SetCurrentPartition(new KxOaPartition(2));
    // The link belongs to no scene; the action needs no more than a pointer it can keep or reject.
    KxOaInstanceLink link(nullptr, nullptr);
    auto* moving = new KxOpSelectionAnimation;
    // The test's own reference keeps the animation readable after RemoveAll; the Release at the
    // end gives it back.
    moving->AddRef();
    moving->selection.PushBack(&link);
    // Not a selection animation: the filter has to get past it without taking it for one.
    TestAnimation other;
    kernel.GetAnimationEngine()->AddAnimation(moving);
    kernel.GetAnimationEngine()->AddAnimation(&other);
    // The base action accepts a link by default, so the selection keeps its one entry.
    KxOpModelAction keeping(KxOpModelAction::eFilter);
    kernel.ApplyModelAction(keeping);
    EXPECT_EQ(moving->selection.GetLength(), 1);
    RejectingAction rejecting;
    kernel.ApplyModelAction(rejecting);
    EXPECT_TRUE(moving->selection.IsEmpty());
    kernel.GetAnimationEngine()->RemoveAll();
    moving->Release();
}

// An extended viewer on OSMesa whose background drawing can start another viewer's paint.
class NestingViewer : public KxTestOSMesaHost<KxOpKernelViewerEx> {
public:
    using KxTestOSMesaHost<KxOpKernelViewerEx>::KxTestOSMesaHost;
    // Runs inside Paint, so the call on the other viewer lands while this one is still in the
    // middle of its frame.
    void DrawBackground() override {
        ++backgrounds;
        KxTestOSMesaHost<KxOpKernelViewerEx>::DrawBackground();
        if (other) {
            // A redraw is asked for first, so that a paint that does not happen cannot be put down
            // to the other viewer having nothing to draw.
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
    // Keeps the viewers in the order their frames began, so a test reads both who painted and how
    // often.
    void BeginFrame(KxOpKernelToolViewer* viewer) override { viewers.push_back(viewer); }
    std::vector<KxOpKernelToolViewer*> viewers;
};

TEST_F(KxOpKernelExTest, PaintsDoNotNestAcrossTheViewersOfADocument) {
    HostKernel kernel(&log);
    kernel.SetCurrentPartition(new KxOaPartition(2));
    FrameListener listener;
    kernel.GetRenderHandlers()->Add(&listener);
    {
        // The viewers live in an inner block, so they are gone before the document they were built
        // on.
        NestingViewer first(32, 32, &kernel);
        NestingViewer second(32, 32, &kernel);
        first.other = &second;
        EXPECT_EQ(first.avatarSet, kernel.GetAvatarRig());
        TestAnimation animation;
        TimeCounter counter;
        kernel.GetAnimationEngine()->AddObserver(&counter);
        kernel.GetAnimationEngine()->AddAnimation(&animation);
        // Counting starts after the set-up, and the next line puts the last tick a second back, so
        // the coming frame has time to move on by.
        counter.times = 0;
        SetLastTickBack(kernel.GetAnimationEngine(), 1.0);

        first.RequestRedraw(2);
        first.Paint(0);
        EXPECT_EQ(first.backgrounds, 1);
        // Paint was called on the second viewer from within the first one's frame and came back
        // without drawing.
        EXPECT_EQ(second.backgrounds, 0) << "asked for while the first one painted";
        EXPECT_EQ(listener.viewers, (std::vector<KxOpKernelToolViewer*>{&first}));
        EXPECT_EQ(counter.times, 1) << "the time moved once for the frame";
        // The mark of the painting viewer is cleared at the end of the frame; left set, it would
        // keep the second viewer from painting below.
        EXPECT_EQ(kernel.GetPaintingViewer(), nullptr);

        first.other = nullptr;
        second.RequestRedraw(2);
        // The same call outside another frame does paint, so the refusal held for the duration of
        // the nested call and no longer.
        second.Paint(0);
        EXPECT_EQ(second.backgrounds, 1);
        EXPECT_EQ(listener.viewers, (std::vector<KxOpKernelToolViewer*>{&first, &second}));
        kernel.GetAnimationEngine()->RemoveAnimation(&animation, true);
        kernel.GetAnimationEngine()->RemoveObserver(&counter);

        // A disabled handler, and one in a view of a mode it refuses, hear no frame begin.
        FrameListener disabled;
        disabled.enabled = false;
        kernel.GetRenderHandlers()->Add(&disabled);
        // A plain render handler is not active in view mode 2, so the first viewer's next frame
        // goes unheard.
        first.SetViewMode(2);
        first.RequestRedraw(2);
        first.Paint(0);
        second.RequestRedraw(2);
        second.Paint(0);
        // Both viewers painted once more but one entry was added, the second viewer's: the first
        // is in the refused mode. The disabled handler heard neither of them.
        EXPECT_EQ(listener.viewers, (std::vector<KxOpKernelToolViewer*>{&first, &second, &second}));
        EXPECT_TRUE(disabled.viewers.empty());
        kernel.GetRenderHandlers()->Remove(&disabled);
    }
    // The listener is destroyed before the kernel, so it has to leave the kernel's list first.
    kernel.GetRenderHandlers()->Remove(&listener);
}

TEST_F(KxOpKernelExTest, TheBackgroundColourIsTheBackgroundElementsOrNone) {
    HostKernel kernel(&log);
    kernel.SetCurrentPartition(new KxOaPartition(2));
    KxTestOSMesaHost<KxOpKernelViewerEx> viewer(16, 16, &kernel);
    // A colour no test sets, so a value read later cannot be a leftover of the start.
    KxLVec3f colour{9, 9, 9};
    KxOpBackgroundElement::Init();
    // Without a background element of its own in the document the answer is null, and the caller
    // has to choose a colour itself.
    EXPECT_EQ(viewer.GetBackgroundColour(&colour), nullptr);
    {
        KxOpElementClass* record = KxOpBackgroundElement::GetClass();
        // The element may be changed under a lock on its class, and the lock's registration is
        // what GetElementForEdit asks for. The surrounding block ends the lock before the viewer
        // reads the colour.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, &kernel, 0, nullptr);
        auto* element = static_cast<KxOpBackgroundElement*>(
            kernel.GetElementForEdit(record->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        element->SetPlainColour({0.25, 0.5, 0.75});
    }
    // On success the pointer passed in comes back, so the result serves both as a yes and as the
    // colour.
    EXPECT_EQ(viewer.GetBackgroundColour(&colour), &colour);
    EXPECT_FLOAT_EQ(colour.x, 0.25f);
    EXPECT_FLOAT_EQ(colour.y, 0.5f);
    EXPECT_FLOAT_EQ(colour.z, 0.75f);
    KxOpBackgroundElement::Term();
}

TEST_F(KxOpKernelExTest, OverlaysAndToolsSitInTheirListsForTheirLives) {
    auto kernel = std::make_unique<HostKernel>(&log);
    KxOpInputHandlerVector* first = kernel->GetFirstHandlers();
    KxOpInputHandlerVector* second = kernel->GetSecondHandlers();
    KxOpRenderHandlerList* renderers = kernel->GetRenderHandlers();
    KxOpGridRenderHandler* grid = kernel->GetGridRenderHandler();
    KxOpZoneTool* zone = kernel->GetZoneTool();
    // The getter returns the base class; the cast gives null if the kernel had put another kind of
    // handler there.
    auto* hud = dynamic_cast<KxOpHudRenderHandler*>(kernel->GetHudRenderHandler());
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(hud, nullptr);
    EXPECT_GE(first->IndexOf(grid), 0);
    EXPECT_GE(second->IndexOf(zone), 0);
    // The zone tool takes its input through the second list and must not be in the first as well,
    // or it would be asked twice.
    EXPECT_LT(first->IndexOf(zone), 0);
    // The braced list needs a single element type, so the three different handlers are cast to
    // their common base.
    for (KxOpRenderHandler* handler :
         {static_cast<KxOpRenderHandler*>(grid), static_cast<KxOpRenderHandler*>(zone),
          static_cast<KxOpRenderHandler*>(hud)})
        EXPECT_GE(renderers->IndexOf(handler), 0);
    EXPECT_EQ(grid->GetActiveSystem(), nullptr) << "a new document has no grid element";
    EXPECT_EQ(grid->GetRenderMode(), 0);
    EXPECT_EQ(renderers->GetAt(0), hud) << "the statistics overlay draws over the rest";
    // The modes 0 to 8 are tried one by one and those that answer yes are collected, so a mode too
    // many shows up just like one too few.
    std::vector<uint32_t> hudModes, gridModes, gridInputModes;
    for (uint32_t mode = 0; mode < 9; ++mode) {
        if (hud->IsActiveInMode(mode)) hudModes.push_back(mode);
        if (grid->IsActiveInMode(mode)) gridModes.push_back(mode);
        if (grid->AcceptsMode(int32_t(mode))) gridInputModes.push_back(mode);
    }
    EXPECT_EQ(hudModes, (std::vector<uint32_t>{0, 1, 3, 6}));
    EXPECT_EQ(gridModes, (std::vector<uint32_t>{0, 1, 2, 3, 5, 7}));
    // The grid draws and takes input in the same modes; if the two sets drifted apart, a visible
    // grid would not react or a hidden one would.
    EXPECT_EQ(gridInputModes, gridModes);
    // Input modes are signed, unlike the drawing modes, so a negative one has to be refused
    // explicitly.
    EXPECT_FALSE(grid->AcceptsMode(-1));
    EXPECT_EQ(kernel->GetGizmoTool(), nullptr) << "the factory makes it when asked";
    KxOpGizmoTool* gizmo = kernel->CreateGizmoTool();
    // The factory alone does not install the tool; the checks that it sits in both lists follow
    // this call.
    kernel->SetGizmoTool(gizmo);
    EXPECT_EQ(gizmo->GetKernel(), kernel.get());
    EXPECT_GE(first->IndexOf(gizmo), 0);
    EXPECT_GE(renderers->IndexOf(gizmo), 0);
    kernel->ReleaseTools();
    EXPECT_EQ(kernel->GetGizmoTool(), nullptr);
    // Releasing a tool takes it out of the handler lists too, or the next event would go to a
    // deleted object.
    EXPECT_EQ(first->IndexOf(static_cast<KxOpInputHandler*>(gizmo)), -1);
    kernel.reset();
}

TEST_F(KxOpKernelExTest, TheGridOptionsLiveWhileTheComponentRuns) {
    EXPECT_EQ(KxOpGridRenderHandler::IsInitialised(), 1);
    EXPECT_EQ(KxOpGizmoTool::IsInitialised(), 1);
    EXPECT_EQ(KxOpViewWatcher::IsInitialised(), 1);
    EXPECT_EQ(KxOpRedlineElement::IsInitialised(), 1);
    EXPECT_EQ(KxOpRedlineTool::IsInitialised(), 1);
    EXPECT_TRUE(KxOpGetGridsEnabled());
    EXPECT_TRUE(KxOpGetGridXray());
    EXPECT_EQ(KxOpGetGridLabelFontSize(), 12);
    const KxLVec3f other = KxOpGetGridOtherColour();
    EXPECT_FLOAT_EQ(other.x, 0.8f);
    // The colour for grids above has its red component at 1, the one for grids below its green, so
    // one component each is enough to notice the two being swapped.
    EXPECT_EQ(KxOpGetGridAboveColour().x, 1.0);
    EXPECT_EQ(KxOpGetGridBelowColour().y, 1.0);
    KxOpSetGridBelowColour({0.25, 0.5, 0.75});
    EXPECT_EQ(KxOpGetGridBelowColour().z, 0.75);
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("interface.grids.colour_group.other_colour"));
    // A second start and stop leave the options; the last stop takes them away.
    KxOpKernelEx::Init();
    KxOpKernelEx::Term();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("interface.grids.enabled"));
    KxOpKernelEx::Term();
    EXPECT_EQ(KxOpGridRenderHandler::IsInitialised(), 0);
    EXPECT_EQ(KxOpRedlineTool::IsInitialised(), 0);
    // The group key goes as well as the single options, so nothing of interface.grids is left
    // defined.
    for (const char* key : {"interface.grids", "interface.grids.enabled", "interface.grids.label_font_size",
                            "interface.grids.xray", "interface.grids.colour_group.above_colour"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(KxUOptionSet::IsGlobalDefined(key));
    }
    // Started afresh, the components link in their start order.
    KxOpKernelEx::Init();
    std::vector<std::string> started;
    // Other components in the list are passed over; what counts is the order of these five among
    // each other.
    for (KxUComponent* c = KxUComponent::GetFirst(); c; c = c->next)
        for (const char* name :
             {"KxOpKernelEx", "KxOpViewWatcher", "KxOpKernelTool", "KxOpGizmoTool", "KxOpGridRenderHandler"})
            if (KxUComponent::HasName(c, name)) started.push_back(name);
    EXPECT_EQ(started, (std::vector<std::string>{"KxOpKernelEx", "KxOpViewWatcher", "KxOpKernelTool",
                                                 "KxOpGizmoTool", "KxOpGridRenderHandler"}));
}

// Hears the options change and notes what the overlays had read by then.
class OptionsWatcher : public KxOpStateWatcher {
public:
    // Registers for bit 0x4000, the one ApplyOptions reports a change of options with.
    explicit OptionsWatcher(HostKernel* kernel) : KxOpStateWatcher(kernel, 0x4000), m_kernel(kernel) {}
    void Notify(uint32_t flags, int32_t) override {
        if (!(flags & 0x4000)) return;
        // The overlays are read during the notification itself. Read after ApplyOptions had
        // returned, they would not show whether they were updated before or after the watchers.
        gridEnabled = m_kernel->GetGridRenderHandler()->IsEnabled();
        hudTriad = static_cast<KxOpHudRenderHandler*>(m_kernel->GetHudRenderHandler())
                       ->IsOn(KxOpHudRenderHandler::eXyzTriad);
        ++heard;
    }
    int32_t heard = 0;
    // Both fields start out as the opposite of what the test expects, so a watcher that is never
    // called cannot pass by accident.
    bool gridEnabled = true;
    bool hudTriad = false;

private:
    HostKernel* m_kernel;
};

TEST_F(KxOpKernelExTest, TheOverlaysReadTheOptionsBeforeAnyoneHearsOfThem) {
    HostKernel kernel(&log);
    OptionsWatcher watcher(&kernel);
    ASSERT_TRUE(kernel.GetGridRenderHandler()->IsEnabled());
    EXPECT_EQ(kernel.GetGridRenderHandler()->GetLabelFontSize(), 12);
    ASSERT_TRUE(KxOpSetGridsEnabled(false));
    ASSERT_TRUE(KxOpSetGridLabelFontSize(15));
    ASSERT_TRUE(KxOpGlobalProps::SetHudXyzTriad(true));
    kernel.ApplyOptions();
    // Three options were changed, but ApplyOptions reports them in a single notification.
    ASSERT_EQ(watcher.heard, 1);
    EXPECT_FALSE(watcher.gridEnabled);
    EXPECT_TRUE(watcher.hudTriad);
    EXPECT_EQ(kernel.GetGridRenderHandler()->GetLabelFontSize(), 15);
    // A grid that is switched off asks nothing of the overlay pass.
    EXPECT_EQ(kernel.GetGridRenderHandler()->GetOverlayNeeds(nullptr), 0u);
}

TEST_F(KxOpKernelExTest, AConstructionStepThatThrowsTakesDownWhatWasBuilt) {
    // A plug-in that refuses the document: the last construction step throws.
    class Refusing : public KxOpPlugin {
    public:
        Refusing() : KxOpPlugin(ePLUGIN_POLICY, 0, "refusing", 1) {}
        // Thrown while the document is still being constructed, when everything before this step
        // already exists.
        void AttachKernel(KxOpKernelEx*) override { throw std::runtime_error("refused"); }
    };
    KxOpPluginRegistry::AddPlugin(new Refusing);
    KxOpPluginRegistry::AddPlugin(new ListeningPlugin("after", &log));
    // A constructor that throws leaves no object whose destructor could clean up, so each finished
    // step has to be undone by the unwinding itself.
    EXPECT_THROW(HostKernel kernel(&log), std::runtime_error);
    EXPECT_TRUE(log.empty()) << "no plug-in after the refusal is told";
    // The sanitizer build finds what the unwinding left behind.
}

TEST_F(KxOpKernelExTest, TheIsolateHighlightGhostsInTheFirstFreeSlot) {
    KxTestOSMesaHost<KxOpKernelViewerEx> viewer(16, 16, nullptr);
    HostKernel kernel(&log);
    kernel.SetPrimaryViewer(&viewer);
    // Fills slot 1, so the highlight has to look further and settles on slot 2.
    auto* taken = new KxOglAppearance;
    viewer.SetAppearanceSlot(1, taken);
    std::unique_ptr<KxOpIsolateHighlight> highlight(kernel.CreateIsolateHighlight());
    ASSERT_EQ(highlight->GetGhostSlot(), 2);
    KxOglAppearance* ghost = viewer.GetAppearanceSlot(2);
    ASSERT_NE(ghost, nullptr);
    ASSERT_NE(ghost->material, nullptr);
    // The ghost is a mid grey, 169 / 255 or about 0.663. Its specular colour is a quarter of that,
    // about 0.166.
    EXPECT_FLOAT_EQ(ghost->material->diffuse[0], float(169.0 / 255.0));
    EXPECT_FLOAT_EQ(ghost->material->specular[1], float(0.25 * 169.0 / 255.0));
    // Vertex colours are ignored, or shapes that carry their own would not turn grey.
    EXPECT_NE(ghost->flags & KxOglAppearance::kIgnoreVertexColours, 0u);
    EXPECT_EQ(KxOpGetGhostTransparency(), 0.9);
    EXPECT_TRUE(KxOpIsGhostRefreshPending());
    // Until this call the slot lags behind the wanted transparency; afterwards it shows 0.9 and
    // nothing is pending.
    highlight->RefreshGhost();
    EXPECT_FALSE(KxOpIsGhostRefreshPending());
    // The slot is asked again instead of going through ghost, so the check holds even if the
    // refresh puts a new appearance there.
    ASSERT_NE(viewer.GetAppearanceSlot(2), nullptr);
    EXPECT_FLOAT_EQ(viewer.GetAppearanceSlot(2)->material->transparency, 0.9f);
    // The highlight empties the slot it took when it is destroyed, and no other: the appearance in
    // slot 1 stays.
    highlight.reset();
    EXPECT_EQ(viewer.GetAppearanceSlot(2), nullptr);
    EXPECT_EQ(viewer.GetAppearanceSlot(1), taken);
    kernel.SetPrimaryViewer(nullptr);
    // Without a primary viewer there is no table to take a slot from, and the highlight reports
    // -1.
    KxOpIsolateHighlight alone(&kernel);
    EXPECT_EQ(alone.GetGhostSlot(), -1);
}

// Avatar folders below a search location, read through the document plug-in.
class KxOpKernelExAvatars : public KxOpKernelExTest {
protected:
    KxOpKernelExAvatars() : m_plugins(m_dir.Path()) {}
    void SetUp() override {
        KxOpKernelExTest::SetUp();
        // The location is set after the base fixture is up and before a test builds its document,
        // because the avatar folders are read in the document's constructor.
        KxUResource::SetSearchLocation(kLocation, zor_plugin_testing::Wide(m_dir.Path()).c_str());
    }
    void TearDown() override {
        // The search location is shared by the whole process; left set, it would send later tests
        // to a directory that is gone.
        KxUResource::SetSearchLocation(kLocation, nullptr);
        KxOpKernelExTest::TearDown();
    }
    // Makes the folder below Avatars, with the parents it needs, and gives back its full path for
    // the files to be written into.
    std::string Folder(const std::string& name) {
        const std::string path = m_dir.File("Avatars/" + name);
        std::filesystem::create_directories(path);
        return path;
    }
    static void WriteModel(const std::string& path) {
        zor_testing::Model model;
        model.colouredBoxes = true;
        // A failed ASSERT leaves just this helper, but gtest still counts the test as failed.
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
    }
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        // Binary mode writes the bytes as they are. The stream is a temporary, so the file is
        // closed and complete at the end of the statement.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Sums the avatar list up in one string: each internal name with its number of models in
    // brackets, as in "none(0) hardhat(2)". An avatar without parts counts 0.
    static std::string Names(const HostKernel& kernel) {
        std::string names;
        for (int32_t i = 0; i < kernel.GetAvatarCount(); ++i) {
            const KxOpAvatar* avatar = kernel.GetAvatar(i);
            names += std::string(i ? " " : "") + avatar->name.GetData() + "(" +
                     std::to_string(avatar->parts ? avatar->parts->Models().GetLength() : 0) + ")";
        }
        return names;
    }

    static constexpr int32_t kLocation = 2;  // the project folder
    KxTestTempDir m_dir;
    zor_plugin_testing::Plugins m_plugins;
};

TEST_F(KxOpKernelExAvatars, EachFolderWithReadableModelsIsOneAvatar) {
    const std::string hardhat = Folder("Hardhat");
    WriteModel(hardhat + "/a.zor");
    // The extension in capitals counts as well as the small one; both files are in the two models
    // expected below.
    WriteModel(hardhat + "/B.ZOR");
    // What cannot be read drops only that part.
    WriteModel(hardhat + "/cut.zor");
    // Half of a good file: it starts like a document but ends too soon.
    std::filesystem::resize_file(hardhat + "/cut.zor", std::filesystem::file_size(hardhat + "/cut.zor") / 2);
    WriteBytes(hardhat + "/empty.zor", "");
    WriteBytes(hardhat + "/notes.txt", "not a model");
    const std::string broken = Folder("Broken");
    // Neither file in this folder can be read, so the folder gives no avatar at all instead of an
    // empty one.
    WriteBytes(broken + "/x.zor", std::string(200, 'x'));
    WriteBytes(broken + "/y.zor", "");
    WriteBytes(m_dir.File("Avatars/loose.zor"), "a file, no folder");
    // The display name is looked up under the folder name in lower case, so Hardhat is found as
    // hardhat.
    KxUResource::SetText("KxOpKernelEx_avatar_hardhat", u"Hard hat");

    HostKernel kernel(&log, true);
    // Of the five files in Hardhat two count, a.zor and B.ZOR. The cut one, the empty one and the
    // text file drop out, as do the folder Broken and the loose file.
    EXPECT_EQ(Names(kernel), "none(0) hardhat(2)");
    ASSERT_EQ(kernel.GetAvatarCount(), 2);
    EXPECT_EQ(std::u16string(kernel.GetAvatar(1)->userName.GetData()), u"Hard hat");
    // The entry "none" has no parts and adds no set to the rig.
    EXPECT_EQ(kernel.GetAvatarRig()->AvatarSets().GetLength(), 1);
    EXPECT_EQ(AvatarText(), "hardhat") << "the only avatar with parts is the default";
}

TEST_F(KxOpKernelExAvatars, FolderNamesOfAnyFormGiveAPlainEntry) {
    const std::string folder = Folder("Figure");
    WriteModel(folder + "/a.zor");
    // Started without avatars, the list is empty, so each entry found in it comes from a call of
    // LoadAvatarFolder below.
    HostKernel kernel(&log, false);
    const std::u16string path = zor_plugin_testing::Wide(folder);
    struct Case {
        const char* name;
        std::u16string folderName;
        std::string internal;
    };
    // The internal name is lower-case UTF-8. An unpaired surrogate has no UTF-8 form and becomes
    // U+FFFD, the bytes EF BF BD. That literal is split before the c, because \xBDc would be read
    // as a single escape. The long name shows that no fixed length cuts it off.
    const Case cases[] = {
        {"mixed case", u"Office_Male", "office_male"},
        {"unpaired surrogate", std::u16string(u"Ab") + char16_t(0xD800) + u"c",
         "ab\xEF\xBF\xBD"
         "c"},
        {"10,000 units", std::u16string(10000, u'Q'), std::string(10000, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same folder is loaded each time; the name is a separate argument, so it need not be
        // one the file system would accept.
        ASSERT_TRUE(kernel.LoadAvatarFolder(path.c_str(), c.folderName.c_str()));
        // A new avatar is added at the end of the list.
        const KxOpAvatar* avatar = kernel.GetAvatar(kernel.GetAvatarCount() - 1);
        EXPECT_EQ(std::string(avatar->name.GetData()), c.internal);
        // The display name keeps the folder name unchanged, capitals and surrogate included; the
        // lower case is for the internal name alone.
        EXPECT_EQ(std::u16string(avatar->userName.GetData()), c.folderName) << "no text: the folder name";
    }
    EXPECT_FALSE(
        kernel.LoadAvatarFolder(zor_plugin_testing::Wide(m_dir.File("missing")).c_str(), u"missing"));
}

// The coloured boxes document in an extended document with a viewer.
class KxOpKernelExBoxes : public KxOpKernelExAvatars {
protected:
    void SetUp() override {
        KxOpKernelExAvatars::SetUp();
        kernel = std::make_unique<HostKernel>(&log);
        viewer = std::make_unique<KxTestOSMesaHost<KxOpKernelViewerEx>>(64, 64, kernel.get());
    }
    // The viewer goes first because it was built on the document; the plug-ins and the directory,
    // which belong to the base fixture, go last.
    void TearDown() override {
        viewer.reset();
        kernel.reset();
        KxOpKernelExAvatars::TearDown();
    }
    // A separate step and not part of SetUp, since one of the tests puts a sheet of its own into
    // the document instead.
    void OpenBoxes() {
        const std::string path = m_dir.File("boxes.zor");
        WriteModel(path);
        ASSERT_LT(kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr), 64u);
        ASSERT_NE(viewer->GetModelPartition(), nullptr);
    }
    // The scene's shapes, through its traversal hierarchy.
    std::vector<KxOaCoreShape*> Shapes() {
        struct Collect : KxOcVisitor {
            void VisitShape(KxOcShape* shape) override {
                // An unchecked cast: it holds as long as the scene has no shapes of another class.
                shapes.push_back(static_cast<KxOaCoreShape*>(shape));
            }
            std::vector<KxOaCoreShape*> shapes;
        } collect;
        KxOaPartition* root = kernel->GetRootPartition();
        // Without this update the walk could run over a hierarchy older than the scene.
        if (root->NeedsHierarchyUpdate()) root->UpdateHierarchy(1, nullptr);
        if (root->GetHierarchy()) root->GetHierarchy()->Accept(&collect, 0, nullptr);
        return collect.shapes;
    }
    // The point the camera looks at, at its focal distance.
    KxLVec3f FocalPoint() const {
        const KxNvViewPoint& view = viewer->navigator->viewPoint;
        const KxLVec3f d = view.camera.GetViewDir();
        return {view.camera.position.x + d.x * view.focal, view.camera.position.y + d.y * view.focal,
                view.camera.position.z + d.z * view.focal};
    }
    std::unique_ptr<HostKernel> kernel;
    std::unique_ptr<KxTestOSMesaHost<KxOpKernelViewerEx>> viewer;
};

TEST_F(KxOpKernelExBoxes, TheViewFitsTheVisiblePartsAndTheBoxIsTheWholeScene) {
    OpenBoxes();
    // Hide the far blue box: the shapes whose boxes reach beyond z = -5.
    for (KxOaCoreShape* shape : Shapes()) {
        KxLBox3f box;
        shape->GetBounds(&box);
        // The flag is set on the shape directly, so no document override or undo step is involved.
        if (box.min.z < -5) shape->flags |= KxOcBaseTraversable::eHidden;
    }

    viewer->ViewAll();
    const KxLVec3f focal = FocalPoint();
    EXPECT_NEAR(focal.x, 0.0, 1e-6) << "the red box at the origin is what is framed";
    EXPECT_NEAR(focal.y, 0.0, 1e-6);
    EXPECT_NEAR(focal.z, 0.0, 1e-6);
    // The camera fits what is visible, but the navigator keeps the box of everything. The near box
    // alone would end well before z = -10.5.
    const KxLBox3f& box = viewer->navigator->sceneBox;
    EXPECT_NEAR(box.min.z, -10.5, 1e-6) << "the hidden box is in the navigator's box";
    EXPECT_NEAR(box.max.x, 2.5, 1e-6);
}

TEST_F(KxOpKernelExBoxes, ZoomToSelectionFramesTheSelectedBoxInThePrimaryViewer) {
    OpenBoxes();
    kernel->SetPrimaryViewer(viewer.get());
    // The deepest occurrence whose shapes all lie near the origin: the red box alone.
    KxOaInstanceLink* red = nullptr;
    // Each match replaces the one before, so the last one in walk order stays. A node above both
    // boxes reaches down to z = -10.5 and fails the test, which leaves the nodes around the red
    // box, parents before children.
    for (KxOaLinkIterator it(kernel->GetScene()->GetFirstLink()); it.current; it.Next()) {
        KxLBox3f box;
        KxOaLinkComputeBoundingBox(it.current, &box, 0);
        if (!KxLBox3fIsEmpty(&box) && box.min.z > -5) red = it.current;
    }
    ASSERT_NE(red, nullptr);
    KxLBox3f redBox;
    KxOaLinkComputeBoundingBox(red, &redBox, 0);
    // A reference that follows the navigator, so it shows the camera after each zoom; the states
    // to compare with are copied out of it.
    const KxNvCamera& camera = viewer->navigator->viewPoint.camera;

    viewer->ViewAll();
    const KxNvCamera whole = camera;
    const double wholeFocal = viewer->navigator->viewPoint.focal;
    // Four requests that must not move the camera: an empty selection, a null one, a factor of 0,
    // and a box whose minimum lies above its maximum and so is empty.
    KxOpSelection none;
    kernel->ZoomToSelection(&none);
    kernel->ZoomToSelection(nullptr);
    kernel->ZoomToBox(redBox, 0.0);
    kernel->ZoomToBox(KxLBox3f{{1, 1, 1}, {0, 0, 0}}, 1.0);
    EXPECT_EQ(camera.position.x, whole.position.x) << "nothing to frame changes nothing";
    EXPECT_EQ(camera.position.z, whole.position.z);

    KxOpSelection selection;
    selection.AddPath(red);
    kernel->ZoomToSelection(&selection);
    const KxLVec3f focal = FocalPoint();
    EXPECT_NEAR(focal.x, (redBox.min.x + redBox.max.x) / 2, 1e-6);
    EXPECT_NEAR(focal.y, (redBox.min.y + redBox.max.y) / 2, 1e-6);
    EXPECT_NEAR(focal.z, (redBox.min.z + redBox.max.z) / 2, 1e-6);
    // The small margin makes sure the view came nearer by a real amount and not by rounding.
    EXPECT_LT(viewer->navigator->viewPoint.focal, wholeFocal - 1e-3) << "nearer than the whole view";
    // A copy, so that the zooms below work on a fixed box.
    const KxLBox3f box = viewer->navigator->sceneBox;
    EXPECT_NEAR(box.min.z, -10.5, 1e-6) << "the navigator keeps the whole scene's box";
    EXPECT_NEAR(box.max.x, 2.5, 1e-6);

    // Factor 2 frames the box of half the extent around the same centre.
    kernel->ZoomToBox(box, 2.0);
    const KxNvCamera halved = camera;
    const KxLVec3f c = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2,
                        (box.min.z + box.max.z) / 2};
    const KxLBox3f half = {{(box.min.x + c.x) / 2, (box.min.y + c.y) / 2, (box.min.z + c.z) / 2},
                           {(box.max.x + c.x) / 2, (box.max.y + c.y) / 2, (box.max.z + c.z) / 2}};
    kernel->ZoomToBox(half, 1.0);
    EXPECT_NEAR(camera.position.x, halved.position.x, 1e-9);
    EXPECT_NEAR(camera.position.y, halved.position.y, 1e-9);
    EXPECT_NEAR(camera.position.z, halved.position.z, 1e-9);
    kernel->SetPrimaryViewer(nullptr);
}

TEST_F(KxOpKernelExBoxes, AStandardViewLooksAlongTheModelsDirectionAtEverything) {
    OpenBoxes();
    KxOaPartition* model = viewer->GetModelPartition();
    // The directions are set by the test, so a viewer that used fixed axes instead of the model's
    // would be noticed.
    model->upDirection = {0, 0, 1};
    model->frontDirection = {0, 1, 0};
    for (int32_t code : {0, 2, 3}) {
        SCOPED_TRACE(code);
        viewer->SetStandardView(code);
        KxLVec3f expected;
        // The model is asked for the direction of the same code, so the test checks that the
        // viewer follows the model and not what each code looks like.
        model->GetViewDirection(code, &expected);
        const KxLVec3f d = viewer->navigator->viewPoint.camera.GetViewDir();
        EXPECT_NEAR(d.x, expected.x, 1e-6);
        EXPECT_NEAR(d.y, expected.y, 1e-6);
        EXPECT_NEAR(d.z, expected.z, 1e-6);
        const KxLVec3f focal = FocalPoint();
        // The box of the whole scene runs in x from -0.5 to 2.5 and in z from -10.5 to 0.5, which
        // puts its centre at x = 1 and z = -5.
        EXPECT_NEAR(focal.x, 1.0, 1e-6) << "the centre of both boxes";
        EXPECT_NEAR(focal.z, -5.0, 1e-6);
    }
}

TEST_F(KxOpKernelExBoxes, FragmentProxiesAnswerTheRuntimeOrOwnAppearance) {
    OpenBoxes();
    const std::vector<KxOaCoreShape*> shapes = Shapes();
    ASSERT_GE(shapes.size(), 2u);
    auto* slotted = new KxOglAppearance;
    viewer->SetAppearanceSlot(3, slotted);
    KxOaCoreShape* plain = shapes[0];
    KxOaCoreShape* bound = shapes[1];
    auto* override = new KxOglAppearance;
    // An appearance of its own makes the shape bound, which is the case where the two proxies
    // differ.
    bound->SetOverrideAppearance(override);
    ASSERT_TRUE(bound->IsBound());
    KxOpFragmentRuntimeProxy runtime(viewer.get());
    KxOpFragmentRuntimeExProxy runtimeEx(viewer.get());
    struct Case {
        const char* name;
        KxOaCoreShape* shape;
        uint32_t index;
        bool has, hasEx;
        KxOglAppearance *appearance, *appearanceEx;
    };
    // The plain proxy goes by the index alone, while the extended one falls back to the shape's
    // own appearance at index 0. HasAppearance and GetAppearance can differ: index 900 counts as
    // having one although the slot does not exist, and an unbound shape without an index counts as
    // having none although the extended proxy still returns its own.
    const Case cases[] = {
        {"no index", plain, 0, false, false, nullptr, plain->GetAppearance()},
        {"index of a slot", plain, 3, true, true, slotted, slotted},
        {"index past the table", plain, 900, true, true, nullptr, nullptr},
        {"bound without index", bound, 0, false, true, nullptr, bound->GetAppearance()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.shape->SetOverrideIndex(c.index);
        // Bits 18 to 27 are ten bits and hold 0 to 1023, so 900 fits the field although the table
        // is shorter.
        EXPECT_EQ(c.shape->GetOverrideIndex(), c.index) << "bits 18-27 of the flags";
        EXPECT_EQ(runtime.HasAppearance(c.shape), c.has);
        EXPECT_EQ(runtimeEx.HasAppearance(c.shape), c.hasEx);
        EXPECT_EQ(runtime.GetAppearance(c.shape), c.appearance);
        EXPECT_EQ(runtimeEx.GetAppearance(c.shape), c.appearanceEx);
        // Reset so that the next case, which may use the same shape, starts without an index.
        c.shape->SetOverrideIndex(0);
    }
    bound->RestoreAppearance();
}

TEST_F(KxOpKernelExBoxes, ASheetWithPaperFramesThePaper) {
    auto* sheet = new KxOaPartition(2);
    // Plot mode makes the partition a sheet. It has no shapes, so the view has only the paper to
    // go by.
    sheet->SetPlotMode(1);
    kernel->SetCurrentPartition(sheet);
    KxOpBackgroundElement::Init();
    {
        KxOpElementClass* record = KxOpBackgroundElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel.get(), 0, nullptr);
        auto* element = static_cast<KxOpBackgroundElement*>(
            kernel->GetElementForEdit(record->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        // The style is handed to the element's background; the test does not delete it.
        auto* paper = new KxPlPaperStyle;
        paper->width = 40;
        paper->height = 20;
        element->GetBackground().SetPaperStyle(paper);
    }
    ASSERT_EQ(viewer->GetModelPartition(), sheet);
    viewer->ViewAll();
    const KxNvViewPoint& view = viewer->navigator->viewPoint;
    EXPECT_NEAR(FocalPoint().x, 0.0, 1e-6);
    EXPECT_NEAR(FocalPoint().y, 0.0, 1e-6);
    // Both checks are lower limits: the viewer is square, 64 by 64, and cannot match paper of 40
    // by 20 in both directions, so more than the paper may be in view.
    EXPECT_GE(view.camera.GetViewWidthAt(view.focal), 40 - 1e-6) << "the paper's width is in view";
    EXPECT_GE(view.camera.GetViewHeightAt(view.focal), 20 - 1e-6);
    KxOpBackgroundElement::Term();
}

}  // namespace

}  // namespace kernel_ex_test
