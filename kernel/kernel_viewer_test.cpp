// The kernel viewer over real documents: the fixture's coloured boxes written to a native
// document, opened by the kernel and drawn into OSMesa by viewers bound to it.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/scenes/zor_plugin_testing.h"
#include "geometry/plot_model.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/auto_lock.h"
#include "kernel/background_element.h"
#include "kernel/global_props.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_testing.h"
#include "kernel/kernel_viewer.h"
#include "kernel/view_settings.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/rect_tracker.h"
#include "viewer/navigator.h"
#include "views/saved_views_element.h"

namespace kernel_viewer_test {

namespace {

using kernel_testing::NoticeLog;
using kernel_testing::RecordingWatcher;
using zor_plugin_testing::Wide;

// The side of the square window in pixels. Colour probes are fractions of it: the middle is 32 and
// seven eighths is 56.
constexpr int kSize = 64;
const uint8_t kRed[3] = {255, 0, 0};
const uint8_t kBlue[3] = {0, 0, 255};

using TestViewer = KxTestOSMesaHost<KxOpKernelViewer>;

// What the host hears of a viewer.
class RecordingHook : public KxOpViewerHostHook {
public:
    // The four numbers stand for the four hook calls, so one vector shows both their count and
    // their order: 0 viewpoint, 1 begin, 2 end, 3 release.
    void OnViewpointChanged(const KxNvViewPoint&, const KxNvViewPoint&) override { calls.push_back(0); }
    void OnInteractionBegin() override { calls.push_back(1); }
    void OnInteractionEnd() override { calls.push_back(2); }
    void Release() override { calls.push_back(3); }
    std::vector<int> calls;
};

class KernelViewer : public ::testing::Test {
protected:
    // The plugins are built from the directory's path, so m_dir must stay declared before
    // m_plugins. Resources come up before the texts registered in them, and the kernel class is
    // initialised before a kernel is made.
    KernelViewer() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~KernelViewer() override {
        // The kernel goes before Term, in the reverse order of the set-up. Viewers are locals of
        // the tests and are therefore gone by now.
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // The boxes in millimetres, with the view-setting elements a scene loader gives a document that
    // has none.
    void OpenBoxes() {
        zor_testing::Model model;
        model.colouredBoxes = true;
        model.units = KxOaUnit::eMillimetres;
        const std::string path = m_dir.File("boxes.zor");
        const auto defaults = [&](KxOpSceneZav& scene) {
            KxOpScene::SetDefaultElements(&scene, model.units);
        };
        // A failed ASSERT leaves only this helper, not the test that called it, so a test may run
        // on and report further failures after this one.
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}, nullptr, 0, defaults));
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    }
    std::unique_ptr<TestViewer> MakeViewer() {
        auto viewer = std::make_unique<TestViewer>(kSize, kSize, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        // This budget holds only until a document's settings are applied: after OpenBoxes the
        // settings test finds 1/6 here.
        viewer->renderTraversal.frameBudget = 1000;
        return viewer;
    }
    template <typename T>
    T* Element() {
        // The cast is unchecked and relies on the index belonging to T's own class. Null comes
        // back when the document holds no such element, which some tests look for.
        return static_cast<T*>(kernel->GetElement(T::GetClass()->index));
    }
    // One edit of the class's element under a lock of its own.
    template <typename T, typename F>
    void Edit(F change) {
        // The registration ties the edit to this lock, and the lock is a local that ends with the
        // function. The tests read the effects right after Edit returns, so what the viewers hear
        // must have reached them by then.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(T::GetClass(), kernel.get(), 0, nullptr);
        T* element = static_cast<T*>(kernel->GetElementForEdit(T::GetClass()->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        change(element);
    }

    KxTestTempDir m_dir;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernel> kernel;
};

// Follows one viewer through its whole life: bound to an empty kernel, filled by an open, refused
// a frame in three situations, detached, bound again and destroyed.
TEST_F(KernelViewer, BindsToADocumentAndPaintsItsFirstLoadedModel) {
    NoticeLog log;
    // With a mask of 0 these two watch no change flags, so only the event objects added below can
    // reach the log.
    RecordingWatcher attached("attached", &log, kernel.get(), 0);
    RecordingWatcher detached("detached", &log, kernel.get(), 0);
    attached.AddObjectWatch(kernel->GetViewerAttachedEvent());
    detached.AddObjectWatch(kernel->GetViewerDetachedEvent());
    auto viewer = MakeViewer();
    EXPECT_TRUE(viewer->IsEmpty());
    // The viewer shares the kernel's root partition even before a document is open; IsEmpty tells
    // the two states apart, not a null scene.
    EXPECT_EQ(viewer->scene, kernel->GetRootPartition());
    EXPECT_EQ(log, (NoticeLog{{"attached", KxOpChangeFlags::eObject, 0}}));
    EXPECT_EQ(kernel->GetViewerAttachedEvent()->viewer, viewer.get());
    ASSERT_NE(viewer->GetRectTracker(), nullptr);
    EXPECT_EQ(viewer->GetRectTracker()->flag, 1);
    EXPECT_EQ(viewer->GetRectTracker()->viewer, viewer.get());

    // Requests from the construction are dropped, so what is counted below comes from the open
    // alone.
    viewer->redrawRequests.clear();
    OpenBoxes();
    EXPECT_FALSE(viewer->IsEmpty());
    // The whole set was applied: camera, box, navigation, elements, and a redraw.
    EXPECT_FALSE(viewer->redrawRequests.empty());
    // An empty box has its minimum above its maximum, so this says the navigator was given a real
    // scene box.
    EXPECT_FALSE(viewer->navigator->sceneBox.min.x > viewer->navigator->sceneBox.max.x);
    viewer->LookUnlit({0, 0, 10.5}, 0.1);
    viewer->RequestRedraw(2);
    viewer->Paint(0);
    // The positive case comes first: it shows that Paint does draw with this set-up, which gives
    // the deferred cases below their meaning.
    EXPECT_GT(viewer->CountPixelsNear(kRed, 3), 0);

    // Deferred: only a redraw request, no frame.
    struct Case {
        const char* name;
        std::function<void()> enter;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"frozen hierarchy", [&] { kernel->GetRootPartition()->SetBuildBlocked(1); },
         [&] { kernel->GetRootPartition()->SetBuildBlocked(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        // Both counters are read after entering the state. A deferred paint leaves the frames
        // alone and adds exactly one redraw request.
        const size_t frames = viewer->frameKinds.size();
        const size_t requests = viewer->redrawRequests.size();
        viewer->Paint(0);
        EXPECT_EQ(viewer->frameKinds.size(), frames);
        EXPECT_EQ(viewer->redrawRequests.size(), requests + 1);
        c.leave();
    }
    // During a dispatch: a watcher's notice paints.
    RecordingWatcher painter("painter", &log, kernel.get(), KxOpChangeFlags::eHeadlight);
    size_t framesInDispatch = 0;
    // The painter watches the headlight flag, so the edit below runs this callback while the
    // kernel is still dispatching, and the paint inside it must be put off.
    painter.onNotify = [&](uint32_t, int32_t) {
        const size_t frames = viewer->frameKinds.size();
        viewer->Paint(0);
        framesInDispatch = viewer->frameKinds.size() - frames;
    };
    const size_t requests = viewer->redrawRequests.size();
    Edit<KxOpHeadlightElement>([](KxOpHeadlightElement* e) { e->ambient = 0.5; });
    EXPECT_EQ(framesInDispatch, 0u);
    // Only growth is asked for here, not one request exactly, since the viewer hears of the
    // headlight edit too and may ask for a redraw of its own.
    EXPECT_GT(viewer->redrawRequests.size(), requests);

    // Inside the document-wide lock of a reset: the units change it announces paints.
    RecordingWatcher unitsWatcher("units", &log, kernel.get(), 0);
    unitsWatcher.AddObjectWatch(kernel->GetModelUnitsChangedEvent());
    int32_t batchDepth = 0;
    // It starts at 1 so that the 0 expected below can only come from the callback having run.
    size_t framesInBatch = 1;
    unitsWatcher.onNotify = [&](uint32_t, int32_t) {
        // The depth is read inside the notice, as that is when it matters: 1 shows that Close
        // still holds the document-wide lock while it announces the units.
        batchDepth = kernel->GetBatchDepth();
        const size_t frames = viewer->frameKinds.size();
        viewer->Paint(0);
        framesInBatch = viewer->frameKinds.size() - frames;
    };
    kernel->Close();
    EXPECT_EQ(batchDepth, 1);
    EXPECT_EQ(framesInBatch, 0u);

    log.clear();
    viewer->DetachKernel();
    EXPECT_EQ(viewer->scene, nullptr);
    EXPECT_EQ(log, (NoticeLog{{"detached", KxOpChangeFlags::eObject, 0}}));
    viewer->AttachKernel(kernel.get());
    // The notice of the second attach is cleared away, so the log shows that destroying a bound
    // viewer announces the detach just as DetachKernel does.
    log.clear();
    viewer.reset();
    EXPECT_EQ(log, (NoticeLog{{"detached", KxOpChangeFlags::eObject, 0}}));
}

// Compares red, green and blue with a tolerance of 3 and ignores alpha: for an expected 255, a
// value of 252 passes and 251 does not.
bool PixelNear(const TestViewer& viewer, int x, int y, const uint8_t rgb[3]) {
    uint8_t rgba[4];
    viewer.ColourAt(x, y, rgba);
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(rgba[i]) - int(rgb[i])) > 3) return false;
    return true;
}

// Where the camera is and where it looks: near and far follow the scene at every edit.
bool SamePlace(const KxNvCamera& a, const KxNvCamera& b) {
    // The comparison is exact, so a camera that was stored and brought back must have the very
    // same numbers, not merely close ones.
    return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
           a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y && a.rotation.z == b.rotation.z &&
           a.rotation.w == b.rotation.w;
}

// Camera moves go from the primary viewer's navigator into the current view element, and from
// there to the watchers. Undo takes the opposite way, from the element back to the viewer.
TEST_F(KernelViewer, ThePrimaryViewerStoresItsCameraAndUndoBringsItBack) {
    OpenBoxes();
    // Declared ahead of the viewers and so destroyed after them. The viewer does not own its hook
    // but tells it to let go when it goes itself, so the hook has to outlive it.
    RecordingHook hook;
    auto primary = MakeViewer();
    auto other = MakeViewer();
    kernel->SetPrimaryViewer(primary.get());
    ASSERT_TRUE(primary->IsPrimaryViewer());
    ASSERT_FALSE(other->IsPrimaryViewer());
    NoticeLog log;
    RecordingWatcher listener("listener", &log, kernel.get(), KxOpChangeFlags::eCurrentView);
    primary->SetHostHook(&hook);
    const KxNvCamera otherCamera = other->navigator->viewPoint.camera;
    const KxNvCamera start = primary->navigator->viewPoint.camera;
    // The document was left at the primary viewer's view.
    Edit<KxOpCurrentViewElement>(
        [&](KxOpCurrentViewElement* e) { KxOpKernelViewer::CaptureAnonView(primary.get(), &e->GetView()); });
    // The preparing edit must not count as a step: with the history empty, the three undos at the
    // end reach back exactly to here. Its notice is cleared from the log for the same reason.
    kernel->ClearUndoHistory();
    log.clear();

    primary->BeginProgressive();
    primary->BeginProgressive();
    for (int i = 0; i < 10; ++i) {
        // The inner interaction ends halfway. Moves 0 to 4 run at depth two and moves 5 to 9 at
        // depth one, yet all ten belong to the outer one, which alone holds the batch and reaches
        // the hook.
        if (i == 5) primary->EndProgressive();
        primary->navigator->BeginEdit();
        primary->navigator->DollyBy(0.1);
        // Closing the edit after each dolly makes ten separate viewpoint changes; one edit around
        // the loop would not give the ten notices expected below.
        primary->navigator->EndEdit(0);
    }
    primary->EndProgressive();
    EXPECT_EQ(log.size(), 10u) << "every move is heard by the other watchers";
    const KxOpCurrentViewElement* current = Element<KxOpCurrentViewElement>();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->GetView().GetViewPoint().camera == primary->navigator->viewPoint.camera);
    EXPECT_FALSE(SamePlace(primary->navigator->viewPoint.camera, start));
    // A viewer that is not primary hears the same ten notices but leaves its camera where it was.
    EXPECT_TRUE(SamePlace(other->navigator->viewPoint.camera, otherCamera));
    // Slot 1 and slot 2 once each, ten viewpoint changes in between.
    ASSERT_EQ(hook.calls.size(), 12u);
    EXPECT_EQ(hook.calls.front(), 1);
    EXPECT_EQ(hook.calls.back(), 2);

    // The other viewer follows the recorded tool only.
    Edit<KxOpCurrentViewElement>([](KxOpCurrentViewElement* e) {
        e->GetView().GetViewPoint().tool = 607;
        // The mask names the parts a viewpoint carries, so the tool counts only with its bit set.
        // The second edit below finds the bit already there.
        e->GetView().GetViewPoint().mask |= KxNvViewPoint::eTool;
    });
    EXPECT_EQ(other->navigator->viewPoint.tool, 607);
    EXPECT_TRUE(SamePlace(other->navigator->viewPoint.camera, otherCamera));
    other->SetViewMode(KxOpKernelViewer::eFixedViewMode);
    Edit<KxOpCurrentViewElement>([](KxOpCurrentViewElement* e) { e->GetView().GetViewPoint().tool = 608; });
    // The element now holds 608 while this viewer stays at 607, the last tool it took before the
    // fixed mode was set.
    EXPECT_EQ(other->navigator->viewPoint.tool, 607) << "mode 5 never follows";

    // The ten moves and the interaction were one step.
    const KxNvCamera moved = primary->navigator->viewPoint.camera;
    // Undo runs backwards: the first takes back tool 608, the second tool 607, and neither may
    // touch the camera. The third takes back the whole interaction.
    ASSERT_TRUE(kernel->Undo());  // the two tool edits
    ASSERT_TRUE(kernel->Undo());
    EXPECT_TRUE(SamePlace(primary->navigator->viewPoint.camera, moved));
    ASSERT_TRUE(kernel->Undo());
    // The camera returns to start because the element was given the viewer's view before the
    // history was cleared, and that is the value the undo restores.
    EXPECT_TRUE(SamePlace(primary->navigator->viewPoint.camera, start));
    EXPECT_TRUE(SamePlace(other->navigator->viewPoint.camera, otherCamera));
}

TEST_F(KernelViewer, TheDocumentsClipPlanesFollowThePrimaryViewer) {
    OpenBoxes();
    // The change is empty on purpose of the element alone: Edit insists on getting one, and the
    // next line reads its root.
    Edit<KxOpSavedViewsElement>([](KxOpSavedViewsElement*) {});
    EXPECT_EQ(kernel->GetSavedViewsRoot(), Element<KxOpSavedViewsElement>()->GetRoot());
    Edit<KxOpCurrentViewElement>(
        [](KxOpCurrentViewElement* e) { e->GetView().GetClipPlanes().SetEnabled(true); });
    auto primary = MakeViewer();
    KxOaClipPlaneSet* planes = kernel->GetClipPlanes();
    ASSERT_NE(planes, nullptr);
    // Addresses are compared, not contents: without a primary viewer the kernel hands out the
    // element's own plane set, not a copy.
    EXPECT_EQ(planes, &Element<KxOpCurrentViewElement>()->GetView().GetClipPlanes());
    EXPECT_TRUE(planes->IsEnabled()) << "no primary viewer to follow";
    kernel->SetPrimaryViewer(primary.get());
    // The plane is set on the viewer alone, without an edit of the document. That the element
    // equals it afterwards shows that the viewer's planes are carried into it.
    ASSERT_TRUE(primary->clipPlanes.SetPlane(2, {0, 0, 1}, {0, 0, 1}, 0, true));
    // Asked for again instead of reusing the earlier pointer, since the answer depends on whether
    // there is a primary viewer.
    planes = kernel->GetClipPlanes();
    ASSERT_NE(planes, nullptr);
    EXPECT_TRUE(planes->Equals(primary->clipPlanes));
    EXPECT_TRUE(Element<KxOpCurrentViewElement>()->GetView().GetClipPlanes().Equals(primary->clipPlanes));
    kernel->SetPrimaryViewer(nullptr);
}

TEST_F(KernelViewer, TheCurrentViewerIsTheOneSetElseThePrimaryAndGoesWithItsViewer) {
    EXPECT_EQ(kernel->GetCurrentViewer(), nullptr) << "no viewer at all";
    auto primary = MakeViewer();
    kernel->SetPrimaryViewer(primary.get());
    EXPECT_EQ(kernel->GetCurrentViewer(), primary.get());
    auto other = MakeViewer();
    kernel->SetCurrentViewer(other.get());
    EXPECT_EQ(kernel->GetCurrentViewer(), other.get());
    // The current viewer is destroyed without being unset first, so the kernel has to drop it by
    // itself before falling back on the primary one.
    other.reset();
    EXPECT_EQ(kernel->GetCurrentViewer(), primary.get()) << "the viewer gone, the primary one again";
    // The viewer now has both roles. Detaching must end both: had only the current one been
    // dropped, the fallback would still answer this viewer.
    kernel->SetCurrentViewer(primary.get());
    primary->DetachKernel();
    EXPECT_EQ(kernel->GetCurrentViewer(), nullptr);
}

// Settings reach the viewer in three ways here: by a direct call without a document, by the
// notices of an open and of edits, and by a direct call after an option changed.
TEST_F(KernelViewer, AppliesTheViewSettingElements) {
    auto viewer = MakeViewer();
    // Without any view: camera and clip planes reset, and a redraw.
    viewer->navigator->BeginEdit();
    // The camera is moved and a clip plane switched on first, so that the reset has something to
    // undo.
    viewer->navigator->DollyBy(3.0);
    viewer->navigator->EndEdit(0);
    ASSERT_TRUE(viewer->clipPlanes.SetPlane(0, {0, 0, 1}, {0, 0, 0}, 0, true));
    viewer->redrawRequests.clear();
    viewer->ApplyViewSettings(KxOpKernelViewer::eApplyCamera);
    EXPECT_FALSE(viewer->redrawRequests.empty());
    EXPECT_FALSE(viewer->clipPlanes.IsEnabled());
    EXPECT_TRUE(viewer->clipPlanes.GetPlane(0)->IsDefault());

    OpenBoxes();
    // Raises the threshold to 4, which appears unchanged as the smallest screen area below. The
    // other values come from the elements the document was written with.
    Edit<KxOpCullingElement>([](KxOpCullingElement* e) { e->threshold = 4.0; });
    EXPECT_DOUBLE_EQ(viewer->ambient, 0.3);
    EXPECT_DOUBLE_EQ(viewer->headlightIntensity, 1.0);
    EXPECT_DOUBLE_EQ(viewer->renderTraversal.frameBudget, 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(viewer->renderTraversal.minScreenArea, 4.0);
    EXPECT_DOUBLE_EQ(viewer->renderTraversal.minScreenSize, 2.0);
    Edit<KxOpCullingElement>([](KxOpCullingElement* culling) {
        // A negative threshold is cut to 0 on its way into the viewer, while the element keeps its
        // -1. The limit therefore belongs to applying the value, not to storing it.
        culling->threshold = -1.0;
        culling->nearMode = 2;
        culling->nearDistance = 0.5;
        culling->farMode = 1;
        culling->farDistance = 50;
        culling->cullingMode = 0;
    });
    EXPECT_EQ(viewer->renderTraversal.minScreenArea, 0.0);
    EXPECT_EQ(Element<KxOpCullingElement>()->threshold, -1.0);
    EXPECT_EQ(viewer->navigator->nearMode, 2);
    EXPECT_EQ(viewer->navigator->nearValue, 0.5);
    EXPECT_EQ(viewer->navigator->farMode, 1);
    EXPECT_EQ(viewer->navigator->farValue, 50.0);
    EXPECT_EQ(viewer->backfaceMode, 0);

    // Walk settings in the document's units, millimetres.
    ASSERT_EQ(kernel->GetSceneSet()->units, KxOaUnit::eMillimetres);
    // Changing the option does not touch a kernel element, so the navigation settings are applied
    // by hand afterwards.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.viewpoints.override_linear_speed", true));
    viewer->ApplyViewSettings(KxOpKernelViewer::eApplyNavigation);
    // Lengths are converted to the document's units: 300 mm is 0.3 m and 1800 mm is 1.8 m. The
    // linear speed takes the same factor of 1000, while the angular speed has no length in it and
    // stays as it is.
    EXPECT_NEAR(viewer->navigator->defaultViewer.radius, 300.0, 1e-9);
    EXPECT_NEAR(viewer->navigator->defaultViewer.height, 1800.0, 1e-9);
    EXPECT_NEAR(viewer->navigator->defaultLinearSpeed, KxOpGlobalProps::GetDefaultLinearSpeed() * 1000.0,
                1e-9);
    EXPECT_DOUBLE_EQ(viewer->navigator->defaultAngularSpeed, KxOpGlobalProps::GetDefaultAngularSpeed());
}

TEST_F(KernelViewer, ApplyOptionsMakesTheHighlightOfEachMethod) {
    auto viewer = MakeViewer();
    const KxLVec3f colour = KxOpGlobalProps::GetHighlightColour();
    struct Case {
        const char* name;
        int32_t behaviour;
        int appearances;
        uint32_t offsetMode;
    };
    const Case cases[] = {
        {"off", 1, 0, 0x8037},
        {"shaded", 0, 1, 0x8037},
        {"wireframe", 2, 2, 0x2a02},
        {"tint", 3, 2, 0x8037},
    };
    // One viewer goes through all four rows, so every ApplyOptions has to replace what the row
    // before it left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KxOpGlobalProps::SetHighlightBehaviour(c.behaviour));
        viewer->ApplyOptions();
        EXPECT_EQ(viewer->highlightOffsetMode, c.offsetMode);
        KxOglAppearance* first = viewer->highlightAppearance;
        KxOglAppearance* second = viewer->highlightOutlineAppearance;
        // The count fixes which pointers are set: 0 neither, 1 only the first, 2 both. An outline
        // without a first appearance is not a valid outcome.
        EXPECT_EQ(first != nullptr, c.appearances >= 1);
        EXPECT_EQ(second != nullptr, c.appearances == 2);
        for (KxOglAppearance* appearance : {first, second}) {
            if (!appearance) continue;
            const KxOglMaterial* m = appearance->material;
            ASSERT_NE(m, nullptr);
            // The global colour is in doubles and the material in floats, hence the casts.
            // Specular is a quarter of the colour: a green of 0.8 gives 0.2.
            EXPECT_FLOAT_EQ(m->ambient[1], float(colour.y));
            EXPECT_FLOAT_EQ(m->diffuse[1], float(colour.y));
            EXPECT_FLOAT_EQ(m->specular[1], 0.25f * float(colour.y));
        }
        if (c.behaviour == 2) {
            EXPECT_EQ(second->polygonMode, 0x1b01u);
            EXPECT_TRUE(second->flags & 0x8);
        }
        if (c.behaviour == 3) {
            // Transparency is the complement of the tint level, so a level of 0.3 gives 0.7.
            EXPECT_FLOAT_EQ(second->material->transparency,
                            float(1.0 - KxOpGlobalProps::GetHighlightTintLevel()));
        }
    }
    // Locked: the tint appearances stay, the fonts follow the scale.
    KxOglAppearance* kept = viewer->highlightAppearance;
    // The loop ended on the tint row, so both appearances exist at this point. Behaviour 1 would
    // remove them, as the first row shows, if the lock did not hold them.
    viewer->SetHighlightLocked(true);
    ASSERT_TRUE(KxOpGlobalProps::SetHighlightBehaviour(1));
    viewer->ApplyOptions();
    EXPECT_EQ(viewer->highlightAppearance, kept);
    const int32_t size = KxOpGlobalProps::GetRedlineFontSize();
    EXPECT_EQ(viewer->GetRedlineFont().size, size);
    // The small font is seven tenths of the size, cut to a whole number and not rounded up: 12
    // gives 8.4 and so 8.
    EXPECT_EQ(viewer->GetSmallRedlineFont().size, int32_t(0.7 * size));
}

// A round trip without a viewer: elements are filled in a scene, written to a file, opened by the
// kernel and read back one by one.
TEST_F(KernelViewer, TheViewSettingsAndTheBackgroundTravelWithTheDocument) {
    zor_testing::Model model;
    model.colouredBoxes = true;
    const std::string path = m_dir.File("settings.zor");
    const auto fill = [](KxOpSceneZav& scene) {
        KxOpElementVector* table = &scene.elements;
        // Elements are reached by class index and created when missing, so the order of the blocks
        // below does not matter.
        const auto make = [table](KxOpElementClass* record) {
            return KxOpElementTable::GetOrCreate(table, record->index);
        };
        auto* culling = static_cast<KxOpCullingElement*>(make(KxOpCullingElement::GetClass()));
        culling->threshold = 2.0;
        culling->nearMode = 1;
        culling->nearDistance = 3.0;
        culling->farMode = 2;
        culling->farDistance = 50.0;
        culling->cullingMode = 0;
        auto* headlight = static_cast<KxOpHeadlightElement*>(make(KxOpHeadlightElement::GetClass()));
        headlight->ambient = 0.4;
        headlight->intensity = 0.9;
        static_cast<KxOpSpeedElement*>(make(KxOpSpeedElement::GetClass()))->value = 0.25;
        KxNvViewPoint& current =
            static_cast<KxOpCurrentViewElement*>(make(KxOpCurrentViewElement::GetClass()))
                ->GetView()
                .GetViewPoint();
        // Only the camera bit is set, so the view carries nothing else. Current and home view get
        // different heights, 30 and 60, which would show up if the two were mixed up on the way.
        current.mask = KxNvViewPoint::eCamera;
        current.camera.position = {1, 2, 30};
        KxNvViewPoint& home = static_cast<KxOpHomeViewElement*>(make(KxOpHomeViewElement::GetClass()))
                                  ->GetView()
                                  .GetViewPoint();
        home.mask = KxNvViewPoint::eCamera;
        home.camera.position = {4, 5, 60};
        static_cast<KxOpCurrentAnimationElement*>(make(KxOpCurrentAnimationElement::GetClass()))
            ->GetAnimation()
            .SetName(u"Tour");
        // This element is created and left with its defaults; the test asks only whether it is
        // still there after the open.
        make(KxOpGraphicsSystemElement::GetClass());
        KxOpBackground& background =
            static_cast<KxOpBackgroundElement*>(make(KxOpBackgroundElement::GetClass()))->GetBackground();
        background.SetStyle(KxOpBackground::eBACKGROUND_HORIZON);
        // Slot 5 is one of the horizon style's four colours. The three values are exact in binary,
        // so the exact comparison after the open holds even if they are stored in single
        // precision.
        background.SetColour(5, {0.5, 0.25, 0.125});
        auto* paper = new KxPlPaperStyle;
        paper->width = 20.0;
        background.SetPaperStyle(paper);
    };
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}, nullptr, 0, fill));
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);

    const KxOpCullingElement* culling = Element<KxOpCullingElement>();
    ASSERT_NE(culling, nullptr);
    EXPECT_EQ(culling->threshold, 2.0);
    EXPECT_EQ(culling->nearMode, 1);
    EXPECT_EQ(culling->nearDistance, 3.0);
    EXPECT_EQ(culling->farMode, 2);
    EXPECT_EQ(culling->farDistance, 50.0);
    EXPECT_EQ(culling->cullingMode, 0);
    ASSERT_NE(Element<KxOpHeadlightElement>(), nullptr);
    // Neither 0.4 nor 0.9 is exact in binary, so this equality also demands that they are written
    // as full doubles; a detour through float would change them.
    EXPECT_EQ(Element<KxOpHeadlightElement>()->ambient, 0.4);
    EXPECT_EQ(Element<KxOpHeadlightElement>()->intensity, 0.9);
    ASSERT_NE(Element<KxOpSpeedElement>(), nullptr);
    EXPECT_EQ(Element<KxOpSpeedElement>()->value, 0.25);
    ASSERT_NE(Element<KxOpCurrentViewElement>(), nullptr);
    EXPECT_EQ(Element<KxOpCurrentViewElement>()->GetView().GetViewPoint().camera.position.z, 30.0);
    ASSERT_NE(Element<KxOpHomeViewElement>(), nullptr);
    EXPECT_EQ(Element<KxOpHomeViewElement>()->GetView().GetViewPoint().camera.position.z, 60.0);
    ASSERT_NE(Element<KxOpCurrentAnimationElement>(), nullptr);
    EXPECT_EQ(std::u16string(Element<KxOpCurrentAnimationElement>()->GetAnimation().GetName()), u"Tour");
    EXPECT_NE(Element<KxOpGraphicsSystemElement>(), nullptr);
    ASSERT_NE(Element<KxOpBackgroundElement>(), nullptr);
    const KxOpBackground& background = Element<KxOpBackgroundElement>()->GetBackground();
    EXPECT_EQ(background.GetStyle(), KxOpBackground::eBACKGROUND_HORIZON);
    EXPECT_EQ(background.GetColour(5).y, 0.25);
    ASSERT_NE(background.GetPaperStyle(), nullptr);
    EXPECT_EQ(background.GetPaperStyle()->width, 20.0);

    // The home view is the element's.
    KxOpAnonView home;
    // Asked through the function rather than the element: a stored home view has to win over a
    // computed one.
    KxOpGetHomeView(kernel.get(), &home);
    EXPECT_EQ(home.GetViewPoint().camera.position.z, 60.0);
}

// As in the program, the primary viewer is there before the document is read: a camera the
// document stored is its view and the viewer's, and what else the document stored is kept.
TEST_F(KernelViewer, ADocumentsStoredCameraIsKeptAndShownByAPrimaryViewerMadeBeforeTheOpen) {
    ASSERT_NE(KxOpCurrentViewElement::GetClass(), nullptr);
    const KxNvViewPoint camera = zor_testing::ColouredBoxesViewpoint();
    // A view with only its render bit set. It gives a document that has a current view element but
    // no camera in it.
    KxNvViewPoint wireframe;
    wireframe.mask = KxNvViewPoint::eRender;
    wireframe.render = KxNvViewPoint::eWireframe;
    const struct {
        const char* name;
        const KxNvViewPoint* stored;
        int32_t render;  // the current view's render mode; -1 where it is the default view's
    } cases[] = {
        {"a stored camera", &camera, KxNvViewPoint::eShaded},
        {"a stored view without a camera", &wireframe, KxNvViewPoint::eWireframe},
        {"no stored view", nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto primary = MakeViewer();
        // The viewer is made primary before the open, so its default camera could overwrite the
        // stored one while the document is read. That must not happen.
        kernel->SetPrimaryViewer(primary.get());
        const KxNvCamera before = primary->navigator->viewPoint.camera;
        // If the viewer started out at the stored camera, finding it there after the open would
        // prove nothing.
        ASSERT_FALSE(SamePlace(before, camera.camera));
        zor_testing::Model model;
        model.colouredBoxes = true;
        // Null writes no view at all, and no default elements are asked for here, so the third row
        // ends up without a current view element.
        model.viewpoint = c.stored;
        const std::string path = m_dir.File("stored.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);

        const KxOpCurrentViewElement* current = Element<KxOpCurrentViewElement>();
        EXPECT_EQ(current != nullptr, c.stored != nullptr);
        if (current) {
            const KxNvViewPoint& view = current->GetView().GetViewPoint();
            if (c.stored == &camera) {
                ASSERT_TRUE(view.Has(KxNvViewPoint::eCamera));
                // The element must match in the whole camera, but the viewer only in place and
                // direction, because its near and far planes are fitted to the scene.
                EXPECT_TRUE(view.camera == camera.camera) << "eye z " << view.camera.position.z;
                EXPECT_TRUE(SamePlace(primary->navigator->viewPoint.camera, camera.camera));
            }
            if (c.render >= 0) {
                EXPECT_TRUE(view.Has(KxNvViewPoint::eRender));
                EXPECT_EQ(view.render, c.render);
            }
            if (c.stored == &camera) {
                // From (0, 0, 10.5) the red cube fills the middle and the blue one shows to its right;
                // the viewer's default eye at (0, 0, 1) would see only red.
                primary->RequestRedraw(2);
                primary->Paint(0);
                // The two probes lie on the middle row, at (32, 32) and (56, 32). Both colours
                // together rule out the default camera, which one probe could not.
                EXPECT_TRUE(PixelNear(*primary, kSize / 2, kSize / 2, kRed));
                EXPECT_TRUE(PixelNear(*primary, kSize * 7 / 8, kSize / 2, kBlue));
            }
        }
        // Closing here gives the next row an empty kernel. The primary viewer is unset while it
        // still exists, as it ends with this round of the loop.
        kernel->Close();
        kernel->SetPrimaryViewer(nullptr);
    }
}

TEST_F(KernelViewer, WithoutAHomeViewTheDocumentIsSeenWholeFromAboveItsFrontRight) {
    OpenBoxes();
    // The uneven window, 80 by 40, gives an aspect of 2. A home view that ignored the primary
    // viewer's window would not show it.
    TestViewer viewer(80, 40, kernel.get());
    kernel->SetPrimaryViewer(&viewer);
    KxOaPartition* scene = kernel->GetScene();
    ASSERT_NE(scene, nullptr);
    // Looking along the front direction (0, 0, 1) with (0, 1, 0) up, the right-hand side is (-1,
    // 0, 0). An eye at the front, above and to the right therefore looks along front minus up
    // minus right, which is (1, -1, 1).
    scene->upDirection = {0, 1, 0};
    scene->frontDirection = {0, 0, 1};
    KxOpAnonView home;
    KxOpGetHomeView(kernel.get(), &home);
    const KxNvCamera& camera = home.GetViewPoint().camera;
    EXPECT_EQ(home.GetViewPoint().mask, uint32_t(KxNvViewPoint::eCamera));
    EXPECT_EQ(camera.aspect, 2.0);
    KxLVec3f view = camera.GetViewDir();
    // Brought to length 1 first, so that the three parts can be compared with 1 divided by the
    // root of 3, about 0.577.
    KxLVec3fNormalise(&view);
    const double third = 1.0 / std::sqrt(3.0);
    EXPECT_NEAR(view.x, third, 1e-9);
    EXPECT_NEAR(view.y, -third, 1e-9);
    EXPECT_NEAR(view.z, third, 1e-9);
    // The whole scene in view: every corner of its box lies within the window.
    KxLBox3f box;
    scene->ComputeBoundingBox(false, &box);
    // The rectangle is in fractions of the window, from 0 to 1 both ways. The box may touch the
    // edge, so rounding is allowed for by 1e-9.
    const KxLBox2f rect = camera.GetScreenRect(box, 0.0);
    EXPECT_GE(rect.min.x, -1e-9);
    EXPECT_LE(rect.max.x, 1.0 + 1e-9);
    EXPECT_GE(rect.min.y, -1e-9);
    EXPECT_LE(rect.max.y, 1.0 + 1e-9);
    // The viewer is a local while the kernel lives on in the fixture, so it is unset before it
    // goes.
    kernel->SetPrimaryViewer(nullptr);
}

TEST_F(KernelViewer, GraphicsSystemNamesComeFromTheTexts) {
    const char* keys[] = {"kxodp_any_graphics_system", "kxodp_professional_graphics_system",
                          "kxodp_atelier_graphics_system"};
    const char16_t* texts[] = {u"any", u"professional", u"atelier"};
    // The code is the index into both arrays. The texts are set by the test itself, so the result
    // does not depend on the registered defaults.
    for (int32_t code = 0; code < 3; ++code) {
        ASSERT_TRUE(KxUResource::SetText(keys[code], texts[code]));
        KxUString name;
        KxOpGetGraphicsSystemName(code, &name);
        EXPECT_EQ(std::u16string(name.GetData()), texts[code]);
    }
    KxUString kept;
    kept.Assign(u"kept");
    // Code 3 is one past the known codes. The string must come back untouched, not emptied, so it
    // is filled beforehand.
    KxOpGetGraphicsSystemName(3, &kept);
    EXPECT_EQ(std::u16string(kept.GetData()), u"kept");
}

}  // namespace

}  // namespace kernel_viewer_test
