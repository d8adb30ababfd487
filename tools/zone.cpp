// Zones keep their placement as one affine (row vectors: p L + t), which is also their stream
// form. Collecting objects runs one collecting frustum pick bounded by the box's six faces.
#include "tools/zone.h"

#include <unordered_map>

#include "math/pick_frustum.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path_set.h"
#include "storage/object_stream.h"
#include "viewer/pick_traversal.h"

namespace {

KxUComponent g_zone_component;

constexpr double kInsideMargin = 1e-6;

bool IsExactIdentity(const KxLAffine3f& a) {
    for (int i = 0; i < 9; ++i)
        if (a.linear.m[i] != (i % 4 == 0 ? 1.0 : 0.0)) return false;
    return a.translation.x == 0 && a.translation.y == 0 && a.translation.z == 0;
}

KxLBox3f TransformedBounds(const KxLBox3f& box, const KxLAffine3f& a) {
    KxLBox3f out = {{1, 1, 1}, {0, 0, 0}};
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

KxOpZone::KxOpZone()
    : transform{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}}, colour{0, 1, 1}, alpha(double(0.22f)) {}

bool KxOpZone::IsIdentity() const {
    return IsExactIdentity(transform);
}

void KxOpZone::Append(const KxLAffine3f& other) {
    const KxLAffine3f before = transform;
    KxLAffine3fMultiply(&transform, &before, &other);
}

void KxOpZone::Write(KxUWriteStream& stream) const {
    stream.WriteRealArray(transform.linear.m, 9);
    stream.WriteRealArray(&transform.translation.x, 3);
    stream.WriteRealArray(colour, 3);
    stream.WriteDoubleValue(alpha);
    stream.WriteDoubleValue(lineWidth);
    if (stream.schemaVersion > eFlagsVersion) stream.WriteUInt32(flags);
}

void KxOpZone::Read(KxUReadStream& stream) {
    stream.ReadRealArray(transform.linear.m, 9);
    stream.ReadRealArray(&transform.translation.x, 3);
    stream.ReadRealArray(colour, 3);
    alpha = stream.ReadDoubleValue();
    lineWidth = stream.ReadDoubleValue();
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

bool KxOpZoneCuboid::CollectObjects(KxOaPartition* scene, int32_t mode, KxOaPathSet* out) const {
    out->Clear();
    if (!scene) return false;
    KxLBox3f local = box;
    if (mode == eInside) {
        local.min = {local.min.x - kInsideMargin, local.min.y - kInsideMargin, local.min.z - kInsideMargin};
        local.max = {local.max.x + kInsideMargin, local.max.y + kInsideMargin, local.max.z + kInsideMargin};
    }
    KxLPickFrustum volume = {};
    volume.planes[0] = {{1, 0, 0}, local.min.x};
    volume.planes[1] = {{-1, 0, 0}, -local.max.x};
    volume.planes[2] = {{0, 1, 0}, local.min.y};
    volume.planes[3] = {{0, -1, 0}, -local.max.y};
    volume.planes[4] = {{0, 0, 1}, local.min.z};
    volume.planes[5] = {{0, 0, -1}, -local.max.z};
    volume.count = 6;
    if (!IsIdentity()) KxLPickFrustumTransformAffine(&volume, &transform);

    if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    pick.pickVolume = volume;
    pick.pickOptions = KxOcPickTraversal::eCollect;
    pick.pickMode = mode == eInside ? 1 : 0;
    scene->Traverse(&pick);

    // The occurrences found, counted per parent in the order the parents were first met; an
    // occurrence with several pieces counts once.
    std::unordered_map<KxOaInstanceLink*, int32_t> found;
    std::unordered_map<KxOaInstanceLink*, int32_t> perParent;
    found.reserve(size_t(pick.hits.GetLength()));
    KxUPtrVector<KxOaInstanceLink> parents;
    for (int32_t i = 0; i < pick.hits.GetLength(); ++i) {
        auto* core = dynamic_cast<KxOaCoreShape*>(static_cast<KxOcShape*>(pick.hits.GetAt(i)));
        if (!core || !core->link || !core->link->parent) continue;
        if (!found.try_emplace(core->link, 1).second) continue;
        auto [slot, inserted] = perParent.try_emplace(core->link->parent, 0);
        if (inserted) parents.PushBack(core->link->parent);
        ++slot->second;
    }
    for (int32_t i = 0; i < parents.GetLength(); ++i) {
        KxOaInstanceLink* parent = parents.GetAt(i);
        if (mode == eInside) {
            int32_t children = 0;
            for (const KxOaInstanceLink* child = parent->firstChild; child; child = child->nextSibling)
                ++children;
            if (perParent[parent] != children) continue;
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
    KxOpZone::Read(stream);
    stream.ReadRealArray(&box.min.x, 3);
    stream.ReadRealArray(&box.max.x, 3);
}

KxOpZone* KxOpZoneCreateByKind(int32_t kind) {
    return kind == KxOpZone::eKindCuboid ? new KxOpZoneCuboid : nullptr;
}
