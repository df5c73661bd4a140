// A back-end client wired to the stand-in on loopback, with an in-memory
// credential store, a fake cookie source and a steady clock tests can advance.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "platform/credentials/store.hpp"
#include "standin/auth_routes.hpp"
#include "standin/server.hpp"
#include "support/service_rig.hpp"

namespace fennick::api::testing {

using namespace std::chrono_literals;

class FakeCookies : public SiteCookieSource {
 public:
  std::optional<std::vector<SiteCookie>> cookies_for(std::string_view url) override {
    std::lock_guard lock(mutex_);
    ++queries_;
    last_url_ = std::string(url);
    if (failing_) return std::nullopt;
    return cookies_;
  }
  void set(std::string name, std::string value) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const SiteCookie& c) { return c.name == name; });
    cookies_.push_back({std::move(name), std::move(value)});
  }
  void remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const SiteCookie& c) { return c.name == name; });
  }
  void set_failing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }
  int queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  std::string last_url() const {
    std::lock_guard lock(mutex_);
    return last_url_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SiteCookie> cookies_;
  bool failing_ = false;
  int queries_ = 0;
  std::string last_url_;
};

inline Timings test_timings() {
  Timings t;
  t.connect_timeout = 2s;
  t.request_timeout = 5s;  // a stuck test ends instead of hanging
  t.stall_tick = 20ms;
  t.stall_limit_sending = 80ms;
  t.stall_limit_waiting = 200ms;
  return t;  // the refresh back-off keeps its 15 s: the steady clock is advanced instead
}

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override { client = make_client(); }
  void TearDown() override { client.reset(); }

  std::shared_ptr<ApiClient> make_client(Timings timings = test_timings()) {
    ApiOptions options;
    options.timings = timings;
    options.steady_clock = steady;
    auto out = rig.make_client(std::move(options));
    out->set_content_view(cookies);
    return out;
  }

  void advance_steady(std::chrono::milliseconds by) { steady->advance(by); }

  standin::AuthState& auth() { return rig.auth(); }

  // A signed-in session: tokens issued by the stand-in and stored in the client.
  struct Session {
    std::string access;
    std::string refresh;
  };
  Session sign_in(standin::AuthUser user = {}) {
    Session s{auth().issue_access(user), auth().issue_refresh(user)};
    client->store_session_tokens(s.access, s.refresh);
    return s;
  }

  // A route that answers only a valid bearer access token.
  void protect(const std::string& method, const std::string& path, standin::Response ok) {
    server.route(method, path, [this, ok](const standin::Request& r) {
      if (auto refused = standin::require_user(server, r)) return *refused;
      return ok;
    });
  }

  std::size_t refreshes() const { return server.requests_to("POST", "/auth/attendee/refresh").size(); }

  testkit::ServiceRig rig;
  standin::Server& server = rig.server;
  std::shared_ptr<credentials::MemoryStore> store = rig.credentials;
  std::shared_ptr<FakeCookies> cookies = std::make_shared<FakeCookies>();
  std::shared_ptr<runtime::ManualSteadyClock> steady = std::make_shared<runtime::ManualSteadyClock>();
  std::shared_ptr<ApiClient> client;
};

}  // namespace fennick::api::testing
