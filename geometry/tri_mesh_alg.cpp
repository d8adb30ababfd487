// Duplicate removal, face normals, closed shells, smoothed normals, vertex numbers and plane splits
// of triangle meshes.
#include "geometry/tri_mesh_alg.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/tri_mesh.h"
#include "math/vector.h"
#include "runtime/component.h"

namespace {

KxUComponent g_tri_mesh_alg_component;

// Marks the triangles of a region refused as a shell, so that later regions of a pass leave them.
constexpr int32_t kTriMeshAlgRejected = 2147483647;

KxOgTriMesh* TriMeshOf(const KxOgMeshAlgContext* context) {
    return static_cast<KxOgTriMesh*>(context->mesh);
}

const KxLVec3f& TriMeshAlgPoint(const KxOgTriMesh& mesh, int32_t triangle, int32_t position) {
    return mesh.points.As<KxLVec3f>()[mesh.PointOf(triangle, position)];
}

KxLVec3f TriMeshAlgMinus(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// (P1 - P0) x (P2 - P0).
KxLVec3f TriMeshAlgCross(const KxOgTriMesh& mesh, int32_t t) {
    const KxLVec3f& p0 = TriMeshAlgPoint(mesh, t, 0);
    return KxLVec3fCrossOf(TriMeshAlgMinus(TriMeshAlgPoint(mesh, t, 1), p0),
                           TriMeshAlgMinus(TriMeshAlgPoint(mesh, t, 2), p0));
}

// The corner of a triangle at a point it uses.
int32_t TriMeshAlgCornerAt(const KxOgTriMesh& mesh, int32_t triangle, int32_t point) {
    return mesh.CornerOf(triangle, mesh.FindCorner(triangle, point));
}

// Face normals for the length of one algorithm: computed when the mesh has none, released again.
class TriMeshAlgFaceNormals {
public:
    explicit TriMeshAlgFaceNormals(KxOgMeshAlgContext* context)
        : m_slot(context->mesh->attributes[KxOgEntityMesh::eATTR_FACE_NORMAL]), m_own(!m_slot.IsPresent()) {
        if (m_own) KxOgTriMeshAlg::ComputeFaceNormals(context);
    }
    ~TriMeshAlgFaceNormals() {
        if (m_own) m_slot.Release();
    }
    TriMeshAlgFaceNormals(const TriMeshAlgFaceNormals&) = delete;
    TriMeshAlgFaceNormals& operator=(const TriMeshAlgFaceNormals&) = delete;

    const KxLVec3f& operator[](int32_t triangle) const { return m_slot.As<KxLVec3f>()[triangle]; }

private:
    KxOgArrayRef& m_slot;
    bool m_own;
};

// Whether t is a copy of a, whose points are p: the same three points (in the same cyclic order
// when asked) with matching entity and corner keys.
// at holds the positions of p in t.
bool TriMeshAlgIsCopy(const KxOgMeshAlgContext& context, const KxOgTriMesh& mesh, int32_t a,
                      const int32_t* at, int32_t t, bool sameOrientationOnly) {
    const int32_t w = at[0], u = at[1], v = at[2];
    if (w == -1 || u == -1 || v == -1) return false;
    if (t == a || !context.EntitiesMatch(a, t)) return false;
    if (sameOrientationOnly && (u != (w + 1) % 3 || v != (w + 2) % 3)) return false;
    return context.CornersMatch(mesh.CornerOf(a, 0), mesh.CornerOf(t, w)) &&
           context.CornersMatch(mesh.CornerOf(a, 1), mesh.CornerOf(t, u)) &&
           context.CornersMatch(mesh.CornerOf(a, 2), mesh.CornerOf(t, v));
}

// A copy uses all three points, so it sits in each of their incidence lists: stepping through the
// three in turn finds one, or ends with the shortest list, without walking a crowded point's list.
bool TriMeshAlgHasCopy(const KxOgMeshAlgContext& context, const KxOgTriMesh& mesh, int32_t a,
                       bool sameOrientationOnly) {
    int32_t p[3], at[3];
    for (int32_t k = 0; k < 3; ++k) {
        p[k] = mesh.PointOf(a, k);
        at[k] = mesh.FirstIncident(p[k]);
    }
    int32_t q[3], positions[3];
    while (at[0] != -1 && at[1] != -1 && at[2] != -1) {
        for (int32_t k = 0; k < 3; ++k) {
            mesh.GetPoints(at[k], q);
            for (int32_t j = 0; j < 3; ++j) positions[j] = KxOgTriMesh::PositionIn(q, p[j]);
            if (TriMeshAlgIsCopy(context, mesh, a, positions, at[k], sameOrientationOnly)) return true;
            at[k] = mesh.IncidentAfter(at[k], positions[k]);
        }
    }
    return false;
}

// The region grower with a work stack its caller reuses across regions.
void TriMeshAlgGrow(KxOgMeshAlgContext* context, int32_t seed, int32_t* groups, int32_t group, bool orient,
                    bool respectKeys, int32_t* outHead, std::vector<int32_t>* stack) {
    KxOgTriMesh* mesh = TriMeshOf(context);
    stack->clear();
    stack->push_back(seed);
    while (!stack->empty()) {
        const int32_t b = stack->back();
        stack->pop_back();
        // One walk around each edge counts the triangles of the group there (b joins only where
        // none has two) and finds the ungrouped ones b may take across it; only b's own group
        // changes in between, and b is no candidate of its own.
        int32_t inGroup[3] = {0, 0, 0}, candidates[3] = {0, 0, 0}, candidate[3] = {-1, -1, -1};
        bool joins = true;
        for (int32_t k = 0; k < 3 && joins; ++k) {
            const int32_t p = mesh->PointOf(b, k), q = mesh->PointOf(b, (k + 1) % 3);
            for (KxOgTriEdgeIterator it(mesh, b, k); it.Get() != -1; it.Next()) {
                const int32_t d = it.Get();
                if (groups[d] == group) {
                    ++inGroup[k];
                    continue;
                }
                if (d == b || groups[d] >= 0) continue;
                if (respectKeys &&
                    !(context->CornersMatch(mesh->CornerOf(b, k), TriMeshAlgCornerAt(*mesh, d, p)) &&
                      context->CornersMatch(mesh->CornerOf(b, (k + 1) % 3), TriMeshAlgCornerAt(*mesh, d, q))))
                    continue;
                candidate[k] = d;
                ++candidates[k];
            }
            joins = inGroup[k] <= 1;
        }
        if (!joins) continue;
        mesh->UnlinkEntity(b, &mesh->liveHead);
        mesh->PushEntity(b, outHead);
        groups[b] = group;
        for (int32_t k = 0; k < 3; ++k) {
            if (inGroup[k] != 0 || candidates[k] != 1) continue;
            if (orient && !mesh->HasOppositeNeighbour(b, k, candidate[k])) mesh->Flip(candidate[k]);
            stack->push_back(candidate[k]);
        }
    }
}

// Marks every triangle of a list with one group value.
void TriMeshAlgMark(const KxOgEntityMesh& mesh, int32_t head, int32_t* groups, int32_t value) {
    for (int32_t t = head; t != -1; t = mesh.NextLive(t)) groups[t] = value;
}

// Whether a triangle with corners at signed distances d belongs to the front side: the side that
// holds more of its area, a tie going to the side with two corners. The lone corner L keeps the
// fractions tA and tB of its edges towards A and B, so the part cut off at L is tA tB of the area;
// comparing that fraction with 1/2 avoids the intersection points and their cross products, which
// overflow long before the coordinates do. A zero area holds nothing on either side.
bool TriMeshAlgMostlyInFront(const KxOgTriMesh& mesh, int32_t t, const KxLPlane3f& plane) {
    double d[3];
    int32_t inFront = 0;
    for (int32_t k = 0; k < 3; ++k) {
        d[k] = KxLPlane3fSignedDistance(&plane, &TriMeshAlgPoint(mesh, t, k));
        inFront += d[k] >= 0;
    }
    if (inFront == 3) return true;
    if (inFront == 0) return false;
    const bool loneInFront = inFront == 1;
    int32_t lone = 0;
    while ((d[lone] >= 0) != loneInFront) ++lone;
    const int32_t before = (lone + 2) % 3, after = (lone + 1) % 3;
    const KxLVec3f& l = TriMeshAlgPoint(mesh, t, lone);
    const KxLVec3f twiceArea = KxLVec3fCrossOf(TriMeshAlgMinus(l, TriMeshAlgPoint(mesh, t, before)),
                                               TriMeshAlgMinus(l, TriMeshAlgPoint(mesh, t, after)));
    const double tA = d[lone] / (d[lone] - d[before]);
    const double tB = d[lone] / (d[lone] - d[after]);
    const bool loneSideLarger = KxLVec3fLength(&twiceArea) > 0 && 2 * tA * tB > 1;
    return loneInFront ? loneSideLarger : !loneSideLarger;
}

}  // namespace

void KxOgTriMeshAlg::Init() {
    if (!KxUComponent::Init(&g_tri_mesh_alg_component, "KxOgTriMeshAlg")) return;
    KxOgTriMesh::Init();
}

void KxOgTriMeshAlg::Term() {
    if (!KxUComponent::Term(&g_tri_mesh_alg_component)) return;
    KxOgTriMesh::Term();
}

int32_t KxOgTriMeshAlg::IsInitialised() {
    return g_tri_mesh_alg_component.initCount;
}

void KxOgTriMeshAlg::RemoveDuplicates(KxOgMeshAlgContext* context, bool sameOrientationOnly) {
    context->PrepareKeys();
    KxOgTriMesh* mesh = TriMeshOf(context);
    for (int32_t a = mesh->liveHead, next; a != -1; a = next) {
        next = mesh->NextLive(a);
        if (TriMeshAlgHasCopy(*context, *mesh, a, sameOrientationOnly)) mesh->RemoveTriangle(a);
    }
}

void KxOgTriMeshAlg::ComputeFaceNormals(KxOgMeshAlgContext* context) {
    KxOgTriMesh* mesh = TriMeshOf(context);
    KxOgArrayRef& faces = mesh->attributes[KxOgEntityMesh::eATTR_FACE_NORMAL];
    faces.Allocate(mesh->GetEntityCount(), nullptr, false, false);
    KxLVec3f* normal = faces.As<KxLVec3f>();
    std::memset(normal, 0, KxOgArrayRef::ByteSize(faces.count, faces.elementSize));
    for (int32_t t = mesh->liveHead; t != -1; t = mesh->NextLive(t)) {
        normal[t] = TriMeshAlgCross(*mesh, t);
        KxLVec3fNormalise(&normal[t]);
    }
}

bool KxOgTriMeshAlg::NormalsAgree(KxOgMeshAlgContext* context) {
    KxOgTriMesh* mesh = TriMeshOf(context);
    const KxOgArrayRef& normals = mesh->attributes[KxOgEntityMesh::eATTR_NORMAL];
    if (mesh->liveHead == -1 || !normals.IsPresent()) return true;
    const TriMeshAlgFaceNormals faces(context);
    const KxLVec3f* normal = normals.As<KxLVec3f>();
    for (int32_t t = mesh->liveHead; t != -1; t = mesh->NextLive(t)) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t c = mesh->CornerOf(t, k);
            if (c < normals.count && KxLVec3fDot(&normal[c], &faces[t]) < 0) return false;
        }
    }
    return true;
}

KxLVec3f KxOgTriMeshAlg::GetCentroid(KxOgMeshAlgContext* context, int32_t head) {
    const KxOgTriMesh& mesh = *TriMeshOf(context);
    KxLVec3f sum{0, 0, 0};
    int64_t corners = 0;
    for (int32_t t = head; t != -1; t = mesh.NextLive(t)) {
        for (int32_t k = 0; k < 3; ++k) {
            const KxLVec3f& p = TriMeshAlgPoint(mesh, t, k);
            sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
        }
        corners += 3;
    }
    // An empty list has no centroid; the origin stands in rather than a division by zero.
    if (corners == 0) return sum;
    return {sum.x / double(corners), sum.y / double(corners), sum.z / double(corners)};
}

double KxOgTriMeshAlg::GetSignedVolume6(KxOgMeshAlgContext* context, const KxLVec3f& reference,
                                        int32_t head) {
    const KxOgTriMesh& mesh = *TriMeshOf(context);
    double volume = 0;
    for (int32_t t = head; t != -1; t = mesh.NextLive(t)) {
        const KxLVec3f a = TriMeshAlgMinus(TriMeshAlgPoint(mesh, t, 0), reference);
        const KxLVec3f b = TriMeshAlgMinus(TriMeshAlgPoint(mesh, t, 1), reference);
        const KxLVec3f c = TriMeshAlgMinus(TriMeshAlgPoint(mesh, t, 2), reference);
        const KxLVec3f ab = KxLVec3fCrossOf(a, b);
        volume += KxLVec3fDot(&c, &ab);
    }
    return volume;
}

void KxOgTriMeshAlg::OrientOutward(KxOgMeshAlgContext* context, int32_t head) {
    const KxLVec3f centre = GetCentroid(context, head);
    if (GetSignedVolume6(context, centre, head) >= -KxLMathsLengthEpsilon()) return;
    KxOgTriMesh* mesh = TriMeshOf(context);
    for (int32_t t = head; t != -1; t = mesh->NextLive(t)) mesh->Flip(t);
}

int32_t KxOgTriMeshAlg::GrowRegion(KxOgMeshAlgContext* context, int32_t seed, int32_t* groups, int32_t group,
                                   bool orient, bool respectKeys, int32_t* outHead) {
    std::vector<int32_t> stack;
    stack.reserve(kKxOgMeshAlgFirstStack);
    TriMeshAlgGrow(context, seed, groups, group, orient, respectKeys, outHead, &stack);
    return 1;
}

bool KxOgTriMeshAlg::IsClosedRegion(KxOgMeshAlgContext* context, int32_t head, int32_t group,
                                    const int32_t* groups) {
    const KxOgTriMesh& mesh = *TriMeshOf(context);
    for (int32_t t = head; t != -1; t = mesh.NextLive(t)) {
        for (int32_t k = 0; k < 3; ++k) {
            KxOgTriEdgeIterator it(&mesh, t, k);
            while (it.Get() != -1 && (it.Get() == t || groups[it.Get()] != group)) it.Next();
            if (it.Get() == -1 || !mesh.HasOppositeNeighbour(t, k, it.Get())) return false;
        }
    }
    return true;
}

int32_t KxOgTriMeshAlg::PartitionShells(KxOgMeshAlgContext* context, bool orient) {
    context->PrepareKeys();
    KxOgTriMesh* mesh = TriMeshOf(context);
    int32_t* groups = KxOgMeshAlgNewGroups(mesh);
    std::vector<int32_t> stack;
    stack.reserve(kKxOgMeshAlgFirstStack);
    int32_t shells = 0;
    int32_t chain = -1;
    // A region's seed is the first triangle it takes, so it ends the region's list.
    for (bool found = true; found && mesh->liveHead != -1;) {
        found = false;
        int32_t rejected = -1;
        while (mesh->liveHead != -1) {
            const int32_t seed = mesh->liveHead;
            int32_t region = -1;
            TriMeshAlgGrow(context, seed, groups, shells, orient, false, &region, &stack);
            if (IsClosedRegion(context, region, shells, groups)) {
                if (orient) OrientOutward(context, region);
                KxOgMeshAlgPrependList(mesh, region, seed, &chain);
                ++shells;
                found = true;
            } else {
                TriMeshAlgMark(*mesh, region, groups, kTriMeshAlgRejected);
                KxOgMeshAlgPrependList(mesh, region, seed, &rejected);
            }
        }
        TriMeshAlgMark(*mesh, rejected, groups, -1);
        mesh->liveHead = rejected;
    }
    int32_t groupCount = shells;
    while (mesh->liveHead != -1) {
        const int32_t seed = mesh->liveHead;
        int32_t region = -1;
        TriMeshAlgGrow(context, seed, groups, groupCount, orient, false, &region, &stack);
        if (orient) OrientOutward(context, region);
        KxOgMeshAlgPrependList(mesh, region, seed, &chain);
        ++groupCount;
    }
    mesh->liveHead = chain;
    mesh->groupCount = groupCount;
    return shells;
}

void KxOgTriMeshAlg::SmoothNormals(KxOgMeshAlgContext* context, double creaseAngle) {
    KxOgTriMesh* mesh = TriMeshOf(context);
    if (mesh->liveHead == -1) return;
    const TriMeshAlgFaceNormals faces(context);
    KxOgArrayRef& normals = mesh->attributes[KxOgEntityMesh::eATTR_NORMAL];
    normals.Release();
    normals.Allocate(mesh->GetCornerCount(), nullptr, false, false);
    KxLVec3f* normal = normals.As<KxLVec3f>();
    std::memset(normal, 0, KxOgArrayRef::ByteSize(normals.count, normals.elementSize));
    std::vector<uint8_t> done(size_t(mesh->GetCornerCount()), 0);
    std::vector<int32_t> fan;
    const double cosMax = std::cos(creaseAngle);
    for (int32_t p = 0; p < mesh->GetPointCount(); ++p) {
        for (KxOgIncidenceIterator around(mesh, p); around.Get() != -1; around.Next()) {
            const int32_t g = around.Get();
            const int32_t c = TriMeshAlgCornerAt(*mesh, g, p);
            if (done[size_t(c)]) continue;
            done[size_t(c)] = 1;
            fan.assign(1, c);
            KxLVec3f sum = faces[g];
            // Around p across previous edges, then from g again across next edges.
            for (bool previous : {true, false}) {
                KxOgTriFanWalker walker(mesh, g, p);
                int32_t last = g;
                for (;;) {
                    const int32_t n = previous ? walker.WalkPrevious() : walker.WalkNext();
                    if (n == -1 || KxLVec3fDot(&faces[n], &faces[last]) <= cosMax) break;
                    const int32_t corner = TriMeshAlgCornerAt(*mesh, n, p);
                    if (done[size_t(corner)]) break;
                    done[size_t(corner)] = 1;
                    fan.push_back(corner);
                    const KxLVec3f& f = faces[n];
                    sum = {sum.x + f.x, sum.y + f.y, sum.z + f.z};
                    last = n;
                }
            }
            const double n = double(fan.size());
            for (int32_t corner : fan) normal[corner] = {sum.x / n, sum.y / n, sum.z / n};
        }
    }
}

void KxOgTriMeshAlg::NumberVertices(KxOgMeshAlgContext* context) {
    context->PrepareKeys();
    context->NumberCorners();
}

int32_t KxOgTriMeshAlg::SplitByPlane(KxOgMeshAlgContext* context, const KxLPlane3f& plane) {
    return KxOgMeshAlgSplitLive(context->mesh, [&](const KxOgEntityMesh& mesh, int32_t t) {
        return TriMeshAlgMostlyInFront(static_cast<const KxOgTriMesh&>(mesh), t, plane);
    });
}
