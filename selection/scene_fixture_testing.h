#pragma once
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene_ref.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/vav_plugin.h"
#include "formats/scenes/vav_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/node_overrides_element.h"
#include "runtime/resource.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/partition.h"
#include "testing/temp_dir.h"

// Documents of the selection tests, written by the engine's document writer and opened by the
// kernel. Below the writer's "Model" group (its geometry nodes "Node 0" ..), the partition holds:
// "Kinds" with groups of kinds 1-4 ("Layer" is kind 2), a kind-1 group over one geometry node, an
// unnamed kind-1 group whose two children are both "Twin" and one over "Left" and "Right";
// "Parents" with "P1" and "P2", both holding the group "Shared" over "Inside"; "Siblings" with two
// children named "Same".
namespace scene_fixture_testing {

inline KxOaExGroup* NamedGroup(KxOaGroup* parent, const char16_t* name, uint32_t kind = 0) {
    auto* group = new KxOaExGroup;
    if (name) group->SetUserName(name);
    if (kind) group->SetCollapseCode(kind);
    parent->AddChild(group);
    return group;
}

inline void FillGroups(KxOpSceneZav& scene) {
    KxOaPartition* partition = scene.GetPartition();
    KxOaExGroup* kinds = NamedGroup(partition, u"Kinds");
    NamedGroup(kinds, u"Layer", 2);
    NamedGroup(kinds, u"Kind3", 3);
    NamedGroup(kinds, u"Kind4", 4);
    NamedGroup(kinds, u"Single", 1)->AddChild(new KxOaExGeometry);
    KxOaExGroup* twins = NamedGroup(kinds, nullptr, 1);
    NamedGroup(twins, u"Twin");
    NamedGroup(twins, u"Twin");
    KxOaExGroup* pair = NamedGroup(kinds, nullptr, 1);
    NamedGroup(pair, u"Left");
    NamedGroup(pair, u"Right");
    KxOaExGroup* parents = NamedGroup(partition, u"Parents");
    auto* shared = new KxOaExGroup;
    shared->SetUserName(u"Shared");
    NamedGroup(shared, u"Inside");
    NamedGroup(parents, u"P1")->AddChild(shared);
    NamedGroup(parents, u"P2")->AddChild(shared);
    KxOaExGroup* siblings = NamedGroup(partition, u"Siblings");
    NamedGroup(siblings, u"Same");
    NamedGroup(siblings, u"Same");
}

// The kernel, the document plug-ins and two such documents opened as one file set.
class TwoModels {
public:
    TwoModels() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpNodeOverridesElement::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~TwoModels() {
        kernel.reset();
        KxOpNodeOverridesElement::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    TwoModels(const TwoModels&) = delete;
    TwoModels& operator=(const TwoModels&) = delete;

    std::string WriteDocument(const std::string& name) {
        zor_testing::Model model;
        model.nodes = 2;
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}, nullptr, 0, FillGroups));
        return path;
    }
    // Both documents as a file set through the built-in file-set plug-in's writer; true when the
    // kernel opened it.
    bool Open() {
        KxOpSceneSet set;
        for (const char* name : {"one.zor", "two.zor"}) {
            auto* reference = new KxOpSceneRef;
            reference->path.Assign(zor_plugin_testing::Wide(WriteDocument(name)).c_str());
            set.references.PushBack(reference);
        }
        m_setPath = m_dir.File("two.vav");
        auto* plugin = static_cast<KxOpVavPlugin*>(KxOpPluginRegistry::GetFileSetPlugin());
        const bool written =
            vav_testing::WriteSet(plugin, m_setPath, &set, nullptr) == std::vector<int32_t>{0, 0, 0};
        set.Clear();
        return written && kernel->Open(zor_plugin_testing::Wide(m_setPath).c_str(), nullptr) < 64u;
    }
    // A second kernel over the same file set; null when it does not open.
    std::unique_ptr<KxOpKernel> Reopen() const {
        auto other = std::make_unique<KxOpKernel>(nullptr);
        if (other->Open(zor_plugin_testing::Wide(m_setPath).c_str(), nullptr) >= 64u) return nullptr;
        other->UpdateSceneHierarchy();
        return other;
    }

    std::unique_ptr<KxOpKernel> kernel;

private:
    KxTestTempDir m_dir;
    std::string m_setPath;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
};

}  // namespace scene_fixture_testing
