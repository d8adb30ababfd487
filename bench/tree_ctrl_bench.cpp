// The tree control over a lazy model of 10^6 leaves (10^3 groups of 10^3) whose answers come from
// arrays. Expanding everything against a walk of the same model that asks each node's child count
// and appends a 48-byte record to a plain vector (target: within 3x, at most 64 bytes an item); a
// PageDown and a paint with 10^6 items shown against drawing the same rows' texts with bare DrawText
// on the same buffered DC (within 3x), and the same with 10^3 shown (10^6 within 1.2x of it);
// EnsureVisible of the last shown item and the paint that lays it out, 10^6 against 10^3 shown
// (within 1.5x). Needs an X display: scripts/bench runs it under a virtual one.
#include <benchmark/benchmark.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/window.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "bench/wx_bench.h"
#include "runtime/resource.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "win32/tree_ctrl.h"
#include "win32/wx_text.h"

namespace {

// The windows and the bitmap share this size, so the trees and the bare drawing cover the same
// area.
constexpr int kWidth = 400;
constexpr int kHeight = 600;

// Groups, then their leaves in order; every answer comes from an array.
class LazyModel {
public:
    // Groups take the numbers 0 to groups - 1 and the leaves follow, group by group. With 1000 and
    // 1000 there are 1,001,000 nodes, and the first leaf of group 2 is 1000 + 2 * 1000 = 3000.
    LazyModel(uint32_t groups, uint32_t leaves) : m_groups(groups), m_leaves(leaves) {
        const uint32_t nodes = groups + groups * leaves;
        m_offsets.reserve(nodes);
        for (uint32_t g = 0; g < groups; ++g) Append(u"Group " + Number(g));
        for (uint32_t g = 0; g < groups; ++g)
            for (uint32_t l = 0; l < leaves; ++l) Append(u"Leaf " + Number(g) + u"." + Number(l));
    }
    virtual ~LazyModel() = default;
    // Leaves answer 0, which is what ends the expansion below them.
    virtual uint32_t ChildCount(uint32_t node) const { return node < m_groups ? m_leaves : 0; }
    // Meaningful for a group only; a leaf's number would give a position past the last node.
    uint32_t FirstChild(uint32_t node) const { return m_groups + node * m_leaves; }
    // The pointer stays good for the model's life, because text is appended in the constructor
    // alone. The stored terminator marks the end, so no length is kept.
    const char16_t* Text(uint32_t node) const { return m_text.data() + m_offsets[node]; }
    uint32_t Groups() const { return m_groups; }
    uint64_t Nodes() const { return m_offsets.size(); }

private:
    static std::u16string Number(uint32_t n) {
        std::u16string s;
        // Digits come lowest first and go in at the front: 305 grows as 5, 05, 305. The test at
        // the end lets 0 produce one digit instead of an empty string.
        do {
            s.insert(s.begin(), char16_t(u'0' + n % 10));
            n /= 10;
        } while (n);
        return s;
    }
    void Append(const std::u16string& text) {
        // The offset is taken before the text goes in. "Group 0" and its terminator fill 8 units,
        // so the next text starts at 8.
        m_offsets.push_back(uint32_t(m_text.size()));
        m_text.insert(m_text.end(), text.begin(), text.end());
        m_text.push_back(0);
    }

    uint32_t m_groups;
    uint32_t m_leaves;
    std::vector<char16_t> m_text;
    std::vector<uint32_t> m_offsets;
};

class LazyTree : public KxOmWin32TreeCtrl {
public:
    // Only the groups become items here, each carrying its node number in itemData. The other
    // overrides find their answers in the model through that number.
    explicit LazyTree(const LazyModel* model) : m_model(model) {
        for (uint32_t g = 0; g < model->Groups(); ++g) InsertItem(nullptr, nullptr)->itemData = int32_t(g);
    }
    void GetItemInfo(KxOmWin32TreeItem* item, KxOmWin32TreeItemInfo* info) override {
        const uint32_t node = uint32_t(item->itemData);
        // Only the fields asked for in the mask are filled. The text is handed out as a pointer
        // into the model, so the model must outlive the tree.
        if (info->mask & KxOmWin32TreeItemInfo::eHasChildren)
            info->hasChildren = m_model->ChildCount(node) > 0;
        if (info->mask & KxOmWin32TreeItemInfo::eText) info->text = m_model->Text(node);
    }
    int32_t CanExpand(KxOmWin32TreeItem* item, int32_t k) override {
        const uint32_t node = uint32_t(item->itemData);
        const uint32_t count = m_model->ChildCount(node);
        // Children are made on the first expansion; the firstChild test keeps a later one from
        // inserting them twice. They take consecutive node numbers from FirstChild, in the model's
        // order.
        if (k == eExpand && !item->firstChild && count) {
            const uint32_t first = m_model->FirstChild(node);
            for (uint32_t i = 0; i < count; ++i) InsertItem(item, nullptr)->itemData = int32_t(first + i);
        }
        return 1;
    }
    void ExpandAll() {
        // Expanding a group inserts items only beneath it, so the chain of groups being followed
        // is not disturbed.
        for (KxOmWin32TreeItem* g = GetFirstItem(); g; g = g->nextSibling) SetExpandedRecursive(g, eExpand);
    }

private:
    const LazyModel* m_model;
};

struct Record {
    uint64_t words[6];
};
static_assert(sizeof(Record) == 48);

// A window for each tree, and the memory bitmap both a tree and the baseline draw into.
struct Screen {
    // Resources come up before the windows, and the bitmap is selected last, once there is a
    // window on screen.
    Screen() {
        KxUResource::Init();
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(2 * kWidth + 40, kHeight + 60));
        // The loop variable is a reference, so the new window lands in the array. Comparing
        // addresses places the second at x = 420; it ends at 820, within the frame's 840.
        for (wxWindow*& window : windows) {
            window = new wxWindow(frame, wxID_ANY, wxPoint(&window == &windows[0] ? 0 : kWidth + 20, 0),
                                  wxSize(kWidth, kHeight), wxWANTS_CHARS | wxVSCROLL | wxHSCROLL);
            window->SetBackgroundStyle(wxBG_STYLE_PAINT);
        }
        frame->Show();
        // Showing a frame takes effect through events, so they are pumped until both windows are
        // really on screen.
        KxTestPumpUntil([this] { return windows[0]->IsShownOnScreen() && windows[1]->IsShownOnScreen(); });
        bitmap = std::make_unique<wxBitmap>(kWidth, kHeight, 24);
        dc.SelectObject(*bitmap);
    }
    ~Screen() {
        dc.SelectObject(wxNullBitmap);
        // Destroying a frame is deferred by wxWidgets, so the events are pumped to let it happen
        // before the resources go.
        frame->Destroy();
        KxTestPump();
        KxUResource::Term();
    }

    // Declared first, so it is built before the constructor body calls Init and torn down after
    // the destructor body has called Term.
    KxTestRuntimeScope runtime;
    wxFrame* frame = nullptr;
    wxWindow* windows[2] = {};
    std::unique_ptr<wxBitmap> bitmap;
    wxMemoryDC dc;
};

// Set by main while its Screen lives, and null otherwise; the benchmarks below need it set.
Screen* g_screen = nullptr;

// Each side times itself with Now() inside its lambda. The library's own time also includes
// building and freeing the tree, so the counters are the figures to read.
void BM_ExpandEverythingAgainstAVectorOfRecords(benchmark::State& state) {
    const LazyModel model(1000, 1000);
    Fastest measured, baseline;
    double bytesPerItem = 0;
    long allocations = 0;
    int64_t round = 0;
    for (auto _ : state)
        TakeTurns(
            &round,
            [&] {
                // Made before the clock starts and freed after Keep, so only the expansion of the
                // 1000 groups is measured.
                auto tree = std::make_unique<LazyTree>(&model);
                const long before = g_allocations;
                const double start = Now();
                tree->ExpandAll();
                measured.Keep(start);
                allocations = g_allocations - before;
                bytesPerItem = double(tree->CountItemBytes()) / double(tree->GetShownCount());
                benchmark::DoNotOptimize(tree->GetShownCount());
            },
            [&] {
                // Nothing is reserved, so the vector's regrowth and copying belong to the
                // baseline's cost.
                std::vector<Record> records;
                const double start = Now();
                for (uint32_t g = 0; g < model.Groups(); ++g) {
                    const uint32_t count = model.ChildCount(g);
                    records.push_back(Record{{g, count, 0, 0, 0, 0}});
                    const uint32_t first = model.FirstChild(g);
                    // Leaves are asked for their child count too, though it is 0, so the baseline
                    // puts the question for each of the 1,001,000 nodes.
                    for (uint32_t i = 0; i < count; ++i)
                        records.push_back(Record{{first + i, model.ChildCount(first + i), g, i, 0, 0}});
                }
                baseline.Keep(start);
                benchmark::DoNotOptimize(records.data());
            });
    state.counters["ratio"] = measured.seconds / baseline.seconds;
    state.counters["bytes_per_item"] = bytesPerItem;
    state.counters["heap_allocations"] = double(allocations);
    Target(state, "target_met", measured.seconds <= 3 * baseline.seconds && bytesPerItem <= 64);
}
// A fixed count, because one iteration makes a million items and another million records.
BENCHMARK(BM_ExpandEverythingAgainstAVectorOfRecords)->Iterations(6)->Unit(benchmark::kMillisecond);

// A tree of the model in a window, expanded.
struct ShownTree {
    // The tree keeps a pointer to the model beside it, so model must stay declared first and a
    // ShownTree must not be copied or moved.
    ShownTree(uint32_t groups, uint32_t leaves, wxWindow* window) : model(groups, leaves), tree(&model) {
        tree.ExpandAll();
        tree.Attach(window);
        tree.OnVScroll(6, 0);
        // This first paint is untimed and fills the rows that DrawRowsBare reads.
        tree.PaintInto(&g_screen->dc);
        last = tree.GetShownItemAt(tree.GetShownCount() - 1);
    }
    // The window belongs to the shared screen and outlives the tree, so the tree lets go of it for
    // the next benchmark.
    ~ShownTree() { tree.Detach(); }
    // A page down, from the top again near the end, and the paint.
    void PageDownAndPaint() {
        // Three pages are kept in hand so that the page down below has a full page to move. With
        // 1000 items shown and 30 rows, a top index of 910 gives 910 + 90 = 1000 and goes back to
        // the top.
        if (tree.GetDisplayIndex(tree.GetTopItem()) + 3 * tree.GetVisibleRowCount() >= tree.GetShownCount())
            tree.OnVScroll(6, 0);
        tree.OnVScroll(3, 0);
        tree.PaintInto(&g_screen->dc);
    }
    void EnsureLastVisibleAndPaint() {
        // Without the return to the top, the last item would already be visible from the call
        // before and EnsureVisible would have nothing to do.
        tree.OnVScroll(6, 0);
        tree.EnsureVisible(last);
        tree.PaintInto(&g_screen->dc);
    }

    LazyModel model;
    LazyTree tree;
    KxOmWin32TreeItem* last = nullptr;
};

// The rows' texts of the tree's last paint drawn bare at their places.
void DrawRowsBare(const ShownTree& shown) {
    wxMemoryDC& dc = g_screen->dc;
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    for (const KxOmWin32TreeRow& row : shown.tree.GetRows())
        dc.DrawText(KxOwToWx(shown.model.Text(uint32_t(row.item->itemData))), row.textRect.left,
                    row.textRect.top);
}

void BM_PageDownAndPaint(benchmark::State& state) {
    ShownTree large(1000, 1000, g_screen->windows[0]);
    // One group and its 999 leaves make exactly 1000 shown items, against 1,001,000 in the large
    // tree.
    ShownTree small(1, 999, g_screen->windows[1]);
    Fastest measured, bare, smaller;
    int64_t round = 0;
    for (auto _ : state) {
        TakeTurns(
            &round,
            [&] {
                const double start = Now();
                large.PageDownAndPaint();
                measured.Keep(start);
            },
            [&] {
                const double start = Now();
                DrawRowsBare(large);
                bare.Keep(start);
            });
        // The small tree is timed in the same iteration as the other two, so a slow spell of the
        // machine tends to touch all three.
        const double start = Now();
        small.PageDownAndPaint();
        smaller.Keep(start);
    }
    state.counters["ratio_to_bare"] = measured.seconds / bare.seconds;
    state.counters["ratio_to_1e3"] = measured.seconds / smaller.seconds;
    state.counters["rows"] = double(large.tree.GetRows().size());
    Target(state, "target_met",
           measured.seconds <= 3 * bare.seconds && measured.seconds <= 1.2 * smaller.seconds);
}
BENCHMARK(BM_PageDownAndPaint)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_EnsureLastVisibleAndLayOut(benchmark::State& state) {
    ShownTree large(1000, 1000, g_screen->windows[0]);
    ShownTree small(1, 999, g_screen->windows[1]);
    Fastest measured, smaller;
    int64_t round = 0;
    for (auto _ : state)
        TakeTurns(
            &round,
            [&] {
                const double start = Now();
                large.EnsureLastVisibleAndPaint();
                measured.Keep(start);
            },
            [&] {
                const double start = Now();
                small.EnsureLastVisibleAndPaint();
                smaller.Keep(start);
            });
    state.counters["ratio_to_1e3"] = measured.seconds / smaller.seconds;
    // The top item must also have moved off the first one, so an EnsureVisible that did not scroll
    // can't meet the target by being quick.
    Target(state, "target_met",
           measured.seconds <= 1.5 * smaller.seconds && large.tree.GetTopItem() != large.tree.GetFirstItem());
}
BENCHMARK(BM_EnsureLastVisibleAndLayOut)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return KxBenchMainWithWx(argc, argv, [] {
        // The screen is made inside the callback, where wxWidgets is running, and lives until the
        // callback returns. The global is cleared first, so it does not point at a destroyed
        // screen.
        Screen screen;
        g_screen = &screen;
        benchmark::RunSpecifiedBenchmarks();
        g_screen = nullptr;
        return 0;
    });
}
