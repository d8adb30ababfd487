/*
 * Implements the saved item that owns a single zone: its registration, copying, undo exchange,
 * transform and binary form. Copying clones the zone, replacing deletes the old one, and
 * exchanging swaps the pointers without freeing either. Writing and reading go through the same
 * fields in the same order and choose them by the stream's schema version, so a change to one
 * needs the same change in the other.
 */
#include "tools/zone_item.h"

#include <utility>

#include "math/transform.h"
#include "runtime/component.h"
#include "runtime/resource.h"
#include "storage/guid.h"
#include "storage/object_stream.h"
#include "tools/zone.h"

namespace {

KxUComponent g_zone_item_component;

}  // namespace

void KxOpZoneItem::Init() {
    if (!KxUComponent::Init(&g_zone_item_component, "KxOpZoneItem")) return;
    KxUResource::Init();
    KxOpSavedItem::Init();
    auto* prototype = new KxOpZoneItem;
    // A refused prototype is deleted here; an accepted one is left to the registry, from which
    // Term removes it by its type.
    if (!RegisterPrototype(prototype, u"zone")) delete prototype;
    KxOpZone::Init();
}

void KxOpZoneItem::Term() {
    if (!KxUComponent::Term(&g_zone_item_component)) return;
    KxOpZone::Term();
    UnregisterPrototype(eTypeZone);
    KxOpSavedItem::Term();
    KxUResource::Term();
}

int32_t KxOpZoneItem::IsInitialised() {
    return g_zone_item_component.initCount;
}

KxOpZoneItem* KxOpZoneItem::CreateForZone(KxOpZone* zone) {
    auto* item = new KxOpZoneItem(zone);
    item->SetGuid(KxUGuid::NewGuid());
    return item;
}

KxOpZoneItem::KxOpZoneItem(KxOpZone* zone) : KxOpGroupItem(eTypeZone), m_zone(zone) {}

// The clone gives each item a zone of its own, so both destructors can delete theirs.
KxOpZoneItem::KxOpZoneItem(const KxOpZoneItem& other)
    : KxOpGroupItem(other),
      state(other.state),
      type(other.type),
      m_zone(other.m_zone ? other.m_zone->Clone() : nullptr) {
    typeText.Assign(other.typeText.GetData());
}

KxOpZoneItem::~KxOpZoneItem() {
    delete m_zone;
}

void KxOpZoneItem::SetZone(KxOpZone* zone) {
    // Without this test, setting the zone already held would delete it and keep a dangling
    // pointer.
    if (zone == m_zone) return;
    delete m_zone;
    m_zone = zone;
}

void KxOpZoneItem::ExchangeParts(KxOpSavedItem& other, int32_t parts) {
    KxOpSavedItem::ExchangeParts(other, parts);
    auto* item = dynamic_cast<KxOpZoneItem*>(&other);
    if (!item || item == this) return;
    if (parts & ePartState) std::swap(state, item->state);
    if (parts & ePartZone) std::swap(m_zone, item->m_zone);
    if (parts & ePartType) {
        std::swap(type, item->type);
        if (type == eTypeWithText) typeText.Swap(item->typeText);
    }
}

void KxOpZoneItem::ApplyTransform(const KxLTransform3f& transform) {
    if (!m_zone) return;
    KxLTransform3f copy = transform;
    KxLAffine3f affine;
    KxLTransform3f::GetAffineMatrix(&copy, &affine);
    m_zone->Append(affine);
}

// The bounds for children and state are exclusive, the one for type and text inclusive: version
// 444 carries the state, 447 still has no children, and 448 has children, type and text.
void KxOpZoneItem::WriteBinary(KxUWriteStream& stream) const {
    const int32_t version = stream.schemaVersion;
    KxOpSavedItem::WriteBinary(stream);
    if (version > eChildrenVersion) WriteChildrenBinary(stream);
    // An item without a zone writes the kind alone; ReadBinary then expects no zone data after it.
    stream.WriteKind11Word(uint32_t(m_zone ? m_zone->GetKind() : KxOpZone::eKindNone));
    if (m_zone) m_zone->Write(stream);
    if (version > eStateVersion) stream.WriteUInt32(state);
    if (version >= eTypeVersion) {
        stream.WriteKind11Word(uint32_t(type));
        stream.WriteWideString(typeText.GetData());
    }
}

void KxOpZoneItem::ReadBinary(KxUReadStream& stream, void* context) {
    const int32_t version = stream.schemaVersion;
    KxOpSavedItem::ReadBinary(stream, context);
    if (version > eChildrenVersion) ReadChildrenBinary(stream, context);
    // The old zone goes before the error checks, so a read that fails up to the kind leaves the
    // item empty rather than with a stale zone.
    SetZone(nullptr);
    if (stream.error) return;
    const uint32_t kind = stream.ReadKind11Word();
    if (stream.error) return;
    if (kind != KxOpZone::eKindNone) {
        KxOpZone* zone = KxOpZoneCreateByKind(int32_t(kind));
        if (!zone) {
            stream.SetError(16);
            return;
        }
        zone->Read(stream);
        SetZone(zone);
    }
    // Older streams put back the values of a new item (state 2, type 1, no text), so an item that
    // is read into again keeps nothing of its earlier content.
    state = version > eStateVersion ? stream.ReadUInt32() : 2;
    if (version >= eTypeVersion) {
        type = int32_t(stream.ReadKind11Word());
        stream.ReadWideString(typeText);
    } else {
        type = 1;
        typeText.SetEmpty();
    }
}
