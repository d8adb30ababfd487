/*
 * Writes a partition to a stream and reads it back, with nearly every field behind a version gate
 * so that older layouts stay usable. From version 28 the stream context's own partition goes as a
 * node part plus pieces, written inline or in chunks of their own; any other partition takes the
 * group form. The data carries no field tags, so writer and reader must keep the same order and
 * gates. In the inline form the logical hierarchy is read first, then the shapes, which wait
 * pinned in m_fragments until the spatial hierarchy takes them over. Failures collect in
 * stream->error, which is tested between steps.
 */
#include "scene/partition_stream.h"

#include <algorithm>
#include <vector>

#include "runtime/dict.h"
#include "runtime/name.h"
#include "runtime/page_out.h"
#include "runtime/string.h"
#include "scene/core_shape.h"
#include "scene/core_shape_stream.h"
#include "scene/core_stream.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/light.h"
#include "scene/name_attribute.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/partition_props.h"
#include "scene/path.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/schema_stream_context.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/dynamic_group.h"

namespace {

// The versions at which the record and its pieces changed.
constexpr int32_t kPartitionStreamCreatorVersion = 3;
constexpr int32_t kPartitionStreamUnitVersion = 5;
constexpr int32_t kPartitionStreamNamesUntil = 21;
constexpr int32_t kPartitionStreamPiecesVersion = 28;
constexpr int32_t kPartitionStreamNoPathListVersion = 29;
constexpr int32_t kPartitionStreamTreeWordVersion = 30;
constexpr int32_t kPartitionStreamNumberedVersion = 32;
constexpr int32_t kPartitionStreamPropsCountsVersion = 43;
constexpr int32_t kPartitionStreamMergedVersion = 45;
constexpr int32_t kPartitionStreamDirectionsVersion = 53;
constexpr int32_t kPartitionStreamSourceNameVersion = 57;
constexpr int32_t kPartitionStreamKindVersion = 77;
constexpr int32_t kPartitionStreamSortVersion = 80;
constexpr int32_t kPartitionStreamFrontVersion = 109;
constexpr int32_t kPartitionStreamPlotModeVersion = 203;
constexpr int32_t kPartitionStreamGuidStoreVersion = 215;
constexpr int32_t kPartitionStreamPlanExtentVersion = 230;
constexpr int32_t kPartitionStreamSchemaListVersion = 421;
constexpr uint32_t kPartitionStreamLargestKind = 2;
// Caps what a stored count may reserve up front. A larger list still loads, it just grows as
// shapes really arrive, so a damaged count costs no huge allocation.
constexpr int32_t kPartitionStreamReserveLimit = 100000;
constexpr int32_t kPartitionStreamPageOutEvery = 5000;
// Shared groups multiply: a graph of a few dozen groups, each holding the next twice, would give
// an instance tree of billions of links, and a group holding its own ancestor an endless one. A
// stored graph may give at most this many occurrences per node read (never fewer than the floor).
constexpr uint64_t kPartitionStreamOccurrencesPerNode = 4096;
// The floor is 1048576, which equals 4096 * 256, so the per-node limit only takes over in graphs
// of more than 256 nodes.
constexpr uint64_t kPartitionStreamOccurrenceFloor = uint64_t(1) << 20;

// A stream without a context counts as inline.
bool PartitionStreamIsSplit(const KxUStreamSettings& stream) {
    const KxOaStreamContext* context = KxOaStreamContext::Get(stream);
    return context && context->splitProperties != 0;
}

void PartitionStreamWriteVector(KxUWriteStream* stream, const KxLVec3f& v) {
    const double values[3] = {v.x, v.y, v.z};
    stream->WriteRealArray(values, 3);
}

// The values start at zero, so a read that fills nothing gives the zero vector rather than
// indeterminate numbers.
void PartitionStreamReadVector(KxUReadStream* stream, KxLVec3f* v) {
    double values[3] = {0.0, 0.0, 0.0};
    stream->ReadRealArray(values, 3);
    *v = {values[0], values[1], values[2]};
}

// The core shapes of every geometry occurrence below every instance of the partition, in leaf
// order: the order the fragments piece writes and the hierarchy numbers them.
void PartitionStreamCollectShapes(const KxOaPartition* partition, KxUPtrVector<KxOaCoreShape>* out) {
    for (KxOaInstanceLink* own = partition->GetFirstLink(); own; own = own->nextInstance)
        for (KxOaLeafIterator leaves(own); leaves.current; leaves.Next())
            if (const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(leaves.current))
                for (int32_t i = 0; i < geometry->shapes.GetLength(); ++i)
                    out->PushBack(geometry->shapes.GetAt(i));
}

// Whether the instance tree over the graph below root stays within the bound: the occurrences of
// each node (itself and those below it, once per parent reference) counted once per node, without
// recursion, stopping as soon as a count passes the bound. A cycle is out of bounds.
bool PartitionStreamCountedWithinBound(KxOaNode* root) {
    // One node on the current path: next is the index of the child to visit next, and occurrences
    // starts at 1 for the node itself and grows as its children are finished.
    struct Frame {
        KxOaNode* node;
        int32_t next;
        uint64_t occurrences;
    };
    KxUDict counted;  // node -> its occurrences, 0 while open
    std::vector<Frame> open = {{root, 0, 1}};
    counted.AddInt(reinterpret_cast<uintptr_t>(root), nullptr);
    uint64_t nodes = 1;
    // The bound depends on the distinct nodes met so far, so it can only rise during the walk; a
    // total accepted earlier never becomes too large later.
    const auto within = [&nodes](uint64_t occurrences) {
        return occurrences <=
               std::max(kPartitionStreamOccurrenceFloor, kPartitionStreamOccurrencesPerNode * nodes);
    };
    while (!open.empty()) {
        Frame& top = open.back();
        const auto* group = top.node->IsGroup() ? static_cast<const KxOaGroup*>(top.node) : nullptr;
        if (!group || top.next >= group->GetChildCount()) {
            // Copied out because pop_back ends the life of top. A total is at least 1, so a null
            // slot can only mean a node still open. A geometry gives 1, a group holding it twice
            // 1+1+1 = 3, a group holding that one twice 1+3+3 = 7. After 19 such doublings the
            // total is 1048575, still within the floor; the twentieth would reach 2097151 and
            // fails.
            const uint64_t total = top.occurrences;
            *counted.FindIntSlot(reinterpret_cast<uintptr_t>(top.node)) =
                reinterpret_cast<void*>(uintptr_t(total));
            open.pop_back();
            if (open.empty()) break;
            open.back().occurrences += total;
            if (!within(open.back().occurrences)) return false;
            continue;
        }
        KxOaNode* child = group->GetChild(top.next++);
        if (!child) continue;
        void* known = nullptr;
        if (!counted.FindInt(reinterpret_cast<uintptr_t>(child), &known)) {
            counted.AddInt(reinterpret_cast<uintptr_t>(child), nullptr);
            ++nodes;
            // The push may move the vector's storage and leave top dangling, so the loop must
            // start over without touching top again.
            open.push_back({child, 0, 1});
            continue;
        }
        // A child still open on the walk holds its own ancestor: the tree would never end.
        if (!known) return false;
        // A finished child is not walked again, its stored total is added instead. That keeps the
        // work proportional to the references in the graph, not to the size of the tree. Both
        // summands have passed the bound, so the sum can't wrap.
        top.occurrences += uint64_t(reinterpret_cast<uintptr_t>(known));
        if (!within(top.occurrences)) return false;
    }
    return true;
}

// A graph whose every node below root has one holder is a tree already: nothing to count.
bool PartitionStreamTreeWithinBound(KxOaNode* root) {
    std::vector<KxOaNode*> open = {root};
    while (!open.empty()) {
        KxOaNode* node = open.back();
        open.pop_back();
        if (!node->IsGroup()) continue;
        const auto* group = static_cast<const KxOaGroup*>(node);
        for (int32_t i = 0; i < group->GetChildCount(); ++i) {
            KxOaNode* child = group->GetChild(i);
            if (!child) continue;
            // The extra reference may come from a second parent in this graph or from a holder
            // elsewhere; the reference count can't tell, so the full count from root decides.
            if (child->GetRefCount() != 1) return PartitionStreamCountedWithinBound(root);
            open.push_back(child);
        }
    }
    return true;
}

// Stores one shape reference and enters the shape in the context under its running number. The
// caller keeps the counter, so numbers run on when two lists are written one after the other.
void PartitionStreamWriteShape(KxUWriteStream* stream, KxOaCoreShape* shape, int32_t* number) {
    stream->WriteObjectRef(shape, KxOaCoreShapeGetStreamType(), nullptr);
    KxOaStreamContext::AddObjectIndex(KxOaStreamContext::Get(*stream), shape, (*number)++);
}

// The oldest streams kept component data as name attributes of a class of their own; it is a
// text attribute now, its text the old user name. The class name object itself is renamed, so
// that every attribute sharing it follows.
void PartitionStreamUpgradeNode(KxOaNode* node, KxUDict* visited) {
    void* seen = nullptr;
    // A node shared by several parents is converted once, and the walk also ends if the graph
    // leads back to a node already seen.
    if (visited->FindInt(reinterpret_cast<uintptr_t>(node), &seen)) return;
    visited->AddInt(reinterpret_cast<uintptr_t>(node), nullptr);
    KxUString classText;
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        // Attributes that are paged out are left as they are instead of being looked at.
        if (node->IsPagedOutAt(i)) continue;
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (!KxOaTypeIsKindOf(attribute->GetType(), KxOaExNameAttribute::GetClassType())) continue;
        // Emptied for each attribute, so that the text of an earlier one can't match if the call
        // below sets nothing.
        classText.Assign(nullptr);
        attribute->GetClassUserName(&classText);
        if (!classText.GetData() || KxUWcsCompare(classText.GetData(), u"KxOpPDSAttribute") != 0) continue;
        auto* replacement = new KxOaExTextAttribute(nullptr, attribute->UserName().GetData());
        if (KxUName* name = attribute->GetClassName()) {
            name->SetInternal("KxOpDgnPDSAttrib");
            name->SetUserNameIfNoResource(u"Component Data");
            replacement->SetClassUserName(name);
        }
        node->ReplaceAttributeAt(i, replacement);
    }
    if (!node->IsGroup()) return;
    const auto* group = static_cast<const KxOaGroup*>(node);
    for (int32_t i = 0; i < group->GetChildCount(); ++i)
        PartitionStreamUpgradeNode(group->GetChild(i), visited);
}

}  // namespace

// The null entries keep the later positions right: for the leaves geometry A, empty group,
// geometry B the list is A, null, B, and B stays at position 2.
void KxOaPartitionCollectLeafLinks(KxOaInstanceLink* root, KxUVoidPtrVector* out) {
    for (KxOaLinkIterator it(root); it.current; it.Next())
        if (!it.current->firstChild) out->PushBack(KxOaLinkAsGeometry(it.current));
}

void KxOaPartition::Write(KxUWriteStream* stream) {
    const int32_t version = stream->schemaVersion;
    const KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    if (version >= kPartitionStreamPlotModeVersion) stream->WriteKind11Word(m_plotMode);
    // Only the partition the context names is written in pieces. A partition nested in its graph
    // fails this test and goes in group form, with its children inline.
    if (version >= kPartitionStreamPiecesVersion && context && context->partition == this) {
        KxOaNode::Write(stream);
        // In a split file this call stores just the node part and the record; the pieces are
        // written by separate calls into their own chunks.
        if (!PartitionStreamIsSplit(*stream)) {
            WriteLogicalHierarchy(stream);
            WriteFragments(stream);
            WriteSpatialHierarchy(stream);
            // The nodes name their GUIDs by store index: without the store they would be lost.
            if (version >= kPartitionStreamGuidStoreVersion) WriteGuidStore(stream);
        }
    } else {
        KxOaGroup::Write(stream);
    }
    WriteRecordFields(stream);
}

// Writes the fields that follow the graph in both forms. ReadRecordFields must mirror each gate
// here, since one field too many or too few shifts all that come after it.
void KxOaPartition::WriteRecordFields(KxUWriteStream* stream) {
    const int32_t version = stream->schemaVersion;
    // Streams below 77 always say 1, so a partition of kind 2 comes back from them as kind 1.
    stream->WriteKind11Word(version < kPartitionStreamKindVersion ? 1u : m_kind);
    // Below 28 there are no separate pieces, so the hierarchy travels here and the fragment list
    // follows after the light settings.
    if (version < kPartitionStreamPiecesVersion) KxOaCoreStream::WriteHierarchyOld(stream, m_hierarchy);
    WriteLights(stream);
    stream->WriteRealArray(m_lightSettings, 3);
    // A fixed zero word; the reader takes it and drops it, but its place must be kept.
    stream->WriteUInt32(0u);
    if (version < kPartitionStreamPiecesVersion) {
        int32_t number = 0;
        WriteFragmentList(stream, &number);
    }
    if (version <= kPartitionStreamNamesUntil) {
        stream->WriteKxUString(UserName());
        KxUString classText;
        GetClassUserName(&classText);
        stream->WriteKxUString(classText);
    }
    stream->WriteString8(m_creatorText);
    stream->WriteKind11Word(m_creatorVersion);
    if (version >= kPartitionStreamUnitVersion) {
        stream->WriteKind11Word(m_linearUnit);
        stream->WriteKind11Word(m_unitWord);
    }
    if (version >= kPartitionStreamDirectionsVersion) {
        PartitionStreamWriteVector(stream, upDirection);
        PartitionStreamWriteVector(stream, referenceDirection);
    }
    if (version >= kPartitionStreamSortVersion) {
        stream->WriteKind11Word(m_sortFlag);
        stream->WriteString8(m_sortLocale);
    }
    if (version >= kPartitionStreamMergedVersion) stream->WriteBoolWord(m_uniqueGeometryMerged != 0);
    if (version >= kPartitionStreamSourceNameVersion) stream->WriteKxUString(m_sourceFilename);
    if (version >= kPartitionStreamFrontVersion) PartitionStreamWriteVector(stream, frontDirection);
    if (version >= kPartitionStreamPlanExtentVersion) {
        stream->WriteRealArray(m_planExtent, 2);
        stream->WriteRealArray(m_planExtent + 2, 2);
    }
    if (version >= kPartitionStreamSchemaListVersion) {
        // The list follows only when the flag is true, so an invalid list costs one bool and its
        // contents are not stored.
        const bool valid = m_schemaListValid != 0;
        stream->WriteBool(&valid);
        if (valid) KxUSchemaStreamContext::WriteSchemaRefList(*stream, m_schemaList);
    }
}

void KxOaPartition::Read(KxUReadStream* stream) {
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    // The first partition read claims the context. Partitions nested in it then find the context
    // taken and are read in group form, which matches the choice made in Write.
    if (context && !context->partition) KxOaStreamContext::SetPartition(context, this);
    // What the partition held before goes first, so a read that fails later can't leave old
    // hierarchy or fragments beside new data.
    DiscardHierarchy();
    DiscardPending();
    m_fragmentsComplete = 0;
    const int32_t version = stream->dataVersion;
    m_plotMode = version >= kPartitionStreamPlotModeVersion ? stream->ReadKind11Word() : 0;
    if (version >= kPartitionStreamPiecesVersion && context && context->partition == this) {
        KxOaNode::Read(stream);
        if (!PartitionStreamIsSplit(*stream) && stream->error == 0) {
            ReadLogicalHierarchy(stream);
            ReadFragments(stream);
            ReadSpatialHierarchy(stream);
            if (version >= kPartitionStreamGuidStoreVersion) ReadGuidStore(stream);
        }
    } else {
        KxOaGroup::Read(stream);
    }
    // Skipped after an error, because the position in the stream can no longer be relied on.
    if (stream->error == 0) ReadRecordFields(stream);
}

void KxOaPartition::ReadRecordFields(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    const uint32_t kind = stream->ReadKind11Word();
    if (stream->error) return;
    // Kinds 0 to 2 are accepted. A larger one ends the record at once with error 16, and none of
    // the later fields is read.
    if (kind > kPartitionStreamLargestKind) {
        stream->SetError(16);
        return;
    }
    m_kind = kind;
    if (version < kPartitionStreamPiecesVersion) ReadHierarchyObject(stream);
    ReadLights(stream);
    stream->ReadRealArray(m_lightSettings, 3);
    stream->ReadUInt32();
    if (version < kPartitionStreamPiecesVersion && stream->error == 0) ReadFragmentList(stream);
    if (stream->error) return;
    // The user name is restored, but the stored class text is only read to get past it: the class
    // name is set to the fixed internal name instead.
    if (version >= 2 && version <= kPartitionStreamNamesUntil) {
        KxUString text;
        stream->ReadWideString(text);
        SetUserName(text.GetData());
        stream->ReadWideString(text);
        SetClassUserName(KxUName::ConstructInternalFirst("KxOaPartition", nullptr));
    }
    if (version >= kPartitionStreamCreatorVersion) {
        stream->ReadString(m_creatorText);
        m_creatorVersion = stream->ReadKind11Word();
    } else {
        // Streams without creator fields leave the text empty and use the stream's own version as
        // creator version, so a version 2 stream gives 2.
        m_creatorText.Assign(nullptr);
        m_creatorVersion = uint32_t(version);
    }
    // Set ahead of the gate so that a stream below 5 gives 0 and not whatever the object held
    // before.
    m_linearUnit = 0;
    if (version >= kPartitionStreamUnitVersion) {
        m_linearUnit = stream->ReadKind11Word();
        // This word is read only to keep the position; m_unitWord becomes 1 whatever was stored.
        stream->ReadKind11Word();
    }
    m_unitWord = 1;
    if (version >= kPartitionStreamDirectionsVersion) {
        PartitionStreamReadVector(stream, &upDirection);
        PartitionStreamReadVector(stream, &referenceDirection);
    }
    if (version >= kPartitionStreamSortVersion) {
        m_sortFlag = stream->ReadKind11Word();
        stream->ReadString(m_sortLocale);
    }
    if (version >= kPartitionStreamMergedVersion) m_uniqueGeometryMerged = stream->ReadBoolWord() == 1;
    if (version >= kPartitionStreamSourceNameVersion) stream->ReadWideString(m_sourceFilename);
    if (version >= kPartitionStreamFrontVersion) PartitionStreamReadVector(stream, &frontDirection);
    // The upgrade below walks the graph just read, so it must not start after a failed read.
    if (stream->error) return;
    if (version < kPartitionStreamCreatorVersion) {
        KxUDict visited;
        PartitionStreamUpgradeNode(this, &visited);
    }
    if (version >= kPartitionStreamPlanExtentVersion) {
        stream->ReadRealArray(m_planExtent, 2);
        stream->ReadRealArray(m_planExtent + 2, 2);
    }
    m_schemaList.Resize(0);
    m_schemaListValid = 0;
    if (version >= kPartitionStreamSchemaListVersion) {
        bool valid = false;
        stream->ReadBool(valid);
        if (valid && stream->error == 0) {
            KxUSchemaStreamContext::ReadSchemaRefList(*stream, m_schemaList);
            // The flag is set only once the whole list has been read, and on an error the list is
            // emptied, so a partial list is never taken for a valid one.
            m_schemaListValid = stream->error == 0;
            if (stream->error) m_schemaList.Resize(0);
        }
    }
}

void KxOaPartition::WriteLights(KxUWriteStream* stream) {
    KxUPtrVector<KxOaBase> lights;
    lights.Reserve(m_lights.GetLength());
    for (int32_t i = 0; i < m_lights.GetLength(); ++i) lights.PushBack(m_lights.GetAt(i));
    KxOaWriteNodeList(lights, stream);
}

// Reads into a local vector and checks every entry before touching m_lights. If one object is no
// light, the read fails with 24, the whole batch is released and the partition keeps the lights it
// had.
void KxOaPartition::ReadLights(KxUReadStream* stream) {
    KxUPtrVector<KxOaBase> read;
    if (!KxOaReadObjectVector(&read, stream)) return;
    for (int32_t i = 0; i < read.GetLength(); ++i) {
        if (!KxOaTypeIsKindOf(read.GetAt(i)->GetType(), KxOaLight::GetClassType())) {
            stream->SetError(24);
            KxOaReleaseObjectVector(&read);
            return;
        }
    }
    ReleaseLights();
    read.KxUVoidPtrVector::Swap(m_lights);
}

void KxOaPartition::WriteLogicalHierarchy(KxUWriteStream* stream, const KxOaPartitionPropsWriteChunk* props) {
    const int32_t version = stream->schemaVersion;
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    const bool split = PartitionStreamIsSplit(*stream);
    // Paging implies split, and split implies a context, so context may be used without a null
    // test wherever paging is true.
    const bool paging = split && props && version >= kPartitionStreamPropsCountsVersion;
    if (paging) {
        WritePropsCounts(stream, *props);
        context->paging = 1;
    }
    // The partition itself was stored in another chunk. Storing its object number here lets the
    // reader enter the partition under the same number, so that references to it from the graph
    // resolve.
    if (split) stream->WriteUInt32(uint32_t(stream->AddObject(this, KxOaGetStreamTypeOf(GetType()))));
    WriteChildren(stream);
    if (paging) context->paging = 0;
    if (version >= kPartitionStreamTreeWordVersion) stream->WriteBoolWord(GetFirstLink() != nullptr);
    if (!context) return;
    if (version >= kPartitionStreamNoPathListVersion) {
        KxOaStreamContext::SetPartition(context, this);
        context->pathIndexTable->NumberAll(stream);
    }
    if (version >= kPartitionStreamNumberedVersion) return;
    // Shapes up to 31 name their owner by its place among the leaves, which the reader lists
    // from the tree it builds, or at 28 from the path list written here.
    context->linkTable.Resize(0);
    // The order of this walk is part of the format at these versions; the reader must arrive at
    // the same positions.
    KxOaPartitionCollectLeafLinks(GetFirstLink(), &context->linkTable);
    if (version >= kPartitionStreamNoPathListVersion) return;
    stream->WriteInt32Value(context->linkTable.GetLength());
    KxOaPath path;
    for (int32_t i = 0; i < context->linkTable.GetLength() && stream->error == 0; ++i) {
        // Cleared on every turn, so a null leaf writes an empty path and the following paths keep
        // their positions.
        path.Clear();
        if (auto* leaf = static_cast<KxOaInstanceLink*>(context->linkTable[i]))
            KxOaLinkGetNodePath(leaf, &path, nullptr);
        path.Write(stream);
    }
}

// Reads the graph, checks its size, builds the instance links and fills the context's tables. The
// order matters: the tables are drawn from the links, and the links from the checked graph.
void KxOaPartition::ReadLogicalHierarchy(KxUReadStream* stream, KxOaPartitionPropsReadChunkImpl* props) {
    KxUPageOut::PageOutMemory(0, 0, nullptr);
    const int32_t version = stream->dataVersion;
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    const bool split = PartitionStreamIsSplit(*stream);
    const bool paging = split && props && version >= kPartitionStreamPropsCountsVersion;
    if (paging) {
        // The counts are read before the paging flag goes up, so a failure here leaves the context
        // unchanged.
        if (!ReadPropsCounts(stream, props)) return;
        context->paging = 1;
    }
    if (split) {
        const uint32_t number = stream->ReadUInt32();
        if (stream->error == 0) stream->AddObject(this, KxOaGetStreamTypeOf(GetType()), int32_t(number));
    }
    if (stream->error == 0) ReadChildren(stream);
    // Lowered before the error test, so that a failed read doesn't leave the flag set for later
    // users of the context.
    if (paging) context->paging = 0;
    if (stream->error) return;
    // Links are made per occurrence and not per node, so the graph is measured before the first
    // one is built; otherwise a small stream could exhaust memory.
    if (!PartitionStreamTreeWithinBound(this)) {
        stream->SetError(16);
        return;
    }
    // Version 28 has no tree word: the links are always built, because the stored paths are looked
    // up in them. Each lookup result is pushed as it comes, so list positions match the writer's.
    if (version < kPartitionStreamNoPathListVersion) {
        BuildInstanceLinks(nullptr, this, false);
        const int32_t count = stream->ReadCount();
        if (context) context->linkTable.Resize(0);
        KxOaPath path;
        for (int32_t i = 0; i < count && stream->error == 0; ++i) {
            path.Read(stream);
            if (context && stream->error == 0) context->linkTable.PushBack(FindGeometryLink(path));
        }
        return;
    }
    // Below 30 the tree is always built. The order of the two tests matters, since those streams
    // hold no word and reading one would eat the next field.
    const bool build = version < kPartitionStreamTreeWordVersion || stream->ReadBoolWord() == 1;
    if (stream->error) return;
    if (build) BuildInstanceLinksExceptNew(nullptr, this);
    if (!context) return;
    // Versions 29 to 31 store no list; the same leaf walk over the rebuilt tree gives the writer's
    // positions again.
    if (version < kPartitionStreamNumberedVersion) {
        context->linkTable.Resize(0);
        KxOaPartitionCollectLeafLinks(GetFirstLink(), &context->linkTable);
        return;
    }
    KxOaStreamContext::SetPartition(context, this);
    context->pathIndexTable->CollectAll(stream);
}

void KxOaPartition::WriteFragmentList(KxUWriteStream* stream, int32_t* number) {
    stream->WriteInt32Value(m_fragments.GetLength());
    for (int32_t i = 0; i < m_fragments.GetLength(); ++i)
        PartitionStreamWriteShape(stream, m_fragments.GetAt(i), number);
    stream->WriteBoolWord(m_fragmentsComplete != 0);
}

void KxOaPartition::WriteFragments(KxUWriteStream* stream) {
    int32_t number = 0;
    // In pieces form this is version 28 alone, whose own fragment list comes before the occurrence
    // shapes. Both share one counter: with 2 fragments, the first occurrence shape gets number 2.
    if (stream->schemaVersion <= kPartitionStreamPiecesVersion) WriteFragmentList(stream, &number);
    KxUPtrVector<KxOaCoreShape> shapes;
    PartitionStreamCollectShapes(this, &shapes);
    stream->WriteInt32Value(shapes.GetLength());
    for (int32_t i = 0; i < shapes.GetLength() && stream->error == 0; ++i)
        PartitionStreamWriteShape(stream, shapes.GetAt(i), &number);
}

// Appends count stored shapes to m_fragments and stops at the first error. Shapes already taken
// stay in the list, pinned.
void KxOaPartition::ReadStoredShapes(KxUReadStream* stream, int32_t count) {
    m_fragments.Reserve(m_fragments.GetLength() + std::min(count, kPartitionStreamReserveLimit));
    const int32_t type = KxOaCoreShapeGetStreamType();
    for (int32_t i = 0; i < count && stream->error == 0; ++i) {
        // Runs at shape 0, 5000, 10000 and so on, to hold memory down during a long list.
        if (i % kPartitionStreamPageOutEvery == 0) KxUPageOut::PageOutIfOverLimit();
        int32_t readType = -1;
        bool unknown = false;
        void* failed = nullptr;
        // Must be fetched before the read, while it is still the number the coming object will
        // get; the drop calls below need it.
        const int32_t number = stream->NextObjectNumber();
        void* object = stream->ReadObjectRefReporting(&readType, nullptr, &unknown, &failed);
        if (failed) KxOaDropUnclaimed(stream, number, failed, readType);
        // A null reference is skipped without error, so the list can end up shorter than count;
        // only an object of unknown type fails, with 24.
        if (!object) {
            if (unknown) stream->SetError(24);
            continue;
        }
        // Another kind of object defined here has nobody else to free it.
        if (readType != type) {
            stream->SetError(24);
            KxOaDropUnclaimed(stream, number, object, readType);
            return;
        }
        auto* shape = static_cast<KxOaCoreShape*>(object);
        // A shape listed twice would be freed twice with the fragments.
        if (shape->flags & KxOcBaseTraversable::ePinned) {
            stream->SetError(16);
            return;
        }
        // The pin marks the shape as held by the list. The duplicate test above relies on it, and
        // AdoptStoredHierarchy takes it off again.
        shape->flags |= KxOcBaseTraversable::ePinned;
        m_fragments.PushBack(shape);
    }
}

void KxOaPartition::ReadFragmentList(KxUReadStream* stream) {
    ReadStoredShapes(stream, stream->ReadCount());
    const uint32_t complete = stream->ReadBoolWord();
    // Only the word 1 means complete, and after an error the flag keeps its earlier value.
    if (stream->error == 0) m_fragmentsComplete = complete == 1;
}

void KxOaPartition::ReadFragments(KxUReadStream* stream) {
    KxUPageOut::PageOutMemory(0, 0, nullptr);
    DiscardPending();
    m_fragmentsComplete = 0;
    if (stream->dataVersion <= kPartitionStreamPiecesVersion) ReadFragmentList(stream);
    const int32_t count = stream->ReadCount();
    ReadStoredShapes(stream, count);
    // When no occurrence shapes are stored, the flag keeps what the version 28 list said, or 0 in
    // later versions.
    if (count != 0) m_fragmentsComplete = 1;
}

void KxOaPartition::WriteSpatialHierarchy(KxUWriteStream* stream) {
    auto* root = static_cast<KxOcBaseTraversable*>(m_hierarchy);
    // All three conditions must hold for the newer form. A null hierarchy fails the cast and so
    // takes the old form, as does a kind 2 partition whose hierarchy is of another class.
    if (stream->schemaVersion >= kPartitionStreamKindVersion && m_kind == 2 &&
        dynamic_cast<KxOcDynamicGroup*>(m_hierarchy))
        KxOaCoreStream::WriteHierarchy(stream, root);
    else
        KxOaCoreStream::WriteHierarchyOld(stream, root);
}

void KxOaPartition::ReadSpatialHierarchy(KxUReadStream* stream) {
    KxUPageOut::PageOutMemory(0, 0, nullptr);
    ReadHierarchyObject(stream);
}

// Both layouts meet here: below 28 the call comes from the record, from 28 on from the spatial
// hierarchy piece.
void KxOaPartition::ReadHierarchyObject(KxUReadStream* stream) {
    AdoptStoredHierarchy(stream, KxOaCoreStream::ReadHierarchy(stream));
}

// Takes over what was read. A traversable becomes the hierarchy and the fragment list is
// dissolved; null discards the pending fragments without an error; anything else is error 16 and
// discards them too.
void KxOaPartition::AdoptStoredHierarchy(KxUReadStream* stream, KxOcBaseTraversable* read) {
    auto* hierarchy = dynamic_cast<KxOcTraversable*>(read);
    if (read && !hierarchy) {
        stream->SetError(16);
        // A bare shape is a fragment, which the fragment list keeps.
        if (read->IsDisposable()) delete read;
    }
    if (!hierarchy) {
        DiscardPending();
        return;
    }
    SetHierarchy(hierarchy);
    // The fragments live in the hierarchy now; one it does not hold has no owner left.
    for (int32_t i = 0; i < m_fragments.GetLength(); ++i) {
        KxOaCoreShape* shape = m_fragments.GetAt(i);
        // The pin has to come off before the test, or the list's own hold would make every shape
        // look owned and the orphans would leak.
        shape->flags &= ~KxOcBaseTraversable::ePinned;
        if (shape->IsDisposable()) delete shape;
    }
    // Emptied without freeing: the remaining shapes belong to the hierarchy, and the others are
    // already deleted.
    m_fragments.Resize(0);
    m_fragmentsComplete = 0;
}

void KxOaPartition::WriteGuidStore(KxUWriteStream* stream) {
    stream->WriteBoolWord(m_guidStore != nullptr);
    if (m_guidStore) m_guidStore->Write(stream);
}

void KxOaPartition::ReadGuidStore(KxUReadStream* stream) {
    // Without a stored store, or if the word can't be read, the partition's present store is left
    // alone.
    if (stream->ReadBoolWord() != 1 || stream->error) return;
    auto* store = new KxOaGuidStore;
    // A reference of our own for the length of the read. After a failure the Release below gives
    // up the only one; after success the partition's hold keeps the store alive.
    store->AddRef();
    store->Read(stream);
    if (stream->error == 0) SetGuidStore(store);
    store->Release();
}
