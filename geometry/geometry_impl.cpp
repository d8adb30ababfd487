// The geometry builder: vertex assembly into the triangle, line and point meshes, the current
// attributes and transform, and the piece list with its options.
#include "geometry/geometry_impl.h"

#include <cmath>
#include <new>
#include <vector>

#include "geometry/geometry_module.h"
#include "geometry/geometry_piece.h"
#include "geometry/line_mesh_alg.h"
#include "geometry/line_mesh_out.h"
#include "geometry/line_point_mesh.h"
#include "geometry/mesh_builder.h"
#include "geometry/surface.h"
#include "geometry/tessellation_state.h"
#include "geometry/tri_mesh.h"
#include "geometry/tri_mesh_alg.h"
#include "geometry/tri_mesh_out.h"
#include "graphics/geometry/geom_page_file.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/point_set.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/text/text_node.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_style_cache.h"
#include "math/matrix_inverse.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"

namespace {

// Counts the starts of the whole subsystem. What its Init and Term return decides whether
// Initialise and Terminate go on to the rest.
KxUComponent g_geometry_impl_component;

constexpr const char* kSplitThreshold = "model.performance.split_threshold";
constexpr const char* kSpatialSplitThreshold = "model.performance.spatial_split_threshold";
constexpr const char* kMergeThreshold = "model.performance.merge_threshold";
constexpr const char* kAlwaysIndexed = "model.performance.always_use_indexed_tristrips";
// Unlike the four paths above, this option is neither defined by Initialise nor removed by
// Terminate; it is read with true as the fallback.
constexpr const char* kParametricPrims = "model.performance.load.create_parametric_prims";
constexpr int32_t kImplOptionLevel = 8;
constexpr uint32_t kImplOptionFlags = 1;

// The index plus the block's base; a sum outside int32 names no point.
int32_t Based(int32_t index, int32_t base) {
    // Added in 64 bits because int32 overflow is undefined: 2147483647 with base 1 gives -1, not a
    // wrapped negative number.
    const int64_t sum = int64_t(index) + base;
    return sum >= INT32_MIN && sum <= INT32_MAX ? int32_t(sum) : -1;
}

// The fallback is returned whenever the lookup fails, whatever the lookup may have left in value.
int32_t OptionInt32(const char* path, int32_t fallback) {
    int32_t value = fallback;
    return KxUOptionSet::TryGetGlobalInt32(path, &value) ? value : fallback;
}

bool OptionBool(const char* path, bool fallback) {
    bool value = fallback;
    return KxUOptionSet::TryGetGlobalBool(path, &value) ? value : fallback;
}

bool IsFinite(const KxLVec3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Makes a mesh and the builder that fills it as a pair. The two pointers are overwritten without a
// delete, so the old pair must be finished or dropped first, as the Create methods do.
template <typename Mesh, typename Builder>
void Begin(Mesh** mesh, Builder** builder, int32_t indexed, double tolerance, int32_t capacity) {
    *mesh = new Mesh;
    *builder = new Builder(indexed != 0, tolerance);
    (*builder)->Begin(*mesh, capacity);
}

}  // namespace

// Starts the components this class builds on, then defines its global options. Terminate undoes
// the steps in reverse, so a component added here needs its Term at the mirrored place there.
void KxOaGeometryImpl::Initialise() {
    if (!KxUComponent::Init(&g_geometry_impl_component, "KxOaGeometryImpl")) return;
    KxOgTriMesh::Init();
    KxOgLineMesh::Init();
    KxOgPointMesh::Init();
    KxOgTriMeshAlg::Init();
    KxOgLineMeshAlg::Init();
    KxOgPointMeshAlg::Init();
    KxOgTriMeshBuilder::Init();
    KxOgLineMeshBuilder::Init();
    KxOgPointMeshBuilder::Init();
    KxOgTriMeshOut::Init();
    KxOgLineMeshOut::Init();
    KxOgTextBuilder::Init();
    KxOgGeometry::Init();
    KxOgBRepFaceter::Init();
    KxOglTriStripSet::Init();
    KxOglLineStripSet::Init();
    KxOglPointSet::Init();
    KxOglTextNode::Init();
    KxOglParametricCircle::Init();
    KxOglParametricCylinder::Init();
    KxUOption::Init();
    KxUOptionGlobalLock lock;
    // The defaults 500, 1500, 250 and false appear again as fallbacks in Reset, so a change has to
    // be made in both places.
    KxUOptionSet::DefineGlobalInt32(kSplitThreshold, 500, kImplOptionLevel, kImplOptionFlags, nullptr,
                                    nullptr);
    KxUOptionSet::DefineGlobalInt32(kSpatialSplitThreshold, 1500, kImplOptionLevel, kImplOptionFlags, nullptr,
                                    nullptr);
    KxUOptionSet::DefineGlobalInt32(kMergeThreshold, 250, kImplOptionLevel, kImplOptionFlags, nullptr,
                                    nullptr);
    KxUOptionSet::DefineGlobalBool(kAlwaysIndexed, false, kImplOptionLevel, kImplOptionFlags, nullptr,
                                   nullptr);
}

void KxOaGeometryImpl::Terminate() {
    if (!KxUComponent::Term(&g_geometry_impl_component)) return;
    // The shared text styles end with the geometry subsystem.
    KxOglTextStyleCache::Destroy();
    {
        // The inner scope releases the lock before KxUOption::Term ends the option component.
        KxUOptionGlobalLock lock;
        KxUOptionSet::RemoveGlobalOption(kAlwaysIndexed);
        KxUOptionSet::RemoveGlobalOption(kMergeThreshold);
        KxUOptionSet::RemoveGlobalOption(kSpatialSplitThreshold);
        KxUOptionSet::RemoveGlobalOption(kSplitThreshold);
    }
    KxUOption::Term();
    KxOglParametricCylinder::Term();
    KxOglParametricCircle::Term();
    KxOglTextNode::Term();
    KxOglPointSet::Term();
    KxOglLineStripSet::Term();
    KxOglTriStripSet::Term();
    KxOgBRepFaceter::Term();
    KxOgGeometry::Term();
    KxOgTextBuilder::Term();
    KxOgLineMeshOut::Term();
    KxOgTriMeshOut::Term();
    KxOgPointMeshBuilder::Term();
    KxOgLineMeshBuilder::Term();
    KxOgTriMeshBuilder::Term();
    KxOgPointMeshAlg::Term();
    KxOgLineMeshAlg::Term();
    KxOgTriMeshAlg::Term();
    KxOgPointMesh::Term();
    KxOgLineMesh::Term();
    KxOgTriMesh::Term();
}

int32_t KxOaGeometryImpl::IsInitialised() {
    return g_geometry_impl_component.initCount;
}

// A throwing operator new may not return null, so a failed Alloc becomes bad_alloc. The alignment
// 8 must match the one handed to Free.
void* KxOaGeometryImpl::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 8, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOaGeometryImpl::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 8);
}

// Reset deletes or releases the old meshes, text and text style, so those pointers must already be
// null when it runs here for the first time.
KxOaGeometryImpl::KxOaGeometryImpl() : m_tessellation(new KxOaTessellationState) {
    Reset();
}

// Open meshes are discarded without becoming pieces. Pieces still in the list are owned here and
// deleted; those handed out by TakePieces belong to the taker.
KxOaGeometryImpl::~KxOaGeometryImpl() {
    DropMeshes();
    FreeTessellator();
    delete m_tessellation;
    delete m_text;
    for (int32_t i = 0; i < m_pieces.GetLength(); ++i) delete m_pieces.GetAt(i);
    if (m_textStyle) KxOglNode::Release(m_textStyle);
}

// Throws away the open meshes without making pieces, each builder before the mesh it was begun on.
// The nulls let the emitters create a fresh pair on demand and make a second call harmless, and
// the bases return to 0 because a new mesh numbers its points from the start.
void KxOaGeometryImpl::DropMeshes() {
    delete m_triBuilder;
    delete m_triMesh;
    delete m_lineBuilder;
    delete m_lineMesh;
    delete m_pointBuilder;
    delete m_pointMesh;
    delete m_snapBuilder;
    delete m_snapMesh;
    m_triBuilder = nullptr;
    m_triMesh = nullptr;
    m_lineBuilder = nullptr;
    m_lineMesh = nullptr;
    m_pointBuilder = nullptr;
    m_pointMesh = nullptr;
    m_snapBuilder = nullptr;
    m_snapMesh = nullptr;
    m_triBase = m_lineBase = 0;
}

// Puts settings, current attributes and the transform back to their defaults and reads the
// thresholds from the global options again, so an option changed since the last Reset takes effect
// here.
void KxOaGeometryImpl::Reset() {
    FreeTessellator();
    creaseAngle = 0.5;
    closedPieces = 1;
    orientShells = 1;
    recomputeNormals = 0;
    indexedPoints = 0;
    sizeFactor = 1.0;
    pieceFlags = 0;
    attributeBits = 0;
    splitThreshold = OptionInt32(kSplitThreshold, 500);
    spatialSplitThreshold = OptionInt32(kSpatialSplitThreshold, 1500);
    mergeThreshold = OptionInt32(kMergeThreshold, 250);
    alwaysIndexedStrips = OptionBool(kAlwaysIndexed, false) ? 1 : 0;
    recentre = 1;
    recentreDistance = 0;
    segmentQuality = 1.0;
    chordTolerance = 0;
    circumscribedPolygons = 0;
    noIndexedStrips = 0;
    ResetTransform();
    pointCapacity = 0;
    weldTolerance = 0;
    createParametricPrims = OptionBool(kParametricPrims, true) ? 1 : 0;
    // Drops rather than finishes: primitives not yet turned into pieces by Flush are lost, while
    // nothing here empties m_pieces.
    DropMeshes();
    delete m_text;
    m_text = nullptr;
    if (m_textStyle) KxOglNode::Release(m_textStyle);
    m_textStyle = nullptr;
    m_stripCount = m_slotCount = 0;
    m_colour = 0;
    m_normal = KxLVec3f{0, 1, 0};
    m_texCoord = KxLVec2f{0, 0};
    m_segmentTable.valid = 0;
    m_segmentTable.count = 0;
    m_segmentTable.circumscribed = 0;
    m_surface = nullptr;
    m_surfaceSense = 1;
    KxUString empty;
    m_name.Swap(empty);
}

// The flag can only switch the feature off. When the global option is false, the result is 0 even
// for a non-zero flag.
void KxOaGeometryImpl::SetParametricPrimitives(int32_t flag) {
    createParametricPrims = flag && OptionBool(kParametricPrims, true) ? 1 : 0;
}

// Opens a block of primitives whose indexes count from 0 again. If the attribute bits are
// unchanged, the open meshes go on growing and the base shifts the new indexes: with 10 points
// present, index 2 names point 12. If the bits differ, the open meshes become pieces first, since
// one mesh is filled under one set of bits.
void KxOaGeometryImpl::BeginPrimitives(int32_t bits, int32_t capacity) {
    pointCapacity = capacity;
    const bool same = bits == attributeBits;
    if (m_triBuilder && same) {
        m_triBuilder->indexed = indexedPoints;
        m_triBase = m_triBuilder->GetPointCount();
    } else {
        CreateTriMesh();
    }
    // Only the triangle mesh is made in advance; a line mesh appears with the first line, so a
    // missing one needs nothing here.
    if (m_lineBuilder) {
        if (same) {
            m_lineBuilder->indexed = indexedPoints;
            m_lineBase = m_lineBuilder->GetPointCount();
        } else {
            FinishLineMesh();
        }
    }
    // With equal bits the point meshes just stay open. They have no index forms and so need no
    // base.
    if (!same) {
        FinishPointMesh();
        FinishSnapPointMesh();
    }
    // Stored only after the old meshes are finished, so that MakePieces still sees the bits they
    // were filled under.
    attributeBits = bits;
    m_stripCount = m_slotCount = 0;
    m_colour = 0;
    m_normal = KxLVec3f{0, 1, 0};
    m_texCoord = KxLVec2f{0, 0};
    m_segmentTable.valid = 0;
}

// Turns the open meshes into pieces, merges small ones, then adjusts the weight and page source of
// their geometry references. The four Finish calls must precede the merge, or the last pieces
// would miss it. The pieces stay here until TakePieces collects them.
void KxOaGeometryImpl::Flush() {
    FinishTriMesh();
    FinishLineMesh();
    FinishPointMesh();
    FinishSnapPointMesh();
    FreeTessellator();
    // Transforms pushed but never popped are forgotten; the current transform stays.
    m_tessellation->transformStack.clear();
    MergeSmallPieces();
    KxOglGeomPageFile* pageFile = KxOglGeomRef::GetCurrentPageFile();
    for (int32_t i = 0; i < m_pieces.GetLength(); ++i) {
        KxOaGeometryPiece* piece = m_pieces.GetAt(i);
        KxOglGeomRef* reference = piece->geometryRef;
        if (!reference) continue;
        const double x = piece->box.max.x - piece->box.min.x;
        const double y = piece->box.max.y - piece->box.min.y;
        const double z = piece->box.max.z - piece->box.min.z;
        // Surface of the bounding box: sides 1, 2 and 3 give 2 * (2 + 6 + 3) = 22. A piece of area
        // 11 then has its weight doubled, while an area of 0, which would divide by zero, or one
        // not below the box surface leaves the weight alone.
        const double surface = 2 * (x * y + y * z + z * x);
        // A reference shared with a node (a copied piece) had its factor raised when it was made.
        if (piece->area != 0 && piece->area < surface && reference->GetRefCount() == 1)
            reference->weight = float(double(reference->weight) * surface / piece->area);
        // A reference that already has a page file keeps it.
        if (pageFile && !reference->GetPageFile()) reference->SetPageSource(pageFile);
    }
}

void KxOaGeometryImpl::AddPiece(KxOaGeometryPiece* piece) {
    m_pieces.PushBack(piece);
}

// Passes ownership to the caller. Emptying the list afterwards is essential, as the destructor
// would otherwise delete the same pieces again.
void KxOaGeometryImpl::TakePieces(KxUPtrVector<KxOaGeometryPiece>* out) {
    for (int32_t i = 0; i < m_pieces.GetLength(); ++i) out->PushBack(m_pieces.GetAt(i));
    m_pieces.Resize(0);
}

// Maps the normal by the transform in force now, so the transform has to be set first; a later
// change does not touch m_normal. Without a linear part, or with a non-finite component, the
// normal is stored as given, without being brought to unit length.
void KxOaGeometryImpl::SetNormal(const KxLVec3f& normal) {
    if (m_normalsCopied || !IsFinite(normal)) {
        m_normal = normal;
        return;
    }
    KxLVec3f mapped;
    KxLMatrix3fTransformVector(&mapped, &normal, &m_normalMatrix);
    KxLVec3fSetNormalised(&m_normal, mapped.x, mapped.y, mapped.z);
}

void KxOaGeometryImpl::SetColour(uint32_t rgba) {
    m_colour = rgba;
}

// Red goes to the top byte and alpha to the lowest, so bytes 11, 22, 33 and 44 hex pack to
// 11223344 hex. The casts come before the shifts because a byte promotes to signed int, which 128
// << 24 would overflow.
void KxOaGeometryImpl::SetColour(double r, double g, double b, double a) {
    const double components[4] = {r, g, b, a};
    m_colour = uint32_t(KxLColourComponentToByte(components, 0)) << 24 |
               uint32_t(KxLColourComponentToByte(components, 1)) << 16 |
               uint32_t(KxLColourComponentToByte(components, 2)) << 8 |
               KxLColourComponentToByte(components, 3);
}

void KxOaGeometryImpl::SetTexCoord(double u, double v) {
    m_texCoord = KxLVec2f{u, v};
}

// Normals map by the inverse transpose of the linear part (n' = n L^-T for points p' = p L),
// kept ready here so that a vertex pays one 3x3 product.
void KxOaGeometryImpl::TransformChanged() {
    const uint32_t traits = m_transform.traits;
    // Without these bits the transform at most moves points, which leaves directions alone.
    // m_normalMatrix then keeps its old contents, and SetNormal must not use it while
    // m_normalsCopied is set.
    m_normalsCopied = (traits & (eKxLTraitsLinear | eKxLTraitsGeneralMatrix)) == 0;
    if (m_normalsCopied) return;
    KxLMatrix3f linear;
    if (traits & eKxLTraitsGeneralMatrix)
        KxLMatrix3fFromMatrix4f(&m_transform.matrix, &linear);
    else
        linear = m_transform.affine.linear;
    // Scaling x by 2 halves the x of a normal: (1, 1, 0) maps to (0.5, 1, 0), still perpendicular
    // to the stretched surface. The length is put right in SetNormal. A transform that flattens an
    // axis has no inverse, hence the fallback.
    KxLMatrix3f inverse;
    if (KxLMatrix3fInverseAdjugate(&linear, &inverse))
        KxLMatrix3fTranspose(&inverse, &m_normalMatrix);
    else
        m_normalMatrix = linear;  // singular: as a direction
}

// Like the other methods that change m_transform, this must end in TransformChanged, or normals
// would still be mapped by the former matrix.
void KxOaGeometryImpl::SetTransform(const KxLTransform3f& transform) {
    KxLTransform3f::Copy(&m_transform, &transform);
    TransformChanged();
}

void KxOaGeometryImpl::PreMultiplyTransform(const KxLTransform3f& transform) {
    KxLTransform3f::PreMultiply(&m_transform, &transform);
    TransformChanged();
}

void KxOaGeometryImpl::PreTranslate(const KxLVec3f& v) {
    KxLTransform3f::PreTranslate(&m_transform, &v);
    TransformChanged();
}

// Replaces the whole transform rather than adding to it. With the translation bit alone in traits,
// whatever the linear part held no longer counts.
void KxOaGeometryImpl::SetTranslation(const KxLVec3f& v) {
    m_transform.traits = eKxLTraitsTranslation;
    m_transform.affine.translation = v;
    TransformChanged();
}

void KxOaGeometryImpl::ResetTransform() {
    m_transform.traits = 0;
    TransformChanged();
}

// The current transform is saved but stays in force, so the caller can multiply onto it straight
// away.
void KxOaGeometryImpl::PushTransform() {
    m_tessellation->transformStack.push_back(m_transform);
}

// A pop without a matching push does nothing. The stack holds transforms only, so the normal
// matrix is worked out anew, and the current normal keeps its mapped value.
void KxOaGeometryImpl::PopTransform() {
    std::vector<KxLTransform3f>& stack = m_tessellation->transformStack;
    if (stack.empty()) return;
    m_transform = stack.back();
    stack.pop_back();
    TransformChanged();
}

// Copies the current colour, normal and texture coordinate into the vertex at the moment it is
// added, so a change between two vertices affects only the later one. The caller fills in either
// the index or the position.
KxOaGeometryImpl::Slot* KxOaGeometryImpl::NextSlot() {
    if (m_slotCount >= 3) m_slotCount = 0;  // the plain forms alone never emit; start over
    Slot* slot = &m_slots[m_slotCount++];
    slot->colour = m_colour;
    slot->normal = m_normal;
    slot->texCoord = m_texCoord;
    return slot;
}

// The index is kept as given; the block's base is added when the primitive is emitted.
void KxOaGeometryImpl::AddIndexedVertex(int32_t index) {
    NextSlot()->index = index;
}

// The position is transformed now, so changing the transform before the primitive is complete does
// not move vertices already given.
void KxOaGeometryImpl::AddVertex(const KxLVec3f& position) {
    KxLTransform3f::TransformPoint(&NextSlot()->position, &position, &m_transform);
}

// Emits on the third vertex and empties the slots, so neighbouring triangles share none. One or
// two left over are dropped by EndStrip or BeginPrimitives.
void KxOaGeometryImpl::AddIndexedTriangleVertex(int32_t index) {
    AddIndexedVertex(index);
    if (m_slotCount < 3) return;
    EmitIndexedTriangle(0, 1, 2);
    m_slotCount = 0;
}

void KxOaGeometryImpl::AddTriangleVertex(const KxLVec3f& position) {
    AddVertex(position);
    if (m_slotCount < 3) return;
    EmitTriangle(0, 1, 2);
    m_slotCount = 0;
}

// A strip's slots rotate through 0, 1, 2; the triangle of the c-th vertex is (1 - c mod 2,
// c mod 2, 2), which alternates the order of the two older slots to keep the winding.
void KxOaGeometryImpl::AddIndexedStripVertex(int32_t index) {
    // For vertices v1 to v5 the third gives (v1, v2, v3). The fourth overwrites v1 in slot 0 and
    // gives (v2, v4, v3); the fifth overwrites v2 in slot 1 and gives (v4, v5, v3).
    const int32_t c = ++m_stripCount;
    AddIndexedVertex(index);
    if (m_slotCount == 3) m_slotCount = 0;
    if (c >= 3) EmitIndexedTriangle(1 - c % 2, c % 2, 2);
}

void KxOaGeometryImpl::AddStripVertex(const KxLVec3f& position) {
    const int32_t c = ++m_stripCount;
    AddVertex(position);
    if (m_slotCount == 3) m_slotCount = 0;
    if (c >= 3) EmitTriangle(1 - c % 2, c % 2, 2);
}

// A fan keeps its centre in slot 0 and rotates the rim through slots 1 and 2.
void KxOaGeometryImpl::AddIndexedFanVertex(int32_t index) {
    // For v1 to v5 the triangles are (v1, v2, v3), (v1, v3, v4) and (v1, v4, v5): the older rim
    // vertex comes before the newer one whichever slot it is in.
    const int32_t c = ++m_stripCount;
    AddIndexedVertex(index);
    // Back to 1, not 0: left at 3, the count would be wrapped to 0 by NextSlot and the next rim
    // vertex would overwrite the centre.
    if (m_slotCount == 3) m_slotCount = 1;
    if (c >= 3) EmitIndexedTriangle(0, 2 - c % 2, 1 + c % 2);
}

void KxOaGeometryImpl::AddFanVertex(const KxLVec3f& position) {
    const int32_t c = ++m_stripCount;
    AddVertex(position);
    if (m_slotCount == 3) m_slotCount = 1;
    if (c >= 3) EmitTriangle(0, 2 - c % 2, 1 + c % 2);
}

void KxOaGeometryImpl::AddIndexedLineVertex(int32_t index) {
    // A count of 2 or 3 may remain from other vertex forms; starting over keeps the pair in slots
    // 0 and 1, the ones emitted below.
    if (m_slotCount >= 2) m_slotCount = 0;
    AddIndexedVertex(index);
    if (m_slotCount < 2) return;
    EmitIndexedLine(0, 1);
    m_slotCount = 0;
}

void KxOaGeometryImpl::AddLineVertex(const KxLVec3f& position) {
    if (m_slotCount >= 2) m_slotCount = 0;
    AddVertex(position);
    if (m_slotCount < 2) return;
    EmitLine(0, 1);
    m_slotCount = 0;
}

void KxOaGeometryImpl::AddIndexedLineStripVertex(int32_t index) {
    // Two slots take turns, so one new vertex completes a segment. The newest vertex is named
    // first: the second vertex gives (v2, v1), and the third, written over v1 in slot 0, gives
    // (v3, v2).
    const int32_t c = ++m_stripCount;
    if (m_slotCount >= 2) m_slotCount = 0;
    AddIndexedVertex(index);
    if (m_slotCount == 2) m_slotCount = 0;
    if (c >= 2) EmitIndexedLine(1 - c % 2, c % 2);
}

void KxOaGeometryImpl::AddLineStripVertex(const KxLVec3f& position) {
    const int32_t c = ++m_stripCount;
    if (m_slotCount >= 2) m_slotCount = 0;
    AddVertex(position);
    if (m_slotCount == 2) m_slotCount = 0;
    if (c >= 2) EmitLine(1 - c % 2, c % 2);
}

// Needed between two strips or fans; otherwise the first vertex of the next one would be joined to
// the last ones of the previous. BeginPrimitives does the same.
void KxOaGeometryImpl::EndStrip() {
    m_stripCount = m_slotCount = 0;
}

// The setters take no triangle number, so this has to follow directly on the AddTriangle it
// belongs to. An attribute whose bit is not in attributeBits is ignored even if the caller set it.
void KxOaGeometryImpl::SetTriangleAttributes(const Slot& a, const Slot& b, const Slot& c) {
    if (attributeBits & eATTR_NORMAL) m_triBuilder->SetTriangleNormals(a.normal, b.normal, c.normal);
    if (attributeBits & eATTR_COLOUR) m_triBuilder->SetTriangleColours(a.colour, b.colour, c.colour);
    if (attributeBits & eATTR_TEXCOORD)
        m_triBuilder->SetTriangleTexCoords(a.texCoord, b.texCoord, c.texCoord);
}

void KxOaGeometryImpl::SetLineAttributes(const Slot& a, const Slot& b) {
    if (attributeBits & eATTR_NORMAL) m_lineBuilder->SetSegmentNormals(a.normal, b.normal);
    if (attributeBits & eATTR_COLOUR) m_lineBuilder->SetSegmentColours(a.colour, b.colour);
    if (attributeBits & eATTR_TEXCOORD) m_lineBuilder->SetSegmentTexCoords(a.texCoord, b.texCoord);
}

void KxOaGeometryImpl::EmitIndexedTriangle(int32_t a, int32_t b, int32_t c) {
    // Must come before m_triBase is read below, because creating a mesh sets the base to 0.
    if (!m_triBuilder) CreateTriMesh();
    const Slot& sa = m_slots[a];
    const Slot& sb = m_slots[b];
    const Slot& sc = m_slots[c];
    m_triBuilder->AddTriangle(Based(sa.index, m_triBase), Based(sb.index, m_triBase),
                              Based(sc.index, m_triBase));
    SetTriangleAttributes(sa, sb, sc);
}

void KxOaGeometryImpl::EmitTriangle(int32_t a, int32_t b, int32_t c) {
    if (!m_triBuilder) CreateTriMesh();
    const Slot& sa = m_slots[a];
    const Slot& sb = m_slots[b];
    const Slot& sc = m_slots[c];
    m_triBuilder->AddTriangle(sa.position, sb.position, sc.position);
    SetTriangleAttributes(sa, sb, sc);
}

void KxOaGeometryImpl::EmitIndexedLine(int32_t a, int32_t b) {
    if (!m_lineBuilder) CreateLineMesh();
    const Slot& sa = m_slots[a];
    const Slot& sb = m_slots[b];
    // Lines have a base of their own, since the line and triangle meshes number their points
    // separately.
    m_lineBuilder->AddSegment(Based(sa.index, m_lineBase), Based(sb.index, m_lineBase));
    SetLineAttributes(sa, sb);
}

void KxOaGeometryImpl::EmitLine(int32_t a, int32_t b) {
    if (!m_lineBuilder) CreateLineMesh();
    const Slot& sa = m_slots[a];
    const Slot& sb = m_slots[b];
    m_lineBuilder->AddSegment(sa.position, sb.position);
    SetLineAttributes(sa, sb);
}

// Makes a one-point entity in either point mesh, with the current attributes set after EndEntity.
// It bypasses the vertex slots, so points can be added in the middle of a strip without disturbing
// it.
void KxOaGeometryImpl::AddPointEntity(KxOgPointMeshBuilder* builder, const KxLVec3f& position) {
    KxLVec3f p;
    KxLTransform3f::TransformPoint(&p, &position, &m_transform);
    builder->AddPoint(p);
    builder->EndEntity();
    if (attributeBits & eATTR_NORMAL) builder->SetCornerNormal(m_normal, -1);
    if (attributeBits & eATTR_COLOUR) builder->SetCornerColour(m_colour, -1);
    if (attributeBits & eATTR_TEXCOORD) builder->SetCornerTexCoord(m_texCoord, -1);
}

void KxOaGeometryImpl::AddPoint(const KxLVec3f& position) {
    if (!m_pointBuilder) CreatePointMesh();
    AddPointEntity(m_pointBuilder, position);
}

// Snap points get their own mesh so that finishing it can label the pieces eSNAP_POINTS.
void KxOaGeometryImpl::AddSnapPoint(const KxLVec3f& position) {
    if (!m_snapBuilder) CreateSnapPointMesh();
    AddPointEntity(m_snapBuilder, position);
}

// The number the index forms take for the point: its order number in indexed mode, else its
// point number; relative to the block's base. A non-finite position is -1 once the base is added.
int32_t KxOaGeometryImpl::InsertPoint(KxOgEntityMeshBuilder* builder, int32_t base,
                                      const KxLVec3f& position) {
    KxLVec3f p;
    KxLTransform3f::TransformPoint(&p, &position, &m_transform);
    return InsertPlacedPoint(builder, base, p);
}

int32_t KxOaGeometryImpl::InsertPlacedPoint(KxOgEntityMeshBuilder* builder, int32_t base, const KxLVec3f& p) {
    // The base is taken off here and added again by Based: with base 10, point 12 is returned as 2
    // and comes back as 12. A refused point is returned as -1 - 10 = -11, so that adding the base
    // yields -1 again.
    const int32_t point = builder->InsertPoint(p);
    const int32_t index = point < 0 ? -1 : builder->indexed ? builder->GetPointCount() - 1 : point;
    return int32_t(int64_t(index) - base);
}

int32_t KxOaGeometryImpl::AddTrianglePoint(const KxLVec3f& position) {
    // Creating the mesh replaces the builder and resets the base, so it has to happen before both
    // are passed on.
    if (!m_triBuilder) CreateTriMesh();
    return InsertPoint(m_triBuilder, m_triBase, position);
}

int32_t KxOaGeometryImpl::AddLinePoint(const KxLVec3f& position) {
    if (!m_lineBuilder) CreateLineMesh();
    return InsertPoint(m_lineBuilder, m_lineBase, position);
}

// Finishing first turns an open mesh into pieces instead of leaking it. The weld tolerance and
// capacity are read only at this point, so changing them affects the next mesh, not the open one.
void KxOaGeometryImpl::CreateTriMesh() {
    FinishTriMesh();
    Begin(&m_triMesh, &m_triBuilder, indexedPoints, weldTolerance, pointCapacity);
}

void KxOaGeometryImpl::CreateLineMesh() {
    FinishLineMesh();
    Begin(&m_lineMesh, &m_lineBuilder, indexedPoints, weldTolerance, pointCapacity);
}

void KxOaGeometryImpl::CreatePointMesh() {
    FinishPointMesh();
    Begin(&m_pointMesh, &m_pointBuilder, 0, weldTolerance, pointCapacity);  // points have no index forms
}

void KxOaGeometryImpl::CreateSnapPointMesh() {
    FinishSnapPointMesh();
    Begin(&m_snapMesh, &m_snapBuilder, 0, weldTolerance, pointCapacity);
}

namespace {

// Ends the builder (topology built), hands the mesh on, deletes both.
template <typename Mesh, typename Builder, typename Step>
void Finish(Mesh** mesh, Builder** builder, Step&& makePieces) {
    // No builder means nothing was begun, so finishing twice in a row makes no second set of
    // pieces.
    if (!*builder) return;
    (*builder)->Finish(true);
    // The mesh is only lent for this call and deleted right after it, so makePieces must not keep
    // a pointer to it.
    makePieces(*mesh);
    delete *mesh;
    delete *builder;
    *mesh = nullptr;
    *builder = nullptr;
}

}  // namespace

void KxOaGeometryImpl::FinishTriMesh() {
    Finish(&m_triMesh, &m_triBuilder, [this](KxOgTriMesh* mesh) { MakePieces(mesh, eTRIANGLES); });
    // The next triangle mesh numbers its points from 0, so an old base would shift its indexes.
    m_triBase = 0;
}

void KxOaGeometryImpl::FinishLineMesh() {
    Finish(&m_lineMesh, &m_lineBuilder, [this](KxOgLineMesh* mesh) { MakePieces(mesh, eLINES); });
    m_lineBase = 0;
}

void KxOaGeometryImpl::FinishPointMesh() {
    Finish(&m_pointMesh, &m_pointBuilder, [this](KxOgPointMesh* mesh) { MakePieces(mesh, ePOINTS); });
}

void KxOaGeometryImpl::FinishSnapPointMesh() {
    Finish(&m_snapMesh, &m_snapBuilder, [this](KxOgPointMesh* mesh) { MakePieces(mesh, eSNAP_POINTS); });
}

// Only the pointer is kept, so the surface must outlive its use here, until ClearSurface or Reset.
// A sense of -1 reverses the normals taken from it.
void KxOaGeometryImpl::SetSurface(const KxOgSurface* surface, int32_t sense) {
    m_surface = surface;
    m_surfaceSense = sense;
}

void KxOaGeometryImpl::ClearSurface() {
    m_surface = nullptr;
    m_surfaceSense = 1;
}

// Adds one corner of a triangle whose points were inserted beforehand. A negative index stands for
// a point that could not be used: the corners already collected are dropped and 0 is returned.
int32_t KxOaGeometryImpl::AddSurfaceVertex(const KxOgSurfaceVertex& vertex) {
    if (vertex.index < 0) {
        m_slotCount = 0;  // the triangle begun is dropped
        return 0;
    }
    if (attributeBits & eATTR_NORMAL) {
        KxLVec3f n;
        // With a surface set, the normal is evaluated at (u, v) and follows the sense; otherwise
        // the vertex's own normal is used and the sense plays no part. SetNormal then maps it, so
        // the transform should still be the one the points were inserted with.
        if (m_surface) {
            n = m_surface->GetNormal(vertex.u, vertex.v);
            if (m_surfaceSense == -1) KxLVec3fNegate(&n, &n);
        } else {
            n = KxLVec3fUnitOf(vertex.normal);
        }
        SetNormal(n);
    }
    if (attributeBits & eATTR_TEXCOORD) SetTexCoord(vertex.u, vertex.v);
    // Comes last because the slot copies the normal and texture coordinate set above.
    AddIndexedTriangleVertex(vertex.index);
    return 1;
}

int32_t KxOaGeometryImpl::AddSurfaceTriangle(const KxOgSurfaceVertex& a, const KxOgSurfaceVertex& b,
                                             const KxOgSurfaceVertex& c) {
    // The && stops at the first unusable vertex, which has already emptied the slots, so the next
    // triangle starts at slot 0.
    return AddSurfaceVertex(a) && AddSurfaceVertex(b) && AddSurfaceVertex(c) ? 1 : 0;
}

void KxOaGeometryImpl::AppendName(const char16_t* text) {
    // Successive calls build up one name, until Reset empties it.
    m_name.Append(text);
}
