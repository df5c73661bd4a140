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
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

using EmitterPtr = std::shared_ptr<Emitter>;

}  // namespace fennick::core
