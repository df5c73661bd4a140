// A program's worth of sign-in state against the stand-in: the back-end
// client, the upload flags, a content view that plays the site's cookie jar,
// the command table behind a dispatcher, and the log lines.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "api/api_client.hpp"
#include "catalog/catalog.hpp"
#include "commands/signin_commands.hpp"
#include "lib/content_view.hpp"
#include "platform/log/log.hpp"
#include "platform/text/ids.hpp"
#include "standin/service.hpp"
#include "standin/signin_routes.hpp"
#include "support/call.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::signin_test {

using nlohmann::json;

// The content web view as far as the session sees it: the site's cookies,
// a clearing that ends a little later on "the UI thread", and its bounds.
class FakeSite : public lib::ContentView, public api::SiteCookieSource {
 public:
  ~FakeSite() override {
    std::lock_guard lock(threads_mutex_);
    for (auto& t : clearers_) t.join();
  }

  void set_cookie(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    jar_[name] = value;
  }
  bool has_cookies() const {
    std::lock_guard lock(mutex_);
    return !jar_.empty();
  }
  std::chrono::milliseconds clear_delay{60};

  std::optional<std::vector<api::SiteCookie>> cookies_for(std::string_view) override {
    return jar_as<api::SiteCookie>();
  }
  std::expected<std::vector<lib::SiteCookie>, std::string> cookies(const std::string&) override {
    return jar_as<lib::SiteCookie>();
  }
  void clear_browsing_data() override {
    std::lock_guard lock(threads_mutex_);
    ++clears;
    clearers_.emplace_back([this, delay = clear_delay] {
      std::this_thread::sleep_for(delay);
      std::lock_guard jar_lock(mutex_);
      jar_.clear();
    });
  }
  std::expected<void, std::string> navigate(const std::string&) override { return {}; }
  void set_bounds(const lib::ContentRect& rect) override {
    std::lock_guard lock(mutex_);
    bounds = rect;
  }
  std::optional<double> scale_factor() const override { return 1.0; }
  std::optional<lib::PhysicalSize> client_size() const override { return lib::PhysicalSize{1280, 840}; }

  lib::ContentRect last_bounds() const {
    std::lock_guard lock(mutex_);
    return bounds;
  }
  std::atomic<int> clears{0};

 private:
  // The client and the content view read the same jar, each as its own cookie type.
  template <class Cookie>
  std::vector<Cookie> jar_as() const {
    std::lock_guard lock(mutex_);
    std::vector<Cookie> out;
    for (const auto& [name, value] : jar_) out.push_back({name, value});
    return out;
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::string> jar_;
  lib::ContentRect bounds{10, 10, 300, 300};
  std::mutex threads_mutex_;
  std::vector<std::thread> clearers_;
};

// Plays the desktop: records what the program asks the system to open and
// hands the URL to `on_open` (the browser of a test).
class FakeApp : public lib::AppHandleImpl {
 public:
  std::filesystem::path app_data_dir() const override { return {}; }
  std::expected<void, std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    if (on_open) return on_open(url);
    return {};
  }
  std::vector<std::string> opened;
  std::function<std::expected<void, std::string>(const std::string&)> on_open;
};

class SigninTest : public ::testing::Test {
 public:
  void SetUp() override {
    standin::install_service(server);
    server.start();
    keyring = std::make_shared<credentials::MemoryStore>();
    state = std::make_shared<lib::AppState>();
    state->api = make_client();
    state->uploads = std::make_shared<upload::UploadManager>();
    state->signin = std::make_shared<oauth::SignInState>();
    site = std::make_shared<FakeSite>();
    state->content = site;
    state->content_visible.store(true);
    state->api->set_content_view(site);
    dispatcher.manage(state);
    app = std::make_shared<FakeApp>();
    dispatcher.set_app(app);
    log::install(log::Options{"debug", false, std::make_shared<spdlog::sinks::ostream_sink_mt>(log_lines)});
  }

  void TearDown() override {
    server.release_stalled();
    // The client's idle connections go first, or the server waits out their keep-alive.
    dispatcher.manage(nullptr);
    state.reset();
    server.stop();
    log::reset_for_tests();
  }

  std::shared_ptr<api::ApiClient> make_client(api::Timings timings = {}) {
    api::ApiOptions options;
    options.timings = timings;
    options.base_url = server.base_url();
    options.credentials = keyring;
    auto client = api::ApiClient::create(std::move(options));
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
  }

  // One command through the dispatcher, as the interface invokes it.
  lib::Answer call(const std::string& name, json args = json::object()) {
    return testkit::call(dispatcher, name, std::move(args));
  }
  std::string answer_text(const lib::Answer& answer) { return answer ? answer->dump() : "error: " + answer.error(); }

  std::string logs() const { return log_lines.str(); }

  // A signed-in session of `user` held natively, as after a sign-in.
  void sign_in_as(const standin::AuthUser& user) {
    auto& auth = server.state<standin::AuthState>();
    state->api->store_session_tokens(auth.issue_access(user), auth.issue_refresh(user));
  }

  // A catalog file in `folder` as the program's catalog.
  void use_catalog(const std::filesystem::path& folder) {
    auto opened = catalog::open_catalog(folder / "catalog.sqlite");
    ASSERT_TRUE(opened) << opened.error().to_string();
    state->catalog = *opened;
  }

  // Signs in and out through the commands, as the interface does.
  void sign_in(const std::string& email, const std::string& password) {
    auto answer = call("login_email", {{"email", email}, {"password", password}});
    ASSERT_TRUE(answer) << answer.error();
  }
  void sign_out() {
    auto answer = call("sign_out");
    ASSERT_TRUE(answer) << answer.error();
  }

  standin::SigninState& signin() { return server.state<standin::SigninState>(); }

  standin::Server server;
  std::shared_ptr<credentials::MemoryStore> keyring;
  std::shared_ptr<lib::AppState> state;
  std::shared_ptr<FakeSite> site;
  std::shared_ptr<FakeApp> app;
  lib::Dispatcher dispatcher{commands::signin_commands()};
  std::ostringstream log_lines;
};

}  // namespace fennick::signin_test
