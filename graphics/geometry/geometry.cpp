// Renderable geometry: every operation but drawing runs the geometry's one emission routine into
// a sink on the stack and reads the sink's result. Vertex arrays share counted attribute sets and
// borrow them into vertex data records for one emission at a time.
#include "graphics/geometry/geometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "graphics/geometry/array.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/compiled_geometry.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/render_device.h"
#include "graphics/geometry/sinks.h"
#include "graphics/geometry/vertex_array_generator.h"
#include "graphics/occlusion/software_depth_buffer.h"
#include "math/matrix.h"
#include "runtime/component.h"
#include "runtime/memory.h"

// Holds the shared behaviour of renderable geometry: vertex data records, the base geometry's
// default operations, the vertex array built on four attribute sets, and geometry that caches a
// generated array. Init registers the type ids below, which stay 0 until then, and the exact-type
// casts, merge tests and set lookups compare against them. Data flows from attribute sets through
// FillFrom or EmitPrimitives into a record or sink, which the query then reads. A vertex array
// drops its compiled form before its sets are replaced or merged into, because that form was built
// from the old data.
int32_t KxOglGeometry::s_type = 0;
int32_t KxOglVertexArray::s_type = 0;
int32_t KxOglCachedVertexArray::s_type = 0;

namespace {

// Handed to KxUComponent by both Init and Term, whose results decide whether the registrations
// below run or are skipped.
KxUComponent g_geometry_component;

// Casts only on an exact match of type ids, so a node whose class derives from Set but reports its
// own id gives null, as a null node does.
template <typename Set>
Set* As(KxOglNode* node) {
    return node && node->GetType() == Set::GetClassType() ? static_cast<Set*>(node) : nullptr;
}

template <typename Set>
const Set* As(const KxOglNode* node) {
    return node && node->GetType() == Set::GetClassType() ? static_cast<const Set*>(node) : nullptr;
}

// Replaces a counted reference.
template <typename Set>
void Hold(Set** slot, Set* set) {
    // Setting the held node again must leave its count alone, so the early return comes before any
    // counting.
    if (*slot == set) return;
    // The new reference is taken before the old one is released: if the old node held the last
    // other reference to the new one, releasing first could destroy it.
    if (set) set->AddRef();
    if (*slot) KxOglNode::Release(*slot);
    *slot = set;
}

// Identity is tested first and costs nothing; otherwise both must be present and equal in content.
// A null set therefore equals only another null set.
bool SameSet(const KxOglNode* a, const KxOglNode* b) {
    return a == b || (a && b && KxOglNode::IsEqual(a, b));
}

// The array of a set and its element kind; null for a set of no known form.
KxOglArray* ArrayOf(KxOglNode* set, KxOglElement* kind) {
    // One row per concrete set class: the id to match, how its elements are laid out, and a
    // captureless lambda that reaches its array member after a cast made valid by the match.
    struct Form {
        int32_t type;
        KxOglElement kind;
        KxOglArray* (*array)(KxOglNode*);
    };
    // Built on each call rather than kept static, because the ids are assigned at registration and
    // a table made earlier would hold the old values.
    const Form forms[] = {
        {KxOglCoordSet3f::s_type, KxOglElement::kFloat3,
         [](KxOglNode* n) { return &static_cast<KxOglCoordSet3f*>(n)->points; }},
        {KxOglTexCoordSet2f::s_type, KxOglElement::kFloat2,
         [](KxOglNode* n) { return &static_cast<KxOglTexCoordSet2f*>(n)->coords; }},
        {KxOglNormalSet3f::s_type, KxOglElement::kFloat3,
         [](KxOglNode* n) { return &static_cast<KxOglNormalSet3f*>(n)->normals; }},
        {KxOglNormalSet3s::s_type, KxOglElement::kShort3,
         [](KxOglNode* n) { return &static_cast<KxOglNormalSet3s*>(n)->normals; }},
        {KxOglColorSet3f::s_type, KxOglElement::kFloat3,
         [](KxOglNode* n) { return &static_cast<KxOglColorSet3f*>(n)->colours; }},
        {KxOglColorSet4f::s_type, KxOglElement::kFloat4,
         [](KxOglNode* n) { return &static_cast<KxOglColorSet4f*>(n)->colours; }},
        {KxOglColorSet4ub::s_type, KxOglElement::kUByte4,
         [](KxOglNode* n) { return &static_cast<KxOglColorSet4ub*>(n)->colours; }},
    };
    if (!set) return nullptr;
    const int32_t type = set->GetType();
    for (const Form& f : forms) {
        // kind is written only on a match. Callers must test the returned pointer before they use
        // it.
        if (f.type == type) {
            *kind = f.kind;
            return f.array(set);
        }
    }
    return nullptr;
}

// Counts whole elements, not floats or bytes: 12 floats of positions count as 4. Null sets and
// sets of unknown form count as 0, which makes them too short for any record that has vertices.
int64_t CountOf(KxOglNode* set) {
    KxOglElement kind;
    const KxOglArray* array = ArrayOf(set, &kind);
    return array ? array->GetCount(kind) : 0;
}

}  // namespace

// ---- KxOglVertexData

void KxOglVertexData::Release(const void* block, uint32_t bit) {
    // Frees only a block the record owns, but clears the bit in either case, so a borrowed array
    // that follows does not inherit ownership.
    if (block && (ownership & bit)) KxUMemory::FreeMalloc(const_cast<void*>(block));
    ownership &= ~bit;
}

// The owned blocks go first, while their pointers still stand; nulling the pointers before that
// would lose the memory.
void KxOglVertexData::Clear() {
    Release(positions, eKxOglOwnPositions);
    Release(shortNormals, eKxOglOwnShortNormals);
    Release(floatNormals, eKxOglOwnFloatNormals);
    Release(rgbColours, eKxOglOwnRgbColours);
    Release(rgbaColours, eKxOglOwnRgbaColours);
    Release(byteColours, eKxOglOwnByteColours);
    for (int32_t u = 0; u < kTexUnits; ++u) Release(texUnits[u].coords, eKxOglOwnTexUnit0 << u);
    ownership = 0;
    attributeFlags = 0;
    vertexCount = 0;
    colourMaterialMode = 0;
    positions = nullptr;
    for (KxOglTexUnit& unit : texUnits) unit = {nullptr, 0};
    floatNormals = nullptr;
    shortNormals = nullptr;
    rgbColours = nullptr;
    rgbaColours = nullptr;
    byteColours = nullptr;
}

// A different array frees the old one if it was owned. Passing the current pointer again frees
// nothing and keeps its ownership bit even with owned false. Null empties the slot and takes no
// ownership.
void KxOglVertexData::SetPositions(const float* array, bool owned) {
    if (array != positions) Release(positions, eKxOglOwnPositions);
    positions = array;
    if (owned && array) ownership |= eKxOglOwnPositions;
}

void KxOglVertexData::SetTexUnit(int32_t unit, const float* coords, int32_t components, bool owned) {
    // A unit outside 0 to 3 is ignored, and an owned array passed with it stays with the caller.
    if (unit < 0 || unit >= kTexUnits) return;
    // Unit 2, for example, owns through 0x100 << 2, which is 0x400.
    const uint32_t bit = eKxOglOwnTexUnit0 << unit;
    if (coords != texUnits[unit].coords) Release(texUnits[unit].coords, bit);
    texUnits[unit] = {coords, coords ? components : 0};
    if (owned && coords) ownership |= bit;
    bool any = false;
    for (const KxOglTexUnit& u : texUnits) any = any || u.coords;
    // The flag covers all units together. With units 0 and 1 set, clearing unit 0 keeps it and
    // clearing unit 1 then drops it.
    attributeFlags = any ? attributeFlags | eKxOglTexCoords : attributeFlags & ~eKxOglTexCoords;
}

// Float and short normals have separate slots and share one flag. Setting one form does not clear
// the other, so the flag falls only when both pointers are null.
void KxOglVertexData::SetFloatNormals(const float* array, bool owned) {
    if (array != floatNormals) Release(floatNormals, eKxOglOwnFloatNormals);
    floatNormals = array;
    if (owned && array) ownership |= eKxOglOwnFloatNormals;
    attributeFlags =
        (floatNormals || shortNormals) ? attributeFlags | eKxOglNormals : attributeFlags & ~eKxOglNormals;
}

void KxOglVertexData::SetShortNormals(const int16_t* array, bool owned) {
    if (array != shortNormals) Release(shortNormals, eKxOglOwnShortNormals);
    shortNormals = array;
    if (owned && array) ownership |= eKxOglOwnShortNormals;
    attributeFlags =
        (floatNormals || shortNormals) ? attributeFlags | eKxOglNormals : attributeFlags & ~eKxOglNormals;
}

namespace {

// The three colour forms share one flag, recomputed from the pointers. The setters call this after
// storing the new pointer, since a call before that would judge the old state. They leave
// colourMaterialMode as it is.
uint32_t ColourFlag(const KxOglVertexData& d, uint32_t flags) {
    return (d.rgbColours || d.rgbaColours || d.byteColours) ? flags | eKxOglColours : flags & ~eKxOglColours;
}

}  // namespace

void KxOglVertexData::SetRgbColours(const float* array, bool owned) {
    if (array != rgbColours) Release(rgbColours, eKxOglOwnRgbColours);
    rgbColours = array;
    if (owned && array) ownership |= eKxOglOwnRgbColours;
    attributeFlags = ColourFlag(*this, attributeFlags);
}

void KxOglVertexData::SetRgbaColours(const float* array, bool owned) {
    if (array != rgbaColours) Release(rgbaColours, eKxOglOwnRgbaColours);
    rgbaColours = array;
    if (owned && array) ownership |= eKxOglOwnRgbaColours;
    attributeFlags = ColourFlag(*this, attributeFlags);
}

void KxOglVertexData::SetByteColours(const uint8_t* array, bool owned) {
    if (array != byteColours) Release(byteColours, eKxOglOwnByteColours);
    byteColours = array;
    if (owned && array) ownership |= eKxOglOwnByteColours;
    attributeFlags = ColourFlag(*this, attributeFlags);
}

// Clear leaves the ownership bits at 0 and the pointers are then stored directly, so everything is
// borrowed. The sets must outlive the record's use, and an array that is resized meanwhile may
// move away from under these pointers.
void KxOglVertexData::FillFrom(const KxOglVertexArray* array, uint32_t wanted) {
    Clear();
    const KxOglCoordSet3f* coords = array ? As<KxOglCoordSet3f>(array->GetCoordSet()) : nullptr;
    if (!coords) return;
    positions = coords->points.Floats();
    // The position count sets the length for the whole record. With 8 positions, a normal set of 6
    // is skipped and its flag stays clear, while one of 10 is accepted and only its first 8 are
    // covered by vertexCount.
    vertexCount = coords->points.GetCount(KxOglElement::kFloat3);
    const int64_t n = vertexCount;
    // An attribute array shorter than the positions is left out, so no sink reads past it.
    KxOglNode* colours = array->GetColorSet();
    if (colours && (wanted & eKxOglColours) && CountOf(colours) >= n) {
        attributeFlags |= eKxOglColours;
        colourMaterialMode = static_cast<KxOglColorSet*>(colours)->mode;
        // The casts match exact types, so at most one of the three pointers is set.
        if (auto* s = As<KxOglColorSet3f>(colours)) rgbColours = s->colours.Floats();
        if (auto* s = As<KxOglColorSet4f>(colours)) rgbaColours = s->colours.Floats();
        if (auto* s = As<KxOglColorSet4ub>(colours)) byteColours = s->colours.Bytes();
    }
    KxOglNode* normals = array->GetNormalSet();
    if (normals && (wanted & eKxOglNormals) && CountOf(normals) >= n) {
        attributeFlags |= eKxOglNormals;
        if (auto* s = As<KxOglNormalSet3f>(normals)) floatNormals = s->normals.Floats();
        if (auto* s = As<KxOglNormalSet3s>(normals)) shortNormals = s->normals.Shorts();
    }
    KxOglNode* tex = array->GetTexCoordSet();
    if (tex && (wanted & eKxOglTexCoords) && CountOf(tex) >= n) {
        attributeFlags |= eKxOglTexCoords;
        // Only unit 0 is filled from a vertex array, with two floats per vertex. Further units
        // have to come through SetTexUnit.
        if (auto* s = As<KxOglTexCoordSet2f>(tex)) texUnits[0] = {s->coords.Floats(), 2};
    }
}

// Positions and vertexCount are neither saved nor masked, because a draw needs them whatever the
// flags are. The full state is copied out first, so Restore can bring back exactly what was
// hidden.
void KxOglVertexData::Mask(uint32_t flags, Saved* saved) {
    *saved = {ownership,    attributeFlags, colourMaterialMode, {},         floatNormals,
              shortNormals, rgbColours,     rgbaColours,        byteColours};
    std::copy(std::begin(texUnits), std::end(texUnits), saved->texUnits);
    // Masked arrays are only hidden: their ownership stays with the saved record.
    if (!(flags & eKxOglNormals)) {
        floatNormals = nullptr;
        shortNormals = nullptr;
        ownership &= ~(eKxOglOwnFloatNormals | eKxOglOwnShortNormals);
    }
    if (!(flags & eKxOglTexCoords)) {
        for (int32_t u = 0; u < kTexUnits; ++u) {
            texUnits[u] = {nullptr, 0};
            ownership &= ~(eKxOglOwnTexUnit0 << u);
        }
    }
    if (!(flags & eKxOglColours)) {
        rgbColours = nullptr;
        rgbaColours = nullptr;
        byteColours = nullptr;
        ownership &= ~(eKxOglOwnRgbColours | eKxOglOwnRgbaColours | eKxOglOwnByteColours);
    }
    // Keeps what the record has and the caller allows: a record with normals and colours, masked
    // to normals and texture coordinates, ends with normals alone.
    attributeFlags &= flags;
}

// Overwrites the pointers without Release. No owned array may be put into a maskable slot between
// Mask and Restore, or its block is lost.
void KxOglVertexData::Restore(const Saved& saved) {
    ownership = saved.ownership;
    attributeFlags = saved.attributeFlags;
    colourMaterialMode = saved.colourMaterialMode;
    std::copy(std::begin(saved.texUnits), std::end(saved.texUnits), texUnits);
    floatNormals = saved.floatNormals;
    shortNormals = saved.shortNormals;
    rgbColours = saved.rgbColours;
    rgbaColours = saved.rgbaColours;
    byteColours = saved.byteColours;
}

// ---- KxOglGeometry

void KxOglGeometry::Init() {
    // A false result ends the call here, so the types are not registered again.
    if (!KxUComponent::Init(&g_geometry_component, "KxOglGeometry")) return;
    KxOglColorSet::Init();
    KxOglNormalSet::Init();
    KxOglCoordSet::Init();
    KxOglTexCoordSet::Init();
    KxOglNode::Init();
    KxOglCompiledGeometry::Init();
    // The base type must come first: the two registrations after it pass s_type by value as their
    // parent and would otherwise pass an id not yet assigned.
    KxOglNode::RegisterType(&s_type, "KxOglGeometry", KxOglNode::GetClassType(), nullptr, nullptr, nullptr);
    KxOglNode::RegisterType(&KxOglVertexArray::s_type, "KxOglVertexArray", s_type, nullptr, nullptr, nullptr);
    KxOglNode::RegisterType(&KxOglCachedVertexArray::s_type, "KxOglCachedVertexArray", s_type, nullptr,
                            nullptr, nullptr);
    KxOglGeomRef::RegisterTypes();
}

void KxOglGeometry::Term() {
    if (!KxUComponent::Term(&g_geometry_component)) return;
    // Types go in the reverse of their registration, derived before base, so no registered type is
    // left with a parent that has gone.
    KxOglGeomRef::UnregisterTypes();
    KxOglNode::UnregisterType(&KxOglCachedVertexArray::s_type);
    KxOglNode::UnregisterType(&KxOglVertexArray::s_type);
    KxOglNode::UnregisterType(&s_type);
    KxOglCompiledGeometry::Term();
    KxOglNode::Term();
    KxOglColorSet::Term();
    KxOglNormalSet::Term();
    KxOglCoordSet::Term();
    KxOglTexCoordSet::Term();
}

// Stops the build if a new base field outgrows the padding. It relies on an ABI that lets a
// derived class use its base's tail padding.
static_assert(sizeof(KxOglGeometry) == sizeof(KxOglNode), "the list slot sits in the node's padding");

// Vertex arrays have already dropped theirs in ReleaseSets; this call covers the geometry classes
// that have no sets.
KxOglGeometry::~KxOglGeometry() {
    KxOglCompiledGeometry::Drop(this);
}

void KxOglGeometry::DropDisplayList() {
    KxOglCompiledGeometry::Drop(this);
}

KxOglVertexArray* KxOglGeometry::GetVertexArray(KxOglVertexArrayGenerator*, int32_t* level) {
    if (level) *level = 0;
    return nullptr;
}

void KxOglGeometry::EmitSnapFeatures(uint32_t, KxOglSimplePrimitives*) {}

void KxOglGeometry::GetMatrix(KxLMatrix3f* matrix) {
    if (matrix) KxLMatrix3fSetIdentity(matrix);
}

// Works for any geometry that can emit, at the cost of a full emission. KxOglVertexArray overrides
// it with a direct pass over its points.
void KxOglGeometry::GetBoundingBox(float box[6]) {
    KxOglBoundingBoxSimplePrimitives sink;
    EmitPrimitives(&sink);
    std::copy(sink.box, sink.box + 6, box);
}

uint32_t KxOglGeometry::GetPrimitiveCount() {
    KxOglTrisSimplePrimitives sink;
    EmitPrimitives(&sink);
    return sink.count;
}

// Finds the kinds by emitting everything once, so RenderOnDevice in the base emits twice: once to
// learn the kinds and once to draw.
uint32_t KxOglGeometry::GetPrimitiveBits() {
    KxOglPrimBitsSimplePrimitives sink;
    EmitPrimitives(&sink);
    return sink.bits;
}

void KxOglGeometry::DrawOccluder(KxOglSoftwareDepthBuffer* buffer) {
    if (buffer && buffer->impl) buffer->impl->written = true;
}

void KxOglGeometry::PickFrustum(KxOglPickFrustumContext* context) {
    KxOglPickFrustumSimplePrimitives sink(context);
    // Picking reads shape alone, so the emission is told that no normals, colours or texture
    // coordinates are wanted.
    sink.attributeFlags = 0;
    EmitPrimitives(&sink);
}

void KxOglGeometry::PickSweep(KxLPickSweep* sweep) {
    KxOglPickSweepSimplePrimitives sink(sweep);
    EmitPrimitives(&sink);
}

void KxOglGeometry::InitArray(KxOglVertexData* data, uint32_t flags) {
    KxOglInitArraySimplePrimitives sink(data);
    // The flags must be on the sink before the emission starts, since they tell it which
    // attributes to deliver.
    sink.attributeFlags = flags;
    EmitPrimitives(&sink);
}

void KxOglGeometry::RenderOnDevice(KxOglOGSDevice* device) {
    const uint32_t kinds = GetPrimitiveBits();
    // Geometry with no primitive kind in the current pass is left before any device state changes.
    // Geometry that emits nothing has no bits and leaves here too.
    if (!(device->passMask & kinds)) return;
    // One point size holds for the whole emission, so geometry with both kinds draws at the
    // ordinary point size.
    if (kinds & eKxOglPoints) {
        device->SetPointSize(device->pointSize);
    } else if (kinds & eKxOglSnapPoints) {
        device->SetPointSize(device->snapPointSize);
    }
    KxOglOGSRenderSimplePrimitives sink(device);
    // The geometry states what it has and the device decides what is used of it.
    sink.attributeFlags = device->GetEffectiveAttributes(GetAttributeFlags());
    sink.viewParameters = device->viewParameters;
    EmitPrimitives(&sink);
}

// Goes with the empty MergeFrom below: a class that overrides one needs to override the other.
bool KxOglGeometry::CanMergeWith(KxOglGeometry*) {
    return false;
}

void KxOglGeometry::MergeFrom(KxOglGeometry*, const float*) {}

bool KxOglGeometry::CanTakeDeviceData(KxOglNode*) {
    return false;
}

void KxOglGeometry::TakeDeviceData(KxOglNode*) {}

KxOglGeometry* KxOglGeometry::Upgrade(KxOglUpgradeContext*) {
    return nullptr;
}

bool KxOglGeometry::IsRequestReady(KxOglDrawRequest*) {
    return true;
}

void KxOglGeometry::PrepareRequest(KxOglDrawRequest*) {}

void KxOglGeometry::CancelRequest(KxOglDrawRequest*) {}

// ---- KxOglVertexArray

KxOglVertexArray::~KxOglVertexArray() {
    // The qualified call names this class's version outright; by now any derived part is already
    // destroyed.
    KxOglVertexArray::ReleaseSets();
}

void KxOglVertexArray::ReleaseSets() {
    DropDisplayList();
    // The template argument is written out because the set type cannot be deduced from nullptr.
    Hold<KxOglCoordSet>(&m_coords, nullptr);
    Hold<KxOglTexCoordSet>(&m_texCoords, nullptr);
    Hold<KxOglNormalSet>(&m_normals, nullptr);
    Hold<KxOglColorSet>(&m_colours, nullptr);
}

void KxOglVertexArray::SetCoordSet(KxOglCoordSet* set) {
    // The compiled form goes even if the same set is passed again, which lets a caller announce a
    // change made inside that set. Hold itself then does nothing.
    DropDisplayList();
    Hold(&m_coords, set);
}

void KxOglVertexArray::SetTexCoordSet(KxOglTexCoordSet* set) {
    DropDisplayList();
    Hold(&m_texCoords, set);
}

void KxOglVertexArray::SetNormalSet(KxOglNormalSet* set) {
    DropDisplayList();
    Hold(&m_normals, set);
}

void KxOglVertexArray::SetColorSet(KxOglColorSet* set) {
    DropDisplayList();
    Hold(&m_colours, set);
}

bool KxOglVertexArray::IsEqualTo(const KxOglNode* other) const {
    // The cast is unchecked: the caller must already know that other is a KxOglVertexArray.
    const auto* o = static_cast<const KxOglVertexArray*>(other);
    return SameSet(m_coords, o->m_coords) && SameSet(m_texCoords, o->m_texCoords) &&
           SameSet(m_normals, o->m_normals) && SameSet(m_colours, o->m_colours);
}

uint64_t KxOglVertexArray::GetContentsMemoryUsage(KxUDict* visited, int32_t filterType,
                                                  uint32_t flags) const {
    uint64_t bytes = 0;
    for (const KxOglNode* set :
         {static_cast<const KxOglNode*>(m_coords), static_cast<const KxOglNode*>(m_texCoords),
          static_cast<const KxOglNode*>(m_normals), static_cast<const KxOglNode*>(m_colours)}) {
        if (set) bytes += KxOglNode::AddMemoryUsage(set, visited, filterType, flags);
    }
    return bytes;
}

// The order of coordinates, texture coordinates, normals and colours is the stream format. Read
// takes them back in the same order, and the two must change together.
void KxOglVertexArray::Write(KxUWriteStream* stream) {
    KxOglNode::WriteTyped(stream, m_coords);
    KxOglNode::WriteTyped(stream, m_texCoords);
    KxOglWriteNormalSet(stream, m_normals);
    KxOglWriteColorSet(stream, m_colours);
}

void KxOglVertexArray::Read(KxUReadStream* stream) {
    // Going through the setters releases the sets held before and drops the compiled form, so
    // reading into an object already in use replaces its content.
    SetCoordSet(static_cast<KxOglCoordSet*>(KxOglNode::ReadTyped(stream, KxOglCoordSet::GetClassType())));
    SetTexCoordSet(
        static_cast<KxOglTexCoordSet*>(KxOglNode::ReadTyped(stream, KxOglTexCoordSet::GetClassType())));
    SetNormalSet(static_cast<KxOglNormalSet*>(KxOglNode::ReadTyped(stream, KxOglNormalSet::GetClassType())));
    SetColorSet(static_cast<KxOglColorSet*>(KxOglNode::ReadTyped(stream, KxOglColorSet::GetClassType())));
}

// The array is its own vertex-array form, so the generator is not used and may be null. No
// reference is added for the caller.
KxOglVertexArray* KxOglVertexArray::GetVertexArray(KxOglVertexArrayGenerator*, int32_t* level) {
    if (level) *level = 0;
    return this;
}

// Reports which sets are present, not whether they fit. FillFrom may still leave out one that is
// shorter than the positions.
uint32_t KxOglVertexArray::GetAttributeFlags() {
    return (m_texCoords ? eKxOglTexCoords : 0) | (m_normals ? eKxOglNormals : 0) |
           (m_colours ? eKxOglColours : 0);
}

void KxOglVertexArray::GetBoundingBox(float box[6]) {
    // Starts with minimum above maximum, the empty form, and that is what the caller gets when
    // there are no float coordinates.
    const float empty[6] = {1, 1, 1, 0, 0, 0};
    std::copy(empty, empty + 6, box);
    const KxOglCoordSet3f* coords = As<KxOglCoordSet3f>(m_coords);
    if (!coords) return;
    const int32_t n = coords->points.GetCount(KxOglElement::kFloat3);
    const float* p = coords->points.Floats();
    // Covers all points in the set, including any that no strip or index uses.
    for (int32_t i = 0; i < n; ++i) KxOglBox3fExtend(box, p + size_t(i) * 3);
}

void KxOglVertexArray::InitArray(KxOglVertexData* data, uint32_t flags) {
    data->FillFrom(this, flags);
}

bool KxOglVertexArray::CanMergeWith(KxOglGeometry* other) {
    if (!other || !KxOglNode::IsTypeDerivedFrom(other->GetType(), s_type)) return false;
    const auto* o = static_cast<const KxOglVertexArray*>(other);
    // A pair passes when both sets are missing, or when both have the same exact type and it is on
    // the list. One side missing fails, since the merged array would have vertices without that
    // attribute.
    auto bothOf = [](const KxOglNode* a, const KxOglNode* b, std::initializer_list<int32_t> types) {
        if (!a && !b) return true;
        if (!a || !b || a->GetType() != b->GetType()) return false;
        return std::find(types.begin(), types.end(), a->GetType()) != types.end();
    };
    return bothOf(m_coords, o->m_coords, {KxOglCoordSet3f::GetClassType()}) &&
           bothOf(m_texCoords, o->m_texCoords, {KxOglTexCoordSet2f::GetClassType()}) &&
           bothOf(m_normals, o->m_normals,
                  {KxOglNormalSet3f::GetClassType(), KxOglNormalSet3s::GetClassType()}) &&
           bothOf(m_colours, o->m_colours,
                  {KxOglColorSet4f::GetClassType(), KxOglColorSet4ub::GetClassType()});
}

void KxOglVertexArray::MergeFrom(KxOglGeometry* other, const float offset[3]) {
    // Everything below relies on this test: matching types make the cast of the other's
    // coordinates valid and give both arrays of a pair the same element kind.
    if (!CanMergeWith(other)) return;
    DropDisplayList();
    auto* o = static_cast<KxOglVertexArray*>(other);
    if (auto* mine = As<KxOglCoordSet3f>(m_coords)) {
        const KxOglArray& theirs = static_cast<KxOglCoordSet3f*>(o->m_coords)->points;
        // Taken before the append, as it marks where the other's points begin. With 4 points here
        // and 3 there, the loop runs from 4 to 6 and shifts floats 12 to 20, leaving the first 4
        // points alone.
        const int32_t start = mine->points.GetCount(KxOglElement::kFloat3);
        if (mine->points.Append(KxOglElement::kFloat3, theirs)) {
            const int32_t end = mine->points.GetCount(KxOglElement::kFloat3);
            // Fetched after Append, because growing the array may have moved its storage.
            float* p = mine->points.Floats();
            for (int32_t i = start; i < end; ++i) {
                for (int k = 0; k < 3; ++k) p[size_t(i) * 3 + k] += offset[k];
            }
        }
    }
    // These attributes are appended unchanged: the offset is a pure translation, which does not
    // alter normals, texture coordinates or colours.
    for (auto [mineSet, theirSet] : {std::pair<KxOglNode*, KxOglNode*>{m_texCoords, o->m_texCoords},
                                     {m_normals, o->m_normals},
                                     {m_colours, o->m_colours}}) {
        KxOglElement kind, theirKind;
        KxOglArray* mine = ArrayOf(mineSet, &kind);
        const KxOglArray* theirs = ArrayOf(theirSet, &theirKind);
        if (mine && theirs) mine->Append(kind, *theirs);
    }
}

// A single NaN or infinite component makes it false. Coordinates in a form other than three floats
// are not examined and give true.
bool KxOglVertexArray::IsFinite() const {
    const KxOglCoordSet3f* coords = As<KxOglCoordSet3f>(m_coords);
    if (!coords) return true;
    const int32_t values = coords->points.GetCount(KxOglElement::kFloat3) * 3;
    const float* p = coords->points.Floats();
    for (int32_t i = 0; i < values; ++i) {
        if (!std::isfinite(p[i])) return false;
    }
    return true;
}

// Works out how many vertices the strips reach, checks the sets against that number and cuts the
// surplus. Strip lengths 3 and 4 without indices need 7 vertices: sets of 10 are cut to 7, and a
// normal set of 6 rejects the object. Without strips, the coordinate count itself is the number.
bool KxOglVertexArray::Validate(const KxOglArray* stripLengths, const KxOglArray* indices) {
    const int32_t strips = stripLengths ? stripLengths->GetCount(KxOglElement::kUInt16) : 0;
    // Without coordinates there are no vertices: strips that need any fail below.
    if (!m_coords && strips == 0) return true;
    int64_t n = CountOf(m_coords);
    if (strips > 0) {
        // In 64 bits: tens of thousands of long strips pass 32.
        uint64_t total = 0;
        const uint16_t* lengths = stripLengths->UShorts();
        for (int32_t i = 0; i < strips; ++i) total += lengths[i];
        const int32_t indexCount = indices ? indices->GetCount(KxOglElement::kUInt16) : 0;
        int64_t needed = 0;
        if (indexCount > 0) {
            // The strips consume indices one after another, so there must be at least as many as
            // the lengths add up to. Extra indices are neither read nor checked.
            if (uint64_t(indexCount) < total) return false;
            const uint16_t* index = indices->UShorts();
            for (uint64_t i = 0; i < total; ++i) {
                if (index[i] >= n) return false;
                // Vertices are needed up to the highest index used. Indices 0 1 2 2 1 3 0 need 4,
                // however many times each is repeated.
                needed = std::max<int64_t>(needed, int64_t(index[i]) + 1);
            }
        } else {
            if (uint64_t(n) < total) return false;
            // Without indices the strips take vertices in sequence, so the sum of the lengths is
            // the count. Strips that are all of length 0 need none, and the sets are then cut to
            // nothing.
            needed = int64_t(total);
        }
        n = std::min(n, needed);
    }
    KxOglNode* sets[4] = {m_coords, m_texCoords, m_normals, m_colours};
    for (KxOglNode* set : sets) {
        KxOglElement kind;
        // A set of unknown form is rejected even when no vertices are needed, because its length
        // cannot be checked or cut.
        if (set && (!ArrayOf(set, &kind) || CountOf(set) < n)) return false;
    }
    // Only now, with every check passed, is anything cut.
    for (KxOglNode* set : sets) {
        KxOglElement kind;
        KxOglArray* array = set ? ArrayOf(set, &kind) : nullptr;
        // Afterwards the sets present have equal lengths, as shorter ones were rejected above.
        if (array && array->GetCount(kind) > n) array->Resize(kind, int32_t(n));
    }
    return true;
}

const float* KxOglVertexArray::GetPositions() const {
    const KxOglCoordSet3f* coords = As<KxOglCoordSet3f>(m_coords);
    return coords ? coords->points.Floats() : nullptr;
}

// Matches GetPositions: where that gives null for missing or non-float coordinates, this gives 0,
// so a loop over the count does not touch the pointer.
int32_t KxOglVertexArray::GetPositionCount() const {
    const KxOglCoordSet3f* coords = As<KxOglCoordSet3f>(m_coords);
    return coords ? coords->points.GetCount(KxOglElement::kFloat3) : 0;
}

const float* KxOglVertexArray::GetTexCoords() const {
    const KxOglTexCoordSet2f* tex = As<KxOglTexCoordSet2f>(m_texCoords);
    return tex ? tex->coords.Floats() : nullptr;
}

void KxOglVertexArray::BindColoursToDevice(KxOglOGSDevice* device) const {
    if (m_colours && device) m_colours->BindToDevice(device);
}

void KxOglVertexArray::BindNormalsToDevice(KxOglOGSDevice* device) const {
    if (m_normals && device) m_normals->BindToDevice(device);
}

// ---- KxOglCachedVertexArray

KxOglCachedVertexArray::~KxOglCachedVertexArray() {
    KxOglCachedVertexArray::ReleaseCaches();
}

KxOglVertexArray* KxOglCachedVertexArray::GetVertexArray(KxOglVertexArrayGenerator* generator,
                                                         int32_t* level) {
    if (level) *level = 0;
    // Once an array is cached, later generators are ignored until ReleaseCaches. Without a
    // generator the call only looks up the cache and may return null.
    if (m_cached || !generator) return m_cached;
    // The steps depend on their order: the generator learns the attributes before the emission,
    // and Flush has to follow it so that the last pending primitives are in the array when it is
    // fetched.
    generator->attributeFlags = GetAttributeFlags();
    generator->Reset();
    EmitPrimitives(generator);
    generator->Flush();
    // The cache takes its own reference, so the array stays alive whatever the generator does with
    // its own. If the generator yields null, nothing is cached and the next call tries again. The
    // caller gets a borrowed pointer, valid while the cache or another reference holds the array.
    Hold(&m_cached, generator->GetVertexArray());
    return m_cached;
}

// Harmless with an empty cache. Classes whose shape changes need to call it, or GetVertexArray
// goes on returning the array made from the old shape.
void KxOglCachedVertexArray::ReleaseCaches() {
    Hold<KxOglVertexArray>(&m_cached, nullptr);
}
