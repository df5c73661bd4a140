// The profile and the event list, read strictly into records.
#include "api_fixture.hpp"

namespace fennick::api {
namespace {

using namespace std::chrono_literals;

using testing::ApiTest;
using standin::Fault;

constexpr const char* kDecodeFailure = "network error: error decoding response body";

class TypedReads : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    sign_in();
  }
  void answer(const std::string& path, int status, std::string body) {
    server.route("GET", path, [status, body](const standin::Request&) { return standin::Response::text(status, body); });
  }
};

struct EventsCase {
  const char* what;
  std::string body;
  std::optional<std::vector<EventSummary>> expected;  // none: the decoding failure
};

TEST_F(TypedReads, EventsAnswersBecomeSummaries) {
  const EventsCase cases[] = {
      {"empty object", "{}", std::vector<EventSummary>{}},
      {"empty items and other keys", R"({"items":[],"total":3,"next":{"a":[1]}})", std::vector<EventSummary>{}},
      {"only an id", R"({"items":[{"event_id":"e1"}]})",
       std::vector<EventSummary>{{"e1", "e1", std::nullopt, std::nullopt, false}}},
      {"null name takes the id, empty name stays", R"({"items":[{"event_id":"e1","name":null},{"event_id":"e2","name":""}]})",
       std::vector<EventSummary>{{"e1", "e1", std::nullopt, std::nullopt, false}, {"e2", "", std::nullopt, std::nullopt, false}}},
      {"dates", R"({"items":[{"event_id":"a","created_at":"c"},{"event_id":"b","event_date":"","created_at":"c"},)"
                R"({"event_id":"c","event_date":"d","created_at":"c"}]})",
       std::vector<EventSummary>{{"a", "a", "c", std::nullopt, false}, {"b", "b", "", std::nullopt, false},
                                 {"c", "c", "d", std::nullopt, false}}},
      {"any flag uploads", R"({"items":[{"event_id":"a","allow_participant_upload":true},{"event_id":"b","can_manage":true},)"
                           R"({"event_id":"c","can_upload":false,"cover_image_url":"https://x/c.jpg"}]})",
       std::vector<EventSummary>{{"a", "a", std::nullopt, std::nullopt, true}, {"b", "b", std::nullopt, std::nullopt, true},
                                 {"c", "c", std::nullopt, "https://x/c.jpg", false}}},
      {"duplicates are kept", R"({"items":[{"event_id":"a"},{"event_id":"a"}]})",
       std::vector<EventSummary>{{"a", "a", std::nullopt, std::nullopt, false}, {"a", "a", std::nullopt, std::nullopt, false}}},
      {"null flag", R"({"items":[{"event_id":"a","can_upload":null}]})", std::nullopt},
      {"numeric id", R"({"items":[{"event_id":5}]})", std::nullopt},
      {"missing id", R"({"items":[{"name":"x"}]})", std::nullopt},
      {"null items", R"({"items":null})", std::nullopt},
      {"repeated key", R"({"items":[],"items":[]})", std::nullopt},
      {"trailing characters", R"({"items":[]} x)", std::nullopt},
      {"empty body", "", std::nullopt},
  };
  for (const auto& c : cases) {
    answer("/events/my", 200, c.body);
    auto got = client->fetch_my_events();
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().to_string();
      EXPECT_EQ(*got, *c.expected) << c.what;
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error().to_string(), kDecodeFailure) << c.what;
    }
  }
}

TEST_F(TypedReads, EventsFailuresAreBackendErrorsEvenFor403) {
  answer("/events/my", 403, R"({"detail":"no"})");
  EXPECT_EQ(client->fetch_my_events().error().to_string(), R"(backend 403: {"detail":"no"})");
  answer("/events/my", 500, std::string(5000, 'x'));
  server.fault("GET", "/events/my", Fault{.cut_body_at = 10});
  EXPECT_EQ(client->fetch_my_events().error().to_string(), "backend 500: ");
  server.clear_faults();
  answer("/events/my", 200, R"({"items":[)" + std::string(5000, ' ') + "]}");
  server.fault("GET", "/events/my", Fault{.cut_body_at = 20});
  auto cut = client->fetch_my_events();
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().http_error()->is_body());
}

// A list of small events just under 16 MiB would cost a tree thirty times its size:
// refused, with a text that says why, before any tree is built.
TEST_F(TypedReads, AnAnswerOfMoreValuesThanATreeMayHoldIsRefusedByName) {
  std::string body = R"({"items":[)";
  const std::string item = R"({"event_id":"e","x":1},)";
  // Just below the body cap, which is a different refusal.
  while (body.size() < (std::size_t{16} << 20) - 64) body += item;
  body += R"({"event_id":"e"}]})";
  answer("/events/my", 200, std::move(body));
  auto got = client->fetch_my_events();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().to_string(), "network error: error decoding response body: JSON with more than 1048576 values");
  EXPECT_TRUE(got.error().http_error()->is_decode());
}

TEST_F(TypedReads, TheProfileIsAbsentOn403And404AndCountsDefaultToZero) {
  for (int status : {403, 404}) {
    answer("/photographers/me", status, "{}");
    auto got = client->fetch_photographer_profile();
    ASSERT_TRUE(got.has_value()) << status;
    EXPECT_FALSE(got->has_value()) << status;
  }
  answer("/photographers/me", 200, "{}");
  auto empty = client->fetch_photographer_profile();
  ASSERT_TRUE(empty.has_value() && empty->has_value());
  EXPECT_EQ((*empty)->studio_name, std::nullopt);
  EXPECT_EQ((*empty)->total_events, 0u);
  EXPECT_EQ((*empty)->total_photos, 0u);

  answer("/photographers/me", 200, R"({"studio_name":"Studio","total_events":3,"promotion_tier":"gold","x":[1]})");
  auto full = client->fetch_photographer_profile();
  ASSERT_TRUE(full.has_value() && full->has_value());
  EXPECT_EQ((*full)->studio_name, "Studio");
  EXPECT_EQ((*full)->total_events, 3u);
  EXPECT_EQ((*full)->total_photos, 0u);
  EXPECT_EQ((*full)->promotion_tier, "gold");

  for (const char* bad : {"", "[]", R"({"total_events":-1})", R"({"total_events":3.0})"}) {
    answer("/photographers/me", 200, bad);
    EXPECT_EQ(client->fetch_photographer_profile().error().to_string(), kDecodeFailure) << bad;
  }
  answer("/photographers/me", 502, "bad gateway");
  EXPECT_EQ(client->fetch_photographer_profile().error().to_string(), "backend 502: bad gateway");
}

TEST_F(TypedReads, ReadsCarryNoQueryNoBodyAndNoActingHeader) {
  answer("/events/my", 200, "{}");
  ASSERT_TRUE(client->fetch_my_events().has_value());
  auto seen = server.requests_to("GET", "/events/my");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_FALSE(seen[0].header("X-Acting-Photographer-Id").has_value());
  EXPECT_TRUE(seen[0].header("Authorization")->starts_with("Bearer "));
}

}  // namespace
}  // namespace fennick::api
