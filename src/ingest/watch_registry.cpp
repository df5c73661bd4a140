/*
 * Keeps the set of running folder watches in one mutex-guarded map. Starting a watch resolves the
 * folder, tests it against the existing keys, then builds a watcher whose callback runs
 * handle_watch_events on a context sharing the entry's counters and waiting list, which is how
 * listings see the progress. Stopping saves the watcher's completion future before dropping the
 * entry, and wait_stopped later waits on those futures.
 */
#include "ingest/watch_registry.hpp"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "platform/text/ids.hpp"

namespace fennick::ingest {

struct WatchRegistry::Entry {
  WatchRequest request;
  // Shared with the watch's context, so a batch still running after the entry is erased counts
  // into live memory.
  std::shared_ptr<std::atomic<std::uint64_t>> picked_up;
  std::shared_ptr<std::atomic<std::uint64_t>> skipped;
  std::shared_ptr<WaitingFiles> waiting;
  WatchTimings timings;
  std::unique_ptr<watch::Watcher> watcher;  // dropping it stops the watch

  // Needs `watcher` to be set, as it is dereferenced here; the counters are loaded one by one, so
  // a running batch may change one between the loads.
  WatchInfo info(const std::string& canonical) const {
    return WatchInfo{request.path,
                     canonical,
                     request.event_id,
                     request.event_name,
                     request.album_id,
                     request.album_name,
                     picked_up->load(),
                     skipped->load(),
                     watcher->unwatched(),
                     waiting->list(timings.clock->now(), timings.incomplete_report)};
  }
};

WatchRegistry::WatchRegistry(WatchTimings timings) : timings_(std::move(timings)) {}

WatchRegistry::~WatchRegistry() { stop_all(); }

void WatchRegistry::set_timings(WatchTimings timings) {
  std::lock_guard lock(mutex_);
  timings_ = std::move(timings);
}

std::expected<WatchInfo, std::string> WatchRegistry::start(const WatchRequest& request,
                                                           const WatchServices& services) {
  char resolved[PATH_MAX];
  // Fails for a folder that does not exist, so only existing paths get past here; the buffer must
  // hold PATH_MAX bytes.
  if (!::realpath(request.path.c_str(), resolved)) {
    return std::unexpected("Can't watch that folder: " + std::error_code(errno, std::system_category()).message());
  }
  const std::string canonical = text::utf8_lossy(resolved);

  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : entries_) {
    if (!paths_overlap(canonical, key)) continue;
    // Equality goes first because path_starts_with also holds for equal paths. With "/a/b"
    // watched, "/a/b/c" gets the parent message and "/a" the child one.
    if (key == canonical) return std::unexpected(std::string(kAlreadyWatched));
    if (path_starts_with(canonical, key)) return std::unexpected(std::string(kParentWatched));
    return std::unexpected(std::string(kChildWatched));
  }

  auto entry = std::make_unique<Entry>();
  entry->request = request;
  entry->picked_up = std::make_shared<std::atomic<std::uint64_t>>(0);
  entry->skipped = std::make_shared<std::atomic<std::uint64_t>>(0);
  entry->waiting = std::make_shared<WaitingFiles>();
  // The same timings go into the context, so a later set_timings leaves this watch and its listing
  // on one clock.
  entry->timings = timings_;
  auto context = std::make_shared<WatchContext>(WatchContext{
      services,
      ImportTarget{request.event_id, request.event_name, request.album_id},
      "watch-" + text::uuid_v4(),
      entry->picked_up,
      entry->skipped,
      timings_,
      entry->waiting,
  });
  auto watcher = watch::Watcher::create([context](watch::Batch batch) { handle_watch_events(*context, std::move(batch)); },
                                        watch::WatchTimings{timings_.debounce, timings_.debounce / 4});
  if (!watcher) return std::unexpected("watch init failed: " + watcher.error());
  // Up to here the map is untouched: a failure drops the local entry and watcher, and the folder
  // can be tried again.
  if (auto started = (*watcher)->watch_recursive(request.path); !started) {
    return std::unexpected("watch start failed: " + started.error());
  }
  entry->watcher = std::move(*watcher);
  WatchInfo info = entry->info(canonical);
  entries_.emplace(canonical, std::move(entry));
  services.signals.notify_wake();
  return info;
}

void WatchRegistry::stop(const std::string& canonical) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(canonical);
  if (it == entries_.end()) return;
  // Taken before the erase, which destroys the watcher it comes from.
  stopped_.push_back(it->second->watcher->finished());
  entries_.erase(it);
}

void WatchRegistry::stop_all() {
  std::lock_guard lock(mutex_);
  for (auto& [key, entry] : entries_) stopped_.push_back(entry->watcher->finished());
  entries_.clear();
}

std::vector<WatchInfo> WatchRegistry::list() const {
  std::lock_guard lock(mutex_);
  std::vector<WatchInfo> out;
  for (const auto& [key, entry] : entries_) out.push_back(entry->info(key));
  return out;
}

bool WatchRegistry::covers(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(entries_, [&](const auto& keyed) {
    return path_starts_with(path, keyed.second->request.path) || path_starts_with(path, keyed.first);
  });
}

bool WatchRegistry::wait_stopped(std::chrono::milliseconds limit) {
  std::vector<std::shared_future<void>> waiting;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the waiting below runs without the lock and start, stop and list stay usable.
    waiting = stopped_;
  }
  // A bound on waiting for threads: real time, whatever clock the watches use.
  auto clock = runtime::steady_clock();
  const auto until = clock->deadline_after(limit);
  for (auto& done : waiting) {
    auto left = until - clock->now();
    // One deadline serves all: with a limit of 1000 ms, a first wait of 700 leaves 300 for the
    // rest. Once it has passed, the zero wait still accepts threads that are already done.
    if (done.wait_for(std::max(left, decltype(left)::zero())) != std::future_status::ready) return false;
  }
  return true;
}

}  // namespace fennick::ingest
