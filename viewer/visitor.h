#pragma once
#include "viewer/culling_hierarchy.h"

// A walk over a culling hierarchy through the nodes' Accept. Enter sees every node before its
// content and may skip that content; Leave ends the node and its answer becomes Accept's result;
// VisitShape sees every shape of the leaves entered. The two caller arguments of Accept reach
// Enter unchanged.
class KX_API KxOcVisitor {
public:
    virtual ~KxOcVisitor();
    // Non-zero skips the node's children (the node is still left).
    virtual int32_t Enter(KxOcTraversable* node, uint32_t flags, void* data);
    virtual int32_t Leave(KxOcTraversable* node);
    virtual void VisitShape(KxOcShape* shape);

    // A visitor that wants only what overlaps a region names it. The walk then enters no child
    // whose box misses the region, and hands VisitShape exactly the shapes whose boxes overlap it
    // (as KxLBox3fOverlaps decides), mostly from the boxes kept beside the child lists, so that the
    // shapes left out are never loaded. Enter still sees nodes just outside it (the kept boxes are
    // rounded outward) and makes its own test.
    void SetRegion(const KxLBox3f& region) {
        m_region = KxOcMakeRegion(region);
        m_hasRegion = true;
    }
    void ClearRegion() { m_hasRegion = false; }
    const KxOcRegion* GetRegion() const { return m_hasRegion ? &m_region : nullptr; }

private:
    KxOcRegion m_region{};
    bool m_hasRegion = false;
};
