// The local catalog: assets, upload jobs and staging lists in one SQLite file,
// reached through one connection behind one lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "catalog/records.hpp"
#include "catalog/sqlite.hpp"
#include "platform/runtime/sync.hpp"

namespace fennick::catalog {

using core::Result;

struct CatalogOptions {
  // Where the catalog's time texts come from.
  std::shared_ptr<runtime::Clock> clock = runtime::system_clock();
  // How long a statement waits for another process's lock on the file.
  std::chrono::milliseconds busy_timeout{5000};
};

// Thrown by every operation once an earlier one was aborted by an exception
// while it held the lock: the connection may be in a state nobody planned.
class CatalogPoisoned : public std::runtime_error {
 public:
  CatalogPoisoned() : std::runtime_error("catalog mutex poisoned") {}
};

class Catalog {
 public:
  Catalog(sql::Database db, std::shared_ptr<runtime::Clock> clock);

  // --- the account ---
  // Jobs belong to the account that queued them; from here on the queue's
  // statements see only this account's jobs. Jobs queued before jobs had an
  // owner (or while nobody was signed in) become this account's. Gives how many.
  Result<std::uint64_t> use_account(std::string_view user_id);

  // --- upload jobs ---
  // True when a new job was queued; false when a live job ("pending",
  // "uploading", "paused" or "failed") of the same file, event and album exists.
  Result<bool> enqueue_upload(const NewUpload& upload);
  // A watched file that changed. Its unfinished job (of the same event and
  // album) takes the new size and identity, and forgets bytes stored from
  // the old content; after its job finished it is queued again only when
  // its content differs from what was recorded; else as enqueue_upload.
  Result<WatchedOutcome> record_watched_file(const WatchedFile& file);
  // Whether a watch recorded new content for the job's file since it was claimed.
  Result<bool> source_changed_since_claim(std::string_view job_id);
  // A job that finished with the old bytes while a watch recorded new ones:
  // those are queued as a new job of the same file, event and album. Gives
  // whether one was queued.
  Result<bool> requeue_changed_source(std::string_view job_id);
  // The next due pending job of the event with the fewest uploads running,
  // oldest first; it is marked "uploading" at 5 percent.
  Result<std::optional<ClaimedJob>> claim_next_job();
  Result<void> set_job_state(std::string_view job_id, std::string_view state, std::uint8_t pct,
                             std::optional<std::string_view> error);
  Result<void> set_job_media(std::string_view job_id, std::int64_t media_id, std::uint8_t pct);
  Result<void> set_job_duplicate(std::string_view job_id, bool duplicate);
  Result<void> mark_bytes_uploaded(std::string_view job_id);
  Result<void> save_multipart_progress(std::string_view job_id, std::string_view upload_id,
                                       std::string_view parts_text);
  Result<void> clear_multipart_progress(std::string_view job_id);
  // A multipart upload just created: its media, upload id and plan, no part yet.
  Result<void> start_multipart_record(std::string_view job_id, const MultipartStart& start);
  // The parts sent so far (saved-parts text) and the progress, in one write.
  Result<void> record_multipart_parts(std::string_view job_id, std::string_view parts_text, std::uint8_t pct);
  // Forgets that the bytes of a single upload are stored: the next attempt starts over.
  Result<void> clear_bytes_uploaded(std::string_view job_id);
  // Back to "pending", due after the delay, keeping what lets it resume.
  Result<void> schedule_job_retry(std::string_view job_id, std::string_view error,
                                  std::chrono::seconds delay);
  // Back to "pending" without counting an attempt, due after the delay: its
  // file was replaced in a watched folder, and the watch's record of the new
  // file makes it due at once.
  Result<void> wait_for_watch(std::string_view job_id, std::chrono::seconds delay);
  // At start: jobs a previous run left "uploading" become "pending"; those
  // whose bytes were all stored keep their resume data, the others start over.
  Result<std::uint64_t> recover_interrupted_jobs();
  // The same for one job left "uploading" when the write of its outcome
  // failed (a full disk), once a write goes through again.
  Result<std::uint64_t> recover_interrupted_job(std::string_view job_id);
  // Archives every account's "done" jobs (at start).
  Result<std::uint64_t> archive_done_jobs();
  Result<std::uint64_t> pause_pending_jobs();
  Result<std::uint64_t> resume_paused_jobs();
  // Archives "done" jobs, of one event or of all.
  Result<std::uint64_t> clear_completed_jobs(std::optional<std::string_view> event_id);
  // Archives a job in any state but "uploading". A multipart upload it
  // holds open at the service goes on record as an abort to send.
  Result<std::uint64_t> archive_job(std::string_view job_id);
  Result<std::uint64_t> retry_failed_job(std::string_view job_id);
  Result<std::uint64_t> retry_all_failed_jobs();

  // --- multipart uploads given up ---
  // The job's recorded multipart upload becomes an abort to send (with the
  // job's account) and the job forgets it, in one transaction; gives the
  // abort, none when the job holds no upload with a media id.
  Result<std::optional<PendingAbort>> give_up_multipart(std::string_view job_id);
  // An upload given up before any job recorded it. Recording one twice keeps the first.
  Result<void> record_abort(const PendingAbort& abort);
  // The signed-in account's aborts that are due, oldest first, at most `limit`.
  Result<std::vector<PendingAbort>> due_aborts(std::size_t limit);
  // The service has it settled: the record goes.
  Result<void> forget_abort(std::string_view upload_id);
  // Not sent or not taken: one more failed attempt, due again after `delay`.
  Result<void> postpone_abort(std::string_view upload_id, std::chrono::seconds delay);

  // --- what the catalog knows of a job's file ---
  // Whether a folder watch has recorded the job's file (a change of its
  // length then reaches the job as its new size).
  Result<bool> job_source_watched(std::string_view job_id);
  // The times of the file whose bytes the job's open multipart upload holds
  // parts of, so a later attempt adds parts only of that very version.
  Result<void> record_parts_source(std::string_view job_id, const SourceTimes& times);
  // None when nothing was recorded (an upload of an older catalog).
  Result<std::optional<SourceTimes>> parts_source(std::string_view job_id);

  // --- queue lists ---
  Result<std::vector<QueueJob>> list_jobs();
  Result<std::vector<QueueJob>> list_event_jobs(std::string_view event_id);
  Result<QueueSnapshot> queue_snapshot();

  // --- staging lists ---
  Result<std::vector<StagedRow>> list_staged(std::string_view event_id);
  // Stages the files for the event and gives every staged row of the event the
  // album given (none clears it). Gives the number of files not staged before.
  Result<std::uint64_t> add_staged(std::string_view event_id, std::string_view event_name,
                                   std::optional<std::int64_t> album_id,
                                   std::optional<std::string_view> album_name,
                                   std::span<const StagedFile> files);
  // Staged rows are named by their path's bytes (StagedFile::key), never by
  // the text shown: two names may show alike.
  Result<void> remove_staged(std::string_view event_id, std::string_view path_key);
  // Without a list every row of the event goes; with one, only those rows.
  Result<std::uint64_t> clear_staged(std::string_view event_id,
                                     std::optional<std::span<const std::string>> only_keys);
  Result<void> set_staged_album(std::string_view event_id, std::optional<std::int64_t> album_id,
                                std::optional<std::string_view> album_name);
  Result<void> delete_staged_ids(std::span<const std::int64_t> ids);
  // The rows named become the event's only duplicate marks.
  Result<void> mark_staged_duplicates(std::string_view event_id,
                                      std::span<const std::string> path_keys);

  // --- local file lookups ---
  // True when the path is staged for any event or is the file of a job that
  // is not archived. Any failure counts as false.
  bool is_servable_path(std::string_view path);
  // For each media id, the file of its most recently changed job, when that
  // file still exists; ids without one are left out.
  Result<std::vector<LocalOriginal>> local_originals_for_media(std::span<const std::int64_t> media_ids);

  // Runs SQL on the catalog's own connection; tests use it to plant faults
  // (temporary triggers live only on the connection that made them).
  Result<void> execute_for_tests(std::string_view sql);

 private:
  // Runs the body under the lock. An exception leaving the body marks the
  // catalog poisoned; every later call then throws CatalogPoisoned.
  template <class F>
  auto locked(F&& body) -> decltype(body(std::declval<sql::Database&>())) {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw CatalogPoisoned();
    PoisonOnUnwind guard{poisoned_, std::uncaught_exceptions()};
    return body(db_);
  }

  struct PoisonOnUnwind {
    bool& poisoned;
    int exceptions_before;
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > exceptions_before) poisoned = true;
    }
  };

  // The recovery of every "uploading" job, or of the one given.
  Result<std::uint64_t> recover_uploading(std::optional<std::string_view> job_id);

  // enqueue_upload's statements, under the lock already held.
  Result<bool> enqueue_locked(sql::Database& db, const NewUpload& upload, const std::string& now);

  // The current time as the catalog writes it.
  std::string now_text() const;

  // Stands for the operation's time text among the arguments of `stamped`.
  struct Now {};
  // Stands for the signed-in account (NULL when none) among them.
  struct Account {};

  // One statement under the lock, with every `Now{}` argument bound as the
  // time read once at the start; gives the rows changed.
  template <class... Args>
  Result<std::uint64_t> stamped(std::string_view sql, const Args&... args) {
    return locked([&](sql::Database& db) {
      std::string now = now_text();
      auto bind_now = [&](const auto& arg) -> decltype(auto) {
        if constexpr (std::is_same_v<std::decay_t<decltype(arg)>, Now>) {
          return std::string_view(now);
        } else if constexpr (std::is_same_v<std::decay_t<decltype(arg)>, Account>) {
          return (account_);
        } else {
          return (arg);
        }
      };
      return db.execute(sql, bind_now(args)...);
    });
  }

  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<std::string> account_;  // under mutex_
  sql::Database db_;
  std::shared_ptr<runtime::Clock> clock_;
};

// Whether the error says the disk (or the catalog's room on it) is full.
bool disk_full(const core::AppError& error);

// Creates the per-event, per-state job counts the queue snapshot reads, the
// triggers that keep them, and fills them from the jobs as they are now.
Result<void> install_queue_counts(sql::Database& db);

// Rebuilds, once, the assets and staging tables of an older catalog so each
// row is unique by its path's bytes (path_key) rather than its shown text,
// keeping every row and id. Does nothing on a catalog keyed so already.
Result<void> key_paths_by_bytes(sql::Database& db);

// Opens (creating when missing) the catalog file, sets the connection up,
// creates what is missing and brings older catalogs up to date.
Result<std::shared_ptr<Catalog>> open_catalog(const std::filesystem::path& path,
                                              CatalogOptions options = {});

// A catalog file that could not be opened and was renamed out of the way.
struct SetAside {
  std::filesystem::path moved_to;
  std::string reason;
};

struct OpenedCatalog {
  std::shared_ptr<Catalog> catalog;
  std::optional<SetAside> set_aside;
};

// Opens the catalog; a file that is damaged or is not a catalog of this
// program is renamed beside it with the time in its name (kept, never
// deleted, with its journal files) and an empty catalog takes its place, so
// the program still starts. Failures that moving cannot mend (the disk, the
// permissions, a lock held by another process) are returned as they are.
Result<OpenedCatalog> open_catalog_or_set_aside(const std::filesystem::path& path, CatalogOptions options = {});

}  // namespace fennick::catalog
