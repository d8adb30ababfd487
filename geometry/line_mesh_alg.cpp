// Duplicate removal, connected groups, plane splits and vertex numbers of line and point meshes.
#include "geometry/line_mesh_alg.h"

#include <vector>

#include "geometry/line_point_mesh.h"
#include "runtime/component.h"

namespace {

// Lines and points count their Init calls separately, so one kind can be shut down while the other
// stays in use.
KxUComponent g_line_mesh_alg_component;
KxUComponent g_point_mesh_alg_component;

double LineMeshAlgDistance(const KxOgEntityMesh& mesh, int32_t entity, int32_t position,
                           const KxLPlane3f& plane) {
    return KxLPlane3fSignedDistance(&plane, &mesh.points.As<KxLVec3f>()[mesh.PointOf(entity, position)]);
}

// Whether a segment belongs to the front side. For a crossing segment the part in front is
// |P - X| = dP / (dP - dN) of its length, so "more in front" is dP > -dN. Comparing the distances
// gives that without the intersection point, whose squared distances (and the normalised
// direction) overflow once coordinates pass about 1e154. A NaN distance is not in front.
bool LineMeshAlgMostlyInFront(double d0, double d1) {
    const bool front0 = d0 >= 0, front1 = d1 >= 0;
    // Covers a segment wholly on one side, one lying in the plane (0 and 0 give front) and one
    // with two NaN distances (back).
    if (front0 == front1) return front0;
    // Distances 3 and -1 give 3 > 1, front; 1 and -3 give 1 > 3, back. An exact tie such as 1 and
    // -1 goes to the back, and so does a segment with one NaN end, because that comparison is
    // false.
    return front0 ? d0 > -d1 : d1 > -d0;
}

}  // namespace

void KxOgLineMeshAlg::Init() {
    // The mesh kind is initialised only when this call answers true, and Term releases it under
    // the same condition, which keeps the two counts in step.
    if (!KxUComponent::Init(&g_line_mesh_alg_component, "KxOgLineMeshAlg")) return;
    KxOgLineMesh::Init();
}

void KxOgLineMeshAlg::Term() {
    if (!KxUComponent::Term(&g_line_mesh_alg_component)) return;
    KxOgLineMesh::Term();
}

int32_t KxOgLineMeshAlg::IsInitialised() {
    return g_line_mesh_alg_component.initCount;
}

// Looks for a partner of each live segment in the incidence list of its first point and removes
// the segment itself, not the partner. The partner stays to stand for both, which is why the last
// of several copies survives.
void KxOgLineMeshAlg::RemoveDuplicates(KxOgMeshAlgContext* context) {
    context->PrepareKeys();
    KxOgIncidenceMesh* mesh = context->mesh;
    for (int32_t a = mesh->liveHead, next; a != -1; a = next) {
        // Read before a can be freed. Since only a is removed in this pass, the saved next stays
        // on the live list.
        next = mesh->NextLive(a);
        const int32_t p = mesh->PointOf(a, 0), q = mesh->PointOf(a, 1);
        const int32_t atP = mesh->CornerOf(a, 0), atQ = mesh->CornerOf(a, 1);
        for (KxOgIncidenceIterator it(mesh, p); it.Get() != -1; it.Next()) {
            const int32_t f = it.Get();
            if (f == a || !context->EntitiesMatch(a, f)) continue;
            // f is known to use p; having q too makes it the same segment, in either direction.
            const int32_t fq = mesh->FindCorner(f, q);
            if (fq == -1) continue;
            const int32_t fp = mesh->FindCorner(f, p);
            // Corners are compared by point, not by position: (p, q) coloured 1, 2 matches (q, p)
            // coloured 2, 1 but not (q, p) coloured 1, 2.
            if (context->CornersMatch(atP, mesh->CornerOf(f, fp)) &&
                context->CornersMatch(atQ, mesh->CornerOf(f, fq))) {
                mesh->RemoveEntity(a);
                // The iterator runs through lists that a has just left, so the walk must stop
                // here.
                break;
            }
        }
    }
}

// Flood fill with an explicit stack, so a long chain does not deepen the call stack. Sharing a
// point is enough to connect two segments; their keys are not compared.
void KxOgLineMeshAlg::GroupConnected(KxOgMeshAlgContext* context) {
    context->PrepareKeys();
    KxOgIncidenceMesh* mesh = context->mesh;
    int32_t* group = KxOgMeshAlgNewGroups(mesh);
    std::vector<int32_t> stack;
    stack.reserve(kKxOgMeshAlgFirstStack);
    int32_t combined = -1;
    int32_t n = 0;
    while (mesh->liveHead != -1) {
        const int32_t seed = mesh->liveHead;
        int32_t groupHead = -1;
        // The number doubles as the visited mark. It is set when a segment is pushed, not when it
        // is popped, so a segment reached from both ends is pushed once.
        group[seed] = n;
        stack.push_back(seed);
        while (!stack.empty()) {
            const int32_t s = stack.back();
            stack.pop_back();
            // Taking finished segments off the live list leaves only ungrouped ones there, so its
            // head is a valid next seed and the outer loop ends when the list is empty.
            mesh->UnlinkEntity(s, &mesh->liveHead);
            mesh->PushEntity(s, &groupHead);
            for (int32_t end = 0; end < 2; ++end) {
                for (KxOgIncidenceIterator it(mesh, mesh->PointOf(s, end)); it.Get() != -1; it.Next()) {
                    const int32_t g = it.Get();
                    if (g == s || group[g] >= 0) continue;
                    group[g] = n;
                    stack.push_back(g);
                }
            }
        }
        // The seed went first onto the group's list, so it is the tail that joins the others.
        KxOgMeshAlgPrependList(mesh, groupHead, seed, &combined);
        ++n;
    }
    // The live list is empty by now; the joined group lists take its place.
    mesh->liveHead = combined;
    mesh->groupCount = n;
}

int32_t KxOgLineMeshAlg::SplitByPlane(KxOgMeshAlgContext* context, const KxLPlane3f& plane) {
    return KxOgMeshAlgSplitLive(context->mesh, [&](const KxOgEntityMesh& mesh, int32_t e) {
        return LineMeshAlgMostlyInFront(LineMeshAlgDistance(mesh, e, 0, plane),
                                        LineMeshAlgDistance(mesh, e, 1, plane));
    });
}

void KxOgLineMeshAlg::NumberVertices(KxOgMeshAlgContext* context) {
    context->PrepareKeys();
    context->NumberCorners();
}

void KxOgPointMeshAlg::Init() {
    if (!KxUComponent::Init(&g_point_mesh_alg_component, "KxOgPointMeshAlg")) return;
    KxOgPointMesh::Init();
}

void KxOgPointMeshAlg::Term() {
    if (!KxUComponent::Term(&g_point_mesh_alg_component)) return;
    KxOgPointMesh::Term();
}

int32_t KxOgPointMeshAlg::IsInitialised() {
    return g_point_mesh_alg_component.initCount;
}

// Works the other way round from the line version: a stays and its later copies go, so NextLive(a)
// can still be read after the inner loop.
void KxOgPointMeshAlg::RemoveDuplicates(KxOgMeshAlgContext* context) {
    context->PrepareKeys();
    KxOgIncidenceMesh* mesh = context->mesh;
    for (int32_t a = mesh->liveHead; a != -1; a = mesh->NextLive(a)) {
        const int32_t point = mesh->PointOf(a, 0);
        const int32_t corner = mesh->CornerOf(a, 0);
        for (int32_t b = mesh->FirstIncident(point), next; b != -1; b = next) {
            // Read before b may be freed, since freeing unlinks it from this list.
            next = mesh->NextIncident(b, point);
            if (b != a && context->EntitiesMatch(a, b) && context->CornersMatch(corner, mesh->CornerOf(b, 0)))
                mesh->RemoveEntity(b);
        }
    }
}

int32_t KxOgPointMeshAlg::SplitByPlane(KxOgMeshAlgContext* context, const KxLPlane3f& plane) {
    return KxOgMeshAlgSplitLive(context->mesh, [&](const KxOgEntityMesh& mesh, int32_t e) {
        // A point on the plane counts as in front, and a NaN distance fails the comparison.
        return LineMeshAlgDistance(mesh, e, 0, plane) >= 0;
    });
}
