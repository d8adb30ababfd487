#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/node.h"

class KxUDict;

// A node with an ordered list of child nodes, each counted: how a model's hierarchy is stored.
// Changes to the children of a group already placed in a partition go through the partition's
// instance tree first, so that no instance link keeps pointing at a released child.
//
// Component "KxOaGroup" registers "KxOaGroup", "KxOaExGroup" and the stream type of the old change
// record, "KxOaGroupModified".
class KX_API KxOaGroup : public KxOaNode {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    // The key of a child without a user name and without a class user text.
    static constexpr const char16_t* kUnnamedSortKey = u"ZZZ";
    // Change codes: a child came, a child went.
    static constexpr uint32_t kChildAdded = 0x4;
    static constexpr uint32_t kChildRemoved = 0x8;

    KxOaGroup();
    ~KxOaGroup() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaGroup); }
    uint64_t GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    // A null child, one that is no node (24), or one whose own read has not finished (the group
    // itself or a group around it: a cycle) gives 16 and no children.
    void Read(KxUReadStream* stream) override;
    // The copy in the context, else a new KxOaExGroup filled by CopyTo.
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;
    // The empty box (1, 1, 1)-(0, 0, 0) extended by every child's placed box.
    void GetBoundingBox(KxLBox3f* out, uint32_t flags) override;
    // The node's part, then every child visited: as in a full pass in full passes and for a new
    // child, else with what is settled above.
    void BuildTraversalState(KxOaGraphReader* reader, KxOaGraphNodeData* record,
                             KxOaGraphState* state) override;

    // Marks the child new (0x4 in its own change byte), counts it and notifies kChildAdded.
    void AddChild(KxOaNode* child);
    void InsertChild(int32_t index, KxOaNode* child);
    // Placed groups tell the partition first; then the child is released and kChildRemoved notified.
    void RemoveChild(int32_t index);
    void RemoveAllChildren();  // last to first
    // Placed: RemoveChild and InsertChild (8, then 4). Unplaced: the child swapped in place (12).
    void ReplaceChild(int32_t index, KxOaNode* child);

    void ReadChildren(KxUReadStream* stream);
    void WriteChildren(KxUWriteStream* stream);

    int32_t GetChildCount() const { return m_children.GetLength(); }
    KxOaNode* GetChild(int32_t index) const { return m_children.GetAt(index); }
    const KxUPtrVector<KxOaNode>& Children() const { return m_children; }
    // The index of the first child whose registered type name, class user text or user name is
    // the text; -1 when none is.
    int32_t FindChildByTypeName(const char* name) const;
    int32_t FindChildByClassUserName(const char16_t* text) const;
    int32_t FindChildByUserName(const char16_t* text) const;

    // Orders the children by user name, else class user text, else "ZZZ", ignoring case (not
    // stable), re-threads the instance links to the new order, and with recursive does the same
    // for every group below, each once.
    void SortChildren(bool recursive);

    // The node's part, then the clone of every child: appended to another target, put in place of
    // the child where it differs when the target is this group.
    void CopyTo(KxOaCopyContext* context, KxOaGroup* target);

    static int32_t s_type;

protected:
    // Clones into a new KxOaExGroup through the context.
    KxOaSceneBase* CloneIntoNewGroup(KxOaCopyContext* context);

private:
    void SortChildrenOnce(KxUDict* visited, bool recursive);
    bool HoldsAChildTwice() const;
    void RethreadLinks();
    // What a placed group owes its partition before a child goes.
    void PrepareRemoval(int32_t index);
    void ReleaseChildren();

    KxUPtrVector<KxOaNode> m_children;
    // Levels of groups at and below this one when it was read from a stream (0 otherwise): it
    // bounds the height of what a stream can build, as nesting bounds definitions, so that walks
    // that recurse per level cannot run out of stack on crafted input.
    int32_t m_readHeight = 0;
};

// The concrete group that model readers create and that cloning produces. Before version 22 its
// names follow the children.
class KX_API KxOaExGroup : public KxOaGroup {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExGroup); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // Its own copy: copied in place (attributes and children replaced by their clones) and entered
    // as the pair (group, group).
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;

    static int32_t s_type;
};
