// Every command of the contract through the dispatcher with hostile argument
// shapes, and with the service answering JSON too deep or too large to hold:
// nothing crashes or hangs, and every failure is a short, clear text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/api_client.hpp"
#include "catalog/catalog.hpp"
#include "lib/app_state.hpp"
#include "lib/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "oauth/signin_state.hpp"
#include "platform/credentials/store.hpp"
#include "platform/text/ids.hpp"
#include "standin/auth_routes.hpp"
#include "standin/service.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::fuzz_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t kDeep = 100000;

struct ContractCommand {
  std::string name;
  std::vector<std::string> args;
};

std::vector<ContractCommand> contract() {
  std::ifstream in(std::string(FENNICK_SOURCE_DIR) + "/config/commands.json");
  std::vector<ContractCommand> out;
  for (const auto& row : json::parse(in)) out.push_back({row["name"], row["args"]});
  return out;
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// "[0,0,...]": two bytes a value, the cheapest text for the most tree.
std::string many_values(std::size_t count) {
  std::string out = "[0";
  out.reserve(2 * count + 1);
  for (std::size_t i = 1; i < count; ++i) out += ",0";
  return out + "]";
}

// A payload object {key: value} made from text: building a deep value by
// assignment would itself recurse.
json payload_with(const std::string& key, const std::string& value_text) {
  return json::parse("{" + json(key).dump() + ":" + value_text + "}");
}

// The hostile values one argument may carry, as JSON text.
std::vector<std::pair<std::string, std::string>> hostile_values() {
  return {
      {"null", "null"},
      {"bool", "true"},
      {"negative", "-1"},
      {"huge float", "1e308"},
      {"beyond u64", "18446744073709551616"},
      {"i64 min", "-9223372036854775808"},
      {"empty string", "\"\""},
      {"dot dot", "\"..\""},
      {"array", "[1,\"x\",null]"},
      {"object", "{\"a\":{}}"},
      {"1 MiB string", json(std::string(std::size_t{1} << 20, 'x')).dump()},
      {"deep", nested_arrays(kDeep)},
  };
}

class CommandsFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::install_service(server);
    server.start();
    api::ApiOptions options;
    options.base_url = server.base_url();
    options.credentials = std::make_shared<credentials::MemoryStore>();
    options.timings.request_timeout = 5s;
    auto client = api::ApiClient::create(std::move(options));
    ASSERT_TRUE(client.has_value());
    auto& auth = server.state<standin::AuthState>();
    const standin::AuthUser user{"7", "photographer"};
    (*client)->store_session_tokens(auth.issue_access(user), auth.issue_refresh(user));
    std::filesystem::create_directories(folder);
    auto catalog = catalog::open_catalog(folder / "catalog.sqlite");
    ASSERT_TRUE(catalog.has_value());
    state = std::make_shared<lib::AppState>();
    state->api = *client;
    state->catalog = *catalog;
    state->uploads = std::make_shared<upload::UploadManager>();
    state->signin = std::make_shared<oauth::SignInState>();
    state->signin->timings.revoke_timeout = 200ms;
    state->signin->timings.site_data_wait = 50ms;
    state->signin->timings.loopback.deadline = 200ms;
    dispatcher.manage(state);
  }

  void TearDown() override {
    dispatcher.manage(nullptr);
    state.reset();
    server.release_stalled();
    server.stop();
    std::filesystem::remove_all(folder);
  }

  lib::Answer call(const std::string& name, json payload) {
    std::promise<lib::Answer> answer;
    bool known = dispatcher.invoke_handler(
        lib::Invocation{name, lib::Payload{std::move(payload)}, "main", [&](lib::Answer a) { answer.set_value(std::move(a)); }});
    if (!known) return std::unexpected(lib::Dispatcher::not_found_text(name));
    auto future = answer.get_future();
    if (future.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      std::abort();  // the pending reply refers to this frame
    }
    return future.get();
  }

  // A failure is a short, readable text that names no library internals.
  void expect_clear(const std::string& name, const std::string& shape, const lib::Answer& answer) {
    if (answer) return;
    const std::string& text = answer.error();
    SCOPED_TRACE(name + " with " + shape + ": " + text.substr(0, 300));
    EXPECT_FALSE(text.empty());
    EXPECT_LT(text.size(), 4096u);
    EXPECT_TRUE(text::is_valid_utf8(text));
    EXPECT_EQ(text.find("json.exception"), std::string::npos);
    EXPECT_EQ(text.find("panicked"), std::string::npos);
  }

  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("fennick-fuzz-" + std::to_string(::getpid()));
  standin::Server server;
  std::shared_ptr<lib::AppState> state;
  lib::Dispatcher dispatcher{lib::all_commands()};
};

TEST_F(CommandsFuzz, HostileArgumentsGetClearTexts) {
  const auto values = hostile_values();
  const std::string invalid_utf8 = "{\"k\":\"\xff\xfe\"}";
  for (const auto& command : contract()) {
    for (const auto& [shape, payload] : std::vector<std::pair<std::string, json>>{
             {"empty object", json::object()}, {"null", nullptr}, {"array", json::array({1, 2})}, {"number", 42}}) {
      expect_clear(command.name, shape, call(command.name, payload));
    }
    for (const auto& key : command.args) {
      for (const auto& [shape, value] : values) {
        expect_clear(command.name, key + " = " + shape, call(command.name, payload_with(key, value)));
      }
      // Bytes the page cannot send but a caller might: not UTF-8.
      json bad = json::object();
      bad[key] = std::string("caf\xC3\x28 \xFF");
      auto answer = call(command.name, bad);
      expect_clear(command.name, key + " = invalid UTF-8", answer);
      if (!answer && answer.error().find("UTF-8") != std::string::npos) {
        EXPECT_TRUE(answer.error().starts_with("invalid args `" + key + "`")) << answer.error();
      }
    }
  }
}

TEST_F(CommandsFuzz, AnswersTooDeepOrTooLargeAreRefusedWithClearTexts) {
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"deep", nested_arrays(kDeep)},
      {"many values", many_values(3'000'000)},
      {"over the cap", "\"" + std::string(std::size_t{20} << 20, 'z') + "\""},
  };
  for (const auto& [shape, body] : answers) {
    server.route("*", "/(?!auth/attendee/refresh).*", [body](const standin::Request&) {
      return standin::Response{200, body, "application/json", {}};
    });
    for (const auto& command : contract()) {
      for (const std::string value : {"\"e1\"", "1", "true"}) {
        std::string payload = "{";
        for (const auto& key : command.args) payload += (payload.size() > 1 ? "," : "") + json(key).dump() + ":" + value;
        payload += "}";
        expect_clear(command.name, shape + " answer", call(command.name, json::parse(payload)));
      }
    }
  }
}

}  // namespace
}  // namespace fennick::fuzz_test
