/*
 * Defines two groups of global options, for merging and for loading, while at least one user has
 * the component started. Two builder functions fill the sets, and Initialise publishes them under
 * one global lock. Starts and stops are counted, so the sets are made on the first start and
 * removed on the last stop.
 */
#include "scene/global_props.h"

#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "scene/unit.h"

namespace {

KxUComponent g_global_props_component;

constexpr const char* kMergeSet = "model.performance.merge";
constexpr const char* kLoadSet = "model.performance.load";
constexpr uint32_t kSetFlag = 1;
// Both sub-sets are defined at level 0 with flag 2 and no class text.
constexpr int32_t kSetLevel = 0;
constexpr uint32_t kSetOptionFlags = 2;

// The numbers after each default are the level and then the flags.
KxUExOptionSet* MakeMergeSet() {
    auto* set = new KxUExOptionSet();
    set->SetFlags(kSetFlag);
    set->DefineBool("on_convert", true, 0, 0, nullptr, nullptr);
    set->DefineBool("on_append", true, 0, 0, nullptr, nullptr);
    set->DefineBool("on_load_vav", true, 0, 0, nullptr, nullptr);
    set->DefineBool("on_save", true, 0, 0, nullptr, nullptr);
    set->DefineBool("regenerate_checksums", false, 0, 1, nullptr, nullptr);
    set->DefineBool("materials", true, 0, 1, nullptr, nullptr);
    return set;
}

KxUExOptionSet* MakeLoadSet() {
    auto* set = new KxUExOptionSet();
    set->SetFlags(kSetFlag);
    KxUName* collapse = KxOaCollapseTypeValue(eKxOaCollapseMarked);
    // The new name has count 0, so a count is held across DefineName and given back afterwards.
    collapse->AddRef();
    set->DefineName("collapse", collapse, 1, 0, nullptr, nullptr);
    KxUName::Release(collapse);
    set->DefineBool("close", false, 0, 0, nullptr, nullptr);
    set->DefineBool("use_static_hierarchy", false, 8, 1, nullptr, nullptr);
    set->DefineBool("create_parametric_prims", true, 1, 0, nullptr, nullptr);
    set->DefineBool("optimise_on_load", false, 0, 0, nullptr, nullptr);
    return set;
}

}  // namespace

KxUName* KxOaCollapseTypeValue(int32_t value) {
    return KxUName::CreateNumbered("KxOaCollapseType", value);
}

void KxOaGlobalProps::Initialise() {
    // Later starts end here, which keeps option values that were changed since the first one.
    if (!KxUComponent::Init(&g_global_props_component, "KxOaGlobalProps")) return;
    KxOaUnit::Initialise();
    KxUOption::Init();
    KxUOptionGlobalLock lock;
    KxUOptionSet::DefineGlobalSet(kMergeSet, MakeMergeSet(), kSetLevel, kSetOptionFlags, nullptr);
    KxUOptionSet::DefineGlobalSet(kLoadSet, MakeLoadSet(), kSetLevel, kSetOptionFlags, nullptr);
    // The parent set comes into being with the two definitions above, so its text is set last.
    KxUOptionSet::SetGlobalSetText("model.performance", "option_MODEL_PERFORMANCE");
}

void KxOaGlobalProps::Terminate() {
    if (!KxUComponent::Term(&g_global_props_component)) return;
    {
        // The inner scope releases the lock before KxUOption::Term runs.
        KxUOptionGlobalLock lock;
        KxUOptionSet::RemoveGlobalOption(kMergeSet);
        KxUOptionSet::RemoveGlobalOption(kLoadSet);
    }
    KxUOption::Term();
    KxOaUnit::Terminate();
}

int32_t KxOaGlobalProps::IsInitialised() {
    return g_global_props_component.initCount;
}
