// Import into the upload queue: every importable file of the given files and
// folders becomes an asset with a "pending" upload job, with
// "import://progress" and "import://done" for the interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "core/app_error.hpp"
#include "core/emitter.hpp"
#include "core/strict_json.hpp"
#include "ingest/queue_signals.hpp"
#include "ingest/walk.hpp"

namespace fennick::catalog {
class Catalog;
}

namespace fennick::ingest {

// A progress event goes out before every 25th counted file.
inline constexpr std::uint32_t IMPORT_PROGRESS_EVERY = 25;
// An unforced upload progress request after every 4th job created.
inline constexpr std::uint32_t IMPORT_UPLOAD_PROGRESS_EVERY = 4;

inline constexpr std::string_view kImportProgressEvent = "import://progress";
inline constexpr std::string_view kImportDoneEvent = "import://done";

struct ImportProgress {
  std::uint32_t scanned = 0;
  std::uint32_t queued = 0;
  std::string current;  // the file about to be recorded; "" in the run's last event
};

// Files that could not be queued (the catalog could not record them: a full
// disk, a file that could not be measured) are counted, with the first reason,
// so nobody reads "15 queued" of 3,000 as the whole card.
struct ImportDone {
  std::uint32_t scanned = 0;
  std::uint32_t queued = 0;
  std::uint32_t not_queued = 0;
  std::optional<std::string> first_error;  // none while every file was queued or skipped
};

struct ImportResult {
  std::string batch_id;
  std::uint32_t queued = 0;
  std::uint32_t not_queued = 0;
  std::optional<std::string> first_error;
};

// Where a file is queued.
struct ImportTarget {
  std::string event_id;
  std::string event_name;
  std::optional<std::int64_t> album_id;
};

// Records one file: true when a new "pending" job was created, false when
// its extension is not importable (nothing touched) or the file already has
// a live job for the event and album; Io when it cannot be measured; the
// catalog's error. The path is stored as text to show (lossy where it is not
// UTF-8) and, when that differs, as its own bytes for the upload, with the
// file's device, inode and size; a link is refused (Io), never followed.
core::Result<bool> ingest_file(catalog::Catalog& catalog, const std::string& path, const ImportTarget& target,
                               const std::string& batch_id);

// Records a file a folder watch saw settle: queued when new (or, after its
// job finished, when its content differs from what that job carried), its
// unfinished job updated to the new content otherwise. Nothing when the
// extension is not importable; Io when it cannot be opened and read
// (a link is refused); the catalog's error.
core::Result<std::optional<catalog::WatchedOutcome>> ingest_watched_file(catalog::Catalog& catalog,
                                                                         const std::string& path,
                                                                         const ImportTarget& target,
                                                                         const std::string& batch_id);

struct ImportContext {
  std::shared_ptr<catalog::Catalog> catalog;
  core::EmitterPtr events;
  QueueSignals signals;
  std::size_t max_open = kWalkOpenFolders;
};

// One whole run on the calling thread; never fails. Folders are walked as a
// scan walks them (only importable files counted); a given regular file is
// counted whatever its extension, and a given link is queued as the file it
// points at. A file that fails is logged, counted and skipped.
ImportResult ingest_paths(const ImportContext& context, const std::vector<std::string>& paths,
                          const ImportTarget& target);

}  // namespace fennick::ingest

FENNICK_RECORD(fennick::ingest::ImportProgress, required("scanned", &fennick::ingest::ImportProgress::scanned),
               required("queued", &fennick::ingest::ImportProgress::queued),
               required("current", &fennick::ingest::ImportProgress::current));
FENNICK_RECORD(fennick::ingest::ImportDone, required("scanned", &fennick::ingest::ImportDone::scanned),
               required("queued", &fennick::ingest::ImportDone::queued),
               required("not_queued", &fennick::ingest::ImportDone::not_queued),
               required("first_error", &fennick::ingest::ImportDone::first_error));
FENNICK_RECORD(fennick::ingest::ImportResult, required("batch_id", &fennick::ingest::ImportResult::batch_id),
               required("queued", &fennick::ingest::ImportResult::queued),
               required("not_queued", &fennick::ingest::ImportResult::not_queued),
               required("first_error", &fennick::ingest::ImportResult::first_error));
