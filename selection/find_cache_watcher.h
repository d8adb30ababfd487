#pragma once
#include <cstdint>

#include "kernel/state_watcher.h"
#include "runtime/api.h"

class KxOpKernel;

// Keeps the document's find cache in step: a document reset or scene change (0x30020000), or a
// change of the model placements and units, deletes it; a property change is applied to it level
// by level.
class KX_API KxOpFindCacheWatcher : public KxOpStateWatcher {
public:
    enum : uint32_t { eDeleteMask = 0x30020000 };

    // Watching the kernel from now on; the caller owns it.
    static KxOpFindCacheWatcher* Create(KxOpKernel* kernel);
    explicit KxOpFindCacheWatcher(KxOpKernel* kernel);

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyObject(void* object, int32_t channel) override;

private:
    void DeleteCache();

    KxOpKernel* m_kernel;
    int32_t m_busy = 0;
};
