#pragma once
#include <cstdint>

#include "kernel/state_event.h"
#include "kernel/state_watcher.h"

class KxOpSavedItem;

// Which saved item of a document is current, and which animation: the document's user interface
// selects through it and the animation controller compares with it. The items are not owned;
// a reset of the document forgets both, since the saved items they point into are gone.
class KX_API KxOpViewWatcher : public KxOpStateEvent, public KxOpStateWatcher {
public:
    enum : uint32_t { eWatchMask = 0x20900 };

    // The component "KxOpViewWatcher"; it brings up the state watchers.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpViewWatcher(KxOpState* document);
    ~KxOpViewWatcher() override;

    void Notify(uint32_t flags, int32_t channel) override;

    KxOpSavedItem* GetCurrentItem() const { return m_currentItem; }
    KxOpSavedItem* GetCurrentAnimation() const { return m_currentAnimation; }
    void SetCurrentItem(KxOpSavedItem* item) { m_currentItem = item; }
    void SetCurrentAnimation(KxOpSavedItem* animation) { m_currentAnimation = animation; }
    bool IsSuppressed() const { return m_suppress > 0; }

private:
    int32_t m_suppress = 0;
    KxOpSavedItem* m_currentItem = nullptr;
    KxOpSavedItem* m_currentAnimation = nullptr;
};
