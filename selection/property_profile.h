#pragma once
#include <cstdint>

#include "kernel/state_watcher.h"
#include "runtime/api.h"

class KxOpKernel;

// The developer options of what property nodes show. Component "KxOpProfileProps": the global
// options "interface.developer.show_properties" and "interface.developer.show_property_internal_names"
// (both off by default) and the text of "interface.developer"; the last stop removes them.
class KX_API KxOpProfileProps {
public:
    enum : int32_t { eUserMask = 8, eDeveloperMask = 14, eFullMask = 15 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The display mask of nodes that do not show internals by construction.
    static int32_t GetProfileMask();
};

// Announces through the document's property-change event what a change of the profile or of
// the node overrides does to every property node: a new profile mask changes all categories, a
// node-override change the item category. Component "KxOpProfileStateWatcher".
class KX_API KxOpProfileStateWatcher : public KxOpStateWatcher {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpProfileStateWatcher(KxOpKernel* kernel);

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;

private:
    KxOpKernel* m_kernel;
    int32_t m_lastMask;
};
