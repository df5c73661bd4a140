// Multipart uploads the program gave up: each is put on record in the same
// transaction that makes its job forget it, and stays there until the
// service has been told, so none is left open when the abort cannot go at
// once (no session, the service down, another account signed in).
#include <algorithm>

#include "catalog/catalog.hpp"
#include "catalog/transaction.hpp"
#include "platform/text/ids.hpp"

namespace fennick::catalog {

namespace {

// The job's open upload at the service.
#define FENNICK_OPEN_UPLOAD_OF_JOB                                  \
  "SELECT mp_upload_id, event_id, media_id, account_id, 0 FROM upload_jobs " \
  "WHERE id = ?1 AND mp_upload_id IS NOT NULL AND media_id IS NOT NULL"
constexpr std::string_view kOpenUploadOfJob = FENNICK_OPEN_UPLOAD_OF_JOB;
// One the user removes: a job "uploading" is its task's to give up, a "done"
// one was completed (an abort would only be refused), and only the signed-in
// account's jobs are the user's to remove.
constexpr std::string_view kRemovedUploadOfJob =
    FENNICK_OPEN_UPLOAD_OF_JOB " AND state NOT IN (?2, ?3, ?4) AND account_id IS ?5";
#undef FENNICK_OPEN_UPLOAD_OF_JOB

constexpr std::string_view kInsertAbort =
    "INSERT INTO pending_aborts (upload_id, event_id, media_id, account_id, attempts, next_attempt_at, created_at) "
    "VALUES (?1, ?2, ?3, ?4, 0, NULL, ?5) ON CONFLICT(upload_id) DO NOTHING";

// The upload and its media item are gone with the abort: nothing of them may be resumed.
constexpr std::string_view kForgetUpload =
    "UPDATE upload_jobs SET mp_upload_id = NULL, mp_parts = NULL, parts_uploaded = 0, mp_part_size = NULL, "
    "mp_file_size = NULL, media_id = NULL, updated_at = ?1 WHERE id = ?2";

constexpr std::string_view kArchiveJob =
    "UPDATE upload_jobs SET state = ?1, updated_at = ?2 "
    "WHERE id = ?3 AND state != ?4 AND account_id IS ?5";

constexpr std::string_view kDueAborts =
    "SELECT upload_id, event_id, media_id, account_id, attempts FROM pending_aborts "
    "WHERE account_id IS ?1 AND (next_attempt_at IS NULL OR next_attempt_at <= ?2) "
    "ORDER BY created_at ASC, rowid ASC LIMIT ?3";

constexpr std::string_view kForgetAbort = "DELETE FROM pending_aborts WHERE upload_id = ?1";

constexpr std::string_view kPostponeAbort =
    "UPDATE pending_aborts SET attempts = attempts + 1, next_attempt_at = ?1 WHERE upload_id = ?2";

Result<PendingAbort> read_abort(const sql::Statement& row) {
  sql::RowReader r(row);
  PendingAbort abort{.upload_id = r.text(),
                     .event_id = r.text(),
                     .media_id = r.int64(),
                     .account_id = r.opt_text(),
                     .attempts = static_cast<std::uint32_t>(std::max<std::int64_t>(r.int64(), 0))};
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  return abort;
}

// Under the lock, inside a transaction: the job's open upload, read by
// `found`, moves to the aborts to send; none when it holds none.
Result<std::optional<PendingAbort>> move_to_aborts(sql::Database& db, std::string_view job_id,
                                                   Result<std::optional<PendingAbort>> found, const std::string& now) {
  if (!found || !*found) return found;
  const PendingAbort& abort = **found;
  if (auto put = db.execute(kInsertAbort, abort.upload_id, abort.event_id, abort.media_id, abort.account_id, now);
      !put) {
    return sql::failure_of(put);
  }
  if (auto forgot = db.execute(kForgetUpload, now, job_id); !forgot) return sql::failure_of(forgot);
  return found;
}

}  // namespace

Result<std::optional<PendingAbort>> Catalog::give_up_multipart(std::string_view job_id) {
  return locked([&](sql::Database& db) {
    const std::string now = now_text();
    return in_transaction(db, [&] {
      return move_to_aborts(db, job_id, db.query_first(kOpenUploadOfJob, read_abort, job_id), now);
    });
  });
}

Result<std::uint64_t> Catalog::archive_job(std::string_view job_id) {
  return locked([&](sql::Database& db) {
    const std::string now = now_text();
    return in_transaction(db, [&]() -> Result<std::uint64_t> {
      auto removed = db.query_first(kRemovedUploadOfJob, read_abort, job_id, kUploading, kDone, kArchived, account_);
      if (auto moved = move_to_aborts(db, job_id, std::move(removed), now); !moved) return sql::failure_of(moved);
      return db.execute(kArchiveJob, kArchived, now, job_id, kUploading, account_);
    });
  });
}

Result<void> Catalog::record_abort(const PendingAbort& abort) {
  return sql::without_count(
      stamped(kInsertAbort, abort.upload_id, abort.event_id, abort.media_id, abort.account_id, Now{}));
}

Result<std::vector<PendingAbort>> Catalog::due_aborts(std::size_t limit) {
  return locked([&](sql::Database& db) {
    return db.query_all(kDueAborts, read_abort, account_, now_text(), static_cast<std::int64_t>(limit));
  });
}

Result<void> Catalog::forget_abort(std::string_view upload_id) {
  return sql::without_count(stamped(kForgetAbort, upload_id));
}

Result<void> Catalog::postpone_abort(std::string_view upload_id, std::chrono::seconds delay) {
  return locked([&](sql::Database& db) {
    return sql::without_count(db.execute(kPostponeAbort, text::rfc3339_utc(clock_->now() + delay), upload_id));
  });
}

}  // namespace fennick::catalog
