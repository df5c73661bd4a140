// The display texts of every error kind: the interface parses them.
#include <gtest/gtest.h>

#include "core/app_error.hpp"

namespace fennick::api {
namespace {

// Each row pairs an error with the whole text it must print. An empty payload keeps the prefix
// with its colon and space, as in "forbidden: ", and a backend body keeps its odd spacing byte for
// byte.
TEST(AppErrorTest, DisplayTextsAreExact) {
  struct Case {
    core::AppError error;
    std::string text;
  };
  // The database code 5 and the HTTP error kind do not show in the text, while the backend status
  // does. The last row holds a percent sign and braces, which must come out unchanged rather than
  // be taken as formatting.
  Case cases[] = {
      {core::AppError::auth_expired(), "authentication expired"},
      {core::AppError::not_photographer(), "this account is not a photographer account"},
      {core::AppError::forbidden(""), "forbidden: "},
      {core::AppError::forbidden("{\"detail\":\"no\"}"), "forbidden: {\"detail\":\"no\"}"},
      {core::AppError::backend(500, ""), "backend 500: "},
      {core::AppError::backend(422, "{ \"detail\" : {\"code\":\"x\"} }"),
       "backend 422: { \"detail\" : {\"code\":\"x\"} }"},
      {core::AppError::transient("transfer stalled: no progress for 60s after 5 of 10 bytes"),
       "transient: transfer stalled: no progress for 60s after 5 of 10 bytes"},
      {core::AppError::http({http::ErrorKind::Timeout, "operation timed out"}),
       "network error: operation timed out"},
      {core::AppError::db({5, "database is locked"}), "database error: database is locked"},
      {core::AppError::keychain("no secret service"), "keychain error: no secret service"},
      {core::AppError::io(std::make_error_code(std::errc::no_space_on_device), "No space left on device"),
       "io error: No space left on device"},
      {core::AppError::json("expected value at line 1"), "serialization error: expected value at line 1"},
      {core::AppError::msg(""), ""},
      {core::AppError::msg("  plain %s {} text "), "  plain %s {} text "},
  };
  // The debug form is printed on a failure to tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text) << c.error.debug();
}

// Http and Db carry an error of their own and give it as the cause; Msg and Backend hold only
// plain values, so theirs is null.
TEST(AppErrorTest, WrappedErrorsReportTheirCauseOthersNone) {
  EXPECT_NE(core::AppError::http({http::ErrorKind::Connect, "refused"}).cause(), nullptr);
  EXPECT_NE(core::AppError::db({1, "x"}).cause(), nullptr);
  EXPECT_EQ(core::AppError::msg("x").cause(), nullptr);
  EXPECT_EQ(core::AppError::backend(500, "x").cause(), nullptr);
  EXPECT_TRUE(core::AppError::http({http::ErrorKind::Timeout, "t"}).http_error()->is_timeout());
}

// Text payloads are quoted and numbers are not; an error without a payload is its bare name.
TEST(AppErrorTest, DebugFormNamesVariantAndPayloads) {
  EXPECT_EQ(core::AppError::auth_expired().debug(), "AuthExpired");
  EXPECT_EQ(core::AppError::backend(503, "busy").debug(), "Backend(503, \"busy\")");
  EXPECT_EQ(core::AppError::msg("hi").debug(), "Msg(\"hi\")");
}

}  // namespace
}  // namespace fennick::api
