#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"
#include "scene/path.h"

class KxOaInstanceLink;
class KxOaNode;
class KxUReadStream;
class KxUWriteStream;
struct KxLBox3f;

// One entry of a path dictionary: a node reached from its parent entry, with at most one child
// entry per node. A leaf stands for its path and everything below it. Every walk over entries keeps
// its own stack, so trees of any depth are freed, copied, folded and written without recursion.
class KX_API KxOaPathDictNode {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    explicit KxOaPathDictNode(KxOaNode* node) : node(node) {}
    KxOaPathDictNode(const KxOaPathDictNode&) = delete;
    KxOaPathDictNode& operator=(const KxOaPathDictNode&) = delete;

    bool IsLeaf() const { return children.IsEmpty(); }
    int32_t GetChildCount() const { return children.GetLength(); }
    KxOaPathDictNode* GetChild(int32_t index) const { return children.GetAt(index); }

    void AddChild(KxOaPathDictNode* child);  // appended; its parent set
    // The last child takes the removed one's place; the removed entry is not freed.
    void RemoveChildAt(int32_t index);
    int32_t IndexOfChild(const KxOaPathDictNode* child) const;  // -1 when absent
    int32_t IndexOfChildNode(const KxOaNode* child) const;      // -1 when absent
    // The first entry in pre-order at or below this one whose node is the node; null when none is.
    KxOaPathDictNode* FindByNode(const KxOaNode* target);
    // Folds the child entries into this one when its node is a group, it has an entry for as many
    // children as the group has and all of them are leaves; recursive folds the subtree bottom up
    // first. True when this entry is a leaf afterwards.
    bool Collapse(bool recursive);
    // This entry's node is the node, or a child entry contains it; with deep, a leaf whose node is
    // a group also contains what lies below that group.
    bool ContainsNode(KxOaNode* target, bool deep) const;
    KxOaPathDictNode* Clone() const;    // the subtree; the nodes are shared
    void GetPath(KxOaPath* out) const;  // the nodes from the root entry down to this one

    static void Free(KxOaPathDictNode** entry);  // the subtree; the holder's pointer cleared
    void FreeChildren();
    // With flags bit 0 the entry itself goes too, else only what lies below it.
    static void Delete(KxOaPathDictNode* entry, uint32_t flags);

    // The subtree as node references and child counts, in pre-order.
    void Write(KxUWriteStream* stream) const;
    // A subtree written by Write, counting every node it takes into held; null on an error that
    // leaves nothing. A null or non-node object is error 16 and ends its entry; entries nested
    // deeper than the stream's nesting limit are error 16 and not read.
    static KxOaPathDictNode* Read(KxUReadStream* stream, KxUPtrVector<KxOaNode>* held);

    KxOaNode* node;  // not counted
    KxOaPathDictNode* parent = nullptr;
    KxUPtrVector<KxOaPathDictNode> children;
};

// A set of paths below one root node, kept as a tree of entries sharing their common prefixes.
// Paths that do not start at the root node are refused. Entries can be numbered for streams: the
// write side maps entries to numbers, the read side holds the entries by number with the state of
// the match that found each one.
class KX_API KxOaPathDict {
public:
    KxOaPathDict() = default;
    ~KxOaPathDict();
    KxOaPathDict(const KxOaPathDict&) = delete;
    KxOaPathDict& operator=(const KxOaPathDict&) = delete;

    // Lookup codes.
    static constexpr int32_t kInner = 0;
    static constexpr int32_t kLeaf = 1;
    static constexpr int32_t kBelowLeaf = 2;
    static constexpr int32_t kAbsent = 3;

    void SetRootNode(KxOaNode* node) { m_rootNode = node; }
    KxOaNode* GetRootNode() const { return m_rootNode; }
    KxOaPathDictNode* GetRootEntry() const { return m_rootEntry; }
    bool IsEmpty() const { return m_rootEntry == nullptr; }

    // The entry of the path's last node (after folds, with collapse, the entry that covers the
    // path); null for a path that does not start at the root node.
    KxOaPathDictNode* Insert(const KxOaPath& path, bool collapse);
    KxOaPathDictNode* AddPath(const KxOaPath& path) { return Insert(path, false); }
    KxOaPathDictNode* AddLink(KxOaInstanceLink* link) { return InsertLink(link, false); }
    KxOaPathDictNode* InsertLink(KxOaInstanceLink* link, bool collapse);  // null adds nothing
    // Every occurrence of the node; false when one of them lies outside the root node (those
    // before it stay) or the node has none. The root node itself is true at once.
    bool AddNode(KxOaNode* node);
    void AddAll(const KxOaPathDict& other);  // every leaf path of the other
    int32_t Lookup(const KxOaPath& path, KxOaPathDictNode** out) const;
    int32_t FindNumber(const KxOaPath& path) const;        // -1 unless numbered and found as code 0 or 1
    int32_t RemovePath(const KxOaPath& path, bool climb);  // a leaf is removed (0); other codes as found
    void RemoveEntry(KxOaPathDictNode* entry, bool climb) { DeleteEntry(entry, climb); }
    void RemoveNode(const KxOaNode* node, bool climb);
    // With climb, the highest entry above that has no other child goes in its place. The last
    // sibling takes the removed entry's position. Numbers and read entries of what goes are dropped.
    void DeleteEntry(KxOaPathDictNode* entry, bool climb);
    void CollapseAll();
    void Clear();
    KxOaPathDictNode* CloneTree() const;
    // The union of the boxes of the leaf paths in the root node's coordinates; empty when none.
    void ComputeBoundingBox(KxLBox3f* out) const;
    bool ContainsNode(KxOaNode* node) const;
    bool HasEntryForNode(KxOaNode* node) const;
    bool GetEntryPath(int32_t number, KxOaPath* out) const;  // false for no such entry

    // Entries by number as read (null for unresolved numbers) with their match states.
    int32_t GetEntryCount() const { return m_entries.GetLength(); }
    KxOaPathDictNode* GetEntry(int32_t number) const;  // null outside the entries
    int32_t GetState(int32_t number) const;            // 6 outside the entries

    // The raw form: a bool word, then the entries as node references.
    void WriteTree(KxUWriteStream* stream) const;
    // Replaces the tree. On a stream error the dictionary ends empty, and nodes that only this read
    // defined are freed.
    void ReadTree(KxUReadStream* stream);

    // The identity form: the entries in pre-order as path entries, leaf boxes after leaf entries,
    // fitted into the current model on reading.
    void WriteEntries(KxUWriteStream* stream, uint32_t flags) const;
    // WriteEntries, then every entry numbered in pre-order from 0, the numbering readers give.
    void WriteIndexed(KxUWriteStream* stream, uint32_t flags);
    // Replaces the tree by the fitted paths below root; the result is the highest state matched
    // (1 for an empty or root-only form), 6 when nothing was found. With entries, each number read
    // gets the entry found for it and its state. A bad mode or a record deeper than the levels read
    // is error 16 and 6.
    int32_t ReadEntries(KxOaNode* root, KxUReadStream* stream, int32_t fitMode,
                        KxUPtrVector<KxOaPathDictNode>* entries, KxUIntVector* states);
    // ReadEntries into the dictionary's own numbering (fit mode flags | 2); entry 0 is the root
    // entry with state 1.
    int32_t ReadIndexed(KxOaNode* root, KxUReadStream* stream, int32_t flags);

    // Number references (int32; -1 for none), after the entries were numbered or read.
    void WritePathRef(KxUWriteStream* stream, const KxOaPath& path) const;
    void WritePathRefOrNone(KxUWriteStream* stream, const KxOaPath* path) const;
    void WriteLinkRef(KxUWriteStream* stream, KxOaInstanceLink* link) const;
    void WritePathRefsOf(KxUWriteStream* stream, const KxOaPathDict& other) const;
    void WriteNodeRefs(KxUWriteStream* stream, const KxOaNode* node) const;
    int32_t ReadPathRef(KxUReadStream* stream, KxOaPath* out) const;
    int32_t ReadPathRefOrNone(KxUReadStream* stream, KxOaPath* out) const;
    KxOaInstanceLink* ReadLinkRef(KxUReadStream* stream, int32_t* state) const;
    int32_t ReadPathRefsInto(KxUReadStream* stream, KxOaPathDict* target) const;
    int32_t ReadNodeByPathRefs(KxUReadStream* stream, KxOaNode** out) const;

private:
    void NumberEntries();
    int32_t NumberOf(const KxOaPathDictNode* entry) const;  // -1 when not numbered
    // KxOaPathDictNode::Collapse of one entry without recursion, forgetting what it frees.
    bool FoldEntry(KxOaPathDictNode* entry);
    // Forgets numbers and read entries of the subtree at entry before it is freed.
    void ForgetSubtree(const KxOaPathDictNode* entry);
    void FreeTree();

    KxOaPathDictNode* m_rootEntry = nullptr;
    KxOaNode* m_rootNode = nullptr;
    KxUDict m_numbers;
    KxUPtrVector<KxOaPathDictNode> m_entries;
    KxUIntVector m_states;
};

// A walk over a dictionary's entries in pre-order, with the node path of the current entry.
class KX_API KxOaPathDictIterator {
public:
    void BeginAll(const KxOaPathDict& dict);
    void BeginLeaves(const KxOaPathDict& dict);
    void Next();  // null current past the last entry
    void NextLeaf();

    KxOaPathDictNode* current = nullptr;
    KxOaPath path;

private:
    KxUIntVector m_positions;  // the child position taken at each depth below the root entry
};
