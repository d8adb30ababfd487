#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/state_event.h"
#include "kernel/state_watcher.h"
#include "runtime/api.h"
#include "selection/selection_tree.h"

// The kernel's registered selection-tree interfaces: one per selection-tree plug-in, made again
// whenever the document is reset (0x20000). A structure or selection change of one of them is
// passed on as this object's event, during which GetReportedInterface names it.
class KX_API KxOpSelectionTreeInterfaceWatcher : public KxOpStateWatcher,
                                                 public KxOpSelectionTreeOwner,
                                                 public KxOpStateEvent {
public:
    // The component "KxOpSelectionTreeInterfaceWatcher": watchers and the tree plug-in module.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    enum : uint32_t { eRebuildMask = 0x20000 };

    explicit KxOpSelectionTreeInterfaceWatcher(KxOpState* kernel);
    ~KxOpSelectionTreeInterfaceWatcher() override;

    void Notify(uint32_t flags, int32_t channel) override;
    void OnTreeChanged(uint32_t flags, KxOpSelectionTreeInterface* tree, uint32_t extra) override;

    int32_t GetInterfaceCount() const { return int32_t(m_interfaces.size()); }
    KxOpSelectionTreeInterface* GetInterface(int32_t index) const;  // null outside the list
    // The interface of the plug-in with that name; null when none has it.
    KxOpSelectionTreeInterface* FindInterface(const char* pluginName) const;
    KxOpSelectionTreeInterface* GetReportedInterface() const { return m_reported; }

private:
    void Rebuild();

    std::vector<std::unique_ptr<KxOpSelectionTreeInterface>> m_interfaces;
    KxOpSelectionTreeInterface* m_reported = nullptr;
};
