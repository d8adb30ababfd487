#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/group.h"

class KxOaGuidStore;
class KxLTransform3f;
class KxOaInstanceLink;
class KxOaPartition;
class KxOaPath;
class KxOaSensor;
struct KxUGuid;

// Somebody who keeps paths or handles into a partition's instance tree and must hear, with the
// old root link, whenever links are freed. It registers with its partition and leaves it when it
// goes; a partition that goes away first leaves it registered with nobody.
class KX_API KxOaPathLinkObserver {
public:
    explicit KxOaPathLinkObserver(KxOaPartition* partition);  // null: registered with nobody
    virtual ~KxOaPathLinkObserver();
    KxOaPathLinkObserver(const KxOaPathLinkObserver&) = delete;
    KxOaPathLinkObserver& operator=(const KxOaPathLinkObserver&) = delete;

    // Called before the links at and below root are freed; root is still whole.
    virtual void OnLinksDestroyed(KxOaInstanceLink* root) = 0;

    // Leaves the old partition's list and joins the new one's; nothing when unchanged.
    void SetTarget(KxOaPartition* partition);
    KxOaPartition* GetPartition() const { return m_partition; }

private:
    friend class KxOaPartition;  // forgets its observers when it goes away

    KxOaPartition* m_partition;
};

// The group that owns one loaded model: its children are the model's top nodes, and it owns what
// exists once per model: the instance tree (one link per occurrence of a node), the GUID store of
// its nodes, and the lists of observers and sensors that hear about changes (neither list is
// owned). Code everywhere recognises a partition by class bit 0x4000000. Component "KxOaPartition".
class KX_API KxOaPartition : public KxOaGroup {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    // Kinds: 0 and 1 a static traversal hierarchy, 2 a dynamic one, 3 a container whose children
    // are partitions.
    static constexpr uint32_t kContainer = 3;

    explicit KxOaPartition(uint32_t kind);
    // Frees the instance tree (observers told), forgets observers and sensors, releases the store.
    ~KxOaPartition() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaPartition); }
    // The node's change handling, then every sensor hears the same flags, in list order.
    void SetFlags(uint32_t flags) override;

    uint32_t GetKind() const { return m_kind; }
    void SetKind(uint32_t kind) { m_kind = kind; }
    bool IsContainer() const { return m_kind == kContainer; }

    // Counts the new store (null allowed) and releases the old one; nothing for the same store.
    void SetGuidStore(KxOaGuidStore* store);
    KxOaGuidStore* GetGuidStore() const { return m_guidStore; }
    // The GUID at a 1-based store index; null without a store or for an index it lacks.
    const KxUGuid* GetGuidAt(uint32_t index) const;

    // The model's length unit (a linear unit code; 0 metres in a new partition).
    uint32_t GetLinearUnit() const { return m_linearUnit; }
    void SetLinearUnit(uint32_t unit) { m_linearUnit = unit; }
    // A placement of the partition's own that its shapes follow while it is being applied: the
    // transform (not owned; null otherwise) and whether it mirrors.
    void SetPlacementChange(const KxLTransform3f* change, uint32_t toggle) {
        m_placementChange = change;
        m_placementToggle = toggle;
    }
    const KxLTransform3f* GetPlacementChange() const { return m_placementChange; }
    uint32_t GetPlacementToggle() const { return m_placementToggle; }
    // The occurrence a path names when it starts at this partition and ends at a geometry node
    // whose link it resolves to; null otherwise.
    KxOaInstanceLink* FindGeometryLink(const KxOaPath& path) const;

    // Sensors and observers put themselves in and take themselves out.
    void AddSensor(KxOaSensor* sensor);
    void RemoveSensor(KxOaSensor* sensor);  // nothing when absent
    const KxUPtrVector<KxOaSensor>& Sensors() const { return m_sensors; }
    void AddObserver(KxOaPathLinkObserver* observer);
    void RemoveObserver(KxOaPathLinkObserver* observer);  // nothing when absent
    // Sets every observer's partition to null and answers their number; the list is kept.
    int32_t ForgetObservers();
    const KxUPtrVector<KxOaPathLinkObserver>& Observers() const { return m_observers; }

    // Links node, and everything below it, under parent (null: a root link): a group link for a
    // group, with its children's links in child order, a geometry link for any other node. New
    // links go to the head of their node's list and of the parent's child list. reuse asks for a
    // tree kept aside to be taken back; no tree is kept aside yet, so it changes nothing.
    void BuildInstanceLinks(KxOaInstanceLink* parent, KxOaNode* node, bool reuse);
    // Empties the link lists of the partition node and of every node in its tree; with free, the
    // observers are told and the tree is freed. Without, the tree stays whole for a caller that
    // took its root link beforehand.
    void ClearInstanceLinks(bool free);
    // Throws the instance tree away (observers told). A partition inside a container has the
    // container's thrown away first; a container lets its child partitions keep their own trees.
    void InvalidateHierarchy();
    // Before child leaves parent: every occurrence of child under an occurrence of parent is told
    // to the observers and freed with everything below it. Nothing without an instance tree.
    void OnChildRemoved(KxOaGroup* parent, KxOaNode* child);

    static int32_t s_type;

private:
    void TellObservers(KxOaInstanceLink* root);
    void FreeTree(KxOaInstanceLink* root);

    uint32_t m_kind;
    KxUPtrVector<KxOaPathLinkObserver> m_observers;
    KxUPtrVector<KxOaSensor> m_sensors;
    KxOaGuidStore* m_guidStore = nullptr;
    uint32_t m_linearUnit = 0;
    uint32_t m_placementToggle = 0;
    const KxLTransform3f* m_placementChange = nullptr;
};

// The partition that owns link's tree: the node of the topmost link reached through parents whose
// node is no container partition; null when that node is no partition.
KX_API KxOaPartition* KxOaLinkGetTopPartition(KxOaInstanceLink* link);
