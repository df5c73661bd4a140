// The registry of folder watches, keyed by canonical folder text: it never
// holds two watches that overlap, and the application state holds one.
#pragma once

#include <chrono>
#include <expected>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ingest/watches.hpp"

namespace fennick::ingest {

class WatchRegistry {
 public:
  explicit WatchRegistry(WatchTimings timings = {});
  ~WatchRegistry();
  WatchRegistry(const WatchRegistry&) = delete;
  WatchRegistry& operator=(const WatchRegistry&) = delete;

  // Canonicalises the folder, refuses overlaps and starts the watch, all
  // under the registry's lock, so two starts on one folder cannot both win.
  // Files already in the folder are not queued.
  std::expected<WatchInfo, std::string> start(const WatchRequest& request, const WatchServices& services);
  // Return at once; a batch in hand still runs to its end.
  void stop(const std::string& canonical);
  void stop_all();
  std::vector<WatchInfo> list() const;
  // Whether the path lies in the folder of an active watch (as given or as resolved).
  bool covers(std::string_view path) const;

  // For tests: the timings of watches started from now on.
  void set_timings(WatchTimings timings);

  // Waits (at most `limit`) for the threads of every watch stopped so far.
  bool wait_stopped(std::chrono::milliseconds limit);

 private:
  struct Entry;
  WatchTimings timings_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
  std::vector<std::shared_future<void>> stopped_;
};

}  // namespace fennick::ingest
