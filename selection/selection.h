#pragma once
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"

class KxOaInstanceLink;
class KxOaPartition;
class KxOaPathIndexTable;
class KxOpSelectionPathLinkObserver;
class KxOpModelAction;
class KxOpSelectItState;
class KxUReadStream;
class KxUWriteStream;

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
    // The first occurrence of the link; false when it was not selected.
    bool RemovePath(const KxOaInstanceLink* link);

    int32_t GetCount() const { return m_paths.GetLength(); }
    bool IsEmpty() const { return m_paths.IsEmpty(); }
    KxOaInstanceLink* GetPath(int32_t index) const { return m_paths.GetAt(index); }
    KxOaInstanceLink* GetFirst() const { return IsEmpty() ? nullptr : m_paths.GetAt(0); }
    const KxUPtrVector<KxOaInstanceLink>& GetPaths() const { return m_paths; }
    KxOaInstanceLink* const* Begin() const { return m_paths.Begin(); }
    KxOaInstanceLink* const* End() const { return m_paths.End(); }
    bool Contains(const KxOaInstanceLink* link) const;  // selected itself
    // Selected itself or below a selected link.
    bool IsInside(const KxOaInstanceLink* link) const;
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

    // The union of the selected subtrees' shape boxes (flags: the shapes' skip flag); the empty
    // box (1, 1, 1)-(0, 0, 0) when nothing is selected or nothing has shapes.
    void ComputeBoundingBox(KxLBox3f* out, uint32_t flags) const;
    // Kind 0 drops the links the action rejects; kind 1 collects the links for its stream.
    void FilterByAction(KxOpModelAction& action);

    // Off deletes the observers; on watches the partitions above every path from now on. A watched
    // partition stays watched until Clear or ReadIndexed, whatever paths remain.
    void EnableObserver(bool on);
    bool HasObserver() const { return m_observing; }
    bool IsWatching(const KxOaPartition* partition) const;
    // Every path that is root or lies below it goes, scanning from the end.
    void RemoveLinksBelow(const KxOaInstanceLink* root);
    // The highlight of the selected objects on or off: the styled mark of every shape at or below
    // each path, which the viewer draws in its highlight appearance.
    void SetHighlighted(bool on) const;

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
