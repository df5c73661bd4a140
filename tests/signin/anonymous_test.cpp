// The six requests made before a session exists: paths, exact bodies, the
// INFO line of each answer, and what a sign-in answer does to the session.
#include <atomic>

#include "signin_fixture.hpp"
#include "standin/auth_routes.hpp"

namespace fennick::signin_test {
namespace {

using namespace std::chrono_literals;
using standin::AuthUser;
using standin::Response;

// Counts newline characters, so a last line without one would not be counted.
std::size_t count_lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(SigninTest, AnonymousRequestsSendExactBodiesAndLogOnlyPresence) {
  // The spaces around the password belong to it, so the first login succeeds only if they are sent
  // untouched. The role's capital letter comes back in lower case in the answer.
  signin().add_account("kim@example.com", " pw-kim-secret ", AuthUser{"42", "Photographer"});
  struct Case {
    std::string command;
    json args;
    std::string path;
    // Compared as text, so the order of the keys counts: they are sorted by name, as in otp before
    // phone.
    std::string body;
    std::string info;
    std::string answer;  // the JSON answer, or "error: " and the text
  };
  // E-mail, phone, code and password go out as typed, so "246810 " with its space is refused and
  // "246810" is accepted. Full name and referral code are trimmed, and left out of the body when
  // blank or null. The presence flag in the log treats a blank value as absent even though it is
  // sent.
  const Case cases[] = {
      {"login_email", {{"email", "kim@example.com"}, {"password", " pw-kim-secret "}}, "/auth/attendee/login",
       R"({"email":"kim@example.com","password":" pw-kim-secret "})", "login_email -> 200 (email_present=true)",
       R"({"role":"photographer","user_id":"42"})"},
      {"login_email", {{"email", "   "}, {"password", "x-wrong-secret"}}, "/auth/attendee/login",
       R"({"email":"   ","password":"x-wrong-secret"})", "login_email -> 401 (email_present=false)",
       R"(error: backend 401: {"detail":"Invalid email or password"})"},
      {"signup_email",
       {{"fullName", "  Ana Lima  "}, {"email", " ana@example.com "}, {"password", " s3cret-ana "}, {"referralCode", "   "}},
       "/auth/attendee/signup", R"({"email":" ana@example.com ","full_name":"Ana Lima","password":" s3cret-ana "})",
       "signup_email -> 200 (email_present=true)", R"({"role":"attendee","user_id":"u1"})"},
      {"signup_email", {{"fullName", nullptr}, {"email", "bo@example.com"}, {"password", "pw-bo-secret"}, {"referralCode", " FRIEND10 "}},
       "/auth/attendee/signup", R"({"email":"bo@example.com","password":"pw-bo-secret","referral_code":"FRIEND10"})",
       "signup_email -> 200 (email_present=true)", R"({"role":"attendee","user_id":"u2"})"},
      {"request_otp", {{"phone", " +4512345678 "}}, "/auth/attendee/request-otp", R"({"phone":" +4512345678 "})",
       "request_otp -> 200 (phone_present=true)", R"({"expires_in":300,"resend_available_in":30})"},
      {"request_otp", {{"phone", "  "}}, "/auth/attendee/request-otp", R"({"phone":"  "})",
       "request_otp -> 200 (phone_present=false)", R"({"expires_in":300,"resend_available_in":30})"},
      {"verify_otp", {{"phone", " +4512345678 "}, {"otp", "246810 "}}, "/auth/attendee/verify-otp",
       R"({"otp":"246810 ","phone":" +4512345678 "})", "verify_otp -> 400",
       R"(error: backend 400: {"detail":"Invalid or expired code"})"},
      {"verify_otp", {{"phone", " +4512345678 "}, {"otp", "246810"}}, "/auth/attendee/verify-otp",
       R"({"otp":"246810","phone":" +4512345678 "})", "verify_otp -> 200", R"({"role":"attendee","user_id":"p3"})"},
      {"request_password_reset", {{"email", "kim@example.com"}}, "/auth/attendee/request-password-reset",
       R"({"email":"kim@example.com"})", "request_password_reset -> 200 (email_present=true)",
       R"({"expires_in":600,"resend_available_in":60})"},
      {"reset_password", {{"email", "kim@example.com"}, {"otp", "246810"}, {"password", " new-kim-secret "}},
       "/auth/attendee/reset-password", R"({"email":"kim@example.com","otp":"246810","password":" new-kim-secret "})",
       "reset_password -> 200", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    // Requests and log are both emptied before the call, since the checks below expect exactly one
    // of each from this case.
    server.clear_requests();
    log_lines.str("");
    auto answer = call(c.command, c.args);
    EXPECT_EQ(answer_text(answer), c.answer);

    auto requests = server.requests();
    // Stops the test here on any other count, because the lines below read the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The first case already leaves a session behind, so this also shows that the later requests
    // do not carry its token.
    EXPECT_FALSE(requests[0].header("Authorization"));

    std::string logged = logs();
    EXPECT_EQ(count_lines(logged), 1u) << logged;
    // Compares the end of the line, which leaves whatever precedes the level open.
    EXPECT_TRUE(logged.ends_with(" INFO fennick_desktop_lib::api: " + c.info + "\n")) << logged;
    for (const auto& [key, value] : c.args.items()) {
      // Blank values are skipped because they trim to an empty string, which find() reports at
      // position 0 and so would look like a leak. The others are searched for trimmed: "
      // s3cret-ana " is looked for as "s3cret-ana", which finds it with or without its spaces.
      if (value.is_string() && !text::is_blank(value.get<std::string>())) {
        EXPECT_EQ(logged.find(std::string(text::trim_unicode(value.get<std::string>()))), std::string::npos)
            << key << " leaked into the log";
      }
    }
  }
  // The reset took: the new password signs in.
  EXPECT_TRUE(call("login_email", {{"email", "kim@example.com"}, {"password", " new-kim-secret "}}));
}

TEST_F(SigninTest, SignInAnswersTheClaimsAndWakesTheUploadWorkersOnce) {
  // The subject is the number 42 here, while the answer gives user_id as the string "42".
  server.route("POST", "/auth/attendee/login", [](const standin::Request&) {
    return Response::json(200, {{"access_token", standin::make_jwt({{"role", "Photographer"}, {"sub", 42}})},
                                {"refresh_token", "r-42"}});
  });
  auto& uploads = *state->uploads;
  std::atomic<int> wakes{0};
  std::atomic<bool> stop{false};
  // Stands in for an upload worker: it waits in steps of 1 ms, so it notices the stop flag soon
  // after it is set. The checks that could end the test early are kept out until it is joined, as
  // destroying a joinable thread ends the program.
  std::thread worker([&] {
    while (!stop) {
      if (uploads.wait_for_wake(1ms)) ++wakes;
    }
  });
  auto first = call("login_email", {{"email", "kim@example.com"}, {"password", "pw"}});
  auto second = call("login_email", {{"email", "kim@example.com"}, {"password", "pw"}});
  // Ends at the first wake-up, or after 500 rounds of at least 1 ms, so a missing wake-up fails
  // the count below instead of hanging the test.
  for (int i = 0; i < 500 && wakes == 0; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // room for a second wake-up, should one come
  stop = true;
  worker.join();
  // A worker held up past the polling keeps its wake-up stored: it counts too.
  if (uploads.wait_for_wake(0ms)) ++wakes;

  EXPECT_EQ(answer_text(first), R"({"role":"photographer","user_id":"42"})");
  EXPECT_EQ(answer_text(second), R"({"role":"photographer","user_id":"42"})");
  // Two sign-ins, one wake-up: the second finds a session already in place and has no reason to
  // wake the workers.
  EXPECT_EQ(wakes.load(), 1);
  // A successful wait uses up the stored wake-up, so nothing may be left for another one.
  EXPECT_FALSE(uploads.wait_for_wake(0ms));
  EXPECT_TRUE(uploads.session_ok());
  EXPECT_EQ(state->api->refresh_token(), "r-42");
  EXPECT_EQ(keyring->peek(), "r-42");
}

TEST_F(SigninTest, AFailedSignInLeavesTheHeldSessionAsItWas) {
  sign_in_as(AuthUser{"7", "photographer"});
  const auto access = state->api->access_token();
  const auto refresh = state->api->refresh_token();
  const auto saves = keyring->saves();
  // Switched off beforehand, so that a failed sign-in which wrongly switched it on again would
  // show in session_ok() below.
  state->uploads->session_off();

  struct Case {
    std::string path;
    std::string command;
    json args;
    Response response;
    std::string error;
  };
  const json login = {{"email", "a@b.c"}, {"password", "p"}};
  // Full name and referral code are left out on purpose: both are optional, so the call gets as
  // far as the service's answer.
  const json signup = {{"email", "a@b.c"}, {"password", "p"}};
  const json verify = {{"phone", "+1"}, {"otp", "1"}};
  // A 200 without a usable access token means different things: for login_email it is reported as
  // a two-factor account, for sign-up and code check as a missing token.
  const std::string two_factor(commands::TWO_FACTOR_TEXT);
  const std::string no_token(commands::NO_TOKEN_TEXT);
  // An absent, null or blank access token counts as no token, but one of the wrong type, such as
  // 5, is a decoding error. A token with exp 1 ran out one second into 1970, so it gives no
  // session. For a 429 or 503 the error carries the status and the body as received, without the
  // Retry-After header.
  const Case cases[] = {
      {"/auth/attendee/login", "login_email", login, Response::json(200, json::object()), two_factor},
      {"/auth/attendee/login", "login_email", login, Response::json(200, {{"access_token", " \t "}, {"refresh_token", "r"}}),
       two_factor},
      {"/auth/attendee/signup", "signup_email", signup, Response::json(200, {{"refresh_token", "r"}}), no_token},
      {"/auth/attendee/verify-otp", "verify_otp", verify, Response::json(200, {{"access_token", nullptr}}), no_token},
      {"/auth/attendee/login", "login_email", login, Response::text(200, ""), "network error: error decoding response body"},
      {"/auth/attendee/login", "login_email", login, Response::json(200, {{"access_token", 5}}),
       "network error: error decoding response body"},
      // Tokens without an identity: refused before they are stored, so this
      // failed sign-in cannot come back as a session at the next start.
      {"/auth/attendee/login", "login_email", login,
       Response::json(200, {{"access_token", "not-a-jwt"}, {"refresh_token", "r-new"}}), "login_no_session"},
      {"/auth/attendee/verify-otp", "verify_otp", verify,
       Response::json(200, {{"access_token", standin::make_jwt({{"role", "photographer"}, {"sub", "9"}, {"exp", 1}})},
                            {"refresh_token", "r-new"}}),
       "login_no_session"},
      {"/auth/attendee/login", "login_email", login,
       Response{429, R"({"detail":{"code":"rate_limited"}})", "application/json", {{"Retry-After", "30"}}},
       R"(backend 429: {"detail":{"code":"rate_limited"}})"},
      {"/auth/attendee/signup", "signup_email", signup, Response::text(503, "down for maintenance"),
       "backend 503: down for maintenance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.response.body);
    // Replaces the route left by the case before. The response is copied into the handler, which
    // stays registered after this round.
    server.route("POST", c.path, [response = c.response](const standin::Request&) { return response; });
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(state->api->access_token(), access);
    EXPECT_EQ(state->api->refresh_token(), refresh);
    EXPECT_EQ(keyring->peek(), refresh);
    // The count catches a write that peek() would miss, such as saving the same token again.
    EXPECT_EQ(keyring->saves(), saves);
    EXPECT_FALSE(state->uploads->session_ok());
  }
}

TEST_F(SigninTest, AnAccessTokenIsStoredTrimmed) {
  const std::string token = standin::make_jwt({{"role", "admin"}, {"sub", "1"}});
  // The padded token must match the bare one below. The refresh token is two spaces, which counts
  // as none, so nothing is written to the keyring.
  server.route("POST", "/auth/attendee/signup", [&](const standin::Request&) {
    return Response::json(200, {{"access_token", "  " + token + "\n"}, {"refresh_token", "  "}});
  });
  auto answer = call("signup_email", {{"email", "a@b.c"}, {"password", "p"}});
  EXPECT_EQ(answer_text(answer), R"({"role":"admin","user_id":"1"})");
  EXPECT_EQ(state->api->access_token(), token);
  EXPECT_FALSE(state->api->refresh_token()) << "a blank refresh token is not kept";
  EXPECT_EQ(keyring->saves(), 0u);
}

TEST_F(SigninTest, ChallengesDefaultToZeroAndResetReadsNoBody) {
  // Leaves out resend_available_in, which then reads as 0. An empty object gives 0 for both
  // numbers, but an empty body is an error, since it is not JSON at all.
  server.route("POST", "/auth/attendee/request-password-reset",
               [](const standin::Request&) { return Response::json(200, {{"expires_in", 300}}); });
  EXPECT_EQ(answer_text(call("request_password_reset", {{"email", "a@b.c"}})),
            R"({"expires_in":300,"resend_available_in":0})");
  server.route("POST", "/auth/attendee/request-otp", [](const standin::Request&) { return Response::json(200, json::object()); });
  EXPECT_EQ(answer_text(call("request_otp", {{"phone", "+1"}})), R"({"expires_in":0,"resend_available_in":0})");
  server.route("POST", "/auth/attendee/request-otp", [](const standin::Request&) { return Response::text(200, ""); });
  EXPECT_EQ(answer_text(call("request_otp", {{"phone", "+1"}})), "error: network error: error decoding response body");
  // This answer carries no data, so a 200 is enough and a body that would not parse does no harm.
  server.route("POST", "/auth/attendee/reset-password", [](const standin::Request&) { return Response::text(200, "no json"); });
  EXPECT_EQ(answer_text(call("reset_password", {{"email", "a@b.c"}, {"otp", "1"}, {"password", "p"}})), "null");
}

TEST_F(SigninTest, MissingArgumentsSendNothingAndNoAnswerLogsNothing) {
  auto missing = call("login_email", {{"email", "a@b.c"}});
  ASSERT_FALSE(missing);
  // The error names the missing argument, so the caller can tell which one it left out.
  EXPECT_NE(missing.error().find("password"), std::string::npos) << missing.error();
  EXPECT_FALSE(call("verify_otp", {{"phone", "+1"}}));
  // Covers both calls above: arguments are checked before a request is made.
  EXPECT_TRUE(server.requests().empty());

  // A service that cannot be reached: a network error and no INFO line.
  server.stop();
  auto unreachable = call("login_email", {{"email", "a@b.c"}, {"password", "p"}});
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("network error: ")) << unreachable.error();
  // The INFO line reports a status, and without an answer there is none to report.
  EXPECT_EQ(logs().find("login_email ->"), std::string::npos);
}

}  // namespace
}  // namespace fennick::signin_test
