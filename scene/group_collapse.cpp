#include "scene/group_collapse.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "runtime/dict.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "runtime/text_hash.h"
#include "scene/atelier_attribute.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/guid_attribute.h"
#include "scene/lustre_material_attribute.h"
#include "scene/material_attribute.h"
#include "scene/name_attribute.h"
#include "scene/nat64_attribute.h"
#include "scene/partition.h"
#include "scene/plot_geometry_attribute.h"
#include "scene/property_attribute.h"
#include "scene/semantic_priority.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"

// Group collapse. Groups of collapse code 4 start regions: such a group and every group below it
// learn which parents reference them (one record per reference), so that a group referenced from
// regions only can be replaced in all of them. Collapsing a group gathers the geometry below it
// into buckets, one per render state in force (transform, material, semantic priority, lustre
// material and display byte), and makes one node per bucket: the geometry itself when it is
// alone, else a multi-geometry of the bucket's geometries that carries the state.

namespace {

constexpr uint32_t kGroupCollapseMarked = 4;
constexpr uint32_t kGroupCollapseObject = 2;

bool GroupCollapseIsKind(const KxOaBase* object, int32_t type) {
    return KxOaTypeIsKindOf(object->GetType(), type);
}

// An empty name with and without a buffer is the same name.
bool GroupCollapseSameText(const KxUString& a, const KxUString& b) {
    const int32_t length = a.GetLength();
    return length == b.GetLength() &&
           (length == 0 || std::memcmp(a.GetData(), b.GetData(), size_t(length) * sizeof(char16_t)) == 0);
}

bool GroupCollapseCarriesEqual(KxOaNode* node, const KxOaAttribute* attribute) {
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i)
        if (KxOaAttributeEquals(node->GetAttribute(i), attribute)) return true;
    return false;
}

void GroupCollapseAddUnequal(KxOaNode* node, KxOaAttribute* attribute) {
    if (!GroupCollapseCarriesEqual(node, attribute)) node->AddAttribute(attribute);
}

// The render state in force at a level of the walk; the attributes belong to nodes below the
// collapsed group, which holds them while the collapse runs.
struct GroupCollapseState {
    KxOaAttribute* transform = nullptr;
    KxOaAttribute* material = nullptr;
    KxOaAttribute* priority = nullptr;
    KxOaAttribute* lustre = nullptr;
    uint32_t flags = 0;  // the display bytes of the nodes on the path, ORed

    bool operator==(const GroupCollapseState&) const = default;
};

struct GroupCollapseStateHash {
    size_t operator()(const GroupCollapseState& state) const {
        uint64_t h = state.flags;
        for (const KxOaAttribute* attribute :
             {state.transform, state.material, state.priority, state.lustre}) {
            h = (h ^ reinterpret_cast<uintptr_t>(attribute)) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        return size_t(h);
    }
};

// The topmost GUID attribute of a path, with the node carrying it and that node's depth below
// the collapsed group (0 for the group itself).
struct GroupCollapseGuid {
    KxOaAttribute* attribute = nullptr;
    int32_t depth = 0;
    const KxOaNode* node = nullptr;
};

struct GroupCollapsePath {
    GroupCollapseState state;
    GroupCollapseGuid guid;
};

struct GroupCollapseBucket {
    GroupCollapseState state;
    std::vector<KxOaAttribute*> extras;  // of the groups on the path of its first geometry
    std::vector<KxOaExGeometry*> geometries;
    GroupCollapseGuid guid;
    bool conflict = false;  // two paths brought GUIDs of different nodes at one depth
};

// Values chained per key, newest first, through one array: key -> 1 + the index of the newest
// entry of its chain. Dropping a key leaves its entries unreachable until Clear.
template <typename Value>
class GroupCollapseChains {
public:
    void Add(uintptr_t key, Value value) {
        void** head = m_heads.SlotOfInt(key);
        m_entries.push_back({value, reinterpret_cast<uintptr_t>(*head)});
        *head = reinterpret_cast<void*>(uintptr_t(m_entries.size()));
    }
    template <typename Visit>
    void ForEach(uintptr_t key, Visit&& visit) const {
        void* head = nullptr;
        m_heads.FindInt(key, &head);
        for (uintptr_t at = reinterpret_cast<uintptr_t>(head); at; at = m_entries[at - 1].next)
            if (!visit(m_entries[at - 1].value)) return;
    }
    void Drop(uintptr_t key) { m_heads.EraseInt(key); }
    void Clear() {
        m_heads.Clear();
        m_entries.clear();
    }

private:
    struct Entry {
        Value value;
        uintptr_t next;  // 1 + index, 0 at the end
    };

    KxUDict m_heads;
    std::vector<Entry> m_entries;
};

// The parents that reference each group of a region, one record per reference.
class GroupCollapseRecords {
public:
    void Add(KxOaGroup* group, KxOaGroup* parent) { m_chains.Add(Key(group), parent); }
    void Parents(KxOaGroup* group, std::vector<KxOaGroup*>* out) const {
        out->clear();
        m_chains.ForEach(Key(group), [out](KxOaGroup* parent) {
            out->push_back(parent);
            return true;
        });
    }
    uint32_t Count(KxOaGroup* group) const {
        uint32_t count = 0;
        m_chains.ForEach(Key(group), [&count](KxOaGroup*) {
            ++count;
            return true;
        });
        return count;
    }
    void Drop(KxOaGroup* group) { m_chains.Drop(Key(group)); }

private:
    static uintptr_t Key(const KxOaGroup* group) { return reinterpret_cast<uintptr_t>(group); }

    GroupCollapseChains<KxOaGroup*> m_chains;
};

uint64_t GroupCollapseMix(uint64_t h, uint64_t value) {
    h = (h ^ value) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// A hash that equal attributes (KxOaAttributeEquals) share: of the class, names and value for the
// families compared by value, of the object for every other attribute.
uint64_t GroupCollapseValueHash(const KxOaAttribute* attribute) {
    const int32_t type = attribute->GetType();
    uint64_t value = 0;
    if (KxOaTypeIsKindOf(type, KxOaNat64Attribute::s_type)) {
        value = static_cast<const KxOaNat64Attribute*>(attribute)->GetValue();
    } else if (KxOaTypeIsKindOf(type, KxOaPropertyAttribute::s_type)) {
        value = uint64_t(static_cast<const KxOaPropertyAttribute*>(attribute)->Properties().GetLength());
    } else if (KxOaTypeIsKindOf(type, KxOaTextAttribute::s_type)) {
        const char16_t* text = static_cast<const KxOaTextAttribute*>(attribute)->GetText();
        value = text ? KxUTextHash(text, size_t(KxUWcsLen(text))) : 0;
    } else if (!KxOaTypeIsKindOf(type, KxOaNameAttribute::s_type)) {
        return GroupCollapseMix(0, reinterpret_cast<uintptr_t>(attribute));
    }
    const char* typeName = attribute->GetTypeName();
    const KxUString& userName = attribute->UserName();
    uint64_t h =
        GroupCollapseMix(uint64_t(type), typeName ? KxUTextHash(typeName, std::strlen(typeName)) : 0);
    h = GroupCollapseMix(
        h, userName.GetLength() ? KxUTextHash(userName.GetData(), size_t(userName.GetLength())) : 0);
    return GroupCollapseMix(h, value);
}

// The attributes of a node being made, found by value: a multi-geometry may take the attributes of
// thousands of members, each tested against all it holds.
class GroupCollapseAttributeIndex {
public:
    void Reset(KxOaNode* node) {
        m_node = node;
        m_chains.Clear();
        for (int32_t i = 0; i < node->GetAttributeCount(); ++i) Note(node->GetAttribute(i));
    }
    // Appends attribute to the node unless the node holds an equal one.
    void AddUnequal(KxOaAttribute* attribute) {
        const uintptr_t key = uintptr_t(GroupCollapseValueHash(attribute));
        bool held = false;
        m_chains.ForEach(key, [&](const KxOaAttribute* present) {
            held = KxOaAttributeEquals(present, attribute);
            return !held;
        });
        if (held) return;
        m_node->AddAttribute(attribute);
        m_chains.Add(key, attribute);
    }

private:
    void Note(KxOaAttribute* attribute) {
        m_chains.Add(uintptr_t(GroupCollapseValueHash(attribute)), attribute);
    }

    KxOaNode* m_node = nullptr;
    GroupCollapseChains<const KxOaAttribute*> m_chains;
};

class GroupCollapse {
public:
    GroupCollapse(KxOaPartition* partition, KxUName* compositeName)
        : m_partition(partition), m_compositeName(compositeName) {}

    void Mark(int32_t type, KxUName* allGroupName) {
        KxUDict visited;
        if (type == 2 || type == 3) MarkBelow(m_partition, type, &visited);
        if (type == 4) PutUnderOneGroup(allGroupName);
    }

    void FindRegions() {
        KxUDict visited;
        visited.AddInt(reinterpret_cast<uintptr_t>(m_partition), m_partition);
        FindRegionsBelow(m_partition, m_partition->GetCollapseCode() == kGroupCollapseMarked, &visited);
    }

    void Walk() { WalkBelow(m_partition, m_partition->GetCollapseCode() == kGroupCollapseMarked); }

private:
    enum class Outcome { kFailed, kKept, kReplaced };
    // What the walk has done with a group already, so that shared groups cost one visit each.
    static constexpr uintptr_t kWalkedOutside = 1;
    static constexpr uintptr_t kWalkedInside = 2;
    static constexpr uintptr_t kCollapsed = 4;

    // Type 2 goes through partitions and object groups (code 2) and marks the first group that is
    // neither; type 3 goes through the groups that are no object groups and marks the first that is.
    void MarkBelow(KxOaGroup* group, int32_t type, KxUDict* visited) {
        for (int32_t i = 0; i < group->GetChildCount(); ++i) {
            KxOaNode* child = group->GetChild(i);
            if (!child->IsGroup() || !visited->AddInt(reinterpret_cast<uintptr_t>(child), child)) continue;
            auto* sub = static_cast<KxOaGroup*>(child);
            const bool object = sub->GetCollapseCode() == kGroupCollapseObject;
            const bool through = type == 2 ? object || sub->IsPartition() : !object;
            if (through)
                MarkBelow(sub, type, visited);
            else
                sub->SetCollapseCode(kGroupCollapseMarked);
        }
    }

    void PutUnderOneGroup(KxUName* allGroupName) {
        auto* all = new KxOaExGroup;
        all->SetClassUserName(allGroupName);
        all->SetCollapseCode(kGroupCollapseMarked);
        for (int32_t i = 0; i < m_partition->GetChildCount(); ++i) all->AddChild(m_partition->GetChild(i));
        m_partition->RemoveAllChildren();
        m_partition->AddChild(all);
    }

    void FindRegionsBelow(KxOaGroup* group, bool inRegion, KxUDict* visited) {
        for (int32_t i = 0; i < group->GetChildCount(); ++i) {
            KxOaNode* child = group->GetChild(i);
            if (!child->IsGroup()) continue;
            auto* sub = static_cast<KxOaGroup*>(child);
            const bool region = inRegion || sub->GetCollapseCode() == kGroupCollapseMarked;
            if (region) m_records.Add(sub, group);
            if (visited->AddInt(reinterpret_cast<uintptr_t>(sub), sub))
                FindRegionsBelow(sub, region, visited);
        }
    }

    bool FirstTime(KxOaGroup* group, uintptr_t what) {
        void** slot = m_walked.SlotOfInt(reinterpret_cast<uintptr_t>(group));
        const uintptr_t done = reinterpret_cast<uintptr_t>(*slot);
        *slot = reinterpret_cast<void*>(done | what);
        return (done & what) == 0;
    }

    void WalkBelow(KxOaGroup* parent, bool inRegion) {
        for (int32_t i = 0; i < parent->GetChildCount(); ++i) {
            KxOaNode* child = parent->GetChild(i);
            if (!child->IsGroup()) continue;
            auto* group = static_cast<KxOaGroup*>(child);
            // A partition whose properties page stays whole: its paging record names its nodes.
            const bool paged = group->IsPartition() && static_cast<KxOaPartition*>(group)->GetPagingRecord();
            const bool candidate = !paged && (group->GetCollapseCode() == kGroupCollapseMarked ||
                                              (inRegion && m_records.Count(group) > 0));
            if (!candidate) {
                if (FirstTime(group, inRegion ? kWalkedInside : kWalkedOutside)) WalkBelow(group, inRegion);
                continue;
            }
            if (!FirstTime(group, kCollapsed)) continue;
            KxOaExGeometry* result = nullptr;
            const Outcome outcome = Collapse(group, &result);
            m_records.Parents(group, &m_parents);
            m_records.Drop(group);
            if (outcome == Outcome::kFailed) {
                if (FirstTime(group, kWalkedInside)) WalkBelow(group, true);
            } else if (outcome == Outcome::kReplaced) {
                Replace(group, result);
            }
        }
    }

    // Every parent recorded for group takes result in its place; the last one frees group.
    void Replace(KxOaGroup* group, KxOaExGeometry* result) {
        group->AddRef();
        for (KxOaGroup* parent : m_parents) {
            const int32_t index = parent->Children().IndexOf(group);
            if (index >= 0) parent->ReplaceChild(index, result);
            m_records.Drop(parent);
        }
        KxOaBase::Release(group);
        KxOaBase::Release(result);
    }

    // A replaced group hands its result to the caller with a reference held.
    Outcome Collapse(KxOaGroup* group, KxOaExGeometry** result) {
        m_group = group;
        m_buckets.clear();
        m_bucketOf.clear();
        m_extras.clear();
        m_below.clear();
        if (!Gather(group, GroupCollapsePath{}, 0)) return Outcome::kFailed;
        for (KxOaGroup* below : m_below) m_records.Drop(below);
        if (m_buckets.size() == 1 && m_records.Count(group) == group->GetRefCount()) {
            *result = MakeNode(&m_buckets[0], true);
            TakeIdentity(*result, group);
            return Outcome::kReplaced;
        }
        bool folds = false;
        for (const GroupCollapseBucket& bucket : m_buckets) folds = folds || bucket.geometries.size() > 1;
        if (!folds) return Outcome::kKept;
        const GroupCollapseGuid common = CommonGuid();
        std::vector<KxOaExGeometry*> nodes;
        nodes.reserve(m_buckets.size());
        for (GroupCollapseBucket& bucket : m_buckets) nodes.push_back(MakeNode(&bucket, !common.attribute));
        // Before the children go: the attribute belongs to a node below the group.
        if (common.attribute && common.node != group) group->AddAttribute(common.attribute);
        group->RemoveAllChildren();
        for (KxOaExGeometry* node : nodes) {
            group->AddChild(node);
            KxOaBase::Release(node);
        }
        // The transforms in force now sit on the bucket nodes.
        group->RemoveAttributeOfKind(KxOaTransform::s_type);
        return Outcome::kKept;
    }

    // Depth first from the collapsed group; false when the subtree cannot collapse: a second
    // transform on a path, or a node held by more than one reference.
    bool Gather(KxOaNode* node, const GroupCollapsePath& parent, int32_t depth) {
        GroupCollapsePath path = parent;
        path.state.flags |= node->GetExtraByte();
        const size_t extrasMark = m_extras.size();
        const bool groupBelow = depth > 0 && node->IsGroup();
        for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
            KxOaAttribute* attribute = node->GetAttribute(i);
            if (GroupCollapseIsKind(attribute, KxOaTransform::s_type)) {
                if (path.state.transform) return false;
                path.state.transform = attribute;
            } else if (GroupCollapseIsKind(attribute, KxOaMaterial::s_type)) {
                path.state.material = attribute;
            } else if (GroupCollapseIsKind(attribute, KxOaSemanticPriority::s_type)) {
                path.state.priority = attribute;
            } else if (GroupCollapseIsKind(attribute, KxOaLustreMaterialAttribute::s_type)) {
                path.state.lustre = attribute;
            } else if (GroupCollapseIsKind(attribute, KxOaGuidAttribute::s_type)) {
                if (!path.guid.attribute) path.guid = {attribute, depth, node};
            } else if (groupBelow && IsNewExtra(attribute)) {
                m_extras.push_back(attribute);
            }
        }
        if (GroupCollapseIsKind(node, KxOaExGeometry::s_type)) {
            Join(static_cast<KxOaExGeometry*>(node), path);
        } else if (node->IsGroup()) {
            const auto* group = static_cast<KxOaGroup*>(node);
            for (int32_t i = 0; i < group->GetChildCount(); ++i) {
                KxOaNode* child = group->GetChild(i);
                if (child->GetRefCount() > 1) return false;
                if (child->IsGroup()) m_below.push_back(static_cast<KxOaGroup*>(child));
                if (!Gather(child, path, depth + 1)) return false;
            }
        }
        m_extras.resize(extrasMark);
        return true;
    }

    // A mergeable attribute of a group on the path that equals none of the collapsed group's and
    // none already listed.
    bool IsNewExtra(const KxOaAttribute* attribute) const {
        if (!KxOaAttributeIsMergeable(attribute) || GroupCollapseCarriesEqual(m_group, attribute))
            return false;
        for (const KxOaAttribute* listed : m_extras)
            if (KxOaAttributeEquals(listed, attribute)) return false;
        return true;
    }

    void Join(KxOaExGeometry* geometry, const GroupCollapsePath& path) {
        const auto [entry, added] = m_bucketOf.try_emplace(path.state, int32_t(m_buckets.size()));
        if (added) {
            GroupCollapseBucket& made = m_buckets.emplace_back();
            made.state = path.state;
            made.extras = m_extras;
        }
        GroupCollapseBucket& bucket = m_buckets[size_t(entry->second)];
        bucket.geometries.push_back(geometry);
        if (!path.guid.attribute) return;
        if (!bucket.guid.attribute) {
            if (!bucket.conflict) bucket.guid = path.guid;
        } else if (path.guid.node != bucket.guid.node && path.guid.depth == bucket.guid.depth) {
            bucket.conflict = true;
            bucket.guid = {};
        }
    }

    // The GUID the collapsed group keeps for all its buckets: the first one held, given up when a
    // bucket at the same depth names another node.
    GroupCollapseGuid CommonGuid() const {
        GroupCollapseGuid common;
        for (const GroupCollapseBucket& bucket : m_buckets) {
            if (!bucket.guid.attribute) continue;
            if (!common.attribute)
                common = bucket.guid;
            else if (bucket.guid.depth == common.depth && bucket.guid.node != common.node)
                common = {};
        }
        return common;
    }

    // The node of a bucket, with a reference for the caller.
    KxOaExGeometry* MakeNode(GroupCollapseBucket* bucket, bool carryGuid) {
        KxOaExGeometry* node;
        if (bucket->geometries.size() == 1) {
            node = bucket->geometries[0];
            node->SetExtraByte(uint8_t(bucket->state.flags));
            AddState(node, bucket->state);
            KxOaAttribute* guid = bucket->guid.attribute;
            if (carryGuid && guid && node->IndexOfAttribute(guid) < 0) {
                node->RemoveAttributeOfKind(KxOaGuidAttribute::s_type);
                node->AddAttribute(guid);
            }
            for (KxOaAttribute* extra : bucket->extras) GroupCollapseAddUnequal(node, extra);
        } else {
            auto* multi = new KxOaMultiGeometry;
            multi->SetClassUserName(m_compositeName);
            multi->SetExtraByte(uint8_t(bucket->state.flags));
            for (KxOaExGeometry* geometry : bucket->geometries) multi->AddChild(geometry);
            AddState(multi, bucket->state);
            if (carryGuid && bucket->guid.attribute) multi->AddAttribute(bucket->guid.attribute);
            m_index.Reset(multi);
            for (KxOaAttribute* extra : bucket->extras) m_index.AddUnequal(extra);
            for (KxOaExGeometry* geometry : bucket->geometries) {
                for (int32_t i = 0; i < geometry->GetAttributeCount(); ++i) {
                    KxOaAttribute* attribute = geometry->GetAttribute(i);
                    if (KxOaAttributeIsMergeable(attribute)) m_index.AddUnequal(attribute);
                }
            }
            node = multi;
        }
        node->AddRef();
        return node;
    }

    static void AddState(KxOaNode* node, const GroupCollapseState& state) {
        for (KxOaAttribute* attribute : {state.transform, state.material, state.priority, state.lustre})
            if (attribute && node->IndexOfAttribute(attribute) < 0) node->AddAttribute(attribute);
    }

    // The node that replaces group takes its mergeable attributes and its names.
    static void TakeIdentity(KxOaExGeometry* node, KxOaGroup* group) {
        for (int32_t i = 0; i < group->GetAttributeCount(); ++i) {
            KxOaAttribute* attribute = group->GetAttribute(i);
            if (KxOaAttributeIsMergeable(attribute)) GroupCollapseAddUnequal(node, attribute);
        }
        node->SetUserName(group->UserName().GetData());
        if (KxUName* name = group->GetClassName()) {
            node->SetClassUserName(name);
            return;
        }
        KxUString text;
        group->GetClassUserName(&text);
        node->SetClassUserName(KxUName::Create(text.GetData(), group->GetTypeName(), nullptr));
    }

    KxOaPartition* m_partition;
    KxUName* m_compositeName;
    GroupCollapseRecords m_records;
    GroupCollapseAttributeIndex m_index;
    KxUDict m_walked;  // group -> what the walk did with it
    std::vector<KxOaGroup*> m_parents;
    // The collapse under way.
    KxOaGroup* m_group = nullptr;
    std::vector<GroupCollapseBucket> m_buckets;
    std::unordered_map<GroupCollapseState, int32_t, GroupCollapseStateHash> m_bucketOf;
    std::vector<KxOaAttribute*> m_extras;  // of the groups on the current path
    std::vector<KxOaGroup*> m_below;       // every group below the collapsed one
};

}  // namespace

bool KxOaAttributeIsMergeable(const KxOaAttribute* attribute) {
    if (attribute->GetFlagWord() & KxOaAttribute::kRenderBit) return false;
    const int32_t type = attribute->GetType();
    for (int32_t kind : {KxOaAtelierMaterialAttribute::s_type, KxOaAtelierTextureSpaceAttribute::s_type,
                         KxOaExGeometryAttribute::s_type, KxOaGuidAttribute::s_type,
                         KxOaPlotGeometryAttribute::GetClassType()}) {
        if (KxOaTypeIsKindOf(type, kind)) return false;
    }
    return true;
}

bool KxOaAttributeEquals(const KxOaAttribute* a, const KxOaAttribute* b) {
    if (a == b) return true;
    const int32_t type = a->GetType();
    if (type != b->GetType() || !KxUStrEqual(a->GetTypeName(), b->GetTypeName()) ||
        !GroupCollapseSameText(a->UserName(), b->UserName())) {
        return false;
    }
    if (KxOaTypeIsKindOf(type, KxOaNat64Attribute::s_type))
        return static_cast<const KxOaNat64Attribute*>(a)->GetValue() ==
               static_cast<const KxOaNat64Attribute*>(b)->GetValue();
    if (KxOaTypeIsKindOf(type, KxOaPropertyAttribute::s_type))
        return KxOaPropertyVector::Equals(static_cast<const KxOaPropertyAttribute*>(a)->Properties(),
                                          static_cast<const KxOaPropertyAttribute*>(b)->Properties());
    if (KxOaTypeIsKindOf(type, KxOaTextAttribute::s_type))
        return KxUWcsEqual(static_cast<const KxOaTextAttribute*>(a)->GetText(),
                           static_cast<const KxOaTextAttribute*>(b)->GetText());
    return KxOaTypeIsKindOf(type, KxOaNameAttribute::s_type);
}

void KxOaPartition::ApplyCollapse(int32_t type, KxUName* compositeName, KxUName* allGroupName) {
    // The collapse keeps its records beside the nodes and replaces children without telling any
    // instance tree or hierarchy, so a placed partition is left alone.
    if (type == 0 || GetHierarchy() || GetFirstLink() || GetPendingRootLink()) return;
    GroupCollapse collapse(this, compositeName);
    collapse.Mark(type, allGroupName);
    collapse.FindRegions();
    collapse.Walk();
}
