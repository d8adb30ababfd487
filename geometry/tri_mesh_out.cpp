// Triangle strip output: pair triangle edges by vertex numbers and orientation, sort the
// triangles by their number of neighbours, and grow strips from starts chosen among few candidates.
#include "geometry/tri_mesh_out.h"

#include "geometry/mesh_out_chains.h"
#include "geometry/tri_mesh.h"
#include "geometry/tri_mesh_alg.h"
#include "runtime/component.h"

namespace {

KxUComponent g_tri_mesh_out_component;

// A strip start is taken at once when its strip reaches this many triangles.
constexpr int32_t kTriMeshOutGoodStrip = 4;
constexpr int32_t kTriMeshOutMeasured = 3;

// The edge of d that joins the points of s's edge j.
int32_t TriMeshOutSharedEdge(const KxOgIncidenceMesh& mesh, int32_t s, int32_t j, int32_t d) {
    return KxOgTriMesh::EdgeIndex(mesh.FindCorner(d, mesh.PointOf(s, j)),
                                  mesh.FindCorner(d, mesh.PointOf(s, (j + 1) % 3)));
}

using TriMeshOutChains = KxOgMeshChains<3, TriMeshOutSharedEdge>;

// The exit edge of the next triangle of a strip, by the edge it entered through and the parity:
// the strip's vertices alternate sides, so the new corner and the one before it form the exit.
int32_t TriMeshOutNextExit(int32_t entered, int32_t parity) {
    return (entered + (parity ? 2 : 1)) % 3;
}

class TriMeshOutStrips {
public:
    explicit TriMeshOutStrips(KxOgTriMesh* mesh) : m_mesh(mesh), m_chains(mesh) {}

    // Each unpaired edge of every live triangle takes the first other triangle around it whose
    // corners there carry the same vertex numbers, whose edge is still free and that runs the
    // edge the other way.
    void Pair() {
        for (int32_t a = m_mesh->liveHead; a != -1; a = m_mesh->NextLive(a)) {
            for (int32_t j = 0; j < 3; ++j) {
                if (m_chains.Neighbour(a, j) != -1) continue;
                const int32_t p = m_mesh->PointOf(a, j), q = m_mesh->PointOf(a, (j + 1) % 3);
                const int32_t atP = m_mesh->CornerOf(a, j), atQ = m_mesh->CornerOf(a, (j + 1) % 3);
                for (KxOgTriEdgeIterator it(m_mesh, a, j); it.Get() != -1; it.Next()) {
                    const int32_t l = it.Get();
                    if (l == a) continue;
                    const int32_t rp = m_mesh->FindCorner(l, p), rq = m_mesh->FindCorner(l, q);
                    if (!m_chains.SameVertex(atP, m_mesh->CornerOf(l, rp)) ||
                        !m_chains.SameVertex(atQ, m_mesh->CornerOf(l, rq)))
                        continue;
                    const int32_t e = KxOgTriMesh::EdgeIndex(rp, rq);
                    // l runs the edge from q to p exactly when its edge starts at q.
                    if (m_chains.Neighbour(l, e) != -1 || rp == e) continue;
                    m_chains.Pair(a, j, l, e);
                    break;
                }
            }
        }
        m_chains.SortByDegree();
    }

    void Emit(KxOgMeshVertexCallback vertex, KxOgMeshStripEndCallback end, void* userData) {
        for (;;) {
            int32_t a = m_chains.Head(0), exitEdge = 2;  // a lone triangle goes out as 1, 2, 0
            if (a == -1 && !ChooseStart(&a, &exitEdge)) return;
            // The exit edge comes last.
            vertex(m_mesh->CornerOf(a, (exitEdge + 2) % 3), userData);
            vertex(m_mesh->CornerOf(a, exitEdge), userData);
            vertex(m_mesh->CornerOf(a, (exitEdge + 1) % 3), userData);
            for (int32_t parity = 1;; parity ^= 1) {
                const int32_t e = m_chains.Neighbour(a, exitEdge);
                const int32_t entered = m_chains.PartnerSide(a, exitEdge);
                if (entered == -1) break;
                vertex(m_mesh->CornerOf(e, (entered + 2) % 3), userData);
                m_chains.Remove(a);
                a = e;
                exitEdge = TriMeshOutNextExit(entered, parity);
            }
            m_chains.Remove(a);
            end(userData);
        }
    }

private:
    // The triangles a strip from (a, exitEdge) would take, counted up to a good strip's length.
    int32_t Measure(int32_t a, int32_t exitEdge) const {
        int32_t length = 1;
        for (int32_t parity = 1; length < kTriMeshOutGoodStrip; parity ^= 1) {
            const int32_t entered = m_chains.PartnerSide(a, exitEdge);
            if (entered == -1) break;
            a = m_chains.Neighbour(a, exitEdge);
            exitEdge = TriMeshOutNextExit(entered, parity);
            ++length;
        }
        return length;
    }

    // Candidates are the paired edges (2, 1, 0) of the triangles with fewest neighbours first; the
    // first to reach a good strip wins, else the longest of the first three measured.
    bool ChooseStart(int32_t* start, int32_t* startExitEdge) const {
        int32_t best = 0, measured = 0;
        for (int32_t degree = 1; degree <= 3; ++degree) {
            for (int32_t t = m_chains.Head(degree); t != -1; t = m_mesh->NextLive(t)) {
                for (int32_t x = 2; x >= 0; --x) {
                    if (m_chains.Neighbour(t, x) == -1) continue;
                    const int32_t length = Measure(t, x);
                    if (length > best) {
                        best = length;
                        *start = t;
                        *startExitEdge = x;
                    }
                    if (length >= kTriMeshOutGoodStrip || ++measured == kTriMeshOutMeasured) return true;
                }
            }
        }
        return best > 0;
    }

    KxOgTriMesh* m_mesh;
    TriMeshOutChains m_chains;
};

}  // namespace

void KxOgTriMeshOut::Init() {
    if (!KxUComponent::Init(&g_tri_mesh_out_component, "KxOgTriMeshOut")) return;
    KxOgTriMeshAlg::Init();
}

void KxOgTriMeshOut::Term() {
    if (!KxUComponent::Term(&g_tri_mesh_out_component)) return;
    KxOgTriMeshAlg::Term();
}

int32_t KxOgTriMeshOut::IsInitialised() {
    return g_tri_mesh_out_component.initCount;
}

void KxOgTriMeshOut::Output(KxOgTriMesh* mesh, KxOgMeshVertexCallback vertex, KxOgMeshStripEndCallback end,
                            void* userData) {
    if (!mesh->entityCorners.IsPresent()) return;
    KxOgOutputVertexIds numbers(mesh);
    TriMeshOutStrips strips(mesh);
    strips.Pair();
    strips.Emit(vertex, end, userData);
}
