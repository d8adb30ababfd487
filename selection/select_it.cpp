// Walks over a selection. The filters of the implicit walks look links and nodes up in hash sets
// made once per walk, so that a walk costs about the tree's size, not times the selection's length.
#include "selection/select_it.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>
#include <vector>

#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/pointer_map.h"
#include "selection/selection.h"

namespace {

// The first non-null entry from index on; the count when there is none.
int32_t FirstEntryFrom(const KxOpSelection* selection, int32_t index) {
    while (index < selection->GetCount() && !selection->GetPath(index)) ++index;
    return index;
}

}  // namespace

KxOpSelectItState* KxOpSelection::BeginPathSelected() const {
    // Both an empty selection and one of null entries end at index GetCount(): -1 is turned into
    // the count by the constructor, and 0 is moved there by the search for a non-null entry.
    return new KxOpSelectItPathSelectedExplicitState(this, IsEmpty() ? -1 : 0);
}

KxOpSelectItState* KxOpSelection::BeginTailImplicit() const {
    const int32_t first = FirstEntryFrom(this, 0);
    return new KxOpSelectItTailImplicitState(this,
                                             first < GetCount() ? KxOaLinkGetRoot(GetPath(first)) : nullptr);
}

KxOpSelectItState* KxOpSelection::BeginTailContained() const {
    return new KxOpSelectItTailContainedImplicitState(this);
}

KxOpSelectItState* KxOpSelection::BeginTailSelected() const {
    return new KxOpSelectItTailSelectedExplicitState(this, 0);
}

KxOpSelectItState* KxOpSelection::EndPathSelected() const {
    return new KxOpSelectItPathSelectedExplicitState(this, -1);
}

KxOpSelectItState* KxOpSelection::EndPathContained() const {
    return new KxOpSelectItPathContainedImplicitState(this, true);
}

KxOpSelectItState* KxOpSelection::EndTailImplicit() const {
    return new KxOpSelectItTailImplicitState(this, nullptr);
}

KxOpSelectItState* KxOpSelection::EndTailContained() const {
    return new KxOpSelectItTailContainedImplicitState(this, true);
}

KxOpSelectItState* KxOpSelection::EndTailSelected() const {
    // This state takes the count itself as its end index. Unlike the path-selected state, it gives
    // -1 no special meaning and would pass it on to GetPath.
    return new KxOpSelectItTailSelectedExplicitState(this, GetCount());
}

KxOpSelectItDepthFirstState::KxOpSelectItDepthFirstState(const KxOpSelection* selection,
                                                         KxOaInstanceLink* start)
    : KxOpSelectItState(selection), m_links(start) {
    // m_current mirrors m_links.current, so the step methods copy it again after moving the
    // iterator.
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

// The selected links. Most links a walk asks about are not selected: a bit map of 8 bits per
// selected link, small enough to stay in the cache, answers most of them without the map. The set
// is shared by clones: it never changes once made.
class KxOpSelectItContainment {
public:
    // Sizes the filter to a power of two. With 100 entries, 100 * 8 - 1 = 799 needs 10 bits,
    // giving 1024 filter bits in 16 words plus one spare; counts below 8 are treated as 8, giving
    // 64 bits. Null entries are left out, and a repeated link clears m_disjoint because its
    // insertion reports false.
    explicit KxOpSelectItContainment(const KxOpSelection* selection) {
        m_bits = std::bit_width(uint32_t(std::max(selection->GetCount(), 8)) * 8u - 1u);
        m_filter.resize((size_t(1) << m_bits) / 64 + 1);
        m_links.Reserve(selection->GetCount());
        bool inserted = false;
        for (int32_t i = 0; i < selection->GetCount(); ++i) {
            KxOaInstanceLink* link = selection->GetPath(i);
            if (!link) continue;
            m_links.Insert(link, &inserted);
            m_disjoint = m_disjoint && inserted;
            const uint32_t bit = KxOaPointerHome(link, m_bits);
            m_filter[bit >> 6] |= uint64_t(1) << (bit & 63);
        }
        // Needs the finished set from the first loop, since an ancestor may stand later in the
        // selection than its descendant. The parents of each link are climbed to the root, and
        // both loops stop at the first overlap found.
        for (int32_t i = 0; i < selection->GetCount() && m_disjoint; ++i) {
            const KxOaInstanceLink* link = selection->GetPath(i);
            for (const KxOaInstanceLink* up = link ? link->parent : nullptr; up && m_disjoint;
                 up = up->parent)
                m_disjoint = !IsSelected(up);
        }
    }
    // No selected link repeats or lies below another.
    bool IsDisjoint() const { return m_disjoint; }
    // A clear filter bit proves that the link is not selected. A set bit may come from another
    // link with the same home, so the map has the last word.
    bool IsSelected(const KxOaInstanceLink* link) const {
        const uint32_t bit = KxOaPointerHome(link, m_bits);
        if (!(m_filter[bit >> 6] >> (bit & 63) & 1)) return false;
        return m_links.Find(link) != nullptr;
    }

private:
    bool m_disjoint = true;
    int32_t m_bits;
    std::vector<uint64_t> m_filter;
    KxOaPointerMap<bool> m_links;
};

// The nodes of the selected paths and every node below them in the node graph, each group
// searched once however often it is shared.
class KxOpSelectItNodeCover {
public:
    // Searches the graph with a stack instead of recursion. A node is pushed only when Enter sees
    // it for the first time, so a group held by two parents is expanded once.
    explicit KxOpSelectItNodeCover(const KxOpSelection* selection) {
        KxUPtrVector<KxOaNode> pending;
        for (int32_t i = 0; i < selection->GetCount(); ++i)
            if (selection->GetPath(i)) Enter(selection->GetPath(i)->node, &pending);
        while (!pending.IsEmpty()) {
            KxOaNode* node = pending.GetAt(pending.GetLength() - 1);
            pending.Resize(pending.GetLength() - 1);
            // A node that is not a group stays in the cover but has no children to add.
            if (!node->IsGroup()) continue;
            auto* group = static_cast<KxOaGroup*>(node);
            for (int32_t c = 0; c < group->GetChildCount(); ++c) Enter(group->GetChild(c), &pending);
        }
    }
    bool Covers(const KxOaNode* node) const { return m_nodes.Find(node) != nullptr; }

private:
    // For a null node inserted stays false, so nothing is recorded or pushed.
    void Enter(KxOaNode* node, KxUPtrVector<KxOaNode>* pending) {
        bool inserted = false;
        if (node) m_nodes.Insert(node, &inserted);
        if (inserted) pending->PushBack(node);
    }

    KxOaPointerMap<bool> m_nodes;
};

namespace {

// Walks that start from this root stay in the tree of the first non-null path. A selection without
// such a path gives null, which is a walk already at its end.
KxOaInstanceLink* TreeRootOfFirstEntry(const KxOpSelection* selection) {
    const int32_t first = FirstEntryFrom(selection, 0);
    return first < selection->GetCount() ? KxOaLinkGetRoot(selection->GetPath(first)) : nullptr;
}

// Keyed by node and not by link, so that several links to one shared node count as the same item
// in the tail walks.
uintptr_t NodeKey(const KxOaInstanceLink* link) {
    return reinterpret_cast<uintptr_t>(link->node);
}

// The fragments a geometry instance carries are its core shapes.
int32_t FragmentCount(const KxOaInstanceLink* instance) {
    // A null link or one that is not geometry counts as 0 fragments, which lets the fragment
    // iterator pass over it without a special case.
    const KxOaGeometryLink* geometry = instance ? KxOaLinkAsGeometry(instance) : nullptr;
    return geometry ? geometry->shapes.GetLength() : 0;
}

}  // namespace

KxOpSelectItPathContainedImplicitState::KxOpSelectItPathContainedImplicitState(const KxOpSelection* selection,
                                                                               bool atEnd)
    : KxOpSelectItImplicitState(selection, atEnd ? nullptr : TreeRootOfFirstEntry(selection)) {
    // An end state has no containment. That holds because m_current is null, and both SkipOutside
    // and SkipChildren test it before calling IsInside.
    if (atEnd) return;
    m_containment = std::make_shared<const KxOpSelectItContainment>(selection);
    SkipOutside();
}

// Takes over the set that BeginPathContained has already built, then moves from the tree root to
// the first link inside the selection.
KxOpSelectItPathContainedImplicitState::KxOpSelectItPathContainedImplicitState(
    const KxOpSelection* selection, std::shared_ptr<const KxOpSelectItContainment> containment)
    : KxOpSelectItImplicitState(selection, TreeRootOfFirstEntry(selection)),
      m_containment(std::move(containment)) {
    SkipOutside();
}

// Fewer than two entries cannot overlap, so no set is built for them.
bool KxOpSelection::IsDisjoint() const {
    return m_paths.GetLength() < 2 || KxOpSelectItContainment(this).IsDisjoint();
}

KxOpSelectItState* KxOpSelection::BeginPathContained() const {
    // The set that tells whether the selection is disjoint is the implicit walk's filter.
    auto containment = std::make_shared<const KxOpSelectItContainment>(this);
    // Disjoint subtrees can be walked one after another in selection order without meeting a link
    // twice. If A and its child B are both selected, that walk would show B twice, so the implicit
    // walk goes through the tree in pre-order instead and filters it.
    if (containment->IsDisjoint()) return new KxOpSelectItPathContainedExplicitState(this);
    return new KxOpSelectItPathContainedImplicitState(this, std::move(containment));
}

void KxOpSelectItPathContainedImplicitState::Next() {
    KxOpSelectItDepthFirstState::Next();
    SkipOutside();
}

void KxOpSelectItPathContainedImplicitState::SkipChildren() {
    KxOpSelectItDepthFirstState::SkipChildren();
    // Called for its effect on m_insideDepth, not for its result. If A at depth 2 is selected and
    // the skip lands on its unselected sibling B, the depth must fall back to -1; otherwise B's
    // children at depth 3 would pass as lying below A.
    if (m_current) IsInside();
}

bool KxOpSelectItPathContainedImplicitState::MoveTo(KxOaInstanceLink* link) {
    // Tells the next IsInside that the remembered depth belongs to another place in the tree.
    // Setting it when the move fails costs just one extra climb.
    m_moved = true;
    return KxOpSelectItDepthFirstState::MoveTo(link);
}

// Steps with the base class's Next, because this class's own Next would call back into
// SkipOutside.
void KxOpSelectItPathContainedImplicitState::SkipOutside() {
    while (m_current && !IsInside()) KxOpSelectItDepthFirstState::Next();
}

// Every link the walk stands on passes through here in pre-order, so the selected link that
// covers it, if any, was met on the way down; only after a move are its parents looked up.
bool KxOpSelectItPathContainedImplicitState::IsInside() {
    const int32_t depth = m_links.GetDepth();
    if (m_moved) {
        m_moved = false;
        m_insideDepth = -1;
        // Climbs from the current link to the root and lets the topmost selected link win. With
        // selected links at depths 4 and 2 above a link at depth 5, m_insideDepth ends as 2, so a
        // later link at depth 3 still counts as inside after the walk leaves the inner subtree.
        int32_t at = depth;
        for (const KxOaInstanceLink* link = m_current; link && at >= 0; link = link->parent, --at)
            if (m_containment->IsSelected(link)) m_insideDepth = at;
        return m_insideDepth >= 0;
    }
    // In pre-order a subtree is left only by reaching a link no deeper than its top. With
    // m_insideDepth 2, links at depths 3 and 4 are inside without a lookup, and the next link at
    // depth 2 or less is looked up afresh. A selected link nested below does not replace the outer
    // depth.
    if (m_insideDepth >= 0 && depth > m_insideDepth) return true;
    m_insideDepth = m_containment->IsSelected(m_current) ? depth : -1;
    return m_insideDepth >= 0;
}

KxOpSelectItTailImplicitState::KxOpSelectItTailImplicitState(const KxOpSelection* selection,
                                                             KxOaInstanceLink* start)
    : KxOpSelectItImplicitState(selection, start) {}

void KxOpSelectItTailImplicitState::Next() {
    StepToNewNode();
}

// Steps at least once, then on until a node enters m_visited for the first time. Links below a
// repeated node are still stepped through one by one and tested by their own nodes.
void KxOpSelectItTailImplicitState::StepToNewNode() {
    do {
        KxOpSelectItDepthFirstState::Next();
    } while (m_current && !m_visited.AddInt(NodeKey(m_current), nullptr));
}

KxOpSelectItTailContainedImplicitState::KxOpSelectItTailContainedImplicitState(const KxOpSelection* selection,
                                                                               bool atEnd)
    : KxOpSelectItTailImplicitState(selection, atEnd ? nullptr : TreeRootOfFirstEntry(selection)) {
    if (atEnd) return;
    // Coverage is decided by node, so a link outside the selected paths still qualifies when its
    // node is shared with something at or below a selected one.
    m_cover = std::make_shared<const KxOpSelectItNodeCover>(selection);
    SkipUncovered();
}

void KxOpSelectItTailContainedImplicitState::Next() {
    StepToNewNode();
    SkipUncovered();
}

// Nodes rejected here have already been entered in m_visited. That loses nothing, because coverage
// depends on the node alone and another link to it would be rejected as well.
void KxOpSelectItTailContainedImplicitState::SkipUncovered() {
    while (m_current && !m_cover->Covers(m_current->node)) StepToNewNode();
}

// The base starts at null, so a selection with no non-null path leaves the walk at its end.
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

// Does nothing while the current subtree still has links. Moving on once is enough, because an
// iterator made from a non-null path starts on that path itself; null entries are passed over by
// the search.
void KxOpSelectItPathContainedExplicitState::NextPathWhenDone() {
    if (m_current || m_index >= m_selection->GetCount()) return;
    m_index = FirstEntryFrom(m_selection, m_index + 1);
    if (m_index >= m_selection->GetCount()) return;
    m_links = KxOaLinkIterator(m_selection->GetPath(m_index));
    m_current = m_links.current;
}

// A negative index asks for the end state; other indexes move forward to the first non-null entry.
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
    // Kept before Next replaces m_current. Only the entries directly following are skipped: with
    // A, A/B, C, A/D selected in that order, skipping from A lands on C, and A/D is still shown
    // after it.
    const KxOaInstanceLink* from = m_current;
    Next();
    while (from && m_current && KxOaLinkIsAncestorOrSelf(from, m_current)) Next();
}

KxOpSelectItTailSelectedExplicitState::KxOpSelectItTailSelectedExplicitState(const KxOpSelection* selection,
                                                                             int32_t index)
    : KxOpSelectItState(selection), m_index(index) {
    ShowFrom(index);
}

// Shows the first entry from index on whose node has not been shown yet. If entries 0 and 2 lead
// to the same node, entry 2 is passed over. Running out leaves m_index at the count and m_current
// null, the same position that EndTailSelected creates.
void KxOpSelectItTailSelectedExplicitState::ShowFrom(int32_t index) {
    for (m_index = index; m_index < m_selection->GetCount(); ++m_index) {
        KxOaInstanceLink* link = m_selection->GetPath(m_index);
        if (link && m_visited.AddInt(NodeKey(link), nullptr)) {
            m_current = link;
            return;
        }
    }
    m_index = m_selection->GetCount();
    m_current = nullptr;
}

void KxOpSelectItTailSelectedExplicitState::Next() {
    if (m_index < m_selection->GetCount()) ShowFrom(m_index + 1);
}

// The entries passed over go through ShowFrom as well, so their nodes enter m_visited and do not
// reappear later through another path.
void KxOpSelectItTailSelectedExplicitState::SkipChildren() {
    const KxOaInstanceLink* from = m_current;
    Next();
    while (from && m_current && KxOaLinkIsAncestorOrSelf(from, m_current)) Next();
}

KxOpSelectItFragmentIterator& KxOpSelectItFragmentIterator::operator=(
    const KxOpSelectItFragmentIterator& other) {
    if (this == &other) return *this;
    // The walk state is owned, so it is cloned and the two iterators then advance independently.
    // The remaining fields are copied, leaving the copy on the same fragment.
    m_state.reset(other.m_state ? other.m_state->Clone() : nullptr);
    m_leaves = other.m_leaves;
    m_instance = other.m_instance;
    m_fragmentCount = other.m_fragmentCount;
    m_fragmentIndex = other.m_fragmentIndex;
    m_fragment = other.m_fragment;
    return *this;
}

// The order matters: StartPath reads the current path from the new state, and Position then
// searches from the leaf it set up. Since selected paths are taken as they stand, selecting both A
// and its child B yields the fragments under B twice.
void KxOpSelectItFragmentIterator::Begin(const KxOpSelection* selection) {
    m_state.reset(selection->BeginPathSelected());
    StartPath();
    Position();
}

void KxOpSelectItFragmentIterator::Next() {
    // No fragment means that the walk has finished, and further calls leave it there.
    if (!m_fragment) return;
    ++m_fragmentIndex;
    Position();
}

// Compares the current links and the fragment instead of the state objects, which differ between
// clones. A missing state counts as having no current path.
bool KxOpSelectItFragmentIterator::operator==(const KxOpSelectItFragmentIterator& other) const {
    const KxOaInstanceLink* mine = m_state ? m_state->GetCurrent() : nullptr;
    const KxOaInstanceLink* theirs = other.m_state ? other.m_state->GetCurrent() : nullptr;
    return mine == theirs && m_instance == other.m_instance && m_fragment == other.m_fragment;
}

// Without a current path the instance becomes null and the count 0, so Position finds nothing left
// to show.
void KxOpSelectItFragmentIterator::StartPath() {
    KxOaInstanceLink* path = m_state ? m_state->GetCurrent() : nullptr;
    m_leaves = KxOaLeafIterator(path);
    m_instance = path ? m_leaves.current : nullptr;
    m_fragmentIndex = 0;
    m_fragmentCount = FragmentCount(m_instance);
}

// Searches from the current index for the next fragment, moving to the next leaf when the shapes
// run out and to the next path when the leaves do. For leaves with 2, 0 and 1 shapes, index 2 on
// the first leaf leads past the empty second one to index 0 of the third.
void KxOpSelectItFragmentIterator::Position() {
    m_fragment = nullptr;
    while (m_state && m_state->GetCurrent()) {
        if (m_instance && m_fragmentIndex < m_fragmentCount) {
            m_fragment = KxOaLinkAsGeometry(m_instance)->shapes.GetAt(m_fragmentIndex);
            return;
        }
        if (m_instance) {
            m_leaves.Next();
            m_instance = m_leaves.current;
            m_fragmentIndex = 0;
            m_fragmentCount = FragmentCount(m_instance);
            continue;
        }
        m_state->Next();
        StartPath();
    }
    // A finished walk holds neither instance nor fragment, so two finished iterators compare
    // equal.
    m_instance = nullptr;
}
