#pragma once
// Triangle meshes for the tests of the triangle algorithms and the strip output, filled through the
// real builder (points welded by the dictionary, topology built by Finish).
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "geometry/mesh_builder.h"
#include "geometry/tri_mesh.h"

struct KxOgTestTriangle {
    KxLVec3f a, b, c;
    std::array<uint32_t, 3> colours = {0, 0, 0};  // all 0: no colours
};
using KxOgTestTriangles = std::vector<KxOgTestTriangle>;

inline void KxOgTestBuildTriMesh(KxOgTriMesh* mesh, const KxOgTestTriangles& triangles) {
    KxOgTriMeshBuilder builder(false, 0);
    builder.Begin(mesh, 0);
    for (const KxOgTestTriangle& t : triangles) {
        builder.AddTriangle(t.a, t.b, t.c);
        if (t.colours != std::array<uint32_t, 3>{0, 0, 0})
            builder.SetTriangleColours(t.colours[0], t.colours[1], t.colours[2]);
    }
    builder.Finish(true);
}

inline KxOgTestTriangle KxOgTestReversed(const KxOgTestTriangle& t) {
    return {t.c, t.b, t.a, {t.colours[2], t.colours[1], t.colours[0]}};
}

// The unit cube, every face counter-clockwise seen from outside, two triangles a face, in the
// order bottom, top, front (y = 0), back, left (x = 0), right.
inline KxOgTestTriangles KxOgTestCube() {
    const auto v = [](double x, double y, double z) { return KxLVec3f{x, y, z}; };
    return {{v(0, 0, 0), v(0, 1, 0), v(1, 1, 0)}, {v(0, 0, 0), v(1, 1, 0), v(1, 0, 0)},
            {v(0, 0, 1), v(1, 0, 1), v(1, 1, 1)}, {v(0, 0, 1), v(1, 1, 1), v(0, 1, 1)},
            {v(0, 0, 0), v(1, 0, 0), v(1, 0, 1)}, {v(0, 0, 0), v(1, 0, 1), v(0, 0, 1)},
            {v(0, 1, 0), v(0, 1, 1), v(1, 1, 1)}, {v(0, 1, 0), v(1, 1, 1), v(1, 1, 0)},
            {v(0, 0, 0), v(0, 0, 1), v(0, 1, 1)}, {v(0, 0, 0), v(0, 1, 1), v(0, 1, 0)},
            {v(1, 0, 0), v(1, 1, 0), v(1, 1, 1)}, {v(1, 0, 0), v(1, 1, 1), v(1, 0, 1)}};
}

// A tetrahedron with outward faces, moved by an offset.
inline KxOgTestTriangles KxOgTestTetrahedron(const KxLVec3f& at) {
    const auto v = [&](double x, double y, double z) { return KxLVec3f{at.x + x, at.y + y, at.z + z}; };
    return {{v(0, 0, 0), v(0, 1, 0), v(1, 0, 0)},
            {v(0, 0, 0), v(1, 0, 0), v(0, 0, 1)},
            {v(1, 0, 0), v(0, 1, 0), v(0, 0, 1)},
            {v(0, 0, 0), v(0, 0, 1), v(0, 1, 0)}};
}

// A disc of n triangles around a centre in the plane z = height, counter-clockwise seen from +z.
inline KxOgTestTriangles KxOgTestDisc(int32_t n, const KxLVec3f& centre, double radius) {
    KxOgTestTriangles disc;
    const auto rim = [&](int32_t i) {
        const double angle = 2 * M_PI * double(i % n) / double(n);
        return KxLVec3f{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle), centre.z};
    };
    for (int32_t i = 0; i < n; ++i) disc.push_back({centre, rim(i), rim(i + 1)});
    return disc;
}

// A closed cylinder of n sides, radius 1, from z = -1 to z = 1, faces outward.
inline KxOgTestTriangles KxOgTestCylinder(int32_t n) {
    KxOgTestTriangles cylinder = KxOgTestDisc(n, {0, 0, 1}, 1);
    for (const KxOgTestTriangle& t : KxOgTestDisc(n, {0, 0, -1}, 1)) cylinder.push_back(KxOgTestReversed(t));
    for (int32_t i = 0; i < n; ++i) {
        const KxLVec3f b0 = cylinder[size_t(i)].b;
        const KxLVec3f b1 = cylinder[size_t(i)].c;
        const KxLVec3f a0{b0.x, b0.y, -1}, a1{b1.x, b1.y, -1};
        cylinder.push_back({a0, a1, b1});
        cylinder.push_back({a0, b1, b0});
    }
    return cylinder;
}

// A grid of quads of size 1 in the plane z = 0, each quad as two counter-clockwise triangles.
inline KxOgTestTriangles KxOgTestGrid(int32_t columns, int32_t rows) {
    KxOgTestTriangles grid;
    for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < columns; ++i) {
            const KxLVec3f p00{double(i), double(j), 0}, p10{double(i + 1), double(j), 0};
            const KxLVec3f p11{double(i + 1), double(j + 1), 0}, p01{double(i), double(j + 1), 0};
            grid.push_back({p00, p10, p11});
            grid.push_back({p00, p11, p01});
        }
    }
    return grid;
}

// The live triangles as point triples turned so that the smallest point comes first (the winding
// kept), sorted.
inline std::vector<std::array<int32_t, 3>> KxOgTestCanonical(std::vector<std::array<int32_t, 3>> triangles) {
    for (std::array<int32_t, 3>& t : triangles)
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

inline std::vector<std::array<int32_t, 3>> KxOgTestLiveTriangles(const KxOgTriMesh& mesh) {
    std::vector<std::array<int32_t, 3>> triangles;
    for (int32_t t = mesh.liveHead; t != -1; t = mesh.NextLive(t))
        triangles.push_back({mesh.PointOf(t, 0), mesh.PointOf(t, 1), mesh.PointOf(t, 2)});
    return KxOgTestCanonical(triangles);
}
