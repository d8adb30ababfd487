#pragma once
#include <cstddef>
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/base.h"

class KxOaAttribute;
class KxOaGraphNodeData;
class KxOaGraphReader;
class KxOaGraphState;
class KxOaInstanceLink;
class KxOaPartition;
class KxLTransform3f;
class KxUChecksum;
struct KxUGuid;

// The element of the scene graph: an ordered list of attributes and a flag word. The word holds the
// own change byte (bits 0-7), the change byte of everything below (8-15), the display byte (16-23),
// the group, geometry and partition class bits (24-26), a further stored bit (27) and the collapse
// code (28-30). A node occurring several times in a model has one instance link per occurrence.
//
// Component "KxOaNode" also holds the stream type of the old change record and the stand-in
// attribute, which takes every attribute slot whose attribute cannot be brought back.
class KX_API KxOaNode : public KxOaSceneBase {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    static KxOaAttribute* GetStandInAttribute();  // null while the component is not running

    static constexpr uint32_t kChangeFlags = 0xFFFFu;
    static constexpr uint32_t kGroupBit = 1u << 24;
    static constexpr uint32_t kGeometryBit = 1u << 25;
    static constexpr uint32_t kPartitionBit = 1u << 26;
    static constexpr uint32_t kFurtherBit = 1u << 27;
    // Display byte bits: hidden, and the one bit that never travels.
    static constexpr uint8_t kHiddenBit = 0x01;
    static constexpr uint8_t kUnstoredExtraBit = 0x10;
    // Change codes of a display change.
    static constexpr uint32_t kDisplayChange = 128;
    static constexpr uint32_t kDisplayChangeWithBit3 = 130;
    static constexpr int32_t kReadReserveLimit = 100000;

    KxOaNode() = default;
    ~KxOaNode() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaNode); }
    uint64_t GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    // Error 16 for a null attribute reference outside paging (the attributes read so far stay),
    // 24 for an object that is no attribute.
    void Read(KxUReadStream* stream) override;
    void SetFlags(uint32_t flags) override;
    void ClearFlags() override { m_flags &= ~kChangeFlags; }
    // A new record without attribute records, for the graph pass.
    virtual KxOaGraphNodeData* CreateGraphData();
    // What the node adds to the state of the path that reaches it: its record, its own changes,
    // its attributes in order and its display byte. Groups go on to their children.
    virtual void BuildTraversalState(KxOaGraphReader* reader, KxOaGraphNodeData* record,
                                     KxOaGraphState* state);
    // The empty box (1, 1, 1)-(0, 0, 0) for a node without a shape of its own.
    virtual void GetBoundingBox(KxLBox3f* out, uint32_t flags);

    // Attributes are counted by the node. Render attributes that keep a dependents list learn of
    // the node, and their state mask is noted in the own change byte and sent through SetFlags.
    void AddAttribute(KxOaAttribute* attribute);
    void InsertAttribute(int32_t index, KxOaAttribute* attribute);
    void RemoveAttributeAt(int32_t index);
    void RemoveAttribute(KxOaAttribute* attribute);  // the first slot holding it
    void RemoveAttributeOfKind(int32_t typeIndex);   // the last slot of that kind
    void ReplaceAttributeAt(int32_t index, KxOaAttribute* attribute);
    void ReplaceAttribute(KxOaAttribute* old, KxOaAttribute* attribute);
    // Stores an entry (null: paged out) without dependents or notification.
    void SetAttributeEntry(int32_t index, KxOaAttribute* attribute);
    int32_t GetAttributeCount() const { return m_attributes.GetLength(); }
    // Never null for a valid index: a slot that cannot be paged in gets the stand-in attribute for good.
    KxOaAttribute* GetAttribute(int32_t index);
    bool IsPagedOutAt(int32_t index) const { return m_attributes.GetAt(index) == nullptr; }
    bool IsPlaceholderAt(int32_t index) const;
    // The first attribute of that kind. Render attributes and lustre materials are never paged
    // out, so a search for them skips empty slots instead of paging them in.
    KxOaAttribute* FindAttribute(int32_t typeIndex);
    KxOaAttribute* FindAttributeByTypeName(const char* name);
    KxOaAttribute* FindAttributeByClassUserName(const char16_t* text);
    int32_t IndexOfAttribute(KxOaAttribute* attribute);  // -1 when absent
    // A placed node with a store index names the GUID at that index of the nearest partition
    // with a GUID store, from its first occurrence up; a node in no instance tree and without a
    // store index carries it in its GUID attribute. Null otherwise.
    const KxUGuid* GetGuid();

    // Each attribute's class user name (else type name), user name and properties, so that nodes
    // can be compared by what they carry.
    void AddAttributesToChecksum(KxUChecksum* checksum);
    // The names, clones of the attributes, the flag word and the store index; a different target
    // also takes the first instance link. In place (target this), attributes are replaced by
    // their clones where those differ.
    void CopyTo(KxOaCopyContext* context, KxOaNode* target);
    // The node's own placement: its first present transform attribute evaluated into out, with
    // the attribute's answer (whether it reverses); the identity and 0 without one.
    int32_t GetLocalTransform(KxLTransform3f* out);
    // Moves partition to the placement (mirroring with reverses) without rebuilding its shapes:
    // they follow the change from the old placement, through update's hierarchy or, when update
    // is only dismantled, through its fragments. 0 when the placement is unchanged, else 1.
    static int32_t AccumulateTransform(KxOaPartition* partition, const KxLTransform3f* placement,
                                       int32_t reverses, KxOaPartition* update);
    // The own box, placed by the node's transform when the low byte of flags asks for it.
    void GetTransformedBoundingBox(KxLBox3f* out, uint32_t flags);
    // Plot geometry: the shapes of the node's loaded plot attributes; the loaded plot attributes of
    // every geometry node at or below the node removed.
    int32_t CountPlotShapes();
    void RemovePlotAttributes();

    // Passes flags to the node of the parent link of every occurrence.
    void NotifyParents(uint32_t flags);
    uint8_t GetExtraByte() const { return uint8_t(m_flags >> 16); }
    // The new byte; a change notifies the display change.
    uint8_t SetExtraBits(bool on, uint8_t bits);
    void SetExtraByte(uint8_t byte);  // notifies even when unchanged
    void SetExtraBit1(bool on);       // without notifying
    uint32_t GetCollapseCode() const { return (m_flags >> 28) & 7u; }
    void SetCollapseCode(uint32_t code);

    uint32_t GetFlagWord() const { return m_flags; }
    // Into the own change byte, without notifying.
    void MarkOwnChanges(uint8_t bits) { m_flags |= bits; }
    uint8_t GetOwnChanges() const { return uint8_t(m_flags); }
    uint8_t GetDescendantChanges() const { return uint8_t(m_flags >> 8); }
    bool HasFurtherBit() const { return (m_flags & kFurtherBit) != 0; }
    void SetFurtherBit(bool on) { m_flags = on ? m_flags | kFurtherBit : m_flags & ~kFurtherBit; }
    bool IsGroup() const { return (m_flags & kGroupBit) != 0; }
    bool IsGeometry() const { return (m_flags & kGeometryBit) != 0; }
    bool IsPartition() const { return (m_flags & kPartitionBit) != 0; }
    KxOaInstanceLink* GetFirstLink() const { return m_firstLink; }
    void SetFirstLink(KxOaInstanceLink* link) { m_firstLink = link; }
    uint32_t GetStoreIndex() const { return m_storeIndex; }
    void SetStoreIndex(uint32_t index) { m_storeIndex = index; }

    // The flag word as stored at a version.
    static uint32_t StoredFlagWord(uint32_t flags, int32_t version);

    static int32_t s_type;

protected:
    void NoteOwnChange(uint32_t mask);
    uint32_t m_flags = 0;

private:
    void Take(KxOaAttribute* attribute);  // counts it, joins its dependents
    void Drop(KxOaAttribute* attribute);  // leaves its dependents, releases it; its state mask
    void ReleaseAttributes();

    KxUPtrVector<KxOaAttribute> m_attributes;
    KxOaInstanceLink* m_firstLink = nullptr;
    uint32_t m_storeIndex = 0;
};

// True when property paging may drop the attribute: held once, not a render attribute, and no
// geometry, plot geometry or lustre material.
KX_API bool KxOaAttributeIsPageable(const KxOaAttribute* attribute);
