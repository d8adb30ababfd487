#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "testing/temp_dir.h"

// An extended kernel and a native document of our writer to open in it: `nodes` geometry nodes
// of one fragment each, each node with a material. Shared by the element's kernel tests.
namespace shadow_material_testing {

class DocumentKernel {
public:
    DocumentKernel() : plugins(dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
    }
    ~DocumentKernel() {
        kernel.reset();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    DocumentKernel(const DocumentKernel&) = delete;
    DocumentKernel& operator=(const DocumentKernel&) = delete;

    // Writes the document and opens it; false when either fails.
    bool OpenDocument(int32_t nodes) {
        zor_testing::Model model;
        model.nodes = nodes;
        model.materialEvery = 1;
        const std::string path = dir.File("plant.zor");
        return zor_plugin_testing::WriteDocumentFile(path, model, {}) &&
               kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) < 64u;
    }
    // The leaf occurrences with fragments of the current scene, in leaf order.
    std::vector<KxOaGeometryLink*> SceneLeaves() {
        std::vector<KxOaGeometryLink*> out;
        for (KxOaLeafIterator it(kernel->GetCurrentSceneRoot()->GetFirstLink()); it.current; it.Next()) {
            KxOaGeometryLink* leaf = KxOaLinkAsGeometry(it.current);
            if (leaf && leaf->shapes.GetLength()) out.push_back(leaf);
        }
        return out;
    }

    KxTestTempDir dir;
    zor_testing::Components components;
    zor_plugin_testing::Plugins plugins;
    std::unique_ptr<KxOpKernelEx> kernel;
};

}  // namespace shadow_material_testing
