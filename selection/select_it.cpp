// Walks over a selection. The containment filter of the implicit walk looks each visited link's
// chain up in a hash set of the selected links, so a walk costs the tree's size times its depth,
// not times the selection's length.
#include "selection/select_it.h"

#include <memory>
#include <unordered_set>

#include "selection/selection.h"

namespace {

// The first non-null entry from index on; the count when there is none.
int32_t FirstEntryFrom(const KxOpSelection* selection, int32_t index) {
    while (index < selection->GetCount() && !selection->GetPath(index)) ++index;
    return index;
}

using LinkSet = std::unordered_set<const KxOaInstanceLink*>;

}  // namespace

bool KxOpSelection::IsDisjoint() const {
    if (m_paths.GetLength() < 2) return true;
    LinkSet selected;
    selected.reserve(size_t(m_paths.GetLength()));
    for (int32_t i = 0; i < m_paths.GetLength(); ++i) {
        if (!selected.insert(m_paths.GetAt(i)).second) return false;
    }
    for (int32_t i = 0; i < m_paths.GetLength(); ++i) {
        const KxOaInstanceLink* link = m_paths.GetAt(i);
        for (const KxOaInstanceLink* up = link ? link->parent : nullptr; up; up = up->parent)
            if (selected.count(up)) return false;
    }
    return true;
}

KxOpSelectItState* KxOpSelection::BeginPathSelected() const {
    return new KxOpSelectItPathSelectedExplicitState(this, IsEmpty() ? -1 : 0);
}

KxOpSelectItState* KxOpSelection::BeginPathContained() const {
    if (IsDisjoint()) return new KxOpSelectItPathContainedExplicitState(this);
    return new KxOpSelectItPathContainedImplicitState(this);
}

KxOpSelectItDepthFirstState::KxOpSelectItDepthFirstState(const KxOpSelection* selection,
                                                         KxOaInstanceLink* start)
    : KxOpSelectItState(selection), m_links(start) {
    m_current = start;
}

void KxOpSelectItDepthFirstState::Next() {
    m_links.Next();
    m_current = m_links.current;
}

void KxOpSelectItDepthFirstState::SkipChildren() {
    m_links.SkipChildren();
    m_current = m_links.current;
}

bool KxOpSelectItDepthFirstState::MoveTo(KxOaInstanceLink* link) {
    return link && m_links.MoveTo(link);
}

// The set is shared by clones: it never changes once made.
class KxOpSelectItContainment {
public:
    explicit KxOpSelectItContainment(const KxOpSelection* selection) {
        m_links.reserve(size_t(selection->GetCount()));
        for (int32_t i = 0; i < selection->GetCount(); ++i) m_links.insert(selection->GetPath(i));
    }
    bool IsInside(const KxOaInstanceLink* link) const {
        for (; link; link = link->parent)
            if (m_links.count(link)) return true;
        return false;
    }

private:
    std::unordered_set<const KxOaInstanceLink*> m_links;
};

namespace {

KxOaInstanceLink* TreeRootOfFirstEntry(const KxOpSelection* selection) {
    const int32_t first = FirstEntryFrom(selection, 0);
    return first < selection->GetCount() ? KxOaLinkGetRoot(selection->GetPath(first)) : nullptr;
}

}  // namespace

KxOpSelectItPathContainedImplicitState::KxOpSelectItPathContainedImplicitState(const KxOpSelection* selection)
    : KxOpSelectItImplicitState(selection, TreeRootOfFirstEntry(selection)),
      m_containment(std::make_shared<const KxOpSelectItContainment>(selection)) {
    SkipOutside();
}

void KxOpSelectItPathContainedImplicitState::Next() {
    KxOpSelectItDepthFirstState::Next();
    SkipOutside();
}

void KxOpSelectItPathContainedImplicitState::SkipOutside() {
    while (m_current && !m_containment->IsInside(m_current)) KxOpSelectItDepthFirstState::Next();
}

KxOpSelectItPathContainedExplicitState::KxOpSelectItPathContainedExplicitState(const KxOpSelection* selection)
    : KxOpSelectItDepthFirstState(selection, nullptr), m_index(FirstEntryFrom(selection, 0)) {
    if (m_index < selection->GetCount()) {
        m_links = KxOaLinkIterator(selection->GetPath(m_index));
        m_current = m_links.current;
    }
}

void KxOpSelectItPathContainedExplicitState::Next() {
    KxOpSelectItDepthFirstState::Next();
    NextPathWhenDone();
}

void KxOpSelectItPathContainedExplicitState::SkipChildren() {
    KxOpSelectItDepthFirstState::SkipChildren();
    NextPathWhenDone();
}

void KxOpSelectItPathContainedExplicitState::NextPathWhenDone() {
    if (m_current || m_index >= m_selection->GetCount()) return;
    m_index = FirstEntryFrom(m_selection, m_index + 1);
    if (m_index >= m_selection->GetCount()) return;
    m_links = KxOaLinkIterator(m_selection->GetPath(m_index));
    m_current = m_links.current;
}

KxOpSelectItPathSelectedExplicitState::KxOpSelectItPathSelectedExplicitState(const KxOpSelection* selection,
                                                                             int32_t index)
    : KxOpSelectItState(selection),
      m_index(index < 0 ? selection->GetCount() : FirstEntryFrom(selection, index)) {
    Show();
}

void KxOpSelectItPathSelectedExplicitState::Show() {
    m_current = m_index < m_selection->GetCount() ? m_selection->GetPath(m_index) : nullptr;
}

void KxOpSelectItPathSelectedExplicitState::Next() {
    if (m_index >= m_selection->GetCount()) return;
    m_index = FirstEntryFrom(m_selection, m_index + 1);
    Show();
}

void KxOpSelectItPathSelectedExplicitState::SkipChildren() {
    const KxOaInstanceLink* from = m_current;
    Next();
    while (from && m_current && KxOaLinkIsAncestorOrSelf(from, m_current)) Next();
}
