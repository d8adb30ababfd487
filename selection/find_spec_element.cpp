/*
 * Holds a document's find specification as an element of one registered class, with a shared
 * default for documents that have none. GetFindSpec reads without a lock, while SetFindSpec and
 * ClearFindSpec lock the class and pass the lock's registration to GetElementForEdit. Until Init
 * has registered the class, readers get a default and the two editing calls change nothing. Stored
 * data takes one of two forms, chosen by comparing the stream's version with eIndexedFormVersion.
 */
#include "selection/find_spec_element.h"

#include <memory>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "scene/path_index_table.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_find_spec_element_component;
KxOpElementClass* g_find_spec_class = nullptr;
std::unique_ptr<KxOpFindSpec> g_default_spec;

KxOpElement* CreateFindSpecElement() {
    return new KxOpFindSpecElement;
}

KxOpFindSpecElement* ElementOf(KxOpState* document) {
    if (!document || !g_find_spec_class) return nullptr;
    return dynamic_cast<KxOpFindSpecElement*>(document->GetElement(g_find_spec_class->index));
}

// Streams without a path table can carry only empty selections: every link is unknown to it.
const KxOaPathIndexTable& TableOf(const KxOpElementRWContext& context, KxOaPathIndexTable& empty) {
    return context.pathTable ? *context.pathTable : empty;
}

}  // namespace

// Whatever this starts is stopped by Term in reverse order, so a call added here needs its
// counterpart there.
void KxOpFindSpecElement::Init() {
    if (!KxUComponent::Init(&g_find_spec_element_component, "KxOpFindSpecElement")) return;
    KxOpElement::Init();
    KxOpAutoLock::Init();
    KxOpSelection::Init();
    g_find_spec_class = KxOpElementClass::Register("KxOpFindSpecElement", u"KxOpFindSpecElement", 0,
                                                   CreateFindSpecElement, 0, 3);
    g_default_spec = std::make_unique<KxOpFindSpec>();
}

void KxOpFindSpecElement::Term() {
    if (!KxUComponent::Term(&g_find_spec_element_component)) return;
    // The default specification holds a selection, so it is destroyed before KxOpSelection::Term.
    g_default_spec.reset();
    KxOpElementClass::Unregister(g_find_spec_class);
    g_find_spec_class = nullptr;
    KxOpSelection::Term();
    KxOpAutoLock::Term();
    KxOpElement::Term();
}

int32_t KxOpFindSpecElement::IsInitialised() {
    return g_find_spec_element_component.initCount;
}

KxOpElementClass* KxOpFindSpecElement::GetClass() {
    return g_find_spec_class;
}

const KxOpFindSpec& KxOpFindSpecElement::GetFindSpec(KxOpState* document) {
    if (KxOpFindSpecElement* element = ElementOf(document)) return element->m_spec;
    // Asked while the component is down, the answer is still a default specification.
    static const KxOpFindSpec fallback;
    // A reference to the shared default dies with Term; the function-local one lasts until the
    // program exits.
    return g_default_spec ? *g_default_spec : fallback;
}

bool KxOpFindSpecElement::SetFindSpec(KxOpState* document, const KxOpFindSpec& spec) {
    if (!document || !g_find_spec_class) return false;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_find_spec_class, document, 0, nullptr);
    if (!lock.GetRegistration()) return false;
    auto* element = dynamic_cast<KxOpFindSpecElement*>(
        document->GetElementForEdit(g_find_spec_class->index, lock.GetRegistration()));
    if (!element) return false;
    // A caller may pass back the reference GetFindSpec gave for this document, which can be this
    // very member.
    if (&element->m_spec != &spec) element->m_spec.Assign(spec);
    return true;
}

void KxOpFindSpecElement::ClearFindSpec(KxOpState* document) {
    // Leaving early avoids making an element only to clear it. It also covers a null document and
    // an unregistered class, for which ElementOf gives null.
    if (!ElementOf(document)) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_find_spec_class, document, 0, nullptr);
    if (!lock.GetRegistration()) return;
    auto* element = dynamic_cast<KxOpFindSpecElement*>(
        document->GetElementForEdit(g_find_spec_class->index, lock.GetRegistration()));
    if (element) element->m_spec.Clear();
}

void KxOpFindSpecElement::CopyFrom(const KxOpElement& other) {
    // The unchecked cast relies on the caller passing an element of this same class.
    m_spec.Assign(static_cast<const KxOpFindSpecElement&>(other).m_spec);
}

void KxOpFindSpecElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream& stream = *context.GetStream();
    if (stream.schemaVersion < eIndexedFormVersion) {
        m_spec.WriteLegacy(stream, nullptr);
        return;
    }
    // TableOf may return a reference to this local, so it has to outlive the call below.
    KxOaPathIndexTable empty;
    m_spec.WriteBinary(stream, TableOf(context, empty));
}

void KxOpFindSpecElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream& stream = *context.GetStream();
    // Data of version 35 is read as path lists resolved from the scene root, data of version 36
    // through the path table.
    if (stream.dataVersion < eIndexedFormVersion) {
        m_spec.ReadLegacy(stream, context.sceneRoot, nullptr);
        return;
    }
    KxOaPathIndexTable empty;
    m_spec.ReadBinary(stream, TableOf(context, empty));
}

void KxOpFindSpecElement::ApplyModelAction(KxOpModelAction& action) {
    // Only the locator refers to places in the scene; the conditions are left as they are.
    m_spec.GetLocator().OnModelAction(action);
}
