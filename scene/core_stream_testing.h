#pragma once
#include <cstdint>
#include <vector>

#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"

namespace scene_test {

// A partition of a kind over geometry nodes in groups of ten, each with a piece of its own in a
// grid (every third one taller), its hierarchy built by the partition. Its shapes are listed in
// leaf order, as a partition's writer numbers them: the order of the fragments the partition
// keeps when its tree is put aside.
class CoreStreamGrid {
public:
    CoreStreamGrid(uint32_t kind, int32_t nodes) : partition(new KxOaPartition(kind)) {
        partition->AddRef();
        KxOaExGroup* row = nullptr;
        for (int32_t i = 0; i < nodes; ++i) {
            if (i % 10 == 0) {
                row = new KxOaExGroup;
                partition->AddChild(row);
            }
            auto* reference = new KxOglGeomRef;
            const float x = float(2 * (i % 10)), y = float(3 * (i / 10));
            const float box[6] = {x, y, 0, x + 1, y + 1 + 0.5f * float(i % 3), 1};
            for (int32_t k = 0; k < 6; ++k) reference->box[k] = box[k];
            auto* attribute = new KxOaExGeometryAttribute;
            attribute->SetItem(new KxOaGeometryPiece(reference, 12, 0, 1));
            auto* node = new KxOaExGeometry;
            node->AddAttribute(attribute);
            row->AddChild(node);
        }
        built = partition->BuildHierarchy(0, nullptr, nullptr);
        for (KxOaInstanceLink* own = partition->GetFirstLink(); own; own = own->nextInstance)
            for (KxOaLeafIterator leaves(own); leaves.current; leaves.Next())
                if (const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(leaves.current))
                    for (int32_t k = 0; k < geometry->shapes.GetLength(); ++k)
                        shapes.push_back(geometry->shapes.GetAt(k));
    }
    ~CoreStreamGrid() { KxOaBase::Release(partition); }
    CoreStreamGrid(const CoreStreamGrid&) = delete;
    CoreStreamGrid& operator=(const CoreStreamGrid&) = delete;

    KxOaPartition* partition;
    int32_t built = 0;
    std::vector<KxOaCoreShape*> shapes;
};

}  // namespace scene_test
