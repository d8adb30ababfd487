// The hierarchy is read depth first. A child is linked to the node being filled as soon as it is
// read, so that a shape met a second time anywhere in the same hierarchy already has a parent and
// is refused; a static node's children are unlinked again and set in one piece at its end. Groups
// being read are kept in a per-thread list, which bounds their nesting and recognises a reference
// back to one of them (the old form's object references can reach any object read before).
#include "scene/core_stream.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "runtime/component.h"
#include "runtime/error.h"
#include "scene/core_shape.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/dynamic_group.h"

namespace {

// Initialise and Terminate pass this to the component runtime, whose answer decides whether the
// rest of their work runs. IsInitialised returns its count directly.
KxUComponent g_core_stream_component;

// Both thresholds apply to writing and reading alike. A stream of version 50, for example, lies
// between them: it is tagged, but the writer uses only tags 0 to 3 and the reader refuses tags 4
// and 5.
constexpr int32_t kCoreStreamTaggedVersion = 28;
constexpr int32_t kCoreStreamDynamicVersion = 77;

// These values are stored in streams, so renumbering one would make existing data read as another
// kind of node.
enum CoreStreamTag : uint32_t {
    kCoreStreamNone = 0,
    kCoreStreamShape = 1,
    kCoreStreamLeaf = 2,
    kCoreStreamGroup = 3,
    kCoreStreamSingleLeaf = 4,
    kCoreStreamDynamic = 5,
};

// Change bits of a node's own summary parts.
constexpr uint32_t kCoreStreamBoundsChange = 0x1;
constexpr uint32_t kCoreStreamWeightChange = 0x2;
constexpr uint32_t kCoreStreamCountChange = 0x4;
constexpr uint32_t kCoreStreamHiddenChange = 0x8;
constexpr uint32_t kCoreStreamDrawFirstChange = 0x10;
constexpr uint32_t kCoreStreamKindChange = 0x20;
constexpr uint32_t kCoreStreamIgnoreClipChange = 0x40;
constexpr uint32_t kCoreStreamUnpickableChange = 0x80;
// The eight bits together make 0xFF, the low byte of the dirty word. The node-graph changes below
// occupy the byte above it, so the two sets can be combined without overlap.
constexpr uint32_t kCoreStreamSummaryChanges = kCoreStreamBoundsChange | kCoreStreamWeightChange |
                                               kCoreStreamCountChange | kCoreStreamHiddenChange |
                                               kCoreStreamDrawFirstChange | kCoreStreamKindChange |
                                               kCoreStreamIgnoreClipChange | kCoreStreamUnpickableChange;
// The node-graph changes pending on children, and what each means for their group.
constexpr uint32_t kCoreStreamNodeChanges = 0xFF00;
constexpr uint32_t kCoreStreamTransformChange = 0x100;
constexpr uint32_t kCoreStreamPriorityChange = 0x2000;
constexpr uint32_t kCoreStreamFlagsChange = 0x8000;
// These four bits make 0xD8. A child with only the flags change 0x8000 pending therefore gives its
// group 0x80D8.
constexpr uint32_t kCoreStreamDisplayChanges = kCoreStreamHiddenChange | kCoreStreamDrawFirstChange |
                                               kCoreStreamIgnoreClipChange | kCoreStreamUnpickableChange;

// Display flags a group holds when every child does, and those it holds when any child does.
constexpr uint32_t kCoreStreamAllFlags = KxOcBaseTraversable::eHidden | KxOcBaseTraversable::eUnpickable;
constexpr uint32_t kCoreStreamAnyFlags = KxOcBaseTraversable::eDrawFirst | KxOcBaseTraversable::eIgnoreClip;

// The size of this list is the current nesting depth. It is counted per thread and not per stream,
// so reads on different threads do not limit each other.
thread_local std::vector<const KxOcBaseTraversable*> t_core_stream_open;

// A group whose children are being read, for as long as the reading lasts.
class CoreStreamOpenGroup {
public:
    // Instances must end in the reverse order of their creation, because the destructor removes
    // the last entry without looking at which group it is. Block scopes in the readers ensure
    // this.
    explicit CoreStreamOpenGroup(const KxOcBaseTraversable* group) { t_core_stream_open.push_back(group); }
    ~CoreStreamOpenGroup() { t_core_stream_open.pop_back(); }
    // A copy would pop a second entry for one push and take an enclosing group off the list.
    CoreStreamOpenGroup(const CoreStreamOpenGroup&) = delete;
    CoreStreamOpenGroup& operator=(const CoreStreamOpenGroup&) = delete;
};

// Sets 16 when another group cannot open inside those being read.
bool CoreStreamMayOpen(KxUReadStream* stream) {
    // With 4095 groups open one more may start; with 4096 it is refused. The readers ask before
    // they push, so the list never grows past the limit, which also bounds the recursion through
    // ReadObject.
    if (t_core_stream_open.size() < size_t(KxOaCoreStream::kMaxNestedGroups)) return true;
    stream->SetError(16);
    return false;
}

bool CoreStreamIsOpen(const KxOcBaseTraversable* node) {
    return std::find(t_core_stream_open.begin(), t_core_stream_open.end(), node) != t_core_stream_open.end();
}

// What a read lets go of: a node nobody holds goes with its subtree; pinned shapes stay with the
// fragment list that holds them.
void CoreStreamDrop(KxOcBaseTraversable* node) {
    // Null is accepted, so failing readers can pass on whatever ReadObject gave them.
    if (node && node->IsDisposable()) delete node;
}

// A void pointer must be cast back to the very type it was made from, since a base class subobject
// may lie at another address. Core shapes travel as KxOaCoreShape and both static kinds as
// KxOcBaseTraversable; the create functions and the reference writer keep to the same rule.
KxOcBaseTraversable* CoreStreamNodeOf(void* object, int32_t streamType) {
    if (streamType == KxOaCoreStream::kCoreShapeStreamType) return static_cast<KxOaCoreShape*>(object);
    return static_cast<KxOcBaseTraversable*>(object);
}

bool CoreStreamIsNodeType(int32_t streamType) {
    return streamType == KxOaCoreStream::kGroupStreamType || streamType == KxOaCoreStream::kLeafStreamType ||
           streamType == KxOaCoreStream::kCoreShapeStreamType;
}

// Frees an object that the reference read under number defined, and that the reader refuses.
void CoreStreamDropDefined(KxUReadStream* stream, int32_t number, void* object, int32_t streamType) {
    // The number was taken before the reference was read. If it now names this object, the
    // reference itself brought the object in; otherwise the reference pointed to something read
    // earlier, which may be in use elsewhere and must not be freed here.
    if (!object || stream->ObjectByNumber(number) != object) return;
    if (CoreStreamIsNodeType(streamType)) {
        CoreStreamDrop(CoreStreamNodeOf(object, streamType));
    } else {
        KxOaDropUnclaimed(stream, number, object, streamType);
    }
}

bool CoreStreamIsHeld(const KxOcBaseTraversable* node) {
    return node->parent != nullptr || (node->flags & KxOcBaseTraversable::eSharedParents) != 0;
}

// The old form: an object reference of one of the three node types, not held by anyone and not a
// group still being read.
KxOcBaseTraversable* CoreStreamReadReference(KxUReadStream* stream) {
    int32_t type = -1;
    bool unknown = false;
    void* failed = nullptr;
    // This has to come before the read, which can use up the number. Afterwards it tells a newly
    // defined object from one merely referred to.
    const int32_t number = stream->NextObjectNumber();
    void* object = stream->ReadObjectRefReporting(&type, nullptr, &unknown, &failed);
    if (failed) CoreStreamDropDefined(stream, number, failed, type);
    if (!object) {
        // A plain null reference sets no error here. At the root it means that there is no
        // hierarchy, while ReadChildren refuses it as a child.
        if (unknown) stream->SetError(16);
        return nullptr;
    }
    if (!CoreStreamIsNodeType(type)) {
        stream->SetError(16);
        CoreStreamDropDefined(stream, number, object, type);
        return nullptr;
    }
    KxOcBaseTraversable* node = CoreStreamNodeOf(object, type);
    // A shape whose own definition is still being read (a reference from inside it) is nobody's
    // to adopt: a failing group would free it under its reader.
    if (CoreStreamIsHeld(node) || CoreStreamIsOpen(node) || stream->IsBeingRead(object)) {
        stream->SetError(16);
        CoreStreamDropDefined(stream, number, object, type);
        return nullptr;
    }
    return node;
}

KxOcBaseTraversable* CoreStreamReadStatic(KxUReadStream* stream, int32_t streamType) {
    KxOcStaticBase* node = nullptr;
    if (streamType == KxOaCoreStream::kLeafStreamType) {
        node = new KxOcStaticLeaf;
    } else {
        node = new KxOcStaticGroup;
    }
    // ReadChildren releases the children it collected when it fails but leaves the node itself to
    // its caller, hence the delete below. The cast to the base class matches the cast ReadChildren
    // makes from its void pointer.
    if (KxOaCoreStream::ReadChildren(stream, streamType, static_cast<KxOcBaseTraversable*>(node)))
        return node;
    delete node;
    return nullptr;
}

// The fragment at a position of the partition being read; null when there is none.
KxOaCoreShape* CoreStreamFragmentAt(const KxUReadStream* stream, uint32_t index) {
    const KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    // The context may hold another kind of object, so the type is checked before the static cast
    // to a partition.
    if (!context || !context->partition ||
        !KxOaTypeIsKindOf(context->partition->GetType(), KxOaPartition::GetClassType()))
        return nullptr;
    const KxUPtrVector<KxOaCoreShape>& fragments =
        static_cast<const KxOaPartition*>(context->partition)->Fragments();
    // The comparison is unsigned, so an index such as 0xFFFFFFFF is refused here and never becomes
    // -1 in the conversion below. With 5 fragments, 4 is the last index accepted.
    if (index >= uint32_t(fragments.GetLength())) return nullptr;
    return fragments.GetAt(int32_t(index));
}

// What a group shows of its children, and the changes it must pass on.
struct CoreStreamSummary {
    KxLBox3f box = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    uint32_t count = 0;
    uint32_t kinds = 0;
    // The largest double is neutral for the minimum taken over the children, so the first child's
    // weight always replaces it or equals it.
    double weight = DBL_MAX;
    // This starts with both bits set and each child can only clear them. A group without children
    // therefore ends up hidden and unpickable.
    uint32_t all = kCoreStreamAllFlags;
    uint32_t any = 0;
    uint32_t changes = 0;
};

// Children with counts 10 and 5 and weights 2.0 and 0.5, of which only the first is hidden, give
// count 15, weight 0.5 and no hidden bit. Null entries are skipped. The children's own values are
// taken as they stand, so they must have been summarised before.
CoreStreamSummary CoreStreamSummariseNodes(KxOcBaseTraversable* const* nodes, int32_t count) {
    CoreStreamSummary summary;
    for (int32_t i = 0; i < count; ++i) {
        const KxOcBaseTraversable* node = nodes[i];
        if (!node) continue;
        KxLBox3f box;
        node->GetNodeBounds(&box);
        KxLBox3fExtendByBox(&summary.box, &box);
        summary.count += node->primitiveCount;
        summary.kinds |= node->flags & KxOcBaseTraversable::eKindMask;
        summary.weight = std::min(summary.weight, node->priorityScale);
        summary.all &= node->flags;
        summary.any |= node->flags & kCoreStreamAnyFlags;
        const uint32_t dirty = node->GetDirtyWord();
        // Only the upper byte of a child's changes is passed on as it is. The tests below then add
        // the group's own parts that such a change affects, so a transform change 0x100 becomes
        // 0x101.
        summary.changes |= dirty & kCoreStreamNodeChanges;
        if (dirty & kCoreStreamFlagsChange) summary.changes |= kCoreStreamDisplayChanges;
        if (dirty & kCoreStreamPriorityChange) summary.changes |= kCoreStreamWeightChange;
        if (dirty & kCoreStreamTransformChange) summary.changes |= kCoreStreamBoundsChange;
    }
    return summary;
}

// Stores the summary, each part with its change, then leaves the node with the summary's changes.
void CoreStreamStore(KxOcTraversable* node, const CoreStreamSummary& summary) {
    node->bounds = summary.box;
    node->primitiveCount = summary.count;
    node->priorityScale = summary.weight;
    // The old kind and display bits are cleared before the new ones go in; otherwise a bit that no
    // child holds any more would stay set. Flags outside these masks are preserved.
    node->flags =
        (node->flags & ~(KxOcBaseTraversable::eKindMask | kCoreStreamAllFlags | kCoreStreamAnyFlags)) |
        summary.kinds | (summary.all & kCoreStreamAllFlags) | summary.any;
    node->MarkDirty(kCoreStreamSummaryChanges);
    // This follows MarkDirty so that the bits under eDirtyMask end up as summary.changes, whatever
    // the call left there.
    node->flags = (node->flags & ~KxOcBaseTraversable::eDirtyMask) | summary.changes;
}

// A shape met as a group's child sits in a leaf of its own that shows what the shape shows and
// carries its pending changes.
KxOcStaticLeaf* CoreStreamWrapShape(KxOcBaseTraversable* shape) {
    auto* leaf = new KxOcStaticLeaf(&shape, 1);
    CoreStreamSummary summary = CoreStreamSummariseNodes(&shape, 1);
    // The whole dirty word replaces the changes derived from it, because this leaf stands in for
    // exactly one shape. A shape with 0x8001 pending would otherwise give 0x80D8 and lose its
    // bounds bit.
    summary.changes = shape->GetDirtyWord();
    CoreStreamStore(leaf, summary);
    return leaf;
}

// Bytes of a node object by its class.
size_t CoreStreamNodeSize(const KxOcBaseTraversable* node) {
    if (dynamic_cast<const KxOcDynamicGroup*>(node)) return sizeof(KxOcDynamicGroup);
    if (dynamic_cast<const KxOcSingleLeaf*>(node)) return sizeof(KxOcSingleLeaf);
    if (dynamic_cast<const KxOcStaticLeaf*>(node)) return sizeof(KxOcStaticLeaf);
    if (dynamic_cast<const KxOcStaticBase*>(node)) return sizeof(KxOcStaticGroup);
    return sizeof(KxOcTraversable);
}

void CoreStreamWriteReference(KxUWriteStream* stream, KxOcBaseTraversable* node) {
    if (!node) {
        stream->WriteObjectRef(nullptr, 0, nullptr);
    } else if (!node->IsShape()) {
        stream->WriteObjectRef(
            node, node->IsLeafLevel() ? KxOaCoreStream::kLeafStreamType : KxOaCoreStream::kGroupStreamType,
            nullptr);
    } else if (auto* shape = dynamic_cast<KxOaCoreShape*>(node)) {
        stream->WriteObjectRef(shape, KxOaCoreStream::kCoreShapeStreamType, nullptr);
    } else {
        // A shape that is not a core shape has no stream type in this format.
        stream->SetError(16);
    }
}

int32_t CoreStreamChildrenOf(KxOcBaseTraversable* node, KxOcBaseTraversable*** children) {
    *children = nullptr;
    // The cast is unchecked, so the node must not be a shape. Callers test IsShape first or hold a
    // node already known to be a group or leaf.
    return static_cast<KxOcTraversable*>(node)->GetChildren(children);
}

}  // namespace

void KxOaCoreStream::Initialise() {
    // The components this one depends on are started before the stream types are registered, and
    // Terminate goes through the same steps in reverse.
    if (!KxUComponent::Init(&g_core_stream_component, "KxOaCoreStream")) return;
    KxUError::Init();
    KxOcStaticBase::Init();
    KxOaRegisterStreamType("KxOa_KxOcStaticGroup", WriteChildren, CreateGroup, ReadChildren, 0);
    KxOaRegisterStreamType("KxOa_KxOcStaticLeaf", WriteChildren, CreateLeaf, ReadChildren, 0);
}

void KxOaCoreStream::Terminate() {
    if (!KxUComponent::Term(&g_core_stream_component)) return;
    KxOaUnregisterStreamType(kLeafStreamType);
    KxOaUnregisterStreamType(kGroupStreamType);
    KxOcStaticBase::Term();
    KxUError::Term();
}

int32_t KxOaCoreStream::IsInitialised() {
    return g_core_stream_component.initCount;
}

void KxOaCoreStream::WriteHierarchy(KxUWriteStream* stream, KxOcBaseTraversable* root) {
    if (stream->schemaVersion < kCoreStreamDynamicVersion) {
        WriteHierarchyOld(stream, root);
        return;
    }
    if (!root) {
        stream->WriteKind11Word(kCoreStreamNone);
    } else if (root->IsShape()) {
        stream->WriteKind11Word(kCoreStreamShape);
        // The cast gives null for a shape that is not a core shape, and WriteShapeIndex turns that
        // into error 16.
        WriteShapeIndex(stream, dynamic_cast<const KxOaCoreShape*>(root));
    } else if (auto* single = dynamic_cast<KxOcSingleLeaf*>(root)) {
        stream->WriteKind11Word(kCoreStreamSingleLeaf);
        WriteShapeIndex(stream, dynamic_cast<const KxOaCoreShape*>(single->child));
    } else if (root->IsLeafLevel()) {
        stream->WriteKind11Word(kCoreStreamLeaf);
        WriteChildren(stream, kLeafStreamType, root);
    } else {
        stream->WriteKind11Word(kCoreStreamDynamic);
        KxOcBaseTraversable** children = nullptr;
        const int32_t count = CoreStreamChildrenOf(root, &children);
        stream->WriteInt32Value(count);
        // Children take the same path as the root, so groups below a dynamic group are tagged
        // dynamic too. This matches ReadObject, which refuses a static group in that place.
        for (int32_t i = 0; i < count && !stream->error; ++i) WriteHierarchy(stream, children[i]);
    }
}

void KxOaCoreStream::WriteHierarchyOld(KxUWriteStream* stream, KxOcBaseTraversable* root) {
    if (stream->schemaVersion < kCoreStreamTaggedVersion) {
        // Below version 28 the node goes out as an object reference. Its children follow through
        // WriteChildren, registered for both static types, which comes back here for each of them.
        CoreStreamWriteReference(stream, root);
    } else if (!root) {
        stream->WriteKind11Word(kCoreStreamNone);
    } else if (root->IsShape()) {
        stream->WriteKind11Word(kCoreStreamShape);
        WriteShapeIndex(stream, dynamic_cast<const KxOaCoreShape*>(root));
    } else if (root->IsLeafLevel()) {
        stream->WriteKind11Word(kCoreStreamLeaf);
        WriteChildren(stream, kLeafStreamType, root);
    } else {
        stream->WriteKind11Word(kCoreStreamGroup);
        WriteChildren(stream, kGroupStreamType, root);
    }
}

void KxOaCoreStream::WriteShapeIndex(KxUWriteStream* stream, const KxOaCoreShape* shape) {
    int32_t index = 0;
    if (!shape || !KxOaStreamContext::FindObjectIndex(*stream, shape, &index)) {
        stream->SetError(16);
        return;
    }
    stream->WriteUInt32(uint32_t(index));
}

// Failures travel in the stream's error.
bool KxOaCoreStream::WriteChildren(KxUWriteStream* stream, int32_t, void* object) {
    KxOcBaseTraversable** children = nullptr;
    const int32_t count = CoreStreamChildrenOf(static_cast<KxOcBaseTraversable*>(object), &children);
    stream->WriteInt32Value(count);
    // Children use the old form even when the stream is of version 77 or later, so that no dynamic
    // group is written below a static node, where the reader would refuse it.
    for (int32_t i = 0; i < count && !stream->error; ++i) WriteHierarchyOld(stream, children[i]);
    return true;
}

KxOcBaseTraversable* KxOaCoreStream::ReadHierarchy(KxUReadStream* stream) {
    return ReadObject(stream, kRootContext);
}

// Null has two meanings that only the stream's error tells apart: an absent node leaves it clear,
// a refused one sets it. Each break in the switch leads to error 16 at the end.
KxOcBaseTraversable* KxOaCoreStream::ReadObject(KxUReadStream* stream, int32_t context) {
    if (stream->error) return nullptr;
    if (stream->dataVersion < kCoreStreamTaggedVersion) return CoreStreamReadReference(stream);
    const uint32_t tag = stream->ReadKind11Word();
    if (stream->error) return nullptr;
    switch (tag) {
        case kCoreStreamNone:
            return nullptr;
        case kCoreStreamShape:
            return ReadShapeIndex(stream);
        case kCoreStreamLeaf:
            return CoreStreamReadStatic(stream, kLeafStreamType);
        case kCoreStreamGroup:
            if (context == kDynamicChildContext) break;
            return CoreStreamReadStatic(stream, kGroupStreamType);
        case kCoreStreamSingleLeaf:
            return ReadSingleLeaf(stream);
        case kCoreStreamDynamic: {
            if (context == kStaticChildContext) break;
            KxOcDynamicGroup* group = ReadDynamicGroup(stream);
            // A dynamic group's children are checked with the whole tree at its root.
            if (!group || context == kDynamicChildContext || KxOcDynamicGroup::IsWellFormed(group))
                return group;
            // The group's children were already attached, so the refused tree is deleted from its
            // root before the error is set.
            delete group;
            break;
        }
        default:
            break;
    }
    stream->SetError(16);
    return nullptr;
}

KxOaCoreShape* KxOaCoreStream::ReadShapeIndex(KxUReadStream* stream) {
    const uint32_t index = stream->ReadUInt32();
    if (stream->error) return nullptr;
    KxOaCoreShape* shape = CoreStreamFragmentAt(stream, index);
    // The held test relies on earlier shapes having been linked as soon as they were read. Index 3
    // stored twice in one hierarchy succeeds the first time and fails the second.
    if (!shape || CoreStreamIsHeld(shape)) {
        stream->SetError(16);
        return nullptr;
    }
    return shape;
}

KxOcSingleLeaf* KxOaCoreStream::ReadSingleLeaf(KxUReadStream* stream) {
    if (stream->dataVersion < kCoreStreamDynamicVersion) {
        stream->SetError(16);
        return nullptr;
    }
    KxOaCoreShape* shape = ReadShapeIndex(stream);
    if (!shape) return nullptr;
    auto* leaf = new KxOcSingleLeaf(shape);
    if (leaf->GetDirtyWord()) leaf->Update(leaf->flags);
    return leaf;
}

KxOcDynamicGroup* KxOaCoreStream::ReadDynamicGroup(KxUReadStream* stream) {
    if (stream->dataVersion < kCoreStreamDynamicVersion) {
        stream->SetError(16);
        return nullptr;
    }
    if (!CoreStreamMayOpen(stream)) return nullptr;
    auto* group = new KxOcDynamicGroup;
    {
        CoreStreamOpenGroup open(group);
        const int32_t count = stream->ReadCountMax(KxOcDynamicGroup::kMaxChildren);
        for (int32_t i = 0; i < count && !stream->error; ++i) {
            KxOcBaseTraversable* child = ReadObject(stream, kDynamicChildContext);
            // Shapes may not hang directly below a dynamic group; they need a leaf around them. An
            // absent child is refused as well, even when the stream itself reported no error.
            if (!child || child->IsShape() || stream->error) {
                stream->SetError(16);
                CoreStreamDrop(child);
                break;
            }
            group->AddChild(static_cast<KxOcTraversable*>(child), 255);
        }
    }
    if (stream->error) {
        delete group;
        return nullptr;
    }
    // Nested groups were summarised at the end of their own reads, so the values combined here are
    // already complete from the bottom up.
    Summarise(group);
    return group;
}

bool KxOaCoreStream::ReadChildren(KxUReadStream* stream, int32_t streamType, void* object) {
    auto* node = dynamic_cast<KxOcStaticBase*>(static_cast<KxOcBaseTraversable*>(object));
    if (!node || !CoreStreamMayOpen(stream)) {
        stream->SetError(16);
        return false;
    }
    const bool leaf = streamType == kLeafStreamType;
    std::vector<KxOcBaseTraversable*> children;
    {
        CoreStreamOpenGroup open(node);
        const int32_t count = stream->ReadCount();
        // The count comes from the stream and is not yet backed by data, so the memory reserved in
        // advance is capped. A count of 2000000 reserves room for 100000 pointers, and the vector
        // grows beyond that only as children really arrive.
        children.reserve(size_t(std::min(count, kMaxReservedChildren)));
        for (int32_t i = 0; i < count && !stream->error; ++i) {
            KxOcBaseTraversable* child = ReadObject(stream, kStaticChildContext);
            if (!child || stream->error || (leaf && !child->IsShape())) {
                stream->SetError(16);
                CoreStreamDrop(child);
                break;
            }
            // The wrapping comes before the link to the node, so the node is the parent of the new
            // leaf and not of the shape. In a leaf the shapes stay direct children.
            if (!leaf && child->IsShape()) child = CoreStreamWrapShape(child);
            child->AddParent(node);
            children.push_back(child);
        }
    }
    if (stream->error) {
        // Only children that were linked are in this list. The one that caused the failure was
        // dropped in the loop, so nothing is released twice.
        for (KxOcBaseTraversable* child : children) KxOcBaseTraversable::Release(child, node);
        return false;
    }
    // The temporary links must go first, or the children would still name the node as a parent
    // when SetChildren takes them over.
    for (KxOcBaseTraversable* child : children) child->RemoveParent(node);
    node->SetChildren(children.data(), int32_t(children.size()));
    node->MarkDirty(255);
    Summarise(node);
    return true;
}

void* KxOaCoreStream::CreateGroup(KxUReadStream*, int32_t streamType, int32_t, int32_t* created) {
    *created = streamType;
    return static_cast<KxOcBaseTraversable*>(new KxOcStaticGroup);
}

void* KxOaCoreStream::CreateLeaf(KxUReadStream*, int32_t streamType, int32_t, int32_t* created) {
    *created = streamType;
    return static_cast<KxOcBaseTraversable*>(new KxOcStaticLeaf);
}

void KxOaCoreStream::Summarise(KxOcTraversable* group) {
    KxOcBaseTraversable** children = nullptr;
    const int32_t count = CoreStreamChildrenOf(group, &children);
    CoreStreamStore(group, CoreStreamSummariseNodes(children, count));
}

uint64_t KxOaCoreStream::GetMemoryUsage(KxOcBaseTraversable* hierarchy, KxUDict* visited, int32_t category,
                                        uint32_t flags) {
    const bool own = category == 0 || category == -1 || category == -2;
    uint64_t bytes = 0;
    // An explicit stack replaces recursion, so a deep hierarchy does not use up call stack. The
    // order of visits has no effect on the sum.
    std::vector<KxOcBaseTraversable*> pending;
    if (hierarchy) pending.push_back(hierarchy);
    while (!pending.empty()) {
        KxOcBaseTraversable* node = pending.back();
        pending.pop_back();
        if (node->IsShape()) {
            if (const auto* shape = dynamic_cast<const KxOaCoreShape*>(node))
                bytes += shape->GetMemoryUsage(visited, category, flags);
            continue;
        }
        KxOcBaseTraversable** children = nullptr;
        const int32_t count = CoreStreamChildrenOf(node, &children);
        // A node with 3 children counts 4 * 3 + 4 = 16 bytes with flag 4, and otherwise its object
        // size plus 24. Null children count here as pointer slots but are not visited.
        if (own)
            bytes +=
                (flags & 4) ? 4u * uint64_t(count) + 4u : CoreStreamNodeSize(node) + 8u * uint64_t(count);
        for (int32_t i = 0; i < count; ++i)
            if (children[i]) pending.push_back(children[i]);
    }
    return bytes;
}
