#pragma once
#include "geometry/entity_mesh.h"

// The part the three mesh kinds have in common: per corner position, the next entity in the
// incidence list of that corner's point (incidenceLinks), and per point the list's first entity
// (incidenceHeads). One rule keeps entities in BuildTopology for every kind: corner and point
// numbers in range, and points pairwise different in number and in coordinates.
class KX_API KxOgIncidenceMesh : public KxOgEntityMesh {
public:
    explicit KxOgIncidenceMesh(int32_t corners);

    void BuildTopology();
    void LinkCorner(int32_t entity, int32_t position);
    void UnlinkCorner(int32_t entity, int32_t position);
    void RemoveEntity(int32_t entity);  // unlinks every position, then frees it
    // The entity after this one in the incidence list of point, or -1.
    int32_t NextIncident(int32_t entity, int32_t point) const {
        return IncidentAfter(entity, FindCorner(entity, point));
    }
    int32_t FirstIncident(int32_t point) const { return incidenceHeads.As<int32_t>()[point]; }
    // The next entity in the list of the point at a position FindCorner gave (-1 gives -1).
    int32_t IncidentAfter(int32_t entity, int32_t position) const {
        return position == -1 ? -1
                              : incidenceLinks.As<int32_t>()[int64_t(entity) * cornersPerEntity + position];
    }

    KxOgArrayRef incidenceLinks;
    KxOgArrayRef incidenceHeads;

protected:
    void ResetIncidence();
    void AssignIncidence(const KxOgIncidenceMesh& other);

private:
    bool IsKept(int32_t entity) const;
};

// Walks the entities using one point, from the most recently linked one back.
class KX_API KxOgIncidenceIterator {
public:
    KxOgIncidenceIterator(const KxOgIncidenceMesh* mesh, int32_t point);
    int32_t Get() const { return m_entity; }  // -1 at the end
    int32_t Next();

private:
    const KxOgIncidenceMesh* m_mesh;
    int32_t m_entity;
    int32_t m_point;
};
