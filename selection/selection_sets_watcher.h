#pragma once
#include <cstdint>

#include "kernel/state_watcher.h"
#include "runtime/api.h"

class KxOpKernel;
class KxOpSavedItemsDelta;
class KxOpStateEvent;
class KxUName;
struct KxOpUserPropertyChange;

// Keeps the document's search and zone sets current: a document change of the mask, a model
// placement, a property change, a model-tree change or a zone edit drops the cached results they
// can affect (firing the caches-invalidated event once per notice that dropped any), and a zone
// deleted by an edit leaves the zone sets that referenced it: rewritten without it, or removed
// when it was their only zone, both undoably. Before a save the root's zone sets compute their
// results, for the old forms that write them as explicit sets.
class KX_API KxOpSelectionSetsStateWatcher : public KxOpStateWatcher {
public:
    enum : uint32_t { eInvalidateMask = 0x34020008 };

    // Watching the kernel, its property-change event, the tree watcher's event (when the kernel
    // has one), the model placements and the zone element; invalidated is fired on the kernel.
    KxOpSelectionSetsStateWatcher(KxOpKernel* kernel, KxOpStateEvent* invalidated);
    ~KxOpSelectionSetsStateWatcher() override;

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                       int32_t channel) override;
    void NotifyObject(void* object, int32_t channel) override;

private:
    // Which evaluated sets lose their results.
    enum class Scope { eAll, eSearchesAffected, eTreeScoped, eZonesReferencing, eAllZones };
    struct Change;
    // Walks every set (folders included); true when one lost its result, the event then fired.
    bool Invalidate(const Change& change);
    void OnPlacementsChanged();
    void OnZonesChanged(const KxOpSavedItemsDelta* delta, uint32_t flags);
    bool IsPlacementsClass(const KxOpElementClass* elementClass) const;
    bool IsZoneClass(const KxOpElementClass* elementClass) const;

    KxOpKernel* m_kernel;
    KxOpStateEvent* m_invalidated;
    void* m_treeEvent = nullptr;
    KxUName* m_itemCategory;  // counted
};
