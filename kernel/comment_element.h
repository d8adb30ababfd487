#pragma once
#include <cstdint>

#include "kernel/comment.h"
#include "kernel/element.h"
#include "runtime/string.h"

class KxOpState;

// The comments shown for one viewpoint, filled and written back by the view watcher that names
// itself as the owner. The element is never stored, copied or undone: its class is neither saved
// nor undoable, and CopyFrom, Write and Read do nothing.
class KX_API KxOpCommentElement : public KxOpElement {
public:
    // The component "KxOpCommentElement": the class "KxOpCommentElement" (flags 0, bit 0, kind 3)
    // and the shared empty list.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpCommentElement; }
    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext&, int32_t) override {}
    void Read(KxOpElementReadContext&, int32_t) override {}

    // The element's comments become copies of the list's; owner, view kind and index stay.
    static void SetComments(KxOpCommentElement* element, const KxOpCommentList& list);
    // The document's element's comments, or the shared empty list (null while the component is
    // down) when the document has no such element.
    static const KxOpCommentList* GetComments(KxOpState* document);
    static const char* GetOwner(KxOpState* document);  // null without an element or owner

    KxUString8 owner;      // the module that filled the element
    int32_t viewKind = 0;  // the kind of the saved item whose comments are shown
    int32_t currentIndex = 0;
    KxOpCommentList comments;
};
