#pragma once
#include "geometry/incidence_mesh.h"

// A mesh of triangles; corner positions run 0, 1, 2 and edge k joins positions k and (k + 1) mod 3.
class KX_API KxOgTriMesh : public KxOgIncidenceMesh {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOgTriMesh();
    void EmitGroup(KxOgMeshGroupContext* context) override;

    void Reset();
    void Assign(const KxOgTriMesh& other);  // the incidence arrays too

    void LinkCorner(int32_t triangle, int32_t position) { KxOgIncidenceMesh::LinkCorner(triangle, position); }
    void UnlinkCorner(int32_t triangle, int32_t position) {
        KxOgIncidenceMesh::UnlinkCorner(triangle, position);
    }
    void RemoveTriangle(int32_t triangle) { RemoveEntity(triangle); }
    // The triangle's three points (PointOf each), so that a walk looks at its corners once; and
    // the position of a point among them as FindCorner gives it.
    void GetPoints(int32_t triangle, int32_t points[3]) const {
        for (int32_t k = 0; k < 3; ++k) points[k] = PointOf(triangle, k);
    }
    static int32_t PositionIn(const int32_t points[3], int32_t point) {
        return points[0] == point ? 0 : points[1] == point ? 1 : points[2] == point ? 2 : -1;
    }

    // The first triangle in a's incidence list that also uses b, or -1.
    int32_t FindTriangleWithEdge(int32_t a, int32_t b) const;
    // The triangle after this one in a's incidence list that also uses b, or -1.
    int32_t NextTriangleWithEdge(int32_t triangle, int32_t a, int32_t b) const;
    static int32_t EdgeIndex(int32_t i, int32_t j);
    // True when u uses the edge from t's position p to p + 1, running it the other way.
    bool HasOppositeNeighbour(int32_t t, int32_t p, int32_t u) const;
    // The only triangle other than t using both points, or -1 when none or several do.
    int32_t OnlyOtherTriangleWithEdge(int32_t t, int32_t a, int32_t b) const;
    void Flip(int32_t triangle);  // swaps positions 0 and 2 with their incidence links
    bool IsClosedManifold() const;
    double GetArea() const;

private:
    // The first triangle using both points, walking a's list from x and b's list from y in turn.
    int32_t FirstSharedFrom(int32_t x, int32_t a, int32_t y, int32_t b) const;
};

// The triangles using the edge from position p to p + 1 of a starting triangle.
class KX_API KxOgTriEdgeIterator {
public:
    KxOgTriEdgeIterator(const KxOgTriMesh* mesh, int32_t triangle, int32_t position);
    int32_t Get() const { return m_triangle; }  // -1 at the end
    int32_t Next();

private:
    const KxOgTriMesh* m_mesh;
    int32_t m_a;
    int32_t m_b;
    int32_t m_triangle;
};

// Walks around a point q across triangle edges that exactly two triangles share.
class KX_API KxOgTriFanWalker {
public:
    KxOgTriFanWalker(const KxOgTriMesh* mesh, int32_t triangle, int32_t point)
        : m_mesh(mesh), m_triangle(triangle), m_point(point) {}
    int32_t Get() const { return m_triangle; }
    int32_t WalkPrevious() { return Walk(2); }  // across the edge to the position before q's
    int32_t WalkNext() { return Walk(1); }      // across the edge to the position after q's

private:
    int32_t Walk(int32_t step);

    const KxOgTriMesh* m_mesh;
    int32_t m_triangle;
    int32_t m_point;
};
