// Strict reading of the service's answers and the one record we write.
#include <gtest/gtest.h>

#include "api/records.hpp"

namespace fennick::api {
namespace {

using core::json::read_record;

// Only whether reading succeeds matters for these; the kind of failure is in the text.
TEST(RecordsTest, ReadingRulesTable) {
  struct Case {
    const char* name;
    // Each row reads a different record type, so the call is wrapped in a function that takes
    // nothing and returns a common result.
    std::function<std::expected<void, std::string>()> read;
    const char* error_part;  // null: reading succeeds
  };
  // Drops the record and keeps only success or the error text, which gives all the record types
  // the same result type.
  auto as_void = [](auto r) -> std::expected<void, std::string> {
    if (r) return {};
    return std::unexpected(r.error());
  };
  // A known key may appear only once, even with equal values or after a null. Null is accepted for
  // an optional field such as refresh_token, but refused for a field that merely has a default,
  // such as expires_in. The lambdas hold as_void by reference, so they must run while this test's
  // scope is alive.
  Case cases[] = {
      {"refresh without access token", [&] { return as_void(read_record<RefreshResp>("{}")); },
       "missing field `access_token`"},
      {"refresh with null refresh token",
       [&] { return as_void(read_record<RefreshResp>(R"({"access_token":"a","refresh_token":null})")); },
       nullptr},
      {"empty session tokens", [&] { return as_void(read_record<SessionTokens>("{}")); }, nullptr},
      {"duplicate known key, equal values",
       [&] { return as_void(read_record<SessionTokens>(R"({"access_token":"a","access_token":"a"})")); },
       "duplicate field `access_token`"},
      {"duplicate after null",
       [&] { return as_void(read_record<SessionTokens>(R"({"access_token":null,"access_token":"a"})")); },
       "duplicate field"},
      {"unknown nested keys skipped, even repeated",
       [&] {
         // The unknown key x appears twice with different types, and neither that nor its nesting
         // matters. Leaving out resend_available_in is fine as well.
         return as_void(read_record<OtpChallenge>(
             R"({"x":{"a":[1,{"b":null}]},"x":[],"expires_in":60})"));
       },
       nullptr},
      {"300.0 is not an integer", [&] { return as_void(read_record<OtpChallenge>(R"({"expires_in":300.0})")); },
       "invalid type"},
      {"exponent is not an integer", [&] { return as_void(read_record<OtpChallenge>(R"({"expires_in":3e2})")); },
       "invalid type"},
      {"negative unsigned", [&] { return as_void(read_record<OtpChallenge>(R"({"expires_in":-1})")); },
       "invalid value"},
      {"null for a defaulted field", [&] { return as_void(read_record<OtpChallenge>(R"({"expires_in":null})")); },
       "invalid type"},
      {"32-bit overflow",
       [&] {
         // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit count can hold. It
         // must be refused and not wrap to 0.
         return as_void(read_record<MultipartCreate>(
             R"({"media_id":1,"upload_id":"u","part_size":5,"part_count":4294967296})"));
       },
       "invalid value"},
      {"part size as string",
       [&] {
         // A number in quotes is not converted, even though its text would be a valid size.
         return as_void(read_record<MultipartCreate>(
             R"({"media_id":1,"upload_id":"u","part_size":"5","part_count":1})"));
       },
       "invalid type"},
      {"signed 64-bit overflow",
       [&] { return as_void(read_record<PresignResponse>(R"({"media_id":9223372036854775808,"upload_url":"u"})")); },
       "invalid value"},
      {"trailing white space", [&] { return as_void(read_record<SessionTokens>("{} \t\r\n")); }, nullptr},
      {"trailing garbage", [&] { return as_void(read_record<SessionTokens>("{} x")); }, "trailing characters"},
      {"second value", [&] { return as_void(read_record<SessionTokens>("{}{}")); }, "trailing characters"},
      {"cut short", [&] { return as_void(read_record<SessionTokens>(R"({"access_token":)")); }, "EOF while parsing"},
      {"not an object", [&] { return as_void(read_record<SessionTokens>("[]")); }, "invalid type"},
      {"empty body", [&] { return as_void(read_record<SessionTokens>("")); }, ""},
      {"settings switch null",
       [&] { return as_void(read_record<PublicSettingsEnvelope>(R"({"ai_cull_enabled":null})")); },
       "invalid type"},
      {"dup-check results null", [&] { return as_void(read_record<DupCheckEnvelope>(R"({"results":null})")); },
       "invalid type"},
      {"deeply nested unknown value",
       [&] { return as_void(read_record<SessionTokens>("{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}")); },
       "nested deeper than 256 levels"},
      {"more values than a tree may hold",
       [&] {
         std::string items;
         // The loop runs from 0 up to and including the limit and a final 0 follows, so the array
         // holds kMaxTreeValues + 2 numbers.
         for (std::size_t i = 0; i <= core::json::kMaxTreeValues; ++i) items += "0,";
         return as_void(read_record<SessionTokens>("{\"x\":[" + items + "0]}"));
       },
       "JSON with more than 1048576 values"},
      {"as many values as a tree may hold",
       [&] {
         std::string items;
         // Starting at 1 and stopping below the limit gives kMaxTreeValues - 1 numbers, and the
         // final 0 makes it exactly the limit. The read succeeds, so the array and the object
         // around the numbers do not count towards it.
         for (std::size_t i = 1; i < core::json::kMaxTreeValues; ++i) items += "0,";
         return as_void(read_record<SessionTokens>("{\"x\":[" + items + "0]}"));
       },
       nullptr},
  };
  for (const auto& c : cases) {
    auto result = c.read();
    if (c.error_part == nullptr) {
      // The streamed error is evaluated only when the check fails, which is exactly when the
      // result holds one.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    } else {
      // Has to be an assertion: the next line reads the error, which a successful result does not
      // have.
      ASSERT_FALSE(result.has_value()) << c.name;
      // Searches for a part of the text, so the position or other detail in a message may change
      // without breaking the row.
      EXPECT_NE(result.error().find(c.error_part), std::string::npos) << c.name << ": " << result.error();
    }
  }
}

TEST(RecordsTest, DefaultsAndValues) {
  // No field of this envelope is required, so an empty object reads as the defaults: the switch is
  // off and the focal point has no value.
  auto settings = read_record<PublicSettingsEnvelope>("{}");
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->ai_cull_enabled);
  EXPECT_FALSE(settings->default_event_cover_focal_x.has_value());

  // Only the file name is given, so size and duplicate must fall back to 0 and false.
  auto dup = read_record<DupCheckEnvelope>(R"({"results":[{"filename":"a.jpg"}]})");
  ASSERT_TRUE(dup);
  ASSERT_EQ(dup->results.size(), 1u);
  EXPECT_EQ(dup->results[0].size, 0);
  EXPECT_FALSE(dup->results[0].duplicate);

  // A whole number is accepted for a floating-point field. The reverse does not hold: the table
  // above refuses 300.0 for an integer.
  auto focal = read_record<PublicSettingsEnvelope>(R"({"default_event_cover_focal_x":1})");
  ASSERT_TRUE(focal);
  EXPECT_DOUBLE_EQ(*focal->default_event_cover_focal_x, 1.0);

  auto escaped = read_record<PartUrlResponse>(R"({"url":"https:\/\/s\u00e9"})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->url, "https://s\xC3\xA9");
}

TEST(RecordsTest, WritesInDeclarationOrder) {
  // The values are given by position, so swapping the two members in the struct would swap 300 and
  // 30 here.
  EXPECT_EQ(core::json::write_record(OtpChallenge{300, 30}), R"({"expires_in":300,"resend_available_in":30})");
  // The names are deliberately out of alphabetical order: the list must keep its sequence. The
  // size of -1 shows that the field is signed and written as it stands.
  std::vector<DupCheckFile> files{{"b.jpg", -1}, {"a.jpg", 2}};
  EXPECT_EQ(core::json::write_value(files).dump(), R"([{"filename":"b.jpg","size":-1},{"filename":"a.jpg","size":2}])");
  // An empty list is written as an empty array, not as null.
  EXPECT_EQ(core::json::write_value(std::vector<DupCheckFile>{}).dump(), "[]");
}

}  // namespace
}  // namespace fennick::api
