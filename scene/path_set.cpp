#include "scene/path_set.h"

#include <utility>

#include "scene/instance_link.h"

namespace {

using KxOaLinkVector = KxUPtrVector<KxOaInstanceLink>;

uintptr_t Key(const KxOaInstanceLink* link) {
    return reinterpret_cast<uintptr_t>(link);
}

bool Contains(const KxUDict& dict, const KxOaInstanceLink* link) {
    return dict.FindIntSlot(Key(link)) != nullptr;
}

// Dictionary values that are counts or positions rather than pointers.
void* AsValue(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

uintptr_t FromValue(void* value) {
    return reinterpret_cast<uintptr_t>(value);
}

// Closes the gaps (null slots) in one pass, keeping the order.
void Compact(KxOaLinkVector* links) {
    int32_t kept = 0;
    const int32_t length = links->GetLength();
    for (int32_t i = 0; i < length; ++i)
        if (KxOaInstanceLink* link = links->GetAt(i)) (*links)[kept++] = link;
    links->EraseRange(kept, length);
}

bool HasParentIn(const KxUDict& dict, const KxOaInstanceLink* link) {
    for (const KxOaInstanceLink* up = link->parent; up; up = up->parent)
        if (Contains(dict, up)) return true;
    return false;
}

// One pass of folding: every parent of the pass whose child links are all present takes their
// place at its last child's position; the parents of the folded ones form the next pass.
bool FoldPass(KxOaLinkVector* links, KxUDict* positions, KxOaLinkVector* parents) {
    bool folded = false;
    KxOaLinkVector next;
    KxUDict nextCollected;
    for (int32_t p = 0; p < parents->GetLength(); ++p) {
        KxOaInstanceLink* parent = parents->GetAt(p);
        KxOaInstanceLink* last = nullptr;
        for (KxOaInstanceLink* child = parent->firstChild; child; child = child->nextSibling) {
            if (!Contains(*positions, child)) {
                last = nullptr;
                break;
            }
            last = child;
        }
        if (!last) continue;
        void* lastPosition = nullptr;
        positions->FindInt(Key(last), &lastPosition);
        for (KxOaInstanceLink* child = parent->firstChild; child; child = child->nextSibling)
            (*links)[int32_t(FromValue(positions->RemoveInt(Key(child))) - 1)] = nullptr;
        (*links)[int32_t(FromValue(lastPosition) - 1)] = parent;
        positions->AddInt(Key(parent), lastPosition);
        folded = true;
        if (parent->parent && nextCollected.AddInt(Key(parent->parent), parent->parent))
            next.PushBack(parent->parent);
    }
    parents->Swap(next);
    return folded;
}

}  // namespace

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
    if (ContainsAncestor(link)) return;
    void* below = nullptr;
    if (!m_covered.FindInt(Key(link), &below)) {
        m_links.PushBack(link);
        Cover(link);
        return;
    }
    // The links at or below the new one give way: the first takes it, the others go.
    uintptr_t remaining = FromValue(below);
    int32_t place = -1;
    for (int32_t i = 0; i < m_links.GetLength() && remaining > 0; ++i) {
        KxOaInstanceLink* entry = m_links.GetAt(i);
        if (!KxOaLinkIsAncestorOrSelf(link, entry)) continue;
        --remaining;
        Uncover(entry);
        if (place < 0) {
            place = i;
            m_links[i] = link;
        } else {
            m_links[i] = nullptr;
        }
    }
    Compact(&m_links);
    Cover(link);
}

void KxOaPathSet::AddPaths(const KxUPtrVector<KxOaInstanceLink>& links) {
    for (int32_t i = 0; i < links.GetLength(); ++i) AddPath(links.GetAt(i));
}

void KxOaPathSet::Assign(KxUPtrVector<KxOaInstanceLink>* links) {
    KxOaLinkVector given;
    given.Swap(*links);
    links->Swap(m_links);
    m_members.Clear();
    m_covered.Clear();
    AddPaths(given);
}

void KxOaPathSet::Rebuild() {
    m_reducing = 0;
    m_covered.Clear();
    KxOaLinkVector taken;
    taken.Swap(m_links);
    m_members.Clear();
    AddPaths(taken);
    KxOaLinkVectorCollapse(&m_links);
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
    Compact(&m_links);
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
        void** count = m_covered.SlotOfInt(Key(link));
        *count = AsValue(FromValue(*count) + 1);
    }
}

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
    KxUDict seen;
    int32_t kept = 0;
    const int32_t length = links->GetLength();
    for (int32_t i = 0; i < length; ++i) {
        KxOaInstanceLink* link = links->GetAt(i);
        if (seen.AddInt(Key(link), link)) (*links)[kept++] = link;
    }
    links->EraseRange(kept, length);
}

void KxOaLinkVectorReduce(KxUPtrVector<KxOaInstanceLink>* links) {
    KxOaLinkVectorRemoveDuplicates(links);
    KxUDict present;
    const int32_t length = links->GetLength();
    for (int32_t i = 0; i < length; ++i) present.AddInt(Key(links->GetAt(i)), links->GetAt(i));
    int32_t kept = 0;
    for (int32_t i = 0; i < length; ++i) {
        KxOaInstanceLink* link = links->GetAt(i);
        if (!HasParentIn(present, link)) (*links)[kept++] = link;
    }
    links->EraseRange(kept, length);
}

void KxOaLinkVectorCollapse(KxUPtrVector<KxOaInstanceLink>* links) {
    KxOaLinkVectorReduce(links);
    KxUDict positions;  // link -> position + 1, for the links present
    KxUDict collected;
    KxOaLinkVector parents;
    for (int32_t i = 0; i < links->GetLength(); ++i) {
        KxOaInstanceLink* link = links->GetAt(i);
        positions.AddInt(Key(link), AsValue(uintptr_t(i) + 1));
        if (link->parent && collected.AddInt(Key(link->parent), link->parent)) parents.PushBack(link->parent);
    }
    bool folded = false;
    while (!parents.IsEmpty())
        if (FoldPass(links, &positions, &parents)) folded = true;
    if (folded) Compact(links);
}
