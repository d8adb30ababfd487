#pragma once
#include <cstdint>

#include "geometry/geometry_piece.h"
#include "runtime/dict.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/partition.h"
#include "scene/type_registry.h"

class KxOglGeomRef;

// Every geometry piece's reference of the model tree at node, with the length unit of the nearest
// partition at or above it (unit: that above node, -1 for none); shared groups once (groups keeps
// the groups seen). Geometry attributes are never paged out: paged-out slots are passed over, not
// paged in.
template <typename Visit>
void KxOpZorForEachPieceReference(KxOaNode* node, KxUDict* groups, int32_t unit, const Visit& visit) {
    if (!node) return;
    if (node->IsPartition()) unit = int32_t(static_cast<const KxOaPartition*>(node)->GetLinearUnit());
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        if (node->IsPagedOutAt(i)) continue;
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (!attribute || !KxOaTypeIsKindOf(attribute->GetType(), KxOaExGeometryAttribute::GetClassType()))
            continue;
        KxOaGeometryPiece* piece = static_cast<KxOaExGeometryAttribute*>(attribute)->GetItem();
        if (piece && piece->geometryRef) visit(piece->geometryRef, unit);
    }
    if (!node->IsGroup()) return;
    void* seen = nullptr;
    if (groups->FindInt(uintptr_t(node), &seen)) return;
    groups->AddInt(uintptr_t(node), node);
    auto* group = static_cast<KxOaGroup*>(node);
    for (int32_t i = 0; i < group->GetChildCount(); ++i)
        KxOpZorForEachPieceReference(group->GetChild(i), groups, unit, visit);
}
