// Table rows from a Google Benchmark program: each row names our benchmark
// and the reference benchmark doing the same work, and shows the medians of
// their repetitions. The repetitions of all benchmarks run shuffled into one
// another, so ours and the reference share the machine's load alike.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench_row.hpp"

namespace fennick::bench {

struct PairedRow {
  std::string metric;
  std::string ours;       // benchmark name with its arguments, e.g. "BM_Claim/100"
  std::string reference;
  // The unit the row prints in and how many of it make a second.
  std::string unit = "us";
  double per_second = 1e6;
};

namespace detail {

// Keeps the median of every benchmark beside the usual console output.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // No colour codes: the output goes to a log file.
  MedianReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      seconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace detail

// Runs the registered benchmarks (five shuffled repetitions unless the
// command line says otherwise), then prints one row per pair found.
inline int run_paired(int argc, char** argv, const std::vector<PairedRow>& rows) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string shuffled = "--benchmark_enable_random_interleaving=true";
  std::string medians = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions.data(), shuffled.data(), medians.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  detail::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& row : rows) {
    auto ours = reporter.seconds.find(row.ours);
    auto reference = reporter.seconds.find(row.reference);
    if (ours == reporter.seconds.end() || reference == reporter.seconds.end()) continue;
    print_row(row.metric, ours->second * row.per_second, reference->second * row.per_second, row.unit);
  }
  return 0;
}

}  // namespace fennick::bench
