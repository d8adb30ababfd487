#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/memory.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/dynamic_group.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/visitor.h"

// Brings the hierarchy modules up for one test or benchmark and down again. Nodes and shapes
// live in the engine allocator, so what a test leaves allocated shows as Leaked().
class KxTestCullingScope {
public:
    KxTestCullingScope() {
        KxOcHierarchyBuilder::Init();
        KxOcDynamicGroup::Init();
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    ~KxTestCullingScope() {
        KxOcDynamicGroup::Term();
        KxOcHierarchyBuilder::Term();
    }
    KxTestCullingScope(const KxTestCullingScope&) = delete;
    KxTestCullingScope& operator=(const KxTestCullingScope&) = delete;

    int64_t Leaked() const { return int64_t(KxUMemory::GetAllocatedBytes() - m_allocated); }

private:
    uint64_t m_allocated;
};

inline KxLBox3f KxTestBox(double x0, double y0, double z0, double x1, double y1, double z1) {
    return {{x0, y0, z0}, {x1, y1, z1}};
}

inline KxLBox3f KxTestCubeAt(double x, double y, double z, double size = 1.0) {
    return KxTestBox(x, y, z, x + size, y + size, z + size);
}

// A shape that is nothing but a box; Update clears the change bits it is given.
class KxTestBoxShape : public KxOcShape {
public:
    explicit KxTestBoxShape(const KxLBox3f& box) : m_box(box) {}
    ~KxTestBoxShape() override {
        if (destroyed) ++*destroyed;
    }

    void GetBounds(KxLBox3f* box) const override { *box = m_box; }
    void Update(uint32_t changes) override { flags &= ~(changes & eDirtyMask); }
    // The box moves; the hierarchy hears of it through MarkDirty (1).
    void Move(const KxLBox3f& box) {
        m_box = box;
        MarkDirty(eBoundsDirty);
    }

    int32_t* destroyed = nullptr;  // counted up by the destructor when set

private:
    KxLBox3f m_box;
};

inline KxTestBoxShape* KxTestMakeShape(const KxLBox3f& box, uint32_t primitives = 1, uint32_t kind = 1) {
    KxTestBoxShape* shape = new KxTestBoxShape(box);
    shape->primitiveCount = primitives;
    shape->SetKindBits(kind);
    return shape;
}

// A traversable that records every MarkDirty it receives, as a sensor does.
class KxTestSensor : public KxOcTraversable {
public:
    void MarkDirty(uint32_t mask) override { marks.push_back(mask); }
    void Update(uint32_t) override { flags &= ~eDirtyMask; }

    std::vector<uint32_t> marks;
};

// Counts every node entered and collects every shape reached.
class KxTestCollectVisitor : public KxOcVisitor {
public:
    int32_t Enter(KxOcTraversable*, uint32_t, void*) override {
        ++entered;
        return 0;
    }
    void VisitShape(KxOcShape* shape) override { shapes.push_back(shape); }

    int32_t entered = 0;
    std::vector<KxOcShape*> shapes;
};

// The shapes whose boxes overlap a query box; subtrees whose box misses it are skipped.
class KxTestBoxQueryVisitor : public KxOcVisitor {
public:
    explicit KxTestBoxQueryVisitor(const KxLBox3f& query) : m_query(query) {}

    int32_t Enter(KxOcTraversable* node, uint32_t, void*) override {
        return KxLBox3fOverlaps(&node->bounds, &m_query) ? 0 : 1;
    }
    void VisitShape(KxOcShape* shape) override {
        KxLBox3f box;
        shape->GetBounds(&box);
        if (KxLBox3fOverlaps(&box, &m_query)) found.push_back(shape);
    }

    std::vector<KxOcShape*> found;

private:
    KxLBox3f m_query;
};

// Whether every node's box below node holds each child's box (empty children aside).
inline bool KxTestBoxesNest(KxOcTraversable* node) {
    KxOcBaseTraversable** children = nullptr;
    const int32_t count = node->GetChildren(&children);
    for (int32_t i = 0; i < count; ++i) {
        KxLBox3f box;
        children[i]->GetNodeBounds(&box);
        if (!KxLBox3fIsEmpty(&box) && !KxLBox3fContainsBox(&node->bounds, &box)) return false;
        if (!children[i]->IsShape() && !KxTestBoxesNest(static_cast<KxOcTraversable*>(children[i])))
            return false;
    }
    return true;
}

// Small boxes spread through a cube of the given side, from a seeded generator.
inline std::vector<KxLBox3f> KxTestScatteredBoxes(int32_t count, double side, double boxSize, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, side - boxSize);
    std::vector<KxLBox3f> boxes;
    boxes.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const double x = position(random);
        const double y = position(random);
        const double z = position(random);
        boxes.push_back(KxTestCubeAt(x, y, z, boxSize));
    }
    return boxes;
}
