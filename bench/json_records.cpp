// The release-manifest reader on a 1 MiB manifest and the download-progress
// writer, each against a baseline measured in the same run:
// - reader: one memchr pass counting the quotes of the same bytes (the least
//   any reader must do), and parse_json building a general value tree;
// - writer: copying an already written event of the same length into a
//   fresh string with the same 128-byte reservation.
// Each figure is the best of several repetitions run in random interleaving,
// and the reader's share of the memchr pass is also the median of rounds that
// time one pass of each back to back, so a reader and its baseline meet the
// same load (others build on this machine too).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/json_value.hpp"
#include "core/records.hpp"

namespace {

using namespace launcher::core;

// About 1 MiB: many release notes, and undeclared keys of every kind.
const std::string& manifest_text() {
  static const std::string text = [] {
    std::string notes;
    std::string extra;
    int i = 0;
    const std::size_t target = 1024 * 1024;
    while (notes.size() + extra.size() < target - 2048) {
      if (i % 2 == 0) {
        if (!notes.empty()) notes += ",\n    ";
        notes += "\"Note " + std::to_string(i) +
                 ": fixed the caf\xC3\xA9 door \\\"glitch\\\" in the harbour district, "
                 "rebalanced the \\u00e9lite guards and tidied the quest log\"";
      } else {
        extra += ",\n  \"x" + std::to_string(i) + "\": {\"id\": " + std::to_string(i * 7919) +
                 ", \"ratio\": 0.125e-3, \"tags\": [\"alpha\", \"beta\", null, true, false],"
                 " \"nested\": {\"deep\": [[1, 2], [3, {\"k\": \"v\"}]]}}";
      }
      ++i;
    }
    std::string m =
        "{\n  \"schemaVersion\": 1,\n  \"channel\": \"stable\",\n"
        "  \"version\": \"1.2.0\",\n  \"publishedAt\": \"2024-05-01T12:00:00Z\",\n"
        "  \"serverName\": \"Velmora EU\",\n  \"releaseNotes\": [\n    " +
        notes + "\n  ],\n" +
        "  \"client\": {\"url\": \"https://r.example/c.bin\", \"sha256\": \"ab12\", "
        "\"sizeBytes\": 1048576, \"fileName\": \"c.bin\"},\n"
        "  \"runtimes\": {\"windows\": {\"url\": \"https://r.example/r.exe\", "
        "\"sha256\": \"cd34\", \"sizeBytes\": 2048, \"fileName\": \"r.exe\"}}" +
        extra + "\n}\n";
    return m;
  }();
  return text;
}

std::size_t count_quotes(const std::string& text) {
  std::size_t quotes = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while ((p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p))))) {
    ++quotes;
    ++p;
  }
  return quotes;
}

void BM_Baseline_MemchrQuotes(benchmark::State& state) {
  const std::string& text = manifest_text();
  for (auto _ : state) {
    std::size_t quotes = count_quotes(text);
    benchmark::DoNotOptimize(quotes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_MemchrQuotes);

void BM_Baseline_ParseJsonValue(benchmark::State& state) {
  const std::string& text = manifest_text();
  for (auto _ : state) {
    auto value = parse_json(text);
    if (!value) state.SkipWithError(value.error().text().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_ParseJsonValue);

void BM_ReleaseManifestReader(benchmark::State& state) {
  const std::string& text = manifest_text();
  for (auto _ : state) {
    auto manifest = release_manifest_from_json(text);
    if (!manifest) state.SkipWithError(manifest.error().text().c_str());
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["notes"] = static_cast<double>(release_manifest_from_json(text)->releaseNotes.size());
}
BENCHMARK(BM_ReleaseManifestReader);

DownloadProgress event(std::uint64_t received) {
  const std::uint64_t total = 734003200;
  return {"client", "Downloading the game client", received, total,
          static_cast<double>(received) / static_cast<double>(total) * 100.0};
}

void BM_Baseline_CopyWrittenEvent(benchmark::State& state) {
  const std::string written = download_progress_to_json(event(123456789));
  for (auto _ : state) {
    std::string out;
    out.reserve(128);
    out.append(written);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_CopyWrittenEvent);

void BM_DownloadProgressWriter(benchmark::State& state) {
  DownloadProgress progress = event(123456789);
  for (auto _ : state) {
    std::string out = download_progress_to_json(progress);
    progress.downloadedBytes += 65536;
    progress.percent =
        static_cast<double>(progress.downloadedBytes) / static_cast<double>(progress.totalBytes) * 100.0;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DownloadProgressWriter);

// This thread's processor time in seconds: time spent waiting for a core of
// a busy machine is not the code's own.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The reader's throughput as a share of the memchr pass's, each round timing
// one pass of each back to back in this thread's processor time: the median
// over many rounds holds steady while the load of a shared machine comes and
// goes.
double paired_share(int rounds) {
  const std::string& text = manifest_text();
  std::vector<double> shares;
  shares.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const double t0 = thread_seconds();
    std::size_t quotes = count_quotes(text);
    benchmark::DoNotOptimize(quotes);
    const double t1 = thread_seconds();
    {
      auto manifest = release_manifest_from_json(text);  // freed inside the timing too
      benchmark::DoNotOptimize(manifest);
    }
    const double t2 = thread_seconds();
    shares.push_back((t1 - t0) / (t2 - t1));
  }
  std::nth_element(shares.begin(), shares.begin() + rounds / 2, shares.end());
  return shares[static_cast<std::size_t>(rounds / 2)];
}

// Keeps each run's figures so the summary can set them against their baselines.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double ns = run.real_accumulated_time / static_cast<double>(run.iterations) * 1e9;
      auto [it, fresh] = ns_.try_emplace(run.run_name.function_name, ns);
      if (!fresh && ns < it->second) it->second = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Summary() const {
    const double mib = static_cast<double>(manifest_text().size()) / 1e6;
    auto mbps = [&](const char* name) { return mib / (ns_.at(name) / 1e9); };
    std::printf("\nmanifest: %zu bytes (best of each benchmark's repetitions)\n", manifest_text().size());
    if (ns_.count("BM_ReleaseManifestReader") && ns_.count("BM_Baseline_MemchrQuotes") &&
        ns_.count("BM_Baseline_ParseJsonValue")) {
      const double reader = mbps("BM_ReleaseManifestReader");
      std::printf("release manifest reader: %.0f MB/s\n", reader);
      std::printf("  baseline memchr quote pass: %.0f MB/s (reader at %.1f%% of it)\n",
                  mbps("BM_Baseline_MemchrQuotes"), 100.0 * reader / mbps("BM_Baseline_MemchrQuotes"));
      std::printf("  baseline parse_json value tree: %.0f MB/s (reader %.2fx as fast)\n",
                  mbps("BM_Baseline_ParseJsonValue"), reader / mbps("BM_Baseline_ParseJsonValue"));
      std::printf(
          "  paired rounds: reader at %.1f%% of the memchr quote pass "
          "(median of 300, processor time; goal >= 55%%)\n",
          100.0 * paired_share(300));
    }
    if (ns_.count("BM_DownloadProgressWriter") && ns_.count("BM_Baseline_CopyWrittenEvent")) {
      std::printf("download-progress writer: %.1f ns per event\n", ns_.at("BM_DownloadProgressWriter"));
      std::printf("  baseline copy of a written event: %.1f ns (writer adds %.1f ns)\n",
                  ns_.at("BM_Baseline_CopyWrittenEvent"),
                  ns_.at("BM_DownloadProgressWriter") - ns_.at("BM_Baseline_CopyWrittenEvent"));
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  // Five interleaved repetitions unless the caller chooses.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool chosen = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) chosen = true;
  if (!chosen) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
