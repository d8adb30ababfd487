#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxLTransform3f;
class KxOaAttribute;
class KxOaBase;
class KxOaInstanceLink;
class KxOaNode;
class KxUReadStream;
class KxUWriteStream;
struct KxUStreamClass;
struct KxLBox3f;
struct KxUGuid;

// One occurrence of a node: the nodes from a start node that occurs once in the instance tree
// (normally the partition's root) down to the node itself. The path does not count its nodes: it
// is valid while they live, and its holder drops or refits it when the model changes.
class KX_API KxOaPath {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    explicit KxOaPath(int32_t reserve = 0);
    KxOaPath(KxOaPath&& other) noexcept { m_nodes.Swap(other.m_nodes); }
    KxOaPath(const KxOaPath&) = delete;  // Assign copies
    KxOaPath& operator=(const KxOaPath&) = delete;

    int32_t GetLength() const { return m_nodes.GetLength(); }
    bool IsEmpty() const { return m_nodes.IsEmpty(); }
    KxOaNode* GetAt(int32_t index) const { return m_nodes.GetAt(index); }
    KxOaNode* GetLast() const { return m_nodes.GetAt(m_nodes.GetLength() - 1); }
    const KxUPtrVector<KxOaNode>& GetNodes() const { return m_nodes; }
    void Append(KxOaNode* node) { m_nodes.PushBack(node); }
    void SetAt(int32_t index, KxOaNode* node) { m_nodes[index] = node; }
    void SetLength(int32_t length) { m_nodes.Resize(length); }  // new entries null
    void Clear() { m_nodes.Resize(0); }

    void Assign(const KxOaPath& other);
    // Same length and the same node at every position.
    bool Equals(const KxOaPath& other) const;
    // Not longer than other, and other starts with this path's nodes.
    bool IsPrefixOf(const KxOaPath& other) const;
    // This path becomes source's nodes from start up to end (exclusive; 0: to source's end).
    void CopyRange(const KxOaPath& source, int32_t start, int32_t end);
    void Truncate(int32_t index);  // drops the nodes from index on

    // A count, then each node as an object reference.
    bool Write(KxUWriteStream* stream) const;
    // A negative count, a null or an object that is no node: error 16 and an empty path; the bad
    // object is dropped when nobody else holds it. Nodes first defined by this read and held by
    // nothing else are dropped with it. Reading stops at the first stream error.
    void Read(KxUReadStream* stream);

private:
    KxUPtrVector<KxOaNode> m_nodes;
};

// Component "KxOaBasePath": the stream type "KxOaPath". A read stream owns the paths it reads and
// frees them when it ends; a holder copies what it keeps.
class KX_API KxOaBasePath {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetStreamType();  // 0 while the component is not running
};

// The create, read and finish functions of stream types whose objects are paths that the read
// stream owns: a new empty path, KxOaPath::Read, and its deletion when the stream ends.
KX_API void* KxOaPathStreamCreate(KxUReadStream* stream, int32_t classIndex, int32_t dataClass,
                                  int32_t* created);
KX_API bool KxOaPathStreamRead(KxUReadStream* stream, int32_t classIndex, void* object);
KX_API void KxOaPathStreamFinish(KxUReadStream* stream, int32_t classIndex, void* object,
                                 KxUStreamClass* entry);

// The link whose chain of parent links carries exactly the path's nodes, bottom up, and whose
// link at the first node is that node's only instance link; null when there is none. Allocates
// nothing.
KX_API KxOaInstanceLink* KxOaPathFindLink(const KxOaPath& path);
// Down from the first node's only link by child links, as far as the path's nodes allow; matched
// receives the index of the last node matched (-1 with a null answer when the first node does not
// occur exactly once).
KX_API KxOaInstanceLink* KxOaPathFindLinkDownward(const KxOaPath& path, int32_t* matched);
// The first link from link upward whose node is the path's last node, when its parents carry the
// rest of the path; only that first candidate is tried.
KX_API KxOaInstanceLink* KxOaPathFindLinkOnChain(const KxOaPath& path, KxOaInstanceLink* link);
// KxOaPathFindLink for a path that ends at a geometry node, else null.
KX_API KxOaInstanceLink* KxOaPathFindGeometryLink(const KxOaPath& path);
// Whether KxOaPathFindLink resolves a path whose last node occurs more than once by walking down
// from the first node (true) or by trying each occurrence of the last node (false): the walk when
// (length - 1) x the last node's count x the product of the counts of the others is at least the
// sum of their child counts, in wrapping 32-bit unsigned arithmetic.
KX_API bool KxOaPathPrefersDownwardWalk(const KxOaPath& path);

// The first k from start, below the link's depth, whose node k steps above link carries guid;
// -1 when none does.
KX_API int32_t KxOaLinkFindGuidDepth(const KxUGuid& guid, KxOaInstanceLink* link, int32_t start);
// The first attribute of that registered type name on the path's nodes, first to last when
// forward holds, else last to first; node receives its node (null with a null answer).
KX_API KxOaAttribute* KxOaPathFindAttributeByTypeName(const KxOaPath& path, const char* typeName,
                                                      bool forward, KxOaNode** node);
// The product of the transforms of the nodes at indices from..to-1, deepest first; the identity
// when none of them has one.
KX_API void KxOaPathComputeTransform(const KxOaPath& path, KxLTransform3f* out, int32_t from, int32_t to);
// The last node's own box in the coordinates of the first node; the empty box for an empty path.
KX_API void KxOaPathComputeBoundingBox(const KxOaPath& path, KxLBox3f* out);

// Gives back the counts a reader took on the nodes it read (one per entry of nodes), so that a later
// failing object could not free them under it. When the read failed, the nodes first defined by it
// (object numbers from firstNumber on) are freed: nothing else can reach them.
KX_API void KxOaReleaseNodesRead(KxUReadStream* stream, int32_t firstNumber,
                                 const KxUPtrVector<KxOaNode>& nodes, bool failed);
// One reference that must be a "KxOaPath" object (else error 24 and null); the stream owns it.
KX_API KxOaPath* KxOaReadPathObject(KxUReadStream* stream);
// The reference of a path object: a definition the first time, a back reference afterwards.
KX_API bool KxOaWritePathObject(KxUWriteStream* stream, const KxOaPath* path);
// A signed count, then each entry as an object reference (null, a definition the first time, a
// back reference afterwards). False with the stream's error when an object cannot be written.
KX_API bool KxOaWriteNodeList(const KxUPtrVector<KxOaNode>& nodes, KxUWriteStream* stream);
KX_API bool KxOaWriteNodeList(const KxUPtrVector<KxOaBase>& nodes, KxUWriteStream* stream);
