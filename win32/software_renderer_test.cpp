/*
 * Tests the software renderer as the choice that remains when nothing else serves. One test drives
 * it alone: its counted component, its fixed answers and its active state. The other starts the
 * kernel component and has the renderer manager choose under three combinations of scene and
 * option, taking the returned renderer and the last log line as the outcome. Its cases share one
 * manager, so what one case leaves there is still present in the next.
 */
#include "win32/software_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/component.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "scene/base.h"
#include "scene/partition.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "win32/renderer_manager.h"
#include "win32/software_buffer.h"
#include "win32/software_window.h"
#include "win32/win32_kernel.h"

namespace software_renderer_test {

namespace {

class Kernel : public KxOmWin32Kernel {
public:
    Kernel() : KxOmWin32Kernel(nullptr, false) {}
    // Lets a case hand the manager its own scene; null is a kernel without one. The pointer is not
    // owned.
    KxOaPartition* GetScene() override { return scene; }
    KxOaPartition* scene = nullptr;
};

}  // namespace

TEST(KxOwSoftwareOpenGLRenderer, AnswersAsTheLastResortAndStartsItsTargetsComponents) {
    KxTestRuntimeScope runtime;
    KxOwSoftwareOpenGLRenderer::Init();
    EXPECT_TRUE(KxOwSoftwareOpenGLWindow::IsInitialised());
    EXPECT_TRUE(KxOwSoftwareOpenGLBuffer::IsInitialised());
    KxOwRenderer* renderer = KxOwSoftwareOpenGLRenderer::Get();
    EXPECT_EQ(KxOwSoftwareOpenGLRenderer::Get(), renderer);
    EXPECT_TRUE(renderer->IsEnabled());
    EXPECT_EQ(renderer->GetFlags(), 0u);
    EXPECT_STREQ(renderer->GetClassName(), "KxOwSoftwareOpenGLRenderer");
    EXPECT_STREQ(renderer->GetName(), "Software OpenGL");
    KxUString text;
    renderer->GetDescription(&text);
    EXPECT_EQ(std::u16string(text.GetData()), u"Software OpenGL");
    // Preset values show that the false answer leaves both outputs untouched.
    text.Assign(u"kept");
    int32_t detail = 7;
    EXPECT_FALSE(renderer->CheckBadDriver(&text, &detail));
    EXPECT_EQ(std::u16string(text.GetData()), u"kept");
    EXPECT_EQ(detail, 7);
    EXPECT_FALSE(renderer->IsActive());
    EXPECT_TRUE(renderer->Activate());
    EXPECT_TRUE(renderer->IsActive());
    EXPECT_TRUE(renderer->Deactivate());
    EXPECT_FALSE(renderer->IsActive());

    KxOwSoftwareOpenGLRenderer::Init();  // counted: the last Term ends the targets' components
    // The count goes from two to one here, and the next Term takes it to none.
    KxOwSoftwareOpenGLRenderer::Term();
    EXPECT_TRUE(KxOwSoftwareOpenGLWindow::IsInitialised());
    KxOwSoftwareOpenGLRenderer::Term();
    EXPECT_FALSE(KxOwSoftwareOpenGLWindow::IsInitialised());
    EXPECT_FALSE(KxOwSoftwareOpenGLBuffer::IsInitialised());
    EXPECT_EQ(KxUComponent::Find("KxOwSoftwareOpenGLRenderer"), nullptr);
}

// Without a display the hardware renderer cannot activate: every choice ends on software OpenGL.
TEST(KxOwSoftwareOpenGLRenderer, EveryChoiceEndsOnItWhereHardwareCannotServe) {
    KxTestRuntimeScope runtime;
    KxOmWin32Kernel::Init();
    KxOwRendererManager* manager = KxOwRendererManager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetRenderer(KxOwRendererManager::eSoftwareEntry), KxOwSoftwareOpenGLRenderer::Get());
    ASSERT_NE(manager->GetRenderer(KxOwRendererManager::eHardwareEntry), nullptr);
    {
        Kernel kernel;
        auto* sheet = new KxOaPartition(2);
        sheet->SetPlotMode(1);
        struct Case {
            const char* name;
            bool hwAccel;
            KxOaPartition* scene;
        };
        // The failed activation stands last: the unusable mark tested after the loop is left on
        // the hardware renderer and could decide a case that followed it.
        const Case cases[] = {
            {"a 2D sheet", true, sheet},
            {"hw_accel false", false, nullptr},
            {"a failed hardware activation", true, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kKxOwHwAccelOption, c.hwAccel));
            kernel.scene = c.scene;
            // Leaves only this case's choice in the log.
            KxUSysError::ClearLog();
            EXPECT_EQ(manager->ChooseRenderer(&kernel), KxOwSoftwareOpenGLRenderer::Get());
            const std::string log = KxTestLogText();
            const std::string last = "KxOwRendererManager: Using renderer KxOwSoftwareOpenGLRenderer\n";
            // A shorter log would make the unsigned subtraction below wrap round and substr throw,
            // so the length is settled first.
            ASSERT_GE(log.size(), last.size()) << log;
            EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
        }
        EXPECT_TRUE(manager->GetRenderer(KxOwRendererManager::eHardwareEntry)->GetFlags() &
                    kKxOwRendererUnusable);
        // The kernel lets go of the sheet before the sheet is released.
        kernel.scene = nullptr;
        KxOaBase::Release(sheet);
    }
    KxOmWin32Kernel::Term();
}

}  // namespace software_renderer_test
