// A recursive directory watcher on inotify with its own debouncer: folders
// created below the watched one are watched as they appear (and scanned, so
// files made right after their folder are not missed), and debounced changes
// reach the handler in batches on the watch's own thread.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/clock.hpp"
#include "platform/watch/debouncer.hpp"

namespace fennick::watch {

// Either debounced changes or watcher errors, never both.
struct Batch {
  std::vector<Change> changes;
  std::vector<std::string> errors;
};

// Runs on the watch's own thread, one batch at a time; changes made while it
// runs are collected for a later batch.
using Handler = std::function<void(Batch)>;

// A folder below the watched one that has no watch of its own (the system's
// watch limit, no permission), with the system's reason: changes in it are
// not seen, so the user is told.
struct UnwatchedFolder {
  std::string path;
  std::string reason;
};

struct WatchTimings {
  std::chrono::milliseconds debounce{500};
  // How often quiet paths are looked for: a quarter of the interval.
  std::chrono::milliseconds tick{125};
  runtime::SteadyClockPtr clock = runtime::steady_clock();
};

class Watcher {
 public:
  // Fails, with the system's text, when inotify or the threads cannot be made.
  static std::expected<std::unique_ptr<Watcher>, std::string> create(Handler handler, WatchTimings timings = {});

  // Watches `path` (followed when it is a link) and every folder below it,
  // present and future; links below it are not followed. Fails with the
  // system's text when `path` itself cannot be watched.
  std::expected<void, std::string> watch_recursive(const std::string& path);

  // Ends the directory watch and tells the threads to end, without waiting:
  // a batch in hand runs to its end first.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // The folders below the watched one that could not be watched, by path.
  std::vector<UnwatchedFolder> unwatched() const;

  // Ready once the watch's threads have ended.
  std::shared_future<void> finished() const;

  struct State;

 private:
  explicit Watcher(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace fennick::watch
