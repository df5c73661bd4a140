// What a person reads when an answer or a request goes wrong: a short text
// that says what was wrong, never a library's tag or a long value echoed.
#include <gtest/gtest.h>

#include "api/records.hpp"
#include "api/requests.hpp"
#include "api/responses.hpp"

namespace fennick::api {
namespace {

// Pins down the exact error texts for two directions of traffic. Answers go through plan_failure,
// which decodes a canned response as a MultipartCreate and returns the error text. Requests go
// through with_json_body, which leaves its failure in the request's build_error. The constant is
// the name that the decoder puts at the front of each message.
constexpr const char* kPlan = "the service's multipart plan";

// Turns both outcomes into one string, "read" for success and the error text otherwise, so that a
// single table can hold good and bad bodies.
std::string plan_failure(std::string body) {
  http::Response response;
  // With a success status, the text under test can only come from reading the body.
  response.status = 200;
  response.body = std::move(body);
  auto plan = decode_named_body<MultipartCreate>(response, kPlan);
  return plan ? std::string("read") : plan.error().to_string();
}

TEST(FailureTexts, APlanThatDoesNotReadSaysWhatWasWrong) {
  // One mebibyte of text. The expected message keeps only its first 32 and last 32 characters
  // around an ellipsis, so the message stays short however long the value is.
  const std::string huge(1 << 20, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  // Each number fails on the range of its field: 5000000000 is above the 32-bit maximum of
  // 4294967295, and -5 is below zero.
  const Case cases[] = {
      {"a count beyond 32 bits", R"({"media_id":1,"upload_id":"u","part_size":5,"part_count":5000000000})",
       "the service's multipart plan cannot be used: invalid value: integer `5000000000`, expected an unsigned "
       "32-bit integer for field `part_count`"},
      {"a negative size", R"({"media_id":1,"upload_id":"u","part_size":-5,"part_count":2})",
       "the service's multipart plan cannot be used: invalid value: integer `-5`, expected an unsigned 64-bit "
       "integer for field `part_size`"},
      {"a size as a long text", R"({"media_id":1,"upload_id":"u","part_size":")" + huge + R"(","part_count":2})",
       "the service's multipart plan cannot be used: invalid type: string \"" + std::string(32, 'x') + "…" +
           std::string(32, 'x') + "\", expected an unsigned integer for field `part_size`"},
      {"a missing count", R"({"media_id":1,"upload_id":"u","part_size":5})",
       "the service's multipart plan cannot be used: missing field `part_count`"},
      {"not JSON", "<html>", "the service's multipart plan cannot be used: parse error at line 1, column 1: syntax error while parsing value "
       "- invalid literal; last read: '<'"},
      {"a plan that reads", R"({"media_id":1,"upload_id":"u","part_size":5,"part_count":2})", "read"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_failure(c.body), c.text) << c.name;
}

TEST(FailureTexts, ABodyThatCannotBeWrittenNamesTheFaultNotTheLibrary) {
  http::Request request("POST", "https://api.example.test/x");
  // The byte E9 opens a three-byte UTF-8 sequence, but the text ends there, so the JSON library
  // cannot write it out.
  with_json_body(request, Json{{"name", "caf\xe9"}});
  // The call itself reports nothing, so the error must be looked for here. The assertion also
  // guards the access on the next line.
  ASSERT_TRUE(request.build_error.has_value());
  EXPECT_EQ(request.build_error->message, "error building request: a text in the body is not valid UTF-8");

  http::Request fine("POST", "https://api.example.test/x");
  // C3 A9 is the complete UTF-8 form of the same letter, which shows that non-ASCII text as such
  // is accepted.
  with_json_body(fine, Json{{"name", "caf\xc3\xa9"}});
  EXPECT_FALSE(fine.build_error.has_value());
}

}  // namespace
}  // namespace fennick::api
