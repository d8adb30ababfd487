/*
 * Turns two kinds of change in the kernel into property-change announcements: a switch of the
 * developer display options and an edit of the node overrides. The options are global and read
 * through one mask. The watcher remembers the last mask it saw and publishes when a new reading
 * differs, while an override change is published without comparison. Both components nest their
 * starts and stops, so the options and the overrides' element class should be up before a watcher
 * is constructed.
 */
#include "selection/property_profile.h"

#include "kernel/kernel.h"
#include "kernel/node_overrides_element.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/option_set.h"

namespace {

KxUComponent g_profile_props_component;
KxUComponent g_profile_watcher_component;

constexpr const char* kShowProperties = "interface.developer.show_properties";
constexpr const char* kShowInternalNames = "interface.developer.show_property_internal_names";
constexpr const char* kDeveloperSet = "interface.developer";
constexpr const char* kDeveloperSetText = "option_INTERFACE_DEVELOPER";
constexpr const char* kItemCategory = "KxOaNode";

}  // namespace

void KxOpProfileProps::Init() {
    if (!KxUComponent::Init(&g_profile_props_component, "KxOpProfileProps")) return;
    KxUOptionSet::DefineGlobalBool(kShowProperties, false, 1, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalBool(kShowInternalNames, false, 1, 0, nullptr, nullptr);
    KxUOptionSet::SetGlobalSetText(kDeveloperSet, kDeveloperSetText);
}

void KxOpProfileProps::Term() {
    if (!KxUComponent::Term(&g_profile_props_component)) return;
    KxUOptionSet::RemoveGlobalOption(kShowInternalNames);
    KxUOptionSet::RemoveGlobalOption(kShowProperties);
}

int32_t KxOpProfileProps::IsInitialised() {
    return g_profile_props_component.initCount;
}

// While the component is stopped the option is not read, because Term has removed it, and the user
// mask 8 is returned. The developer mask 14 is 8 + 4 + 2, so it contains the internals bit 0x2,
// which 8 lacks.
int32_t KxOpProfileProps::GetProfileMask() {
    return IsInitialised() && KxUOptionSet::GetGlobalBool(kShowProperties) ? eDeveloperMask : eUserMask;
}

void KxOpProfileStateWatcher::Init() {
    if (!KxUComponent::Init(&g_profile_watcher_component, "KxOpProfileStateWatcher")) return;
    KxOpStateWatcher::Init();
    KxOpNodeOverridesElement::Init();
    KxOpProfileProps::Init();
}

// Stops in the reverse order of Init.
void KxOpProfileStateWatcher::Term() {
    if (!KxUComponent::Term(&g_profile_watcher_component)) return;
    KxOpProfileProps::Term();
    KxOpNodeOverridesElement::Term();
    KxOpStateWatcher::Term();
}

int32_t KxOpProfileStateWatcher::IsInitialised() {
    return g_profile_watcher_component.initCount;
}

// Seeding m_lastMask here keeps the first option notification silent unless the mask has really
// changed since construction.
KxOpProfileStateWatcher::KxOpProfileStateWatcher(KxOpKernel* kernel)
    : KxOpStateWatcher(kernel, KxOpChangeFlags::eOptions),
      m_kernel(kernel),
      m_lastMask(KxOpProfileProps::GetProfileMask()) {
    if (KxOpElementClass* overrides = KxOpNodeOverridesElement::GetClass()) AddElementClassWatch(overrides);
}

void KxOpProfileStateWatcher::Notify(uint32_t flags, int32_t) {
    if (!(flags & KxOpChangeFlags::eOptions)) return;
    const int32_t mask = KxOpProfileProps::GetProfileMask();
    if (mask == m_lastMask) return;
    // Stored before publishing, so a notification raised by a listener during the call finds the
    // mask unchanged and does not publish again.
    m_lastMask = mask;
    m_kernel->PublishProfileState(KxOpUserPropertyChange());
}

void KxOpProfileStateWatcher::NotifyElementClass(KxOpElementClass* elementClass, uint32_t, int32_t) {
    // The null test matters because GetClass can be null too, and two nulls would otherwise match.
    if (!elementClass || elementClass != KxOpNodeOverridesElement::GetClass()) return;
    // Must outlive the PublishProfileState call, since the change holds a pointer to this string's
    // data.
    KxUString userName;
    KxUName::LookUpUserNameString(kItemCategory, &userName);
    KxOpUserPropertyChange change;
    change.categoryName = u"KxOaNode";
    change.categoryUserName = userName.GetData();
    m_kernel->PublishProfileState(change);
}
