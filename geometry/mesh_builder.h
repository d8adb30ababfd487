#pragma once
#include <cstdint>

#include "geometry/incidence_mesh.h"
#include "geometry/point_dict.h"
#include "runtime/vector.h"

// Fills an entity mesh from a stream of corners: positions are merged through a point dictionary,
// every corner is a corner of its own, and capacities double from 1024. Between Begin and Finish
// the builder owns the dictionary; Finish gives the mesh its incidence.
class KX_API KxOgEntityMeshBuilder {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOgEntityMeshBuilder(bool indexedMode, double snapTolerance);
    virtual ~KxOgEntityMeshBuilder();
    KxOgEntityMeshBuilder(const KxOgEntityMeshBuilder&) = delete;
    KxOgEntityMeshBuilder& operator=(const KxOgEntityMeshBuilder&) = delete;

    void Begin(KxOgIncidenceMesh* target, const KxLBox3f& keyBox, int32_t pointCapacity);
    void Begin(KxOgIncidenceMesh* target, int32_t pointCapacity);  // the unit key box

    void AddPoint(const KxLVec3f& position);  // a non-finite position gives point -1
    // The point of AddPoint without a corner: its number (-1 when not finite), in indexed mode
    // also recorded for the index forms.
    int32_t InsertPoint(const KxLVec3f& position);
    // In indexed mode the i-th point given, -1 out of range; otherwise i itself.
    void AddPointIndex(int32_t i);
    void AddCorner(int32_t point);
    void EndEntity();  // of the last cornersPerEntity corners

    // Offsets -cornersPerEntity .. -1 name the corners of the entity just ended.
    void SetCornerColour(uint32_t colour, int32_t offset);
    void SetCornerNormal(const KxLVec3f& normal, int32_t offset);
    void SetCornerTexCoord(const KxLVec2f& uv, int32_t offset);

    int32_t GetPointCount() const;
    int32_t MapPointIndex(int32_t i) const;

    // Trims (shrink) or only sets the counts, builds the topology, and lets the mesh go.
    void Finish(bool shrink);

    KxOgIncidenceMesh* mesh = nullptr;
    int32_t indexed = 0;
    KxUIntVector pointRemap;
    int32_t entityCount = 0;
    int32_t* entityData = nullptr;
    int32_t cornerCount = 0;
    int32_t* cornerData = nullptr;
    KxOgPointDict* pointDict = nullptr;
    double tolerance = 0;

private:
    void* CornerSlot(int32_t slot, int32_t offset);  // writable element, or null
};

class KX_API KxOgTriMeshBuilder : public KxOgEntityMeshBuilder {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    using KxOgEntityMeshBuilder::KxOgEntityMeshBuilder;
    void AddTriangle(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& c);
    void AddTriangle(int32_t i, int32_t j, int32_t k);
    void SetTriangleColours(uint32_t a, uint32_t b, uint32_t c);
    void SetTriangleNormals(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& c);
    void SetTriangleTexCoords(const KxLVec2f& a, const KxLVec2f& b, const KxLVec2f& c);
};

class KX_API KxOgLineMeshBuilder : public KxOgEntityMeshBuilder {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    using KxOgEntityMeshBuilder::KxOgEntityMeshBuilder;
    void AddSegment(const KxLVec3f& a, const KxLVec3f& b);
    void AddSegment(int32_t i, int32_t j);
    void SetSegmentColours(uint32_t a, uint32_t b);
    void SetSegmentNormals(const KxLVec3f& a, const KxLVec3f& b);
    void SetSegmentTexCoords(const KxLVec2f& a, const KxLVec2f& b);
};

// Points go in through AddPoint, EndEntity and the setters at offset -1.
class KX_API KxOgPointMeshBuilder : public KxOgEntityMeshBuilder {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    using KxOgEntityMeshBuilder::KxOgEntityMeshBuilder;
};

// The text builder's component; it has no operations.
class KX_API KxOgTextBuilder {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};
