#pragma once
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"

class KxOaInstanceLink;
class KxOaNode;
class KxOaPartition;
class KxOaPathDict;
class KxOaPathIndexTable;
class KxOpSelectionPathLinkObserver;
class KxOpModelAction;
class KxOpSelectItState;
class KxUReadStream;
class KxUWriteStream;

// Told the fraction done after each step of a long set operation; false cancels it, keeping what
// was done so far.
class KX_API KxOpSelectionProgress {
public:
    virtual ~KxOpSelectionProgress() = default;
    virtual bool OnProgress(double fraction) = 0;
};

// A set of model objects: an ordered list of occurrences (instance links), each standing for its
// whole subtree. Order is insertion order and counts for equality; identity is the link's; the
// links are not owned (they belong to their partition's instance tree). With its observers on,
// every partition on the way up from a selected path tells the selection before it frees links, and the
// paths at or below them go.
class KX_API KxOpSelection : public KxUWeakReferenceTarget {
public:
    // The component "KxOpSelection": error reporting, strings, weak references and the partition.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpSelection() = default;
    KxOpSelection(const KxOpSelection& other);  // the paths only, no observer
    KxOpSelection& operator=(const KxOpSelection&) = delete;
    ~KxOpSelection();

    void Clear();  // the observer is left detached
    // The other's list as it is, repeats included.
    void Assign(const KxOpSelection& other);
    void Swap(KxOpSelection& other);
    // Null is skipped; a link already present only with allowDuplicates.
    void AddPath(KxOaInstanceLink* link, bool allowDuplicates = false);
    void AddPaths(const KxUPtrVector<KxOaInstanceLink>& links, bool allowDuplicates = false);
    void AddPaths(const KxOpSelection& other, bool allowDuplicates = false) {
        AddPaths(other.m_paths, allowDuplicates);
    }
    // Every occurrence of the node (its chain of instance links) not yet selected, in chain order.
    void AddNodeInstances(const KxOaNode* node);
    // Each selected path gives way to every occurrence of its node, in the former order.
    void ExpandToAllInstances();
    // Removed when selected, else appended.
    void Toggle(KxOaInstanceLink* link);
    // The first occurrence of the link; false when it was not selected.
    bool RemovePath(const KxOaInstanceLink* link);
    void RemoveAt(int32_t index);  // outside the list: nothing
    // Every path whose node is the node.
    void RemoveNode(const KxOaNode* node);
    // The first occurrence of each given link, one progress step per entry.
    void RemovePaths(const KxUPtrVector<KxOaInstanceLink>& links, KxOpSelectionProgress* progress = nullptr);

    // Set operations. A cancelled progress leaves the partial result; nothing is rolled back.
    // The other's new paths after this list without its repeats; an empty list takes the other's
    // list as it is, and a single path of this list moves behind the other's paths.
    void Union(const KxOpSelection& other, KxOpSelectionProgress* progress = nullptr);
    void UnionReduced(const KxOpSelection& other, KxOpSelectionProgress* progress = nullptr);
    // No repeats and no path below another; the survivors keep their order.
    void Reduce();
    // Everything the other covers goes; a selected ancestor of a removed path is split into the
    // side branches along the way to it, the first taking the ancestor's place.
    void Subtract(const KxOpSelection& other, KxOpSelectionProgress* progress = nullptr);
    // The deeper paths of the two where they nest: this list's paths inside the other, then the
    // other's inside this list that are not yet present.
    void IntersectContained(const KxOpSelection& other);
    // The paths of this list that the other holds itself, repeats and order kept.
    void IntersectExact(const KxOpSelection& other, KxOpSelectionProgress* progress = nullptr);

    int32_t GetCount() const { return m_paths.GetLength(); }
    bool IsEmpty() const { return m_paths.IsEmpty(); }
    KxOaInstanceLink* GetPath(int32_t index) const { return m_paths.GetAt(index); }
    KxOaInstanceLink* GetFirst() const { return IsEmpty() ? nullptr : m_paths.GetAt(0); }
    const KxUPtrVector<KxOaInstanceLink>& GetPaths() const { return m_paths; }
    KxOaInstanceLink* const* Begin() const { return m_paths.Begin(); }
    KxOaInstanceLink* const* End() const { return m_paths.End(); }
    bool IsSelected(const KxOaInstanceLink* link) const;  // selected itself
    // Selected itself or below a selected link.
    bool Contains(const KxOaInstanceLink* link) const;
    // Some path of the other lies at or below a selected path.
    bool ContainsAny(const KxOpSelection& other) const;
    // Every path of the other does (true for an empty other).
    bool ContainsAll(const KxOpSelection& other) const;
    // Every path of the other is itself selected (true for an empty other).
    bool IsSupersetOf(const KxOpSelection& other) const;
    // Some path of either lies at or below a path of the other.
    bool Overlaps(const KxOpSelection& other) const;
    bool IsNodeSelected(const KxOaNode* node) const;  // the node of some selected path
    // The node of some selected path, or below it through the group children.
    bool ContainsNode(const KxOaNode* node) const;
    bool IsSingleRoot() const;  // one path, and it has no parent link
    // No node on any selected path and above it, partitions excepted, is held twice or more.
    bool IsFreeOfSharedNodes() const;
    // The paths in the pre-order of their instance trees (KxOaLinkVectorSortByPath).
    void GetSortedPaths(KxUPtrVector<KxOaInstanceLink>* out) const;
    void SortByPath();
    // The node path of each selected link from the dictionary's root node down.
    void InsertIntoPathDict(KxOaPathDict* dict) const;
    // Same links in the same order.
    bool IsEqual(const KxOpSelection& other) const { return m_paths.Equals(other.m_paths); }
    bool operator==(const KxOpSelection& other) const { return IsEqual(other); }

    // No selected path lies at or below another one, and none repeats; true for zero or one path.
    bool IsDisjoint() const;
    // Walks (select_it.cpp); the caller deletes the state. Null entries are passed over. The
    // selected paths themselves, in list order:
    KxOpSelectItState* BeginPathSelected() const;
    // Every occurrence at or below a selected path, in pre-order: path after path when the
    // selection is disjoint, else once each in the order of the first path's instance tree.
    KxOpSelectItState* BeginPathContained() const;
    // Every node of the first path's instance tree once, at its first occurrence.
    KxOpSelectItState* BeginTailImplicit() const;
    // As BeginTailImplicit, only the nodes of selected paths and what lies below them.
    KxOpSelectItState* BeginTailContained() const;
    // The selected paths, each node once.
    KxOpSelectItState* BeginTailSelected() const;
    // The end states of each walk, to compare positions with.
    KxOpSelectItState* EndPathSelected() const;
    KxOpSelectItState* EndPathContained() const;
    KxOpSelectItState* EndTailImplicit() const;
    KxOpSelectItState* EndTailContained() const;
    KxOpSelectItState* EndTailSelected() const;

    // The union of the selected subtrees' shape boxes (flags: the shapes' skip flag); the empty
    // box (1, 1, 1)-(0, 0, 0) when nothing is selected or nothing has shapes.
    void ComputeBoundingBox(KxLBox3f* out, uint32_t flags) const;
    // Kind 0 drops the links the action rejects; kind 1 collects the links for its stream.
    void FilterByAction(KxOpModelAction& action);

    // Off deletes the observers; on watches the partitions above every path from now on. A watched
    // partition stays watched until Clear or ReadIndexed, whatever paths remain.
    void EnableObserver(bool on);
    // Watches the partitions of the paths again after they were left without a watch.
    void RefreshObserver() { AttachObservers(); }
    bool HasObserver() const { return m_observing; }
    bool IsWatching(const KxOaPartition* partition) const;
    // Every path that is root or lies below it goes, scanning from the end.
    void RemoveLinksBelow(const KxOaInstanceLink* root);
    // The highlight of the selected objects on or off: the styled mark of every shape at or below
    // each path, which the viewer draws in its highlight appearance.
    void SetHighlighted(bool on) const;

    // The path-list form: a false bool word, the count and each path (from the element context's
    // scene root, else the stream context's partition, down), then an empty second list. Paths go through the
    // table when given, else as identity paths with the stream's path flags (useVersionMask) or child indexes
    // only.
    void Write(KxUWriteStream& stream, bool useVersionMask, const KxOaPathDict* table) const;
    // Replaces the list with the paths that resolve, repeats refused; a path found nowhere is
    // dropped. Each entry of the second list adds every occurrence of its last node; one that
    // resolves as a path is error 16 and ends the read. Reading stops at the first stream error.
    void Read(KxUReadStream& stream, KxOaNode* root, const KxOaPathDict* table);

    // The indexed form through a path index table: an int32 count, then each link's uint32 number
    // (kNone for a null entry). A link the table lacks is error 16 and is left out.
    void WriteIndexed(KxUWriteStream& stream, const KxOaPathIndexTable& table) const;
    // Replaces the list: kNone gives a null entry; numbers outside the table or naming an
    // unresolved entry are skipped.
    void ReadIndexed(KxUReadStream& stream, const KxOaPathIndexTable& table);

private:
    void AttachObservers() { WatchFrom(0); }
    // The paths from index start on. Every path before them is watched already: a path under the
    // same parent as the one before it shares what is above, which is not walked again.
    void WatchFrom(int32_t start);
    void WatchAfter(const KxOaInstanceLink* previous, KxOaInstanceLink* link);
    void Watch(KxOaInstanceLink* link);  // every partition from link up to its root
    void WatchPartition(KxOaPartition* partition);
    void DetachObservers();

    bool m_observing = false;
    KxUPtrVector<KxOpSelectionPathLinkObserver> m_observers;  // owned; detached ones are reused
    KxUPtrVector<KxOaInstanceLink> m_paths;
};
