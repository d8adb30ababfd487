// The search dialog's results over a document of 10^6 geometry nodes (KX_SEARCH_RESULTS_BENCH_NODES
// for quick trial runs) named "Node <i>", written by the document tests' writer and opened through
// the kernel. The name search "包含" "Node 9" finds 111,111 of them (the numbers starting with 9). In one
// run:
// - the result lines with their path texts for every found object within 3x of the search itself
//   (KxOpFind over the same specification, progress off), taking turns;
// - no allocation per line beyond the line's text;
// - the output pane's AddSearchResults of those lines, on a window of the virtual display, as a
//   figure.
// Times are the thread's CPU time, the fastest of the rounds.
#include <benchmark/benchmark.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

#include "app/output_wnd.h"
#include "app/search_dialog.h"
#include "app/search_lines.h"
#include "app/string_table.h"
#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "bench/tagged_document.h"
#include "bench/wx_bench.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "selection/find.h"
#include "selection/selection.h"
#include "testing/gui_pump.h"

namespace {

TaggedDocument& TheDocument() {
    // The program's texts, before the document's names are made, name the searched property.
    static const bool texts = [] {
        KxUResource::Init();
        ApplicationImpl::RegisterStrings();
        return true;
    }();
    (void)texts;
    static TaggedDocument document(TaggedNodeCount("KX_SEARCH_RESULTS_BENCH_NODES"), "search.zor");
    return document;
}

void BM_ResultLinesAgainstTheSearch(benchmark::State& state) {
    TaggedDocument& document = TheDocument();
    KxOpKernel* kernel = KernelOrSkip(state, document);
    if (!kernel) return;
    KxOpFindSpec spec;
    SearchDialog::BuildFindSpec(&spec, SearchDialog::eCategoryName, SearchDialog::eTestContains, "Node 9");
    KxOpSelection found;
    auto search = [&] {
        KxOpFind find(kernel, &spec);
        find.SetProgress(false);
        find.FindAll(&found);
    };
    search();
    const KxOaPartition* scene = kernel->GetScene();
    std::vector<std::u16string> lines;
    auto format = [&] {
        lines.clear();
        lines.reserve(size_t(found.GetCount()));
        SearchLines texts(kernel, spec.GetCondition(0)->GetProperty(), int32_t(scene->GetLinearUnit()),
                          int32_t(scene->GetUnitWord()));
        for (int32_t i = 0; i < found.GetCount(); ++i) {
            const KxUString& line = texts.GetLine(found.GetPath(i));
            lines.emplace_back(line.GetData(), size_t(line.GetLength()));
        }
    };
    Fastest lineTime, searchTime;
    TimeTakingTurns(state, &lineTime, &searchTime, format, search);
    // One more pass, counted: the lines' copies here take one allocation each, the line texts
    // themselves come from the engine's allocator; anything more would be the formatting's own.
    const long before = g_allocations.load();
    format();
    const long beyondTheLines = g_allocations.load() - before - long(lines.size()) - 1;

    // The pane's lines on the screen, made afresh each round.
    Fastest addTime;
    for (int32_t round = 0; round < 3; ++round) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "search results", wxDefaultPosition, wxSize(400, 600));
        auto* pane = new COutputWnd(frame);
        frame->Show();
        KxTestPumpUntil([&] { return frame->IsShownOnScreen(); });
        const double start = Now();
        pane->AddSearchResults("title", lines, found);
        addTime.Keep(start);
        frame->Destroy();
        KxTestPump();
    }

    state.counters["found"] = found.GetCount();
    state.counters["search_s"] = searchTime.seconds;
    state.counters["lines_s"] = lineTime.seconds;
    state.counters["lines_vs_search"] = lineTime.seconds / searchTime.seconds;
    state.counters["add_results_s"] = addTime.seconds;
    int32_t expected = 0;
    for (int32_t i = 0; i < TaggedNodeCount("KX_SEARCH_RESULTS_BENCH_NODES"); ++i)
        expected += std::to_string(i)[0] == '9' ? 1 : 0;
    Target(state, "all_found", found.GetCount() == expected && lines.size() == size_t(expected));
    Target(state, "lines_within_3x", lineTime.seconds <= 3 * searchTime.seconds);
    state.counters["allocations_beyond_lines"] = double(beyondTheLines);
    Target(state, "no_allocation_per_line", beyondTheLines * 100 < long(lines.size()) + 100);
}
BENCHMARK(BM_ResultLinesAgainstTheSearch)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return KxBenchMainWithWx(argc, argv, [] {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    });
}
