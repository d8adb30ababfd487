#pragma once
#include <cstdint>

#include "graphics/geometry/node.h"
#include "math/box.h"
#include "math/matrix.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxUReadStream;
class KxUWriteStream;

// The record forms and value rules that every node of the 2D drawing model shares: colours,
// optional matrices, counted references, typed and shared fields and optional node lists.

// A 32-bit ARGB colour, alpha in the top byte. Channels 0 to 3 are the word's bytes from the lowest
// up (3 is alpha); a higher channel reads 0 and ignores writes.
class KX_API KxPlColor {
public:
    KxPlColor() = default;  // opaque black
    explicit KxPlColor(uint32_t word) : argb(word) {}

    uint8_t GetChannel(int32_t index) const;
    void SetChannel(int32_t index, uint8_t value);
    bool Equals(const KxPlColor& other) const { return argb == other.argb; }

    // Four bytes, the lowest first.
    void Write(KxUWriteStream* stream) const;
    void Read(KxUReadStream* stream);

    uint32_t argb = 0xFF000000u;
};

// An optional 3x3 matrix of nine reals in row order, absent by default. As an affine map it takes
// elements 0, 1, 3, 4 as the linear part and 6, 7 as the translation.
class KX_API KxPlMatrix {
public:
    void Set(const KxLMatrix3f& value);
    void Clear() { present = false; }
    void GetAffine(KxLAffine2f* out) const;
    // Both absent, or both present with nine equal reals.
    bool IsEqual(const KxPlMatrix& other) const;

    // The present flag, then when present the nine reals one by one.
    void Write(KxUWriteStream* stream) const;
    void Read(KxUReadStream* stream);

    bool present = false;
    KxLMatrix3f values = {};
};

// Replaces a counted reference: the new node counted, the old one released.
template <typename Node>
void KxPlSetNode(Node** slot, Node* node) {
    if (node == *slot) return;
    if (node) node->AddRef();
    Node* old = *slot;
    *slot = node;
    if (old) KxOglNode::Release(old);
}

// Both the same object, or both present and equal by value.
KX_API bool KxPlNodesEqual(const KxOglNode* a, const KxOglNode* b);

// A typed field: a node not of type gives status 24 and null.
template <typename Node>
Node* KxPlReadTyped(KxUReadStream* stream) {
    return static_cast<Node*>(KxOglNode::ReadTyped(stream, Node::GetClassType()));
}

// A shared field: an index into the shared-node table of the stream's graphics database when it
// keeps one, else a plain node reference. A node not of type reads as null without a status.
KX_API void KxPlWriteShared(KxUWriteStream* stream, KxOglNode* node);
KX_API KxOglNode* KxPlReadSharedNode(KxUReadStream* stream, int32_t type);
template <typename Node>
Node* KxPlReadShared(KxUReadStream* stream) {
    return static_cast<Node*>(KxPlReadSharedNode(stream, Node::GetClassType()));
}

// The box every bounds computation starts from.
constexpr KxLBox2f kKxPlEmptyBox = {{1.0, 1.0}, {0.0, 0.0}};

// Reals one by one.
KX_API void KxPlWriteReals(KxUWriteStream* stream, const double* values, int32_t count);
KX_API void KxPlReadReals(KxUReadStream* stream, double* values, int32_t count);
KX_API bool KxPlRealsEqual(const double* a, const double* b, int32_t count);

// A bool word: any non-zero word is true.
KX_API bool KxPlReadBool(KxUReadStream* stream);

// Streams older than this carry two wide strings that are read and discarded.
constexpr int32_t kKxPlLegacyStringsBefore = 210;
KX_API void KxPlSkipLegacyStrings(KxUReadStream* stream);

// Lists read from files reserve no more than this ahead of their entries.
constexpr int32_t kKxPlReserveLimit = 1000;

// Byte blocks of KxUMemory, freed with their size.
KX_API uint8_t* KxPlNewByteBlock(uint64_t bytes);
KX_API void KxPlFreeByteBlock(uint8_t* block, uint64_t bytes);
// n bytes of the stream in a new block of exactly n, or null (nothing kept). Binary streams are
// taken window by window, the block growing only with bytes that exist, so that a count beyond
// the data allocates no more than the data; typed and text streams hold the block as one array.
KX_API uint8_t* KxPlReadByteBlock(KxUReadStream* stream, uint64_t n);

// An ordered list of counted nodes (entries may be null), absent until a record lists one.
class KX_API KxPlNodeList {
public:
    KxPlNodeList() = default;
    ~KxPlNodeList() { Clear(); }
    KxPlNodeList(const KxPlNodeList&) = delete;
    KxPlNodeList& operator=(const KxPlNodeList&) = delete;

    void Append(KxOglNode* node);  // counted; makes the list present
    void Clear();                  // every entry released, the list absent
    bool IsPresent() const { return m_present; }
    int32_t GetLength() const { return m_nodes.GetLength(); }
    KxOglNode* GetAt(int32_t index) const { return m_nodes.GetAt(index); }

    // Both absent, or the same length with pairwise equal entries; absent equals empty.
    bool IsEqual(const KxPlNodeList& other) const;

    // The count (signed or not), then each entry as a typed node.
    void Write(KxUWriteStream* stream, bool signedCount) const;
    // Replaces the list: a negative signed count gives 16 and no entries; count 0 leaves the list
    // absent; entries of another type are null (status 24) and reading stops at the first error.
    void Read(KxUReadStream* stream, int32_t type, bool signedCount);

private:
    KxUPtrVector<KxOglNode> m_nodes;
    bool m_present = false;
};
