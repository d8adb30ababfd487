/*
 * Brings the property plug-in module up and down and supplies the default behaviour of three kinds
 * of property plug-in. The defaults mostly report that there is nothing to show, so a subclass
 * replaces just the calls it needs. In the second kind, AppliesTo and GetProperties pass their
 * arguments on to Impl methods. Init and Term must be paired, since the component record decides
 * which call does the work.
 */
#include "selection/property_plugin.h"

#include "formats/plugins/plugin_registry.h"
#include "runtime/component.h"
#include "runtime/resource.h"
#include "selection/geometry_property_plugin.h"
#include "storage/json_stream.h"

namespace {

KxUComponent g_property_plugin_component;

KxOpPlugin* CreateGeometryPlugin() {
    return new KxOpGeometryPropertyPlugin;
}

}  // namespace

// The plug-in and JSON modules come up before the geometry factory is registered. Term clears the
// factory first, so the registry no longer holds it when they go down.
void KxOpPropertyPlugin::Init() {
    if (!KxUComponent::Init(&g_property_plugin_component, "KxOpPropertyPlugin")) return;
    KxOpPlugin::Init();
    KxUJsonStream::Init();
    KxOpPluginRegistry::SetPropertyPluginFactory(KxOpPluginRegistry::eGeometryProperties,
                                                 CreateGeometryPlugin);
}

void KxOpPropertyPlugin::Term() {
    if (!KxUComponent::Term(&g_property_plugin_component)) return;
    KxOpPluginRegistry::SetPropertyPluginFactory(KxOpPluginRegistry::eGeometryProperties, nullptr);
    KxUJsonStream::Term();
    KxOpPlugin::Term();
}

int32_t KxOpPropertyPlugin::IsInitialised() {
    return g_property_plugin_component.initCount;
}

KxOpPropertyPlugin::KxOpPropertyPlugin(uint32_t capabilities, const char* name, int32_t id)
    : KxOpPlugin(ePLUGIN_PROPERTY, capabilities, name, id) {}

// Clears the string, so text left from an earlier call does not pass for this category's name.
void KxOpPropertyPlugin::GetCategoryUserName(KxUString* out, KxOaAttribute*, KxOaInstanceLink*, KxOpState*) {
    out->SetEmpty();
}

void KxOpPropertyPlugin::GetAttributeText(KxUString* out, KxOaAttribute*, KxOaInstanceLink*, KxOpState*,
                                          int32_t*) {
    out->SetEmpty();
}

void KxOpPropertyPlugin::GetAttributeProperties(KxOaPropertyVector*, KxOaAttribute*, KxOaInstanceLink*,
                                                KxOpState*, int32_t*) {}

KxOpPropertyPlugin2::KxOpPropertyPlugin2(uint32_t capabilities, const char* name, int32_t id)
    : KxOpPlugin(ePLUGIN_PROPERTY2, capabilities, name, id) {}

// Only plug-ins with this capability publish their category title as resource text, stored under
// the internal name. The default GetCategoryUserName writes nothing, so the text stays empty and
// no resource is set.
void KxOpPropertyPlugin2::OnRegistered() {
    KxOpPlugin::OnRegistered();
    if (!HasCapability(eRegistersUserName)) return;
    KxUString text;
    GetCategoryUserName(&text);
    if (text.GetLength() > 0) KxUResource::SetText(GetCachedInternalName(), text.GetData());
}

int32_t KxOpPropertyPlugin2::GetCategoryValue(int32_t, KxOpPropertyNode*, int32_t) {
    return 0;
}

void KxOpPropertyPlugin2::GetCategoryUserName(KxUString*) {}

bool KxOpPropertyPlugin2::AppliesTo(KxOaInstanceLink* path, KxOpState* state, int32_t displayMask) {
    return AppliesToImpl(path, state, displayMask);
}

int32_t KxOpPropertyPlugin2::GetCategoryFlag(KxOaInstanceLink*, KxOpState*, int32_t) {
    return 0;
}

// The default Impl adds nothing, so the vector comes back as the caller passed it.
void KxOpPropertyPlugin2::GetProperties(KxOaPropertyVector* out, int32_t displayMask,
                                        KxOaAttribute* attribute, KxOaInstanceLink* path, KxOpState* state) {
    GetPropertiesImpl(out, displayMask, attribute, path, state);
}

void KxOpPropertyPlugin2::GetDisplayName(KxUString*, KxOaAttribute*, KxOaInstanceLink*, KxOpState*) {}

void KxOpPropertyPlugin2::GetPropertiesImpl(KxOaPropertyVector*, int32_t, KxOaAttribute*, KxOaInstanceLink*,
                                            KxOpState*) {}

// A plug-in applies nowhere until a subclass says otherwise.
bool KxOpPropertyPlugin2::AppliesToImpl(KxOaInstanceLink*, KxOpState*, int32_t) {
    return false;
}

const char* KxOpPropertyPlugin2::GetCachedInternalName() {
    if (!m_internalNameFetched) {
        // A flag records the fetch, not the text, so a plug-in with an empty name is asked only
        // once. The returned pointer leads into the member string and lasts no longer than the
        // plug-in; an unset name gives "" instead of null.
        m_internalNameFetched = true;
        GetCategoryInternalName(&m_internalName);
    }
    return m_internalName.GetData() ? m_internalName.GetData() : "";
}

// Which bit counts depends on whether the plug-in has a category of its own. With eOwnCategory
// set, only eExtendsToo matters; without it, only eExtendsWithoutCategory does.
bool KxOpPropertyPlugin2::ExtendsAttributeCategories() const {
    const uint32_t bits = GetCapabilities();
    return (bits & eOwnCategory) ? (bits & eExtendsToo) != 0 : (bits & eExtendsWithoutCategory) != 0;
}

KxOpMultiPropertyPlugin::KxOpMultiPropertyPlugin(uint32_t capabilities, const char* name, int32_t id)
    : KxOpPlugin(ePLUGIN_MULTI_PROPERTY, capabilities, name, id) {}

int32_t KxOpMultiPropertyPlugin::GetCategoryValue(int32_t, KxOpPropertyNode*, int32_t) {
    return 0;
}

// By default a plug-in contributes to whatever name is asked for, even though the default count is
// 0.
int32_t KxOpMultiPropertyPlugin::ClaimsCategory(const char*, const char16_t*, KxOpState*, int32_t) {
    return eContributes;
}

int32_t KxOpMultiPropertyPlugin::FindCategory(const char*, const char16_t*, KxOaInstanceLink*, KxOpState*,
                                              int32_t) {
    // Not 0, which would be a valid category index.
    return -1;
}

int32_t KxOpMultiPropertyPlugin::GetCategoryCount(KxOaInstanceLink*, KxOpState*, int32_t) {
    return 0;
}

int32_t KxOpMultiPropertyPlugin::GetCategoryFlag(int32_t, KxOaInstanceLink*, KxOpState*) {
    return 0;
}

const KxOaPropertyVector* KxOpMultiPropertyPlugin::GetProperties(KxOaPropertyVector*, int32_t, int32_t,
                                                                 KxOaInstanceLink*, KxOpState*) {
    return nullptr;
}

KxUName* KxOpMultiPropertyPlugin::GetCategoryName(int32_t, KxOaInstanceLink*, KxOpState*) {
    return nullptr;
}

void KxOpMultiPropertyPlugin::GetDisplayName(KxUString*, int32_t, KxOaInstanceLink*, KxOpState*) {}
