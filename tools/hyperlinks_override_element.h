#pragma once
#include <cstdint>

#include "kernel/path_dict_element.h"
#include "scene/path_void_ptr_dict.h"
#include "scene/url_attribute.h"

class KxOaInstanceLink;
class KxOpKernel;
class KxOpState;

// One override of an occurrence's hyperlinks: its own entries (empty hides the node's links) and
// one word that is always 0. Its stream form is the URL attribute's entry list.
struct KX_API KxOpHyperlinkList {
    KxOpHyperlinkList() = default;
    KxOpHyperlinkList(const KxOpHyperlinkList&) = delete;
    KxOpHyperlinkList& operator=(const KxOpHyperlinkList&) = delete;

    // Each entry copied: texts and points, the category shared with one more reference.
    static void CopyEntries(const KxOaURLEntryVector& from, KxOaURLEntryVector* to);
    static KxOpHyperlinkList* Make(const KxOaURLEntryVector& entries);  // a deep copy

    KxOaURLEntryVector entries;
    uint32_t extra = 0;
};

// Owns, copies and streams the lists of the override element. A list read in part keeps what
// was read before the stream's error.
class KX_API KxOpHyperlinksOverrideElementProtocol final : public KxOaPathVoidPtrDictOwner {
public:
    static KxOpHyperlinksOverrideElementProtocol* Get();  // null while the component is down

    void Release(void* value) override;
    void WriteValue(KxUWriteStream* stream, void* value) override;
    void* ReadValue(KxUReadStream* stream) override;
    bool IsFiltering(void*, void*, void*) override { return false; }
    bool Accept(void*, void*) override { return false; }
    void* Clone(void* value) override;
    virtual ~KxOpHyperlinksOverrideElementProtocol() = default;
};

// The user's replacements of the hyperlinks of occurrences, kept apart from the model: an
// override with an empty list hides the node's own links, no override lets them show. Undoable
// and saved with documents through the path-dictionary element; made on the first override.
//
// Component "KxOpHyperlinksOverrideElement": the resources, the element module and
// "KxOpPathDictElement", the class, the protocol and the hyperlink plug-in's creator in the
// plug-in registry.
class KX_API KxOpHyperlinksOverrideElement : public KxOpPathDictElement {
public:
    static constexpr const char* kClassName = "KxOpHyperlinksOverrideElement";
    enum : int32_t { eClassFlags = 37683 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();  // null while the component is down
    static KxOpHyperlinksOverrideElement* Find(KxOpState* document);

    KxOpHyperlinksOverrideElement() : KxOpPathDictElement(KxOpHyperlinksOverrideElementProtocol::Get()) {}

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpHyperlinksOverrideElement; }

    const KxOpHyperlinkList* FindList(const KxOaInstanceLink* link) const;  // null when none

    // Every operation does nothing for a null path. Each change is undoable.
    // A copy of the entries becomes the occurrence's override.
    static void SetLinks(KxOpKernel* document, KxOaInstanceLink* path, const KxOaURLEntryVector& entries);
    // A node with links of its own gets an empty override; any other occurrence loses its
    // override.
    static void ClearLinks(KxOpKernel* document, KxOaInstanceLink* path);
    // The override's entries; else, with fallBack, the node's own; else null.
    static const KxOaURLEntryVector* GetLinks(KxOpKernel* document, KxOaInstanceLink* path, bool fallBack);
    // Only while the element is marked changed: the override goes, and the one the model's file
    // stored for the occurrence, if any, comes back.
    static void RevertLinks(KxOpKernel* document, KxOaInstanceLink* path);
    // The element made again from the models' files, its changed mark cleared; 0 when refused.
    static int32_t Reset(KxOpKernel* document);

    // The node's own hyperlinks; null when it has none.
    static KxOaExURLAttribute* OwnLinks(const KxOaInstanceLink* path);
};
