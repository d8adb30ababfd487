// Polyline output of line meshes: pair segment ends by vertex number, then walk the chains,
// isolated segments first, open chains from an end, closed loops last.
#include "geometry/line_mesh_out.h"

#include "geometry/line_mesh_alg.h"
#include "geometry/line_point_mesh.h"
#include "geometry/mesh_out_chains.h"
#include "runtime/component.h"

namespace {

KxUComponent g_line_mesh_out_component;

// Ends are paired at a shared point, so the partner is d's end at the point of s's end j.
int32_t LineMeshOutSharedEnd(const KxOgIncidenceMesh& mesh, int32_t s, int32_t j, int32_t d) {
    return mesh.FindCorner(d, mesh.PointOf(s, j));
}

using LineMeshOutChains = KxOgMeshChains<2, LineMeshOutSharedEnd>;

// Pairs each free end with the first other free end at the same point that has the same vertex
// number. An end gets at most one partner, so where three segments meet, two are joined and the
// third keeps a free end.
void LineMeshOutPair(KxOgLineMesh* mesh, LineMeshOutChains* chains) {
    for (int32_t a = mesh->liveHead; a != -1; a = mesh->NextLive(a)) {
        for (int32_t i = 0; i < 2; ++i) {
            // An earlier segment may have claimed this end already.
            if (chains->Neighbour(a, i) != -1) continue;
            const int32_t corner = mesh->CornerOf(a, i);
            const int32_t point = mesh->PointOf(a, i);
            for (KxOgIncidenceIterator it(mesh, point); it.Get() != -1; it.Next()) {
                const int32_t g = it.Get();
                if (g == a) continue;
                const int32_t x = mesh->FindCorner(g, point);
                if (chains->Neighbour(g, x) != -1 || !chains->SameVertex(corner, mesh->CornerOf(g, x)))
                    continue;
                chains->Pair(a, i, g, x);
                break;
            }
        }
    }
}

// Each pass of the outer loop writes one polyline and takes its segments out of the chains, so the
// loop ends when the three degree lists are empty. A chain of n segments gives n + 1 corners.
void LineMeshOutEmit(KxOgLineMesh* mesh, LineMeshOutChains* chains, KxOgMeshVertexCallback vertex,
                     KxOgMeshStripEndCallback end, void* userData) {
    for (;;) {
        int32_t s, leave;
        if (chains->Head(0) != -1) {
            s = chains->Head(0);
            leave = 1;
        } else if (chains->Head(1) != -1) {
            s = chains->Head(1);
            // Leave through the paired end, so that the free end is written first.
            leave = chains->Neighbour(s, 0) == -1 ? 1 : 0;
        } else if (chains->Head(2) != -1) {
            // With all free ends used up, only closed loops are left, and any segment will do as
            // the start.
            s = chains->Head(2);
            leave = 0;
        } else {
            return;
        }
        vertex(mesh->CornerOf(s, 1 - leave), userData);
        vertex(mesh->CornerOf(s, leave), userData);
        for (int32_t x = chains->PartnerSide(s, leave); x != -1; x = chains->PartnerSide(s, leave)) {
            const int32_t d = chains->Neighbour(s, leave);
            // Only the far corner is written, since the joint already went out with s.
            vertex(mesh->CornerOf(d, 1 - x), userData);
            // d was read before this because removing s undoes its pairing. It also stops a closed
            // loop: the first segment is gone when the walk comes back to it.
            chains->Remove(s);
            s = d;
            leave = 1 - x;
        }
        chains->Remove(s);
        end(userData);
    }
}

}  // namespace

void KxOgLineMeshOut::Init() {
    if (!KxUComponent::Init(&g_line_mesh_out_component, "KxOgLineMeshOut")) return;
    // This brings up the line mesh too, through the algorithms.
    KxOgLineMeshAlg::Init();
}

void KxOgLineMeshOut::Term() {
    if (!KxUComponent::Term(&g_line_mesh_out_component)) return;
    KxOgLineMeshAlg::Term();
}

int32_t KxOgLineMeshOut::IsInitialised() {
    return g_line_mesh_out_component.initCount;
}

void KxOgLineMeshOut::Output(KxOgLineMesh* mesh, KxOgMeshVertexCallback vertex, KxOgMeshStripEndCallback end,
                             void* userData) {
    if (!mesh->entityCorners.IsPresent()) return;
    // Must come before the chains, which compare vertex numbers, and lives until the output is
    // done.
    KxOgOutputVertexIds numbers(mesh);
    LineMeshOutChains chains(mesh);
    LineMeshOutPair(mesh, &chains);
    // The degree is the number of paired ends, so sorting has to wait for the pairing.
    chains.SortByDegree();
    LineMeshOutEmit(mesh, &chains, vertex, end, userData);
}
