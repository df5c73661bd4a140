// The generic JSON calls and the mapping of answers, the retry hint included.
#include "api/responses.hpp"
#include "api_fixture.hpp"

namespace fennick::api {
namespace {

using namespace std::chrono_literals;

using testing::ApiTest;
using standin::Fault;

struct MappingCase {
  const char* what;
  int status;
  std::string body;
  std::optional<std::size_t> cut_at;  // the body breaks off after this many bytes
  std::string expected;               // the JSON written out, or the error's display text
  bool whole = true;                  // false: `expected` is how the text begins
};

TEST_F(ApiTest, AnswersMapToJsonOrErrors) {
  sign_in();
  // A cut-off body is treated by status. With 500 the status still decides the error and the
  // partial text is dropped, while with 200 the missing rest makes it a network error. JSON
  // objects print with sorted keys because they are parsed and dumped again, whereas error bodies
  // keep their spacing and key order.
  const MappingCase cases[] = {
      {"204", 204, "", std::nullopt, "null"},
      {"blank 200", 200, " \r\n\t ", std::nullopt, "null"},
      {"array", 200, "[1,\"a\"]", std::nullopt, R"([1,"a"])"},
      {"keys come back sorted", 200, R"({"b":1,"a":{"d":1,"c":2}})", std::nullopt, R"({"a":{"c":2,"d":1},"b":1})"},
      {"plain words", 200, "plain words", std::nullopt, "serialization error: [json.exception.parse_error", false},
      {"two values", 200, "{} {}", std::nullopt, "serialization error: [json.exception.parse_error", false},
      {"403 keeps the body byte for byte", 403, R"({"detail": {"code":"x"}})", std::nullopt,
       R"(forbidden: {"detail": {"code":"x"}})"},
      {"404 empty", 404, "", std::nullopt, "backend 404: "},
      {"422 body verbatim", 422, R"({"z":1, "a":2})", std::nullopt, R"(backend 422: {"z":1, "a":2})"},
      {"500 cut off", 500, std::string(4000, 'e'), 100, "backend 500: "},
      {"200 cut off is a network error", 200, "[" + std::string(4000, '1') + "]", 100,
       "network error: error reading response body", false},
  };
  for (const auto& c : cases) {
    // Removes the cut set by an earlier row, which could otherwise shorten this row's answer too.
    server.clear_faults();
    // The row is captured by copy because the handler stays registered with the fixture's server,
    // which outlives the local table.
    server.route("GET", "/answer", [c](const standin::Request&) { return standin::Response::text(c.status, c.body); });
    if (c.cut_at) server.fault("GET", "/answer", Fault{.cut_body_at = *c.cut_at});
    auto got = client->send_json({.path = "/answer"});
    // Success and failure are flattened into one string, so one expected column serves both.
    std::string text = got ? got->dump() : got.error().to_string();
    if (c.whole) {
      EXPECT_EQ(text, c.expected) << c.what;
    } else {
      // Only the beginning is compared, since the rest of these texts is detail from the
      // underlying parser or transport.
      EXPECT_TRUE(text.starts_with(c.expected)) << c.what << ": " << text;
    }
  }
}

TEST_F(ApiTest, TheGenericCallSendsItsMethodPathQueryBodyAndActingHeader) {
  sign_in();
  // One route answers all the calls below, so the checks can concentrate on what was sent.
  protect("*", "/things.*", standin::Response::json(200, {{"ok", true}}));
  // An empty array is still a body and must arrive as "[]", unlike the second row, which sets no
  // body at all.
  const ServiceRequest calls[] = {
      {.method = Method::Get, .path = "/things", .query = {{"a", "1"}}, .acting = "s1"},
      {.method = Method::Post, .path = "/things"},
      {.method = Method::Post, .path = "/things", .body = Json{{"x", 1}}, .acting = "s2"},
      {.method = Method::Patch, .path = "/things/1", .body = Json{{"y", 2}}},
      {.method = Method::Put, .path = "/things/1", .body = Json::array()},
      {.method = Method::Delete, .path = "/things/1?hard=true", .acting = "s3"},
  };
  for (const auto& call : calls) ASSERT_TRUE(client->send_json(call).has_value()) << call.path;
  auto seen = server.requests();
  // The checks below index into this list, so a wrong count has to stop the test here. Six also
  // means that no call was sent twice.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].query, "a=1");
  EXPECT_EQ(seen[0].header("X-Acting-Photographer-Id"), "s1");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_FALSE(seen[1].header("Content-Type").has_value()) << "a POST without a body has no content type";
  EXPECT_EQ(seen[2].body, R"({"x":1})");
  EXPECT_EQ(seen[2].header("X-Acting-Photographer-Id"), "s2");
  EXPECT_EQ(seen[3].method, "PATCH");
  EXPECT_EQ(seen[4].method, "PUT");
  EXPECT_EQ(seen[4].body, "[]");
  EXPECT_EQ(seen[5].method, "DELETE");
  // The path was given as /things/1?hard=true. The part after the question mark must arrive as the
  // query and not as part of the path.
  EXPECT_EQ(seen[5].path, "/things/1");
  EXPECT_EQ(seen[5].query, "hard=true") << "a query written into the path reaches the service";
  EXPECT_EQ(seen[5].header("X-Acting-Photographer-Id"), "s3");
}

TEST(RetryAfter, HeaderValues) {
  struct Case {
    // Each entry becomes a header line of its own, in this order.
    std::vector<std::string> values;
    std::optional<std::int64_t> expected;
  };
  // Spaces and tabs around the number are dropped and one leading plus is accepted, but the whole
  // remainder must be a signed 64-bit integer. So 9223372036854775808, one above the maximum,
  // gives nothing instead of being clamped. The date form gives nothing either, and of two headers
  // the first one counts.
  const Case cases[] = {
      {{"30"}, 30},
      {{" \t30 "}, 30},
      {{"+30"}, 30},
      {{"-5"}, -5},
      {{"9223372036854775807"}, INT64_MAX},
      {{"9223372036854775808"}, std::nullopt},
      {{"-9223372036854775808"}, INT64_MIN},
      {{"30s"}, std::nullopt},
      {{""}, std::nullopt},
      {{"+"}, std::nullopt},
      {{"+-3"}, std::nullopt},
      {{"Wed, 21 Oct 2015 07:28:00 GMT"}, std::nullopt},
      {{"3\x01"}, std::nullopt},
      {{"1", "2"}, 1},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    http::Response response;
    for (const auto& v : c.values) response.headers.emplace_back("Retry-After", v);
    EXPECT_EQ(retry_after_seconds_header(response), c.expected) << (c.values.empty() ? "(none)" : c.values[0]);
  }
}

TEST(RetryAfter, MergeIntoTheErrorBody) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> seconds;
    std::string expected;
  };
  // The hint goes inside detail when that is an object, otherwise to the top level, where it
  // replaces a value already there. A merged body is written anew with sorted keys. Text that is
  // not a JSON object, or that comes without a hint, is returned byte for byte.
  const Case cases[] = {
      {R"({"detail":{"message":"slow down","code":"rate"}})", 30,
       R"({"detail":{"code":"rate","message":"slow down","retry_after_seconds":30}})"},
      {R"({"detail":"slow down"})", 30, R"({"detail":"slow down","retry_after_seconds":30})"},
      {R"({"z":1,"a":{"y":2,"b":3}})", -1, R"({"a":{"b":3,"y":2},"retry_after_seconds":-1,"z":1})"},
      {R"({"retry_after_seconds":5})", 7, R"({"retry_after_seconds":7})"},
      {"not json", 30, "not json"},
      {"[1, 2]", 30, "[1, 2]"},
      {R"({"z": 1, "a": 2})", std::nullopt, R"({"z": 1, "a": 2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_retry_after(c.text, c.seconds), c.expected) << c.text;
}

TEST_F(ApiTest, TheRetryAwareMappingMergesTheHintIntoABackendError) {
  sign_in();
  server.route("POST", "/exports", [](const standin::Request&) {
    // Here detail is an object, so the 30 from the header is expected inside it, next to code and
    // message.
    return standin::Response{503, R"({"detail":{"message":"busy","code":"export_busy"}})", "application/json",
                             {{"Retry-After", "30"}}};
  });
  server.route("POST", "/forbidden", [](const standin::Request&) { return standin::Response::text(403, "nope"); });
  auto answer = client->send_authorized(post_json_request(client->url("/exports"), Json::object()));
  // send_authorized hands back an answer with status 503 as a value. Turning the status into an
  // error is left to the mapping called next.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(backend_error_with_retry_after(std::move(*answer)).to_string(),
            R"(backend 503: {"detail":{"code":"export_busy","message":"busy","retry_after_seconds":30}})");
  auto refused = client->send_authorized(post_json_request(client->url("/forbidden"), Json::object()));
  ASSERT_TRUE(refused.has_value());
  // Without the header the body stays as it was. This mapping also reports a 403 as a backend
  // error, while send_json reports it as forbidden.
  EXPECT_EQ(backend_error_with_retry_after(std::move(*refused)).to_string(), "backend 403: nope");
}

}  // namespace
}  // namespace fennick::api
