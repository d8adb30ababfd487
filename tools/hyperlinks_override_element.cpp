// The hyperlink override element: its list protocol, its class and the link operations.
#include "tools/hyperlinks_override_element.h"

#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "kernel/auto_lock.h"
#include "kernel/element.h"
#include "kernel/kernel.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/path.h"
#include "tools/hyperlinks_property_plugin.h"

namespace {

// Stores the user's hyperlink replacements in a path dictionary, one list for each overridden
// occurrence. Changes go through the path-dictionary element's SetValue and RemoveValue, while
// lookups try the override first and may fall back to the node's own attribute. The protocol
// deletes, clones and streams the lists for the dictionary. Class and protocol are shared by the
// whole file and exist only between Init and Term; without the class, Find answers null and the
// changing operations return early.
KxUComponent g_links_component;
KxOpElementClass* g_links_class;
KxOpHyperlinksOverrideElementProtocol* g_links_protocol;

KxOpElement* CreateLinksElement() {
    return new KxOpHyperlinksOverrideElement;
}

KxOpPlugin* CreateLinksPlugin() {
    return new KxOpHyperlinksPropertyPlugin;
}

// The callers have made sure of a class beforehand, SetLinks and ClearLinks by testing it and
// RevertLinks by finding an element, so -1 is only a fallback.
int32_t ClassIndex() {
    return g_links_class ? g_links_class->index : -1;
}

}  // namespace

// Appends to what the target already holds: 2 entries copied onto 3 give 5. Source and target must
// be different vectors, because the loop rereads the source's length and each push would lengthen
// it.
void KxOpHyperlinkList::CopyEntries(const KxOaURLEntryVector& from, KxOaURLEntryVector* to) {
    to->Reserve(to->GetLength() + from.GetLength());
    for (int32_t i = 0; i < from.GetLength(); ++i) to->PushBack(new KxOaURLEntry(*from.GetAt(i)));
}

KxOpHyperlinkList* KxOpHyperlinkList::Make(const KxOaURLEntryVector& entries) {
    auto* list = new KxOpHyperlinkList;
    CopyEntries(entries, &list->entries);
    return list;
}

KxOpHyperlinksOverrideElementProtocol* KxOpHyperlinksOverrideElementProtocol::Get() {
    return g_links_protocol;
}

void KxOpHyperlinksOverrideElementProtocol::Release(void* value) {
    delete static_cast<KxOpHyperlinkList*>(value);
}

void KxOpHyperlinksOverrideElementProtocol::WriteValue(KxUWriteStream* stream, void* value) {
    static_cast<const KxOpHyperlinkList*>(value)->entries.Write(stream);
}

// The result is never null, even when the stream fails; the error stays in the stream for the
// caller to check. The extra word is not streamed and keeps its initial 0.
void* KxOpHyperlinksOverrideElementProtocol::ReadValue(KxUReadStream* stream) {
    auto* list = new KxOpHyperlinkList;
    list->entries.Read(stream);
    return list;
}

void* KxOpHyperlinksOverrideElementProtocol::Clone(void* value) {
    return value ? KxOpHyperlinkList::Make(static_cast<const KxOpHyperlinkList*>(value)->entries) : nullptr;
}

void KxOpHyperlinksOverrideElement::Init() {
    // When the component answers false nothing below runs, so the class and the protocol are not
    // made a second time.
    if (!KxUComponent::Init(&g_links_component, kClassName)) return;
    KxUResource::Init();
    KxOaURLAttribute::Initialise();
    KxOpElement::Init();
    KxOpPathDictElement::Init();
    KxOpPropertyPlugin::Init();
    g_links_class = KxOpElementClass::Register(kClassName, KxUName::LookUpUserName("KxOaURLAttribute"),
                                               eClassFlags, CreateLinksElement, 0, 3);
    // An element passes this pointer to its base while being constructed, so one created before
    // this line would have a null owner for its lists.
    g_links_protocol = new KxOpHyperlinksOverrideElementProtocol;
    KxOpPluginRegistry::SetPropertyPluginFactory(KxOpPluginRegistry::eHyperlinkProperties, CreateLinksPlugin);
}

void KxOpHyperlinksOverrideElement::Term() {
    if (!KxUComponent::Term(&g_links_component)) return;
    // Term undoes Init in exactly the reverse order, starting with the factory, so that the
    // modules the class rests on go down after it.
    KxOpPluginRegistry::SetPropertyPluginFactory(KxOpPluginRegistry::eHyperlinkProperties, nullptr);
    delete g_links_protocol;
    g_links_protocol = nullptr;
    KxOpElementClass::Unregister(g_links_class);
    g_links_class = nullptr;
    KxOpPropertyPlugin::Term();
    KxOpPathDictElement::Term();
    KxOpElement::Term();
    KxOaURLAttribute::Terminate();
    KxUResource::Term();
}

int32_t KxOpHyperlinksOverrideElement::IsInitialised() {
    return g_links_component.initCount;
}

KxOpElementClass* KxOpHyperlinksOverrideElement::GetClass() {
    return g_links_class;
}

KxOpHyperlinksOverrideElement* KxOpHyperlinksOverrideElement::Find(KxOpState* document) {
    if (!document || !g_links_class) return nullptr;
    // A state without the element, or with an element of another type at this index, gives null.
    return dynamic_cast<KxOpHyperlinksOverrideElement*>(document->GetElement(g_links_class->index));
}

const KxOpHyperlinkList* KxOpHyperlinksOverrideElement::FindList(const KxOaInstanceLink* link) const {
    return static_cast<const KxOpHyperlinkList*>(m_dict.FindLink(link));
}

KxOaExURLAttribute* KxOpHyperlinksOverrideElement::OwnLinks(const KxOaInstanceLink* path) {
    if (!path || !path->node) return nullptr;
    return static_cast<KxOaExURLAttribute*>(path->node->FindAttribute(KxOaExURLAttribute::GetClassType()));
}

void KxOpHyperlinksOverrideElement::SetLinks(KxOpKernel* document, KxOaInstanceLink* path,
                                             const KxOaURLEntryVector& entries) {
    if (!document || !path || !g_links_class) return;
    KxOpHyperlinkList* list = KxOpHyperlinkList::Make(entries);
    // Asked before SetValue, since that call may create the element. If none existed and the call
    // fails, the list still belongs here and is deleted; otherwise deleting it would free what the
    // edit delta holds.
    const bool existed = Find(document) != nullptr;
    // An element that existed takes the list into its edit delta, whatever the answer.
    if (!KxOpPathDictElement::SetValue(document, ClassIndex(), path, list) && !existed) delete list;
}

void KxOpHyperlinksOverrideElement::ClearLinks(KxOpKernel* document, KxOaInstanceLink* path) {
    if (!document || !path || !g_links_class) return;
    // Removing the override would let the node's links show again. With 2 links on the node and 3
    // in the override, clearing stores a list of 0, and GetLinks then returns that empty vector
    // even with fallBack.
    if (OwnLinks(path)) {
        SetLinks(document, path, KxOaURLEntryVector());
        return;
    }
    const KxOpHyperlinksOverrideElement* element = Find(document);
    if (element && element->FindList(path)) KxOpPathDictElement::RemoveValue(document, ClassIndex(), path);
}

const KxOaURLEntryVector* KxOpHyperlinksOverrideElement::GetLinks(KxOpKernel* document,
                                                                  KxOaInstanceLink* path, bool fallBack) {
    if (!path) return nullptr;
    // An empty override yields a non-null pointer to a vector of length 0, so callers must tell
    // empty from null. The pointer leads into the stored list and should not be kept across a
    // change.
    if (const KxOpHyperlinksOverrideElement* element = Find(document))
        if (const KxOpHyperlinkList* list = element->FindList(path)) return &list->entries;
    if (!fallBack) return nullptr;
    const KxOaExURLAttribute* own = OwnLinks(path);
    return own ? &own->Entries() : nullptr;
}

void KxOpHyperlinksOverrideElement::RevertLinks(KxOpKernel* document, KxOaInstanceLink* path) {
    if (!document || !path) return;
    const KxOpHyperlinksOverrideElement* element = Find(document);
    if (!element || !element->modified) return;
    // Removed first, so that an occurrence without a stored list in its model ends with no
    // override at all.
    if (element->FindList(path)) KxOpPathDictElement::RemoveValue(document, ClassIndex(), path);
    KxOaPath nodes;
    KxOaLinkGetNodePath(path, &nodes, nullptr);
    // The occurrence's node path tells which model it belongs to. A negative index means none, and
    // then there is no source to restore from.
    const int32_t model = document->GetModelIndexOfPath(&nodes);
    KxOpScene* source = model >= 0 ? document->GetModelSource(model) : nullptr;
    const auto* stored = source ? dynamic_cast<const KxOpHyperlinksOverrideElement*>(
                                      KxOpElementTable::Get(source->GetElements(), ClassIndex()))
                                : nullptr;
    // SetLinks copies the entries, so the list in the model's source stays untouched.
    if (const KxOpHyperlinkList* list = stored ? stored->FindList(path) : nullptr)
        SetLinks(document, path, list->entries);
}

int32_t KxOpHyperlinksOverrideElement::Reset(KxOpKernel* document) {
    if (!document || !g_links_class) return 0;
    // Without an element in any model's file the reset leaves none, which the kernel answers
    // as a failure: the overrides are gone all the same.
    if (!document->ResetElementClass(g_links_class->index) && Find(document)) return 0;
    // Looked up afresh because the reset may have replaced the element. With the mark cleared,
    // RevertLinks returns early.
    if (KxOpHyperlinksOverrideElement* element = Find(document)) element->modified = false;
    return 1;
}
