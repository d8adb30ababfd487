/*
 * Gives every test its own kernel and off-screen viewer with the sample document opened in them.
 * The constructor starts the static parts before it makes the objects, the destructor takes
 * everything down in the reverse order, and SetUp opens the document in between. Derived tests use
 * the kernel and viewer members directly.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/grid_element.h"

namespace json_document_testing {

// The sample document opened by a kernel and shown by a 64 x 48 OSMesa test viewer.
class Fixture : public ::testing::Test {
protected:
    Fixture() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        // The grid element's class comes with the grid renderer, which no test here starts.
        KxOpGridElement::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        viewer = std::make_unique<Viewer>(64, 48, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
    }
    ~Fixture() override {
        // The kernel drops its pointer before the viewer goes, and the viewer goes before the
        // kernel it was built on.
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpGridElement::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    // Opening is done here because the ASSERT macros return from their function, which a
    // constructor does not allow.
    void SetUp() override {
        const uint32_t opened = kernel->Open(zor_plugin_testing::Wide(KX_SAMPLE_DOCUMENT).c_str(), nullptr);
        ASSERT_EQ(opened & KxOpKernel::eResultFailureMask, 0u) << opened;
        ASSERT_NE(kernel->GetScene(), nullptr);
        // The expected lengths in the tests are in metres.
        ASSERT_EQ(kernel->GetScene()->GetLinearUnit(), uint32_t(KxOaUnit::eMetres));
        kernel->UpdateSceneHierarchy();
    }

    using Viewer = KxTestOSMesaHost<KxOpKernelViewer>;
    // Must stay above m_plugins, whose construction uses its path.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernel> kernel;
    std::unique_ptr<Viewer> viewer;
};

}  // namespace json_document_testing
