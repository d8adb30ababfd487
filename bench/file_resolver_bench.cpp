// 10,000 external references of a document six folders deep, half of them missing, resolved with
// flags 0xBFF and no callbacks, one request per batch as a document load does. Baseline in the same
// run: stat of exactly the candidates the strategies tried (recorded once) and one listing of
// every folder the match without case read. Target: resolution within 2x of the baseline.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "formats/native/file_resolver.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kEntries = 10000;
constexpr int32_t kFolders = 50;

std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? wide.GetData() : u"";
}

std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    return out.GetData() ? out.GetData() : "";
}

// The document, its references (relative, spread over 50 folders beside it) and the even half of
// the files they name.
struct Layout {
    Layout() {
        const char* tmp = getenv("TMPDIR");
        root =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_file_resolver_bench_" + std::to_string(getpid());
        const std::string folder = root + "/a/b/c/d/e/f";
        fs::create_directories(folder);
        reference = Wide(folder + "/model.zor");
        std::ofstream(folder + "/model.zor") << "doc";
        for (int32_t i = 0; i < kEntries; ++i) {
            const std::string relative =
                "parts" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".dat";
            entries.push_back(Wide(relative));
            if (i % 2) continue;
            fs::create_directories(folder + "/parts" + std::to_string(i % kFolders));
            std::ofstream(folder + "/" + relative) << "x";
        }
    }
    ~Layout() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string root;
    std::u16string reference;
    std::vector<std::u16string> entries;
};

Layout& TheLayout() {
    static Layout layout;
    return layout;
}

// One load's resolution of every entry; the number resolved.
int32_t ResolveAll(const Layout& layout, KxUString* candidateLog) {
    KxOpFileResolveRequest request;
    request.referenceFile.Assign(layout.reference.c_str());
    request.GetListings()->SetCandidateLog(candidateLog);
    int32_t resolved = 0;
    KxUString out;
    for (const std::u16string& entry : layout.entries)
        resolved += KxOpFileResolver::Resolve(&request, entry.c_str(), &out, nullptr) == 0;
    return resolved;
}

// What the strategies asked of the file system, recorded from one resolution.
struct Probes {
    std::vector<std::string> candidates;
    std::vector<std::string> listedFolders;
};

Probes Record(const Layout& layout) {
    KxUString log;
    ResolveAll(layout, &log);
    Probes probes;
    std::set<std::string> folders;
    const std::string text = Narrow(log.GetData());
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        probes.candidates.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    for (const std::string& candidate : probes.candidates) {
        struct stat info;
        if (stat(candidate.c_str(), &info) != 0) folders.insert(fs::path(candidate).parent_path().string());
    }
    probes.listedFolders.assign(folders.begin(), folders.end());
    return probes;
}

int32_t Baseline(const Probes& probes) {
    int32_t found = 0;
    struct stat info;
    for (const std::string& candidate : probes.candidates) found += stat(candidate.c_str(), &info) == 0;
    for (const std::string& folder : probes.listedFolders) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) found += entry->d_name[0] == '\x01';
        closedir(dir);
    }
    return found;
}

void BM_ResolveReferences(benchmark::State& state) {
    KxUString::Init();
    KxOpFileResolver::Init();
    const Layout& layout = TheLayout();
    const Probes probes = Record(layout);
    Fastest resolve, baseline;
    int64_t round = 0;
    int32_t resolved = 0;
    for (auto _ : state) {
        TakeTurns(
            &round,
            [&] {
                const double start = Now();
                resolved = ResolveAll(layout, nullptr);
                resolve.Keep(start);
            },
            [&] {
                const double start = Now();
                benchmark::DoNotOptimize(Baseline(probes));
                baseline.Keep(start);
            });
    }
    const double ratio = resolve.seconds / baseline.seconds;
    state.counters["resolved"] = resolved;
    state.counters["candidates"] = double(probes.candidates.size());
    state.counters["folders_listed"] = double(probes.listedFolders.size());
    state.counters["resolve_ms"] = resolve.seconds * 1e3;
    state.counters["baseline_ms"] = baseline.seconds * 1e3;
    state.counters["ratio"] = ratio;
    Target(state, "within_2x", ratio <= 2.0);
    KxOpFileResolver::Term();
    KxUString::Term();
}
BENCHMARK(BM_ResolveReferences)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
