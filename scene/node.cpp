/*
 * Keeps a node's attribute list, spreads its changes through the instance links and moves it to
 * and from streams. Inserting, removing or replacing a render attribute with a dependents list
 * reports its state mask through SetFlags, which either climbs to the parents or reaches down to
 * the geometry leaves. A null slot is a paged-out attribute that GetAttribute refills on demand,
 * so even a lookup may change the list. Read and Write convert the flag word between memory and a
 * stored layout that varies by version.
 */
#include "scene/node.h"

#include <algorithm>
#include <new>

#include "runtime/bit_array.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "scene/attribute.h"
#include "scene/geometry.h"
#include "scene/graph_data.h"
#include "scene/guid_attribute.h"
#include "scene/instance_link.h"
#include "scene/name_attribute.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/partition_props.h"
#include "scene/property.h"
#include "scene/stream_context.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "storage/checksum.h"
#include "storage/object_stream.h"

int32_t KxOaNode::s_type = 0;

namespace {

KxUComponent g_node_component;
// Shared by the slots that could not be paged in; each holds a reference besides the component's
// own.
KxOaAttribute* g_standIn = nullptr;
int32_t g_modifiedStreamType = 0;

constexpr int32_t kExtraBit2Version = 78;
constexpr int32_t kStoreIndexVersion = 215;
constexpr int32_t kThreeBitCollapseVersion = 249;
constexpr int32_t kCollapseFourVersion = 5;
// Places in the stored word, which differ from those in memory: the display byte takes bits 24-31
// there, so the further bit and the collapse code sit below it.
constexpr uint32_t kStoredFurtherBit = 1u << 20;
constexpr uint32_t kStoredCollapseLow = 1u << 18;
constexpr uint32_t kStoredCollapseTwo = 1u << 19;
constexpr uint32_t kStoredCollapseHigh = 1u << 21;
// Change notifications that concern the node alone: transform, semantic priority and display.
constexpr uint32_t kOwnStateCodes = 0x01u | 0x20u | 0x80u;

// An old change record: two objects that readers drop.
struct KxOaNodeModifiedRecord {
    static void* operator new(size_t size) {
        void* block = KxUMemory::Alloc(size, 1, 0);
        if (!block) throw std::bad_alloc();
        return block;
    }
    static void operator delete(void* block, size_t size) { KxUMemory::Free(block, size, 1); }

    KxOaBase* objects[2] = {nullptr, nullptr};
};

bool WriteModified(KxUWriteStream* stream, int32_t, void* object) {
    auto* record = static_cast<KxOaNodeModifiedRecord*>(object);
    return KxOaWriteObject(stream, record->objects[0]) && KxOaWriteObject(stream, record->objects[1]);
}

void* CreateModified(KxUReadStream*, int32_t classIndex, int32_t, int32_t* created) {
    *created = classIndex;
    return new KxOaNodeModifiedRecord;
}

bool ReadModified(KxUReadStream* stream, int32_t, void*) {
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t number = stream->NextObjectNumber();
        if (KxOaBase* dropped = KxOaReadObject(stream))
            KxOaDropUnclaimed(stream, number, dropped, KxOaGetStreamTypeOf(dropped->GetType()));
    }
    return stream->error == 0;
}

// The stream frees the record at its end rather than the node at once: a later reference to the
// same record number would otherwise reach freed memory.
void FinishModified(KxUReadStream*, int32_t, void* object, KxUStreamClass*) {
    delete static_cast<KxOaNodeModifiedRecord*>(object);
}

// Null for a null attribute, a non-render one or a render one without a dependents list, so
// callers use the result both as the test and as the cast pointer.
KxOaRenderAttribute* WithDependents(KxOaAttribute* attribute) {
    if (!attribute || !attribute->IsRenderAttribute()) return nullptr;
    auto* render = static_cast<KxOaRenderAttribute*>(attribute);
    return render->GetDependents() ? render : nullptr;
}

// By registered type name, so classes of modules that register later count once they do.
bool IsRegisteredAs(const KxOaAttribute* attribute, const char* name) {
    const char* typeName = KxOaGetTypeName(attribute->GetType());
    return typeName && KxUStrCompare(typeName, name) == 0;
}

bool IsGeometryOrMaterial(const KxOaAttribute* attribute) {
    return IsRegisteredAs(attribute, "KxOaExGeometryAttribute") ||
           IsRegisteredAs(attribute, "KxOaLustreMaterialAttribute") ||
           IsRegisteredAs(attribute, "KxOaPlotGeometryAttribute");
}

// What a stream that omits properties still writes.
bool KeptWithoutProperties(const KxOaAttribute* attribute) {
    return attribute &&
           (attribute->IsRenderAttribute() || IsRegisteredAs(attribute, "KxOaExPublishAttribute") ||
            IsGeometryOrMaterial(attribute));
}

KxOaStreamContext* ContextOf(const KxUStreamSettings& stream) {
    return KxOaStreamContext::Get(stream);
}

}  // namespace

void KxOaNode::Initialise() {
    if (!KxUComponent::Init(&g_node_component, "KxOaNode")) return;
    KxOaSceneBase::Initialise();
    KxOaRegisterClass(&s_type, "KxOaNode", KxOaSceneBase::s_type, nullptr);
    KxOaAttribute::Initialise();
    KxOaNameAttribute::Initialise();
    KxOaGuidAttribute::Initialise();
    KxUBitArray::Init();
    g_modifiedStreamType =
        KxOaRegisterStreamType("KxOaNodeModified", WriteModified, CreateModified, ReadModified, 0);
    KxOaGetStreamFormat()->GetClass(g_modifiedStreamType)->finish = FinishModified;
    auto* standIn = new KxOaExTextAttribute(nullptr, u"???");
    standIn->SetClassUserName(KxUName::ConstructInternalFirst("KxOaNodeDummyPropertyAttribute", u"???"));
    standIn->AddRef();
    g_standIn = standIn;
}

void KxOaNode::Terminate() {
    if (!KxUComponent::Term(&g_node_component)) return;
    KxOaBase::Release(g_standIn);
    g_standIn = nullptr;
    KxOaUnregisterStreamType(g_modifiedStreamType);
    KxOaUnregisterClass(&s_type);
    KxOaSceneBase::Terminate();
    KxUBitArray::Term();
    KxOaGuidAttribute::Terminate();
    KxOaNameAttribute::Terminate();
    KxOaAttribute::Terminate();
}

int32_t KxOaNode::IsInitialised() {
    return g_node_component.initCount;
}

KxOaAttribute* KxOaNode::GetStandInAttribute() {
    return g_standIn;
}

KxOaNode::~KxOaNode() {
    KxOaPartitionPropsReadChunkImpl::NoteNodeGone(this);
    ReleaseAttributes();
}

void KxOaNode::ReleaseAttributes() {
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i) {
        KxOaAttribute* attribute = m_attributes.GetAt(i);
        if (!attribute) continue;
        // The attribute has to forget the node before the release, which may destroy it. No slot
        // or state change is reported, since the whole list goes.
        if (KxOaRenderAttribute* render = WithDependents(attribute)) render->RemoveDependent(this);
        KxOaBase::Release(attribute);
    }
    m_attributes.Resize(0);
}

uint64_t KxOaNode::GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const {
    uint64_t usage = 0;
    // The slot array counts only when the node's own type passes the filter, 0 meaning no filter:
    // three slots add 24 bytes.
    if (typeFilter == 0 || KxOaTypeIsKindOf(GetType(), typeFilter))
        usage += 8u * uint64_t(m_attributes.GetLength());
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i) {
        const KxOaAttribute* attribute = m_attributes.GetAt(i);
        if (attribute && attribute != g_standIn)
            usage += KxOaAccumulateMemoryUsage(attribute, visited, typeFilter, flags);
    }
    return usage;
}

void KxOaNode::Take(KxOaAttribute* attribute) {
    attribute->AddRef();
    if (KxOaRenderAttribute* render = WithDependents(attribute)) render->AddDependent(this);
}

void KxOaNode::Drop(KxOaAttribute* attribute) {
    if (KxOaRenderAttribute* render = WithDependents(attribute)) render->RemoveDependent(this);
    KxOaBase::Release(attribute);
}

// The own byte is marked first because SetFlags may clear the mark again: a mask of 0x01 is set
// here and then settled by KxOaNode::SetFlags unless the descendant byte also holds 0x01.
void KxOaNode::NoteOwnChange(uint32_t mask) {
    if (mask == 0) return;
    m_flags |= mask & 0xFFu;
    SetFlags(mask);
}

void KxOaNode::AddAttribute(KxOaAttribute* attribute) {
    InsertAttribute(m_attributes.GetLength(), attribute);
}

// An index equal to the length appends. The attribute must not be null, and its slot is in place
// before the paging code and SetFlags hear of it.
void KxOaNode::InsertAttribute(int32_t index, KxOaAttribute* attribute) {
    Take(attribute);
    m_attributes.InsertAt(index, attribute);
    KxOaPartitionPropsReadChunkImpl::NoteSlotChange(this, index, 1);
    if (WithDependents(attribute)) NoteOwnChange(attribute->GetStateMask());
}

void KxOaNode::RemoveAttributeAt(int32_t index) {
    KxOaAttribute* attribute = GetAttribute(index);
    // Read before Drop, which may destroy the attribute; the report waits until the slot is gone.
    const uint32_t mask = WithDependents(attribute) ? attribute->GetStateMask() : 0;
    Drop(attribute);
    m_attributes.EraseAt(index);
    KxOaPartitionPropsReadChunkImpl::NoteSlotChange(this, index, -1);
    NoteOwnChange(mask);
}

void KxOaNode::RemoveAttribute(KxOaAttribute* attribute) {
    const int32_t index = m_attributes.IndexOf(attribute);
    if (index >= 0) RemoveAttributeAt(index);
}

void KxOaNode::RemoveAttributeOfKind(int32_t typeIndex) {
    // Runs backwards to meet the last match first; empty slots on the way are paged in.
    for (int32_t i = m_attributes.GetLength() - 1; i >= 0; --i) {
        if (KxOaTypeIsKindOf(GetAttribute(i)->GetType(), typeIndex)) {
            RemoveAttributeAt(i);
            return;
        }
    }
}

void KxOaNode::ReplaceAttributeAt(int32_t index, KxOaAttribute* attribute) {
    KxOaAttribute* old = m_attributes.GetAt(index);
    uint32_t mask = WithDependents(old) ? old->GetStateMask() : 0;
    // Taken before the old one is dropped, so replacing an attribute by itself cannot free it.
    // Both masks go out together: 0x01 and 0x80 report 0x81.
    Take(attribute);
    if (old) Drop(old);
    m_attributes[index] = attribute;
    if (WithDependents(attribute)) mask |= attribute->GetStateMask();
    NoteOwnChange(mask);
}

void KxOaNode::ReplaceAttribute(KxOaAttribute* old, KxOaAttribute* attribute) {
    const int32_t index = m_attributes.IndexOf(old);
    if (index >= 0) ReplaceAttributeAt(index, attribute);
}

void KxOaNode::SetAttributeEntry(int32_t index, KxOaAttribute* attribute) {
    if (attribute) attribute->AddRef();
    if (KxOaAttribute* old = m_attributes.GetAt(index)) KxOaBase::Release(old);
    m_attributes[index] = attribute;
}

KxOaAttribute* KxOaNode::GetAttribute(int32_t index) {
    if (KxOaAttribute* present = m_attributes.GetAt(index)) return present;
    // The nearest partition above the first occurrence that pages properties brings it back.
    for (const KxOaInstanceLink* link = m_firstLink ? m_firstLink->parent : nullptr; link;
         link = link->parent) {
        if (!link->node->IsPartition()) continue;
        auto* partition = static_cast<KxOaPartition*>(link->node);
        if (!partition->GetPagingRecord()) continue;
        // The partition is expected to refill m_attributes, hence the second look at the slot.
        // Only this partition is asked; if the slot stays empty, none higher up is tried.
        partition->PageInNode(this);
        if (KxOaAttribute* paged = m_attributes.GetAt(index)) return paged;
        break;
    }
    g_standIn->AddRef();
    m_attributes[index] = g_standIn;
    return g_standIn;
}

bool KxOaNode::IsPlaceholderAt(int32_t index) const {
    return m_attributes.GetAt(index) == g_standIn;
}

KxOaAttribute* KxOaNode::FindAttribute(int32_t typeIndex) {
    const char* typeName = KxOaGetTypeName(typeIndex);
    const bool neverPaged = KxOaTypeIsKindOf(typeIndex, KxOaRenderAttribute::s_type) ||
                            (typeName && KxUStrCompare(typeName, "KxOaLustreMaterialAttribute") == 0);
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i) {
        if (neverPaged && !m_attributes.GetAt(i)) continue;
        // Other kinds page slots in one by one, and the first match leaves later slots as they
        // are. Derived types match too.
        KxOaAttribute* attribute = GetAttribute(i);
        if (KxOaTypeIsKindOf(attribute->GetType(), typeIndex)) return attribute;
    }
    return nullptr;
}

KxOaAttribute* KxOaNode::FindAttributeByTypeName(const char* name) {
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i) {
        KxOaAttribute* attribute = GetAttribute(i);
        const char* typeName = attribute->GetTypeName();
        if (typeName && KxUStrCompare(typeName, name) == 0) return attribute;
    }
    return nullptr;
}

KxOaAttribute* KxOaNode::FindAttributeByClassUserName(const char16_t* text) {
    KxUString classText;
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i) {
        KxOaAttribute* attribute = GetAttribute(i);
        // Cleared each round, so that text from the previous attribute cannot match for one that
        // sets none.
        classText.Assign(nullptr);
        attribute->GetClassUserName(&classText);
        const char16_t* own = classText.GetData() ? classText.GetData() : u"";
        if (KxUWcsCompare(own, text) == 0) return attribute;
    }
    return nullptr;
}

int32_t KxOaNode::IndexOfAttribute(KxOaAttribute* attribute) {
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i)
        if (GetAttribute(i) == attribute) return i;
    return -1;
}

const KxUGuid* KxOaNode::GetGuid() {
    // A placed node is named through the store of the nearest partition that has one; its own
    // attribute counts only while it is in no instance tree.
    if (m_storeIndex != 0) {
        // Starts at the node's own link, so a partition with a store can name itself, whereas
        // GetAttribute starts one level up.
        for (const KxOaInstanceLink* link = m_firstLink; link; link = link->parent) {
            if (!link->node->IsPartition()) continue;
            const auto* partition = static_cast<const KxOaPartition*>(link->node);
            if (partition->GetGuidStore()) return partition->GetGuidAt(m_storeIndex);
        }
        return nullptr;
    }
    if (m_firstLink) return nullptr;
    auto* attribute = static_cast<KxOaGuidAttribute*>(FindAttribute(KxOaGuidAttribute::s_type));
    return attribute ? &attribute->GetGuid() : nullptr;
}

void KxOaNode::SetFlags(uint32_t flags) {
    // One code outside 0x01, 0x20 and 0x80 sends the whole set upwards: 0x82 climbs because of
    // 0x02, while 0x80 alone is handled below.
    if (flags & ~kOwnStateCodes) {
        const uint32_t descendant = GetDescendantChanges();
        const uint32_t merged = (descendant | flags) & 0xFFu;
        // Nothing new ends the climb, which keeps shared parents from passing the same codes on
        // repeatedly. Codes above bit 7 are never stored, so they pass on every time.
        if ((descendant | flags) == descendant) return;
        m_flags = (m_flags & ~0xFF00u) | (merged << 8);
        NotifyParents(descendant | flags);
        return;
    }
    // The node's own state: what its descendants have not changed is settled here, and the shapes
    // of every geometry occurrence at or below the node's occurrences must be brought up to date.
    m_flags &= ~(flags & ~uint32_t(GetDescendantChanges()));
    if (flags == 0) return;
    // The codes move up a byte and each adds low bits: 0x81 becomes 0x8100, then 0x8118, then
    // 0x8119.
    uint32_t code = flags << 8;
    if (flags & 0x80u) code |= 0x18u;
    if (flags & 0x20u) code |= 2u;
    if (flags & 0x01u) code |= 1u;
    for (KxOaInstanceLink* link = m_firstLink; link; link = link->nextInstance)
        for (KxOaLeafIterator leaves(link); leaves.current; leaves.Next())
            KxOaLinkShapesInvalidate(leaves.current, code);
}

void KxOaNode::AddAttributesToChecksum(KxUChecksum* checksum) {
    KxOaPropertyVector properties;
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i) {
        KxOaAttribute* attribute = GetAttribute(i);
        if (KxUName* name = attribute->GetClassName())
            name->AddToChecksum(checksum);
        else
            checksum->UpdateString8(KxOaGetTypeName(attribute->GetType()));
        checksum->UpdateWideString(attribute->UserName().GetData());
        // The vector is reused, so each attribute must start from an empty one to add only its own
        // properties.
        properties.Clear();
        attribute->GetProperties(&properties, nullptr, 15);
        properties.AddToChecksum(checksum);
    }
}

void KxOaNode::CopyTo(KxOaCopyContext* context, KxOaNode* target) {
    CopyNamesTo(context, target);
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i) {
        KxOaAttribute* attribute = GetAttribute(i);
        auto* clone = static_cast<KxOaAttribute*>(attribute->Clone(context));
        // Another target gets the clones after any attributes it already holds. In place, Clone
        // may answer the same attribute, which then keeps its slot; a different clone is taken
        // before the original is dropped.
        if (target != this) {
            target->Take(clone);
            target->m_attributes.PushBack(clone);
        } else if (clone != attribute) {
            Take(clone);
            Drop(attribute);
            m_attributes[i] = clone;
        }
    }
    // The whole word is copied without notifying, class bits included, so the target must be of
    // this node's class: IsGroup and IsPartition decide casts.
    target->m_flags = m_flags;
    target->m_storeIndex = m_storeIndex;
    if (target != this) target->m_firstLink = m_firstLink;
}

int32_t KxOaNode::GetLocalTransform(KxLTransform3f* out) {
    *out = KxLTransform3f();
    if (!KxOaTransform::IsInitialised()) return 0;
    auto* transform = static_cast<KxOaTransform*>(FindAttribute(KxOaTransform::GetClassType()));
    return transform ? KxOaTransform::GetTransform3f(transform, out) : 0;
}

void KxOaNode::GetTransformedBoundingBox(KxLBox3f* out, uint32_t flags) {
    GetBoundingBox(out, flags);
    if ((flags & 0xFFu) == 0 || !KxOaTransform::IsInitialised()) return;
    auto* transform = static_cast<KxOaTransform*>(FindAttribute(KxOaTransform::GetClassType()));
    if (!transform) return;
    KxLBox3f own = *out;
    transform->TransformBox(out, &own);
}

void KxOaNode::NotifyParents(uint32_t flags) {
    // A link without a parent is the top of its tree. A parent reached through several links is
    // called for each one.
    for (KxOaInstanceLink* link = m_firstLink; link; link = link->nextInstance)
        if (link->parent) link->parent->node->SetFlags(flags);
}

uint8_t KxOaNode::SetExtraBits(bool on, uint8_t bits) {
    const uint8_t old = GetExtraByte();
    const uint8_t byte = on ? uint8_t(old | bits) : uint8_t(old & ~bits);
    if (byte != old) SetExtraByte(byte);
    return byte;
}

void KxOaNode::SetExtraByte(uint8_t byte) {
    m_flags = (m_flags & ~0xFF0000u) | (uint32_t(byte) << 16);
    // The code decides the route in KxOaNode::SetFlags: 130 contains 0x02 and climbs to the
    // parents, while 128 alone invalidates the shapes at and below this node.
    const uint32_t code = (byte & 0x08) ? kDisplayChangeWithBit3 : kDisplayChange;
    m_flags |= code;
    SetFlags(code);
}

void KxOaNode::SetExtraBit1(bool on) {
    const uint32_t bit = 0x02u << 16;
    m_flags = on ? m_flags | bit : m_flags & ~bit;
}

void KxOaNode::SetCollapseCode(uint32_t code) {
    m_flags = (m_flags & ~(7u << 28)) | ((code & 7u) << 28);
}

KxOaGraphNodeData* KxOaNode::CreateGraphData() {
    return new KxOaGraphNodeData(this);
}

void KxOaNode::BuildTraversalState(KxOaGraphReader*, KxOaGraphNodeData* record, KxOaGraphState* state) {
    state->nodeRecord = record;
    // Own changes join the mask too, so that attributes sharing one of these bits count as changed
    // below.
    state->changed |= int32_t(GetOwnChanges());
    state->mask |= int32_t(GetOwnChanges());
    if (record->lustreMaterial) state->lustreMaterial = record->lustreMaterial;
    for (int32_t i = 0; i < record->attributeRecords.GetLength(); ++i) {
        KxOaGraphBaseData* attributeRecord = record->attributeRecords.GetAt(i);
        auto* attribute = static_cast<KxOaAttribute*>(attributeRecord->object);
        const int32_t mask = int32_t(attribute->GetStateMask());
        // An attribute touching marked bits counts as changed in its whole mask: with 0x01 marked,
        // a mask of 0x21 adds 0x21 to changed. Otherwise its own flags join both words and so
        // affect later records, which makes the record order matter.
        if (mask & state->mask) {
            state->changed |= mask;
        } else {
            state->changed |= int32_t(attribute->GetStateFlags());
            state->mask |= int32_t(attribute->GetStateFlags());
        }
        attribute->ApplyToState(attributeRecord, state);
    }
    state->nodeFlags |= int32_t(GetExtraByte());
}

void KxOaNode::GetBoundingBox(KxLBox3f* out, uint32_t) {
    out->min = {1, 1, 1};
    out->max = {0, 0, 0};
}

uint32_t KxOaNode::StoredFlagWord(uint32_t flags, int32_t version) {
    uint32_t word = flags & kChangeFlags;
    // The class bits are left out, which frees the top byte. A display byte of 0x15 loses 0x10
    // and, before version 78, 0x04 as well, leaving 0x01 to be stored as 1 << 24.
    uint32_t extra = (flags >> 16) & 0xFFu & ~uint32_t(kUnstoredExtraBit);
    if (version < kExtraBit2Version) extra &= ~0x04u;
    word |= extra << 24;
    if (flags & kFurtherBit) word |= kStoredFurtherBit;
    const uint32_t code = (flags >> 28) & 7u;
    if (version >= kThreeBitCollapseVersion) {
        // Code 6 sets bits 19 and 21, which Read joins again as 2 and 4.
        word |= (code & 3u) << 18;
        if (code & 4u) word |= kStoredCollapseHigh;
    } else if (code == 1) {
        // Older layouts have one bit each for codes 1, 2 and 4; codes 3, 5, 6 and 7 leave no bit
        // and read back as 0.
        word |= kStoredCollapseLow;
    } else if (code == 2) {
        word |= kStoredCollapseTwo;
    } else if (code == 4 && version >= kCollapseFourVersion) {
        word |= kStoredCollapseHigh;
    }
    return word;
}

void KxOaNode::Write(KxUWriteStream* stream) {
    KxOaSceneBase::Write(stream);
    const int32_t version = stream->schemaVersion;
    stream->WriteKind12Word(StoredFlagWord(m_flags, version));
    if (version >= kStoreIndexVersion) stream->WriteUInt32(m_storeIndex);
    const KxOaStreamContext* context = ContextOf(*stream);
    const bool paging = context && context->paging;
    const bool omit = context && context->omitProperties;
    // The count precedes the entries, so this pass and the writing loop must apply the same test,
    // or Read would expect too many or too few objects.
    int32_t written = 0;
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i)
        if (!omit || KeptWithoutProperties(m_attributes.GetAt(i))) ++written;
    stream->WriteInt32Value(written);
    for (int32_t i = 0; i < m_attributes.GetLength(); ++i) {
        KxOaAttribute* attribute = m_attributes.GetAt(i);
        if (omit && !KeptWithoutProperties(attribute)) continue;
        // A null reference holds the place of a pageable or already empty slot, so the entries
        // after it keep their positions.
        if (paging && (!attribute || KxOaAttributeIsPageable(attribute))) {
            KxOaWriteObject(stream, nullptr);
            continue;
        }
        // Outside paging an empty slot is filled first, because Read answers a null reference
        // there with error 16.
        KxOaWriteObject(stream, attribute ? attribute : GetAttribute(i));
    }
}

void KxOaNode::Read(KxUReadStream* stream) {
    KxOaSceneBase::Read(stream);
    const int32_t version = stream->dataVersion;
    const uint32_t word = stream->ReadKind12Word();
    uint32_t extra = word >> 24;
    if (version < kExtraBit2Version) extra &= ~0x04u;
    // Data of version 0 and below also carries the two lowest display bits at bits 16 and 17.
    if (version <= 0) extra |= (word >> 16) & 3u;
    uint32_t code;
    if (version >= kThreeBitCollapseVersion)
        code = ((word & kStoredCollapseHigh) ? 4u : 0u) | ((word >> 18) & 3u);
    else if (word & kStoredCollapseTwo)
        code = 2;
    else if (word & kStoredCollapseHigh)
        code = version < kCollapseFourVersion ? 0 : 4;
    else
        code = (word & kStoredCollapseLow) ? 1 : 0;
    // The class bits stay those of the object being read into, as they are not stored; the rest of
    // the word is replaced.
    m_flags = (m_flags & (kGroupBit | kGeometryBit | kPartitionBit)) | (word & kChangeFlags) | (extra << 16) |
              (code << 28);
    if (word & kStoredFurtherBit) m_flags |= kFurtherBit;
    m_storeIndex = version >= kStoreIndexVersion ? stream->ReadUInt32() : 0;

    ReleaseAttributes();
    const int32_t count = stream->ReadCount();  // a negative count is corrupt: 16
    // At most 100000 slots are reserved however large the stored count is; beyond that the list
    // grows as entries arrive.
    m_attributes.Reserve(std::min(count, kReadReserveLimit));
    const KxOaStreamContext* context = ContextOf(*stream);
    const bool paging = context && context->paging;
    for (int32_t i = 0; i < count && stream->error == 0; ++i) {
        const int32_t number = stream->NextObjectNumber();
        auto* attribute = static_cast<KxOaAttribute*>(KxOaReadObjectOfKind(stream, KxOaAttribute::s_type));
        if (stream->error != 0) {
            // An object may arrive together with an error. It never joined the list, so it is
            // dropped here under the number noted before the read.
            if (attribute)
                KxOaDropUnclaimed(stream, number, attribute, KxOaGetStreamTypeOf(attribute->GetType()));
            break;
        }
        if (!attribute) {
            if (!paging) {
                stream->SetError(16);
                break;
            }
            // The empty slot keeps the indices of the written list, and GetAttribute can fill it
            // later.
            m_attributes.PushBack(nullptr);
            continue;
        }
        // Taken directly rather than through AddAttribute, which could mark changes over the flag
        // word just read.
        Take(attribute);
        m_attributes.PushBack(attribute);
    }
    // Old data ends with a change record; reading it moves the stream past it.
    if (version <= 0 && stream->error == 0) stream->ReadObjectOfType(g_modifiedStreamType);
}

bool KxOaAttributeIsPageable(const KxOaAttribute* attribute) {
    return attribute->GetRefCount() == 1 && !attribute->IsRenderAttribute() &&
           !IsGeometryOrMaterial(attribute);
}
