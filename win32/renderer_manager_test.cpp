/*
 * Checks which renderer the manager picks, what it logs on the way and how the display options
 * react, using two recording renderers in place of the OpenGL ones. RegisteredRenderers puts their
 * components into the manager's table of components, which must happen before the first Init,
 * since that call fetches the renderers. The Choice fixture then starts the manager through the
 * Win32 kernel's component, while other tests go through the application host, which starts it
 * twice. The recording renderers are reached through static pointers shared by the whole program,
 * so only one RegisteredRenderers can be in use at a time.
 */
#include "win32/renderer_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/option_access.h"
#include "kernel/registry.h"
#include "runtime/data.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/sys_error.h"
#include "scene/base.h"
#include "scene/option_groups.h"
#include "scene/partition.h"
#include "testing/log_capture.h"
#include "win32/application_testing.h"
#include "win32/renderer.h"
#include "win32/win32_kernel.h"

namespace renderer_manager_test {

namespace {

// A set that does not exist gives an empty list, which is how the tests see that Term removed it.
std::vector<std::string> KeysOf(const char* path) {
    KxUOptionGlobalLock lock;
    std::vector<std::string> keys;
    KxUOptionSet* set = KxUOptionSet::FindGlobalSubSet(path);
    for (int32_t i = 0; set && i < set->GetCount(); ++i) keys.push_back(set->GetOptionName(i));
    return keys;
}

std::vector<std::string> GraphicsKeys() {
    return KeysOf(kKxOwGraphicsSet);
}

// Whether the option named key of the set at path is disabled, and the value it then reads.
bool IsDisabled(const char* path, const char* key, bool* reads = nullptr) {
    KxUOptionGlobalLock lock;
    auto* set = dynamic_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalSubSet(path));
    // A missing set counts as not disabled and leaves reads untouched.
    if (!set) return false;
    const int32_t index = set->FindOption(key);
    KxUData value;
    set->GetValue(index, &value);
    // The stored value goes in and the validator may overwrite it, so reads can become false for
    // an option that stores true.
    const bool disabled = set->IsOptionDisabled(index, &value);
    if (reads) *reads = value.GetInt32() != 0;
    return disabled;
}

// A renderer that records its activations; one that fails keeps flag 2 until Deactivate.
class RecordingRenderer : public KxOwRenderer {
public:
    // Keeps the starting flags apart from the current ones, so that Deactivate can drop the
    // unusable flag again. The name is kept as a pointer and must outlive the renderer; the tests
    // pass literals.
    RecordingRenderer(const char* className, uint32_t flags)
        : m_className(className), m_flags(flags), m_initial(flags) {}
    bool IsEnabled() override { return enabled; }
    uint32_t GetFlags() override { return m_flags; }
    bool CheckBadDriver(KxUString*, int32_t*) override { return false; }
    void ClearBadDriver() override {}
    void Disable() override { enabled = false; }
    // Counts failing calls too. A failure raises flag 2, which makes ActivateSlot pass over this
    // renderer silently from then on.
    bool Activate() override {
        ++activations;
        if (!activates) {
            m_flags |= kKxOwRendererUnusable;
            return false;
        }
        m_active = true;
        return true;
    }
    bool IsActive() override { return m_active; }
    // Returns to the starting flags: hardware that failed goes from 0xC6 back to 0xC4 and can be
    // tried again.
    bool Deactivate() override {
        m_active = false;
        m_flags = m_initial;
        return true;
    }
    const char* GetClassName() override { return m_className; }
    const char* GetName() override { return m_className; }
    void GetDescription(KxUString*) override {}
    // The choice of a renderer needs no targets, so none of the three kinds is made and the
    // destroy operations have nothing to delete.
    KxOwRenderWindow* CreateWindowTarget(wxWindow*, KxOmGLWnd*, bool) override { return nullptr; }
    void DestroyWindowTarget(KxOwRenderWindow*) override {}
    KxOwRenderBuffer* CreateBufferTarget(int32_t, int32_t, bool, bool, bool) override { return nullptr; }
    void DestroyBufferTarget(KxOwRenderBuffer*) override {}
    KxOwRenderWindowless* CreateWindowlessTarget(wxWindow*, KxOmGLWnd*, bool) override { return nullptr; }
    void DestroyWindowlessTarget(KxOwRenderWindowless*) override {}

    // Read by the manager's first Init only, so a test must change it before that.
    bool enabled = true;
    // Read at every Activate, so a test may change it between two choices.
    bool activates = true;
    int activations = 0;

private:
    const char* m_className;
    uint32_t m_flags;
    uint32_t m_initial;
    bool m_active = false;
};

// The two renderers of the table as their components hand them to the manager.
struct Renderers {
    // The component functions are plain function pointers and can carry no object, so they reach
    // the current test's renderer through this static. It is returned by reference so that
    // RegisteredRenderers can set and clear it.
    static RecordingRenderer*& Hardware() {
        static RecordingRenderer* renderer = nullptr;
        return renderer;
    }
    static RecordingRenderer*& Software() {
        static RecordingRenderer* renderer = nullptr;
        return renderer;
    }
    // The starts and ends of both components in the order in which they happen; cleared when a
    // RegisteredRenderers is made.
    static std::vector<std::string>& Steps() {
        static std::vector<std::string> steps;
        return steps;
    }
    // The lambdas capture nothing and so convert to function pointers. The cast is needed because
    // the return type must be exactly KxOwRenderer*. The pointer is read at the call, not at
    // registration.
    static constexpr KxOwRendererComponent kHardware = {
        [] { Steps().push_back("hardware init"); }, [] { Steps().push_back("hardware term"); },
        [] { return static_cast<KxOwRenderer*>(Hardware()); }};
    static constexpr KxOwRendererComponent kSoftware = {
        [] { Steps().push_back("software init"); }, [] { Steps().push_back("software term"); },
        [] { return static_cast<KxOwRenderer*>(Software()); }};
};

// The renderers registered for the lifetime of the scope (before the manager's first Init).
class RegisteredRenderers {
public:
    // Flags 0xC4 contain 4, so the hardware renderer offers acceleration; the software renderer,
    // with 0, does not. Without hardware the component is still registered and records its steps,
    // but it hands over null and entry 0 stays empty.
    RegisteredRenderers(bool withHardware = true)
        : hardware("KxOwHardwareOpenGLRenderer", 0xC4), software("KxOwSoftwareOpenGLRenderer", 0) {
        Renderers::Hardware() = withHardware ? &hardware : nullptr;
        Renderers::Software() = &software;
        Renderers::Steps().clear();
        m_hardware = KxOwRendererManager::SetRendererComponent(KxOwRendererManager::eHardwareEntry,
                                                               &Renderers::kHardware);
        m_software = KxOwRendererManager::SetRendererComponent(KxOwRendererManager::eSoftwareEntry,
                                                               &Renderers::kSoftware);
    }
    // Must run after the manager's last Term, which still calls the registered components and
    // whose table points at the two members.
    ~RegisteredRenderers() {
        KxOwRendererManager::SetRendererComponent(KxOwRendererManager::eHardwareEntry, m_hardware);
        KxOwRendererManager::SetRendererComponent(KxOwRendererManager::eSoftwareEntry, m_software);
        Renderers::Hardware() = nullptr;
        Renderers::Software() = nullptr;
    }
    // The static pointers refer to the members of this very object, and a copy would put the
    // previous components back a second time.
    RegisteredRenderers(const RegisteredRenderers&) = delete;
    RegisteredRenderers& operator=(const RegisteredRenderers&) = delete;

    RecordingRenderer hardware;
    RecordingRenderer software;

private:
    // The components that were replaced, put back at the end of the scope.
    const KxOwRendererComponent* m_hardware;
    const KxOwRendererComponent* m_software;
};

// A kernel whose current scene the test sets, and which counts its recreation brackets.
class RecordingKernel : public KxOmWin32Kernel {
public:
    RecordingKernel() : KxOmWin32Kernel(nullptr, false) {}
    KxOaPartition* GetScene() override { return scene; }
    // A recreation calls this with more than one phase; counting phase 1 alone gives one count for
    // each recreation. The base class still receives every phase.
    void NotifyViewersRecreate(int32_t phase) override {
        if (phase == 1) ++recreations;
        KxOmWin32Kernel::NotifyViewersRecreate(phase);
    }
    // Not owned. While it is null, the choice follows the graphics system.
    KxOaPartition* scene = nullptr;
    int recreations = 0;
};

// The log since the last call.
std::string TakeLog() {
    // The text is copied before the log is cleared, so each call shows only what was written since
    // the one before.
    std::string text = KxTestLogText();
    KxUSysError::ClearLog();
    return text;
}

bool Names(const std::string& log, const char* className) {
    return log.find(className) != std::string::npos;
}

// The members are built before SetUp and destroyed after TearDown, so the renderers are registered
// before the manager's first Init and are still there when Term ends their components.
class Choice : public ::testing::Test {
protected:
    // Starting the kernel's component also starts the manager. The log is cleared so that a test
    // sees only the lines of its own choices.
    void SetUp() override {
        KxOmWin32Kernel::Init();
        manager = KxOwRendererManager::Get();
        KxUSysError::ClearLog();
    }
    void TearDown() override { KxOmWin32Kernel::Term(); }

    // Declared first so that the runtime is there before the renderers and the kernel, and
    // outlives both.
    KxTestRuntimeScope m_runtime;
    RegisteredRenderers m_renderers;
    KxOwRendererManager* manager = nullptr;
    RecordingKernel* NewKernel() {
        m_kernel = std::make_unique<RecordingKernel>();
        KxUSysError::ClearLog();  // the kernel's warning that it has no timer window
        return m_kernel.get();
    }
    std::unique_ptr<RecordingKernel> m_kernel;
};

}  // namespace

TEST_F(Choice, TheHardwareRendererIsUsedWhenAcceleratedAndItsActivationLogged) {
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetRenderer(0), &m_renderers.hardware);
    EXPECT_EQ(manager->GetRenderer(1), nullptr);
    EXPECT_EQ(manager->GetRenderer(2), &m_renderers.software);
    EXPECT_EQ(manager->GetRenderer(3), nullptr);
    // The components start hardware first, although Init fetches the software renderer first.
    EXPECT_EQ(Renderers::Steps(), (std::vector<std::string>{"hardware init", "software init"}));
    RecordingKernel* kernel = NewKernel();
    EXPECT_EQ(manager->ChooseRenderer(kernel), &m_renderers.hardware);
    EXPECT_EQ(TakeLog(),
              "KxOwRendererManager: Attempt to activate renderer KxOwHardwareOpenGLRenderer\n"
              "KxOwRendererManager: Successfully activated renderer KxOwHardwareOpenGLRenderer\n"
              "KxOwRendererManager: Using renderer KxOwHardwareOpenGLRenderer\n");
    // Active already: no attempt again.
    EXPECT_EQ(manager->ChooseRenderer(kernel), &m_renderers.hardware);
    EXPECT_EQ(TakeLog(), "KxOwRendererManager: Using renderer KxOwHardwareOpenGLRenderer\n");
    EXPECT_EQ(m_renderers.hardware.activations, 1);
}

TEST_F(Choice, EntriesAreTriedInTheOrderOfTheGraphicsSystemAndAcceleration) {
    RecordingKernel* kernel = NewKernel();
    struct Case {
        int32_t system;
        bool hwAccel;
        KxOwRenderer* expected;
    };
    // The order of the cases matters. System 1 with acceleration is the first to reach the
    // hardware renderer, so its log holds the activation lines that are compared below; placed
    // after another accelerated case it would hold the last line only.
    const Case cases[] = {
        {0, false, &m_renderers.software}, {1, true, &m_renderers.hardware},
        {1, false, &m_renderers.software}, {7, true, &m_renderers.hardware},
        {7, false, &m_renderers.software}, {0, true, &m_renderers.hardware},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        ASSERT_TRUE(KxOaWriteEnum(kKxOwGraphicsSystemOption, kKxOwGraphicsSystemType, c.system));
        ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kKxOwHwAccelOption, c.hwAccel));
        EXPECT_EQ(manager->ChooseRenderer(kernel), c.expected) << c.hwAccel;
        const std::string log = TakeLog();
        // Empty entries are passed over without a failure line.
        EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
        // System 1 first asks the empty entries 1 and 3, silently, before the hardware renderer.
        if (c.system == 1 && c.hwAccel) {
            EXPECT_EQ(log,
                      "KxOwRendererManager: Attempt to activate renderer KxOwHardwareOpenGLRenderer\n"
                      "KxOwRendererManager: Successfully activated renderer KxOwHardwareOpenGLRenderer\n"
                      "KxOwRendererManager: Using renderer KxOwHardwareOpenGLRenderer\n");
        }
    }
    // Three of the six cases choose the hardware renderer, but it is activated only the first time
    // and found active afterwards.
    EXPECT_EQ(m_renderers.hardware.activations, 1);
}

TEST_F(Choice, AHardwareRendererThatFailedIsNotNamedAgainUntilDeactivated) {
    RecordingKernel* kernel = NewKernel();
    m_renderers.hardware.activates = false;
    EXPECT_EQ(manager->ChooseRenderer(kernel), &m_renderers.software);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("KxOwRendererManager: Failed to activate renderer KxOwHardwareOpenGLRenderer\n"),
              std::string::npos);
    // The failed renderer now has flag 2, so each system's order passes over it without naming it
    // in the log, and the count of activations stays at 1.
    for (int32_t system : {0, 1, 2}) {
        ASSERT_TRUE(KxOaWriteEnum(kKxOwGraphicsSystemOption, kKxOwGraphicsSystemType, system));
        EXPECT_EQ(manager->ChooseRenderer(kernel), &m_renderers.software);
        EXPECT_FALSE(Names(TakeLog(), "KxOwHardwareOpenGLRenderer"));
    }
    EXPECT_EQ(m_renderers.hardware.activations, 1);
    m_renderers.hardware.activates = true;
    // Setting activates alone would not help: flag 2 keeps ActivateSlot from calling Activate
    // until Deactivate restores the flags.
    m_renderers.hardware.Deactivate();
    EXPECT_EQ(manager->ChooseRenderer(kernel), &m_renderers.hardware);
    EXPECT_EQ(m_renderers.hardware.activations, 2);
}

TEST_F(Choice, ATwoDimensionalSceneEndsOnSoftwareAndSetsTheMessageOnce) {
    RecordingKernel* kernel = NewKernel();
    auto* sheet = new KxOaPartition(2);
    sheet->SetPlotMode(1);
    kernel->scene = sheet;
    const auto message = [this] {
        const char16_t* text = manager->GetMessage().GetData();
        return std::u16string(text ? text : u"");
    };
    // The texts must be there before the first choice, as the manager looks its message up only
    // once.
    KxUResource::SetText("varuda_2d_graphics_system_warn", u"no 2D system with acceleration");
    KxUResource::SetText("varuda_2d_graphics_system_error", u"no 2D system");
    EXPECT_FALSE(manager->IsMessageGiven());
    EXPECT_EQ(manager->ChooseRenderer(kernel), &m_renderers.software);
    EXPECT_TRUE(manager->IsMessageGiven());
    // Acceleration is on and entry 1 is empty, which selects the warning and not the error.
    EXPECT_EQ(message(), u"no 2D system with acceleration");
    // A 2D scene goes from the empty entries 1 and 3 straight to software and never asks entry 0.
    EXPECT_EQ(m_renderers.hardware.activations, 0);
    // With acceleration off the error text would be selected, but the message already given stays.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kKxOwHwAccelOption, false));
    EXPECT_EQ(manager->ChooseRenderer(kernel), &m_renderers.software);
    EXPECT_EQ(message(), u"no 2D system with acceleration") << "set once";
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kKxOwHwAccelOption, true));
    // Only the partition's own field counts, not its containers' walk.
    sheet->SetPlotMode(0);
    EXPECT_EQ(manager->ChooseRenderer(kernel), &m_renderers.hardware);
    // The kernel lets go of the scene before it is released, so that it never holds a dead
    // pointer.
    kernel->scene = nullptr;
    KxOaBase::Release(sheet);
}

// System 0 with acceleration asks entries 0 and 2. Each failure logs an attempt and a failure, and
// ChooseRenderer adds the last line itself once no entry is left.
TEST_F(Choice, WithoutAnyRendererNoneIsChosenAfterTheFailureLine) {
    RecordingKernel* kernel = NewKernel();
    m_renderers.hardware.activates = false;
    m_renderers.software.activates = false;
    EXPECT_EQ(manager->ChooseRenderer(kernel), nullptr);
    EXPECT_EQ(TakeLog(),
              "KxOwRendererManager: Attempt to activate renderer KxOwHardwareOpenGLRenderer\n"
              "KxOwRendererManager: Failed to activate renderer KxOwHardwareOpenGLRenderer\n"
              "KxOwRendererManager: Attempt to activate renderer KxOwSoftwareOpenGLRenderer\n"
              "KxOwRendererManager: Failed to activate renderer KxOwSoftwareOpenGLRenderer\n"
              "KxOwRendererManager: Failed to activate Software OGL renderer\n");
}

TEST_F(Choice, TheKernelRecreatesItsWindowsOnlyWhenTheChoiceChanges) {
    RecordingKernel* kernel = NewKernel();
    kernel->CheckRenderer();
    EXPECT_EQ(kernel->GetCurrentRenderer(), &m_renderers.hardware);
    // Going from no renderer to the first one counts as a change.
    EXPECT_EQ(kernel->recreations, 1);
    // The hook leads to the same choice, so the windows are left alone.
    kernel->ExtensionHook();
    EXPECT_EQ(kernel->recreations, 1) << "unchanged";
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kKxOwHwAccelOption, false));
    kernel->CheckRenderer();
    EXPECT_EQ(kernel->GetCurrentRenderer(), &m_renderers.software);
    EXPECT_EQ(kernel->recreations, 2);
    // Every window change that was begun has also been ended.
    EXPECT_EQ(kernel->GetWindowChangeDepth(), 0);
}

TEST(KxOwRendererManager, BothStartUpsShareOneSetThatStartsWithSystemZero) {
    application_testing::Host host;
    KxUString language;
    host.Start(&language);
    // The options step and the Win32 kernel's component both started it.
    EXPECT_EQ(KxOwRendererManager::IsInitialised(), 2);
    EXPECT_EQ(GraphicsKeys(), (std::vector<std::string>{"hw_accel", "wpf_hw_accel", "system2",
                                                        "sw_occlusion_culling", "occlusion_culling"}));
    EXPECT_EQ(KxOpReadEnum(kKxOwGraphicsSystemOption), 0);
    ASSERT_TRUE(KxOaWriteEnum(kKxOwGraphicsSystemOption, kKxOwGraphicsSystemType, 2));
    // Saves system 2, so the restart below shows that Init writes 0 over whatever an earlier run
    // left.
    KxOpRegistry::SaveGlobalOptions();
    host.Stop();
    EXPECT_EQ(KxOwRendererManager::IsInitialised(), 0);

    host.Start(&language);
    EXPECT_EQ(KxOpReadEnum(kKxOwGraphicsSystemOption), 0);
    // One of the two starts ends; the count drops from 2 to 1 and the set stays with its five
    // keys. Only the second end removes it.
    KxOmWin32Kernel::Term();
    EXPECT_EQ(KxOwRendererManager::IsInitialised(), 1);
    EXPECT_EQ(GraphicsKeys().size(), 5u);
    KxOwRendererManager::Term();
    EXPECT_TRUE(GraphicsKeys().empty());
    // Both starts are repeated because host.Stop ends each of them once more, and the counts must
    // balance.
    KxOmWin32Kernel::Init();
    KxOwRendererManager::Init();
    host.Stop();
}

TEST(KxOwRendererManager, OcclusionCullingFollowsHardwareAcceleration) {
    // Registered before the host starts, since the manager's first Init reads the components.
    RegisteredRenderers renderers;
    application_testing::Host host;
    KxUString language;
    host.Start(&language);
    const auto disabled = [] {
        KxUOptionGlobalLock lock;
        KxUOptionSet* set = KxUOptionSet::FindGlobalSubSet(kKxOwGraphicsSet);
        // Index 4 is occlusion_culling, after hw_accel, wpf_hw_accel, system2 and
        // sw_occlusion_culling. Null asks for the state without the value it reads.
        return set->IsOptionDisabled(4, nullptr);
    };
    EXPECT_FALSE(disabled());
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.display.graphics.hw_accel", false));
    EXPECT_TRUE(disabled());
    host.Stop();
}

TEST(KxOwRendererManager, WithoutTheHardwareRendererAccelerationReadsFalseAndIsDisabled) {
    // Entry 0 stays empty and the software renderer has flags 0, so nothing in the table offers
    // acceleration.
    RegisteredRenderers renderers(false);
    application_testing::Host host;
    KxUString language;
    host.Start(&language);
    EXPECT_EQ(KxOwRendererManager::Get()->GetRenderer(0), nullptr);
    bool reads = true;
    EXPECT_TRUE(IsDisabled(kKxOwGraphicsSet, "hw_accel", &reads));
    EXPECT_FALSE(reads);
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool(kKxOwHwAccelOption)) << "the stored value stays";
    // The manager follows the validator and not the stored true, so the choice would use the
    // orders without acceleration.
    EXPECT_FALSE(KxOwRendererManager::ReadHwAccel());
    // occlusion_culling shares the validator of hw_accel and is disabled along with it.
    EXPECT_TRUE(IsDisabled(kKxOwGraphicsSet, "occlusion_culling"));
    EXPECT_TRUE(IsDisabled(kKxOwDriversEnabledSet, "software_opengl"));
    EXPECT_FALSE(IsDisabled(kKxOwDriversEnabledSet, "hardware_opengl"));
    EXPECT_EQ(KeysOf(kKxOwDriversEnabledSet),
              (std::vector<std::string>{"d3d11_ogs", "d3d9_ogs", "opengl_ogs", "software_d3d11_ogs",
                                        "hardware_opengl", "software_opengl"}));
    host.Stop();
    EXPECT_TRUE(KeysOf(kKxOwGraphicsSet).empty());
    EXPECT_TRUE(KeysOf(kKxOwDriversEnabledSet).empty());
    EXPECT_EQ(KxOwRendererManager::Get(), nullptr);
    // The hardware component starts and ends even though it handed over no renderer. Both
    // directions run hardware first; the end does not reverse the start.
    EXPECT_EQ(Renderers::Steps(),
              (std::vector<std::string>{"hardware init", "software init", "hardware term", "software term"}));
}

TEST(KxOwRendererManager, AnEarlierAccelerationOptionGivesWayToTheWholeGroup) {
    RegisteredRenderers renderers;
    KxTestRuntimeScope runtime;
    // Holds the options open from before the early definition until after the kernel's end; the
    // Term at the bottom matches it.
    KxUOption::Init();
    KxUOptionSet::DefineGlobalBool(kKxOwHwAccelOption, false, 0, 0, nullptr, nullptr);
    KxOmWin32Kernel::Init();
    EXPECT_EQ(KeysOf(kKxOwGraphicsSet),
              (std::vector<std::string>{"hw_accel", "wpf_hw_accel", "system2", "sw_occlusion_culling",
                                        "occlusion_culling"}));
    // The early option stored false. Reading true shows that the whole group replaced it and did
    // not merge with it.
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool(kKxOwHwAccelOption));
    KxOmWin32Kernel::Term();
    KxUOption::Term();
}

TEST(KxOwRendererManager, ADisabledRendererStaysOutOfTheTable) {
    RegisteredRenderers renderers;
    // Set before the kernel's Init, because the table is filled once from what IsEnabled answers
    // then.
    renderers.hardware.enabled = false;
    KxTestRuntimeScope runtime;
    KxOmWin32Kernel::Init();
    EXPECT_EQ(KxOwRendererManager::Get()->GetRenderer(0), nullptr);
    EXPECT_EQ(KxOwRendererManager::Get()->GetRenderer(2), &renderers.software);
    // Only the software renderer with flags 0 is in the table, so hw_accel is disabled and reads
    // false.
    EXPECT_FALSE(KxOwRendererManager::ReadHwAccel());
    KxOmWin32Kernel::Term();
}

}  // namespace renderer_manager_test
