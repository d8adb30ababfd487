#pragma once
#include <vector>

#include "runtime/vector.h"
#include "viewer/culling_hierarchy.h"

class KxOcDynamicGroup;

// Turns a flat list of shapes into a culling hierarchy: a static tree split top-down at planes
// through mean centres, or static leaves bulk-loaded into dynamic groups. Sets whose summed
// primitive count stays below the threshold become leaves. Boxes are snapshots taken by AddShape.
class KX_API KxOcHierarchyBuilder {
public:
    // One collected shape. Items lie in one array that splitting partitions in place, so every pass
    // over a set reads memory in order. The weight is the shape's primitiveCount when collected,
    // kept beside the box so that splitting never reads the shapes.
    struct Item {
        KxLBox3f bounds;
        KxOcShape* shape;
        uint32_t weight;
    };

    // Component "KxOcHierarchyBuilder" (initialises "KxUVector", "KxUPage" and "KxOcStaticBase").
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOcHierarchyBuilder(int32_t threshold);
    ~KxOcHierarchyBuilder();
    KxOcHierarchyBuilder(const KxOcHierarchyBuilder&) = delete;
    KxOcHierarchyBuilder& operator=(const KxOcHierarchyBuilder&) = delete;

    void AddShape(KxOcShape* shape);
    void Reset();  // empties the item list
    // A static group or leaf over every item, null without items; the items are released.
    KxOcStaticBase* BuildStatic();
    // Appends one static leaf per final set to out; the items are released.
    void BuildLeaves(KxUVoidPtrVector* out);
    // A dynamic root over nodes (traversables), fan-out at most 7; nodes is emptied.
    static KxOcDynamicGroup* BuildDynamicTree(KxUVoidPtrVector* nodes, int32_t fanOut);

    int32_t GetItemCount() const { return int32_t(m_items.size()); }

private:
    struct Set;

    Set WholeSet();  // the set over every item
    bool SplitSet(Set* set, Set* other);
    KxOcStaticBase* BuildStaticNode(const Set& set, int32_t depth);
    KxOcStaticLeaf* MakeLeaf(const Set& set);
    void ReleaseItems();

    std::vector<Item> m_items;
    std::vector<KxOcBaseTraversable*> m_leafShapes;  // scratch of MakeLeaf
    int32_t m_threshold;
};
