// What the dispatcher pays to look for work and the queue screen to redraw,
// beside the same claim query prepared afresh on every call (no statement cache).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>

#include "catalog/catalog.hpp"
#include "gbench_rows.hpp"

namespace {

using fennick::catalog::Catalog;

struct Queue {
  std::filesystem::path dir;
  std::shared_ptr<Catalog> catalog;

  // `jobs` pending jobs over ten events, none due for an hour.
  explicit Queue(int jobs) {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("fennick-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    catalog = *fennick::catalog::open_catalog(dir / "catalog.sqlite");
    for (int i = 0; i < jobs; ++i) {
      (void)catalog->enqueue_upload({.abs_path = "/shoot/" + std::to_string(i) + ".jpg",
                                     .filename = std::to_string(i) + ".jpg",
                                     .ext = "jpg",
                                     .size_bytes = 4'000'000,
                                     .event_id = "ev-" + std::to_string(i % 10),
                                     .event_name = "Event",
                                     .batch_id = "b"});
    }
    (void)catalog->execute_for_tests(
        "UPDATE upload_jobs SET next_attempt_at = '2999-01-01T00:00:00+00:00'");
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
BENCHMARK(BM_ClaimNothingDue)->Arg(100)->Arg(10'000);

// Baseline: the same query, prepared, run and finalised on every call.
void BM_ClaimQueryPreparedEachTime(benchmark::State& state) {
  Queue queue(static_cast<int>(state.range(0)));
  sqlite3* db = nullptr;
  sqlite3_open((queue.dir / "catalog.sqlite").c_str(), &db);
  const char* sql =
      "SELECT j.id, j.event_id, a.abs_path, a.filename, a.ext, j.album_id, j.media_id, "
      "j.retry_count, j.s3_uploaded, j.mp_upload_id, j.mp_parts, j.parts_uploaded "
      "FROM upload_jobs j JOIN assets a ON a.id = j.asset_id LEFT JOIN ( "
      "SELECT event_id, COUNT(*) AS in_flight FROM upload_jobs WHERE state = ?2 "
      "GROUP BY event_id) f ON f.event_id = j.event_id WHERE j.state = ?1 "
      "AND (j.next_attempt_at IS NULL OR j.next_attempt_at <= ?3) "
      "ORDER BY COALESCE(f.in_flight, 0) ASC, j.created_at ASC, j.rowid ASC LIMIT 1";
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, "pending", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, "uploading", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, "2024-01-02T10:00:00+00:00", -1, SQLITE_STATIC);
    benchmark::DoNotOptimize(sqlite3_step(stmt));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_ClaimQueryPreparedEachTime)->Arg(100)->Arg(10'000);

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
  return fennick::bench::run_paired(
      argc, argv,
      {{"claim_next_job, nothing due, 100 jobs (query prepared each call)", "BM_ClaimNothingDue/100",
        "BM_ClaimQueryPreparedEachTime/100"},
       {"claim_next_job, nothing due, 10,000 jobs (query prepared each call)", "BM_ClaimNothingDue/10000",
        "BM_ClaimQueryPreparedEachTime/10000", "ms", 1e3}});
}
