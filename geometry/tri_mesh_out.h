#pragma once
#include <cstdint>

#include "geometry/mesh_alg.h"

class KxOgTriMesh;

// Streams a triangle mesh whose topology is built as triangle strips of corner numbers (the first
// triangle of a strip counter-clockwise, the winding alternating after it). Triangles join a strip
// across an edge whose two corners carry the same vertex numbers in both and that they run in
// opposite directions. Without vertex numbers the mesh is numbered for the call and the numbers
// are dropped again. The live list holds every triangle again afterwards.
class KX_API KxOgTriMeshOut {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static void Output(KxOgTriMesh* mesh, KxOgMeshVertexCallback vertex, KxOgMeshStripEndCallback end,
                       void* userData);
};
