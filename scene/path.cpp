/*
 * Resolves a list of nodes, ordered from ancestor to descendant, to the instance link where that
 * chain occurs, and reads, writes and measures such lists. A lookup either climbs from the links
 * of the last node or walks down from the link of the first; both need the first node to occur
 * exactly once. Transforms, boxes and attributes are gathered from the nodes themselves, without
 * links. A path keeps plain pointers and owns no reference to its nodes once a read has finished.
 * KxOaBasePath::Init must run before path objects are streamed, because it registers the type that
 * reading and writing them use.
 */
#include "scene/path.h"

#include <algorithm>
#include <new>
#include <vector>

#include "math/box.h"
#include "math/transform.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "scene/attribute.h"
#include "scene/base.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/object_io.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "storage/guid.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_path_component;
// Zero while the type is not registered; KxOaReadPathObject compares the type it found with this
// value.
int32_t g_streamType = 0;

// Limits what a count taken from the stream can reserve up front; a longer list still grows as its
// nodes are pushed.
constexpr int32_t kMaxReservedNodes = 100000;

bool WritePath(KxUWriteStream* stream, int32_t, void* object) {
    return static_cast<KxOaPath*>(object)->Write(stream);
}

template <typename Object>
bool WriteList(Object* const* first, int32_t count, KxUWriteStream* stream) {
    // The count goes first because the reader needs it before the objects. A failing object ends
    // the list early, with the count already written.
    stream->WriteInt32Value(count);
    for (int32_t i = 0; i < count; ++i)
        if (!KxOaWriteObject(stream, first[i])) return false;
    return true;
}

// Path nodes n-2 down to 0 against the parents of link, and the link reached at index 0 the only
// occurrence of its node: a first node occurring twice names nothing, wherever its link lies in
// the node's list.
inline bool ParentsMatch(const KxOaPath& path, const KxOaInstanceLink* link) {
    // For path A, B, C and a link of C, the parent must hold B and the next one A. The node of the
    // given link is not compared, so the caller passes a link of the last node. What lies above A
    // is not looked at.
    for (int32_t i = path.GetLength() - 2; i >= 0; --i) {
        link = link->parent;
        if (!link || link->node != path.GetAt(i)) return false;
    }
    return link->nextInstance == nullptr && link->node->GetFirstLink() == link;
}

uint32_t ChildCount(KxOaNode* node) {
    return node->IsGroup() ? uint32_t(static_cast<KxOaGroup*>(node)->GetChildCount()) : 0u;
}

// Weighs climbing against scanning children, with reference counts standing in for the number of
// links to try. With two ancestors of reference count 1, child counts 3 and 5 and a last node of
// count 4, 2 * 4 * 1 reaches 8 and the walk is chosen; a last count of 2 gives 4 and the climb.
// The path must not be empty.
bool PrefersWalk(const KxOaPath& path) {
    const int32_t c = path.GetLength() - 1;
    uint32_t product = 1;
    uint32_t childCounts = 0;
    for (int32_t i = 0; i < c; ++i) {
        product *= path.GetAt(i)->GetRefCount();
        childCounts += ChildCount(path.GetAt(i));
    }
    return uint32_t(c) * path.GetLast()->GetRefCount() * product >= childCounts;
}

// The sibling scan is kept in line: resolving is mostly this loop, and the walk of one path can
// then overlap the next path's.
inline KxOaInstanceLink* WalkDown(const KxOaPath& path, int32_t* matched) {
    *matched = -1;
    KxOaInstanceLink* link = path.GetAt(0)->GetFirstLink();
    if (!link || link->nextInstance) return nullptr;
    int32_t i = 1;
    for (; i < path.GetLength(); ++i) {
        const KxOaNode* node = path.GetAt(i);
        // Takes the first child link with the wanted node and never goes back to try a later
        // sibling.
        KxOaInstanceLink* child = link->firstChild;
        while (child && child->node != node) child = child->nextSibling;
        // Leaves link at the deepest match: if A and B are found but the third node is not, the
        // link of B is returned with matched 1.
        if (!child) break;
        link = child;
    }
    *matched = i - 1;
    return link;
}

}  // namespace

void* KxOaPathStreamCreate(KxUReadStream*, int32_t classIndex, int32_t, int32_t* created) {
    *created = classIndex;
    return new KxOaPath;
}

// Failure travels in the stream's error code.
bool KxOaPathStreamRead(KxUReadStream* stream, int32_t, void* object) {
    static_cast<KxOaPath*>(object)->Read(stream);
    return true;
}

// A back reference may hand the same path out again until the stream ends, so only then is it freed.
void KxOaPathStreamFinish(KxUReadStream*, int32_t, void* object, KxUStreamClass*) {
    delete static_cast<KxOaPath*>(object);
}

void* KxOaPath::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 1, 0);
    // The constructor would run on the returned block, so a null from Alloc has to become an
    // exception here.
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOaPath::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

KxOaPath::KxOaPath(int32_t reserve) {
    m_nodes.Reserve(std::max(reserve, 0));
}

void KxOaPath::Assign(const KxOaPath& other) {
    if (&other == this) return;
    m_nodes = other.m_nodes;
}

// Compares node pointers from the end, so paths that share their ancestors and differ in the last
// node are told apart at the first step.
bool KxOaPath::Equals(const KxOaPath& other) const {
    int32_t i = GetLength();
    if (i != other.GetLength()) return false;
    while (i-- > 0)
        if (GetAt(i) != other.GetAt(i)) return false;
    return true;
}

// An empty path is a prefix of every path, and a path is a prefix of itself.
bool KxOaPath::IsPrefixOf(const KxOaPath& other) const {
    if (GetLength() > other.GetLength()) return false;
    for (int32_t i = 0; i < GetLength(); ++i)
        if (GetAt(i) != other.GetAt(i)) return false;
    return true;
}

// Copies the nodes from start up to but not including end, where end 0 means the whole length.
// From A, B, C, D, start 1 and end 3 give B, C.
void KxOaPath::CopyRange(const KxOaPath& source, int32_t start, int32_t end) {
    const int32_t stop = end == 0 ? source.GetLength() : std::min(end, source.GetLength());
    if (&source == this) {
        // Works in place, since Clear would empty the source too. The tail is cut before the head
        // because stop counts from the original start.
        Truncate(stop);
        if (start > 0) m_nodes.EraseRange(0, std::min(start, GetLength()));
        return;
    }
    Clear();
    for (int32_t i = std::max(start, 0); i < stop; ++i) m_nodes.PushBack(source.GetAt(i));
}

// The index becomes the new length; one outside the path changes nothing.
void KxOaPath::Truncate(int32_t index) {
    if (index >= 0 && index < GetLength()) m_nodes.Resize(index);
}

bool KxOaPath::Write(KxUWriteStream* stream) const {
    KxOaWriteNodeList(m_nodes, stream);
    return true;
}

void KxOaPath::Read(KxUReadStream* stream) {
    Clear();
    const int32_t count = stream->ReadCount();
    // Taken before the first node is read, so that KxOaReleaseNodesRead can tell objects defined
    // by this read from older ones.
    const int32_t firstNumber = stream->NextObjectNumber();
    m_nodes.Reserve(std::min(count, kMaxReservedNodes));
    // Each node is held while the read goes on, so that a later failing object that released it
    // cannot leave the path pointing at freed memory.
    bool failed = stream->error != 0;
    for (int32_t i = 0; i < count && !failed; ++i) {
        const int32_t number = stream->NextObjectNumber();
        KxOaBase* object = KxOaReadObject(stream);
        if (object && KxOaTypeIsKindOf(object->GetType(), KxOaNode::GetClassType())) {
            object->AddRef();
            m_nodes.PushBack(static_cast<KxOaNode*>(object));
            // An object can arrive with the stream already in error; it is in the list by now, so
            // the common release below covers it.
            failed = stream->error != 0;
            continue;
        }
        // A null or an object that is not a node never enters the list, so it has to be dropped
        // here rather than by the release below.
        stream->SetError(16);
        if (object) KxOaDropUnclaimed(stream, number, object, KxOaGetStreamTypeOf(object->GetType()));
        failed = true;
    }
    // Must come before Clear, which would lose the nodes whose references are still to be given
    // back.
    KxOaReleaseNodesRead(stream, firstNumber, m_nodes, failed);
    if (failed) Clear();
}

void KxOaReleaseNodesRead(KxUReadStream* stream, int32_t firstNumber, const KxUPtrVector<KxOaNode>& nodes,
                          bool failed) {
    if (!failed) {
        // Gives back the reading's own references without deleting, so a node that nobody else
        // holds yet survives for its future owner.
        for (int32_t i = 0; i < nodes.GetLength(); ++i) nodes.GetAt(i)->ReleaseWithoutDelete();
        return;
    }
    // The stream is dead: nothing can reach the objects this read defined any more but the reader.
    std::vector<const void*> defined;
    // The range also takes in objects defined while reading nested ones, not just the listed
    // nodes.
    for (int32_t number = firstNumber; number < stream->NextObjectNumber(); ++number)
        defined.push_back(stream->ObjectByNumber(number));
    std::sort(defined.begin(), defined.end());
    for (int32_t i = 0; i < nodes.GetLength(); ++i) {
        KxOaNode* node = nodes.GetAt(i);
        // Nodes defined by this read are released for real; a node reached by back reference was
        // there before and only loses the extra reference. A node listed twice was held twice, so
        // each turn has its own reference to give back.
        if (std::binary_search(defined.begin(), defined.end(), static_cast<const void*>(node))) {
            KxOaBase::Release(node);
        } else {
            node->ReleaseWithoutDelete();
        }
    }
}

void KxOaBasePath::Init() {
    if (!KxUComponent::Init(&g_path_component, "KxOaBasePath")) return;
    KxOaNode::Initialise();
    g_streamType = KxOaRegisterStreamType("KxOaPath", WritePath, KxOaPathStreamCreate, KxOaPathStreamRead, 0);
    // Paths made by the stream are deleted through this callback, so it has to be set before the
    // first one is read.
    KxOaGetStreamFormat()->GetClass(g_streamType)->finish = KxOaPathStreamFinish;
}

// Undoes Init in reverse order, unregistering the type before the node classes are terminated.
void KxOaBasePath::Term() {
    if (!KxUComponent::Term(&g_path_component)) return;
    KxOaUnregisterStreamType(g_streamType);
    g_streamType = 0;
    KxOaNode::Terminate();
}

int32_t KxOaBasePath::IsInitialised() {
    return g_path_component.initCount;
}

int32_t KxOaBasePath::GetStreamType() {
    return g_streamType;
}

bool KxOaPathPrefersDownwardWalk(const KxOaPath& path) {
    return !path.IsEmpty() && PrefersWalk(path);
}

KxOaInstanceLink* KxOaPathFindLink(const KxOaPath& path) {
    if (path.IsEmpty()) return nullptr;
    KxOaInstanceLink* first = path.GetLast()->GetFirstLink();
    if (!first) return nullptr;
    // With a single occurrence there is nothing to choose between, so one climb settles it without
    // estimating costs.
    if (!first->nextInstance) return ParentsMatch(path, first) ? first : nullptr;
    if (PrefersWalk(path)) {
        int32_t matched = -1;
        KxOaInstanceLink* link = WalkDown(path, &matched);
        // A walk that stopped early returns a link of some ancestor, which is no match for the
        // whole path.
        return matched == path.GetLength() - 1 ? link : nullptr;
    }
    for (KxOaInstanceLink* link = first; link; link = link->nextInstance)
        if (ParentsMatch(path, link)) return link;
    return nullptr;
}

// Returns the deepest link reached even for a partial match; the path is fully resolved only when
// matched equals its length minus one.
KxOaInstanceLink* KxOaPathFindLinkDownward(const KxOaPath& path, int32_t* matched) {
    *matched = -1;
    return path.IsEmpty() ? nullptr : WalkDown(path, matched);
}

KxOaInstanceLink* KxOaPathFindLinkOnChain(const KxOaPath& path, KxOaInstanceLink* link) {
    if (path.IsEmpty()) return nullptr;
    KxOaInstanceLink* candidate = KxOaLinkFindAncestorOfNode(link, path.GetLast());
    // Only this one candidate is tested; if its parents do not match, the chain is not searched
    // further.
    return candidate && ParentsMatch(path, candidate) ? candidate : nullptr;
}

KxOaInstanceLink* KxOaPathFindGeometryLink(const KxOaPath& path) {
    if (path.IsEmpty() || !path.GetLast()->IsGeometry()) return nullptr;
    return KxOaPathFindLink(path);
}

// Returns the first depth from start on whose node carries the guid, or -1. Passing the last
// result plus one continues past a duplicate; nodes without a guid are skipped.
int32_t KxOaLinkFindGuidDepth(const KxUGuid& guid, KxOaInstanceLink* link, int32_t start) {
    const int32_t depth = KxOaLinkGetDepth(link);
    for (int32_t k = std::max(start, 0); k < depth; ++k) {
        const KxUGuid* own = KxOaLinkGetAncestor(link, k)->node->GetGuid();
        if (own && own->Equals(guid)) return k;
    }
    return -1;
}

KxOaAttribute* KxOaPathFindAttributeByTypeName(const KxOaPath& path, const char* typeName, bool forward,
                                               KxOaNode** node) {
    *node = nullptr;
    const int32_t length = path.GetLength();
    for (int32_t step = 0; step < length; ++step) {
        // Backward, a path of three is visited as 2, 1, 0, so the attribute nearest the last node
        // wins; forward, the one nearest the first does.
        KxOaNode* at = path.GetAt(forward ? step : length - 1 - step);
        if (KxOaAttribute* attribute = at->FindAttributeByTypeName(typeName)) {
            *node = at;
            return attribute;
        }
    }
    return nullptr;
}

void KxOaPathComputeTransform(const KxOaPath& path, KxLTransform3f* out, int32_t from, int32_t to) {
    *out = KxLTransform3f();
    bool started = false;
    // Runs from the last node of the range towards the first, so each ancestor's transform is
    // multiplied onto the result of those below it. If only nodes 0 and 2 carry one, out starts as
    // that of 2 and is then multiplied by that of 0.
    for (int32_t i = std::min(to, path.GetLength()) - 1; i >= std::max(from, 0); --i) {
        auto* attribute =
            static_cast<KxOaTransform*>(path.GetAt(i)->FindAttribute(KxOaTransform::GetClassType()));
        if (!attribute) continue;
        if (!started) {
            KxOaTransform::GetTransform3f(attribute, out);
            started = true;
            continue;
        }
        KxLTransform3f own;
        KxOaTransform::GetTransform3f(attribute, &own);
        KxLTransform3f::Multiply(out, &own);
    }
}

void KxOaPathComputeBoundingBox(const KxOaPath& path, KxLBox3f* out) {
    // An empty path yields an inverted box, its first corner above its second, instead of a point
    // at the origin.
    if (path.IsEmpty()) {
        *out = KxLBox3f{{1, 1, 1}, {0, 0, 0}};
        return;
    }
    KxLBox3f own;
    path.GetLast()->GetTransformedBoundingBox(&own, 0);
    KxLTransform3f transform;
    KxOaPathComputeTransform(path, &transform, 0, path.GetLength());
    KxLBox3fTransformBy(&own, out, &transform);
}

// The returned path belongs to the stream, which deletes it through KxOaPathStreamFinish, so a
// caller that needs it longer must copy it.
KxOaPath* KxOaReadPathObject(KxUReadStream* stream) {
    int32_t found = -1;
    KxUStreamRemainder* remainder = nullptr;
    bool unknown = false;
    void* failed = nullptr;
    const int32_t number = stream->NextObjectNumber();
    void* object = stream->ReadObjectRefReporting(&found, &remainder, &unknown, &failed);
    if (remainder) remainder->Release();
    // A failed path is left alone here because the finish callback frees paths; an object of
    // another type is dropped.
    if (failed && found != g_streamType) KxOaDropUnclaimed(stream, number, failed, found);
    if (unknown) stream->SetError(24);
    // A null reference passes through as null without setting an error of its own, matching what
    // KxOaWritePathObject writes for a null path.
    if (!object || found == g_streamType) return static_cast<KxOaPath*>(object);
    stream->SetError(24);
    KxOaDropUnclaimed(stream, number, object, found);
    return nullptr;
}

bool KxOaWritePathObject(KxUWriteStream* stream, const KxOaPath* path) {
    if (!path) {
        stream->WriteObjectRef(nullptr, 0, nullptr);
        return true;
    }
    stream->WriteObjectRef(const_cast<KxOaPath*>(path), g_streamType, nullptr);
    return stream->error == 0;
}

// Both overloads share WriteList, so a list of nodes and a list of base objects have the same
// layout in the stream.
bool KxOaWriteNodeList(const KxUPtrVector<KxOaNode>& nodes, KxUWriteStream* stream) {
    return WriteList(nodes.Begin(), nodes.GetLength(), stream);
}

bool KxOaWriteNodeList(const KxUPtrVector<KxOaBase>& nodes, KxUWriteStream* stream) {
    return WriteList(nodes.Begin(), nodes.GetLength(), stream);
}
