// The hyperlink property plug-in and the watcher that announces override changes.
#include "tools/hyperlinks_property_plugin.h"

#include "kernel/kernel.h"
#include "kernel/kernel_events.h"
#include "kernel/path_dict_element.h"
#include "kernel/state.h"
#include "runtime/name.h"
#include "scene/property.h"
#include "scene/url_attribute.h"
#include "tools/hyperlinks_override_element.h"

namespace {

// Shows hyperlink overrides as user properties and announces their changes. The plug-in answers
// from the override element of the given state and falls back to an attribute when the occurrence
// has no override. The watcher turns the element's change notices into property-change records and
// hands them to the plug-in, which passes them to the kernel. The two meet through this pointer,
// set by the plug-in's constructor; while it is null nothing is published.
KxOpHyperlinksPropertyPlugin* g_links_plugin = nullptr;

constexpr const char16_t* kCategoryText = u"KxOaExURLAttribute";

}  // namespace

KxOpHyperlinksPropertyPlugin::KxOpHyperlinksPropertyPlugin()
    : KxOpPropertyPlugin2(eCapabilities, "KxOpHyperlinksPropertyPlugin", eId) {
    g_links_plugin = this;
}

KxOpHyperlinksPropertyPlugin::~KxOpHyperlinksPropertyPlugin() {
    // Only the instance registered last clears the pointer: if A and then B are built, destroying
    // A leaves B in place.
    if (g_links_plugin == this) g_links_plugin = nullptr;
}

KxOpHyperlinksPropertyPlugin* KxOpHyperlinksPropertyPlugin::Get() {
    return g_links_plugin;
}

bool KxOpHyperlinksPropertyPlugin::HasOverride(KxOaInstanceLink* path, KxOpState* state) {
    if (!KxOpHyperlinksOverrideElement::IsInitialised()) return false;
    const KxOpHyperlinksOverrideElement* element = KxOpHyperlinksOverrideElement::Find(state);
    // An override with an empty list counts too, since the test is for the list's presence and not
    // its length.
    return element && path && element->FindList(path);
}

void KxOpHyperlinksPropertyPlugin::GetCategoryInternalName(KxUString8* out) {
    out->Assign(kCategoryName);
}

void KxOpHyperlinksPropertyPlugin::GetCategoryUserName(KxUString* out) {
    if (!KxUName::LookUpUserNameString("KxOaURLAttribute", out)) out->Assign(u"KxOaURLAttribute");
}

// Links that belong to the node alone do not make the plug-in apply; only an override does.
bool KxOpHyperlinksPropertyPlugin::AppliesToImpl(KxOaInstanceLink* path, KxOpState* state, int32_t) {
    return HasOverride(path, state);
}

void KxOpHyperlinksPropertyPlugin::GetPropertiesImpl(KxOaPropertyVector* out, int32_t displayMask,
                                                     KxOaAttribute* attribute, KxOaInstanceLink* path,
                                                     KxOpState* state) {
    KxUNameTable* names = state ? state->GetNameTable() : nullptr;
    const KxOpHyperlinksOverrideElement* element =
        KxOpHyperlinksOverrideElement::IsInitialised() ? KxOpHyperlinksOverrideElement::Find(state) : nullptr;
    // Any override ends the search here, even an empty one, which is how the node's own links stay
    // hidden.
    if (const KxOpHyperlinkList* list = element && path ? element->FindList(path) : nullptr) {
        list->entries.GetProperties(out, names, displayMask);
        return;
    }
    // An attribute given by the caller takes precedence over the one found on the path's node.
    KxOaAttribute* own = attribute ? attribute : KxOpHyperlinksOverrideElement::OwnLinks(path);
    if (own) own->GetProperties(out, names, displayMask);
}

void KxOpHyperlinksPropertyPlugin::NotifyChange(KxOpState* state, const KxOpUserPropertyChange& change) {
    // A state that is not a kernel has nowhere to publish to, so the change is dropped.
    if (auto* kernel = dynamic_cast<KxOpKernel*>(state)) kernel->PublishProfileState(change);
}

KxOpHyperlinksStateWatcher::KxOpHyperlinksStateWatcher(KxOpKernel* kernel)
    : KxOpStateWatcher(kernel, 0), m_kernel(kernel) {
    // The class is null while the component is down, and no watch is added later, so the component
    // must be up before a watcher is built.
    if (KxOpElementClass* linksClass = KxOpHyperlinksOverrideElement::GetClass())
        AddElementClassWatch(linksClass);
}

void KxOpHyperlinksStateWatcher::NotifyElementClass(KxOpElementClass* elementClass, uint32_t,
                                                    int32_t channel) {
    // A notice for the class as a whole names no occurrence, hence the null path and the
    // document-wide kind.
    if (channel == eChannelChange && elementClass == KxOpHyperlinksOverrideElement::GetClass())
        Publish(nullptr, KxOpUserPropertyChange::eKindDocumentWide);
}

void KxOpHyperlinksStateWatcher::NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t,
                                               int32_t channel) {
    if (channel != eChannelChange || elementClass != KxOpHyperlinksOverrideElement::GetClass()) return;
    const auto* change = dynamic_cast<const KxOpPathDictElementDelta*>(delta);
    // A null delta or one of another type counts as eNothing and reaches the default branch, so
    // listeners still hear of a document-wide change. The kinds sent for a single path are 0 for
    // added, 1 for replaced and 2 for removed.
    switch (change ? change->kind : KxOpPathDictElementDelta::eNothing) {
        case KxOpPathDictElementDelta::eRemoveLink:
            Publish(change->key, 2);
            return;
        case KxOpPathDictElementDelta::eAddLink:
            Publish(change->key, 0);
            return;
        case KxOpPathDictElementDelta::eReplaceLink:
            Publish(change->key, 1);
            return;
        default:
            Publish(nullptr, KxOpUserPropertyChange::eKindDocumentWide);
    }
}

void KxOpHyperlinksStateWatcher::Publish(void* path, int32_t kind) {
    KxOpHyperlinksPropertyPlugin* plugin = KxOpHyperlinksPropertyPlugin::Get();
    if (!plugin) return;
    // Lives until NotifyChange has returned, which keeps the text taken from it valid during the
    // call.
    KxUString userName;
    plugin->GetCategoryUserName(&userName);
    KxOpUserPropertyChange change;
    change.object = path;
    change.categoryName = kCategoryText;
    change.categoryUserName = userName.GetData();
    change.kind = kind;
    plugin->NotifyChange(m_kernel, change);
}
