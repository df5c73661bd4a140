#include "ingest/watch_registry.hpp"

namespace fennick::ingest {

bool WatchRegistry::insert(const std::string& folder, std::shared_ptr<WatchEntry> entry) {
  std::lock_guard lock(mutex_);
  return entries_.emplace(folder, std::move(entry)).second;
}

std::shared_ptr<WatchEntry> WatchRegistry::remove(const std::string& folder) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(folder);
  if (found == entries_.end()) return nullptr;
  auto entry = std::move(found->second);
  entries_.erase(found);
  return entry;
}

std::shared_ptr<WatchEntry> WatchRegistry::find(const std::string& folder) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(folder);
  return found == entries_.end() ? nullptr : found->second;
}

std::vector<std::string> WatchRegistry::list() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> folders;
  for (const auto& [folder, entry] : entries_) folders.push_back(folder);
  return folders;
}

void WatchRegistry::stop_all() {
  std::map<std::string, std::shared_ptr<WatchEntry>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(entries_);
  }
  for (auto& [folder, entry] : taken) {
    if (entry) entry->stop();
  }
}

}  // namespace fennick::ingest
