// Reading who is signed in from an access token.
#include <gtest/gtest.h>

#include <chrono>

#include "api/session_claims.hpp"
#include "platform/text/encoding.hpp"
#include "standin/auth_routes.hpp"

namespace fennick::api {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

const system_clock::time_point kNow = system_clock::time_point(seconds(1'800'000'000)) + std::chrono::milliseconds(900);

// Joins a fixed header, the encoded payload and the plain text "sig" with dots. Only the payload
// varies, so a difference between two rows comes from the payload alone.
std::string token_with_payload(const std::string& payload_json) {
  return "eyJhbGciOiJIUzI1NiJ9." + text::base64_encode(payload_json, text::Base64Alphabet::UrlSafe) + ".sig";
}

struct Case {
  const char* what;
  std::string token;
  // No value means that the token yields no claims. The table does not tell the reasons for a
  // refusal apart.
  std::optional<SessionClaims> expected;
};

TEST(SessionClaims, DecodeTable) {
  // The whole second of kNow, used to build exp values around the limit: 1800000030 already counts
  // as expired, 1800000031 does not.
  const std::int64_t now = 1'800'000'000;
  // The role is lower-cased, while sub keeps its spaces and a numeric sub becomes text. An exp
  // that is not a 64-bit integer is ignored rather than refused: 1.5e9 lies before kNow, yet its
  // row still gives claims. The last row's payload has 33 characters, and 33 mod 4 leaves one,
  // whose six bits cannot fill a byte.
  const Case cases[] = {
      {"string role, numeric sub, no exp", token_with_payload(R"({"role":"Photographer","sub":7})"),
       SessionClaims{"photographer", "7"}},
      {"string sub kept as is", token_with_payload(R"({"role":"admin","sub":" u-1 "})"), SessionClaims{"admin", " u-1 "}},
      {"non-ASCII role lower-cased", token_with_payload(R"({"role":"ÉDITEUR","sub":"1"})"), SessionClaims{"éditeur", "1"}},
      {"exp at now + 30 is expired", token_with_payload(R"({"role":"a","sub":"1","exp":)" + std::to_string(now + 30) + "}"),
       std::nullopt},
      {"exp at now + 31 is fine", token_with_payload(R"({"role":"a","sub":"1","exp":)" + std::to_string(now + 31) + "}"),
       SessionClaims{"a", "1"}},
      {"a float exp is ignored", token_with_payload(R"({"role":"a","sub":"1","exp":1.5e9})"), SessionClaims{"a", "1"}},
      {"an exp beyond 64 bits is ignored",
       token_with_payload(R"({"role":"a","sub":"1","exp":99999999999999999999})"), SessionClaims{"a", "1"}},
      {"a string exp is ignored", token_with_payload(R"({"role":"a","sub":"1","exp":"0"})"), SessionClaims{"a", "1"}},
      {"sub true", token_with_payload(R"({"role":"a","sub":true})"), std::nullopt},
      {"sub null", token_with_payload(R"({"role":"a","sub":null})"), std::nullopt},
      {"sub list", token_with_payload(R"({"role":"a","sub":[1]})"), std::nullopt},
      {"sub object", token_with_payload(R"({"role":"a","sub":{}})"), std::nullopt},
      {"no sub", token_with_payload(R"({"role":"a"})"), std::nullopt},
      {"no role", token_with_payload(R"({"sub":"1"})"), std::nullopt},
      {"numeric role", token_with_payload(R"({"role":5,"sub":"1"})"), std::nullopt},
      {"payload not an object", token_with_payload(R"(["role","sub"])"), std::nullopt},
      {"payload not JSON", token_with_payload("role"), std::nullopt},
      {"no dot", "abc", std::nullopt},
      {"exactly one dot", "x." + text::base64_encode(R"({"role":"r","sub":"s"})", text::Base64Alphabet::UrlSafe),
       SessionClaims{"r", "s"}},
      {"padding is removed first", "x.eyJyb2xlIjoiYSIsInN1YiI6IjEifQ==.s", SessionClaims{"a", "1"}},
      {"standard alphabet characters are refused", "x.eyJyb2xlIjoiYSIsInN1YiI6Ij8/In0+.s", std::nullopt},
      {"a lone last character is refused", "x.eyJyb2xlIjoiYSIsInN1YiI6IjEifQAAA.s", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_session_claims(c.token, kNow), c.expected) << c.what;
  }
}

TEST(SessionClaims, WriteAsRoleThenUserId) {
  // The id is read from sub but written as user_id, so the written record is not a payload that
  // the decoder would accept.
  EXPECT_EQ(core::json::write_record(SessionClaims{"photographer", "42"}), R"({"role":"photographer","user_id":"42"})");
}

TEST(SessionClaims, ReadsTheStandInsTokens) {
  // The exp lies far beyond kNow, so the expiry rule cannot interfere with this check of the two
  // token formats against each other.
  auto token = standin::make_jwt({{"sub", "42"}, {"role", "Photographer"}, {"exp", 4'000'000'000}});
  EXPECT_EQ(decode_session_claims(token, kNow), (SessionClaims{"photographer", "42"}));
}

}  // namespace
}  // namespace fennick::api
