#include "selection/selection_element.h"

#include "kernel/element_context.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "scene/path_index_table.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_selection_element_component;
KxOpElementClass* g_selection_class;

KxOpElement* CreateSelectionElement() {
    return new KxOpSelectionElement;
}

// Streams without a path table can carry only empty selections: every link is unknown to it.
const KxOaPathIndexTable& TableOf(const KxOpElementRWContext& context, KxOaPathIndexTable& empty) {
    return context.pathTable ? *context.pathTable : empty;
}

}  // namespace

void KxOpSelectionElement::Init() {
    if (!KxUComponent::Init(&g_selection_element_component, "KxOpSelectionElement")) return;
    KxOpElement::Init();
    KxOpSelection::Init();
    g_selection_class = KxOpElementClass::Register("KxOpSelectionElement", u"", eClassFlags,
                                                   CreateSelectionElement, eNotifyBit, 0);
}

void KxOpSelectionElement::Term() {
    if (!KxUComponent::Term(&g_selection_element_component)) return;
    KxOpElementClass::Unregister(g_selection_class);
    g_selection_class = nullptr;
    KxOpSelection::Term();
    KxOpElement::Term();
}

int32_t KxOpSelectionElement::IsInitialised() {
    return g_selection_element_component.initCount;
}

KxOpElementClass* KxOpSelectionElement::GetClass() {
    return g_selection_class;
}

KxOpSelection* KxOpSelectionElement::Find(KxOpState* document) {
    if (!document || !g_selection_class) return nullptr;
    auto* element = dynamic_cast<KxOpSelectionElement*>(document->GetElement(g_selection_class->index));
    return element ? &element->m_selection : nullptr;
}

void KxOpSelectionElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpSelectionElement&>(other);
    m_pathText.Assign(source.m_pathText.GetData());
    m_selection.Assign(source.m_selection);
}

void KxOpSelectionElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream* stream = context.GetStream();
    KxOaPathIndexTable empty;
    m_selection.WriteIndexed(*stream, TableOf(context, empty));
    stream->WriteWideString(m_pathText.GetData());
}

void KxOpSelectionElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    KxOaPathIndexTable empty;
    m_selection.ReadIndexed(*stream, TableOf(context, empty));
    stream->ReadWideString(m_pathText);
}

void KxOpSelectionElement::ApplyModelAction(KxOpModelAction& action) {
    m_selection.FilterByAction(action);
}
