// A signed-in photographer with one event on the stand-in service, and the
// module's commands behind a real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "data/data_commands.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "platform/credentials/store.hpp"
#include "platform/text/encoding.hpp"
#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"

namespace fennick::data {

using lib::Answer;
using lib::Json;
using namespace std::chrono_literals;

class DataFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::install_service(server);
    server.start();
    api::ApiOptions options;
    options.base_url = server.base_url();
    options.credentials = std::make_shared<credentials::MemoryStore>();
    options.timings = timings;
    auto created = api::ApiClient::create(std::move(options));
    ASSERT_TRUE(created) << created.error().to_string();
    client = *created;
    auto& auth = server.state<standin::AuthState>();
    access_token = auth.issue_access(user);
    client->store_session_tokens(access_token, auth.issue_refresh(user));
    state = std::make_shared<lib::AppState>();
    state->api = client;
    dispatcher.manage(state);
    event_id = add_event(Json{{"name", "Wedding"}});
  }

  // The client goes first: its idle keep-alive connections would hold the
  // server's stop until they time out.
  void TearDown() override {
    dispatcher.manage(nullptr);
    state.reset();
    client.reset();
    server.stop();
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

  Answer call(const std::string& name, Json args) { return invoke(name, std::move(args)); }

  // Invokes the command and waits for its one answer.
  Answer invoke(const std::string& name, lib::Payload args) {
    std::promise<Answer> answer;
    int replies = 0;
    bool known = dispatcher.invoke_handler(lib::Invocation{name, std::move(args), "main", [&](Answer a) {
                                                             ++replies;
                                                             answer.set_value(std::move(a));
                                                           }});
    if (!known) return std::unexpected(lib::Dispatcher::not_found_text(name));
    Answer got = answer.get_future().get();
    EXPECT_EQ(replies, 1);
    return got;
  }

  std::string error_of(const std::string& name, Json args) { return error_of_payload(name, std::move(args)); }
  std::string error_of_payload(const std::string& name, lib::Payload args) {
    auto got = invoke(name, std::move(args));
    EXPECT_FALSE(got.has_value()) << got->dump();
    return got ? std::string() : got.error();
  }

  std::string encoded_event() const { return *text::encode_path_segment(event_id); }

  // Short stall limits so a stalled transfer gives up within a test; a
  // fixture whose transfers must never be taken for stalled on a busy
  // machine sets others in its constructor.
  static api::Timings short_stall_timings() {
    api::Timings t;
    t.stall_tick = 20ms;
    t.stall_limit_sending = 200ms;
    t.stall_limit_waiting = 200ms;
    return t;
  }
  api::Timings timings = short_stall_timings();

  standin::Server server;
  standin::AuthUser user;
  std::shared_ptr<api::ApiClient> client;
  std::shared_ptr<lib::AppState> state;
  lib::Dispatcher dispatcher{data_commands()};
  std::string access_token;
  std::string event_id;
};

}  // namespace fennick::data
