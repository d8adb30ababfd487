/*
 * Keeps instance links in order while dropping repeats, links that lie under others, and groups of
 * siblings that are complete enough to stand as their parent. The set pairs its vector with two
 * dictionaries keyed by link address: m_members answers membership, and m_covered tells
 * AddReducing whether a new link can simply be appended or has to replace entries below it.
 * AddPath chooses the route by m_reducing, so Rebuild and SetReducing fill the counts before they
 * set the mode to 1. The free functions edit a plain vector in place; collapsing nulls entries
 * first and closes the gaps last, because its positions must hold still in between.
 */
#include "scene/path_set.h"

#include <utility>

#include "scene/instance_link.h"
#include "scene/pointer_map.h"

namespace {

using KxOaLinkVector = KxUPtrVector<KxOaInstanceLink>;

// The address is the identity, so two occurrences of one node give two different keys.
uintptr_t Key(const KxOaInstanceLink* link) {
    return reinterpret_cast<uintptr_t>(link);
}

bool Contains(const KxUDict& dict, const KxOaInstanceLink* link) {
    return dict.FindIntSlot(Key(link)) != nullptr;
}

// The free functions run over whole pick results: their look-ups go to open-addressed maps, where
// a dictionary's node per link would dominate. A position of 0 marks a link no longer present.
using KxOaLinkPositions = KxOaPointerMap<uint32_t>;

// A link with position 0 is absent although its key is still in the map; dropping a link is a
// write of 0, not an erase.
bool Contains(const KxOaLinkPositions& positions, const KxOaInstanceLink* link) {
    const uint32_t* position = positions.Find(link);
    return position && *position;
}

// Dictionary values that are counts or positions rather than pointers.
void* AsValue(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

uintptr_t FromValue(void* value) {
    return reinterpret_cast<uintptr_t>(value);
}

// Starts at the link's parent, so the link itself does not count and a root gives false. The
// overload of Contains follows from Set: a dictionary or a position map.
template <typename Set>
bool HasParentIn(const Set& set, const KxOaInstanceLink* link) {
    for (const KxOaInstanceLink* up = link->parent; up; up = up->parent)
        if (Contains(set, up)) return true;
    return false;
}

// Adds the parent to the pass once.
void CollectParent(KxOaInstanceLink* parent, KxOaPointerMap<bool>* collected, KxOaLinkVector* parents) {
    bool inserted = false;
    // A root has no parent: inserted then stays false and nothing is queued.
    if (parent) collected->Insert(parent, &inserted);
    if (inserted) parents->PushBack(parent);
}

// One pass of folding: every parent of the pass whose child links are all present takes their
// place at its last child's position; the parents of the folded ones form the next pass.
bool FoldPass(KxOaLinkVector* links, KxOaLinkPositions* positions, KxOaLinkVector* parents) {
    bool folded = false;
    KxOaLinkVector next;
    KxOaPointerMap<bool> nextCollected;
    // A parent that fails here is not tried again in this pass; a child folding later queues it in
    // next. A parent that folds right after its child did in the same pass is queued as well, and
    // is passed over there because its children now have position 0.
    for (int32_t p = 0; p < parents->GetLength(); ++p) {
        KxOaInstanceLink* parent = parents->GetAt(p);
        KxOaInstanceLink* last = nullptr;
        // Leaves last at the final sibling if all children are present, or at null as soon as one
        // is missing.
        for (KxOaInstanceLink* child = parent->firstChild; child; child = child->nextSibling) {
            if (!Contains(*positions, child)) {
                last = nullptr;
                break;
            }
            last = child;
        }
        if (!last) continue;
        // Read before the loop below zeroes it. Children d and e at positions 3 and 1, with e the
        // last sibling, put the parent at position 1, which is index 0; index 2 stays null.
        const uint32_t lastPosition = *positions->Find(last);
        for (KxOaInstanceLink* child = parent->firstChild; child; child = child->nextSibling) {
            uint32_t* position = positions->Find(child);
            (*links)[int32_t(*position - 1)] = nullptr;
            *position = 0;
        }
        (*links)[int32_t(lastPosition - 1)] = parent;
        bool inserted = false;
        *positions->Insert(parent, &inserted) = lastPosition;
        folded = true;
        CollectParent(parent->parent, &nextCollected, &next);
    }
    parents->Swap(next);
    return folded;
}

}  // namespace

void KxOaLinkVectorRemoveNulls(KxOaLinkVector* links) {
    int32_t kept = 0;
    const int32_t length = links->GetLength();
    // kept never runs ahead of i, so no entry is overwritten before it has been read.
    for (int32_t i = 0; i < length; ++i)
        if (KxOaInstanceLink* link = links->GetAt(i)) (*links)[kept++] = link;
    links->EraseRange(kept, length);
}

bool KxOaPathSet::IsMember(const KxOaInstanceLink* link) const {
    return Contains(m_members, link);
}

bool KxOaPathSet::ContainsAncestor(const KxOaInstanceLink* link) const {
    return IsMember(link) || HasParentIn(m_members, link);
}

void KxOaPathSet::AddPath(KxOaInstanceLink* link) {
    if (m_reducing) {
        AddReducing(link);
        return;
    }
    if (m_members.AddInt(Key(link), link)) m_links.PushBack(link);
}

void KxOaPathSet::AddReducing(KxOaInstanceLink* link) {
    // This sees m_members only, and nothing in this method adds to that dictionary; a link below
    // one that was appended in reducing mode is therefore not stopped here.
    if (ContainsAncestor(link)) return;
    void* below = nullptr;
    // Uncover erases a count that reaches 0, so a missing key means that no entry lies at or below
    // the link.
    if (!m_covered.FindInt(Key(link), &below)) {
        m_links.PushBack(link);
        Cover(link);
        return;
    }
    // The links at or below the new one give way: the first takes it, the others go.
    uintptr_t remaining = FromValue(below);
    int32_t place = -1;
    // The count ends the scan early: adding G2 to {G3, d, a}, with d under G3, starts at 2, gives
    // index 0 to G2, nulls index 1 and never looks at a.
    for (int32_t i = 0; i < m_links.GetLength() && remaining > 0; ++i) {
        KxOaInstanceLink* entry = m_links.GetAt(i);
        if (!KxOaLinkIsAncestorOrSelf(link, entry)) continue;
        --remaining;
        // Must come before the entry is overwritten, as the walk up starts from it.
        Uncover(entry);
        if (place < 0) {
            place = i;
            m_links[i] = link;
        } else {
            m_links[i] = nullptr;
        }
    }
    KxOaLinkVectorRemoveNulls(&m_links);
    Cover(link);
}

void KxOaPathSet::AddPaths(const KxUPtrVector<KxOaInstanceLink>& links) {
    for (int32_t i = 0; i < links.GetLength(); ++i) AddPath(links.GetAt(i));
}

void KxOaPathSet::Assign(KxUPtrVector<KxOaInstanceLink>* links) {
    KxOaLinkVector given;
    // given starts empty, so after the two swaps m_links is empty, links holds the old entries and
    // given the new ones.
    given.Swap(*links);
    links->Swap(m_links);
    m_members.Clear();
    m_covered.Clear();
    AddPaths(given);
}

void KxOaPathSet::Rebuild() {
    // Mode off first: AddPath then goes by m_members, which drops the duplicates.
    m_reducing = 0;
    m_covered.Clear();
    KxOaLinkVector taken;
    taken.Swap(m_links);
    m_members.Clear();
    AddPaths(taken);
    KxOaLinkVectorCollapse(&m_links);
    // The collapse may have removed links and brought in parents, so the dictionary is filled
    // again from the result.
    m_members.Clear();
    for (int32_t i = 0; i < m_links.GetLength(); ++i)
        m_members.AddInt(Key(m_links.GetAt(i)), m_links.GetAt(i));
    CoverAll();
    m_reducing = 1;
}

void KxOaPathSet::SetReducing(bool on) {
    const int32_t mode = on ? 1 : 0;
    if (mode == m_reducing) return;
    if (!on) {
        // The counts go with the mode, since additions made while it is off do not update them.
        m_reducing = 0;
        m_covered.Clear();
        return;
    }
    // From the last link to the first, so that a link dropped here no longer covers those before it.
    for (int32_t i = m_links.GetLength() - 1; i >= 0; --i) {
        KxOaInstanceLink* link = m_links.GetAt(i);
        if (!HasParentIn(m_members, link)) continue;
        m_members.EraseInt(Key(link));
        m_links[i] = nullptr;
    }
    KxOaLinkVectorRemoveNulls(&m_links);
    // Counted after the drops, so that removed links leave no counts behind.
    CoverAll();
    m_reducing = 1;
}

void KxOaPathSet::Clear() {
    KxOaLinkVector none;
    m_links.Swap(none);
    m_members.Clear();
    m_covered.Clear();
}

void KxOaPathSet::Swap(KxOaPathSet& other) {
    std::swap(m_reducing, other.m_reducing);
    m_links.Swap(other.m_links);
    m_members.Swap(other.m_members);
    m_covered.Swap(other.m_covered);
}

void KxOaPathSet::Cover(const KxOaInstanceLink* link) {
    for (; link; link = link->parent) {
        // A link met for the first time needs a slot that reads as null, which FromValue turns
        // into a count of 0.
        void** count = m_covered.SlotOfInt(Key(link));
        *count = AsValue(FromValue(*count) + 1);
    }
}

// Undoes one Cover of the same link. Each link up to the root must have a count, because the slot
// is read without a null test.
void KxOaPathSet::Uncover(const KxOaInstanceLink* link) {
    for (; link; link = link->parent) {
        void** count = m_covered.FindIntSlot(Key(link));
        const uintptr_t left = FromValue(*count) - 1;
        if (left == 0) {
            m_covered.EraseInt(Key(link));
        } else {
            *count = AsValue(left);
        }
    }
}

void KxOaPathSet::CoverAll() {
    m_covered.Clear();
    for (int32_t i = 0; i < m_links.GetLength(); ++i) Cover(m_links.GetAt(i));
}

void KxOaLinkVectorRemoveDuplicates(KxUPtrVector<KxOaInstanceLink>* links) {
    KxOaPointerMap<bool> seen;
    seen.Reserve(links->GetLength());
    int32_t kept = 0;
    const int32_t length = links->GetLength();
    for (int32_t i = 0; i < length; ++i) {
        KxOaInstanceLink* link = links->GetAt(i);
        bool inserted = false;
        seen.Insert(link, &inserted);
        if (inserted) (*links)[kept++] = link;
    }
    links->EraseRange(kept, length);
}

void KxOaLinkVectorReduce(KxUPtrVector<KxOaInstanceLink>* links) {
    KxOaLinkPositions present;
    present.Reserve(links->GetLength());
    int32_t kept = 0;
    const int32_t length = links->GetLength();
    for (int32_t i = 0; i < length; ++i) {
        KxOaInstanceLink* link = links->GetAt(i);
        bool inserted = false;
        *present.Insert(link, &inserted) = 1;
        if (inserted) (*links)[kept++] = link;
    }
    links->EraseRange(kept, length);
    kept = 0;
    // Needs the complete map from the first loop, as an ancestor may come later in the vector.
    // Dropped links stay in the map without harm: whatever lies below them also lies below the
    // ancestor that removed them.
    for (int32_t i = 0; i < links->GetLength(); ++i) {
        KxOaInstanceLink* link = links->GetAt(i);
        if (!HasParentIn(present, link)) (*links)[kept++] = link;
    }
    links->EraseRange(kept, links->GetLength());
}

void KxOaLinkVectorCollapse(KxUPtrVector<KxOaInstanceLink>* links) {
    // One map serves the duplicates, the links below others and the folding: positions are those
    // of the vector with its gaps, closed at the end.
    KxOaLinkPositions positions;
    positions.Reserve(links->GetLength());
    bool gaps = false;
    for (int32_t i = 0; i < links->GetLength(); ++i) {
        bool inserted = false;
        uint32_t* position = positions.Insert(links->GetAt(i), &inserted);
        if (inserted) {
            *position = uint32_t(i) + 1;
        } else {
            (*links)[i] = nullptr;
            gaps = true;
        }
    }
    // A link gone here still has the present ancestor that took it away above it.
    KxOaPointerMap<bool> collected;
    KxOaLinkVector parents;
    for (int32_t i = 0; i < links->GetLength(); ++i) {
        KxOaInstanceLink* link = links->GetAt(i);
        if (!link) continue;
        if (HasParentIn(positions, link)) {
            *positions.Find(link) = 0;
            (*links)[i] = nullptr;
            gaps = true;
        }
    }
    // A separate loop, so that only links that survived the reduction queue their parents.
    for (int32_t i = 0; i < links->GetLength(); ++i)
        if (KxOaInstanceLink* link = links->GetAt(i)) CollectParent(link->parent, &collected, &parents);
    bool folded = false;
    // Ends because each pass queues only parents of links it has just folded, one level further
    // up, and a root queues none.
    while (!parents.IsEmpty())
        if (FoldPass(links, &positions, &parents)) folded = true;
    if (gaps || folded) KxOaLinkVectorRemoveNulls(links);
}
