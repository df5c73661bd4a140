// Session upkeep and sign-out: what each answers, what each sends, and that
// a poll running beside a sign-out never brings the session back.
#include <atomic>

#include "signin_fixture.hpp"
#include "standin/auth_routes.hpp"

namespace fennick::signin_test {
namespace {

using namespace std::chrono_literals;
using standin::AuthUser;

TEST_F(SigninTest, SessionInfoWithoutAnySessionAnswersNull) {
  state->uploads->session_on();
  state->uploads->wait_for_wake(0ms);  // taken here: the test looks for later wake-ups
  EXPECT_EQ(answer_text(call("session_info")), "null");
  EXPECT_FALSE(state->uploads->session_ok());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SigninTest, SessionInfoAdoptsTheSiteRefreshCookieAndRenews) {
  auto& auth = server.state<standin::AuthState>();
  const std::string refresh = auth.issue_refresh(AuthUser{"5", "Admin"});
  // The spaces around the token have to be trimmed, or the service would not recognise it. There
  // is no access token yet, so this poll must renew once.
  site->set_cookie("fennick.refresh", "  " + refresh + " ");
  EXPECT_EQ(answer_text(call("session_info")), R"({"role":"admin","user_id":"5"})");
  EXPECT_EQ(server.requests_to("POST", "/auth/attendee/refresh").size(), 1u);
  EXPECT_TRUE(state->uploads->session_ok());
  EXPECT_TRUE(state->uploads->wait_for_wake(0ms));
  EXPECT_TRUE(keyring->peek().has_value());

  // A valid access token needs no renewal, and a second poll wakes nothing.
  EXPECT_EQ(answer_text(call("session_info")), R"({"role":"admin","user_id":"5"})");
  // Still the one request of the first poll, as the record is not cleared in between.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(state->uploads->wait_for_wake(0ms));
}

TEST_F(SigninTest, SessionInfoReadsTheSiteSessionCookie) {
  // An access token in the cookie is enough to answer from, so nothing is sent.
  site->set_cookie("fennick.session", server.state<standin::AuthState>().issue_access(AuthUser{"8", "attendee"}));
  EXPECT_EQ(answer_text(call("session_info")), R"({"role":"attendee","user_id":"8"})");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SigninTest, SignOutRevokesForgetsAndHides) {
  sign_in_as(AuthUser{"42", "photographer"});
  // Copied now, because sign-out clears it and the checks below compare it with what was sent.
  const std::string refresh = *state->api->refresh_token();
  site->set_cookie("fennick.session", "site-token");
  state->uploads->session_on();
  state->uploads->wait_for_wake(0ms);  // taken here: the test looks for later wake-ups

  EXPECT_EQ(answer_text(call("sign_out")), "null");
  auto revokes = server.requests_to("POST", "/auth/logout");
  ASSERT_EQ(revokes.size(), 1u);
  EXPECT_EQ(revokes[0].body, R"({"refresh_token":")" + refresh + R"("})");
  // The revoke carries the access token, so it has to go out before the local tokens are dropped.
  EXPECT_TRUE(revokes[0].header("Authorization")->starts_with("Bearer "));
  EXPECT_FALSE(server.state<standin::AuthState>().refresh_valid(refresh));

  EXPECT_FALSE(state->api->access_token());
  EXPECT_FALSE(state->api->refresh_token());
  EXPECT_FALSE(state->api->cached_cookie_token());
  EXPECT_FALSE(keyring->peek());
  EXPECT_FALSE(state->uploads->session_ok());
  EXPECT_FALSE(state->uploads->wait_for_wake(0ms));
  EXPECT_FALSE(state->content_visible);
  EXPECT_EQ(site->last_bounds(), lib::ContentRect{});
  EXPECT_EQ(site->clears, 1);
  EXPECT_FALSE(site->has_cookies()) << "sign-out answers once the site's data is gone";
  EXPECT_EQ(logs().find("WARN"), std::string::npos);
  EXPECT_EQ(answer_text(call("session_info")), "null");
}

TEST_F(SigninTest, SignOutWithoutRefreshTokenSendsNothing) {
  EXPECT_EQ(answer_text(call("sign_out")), "null");
  EXPECT_TRUE(server.requests().empty());
  // Having nothing to revoke is an ordinary case and leaves no log line.
  EXPECT_EQ(logs(), "");
}

TEST_F(SigninTest, ASilentServiceIsGivenUpOnAfterTheBound) {
  // The service below takes 60 seconds to answer, so it is this 200 ms bound that lets sign-out
  // finish. The local session goes all the same.
  state->signin->timings.revoke_timeout = 200ms;
  sign_in_as(AuthUser{"42", "photographer"});
  server.fault("POST", "/auth/logout", standin::Fault{.delay = 60s});
  EXPECT_EQ(answer_text(call("sign_out")), "null");
  EXPECT_NE(logs().find(" WARN fennick_desktop_lib::api: refresh-token revoke timed out \u2014 signing out locally\n"),
            std::string::npos)
      << logs();
  EXPECT_FALSE(state->api->refresh_token());
  EXPECT_FALSE(keyring->peek());
}

TEST_F(SigninTest, SignOutDoesNotWaitForAPollsRefresh) {
  // Sends to the service that are bounded only by the call itself.
  api::Timings slow;
  // An hour, so that the stuck refresh cannot end by its own timeout and make the test pass for
  // the wrong reason.
  slow.request_timeout = std::chrono::hours(1);
  // The new client replaces the fixture's and knows no content view yet, so the site has to be
  // attached again for its cookies to be found.
  state->api = make_client(slow);
  state->api->set_content_view(site);
  auto& auth = server.state<standin::AuthState>();
  site->set_cookie("fennick.refresh", auth.issue_refresh(AuthUser{"42", "photographer"}));
  // The service takes the refresh and does not answer until the end.
  std::promise<void> release;
  // Shared, because the handler holds a copy and could be called more than once.
  std::shared_future<void> released = release.get_future().share();
  server.route("POST", "/auth/attendee/refresh", [released](const standin::Request&) {
    released.wait();
    return standin::Response::empty(503);
  });

  std::thread poller([&] { EXPECT_EQ(answer_text(call("session_info")), "null"); });
  while (server.requests_to("POST", "/auth/attendee/refresh").empty()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(answer_text(call("sign_out")), "null");
  // Joined before the service is released: the poll has to come back while its refresh is still
  // unanswered, which shows that sign-out ended it.
  poller.join();
  // Lets the handler return, so that no server thread stays blocked after the test.
  release.set_value();
  EXPECT_FALSE(state->api->refresh_token());
  EXPECT_EQ(server.requests_to("POST", "/auth/attendee/refresh").size(), 1u);
}

TEST_F(SigninTest, ARevokeThatCannotBeSentIsLoggedAndSignOutGoesOn) {
  sign_in_as(AuthUser{"42", "photographer"});
  // With the service gone, the revoke fails at once rather than timing out.
  server.stop();
  EXPECT_EQ(answer_text(call("sign_out")), "null");
  EXPECT_NE(logs().find(" WARN fennick_desktop_lib::api: refresh-token revoke failed: network error: "),
            std::string::npos)
      << logs();
  EXPECT_FALSE(state->api->access_token());
}

TEST_F(SigninTest, PollsBesideASignOutNeverBringTheSessionBack) {
  auto& auth = server.state<standin::AuthState>();
  const AuthUser user{"42", "photographer"};
  site->set_cookie("fennick.refresh", auth.issue_refresh(user));
  // With both cookies present, a poll could restore the session from either until the site's data
  // is wiped.
  site->set_cookie("fennick.session", auth.issue_access(user));
  site->clear_delay = 80ms;  // the web view wipes its data a little later, on its own thread
  sign_in_as(user);

  std::atomic<bool> signed_out{false};
  std::atomic<int> sessions_after{0};
  std::vector<std::thread> pollers;
  for (int t = 0; t < 4; ++t) {
    pollers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        // Read before the call, so the count covers polls that began after sign-out had answered.
        // One that overlaps it may still see the old session.
        bool after = signed_out.load();
        auto answer = call("session_info");
        if (after && !(answer && answer->is_null())) ++sessions_after;
      }
    });
  }
  // Gives the pollers time to start, so that some of their 100 calls overlap the sign-out.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(answer_text(call("sign_out")), "null");
  signed_out = true;
  for (auto& poller : pollers) poller.join();

  EXPECT_EQ(sessions_after.load(), 0);
  EXPECT_FALSE(state->api->refresh_token());
  EXPECT_FALSE(state->api->access_token());
  EXPECT_FALSE(keyring->peek()) << "a poll saved the site's refresh cookie again";
  EXPECT_FALSE(state->uploads->session_ok());
  EXPECT_EQ(answer_text(call("session_info")), "null");
}

}  // namespace
}  // namespace fennick::signin_test
