/*
 * Sets up everything a bridge call needs in one object's constructor and takes it down in its
 * destructor. The libraries start first, then the test components and plugins, then the kernel,
 * which opens a document just written to the temporary folder. Callers check the open flag before
 * relying on the document, because a failed step leaves the object built with the flag false.
 */
#pragma once
#include <stdlib.h>

#include <memory>
#include <string>

#include "bridge/quenlith_bridge.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"

// The exported functions' world: the bridge component, and a kernel on a small document our
// writer makes in a private folder at start (the default folder meanwhile). Open tells whether the
// document opened.
class KxFuzzBridgeDocument {
public:
    KxFuzzBridgeDocument() : m_folder(MakeFolder()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpBimViewerBridge::Init();
        m_components = std::make_unique<zor_testing::Components>();
        m_plugins = std::make_unique<zor_plugin_testing::Plugins>(m_folder);
        kernel = std::make_unique<KxOpKernel>(nullptr);
        const std::string path = m_folder + "/small.zor";
        // The conditions run left to right: without a folder nothing is written, and without a
        // written file nothing is opened. Open's result counts as success when none of its failure
        // bits is set.
        open = !m_folder.empty() && zor_plugin_testing::WriteDocumentFile(path, {}, {}) &&
               (kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) &
                KxOpKernel::eResultFailureMask) == 0;
    }
    ~KxFuzzBridgeDocument() {
        // Members would otherwise be destroyed after this body, and so after the Term calls; the
        // explicit resets end them first, in the reverse of their creation.
        kernel.reset();
        m_plugins.reset();
        m_components.reset();
        KxOpBimViewerBridge::Term();
        KxOpKernel::Term();
        KxUResource::Term();
        if (!m_folder.empty()) KxUSysFile::RemoveTree(zor_plugin_testing::Wide(m_folder).c_str(), true);
    }
    // A copy would terminate the libraries and remove the same folder a second time.
    KxFuzzBridgeDocument(const KxFuzzBridgeDocument&) = delete;
    KxFuzzBridgeDocument& operator=(const KxFuzzBridgeDocument&) = delete;

    std::unique_ptr<KxOpKernel> kernel;
    bool open = false;

private:
    static std::string MakeFolder() {
        // mkdtemp overwrites the X characters in place, so the template must be a writable array;
        // on failure the empty string marks that there is no folder.
        char folder[] = "/tmp/kx_fuzz_bridge_XXXXXX";
        return mkdtemp(folder) ? folder : "";
    }

    std::string m_folder;
    std::unique_ptr<zor_testing::Components> m_components;
    std::unique_ptr<zor_plugin_testing::Plugins> m_plugins;
};
