// The records the catalog takes and gives: new uploads, claimed jobs, the
// queue as the interface sees it, and staged files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/strict_json.hpp"

namespace fennick::catalog {

// Job states, as stored in upload_jobs.state.
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kUploading = "uploading";
inline constexpr std::string_view kPaused = "paused";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kDone = "done";
inline constexpr std::string_view kArchived = "archived";

// One file to queue into an event (and optionally an album).
struct NewUpload {
  std::string abs_path;
  std::string filename;
  std::string ext;
  std::int64_t size_bytes = 0;
  std::string event_id;
  std::string event_name;
  std::string batch_id;
  std::optional<std::int64_t> album_id;
  // Which file was queued (with size_bytes): the upload sends only that one.
  std::optional<std::int64_t> file_dev;
  std::optional<std::int64_t> file_ino;
  // The path's bytes when they are not valid UTF-8: abs_path is then only
  // the text shown, and the file system is given these.
  std::optional<std::string> fs_path;
};

// A file a folder watch saw settle, with what it holds now: the watch queues
// it only when that differs from what its job already carries.
struct WatchedFile {
  NewUpload upload;
  std::int64_t mtime_ns = 0;
  // A digest of the size and the first and last 64 KiB: tells a rewrite from
  // a touch that left the bytes as they were.
  std::string content_mark;
};

// What recording a watched file did.
enum class WatchedOutcome {
  Queued,     // a new "pending" job
  Updated,    // its unfinished job now carries the new content (no new job)
  Unchanged,  // its job holds these very bytes already: nothing written
};

// A job handed to the upload engine by the claim, with what it needs to resume.
struct ClaimedJob {
  std::string id;
  std::string event_id;
  std::string path;      // the path's bytes, what the file system is given (not always UTF-8)
  std::string abs_path;  // the path as text to show
  std::string filename;
  std::string ext;
  std::optional<std::int64_t> album_id;
  std::optional<std::int64_t> media_id;
  std::uint32_t retry_count = 0;
  bool s3_uploaded = false;
  std::optional<std::string> mp_upload_id;
  std::optional<std::string> mp_parts;
  bool parts_uploaded = false;
  // The plan of the open multipart upload, kept so a later attempt sends only the missing parts.
  std::optional<std::int64_t> mp_part_size;
  std::optional<std::int64_t> mp_file_size;
  // The file as it was queued; device and inode are absent for jobs queued
  // before they were kept.
  std::int64_t size_bytes = 0;
  std::optional<std::int64_t> file_dev;
  std::optional<std::int64_t> file_ino;
  // The account the job was claimed for (its own): its requests go only
  // with that account's session. None for a job claimed with no account.
  std::optional<std::string> account_id;
};

// A multipart upload the program gave up, on record until the service has
// been told to drop it, with the account that created it.
struct PendingAbort {
  std::string upload_id;
  std::string event_id;
  std::int64_t media_id = 0;
  std::optional<std::string> account_id;
  std::uint32_t attempts = 0;  // sends that failed so far
};

// The modification and change time of a file, in nanoseconds.
struct SourceTimes {
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const SourceTimes&) const = default;
};

// A multipart upload as the service created it, with the plan checked against the file.
struct MultipartStart {
  std::int64_t media_id = 0;
  std::string upload_id;
  std::uint64_t part_size = 0;
  std::uint64_t file_size = 0;
};

// A live job as the queue screen shows it. Field order is the JSON key order.
struct QueueJob {
  std::string id;
  std::string event_id;
  std::string event_name;  // the event id when no name was given
  std::string filename;
  std::string state;
  std::uint8_t pct = 0;  // 0 to 100
  std::optional<std::string> error;
  std::string abs_path;
  std::string ext;
  std::uint64_t size_bytes = 0;
  bool duplicate = false;
};

// Counts of one event's live jobs. Field order is the JSON key order.
struct QueueEventSummary {
  std::string event_id;
  std::string event_name;
  std::uint32_t completed = 0;
  std::uint32_t failed = 0;
  std::uint32_t total = 0;
};

// The whole live queue in figures: jobs and bytes by the state the page groups
// them in ("queued" is pending and paused). Field order is the JSON key order.
struct QueueTotals {
  std::uint64_t total = 0;
  std::uint64_t queued = 0;
  std::uint64_t uploading = 0;
  std::uint64_t done = 0;
  std::uint64_t failed = 0;
  std::uint64_t all_bytes = 0;
  std::uint64_t queued_bytes = 0;
  std::uint64_t done_bytes = 0;
  // Of the queued, those a pause holds ("paused"): they wait until a resume,
  // whatever the pause switch says after a restart or a sign-in.
  std::uint64_t paused = 0;
};

// The live queue at one moment: per-event counts (events in the order of
// their oldest live job), the jobs running now, oldest first, and the totals.
// Its size depends on the events and the running uploads, never on how many
// jobs wait: the rows of a view are read on demand through the job lists.
struct QueueSnapshot {
  std::vector<QueueEventSummary> events;
  std::vector<QueueJob> jobs;
  QueueTotals totals;
};

// A local file offered for staging and upload.
struct StagedFile {
  std::string path;
  std::string name;
  std::string ext;  // lower case, no dot
  std::uint64_t size_bytes = 0;
  std::string media_type;  // "photo", "video" or "raw"
  // The path's bytes when they are not valid UTF-8 (`path` is then only the
  // text shown); the interface carries them as "path_bytes".
  std::optional<std::string> fs_path;
  // The path's bytes, which name its staged row.
  const std::string& key() const { return fs_path ? *fs_path : path; }
};

// A row of an event's staging list. The row id stays inside the program; the
// other fields are what the interface is shown.
struct StagedRow {
  std::int64_t id = 0;
  std::string path;
  std::string name;
  std::string ext;
  std::uint64_t size_bytes = 0;
  std::string media_type;
  bool is_duplicate = false;
  std::optional<std::int64_t> album_id;
  std::optional<std::string> album_name;
  std::optional<std::string> fs_path;  // as StagedFile's
};

// The local file a piece of the service's media was uploaded from.
struct LocalOriginal {
  std::int64_t media_id = 0;
  std::string path;
};

}  // namespace fennick::catalog

FENNICK_RECORD(fennick::catalog::QueueJob, required("id", &catalog::QueueJob::id),
               required("event_id", &catalog::QueueJob::event_id),
               required("event_name", &catalog::QueueJob::event_name),
               required("filename", &catalog::QueueJob::filename),
               required("state", &catalog::QueueJob::state),
               required("pct", &catalog::QueueJob::pct),
               required("error", &catalog::QueueJob::error),
               required("abs_path", &catalog::QueueJob::abs_path),
               required("ext", &catalog::QueueJob::ext),
               required("size_bytes", &catalog::QueueJob::size_bytes),
               required("duplicate", &catalog::QueueJob::duplicate));
FENNICK_RECORD(fennick::catalog::QueueEventSummary,
               required("event_id", &catalog::QueueEventSummary::event_id),
               required("event_name", &catalog::QueueEventSummary::event_name),
               required("completed", &catalog::QueueEventSummary::completed),
               required("failed", &catalog::QueueEventSummary::failed),
               required("total", &catalog::QueueEventSummary::total));
FENNICK_RECORD(fennick::catalog::QueueTotals, required("total", &catalog::QueueTotals::total),
               required("queued", &catalog::QueueTotals::queued),
               required("uploading", &catalog::QueueTotals::uploading),
               required("done", &catalog::QueueTotals::done), required("failed", &catalog::QueueTotals::failed),
               required("all_bytes", &catalog::QueueTotals::all_bytes),
               required("queued_bytes", &catalog::QueueTotals::queued_bytes),
               required("done_bytes", &catalog::QueueTotals::done_bytes),
               required("paused", &catalog::QueueTotals::paused));
FENNICK_RECORD(fennick::catalog::QueueSnapshot, required("events", &catalog::QueueSnapshot::events),
               required("jobs", &catalog::QueueSnapshot::jobs));
