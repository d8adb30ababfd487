#pragma once
#include <cstdint>

#include "geometry/mesh_alg.h"

class KxOgLineMesh;

// Streams a line mesh whose topology is built as polylines: segments whose ends carry one vertex
// number are chained, open chains from an end, closed loops repeating their first corner at the
// end. Without vertex numbers the mesh is numbered for the call and the numbers are dropped again.
// The live list holds every segment again afterwards.
class KX_API KxOgLineMeshOut {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static void Output(KxOgLineMesh* mesh, KxOgMeshVertexCallback vertex, KxOgMeshStripEndCallback end,
                       void* userData);
};
