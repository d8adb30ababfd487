// Zones keep their placement as one affine (row vectors: p L + t), which is also their stream
// form. Collecting objects runs one collecting frustum pick bounded by the box's six faces.
#include "tools/zone.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "graphics/opengl/graphics.h"
#include "math/pick_frustum.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path_set.h"
#include "storage/object_stream.h"
#include "tools/zone_footprint.h"
#include "tools/zone_geometry.h"
#include "viewer/pick_traversal.h"

namespace {

// Draws, picks, stores and queries a box held in local coordinates under a placement that carries
// it to world. Bounds, centre, footprint and pick volume are worked out locally and then moved out
// by the placement, while hit testing goes the other way and brings the frustum in by the inverse.
// Collection turns the box into planes, lets the scene's traversal gather shapes, reads their
// links through a prefetching ring and tallies them per parent before any path is added. Writing
// and reading share one field order, base values first.
KxUComponent g_zone_component;

// Used in the inside mode only, so that a shape flush with a zone face is not lost to rounding.
constexpr double kInsideMargin = 1e-6;

// The twelve face triangles over the corner numbering, bottom, top, then the sides.
constexpr int kTriangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 1, 4}, {1, 4, 5},
                                   {2, 3, 7}, {2, 7, 6}, {0, 3, 4}, {3, 4, 7}, {1, 2, 5}, {2, 5, 6}};

// Found occurrences counted per parent in one open-addressed table sized once from the hit count
// (it never grows, so slots stay put; each hit adds at most two entries, so a free slot is always
// left): a found link's own entry (its address tagged with bit 0)
// makes an occurrence with several pieces count once; parents keep the order in which they were
// first met. Hits come in traversal order, so runs of one link or one parent skip their look-ups.
class ParentCounts {
public:
    // With h hits there are at most h link entries and h parent entries, so 2h + 2 slots leave a
    // gap for Find to stop at. Three hits give 8 slots, no hits still give 2. The power of two
    // lets m_mask stand in for a modulo.
    explicit ParentCounts(int32_t hits)
        : m_slots(std::bit_ceil(size_t(hits) * 2 + 2)), m_mask(m_slots.size() - 1) {
        m_parents.reserve(size_t(hits));
    }
    // The parent must not be null: key 0 marks an empty slot, and null equals the initial
    // m_lastParent while m_parentSlot is still unset. Two pieces of link A and one of link B under
    // one parent end with a count of 2.
    void AddFound(KxOaInstanceLink* link) {
        if (link == m_lastLink) return;
        m_lastLink = link;
        // The tag keeps a link's own entry apart from the one it may have as the parent of other
        // links; aligned addresses leave bit 0 free.
        Slot& own = Find(reinterpret_cast<uintptr_t>(link) | 1);
        if (own.key) return;
        own.key = reinterpret_cast<uintptr_t>(link) | 1;
        if (link->parent != m_lastParent) {
            m_lastParent = link->parent;
            m_parentSlot = &Find(reinterpret_cast<uintptr_t>(link->parent));
            if (!m_parentSlot->key) {
                m_parentSlot->key = reinterpret_cast<uintptr_t>(link->parent);
                m_parents.push_back(link->parent);
            }
        }
        ++m_parentSlot->count;
    }
    // Touching needs no counts, so no entry per found link either: only each parent, once.
    void AddParentOf(const KxOaInstanceLink* link) {
        if (link == m_lastLink) return;
        m_lastLink = link;
        KxOaInstanceLink* parent = link->parent;
        if (parent == m_lastParent) return;
        m_lastParent = parent;
        Slot& slot = Find(reinterpret_cast<uintptr_t>(parent));
        if (slot.key) return;
        slot.key = reinterpret_cast<uintptr_t>(parent);
        m_parents.push_back(parent);
    }
    // Meaningful after AddFound only, as AddParentOf leaves the count at 0. A parent that was
    // never added also gives 0, because Find then ends on an empty slot.
    int32_t CountOf(KxOaInstanceLink* parent) { return Find(reinterpret_cast<uintptr_t>(parent)).count; }
    const std::vector<KxOaInstanceLink*>& Parents() const { return m_parents; }

private:
    struct Slot {
        uintptr_t key = 0;
        int32_t count = 0;
    };
    // Returns the slot holding the key, or the first empty one on its probe path, which the caller
    // claims by setting the key.
    Slot& Find(uintptr_t key) {
        uint64_t h = uint64_t(key) * 0x9E3779B97F4A7C15ull;
        // The low bits of aligned addresses vary little, so the upper half of the product is
        // folded down before the mask keeps the low bits.
        size_t i = size_t(h ^ (h >> 32)) & m_mask;
        while (m_slots[i].key && m_slots[i].key != key) i = (i + 1) & m_mask;
        return m_slots[i];
    }

    std::vector<Slot> m_slots;
    size_t m_mask;
    std::vector<KxOaInstanceLink*> m_parents;
    const KxOaInstanceLink* m_lastLink = nullptr;
    const KxOaInstanceLink* m_lastParent = nullptr;
    Slot* m_parentSlot = nullptr;
};

// The found shapes' links, taken in hit order. Hits come in the hierarchy's order, not the order
// the shapes and links are stored in, so each shape and each link's parent word is a cache miss:
// shapes are fetched two strides ahead and links one stride ahead, so that the misses overlap.
class FoundLinks {
public:
    // Hits are held by reference and must outlive this object unchanged. The first 32 shapes are
    // requested before the first 16 are read, which fills the ring that Take starts from.
    explicit FoundLinks(const KxUVoidPtrVector& hits) : m_hits(hits), m_count(hits.GetLength()) {
        for (int32_t i = 0; i < std::min(2 * kStride, m_count); ++i) __builtin_prefetch(m_hits.GetAt(i));
        for (int32_t i = 0; i < std::min(kStride, m_count); ++i) Stage(i);
    }
    int32_t GetCount() const { return m_count; }
    // The link of hit i (null for a shape without one); i runs up from 0.
    KxOaInstanceLink* Take(int32_t i) {
        // Read before Stage refills the slot: at i = 3 the link in slot 3 is taken, shape 35 is
        // requested, and shape 19 is read and its link put into slot 3. Skipping or repeating an
        // index can therefore return another hit's link.
        KxOaInstanceLink* link = m_links[i % kStride];
        if (i + 2 * kStride < m_count) __builtin_prefetch(m_hits.GetAt(i + 2 * kStride));
        if (i + kStride < m_count) Stage(i + kStride);
        return link;
    }

private:
    static constexpr int32_t kStride = 16;
    void Stage(int32_t i) {
        // A shape of another type makes the cast give null. The slot is written even then, so that
        // the link from sixteen hits earlier cannot show through.
        auto* core = dynamic_cast<KxOaCoreShape*>(static_cast<KxOcShape*>(m_hits.GetAt(i)));
        KxOaInstanceLink* link = core ? core->link : nullptr;
        if (link) __builtin_prefetch(&link->parent);
        m_links[i % kStride] = link;
    }

    const KxUVoidPtrVector& m_hits;
    const int32_t m_count;
    KxOaInstanceLink* m_links[kStride] = {};
};

// Any corner can become an extreme under a turn, so all eight are placed. The result encloses the
// placed box but may be looser: a unit cube turned 45 degrees about z gets bounds about 1.414 wide
// in x and y.
KxLBox3f TransformedBounds(const KxLBox3f& box, const KxLAffine3f& a) {
    KxLBox3f out = {{1, 1, 1}, {0, 0, 0}};
    // Bit 0 selects x, bit 1 y and bit 2 z, so corner 5 is (max, min, max). This is not the
    // numbering of GetCorner.
    for (int corner = 0; corner < 8; ++corner) {
        const KxLVec3f p = {corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                            corner & 4 ? box.max.z : box.min.z};
        KxLVec3f w;
        KxLAffine3fTransformPoint(&w, &p, &a);
        KxLBox3fExtendByPoint(&out, &w);
    }
    return out;
}

}  // namespace

void KxOpZone::Init() {
    // Runtime memory is started only when the component's own Init returns true, and Term ends it
    // under the matching test, which keeps the two calls paired.
    if (!KxUComponent::Init(&g_zone_component, "KxOpZone")) return;
    KxUMemory::Init();
}

void KxOpZone::Term() {
    if (!KxUComponent::Term(&g_zone_component)) return;
    KxUMemory::Terminate();
}

int32_t KxOpZone::IsInitialised() {
    return g_zone_component.initCount;
}

KxLVec3f KxOpZoneGetDefaultColour() {
    return {0, 1, 1};
}

double KxOpZoneGetDefaultAlpha() {
    // The widened float is about 0.2199999988, so it does not compare equal to the double 0.22.
    return double(0.22f);
}

KxOpZone::KxOpZone()
    : transform{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}},
      colour{0, 1, 1},
      alpha(KxOpZoneGetDefaultAlpha()) {}

bool KxOpZone::IsIdentity() const {
    return kx_zone::IsExactIdentity(transform);
}

void KxOpZone::Append(const KxLAffine3f& other) {
    // The copy keeps the multiply from reading transform while writing it.
    const KxLAffine3f before = transform;
    KxLAffine3fMultiply(&transform, &before, &other);
}

void KxOpZone::Write(KxUWriteStream& stream) const {
    stream.WriteRealArray(transform.linear.m, 9);
    stream.WriteRealArray(&transform.translation.x, 3);
    stream.WriteRealArray(colour, 3);
    stream.WriteDoubleValue(alpha);
    stream.WriteDoubleValue(lineWidth);
    // Strictly above: a version 443 stream has no flags, a 444 one does. Read has to apply the
    // same test, or the values that follow would be read out of step.
    if (stream.schemaVersion > eFlagsVersion) stream.WriteUInt32(flags);
}

void KxOpZone::Read(KxUReadStream& stream) {
    stream.ReadRealArray(transform.linear.m, 9);
    stream.ReadRealArray(&transform.translation.x, 3);
    stream.ReadRealArray(colour, 3);
    alpha = stream.ReadDoubleValue();
    lineWidth = stream.ReadDoubleValue();
    // Assigned in both cases, so reading an older stream into a used zone clears its flags.
    flags = stream.schemaVersion > eFlagsVersion ? stream.ReadUInt32() : 0;
}

void KxOpZoneCuboid::GetBounds(KxLBox3f* out) const {
    *out = IsIdentity() ? box : TransformedBounds(box, transform);
}

void KxOpZoneCuboid::GetCentre(KxLVec3f* out) const {
    KxLVec3f centre;
    KxLBox3fCentre(&box, &centre);
    if (IsIdentity())
        *out = centre;
    else
        KxLAffine3fTransformPoint(out, &centre, &transform);
}

void KxOpZoneCuboid::GetPickVolume(int32_t mode, KxLPickFrustum* out) const {
    KxLBox3f local = box;
    // The margin is added in local units before the placement, so a scaling placement scales it
    // too. An extent of 0 to 10 becomes -0.000001 to 10.000001.
    if (mode == eInside) {
        local.min = {local.min.x - kInsideMargin, local.min.y - kInsideMargin, local.min.z - kInsideMargin};
        local.max = {local.max.x + kInsideMargin, local.max.y + kInsideMargin, local.max.z + kInsideMargin};
    }
    *out = {};
    // Each plane is an inward normal and a limit; a point is inside when its dot product with the
    // normal is at least the limit. For x from 0 to 10 the first pair reads x >= 0 and -x >= -10.
    out->planes[0] = {{1, 0, 0}, local.min.x};
    out->planes[1] = {{-1, 0, 0}, -local.max.x};
    out->planes[2] = {{0, 1, 0}, local.min.y};
    out->planes[3] = {{0, -1, 0}, -local.max.y};
    out->planes[4] = {{0, 0, 1}, local.min.z};
    out->planes[5] = {{0, 0, -1}, -local.max.z};
    out->count = 6;
    if (!IsIdentity()) KxLPickFrustumTransformAffine(out, &transform);
}

// Any mode other than eInside is handled as touching. Only the direct parent of a hit link is
// considered, not further ancestors. With a scene the result is true even if nothing was found.
bool KxOpZoneCuboid::CollectObjects(KxOaPartition* scene, int32_t mode, KxOaPathSet* out) const {
    out->Clear();
    if (!scene) return false;
    KxLPickFrustum volume;
    GetPickVolume(mode, &volume);

    // The traversal walks the hierarchy, so a pending update has to be done first.
    if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    pick.pickVolume = volume;
    pick.pickOptions = KxOcPickTraversal::eCollect;
    pick.pickMode = mode == eInside ? 1 : 0;
    scene->Traverse(&pick);

    ParentCounts counts(pick.hits.GetLength());
    FoundLinks links(pick.hits);
    for (int32_t i = 0; i < links.GetCount(); ++i) {
        KxOaInstanceLink* link = links.Take(i);
        if (!link || !link->parent) continue;
        if (mode == eInside)
            counts.AddFound(link);
        else
            counts.AddParentOf(link);
    }
    for (KxOaInstanceLink* parent : counts.Parents()) {
        if (mode == eInside) {
            // Counted only until they outnumber the found ones: a parent may have millions.
            const int32_t found = counts.CountOf(parent);
            // With 2 found among a million children the walk stops at 3, which already differs;
            // with 4 found among 4 it ends at 4 and the parent is kept. A child without shapes is
            // counted here but can never be found, so it keeps its parent out.
            int32_t children = 0;
            for (const KxOaInstanceLink* child = parent->firstChild; child && children <= found;
                 child = child->nextSibling)
                ++children;
            if (found != children) continue;
        }
        out->AddPath(parent);
    }
    return true;
}

void KxOpZoneCuboid::Write(KxUWriteStream& stream) const {
    KxOpZone::Write(stream);
    stream.WriteRealArray(&box.min.x, 3);
    stream.WriteRealArray(&box.max.x, 3);
}

void KxOpZoneCuboid::Read(KxUReadStream& stream) {
    // Only an error that arises within this record becomes 16; one the stream already had keeps
    // its own code.
    const bool clean = stream.error == 0;
    KxOpZone::Read(stream);
    stream.ReadRealArray(&box.min.x, 3);
    stream.ReadRealArray(&box.max.x, 3);
    // A damaged record (wrong array lengths, cut short) is a damaged zone, whatever the stream saw.
    if (clean && stream.error) stream.error = 16;
}

// Expects 0 to 7 and goes round each face, an order kTriangles depends on. For 6, the remainder 2
// gives max x and max y, and 6 >= 4 gives max z.
KxLVec3f KxOpZoneCuboid::GetCorner(int32_t i) const {
    const bool maxX = i % 4 == 1 || i % 4 == 2;
    const bool maxY = i % 4 >= 2;
    return {maxX ? box.max.x : box.min.x, maxY ? box.max.y : box.min.y, i >= 4 ? box.max.z : box.min.z};
}

void KxOpZoneCuboid::Render(KxOglGraphics* graphics, const KxLVec3f& overrideColour,
                            double overrideAlpha) const {
    // Leaves before PushMatrix, so the matrix stack stays balanced.
    if ((flags & eHiddenUnlessSelected) && !(flags & eSelected)) return;
    const bool selected = (flags & eSelected) != 0;
    const KxLVec3f rgb = selected ? overrideColour : KxLVec3f{colour[0], colour[1], colour[2]};
    const double fill = selected ? overrideAlpha : alpha;
    KxLMatrix4f placement;
    KxLMatrix4fFromMatrix3f(&placement, &transform);
    const KxLVec3f u = {box.max.x - box.min.x, 0, 0};
    const KxLVec3f v = {0, box.max.y - box.min.y, 0};
    const KxLVec3f w = {0, 0, box.max.z - box.min.z};
    graphics->PushMatrix();
    graphics->MultMatrix(placement.m);
    graphics->SetColour(rgb, fill);
    graphics->DrawBox(box.min, u, v, w, true);
    graphics->SetColour(rgb, 1.0);
    graphics->SetLineWidth(float(lineWidth));
    graphics->DrawBox(box.min, u, v, w, false);
    graphics->PopMatrix();
}

// The work is done on copies of the plane mask and the record, so a miss leaves both record and
// point as they were.
bool KxOpZoneCuboid::HitTest(const KxLPickFrustum& frustum, KxLPickQuery* record, KxLVec3f* point) const {
    KxLBox3f world;
    GetBounds(&world);
    uint32_t mask = record->planeMask;
    if (KxLPickFrustumTestBox(&frustum, &world, &mask)) return false;
    KxLPickFrustum local = frustum;
    if (!IsIdentity()) {
        KxLAffine3f inverse;
        // The frustum is brought into local space once, so the corners need no placing and hit
        // points stay local until the end.
        KxLAffine3fInverse(&transform, &inverse);
        KxLPickFrustumTransformAffine(&local, &inverse);
    }
    KxLVec3f corners[8];
    for (int32_t i = 0; i < 8; ++i) corners[i] = GetCorner(i);
    KxLPickQuery best = *record;
    bool hit = false;
    for (const auto& t : kTriangles) {
        // Every triangle starts from the caller's record, so a hit on one cannot influence the
        // test of the next.
        KxLPickQuery query = *record;
        if (!KxLPickFrustumTestTriangle(&local, &query, &corners[t[0]], &corners[t[1]], &corners[t[2]]))
            continue;
        if (hit && !(query.distance < best.distance)) continue;
        best = query;
        hit = true;
    }
    if (!hit) return false;
    // Copied first because hitPoint would otherwise be both source and target of the transform.
    const KxLVec3f localPoint = best.hitPoint;
    KxLAffine3fTransformPoint(&best.hitPoint, &localPoint, &transform);
    *record = best;
    if (point) *point = best.hitPoint;
    return true;
}

void KxOpZoneCuboid::GetFootprint(KxOpZoneFootprint* out) const {
    // Same order as corners 6, 7, 4 and 5 of GetCorner.
    const KxLVec3f top[4] = {box.max,
                             {box.min.x, box.max.y, box.max.z},
                             {box.min.x, box.min.y, box.max.z},
                             {box.max.x, box.min.y, box.max.z}};
    out->corners.resize(4);
    for (int32_t i = 0; i < 4; ++i) KxLAffine3fTransformPoint(&out->corners[size_t(i)], &top[i], &transform);
    const KxLVec3f axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    KxLVec3f* targets[3] = {&out->frame.x, &out->frame.y, &out->frame.normal};
    // Directions take the linear part only, without the translation; with row vectors the results
    // are its three rows.
    for (int32_t i = 0; i < 3; ++i) KxLMatrix3fTransformVector(targets[i], &axes[i], &transform.linear);
    // This is where the local origin lands, which need not be the middle of the box.
    out->frame.centre = transform.translation;
    KxLVec3f high, low;
    KxLAffine3fTransformPoint(&high, &box.max, &transform);
    KxLAffine3fTransformPoint(&low, &box.min, &transform);
    const KxLVec3f& n = out->frame.normal;
    // Heights count from the world origin, not from frame.centre. An identity placement with z
    // from 0 to 3 gives top 3 and bottom 0.
    out->top = n.x * high.x + n.y * high.y + n.z * high.z;
    out->bottom = n.x * low.x + n.y * low.y + n.z * low.z;
}

// The caller owns the result and has to handle null.
KxOpZone* KxOpZoneCreateByKind(int32_t kind) {
    return kind == KxOpZone::eKindCuboid ? new KxOpZoneCuboid : nullptr;
}
