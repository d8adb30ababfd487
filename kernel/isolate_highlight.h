#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"
#include "viewer/visitor.h"

class KxOglAppearance;
class KxOpKernel;

// The process-wide ghost look of isolated views: colour (169/255 grey at start), transparency
// (0.7 at start) and whether the ghost appearances are to be made again (set at start).
KX_API KxLVec3f KxOpGetGhostColour();
KX_API double KxOpGetGhostTransparency();
// Sets the transparency and asks for the ghost appearances to be made again.
KX_API void KxOpSetGhostTransparency(double transparency);
KX_API bool KxOpIsGhostRefreshPending();

// Enters everything (the base's Enter) and visits every shape of a culling hierarchy and gives each fragment
// one run-time appearance index.
class KX_API IsolateHighlightAllVisitor : public KxOcVisitor {
public:
    explicit IsolateHighlightAllVisitor(uint32_t index) : m_index(index) {}
    void VisitShape(KxOcShape* shape) override;

private:
    uint32_t m_index;
};

// The ghost appearance of one document in a run-time appearance slot of its primary viewer: made
// in the first free slot (0, registering nothing, when none is free; -1 without a primary viewer)
// and cleared from it when the highlight goes.
class KX_API KxOpIsolateHighlight {
public:
    explicit KxOpIsolateHighlight(KxOpKernel* kernel);
    ~KxOpIsolateHighlight();
    KxOpIsolateHighlight(const KxOpIsolateHighlight&) = delete;
    KxOpIsolateHighlight& operator=(const KxOpIsolateHighlight&) = delete;

    // A new ghost appearance from the current ghost look in the slot; the request is then done.
    void RefreshGhost();
    // Every fragment of the current scene takes the run-time appearance index (the ghost slot
    // ghosts the whole model, 0 gives each its own appearance back), after a refresh when one was
    // asked for.
    void ApplyToAll(uint32_t index);

    int32_t GetGhostSlot() const { return m_slot; }
    bool IsApplied() const { return m_applied != 0; }

private:
    static KxOglAppearance* NewGhostAppearance();

    KxOpKernel* m_kernel;
    uint8_t m_applied = 0;
    int32_t m_slot = -1;
};
