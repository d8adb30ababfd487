#include "formats/scenes/scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formats/scenes/scene_plugin.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/scratch_geom_page_file.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "scene/global_props.h"
#include "scene/graph_testing.h"
#include "testing/runtime_scope.h"

namespace scene_test {

std::u16string NameText(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

class TestPlugin : public KxOpScenePlugin {
public:
    TestPlugin() : KxOpScenePlugin(ePLUGIN_SCENE, eCAP_LOAD, "kxtest_scene", 1) {}
    void GetFormatName(KxUString* out, int32_t) override { out->Assign(u"Test"); }
    void GetExtension(KxUString* out) override { out->Assign(u"kxt"); }
};

// Counts OnLoaded and notes its own destruction.
class RecordingScene : public KxOpScene {
public:
    explicit RecordingScene(bool* deleted = nullptr) : KxOpScene("KxTestScene"), deleted(deleted) {}
    ~RecordingScene() override {
        if (deleted) *deleted = true;
    }
    void OnLoaded() override { ++loaded; }
    bool* deleted;
    int32_t loaded = 0;
};

class NativeScene : public KxOpScene, public KxOpZizurScene {
public:
    NativeScene() : KxOpScene("kxodpscene") {}
};

// Sets the collapse option for the test's scope.
class CollapseScope {
public:
    explicit CollapseScope(int32_t mode) : m_old(KxUOptionSet::GetGlobalName(kKey)) {
        KxUOptionSet::SetGlobalName(kKey, KxOaCollapseTypeValue(mode));
    }
    ~CollapseScope() {
        KxUOptionSet::SetGlobalName(kKey, m_old);
        KxUName::Release(m_old);
    }

private:
    static constexpr const char* kKey = "model.performance.load.collapse";
    KxUName* m_old;
};

class SceneTest : public GraphPassTest {
protected:
    void SetUp() override {
        KxOpScenePlugin::Init();
        KxOaGlobalProps::Initialise();
        GraphPassTest::SetUp();
    }
    void TearDown() override {
        GraphPassTest::TearDown();
        KxOaGlobalProps::Terminate();
        KxOpScenePlugin::Term();
    }
    // A partition as a converter leaves it: no instance tree and no hierarchy, one group marked
    // for collapse over a geometry node.
    KxOaPartition* Converted(KxOaExGeometry** geometry, uint32_t kind = 2) {
        *geometry = new KxOaExGeometry;
        KxOaExGroup* group = Group(nullptr, *geometry);
        group->SetCollapseCode(4);
        auto* partition = Hold(new KxOaPartition(kind));
        partition->AddChild(group);
        return partition;
    }

    KxTestRuntimeScope m_runtime;
};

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
        const CollapseScope collapse(c.mode);
        KxOaExGeometry* geometry = nullptr;
        KxOaPartition* partition = Converted(&geometry, c.refused ? KxOaPartition::kContainer : 2);
        if (c.refused) partition->AddAttribute(new KxOaExMaterial);
        KxOpScratchGeomPageFile other;
        other.AddReference();
        KxOglGeomRef::SetCurrentPageFile(&other);
        {
            RecordingScene scene;
            auto* pageFile = new KxOpScratchGeomPageFile;
            scene.SetPageFile(pageFile);
            scene.SetPartition(partition);
            EXPECT_EQ(scene.FinishLoad(nullptr), c.finished);
            EXPECT_EQ(scene.loaded, c.finished ? 1 : 0);
            EXPECT_EQ(pageFile->IsClosing(), c.finished);
            EXPECT_EQ(KxOglGeomRef::GetCurrentPageFile(), &other);
            EXPECT_EQ(partition->GetHierarchy() != nullptr, c.finished);
            ASSERT_EQ(partition->GetChildCount(), 1);
            EXPECT_EQ(partition->GetChild(0) == geometry, c.mode == 1);
        }
        EXPECT_EQ(KxOglGeomRef::GetCurrentPageFile(), &other);
        KxOglGeomRef::SetCurrentPageFile(nullptr);
    }
    // Without a partition there is nothing to finish.
    RecordingScene empty;
    EXPECT_FALSE(empty.FinishLoad(nullptr));
    EXPECT_EQ(empty.loaded, 0);
}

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
        partition->SetCreatorVersion(c.version);
        KxOpScene scene("KxOpScene");
        if (c.withPlugin) scene.SetPlugin(&plugin);
        scene.SetPartition(partition);
        EXPECT_EQ(scene.GetPartition(), partition);
        EXPECT_EQ(NameText(partition->UserName()), c.expected);
        EXPECT_EQ(partition->GetRefCount(), 2u);
    }
    EXPECT_FALSE(plugin.IsActive());
}

TEST_F(SceneTest, DestructionReleasesPluginPartitionPageFileAndSubScenes) {
    TestPlugin plugin;
    auto* partition = Hold(new KxOaPartition(2));
    auto* subPartition = Hold(new KxOaPartition(2));
    auto* kept = new KxOpScratchGeomPageFile;
    kept->AddReference();
    bool subDeleted = false;
    {
        auto* scene = new KxOpScene("KxOpScene");
        scene->SetPlugin(&plugin);
        scene->SetPartition(partition);
        auto* pageFile = new KxOpScratchGeomPageFile;
        scene->SetPageFile(pageFile);
        KxOglGeomRef::SetCurrentPageFile(pageFile);

        auto* sub = new RecordingScene(&subDeleted);
        sub->SetPlugin(&plugin);
        sub->SetPartition(subPartition);
        EXPECT_EQ(plugin.GetRefCount(), 2);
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
        KxOglGeomRef::SetCurrentPageFile(kept);
        EXPECT_EQ(kept->GetReferenceCount(), 3);  // the test, the scene, the current page file
        delete scene;
    }
    EXPECT_TRUE(subDeleted);
    EXPECT_EQ(KxOglGeomRef::GetCurrentPageFile(), nullptr);
    EXPECT_TRUE(kept->IsClosing());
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
    EXPECT_EQ(plain.GetLastLoadResult(), 1024u);
}

}  // namespace scene_test
