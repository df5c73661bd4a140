// Folder watches: a folder tied to an event (and optionally an album) whose
// new and changed media files are queued for upload by themselves once they
// have stopped changing. The registry keys watches by canonical folder text
// and never holds two that overlap.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ingest/import.hpp"
#include "ingest/queue_signals.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/watch/watcher.hpp"

namespace fennick::catalog {
class Catalog;
}

namespace fennick::ingest {

inline constexpr std::chrono::milliseconds WATCH_DEBOUNCE_MS{500};
inline constexpr std::chrono::milliseconds WATCH_SETTLE_POLL_MS{700};
inline constexpr std::chrono::seconds WATCH_SETTLE_DEADLINE_S{6};
// A kind whose format has no check of its own is taken once it held still this long with no writer.
inline constexpr std::chrono::seconds kWatchUncheckedHold{5};
// A file not whole for this long is named on the watch card.
inline constexpr std::chrono::minutes kWatchIncompleteReport{10};

inline constexpr std::string_view kAlreadyWatched = "This folder is already being watched.";
inline constexpr std::string_view kParentWatched =
    "A parent folder is already being watched \u2014 it already covers this one.";
inline constexpr std::string_view kChildWatched =
    "A subfolder of this folder is already being watched \u2014 remove it first.";

struct WatchTimings {
  std::chrono::milliseconds debounce = WATCH_DEBOUNCE_MS;
  std::chrono::milliseconds settle_poll = WATCH_SETTLE_POLL_MS;
  std::chrono::milliseconds settle_deadline = WATCH_SETTLE_DEADLINE_S;
  std::chrono::milliseconds unchecked_hold = kWatchUncheckedHold;
  std::chrono::milliseconds incomplete_report = kWatchIncompleteReport;
  // The settle pauses and their deadline (the debounce runs on real time);
  // a pause blocks only the watch's thread.
  runtime::SteadyClockPtr clock = runtime::steady_clock();
};

// What every watch queues with and tells.
struct WatchServices {
  std::shared_ptr<catalog::Catalog> catalog;
  QueueSignals signals;
};

struct WatchRequest {
  std::string path;  // as received; the watcher watches this
  std::string event_id;
  std::string event_name;
  std::optional<std::int64_t> album_id;
  std::optional<std::string> album_name;
};

// A file that held still without being whole: how big it was then, and
// whether it has waited long enough to be named.
struct WaitingFile {
  std::string path;
  std::uint64_t size = 0;
  bool overdue = false;
};

// A watch as the interface sees it; album keys left out when absent.
struct WatchInfo {
  std::string path;
  std::string canonical;
  std::string event_id;
  std::string event_name;
  std::optional<std::int64_t> album_id;
  std::optional<std::string> album_name;
  std::uint64_t picked_up = 0;
  std::uint64_t skipped = 0;
  // Subfolders whose changes are not seen: "unwatched_folders", a list of
  // path and reason, left out when empty.
  std::vector<watch::UnwatchedFolder> unwatched;
  // Files not whole yet: "waiting", their count, and "not_complete", the
  // paths of those overdue; each left out when there are none.
  std::vector<WaitingFile> waiting;
};
nlohmann::ordered_json watch_info_json(const WatchInfo& info);

// Equal, or one starts with the other, whole component by whole component
// ("Shoot" and "Shoot2" do not overlap).
bool paths_overlap(std::string_view a, std::string_view b);
// `path` is `prefix` or lies below it, compared component by component.
bool path_starts_with(std::string_view path, std::string_view prefix);

// A file waiting to hold still: its length and modification time.
struct PendingFile {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::int64_t> mtime_ns;
};
// One entry per path whose metadata can be read, in order.
std::vector<PendingFile> stat_pending_files(const std::vector<std::string>& paths);

// The files of one watch that held still without being whole. They are
// never taken on a timer: their next change names them again. Written by the
// watch's thread, read by the listing.
class WaitingFiles {
 public:
  using time_point = runtime::SteadyClock::time_point;
  // Starts its wait over when the file's size changed since it was last noted.
  void note(const PendingFile& file, time_point now);
  void forget(const std::string& path);
  // Forgets the files that are gone or no longer regular files.
  void prune();
  std::vector<WaitingFile> list(time_point now, std::chrono::milliseconds overdue_after) const;

 private:
  struct Noted {
    PendingFile file;
    time_point since;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Noted> files_;
};

// What the change handler of one watch holds.
struct WatchContext {
  WatchServices services;
  ImportTarget target;
  std::string batch_id;  // "watch-" + a UUID, fixed for the watch's life
  std::shared_ptr<std::atomic<std::uint64_t>> picked_up;
  std::shared_ptr<std::atomic<std::uint64_t>> skipped;
  WatchTimings timings;
  std::shared_ptr<WaitingFiles> waiting = std::make_shared<WaitingFiles>();
};

// One batch from the watcher: errors are logged; changed importable files are
// waited on until they hold still with no writer and their format says they
// are whole, and then queued. A file still changing at the deadline is left
// for the batch its next change brings; one that is not whole waits for its
// next change however long that takes.
void handle_watch_events(WatchContext& context, watch::Batch batch);


}  // namespace fennick::ingest
