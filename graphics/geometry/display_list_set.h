#pragma once
#include <cstdint>

#include "graphics/opengl/context_watcher.h"
#include "runtime/api.h"

// A block of consecutive OpenGL display lists owned by one geometry, valid in the context that was
// current at Create until that context is reported lost. Its owner adds it to the context
// watcher's list. Calls that name no list of the set, or come from another owner, draw nothing
// and answer false, so that the caller draws without lists.
class KX_API KxOglDisplayListSet : public KxOglContextCache {
public:
    KxOglDisplayListSet() = default;
    KxOglDisplayListSet(const KxOglDisplayListSet&) = delete;
    KxOglDisplayListSet& operator=(const KxOglDisplayListSet&) = delete;

    // The names are forgotten, not deleted: the context that owned them is gone.
    void OnContextLost() override;
    ~KxOglDisplayListSet() override;

    // False, with count 0, when OpenGL gives no names.
    bool Create(int32_t count, int32_t owner);
    // Compiles list i until EndList; nothing for an i outside the set.
    void BeginList(int32_t i);
    void EndList();
    bool CallList(int32_t i, int32_t owner);
    int32_t GetCount() const { return m_count; }  // -1 before Create and after the context is lost
    uint32_t GetFirst() const { return m_first; }
    int32_t GetOwner() const { return m_owner; }

private:
    int32_t m_owner = 0;
    uint32_t m_first = 0;
    int32_t m_count = -1;
    bool m_compiling = false;
};
