// The set operations and set queries of the selection. Bulk operations look links up in
// open-addressed maps, so that they stay near linear for selections of 10^5 paths; the single-path
// duplicate tests are plain scans, which are cheaper for the short lists of interactive use.
#include <algorithm>
#include <climits>

#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/node_contains.h"
#include "scene/path.h"
#include "scene/path_dict.h"
#include "scene/path_set.h"
#include "scene/pointer_map.h"
#include "selection/selection.h"

namespace {

using LinkVector = KxUPtrVector<KxOaInstanceLink>;
// A link's first position in a list, or a number found for it.
using LinkNumbers = KxOaPointerMap<int32_t>;

void NumberFirstPositions(const LinkVector& links, LinkNumbers* out) {
    out->Reserve(links.GetLength());
    for (int32_t i = 0; i < links.GetLength(); ++i) {
        KxOaInstanceLink* link = links.GetAt(i);
        if (!link) continue;
        bool inserted = false;
        int32_t* slot = out->Insert(link, &inserted);
        if (inserted) *slot = i;
    }
}

bool HasAncestorOrSelfIn(const LinkNumbers& links, const KxOaInstanceLink* link) {
    for (; link; link = link->parent)
        if (links.Find(link)) return true;
    return false;
}

// The smallest number of the link or of one of its parents; INT_MAX when none has one.
int32_t SmallestOnChain(const LinkNumbers& numbers, const KxOaInstanceLink* link) {
    int32_t smallest = INT_MAX;
    for (; link; link = link->parent)
        if (const int32_t* number = numbers.Find(link)) smallest = std::min(smallest, *number);
    return smallest;
}

bool Report(KxOpSelectionProgress* progress, int32_t step, int32_t count) {
    return !progress || progress->OnProgress(double(step) / double(count));
}

// Replaces the selected ancestor at its position by the side branches on the way down to removed,
// in the order of a pre-order walk: the branches before the way at each level going down, then
// those after it coming back up. The positions follow the links they know that move.
void SplitAlong(LinkVector* paths, LinkNumbers* positions, KxOaInstanceLink* ancestor,
                KxOaInstanceLink* removed) {
    int32_t* slot = positions->Find(ancestor);
    const int32_t place = *slot;
    *slot = -1;
    (*paths)[place] = nullptr;
    LinkVector way;
    for (KxOaInstanceLink* at = removed; at != ancestor; at = at->parent) way.PushBack(at);
    bool placed = false;
    auto keep = [&](KxOaInstanceLink* branch) {
        const int32_t at = placed ? paths->GetLength() : place;
        if (placed)
            paths->PushBack(branch);
        else
            (*paths)[place] = branch;
        placed = true;
        if (int32_t* position = positions->Find(branch)) *position = at;
    };
    KxOaInstanceLink* at = ancestor;
    for (int32_t k = way.GetLength() - 1; k >= 0; --k) {
        for (KxOaInstanceLink* child = at->firstChild; child != way.GetAt(k); child = child->nextSibling)
            keep(child);
        at = way.GetAt(k);
    }
    for (int32_t k = 0; k < way.GetLength(); ++k)
        for (KxOaInstanceLink* child = way.GetAt(k)->nextSibling; child; child = child->nextSibling)
            keep(child);
}

}  // namespace

void KxOpSelection::AddNodeInstances(const KxOaNode* node) {
    if (!node) return;
    for (KxOaInstanceLink* link = node->GetFirstLink(); link; link = link->nextInstance) AddPath(link, false);
}

void KxOpSelection::ExpandToAllInstances() {
    LinkVector former;
    former.Swap(m_paths);
    KxOaPointerMap<bool> present;
    present.Reserve(former.GetLength());
    // The links and nodes lie anywhere in memory: each is fetched some entries ahead of its use.
    constexpr int32_t kAhead = 8;
    for (int32_t i = 0; i < former.GetLength(); ++i) {
        if (i + 2 * kAhead < former.GetLength()) __builtin_prefetch(former.GetAt(i + 2 * kAhead));
        if (i + kAhead < former.GetLength() && former.GetAt(i + kAhead))
            __builtin_prefetch(former.GetAt(i + kAhead)->node);
        const KxOaInstanceLink* selected = former.GetAt(i);
        if (!selected) continue;
        for (KxOaInstanceLink* link = selected->node->GetFirstLink(); link; link = link->nextInstance) {
            bool inserted = false;
            present.Insert(link, &inserted);
            if (inserted) m_paths.PushBack(link);
        }
    }
    AttachObservers();
}

void KxOpSelection::Toggle(KxOaInstanceLink* link) {
    if (link && !RemovePath(link)) AddPath(link, true);
}

void KxOpSelection::RemoveAt(int32_t index) {
    if (index >= 0 && index < m_paths.GetLength()) m_paths.EraseAt(index);
}

void KxOpSelection::RemoveNode(const KxOaNode* node) {
    for (int32_t i = m_paths.GetLength() - 1; i >= 0; --i)
        if (m_paths.GetAt(i) && m_paths.GetAt(i)->node == node) m_paths.EraseAt(i);
}

void KxOpSelection::RemovePaths(const LinkVector& links, KxOpSelectionProgress* progress) {
    if (&links == &m_paths) {
        RemovePaths(LinkVector(links.Begin(), links.End()), progress);
        return;
    }
    // Each link's positions are chained from its first one still present; a removal moves the
    // link's head one occurrence on and marks the position.
    constexpr int32_t kRemoved = -2;
    const int32_t length = m_paths.GetLength();
    KxUIntVector next;
    next.Resize(length);
    LinkNumbers heads;
    heads.Reserve(length);
    for (int32_t i = length - 1; i >= 0; --i) {
        KxOaInstanceLink* link = m_paths.GetAt(i);
        if (!link) continue;
        bool inserted = false;
        int32_t* head = heads.Insert(link, &inserted);
        next[i] = inserted ? -1 : *head;
        *head = i;
    }
    for (int32_t i = 0; i < links.GetLength(); ++i) {
        int32_t* head = links.GetAt(i) ? heads.Find(links.GetAt(i)) : nullptr;
        if (head && *head >= 0) {
            const int32_t removed = *head;
            *head = next[removed];
            next[removed] = kRemoved;
        }
        if (!Report(progress, i, links.GetLength())) break;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < length; ++i)
        if (next[i] != kRemoved) m_paths[kept++] = m_paths.GetAt(i);
    m_paths.EraseRange(kept, length);
}

void KxOpSelection::Union(const KxOpSelection& other, KxOpSelectionProgress* progress) {
    if (&other == this) {
        Union(KxOpSelection(other), progress);
        return;
    }
    if (other.IsEmpty()) return;
    if (IsEmpty()) {
        m_paths.Assign(other.m_paths);
    } else if (other.GetCount() == 1) {
        AddPath(other.GetFirst(), false);
    } else if (GetCount() == 1) {
        KxOaInstanceLink* single = GetFirst();
        m_paths.Assign(other.m_paths);
        AddPath(single, false);
    } else {
        // What a path set in non-reducing mode makes of it, through one map: the list without its
        // repeats, then the new paths.
        KxOaPointerMap<bool> present;
        present.Reserve(GetCount() + other.GetCount());
        bool inserted = false;
        int32_t kept = 0;
        for (int32_t i = 0; i < m_paths.GetLength(); ++i) {
            KxOaInstanceLink* link = m_paths.GetAt(i);
            if (link) present.Insert(link, &inserted);
            if (link && inserted) m_paths[kept++] = link;
        }
        m_paths.EraseRange(kept, m_paths.GetLength());
        for (int32_t i = 0; i < other.GetCount(); ++i) {
            KxOaInstanceLink* link = other.GetPath(i);
            if (link) present.Insert(link, &inserted);
            if (link && inserted) m_paths.PushBack(link);
            if (!Report(progress, i, other.GetCount())) break;
        }
    }
    AttachObservers();
}

void KxOpSelection::UnionReduced(const KxOpSelection& other, KxOpSelectionProgress* progress) {
    if (other.IsEmpty()) return;
    if (IsEmpty()) {
        Union(other, progress);
        return;
    }
    Union(other, progress);
    Reduce();
}

void KxOpSelection::Reduce() {
    // The path set's reducing mode leaves exactly the paths without a selected parent, whatever
    // the order it drops the others in; the vector form finds the same through one map.
    KxOaLinkVectorRemoveNulls(&m_paths);
    KxOaLinkVectorReduce(&m_paths);
}

void KxOpSelection::Subtract(const KxOpSelection& other, KxOpSelectionProgress* progress) {
    if (&other == this) {
        Subtract(KxOpSelection(other), progress);
        return;
    }
    if (IsEmpty() || other.IsEmpty()) return;
    // Path r of the other (step r) removes every selected path at or below it, so a selected path
    // goes at the first step whose path is it or one of its parents: its remover.
    LinkNumbers otherSteps;
    NumberFirstPositions(other.m_paths, &otherSteps);
    const int32_t length = m_paths.GetLength();
    KxUIntVector removers;
    removers.Resize(length);
    for (int32_t i = 0; i < length; ++i) removers[i] = SmallestOnChain(otherSteps, m_paths.GetAt(i));
    auto eraseRemovedBy = [&](int32_t lastStep) {
        for (int32_t i = 0; i < length; ++i)
            if (removers.GetAt(i) <= lastStep) m_paths[i] = nullptr;
        KxOaLinkVectorRemoveNulls(&m_paths);
    };
    // Only the parents of the other's paths can be split: their removers, -1 for one not selected.
    LinkNumbers ancestors;
    for (int32_t step = 0; step < other.GetCount(); ++step) {
        bool inserted = false;
        for (KxOaInstanceLink* up = other.GetPath(step) ? other.GetPath(step)->parent : nullptr; up;
             up = up->parent)
            *ancestors.Insert(up, &inserted) = -1;
    }
    for (int32_t i = 0; i < length; ++i)
        if (int32_t* remover = m_paths.GetAt(i) ? ancestors.Find(m_paths.GetAt(i)) : nullptr)
            *remover = removers[i];
    // r splits a strict ancestor that is still selected at r's step.
    LinkVector splits;
    for (int32_t step = 0; step < other.GetCount(); ++step) {
        KxOaInstanceLink* r = other.GetPath(step);
        for (const KxOaInstanceLink* up = r ? r->parent : nullptr; up; up = up->parent) {
            if (*ancestors.Find(up) <= step) continue;
            splits.PushBack(r);
            break;
        }
        if (!Report(progress, step, other.GetCount())) {
            eraseRemovedBy(step);
            return;
        }
    }
    eraseRemovedBy(INT_MAX - 1);
    if (splits.IsEmpty()) return;
    Reduce();
    // The positions of the selected paths that lie on the way to a split path; a side branch
    // that takes a place is one of them when a later split lies below it.
    LinkNumbers positions;
    bool inserted = false;
    for (int32_t i = 0; i < splits.GetLength(); ++i)
        for (KxOaInstanceLink* up = splits.GetAt(i)->parent; up; up = up->parent)
            *positions.Insert(up, &inserted) = -1;
    for (int32_t i = 0; i < m_paths.GetLength(); ++i)
        if (int32_t* position = positions.Find(m_paths.GetAt(i))) *position = i;
    for (int32_t i = 0; i < splits.GetLength(); ++i) {
        KxOaInstanceLink* r = splits.GetAt(i);
        for (KxOaInstanceLink* up = r->parent; up; up = up->parent) {
            const int32_t* position = positions.Find(up);
            if (*position < 0) continue;
            SplitAlong(&m_paths, &positions, up, r);
            break;
        }
    }
    KxOaLinkVectorRemoveNulls(&m_paths);
    AttachObservers();
}

void KxOpSelection::IntersectContained(const KxOpSelection& other) {
    if (IsEmpty()) return;
    if (other.IsEmpty()) {
        m_paths.Resize(0);
        return;
    }
    LinkNumbers mine;
    LinkNumbers theirs;
    NumberFirstPositions(m_paths, &mine);
    NumberFirstPositions(other.m_paths, &theirs);
    LinkVector kept;
    KxOaPointerMap<bool> present;
    for (int32_t i = 0; i < m_paths.GetLength(); ++i) {
        KxOaInstanceLink* link = m_paths.GetAt(i);
        if (!link || !HasAncestorOrSelfIn(theirs, link)) continue;
        kept.PushBack(link);
        bool inserted = false;
        present.Insert(link, &inserted);
    }
    for (int32_t i = 0; i < other.GetCount(); ++i) {
        KxOaInstanceLink* link = other.GetPath(i);
        if (!link || !HasAncestorOrSelfIn(mine, link)) continue;
        bool inserted = false;
        present.Insert(link, &inserted);
        if (inserted) kept.PushBack(link);
    }
    m_paths.Swap(kept);
    AttachObservers();
}

void KxOpSelection::IntersectExact(const KxOpSelection& other, KxOpSelectionProgress* progress) {
    if (IsEmpty()) return;
    if (other.IsEmpty()) {
        m_paths.Resize(0);
        return;
    }
    LinkNumbers theirs;
    NumberFirstPositions(other.m_paths, &theirs);
    LinkVector kept;
    for (int32_t i = 0; i < m_paths.GetLength(); ++i) {
        KxOaInstanceLink* link = m_paths.GetAt(i);
        if (link && theirs.Find(link)) kept.PushBack(link);
        if (!Report(progress, i, m_paths.GetLength())) break;
    }
    m_paths.Swap(kept);
}

bool KxOpSelection::ContainsAny(const KxOpSelection& other) const {
    LinkNumbers mine;
    NumberFirstPositions(m_paths, &mine);
    for (int32_t i = 0; i < other.GetCount(); ++i)
        if (HasAncestorOrSelfIn(mine, other.GetPath(i))) return true;
    return false;
}

bool KxOpSelection::ContainsAll(const KxOpSelection& other) const {
    LinkNumbers mine;
    NumberFirstPositions(m_paths, &mine);
    for (int32_t i = 0; i < other.GetCount(); ++i)
        if (other.GetPath(i) && !HasAncestorOrSelfIn(mine, other.GetPath(i))) return false;
    return true;
}

bool KxOpSelection::IsSupersetOf(const KxOpSelection& other) const {
    LinkNumbers mine;
    NumberFirstPositions(m_paths, &mine);
    for (int32_t i = 0; i < other.GetCount(); ++i)
        if (other.GetPath(i) && !mine.Find(other.GetPath(i))) return false;
    return true;
}

bool KxOpSelection::Overlaps(const KxOpSelection& other) const {
    return ContainsAny(other) || other.ContainsAny(*this);
}

bool KxOpSelection::IsNodeSelected(const KxOaNode* node) const {
    for (int32_t i = 0; i < m_paths.GetLength(); ++i)
        if (m_paths.GetAt(i) && m_paths.GetAt(i)->node == node) return true;
    return false;
}

bool KxOpSelection::ContainsNode(const KxOaNode* node) const {
    if (!node) return false;
    for (int32_t i = 0; i < m_paths.GetLength(); ++i)
        if (m_paths.GetAt(i) && KxOaNodeContainsNode(m_paths.GetAt(i)->node, node)) return true;
    return false;
}

bool KxOpSelection::IsSingleRoot() const {
    return GetCount() == 1 && GetFirst() && !GetFirst()->parent;
}

bool KxOpSelection::IsFreeOfSharedNodes() const {
    for (int32_t i = 0; i < m_paths.GetLength(); ++i)
        for (const KxOaInstanceLink* at = m_paths.GetAt(i); at; at = at->parent)
            if (!at->node->IsPartition() && at->node->GetRefCount() >= 2) return false;
    return true;
}

void KxOpSelection::GetSortedPaths(LinkVector* out) const {
    out->Assign(m_paths);
    KxOaLinkVectorSortByPath(out);
}

void KxOpSelection::SortByPath() {
    KxOaLinkVectorSortByPath(&m_paths);
}

void KxOpSelection::InsertIntoPathDict(KxOaPathDict* dict) const {
    KxOaPath path;
    for (int32_t i = 0; i < m_paths.GetLength(); ++i) {
        if (!m_paths.GetAt(i)) continue;
        KxOaLinkGetNodePath(m_paths.GetAt(i), &path, dict->GetRootNode());
        dict->AddPath(path);
    }
}
