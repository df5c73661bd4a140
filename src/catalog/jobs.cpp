// The upload queue's statements: enqueue, the claim, progress and outcome
// updates, the queue commands' state moves and the start-up recovery.
#include <algorithm>
#include <limits>

#include "catalog/catalog.hpp"
#include "catalog/transaction.hpp"
#include "platform/text/ids.hpp"

namespace fennick::catalog {

namespace {

constexpr std::string_view kUpsertAsset =
    "INSERT INTO assets "
    "(abs_path, filename, ext, size_bytes, content_md5, event_id, event_name, "
    "batch_id, created_at, file_dev, file_ino, fs_path) "
    "VALUES (?1, ?2, ?3, ?4, '', ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(path_key) DO UPDATE SET "
    "size_bytes = excluded.size_bytes, "
    "batch_id = excluded.batch_id, "
    "file_dev = excluded.file_dev, file_ino = excluded.file_ino";

// Two names that differ only in bytes that are not UTF-8 share one shown
// text; an asset is found by its path's bytes, so each is its own.
constexpr std::string_view kAssetId = "SELECT id FROM assets WHERE path_key = CAST(COALESCE(?2, ?1) AS BLOB)";

constexpr std::string_view kLiveJobExists =
    "SELECT 1 FROM upload_jobs WHERE asset_id = ?1 AND event_id = ?2 AND album_id IS ?3 "
    "AND state IN ('pending', 'uploading', 'paused', 'failed') AND account_id IS ?4 LIMIT 1";

constexpr std::string_view kInsertJob =
    "INSERT INTO upload_jobs "
    "(id, asset_id, event_id, event_name, media_id, state, pct, error, "
    "retry_count, album_id, next_attempt_at, s3_uploaded, created_at, updated_at, account_id) "
    "VALUES (?1, ?2, ?3, ?4, NULL, ?5, 0, NULL, 0, ?6, NULL, 0, ?7, ?7, ?8)";

// Fair across events: the event with the fewest uploads running first, then
// the oldest job, then the one inserted first. Read so that its cost does not
// grow with the queue: the account's events with pending jobs and their
// running counts come from queue_counts (one row per event and state), and
// each event offers its oldest never-tried job and its oldest retry whose time
// has come, each found through idx_jobs_claim. The never-tried one is the
// first entry of its index range; the retries due are the only ones sorted.
// "IS NOT NULL" gives the retries' range its lower end: without it SQLite
// walks every never-tried entry (NULL sorts first) before the first retry.
// Written as one flat query, as SQLite then builds no temporary table per
// claim (a CTE read twice did, which cost more than the rest of the claim).
// INDEXED BY: without statistics the planner would take the (event, state)
// index and sort every pending job of the event. The literal 'pending' (?1)
// lets SQLite use that partial index.
#define FENNICK_CLAIM_FIRST(due)                                                      \
  "(SELECT rowid FROM upload_jobs INDEXED BY idx_jobs_claim "                         \
  "WHERE account_id IS ?4 AND state = 'pending' AND event_id = p.event_id AND " due " " \
  "ORDER BY created_at ASC, rowid ASC LIMIT 1)"

constexpr std::string_view kClaimSelect =
    "SELECT j.id, j.event_id, COALESCE(a.fs_path, a.abs_path), a.filename, a.ext, j.album_id, "
    "j.media_id, j.retry_count, j.s3_uploaded, "
    "j.mp_upload_id, j.mp_parts, j.parts_uploaded, j.mp_part_size, j.mp_file_size, "
    "a.size_bytes, a.file_dev, a.file_ino "
    "FROM ( "
    "SELECT COALESCE(r.jobs, 0) AS running, "
    FENNICK_CLAIM_FIRST("next_attempt_at IS NULL") " AS fresh, "
    FENNICK_CLAIM_FIRST("next_attempt_at IS NOT NULL AND next_attempt_at <= ?3") " AS retry "
    "FROM queue_counts p "
    "LEFT JOIN queue_counts r ON r.account = p.account AND r.event_id = p.event_id AND r.state = ?2 "
    "WHERE p.account = COALESCE(?4, '') AND p.state = ?1 AND p.jobs > 0) c "
    "JOIN upload_jobs j ON j.rowid IN (c.fresh, c.retry) "
    "JOIN assets a ON a.id = j.asset_id "
    "ORDER BY c.running ASC, j.created_at ASC, j.rowid ASC "
    "LIMIT 1";

#undef FENNICK_CLAIM_FIRST

constexpr std::string_view kClaimMark =
    "UPDATE upload_jobs SET state = ?1, pct = 5, error = NULL, source_changed = 0, updated_at = ?2 WHERE id = ?3";

constexpr std::string_view kSetState =
    "UPDATE upload_jobs SET state = ?1, pct = ?2, error = ?3, updated_at = ?4 WHERE id = ?5";
constexpr std::string_view kSetMedia =
    "UPDATE upload_jobs SET media_id = ?1, pct = ?2, updated_at = ?3 WHERE id = ?4";
constexpr std::string_view kSetDuplicate =
    "UPDATE upload_jobs SET duplicate = ?1, updated_at = ?2 WHERE id = ?3";
constexpr std::string_view kMarkBytesUploaded =
    "UPDATE upload_jobs SET s3_uploaded = 1, updated_at = ?1 WHERE id = ?2";
constexpr std::string_view kSaveMultipart =
    "UPDATE upload_jobs SET mp_upload_id = ?1, mp_parts = ?2, parts_uploaded = 1, "
    "updated_at = ?3 WHERE id = ?4";
constexpr std::string_view kClearMultipart =
    "UPDATE upload_jobs SET mp_upload_id = NULL, mp_parts = NULL, parts_uploaded = 0, "
    "mp_part_size = NULL, mp_file_size = NULL, updated_at = ?1 WHERE id = ?2";
constexpr std::string_view kStartMultipart =
    "UPDATE upload_jobs SET media_id = ?1, pct = 20, mp_upload_id = ?2, mp_part_size = ?3, "
    "mp_file_size = ?4, mp_parts = '[]', parts_uploaded = 0, updated_at = ?5 WHERE id = ?6";
constexpr std::string_view kRecordParts =
    "UPDATE upload_jobs SET mp_parts = ?1, pct = ?2, updated_at = ?3 WHERE id = ?4";
constexpr std::string_view kClearBytesUploaded =
    "UPDATE upload_jobs SET s3_uploaded = 0, media_id = NULL, updated_at = ?1 WHERE id = ?2";

// Leaves media id, s3_uploaded and the multipart columns for the next attempt.
constexpr std::string_view kScheduleRetry =
    "UPDATE upload_jobs "
    "SET state = ?1, pct = 0, error = ?2, retry_count = retry_count + 1, "
    "next_attempt_at = ?3, updated_at = ?4 "
    "WHERE id = ?5";

constexpr std::string_view kWaitForWatch =
    "UPDATE upload_jobs SET state = ?1, pct = 0, error = NULL, next_attempt_at = ?2, updated_at = ?3 "
    "WHERE id = ?4";

// Every interrupted job (?4 NULL), or only the job ?4.
constexpr std::string_view kRecoverStored =
    "UPDATE upload_jobs "
    "SET state = ?1, next_attempt_at = NULL, updated_at = ?2 "
    "WHERE state = ?3 AND (?4 IS NULL OR id = ?4) "
    "AND (s3_uploaded = 1 OR parts_uploaded = 1 OR mp_upload_id IS NOT NULL)";
constexpr std::string_view kRecoverRestart =
    "UPDATE upload_jobs "
    "SET state = ?1, media_id = NULL, s3_uploaded = 0, mp_upload_id = NULL, "
    "mp_parts = NULL, parts_uploaded = 0, mp_part_size = NULL, mp_file_size = NULL, "
    "next_attempt_at = NULL, pct = 0, updated_at = ?2 "
    "WHERE state = ?3 AND (?4 IS NULL OR id = ?4) "
    "AND s3_uploaded = 0 AND parts_uploaded = 0 AND mp_upload_id IS NULL";

constexpr std::string_view kMoveState =
    "UPDATE upload_jobs SET state = ?1, updated_at = ?2 WHERE state = ?3";
constexpr std::string_view kMoveOwnState =
    "UPDATE upload_jobs SET state = ?1, updated_at = ?2 WHERE state = ?3 AND account_id IS ?4";
constexpr std::string_view kMoveEventState =
    "UPDATE upload_jobs SET state = ?1, updated_at = ?2 "
    "WHERE state = ?3 AND event_id = ?4 AND account_id IS ?5";
constexpr std::string_view kRetryFailedJob =
    "UPDATE upload_jobs "
    "SET state = ?1, error = NULL, pct = 0, retry_count = retry_count + 1, "
    "next_attempt_at = NULL, updated_at = ?2 "
    "WHERE id = ?3 AND state = ?4 AND account_id IS ?5";
constexpr std::string_view kRetryAllFailed =
    "UPDATE upload_jobs "
    "SET state = ?1, error = NULL, pct = 0, retry_count = retry_count + 1, "
    "next_attempt_at = NULL, updated_at = ?2 "
    "WHERE state = ?3 AND account_id IS ?4";
constexpr std::string_view kAdoptJobs = "UPDATE upload_jobs SET account_id = ?1 WHERE account_id IS NULL";

std::uint32_t to_u32(std::int64_t value) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

Result<ClaimedJob> read_claimed_job(const sql::Statement& row) {
  sql::RowReader r(row);
  ClaimedJob job{
      .id = r.text(),
      .event_id = r.text(),
      .path = r.text(),
      .filename = r.text(),
      .ext = r.text(),
      .album_id = r.opt_int64(),
      .media_id = r.opt_int64(),
      .retry_count = to_u32(r.int64()),
      .s3_uploaded = r.flag(),
      .mp_upload_id = r.opt_text(),
      .mp_parts = r.opt_text(),
      .parts_uploaded = r.flag(),
      .mp_part_size = r.opt_int64(),
      .mp_file_size = r.opt_int64(),
      .size_bytes = r.int64(),
      .file_dev = r.opt_int64(),
      .file_ino = r.opt_int64(),
  };
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  job.abs_path = text::utf8_lossy(job.path);  // as the path was shown when it was queued
  return job;
}

Result<std::int64_t> read_id(const sql::Statement& row) { return row.int64(0); }

}  // namespace

Result<bool> Catalog::enqueue_upload(const NewUpload& u) {
  return locked([&](sql::Database& db) { return enqueue_locked(db, u, now_text()); });
}

Result<bool> Catalog::enqueue_locked(sql::Database& db, const NewUpload& u, const std::string& now) {
  auto asset = db.execute(kUpsertAsset, u.abs_path, u.filename, u.ext, u.size_bytes, u.event_id, u.event_name,
                          u.batch_id, now, u.file_dev, u.file_ino, u.fs_path);
  if (!asset) return sql::failure_of(asset);
  auto asset_id = db.query_first(kAssetId, read_id, u.abs_path, u.fs_path);
  if (!asset_id) return sql::failure_of(asset_id);
  if (!*asset_id) return core::fail(core::AppError::msg("the file " + u.abs_path + " was not recorded"));
  auto live = db.exists(kLiveJobExists, **asset_id, u.event_id, u.album_id, account_);
  if (!live) return sql::failure_of(live);
  if (*live) return false;
  auto inserted = db.execute(kInsertJob, text::uuid_v4(), **asset_id, u.event_id, u.event_name, kPending,
                             u.album_id, now, account_);
  if (!inserted) return sql::failure_of(inserted);
  return true;
}

Result<std::optional<ClaimedJob>> Catalog::claim_next_job() {
  return locked([&](sql::Database& db) -> Result<std::optional<ClaimedJob>> {
    std::string now = now_text();
    auto job = db.query_first(kClaimSelect, read_claimed_job, kPending, kUploading, now, account_);
    if (!job || !*job) return job;
    auto marked = db.execute(kClaimMark, kUploading, now, (*job)->id);
    if (!marked) return sql::failure_of(marked);
    (*job)->account_id = account_;  // the query took only this account's jobs
    return job;
  });
}

Result<void> Catalog::set_job_state(std::string_view job_id, std::string_view state,
                                    std::uint8_t pct, std::optional<std::string_view> error) {
  return sql::without_count(stamped(kSetState, state, pct, error, Now{}, job_id));
}

Result<void> Catalog::set_job_media(std::string_view job_id, std::int64_t media_id,
                                    std::uint8_t pct) {
  return sql::without_count(stamped(kSetMedia, media_id, pct, Now{}, job_id));
}

Result<void> Catalog::set_job_duplicate(std::string_view job_id, bool duplicate) {
  return sql::without_count(stamped(kSetDuplicate, duplicate, Now{}, job_id));
}

Result<void> Catalog::mark_bytes_uploaded(std::string_view job_id) {
  return sql::without_count(stamped(kMarkBytesUploaded, Now{}, job_id));
}

Result<void> Catalog::save_multipart_progress(std::string_view job_id, std::string_view upload_id,
                                              std::string_view parts_text) {
  return sql::without_count(stamped(kSaveMultipart, upload_id, parts_text, Now{}, job_id));
}

Result<void> Catalog::clear_multipart_progress(std::string_view job_id) {
  return sql::without_count(stamped(kClearMultipart, Now{}, job_id));
}

Result<void> Catalog::start_multipart_record(std::string_view job_id, const MultipartStart& start) {
  return sql::without_count(stamped(kStartMultipart, start.media_id, start.upload_id,
                                    static_cast<std::int64_t>(start.part_size),
                                    static_cast<std::int64_t>(start.file_size), Now{}, job_id));
}

Result<void> Catalog::record_multipart_parts(std::string_view job_id, std::string_view parts_text,
                                             std::uint8_t pct) {
  return sql::without_count(stamped(kRecordParts, parts_text, pct, Now{}, job_id));
}

Result<void> Catalog::clear_bytes_uploaded(std::string_view job_id) {
  return sql::without_count(stamped(kClearBytesUploaded, Now{}, job_id));
}

Result<void> Catalog::schedule_job_retry(std::string_view job_id, std::string_view error,
                                         std::chrono::seconds delay) {
  return locked([&](sql::Database& db) -> Result<void> {
    std::string due = text::rfc3339_utc(clock_->now() + delay);
    // The stamp is read again just before the statement, after the due time.
    return sql::without_count(db.execute(kScheduleRetry, kPending, error, due, now_text(), job_id));
  });
}

Result<void> Catalog::wait_for_watch(std::string_view job_id, std::chrono::seconds delay) {
  return locked([&](sql::Database& db) -> Result<void> {
    std::string due = text::rfc3339_utc(clock_->now() + delay);
    return sql::without_count(db.execute(kWaitForWatch, kPending, due, now_text(), job_id));
  });
}

Result<std::uint64_t> Catalog::recover_interrupted_jobs() { return recover_uploading(std::nullopt); }

Result<std::uint64_t> Catalog::recover_interrupted_job(std::string_view job_id) { return recover_uploading(job_id); }

Result<std::uint64_t> Catalog::recover_uploading(std::optional<std::string_view> job_id) {
  return locked([&](sql::Database& db) -> Result<std::uint64_t> {
    std::string now = now_text();
    return in_transaction(db, [&]() -> Result<std::uint64_t> {
      auto kept = db.execute(kRecoverStored, kPending, now, kUploading, job_id);
      if (!kept) return kept;
      auto restarted = db.execute(kRecoverRestart, kPending, now, kUploading, job_id);
      if (!restarted) return restarted;
      return *kept + *restarted;
    });
  });
}

Result<std::uint64_t> Catalog::archive_done_jobs() {
  return stamped(kMoveState, kArchived, Now{}, kDone);
}

// Pausing and resuming leave next_attempt_at alone: a paused job keeps its due time.
Result<std::uint64_t> Catalog::pause_pending_jobs() {
  return stamped(kMoveOwnState, kPaused, Now{}, kPending, Account{});
}

Result<std::uint64_t> Catalog::resume_paused_jobs() {
  return stamped(kMoveOwnState, kPending, Now{}, kPaused, Account{});
}

Result<std::uint64_t> Catalog::clear_completed_jobs(std::optional<std::string_view> event_id) {
  if (event_id) return stamped(kMoveEventState, kArchived, Now{}, kDone, *event_id, Account{});
  return stamped(kMoveOwnState, kArchived, Now{}, kDone, Account{});
}

Result<std::uint64_t> Catalog::retry_failed_job(std::string_view job_id) {
  return stamped(kRetryFailedJob, kPending, Now{}, job_id, kFailed, Account{});
}

Result<std::uint64_t> Catalog::retry_all_failed_jobs() {
  return stamped(kRetryAllFailed, kPending, Now{}, kFailed, Account{});
}

Result<std::uint64_t> Catalog::use_account(std::string_view user_id) {
  return locked([&](sql::Database& db) -> Result<std::uint64_t> {
    // The session poll calls this often; only a change has work to do.
    if (account_ == user_id) return 0;
    auto adopted = db.execute(kAdoptJobs, user_id);
    if (adopted) account_ = std::string(user_id);
    return adopted;
  });
}

}  // namespace fennick::catalog
