// What a folder watch records of a file that changed: the file's unfinished
// job follows its new content, and a finished one is queued again only for
// bytes that differ, so a camera rewriting a file, or a tool touching it,
// never sends the same picture twice nor leaves an old version as the last.
#include "catalog/catalog.hpp"
#include "catalog/transaction.hpp"
#include "platform/text/ids.hpp"

namespace fennick::catalog {

namespace {

constexpr std::string_view kWatchedAsset =
    "SELECT id, content_mark FROM assets WHERE abs_path = ?1 AND fs_path IS ?2";

// The job of the file for this event and album: an unfinished one first,
// else the newest.
constexpr std::string_view kJobOfAsset =
    "SELECT id, state FROM upload_jobs "
    "WHERE asset_id = ?1 AND event_id = ?2 AND album_id IS ?3 AND account_id IS ?4 "
    "ORDER BY state IN ('pending', 'uploading', 'paused', 'failed') DESC, created_at DESC, rowid DESC "
    "LIMIT 1";

constexpr std::string_view kNewContent =
    "UPDATE assets SET size_bytes = ?1, file_dev = ?2, file_ino = ?3, file_mtime_ns = ?4, "
    "content_mark = ?5, batch_id = ?6 WHERE id = ?7";

constexpr std::string_view kContentSeen =
    "UPDATE assets SET file_mtime_ns = ?1, content_mark = ?2 WHERE abs_path = ?3 AND fs_path IS ?4";

// Bytes stored from the old content must not be completed: the next attempt
// starts over. An open multipart upload keeps its ids but loses its plan, so
// the engine aborts it once before starting anew. A failed job gets another
// go with the new content, and a pending one with no fault to back off from
// (one that waited for this record) is due at once.
constexpr std::string_view kForgetStoredBytes =
    "UPDATE upload_jobs SET s3_uploaded = 0, parts_uploaded = 0, mp_file_size = NULL, "
    "media_id = CASE WHEN mp_upload_id IS NULL THEN NULL ELSE media_id END, "
    "next_attempt_at = CASE WHEN state = 'failed' OR error IS NULL THEN NULL ELSE next_attempt_at END, "
    "pct = CASE WHEN state = 'failed' THEN 0 ELSE pct END, "
    "error = CASE WHEN state = 'failed' THEN NULL ELSE error END, "
    "state = CASE WHEN state = 'failed' THEN 'pending' ELSE state END, updated_at = ?1 "
    "WHERE id = ?2";

// A running transfer sends the old bytes: the engine looks at this before it
// completes, and sends the file again instead.
constexpr std::string_view kMarkSourceChanged =
    "UPDATE upload_jobs SET source_changed = 1, updated_at = ?1 WHERE id = ?2";

constexpr std::string_view kSourceChanged = "SELECT source_changed FROM upload_jobs WHERE id = ?1";

constexpr std::string_view kRequeueChanged =
    "INSERT INTO upload_jobs "
    "(id, asset_id, event_id, event_name, media_id, state, pct, error, "
    "retry_count, album_id, next_attempt_at, s3_uploaded, created_at, updated_at, account_id) "
    "SELECT ?1, asset_id, event_id, event_name, NULL, ?2, 0, NULL, 0, album_id, NULL, 0, ?3, ?3, account_id "
    "FROM upload_jobs WHERE id = ?4 AND source_changed = 1";

constexpr std::string_view kClearSourceChanged = "UPDATE upload_jobs SET source_changed = 0 WHERE id = ?1";

struct AssetSeen {
  std::int64_t id = 0;
  std::optional<std::string> content_mark;
};

Result<AssetSeen> read_asset(const sql::Statement& row) {
  sql::RowReader r(row);
  AssetSeen seen{.id = r.int64(), .content_mark = r.opt_text()};
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  return seen;
}

struct JobSeen {
  std::string id;
  std::string state;
  bool live() const { return state == kPending || state == kUploading || state == kPaused || state == kFailed; }
};

Result<JobSeen> read_job(const sql::Statement& row) {
  sql::RowReader r(row);
  JobSeen seen{.id = r.text(), .state = r.text()};
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  return seen;
}

}  // namespace

Result<bool> Catalog::source_changed_since_claim(std::string_view job_id) {
  return locked([&](sql::Database& db) -> Result<bool> {
    auto flag = db.query_first(kSourceChanged, sql::read_flag, job_id);
    if (!flag) return sql::failure_of(flag);
    return flag->value_or(false);
  });
}

Result<bool> Catalog::requeue_changed_source(std::string_view job_id) {
  return locked([&](sql::Database& db) -> Result<bool> {
    const std::string now = now_text();
    return in_transaction(db, [&]() -> Result<bool> {
      auto inserted = db.execute(kRequeueChanged, text::uuid_v4(), kPending, now, job_id);
      if (!inserted) return sql::failure_of(inserted);
      if (auto cleared = db.execute(kClearSourceChanged, job_id); !cleared) return sql::failure_of(cleared);
      return *inserted > 0;
    });
  });
}

Result<WatchedOutcome> Catalog::record_watched_file(const WatchedFile& file) {
  const NewUpload& u = file.upload;
  return locked([&](sql::Database& db) -> Result<WatchedOutcome> {
    const std::string now = now_text();
    return in_transaction(db, [&]() -> Result<WatchedOutcome> {
      auto asset = db.query_first(kWatchedAsset, read_asset, u.abs_path, u.fs_path);
      if (!asset) return sql::failure_of(asset);
      std::optional<JobSeen> job;
      if (*asset) {
        auto found = db.query_first(kJobOfAsset, read_job, (*asset)->id, u.event_id, u.album_id, account_);
        if (!found) return sql::failure_of(found);
        job = std::move(*found);
      }
      const bool same_bytes = *asset && (*asset)->content_mark == file.content_mark;
      if (job && same_bytes) {
        // A touch, or a second look at bytes already recorded.
        auto seen = db.execute(kContentSeen, file.mtime_ns, file.content_mark, u.abs_path, u.fs_path);
        if (!seen) return sql::failure_of(seen);
        return WatchedOutcome::Unchanged;
      }
      if (job && job->live()) {
        auto updated = db.execute(kNewContent, u.size_bytes, u.file_dev, u.file_ino, file.mtime_ns,
                                  file.content_mark, u.batch_id, (*asset)->id);
        if (!updated) return sql::failure_of(updated);
        auto moved = job->state == kUploading ? db.execute(kMarkSourceChanged, now, job->id)
                                              : db.execute(kForgetStoredBytes, now, job->id);
        if (!moved) return sql::failure_of(moved);
        return WatchedOutcome::Updated;
      }
      auto queued = enqueue_locked(db, u, now);
      if (!queued) return core::fail(std::move(queued.error()));
      auto seen = db.execute(kContentSeen, file.mtime_ns, file.content_mark, u.abs_path, u.fs_path);
      if (!seen) return sql::failure_of(seen);
      return *queued ? WatchedOutcome::Queued : WatchedOutcome::Updated;
    });
  });
}

}  // namespace fennick::catalog
