// The renderer manager's options. The set is built whole and then defined at its path, so that it
// appears with its keys in their fixed order.
#include "win32/renderer_manager.h"

#include "kernel/option_access.h"
#include "runtime/component.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"

namespace {

KxUComponent g_renderer_manager_component;
uint32_t g_renderer_manager_generation = 0;

KxUExOptionSet* MakeGraphicsSet() {
    KxUExOptionSet* set = KxOpNewGroup(0);
    set->DefineBool("hw_accel", true, 0, 0, nullptr, nullptr);
    set->DefineBool("wpf_hw_accel", true, 0, 8, nullptr, nullptr);
    KxOpDefineEnum(set, "system2", kKxOwGraphicsSystemType, 1, 0, 0, nullptr);
    set->DefineBool("sw_occlusion_culling", true, 0, 0, nullptr, nullptr);
    const KxOpHeldValidator hardwareOnly(KxOpNewBoolEnabler("hw_accel", true, true));
    set->DefineBool("occlusion_culling", false, 0, 0, nullptr, hardwareOnly);
    return set;
}

}  // namespace

void KxOwRendererManager::Init() {
    if (!KxUComponent::Init(&g_renderer_manager_component, "KxOwRendererManager")) return;
    KxUOption::Init();
    KxUResource::Init();
    KxUOptionGlobalLock lock;
    KxOpPublishGroup(kKxOwGraphicsSet, MakeGraphicsSet(), 0, 0, nullptr, nullptr);
    KxOpWriteEnum(kKxOwGraphicsSystemOption, kKxOwGraphicsSystemType, 0);
    ++g_renderer_manager_generation;
}

void KxOwRendererManager::Term() {
    if (!KxUComponent::Term(&g_renderer_manager_component)) return;
    KxOpRemoveGroups(&kKxOwGraphicsSet, 1);
    KxUResource::Term();
    KxUOption::Term();
}

int32_t KxOwRendererManager::IsInitialised() {
    return g_renderer_manager_component.initCount;
}

uint32_t KxOwRendererManager::GetGeneration() {
    return g_renderer_manager_generation;
}
