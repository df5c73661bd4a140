// The queue as the interface sees it: live jobs, oldest first, read on demand,
// and a snapshot of per-event counts, totals and the running jobs whose cost
// does not grow with the number of jobs waiting.
#include <fmt/format.h>

#include <algorithm>

#include "catalog/catalog.hpp"

namespace fennick::catalog {

namespace {

// The columns read_queue_job expects, in its order.
#define FENNICK_QUEUE_JOB_SELECT                                              \
  "SELECT j.id, j.event_id, j.event_name, a.filename, j.state, j.pct, j.error, " \
  "a.abs_path, a.ext, COALESCE(j.size_bytes, a.size_bytes), j.duplicate "    \
  "FROM upload_jobs j JOIN assets a ON a.id = j.asset_id "

constexpr std::string_view kListJobs = FENNICK_QUEUE_JOB_SELECT
    "WHERE j.state != ?1 AND j.account_id IS ?2 "
    "ORDER BY j.created_at ASC, j.rowid ASC";

constexpr std::string_view kListStateJobs = FENNICK_QUEUE_JOB_SELECT
    "WHERE j.state = ?1 AND j.account_id IS ?2 "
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

// Jobs and bytes per account, event and state, kept by triggers in the same
// transaction as every change of a job, so the snapshot reads a handful of
// rows instead of the whole queue. The table and its triggers are made again
// and filled from the jobs at an open that finds them other than this program
// made them (see install_queue_counts). A count that reaches zero is dropped,
// which also drops any bytes left over from an asset changed under its job.
// Jobs of no account are counted under "" (a key column cannot hold NULL).
constexpr std::string_view kQueueCounts = R"sql(
DROP TABLE IF EXISTS queue_counts;
CREATE TABLE queue_counts (
  account  TEXT NOT NULL,
  event_id TEXT NOT NULL,
  state    TEXT NOT NULL,
  jobs     INTEGER NOT NULL,
  bytes    INTEGER NOT NULL,
  PRIMARY KEY (account, event_id, state)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_jobs_live_event ON upload_jobs(event_id, created_at) WHERE state != 'archived';
DROP TRIGGER IF EXISTS queue_counts_insert;
DROP TRIGGER IF EXISTS queue_counts_delete;
DROP TRIGGER IF EXISTS queue_counts_update;
DROP TRIGGER IF EXISTS queue_counts_asset_size;
CREATE TRIGGER queue_counts_insert AFTER INSERT ON upload_jobs BEGIN
  INSERT INTO queue_counts VALUES (COALESCE(NEW.account_id, ''), NEW.event_id, NEW.state, 1,
      COALESCE((SELECT MAX(size_bytes, 0) FROM assets WHERE id = NEW.asset_id), 0))
    ON CONFLICT (account, event_id, state) DO UPDATE SET jobs = jobs + 1, bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER queue_counts_delete AFTER DELETE ON upload_jobs BEGIN
  UPDATE queue_counts SET jobs = jobs - 1,
      bytes = bytes - COALESCE((SELECT MAX(size_bytes, 0) FROM assets WHERE id = OLD.asset_id), 0)
    WHERE account = COALESCE(OLD.account_id, '') AND event_id = OLD.event_id AND state = OLD.state;
  DELETE FROM queue_counts
    WHERE account = COALESCE(OLD.account_id, '') AND event_id = OLD.event_id AND state = OLD.state AND jobs <= 0;
END;
CREATE TRIGGER queue_counts_update AFTER UPDATE OF event_id, state, asset_id, account_id ON upload_jobs
    WHEN OLD.event_id IS NOT NEW.event_id OR OLD.state IS NOT NEW.state OR OLD.asset_id IS NOT NEW.asset_id
      OR OLD.account_id IS NOT NEW.account_id BEGIN
  UPDATE queue_counts SET jobs = jobs - 1,
      bytes = bytes - COALESCE((SELECT MAX(size_bytes, 0) FROM assets WHERE id = OLD.asset_id), 0)
    WHERE account = COALESCE(OLD.account_id, '') AND event_id = OLD.event_id AND state = OLD.state;
  DELETE FROM queue_counts
    WHERE account = COALESCE(OLD.account_id, '') AND event_id = OLD.event_id AND state = OLD.state AND jobs <= 0;
  INSERT INTO queue_counts VALUES (COALESCE(NEW.account_id, ''), NEW.event_id, NEW.state, 1,
      COALESCE((SELECT MAX(size_bytes, 0) FROM assets WHERE id = NEW.asset_id), 0))
    ON CONFLICT (account, event_id, state) DO UPDATE SET jobs = jobs + 1, bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER queue_counts_asset_size AFTER UPDATE OF size_bytes ON assets
    WHEN MAX(OLD.size_bytes, 0) != MAX(NEW.size_bytes, 0) BEGIN
  UPDATE queue_counts SET bytes = bytes + (MAX(NEW.size_bytes, 0) - MAX(OLD.size_bytes, 0)) *
      (SELECT COUNT(*) FROM upload_jobs j
        WHERE j.asset_id = NEW.id AND COALESCE(j.account_id, '') = queue_counts.account
          AND j.event_id = queue_counts.event_id AND j.state = queue_counts.state)
    WHERE event_id IN (SELECT event_id FROM upload_jobs WHERE asset_id = NEW.id);
END;
DELETE FROM queue_counts;
INSERT INTO queue_counts
  SELECT COALESCE(j.account_id, ''), j.event_id, j.state, COUNT(*), COALESCE(SUM(MAX(a.size_bytes, 0)), 0)
  FROM upload_jobs j LEFT JOIN assets a ON a.id = j.asset_id
  GROUP BY COALESCE(j.account_id, ''), j.event_id, j.state;
)sql";

// The definitions of the kept counts as the file holds them.
constexpr std::string_view kCountDefinitions =
    "SELECT name || ': ' || sql FROM sqlite_master WHERE name IN ('queue_counts', 'queue_counts_insert', "
    "'queue_counts_delete', 'queue_counts_update', 'queue_counts_asset_size', 'idx_jobs_live_event') ORDER BY name";

// Triggers keep the table right, but a hand may have emptied or edited it.
constexpr std::string_view kCountsAgree =
    "SELECT 1 WHERE (SELECT COALESCE(SUM(jobs), 0) FROM queue_counts) = (SELECT COUNT(*) FROM upload_jobs)";

// Each event with live jobs of the account ?1, its counts from queue_counts and its name from
// its oldest live job, found through the partial index; events in the order
// of that job. The literal 'archived' lets SQLite use the partial index.
constexpr std::string_view kEventSummaries = R"sql(
WITH counts AS (
  SELECT event_id,
         SUM(CASE WHEN state = 'done' THEN jobs ELSE 0 END) AS completed,
         SUM(CASE WHEN state = 'failed' THEN jobs ELSE 0 END) AS failed,
         SUM(jobs) AS total
  FROM queue_counts WHERE account = COALESCE(?1, '') AND state != 'archived' AND jobs > 0 GROUP BY event_id),
firsts AS (
  SELECT c.*, (SELECT j.rowid FROM upload_jobs j
               WHERE j.event_id = c.event_id AND j.state != 'archived' AND j.account_id IS ?1
               ORDER BY j.created_at ASC, j.rowid ASC LIMIT 1) AS first
  FROM counts c)
SELECT f.event_id, j.event_name, f.completed, f.failed, f.total
FROM firsts f JOIN upload_jobs j ON j.rowid = f.first
ORDER BY j.created_at ASC, j.rowid ASC
)sql";

constexpr std::string_view kStateTotals =
    "SELECT state, SUM(jobs), SUM(bytes) FROM queue_counts "
    "WHERE state != ?1 AND account = COALESCE(?2, '') AND jobs > 0 GROUP BY state";

std::uint32_t count32(sql::RowReader& r) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(r.count(), UINT32_MAX));
}

Result<QueueEventSummary> read_event_summary(const sql::Statement& row) {
  sql::RowReader r(row);
  QueueEventSummary summary{.event_id = r.text(), .event_name = r.text()};
  summary.completed = count32(r);
  summary.failed = count32(r);
  summary.total = count32(r);
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  if (summary.event_name.empty()) summary.event_name = summary.event_id;
  return summary;
}

struct StateTotal {
  std::string state;
  std::uint64_t jobs = 0;
  std::uint64_t bytes = 0;
};

Result<StateTotal> read_state_total(const sql::Statement& row) {
  sql::RowReader r(row);
  StateTotal total{.state = r.text(), .jobs = r.count(), .bytes = r.count()};
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  return total;
}

// Adds one state's figures where the page counts them: pending and paused
// (and any state it does not know) wait, like the page's own rule.
void add_state(QueueTotals& totals, const StateTotal& state) {
  totals.total += state.jobs;
  totals.all_bytes += state.bytes;
  if (state.state == kUploading) {
    totals.uploading += state.jobs;
  } else if (state.state == kDone) {
    totals.done += state.jobs;
    totals.done_bytes += state.bytes;
  } else if (state.state == kFailed) {
    totals.failed += state.jobs;
  } else {
    totals.queued += state.jobs;
    totals.queued_bytes += state.bytes;
    if (state.state == kPaused) totals.paused += state.jobs;
  }
}

// The queue as the account `account` sees it.
Result<QueueSnapshot> read_snapshot(sql::Database& db, const std::optional<std::string>& account) {
  auto events = db.query_all(kEventSummaries, read_event_summary, account);
  if (!events) return sql::failure_of(events);
  auto states = db.query_all(kStateTotals, read_state_total, kArchived, account);
  if (!states) return sql::failure_of(states);
  auto running = db.query_all(kListStateJobs, read_queue_job, kUploading, account);
  if (!running) return sql::failure_of(running);
  QueueSnapshot snapshot{.events = std::move(*events), .jobs = std::move(*running)};
  for (const StateTotal& state : *states) add_state(snapshot.totals, state);
  return snapshot;
}

}  // namespace

namespace {

Result<std::string> read_line(const sql::Statement& s) { return s.text(0); }
Result<std::int64_t> read_number(const sql::Statement& s) { return s.int64(0); }

// A mark of this program's definitions together with those the file holds,
// kept in the file's user version: it matches only while the file holds the
// table and triggers this program made. Another program that made its own
// (an older one, or a newer one with other triggers) changes the file's side.
Result<std::int32_t> definitions_mark(sql::Database& db) {
  auto held = db.query_all(kCountDefinitions, read_line);
  if (!held) return sql::failure_of(held);
  std::uint32_t hash = 2166136261u;  // FNV-1a
  auto mix = [&hash](std::string_view text) {
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  };
  mix(kQueueCounts);
  for (const std::string& line : *held) mix(line);
  // 0 is what a file that never had a mark says.
  return static_cast<std::int32_t>(hash == 0 ? 1 : hash);
}

Result<bool> counts_current(sql::Database& db) {
  auto stored = db.query_first("PRAGMA user_version", read_number);
  if (!stored) return sql::failure_of(stored);
  auto mark = definitions_mark(db);
  if (!mark) return sql::failure_of(mark);
  if (stored->value_or(0) != *mark) return false;
  return db.exists(kCountsAgree);
}

Result<void> remake_counts(sql::Database& db) {
  if (auto made = db.execute_batch(kQueueCounts); !made) return made;
  auto mark = definitions_mark(db);
  if (!mark) return sql::failure_of(mark);
  // A pragma takes no bound value; the number is ours.
  return db.execute_batch(fmt::format("PRAGMA user_version = {};", *mark));
}

}  // namespace

// Made again only when needed: a refill reads every job ever queued (archived
// ones too) and writes at every start, a cost that grew with the catalog while
// the window waited for the queue.
Result<void> install_queue_counts(sql::Database& db) {
  auto current = counts_current(db);
  if (!current) return sql::failure_of(current);
  if (*current) return {};
  if (auto begun = db.execute_batch("BEGIN IMMEDIATE;"); !begun) return begun;
  auto made = remake_counts(db);
  if (!made) {
    (void)db.execute_batch("ROLLBACK;");
    return made;
  }
  return db.execute_batch("COMMIT;");
}

Result<std::vector<QueueJob>> Catalog::list_jobs() {
  return locked([&](sql::Database& db) { return db.query_all(kListJobs, read_queue_job, kArchived, account_); });
}

Result<std::vector<QueueJob>> Catalog::list_event_jobs(std::string_view event_id) {
  return locked([&](sql::Database& db) {
    return db.query_all(kListEventJobs, read_queue_job, event_id, kArchived, account_);
  });
}

// Counts, totals and running jobs are read under one lock, so they agree.
Result<QueueSnapshot> Catalog::queue_snapshot() {
  return locked([&](sql::Database& db) { return read_snapshot(db, account_); });
}

}  // namespace fennick::catalog
