// What a command may ask of the running application besides the state:
// events to the interface and the application's folders. The host implements
// it; tests use a recording fake.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fennick::lib {

class AppHandleImpl {
 public:
  virtual ~AppHandleImpl() = default;
  // Broadcast of a named event to the interface. Delivery failures are the
  // host's to log; callers never wait on it.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  // The per-user application data folder ($XDG_DATA_HOME/com.fennickapp.desktop).
  virtual std::filesystem::path app_data_dir() const = 0;
};

// Cheap to copy, usable from any thread and after the command returns.
using AppHandle = std::shared_ptr<AppHandleImpl>;

}  // namespace fennick::lib
