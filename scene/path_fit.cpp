/*
 * Finds the path of nodes under a root link that stored entries describe, and writes such entries
 * and boxes for a path. Each entry read becomes a level and level 0 stands for the root, so paths
 * that share a beginning share levels. A run looks by bounding box, then by GUID if that is
 * enabled, then by trying children level by level, and keeps one best path with a score and a
 * state. Stream flags come first, then entries and boxes, before a run. The recorder afterwards
 * assigns the caller's keys to entry numbers and settles conflicts by score.
 */
#include "scene/path_fit.h"

#include <algorithm>
#include <new>
#include <typeinfo>
#include <utility>

#include "math/vector.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "scene/attribute.h"
#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/guid_node_index.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/name_attribute.h"
#include "scene/nat64_attribute.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "viewer/culling_hierarchy.h"

namespace {

constexpr int32_t kPathFitFirstOrder = 128;
constexpr int32_t kPathFitFirstMarks = 128;
// Caps only the room reserved before a key list is read; longer lists still load and grow as they
// are pushed.
constexpr int32_t kPathFitKeyReserve = 100;
// Lifts a perfect similarity of 1 to 1.001, the score that Evaluate tests for an exact result. A
// result scored without it stays at 1 and so ranks as approximate at best, provided the length
// epsilon is below the bonus.
constexpr double kPathFitBonus = 0.001;
constexpr double kPathFitBoxScore = 1.0005;

uintptr_t PathFitKey(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Room for count elements, doubling: a vector's own growth past its small sizes is linear.
template <typename Vector>
void PathFitReserve(Vector* vector, int32_t count) {
    if (count > vector->GetCapacity()) vector->Reserve(std::max(count, 2 * vector->GetCapacity()));
}

// Texts as the identity form compares them: null and empty are the same text.
bool PathFitTextEqual(const char16_t* a, const char16_t* b) {
    if (!a || !*a) return !b || !*b;
    return b && KxUWcsEqual(a, b);
}

// Adds the edge lengths instead of multiplying them, so a flat or line-shaped box still has a
// measure. An inverted box gives a negative sum.
double PathFitExtentSum(const KxLBox3f& box) {
    return (box.max.x - box.min.x) + (box.max.y - box.min.y) + (box.max.z - box.min.z);
}

void PathFitWriteBox(KxUWriteStream* stream, const KxLBox3f& box) {
    stream->WriteRealArray(&box.min.x, 3);
    stream->WriteRealArray(&box.max.x, 3);
}

void PathFitReadBox(KxUReadStream* stream, KxLBox3f* box) {
    stream->ReadRealArray(&box->min.x, 3);
    stream->ReadRealArray(&box->max.x, 3);
}

// A text field into a level's string, whose buffer is kept from one entry to the next.
void PathFitReadText(KxUReadStream* stream, uint32_t present, KxUString* text) {
    if (present) {
        stream->ReadWideString(*text);
    } else {
        // Levels are reused from one entry to the next, so an absent field must clear the text
        // that the previous entry left here.
        text->Assign(nullptr);
    }
}

// The fragment keys of a geometry occurrence: what each fragment's geometry reference holds.
uint32_t PathFitFragmentKey(KxOaCoreShape* shape) {
    KxOglGeomRef* reference = shape ? shape->GetGeometryRef() : nullptr;
    return reference ? KxOaCoreShape::EnsureChecksum(reference) : 0;
}

// The core shape a shape of the hierarchy is, if any. Nearly all are plain core shapes, which the
// exact type test finds without the cross cast that dominates the search's visit of each shape.
KxOaCoreShape* PathFitCoreShape(KxOcShape* shape) {
    if (!shape) return nullptr;
    if (typeid(*shape) == typeid(KxOaCoreShape)) return static_cast<KxOaCoreShape*>(shape);
    return dynamic_cast<KxOaCoreShape*>(shape);
}

// The first attribute of the kind whose extra byte is set.
KxOaAttribute* PathFitMarkedAttribute(KxOaNode* node, int32_t kind) {
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (attribute && attribute->GetExtraByte() && KxOaTypeIsKindOf(attribute->GetType(), kind))
            return attribute;
    }
    return nullptr;
}

// A partition's own GUID, which identifies the file it stands for: the first of its file GUIDs;
// none when that is null or the node is no partition.
const KxUGuid* PathFitOwnGuid(const KxOaNode* node) {
    if (!node || !node->IsPartition()) return nullptr;
    const KxUGuid& guid = static_cast<const KxOaPartition*>(node)->GetFileGuid(0);
    return guid.IsNull() ? nullptr : &guid;
}

}  // namespace

// Bits of the path flags that a stream of each schema can hold. 0xDF leaves out 0x20, 0x100 and
// 0x200; version 5 adds 0x100 and version 305 adds 0x200. Bit 0x20 is in none of the masks.
uint32_t KxOaPathFlagMaskForStream(const KxUWriteStream* stream) {
    if (stream->schemaVersion < 5) return 0xDF;
    if (stream->schemaVersion < 305) return 0x1DF;
    return 0x3DF;
}

// The test has no upper limit, so scores raised above 1 by the bonus pass as well.
bool KxOaPathFitIsNearOne(double score) {
    return score > 1 - KxLMathsLengthEpsilon();
}

// Divides the smaller extent sum by that of the box around both, so a difference in size and a
// difference in position both lower the result. A cube of edge 2 and one of edge 1 inside it give
// 3 / 6 = 0.5; two unit cubes three apart along x give 3 / 6 as well, the joint box being 4 by 1
// by 1.
double KxOaBox3fSimilarity(const KxLBox3f& a, const KxLBox3f& b) {
    KxLBox3f all = a;
    KxLBox3fExtendByBox(&all, &b);
    const double sum = PathFitExtentSum(all);
    if (sum != 0) return std::min(PathFitExtentSum(a), PathFitExtentSum(b)) / sum;
    // A joint extent of zero, as for two equal points, can't be divided by. The coordinates are
    // then compared exactly and the result is either 1 or 0.
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
                   a.max.y == b.max.y && a.max.z == b.max.z
               ? 1
               : 0;
}

KxOaPathFitLevel::~KxOaPathFitLevel() {
    KxUMemory::Free(order, size_t(orderCapacity) * sizeof(int32_t), alignof(int32_t));
}

// PushLevel moves levels into a larger array with this, handing buffers over without copying them.
// A field added to the level has to be added here too, or it falls back to its default whenever
// the array grows.
void KxOaPathFitLevel::Swap(KxOaPathFitLevel& other) {
    std::swap(flags, other.flags);
    std::swap(childIndex, other.childIndex);
    std::swap(typeId, other.typeId);
    classUserName.Swap(other.classUserName);
    userName.Swap(other.userName);
    nameText.Swap(other.nameText);
    std::swap(id, other.id);
    std::swap(guid, other.guid);
    std::swap(guidIndex, other.guidIndex);
    fragmentKeys.Swap(other.fragmentKeys);
    std::swap(writeIndex, other.writeIndex);
    std::swap(candidateIndex, other.candidateIndex);
    std::swap(matchedIndex, other.matchedIndex);
    indexPairs.Swap(other.indexPairs);
    std::swap(pairsMaxStored, other.pairsMaxStored);
    std::swap(passed, other.passed);
    boxCandidates.Swap(other.boxCandidates);
    guidCandidates.Swap(other.guidCandidates);
    std::swap(order, other.order);
    std::swap(orderCapacity, other.orderCapacity);
    std::swap(orderHead, other.orderHead);
    std::swap(orderTail, other.orderTail);
}

// Capacity doubles from its first size, so 300 children get room for 512. The buffer may move, so
// take the order pointer only after this call.
void KxOaPathFitLevel::ReserveOrder(int32_t count) {
    if (count <= orderCapacity) return;
    int32_t capacity = orderCapacity ? orderCapacity : kPathFitFirstOrder;
    while (capacity < count) capacity *= 2;
    // The order is rebuilt before every use, so nothing is kept.
    KxUMemory::Free(order, size_t(orderCapacity) * sizeof(int32_t), alignof(int32_t));
    order = static_cast<int32_t*>(KxUMemory::Alloc(size_t(capacity) * sizeof(int32_t), alignof(int32_t), 0));
    if (!order) throw std::bad_alloc();
    orderCapacity = capacity;
}

KxOaPathFit::KxOaPathFit() = default;

KxOaPathFit::KxOaPathFit(KxOaInstanceLink* root, int32_t mode, int32_t version, int32_t levelCapacity)
    : m_rootLink(root), m_mode(mode), m_partial((mode & 2) ? 1 : 0), m_version(version) {
    // When the root link sits below other links, the nodes above it and their joint transform are
    // kept. Stored paths and boxes start at the root, while the hierarchy and link lookups start
    // at the top, and these two values convert between them.
    if (root && root->parent) {
        KxOaLinkGetNodePath(root->parent, &m_above, nullptr);
        m_aboveCount = m_above.GetLength();
        KxOaPathComputeTransform(m_above, &m_aboveTransform, 0, m_aboveCount);
    }
    // The box search walks the static hierarchy of the top partition; dynamic ones and containers
    // have none to search.
    KxOaNode* top = root ? KxOaLinkGetRoot(root)->node : nullptr;
    if (top && top->IsPartition()) {
        const auto* partition = static_cast<const KxOaPartition*>(top);
        if (partition->GetKind() <= 1) m_traversalRoot = partition->GetHierarchy();
    }
    // At least one level is needed because PushLevel grows by doubling, which would never get away
    // from zero.
    m_levelCapacity = std::max(levelCapacity, 1);
    m_levels = static_cast<KxOaPathFitLevel*>(
        KxUMemory::Alloc(size_t(m_levelCapacity) * sizeof(KxOaPathFitLevel), alignof(KxOaPathFitLevel), 0));
    if (!m_levels) throw std::bad_alloc();
    // All slots are constructed at once, not just those in use. That lets PushLevel reuse a slot
    // together with its string and vector buffers, and it obliges the destructor to destroy the
    // full capacity rather than m_levelCount.
    for (int32_t i = 0; i < m_levelCapacity; ++i) new (&m_levels[i]) KxOaPathFitLevel;
    ReserveMarks(kPathFitFirstMarks);
}

KxOaPathFit::~KxOaPathFit() {
    for (int32_t i = 0; i < m_levelCapacity; ++i) m_levels[i].~KxOaPathFitLevel();
    KxUMemory::Free(m_levels, size_t(m_levelCapacity) * sizeof(KxOaPathFitLevel), alignof(KxOaPathFitLevel));
    KxUMemory::Free(m_marks, size_t(m_markCapacity), 1);
    // The dictionary holds the GUID indexes as plain pointers, so they have to be deleted here.
    // The type texts are also owned, and slots for types not met so far are null, which delete
    // accepts.
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_guidIndexes); it; KxUDictIter::NextMem(it))
        delete static_cast<KxOaGuidNodeIndex*>(it->Value());
    for (int32_t i = 0; i < m_typeTexts.GetLength(); ++i) delete m_typeTexts.GetAt(i);
}

KxOaNode* KxOaPathFit::GetRootNode() const {
    return m_rootLink ? m_rootLink->node : nullptr;
}

// The class user name every child tried is compared by, without building it per child: a node's
// own name is shared, and without one the text depends on the type alone.
const char16_t* KxOaPathFit::ClassUserText(KxOaNode* node) {
    if (const KxUName* name = node->GetClassName()) return name->GetUserName();
    const int32_t type = node->GetType();
    // A negative type can't index the cache, so the text is built in a scratch string and is good
    // only until the next such call. It isn't the scratch string GatherNodeIdentity uses for the
    // name text, so one identity can hold both.
    if (type < 0) {
        m_scratch[1].SetEmpty();
        node->GetClassUserName(&m_scratch[1]);
        return m_scratch[1].GetData();
    }
    if (type >= m_typeTexts.GetLength()) m_typeTexts.Resize(type + 1);
    KxUString*& text = m_typeTexts[type];
    if (!text) {
        text = new KxUString;
        node->GetClassUserName(text);
    }
    return text->GetData();
}

// The old marks are dropped when the buffer grows, since BuildTryOrder clears the range it needs
// after calling this.
void KxOaPathFit::ReserveMarks(int32_t count) {
    if (count <= m_markCapacity) return;
    int32_t capacity = m_markCapacity ? m_markCapacity : kPathFitFirstMarks;
    while (capacity < count) capacity *= 2;
    KxUMemory::Free(m_marks, size_t(m_markCapacity), 1);
    m_marks = static_cast<uint8_t*>(KxUMemory::Alloc(size_t(capacity), 1, 0));
    if (!m_marks) throw std::bad_alloc();
    m_markCapacity = capacity;
}

// Growing moves the whole array, so a level pointer or reference taken earlier must not be used
// after a push. The search itself pushes nothing and can hold references throughout.
KxOaPathFitLevel* KxOaPathFit::PushLevel() {
    if (m_levelCount == m_levelCapacity) {
        const int32_t capacity = m_levelCapacity * 2;
        auto* grown = static_cast<KxOaPathFitLevel*>(
            KxUMemory::Alloc(size_t(capacity) * sizeof(KxOaPathFitLevel), alignof(KxOaPathFitLevel), 0));
        if (!grown) throw std::bad_alloc();
        for (int32_t i = 0; i < capacity; ++i) new (&grown[i]) KxOaPathFitLevel;
        for (int32_t i = 0; i < m_levelCapacity; ++i) {
            grown[i].Swap(m_levels[i]);
            m_levels[i].~KxOaPathFitLevel();
        }
        KxUMemory::Free(m_levels, size_t(m_levelCapacity) * sizeof(KxOaPathFitLevel),
                        alignof(KxOaPathFitLevel));
        m_levels = grown;
        m_levelCapacity = capacity;
    }
    KxOaPathFitLevel* level = &m_levels[m_levelCount++];
    // The index pairs describe children of the entry that used this slot before, and the passed
    // child was tested against that entry. Both would mislead the search for the new one. Other
    // fields are left for the caller to fill.
    level->indexPairs.Resize(0);
    level->pairsMaxStored = INT32_MIN;
    level->passed = nullptr;
    return level;
}

// Drops the deepest levels while keeping their slots constructed. The remaining levels keep their
// index pairs, so the next path below the same entry profits from what earlier siblings matched.
void KxOaPathFit::TruncateLevels(int32_t count) {
    if (count < m_levelCount) m_levelCount = std::max(count, 0);
}

// Reads the flags that govern all entries and pushes level 0 for the root. It has to come before
// ReadEntry, which decides by these flags whether an entry carries its own, and expects its first
// entry to land on level 1.
void KxOaPathFit::ReadStreamFlags(KxUReadStream* stream) {
    m_pathFlags = stream->ReadKind12Word();
    KxOaPathFitLevel* level = PushLevel();
    level->flags = 0;
    level->writeIndex = 0;
}

// The fields are read in the order WriteEntry writes them. A field whose flag is clear takes up no
// room in the stream and gets a neutral value here, such as -1 for the child index.
void KxOaPathFit::ReadEntry(KxUReadStream* stream) {
    KxOaPathFitLevel* level = PushLevel();
    level->writeIndex = m_entryCounter++;
    // An entry carries its own flag word only if the stream's flags include optional fields,
    // because a node may lack some of those. Otherwise the stream's flags hold for the entry
    // unchanged.
    const uint32_t flags = (m_pathFlags & kKxOaPathOptionalMask) ? stream->ReadKind12Word() : m_pathFlags;
    level->flags = flags;
    level->childIndex = (flags & kKxOaPathChildIndex) ? stream->ReadInt32() : -1;
    level->typeId = (flags & kKxOaPathStreamType) ? stream->ReadInt32() : 0;
    PathFitReadText(stream, flags & kKxOaPathClassUserName, &level->classUserName);
    PathFitReadText(stream, flags & kKxOaPathUserName, &level->userName);
    level->guid = KxUGuid();
    level->guidIndex = 0;
    if (flags & kKxOaPathGuid) level->guid.Read(*stream);
    level->id = (flags & kKxOaPathId) ? stream->ReadUInt64() : 0;
    PathFitReadText(stream, flags & kKxOaPathNameText, &level->nameText);
    level->fragmentKeys.Resize(0);
    if (flags & kKxOaPathFragmentKeys) {
        const int32_t count = stream->ReadCount();
        // The count comes from the stream, so no more than 100 places are reserved on its word
        // alone. A count of 5000 starts with 100 and grows only as keys really arrive, and a read
        // error ends the loop.
        level->fragmentKeys.Reserve(std::min(count, kPathFitKeyReserve));
        for (int32_t i = 0; i < count && !stream->error; ++i) {
            const uint32_t key = stream->ReadUInt32();
            if (!stream->error) level->fragmentKeys.PushBack(int32_t(key));
        }
    }
    // Looked up last, because GetGuidPartition reads the flags and GUID of level 1, and for the
    // first entry that is the level being filled. The index stays 0 when there is no store.
    if (flags & kKxOaPathGuid) {
        KxOaNode* partition = GetGuidPartition();
        const KxOaGuidStore* store =
            partition ? static_cast<KxOaPartition*>(partition)->GetGuidStore() : nullptr;
        level->guidIndex = store ? store->IndexOf(level->guid) : 0;
    }
}

// The target box is in the space of the root. The hierarchy works in the space of the top, so a
// second copy is carried there by the transform of the nodes above the root.
void KxOaPathFit::ReadBoxes(KxUReadStream* stream) {
    if (m_pathFlags & kKxOaPathBox) {
        PathFitReadBox(stream, &m_targetBox);
        KxLBox3fTransformBy(&m_targetBox, &m_worldBox, &m_aboveTransform);
    }
    if (m_pathFlags & kKxOaPathOwnBox) PathFitReadBox(stream, &m_ownBox);
}

void KxOaPathFit::WriteStreamFlags(KxUWriteStream* stream, uint32_t flags) {
    stream->WriteKind12Word(flags);
}

// Returns the flags with the bit cleared for each requested value the node doesn't have. The
// pointers in the result refer to the node, the type texts or the scratch strings, so use one
// identity before gathering the next.
uint32_t KxOaPathFit::GatherNodeIdentity(uint32_t flags, KxOaNode* node, KxOaPathNodeIdentity* out) {
    *out = KxOaPathNodeIdentity();
    if (flags & kKxOaPathGuid) {
        // For a partition, the GUID of the file it stands for goes before the GUID of the node
        // itself. A null GUID counts as none.
        out->guid = PathFitOwnGuid(node);
        if (!out->guid) out->guid = node->GetGuid();
        if (!out->guid || out->guid->IsNull()) {
            out->guid = nullptr;
            flags &= ~uint32_t(kKxOaPathGuid);
        }
    }
    if (flags & kKxOaPathId) {
        KxOaAttribute* id = PathFitMarkedAttribute(node, KxOaNat64Attribute::GetClassType());
        if (id) {
            out->id = static_cast<KxOaNat64Attribute*>(id)->GetValue();
        } else {
            flags &= ~uint32_t(kKxOaPathId);
        }
    }
    if (flags & kKxOaPathNameText) {
        KxOaAttribute* name = PathFitMarkedAttribute(node, KxOaNameAttribute::GetClassType());
        if (name) {
            m_scratch[0].SetEmpty();
            name->GetUserName(&m_scratch[0]);
            out->nameText = m_scratch[0].GetData();
        } else {
            flags &= ~uint32_t(kKxOaPathNameText);
        }
    }
    if (flags & kKxOaPathUserName) {
        out->userName = node->UserName().GetData();
        if (!out->userName || !*out->userName) flags &= ~uint32_t(kKxOaPathUserName);
    }
    if (flags & kKxOaPathClassUserName) {
        out->classUserName = ClassUserText(node);
        if (!out->classUserName || !*out->classUserName) flags &= ~uint32_t(kKxOaPathClassUserName);
    }
    if ((flags & kKxOaPathFragmentKeys) && !node->IsGeometry()) flags &= ~uint32_t(kKxOaPathFragmentKeys);
    if (flags & kKxOaPathStreamType) out->typeId = KxOaGetStreamTypeOf(node->GetType());
    out->flags = flags;
    return flags;
}

// The flag word written is the node's own, with missing values taken out, so that ReadEntry knows
// which fields follow. The order of the fields must stay the same as there.
void KxOaPathFit::WriteEntry(KxUWriteStream* stream, uint32_t flags, KxOaNode* parent, KxOaNode* node,
                             int32_t* hint) {
    KxOaPathNodeIdentity identity;
    const uint32_t own = GatherNodeIdentity(flags, node, &identity);
    if (flags & kKxOaPathOptionalMask) stream->WriteKind12Word(own);
    if (own & kKxOaPathChildIndex) {
        int32_t found = -1;
        const auto* group = parent && parent->IsGroup() ? static_cast<KxOaGroup*>(parent) : nullptr;
        const int32_t count = group ? group->GetChildCount() : 0;
        // The search starts behind the child found last, which keeps writing siblings in order
        // linear and tells repeated children apart. If a node is both child 2 and child 5, the
        // first call finds 2 and sets the hint to 3, and the next finds 5. A node that isn't found
        // is written as -1.
        for (int32_t i = std::max(*hint, 0); i < count && found < 0; ++i)
            if (group->GetChild(i) == node) found = i;
        *hint = found >= 0 ? found + 1 : count;
        stream->WriteInt32Value(found);
    }
    if (own & kKxOaPathStreamType) stream->WriteInt32Value(identity.typeId);
    if (own & kKxOaPathClassUserName) stream->WriteWideString(identity.classUserName);
    if (own & kKxOaPathUserName) stream->WriteWideString(identity.userName);
    if (own & kKxOaPathGuid) identity.guid->Write(*stream);
    if (own & kKxOaPathId) stream->WriteUInt64(identity.id);
    if (own & kKxOaPathNameText) stream->WriteWideString(identity.nameText);
    if (own & kKxOaPathFragmentKeys) {
        const KxOaGeometryLink* link = KxOaLinkAsGeometry(node->GetFirstLink());
        // A geometry node without a geometry link still writes a count of 0, since the reader
        // expects a count whenever the flag is set.
        const int32_t count = link ? link->shapes.GetLength() : 0;
        stream->WriteInt32Value(count);
        for (int32_t i = 0; i < count; ++i) stream->WriteUInt32(PathFitFragmentKey(link->shapes.GetAt(i)));
    }
}

// The path box goes first and the box of the last node second, as ReadBoxes expects.
void KxOaPathFit::WriteBoxes(KxUWriteStream* stream, uint32_t flags, const KxOaPath& path) {
    KxLBox3f box;
    if (flags & kKxOaPathBox) {
        GetPathBox(path, stream->schemaVersion, &box);
        PathFitWriteBox(stream, box);
    }
    if (flags & kKxOaPathOwnBox) {
        if (path.IsEmpty()) {
            // An empty path has no node to measure, so an inverted box with its minimum above its
            // maximum stands for no extent.
            box = KxLBox3f{{1, 1, 1}, {0, 0, 0}};
        } else {
            path.GetLast()->GetTransformedBoundingBox(&box, 1);
        }
        PathFitWriteBox(stream, box);
    }
}

// Boxes are cached by link, and the version is not part of the key: the first version asked for a
// link decides the box that later calls get. A path for which no link is found is computed again
// each time.
void KxOaPathFit::GetPathBox(const KxOaPath& path, int32_t version, KxLBox3f* out) {
    KxOaInstanceLink* link = KxOaPathFindLink(path);
    if (const KxLBox3f* cached = link ? m_boxCache.Find(link) : nullptr) {
        *out = *cached;
        return;
    }
    ComputePathBox(path, version, out);
    if (link) m_boxCache.Store(link, *out);
}

void KxOaPathFit::ComputePathBox(const KxOaPath& path, int32_t version, KxLBox3f* out) {
    // Before version 69, a path whose first node has a single link without a parent takes its box
    // from the link. Stored boxes are compared with these results, so the version has to choose
    // the same way of computing.
    if (version < 69 && !path.IsEmpty()) {
        const KxOaInstanceLink* first = path.GetAt(0)->GetFirstLink();
        KxOaInstanceLink* link =
            first && !first->parent && !first->nextInstance ? KxOaPathFindLink(path) : nullptr;
        if (link) {
            KxOaLinkComputeBoundingBox(link, out, 0);
            return;
        }
    }
    KxOaPathComputeBoundingBox(path, out);
}

// Claimed links, cached boxes and index pairs are left alone, since they carry knowledge from one
// path to the next. The current path starts with the root node, which Descend expects to find as
// its last element.
void KxOaPathFit::Reset() {
    m_current.Clear();
    if (KxOaNode* root = GetRootNode()) m_current.Append(root);
    m_best.Clear();
    m_bestLeaf = nullptr;
    m_bestDepth = 0;
    m_bestScore = 0;
    m_nearOne = 0;
    m_state = kKxOaPathStateNotFound;
}

const KxOaPath& KxOaPathFit::Run(int32_t* state) {
    Reset();
    KxOaNode* root = GetRootNode();
    if (!root || m_levelCount == 0) {
        *state = m_state;
        return m_best;
    }
    const KxOaPathFitLevel& last = m_levels[m_levelCount - 1];
    // The box search needs a static hierarchy to walk, a stored box to compare with and fragment
    // keys on the last entry. If one is missing, the run goes on with GUIDs or the open search.
    if (root->IsPartition() && m_traversalRoot && m_boxSearch && (m_pathFlags & kKxOaPathBox) &&
        (last.flags & kKxOaPathFragmentKeys)) {
        // Confined to the target box, the walk tests most shapes by the boxes their leaves keep
        // and never loads those that miss it.
        SetRegion(m_worldBox);
        m_traversalRoot->Accept(this, 0, nullptr);
        ClearRegion();
        m_visited.Clear();
    }
    // The walk has found at least one leaf with matching keys and box, but its ancestors haven't
    // been compared with the entries. The descent now does that, limited to nodes the walk
    // collected and to paths of full length. The leaf's path is saved because Evaluate overwrites
    // m_best.
    if (m_state == kKxOaPathStateBox) {
        m_savedPath.Clear();
        m_savedPath.Assign(m_best);
        KxOaInstanceLink* leaf = m_bestLeaf;
        m_state = kKxOaPathStateNotFound;
        m_bestDepth = 0;
        m_bestScore = 0;
        const int32_t partial = m_partial;
        m_partial = 0;
        m_restricted = 1;
        m_strictGuid = 1;
        Descend(1);
        // The first pass also insists on matching GUIDs. Unless that gave an exact result, a
        // second pass without the demand continues from the best found so far.
        if (m_state != kKxOaPathStateExact) {
            m_strictGuid = 0;
            Descend(1);
        }
        m_partial = partial;
        if (m_state == kKxOaPathStateNotFound) {
            // No collected path agrees with the entries, so the leaf found by its box is the
            // answer. Claiming its link keeps later runs from taking it again, and the score of
            // only 0.001 lets a better match win the same key in the recorder.
            m_claimed.AddInt(PathFitKey(leaf), nullptr);
            m_best.Assign(m_savedPath);
            m_state = kKxOaPathStateBox;
            m_bestDepth = m_best.GetLength();
            m_bestScore = kPathFitBonus;
        }
    }
    for (int32_t i = 0; i < m_levelCount; ++i)
        if (!m_levels[i].boxCandidates.IsEmpty()) m_levels[i].boxCandidates.Resize(0);
    // Does nothing once a result exists, since ResolveByGuid starts only from the state not found.
    if (m_guidResolution) ResolveByGuid(m_levelCount - 1);
    if (m_state == kKxOaPathStateNotFound) {
        m_restricted = 0;
        m_strictGuid = 0;
        Descend(1);
    }
    // Mode bit 1 turns an ambiguous result into not found. Only the state changes and m_best keeps
    // its path, so callers have to go by the state.
    if (m_state == kKxOaPathStateAmbiguous && (m_mode & 1)) m_state = kKxOaPathStateNotFound;
    // Box and GUID results don't pass through Evaluate, so the matched indices of their levels
    // don't belong to this path and must not be recorded.
    if (m_state == kKxOaPathStateExact || m_state == kKxOaPathStateApproximate ||
        m_state == kKxOaPathStateAmbiguous)
        RecordIndexPairs();
    *state = m_state;
    return m_best;
}

// Pairs lie flat in the vector as stored index, then matched index, at the level of the parent.
// Stored child 4 found as child 6 appends 4, 6 there. An ambiguous result may add a pair but
// doesn't replace one.
void KxOaPathFit::RecordIndexPairs() {
    const bool update = m_state == kKxOaPathStateExact || m_state == kKxOaPathStateApproximate;
    for (int32_t i = 1; i < m_bestDepth && i < m_levelCount; ++i) {
        KxUIntVector& pairs = m_levels[i - 1].indexPairs;
        const int32_t stored = m_levels[i].childIndex;
        const int32_t matched = m_levels[i].matchedIndex;
        int32_t at = -1;
        // Siblings come in stored order: a stored index is mostly new and above all the others, or
        // the last one seen (the paths below one entry). A stored index has one pair at most.
        if (stored <= m_levels[i - 1].pairsMaxStored)
            for (int32_t p = pairs.GetLength() - 2; p >= 0 && at < 0; p -= 2)
                if (pairs.GetAt(p) == stored) at = p;
        if (at < 0) {
            pairs.PushBack(stored);
            pairs.PushBack(matched);
            m_levels[i - 1].pairsMaxStored = std::max(m_levels[i - 1].pairsMaxStored, stored);
        } else if (update) {
            pairs[at + 1] = matched;
        }
    }
}

KxOaInstanceLink* KxOaPathFit::Next(int32_t* state) {
    Run(state);
    return GetResultLink();
}

// The best path begins at the root node, while a link lookup needs the path from the top. If there
// are nodes above the root they are put in front, which overwrites the scratch path.
KxOaInstanceLink* KxOaPathFit::GetResultLink() {
    if (m_best.IsEmpty()) return nullptr;
    if (!m_rootLink || !m_rootLink->parent) return KxOaPathFindLink(m_best);
    m_scratchPath.Assign(m_above);
    for (int32_t i = 0; i < m_best.GetLength(); ++i) m_scratchPath.Append(m_best.GetAt(i));
    return KxOaPathFindLink(m_scratchPath);
}

// Looks up one level by its GUID alone, without box or child search, so the state is either not
// found or GUID. The reset is required because ResolveByGuid refuses to start once there is a
// result.
KxOaInstanceLink* KxOaPathFit::ResolveLevel(int32_t level, int32_t* state) {
    Reset();
    ResolveByGuid(level);
    *state = m_state;
    return GetResultLink();
}

// Matches the entry at this row against the children of the last node in m_current. A return of 1
// means an exact result and ends the search at all rows; 0 means the caller goes on with its next
// child.
int32_t KxOaPathFit::Descend(int32_t row) {
    if (row == m_levelCount) return Evaluate(row);
    KxOaNode* last = m_current.GetLast();
    if (last && last->IsGroup()) {
        auto* group = static_cast<KxOaGroup*>(last);
        const int32_t n = group->GetChildCount();
        KxOaPathFitLevel* level = &m_levels[row];
        const int32_t t = level->childIndex;
        const KxUIntVector& pairs = m_levels[row - 1].indexPairs;
        int32_t tried[2];
        int32_t triedCount = 0;
        if (m_pathFlags & kKxOaPathChildIndex) {
            int32_t predicted = t;
            if (!pairs.IsEmpty()) {
                const int32_t lastStored = pairs.GetAt(pairs.GetLength() - 2);
                const int32_t lastMatched = pairs.GetAt(pairs.GetLength() - 1);
                // Assumes the shift seen at the last matched sibling still holds. If stored child
                // 4 was found at 6, stored child 5 is tried at 7 first. The sum is taken in 64
                // bits because stored indices can be any value.
                predicted = int32_t(int64_t(lastMatched) + t - lastStored);
                if (predicted >= 0 && predicted < n) {
                    tried[triedCount++] = predicted;
                    if (TryChild(group, row, predicted)) return 1;
                }
            }
            // The stored index is the second guess. Both guesses come before the try order is
            // built, as building it touches every child and is wasted if a guess leads to an exact
            // result.
            if ((pairs.IsEmpty() || predicted != t) && t >= 0 && t < n) {
                tried[triedCount++] = t;
                if (TryChild(group, row, t)) return 1;
            }
        }
        // The indices already tried are placed at the front of the order, which is why the loop
        // below starts at triedCount and tries none of them twice.
        BuildTryOrder(level, pairs, n, tried, triedCount);
        // The order is read afresh at every step: a deeper row never touches this level's array.
        for (int32_t p = triedCount; p < level->orderHead; ++p)
            if (TryChild(group, row, level->order[p])) return 1;
        for (int32_t p = level->orderTail; p < n; ++p)
            if (TryChild(group, row, level->order[p])) return 1;
    }
    // With partial results allowed, the path down to here counts as a shorter answer. The return
    // value is ignored on purpose, even for an exact one, because a sibling branch may still reach
    // deeper and Evaluate prefers depth.
    if (m_partial && row > 1) Evaluate(row);
    return 0;
}

// Fills the order with each child index exactly once: likely ones from the front, children taken
// by other stored indices from the back. With 10 children, pairs 2 to 3 and 6 to 8, stored index 4
// and guesses 6 and 4 already tried, the order is 6, 4, 5, 7, 0, 1, 2, 9, 8, 3.
void KxOaPathFit::BuildTryOrder(KxOaPathFitLevel* level, const KxUIntVector& pairs, int32_t n,
                                const int32_t* tried, int32_t triedCount) {
    level->ReserveOrder(n);
    ReserveMarks(n);
    // All rows share the marks. That works because they are needed only while an order is built,
    // never across the descent into a child.
    std::fill(m_marks, m_marks + n, uint8_t(0));
    int32_t* order = level->order;
    int32_t head = 0;
    int32_t tail = n;
    auto add = [&](int64_t index) {
        if (index < 0 || index >= n || m_marks[index]) return;
        m_marks[index] = 1;
        order[head++] = int32_t(index);
    };
    if (m_pathFlags & kKxOaPathChildIndex) {
        const int32_t t = level->childIndex;
        for (int32_t i = 0; i < triedCount; ++i) add(tried[i]);
        int32_t lower = -1;
        int32_t upper = -1;
        for (int32_t p = 0; p < pairs.GetLength(); p += 2) {
            const int32_t stored = pairs.GetAt(p);
            // Finds the pairs whose stored indices lie closest to t on either side. Both variables
            // are positions in the pair vector, with -1 for none, not stored indices.
            if (stored <= t && (lower < 0 || stored > pairs.GetAt(lower))) lower = p;
            if (stored > t && (upper < 0 || stored < pairs.GetAt(upper))) upper = p;
            // Children already matched to other stored indices go last.
            const int32_t matched = pairs.GetAt(p + 1);
            if (stored != t && matched >= 0 && matched < n && !m_marks[matched]) {
                m_marks[matched] = 1;
                order[--tail] = matched;
            }
        }
        // This stored index was matched before, as happens when several paths run through one
        // entry, so the same child comes next.
        if (lower >= 0 && pairs.GetAt(lower) == t) {
            add(pairs.GetAt(lower + 1));
        } else {
            const int64_t m = lower >= 0 ? pairs.GetAt(lower) : 0;
            const int64_t l = lower >= 0 ? pairs.GetAt(lower + 1) : 0;
            const int64_t h = upper >= 0 ? pairs.GetAt(upper) : 0;
            const int64_t e = upper >= 0 ? pairs.GetAt(upper + 1) : n;
            // Applies the shift of each neighbour, then goes through the gap between their matched
            // children. With t = 4 and pairs 2 to 3 and 6 to 8, the neighbours suggest 4 + 3 - 2 =
            // 5 and 4 + 8 - 6 = 6, and the gap runs from 4 to 7.
            if (lower >= 0) add(t + l - m);
            if (upper >= 0) add(t + e - h);
            for (int64_t i = std::max<int64_t>(l + 1, 0); i < e && i < n; ++i) add(i);
        }
        add(t);
    }
    // Picks up whatever is still unmarked, after which head and tail meet and no slot of the order
    // is left unset.
    for (int32_t i = 0; i < n; ++i) add(i);
    level->orderHead = head;
    level->orderTail = tail;
}

int32_t KxOaPathFit::TryChild(KxOaGroup* group, int32_t row, int32_t index) {
    KxOaPathFitLevel& level = m_levels[row];
    // Noted before going deeper, because CopyMatchedIndices reads the indices of the whole current
    // path when Evaluate accepts it.
    level.candidateIndex = index;
    KxOaNode* child = group->GetChild(index);
    if (!child) return 0;
    // In the restricted search, only nodes that VisitShape collected for this very level are let
    // through.
    if (m_restricted && level.boxCandidates.IndexOf(child) < 0) return 0;
    // Outside the strict-GUID search the tests depend on the entry and the child alone, and the
    // paths of a map that share an entry try the same child for it one after the other.
    if (m_strictGuid || child != level.passed) {
        if (!IdentityMatches(level, child)) return 0;
        if (!m_strictGuid) level.passed = child;
    }
    m_current.Append(child);
    if (Descend(row + 1)) return 1;
    // Takes the child off again so the next sibling starts from the same parent. After an exact
    // result the path is left as it is, and Reset clears it before the next run.
    m_current.SetLength(m_current.GetLength() - 1);
    return 0;
}

bool KxOaPathFit::IdentityMatches(const KxOaPathFitLevel& level, KxOaNode* child) {
    uint32_t wanted = level.flags;
    KxOaPathNodeIdentity identity;
    uint32_t available = GatherNodeIdentity(m_pathFlags & wanted, child, &identity);
    // For a partition with a stored type, the type decides and the class name is left out on both
    // sides, so a differing name doesn't rule it out.
    if (child->IsPartition() && (wanted & kKxOaPathStreamType)) {
        wanted &= ~uint32_t(kKxOaPathClassUserName);
        available &= ~uint32_t(kKxOaPathClassUserName);
    }
    // Compares places in the GUID store rather than the GUIDs. A child without a GUID isn't
    // refused here.
    if (m_strictGuid) {
        const KxUGuid* guid = identity.guid ? identity.guid : child->GetGuid();
        if (guid && !guid->IsNull() && child->GetStoreIndex() != level.guidIndex) return false;
    }
    // An optional value the entry has but the child lacks is a mismatch. An entry with a user
    // name, for example, refuses a child without one.
    if ((wanted & kKxOaPathOptionalMask & ~available) != 0) return false;
    if ((wanted & kKxOaPathStreamType) && identity.typeId != level.typeId) return false;
    if ((wanted & kKxOaPathClassUserName) &&
        !PathFitTextEqual(identity.classUserName, level.classUserName.GetData()))
        return false;
    if ((wanted & kKxOaPathUserName) && !PathFitTextEqual(identity.userName, level.userName.GetData()))
        return false;
    // A differing GUID refuses a child only in the strict search, when the GUID is all the entry
    // has, or when the child stands for a file. Otherwise a child that agrees in the other fields
    // passes despite its GUID.
    if ((wanted & kKxOaPathGuid) && (m_strictGuid || wanted == kKxOaPathGuid || PathFitOwnGuid(child)) &&
        !identity.guid->Equals(level.guid))
        return false;
    if ((wanted & kKxOaPathId) && identity.id != level.id) return false;
    return !(wanted & kKxOaPathNameText) || PathFitTextEqual(identity.nameText, level.nameText.GetData());
}

// Candidate indices change with every child tried, so those of the best path are copied while they
// are still valid. Level 0 is the root, which has no child index.
void KxOaPathFit::CopyMatchedIndices(int32_t depth) {
    for (int32_t i = 1; i < depth && i < m_levelCount; ++i)
        m_levels[i].matchedIndex = m_levels[i].candidateIndex;
}

// Compares the current path of depth nodes with the best so far. A deeper path beats a shorter one
// whatever the scores; at equal depth the score decides, and a rival usually makes the result
// ambiguous. Returns 1 only for an exact result, which stops the search.
int32_t KxOaPathFit::Evaluate(int32_t depth) {
    const double s = Score(m_current, depth - 1);
    const bool near = KxOaPathFitIsNearOne(s);
    const bool exact = s > 1.001 - KxLMathsLengthEpsilon();
    if (m_state != kKxOaPathStateNotFound && m_bestDepth > depth) return 0;
    if (m_state != kKxOaPathStateNotFound && m_bestDepth == depth) {
        // A first match near one is not put in doubt by a clearly poorer rival: after 1.0, a 0.8
        // leaves the state approximate. A second one near one in the open search goes on and makes
        // the result ambiguous.
        if (m_state == kKxOaPathStateApproximate && m_nearOne && s <= m_bestScore && (m_restricted || !near))
            return 0;
        m_state = kKxOaPathStateAmbiguous;
        if (s <= m_bestScore) return 0;
        CopyMatchedIndices(depth);
        m_best.Assign(m_current);
        m_bestScore = s;
        if (exact) {
            m_state = kKxOaPathStateExact;
            return 1;
        }
        // A score near one that beats a best that was not is distinct enough to count as
        // approximate again, as when 1.0 follows 0.8.
        if (!m_nearOne && !m_restricted && near) m_state = kKxOaPathStateApproximate;
        return 0;
    }
    // Reached by the first path found or by one deeper than the best, so the old result is
    // replaced without comparing scores.
    m_best.Assign(m_current);
    m_bestDepth = depth;
    CopyMatchedIndices(depth);
    m_state = kKxOaPathStateApproximate;
    m_bestScore = s;
    m_nearOne = 0;
    if (exact) {
        m_state = kKxOaPathStateExact;
        return 1;
    }
    m_nearOne = !m_restricted && near ? 1 : 0;
    return 0;
}

double KxOaPathFit::Score(const KxOaPath& path, int32_t level) {
    const bool keys = level >= 0 && level < m_levelCount && (m_levels[level].flags & kKxOaPathFragmentKeys);
    // IdentityMatches doesn't compare fragment keys; only VisitShape does. An open search for an
    // entry with keys therefore gets no bonus, while a restricted one, whose candidates passed the
    // key test, does.
    const double bonus = !m_restricted && keys ? 0 : kPathFitBonus;
    KxLBox3f box;
    if (m_pathFlags & kKxOaPathBox) {
        GetPathBox(path, m_version, &box);
        return KxOaBox3fSimilarity(box, m_targetBox) + bonus;
    }
    if (m_pathFlags & kKxOaPathOwnBox) {
        path.GetLast()->GetTransformedBoundingBox(&box, 1);
        return KxOaBox3fSimilarity(box, m_ownBox) + bonus;
    }
    // Without a stored box there is nothing to compare, so a path that passed the identity tests
    // scores 1.001 and the first full match ends the search.
    return 1 + bonus;
}

// Returns 1 for a part of the hierarchy that lies clear of the target box, since no shape in it
// could match.
int32_t KxOaPathFit::PruneNode(KxOcTraversable* node) {
    KxLBox3f box;
    node->GetNodeBounds(&box);
    return KxLBox3fOverlaps(&box, &m_worldBox) ? 0 : 1;
}

void KxOaPathFit::VisitShape(KxOcShape* shape) {
    KxOaCoreShape* core = PathFitCoreShape(shape);
    if (!core) return;
    const KxOaPathFitLevel& last = m_levels[m_levelCount - 1];
    // For a path of one fragment the shape's own key turns nearly every shape away before its link
    // and node are read: a shape is listed by the link it names, so a link of one fragment that
    // passes the key test below has this shape as that fragment.
    if (last.fragmentKeys.GetLength() == 1 &&
        uint32_t(last.fragmentKeys.GetAt(0)) != PathFitFragmentKey(core))
        return;
    KxOaGeometryLink* link = KxOaLinkAsGeometry(core->link);
    if (!link) return;
    // The keys first: they turn nearly every shape away, and like the root test they depend on
    // the link alone, so a link they refuse is refused again at its next fragment.
    const int32_t fragments = link->shapes.GetLength();
    if (last.fragmentKeys.GetLength() != fragments) return;
    for (int32_t i = 0; i < fragments; ++i)
        if (uint32_t(last.fragmentKeys.GetAt(i)) != PathFitFragmentKey(link->shapes.GetAt(i))) return;
    // The walk meets a link once for each of its fragments. Remembering links of two or more keeps
    // the costlier tests below, and the candidate lists, to a single pass per link.
    if (fragments >= 2 && !m_visited.AddInt(PathFitKey(link), nullptr)) return;
    // The hierarchy covers the whole top partition, so it also yields shapes outside the root
    // link.
    if (!KxOaLinkIsAncestorOrSelf(m_rootLink, link)) return;
    KxLBox3f box;
    shape->GetBounds(&box);
    if (!KxLBox3fOverlaps(&box, &m_worldBox)) return;
    KxOaLinkGetNodePath(link, &m_scratchPath, nullptr);
    const int32_t length = m_scratchPath.GetLength();
    // The target box is in the root's space. With nodes above the root, their transforms must stay
    // out of the leaf's box, so it is built from the transforms starting at the root instead of
    // the cached path box.
    if (m_aboveCount == 0) {
        GetPathBox(m_scratchPath, m_version, &box);
    } else {
        KxLBox3f own;
        m_scratchPath.GetLast()->GetBoundingBox(&own, 0);
        KxLTransform3f transform;
        KxOaPathComputeTransform(m_scratchPath, &transform, m_aboveCount, length);
        KxLBox3fTransformBy(&own, &box, &transform);
    }
    if (!KxOaPathFitIsNearOne(KxOaBox3fSimilarity(box, m_targetBox))) return;
    if (m_claimed.FindIntSlot(PathFitKey(link))) return;
    // Only a path with as many nodes as there are levels can supply candidates. With two nodes
    // above, the root is at position 2, so position 3 belongs to level 1.
    if (length == m_levelCount + m_aboveCount)
        for (int32_t k = m_aboveCount + 1; k < length; ++k)
            m_levels[k - m_aboveCount].boxCandidates.PushBack(m_scratchPath.GetAt(k));
    // The first matching leaf supplies the box result. Later ones have added their candidates
    // above and don't replace it.
    if (m_state == kKxOaPathStateBox) return;
    m_best.CopyRange(m_scratchPath, m_aboveCount, 0);
    m_bestDepth = m_best.GetLength();
    m_bestScore = kPathFitBoxScore;
    m_state = kKxOaPathStateBox;
    m_bestLeaf = link;
}

// Returns null or a partition, which the callers' casts depend on: a child is chosen only if it
// has a file GUID, and PathFitOwnGuid gives one for partitions alone.
KxOaNode* KxOaPathFit::GetGuidPartition() {
    KxOaNode* root = GetRootNode();
    if (!root || !root->IsPartition()) return nullptr;
    if (static_cast<KxOaPartition*>(root)->GetGuidStore() || m_levelCount < 2) return root;
    // Without a store of its own, the GUIDs are those of the file the path enters first.
    const KxOaPathFitLevel& entered = m_levels[1];
    if (!(entered.flags & kKxOaPathGuid) || entered.guid.IsNull()) return root;
    // The choice is remembered by the number of the first entry, so the root's children are
    // searched again only when a path enters through a different one. If no child has the GUID,
    // the root remains the answer.
    if (m_guidPartitionEntry != entered.writeIndex) {
        m_guidPartitionEntry = entered.writeIndex;
        m_guidPartition = root;
        for (KxOaInstanceLink* child = m_rootLink->firstChild; child; child = child->nextSibling) {
            const KxUGuid* own = PathFitOwnGuid(child->node);
            if (own && own->Equals(entered.guid)) {
                m_guidPartition = child->node;
                break;
            }
        }
    }
    return m_guidPartition;
}

// The index is built when a partition is first asked for and kept for later paths. The fit owns it
// and deletes it in its destructor.
KxOaGuidNodeIndex* KxOaPathFit::GetGuidNodeIndex(KxOaPartition* partition) {
    void** slot = m_guidIndexes.SlotOfInt(PathFitKey(partition));
    if (!*slot) {
        auto* index = new KxOaGuidNodeIndex;
        index->Build(partition);
        *slot = index;
    }
    return static_cast<KxOaGuidNodeIndex*>(*slot);
}

void KxOaPathFit::CollectGuidCandidates(int32_t level) {
    KxOaPathFitLevel& record = m_levels[level];
    if (!(m_pathFlags & kKxOaPathGuid) || !(record.flags & kKxOaPathGuid)) return;
    auto* partition = static_cast<KxOaPartition*>(GetGuidPartition());
    const KxOaGuidStore* store = partition ? partition->GetGuidStore() : nullptr;
    if (!store) return;
    int32_t count = 0;
    KxOaNode* const* nodes = GetGuidNodeIndex(partition)->GetList(store->IndexOf(record.guid), &count);
    for (int32_t i = 0; i < count; ++i) {
        // One candidate for each place the node is used, so a node with three links gives three.
        // DisambiguateGuidCandidates then chooses among them.
        for (KxOaInstanceLink* link = nodes[i]->GetFirstLink(); link; link = link->nextInstance) {
            auto* candidate = static_cast<KxOaPathGuidCandidate*>(m_candidatePool.Alloc());
            if (!candidate) return;
            *candidate = KxOaPathGuidCandidate{nodes[i], link, 0};
            record.guidCandidates.PushBack(candidate);
        }
    }
}

void KxOaPathFit::ClearGuidCandidates(int32_t level) {
    KxUPtrVector<KxOaPathGuidCandidate>& candidates = m_levels[level].guidCandidates;
    if (candidates.IsEmpty()) return;
    // Candidates belong to the pool, so each is handed back before the vector forgets it.
    for (int32_t i = 0; i < candidates.GetLength(); ++i) m_candidatePool.Free(candidates.GetAt(i));
    candidates.Resize(0);
}

// A single candidate is the answer as it stands, and several are narrowed down by the GUIDs of the
// levels above. If that leaves none or more than one, the state stays not found and Run continues
// with the open search.
void KxOaPathFit::ResolveByGuid(int32_t level) {
    if (m_state != kKxOaPathStateNotFound || level < 0 || level >= m_levelCount) return;
    // Candidates are collected only from a map that carries GUIDs.
    if (!(m_pathFlags & kKxOaPathGuid)) return;
    CollectGuidCandidates(level);
    const KxUPtrVector<KxOaPathGuidCandidate>& candidates = m_levels[level].guidCandidates;
    KxOaInstanceLink* found = nullptr;
    if (candidates.GetLength() == 1) {
        found = candidates.GetAt(0)->link;
    } else if (candidates.GetLength() > 1) {
        found = DisambiguateGuidCandidates(level);
    }
    if (found) {
        m_state = kKxOaPathStateGuid;
        KxOaLinkGetNodePath(found, &m_best, GetRootNode());
        m_bestDepth = m_best.GetLength();
    }
    for (int32_t i = 0; i <= level; ++i) ClearGuidCandidates(i);
}

// Goes from the given level towards the root and drops candidates for which the level's GUID isn't
// found along their link. It stops once fewer than two are left, so levels further up aren't
// checked then. Null means that no single candidate remained.
KxOaInstanceLink* KxOaPathFit::DisambiguateGuidCandidates(int32_t level) {
    KxUPtrVector<KxOaPathGuidCandidate>& candidates = m_levels[level].guidCandidates;
    for (int32_t i = level; i >= 1 && candidates.GetLength() >= 2; --i) {
        const KxOaPathFitLevel& record = m_levels[i];
        if (!(record.flags & kKxOaPathGuid)) continue;
        // Runs backwards so that erasing a candidate doesn't move those still to be checked.
        for (int32_t c = candidates.GetLength() - 1; c >= 0; --c) {
            KxOaPathGuidCandidate* candidate = candidates.GetAt(c);
            const int32_t distance = KxOaLinkFindGuidDepth(record.guid, candidate->link, candidate->distance);
            if (distance >= 0) {
                // Keeps the place of this hit, from which the lookup for the next level up
                // continues.
                candidate->distance = distance;
                continue;
            }
            m_candidatePool.Free(candidate);
            candidates.EraseAt(c);
        }
    }
    return candidates.GetLength() == 1 ? candidates.GetAt(0)->link : nullptr;
}

// Walks from the deepest entry upwards, following the key to its parent at each step, and files
// each key under its entry number. It must run while the levels still describe the path just
// searched.
void KxOaPathFitRecorder::Record(const KxOaPathFit& fit, void* key, int32_t state, int32_t levels) {
    const int32_t top = std::min(levels, fit.GetLevelCount()) - 1;
    // A box or GUID result speaks for the last node only, as the levels above weren't matched one
    // by one. Other states record the ancestors down from level 1 too.
    const int32_t first = state == kKxOaPathStateBox || state == kKxOaPathStateGuid ? top : 1;
    const double score = fit.GetBestScore();
    for (int32_t i = top; i >= first && key; --i, key = m_parentOf(key)) {
        const int32_t number = fit.GetLevel(i).writeIndex;
        if (number < 0) continue;
        if (m_entries->GetLength() <= number) {
            // The keys, scores and states are parallel vectors indexed by entry number, so they
            // are enlarged together and padded with empty entries up to the new number.
            PathFitReserve(m_entries, number + 1);
            PathFitReserve(&scores, number + 1);
            PathFitReserve(m_states, number + 1);
        }
        while (m_entries->GetLength() <= number) {
            m_entries->PushBack(nullptr);
            scores.PushBack(0);
            m_states->PushBack(kKxOaPathStateNotFound);
        }
        // An entry that already has a key keeps it, unless the new result is approximate.
        if (m_entries->GetAt(number) && state != kKxOaPathStateApproximate) continue;
        bool inserted = false;
        int32_t* slot = numbers.Insert(key, &inserted);
        if (!inserted) {
            const int32_t other = *slot;
            if (other != number) {
                // A key belongs to one entry at a time. If another entry holds it, the higher
                // score wins and a tie leaves it where it is. A box result at 0.001 thus gives way
                // to an exact one at 1.001, and the losing entry goes back to not found.
                if (score <= scores.GetAt(other)) continue;
                (*m_entries)[other] = nullptr;
                (*m_states)[other] = kKxOaPathStateNotFound;
            }
        }
        (*m_entries)[number] = key;
        scores[number] = score;
        (*m_states)[number] = state;
        *slot = number;
    }
}
