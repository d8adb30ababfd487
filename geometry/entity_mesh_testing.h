#pragma once
#include <initializer_list>

#include "geometry/entity_mesh.h"

// Fills a mesh the way a builder does: every corner of its own, corner i naming pointOfCorner[i],
// entity e made of corners e * n .. e * n + n - 1.
inline void KxOgTestFillMesh(KxOgEntityMesh* mesh, std::initializer_list<KxLVec3f> coordinates,
                             std::initializer_list<int32_t> pointOfCorner) {
    const int32_t corners = int32_t(pointOfCorner.size());
    mesh->points.Allocate(int32_t(coordinates.size()), coordinates.begin(), false, false);
    mesh->cornerPoints.Allocate(corners, pointOfCorner.begin(), false, false);
    mesh->entityCorners.Allocate(corners / mesh->cornersPerEntity, nullptr, false, false);
    for (int32_t c = 0; c < corners; ++c) mesh->entityCorners.As<int32_t>()[c] = c;
}

// The live list from its head, as a vector of entity numbers.
inline std::vector<int32_t> KxOgTestLiveList(const KxOgEntityMesh& mesh) {
    std::vector<int32_t> live;
    for (int32_t e = mesh.liveHead; e != -1 && live.size() <= size_t(mesh.GetEntityCount());
         e = mesh.NextLive(e))
        live.push_back(e);
    return live;
}
