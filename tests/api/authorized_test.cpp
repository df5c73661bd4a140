// Authorised requests: the bearer choice, one renewal and resend on 401, the
// request builders, and the multipart abort.
#include "api_fixture.hpp"
#include "upload/aborts.hpp"

namespace fennick::api {
namespace {

using namespace std::chrono_literals;

using testing::ApiTest;
using standin::Fault;

// Adds a plain GET through send_authorized to the fixture, and a route that keeps refusing, so a
// test can count how often a call was sent.
class Authorized : public ApiTest {
 protected:
  core::Result<http::Response> send(const std::string& path) {
    return client->send_authorized(get_request(client->url(path)));
  }
  // Every request to `path` answers 401.
  void always_refuse(const std::string& path) {
    server.route("*", path, [](const standin::Request&) { return standin::Response::json(401, {{"detail", "no"}}); });
  }
};

// Neither a token nor a cookie is set, so the call fails before any traffic, a refresh request
// included.
TEST_F(Authorized, WithNoTokenAtAllNothingIsSent) {
  auto answer = send("/ping");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().to_string(), "authentication expired");
  EXPECT_TRUE(server.requests().empty());
}

// A 403 comes back as an ordinary answer, not as an error, and the session is left alone.
TEST_F(Authorized, OnlyA401StartsARenewal) {
  sign_in();
  server.route("GET", "/forbidden", [](const standin::Request&) { return standin::Response::json(403, {{"detail", "x"}}); });
  auto answer = send("/forbidden");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 403);
  EXPECT_EQ(refreshes(), 0u);
}

// The sequence is a refused GET, one refresh and a second refused GET. The call then gives up
// instead of refreshing again.
TEST_F(Authorized, A401AfterTheRefreshEndsTheSession) {
  sign_in();
  always_refuse("/ping");
  auto answer = send("/ping");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is(core::AppError::Kind::AuthExpired));
  EXPECT_EQ(server.requests_to("GET", "/ping").size(), 2u);
  EXPECT_EQ(refreshes(), 1u);
  // Ending the session clears both tokens in the client and the copy in the credential store.
  EXPECT_EQ(client->access_token(), std::nullopt);
  EXPECT_EQ(client->refresh_token(), std::nullopt);
  EXPECT_EQ(store->peek(), std::nullopt);
}

TEST_F(Authorized, AFailedRefreshEndsTheCallAndTheCookieIsNotTried) {
  // With no refresh token there is nothing to renew with, so the single request counted below is
  // the GET itself.
  client->store_session_tokens("access-only", std::nullopt);
  cookies->set("fennick.session", "site");
  always_refuse("/ping");
  auto answer = send("/ping");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is(core::AppError::Kind::AuthExpired));
  EXPECT_EQ(server.requests().size(), 1u);
  // The cookie is set but never asked for: a call that began with an access token does not fall
  // back to it.
  EXPECT_EQ(cookies->queries(), 0);
}

TEST_F(Authorized, TheCookieTokenIsUsedWhenNoAccessTokenIsHeld) {
  auto site = auth().issue_access({});
  cookies->set("fennick.session", site);
  // The route checks the token, so a 200 shows that the cookie's value was accepted as a bearer.
  protect("GET", "/ping", standin::Response::json(200, {{"ok", true}}));
  auto answer = send("/ping");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + site);
}

TEST_F(Authorized, OnTheCookiePathA401RereadsTheCookieOnceAndClearsNothing) {
  client->store_session_tokens("", std::string("keep-me"));  // a blank access token is no token
  cookies->set("fennick.session", "site-1");
  always_refuse("/ping");
  auto answer = send("/ping");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is(core::AppError::Kind::AuthExpired));
  auto seen = server.requests_to("GET", "/ping");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer site-1");
  // The second send carries the same value because the cookie was read again and had not changed.
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer site-1");
  // A refresh token is held, yet a call that runs on the cookie neither uses it nor clears it.
  EXPECT_EQ(refreshes(), 0u);
  EXPECT_EQ(client->refresh_token(), "keep-me");
  EXPECT_EQ(client->cached_cookie_token(), "site-1");

  // The cookie vanishes before the 401 is returned, so reading it again finds nothing: there is no
  // resend, and the cached token is dropped.
  server.route("GET", "/once", [this](const standin::Request&) {
    cookies->remove("fennick.session");  // the site signed out meanwhile
    return standin::Response::json(401, {{"detail", "no"}});
  });
  auto gone = send("/once");
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().is(core::AppError::Kind::AuthExpired));
  EXPECT_EQ(server.requests_to("GET", "/once").size(), 1u);
  EXPECT_EQ(client->cached_cookie_token(), std::nullopt);
}

TEST_F(Authorized, ASlowServiceIsANetworkTimeOutWithoutResendOrRefresh) {
  auto timings = testing::test_timings();
  timings.request_timeout = 100ms;
  // The client is replaced before sign_in(), which stores its tokens in whichever client the
  // fixture holds at that moment.
  client = make_client(timings);
  sign_in();
  server.fault("GET", "/ping", Fault{.delay = 10s});
  auto answer = send("/ping");
  server.release_stalled();
  ASSERT_FALSE(answer.has_value());
  // A time-out is reported as Http, not AuthExpired, so a slow service does not look like a lost
  // session.
  ASSERT_TRUE(answer.error().is(core::AppError::Kind::Http));
  EXPECT_TRUE(answer.error().http_error()->is_timeout());
  EXPECT_TRUE(answer.error().to_string().starts_with("network error: ")) << answer.error().to_string();
  EXPECT_EQ(refreshes(), 0u);
}

TEST_F(Authorized, ACallBoundEndsTheWholeCall) {
  sign_in();
  server.fault("GET", "/ping", Fault{.delay = 10s});
  // The deadline is taken from the real steady clock, not the fixture's manual one. It lies well
  // below the fixture's 5 s request time-out, so it is the bound that ends this call.
  auto answer = client->send_authorized(get_request(client->url("/ping")),
                                        CallBound{.deadline = std::chrono::steady_clock::now() + 100ms});
  server.release_stalled();
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().http_error()->is_timeout());
}

// What each builder puts on the wire, on the first send and on the resend
// after a refresh.
struct BuilderCase {
  // Printed with each failed check, since all cases share one loop.
  const char* name;
  std::function<RequestBuilder(const std::string& url)> make;
  std::string method;
  std::string query;
  // None means that no body is sent and no Content-Type header either.
  std::optional<std::string> body;
  // The expected X-Acting-Photographer-Id value; none means the header must be absent.
  std::optional<std::string> acting;
};

TEST_F(Authorized, BuildersSendExactlyTheirPartsAndRepeatThemOnTheResend) {
  // The keys are given out of order on purpose: the text on the wire has them sorted at both
  // levels, a before b and c before d.
  const Json body = {{"b", 1}, {"a", {{"d", true}, {"c", nullptr}}}};
  const std::string written = R"({"a":{"c":null,"d":true},"b":1})";
  const QueryPairs four = {{"media_type", "photo"}, {"extension", "cr3"}, {"original_filename", "IMG 1 ü.CR3"}, {"file_size", "42"}};
  // In a query a space becomes a plus sign, and ü becomes its two UTF-8 bytes, %C3%BC.
  const std::string four_q = "media_type=photo&extension=cr3&original_filename=IMG+1+%C3%BC.CR3&file_size=42";
  // Several rows pin edge cases: a null body is sent as "null" and an empty array as "[]", a pair
  // with an empty value stays as "q=", the acting id "  42  " is trimmed to "42", and a blank one
  // sends no header.
  const BuilderCase cases[] = {
      {"get_request", [](auto u) { return get_request(u); }, "GET", "", std::nullopt, std::nullopt},
      {"post_json_request", [&](auto u) { return post_json_request(u, body); }, "POST", "", written, std::nullopt},
      {"multipart_create_request", [&](auto u) { return multipart_create_request(u, four); }, "POST", four_q, std::nullopt, std::nullopt},
      {"multipart_complete_request", [&](auto u) { return multipart_complete_request(u, {{"album_id", "a 1"}}, body); }, "POST",
       "album_id=a+1", written, std::nullopt},
      {"multipart_complete_request, no pairs", [&](auto u) { return multipart_complete_request(u, {}, Json::array()); }, "POST",
       "", "[]", std::nullopt},
      {"upload_url_request", [&](auto u) { return upload_url_request(u, {four[0], four[1], four[2]}); }, "POST",
       "media_type=photo&extension=cr3&original_filename=IMG+1+%C3%BC.CR3", std::nullopt, std::nullopt},
      {"upload_complete_request", [&](auto u) { return upload_complete_request(u, {{"file_size", "9"}, {"total_count", "1"}}); },
       "POST", "file_size=9&total_count=1", std::nullopt, std::nullopt},
      {"patch_json_request", [&](auto u) { return patch_json_request(u, nullptr); }, "PATCH", "", "null", std::nullopt},
      {"get_query_request", [&](auto u) { return get_query_request(u, {{"q", ""}, {"page", "2"}}, std::string("  42  ")); },
       "GET", "q=&page=2", std::nullopt, "42"},
      {"get_query_request, blank acting", [&](auto u) { return get_query_request(u, {}, std::string(" \t ")); }, "GET", "",
       std::nullopt, std::nullopt},
      {"post_query_json_request", [&](auto u) { return post_query_json_request(u, {{"k", "v"}}, std::string("7"), body); },
       "POST", "k=v", written, "7"},
      {"post_query_json_request, no body", [&](auto u) { return post_query_json_request(u, {}, std::nullopt, std::nullopt); },
       "POST", "", std::nullopt, std::nullopt},
      {"delete_acting_request", [&](auto u) { return delete_acting_request(u, std::string("9")); }, "DELETE", "",
       std::nullopt, "9"},
      {"put_json_request", [&](auto u) { return put_json_request(u, body); }, "PUT", "", written, std::nullopt},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the two requests counted below belong to this builder alone.
    server.clear_requests();
    auto session = sign_in();
    auth().revoke_access(session.access);  // first send 401, then a resend
    protect("*", "/target", standin::Response::empty(204));
    auto answer = client->send_authorized(c.make(client->url("/target")));
    ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error().to_string();
    EXPECT_EQ(answer->status, 204) << c.name;
    // Looked up by the expected method, so a builder that used another one would leave this list
    // empty.
    auto seen = server.requests_to(c.method, "/target");
    ASSERT_EQ(seen.size(), 2u) << c.name;
    // The resend must repeat the query, body and headers of the first send; only the bearer may
    // differ.
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& r = seen[i];
      EXPECT_EQ(r.query, c.query) << c.name;
      // A missing body and an empty one look the same here; the Content-Type check below adds that
      // no JSON was announced.
      EXPECT_EQ(r.body, c.body.value_or("")) << c.name;
      EXPECT_EQ(r.header("Content-Type"), c.body ? std::optional<std::string>("application/json") : std::nullopt) << c.name;
      EXPECT_EQ(r.header("X-Acting-Photographer-Id"), c.acting) << c.name;
    }
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + session.access) << c.name;
    // By now the client holds the token the refresh gave it, and the resend must carry that one.
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer " + *client->access_token()) << c.name;
  }
}

// A header value cannot contain a line break, so the request fails as Http while it is still being
// made.
TEST_F(Authorized, AnActingIdWithALineBreakFailsThatRequestWithoutTraffic) {
  sign_in();
  auto answer = client->send_json({.path = "/events/x", .acting = "4\n2"});
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is(core::AppError::Kind::Http));
  EXPECT_TRUE(server.requests().empty());
}

TEST(ApiPath, EncodesEachIdAsOneSegmentAndRefusesDotsAndEmpty) {
  // The slash in "../x" is encoded, so the id stays one segment and cannot climb out of the path.
  // In a path a space is %20, not the plus sign of a query.
  EXPECT_EQ(*api_path("/events/{}/albums/{}", {"e 1", "../x"}), "/events/e%201/albums/..%2Fx");
  EXPECT_EQ(*api_path("/events/{}/media/multipart/{}/abort", {"a/b", "-5"}), "/events/a%2Fb/media/multipart/-5/abort");
  // These cannot be kept by encoding: dot segments are resolved away in a URL, and an empty id
  // would leave no segment at all.
  for (const char* bad : {"", ".", ".."}) {
    auto refused = api_path("/events/{}", {bad});
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_TRUE(refused.error().is(core::AppError::Kind::Msg));
  }
  // Two placeholders and one id: the count must match, or no path is given.
  EXPECT_FALSE(api_path("/events/{}/{}", {"only-one"}).has_value());
}

TEST_F(Authorized, TheMultipartAbortPostsItsIdsAndShrugsEverythingOff) {
  auto session = sign_in();
  auth().revoke_access(session.access);
  protect("POST", "/events/.*/media/multipart/.*/abort", standin::Response::json(500, {{"detail", "boom"}}));
  // The event id and the number go into the path, the upload id into the JSON body, where an empty
  // one is still sent.
  upload::abort_multipart_upload(*client, "ev/1", "", -5);
  auto seen = server.requests_to("POST", "/events/ev%2F1/media/multipart/-5/abort");
  // The revoked token brings a 401, then a refresh and a resend. The 500 that answers the resend
  // is final, so there is no third request.
  ASSERT_EQ(seen.size(), 2u) << "refreshed once and resent";
  EXPECT_EQ(seen[0].body, R"({"upload_id":""})");
  EXPECT_EQ(seen[1].body, seen[0].body);
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");

  server.clear_requests();
  upload::abort_multipart_upload(*client, "..", "u-1", 3);
  upload::abort_multipart_upload(*client, "", "u-1", 3);
  EXPECT_TRUE(server.requests().empty()) << "an id that is no path segment sends nothing";

  // With valid ids but no session, nothing is sent either.
  client->clear_session();
  upload::abort_multipart_upload(*client, "ev", "u-1", 3);
  EXPECT_TRUE(server.requests().empty());
}

// A call bound to an account goes only with that account's session: not
// with another's held now, nor with one a refresh hands out on the way.
TEST_F(Authorized, ACallBoundToAnAccountGoesOnlyWithItsSession) {
  protect("GET", "/ping", standin::Response::json(200, Json::object()));
  const standin::AuthUser ana{"user-a", "photographer"};
  const standin::AuthUser bo{"user-b", "photographer"};
  auto ping = [&](std::string account) {
    return client->send_authorized(get_request(client->url("/ping")), CallBound{.account = std::move(account)});
  };
  sign_in(ana);
  ASSERT_TRUE(ping("user-a"));
  EXPECT_EQ(server.requests_to("GET", "/ping").size(), 1u);

  auto refused = ping("user-b");
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().http_error(), nullptr);
  // An account mismatch is a cancelled Http error rather than AuthExpired, and the request count
  // stays at 1, so the call was stopped before sending.
  EXPECT_TRUE(refused.error().http_error()->is_cancelled()) << refused.error().to_string();
  EXPECT_EQ(server.requests_to("GET", "/ping").size(), 1u);

  // A's access token is refused; the refresh held is B's: B's new token is not put on A's call.
  auto a = sign_in(ana);
  auth().revoke_access(a.access);
  client->store_session_tokens(a.access, auth().issue_refresh(bo));
  ASSERT_FALSE(ping("user-a"));
  EXPECT_EQ(server.requests_to("GET", "/ping").size(), 2u);  // only the first, with A's own token
  // The renewal itself did go out; only the resend with its new token is held back.
  EXPECT_EQ(refreshes(), 1u);
}

// A value means the abort is settled, an error that it must be sent again. Besides success, 404
// and 409 settle it, while 429 and 503 leave it to be repeated.
TEST_F(Authorized, TheMultipartAbortSaysWhetherItMustBeSentAgain) {
  sign_in();
  struct Case {
    int status;
    bool settled;
  } cases[] = {{200, true}, {404, true}, {409, true}, {429, false}, {503, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The same pattern is routed again on each turn, so the test relies on the newest route being
    // the one that answers.
    protect("POST", "/events/.*/media/multipart/.*/abort", standin::Response::json(c.status, Json::object()));
    EXPECT_EQ(upload::abort_multipart_upload(*client, "ev", "u-1", 3).has_value(), c.settled);
  }
  client->clear_session();
  EXPECT_FALSE(upload::abort_multipart_upload(*client, "ev", "u-1", 3)) << "no session: not sent, to send later";
  // There is still no session here, yet the result is settled: the unusable id decides first,
  // because no later attempt could send it.
  EXPECT_TRUE(upload::abort_multipart_upload(*client, "..", "u-1", 3)) << "ids that can never make a request";
}

}  // namespace
}  // namespace fennick::api
