// The renderer manager: the display options, the table of renderers filled once from the
// renderers' components, and the choice rule that tries table entries in a fixed order with
// software OpenGL last. Each set is built whole and then defined at its path, so that it appears
// with its keys in their fixed order.
#include "win32/renderer_manager.h"

#include "kernel/option_access.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/sys_error.h"
#include "scene/option_groups.h"
#include "scene/partition.h"
#include "win32/hardware_renderer.h"
#include "win32/renderer.h"
#include "win32/software_renderer.h"
#include "win32/win32_kernel.h"

namespace {

// The start count. Init and Term go past their first line only when the component call on it
// returns true; IsInitialised reads the count directly.
KxUComponent g_renderer_manager_component;
// Raised by each Init that defines the sets and left alone by Term, so it keeps growing over
// restarts within one process.
uint32_t g_renderer_manager_generation = 0;
KxOwRendererManager* g_manager = nullptr;
// The renderers' components by table entry as the program starts them: entry 0 the hardware and
// entry 2 the software OpenGL renderer.
const KxOwRendererComponent* g_components[KxOwRendererManager::eEntryCount] = {
    &kKxOwHardwareOpenGLRendererComponent, nullptr, &kKxOwSoftwareOpenGLRendererComponent, nullptr};

// Term removes these with a count written out there, so a path added here needs that count raised
// as well.
constexpr const char* kSetPaths[] = {kKxOwGraphicsSet, kKxOwDriversEnabledSet};
// The entries started in this order: the hardware renderer's component first.
constexpr int32_t kStartOrder[] = {KxOwRendererManager::eHardwareEntry, KxOwRendererManager::eSoftwareEntry};

// The order of the definitions is the order of the keys, and callers may address an option by
// index: occlusion_culling is index 4. The set belongs to no path until Init publishes it.
KxUExOptionSet* MakeGraphicsSet() {
    KxUExOptionSet* set = KxOaNewGroup(0);
    const KxOpHeldValidator hardwareOffered(new KxOwHwAccelOptionValidator);
    set->DefineBool("hw_accel", true, 0, 0, nullptr, hardwareOffered);
    set->DefineBool("wpf_hw_accel", true, 0, 8, nullptr, nullptr);
    KxOaDefineEnum(set, "system2", kKxOwGraphicsSystemType, 1, 0, 0, nullptr);
    set->DefineBool("sw_occlusion_culling", true, 0, 0, nullptr, nullptr);
    // Disabled with hw_accel: when hw_accel is on but disabled, it reads false.
    const KxOpHeldValidator hardwareOnly(
        new KxUOptCompositeValidator(KxOpNewBoolEnabler("hw_accel", true, true), hardwareOffered));
    set->DefineBool("occlusion_culling", false, 0, 0, nullptr, hardwareOnly);
    return set;
}

// The first five options carry no validator. software_opengl comes last and always reports itself
// disabled, whatever the renderers offer.
KxUExOptionSet* MakeDriversSet() {
    KxUExOptionSet* set = KxOaNewGroup(0);
    for (const char* key : {"d3d11_ogs", "d3d9_ogs", "opengl_ogs", "software_d3d11_ogs", "hardware_opengl"})
        set->DefineBool(key, true, 0, 8, nullptr, nullptr);
    const KxOpHeldValidator never(new KxUOptAlwaysDisabled);
    set->DefineBool("software_opengl", true, 0, 0, nullptr, never);
    return set;
}

// Writes one line in three pieces, so head must end with its own space.
void LogClassLine(const char* head, KxOwRenderer* renderer) {
    KxUSysError::Log(head);
    KxUSysError::Log(renderer->GetClassName());
    KxUSysError::Log("\n");
}

}  // namespace

// The order matters: the option sets exist before the components start, as IsEnabled goes by a
// driver option, and the components start before their renderers are fetched. A nested Init only
// raises the count.
void KxOwRendererManager::Init() {
    if (!KxUComponent::Init(&g_renderer_manager_component, "KxOwRendererManager")) return;
    KxUOption::Init();
    KxUResource::Init();
    {
        // The lock covers the definitions only; it is released before the renderers' components
        // run.
        KxUOptionGlobalLock lock;
        // The engine's JSON options may have defined hw_accel alone; a second definition of the
        // set would be dropped, so the layer's whole group replaces that one.
        if (KxUOptionSet::IsGlobalDefined(kKxOwGraphicsSet))
            KxUOptionSet::RemoveGlobalOption(kKxOwGraphicsSet);
        KxOaPublishGroup(kKxOwGraphicsSet, MakeGraphicsSet(), 0, 0, nullptr, nullptr);
        KxOaPublishGroup(kKxOwDriversEnabledSet, MakeDriversSet(), 0, 0, nullptr, nullptr);
        KxUOptionSet::SetGlobalSetText("interface.display.drivers", "option_INTERFACE_DISPLAY_DRIVERS");
        // Every first Init starts with system 0, even when an earlier run saved another value.
        KxOaWriteEnum(kKxOwGraphicsSystemOption, kKxOwGraphicsSystemType, 0);
    }
    ++g_renderer_manager_generation;
    for (const int32_t entry : kStartOrder)
        if (g_components[entry]) g_components[entry]->init();
    if (g_manager) return;
    g_manager = new KxOwRendererManager;
    for (const int32_t entry : {int32_t(eSoftwareEntry), int32_t(eHardwareEntry)}) {
        KxOwRenderer* renderer = g_components[entry] ? g_components[entry]->get() : nullptr;
        // IsEnabled is asked only here. A renderer switched off later stays in the table until the
        // manager is made anew.
        if (renderer && renderer->IsEnabled()) g_manager->m_renderers[entry] = renderer;
    }
}

// The manager goes before the components end, because its table points at renderers that their
// components delete. Only the Term that matches the first Init gets past the first line.
void KxOwRendererManager::Term() {
    if (!KxUComponent::Term(&g_renderer_manager_component)) return;
    KxOpRemoveGroups(kSetPaths, 2);
    delete g_manager;
    g_manager = nullptr;
    for (const int32_t entry : kStartOrder)
        if (g_components[entry]) g_components[entry]->term();
    KxUResource::Term();
    KxUOption::Term();
}

int32_t KxOwRendererManager::IsInitialised() {
    return g_renderer_manager_component.initCount;
}

uint32_t KxOwRendererManager::GetGeneration() {
    return g_renderer_manager_generation;
}

// Init and Term both read this table, so a change belongs outside the time between them; otherwise
// one component would be started and another ended. An entry out of range changes nothing and
// answers null, just as an empty entry does.
const KxOwRendererComponent* KxOwRendererManager::SetRendererComponent(
    int32_t entry, const KxOwRendererComponent* component) {
    if (entry < 0 || entry >= eEntryCount) return nullptr;
    const KxOwRendererComponent* previous = g_components[entry];
    g_components[entry] = component;
    return previous;
}

KxOwRendererManager* KxOwRendererManager::Get() {
    return g_manager;
}

KxOwRenderer* KxOwRendererManager::GetRenderer(int32_t entry) const {
    return entry >= 0 && entry < eEntryCount ? m_renderers[entry] : nullptr;
}

// An empty or unusable entry gives null and an active one is returned, all without a log line. The
// manager never sets the unusable flag itself: a renderer that fails without raising it is tried,
// and logged, again at the next choice.
KxOwRenderer* KxOwRendererManager::ActivateSlot(int32_t entry) {
    KxOwRenderer* renderer = GetRenderer(entry);
    if (!renderer || (renderer->GetFlags() & kKxOwRendererUnusable)) return nullptr;
    if (renderer->IsActive()) return renderer;
    LogClassLine("KxOwRendererManager: Attempt to activate renderer ", renderer);
    if (!renderer->Activate()) {
        LogClassLine("KxOwRendererManager: Failed to activate renderer ", renderer);
        return nullptr;
    }
    LogClassLine("KxOwRendererManager: Successfully activated renderer ", renderer);
    return renderer;
}

// A null kernel or a kernel without a scene takes the path of the graphics system. With system 1
// and acceleration on, the entries asked are 1, 3, 0, 2; as 1 and 3 are empty, the hardware
// renderer in entry 0 is the first that can answer.
KxOwRenderer* KxOwRendererManager::ChooseRenderer(KxOmWin32Kernel* kernel) {
    KxOwRenderer* chosen = nullptr;
    KxOaPartition* scene = kernel ? kernel->GetScene() : nullptr;
    // For plot mode 1 the hardware entry 0 is never asked: the choice is among entries 1 and 3,
    // then software.
    if (scene && scene->GetStoredPlotMode() == 1) {
        chosen = ChooseRenderer2D();
        if (!chosen) chosen = ActivateSlot(eSoftwareEntry);
    } else {
        const int32_t system = KxOpReadEnum(kKxOwGraphicsSystemOption);
        const bool hwAccel = ReadHwAccel();
        // The entries tried by graphics system (0, 1, other) and hw_accel (on, off); -1 ends a row.
        static constexpr int32_t kOrders[3][2][5] = {
            {{0, 2, -1}, {2, -1}},
            {{1, 3, 0, 2, -1}, {3, 2, -1}},
            {{1, 0, 3, 2, -1}, {3, 2, -1}},
        };
        // Any value but 0 and 1, negative ones included, uses the last row. System 7 with
        // acceleration on asks 1, 0, 3, 2.
        const int32_t row = system == 0 ? 0 : system == 1 ? 1 : 2;
        // Each row ends with 2 and then -1, which makes software the last resort and stops the
        // loop.
        for (const int32_t* entry = kOrders[row][hwAccel ? 0 : 1]; !chosen && *entry >= 0; ++entry)
            chosen = ActivateSlot(*entry);
    }
    // Both branches ask the software entry last, so arriving here means that it was empty,
    // unusable or failed.
    if (!chosen) {
        KxUSysError::Log("KxOwRendererManager: Failed to activate Software OGL renderer\n");
        return nullptr;
    }
    LogClassLine("KxOwRendererManager: Using renderer ", chosen);
    return chosen;
}

// Answers null when neither 2D entry activates and leaves the fallback to the caller. The message
// is looked up at the first such failure only; a later change of hw_accel does not replace it.
KxOwRenderer* KxOwRendererManager::ChooseRenderer2D() {
    const bool hwAccel = ReadHwAccel();
    if (hwAccel) {
        if (KxOwRenderer* renderer = ActivateSlot(1)) return renderer;
    }
    if (KxOwRenderer* renderer = ActivateSlot(3)) return renderer;
    if (!m_messageGiven) {
        m_messageGiven = true;
        // The warning is for acceleration on with entry 1 empty. Acceleration off, or an entry 1
        // that is filled but did not activate, gives the error text.
        const char* key =
            hwAccel && !m_renderers[1] ? "varuda_2d_graphics_system_warn" : "varuda_2d_graphics_system_error";
        m_message.Assign(KxUResource::LookUp(key, u""));
    }
    return nullptr;
}

// Takes the stored value first and then lets the validator overwrite this copy, so a disabled
// option reads false here while its stored value stays true. An undefined option reads false.
bool KxOwRendererManager::ReadHwAccel() {
    KxUOptionGlobalLock lock;
    KxUData value;
    if (!KxUOptionSet::GetGlobalValue(kKxOwHwAccelOption, &value)) return false;
    auto* set = dynamic_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalSubSet(kKxOwGraphicsSet));
    const int32_t index = set ? set->FindOption("hw_accel") : -1;
    if (index >= 0) set->IsOptionDisabled(index, &value);
    return value.GetInt32() != 0;
}

// Without a manager the loop does not run and the option counts as disabled. The unusable flag is
// not looked at: flags 0xC6 still contain 4, so a renderer that failed to activate still offers
// acceleration.
bool KxOwHwAccelOptionValidator::IsDisabled(KxUOptionSet*, int32_t, void* context) {
    const KxOwRendererManager* manager = KxOwRendererManager::Get();
    for (int32_t entry = 0; manager && entry < KxOwRendererManager::eEntryCount; ++entry) {
        KxOwRenderer* renderer = manager->GetRenderer(entry);
        if (renderer && (renderer->GetFlags() & kKxOwRendererHwAccel)) return false;
    }
    // Callers that only ask for the state pass null.
    if (context) static_cast<KxUData*>(context)->SetBool(0);
    return true;
}
