#pragma once
#include <cstdint>

#include "geometry/incidence_mesh.h"
#include "runtime/vector.h"

// The mesh outputs stream corner numbers to the first callback and close every polyline or strip
// with the second.
using KxOgMeshVertexCallback = void (*)(int32_t corner, void* userData);
using KxOgMeshStripEndCallback = void (*)(void* userData);

struct KxOgMeshAlgContext;
// Equality of two corners or two entities under the context's keys.
using KxOgMeshKeyEqual = bool (*)(const KxOgMeshAlgContext* context, int32_t a, int32_t b);

// The working record of the mesh algorithms: which attributes take part in corner and entity
// equality. PrepareKeys rebuilds it from the mesh, so attributes added between calls count.
struct KX_API KxOgMeshAlgContext {
    explicit KxOgMeshAlgContext(KxOgIncidenceMesh* target) : mesh(target) {}

    void PrepareKeys();
    // True without an equality, as every algorithm treats "no keys".
    bool CornersMatch(int32_t a, int32_t b) const { return !cornerEqual || cornerEqual(this, a, b); }
    bool EntitiesMatch(int32_t a, int32_t b) const { return !entityEqual || entityEqual(this, a, b); }
    // Gives eATTR_VERTEX_ID one number per corner of the live entities: corners at one point that
    // match share a number; vertexIdCount becomes the number of numbers. Run after PrepareKeys.
    void NumberCorners();

    KxOgIncidenceMesh* mesh;
    KxUIntVector cornerKeys;
    KxUIntVector entityKeys;
    KxOgMeshKeyEqual cornerEqual = nullptr;
    KxOgMeshKeyEqual entityEqual = nullptr;
};
