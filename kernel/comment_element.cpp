// The comment element: the comments of the current viewpoint, kept for the view watcher.
#include "kernel/comment_element.h"

#include "kernel/state.h"
#include "runtime/component.h"

namespace {

KxUComponent g_comment_element_component;
KxOpElementClass* g_commentClass = nullptr;
KxOpCommentList* g_emptyComments = nullptr;

KxOpElement* CreateCommentElement() {
    return new KxOpCommentElement;
}

KxOpCommentElement* ElementOf(KxOpState* document) {
    // The class index is available only between Init and Term. The cast yields null for a null
    // element or one of another type, so callers need a single check.
    if (!document || !g_commentClass) return nullptr;
    return dynamic_cast<KxOpCommentElement*>(document->GetElement(g_commentClass->index));
}

}  // namespace

void KxOpCommentElement::Init() {
    if (!KxUComponent::Init(&g_comment_element_component, "KxOpCommentElement")) return;
    // The base element and comment components come up before the class is registered and the empty
    // list is made; Term undoes these steps in reverse.
    KxOpElement::Init();
    KxOpComment::Init();
    g_commentClass = KxOpElementClass::Register("KxOpCommentElement", u"", 0, CreateCommentElement, 0, 3);
    g_emptyComments = new KxOpCommentList;
}

void KxOpCommentElement::Term() {
    if (!KxUComponent::Term(&g_comment_element_component)) return;
    delete g_emptyComments;
    // Once this is null, GetComments returns null where there is no element, so a pointer to the
    // empty list must not be kept past the last Term.
    g_emptyComments = nullptr;
    KxOpElementClass::Unregister(g_commentClass);
    g_commentClass = nullptr;
    KxOpComment::Term();
    KxOpElement::Term();
}

int32_t KxOpCommentElement::IsInitialised() {
    return g_comment_element_component.initCount;
}

KxOpElementClass* KxOpCommentElement::GetClass() {
    return g_commentClass;
}

void KxOpCommentElement::SetComments(KxOpCommentElement* element, const KxOpCommentList& list) {
    // Clearing the element's own list would destroy the source before it is copied.
    if (!element || &element->comments == &list) return;
    element->comments.Clear();
    element->comments.AppendCopies(list);
}

const KxOpCommentList* KxOpCommentElement::GetComments(KxOpState* document) {
    const KxOpCommentElement* element = ElementOf(document);
    return element ? &element->comments : g_emptyComments;
}

const char* KxOpCommentElement::GetOwner(KxOpState* document) {
    const KxOpCommentElement* element = ElementOf(document);
    // The text still belongs to the element, so the pointer must not outlive it or a change of
    // owner.
    return element ? element->owner.GetData() : nullptr;
}
