// What a command may ask of the running application besides the state: the
// application's folders and the system's opener. The shell implements it over
// the window; tests use a fake. Events go through the emitter in the state.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "core/emitter.hpp"

namespace fennick::lib {

class AppHandleImpl {
 public:
  virtual ~AppHandleImpl() = default;
  // The per-user application data folder ($XDG_DATA_HOME/com.fennickapp.desktop).
  virtual std::filesystem::path app_data_dir() const = 0;
  // Hands an http, https, mailto or tel address to the system's default
  // handler (the browser for Google sign-in); anything else is refused.
  virtual std::expected<void, std::string> open_url(const std::string& url) {
    return std::unexpected("cannot open " + url + ": no opener in this build");
  }
};

// Cheap to copy, usable from any thread and after the command returns.
using AppHandle = std::shared_ptr<AppHandleImpl>;

}  // namespace fennick::lib
