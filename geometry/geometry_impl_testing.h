/*
 * The override of MakePieces takes over the step where finished meshes would become render pieces,
 * so a test sees the assembled entities themselves. Each call appends one record to finished, in
 * call order, and stores copies, so a record stays valid after its mesh is gone. A test can then
 * compare the corners directly, or use Labels to turn positions into indices into its own point
 * list. An attribute the mesh lacks stays zero in the corners, so the record's flags must be
 * consulted before its values.
 */
#pragma once
// A geometry builder that records what each finished mesh holds, for tests of the assembly.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/entity_mesh.h"
#include "geometry/geometry_impl.h"
#include "geometry/incidence_mesh.h"

struct KxTestCorner {
    KxLVec3f position;
    KxLVec3f normal;
    uint32_t colour;
    KxLVec2f texCoord;
};

// The live entities of one finished mesh in entity order, each its corners with attributes.
struct KxTestFinishedMesh {
    KxOaGeometryImpl::MeshKind kind;
    bool normals;
    bool colours;
    bool texCoords;
    std::vector<std::vector<KxTestCorner>> entities;

    // Each entity's corners as indices into points (-1 for a position not there).
    std::vector<std::vector<int32_t>> Labels(const std::vector<KxLVec3f>& points) const {
        std::vector<std::vector<int32_t>> out;
        for (const auto& entity : entities) {
            std::vector<int32_t> labels;
            for (const KxTestCorner& c : entity) {
                int32_t found = -1;
                // The scan runs to the end, so with points {A, B, A} position A gets label 2.
                // Bytes are compared, so the match is exact and 0.0 differs from -0.0.
                for (size_t i = 0; i < points.size(); ++i)
                    if (std::memcmp(&points[i], &c.position, sizeof(KxLVec3f)) == 0) found = int32_t(i);
                labels.push_back(found);
            }
            out.push_back(labels);
        }
        return out;
    }
};

class KxTestRecordingBuilder : public KxOaGeometryImpl {
public:
    void MakePieces(KxOgIncidenceMesh* mesh, MeshKind kind) override {
        KxTestFinishedMesh record{kind,
                                  mesh->attributes[KxOgEntityMesh::eATTR_NORMAL].IsPresent(),
                                  mesh->attributes[KxOgEntityMesh::eATTR_COLOUR].IsPresent(),
                                  mesh->attributes[KxOgEntityMesh::eATTR_TEXCOORD].IsPresent(),
                                  {}};
        std::vector<int32_t> live;
        for (int32_t e = mesh->liveHead; e != -1; e = mesh->NextLive(e)) live.push_back(e);
        // The live list need not run in index order; sorting makes the record independent of how
        // entities were linked.
        std::sort(live.begin(), live.end());
        const KxLVec3f* points = mesh->points.As<KxLVec3f>();
        for (int32_t e : live) {
            std::vector<KxTestCorner> corners;
            for (int32_t k = 0; k < mesh->cornersPerEntity; ++k) {
                const int32_t corner = mesh->CornerOf(e, k);
                // Positions go through the point index, attributes through the corner index.
                KxTestCorner c{points[mesh->PointOf(e, k)], {0, 0, 0}, 0, {0, 0}};
                if (record.normals)
                    c.normal = mesh->attributes[KxOgEntityMesh::eATTR_NORMAL].As<KxLVec3f>()[corner];
                if (record.colours)
                    c.colour = mesh->attributes[KxOgEntityMesh::eATTR_COLOUR].As<uint32_t>()[corner];
                if (record.texCoords)
                    c.texCoord = mesh->attributes[KxOgEntityMesh::eATTR_TEXCOORD].As<KxLVec2f>()[corner];
                corners.push_back(c);
            }
            record.entities.push_back(corners);
        }
        finished.push_back(record);
    }

    std::vector<KxTestFinishedMesh> finished;
};
