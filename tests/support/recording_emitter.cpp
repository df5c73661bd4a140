/*
 * Stores emitted events in arrival order under one mutex and wakes waiting tests through a
 * condition variable. Readers get copies, so their results stay valid after later emits or a
 * clear().
 */
#include "support/recording_emitter.hpp"

#include <algorithm>

namespace fennick::testkit {

std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

void RecordingEmitter::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mutex_);
    // The payload is converted to a key-sorted object, so the text is dumped from the ordered
    // original: {"b":1,"a":2} keeps b first only there.
    events_.push_back({std::string(event), payload, payload.dump()});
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

std::size_t RecordingEmitter::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return count_locked(name);
}

// The caller must hold mutex_, which is not recursive; count() and await() both lock it first.
std::size_t RecordingEmitter::count_locked(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const EmittedEvent& e) { return e.name == name; }));
}

bool RecordingEmitter::await(std::string_view name, std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting, so events that arrived earlier count; a time-out
  // returns false.
  return arrived_.wait_for(lock, limit, [&] { return count_locked(name) >= count; });
}

void RecordingEmitter::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace fennick::testkit
