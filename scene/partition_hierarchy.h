#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "scene/graph_writer.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/hierarchy_builder.h"

// The hierarchy of a container partition: its children are the hierarchies of the child
// partitions, which stay theirs (they are pinned, so the delegate never deletes them).
class KX_API KxOaDelegateTraversable : public KxOcStaticGroup {
public:
    // count empty child slots
    explicit KxOaDelegateTraversable(int32_t count) { ResizeChildren(count); }
};

// The graph writer's builder of a partition build: every new core shape goes to a viewer
// hierarchy builder, which turns them into the culling hierarchy at the end.
class KX_API KxOaHierarchyBuilder : public KxOaGraphWriterBuilder {
public:
    // Sets of shapes below this summed primitive count become leaves.
    static constexpr int32_t kLeafThreshold = 1000;
    // The most children of a dynamic group.
    static constexpr int32_t kDynamicFanOut = 7;

    KxOaHierarchyBuilder() : m_builder(kLeafThreshold) {}
    ~KxOaHierarchyBuilder() override = default;

    void AddShape(KxOaCoreShape* shape) override;
    // The hierarchy over every shape added: a dynamic tree for the dynamic kind, a static one
    // otherwise; never a bare leaf and never null (no shapes give an empty group).
    KxOcTraversable* TakeHierarchy(uint32_t kind);
    int32_t GetShapeCount() const { return m_builder.GetItemCount(); }

private:
    KxOcHierarchyBuilder m_builder;
};
