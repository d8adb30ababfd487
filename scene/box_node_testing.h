#pragma once
#include <cstddef>
#include <cstdint>

#include "math/box.h"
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
