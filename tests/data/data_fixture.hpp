// A signed-in photographer with one event on the stand-in service, and the
// module's commands behind a real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "data/data_commands.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "platform/text/encoding.hpp"
#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/server.hpp"
#include "support/call.hpp"
#include "support/service_rig.hpp"
#include "support/temp_dir.hpp"

namespace fennick::data {

using lib::Answer;
using lib::Json;
using namespace std::chrono_literals;

// Steady time that moves only when a download sleeps (it then jumps to the
// end of the sleep) or a test moves it, so pacing is checked without waiting.
class JumpingClock final : public runtime::SteadyClock {
 public:
  time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_until(time_point until) const override {
    std::lock_guard lock(mutex_);
    slept_.push_back(until - now_);
    now_ = std::max(now_, until);
  }
  bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable&, time_point until,
                  const std::function<bool()>& ready) const override {
    if (!ready()) sleep_until(until);
    return ready();
  }
  void advance(duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  std::vector<duration> slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
  }

 private:
  mutable std::mutex mutex_;
  mutable time_point now_ = time_point{} + std::chrono::hours(1);
  mutable std::vector<duration> slept_;
};

class DataFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    api::ApiOptions options;
    options.timings = timings;
    client = rig.make_client(std::move(options));
    access_token = rig.sign_in(user, client.get());
    state = std::make_shared<lib::AppState>();
    state->api = client;
    dispatcher.manage(state);
    event_id = add_event(Json{{"name", "Wedding"}});
  }

  void TearDown() override {
    dispatcher.manage(nullptr);
    state.reset();
    client.reset();
  }

  std::string add_event(const Json& payload) {
    auto& events = server.state<standin::EventsState>();
    std::lock_guard lock(events.mutex);
    return events.create_event(user.id, payload);
  }

  // The media ids of `count` new photos in the event.
  std::vector<std::int64_t> add_photos(std::size_t count) {
    auto& events = server.state<standin::EventsState>();
    std::lock_guard lock(events.mutex);
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < count; ++i) {
      ids.push_back(*events.add_media(event_id, "IMG_" + std::to_string(i) + ".jpg", "photo", 1000 + i));
    }
    return ids;
  }

  Answer call(const std::string& name, Json args) { return testkit::call(dispatcher, name, std::move(args)); }
  Answer invoke(const std::string& name, lib::Payload args) { return testkit::call(dispatcher, name, std::move(args)); }
  std::string error_of(const std::string& name, Json args) { return testkit::error_of(dispatcher, name, std::move(args)); }
  std::string error_of_payload(const std::string& name, lib::Payload args) {
    return testkit::error_of(dispatcher, name, std::move(args));
  }

  // The real pacing spacing on the test clock; a stalled link gives up soon,
  // though not so soon that a busy machine looks like a stall.
  DownloadTimings test_timings() {
    DownloadTimings timings;
    timings.transfer.tick = 10ms;
    timings.transfer.stall_limit = 1500ms;
    timings.clock = clock;
    return timings;
  }

  std::string encoded_event() const { return *text::encode_path_segment(event_id); }

  // Short stall limits so a stalled transfer gives up within a test; a
  // fixture whose transfers must never be taken for stalled on a busy
  // machine sets others in its constructor.
  api::Timings timings = testkit::short_stall_timings();

  testkit::ServiceRig rig;
  standin::Server& server = rig.server;
  standin::AuthUser user;
  std::shared_ptr<api::ApiClient> client;
  std::shared_ptr<lib::AppState> state;
  std::shared_ptr<JumpingClock> clock = std::make_shared<JumpingClock>();
  testkit::TempDir scratch{"fennick-data"};
  lib::Dispatcher dispatcher{data_commands(test_timings())};
  std::string access_token;
  std::string event_id;
};

}  // namespace fennick::data
