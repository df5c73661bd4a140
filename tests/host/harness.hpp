// Shared by the host suites: GTK under Xvfb, a host on test pages, loopback
// pages, and running scripts in a web view while the main loop turns.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/host/host.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace fennick::host::testing {

using nlohmann::json;

// Turns the main loop until `done` holds; false when the deadline passed
// first (a guard against a hang, not a timing).
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs `body` as an async function in the page and answers its JSON result,
// or {"error": text} when it threw.
json run_js(WebKitWebView* view, const std::string& body);

bool wait_loaded(WebKitWebView* view, const std::string& url_prefix);

std::filesystem::path pages_dir();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A loopback web server for pages of another origin; it counts requests.
class PageServer {
 public:
  PageServer();
  ~PageServer();
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int hits(const std::string& path);
  httplib::Server& server() { return server_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class RecordingLauncher : public Launcher {
 public:
  std::expected<void, std::string> launch(const std::string& url) override {
    launched.push_back(url);
    return {};
  }
  std::vector<std::string> launched;
};

// A host on tests/host/pages served as app://localhost/.
struct HostRig {
  explicit HostRig(InvokeHandler invoke = nullptr, std::filesystem::path data = {},
                   std::shared_ptr<MediaHandler> media = nullptr,
                   const std::function<void(AppContext&)>& adjust = nullptr);
  ~HostRig();

  TempDir temp;
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::unique_ptr<Host> host;
};

}  // namespace fennick::host::testing
