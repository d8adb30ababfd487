// Parametric circles and cylinders: parameters only, tessellated per view from the unit circle.
#include "graphics/geometry/parametric.h"

#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "graphics/geometry/display_list_set.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/render_device.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/geometry/vertex_array_generator.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/context_watcher.h"
#include "graphics/opengl/list_spaces.h"
#include "graphics/opengl/prim.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

// Turns a circle or a cylinder side into triangles at a detail level picked from the view, along
// three paths. Emission and cached strip sets build vertices in the object's own coordinates,
// while GL rendering and device rendering draw shared unit meshes placed by a matrix. A view goes
// through GetLevelForView, which asks the subclass for a level or falls back to the stored one. A
// circle uses a single level; a cylinder packs one per end and bridges differing ends with
// transition sections that halve the segment count. Display lists and unit meshes are shared by
// all objects of a class, so Init must run before lists can be used and Term frees them.
int32_t KxOglParametricPrimitive::s_type = 0;
int32_t KxOglParametricCircle::s_type = 0;
int32_t KxOglParametricCylinder::s_type = 0;

namespace {

// Highest usable level; it also serves as the number of size limits and of transition lists, since
// a transition needs a coarser level below it.
constexpr int32_t kParametricMaxLevel = kKxOglParametricLevels - 1;
// Segment counts are powers of two from 4 up, so they divide this evenly. A count above 256 would
// make the stride in ParametricCirclePointOf zero.
constexpr int32_t kParametricSteps = 256;  // circle-table steps per turn

KxUComponent g_parametric_component;
KxUComponent g_parametric_circle_component;
KxUComponent g_parametric_cylinder_component;
KxUComponent g_parametric_circle_meshes_component;
KxUComponent g_parametric_cylinder_meshes_component;

// Process-wide switches read at draw time, so a change applies from the next render. Cached strip
// sets stay valid because they are keyed by level, whichever way that level was chosen.
int32_t g_parametric_adaptive = 1;
int32_t g_parametric_display_lists = 1;

// Null until the class's Init and again after its Term; the drawing helpers accept null and draw
// directly instead.
KxOglDisplayListSet* g_parametric_circle_lists = nullptr;
KxOglDisplayListSet* g_parametric_band_lists = nullptr;
KxOglDisplayListSet* g_parametric_transition_lists = nullptr;

// A unit mesh for the render device: float positions and normals, and its strips.
struct ParametricUnitMesh {
    std::vector<float> positions;
    std::vector<float> normals;
    // One entry per strip, holding its vertex count. The longest is the circle's 2 * n + 1, which
    // for 256 segments is 513 and fits 16 bits.
    std::vector<uint16_t> strips;
    // Counts the triangles of the strips including the zero-area ones that the circle's strip
    // contains.
    int32_t primitiveCount = 0;

    void Clear() {
        // Swapping with an empty temporary gives the memory back, where clear() would keep the
        // capacity. Empty positions also mark the mesh as not built, so the next device render
        // fills it again.
        std::vector<float>().swap(positions);
        std::vector<float>().swap(normals);
        std::vector<uint16_t>().swap(strips);
        primitiveCount = 0;
    }
    // Appends to both arrays together; they must stay parallel, with three floats per vertex,
    // because the vertex count is taken from positions alone.
    void Add(double x, double y, double z, double nx, double ny, double nz) {
        positions.insert(positions.end(), {float(x), float(y), float(z)});
        normals.insert(normals.end(), {float(nx), float(ny), float(nz)});
    }
};

// Indexed by level and filled on the first device render of the class, then reused by each object
// of it.
ParametricUnitMesh g_parametric_circle_meshes[kKxOglParametricLevels];
ParametricUnitMesh g_parametric_band_meshes[kKxOglParametricLevels];
// Index l holds the band from level l to level l - 1; index 0 stays empty.
ParametricUnitMesh g_parametric_transition_meshes[kKxOglParametricLevels];

// Level 0 gives 4 segments and level 3 gives 4 << 3 = 32. The clamp keeps an oversized level from
// producing more segments than the circle table can serve.
int32_t ParametricSegmentsOf(uint32_t level) {
    return 4 << std::min<uint32_t>(level, kParametricMaxLevel);
}

// Maps a step on a ring of the given segment count to the 256-step table: step 3 of 8 becomes 3 *
// 32 = 96. Points shared by a coarse and a fine ring therefore come from the same table index.
// Callers pass step == segments to close a ring, so index 256 is requested too.
KxLVec2f ParametricCirclePointOf(int32_t step, int32_t segments) {
    KxLVec2f p;
    KxOglPrim::GetCirclePoint(&p, step * (kParametricSteps / segments));
    return p;
}

KxLVec3f ParametricVec(const float p[3]) {
    return {p[0], p[1], p[2]};
}

// Rejects NaN and infinities, which would otherwise spread through the placement matrix and the
// level choice.
bool ParametricAllFinite(const float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

// Placement of a unit mesh: scale, then the rotation that turns +Z onto direction, then origin.
KxLAffine3f ParametricPlacement(const KxLVec3f& origin, const KxLVec3f& direction, double sx, double sy,
                                double sz) {
    // A direction that yields no positive length leaves the identity rotation in place, so a
    // degenerate axis still gives a defined matrix.
    KxLVec3f unit = direction;
    KxLRotation turn;
    KxLRotationSetIdentity(&turn);
    if (KxLVec3fNormalise(&unit) > 0) {
        const KxLVec3f z = {0, 0, 1};
        KxLRotationFromTo(&turn, &z, &unit);
    }
    KxLAffine3f placement;
    KxLMatrix3fSetRotation(&placement.linear, &turn);
    const double scale[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r) {
        // Entries 3r to 3r + 2 hold the image of unit axis r, so scaling them by scale[r] applies
        // the scale before the rotation. For a cylinder, sz thus stretches along the axis and not
        // along world Z.
        for (int c = 0; c < 3; ++c) placement.linear.m[3 * r + c] *= scale[r];
    }
    placement.translation = origin;
    return placement;
}

bool ParametricIsIdentityPlacement(const KxLAffine3f& placement) {
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const KxLVec3f& t = placement.translation;
    // An exact comparison is enough: a matrix that is merely close to identity takes the general
    // path and draws the same way.
    return std::equal(placement.linear.m, placement.linear.m + 9, kIdentity) && t.x == 0 && t.y == 0 &&
           t.z == 0;
}

// Draws one unit mesh under the placement. Either circle or cylinder is set and the other is null;
// transition matters for the cylinder alone. A null list set, or a CallList that reports failure,
// leads to the same shape being issued directly, so drawing does not depend on lists having been
// compiled.
void ParametricDrawPlacedList(const KxLAffine3f& placement, KxOglDisplayListSet* lists, int32_t list,
                              int32_t owner, KxOglParametricCircle* circle, KxOglParametricCylinder* cylinder,
                              uint32_t level, bool transition) {
    KxLMatrix4f m;
    KxLMatrix4fFromLinearAndTranslation(&m, &placement.linear, &placement.translation);
    glPushMatrix();
    glMultMatrixd(m.m);
    if (!lists || !lists->CallList(list, owner)) {
        if (circle) {
            circle->DrawUnitLevel(level);
        } else if (transition) {
            cylinder->DrawUnitTransition(level);
        } else {
            cylinder->DrawUnitLevel(level);
        }
    }
    glPopMatrix();
}

// Whether the class's lists may be compiled now: still empty, switched on and allowed. Lists of
// a space that ended went with its contexts: the set is empty again.
bool ParametricShouldCompile(KxOglDisplayListSet* lists, const KxOglContext* context) {
    // A set whose list space has ended is reset first, so the -1 test below sees it as empty and
    // the lists are compiled again for the current space.
    if (lists && lists->GetCount() > 0 && !KxOglListSpaces::IsLive(lists->GetOwner())) lists->OnContextLost();
    return lists && lists->GetCount() == -1 && g_parametric_display_lists && context->displayListsAllowed;
}

// Points the device at a shared unit mesh and draws it under the placement. The device is handed
// raw pointers into the mesh's vectors, so the mesh must not be changed or cleared during the
// draw.
void ParametricDrawMeshOnDevice(KxOglOGSDevice* device, const ParametricUnitMesh& mesh, uint32_t flags,
                                const KxLAffine3f& placement) {
    const bool placed = !ParametricIsIdentityPlacement(placement);
    // An identity placement needs no transform change, so push and pop are skipped as a pair; the
    // same flag guards both.
    if (placed) {
        device->PushTransform();
        KxLTransform3f::PreMultiplyAffine(&device->modelTransform, &placement,
                                          eKxLTraitsGeneralLinear | eKxLTraitsTranslation);
        // The placement brings its own scale, and a cylinder's differs between axis and radius, so
        // the device's uniform scale is reset along with the matrix.
        device->uniformScale = 0;
    }
    device->positions = mesh.positions.data();
    device->floatNormals = (flags & eKxOglNormals) ? mesh.normals.data() : nullptr;
    // Attributes a unit mesh does not have are set to null, so that pointers left by previously
    // drawn geometry are not used with this vertex count.
    device->shortNormals = nullptr;
    device->rgbaColours = nullptr;
    device->rgbColours = nullptr;
    device->byteColours = nullptr;
    device->texCoords = nullptr;
    device->indices = nullptr;
    device->stripLengths = mesh.strips.data();
    device->primitiveCount = mesh.primitiveCount;
    const int32_t vertexCount = int32_t(mesh.positions.size() / 3);
    const int32_t stripCount = int32_t(mesh.strips.size());
    // Where strips are not allowed they are expanded to an indexed triangle list.
    // StripsToTriangles gets just the strip count, so the strip lengths must already be set on the
    // device.
    if (device->stripsAllowed) {
        device->Draw(eKxOglDrawTriangleStrips, vertexCount, 0, stripCount);
    } else {
        const int32_t indexCount = device->StripsToTriangles(stripCount);
        device->SwapTriangleWinding();
        device->Draw(eKxOglDrawTriangleList, vertexCount, indexCount, 0);
    }
    if (placed) device->PopTransform();
}

// Drops the device data cached for the geometry being drawn: its tessellation changed.
void ParametricDropDeviceVertexData(KxOglOGSDevice* device) {
    // The cache belongs to the geometry reference being drawn, if there is one. Without this, data
    // cached for one level could be drawn after the level has changed.
    if (device->currentGeomRef)
        device->currentGeomRef->SetCacheNode(nullptr, KxOglCacheVertexData::GetClassType());
}

// Builds each level as a single strip alternating centre and rim, then closes it with rim point 0.
// For n = 4 that is 9 vertices and 2 * 4 - 1 = 7 triangles, of which 3 have no area because the
// centre appears twice. It runs on every device render, but levels already built are skipped.
void ParametricBuildCircleMeshes() {
    for (int32_t level = 0; level < kKxOglParametricLevels; ++level) {
        ParametricUnitMesh& mesh = g_parametric_circle_meshes[level];
        if (!mesh.positions.empty()) continue;
        const int32_t n = ParametricSegmentsOf(uint32_t(level));
        for (int32_t k = 0; k < n; ++k) {
            const KxLVec2f p = ParametricCirclePointOf(k, n);
            mesh.Add(0, 0, 0, 0, 0, 1);
            mesh.Add(p.x, p.y, 0, 0, 0, 1);
        }
        const KxLVec2f first = ParametricCirclePointOf(0, n);
        mesh.Add(first.x, first.y, 0, 0, 0, 1);
        mesh.strips.push_back(uint16_t(2 * n + 1));
        mesh.primitiveCount = 2 * n - 1;
    }
}

// The ring has radius 1, so the rim point doubles as its outward unit normal.
void ParametricAddRingPoint(ParametricUnitMesh& mesh, int32_t step, int32_t segments, double z) {
    const KxLVec2f p = ParametricCirclePointOf(step, segments);
    mesh.Add(p.x, p.y, z, p.x, p.y, 0);
}

// Fills two meshes per level: a band with n segments at both ends, and a transition from n
// segments at z = 0 to n / 2 at z = 1. The two are tested separately for being built already.
void ParametricBuildCylinderMeshes() {
    for (int32_t level = 0; level < kKxOglParametricLevels; ++level) {
        ParametricUnitMesh& band = g_parametric_band_meshes[level];
        const int32_t n = ParametricSegmentsOf(uint32_t(level));
        if (band.positions.empty()) {
            // Each segment is its own strip of four vertices, giving 2 triangles, hence 2 * n in
            // total. Step j + 1 reaches n at the last segment and closes the ring.
            for (int32_t j = 0; j < n; ++j) {
                ParametricAddRingPoint(band, j, n, 1);
                ParametricAddRingPoint(band, j, n, 0);
                ParametricAddRingPoint(band, j + 1, n, 1);
                ParametricAddRingPoint(band, j + 1, n, 0);
                band.strips.push_back(4);
            }
            band.primitiveCount = 2 * n;
        }
        ParametricUnitMesh& transition = g_parametric_transition_meshes[level];
        // Level 0 has no coarser level to lead to, so its transition stays empty.
        if (level == 0 || !transition.positions.empty()) continue;
        // Each strip covers two fine segments and one coarse one: five vertices make 3 triangles.
        // For n = 8 that is 4 strips and 3 * 8 / 2 = 12 triangles, 8 resting on the fine ring and
        // 4 on the coarse ring.
        for (int32_t j = 0; j < n / 2; ++j) {
            ParametricAddRingPoint(transition, 2 * j, n, 0);
            ParametricAddRingPoint(transition, 2 * j, n, 1);
            ParametricAddRingPoint(transition, 2 * j + 1, n, 0);
            ParametricAddRingPoint(transition, 2 * j + 2, n, 1);
            ParametricAddRingPoint(transition, 2 * j + 2, n, 0);
            transition.strips.push_back(5);
        }
        transition.primitiveCount = 3 * n / 2;
    }
}

void ParametricClearMeshes(ParametricUnitMesh* meshes) {
    for (int32_t level = 0; level < kKxOglParametricLevels; ++level) meshes[level].Clear();
}

KxOglDisplayListSet* ParametricCreateWatchedLists() {
    auto* lists = new KxOglDisplayListSet;
    // Registering as a watcher lets the set be told when contexts go away;
    // ParametricDestroyWatchedLists must undo this before the set is deleted.
    KxOglContextWatcher::AddWatcher(KxOglContextWatcher::GetWatchers(), lists);
    return lists;
}

void ParametricDestroyWatchedLists(KxOglDisplayListSet** lists) {
    // Unregistering comes before the delete, as the watchers would otherwise keep a pointer to
    // freed memory.
    KxOglContextWatcher::RemoveWatcher(KxOglContextWatcher::GetWatchers(), *lists);
    delete *lists;
    *lists = nullptr;
}

// The axis-aligned bounds of the box (-r, -r, 0)-(r, r, height) in the frame (x, y, z).
void ParametricFrameBox(const KxLVec3f& x, const KxLVec3f& y, const KxLVec3f& z, double r, double height,
                        float box[6]) {
    // Transforms the eight corners and keeps the extremes, starting from infinities so the first
    // corner sets both. With the standard axes, r = 2 and height = 5 the result is (-2, -2, 0) to
    // (2, 2, 5). It bounds the square around the circle, so for tilted frames it can be larger
    // than the shape itself. The frame's origin is not added.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int corner = 0; corner < 8; ++corner) {
        const double cx = (corner & 1) ? r : -r;
        const double cy = (corner & 2) ? r : -r;
        const double cz = (corner & 4) ? height : 0;
        const double p[3] = {cx * x.x + cy * y.x + cz * z.x, cx * x.y + cy * y.y + cz * z.y,
                             cx * x.z + cy * y.z + cz * z.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], p[i]);
            hi[i] = std::max(hi[i], p[i]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        box[i] = float(lo[i]);
        box[i + 3] = float(hi[i]);
    }
}

void ParametricStoreVec(float out[3], const KxLVec3f& v) {
    out[0] = float(v.x);
    out[1] = float(v.y);
    out[2] = float(v.z);
}

// A ring point of a cylinder: position centre + radius (u x + v y), normal u x + v y.
KxOglVertex ParametricRingVertex(const KxLVec3f& centre, const float u[3], const float v[3], float radius,
                                 int32_t step, int32_t segments) {
    // The normal has unit length only if u and v are perpendicular unit vectors; it is not
    // normalised here. Passing step == segments yields the closing point.
    const KxLVec2f p = ParametricCirclePointOf(step, segments);
    KxOglVertex vertex = {};
    const double c[3] = {centre.x, centre.y, centre.z};
    for (int i = 0; i < 3; ++i) {
        const double n = u[i] * p.x + v[i] * p.y;
        vertex.normal[i] = float(n);
        vertex.position[i] = float(c[i] + radius * n);
    }
    return vertex;
}

// Triangles between ring R (fine segments) and ring S (fine / q segments).
void ParametricEmitBand(const KxLVec3f& r, const KxLVec3f& s, int32_t fine, int32_t q, const float u[3],
                        const float v[3], float radius, bool exchanged, KxOglSimplePrimitives* sink) {
    // Each coarse segment takes q triangles with their base on R, then one with its base on S.
    // With fine = 16 and q = 2 that is 16 + 8 = 24 triangles; with q = 1 it is the plain band of 2
    // * fine. fine must be a multiple of q.
    const int32_t coarse = fine / q;
    KxOglVertex r0 = ParametricRingVertex(r, u, v, radius, 0, fine);
    KxOglVertex s0 = ParametricRingVertex(s, u, v, radius, 0, coarse);
    int32_t step = 0;
    for (int32_t j = 1; j <= coarse; ++j) {
        const KxOglVertex s1 = ParametricRingVertex(s, u, v, radius, j, coarse);
        for (int32_t i = 0; i < q; ++i) {
            const KxOglVertex r1 = ParametricRingVertex(r, u, v, radius, ++step, fine);
            // When the caller has swapped the cylinder's ends, R lies at the far end and the same
            // vertex order would face inward; exchanging two vertices keeps the triangles facing
            // outward.
            if (exchanged) {
                sink->Triangle(r0, s0, r1);
            } else {
                sink->Triangle(r0, r1, s0);
            }
            r0 = r1;
        }
        if (exchanged) {
            sink->Triangle(s0, s1, r0);
        } else {
            sink->Triangle(s0, r0, s1);
        }
        s0 = s1;
    }
}

KxLVec3f ParametricLerp(const KxLVec3f& a, const KxLVec3f& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

}  // namespace

void KxOglSetParametricPrimitivesEnabled(int32_t enabled) {
    g_parametric_adaptive = enabled;
}

void KxOglSetUseDisplayLists(int32_t use) {
    g_parametric_display_lists = use;
}

int32_t KxOglGetParametricPrimitivesEnabled() {
    return g_parametric_adaptive;
}

int32_t KxOglGetUseDisplayLists() {
    return g_parametric_display_lists;
}

// One tessellation, held in a singly linked list with the last used first. For a cylinder, level
// is the packed pair, so each combination of end levels gets its own entry.
struct KxOglParametricPrimitive::CacheEntry {
    uint32_t level;
    KxOglTriStripSet* array;  // counted
    CacheEntry* next;
};

void KxOglParametricPrimitive::Init() {
    // KxUComponent decides whether this call does the work; the matching Term asks it in the same
    // way. Base classes come first because the registration needs the parent's type.
    if (!KxUComponent::Init(&g_parametric_component, "KxOglParametricPrimitive")) return;
    KxOglGeometry::Init();
    KxOglTriStripSet::Init();
    KxOglPrim::Init();
    KxOglContextWatcher::Init();
    // The three null arguments stand where the circle and cylinder pass their write, create and
    // read functions; this type is only a parent for them.
    KxOglNode::RegisterType(&s_type, "KxOglParametricPrimitive", KxOglGeometry::GetClassType(), nullptr,
                            nullptr, nullptr);
}

void KxOglParametricPrimitive::Term() {
    // Undoes Init in reverse order, so the type is unregistered while the classes it relies on are
    // still initialised.
    if (!KxUComponent::Term(&g_parametric_component)) return;
    KxOglNode::UnregisterType(&s_type);
    KxOglContextWatcher::Term();
    KxOglPrim::Term();
    KxOglTriStripSet::Term();
    KxOglGeometry::Term();
}

KxOglParametricPrimitive::~KxOglParametricPrimitive() {
    ReleaseCaches();
}

// Gives up the cache's own reference to each array. It has to run whenever the shape changes,
// because entries are looked up by level alone.
void KxOglParametricPrimitive::ReleaseCaches() {
    while (m_cache) {
        CacheEntry* entry = m_cache;
        m_cache = entry->next;
        KxOglNode::Release(entry->array);
        delete entry;
    }
}

// Returns the strip set for the view's level, building it on first use. The cache owns the
// reference, so a caller that keeps the array past ReleaseCaches or this object's destruction must
// add its own. On a cache hit the generator is left untouched.
KxOglVertexArray* KxOglParametricPrimitive::GetVertexArray(KxOglVertexArrayGenerator* generator,
                                                           int32_t* level) {
    const uint32_t used = GetLevelForView(generator->viewParameters);
    if (level) *level = int32_t(used);
    for (CacheEntry** link = &m_cache; *link; link = &(*link)->next) {
        CacheEntry* entry = *link;
        if (entry->level != used) continue;
        *link = entry->next;
        // Moves the hit to the front. This also holds when it is already first: link is then
        // m_cache itself, so unlinking and pushing restore the same order.
        entry->next = m_cache;
        m_cache = entry;
        return entry->array;
    }
    generator->attributeFlags = GetAttributeFlags();
    // The flags are set before Reset, and Flush precedes the fetch so that triangles still pending
    // in the generator reach the result.
    generator->Reset();
    EmitAtLevel(used, generator);
    generator->Flush();
    KxOglVertexArray* made = generator->GetVertexArray();
    // Only triangles come out of a level; a result of any other form holds none of them.
    KxOglTriStripSet* array =
        made && KxOglNode::IsTypeDerivedFrom(made->GetType(), KxOglTriStripSet::GetClassType())
            ? static_cast<KxOglTriStripSet*>(made)
            : new KxOglTriStripSet;
    // This reference belongs to the cache entry and is dropped in ReleaseCaches. An empty
    // replacement set is cached as well, so the level is not generated again on each call.
    array->AddRef();
    m_cache = new CacheEntry{used, array, m_cache};
    return array;
}

void KxOglParametricPrimitive::EmitPrimitives(KxOglSimplePrimitives* sink) {
    EmitAtLevel(GetLevelForView(sink->viewParameters), sink);
}

uint32_t KxOglParametricPrimitive::GetLevelForView(const KxOglViewParameters* view) {
    // The view is used only when adaptive detail is on and pixelFactor is not zero; otherwise the
    // level from creation or from the stream applies.
    if (g_parametric_adaptive && view && view->pixelFactor != 0) return GetDetailLevel(view);
    return m_storedLevel;
}

// Estimates how large the radius appears at the point's depth along the view direction and picks
// the first level whose limit exceeds that size. With radius 0.5, pixelFactor 1000 and depth 10
// the size is 50, which passes 3 and 13 but not 52: level 2, or 16 segments. A size equal to a
// limit moves on to the next level.
uint32_t KxOglParametricPrimitive::GetPointLevel(const KxOglViewParameters* view, const float point[3],
                                                 float radius) {
    double depth = 0;
    for (int i = 0; i < 3; ++i) depth += view->viewDirection[i] * (double(point[i]) - view->eye[i]);
    if (depth <= 0) return kParametricMaxLevel;  // behind the eye, or at it
    // If size is NaN, every comparison with a limit is false and the negated test in the loop
    // climbs to the highest level, so the result stays in range.
    const double size = radius * view->pixelFactor / depth;
    static const double kLimits[kParametricMaxLevel] = {3, 13, 52, 207, 830, 3320};
    uint32_t level = 0;
    while (level < uint32_t(kParametricMaxLevel) && !(size < kLimits[level])) ++level;
    return level;
}

int32_t KxOglParametricPrimitive::RoundSegments(int32_t requested) {
    // Rounds up to a power of two between 4 and 256: 0 gives 4, 20 gives 32 and 300 gives 256.
    // GetSegmentLevel and the circle table depend on that form.
    int32_t n = 4;
    while (n < requested && n < kParametricSteps) n *= 2;
    return n;
}

uint32_t KxOglParametricPrimitive::GetSegmentLevel(int32_t segments) {
    if (segments <= 0) return 0;
    // Inverse of ParametricSegmentsOf for powers of two: 32 has 5 trailing zeros, 5 + 1 - 3 = 3,
    // and 4 << 3 is 32 again. The clamp covers counts below 4 or beyond the highest level.
    const int32_t level = std::countr_zero(uint32_t(segments)) + 1 - 3;
    return uint32_t(std::clamp(level, 0, kParametricMaxLevel));
}

bool KxOglParametricPrimitive::IsValidLevel(uint32_t level, bool pair) {
    // In a pair the low 16 bits are the level at end a and the high 16 bits the level at end b;
    // 0x00020003 means 3 at a and 2 at b. As a single level the same number is far out of range
    // and is refused.
    if (!pair) return level <= uint32_t(kParametricMaxLevel);
    return (level & 0xffff) <= uint32_t(kParametricMaxLevel) &&
           (level >> 16) <= uint32_t(kParametricMaxLevel);
}

// ---- circle

void KxOglParametricCircle::Init() {
    if (!KxUComponent::Init(&g_parametric_circle_component, "KxOglParametricCircle")) return;
    KxOglParametricPrimitive::Init();
    KxOglNode::RegisterType(&s_type, "KxOglParametricCircle", KxOglParametricPrimitive::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglParametricCircle>,
                            KxOglNode::ReadAdapter);
    // The set is created empty here; its lists are compiled during Render, when a context is at
    // hand.
    g_parametric_circle_lists = ParametricCreateWatchedLists();
}

void KxOglParametricCircle::Term() {
    if (!KxUComponent::Term(&g_parametric_circle_component)) return;
    // The lists must leave the watchers before the parent's Term shuts the watcher class down.
    ParametricDestroyWatchedLists(&g_parametric_circle_lists);
    KxOglNode::UnregisterType(&s_type);
    KxOglParametricPrimitive::Term();
}

void KxOglParametricCircle::InitMeshes() {
    KxUComponent::Init(&g_parametric_circle_meshes_component, "KxOglParametricCircleMeshes");
}

void KxOglParametricCircle::TermMeshes() {
    if (KxUComponent::Term(&g_parametric_circle_meshes_component))
        ParametricClearMeshes(g_parametric_circle_meshes);
}

// Builds the circle around its default centre and hands the wanted centre back through placement,
// so the caller has to apply it as a translation. The box is relative to that same origin. u and v
// should be perpendicular unit vectors, as the radius is kept separately.
KxOglParametricCircle* KxOglParametricCircle::Create(const KxLVec3f& centre, const KxLVec3f& u,
                                                     const KxLVec3f& v, double radius, int32_t segments,
                                                     KxLVec3f* placement, float box[6],
                                                     int32_t* roundedSegments) {
    auto* circle = new KxOglParametricCircle;
    ParametricStoreVec(circle->u, u);
    ParametricStoreVec(circle->v, v);
    circle->radius = float(radius);
    const int32_t rounded = RoundSegments(segments);
    circle->m_storedLevel = GetSegmentLevel(rounded);
    if (placement) *placement = centre;
    if (box) ParametricFrameBox(u, v, KxLVec3fCrossOf(u, v), radius, 0, box);
    if (roundedSegments) *roundedSegments = rounded;
    return circle;
}

bool KxOglParametricCircle::IsEqualTo(const KxOglNode* other) const {
    // The cast is unchecked, so the caller must have made sure that other is a circle. The stored
    // level is not compared: two circles of the same shape are equal even if created with
    // different segment counts.
    const auto* o = static_cast<const KxOglParametricCircle*>(other);
    return std::equal(centre, centre + 3, o->centre) && std::equal(u, u + 3, o->u) &&
           std::equal(v, v + 3, o->v) && radius == o->radius;
}

void KxOglParametricCircle::Write(KxUWriteStream* stream) {
    // Level, centre, u, v, radius: Read expects exactly this order.
    stream->WriteInt32Value(int32_t(m_storedLevel));
    stream->WriteFloatArray(centre, 3);
    stream->WriteFloatArray(u, 3);
    stream->WriteFloatArray(v, 3);
    stream->WriteFloat(radius);
}

void KxOglParametricCircle::Read(KxUReadStream* stream) {
    // The cached strip sets were built from the old parameters and are found by level alone, so
    // they would otherwise be returned for the new shape.
    ReleaseCaches();
    const uint32_t level = uint32_t(stream->ReadInt32());
    stream->ReadFloatArray(centre, 3);
    stream->ReadFloatArray(u, 3);
    stream->ReadFloatArray(v, 3);
    radius = stream->ReadFloat();
    const bool finite = ParametricAllFinite(centre, 3) && ParametricAllFinite(u, 3) &&
                        ParametricAllFinite(v, 3) && std::isfinite(radius);
    // The level is checked before it is stored because it later selects lists and segment counts.
    // Non-finite parameters are refused in the same step.
    if (!stream->error && IsValidLevel(level, false) && finite) {
        m_storedLevel = level;
        return;
    }
    // An error already set by the stream is kept; this code is set only for data that was read but
    // is not acceptable.
    if (!stream->error) stream->SetError(16);
    // Back to the new circle's shape, so that nothing read half is ever drawn.
    const KxOglParametricCircle fresh;
    std::copy(fresh.centre, fresh.centre + 3, centre);
    std::copy(fresh.u, fresh.u + 3, u);
    std::copy(fresh.v, fresh.v + 3, v);
    radius = fresh.radius;
    m_storedLevel = 0;
}

void KxOglParametricCircle::EmitSnapFeatures(uint32_t kinds, KxOglSimplePrimitives* sink) {
    // Bit 0 of kinds asks for this feature; other bits alone produce nothing.
    if (!(kinds & 1)) return;
    KxOglVertex vertex = {};
    std::copy(centre, centre + 3, vertex.position);
    sink->BeginPrimitives(eKxOglPoints, nullptr, 0, 0);
    sink->Point(vertex);
    sink->EndPrimitives();
}

uint32_t KxOglParametricCircle::GetDetailLevel(const KxOglViewParameters* view) {
    return GetPointLevel(view, centre, radius);
}

void KxOglParametricCircle::EmitAtLevel(uint32_t level, KxOglSimplePrimitives* sink) {
    // Emits n triangles from the centre to neighbouring rim points. They turn from u towards v,
    // which matches the normal u x v that all vertices share, as each rim vertex starts as a copy
    // of the middle one.
    const int32_t n = ParametricSegmentsOf(level);
    const KxLVec3f normal = KxLVec3fCrossOf(ParametricVec(u), ParametricVec(v));
    KxOglVertex middle = {};
    std::copy(centre, centre + 3, middle.position);
    ParametricStoreVec(middle.normal, normal);
    auto rim = [&](int32_t step) {
        const KxLVec2f p = ParametricCirclePointOf(step, n);
        KxOglVertex vertex = middle;
        for (int i = 0; i < 3; ++i)
            vertex.position[i] = float(centre[i] + radius * (u[i] * p.x + v[i] * p.y));
        return vertex;
    };
    sink->BeginPrimitives(eKxOglTriangles, nullptr, 0, 0);
    KxOglVertex previous = rim(0);
    for (int32_t k = 1; k <= n; ++k) {
        const KxOglVertex next = rim(k);
        sink->Triangle(middle, previous, next);
        previous = next;
    }
    sink->EndPrimitives();
}

void KxOglParametricCircle::DrawUnitLevel(uint32_t level) {
    const int32_t n = ParametricSegmentsOf(level);
    glBegin(GL_TRIANGLE_FAN);
    glNormal3f(0, 0, 1);
    glVertex3f(0, 0, 0);
    // Runs to n inclusive, so the first rim point is repeated to close the fan: n = 8 issues the
    // centre and 9 rim points for 8 triangles. The normal set once above applies to them all.
    for (int32_t k = 0; k <= n; ++k) {
        const KxLVec2f p = ParametricCirclePointOf(k, n);
        glVertex3d(p.x, p.y, 0);
    }
    glEnd();
}

void KxOglParametricCircle::Render(KxOglContext* context) {
    KxOglDisplayListSet* lists = g_parametric_circle_lists;
    const int32_t owner = context->listSpace;
    // Compiles every level at once, so that the list index equals the level and later frames only
    // call them. If Create fails, ParametricDrawPlacedList draws directly.
    if (ParametricShouldCompile(lists, context) && lists->Create(kKxOglParametricLevels, owner)) {
        for (int32_t level = 0; level < kKxOglParametricLevels; ++level) {
            lists->BeginList(level);
            DrawUnitLevel(uint32_t(level));
            lists->EndList();
        }
    }
    // The placement scales by the radius, which also changes the length of transformed normals;
    // without normalising, lighting would vary with the circle's size.
    context->SetNormalize(true);
    context->ApplyAppearanceFeatures(1, 0);
    const uint32_t level = GetLevelForView(context->viewParameters);
    const KxLAffine3f placement = ParametricPlacement(
        ParametricVec(centre), KxLVec3fCrossOf(ParametricVec(u), ParametricVec(v)), radius, radius, radius);
    ParametricDrawPlacedList(placement, g_parametric_display_lists ? lists : nullptr, int32_t(level), owner,
                             this, nullptr, level, false);
}

void KxOglParametricCircle::RenderOnDevice(KxOglOGSDevice* device) {
    ParametricBuildCircleMeshes();
    const uint32_t flags = device->GetEffectiveAttributes(GetAttributeFlags());
    device->PrepareDraw();
    // Clamped because the level indexes the mesh array below.
    const uint32_t level = std::min<uint32_t>(GetLevelForView(device->viewParameters), kParametricMaxLevel);
    // The vertex data of a unit mesh depends on the level alone, while position and size live in
    // the matrix, so cached data needs dropping only when the level differs from the last device
    // render.
    if (level != m_deviceLevel) ParametricDropDeviceVertexData(device);
    const KxLAffine3f placement = ParametricPlacement(
        ParametricVec(centre), KxLVec3fCrossOf(ParametricVec(u), ParametricVec(v)), radius, radius, radius);
    ParametricDrawMeshOnDevice(device, g_parametric_circle_meshes[level], flags, placement);
    m_deviceLevel = level;
}

// ---- cylinder

void KxOglParametricCylinder::Init() {
    if (!KxUComponent::Init(&g_parametric_cylinder_component, "KxOglParametricCylinder")) return;
    KxOglParametricPrimitive::Init();
    KxOglNode::RegisterType(&s_type, "KxOglParametricCylinder", KxOglParametricPrimitive::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglParametricCylinder>,
                            KxOglNode::ReadAdapter);
    // Two sets are needed because a cylinder draws either one plain band or a chain of
    // transitions; both start empty and are filled by Render.
    g_parametric_band_lists = ParametricCreateWatchedLists();
    g_parametric_transition_lists = ParametricCreateWatchedLists();
}

void KxOglParametricCylinder::Term() {
    if (!KxUComponent::Term(&g_parametric_cylinder_component)) return;
    ParametricDestroyWatchedLists(&g_parametric_transition_lists);
    ParametricDestroyWatchedLists(&g_parametric_band_lists);
    KxOglNode::UnregisterType(&s_type);
    KxOglParametricPrimitive::Term();
}

void KxOglParametricCylinder::InitMeshes() {
    KxUComponent::Init(&g_parametric_cylinder_meshes_component, "KxOglParametricCylinderMeshes");
}

void KxOglParametricCylinder::TermMeshes() {
    if (!KxUComponent::Term(&g_parametric_cylinder_meshes_component)) return;
    ParametricClearMeshes(g_parametric_band_meshes);
    ParametricClearMeshes(g_parametric_transition_meshes);
}

// Stores the axis in b and leaves a at its default, so start reaches the caller through placement
// and has to be applied as a translation. The box uses the same origin and extends along the
// normalised axis by its length.
KxOglParametricCylinder* KxOglParametricCylinder::Create(const KxLVec3f& start, const KxLVec3f& end,
                                                         const KxLVec3f& u, const KxLVec3f& v, double radius,
                                                         int32_t segments, KxLVec3f* placement, float box[6],
                                                         int32_t* roundedSegments) {
    auto* cylinder = new KxOglParametricCylinder;
    const KxLVec3f axis = {end.x - start.x, end.y - start.y, end.z - start.z};
    ParametricStoreVec(cylinder->b, axis);
    ParametricStoreVec(cylinder->u, u);
    ParametricStoreVec(cylinder->v, v);
    cylinder->radius = float(radius);
    const int32_t rounded = RoundSegments(segments);
    const uint32_t level = GetSegmentLevel(rounded);
    // Both ends start at the same level: 32 segments give level 3 and the pair 0x00030003.
    cylinder->m_storedLevel = level | (level << 16);
    if (placement) *placement = start;
    if (box) {
        KxLVec3f z = axis;
        const double length = KxLVec3fNormalise(&z);
        ParametricFrameBox(u, v, z, radius, length, box);
    }
    // Reports twice the rounded count, which is the number of triangles in the side when both ends
    // have that level: 32 segments give 64.
    if (roundedSegments) *roundedSegments = 2 * rounded;
    return cylinder;
}

bool KxOglParametricCylinder::IsEqualTo(const KxOglNode* other) const {
    // As with the circle, other must already be known to have this type, and the stored level pair
    // plays no part in equality.
    const auto* o = static_cast<const KxOglParametricCylinder*>(other);
    return std::equal(a, a + 3, o->a) && std::equal(b, b + 3, o->b) && std::equal(u, u + 3, o->u) &&
           std::equal(v, v + 3, o->v) && radius == o->radius;
}

void KxOglParametricCylinder::Write(KxUWriteStream* stream) {
    // The packed pair goes first, then a, b, u, v and radius, the order in which Read takes them.
    stream->WriteInt32Value(int32_t(m_storedLevel));
    stream->WriteFloatArray(a, 3);
    stream->WriteFloatArray(b, 3);
    stream->WriteFloatArray(u, 3);
    stream->WriteFloatArray(v, 3);
    stream->WriteFloat(radius);
}

void KxOglParametricCylinder::Read(KxUReadStream* stream) {
    ReleaseCaches();
    const uint32_t level = uint32_t(stream->ReadInt32());
    stream->ReadFloatArray(a, 3);
    stream->ReadFloatArray(b, 3);
    stream->ReadFloatArray(u, 3);
    stream->ReadFloatArray(v, 3);
    radius = stream->ReadFloat();
    const bool finite = ParametricAllFinite(a, 3) && ParametricAllFinite(b, 3) && ParametricAllFinite(u, 3) &&
                        ParametricAllFinite(v, 3) && std::isfinite(radius);
    // Both halves of the pair are checked separately. On failure the parameters return to those of
    // a new cylinder and both ends to level 0, so a partly read shape is not kept.
    if (!stream->error && IsValidLevel(level, true) && finite) {
        m_storedLevel = level;
        return;
    }
    if (!stream->error) stream->SetError(16);
    const KxOglParametricCylinder fresh;
    std::copy(fresh.a, fresh.a + 3, a);
    std::copy(fresh.b, fresh.b + 3, b);
    std::copy(fresh.u, fresh.u + 3, u);
    std::copy(fresh.v, fresh.v + 3, v);
    radius = fresh.radius;
    m_storedLevel = 0;
}

void KxOglParametricCylinder::EmitSnapFeatures(uint32_t kinds, KxOglSimplePrimitives* sink) {
    // Bit 0 requests the axis, emitted as a line between the two end centres.
    if (!(kinds & 1)) return;
    KxOglVertex first = {};
    KxOglVertex second = {};
    std::copy(a, a + 3, first.position);
    std::copy(b, b + 3, second.position);
    sink->BeginPrimitives(eKxOglLines, nullptr, 0, 0);
    sink->Line(first, second);
    sink->EndPrimitives();
}

uint32_t KxOglParametricCylinder::GetDetailLevel(const KxOglViewParameters* view) {
    // Each end is judged by its own depth, so a long cylinder running away from the eye can be
    // fine near it and coarse far off.
    return GetPointLevel(view, a, radius) | (GetPointLevel(view, b, radius) << 16);
}

void KxOglParametricCylinder::EmitAtLevel(uint32_t level, KxOglSimplePrimitives* sink) {
    int32_t fine = ParametricSegmentsOf(level & 0xffff);
    int32_t coarse = ParametricSegmentsOf(level >> 16);
    KxLVec3f first = ParametricVec(a);
    KxLVec3f second = ParametricVec(b);
    // From here on first is the end with more segments. The flag is passed along so that the bands
    // can correct the triangle order for the reversed axis.
    const bool exchanged = fine < coarse;
    if (exchanged) {
        std::swap(fine, coarse);
        std::swap(first, second);
    }
    sink->BeginPrimitives(eKxOglTriangles, nullptr, 0, 0);
    // Equal ends give q = 1 and a ratio of two gives q = 2; a single band covers both cases.
    if (fine <= 2 * coarse) {
        ParametricEmitBand(first, second, fine, fine / coarse, u, v, radius, exchanged, sink);
    } else {
        // Both counts are powers of two, so the trailing zeros of their ratio tell how many
        // halvings are needed. Ends with 64 and 8 segments give a ratio of 8 and 3 sections of
        // equal length: 64 to 32, 32 to 16 and 16 to 8.
        const int32_t sections = std::countr_zero(uint32_t(fine / coarse));
        for (int32_t k = 0; k < sections; ++k) {
            const KxLVec3f from = ParametricLerp(first, second, double(k) / sections);
            // The last section uses the end point itself, because interpolating with t = 1 can be
            // off by rounding.
            const KxLVec3f to =
                k + 1 == sections ? second : ParametricLerp(first, second, double(k + 1) / sections);
            ParametricEmitBand(from, to, fine >> k, 2, u, v, radius, exchanged, sink);
        }
    }
    sink->EndPrimitives();
}

void KxOglParametricCylinder::DrawUnitLevel(uint32_t level) {
    const int32_t n = ParametricSegmentsOf(level);
    glBegin(GL_TRIANGLE_STRIP);
    // Each step issues the top point, then the bottom one, and step n repeats step 0 to close the
    // side: 2 * (n + 1) vertices for 2 * n triangles.
    for (int32_t k = 0; k <= n; ++k) {
        const KxLVec2f p = ParametricCirclePointOf(k, n);
        glNormal3d(p.x, p.y, 0);
        glVertex3d(p.x, p.y, 1);
        glVertex3d(p.x, p.y, 0);
    }
    glEnd();
}

void KxOglParametricCylinder::DrawUnitTransition(uint32_t level) {
    const int32_t n = ParametricSegmentsOf(level);
    glBegin(GL_TRIANGLE_STRIP);
    for (int32_t k = 0; k <= n; ++k) {
        // Odd steps repeat the previous top point, so the top ring has half as many segments as
        // the bottom. For n = 8 the strip has 16 triangles, 4 of them without area, leaving 12. n
        // is even, so the last step closes both rings.
        const KxLVec2f top = ParametricCirclePointOf(k & 1 ? k - 1 : k, n);
        const KxLVec2f bottom = ParametricCirclePointOf(k, n);
        glNormal3d(top.x, top.y, 0);
        glVertex3d(top.x, top.y, 1);
        glNormal3d(bottom.x, bottom.y, 0);
        glVertex3d(bottom.x, bottom.y, 0);
    }
    glEnd();
}

namespace {

// The drawing plan of a cylinder at a level pair: the finer end first, and the sections to the
// coarser one (none when both ends have one level).
struct ParametricCylinderPlan {
    KxLVec3f start;
    KxLVec3f axis;
    uint32_t fineLevel;
    int32_t sections;
};

ParametricCylinderPlan ParametricPlanCylinder(const float a[3], const float b[3], uint32_t pair) {
    // Both halves are clamped since they select lists and meshes. With 1 at a and 3 at b the plan
    // starts at b, its axis runs from b to a, fineLevel is 3 and there are 2 sections. On a tie
    // the plan starts at a with no sections.
    const uint32_t la = std::min<uint32_t>(pair & 0xffff, kParametricMaxLevel);
    const uint32_t lb = std::min<uint32_t>(pair >> 16, kParametricMaxLevel);
    const bool fromA = la >= lb;
    const KxLVec3f start = fromA ? ParametricVec(a) : ParametricVec(b);
    const KxLVec3f other = fromA ? ParametricVec(b) : ParametricVec(a);
    return {start,
            {other.x - start.x, other.y - start.y, other.z - start.z},
            std::max(la, lb),
            int32_t(fromA ? la - lb : lb - la)};
}

// The placement of section k of n along the plan's axis (the whole axis for n = 0).
KxLAffine3f ParametricSectionPlacement(const ParametricCylinderPlan& plan, int32_t k, float radius) {
    // Treats zero sections as one part, which also avoids dividing by zero. For an axis of length
    // 6 and 3 sections, section 1 starts 2 units along and is scaled to length 2.
    const int32_t parts = std::max(plan.sections, 1);
    KxLVec3f axis = plan.axis;
    const double length = KxLVec3fLength(&axis) / parts;
    const KxLVec3f origin = ParametricLerp(
        plan.start, {plan.start.x + axis.x, plan.start.y + axis.y, plan.start.z + axis.z}, double(k) / parts);
    return ParametricPlacement(origin, axis, radius, radius, length);
}

}  // namespace

void KxOglParametricCylinder::Render(KxOglContext* context) {
    const int32_t owner = context->listSpace;
    if (ParametricShouldCompile(g_parametric_band_lists, context) &&
        g_parametric_band_lists->Create(kKxOglParametricLevels, owner)) {
        for (int32_t level = 0; level < kKxOglParametricLevels; ++level) {
            g_parametric_band_lists->BeginList(level);
            DrawUnitLevel(uint32_t(level));
            g_parametric_band_lists->EndList();
        }
    }
    if (ParametricShouldCompile(g_parametric_transition_lists, context) &&
        g_parametric_transition_lists->Create(kParametricMaxLevel, owner)) {
        for (int32_t level = 1; level < kKxOglParametricLevels; ++level) {
            g_parametric_transition_lists->BeginList(level - 1);
            DrawUnitTransition(uint32_t(level));
            g_parametric_transition_lists->EndList();
        }
    }
    context->SetNormalize(true);
    context->ApplyAppearanceFeatures(1, 0);
    const ParametricCylinderPlan plan =
        ParametricPlanCylinder(a, b, GetLevelForView(context->viewParameters));
    const bool useLists = g_parametric_display_lists != 0;
    // Ends of equal level need one plain band over the whole axis.
    if (plan.sections == 0) {
        ParametricDrawPlacedList(ParametricSectionPlacement(plan, 0, radius),
                                 useLists ? g_parametric_band_lists : nullptr, int32_t(plan.fineLevel), owner,
                                 nullptr, this, plan.fineLevel, false);
        return;
    }
    // Walks from the fine end to the coarse one, one level down per section. The last level drawn
    // is one above the coarse end's, so it is at least 1 and the list index stays at zero or more.
    for (int32_t k = 0; k < plan.sections; ++k) {
        const uint32_t level = plan.fineLevel - uint32_t(k);
        ParametricDrawPlacedList(ParametricSectionPlacement(plan, k, radius),
                                 useLists ? g_parametric_transition_lists : nullptr, int32_t(level) - 1,
                                 owner, nullptr, this, level, true);
    }
}

void KxOglParametricCylinder::RenderOnDevice(KxOglOGSDevice* device) {
    ParametricBuildCylinderMeshes();
    const uint32_t flags = device->GetEffectiveAttributes(GetAttributeFlags());
    device->PrepareDraw();
    const uint32_t pair = GetLevelForView(device->viewParameters);
    const ParametricCylinderPlan plan = ParametricPlanCylinder(a, b, pair);
    // With several sections the last mesh drawn is not the one the next render starts with, so
    // cached data is dropped even if the pair has not changed.
    if (pair != m_deviceLevel || plan.sections > 1) ParametricDropDeviceVertexData(device);
    if (plan.sections == 0) {
        ParametricDrawMeshOnDevice(device, g_parametric_band_meshes[plan.fineLevel], flags,
                                   ParametricSectionPlacement(plan, 0, radius));
    } else {
        for (int32_t k = 0; k < plan.sections; ++k)
            ParametricDrawMeshOnDevice(device, g_parametric_transition_meshes[plan.fineLevel - uint32_t(k)],
                                       flags, ParametricSectionPlacement(plan, k, radius));
    }
    // Remembers the packed pair, so that a level change at either end is noticed at the next
    // device render.
    m_deviceLevel = pair;
}
