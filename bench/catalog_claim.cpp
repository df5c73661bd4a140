// What the dispatcher pays to look for work, at 10,000 and 100,000 queued
// jobs beside the same at 100: a claim must cost the same however long the
// queue (and the queue screen's snapshot, shown in the log).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.hpp"
#include "gbench_rows.hpp"

namespace {

using fennick::catalog::Catalog;

struct Queue {
  std::filesystem::path dir;
  std::shared_ptr<Catalog> catalog;

  // `jobs` pending jobs of the signed-in account over ten events, written in
  // one transaction as an import would leave them: retries none of which is
  // due for years, or (`fresh`) jobs never tried, all of them due.
  explicit Queue(int jobs, bool fresh = false) {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("fennick-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    catalog = *fennick::catalog::open_catalog(dir / "catalog.sqlite");
    (void)catalog->use_account("user-1");
    const std::string n = std::to_string(jobs);
    auto filled = catalog->execute_for_tests(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") "
        "INSERT INTO assets (abs_path, filename, ext, size_bytes, event_id, batch_id, created_at) "
        "SELECT '/shoot/' || i || '.jpg', i || '.jpg', 'jpg', 4000000, 'ev-' || (i % 10), 'b', "
        "'2026-01-01T00:00:00+00:00' FROM n;"
        "INSERT INTO upload_jobs (id, asset_id, event_id, event_name, state, created_at, updated_at, account_id, "
        "next_attempt_at) "
        "SELECT 'job-' || id, id, event_id, 'Event', 'pending', created_at, created_at, 'user-1', " +
        std::string(fresh ? "NULL" : "'2999-01-01T00:00:00+00:00'") + " FROM assets;"
        "COMMIT;"
        // As a catalog opened afresh has it: the rows in the file, not in a
        // write-ahead log that every read of the loop would look through.
        "PRAGMA wal_checkpoint(TRUNCATE);");
    if (!filled) std::abort();
  }
  ~Queue() {
    catalog.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_ClaimNothingDue(benchmark::State& state) {
  Queue queue(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(queue.catalog->claim_next_job());
}
BENCHMARK(BM_ClaimNothingDue)->Arg(100)->Arg(10'000)->Arg(100'000);

// One job in the middle of the queue is due; each claim takes it, and it is
// put back untimed.
void BM_ClaimOneDue(benchmark::State& state) {
  Queue queue(static_cast<int>(state.range(0)));
  const std::string due = "job-" + std::to_string(state.range(0) / 2 + 1);
  const std::string back = "UPDATE upload_jobs SET state = 'pending' WHERE id = '" + due + "'";
  (void)queue.catalog->execute_for_tests("UPDATE upload_jobs SET next_attempt_at = NULL WHERE id = '" + due + "'");
  for (auto _ : state) {
    auto claimed = queue.catalog->claim_next_job();
    if (!claimed || !*claimed || (*claimed)->id != due) state.SkipWithError("the due job was not claimed");
    state.PauseTiming();
    (void)queue.catalog->execute_for_tests(back);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClaimOneDue)->Arg(100)->Arg(10'000)->Arg(100'000);

// A queue just imported: every job due, never tried. Each claim takes the
// oldest, which is put back untimed.
void BM_ClaimFreshQueue(benchmark::State& state) {
  Queue queue(static_cast<int>(state.range(0)), true);
  for (auto _ : state) {
    auto claimed = queue.catalog->claim_next_job();
    if (!claimed || !*claimed) state.SkipWithError("no job was claimed");
    state.PauseTiming();
    (void)queue.catalog->execute_for_tests("UPDATE upload_jobs SET state = 'pending' WHERE id = '" + (*claimed)->id +
                                           "'");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClaimFreshQueue)->Arg(100)->Arg(10'000)->Arg(100'000);

void BM_QueueSnapshot(benchmark::State& state) {
  Queue queue(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(queue.catalog->queue_snapshot());
}
BENCHMARK(BM_QueueSnapshot)->Arg(100)->Arg(10'000);

void BM_EnqueueKnownFile(benchmark::State& state) {
  Queue queue(100);
  for (auto _ : state) {
    benchmark::DoNotOptimize(queue.catalog->enqueue_upload({.abs_path = "/shoot/7.jpg",
                                                            .filename = "7.jpg",
                                                            .ext = "jpg",
                                                            .size_bytes = 4'000'000,
                                                            .event_id = "ev-7",
                                                            .event_name = "Event",
                                                            .batch_id = "b2"}));
  }
}
BENCHMARK(BM_EnqueueKnownFile);

}  // namespace

int main(int argc, char** argv) {
  using fennick::bench::PairedRow;
  std::vector<PairedRow> rows;
  for (const auto& [what, name] : {std::pair{"nothing due", "BM_ClaimNothingDue"}, {"one job due", "BM_ClaimOneDue"},
                                   {"every job due, none tried yet", "BM_ClaimFreshQueue"}}) {
    for (const auto& [jobs, arg] : {std::pair{"10,000", "10000"}, {"100,000", "100000"}}) {
      rows.push_back({std::string("claim_next_job, ") + what + ", " + jobs + " jobs (the same at 100 jobs)",
                      std::string(name) + "/" + arg, std::string(name) + "/100"});
    }
  }
  return fennick::bench::run_paired(argc, argv, rows);
}
