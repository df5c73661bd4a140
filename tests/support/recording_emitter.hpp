// An emitter that keeps every event it is given, for tests of what reaches
// the interface.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/emitter.hpp"

namespace fennick::testkit {

struct EmittedEvent {
  std::string name;
  nlohmann::json payload;  // for lookups by key
  std::string wire;        // the payload as the interface receives it, keys in the emitted order
};

// The keys of a JSON object in the order its text gives them.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object);

class RecordingEmitter : public core::Emitter {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  std::vector<EmittedEvent> events() const;
  // The payloads of the events called `name`, in order.
  std::vector<nlohmann::json> payloads(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  // Waits (in real time, at most `limit`) until `count` events called `name` arrived.
  bool await(std::string_view name, std::size_t count,
             std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
  void clear();

 private:
  std::size_t count_locked(std::string_view name) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<EmittedEvent> events_;
};

}  // namespace fennick::testkit
