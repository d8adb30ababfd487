// User property overrides: the per-occurrence categories, their element, the plug-in that shows
// them in the property node and the watcher that announces their changes.
#include "selection/property_override.h"

#include <algorithm>

#include "formats/plugins/plugin_registry.h"
#include "kernel/element.h"
#include "kernel/kernel.h"
#include "kernel/kernel_events.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "storage/object_stream.h"

namespace {

// Init and Term do their work only when KxUComponent reports true for this record, and
// IsInitialised reads its count.
KxUComponent g_override_component;
KxOpElementClass* g_override_class = nullptr;
// Each element hands this to its base class when constructed, so it has to exist before the first
// element is created.
KxOpPropertyOverrideElementProtocol* g_protocol = nullptr;
// Not owned here: the plug-in's constructor sets it and its destructor clears it.
KxOpPropOverridePropertyPlugin* g_plugin = nullptr;

// Room reserved before reading a count from the data; the vectors grow past it as items arrive.
constexpr int32_t kReserveLimit = 16;

KxOpElement* CreateOverrideElement() {
    return new KxOpPropertyOverrideElement;
}

KxOpPlugin* CreateOverridePlugin() {
    return new KxOpPropOverridePropertyPlugin;
}

// The lookup behind the plug-in's queries. A null document, a module that is down, a document
// without the element and an occurrence without an entry all give null, so callers treat them
// alike as no overrides.
const KxOpPropOverrideValue* ValueOf(KxOpState* state, const KxOaInstanceLink* link) {
    const KxOpPropertyOverrideElement* element = KxOpPropertyOverrideElement::Find(state);
    return element ? element->GetValue(link) : nullptr;
}

}  // namespace

// Every category gets the same internal name, so only the user name tells two of them apart. The
// reference added here is the one the destructor releases.
KxOpPropOverrideCategory::KxOpPropOverrideCategory(const char16_t* title)
    : name(new KxUName(nullptr, kInternalName)) {
    name->AddRef();
    name->SetUserNameIfNoResource(title);
}

KxOpPropOverrideCategory::~KxOpPropOverrideCategory() {
    KxUName::Release(name);
}

const char16_t* KxOpPropOverrideCategory::GetTitle() const {
    return name->GetUserName();
}

KxOpPropOverrideValue::~KxOpPropOverrideValue() {
    for (int32_t i = 0; i < m_categories.GetLength(); ++i) delete m_categories.GetAt(i);
}

// The value keeps ownership; the returned pointer is for filling in the properties. Titles are not
// compared, so adding one twice keeps both categories, and a search by title then finds the
// earlier one.
KxOpPropOverrideCategory* KxOpPropOverrideValue::AddCategory(const char16_t* title) {
    auto* category = new KxOpPropOverrideCategory(title);
    m_categories.PushBack(category);
    return category;
}

// A deep copy: going through AddCategory gives each category a name object of its own, so either
// value can be changed or freed without touching the other. Lengths come from memory here, so they
// are reserved in full, unlike in Read.
KxOpPropOverrideValue* KxOpPropOverrideValue::Clone() const {
    auto* copy = new KxOpPropOverrideValue;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const KxOpPropOverrideCategory* source = GetAt(i);
        KxOpPropOverrideCategory* category = copy->AddCategory(source->GetTitle());
        category->properties.Reserve(source->properties.GetLength());
        for (int32_t p = 0; p < source->properties.GetLength(); ++p) {
            auto* property = new KxOaProperty;
            property->CopyFrom(*source->properties.GetAt(p));
            category->properties.PushBack(property);
        }
    }
    return copy;
}

// The order must match Read step for step. Two categories with two properties and one are written
// as 2, title, 2, two properties, title, 1, one property.
void KxOpPropOverrideValue::Write(KxUWriteStream& stream) const {
    stream.WriteInt32Value(GetCount());
    for (int32_t i = 0; i < GetCount(); ++i) {
        const KxOpPropOverrideCategory* category = GetAt(i);
        stream.WriteWideString(category->GetTitle());
        stream.WriteInt32Value(category->properties.GetLength());
        for (int32_t p = 0; p < category->properties.GetLength(); ++p)
            category->properties.GetAt(p)->Write(&stream);
    }
}

// Never returns null. An error ends both loops, and the caller learns of it from the stream, not
// from the result.
KxOpPropOverrideValue* KxOpPropOverrideValue::Read(KxUReadStream& stream) {
    auto* value = new KxOpPropOverrideValue;
    const int32_t count = stream.ReadCount();
    // A count of 1000 reserves only 16 places, so a damaged count cannot claim a huge block before
    // any item has been read.
    value->m_categories.Reserve(std::min(count, kReserveLimit));
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        KxUString title;
        stream.ReadWideString(title);
        // Checked before AddCategory so that a title that failed to read does not leave a category
        // behind.
        if (stream.error) break;
        KxOpPropOverrideCategory* category = value->AddCategory(title.GetData());
        // If this count fails, the category stays in the value with no properties, because the
        // inner loop does not start on an error.
        const int32_t properties = stream.ReadCount();
        category->properties.Reserve(std::min(properties, kReserveLimit));
        for (int32_t p = 0; p < properties && !stream.error; ++p) {
            auto* property = new KxOaProperty;
            property->Read(&stream);
            if (stream.error) {
                // The vector does not own the property yet, so a failed one has to be freed here.
                // The break leaves the inner loop, and the outer one then stops on the same error.
                delete property;
                break;
            }
            category->properties.PushBack(property);
        }
    }
    return value;
}

// The cast is needed for the value's destructor to run, which in turn frees its categories.
void KxOpPropertyOverrideElementProtocol::Release(void* value) {
    delete static_cast<KxOpPropOverrideValue*>(value);
}

// A null value is written as a category count of 0. Reading that back gives an empty value, not
// null.
void KxOpPropertyOverrideElementProtocol::WriteValue(KxUWriteStream* stream, void* value) {
    if (value)
        static_cast<const KxOpPropOverrideValue*>(value)->Write(*stream);
    else
        stream->WriteInt32Value(0);
}

void* KxOpPropertyOverrideElementProtocol::ReadValue(KxUReadStream* stream) {
    return KxOpPropOverrideValue::Read(*stream);
}

void* KxOpPropertyOverrideElementProtocol::Clone(void* value) {
    return value ? static_cast<const KxOpPropOverrideValue*>(value)->Clone() : nullptr;
}

// The base modules come up first because the class and the plug-in build on them. Term undoes
// these steps in the opposite order.
void KxOpPropertyOverrideElement::Init() {
    if (!KxUComponent::Init(&g_override_component, kClassName)) return;
    KxOpPathDictElement::Init();
    KxOpPropertyPlugin::Init();
    g_override_class = KxOpElementClass::Register(kClassName, u"KxOpPropertyOverrideElement", eClassFlags,
                                                  CreateOverrideElement, 0, 3);
    g_protocol = new KxOpPropertyOverrideElementProtocol;
    // The registry receives a function, not an instance, so Get returns null until a plug-in has
    // been constructed.
    KxOpPluginRegistry::SetPropertyPluginFactory(KxOpPluginRegistry::ePropertyOverrides,
                                                 CreateOverridePlugin);
}

void KxOpPropertyOverrideElement::Term() {
    if (!KxUComponent::Term(&g_override_component)) return;
    KxOpPluginRegistry::SetPropertyPluginFactory(KxOpPluginRegistry::ePropertyOverrides, nullptr);
    // Elements were constructed with this pointer, so none of them may outlive the last Term.
    delete g_protocol;
    g_protocol = nullptr;
    KxOpElementClass::Unregister(g_override_class);
    // Once this is null, Find, SetValue and RemoveValue return early instead of reading the index
    // of an unregistered class.
    g_override_class = nullptr;
    KxOpPropertyPlugin::Term();
    KxOpPathDictElement::Term();
}

int32_t KxOpPropertyOverrideElement::IsInitialised() {
    return g_override_component.initCount;
}

KxOpElementClass* KxOpPropertyOverrideElement::GetClass() {
    return g_override_class;
}

// The class is tested first because its index is the key into the document. The cast also turns a
// missing element into null.
KxOpPropertyOverrideElement* KxOpPropertyOverrideElement::Find(KxOpState* document) {
    if (!document || !g_override_class) return nullptr;
    return dynamic_cast<KxOpPropertyOverrideElement*>(document->GetElement(g_override_class->index));
}

KxOpPropertyOverrideElement::KxOpPropertyOverrideElement() : KxOpPathDictElement(g_protocol) {}

// The cast is unchecked, so the other element must be of this same class.
void KxOpPropertyOverrideElement::CopyFrom(const KxOpElement& other) {
    m_dict.Assign(static_cast<const KxOpPropertyOverrideElement&>(other).m_dict);
}

const KxOpPropOverrideValue* KxOpPropertyOverrideElement::GetValue(const KxOaInstanceLink* link) const {
    return link ? static_cast<const KxOpPropOverrideValue*>(m_dict.FindLink(link)) : nullptr;
}

// The value is taken over whatever the outcome: each failing path deletes it. A caller must not
// free or use it after a false result.
bool KxOpPropertyOverrideElement::SetValue(KxOpState* document, KxOaInstanceLink* link,
                                           KxOpPropOverrideValue* value) {
    if (!document || !link || !value || !g_override_class) {
        delete value;
        return false;
    }
    if (KxOpPathDictElement::SetValue(document, g_override_class->index, link, value)) return true;
    delete value;
    return false;
}

// Missing arguments or a module that is down are ignored, and the caller gets no sign of it.
void KxOpPropertyOverrideElement::RemoveValue(KxOpState* document, KxOaInstanceLink* link) {
    if (document && link && g_override_class)
        KxOpPathDictElement::RemoveValue(document, g_override_class->index, link);
}

KxOpPropOverridePropertyPlugin::KxOpPropOverridePropertyPlugin()
    : KxOpMultiPropertyPlugin(eCapabilities, "KxOpPropOverridePropertyPlugin", 1) {
    // The latest instance constructed becomes the one that Get returns.
    g_plugin = this;
}

KxOpPropOverridePropertyPlugin::~KxOpPropOverridePropertyPlugin() {
    // The test protects a newer instance: if A is built and then B, destroying A leaves B in
    // place.
    if (g_plugin == this) g_plugin = nullptr;
}

KxOpPropOverridePropertyPlugin* KxOpPropOverridePropertyPlugin::Get() {
    return g_plugin;
}

int32_t KxOpPropOverridePropertyPlugin::GetCategoryValue(int32_t, KxOpPropertyNode*, int32_t) {
    return 1;
}

int32_t KxOpPropOverridePropertyPlugin::ClaimsCategory(const char* internalName, const char16_t*,
                                                       KxOpState* state, int32_t) {
    // Answered before the document is looked at, so these names are claimed even with a null state
    // or no overrides.
    if (KxUStrEqual(internalName, KxOpPropOverrideCategory::kInternalName) ||
        KxUStrEqual(internalName, "KxOaPropOverrideCategory"))
        return eClaimsAlone;
    // The element's presence in the document decides, not whether a particular occurrence has an
    // entry, since no path is passed in.
    return KxOpPropertyOverrideElement::Find(state) ? eContributes : eNotInvolved;
}

// A name that is given must match, and a null one is not tested. With both null every category
// would match, so that case is refused first. The internal name alone finds index 0 whenever there
// is a category, since all share it; adding a title picks out a later one.
int32_t KxOpPropOverridePropertyPlugin::FindCategory(const char* internalName, const char16_t* userName,
                                                     KxOaInstanceLink* path, KxOpState* state, int32_t) {
    if (!internalName && !userName) return -1;
    const KxOpPropOverrideValue* value = ValueOf(state, path);
    if (!value) return -1;
    for (int32_t j = 0; j < value->GetCount(); ++j) {
        const KxUName* name = value->GetAt(j)->name;
        if (internalName && !KxUStrEqual(name->GetInternalName(), internalName)) continue;
        if (userName && !KxUWcsEqual(name->GetUserName(), userName)) continue;
        return j;
    }
    return -1;
}

// The display mask is ignored, so the count is the same for every mask.
int32_t KxOpPropOverridePropertyPlugin::GetCategoryCount(KxOaInstanceLink* path, KxOpState* state, int32_t) {
    if (!KxOpPropertyOverrideElement::IsInitialised()) return 0;
    const KxOpPropOverrideValue* value = ValueOf(state, path);
    return value ? value->GetCount() : 0;
}

int32_t KxOpPropOverridePropertyPlugin::GetCategoryFlag(int32_t, KxOaInstanceLink*, KxOpState*) {
    return 0;
}

// Indexes count only this occurrence's own categories. With two of them, 0 and 1 are valid, while
// 2 or the -1 of a failed FindCategory gives null.
const KxOpPropOverrideCategory* KxOpPropOverridePropertyPlugin::CategoryAt(int32_t j, KxOaInstanceLink* path,
                                                                           KxOpState* state) const {
    const KxOpPropOverrideValue* value = ValueOf(state, path);
    return value && j >= 0 && j < value->GetCount() ? value->GetAt(j) : nullptr;
}

// The scratch vector is left alone. The returned list belongs to the stored value, so it should
// not be kept across a change of the overrides.
const KxOaPropertyVector* KxOpPropOverridePropertyPlugin::GetProperties(KxOaPropertyVector*, int32_t,
                                                                        int32_t j, KxOaInstanceLink* path,
                                                                        KxOpState* state) {
    const KxOpPropOverrideCategory* category = CategoryAt(j, path, state);
    return category ? &category->properties : nullptr;
}

// No reference is added for the caller, who needs one of its own to keep the name longer than the
// category.
KxUName* KxOpPropOverridePropertyPlugin::GetCategoryName(int32_t j, KxOaInstanceLink* path,
                                                         KxOpState* state) {
    const KxOpPropOverrideCategory* category = CategoryAt(j, path, state);
    return category ? category->name : nullptr;
}

// Writes nothing, so the string keeps what the caller had in it.
void KxOpPropOverridePropertyPlugin::GetDisplayName(KxUString*, int32_t, KxOaInstanceLink*, KxOpState*) {}

// Only a kernel can publish the change; a null state or one of another type is silently ignored.
void KxOpPropOverridePropertyPlugin::NotifyChange(KxOpState* state, const KxOpUserPropertyChange& change) {
    if (auto* kernel = dynamic_cast<KxOpKernel*>(state)) kernel->PublishProfileState(change);
}

KxOpPropOverrideStateWatcher* KxOpPropOverrideStateWatcher::Create(KxOpKernel* kernel) {
    return new KxOpPropOverrideStateWatcher(kernel);
}

KxOpPropOverrideStateWatcher::KxOpPropOverrideStateWatcher(KxOpKernel* kernel)
    : KxOpStateWatcher(kernel, 0), m_kernel(kernel) {
    // The watch is added only here, so the element's module has to be up before the watcher is
    // created.
    if (g_override_class) AddElementClassWatch(g_override_class);
}

// Class-level and element-level notifications both lead to Announce, and only on the change
// channel for the override class.
void KxOpPropOverrideStateWatcher::NotifyElementClass(KxOpElementClass* elementClass, uint32_t,
                                                      int32_t channel) {
    if (channel == eChannelChange && elementClass == g_override_class) Announce();
}

void KxOpPropOverrideStateWatcher::NotifyElement(KxOpElementClass* elementClass, KxOpDelta*, uint32_t,
                                                 int32_t channel) {
    if (channel == eChannelChange && elementClass == g_override_class) Announce();
}

void KxOpPropOverrideStateWatcher::Announce() {
    KxOpPropOverridePropertyPlugin* plugin = KxOpPropOverridePropertyPlugin::Get();
    // With no plug-in alive nothing is published.
    if (!plugin) return;
    KxOpUserPropertyChange change;
    // The change takes a wide string while kInternalName is narrow, so the name is spelled out
    // again and the two must be kept equal.
    change.categoryName = u"KxOaPropOverrideCat";
    change.kind = KxOpUserPropertyChange::eKindDocumentWide;
    plugin->NotifyChange(m_kernel, change);
}
