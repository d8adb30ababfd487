#pragma once
#include <cstdint>

#include "kernel/state_watcher.h"
#include "selection/property_plugin.h"

class KxOpKernel;
struct KxOpUserPropertyChange;

// Shows an occurrence's hyperlinks as the user overrode them, in the category of the URL
// attribute: the override's entries where the document has one, else the node's own. One of the
// built-in plug-ins; while it exists it is the process-wide hyperlink plug-in.
class KX_API KxOpHyperlinksPropertyPlugin : public KxOpPropertyPlugin2 {
public:
    enum : uint32_t { eCapabilities = 0x100001A };
    enum : int32_t { eId = 1 };
    // The category's internal name: the URL attribute's type.
    static constexpr const char* kCategoryName = "KxOaExURLAttribute";

    KxOpHyperlinksPropertyPlugin();
    ~KxOpHyperlinksPropertyPlugin() override;

    static KxOpHyperlinksPropertyPlugin* Get();  // null while none exists
    // 0 while the element's component is down or the document has no element; else whether it
    // overrides the occurrence.
    static bool HasOverride(KxOaInstanceLink* path, KxOpState* state);

    void GetCategoryInternalName(KxUString8* out) override;
    // The user name of the attribute class "KxOaURLAttribute".
    void GetCategoryUserName(KxUString* out) override;
    bool AppliesToImpl(KxOaInstanceLink* path, KxOpState* state, int32_t displayMask) override;
    void GetPropertiesImpl(KxOaPropertyVector* out, int32_t displayMask, KxOaAttribute* attribute,
                           KxOaInstanceLink* path, KxOpState* state) override;
    // Publishes the change on the document.
    void NotifyChange(KxOpState* state, const KxOpUserPropertyChange& change);
};

// Tells property displays of every change of the document's hyperlink overrides, while the
// hyperlink plug-in exists. The delta it hears is the one that undoes the change: its kind 3
// follows a new override (kind 2 published), 5 a replaced one (1), 1 a removed one (0); a change
// of the whole element, or of a node key, is published as document-wide (3) without a path.
class KX_API KxOpHyperlinksStateWatcher : public KxOpStateWatcher {
public:
    explicit KxOpHyperlinksStateWatcher(KxOpKernel* kernel);

    void Notify(uint32_t, int32_t) override {}
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                       int32_t channel) override;

private:
    void Publish(void* path, int32_t kind);

    KxOpKernel* m_kernel;
};
