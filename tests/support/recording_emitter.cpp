#include "support/recording_emitter.hpp"

#include <algorithm>

namespace fennick::testkit {

void RecordingEmitter::emit(std::string_view event, const nlohmann::json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  arrived_.notify_all();
}

std::vector<EmittedEvent> RecordingEmitter::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<nlohmann::json> RecordingEmitter::payloads(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e.payload);
  }
  return out;
}

std::size_t RecordingEmitter::count_locked(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const EmittedEvent& e) { return e.name == name; }));
}

bool RecordingEmitter::await(std::string_view name, std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return count_locked(name) >= count; });
}

void RecordingEmitter::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace fennick::testkit
