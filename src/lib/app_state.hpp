// The one managed state every command may borrow, built by the setup hook.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/emitter.hpp"
#include "ingest/watch_registry.hpp"
#include "lib/stop_hooks.hpp"

namespace fennick::api {
class ApiClient;
}
namespace fennick::catalog {
class Catalog;
}
namespace fennick::oauth {
struct SignInState;
}
namespace fennick::upload {
class UploadManager;
}

namespace fennick::lib {

class ContentView;

// Where the content web view starts, in logical pixels.
struct ContentInset {
  double left = 0;
  double top = 0;
  double bottom = 0;
};

// Said in the window when the catalog file could not be opened at start and
// was kept under another name while the program started on an empty one.
struct CatalogNotice {
  std::string kept_as;
  std::string reason;
};

struct AppState {
  // Events to the interface from commands and engines; a no-op once the window is gone.
  core::EmitterPtr emitter;
  std::shared_ptr<ContentView> content;
  std::shared_ptr<catalog::Catalog> catalog;
  std::optional<CatalogNotice> catalog_notice;
  std::shared_ptr<api::ApiClient> api;
  std::shared_ptr<upload::UploadManager> uploads;
  // The sign-in commands' timings and their session gate.
  std::shared_ptr<oauth::SignInState> signin;
  std::atomic<bool> content_visible{false};

  std::mutex inset_mutex;
  ContentInset inset;

  ingest::WatchRegistry watches;

  // What runs on shutdown before the window goes: each engine adds how it
  // stops (the upload dispatcher, the folder watches ...).
  StopHooks stop_hooks;
};

}  // namespace fennick::lib
