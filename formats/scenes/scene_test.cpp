/*
 * Exercises a scene through its life: taking a partition, finishing a load, adopting sub-scenes,
 * working out the first view, filling in default elements and letting go of what it holds at
 * destruction. The tests share one fixture, which starts the scene components before the graph
 * fixture sets up and ends them after it is torn down. Outcomes are read largely from reference
 * counts, from the global current page file and from the mask of a view point. Tests with a table
 * run its rows through one body and trace the row for failures.
 */
#include "formats/scenes/scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formats/scenes/scene_plugin.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/background_element.h"
#include "kernel/scratch_geom_page_file.h"
#include "kernel/view_settings.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "scene/global_props.h"
#include "scene/graph_testing.h"
#include "scene/unit.h"
#include "testing/runtime_scope.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace scene_test {

// Text without data has a null pointer, from which a std::u16string must not be built, so it reads
// as the empty string. Comparisons made through here cannot tell an unset name from an empty one.
std::u16string NameText(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

class TestPlugin : public KxOpScenePlugin {
public:
    // The string "kxtest_scene" matters to the naming test: an unnamed partition is expected to
    // take it over. Tests declare the plug-in before their scenes, so that it outlives the scenes
    // that count it.
    TestPlugin() : KxOpScenePlugin(ePLUGIN_SCENE, eCAP_LOAD, "kxtest_scene", 1) {}
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Test"); }
    void GetExtension(KxUString* out) override { out->Assign(u"kxt"); }
};

// Counts OnLoaded and notes its own destruction.
class RecordingScene : public KxOpScene {
public:
    // The flag is borrowed: the destructor writes through it, so it must outlive the scene. Null
    // switches the note off.
    explicit RecordingScene(bool* deleted = nullptr) : KxOpScene("KxTestScene"), deleted(deleted) {}
    ~RecordingScene() override {
        if (deleted) *deleted = true;
    }
    void OnLoaded() override { ++loaded; }
    bool* deleted;
    int32_t loaded = 0;
};

// Has the scene name and the second base of KxOpSceneZav, without its file handling.
class NativeScene : public KxOpScene, public KxOpZizurScene {
public:
    NativeScene() : KxOpScene("kxodpscene") {}
};

// Sets the collapse option for the test's scope.
class CollapseScope {
public:
    // The old value is fetched in the initialiser list, before the body overwrites the option, and
    // stays with this object until the destructor.
    explicit CollapseScope(int32_t mode) : m_old(KxUOptionSet::GetGlobalName(kKey)) {
        KxUOptionSet::SetGlobalName(kKey, KxOaCollapseTypeValue(mode));
    }
    ~CollapseScope() {
        // The old name goes back before its count is released, so that it is still held while the
        // option set receives it.
        KxUOptionSet::SetGlobalName(kKey, m_old);
        KxUName::Release(m_old);
    }

private:
    static constexpr const char* kKey = "model.performance.load.collapse";
    KxUName* m_old;
};

// Supplies scenes, partitions and element access to the tests; P, Group and Hold come from the
// base fixture.
class SceneTest : public GraphPassTest {
protected:
    void SetUp() override {
        KxOpScene::Init();
        KxOpScenePlugin::Init();
        KxOaGlobalProps::Initialise();
        GraphPassTest::SetUp();
    }
    // Strict reverse of SetUp: the graph objects of the base fixture go while the components they
    // may need are still up.
    void TearDown() override {
        GraphPassTest::TearDown();
        KxOaGlobalProps::Terminate();
        KxOpScenePlugin::Term();
        KxOpScene::Term();
    }
    // The static cast rests on the table being indexed by class: the slot at T's index holds a T
    // or nothing. Tests check for null before they read fields.
    template <typename T>
    static T* ElementOf(KxOpElementList* list) {
        return static_cast<T*>(KxOpElementTable::Get(&list->elements, T::GetClass()->index));
    }
    // Unlike ElementOf, this makes the element when the slot is empty, so a test can prepare a
    // scene that already carries it.
    template <typename T>
    static T* AddElement(KxOpElementList* list) {
        return static_cast<T*>(KxOpElementTable::GetOrCreate(&list->elements, T::GetClass()->index));
    }
    // The shared model with its hierarchy, in a scene of its own.
    std::unique_ptr<KxOpScene> ModelScene(uint32_t plotMode = 0) {
        MakeModel();
        // The hierarchy is built and the plot mode set before the scene receives the partition, so
        // the scene sees a finished model.
        EXPECT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
        P->SetPlotMode(plotMode);
        auto scene = std::make_unique<KxOpScene>("KxOpScene");
        scene->SetPartition(P);
        return scene;
    }
    // A partition as a converter leaves it: no instance tree and no hierarchy, one group marked
    // for collapse over a geometry node.
    KxOaPartition* Converted(KxOaExGeometry** geometry, uint32_t kind = 2) {
        *geometry = new KxOaExGeometry;
        // The geometry pointer also goes to the caller, who can then tell whether the partition's
        // child is still the group or has become the geometry itself.
        KxOaExGroup* group = Group(nullptr, *geometry);
        group->SetCollapseCode(4);
        // Hold keeps one count for the test, so the partition can still be examined after the
        // scene has let go of it.
        auto* partition = Hold(new KxOaPartition(kind));
        partition->AddChild(group);
        return partition;
    }

    // As a fixture member it is constructed before SetUp and destroyed after TearDown, so the
    // runtime spans both.
    KxTestRuntimeScope m_runtime;
};

// The refused row shows the order inside FinishLoad: with mode 1 the group is already replaced by
// its geometry although the hierarchy build fails, so the collapse comes first and is not undone.
// The failure then leaves OnLoaded uncalled and the page file open.
TEST_F(SceneTest, FinishLoadCollapsesAFreshPartitionByTheNamedModeAndBuildsItsHierarchy) {
    struct Case {
        const char* name;
        int32_t mode;
        bool refused;  // a container that carries attributes refuses every build
        bool finished;
    };
    const Case cases[] = {
        {"mode 0", 0, false, true},
        {"mode 1", 1, false, true},
        {"hierarchy refused", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so the option is back at its old value before the next row
        // sets its own.
        const CollapseScope collapse(c.mode);
        KxOaExGeometry* geometry = nullptr;
        KxOaPartition* partition = Converted(&geometry, c.refused ? KxOaPartition::kContainer : 2);
        if (c.refused) partition->AddAttribute(new KxOaExMaterial);
        // The current page file whose only holder is the current slot survives the switch.
        auto* other = new KxOpScratchGeomPageFile;
        KxOglGeomRef::SetCurrentPageFile(other);
        {
            // The inner block ends the scene before the last check, which shows that destroying it
            // leaves a current page file that is not its own alone.
            RecordingScene scene;
            auto* pageFile = new KxOpScratchGeomPageFile;
            scene.SetPageFile(pageFile);
            scene.SetPartition(partition);
            EXPECT_EQ(scene.FinishLoad(nullptr), c.finished);
            EXPECT_EQ(scene.loaded, c.finished ? 1 : 0);
            // The scene's page file is closed only by a load that finished; after a refusal it
            // still accepts work.
            EXPECT_EQ(pageFile->IsClosing(), c.finished);
            EXPECT_EQ(KxOglGeomRef::GetCurrentPageFile(), other);
            EXPECT_EQ(partition->GetHierarchy() != nullptr, c.finished);
            ASSERT_EQ(partition->GetChildCount(), 1);
            // Mode 0 keeps the group as the only child; mode 1 puts the geometry in its place. The
            // child count is 1 either way, so only the identity tells them apart.
            EXPECT_EQ(partition->GetChild(0) == geometry, c.mode == 1);
        }
        EXPECT_EQ(KxOglGeomRef::GetCurrentPageFile(), other);
        // The slot gives up its count, so the next row starts without a current page file.
        KxOglGeomRef::SetCurrentPageFile(nullptr);
    }
    // Without a partition there is nothing to finish.
    RecordingScene empty;
    EXPECT_FALSE(empty.FinishLoad(nullptr));
    EXPECT_EQ(empty.loaded, 0);
}

// The rows fix the precedence: a given name wins, then the plug-in's name, then the scene's own.
// Version 449 is named, 448 is left without a name.
TEST_F(SceneTest, AnUnnamedPartitionOfTheCurrentVersionIsNamedAfterThePlugin) {
    TestPlugin plugin;
    struct Case {
        const char* name;
        bool withPlugin;
        const char16_t* given;
        uint32_t version;
        std::u16string expected;
    };
    const Case cases[] = {
        {"plug-in", true, nullptr, 449, u"kxtest_scene"},
        {"no plug-in", false, nullptr, 449, u"KxOpScene"},
        {"named already", true, u"Plant", 449, u"Plant"},
        {"older version", true, nullptr, 448, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* partition = Hold(new KxOaPartition(2));
        if (c.given) partition->SetUserName(c.given);
        // Version and plug-in are set before SetPartition, because the name is expected as soon as
        // the partition is handed over.
        partition->SetCreatorVersion(c.version);
        KxOpScene scene("KxOpScene");
        if (c.withPlugin) scene.SetPlugin(&plugin);
        scene.SetPartition(partition);
        EXPECT_EQ(scene.GetPartition(), partition);
        EXPECT_EQ(NameText(partition->UserName()), c.expected);
        // One count is the test's, from Hold, the other the scene's.
        EXPECT_EQ(partition->GetRefCount(), 2u);
    }
    // Each scene ended with its loop pass and gave its plug-in count back, which leaves the
    // plug-in inactive.
    EXPECT_FALSE(plugin.IsActive());
}

// Counts are checked at each stage, so a reference dropped too early or too late shows up where it
// happens and not just at the end.
TEST_F(SceneTest, DestructionReleasesPluginPartitionPageFileAndSubScenes) {
    TestPlugin plugin;
    auto* partition = Hold(new KxOaPartition(2));
    auto* subPartition = Hold(new KxOaPartition(2));
    auto* kept = new KxOpScratchGeomPageFile;
    // The test's own count lets it look at the page file after the scene is deleted.
    kept->AddReference();
    bool subDeleted = false;
    {
        auto* scene = new KxOpScene("KxOpScene");
        scene->SetPlugin(&plugin);
        scene->SetPartition(partition);
        auto* pageFile = new KxOpScratchGeomPageFile;
        scene->SetPageFile(pageFile);
        // Making the scene's own page file current sets up the later check that closing it also
        // empties the global slot.
        KxOglGeomRef::SetCurrentPageFile(pageFile);

        auto* sub = new RecordingScene(&subDeleted);
        sub->SetPlugin(&plugin);
        sub->SetPartition(subPartition);
        EXPECT_EQ(plugin.GetRefCount(), 2);
        // Adoption strips the sub-scene of plug-in and partition, so the plug-in's count falls
        // from 2 to 1, and passes ownership: the parent's deletion later deletes it too.
        scene->AdoptSubScene(sub);
        EXPECT_EQ(sub->GetPlugin(), nullptr);
        EXPECT_EQ(sub->GetPartition(), nullptr);
        EXPECT_EQ(subPartition->GetRefCount(), 1u);
        EXPECT_EQ(plugin.GetRefCount(), 1);
        ASSERT_EQ(scene->GetSubScenes().GetLength(), 1);

        // The sub-scene's page file moves over; this scene's own is closed and let go.
        sub->SetPageFile(kept);
        EXPECT_EQ(scene->TakePageFile(sub), kept);
        EXPECT_EQ(sub->GetPageFile(), nullptr);
        EXPECT_EQ(scene->GetPageFile(), kept);
        EXPECT_EQ(KxOglGeomRef::GetCurrentPageFile(), nullptr);
        // The moved page file becomes current, so that the deletion below has a slot to clear.
        KxOglGeomRef::SetCurrentPageFile(kept);
        EXPECT_EQ(kept->GetReferenceCount(), 3);  // the test, the scene, the current page file
        delete scene;
    }
    EXPECT_TRUE(subDeleted);
    EXPECT_EQ(KxOglGeomRef::GetCurrentPageFile(), nullptr);
    EXPECT_TRUE(kept->IsClosing());
    // Of the three counts, the scene's and the current slot's are gone; the test's is left and is
    // released next.
    EXPECT_EQ(kept->GetReferenceCount(), 1);
    kept->Release();
    EXPECT_EQ(partition->GetRefCount(), 1u);
    EXPECT_FALSE(plugin.IsActive());
}

TEST_F(SceneTest, OnlyNativeScenesAreZizurScenes) {
    NativeScene native;
    KxOpScene plain("KxOpScene");
    EXPECT_TRUE(KxOpScene::IsZizurScene(&native));
    EXPECT_FALSE(KxOpScene::IsZizurScene(&plain));
    KxUString title;
    EXPECT_EQ(KxOpScene::GetTitle(&plain, &title), 0);
    // A scene that has loaded nothing reports 1024, not 0, the value KxOpSceneZav::OpenFile
    // returns for success.
    EXPECT_EQ(plain.GetLastLoadResult(), 1024u);
}

// The default camera framing the box, with z up (a quarter turn about x) when asked.
KxNvCamera FramedCamera(const KxLBox3f& box, bool zUp, int32_t projection) {
    KxNvCamera camera;
    camera.projection = projection;
    if (zUp) {
        const KxLVec3f axis = {1, 0, 0};
        KxLRotationSetAxisAngle(&camera.rotation, &axis, M_PI / 2);
    }
    // Projection and rotation have to be set first, since the zoom places the camera for the
    // orientation it finds. The quarter turn carries an up direction of (0, 1, 0) to (0, 0, 1).
    camera.ZoomToBox(box, 0);
    return camera;
}

// Orientation is compared through the view and up directions instead of the raw rotation, because
// different axis and angle pairs can describe the same turn. The up direction is needed as well: a
// roll about the view axis leaves the view direction unchanged.
void ExpectSameCamera(const KxNvCamera& a, const KxNvCamera& b) {
    constexpr double kTolerance = 1e-9;
    EXPECT_EQ(a.projection, b.projection);
    EXPECT_NEAR(a.position.x, b.position.x, kTolerance);
    EXPECT_NEAR(a.position.y, b.position.y, kTolerance);
    EXPECT_NEAR(a.position.z, b.position.z, kTolerance);
    const KxLVec3f da = a.GetViewDir(), db = b.GetViewDir();
    EXPECT_NEAR(da.x, db.x, kTolerance);
    EXPECT_NEAR(da.y, db.y, kTolerance);
    EXPECT_NEAR(da.z, db.z, kTolerance);
    const KxLVec3f ua = a.GetUpDir(), ub = b.GetUpDir();
    EXPECT_NEAR(ua.x, ub.x, kTolerance);
    EXPECT_NEAR(ua.y, ub.y, kTolerance);
    EXPECT_NEAR(ua.z, ub.z, kTolerance);
    EXPECT_NEAR(a.height, b.height, kTolerance);
}

// A stored view without a camera still counts for its up vector, which turns the default camera
// and is passed on in the result.
TEST_F(SceneTest, AStoredViewWithoutCameraGetsTheDefaultViewZoomedToTheModel) {
    struct Case {
        const char* name;
        uint32_t plotMode;
        bool currentView;
        bool up;
    };
    const Case cases[] = {
        {"no current view", 0, false, false},
        {"current view without camera", 0, true, false},
        {"current view with only an up vector", 0, true, true},
        {"plot", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxOpScene> scene = ModelScene(c.plotMode);
        const KxLVec3f up = {0, 0, 1};
        if (c.currentView) {
            KxNvViewPoint& stored = AddElement<KxOpCurrentViewElement>(scene.get())->GetView().GetViewPoint();
            if (c.up) {
                stored.up = up;
                // The mask says which parts of a view point are present, so the vector alone would
                // not count as stored.
                stored.mask |= KxNvViewPoint::eUp;
            }
        }
        KxLBox3f box;
        P->ComputeBoundingBox(false, &box);
        ASSERT_FALSE(KxLBox3fIsEmpty(&box));
        KxNvViewPoint viewpoint;
        // Zero means the default view was computed; the test with a stored camera gets a non-zero
        // result.
        EXPECT_EQ(scene->ComputeInitialView(&viewpoint), 0);
        ASSERT_TRUE(viewpoint.Has(KxNvViewPoint::eCamera | KxNvViewPoint::eFocal));
        EXPECT_EQ(viewpoint.Has(KxNvViewPoint::eUp), c.up);
        const KxNvCamera expected = FramedCamera(box, c.up, c.plotMode == 1 ? 1 : 0);
        ExpectSameCamera(viewpoint.camera, expected);
        // The focal distance reaches the box centre along the view direction.
        KxLVec3f centre;
        KxLBox3fCentre(&box, &centre);
        KxLVec3f direction = expected.GetViewDir();
        KxLVec3fNormalise(&direction);
        // Both points are projected on the unit view direction and subtracted, so a sideways
        // offset does not count. With the camera at (0, 0, 10) looking along (0, 0, -1) and the
        // centre at (0, 0, 2), this is -2 - (-10) = 8.
        const double focal = KxLVec3fDot(&centre, &direction) - KxLVec3fDot(&expected.position, &direction);
        EXPECT_NEAR(viewpoint.focal, focal, 1e-9);
    }
}

TEST_F(SceneTest, AStoredViewWithACameraIsTheInitialView) {
    std::unique_ptr<KxOpScene> scene = ModelScene();
    KxNvViewPoint& stored = AddElement<KxOpCurrentViewElement>(scene.get())->GetView().GetViewPoint();
    stored.camera.position = {5, 6, 7};
    stored.mask = KxNvViewPoint::eCamera;
    KxNvViewPoint viewpoint;
    EXPECT_NE(scene->ComputeInitialView(&viewpoint), 0);
    // Comparing all parts also shows that nothing was added to the stored view, which holds only a
    // camera.
    EXPECT_TRUE(viewpoint.IsEqual(stored, KxNvViewPoint::eAllParts));
    // Without a partition nothing is written.
    KxOpScene empty("KxOpScene");
    KxNvViewPoint untouched;
    empty.GetDefaultView(&untouched);
    EXPECT_EQ(untouched.mask, 0u);
}

TEST_F(SceneTest, DefaultElementsFillWhatIsMissingAndCompleteTheCurrentViewInTheModelsUnits) {
    struct Case {
        const char* name;
        int32_t units;
        // Model units per metre, by which the default lengths are multiplied.
        double factor;
    };
    const Case cases[] = {
        {"metres", KxOaUnit::eMetres, 1.0},
        {"millimetres", KxOaUnit::eMillimetres, 1000.0},
        {"centimetres", KxOaUnit::eCentimetres, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpElementList list;
        KxOpScene::SetDefaultElements(&list, c.units);
        const auto* headlight = ElementOf<KxOpHeadlightElement>(&list);
        ASSERT_NE(headlight, nullptr);
        EXPECT_EQ(headlight->ambient, 0.3);
        EXPECT_EQ(headlight->intensity, 1.0);
        ASSERT_NE(ElementOf<KxOpSpeedElement>(&list), nullptr);
        // Expected unchanged in all three rows: the unit factor applies to lengths in the current
        // view, not to this element.
        EXPECT_EQ(ElementOf<KxOpSpeedElement>(&list)->value, 1.0 / 6.0);
        const auto* culling = ElementOf<KxOpCullingElement>(&list);
        ASSERT_NE(culling, nullptr);
        EXPECT_EQ(culling->threshold, 1.0);
        EXPECT_EQ(culling->nearMode, 0);
        EXPECT_EQ(culling->farMode, 0);
        EXPECT_EQ(culling->nearDistance, 0.0);
        EXPECT_EQ(culling->farDistance, 0.0);
        EXPECT_EQ(culling->cullingMode, 1);
        ASSERT_NE(ElementOf<KxOpSavedViewsElement>(&list), nullptr);
        EXPECT_EQ(KxOpScene::SavedViewCount(&list), 0);
        ASSERT_NE(ElementOf<KxOpBackgroundElement>(&list), nullptr);
        // Compared by content, since the element has a background of its own.
        EXPECT_TRUE(ElementOf<KxOpBackgroundElement>(&list)->GetBackground().Equals(
            *KxOpSceneProps::GetDefaultBackground()));

        // The empty current view now holds the default camera at the model's scale.
        ASSERT_NE(ElementOf<KxOpCurrentViewElement>(&list), nullptr);
        const KxNvViewPoint& view = ElementOf<KxOpCurrentViewElement>(&list)->GetView().GetViewPoint();
        ASSERT_TRUE(view.Has(KxNvViewPoint::eCamera | KxNvViewPoint::eViewer | KxNvViewPoint::eTool));
        const KxNvCamera defaults;
        EXPECT_DOUBLE_EQ(view.camera.position.z, defaults.position.z * c.factor);
        EXPECT_DOUBLE_EQ(view.camera.near, defaults.near * c.factor);
        EXPECT_DOUBLE_EQ(view.camera.far, defaults.far * c.factor);
        EXPECT_EQ(view.camera.height, defaults.height);  // an angle
        // A length, unlike the camera's height, so it is scaled.
        EXPECT_DOUBLE_EQ(view.viewer.height, KxNvViewerSettings().height * c.factor);
        EXPECT_EQ(view.tool, 602);  // examine
        EXPECT_EQ(view.lighting, KxNvViewPoint::eHeadlight);
        EXPECT_EQ(view.render, KxNvViewPoint::ePreview);
        EXPECT_FALSE(view.Has(KxNvViewPoint::eUp | KxNvViewPoint::eFocal));
    }
}

// An element that is present is kept as a whole, while the current view is completed part by part,
// guided by its mask.
TEST_F(SceneTest, DefaultElementsKeepWhatTheSceneCarries) {
    KxOpElementList list;
    auto* headlight = AddElement<KxOpHeadlightElement>(&list);
    headlight->ambient = 0.5;
    auto* savedViews = AddElement<KxOpSavedViewsElement>(&list);
    ASSERT_EQ(KxOpSavedItemsElement::AppendToRoot(savedViews, new KxOpView), 0);
    auto* current = AddElement<KxOpCurrentViewElement>(&list);
    KxNvViewPoint& stored = current->GetView().GetViewPoint();
    stored.camera.position = {5, 6, 7};
    stored.tool = 603;
    stored.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eTool;
    KxOpScene::SetDefaultElements(&list, KxOaUnit::eMillimetres);
    EXPECT_EQ(headlight->ambient, 0.5);
    // The intensity was never set and is not raised to the default 1.0, because the headlight
    // already exists.
    EXPECT_EQ(headlight->intensity, 0.0);
    EXPECT_EQ(KxOpScene::SavedViewCount(&list), 1);
    EXPECT_EQ(KxOpScene::SelectionSetCount(&list), 0);
    // The stored parts stay; the missing ones come from the defaults.
    EXPECT_EQ(stored.camera.position.z, 7.0);
    EXPECT_EQ(stored.camera.near, 1.0);
    EXPECT_EQ(stored.tool, 603);
    EXPECT_TRUE(stored.Has(KxNvViewPoint::eViewer | KxNvViewPoint::eLighting | KxNvViewPoint::eRender));
}

TEST_F(SceneTest, ScenePropertyFlagsNameTheirElementClasses) {
    struct Row {
        uint32_t flag;
        KxOpElementClass* record;
        bool saved;
    };
    const Row rows[] = {
        {1, KxOpSavedViewsElement::GetClass(), true},
        {2, KxOpBackgroundElement::GetClass(), true},
        {4, KxOpHeadlightElement::GetClass(), true},
        {16, KxOpSpeedElement::GetClass(), true},
        {32, KxOpCullingElement::GetClass(), true},
        {256, KxOpCurrentViewElement::GetClass(), true},
        {512, KxOpPlanViewElement::GetClass(), true},
        {1024, KxOpSectionViewElement::GetClass(), true},
        {2048, KxOpCurrentAnimationElement::GetClass(), true},
    };
    // Both bits are required, so a class saved in only one of the two kinds of storage fails.
    constexpr uint32_t kSaved = KxOpElementClass::eSavedInDocuments | KxOpElementClass::eSavedInFileSets;
    for (const auto& [flag, record, saved] : rows) {
        SCOPED_TRACE(flag);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(KxOpScene::ClassIndexForFlag(flag), record->index);
        EXPECT_EQ(record->flags & kSaved, saved ? kSaved : 0);
    }
    // Only a single known flag has a class. The value 3 combines flags 1 and 2 and is refused like
    // an unassigned bit.
    for (uint32_t other : {0u, 8u, 64u, 128u, 4096u, 3u})
        EXPECT_EQ(KxOpScene::ClassIndexForFlag(other), -1) << other;
    // The component keeps its classes and default background while any user holds it.
    KxOpScene::Init();
    KxOpScene::Term();
    EXPECT_NE(KxOpSceneProps::GetDefaultBackground(), nullptr);
    EXPECT_EQ(KxOpSceneProps::IsInitialised(), 1);
}

}  // namespace scene_test
