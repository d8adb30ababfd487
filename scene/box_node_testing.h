#pragma once
#include <cstddef>
#include <cstdint>

#include "math/box.h"
#include "scene/geometry.h"
#include "scene/node.h"

// A leaf with a box of its own, standing for geometry in tests of paths and boxes.
class KxOaTestBoxNode : public KxOaNode {
public:
    explicit KxOaTestBoxNode(const KxLBox3f& box) : m_box(box) {}
    size_t GetSize() const override { return sizeof(KxOaTestBoxNode); }
    void GetBoundingBox(KxLBox3f* out, uint32_t) override { *out = m_box; }
    void SetBox(const KxLBox3f& box) { m_box = box; }

private:
    KxLBox3f m_box;
};

// Geometry whose box is its estimate, as a geometry node has it before the graph pass makes its
// shapes (tests that give it shapes give them the same box).
class KxOaTestBoxGeometry : public KxOaExGeometry {
public:
    explicit KxOaTestBoxGeometry(const KxLBox3f& box) : m_box(box) {}
    size_t GetSize() const override { return sizeof(KxOaTestBoxGeometry); }
    void GetEstimate(KxLBox3f* out, uint32_t* count) override {
        *out = m_box;
        *count = 1;
    }

private:
    KxLBox3f m_box;
};
