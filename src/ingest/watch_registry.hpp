// The folders being watched, keyed by the canonical folder text. The
// application state holds one registry; the watcher logic lives in the entries.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fennick::ingest {

// One watched folder.
struct WatchEntry {
  virtual ~WatchEntry() = default;
  // Ends the watch; no event of this folder follows once it returns.
  virtual void stop() = 0;
};

class WatchRegistry {
 public:
  // False (and `entry` not kept) when `folder` is watched already.
  bool insert(const std::string& folder, std::shared_ptr<WatchEntry> entry);
  // The entry that was removed, or null; the caller stops it.
  std::shared_ptr<WatchEntry> remove(const std::string& folder);
  std::shared_ptr<WatchEntry> find(const std::string& folder) const;
  // The watched folders, sorted.
  std::vector<std::string> list() const;
  // Empties the registry and stops every entry, outside the lock so a watch
  // that is delivering an event can still look the registry up. Used on shutdown.
  void stop_all();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WatchEntry>> entries_;
};

}  // namespace fennick::ingest
