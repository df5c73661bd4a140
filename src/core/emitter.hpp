// Events from the native side to the interface ("upload://progress" ...).
// Subsystems emit through this interface from any thread; the shell implements
// it over the window, and it turns into a no-op once the window is gone.
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fennick::core {

class Emitter {
 public:
  virtual ~Emitter() = default;
  // Never blocks on the interface; delivery failures are the implementer's to log.
  // The payload keeps its keys in the order they were built: the interface's
  // contract gives each event's keys in an order, and the text on the wire
  // follows it (plain nlohmann::json would sort them).
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

using EmitterPtr = std::shared_ptr<Emitter>;

}  // namespace fennick::core
