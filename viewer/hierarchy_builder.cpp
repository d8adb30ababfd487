// Both builders split runs of an array in place: the static one classifies items against a plane
// through the mean centre, with a band a quarter of the set's extent wide; the dynamic one sorts
// nodes by centre or extent and cuts at multiples of the fan-out. Box values may be NaN or
// infinite: every sort orders NaN after every number, so each comparison stays a strict weak
// order and no sort leaves its run.
#include "viewer/hierarchy_builder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/component.h"
#include "runtime/page_out.h"
#include "viewer/dynamic_group.h"

namespace {

KxUComponent g_hierarchy_builder_component;

constexpr KxLBox3f kEmptyRunBox = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
constexpr int32_t kMaxStaticChildren = 6;
constexpr int32_t kMaxStaticDepth = 1000;
constexpr int32_t kPairwiseLimit = 50;

using Item = KxOcHierarchyBuilder::Item;

double AxisOf(const KxLVec3f& v, int32_t axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

double Extent(const KxLBox3f& box, int32_t axis) {
    return AxisOf(box.max, axis) - AxisOf(box.min, axis);
}

double Centre(const KxLBox3f& box, int32_t axis) {
    return (AxisOf(box.min, axis) + AxisOf(box.max, axis)) * 0.5;
}

// KxLBox3fExtendByBox where it runs once per item of a pass: the same rules (an empty box, by x,
// takes the other whole; an empty other changes nothing; NaN corners never win), inlined.
inline void Grow(KxLBox3f* box, const KxLBox3f& other) {
    if (other.min.x > other.max.x) return;
    if (box->min.x > box->max.x) {
        *box = other;
        return;
    }
    if (other.min.x < box->min.x) box->min.x = other.min.x;
    if (other.max.x > box->max.x) box->max.x = other.max.x;
    if (other.min.y < box->min.y) box->min.y = other.min.y;
    if (other.max.y > box->max.y) box->max.y = other.max.y;
    if (other.min.z < box->min.z) box->min.z = other.min.z;
    if (other.max.z > box->max.z) box->max.z = other.max.z;
}

// Ascending, NaN after every number.
bool Before(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// The axes by decreasing extent; x before y before z on equal extents.
void AxisOrder(const KxLBox3f& box, int32_t order[3]) {
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    for (int32_t i = 1; i < 3; ++i) {
        for (int32_t j = i; j > 0 && Extent(box, order[j]) > Extent(box, order[j - 1]); --j) {
            std::swap(order[j], order[j - 1]);
        }
    }
}

void PageOutCheck() {
    KxUPageOut::PageOutIfOverLimit();
}

// A run of nodes of one level of the bulk build: [first, last) of the level's array.
struct Run {
    KxLBox3f bounds;
    int32_t first;
    int32_t last;
};

// A node of the level being built, with a copy of its box, so that sorting and splitting read
// one contiguous array and never the nodes themselves.
struct Entry {
    KxLBox3f bounds;
    KxOcTraversable* node;
};

// The bulk split of one run into itself and a new run; the scratch arrays are reused.
class RunSplitter {
public:
    RunSplitter(std::vector<Entry>* nodes, int32_t fanOut) : m_nodes(*nodes), m_k(fanOut) {}

    Run Split(Run* run);

private:
    void SortByCentre(const Run& run, int32_t axis);
    void SortByExtent(const Run& run, int32_t axis);
    void PrefixAndSuffix(const Run& run);
    // The test of a cut at s (after s nodes of the run) along axis.
    bool Passes(const Run& run, int32_t s, int32_t axis) const;
    Run Cut(Run* run, int32_t s);
    void Pairwise(const Run& run);
    int32_t LowerToMultiple(int32_t s) const { return s / m_k * m_k; }

    std::vector<Entry>& m_nodes;
    int32_t m_k;
    std::vector<KxLBox3f> m_prefix;  // m_prefix[i]: union of the first i nodes of the run
    std::vector<KxLBox3f> m_suffix;  // m_suffix[i]: union of the nodes from i on
};

void RunSplitter::SortByCentre(const Run& run, int32_t axis) {
    std::sort(m_nodes.begin() + run.first, m_nodes.begin() + run.last,
              [axis](const Entry& a, const Entry& b) {
                  return Before(Centre(a.bounds, axis), Centre(b.bounds, axis));
              });
}

void RunSplitter::SortByExtent(const Run& run, int32_t axis) {
    std::sort(m_nodes.begin() + run.first, m_nodes.begin() + run.last,
              [axis](const Entry& a, const Entry& b) {
                  return Before(Extent(a.bounds, axis), Extent(b.bounds, axis));
              });
}

void RunSplitter::PrefixAndSuffix(const Run& run) {
    const int32_t n = run.last - run.first;
    m_prefix.resize(size_t(n) + 1);
    m_suffix.resize(size_t(n) + 1);
    m_prefix[0] = kEmptyRunBox;
    for (int32_t i = 0; i < n; ++i) {
        m_prefix[size_t(i) + 1] = m_prefix[size_t(i)];
        Grow(&m_prefix[size_t(i) + 1], m_nodes[size_t(run.first + i)].bounds);
    }
    m_suffix[size_t(n)] = kEmptyRunBox;
    for (int32_t i = n - 1; i >= 0; --i) {
        m_suffix[size_t(i)] = m_suffix[size_t(i) + 1];
        Grow(&m_suffix[size_t(i)], m_nodes[size_t(run.first + i)].bounds);
    }
}

bool RunSplitter::Passes(const Run& run, int32_t s, int32_t axis) const {
    const KxLBox3f& left = m_prefix[size_t(s)];
    const KxLBox3f& right = m_suffix[size_t(s)];
    double d = Extent(left, axis);
    d = std::min(d, Extent(right, axis));
    d = std::min(d, AxisOf(left.max, axis) - AxisOf(right.min, axis));
    return d < Extent(run.bounds, axis) / 4;
}

Run RunSplitter::Cut(Run* run, int32_t s) {
    Run rest{kEmptyRunBox, run->first + s, run->last};
    run->last = run->first + s;
    run->bounds = kEmptyRunBox;
    for (int32_t i = run->first; i < run->last; ++i) Grow(&run->bounds, m_nodes[size_t(i)].bounds);
    for (int32_t i = rest.first; i < rest.last; ++i) Grow(&rest.bounds, m_nodes[size_t(i)].bounds);
    return rest;
}

void RunSplitter::Pairwise(const Run& run) {
    const int32_t n = run.last - run.first;
    KxOcTraversable* nodes[kPairwiseLimit];
    KxOcTraversable* a[kPairwiseLimit];
    KxOcTraversable* b[kPairwiseLimit];
    for (int32_t i = 0; i < n; ++i) nodes[i] = m_nodes[size_t(run.first + i)].node;
    KxLBox3f boxA;
    KxLBox3f boxB;
    KxOcDynamicGroup::SplitPairs(nodes, n, a, &boxA, b, &boxB);
    for (int32_t i = 0; i < n; ++i) {
        KxOcTraversable* node = i < n / 2 ? a[i] : b[i - n / 2];
        m_nodes[size_t(run.first + i)] = Entry{node->bounds, node};
    }
}

Run RunSplitter::Split(Run* run) {
    const int32_t n = run->last - run->first;
    int32_t order[3];
    AxisOrder(run->bounds, order);
    for (int32_t axis : order) {
        const double quarter = Extent(run->bounds, axis) / 4;
        SortByCentre(*run, axis);
        PrefixAndSuffix(*run);
        int32_t m = n / 2;
        if (2 * m_k < n) m = LowerToMultiple(m);
        if (Passes(*run, m, axis)) return Cut(run, m);

        SortByExtent(*run, axis);
        int32_t i = n - 1;
        for (int32_t j = 0; j < n - 1; ++j) {
            if (Extent(m_nodes[size_t(run->first + j)].bounds, axis) > quarter) {
                i = j;
                break;
            }
        }
        if (i > 0) {
            int32_t s;
            if (2 * m_k >= n) {
                s = n / 2;
            } else if (i < m_k) {
                s = m_k;
            } else {
                s = LowerToMultiple(std::min(i, n - m_k));
            }
            return Cut(run, s);
        }

        SortByCentre(*run, axis);
        PrefixAndSuffix(*run);
        for (int32_t s = m_k; s < n - 2 * m_k; s += m_k) {
            if (Passes(*run, s, axis)) return Cut(run, s);
        }
    }
    if (n > kPairwiseLimit) {
        SortByCentre(*run, order[0]);
        int32_t s = n / 2;
        if (2 * m_k < n) s = LowerToMultiple(s);
        return Cut(run, s);
    }
    Pairwise(*run);
    return Cut(run, n / 2);
}

// What one pass gathers of the items of a class.
struct Tally {
    int32_t count = 0;
    int64_t weight = 0;
    KxLBox3f bounds = kEmptyRunBox;
    double centres[3] = {0.0, 0.0, 0.0};

    void Add(const Item& item) {
        ++count;
        weight += item.weight;
        Grow(&bounds, item.bounds);
        for (int32_t axis = 0; axis < 3; ++axis) centres[axis] += Centre(item.bounds, axis);
    }
    void Take(const Tally& other) {
        count += other.count;
        weight += other.weight;
        Grow(&bounds, other.bounds);
        for (int32_t axis = 0; axis < 3; ++axis) centres[axis] += other.centres[axis];
    }
};

}  // namespace

// A candidate node of the static build: a run [first, last) of the item array, with the sum of
// its items' box centres, gathered by the pass that made the set.
struct KxOcHierarchyBuilder::Set {
    KxLBox3f bounds;
    int64_t weight;
    Item* first;
    Item* last;
    double centres[3];

    Set() = default;
    // The set over a run whose items the tally counted.
    Set(const Tally& tally, Item* first_, Item* last_)
        : bounds(tally.bounds),
          weight(tally.weight),
          first(first_),
          last(last_),
          centres{tally.centres[0], tally.centres[1], tally.centres[2]} {}

    int32_t Count() const { return int32_t(last - first); }
};

namespace {

enum Side { kLeft, kRight, kMiddle };

// The class of an item against the plane at p on axis with band half-width h.
Side Classify(const KxLBox3f& box, int32_t axis, double p, double h) {
    const double lo = AxisOf(box.min, axis);
    const double hi = AxisOf(box.max, axis);
    if (hi <= p) return kLeft;
    if (lo >= p) return kRight;
    if (p - lo > hi - p) return hi > p + h ? kMiddle : kLeft;
    return lo < p - h ? kMiddle : kRight;
}

}  // namespace

void KxOcHierarchyBuilder::Init() {
    if (!KxUComponent::Init(&g_hierarchy_builder_component, "KxOcHierarchyBuilder")) return;
    KxUVector::Init();
    KxUPageOut::Init();
    KxOcStaticBase::Init();
}

void KxOcHierarchyBuilder::Term() {
    if (!KxUComponent::Term(&g_hierarchy_builder_component)) return;
    KxOcStaticBase::Term();
    KxUPageOut::Term();
    KxUVector::Term();
}

int32_t KxOcHierarchyBuilder::IsInitialised() {
    return g_hierarchy_builder_component.initCount > 0;
}

KxOcHierarchyBuilder::KxOcHierarchyBuilder(int32_t threshold) : m_threshold(threshold) {}

KxOcHierarchyBuilder::~KxOcHierarchyBuilder() = default;

void KxOcHierarchyBuilder::AddShape(KxOcShape* shape) {
    PageOutCheck();
    Item& item = m_items.emplace_back(Item{kEmptyRunBox, shape, shape->primitiveCount});
    shape->GetBounds(&item.bounds);
}

void KxOcHierarchyBuilder::Reset() {
    m_items.clear();
}

void KxOcHierarchyBuilder::ReleaseItems() {
    std::vector<Item>().swap(m_items);
}

// The classes of the accepted axis are exactly the two parts the run is reordered into, so their
// tallies give the parts their boxes, weights and centre sums without another pass.
bool KxOcHierarchyBuilder::SplitSet(Set* set, Set* other) {
    const int32_t n = set->Count();
    double centre[3];
    for (int32_t axis = 0; axis < 3; ++axis) centre[axis] = set->centres[axis] / n;
    int32_t order[3];
    AxisOrder(set->bounds, order);
    for (int32_t axis : order) {
        const double c = centre[axis];
        const double h = Extent(set->bounds, axis) / 8;
        Tally sides[3];
        for (const Item* it = set->first; it != set->last; ++it)
            sides[Classify(it->bounds, axis, c, h)].Add(*it);
        const Tally& left = sides[kLeft];
        const Tally& right = sides[kRight];
        const Tally& middle = sides[kMiddle];
        if (left.count == 0 || right.count == 0 || middle.count > 0.25 * n) continue;
        if (middle.count == 0) {
            Item* cut = std::partition(set->first, set->last, [axis, c](const Item& item) {
                const double lo = AxisOf(item.bounds.min, axis);
                const double hi = AxisOf(item.bounds.max, axis);
                return hi <= c || (lo < c && c - lo > hi - c);
            });
            if (cut == set->first || cut == set->last) return false;
            *other = Set(right, cut, set->last);
            *set = Set(left, set->first, cut);
            return true;
        }
        Item* cut = std::partition(set->first, set->last, [axis, c, h](const Item& item) {
            return AxisOf(item.bounds.max, axis) > c + h && AxisOf(item.bounds.min, axis) < c - h;
        });
        if (cut == set->first || cut == set->last) return false;
        Tally rest = left;
        rest.Take(right);
        *other = Set(rest, cut, set->last);
        *set = Set(middle, set->first, cut);
        return true;
    }
    return false;
}

// The items of a set lie in space order, their shapes anywhere in memory: the shapes are fetched
// all at once before the leaf links itself into each.
KxOcStaticLeaf* KxOcHierarchyBuilder::MakeLeaf(const Set& set) {
    m_leafShapes.clear();
    for (const Item* it = set.first; it != set.last; ++it) {
        __builtin_prefetch(it->shape, 1);
        m_leafShapes.push_back(it->shape);
    }
    return new KxOcStaticLeaf(m_leafShapes.data(), int32_t(m_leafShapes.size()));
}

KxOcStaticBase* KxOcHierarchyBuilder::BuildStaticNode(const Set& set, int32_t depth) {
    if (depth > kMaxStaticDepth || set.weight < m_threshold) return MakeLeaf(set);
    Set sets[kMaxStaticChildren];
    bool marked[kMaxStaticChildren];
    sets[0] = set;
    marked[0] = true;
    int32_t count = 1;
    while (count < kMaxStaticChildren) {
        int32_t chosen = -1;
        double largest = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            if (!marked[i]) continue;
            const double volume = KxLBox3fVolume(&sets[i].bounds);
            if (chosen < 0 || volume > largest) {
                chosen = i;
                largest = volume;
            }
        }
        if (chosen < 0) break;
        if (sets[chosen].Count() < 2 || !SplitSet(&sets[chosen], &sets[count])) {
            marked[chosen] = false;
            continue;
        }
        marked[count++] = true;
    }
    if (count == 1) return MakeLeaf(set);
    KxOcBaseTraversable* nodes[kMaxStaticChildren];
    for (int32_t i = 0; i < count; ++i) nodes[i] = BuildStaticNode(sets[i], depth + 1);
    KxOcStaticGroup* group = new KxOcStaticGroup();
    group->SetChildren(nodes, count);
    group->MarkDirty(255);
    return group;
}

KxOcHierarchyBuilder::Set KxOcHierarchyBuilder::WholeSet() {
    Tally all;
    for (const Item& item : m_items) all.Add(item);
    return Set(all, m_items.data(), m_items.data() + m_items.size());
}

KxOcStaticBase* KxOcHierarchyBuilder::BuildStatic() {
    KxOcStaticBase* root = nullptr;
    if (!m_items.empty()) {
        root = BuildStaticNode(WholeSet(), 0);
    }
    ReleaseItems();
    return root;
}

void KxOcHierarchyBuilder::BuildLeaves(KxUVoidPtrVector* out) {
    if (!m_items.empty()) {
        std::vector<Set> sets(1, WholeSet());
        for (size_t i = 0; i < sets.size();) {
            Set other;
            if (sets[i].weight >= m_threshold && sets[i].Count() >= 2 && SplitSet(&sets[i], &other)) {
                sets.push_back(other);
                continue;
            }
            ++i;
        }
        for (const Set& set : sets) out->PushBack(MakeLeaf(set));
    }
    ReleaseItems();
}

KxOcDynamicGroup* KxOcHierarchyBuilder::BuildDynamicTree(KxUVoidPtrVector* nodes, int32_t fanOut) {
    const int32_t k = std::clamp(fanOut, 2, KxOcDynamicGroup::kMaxChildren);
    std::vector<Entry> level;
    level.reserve(size_t(nodes->GetLength()));
    for (int32_t i = 0; i < nodes->GetLength(); ++i) {
        level.push_back(Entry{kEmptyRunBox, static_cast<KxOcTraversable*>(nodes->GetAt(i))});
    }
    nodes->Resize(0);
    if (level.empty()) return new KxOcDynamicGroup();
    KxLBox3f all = kEmptyRunBox;
    for (Entry& entry : level) {
        if (entry.node->GetDirtyWord()) entry.node->Update(entry.node->flags);
        entry.bounds = entry.node->bounds;
        Grow(&all, entry.bounds);
    }
    std::vector<Run> runs;
    std::vector<Entry> groups;
    for (;;) {
        RunSplitter splitter(&level, k);
        runs.assign(1, Run{all, 0, int32_t(level.size())});
        groups.clear();
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].last - runs[i].first > k) {
                const Run rest = splitter.Split(&runs[i]);
                runs.push_back(rest);
                continue;
            }
            PageOutCheck();
            KxOcDynamicGroup* group = new KxOcDynamicGroup();
            for (int32_t j = runs[i].first; j < runs[i].last; ++j) {
                group->children[group->childCount++] = level[size_t(j)].node;
                level[size_t(j)].node->AddParent(group);
            }
            group->MarkDirty(255);
            group->Aggregate();
            groups.push_back(Entry{group->bounds, group});
            ++i;
        }
        if (groups.size() == 1) return static_cast<KxOcDynamicGroup*>(groups[0].node);
        level.swap(groups);
    }
}
