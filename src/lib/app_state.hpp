// The one managed state every command may borrow, built by the setup hook.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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
namespace fennick::ingest {
struct WatchEntry;
}

namespace fennick::lib {

class ContentView;

// Where the content web view starts, in logical pixels.
struct ContentInset {
  double left = 0;
  double top = 0;
  double bottom = 0;
};

struct AppState {
  std::shared_ptr<ContentView> content;
  std::shared_ptr<catalog::Catalog> catalog;
  std::shared_ptr<api::ApiClient> api;
  std::shared_ptr<upload::UploadManager> uploads;
  // The sign-in commands' timings and their session gate.
  std::shared_ptr<oauth::SignInState> signin;
  std::atomic<bool> content_visible{false};

  std::mutex inset_mutex;
  ContentInset inset;

  // Folder watches keyed by the canonical folder text.
  std::mutex watches_mutex;
  std::map<std::string, std::shared_ptr<ingest::WatchEntry>> watches;
};

}  // namespace fennick::lib
