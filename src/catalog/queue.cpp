// The queue as the interface sees it: live jobs, oldest first, and the
// per-event counts made from the same list.
#include <algorithm>
#include <unordered_map>

#include "catalog/catalog.hpp"

namespace fennick::catalog {

namespace {

// The columns read_queue_job expects, in its order.
#define FENNICK_QUEUE_JOB_SELECT                                              \
  "SELECT j.id, j.event_id, j.event_name, a.filename, j.state, j.pct, j.error, " \
  "a.abs_path, a.ext, a.size_bytes, j.duplicate "                             \
  "FROM upload_jobs j JOIN assets a ON a.id = j.asset_id "

constexpr std::string_view kListJobs = FENNICK_QUEUE_JOB_SELECT
    "WHERE j.state != ?1 AND j.account_id IS ?2 "
    "ORDER BY j.created_at ASC, j.rowid ASC";

constexpr std::string_view kListEventJobs = FENNICK_QUEUE_JOB_SELECT
    "WHERE j.event_id = ?1 AND j.state != ?2 AND j.account_id IS ?3 "
    "ORDER BY j.created_at ASC, j.rowid ASC";

#undef FENNICK_QUEUE_JOB_SELECT

Result<QueueJob> read_queue_job(const sql::Statement& row) {
  sql::RowReader r(row);
  QueueJob job{
      .id = r.text(),
      .event_id = r.text(),
      .event_name = r.text(),
      .filename = r.text(),
      .state = r.text(),
      .pct = static_cast<std::uint8_t>(std::clamp<std::int64_t>(r.int64(), 0, 100)),
      .error = r.opt_text(),
      .abs_path = r.text(),
      .ext = r.text(),
      .size_bytes = r.count(),
      .duplicate = r.flag(),
  };
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  // Jobs queued before names were kept show their event id instead.
  if (job.event_name.empty()) job.event_name = job.event_id;
  return job;
}

}  // namespace

Result<std::vector<QueueJob>> Catalog::list_jobs() {
  return locked([&](sql::Database& db) { return db.query_all(kListJobs, read_queue_job, kArchived, account_); });
}

Result<std::vector<QueueJob>> Catalog::list_event_jobs(std::string_view event_id) {
  return locked([&](sql::Database& db) {
    return db.query_all(kListEventJobs, read_queue_job, event_id, kArchived, account_);
  });
}

// The counting runs after the lock is released; counts and jobs come from one
// list, so they always agree.
Result<QueueSnapshot> Catalog::queue_snapshot() {
  auto jobs = list_jobs();
  if (!jobs) return sql::failure_of(jobs);
  QueueSnapshot snapshot;
  std::unordered_map<std::string_view, std::size_t> index_of;
  for (const QueueJob& job : *jobs) {
    auto [slot, fresh] = index_of.try_emplace(job.event_id, snapshot.events.size());
    if (fresh) snapshot.events.push_back({.event_id = job.event_id, .event_name = job.event_name});
    QueueEventSummary& summary = snapshot.events[slot->second];
    ++summary.total;
    if (job.state == kFailed) {
      ++summary.failed;
    } else if (job.state == kDone) {
      ++summary.completed;
    }
  }
  snapshot.jobs = std::move(*jobs);
  return snapshot;
}

}  // namespace fennick::catalog
