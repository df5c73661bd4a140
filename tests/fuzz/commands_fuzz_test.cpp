// Every command of the contract through the dispatcher with hostile argument
// shapes, and the service answering JSON too deep or too large to hold:
// nothing crashes or hangs, and every failure is a short, clear text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "catalog/catalog.hpp"
#include "core/strict_json.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "shell/command_table.hpp"
#include "oauth/signin_state.hpp"
#include "platform/text/ids.hpp"
#include "support/call.hpp"
#include "support/recording_emitter.hpp"
#include "support/service_rig.hpp"
#include "support/temp_dir.hpp"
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

// `depth` arrays, each the only element of the one around it. Built by moves,
// neither parsed nor copied: a copy would itself recurse that deep.
json deep_value(std::size_t depth) {
  json inner = json::array();
  for (std::size_t i = 1; i < depth; ++i) {
    json outer = json::array();
    outer.push_back(std::move(inner));
    inner = std::move(outer);
  }
  return inner;
}

// "[0,0,...]": two bytes a value, the cheapest text for the most tree.
std::string many_values(std::size_t count) {
  std::string out = "[0";
  out.reserve(2 * count + 1);
  for (std::size_t i = 1; i < count; ++i) out += ",0";
  return out + "]";
}

// One hostile value an argument may carry. The large ones are made once;
// `make` hands a fresh copy (or, for the deep one, a fresh build) per call.
struct HostileValue {
  std::string shape;
  std::function<json()> make;
};

std::vector<HostileValue> hostile_values() {
  auto fixed = [](json value) { return [value] { return value; }; };
  auto mebibyte = std::make_shared<const json>(std::string(std::size_t{1} << 20, 'x'));
  return {
      {"null", fixed(nullptr)},
      {"bool", fixed(true)},
      {"negative", fixed(-1)},
      {"huge float", fixed(1e308)},
      {"beyond u64", fixed(json::parse("18446744073709551616"))},
      {"i64 min", fixed(json::parse("-9223372036854775808"))},
      {"empty string", fixed("")},
      {"dot dot", fixed("..")},
      {"array", fixed(json::array({1, "x", nullptr}))},
      {"object", fixed(json{{"a", json::object()}})},
      {"1 MiB string", [mebibyte] { return *mebibyte; }},
      {"deep", [] { return deep_value(kDeep); }},
      // Bytes the page cannot send but a caller might.
      {"invalid UTF-8", fixed(std::string("caf\xC3\x28 \xFF"))},
  };
}

class CommandsFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    // Commands that write files take folders from their arguments: relative
    // ones ("", "..") land inside the test's own folder.
    std::filesystem::create_directories(folder / "work");
    std::filesystem::current_path(folder / "work");
    api::ApiOptions options;
    options.timings.request_timeout = 30s;
    auto client = rig.make_client(std::move(options));
    rig.sign_in(standin::AuthUser{"7", "photographer"}, client.get());
    auto catalog = catalog::open_catalog(folder / "catalog.sqlite");
    ASSERT_TRUE(catalog.has_value());
    state->emitter = emitter;
    state->api = std::move(client);
    state->catalog = *catalog;
    state->uploads = upload::new_upload_manager();
    state->signin = std::make_shared<oauth::SignInState>();
    state->signin->timings.revoke_timeout = 200ms;
    state->signin->timings.site_data_wait = 50ms;
    state->signin->timings.loopback.deadline = 200ms;
    dispatcher.manage(state);
  }

  void TearDown() override {
    dispatcher.manage(nullptr);
    state->watches.stop_all();
    state.reset();
    rig.server.release_stalled();
    std::filesystem::current_path(start_dir);
  }

  lib::Answer call(const std::string& name, json payload) { return testkit::call(dispatcher, name, std::move(payload)); }

  // A failure is a short, readable text that names no library internals.
  // (A refusal of the service carries the service's own body: no length cap.)
  static void expect_clear(const std::string& name, const std::string& shape, const lib::Answer& answer,
                           std::size_t max_size = 4096) {
    if (answer) return;
    const std::string& text = answer.error();
    SCOPED_TRACE(name + " with " + shape + ": " + text.substr(0, 300));
    EXPECT_FALSE(text.empty());
    EXPECT_LT(text.size(), max_size);
    EXPECT_TRUE(text::is_valid_utf8(text));
    EXPECT_EQ(text.find("json.exception"), std::string::npos);
    EXPECT_EQ(text.find("panicked"), std::string::npos);
  }

  const std::filesystem::path start_dir = std::filesystem::current_path();
  testkit::TempDir folder{"fennick-fuzz"};
  testkit::ServiceRig rig;
  std::shared_ptr<testkit::RecordingEmitter> emitter = std::make_shared<testkit::RecordingEmitter>();
  std::shared_ptr<lib::AppState> state = std::make_shared<lib::AppState>();
  lib::Dispatcher dispatcher{lib::all_commands()};
};

// Every command, every argument, every hostile shape. Each payload holds the
// one hostile key only, so most calls end in the argument check; those that
// pass it act as they would for the page.
TEST_F(CommandsFuzz, HostileArgumentsGetClearTexts) {
  const auto values = hostile_values();
  for (const auto& command : contract()) {
    for (const auto& [shape, payload] : std::vector<std::pair<std::string, json>>{
             {"empty object", json::object()}, {"null", nullptr}, {"array", json::array({1, 2})}, {"number", 42}}) {
      expect_clear(command.name, shape, call(command.name, payload));
    }
    for (const auto& key : command.args) {
      for (const auto& value : values) {
        json payload = json::object();
        payload[key] = value.make();
        auto answer = call(command.name, std::move(payload));
        expect_clear(command.name, key + " = " + value.shape, answer);
        if (value.shape == "invalid UTF-8" && !answer && answer.error().find("UTF-8") != std::string::npos) {
          EXPECT_TRUE(answer.error().starts_with("invalid args `" + key + "`")) << answer.error();
        }
      }
    }
  }
}

// One command for each way an answer is read: passed through to the page
// (GET and POST, generic, Retry-After merged, refusal as an empty list),
// typed records, the sign-in road, multi-request commands, downloads and the
// import duplicate check. Each costs a round trip, so not every command.
struct AnswerRoad {
  std::string command;
  json args;
};

std::vector<AnswerRoad> answer_roads(const std::string& folder) {
  return {
      {"list_events", json::object()},
      {"event_detail", {{"eventId", "e1"}}},
      {"create_event", {{"payload", {{"name", "Fuzz"}}}}},
      {"managed_pages", json::object()},
      {"export_zip_start", {{"eventId", "e1"}, {"mediaIds", json::array()}, {"size", "web"}}},
      {"import_from_link", {{"eventId", "e1"}, {"url", "https://example.com/a"}}},
      {"login_email", {{"email", "kim@example.com"}, {"password", "pw-1"}}},
      {"current_user", json::object()},
      {"storage_usage", json::object()},
      {"cover_upload_url", {{"eventId", "e1"}, {"filename", "c.jpg"}}},
      {"batch_delete", {{"eventId", "e1"}, {"mediaIds", {1, 2}}, {"cull", false}}},
      {"download_selected",
       {{"eventId", "e1"}, {"destDir", folder}, {"items", {{1, "http://127.0.0.1:9/x", "x.jpg"}}}}},
      {"check_duplicates", {{"eventId", "e1"}, {"files", {{{"filename", "a.jpg"}, {"size", 1}}}}}},
  };
}

TEST_F(CommandsFuzz, AnswersTooDeepOrTooLargeAreRefusedWithClearTexts) {
  // A refusal's body takes other roads (Retry-After merged, written into
  // the error text): the deep one is sent both ways. The large ones cost a
  // transfer each and are read the same way whatever the status.
  struct Body {
    std::string shape;
    std::string text;
    std::vector<int> statuses;
  };
  const std::vector<Body> bodies = {
      {"deep", nested_arrays(kDeep), {200, 429}},
      {"many values", many_values(core::json::kMaxTreeValues + 1), {200}},
      {"over the cap", "\"" + std::string(api::kMaxJsonAnswerBytes, 'z') + "\"", {200}},
  };
  for (const auto& [shape, body, statuses] : bodies) {
    for (int status : statuses) {
      auto shared = std::make_shared<const std::string>(body);
      rig.server.route("*", "/(?!auth/attendee/refresh).*", [shared, status](const standin::Request&) {
        return standin::Response{status, *shared, "application/json", {}};
      });
      for (const auto& road : answer_roads(folder.path().string())) {
        rig.server.clear_requests();
        const std::string trace = shape + " answer with " + std::to_string(status);
        expect_clear(road.command, trace, call(road.command, road.args),
                     status == 200 ? 4096 : body.size() + 4096);
        EXPECT_FALSE(rig.server.requests().empty()) << road.command << " never reached the service";
      }
    }
  }
}

}  // namespace
}  // namespace fennick::fuzz_test
