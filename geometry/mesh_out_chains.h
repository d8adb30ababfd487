#pragma once
// The chaining state that the mesh outputs share (an internal header of the two outputs).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/incidence_mesh.h"

// Per entity its neighbour across each side (segment end or triangle edge) and its degree, and one
// entity list per degree, threaded through the mesh's own entity links while the entities are off
// the live list. SharedSide(mesh, s, j, d) names the side of d that joins the points of s's side j,
// or -1: it tells which side of a neighbour pairs back, also when two entities share several sides.
template <int32_t Sides,
          int32_t (*SharedSide)(const KxOgIncidenceMesh& mesh, int32_t s, int32_t j, int32_t d)>
class KxOgMeshChains {
public:
    struct Record {
        int32_t neighbour[Sides];
        int32_t degree;
    };

    explicit KxOgMeshChains(KxOgIncidenceMesh* mesh)
        : m_mesh(mesh),
          m_ids(mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID]),
          m_records(size_t(mesh->GetEntityCount())) {
        Record none;
        for (int32_t j = 0; j < Sides; ++j) none.neighbour[j] = -1;
        none.degree = 0;
        std::fill(m_records.begin(), m_records.end(), none);
        for (int32_t& head : m_heads) head = -1;
    }

    bool SameVertex(int32_t a, int32_t b) const {
        return a >= 0 && b >= 0 && a < m_ids.count && b < m_ids.count &&
               m_ids.As<int32_t>()[a] == m_ids.As<int32_t>()[b];
    }
    int32_t Neighbour(int32_t s, int32_t j) const { return m_records[size_t(s)].neighbour[j]; }
    int32_t Degree(int32_t s) const { return m_records[size_t(s)].degree; }
    int32_t Head(int32_t degree) const { return m_heads[degree]; }

    // Side i of a and side j of b point at each other.
    void Pair(int32_t a, int32_t i, int32_t b, int32_t j) {
        m_records[size_t(a)].neighbour[i] = b;
        m_records[size_t(b)].neighbour[j] = a;
        ++m_records[size_t(a)].degree;
        ++m_records[size_t(b)].degree;
    }

    // Every live entity moves to the front of the list of its degree.
    void SortByDegree() {
        while (m_mesh->liveHead != -1) {
            const int32_t s = m_mesh->liveHead;
            m_mesh->UnlinkEntity(s, &m_mesh->liveHead);
            m_mesh->PushEntity(s, &m_heads[Degree(s)]);
        }
    }

    // The side of the neighbour across side j of s that points back at s, or -1.
    int32_t PartnerSide(int32_t s, int32_t j) const {
        const int32_t d = Neighbour(s, j);
        if (d == -1) return -1;
        const int32_t x = SharedSide(*m_mesh, s, j, d);
        return x != -1 && Neighbour(d, x) == s ? x : -1;
    }

    // Takes s off its degree list back onto the live list and unpairs it from its neighbours, which
    // move one degree down.
    void Remove(int32_t s) {
        Record& record = m_records[size_t(s)];
        m_mesh->UnlinkEntity(s, &m_heads[record.degree]);
        m_mesh->PushEntity(s, &m_mesh->liveHead);
        for (int32_t j = 0; j < Sides; ++j) {
            const int32_t d = record.neighbour[j];
            if (d == -1) continue;
            const int32_t x = PartnerSide(s, j);
            if (x != -1) {
                m_records[size_t(d)].neighbour[x] = -1;
                MoveDown(d);
            }
            record.neighbour[j] = -1;
        }
        record.degree = 0;
    }

private:
    void MoveDown(int32_t s) {
        int32_t& degree = m_records[size_t(s)].degree;
        m_mesh->UnlinkEntity(s, &m_heads[degree]);
        --degree;
        m_mesh->PushEntity(s, &m_heads[degree]);
    }

    KxOgIncidenceMesh* m_mesh;
    const KxOgArrayRef& m_ids;
    std::vector<Record> m_records;
    int32_t m_heads[Sides + 1];
};
